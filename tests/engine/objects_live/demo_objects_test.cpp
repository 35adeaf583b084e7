// The bundled demo run in-process as the runtime program runs it: the kernel with the engine
// and the simulation drivers of its links, the screen window taking the platform's test taps
// and keys, the panel clock fixed. The start screen is the demo's overview; its first button
// opens the start window, whose bit buttons write their bits into the
// simulated cell controller and their lamps follow; the clock screen, opened by the
// controller's screen-request word, shows the fixed time and date and the weekday. Pictures
// are compared by hash once PanelTask has drawn everything (TAVREL_UPDATE_GOLDEN=1 renews them).
#include <array>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "engine/core/engine_probe.h"
#include "engine/core/panel_task_loop_msg.h"
#include "kernel/msg_queue.h"
#include "msg_id.h"
#include "kernel/clock_input.h"
#include "kernel/kernel_init.h"
#include "kernel/links.h"
#include "kernel/project_file.h"
#include "kernel/services_misc.h"
#include "offsim/offsim.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/dll.h"
#include "platform/input.h"
#include "platform/msgbox.h"
#include "platform/resources.h"
#include "platform/storage_root.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/temp_root.h"
#include "platform/ui_driver.h"
#include "shell/callback_services.h"
#include "shell/runtime_app.h"
#include "shell/screen_window.h"
#include "shell/shell_state.h"
#include "support/frame_hash.h"
#include "support/demo_level.h"
#include "support/python_output.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The overview's button that opens the start window; the window's origin and its objects'
// centres (demo/demo.json, screen 2 at 240, 140).
constexpr int kStartWindowButtonX = 90, kStartWindowButtonY = 111;
constexpr int kOx = 240, kOy = 140;
struct Spot { int x, y; };
constexpr Spot kToggle{kOx + 60, kOy + 55}, kToggleLamp{kOx + 135, kOy + 55};
constexpr Spot kHeld{kOx + 60, kOy + 99}, kHeldLamp{kOx + 135, kOy + 99};
constexpr Spot kLocked{kOx + 60, kOy + 143}, kLockedLamp{kOx + 135, kOy + 143};
constexpr Spot kKeyLamp{kOx + 215, kOy + 55};
// The lamps' looks: shape 3 for 0, shape 5 for 1 (RGB565 0x8410 and 0xF800).
const uint32_t kOff = plat::Rgb565ToRgb888(0x8410), kOn = plat::Rgb565ToRgb888(0xF800);
// The alarm banner left of the button bar, red behind its text: the line PLC's pump-ready bit
// is 0 at start, so its active-low alarm is raised by the first alarm scan.
constexpr Spot kBanner{300, 10};
const uint32_t kBannerBack = plat::Rgb565ToRgb888(63488);

class DemoObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TAVREL_HMI_DISPLAY", "headless", 1);
    unsetenv("TAVREL_HMI_SNAPSHOT");
    const std::string bin = std::getenv("TAVREL_BIN");
    program_ = root_.path() + "/bin/";
    const std::string proj = root_.path() + "/proj/";
    fs::create_directories(program_);
    fs::create_directories(proj);
    for (const char* lib : {"panelrt.so", "mailhost.so", "offsim.so", "strres.so", "gfxrt.so"})
      fs::copy_file(bin + "/" + lib, program_ + lib);
    fs::copy_file(fs::path(bin).parent_path() / "demo" / "demo.kq3", proj + "demo.kq3");
    // Thursday 31 December 2026, two seconds before midnight (PollNow steps to the last one).
    plat::PanelTime t = LastSecond();
    t.second = 58;
    plat::SetFixedPanelTime(&t);
    plat::CloseDisplay();
    ASSERT_TRUE(plat::SetDisplayMode({800, 480, 16}));
    ASSERT_EQ(plat::OpenDisplay(), plat::PresenterKind::Headless);
    plat::ResetInputState();

    // The graphics library and the shell's services, bound as the program binds them.
    strres_ = plat::LoadLibrary(plat::Utf8ToUtf16(program_ + "strres.dll"));
    gfxrt_ = plat::LoadLibrary(plat::Utf8ToUtf16(program_ + "gfxrt.dll"));
    ASSERT_TRUE(strres_ && gfxrt_);
    plat::SetResourceModule(strres_);
    shell::BindingRecords& b = shell::Bound();
    b.glibArgs.strres = strres_;
    auto initGlib = reinterpret_cast<int32_t (*)(const GlibInitArgs*, GlibFuncTable*)>(
        plat::GetProcAddress(gfxrt_, "InitDll_Glib"));
    ASSERT_NE(initGlib, nullptr);
    initGlib(&b.glibArgs, &b.glib);
    shell::AnswerDialogsWhenHeadless(true);
    // A fresh panel asks whether to reset its retentive data: yes.
    plat::SetMessageBoxResponder([](const plat::MessageBoxRecord&) { return plat::IDYES; });
    shell::FillShellCallbacks(shellTable_);
    knSetQuodrunPath(plat::Utf8ToUtf16(program_).c_str());
    knInitKernel(&shellTable_);
    // The screen window reaches the kernel through its table, as the program binds it.
    auto& k = shell::Bound().kernel;
    k = KernelFuncTable{};
    k.word[KF_AddTsInput] = reinterpret_cast<uintptr_t>(&knAddTsInput);
    k.word[KF_AddKbdInput] = reinterpret_cast<uintptr_t>(&knAddKbdInput);
    k.word[KF_SetWindowReady] = reinterpret_cast<uintptr_t>(&knSetWindowReady);
    k.word[KF_Draw] = reinterpret_cast<uintptr_t>(&knDraw);
    // The window and the application's start on their own thread, whose message loop serves
    // the taps and keys as the program's window thread does.
    std::promise<bool> started;
    ui_ = std::thread([&, proj] {
      window_ = std::make_unique<shell::R7700Window>();
      bool ok = knOpen(plat::Utf8ToUtf16(proj + "demo.kq3").c_str()) == 0 &&
                window_->Create(nullptr, u"demo", plat::Rect{0, 0, 800, 480}, 0xC0000000u) &&
                knInit(window_->hwnd(), 1, 0) == 1;
      if (ok) {
        knInitGlib(window_->hwnd());
        knSetWindowReady(1);
        knRun();
        window_->ShowWindow(plat::SW_SHOW);
        plat::SetForegroundWindow(window_->hwnd());
        plat::SetFocus(window_->hwnd());
      }
      uiThread_ = plat::GetCurrentThreadId();
      started.set_value(ok);
      if (ok) plat::RunMessageLoop();
      window_->DestroyWindow();
    });
    ASSERT_TRUE(started.get_future().get());
    engine_ = plat::LoadLibrary(plat::Utf8ToUtf16(program_ + "panelrt.dll"));
    auto probe = engine_ ? reinterpret_cast<PanelRtProbeFn>(plat::GetProcAddress(engine_, "PanelRt_Probe")) : nullptr;
    ASSERT_NE(probe, nullptr);
    EngineProbe p;
    for (int i = 0; i < 1000 && p.stage != MainTaskStage::kLooping && p.stage != MainTaskStage::kFailed; ++i) {
      probe(&p);
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(p.stage, MainTaskStage::kLooping);
    // The cell controller's simulation (link 2, the driver's first copy) holds the bits the
    // buttons write and the PLC control block with the screen request.
    cell_ = plat::LoadLibrary(plat::Utf8ToUtf16(program_ + "offsim1.dll"));
    ASSERT_TRUE(cell_);
    words_ = reinterpret_cast<OffSimWordsFn>(plat::GetProcAddress(cell_, "OffSim_Words"));
    bits_ = reinterpret_cast<OffSimBitsFn>(plat::GetProcAddress(cell_, "OffSim_Bits"));
    ASSERT_TRUE(words_ && bits_);
    // Every test starts with the start window open over the overview.
    ASSERT_NO_FATAL_FAILURE(OpenStartWindow());
  }
  void TearDown() override {
    knCloseThread(0);
    knDeleteAll();
    if (ui_.joinable()) {
      plat::PostThreadMessage(uiThread_, plat::WM_QUIT, 0, 0);
      ui_.join();
    }
    if (cell_) plat::FreeLibrary(cell_);
    if (engine_) plat::FreeLibrary(engine_);
    shell::Bound().kernel = KernelFuncTable{};
    shell::AnswerDialogsWhenHeadless(false);
    plat::SetMessageBoxResponder(nullptr);
    plat::SetResourceModule(nullptr);
    if (gfxrt_) plat::FreeLibrary(gfxrt_);
    if (strres_) plat::FreeLibrary(strres_);
    plat::SetFixedPanelTime(nullptr);
    plat::CloseDisplay();
  }

  // The presented frame once `ready` holds for it and it stayed the same for 300 ms (PanelTask
  // has nothing more to draw); a failure and the last frame when that does not come in 30 s.
  plat::Frame Settled(const std::function<bool(const plat::Frame&)>& ready = {}) {
    plat::Frame f;
    uint64_t seen = UINT64_MAX;
    auto since = std::chrono::steady_clock::now();
    for (auto until = since + 30s; std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
      const uint64_t n = plat::PresentCount();
      if (n != seen) {
        seen = n;
        since = std::chrono::steady_clock::now();
        continue;
      }
      if (std::chrono::steady_clock::now() - since < 300ms || !plat::GetPresentedFrame(&f)) continue;
      if (!ready || ready(f)) return f;
    }
    plat::GetPresentedFrame(&f);
    ADD_FAILURE() << "the panel did not settle on the awaited picture";
    return f;
  }
  // The first presented frame for which `ready` holds, whether or not the panel stands still;
  // a failure and the last frame when none comes in 30 s.
  plat::Frame Presented(const std::function<bool(const plat::Frame&)>& ready) {
    plat::Frame f;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms))
      if (plat::GetPresentedFrame(&f) && ready(f)) return f;
    ADD_FAILURE() << "the panel did not show the awaited picture";
    return f;
  }
  // Two frames are alike in the area left..right x top..bottom (inclusive).
  static bool SameArea(const plat::Frame& a, const plat::Frame& b, uint32_t left, uint32_t top, uint32_t right,
                       uint32_t bottom) {
    if (a.width != b.width || a.width <= right || a.height <= bottom || b.height <= bottom) return false;
    for (uint32_t y = top; y <= bottom; ++y)
      for (uint32_t x = left; x <= right; ++x)
        if (a.At(x, y) != b.At(x, y)) return false;
    return true;
  }
  static auto Shows(Spot s, uint32_t colour) {
    return [=](const plat::Frame& f) { return f.At(uint32_t(s.x), uint32_t(s.y)) == colour; };
  }
  // PanelTask writes its memory byte by byte as atomics: the tests read it the same way.
  static uint8_t AtomicByte(const uint8_t* mem, size_t at) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t*>(mem)[at]).load();
  }
  // Touches an entry once it shows white and waits for its keypad window, whose key face is at
  // `inKeypad`; gives what that spot showed before the window opened.
  uint32_t OpenKeypadFrom(Spot entry, Spot inKeypad) {
    Settled(Shows(entry, plat::Rgb565ToRgb888(65535)));
    const uint32_t under = Settled().At(uint32_t(inKeypad.x), uint32_t(inKeypad.y));
    EXPECT_TRUE(plat::ui::ClickAt(window_->hwnd(), entry.x, entry.y));
    Settled(Shows(inKeypad, plat::Rgb565ToRgb888(50712)));
    return under;
  }
  // The login window (8004, centred: client origin 300, 120) as MainTask and macros ask for
  // it: the screen command, sub-code 1. Gives what the "7" key's face (clear of its label)
  // showed before the window was up.
  static constexpr Spot kInLogin{300 + 8 + 8, 120 + 48 + 36};
  uint32_t OpenLoginWindow() {
    static uintptr_t cmd[3] = {};
    cmd[0] = MSG_SCR_CMD;
    MsgByte(cmd, 6) = 1;
    StoreMsgFlag(cmd, 7, 1);
    const uint32_t under = Settled().At(uint32_t(kInLogin.x), uint32_t(kInLogin.y));
    EXPECT_EQ(knPostMsg(MsgQueueTable()[PANEL_TASK_ID], cmd), 0);
    Settled(Shows(kInLogin, plat::Rgb565ToRgb888(50712)));
    return under;
  }
  void LoginKey(int column, int row) {
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 300 + 8 + 48 * column + 21, 120 + 48 + 48 * row + 21));
    Settled();
  }
  // `done` holds within 30 s.
  static bool WaitFor(const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(10ms))
      if (done()) return true;
    return false;
  }
  uint8_t Bit(size_t at) {
    uint8_t b = 0xFF;
    EXPECT_TRUE(bits_(at, &b, 1, false));
    return b;
  }
  // Touches the overview's start-window button once the overview is drawn with the start-up
  // alarm's banner over it; keeps what the overview shows where the toggle's lamp will lie.
  void OpenStartWindow() {
    const plat::Frame overview = Settled([](const plat::Frame& f) {
      return f.At(21, 97) != f.At(10, 90) && f.At(kBanner.x, kBanner.y) == kBannerBack;
    });
    underToggleLamp_ = overview.At(uint32_t(kToggleLamp.x), uint32_t(kToggleLamp.y));
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kStartWindowButtonX, kStartWindowButtonY));
    Settled(Shows(kToggleLamp, kOff));
  }
  // Closes the start window, then asks for `screen` through the controller's screen-request
  // word; the controller's block is read on each new second of the (fixed) panel clock, so the
  // clock steps on.
  void CloseStartWindow() {
    Settled(Shows(kToggleLamp, kOff));
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kOx + 308, kOy - 13));
    Settled(Shows(kToggleLamp, underToggleLamp_));
  }
  // The controller's block is read on each new second: the clock steps to a second before
  // midnight, so what the controller was given is taken.
  void PollNow() {
    const plat::PanelTime t = LastSecond();
    plat::SetFixedPanelTime(&t);
  }
  static plat::PanelTime LastSecond() {
    plat::PanelTime t;
    t.year = 2026, t.month = 12, t.day = 31, t.dayOfWeek = 4, t.hour = 23, t.minute = 59, t.second = 59;
    return t;
  }
  // The System windows screen (51), asked for with the start window closed, once drawn.
  void OpenSystemWindows() {
    ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
    const std::string before = tsupport::FrameHashHex(Settled());
    ASSERT_NO_FATAL_FAILURE(AskForScreen(51));
    Settled([&](const plat::Frame& f) { return tsupport::FrameHashHex(f) != before; });
  }
  void AskForScreen(uint16_t screen) {
    ASSERT_TRUE(words_(300, &screen, 1, true));
    plat::PanelTime t;
    t.year = 2027, t.month = 1, t.day = 1, t.dayOfWeek = 5;
    plat::SetFixedPanelTime(&t);
  }
  // The panel's own memory (word area 0, the system words) as the engine holds it.
  const uint8_t* PanelMemory(size_t slot) {
    auto probe = reinterpret_cast<PanelRtProbeFn>(plat::GetProcAddress(engine_, "PanelRt_Probe"));
    if (!probe) return nullptr;
    EngineProbe p;
    probe(&p);
    return p.projectPtrTable ? reinterpret_cast<const uint8_t*>(p.projectPtrTable->slot[slot]) : nullptr;
  }
  void Golden(const std::string& name, const plat::Frame& f) {
    tsupport::CheckGoldenFrame(OBJECTS_LIVE_GOLDEN_DIR, name, f);
  }

  TempDataRoot root_;
  std::string program_;
  std::unique_ptr<shell::R7700Window> window_;
  std::thread ui_;
  uint32_t uiThread_ = 0;
  uint32_t underToggleLamp_ = 0;
  plat::HMODULE engine_ = nullptr, cell_ = nullptr, strres_ = nullptr, gfxrt_ = nullptr;
  ShellCallbackTable shellTable_{};
  OffSimWordsFn words_ = nullptr;
  OffSimBitsFn bits_ = nullptr;
};

