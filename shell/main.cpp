// The runtime program. Waiting for the shell subsystem (start-up dialog, screen window, settings
// pages, package installer): until it lands this binds the libraries from the program folder as
// the program's start-up does, hands the kernel its callback table, opens the application named
// by PreviousApplicationPath, runs it when AutoRunApp is set, and stops it cleanly on SIGINT or
// SIGTERM so the retentive data are written back.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "glib_func_table.h"
#include "kernel_func_table.h"
#include "platform/dll.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "shell_callbacks.h"

namespace {

constexpr char16_t kAppKey[] = u"HKLM\\Software\\Tavrel HMI Runtime";
constexpr char16_t kTitle[] = u"Tavrel HMI Runtime";

plat::HMODULE gStrres = nullptr;
plat::HMODULE gGfx = nullptr;
plat::HMODULE gKern = nullptr;
GlibFuncTable gGlib{};
KernelFuncTable gKernel{};
ShellCallbackTable gShell{};

template <typename Fn>
Fn Word(const KernelFuncTable& t, size_t w) {
  return reinterpret_cast<Fn>(t.word[w]);
}

void ReportLoadFailure(const char16_t* name) {
  const uint32_t code = plat::GetLastError();
  plat::MessageBox(nullptr, plat::FormatW(u"Failed to load %s. (Error code = %d)", name, int(code)), kTitle,
                   plat::MB_OK | plat::MB_ICONSTOP);
}

plat::HMODULE LoadFromProgramFolder(const char16_t* name) {
  return plat::LoadLibrary(plat::JoinPath(plat::ProgramFolder(), name));
}

// Shell callbacks the kernel and the engine call.
void LoadResString(uint32_t id, char16_t* buffer) {
  std::u16string text;
  if (!gStrres || !plat::LoadString(gStrres, id, &text)) text.clear();
  if (text.size() > scb::kResStringChars) text.resize(scb::kResStringChars);
  std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
  buffer[text.size()] = u'\0';
}
intptr_t DoNothing() { return 0; }
intptr_t ReturnMinusOne() { return -1; }
intptr_t ReturnZero() { return 0; }
intptr_t ReturnTrue() { return 1; }

void FillShellCallbacks() {
  auto put = [](size_t w, auto fn) { gShell.word[w] = reinterpret_cast<uintptr_t>(fn); };
  put(SCB_DO_NOTHING, &DoNothing);
  put(SCB_DO_NOTHING_1, &DoNothing);
  put(SCB_LOAD_RES_STRING, &LoadResString);
  put(SCB_CO_INITIALIZE, &DoNothing);
  put(SCB_RETURN_MINUS_ONE, &ReturnMinusOne);
  put(SCB_RETURN_ZERO, &ReturnZero);
  put(SCB_CO_UNINITIALIZE, &DoNothing);
  put(SCB_RETURN_TRUE, &ReturnTrue);
  put(SCB_RETURN_MINUS_ONE_43, &ReturnMinusOne);
  put(SCB_RETURN_ZERO_44, &ReturnZero);
  gShell.word[SCB_GLIB_FUNC_TABLE] = reinterpret_cast<uintptr_t>(&gGlib);
}

// The libraries go back in the reverse order of binding, whichever way main ends.
struct LibrariesBound {
  ~LibrariesBound() {
    for (plat::HMODULE m : {gKern, gGfx, gStrres})
      if (m) plat::FreeLibrary(m);
  }
};

bool EndsWithNoCase(std::u16string_view s, std::u16string_view tail) {
  return s.size() >= tail.size() && plat::EqualsNoCase(s.substr(s.size() - tail.size()), tail);
}

}  // namespace

int main() {
  // Stop requests are taken by sigwait below; every thread started later inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  LibrariesBound bound;
  gStrres = LoadFromProgramFolder(u"strres.dll");
  if (!gStrres) {
    ReportLoadFailure(u"strres.dll");
    return 1;
  }
  // A missing graphics library is reported and start-up goes on.
  if (plat::HMODULE gfx = gGfx = LoadFromProgramFolder(u"gfxrt.dll")) {
    using InitGlibFn = int32_t (*)(const GlibInitArgs*, GlibFuncTable*);
    GlibInitArgs args{gStrres};
    if (auto init = reinterpret_cast<InitGlibFn>(plat::GetProcAddress(gfx, "InitDll_Glib"))) init(&args, &gGlib);
  } else {
    ReportLoadFailure(u"gfxrt.dll");
  }
  gKern = LoadFromProgramFolder(u"kernrt.dll");
  auto initKernel = gKern ? reinterpret_cast<InitDllKernelFn>(plat::GetProcAddress(gKern, "InitDll_Kernel")) : nullptr;
  if (!initKernel) {
    ReportLoadFailure(u"kernrt.dll");
    return 1;
  }
  initKernel(&gKernel);
  Word<kft::SetQuodrunPath>(gKernel, KF_SetQuodrunPath)(plat::ProgramFolder().c_str());
  FillShellCallbacks();
  Word<kft::InitKernel>(gKernel, KF_InitKernel)(&gShell);

  std::u16string app;
  plat::RegQueryString(kAppKey, u"PreviousApplicationPath", &app);
  const bool autoRun = plat::RegReadDword(kAppKey, u"AutoRunApp") != 0;
  if (!EndsWithNoCase(app, u".kq3")) {
    std::fprintf(stderr, "Tavrel HMI Runtime: no application to open (PreviousApplicationPath)\n");
    return 0;
  }
  if (Word<kft::Open>(gKernel, KF_Open)(app.c_str()) != 0) {
    std::fprintf(stderr, "Tavrel HMI Runtime: cannot open %s\n", plat::Utf16ToUtf8(app).c_str());
    return 1;
  }
  if (!autoRun) {
    std::fprintf(stderr, "Tavrel HMI Runtime: %s opened; AutoRunApp is off\n", plat::Utf16ToUtf8(app).c_str());
    Word<kft::DeleteAll>(gKernel, KF_DeleteAll)();
    Word<kft::Exit>(gKernel, KF_Exit)();
    return 0;
  }
  // Without the start-up dialog there is no choice of run mode: links are served by the
  // offline simulation driver, so the panel runs without PLCs attached.
  if (Word<kft::Init>(gKernel, KF_Init)(nullptr, 1, 0) != 1) {
    std::fprintf(stderr, "Tavrel HMI Runtime: the application did not start\n");
    Word<kft::DeleteAll>(gKernel, KF_DeleteAll)();
    Word<kft::Exit>(gKernel, KF_Exit)();
    return 1;
  }
  Word<kft::InitGlib>(gKernel, KF_InitGlib)(nullptr);
  Word<kft::SetWindowReady>(gKernel, KF_SetWindowReady)(1);
  Word<kft::Run>(gKernel, KF_Run)();
  std::fprintf(stderr, "Tavrel HMI Runtime: running %s (stop with Ctrl-C)\n", plat::Utf16ToUtf8(app).c_str());

  int sig = 0;
  sigwait(&stopSignals, &sig);
  std::fprintf(stderr, "Tavrel HMI Runtime: stopping\n");
  Word<kft::CloseThread>(gKernel, KF_CloseThread)(0);
  Word<kft::DeleteAll>(gKernel, KF_DeleteAll)();
  Word<kft::Exit>(gKernel, KF_Exit)();
  return 0;
}
