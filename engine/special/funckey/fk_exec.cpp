/*
 * Runs a function key by its code and the phase of the touch. Each code belongs either to the
 * press switch or to the release switch, with the file codes counted as release, and FkSwitchOf
 * decides which. ExecuteFunctionKey calls the matching switch and then, unless the action was
 * refused or ends early, the after-steps that write a value, log the operation and set the user
 * level. A held key goes through RepeatFunctionKey instead, which has no after-steps.
 */
#include "engine/special/funckey/fk_exec.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/focus.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_task_loop.h"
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
#include "kernel_services.h"
#include "msg_id.h"
#include "shell_callbacks.h"

namespace {

constexpr uint32_t RETRY_MS = 50;
constexpr uint16_t kNoIndex = 65535;
constexpr uint16_t kFlagSetUser = 0x8000;
constexpr size_t kUserLevel = 0x46;
constexpr int32_t kBacklightMax = 10;
constexpr uint16_t kOpLogObjects = 0x40;
constexpr uint32_t kEvOpLogCleared = 102;
constexpr uint8_t kLoginSubCode = 3;
// These are message numbers, sent by key codes 21 and 22; they have nothing to do with key codes
// 57 and 58, which scroll.
constexpr uintptr_t MSG_RCP_BLOCK_57 = 57, MSG_RCP_BLOCK_58 = 58;

// The level is kept here and steps within 0-10; it is not read back from the hardware.
int32_t gBacklight = 4;
IdleScrMsg gLogin{MSG_SCR_CMD, 0, kLoginSubCode, 0};
uintptr_t gRcp57[1] = {MSG_RCP_BLOCK_57};
uintptr_t gRcp58[1] = {MSG_RCP_BLOCK_58};
uintptr_t gResetAlarmLog[2] = {MSG_RESET_ALARM_LOG, 0};
uintptr_t gClearAlarmCounts[1] = {MSG_CLEAR_ALARM_COUNTS};
uintptr_t gStopSound[1] = {MSG_STOP_SOUND};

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

// The scroll command of codes 50-61, 65-67 and 94 (-1: not a plain scroll code).
int32_t ScrollCommandOf(uint8_t code) {
  // Command 0 is a real one (code 61), so "none" has to be -1 and callers test for >= 0. Code 57
  // is left out because it scrolls an object directly.
  switch (code) {
    case 50: return 22; case 51: return 23; case 52: return 2; case 53: return 3; case 54: return 21;
    case 55: return 24; case 56: return 1; case 58: return 20; case 59: return 25; case 60: return 5;
    case 61: return 0; case 65: return 28; case 66: return 29; case 67: return 30; case 94: return 31;
    default: return -1;
  }
}

void AfterSteps(ScrRec* r, const uint8_t* cfg) {
  const uint16_t flags = U16(cfg, fkcfg::kFlags);
  const uint16_t desc = U16(cfg, fkcfg::kDoneDesc);
  // A file choice handed to the dialog writes when the dialog answers.
  const bool toDialog = FkFileRowOf(cfg[fkcfg::kCode]) && (cfg[fkcfg::kFileOptions] & fkcfg::kOptDialog);
  // The write is skipped when the key has no descriptor, when the screen does not know it, or when
  // the dialog will do it later. Logging and the user level below do not depend on it.
  if (desc != kNoIndex && !toDialog) {
    if (const uint8_t* d = ScrDesc(r, desc))
      SendWriteAction(d, (flags & fkcfg::kFlagWriteValue) ? 1 : 0, U32(cfg, fkcfg::kDoneWrite));
  }
  // Without a screen the operation is logged under screen number 0.
  if (flags & fkcfg::kFlagLog) LogOperation(r ? r->number : 0, U16(cfg, fkcfg::kOwnIndex), 0, nullptr, 0);
  if (flags & kFlagSetUser) SetCurrentUser(USER_OBJECT, cfg[kUserLevel]);
}

// Code 57: the object's own scroll row, on an index that lies in the screen's list.
void ScrollObjectDirect(ScrRec* r, uint16_t index) {
  if (!r || index == kNoIndex || index >= r->objCount || !r->objs) return;
  // ObjScroll is given only the object, so its screen is made current first.
  SetCurScrRec(r);
  ObjScroll(4, r->objs[index]);
}

void SetBacklightStep(int step) {
  // Clamped, so a step up at 10 stays 10 and a step down at 0 stays 0; the level is sent to the
  // panel either way.
  gBacklight = std::clamp(gBacklight + step, int32_t{0}, kBacklightMax);
  SetBacklight(static_cast<uint32_t>(gBacklight));
}

// The press switch: 0 ran (after-steps follow), 14 ran and repeats.
int32_t Press(ScrRec* r, const uint8_t* cfg, uint8_t code) {
  const uint32_t p1 = U32(cfg, fkcfg::kParam1);
  // Plain scroll codes are settled first and never reach the switch below.
  const int32_t scroll = ScrollCommandOf(code);
  if (scroll >= 0) {
    ScrollObjTo(scroll, U16(cfg, fkcfg::kResultDesc));
    return 0;
  }
  switch (code) {
    case 0: SetBacklightStep(1); return 0;
    case 1: SetBacklightStep(-1); return 0;
    // Does nothing itself but still leads to the after-steps, so such a key can write a value, log
    // or change the user.
    case 2: return 0;
    // The result 14 marks the keys that repeat while held; the caller gets it after the
    // after-steps have run.
    case 10: StepFocusedObject(1); return 14;
    case 11: StepFocusedObject(-1); return 14;
    case 12: MoveFocus(1); return 14;
    case 13: MoveFocus(0); return 14;
    case 57: ScrollObjectDirect(r, U16(cfg, fkcfg::kResultDesc)); return 0;
    // The result of opening is not used: the after-steps follow even when the window could not be
    // opened, here and for the other date codes.
    case 92: OpenHistDateDlg(U32(cfg, 0x50), U16(cfg, fkcfg::kLinked), p1); return 0;
    case 93: OpenHistDateTimeDlg(U32(cfg, 0x50), U16(cfg, fkcfg::kLinked), p1); return 0;
    case 126: OpenDeviceDateDlg(U32(cfg, 0x50)); return 0;
    case 127: OpenDeviceDateTimeDlg(U32(cfg, 0x50)); return 0;
    case 135: case 136: case 137: case 138: case 139: case 150:
      RecipeTableRowOp(code, U16(cfg, fkcfg::kLinked));
      return 0;
    default: return 0;
  }
}

// kAfter runs the after-steps and gives 0, kReturn0 gives 0 without them, and kRefused gives -1
// without them.
enum class Rel { kAfter, kReturn0, kRefused };
Rel Ok(int started) { return started ? Rel::kAfter : Rel::kRefused; }

void ShellExecuteText(const uint8_t* cfg) {
  char16_t name[FILE_REQ_PATH_CHARS];
  // A key without a usable name starts nothing.
  if (!FkConfiguredName(U32(cfg, fkcfg::kText), name, std::size(name))) return;
  // The project text goes to the shell unchanged; it launches without a command interpreter.
  if (auto f = EngineFn<scb::ShellExecuteFile>(Engine.shellExecuteFile)) f(name);
}
void StopApplication() {
  // The engine may have no such callback; the key then has no effect beyond its after-steps.
  if (auto f = EngineFn<scb::PostStopApplication>(Engine.postStopApplication)) f();
}
void SetTouchBeep(uint8_t on) {
  Touch().buzzerEnabled = on;
  // The touch flag and the system byte must show the same state. The constant is a word number, so
  // doubling it gives the byte number.
  WriteSysByte(2 * SW_TOUCH_SOUND, on);
}

Rel Release(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint8_t code) {
  const uint32_t p1 = U32(cfg, fkcfg::kParam1);
  // File codes are taken out first and never reach the switch below.
  if (FkFileRowOf(code)) {
    // With the operation log's ring off, the key is refused before any file request is made.
    if (code == 62 && !OpLog().ring.on()) return Rel::kRefused;
    if (code == 114) {
      const uint32_t macro = U32(cfg, fkcfg::kMacro);
      // The macro runs before the file request starts, so the request sees what the macro changed.
      // It has run even if the request is then refused; 0 means no macro.
      if (macro) RunObjMacroW(r, macro);
    }
    // The after-steps run only if the request was started, so a refused one writes and logs
    // nothing.
    return Ok(StartFileReqByCode_FuncKey(cfg, code));
  }
  switch (code) {
    case 3: OpenSetupWindow(); break;
    case 4: PostMsgRetry(PANEL_TASK_ID, &gLogin, RETRY_MS); break;
    case 5: SetCurrentUser(USER_OBJECT, 0); break;
    case 6: CaptureAndSendScreen(r); break;
    case 7: BacklightOff(); break;
    case 8: AckAlarmsByKey(r, p1); break;
    // Only a dialog is opened here, so the after-steps are left out.
    case 14: case 124: FileDialog_FuncKey(cfg); return Rel::kReturn0;
    case 15: return Ok(RequestRcpBlockFileOp(p1 & 0xff));
    case 16: return Ok(RequestRcpFileOp(1, p1 & 0xff));
    case 18:
      // Only the low 16 bits name the language, and choosing the current one again does nothing.
      if ((p1 & 0xffff) != ClampLanguageIndex()) SetLanguage(static_cast<uint16_t>(p1));
      break;
    case 21: PostMsg(MAIN_TASK_ID, gRcp57); break;
    case 22: PostMsg(MAIN_TASK_ID, gRcp58); break;
    case 26: OpenSysScreen8010(); break;
    case 27:
      // The log is cleared before the objects are told, so they find the emptied log when they
      // react.
      InitOpLogger(1);
      BroadcastObjUpdate(kOpLogObjects, kEvOpLogCleared);
      break;
    case 44: ClearDl(p1); break;
    case 45: ClearAllDl(); break;
    case 46:
      // The record is shared by all keys with this code, so the parameter is set anew before each
      // post.
      gResetAlarmLog[1] = p1;
      PostMsg(MAIN_TASK_ID, gResetAlarmLog);
      break;
    case 47: PostMsg(MAIN_TASK_ID, gClearAlarmCounts); break;
    case 68: PlaySoundByKey(cfg); break;
    case 69: PostMsg(SOUND_TASK_ID, gStopSound); break;
    case 70: SaveScreenImage(cfg, state); break;
    case 75: ShellExecuteText(cfg); break;
    case 77: case 91: case 128: case 129: OpenSysPopupWithParams(cfg); break;
    case 79: SetTouchBeep(1); break;
    case 80: SetTouchBeep(0); break;
    case 81: case 99: StopApplication(); break;
    case 89: case 90: RequestBrowseFolderIfFree(); return Rel::kReturn0;
    case 95: OpenSysScreen8042(); break;
    // No action of its own; breaking out still gives the after-steps, unlike the default, which
    // refuses.
    case 98: break;
    case 100: RecordScreenVideo(cfg, state); break;
    case 101: MediaRequestParam(static_cast<uint8_t>(p1)); break;
    case 115: OpenSysScreen8056(); break;
    case 116: FreeDataSet(p1); break;
    case 121: DoScrOperation(2, 8057, 0, nullptr, -1, -1, 0); break;
    default: return Rel::kRefused;
  }
  return Rel::kAfter;
}

// These two lists must match the cases of Press and Release. A code with a case but no entry here
// is never run, and one listed without a case does nothing in Press and is refused in Release.
constexpr uint8_t kPressCodes[] = {0, 1, 2, 10, 11, 12, 13, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61,
                                   65, 66, 67, 92, 93, 94, 126, 127, 135, 136, 137, 138, 139, 150};
constexpr uint8_t kReleaseCodes[] = {3, 4, 5, 6, 7, 8, 14, 15, 16, 18, 21, 22, 26, 27, 44, 45, 46, 47, 68, 69, 70, 75,
                                     77, 79, 80, 81, 89, 90, 91, 95, 98, 99, 100, 101, 115, 116, 121, 124, 128, 129};

}  // namespace