TEST_F(DemoObjects, ButtonsWriteTheirBitsAndTheLampsFollow) {
  Golden("start_window", Settled(Shows(kToggleLamp, kOff)));

  // The toggle writes 1 into the simulated cell controller; its lamp reads it back.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kToggle.x, kToggle.y));
  const plat::Frame on = Settled(Shows(kToggleLamp, kOn));
  EXPECT_EQ(Bit(10), 1);
  Golden("start_window_toggled", on);
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kToggle.x, kToggle.y));
  EXPECT_EQ(Settled(Shows(kToggleLamp, kOff)).At(kToggleLamp.x, kToggleLamp.y), kOff);
  EXPECT_EQ(Bit(10), 0);

  // The interlocked button does nothing.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kLocked.x, kLocked.y));
  EXPECT_EQ(Settled().At(kLockedLamp.x, kLockedLamp.y), kOff);
  EXPECT_EQ(Bit(11), 0);

  // A tap on the held button (2 s) does nothing either.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kHeld.x, kHeld.y));
  EXPECT_EQ(Settled().At(kHeldLamp.x, kHeldLamp.y), kOff);

  // F1 is bound to the key button: it sets bit 12, and that bit's lamp lights; writing 1 runs
  // the button's named macro, which counts the presses in panel word 103.
  const uint8_t* words = PanelMemory(PPT_WORD_AREA0);
  ASSERT_NE(words, nullptr);
  const auto presses = [&] { return AtomicByte(words, 206) | AtomicByte(words, 207) << 8; };
  EXPECT_EQ(presses(), 0);
  ASSERT_TRUE(plat::ui::PressKey(window_->hwnd(), plat::VK_F1));
  EXPECT_EQ(Settled(Shows(kKeyLamp, kOn)).At(kKeyLamp.x, kKeyLamp.y), kOn);
  EXPECT_EQ(Bit(12), 1);
  for (auto until = std::chrono::steady_clock::now() + 30s; presses() == 0 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(presses(), 1);
}

TEST_F(DemoObjects, TheClockScreenShowsTheFixedTimeAndFollowsItOverMidnight) {
  Settled(Shows(kToggleLamp, kOff));
  // The controller asks for screen 6 through its screen-request word (word 300).
  uint16_t screen = 6;
  ASSERT_TRUE(words_(300, &screen, 1, true));
  PollNow();
  // The clock displays lie left of the start window, which stays over the new base screen.
  const uint32_t base = plat::Rgb565ToRgb888(57083);
  const auto onClock = [&](const plat::Frame& f) { return f.At(25, 25) != base; };
  Golden("clock_screen", Settled(onClock));
  // Friday 1 January 2027, midnight: the time, the date and the weekday change.
  plat::PanelTime t;
  t.year = 2027, t.month = 1, t.day = 1, t.dayOfWeek = 5;
  plat::SetFixedPanelTime(&t);
  const std::string before = tsupport::GoldenHash(std::string(OBJECTS_LIVE_GOLDEN_DIR) + "/hashes.txt", "clock_screen");
  const plat::Frame after = Settled([&](const plat::Frame& f) { return tsupport::FrameHashHex(f) != before; });
  Golden("clock_screen_new_year", after);
}

// The start window's cycle macro copies the controller's word 10 into panel word 100 every
// 500 ms and writes its bit 0 back as bit 9 of word 11; closing the window stops it.
TEST_F(DemoObjects, TheStartWindowsCycleMacroFollowsTheControllerUntilTheWindowCloses) {
  Settled(Shows(kToggleLamp, kOff));
  const auto bit9 = [&] {
    uint16_t w = 0;
    EXPECT_TRUE(words_(11, &w, 1, false));
    return (w >> 9) & 1;
  };
  const auto waitBit9 = [&](int want) {
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms))
      if (bit9() == want) return true;
    return false;
  };
  for (uint16_t v : {uint16_t(0x1235), uint16_t(0x1234), uint16_t(0x0001)}) {
    ASSERT_TRUE(words_(10, &v, 1, true));
    EXPECT_TRUE(waitBit9(v & 1)) << v;
  }
  // The close box in the title bar's right end. The links give the window's area back, so
  // the close itself must not free it too.
  static std::mutex boxesLock;  // outlives the test: the engine stops only in TearDown
  static std::vector<std::u16string> boxes;
  plat::SetMessageBoxResponder([](const plat::MessageBoxRecord& b) {
    std::lock_guard<std::mutex> l(boxesLock);
    boxes.push_back(b.caption + u": " + b.text);
    return plat::IDYES;
  });
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kOx + 308, kOy - 13));
  Settled(Shows(kToggleLamp, underToggleLamp_));
  uint16_t zero = 0;
  ASSERT_TRUE(words_(10, &zero, 1, true));
  // Four periods and more without the copy.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(bit9(), 1);
  std::lock_guard<std::mutex> l(boxesLock);
  for (const std::u16string& b : boxes) ADD_FAILURE() << plat::Utf16ToUtf8(b);
}

// The Choices screen (21): each choice object writes its own word of the cell controller and
// shows what it wrote. The modal start window is closed first by its title bar's close box.
TEST_F(DemoObjects, TheChoicesScreenWritesWhatIsTouched) {
  Settled(Shows(kToggleLamp, kOff));
  uint16_t screen = 21;
  ASSERT_TRUE(words_(300, &screen, 1, true));
  PollNow();
  const uint32_t white = plat::Rgb565ToRgb888(0xFFFF), base = plat::Rgb565ToRgb888(57083);
  Settled(Shows({100, 150}, white));
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kOx + 308, kOy - 13));
  const plat::Frame opened = Settled(Shows({400, 300}, base));
  Golden("choices_screen", opened);
  // Segments right to left: a separator one pixel left of each segment but the last.
  const uint32_t black = plat::Rgb565ToRgb888(0);
  EXPECT_EQ(opened.At(279, 40), black);
  EXPECT_EQ(opened.At(210, 40), black);
  EXPECT_NE(opened.At(141, 40), black);
  EXPECT_EQ(opened.At(20, 40), white) << "the toggle in state 0 is raised";
  const auto word = [&](size_t at) {
    uint16_t v = 0xFFFF;
    EXPECT_TRUE(words_(at, &v, 1, false));
    return v;
  };
  // Taps one spot and waits for the written value (30 s at most), then for the picture.
  const auto tap = [&](Spot s, const std::function<bool()>& written, const char* golden) {
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), s.x, s.y));
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!written() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(written()) << golden;
    if (golden) Golden(golden, Settled());
  };
  // The toggle writes 1 and shows it in its pressed look.
  tap({70, 40}, [&] { return Bit(40) == 1; }, "choices_toggle_on");
  EXPECT_EQ(Settled().At(20, 40), black) << "state 1 is drawn in the pressed look";
  // The multi-state switch steps from state 0 to 1 (segments right to left).
  tap({245, 40}, [&] { return word(2101) == 1; }, "choices_multi_state");
  // The bouncing state button: 1, 2, then back to 1.
  tap({410, 40}, [&] { return word(2102) == 1; }, nullptr);
  Settled();
  tap({410, 40}, [&] { return word(2102) == 2; }, nullptr);
  Settled();
  tap({410, 40}, [&] { return word(2102) == 1; }, "choices_bounced");
  // The list's third row, the grid's fifth cell and the third radio item's indicator.
  tap({100, 142}, [&] { return word(2103) == 2; }, "choices_list");
  tap({592 + 61 + 30, 198}, [&] { return word(2105) == 4; }, "choices_grid");
  tap({247, 377}, [&] { return word(2106) == 2; }, "choices_radio");
  // The bar's track below its thumb pages the list of eight down to its last page: the
  // current item 2 moves up into the second row.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 219, 231));
  Golden("choices_list_paged", Settled(Shows({150, 120}, black)));
  // The drop box opens its list below it, the current item 0 marked in the first row; the
  // second row writes item 1 and the list closes.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 560, 35));
  Golden("choices_drop_list", Settled(Shows({520, 60}, plat::Rgb565ToRgb888(31))));
  tap({520, 80}, [&] { return word(2104) == 1; }, nullptr);
  Settled(Shows({520, 80}, base));
}

TEST_F(DemoObjects, TheWordsScreenStepsItsSetpointAndTheSequenceEndsOnTheClockScreen) {
  Settled(Shows(kToggleLamp, kOff));
  // The Words screen (20): its objects lie left of the start window, over word 40 and 41 and
  // bit 20 of the cell controller.
  uint16_t screen = 20;
  ASSERT_TRUE(words_(300, &screen, 1, true));
  PollNow();
  const uint32_t grey = plat::Rgb565ToRgb888(0x8410), green = plat::Rgb565ToRgb888(0x07E0);
  constexpr Spot kLamp{120, 40}, kUp{175, 90}, kConstant{120, 190}, kSequence{120, 240};
  Settled(Shows(kLamp, grey));
  // The start window takes every touch while it is open: its close box shuts it.
  const uint32_t base = plat::Rgb565ToRgb888(57083);
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 548, 127));
  Golden("words_screen", Settled(Shows(Spot{400, 240}, base)));
  // One step up: the setpoint word becomes 1 and the four-state lamp shows its second look.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kUp.x, kUp.y));
  Settled(Shows(kLamp, green));
  uint16_t v = 0;
  ASSERT_TRUE(words_(40, &v, 1, false));
  EXPECT_EQ(v, 1);
  // Three more steps: the simulated controller's add action stops at the limit 3.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kUp.x, kUp.y));
    Settled();
  }
  ASSERT_TRUE(words_(40, &v, 1, false));
  EXPECT_EQ(v, 3);
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kConstant.x, kConstant.y));
  Settled();
  ASSERT_TRUE(words_(41, &v, 1, false));
  EXPECT_EQ(v, 50);
  // Sequence: bit 20 on, half a second, off, then the clock screen.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kSequence.x, kSequence.y));
  const plat::Frame clock = Settled([&](const plat::Frame& f) { return f.At(120, 240) == base; });
  EXPECT_EQ(Bit(20), 0);
  Golden("clock_after_sequence", clock);
}

// The barcode screen (27), asked for by the controller: its open macro puts the four texts
// into panel memory, and zbarimg reads every symbol off the panel's picture (the start window
// closed first, so nothing covers them). The EAN-13 object completes its 12 digits.
TEST_F(DemoObjects, TheBarcodeScreenShowsFourSymbolsThatDecodeToTheirTexts) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  ASSERT_NO_FATAL_FAILURE(AskForScreen(27));
  // The QR code's logo, red in its middle, shows once the symbols are drawn.
  const uint32_t red = plat::Rgb565ToRgb888(63488);
  const plat::Frame f = Settled([&](const plat::Frame& fr) { return fr.At(619, 269) == red; });
  Golden("barcode_screen", f);
  const std::string png = root_.path() + "/barcodes.png";
  ASSERT_TRUE(plat::SavePng(f, png));
  std::string out;
  if (FILE* p = popen(("zbarimg -q --nodbus '" + png + "'").c_str(), "r")) {
    char b[512];
    while (size_t n = fread(b, 1, sizeof b, p)) out.append(b, n);
    pclose(p);
  }
  for (const char* want : {"CODE-39:TAVREL-42", "EAN-13:4006381333931", "CODE-128:Lot 4711/b",
                           "QR-Code:https://example.com/panel?id=7"})
    EXPECT_NE(out.find(want), std::string::npos) << want << " in\n" << out;
}

// The charts screen (29): the controller's blocks reach the XY plot and the line chart on the
// rise of their read words and leave them on the rise of the clear words; touches snap both
// cursors, whose records land in panel words 0-7 and 8-11 (read back with Python's struct).
TEST_F(DemoObjects, TheChartsScreenDrawsTheControllersBlocksAndSnapsItsCursors) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  const uint32_t white = plat::Rgb565ToRgb888(0xFFFF), red = plat::Rgb565ToRgb888(63488);
  // XY block: the count, then curve c's point i as (x, y) at 16 c + 2 i words after it.
  std::vector<uint16_t> xy(33, 0);
  xy[0] = 5;
  const uint16_t c0[] = {0, 10, 25, 40, 50, 30, 75, 80, 100, 60}, c1[] = {0, 5, 20, 20, 40, 15, 60, 50, 80, 45};
  std::copy(std::begin(c0), std::end(c0), xy.begin() + 1);
  std::copy(std::begin(c1), std::end(c1), xy.begin() + 17);
  // Line block: the count, then sample i of curve c at 3 i + c.
  std::vector<uint16_t> line(34, 0);
  line[0] = 11;
  for (uint16_t i = 0; i < 11; ++i) {
    line[1 + 3 * i] = uint16_t(10 + 7 * i);
    line[2 + 3 * i] = uint16_t(90 - 6 * i);
    line[3 + 3 * i] = uint16_t(i % 2 ? 30 : 15);
  }
  ASSERT_TRUE(words_(2900, xy.data(), xy.size(), true));
  ASSERT_TRUE(words_(2950, line.data(), line.size(), true));
  ASSERT_NO_FATAL_FAILURE(AskForScreen(29));
  // XY curve 0's points (25, 40) and (75, 80) lie at (147, 152) and (302, 64); line curve 0's
  // samples 3 (31) and 4 (38) at (563, 172) and (594, 157).
  constexpr Spot kPoint{147, 152}, kMark{302, 64}, kDot{563, 172}, kSample{594, 157};
  const plat::Frame empty = Settled(Shows({200, 100}, white));
  Golden("charts_screen", empty);
  // The line chart, drawn after the XY plot, is not clipped by it: its cursor crosses it.
  EXPECT_NE(empty.At(625, 30), white);
  const auto set = [&](size_t at, uint16_t v) { ASSERT_TRUE(words_(at, &v, 1, true)); };
  // One read word at a time: the simulated controller rewrites a trigger it has handed to the
  // panel only after the panel's next request to it (the block read) has reached it.
  set(2898, 1);
  Settled([&](const plat::Frame& f) { return f.At(kMark.x, kMark.y) == red; });
  set(2948, 1);
  const plat::Frame drawn = Settled([&](const plat::Frame& f) {
    return f.At(kMark.x, kMark.y) == red && f.At(kDot.x, kDot.y) == red;
  });
  Golden("charts_drawn", drawn);

  // Panel words 0-11 as Python reads them: the XY record (s32 x, s32 y, u16 curve, u16 point,
  // raw x, raw y) and the line chart's (u16 sample, three values).
  const uint8_t* area = PanelMemory(PPT_WORD_AREA0);
  ASSERT_NE(area, nullptr);
  const std::string file = root_.path() + "/records.bin";
  const auto records = [&] {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(area), 24);
    return tsupport::PythonJson({"-c",
                                 "import json, struct, sys\n"
                                 "b = open(sys.argv[1], 'rb').read()\n"
                                 "print(json.dumps([struct.unpack('<iiHHHH', b[:16]), struct.unpack('<HHHH', b[16:24])]))",
                                 file});
  };
  // No selection yet: the cursor's values at the plot's centre less 2, no curve, no point.
  EXPECT_EQ(records()[0], nlohmann::json::parse("[49, 51, 65535, 65535, 0, 0]"));

  // Touches near the point and the sample snap the cursors onto them.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kPoint.x + 3, kPoint.y - 2));
  Settled([&](const plat::Frame& f) { return f.At(kPoint.x, 60) == red; });
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kSample.x + 5, 120));
  // The line chart's XOR cursor moves onto sample 4's dotted grid line and fills its gaps.
  const auto crossed = [&](const plat::Frame& f) {
    for (uint32_t y = 30; y < 50; ++y)
      if (f.At(kSample.x, y) == white) return false;
    return true;
  };
  const plat::Frame snapped = Settled(crossed);
  Golden("charts_cursors", snapped);
  EXPECT_TRUE(crossed(snapped));
  // x 0 + 100 (147 - 70) / 310, y 100 - 100 (152 - 20) / 220.
  EXPECT_EQ(records(), nlohmann::json::parse("[[24, 40, 0, 1, 25, 40], [4, 38, 66, 15]]"));

  // The XY clear word's rise empties the plot and its record; the line chart keeps its curves.
  set(2899, 1);
  const plat::Frame cleared = Settled([&](const plat::Frame& f) { return f.At(kMark.x, kMark.y) != red; });
  EXPECT_EQ(cleared.At(kDot.x, kDot.y), red);
  EXPECT_EQ(records()[0], nlohmann::json::parse("[24, 40, 65535, 65535, 0, 0]"));
}

