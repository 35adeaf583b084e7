// The demo's alarm screen (42) and its acknowledge window 8048 as the renderer draws them from the
// built demo project: the history of the demo's alarm log with the string table's header and
// state labels, a row release offering the valve fault in window 8048, the window's OK button
// whose macro asks MainTask to acknowledge it, and the screen's own button opening the window.
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "../objects_demo/demo_screen_fixture.h"
#include "engine/core/local_device.h"
#include "engine/core/obj_macro.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/alarm_display.h"
#include "engine/logging/alarm_display_draw.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/alarm_scan.h"
#include "engine/macro/mcr.h"
#include "engine/macro/mcr_syscmd.h"
#include "engine/special/alarm_ack.h"
#include "log_records.h"
#include "mcr_req.h"
#include "msg_id.h"
#include "support/frame_hash.h"

namespace {

constexpr uint16_t kAlarmScreen = 42, kAckWindow = 8048;
constexpr int kDisplay = 0, kWindowButton = 2;
// Window 8048's objects: the alarm's text, its level, Cancel and OK.
constexpr int kLevel = 1, kCancel = 2, kOk = 3;
// The display's rows: list top 20, header 24, the grid line, rows of 24.
constexpr int32_t kFirstRowMiddle = 20 + 24 + 1 + 12;
constexpr uint32_t kT0 = 86400 * 365;

class DemoAlarmScreen : public DemoScreenTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(kAlarmScreen)); }
  // The start's alarm steps, then the pump's trigger, the valve's trigger and the pump's
  // recovery in the log.
  void BeforeOpen() override {
    InitAlarmLogger(1);
    InitAlarmScan();
    BindEngineLoggedData();
    // The panel clock's stamp the records take: 2027-01-01, 10:15:00 plus a minute per event.
    const uint8_t date[3] = {0x01, 0x01, 0x27};
    WriteSysBytes(2 * SW_BCD_DATE, date, 3);
    uint8_t minute = 0x15;
    for (const auto& [number, kind, t] : {std::tuple{0, 1, kT0}, std::tuple{1, 1, kT0 + 70}, std::tuple{0, 0, kT0 + 130}}) {
      const uint8_t time[3] = {0x00, minute++, 0x10};
      WriteSysBytes(2 * SW_BCD_TIME, time, 3);
      AlarmEventSrc src;
      src.number = uint16_t(number);
      LogAlarmEvent(src, t, uint8_t(kind));
      Drain();
    }
  }
  // The offered alarm names this project's memory, which goes with the test.
  void TearDown() override {
    PendingAck() = PendingAckCtx{};
    PendingObjMacro() = ObjMacroPending{};
    AckAlarmsReqRecord().busy = 0;
    DemoScreenTest::TearDown();
  }
  static void Drain() {
    while (void* m = KernelServices.acceptMsg(KernelServices.msgQueues[PANEL_TASK_ID])) (void)m;
  }
  void ExpectGolden(const std::string& name, const plat::Frame& f) {
    tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, name, f);
  }
  static int32_t Press(const ObjEntry& e, int32_t x, int32_t y) {
    const int32_t down = ObjTouch(OBJM_TOUCH_DOWN, x, y, e);
    ObjTouch(OBJM_TOUCH_UP, x, y, e);
    return down;
  }
  // The pixels of one colour in a rectangle (left, top, right, bottom).
  static int Count(const plat::Frame& f, std::array<int32_t, 4> r, uint16_t colour) {
    int n = 0;
    for (int32_t y = r[1]; y <= r[3]; ++y)
      for (int32_t x = r[0]; x <= r[2]; ++x) n += f.At(uint32_t(x), uint32_t(y)) == plat::Rgb565ToRgb888(colour);
    return n;
  }
  const AlarmDisplayState& Display() const {
    return *reinterpret_cast<const AlarmDisplayState*>(base_->objs[kDisplay].state);
  }
};

