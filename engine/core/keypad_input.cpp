#include "engine/core/confirm_window.h"
#include "engine/core/keypad_input.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/core/dialog_task.h"
#include "engine/core/engine_state.h"
#include "engine/core/focus.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/special/gcode/gcode_input.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/os_layer.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/core/user_table.h"
#include "engine/text/num_parse.h"
#include "engine/text/str_util.h"
#include "kernel_services.h"
#include "msg_id.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "setup_code.h"

namespace {

KeypadInput gKp;

// Object types used by number here besides those of obj_dispatch.h.
constexpr uint16_t kScreenButton = 25, kWordButtonHotkey = 59, kScreenButtonHotkey = 61, kGCodeEditor2 = 82,
                   kGCodeEditor = 83;
// Keypad screens (SysSettings byte offsets).
constexpr size_t kSsNumericKp = 36, kSsHexKp = 38, kSsTextKp = 40, kSsTextInputKp = 42, kSsLoginKp = 44,
                 kSsRtlKp = 364, kSsFourthKp = 372, kSsWideKp = 374;
// The project's keypad option byte (key sound and repeat).
constexpr size_t kSsKeyOptions = 1657;
constexpr uint16_t kSpecialKp = 8052;
constexpr size_t kSsSetupUserName = 2044;
constexpr int kMaxDlgText = 127;

void Put8(size_t off, uint8_t v) { WriteSysByte(SYS_INPUT_BUF + off, v); }

// The 8-bit buffer's text and length, cut to its room.
void SetText8(const char* text, size_t n) {
  n = std::min(n, INPUT_TEXT_MAX);
  uint8_t buf[INPUT_TEXT_MAX + 1] = {};
  if (text) std::memcpy(buf, text, n);
  buf[n] = 0;
  WriteSysBytes(SYS_INPUT_BUF + 2, buf, n + 1);
  gKp.length = static_cast<int>(n);
}

// A current value may be longer than what may be typed; only the buffer's room cuts it.
size_t Cap(int length) { return std::min(length > 0 ? size_t(length) : 0, INPUT_TEXT_MAX); }

void SetStatus(int format) {
  gKp.format = format;
  Put8(0, static_cast<uint8_t>(format));
  Put8(1, 0);
}

void SetRangeText(const char16_t* minText, int minLength, const char16_t* maxText, int maxLength) {
  uint8_t t[RANGE_TEXT_BYTES] = {};
  size_t n = 0;
  auto add = [&](char16_t c) {
    if (n < RANGE_TEXT_BYTES - 1) t[n++] = static_cast<uint8_t>(c & 0xFF);
  };
  if (minLength > 0) {
    for (int i = 0; i < minLength && minText && minText[i]; ++i) add(minText[i]);
    for (char16_t c : std::u16string_view(u" ~ ")) add(c);
    for (int i = 0; i < maxLength && maxText && maxText[i]; ++i) add(maxText[i]);
  }
  WriteSysBytes(SYS_RANGE_TEXT, t, sizeof t);
}

void ClearRangeText() { SetRangeText(nullptr, 0, nullptr, 0); }

// The wide buffer: status word, then the text (at most WIDE_TEXT_MAX characters).
void SetWide(uint16_t status, const char16_t* text, size_t n) {
  n = std::min(n, WIDE_TEXT_MAX);
  char16_t buf[WIDE_BUF_UNITS] = {};
  buf[0] = status;
  for (size_t i = 0; i < n && text; ++i) buf[1 + i] = text[i];
  WriteSysBytes(SYS_WIDE_BUF, buf, sizeof buf);
  gKp.length = static_cast<int>(n);
}

void AppendWide(char16_t c) {
  char16_t buf[WIDE_BUF_UNITS] = {};
  ReadSysBytes(SYS_WIDE_BUF, buf, sizeof buf);
  size_t n = 0;
  while (n < WIDE_TEXT_MAX && buf[1 + n]) ++n;
  if (n < WIDE_TEXT_MAX) buf[1 + n++] = c;
  buf[1 + n] = 0;
  buf[0] = INPUT_DONE;
  WriteSysBytes(SYS_WIDE_BUF, buf, sizeof buf);
  gKp.length = static_cast<int>(n);
}

int32_t ScreenW() { return static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_WIDTH]); }
int32_t ScreenH() { return static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_HEIGHT]); }