// A level set through this reference reaches the panel only with the next backlight step.
int32_t& FkBacklightLevel() { return gBacklight; }

// Only the action is repeated, so a held key writes its value and logs once, at the press. -1
// tells the caller that the code does not repeat.
int32_t RepeatFunctionKey(uint8_t code) {
  switch (code) {
    case 0: SetBacklightStep(1); return 0;
    case 1: SetBacklightStep(-1); return 0;
    case 10: StepFocusedObject(1); return 0;
    case 11: StepFocusedObject(-1); return 0;
    case 12: MoveFocus(1); return 0;
    case 13: MoveFocus(0); return 0;
    default: return -1;
  }
}

FkSwitch FkSwitchOf(uint8_t code) {
  for (uint8_t c : kPressCodes)
    if (c == code) return FK_PRESS;
  for (uint8_t c : kReleaseCodes)
    if (c == code) return FK_RELEASE;
  // Any code with a file row acts on release without needing an entry in the lists.
  return FkFileRowOf(code) ? FK_RELEASE : FK_NONE;
}

int32_t ExecuteFunctionKey(ScrRec* r, const uint8_t* cfg, uint8_t* state, int phase) {
  if (!cfg) return -1;
  const uint8_t code = cfg[fkcfg::kCode];
  const FkSwitch sw = FkSwitchOf(code);
  // Phase 0 is the press and phase 2 a confirmed key; other values count as the release. Code 5
  // gives 0 and does nothing in phase 0, then acts in the release or confirmed phase. Code 12 acts
  // in phase 0 and gives -1 on release.
  if (phase == 0 || phase == 2) {
    if (sw == FK_PRESS) {
      const int32_t res = Press(r, cfg, code);
      if (phase == 2) return -1;  // a confirmed press-only key: no after-steps
      AfterSteps(r, cfg);
      return res;
    }
    if (phase == 0) return 0;
  }
  // Reached on release, or in phase 2 by a key that is not a press key. Press codes and unknown
  // codes end here with -1.
  if (sw != FK_RELEASE) return -1;
  switch (Release(r, cfg, state, code)) {
    case Rel::kAfter: AfterSteps(r, cfg); return 0;
    case Rel::kReturn0: return 0;
    case Rel::kRefused: return -1;
  }
  return -1;
}
