// The scheduled log exports: the period boundaries against Python's datetime, and the hand-over
// of due exports to PanelTask on a virtual panel clock with the loggers' real rings.
#include <set>
#include <sstream>

#include "../logging/dl_env.h"
#include "engine/core/plc_ctrl.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/file_action.h"
#include "engine/logging/file_action_rec.h"
#include "engine/logging/log_export_sched.h"

namespace logt {
namespace {

using dlrec::def::kOptRetentive;

class ExportBoundary : public LogTest {};

TEST_F(ExportBoundary, EveryMinuteAndTheLastSecondOfThreeDaysMatchPythonDatetime) {
  // Codes with and without a period (6-8 and above 13 never), each plain, with the daily-file
  // rule (stamp kind 3 with the bit) and with the bit under another stamp kind.
  std::vector<std::string> args{EXPORT_BOUNDARY_SCRIPT, "2028", "2", "28"};  // across a leap day
  std::vector<std::array<int, 3>> cases;
  for (int code : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 255})
    for (auto [stamp, daily] : {std::pair{0, 0}, std::pair{3, 0}, std::pair{3, 1}, std::pair{2, 1}}) {
      cases.push_back({code, stamp, daily});
      args.push_back(std::to_string(code) + "," + std::to_string(stamp) + "," + std::to_string(daily));
    }
  const tsupport::PythonRun py = tsupport::RunPythonOutput(args);
  ASSERT_TRUE(py.started);
  ASSERT_EQ(py.status, 0) << py.cmd;
  std::set<std::string> want;
  std::istringstream in(py.out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) want.insert(line);
  std::set<std::string> got;
  const int days[3][3] = {{2028, 2, 28}, {2028, 2, 29}, {2028, 3, 1}};
  for (const auto& c : cases)
    for (const auto& d : days) {
      auto probe = [&](int h, int m, int s) {
        SetClock(d[0], d[1], d[2], h, m, s);
        if (!IsExportPeriodBoundary(uint32_t(c[0]), uint32_t(c[1]), c[2])) return;
        char line[64];
        std::snprintf(line, sizeof line, "%d %d %d %04d-%02d-%02d %02d:%02d:%02d", c[0], c[1], c[2], d[0], d[1], d[2],
                      h, m, s);
        got.insert(line);
      };
      for (int minute = 0; minute < 1440; ++minute) probe(minute / 60, minute % 60, 0);
      probe(23, 59, 59);
    }
  EXPECT_GT(want.size(), 3000u) << "the oracle sees the periods";
  EXPECT_EQ(got, want);
  // The named edges, spelled out.
  for (auto [code, stamp, daily, h, m, s, due] :
       std::vector<std::array<int, 7>>{{1, 0, 0, 16, 0, 0, 1}, {1, 0, 0, 12, 0, 0, 0}, {0, 3, 1, 23, 59, 59, 1},
                                       {0, 3, 1, 0, 0, 0, 0}, {3, 3, 1, 0, 0, 0, 1}, {13, 0, 0, 7, 30, 0, 1},
                                       {12, 0, 0, 7, 45, 0, 1}, {12, 0, 0, 7, 40, 0, 0}}) {
    SetClock(2026, 12, 26, h, m, s);
    EXPECT_EQ(IsExportPeriodBoundary(uint32_t(code), uint32_t(stamp), daily), due) << code << " at " << h << ":" << m;
  }
}

// Two loggers, one without records, and the alarm log, all exported every minute.
class ExportSched : public DlTest {
 protected:
  void SetUp() override {
    DlTest::SetUp();
    project.Alarms(10, 1, 0, 0);
    uint8_t* b = project.alarmBlock();
    b[26] = 9;  // every minute
    b[6] = 0;
    Layout({Dl{.number = 1, .exportPeriod = 9}, Dl{.number = 2, .exportPeriod = 9}, Dl{.number = 3, .exportPeriod = 9}});
    Start(1);
    PtrTable.slot[PPT_ALARM_DEFS] = reinterpret_cast<uintptr_t>(project.alarmBlock());
    InitAlarmLogger(1);
    ASSERT_TRUE(AlarmLog().ring.on());
    ResetLogExportStates();
    SetClock(2026, 12, 26, 10, 0, 30);
    const uint8_t data[4] = {1, 0, 2, 0};
    ASSERT_EQ(SampleDlNow(0, data, 4), 1);
    ASSERT_EQ(SampleDlNow(1, data, 4), 1);
    SetClock(2026, 12, 26, 10, 1, 0);
    MarkDlExportsDue();
  }
  void TearDown() override {
    PanelActionDone();
    DlTest::TearDown();
  }
  uint8_t DlExport(size_t i) { return DlRuntimeOf(uint32_t(i))->state[dlrec::state::kExportState]; }

