#pragma once
// The General page of the start-up dialog: the open application, the panel model and the
// runtime version, the buttons that choose and run an application, the four start and safety
// settings (registry DWORDs) and the settings lock behind the setup code.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/dialog.h"

namespace shell {

// 1 while the settings are locked (the link pages read it).
extern std::atomic<uint8_t> gSettingsLocked;

class GenPropPage : public plat::PropertyPage {
 public:
  static constexpr uint32_t kTemplate = 23022;
  static constexpr int kSelect = 101, kRun = 102, kAppName = 103, kModelName = 104, kVersion = 105, kUnlock = 106,
                       kLock = 107, kAutoRunRZ = 1210, kAutoRunApp = 1211, kPswStopApp = 1212, kHideTaskbar = 1240,
                       kReopened = 189;
  GenPropPage();
  bool OnInitDialog() override;
  bool OnCommand(int id, int code, plat::HWND control) override;
  void DoDataExchange(plat::DataExchange& dx) override;
  // The texts from the open application (empty when none is open) and the settings read again.
  void Refresh();

  // The boot-launch entries under HKLM "Init": the program path and its dependencies while on,
  // none while off.
  static void AutoRunRZ(bool on);
  // Where the platform's boot launch finds the runtime program (at most 255 characters).
  static std::u16string ProgramPath();

 private:
  void ReadSettings();
  void ShowAutoRunApp(bool autoRunRZ);
  void OnLockOrUnlock();
  void ApplyLockState();

  std::u16string appName_, modelName_, version_;
  int autoRunRZ_ = 0, autoRunApp_ = 0, pswStopApp_ = 0, hideTaskbar_ = 0;
};

}  // namespace shell
