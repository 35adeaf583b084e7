// The alarm banner on a written project: a bit alarm and a word alarm read from the panel's own
// words, a banner listing the active alarms across the display's top, a base screen whose alarm
// display is on its alarm-object list and a framed window that reaches under the banner. The
// alarm scan's notice reaches PanelTask's queue; its dispatch shows, updates and hides the banner.
#include <cstring>

#include <nlohmann/json.hpp>

#include "../objects_demo/demo_screen_env.h"
#include "engine/core/alarm_banner.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_timers.h"
#include "engine/core/sys_area.h"
#include "engine/logging/alarm_display.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/alarm_notify.h"
#include "engine/logging/alarm_scan.h"
#include "engine/special/alarm_ack.h"
#include "kernel/msg_queue.h"
#include "kq3_alarms.h"
#include "kq3_json.h"
#include "render_env.h"
#include "support/frame_hash.h"

namespace {

constexpr uint16_t kBitWord = 10, kLevelWord = 11;
constexpr uint16_t kBannerBack = 0xFFE0, kWindowBack = 0x07FF;
constexpr int32_t kWinX = 60, kWinY = 12;

nlohmann::json Description() {
  nlohmann::json list = {{"mode", 2}, {"optionsB", 24}, {"rowHeight", 20}, {"textOffset", 2}};
  list["columns"] = nlohmann::json::array({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {4, 20, 0}, {24, 260, 0}});
  nlohmann::json banner = list, display = list;
  banner["rect"] = {0, 0, 319, 19}, banner["rowsPerPage"] = 1, banner["background"] = kBannerBack;
  display["rect"] = {10, 130, 309, 229}, display["rowsPerPage"] = 5, display["background"] = 0xFFFF;
  using J = nlohmann::json;
  J alarms = {{"dataArea", 65536}};
  alarms["bitGroups"] = J::array({{{"mode", 1}, {"interval", 1},
                                   {"read", {{"link", 0}, {"devType", 0}, {"address", kBitWord}}}}});
  alarms["wordGroups"] = J::array({{{"mode", 0}, {"interval", 1}, {"size", 1},
                                    {"read", {{"link", 0}, {"devType", 0}, {"address", kLevelWord}, {"count", 1}}}}});
  // Active while the bit is 1, and while the level is above 50 (back to normal below 40).
  alarms["bits"] = J::array({{{"group", 0}, {"bit", 0}, {"level", 2}, {"flags", 0x0410}, {"texts", {"Pump not ready"}}}});
  alarms["words"] = J::array({{{"group", 0}, {"offset", 0}, {"compare", 2}, {"limit", 50}, {"release", 40},
                               {"flags", 0x0010}, {"texts", {"Tank level high"}}}});
  alarms["banner"] = banner;
  J base = {{"number", 1}, {"kind", 4096}, {"width", 320}, {"height", 240}, {"backColour", 0xDEDB}, {"areaSize", 1024}};
  base["alarmObjs"] = J::array({0});
  base["objects"] = J::array({{{"stateOffset", 0}, {"alarmDisplay", display}}});
  const J window = {{"number", 2}, {"kind", 4098}, {"width", 200}, {"height", 60}, {"x", kWinX}, {"y", kWinY},
                    {"backColour", kWindowBack}, {"areaSize", 256}};
  J parts = {{"area0Words", 64}, {"alarms", alarms}};
  parts["alarmLog"] = {{"capacity", 16}, {"bitAlarms", 1}, {"wordAlarms", 1}, {"dataWords", 0}, {"header", 4800},
                       {"records", 4832}, {"bitCounts", 5728}, {"wordCounts", 5744}};
  parts["screens"] = J::array({base, window});
  J d = {{"designerVersion", "V1.00"}, {"nvSize", 16384}, {"engineParts", parts}};
  d["model"] = {{"type", 1}, {"name", "Panel"}, {"width", 320}, {"height", 240}, {"workBufSize", 262144}};
  d["languages"] = J::array({"English"});
  return d;
}

class AlarmBanner : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // The alarm texts are drawn with the built-in fonts through the library's text entries.
    demo_env::BindDemoGlib();
    demo_env::UseBuiltinFonts();
    const nlohmann::json d = Description();
    const std::string path = root_.path() + "/banner.kq3";
    ASSERT_TRUE(kq3w::WriteEngineProject(kq3w::ProjectFromJson(d), *kq3w::EnginePartsFromJson(d), path, &layout_));
    ASSERT_TRUE(LoadFile(path));
    PtrTable.slot[PPT_WINDOW_WIDTH] = W;
    PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
    InitAlarmLogger(1);
    InitAlarmScan();
    RegisterAlarmDisplayObject();
    InstallObjDispatchSeams();
    ResetAlarmBanner();
    DrainQueue(PANEL_TASK_ID);
    Panel().started = 1;
    base_ = Open(0, 1);
    PlaceWindow(base_, 0, 0);
    window_ = Open(1, 2);
    PlaceWindow(window_, kWinX, kWinY);
    RedrawArea(0, 0, W - 1, H - 1, 1);
  }
  void TearDown() override {
    ShowAlarmBanner(0);
    SetAlarmBannerConfig(nullptr);
    AckAlarmsReqRecord().busy = 0;
    RenderTest::TearDown();
  }
  static void SetWord(uint16_t at, uint16_t v) {
    reinterpret_cast<uint16_t*>(PtrTable.slot[PPT_WORD_AREA0])[at] = v;
  }
  // One second's scan, then PanelTask takes what it was sent.
  static void ScanOnce() {
    ScanAlarms();
    Serve();
  }
  static void Serve() {
    while (ProcMsg_PanelTsk() == 1) {
    }
  }
  static int Count(const uint8_t* state) { return reinterpret_cast<const AlarmDisplayState*>(state)->count; }
  int DisplayCount() const { return Count(base_->objs[0].state); }
  static int BannerCount() { return Count(AlarmBannerState()); }
  // The pixels of one colour in a rectangle.
  static int Pixels(const plat::Frame& f, PanelRect r, uint16_t colour) {
    int n = 0;
    for (int32_t y = r.top; y <= r.bottom; ++y)
      for (int32_t x = r.left; x <= r.right; ++x) n += f.At(uint32_t(x), uint32_t(y)) == Rgb(colour);
    return n;
  }

  ScrRec* base_ = nullptr;
  ScrRec* window_ = nullptr;
};

