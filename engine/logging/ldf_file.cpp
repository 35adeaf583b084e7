// Logged-data files: a logger's raw records behind its definition block, saved with the data-log
// export's selection and markers, and loaded back into the same logger by MainTask once the
// file's channels match the logger's byte for byte. A refused file leaves the logger untouched.
#include "engine/logging/ldf_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "engine/core/local_device.h"
#include "engine/history/access/record_view.h"
#include "engine/core/msg_post.h"
#include "engine/logging/data_logger.h"
#include "engine/logging/data_src.h"
#include "engine/logging/dl_export.h"
#include "engine/logging/file_access.h"
#include "engine/logging/file_op.h"
#include "engine/logging/log_text_line.h"
#include "engine_tables.h"
#include "file_req.h"
#include "kernel_services.h"
#include "msg_id.h"

using namespace logtext;
namespace dv = dlview;

namespace {

// 18 characters, 36 bytes in the file; LoadLdf compares 40, so the 4 zero bytes behind them count
// as part of the mark.
constexpr char16_t kMagic[] = u"TessarovineLdfFile";
// The piece size sets how often the progress moves; the pause applies both to posting again and to
// waiting for MainTask.
constexpr uint32_t kPiece = 8192, kRetryMs = 50;

using lda::Get16;
using lda::Get32;
void P32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }


// A definition block of `size` bytes that is what it says.
bool ParseBlock(const uint8_t* b, uint32_t size, DefView* v) {
  // The size test comes first because Get32 reads the block. The record size must not be 0, as
  // LoadLdf divides by it.
  return size >= 16 && Get32(b) == size && ParseDlDef(b, size, v) == 0 && v->logger &&
         Get16(v->logger + dv::kRecSize) > 0;
}

// Writes the records ExportDlWith hands over, either behind a new header and definition or
// straight onto the end of an existing file. The definition's first word is its own length.
intptr_t WriteLdf(FileOpReq* req, const uint8_t* def, const uint8_t* recs, uint32_t n, uint32_t recSize,
                  bool appendable) {
  const uint32_t d = Get32(def);
  FileHandle h = 0;
  bool append = false;
  if (const intptr_t st = OpenExportFile(req, appendable, &h, &append)) return st;
  SetSysWord(kSysFileBusy, 1);
  // An append adds records only, so the count in the header stays that of the first save. Loading
  // does not depend on it: LoadLdf works the count out from the file size. The sums are 64-bit so
  // that a large count times the record size cannot wrap.
  const uint64_t head = append ? 0 : LDF_HEADER_BYTES + uint64_t(d), data = uint64_t(n) * recSize,
                 total = head + data;
  if (!append) {
    Buf hdr;
    if (!hdr.Get(head)) return CloseFailedFile(h, FILE_ST_NO_MEMORY);
    FillLdfHeader(hdr.p.get(), d, n);
    // Header and definition go out in one write.
    std::memcpy(hdr.p.get() + LDF_HEADER_BYTES, def, d);
    if (FileWrite(h, uint32_t(head), hdr.p.get(), FILE_OPERATION_TASK_ID) != 0) return CloseFailedFile(h, FILE_ST_WRITE);
    SetFileProgress(head, total);
  }
  for (uint64_t put = 0; put < data;) {
    const uint32_t piece = uint32_t(std::min<uint64_t>(data - put, kPiece));
    if (FileWrite(h, piece, recs + put, FILE_OPERATION_TASK_ID) != 0) return CloseFailedFile(h, FILE_ST_WRITE);
    put += piece;
    SetFileProgress(head + put, total);
  }
  return FileClose(h, FILE_OPERATION_TASK_ID) != 0 ? FILE_ST_CLOSE : FILE_ST_OK;
}

// The records and the message MainTask takes them by; kept until MainTask is done with them.
struct LoadJob {
  // Zeroed, so `done` reads 0 until MainTask sets it.
  DlLoadMsg msg{};
  Buf records;
};

