// Power cuts: a child process on the kernel's real data image and FRAM appends numbered alarm
// and operation-log records and is killed by SIGKILL at random points. Every next start finds
// both logs whole: no corruption box, every record whole and in sequence, none reported
// written missing.
// Waiting: the same run under the platform's crash simulation, once FRAM writes are journalled
// all-or-nothing (a write cut mid-way could otherwise tear the oldest record of a wrapped ring).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/logging/alarm_log.h"
#include "engine/logging/op_log.h"
#include "kernel/nv_data.h"
#include "kernel/project_file.h"
#include "kernel/services_misc.h"
#include "kq3_writer.h"
#include "log_env.h"
#include "platform/devices.h"
#include "platform/dll.h"
#include "platform/resources.h"
#include "platform/temp_root.h"
#include "platform/text.h"
#include "kernel_image.h"
#include "support/power_cut.h"
#include "support/python_output.h"

namespace logt {
namespace {

constexpr uint32_t kAlarmCap = 7, kOpCap = 5, kDataWords = 2;

class PowerCutTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenKernelImage(root_.path(), 10));
    project.Alarms(kAlarmCap, 4, 4, kDataWords);
    project.OpLog(kOpCap, 0);
  }
  void TearDown() override {
    CloseKernelImage();
    LogTest::TearDown();
  }

  // A start: the kernel loads its data image (FRAM's when newer), the engine places its logs.
  void Start() {
    const int r = kernel::InitBramProc(kNvSize);
    ASSERT_TRUE(r == kernel::kNvNewFile || r == kernel::kNvExisting) << r;
    ASSERT_TRUE(CurrentProjectMem().Open(project.body(), nullptr, kernel::NvImage(), &error));
    PtrTable.slot[PPT_BODY] = reinterpret_cast<uintptr_t>(project.body());
    PtrTable.slot[PPT_ALARM_DEFS] = reinterpret_cast<uintptr_t>(project.alarmBlock());
    PtrTable.slot[PPT_OP_LOG_SETTINGS] = reinterpret_cast<uintptr_t>(project.opBlock());
    reinterpret_cast<uint8_t*>(ProjectRecord)[logrec::kRecOpLogEnable] = 1;
    MainTaskCfg.words.nvData = kernel::NvImage();
    MainTaskCfg.words.writeFram = WriteFram;
    SetUpFramMirror();
    plat::TakeRecordedMessageBoxes();
    InitAlarmLogger(0);
    InitOpLogger(0);
  }

  // The sequence numbers of a ring in time order, each record checked whole; a record that a
  // cut append put in the oldest slot early (the header still names the slot as the next) is
  // dropped. Empty with a failure when a record is torn or out of sequence.
  std::vector<uint32_t> Sequence(const char* kind, uint32_t hdr, uint32_t recs, uint32_t cap, uint32_t size) {
    const std::string file = root_.path() + "/image.bin";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(kernel::NvImage()), kNvSize);
    const nlohmann::json j = tsupport::PythonJson(
        {LOG_READER_SCRIPT, file, kind, std::to_string(hdr), std::to_string(recs), std::to_string(cap),
         std::to_string(size)});
    EXPECT_TRUE(j["consistent"].get<bool>()) << kind;
    std::vector<uint32_t> seqs;
    for (const auto& r : j["records"]) {
      uint32_t seq, check;
      if (std::string(kind) == "alarm") {
        EXPECT_EQ(r["mask"], 3) << kind;
        seq = r["data"][0], check = r["data"][1];
        EXPECT_EQ(r["number"], seq % 4) << kind;
      } else {
        EXPECT_EQ(r["length"], 8) << kind;
        const std::vector<uint8_t> d = r["data"];
        std::memcpy(&seq, d.data(), 4);
        std::memcpy(&check, d.data() + 4, 4);
        EXPECT_EQ(r["object"], seq & 0xFFFF) << kind;
      }
      EXPECT_EQ(check, CutCheck(seq)) << kind << " seq " << seq;
      seqs.push_back(seq);
    }
    if (seqs.size() > 1 && seqs.front() == seqs.back() + 1) seqs.erase(seqs.begin());
    for (size_t i = 1; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], seqs[i - 1] + 1) << kind << " at " << i;
    return seqs;
  }

  TempDataRoot root_;
};

// The child's work: both logs appended for ever, step by step, each step reported once both
// appends returned. A step the last cut interrupted is completed first.
void AppendForEver(int fd, uint32_t nextAlarm, uint32_t nextOp) {
  for (uint32_t seq = std::min(nextAlarm, nextOp);; ++seq) {
    const uint32_t words[kDataWords] = {seq, CutCheck(seq)};
    AlarmEventSrc def;
    def.number = static_cast<uint16_t>(seq % 4);
    def.wantsData = true;
    def.validMask = 3;
    def.dataWords = words;
    def.dataWordCount = kDataWords;
    if (seq >= nextAlarm) LogAlarmEvent(def, 1000 + seq, 1);
    if (seq >= nextOp) LogOperation(7, static_cast<uint16_t>(seq), sizeof words, words, 3);
    tsupport::ReportStep(fd, seq);
  }
}

TEST_F(PowerCutTest, LogsStayWholeThroughKillsAtRandomPoints) {
  Start();
  std::mt19937 rng(74);
  uint32_t nextAlarm = 1, nextOp = 1, reportedMax = 0;
  int cuts = 0;
  for (int round = 0; round < 14; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const tsupport::CutResult cut = tsupport::RunAndCut([&](int fd) { AppendForEver(fd, nextAlarm, nextOp); }, 10 + rng() % 300);
    ASSERT_TRUE(cut.killed);
    if (!cut.steps.empty()) reportedMax = cut.steps.back();
    cuts += cut.killed;

    Start();
    for (const auto& box : plat::TakeRecordedMessageBoxes())
      EXPECT_TRUE(box.caption != u"InitAlarmLogger" && box.caption != u"InitOpLogger") << plat::Utf16ToUtf8(box.text);
    const std::vector<uint32_t> alarms =
        Sequence("alarm", kAlarmHdr, kAlarmRecs, kAlarmCap, logrec::alarm::RecSize(kDataWords));
    const std::vector<uint32_t> ops = Sequence("op", kOpHdr, kOpRecs, kOpCap, logrec::oplog::kSize);
    if (HasFailure()) return;
    // Nothing reported written is missing: each log's newest is the last report or one after
    // it (the cut came after that append, before its report).
    const uint32_t newestAlarm = alarms.empty() ? 0 : alarms.back();
    const uint32_t newestOp = ops.empty() ? 0 : ops.back();
    EXPECT_GE(newestAlarm, reportedMax);
    EXPECT_LE(newestAlarm, reportedMax + 1);
    EXPECT_GE(newestOp, reportedMax);
    EXPECT_LE(newestOp, newestAlarm);
    nextAlarm = newestAlarm + 1;
    nextOp = newestOp + 1;
    // A step whose operation record survived was whole even if its report did not go out
    // before the cut: the next round counts from it.
    reportedMax = std::max(reportedMax, newestOp);
  }
  EXPECT_GT(reportedMax, 2 * kAlarmCap) << "the rings wrapped during the run";
  EXPECT_EQ(cuts, 14);
}

}  // namespace
}  // namespace logt
