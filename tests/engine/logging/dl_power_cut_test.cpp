// Power cuts of a sampling logger: a child on the kernel's real data image and FRAM stores
// numbered samples into a retentive ring from two tasks at once (SampleDlNow on a macro
// thread, reads on MainTask) and is killed by SIGKILL at random points. Every next start
// finds the ring consistent (no corruption box) and every record whole and, per producer, in
// sequence; nothing reported stored is missing.
#include <random>
#include <thread>

#include "dl_env.h"
#include "kernel/nv_data.h"
#include "kernel/project_file.h"
#include "kernel/services_misc.h"
#include "kq3_writer.h"
#include "platform/devices.h"
#include "platform/temp_root.h"
#include "platform/text.h"
#include "kernel_image.h"
#include "support/power_cut.h"

namespace logt {
namespace {

constexpr uint32_t kCap = 9;
constexpr uint32_t kMacroTag = 0x80000000u;

class DlPowerCutTest : public DlTest {
 protected:
  void SetUp() override {
    DlTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenKernelImage(root_.path(), 11));
    Layout({Dl{.capacity = kCap, .dataBytes = 8, .macroMax = 8, .words = 4}});
  }
  void TearDown() override {
    CloseKernelImage();
    DlTest::TearDown();
  }

  void StartOnKernelImage() {
    FreeDataLoggerBuffers();
    const int r = kernel::InitBramProc(kNvSize);
    ASSERT_TRUE(r == kernel::kNvNewFile || r == kernel::kNvExisting) << r;
    ASSERT_TRUE(CurrentProjectMem().Open(project.body(), image.data(), kernel::NvImage(), &error));
    PtrTable.slot[PPT_BODY] = reinterpret_cast<uintptr_t>(project.body());
    PtrTable.slot[PPT_DL_DEFS] = reinterpret_cast<uintptr_t>(Def(0));
    PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(words.data());
    PtrTable.slot[PPT_LAST_WORD_AREA0] = kAreaWords - 1;
    MainTaskCfg.words.nvData = kernel::NvImage();
    MainTaskCfg.words.writeFram = WriteFram;
    SetUpFramMirror();
    plat::TakeRecordedMessageBoxes();
    InitLocks(1, 0);
    InitDataLogger(0);
    BuildLoggerIndexMap();
  }

  // The newest sequence number of each producer; a failure when a record is torn or out of
  // sequence. A record that a cut store put in the oldest slot early is dropped.
  std::pair<uint32_t, uint32_t> Newest() {
    const std::string file = root_.path() + "/image.bin";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(kernel::NvImage()), kNvSize);
    const nlohmann::json j = tsupport::PythonJson({DL_READER_SCRIPT, "ring", file, std::to_string(kStatesAt),
                                                   std::to_string(RingAt(0)), std::to_string(kCap), "18"});
    EXPECT_TRUE(j["consistent"].get<bool>());
    std::vector<uint32_t> seqs[2];
    for (const auto& r : j["records"]) {
      const uint32_t seq = r["data"][0].get<uint32_t>() | r["data"][1].get<uint32_t>() << 16;
      const uint32_t check = r["data"][2].get<uint32_t>() | r["data"][3].get<uint32_t>() << 16;
      EXPECT_EQ(check, CutCheck(seq)) << "torn record " << seq;
      EXPECT_TRUE(r["bcd_ok"].get<bool>());
      seqs[seq & kMacroTag ? 1 : 0].push_back(seq & ~kMacroTag);
    }
    std::pair<uint32_t, uint32_t> newest{0, 0};
    for (int k = 0; k < 2; ++k) {
      std::vector<uint32_t>& s = seqs[k];
      if (s.size() > 1 && s.front() > s.back()) s.erase(s.begin());
      for (size_t i = 1; i < s.size(); ++i) EXPECT_EQ(s[i], s[i - 1] + 1) << "producer " << k << " at " << i;
      (k ? newest.second : newest.first) = s.empty() ? 0 : s.back();
    }
    return newest;
  }

  TempDataRoot root_;
};

// The child: MainTask's reads and a macro's samples, for ever, each reported once stored.
void SampleForEver(DlTest* t, int fd, uint32_t nextRead, uint32_t nextMacro) {
  std::thread macro([fd, nextMacro] {
    for (uint32_t seq = nextMacro;; ++seq) {
      const uint32_t v[2] = {seq | kMacroTag, CutCheck(seq | kMacroTag)};
      SampleDlNow(0, reinterpret_cast<const uint8_t*>(v), sizeof v);
      tsupport::ReportStep(fd, seq | kMacroTag);
    }
  });
  for (uint32_t seq = nextRead;; ++seq) {
    const uint32_t v[2] = {seq, CutCheck(seq)};
    std::memcpy(t->words.data(), v, sizeof v);
    TriggerDlRead(0);
    tsupport::ReportStep(fd, seq);
  }
}

TEST_F(DlPowerCutTest, RetentiveRingStaysWholeThroughKills) {
  StartOnKernelImage();
  std::mt19937 rng(103);
  uint32_t nextRead = 1, nextMacro = 1;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const tsupport::CutResult cut =
        tsupport::RunAndCut([&](int fd) { SampleForEver(this, fd, nextRead, nextMacro); }, 10 + rng() % 200);
    ASSERT_TRUE(cut.killed);
    uint32_t reported[2] = {0, 0};
    for (uint32_t s : cut.steps) {
      uint32_t& r = reported[s & kMacroTag ? 1 : 0];
      r = std::max(r, s & ~kMacroTag);
    }
    StartOnKernelImage();
    for (const auto& box : plat::TakeRecordedMessageBoxes())
      EXPECT_NE(box.caption, u"InitDataLogger") << plat::Utf16ToUtf8(box.text);
    ASSERT_TRUE(DlActive(0));
    const auto [read, macro] = Newest();
    if (HasFailure()) return;
    // Nothing reported stored is missing: a producer's newest record in the ring is at least
    // its last report (a report whose record was pushed out leaves only newer ones).
    if (read) {
      EXPECT_GE(read, reported[0]);
    }
    if (macro) {
      EXPECT_GE(macro, reported[1]);
    }
    nextRead = std::max(read, reported[0]) + 1;
    nextMacro = std::max(macro, reported[1]) + 1;
  }
  EXPECT_GT(nextRead + nextMacro, 4 * kCap) << "the ring wrapped during the run";
}

}  // namespace
}  // namespace logt