void OpenKeypadWindow(uint16_t scr, int32_t x, int32_t right, int32_t y, int scattered) {
  uint8_t size[4];
  GetScrSize(size, scr);
  const int32_t w = size[0] | size[1] << 8, h = size[2] | size[3] << 8;
  int32_t wx, wy;
  PlaceKeypadWindow(x, right, y, w, h, scattered, TickCount(), &wx, &wy);
  DoScrOperation(6, scr, 0, nullptr, wx, wy, 0);
}

void Begin(uint8_t state, uint16_t window, uint8_t keyOptions) {
  gKp.state = state;
  gKp.window = window;
  gKp.keyOptions = keyOptions;
  gKp.open = 1;
  gKp.changed = 1;
}

// The open input window's record (null when it is not open).
ScrRec* InputWindow() {
  if (!gKp.window) return nullptr;
  const ScrOrderList& o = GetScrOrder();
  for (int p = o.count - 1; p >= 0; --p) {
    ScrRec* r = GetScrRecBySlot(o.slot[p]);
    if (r && r->number == gKp.window) return r;
  }
  return nullptr;
}

ObjEntry* EntryOf(ScrRec* r, uint16_t i) { return r && r->objs && i < r->objCount ? &r->objs[i] : nullptr; }

// The object an input ends on: mode 1 the input window's focused object (open kinds 4-6 only),
// other modes the pressed object of the window below the keypad.
ObjEntry* Target(int mode, ScrRec** owner) {
  ScrRec* w = InputWindow();
  if (mode == 1) {
    const uint8_t kind = w ? uint8_t(w->openKind & OPEN_KIND_MASK) : 0;
    if (!w || kind < 4 || kind > 6) return nullptr;
    *owner = w;
    return EntryOf(w, w->focus);
  }
  ScrRec* below = w ? w->owner : GetCurrentScr();
  *owner = below;
  return below ? EntryOf(below, below->pressed) : nullptr;
}

bool NamesEqual(const uint8_t* a40, const char16_t* b) {
  char16_t a[utab::kNameChars + 1] = {};
  std::memcpy(a, a40, utab::kNameBytes);
  char16_t bb[utab::kNameChars + 1] = {};
  for (size_t i = 0; i < utab::kNameChars && b[i]; ++i) bb[i] = b[i];
  return WStrCmpNoCase(a, bb) == 0;
}

// The dialog text request: one record, one object.
DlgInputMsg gDlg;
std::atomic<uint8_t> gDlgPending{0};
const uint8_t* gDlgCfg = nullptr;
uint8_t* gDlgState = nullptr;
ScrRec* gDlgScr = nullptr;

StationParamCmd gStationCmd{214, 0, 0, 0, 0};

intptr_t DlgReplySeam(PanelSeam, void* rec, intptr_t, intptr_t, intptr_t) {
  OnDialogInputReply(rec);
  return 1;
}

// A post that shows nothing when the queue is full (the caller tries again).
bool PostQuiet(int queue, void* rec) {
  if (queue < 0 || queue >= int(TASK_SLOT_COUNT) || !KernelServices.msgQueues || !KernelServices.postMsg) return false;
  MsgQueueBlk* q = KernelServices.msgQueues[queue];
  return q && KernelServices.postMsg(q, rec) == KN_POST_STORED;
}

}  // namespace

KeypadInput& Keypad() { return gKp; }

void InitKeypadInput() {
  gKp = KeypadInput{};
  Put8(0, 0);
  Put8(2, 0);
  ClearRangeText();
  gKp.maximum = 12;
  gKp.format = 0;
  gKp.length = 0;
  gKp.changed = 1;
  gDlgPending = 0;
  std::atomic_ref<uint8_t>(gStationCmd.busy).store(0);
}

void InstallKeypadSeams() { SetPanelSeam(PS_DLG_INPUT_REPLY, DlgReplySeam); }

int IsKeypadInputActive() { return gKp.open; }
void ClearKeypadInputActive() { gKp.open = 0; }
int IsLoginOpen() {
  const uint16_t login = Sys16(kSsLoginKp);
  return login && IsScrOpen(login) ? 1 : 0;
}
void SetLoginFollowUp(int followUp) { gKp.loginFollowUp = followUp; }
int GetLoginFollowUp() { return gKp.loginFollowUp; }
void SetLoginResult(int mode) { gKp.passwordKind = mode; }
void SetLoginWait(void* record) {
  gKp.loginWait = record;
  gKp.loginFollowUp = record ? 3 : 0;
}
void* LoginWaitRecord() { return gKp.loginFollowUp == 3 ? gKp.loginWait : nullptr; }
int InputLength() { return gKp.length; }

