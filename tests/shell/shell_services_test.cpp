// The shell's other services: launching a program and getting its record back, the posted
// requests, the constant entries, the clock, the string loader, the settings, the clean-up
// after a self-update and the main frame.
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/file.h"
#include "platform/time.h"
#include "platform/ui_driver.h"
#include "shell/callback_services.h"
#include "shell/main_frame.h"
#include "shell/registry_settings.h"
#include "shell/runtime_app.h"
#include "shell/self_update_cleanup.h"
#include "shell/startup_dialog.h"
#include "shell/shell_env.h"
#include "shell/shell_messages.h"
#include "shell_callbacks.h"
#include "support/file_read.h"

namespace {

using namespace plat;
namespace fs = std::filesystem;
using tavrel_test::UiThread;

// Calls the shell's callback entries by slot, as raw table words, and watches their effects
// through replaced kernel functions, posted messages, recorded message boxes and files on disk.
// The replaced kernel entries are plain function pointers that cannot capture, so the promise, the
// served list and the counter they write to live at namespace scope. gDone points at a promise
// local to the launch test, which sets it back to null once the record has come back. Windows that
// take posted messages live on a UiThread, and the test thread waits for them to be made, and
// later to be idle, before it relies on their state.
std::promise<uintptr_t*>* gDone = nullptr;
std::vector<std::string> gServed;
std::mutex gServedLock;
// Takes the lock because the notes are written while requests are served on the window's thread,
// not on the test's own.
void Note(std::string s) {
  std::lock_guard<std::mutex> g(gServedLock);
  gServed.push_back(std::move(s));
}

// Passes on the pointer itself, so the test can compare it with the address it handed in. A
// promise accepts one value, so a second report to the same promise would throw.
int RecordingRunExeDone(void* record) {
  if (gDone) gDone->set_value(static_cast<uintptr_t*>(record));
  return 0;
}

// An empty subclass is enough: it gives these tests a suite name of their own and keeps the
// environment's set-up.
class ShellServices : public tavrel_test::ShellEnv {};

TEST_F(ShellServices, LaunchAndWaitHandsTheRecordBackWhenTheProgramHasEnded) {
  // A helper whose path has spaces and ';' (no shell may split it) that exits with 3.
  const fs::path dir = fs::path(root_.path()) / "my tools; v2";
  fs::create_directories(dir);
  const fs::path helper = dir / "helper one;x.sh";
  // The temporary stream closes at the end of this statement, so the script is complete and no
  // longer open for writing when it is started. The marker is named after $0, so it lands beside
  // the helper.
  std::ofstream(helper) << "#!/bin/sh\necho ran > \"$0.ran\"\nexit 3\n";
  fs::permissions(helper, fs::perms::owner_all);
  std::promise<uintptr_t*> done;
  gDone = &done;
  PutKernel(KF_RunExeDone, &RecordingRunExeDone);

  // The five listed words all differ, so a value written into the wrong slot shows up: the 7 must
  // still be found at LR_REPLY_SLOT, and words 0 and 2 must be unchanged.
  uintptr_t record[LR_WORD_COUNT] = {0x1234, 7, 0x55, 0xFFFF, 0};
  auto launch = Word<scb::LaunchAndWait>(SCB_LAUNCH_AND_WAIT);
  // A result of 1 says only that the program was started; its end is reported later through
  // KF_RunExeDone.
  ASSERT_EQ(launch(Utf8ToUtf16(helper.string()).c_str(), record), 1);
  // Fetching the future after the launch loses nothing, because a promise keeps a value that was
  // set earlier.
  std::future<uintptr_t*> back = done.get_future();
  ASSERT_EQ(back.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(back.get(), record);
  gDone = nullptr;
  EXPECT_EQ(record[LR_REPLY_SLOT], 7u);  // the caller's words stay
  EXPECT_EQ(record[0], 0x1234u);
  EXPECT_EQ(record[2], 0x55u);
  // This word holds the outcome of the wait, not the helper's exit code, which was 3.
  EXPECT_EQ(record[LR_WAIT_RESULT], WAIT_OBJECT_0);
  EXPECT_EQ(tsupport::ReadFileText(helper.string() + ".ran"), "ran\n");

  // A path that does not exist and a null path are both answered with 0.
  EXPECT_EQ(launch(u"/no/such/program here", record), 0);
  EXPECT_EQ(launch(nullptr, record), 0);

  // The fire-and-forget forms run it too.
  fs::remove(helper.string() + ".ran");
  Word<scb::ShellExecuteFile>(SCB_SHELL_EXECUTE_FILE)(Utf8ToUtf16(helper.string()).c_str());
  // The byte form takes two zero bytes, then the path one byte per character, then a closing zero:
  // a path of 10 characters makes a buffer of 13 bytes.
  std::vector<uint8_t> a(2, 0);
  for (char ch : helper.string()) a.push_back(uint8_t(ch));
  a.push_back(0);
  const fs::path marker = helper.string() + ".ran";
  // No record comes back from these forms, so the marker is polled, for roughly ten seconds (1000
  // times 10 ms) before the check fails.
  for (int i = 0; i < 1000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(marker));
  // Without this the marker of the first form would pass for the work of the second.
  fs::remove(marker);
  Word<scb::ShellExecuteFileA>(SCB_SHELL_EXECUTE_FILE_A)(a.data());
  for (int i = 0; i < 1000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(marker));
  shell::EndProgramWaits();  // as the program does when it ends
}

// A program that outlives the run that launched it: the stop ends the wait, and neither the
// record (the stopped engine's memory) nor the kernel is touched when the program ends later.
std::atomic<int> gLateDone{0};
int CountingRunExeDone(void*) { return ++gLateDone; }

TEST_F(ShellServices, AProgramThatOutlivesItsRunLeavesTheStoppedRunUntouched) {
  const fs::path helper = fs::path(root_.path()) / "slow.sh";
  // The one-second sleep keeps the program alive while the test ends the wait and frees the
  // record; the marker is written only after it.
  std::ofstream(helper) << "#!/bin/sh\nsleep 1\necho ended > \"$0.ended\"\n";
  fs::permissions(helper, fs::perms::owner_all);
  gLateDone = 0;
  PutKernel(KF_RunExeDone, &CountingRunExeDone);
  // On the heap, so that the record can really be freed while the program runs. A local array
  // would last to the end of the test and hide a late write.
  auto record = std::make_unique<uintptr_t[]>(LR_WORD_COUNT);
  auto launch = Word<scb::LaunchAndWait>(SCB_LAUNCH_AND_WAIT);
  ASSERT_EQ(launch(Utf8ToUtf16(helper.string()).c_str(), record.get()), 1);
  // Has to come before the record is freed, since the wait was given its address.
  shell::EndProgramWaits();  // the run stops; its engine goes
  record.reset();            // under ASan any later write into it is reported
  const fs::path marker = helper.string() + ".ended";
  for (int i = 0; i < 2000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(marker)) << "the program goes on after the stop";
  // Zero means something here only because the marker has shown that the program got as far as its
  // last command.
  EXPECT_EQ(gLateDone.load(), 0) << "nothing is handed back to a stopped run";
}

// Receives the two requests as the main frame would.
class Receiver : public Wnd {
 public:
  // Turns the open request's lParam into a string on the window's thread and hands it to the test
  // through the promise, which allows one open request per Receiver. Stop requests are counted, so
  // they may repeat. Other messages must go on to Wnd, or the window would lose its normal
  // handling.
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == shell::UM_OPEN_AND_RUN_APPLICATION) {
      paths.set_value(shell::TakeOpenAndRunPath(lParam));
      return 0;
    }
    if (message == shell::UM_STOP_APPLICATION) {
      stops++;
      return 0;
    }
    return Wnd::WindowProc(message, wParam, lParam);
  }
  std::promise<std::string> paths;
  std::atomic<int> stops{0};
};

