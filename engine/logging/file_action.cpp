/*
 * Turns a pending action record into work for other tasks. ExecFileAction widens and checks the
 * record's name, then sends prints and screen captures down their own branches; the remaining
 * kinds are looked up in kRows, get a default name if none was given, and go out as a request
 * record. FileActionReq and ScrCaptureReq are single shared records, so their busy state is tested
 * before a fill and a busy one refuses the action. Off-screen captures run in two steps: the
 * screen is loaded first, and OnCaptureScrReady later continues with the record kept in `current`.
 */
#include "engine/logging/file_action.h"

#include <atomic>
#include <cstring>
#include <string>

#include "engine/core/rcp_memory.h"
#include "engine/core/engine_state.h"
#include "engine/core/project_tables.h"
#include "engine/core/main_task.h"
#include "engine/core/msg_post.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/core/sys_windows.h"
#include "engine/core/triggers.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/data_logger.h"
#include "engine/logging/file_op.h"
#include "engine/logging/op_log.h"
#include "engine/special/file_stamp.h"
#include "engine/text/str_util.h"
#include "engine_tables.h"
#include "kernel_services.h"
#include "msg_id.h"
#include "platform/storage_root.h"

FileOpReq ActionFailReply{};

namespace {

// Counts the NUL, so a name fits only while its length is below this value.
constexpr size_t kNameChars = FILE_REQ_PATH_CHARS;
constexpr size_t SW_STORAGE_FOLDER_SET = 554, SW_DATED_FOLDER_SET = 837;
constexpr size_t kSsStorageFolder = 380;  // system settings word 95: the folder text's offset
// Byte offset of four 32-bit words: word 57 * 4 = 228. PostScrCaptureReq copies 16 bytes from
// here.
constexpr size_t kScrCaptureRect = 228;   // screen configuration words 57-60
constexpr size_t kDlStateMarker = 96, kDlStateMarkerByte = 85, kRingHdrMarker = 16;
constexpr uint32_t RETRY_MS = 50;

// The working name, and one path buffer per request record: both records can be outstanding
// at once, so neither may point at a buffer the other one's next fill rewrites.
char16_t nameBuf[kNameChars];
char16_t actionPath[kNameChars], capturePath[kNameChars];
// Rewritten by each ExecFileAction with a record; OnCaptureScrReady gets no record of its own and
// reads it here.
PanelActionRec* current = nullptr;  // the action a capture continues
std::atomic<ShellMediaFn> shellMedia{nullptr};

// What Precondition demands before a kind may run: a configured recipe block, a defined logger
// number, a valid camera number or a given path.
enum Pre : uint8_t { PRE_NONE, PRE_RCP, PRE_DL, PRE_CAMERA, PRE_PATH };
// ST_ACTION stamps the default name with the record's stampKind, ST_ZERO with kind 0 whatever the
// record says, and ST_NONE leaves the name as built.
enum Stamp : uint8_t { ST_NONE, ST_ACTION, ST_ZERO };
enum Num : uint8_t { N_NONE, N_DEC, N_TWO };

// One row drives an action from check to post: `pre` is tested first, then the window `msg` is
// asked for, then the name is put together as root, base, number, extension and stamp.
struct KindRow {
  uint16_t kind;
  int16_t msg;  // -1: no window
  Pre pre;
  const char16_t* base;  // default name after the root (null: none)
  Num num;
  const char16_t* ext;   // the default name's extension; null: by textFormat
  Stamp stamp;
  const char16_t* stampExt;  // ChangeFileExtension's; null: by textFormat
  // Passed to PostFileOpReq as the request kind, for example 33 for action kind 31. Camera rows
  // leave before that call, and CameraAction sets its own request kind.
  uint16_t req;
};

// The action kinds; most give the request kind of the same number.
constexpr KindRow kRows[] = {
    {0, 32, PRE_RCP, u"RB", N_DEC, u".prd", ST_NONE, nullptr, 0},
    {1, 32, PRE_RCP, u"RB", N_DEC, nullptr, ST_NONE, nullptr, 1},
    {2, 20, PRE_RCP, u"RB", N_DEC, nullptr, ST_NONE, nullptr, 2},
    {3, 20, PRE_RCP, u"RB", N_DEC, u".prd", ST_NONE, nullptr, 3},
    {4, 19, PRE_DL, u"DL", N_TWO, u".txt", ST_ACTION, nullptr, 4},
    {5, 21, PRE_NONE, u"AL", N_NONE, u".txt", ST_ACTION, nullptr, 5},
    {6, 22, PRE_NONE, u"AC", N_NONE, u".txt", ST_ZERO, nullptr, 6},
    {14, 42, PRE_NONE, u"OL", N_NONE, u".txt", ST_ACTION, nullptr, 14},
    {15, 44, PRE_DL, u"DL", N_TWO, u".ldf", ST_ACTION, u".ldf", 15},
    {16, 46, PRE_DL, u"DL", N_TWO, u".ldf", ST_NONE, nullptr, 16},
    {17, -1, PRE_CAMERA, u"CAM", N_DEC, u".bmp", ST_ZERO, u".bmp", 18},
    {18, -1, PRE_CAMERA, u"CAM", N_DEC, u".jpg", ST_ZERO, u".jpg", 18},
    {28, 58, PRE_NONE, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 28},
    {29, 63, PRE_DL, u"DL", N_TWO, u".csv", ST_NONE, nullptr, 29},
    {31, 72, PRE_NONE, u"IMG", N_NONE, u".jpg", ST_ACTION, u".jpg", 33},
    {34, 74, PRE_NONE, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 34},
    {35, 79, PRE_NONE, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 35},
    {36, 39, PRE_NONE, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 36},
    {39, 85, PRE_DL, u"DL", N_TWO, u".pdf", ST_ACTION, u".pdf", 39},
    {40, 87, PRE_NONE, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 40},
    {41, 89, PRE_NONE, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 41},
    {42, 91, PRE_NONE, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 42},
    {43, 93, PRE_PATH, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 43},
    {44, 95, PRE_PATH, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 44},
    {45, 97, PRE_RCP, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 45},
    {46, 99, PRE_RCP, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 46},
    {47, 103, PRE_NONE, u"DL", N_TWO, u".pdf", ST_ACTION, u".pdf", 47},
    {51, 106, PRE_NONE, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 51},
    {52, 108, PRE_NONE, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 52},
    {53, 19, PRE_NONE, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 53},
    {92, 77, PRE_NONE, nullptr, N_NONE, nullptr, ST_NONE, nullptr, 92},
};

// Null means the kind has no row, and ExecFileAction refuses it.
const KindRow* RowOf(uint16_t kind) {
  for (const KindRow& r : kRows)
    if (r.kind == kind) return &r;
  return nullptr;
}

// These kinds have no row in kRows, so they must be picked out before RowOf is asked.
bool IsCapture(uint16_t k) { return k == 11 || k == 12 || k == 30; }

// The release store publishes what was written to the record before it. Callers make it their last
// access, because a cleared record may be filled again at once.
void ClearPending(PanelActionRec* rec) { std::atomic_ref<uint8_t>(rec->pending).store(0, std::memory_order_release); }

// Refusal; the action ends here (0 to PanelTask).
int Refuse(PanelActionRec* rec) {
  ReplyActionFailed(rec);
  return 0;
}

size_t Len(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The text is appended in full either way; false says that the result with its NUL no longer fits
// a name buffer.
bool Append(std::u16string& s, const char16_t* t) {
  s += t;
  return s.size() < kNameChars;
}

// "nn" is two digits, and every digit of a number above 99.
void AppendNumber(std::u16string& s, uintptr_t n, Num form) {
  if (form == N_TWO && n < 10) s += u'0';
  const std::string d = std::to_string(n);
  s.append(d.begin(), d.end());
}

// The project text at `offset` of the text pool (16-bit length, then the characters).
bool ProjectText(uintptr_t offset, std::u16string* out) {
  const auto* pool = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_TEXT_POOL]);
  // The two length bytes are checked on their own first, since the full size is not known until
  // they are read.
  const uint8_t* head = ProjectBytesAt(pool, offset, 2);
  if (!head) return false;
  // Low byte first: bytes 05 00 give 5 characters, so the check below asks for 2 + 2 * 5 = 12
  // bytes from the same offset.
  const uint16_t n = uint16_t(head[0] | head[1] << 8);
  if (n >= kNameChars || !ProjectBytesAt(pool, offset, 2 + 2 * uint64_t(n))) return false;
  *out = ProjectTextAt(pool, uint64_t(offset) + 2, n);
  return true;
}

