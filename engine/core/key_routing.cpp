#include "engine/core/key_routing.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/touch_routing.h"
#include "engine/macro/mcr_sched.h"
#include "kernel_services.h"
#include "project_records.h"

namespace {

KeyState gKeys;

constexpr size_t kRecScannerMacro = 175;
constexpr uint8_t kNoMacro = 255;
constexpr size_t kSysLoginFlags = 1656;
// The five keypads by their place in PanelTaskState::keypadScr.
enum KeypadKind { kDecimal, kHex, kOctal, kText, kLogin, kKeypads };
// The scanner record (engine/core/panel_task_bind.cpp): count at byte 12, the text at 16, the
// busy flag after the text.
constexpr size_t kScanCount = 12, kScanText = 16, kScanBusy = SCANNER_BUSY_OFFSET;

bool Accepts(KeypadKind k, int32_t ch) {
  switch (k) {
    case kDecimal: return (ch >= '0' && ch <= '9') || ch == '.' || ch == '-';
    case kHex: return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
    case kOctal: return ch >= '0' && ch <= '7';
    case kText: return ch >= 0x20 && ch <= 0xFF;
    case kLogin: return ch >= '0' && ch <= '9';
    default: return false;
  }
}

// The keypad a screen is, or kKeypads.
KeypadKind KeypadOf(const ScrRec* r) {
  if (!r || !r->number) return kKeypads;
  for (int k = 0; k < kKeypads; ++k)
    if (Panel().keypadScr[k] == r->number) return static_cast<KeypadKind>(k);
  return kKeypads;
}

// The command a character stands for, or -1.
int32_t CommandOf(int32_t ch) {
  switch (ch) {
    case 13: return KEYPAD_ENTER;
    case 0x8000: return KEYPAD_CANCEL;
    case 0x8001: return KEYPAD_CLEAR;
    case 8: return KEYPAD_BACKSPACE;
    default: return -1;
  }
}

void SendKey(int kind, int32_t code) {
  Press_KeypadKey(kind, code);
  Action_KeypadKey(kind, code);
}

template <typename T>
T CfgAt(const uint8_t* c, size_t off) {
  T v;
  std::memcpy(&v, c + off, sizeof v);
  return v;
}

// The length of the recipe field a recipe selector edits; false when the project gives none.
bool RecipeFieldLength(const uint8_t* cfg, uint32_t* max) {
  const uint8_t block = cfg[56];
  const uint16_t field = CfgAt<uint16_t>(cfg, 64);
  if (block >= RCP_BLOCKS) return false;
  const uint8_t* rc = RcpBlocks().block[block].config;
  if (!rc || field >= rc[144]) return false;
  // The field records lie in the project; read checked.
  ProjectMem& m = CurrentProjectMem();
  const auto* body = m.Body().data();
  const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  if (!body || !base || base < body) return false;
  const uint64_t at = uint64_t(base - body) + CfgAt<uint32_t>(rc, 148) + 36ull * field + 7;
  const auto v = m.Body().U8(at);
  if (!v) return false;
  *max = *v;
  return true;
}

// The maximum scanner text the pressed object of the keypad's owner takes; false when it takes
// none.
bool ScannerTarget(const ScrRec* owner, uint32_t* max) {
  if (!owner || !owner->number || owner->pressed >= owner->objCount || !owner->objs) return false;
  const ObjEntry& e = owner->objs[owner->pressed];
  const uint8_t* c = e.config;
  if (!c) return false;
  switch (e.type) {
    case OBJ_RECIPE_SELECTOR:
      return (CfgAt<uint16_t>(c, 54) & 0x40) && RecipeFieldLength(c, max);
    case OBJ_TEXT_ENTRY:
      if (!(CfgAt<uint32_t>(c, 96) & 0x800)) return false;
      *max = c[54];
      return true;
    case OBJ_DROP_DOWN_LIST:
      if (!(c[53] & 0x40)) return false;
      *max = 20;
      return true;
    default: return false;
  }
}

void ClearScannerBusy(void* rec) {
  auto* busy = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rec) + kScanBusy);
  std::atomic_ref<uint32_t>(*busy).store(0, std::memory_order_release);
}

}  // namespace

void StartEventMacro(uint8_t macro) {
  if (macro == kNoMacro) return;
  McrBkgReq* req = GetEventMcrReq(macro);
  if (!req) return;
  std::atomic_ref<uint8_t> busy(req->busy);  // MacroTask clears it when the macro ends
  uint8_t idle = 0;
  if (!busy.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) return;
  if (!PostMsgToMacroTsk(req)) busy.store(0, std::memory_order_release);
}

