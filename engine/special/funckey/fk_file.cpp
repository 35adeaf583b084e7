/*
 * Turns a function key's configuration bytes into a request for the file task, a request for the
 * dialog task, or a device write of what a dialog answered. StartFileReqByCode_FuncKey picks a
 * table row and StartFileReq_FuncKey fills the one shared request from it, then either posts it or
 * leaves it filled and opens the file dialog. In the second case PostFileTaskRequest later puts
 * the chosen name into that same request and posts it. The dialogs hand names over in a single
 * buffer registered in the system words. Requests are posted by address, so the records are
 * static, and their busy flags decide when they may be refilled.
 */
#include "engine/special/funckey/fk_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/core/dialog_task.h"
#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/core/sys_windows.h"
#include "engine/logging/file_access.h"
#include "engine/logging/file_op.h"
#include "engine/logging/op_log.h"
#include "engine/macro/mcr.h"
#include "engine/special/file_stamp.h"
#include "engine/text/panel_time.h"
#include "engine/text/panel_time_clock.h"
#include "engine_tables.h"
#include "kernel_services.h"
#include "msg_id.h"
#include "platform/file.h"
#include "platform/msgbox.h"

// The single open CSV file of the file layer, referenced weakly: a program without the file
// layer has no CSV file open (and a file layer of its own stays its own).
extern OpenCsvFile OpenCsv __attribute__((weak));
namespace {
// The address test has to come first: an unresolved weak reference has a null address, and reading
// its open member would then fault.
bool CsvFileOpen() { return &OpenCsv != nullptr && OpenCsv.open; }
}  // namespace

// Neighbours (their owners'; weak stand-ins in neighbours.cpp).
void ShowSysScreen8014(uint16_t code, int flag);
int GetHeldRecStamp_HistDataTable(const uint8_t* cfg, uint8_t* state, uint32_t* stamp);