TEST_F(ShellServices, PostedRequestsReachTheMainWindowAndTheOpenPathOutlivesTheCallersBuffer) {
  // Declared before the UiThread, and so destroyed after it, because the thread's lambda holds it
  // by reference.
  Receiver receiver;
  std::promise<void> made;
  UiThread ui([&] {
    CreateParams p;
    p.rect = Rect{0, 0, 10, 10};
    receiver.CreateEx(p);
    made.set_value();
  });
  // The handle is valid only once CreateEx has run on the other thread.
  made.get_future().wait();
  shell::SetMainWindow(receiver.hwnd());
  const std::string path = "\\HardDisk\\Apps\\next one.kq3";
  std::thread poster([&] {
    char* buffer = new char[path.size() + 1];
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    EXPECT_EQ(Word<scb::PostOpenAndRunApplication>(SCB_POST_OPEN_AND_RUN_APPLICATION)(buffer), 1);
    // A request that had kept the caller's pointer would now deliver a run of X instead of the
    // path.
    std::memset(buffer, 'X', path.size());
    delete[] buffer;  // at once: the request has its own copy
    EXPECT_EQ(Word<scb::PostStopApplication>(SCB_POST_STOP_APPLICATION)(), 1);
  });
  poster.join();
  std::future<std::string> got = receiver.paths.get_future();
  ASSERT_EQ(got.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(got.get(), path);
  // The stop was posted behind the open request, so the path's arrival does not prove that the
  // stop has been handled yet.
  ui::WaitIdle(receiver.hwnd());
  EXPECT_EQ(receiver.stops, 1);
  // A window has to be destroyed by the thread that created it.
  RunOnWindowThread(receiver.hwnd(), [&] { receiver.DestroyWindow(); });
}

TEST_F(ShellServices, TheConstantEntriesTheClockAndTheStringLoader) {
  using Four = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t);
  using None = intptr_t (*)();
  // Both do-nothing entries return their first argument, so 42 and -5 come back whatever the other
  // three are.
  EXPECT_EQ(Word<Four>(SCB_DO_NOTHING)(42, 1, 2, 3), 42);
  EXPECT_EQ(Word<Four>(SCB_DO_NOTHING_1)(-5, 1, 2, 3), -5);
  EXPECT_EQ(Word<Four>(SCB_CO_INITIALIZE)(70, 0, 0, 1), -1);
  EXPECT_EQ(Word<Four>(SCB_CO_UNINITIALIZE)(70, 0, 0, 1), -1);
  EXPECT_EQ(Word<None>(SCB_RETURN_MINUS_ONE)(), -1);
  EXPECT_EQ(Word<None>(SCB_RETURN_MINUS_ONE_43)(), -1);
  EXPECT_EQ(Word<None>(SCB_RETURN_ZERO)(), 0);
  EXPECT_EQ(Word<None>(SCB_RETURN_ZERO_44)(), 0);
  EXPECT_EQ(Word<None>(SCB_RETURN_TRUE)(), 1);
  // This slot holds the address of the bound table itself, not a function to call.
  EXPECT_EQ(table.word[SCB_GLIB_FUNC_TABLE], reinterpret_cast<uintptr_t>(&shell::Bound().glib));
  for (size_t w : {16, 20, 30, 42}) EXPECT_EQ(table.word[w], 0u) << w;
  shell::CHmiRuntimeApp app(u"/opt/tavrel");
  // Nothing but the construction above has introduced this object, yet the entry returns it. Its
  // folder has gained a closing slash.
  EXPECT_EQ(Word<void* (*)()>(SCB_GET_THE_APP)(), &app);
  EXPECT_EQ(app.ProgramFolder(), u"/opt/tavrel/");

  const PanelTime fixed{2027, 3, 14, 0, 15, 9, 26, 0};
  SetFixedPanelTime(&fixed);
  // The clock value has eight fields, but six words are filled: the fourth and the last field are
  // left out. The seventh word is a guard, and 0xAAAA must survive.
  uint16_t rec[7] = {0, 0, 0, 0, 0, 0, 0xAAAA};
  EXPECT_EQ(Word<scb::GetLocalDateTime>(SCB_GET_LOCAL_DATE_TIME)(0, rec), 1);
  SetFixedPanelTime(nullptr);
  const uint16_t want[7] = {2027, 3, 14, 15, 9, 26, 0xAAAA};
  EXPECT_EQ(std::memcmp(rec, want, sizeof rec), 0);

  auto load = Word<scb::LoadResString>(SCB_LOAD_RES_STRING);
  char16_t text[scb::kResStringChars + 1] = u"old";
  load(1228, text);
  EXPECT_EQ(std::u16string(text), u"Delete File");
  TakeRecordedMessageBoxes();
  // The buffer still holds "Delete File" at this point, so an unknown id has to empty it as well
  // as show the box. The boxes were drained just before, which makes the count of one belong to
  // this call.
  load(4242, text);
  EXPECT_EQ(std::u16string(text), u"");
  std::vector<MessageBoxRecord> boxes = TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Cannot get string 4242.");
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONSTOP);
}

