/*
 * Opens a program text in an editor state and sends it keys one by one, after which tests read the
 * result from the program record. Opening parses the text first and resets the view second. The
 * edit history lies outside the editor state, so teardown empties it before the base fixture
 * cleans up.
 */
#pragma once
// An editor of five shown rows over the program "L0" .. "L7", with key and view helpers.
#include <string>
#include <vector>

#include "engine/special/gcode/gcode2_history.h"
#include "engine/special/gcode/gcode2_view.h"
#include "engine/special/gcode/gcode_input.h"
#include "gcode2_env.h"

constexpr uint16_t Sp(uint16_t code) { return uint16_t(GCODE2_KEY_SPECIAL | code); }

class GCode2ViewTest : public GCode2Test {
 protected:
  void SetUp() override {
    GCode2Test::SetUp();
    Open("L0\r\nL1\r\nL2\r\nL3\r\nL4\r\nL5\r\nL6\r\nL7");
  }
  void TearDown() override {
    EmptyGCodeEditor2History();
    GCode2Test::TearDown();
  }
  void Open(const std::string& text) { Open(cfg, *st, text); }
  static void Open(const uint8_t* c, GCodeEditor2State& s, const std::string& text) {
    s.program.colLimit = GCODE2_MAX_LINE_CHARS;
    ParseGCodeText2(c, s, text.c_str());
    ResetGCodeEditor2View(c, s);
    s.program.inputMode = s.program.prevInputMode = GCODE_MODE_RESET;
  }
  void Keys(const std::vector<uint16_t>& keys) {
    for (uint16_t k : keys) GCodeEditor2_OnKey(cfg, reinterpret_cast<uint8_t*>(st.get()), k, 0, 0);
  }
  void Type(const std::string& s) {
    // Going through uint8_t keeps a negative char from becoming a key code with its high bits set.
    for (char ch : s) Keys({uint16_t(uint8_t(ch))});
  }
  const TextListRec& P() const { return st->program; }
};
