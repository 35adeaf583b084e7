#include "shell/runtime_app.h"

#include <unistd.h>

#include <string>

#include "platform/devices.h"
#include "platform/display.h"
#include "platform/dll.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "shell/callback_services.h"
#include "shell/main_frame.h"
#include "shell/registry_settings.h"
#include "shell/self_update_cleanup.h"
#include "shell/shell_state.h"

namespace shell {
namespace {

CHmiRuntimeApp* gApp = nullptr;
constexpr char16_t kLoadCaption[] = u"Tavrel/HMI Runtime";

void ReportLoadFailure(const std::u16string& path) {
  const uint32_t code = plat::GetLastError();
  plat::MessageBox(nullptr, plat::FormatW(u"Failed to load %s. (Error code = %d)", path.c_str(), int(code)),
                   kLoadCaption, plat::MB_OK | plat::MB_ICONSTOP);
}


}  // namespace

// This executable's own file name: the name "Tavrel HMI Runtime.exe" stands for.
std::string OwnExeFileName() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string_view p(path, size_t(n));
  const size_t slash = p.rfind('/');
  return std::string(p.substr(slash == std::string_view::npos ? 0 : slash + 1));
}

CHmiRuntimeApp* TheApp() { return gApp; }

void AnswerDialogsWhenHeadless(bool on) {
  if (!on) {
    plat::SetDialogResponder(nullptr);
    return;
  }
  plat::SetDialogResponder([](const plat::Dialog&) -> std::optional<intptr_t> {
    if (plat::ActivePresenter() == plat::PresenterKind::Sdl) return std::nullopt;
    return plat::IDCANCEL;
  });
}

CHmiRuntimeApp::CHmiRuntimeApp(std::u16string programFolder) : folder_(std::move(programFolder)) {
  // A host folder keeps its own separator, a system one gets a backslash.
  if (!folder_.empty() && folder_.back() != u'\\' && folder_.back() != u'/')
    folder_.push_back(folder_.find(u'/') != std::u16string::npos ? u'/' : u'\\');
  gApp = this;
}

CHmiRuntimeApp::~CHmiRuntimeApp() {
  if (gApp == this) gApp = nullptr;
}

int CHmiRuntimeApp::DeleteOldProgramFile() { return DeleteOldProgramFileIn(folder_); }

int CHmiRuntimeApp::CheckSingleInstance() {
  // Started by its own self-update while the old instance is still ending.
  if (ReadRegistryDword(u"NewInstance") >= 1) {
    WriteRegistryDword(u"NewInstance", 0);
    return 1;
  }
  const std::string exe = OwnExeFileName();
  if (exe.empty()) return 0;  // no view of the processes
  if (plat::CountProcessesByExeInDataRoot(exe) > 1) {
    plat::MessageBox(nullptr, u"Tavrel/HMI Runtime is already running.", u"Error", plat::MB_OK | plat::MB_ICONSTOP);
    return 0;
  }
  return 1;
}

bool CHmiRuntimeApp::BindLibraries() {
  BindingRecords& b = Bound();
  const std::u16string strresPath = folder_ + kStrresFile;
  strres = plat::LoadLibrary(strresPath);
  if (!strres) {
    ReportLoadFailure(strresPath);
    return false;
  }
  plat::SetResourceModule(strres);
  b.glibArgs.strres = strres;

  // Without the graphics library start-up goes on; a library without its init export counts as
  // not loaded.
  const std::u16string gfxPath = folder_ + kGfxrtFile;
  gfxrt = plat::LoadLibrary(gfxPath);
  using InitGlibFn = int32_t (*)(const GlibInitArgs*, GlibFuncTable*);
  auto initGlib = gfxrt ? reinterpret_cast<InitGlibFn>(plat::GetProcAddress(gfxrt, "InitDll_Glib")) : nullptr;
  if (initGlib) {
    initGlib(&b.glibArgs, &b.glib);
  } else {
    ReportLoadFailure(gfxPath);
    if (gfxrt) plat::FreeLibrary(gfxrt);
    gfxrt = nullptr;
  }

  const std::u16string kernPath = folder_ + kKernrtFile;
  kernrt = plat::LoadLibrary(kernPath);
  auto initKernel = kernrt ? reinterpret_cast<InitDllKernelFn>(plat::GetProcAddress(kernrt, "InitDll_Kernel")) : nullptr;
  if (!initKernel) {
    ReportLoadFailure(kernPath);
    return false;
  }
  initKernel(&b.kernel);
  if (auto setPath = Kernel<kft::SetQuodrunPath>(KF_SetQuodrunPath)) setPath(folder_.c_str());

  const std::u16string commPath = folder_ + kCommrtFile;
  commrt = plat::LoadLibrary(commPath);
  if (!commrt) {
    ReportLoadFailure(commPath);
    return false;
  }
  // Without InitDll_Commrt the download functions stay unbound, silently.
  auto initCommrt = reinterpret_cast<InitDllCommrtFn>(plat::GetProcAddress(commrt, "InitDll_Commrt"));
  b.commrt.word[CR_INIT_DLL_COMMRT] = reinterpret_cast<uintptr_t>(initCommrt);
  if (initCommrt) initCommrt(&b.commrt);
  return true;
}

bool CHmiRuntimeApp::InitInstance() {
  DeleteOldProgramFile();
  if (!CheckSingleInstance() || !BindLibraries()) {
    initFailed_ = true;
    return false;
  }
  plat::InstallPanelDevices();
  AnswerDialogsWhenHeadless(true);

  frame_ = std::make_unique<CMainFrame>();
  if (!frame_->LoadFrame()) {
    frame_.reset();
    initFailed_ = true;
    return false;
  }
  mainWnd = frame_.get();
  SetMainWindow(frame_->hwnd());
  frame_->ShowWindow(plat::SW_SHOW);
  plat::UpdateWindow(frame_->hwnd());
  plat::SetForegroundWindow(frame_->hwnd());
  return true;
}

int CHmiRuntimeApp::ExitInstance() {
  SetMainWindow(nullptr);
  frame_.reset();
  EndProgramWaits();  // none may call into a library freed below
  AnswerDialogsWhenHeadless(false);
  for (plat::HMODULE* m : {&gfxrt, &kernrt, &commrt, &strres}) {
    if (!*m) continue;
    if (m == &strres) plat::SetResourceModule(nullptr);
    plat::FreeLibrary(*m);
    *m = nullptr;
  }
  // The clean-up thread of a self-update has ended before DeleteOldProgramFile returned.
  return plat::WinApp::ExitInstance();
}

}  // namespace shell