// The recipes screen (30): its open macro names the demo block's records in the glyph font and
// the sorted list shows them, scrolled so that the current record 0 (sorted seventh) is in view;
// a touch on the list's third line (sorted fourth: record 5) makes that record the block's
// current one, in the system word 839 and in both selectors.
TEST_F(DemoObjects, TheRecipesScreenMakesTheTouchedLinesRecordCurrent) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  ASSERT_NO_FATAL_FAILURE(AskForScreen(30));
  const uint32_t black = plat::Rgb565ToRgb888(0);
  // Some glyph of the first line's name, dark on the list's white. The overview's texts lie
  // there too: the list's white below its last line tells the recipes screen from it.
  const auto named = [&](const plat::Frame& f, uint32_t line) {
    if (f.At(100, 190) != plat::Rgb565ToRgb888(0xFFFF)) return false;
    for (uint32_t y = 46 + 24 * line; y < 64 + 24 * line; ++y)
      for (uint32_t x = 46; x < 80; ++x)
        if (f.At(x, y) == black) return true;
    return false;
  };
  Golden("recipes_screen", Settled([&](const plat::Frame& f) { return named(f, 0); }));
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 150, 44 + 24 * 2 + 12));
  // The touched line takes the highlight: black from its left edge.
  const plat::Frame picked = Settled([&](const plat::Frame& f) { return f.At(46, 44 + 24 * 2 + 3) == black; });
  Golden("recipes_picked", picked);
  const uint8_t* sys = PanelMemory(PPT_SYS_AREA);
  ASSERT_NE(sys, nullptr);
  uint16_t current = 0;
  std::memcpy(&current, sys + 2 * 839, 2);
  EXPECT_EQ(current, 5);
}

// The recipe tables screen (31): its row table selects rows and edits cells. A touch on a row's
// number makes that record current and starts no input; scrolled to its last column, a touch
// on the cell of the scaled field whose first coefficient is negative starts its input with its
// stored limits (0 and 200, one decimal) as texts, exchanged.
TEST_F(DemoObjects, TheRecipeTablesSelectARowAndStartACellsInput) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  ASSERT_NO_FATAL_FAILURE(AskForScreen(31));
  // The rows of the table stand 24 pixels apart from y 46; its number column is x 22..65.
  const auto rowY = [](int row) { return 46 + 24 * row + 12; };
  const uint32_t white = plat::Rgb565ToRgb888(65535);
  Settled([&](const plat::Frame& f) { return f.At(100, uint32_t(rowY(3))) == white; });
  const uint8_t* sys = PanelMemory(PPT_SYS_AREA);
  ASSERT_NE(sys, nullptr);
  const auto sysWord = [&](size_t w) {
    uint16_t v = 0;
    std::memcpy(&v, sys + 2 * w, 2);
    return v;
  };
  const auto rangeText = [&] { return std::string(reinterpret_cast<const char*>(sys + 460)); };
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 40, rowY(3)));
  // The whole row takes the highlight.
  Settled([&](const plat::Frame& f) { return f.At(100, uint32_t(rowY(3))) != white; });
  EXPECT_EQ(sysWord(839), 3);
  EXPECT_EQ(rangeText(), "");
  // The horizontal bar's right arrow brings the last column, the fifth, to x 68..147.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 412, 208));
  Settled();
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 100, rowY(3)));
  const plat::Frame edited = Settled();
  EXPECT_EQ(sysWord(839), 3);
  EXPECT_EQ(rangeText(), "20.0 ~ 0.0");
  Golden("recipe_cell_selected", edited);
  // The decimal keypad (window 8001) opened beside the cell, its typed text on top: its keys
  // stand 48 pixels apart from the 7 at (186, 218).
  const auto key = [&](int column, int row) {
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 186 + 48 * column, 218 + 48 * row));
    Settled();
  };
  // The first key replaces the shown value. -5.0 is -50 shown, 300 stored: past the field's
  // limit, so refused; the keypad stays with "Error!" and the cell still shows 10.0.
  key(2, 3), key(1, 1);
  Golden("recipe_cell_typed", Settled());
  key(3, 3);
  Golden("recipe_cell_refused", Settled());
  // The next key starts a new value: 6.0 is 60 shown, (60 - 100) / -0.5 = 80 stored, and the
  // keypad closes on the row showing 6.0.
  key(2, 1), key(3, 3);
  Golden("recipe_cell_stored", Settled());
}

// The gauges screen (13) reads its values from the cell controller: words 1300.. (32-bit, one
// a bar; the arc bar shares the first), the scale's device range at 1330 (majors, minors,
// low, high) and the first bar's limits at 1320 (high) and 1322 (low). Before data the bars
// are empty; with values they fill and the scale takes the controller's divisions; the first
// bar, at 50, turns from the normal green to the high red when its high limit drops to 40.
TEST_F(DemoObjects, TheGaugesScreenShowsTheControllersValues) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  ASSERT_NO_FATAL_FAILURE(AskForScreen(13));
  const uint32_t white = plat::Rgb565ToRgb888(65535), green = plat::Rgb565ToRgb888(2016),
                 red = plat::Rgb565ToRgb888(63488);
  constexpr Spot kBar0Low{40, 200}, kBar5Low{590, 200};
  Golden("gauges_before_data", Settled(Shows(kBar0Low, white)));
  const auto put = [&](size_t at, std::initializer_list<int32_t> v) {
    ASSERT_TRUE(words_(at, reinterpret_cast<uint16_t*>(const_cast<int32_t*>(v.begin())), 2 * v.size(), true));
  };
  // The range and the limits go first: the screen's reads take them with the values or before.
  put(1330, {5, 4, 0, 100});
  put(1320, {80, 20});
  put(1300, {50, 70, 30, 90, 10, 60});
  Golden("gauges_values", Settled([&](const plat::Frame& f) {
    return Shows(kBar0Low, green)(f) && !Shows(kBar5Low, white)(f);
  }));
  put(1320, {40});
  Golden("gauges_high_limit_40", Settled(Shows(kBar0Low, red)));
}

// The overview's cycle macro writes the level ramp ((second + 2) mod 20) x 5 into the
// controller's word 100 on each new second of the panel clock; the level's display and bar read
// it, and from 80 the controller's level alarm is up. One and three seconds past 00:00:12 the
// levels are 75 and 85: the two pictures differ, and only inside the objects that read the
// level and the alarm banner, which shows the new alarm.
TEST_F(DemoObjects, TheOverviewsLevelMovesWithTheClockAndRaisesItsAlarm) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  const std::vector<tsupport::DemoRect> moving = tsupport::DemoMovingRects(DEMO_JSON);
  ASSERT_EQ(moving.size(), 3u) << "the banner, the level's display and its bar";
  const auto level = [&] {
    uint16_t v = 0xFFFF;
    EXPECT_TRUE(words_(100, &v, 1, false));
    return v;
  };
  const auto second = [](uint8_t s) {
    plat::PanelTime t;
    t.year = 2027, t.month = 1, t.day = 1, t.dayOfWeek = 5, t.second = s;
    plat::SetFixedPanelTime(&t);
  };
  // The bar (200..779 across) is filled to 634 at 75 and to 692 at 85: green, then red.
  constexpr Spot kInBar{600, 460};
  const uint32_t green = plat::Rgb565ToRgb888(2016), red = plat::Rgb565ToRgb888(63488);
  second(13);
  SCOPED_TRACE("level 75");
  const plat::Frame one = Settled([&](const plat::Frame& f) { return level() == 75 && Shows(kInBar, green)(f); });
  Golden("overview_level_75", one);
  second(15);
  SCOPED_TRACE("level 85");
  const plat::Frame three = Settled([&](const plat::Frame& f) {
    return level() == 85 && Shows(kInBar, red)(f);
  });
  Golden("overview_level_85", three);
  ASSERT_EQ(one.pixels.size(), three.pixels.size());
  size_t differing = 0;
  for (uint32_t y = 0; y < one.height; ++y)
    for (uint32_t x = 0; x < one.width; ++x) {
      if (one.At(x, y) == three.At(x, y)) continue;
      ++differing;
      const bool inside = std::any_of(moving.begin(), moving.end(), [&](const tsupport::DemoRect& r) {
        return int32_t(x) >= r[0] && int32_t(x) <= r[2] && int32_t(y) >= r[1] && int32_t(y) <= r[3];
      });
      EXPECT_TRUE(inside) << "changed at " << x << ", " << y;
      if (!inside) return;
    }
  EXPECT_GT(differing, 0u);
  // The banner keeps the pump's alarm, the first active one; the level's alarm is in the alarm
  // history of screen 42 (rows of 24 pixels under its header, the newest on top) above it. The
  // overview may close before its macro sees the new second: the level stays at 85 or 90.
  uint16_t screen = 42;
  ASSERT_TRUE(words_(300, &screen, 1, true));
  second(16);
  SCOPED_TRACE("alarm history");
  const uint32_t white = plat::Rgb565ToRgb888(65535), grid = plat::Rgb565ToRgb888(33808);
  const auto rowShown = [&](const plat::Frame& f, uint32_t row) {
    for (uint32_t y = 44 + 24 * row + 2; y < 44 + 24 * row + 22; ++y)
      for (uint32_t x = 24; x < 776; ++x)
        if (f.At(x, y) != white && f.At(x, y) != grid) return true;
    return false;
  };
  Golden("alarms_level_high", Settled([&](const plat::Frame& f) {
    return Shows(Spot{400, 30}, plat::Rgb565ToRgb888(50712))(f) && rowShown(f, 1) && !rowShown(f, 2);
  }));
}

// The overview's eighth row: "System windows" opens the demo's screen 51.
TEST_F(DemoObjects, TheOverviewsSystemWindowsButtonOpensScreen51) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 90, 420));
  uint16_t v = 0;
  for (auto until = std::chrono::steady_clock::now() + 30s;
       (!words_(310, &v, 1, false) || v != 51) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(v, 51) << "the panel reports its base screen in status register 3";
}

// The screen-objects screen (43): the controller's word 4300 names the window shown in the
// area 200..599 x 100..339: window 16 (green), then 17 (blue); a number that is no window (0)
// leaves the area empty. Then the "Info" window opened and closed, and a popup below its button.
TEST_F(DemoObjects, TheIndirectWindowFollowsTheControllersWordAndTheButtonsOpenInfoAndAPopup) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  ASSERT_NO_FATAL_FAILURE(AskForScreen(43));
  constexpr Spot kArea{400, 220};
  const uint32_t base = plat::Rgb565ToRgb888(57083), green = plat::Rgb565ToRgb888(2016),
                 blue = plat::Rgb565ToRgb888(31);
  // Screen 43: its back button at the bottom left, screen 1's button at the bottom right gone.
  Settled([&](const plat::Frame& f) {
    return f.At(40, 450) != base && f.At(700, 440) == base && f.At(uint32_t(kArea.x), uint32_t(kArea.y)) == base;
  });
  // Its two bit buttons toggle bits 4 and 0 of the word: 16, then 17, then 1 (a base screen,
  // which closes the window).
  constexpr Spot kBit4{400, 440}, kBit0{500, 440};
  struct Step {
    Spot button;
    uint16_t word;
    uint32_t colour;
    const char* golden;
  };
  for (const Step& s : {Step{kBit4, 16, green, "indirect_window_16"}, Step{kBit0, 17, blue, "indirect_window_17"},
                        Step{kBit4, 1, base, "indirect_window_none"}}) {
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), s.button.x, s.button.y));
    const plat::Frame f = Settled([&](const plat::Frame& f) {
      uint16_t w = 0xFFFF;
      return words_(4300, &w, 1, false) && w == s.word && Shows(kArea, s.colour)(f);
    });
    Golden(s.golden, f);
  }
  // "Info" opens window 18 (white, client origin 280, 160); its close button (10..49) shuts it.
  constexpr Spot kInfo{250, 440}, kInInfo{400, 250}, kInfoClose{280 + 30, 160 + 30};
  const uint32_t white = plat::Rgb565ToRgb888(65535), red = plat::Rgb565ToRgb888(63488);
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kInfo.x, kInfo.y));
  Golden("info_window", Settled(Shows(kInInfo, white)));
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kInfoClose.x, kInfoClose.y));
  Settled(Shows(kInInfo, base));
  // The top-right button opens popup 19 (140 x 60, red) below itself: 641..780 x 61..120.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 700, 40));
  const plat::Frame popup = Settled(Shows(Spot{700, 90}, red));
  EXPECT_EQ(popup.At(700, 125), base);
  Golden("popup_below_button", popup);
}

