/*
 * Serves file-task requests that save a captured screen as a BMP, show pictures and documents
 * through the shell's services, or read whole files into pool memory. Each handler takes one
 * FileOpReq and ends in Finish, which answers the panel task, so req->status has to be settled
 * before that call. A save takes the image from the shared capture record, clips and converts it
 * row by row in a work buffer, and releases the capture whether or not the file was written. The
 * file readers share ReadWhole, whose caller owns the returned buffer.
 */
#include "engine/logging/scr_capture_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/logging/file_access.h"
#include "engine/logging/file_op.h"
#include "engine/special/file_stamp.h"
#include "engine_tables.h"
#include "kernel_services.h"

namespace {

constexpr uint32_t PKG_QUEUE = 3, SHOWN_PAUSE_MS = 1000, RETRY_MS = 50;
constexpr size_t kModelPortrait = 365;
// A 14-byte file header and a 40-byte info header come first, so the pixels start at 54, or at 918
// behind the 864 bytes of 216 colour entries.
constexpr uint32_t kPalettePixelOffset = 14 + 40 + 216 * 4, kRgbPixelOffset = 14 + 40;

// An unfilled kernel service looks like exhausted memory, so callers need just the null test.
void* PoolGet(size_t n) { return KernelServices.getMem ? KernelServices.getMem(n) : nullptr; }
void PoolFree(void* p) {
  if (p && KernelServices.freeMem) KernelServices.freeMem(p);
}

void Progress(uint32_t percent) { WriteSysWord(SW_FILE_OP_STATUS, static_cast<uint16_t>(percent)); }

void Put16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, 2); }
void Put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

// The capture as the handler finds it: the image PanelTask copied, its size and orientation.
struct Capture {
  const uint16_t* pixels;
  int32_t w, h;
  bool portrait;
  // A portrait image is stored turned: each stored run holds one screen column of h pixels, the
  // rightmost column first. With w = 480 and h = 800, point (479, 0) is pixel 0 and point (0, 0)
  // is pixel 383200.
  uint16_t At(int32_t x, int32_t y) const {
    return portrait ? pixels[size_t(w - 1 - x) * size_t(h) + size_t(y)] : pixels[size_t(y) * size_t(w) + size_t(x)];
  }
};

Capture TakeCapture() {
  const uintptr_t* rec = ScrCaptureRecord();
  // The table slots for the window size hold the numbers themselves, not pointers to them.
  Capture c{reinterpret_cast<const uint16_t*>(rec[3]), static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_WIDTH]),
            static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_HEIGHT]), false};
  if (const auto* model = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_MODEL_INFO]))
    c.portrait = model[kModelPortrait] == 1;
  return c;
}

// The handler owns the capture buffer: released and the global cleared on every path.
void ReleaseCapture() {
  uintptr_t* rec = ScrCaptureRecord();
  PoolFree(reinterpret_cast<void*>(rec[3]));
  // Clearing the pointer makes a second release harmless, since PoolFree skips null.
  rec[3] = 0;
}

// Both headers and, for kind 11, the 6 x 6 x 6 colour table.
std::vector<uint8_t> BmpHeaders(uint32_t kind, uint32_t w, uint32_t h) {
  const bool pal = kind == FILE_REQ_SAVE_SCR_BMP_PAL;
  const uint32_t offset = pal ? kPalettePixelOffset : kRgbPixelOffset;
  std::vector<uint8_t> b(offset, 0);
  b[0] = 'B', b[1] = 'M';
  // The file size field covers the headers and the padded rows.
  Put32(&b[2], BmpRowBytes(kind, w) * h + offset);
  Put32(&b[10], offset);
  Put32(&b[14], 40);
  Put32(&b[18], w);
  // A positive height means the rows are stored from the bottom up, which is the order WriteBmp
  // produces.
  Put32(&b[22], h);
  Put16(&b[26], 1);
  Put16(&b[28], pal ? 8 : 16);
  if (pal) {
    Put32(&b[46], 216);
    for (uint32_t i = 0; i < 216; ++i) {
      uint8_t* e = &b[54 + 4 * i];
      // Entries are blue, green, red and a zero byte, with steps of 51 so that level 5 gives 255.
      // The order must agree with Rgb565ToCubeIndex: entry 180 is 36 * 5, pure red.
      e[0] = static_cast<uint8_t>(51 * (i % 6));
      e[1] = static_cast<uint8_t>(51 * ((i / 6) % 6));
      e[2] = static_cast<uint8_t>(51 * (i / 36));
    }
  }
  return b;
}

