// The start screen through PanelTask's queue: what opens for each kind of start screen, when
// drawing is enabled and the shell's paint request is served, and the screen reported.
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/text/string_table.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/scr_manager.h"
#include "engine/core/start_screen.h"
#include "engine/core/touch_routing.h"
#include "kernel/clock_input.h"
#include "msg_id.h"
#include "project_records.h"
#include "render_env.h"

namespace {

using kq3w::EngineScreen;

constexpr uint16_t kListType = 40;
constexpr uint16_t kBack = 0xDEFB, kPlaceholderBack = 0x0000, kRed = 0xF800, kWhite = 0xFFFF;

class StartScreenTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    RegisterBoxType(BOX_TYPE);
    EngineScreen base = BackScreen(1, SCR_KIND_BASE, W, H, kBack);
    base.objects = {Box(1, {20, 20, 59, 49}, kRed, 0)};
    EngineScreen base2 = BackScreen(5, SCR_KIND_BASE, W, H, kBack);
    EngineScreen lists = BackScreen(6, SCR_KIND_BASE, W, H, kBack);
    lists.objects = {SpyObject(kListType, 7, 0), SpyObject(kListType, 8, 16)};
    ASSERT_TRUE(LoadScreens({base, base2, lists, BackScreen(2, SCR_KIND_TITLED, 120, 70, kWhite, 100, 80),
                             BackScreen(3, SCR_KIND_OUTLINE, 60, 40, kWhite, 10, 10),
                             BackScreen(8020, SCR_KIND_BASE, W, H, kPlaceholderBack)}));
    InitPanelTask();
    // PanelTask's start registers the built object types, the box's type among them.
    RegisterBoxType(BOX_TYPE);
  }
  void TearDown() override {
    ResetScrManager();
    RenderTest::TearDown();
  }
  // The screen command as MainTask posts it: {MSG_SCR_CMD, screen at 4, sub-code 0 at 6}.
  void PostCommand(uint16_t scr) {
    cmd_[0] = MSG_SCR_CMD;
    cmd_[1] = 0;
    SetMsgU16(cmd_, 4, scr);
    MsgByte(cmd_, 6) = 0;
    MsgByte(cmd_, 7) = 1;
    ASSERT_TRUE(PostMsg(PANEL_TASK_ID, cmd_));
    ASSERT_EQ(ProcMsg_PanelTsk(), 1);
  }
  // The shell's paint request; gives its byte 20 after PanelTask took it.
  uint8_t Paint() {
    paint_[0] = MSG_REDRAW_AREA_INCL;
    paint_[1] = 0;
    paint_[2] = 0;
    paint_[3] = W;
    paint_[4] = H;
    paint_[5] = 0;
    EXPECT_TRUE(PostMsg(PANEL_TASK_ID, paint_));
    EXPECT_EQ(ProcMsg_PanelTsk(), 1);
    return LoadMsgFlag(paint_, 20);
  }
  uintptr_t cmd_[2] = {};
  uintptr_t paint_[6] = {};
};

