#include "shell/receive_page.h"

#include "platform/controls.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "shell/general_page.h"
#include "shell/registry_settings.h"
#include "shell/runtime_app.h"
#include "shell/shell_messages.h"
#include "shell/shell_state.h"

namespace shell {
namespace {

constexpr char16_t kReady[] = u"Ready to receive the download...";

std::u16string EntryName(const void* entry) {
  const auto* e = static_cast<const PrpEntry*>(entry);
  return e && e->name ? std::u16string(e->name) : std::u16string{};
}

}  // namespace

IdpReceive::IdpReceive() : plat::PropertyPage(kTemplate) {}

IdpReceive::~IdpReceive() {
  if (hwnd()) DestroyWindow();
}

prp::PrpFolders IdpReceive::Folders() {
  prp::PrpFolders f;
  f.program = TheApp() ? TheApp()->ProgramFolder() : plat::ProgramFolder();
  f.storage = u"\\" + GetStorageFolder();
  return f;
}

void IdpReceive::Show(int id, bool on) { plat::ShowWindow(GetDlgItem(id), on ? plat::SW_SHOW : plat::SW_HIDE); }

void IdpReceive::Switch(uint32_t stop) {
  if (auto sw = Commrt<crt::SwitchReceiving>(CR_SWITCH_RECEIVING)) sw(stop);
}

void IdpReceive::SetTimerMs(uint32_t ms) {
  SetTimer(kTimer, ms);
  timerMs_ = ms;
}

void IdpReceive::KillPageTimer() {
  KillTimer(kTimer);
  timerMs_ = 0;
}

void IdpReceive::Ready() {
  SetDlgItemText(kStatus, kReady);
  plat::SendMessage(GetDlgItem(kProgress), plat::PBM_SETPOS, 0, 0);
}

bool IdpReceive::OnInitDialog() {
  plat::PropertyPage::OnInitDialog();
  poll_ = 0;
  for (int id : {kMode3, kMode1, kHiddenA, kHiddenB, kProgress, kStatus}) Show(id, false);
  SelectMode(restored_);
  Switch(autoReceive_ || receiving_ ? 0 : 1);
  plat::HWND bar = GetDlgItem(kProgress);
  plat::SendMessage(bar, plat::PBM_SETRANGE32, 0, 100);
  plat::SendMessage(bar, plat::PBM_SETSTEP, 1, 0);
  Ready();
  return true;
}

void IdpReceive::SelectMode(int mode) {
  switch (mode) {
    case 2:
      CheckRadioButton(kMode3, kMode1, kMode2);
      OnMode2();
      break;
    case 1:
      CheckRadioButton(kMode3, kMode1, kMode1);
      mode_ = 1;
      break;
    case 3:
      CheckRadioButton(kMode3, kMode1, kMode3);
      mode_ = 3;
      break;
    case 4:
      CheckRadioButton(kMode3, kMode1, kMode4);
      OnMode4();
      break;
    default:
      CheckRadioButton(kMode3, kMode1, kMode2);
      break;
  }
}

void IdpReceive::Restore(uint32_t value) {
  const uint8_t low = uint8_t(value);
  autoReceive_ = low == 1;
  receiving_ = low == 2;
  restored_ = int32_t(value >> 8 & 0xFF);
  SelectMode(restored_);
  if (autoReceive_) {
    Show(kStartStop, false);
    Show(kProgress, true);
    Show(kStatus, true);
    CheckDlgButton(kAuto, 1);
    Switch(0);
    SetTimerMs(kIdleMs);
  } else if (receiving_) {
    Show(kAuto, false);
    SetDlgItemText(kStartStop, u"Stop");
    Switch(0);
    Show(kProgress, true);
    Show(kStatus, true);
    SetTimerMs(kIdleMs);
  } else {
    SetDlgItemText(kStartStop, u"Start");
    Switch(1);
    Show(kProgress, false);
    Show(kStatus, false);
    KillPageTimer();
  }
}

uint32_t IdpReceive::StoredParas() const {
  const uint32_t low = autoReceive_ ? 1 : receiving_ ? 2 : 0;
  return low | uint32_t(uint8_t(mode_)) << 8;
}

void IdpReceive::OnStartStop() {
  if (!receiving_) {
    SetDlgItemText(kStartStop, u"Stop");
    Show(kAuto, false);
    Switch(0);
    Show(kProgress, true);
    Show(kStatus, true);
    Ready();
    receiving_ = 1;
    SetTimerMs(kIdleMs);
  } else {
    SetDlgItemText(kStartStop, u"Start");
    Show(kAuto, true);
    Switch(1);
    Show(kProgress, false);
    Show(kStatus, false);
    receiving_ = 0;
    KillPageTimer();
  }
}

void IdpReceive::OnAuto() {
  if (autoReceive_) {
    Show(kStartStop, true);
    Show(kProgress, false);
    Show(kStatus, false);
    autoReceive_ = 0;
    Switch(1);
  } else {
    Show(kStartStop, false);
    Show(kProgress, true);
    Show(kStatus, true);
    Ready();
    autoReceive_ = 1;
    Switch(0);
  }
}

void IdpReceive::OnMode2() {
  mode_ = 2;
  Show(kPackageText, false);
  Show(kOpen, false);
  Show(kAuto, true);
  Show(kStartStop, true);
  Switch(autoReceive_ || receiving_ ? 0 : 1);
}

void IdpReceive::OnMode4() {
  // The mode kept for the next start stays the one chosen before.
  Show(kPackageText, true);
  Show(kOpen, true);
  Show(kAuto, false);
  Show(kStartStop, false);
  Switch(1);
}

void IdpReceive::SetPolling(int flag) {
  if (flag) {
    poll_ = 1;
    SetTimerMs(kPollMs);
  } else {
    poll_ = 0;
    SetDlgItemText(kStatus, u"Receive Done!");
    plat::SendMessage(GetDlgItem(kProgress), plat::PBM_SETPOS, 100, 0);
    SetTimerMs(kIdleMs);
  }
}

void IdpReceive::Poll() {
  if (!poll_) return;
  auto get = Commrt<crt::GetReceiveState>(CR_GET_RECEIVE_STATE);
  if (!get) return;
  uint32_t state = 0, progress = 0;
  const void* entry = nullptr;
  get(&state, &entry, &progress);
  const int32_t s = int32_t(state);
  if (s > 0) {
    SetDlgItemText(kStatus, u"Receiving...... " + EntryName(entry));
    plat::SendMessage(GetDlgItem(kProgress), plat::PBM_SETPOS, progress, 0);
  } else if (s < 0) {
    plat::MessageBox(hwnd(), u"Communication Error!", EntryName(entry), 0);
    Ready();
  }
}

void IdpReceive::OnOpenPackage() {
  plat::FileChooser chooser;
  chooser.owner = hwnd();
  chooser.defaultExt = u"prp";
  chooser.filter = u"Panel Runtime Package (*.prp)|*.prp||";
  chooser.flags = 0x1804;
  if (plat::ShowFileChooser(chooser) != plat::IDOK) return;
  const prp::ImportResult r = prp::ImportRuntimePackage(chooser.path, &table_, Folders(), prp::GetPanelModelNumber());
  if (r.error != 0) plat::MessageBox(hwnd(), prp::PackageErrorText(r.error), u"Prp File Error!", 0);
  plat::PostMessage(MainWindow(), UM_INSTALL_PACKAGE, r.mask, reinterpret_cast<intptr_t>(table_.get()));
}

bool IdpReceive::OnCommand(int id, int code, plat::HWND) {
  if (code != int(plat::BN_CLICKED)) return false;
  switch (id) {
    case kStartStop:
      OnStartStop();
      return true;
    case kAuto:
      OnAuto();
      return true;
    case kMode2:
      OnMode2();
      return true;
    case kMode4:
      OnMode4();
      return true;
    case kMode3:
      mode_ = 3;
      return true;
    case kMode1:
      mode_ = 1;
      return true;
    case kOpen:
      OnOpenPackage();
      return true;
    default:
      return false;
  }
}

intptr_t IdpReceive::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == plat::WM_TIMER && wParam == kTimer) {
    Poll();
    return 0;
  }
  if (message == plat::WM_DESTROY) table_.reset();
  return plat::PropertyPage::WindowProc(message, wParam, lParam);
}

}  // namespace shell