// ---- Buffer functions ---------------------------------------------------------------------------
void ResetInputBuffer(int maximum) {
  if (maximum >= 0) gKp.maximum = maximum;
  SetStatus(0);
  SetText8(nullptr, 0);
  ClearRangeText();
  gKp.changed = 1;
}

void ResetInputBuffer16(int maximum) {
  if (maximum >= 0) gKp.maximum = maximum;
  gKp.format = 0;
  SetWide(0, nullptr, 0);
  ClearRangeText();
  gKp.changed = 1;
}

void FillInputBufferText(const char* text) {
  if (!text || !text[0]) return;
  SetText8(text, strnlen(text, INPUT_TEXT_MAX));
  gKp.changed = 1;
}

void PutInputBufferText(const uint8_t* text, uint32_t length) {
  SetText8(reinterpret_cast<const char*>(text), text ? length : 0);
  gKp.changed = 0;
}

void FillInputBufferBytes(int maximum, int length, const char16_t* text, int format) {
  if (maximum >= 0) gKp.maximum = maximum;
  char t[INPUT_TEXT_MAX] = {};
  size_t n = (format & 2) ? 0 : Cap(length);
  for (size_t i = 0; i < n; ++i) {
    if (!text || !text[i]) {
      n = i;
      break;
    }
    t[i] = static_cast<char>(text[i] & 0xFF);
  }
  SetStatus(format);
  SetText8(t, n);
  gKp.changed = 1;
  gKp.replace = 1, gKp.initHead = uint8_t(format);
}

void FillInputBufferBytes2(int maximum, int length, const char* text, int format) {
  if (maximum >= 0) gKp.maximum = maximum;
  size_t n = (format & 2) || !text ? 0 : strnlen(text, Cap(length));
  SetStatus(format);
  SetText8(text, n);
  gKp.changed = 1;
  gKp.replace = 1, gKp.initHead = uint8_t(format);
}

void FillInputBuffer16(int maximum, int length, const char16_t* text) {
  if (maximum >= 0) gKp.maximum = maximum;
  size_t n = std::min(Cap(length), WIDE_TEXT_MAX);
  for (size_t i = 0; i < n; ++i)
    if (!text || !text[i]) {
      n = i;
      break;
    }
  gKp.format = 1;
  SetWide(1, text, n);
  gKp.changed = 1;
  gKp.replace = 1, gKp.initHead = 1;
}

void MarkInputDone() {
  SetStatus(INPUT_DONE);
  gKp.changed = 1;
}

void SaveInputBuffer() {
  ReadSysBytes(SYS_INPUT_BUF, gKp.saved, sizeof gKp.saved);
  gKp.savedLength = gKp.length;
}

void SetInputBufferText() {
  uint8_t b[INPUT_BUF_BYTES];
  std::memcpy(b, gKp.saved, sizeof b);
  const int n = std::clamp(gKp.savedLength, 0, int(INPUT_TEXT_MAX));
  b[2 + n] = 0;
  WriteSysBytes(SYS_INPUT_BUF, b, sizeof b);
  gKp.length = n;
  gKp.format = b[0];
  gKp.changed = 1;
}

void InputBufferText(char out[INPUT_TEXT_MAX + 1]) {
  std::memset(out, 0, INPUT_TEXT_MAX + 1);
  ReadSysBytes(SYS_INPUT_BUF + 2, out, INPUT_TEXT_MAX);
}

uint8_t InputBufferStatus() { return ReadSysByte(SYS_INPUT_BUF); }

const uint8_t* GetWindowDevAddr(int n) {
  ScrRec* w = InputWindow();
  return n < 0 ? nullptr : ScrDesc(w, uint32_t(n));
}

// ---- Starters -----------------------------------------------------------------------------------
void PlaceKeypadWindow(int32_t x, int32_t right, int32_t y, int32_t w, int32_t h, int scattered, uint32_t tick,
                       int32_t* outX, int32_t* outY) {
  if (x == -1) {
    *outX = *outY = -1;
    return;
  }
  const int32_t W = ScreenW(), H = ScreenH();
  int32_t wx = W - right > x ? right : std::max<int32_t>(0, x - w - 8);
  int32_t wy = y;
  if (scattered) {
    auto clampIn = [&](int32_t& v, int32_t size, int32_t room) { v = std::max<int32_t>(8, std::min(v, room - size - 8)); };
    clampIn(wx, w, W);
    clampIn(wy, h, H);
    wx += 128 - int32_t(tick % 256);
    wy += 128 - int32_t((tick / 16) % 256);
    clampIn(wx, w, W);
    clampIn(wy, h, H);
  }
  *outX = wx;
  *outY = wy;
}