// Every name that reaches the file task: the syntax check and the storage layer's own check
// (inside a storage root, no climbing out). A name on the "?:" root (the file task picks the
// storage) and a copy or delete path without drive get the syntax check and no "..".
bool NameAllowed(const char16_t* name, bool noDrive) {
  const std::u16string_view v(name);
  // The "?:" prefix is cut off before the syntax check, and a name that is nothing but this prefix
  // is refused as empty.
  const bool pickedRoot = v.size() >= 2 && v[0] == u'?' && v[1] == u':';
  const std::u16string_view body = pickedRoot ? v.substr(2) : v;
  if (body.empty() || !IsValidFilePath(body)) return false;
  // The storage layer's own check, as CheckStoragePath makes it.
  std::string host;
  if (!pickedRoot && plat::ResolveInStorageRoot(v, &host)) return true;
  // A colon anywhere or a leading slash counts as rooted. Such a name had its chance in
  // ResolveInStorageRoot above, so the drive-less exception must not let it through. v[0] exists
  // because an empty body has already returned.
  const bool rooted = v.find(u':') != std::u16string_view::npos || v[0] == u'\\' || v[0] == u'/';
  if (!pickedRoot && (!noDrive || rooted)) return false;
  size_t at = 0;
  // Compares whole segments between slashes: "a\..\b" is refused, "a..b" passes. The last segment
  // sets `at` to size + 1, which ends the loop.
  while (at <= v.size()) {
    size_t end = v.find_first_of(u"\\/", at);
    if (end == std::u16string_view::npos) end = v.size();
    if (v.substr(at, end - at) == u"..") return false;
    at = end + 1;
  }
  return true;
}

