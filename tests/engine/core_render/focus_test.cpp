// Focus movement between the input objects of the current screen.
#include <cstring>

#include "engine/core/focus.h"
#include "engine/core/scr_current.h"
#include "render_env.h"

namespace {

using kq3w::EngineObject;
using kq3w::EngineScreen;

// Builds on Box and writes the option word where each type keeps it: 4 bytes at 96 for a text
// entry, 2 bytes at 68 for an option list, 2 bytes at 80 for a numeric entry. In these tests,
// value 2 (bit 1) marks an object that takes the focus.
EngineObject Input(uint16_t type, uint16_t id, PanelRect r, uint32_t option, uint32_t stateOffset) {
  EngineObject o = Box(id, r, 0x001F, stateOffset, 0, type);
  switch (type) {
    case OBJ_TEXT_ENTRY: std::memcpy(o.config.data() + 96, &option, 4); break;
    case OBJ_OPTION_LIST: std::memcpy(o.config.data() + 68, &option, 2); break;
    case OBJ_NUMERIC_ENTRY: std::memcpy(o.config.data() + 80, &option, 2); break;
    default: break;
  }
  return o;
}

class FocusTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    for (uint16_t t : {OBJ_TEXT_ENTRY, OBJ_OPTION_LIST, OBJ_NUMERIC_ENTRY}) RegisterBoxType(t);
  }
  // A firstFocus of 65535 leaves focusEnabled off. Returns null when the screen can't be loaded,
  // so callers assert on the result first.
  ScrRec* OpenScreen(std::vector<EngineObject> objects, uint16_t firstFocus = 65535) {
    EngineScreen s;
    s.number = 1;
    s.width = W;
    s.height = H;
    s.areaSize = 1024;
    s.focusEnabled = firstFocus != 65535;
    s.firstFocus = firstFocus;
    s.objects = std::move(objects);
    if (!LoadScreens({s})) return nullptr;
    ScrRec* r = Open(0, 1);
    PlaceWindow(r, 0, 0);
    // MoveFocus and FocusNextObj take no screen argument; they work from the current screen set
    // here.
    SetCurrentScr(r);
    return r;
  }
  std::vector<std::string> Inputs() {
    std::vector<std::string> out;
    // rfind with position 0 tests only the start of the line, so "draw" lines and the like are
    // left out.
    for (const auto& l : Spy().lines)
      if (l.rfind("up", 0) == 0) out.push_back(l);
    return out;
  }
};

// Each type keeps its focus flag elsewhere: bit 2 of state byte 16 for an option list, byte 2 for
// a text entry, byte 6 for a numeric entry.
uint8_t Focused(ScrRec* r, int i) {
  const ObjEntry& e = r->objs[i];
  if (e.type == OBJ_OPTION_LIST) return (e.state[16] & 0x04) ? 1 : 0;
  return e.type == OBJ_TEXT_ENTRY ? e.state[2] : e.state[6];
}

// 0 1 2       text entry, text entry, a box
// 3 4         text entry without the focus bit, option list
// 5     6     text entry, numeric entry without the focus bit
TEST_F(FocusTest, MoveFocusDirections) {
  ScrRec* r = OpenScreen({Input(OBJ_TEXT_ENTRY, 1, {10, 10, 49, 29}, 2, 0),
                          Input(OBJ_TEXT_ENTRY, 2, {60, 10, 99, 29}, 2, 64), Box(3, {110, 10, 149, 29}, 0, 128),
                          Input(OBJ_TEXT_ENTRY, 4, {10, 40, 49, 59}, 0, 192),
                          Input(OBJ_OPTION_LIST, 5, {60, 40, 99, 59}, 2, 256),
                          Input(OBJ_TEXT_ENTRY, 6, {10, 70, 49, 89}, 2, 320),
                          Input(OBJ_NUMERIC_ENTRY, 7, {110, 70, 149, 89}, 0, 384)},
                         1);
  ASSERT_NE(r, nullptr);
  struct Case {
    const char* what;
    uint16_t from;
    int direction;
    uint16_t to;
    std::vector<std::string> inputs;
  };
  // Example: "next" from 1 passes the box at 2 and the entry at 3, whose option is 0, and lands on
  // 4. That is an option list, for which no "up" line is expected. "Previous" from 0 wraps to 6,
  // which lacks the bit, and so ends on 5.
  const Case cases[] = {
      {"previous", 1, 0, 0, {"up 1 10,10"}},
      {"next skips a box and an entry without the bit", 1, 1, 4, {}},
      {"first", 5, 2, 0, {"up 1 10,10"}},
      {"last skips the numeric entry", 1, 3, 5, {"up 6 10,70"}},
      {"previous wraps", 0, 0, 6 - 1, {"up 6 10,70"}},
      {"next wraps", 5, 1, 0, {"up 1 10,10"}},
      {"up takes the nearest above in the column", 5, 4, 0, {"up 1 10,10"}},
      {"down", 0, 5, 5, {"up 6 10,70"}},
      {"up with nothing above wraps once", 0, 4, 5, {"up 6 10,70"}},
      {"down with nothing below: past itself, the next that takes it", 4, 5, 5, {"up 6 10,70"}},
      {"itself", 4, 6, 4, {}},
      {"itself, not a focus object: stays", 3, 6, 3, {}},
      {"numeric entry without the bit goes on as next", 6, 6, 0, {"up 1 10,10"}},
      {"from no focus: the first focus object", NO_ENTRY, 1, 1, {"up 2 60,10"}},
      {"from the focus entry without redraw", 1, 7, 1, {"up 2 60,10"}},
  };
  for (const Case& c : cases) {
    // All cases share one screen, so the flags left by the last case are cleared; a flag found set
    // afterwards comes from this move.
    for (int i = 0; i < r->objCount; ++i)
      if (r->objs[i].type != BOX_TYPE) r->objs[i].state[2] = r->objs[i].state[6] = r->objs[i].state[16] = 0;
    r->focus = c.from;
    Spy().lines.clear();
    MoveFocus(c.direction);
    EXPECT_EQ(r->focus, c.to) << c.what;
    EXPECT_EQ(Inputs(), c.inputs) << c.what;
    if (c.to != c.from) EXPECT_EQ(Focused(r, c.to), 1) << c.what;
    if (c.direction == 7) EXPECT_EQ(Spy().Count("draw"), 0u) << c.what;
    // Directions 6 and 7 are left out, as are moves without an old focus entry, since two draws
    // need both an old and a new object.
    if (c.direction < 6 && c.from != NO_ENTRY && c.to != c.from) EXPECT_GE(Spy().Count("draw"), 2u) << c.what;  // old and new
  }
}

