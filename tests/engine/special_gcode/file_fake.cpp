// The file access layer for the tests: real files through the platform, with a write that can
// be cut short on demand.
#include "file_fake.h"

#include <map>

#include "engine/logging/file_access.h"

bool gFakeShortWrite = false;

namespace {
std::map<FileHandle, plat::HFILE> files;
FileHandle nextHandle = 1;
}  // namespace

FileHandle FileOpen(const char16_t* path, uint32_t mode, uint32_t* size, uint32_t) {
  if (mode != FILE_MODE_CREATE) return 0;
  plat::HFILE f = plat::CreateFile(path, plat::GENERIC_WRITE, 0, plat::CREATE_ALWAYS);
  if (!f) return 0;
  if (size) *size = 0;
  files[nextHandle] = f;
  return nextHandle++;
}

uint32_t FileWrite(FileHandle h, uint32_t count, const void* buffer, uint32_t) {
  const auto it = files.find(h);
  if (it == files.end()) return FILE_FAILED;
  const uint32_t n = gFakeShortWrite && count ? count - 1 : count;
  uint32_t put = 0;
  return plat::WriteFile(it->second, buffer, n, &put) && put == count ? 0 : FILE_FAILED;
}

uint32_t FileClose(FileHandle h, uint32_t) {
  const auto it = files.find(h);
  if (it == files.end()) return FILE_FAILED;
  const bool ok = plat::CloseFile(it->second);
  files.erase(it);
  return ok ? 0 : FILE_FAILED;
}

int32_t FileRead(FileHandle h, uint32_t count, void* buffer, uint32_t) {
  const auto it = files.find(h);
  if (it == files.end()) return -1;
  uint32_t got = 0;
  return plat::ReadFile(it->second, buffer, count, &got) ? int32_t(got) : -1;
}