int StartInputByType(int type, int isSigned, int initLength, const char16_t* initText, int minLength,
                     const char16_t* minText, int maxLength, const char16_t* maxText, int wide, int32_t x,
                     int32_t right, int32_t y, uint8_t keyOptions, int noWindow, uint16_t keypadScr, int scattered) {
  size_t kp = 0;
  int mode = -1, maximum = 12;
  uint8_t state = INPUT_NUMBER;
  switch (type) {
    case 0: case 1: case 16: kp = kSsNumericKp; mode = isSigned ? 5 : 1; break;
    case 2: case 3: case 6: case 17: case 19: case 30: kp = kSsNumericKp; mode = isSigned ? 7 : 3; break;
    case 8: case 9: case 18:
      kp = kSsHexKp, mode = 9, state = INPUT_HEX;
      if (keypadScr == 0) maximum = 8;
      break;
    case 10: case 11: kp = kSsTextKp, mode = 0, state = INPUT_TEXT; break;
    case 12: kp = kSsNumericKp, mode = isSigned ? 5 : 1, state = INPUT_TYPE12; break;
    case 20: case 21: case 22: kp = kSsFourthKp, mode = 0, state = INPUT_WIDE_TYPES, maximum = 39; break;
    default: break;  // no keypad of their own: the caller names one
  }
  const bool sixteen = wide || type == 12;
  uint16_t scr = keypadScr;
  if (scr == 0) {
    scr = kp ? Sys16(kp) : 0;
    if (mode >= 0) WriteSysWord(SW_KEYPAD_MODE, uint16_t(mode + (sixteen ? 16 : 0)));
  }
  gKp.maximum = maximum;
  if (minLength != 0)
    SetRangeText(minText, minLength, maxText, maxLength);
  else
    ClearRangeText();
  if (sixteen)
    FillInputBufferBytes(maximum, 0, nullptr, INPUT_EDIT_EMPTY);
  else
    FillInputBufferBytes(maximum, initLength, initText, INPUT_EDIT_VALUE);
  Begin(state, scr, keyOptions);
  if (noWindow) return 0;
  if (scr == 0) {
    WriteEngineRunLog((u"No keypad screen for input type " + plat::Utf8ToUtf16(std::to_string(type))).c_str());
    return 0;
  }
  OpenKeypadWindow(scr, x, right, y, scattered);
  return 0;
}

int StartSpecialInput(int length, const char16_t* text, int32_t x, int32_t right, int32_t y, uint8_t keyOptions) {
  FillInputBufferBytes(15, length, text, INPUT_EDIT_VALUE);
  Begin(INPUT_SPECIAL, kSpecialKp, keyOptions);
  OpenKeypadWindow(kSpecialKp, x, right, y, 0);
  return 0;
}

int StartTextInput(int length, const void* text, int maximum, int altFormat, int32_t x, int32_t right, int32_t y,
                   int wideSource, uint8_t keyOptions, uint16_t keypadScr, int noWindow) {
  WriteSysWord(SW_TEXT_INPUT_FLAGS, 1);
  const int format = altFormat ? INPUT_EDIT_EMPTY : INPUT_EDIT_VALUE;
  if (wideSource)
    FillInputBufferBytes(maximum, length, static_cast<const char16_t*>(text), format);
  else
    FillInputBufferBytes2(maximum, length, static_cast<const char*>(text), format);
  const uint16_t scr = keypadScr > 0 ? keypadScr : Sys16(kSsTextInputKp);
  Begin(INPUT_TEXT_INPUT, scr, keyOptions);
  if (!noWindow && scr) OpenKeypadWindow(scr, x, right, y, 0);
  return 0;
}

int StartUnicodeInput(int length, const char16_t* text, int maximum, int32_t x, int32_t right, int32_t y,
                      uint8_t keyOptions) {
  FillInputBuffer16(maximum, length, text);
  if (ReadSysByte(630) & 0x02) {
    WriteSysWord(SW_TEXT_INPUT_FLAGS, 1);
    ResetKeypadInputFlags();
  } else {
    WriteSysWord(SW_TEXT_INPUT_FLAGS, 3);
  }
  const uint16_t scr = Sys16(kSsWideKp);
  Begin(INPUT_TEXT_INPUT, scr, keyOptions);
  if (scr) OpenKeypadWindow(scr, x, right, y, 0);
  return 0;
}

