// The demo's free-text G-code screen (46): a program typed into the second editor form is
// coloured by its word rules, the check key finds the repeated address and the page keys move
// the view; drawn by the renderer and compared with the golden picture by hash.
#include <string>

#include "../objects_demo/demo_screen_fixture.h"
#include "../objects_demo/gcode_keyboard.h"
#include "engine/core/scr_current.h"
#include "engine/special/gcode/gcode2_cmd.h"
#include "engine/special/gcode/editor_keys.h"
#include "engine/special/gcode/gcode2_config.h"
#include "engine/special/gcode/gcode2_view.h"
#include "engine/special/gcode/gcode_input.h"
#include "engine/special/gcode/gcode_object.h"
#include "support/frame_hash.h"

namespace {

constexpr uint16_t kEditorScreen = 46;
constexpr int kKeys = 0, kEditor = 1;
// The keys' centres by their place in the row: New, Save, Check, Top, Page up, Page down,
// Bottom, Find, Find next.
constexpr int32_t KeyX(int k) { return 40 + 80 * k + 37; }
constexpr int32_t kKeyY = 460;

class DemoGCodeEditor2 : public DemoScreenTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(kEditorScreen)); }
  uint8_t* EditorState() { return base_->objs[kEditor].state; }
  GCodeEditor2State& St() { return *GCode2St(EditorState()); }
  void Press(int k) {
    const ObjEntry& e = base_->objs[kKeys];
    EXPECT_EQ(ObjTouch(OBJM_TOUCH_DOWN, KeyX(k), kKeyY, e), 0);
    EXPECT_EQ(ObjTouch(OBJM_TOUCH_UP, KeyX(k), kKeyY, e), 0);
  }
  void Type(const std::string& s) {
    for (char ch : s) GCodeEditor2_OnKey(base_->objs[kEditor].config, EditorState(), uint16_t(uint8_t(ch)), 0, 0);
  }
  void Special(uint16_t key) {
    GCodeEditor2_OnKey(base_->objs[kEditor].config, EditorState(), uint16_t(GCODE2_KEY_SPECIAL | key), 0, 0);
  }
  std::string LineText(int32_t row) {
    const TextLineNode* l = St().program.firstLine;
    for (int32_t i = 0; l && i < row; ++i) l = l->next;
    std::string s;
    for (const TextCharNode* c = l ? l->first : nullptr; c; c = c->next) s += char(c->code);
    return s;
  }
};

TEST_F(DemoGCodeEditor2, TheCheckKeyFindsTheRepeatedAddressAndThePageKeysMoveTheView) {
  ASSERT_GE(base_->objCount, 2u);
  ASSERT_EQ(base_->objs[kEditor].type, OBJ_GCODE_EDITOR2);
  ASSERT_EQ(base_->objs[kKeys].type, OBJ_EDITOR_KEYS);
  Type("N10 G01 X25.5 F300");
  Special(GCE_KEY_DOWN);
  Type("N20 G01 X10 X20");
  EXPECT_EQ(LineText(0), "N10 G01 X25.5 F300");
  EXPECT_EQ(LineText(1), "N20 G01 X10 X20");
  EXPECT_EQ(St().program.modified, 1);
  Special(GCE_KEY_FIRST_ROW);
  Press(2);  // check: the second X of line 1, the caret after the character after it
  EXPECT_EQ(St().program.curRowIndex, 1);
  EXPECT_EQ(St().program.caretCol, 14);
  tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, "gcode2_editor_checked", demo_env::DrawWholeDisplay(W, H));

  // A program longer than the view: the page keys move it and the top key brings it back.
  for (int r = 0; r < 40; ++r) {
    Special(GCE_KEY_LAST_ROW);
    Special(GCE_KEY_END);
    Special(GCE_KEY_DOWN);
    Type("N" + std::to_string(30 + 10 * r));
  }
  Press(3);  // top
  EXPECT_EQ(St().program.topIndex, 0);
  Press(5);  // page down
  EXPECT_GT(St().program.topIndex, 0);
  Press(6);  // bottom
  const int32_t bottom = St().program.topIndex;
  EXPECT_GT(bottom, 0);
  Press(4);  // page up
  EXPECT_LT(St().program.topIndex, bottom);
  Press(3);
  EXPECT_EQ(St().program.topIndex, 0);
}

// The editor's keyboard command (7) opens the standard window 8049; its letter, digit, space
// and editing keys touched there type a program line into this free-text form.
TEST_F(DemoGCodeEditor2, TheKeyboardWindowTypesAProgramLine) {
  ASSERT_EQ(base_->objs[kEditor].type, OBJ_GCODE_EDITOR2);
  SetCurrentScr(base_);  // the base screen, as the screen manager keeps it
  GCodeEditor2_RunCommand(base_->objs[kEditor].config, EditorState(), 7);
  ScrRec* kb = GetTopScr();
  ASSERT_NE(kb, nullptr);
  ASSERT_EQ(kb->number, gcode_keyboard::kWindow);
  ASSERT_EQ(kb->objCount, unsigned(gcode_keyboard::kKeys));
  // G 0 1 space X 5 . 2 backspace 7: "G01 X5.7".
  const int keys[][2] = {{1, 4}, {1, 1}, {0, 0}, {3, 7}, {1, 6}, {0, 4}, {1, 2}, {0, 1}, {4, 0}, {0, 6}};
  for (const auto& k : keys) gcode_keyboard::Touch(kb, base_, k[0], k[1]);
  EXPECT_EQ(LineText(0), "G01 X5.7");
  EXPECT_EQ(St().program.modified, 1);
  gcode_keyboard::Touch(kb, base_, 4, 7);  // Close
  EXPECT_NE(GetTopScrNumber(), gcode_keyboard::kWindow);
}

}  // namespace
