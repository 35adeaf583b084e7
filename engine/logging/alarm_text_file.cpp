// The file task's requests of the logged-alarms text file: the export, the counts export and
// the load into an alarm data set.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "alarm_records.h"
#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/project_tables.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/alarm_scan.h"
#include "engine/logging/alarm_text.h"
#include "engine/logging/data_sets.h"
#include "engine/logging/file_access.h"
#include "engine/logging/file_action_rec.h"
#include "engine/logging/file_op.h"
#include "engine/logging/log_text_line.h"
#include "engine_tables.h"

using namespace logtext;

namespace {
// Counted in bytes, not characters: the export writes its buffer out once fewer than 1024 bytes,
// or 512 UTF-16 characters, are left behind the text.
constexpr uint32_t kMargin = 1024;
// Without an alarm block the word reads 0, so every option counts as off.
uint16_t Options() {
  const uint8_t* b = AlarmBlockPtr();
  uint16_t v = 0;
  if (b) std::memcpy(&v, b + alarmdef::blk::kOptions, 2);
  return v;
}
uint32_t G32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t G16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
}  // namespace

// ---- File task handlers ----------------------------------------------------------------------------------
namespace logtext {

// A buffer the data set already has is used as it is, even if it is smaller than its capacity asks
// for; DataSetRoom then limits the records. The record size is stored only together with a new
// buffer, and a capacity of 0 stands for the default.
uint8_t* TakeDataSetBuffer(DataSet& ds, uint32_t recSize) {
  if (ds.buffer) return ds.buffer;
  const size_t want = size_t(recSize) * (ds.capacity ? ds.capacity : DS_DEFAULT_LOG_CAPACITY);
  ds.buffer = static_cast<uint8_t*>(KernelServices.getMem ? KernelServices.getMem(want) : nullptr);
  if (!ds.buffer) return nullptr;
  ds.bufferBytes = want;
  ds.recSize = uint16_t(recSize);
  return ds.buffer;
}

// The smaller of the capacity and the whole records that fit the buffer: capacity 1000 with 32000
// bytes and 40-byte records gives 800. The record size must not be 0, as it divides.
uint32_t DataSetRoom(const DataSet& ds, uint32_t recSize) {
  return uint32_t(std::min<size_t>(ds.capacity ? ds.capacity : DS_DEFAULT_LOG_CAPACITY, ds.bufferBytes / recSize));
}

// The action record is read as a PanelActionRec only for requesters 1 and 2. For others the result
// is null, which callers must test before using any option or marker.
PanelActionRec* ActionOf(FileOpReq* req) {
  return (req->requester == 1 || req->requester == 2) ? static_cast<PanelActionRec*>(req->actionRec) : nullptr;
}

// A total of 0 counts as finished and shows 100; otherwise the percentage is rounded down, so 3 of
// 8 gives 37.
void SetFileProgress(uint64_t done, uint64_t total) {
  SetSysWord(kSysProgress, uint16_t(total ? std::min<uint64_t>(done * 100 / total, 100) : 100));
}

// Keeps the status of the first failure: the result of this close is dropped.
intptr_t CloseFailedFile(FileHandle h, intptr_t status) {
  FileClose(h, FILE_OPERATION_TASK_ID);
  return status;
}

// The outcome travels in the request's status, which must be set before the request is handed on.
// The return value is 0 even for a failed operation.
int Finish(FileOpReq* req, intptr_t status) {
  req->status = status;
  FinishFileReq(req, FileReqReplyQueue(req), 0);
  return 0;
}

uint32_t ReadMarker(const PanelActionRec* a) {
  uint32_t v = 0;
  if (a && a->marker) std::memcpy(&v, a->marker, 4);
  return v;
}

// Rewinds `at` before writing, so the buffer counts as empty afterwards even on failure. A failed
// write also closes the file: a caller that gets false must return without using or closing the
// handle again.
bool Flush(FileHandle h, const char16_t* start, char16_t*& at) {
  const uint32_t bytes = uint32_t(2 * (at - start));
  at = const_cast<char16_t*>(start);
  if (FileWrite(h, bytes, start, FILE_OPERATION_TASK_ID) != 0) {
    FileClose(h, FILE_OPERATION_TASK_ID);
    return false;
  }
  return true;
}

// Reads the finished file back in one piece for the mail. It reports nothing to the caller, so a
// mail that cannot be prepared leaves the export's status as it was.
void MailWrittenFile(const char16_t* path, int kind, int logger) {
  if (G16(MailSettingsBlock) != 33333) return;
  uint32_t size = 0;
  FileHandle r = FileOpen(path, FILE_MODE_READ, &size, FILE_OPERATION_TASK_ID);
  if (!r) return;
  // An empty file still asks for one byte, so that a null pointer can only mean that no memory was
  // given.
  void* data = KernelServices.getMem ? KernelServices.getMem(size ? size : 1) : nullptr;
  if (data && FileRead(r, size, data, FILE_OPERATION_TASK_ID) == int32_t(size)) {
    FileClose(r, FILE_OPERATION_TASK_ID);
    MailFile(kind, logger, path, data, size);
  } else {
    FileClose(r, FILE_OPERATION_TASK_ID);
    // The buffer is freed here only when the read failed; once it has gone to MailFile this
    // function does not touch it again.
    if (data && KernelServices.freeMem) KernelServices.freeMem(data);
  }
}

// Opening for reading is the test whether the file exists. `append` comes back true only for a
// file that was there, which tells the caller to leave out the header.
intptr_t OpenExportFile(const FileOpReq* req, bool sinceFlag, FileHandle* h, bool* append) {
  *append = false;
  if (sinceFlag) {
    if (FileHandle r = FileOpen(req->path, FILE_MODE_READ, nullptr, FILE_OPERATION_TASK_ID)) {
      // The probe handle has to be closed before the same path is opened for appending.
      if (FileClose(r, FILE_OPERATION_TASK_ID) != 0) return FILE_ST_CLOSE;
      *append = true;
    }
  }
  *h = FileOpen(req->path, *append ? FILE_MODE_APPEND : FILE_MODE_CREATE, nullptr, FILE_OPERATION_TASK_ID);
  return *h ? FILE_ST_OK : FILE_ST_OPEN;
}

// Reads the bytes straight into the string's storage, so the text must be UTF-16 in the machine's
// own byte order. The byte order mark stays in as the first character.
intptr_t ReadWholeFile(const char16_t* path, std::u16string* text) {
  uint32_t size = 0;
  FileHandle h = FileOpen(path, FILE_MODE_READ, &size, FILE_OPERATION_TASK_ID);
  if (!h) return FILE_ST_OPEN;
  // The size comes from the storage: a file too big for memory is a refusal, not an abort.
  try {
    // The extra character makes room for an odd last byte: 5 bytes need 3 characters here, and the
    // resize at the end keeps the 2 whole ones.
    text->assign(size / 2 + 1, u'\0');
  } catch (const std::bad_alloc&) {
    FileClose(h, FILE_OPERATION_TASK_ID);
    return FILE_ST_NO_MEMORY;
  }
  for (uint32_t got = 0; got < size;) {
    const uint32_t want = std::min<uint32_t>(131072, size - got);
    // A short read is a failure too, since the size was fixed when the file was opened.
    if (FileRead(h, want, reinterpret_cast<uint8_t*>(text->data()) + got, FILE_OPERATION_TASK_ID) != int32_t(want)) {
      FileClose(h, FILE_OPERATION_TASK_ID);
      return FILE_ST_READ;
    }
    got += want;
    // Reading fills the first 80 percent of the progress; the rest is left to the caller. The
    // 64-bit factor keeps the product from overflowing with files above about 53 MB.
    SetSysWord(kSysProgress, uint16_t(80ull * got / size));
  }
  text->resize(size / 2);
  return FileClose(h, FILE_OPERATION_TASK_ID) != 0 ? FILE_ST_CLOSE : FILE_ST_OK;
}

// Takes five CR LF lines and leaves `p` at the first line after them. They must be the byte order
// mark with the name, the version, a line of 12 characters, an empty line and a line that is not
// empty. `formats` has three places, so `digits` may be at most 3.
int HeaderLines(const char16_t*& p, const char16_t* end, std::u16string_view name, int digits, uint32_t formats[3]) {
  std::u16string_view lines[5];
  for (auto& l : lines) {
    const char16_t* e = p;
    while (e + 1 < end && !(e[0] == u'\r' && e[1] == u'\n')) ++e;
    // A header that breaks off is a read failure, while complete lines with the wrong content are
    // a mismatch.
    if (e + 1 >= end) return FILE_ST_READ;
    l = std::u16string_view(p, size_t(e - p));
    p = e + 2;
  }
  if (lines[0].empty() || lines[0][0] != u'\uFEFF' || lines[0].substr(1) != name || lines[1] != u"V1.0" ||
      lines[2].size() != 12 || !lines[3].empty() || lines[4].empty())
    return FILE_ST_MISMATCH;
  for (int i = 0; i < digits; ++i) {
    // The format digits start at the seventh character of the third line. Each one's value is its
    // position in kDigits, so it lies between 0 and 35.
    const char16_t c = lines[2][6 + size_t(i)];
    int d = -1;
    for (int k = 0; k < 36; ++k)
      if (kDigits[k] == c) d = k;
    if (d < 0) return FILE_ST_MISMATCH;
    formats[i] = uint32_t(d);
  }
  return 0;
}

}  // namespace logtext

