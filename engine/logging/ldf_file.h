#pragma once
// Logged-data files (.ldf): one logger's raw records behind its definition block.
#include <cstdint>

struct FileOpReq;

constexpr uint32_t LDF_HEADER_BYTES = 56;
// The 56-byte header: magic, version 1, the definition's size and the records at creation.
void FillLdfHeader(uint8_t* h, uint32_t defSize, uint32_t records);

int SaveDlLdf_FileTsk(FileOpReq* req);  // kind 15
int LoadDlLdf_FileTsk(FileOpReq* req);  // kind 16
void InstallLdfFileHandlers();
