// The kernel's small services: shell callbacks, frame window and message boxes, the flag
// pair, program arguments, the paint request, launched programs, scanner input, graphics
// modes and the product identity.
#include "kernel/services_misc.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "draw_msg.h"
#include "kernel/msg_queue.h"
#include "kernel/project_file.h"
#include "kernel_services.h"
#include "platform/window.h"
#include "platform/msgbox.h"
#include "platform/time.h"

namespace kernel {

namespace {

constexpr char16_t kCompanyName[] = u"Tavrel Systems";
constexpr char16_t kProjectFileFilter[] = u"*.KQ3 (Tavrel/HMI Runtime for WinCE files)|*.KQ3|";
constexpr char16_t kDesignerRegistryPath[] = u"Software\\Tavrel Systems\\HMI Designer";
constexpr char16_t kHostRegistryPath[] = u"Software\\VOR Adizura Zederav\\V2.0";

// The paint request is retried and polled at this step.
constexpr uint32_t kDrawStepMs = 10;
constexpr uint32_t kRunExeDoneRetryMs = 50;

struct State {
  ShellCallbackTable shell{};
  std::atomic<plat::HWND> frame{nullptr};
  uint8_t flagPair[2] = {1, 1};
  ProgramArgs args;
  std::u16string registryPath = kDesignerRegistryPath;
  std::atomic<bool> panelRunning{false};
  std::atomic<ScannerTextFn> scanner{nullptr};
  std::mutex drawLock;  // one static DrawMsg: one knDraw at a time
  DrawMsg draw{};
  // knSaveRestoreAddrSettings
  bool addrSaved = false;
  uint32_t addrValue = 0;
  char16_t addrText[21] = {};
  uint8_t addrBytes[10] = {};
};

State& S() {
  static State s;
  return s;
}

int CopyText(std::u16string_view text, char16_t* buf, int cap) {
  if (!buf) return 0;
  if (cap > 0) {
    const size_t n = std::min(text.size(), static_cast<size_t>(cap - 1));
    std::copy_n(text.data(), n, buf);
    buf[n] = 0;
  }
  return static_cast<int>(text.size());
}

}  // namespace

void KeepShellCallbacks(const ShellCallbackTable* table) {
  ShellCallbackTable kept{};
  if (table)
    for (size_t w : kShellWordsKept) kept.word[w] = table->word[w];
  S().shell = kept;
}

const ShellCallbackTable& ShellCallbacks() { return S().shell; }

GlibFuncTable* GlibTable() { return reinterpret_cast<GlibFuncTable*>(S().shell.word[SCB_GLIB_FUNC_TABLE]); }

int KernelBox(std::u16string_view text, unsigned flags, std::u16string_view caption) {
  if (caption.empty()) caption = kProgramTitle;
  plat::HWND owner = S().frame.load();
  int r = plat::MessageBox(owner, text, caption, flags);
  if (r == 0 && owner) r = plat::MessageBox(nullptr, text, caption, flags);
  return r;
}

int KernelQuestion(std::u16string_view text, unsigned flags) {
  return KernelBox(text, flags | plat::MB_TOPMOST | plat::MB_SETFOREGROUND);
}

uint8_t* KernelFlagPair() { return S().flagPair; }

const ProgramArgs& ProgramArguments() { return S().args; }

const std::u16string& KernelRegistryPath() { return S().registryPath; }

void SetPanelTaskRunning(bool running) { S().panelRunning.store(running); }

void SetScannerTextCallback(ScannerTextFn fn) { S().scanner.store(fn); }

bool FrameResizeTarget(bool portrait, int32_t clientWidth, int32_t clientHeight, int32_t modelWidth,
                       int32_t modelHeight, int32_t* newWidth, int32_t* newHeight) {
  const int32_t want = portrait ? modelHeight : modelWidth;
  if (clientHeight == want) return false;
  // The window swaps its two extents: the client height becomes the height word in portrait
  // and the width word in landscape, the width changes by as much the other way.
  const int32_t d = modelHeight - modelWidth;
  *newWidth = clientWidth + (portrait ? -d : d);
  *newHeight = clientHeight + (portrait ? d : -d);
  return true;
}

}  // namespace kernel

using namespace kernel;

TAVREL_EXPORT int knInitProgramArgs(uint8_t first, uint8_t second, uint8_t third) {
  State& s = S();
  s.args = {first, second, third};
  if (first) s.registryPath = kHostRegistryPath;
  return first;
}

TAVREL_EXPORT plat::HWND knGetFrameWnd() { return S().frame.load(); }

TAVREL_EXPORT intptr_t knInitGlib(plat::HWND frame) {
  State& s = S();
  s.frame.store(frame);
  GlibFuncTable* g = GlibTable();
  if (!g) return 0;
  // gqSetWnd keeps the window; it has no result, so the colour-flag-0 path returns 0.
  using SetWndFn = void (*)(plat::HWND, int32_t);
  if (auto setWnd = reinterpret_cast<SetWndFn>(g->word[GLIB_SET_WND])) setWnd(frame, 0);
  auto* colorMode = reinterpret_cast<int32_t*>(g->word[GLIB_COLOR_MODE]);
  auto* portrait = reinterpret_cast<bool*>(g->word[GLIB_PORTRAIT]);
  const Project& p = CurrentProject();
  const kq3::LeView v = p.View();
  const uint32_t colorFlag = p.loaded() ? v.U32(p.modelInfo + kq3::mi::kColorFlag).value_or(0) : 0;
  const uint32_t depth = p.loaded() ? v.U32(p.modelInfo + kq3::mi::kColorDepth).value_or(0) : 0;
  const uint8_t orientation = p.loaded() ? v.U8(p.modelInfo + kq3::mi::kOrientation).value_or(0) : 0;
  int32_t mode;
  bool port = false;
  intptr_t result;
  if (colorFlag == 0) {
    mode = 0;
    result = 0;
  } else if (depth == 8) {
    mode = 1;
    result = 0;
  } else {
    mode = depth == 16 ? 2 : 3;
    port = orientation == 1;
    result = mode;
  }
  if (colorMode) *colorMode = mode;
  if (portrait) *portrait = port;
  return result;
}