// Fetches the logger's present definition, checks the file against it, reads the records into
// memory and only then posts them to MainTask. A failure at any earlier step returns with nothing
// posted, which is what leaves the logger as it was.
intptr_t LoadLdf(FileOpReq* req) {
  const DataSrcServiceTable& s = FileTaskServices();
  const auto find = reinterpret_cast<FindIndxByIdFn>(s.findDlIndxById);
  if (!find || find(intptr_t(req->argNumber)) < 0) return FILE_ST_NO_LOGGER;
  const auto size = reinterpret_cast<GetDataSrcDefSizeFn>(s.getDataSrcDefSize);
  const auto fill = reinterpret_cast<GetDataSrcDefFn>(s.getDataSrcDef);
  SizeInfo si{};
  if (!size || !fill || size(DSC_CUR_DL_DEF_SIZE, &si) < 0) return FILE_ST_DEF_SIZE;
  const uint32_t d = si.size;
  Buf cur;
  if (!cur.Get(d)) return FILE_ST_NO_MEMORY;
  if (fill(DSC_CUR_DL_DEF, 0, intptr_t(d), cur.p.get()) < 0) return FILE_ST_DEF;
  DefView cv;
  if (!ParseBlock(cur.p.get(), d, &cv)) return FILE_ST_DEF_BAD;
  uint32_t fsize = 0;
  // A missing path ends as FILE_ST_OPEN, like a file that cannot be opened.
  FileHandle h = req->path ? FileOpen(req->path, FILE_MODE_READ, &fsize, FILE_OPERATION_TASK_ID) : 0;
  if (!h) return FILE_ST_OPEN;
  const uint64_t sz = fsize;
  // Shorter than its header (or than header and definition): no such file, before any divide.
  if (sz < LDF_HEADER_BYTES) return CloseFailedFile(h, FILE_ST_MISMATCH);
  uint8_t hdr[LDF_HEADER_BYTES], want[LDF_HEADER_BYTES];
  if (FileRead(h, LDF_HEADER_BYTES, hdr, FILE_OPERATION_TASK_ID) != int32_t(LDF_HEADER_BYTES))
    return CloseFailedFile(h, FILE_ST_READ);
  // The size check above rules out a zero divisor. A file of 560 bytes shows 10 here.
  SetSysWord(kSysProgress, uint16_t(std::min<uint64_t>(5600 / sz, 100)));
  FillLdfHeader(want, 0, 0);
  // Only the first 40 bytes are compared as a whole; the definition size is tested by itself, and
  // the record count at 52 is ignored, since `want` is built with zeros.
  if (std::memcmp(hdr, want, 40) != 0 || Get32(hdr + 44) != d || sz < LDF_HEADER_BYTES + uint64_t(d))
    return CloseFailedFile(h, FILE_ST_MISMATCH);
  Buf fdef;
  if (!fdef.Get(d)) return CloseFailedFile(h, FILE_ST_NO_MEMORY);
  if (FileRead(h, d, fdef.p.get(), FILE_OPERATION_TASK_ID) != int32_t(d)) return CloseFailedFile(h, FILE_ST_READ);
  SetFileProgress(LDF_HEADER_BYTES + uint64_t(d), sz);
  DefView fv;
  if (!ParseBlock(fdef.p.get(), d, &fv)) return CloseFailedFile(h, FILE_ST_DEF_BAD);
  const uint32_t c = Get16(cv.logger + dv::kChannels);
  // The file's logger may be smaller but not larger: capacity 500 loads into 1000, while 2000 is
  // refused. The channel counts must be found equal before memcmp, which uses the one count for
  // both blocks.
  if (fv.loggers != cv.loggers || Get32(fv.logger + dv::kCapacity) > Get32(cv.logger + dv::kCapacity) ||
      Get16(fv.logger + dv::kChannels) != c || std::memcmp(fv.channels, cv.channels, size_t(dv::kChannelBytes) * c) != 0)
    return CloseFailedFile(h, FILE_ST_MISMATCH);
  // Cannot go below zero after the size check above. With 1050 bytes left and 100-byte records,
  // all 1050 are read but 10 records are handed over.
  const uint64_t rest = sz - LDF_HEADER_BYTES - d;
  // On the heap, not the stack, because MainTask may still be using the records when a stop
  // request ends this function.
  auto* job = new (std::nothrow) LoadJob;
  if (!job || !job->records.Get(rest)) {
    delete job;
    return CloseFailedFile(h, FILE_ST_NO_MEMORY);
  }
  for (uint64_t got = 0; got < rest;) {
    const uint32_t piece = uint32_t(std::min<uint64_t>(rest - got, kPiece));
    if (FileRead(h, piece, job->records.p.get() + got, FILE_OPERATION_TASK_ID) != int32_t(piece)) {
      delete job;
      return CloseFailedFile(h, FILE_ST_READ);
    }
    got += piece;
    SetFileProgress(LDF_HEADER_BYTES + d + got, sz);
  }
  // A partial last record is left out.
  const uint64_t n = rest / Get16(cv.logger + dv::kRecSize);
  // Closed before the post, so a failing close still refuses the load.
  if (FileClose(h, FILE_OPERATION_TASK_ID) != 0) {
    delete job;
    return FILE_ST_CLOSE;
  }
  req->status = FILE_ST_OK;
  job->msg.msgId = MSG_LOGGER_LOAD;
  job->msg.sender = FILE_OPERATION_TASK_ID;
  job->msg.number = req->argNumber;
  job->msg.count = uintptr_t(n);
  job->msg.records = job->records.p.get();
  // MainTask sets the flag from another thread. The acquire load keeps the delete below from
  // moving ahead of the moment the flag is seen.
  auto done = [&] { return std::atomic_ref<uint8_t>(job->msg.done).load(std::memory_order_acquire) != 0; };
  // Tells the two ways out of the waits apart: a message that was never accepted can be deleted at
  // once, an accepted one only after `done`.
  bool posted = false;
  while (!(posted = PostMsg(MAIN_TASK_ID, &job->msg)) && !FileTaskStopRequested()) FileTaskSleep(kRetryMs);
  while (posted && !done() && !FileTaskStopRequested()) FileTaskSleep(kRetryMs);
  // Stopped while MainTask still holds the records: they stay alive (the task is ending).
  if (!posted || done()) delete job;
  return FILE_ST_OK;
}

}  // namespace