TEST_F(AlarmBanner, ShowsWithTheFirstActiveAlarmFollowsTheAlarmsAndHidesOnTheirRecovery) {
  ASSERT_NE(AlarmBannerConfig(), nullptr);
  ASSERT_EQ(base_->objs[0].type, OBJ_ALARM_DISPLAY);
  const plat::Frame before = Shown();
  ASSERT_GT(Pixels(before, window_->outer, kWindowBack), 0);
  ScanOnce();
  EXPECT_EQ(IsBannerShown(), 0);
  EXPECT_EQ(ReadSysWord(SW_ALARM_ACTIVE) & 1, 0);

  // The bit comes on: after one scan the banner shows over the top of the display, the window's
  // frame and client rows under it included, and the display on the alarm-object list lists it.
  SetWord(kBitWord, 1);
  ScanOnce();
  ASSERT_EQ(IsBannerShown(), 1);
  EXPECT_EQ(ReadSysWord(SW_ALARM_ACTIVE) & 1, 1);
  EXPECT_EQ(BannerCount(), 1);
  EXPECT_EQ(DisplayCount(), 1);
  const PanelRect strip{0, 0, W - 1, 19}, windowTop{window_->outer.left, window_->outer.top, window_->outer.right, 19};
  EXPECT_GT(Pixels(Shown(), windowTop, kBannerBack), (windowTop.right - windowTop.left) * 6);
  EXPECT_EQ(Pixels(Shown(), windowTop, kWindowBack), 0);

  // The level rises too: the banner shown is updated in place.
  SetWord(kLevelWord, 60);
  ScanOnce();
  EXPECT_EQ(BannerCount(), 2);
  EXPECT_EQ(DisplayCount(), 2);
  const PanelRect secondRow{10, 150, 309, 169};
  EXPECT_GT(Pixels(Shown(), secondRow, 0x0000), 0);  // the display drew its second row

  // Whatever is drawn again under it, the banner stays on top: the window in full, an area
  // redraw of the whole display, and the display's own redraw.
  RedrawTopWindow();
  EXPECT_EQ(Pixels(Shown(), windowTop, kWindowBack), 0);
  RedrawArea(0, 0, W - 1, H - 1, 1);
  EXPECT_EQ(Pixels(Shown(), windowTop, kWindowBack), 0);
  const plat::Frame shown = Shown();
  ExpectGolden(shown, "alarm_banner_over_window");

  // Acknowledging keeps both active (the banner follows the active flags); the notice of the
  // acknowledgement leaves the banner as it is.
  PostAckAlarmsReq(8, 0, nullptr);
  void* ack = KernelServices.acceptMsg(KernelServices.msgQueues[MAIN_TASK_ID]);
  ASSERT_NE(ack, nullptr);
  AckAlarms(ack);
  Serve();
  EXPECT_EQ(*AlarmStatePtr(0, 0), ALARM_ST_ACTIVE | ALARM_ST_ACKED);
  EXPECT_EQ(IsBannerShown(), 1);
  EXPECT_EQ(BannerCount(), 2);

  // Both recover: the banner hides and what lay under it is drawn again, as before the alarms.
  SetWord(kBitWord, 0);
  ScanOnce();
  EXPECT_EQ(IsBannerShown(), 1);
  EXPECT_EQ(BannerCount(), 1);
  SetWord(kLevelWord, 30);
  ScanOnce();
  EXPECT_EQ(IsBannerShown(), 0);
  EXPECT_EQ(ReadSysWord(SW_ALARM_ACTIVE) & 1, 0);
  EXPECT_EQ(DisplayCount(), 0);
  const plat::Frame after = Shown();
  EXPECT_EQ(Pixels(after, strip, kBannerBack), 0);
  EXPECT_EQ(Pixels(after, windowTop, kWindowBack), Pixels(before, windowTop, kWindowBack));
}