// The result is built in a separate buffer, so `name` keeps its old text when ChangeFileExtension
// fails.
bool Stamped(std::u16string& name, const char16_t* ext, uint32_t stampKind) {
  char16_t out[kNameChars];
  if (!ChangeFileExtension(name.c_str(), out, kNameChars, ext, stampKind)) return false;
  name = out;
  return true;
}

// The default (or project-text) name of the action; false refuses it. An empty name leaves
// the naming to the file task.
bool BuildName(const KindRow& row, PanelActionRec* rec, std::u16string* name) {
  // Stands in wherever a row has a null extension: kind 1 with number 3 gives RB3.txt when
  // textFormat is set, RB3.csv otherwise.
  const char16_t* tfExt = rec->textFormat ? u".txt" : u".csv";
  char16_t root[kNameChars];
  GetStorageRootPath(root, kNameChars);
  name->clear();
  const uint16_t k = rec->kind;
  // Only these kinds can take their name from the project text; for the others nameSource is
  // ignored.
  const bool textNamed = k == 4 || k == 5 || k == 14 || k == 15 || k == 39 || k == 47;
  if (textNamed && (rec->nameSource == 1 || rec->nameSource == 2)) {
    // Kind 4 uses the text only with sinceFlag set and stampKind 4, and kind 15 has the same
    // condition for nameSource 1 only. Otherwise the name stays empty, which counts as success.
    const bool onlySince = k == 4 || (k == 15 && rec->nameSource == 1);
    if (onlySince && !(rec->sinceFlag && rec->stampKind == 4)) return true;  // the file task names it
    std::u16string text;
    if (!ProjectText(rec->textOffset, &text)) return false;
    // With nameSource 2 the text is relative to the storage root; with 1 it must bring its whole
    // path. Either way ExecFileAction runs the result through NameAllowed.
    if (rec->nameSource == 2) *name = root;
    *name += text;
    if (name->size() >= kNameChars) return false;
    return Stamped(*name, row.stampExt ? row.stampExt : tfExt, rec->stampKind);
  }
  if (!row.base) return true;
  *name = root;
  *name += row.base;
  // Kind 4 with number 7 on the root "?:\" becomes "?:\DL07.txt" before the stamp; kind 0 with the
  // same number becomes "?:\RB7.prd", without padding or stamp.
  if (row.num != N_NONE) AppendNumber(*name, rec->number, row.num);
  if (!Append(*name, row.ext ? row.ext : tfExt)) return false;
  if (row.stamp == ST_ACTION) return Stamped(*name, row.stampExt ? row.stampExt : tfExt, rec->stampKind);
  if (row.stamp == ST_ZERO) return Stamped(*name, row.stampExt ? row.stampExt : tfExt, 0);
  return true;
}

