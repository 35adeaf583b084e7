// Recording fakes of what the executor calls: each call appends one line to Calls().
#include "fk_fakes.h"

#include <cstring>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/focus.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/start_screen.h"
#include "engine/core/sys_area.h"
#include "engine/core/sys_windows.h"
#include "engine/core/touch_routing.h"
#include "engine/core/user_table.h"
#include "engine/logging/data_logger.h"
#include "engine/logging/data_sets.h"
#include "engine/logging/op_log.h"
#include "engine/special/funckey/fk_actions.h"
#include "engine/special/funckey/fk_date.h"
#include "engine/special/funckey/fk_file.h"

namespace fkfake {
// A function-local static is built on first use, so the list exists whatever order the files'
// globals are set up in. Callers get a reference and may clear it.
std::vector<std::string>& Calls() {
  static std::vector<std::string> c;
  return c;
}
int postFailures = 0;
int fileReqResult = 1;
uint16_t language = 0;
uint8_t beepByte = 0;
// Four descriptors of 16 bytes. The fakes use only a row's address, never its bytes, to tell which
// descriptor was chosen.
uint8_t descTable[4][16] = {};
// Run before each test, since all this state outlives a fixture. The back-light level and the
// Engine pointers are not touched here; the fixture sets them itself.
void Reset() {
  Calls().clear();
  postFailures = 0;
  fileReqResult = 1;
  language = 0;
  beepByte = 0;
  // Null means the operation log is off. A test may point this at its own local array, so it must
  // be cleared before the next test starts.
  OpLog().ring.hdr = nullptr;
  Touch().buzzerEnabled = 0;
}
}  // namespace fkfake
using fkfake::Calls;
namespace {
void Rec(const std::string& s) { Calls().push_back(s); }
// Takes 64 unsigned bits, so callers with a signed int cast it to uint32_t first. Otherwise -1
// would be sign-extended and printed as a 20-digit number.
std::string N(uint64_t v) { return std::to_string(v); }
}  // namespace

EnginePointers Engine{};

