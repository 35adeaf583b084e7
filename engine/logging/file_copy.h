#pragma once
// File copy and delete for macros and file actions, and the dated folder MainTask asks for at
// start: FileOperationTask's kinds 28, 92 and 37.
#include <cstddef>
#include <cstdint>

#include "file_req.h"

constexpr size_t COPY_PATH_CHARS = 80;  // a source, delete or destination path, without its NUL
constexpr uint32_t COPY_PIECE_BYTES = 131072;

int CopyFile_FileTsk(FileOpReq* req);
int DeleteFile_FileTsk(FileOpReq* req);
int MakeDatedDir_FileTsk(FileOpReq* req);

// 0, -7 (path or open), -9 read, -10 write, -11 no piece buffer, 0x8000 close. The destination
// replaces an old file only when the whole copy got to the disk.
intptr_t CopyOneFile(const char16_t* source, const char16_t* destination);
// Appends the dated part of `format` (0-7; other formats add nothing) of today's panel date to
// the path held in `path` (`cap` cells with the NUL); false when it does not fit.
bool AppendDateText(char16_t* path, size_t cap, uint32_t format);
// Creates every folder along `path`; 0 or -1.
int MakeDirPath(const char16_t* path);

// Fills the file task's table with the kinds above.
void InstallFileCopyHandlers();