namespace {

// Means that no sub-second byte goes with the time marker. A stored marker byte with this value is
// also left alone after an export.
constexpr uint32_t kNoByte = 255;

// Works on a copy of the ring, so the text is built without going back to the live records. The
// last record's time and byte go to the caller, which moves the markers only when the whole export
// succeeded.
intptr_t ExportAlarmLog(FileOpReq* req, uint32_t* keptTime, uint8_t* keptByte, uint32_t* copied) {
  PanelActionRec* a = ActionOf(req);
  const bool scheduled = a && a->requester == 1 && a->nameSource == 1;
  // Only a scheduled export can ask for the short form, by leaving option 0x04 clear. The handler
  // repeats this rule when it stores the marker byte.
  const int full = scheduled ? ((a->options & 0x04) ? 1 : 0) : 1;
  const bool since = scheduled || (a && a->sinceFlag);
  uint32_t sinceTime = since ? ReadMarker(a) : 0;
  uint32_t sinceByte = kNoByte;
  if (since && full && a->markerByte) sinceByte = *a->markerByte;
  const LogRing& ring = AlarmLog().ring;
  const uint32_t recSize = ring.recSize;
  Buf recs, merge, text;
  if (!recSize || !recs.Get(size_t(ring.capacity) * recSize)) return FILE_ST_NO_MEMORY;
  const uint32_t count = ring.capacity ? CopyAlarmRecsSince(recs.p.get(), sinceTime, sinceByte) : 0;
  *copied = count;
  const uint16_t opt = Options();
  auto* entries = static_cast<AlarmMergeEntry*>(nullptr);
  if ((opt & ALARM_OPT_MERGED) && count) {
    if (!merge.Get(size_t(count) * sizeof(AlarmMergeEntry))) return FILE_ST_NO_MEMORY;
    entries = reinterpret_cast<AlarmMergeEntry*>(merge.p.get());
    BuildAlarmMergeTable(count, recs.p.get(), entries);
  }
  if (!text.Get(kTextBufBytes)) return FILE_ST_NO_MEMORY;
  // Not the same as `since`: a scheduled export without this flag also takes only the records
  // after its marker, but writes them to a new file.
  const bool appendable = a && a->sinceFlag;
  // With nothing new an existing file stays untouched. Other exports go on and write a file with
  // the header alone.
  if (appendable && !count) return FILE_ST_OK;
  bool append = false;
  FileHandle h = 0;
  if (const intptr_t st = OpenExportFile(req, appendable, &h, &append)) return st;
  SetSysWord(kSysFileBusy, 1);
  // The count starts at 1 in each export, so numbers in an appended file would repeat; exports
  // with the since flag go without them.
  SetAlarmLineNumbering((opt & ALARM_OPT_LINE_NUMBERS) && a && !a->sinceFlag);
  auto* start = reinterpret_cast<char16_t*>(text.p.get());
  char16_t* const end = start + kTextBufBytes / 2;
  char16_t* at = start;
  if (!append) at = WriteAlarmFileHeader(at, end, full);
  if (!at) at = start;
  uint32_t line = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // A negative kind marks a record already consumed by the entry it was paired with. It gets no
    // line and no number.
    if (entries && entries[i].kind < 0) continue;
    const uint8_t* rec = recs.p.get() + size_t(i) * recSize;
    char16_t* q = ExportAlarmRecs(line + 1, rec, at, end, full, entries ? &entries[i] : nullptr);
    if (!q) {
      // The line did not fit behind the text so far: write that out and build it again.
      if (!Flush(h, start, at)) return FILE_ST_WRITE;
      q = ExportAlarmRecs(line + 1, rec, at, end, full, entries ? &entries[i] : nullptr);
      // A line that does not fit even the empty buffer is left out, and the next record gets its
      // number.
      if (!q) continue;
    }
    at = q;
    ++line;
    if (2 * size_t(at - start) + kMargin > kTextBufBytes) {
      if (!Flush(h, start, at)) return FILE_ST_WRITE;
      SetSysWord(kSysProgress, uint16_t(100u * (i + 1) / count));
    }
  }
  if (count) {
    // The marker comes from the last record copied, even if the merge gave that record no line of
    // its own.
    const uint8_t* last = recs.p.get() + size_t(count - 1) * recSize;
    std::memcpy(keptTime, last, 4);
    *keptByte = last[7];
  }
  if (!Flush(h, start, at)) return FILE_ST_WRITE;
  SetSysWord(kSysProgress, 100);
  if (FileClose(h, FILE_OPERATION_TASK_ID) != 0) return FILE_ST_CLOSE;
  // Mail of the written file (mail requests).
  if (a && a->requester == 1 && count && (a->options & 0x10)) MailWrittenFile(req->path, 1, 0);
  return FILE_ST_OK;
}

}  // namespace