// The button bar at the top right of every base screen ("buttonBar" in demo/demo.json): Home
// (screen 1), Next (the next base screen in the list, the last one's next is the first), Back,
// Info (window 47, shown in the target-open look while it is open) and a popup (48, 140 x 60)
// below its button, right-aligned.
constexpr Spot kBarHome{476, 10}, kBarNext{548, 10}, kBarBack{620, 10}, kBarInfo{692, 10}, kBarPopup{764, 10};
constexpr Spot kInfoFill{662, 18};  // inside the Info button, clear of its text

// Base screens whose pictures move all the time or now and then (flowing pipes, running texts).
const std::set<uint16_t> kMoving{5, 20, 21, 22, 23, 24, 25, 26};

// The demo's base screens with the bar, in the bar's order.
std::vector<uint16_t> BarScreens() {
  std::ifstream in(DEMO_JSON);
  const nlohmann::json demo = nlohmann::json::parse(in);
  std::vector<uint16_t> order;
  for (const nlohmann::json& s : demo.at("engineParts").at("screens"))
    if (s.at("kind") == 4096 && s.value("buttonBar", true)) order.push_back(s.at("number").get<uint16_t>());
  return order;
}

// The bar by touches: Info and the popup on the start screen, then Next through every base
// screen, Back, Home; the screens before the first moving one compared with their goldens. A
// screen whose content blinks shows its golden in one of its phases, so the check waits for
// that picture.
TEST_F(DemoObjects, TheButtonBarOpensInfoAndThePopupWalksEveryBaseScreenAndGoesBack) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  const std::vector<uint16_t> order = BarScreens();
  ASSERT_GT(order.size(), 20u);
  ASSERT_EQ(order.front(), 1);
  const char* update = std::getenv("TAVREL_UPDATE_GOLDEN");
  const bool renew = update && *update == '1';
  std::string last;  // the hash of the screen before
  const auto reach = [&](uint16_t screen) {
    const std::string name = "bar_walk_" + std::to_string(screen);
    const std::string want =
        renew ? std::string() : tsupport::GoldenHash(std::string(OBJECTS_LIVE_GOLDEN_DIR) + "/hashes.txt", name);
    // The check waits for the golden picture (a blinking screen shows it in one of its phases).
    const plat::Frame f = Settled([&](const plat::Frame& f) {
      const std::string h = tsupport::FrameHashHex(f);
      return want.empty() ? h != last : h == want;
    });
    Golden(name, f);
    last = tsupport::FrameHashHex(f);
    return f;
  };
  const plat::Frame home = reach(1);

  // Info opens window 47 (white, client origin 540, 40); within a second tick the button takes
  // the target-open look, and its OK button (20..99 x 40..79) closes the window again.
  const uint32_t base = plat::Rgb565ToRgb888(57083), white = plat::Rgb565ToRgb888(65535),
                 yellow = plat::Rgb565ToRgb888(65504);
  const uint32_t infoNormal = home.At(kInfoFill.x, kInfoFill.y);
  constexpr Spot kInInfo{700, 120}, kInfoOk{540 + 60, 40 + 60};
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kBarInfo.x, kBarInfo.y));
  Settled([&](const plat::Frame& f) {
    return Shows(kInInfo, white)(f) && f.At(kInfoFill.x, kInfoFill.y) != infoNormal;
  });
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kInfoOk.x, kInfoOk.y));
  const plat::Frame closed = Settled([&](const plat::Frame& f) {
    return Shows(kInInfo, home.At(kInInfo.x, kInInfo.y))(f) && f.At(kInfoFill.x, kInfoFill.y) == infoNormal;
  });
  EXPECT_EQ(tsupport::FrameHashHex(closed), tsupport::FrameHashHex(home));

  // The popup opens below its button, right-aligned: 659..798 x 23..82; a touch beside it
  // closes it.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kBarPopup.x, kBarPopup.y));
  const plat::Frame popup = Settled(Shows(Spot{730, 50}, yellow));
  EXPECT_EQ(popup.At(730, 86), base);
  EXPECT_EQ(popup.At(655, 50), base);
  Golden("bar_popup_below", popup);
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 300, 300));
  EXPECT_EQ(tsupport::FrameHashHex(Settled(Shows(Spot{730, 50}, base))), tsupport::FrameHashHex(home));

  // Next walks every base screen. The panel reports its base screen to the controller
  // (status register 3, link 2 word 310): each step waits for that report before the next
  // touch, and the screens before the first moving one are compared with their goldens too.
  const auto reported = [&] {
    uint16_t v = 0;
    return words_(310, &v, 1, false) ? v : uint16_t(0);
  };
  const auto cameTo = [&](uint16_t screen) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (reported() != screen && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    return reported() == screen;
  };
  ASSERT_TRUE(cameTo(1));
  size_t still = 1;
  while (still < order.size() && !kMoving.count(order[still])) ++still;
  ASSERT_GE(still, 3u);
  for (size_t i = 1; i < order.size(); ++i) {
    SCOPED_TRACE(order[i]);
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kBarNext.x, kBarNext.y));
    ASSERT_TRUE(cameTo(order[i])) << "reported " << reported();
    if (i < still) {
      reach(order[i]);
    } else {
      // The panel drops a touch-down within 100 ms of the last one as a bounce.
      std::this_thread::sleep_for(300ms);
    }
  }
  // Back: the screen before the last.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kBarBack.x, kBarBack.y));
  ASSERT_TRUE(cameTo(order[order.size() - 2])) << "reported " << reported();
  std::this_thread::sleep_for(300ms);
  // Home: the overview again, as it was.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kBarHome.x, kBarHome.y));
  const plat::Frame back = Settled([&](const plat::Frame& f) { return tsupport::FrameHashHex(f) != last; });
  EXPECT_EQ(tsupport::FrameHashHex(back), tsupport::FrameHashHex(home));
  EXPECT_TRUE(cameTo(1)) << "reported " << reported();
}

// The Texts screen (37): its keypad text entry (w0:22, 16 characters) opens the text keypad
// (window 8003, 488 x 288) left of itself at its top: client origin (4, 187). Shift, then "H",
// "e", "l", "l", "o": Shift acts on one letter; Enter writes the text and closes the keypad.
TEST_F(DemoObjects, TheTextKeypadTypesMixedCaseAndEnterWritesTheText) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  ASSERT_NO_FATAL_FAILURE(AskForScreen(37));
  // The entry, and the "I" key's face (column 6, row 0, clear of its label) once the keypad is up.
  constexpr Spot kEntry{580, 180}, kInKeypad{4 + 8 + 48 * 6 + 8, 187 + 48 + 36};
  const uint32_t under = OpenKeypadFrom(kEntry, kInKeypad);
  const uint8_t* sys = PanelMemory(PPT_SYS_AREA);
  const uint8_t* area = PanelMemory(PPT_WORD_AREA0);
  ASSERT_TRUE(sys && area);
  const auto typed = [&] {
    std::string s;
    for (size_t at = 2; at < 2 + 80; ++at) {
      const char c = char(AtomicByte(sys, at));
      if (!c) break;
      s += c;
    }
    return s;
  };
  // The keys stand 48 pixels apart from (8, 48) of the client; letters run down the columns
  // from column 4 (A B C D, E F G H, ...), Y and Z and Shift on row 4.
  const auto key = [&](int column, int row) {
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 4 + 8 + 48 * column + 21, 187 + 48 + 48 * row + 21));
    Settled();
  };
  const auto letter = [&](char c) { key(4 + (c - 'a') / 4, (c - 'a') % 4); };
  key(0, 4);
  letter('h');
  EXPECT_EQ(typed(), "H");
  for (char c : std::string("ello")) letter(c);
  EXPECT_EQ(typed(), "Hello");
  Golden("text_keypad_hello", Settled());
  key(3, 3);
  Settled(Shows(kInKeypad, under));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(area + 2 * 22), 6), std::string("Hello\0", 6));
}

// The login window as a screen command opens it: the typed password shows masked, and Enter
// with level 4's password makes 4 the user level.
TEST_F(DemoObjects, TheLoginWindowMasksThePasswordAndEnterSetsTheUserLevel) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  const uint8_t* sys = PanelMemory(PPT_SYS_AREA);
  ASSERT_NE(sys, nullptr);
  const auto byte = [&](size_t at) { return AtomicByte(sys, at); };
  const auto level = [&] { return uint16_t(byte(2 * 219) | byte(2 * 219 + 1) << 8); };
  const auto buffer = [&] {
    std::string s;
    for (size_t at = 2; at < 2 + 80 && byte(at); ++at) s += char(byte(at));
    return s;
  };
  const uint32_t under = OpenLoginWindow();
  // 4 is the pad's first column, second row.
  for (int i = 0; i < 4; ++i) LoginKey(0, 1);
  EXPECT_EQ(buffer(), "4444");
  Golden("login_masked", Settled());
  LoginKey(3, 3);
  Settled(Shows(kInLogin, under));
  EXPECT_EQ(level(), 4);
  // The password does not stay in the buffer that macros and displays reach.
  EXPECT_EQ(buffer().find('4'), std::string::npos);
}

// The confirmation screen (45): its numeric entry (w0:41, 320..479 x 200..239) asks before it
// writes. The decimal keypad opens right of it (client origin 483, 227); Enter opens the
// confirmation window 8007 at the entry's centre (client origin 403, 246). OK sets the accept
// bit (system word 328 bit 0) and closes it, so the value is written and the keypad closes;
// Cancel clears the bit and closes it, so nothing is written.
TEST_F(DemoObjects, TheConfirmationWindowWritesTheEntryOnOkAndNothingOnCancel) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  ASSERT_NO_FATAL_FAILURE(AskForScreen(45));
  const uint32_t base = plat::Rgb565ToRgb888(57083), white = plat::Rgb565ToRgb888(65535),
                 keyFace = plat::Rgb565ToRgb888(50712);
  constexpr Spot kEntry{400, 220}, kInKeypad{483 + 8 + 8, 227 + 48 + 36}, kOk{403 + 22, 246 + 46},
                 kCancel{403 + 114, 246 + 46};
  Settled(Shows(kEntry, white));
  const uint8_t* sys = PanelMemory(PPT_SYS_AREA);
  const uint8_t* area = PanelMemory(PPT_WORD_AREA0);
  ASSERT_TRUE(sys && area);
  const auto word = [](const uint8_t* at, size_t w) {
    uint16_t v = 0;
    std::memcpy(&v, at + 2 * w, 2);
    return v;
  };
  const auto key = [&](int column, int row) {
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 483 + 8 + 48 * column + 21, 227 + 48 + 48 * row + 21));
    Settled();
  };
  const auto click = [&](Spot s) {
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), s.x, s.y));
    Settled();
  };
  // 1, 2 (row 2), Enter (column 3, row 3): the window asks, nothing is written yet.
  click(kEntry);
  Settled(Shows(kInKeypad, keyFace));
  key(0, 2), key(1, 2), key(3, 3);
  Golden("confirm_asks", Settled(Shows(kOk, keyFace)));
  EXPECT_EQ(word(area, 41), 0);
  click(kOk);
  Settled(Shows(kInKeypad, base));
  EXPECT_EQ(word(area, 41), 12);
  EXPECT_EQ(word(sys, 328) & 1, 1);
  Golden("confirm_stored", Settled());
  // 3, 4 and Enter, then Cancel: the keypad closes and the word keeps 12.
  click(kEntry);
  Settled(Shows(kInKeypad, keyFace));
  key(2, 2), key(0, 1), key(3, 3);
  Settled(Shows(kCancel, keyFace));
  click(kCancel);
  Settled(Shows(kInKeypad, base));
  EXPECT_EQ(word(area, 41), 12);
  EXPECT_EQ(word(sys, 328) & 1, 0);
}

// The Texts screen's Arabic entry (w0:102, 10 characters, 400..759 x 300..339) opens the Arabic
// keypad (window 8008, 536 x 288; client origin kArabic). Letters run right to left along the
// rows from the top right, the digits sit where the decimal pad has them. The keys type Windows
// code page 1256 bytes; the 16-bit buffer shows the typed text shaped and in display order,
// Backspace takes one typed character off and shapes again, and Enter writes the shown text.
TEST_F(DemoObjects, TheArabicKeypadShapesTheTypedLettersRightToLeftAndEnterWritesThem) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  ASSERT_NO_FATAL_FAILURE(AskForScreen(37));
  const uint32_t keyFace = plat::Rgb565ToRgb888(50712);
  constexpr Spot kEntry{580, 320}, kArabic{4, 187}, kInKeypad{kArabic.x + 8 + 48 * 10 + 8, kArabic.y + 48 + 36};
  const uint32_t under = OpenKeypadFrom(kEntry, kInKeypad);
  const uint8_t* sys = PanelMemory(PPT_SYS_AREA);
  const uint8_t* area = PanelMemory(PPT_WORD_AREA0);
  ASSERT_TRUE(sys && area);
  // The 16-bit buffer's text follows its head at byte 2258.
  const auto unit = [&](size_t at) { return char16_t(AtomicByte(sys, at) | AtomicByte(sys, at + 1) << 8); };
  const auto head = [&] { return int(unit(2258)); };
  const auto shown = [&] {
    std::u16string s;
    for (size_t at = 2260; at < 2260 + 2 * 48 && unit(at); at += 2) s += unit(at);
    return s;
  };
  const auto key = [&](int column, int row) {
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kArabic.x + 8 + 48 * column + 21, kArabic.y + 48 + 48 * row + 21));
    Settled();
  };
  // Seen, lam, alef, meem: seen's initial form, the lam-alef ligature (final, since seen joins
  // it) with a blank where the alef stood, an isolated meem; read right to left.
  constexpr int kSeen[2] = {6, 1}, kLam[2] = {9, 3}, kAlef[2] = {10, 0}, kMeem[2] = {8, 3};
  EXPECT_EQ(head(), 1);
  for (const int* k : {kSeen, kLam, kAlef, kMeem}) key(k[0], k[1]);
  EXPECT_EQ(shown(), u"\uFEE1 \uFEFC\uFEB3");
  // The buffer no longer shows the value the input started with.
  EXPECT_EQ(head(), 0);
  key(3, 0);
  EXPECT_EQ(shown(), u" \uFEFC\uFEB3");
  // Without its alef the lam takes its own final form again.
  key(3, 0);
  EXPECT_EQ(shown(), u"\uFEDE\uFEB3");
  // Alef and meem again, a space, then 1 and 2: the digits keep their own left-to-right order.
  for (const int* k : {kAlef, kMeem}) key(k[0], k[1]);
  key(0, 4), key(0, 2), key(1, 2);
  const std::u16string typed = u"12 \uFEE1 \uFEFC\uFEB3";
  EXPECT_EQ(shown(), typed);
  Golden("arabic_keypad_salam", Settled());
  key(3, 3);
  Golden("arabic_entry_written", Settled(Shows(kInKeypad, under)));
  std::u16string words(10, u'\0');
  std::memcpy(words.data(), area + 2 * 102, 20);
  EXPECT_EQ(words, typed + std::u16string(10 - typed.size(), u'\0'));
  // Opened again on the written text, Backspace as the first key takes the last typed
  // character (the 2) off; Close leaves the words as they were.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kEntry.x, kEntry.y));
  Settled(Shows(kInKeypad, keyFace));
  EXPECT_EQ(shown(), typed);
  key(3, 0);
  EXPECT_EQ(shown(), u"1 \uFEE1 \uFEFC\uFEB3");
  key(3, 2);
  Settled(Shows(kInKeypad, under));
  std::memcpy(words.data(), area + 2 * 102, 20);
  EXPECT_EQ(words, typed + std::u16string(10 - typed.size(), u'\0'));
}

