#pragma once
// Dynamic libraries and the last error code.
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace plat {

// "...\\name.dll" loads ".../name.so"; a path is mapped by the file layer's rules.
// Returns nullptr on failure with the last error set.
PLAT_API HMODULE LoadLibrary(std::u16string_view path);
PLAT_API void* GetProcAddress(HMODULE m, const char* name);
PLAT_API bool FreeLibrary(HMODULE m);

// Error codes as the callers report them ("Error code = %d").
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_INVALID_DATA = 13;
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_HANDLE_EOF = 38;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_BAD_EXE_FORMAT = 193;
constexpr uint32_t ERROR_NO_MORE_FILES = 18;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;

PLAT_API uint32_t GetLastError();  // per thread
PLAT_API void SetLastError(uint32_t code);
PLAT_API std::u16string LastErrorText();  // readable text of the last failure (dlerror, errno)
// Sets the code together with the host's own words for the failure (dlerror, strerror text,
// UTF-8), which LastErrorText then returns; SetLastError alone falls back to a text per code.
PLAT_API void SetLastErrorText(uint32_t code, std::string_view detail);
// The error code for a host errno (ENOENT -> ERROR_FILE_NOT_FOUND, ...).
PLAT_API uint32_t ErrorFromErrno(int err);

}  // namespace plat