TAVREL_EXPORT int knDraw(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  State& s = S();
  if (!s.panelRunning.load()) return 0;
  std::lock_guard<std::mutex> guard(s.drawLock);
  DrawMsg& m = s.draw;
  m.msgId = MSG_REDRAW_AREA_INCL;
  m.left = left;
  m.top = top;
  m.right = right;
  m.bottom = bottom;
  std::atomic_ref<uint8_t> done(m.done);
  for (;;) {
    done.store(DRAW_MSG_PENDING, std::memory_order_release);
    // PanelTask may stop at any time: the window thread never waits for a task that is gone.
    for (;;) {
      if (!s.panelRunning.load()) return 0;
      const int r = knPostMsgFront(MsgQueueTable()[PANEL_TASK_ID], &m);
      if (r == KN_POST_STORED) break;
      if (r != KN_POST_QUEUE_FULL) return 0;
      plat::Sleep(kDrawStepMs);
    }
    uint8_t d;
    while ((d = done.load(std::memory_order_acquire)) == DRAW_MSG_PENDING) {
      if (!s.panelRunning.load()) return 0;
      plat::Sleep(kDrawStepMs);
    }
    if (d != DRAW_MSG_POST_AGAIN) return 0;
  }
}

TAVREL_EXPORT int knRunExeDone(void* record) {
  if (!record) return 0;
  uintptr_t slot;
  std::memcpy(&slot, static_cast<uint8_t*>(record) + sizeof(uintptr_t), sizeof slot);
  // The slot comes from the caller's record: only a real slot is posted to.
  if (slot >= static_cast<uintptr_t>(TASK_SLOT_COUNT)) return 0;
  while (knPostMsg(MsgQueueTable()[slot], record) == KN_POST_QUEUE_FULL) plat::Sleep(kRunExeDoneRetryMs);
  return 0;
}

TAVREL_EXPORT intptr_t knAddUsbScannerInput(intptr_t a, intptr_t b, intptr_t c) {
  // The engine's scanner entry (PanelTaskEntries word 11), kept by the task start-up.
  ScannerTextFn fn = S().scanner.load();
  return fn ? fn(a, b, c) : 0;
}

TAVREL_EXPORT void knPopUpCommErrMsg(int flag) { S().flagPair[0] = flag != 0; }

TAVREL_EXPORT int knGetProgName_KN(char16_t* buf, int cap) { return CopyText(kProgramTitle, buf, cap); }

TAVREL_EXPORT int knGetCompanyName(char16_t* buf, int cap) { return CopyText(kCompanyName, buf, cap); }

TAVREL_EXPORT const char16_t* knGetZr3FileFilter() { return kProjectFileFilter; }

int knResizeFrameWnd(int mode) {
  const bool portrait = mode == 1;
  if (GlibFuncTable* g = GlibTable())
    if (auto* p = reinterpret_cast<bool*>(g->word[GLIB_PORTRAIT])) *p = portrait;
  const Project& pr = CurrentProject();
  if (!pr.loaded() || pr.View().U8(pr.modelInfo + kq3::mi::kOrientation).value_or(0) != 2) return 0;
  plat::HWND frame = S().frame.load();
  plat::Rect client, window;
  if (!plat::GetClientRect(frame, &client) || !plat::GetWindowRect(frame, &window)) return 0;
  const int32_t cw = client.right - client.left, ch = client.bottom - client.top;
  const int32_t mw = pr.View().I32(pr.modelInfo + kq3::mi::kWidth).value_or(0);
  const int32_t mh = pr.View().I32(pr.modelInfo + kq3::mi::kHeight).value_or(0);
  int32_t w, h;
  if (FrameResizeTarget(portrait, cw, ch, mw, mh, &w, &h))
    plat::SetWindowPos(frame, nullptr, 0, 0, window.right - window.left + (w - cw), window.bottom - window.top + (h - ch),
                       plat::SWP_NOMOVE | plat::SWP_NOZORDER);
  return 0;
}

int knMessageBox(const char16_t* text, const char16_t* caption, unsigned flags) {
  return plat::MessageBox(nullptr, text ? text : u"", caption ? caption : u"", flags);
}

int knGetRec6(int, uint8_t* out6) {
  if (out6) std::memset(out6, 0, 6);
  return 0;
}

int knSaveRestoreAddrSettings(int mode, uint32_t* value, char16_t* text, uint8_t* bytes) {
  State& s = S();
  if (mode == 0) {
    if (value) s.addrValue = *value;
    if (text) std::copy_n(text, 21, s.addrText);
    if (bytes) std::copy_n(bytes, 10, s.addrBytes);
    s.addrSaved = true;
    return 0;
  }
  if (s.addrSaved) {
    if (value) *value = s.addrValue;
    if (text) std::copy_n(s.addrText, 21, text);
    if (bytes) std::copy_n(s.addrBytes, 10, bytes);
  } else {
    if (value) *value = 0;
    if (text) text[0] = u'1', text[1] = 0;
    if (bytes) bytes[0] = '1', bytes[1] = 0;
  }
  return 0;
}
