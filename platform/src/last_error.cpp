#include <cerrno>
#include <string>

#include "platform/dll.h"
#include "platform/text.h"

namespace plat {
namespace {

// Per thread, as callers read it right after the failing call on the same thread.
thread_local uint32_t tCode = ERROR_SUCCESS;
thread_local std::string tDetail;

struct CodeText {
  uint32_t code;
  const char* text;
};

constexpr CodeText kCodeTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The file was not found."},
    {ERROR_PATH_NOT_FOUND, "The path was not found."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_SHARING_VIOLATION, "The file is in use by another open handle."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer is too small."},
    {ERROR_INVALID_NAME, "The file name or path is not valid."},
    {ERROR_MOD_NOT_FOUND, "The library was not found."},
    {ERROR_PROC_NOT_FOUND, "The procedure was not found."},
    {ERROR_DIR_NOT_EMPTY, "The folder is not empty."},
    {ERROR_ALREADY_EXISTS, "The file already exists."},
    {ERROR_BAD_EXE_FORMAT, "The file is not a valid library for this host."},
};

}  // namespace

uint32_t GetLastError() { return tCode; }

void SetLastError(uint32_t code) {
  tCode = code;
  tDetail.clear();
}

void SetLastErrorText(uint32_t code, std::string_view detail) {
  tCode = code;
  tDetail.assign(detail);
}

std::u16string LastErrorText() {
  if (!tDetail.empty()) return Utf8ToUtf16(tDetail);
  for (const CodeText& c : kCodeTexts)
    if (c.code == tCode) return Utf8ToUtf16(c.text);
  return Utf8ToUtf16("Error " + std::to_string(tCode) + ".");
}

uint32_t ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    default: return ERROR_INVALID_PARAMETER;
  }
}

}  // namespace plat