// The recipe number is compared with 16 at full width before the narrowing cast, so a large value
// cannot wrap into a valid block number.
bool Precondition(const KindRow& row, const PanelActionRec* rec) {
  switch (row.pre) {
    // The recipe memory holds the blocks (the pointer-table words of their buffers stay unset).
    case PRE_RCP: return rec->number < 16 && IsRcpBlockConfigured(static_cast<unsigned>(rec->number));
    case PRE_DL: return IsDlNumberDefined(static_cast<uint32_t>(rec->number));
    case PRE_CAMERA: return IsCameraNumberValid(static_cast<uint32_t>(rec->number));
    // These kinds have no default base, so without a path there would be nothing to name.
    case PRE_PATH: return rec->path != nullptr;
    default: return true;
  }
}

// A macro export with the since flag exports from the log's own marker.
void PointMarkers(PanelActionRec* rec) {
  // For other requesters, or without the since flag, the record keeps whatever marker it came
  // with.
  if (rec->requester != 2 || !rec->sinceFlag) return;
  switch (rec->kind) {
    case 4: case 15: {
      const uint8_t i = DlIndexOfNumber(static_cast<uint32_t>(rec->number));
      // 255 is the index for a number no logger has; then, or when the logger has no state yet,
      // the marker is left as it is.
      DlRuntime* rt = i != 255 ? DlRuntimeOf(i) : nullptr;
      if (!rt || !rt->state) return;
      rec->marker = reinterpret_cast<uint32_t*>(rt->state + kDlStateMarker);
      // Kind 4 gets a second pointer, to a single byte in the same state block; kind 15 shares
      // only the 32-bit marker.
      if (rec->kind == 4) rec->markerByte = rt->state + kDlStateMarkerByte;
      return;
    }
    case 5:
      if (AlarmLog().ring.hdr) rec->marker = reinterpret_cast<uint32_t*>(AlarmLog().ring.hdr + kRingHdrMarker);
      return;
    case 14:
      if (OpLog().ring.hdr) rec->marker = reinterpret_cast<uint32_t*>(OpLog().ring.hdr + kRingHdrMarker);
      return;
    default: return;
  }
}

}  // namespace

int CallShellMedia(int code, const void* a, const void* b, uintptr_t c) {
  // Loaded once into a local, so the pointer tested is the pointer called even if
  // SetShellMediaEntry swaps it meanwhile.
  ShellMediaFn fn = shellMedia.load(std::memory_order_acquire);
  return fn ? fn(code, a, b, c) : 0;
}

