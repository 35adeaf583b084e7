#pragma once
// The demo's logger 0 as its history screens read it: nine data words in 28-byte records, a ring
// of a hundred, filled by a test with records a fixed step apart (the stamp, its BCD time and
// date, and the first three data words the test gives) and bound as the only logged-data source.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "../core_screens/screen_env.h"
#include "../objects_demo/demo_screen_env.h"
#include "dl_records.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/history/access/logged_data.h"
#include "engine/text/panel_time.h"
#include "graphics/gq_state.h"
#include "support/headless_glib.h"

namespace demo_env {

inline uint8_t Bcd(uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }

// A record's stamp and its BCD time (second, minute, hour) and date (day, month, year).
inline void Stamp(uint8_t* r, uint32_t t, size_t bcdTime, size_t bcdDate) {
  DateFields f;
  Secs2DateTime(t, &f);
  const uint32_t day = t % 86400;
  std::memcpy(r, &t, 4);
  r[bcdTime] = Bcd(day % 60), r[bcdTime + 1] = Bcd(day / 60 % 60), r[bcdTime + 2] = Bcd(day / 3600);
  r[bcdDate] = Bcd(f.day), r[bcdDate + 1] = Bcd(f.month), r[bcdDate + 2] = Bcd(f.year % 100);
}

class DemoLogger {
 public:
  static constexpr uint32_t kCap = 100, kRecSize = 28;
  using Words = std::array<uint16_t, 3>;

  // `records` records from t0, `step` seconds apart; a hundred fill the ring.
  void Fill(uint32_t records, uint32_t t0, uint32_t step, const std::function<Words(uint32_t)>& words) {
    std::memset(def_, 0, sizeof def_);
    std::memset(state_, 0, sizeof state_);
    const uint16_t dataWords = 9, size = kRecSize;
    std::memcpy(def_ + dlrec::def::kCapacity, &kCap, 4);
    std::memcpy(def_ + dlrec::def::kDataWords, &dataWords, 2);
    std::memcpy(def_ + dlrec::def::kRecSize, &size, 2);
    std::memcpy(state_ + dlrec::state::kWritePos, &records, 4);
    if (records >= kCap) state_[dlrec::state::kWrapped] = 1;
    recs_.assign(size_t(kCap) * kRecSize, 0);
    for (uint32_t i = 0; i < records && i < kCap; ++i) {
      uint8_t* r = recs_.data() + size_t(i) * kRecSize;
      Stamp(r, t0 + step * i, dlrec::sample::kBcdTime, dlrec::sample::kBcdDate);
      const Words w = words(i);
      std::memcpy(r + 10, w.data(), sizeof w);
    }
    defs_[0] = def_;
    states_[0] = state_;
    runtime_[0] = DlRuntime{recs_.data(), work_, 0};
    LoggedDataSrc& src = LoggedDataSources();
    src = LoggedDataSrc{};
    src.dlDefs = defs_;
    src.dlStates = states_;
    src.dlRuntime = runtime_;
    src.dlCount = 1;
  }
  static void Unbind() { LoggedDataSources() = LoggedDataSrc{}; }
  const uint8_t* Record(uint32_t i) const { return recs_.data() + size_t(i) * kRecSize; }

 private:
  alignas(8) uint8_t def_[dlrec::def::kSize] = {};
  alignas(8) uint8_t state_[dlrec::state::kSize] = {};
  alignas(8) uint8_t work_[kRecSize] = {};
  std::vector<uint8_t> recs_;
  const uint8_t* defs_[1] = {};
  uint8_t* states_[1] = {};
  DlRuntime runtime_[1];
};

// A history screen of the demo over the logger a test fills (`FillLogger`), opened by the
// renderer on the headless graphics library as the current base screen over the whole panel.
class DemoLoggerScreenTest : public ScreenTest {
 protected:
  static constexpr int32_t W = 800, H = 480;
  void OpenLoggerScreen(uint16_t screen, uint32_t objects, std::initializer_list<EngineEntry> glib = {}) {
    ScreenTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 16));
    ASSERT_TRUE(gq.ddReady);
    BindDemoGlib(glib);
    InstallRendererSeams();
    ASSERT_TRUE(LoadDemoProject([&](const std::string& p) { return LoadFile(p); }, W, H));
    ASSERT_NO_FATAL_FAILURE(AfterLoad());
    FillLogger();
    RegisterObjectTypes();
    base_ = Open(0, screen);
    ASSERT_NE(base_, nullptr);
    ASSERT_EQ(base_->objCount, objects + demo_env::kBarButtons);
    base_->client = {0, 0, W - 1, H - 1};
    base_->outer = base_->client;
    base_->pressed = NO_ENTRY;
    SetCurScrRec(base_);
  }
  // What the screen needs of the loaded project besides the logger.
  virtual void AfterLoad() {}
  virtual void FillLogger() = 0;
  void TearDown() override {
    DemoLogger::Unbind();
    SetPanelSeam(nullptr);
    ResetProjectTextTables();
    ScreenTest::TearDown();
    Engine = EnginePointers{};
    glib_.Close();
  }
  plat::Frame DrawAll() { return DrawWholeDisplay(W, H); }

  DemoLogger logger_;
  tsupport::HeadlessGlib glib_;
  ScrRec* base_ = nullptr;
};

}  // namespace demo_env
