// The demo's curve editor screen (40) from the built demo project: the block that the screen's
// open macro writes into panel memory (editing, touch, dragging, edit mode 4) taken over one row
// per change of the cycle macro's heartbeat word, then a drag of the selected point; each state
// compared with its golden picture by hash.
#include <string>

#include "../objects_demo/demo_screen_fixture.h"
#include "engine/core/sys_area.h"
#include "engine/history/curve/ctrl_graph.h"
#include "support/frame_hash.h"

namespace {

constexpr uint16_t kCurveScreen = 40;
constexpr size_t kCtrl = 122, kHeartbeat = 129, kCurve = 125;

class DemoCurveEditor : public DemoScreenTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(kCurveScreen)); }
  uint16_t* Words() { return reinterpret_cast<uint16_t*>(PtrTable.slot[PPT_WORD_AREA0]); }
  // The open macro's words.
  void Preset() {
    uint16_t* w = Words();
    w[kCtrl] = 0x000B, w[kCtrl + 1] = 0, w[kCtrl + 2] = 4, w[kCtrl + 3] = 500, w[kCtrl + 4] = 1, w[kCtrl + 12] = 4;
  }
  // One local scan after a cycle of the heartbeat.
  void Beat() {
    ++Words()[kHeartbeat];
    Notify(0, 1, Words() + kCtrl, 2 * CTRL_GRAPH_BLOCK_WORDS);
  }
  const ObjEntry& Obj() { return base_->objs[0]; }
  CtrlGraphState* St() { return CtrlGraphSt(Obj().state); }
  void ExpectGolden(const std::string& name) {
    tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, name, demo_env::DrawWholeDisplay(W, H));
  }
};

TEST_F(DemoCurveEditor, PresetThenDragged) {
  ASSERT_GE(base_->objCount, 2u);
  ASSERT_EQ(base_->objs[0].type, OBJ_CTRL_GRAPH);
  ASSERT_EQ(St()->inert, 0) << "the curve block and the arrays fit";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Words()[kCurve + 10 + i], 500) << i;
  ExpectGolden("curve_editor_opened");
  Preset();
  for (int k = 0; k < 6; ++k) Beat();
  EXPECT_EQ(St()->editMode, CGE_VALUE);
  EXPECT_EQ(St()->ackBits & 0x000B, 0x000B);
  EXPECT_EQ(ReadSysWord(SW_CG_ECHO0), 0x000B);
  EXPECT_EQ(ReadSysWord(SW_CG_SEL), 4);
  // Drag point 4 (index 3) from 0.5 up to 0.8.
  const int32_t x = PointPos_CtrlGraph(Obj().config, 3), y = ValuePos_CtrlGraph(Obj().config, 0.5f);
  ASSERT_EQ(TouchDown_CtrlGraph(x, y, Obj().config, Obj().state), 13);
  TouchMove_CtrlGraph(x, 350 - 240, Obj().config, Obj().state);
  TouchUp_CtrlGraph(x, 350 - 240, Obj().config, Obj().state);
  EXPECT_EQ(ReadSysWord(SW_CG_VALUE), 800);
  ExpectGolden("curve_editor_dragged");
  // Editing off saves the curve into the block.
  Words()[kCtrl] = 0x000A;
  Beat();
  EXPECT_EQ(Words()[kCurve + 13], 800);
}

}  // namespace
