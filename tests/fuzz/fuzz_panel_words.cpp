// Hostile PLC words: the demo project loaded once, one of its screens open, and the system words,
// the word areas, the control-block copy and the index registers a PLC or a macro can write
// filled from the input while the screen is ticked, drawn and touched.
// Input: the screen number (16 bits), three touch points, then (area, first cell, count, words)
// groups: area 0-4, first cell 16 bits, count 8 bits, that many 16-bit words.
#include <cstdlib>

#include "fuzz_engine_env.h"

namespace {

LocalCells Cells(uint8_t area) {
  switch (area % 5) {
    case 0: return LocalArea(PPT_SYS_AREA, PPT_LAST_SYS_WORD);
    case 1: return LocalArea(PPT_WORD_AREA0, PPT_LAST_WORD_AREA0);
    case 2: return LocalArea(PPT_WORD_AREA1, PPT_LAST_WORD_AREA1);
    case 3: return LocalArea(PPT_PLC_CTRL_WORDS, PPT_LAST_PLC_CTRL_WORD);
    default: return LocalArea(PPT_INDEX_REGS16, PPT_LAST_INDEX_REG16);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 8;
  if (size < kHead || size > 65536) return 0;
  fuzz::EngineEnv& env = fuzz::EngineEnv::Get();
  const char* bin = std::getenv("TAVREL_BIN");
  static const std::string demo = std::string(bin ? bin : TAVREL_FUZZ_BIN) + "/../demo/demo.kq3";
  if (!env.LoadProject(demo)) __builtin_trap();  // the demo always loads
  const uint16_t scr = uint16_t(data[0] | data[1] << 8);
  ScrRec* r = env.OpenBase(scr);
  for (size_t at = kHead; at + 4 <= size;) {
    const LocalCells c = Cells(data[at]);
    size_t cell = size_t(data[at + 1] | data[at + 2] << 8), n = data[at + 3];
    at += 4;
    for (; n > 0 && at + 2 <= size; --n, ++cell, at += 2)
      if (c.base && cell < c.count) StoreCell16(c.base + cell * c.width, uint16_t(data[at] | data[at + 1] << 8));
  }
  if (r) env.Exercise(r, data + 2, 6);
  env.Unload();
  return 0;
}