// The pinyin screen (50): its text entry (w0:112, 10 characters) opens the pinyin keypad
// (window 8009, 488 x 408) right of itself at its top: client origin (308, 67). The mode key turns pinyin on; a spelling
// typed on the letter keys shows its candidates in system words 98..137 and on the two
// candidate rows; a candidate key appends its character; the page keys step through a
// syllable of more than 40 candidates; Enter writes the text into the entry's words.
TEST_F(DemoObjects, ThePinyinKeypadOffersTheSpellingsCandidatesAndEnterWritesThem) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  ASSERT_NO_FATAL_FAILURE(AskForScreen(50));
  constexpr int kPyX = 308, kPyY = 67;
  constexpr Spot kEntry{200, 60}, kInKeypad{kPyX + 8 + 8, kPyY + 48 + 36};
  const uint32_t under = OpenKeypadFrom(kEntry, kInKeypad);
  const uint8_t* sys = PanelMemory(PPT_SYS_AREA);
  const uint8_t* area = PanelMemory(PPT_WORD_AREA0);
  ASSERT_TRUE(sys && area);
  const auto byte = [&](size_t at) { return AtomicByte(sys, at); };
  const auto sysWord = [&](size_t w) { return uint16_t(byte(2 * w) | byte(2 * w + 1) << 8); };
  const auto spelling = [&] {
    std::string s;
    for (size_t at = 2; at < 10 && byte(at); ++at) s += char(byte(at));
    return s;
  };
  const auto page = [&] {
    std::u16string p;
    for (size_t w = 98; w < 138 && sysWord(w); ++w) p += char16_t(sysWord(w));
    return p;
  };
  const auto masks = [&] { return std::array<uint16_t, 3>{sysWord(138), sysWord(139), sysWord(140)}; };
  // The 16-bit buffer's text, after its head at system byte 2258.
  const auto typed = [&] {
    std::u16string s;
    for (size_t w = 1130; w < 1130 + 48 && sysWord(w); ++w) s += char16_t(sysWord(w));
    return s;
  };
  // Keys 48 pixels apart from (8, 48) of the client: letters down the columns from column 4
  // (A B C D, E F G H, ...), Y and Z on row 4; the pinyin row (mode, spelling clear and
  // backspace, previous and next page) on row 5; candidates k on two rows of 20, 24 apart.
  const auto key = [&](int column, int row) {
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kPyX + 8 + 48 * column + 21, kPyY + 48 + 48 * row + 21));
    Settled();
  };
  const auto letters = [&](const std::string& word) {
    for (char c : word) c < 'y' ? key(4 + (c - 'a') / 4, (c - 'a') % 4) : key(4 + (c - 'y'), 4);
  };
  const auto candidate = [&](int k) {
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kPyX + 6 + 24 * (k % 20) + 12, kPyY + 336 + 36 * (k / 20) + 16));
    Settled();
  };
  const auto mode = [&] { key(0, 5); };
  const auto prev = [&] { key(3, 5); };
  const auto next = [&] { key(4, 5); };
  // The window opens in letter mode; the mode key turns pinyin on, remembered in word 315.
  EXPECT_EQ(sysWord(315) & 2, 0);
  mode();
  EXPECT_EQ(sysWord(315) & 2, 2);
  letters("zhong");
  EXPECT_EQ(spelling(), "ZHONG");
  const std::u16string zhong = u"中种重众钟终忠肿";
  EXPECT_EQ(page(), zhong);
  EXPECT_EQ(masks(), (std::array<uint16_t, 3>{0x00FF, 0, 0}));
  Golden("pinyin_keypad_zhong", Settled());
  // The second candidate: one 16-bit unit, the spelling and the page emptied; the text no
  // longer shows as the value the session started with (head bit 0).
  EXPECT_EQ(sysWord(1129), 1);
  candidate(1);
  EXPECT_EQ(typed(), u"种");
  EXPECT_EQ(sysWord(1129), 0);
  EXPECT_EQ(spelling(), "");
  EXPECT_EQ(page(), u"");
  // "shi" has 46 candidates: a full page, then the 6 left.
  const std::u16string shi = u"是十时事实使世市识始式示士室视试失师施诗湿狮尸虱石拾食蚀史驶屎矢氏势誓逝饰释嗜适侍柿拭恃仕噬";
  ASSERT_EQ(shi.size(), 46u);
  letters("shi");
  EXPECT_EQ(page(), shi.substr(0, 40));
  EXPECT_EQ(masks(), (std::array<uint16_t, 3>{0xFFFF, 0xFFFF, 0x00FF}));
  next();
  EXPECT_EQ(page(), shi.substr(40));
  EXPECT_EQ(masks(), (std::array<uint16_t, 3>{0x003F, 0, 0}));
  Golden("pinyin_keypad_shi_page2", Settled());
  next();
  EXPECT_EQ(page(), shi.substr(40)) << "no page after the last";
  prev();
  EXPECT_EQ(page(), shi.substr(0, 40));
  EXPECT_EQ(masks(), (std::array<uint16_t, 3>{0xFFFF, 0xFFFF, 0x00FF}));
  // The last candidate of the first page's second row, then a key past the second page's end.
  candidate(39);
  EXPECT_EQ(typed(), u"种" + shi.substr(39, 1));
  letters("shi");
  next();
  candidate(2);
  EXPECT_EQ(typed(), u"种" + shi.substr(39, 1) + shi.substr(42, 1));
  Golden("pinyin_keypad_typed", Settled());
  // The spelling is gone with the pick: a candidate key now adds nothing.
  candidate(0);
  EXPECT_EQ(typed(), u"种" + shi.substr(39, 1) + shi.substr(42, 1)) << "no candidates, nothing added";
  // Enter: the entry's words take the three characters, zero behind them; the keypad closes.
  key(3, 3);
  Golden("pinyin_entry_written", Settled(Shows(kInKeypad, under)));
  const std::u16string want = u"种" + shi.substr(39, 1) + shi.substr(42, 1);
  for (size_t i = 0; i < 4; ++i) {
    const uint16_t w = uint16_t(area[2 * (112 + i)] | area[2 * (112 + i) + 1] << 8);
    EXPECT_EQ(w, i < want.size() ? uint16_t(want[i]) : 0) << i;
  }
}

}  // namespace

namespace {

// The files below a folder whose names start with `prefix` and end with `suffix` (not the
// writer's twin of a file still being written).
std::vector<fs::path> FilesNamed(const std::string& folder, const std::string& prefix, const std::string& suffix) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (const std::string n = it->path().filename().string();
        it->is_regular_file() && n.rfind(prefix, 0) == 0 && n.size() >= suffix.size() &&
        n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(it->path());
  return out;
}

}  // namespace

// The files screen (26): the screen-capture key (code 38) saves the panel's picture as a 16-bit
// BMP named by the date (SCREEN_yymmdd_hhmmss.bmp); Python's PIL reads the file back, pixel for
// pixel the screen at the file's 5 bits a colour.
TEST_F(DemoObjects, TheCaptureKeyWritesTheScreenAsABmpFile) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  const std::string before = tsupport::FrameHashHex(Settled());
  ASSERT_NO_FATAL_FAILURE(AskForScreen(26));
  const plat::Frame shown = Settled([&](const plat::Frame& f) { return tsupport::FrameHashHex(f) != before; });
  constexpr Spot kCapture{360, 70};
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kCapture.x, kCapture.y));
  std::vector<fs::path> files;
  for (auto until = std::chrono::steady_clock::now() + 30s;
       files.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms))
    files = FilesNamed(root_.path(), "SCREEN_", ".bmp");
  ASSERT_EQ(files.size(), 1u) << "no capture file below " << root_.path();
  EXPECT_EQ(files[0].filename().string().size(), std::string("SCREEN_yymmdd_hhmmss.bmp").size()) << files[0];
  // The file is complete once its size stands still and PIL reads it whole.
  const std::string raw = root_.path() + "/shown.bin";
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(shown.pixels.data()), std::streamsize(shown.pixels.size() * 4));
  nlohmann::json got;
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(100ms)) {
    got = tsupport::PythonJson({"-c",
                                "import json, struct, sys\n"
                                "from PIL import Image\n"
                                "try:\n"
                                "    im = Image.open(sys.argv[1]).convert('RGB')\n"
                                "    im.load()\n"
                                "except Exception as e:\n"
                                "    print(json.dumps({'error': str(e)})); sys.exit(0)\n"
                                "raw = open(sys.argv[2], 'rb').read()\n"
                                "want = struct.unpack('<%dI' % (len(raw) // 4), raw)\n"
                                "w, h = im.size\n"
                                "px = im.load()\n"
                                "q = lambda r, g, b: (r >> 3, g >> 3, b >> 3)\n"
                                "bad = [(x, y) for y in range(h) for x in range(w)\n"
                                "       if q(*px[x, y]) != q(want[y * w + x] >> 16 & 255, want[y * w + x] >> 8 & 255, want[y * w + x] & 255)]\n"
                                "print(json.dumps({'format': im.format if hasattr(im, 'format') else '', 'size': [w, h],\n"
                                "                  'differing': len(bad), 'first': bad[:3]}))",
                                files[0].string(), raw},
                               "/usr/bin/python3");
    if (!got.contains("error")) break;
  }
  ASSERT_FALSE(got.contains("error")) << got.dump();
  EXPECT_EQ(got["size"], nlohmann::json::parse("[800, 480]"));
  EXPECT_EQ(got["differing"], 0) << got.dump();
}

// The System windows screen (51): its function key (code 95) opens the standard calculator
// window 8042 (client origin 268, 40; keys 56 x 36 in four columns 64 apart from (8, 56), rows
// 42 apart). Each key sets its bit in system word 150 or 151 and the window's cycle macro hands
// it to the calculator, which shows its text in system words 153 onward; OK (word 152 bit 0)
// closes the window.
TEST_F(DemoObjects, TheCalculatorWindowComputesWhatIsTouchedAndOkClosesIt) {
  ASSERT_NO_FATAL_FAILURE(OpenSystemWindows());
  const uint8_t* sys = PanelMemory(PPT_SYS_AREA);
  ASSERT_NE(sys, nullptr);
  const auto word = [&](size_t w) { return uint16_t(AtomicByte(sys, 2 * w) | AtomicByte(sys, 2 * w + 1) << 8); };
  const auto display = [&] {
    std::string t;
    for (size_t i = 0; i < 16 && AtomicByte(sys, 2 * 153 + i); ++i) t += char(AtomicByte(sys, 2 * 153 + i));
    return t;
  };
  constexpr int kCx = 268, kCy = 40;
  const uint32_t face = plat::Rgb565ToRgb888(50712);
  constexpr Spot kInWindow{kCx + 4, kCy + 52};
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 140, 70));
  Settled(Shows(kInWindow, face));
  // The window's open macro resets the calculator: it shows 0.
  ASSERT_TRUE(WaitFor([&] { return display() == "0"; })) << display();
  // Each key is handed over (its bit cleared) before the next is touched, and touched more than
  // 100 ms after the last, which the panel would drop as a bounce.
  const auto key = [&](int row, int column) {
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kCx + 8 + 64 * column + 28, kCy + 56 + 42 * row + 18));
    ASSERT_TRUE(WaitFor([&] { return word(150) == 0 && word(151) == 0; }));
  };
  const struct {
    int row, column;
    const char* shows;
  } steps[] = {{4, 0, "1"}, {4, 1, "12"}, {4, 3, "12"}, {4, 2, "3"}, {5, 3, "15"}, {2, 3, "15"}, {5, 2, "0."},
               {3, 1, "0.5"}, {5, 3, "7.5"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.shows);
    ASSERT_NO_FATAL_FAILURE(key(s.row, s.column));
    EXPECT_TRUE(WaitFor([&] { return display() == s.shows; })) << display();
  }
  Golden("calculator_7_5", Settled());
  // OK: the command word is handled and the window goes.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kCx + 68, kCy + 374));
  const plat::Frame closed = Settled([&](const plat::Frame& f) { return !Shows(kInWindow, face)(f); });
  EXPECT_NE(closed.At(kInWindow.x, kInWindow.y), face);
  EXPECT_EQ(word(152), 0);
  EXPECT_EQ(display(), "7.5");
}

// The System windows screen (51): its file browser button first asks for the file dialog of
// kind 40 (function code 124, sub-code 5), which takes the list buffers and sets the browser to
// follow the current folder (system word 326 = 40) while the shell shows nothing for that kind,
// and then opens the standard file browser window 8016 (client origin 200, 90). The window's
// open macro lists the storage roots (entry count in word 328) and shows the current folder
// (system bytes 1878 onward); Next selects the first entry (word 327), a folder (word 329 bit
// 0x800); Open enters it, so the current folder names it; Root goes back to "\"; Close closes.
TEST_F(DemoObjects, TheFileBrowserWindowListsTheStorageRootsAndEntersTheSelectedOne) {
  ASSERT_NO_FATAL_FAILURE(OpenSystemWindows());
  const uint8_t* sys = PanelMemory(PPT_SYS_AREA);
  ASSERT_NE(sys, nullptr);
  const auto word = [&](size_t w) { return uint16_t(AtomicByte(sys, 2 * w) | AtomicByte(sys, 2 * w + 1) << 8); };
  const auto text = [&](size_t at) {
    std::string t;
    for (size_t i = 0; i < 82 && AtomicByte(sys, at + i); ++i) t += char(AtomicByte(sys, at + i));
    return t;
  };
  const auto folder = [&] { return text(1878); };
  std::set<std::string> roots;
  for (const plat::FindData& d : plat::StorageRootsPresent()) roots.insert("\\" + plat::Utf16ToUtf8(d.name));
  ASSERT_FALSE(roots.empty());
  constexpr int kWx = 200, kWy = 90;
  const uint32_t face = plat::Rgb565ToRgb888(50712);
  constexpr Spot kInWindow{kWx + 4, kWy + 160};
  const auto touch = [&](int x, int y) {
    std::this_thread::sleep_for(300ms);  // past the panel's bounce time
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kWx + x, kWy + y));
  };
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 620, 130));
  Settled(Shows(kInWindow, face));
  ASSERT_TRUE(WaitFor([&] { return word(328) >= 1 && folder() == "\\"; })) << word(328) << " " << folder();
  EXPECT_EQ(word(326), 40);
  EXPECT_EQ(word(328), roots.size());
  EXPECT_GE(word(327), 65534);  // nothing selected
  touch(53, 217);               // Next
  ASSERT_TRUE(WaitFor([&] { return word(327) == 0 && (word(329) & 0x800); })) << word(327) << " " << word(329);
  EXPECT_EQ(text(528), "");  // a folder has no file name
  touch(245, 217);           // Open
  ASSERT_TRUE(WaitFor([&] { return folder() != "\\"; })) << folder();
  EXPECT_TRUE(roots.count(folder())) << folder();
  EXPECT_NE(word(329) & 8, 0);
  EXPECT_GE(word(327), 65534);
  Golden("file_browser_entered", Settled());
  touch(59, 267);  // Root
  EXPECT_TRUE(WaitFor([&] { return folder() == "\\"; })) << folder();
  touch(339, 267);  // Close
  const plat::Frame closed = Settled([&](const plat::Frame& f) { return !Shows(kInWindow, face)(f); });
  EXPECT_NE(closed.At(kInWindow.x, kInWindow.y), face);
}