namespace {

// Camera pictures go to the runtime program's capture entry; FileActionReq is held only
// while the entry runs, so nothing is left busy behind it.
int CameraAction(PanelActionRec* rec, const std::u16string& name) {
  // Must come before the record is reset below, because a busy record still belongs to an earlier
  // request.
  if (FileReqBusy(FileActionReq)) return Refuse(rec);
  FileOpReq& req = FileActionReq;
  req = FileOpReq{};
  req.msgId = MSG_FILE_REQUEST;
  req.kind = FILE_REQ_CAMERA_JPG;
  std::memcpy(actionPath, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  req.path = actionPath;
  req.requester = rec->requester;
  req.requesterTag = rec->requesterTag;
  req.actionRec = rec;
  req.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
  SetFileReqStatus(req, -1);
  // 1 for kind 18, whose default name ends in .jpg, and 0 for kind 17 with .bmp.
  const uintptr_t format = rec->kind == 18 ? 1 : 0;
  CallShellMedia(70, &rec->number, actionPath, format);
  SetFileReqStatus(req, 0);
  // Requester 2 gets the request record itself as the answer and its pending flag is not touched
  // here; others get no message and are simply freed.
  if (rec->requester == 2)
    PostMsgRetry(MACRO_TASK_ID, &req, RETRY_MS);
  else
    ClearPending(rec);
  return 0;
}

// Print: the screen into the capture buffer and on to the program's print entry; skipped
// (false) while a file action is capturing the screen, whose buffer the file task still reads.
bool PrintScreen(const uint8_t* cfg) {
  if (FileReqBusy(ScrCaptureReq)) return false;
  uint16_t* buf = CaptureScreenToBuffer();
  CallShellMedia(26, cfg ? cfg + kScrCaptureRect : nullptr, buf, 6);
  return true;
}

// Unlike ReplyActionFailed, this posts the action record itself with result 4 and clears pending
// for requester 2 as well. The result is written before the post so the receiver finds it there.
void PrintFailed(PanelActionRec* rec) {
  if (rec->requester == 2) {
    rec->result = 4;
    PostMsgRetry(MACRO_TASK_ID, rec, RETRY_MS);
  }
  ClearPending(rec);
}

int PrintAction(PanelActionRec* rec) {
  ScrRec* top = GetTopScr();
  // Number 0 means the screen on top. Naming the top screen's own number takes the same short way,
  // without loading anything off-screen.
  if (rec->number == 0 || (top && top->number == rec->number)) {
    if (!top || !top->number) {
      PrintFailed(rec);
      return 0;
    }
    if (!PrintScreen(top->config)) {
      PrintFailed(rec);
      return 0;
    }
    ClearPending(rec);
    return 0;
  }
  // Mode 2 makes OnCaptureScrReady print the screen once it is loaded; here only the start can
  // fail.
  if (!LoadScrForCapture(static_cast<uint16_t>(rec->number), 2)) {
    PrintFailed(rec);
    return 0;
  }
  ClearPending(rec);  // an off-screen print is free as soon as loading started
  return 0;
}

// The capture counterpart of PrintFailed, with result 5. It is used once the off-screen step has
// begun, where ExecFileAction can no longer refuse.
void CaptureFailed(PanelActionRec* rec) {
  if (rec->requester == 2) {
    rec->result = 5;
    PostMsgRetry(MACRO_TASK_ID, rec, RETRY_MS);
  }
  ClearPending(rec);
}

// The off-screen screen's capture step: it stays while window 8012 is busy, closes after.
void CaptureOffscreen(PanelActionRec* rec) {
  ScrRec* off = GetScrRecBySlot(SCR_OFFSCREEN_SLOT);
  // An empty off-screen slot gives -1 and so ends like a failed capture.
  const int r = off && off->number ? CaptureScrAction(rec, off->config, off->number) : -1;
  // The window is busy and the record has been posted again with retry set. The screen must stay
  // loaded, since CaptureAction comes back here without loading it a second time.
  if (r == 0) return;
  if (r != 1) CaptureFailed(rec);
  ClearOffscreenRequest();
  CloseOffscreenScr();
}

int CaptureAction(PanelActionRec* rec) {
  ScrRec* top = GetTopScr();
  if (rec->number == 0 || (top && top->number == rec->number)) {
    if (!top || !top->number) return Refuse(rec);
    // Both 0 (waiting, record posted again) and 1 (request posted) count as started; only negative
    // answers refuse.
    if (CaptureScrAction(rec, top->config, top->number) < 0) return Refuse(rec);
    return 0;
  }
  // CaptureScrAction set this flag when the window was busy. The off-screen screen is already
  // loaded, so only the capture step is repeated.
  if (rec->retry) {
    rec->retry = 0;
    CaptureOffscreen(rec);
    return 0;
  }
  if (!LoadScrForCapture(static_cast<uint16_t>(rec->number), 1)) return Refuse(rec);
  return 0;
}

}  // namespace

// The release pairs with the acquire in CallShellMedia, so whatever the program set up before
// registering is visible to the caller of the entry.
void SetShellMediaEntry(ShellMediaFn fn) { shellMedia.store(fn, std::memory_order_release); }

bool IsDlNumberDefined(uint32_t number) {
  const uint8_t i = DlIndexOfNumber(number);
  return i != 255 && i < DlCount();
}
bool IsCameraNumberValid(uint32_t number) { return number <= 3; }

// Shortest useful buffer is 3 characters: "?:" and the NUL. Below that nothing is written and the
// length is 0.
size_t GetStorageRootPath(char16_t* out, size_t cap) {
  if (!out || cap < 3) return 0;
  std::u16string root;
  // The dated folder wins when both system words are 1.
  if (ReadSysWord(SW_DATED_FOLDER_SET) == 1) {
    root = DefaultFolderText();
  } else if (ReadSysWord(SW_STORAGE_FOLDER_SET) == 1) {
    const auto* ss = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]);
    const auto* image = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
    uint32_t off = 0;
    // Copied bytewise, so the settings block needs no alignment. An offset of 0 means no folder
    // text.
    if (ss) std::memcpy(&off, ss + kSsStorageFolder, 4);
    // cap - 2 leaves room for the backslash added below and the NUL.
    if (image && off) root = ProjectTextAt(image, off, cap - 2);
  }
  // Without a configured folder, or with an empty one, the root becomes "?:" and then "?:\",
  // length 3; the file task picks the storage for it.
  if (root.empty()) root = u"?:";
  if (root.size() > 1 && root.back() != u'\\') root += u'\\';
  // DefaultFolderText is not limited above, so a long root is cut here to fit with its NUL.
  if (root.size() >= cap) root.resize(cap - 1);
  std::memcpy(out, root.c_str(), (root.size() + 1) * sizeof(char16_t));
  return root.size();
}

