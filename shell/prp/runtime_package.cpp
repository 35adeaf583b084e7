#include "shell/prp/runtime_package.h"

#include <algorithm>
#include <cstring>

#include "platform/devices.h"
#include "platform/dll.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace prp {
namespace {

constexpr size_t kHeaderEnd = 76;  // the entries start here
constexpr size_t kEntryFixed = 38;
constexpr size_t kRecordBytes = 36;
constexpr uint32_t kErrorInvalidName = 123;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::u16string Utf16Le(const uint8_t* p, size_t bytes) {
  std::u16string s(bytes / 2, u'\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = char16_t(U16(p + 2 * i));
  // A terminating zero may be counted; a zero inside stays and makes the name refused.
  while (!s.empty() && s.back() == u'\0') s.pop_back();
  return s;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::u16string WithSeparator(std::u16string folder) {
  if (!folder.empty() && !IsSeparator(folder.back()))
    folder.push_back(folder.find(u'/') != std::u16string::npos && folder.find(u'\\') == std::u16string::npos ? u'/'
                                                                                                           : u'\\');
  return folder;
}

void Refuse(const std::u16string& what) {
  plat::MessageBox(nullptr, plat::FormatW(u"File (%s) could not be opened %d\n", what.c_str(), int(kErrorInvalidName)),
                   u"PrpForWinCE::CEPRP_WriteSpecificFile", 0);
}

// Every folder on the way to the file, from the outermost missing one inwards.
void MakeFoldersFor(const std::u16string& path) {
  for (size_t i = 1; i < path.size(); ++i)
    if (IsSeparator(path[i])) {
      const std::u16string prefix = path.substr(0, i);
      if (plat::GetFileAttributes(prefix) == plat::INVALID_FILE_ATTRIBUTES) plat::CreateDirectory(prefix);
    }
}

constexpr size_t kStorageFolderChars = 127;  // 255 bytes with the terminator
constexpr char16_t kDefaultStorageFolder[] = u"HardDisk";

}  // namespace

std::u16string StorageFolder() {
  std::u16string folder;
  if (!plat::RegQueryString(kStorageKey, u"Folder", &folder) || folder.empty() || folder.size() > kStorageFolderChars)
    return kDefaultStorageFolder;
  return folder;
}

uint32_t GetPanelModelNumber() {
  std::vector<uint8_t> out(256);
  uint32_t returned = 0;
  std::string platformText;
  if (plat::KernelIoControl(plat::IOCTL_HAL_GET_DEVICEID, nullptr, 0, out.data(), uint32_t(out.size()), &returned))
    platformText = plat::DeviceIdPlatformText(out.data(), uint32_t(out.size()));
  else
    plat::MessageBox(nullptr, u"Invalid Device!\r\n", u"Get Device ID", plat::MB_OK | plat::MB_ICONSTOP);
  for (const plat::PanelModel& m : plat::kPanelModels)
    if (!platformText.empty() && platformText == m.platformName) return m.number;
  return 0;
}

std::u16string PackageErrorText(int code) {
  switch (code) {
    case kPrpOpen:
      return u"File Open Error!";
    case kPrpNewer:
      return u"PRP Version is newer!";
    case kPrpNotOurs:
      return u"This file is not WinCE prp!";
    case kPrpModel:
      return u"File Model code Error!";
    default:
      return u"Unknown Error!";
  }
}

std::u16string MakePackageTempName(std::u16string_view name) { return kTempPrefix + std::u16string(name); }

std::u16string GetPackageFolderName(const PrpEntryTable& table, int index) {
  return index == 0 || index == 1 ? table.folderName[index] : std::u16string{};
}

uint32_t KindBit(uint16_t kind) {
  if (kind >= 1 && kind <= 8) return 1u << (kind - 1);
  if (kind >= 1000 && kind <= 2999) return 0x100;
  return 0;
}

int32_t PackageChecksum(const uint8_t* data, size_t n, int32_t sum) {
  uint32_t s = uint32_t(sum);
  for (size_t i = 0; i < n; ++i) s += uint32_t(int32_t(int8_t(data[i])));
  return int32_t(s);
}

int PrpForWinCE::CEPRP_WriteSpecificFile(const std::u16string& path, const uint8_t* data, uint32_t size,
                                         plat::FileTime time) {
  MakeFoldersFor(path);
  plat::HFILE f = plat::CreateFile(path, plat::GENERIC_WRITE, 0, plat::CREATE_ALWAYS);
  if (!f) {
    plat::MessageBox(nullptr, plat::FormatW(u"File (%s) could not be opened %d\n", path.c_str(), int(plat::GetLastError())),
                     u"PrpForWinCE::CEPRP_WriteSpecificFile", 0);
    return -1;
  }
  uint32_t put = 0;
  const bool written = size == 0 || (plat::WriteFile(f, data, size, &put) && put == size);
  plat::SetFileTime(f, &time, &time, &time);
  plat::CloseFile(f);
  if (!written) {
    // A short write is a file that could not be made: no half file stays to be installed.
    plat::DeleteFile(path);
    plat::MessageBox(nullptr, plat::FormatW(u"File (%s) could not be opened %d\n", path.c_str(), int(plat::GetLastError())),
                     u"PrpForWinCE::CEPRP_WriteSpecificFile", 0);
    return -1;
  }
  return 0;
}

InstalledFile ScanInstalledPackageFile(const std::u16string& path) {
  InstalledFile r;
  plat::HFILE f = plat::CreateFile(path, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
  if (!f) return r;
  plat::FileTime write = 0;
  plat::GetFileTime(f, nullptr, nullptr, &write);
  const int64_t size = plat::GetFileSize(f);
  std::vector<uint8_t> chunk(kSumChunk);
  int32_t sum = 0;
  uint32_t got = 0;
  while (plat::ReadFile(f, chunk.data(), kSumChunk, &got) && got > 0) sum = PackageChecksum(chunk.data(), got, sum);
  plat::CloseFile(f);
  r.size = size < 0 ? 0 : uint32_t(size);
  r.timeHigh = uint32_t(write >> 32);
  r.timeLow = uint32_t(write);
  r.checksum = sum;
  return r;
}

std::u16string EntryFolder(const PrpEntryTable& table, const PrpEntry& e, const PrpFolders& folders) {
  if (e.folder == 0) return WithSeparator(folders.program);
  if (e.folder != 1) return {};
  // Folder name 1 lies below the storage folder, never beside or above it.
  std::u16string_view rel = table.folderName[1];
  while (!rel.empty() && IsSeparator(rel.front())) rel.remove_prefix(1);
  std::u16string out;
  if (rel.empty() || !plat::ConfinePath(folders.storage, rel, &out)) return {};
  return WithSeparator(out);
}

ImportResult ImportRuntimePackage(std::u16string_view path, std::unique_ptr<PrpEntryTable>* table,
                                  const PrpFolders& folders, uint32_t modelNumber) {
  std::vector<uint8_t> file;
  if (!plat::ReadWholeFile(path, file)) return {kPrpOpen, 0};
  return ImportRuntimePackageBytes(file, table, folders, modelNumber);
}

ImportResult ImportRuntimePackageBytes(const std::vector<uint8_t>& file, std::unique_ptr<PrpEntryTable>* table,
                                       const PrpFolders& folders, uint32_t modelNumber) {
  const size_t len = file.size();
  const uint8_t* p = file.data();
  if (len < kHeaderEnd) return {kPrpOpen, 0};
  const uint32_t kindWord = U32(p);
  if ((kindWord >> 24 & 0xF) != 0) return {kPrpNewer, 0};
  if ((kindWord >> 28) != 1) return {kPrpNotOurs, 0};
  // An unknown platform takes no package at all.
  if (modelNumber == 0 || U32(p + 52) != modelNumber) return {kPrpModel, 0};

  // Every count and size is checked against the file before anything is written.
  const uint16_t n = U16(p + 68);
  const uint64_t s = U32(p + 72);
  if (kHeaderEnd + s + 4 > len) return {kPrpOpen, 0};
  auto next = std::make_unique<PrpEntryTable>();
  size_t at = kHeaderEnd;
  const size_t entriesEnd = kHeaderEnd + size_t(s);
  uint64_t dataBytes = 0;
  for (uint16_t i = 0; i < n; ++i) {
    if (at + kEntryFixed > entriesEnd) return {kPrpOpen, 0};
    const uint8_t* e = p + at;
    const uint32_t nameBytes = U32(e + 32);
    const uint16_t area = U16(e + 36);
    if (nameBytes > area || at + kEntryFixed + area > entriesEnd) return {kPrpOpen, 0};
    PrpEntry r;
    r.count = U16(e + 0);
    r.kind = U16(e + 2);
    r.size = U32(e + 4);
    r.timeHigh = U32(e + 8);
    r.timeLow = U32(e + 12);
    r.checksum = int32_t(U32(e + 16));
    r.unused20 = U16(e + 20);
    r.folder = U16(e + 22);
    r.unused26 = U16(e + 26);
    r.nameBytes = nameBytes;
    next->names.push_back(std::make_unique<std::u16string>(Utf16Le(e + kEntryFixed, nameBytes)));
    r.name = next->names.back()->c_str();
    next->entries.push_back(r);
    dataBytes += r.size;
    at += kEntryFixed + area;
  }
  const uint64_t folderBytes = U32(p + entriesEnd);
  size_t fat = entriesEnd + 4;
  if (fat + folderBytes > len) return {kPrpOpen, 0};
  const size_t foldersEnd = fat + size_t(folderBytes);
  for (int k = 0; k < 2; ++k) {
    if (fat + 2 > foldersEnd) return {kPrpOpen, 0};
    const uint16_t bytes = U16(p + fat);
    if (fat + 2 + bytes > foldersEnd) return {kPrpOpen, 0};
    next->folderName[k] = Utf16Le(p + fat + 2, bytes);
    fat += 2 + size_t(bytes);
  }
  const size_t dataStart = foldersEnd;
  if (dataStart + dataBytes > len) return {kPrpOpen, 0};

  // The package fits: the previous table goes, the new one is filled in.
  ImportResult result;
  uint64_t offset = dataStart;
  for (size_t i = 0; i < next->entries.size(); ++i) {
    PrpEntry& e = next->entries[i];
    const uint8_t* data = p + offset;
    offset += e.size;
    const std::u16string folder = EntryFolder(*next, e, folders);
    const std::u16string& name = *next->names[i];
    if (folder.empty() || !plat::IsPlainFileName(name)) {
      // Never installed: a name or folder that would leave its place.
      Refuse(folder.empty() ? next->folderName[e.folder == 1 ? 1 : 0] + name : name);
      continue;
    }
    const InstalledFile now = ScanInstalledPackageFile(folder + name);
    const int64_t lowDiff = int64_t(e.timeLow) - int64_t(now.timeLow);
    const bool same = e.size == now.size && e.checksum == now.checksum && e.timeHigh == now.timeHigh &&
                      lowDiff <= kSameTimeWindow && lowDiff >= -kSameTimeWindow;
    if (same) continue;
    const plat::FileTime stamp = plat::FileTime(e.timeHigh) << 32 | e.timeLow;
    PrpForWinCE::CEPRP_WriteSpecificFile(folder + MakePackageTempName(name), data, e.size, stamp);
    e.changed = 1;
    result.mask |= KindBit(e.kind);
  }
  *table = std::move(next);
  return result;
}

}  // namespace prp
