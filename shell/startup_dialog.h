#pragma once
// The start-up dialog: the pages (General, one per link, Receive) beside a tree of the open
// application and its links. It registers the shell's callbacks with the kernel, reopens the
// last application (and runs it when AutoRunApp is set), opens, runs and stops applications
// on the screen window and keeps each application's link settings in its ".lpd" file.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "shell/general_page.h"
#include "shell/keypad_frame.h"
#include "shell/link_pages.h"
#include "shell/receive_page.h"
#include "shell/screen_window.h"
#include "shell_callbacks.h"

namespace shell {

constexpr uint32_t UM_STARTUP_NOTIFY = 0xBD1;
constexpr uintptr_t kAboutCommand = 16;

// The open application's name (its file name without folder and extension), empty when none.
const std::u16string& ApplicationName();
// The open application's link-parameter file (".lpd").
const std::u16string& LinkParamFilePath();
// The start-up dialog's window (nullptr while there is none).
plat::HWND StartUpDialogWindow();

// Whether the offline simulation runs the links: TAVREL_HMI_SIMULATION=offline.
int OfflineSimulationRequested();

// The keypad frame's layout for a model (-1: none, 200: the panel models with keys).
int KeypadLayoutOf(int modelId, bool orientationSwitchable);

class CAboutDlg : public plat::Dialog {
 public:
  explicit CAboutDlg(plat::Wnd* parent) : plat::Dialog(23001, parent) {}
  bool OnInitDialog() override;
};

class TStartUpDlg : public plat::Dialog {
 public:
  static constexpr uint32_t kTemplate = 23024;
  static constexpr int kTab = 1204, kTree = 1173, kExit = 104;
  TStartUpDlg();
  ~TStartUpDlg() override;

  bool OnInitDialog() override;
  bool OnCommand(int id, int code, plat::HWND control) override;
  intptr_t OnNotify(const plat::NotifyHeader* header, bool* handled) override;
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  // 1 opened, 0 not opened.
  int OpenApplication(const std::u16string& path);
  void RunApplication();
  void SelectApplication();
  // An application runs while its screen window is there.
  bool Running() const { return screen_ && screen_->hwnd(); }
  // The end of the program: the running application closes without a question.
  void StopForShutdown() { CloseScreenWindow(); }

  plat::TabCtrl& Tabs() { return tab_; }
  plat::TreeCtrl& Tree() { return tree_; }
  GenPropPage& General() { return general_; }
  LinkPropPage& SerialPage() { return serial_; }
  LinkPropPage_E& EthernetPage() { return ethernet_; }
  // The page shown now (nullptr when none is).
  plat::Dialog* ShownPage();
  IdpReceive& ReceivePage() { return receive_; }

  // Moves an extracted file into place with the source's time: 1 moved, 0 failed (its message
  // shown).
  static int MakeDesFile(const std::u16string& source, const std::u16string& destination);
  // The installer of UM_INSTALL_PACKAGE: mask of changed kinds, the imported entry table.
  void InstallPackage(uint32_t mask, const PrpEntryTable* table);
  R7700Window* Screen() const { return screen_.get(); }
  CKeypadFrameWnd* Frame() const { return frame_.get(); }

 private:
  void OpenLastApplication();
  // Opens an application as when the operator chooses it: false when it does not open.
  bool OpenChosenApplication(const std::u16string& path);
  void FillTreeAndTabs();
  void ResetToNoApplication();
  void ShowOnly(plat::Dialog* page);
  void OnTreeSelection(plat::HTREEITEM item);
  void OnTabSelection(int tab);
  bool AskStopPassword();
  void CloseScreenWindow();
  void Stop();
  void OpenAndRun(const std::string& path);
  void ShowReceivePage(uintptr_t flagAddress);
  void Leave();
  void OnDestroy();
  void SetRunEnabled(bool on);

  plat::TabCtrl tab_;
  plat::TreeCtrl tree_;
  plat::ImageList images_;
  GenPropPage general_;
  LinkPropPage serial_;
  LinkPropPage_E ethernet_;
  IdpReceive receive_;
  std::unique_ptr<R7700Window> screen_;
  std::unique_ptr<CKeypadFrameWnd> frame_;
  uint8_t initialised_ = 0;
  ShellCallbackTable table_{};
  bool destroyed_ = false;
};

}  // namespace shell