TEST_F(ShellServices, SettingsKeepLongPathsAndTheStorageFolderHasItsDefault) {
  EXPECT_EQ(shell::ReadRegistryDword(u"AutoRunApp"), 0u);
  shell::WriteRegistryDword(u"AutoRunApp", 1);
  EXPECT_EQ(shell::ReadRegistryDword(u"AutoRunApp"), 1u);
  for (size_t n : {size_t(127), size_t(200), size_t(260), size_t(261)}) {
    const std::u16string path(n, u'p');
    shell::WriteRegistryString(u"PreviousApplicationPath", path);
    // Up to 260 characters come back whole. At 261 the result is empty: neither a cut text nor the
    // 260 characters stored in the round before.
    EXPECT_EQ(shell::ReadRegistryString(u"PreviousApplicationPath"), n <= 260 ? path : u"") << n;
  }
  EXPECT_EQ(shell::ReadRegistryString(u"Missing"), u"");
  EXPECT_EQ(shell::GetStorageFolder(), u"HardDisk");
  RegSetString(shell::kStorageKey, u"Folder", u"NandFlash");
  EXPECT_EQ(shell::GetStorageFolder(), u"NandFlash");
}

TEST_F(ShellServices, TheOldProgramFileIsTriedAHundredTimesFiftyMillisecondsApart) {
  const fs::path folder = fs::path(root_.path()) / "prog";
  fs::create_directories(folder);
  const std::u16string f16 = Utf8ToUtf16(folder.string() + "/");
  // The result tells whether there was an entry to delete, not whether it went: 0 here, and 1
  // below even for the folder that stays.
  EXPECT_EQ(shell::DeleteOldProgramFileIn(f16), 0);

  std::ofstream(folder / "RZ.exc.tmp") << "old program";
  // Waits now advance the tick count from 1000, so the tries can be measured in ticks.
  UseVirtualClock(true, 1000);
  EXPECT_EQ(shell::DeleteOldProgramFileIn(f16), 1);
  EXPECT_EQ(GetTickCount(), 1000u);  // gone at the first try
  EXPECT_FALSE(fs::exists(folder / "RZ.exc.tmp"));

  // An entry that cannot be deleted (a folder with something in it) stays after 100 tries.
  fs::create_directories(folder / "RZ.exc.tmp");
  std::ofstream(folder / "RZ.exc.tmp" / "held") << "x";
  EXPECT_EQ(shell::DeleteOldProgramFileIn(f16), 1);
  // The first deletion left the clock at 1000, so a hundred waits of 50 ms bring it to 6000.
  EXPECT_EQ(GetTickCount(), 1000u + 100 * 50);
  UseVirtualClock(false);
  EXPECT_TRUE(fs::exists(folder / "RZ.exc.tmp" / "held"));
  EXPECT_TRUE(TakeRecordedMessageBoxes().empty());
}

