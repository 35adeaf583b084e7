// Word rules: per-character colours, the check result and its position, and the program check.
#include <cctype>
#include <cstring>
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
