// Power cuts of the log rings, two ways.
// - Killed: a child process on the kernel's real data image and FRAM appends numbered alarm
//   and operation-log records and is killed by SIGKILL at random points. Every next start finds
//   both logs whole: no corruption box, every record whole and in sequence, none reported
//   written missing.
// - The cut table: a scripted run of alarms, acknowledgements, operations, samples of two data
//   loggers and an alarm-log compaction, cut by the platform's crash simulation at every write
//   and sync point. After each cut the next start finds every ring as it was before the step
//   that was being written or after it, read by the rings' own reader of the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>

#include "dl_env.h"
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
#include "support/file_read.h"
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
    MainTaskCfg.writeFramRanges = WriteFramRanges;
    SetUpFramMirror();
    plat::TakeRecordedMessageBoxes();
    InitAlarmLogger(0);
    InitOpLogger(0);
  }

  // The sequence numbers of a ring in time order, each record checked whole (an append reaches
  // FRAM with its header in one request: never a record in the oldest slot early). A failure
  // when a record is torn or out of sequence.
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

// ---- The cut table --------------------------------------------------------------------------

constexpr uint32_t kTableAlarmCap = 6, kTableOpCap = 4;
constexpr uint32_t kDlCaps[2] = {4, 3};
constexpr uint32_t kDlRecSize = 18;

// What the reference run saw of one step of the script: the events counted when it ended and
// the ring its FRAM requests were for.
struct ScriptStep {
  uint64_t events;
  std::string ring;
};