TEST_F(DemoAlarmScreen, RowReleaseOffersTheValveAndOkAsksForItsAcknowledgement) {
  ASSERT_EQ(base_->objs[kDisplay].type, OBJ_ALARM_DISPLAY);
  ASSERT_EQ(Display().count, 3);
  const plat::Frame f = demo_env::DrawWholeDisplay(W, H);
  // The string table's labels: "Time" and "Alarm" in the header, "Off" for the recovery and
  // "On" for the triggers in the state column, each in its row's colour.
  EXPECT_GT(Count(f, {120, 20, 215, 43}, 0x0000), 0);
  EXPECT_GT(Count(f, {280, 20, 675, 43}, 0x0000), 0);
  EXPECT_GT(Count(f, {677, 45, 779, 68}, 0x07E0), 0);
  EXPECT_GT(Count(f, {677, 69, 779, 92}, 0xF800), 0);
  EXPECT_EQ(Count(f, {120, 20, 215, 43}, 0x07E0), 0);
  // The data-word labels the writer placed behind the display's configuration: the bit group's
  // two words, "Speed " and "Current " of the string table; the valve shows both, the pump the
  // first only. Where the labels stand no other piece of the values reaches.
  ASSERT_EQ(Display().tableEntries[2], 2u);
  uint32_t labels[2];
  std::memcpy(labels, Display().tables[2], sizeof labels);
  EXPECT_EQ(labels[0], 38u);
  EXPECT_EQ(labels[1], 39u);
  EXPECT_GT(Count(f, {442, 45, 458, 68}, 0x07E0), 0);
  EXPECT_GT(Count(f, {442, 69, 458, 92}, 0xF800), 0);
  EXPECT_GT(Count(f, {480, 69, 530, 92}, 0xF800), 0);
  EXPECT_EQ(Count(f, {480, 93, 530, 116}, 0xF800), 0);
  ExpectGolden("alarm_screen", f);

  // Newest first: the pump's recovery, the valve's trigger, the pump's trigger. The valve's
  // row opens the acknowledge window with its text and level 5.
  SetCurScrRec(base_);
  SetCurrentScr(base_);
  const ObjEntry& disp = base_->objs[kDisplay];
  ASSERT_EQ(ObjTouch(OBJM_TOUCH_DOWN, 400, kFirstRowMiddle + 24, disp), 0);
  Draw_AlarmDisplay(disp.config, disp.state, 0);  // the pressed row's frame, as PanelTask redraws it
  ASSERT_EQ(ObjTouch(OBJM_TOUCH_UP, 400, kFirstRowMiddle + 24, disp), 0);
  ScrRec* w = FindOpenScr(kAckWindow);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(GetTopScr(), w);
  EXPECT_EQ(GetSysWord(182 / 2), 5);
  ASSERT_EQ(PendingAck().number, 1);
  ASSERT_NE(PendingAck().rec, nullptr);
  Drain();
  // The level's read of the system word comes back as the local device answers it.
  const uint16_t level = GetSysWord(182 / 2);
  ObjNotify(w->objs[kLevel].type, w->objs[kLevel].config, w->objs[kLevel].state, 1, &level, 2);
  const plat::Frame fw = demo_env::DrawWholeDisplay(W, H);
  // The alarm's text in black in the window's text box (8, 8, 191, 91), left of its middle.
  const int32_t wx = w->client.left, wy = w->client.top;
  EXPECT_GT(Count(fw, {wx + 8, wy + 8, wx + 90, wy + 30}, 0x0000), 0);
  EXPECT_EQ(Count(fw, {wx + 100, wy + 8, wx + 191, wy + 91}, 0x0000), 0);
  ExpectGolden("alarm_ack_window", fw);

  // OK: its macro goes to MacroTask; run there it posts the acknowledgement to MainTask and
  // marks the record so its row is not offered again.
  AckAlarmsReqRecord().busy = 0;
  SetCurScrRec(w);
  SetCurrentScr(w);
  const ObjEntry& ok = w->objs[kOk];
  ASSERT_EQ(w->objs[kLevel].type, 31);
  Press(ok, 170, 210);
  auto* req = reinterpret_cast<McrReq*>(
      KernelServices.acceptMail(KernelServices.mailBoxes[MACRO_TASK_ID]));
  ASSERT_NE(req, nullptr);
  ASSERT_EQ(req->screen, kAckWindow);
  InstallSysCommands();  // MacroTask's table holds them once the engine's library is whole
  auto ctx = std::make_unique<McrContext>();
  InitMcrContext(ctx.get(), req->start, req->base, req->subMacros, nullptr, 0, MCR_STEPS_UNLIMITED);
  RunMacroSlice_Locked(ctx.get());
  EXPECT_EQ(ctx->state, MCR_STATE_DONE);
  void* posted = KernelServices.acceptMsg(KernelServices.msgQueues[MAIN_TASK_ID]);
  EXPECT_EQ(posted, static_cast<void*>(&AckAlarmsReqRecord()));
  EXPECT_EQ(AckAlarmsReqRecord().msgId, uintptr_t(MSG_ACK_ALARMS));
  EXPECT_EQ(PendingAck().rec[logrec::alarm::kAckAsked], 1);
  AckAlarmsReqRecord().busy = 0;

  // The macro's good end comes back to PanelTask: the button's second pass closes the window.
  req->result = 0;
  ASSERT_EQ(KernelServices.postMail(KernelServices.mailBoxes[PANEL_TASK_ID], reinterpret_cast<uintptr_t>(req)),
            KN_POST_STORED);
  EXPECT_EQ(FinishObjMacro(), 1);
  EXPECT_EQ(FindOpenScr(kAckWindow), nullptr);

  // The screen's own button opens the window; Cancel closes it without a macro.
  SetCurScrRec(base_);
  SetCurrentScr(base_);
  Press(base_->objs[kWindowButton], 250, 440);
  w = FindOpenScr(kAckWindow);
  ASSERT_NE(w, nullptr);
  SetCurScrRec(w);
  SetCurrentScr(w);
  Press(w->objs[kCancel], 170, 160);
  EXPECT_EQ(FindOpenScr(kAckWindow), nullptr);
  EXPECT_EQ(KernelServices.acceptMail(KernelServices.mailBoxes[MACRO_TASK_ID]), 0u);
  SetCurrentScr(nullptr);
}

// The display is on its screen's alarm-object list, so the log's notices reach it while the
// screen is open: a new trigger after the opening is listed at once, newest first.
TEST_F(DemoAlarmScreen, TheAlarmObjectListBringsTheLogsNoticesToTheDisplay) {
  ASSERT_EQ(ScrCfg(base_->config).U16<scfg::kAlarmCount>(), 1);
  ASSERT_EQ(Display().count, 3);
  AlarmEventSrc src;
  src.number = 1;
  LogAlarmEvent(src, kT0 + 200, 1);
  Drain();
  BroadcastAlarmEvent(ALARM_EV_STATES, 0);
  EXPECT_EQ(Display().count, 4);
}

}  // namespace
