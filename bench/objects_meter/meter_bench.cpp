// 1,000 value changes of a 200-pixel meter drawn through DrawObj with draw flags 8 (the needle's
// sweep only), beside 1,000 full redraws (0x1100f) of the same meter, on an 800 x 480 RGB565
// headless display. The value-only redraw is meant to take at most half the time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/headless_glib.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_records.h"
#include "engine/objects/meter.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"

namespace {

constexpr int W = 800, H = 480, kChanges = 1000;

template <typename F>
uintptr_t Word(F f) {
  return reinterpret_cast<uintptr_t>(f);
}

template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

struct Scene {
  Scene() : config(SCR_CONFIG_SIZE, 0), meter(METER_CONFIG_SIZE, 0), state(512, 0) {
    const std::pair<uintptr_t EnginePointers::*, uintptr_t> entries[] = {
        {&EnginePointers::gqSetColor, Word(gqSetColor)},         {&EnginePointers::gqSetBkColor, Word(gqSetBkColor)},
        {&EnginePointers::gqClearRectangle, Word(gqClearRectangle)},
        {&EnginePointers::gqFillRectangle, Word(gqFillRectangle)},
        {&EnginePointers::gqSetLineStyle, Word(gqSetLineStyle)}, {&EnginePointers::gqSetFillStyle, Word(gqSetFillStyle)},
        {&EnginePointers::gqDrawLine, Word(gqDrawLine)},         {&EnginePointers::gqDrawRect, Word(gqDrawRect)},
        {&EnginePointers::gqDrawPoly, Word(gqDrawPoly)},         {&EnginePointers::gqDrawCircle, Word(gqDrawCircle)},
        {&EnginePointers::gqDrawArcAA, Word(gqDrawArcAA)},       {&EnginePointers::gqDrawLineAA, Word(gqDrawLineAA)},
        {&EnginePointers::gqDrawCircleAA, Word(gqDrawCircleAA)}, {&EnginePointers::gqDrawPixel, Word(gqDrawPixel)},
        {&EnginePointers::gqSaveClipRect, Word(gqSaveClipRect)}, {&EnginePointers::gqRestoreClipRect, Word(gqRestoreClipRect)},
        {&EnginePointers::gqIntersectClipRect, Word(gqIntersectClipRect)},
        {&EnginePointers::gqSetDrawingMode, Word(gqSetDrawingMode)},
        {&EnginePointers::gqResetDrawingMode, Word(gqResetDrawingMode)}, {&EnginePointers::gqBitBlt, Word(gqBitBlt)},
    };
    for (const auto& [field, word] : entries) Engine.*field = word;
    ResetObjMethodTable();
    RegisterMeterObject();
    const uint16_t w = W, h = H;
    std::memcpy(&config[scfg::kWidth], &w, 2);
    std::memcpy(&config[scfg::kHeight], &h, 2);
    // A 200-pixel dial with range arcs and a scale, a triangle needle over 0..100.
    Put<uint16_t>(meter, 0, OBJ_METER);
    for (int k = 0; k < 4; ++k) Put<int32_t>(meter, 4 + 4 * k, k < 2 ? 100 : 299);
    Put<uint32_t>(meter, 0x14, 6), Put<uint32_t>(meter, 0x18, 0xFFFF), Put<uint32_t>(meter, 0x1c, 0xFFFF);
    for (int k = 0; k < 4; ++k) Put<int32_t>(meter, 0x20 + 4 * k, k < 2 ? 105 : 294);
    Put<int32_t>(meter, 0x30, 225), Put<int32_t>(meter, 0x34, 6), Put<int32_t>(meter, 0x38, 80);
    Put<uint16_t>(meter, 0x48, 0xF800), Put<uint16_t>(meter, 0x4a, 0xF800), Put<uint16_t>(meter, 0x4c, 0x001F);
    Put<uint16_t>(meter, 0x54, 0x60), Put<uint8_t>(meter, 0x56, 0);
    Put<float>(meter, 0x58, 0.0f), Put<float>(meter, 0x5c, 100.0f);
    Put<float>(meter, 0x68, 216.0f), Put<float>(meter, 0x6c, 54.0f);
    Put<int32_t>(meter, 0x74, 200), Put<int32_t>(meter, 0x78, 200), Put<int32_t>(meter, 0x7c, 95);
    Put<int32_t>(meter, 0x80, 85), Put<int32_t>(meter, 0x84, 90), Put<int32_t>(meter, 0x88, 75);
    Put<int32_t>(meter, 0x8c, 225), Put<float>(meter, 0x90, 270.0f), Put<uint8_t>(meter, 0x96, 0x20);
    Put<uint8_t>(meter, 0x97, 10), Put<uint8_t>(meter, 0x98, 2);
    entry = {OBJ_METER, 0, meter.data(), state.data(), 0, 0};
    Init_Meter(meter.data(), state.data());
    rec = GetScrRecBySlot(0);
    rec->number = 1;
    rec->config = config.data();
    rec->client = {0, 0, W - 1, H - 1};
    rec->outer = EMPTY_RECT;
    rec->objs = &entry;
    rec->objCount = 1;
    SetCurScrRec(rec);
  }
  void Value(uint32_t v) { Notify_Meter(meter.data(), state.data(), 1, &v, 2); }
  HeadlessGlib glib{"objects_meter_bench", W, H};
  std::vector<uint8_t> config, meter, state;
  ObjEntry entry{};
  ScrRec* rec = nullptr;
};

Scene& TheScene() {
  static Scene s;
  return s;
}

void Changes(benchmark::State& state, uint32_t flags) {
  Scene& s = TheScene();
  s.Value(0);
  DrawObj(s.rec, 0, 0x1100f);
  for (auto _ : state)
    for (int i = 0; i < kChanges; ++i) {
      s.Value(uint32_t(i % 101));
      DrawObj(s.rec, 0, flags);
    }
  state.SetItemsProcessed(state.iterations() * kChanges);
}

void BM_MeterValueRedraw(benchmark::State& state) { Changes(state, 8); }
void BM_MeterFullRedraw(benchmark::State& state) { Changes(state, 0x1100f); }

}  // namespace

BENCHMARK(BM_MeterValueRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeterFullRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
