// The Receive page on its own thread against a recording download library: the setting read
// at start, the commands, the poll, the settings lock, the arrow keys, a package from a file,
// and the installer's file moves.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/controls.h"
#include "platform/file.h"
#include "platform/input.h"
#include "platform/ui_driver.h"
#include "shell/general_page.h"
#include "shell/receive_page.h"
#include "shell/startup_dialog.h"
#include "shell_env.h"

namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;
using shell::IdpReceive;

// Runs the Receive page on a window thread of its own and checks its controls, its timer and its
// calls to the download library. SetUp puts RecordSwitch and ReportState in the library's function
// table, and Make then builds the parent and the page and hands over a stored setting. The tests
// click, press keys or run code on the page's thread, wait until it is idle, and read the controls
// and the recorded calls. The recorders and the tests share the g variables under gLock. The last
// test needs no page: it tries the installer's file move on real files.
std::mutex gLock;
// The arguments of the switch calls in order: 0 turns reception on, 1 turns it off.
std::vector<uint32_t> gSwitches;
int gPolls = 0;
// What the next poll is told: 0 at rest, 1 while receiving, -1 for a failure.
int32_t gState = 0;
uint32_t gProgress = 0;
// Lives outside ReportState because its address is handed to the caller and must stay valid after
// the return. The same goes for gEntryName, which owns the characters of the name.
PrpEntry gEntry;
std::u16string gEntryName = u"Line1.prp";

void RecordSwitch(uint32_t stop) {
  std::lock_guard<std::mutex> g(gLock);
  gSwitches.push_back(stop);
}
// A state of -1 goes out as 0xFFFFFFFF, since the parameter is unsigned.
void ReportState(uint32_t* state, const void** entry, uint32_t* progress) {
  std::lock_guard<std::mutex> g(gLock);
  ++gPolls;
  *state = uint32_t(gState);
  gEntry.name = gEntryName.c_str();
  *entry = &gEntry;
  *progress = gProgress;
}

class ReceivePageTest : public tavrel_test::ShellEnv {
 protected:
  void SetUp() override {
    ShellEnv::SetUp();
    shell::Bound().commrt.word[CR_SWITCH_RECEIVING] = reinterpret_cast<uintptr_t>(&RecordSwitch);
    shell::Bound().commrt.word[CR_GET_RECEIVE_STATE] = reinterpret_cast<uintptr_t>(&ReportState);
    std::lock_guard<std::mutex> g(gLock);
    gSwitches.clear();
    gPolls = 0;
    gState = 0;
    shell::gSettingsLocked = 0;
  }
  void TearDown() override {
    // The windows must go on the thread that made them, the page before its parent. Without a call
    // of Make there is no page and no parent to ask for a handle, so the step is skipped.
    if (page_) plat::RunOnWindowThread(parent_->hwnd(), [&] {
        page_.reset();
        parent_.reset();
      });
    thread_.reset();
    // Emptied after the page and its thread are gone, so that no timer poll can still call through
    // it.
    shell::Bound().commrt = CommrtFuncTable{};
    shell::gSettingsLocked = 1;
    ShellEnv::TearDown();
  }
  // A page made as the start-up dialog makes it, then given the stored setting.
  void Make(uint32_t stored) {
    // The pointers parent_ and page_ are set on the other thread. Waiting for the promise makes
    // them visible here and keeps the captured locals alive until the page is ready.
    std::promise<void> made;
    thread_ = std::make_unique<tavrel_test::UiThread>([&] {
      parent_ = std::make_unique<plat::Wnd>();
      plat::CreateParams p;
      p.style = plat::WS_POPUP | plat::WS_VISIBLE;
      p.rect = plat::Rect{0, 0, 800, 480};
      parent_->CreateEx(p);
      page_ = std::make_unique<IdpReceive>();
      page_->CreatePage(parent_->hwnd(), plat::Rect{5, 30, 439, 379});
      page_->ShowWindow(plat::SW_SHOW);
      page_->Restore(stored);
      made.set_value();
    });
    made.get_future().wait();
    ASSERT_TRUE(ui::WaitIdle(parent_->hwnd()));
  }
  void OnPage(const std::function<void()>& fn) { plat::RunOnWindowThread(parent_->hwnd(), fn); }
  plat::HWND Item(int id) const { return page_->GetDlgItem(id); }
  // Reads the control's own style bit, so the parent's visibility does not matter.
  bool Shown(int id) const { return (plat::GetWindowStyle(Item(id)) & plat::WS_VISIBLE) != 0; }
  bool Checked(int id) const { return plat::SendMessage(Item(id), plat::BM_GETCHECK, 0, 0) != 0; }
  uint32_t LastSwitch() {
    std::lock_guard<std::mutex> g(gLock);
    // 99 stands for no call at all, as 0 and 1 are both real arguments.
    return gSwitches.empty() ? 99 : gSwitches.back();
  }