class RingCutTableTest : public DlTest {
 protected:
  void SetUp() override {
    DlTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenKernelImage(root_.path(), 12));
    project.Alarms(kTableAlarmCap, 4, 4, kDataWords);
    project.OpLog(kTableOpCap, 0);
    Layout({Dl{.capacity = kDlCaps[0], .dataBytes = 8, .macroMax = 8, .words = 4},
            Dl{.number = 1, .capacity = kDlCaps[1], .dataBytes = 8, .macroMax = 8, .words = 4}});
    files_ = root_.path() + "/table";
    std::filesystem::create_directories(files_);
    gTable = this;
  }
  void TearDown() override {
    gTable = nullptr;
    CloseKernelImage();
    DlTest::TearDown();
  }

  // A start of the panel: FRAM opened afresh (its journal replayed), the kernel's image loaded,
  // the logs placed on it.
  void Restart() {
    FreeDataLoggerBuffers();
    CloseFram();
    const int r = kernel::InitBramProc(kNvSize);
    ASSERT_TRUE(r == kernel::kNvNewFile || r == kernel::kNvExisting) << r;
    ASSERT_TRUE(CurrentProjectMem().Open(project.body(), image.data(), kernel::NvImage(), &error));
    PtrTable.slot[PPT_BODY] = reinterpret_cast<uintptr_t>(project.body());
    PtrTable.slot[PPT_ALARM_DEFS] = reinterpret_cast<uintptr_t>(project.alarmBlock());
    PtrTable.slot[PPT_OP_LOG_SETTINGS] = reinterpret_cast<uintptr_t>(project.opBlock());
    PtrTable.slot[PPT_DL_DEFS] = reinterpret_cast<uintptr_t>(Def(0));
    PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(words.data());
    PtrTable.slot[PPT_LAST_WORD_AREA0] = kAreaWords - 1;
    reinterpret_cast<uint8_t*>(ProjectRecord)[logrec::kRecOpLogEnable] = 1;
    MainTaskCfg.words.nvData = kernel::NvImage();
    MainTaskCfg.words.writeFram = SeenWriteFram;
    MainTaskCfg.writeFramRanges = SeenWriteFramRanges;
    SetUpFramMirror();
    plat::TakeRecordedMessageBoxes();
    InitLocks(uint32_t(loggers.size()), 0);
    InitAlarmLogger(0);
    InitOpLogger(0);
    InitDataLogger(0);
    BuildLoggerIndexMap();
  }

  // PanelTask's part between steps: the notices taken, the alarm notice freed.
  void PanelTakes() {
    Panel();
    std::atomic_ref<uint8_t>(AlarmNoticeRec().busy).store(0);
  }

  // The scripted run: each step one change of one ring.
  void Script() {
    uint32_t seq = 0;
    auto alarm = [&](uint16_t number, uint8_t kind) {
      ++seq;
      const uint32_t w[kDataWords] = {seq, CutCheck(seq)};
      AlarmEventSrc def;
      def.number = number;
      def.wantsData = true;
      def.validMask = 3;
      def.dataWords = w;
      def.dataWordCount = kDataWords;
      LogAlarmEvent(def, 1000 + seq, kind);
    };
    auto op = [&] {
      ++seq;
      const uint32_t w[2] = {seq, CutCheck(seq)};
      LogOperation(7, static_cast<uint16_t>(seq), sizeof w, w, 3);
    };
    auto sample = [&](uint32_t dl) {
      ++seq;
      const uint32_t v[2] = {seq, CutCheck(seq)};
      SampleDlNow(dl, reinterpret_cast<const uint8_t*>(v), sizeof v);
    };
    // The first compaction moves the records it keeps to the front of a ring not yet full; the
    // second compacts a wrapped ring.
    const std::vector<std::function<void()>> steps = {
        [&] { alarm(0, 1); }, op, [&] { sample(0); }, [&] { alarm(1, 1); }, [&] { sample(1); },
        [&] { alarm(0, 0); }, op, [&] { alarm(1, 2); }, [&] { sample(0); }, [&] { alarm(2, 1); },
        [] { ResetAlarmLog(1); }, [&] { sample(1); }, op, [&] { alarm(3, 1); }, [&] { sample(0); },
        [&] { alarm(0, 1); }, [&] { sample(1); }, op, [&] { alarm(2, 0); }, [&] { alarm(1, 0); },
        [&] { sample(0); }, op, [&] { alarm(3, 2); }, [] { ResetAlarmLog(1); }, [&] { sample(1); },
        [&] { sample(0); }, op, [&] { alarm(0, 2); }, [&] { sample(1); },
    };
    for (const auto& step : steps) {
      stepRing_.clear();
      step();
      PanelTakes();
      if (!reference_) continue;
      steps_.push_back({plat::PowerCutEvents(), stepRing_});
      SaveImage(files_ + "/ref-" + std::to_string(steps_.size()) + ".bin");
    }
  }

  // Which ring a FRAM request was for: the one whose header (a logger's state) or records it
  // touches.
  static std::string RingOf(uint32_t offset) {
    auto in = [&](uint32_t from, uint32_t n) { return offset >= from && offset < from + n; };
    if (in(kAlarmHdr, logrec::ring::kSize) ||
        in(kAlarmRecs, kTableAlarmCap * uint32_t(logrec::alarm::RecSize(kDataWords))))
      return "alarm";
    if (in(kOpHdr, logrec::ring::kSize) || in(kOpRecs, kTableOpCap * uint32_t(logrec::oplog::kSize))) return "op";
    for (uint32_t i = 0; i < 2; ++i)
      if (in(kStatesAt + i * uint32_t(dlrec::state::kSize), uint32_t(dlrec::state::kSize)) ||
          in(kRingsAt + i * kRingRoom, kDlCaps[i] * kDlRecSize))
        return "dl" + std::to_string(i);
    return "other";
  }

  // The engine's FRAM requests, through the kernel; the reference run notes the ring of each.
  static void Seen(uint32_t offset) {
    if (!gTable || !gTable->reference_) return;
    const std::string ring = RingOf(offset);
    std::string& seen = gTable->stepRing_;
    seen = seen.empty() || seen == ring ? ring : "mixed";
  }
  static int SeenWriteFram(uint32_t offset, const void* p, uint32_t n) {
    const int r = WriteFramMirrored(offset, p, n);
    if (r == 0) Seen(offset);
    return r;
  }
  static int SeenWriteFramRanges(const FramRange* ranges, uint32_t count) {
    const int r = WriteFramRangesMirrored(ranges, count);
    if (r == 0 && count) Seen(ranges[count - 1].offset);
    return r;
  }

  void SaveImage(const std::string& path) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(kernel::NvImage()), kNvSize);
  }

  // The rings of every image by the test's own reader, in one run of it.
  nlohmann::json ReadRings(const std::vector<std::string>& images) {
    nlohmann::json m;
    m["images"] = images;
    m["rings"] = nlohmann::json::array();
    m["rings"].push_back({{"name", "alarm"}, {"kind", "alarm"}, {"hdr", kAlarmHdr}, {"recs", kAlarmRecs},
                          {"cap", kTableAlarmCap}, {"size", logrec::alarm::RecSize(kDataWords)}});
    m["rings"].push_back({{"name", "op"}, {"kind", "op"}, {"hdr", kOpHdr}, {"recs", kOpRecs}, {"cap", kTableOpCap},
                          {"size", logrec::oplog::kSize}});
    for (uint32_t i = 0; i < 2; ++i)
      m["rings"].push_back({{"name", "dl" + std::to_string(i)}, {"kind", "dl"},
                            {"hdr", kStatesAt + i * dlrec::state::kSize}, {"recs", kRingsAt + i * kRingRoom},
                            {"cap", kDlCaps[i]}, {"size", kDlRecSize}});
    const std::string manifest = files_ + "/manifest.json";
    std::ofstream(manifest) << m.dump();
    return tsupport::PythonJson({LOG_READER_SCRIPT, "batch", manifest});
  }

  static inline RingCutTableTest* gTable = nullptr;
  TempDataRoot root_;
  std::string files_;
  bool reference_ = false;
  std::vector<ScriptStep> steps_;
  std::string stepRing_;
};