namespace {

constexpr uint32_t RETRY_MS = 50;
constexpr size_t kDerivedChars = 52;
// Marks an index field of the configuration as unused, for descriptors as well as for the linked
// object.
constexpr uint16_t kNoDesc = 65535;
constexpr uint16_t OBJ_HIST_DATA_TABLE = 50;
constexpr size_t kHistOptions = 102;
// Tested in the 16-bit word at kHistOptions of the linked object's configuration; the history
// table export is refused when the bit is clear.
constexpr uint16_t kHistRecordView = 0x0400;
// System words and bytes of the dialogs.
constexpr size_t SW_EXCHANGE_SIZE = 262, SW_FILE_LIST_CAP = 552, SW_DIALOG_KIND = 326;
// SB_ values count bytes while SW_ values count 16-bit words, so byte 1118 lies in word 559 and
// the 92-byte record at byte 176 starts at word 88.
constexpr size_t SB_FILTER = 1118, SB_FILE_RECORD = 176, kFileRecordBytes = 92;
// The two exchange sizes are in bytes, giving 65536 and 2048 characters; the list size is in
// entries of 4 bytes, so its table takes 32000 bytes.
constexpr uint32_t kFileExchangeBytes = 131072, kFolderExchangeBytes = 4096, kFileListEntries = 8000;
constexpr size_t kPath8Chars = 80;
// Years are passed on as an offset from this base, so under the Hijri calendar 1446 becomes 68; an
// earlier year is refused because the offset would be negative.
constexpr int kHijriYearBase = 1378;

const char16_t* const kCsv = u".csv";
const char16_t* const kCsvFilter = u"*.CSV";
const char16_t* const kTxt = u".txt";
const char16_t* const kTxtFilter = u"*.TXT";

// Per code: kind, derive, extension and filter (null: the text format), check code, dialog kind.
constexpr FkFileRow kRows[] = {
    {30, 2, false, nullptr, nullptr, 20, 7},       {31, 4, true, nullptr, nullptr, 19, 9},
    {32, 5, true, nullptr, nullptr, 21, 10},       {33, 6, true, nullptr, nullptr, 22, 11},
    {34, 7, false, u".plf", u"*.PLF", 31, 13},     {35, 8, false, u".prp", u"*.PRP", 24, 16},
    {36, 3, false, u".prd", u"*.PRD", 20, 8},      {37, 11, true, u".bmp", u"*.BMP", 36, 17},
    {38, 12, true, u".bmp", u"*.BMP", 37, 18},     {40, 1, false, nullptr, nullptr, 32, 14},
    {43, 0, false, u".prd", u"*.PRD", 32, 15},     {62, 14, true, nullptr, nullptr, 42, 12},
    {63, 15, true, u".ldf", u"*.LDF", 44, 19},     {64, 16, false, u".ldf", u"*.LDF", 46, 20},
    {71, 19, true, nullptr, nullptr, 48, 21},      {72, 20, false, nullptr, nullptr, 49, 22},
    {73, 21, true, nullptr, nullptr, 50, 23},      {74, 22, false, nullptr, nullptr, 51, 24},
    {78, 29, false, nullptr, nullptr, 63, 27},     {82, 23, true, nullptr, nullptr, 112, 44},
    {86, 32, false, u".jpg", u"*.JPG", 70, 30},    {87, 30, true, u".jpg", u"*.JPG", 69, 29},
    {88, 34, false, nullptr, nullptr, 74, 32},     {114, 47, false, u".pdf", u"*.PDF", 103, 37},
    {118, 43, false, nullptr, nullptr, 93, 36},    {119, 45, false, u".csv", nullptr, 97, 65535},
    {120, 46, false, u".csv", nullptr, 99, 65535}, {122, 48, false, u".jpg", u"*.JPG", 101, 38},
    {123, 49, false, nullptr, nullptr, 104, 39},   {125, 50, true, nullptr, nullptr, 19, 9},
    {134, 53, true, nullptr, nullptr, 19, 9},      {140, 54, false, u".m4v", u"*.M4V", 110, 43},
    {144, 55, false, u".csv", u"*.CSV", 114, 45},
};

// The request holds a pointer to this buffer, not a copy, so it must outlive the call that posts
// the request and stay unchanged while the request is out.
char16_t gPath[FILE_REQ_PATH_CHARS];     // the request's path
char16_t gDerived[kDerivedChars];        // a configured name with its date stamp
char16_t gDevName[FILE_REQ_PATH_CHARS];  // a name read from a device
char16_t gExt[6], gExtFilter[7];         // code 118's extension and filter
// The longest results are "*." with three characters or "*" with four configured ones, six places
// with the NUL in both cases.
char16_t gDlgFilter[7];                  // the filter of codes 14/124
DlgFileMsg gFileDlg{};
DlgFolderMsg gFolder{};
DlgDateMsg gDate{};
// The name buffer of the file dialog and its size in bytes.
void* gNameBuf = nullptr;
// Kept so that a buffer that is already large enough can be reused instead of being allocated
// again.
size_t gNameBufBytes = 0;

// memcpy allows any offset, including one not aligned for the type; the bytes are taken in the
// host's order. The caller guarantees that the bytes exist.
uint16_t U16(const uint8_t* p, size_t at) {
  uint16_t v;
  std::memcpy(&v, p + at, 2);
  return v;
}
uint32_t U32(const uint8_t* p, size_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}
size_t Len(const char16_t* s) {
  size_t n = 0;
  while (s && s[n]) ++n;
  return n;
}
// room counts the NUL and must be at least 1, since room - 1 would wrap at 0. A longer text is cut
// and the result is terminated in either case.
void Copy(char16_t* out, size_t room, const char16_t* s) {
  const size_t n = std::min(Len(s), room - 1);
  std::memcpy(out, s, n * sizeof(char16_t));
  out[n] = 0;
}

// The project text at `offset` of the text pool (16-bit length, then the characters), cut to
// the room of `out`; false when the pool or the text lies outside the project.
bool ConfiguredName(uint32_t offset, char16_t* out, size_t room) {
  // Emptied before the first check, because callers that ignore the return value go on with
  // whatever is in out.
  out[0] = 0;
  const auto* pool = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_TEXT_POOL]);
  const kq3::LeView body = CurrentProjectMem().Body();
  if (!pool || !body.data() || pool < body.data()) return false;
  // The sum is made in 64 bits so that a large offset cannot wrap back into the project and pass
  // the size checks below.
  const uint64_t at = uint64_t(pool - body.data()) + offset;
  if (at + 2 > body.size()) return false;
  const uint16_t n = U16(body.data(), at);
  // The whole text has to fit, even if out is shorter: with a body of 100 bytes and at = 90, a
  // length of 4 ends exactly at 100 and passes, while 5 would end at 102 and is refused.
  if (at + 2 + 2 * uint64_t(n) > body.size()) return false;
  size_t i = 0;
  for (; i < n && i + 1 < room; ++i) {
    const char16_t c = U16(body.data(), at + 2 + 2 * i);
    if (!c) break;
    out[i] = c;
  }
  out[i] = 0;
  return true;
}

// The device words of the screen's descriptor `index` in panel memory, and how many there are.
uint16_t* DescWords(const ScrRec* r, uint16_t index, size_t* count) {
  *count = 0;
  const uint8_t* d = index == kNoDesc ? nullptr : ScrDesc(r, index);
  if (!d) return nullptr;
  // The block number goes into the high byte of the second argument, so block 3 becomes 0x300, and
  // only the low 16 bits of the address are used.
  const McrSpan s = GetMcrOperandSpan(static_cast<uint8_t>(dad::U16(d, dad::kDevType)),
                                      static_cast<uint32_t>(d[dad::kBlock]) << 8, dad::U32(d, dad::kAddress) & 0xFFFF);
  *count = s.left;
  return s.left ? s.cell : nullptr;
}

}  // namespace

bool FkConfiguredName(uint32_t offset, char16_t* out, size_t room) { return ConfiguredName(offset, out, room); }

uint16_t* FkPanelWords(const ScrRec* r, uint16_t index, size_t* count) {
  *count = 0;
  const uint8_t* d = index == kNoDesc ? nullptr : ScrDesc(r, index);
  // Words of a PLC are never reached through panel-memory pointers.
  if (!d || d[dad::kLink] != 0) return nullptr;
  return DescWords(r, index, count);
}