int StartRtlInput(int length, const char16_t* text, int maximum, int32_t x, int32_t right, int32_t y,
                  uint8_t keyOptions) {
  FillInputBuffer16(maximum, length, text);
  const uint16_t scr = Sys16(kSsRtlKp);
  Begin(INPUT_TEXT_INPUT, scr, keyOptions);
  if (scr) OpenKeypadWindow(scr, x, right, y, 0);
  return 0;
}

// ---- The dialog text request --------------------------------------------------------------------
int PostDialogRequest(int kind, const char16_t* text, int textLength, uintptr_t p1, uintptr_t p2, uintptr_t p3,
                      const uint8_t* objCfg, uint8_t* objState) {
  if (textLength < 0 || textLength > kMaxDlgText) return 0;
  if (gDlgPending.load()) return 0;
  gDlg = DlgInputMsg{};
  gDlg.msgId = MSG_DLG_INPUT;
  gDlg.replyTask = PANEL_TASK_ID;
  gDlg.arg4 = static_cast<uintptr_t>(kind);
  gDlg.arg12 = static_cast<uint16_t>(textLength);
  gDlg.arg14 = kMaxDlgText;
  gDlg.arg5 = p1, gDlg.arg6 = p2, gDlg.arg7 = p3;
  for (int i = 0; i < textLength && text; ++i) gDlg.text[i] = text[i];
  gDlgCfg = objCfg;
  gDlgState = objState;
  gDlgScr = GetCurrentScr();
  gKp.state = INPUT_DIALOG;
  gKp.open = 1;
  gDlgPending = 1;
  if (!PostMsg(DIALOG_TASK_ID, &gDlg)) {
    gDlgPending = 0;
    return 0;
  }
  AddPanelState(PANEL_STATE_DIALOG);
  return 1;
}

void OnDialogInputReply(void* rec) {
  auto* m = static_cast<DlgInputMsg*>(rec);
  gDlgPending = 0;
  gKp.open = 0;
  RemovePanelState();
  if (!m || m->result != 0 || !gDlgCfg || !gDlgState) return;
  m->text[DLG_INPUT_TEXT_CHARS - 1] = 0;
  uint16_t type;
  std::memcpy(&type, gDlgCfg, 2);
  int result = -1;
  size_t pressedByte = 2;
  switch (type) {
    case OBJ_TEXT_ENTRY: result = ApplyDialogText_TextEntry(gDlgScr, gDlgCfg, gDlgState, m->text); break;
    case OBJ_RECIPE_SELECTOR: result = ApplyDialogText_RecipeSelector(gDlgScr, gDlgCfg, gDlgState, m->text); break;
    case OBJ_RECIPE_TABLE:
      result = ApplyDialogText_RecipeTable(gDlgScr, gDlgCfg, gDlgState, m->text);
      pressedByte = 3;
      break;
    default: return;
  }
  if (type == OBJ_TEXT_ENTRY && result == 0 && gDlgCfg[58]) return;
  gDlgState[pressedByte] = 0;
  ScrRec* r = gDlgScr;
  if (r && r->objs)
    for (uint16_t i = 0; i < r->objCount; ++i)
      if (r->objs[i].state == gDlgState) {
        SetCurScrRec(r);
        DrawObj(r, i, 0x8);
      }
}

// ---- "?" ----------------------------------------------------------------------------------------
int InputAppendQuestionMark() {
  ScrRec* w = InputWindow();
  ObjEntry* target = nullptr;
  ScrRec* owner = nullptr;
  if (gKp.open && w) target = Target(0, &owner);
  const uint16_t textKp = Sys16(kSsTextInputKp), wideKp = Sys16(kSsWideKp), rtlKp = Sys16(kSsRtlKp);
  const uint16_t n = w ? w->number : 0;
  if (target && target->type == OBJ_RECIPE_SELECTOR && n && (n == textKp || n == wideKp || n == rtlKp)) {
    if (n == textKp) {
      char t[INPUT_TEXT_MAX + 1];
      InputBufferText(t);
      const size_t len = strnlen(t, INPUT_TEXT_MAX);
      if (len < INPUT_TEXT_MAX && len < size_t(std::max(gKp.maximum, 0))) t[len] = '?';
      SetText8(t, strnlen(t, INPUT_TEXT_MAX));
      SetStatus(INPUT_DONE);
    } else {
      AppendWide(n == rtlKp ? char16_t(0x061F) : u'?');
    }
    gKp.changed = 1;
    return 0;
  }
  SetText8("Error!", 6);
  SetStatus(INPUT_DONE);
  gKp.changed = 1;
  return -1;
}

