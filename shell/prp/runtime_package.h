#pragma once
// Runtime packages (".prp"): the panel model check, the import that extracts every file that
// differs from the installed one beside its destination, and the helpers the installer and the
// download library share. The runtime program and the download library both link this reader.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "prp_entry.h"

namespace prp {

inline constexpr char16_t kTempPrefix[] = u"KVR_A8_0_";
inline constexpr int64_t kSameTimeWindow = 50'000'000;  // 5 s in file-time units
inline constexpr uint32_t kSumChunk = 10240;

enum PrpError : int { kPrpOk = 0, kPrpOpen = -1, kPrpNewer = -2, kPrpNotOurs = -3, kPrpModel = -4 };

inline constexpr char16_t kStorageKey[] = u"HKLM\\System\\StorageManager\\Profiles\\NANDFLASH\\FATFS";
// The folder name below the file-system root ("HardDisk" when the storage key has none).
std::u16string StorageFolder();

// The panel's model number from the platform's device identification (0: not a panel of the
// family).
uint32_t GetPanelModelNumber();
std::u16string PackageErrorText(int code);
std::u16string MakePackageTempName(std::u16string_view name);
std::u16string GetPackageFolderName(const PrpEntryTable& table, int index);
// The bit a changed entry of this kind sets in the changed-kinds mask (0: none).
uint32_t KindBit(uint16_t kind);
// Bytes summed as signed 8-bit values into a wrapping 32-bit sum.
int32_t PackageChecksum(const uint8_t* data, size_t n, int32_t sum = 0);

class PrpForWinCE {
 public:
  // 0 written (folders made as needed, times set), -1 the file could not be created.
  static int CEPRP_WriteSpecificFile(const std::u16string& path, const uint8_t* data, uint32_t size,
                                     plat::FileTime time);
};

// Where an import puts the files of folder selector 0 and 1: the program folder, and the
// storage folder under which folder name 1 must lie ("\HardDisk").
struct PrpFolders {
  std::u16string program;
  std::u16string storage;
};

struct ImportResult {
  int error = kPrpOk;
  uint32_t mask = 0;
};

// Imports the package at `path`. On success *table is replaced by the new entry table (the
// previous one freed); on an error it stays as it was and the mask is 0.
ImportResult ImportRuntimePackage(std::u16string_view path, std::unique_ptr<PrpEntryTable>* table,
                                  const PrpFolders& folders, uint32_t modelNumber);
// The same over bytes already read.
ImportResult ImportRuntimePackageBytes(const std::vector<uint8_t>& file, std::unique_ptr<PrpEntryTable>* table,
                                       const PrpFolders& folders, uint32_t modelNumber);

// The installed file's size, time and checksum (all 0 when it cannot be opened), summed in
// kSumChunk pieces.
struct InstalledFile {
  uint32_t size = 0, timeHigh = 0, timeLow = 0;
  int32_t checksum = 0;
};
InstalledFile ScanInstalledPackageFile(const std::u16string& path);

// The folder an entry of this table goes to (empty when its selector or folder is refused).
std::u16string EntryFolder(const PrpEntryTable& table, const PrpEntry& e, const PrpFolders& folders);

}  // namespace prp
