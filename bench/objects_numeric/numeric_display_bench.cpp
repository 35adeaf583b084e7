// 200 numeric displays, each given a new value through OBJM_NOTIFY and drawn (value only, no
// frame), beside 200 Num2Text plus DrawTextInRect of the same values in the same places, in the
// back buffer of an 800 x 480 RGB565 headless display, each pass ended by one copy to the screen.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/objects/numeric_entry.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/aligned_text.h"
#include "engine/text/builtin_fonts.h"
#include "engine/text/num_text.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_state.h"
#include "graphics/gq_text.h"
#include "bench/support/headless_glib.h"

namespace {

constexpr int W = 800, H = 480, kObjects = 200;
constexpr NumFormat kFormat{DT_UINT16, 0, 1, 0, 5, 0, 5, 5};

template <typename F>
uintptr_t Word(F f) {
  return reinterpret_cast<uintptr_t>(f);
}

void Rect(int i, int32_t out[4]) {
  out[0] = (i % 8) * 100, out[1] = (i / 8) * 19, out[2] = out[0] + 95, out[3] = out[1] + 16;
}

struct Scene {
  Scene() {
    gq.glyphs[0] = kBuiltinFont6x8, gq.glyphs[1] = kBuiltinFont8x12, gq.glyphs[2] = kBuiltinFont12x16;
    gq.glyphWidths = kBuiltinFontWidths, gq.glyphHeights = kBuiltinFontHeights;
    Engine.gqSetColor = Word(gqSetColor);
    Engine.gqSetBkColor = Word(gqSetBkColor);
    Engine.gqSetTextStyle = Word(gqSetTextStyle);
    Engine.gqDrawText_H = Word(gqDrawText_H);
    Engine.gqIsUsingPtrn4AsciiStr = Word(gqIsUsingPtrn4AsciiStr);
    ResetObjMethodTable();
    RegisterNumericObjects();
    cfgs.assign(kObjects, std::vector<uint8_t>(NUMERIC_DISPLAY_CONFIG_SIZE, 0));
    states.assign(kObjects, std::vector<uint8_t>(sizeof(NumericDisplayState) + 16, 0));
    for (int i = 0; i < kObjects; ++i) {
      uint8_t* c = cfgs[i].data();
      const uint16_t type = OBJ_NUMERIC_DISPLAY, text = 0xFFFF;
      std::memcpy(c, &type, 2);
      std::memcpy(c + 6, &text, 2);
      std::memcpy(c + 68, &kFormat, 8);
      c[84] = ALIGN_RIGHT;
      c[86] = 0x80;  // no frame: the value alone, as the bare side draws it
      int32_t r[4];
      Rect(i, r);
      std::memcpy(c + 100, r, 16);
      ObjInit(ObjEntry{OBJ_NUMERIC_DISPLAY, 0, c, states[i].data(), 0, 0});
    }
    gqSetDrawingMode(1);
  }
  ~Scene() { gqResetDrawingMode(); }
  HeadlessGlib glib{"objects_numeric_bench", W, H};
  std::vector<std::vector<uint8_t>> cfgs, states;
};

Scene& TheScene() {
  static Scene s;
  return s;
}

void BM_NumericDisplays(benchmark::State& state) {
  Scene& s = TheScene();
  uint32_t v = 0;
  for (auto _ : state) {
    for (int i = 0; i < kObjects; ++i) {
      const uint32_t value = (v + uint32_t(i) * 37) % 65536;
      const int32_t k = ObjNotify(OBJ_NUMERIC_DISPLAY, s.cfgs[i].data(), s.states[i].data(), EV_DATA, &value, 4);
      if (k != REDRAW_NONE) ObjDraw(ObjEntry{OBJ_NUMERIC_DISPLAY, 0, s.cfgs[i].data(), s.states[i].data(), 0, 0}, 0x8);
    }
    gqBitBlt(0, 0, 0, W, H, 1, 0, 0, 0);
    ++v;
  }
}
BENCHMARK(BM_NumericDisplays);

void BM_Num2TextAndDraw(benchmark::State& state) {
  TheScene();
  uint32_t v = 0;
  CountedTextBuf<16> text;
  for (auto _ : state) {
    for (int i = 0; i < kObjects; ++i) {
      const uint32_t value = (v + uint32_t(i) * 37) % 65536;
      Num2Text(value, &kFormat, text);
      int32_t r[4];
      Rect(i, r);
      DrawTextInRect(reinterpret_cast<uint16_t*>(text.cells), r, kFormat.fontId, 0xFFFF, ALIGN_RIGHT, r[2] - r[0] + 1, 1, 0);
    }
    gqBitBlt(0, 0, 0, W, H, 1, 0, 0, 0);
    ++v;
  }
}
BENCHMARK(BM_Num2TextAndDraw);

}  // namespace

BENCHMARK_MAIN();