namespace {

bool IsTextFormatTxt(const uint8_t* cfg) { return cfg[fkcfg::kTextFormat] != 0; }

// The time range of kind 50: twelve words, checked; 0 and a message of window 8014 when bad.
bool ReadTimeRange(const ScrRec* r, const uint8_t* cfg, uint32_t* from, uint32_t* to) {
  size_t n = 0;
  const uint16_t* w = DescWords(r, U16(cfg, fkcfg::kNameDesc), &n);
  if (!w || n < 12) return false;
  uint16_t v[12];
  // The words are copied once, so the values that pass the checks are the same ones that are
  // converted, even if panel memory changes in between.
  std::memcpy(v, w, sizeof v);
  const bool hijri = GetCalendarFlag() != 0;
  const int base = hijri ? kHijriYearBase : 2000;
  uint32_t secs[2];
  for (int k = 0; k < 2; ++k) {
    // Each end of the range takes six words: three for the time, then day, month and year. The
    // first end is words 0 to 5, the second words 6 to 11, and each has its own message numbers.
    const uint16_t* t = v + 6 * k;
    const uint16_t timeMsg = k ? 23 : 21, dateMsg = k ? 24 : 22;
    if (!IsValidTime(t[0], t[1], t[2])) {
      ShowSysScreen8014(timeMsg, 1);
      return false;
    }
    // Month and day index the calendar's tables: checked under either calendar.
    if (t[4] < 1 || t[4] > 12 || t[3] < 1 || t[5] < base || CheckDate(t[3], t[4], t[5]) != 0) {
      ShowSysScreen8014(dateMsg, 1);
      return false;
    }
    // The year check above must stay ahead of this subtraction: 2024 gives 24, but a year below
    // the base would turn into a huge unsigned number.
    secs[k] = DateTime2Secs(t[0], t[1], t[2], t[3], t[4], uint32_t(t[5] - base));
  }
  // Equal ends are accepted; only a start later than the end is refused.
  if (secs[0] > secs[1]) {
    ShowSysScreen8014(25, 1);
    return false;
  }
  *from = secs[0];
  *to = secs[1];
  return true;
}

const ObjEntry* LinkedObj(const ScrRec* r, const uint8_t* cfg) {
  const uint16_t i = U16(cfg, fkcfg::kLinked);
  if (!r || !r->objs || i == kNoDesc || i >= r->objCount) return nullptr;
  return &r->objs[i];
}

// The name read from a device: 8-bit characters up to a NUL or the maximum, never more than
// the buffer's room; the extension when no '.' came; only a name that stays inside the
// storage (no drive, no absolute path, no ".." above it) is taken.
bool NameFromDevice(const ScrRec* r, const uint8_t* cfg, uint32_t kind, const char16_t* ext) {
  size_t words = 0;
  const uint16_t* w = DescWords(r, U16(cfg, fkcfg::kNameDesc), &words);
  // For a PDF request the first two words are not part of the name, so a range of two words or
  // fewer leaves nothing to read.
  const size_t skip = kind == FILE_REQ_OPEN_PDF ? 4 : 0;
  if (!w || words * 2 <= skip) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(w) + skip;
  const size_t have = words * 2 - skip;
  const size_t extLen = Len(ext);
  // Space for the extension and the NUL is set aside before any character is read, which is what
  // keeps the memcpy that appends the extension inside gDevName.
  const size_t room = std::size(gDevName) - 1 - extLen;
  // The smallest limit wins: ten device words of a PDF name leave 16 bytes, so a configured
  // maximum of 40 still reads 16 at most.
  const size_t max = std::min<size_t>({U16(cfg, fkcfg::kNameMax), room, have});
  size_t n = 0;
  bool dot = false;
  for (; n < max && bytes[n]; ++n) {
    gDevName[n] = bytes[n];
    dot = dot || bytes[n] == '.';
  }
  gDevName[n] = 0;
  if (n == 0) return false;
  if (!dot) std::memcpy(gDevName + n, ext, (extLen + 1) * sizeof(char16_t));
  std::u16string confined;
  return plat::ConfinePath(u"", gDevName, &confined);
}

void PostToFileTask(FileOpReq& req) {
  // Set before the post: once the message is out, the file task may store a status of its own,
  // which a later write here would overwrite.
  SetFileReqStatus(req, -1);
  PostMsgRetry(FILE_OPERATION_TASK_ID, &req, RETRY_MS);
}

bool DialogOpenOrBusy() { return Panel().msgWndBusy != 0 || !IsPanelIdle(); }

// The name buffer of the dialogs: at least `bytes`, registered in system words 320-321.
bool EnsureNameBuffer(size_t bytes, bool fresh) {
  // A handle word that no longer names our buffer means that it was released elsewhere. The
  // pointer is then just forgotten, as freeing it here would free it twice.
  if (gNameBuf && SysHandleWord(SW_DIALOG_BUFFER, EngineHandleKind::kDialogTextBuffer) != gNameBuf) {
    gNameBuf = nullptr;  // freed by PanelTask with the folder's answer
    gNameBufBytes = 0;
  }
  if (gNameBuf && gNameBufBytes >= bytes && !fresh) return true;
  if (!KernelServices.getMem) return false;
  // The new buffer is obtained before the old one is given up, so a failed allocation leaves the
  // old buffer registered and usable. The handle word is cleared before the old memory is freed,
  // so it does not point at released memory.
  void* buf = KernelServices.getMem(bytes);
  if (!buf) return false;
  std::memset(buf, 0, bytes);
  if (gNameBuf) {
    ClearSysHandleWord(SW_DIALOG_BUFFER);
    if (KernelServices.freeMem) KernelServices.freeMem(gNameBuf);
  }
  gNameBuf = buf;
  gNameBufBytes = bytes;
  if (!SetSysHandleWord(SW_DIALOG_BUFFER, EngineHandleKind::kDialogTextBuffer, buf, bytes)) return false;
  WriteSysWord32(SW_EXCHANGE_SIZE, static_cast<uint32_t>(bytes));
  return true;
}

// The chosen name from the dialog's buffer as 8-bit text: '?' for each character of 128 or
// above, at most 80 characters and a NUL.
size_t ChosenName8(uint8_t* out) {
  // out must hold kPath8Chars + 1 bytes, that is 81. The returned size includes the NUL, so a
  // missing buffer or an empty name gives 1.
  size_t chars = 0;
  const auto* buf = static_cast<const char16_t*>(
      SysHandleBuffer(SW_DIALOG_BUFFER, EngineHandleKind::kDialogTextBuffer, SW_EXCHANGE_SIZE, sizeof(char16_t), &chars));
  size_t n = 0;
  while (buf && n < kPath8Chars && n < chars && buf[n]) {
    out[n] = buf[n] < 0x80 ? static_cast<uint8_t>(buf[n]) : '?';
    ++n;
  }
  out[n] = 0;
  return n + 1;
}

// The slot has room for what the descriptor asks as well (zeros behind the data), so the
// write never reads past what was put there.
int WriteToResultDevice(ScrRec* r, const uint8_t* cfg, const void* data, size_t bytes) {
  const uint8_t* d = ScrDesc(r, U16(cfg, fkcfg::kResultDesc));
  if (!d) return -1;
  // The descriptor counts words, hence the doubling, and the cap bounds what a large count can ask
  // for. With 81 data bytes and a count of 50 words, room becomes 100 and the last 19 bytes are
  // sent as zeros.
  const size_t asked = std::min<size_t>(2 * size_t(dad::U16(d, dad::kCount)), REQ_SHARED_BUF_BYTES);
  const size_t room = std::max(bytes, asked);
  ReqSlot* s = AllocReqSlotAddr(room);
  if (!s) return -1;
  std::memset(s->data, 0, room);
  std::memcpy(s->data, data, bytes);
  return SendDeviceRequest(r, U16(cfg, fkcfg::kResultDesc), 0, s, kNoDesc) ? 0 : -1;
}

void LogIfAsked(const ScrRec* r, const uint8_t* cfg) {
  if (U16(cfg, fkcfg::kFlags) & fkcfg::kFlagLog) LogOperation(r ? r->number : 0, U16(cfg, fkcfg::kOwnIndex), 0, nullptr, 0);
}

}  // namespace

