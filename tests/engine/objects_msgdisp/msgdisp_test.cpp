// The message display: states from values, paged text with its bound bar, marquees and blink.
#include <cstring>

#include "msgdisp_env.h"

namespace msgtest {
namespace {

struct Mapping {
  const char* what;
  uint8_t flags, selection, dataType, bitKind, bit;
  uint16_t states;
  uint32_t value;
  uint16_t want;
};

// A configuration with its value table 10, 20, 30 (lowest value 10, states up to 99).
std::vector<uint8_t> MappingCfg(const Mapping& m) {
  kq3w::MessageDisplayDesc d;
  d.flags = m.flags;
  d.selection = m.selection;
  d.dataType = m.dataType;
  d.bitKind = m.bitKind;
  d.bit = m.bit;
  d.lowestValue = 10;
  d.highestState = 99;
  d.states.resize(m.states);
  d.values = {10, 20, 30};
  return kq3w::MessageDisplayObject(d).config;
}

TEST(MessageStateMapping, ByTableBitConditionAndSelectionKind) {
  constexpr uint16_t X = MSG_NO_STATE;
  const Mapping cases[] = {
      {"table hit", 0x40, 1, 0, 0, 0, 3, 20, 1},
      {"table first", 0x40, 1, 0, 0, 0, 3, 10, 0},
      {"table last", 0x40, 1, 0, 0, 0, 3, 30, 2},
      {"table between", 0x40, 1, 0, 0, 0, 3, 25, X},
      {"table below lowest", 0x40, 1, 0, 0, 0, 3, 5, X},
      {"table above highest state", 0x40, 1, 0, 0, 0, 3, 100, X},
      {"kind 0 zero", 0, 0, 0, 0, 0, 2, 0, 0},
      {"kind 0 non-zero", 0, 0, 0, 0, 0, 2, 7, 1},
      {"kind 0 one state, non-zero", 0, 0, 0, 0, 0, 1, 7, X},
      {"kind 1 16-bit", 0, 1, 0, 0, 0, 5, 0x10003, 3},
      {"kind 1 32-bit", 0, 1, 1, 0, 0, 5, 0x10003, X},
      {"kind 1 past n", 0, 1, 0, 0, 0, 5, 5, X},
      {"kind 1 BCD16", 0, 1, 4, 0, 0, 20, 0x12, 12},
      {"kind 1 BCD32", 0, 1, 5, 0, 0, 200, 0x123, 123},
      {"kind 1 8-bit", 0, 1, 18, 0, 0, 5, 0x103, 3},
      {"kind 2 16-bit", 0, 2, 0, 0, 0, 8, 0x50, 4},
      {"kind 2 no bit, n 17", 0, 2, 2, 0, 0, 17, 0, 16},
      {"kind 2 no bit, n 16", 0, 2, 0, 0, 0, 16, 0, X},
      {"kind 2 8-bit no bit, n 9", 0, 2, 19, 0, 0, 9, 0x100, 8},
      {"kind 2 32-bit bit 20", 0, 2, 1, 0, 0, 33, 0x100000, 20},
      {"kind 2 32-bit no bit, n 33", 0, 2, 3, 0, 0, 33, 0, 32},
      {"bit condition set", 0, 1, 0, 1, 3, 2, 8, 1},
      {"bit condition clear", 0, 1, 0, 1, 3, 2, 7, 0},
  };
  for (const Mapping& m : cases) {
    const std::vector<uint8_t> cfg = MappingCfg(m);
    MessageDisplayState st{};
    st.valueTable = cfg.data() + MESSAGE_DISPLAY_CONFIG_SIZE + MESSAGE_STATE_REC_BYTES * m.states;
    st.tableEntries = m.states;
    uint8_t v[4];
    std::memcpy(v, &m.value, 4);
    EXPECT_EQ(MessageStateOf(cfg.data(), &st, v), m.want) << m.what;
  }
}

TEST(MessageStateMapping, BinarySearchOverTheTable) {
  const uint16_t table[] = {1, 4, 9, 16, 25, 36, 49};
  uint8_t bytes[sizeof table];
  std::memcpy(bytes, table, sizeof table);
  for (uint16_t i = 0; i < 7; ++i) EXPECT_EQ(FindStateByValue(bytes, 7, table[i]), i);
  for (uint32_t v : {0u, 2u, 50u, 65536u + 4u}) EXPECT_EQ(FindStateByValue(bytes, 7, v), MSG_NO_STATE) << v;
  EXPECT_EQ(FindStateByValue(bytes, 0, 1), MSG_NO_STATE);
}

kq3w::MessageDisplayDesc Paged() {
  kq3w::MessageDisplayDesc d;
  d.rect = {10, 20, 250, 179};
  d.frameWords = {1, 0, 0};
  d.mode = MSG_MODE_PAGED;
  d.states = {{1, 0, 10}, {2, 0, 3}};
  return d;
}

class PagedMessage : public MsgTest {
 protected:
  bool OpenPaged() { return Open({MessageObj(Paged()), BarObj({260, 20, 275, 179}, 0, 1, 512)}); }
  MessageDisplayState& Msg() { return StateOf<MessageDisplayState>(0); }
  ScrollBarState& Bar() { return StateOf<ScrollBarState>(1); }
  void Scroll(int32_t command, int32_t arg = 0) {
    SetCurScrRec(Base());
    Scroll_MessageDisplay(command, Cfg(0), Base()->objs[0].state, arg);
  }
};

TEST_F(PagedMessage, PagesTwentyFiveLinesTenAtATimeAndMovesItsBar) {
  ASSERT_TRUE(OpenPaged());
  // Bound at open with nothing to show yet: a page of 1.
  EXPECT_EQ(Msg().barCfg, Cfg(1));
  EXPECT_EQ(Msg().barIndex, 1);
  EXPECT_EQ(Bar().page, 1);
  EXPECT_EQ(Bar().range, 1);
  Deliver(0, 0);
  EXPECT_EQ(Msg().state, 0);
  EXPECT_EQ(Msg().lineCount, 25);
  EXPECT_EQ(Bar().page, 10);
  EXPECT_EQ(Bar().range, 25);
  EXPECT_EQ(Bar().position, 0);
  struct Step {
    int32_t command, arg, first, bar;
  };
  const Step steps[] = {
      {0x8004, 0, 10, 10},  // page down
      {0x8004, 0, 15, 15},  // not 20: the last page ends at line 25
      {0x8001, 0, 0, 0},    // page up from 15: below 9 snaps to the top
      {10, 5, 5, 0},        // the bar's drag: the bar stays
      {0x8001, 0, 5, 0},    // page up from 5: nothing
      {0x8003, 0, 6, 6},    // line down
      {0x8002, 0, 5, 5},    // line up
      {4, 0, 15, 5},        // without bit 15 the bar stays
      {0x8003, 0, 15, 15},  // line down at the last page: nothing, the bar follows
      {0x8000, 0, 0, 0},    // top
      {0x8005, 0, 15, 15},  // bottom
  };
  for (const Step& s : steps) {
    Scroll(s.command, s.arg);
    EXPECT_EQ(Msg().firstLine, s.first) << std::hex << s.command;
    EXPECT_EQ(Bar().position, s.bar) << std::hex << s.command;
  }
  // A new state starts at its top and gives the bar its page.
  Deliver(0, 1);
  EXPECT_EQ(Msg().state, 1);
  EXPECT_EQ(Msg().firstLine, 0);
  EXPECT_EQ(Msg().lineCount, 1);
  EXPECT_EQ(Bar().page, 3);
  EXPECT_EQ(Bar().range, 3);
  EXPECT_EQ(Bar().position, 0);
  // Only the lines of a text scroll: one line under a page of 3 stays put.
  Scroll(0x8004);
  EXPECT_EQ(Msg().firstLine, 0);
  // An undefined state: nothing to scroll, a page of 1.
  Deliver(0, 7);
  EXPECT_EQ(Msg().state, MSG_NO_STATE);
  EXPECT_EQ(Bar().page, 1);
  Scroll(0x8004);
  EXPECT_EQ(Msg().firstLine, 0);
}

TEST_F(PagedMessage, ThePageDrawsItsLinesFromTheFirstShown) {
  ASSERT_TRUE(OpenPaged());
  Deliver(0, 0);
  Scroll(0x8004);
  Scroll(0x8004);
  Texts().clear();
  DrawObj(Base(), 0, 0x1100F);
  // Lines 16..25 (and no 26th), the first at the first line's place.
  ASSERT_EQ(Texts().size(), 10u);
  EXPECT_EQ(Texts().front().y, 30);
  EXPECT_EQ(Texts().back().y, 30 + 14 * 9);
  // An identical value is not taken again; a new one is.
  EXPECT_EQ(ObjNotify(OBJ_MESSAGE_DISPLAY, Cfg(0), Base()->objs[0].state, 1, "\0\0", 2), REDRAW_NONE);
  EXPECT_EQ(Msg().firstLine, 15);
  EXPECT_EQ(ObjNotify(OBJ_MESSAGE_DISPLAY, Cfg(0), Base()->objs[0].state, 1, "\1\0", 2), REDRAW_VALUE);
}

kq3w::MessageDisplayDesc Marquee(uint8_t direction) {
  kq3w::MessageDisplayDesc d;
  d.rect = {90, 40, 309, 109};
  d.textRect = std::array<int32_t, 4>{100, 50, 299, 99};
  d.mode = MSG_MODE_MARQUEE;
  d.direction = direction;
  d.marqueeTicks = 3;
  d.marqueeStep = 4;
  d.states = {{2, 10, 0}, {3, 0, 0}};
  return d;
}

class MarqueeMessage : public MsgTest {
 protected:
  MessageDisplayState& Msg() { return StateOf<MessageDisplayState>(0); }
  int32_t Tick() { return Tick_MessageDisplay(Cfg(0), Base()->objs[0].state, TICK_100MS); }
  std::vector<TextCall> Drawn() {
    Texts().clear();
    Draw_MessageDisplay(Cfg(0), Base()->objs[0].state, 0x8);
    return Texts();
  }
};

TEST_F(MarqueeMessage, MovesFourPixelsEveryThreeTicksThenThroughTheOffset) {
  ASSERT_TRUE(Open({MessageObj(Marquee(MARQUEE_LEFT))}));
  Deliver(0, 0);
  const int32_t width = GetShapeLabelWidth(2);
  ASSERT_GT(width, 20);
  EXPECT_EQ(Msg().textExtent, width);
  EXPECT_EQ(Msg().position, 299);
  EXPECT_EQ(Tick(), REDRAW_NONE);
  EXPECT_EQ(Tick(), REDRAW_NONE);
  EXPECT_EQ(Tick(), REDRAW_VALUE);
  EXPECT_EQ(Msg().position, 295);
  std::vector<TextCall> t = Drawn();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.front().x, 295);
  EXPECT_EQ(t.front().y, 60);  // the text rectangle's top plus the state's offset
  // 49 steps more reach 103; the 50th would pass the left edge: the offset takes over.
  for (int i = 0; i < 3 * 48; ++i) Tick();
  EXPECT_EQ(Msg().position, 103);
  EXPECT_EQ(Msg().textOffset, 0);
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(Msg().position, 100);
  EXPECT_EQ(Msg().textOffset, 4);
  t = Drawn();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.front().x, 96);
  // Copies one width apart up to the far edge.
  for (size_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i].x - t[i - 1].x, width);
  EXPECT_LE(t.back().x, 299);
  EXPECT_GT(t.back().x + width, 299);
  // The offset restarts after one text width.
  int steps = 0;
  while (Msg().textOffset != 0 && steps < 1000) {
    for (int i = 0; i < 3; ++i) Tick();
    ++steps;
  }
  EXPECT_EQ(steps, (width + 3) / 4 - 1);
  EXPECT_EQ(Msg().position, 100);
}