TEST_F(ShellServices, TheMainFrameIsCentredOnTheStartUpTemplateAndEndsOnAStopRequest) {
  shell::CHmiRuntimeApp app(Utf8ToUtf16(root_.path()));
  std::unique_ptr<shell::CMainFrame> frame;
  std::promise<bool> made;
  UiThread ui([&] {
    frame = std::make_unique<shell::CMainFrame>();
    const bool ok = frame->LoadFrame();
    if (ok) {
      shell::SetMainWindow(frame->hwnd());
      frame->ShowWindow(SW_SHOW);
    }
    made.set_value(ok);
  });
  ASSERT_TRUE(made.get_future().get());
  const HWND w = frame->hwnd();
  Rect r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, (800 - 640) / 2);
  // Gives 80 for the left edge and 40 for the top. The caption's height is added to the window but
  // left out of the centring.
  EXPECT_EQ(r.top, (480 - 400) / 2);
  EXPECT_EQ(r.right - r.left, 640);
  EXPECT_EQ(r.bottom - r.top, 400 + GetSystemMetrics(SM_CYCAPTION));
  EXPECT_EQ(GetWindowStyle(w) & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
  ASSERT_NE(frame->GetIcon(true), nullptr);
  EXPECT_EQ(frame->GetIcon(true), frame->GetIcon(false));
  EXPECT_EQ(frame->GetIcon(true)->width, 32u);
  ASSERT_NE(app.StartUpDialog(), nullptr);
  EXPECT_EQ(GetParent(app.StartUpDialog()->hwnd()), w);
  EXPECT_TRUE(IsWindowVisible(app.StartUpDialog()->hwnd()));

  // Each request goes on to the start-up dialog with its parameters, and the dialog serves it.
  PutKernel(KF_Open, +[](const char16_t* p) { Note("open " + Utf16ToUtf8(p)); return -1; });
  // The unary plus turns a lambda without captures into a plain function pointer. All of them
  // write to gServed, which makes one log in the order of service.
  PutKernel(KF_Init, +[](plat::HWND, int sim, int) { Note("init " + std::to_string(sim)); return 0; });
  shell::Bound().commrt.word[CR_SWITCH_RECEIVING] = reinterpret_cast<uintptr_t>(
      +[](uint32_t stop) { Note("switch " + std::to_string(stop)); });
  SetFileChooserResponder([](FileChooser& c) -> std::optional<intptr_t> {
    Note("choose " + Utf16ToUtf8(c.folder) + " " + std::to_string(c.flags));
    // Cancelling means that no file is opened, so "choose" has no "open" directly after it in the
    // expected list.
    return IDCANCEL;
  });
  TakeEventLog();
  uint32_t flag = 0;
  PostMessage(w, shell::UM_SELECT_APPLICATION, 0, 0);
  PostMessage(w, shell::UM_RUN_APPLICATION, 0, 0);
  // No entries and no restart: the Receive page's end, and the open application runs again
  // (the last "init 0", posted behind the requests already queued).
  PostMessage(w, shell::UM_INSTALL_PACKAGE, 0x100, 0);
  // The address of a local travels in wParam, so the test must not leave this scope before the
  // request has been served.
  PostMessage(w, shell::UM_SHOW_RECEIVE_PAGE, reinterpret_cast<uintptr_t>(&flag), 0);
  // The parameter is not passed on as it is: 3 goes in and the log shows "switch 1".
  PostMessage(w, shell::UM_SWITCH_RECEIVING, 3, 0);
  PostMessage(w, shell::UM_OPEN_AND_RUN_APPLICATION, 0, shell::MakeOpenAndRunPath("\\HardDisk\\a.kq3"));
  // The frame first, then the dialog: the frame hands requests on, so the dialog could look idle
  // while some are still on their way.
  ui::WaitIdle(w);
  ui::WaitIdle(app.StartUpDialog()->hwnd());
  const std::vector<std::string> expect = {"choose \\HardDisk\\Tavrel HMI Runtime\\HMI\\ 6148", "init 0", "switch 1",
                                           "open \\HardDisk\\a.kq3", "init 0"};
  EXPECT_EQ(gServed, expect);
  EXPECT_EQ(flag, 1u);
  auto* dlg = static_cast<shell::TStartUpDlg*>(app.StartUpDialog());
  EXPECT_EQ(dlg->ReceivePage().GetDlgItemText(shell::IdpReceive::kStatus), u"Receive Done!");

  // Nothing runs: a stop request changes nothing, and a close of the frame ends the program.
  PostMessage(w, shell::UM_STOP_APPLICATION, 0, 0);
  ui::WaitIdle(app.StartUpDialog()->hwnd());
  EXPECT_TRUE(IsWindow(w));
  PostMessage(w, WM_CLOSE, 0, 0);
  for (int i = 0; i < 500 && IsWindow(w); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(IsWindow(w));
  // The loop is ended and its thread joined before the frame object goes, so no other thread can
  // still be using it.
  ui.PostQuit();
  ui.Join();
  frame.reset();
  SetFileChooserResponder(nullptr);
  // The bound table outlasts the test and would otherwise keep the address of its function.
  shell::Bound().commrt = CommrtFuncTable{};
}

TEST_F(ShellServices, TheTaskBarShowsAndHidesThroughItsWindow) {
  const HWND bar = FindWindow(kTaskBarClass);
  ASSERT_NE(bar, nullptr);
  // Drops earlier records, so that the two counted below come from the hide and the show.
  TakeDeviceRecords();
  EXPECT_TRUE(ShowWindow(bar, SW_HIDE));  // it was visible
  EXPECT_FALSE(IsTaskBarVisible());
  EXPECT_FALSE(IsWindowVisible(bar));
  // ShowWindow returns the visibility before the call, so false is the right answer for a bar that
  // was hidden.
  EXPECT_FALSE(ShowWindow(bar, SW_SHOW));
  EXPECT_TRUE(IsTaskBarVisible());
  std::vector<DeviceRecord> rec = TakeDeviceRecords();
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[0].device, kTaskBarClass);
  EXPECT_EQ(rec[0].code, 0u);
  EXPECT_EQ(rec[1].code, 1u);
}

}  // namespace