intptr_t WriteBmp(const FileOpReq* req, uint8_t* work, const Capture& cap) {
  const uint32_t kind = static_cast<uint32_t>(req->kind);
  // The rectangle, clipped to the captured image.
  const int64_t x0 = std::max<int64_t>(0, static_cast<intptr_t>(req->argNumber));
  const int64_t y0 = std::max<int64_t>(0, static_cast<intptr_t>(req->argSource));
  // The far edge is taken from the unclipped origin: x = -10 with width 100 gives columns 0 to 89.
  // The signed casts let a negative origin work, and the 64-bit sum avoids overflow.
  const int64_t x1 = std::min<int64_t>(cap.w, int64_t(static_cast<intptr_t>(req->argNumber)) +
                                                  static_cast<intptr_t>(req->argWidth));
  const int64_t y1 = std::min<int64_t>(cap.h, int64_t(static_cast<intptr_t>(req->argSource)) +
                                                  static_cast<intptr_t>(req->argHeight));
  if (!cap.pixels || x1 <= x0 || y1 <= y0) return FILE_ST_WRITE;
  const auto w = static_cast<uint32_t>(x1 - x0), h = static_cast<uint32_t>(y1 - y0);
  const uint32_t rowBytes = BmpRowBytes(kind, w);
  // Tested before the file is created; a single row has to fit in the work buffer.
  if (rowBytes > BMP_WORK_BYTES) return FILE_ST_NO_MEMORY;
  const FileHandle f = FileOpen(req->path, FILE_MODE_CREATE, nullptr, FILE_OPERATION_TASK_ID);
  if (!f) return FILE_ST_OPEN;
  const std::vector<uint8_t> head = BmpHeaders(kind, w, h);
  if (FileWrite(f, static_cast<uint32_t>(head.size()), head.data(), FILE_OPERATION_TASK_ID) != 0) {
    FileCloseDiscard(f, FILE_OPERATION_TASK_ID);
    return FILE_ST_WRITE;
  }
  // At least one row per piece, even when a row is longer than BMP_PIECE_BYTES. Rounding up gives
  // the last piece the remainder: 480 rows at 100 per piece make 5 pieces, the last with 80 rows.
  const uint32_t rowsPerPiece = std::max<uint32_t>(1, BMP_PIECE_BYTES / rowBytes);
  const uint32_t pieces = (h + rowsPerPiece - 1) / rowsPerPiece;
  uint32_t done = 0;  // rows written, from the bottom of the rectangle
  for (uint32_t k = 0; k < pieces; ++k) {
    const uint32_t rows = std::min(rowsPerPiece, h - done);
    // Clears the padding at the row ends, which would otherwise carry bytes left from earlier use
    // of the buffer.
    std::memset(work, 0, size_t(rows) * rowBytes);
    for (uint32_t r = 0; r < rows; ++r) {
      // Counts upward from the bottom row of the clipped rectangle, continuing across pieces
      // through done.
      const auto y = static_cast<int32_t>(y1 - 1 - (done + r));
      uint8_t* row = work + size_t(r) * rowBytes;
      for (uint32_t i = 0; i < w; ++i) {
        const uint16_t p = cap.At(static_cast<int32_t>(x0 + i), y);
        if (kind == FILE_REQ_SAVE_SCR_BMP_PAL)
          row[i] = Rgb565ToCubeIndex(p);
        else
          Put16(row + 2 * i, Rgb565ToRgb555(p));
      }
    }
    if (FileWrite(f, rows * rowBytes, work, FILE_OPERATION_TASK_ID) != 0) {
      FileCloseDiscard(f, FILE_OPERATION_TASK_ID);
      return FILE_ST_WRITE;
    }
    done += rows;
    Progress((k + 1) * 100 / pieces);
  }
  return FileClose(f, FILE_OPERATION_TASK_ID) == 0 ? 0 : FILE_ST_CLOSE;
}

// Reads the whole file into a pool buffer of its size in pieces of `piece` bytes, the progress
// after each (by pieces, or by bytes done); 0 with the buffer (the caller owns it) or the
// failure with nothing kept.
intptr_t ReadWhole(const char16_t* path, uint32_t piece, bool byBytes, void** out, uint32_t* outSize) {
  *out = nullptr;
  *outSize = 0;
  uint32_t size = 0;
  const FileHandle f = path ? FileOpen(path, FILE_MODE_READ, &size, FILE_OPERATION_TASK_ID) : 0;
  if (!f) return FILE_ST_OPEN;
  // An empty file still gets a one-byte buffer, so null can mean lack of memory. It has no pieces,
  // so the loop and its divisions by size and pieces are skipped.
  auto* buf = static_cast<uint8_t*>(PoolGet(size ? size : 1));
  if (!buf) {
    FileClose(f, FILE_OPERATION_TASK_ID);
    return FILE_ST_NO_MEMORY;
  }
  const uint32_t pieces = (size + piece - 1) / piece;
  for (uint32_t k = 0; k < pieces; ++k) {
    const uint32_t n = std::min(piece, size - k * piece);
    // A short read counts as a failure, and both the handle and the buffer are released.
    if (FileRead(f, n, buf + size_t(k) * piece, FILE_OPERATION_TASK_ID) != static_cast<int32_t>(n)) {
      FileClose(f, FILE_OPERATION_TASK_ID);
      PoolFree(buf);
      return FILE_ST_READ;
    }
    const uint64_t doneBytes = uint64_t(k) * piece + n;
    Progress(byBytes ? static_cast<uint32_t>(doneBytes * 100 / size) : (k + 1) * 100 / pieces);
  }
  Progress(100);
  // A failed close also drops the data, so a caller receives a buffer only together with status 0.
  if (FileClose(f, FILE_OPERATION_TASK_ID) != 0) {
    PoolFree(buf);
    return FILE_ST_CLOSE;
  }
  *out = buf;
  *outSize = size;
  return 0;
}