// The function keys own no request record: they share ScrCaptureReq, so a request started by
// another user of that record makes theirs refused as busy too.
FileOpReq& FuncKeyFileReq() { return ScrCaptureReq; }
void* FkFileDlgRecord() { return &gFileDlg; }
void* FkFolderRecord() { return &gFolder; }
void* FkDateDlgRecord() { return &gDate; }
const char16_t* FkNameExt() { return gExt; }
const char16_t* FkNameFilter() { return gExtFilter; }

const FkFileRow* FkFileRowOf(uint8_t code) {
  for (const FkFileRow& r : kRows)
    if (r.code == code) return &r;
  return nullptr;
}

int StartFileReqByCode_FuncKey(const uint8_t* cfg, uint8_t code) {
  const FkFileRow* row = FkFileRowOf(code);
  if (!cfg || !row) return 0;
  const char16_t* ext = row->ext;
  const char16_t* filter = row->filter;
  // Has to be tested before the null extension, because the row of code 118 has none either and
  // would otherwise get the text format. A name that cannot be read is left empty and yields ".*"
  // and "*.*".
  if (code == 118) {
    char16_t name[FILE_REQ_PATH_CHARS];
    ConfiguredName(U32(cfg, fkcfg::kText), name, std::size(name));
    SetFileExtFilter(name);
    ext = gExt;
    filter = gExtFilter;
  } else if (!ext) {
    ext = IsTextFormatTxt(cfg) ? kTxt : kCsv;
    filter = IsTextFormatTxt(cfg) ? kTxtFilter : kCsvFilter;
  }
  return StartFileReq_FuncKey(cfg, row->kind, row->derive, ext, row->check, row->dialogKind, filter);
}

