// The demo's function-key screen (41) as the renderer draws it from the built demo project: keys
// released, one pressed, the blinking key in both blink looks, the disabled key with its mark,
// and a key drawn as an indicator box; each compared with its golden picture by hash.
#include <cstring>
#include <string>

#include "../objects_demo/demo_screen_fixture.h"
#include "engine/core/req_routing.h"
#include "engine/objects/obj_conventions.h"
#include "engine/special/funckey/fk_exec.h"
#include "engine/special/funckey/fk_object.h"
#include "req_slot.h"
#include "support/frame_hash.h"

namespace {

constexpr uint16_t kKeysScreen = 41;
// The keys' indexes on the screen.
constexpr int kBacklightUp = 1, kDateWindow = 4, kSecured = 7, kBlinking = 8, kBound = 10;

class DemoFuncKeys : public DemoScreenTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(kKeysScreen)); }
  void ExpectGolden(const std::string& name) {
    tsupport::CheckGoldenFrame(FKOBJ_GOLDEN_DIR, name, demo_env::DrawWholeDisplay(W, H));
  }
  FuncKeyState& St(int i) { return *reinterpret_cast<FuncKeyState*>(base_->objs[i].state); }
};

TEST_F(DemoFuncKeys, LooksOfTheKeys) {
  ASSERT_EQ(base_->objCount, 15u + demo_env::kBarButtons);
  for (int i = 1; i < 10; ++i) ASSERT_EQ(base_->objs[i].type, OBJ_FUNC_KEY) << i;
  ASSERT_EQ(base_->objs[kBound].type, OBJ_FUNC_KEY_HOTKEY);
  // Level 0 at open: the level-3 key is disabled; the blinking key waits for its bit.
  EXPECT_EQ(St(kSecured).enabled, 0);
  EXPECT_EQ(St(kBlinking).shown, 0);
  EXPECT_EQ(St(kBlinking).blinkStyle, 1);
  EXPECT_EQ(St(kDateWindow).blinkStyle, 0);
  uint32_t dateDesc;  // codes 126/127 read parameter 2 as 32 bits: a descriptor index
  std::memcpy(&dateDesc, base_->objs[kDateWindow].config + 0x50, 4);
  const uint8_t* desc = ScrDesc(base_, dateDesc);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(dad::U32(desc, dad::kAddress), 70u);
  ExpectGolden("funckeys_opened");
  const uint16_t on = 1;
  Notify(kBlinking, EV_VISIBILITY_DATA, &on, 2);
  EXPECT_EQ(St(kBlinking).shown, 1);
  St(kBacklightUp).look |= FLAG_PRESSED;
  ExpectGolden("funckeys_pressed");
  St(kBacklightUp).look = 0;
  EXPECT_EQ(Tick_FuncKey(base_->objs[kBlinking].config, base_->objs[kBlinking].state, TICK_BLINK_OFF), 4);
  ExpectGolden("funckeys_blink1");
  EXPECT_EQ(Tick_FuncKey(base_->objs[kBlinking].config, base_->objs[kBlinking].state, TICK_BLINK_ON), 4);
  EXPECT_EQ(St(kBlinking).look, 0);
  St(kBlinking).blinkStyle = 2;  // the second look, as a shape whose label asks for it gives
  EXPECT_EQ(Tick_FuncKey(base_->objs[kBlinking].config, base_->objs[kBlinking].state, TICK_BLINK_OFF), 4);
  EXPECT_EQ(St(kBlinking).look, FLAG_BLINK2);
  ExpectGolden("funckeys_blink2");
  // The indicator-box mode draws only the box over what is there.
  demo_env::DrawWholeDisplay(W, H);
  gqSetDrawingMode(1);
  DrawObj(base_, kDateWindow, 0x200000 | 0x1100F);
  CopyBackToDisplay({0, 0, W - 1, H - 1});
  gqResetDrawingMode();
  plat::Frame f;
  plat::GetPresentedFrame(&f);
  tsupport::CheckGoldenFrame(FKOBJ_GOLDEN_DIR, "funckeys_indicator", f);
}

}  // namespace
