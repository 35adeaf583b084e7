// The runtime program: the application object's start-up, its message loop and its end. A
// stop signal (SIGINT, SIGTERM), or TAVREL_HMI_RUN_SECONDS passing, ends the program: the
// running application stops, the last frame is written, the main frame closes.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/display.h"
#include "platform/file.h"
#include "platform/mmtimer.h"
#include "platform/window.h"
#include "shell/main_frame.h"
#include "shell/runtime_app.h"
#include "shell/shell_state.h"
#include "shell/startup_dialog.h"

namespace {

// The application's tasks stop first (the window thread may be waiting for PanelTask in a
// paint); then, on the window thread, the frame shown is written and the display closed before
// any window changes, and the main frame goes, which ends the program.
void ShutDown() {
  plat::HWND frame = shell::MainWindow();
  if (!frame) return;
  shell::StopRunningApplicationTasks();
  plat::RunOnWindowThread(frame, [frame] {
    plat::WriteSnapshot();
    plat::CloseDisplay();
    if (auto* dlg = dynamic_cast<shell::TStartUpDlg*>(plat::Wnd::FromHandle(shell::StartUpDialogWindow())))
      dlg->StopForShutdown();
    plat::DestroyWindow(frame);
  });
}

}  // namespace

int main() {
  // Stop requests are taken by sigtimedwait below; every thread started later inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Both helper threads end and are joined before main returns: nothing of the program may
  // still run while the libraries are freed and the process exits.
  std::mutex m;
  std::condition_variable cv;
  bool leaving = false;
  auto leavingNow = [&] {
    std::lock_guard<std::mutex> lock(m);
    return leaving;
  };
  std::thread signals([&, stopSignals] {
    const timespec step{0, 100 * 1000 * 1000};
    while (!leavingNow()) {
      const int sig = sigtimedwait(&stopSignals, nullptr, &step);
      if (sig <= 0) continue;
      if (shell::MainWindow()) ShutDown();
      else if (!leavingNow()) std::_Exit(128 + sig);  // not up yet: nothing to close or write back
    }
  });
  std::thread timeout;
  if (const char* s = std::getenv("TAVREL_HMI_RUN_SECONDS"); s && *s) {
    const long seconds = std::strtol(s, nullptr, 10);
    timeout = std::thread([&, seconds] {
      std::unique_lock<std::mutex> lock(m);
      if (cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return leaving; })) return;
      while (!shell::MainWindow()) {
        if (cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return leaving; })) return;
      }
      lock.unlock();
      ShutDown();
    });
  }

  int code;
  {
    shell::CHmiRuntimeApp app(plat::ProgramFolder());
    code = app.Run();
    if (app.InitFailed()) code = 1;
  }
  {
    std::lock_guard<std::mutex> lock(m);
    leaving = true;
  }
  cv.notify_all();
  if (timeout.joinable()) timeout.join();
  signals.join();
  plat::EndTimerThread();
  return code;
}
