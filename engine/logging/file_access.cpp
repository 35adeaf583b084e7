// The file access layer over the platform's file services.
#include "engine/logging/file_access.h"

#include <cstdio>
#include <ctime>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/sys_area.h"
#include "platform/dll.h"
#include "platform/storage_root.h"

OpenCsvFile OpenCsv;

namespace {

// A written file goes to this twin in the same folder; FileClose renames it over the target.
constexpr std::u16string_view kWriteTempSuffix = u".~wr";
constexpr uint32_t DIALOG_TASK = 266;

struct EngineFile {
  plat::HFILE file = nullptr;
  bool writing = false;
  bool failed = false;          // a write fell short: the close keeps the old file
  std::u16string target, temp;  // system paths of a written file
  std::string targetHost;
};

// Targets being written: a second writer of the same name is refused, as the file is not
// shared for writing, and the two would share one temporary.
std::mutex gWritingLock;
std::set<std::string> gWriting;

bool ClaimTarget(const std::string& host) {
  std::lock_guard<std::mutex> l(gWritingLock);
  return gWriting.insert(host).second;
}
void ReleaseTarget(const std::string& host) {
  std::lock_guard<std::mutex> l(gWritingLock);
  gWriting.erase(host);
}

EngineFile* FileOf(FileHandle h) {
  if (h == 0 || h > UINT32_MAX) return nullptr;
  return static_cast<EngineFile*>(LookupEngineHandle(EngineHandleKind::kFile, static_cast<uint32_t>(h)));
}

FileHandle Register(EngineFile* f) {
  const uint32_t id = RegisterEngineHandle(EngineHandleKind::kFile, f);
  if (!id) {
    plat::CloseFile(f->file);
    if (f->writing) {
      plat::DeleteFile(f->temp);
      ReleaseTarget(f->targetHost);
    }
    delete f;
  }
  return id;
}

// The old file's bytes into the twin, before an append.
bool CopyInto(plat::HFILE from, plat::HFILE to) {
  std::vector<uint8_t> buf(1 << 16);
  for (;;) {
    uint32_t got = 0, put = 0;
    if (!plat::ReadFile(from, buf.data(), static_cast<uint32_t>(buf.size()), &got)) return false;
    if (got == 0) return true;
    if (!plat::WriteFile(to, buf.data(), got, &put) || put != got) return false;
  }
}

// Mode 1 writes a fresh twin; mode 2 copies the old file into it first. Only a missing
// target is created in mode 2: one that exists but cannot be read is a failed open.
EngineFile* OpenForWrite(std::u16string_view path, const std::string& host, bool append, uint32_t* size) {
  auto* f = new EngineFile;
  f->writing = true;
  f->target = path;
  f->temp = f->target + std::u16string(kWriteTempSuffix);
  f->targetHost = host;
  if (!ClaimTarget(host)) {
    delete f;
    return nullptr;
  }
  plat::HFILE old = nullptr;
  if (append) {
    old = plat::CreateFile(path, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
    if (!old && plat::GetLastError() != plat::ERROR_FILE_NOT_FOUND) {
      ReleaseTarget(host);
      delete f;
      return nullptr;
    }
  }
  // A stray twin of an earlier cut (or a link planted under its name) goes first; the twin is
  // then made new beside the target, so a save never writes through a link.
  std::string twinHost;
  plat::DeleteFile(f->temp);
  if (plat::ResolveInStorageRoot(f->temp, &twinHost))
    f->file = plat::CreateFile(f->temp, plat::GENERIC_WRITE, 0, plat::CREATE_NEW);
  bool ok = f->file && (!old || CopyInto(old, f->file));
  if (old) plat::CloseFile(old);
  int64_t end = ok ? plat::SetFilePointer(f->file, 0, plat::FILE_END) : -1;
  if (!ok || end < 0 || end > UINT32_MAX) {
    if (f->file) plat::CloseFile(f->file);
    plat::DeleteFile(f->temp);
    ReleaseTarget(host);
    delete f;
    return nullptr;
  }
  *size = static_cast<uint32_t>(end);
  return f;
}

// Copies an 8-bit path into 16 bits byte for byte; false when no NUL comes in `chars` - 1.
bool Widen8(const char* in, char16_t* out, size_t chars) {
  for (size_t i = 0; i < chars; ++i) {
    out[i] = static_cast<unsigned char>(in[i]);
    if (!out[i]) return true;
  }
  return false;
}

}  // namespace

bool CheckStoragePath(std::u16string_view path) {
  std::string host;
  return plat::ResolveInStorageRoot(path, &host);
}

bool IsWriteTempName(std::u16string_view name) {
  return name.size() > kWriteTempSuffix.size() &&
         name.substr(name.size() - kWriteTempSuffix.size()) == kWriteTempSuffix;
}

void FileOpenByMode(FileRec* rec) {
  rec->status = FILE_STATUS_OPEN_FAILED;
  rec->handle = 0;
  rec->size = 0;
  if (!rec->path) return;
  const std::u16string_view path(rec->path);
  std::string host;
  if (!plat::ResolveInStorageRoot(path, &host) || IsWriteTempName(path)) return;
  EngineFile* f = nullptr;
  uint32_t size = 0;
  if (rec->mode == FILE_MODE_READ) {
    plat::HFILE h = plat::CreateFile(path, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
    const int64_t n = h ? plat::GetFileSize(h) : -1;
    if (n < 0 || n > UINT32_MAX) {
      if (h) plat::CloseFile(h);
      return;
    }
    f = new EngineFile;
    f->file = h;
    size = static_cast<uint32_t>(n);
  } else if (rec->mode == FILE_MODE_CREATE || rec->mode == FILE_MODE_APPEND) {
    f = OpenForWrite(path, host, rec->mode == FILE_MODE_APPEND, &size);
    if (rec->mode == FILE_MODE_CREATE) size = 0;
  }
  if (!f) return;
  const FileHandle id = Register(f);
  if (!id) return;
  rec->status = FILE_STATUS_DONE;
  rec->handle = id;
  rec->size = size;
}

FileHandle FileOpen(const char16_t* path, uint32_t mode, uint32_t* size, uint32_t task) {
  FileRec rec{FILE_REC_TAG, task, path, mode, 0, 0, 0};
  FileOpenByMode(&rec);
  if (rec.status != FILE_STATUS_DONE) return 0;
  if (size) *size = static_cast<uint32_t>(rec.size);
  return rec.handle;
}

FileHandle DialogFileOpen(const char16_t* path, int mode, uint32_t* size) {
  return mode < 0 ? 0 : FileOpen(path, static_cast<uint32_t>(mode), size, DIALOG_TASK);
}

int32_t FileRead(FileHandle h, uint32_t count, void* buffer, uint32_t) {
  EngineFile* f = FileOf(h);
  uint32_t got = 0;
  if (!f || f->writing || count > INT32_MAX || (count && !buffer) || !plat::ReadFile(f->file, buffer, count, &got))
    return -1;
  return static_cast<int32_t>(got);
}

uint32_t FileWrite(FileHandle h, uint32_t count, const void* buffer, uint32_t) {
  EngineFile* f = FileOf(h);
  if (!f || !f->writing) return FILE_FAILED;
  uint32_t put = 0;
  if ((count && !buffer) || !plat::WriteFile(f->file, buffer, count, &put) || put != count) {
    f->failed = true;
    return FILE_FAILED;
  }
  return 0;
}

uint32_t FileClose(FileHandle h, uint32_t) {
  EngineFile* f = FileOf(h);
  if (!f) return FILE_FAILED;
  ReleaseEngineHandle(static_cast<uint32_t>(h));
  if (OpenCsv.open && OpenCsv.handle == h) {
    if (OpenCsv.data && KernelServices.freeMem) KernelServices.freeMem(OpenCsv.data);
    OpenCsv = OpenCsvFile{};
  }
  bool ok = true;
  if (f->writing) {
    ok = !f->failed && plat::FlushFileBuffers(f->file);
    ok = plat::CloseFile(f->file) && ok;
    ok = ok && plat::ReplaceByRename(f->temp, f->target);
    if (!ok) plat::DeleteFile(f->temp);
    ReleaseTarget(f->targetHost);
  } else {
    ok = plat::CloseFile(f->file);
  }
  delete f;
  return ok ? 0 : FILE_FAILED;
}

uint32_t FileCloseDiscard(FileHandle h, uint32_t task) {
  if (EngineFile* f = FileOf(h)) f->failed = true;
  return FileClose(h, task);
}

void DeleteFileQuiet(const char16_t* path) {
  if (path && CheckStoragePath(path)) plat::DeleteFile(path);
}

void DirCreate(FolderRec* rec) {
  rec->status = FILE_STATUS_FOLDER_FAILED;
  if (!rec->path) return;
  char16_t wide[1024];
  const char16_t* path = static_cast<const char16_t*>(rec->path);
  if (!rec->wide) {
    if (!Widen8(static_cast<const char*>(rec->path), wide, std::size(wide))) return;
    path = wide;
  }
  if (CheckStoragePath(path) && plat::CreateDirectory(path)) rec->status = FILE_STATUS_DONE;
}

uint32_t CreateDirA(const char* path, uint32_t task) {
  FolderRec rec{FILE_REC_TAG, task, path, 0, 0};
  DirCreate(&rec);
  return rec.status == FILE_STATUS_DONE ? 0 : FILE_FAILED;
}

uint32_t CreateDirW(const char16_t* path) {
  FolderRec rec{FILE_REC_TAG, 0, path, 0, 1};
  DirCreate(&rec);
  return rec.status == FILE_STATUS_DONE ? 0 : FILE_FAILED;
}

char16_t* IntToWText(char16_t* out, int32_t value) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%d", value);
  for (int i = 0; i < n; ++i) *out++ = static_cast<char16_t>(buf[i]);
  *out++ = 0;
  return out;
}

// The year word counts from 2000; read as signed, so that a file from before 2000 shows its year.
char16_t* FileDateWText(char16_t* out, const uint16_t date[6]) {
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[48];
  const int n = std::snprintf(buf, sizeof buf, "%s %.2u %.4d %.2u:%.2u", date[4] < 12 ? kMonths[date[4]] : "???",
                              unsigned{date[3]}, 2000 + int{static_cast<int16_t>(date[5])}, unsigned{date[2]}, unsigned{date[1]});
  for (int i = 0; i < n; ++i) *out++ = static_cast<char16_t>(buf[i]);
  *out++ = 0;
  return out;
}

uint32_t FileTimeToFat(plat::FileTime t) {
  // File times count 100 ns from 1601-01-01; 11644473600 s lie between that and 1970.
  const int64_t secs = static_cast<int64_t>(t / 10000000u) - 11644473600LL;
  const time_t tt = static_cast<time_t>(secs);
  struct tm tm{};
  if (!gmtime_r(&tt, &tm)) return 0;
  const uint32_t year = static_cast<uint32_t>(tm.tm_year + 1900 - 1980);
  return (year & 0x7F) << 25 | static_cast<uint32_t>(tm.tm_mon + 1) << 21 | static_cast<uint32_t>(tm.tm_mday) << 16 |
         static_cast<uint32_t>(tm.tm_hour) << 11 | static_cast<uint32_t>(tm.tm_min) << 5 |
         static_cast<uint32_t>(tm.tm_sec / 2);
}
