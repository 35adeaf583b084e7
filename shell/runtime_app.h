#pragma once
// The runtime program's application object: the program folder, the self-update clean-up, the
// single-instance check, the four libraries bound from the program folder, the main frame.
#include <memory>
#include <string>

#include "platform/dialog.h"
#include "platform/types.h"

namespace shell {

class CMainFrame;

// The file names, all in the program folder. "Tavrel HMI Runtime.exe" is this executable.
inline constexpr char16_t kStrresFile[] = u"strres.dll";
inline constexpr char16_t kGfxrtFile[] = u"gfxrt.dll";
inline constexpr char16_t kKernrtFile[] = u"kernrt.dll";
inline constexpr char16_t kCommrtFile[] = u"Commrt.dll";
inline constexpr char16_t kOldProgramFile[] = u"RZ.exc.tmp";

class CHmiRuntimeApp : public plat::WinApp {
 public:
  // The program folder ends with a separator, so a file name can be appended directly.
  explicit CHmiRuntimeApp(std::u16string programFolder);
  ~CHmiRuntimeApp() override;

  bool InitInstance() override;
  int ExitInstance() override;
  // 1: this instance may run; 0: another one runs on this data root.
  int CheckSingleInstance();
  // 1 after trying to delete a left-over "RZ.exc.tmp", 0 when there is none.
  int DeleteOldProgramFile();

  const std::u16string& ProgramFolder() const { return folder_; }
  bool InitFailed() const { return initFailed_; }
  plat::Wnd* StartUpDialog() const { return startUpDlg_; }
  void SetStartUpDialog(plat::Wnd* dlg) { startUpDlg_ = dlg; }

  // Module handles in their order of declaration (nullptr while not loaded).
  plat::HMODULE kernrt = nullptr, gfxrt = nullptr, commrt = nullptr, strres = nullptr;

 private:
  bool BindLibraries();
  std::u16string folder_;
  std::unique_ptr<CMainFrame> frame_;
  plat::Wnd* startUpDlg_ = nullptr;
  bool initFailed_ = false;
};

// With no one at the panel (no SDL presenter), every modal dialog is answered Cancel at once;
// with the SDL presenter the dialog runs. Installed by InitInstance, removed by ExitInstance.
void AnswerDialogsWhenHeadless(bool on);

// This executable's own file name: the file "Tavrel HMI Runtime.exe" stands for.
std::string OwnExeFileName();

// The one application object (nullptr before it is made).
CHmiRuntimeApp* TheApp();

}  // namespace shell