KeyState& Keys() { return gKeys; }

void InitKeyRouting() { gKeys = KeyState{}; }

int FindHotkey(const ScrRec* r, int32_t key) {
  if (key <= 0 || !r || !r->number || !r->config || r->hotkeyLock || !r->hotkeys) return -1;
  const uint16_t n = ScrCfg(r->config).U16<scfg::kHotkeyCount>();
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* pair = r->hotkeys + 4 * i;
    if (CfgAt<uint16_t>(pair, 0) != key) continue;
    const uint16_t index = CfgAt<uint16_t>(pair, 2);
    // A binding to an entry the screen does not have binds nothing.
    return index < r->objCount ? index : -1;
  }
  return -1;
}

int HotkeyResult(int32_t code, int index) {
  PanelTaskState& p = Panel();
  ScrRec* r = GetCurrentScr();
  if (!r) return 0;
  switch (code) {
    case 0:
    case 12:
      p.pressedState = 1;
      r->pressed = static_cast<uint16_t>(index);
      return 1;
    case 3:
      p.pressedState = 2;
      r->pressed = static_cast<uint16_t>(index);
      return 2;
    case 5:
    case 8:
      if (Sys8(kSysLoginFlags) & 1) {
        if (code == 8) r->pressed = static_cast<uint16_t>(index);
        SetLoginFollowUp(code == 8 ? 2 : 0);
        OpenLoginWindow(1);
      }
      return 0;
    default: return 0;
  }
}

void KeyDown(int32_t key, int32_t ch) {
  PanelTaskState& p = Panel();
  if (key == -1) key = 0;
  // A key press cancels a touch press.
  if (p.pressedState != 0) {
    p.pressedState = 0;
    return;
  }
  gKeys.boundKey = 0;
  if (ch < 0) {
    ScrRec* top = GetTopScr();
    const int index = FindHotkey(top, key);
    if (index < 0) {
      p.pressedState = 0;
      return;
    }
    SetCurrentScr(top);
    SetCurScrRec(top);
    const int32_t code = ObjTouch(OBJM_TOUCH_DOWN, -9999, -9999, top->objs[index]);
    gKeys.boundObj = static_cast<uint16_t>(index);
    HotkeyResult(code, index);
    if (code == 5 || code == 8)
      p.pressedState = 0;
    else
      gKeys.boundKey = static_cast<uint16_t>(key);
    return;
  }
  ScrRec* r = GetTopScr();
  SetCurrentScr(r);
  const KeypadKind k = KeypadOf(r);
  if (k != kKeypads) {
    const int32_t cmd = CommandOf(ch);
    if (cmd >= 0)
      SendKey(1, cmd);
    else if (Accepts(k, ch))
      SendKey(0, ch);
  }
  p.pressedState = 0;
}

void KeyUp(int32_t key, int32_t) {
  PanelTaskState& p = Panel();
  p.repeatState = 0;
  if (p.pressedState != 1 && p.pressedState != 2) return;
  p.pressedState = 0;
  if (key <= 0) return;
  ScrRec* r = GetCurrentScr();
  const int index = FindHotkey(r, key);
  if (index >= 0) {
    r->pressed = static_cast<uint16_t>(index);
    SetCurScrRec(r);
    const int32_t code = ObjTouch(OBJM_TOUCH_UP, -9999, -9999, r->objs[index]);
    if (code == 6 || code == 7 || code == 11) return;
  }
  if (IsTopScrKind4099()) {
    CloseTopWindowByTouch();
    p.pressedState = 0;
  }
}

void DrainKeyInput() {
  PanelTaskState& p = Panel();
  if (NoteStartupPicture()) return;
  auto get = EngineFn<int (*)(KbdInput*)>(Engine.knGetKbdInput);
  if (!get) return;
  KbdInput e{};
  for (int guard = 0; guard < 4096 && get(&e); ++guard) {
    const auto key = static_cast<int32_t>(e.key), ch = static_cast<int32_t>(e.ch);
    if (e.type == 1) {
      p.idleSeconds = 0;
      if (IsPanelStateFree() && !Touch().touchLocked) KeyDown(key, ch);
    } else if (e.type == 2 && key == KEY_ESC) {
      // Its release is paired with the event that follows at once.
      KbdInput n{};
      if (!get(&n)) {
        KeyUp(KEY_ESC, ch);
      } else if (static_cast<int32_t>(n.key) & 0x40) {
        KeyDown(static_cast<int32_t>(n.key), static_cast<int32_t>(n.ch));
      } else {
        KeyUp(KEY_ESC, ch);
        KeyDown(static_cast<int32_t>(n.key), static_cast<int32_t>(n.ch));
      }
    } else if (e.type == 2) {
      KeyUp(key, ch);
    }
  }
}