// A numeric entry's input starts at its frame, not at the corner of its rectangle.
TEST_F(FocusTest, AMovedFocusStartsANumericEntryAtItsFrame) {
  EngineObject labelled = Input(OBJ_NUMERIC_ENTRY, 2, {60, 10, 159, 29}, 2, 64);
  const PanelRect frame{110, 12, 157, 27};
  // The frame lies at byte 40 of the configuration. The expected input point 110,12 is its top
  // left corner, whereas the object's rectangle starts at 60,10.
  std::memcpy(labelled.config.data() + 40, &frame, sizeof frame);
  ScrRec* r = OpenScreen({Input(OBJ_TEXT_ENTRY, 1, {10, 10, 49, 29}, 2, 0), labelled}, 0);
  ASSERT_NE(r, nullptr);
  r->focus = 0;
  Spy().lines.clear();
  MoveFocus(1);
  EXPECT_EQ(r->focus, 1);
  EXPECT_EQ(Inputs(), std::vector<std::string>{"up 2 110,12"});
}

// Option 0x42 is bit 6 plus the focus bit. From entry 0 the search passes entry 1 (0x42) and entry
// 2 (0) and takes entry 3. The text entry at 4 is accepted although its option is 0.
TEST_F(FocusTest, FocusNextObj) {
  ScrRec* r = OpenScreen({Input(OBJ_NUMERIC_ENTRY, 1, {10, 10, 49, 29}, 2, 0),
                          Input(OBJ_NUMERIC_ENTRY, 2, {60, 10, 99, 29}, 0x42, 64),
                          Input(OBJ_NUMERIC_ENTRY, 3, {10, 40, 49, 59}, 0, 128),
                          Input(OBJ_NUMERIC_ENTRY, 4, {60, 40, 99, 59}, 2, 192),
                          Input(OBJ_TEXT_ENTRY, 5, {10, 70, 49, 89}, 0, 256)});
  ASSERT_NE(r, nullptr);
  struct Case {
    const char* what;
    uint16_t focus;
    uint16_t type;
    int result;
    uint16_t focusAfter;
  };
  const Case cases[] = {
      {"next focus-mode numeric entry", 0, OBJ_NUMERIC_ENTRY, 0, 3},
      {"none after it", 3, OBJ_NUMERIC_ENTRY, -1, 3},
      {"the text entry after it", 3, OBJ_TEXT_ENTRY, 0, 4},
      {"no moving on (bit 6)", 1, OBJ_NUMERIC_ENTRY, -3, 1},
      {"no focus entry", NO_ENTRY, OBJ_NUMERIC_ENTRY, -3, NO_ENTRY},
  };
  for (const Case& c : cases) {
    r->focus = c.focus;
    EXPECT_EQ(FocusNextObj(1, c.type), c.result) << c.what;
    EXPECT_EQ(r->focus, c.focusAfter) << c.what;
  }
  // From the owner's pressed entry: the scan stops at the owner's focus entry.
  ScrRec window{};
  // With a window on top that has an owner, a call with 0 moves the owner's pressed entry instead
  // of the focus. Entry 1 has bit 1 set and doesn't match; entry 2 would, but while it holds the
  // focus the scan ends there with -2.
  window.owner = r;
  SetCurrentScr(&window);
  r->pressed = 0;
  r->focus = 2;
  EXPECT_EQ(FocusNextObj(0, OBJ_NUMERIC_ENTRY), -2);
  r->focus = NO_ENTRY;
  EXPECT_EQ(FocusNextObj(0, OBJ_NUMERIC_ENTRY), 0);
  EXPECT_EQ(r->pressed, 2);  // bit 1 clear matches which = 0
  // The window is a local variable, so the current screen must stop pointing at it before the test
  // returns.
  SetCurrentScr(nullptr);
}

}  // namespace
