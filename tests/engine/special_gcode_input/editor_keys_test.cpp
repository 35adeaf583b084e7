// The command keys (type 77) on screen 3: keys A before the editor drive it, keys B after it
// drive nothing; hidden groups leave touches to the objects beneath; the release runs the
// command wherever the finger is lifted.
#include "input_env.h"

namespace {

constexpr size_t kSysUserLevel = 438;
const KeyDef kPageDownA{{300, 240, 340, 260}, GCE_CMD_SCROLL_4};
const KeyDef kNoActionA{{250, 240, 290, 260}, GCE_CMD_NONE};
const KeyDef kPageDownB{{350, 240, 390, 260}, GCE_CMD_SCROLL_4};

class EditorKeysTest : public GCodeInputTest {
 protected:
  int32_t Down(EditorKeysState& g, const std::vector<uint8_t>& cfg, int32_t x, int32_t y) {
    return ObjTouch(OBJM_TOUCH_DOWN, x, y, Entry(g, cfg));
  }
  int32_t Up(EditorKeysState& g, const std::vector<uint8_t>& cfg, int32_t x, int32_t y) {
    return ObjTouch(OBJM_TOUCH_UP, x, y, Entry(g, cfg));
  }
  static ObjEntry Entry(EditorKeysState& g, const std::vector<uint8_t>& cfg) {
    return ObjEntry{OBJ_EDITOR_KEYS, 0, cfg.data(), reinterpret_cast<uint8_t*>(&g), 0, 0};
  }
  // 25 rows, the view at the top.
  void LongProgram() {
    for (int i = 0; i < 24; ++i) Special(GCE_KEY_DOWN);
    Special(GCE_KEY_FIRST_ROW);
    ASSERT_EQ(St().rowCount, 25);
    ASSERT_EQ(St().topIndex, 0);
  }
};

TEST_F(EditorKeysTest, TheGroupBeforeTheEditorDrivesItTheOneAfterDrivesNothing) {
  Open(InputEditor(), EditorKeys({kNoActionA, kPageDownA}), EditorKeys({kPageDownB}));
  EXPECT_EQ(keysAState_->editorCfg, Cfg());
  EXPECT_EQ(keysAState_->editorState, reinterpret_cast<uint8_t*>(&St()));
  EXPECT_EQ(keysBState_->editorCfg, nullptr);
  LongProgram();

  EXPECT_EQ(Down(*keysAState_, keysA_, 320, 250), 0);
  EXPECT_EQ(keysAState_->pressed, 1);
  EXPECT_EQ(keysAState_->keys[1].flags & 1, 1);
  EXPECT_EQ(keysAState_->keys[0].flags & 1, 0);
  EXPECT_EQ(St().topIndex, 0) << "the command runs on release";
  EXPECT_EQ(Up(*keysAState_, keysA_, 320, 250), 0);
  EXPECT_EQ(keysAState_->pressed, 0);
  EXPECT_EQ(keysAState_->keys[1].flags & 1, 0);
  EXPECT_EQ(St().topIndex, 10);

  // Released with the finger outside the key (and the group): the command still runs.
  Down(*keysAState_, keysA_, 320, 250);
  Up(*keysAState_, keysA_, 5, 5);
  EXPECT_EQ(St().topIndex, 15);

  Down(*keysBState_, keysB_, 370, 250);
  EXPECT_EQ(keysBState_->keys[0].flags & 1, 1);
  Up(*keysBState_, keysB_, 370, 250);
  EXPECT_EQ(keysBState_->keys[0].flags & 1, 0);
  EXPECT_EQ(St().topIndex, 15);

  // A touch between the keys presses none, and its release runs nothing.
  Special(GCE_KEY_FIRST_ROW);
  EXPECT_EQ(Down(*keysAState_, keysA_, 295, 250), 0);
  EXPECT_EQ(Up(*keysAState_, keysA_, 295, 250), 0);
  EXPECT_EQ(St().topIndex, 0);
}

TEST_F(EditorKeysTest, CommandSixPressesAndReleasesAndChangesNothing) {
  Open(InputEditor(), EditorKeys({kNoActionA, kPageDownA}));
  LongProgram();
  Typed("5");
  const auto snapshot = [&] {
    return std::to_string(St().topIndex) + "/" + std::to_string(St().curRowIndex) + "/" +
           std::to_string(St().caretPos) + "/" + std::to_string(St().inputMode) + "/" +
           std::to_string(St().modified) + "/" + Field(0, 1);
  };
  const std::string before = snapshot();
  Down(*keysAState_, keysA_, 270, 250);
  EXPECT_EQ(keysAState_->keys[0].flags & 1, 1);
  Up(*keysAState_, keysA_, 270, 250);
  EXPECT_EQ(keysAState_->keys[0].flags & 1, 0);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(EditorKeysTest, ConditionsHideTheGroupAndItLeavesTouchesToOthers) {
  // Record 1: security, level 3. Record 2: a bit condition shown by the value 1.
  conds_[1] = {0, 0, 1, 3, 0, 0, 0, 0};
  conds_[2] = {0, 1, 0, 0, 0, 0, 0, 0};
  WriteSysByte(kSysUserLevel, 1);
  Open(InputEditor(), EditorKeys({kPageDownA}, 1), EditorKeys({kPageDownB}, 2));
  LongProgram();
  EXPECT_EQ(keysAState_->visible, 0);
  EXPECT_EQ(Down(*keysAState_, keysA_, 320, 250), -1) << "not handled: the touch goes on to the objects beneath";
  EXPECT_EQ(keysAState_->pressed, 0);
  Up(*keysAState_, keysA_, 320, 250);
  EXPECT_EQ(St().topIndex, 0);

  WriteSysByte(kSysUserLevel, 3);
  EXPECT_EQ(ObjNotify(OBJ_EDITOR_KEYS, keysA_.data(), reinterpret_cast<uint8_t*>(keysAState_.get()), 100, nullptr, 0),
            4);
  EXPECT_EQ(ObjNotify(OBJ_EDITOR_KEYS, keysA_.data(), reinterpret_cast<uint8_t*>(keysAState_.get()), 100, nullptr, 0),
            0);
  EXPECT_EQ(Down(*keysAState_, keysA_, 320, 250), 0);
  Up(*keysAState_, keysA_, 320, 250);
  EXPECT_EQ(St().topIndex, 10);

  // The bit condition keeps its group hidden until the data come; the user level does not count.
  EXPECT_EQ(keysBState_->visible, 0);
  EXPECT_EQ(ObjNotify(OBJ_EDITOR_KEYS, keysB_.data(), reinterpret_cast<uint8_t*>(keysBState_.get()), 100, nullptr, 0),
            0);
  EXPECT_EQ(keysBState_->visible, 0);
  const uint8_t on = 1, off = 0;
  EXPECT_EQ(ObjNotify(OBJ_EDITOR_KEYS, keysB_.data(), reinterpret_cast<uint8_t*>(keysBState_.get()), 5, &on, 1), 4);
  EXPECT_EQ(keysBState_->visible, 1);
  EXPECT_EQ(ObjNotify(OBJ_EDITOR_KEYS, keysB_.data(), reinterpret_cast<uint8_t*>(keysBState_.get()), 5, &off, 1), 3);
  EXPECT_EQ(Down(*keysBState_, keysB_, 370, 250), -1);
}

}  // namespace
