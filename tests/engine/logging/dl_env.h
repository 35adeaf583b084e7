#pragma once
// Data loggers in the small logging project: their DlDefs laid out in the body, their states
// and retentive rings in the retentive area, read buffers and plain rings in the data area,
// sampling word area 0 (link 0) or a link.
#include <functional>
#include <optional>

#include "engine/core/local_device.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/req_routing.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/data_logger.h"
#include "log_env.h"
#include "msg_id.h"
#include "support/python_output.h"

// The macro runs of option 0x0100 in these tests (data_logger_test.cpp defines RunMacroSync):
// the result the test sets, and the runs counted.
inline int gMacroResult = 0, gMacroRuns = 0;

namespace logt {

constexpr size_t kDefsAt = 5000;                 // body
constexpr uint32_t kStatesAt = 9000;             // retentive, 112 bytes per logger
constexpr uint32_t kRingsAt = 9400, kRingRoom = 2000;  // retentive rings, one room each
constexpr size_t kImageBytes = 8192;
constexpr uint32_t kBufsAt = 1024, kBufRoom = 64;  // data area: read buffers
constexpr uint32_t kPlainRingsAt = 2048;         // data area: rings without option 0x0010
constexpr uint16_t kFullWord = 200, kCopyWord = 210;  // word area 0
constexpr size_t kAreaWords = 256;

struct Dl {
  uint8_t number = 0, mode = 0, ctrlBit = 0, exportPeriod = 255, link = 0;
  uint16_t period = 1, options = dlrec::def::kOptRetentive, threshold = 0, subAt = 0;
  uint32_t capacity = 100;
  uint16_t dataBytes = 4, macroMax = 4;
  uint16_t devType = LDT_WORD0, words = 2;
  uint32_t address = 0;
  // Hostile overrides.
  std::optional<uint16_t> recSize = std::nullopt;
  std::optional<uint32_t> recArea = std::nullopt, readBuf = std::nullopt;
};

class DlTest : public LogTest {
 public:
  Bytes image = Bytes(kImageBytes, 0);
  std::array<uint16_t, kAreaWords> words{};
  std::vector<Dl> loggers;
  int notices = 0;  // new-sample notices PanelTask took
  bool fram = true;  // FRAM writes recorded (one thread only)

  void SetUp() override {
    LogTest::SetUp();
    Put32(project.body() + kModelInfoAt + kq3::mi::kWorkBufSize, kImageBytes);
    PtrTable.slot[PPT_LAST_SYS_WORD] = 2047;
    InitReqPool();
    gMacroResult = gMacroRuns = 0;
    notices = 0;
  }
  void TearDown() override {
    FreeDataLoggerBuffers();
    DrainQueue();
    LogTest::TearDown();
  }
  uint8_t* Def(size_t i) { return project.body() + kDefsAt + i * dlrec::def::kSize; }
  uint8_t* State(size_t i) { return Nv(kStatesAt + uint32_t(i) * dlrec::state::kSize); }
  uint32_t RingAt(size_t i) const { return kRingsAt + uint32_t(i) * kRingRoom; }

