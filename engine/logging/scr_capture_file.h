#pragma once
// FileOperationTask's kinds for whole pictures, documents and packages: captured screens as BMP
// files (11 palette, 12 RGB555), picture loads (32, 48), the PDF (47), video (54) and CSV
// viewer (55) requests, package reads (9, 10) and the reports of package and project loads
// that their requester ran itself (7, 8).
#include <cstddef>
#include <cstdint>

#include "file_req.h"

constexpr uint32_t BMP_WORK_BYTES = 262144, BMP_PIECE_BYTES = 32768;
constexpr uint32_t PRP_PIECE_BYTES = 131072, M4V_PIECE_BYTES = 65536;
constexpr uint32_t MSG_PRP_READ = 91, MSG_PRP_READ_2 = 98;

int SaveScrBmp_FileTsk(FileOpReq* req);
int LoadJpg_FileTsk(FileOpReq* req);
int LoadJpg2_FileTsk(FileOpReq* req);
int OpenPdf_FileTsk(FileOpReq* req);
int OpenCsvView_FileTsk(FileOpReq* req);
int OpenM4v_FileTsk(FileOpReq* req);
int ReadPrp_FileTsk(FileOpReq* req);
int ReportPlf_FileTsk(FileOpReq* req);
int ReportPrp_FileTsk(FileOpReq* req);

// A BMP row's bytes for `width` pixels: kind 11 one byte a pixel, kind 12 two; padded to 4.
uint32_t BmpRowBytes(uint32_t kind, uint32_t width);
// One RGB565 pixel as the 6 x 6 x 6 palette index and as RGB555.
uint8_t Rgb565ToCubeIndex(uint16_t p);
uint16_t Rgb565ToRgb555(uint16_t p);

// The package message to queue 3: {id 91 or 98, sender 265, buffer, size, 0, 61}.
struct PrpMsg {
  uintptr_t msgId;
  uintptr_t sender;
  void* buffer;
  uintptr_t size;
  uintptr_t zero;
  alignas(uintptr_t) uint16_t tag;
};
static_assert(offsetof(PrpMsg, buffer) == 2 * sizeof(uintptr_t) && offsetof(PrpMsg, tag) == 5 * sizeof(uintptr_t));

void InstallScrCaptureFileHandlers();