  std::unique_ptr<tavrel_test::UiThread> thread_;
  std::unique_ptr<plat::Wnd> parent_;
  std::unique_ptr<IdpReceive> page_;
};

// The high byte of a stored setting is the mode and the low byte the way of receiving: 2 started
// by hand, 1 automatic, 0 off. So 0x0202 gives mode 2 with a Stop button, switch 0 and a 500 ms
// timer. A stored 0 falls back to mode 2 with reception off and reads back as 0x0200. 0x0400
// selects the file mode but also reads back as 0x0200, since the file mode is not stored.
TEST_F(ReceivePageTest, TheStoredSettingGivesTheButtonTheControlsTheSwitchAndTheTimer) {
  struct Case {
    uint32_t stored;
    const char16_t* button;
    bool buttonShown, autoShown, autoChecked, progressShown;
    int checkedRadio;
    uint32_t lastSwitch, timerMs, storedBack;
  };
  const Case cases[] = {
      {0x0202, u"Stop", true, false, false, true, IdpReceive::kMode2, 0, 500, 0x0202},   // manual, mode 2
      {0x0201, u"Start", false, true, true, true, IdpReceive::kMode2, 0, 500, 0x0201},   // automatic, mode 2
      {0x0101, u"Start", false, true, true, true, IdpReceive::kMode1, 0, 500, 0x0101},   // automatic, mode 1 (hidden)
      {0, u"Start", true, true, false, false, IdpReceive::kMode2, 1, 0, 0x0200},         // never written
      {0x0400, u"Start", false, false, false, false, IdpReceive::kMode4, 1, 0, 0x0200},  // file mode keeps mode 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Make(c.stored);
    EXPECT_EQ(ui::Text(Item(IdpReceive::kStartStop)), c.button);
    EXPECT_EQ(Shown(IdpReceive::kStartStop), c.buttonShown);
    EXPECT_EQ(Shown(IdpReceive::kAuto), c.autoShown);
    EXPECT_EQ(Checked(IdpReceive::kAuto), c.autoChecked);
    EXPECT_EQ(Shown(IdpReceive::kProgress), c.progressShown);
    EXPECT_EQ(Shown(IdpReceive::kStatus), c.progressShown);
    for (int id : {IdpReceive::kMode1, IdpReceive::kMode2, IdpReceive::kMode3, IdpReceive::kMode4})
      EXPECT_EQ(Checked(id), id == c.checkedRadio) << id;
    // Modes 1 and 3 stay hidden even where mode 1 is the stored and checked one.
    EXPECT_FALSE(Shown(IdpReceive::kMode1));
    EXPECT_FALSE(Shown(IdpReceive::kMode3));
    EXPECT_EQ(LastSwitch(), c.lastSwitch);
    EXPECT_EQ(page_->TimerMs(), c.timerMs);
    EXPECT_EQ(page_->StoredParas(), c.storedBack);
    // Gives the next case a new page and an empty record by running the fixture's own steps. The
    // last SetUp is matched by the test framework's TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(ReceivePageTest, StartStopAutomaticAndTheFileModeKeepTheModeChosenBefore) {
  Make(0);
  ASSERT_TRUE(ui::Click(Item(IdpReceive::kStartStop)));
  ASSERT_TRUE(ui::WaitIdle(parent_->hwnd()));
  EXPECT_EQ(ui::Text(Item(IdpReceive::kStartStop)), u"Stop");
  EXPECT_FALSE(Shown(IdpReceive::kAuto));
  EXPECT_EQ(LastSwitch(), 0u);
  EXPECT_EQ(ui::Text(Item(IdpReceive::kStatus)), u"Ready to receive the download...");
  // Mode 2 in the high byte, started by hand in the low byte. Automatic reception further down
  // turns the low byte to 1.
  EXPECT_EQ(page_->StoredParas(), 0x0202u);
  ASSERT_TRUE(ui::Click(Item(IdpReceive::kStartStop)));
  ASSERT_TRUE(ui::WaitIdle(parent_->hwnd()));
  EXPECT_EQ(ui::Text(Item(IdpReceive::kStartStop)), u"Start");
  EXPECT_EQ(LastSwitch(), 1u);
  EXPECT_EQ(page_->TimerMs(), 0u);
  ASSERT_TRUE(ui::Click(Item(IdpReceive::kAuto)));
  ASSERT_TRUE(ui::WaitIdle(parent_->hwnd()));
  EXPECT_FALSE(Shown(IdpReceive::kStartStop));
  EXPECT_EQ(LastSwitch(), 0u);
  EXPECT_EQ(page_->StoredParas(), 0x0201u);
  // Mode 4 stops reception and shows the open button; the stored mode stays 2.
  ASSERT_TRUE(ui::Click(Item(IdpReceive::kMode4)));
  ASSERT_TRUE(ui::WaitIdle(parent_->hwnd()));
  EXPECT_TRUE(Shown(IdpReceive::kOpen));
  EXPECT_TRUE(Shown(IdpReceive::kPackageText));
  EXPECT_FALSE(Shown(IdpReceive::kAuto));
  // The library is told to stop while the stored value still says automatic; that is what lets the
  // way back to mode 2 resume reception.
  EXPECT_EQ(LastSwitch(), 1u);
  EXPECT_EQ(page_->StoredParas(), 0x0201u);
  // The arrow keys walk the shown radios of the group, running each one's command.
  OnPage([&] { plat::SetFocus(Item(IdpReceive::kMode4)); });
  // Up from mode 4 lands on mode 2, as the hidden mode 3 is passed over.
  ASSERT_TRUE(ui::PressKey(Item(IdpReceive::kMode4), plat::VK_UP));
  ASSERT_TRUE(ui::WaitIdle(parent_->hwnd()));
  EXPECT_TRUE(Checked(IdpReceive::kMode2));
  EXPECT_FALSE(Checked(IdpReceive::kMode4));
  EXPECT_FALSE(Shown(IdpReceive::kOpen));
  EXPECT_EQ(LastSwitch(), 0u);  // automatic reception again
  ASSERT_TRUE(ui::PressKey(Item(IdpReceive::kMode2), plat::VK_DOWN));
  ASSERT_TRUE(ui::WaitIdle(parent_->hwnd()));
  EXPECT_TRUE(Checked(IdpReceive::kMode4));
  EXPECT_FALSE(Checked(IdpReceive::kMode1));
  EXPECT_FALSE(Checked(IdpReceive::kMode3));
}

TEST_F(ReceivePageTest, WhileTheSettingsAreLockedEveryControlStaysEnabled) {
  // Set before Make, so that the page is already created under the lock.
  shell::gSettingsLocked = 1;
  Make(0x0202);
  for (int id : {IdpReceive::kStartStop, IdpReceive::kAuto, IdpReceive::kMode2, IdpReceive::kMode4, IdpReceive::kOpen})
    EXPECT_TRUE(plat::IsWindowEnabled(Item(id))) << id;
  EXPECT_EQ(LastSwitch(), 0u);
  EXPECT_EQ(ui::Text(Item(IdpReceive::kStartStop)), u"Stop");
  ui::Click(Item(IdpReceive::kStartStop));  // the operator stops reception, locked or not
  ASSERT_TRUE(ui::WaitIdle(parent_->hwnd()));
  EXPECT_EQ(ui::Text(Item(IdpReceive::kStartStop)), u"Start");
  EXPECT_EQ(LastSwitch(), 1u);
  shell::gSettingsLocked = 0;
}

TEST_F(ReceivePageTest, ThePollAsksOnlyWhilePollingAndShowsProgressAndAFailureOnce) {
  Make(0x0202);  // 500 ms timer, poll flag 0
  // Long enough for the 500 ms timer to run out twice; with the poll flag at 0 the library must
  // still not be asked.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  ASSERT_TRUE(ui::WaitIdle(parent_->hwnd()));
  {
    std::lock_guard<std::mutex> g(gLock);
    EXPECT_EQ(gPolls, 0);
    // State and progress are set before polling is turned on, so the first poll already finds
    // them.
    gState = 1;
    gProgress = 40;
  }
  OnPage([&] { page_->SetPolling(1); });
  EXPECT_EQ(page_->TimerMs(), 50u);
  // Looks up to 200 times, 10 ms apart, about two seconds in all, and gives the final answer from
  // one more look.
  auto waitFor = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  EXPECT_TRUE(waitFor([&] { return ui::Text(Item(IdpReceive::kStatus)) == u"Receiving...... Line1.prp"; }));
  EXPECT_EQ(plat::SendMessage(Item(IdpReceive::kProgress), plat::PBM_GETPOS, 0, 0), 40);
  // Empties the record, so that the boxes taken later belong to the failure.
  plat::TakeRecordedMessageBoxes();
  {
    std::lock_guard<std::mutex> g(gLock);
    gState = -1;
  }
  EXPECT_TRUE(waitFor([&] { return ui::Text(Item(IdpReceive::kStatus)) == u"Ready to receive the download..."; }));
  {
    std::lock_guard<std::mutex> g(gLock);
    gState = 0;
  }
  ASSERT_TRUE(ui::WaitIdle(parent_->hwnd()));
  const auto boxes = plat::TakeRecordedMessageBoxes();
  // The state stays at -1 until the test sets it back, so the check asks for at least one box and
  // looks at the first.
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0].text, u"Communication Error!");
  EXPECT_EQ(boxes[0].caption, u"Line1.prp");
  EXPECT_EQ(boxes[0].flags, 0u);
  // Ending the polling counts as done: the bar jumps to 100 although the last reported progress
  // was 40, and the timer goes back from 50 to 500 ms.
  OnPage([&] { page_->SetPolling(0); });
  EXPECT_EQ(ui::Text(Item(IdpReceive::kStatus)), u"Receive Done!");
  EXPECT_EQ(plat::SendMessage(Item(IdpReceive::kProgress), plat::PBM_GETPOS, 0, 0), 100);
  EXPECT_EQ(page_->TimerMs(), 500u);
  EXPECT_EQ(page_->PollFlag(), 0);
}