TEST_F(StartScreenTest, EachKindOfStartScreenEndsTheStartUp) {
  struct Case {
    uint16_t start, base, top;
  };
  const Case cases[] = {{1, 1, 1}, {2, 8020, 2}, {3, 8020, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    ResetScrRecs();
    Panel() = PanelTaskState{};  // a new start-up
    InitPanelTask();
    EXPECT_EQ(Paint(), 1);  // nothing is drawn before the start screen
    PostCommand(c.start);
    EXPECT_EQ(MsgByte(cmd_, 7), 0);
    EXPECT_EQ(Panel().started, 1);
    EXPECT_EQ(Panel().drawingEnabled, 1);
    EXPECT_EQ(GetScrRecBySlot(0)->number, c.base);
    EXPECT_EQ(GetTopScrNumber(), c.top);
    EXPECT_EQ(ScrHistory().count, 1);
    EXPECT_EQ(ScrHistory().scr[0], c.base);
    EXPECT_EQ(Paint(), 2);
  }
}

TEST_F(StartScreenTest, TheFirstRedrawShowsTheStartScreen) {
  PostCommand(1);
  EXPECT_EQ(Paint(), 2);
  const plat::Frame f = Shown();
  EXPECT_EQ(f.At(30, 30), Rgb(kRed));
  EXPECT_EQ(f.At(200, 200), Rgb(kBack));
}

TEST_F(StartScreenTest, AWindowStartScreenOpensOverThePlaceholderWhichALaterCommandReplaces) {
  PostCommand(2);
  ASSERT_EQ(GetScrRecBySlot(0)->number, 8020);
  EXPECT_EQ(Shown().At(300, 230), Rgb(kPlaceholderBack));
  EXPECT_EQ(Panel().lastReportedScr, 2);  // the window counts as the current screen
  // After the start the command only replaces the placeholder base screen.
  EXPECT_EQ(OpenStartScreen(5, 0), 1);
  EXPECT_EQ(GetScrRecBySlot(0)->number, 5);
  EXPECT_EQ(Panel().closeReqCode, 0u);
  EXPECT_EQ(OpenStartScreen(1, 0), 1);
  EXPECT_EQ(GetScrRecBySlot(0)->number, 5);
}

// Keys and touches made while the start screen opens go nowhere.
TEST_F(StartScreenTest, OpeningEmptiesTheInputRings) {
  Engine.knGetTsInput = reinterpret_cast<uintptr_t>(&knGetTsInput);
  Engine.knGetKbdInput = reinterpret_cast<uintptr_t>(&knGetKbdInput);
  knResetTsInput();
  knResetKbdInput();
  knAddTsInput(0, 30, 30);
  knAddKbdInput(1, 5, -1);
  knAddKbdInput(2, 5, -1);
  ASSERT_EQ(OpenStartScreen(1, 0), 1);
  TsInput t{};
  KbdInput k{};
  EXPECT_EQ(knGetTsInput(&t), 0);
  EXPECT_EQ(knGetKbdInput(&k), 0);
}

// The touch-sound switch that the start sequence's panel settings left becomes the touch
// routing's buzzer-enabled flag when the start screen opens.
TEST_F(StartScreenTest, OpeningTakesTheTouchSoundSwitch) {
  Touch().buzzerEnabled = 0;
  WriteSysByte(2 * SW_TOUCH_SOUND, 1);
  ASSERT_EQ(OpenStartScreen(1, 0), 1);
  EXPECT_EQ(Touch().buzzerEnabled, 1);
}

TEST_F(StartScreenTest, AMissingStartScreenOpensNothing) {
  PostCommand(77);
  EXPECT_EQ(Panel().started, 0);
  EXPECT_EQ(Panel().drawingEnabled, 0);
  EXPECT_EQ(GetScrRecBySlot(0)->number, 0);
}

TEST_F(StartScreenTest, ReportedScreenSkipsBuiltInWindowsAndRepeats) {
  PostCommand(1);
  EXPECT_EQ(Panel().lastReportedScr, 1);
  ASSERT_NE(OpenScrSlot(2, 0, nullptr, -1, -1, GetTopScr(), 0), nullptr);
  ReportCurrentScreen();
  EXPECT_EQ(Panel().lastReportedScr, 2);
  // A built-in window (8001 and above) is never the reported one: the base screen is.
  GetTopScr()->number = 8016;
  ReportCurrentScreen();
  EXPECT_EQ(Panel().lastReportedScr, 1);
  GetTopScr()->number = 2;
}

TEST_F(StartScreenTest, LanguageIndexMustBeBelowTheProjectsCount) {
  reinterpret_cast<uint8_t*>(ProjectRecord)[44] = 3;  // the project's language count
  SelectLanguageWord(true);
  PostCommand(1);
  WriteSysWord(SW_LANGUAGE, 1);
  const uint64_t presents = plat::PresentCount();
  EXPECT_EQ(SetLanguage(3), 0);  // equal to the count: nothing changes, nothing is drawn
  EXPECT_EQ(ReadSysWord(SW_LANGUAGE), 1);
  EXPECT_EQ(plat::PresentCount(), presents);
  EXPECT_EQ(SetLanguage(2), 1);
  EXPECT_EQ(ReadSysWord(SW_LANGUAGE), 2);
  EXPECT_GT(plat::PresentCount(), presents);  // the display is drawn again in the new language
  EXPECT_EQ(SetLanguageIndex(0), 1);
  EXPECT_EQ(ReadSysWord(SW_LANGUAGE), 0);
  // Through PanelTask's queue, as a macro asks for it.
  uintptr_t msg[2] = {MSG_SET_LANGUAGE, 0};
  SetMsgU16(msg, 4, 1);
  ASSERT_TRUE(PostMsg(PANEL_TASK_ID, msg));
  ASSERT_EQ(ProcMsg_PanelTsk(), 1);
  EXPECT_EQ(ReadSysWord(SW_LANGUAGE), 1);
  // The clamp keeps a valid index and resets one out of range.
  EXPECT_EQ(ClampLanguageIndex(), 1);
  WriteSysWord(SW_LANGUAGE, 3);
  EXPECT_EQ(ClampLanguageIndex(), 0);
  EXPECT_EQ(ReadSysWord(SW_LANGUAGE), 0);
  // An out-of-range register reads back as the first language.
  WriteSysWord(SW_LANGUAGE, 7);
  EXPECT_EQ(GetCurrentLanguage(), 0);
  EXPECT_EQ(ReadSysWord(SW_LANGUAGE), 0);
  SelectLanguageWord(false);
}

// The frame window's resizes, as the kernel is asked for them.
std::vector<int> gResizes;
int RecordResize(int mode) {
  gResizes.push_back(mode);
  return 0;
}

TEST_F(StartScreenTest, PortraitSwapsTheDisplayAndRaisesTheKeypadsOfTypeThreeModels) {
  auto* mi = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_MODEL_INFO]);
  auto* sys = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]);
  ASSERT_TRUE(mi && sys);
  const uint32_t w = 800, h = 480;
  std::memcpy(mi + kq3::mi::kWidth, &w, 4);
  std::memcpy(mi + kq3::mi::kHeight, &h, 4);
  mi[kq3::mi::kModelType] = 3;
  mi[kq3::mi::kOrientation] = 0;
  const uint16_t decimal = 8030, kept = 8040;
  std::memcpy(sys + 36, &decimal, 2);
  std::memcpy(sys + 372, &kept, 2);
  Engine.knResizeFrameWnd = reinterpret_cast<uintptr_t>(&RecordResize);
  gResizes.clear();
  InitPanelTask();
  SetOrientation(0);  // already landscape: nothing
  EXPECT_TRUE(gResizes.empty());
  SetOrientation(1);
  EXPECT_EQ(IsPortrait(), 1);
  EXPECT_EQ(PtrTable.slot[PPT_WINDOW_WIDTH], 480u);
  EXPECT_EQ(PtrTable.slot[PPT_WINDOW_HEIGHT], 800u);
  EXPECT_EQ(Panel().keypadScr[0], 8130);
  EXPECT_EQ(Panel().keypadScr[6], 8040);
  SetOrientation(1);  // already portrait: nothing
  SetOrientation(0);
  EXPECT_EQ(gResizes, (std::vector<int>{1, 0}));
  EXPECT_EQ(PtrTable.slot[PPT_WINDOW_WIDTH], 800u);
  EXPECT_EQ(Panel().keypadScr[0], 8030);
  // Another model type keeps its keypads; a portrait-only panel goes to portrait whatever it
  // is asked, and only once.
  mi[kq3::mi::kModelType] = 1;
  SetOrientation(1);
  EXPECT_EQ(Panel().keypadScr[0], 8030);
  SetOrientation(0);
  mi[kq3::mi::kOrientation] = 1;
  gResizes.clear();
  SetOrientation(0);
  SetOrientation(0);
  EXPECT_EQ(gResizes, std::vector<int>{1});
  EXPECT_EQ(IsPortrait(), 1);
  Engine.knResizeFrameWnd = 0;
}