// ---- Commit and cancel --------------------------------------------------------------------------
int CommitInput(int mode, int keepFocus) {
  ScrRec* r = nullptr;
  ObjEntry* e = Target(mode, &r);
  if (!e) return -6;
  int result;
  switch (e->type) {
    case OBJ_NUMERIC_ENTRY: result = CommitInput_NumericEntry(r, e->config, e->state, keepFocus); break;
    case OBJ_TEXT_ENTRY: result = CommitInput_TextEntry(r, e->config, e->state, keepFocus); break;
    case OBJ_WORD_BUTTON: case kWordButtonHotkey: result = CommitInput_WordButton(r, e->config, e->state); break;
    case OBJ_MACRO_NUMERIC_ENTRY: result = CommitInput_MacroNumericEntry(r, e->config, e->state, keepFocus); break;
    case kGCodeEditor: result = GCodeEditor_SetSearchText(r, e->config, e->state); break;
    case kGCodeEditor2: result = GCodeEditor2_SetSearchText(r, e->config, e->state); break;
    case OBJ_STATION_TABLE: case OBJ_RECIPE_SELECTOR: case OBJ_RECIPE_TABLE: result = CommitTableInput(mode); break;
    default: return -6;
  }
  if (result != 0 || mode != 1) return result;
  SetCurrentScr(r);
  // Bit 0 of the next-entry options: the next numeric entry takes the input on.
  if (r->config && (ScrCfg(r->config).U8<scfg::kNextEntry>() & 1) && FocusNextObj(1, OBJ_NUMERIC_ENTRY) == 0) return 2;
  if (!keepFocus && r->focus != NO_ENTRY) {
    const uint16_t f = r->focus;
    SetCurScrRec(r);
    UnfocusObj(f);
    DrawObj(r, f, 0x8);
    r->focus = NO_ENTRY;
  }
  return 0;
}

int CommitFocusedNumeric(int mode) {
  ScrRec* r = nullptr;
  ObjEntry* e = Target(mode, &r);
  if (!e) return -6;
  if (e->type == OBJ_NUMERIC_ENTRY) return WriteObjValue_Req(r, e->config, e->state);
  return ClearObjPressState(r, *e);
}

namespace {
// A station table's cell: 4 time-out (up to 25500), 5 retry count (up to 255), 6 IP address.
int CommitStationTableCell(ScrRec* r, const ObjEntry& e) {
  StationCell cell{};
  if (GetStationTableCell(e.config, e.state, &cell) != 0) return -1;
  char text[INPUT_TEXT_MAX + 1];
  InputBufferText(text);
  uint32_t v = 0;
  uint8_t command;
  switch (cell.column) {
    case 4:
      if (Str2Num_byDataType(text, 0, &v, 0) != 0 || v > 25500) return -1;
      command = 7;
      break;
    case 5:
      if (Str2Num_byDataType(text, 0, &v, 0) != 0 || v > 255) return -1;
      command = 9;
      break;
    case 6:
      if (Str2IpAddress(text, &v) != 0) return -1;
      command = 5;
      break;
    default: return -1;
  }
  if (UpdateStationRecord(cell.link, cell.station, cell.column, v) != 0) return -1;
  std::atomic_ref<uint8_t> busy(gStationCmd.busy);
  // One command at a time: the last one must have been taken.
  while (busy.load()) {
    if (CollectPendingMsgs(0, -1, nullptr, 0) < 0) return -1;
    SleepMs(50);
  }
  gStationCmd.station = cell.station;
  gStationCmd.command = command;
  gStationCmd.value = v;
  busy.store(1);
  const int queue = int(LINK_TASK_ID_BASE) + int(cell.link);
  while (!PostQuiet(queue, &gStationCmd)) {
    if (CollectPendingMsgs(0, -1, nullptr, 0) < 0) {
      busy.store(0);
      return -1;
    }
    SleepMs(50);
  }
  // The link task clears busy when it has taken the command; PanelTask's exit request ends the
  // wait too.
  while (busy.load()) {
    if (CollectPendingMsgs(0, -1, nullptr, 0) < 0) return -1;
    SleepMs(50);
  }
  (void)r;
  // The input has ended: the cell shows the new value unpressed.
  ClearStationTablePress(e.config, e.state);
  return 0;
}
}  // namespace