// The function keys screen (41) with its date keys' six words from w0:70 (second, minute, hour,
// day, month, year) preset.
class DemoDateKeys : public DemoObjects {
 protected:
  void OpenKeysScreenWith(const std::array<uint16_t, 6>& words) {
    ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
    w0_ = const_cast<uint8_t*>(PanelMemory(PPT_WORD_AREA0));
    sys_ = PanelMemory(PPT_SYS_AREA);
    ASSERT_TRUE(w0_ && sys_);
    for (size_t i = 0; i < words.size(); ++i)
      std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(w0_ + 2 * (70 + i))).store(words[i]);
    const std::string before = tsupport::FrameHashHex(Settled());
    ASSERT_NO_FATAL_FAILURE(AskForScreen(41));
    Settled([&](const plat::Frame& f) { return tsupport::FrameHashHex(f) != before; });
  }
  static uint16_t Cell(const uint8_t* mem, size_t w) {
    return std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(mem) + 2 * w)).load();
  }
  uint8_t* w0_ = nullptr;
  const uint8_t* sys_ = nullptr;
};

// The function keys screen (41): its date key (code 126) edits the six words from w0:70
// (second, minute, hour, day, month, year) in the standard date window 8039 (centred: client
// origin 280, 140; OK at 8..115 x 152..187). OK marks the window's status word 92 and its cycle
// macro applies the date: 31 April is refused (the day clamped to 30, the window stays), the
// second OK writes 30 April with the time cleared and closes the window.
TEST_F(DemoDateKeys, TheDateWindowEditsTheKeysWordsAndRefusesADayAfterTheMonthsEnd) {
  ASSERT_NO_FATAL_FAILURE(OpenKeysScreenWith({56, 34, 12, 31, 4, 2026}));
  // The window is up while its title bar covers the screen's frame.
  constexpr Spot kTitle{400, 128}, kOk{280 + 61, 140 + 170};
  const uint32_t screen = Settled().At(kTitle.x, kTitle.y);
  const auto up = [&](const plat::Frame& f) { return f.At(kTitle.x, kTitle.y) != screen; };
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 660, 70));
  Settled(up);
  // The window shows the words' date; its status is 2.
  EXPECT_EQ(Cell(sys_, 88), 1);
  EXPECT_EQ(Cell(sys_, 89), 2026);
  EXPECT_EQ(Cell(sys_, 90), 4);
  EXPECT_EQ(Cell(sys_, 91), 31);
  EXPECT_EQ(Cell(sys_, 92), 2);
  Golden("date_window_31_april", Settled());
  std::this_thread::sleep_for(300ms);  // past the panel's bounce time
  // The key acts on its press, so the window opens under the finger: the panel drops the next
  // touch-down (the first touch on the window is taken up here, on its empty corner).
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 280 + 236, 140 + 140));
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(Cell(sys_, 92), 2);
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kOk.x, kOk.y));
  ASSERT_TRUE(WaitFor([&] { return Cell(sys_, 91) == 30 && Cell(sys_, 92) == 2; })) << Cell(sys_, 91) << " " << Cell(sys_, 92);
  EXPECT_EQ(Cell(w0_, 73), 31) << "a refused date writes nothing";
  EXPECT_TRUE(up(Settled()));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kOk.x, kOk.y));
  ASSERT_TRUE(WaitFor([&] { return Cell(w0_, 73) == 30; })) << Cell(w0_, 73);
  const uint16_t want[6] = {0, 0, 0, 30, 4, 2026};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Cell(w0_, 70 + i), want[i]) << "word " << 70 + i;
  EXPECT_FALSE(up(Settled([&](const plat::Frame& f) { return !up(f); })));
}

// The function keys screen's date-time key (code 127) edits the same six words as the date key
// in the standard date-time window 8040 (centred: client origin 280, 74; the hour entry at
// 120..231 x 144..179, OK at 8..115 x 284..319). The window shows the words' date and time; an
// hour typed on the decimal keypad goes into system word 94, and OK writes all six words back
// with the time, where the date key clears it.
TEST_F(DemoDateKeys, TheDateTimeWindowEditsTheKeysWordsWithTheirTime) {
  ASSERT_NO_FATAL_FAILURE(OpenKeysScreenWith({56, 34, 12, 6, 5, 2024}));
  // The window is up while its title bar covers the screen's frame.
  constexpr Spot kTitle{400, 66}, kHour{280 + 175, 74 + 161}, kOk{280 + 61, 74 + 301};
  const uint32_t screen = Settled().At(kTitle.x, kTitle.y);
  const auto up = [&](const plat::Frame& f) { return f.At(kTitle.x, kTitle.y) != screen; };
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 300, 230));
  Settled(up);
  // Words 89-91 the date, 94-96 the time; the status word 97 is 2.
  const uint16_t shown[] = {1, 2024, 5, 6, 12, 34, 56, 2};
  const size_t words[] = {88, 89, 90, 91, 94, 95, 96, 97};
  for (size_t i = 0; i < std::size(words); ++i) EXPECT_EQ(Cell(sys_, words[i]), shown[i]) << "system word " << words[i];
  Golden("date_time_window_opened", Settled());
  std::this_thread::sleep_for(300ms);
  // The tap's release came while the window opened and went with the touches of the change: the
  // panel still holds the press, so it ignores the next touch-down (taken up on an empty spot).
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 280 + 236, 74 + 140));
  std::this_thread::sleep_for(300ms);
  // The decimal keypad opens over the window: 7 at (265, 240), ENT at (409, 384).
  const uint32_t under = Settled().At(265, 240);
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kHour.x, kHour.y));
  Settled([&](const plat::Frame& f) { return f.At(265, 240) != under; });
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 265, 240));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 409, 384));
  ASSERT_TRUE(WaitFor([&] { return Cell(sys_, 94) == 7; })) << Cell(sys_, 94);
  Settled([&](const plat::Frame& f) { return f.At(265, 240) == under; });
  EXPECT_EQ(Cell(w0_, 72), 12) << "the words change only on OK";
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kOk.x, kOk.y));
  ASSERT_TRUE(WaitFor([&] { return Cell(w0_, 72) == 7; })) << Cell(w0_, 72);
  const uint16_t want[6] = {56, 34, 7, 6, 5, 2024};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Cell(w0_, 70 + i), want[i]) << "word " << 70 + i;
  EXPECT_FALSE(up(Settled([&](const plat::Frame& f) { return !up(f); })));
}

// The line PLC's valve-fault bit (word 100 bit 1, active high) raises the demo's valve alarm,
// whose definition asks for the notification window: the standard window 8021 (centred: client
// origin 240, 165) shows the alarm's text drawn from notification word 822 (alarm 1) and its
// level + 1 (word 814: 5); OK closes it.
TEST_F(DemoObjects, TheValveFaultOpensTheAlarmNotificationWindowAndOkClosesIt) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  // The line PLC's simulation is the driver's own file (link 1).
  const std::unique_ptr<std::remove_pointer_t<plat::HMODULE>, decltype(&plat::FreeLibrary)> line(
      plat::LoadLibrary(plat::Utf8ToUtf16(program_ + "offsim.dll")), &plat::FreeLibrary);
  ASSERT_TRUE(line);
  auto lineWords = reinterpret_cast<OffSimWordsFn>(plat::GetProcAddress(line.get(), "OffSim_Words"));
  ASSERT_NE(lineWords, nullptr);
  const uint8_t* sys = PanelMemory(PPT_SYS_AREA);
  ASSERT_NE(sys, nullptr);
  const auto word = [&](size_t w) { return uint16_t(AtomicByte(sys, 2 * w) | AtomicByte(sys, 2 * w + 1) << 8); };
  constexpr int kCx = 240, kCy = 165;
  constexpr Spot kInWindow{kCx + 4, kCy + 52}, kOk{kCx + 160, kCy + 120};
  const uint32_t face = plat::Rgb565ToRgb888(50712);
  const uint32_t under = Settled().At(uint32_t(kInWindow.x), uint32_t(kInWindow.y));
  ASSERT_NE(under, face);
  uint16_t alarms = 0;
  ASSERT_TRUE(lineWords(100, &alarms, 1, false));
  alarms |= 2;
  ASSERT_TRUE(lineWords(100, &alarms, 1, true));
  // The alarms are scanned on each new second of the (fixed) panel clock.
  plat::PanelTime t;
  t.year = 2027, t.month = 1, t.day = 1, t.dayOfWeek = 5;
  plat::SetFixedPanelTime(&t);
  Settled(Shows(kInWindow, face));
  EXPECT_EQ(word(822), 1);
  EXPECT_EQ(word(814), 5);
  Golden("alarm_window_valve", Settled());
  std::this_thread::sleep_for(300ms);  // past the panel's bounce time
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kOk.x, kOk.y));
  EXPECT_TRUE(Shows(kInWindow, under)(Settled(Shows(kInWindow, under))));
}

// The function keys screen (41): its keys of codes 115 and 121 open the standard windows 8056
// and 8057 (centred: client origin 240, 185; Close at 110..209 x 60..95), whose Close closes
// them again.
TEST_F(DemoObjects, TheFunctionKeys115And121OpenTheirSystemWindowsAndCloseCloses) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  const std::string before = tsupport::FrameHashHex(Settled());
  ASSERT_NO_FATAL_FAILURE(AskForScreen(41));
  Settled([&](const plat::Frame& f) { return tsupport::FrameHashHex(f) != before; });
  constexpr int kCx = 240, kCy = 185;
  constexpr Spot kInWindow{kCx + 4, kCy + 52}, kClose{kCx + 160, kCy + 78};
  const uint32_t face = plat::Rgb565ToRgb888(50712);
  const struct {
    Spot key;
    const char* golden;
  } keys[] = {{{480, 230}, "sys_window_8056"}, {{660, 230}, "sys_window_8057"}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.golden);
    const uint32_t under = Settled().At(uint32_t(kInWindow.x), uint32_t(kInWindow.y));
    ASSERT_NE(under, face);
    std::this_thread::sleep_for(300ms);  // past the panel's bounce time
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), k.key.x, k.key.y));
    Golden(k.golden, Settled(Shows(kInWindow, face)));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kClose.x, kClose.y));
    EXPECT_TRUE(Shows(kInWindow, under)(Settled(Shows(kInWindow, under))));
  }
}

