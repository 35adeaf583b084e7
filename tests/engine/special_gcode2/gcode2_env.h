#pragma once
// A second-form editor made with the project writer, its state, and the first editor's counting
// pool. Word formats: N (4 digits), G (2), X (signed, 3.3, range -100..100), Y (signed, 3.3),
// W (signed, 1.1, range -5..0), ,C (2); class k shows its address in 0x0100 * (k + 1) and its value one above.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/special/gcode/gcode2_config.h"
#include "engine/special/gcode/gcode2_rules.h"
#include "engine/special/gcode/gcode2_store.h"
#include "gcode_env.h"
#include "kq3_obj_gcode2.h"

inline uint16_t AddressColour(int cls) { return uint16_t(0x0100 * (cls + 1)); }
inline uint16_t ValueColour(int cls) { return uint16_t(0x0100 * (cls + 1) + 1); }

inline kq3w::GCodeEditor2Desc Editor2(uint8_t rows = 10) {
  kq3w::GCodeEditor2Desc d;
  d.rect = {4, 4, 316, 4 + 20 * rows + 4};
  d.numbers.rect = {4, 4, 38, d.rect[3]};
  d.numbers.textRect = {6, 6, 36, d.rect[3] - 2};
  d.numbers.textColour = 0x001F;
  d.numbers.length = 3;
  d.textArea.rect = {40, 4, 316, d.rect[3]};
  d.textArea.textRect = {42, 6, 314, d.rect[3] - 2};
  d.textArea.background = 0x7BEF;  // the editor's text and caret colour
  d.textArea.length = 128;
  d.rowsShown = rows;
  d.columnsShown = 40;
  d.caretMargin = 4;
  d.rowHeight = 20;
  for (int k = 0; k < 30; ++k) d.formats[size_t(k)].addressColour = AddressColour(k), d.formats[size_t(k)].valueColour = ValueColour(k);
  auto fmt = [&](int cls, bool sign, bool ranged, uint8_t integer, uint8_t fraction, int32_t lo = 0, int32_t hi = 0) {
    kq3w::GCode2FormatDef& f = d.formats[size_t(cls)];
    f.signedValue = sign, f.ranged = ranged, f.integerDigits = integer, f.fractionDigits = fraction;
    f.smallest = lo, f.largest = hi;
  };
  fmt(GCW_N, false, false, 4, 0);
  fmt(GCW_G, false, false, 2, 0);
  fmt(GCW_X, true, true, 3, 3, -100, 100);
  fmt(GCW_Y, true, false, 3, 3);
  fmt(GCW_W, true, true, 1, 1, -5, 0);
  fmt(GCW_COMMA_C, false, false, 2, 0);
  return d;
}

class GCode2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    CountingPool::Install();
    Configure(Editor2());
  }
  void TearDown() override {
    FreeGCodeEditor2Lines(cfg, *st);
    EXPECT_TRUE(CountingPool::live.empty()) << CountingPool::live.size() << " blocks leaked";
    CountingPool::live.clear();
  }
  void Configure(const kq3w::GCodeEditor2Desc& d) {
    if (st) FreeGCodeEditor2Lines(cfg, *st);
    cfgBytes = kq3w::GCodeEditor2Object(d).config;
    cfg = cfgBytes.data();
    st = std::make_unique<GCodeEditor2State>();
    *st = GCodeEditor2State{};
  }
  static std::string LineText(const TextLineNode* l) {
    std::string s;
    for (const TextCharNode* c = l ? l->first : nullptr; c; c = c->next) s.push_back(char(c->code & 0xFF));
    return s;
  }
  static std::vector<std::string> Lines(const TextListRec& list) {
    std::vector<std::string> out;
    for (const TextLineNode* l = list.firstLine; l; l = l->next) out.push_back(LineText(l));
    return out;
  }

  std::vector<uint8_t> cfgBytes;
  const uint8_t* cfg = nullptr;
  std::unique_ptr<GCodeEditor2State> st;
};