void LogScroll(int32_t command, const uint8_t* cfg, uint8_t*, int32_t arg) {
  uint16_t id;
  std::memcpy(&id, cfg + 20, 2);
  Spy().Add("scroll " + std::to_string(id) + " " + std::to_string(command) + " " + std::to_string(arg));
}

TEST_F(StartScreenTest, ScrollReachesTheCurrentScreensEntryAndNothingElse) {
  ObjColumn list;
  list.scroll = LogScroll;
  RegisterObjColumn(kListType, list);
  RegisterObjColumn(kListType, list);
  PostCommand(6);
  ScrRec* r = GetScrRecBySlot(0);
  ScrollObjTo(3, 1);
  ScrollObjTo(-2, 0);
  ScrollObjTo(3, NO_ENTRY);
  ScrollObjTo(3, 2);  // past the screen's entries
  EXPECT_EQ(Spy().Count("scroll"), 2u);
  EXPECT_TRUE(Spy().Has("scroll 8 3 0"));
  EXPECT_TRUE(Spy().Has("scroll 7 -2 0"));
  EXPECT_EQ(ScrEntryConfig(r, 1), r->objs[1].config);
  EXPECT_EQ(ScrEntryState(r, 0), r->objs[0].state);
  EXPECT_EQ(ScrEntryConfig(r, NO_ENTRY), nullptr);
  EXPECT_EQ(ScrEntryState(r, 2), nullptr);
  // A window without entries.
  ScrRec* w = OpenScrSlot(2, 0, nullptr, -1, -1, GetTopScr(), 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ScrEntryConfig(w, 0), nullptr);
  EXPECT_EQ(ScrEntryState(w, 0), nullptr);
}

}  // namespace
