// Bounded fuzzing of the formatters and parsers: random formats, values, capacities and
// texts. Nothing may be written past a capacity, failures write nothing, and the parsers
// only give their defined results. Raise kRounds by hand for a longer run.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "engine/text/num_parse.h"
#include "engine/text/num_text.h"
#include "util.h"

namespace {

constexpr int kRounds = 20000;

// The failures of random formats show many boxes: keep them off the test's stderr.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(2)) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~QuietStderr() {
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

TEST(NumFuzz, FormattersKeepToTheirCapacity) {
  std::mt19937 rng(777);
  QuietStderr quiet;
  for (int round = 0; round < kRounds; ++round) {
    NumFormat f;
    uint8_t bytes[8];
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    bytes[0] %= 26;  // mostly real data types
    bytes[1] %= 32;
    bytes[3] %= 4;
    std::memcpy(&f, bytes, 8);
    const uint32_t value = rng();
    const uint16_t capacity = static_cast<uint16_t>(rng() % 40);
    SentinelCells<300> cells;
    CountedText out{cells.cells, capacity};
    int n;
    switch (round % 3) {
      case 0: n = Num2Text(value, &f, out); break;
      case 1: n = Num2Str(value, f, out, static_cast<uint8_t>(rng() & 1)); break;
      default: {
        char16_t* plain = cells.cells;
        n = static_cast<int>(Num2Str_byDataType(f.dataType, value, plain, capacity));
        for (int i = capacity; i < 300; ++i) ASSERT_EQ(cells.cells[i], kSentinel) << round;
        if (capacity > 0 && cells.cells[0] != kSentinel) {
          ASSERT_EQ(plain[n], 0) << round;
        }
        continue;
      }
    }
    if (n < 0) {
      ASSERT_TRUE(cells.Untouched()) << round;
      continue;
    }
    ASSERT_EQ(n, cells.cells[0]) << round;
    ASSERT_LE(n, capacity) << round;
    ASSERT_EQ(cells.cells[n + 1], 0) << round;
    for (int i = capacity + 2; i < 300; ++i) ASSERT_EQ(cells.cells[i], kSentinel) << round;
  }
  plat::TakeRecordedMessageBoxes();
}

TEST(NumFuzz, ParsersGiveOnlyTheirResults) {
  std::mt19937 rng(778);
  const char alphabet[] = "0123456789.-+eEaAfFx 1";
  for (int round = 0; round < kRounds; ++round) {
    std::string text;
    for (int n = static_cast<int>(rng() % 24); n > 0; --n) text += alphabet[rng() % (sizeof alphabet - 1)];
    const char* t = text.c_str();
    const uint32_t max = rng() % 2 ? 0xFFFFFFFF : rng() % 70000;
    const int32_t frac = static_cast<int32_t>(rng() % 12) - 1;
    auto unsignedParser = [&](int code, uint32_t out) {
      ASSERT_TRUE(code == 0 || code == -1 || code == -2 || code == -3) << t << " " << code;
      if (code != 0) {
        ASSERT_EQ(out, 0xA5A5A5A5u) << t;
      } else {
        ASSERT_LE(out, max) << t;
      }
    };
    uint32_t u;
    int code;
    u = 0xA5A5A5A5;
    code = Str2UDec(t, frac, &u, max);
    unsignedParser(code, u);
    u = 0xA5A5A5A5;
    code = Str2Hex(t, &u, max);
    unsignedParser(code, u);
    u = 0xA5A5A5A5;
    code = Str2Oct(t, &u, max);
    unsignedParser(code, u);
    u = 0xA5A5A5A5;
    code = Str2Bin(t, &u, max);
    unsignedParser(code, u);
    int32_t s = 0x5A5A5A5A;
    const int sc = Str2SInt(t, frac, &s, 1000, -1000);
    ASSERT_TRUE(sc >= -4 && sc <= 0) << t;
    if (sc == 0) {
      ASSERT_TRUE(s >= -1000 && s <= 1000) << t;
    }
    if (sc == -1 || sc == -3) {
      ASSERT_EQ(s, 0x5A5A5A5A) << t;
    }
    float fl;
    const int fc = Str2Float(t, &fl);
    ASSERT_TRUE(fc == 0 || fc == -2) << t;
    u = 0xA5A5A5A5;
    const int ic = Str2IpAddress(t, &u);
    ASSERT_TRUE(ic == 0 || (ic == -1 && u == 0xA5A5A5A5u)) << t;
    u = 0xA5A5A5A5;
    const int kc = Str2Num_byDataType(t, frac, &u, static_cast<uint8_t>(rng() % 40));
    ASSERT_TRUE(kc >= -4 && kc <= 0) << t;
    std::u16string wide;
    for (int n = static_cast<int>(rng() % 140); n > 0; --n) wide += static_cast<char16_t>(rng() % 2 ? alphabet[rng() % 10] : rng());
    for (char16_t& c : wide) if (c == 0) c = u'7';
    uint8_t cell[8];
    std::memset(cell, 0xEE, sizeof cell);
    const int wc = WStr2Num(static_cast<uint8_t>(rng() % 26), wide.c_str(), cell);
    ASSERT_TRUE(wc >= -4 && wc <= 0);
    for (int i = 4; i < 8; ++i) ASSERT_EQ(cell[i], 0xEE);
  }
}

}  // namespace