const StationParamCmd& StationParamRecord() { return gStationCmd; }

int CommitTableInput(int mode) {
  ScrRec* r = nullptr;
  ObjEntry* e = Target(mode, &r);
  if (!e) return -6;
  switch (e->type) {
    case OBJ_STATION_TABLE: return CommitStationTableCell(r, *e);
    case OBJ_RECIPE_SELECTOR: return CommitInput_RecipeSelector(r, e->config, e->state);
    case OBJ_RECIPE_TABLE: return CommitInput_RecipeTable(r, e->config, e->state);
    default: return -6;
  }
}

int ClearObjPressState(ScrRec* r, const ObjEntry& e) {
  (void)r;
  switch (e.type) {
    case OBJ_STATION_TABLE: return ClearStationTablePress(e.config, e.state);
    case OBJ_RECIPE_SELECTOR: e.state[2] = 0; return 0;
    case OBJ_RECIPE_TABLE: e.state[3] = 0; return 0;
    default: return -6;
  }
}

int CancelInput(int mode) {
  if (mode == 0) {
    ScrRec* r = nullptr;
    ObjEntry* e = Target(0, &r);
    if (!e) return 0;
    switch (e->type) {
      case OBJ_TEXT_ENTRY: e->state[2] = 0; return 0;
      case OBJ_NUMERIC_ENTRY: case OBJ_MACRO_NUMERIC_ENTRY: e->state[6] = 0; return 0;
      case OBJ_WORD_BUTTON: case kWordButtonHotkey: case kGCodeEditor2: return 0;
      default: return ClearObjPressState(r, *e);
    }
  }
  ScrRec* w = InputWindow();
  if (!w || w->focus == NO_ENTRY) return -10;
  const uint16_t f = w->focus;
  SetCurScrRec(w);
  UnfocusObj(f);
  DrawObj(w, f, 0x8);
  w->focus = NO_ENTRY;
  return -9999;
}

int RunFocusedScreenAction() {
  auto isButton = [](const ObjEntry* e) { return e && (e->type == kScreenButton || e->type == kScreenButtonHotkey); };
  ScrRec* w = InputWindow();
  ObjEntry* e = w ? EntryOf(w, w->focus) : nullptr;
  if (isButton(e)) return DoObjectScreenAction(e->config, e->state);
  // A button that asked for the login is the pressed object of the screen the login window
  // covered, current again once the window has closed.
  ScrRec* below = GetCurrentScr();
  e = below ? EntryOf(below, below->pressed) : nullptr;
  if (!isButton(e)) return 0;
  below->pressed = NO_ENTRY;
  SetCurScrRec(below);
  return DoObjectScreenAction(e->config, e->state);
}

int RunKeypadKeyHandler() {
  HandleKeypadKey();
  return 0;
}

// ---- Login ----------------------------------------------------------------------------------------
int OpenLoginWindow(int mode) {
  const uint16_t login = Sys16(kSsLoginKp);
  ScrRec* top = GetTopScr();
  if (top && login && top->number == login) return top->slot;
  if (mode == 0 || mode == 3 || mode == 6)
    WriteSysWord(SW_LOGIN_LEVEL, 0);
  else if (mode == 2 || mode == 5)
    WriteSysWord(SW_LOGIN_LEVEL, 9);
  if (mode != 0) gKp.keyOptions = Sys8(kSsKeyOptions);
  gKp.passwordKind = static_cast<uint8_t>(mode);
  ScrOpenRec rec{};
  if (UserOptions() & USER_OPT_NAME_LOGIN) {
    rec.kind = mode == 6 ? 10 : 9;
  } else {
    FillInputBufferBytes(LOGIN_PASSWORD_CHARS, 0, nullptr, INPUT_EDIT_EMPTY);
    Begin(INPUT_PASSWORD, login, gKp.keyOptions);
    rec.kind = 3;
  }
  if (!login) return -1;
  DoScrOperation(6, login, 0, &rec, -1, -1, 0);
  ScrRec* now = GetTopScr();
  return now && now->number == login ? now->slot : -1;
}