// Requester 2 learns of the refusal by message, matched by its tag, and its pending flag stays set
// here. The others have no queue to be told in, so clearing pending is their whole answer.
void ReplyActionFailed(PanelActionRec* rec) {
  if (rec->requester == 2) {
    ActionFailReply.msgId = MSG_FILE_REQUEST;
    ActionFailReply.status = -2;
    ActionFailReply.requester = 2;
    ActionFailReply.requesterTag = rec->requesterTag;
    ActionFailReply.actionRec = rec;
    PostMsgRetry(MACRO_TASK_ID, &ActionFailReply, RETRY_MS);
  } else {
    ClearPending(rec);
  }
}

int PostFileOpReq(uint32_t kind, const char16_t* path, PanelActionRec* rec) {
  // Tested before anything is written: a busy request and its actionPath may still be in use by
  // the file task.
  if (FileReqBusy(FileActionReq)) return 0;
  FileOpReq& req = FileActionReq;
  // Resetting the whole record keeps arguments of the previous request from leaking into kinds
  // that set only a few.
  req = FileOpReq{};
  req.msgId = MSG_FILE_REQUEST;
  req.kind = kind;
  req.replyQueue = PANEL_TASK_ID;
  // A null path is sent as an empty string, so req.path always points at a terminated text.
  actionPath[0] = 0;
  if (path) {
    const size_t n = std::min(Len(path), kNameChars - 1);
    std::memcpy(actionPath, path, n * sizeof(char16_t));
    actionPath[n] = 0;
  }
  req.path = actionPath;
  req.actionRec = rec;
  req.requester = rec->requester;
  req.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
  if (rec->requester == 2) req.requesterTag = rec->requesterTag;
  // Chosen by the action kind, not by the request kind in `kind`; the two can differ. The arg
  // fields mean something else in each case.
  switch (rec->kind) {
    case 45: case 46: req.argNumber = rec->number; break;
    case 28: case 92:
      req.argSource = rec->number;
      req.options = rec->options;
      // The two copy arguments cross over: copyArg1 goes to argExtraB, copyArg2 to argExtraA.
      req.argExtraB = rec->copyArg1;
      req.argExtraA = rec->copyArg2;
      break;
    case 35: case 36:
      // Only the low 16 bits of the number go out, and the options travel in argSource instead of
      // req.options.
      req.argNumber = static_cast<uint16_t>(rec->number);
      req.argSource = rec->options;
      break;
    default:
      req.argNumber = rec->number;
      req.options = rec->options;
      req.cleared = 0;
      // A scheduled logger export hands its export settings record (period files' names).
      if ((rec->kind == 4 || rec->kind == 15) && rec->requester == 1) req.argHeight = rec->copyArg1;
      if ((rec->kind == 29 || rec->kind == 34) && rec->requester == 2) req.argWidth = rec->dataSetIndex;
      break;
  }
  // Set before the post. Afterwards the file task may already be working on the record, and a late
  // -1 could overwrite its result.
  SetFileReqStatus(req, -1);
  PostMsgRetry(FILE_OPERATION_TASK_ID, &req, RETRY_MS);
  return 1;
}

