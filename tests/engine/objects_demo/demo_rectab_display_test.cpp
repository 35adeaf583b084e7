// The demo's schedules screen (32) as the renderer draws it from the built demo project: the four
// schedules of the demo's record table with an idle, an active, an inhibited and a failed lamp on
// a fixed Wednesday, an edit button held down, the rows redrawn by PanelTask when the
// schedules' states change, and a schedule edited through its settings window and applied by
// the record-table command of a macro (0x63B0), each compared with its golden picture by hash.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "../objects_demo/demo_screen_fixture.h"
#include "engine/core/local_device.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/objects/rec_tab.h"
#include "engine/objects/rec_tab_display.h"
#include "engine/objects/rec_tab_table.h"
#include "engine/macro/mcr.h"
#include "kq3_macro.h"
#include "mcr_req.h"
#include "support/frame_hash.h"

namespace {

constexpr uint16_t kSchedulesScreen = 32;
constexpr int kDisplay = 0;  // the display's index on the screen
// The demo display's geometry: list at (22, 22), header 24, rows 28 with lines between, lamp
// column 150, edit buttons 204..264, text top 6.
constexpr int32_t kListL = 22, kFirstRow = 22 + 24 + 1, kRowStep = 29;
constexpr uint16_t kActive = 0x07E0, kIdle = 0x8410;

// MacroTask's answers to the settings windows' macros: a window's open runs its open macro
// and waits for it (answered as run), its close stops its cycle macro and waits for the stop.
class WindowMacroAnswers {
 public:
  WindowMacroAnswers()
      : thread_([this] {
          while (!stop_) {
            if (uintptr_t m = KernelServices.acceptMail(KernelServices.mailBoxes[MACRO_TASK_ID])) {
              reinterpret_cast<McrReq*>(m)->result = 0;
              KernelServices.postMail(KernelServices.mailBoxes[PANEL_TASK_ID], m);
            }
            if (void* msg = KernelServices.acceptMsg(KernelServices.msgQueues[MACRO_TASK_ID]))
              if (auto* k = static_cast<McrKillReq*>(msg); k->code == MCR_REQ_KILL) {
                k->result = 0;
                KernelServices.postMsg(KernelServices.msgQueues[PANEL_TASK_ID], k);
              }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~WindowMacroAnswers() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class DemoRecTabDisplay : public DemoScreenTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(kSchedulesScreen));
    macroTask_.emplace();
  }
  std::optional<WindowMacroAnswers> macroTask_;
  void BeforeOpen() override {
    // The start's step that loads the schedules, on a Wednesday at 10:00:00.
    LoadRecTab(1);
    ASSERT_EQ(RecTabCount(), 4u);
    WriteSysWord(SW_WEEKDAY, 3);
    WriteSysWord(SW_HOUR, 10), WriteSysWord(SW_MINUTE, 0), WriteSysWord(SW_SECOND, 0);
  }
  void TearDown() override {
    ProjectRecord[1844 / 4] = 0;  // no schedules
    LoadRecTab(1);
    SetRecTabEditAllowed(1);
    macroTask_.reset();
    DemoScreenTest::TearDown();
  }
  void ExpectGolden(const std::string& name, const plat::Frame& f) {
    tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, name, f);
  }
  const uint8_t* Cfg() const { return base_->objs[kDisplay].config; }
  uint8_t* State() const { return base_->objs[kDisplay].state; }
  static int32_t RowMiddle(int row) { return kFirstRow + row * kRowStep + 14; }
  static uint32_t LampPixel(const plat::Frame& f, int row) {
    const int32_t x = kListL + 150 + 14, y = kFirstRow + row * kRowStep + 6 + 3 + 4;
    return f.pixels[size_t(y) * f.width + size_t(x)] & 0xFFFFFF;
  }
  static uint32_t Rgb(uint16_t c) {
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
  }
};

TEST_F(DemoRecTabDisplay, LampsHeldButtonAndChangedStates) {
  ASSERT_GE(base_->objCount, 2u);
  ASSERT_EQ(base_->objs[kDisplay].type, OBJ_RECTAB_DISPLAY);
  // Idle; running its interval; inhibited; failed while running.
  const uint8_t states[4][2] = {{0, 0}, {13, 0}, {40, 0}, {13, 5}};
  for (int i = 0; i < 4; ++i) rectab::SetStateResult(i, states[i][0], states[i][1]);
  while (KernelServices.acceptMsg(KernelServices.msgQueues[PANEL_TASK_ID])) {
  }
  plat::Frame f = demo_env::DrawWholeDisplay(W, H);
  EXPECT_EQ(LampPixel(f, 0), Rgb(kIdle));
  EXPECT_EQ(LampPixel(f, 1), Rgb(kActive));
  ExpectGolden("rectab_display_lamps", f);

  // The first row's edit button held down.
  ASSERT_EQ(TouchDown_RecTabDisplay(kListL + 234, RowMiddle(0), Cfg(), State()), 0);
  ExpectGolden("rectab_display_pressed", demo_env::DrawWholeDisplay(W, H));
  EXPECT_EQ(TouchMove_RecTabDisplay(kListL + 400, RowMiddle(0), Cfg(), State()), 4);  // slid off: no edit
  demo_env::DrawWholeDisplay(W, H);

  // The first schedule starts and the failed one is cleared: PanelTask's handling of the
  // record table's message redraws the rows, nothing else.
  rectab::SetStateResult(0, 13, 0);
  rectab::SetStateResult(3, 0, 0);
  gqSetDrawingMode(1);
  int handled = 0;
  while (ProcMsg_PanelTsk() > 0) ++handled;
  EXPECT_GE(handled, 1);
  CopyBackToDisplay({0, 0, W - 1, H - 1});
  gqResetDrawingMode();
  ASSERT_TRUE(plat::GetPresentedFrame(&f));
  EXPECT_EQ(LampPixel(f, 0), Rgb(kActive));
  EXPECT_EQ(LampPixel(f, 3), Rgb(kIdle));
  ExpectGolden("rectab_display_changed", f);
  EXPECT_EQ(f.pixels, demo_env::DrawWholeDisplay(W, H).pixels);  // the same as drawn anew
}

// Each row's edit button opens the standard settings window of the schedule's form, on top
// of the schedules screen; closing it without the confirmation lets the next edit start.
TEST_F(DemoRecTabDisplay, EditButtonsOpenTheDemoWindows) {
  struct Case {
    int row;
    uint16_t window;
  };
  const Case cases[] = {{0, 8030}, {1, 8030}, {2, 8036}, {3, 8058}};  // days, span, weekly, periodic
  for (const Case& c : cases) {
    ASSERT_EQ(TouchDown_RecTabDisplay(kListL + 234, RowMiddle(c.row), Cfg(), State()), 0) << c.row;
    ASSERT_EQ(TouchUp_RecTabDisplay(kListL + 234, RowMiddle(c.row), Cfg(), State()), 0) << c.row;
    EXPECT_EQ(GetSysWord(88), c.row) << c.row;
    ScrRec* w = FindOpenScr(c.window);
    ASSERT_NE(w, nullptr) << c.row;
    EXPECT_EQ(GetTopScr(), w) << c.row;
    EXPECT_EQ(RecTabEditAllowed(), 0) << c.row;
    EXPECT_EQ(TouchDown_RecTabDisplay(kListL + 234, RowMiddle(c.row), Cfg(), State()), -1) << "one edit at a time";
    CloseWindowScr(0, 0);
    EXPECT_EQ(FindOpenScr(c.window), nullptr) << c.row;
    EXPECT_EQ(RecTabEditAllowed(), 1) << c.row;
  }
}

// The first schedule edited as an operator does it: its edit button opens the days form with
// the schedule's times in the settings words; the form's entries change them and confirm
// (word 89); the form's OK macro closes it and runs 0x63B0 with queue 1 and id 167, whose
// record PanelTask takes: the edit goes into the schedule and its row is drawn anew.
TEST_F(DemoRecTabDisplay, AnEditAppliedByTheRecordTableCommandRedrawsItsRow) {
  ASSERT_EQ(TouchDown_RecTabDisplay(kListL + 234, RowMiddle(0), Cfg(), State()), 0);
  ASSERT_EQ(TouchUp_RecTabDisplay(kListL + 234, RowMiddle(0), Cfg(), State()), 0);
  ASSERT_NE(FindOpenScr(8030), nullptr);
  ASSERT_EQ(GetSysWord(88), 0);
  const uint16_t times[6] = {6, 30, 0, 18, 45, 0};
  for (size_t k = 0; k < 6; ++k) WriteSysWord(94 + k, times[k]);
  WriteSysWord(89, 1);
  CloseWindowScr(0, 0);
  ASSERT_EQ(FindOpenScr(8030), nullptr);
  const plat::Frame before = demo_env::DrawWholeDisplay(W, H);  // the schedules as they were

  kq3w::MacroBlock ok = kq3w::BuildMacroBlock(
      {{"ok", {kq3w::McrOp("SYS.POSTID", {kq3w::ParseMcrOperand("#1"), kq3w::ParseMcrOperand("#167")}),
               kq3w::McrOp("END", {})}}},
      {});
  SetMcrCodeRegion(ok.bytes.data(), ok.bytes.data() + ok.bytes.size());
  McrContext ctx{};
  InitMcrContext(&ctx, ok.bytes.data() + ok.macros.at("ok"), ok.bytes.data(), nullptr, nullptr, MCR_SLOT_CMD,
                 MCR_STEPS_UNLIMITED);
  RunMacroSlice_Locked(&ctx);
  SetMcrCodeRegion(nullptr, nullptr);
  ASSERT_EQ(ctx.state, MCR_STATE_DONE);

  gqSetDrawingMode(1);
  int handled = 0;
  while (ProcMsg_PanelTsk() > 0) ++handled;
  EXPECT_GE(handled, 1);
  const uint8_t* rec = RecTabRecord(0);
  ASSERT_NE(rec, nullptr);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(rec[rtrec::kStartH + k], times[k]) << k;
    EXPECT_EQ(rec[rtrec::kEndH + k], times[3 + k]) << k;
  }
  CopyBackToDisplay({0, 0, W - 1, H - 1});
  gqResetDrawingMode();
  plat::Frame f;
  ASSERT_TRUE(plat::GetPresentedFrame(&f));
  ExpectGolden("rectab_display_edited", f);
  EXPECT_NE(f.pixels, before.pixels);
  EXPECT_EQ(f.pixels, demo_env::DrawWholeDisplay(W, H).pixels);  // the same as drawn anew
}

}  // namespace