namespace {
// 9-digit service access (kinds 2 and 5).
int EvalServiceCode(uint32_t digits, uint32_t value, const char16_t* name) {
  if (digits != 9) return -1;
  if (name) {
    const auto* ss = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]);
    if (!ss || !NamesEqual(ss + kSsSetupUserName, name)) return -2;
  }
  bool ok = value == setup_code::ServiceCodeFromSettings(0);
  if (gKp.passwordKind == 5) ok = ok || value == setup_code::ServiceCodeFromSettings(1);
  if (!ok) return -1;
  SetCurrentUser(USER_OBJECT, 9);
  return 0;
}

int FollowUp() {
  switch (gKp.loginFollowUp) {
    case 0: return 0;
    case 2: return 2;
    case 4: return 4;
    case 3: {
      void* rec = LoginWaitRecord();
      gKp.loginWait = nullptr;
      if (rec) {
        StoreMsgFlag(rec, 11, 1);
        PostMsgRetryUntilStop(MACRO_TASK_ID, rec, 50);
      }
      return 3;
    }
    case 1:
      plat::MessageBox(nullptr, u"Enter Panel Setup mode.", u"TsUp", plat::MB_OK);
      return 0;
    default: return -1;
  }
}
}  // namespace

int EvalPasswordEntry(int withName) {
  char text[INPUT_TEXT_MAX + 1] = {};
  char16_t name[utab::kNameChars + 1] = {};
  if (withName) {
    ReadSysBytes(SYS_LOGIN_PASSWORD, text, LOGIN_PASSWORD_CHARS);
    text[LOGIN_PASSWORD_CHARS] = 0;
    ReadSysBytes(SYS_LOGIN_NAME, name, utab::kNameBytes);
    name[utab::kNameChars] = 0;
  } else {
    InputBufferText(text);
    text[std::clamp(gKp.length.load(), 0, int(INPUT_TEXT_MAX))] = 0;
  }
  const size_t digits = strnlen(text, INPUT_TEXT_MAX);
  if (digits == 0) return -1;
  uint32_t value = 0;
  // Ten digits and more never match: they need not fit 32 bits to be refused.
  if (digits > 9) return -1;
  // Passwords are 32-bit: the 16-bit parse of type 0 would refuse every value above 65535,
  // the 9-digit codes included.
  if (Str2Num_byDataType(text, 0, &value, 1) != 0) return -1;
  const int kind = gKp.passwordKind;
  if (kind == 2 || kind == 5) return EvalServiceCode(uint32_t(digits), value, withName ? name : nullptr);

  uint8_t levelPw[32], levelDigits[8], setup[24];
  ReadSysBytes(SYS_LEVEL_PASSWORDS, levelPw, sizeof levelPw);
  ReadSysBytes(SYS_LEVEL_DIGITS, levelDigits, sizeof levelDigits);
  const bool setupOn = (ReadSysWord(SW_USER_OPTION) & 1) != 0;
  if (setupOn) ReadSysBytes(SYS_SETUP_BLOCK, setup, sizeof setup);
  int level, index = 0;
  {
    std::lock_guard<std::mutex> l(UserTableLock());
    level = FindUserByPassword(levelDigits, levelPw, setupOn ? setup : nullptr, uint32_t(digits), value,
                               UserTableBlock, &index);
    if (level == 0) return -1;
    if (withName) {
      if (level == 9 && index < 0) {
        const auto* ss = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]);
        if (!ss || !NamesEqual(ss + kSsSetupUserName, name)) return -2;
      } else {
        while (!NamesEqual(UserTableBlock + utab::kNames + index * utab::kNameBytes, name)) {
          int next = index + 1;
          if (next >= utab::kEntries) return -1;
          level = FindUserByPassword(levelDigits, levelPw, nullptr, uint32_t(digits), value, UserTableBlock, &next);
          if (level == 0 || next < 0) return -1;
          index = next;
        }
      }
    }
  }
  const uint32_t identity = level == 9 && index < 0 ? USER_DEVELOPER : uint32_t(index);
  if (kind == 0 || kind == 3 || kind == 6) {
    SetCurrentUser(identity, uint32_t(level));
    return 0;
  }
  if (kind == 1 || kind == 4 || kind == 7) {
    if (uint32_t(level) < ReadSysWord(SW_LOGIN_LEVEL)) return -1;
    if (kind == 1) SetCurrentUser(identity, uint32_t(level));
    return FollowUp();
  }
  return -1;
}