// The function keys screen (41): with user accounts on, its key of code 3 opens the standard
// user-management window 8046 (640 x 354, centred: client origin 80, 62) for an operator above
// level 1; its open macro loads the table into the system words, 8 rows of 34 from y 32 (No.,
// On 64..135, Level 144..215, Password 224..375, Name 384..631), the page buttons below at 38.
// An entry's write marks its row edited and the window's cycle macro hands the change over; a
// name that another entry has (in other case) is refused with error 12 in the message window
// 8014 and the old name kept. Close hands over what is left and stores the table, retentive
// copy included, so the new account logs in.
TEST_F(DemoObjects, TheUserManagementWindowStoresTheEditedAccountsAndRefusesATakenName) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  const uint8_t* sys = PanelMemory(PPT_SYS_AREA);
  const uint8_t* stored = PanelMemory(PPT_USER_TABLE_NV);
  ASSERT_TRUE(sys && stored);
  const auto u16 = [&](const uint8_t* m, size_t at) { return uint16_t(AtomicByte(m, at) | AtomicByte(m, at + 1) << 8); };
  const auto u32 = [&](const uint8_t* m, size_t at) { return uint32_t(u16(m, at) | uint32_t(u16(m, at + 2)) << 16); };
  const auto word = [&](size_t w) { return u16(sys, 2 * w); };
  // A name of 20 16-bit characters at byte `at`.
  const auto name = [&](const uint8_t* m, size_t at) {
    std::string s;
    for (size_t i = 0; i < 20 && u16(m, at + 2 * i); ++i) s += char(u16(m, at + 2 * i));
    return s;
  };
  const auto click = [&](int x, int y) {
    std::this_thread::sleep_for(150ms);  // past the panel's bounce time
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), x, y));
    Settled();
  };
  // The login window: digits typed and Enter.
  const auto login = [&](const char* digits) {
    const uint32_t under = OpenLoginWindow();
    for (const char* d = digits; *d; ++d) {
      const int v = *d - '0';
      std::this_thread::sleep_for(150ms);
      LoginKey(v ? (v - 1) % 3 : 0, v ? 2 - (v - 1) / 3 : 3);
    }
    LoginKey(3, 3);
    Settled(Shows(kInLogin, under));
  };
  ASSERT_NO_FATAL_FAILURE(login("8888"));
  ASSERT_EQ(word(219), 8);
  const std::string before = tsupport::FrameHashHex(Settled());
  ASSERT_NO_FATAL_FAILURE(AskForScreen(41));
  Settled([&](const plat::Frame& f) { return tsupport::FrameHashHex(f) != before; });
  constexpr int kCx = 80, kCy = 62;
  constexpr Spot kInWindow{kCx + 4, kCy + 4}, kTitle{kCx + 630, kCy - 12};
  const uint32_t face = plat::Rgb565ToRgb888(50712);
  ASSERT_NE(Settled().At(kInWindow.x, kInWindow.y), face);
  click(120, 310);
  const plat::Frame open = Settled(Shows(kInWindow, face));
  ASSERT_TRUE(WaitFor([&] { return word(88) == 1 && word(95) == 8; }));
  EXPECT_EQ(name(sys, 2 * 1179), "Operator");
  EXPECT_EQ(name(sys, 2 * (1179 + 20)), "Shift lead");
  EXPECT_EQ(word(173), 0xFF) << "level 8 edits every row";
  Golden("user_management_open", open);
  // The keypad that an entry opens is the window with the active title bar: its client origin
  // lies 2 right and 23 below that bar's first pixel.
  const uint32_t active = open.At(kTitle.x, kTitle.y);
  Spot bar{}, pad{};
  const auto openKeypad = [&](int x, int y) {
    click(x, y);
    const plat::Frame f = Settled([&](const plat::Frame& g) { return g.At(kTitle.x, kTitle.y) != active; });
    bar = {};
    for (uint32_t py = 0; py < f.height && !bar.y; ++py)
      for (uint32_t px = 0; px < f.width; ++px)
        if (f.At(px, py) == active) {
          bar = {int(px), int(py)};
          break;
        }
    ASSERT_NE(bar.y, 0);
    pad = {bar.x + 2, bar.y + 23};
  };
  const auto key = [&](int column, int row) { click(pad.x + 8 + 48 * column + 21, pad.y + 48 + 48 * row + 21); };
  // Enter: the keypad goes.
  const auto enter = [&] {
    key(3, 3);
    Settled([&](const plat::Frame& g) { return g.At(bar.x, bar.y) != active; });
  };
  // Digits as the decimal and the text keypads place them; letters run down the text keypad's
  // columns from column 4.
  const auto type = [&](const char* s) {
    for (; *s; ++s) {
      if (*s >= 'a' && *s <= 'z') {
        key(4 + (*s - 'a') / 4, (*s - 'a') % 4);
      } else {
        const int v = *s - '0';
        key(v ? (v - 1) % 3 : 0, v ? 2 - (v - 1) / 3 : 3);
      }
    }
    enter();
  };
  const auto cell = [&](int left, int row) { return Spot{kCx + left + 20, kCy + 32 + 34 * row + 15}; };
  const auto edit = [&](int left, int row, const char* s) {
    const Spot at = cell(left, row);
    ASSERT_NO_FATAL_FAILURE(openKeypad(at.x, at.y));
    type(s);
  };
  constexpr int kOn = 64, kLevel = 144, kPassword = 224, kName = 384;
  // Level 3's password (row 2) becomes 3210.
  ASSERT_NO_FATAL_FAILURE(edit(kPassword, 2, "3210"));
  ASSERT_TRUE(WaitFor([&] { return word(169) == 0; }));
  // "operator" for "Shift lead" (row 1): entry 0 has that name, so it is refused.
  ASSERT_NO_FATAL_FAILURE(edit(kName, 1, "operator"));
  ASSERT_TRUE(WaitFor([&] { return word(227) == 12 && word(254) == 1; })) << word(227);
  // The message window 8014 (centred: client origin 240, 165) shows it; OK closes it.
  Golden("user_management_name_taken", Settled([&](const plat::Frame& g) { return g.At(kTitle.x, kTitle.y) != active; }));
  EXPECT_EQ(name(sys, 2 * (1179 + 20)), "Shift lead");
  click(240 + 160, 165 + 120);
  Settled([&](const plat::Frame& g) { return g.At(kTitle.x, kTitle.y) == active; });
  // One page down: entries 9-16, the first user accounts.
  constexpr int kButtonsY = kCy + 32 + 34 * 8 + 6 + 18;
  click(kCx + 368 + 56, kButtonsY);
  ASSERT_TRUE(WaitFor([&] { return word(88) == 9 && word(222) == 0; })) << word(88);
  EXPECT_EQ(word(173), 0xFF);
  // Account 1 (row 0): switched on, level 5, password 2468, named "ann".
  click(cell(kOn, 0).x, cell(kOn, 0).y);
  ASSERT_TRUE(WaitFor([&] { return (word(142) & 1) == 1; }));
  ASSERT_NO_FATAL_FAILURE(edit(kLevel, 0, "5"));
  EXPECT_EQ(word(143), 5);
  ASSERT_NO_FATAL_FAILURE(edit(kPassword, 0, "2468"));
  ASSERT_NO_FATAL_FAILURE(edit(kName, 0, "ann"));
  EXPECT_EQ(name(sys, 2 * 1179), "ann");
  // Close stores the table: the level password in the system area, the account in the
  // retentive copy.
  click(kCx + 581, kButtonsY);
  Settled([&](const plat::Frame& f) { return !Shows(kInWindow, face)(f); });
  EXPECT_TRUE(WaitFor([&] { return u32(sys, 2 * (428 + 2 * 2)) == 3210; })) << u32(sys, 2 * (428 + 4));
  EXPECT_EQ(AtomicByte(sys, 888 + 2), 4) << "digits of level 3's password";
  EXPECT_EQ(AtomicByte(stored, 144 + 8), 1) << "account 1 on";
  EXPECT_EQ(AtomicByte(stored, 120), 5) << "its level";
  EXPECT_EQ(u32(stored, 0), 2468u) << "its password";
  EXPECT_EQ(AtomicByte(stored, 96), 4) << "its digits";
  EXPECT_EQ(name(stored, 176 + 8 * 40), "ann");
  EXPECT_EQ(name(stored, 176 + 1 * 40), "Shift lead");
  EXPECT_EQ(name(stored, 176), "Operator");
  // The account logs in: level 5, user number 9.
  ASSERT_NO_FATAL_FAILURE(login("2468"));
  EXPECT_EQ(word(219), 5);
  EXPECT_EQ(word(252), 9);
}

// The System windows screen (51): its "Mail settings" button opens the standard mail settings
// window 8060 (760 x 380, centred: client origin 20, 50), whose open macro loads the settings
// into the system words. The port is typed on the decimal keypad, the password on the text
// keypad (shown masked), TLS switched on; Save stores them in the retentive mail settings and
// wipes the password from the system words, where controllers could read it.
TEST_F(DemoObjects, TheMailSettingsWindowSavesWhatIsTypedAndKeepsThePasswordOutOfTheSystemWords) {
  ASSERT_NO_FATAL_FAILURE(OpenSystemWindows());
  const uint8_t* sys = PanelMemory(PPT_SYS_AREA);
  const uint8_t* stored = PanelMemory(PPT_MAIL_SETTINGS_NV);
  ASSERT_TRUE(sys && stored);
  const auto u16 = [&](const uint8_t* m, size_t at) { return uint16_t(AtomicByte(m, at) | AtomicByte(m, at + 1) << 8); };
  const auto text = [&](const uint8_t* m, size_t at) {
    std::string s;
    for (size_t i = 0; i < 40 && AtomicByte(m, at + i); ++i) s += char(AtomicByte(m, at + i));
    return s;
  };
  const auto click = [&](Spot s) {
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), s.x, s.y));
    Settled();
  };
  constexpr int kCx = 20, kCy = 50;
  const uint32_t face = plat::Rgb565ToRgb888(50712);
  constexpr Spot kInWindow{kCx + 4, kCy + 4}, kPort{kCx + 690, kCy + 24}, kTls{kCx + 680, kCy + 60},
                 kPassword{kCx + 300, kCy + 96}, kSave{kCx + 88, kCy + 354};
  // A fresh panel's retentive mail settings are cleared, and nothing else of the demo's
  // retentive data lies over them.
  size_t written = 0;
  for (size_t i = 0; i < 600; ++i) written += AtomicByte(stored, i) != 0;
  EXPECT_EQ(written, 0u);
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 380, 130));
  Settled(Shows(kInWindow, face));
  // The open macro loaded the defaults: port 25, no password shown.
  EXPECT_EQ(u16(sys, 390), 25);
  EXPECT_EQ(text(sys, 2534), "");
  // The decimal keypad (client origin 426, 35; keys 48 apart from 8, 48): 5 8 7 and Enter.
  const auto pad = [&](int column, int row) { click({426 + 8 + 48 * column + 21, 35 + 48 + 48 * row + 21}); };
  click(kPort);
  pad(1, 1), pad(1, 0), pad(0, 0), pad(3, 3);
  EXPECT_EQ(u16(sys, 390), 587);
  // The text keypad (client origin 309, 107): letters run down the columns from column 4.
  const auto letter = [&](char c) {
    click({309 + 8 + 48 * (4 + (c - 'a') / 4) + 21, 107 + 48 + 48 * ((c - 'a') % 4) + 21});
  };
  click(kPassword);
  letter('p'), letter('w');
  click({309 + 8 + 48 * 3 + 21, 107 + 48 + 48 * 3 + 21});
  EXPECT_EQ(text(sys, 2534), "pw");
  click(kTls);
  EXPECT_EQ(u16(sys, 2574), 1);
  Golden("mail_settings_typed", Settled());
  // Save: the settings go to their retentive place, marked configured; the password leaves the
  // system words; the window closes.
  click(kSave);
  Settled([&](const plat::Frame& f) { return !Shows(kInWindow, face)(f); });
  EXPECT_EQ(u16(stored, 0), 33333);
  EXPECT_EQ(u16(stored, 2), 587);
  EXPECT_EQ(u16(stored, 416), 1);
  EXPECT_EQ(text(stored, 332), "pw");
  EXPECT_EQ(text(sys, 2534), "");
  // Opened again, the window shows the stored port and TLS and no password.
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 380, 130));
  Settled(Shows(kInWindow, face));
  EXPECT_EQ(u16(sys, 390), 587);
  EXPECT_EQ(u16(sys, 2574), 1);
  EXPECT_EQ(text(sys, 2534), "");
}

// The System windows screen (51): its "Mail account" button opens the standard mail account
// window 8061 (520 x 280, centred: client origin 140, 100), whose open macro loads the account
// into the system words with both secret entries empty. What is typed on the keypads is stored
// in the retentive mail settings (bytes 420-503) when both secret entries agree, and the secret
// leaves the system words; entries that differ store nothing and the window says so. Close
// reloads the account, which wipes a secret that was typed but not stored.
TEST_F(DemoObjects, TheMailAccountWindowStoresWhatIsTypedOnlyWhenTheTwoSecretEntriesAgree) {
  ASSERT_NO_FATAL_FAILURE(OpenSystemWindows());
  const uint8_t* sys = PanelMemory(PPT_SYS_AREA);
  const uint8_t* stored = PanelMemory(PPT_MAIL_SETTINGS_NV);
  ASSERT_TRUE(sys && stored);
  const auto u32 = [&](const uint8_t* m, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t(AtomicByte(m, at + i)) << 8 * i;
    return v;
  };
  const auto text = [&](const uint8_t* m, size_t at, size_t bytes) {
    std::string s;
    for (size_t i = 0; i < bytes && AtomicByte(m, at + i); ++i) s += char(AtomicByte(m, at + i));
    return s;
  };
  const auto account = [&] {
    std::vector<uint8_t> b(84);
    for (size_t i = 0; i < b.size(); ++i) b[i] = AtomicByte(stored, 420 + i);
    return b;
  };
  // The result bits of word 143: bit 0 stored, bit 1 set by the window's open macro (no result
  // yet) and cleared by the cut before the store.
  const auto resultIs = [&](int bits) { return WaitFor([&] { return (AtomicByte(sys, 286) & 3) == bits; }); };
  const auto click = [&](Spot s) {
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), s.x, s.y));
    Settled();
  };
  constexpr int kCx = 140, kCy = 100;
  const uint32_t face = plat::Rgb565ToRgb888(50712);
  constexpr Spot kInWindow{kCx + 4, kCy + 4}, kAccount{kCx + 260, kCy + 24}, kSave{kCx + 88, kCy + 254},
                 kClose{kCx + 432, kCy + 254};
  // The entries of the texts at 184, 224, 244 and 264; the text keypad opens 73 above each.
  constexpr int kTextRows[4] = {kCy + 44, kCy + 80, kCy + 116, kCy + 152};
  const auto open = [&] {
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 140, 190));
    Settled(Shows(kInWindow, face));
  };
  // The text keypad (client origin 309, y): letters run down the columns from column 4, ENT
  // in column 3, row 3.
  const auto type = [&](int entry, const std::string& s) {
    const int top = kTextRows[entry], oy = top - 73;
    click({kCx + 340, top + 16});
    const auto key = [&](int column, int row) { click({309 + 8 + 48 * column + 21, oy + 48 + 48 * row + 21}); };
    key(3, 1);  // CLR
    for (char c : s) key(4 + (c - 'a') / 4, (c - 'a') % 4);
    key(3, 3);
  };
  open();
  // The defaults: no account, no secret shown, no result yet.
  EXPECT_EQ(u32(sys, 180), 0u);
  EXPECT_EQ(text(sys, 244, 20), "");
  EXPECT_EQ(text(sys, 264, 20), "");
  EXPECT_TRUE(resultIs(2));
  const std::vector<uint8_t> none = account();
  EXPECT_EQ(none, std::vector<uint8_t>(84, 0));
  // The decimal keypad (client origin 354, 35; keys 48 apart from 8, 48): 4 7 1 1 and ENT.
  const auto pad = [&](int column, int row) { click({354 + 8 + 48 * column + 21, 35 + 48 + 48 * row + 21}); };
  click(kAccount);
  pad(0, 1), pad(0, 0), pad(0, 2), pad(0, 2), pad(3, 3);
  EXPECT_EQ(u32(sys, 180), 4711u);
  type(0, "ops"), type(1, "anna"), type(2, "pw"), type(3, "pw");
  EXPECT_EQ(text(sys, 184, 40), "ops");
  EXPECT_EQ(text(sys, 224, 20), "anna");
  EXPECT_EQ(text(sys, 244, 20), "pw");
  EXPECT_EQ(text(sys, 264, 20), "pw");
  click(kSave);
  ASSERT_TRUE(resultIs(1)) << int(AtomicByte(sys, 286));
  Golden("mail_account_stored", Settled());
  EXPECT_EQ(u32(stored, 420), 4711u);
  EXPECT_EQ(text(stored, 424, 40), "ops");
  EXPECT_EQ(text(stored, 464, 20), "anna");
  EXPECT_EQ(text(stored, 484, 20), "pw");
  EXPECT_EQ(text(sys, 244, 20), "") << "the secret stays out of the system words";
  EXPECT_EQ(text(sys, 264, 20), "");
  // Entries that differ: nothing is stored, not even the name typed with them.
  const std::vector<uint8_t> kept = account();
  type(0, "eng"), type(2, "ab"), type(3, "ac");
  click(kSave);
  ASSERT_TRUE(resultIs(0)) << int(AtomicByte(sys, 286));
  Golden("mail_account_refused", Settled());
  EXPECT_EQ(account(), kept);
  EXPECT_EQ(text(sys, 244, 20), "ab");
  // Close leaves no typed secret in the system words; opened again, the window shows the
  // stored account.
  click(kClose);
  Settled([&](const plat::Frame& f) { return !Shows(kInWindow, face)(f); });
  EXPECT_EQ(text(sys, 244, 20), "");
  EXPECT_EQ(text(sys, 264, 20), "");
  open();
  EXPECT_EQ(u32(sys, 180), 4711u);
  EXPECT_EQ(text(sys, 184, 40), "ops");
  EXPECT_EQ(text(sys, 224, 20), "anna");
  EXPECT_EQ(text(sys, 244, 20), "");
  EXPECT_EQ(text(sys, 264, 20), "");
}

// The System windows screen (51) with a button per built-in window: its "System message"
// button opens the message window 8014 (centred: client origin 240, 165) and OK closes it.
TEST_F(DemoObjects, TheSystemWindowsScreenOpensTheSystemMessageWindowAndOkClosesIt) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  const std::string before = tsupport::FrameHashHex(Settled());
  ASSERT_NO_FATAL_FAILURE(AskForScreen(51));
  const plat::Frame screen = Settled([&](const plat::Frame& f) { return tsupport::FrameHashHex(f) != before; });
  Golden("system_windows_screen", screen);
  constexpr Spot kInWindow{240 + 4, 165 + 4};
  const uint32_t face = plat::Rgb565ToRgb888(50712), under = screen.At(kInWindow.x, kInWindow.y);
  ASSERT_NE(face, under);
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 140, 130));
  Settled(Shows(kInWindow, face));
  ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), 240 + 160, 165 + 120));
  Settled(Shows(kInWindow, under));
}

