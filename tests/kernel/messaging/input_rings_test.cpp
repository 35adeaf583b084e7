#include <gtest/gtest.h>

#include <vector>

#include "kernel/clock_input.h"

namespace {

constexpr int32_t kTake = -1;  // in a touch script: take one entry and drop it

struct TouchCase {
  const char* name;
  std::vector<TsInput> script;  // events added in order (type kTake: one taken)
  std::vector<TsInput> ring;    // what the ring then gives, oldest first
};

std::vector<TsInput> Repeat(int n, TsInput e) { return std::vector<TsInput>(static_cast<size_t>(n), e); }
std::vector<TsInput> operator+(std::vector<TsInput> a, const std::vector<TsInput>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const TsInput D{TS_PEN_DOWN, 1, 1}, U{TS_PEN_UP, 2, 2}, T{kTake, 0, 0};
TsInput M(int x) { return {TS_PEN_MOVE, x, x + 100}; }

std::vector<TouchCase> TouchCases() {
  return {
      {"five moves after a pen-down leave the down and the last move",
       {D, M(1), M(2), M(3), M(4), M(5)}, {D, M(5)}},
      {"a move into an empty ring is stored, the next one replaces it", {M(1), M(2)}, {M(2)}},
      {"a move after a pen-up is a new entry", {D, M(1), U, M(2), M(3)}, {D, M(1), U, M(3)}},
      {"only a move still in the ring is replaced", {D, M(1), T, M(2)}, {M(2)}},
      {"a taken move is not replaced", {M(1), T, M(2)}, {M(2)}},
      {"the newest entry before write index 0 is slot 15",
       Repeat(15, D) + Repeat(15, T) + std::vector<TsInput>{M(1), M(2)}, {M(2)}},
      {"the 17th event is dropped", Repeat(16, D) + std::vector<TsInput>{U}, Repeat(16, D)},
      {"a move is dropped from a full ring even after a move",
       Repeat(15, D) + std::vector<TsInput>{M(1), M(2)}, Repeat(15, D) + std::vector<TsInput>{M(1)}},
  };
}

TEST(InputRings, TouchMovesCoalesce) {
  for (const TouchCase& c : TouchCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(knResetTsInput(), 0);
    TsInput out{};
    for (const TsInput& e : c.script) {
      if (e.type == kTake) {
        ASSERT_EQ(knGetTsInput(&out), 1);
      } else {
        knAddTsInput(static_cast<int32_t>(e.type), static_cast<int32_t>(e.x), static_cast<int32_t>(e.y));
      }
    }
    for (size_t i = 0; i < c.ring.size(); ++i) {
      ASSERT_EQ(knGetTsInput(&out), 1) << i;
      EXPECT_EQ(out.type, c.ring[i].type) << i;
      EXPECT_EQ(out.x, c.ring[i].x) << i;
      EXPECT_EQ(out.y, c.ring[i].y) << i;
    }
    EXPECT_EQ(knGetTsInput(&out), 0);
  }
}

constexpr int32_t B = INT32_MIN;  // bit 31: function key or special character
constexpr int32_t kDrop = 0x7EEEEEEE;

struct KeyCase {
  uint8_t model;
  uint32_t keypad;
  bool full;
  int32_t key, ch;        // as the screen window passes them
  int32_t outKey, outCh;  // as PanelTask takes them; outKey kDrop: not stored
};

const KeyCase kKeyCases[] = {
    // Windows-system types 255 and 5: function keys.
    {255, 0, false, B | 112, 65, 129, -1},
    {255, 0, false, B | 123, -1, 140, -1},
    {255, 0, false, B | 111, -1, kDrop, 0},
    {255, 0, false, B | 124, -1, kDrop, 0},
    {255, 0, false, B | 368, -1, 193, -1},
    {255, 0, false, B | 379, -1, 204, -1},
    {255, 0, false, B | 4208, -1, 4208, -1},
    {255, 0, false, B | 4219, -1, 4219, -1},
    {255, 0, false, B | 4220, -1, kDrop, 0},
    {5, 0, false, B | 4464, -1, 4464, -1},
    {5, 0, false, B | 4475, -1, 4475, -1},
    {5, 0, false, B | 118, -1, 135, -1},
    // Windows-system types: special characters.
    {255, 0, false, -1, B | (27 + 256), -1, 0x8000},
    {255, 0, false, 7, B | 46, -1, 0x8001},
    {255, 0, false, -1, B | 65, kDrop, 0},
    {5, 0, false, -1, B | 300, -1, 300 & 0xFF},
    // Other types: keys only with keypad type 4.
    {1, 3, false, B | 112, -1, kDrop, 0},
    {1, 3, true, B | 112, -1, kDrop, 0},
    {1, 4, false, B | 118, -1, kDrop, 0},  // F7 without the full keyboard
    {1, 4, false, B | 114, -1, 4, -1},     // F3 is key mask bit 2
    {1, 4, false, B | 112, 9, 1, -1},
    {1, 4, false, B | 117, -1, 32, -1},
    {1, 4, true, B | 112, -1, 129, -1},
    {1, 4, true, B | 123, -1, 140, -1},
    {1, 4, true, B | 124, -1, kDrop, 0},
    {1, 4, true, B | 114, B | 37, 131, -1},  // a key code wins over a special character
    // Other types: special characters only with keypad type 4 and the full keyboard.
    {1, 4, false, -1, B | 37, kDrop, 0},
    {1, 3, true, -1, B | 37, kDrop, 0},
    {1, 4, true, 3, B | 37, -1, 15},
    {1, 4, true, -1, B | 38, -1, 13},
    {1, 4, true, -1, B | 39, -1, 12},
    {1, 4, true, -1, B | 40, -1, 14},
    {1, 4, true, -1, B | 46, -1, 253},
    {1, 4, true, -1, B | 41, kDrop, 0},
    {1, 4, true, -1, B | 45, kDrop, 0},
    {1, 4, true, -1, B | 65, kDrop, 0},
    {1, 4, true, -1, B | 264, -1, 254},
    {1, 4, true, -1, B | 265, -1, 252},
    {1, 4, true, -1, B | 269, 0x80, -1},
    {1, 4, true, -1, B | 283, 0x40, -1},
    {1, 4, true, -1, B | 300, -1, 300},
    // Plain events pass unchanged on every type.
    {255, 0, false, 65, 97, 65, 97},
    {1, 0, false, -1, -1, -1, -1},
    {1, 4, false, 64, 48, 64, 48},
};

TEST(InputRings, KeyTranslationByModel) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(testing::Message() << "model " << int(c.model) << " keypad " << c.keypad << " full " << c.full
                                    << " key " << std::hex << c.key << " ch " << c.ch);
    SetKeyTranslationModel(c.model, c.keypad, c.full);
    EXPECT_EQ(knResetKbdInput(), 0);
    for (int32_t type : {int32_t(KBD_KEY_DOWN), int32_t(KBD_KEY_UP)}) knAddKbdInput(type, c.key, c.ch);
    KbdInput out{};
    if (c.outKey == kDrop) {
      EXPECT_EQ(knGetKbdInput(&out), 0);
      continue;
    }
    for (intptr_t type : {KBD_KEY_DOWN, KBD_KEY_UP}) {
      ASSERT_EQ(knGetKbdInput(&out), 1);
      EXPECT_EQ(out.type, type);
      EXPECT_EQ(out.key, c.outKey);
      EXPECT_EQ(out.ch, c.outCh);
    }
    EXPECT_EQ(knGetKbdInput(&out), 0);
  }
  SetKeyTranslationModel(0, 0, false);
}

TEST(InputRings, KeyRingEnableAndCapacity) {
  SetKeyTranslationModel(0, 0, false);
  KbdInput out{};
  EXPECT_EQ(knResetKbdInput(), 0);
  knAddKbdInput(1, 10, -1);
  EXPECT_EQ(knEnableKbdInput(0), 0);
  knAddKbdInput(1, 11, -1);             // not stored while disabled
  EXPECT_EQ(knGetKbdInput(&out), 0);    // nor taken
  EXPECT_EQ(knEnableKbdInput(7), 7);
  ASSERT_EQ(knGetKbdInput(&out), 1);
  EXPECT_EQ(out.key, 10);
  EXPECT_EQ(knGetKbdInput(&out), 0);

  for (int32_t k = 0; k < 17; ++k) knAddKbdInput(1, k, -1);
  for (int32_t k = 0; k < 16; ++k) {
    ASSERT_EQ(knGetKbdInput(&out), 1);
    EXPECT_EQ(out.key, k);
  }
  EXPECT_EQ(knGetKbdInput(&out), 0);  // the 17th was dropped
  EXPECT_EQ(knGetKbdInput(nullptr), 0);
}

}  // namespace
