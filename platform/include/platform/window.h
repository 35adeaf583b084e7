#pragma once
// The retained-mode window layer: window handles in a tree (parent/child, owner, z-order,
// top-most), per-thread message queues with post and send, timers, painting into a canvas
// per top-level window that the layer composes onto the panel display, focus and capture.
//
// Every window belongs to the thread that created it; its messages are handled there.
// PostMessage is safe from any thread. SendMessage to another thread's window waits for
// that thread to handle it (while serving messages sent to the waiting thread). Every call
// below may be made from any thread: destroying, setting a text and the controls' calls run on
// the owner thread as sent messages; showing, enabling, moving, focus and activation change the
// window under the layer's lock and tell its owner thread by a posted message.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"
#include "platform/input.h"
#include "platform/types.h"

namespace plat {

// Window messages (the input messages are in input.h).
constexpr uint32_t WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
                   WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A,
                   WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_PAINT = 0x000F, WM_QUIT = 0x0012,
                   WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018, WM_DRAWITEM = 0x002B, WM_NOTIFY = 0x004E,
                   WM_NCLBUTTONDOWN = 0x00A1, WM_SYSCHAR = 0x0106, WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111,
                   WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115,
                   WM_LBUTTONDBLCLK = 0x0203, WM_NEXTDLGCTL = 0x0028, WM_USER = 0x0400, WM_APP = 0x8000;
// WM_ACTIVATE wParam.
constexpr uintptr_t WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
// System commands (wParam of WM_SYSCOMMAND; the low four bits are free).
constexpr uintptr_t SC_MINIMIZE = 0xF020, SC_CLOSE = 0xF060, SC_MOUSEMENU = 0xF090, SC_RESTORE = 0xF120;
// Non-client hit codes.
constexpr uintptr_t HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2, HTCLOSE = 20;

// Window styles.
constexpr uint32_t WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u, WS_MINIMIZE = 0x20000000u,
                   WS_VISIBLE = 0x10000000u, WS_DISABLED = 0x08000000u, WS_CAPTION = 0x00C00000u,
                   WS_BORDER = 0x00800000u, WS_DLGFRAME = 0x00400000u, WS_VSCROLL = 0x00200000u,
                   WS_HSCROLL = 0x00100000u, WS_SYSMENU = 0x00080000u, WS_THICKFRAME = 0x00040000u,
                   WS_GROUP = 0x00020000u, WS_TABSTOP = 0x00010000u, WS_MINIMIZEBOX = 0x00020000u,
                   WS_MAXIMIZEBOX = 0x00010000u, WS_OVERLAPPED = 0;
constexpr uint32_t WS_OVERLAPPEDWINDOW = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                                         WS_MAXIMIZEBOX;
// Extended styles. WS_EX_DIRECTDRAW marks a window whose client area another party draws on the
// display directly (through DirectDraw and a window clipper): the layer never paints over it.
constexpr uint32_t WS_EX_TOPMOST = 0x00000008u, WS_EX_DIRECTDRAW = 0x00100000u;

// ShowWindow commands.
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9;
// SetWindowPos.
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(uintptr_t(1));
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(~uintptr_t(0));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(~uintptr_t(1));
constexpr uint32_t SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOACTIVATE = 0x10,
                   SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80;
// System metrics.
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CYCAPTION = 4,
              SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8;
PLAT_API int GetSystemMetrics(int which);

// wParam and lParam packing.
inline uintptr_t MakeWParam(uint32_t low, uint32_t high) { return uintptr_t((low & 0xFFFF) | ((high & 0xFFFF) << 16)); }
inline uint32_t LoWord(uintptr_t v) { return uint32_t(v & 0xFFFF); }
inline uint32_t HiWord(uintptr_t v) { return uint32_t((v >> 16) & 0xFFFF); }

struct Msg {
  HWND hwnd = nullptr;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// WM_NOTIFY's lParam points at this header (controls add their fields behind it).
struct NotifyHeader {
  HWND hwndFrom = nullptr;
  int idFrom = 0;
  uint32_t code = 0;
};

class Canvas;
class Wnd;

// What a window's class does with the messages its object leaves to it.
enum class WindowClass { Generic, Dialog, Static, Button, Edit, ListBox, ComboBox, ComboList, Spin, Tab, Tree,
                         Progress };

struct CreateParams {
  WindowClass cls = WindowClass::Generic;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  Rect rect{};  // parent client coordinates (top-level: display); the whole window
  HWND parent = nullptr;  // a child's parent, or a top-level window's owner
  int id = 0;             // control id of a child
  std::u16string text;
  Wnd* object = nullptr;  // receives the window's messages first
  uint32_t controlStyle = 0;  // the class's own style bits (BS_, ES_, SS_ ...)
};

// Creation and destruction. A window is destroyed with its children and the top-level
// windows it owns; its object is told (WM_DESTROY) and detached.
PLAT_API HWND CreateWindowEx(const CreateParams& params);
PLAT_API bool DestroyWindow(HWND w);
PLAT_API bool IsWindow(HWND w);

// Messages and queues.
PLAT_API bool PostMessage(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);
PLAT_API intptr_t SendMessage(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);
PLAT_API bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);
PLAT_API void PostQuitMessage(int exitCode);
// Waits for the next message of this thread's queue; false for WM_QUIT (msg->wParam = code).
PLAT_API bool GetMessage(Msg* msg);
// Like GetMessage without waiting; false when nothing is there. With remove false the message
// stays queued (paint and timer messages are made when removed).
PLAT_API bool PeekMessage(Msg* msg, bool remove = true);
PLAT_API bool TranslateMessage(const Msg* msg);  // characters come from the input path already
PLAT_API intptr_t DispatchMessage(const Msg* msg);
// Offers the message to the PreTranslateMessage hooks of its window's objects, from the window
// up to its top-level window; true when one of them took it.
PLAT_API bool PreTranslateMessage(Msg* msg);
// GetMessage, PreTranslateMessage, dispatch until WM_QUIT; returns its exit code.
PLAT_API int RunMessageLoop();
// Handles what is queued for this thread now, without waiting.
PLAT_API void PumpPendingMessages();
// Calls fn on the thread that owns the window, after the messages queued there before it,
// and returns when it has run (false when the window is gone).
PLAT_API bool RunOnWindowThread(HWND w, const std::function<void()>& fn);
PLAT_API uint32_t GetWindowThreadId(HWND w);

// Timers: WM_TIMER (wParam = id) on the window's thread every `ms` milliseconds.
PLAT_API uintptr_t SetTimer(HWND w, uintptr_t id, uint32_t ms);
PLAT_API bool KillTimer(HWND w, uintptr_t id);

// Default handling of every message that the window's object and class leave.
PLAT_API intptr_t DefWindowProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The tree.
PLAT_API HWND GetParent(HWND w);  // a child's parent, else the owner
PLAT_API HWND GetOwner(HWND w);
PLAT_API HWND GetTopLevel(HWND w);
PLAT_API HWND GetDlgItem(HWND parent, int id);  // a direct child, else any descendant
PLAT_API int GetDlgCtrlID(HWND w);
PLAT_API std::vector<HWND> GetChildren(HWND w);     // back to front
PLAT_API std::vector<HWND> GetTopLevelWindows();    // back to front
PLAT_API HWND FindWindow(std::u16string_view text);  // a top-level window with this title
PLAT_API Wnd* GetWindowObject(HWND w);
PLAT_API WindowClass GetWindowClass(HWND w);

// State. Each may be called from any thread.
PLAT_API bool ShowWindow(HWND w, int command);
PLAT_API bool IsWindowVisible(HWND w);  // the window and every ancestor are visible
PLAT_API bool EnableWindow(HWND w, bool enable);
PLAT_API bool IsWindowEnabled(HWND w);
PLAT_API bool SetWindowText(HWND w, std::u16string_view text);
PLAT_API std::u16string GetWindowText(HWND w);
PLAT_API uint32_t GetWindowStyle(HWND w);
PLAT_API uint32_t GetWindowExStyle(HWND w);
PLAT_API bool SetWindowStyle(HWND w, uint32_t style);
PLAT_API uint32_t GetControlStyle(HWND w);
PLAT_API bool MoveWindow(HWND w, int x, int y, int width, int height, bool repaint = true);
PLAT_API bool SetWindowPos(HWND w, HWND insertAfter, int x, int y, int width, int height, uint32_t flags);
PLAT_API bool GetWindowRect(HWND w, Rect* out);  // display coordinates
PLAT_API bool GetClientRect(HWND w, Rect* out);  // (0, 0, width, height) of the client area
PLAT_API bool ClientToScreen(HWND w, int* x, int* y);
PLAT_API bool ScreenToClient(HWND w, int* x, int* y);
PLAT_API HWND WindowFromPoint(int x, int y);  // the deepest visible window under a display point

// Focus, activation and capture (one display, so one of each).
PLAT_API HWND SetFocus(HWND w);  // returns the window that had it
PLAT_API HWND GetFocus();
PLAT_API HWND SetActiveWindow(HWND w);
PLAT_API HWND GetActiveWindow();
PLAT_API bool SetForegroundWindow(HWND w);
PLAT_API HWND SetCapture(HWND w);
PLAT_API bool ReleaseCapture();
PLAT_API HWND GetCapture();

// Painting. InvalidateRect(nullptr) invalidates the whole client area. A WM_PAINT handler calls
// BeginPaint, draws on the canvas and calls EndPaint, which puts the pixels on the display.
PLAT_API bool InvalidateRect(HWND w, const Rect* rect, bool erase = true);
PLAT_API bool UpdateWindow(HWND w);  // paints now when something is invalid
struct PaintStruct {
  Canvas* canvas = nullptr;
  Rect rcPaint{};  // client coordinates
  bool erase = false;
};
PLAT_API Canvas* BeginPaint(HWND w, PaintStruct* ps);
PLAT_API bool EndPaint(HWND w, const PaintStruct* ps);
// A canvas on the window's client area outside painting (released with ReleaseCanvas; what was
// drawn reaches the display then).
PLAT_API Canvas* GetCanvas(HWND w);
PLAT_API void ReleaseCanvas(HWND w, Canvas* canvas);
// The icon a top-level window shows in its caption (nullptr = none).
PLAT_API bool SetWindowIcon(HWND w, const PictureRef& icon);
// Background colour of a window's client area (erase) as 0x00RRGGBB.
PLAT_API void SetWindowBackground(HWND w, uint32_t rgb);

// The system menu of a top-level window with WS_SYSMENU: a touch on its caption's icon corner
// posts WM_SYSCOMMAND SC_MOUSEMENU, whose default handling shows the menu below the corner and
// waits for a choice; the chosen item's id comes to the window as WM_SYSCOMMAND. A fresh menu
// holds Close (SC_CLOSE). A child's system menu is its top-level window's.
struct Menu;
using HMENU = Menu*;
constexpr uint32_t MF_STRING = 0x0000, MF_SEPARATOR = 0x0800;
PLAT_API HMENU GetSystemMenu(HWND w, bool revert);  // revert: back to the fresh menu, returns nullptr
PLAT_API bool AppendMenu(HMENU menu, uint32_t flags, uintptr_t id, std::u16string_view text);
PLAT_API int GetMenuItemCount(HMENU menu);  // -1 for no menu
PLAT_API uintptr_t GetMenuItemID(HMENU menu, int pos);  // 0 for a separator
PLAT_API std::u16string GetMenuString(HMENU menu, int pos);
// Rows of a shown menu: items kMenuRowHeight pixels high, separators kMenuSeparatorHeight.
constexpr int kMenuRowHeight = 24, kMenuSeparatorHeight = 8, kMenuWidth = 200;

// Moving a top-level window by dragging (as a caption drag does): follows the pen until it is
// lifted. The pen point is in display coordinates. A drag begun from the window's client area
// (a WM_NCLBUTTONDOWN with HTCAPTION that the window posted itself) ends with a WM_LBUTTONUP to it.
PLAT_API bool BeginWindowDrag(HWND w, int penX, int penY);

// The object side of a window (the framework's window class). A derived class handles messages
// in WindowProc (its message map) and passes the rest to Default, the window class's handling.
class PLAT_API Wnd {
 public:
  Wnd() = default;
  virtual ~Wnd();  // destroys the window if it is still there
  Wnd(const Wnd&) = delete;
  Wnd& operator=(const Wnd&) = delete;