int StartFileReq_FuncKey(const uint8_t* cfg, uint32_t kind, int derive, const char16_t* ext, uint16_t check,
                         uint16_t dialogKind, const char16_t* filter) {
  FileOpReq& req = FuncKeyFileReq();
  // The busy test comes before the record is cleared below; a request still in progress would
  // otherwise lose its arguments while the file task works on it.
  if (!cfg || !ext || FileReqBusy(req)) return 0;
  ScrRec* r = GetCurrentScr();
  const uint8_t fileOpt = cfg[fkcfg::kFileOptions];
  req = FileOpReq{};
  req.msgId = MSG_FILE_REQUEST;
  req.replyQueue = PANEL_TASK_ID;
  req.kind = kind;
  req.sysWindowCode = check;
  req.ext = ext;
  req.path = gPath;
  bool derived = false;
  switch (kind) {
    case FILE_REQ_SAVE_SCR_BMP_PAL: case FILE_REQ_SAVE_SCR_BMP: case FILE_REQ_SAVE_SCR_JPG: {
      int32_t rect[4] = {};
      if (r && r->config) std::memcpy(rect, r->config + 228, sizeof rect);
      // The cast through intptr_t keeps the sign where pointers are 64 bits wide, so -1 stays -1
      // instead of becoming 4294967295.
      req.argNumber = static_cast<uintptr_t>(static_cast<intptr_t>(rect[0]));
      req.argSource = static_cast<uintptr_t>(static_cast<intptr_t>(rect[1]));
      req.argWidth = static_cast<uintptr_t>(static_cast<intptr_t>(rect[2]));
      req.argHeight = static_cast<uintptr_t>(static_cast<intptr_t>(rect[3]));
      // The screen is captured here, ahead of OpenFileDlg and BeginSysWindow8012 further down, so
      // that what they bring up is not part of the picture.
      if (!CaptureScreenToBuffer()) return 0;  // no buffer: nothing to save
      req.argExtraA = reinterpret_cast<uintptr_t>(ScrCaptureRecord());
      break;
    }
    case 19: case 20: case 21: case 22: case 23: case FILE_REQ_LOAD_JPG: case FILE_REQ_LOAD_JPG_REC:
    case FILE_REQ_EXPORT_HIST_TABLE: case FILE_REQ_OPEN_M4V: {
      // All kinds of this group need a valid linked object, even FILE_REQ_OPEN_M4V, which takes no
      // argument from it.
      const ObjEntry* o = LinkedObj(r, cfg);
      if (!o) return 0;
      const uint16_t index = U16(cfg, fkcfg::kLinked);
      if (kind == 19 || kind == 21 || kind == 23) {
        // The arguments carry the addresses of the object's configuration and state, not copies,
        // so both must remain valid until the request has been handled.
        req.argWidth = reinterpret_cast<uintptr_t>(o->config);
        req.argHeight = reinterpret_cast<uintptr_t>(o->state);
      } else if (kind == 20 || kind == 22 || kind == FILE_REQ_EXPORT_HIST_TABLE) {
        req.argNumber = reinterpret_cast<uintptr_t>(r);
        req.argSource = index;
        req.argWidth = reinterpret_cast<uintptr_t>(o->config);
        req.argHeight = reinterpret_cast<uintptr_t>(o->state);
      } else if (kind == FILE_REQ_LOAD_JPG || kind == FILE_REQ_LOAD_JPG_REC) {
        req.argNumber = reinterpret_cast<uintptr_t>(r);
        req.argSource = index;  // the 16-bit half after it stays 0
        if (o->config) {
          req.argHeight = U32(o->config, 0x30);
          req.argExtraA = U32(o->config, 0x34);
        }
      }
      if (kind == FILE_REQ_EXPORT_HIST_TABLE) {
        uint32_t stamp = 0;
        if (o->type != OBJ_HIST_DATA_TABLE || !o->config || !(U16(o->config, kHistOptions) & kHistRecordView) ||
            !GetHeldRecStamp_HistDataTable(o->config, o->state, &stamp))
          return 0;
        char16_t name[FILE_REQ_PATH_CHARS];
        ConfiguredName(U32(cfg, fkcfg::kText), name, std::size(name));
        // The name is stamped with the time of the held record rather than the current one;
        // derived then stops the general path below from stamping it again.
        if (!ChangeFileExtension2(stamp, name, gDerived, kDerivedChars, ext, 0)) return 0;
        derived = true;
      }
      break;
    }
    case FILE_REQ_OPEN_PDF: {
      req.argNumber = cfg[fkcfg::kParam1];
      const uint8_t* d = ScrDesc(r, U16(cfg, fkcfg::kNameDesc));
      req.argSource = reinterpret_cast<uintptr_t>(ResolveDeviceAddress(d));  // the byte after it stays 0
      if (!CaptureScreenToBuffer()) return 0;
      req.argHeight = reinterpret_cast<uintptr_t>(ScrCaptureRecord());
      break;
    }
    case FILE_REQ_OPEN_CSV_VIEW: break;
    default: {
      req.argNumber = cfg[fkcfg::kParam1];
      req.argWidth = cfg[fkcfg::kByte2b];
      req.cleared = (fileOpt & fkcfg::kOptBit1) ? 1 : 0;
      req.options = 0;
      if (kind == 50) {
        uint32_t from = 0, to = 0;
        if (!ReadTimeRange(r, cfg, &from, &to)) return 0;
        req.argHeight = from;
        req.argExtraA = to;
        // Kind 50 exists only up to here: it is sent as FILE_REQ_EXPORT_DL with a time window, and
        // its name is stamped with the start of the range. The local kind keeps the value 50.
        req.kind = FILE_REQ_EXPORT_DL;
        req.options |= FILE_OPT_TIME_WINDOW;
        char16_t name[FILE_REQ_PATH_CHARS];
        ConfiguredName(U32(cfg, fkcfg::kText), name, std::size(name));
        if (!ChangeFileExtension2(from, name, gDerived, kDerivedChars, ext, 0)) return 0;
        derived = true;
      }
      break;
    }
  }
  // Completion write action.
  req.doneWriteArg = U32(cfg, fkcfg::kDoneWrite);
  const uint16_t doneDesc = U16(cfg, fkcfg::kDoneDesc);
  if (doneDesc != kNoDesc) {
    req.doneWriteFlag = (U16(cfg, fkcfg::kFlags) & fkcfg::kFlagWriteValue) ? 1 : 0;
    req.doneWriteDesc = ScrDesc(r, doneDesc);
  }
  // A name from a device takes precedence over the dialog: options 0x05 read the device and post
  // at once, while 0x01 opens the dialog. kOptWriteBack counts only together with the dialog, so
  // 0x11 is needed to have the chosen path written back.
  if (fileOpt & fkcfg::kOptNameFromDevice) {
    if (!NameFromDevice(r, cfg, kind, ext)) return 0;
    Copy(gPath, std::size(gPath), gDevName);
  } else {
    if (derived) {
      Copy(gPath, std::size(gPath), gDerived);
    } else {
      char16_t name[FILE_REQ_PATH_CHARS];
      ConfiguredName(U32(cfg, fkcfg::kText), name, std::size(name));
      if (derive) {
        if (!ChangeFileExtension(name, gDerived, kDerivedChars, ext, 0)) return 0;
        Copy(gPath, std::size(gPath), gDerived);
      } else {
        Copy(gPath, std::size(gPath), name);
      }
    }
    if (fileOpt & fkcfg::kOptDialog) {
      if (fileOpt & fkcfg::kOptWriteBack) {
        req.replyFlags |= 1;
        req.pathDest = ScrDesc(r, U16(cfg, fkcfg::kNameDesc));
        req.pathDestMax = U16(cfg, fkcfg::kNameMax);
      }
      // The request is complete except for the final path and is not posted yet.
      // PostFileTaskRequest finishes it, so the record must not be reset while the operator is
      // choosing.
      OpenFileDlg(dialogKind, filter, cfg[fkcfg::kOption], gPath);
      return 1;
    }
  }
  // Must succeed before the post; a refusal here means that the file task never sees the request.
  if (!BeginSysWindow8012(nullptr, check, 0)) return 0;
  PostToFileTask(req);
  return 1;
}