// A moving-sign banner steps on PanelTask's 100 ms tick and is drawn again moved; other ticks
// leave it, and a hidden banner is not ticked.
TEST_F(AlarmBanner, AMovingSignBannerStepsOnTheHundredMillisecondTick) {
  kq3w::AlarmDisplayDesc d;
  d.rect = d.listRect = d.headerRect = {0, 0, W - 1, 19};
  d.mode = 3, d.optionsB = 0x10, d.rowHeight = 20, d.marqueeStep = 4, d.marqueeSpeed = 1;
  d.background = kBannerBack;
  const std::vector<uint8_t> cfg = kq3w::AlarmDisplayConfig(d);
  SetAlarmBannerConfig(cfg.data());
  SetWord(kBitWord, 1);
  ScanOnce();
  ASSERT_EQ(IsBannerShown(), 1);
  const auto* st = reinterpret_cast<const AlarmDisplayState*>(AlarmBannerState());
  ASSERT_EQ(st->count, 1);
  const int32_t start = st->hOffset;
  const std::string first = tsupport::FrameHashHex(Shown());
  ProcTimerMsg_PanelTsk(100);
  EXPECT_EQ(st->hOffset, start - 4);
  const std::string moved = tsupport::FrameHashHex(Shown());
  EXPECT_NE(moved, first);
  ProcTimerMsg_PanelTsk(10);
  EXPECT_EQ(st->hOffset, start - 4);
  EXPECT_EQ(tsupport::FrameHashHex(Shown()), moved);
  ShowAlarmBanner(0);
  ProcTimerMsg_PanelTsk(100);
  EXPECT_EQ(st->hOffset, start - 4);
  SetAlarmBannerConfig(nullptr);
}

}  // namespace