// Rightwards the text leaves the left edge and trails its copies behind it.
TEST_F(MarqueeMessage, RightwardsTheTextEntersFromTheLeft) {
  ASSERT_TRUE(Open({MessageObj(Marquee(MARQUEE_RIGHT))}));
  Deliver(0, 0);
  const int32_t width = Msg().textExtent;
  EXPECT_EQ(Msg().position, 100);
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(Msg().position, 104);
  std::vector<TextCall> t = Drawn();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.front().x, 104 - width);
  for (size_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i - 1].x - t[i].x, width);
  // 49 more steps reach 300, past the right edge: the offset takes over there.
  for (int i = 0; i < 3 * 49; ++i) Tick();
  EXPECT_EQ(Msg().position, 299);
  EXPECT_EQ(Msg().textOffset, 4);
  t = Drawn();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.front().x, 299 + 4 - width);
  EXPECT_GT(t.back().x + width, 100);
}

TEST_F(MarqueeMessage, ALanguageChangeTakesTheWidthAgain) {
  ASSERT_TRUE(Open({MessageObj(Marquee(MARQUEE_LEFT))}));
  Deliver(0, 0);
  const int32_t english = Msg().textExtent;
  WriteSysWord(kLanguageWord, 1);
  const int32_t german = GetShapeLabelWidth(2);
  EXPECT_GT(german, english);
  Drawn();
  EXPECT_EQ(Msg().textExtent, german);
  EXPECT_EQ(Msg().language, 1);
}