int SetBacklight(uint32_t level) { Rec("SetBacklight " + N(level)); return 0; }
int BacklightOff() { Rec("BacklightOff"); return 0; }
// Index 4 and above give null, as does the 65535 that a key without a write action carries.
const uint8_t* ScrDesc(const ScrRec*, uint32_t n) { return n < 4 ? fkfake::descTable[n] : nullptr; }
int SendWriteAction(const uint8_t* desc, uint32_t value, uint32_t packed) {
  // Turns the pointer back into an index: row 2 starts 32 bytes in, and 32 / 16 = 2. This holds
  // only for pointers that ScrDesc handed out.
  Rec("SendWriteAction " + N(size_t(desc - fkfake::descTable[0]) / 16) + " " + N(value) + " " + N(packed));
  return 1;
}
void LogOperation(uint16_t screen, uint16_t object, uint32_t length, const void* data, uint8_t) {
  // The suffix appears only for non-null data, so an expected "LogOperation 7 9 0" also checks
  // that no data was passed.
  Rec("LogOperation " + N(screen) + " " + N(object) + " " + N(length) + (data ? " data" : ""));
}
int SetCurrentUser(uint32_t identity, uint32_t level) { Rec("SetCurrentUser " + N(identity) + " " + N(level)); return 1; }
void ScrollObjTo(int32_t command, uint16_t index) { Rec("ScrollObjTo " + N(uint32_t(command)) + " " + N(index)); }
void MoveFocus(int direction) { Rec("MoveFocus " + N(uint32_t(direction))); }
// Formatted without N so that a step back reads as -1.
void StepFocusedObject(int direction) { Rec("StepFocusedObject " + std::to_string(direction)); }
int OpenHistDateDlg(uint32_t, uint16_t obj, uint32_t p1) { Rec("OpenHistDateDlg " + N(obj) + " " + N(p1)); return 1; }
int OpenHistDateTimeDlg(uint32_t, uint16_t obj, uint32_t p1) {
  Rec("OpenHistDateTimeDlg " + N(obj) + " " + N(p1));
  return 1;
}
int OpenDeviceDateDlg(uint32_t d) { Rec("OpenDeviceDateDlg " + N(d)); return 1; }
int OpenDeviceDateTimeDlg(uint32_t d) { Rec("OpenDeviceDateTimeDlg " + N(d)); return 1; }
void RecipeTableRowOp(uint8_t code, uint16_t obj) { Rec("RecipeTableRowOp " + N(code) + " " + N(obj)); }
bool FkConfiguredName(uint32_t offset, char16_t* out, size_t room) {
  // Any other offset counts as lying outside the project, and the output is then left unwritten.
  if (offset != fkfake::kTextOffset || room < 16) return false;
  // Twelve characters and the terminating zero, which fits the 16 units demanded above.
  std::memcpy(out, u"a b;rm -rf x", 13 * sizeof(char16_t));
  return true;
}
void OpenSetupWindow() { Rec("OpenSetupWindow"); }
int PostMsgRetry(int queue, void* record, uint32_t intervalMs) {
  // Records the first word of the message and the interval. It does not consult postFailures and
  // succeeds at once, so no test waits here.
  Rec("PostMsgRetry " + N(uint32_t(queue)) + " " + N(*static_cast<uintptr_t*>(record)) + " " + N(intervalMs));
  return 1;
}
int PostMsg(int queue, void* record) {
  const auto* w = static_cast<uintptr_t*>(record);
  Rec("PostMsg " + N(uint32_t(queue)) + " " + N(w[0]));
  // The call is recorded before it is refused, so every attempt shows up in the list. Each refusal
  // lowers the count until posts succeed again.
  if (fkfake::postFailures > 0) {
    --fkfake::postFailures;
    return 0;
  }
  return 1;
}
int CaptureAndSendScreen(ScrRec*) { Rec("CaptureAndSendScreen"); return 1; }
void AckAlarmsByKey(ScrRec*, uint32_t p1) { Rec("AckAlarmsByKey " + N(p1)); }
int FileDialog_FuncKey(const uint8_t*) { Rec("FileDialog_FuncKey"); return 0; }
// Zero from fileReqResult makes this request, RequestRcpFileOp and StartFileReqByCode_FuncKey all
// refuse together.
int RequestRcpBlockFileOp(uint32_t n) { Rec("RequestRcpBlockFileOp " + N(n)); return fkfake::fileReqResult; }
int RequestRcpFileOp(int first, uint32_t n) {
  Rec("RequestRcpFileOp " + N(uint32_t(first)) + " " + N(n));
  return fkfake::fileReqResult;
}
// SetLanguage below only records and does not change this answer, so the current language stays 0
// unless a test sets it.
uint16_t ClampLanguageIndex() { return fkfake::language; }
int SetLanguage(uint16_t index) { Rec("SetLanguage " + N(index)); return 1; }
void OpenSysScreen8010() { Rec("OpenSysScreen8010"); }
void InitOpLogger(int clear) { Rec("InitOpLogger " + N(uint32_t(clear))); }
void BroadcastObjUpdate(uint16_t key, uint32_t event) { Rec("BroadcastObjUpdate " + N(key) + " " + N(event)); }
void ClearDl(uint32_t n) { Rec("ClearDl " + N(n)); }
void ClearAllDl() { Rec("ClearAllDl"); }
void PlaySoundByKey(const uint8_t*) { Rec("PlaySoundByKey"); }
int SaveScreenImage(const uint8_t*, uint8_t*) { Rec("SaveScreenImage"); return 1; }
int RecordScreenVideo(const uint8_t*, uint8_t*) { Rec("RecordScreenVideo"); return 1; }
int MediaRequestParam(uint8_t p) { Rec("MediaRequestParam " + N(p)); return 1; }
int OpenSysPopupWithParams(const uint8_t* cfg) { Rec("OpenSysPopupWithParams " + N(cfg[0x20])); return 1; }
TouchState& Touch() {
  // One object shared by the executor and the tests, which is how a test sees the buzzer flag
  // change.
  static TouchState t{};
  return t;
}
bool WriteSysByte(size_t b, uint8_t v) {
  // The system area is addressed here by byte, so the word number is doubled. Writes to other
  // bytes are accepted but not kept.
  if (b == 2 * SW_TOUCH_SOUND) fkfake::beepByte = v;
  return true;
}
void RequestBrowseFolderIfFree() { Rec("RequestBrowseFolderIfFree"); }
int OpenSysScreen8042() { Rec("OpenSysScreen8042"); return 1; }
int OpenSysScreen8056() { Rec("OpenSysScreen8056"); return 1; }
void FreeDataSet(uint32_t n) { Rec("FreeDataSet " + N(n)); }
int DoScrOperation(int code, uint16_t scr, int, const ScrOpenRec*, int32_t, int32_t, int) {
  Rec("DoScrOperation " + N(uint32_t(code)) + " " + N(scr));
  return 1;
}
// The file codes as the function-key file table lists them (kind only matters for presence).
const FkFileRow* FkFileRowOf(uint8_t code) {
  // One row is reused for every lookup, so a returned pointer shows the code asked for last.
  // Fields other than the code stay zero.
  static FkFileRow row{};
  for (uint8_t c : fkfake::kFileCodes)
    if (c == code) {
      row.code = code;
      return &row;
    }
  // Null marks a code that is not a file request, for example 98.
  return nullptr;
}
int StartFileReqByCode_FuncKey(const uint8_t*, uint8_t code) {
  // Records the code argument rather than the one in the key record, which is ignored.
  Rec("StartFileReq " + N(code));
  return fkfake::fileReqResult;
}
OpLogState& OpLog() {
  static OpLogState s{};
  return s;
}
int RunObjMacroW(ScrRec*, uint32_t offset) { Rec("RunObjMacroW " + N(offset)); return 1; }
// The suffix makes a null record visible, so a plain "SetCurScrRec" proves that a screen was
// passed.
void SetCurScrRec(ScrRec* r) { Rec(std::string("SetCurScrRec") + (r ? "" : " null")); }
// Records the object's type because the entry itself carries no index to print.
void ObjScroll(int32_t command, const ObjEntry& e) { Rec("ObjScroll " + N(uint32_t(command)) + " " + N(e.type)); }
