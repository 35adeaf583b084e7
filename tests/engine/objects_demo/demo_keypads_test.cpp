// The demo's keypad windows (hexadecimal 8002, text 8003, login 8004) as the renderer draws
// them from the built demo project, each opened over the panel with an input session on it:
// the keys, touched through the object table, type what their faces show, and the pictures
// (one label per key, shared labels drawn on their own keys only) match their goldens.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../objects_demo/demo_screen_fixture.h"
#include "engine/core/keypad_input.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "support/frame_hash.h"

namespace {

struct KeyCase {
  uint16_t screen;
  std::vector<std::pair<uint8_t, uint8_t>> keys;  // kind, code (the normal face's)
  std::string typed;
  const char* golden;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.screen << " typing \"" << c.typed << "\""; }

class DemoKeypads : public DemoScreenTest, public ::testing::WithParamInterface<KeyCase> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(GetParam().screen));
    // The only open screen: Shift and Caps reach its keys.
    GetScrOrder().slot[0] = base_->slot;
    GetScrOrder().count = 1;
  }
  // A touch on the window's key with that face, through the object table.
  void Touch(uint8_t kind, uint8_t code) {
    for (uint16_t i = 0; i < base_->objCount; ++i) {
      const ObjEntry& e = base_->objs[i];
      if (e.type != 27 || e.config[32] != kind || e.config[38] != code) continue;
      int32_t r[4];
      std::memcpy(r, e.config + 4, sizeof r);
      SetCurScrRec(base_);
      EXPECT_EQ(ObjTouch(OBJM_TOUCH_DOWN, r[0] + 2, r[1] + 2, e), 15);
      ObjTouch(OBJM_TOUCH_UP, r[0] + 2, r[1] + 2, e);
      return;
    }
    ADD_FAILURE() << "no key " << int(kind) << "/" << int(code) << " on " << GetParam().screen;
  }
};

TEST_P(DemoKeypads, KeysTypeTheirFacesAndTheWindowDrawsItsLabels) {
  const KeyCase& c = GetParam();
  tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, c.golden, demo_env::DrawWholeDisplay(W, H));
  // The session as the entries start it, its window the open one.
  if (c.screen == 8002)
    StartInputByType(8, 0, 1, u"0", 0, nullptr, 0, nullptr, 0, -1, -1, -1, 0, 1, c.screen, 0);
  else
    StartTextInput(1, "x", c.screen == 8004 ? 9 : 16, 0, -1, -1, -1, 0, 0, c.screen, 1);
  Keypad().window = c.screen;
  for (auto [kind, code] : c.keys) Touch(kind, code);
  char t[INPUT_TEXT_MAX + 1];
  InputBufferText(t);
  EXPECT_EQ(std::string(t), c.typed);
}

constexpr uint8_t kChar = 0, kFn = 1;
INSTANTIATE_TEST_SUITE_P(
    Windows, DemoKeypads,
    ::testing::Values(
        // The first key replaces the shown value; BS takes the last digit back.
        KeyCase{8002, {{kChar, '1'}, {kChar, 'F'}, {kChar, 'A'}, {kFn, 3}, {kChar, 'C'}, {kChar, '0'}}, "1FC0",
                "keypad_hex"},
        // Shift acts on one letter, Caps on every letter until it is off; digits and the space bar.
        KeyCase{8003,
                {{kFn, 17}, {kChar, 'a'}, {kChar, 'b'}, {kFn, 62}, {kChar, 'y'}, {kChar, 'z'}, {kFn, 62},
                 {kChar, ' '}, {kChar, 'q'}, {kChar, '7'}},
                "AbYZ q7", "keypad_text"},
        KeyCase{8004, {{kChar, '1'}, {kChar, '2'}, {kFn, 2}, {kChar, '9'}, {kChar, '0'}}, "90", "keypad_login"}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.golden); });

}  // namespace
