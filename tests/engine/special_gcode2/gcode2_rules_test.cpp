// Word rules: per-character colours, the check result and its position, and the program check.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <random>
#include <string>

#include "gcode2_env.h"

namespace {

// A colour per legend character: a class letter its address colour, the lower-case letter its
// value colour ('k'/'K' stand for ,C), '!' the error colour, '#' a comment, '.' none.
uint16_t Legend(char c) {
  switch (c) {
    case '!': return GCODE2_ERROR_COLOUR;
    case '#': return GCODE2_COMMENT_COLOUR;
    case '.': return 0;
    case 'K': return AddressColour(GCW_COMMA_C);
    case 'k': return ValueColour(GCW_COMMA_C);
    default: break;
  }
  const int cls = kq3w::GCode2WordClassOf(std::string(1, char(std::toupper(c))));
  return std::isupper(c) ? AddressColour(cls) : ValueColour(cls);
}

struct RuleCase {
  const char* text;
  const char* colours;
  int result;
  int errorPos;
};

TEST_F(GCode2Test, WordRulesColourAndCheckEveryLine) {
  const RuleCase cases[] = {
      {"N10 G01 X25.5", "Nnn.Ggg.Xxxxx", GCODE2_GOOD, 0},
      // Out of order: the address is marked, its digits then start no word.
      {"G01 N10", "Ggg.!!!", GCODE2_OUT_OF_ORDER, 5},
      {"X10 X20", "Xxx.!!!", GCODE2_REPEATED, 5},
      {"x10", "!!!", GCODE2_NO_WORD, 0},
      {"N5 ;remark", "Nn.#######", GCODE2_GOOD, 0},
      {"N5;", "Nn#", GCODE2_GOOD, 0},
      {"X100", "Xxxx", GCODE2_GOOD, 0},
      {"X100.5", "Xxxxx!", GCODE2_OUT_OF_RANGE, 6},
      {"X100.0", "Xxxxxx", GCODE2_GOOD, 0},
      {"X-0.5", "Xxxxx", GCODE2_GOOD, 0},
      {"X-100", "Xxxxx", GCODE2_GOOD, 0},
      {"X-100.1", "Xxxxxx!", GCODE2_OUT_OF_RANGE, 7},
      {"X101", "Xxx!", GCODE2_OUT_OF_RANGE, 4},
      {"X-", "!!", GCODE2_MALFORMED, 2},
      {"N1 X", "Nn.!", GCODE2_MALFORMED, 4},
      {"X-12Y5", "XxxxYy", GCODE2_GOOD, 0},
      // A fraction moves the value away from zero, and "-0" counts as positive.
      {"W-0.5", "Wwww!", GCODE2_OUT_OF_RANGE, 5},
      {"W-0", "Www", GCODE2_GOOD, 0},
      {"W-4.5", "Wwwww", GCODE2_GOOD, 0},
      {"W-5.5", "Wwww!", GCODE2_OUT_OF_RANGE, 5},
      // Three integer digits: the fourth starts no word.
      {"Y1234", "Yyyy!", GCODE2_NO_WORD, 4},
      {"Y1.2345", "Yyyyyy!", GCODE2_NO_WORD, 6},
      // No fraction digits: the point starts no word.
      {"N1.5", "Nn!!", GCODE2_NO_WORD, 2},
      // Unsigned: the '-' starts no word, and its digits then are none either.
      {"G-1", "!!!", GCODE2_MALFORMED, 1},
      {"N1 ,C12", "Nn.KKkk", GCODE2_GOOD, 0},
      {"N1 ,x", "Nn.!!", GCODE2_NO_WORD, 4},
      {"N1 ,", "Nn.!", GCODE2_NO_WORD, 3},
      // Integer digits 0: a word that can never hold a number.
      {"Z1", "!!", GCODE2_MALFORMED, 1},
      {"", "", GCODE2_GOOD, 0},
      {"   ", "...", GCODE2_GOOD, 0},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.text);
    const int n = int(std::strlen(c.text));
    std::vector<uint16_t> colours(size_t(n) + 1, 0xABCD);
    ColourGCodeLine2(cfg, colours.data(), c.text, n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(colours[size_t(i)], Legend(c.colours[i])) << "character " << i;
    EXPECT_EQ(colours[size_t(n)], 0xABCD) << "nothing past the line";
    int pos = -7;
    EXPECT_EQ(CheckGCodeLine2(GCodeEditor2Cfg(cfg).Formats(), c.text, n, &pos), c.result);
    if (c.result != GCODE2_GOOD) {
      EXPECT_EQ(pos, c.errorPos);
    }
  }
}

TEST_F(GCode2Test, ScanningAWordStartGivesItsClass) {
  struct Scan {
    const char* text;
    int at, cls, next, errorPos;
  } scans[] = {
      {"N", 0, GCW_N, 1, -1}, {"O", 0, GCW_O, 1, -1}, {"/", 0, GCW_SLASH, 1, -1}, {",A1", 0, GCW_COMMA_A, 2, -1},
      {",R", 0, GCW_COMMA_R, 2, -1}, {",Q", 0, -1, 0, 1}, {",", 0, -1, 0, 0}, {"a", 0, -1, 0, 0},
      {"X", 1, -1, 1, 1},
  };
  for (const Scan& s : scans) {
    SCOPED_TRACE(s.text);
    int pos = s.at, err = -1;
    EXPECT_EQ(ScanGCodeWord2(s.text, int(std::strlen(s.text)), &pos, &err), s.cls);
    EXPECT_EQ(pos, s.next);
    EXPECT_EQ(err, s.errorPos);
  }
}

TEST_F(GCode2Test, OnlyTheFirst128CharactersAreColoured) {
  ParseGCodeText2(cfg, *st, (std::string(200, 'x') + "\r\nN1\r\n").c_str());
  TextLineNode* line = st->program.firstLine;
  // A stale colour from an earlier read must not stay past the coloured part either.
  for (TextCharNode* c = line->first; c; c = c->next) c->colour = 0x1234;
  RecolourLine2(cfg, *st, line);
  int i = 0;
  for (const TextCharNode* c = line->first; c; c = c->next, ++i)
    EXPECT_EQ(c->colour, i < GCODE2_MAX_LINE_CHARS ? GCODE2_ERROR_COLOUR : 0) << "character " << i;
  EXPECT_EQ(i, 200);
  EXPECT_EQ(line->next->first->colour, AddressColour(GCW_N)) << "every line is coloured as it is read";
}

TEST_F(GCode2Test, ProgramCheckStopsAtTheFirstFaultyLine) {
  int32_t line = -9, pos = -9;
  ParseGCodeText2(cfg, *st, "N10 G01 X5\r\nN20 ;ok\r\n\r\nN30 G1 X1 X2\r\nx\r\n");
  EXPECT_EQ(CheckGCodeProgram2(cfg, *st, &line, &pos), GCODE2_REPEATED);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(pos, 11);
  ParseGCodeText2(cfg, *st, "N10 G01 X5\r\n\r\nY-1.5\r\n");
  line = pos = -9;
  EXPECT_EQ(CheckGCodeProgram2(cfg, *st, &line, &pos), GCODE2_GOOD);
  EXPECT_EQ(line, -9) << "a clean program leaves the outputs alone";
  EXPECT_EQ(pos, -9);
  // The check reads 256 characters of a line: an error past them is not seen.
  ParseGCodeText2(cfg, *st, ("N1" + std::string(254, ' ') + "x\r\n").c_str());
  EXPECT_EQ(CheckGCodeProgram2(cfg, *st, &line, &pos), GCODE2_GOOD);
  ParseGCodeText2(cfg, *st, ("N1" + std::string(253, ' ') + "x\r\n").c_str());
  EXPECT_EQ(CheckGCodeProgram2(cfg, *st, &line, &pos), GCODE2_NO_WORD);
  EXPECT_EQ(pos, 255);
}

}  // namespace