int PostFileTaskRequest() {
  // Only the path is replaced here. Kind, arguments and completion write are still those that
  // StartFileReq_FuncKey stored before it opened the dialog.
  FileOpReq& req = FuncKeyFileReq();
  if (FileReqBusy(req)) return 0;
  if (!BeginSysWindow8012(nullptr, static_cast<uint16_t>(req.sysWindowCode), 0)) return 0;
  size_t chars = 0;
  const auto* buf = static_cast<const char16_t*>(
      SysHandleBuffer(SW_DIALOG_BUFFER, EngineHandleKind::kDialogTextBuffer, SW_EXCHANGE_SIZE, sizeof(char16_t), &chars));
  size_t n = 0;
  // The bound n + 1 keeps one place for the NUL; without a registered buffer the path ends up
  // empty.
  while (buf && n < chars && n + 1 < std::size(gPath) && buf[n]) {
    gPath[n] = buf[n];
    ++n;
  }
  gPath[n] = 0;
  req.path = gPath;
  PostToFileTask(req);
  return 1;
}

void SetFileExtFilter(const char16_t* name) {
  const size_t n = Len(name);
  size_t dot = n;
  // Runs to the end so that the last dot counts: "log.tar.gz" gives ".gz" and "*.gz". At most
  // three characters follow, so "photo.jpeg" gives ".jpe", and a name without a dot gives ".*" and
  // "*.*".
  for (size_t i = 0; i < n; ++i)
    if (name[i] == u'.') dot = i;
  if (dot == n) {
    Copy(gExt, std::size(gExt), u".*");
    Copy(gExtFilter, std::size(gExtFilter), u"*.*");
    return;
  }
  size_t k = 0;
  gExt[0] = u'.';
  gExtFilter[0] = u'*';
  gExtFilter[1] = u'.';
  for (; k < 3 && dot + 1 + k < n; ++k) {
    gExt[1 + k] = name[dot + 1 + k];
    gExtFilter[2 + k] = name[dot + 1 + k];
  }
  gExt[1 + k] = 0;
  gExtFilter[2 + k] = 0;
}