  bool CreateEx(const CreateParams& params);  // the object becomes params.object
  bool Attach(HWND w);  // takes a window's messages (a control from a template); false when it has an object
  HWND Detach();
  bool DestroyWindow();
  HWND hwnd() const { return hwnd_; }
  static Wnd* FromHandle(HWND w) { return GetWindowObject(w); }

  virtual intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
  virtual bool PreTranslateMessage(Msg* msg);
  intptr_t Default(uint32_t message, uintptr_t wParam, intptr_t lParam);

  // Handlers that WindowProc calls for the common messages; true = handled.
  virtual bool OnCommand(int id, int code, HWND control);
  virtual intptr_t OnNotify(const NotifyHeader* header, bool* handled);
  virtual void OnTimer(uintptr_t id);

  // Shorthands of the free functions.
  bool ShowWindow(int command) { return plat::ShowWindow(hwnd_, command); }
  bool EnableWindow(bool enable) { return plat::EnableWindow(hwnd_, enable); }
  bool SetWindowText(std::u16string_view t) { return plat::SetWindowText(hwnd_, t); }
  std::u16string GetWindowText() const { return plat::GetWindowText(hwnd_); }
  bool MoveWindow(int x, int y, int w, int h, bool repaint = true) { return plat::MoveWindow(hwnd_, x, y, w, h, repaint); }
  HWND GetDlgItem(int id) const { return plat::GetDlgItem(hwnd_, id); }
  bool PostMessage(uint32_t m, uintptr_t w = 0, intptr_t l = 0) { return plat::PostMessage(hwnd_, m, w, l); }
  intptr_t SendMessage(uint32_t m, uintptr_t w = 0, intptr_t l = 0) { return plat::SendMessage(hwnd_, m, w, l); }
  uintptr_t SetTimer(uintptr_t id, uint32_t ms) { return plat::SetTimer(hwnd_, id, ms); }
  bool KillTimer(uintptr_t id) { return plat::KillTimer(hwnd_, id); }
  bool Invalidate() { return plat::InvalidateRect(hwnd_, nullptr, true); }

 private:
  friend struct WindowAccess;
  HWND hwnd_ = nullptr;
};

}  // namespace plat