namespace {

// Random texts of words, blanks, comments, line ends and high bytes under random formats: the
// reader stays inside each line, a rebuilt text reads back as the same text, every colour is
// one the rules give, and every error position lies inside its line.
TEST_F(GCode2Test, FuzzedTextsAndFormatsStayInBounds) {
  const char* env = std::getenv("TAVREL_FUZZ_ITERATIONS");
  const long iterations = env ? std::atol(env) : 1500;
  std::mt19937 rng(103);
  const char alphabet[] = "NGXYWZ/,CRA-.0159 ;x\r\n\x80\xff";
  for (long it = 0; it < iterations; ++it) {
    kq3w::GCodeEditor2Desc d = Editor2(uint8_t(rng() % 5));
    for (int k : {GCW_N, GCW_G, GCW_X, GCW_Y, GCW_W, GCW_Z, GCW_SLASH, GCW_COMMA_C, GCW_COMMA_R, GCW_COMMA_A}) {
      kq3w::GCode2FormatDef& f = d.formats[size_t(k)];
      f.signedValue = rng() % 2, f.ranged = rng() % 2;
      f.integerDigits = uint8_t(rng() % 4 ? rng() % 5 : 255), f.fractionDigits = uint8_t(rng() % 4);
      f.smallest = int32_t(rng() % 200) - 150, f.largest = int32_t(rng() % 200) - 50;
    }
    Configure(d);
    std::string text(rng() % 300, ' ');
    for (char& c : text) c = alphabet[rng() % (sizeof alphabet - 1)];
    ParseGCodeText2(cfg, *st, text.c_str());
    ASSERT_EQ(st->program.lineCount, int32_t(Lines(st->program).size()));
    ASSERT_EQ(st->numberList.lineCount, st->program.lineCount + 1);
    uint8_t* buf = nullptr;
    const uint32_t n = GCodeTextFromLines2(cfg, *st, &buf, 0);
    ASSERT_NE(buf, nullptr);
    const std::string once(reinterpret_cast<char*>(buf), n);
    GCodeFree(buf);
    const std::vector<std::string> lines = Lines(st->program);
    // Reading appends an empty line: the lines up to the last one holding text are the same.
    auto held = [](std::vector<std::string> v) {
      while (!v.empty() && v.back().empty()) v.pop_back();
      return v;
    };
    ParseGCodeText2(cfg, *st, once.c_str());
    ASSERT_EQ(held(Lines(st->program)), held(lines)) << "a rebuilt text reads back the same";
    ASSERT_EQ(Lines(st->program).size(), std::max<size_t>(lines.size() + 1, d.rowsShown));

    const GCodeEditor2Cfg c(cfg);
    for (const TextLineNode* l = st->program.firstLine; l; l = l->next)
      for (const TextCharNode* ch = l->first; ch; ch = ch->next) {
        const uint16_t k = ch->colour;
        const bool known = k == 0 || k == GCODE2_ERROR_COLOUR || k == GCODE2_COMMENT_COLOUR ||
                           ((k >> 8) >= 1 && (k >> 8) <= 30 && (k & 0xFF) <= 1);
        ASSERT_TRUE(known) << std::hex << k;
      }
    int32_t line = -1, pos = -1;
    const int r = CheckGCodeProgram2(cfg, *st, &line, &pos);
    ASSERT_LE(r, 0);
    ASSERT_GE(r, GCODE2_REPEATED);
    if (r < 0) {
      ASSERT_GE(line, 0);
      ASSERT_LT(line, st->program.lineCount);
      ASSERT_GE(pos, 0);
      ASSERT_LE(pos, int32_t(lines[size_t(line)].size()));
    }
  }
}

}  // namespace