const char16_t* FkDialogFilter(const uint8_t* cfg) {
  gDlgFilter[0] = u'*';
  gDlgFilter[1] = 0;
  // For these codes the byte is not a set of option bits: 0xFF and 0xFE say that the characters
  // come from system or local memory, and any other value is the number of characters stored in
  // the configuration.
  const uint8_t opt = cfg[fkcfg::kFileOptions];
  if (opt == 0xFE || opt == 0xFF) {
    uint8_t ext[3] = {};
    const uint16_t at = U16(cfg, fkcfg::kFilterChars);
    if (opt == 0xFF) {
      // at is a word index, so it is doubled to get the byte position.
      ReadSysBytes(size_t(at) * 2, ext, 3);
    } else {
      const McrSpan lw = GetMcrOperandSpan(LDT_WORD0, 0, at);  // the local memory area
      // Three bytes reach into a second word, hence the demand for two.
      if (lw.cell && lw.left >= 2) std::memcpy(ext, lw.cell, 3);
    }
    if (ext[0]) {
      gDlgFilter[1] = u'.';
      size_t k = 0;
      for (; k < 3 && ext[k]; ++k) gDlgFilter[2 + k] = ext[k];
      gDlgFilter[2 + k] = 0;
    }
    return gDlgFilter;
  }
  // Here the dot must be among the configured characters: four characters ".CSV" give "*.CSV", a
  // count of 0 gives "*", and a count of 9 is cut to 4.
  const size_t n = std::min<size_t>(opt, 4);
  size_t k = 0;
  for (; k < n; ++k) {
    const char16_t c = U16(cfg, fkcfg::kFilterChars + 2 * k);
    if (!c) break;
    gDlgFilter[1 + k] = c;
  }
  gDlgFilter[1 + k] = 0;
  return gDlgFilter;
}

int FileDialog_FuncKey(const uint8_t* cfg) {
  if (!cfg) return -1;
  static constexpr uint16_t kKinds[9] = {2, 3, 4, 5, 6, 25, 26, 28, 33};
  const uint8_t sub = cfg[fkcfg::kParam1];
  if (sub > 8) return -1;
  uint16_t kind = kKinds[sub];
  // Sub-code 5 is the one that depends on the key's code: 25 for code 14, 40 for code 124.
  if (sub == 5 && cfg[fkcfg::kCode] == 124) kind = 40;
  // Checked before the dialog opens, because the answer to sub-code 7 stores its handle in OpenCsv
  // and would replace that of the file in use.
  if (sub == 7 && CsvFileOpen()) {
    plat::MessageBox(nullptr,
                     u"The operation is cancelled!\nAnother CSV file is in use.\nOnly one CSV file can be opened at a time.",
                     u"Open CSV File", plat::MB_ICONSTOP);
    return -1;
  }
  OpenFileDlg(kind, FkDialogFilter(cfg), cfg[fkcfg::kOption], nullptr);
  return 0;
}

void OpenFileDlg(uint16_t kind, const char16_t* filter, uint8_t option, const char16_t* defaultName) {
  // A folder request still out uses the name buffer that a larger one would replace.
  if (DialogOpenOrBusy() || LoadMsgFlag(&gFolder, 16)) return;
  if (!EnsureNameBuffer(kFileExchangeBytes, false)) return;
  WriteSysWord32(SW_FILE_LIST_CAP, kFileListEntries);
  // The list table is allocated on first use and then kept. Failing to get it does not stop the
  // dialog, and a table that could not be registered is given back at once.
  if (!SysHandleWord(SW_FILE_LIST, EngineHandleKind::kFileListTable) && KernelServices.getMem) {
    if (void* list = KernelServices.getMem(4 * size_t(kFileListEntries))) {
      std::memset(list, 0, 4 * size_t(kFileListEntries));
      if (!SetSysHandleWord(SW_FILE_LIST, EngineHandleKind::kFileListTable, list, 4 * size_t(kFileListEntries)) &&
          KernelServices.freeMem)
        KernelServices.freeMem(list);
    }
  }
  auto* name = static_cast<char16_t*>(gNameBuf);
  const size_t chars = gNameBufBytes / sizeof(char16_t);
  Copy(name, chars, defaultName ? defaultName : u"");
  // Cuts the proposed name at its last dot, so "a.b.csv" is shown as "a.b"; without a dot the cut
  // falls on the existing NUL.
  size_t dot = Len(name);
  for (size_t i = 0; name[i]; ++i)
    if (name[i] == u'.') dot = i;
  name[dot] = 0;
  WriteSysWord(SW_DIALOG_KIND, kind);
  uint8_t ext[4] = {'*', 0, 0, 0};
  if (filter && filter[0]) {
    const size_t n = Len(filter);
    // Skips the leading "*." of the filter: "*.CSV" becomes the bytes C, S, V, 0. A bare "*" has
    // nothing there, so the line below restores the star.
    for (size_t i = 0; i < 4; ++i) ext[i] = 2 + i < n ? static_cast<uint8_t>(filter[2 + i]) : 0;
    if (n <= 2) ext[0] = '*';  // "*" alone: all files
  }
  WriteSysBytes(SB_FILTER, ext, 4);
  Panel().msgWndBusy = 1;
  if (LoadMsgFlag(&gFileDlg, 11)) return;
  gFileDlg.msgId = MSG_DLG_FILE;
  gFileDlg.replyTask = PANEL_TASK_ID;
  gFileDlg.kind = kind;
  gFileDlg.storage = option;
  gFileDlg.result = 0;
  // Raised after the fields are filled and before the post. While it is up the record is not
  // refilled, and RequestBrowseFolder does not replace the name buffer.
  StoreMsgFlag(&gFileDlg, 11, 1);
  PostMsgRetry(DIALOG_TASK_ID, &gFileDlg, RETRY_MS);
}