  // One call of the every-third-second step: the action handed to PanelTask, if any.
  const PanelActionRec* Run() {
    RunDueLogExport();
    const PanelActionRec* got = nullptr;
    for (void* r : Panel())
      if (MsgIdOf(r) == MSG_PANEL_ACTION) {
        EXPECT_EQ(got, nullptr) << "one hand-over per call";
        got = static_cast<PanelActionRec*>(r);
      }
    return got;
  }
  // The file side's report for what it was handed.
  static void Done(const PanelActionRec* a, uint8_t state) {
    *a->exportState = state;
    PanelActionDone();
  }
};

TEST_F(ExportSched, DueLogsGoOutOneACallLoggersFirstAndAFailingOneBlocksNobody) {
  EXPECT_EQ(DlExport(0), 1);
  EXPECT_EQ(DlExport(1), 1);
  EXPECT_EQ(DlExport(2), 0) << "no record newer than its marker";
  EXPECT_EQ(AlarmLog().exportState, 1);

  const PanelActionRec* a = Run();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, 15);
  EXPECT_EQ(a->number, 1u);
  EXPECT_EQ(a->requester, 1);
  EXPECT_EQ(a->nameSource, 1);
  EXPECT_EQ(a->exportState, DlRuntimeOf(0)->state + dlrec::state::kExportState);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(a->marker), DlRuntimeOf(0)->state + dlrec::state::kExportTime);
  EXPECT_EQ(a->markerByte, DlRuntimeOf(0)->state + dlrec::state::kExportSub);
  // The export settings record the file side names period files by.
  const auto* set = reinterpret_cast<const uint8_t*>(a->copyArg1);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set[dlrec::exportset::kFileFormat], 2) << "kind 15 writes a logged-data file";
  EXPECT_EQ(set[dlrec::exportset::kDateFormat], Def(0)[dlrec::def::kStampKind]);
  EXPECT_EQ(std::memcmp(set + dlrec::exportset::kName, Def(0), 4), 0);
  EXPECT_EQ(DlExport(0), 2);
  EXPECT_EQ(Run(), nullptr) << "the action is still pending";
  EXPECT_EQ(DlExport(1), 1) << "a refused post stays due";
  Done(a, 1);  // the export failed: due again

  a = Run();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->number, 2u) << "the second logger's turn";
  Done(a, 0);
  a = Run();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, 5) << "the alarm log, though the first logger is due again";
  EXPECT_EQ(a->copyArg1, 0u) << "no logger's record on another log's action";
  EXPECT_EQ(a->exportState, &AlarmLog().exportState);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(a->marker), AlarmLog().ring.hdr + logrec::ring::kExportTime);
  Done(a, 0);
  for (int i = 0; i < 3; ++i) {
    a = Run();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->number, 1u) << "the failing logger alone is tried again";
    Done(a, i < 2 ? 1 : 0);
  }
  EXPECT_EQ(Run(), nullptr);
  EXPECT_EQ(DlExport(0), 0);
}

TEST_F(ExportSched, OptionsAndTheNameFromPanelMemoryFillTheAction) {
  // Logger 2: since-marker, quiet, name from panel memory, storage root, mail; kind 4.
  uint8_t* d = Def(1);
  Put16(d + dlrec::def::kOptions, kOptRetentive | 0x0008 | 0x0040 | 0x0800 | 0x1000 | 0x2000 | 0x8000);
  d[dlrec::def::kStampKind] = 4;
  d[dlrec::def::kExportFormat] = 1;
  Put32(d + dlrec::def::kExportName, 0x1234);
  uint8_t* src = d + dlrec::def::kExportPath;
  std::memset(src, 0, 48);
  src[dad::kAccess] = dad::ACCESS_READ;
  dad::SetU16(src, dad::kDevType, LDT_WORD0);
  dad::SetU32(src, dad::kAddress, 100);
  dad::SetU16(src, dad::kCount, 4);
  std::memcpy(&words[100], "log7.csv", 8);
  SetDlExportResult(0, 0, 0, 0);
  AlarmLog().exportState = 0;
  const PanelActionRec* a = Run();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, 4);
  EXPECT_EQ(a->nameSource, 2);
  EXPECT_EQ(a->sinceFlag, 1);
  EXPECT_EQ(a->stampKind, 4);
  EXPECT_EQ(a->textFormat, 1);
  EXPECT_EQ(a->textOffset, 0x1234u);
  EXPECT_EQ(a->options, 0x01 | 0x02 | 0x10) << "quiet, named from memory, mailed";
  const auto* set = reinterpret_cast<const uint8_t*>(a->copyArg1);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set[dlrec::exportset::kStorage], dlrec::exportset::kStorageDefaultFolder);
  EXPECT_EQ(set[dlrec::exportset::kFlags], 1) << "daily file";
  EXPECT_EQ(set[dlrec::exportset::kFileFormat], 1);
  ASSERT_NE(a->path, nullptr);
  EXPECT_STREQ(a->path, "log7.csv");
  Done(a, 1);
  // A name from PLC words passes the same path check as any other: one that climbs out of its
  // root is refused by the file action, nothing goes to the file task.
  std::memcpy(&words[100], "..\\x.csv", 9);
  a = Run();
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->path, "..\\x.csv");
  EXPECT_EQ(ExecFileAction(const_cast<PanelActionRec*>(a)), 0);
  EXPECT_EQ(a->pending, 0) << "refused and free again";
  EXPECT_EQ(knAcceptMsg(MsgQueueTable()[FILE_OPERATION_TASK_ID]), nullptr);
  Done(a, 1);
  // A name that cannot be read becomes "?".
  dad::SetU32(src, dad::kAddress, 100000);
  a = Run();
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->path, "?");
}

}  // namespace
}  // namespace logt