int ExecFileAction(PanelActionRec* rec) {
  if (!rec) return 0;
  // Remembered before any check, so an off-screen screen that becomes ready later finds its
  // record.
  current = rec;
  nameBuf[0] = 0;
  const uint16_t kind = rec->kind;
  if (rec->path) {
    // Byte by byte, no code page; a name without its NUL inside the buffer is refused.
    size_t n = 0;
    while (n < kNameChars && rec->path[n]) ++n;
    if (n >= kNameChars - 1) return Refuse(rec);
    // A byte from 0x80 would widen into a character of no code page: refused.
    for (size_t i = 0; i < n; ++i) {
      const auto b = static_cast<uint8_t>(rec->path[i]);
      if (b >= 0x80) return Refuse(rec);
      nameBuf[i] = b;
    }
    nameBuf[n] = 0;
    // Either bit of 0x22 (0x02 or 0x20) is enough to allow a path without a drive for these kinds.
    const bool noDrive = (kind == 28 || kind == 92 || kind == 38) && (rec->options & 0x22);
    if (!NameAllowed(nameBuf, noDrive)) return Refuse(rec);
  }
  // Kind 8 and the captures have no row in kRows and would be refused by the lookup below.
  if (kind == 8) return PrintAction(rec);
  if (IsCapture(kind)) return CaptureAction(rec);
  const KindRow* row = kind <= 92 ? RowOf(kind) : nullptr;
  if (!row || !Precondition(*row, rec)) return Refuse(rec);
  // A busy record refuses before the window is asked for, so no window waits for nothing.
  if (FileReqBusy(FileActionReq)) return Refuse(rec);
  // On -1 the record comes back and runs through all the steps above again. That works because no
  // request record has been filled up to here.
  if (row->msg >= 0 && RequestSysWindow8012(static_cast<uint16_t>(row->msg), rec->options & 1) == 1) return -1;
  std::u16string name;
  if (rec->path) {
    // The given name passed NameAllowed above. A built name is checked now, unless it is empty,
    // which leaves the naming to the file task.
    name = nameBuf;
  } else if (!BuildName(*row, rec, &name) || (!name.empty() && !NameAllowed(name.c_str(), false))) {
    return Refuse(rec);
  }
  if (row->pre == PRE_CAMERA) return CameraAction(rec, name);
  // Must precede the post, since the file task receives a pointer to this record and reads the
  // markers through it.
  PointMarkers(rec);
  // For these two kinds even a name given in the record is not passed on.
  const bool noPath = kind == 35 || kind == 36;
  if (!PostFileOpReq(row->req, noPath ? nullptr : name.c_str(), rec)) return Refuse(rec);
  return 0;
}

int LoadScrForCapture(uint16_t scr, uint32_t mode) {
  // Serves only to find out whether the screen exists; the configuration is handed back at once,
  // and the loader works from the number.
  const uint8_t* cfg = FindScrConfig(scr);
  if (!cfg) return 0;
  FreeScrConfigCopy(cfg);
  return LoadScrOffscreen(scr, mode);
}