int OpenFileDlg_FuncKey(const uint8_t* cfg, uint16_t kind, const char16_t* filter) {
  OpenFileDlg(kind, filter, cfg ? cfg[fkcfg::kOption] : 0, nullptr);
  return 1;
}

void RequestBrowseFolder() {
  // The file dialog still out answers into the buffer a fresh one would free.
  if (LoadMsgFlag(&gFileDlg, 11)) return;
  // Asking for a fresh buffer swaps even a larger one for 4096 zeroed bytes; the next file dialog
  // then finds it too small and allocates its own size again.
  if (!EnsureNameBuffer(kFolderExchangeBytes, true)) return;
  gFolder.msgId = MSG_DLG_FOLDER;
  gFolder.replyTask = PANEL_TASK_ID;
  gFolder.arg = 0;
  gFolder.word3 = reinterpret_cast<uintptr_t>(GetCurrentScr());
  gFolder.result = 0;
  StoreMsgFlag(&gFolder, 16, 1);
  PostMsgRetry(DIALOG_TASK_ID, &gFolder, RETRY_MS);
}

void RequestBrowseFolderIfFree() {
  // RequestBrowseFolder leaves this test to its caller. Without it a second request would free the
  // name buffer that the first one is still using.
  if (!LoadMsgFlag(&gFolder, 16)) RequestBrowseFolder();
}

void PostDateTimeDlgRequest(uint32_t value) {
  if (LoadMsgFlag(&gDate, 16)) return;
  gDate.msgId = MSG_DLG_CALLBACK_277;
  gDate.replyTask = PANEL_TASK_ID;
  gDate.kind = value;
  // Words 89 to 91 fill the first three values and 94 to 96 the last three; the two words between
  // them are skipped.
  for (int i = 0; i < 3; ++i) gDate.values[i] = ReadSysWord(89 + i);
  for (int i = 0; i < 3; ++i) gDate.values[3 + i] = ReadSysWord(94 + i);
  gDate.result = 0;
  StoreMsgFlag(&gDate, 16, 1);
  PostMsgRetry(DIALOG_TASK_ID, &gDate, RETRY_MS);
}

int WriteFileDlgResult_FuncKey(const uint8_t* cfg, uint8_t*) {
  if (!cfg) return -1;
  ScrRec* r = GetCurrentScr();
  const uint8_t code = cfg[fkcfg::kCode];
  // Code 89 ends here without a macro or completion write, and it reports a failed device write to
  // the caller.
  if (code == 89) {
    uint8_t name[kPath8Chars + 1];
    ChosenName8(name);
    if (WriteToResultDevice(r, cfg, name, kPath8Chars + 1) != 0) return -1;
    LogIfAsked(r, cfg);
    return 0;
  }
  if (code != 14 && code != 124) return -1;
  // Sub-codes 3 and 4 write no result but still reach the macro, the completion write and the log
  // below.
  switch (cfg[fkcfg::kParam1]) {
    case 0: case 1: case 2: case 7: {
      uint8_t rec[kFileRecordBytes];
      ReadSysBytes(SB_FILE_RECORD, rec, sizeof rec);
      WriteToResultDevice(r, cfg, rec, sizeof rec);
      // The weak OpenCsv may have no definition, so its address is tested before it is written.
      if (cfg[fkcfg::kParam1] == 7 && &OpenCsv != nullptr) {
        // The file the dialog opened becomes the single open CSV file.
        OpenCsv.open = true;
        OpenCsv.handle = ReadSysWord32(SW_DIALOG_FILE);
      }
      break;
    }
    case 5: case 6: case 8: {
      uint8_t name[kPath8Chars + 1];
      ChosenName8(name);
      WriteToResultDevice(r, cfg, name, kPath8Chars + 1);
      break;
    }
    default: break;
  }
  if (const uint32_t macro = U32(cfg, fkcfg::kMacro)) RunObjMacroW(r, macro);
  if (U16(cfg, fkcfg::kDoneDesc) != kNoDesc)
    SendWriteAction(ScrDesc(r, U16(cfg, fkcfg::kDoneDesc)), (U16(cfg, fkcfg::kFlags) & fkcfg::kFlagWriteValue) ? 1 : 0,
                    U32(cfg, fkcfg::kDoneWrite));
  LogIfAsked(r, cfg);
  return 0;
}

int RequestRcpBlockFileOp(uint32_t number) {
  if (number >= RCP_BLOCKS) return 0;
  const uint8_t* bc = RcpBlocks().block[number].config;
  if (!bc || U32(bc, 160) == 0) return 0;
  FileOpReq& req = FuncKeyFileReq();
  if (FileReqBusy(req)) return 0;
  // Comes before the record is cleared, so a refusal leaves the shared request as it was.
  if (!BeginSysWindow8012(nullptr, 39, 0)) return 0;
  req = FileOpReq{};
  req.msgId = MSG_FILE_REQUEST;
  req.replyQueue = PANEL_TASK_ID;
  req.kind = FILE_REQ_DL_FILE;
  req.sysWindowCode = 39;
  req.argNumber = static_cast<uint16_t>(number);
  // Set explicitly because the cleared record does not by itself say that no completion write is
  // wanted.
  req.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
  PostToFileTask(req);
  return 1;
}
