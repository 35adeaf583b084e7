// Starting programs and documents for the running application: directly from an argument
// vector, never through a shell. A document (not an executable file) opens with xdg-open when
// the host has it.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dll.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "shell/callback_services.h"
#include "shell/shell_state.h"

namespace shell {
namespace {

std::u16string FindOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t colon = dirs.find(':', at);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string dir = dirs.substr(at, colon - at);
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) return plat::Utf8ToUtf16(candidate);
    }
    at = colon + 1;
  }
  return {};
}

// The program itself when the path is an executable file, else its opener with the path.
plat::Process* Start(const char16_t* path) {
  if (!path || !*path) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string host = plat::HostPath(path);
  if (!host.empty() && access(host.c_str(), X_OK) == 0 &&
      !(plat::GetFileAttributes(path) & plat::FILE_ATTRIBUTE_DIRECTORY))
    return plat::LaunchProcess(path, {});
  const std::u16string opener = FindOnPath("xdg-open");
  if (opener.empty() || host.empty()) {
    plat::SetLastError(plat::ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return plat::LaunchProcess(opener, {plat::Utf8ToUtf16(host)});
}

// A wait writes its result into the engine's record and calls the kernel back; the run that
// launched the program may stop first and free the engine. So each wait is known here, and a
// stopped run ends its waits before any library goes: a cancelled wait touches nothing.
struct ProgramWait {
  plat::Process* process = nullptr;
  uintptr_t* record = nullptr;
  plat::Thread* thread = nullptr;
  bool cancelled = false;  // under gWaitsLock
};
constexpr uint32_t kWaitStepMs = 50;

std::mutex gWaitsLock;
std::vector<ProgramWait*> gWaits;

uint32_t Wait2Exit(void* param) {
  auto* w = static_cast<ProgramWait*>(param);
  for (;;) {
    const uint32_t r = plat::WaitForProcess(w->process, kWaitStepMs);
    std::lock_guard<std::mutex> lock(gWaitsLock);
    if (w->cancelled) break;
    if (r == plat::WAIT_TIMEOUT) continue;
    w->record[LR_WAIT_RESULT] = r;
    w->record[LR_PROCESS] = 0;
    if (auto done = Kernel<kft::RunExeDone>(KF_RunExeDone)) done(w->record);
    break;
  }
  plat::CloseProcess(w->process);  // a program still running is reaped when it ends
  return 0;
}

}  // namespace

void ShellExecuteFile(const char16_t* path) { plat::CloseProcess(Start(path)); }

void ShellExecuteFileA(const uint8_t* record) {
  if (!record) return;
  const char* path = reinterpret_cast<const char*>(record + 2);
  ShellExecuteFile(plat::AnsiToUtf16(path).c_str());
}

intptr_t LaunchAndWait(const char16_t* path, uintptr_t* record) {
  if (!record) return 0;
  plat::Process* process = Start(path);
  if (!process) return 0;
  record[LR_PROCESS] = reinterpret_cast<uintptr_t>(process);
  auto* w = new ProgramWait{process, record};
  std::lock_guard<std::mutex> lock(gWaitsLock);
  // Waits whose programs have ended are let go here, so a long run keeps only the live ones.
  std::erase_if(gWaits, [](ProgramWait* done) {
    if (plat::WaitForThread(done->thread, 0) != plat::WAIT_OBJECT_0) return false;
    plat::CloseThread(done->thread);
    delete done;
    return true;
  });
  w->thread = plat::CreateThread(&Wait2Exit, w, false);
  if (!w->thread) {
    delete w;
    record[LR_PROCESS] = 0;
    plat::CloseProcess(process);
    plat::MessageBox(nullptr, u"Failed to create wait2Exit thread.", ProgramName(), plat::MB_OK | plat::MB_ICONSTOP);
    return 0;
  }
  gWaits.push_back(w);
  return 1;
}

void EndProgramWaits() {
  std::vector<ProgramWait*> waits;
  {
    std::lock_guard<std::mutex> lock(gWaitsLock);
    for (ProgramWait* w : gWaits) w->cancelled = true;
    waits.swap(gWaits);
  }
  for (ProgramWait* w : waits) {
    plat::WaitForThread(w->thread, plat::INFINITE);
    plat::CloseThread(w->thread);
    delete w;
  }
}

}  // namespace shell