void Finish(FileOpReq* req, int openWindow = 0) { FinishFileReq(req, PANEL_TASK_ID, openWindow); }

// The shell's services (callback words 5, 43, 44); an unfilled word fails like a refusal.
using DocViewerFn = intptr_t (*)(intptr_t, const char16_t*, intptr_t, intptr_t);
using PdfViewerFn = intptr_t (*)(intptr_t, const void*, uintptr_t, const char16_t*, uintptr_t);
using PictureLoaderFn = intptr_t (*)(const char16_t*, uintptr_t*, uintptr_t*);

// A shown picture or document stays up a second before the next request.
void Shown(FileOpReq* req) {
  req->status = 0;
  Progress(100);
  FileTaskSleep(SHOWN_PAUSE_MS);
}

}  // namespace

uint32_t BmpRowBytes(uint32_t kind, uint32_t width) {
  // Rows are padded to a multiple of 4 bytes: width 5 takes 8 bytes with the palette and 12 at 16
  // bits. The cap at UINT32_MAX makes a huge width fail the caller's size test where a wrapped
  // value might pass.
  const uint64_t raw = kind == FILE_REQ_SAVE_SCR_BMP_PAL ? width : 2ull * width;
  return static_cast<uint32_t>(std::min<uint64_t>((raw + 3) & ~uint64_t(3), UINT32_MAX));
}

uint8_t Rgb565ToCubeIndex(uint16_t p) {
  // Green loses its lowest bit so that all three channels run from 0 to 31; dividing by 6 then
  // gives levels 0 to 5. Pure red, 0xF800, becomes 36 * 5 = 180.
  const unsigned r = p >> 11, g = (p >> 6) & 31, b = p & 31;
  return static_cast<uint8_t>(36 * (r / 6) + 6 * (g / 6) + b / 6);
}

uint16_t Rgb565ToRgb555(uint16_t p) {
  // Blue stays in place, green drops its lowest bit, and red moves down one position: 0xFFFF
  // becomes 0x7FFF.
  return static_cast<uint16_t>((p & 0x1F) | (((p >> 6) & 0x1F) << 5) | ((p >> 11) << 10));
}

int SaveScrBmp_FileTsk(FileOpReq* req) {
  auto* work = static_cast<uint8_t*>(PoolGet(BMP_WORK_BYTES));
  // The capture is looked up only when the work buffer exists, but it is released below in both
  // cases.
  req->status = work ? WriteBmp(req, work, TakeCapture()) : intptr_t(FILE_ST_NO_MEMORY);
  PoolFree(work);
  ReleaseCapture();
  Finish(req);
  return 0;
}

int LoadJpg_FileTsk(FileOpReq* req) {
  // The loader of this kind is bound to nothing here (its context word is never filled).
  req->status = FILE_ST_READ;
  // Bit 17 of argSource is the flag passed on as openWindow; the other bits are masked off.
  Finish(req, static_cast<int>((req->argSource >> 17) & 1));
  return 0;
}

int LoadJpg2_FileTsk(FileOpReq* req) {
  // The loader writes the picture's two dimensions straight into argHeight and argExtraA of the
  // request.
  auto load = EngineFn<PictureLoaderFn>(Engine.shellWord44);
  if (!load || load(req->path, &req->argHeight, &req->argExtraA) != 0) {
    req->status = FILE_ST_READ;
  } else {
    auto* rec = reinterpret_cast<uint8_t*>(req->argWidth);
    // A requester may bring its own 12-byte record. Otherwise a zeroed one is taken from the pool
    // and returned through argWidth; this handler does not free it.
    if (!rec && (rec = static_cast<uint8_t*>(PoolGet(12)))) {
      std::memset(rec, 0, 12);
      req->argWidth = reinterpret_cast<uintptr_t>(rec);
    }
    if (!rec) {
      req->status = FILE_ST_NO_MEMORY;
    } else {
      // The dimensions are stored as 16-bit values at offsets 4 and 6, so larger values lose their
      // upper bits.
      Put16(rec + 4, static_cast<uint16_t>(req->argHeight));
      Put16(rec + 6, static_cast<uint16_t>(req->argExtraA));
      Shown(req);
    }
  }
  Finish(req);
  return 0;
}