// The function keys screen (41): the export key (code 31, "KEYS.csv") asks for a file that the
// file task cannot open, so it fails the export and shows message 25 in the file-operation
// window 8012 (at 240, 165), waiting for the operator's acknowledgement (system word 228 bit 2).
// OK acknowledges and closes the window; the key's request is free again, so the same key opens
// the window anew.
TEST_F(DemoObjects, TheFileOperationWindowShowsTheFailedExportAndOkAcknowledgesAndClosesIt) {
  ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
  const std::string before = tsupport::FrameHashHex(Settled());
  ASSERT_NO_FATAL_FAILURE(AskForScreen(41));
  const plat::Frame screen = Settled([&](const plat::Frame& f) { return tsupport::FrameHashHex(f) != before; });
  const uint8_t* sys = PanelMemory(PPT_SYS_AREA);
  ASSERT_NE(sys, nullptr);
  const auto word = [&](size_t w) { return uint16_t(AtomicByte(sys, 2 * w) | AtomicByte(sys, 2 * w + 1) << 8); };
  constexpr Spot kExportKey{120, 150}, kInWindow{240 + 4, 165 + 4}, kOk{240 + 160, 165 + 120};
  const uint32_t face = plat::Rgb565ToRgb888(50712), under = screen.At(kInWindow.x, kInWindow.y);
  ASSERT_NE(face, under);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::this_thread::sleep_for(300ms);  // past the panel's bounce time
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kExportKey.x, kExportKey.y));
    // The window shows the failure once the file task has asked for the acknowledgement.
    const plat::Frame shown =
        Settled([&](const plat::Frame& f) { return Shows(kInWindow, face)(f) && word(224) == 25; });
    EXPECT_EQ(shown.At(kInWindow.x, kInWindow.y), face);
    EXPECT_EQ(word(224), 25);
    EXPECT_EQ(word(228) & 4, 0);
    if (round == 0) Golden("file_op_window_25", shown);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), kOk.x, kOk.y));
    const plat::Frame closed = Settled(Shows(kInWindow, under));
    EXPECT_EQ(closed.At(kInWindow.x, kInWindow.y), under);
    EXPECT_NE(word(228) & 4, 0);
    EXPECT_TRUE(SameArea(closed, screen, 0, 0, 799, 479));
  }
}

namespace {

// The schedules screen (32): the record table's display lists the demo's four schedules (days,
// span, weekly table, periodic), rows 29 apart from y 47, each with its edit button at x
// 226..286. A button opens the standard settings window of the schedule's form at x 234, y 0.
class DemoSchedules : public DemoObjects {
 protected:
  static constexpr int kEditX = 256;
  static int RowY(int row) { return 47 + 29 * row + 14; }
  static constexpr int kWx = 238, kWy = 27;  // the settings window's client origin
  const uint32_t kTitleBar = plat::Rgb565ToRgb888(0x0010);  // a window's title bar
  void SetUp() override {
    DemoObjects::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(CloseStartWindow());
    const std::string before = tsupport::FrameHashHex(Settled());
    ASSERT_NO_FATAL_FAILURE(AskForScreen(32));
    Settled([&](const plat::Frame& f) { return tsupport::FrameHashHex(f) != before; });
    sys_ = PanelMemory(PPT_SYS_AREA);
    ASSERT_NE(sys_, nullptr);
  }
  // Schedule i's 140-byte record: the records lie in the same placed memory as the system
  // words, at the project record's offset (byte 1852) where the system words lie at theirs.
  const uint8_t* Record(size_t i) {
    const uint8_t* settings = PanelMemory(PPT_SYS_SETTINGS);
    const uint8_t* project = PanelMemory(PPT_PROJECT_RECORD);
    if (!settings || !project) return nullptr;
    uint32_t sysAt = 0, recordsAt = 0;
    std::memcpy(&sysAt, settings + 0x898, 4);
    std::memcpy(&recordsAt, project + 1852, 4);
    return sys_ - sysAt + recordsAt + 140 * i;
  }
  uint16_t SysWord(size_t w) const { return uint16_t(AtomicByte(sys_, 2 * w) | AtomicByte(sys_, 2 * w + 1) << 8); }
  void Touch(int x, int y) {
    std::this_thread::sleep_for(300ms);  // past the panel's bounce time
    ASSERT_TRUE(plat::ui::ClickAt(window_->hwnd(), x, y));
  }
  // Touches row `row`'s edit button and waits for the settings window, which names the row's
  // schedule in system word 88.
  void OpenSettings(int row) {
    ASSERT_NO_FATAL_FAILURE(Touch(kEditX, RowY(row)));
    Settled([&](const plat::Frame& f) { return WindowUp(f); });
    EXPECT_EQ(SysWord(88), row);
  }
  // The picture once the settings window has gone. The window's OK posts the record table's
  // message before it closes the window, so PanelTask has applied the settings before it draws
  // the screen without the window: the records are read after that picture, not beside
  // PanelTask's stores.
  plat::Frame SettledClosed() {
    return Settled([&](const plat::Frame& f) { return !WindowUp(f); });
  }
  // The settings window is up while its schedule-number display's frame (client 120, 8) shows.
  bool WindowUp(const plat::Frame& f) const {
    return f.At(kWx + 120, kWy + 8) == plat::Rgb565ToRgb888(0) && f.At(kWx + 150, kWy + 20) == plat::Rgb565ToRgb888(65535);
  }
  struct Rect {
    int left, top, right, bottom;
  };
  // Touches an entry of the window (client rectangle), types keys (column, row) on the decimal
  // keypad it opens and Enter. The keypad is placed by the entry's rectangle without the
  // window's origin (the entry takes the origin current at the touch, the panel's): its client
  // origin lies 4 right of the entry's right edge and 27 below its top.
  void Type(Rect entry, std::vector<std::pair<int, int>> keys) {
    const int kx = entry.right + 4, ky = entry.top + 27;
    const uint32_t face = plat::Rgb565ToRgb888(50712);
    const auto keyAt = [&](int column, int row) { return Spot{kx + 8 + 48 * column + 22, ky + 48 + 48 * row + 22}; };
    ASSERT_NO_FATAL_FAILURE(Touch(kWx + (entry.left + entry.right) / 2, kWy + (entry.top + entry.bottom) / 2));
    // The keypad is up while its title bar shows over the window.
    const auto up = [&](const plat::Frame& f) { return Shows({kx + 100, ky - 12}, kTitleBar)(f); };
    Settled([&](const plat::Frame& f) { return up(f) && Shows({kx + 16, ky + 48 + 36}, face)(f); });
    keys.push_back({3, 3});
    for (const auto& [column, row] : keys) {
      const Spot k = keyAt(column, row);
      ASSERT_NO_FATAL_FAILURE(Touch(k.x, k.y));
    }
    Settled([&](const plat::Frame& f) { return !up(f); });
  }
  const uint8_t* sys_ = nullptr;
};

// Row 0 (Monday to Friday, 08:00:00 to 17:00:00) opens the days window 8030, whose open macro
// clears system word 89 (no OK pending). Saturday's and Monday's toggles change the weekday
// mask in system word 102. A start of 18 after the end is refused by the window's check
// (system word 104 = 0, start after end): the window stays and the schedule keeps its times.
// A start of 6 passes: OK confirms (word 89) and posts the record table's message, and the
// schedule takes the new days and start.
TEST_F(DemoSchedules, TheDaysWindowTogglesWeekdaysAndRefusesAStartAfterTheEnd) {
  const uint8_t* rec = Record(0);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(AtomicByte(rec, 8), 0x3E) << "Monday to Friday";
  ASSERT_EQ(AtomicByte(rec, 9), 8);
  // An OK request left by a window closed before its cycle macro took it is dropped at open.
  std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(sys_) + 2 * 89)).store(2);
  ASSERT_NO_FATAL_FAILURE(OpenSettings(0));
  EXPECT_EQ(SysWord(89), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(WindowUp(Settled()));
  EXPECT_EQ(SysWord(102), 0x3E);
  EXPECT_EQ(SysWord(90), 8 + 2) << "a weekday-mask schedule";
  // Saturday (bit 6) on, Monday (bit 1) off.
  ASSERT_NO_FATAL_FAILURE(Touch(kWx + 120 + 50 * 6 + 22, kWy + 184 + 18));
  ASSERT_TRUE(WaitFor([&] { return SysWord(102) == 0x7E; })) << SysWord(102);
  ASSERT_NO_FATAL_FAILURE(Touch(kWx + 120 + 50 * 1 + 22, kWy + 184 + 18));
  ASSERT_TRUE(WaitFor([&] { return SysWord(102) == 0x7C; })) << SysWord(102);
  // Start hour 18 (1, 8, Enter): OK refuses it.
  const Rect startHour{120, 52, 191, 87};
  ASSERT_NO_FATAL_FAILURE(Type(startHour, {{0, 2}, {1, 0}}));
  ASSERT_TRUE(WaitFor([&] { return SysWord(94) == 18; })) << SysWord(94);
  ASSERT_NO_FATAL_FAILURE(Touch(kWx + 120, kWy + 280 + 18));
  ASSERT_TRUE(WaitFor([&] { return SysWord(104) == 0; })) << SysWord(104);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(WindowUp(Settled()));
  EXPECT_EQ(AtomicByte(rec, 8), 0x3E);
  EXPECT_EQ(AtomicByte(rec, 9), 8);
  // Start hour 6: OK applies the days and the start and closes the window.
  ASSERT_NO_FATAL_FAILURE(Type(startHour, {{2, 1}}));
  ASSERT_TRUE(WaitFor([&] { return SysWord(94) == 6; })) << SysWord(94);
  Golden("schedule_days_window", Settled());
  ASSERT_NO_FATAL_FAILURE(Touch(kWx + 120, kWy + 280 + 18));
  Golden("schedule_days_applied", SettledClosed());
  EXPECT_EQ(AtomicByte(rec, 8), 0x7C);
  EXPECT_EQ(AtomicByte(rec, 9), 6);
  EXPECT_EQ(AtomicByte(rec, 13), 17) << "the end kept";
  EXPECT_EQ(SysWord(104), 65535);
}

// Row 2 (a weekly table) opens the weekly window 8036 with the seven days' times in system
// words 106 on. Monday's end hour set to 5, before its start of 6, is refused by the window's
// check (system word 104 = 0, word 102 = the day, 1); set to 20 it passes, and OK gives the
// schedule's Monday entry the new end, the other days unchanged.
TEST_F(DemoSchedules, TheWeeklyWindowRefusesADayEndingBeforeItStartsAndAppliesTheTable) {
  const uint8_t* rec = Record(2);
  ASSERT_NE(rec, nullptr);
  constexpr size_t kMonday = 28 + 16 * 1, kFriday = 28 + 16 * 5;
  ASSERT_EQ(AtomicByte(rec, kMonday + 3), 18);
  ASSERT_NO_FATAL_FAILURE(OpenSettings(2));
  EXPECT_EQ(SysWord(106 + 6 * 1 + 3), 18);
  EXPECT_EQ(SysWord(106 + 6 * 5 + 3), 16);
  const Rect mondayEndHour{300, 128, 347, 159};
  const Spot ok{kWx + 120, kWy + 376 + 18};
  ASSERT_NO_FATAL_FAILURE(Type(mondayEndHour, {{1, 1}}));
  ASSERT_TRUE(WaitFor([&] { return SysWord(106 + 6 * 1 + 3) == 5; }));
  ASSERT_NO_FATAL_FAILURE(Touch(ok.x, ok.y));
  ASSERT_TRUE(WaitFor([&] { return SysWord(104) == 0 && SysWord(102) == 1; })) << SysWord(104) << " " << SysWord(102);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(WindowUp(Settled()));
  EXPECT_EQ(AtomicByte(rec, kMonday + 3), 18);
  ASSERT_NO_FATAL_FAILURE(Type(mondayEndHour, {{1, 2}, {0, 3}}));
  ASSERT_TRUE(WaitFor([&] { return SysWord(106 + 6 * 1 + 3) == 20; }));
  Golden("schedule_weekly_window", Settled());
  ASSERT_NO_FATAL_FAILURE(Touch(ok.x, ok.y));
  SettledClosed();
  EXPECT_EQ(AtomicByte(rec, kMonday + 3), 20);
  uint32_t mondayEnd = 0;
  for (size_t k = 0; k < 4; ++k) mondayEnd |= uint32_t(AtomicByte(rec, kMonday + 12 + k)) << 8 * k;
  EXPECT_EQ(mondayEnd, 20u * 3600);
  EXPECT_EQ(AtomicByte(rec, kMonday), 6);
  EXPECT_EQ(AtomicByte(rec, kFriday + 3), 16);
}

// Row 3 (periodic, from 1 January 2026 every minute) opens the periodic window 8058 with the
// schedule's first date and its period in days, hours, minutes and seconds (system words 91-100).
// A period of nothing is refused (system word 104 = 4); five minutes pass (code 5: the first
// date is already behind the clock, which a periodic schedule allows), and OK gives the
// schedule the new period.
TEST_F(DemoSchedules, TheRepeatWindowRefusesNoPeriodAndAppliesFiveMinutes) {
  const uint8_t* rec = Record(3);
  ASSERT_NE(rec, nullptr);
  const auto period = [&] {
    uint32_t p = 0;
    for (size_t k = 0; k < 4; ++k) p |= uint32_t(AtomicByte(rec, 20 + k)) << 8 * k;
    return p;
  };
  ASSERT_EQ(period(), 60u);
  ASSERT_NO_FATAL_FAILURE(OpenSettings(3));
  EXPECT_EQ(SysWord(91), 2026);
  EXPECT_EQ(SysWord(99), 1) << "one minute";
  const Rect minutes{280, 140, 351, 175};
  const Spot ok{kWx + 120, kWy + 184 + 18};
  ASSERT_NO_FATAL_FAILURE(Type(minutes, {{0, 3}}));
  ASSERT_TRUE(WaitFor([&] { return SysWord(99) == 0; }));
  ASSERT_NO_FATAL_FAILURE(Touch(ok.x, ok.y));
  ASSERT_TRUE(WaitFor([&] { return SysWord(104) == 4; })) << SysWord(104);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(WindowUp(Settled()));
  EXPECT_EQ(period(), 60u);
  ASSERT_NO_FATAL_FAILURE(Type(minutes, {{1, 1}}));
  ASSERT_TRUE(WaitFor([&] { return SysWord(99) == 5; }));
  Golden("schedule_periodic_window", Settled());
  ASSERT_NO_FATAL_FAILURE(Touch(ok.x, ok.y));
  SettledClosed();
  EXPECT_EQ(period(), 300u);
  EXPECT_EQ(AtomicByte(rec, 8) | AtomicByte(rec, 9) << 8, 2026);
  EXPECT_EQ(SysWord(104), 5);
}

}  // namespace