int ExportAlarmLog_FileTsk(FileOpReq* req) {
  uint32_t keptTime = 0, copied = 0;
  uint8_t keptByte = 0;
  const intptr_t st = ExportAlarmLog(req, &keptTime, &keptByte, &copied);
  PanelActionRec* a = ActionOf(req);
  const bool scheduled = a && a->requester == 1 && a->nameSource == 1;
  if (scheduled && a->exportState) *a->exportState = st ? 1 : 0;
  // The markers move only after a complete export that had records. After a failure they stay, so
  // the next export starts from the same place.
  if (st == 0 && copied && a && (scheduled || a->sinceFlag)) {
    if (a->marker) std::memcpy(a->marker, &keptTime, 4);
    const bool full = !scheduled || (a->options & 0x04);
    if (full && a->markerByte && *a->markerByte != kNoByte) *a->markerByte = keptByte;
  }
  return Finish(req, st);
}

int ExportAlarmCounts_FileTsk(FileOpReq* req) {
  const DataSrcServiceTable& s = FileTaskServices();
  const auto select = reinterpret_cast<SelectDataSrcRecsFn>(s.selectDataSrcRecs);
  const auto read = reinterpret_cast<ReadDataSrcRecsFn>(s.readDataSrcRecs);
  // Static and shared by all calls, so it is reset on each one and the handler must not run twice
  // at the same time.
  static ChunkInfo sel;
  sel = ChunkInfo{};
  intptr_t st = FILE_ST_OK;
  if (!select || !read || select(8, 0, nullptr, &sel) < 0) return Finish(req, FILE_ST_SELECT);
  Buf chunk;
  if (!chunk.Get(262144)) return Finish(req, FILE_ST_NO_MEMORY);
  FileHandle h = FileOpen(req->path, FILE_MODE_CREATE, nullptr, FILE_OPERATION_TASK_ID);
  if (!h) return Finish(req, FILE_ST_OPEN);
  SetSysWord(kSysFileBusy, 1);
  const uint32_t total = uint32_t(sel.total);
  uint32_t lines = 0;
  for (intptr_t n = 0;; n += 2) {
    if (n && read(9, 0, n - 1, &sel, chunk.p.get()) < 0) {
      st = FILE_ST_READ_CHUNK;
      break;
    }
    if (read(9, 0, n, &sel, chunk.p.get()) < 0) {
      st = FILE_ST_READ_CHUNK;
      break;
    }
    const uint8_t* c = chunk.p.get();
    // A chunk starts with 12 bytes: its length including these 12, its number of lines, and a word
    // that is not 0 in the last chunk. The length is cut to the buffer before it is used.
    const uint32_t bytes = std::min<uint32_t>(G32(c), 262144);
    if (bytes < 12 || FileWrite(h, bytes - 12, c + 12, FILE_OPERATION_TASK_ID) != 0) {
      st = FILE_ST_WRITE;
      break;
    }
    lines += G32(c + 4);
    if (total) SetSysWord(kSysProgress, uint16_t(100u * std::min(lines, total) / total));
    // The line count ends the loop as well, so with a total of 0 just one chunk is written.
    if (G32(c + 8) || lines >= total) break;
  }
  if (st) {
    FileClose(h, FILE_OPERATION_TASK_ID);
    return Finish(req, st);
  }
  SetSysWord(kSysProgress, 100);
  return Finish(req, FileClose(h, FILE_OPERATION_TASK_ID) != 0 ? FILE_ST_CLOSE : FILE_ST_OK);
}

