// The scheduled exports of a project the writer made: the alarm log's, the operation log's and
// the system file action's settings reach the panel action in their hand-over order.
#include "../logging_datasrc/datasrc_env.h"
#include "engine/core/plc_ctrl.h"
#include "engine/logging/file_action_rec.h"
#include "engine/logging/log_export_sched.h"
#include "log_records.h"

namespace dstest {
namespace {

// The three sources get different periods, so one clock setting makes a chosen part of them due:
// at 10:00 the hourly operation log alone, at midnight the two daily ones as well.
class ExportWritten : public DataSrcTest {
 protected:
  void SetUp() override {
    DataSrcTest::SetUp();
    kq3w::EngineParts e = Parts();
    e.alarmLog->exportPeriod = 3;  // daily
    e.alarmLog->stampKind = 3;
    e.alarmLog->exportFormat = 1;
    e.alarmLog->exportName = 0x40;
    e.opLog->exportPeriod = 0;  // hourly
    e.opLog->stampKind = 2;
    e.opLog->exportName = 0x60;
    e.opLog->options = 0x20 | 0x80;  // quiet, storage root
    e.sysExportEnable = 1;
    e.sysExportPeriod = 3;
    e.sysExportText = 0x80;
    ASSERT_TRUE(LoadSources(e));
    ResetLogExportStates();
  }
  void TearDown() override {
    SetSysExportFlag(nullptr);
    PanelActionDone();
    DataSrcTest::TearDown();
  }
  // Empties the whole panel queue, dropping other messages, and returns null if the step handed
  // nothing over. The record stays pending until Done, so each Run that returned one needs a Done
  // before the next.
  static const PanelActionRec* Run() {
    RunDueLogExport();
    const PanelActionRec* got = nullptr;
    for (void* r : DrainQueue(PANEL_TASK_ID))
      if (*static_cast<uintptr_t*>(r) == MSG_PANEL_ACTION) got = static_cast<PanelActionRec*>(r);
    return got;
  }
  // Plays the file side: the state is cleared through the pointer the action itself carries, which
  // also proves it points at the right log, and then the action is released for the next
  // hand-over.
  static void Done(const PanelActionRec* a) {
    *a->exportState = 0;
    PanelActionDone();
  }
};

TEST_F(ExportWritten, AlarmLogThenOperationLogThenTheSystemActionWhileItsFlagIsSet) {
  SetClock(10, 0, 0);
  MarkDlExportsDue();
  EXPECT_EQ(AlarmLog().exportState, 0) << "a daily export is not due at 10:00";
  EXPECT_EQ(OpLogExportState(), 1);
  EXPECT_EQ(SysExportState(), 0);
  // Midnight is a daily boundary. Nothing has run since 10:00, so the operation log is still due
  // from then and all three now wait together.
  SetClock(0, 0, 0);
  MarkDlExportsDue();
  EXPECT_EQ(AlarmLog().exportState, 1);
  EXPECT_EQ(SysExportState(), 1);

  const PanelActionRec* a = Run();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, 5);
  EXPECT_EQ(a->stampKind, 3);
  EXPECT_EQ(a->textFormat, 1);
  EXPECT_EQ(a->textOffset, 0x40u);
  EXPECT_EQ(AlarmLog().exportState, 2);
  Done(a);
  a = Run();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, 14);
  EXPECT_EQ(a->stampKind, 2);
  EXPECT_EQ(a->textOffset, 0x60u);
  EXPECT_EQ(a->nameSource, 2);
  // Of the two option bits set on the operation log, 0x20 arrives as 0x01; 0x80 adds no bit here.
  EXPECT_EQ(a->options, 0x01);
  EXPECT_EQ(a->markerByte, nullptr);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(a->marker), OpLog().ring.hdr + logrec::ring::kExportTime);
  Done(a);
  EXPECT_EQ(Run(), nullptr) << "the system action waits for the core's flag";
  EXPECT_EQ(SysExportState(), 1);
  // The flag is handed over by address, so it is static and outlives this body until TearDown
  // clears the pointer.
  static const uint8_t flag = 1;
  SetSysExportFlag(&flag);
  a = Run();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, 51);
  EXPECT_EQ(a->textOffset, 0x80u);
  EXPECT_EQ(a->options, 0x01) << "always quiet";
  EXPECT_EQ(a->exportState, &SysExportState());
  EXPECT_EQ(a->marker, nullptr);
  Done(a);
  EXPECT_EQ(Run(), nullptr);
}

}  // namespace
}  // namespace dstest