int CaptureScrAction(PanelActionRec* rec, const uint8_t* scrCfg, uint16_t scr) {
  // The window text per capture kind: 36 for 11, 37 for 12, and 69 for the remaining one, 30.
  const uint16_t msg = rec->kind == 11 ? 36 : rec->kind == 12 ? 37 : 69;
  if (FileReqBusy(ScrCaptureReq)) return -1;
  if (RequestSysWindow8012(msg, rec->options & 1) == 1) {
    rec->retry = 1;
    // Posts the record to PanelTask's own queue, so ExecFileAction will take it up again. If the
    // queue does not accept it, -2 tells the caller to end the action, as nothing would bring it
    // back.
    return PostMsg(PANEL_TASK_ID, rec) ? 0 : -2;
  }
  // Only after the busy test, because a running request still reads the capture buffer this
  // overwrites.
  CaptureScreenToBuffer();
  return PostScrCaptureReq(rec, scrCfg, scr);
}

int PostScrCaptureReq(PanelActionRec* rec, const uint8_t* scrCfg, uint16_t scr) {
  if (FileReqBusy(ScrCaptureReq)) return -1;
  std::u16string name;
  if (rec->path) {
    // Relies on nameBuf still holding the name ExecFileAction widened and checked for this record.
    name = nameBuf;
  } else {
    char16_t root[kNameChars];
    GetStorageRootPath(root, kNameChars);
    name = root;
    // Screen 12 on the root "?:\" gives "?:\S12.bmp"; the stamp step then switches the extension
    // to .jpg for kind 30.
    name += u"S";
    AppendNumber(name, scr, N_DEC);
    name += u".bmp";
    if (name.size() >= kNameChars || !Stamped(name, rec->kind == 30 ? u".jpg" : u".bmp", 0) ||
        !NameAllowed(name.c_str(), false))
      return -1;
  }
  FileOpReq& req = ScrCaptureReq;
  req = FileOpReq{};
  req.msgId = MSG_FILE_REQUEST;
  req.kind = rec->kind;
  req.replyQueue = PANEL_TASK_ID;
  std::memcpy(capturePath, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  req.path = capturePath;
  // Any requester other than 2 is reported as 1.
  req.requester = rec->requester == 2 ? 2 : 1;
  req.requesterTag = rec->requesterTag;
  req.actionRec = rec;
  // Stays all zero when there is no screen configuration.
  int32_t rect[4] = {};
  if (scrCfg) std::memcpy(rect, scrCfg + kScrCaptureRect, sizeof rect);
  // The four words travel in fields named for other uses. Going through intptr_t keeps the sign:
  // -1 fills the whole word with ones and reads back as -1.
  req.argNumber = static_cast<uintptr_t>(static_cast<intptr_t>(rect[0]));
  req.argSource = static_cast<uintptr_t>(static_cast<intptr_t>(rect[1]));
  req.argWidth = static_cast<uintptr_t>(static_cast<intptr_t>(rect[2]));
  req.argHeight = static_cast<uintptr_t>(static_cast<intptr_t>(rect[3]));
  req.argExtraA = reinterpret_cast<uintptr_t>(ScrCaptureRecord());
  req.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
  SetFileReqStatus(req, -1);
  PostMsgRetry(FILE_OPERATION_TASK_ID, &req, RETRY_MS);
  return 1;
}

void OnCaptureScrReady() {
  const uint32_t mode = OffscreenRequest();
  PanelActionRec* rec = current;
  ScrRec* off = GetScrRecBySlot(SCR_OFFSCREEN_SLOT);
  // Nothing happens without a remembered record, a loaded screen and a request mode of 1 or 2.
  if (!rec || !off || !off->number || (mode != 1 && mode != 2)) return;
  ScanLocalTriggers(off);
  if (mode == 1) {
    // May leave the screen loaded while window 8012 is busy, so closing it is up to
    // CaptureOffscreen.
    CaptureOffscreen(rec);
    return;
  }
  // PrintAction already freed the record when loading started, so no result is reported, and the
  // off-screen slot is released whether or not the print ran.
  PrintScreen(off->config);
  ClearOffscreenRequest();
  CloseOffscreenScr();
}
