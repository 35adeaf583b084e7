#pragma once
// Recipe files: a recipe block with its definition (.prd, refused by a block of another shape)
// and as CSV text an operator can edit; the recipe transfer requests (kinds 40-46).
#include <cstdint>

struct FileOpReq;

// Status of the file task (0 done).
intptr_t WriteRcpPrdFile(uint32_t block, const char16_t* path);
// The block changes only when the whole file was good.
intptr_t ReadRcpPrdFile(uint32_t block, const char16_t* path);

int LoadRcpPrd_FileTsk(FileOpReq* req);   // kind 0
int LoadRcpCsv_FileTsk(FileOpReq* req);   // kind 1
int SaveRcpCsv_FileTsk(FileOpReq* req);   // kind 2
int SaveRcpPrd_FileTsk(FileOpReq* req);   // kind 3
int RcpFileReq_FileTsk(FileOpReq* req);   // kinds 40-46
void InstallRcpFileHandlers();

// "\HardDisk\$RB" + the block number in at least two digits + ".prd" into out (at least 32
// characters).
void RcpPrdDefaultName(uint32_t block, char16_t* out);