void OnScannerInput(void* rec) {
  if (!rec) return;
  const auto* bytes = static_cast<const uint8_t*>(rec);
  uint32_t count;
  std::memcpy(&count, bytes + kScanCount, sizeof count);
  count = std::min(count, SCANNER_MAX_CHARS);
  auto lowByte = [&](uint32_t i) {
    char16_t c;
    std::memcpy(&c, bytes + kScanText + 2 * i, sizeof c);
    return static_cast<uint8_t>(c & 0xFF);
  };
  const ScrRec* top = GetTopScr();
  uint32_t max = 0;
  if (IsKeypadInputActive() && IsPanelStateFree() && KeypadOf(top) == kText && ScannerTarget(top->owner, &max)) {
    const uint32_t n = std::min({count, max, uint32_t(INPUT_TEXT_MAX)});
    uint8_t text[INPUT_TEXT_MAX + 1];
    for (uint32_t i = 0; i < n; ++i) text[i] = lowByte(i);
    text[n] = 0;
    PutInputBufferText(text, n);
    KeyDown(-1, 13);  // Enter commits the input
    ClearScannerBusy(rec);
    return;
  }
  gKeys.scannerReady = 1;
  for (uint32_t i = 0; i < count; ++i) gKeys.scannerBuf[i] = lowByte(i);
  gKeys.scannerBuf[count] = 0;
  gKeys.scannerBuf[count + 1] = 0;
  gKeys.scannerLen = count;
  StartEventMacro(RecordU8(kRecScannerMacro));
  ClearScannerBusy(rec);
}

size_t GetScannerText(uint8_t* dst, size_t capacity) {
  if (!dst || capacity == 0) return 0;
  if (!gKeys.scannerReady) {
    const size_t n = std::min<size_t>(capacity, 2);
    std::memset(dst, 0, n);
    return n;
  }
  // The text and its terminator, cut to the destination's room and terminated there.
  const size_t n = std::min<size_t>(gKeys.scannerLen + 1, capacity);
  std::memcpy(dst, gKeys.scannerBuf, n);
  dst[n - 1] = 0;
  gKeys.scannerReady = 0;
  return n;
}

int32_t KeyTerminalCode(int32_t ch, int* isCommand) {
  *isCommand = 1;
  switch (ch) {
    case 13: return KEYPAD_ENTER;
    case 27: return KEYPAD_CANCEL;
    case 24: return KEYPAD_CLEAR;
    default: break;
  }
  *isCommand = 0;
  return ch >= 32 && ch <= 127 ? ch : '?';
}

void TextOut260(void* rec) {
  if (!rec) return;
  const uintptr_t n = MsgWord(rec, 1);
  auto type = [](int32_t ch) {
    int cmd;
    const int32_t code = KeyTerminalCode(ch, &cmd);
    SendKey(cmd, code);
  };
  if (n == 1) {
    type(static_cast<int32_t>(MsgWord(rec, 2) & 0xFFFF));
  } else if (n > 1) {
    if (const auto* text = reinterpret_cast<const char16_t*>(MsgWord(rec, 2)))
      for (uintptr_t i = 0; i < n; ++i) type(text[i]);
  }
  if (KernelServices.freeMem) KernelServices.freeMem(rec);
}

namespace {
intptr_t Seam(PanelSeam which, void* rec, intptr_t, intptr_t, intptr_t) {
  switch (which) {
    case PS_DRAIN_KEY_RING: DrainKeyInput(); break;
    case PS_SCANNER_INPUT: OnScannerInput(rec); break;
    case PS_TEXT_OUT_260: TextOut260(rec); break;
    default: break;
  }
  return 0;
}
}  // namespace

void InstallKeySeams() {
  for (PanelSeam s : {PS_DRAIN_KEY_RING, PS_SCANNER_INPUT, PS_TEXT_OUT_260}) SetPanelSeam(s, Seam);
}