// A record of the scripted run whose check word does not match its number: torn or stale.
bool CheckFails(const std::string& ring, const nlohmann::json& r) {
  if (ring == "alarm") return r["mask"] == 3 && r["data"][1].get<uint32_t>() != CutCheck(r["data"][0].get<uint32_t>());
  if (ring == "op") {
    const std::vector<uint8_t> d = r["data"];
    uint32_t seq = 0, check = 0;
    if (d.size() == 8) std::memcpy(&seq, d.data(), 4), std::memcpy(&check, d.data() + 4, 4);
    return d.size() != 8 || check != CutCheck(seq);
  }
  const uint32_t seq = r["data"][0].get<uint32_t>() | r["data"][1].get<uint32_t>() << 16;
  return (r["data"][2].get<uint32_t>() | r["data"][3].get<uint32_t>() << 16) != CutCheck(seq);
}

TEST_F(RingCutTableTest, EveryRingReadsBackOldOrNewAfterACutAtEveryWriteAndSyncPoint) {
  if (!plat::PowerCutSimulated()) GTEST_SKIP() << "built without the simulated power cut";
  ASSERT_NO_FATAL_FAILURE(Restart());
  // The state every run starts from: the files as the first start left them.
  const std::string dat = plat::Utf16ToUtf8(kernel::CurrentProject().datPath), framImg = root_.path() + "/fram.img";
  const Bytes startDat = tsupport::ReadFileBytes(dat), startFram = tsupport::ReadFileBytes(framImg);
  auto put = [](const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), b.size());
  };
  auto prepare = [&] {
    put(dat, startDat);
    put(framImg, startFram);
    std::filesystem::remove(root_.path() + "/fram.jnl");
    Restart();
  };

  // The reference run: every step with the events counted when it ended, and the image it left
  // (the engine's own, which its FRAM requests carried).
  prepare();
  SaveImage(files_ + "/ref-0.bin");
  plat::ArmPowerCut(UINT64_MAX, 1);
  reference_ = true;
  Script();
  reference_ = false;
  const uint64_t total = plat::PowerCutEvents();
  plat::ArmPowerCut(0, 0);
  const size_t stepCount = steps_.size();
  ASSERT_EQ(stepCount, 29u);
  ASSERT_EQ(steps_.back().events, total);
  std::vector<std::string> images;
  for (size_t w = 0; w <= stepCount; ++w) images.push_back(files_ + "/ref-" + std::to_string(w) + ".bin");
  // The same run in a child counts the same: every cut below falls where the reference says.
  uint64_t inChild = 0;
  prepare();
  ASSERT_FALSE(tsupport::RunWithPowerCut(UINT64_MAX, 1, [&] { Script(); }, &inChild));
  ASSERT_EQ(inChild, total);

  // A cut at every event, each with a few tears of its unsynced writes.
  constexpr int kSeeds = 2;
  struct Cut {
    uint64_t at;
    size_t step;  // the step the event belongs to (1-based): old is step - 1
  };
  std::vector<Cut> cuts;
  size_t step = 1;
  for (uint64_t at = 1; at <= total; ++at) {
    while (steps_[step - 1].events < at) ++step;
    for (int s = 0; s < kSeeds; ++s) {
      SCOPED_TRACE("cut at event " + std::to_string(at) + ", seed " + std::to_string(s));
      prepare();
      ASSERT_TRUE(tsupport::RunWithPowerCut(at, at * 7919u + s, [&] { Script(); })) << "the run ended before the cut";
      ASSERT_NO_FATAL_FAILURE(Restart());
      for (const auto& box : plat::TakeRecordedMessageBoxes())
        EXPECT_TRUE(box.caption != u"InitAlarmLogger" && box.caption != u"InitOpLogger" &&
                    box.caption != u"InitDataLogger")
            << plat::Utf16ToUtf8(box.text);
      images.push_back(files_ + "/cut-" + std::to_string(cuts.size()) + ".bin");
      SaveImage(images.back());
      cuts.push_back({at, step});
    }
  }

  const nlohmann::json rings = ReadRings(images);
  ASSERT_TRUE(rings.is_array() && rings.size() == images.size());
  const char* names[] = {"alarm", "op", "dl0", "dl1"};
  // The reference's own rings are whole; consecutive images differ in the ring written only.
  for (size_t w = 0; w <= stepCount; ++w)
    for (const char* n : names) {
      EXPECT_TRUE(rings[w][n]["consistent"].get<bool>()) << n << " after step " << w;
      for (const auto& r : rings[w][n]["records"]) EXPECT_FALSE(CheckFails(n, r)) << n << " " << r.dump();
      if (w > 0 && steps_[w - 1].ring != n) {
        EXPECT_EQ(rings[w][n], rings[w - 1][n]) << n << " changed by step " << w;
      }
    }
  struct Row {
    int steps = 0, cuts = 0, old = 0, now = 0, torn = 0;
  };
  std::map<std::string, Row> table;
  for (size_t w = 1; w <= stepCount; ++w) ++table[steps_[w - 1].ring].steps;
  for (size_t c = 0; c < cuts.size(); ++c) {
    const nlohmann::json& got = rings[stepCount + 1 + c];
    const nlohmann::json &before = rings[cuts[c].step - 1], &after = rings[cuts[c].step];
    Row& row = table[steps_[cuts[c].step - 1].ring];
    ++row.cuts;
    bool isOld = true, isNew = true;
    for (const char* n : names) {
      isOld = isOld && got[n] == before[n];
      isNew = isNew && got[n] == after[n];
      for (const auto& r : got[n]["records"]) row.torn += CheckFails(n, r);
    }
    row.old += isOld;
    row.now += isNew && !isOld;
    EXPECT_TRUE(isOld || isNew) << "cut at event " << cuts[c].at << " in step " << cuts[c].step << " ("
                                << steps_[cuts[c].step - 1].ring << "): " << got.dump() << "\nbefore: " << before.dump()
                                << "\nafter: " << after.dump();
    if (HasFailure()) break;
  }
  std::cout << "ring   steps  cut runs  old  new  torn\n";
  for (const auto& [ring, row] : table) {
    std::cout << std::left << std::setw(7) << ring << std::right << std::setw(5) << row.steps << std::setw(10)
              << row.cuts << std::setw(5) << row.old << std::setw(5) << row.now << std::setw(6) << row.torn << "\n";
    EXPECT_EQ(row.torn, 0) << ring;
    EXPECT_GT(row.old, 0) << ring;
    EXPECT_GT(row.now, 0) << ring;
  }
  EXPECT_EQ(table.count("other") + table.count("mixed") + table.count(""), 0u)
      << "a step whose FRAM requests were not for one ring";
  EXPECT_EQ(cuts.size(), total * kSeeds);
}

}  // namespace
}  // namespace logt
