// The demo's G-code editor screen (3): the command keys before the editor drive it. Typed
// rows, then the keys' page and top commands, and the save key asking for the file dialog,
// drawn by the renderer in the editor's project font and compared with the golden picture by hash.
#include <string>

#include "../objects_demo/demo_screen_fixture.h"
#include "../objects_demo/gcode_keyboard.h"
#include "engine/special/gcode/editor_keys.h"
#include "engine/special/gcode/gcode_input.h"
#include "engine/special/gcode/gcode_object.h"
#include "engine/special/gcode/gcode_store.h"
#include "engine/core/scr_current.h"
#include "support/frame_hash.h"

namespace {

constexpr uint16_t kEditorScreen = 3;
constexpr int kKeys = 0, kEditor = 1;
// The keys' centres, by their place in the row: New, Save, Top, Page up, Page down, Bottom,
// Find, Find next, Keyboard.
constexpr int32_t KeyX(int k) { return 40 + 80 * k + 37; }
constexpr int32_t kKeyY = 460;

class DemoGCodeEditor : public DemoScreenTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(kEditorScreen)); }
  uint8_t* EditorState() { return base_->objs[kEditor].state; }
  GCodeEditorState& St() { return *GCodeSt(EditorState()); }
  void Press(int k) {
    const ObjEntry& e = base_->objs[kKeys];
    EXPECT_EQ(ObjTouch(OBJM_TOUCH_DOWN, KeyX(k), kKeyY, e), 0);
    EXPECT_EQ(ObjTouch(OBJM_TOUCH_UP, KeyX(k), kKeyY, e), 0);
  }
  void Key(uint16_t key) { GCodeEditor_OnKey(base_->objs[kEditor].config, EditorState(), 99, 0, key); }
};

TEST_F(DemoGCodeEditor, CommandKeysPageTheProgramAndAskForTheSaveDialog) {
  ASSERT_GE(base_->objCount, 3u);
  ASSERT_EQ(base_->objs[kKeys].type, OBJ_EDITOR_KEYS);
  ASSERT_EQ(base_->objs[kEditor].type, OBJ_GCODE_EDITOR);
  const auto* keys = reinterpret_cast<const EditorKeysState*>(base_->objs[kKeys].state);
  EXPECT_EQ(keys->editorState, EditorState());
  EXPECT_EQ(St().fontId, 1) << "the language's font from the editor's font table";
  const int rows = St().visibleRows;
  ASSERT_GT(rows, 0);
  // A program longer than two pages: N1 .. N(2 rows + 4).
  for (int r = 0; r < 2 * rows + 4; ++r) {
    for (char ch : std::to_string(r + 1)) Key(uint16_t(uint8_t(ch)));
    Key(GCE_KEY_SPECIAL | GCE_KEY_DOWN);
  }
  Press(2);  // top
  EXPECT_EQ(St().topIndex, 0);
  Press(4);  // page down
  EXPECT_EQ(St().topIndex, rows);
  Press(4);
  EXPECT_EQ(St().topIndex, St().rowCount - rows);
  Press(3);  // page up
  EXPECT_EQ(St().topIndex, St().rowCount - 2 * rows);
  Press(2);
  EXPECT_EQ(St().topIndex, 0);
  ASSERT_EQ(St().modified, 1);
  Press(1);  // save: never named, so the dialog
  EXPECT_EQ(St().inputMode, GCODE_MODE_FILE_DIALOG);
  EXPECT_EQ(base_->focus, kEditor);
  St().repaint = GCODE_REPAINT_ALL;
  DrawObj(base_, kKeys, 0x1100F);
  DrawObj(base_, kEditor, 0x1100F);
  tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, "gcode_editor_keys", demo_env::DrawWholeDisplay(W, H));
}

// The Keyboard key (command 7) opens the standard keyboard window 8049 under the editor's
// screen: its width word stands for its x, its lower edge is the screen's. Its keys are touched
// in the window and their characters and editing keys reach the focused editor (its number
// fields take digits, not letters); Close ends it.
TEST_F(DemoGCodeEditor, TheKeyboardWindowTypesIntoTheEditorAndCloses) {
  ASSERT_EQ(base_->objs[kEditor].type, OBJ_GCODE_EDITOR);
  SetCurrentScr(base_);  // the base screen, as the screen manager keeps it
  Press(8);
  ScrRec* kb = GetTopScr();
  ASSERT_NE(kb, nullptr);
  ASSERT_EQ(kb->number, gcode_keyboard::kWindow);
  EXPECT_EQ(base_->focus, kEditor);
  EXPECT_EQ(kb->outer.bottom, H - 1);
  EXPECT_EQ(kb->owner, base_);
  ASSERT_EQ(kb->objCount, unsigned(gcode_keyboard::kKeys));
  const auto touch = [&](int row, int column) { gcode_keyboard::Touch(kb, base_, row, column); };
  const auto row = [&] {
    std::string t;
    for (const GCodeField* f = St().curRow ? St().curRow->fields : nullptr; f; f = f->next) {
      if (!t.empty()) t += '|';
      for (uint16_t i = 0; i < f->length; ++i) t += char(f->text[i]);
    }
    return t;
  };
  const struct {
    int row, column;
    const char* shows;
  } steps[] = {{0, 0, "1||||"}, {0, 1, "12||||"}, {4, 3, "12||||"}, {0, 4, "12|5|||"}, {1, 2, "12|5.|||"},
               {0, 1, "12|5.2|||"}, {4, 0, "12|5.|||"}, {1, 6, "12|5.|||"}, {0, 6, "12|5.7|||"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.shows);
    touch(s.row, s.column);
    EXPECT_EQ(row(), s.shows);
  }
  EXPECT_EQ(St().modified, 1);
  St().repaint = GCODE_REPAINT_ALL;
  DrawObj(base_, kEditor, 0x1100F);
  tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, "gcode_editor_keyboard", demo_env::DrawWholeDisplay(W, H));
  touch(4, 7);  // Close
  EXPECT_NE(GetTopScrNumber(), gcode_keyboard::kWindow);
}

}  // namespace
