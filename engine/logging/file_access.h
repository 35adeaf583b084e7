#pragma once
// The engine's one door to files: opens by mode with writes that survive a power cut, reads,
// closes, deletes, folders, the storage-path check every outside name passes, and the small
// texts of listings. Results: records get 1 or a negative status; the convenience functions
// answer 0 or FILE_FAILED.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/file.h"

// A file handle is a checked id of the engine's handle table (0 = none), so a panel word
// that keeps one can name no memory.
using FileHandle = uintptr_t;

constexpr uint32_t FILE_REC_TAG = 72;
constexpr uint32_t FILE_MODE_READ = 0, FILE_MODE_CREATE = 1, FILE_MODE_APPEND = 2;
constexpr intptr_t FILE_STATUS_DONE = 1, FILE_STATUS_OPEN_FAILED = -2, FILE_STATUS_FOLDER_FAILED = -17;
constexpr uint32_t FILE_FAILED = 0x8000;

// The open request record.
struct FileRec {
  uintptr_t tag;         // 72; not read
  uintptr_t task;        // the calling task; not read
  const char16_t* path;  // the file's path
  uintptr_t mode;        // 0 read, 1 create (truncating), 2 append
  intptr_t status;       // 1 done, -2 failed
  FileHandle handle;     // 0 after a failure
  uintptr_t size;        // size after opening (modes 0 and 2)
};
static_assert(offsetof(FileRec, path) == 2 * sizeof(uintptr_t));
static_assert(offsetof(FileRec, size) == 6 * sizeof(uintptr_t));

// The folder record of DirCreate.
struct FolderRec {
  uintptr_t tag;
  uintptr_t task;
  const void* path;  // 8-bit or 16-bit text, by `wide`
  intptr_t status;   // 1 done, -17 failed
  uintptr_t wide;    // 0 = 8-bit path
};
static_assert(offsetof(FolderRec, wide) == 4 * sizeof(uintptr_t));

// The panel's single open CSV file (macro file commands): FileClose of its handle releases
// the data buffer (FreeMem) and clears the flag.
struct OpenCsvFile {
  bool open = false;
  FileHandle handle = 0;
  void* data = nullptr;
};
extern OpenCsvFile OpenCsv;

// The one check for every path from outside: true when it lies inside a storage root and
// stays there (no "..", host path, NUL, link out of the root).
bool CheckStoragePath(std::u16string_view path);

void FileOpenByMode(FileRec* rec);
FileHandle FileOpen(const char16_t* path, uint32_t mode, uint32_t* size, uint32_t task);
int32_t FileRead(FileHandle h, uint32_t count, void* buffer, uint32_t task);
uint32_t FileWrite(FileHandle h, uint32_t count, const void* buffer, uint32_t task);
// A written file replaces the old one only here, when everything written got to the disk;
// a failed write before, a failure here or no close at all leaves the old file (or none).
uint32_t FileClose(FileHandle h, uint32_t task);
// Closes a file being written without letting it replace the old one (a copy that failed).
uint32_t FileCloseDiscard(FileHandle h, uint32_t task);
void DeleteFileQuiet(const char16_t* path);
void DirCreate(FolderRec* rec);
uint32_t CreateDirA(const char* path, uint32_t task);
uint32_t CreateDirW(const char16_t* path);

// Texts with their NUL; each returns the position after the NUL.
char16_t* IntToWText(char16_t* out, int32_t value);
// date: word 0 unused, minute, hour, day, month - 1, year - 2000.
char16_t* FileDateWText(char16_t* out, const uint16_t date[6]);
// Packed MS-DOS date and time of the file time's calendar fields (odd seconds drop).
uint32_t FileTimeToFat(plat::FileTime t);

// The written file's temporary twin in the same folder; listings pass over such names.
bool IsWriteTempName(std::u16string_view name);

// The open after the file dialog (DialogTask's seam).
FileHandle DialogFileOpen(const char16_t* path, int mode, uint32_t* size);