  void Layout(std::vector<Dl> l) {
    loggers = std::move(l);
    auto* rec = reinterpret_cast<uint8_t*>(ProjectRecord);
    rec[46] = uint8_t(loggers.size());
    for (int n = 0; n < 64; ++n) rec[92 + n] = 255;
    Put32(rec + 180, kNvBase + kStatesAt);
    for (size_t i = 0; i < loggers.size(); ++i) {
      const Dl& s = loggers[i];
      uint8_t* d = Def(i);
      std::memset(d, 0, dlrec::def::kSize);
      rec[92 + s.number] = uint8_t(i);
      Put32(d + 8, s.capacity);
      Put16(d + 12, s.macroMax);
      Put16(d + 14, s.period);
      Put16(d + 16, s.threshold);
      d[18] = s.exportPeriod;
      d[20] = s.number;
      d[22] = s.ctrlBit;
      d[24] = s.mode;
      Put16(d + 26, s.options);
      Put16(d + 30, s.subAt);
      Put16(d + 36, s.recSize.value_or(uint16_t(10 + s.dataBytes)));
      uint8_t* r = d + 48;
      r[dad::kAccess] = dad::ACCESS_READ;
      r[dad::kLink] = s.link;
      dad::SetU16(r, dad::kDevType, s.devType);
      dad::SetU32(r, dad::kAddress, s.address);
      dad::SetU16(r, dad::kCount, s.words);
      uint8_t* f = d + 96;
      f[dad::kAccess] = dad::ACCESS_WRITE;
      dad::SetU16(f, dad::kDevType, LDT_WORD0);
      dad::SetU32(f, dad::kAddress, kFullWord + uint32_t(i));
      dad::SetU16(f, dad::kCount, 1);
      uint8_t* c = d + 144;
      c[dad::kAccess] = dad::ACCESS_WRITE;
      dad::SetU16(c, dad::kDevType, LDT_WORD0);
      dad::SetU32(c, dad::kAddress, kCopyWord + 4 * uint32_t(i));
      dad::SetU16(c, dad::kCount, s.words);
      const bool retentive = s.options & dlrec::def::kOptRetentive;
      Put32(d + 244, s.recArea.value_or(retentive ? kNvBase + RingAt(i) : kPlainRingsAt + uint32_t(i) * kRingRoom));
      Put32(d + 248, s.readBuf.value_or(kBufsAt + uint32_t(i) * kBufRoom));
    }
  }

  void Start(int clear = 0) {
    ASSERT_TRUE(CurrentProjectMem().Open(project.body(), image.data(), nv.data(), &error));
    PtrTable.slot[PPT_BODY] = reinterpret_cast<uintptr_t>(project.body());
    PtrTable.slot[PPT_DL_DEFS] = reinterpret_cast<uintptr_t>(Def(0));
    PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(words.data());
    PtrTable.slot[PPT_LAST_WORD_AREA0] = kAreaWords - 1;
    MainTaskCfg.words.nvData = nv.data();
    MainTaskCfg.words.writeFram = fram ? TestWriteFram : nullptr;
    SetUpFramMirror();
    InitLocks(uint32_t(loggers.size()), 0);
    InitDataLogger(clear);
    BuildLoggerIndexMap();
    BindEngineLoggedData();
  }

  // PanelTask's part: takes what was posted, counts and frees the new-sample notices.
  std::vector<void*> Panel() {
    std::vector<void*> other;
    for (void* r : DrainQueue()) {
      if (MsgIdOf(r) == MSG_LOGGER_READ) {
        ++notices;
        std::atomic_ref<uint8_t>(static_cast<DlNoticeMsg*>(r)->inFlight).store(0);
      } else {
        other.push_back(r);
      }
    }
    return other;
  }
  static uint32_t MsgIdOf(void* r) { return static_cast<uint32_t>(*static_cast<uintptr_t*>(r)); }

  // One second of MainTask at the clock time: the loggers' seconds, at 00 the minute's.
  void Second(int h, int m, int s) {
    SetClock(2026, 12, 26, h, m, s);
    TickDataLoggers(0);
    if (s == 0) TickDataLoggers(2);
    Panel();
  }
  void Seconds(int from, int count) {
    for (int t = from; t < from + count; ++t) {
      words[0] = uint16_t(t);
      Second(10, (t / 60) % 60, t % 60);
    }
  }

  uint32_t WriteIndex(size_t i) { return Get32(State(i)); }
  bool Wrapped(size_t i) { return State(i)[86] != 0; }

  // The ring as the independent reader decodes it from the retentive image.
  nlohmann::json Ring(size_t i) {
    const tsupport::ScratchFile file = DumpNv("dl_ring_" + std::to_string(i) + ".bin");
    const Dl& s = loggers[i];
    return tsupport::PythonJson({DL_READER_SCRIPT, "ring", file.path, std::to_string(kStatesAt + 112 * i),
                                 std::to_string(RingAt(i)), std::to_string(s.capacity),
                                 std::to_string(10 + s.dataBytes)});
  }
  std::vector<int> FirstWords(size_t i) {
    std::vector<int> out;
    const nlohmann::json j = Ring(i);
    EXPECT_TRUE(j["consistent"].get<bool>()) << j.dump();
    for (const auto& r : j["records"]) {
      EXPECT_TRUE(r["bcd_ok"].get<bool>()) << r.dump();
      out.push_back(r["data"][0].get<int>());
    }
    return out;
  }
};

}  // namespace logt