// SaveDlLdf writes this header and LoadLdf builds one to compare with, so the layout is defined
// here alone. The fields reach up to byte 55. The memset matters, because the gaps at 36 and 48
// are not written otherwise.
void FillLdfHeader(uint8_t* h, uint32_t defSize, uint32_t records) {
  std::memset(h, 0, LDF_HEADER_BYTES);
  for (size_t i = 0; kMagic[i]; ++i) {
    // Low byte first, whatever the machine's own order.
    h[2 * i] = uint8_t(kMagic[i] & 0xFF);
    h[2 * i + 1] = uint8_t(kMagic[i] >> 8);
  }
  P32(h + 40, 1);
  P32(h + 44, defSize);
  P32(h + 52, records);
}

int SaveDlLdf_FileTsk(FileOpReq* req) { return FinishDlReq(req, ExportDlWith(req, WriteLdf)); }

// LoadLdf waits for MainTask, so unless the task is being stopped, a good reply means that
// MainTask is done with the records.
int LoadDlLdf_FileTsk(FileOpReq* req) { return FinishDlReq(req, LoadLdf(req)); }

// Reached through a weak reference like the other installers, so the signature must stay as
// file_op.cpp declares it.
void InstallLdfFileHandlers() {
  SetFileReqHandler(FILE_REQ_SAVE_DL_LDF, SaveDlLdf_FileTsk);
  SetFileReqHandler(FILE_REQ_LOAD_DL_LDF, LoadDlLdf_FileTsk);
}