int OpenPdf_FileTsk(FileOpReq* req) {
  auto view = EngineFn<PdfViewerFn>(Engine.shellWord43);
  const ScrRec* scr = GetCurrentScr();
  const auto* buf = reinterpret_cast<const uintptr_t*>(req->argHeight);
  uint16_t value = 0;
  // argSource is the address of a 16-bit value here, not a number; without an address the viewer
  // gets 0.
  if (req->argSource) std::memcpy(&value, reinterpret_cast<const void*>(req->argSource), 2);
  if (view && view(scr ? scr->number : 0, scr && scr->config ? scr->config + scfg::kTitle : nullptr,
                   buf ? buf[3] : 0, req->path, value) == 0)
    Shown(req);
  else
    req->status = FILE_ST_WRITE;
  Finish(req);
  return 0;
}

int OpenCsvView_FileTsk(FileOpReq* req) {
  auto view = EngineFn<DocViewerFn>(Engine.shellWord5);
  if (view && view(26, req->path, 0, 0x90) == 0)
    Shown(req);
  else
    req->status = FILE_ST_VIEWER;
  Finish(req);
  return 0;
}

int OpenM4v_FileTsk(FileOpReq* req) {
  void* buf = nullptr;
  uint32_t size = 0;
  // The request only proves the video readable.
  req->status = ReadWhole(req->path, M4V_PIECE_BYTES, true, &buf, &size);
  // After a failure buf is still null, which PoolFree accepts.
  PoolFree(buf);
  Finish(req);
  return 0;
}

// Reads the file whole and passes the buffer on in a message to queue 3. A post that is not
// accepted is tried again every 50 ms until it goes through or the task is told to stop.
int ReadPrp_FileTsk(FileOpReq* req) {
  void* buf = nullptr;
  uint32_t size = 0;
  req->status = ReadWhole(req->path, PRP_PIECE_BYTES, false, &buf, &size);
  if (req->status == 0) {
    auto* m = static_cast<PrpMsg*>(PoolGet(sizeof(PrpMsg)));
    if (!m) {
      // No message exists yet to carry the buffer, so it is still this handler's to free.
      PoolFree(buf);
      req->status = FILE_ST_NO_MEMORY;
    } else {
      *m = PrpMsg{req->kind == FILE_REQ_READ_PRP ? MSG_PRP_READ : MSG_PRP_READ_2, FILE_OPERATION_TASK_ID, buf, size, 0,
                  61};
      // The buffer passes to the reader of queue 3; with no reader it goes with the message.
      if (QueueHasNoReader(PKG_QUEUE)) PoolFree(buf);
      while (!PostAnswer(PKG_QUEUE, m) && !FileTaskStopRequested()) FileTaskSleep(RETRY_MS);
    }
  }
  Finish(req);
  return 0;
}

// No file is touched here; the request is finished with the status it already carried, and
// ReportPrp_FileTsk does the same.
int ReportPlf_FileTsk(FileOpReq* req) {
  Finish(req);
  return 0;
}
int ReportPrp_FileTsk(FileOpReq* req) {
  Finish(req);
  return 0;
}

// The two BMP kinds share one handler and so do the two PRP kinds; the handlers tell them apart by
// req->kind, for the pixel format and for the message id.
void InstallScrCaptureFileHandlers() {
  SetFileReqHandler(FILE_REQ_SAVE_SCR_BMP_PAL, SaveScrBmp_FileTsk);
  SetFileReqHandler(FILE_REQ_SAVE_SCR_BMP, SaveScrBmp_FileTsk);
  SetFileReqHandler(FILE_REQ_LOAD_JPG, LoadJpg_FileTsk);
  SetFileReqHandler(FILE_REQ_LOAD_JPG_REC, LoadJpg2_FileTsk);
  SetFileReqHandler(FILE_REQ_OPEN_PDF, OpenPdf_FileTsk);
  SetFileReqHandler(FILE_REQ_OPEN_CSV_VIEW, OpenCsvView_FileTsk);
  SetFileReqHandler(FILE_REQ_OPEN_M4V, OpenM4v_FileTsk);
  SetFileReqHandler(FILE_REQ_READ_PRP, ReadPrp_FileTsk);
  SetFileReqHandler(FILE_REQ_READ_PRP_2, ReadPrp_FileTsk);
  SetFileReqHandler(FILE_REQ_LOAD_PLF, ReportPlf_FileTsk);
  SetFileReqHandler(FILE_REQ_LOAD_PRP, ReportPrp_FileTsk);
}