TEST_F(ReceivePageTest, APackageOfAnotherModelIsRefusedWithItsTextAndInstallsNothing) {
  const fs::path dir = fs::path(plat::HostPath(u"\\HardDisk"));
  fs::create_directories(dir);
  const std::string desc = (dir / "d.json").string(), out = (dir / "other.prp").string();
  std::ofstream(desc) << R"({"kindWord": 268435456, "model": 49384, "folders": ["a", "b"], "entries": []})";
  // The package is built by the Python script from the description, so python3 must be on the
  // path. It has no entries; the model number alone is to get it refused.
  ASSERT_EQ(std::system(("python3 " + std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/shell/prp_writer.py " + out + " " + desc).c_str()), 0);
  // The file mode is what shows the open button.
  Make(0x0400);
  // Answers in place of the file dialog, so it must be set before the click. The path it gives is
  // the panel's name for the file just written.
  plat::SetFileChooserResponder([&](plat::FileChooser& c) -> std::optional<intptr_t> {
    EXPECT_EQ(c.filter, u"Panel Runtime Package (*.prp)|*.prp||");
    EXPECT_EQ(c.flags, 0x1804u);
    c.path = u"\\HardDisk\\other.prp";
    return plat::IDOK;
  });
  plat::TakeRecordedMessageBoxes();
  ASSERT_TRUE(ui::Click(Item(IdpReceive::kOpen)));
  ASSERT_TRUE(ui::WaitIdle(parent_->hwnd()));
  plat::SetFileChooserResponder(nullptr);
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"File Model code Error!");
  EXPECT_EQ(boxes[0].caption, u"Prp File Error!");
  // No table means that nothing of the refused package was kept.
  EXPECT_EQ(page_->Table(), nullptr);
}

TEST_F(ReceivePageTest, MakeDesFileMovesWithTheSourcesTimeAndReportsEachFailure) {
  const fs::path dir = fs::path(plat::HostPath(u"\\HardDisk\\m"));
  fs::create_directories(dir);
  std::ofstream(dir / "KVR_A8_0_a.bin") << "new";
  // A destination that already exists must be replaced, not refused.
  std::ofstream(dir / "a.bin") << "old";
  plat::HFILE h = plat::CreateFile(u"\\HardDisk\\m\\KVR_A8_0_a.bin", plat::GENERIC_WRITE, 0, plat::OPEN_EXISTING);
  // A fixed time that differs from the moment of the test, so finding it on the destination proves
  // that it came from the source. The cast comes before the shift so that the value is widened
  // first.
  const plat::FileTime t = plat::FileTime(0x01DB4000) << 32;
  plat::SetFileTime(h, &t, &t, &t);
  plat::CloseFile(h);
  plat::TakeRecordedMessageBoxes();
  EXPECT_EQ(shell::TStartUpDlg::MakeDesFile(u"\\HardDisk\\m\\KVR_A8_0_a.bin", u"\\HardDisk\\m\\a.bin"), 1);
  EXPECT_FALSE(fs::exists(dir / "KVR_A8_0_a.bin"));
  std::ifstream in(dir / "a.bin");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");
  plat::FileTime got = 0;
  h = plat::CreateFile(u"\\HardDisk\\m\\a.bin", plat::GENERIC_READ, 0, plat::OPEN_EXISTING);
  plat::GetFileTime(h, nullptr, nullptr, &got);
  plat::CloseFile(h);
  EXPECT_EQ(got, t);
  EXPECT_TRUE(plat::TakeRecordedMessageBoxes().empty());

  // A missing source, and a destination folder that is not there: 0 with their messages.
  EXPECT_EQ(shell::TStartUpDlg::MakeDesFile(u"\\HardDisk\\m\\KVR_A8_0_gone", u"\\HardDisk\\m\\gone"), 0);
  std::ofstream(dir / "KVR_A8_0_b.bin") << "b";
  EXPECT_EQ(shell::TStartUpDlg::MakeDesFile(u"\\HardDisk\\m\\KVR_A8_0_b.bin", u"\\HardDisk\\nofolder\\b.bin"), 0);
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, u"TStartUpDlg::MakeDesFile");
  // Matched by a part of the text, because the error number follows it.
  EXPECT_NE(boxes[0].text.find(u"cannot be opened (Error: "), std::u16string::npos);
  EXPECT_EQ(boxes[1].caption, u"TStartUpDlg::MakeDesFile");
  EXPECT_NE(boxes[1].text.find(u"cannot be moved (Error: "), std::u16string::npos);
  // A failed move must leave the source in place.
  EXPECT_TRUE(fs::exists(dir / "KVR_A8_0_b.bin"));
}

}  // namespace
