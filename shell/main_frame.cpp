#include "shell/main_frame.h"

#include <algorithm>

#include "platform/resources.h"
#include "platform/window.h"
#include "shell/runtime_app.h"
#include "shell/shell_messages.h"
#include "shell/shell_state.h"
#include "shell/startup_dialog.h"

namespace shell {

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() {
  // The dialog goes with the frame, before the frame's window.
  if (startUp_ && startUp_->hwnd()) startUp_->DestroyWindow();
  startUp_.reset();
  if (TheApp()) TheApp()->SetStartUpDialog(nullptr);
  DestroyWindow();
}

bool CMainFrame::LoadFrame() {
  std::u16string title;
  plat::LoadString(nullptr, kFrameResource, &title);
  return Create(title, kFrameStyle, plat::Rect{});
}

bool CMainFrame::PreCreateWindow(plat::CreateParams& params) {
  plat::DialogTemplate t;
  if (!plat::LoadDialogTemplate(nullptr, kStartUpTemplate, &t)) return false;
  const int width = t.width, height = t.height + plat::GetSystemMetrics(plat::SM_CYCAPTION);
  const int x = (plat::GetSystemMetrics(plat::SM_CXSCREEN) - t.width) / 2;
  const int y = (plat::GetSystemMetrics(plat::SM_CYSCREEN) - t.height) / 2;
  params.rect = plat::Rect{x, y, x + width, y + height};
  params.style |= plat::WS_CAPTION | plat::WS_SYSMENU;
  return true;
}

bool CMainFrame::OnCreate() {
  startUp_ = std::make_unique<TStartUpDlg>();
  if (!startUp_ || !startUp_->Create(hwnd())) return false;
  startUp_->ShowWindow(plat::SW_SHOW);
  if (TheApp()) TheApp()->SetStartUpDialog(startUp_.get());
  const plat::PictureRef icon = plat::LoadIcon(nullptr, kProgramIcon, 32);
  SetIcon(icon, true);
  SetIcon(icon, false);
  SetWindowText(ProgramName());
  return true;
}

void CMainFrame::OnClose() {
  if (plat::IsWindow(ScreenWindow()) || gApplicationRunning) {  // an application runs: the close stops it
    if (startUp_) startUp_->SendMessage(UM_STOP_APPLICATION, 0, 0);
    return;
  }
  if (startUp_ && plat::IsWindowVisible(startUp_->hwnd())) DestroyWindow();
}

intptr_t CMainFrame::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case plat::WM_CREATE:
      return OnCreate() ? 0 : -1;
    case plat::WM_SETFOCUS:
      if (startUp_ && startUp_->hwnd()) plat::SetFocus(startUp_->hwnd());
      return 0;
    case plat::WM_CLOSE:
      OnClose();
      return 0;
    case plat::WM_SYSCOMMAND:
      // The start-up dialog's own system-menu items (below the system's commands) are its own.
      if ((wParam & 0xFFF0) < 0xF000 && startUp_ && startUp_->hwnd()) return startUp_->SendMessage(message, wParam, lParam);
      break;
    default:
      break;
  }
  if (std::find(std::begin(kForwardedToStartUp), std::end(kForwardedToStartUp), message) !=
      std::end(kForwardedToStartUp)) {
    if (startUp_ && startUp_->hwnd()) startUp_->PostMessage(message, wParam, lParam);
    else if (message == UM_OPEN_AND_RUN_APPLICATION) TakeOpenAndRunPath(lParam);  // nobody takes it
    return 0;
  }
  return plat::FrameWnd::WindowProc(message, wParam, lParam);
}

}  // namespace shell