TEST_F(MarqueeMessage, UpwardsTheLinesRiseAndRestartAfterTheTextHeight) {
  kq3w::MessageDisplayDesc d = Marquee(MARQUEE_UP);
  d.lineGap = 2;
  ASSERT_TRUE(Open({MessageObj(d)}));
  Deliver(0, 1);
  EXPECT_EQ(Msg().textExtent, 2 * (14 + 2));
  EXPECT_EQ(Msg().position, 99);
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(Msg().position, 95);
  std::vector<TextCall> t = Drawn();
  ASSERT_GE(t.size(), 1u);
  EXPECT_EQ(t.front().y, 95);
  // 12 steps to 51, the 13th passes the top (50).
  for (int i = 0; i < 3 * 12; ++i) Tick();
  EXPECT_EQ(Msg().position, 50);
  EXPECT_EQ(Msg().textOffset, 4);
  t = Drawn();
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[0].y, 46);
  EXPECT_EQ(t[1].y, 46 + 16);
  for (int i = 0; i < 3 * 7; ++i) Tick();
  EXPECT_EQ(Msg().textOffset, 0);  // 32 pixels: one text height round
}

TEST_F(MarqueeMessage, ABlinkingStateHidesAndShowsOnTheBlinkTicks) {
  ASSERT_TRUE(Open({MessageObj(Marquee(MARQUEE_LEFT))}));
  EXPECT_EQ(Tick_MessageDisplay(Cfg(0), Base()->objs[0].state, TICK_BLINK_OFF), REDRAW_NONE);  // undefined
  Deliver(0, 0);
  EXPECT_EQ(Msg().blink, 1);
  EXPECT_EQ(Tick_MessageDisplay(Cfg(0), Base()->objs[0].state, TICK_BLINK_OFF), REDRAW_VALUE);
  EXPECT_EQ(Msg().blinkHidden, 1);
  EXPECT_EQ(Tick_MessageDisplay(Cfg(0), Base()->objs[0].state, TICK_BLINK_ON), REDRAW_VALUE);
  EXPECT_EQ(Msg().blinkHidden, 0);
  Deliver(0, 1);  // label 3 does not blink
  EXPECT_EQ(Msg().blink, 0);
  EXPECT_EQ(Tick_MessageDisplay(Cfg(0), Base()->objs[0].state, TICK_BLINK_OFF), REDRAW_NONE);
}

}  // namespace
}  // namespace msgtest

namespace msgtest {
namespace {

// A state count past the project image: the records and the table are read only as far as the
// image holds them; a table that does not fit whole is no table.
TEST_F(PagedMessage, AStateCountPastTheImageReadsOnlyWhatItHolds) {
  kq3w::MessageDisplayDesc d = Paged();
  d.flags = MSG_FLAG_VALUE_TABLE;
  d.highestState = 999;
  d.values = {0, 1};
  kq3w::EngineObject o = MessageObj(d);
  o.config[48] = o.config[49] = 0xFF;
  ASSERT_TRUE(Open({o, BarObj({260, 20, 275, 179}, 0, 1, 512)}));
  const size_t room = ObjConfigRoom(Cfg(0));
  EXPECT_EQ(Msg().states, (room - MESSAGE_DISPLAY_CONFIG_SIZE) / MESSAGE_STATE_REC_BYTES);
  EXPECT_LT(Msg().states, 65535);
  EXPECT_EQ(Msg().valueTable, nullptr);
  Deliver(0, 1);
  EXPECT_EQ(Msg().state, MSG_NO_STATE);
  DrawObj(Base(), 0, 0x1100F);
}

}  // namespace
}  // namespace msgtest
