#include "shell/general_page.h"

#include "platform/controls.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "shell/registry_settings.h"
#include "shell/shell_dialogs.h"
#include "shell/shell_messages.h"
#include "shell/shell_state.h"
#include "shell/startup_dialog.h"

namespace shell {
namespace {

constexpr char16_t kInitKey[] = u"HKLM\\Init";
// Start after the launch entries 20 and 30 (two 16-bit numbers).
constexpr uint8_t kDepend52[4] = {0x14, 0x00, 0x1E, 0x00};
constexpr size_t kProgramPathChars = 255;

}  // namespace

std::atomic<uint8_t> gSettingsLocked{1};

GenPropPage::GenPropPage() : plat::PropertyPage(kTemplate) { gSettingsLocked = 1; }

std::u16string GenPropPage::ProgramPath() {
  std::u16string path = GetStorageFolder() + u"\\Tavrel HMI Runtime\\" + u"Tavrel HMI Runtime.exe";
  if (path.size() > kProgramPathChars) path.resize(kProgramPathChars);
  return path;
}

void GenPropPage::AutoRunRZ(bool on) {
  // The store cannot fail to open a key; a failed write is left silent as a failed open is.
  if (on) {
    plat::RegSetString(kInitKey, u"Launch52", ProgramPath());
    plat::RegSetBinary(kInitKey, u"Depend52", kDepend52, sizeof kDepend52);
  } else {
    plat::RegDeleteValue(kInitKey, u"Launch52");
    plat::RegDeleteValue(kInitKey, u"Depend52");
  }
}

// AutoRunApp only means something while the runtime starts with the system.
void GenPropPage::ShowAutoRunApp(bool autoRunRZ) {
  plat::ShowWindow(GetDlgItem(kAutoRunApp), autoRunRZ ? plat::SW_SHOW : plat::SW_HIDE);
  if (autoRunRZ) {
    autoRunApp_ = int(ReadRegistryDword(u"AutoRunApp"));
  } else {
    autoRunApp_ = 0;
    WriteRegistryDwordV(u"AutoRunApp", 0);
  }
}

void GenPropPage::ReadSettings() {
  autoRunRZ_ = int(ReadRegistryDword(u"AutoRunRZ"));
  ShowAutoRunApp(autoRunRZ_ != 0);
  pswStopApp_ = int(ReadRegistryDword(u"PswStopApp"));
  hideTaskbar_ = int(ReadRegistryDword(u"HideTaskbar"));
}

bool GenPropPage::OnInitDialog() {
  plat::PropertyPage::OnInitDialog();
  plat::EnableWindow(GetDlgItem(kAutoRunRZ), false);
  autoRunRZ_ = int(ReadRegistryDword(u"AutoRunRZ"));
  ShowAutoRunApp(autoRunRZ_ != 0);
  plat::EnableWindow(GetDlgItem(kAutoRunApp), false);
  pswStopApp_ = int(ReadRegistryDword(u"PswStopApp"));
  plat::EnableWindow(GetDlgItem(kPswStopApp), false);
  gSettingsLocked = 1;
  plat::EnableWindow(GetDlgItem(kLock), false);
  plat::EnableWindow(GetDlgItem(kRun), false);
  hideTaskbar_ = int(ReadRegistryDword(u"HideTaskbar"));
  UpdateData(false);
  return true;
}

void GenPropPage::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Text(dx, kAppName, appName_);
  plat::DDX_Text(dx, kModelName, modelName_);
  plat::DDX_Text(dx, kVersion, version_);
  plat::DDX_Check(dx, kAutoRunRZ, autoRunRZ_);
  plat::DDX_Check(dx, kAutoRunApp, autoRunApp_);
  plat::DDX_Check(dx, kPswStopApp, pswStopApp_);
  plat::DDX_Check(dx, kHideTaskbar, hideTaskbar_);
}

void GenPropPage::Refresh() {
  appName_ = ApplicationName();
  char16_t buffer[512] = {};
  if (auto name = Kernel<kft::GetModelName>(KF_GetModelName)) name(buffer, 512);
  buffer[511] = 0;
  modelName_ = buffer;
  buffer[0] = 0;
  if (auto version = Kernel<kft::GetQDVersion>(KF_GetQDVersion)) version(buffer, 512);
  buffer[511] = 0;
  version_ = buffer;
  ReadSettings();
  UpdateData(false);
}

void GenPropPage::ApplyLockState() {
  const bool unlocked = gSettingsLocked == 0;
  plat::EnableWindow(GetDlgItem(kUnlock), !unlocked);
  for (int id : {kLock, kAutoRunRZ, kAutoRunApp, kPswStopApp}) plat::EnableWindow(GetDlgItem(id), unlocked);
}

void GenPropPage::OnLockOrUnlock() {
  if (gSettingsLocked) {
    IddPassword password(this);
    password.mode = 0;  // only the setup code unlocks
    if (password.DoModal() != plat::IDOK) return;
    gSettingsLocked = 0;
  } else {
    gSettingsLocked = 1;
  }
  ApplyLockState();
}

bool GenPropPage::OnCommand(int id, int code, plat::HWND) {
  if (code != int(plat::BN_CLICKED)) return false;
  switch (id) {
    case kSelect:
      plat::PostMessage(MainWindow(), UM_SELECT_APPLICATION, 0, 0);
      return true;
    case kRun:
      plat::PostMessage(MainWindow(), UM_RUN_APPLICATION, 0, 0);
      return true;
    case kUnlock:
    case kLock:
      OnLockOrUnlock();
      return true;
    case kAutoRunRZ:
      UpdateData(true);
      WriteRegistryDwordV(u"AutoRunRZ", uint32_t(autoRunRZ_));
      AutoRunRZ(autoRunRZ_ != 0);
      ShowAutoRunApp(autoRunRZ_ != 0);
      UpdateData(false);
      return true;
    case kAutoRunApp:
      UpdateData(true);
      WriteRegistryDwordV(u"AutoRunApp", uint32_t(autoRunApp_));
      return true;
    case kPswStopApp:
      UpdateData(true);
      WriteRegistryDwordV(u"PswStopApp", uint32_t(pswStopApp_));
      return true;
    case kHideTaskbar:
      UpdateData(true);
      WriteRegistryDwordV(u"HideTaskbar", uint32_t(hideTaskbar_));
      return true;
    default:
      return false;
  }
}

}  // namespace shell