int LoadAlarmLog_FileTsk(FileOpReq* req) {
  const uint32_t n = uint8_t(req->argWidth);
  if (n >= DATA_SET_COUNT || DataSetTable[n].kind != DS_KIND_ALARM_LOG) return Finish(req, FILE_ST_NO_LOGGER);
  DataSet& ds = DataSetTable[n];
  std::u16string text;
  const uint32_t recSize = ds.recSize ? ds.recSize : AlarmLog().ring.recSize;
  if (recSize < 20) return Finish(req, FILE_ST_MISMATCH);
  if (!TakeDataSetBuffer(ds, recSize)) return Finish(req, FILE_ST_NO_MEMORY);
  if (const intptr_t st = ReadWholeFile(req->path, &text)) return Finish(req, st);
  const uint32_t room = DataSetRoom(ds, recSize);
  const char16_t* p = text.data();
  const char16_t* end = p + text.size();
  uint32_t f[3] = {};
  if (const int r = HeaderLines(p, end, u"LOGGED ALARMS FILE", 3, f)) return Finish(req, r);
  const uint32_t df = f[0], tf = f[1], flags = f[2];
  if (flags > 3) return Finish(req, FILE_ST_MISMATCH);
  // The old records are given up only now, when the header has proved good; a wrong file leaves
  // the set's count as it was.
  std::atomic_ref<uint32_t>(ds.count).store(0);
  uint32_t count = 0;
  intptr_t st = FILE_ST_OK;
  while (count < room && p + 1 < end) {
    uint32_t used = 0;
    // The added 1 takes in the string's terminating zero: 100 characters left give a budget of
    // 101.
    const uint32_t budget = uint32_t(std::min<ptrdiff_t>(32768, end - p + 1));
    const int r = ParseAlarmLines(p, budget, 1, recSize, ds.buffer + size_t(count) * recSize, df, tf, flags, &used);
    if (r) {
      st = r;
      break;
    }
    p += used;
    ++count;
    // The count is raised only after a record is complete, so a reader never counts a half-parsed
    // one. If a later line is bad, the records before it stay loaded.
    std::atomic_ref<uint32_t>(ds.count).store(count);
  }
  SetSysWord(kSysProgress, 100);
  return Finish(req, st);
}

void InstallAlarmTextHandlers() {
  SetFileReqHandler(FILE_REQ_EXPORT_ALARM_LOG, ExportAlarmLog_FileTsk);
  SetFileReqHandler(FILE_REQ_LOAD_ALARM_LOG, LoadAlarmLog_FileTsk);
  SetFileReqHandler(FILE_REQ_EXPORT_ALARM_COUNTS, ExportAlarmCounts_FileTsk);
}
