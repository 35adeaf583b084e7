// The string commands and the number and clock text commands (a logger source: the live macro
// tests), written by the project writer and run by the interpreter on panel words; number texts
// against the Python oracle.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/neighbours.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/text/dbcs.h"
#include "kq3_text_blocks.h"
#include "kq3_macro.h"
#include <nlohmann/json.hpp>
#include "macro_env.h"
#include "platform/msgbox.h"
#include "tests/support/python_lines.h"

#ifndef TAVREL_TEST_SOURCE_ROOT
// The oracle script's path is built from this root, so with the fallback "." the Python
// comparisons find it only when the tests run from the source tree's top directory.
#define TAVREL_TEST_SOURCE_ROOT "."
#endif
#ifndef MCR_MATH_PYTHON3
#define MCR_MATH_PYTHON3 "/usr/bin/python3"
#endif

namespace {

constexpr size_t kSysWords = 2048;

// Each test places texts in panel words, runs a small macro over them and reads the result words
// back. The fixture owns the panel words, the system words and the macro code, because the engine
// is handed raw pointers to them.
class McrStringTest : public ::testing::Test {
 protected:
  McrAreas areas;
  std::vector<uint16_t> sys = std::vector<uint16_t>(kSysWords);
  std::unique_ptr<McrContext> ctx = std::make_unique<McrContext>();
  // Kept as a member because the code region and the context point into its bytes, which have to
  // live for the whole run. Assigning a new block makes the old pointers stale, so both are set
  // again before each run.
  kq3w::MacroBlock block;

  void SetUp() override {
    // Drops message boxes left by earlier tests, so the check in TearDown counts only those raised
    // by this one.
    plat::TakeRecordedMessageBoxes();
    BindSysArea(reinterpret_cast<uint8_t*>(sys.data()), kSysWords);
    // The system area is registered twice, through the bind call and through the pointer table,
    // and both have to name the same buffer. The table takes the index of the last word, 2047, not
    // the count.
    PtrTable.slot[PPT_SYS_AREA] = reinterpret_cast<uintptr_t>(sys.data());
    PtrTable.slot[PPT_LAST_SYS_WORD] = kSysWords - 1;
    // A nonzero fill makes a missing terminator visible: a command that forgets its NUL leaves
    // 0xEE bytes behind its text, and Text() then returns more than was expected.
    std::memset(areas.words0, 0xEE, sizeof areas.words0);
  }
  void TearDown() override {
    // Clears the engine's pointers before the fixture's buffers are destroyed, so that no later
    // test reaches freed memory through them.
    SetMcrCodeRegion(nullptr, nullptr);
    BindSysArea(nullptr, 0);
    PtrTable.slot[PPT_SYS_AREA] = PtrTable.slot[PPT_LAST_SYS_WORD] = 0;
    EXPECT_TRUE(plat::TakeRecordedMessageBoxes().empty());
  }

  // Runs the commands (given as mnemonic and operand texts), then END.
  void Run(const std::vector<std::pair<std::string, std::vector<std::string>>>& cmds) {
    // Operand texts are parsed into records and END is appended here, so callers list only the
    // commands under test. Commands given in one call share one macro and see each other's results
    // in order.
    kq3w::McrList list;
    for (const auto& [op, args] : cmds) {
      std::vector<kq3w::McrOperand> o;
      for (const std::string& a : args) o.push_back(kq3w::ParseMcrOperand(a));
      list.push_back(kq3w::McrOp(op, o));
    }
    list.push_back(kq3w::McrOp("END"));
    block = kq3w::BuildMacroBlock({{"m", list}}, {});
    SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
    // Execution starts at the offset the writer recorded for macro "m", not at the start of the
    // block. With unlimited steps a single slice has to reach END, which is why any state but DONE
    // fails below.
    InitMcrContext(ctx.get(), block.bytes.data() + block.macros.at("m"), block.bytes.data(), nullptr, nullptr,
                   MCR_SLOT_FIRST, MCR_STEPS_UNLIMITED);
    RunMacroSlice_Locked(ctx.get());
    ASSERT_EQ(ctx->state, MCR_STATE_DONE);
  }
  uint8_t* Bytes(size_t word) { return reinterpret_cast<uint8_t*>(areas.words0 + word); }
  // Copies the terminator too, so a text of n characters needs n + 1 bytes from the given word on.
  // Word 20 starts at byte 40, which leaves 40 bytes before a second text at word 40.
  void PutText(size_t word, const std::string& t) { std::memcpy(Bytes(word), t.c_str(), t.size() + 1); }
  std::string Text(size_t word) {
    const uint8_t* b = Bytes(word);
    // The area is taken as 256 words, so word 253 leaves 2 * 3 = 6 bytes. The scan stops there
    // even without a NUL, and the check then reports the missing terminator.
    const size_t room = 2 * (256 - word);
    size_t n = 0;
    while (n < room && b[n]) ++n;
    EXPECT_LT(n, room) << "text at word " << word << " has no NUL inside its area";
    return std::string(reinterpret_cast<const char*>(b), n);
  }
  uint16_t Word(size_t w) { return areas.words0[w]; }
  // The lower word holds the low half: words 0x86A0, 0x0001 read as 0x186A0, which is 100000.
  uint32_t Word32(size_t w) { return areas.words0[w] | uint32_t(areas.words0[w + 1]) << 16; }
  static std::string W(size_t w) { return "w0:" + std::to_string(w); }
  static std::string C(uint32_t v) { return "#" + std::to_string(v); }

  void SetClock() {  // 5 January 2024 13:07:09
    // The bytes are BCD, lowest unit first: seconds, minutes, hours, then day, month, year. Hour
    // 13 is therefore written 0x13, not 13.
    const uint8_t t[3] = {0x09, 0x07, 0x13}, d[3] = {0x05, 0x01, 0x24};
    WriteSysBytes(84, t, 3);
    WriteSysBytes(88, d, 3);
  }
};

TEST_F(McrStringTest, SearchCompareAndMeasure) {
  struct Case {
    const char* op;
    const char* b;
    const char* c;  // a text, or null for the value
    uint32_t value;
    uint16_t want;
  };
  // 65535 is -1 in a 16-bit word and stands for "not found" as well as "less". Searching for 0
  // finds the terminator, so "abc" gives 3. Bytes compare unsigned: 0xC8 is greater than 0x41,
  // though it would be negative as a signed char. A STRNCMP over 0 characters gives equal.
  const Case cases[] = {
      {"STRCHR", "abc", nullptr, 'c', 2},      {"STRCHR", "abc", nullptr, 'x', 65535},
      {"STRCHR", "abc", nullptr, 0, 3},        {"STRCHR", "abc", nullptr, 0x163, 2},  // low byte only
      {"STRICMP", "abc", "ABD", 0, 65535},     {"STRICMP", "abc", "ab", 0, 1},
      {"STRICMP", "ABC", "abc", 0, 0},         {"STRCMP", "abc", "ABC", 0, 1},
      {"STRCMP", "a\xC8", "a\x41", 0, 1},      {"STRCMP", "a\x41", "a\xC8", 0, 65535},
      {"STRCMP", "ab", "abc", 0, 65535},       {"STRCMP", "same", "same", 0, 0},
      {"STRNCMP", "ab\xC8z", "ab\x10z", 2, 0}, {"STRNCMP", "ab\xC8z", "ab\x10z", 3, 1},
      {"STRNCMP", "\x90", "\x91", 1, 65535},   {"STRNCMP", "abc", "abd", 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.op) + " " + k.b);
    PutText(20, k.b);
    std::vector<std::string> args = {W(0), W(20)};
    if (k.c) PutText(40, k.c);
    if (k.c) args.push_back(W(40));
    // STRCHR takes a value in place of the second text, STRNCMP takes a count after it, and the
    // plain compares take no value at all.
    if (!k.c || std::string(k.op) == "STRNCMP") args.push_back(C(k.value));
    Run({{k.op, args}});
    EXPECT_EQ(Word(0), k.want);
  }
  PutText(20, "hello");
  // A wide text holds one character per word, so WSTRLEN counts words where STRLEN counts bytes.
  areas.words0[40] = u'x';
  areas.words0[41] = u'y';
  areas.words0[42] = 0;
  Run({{"STRLEN", {W(0), W(20)}}, {"WSTRLEN", {W(1), W(40)}}});
  EXPECT_EQ(Word(0), 5);
  EXPECT_EQ(Word(1), 2);
}

TEST_F(McrStringTest, CopyJoinAndPlace) {
  PutText(20, "abc");
  PutText(30, "de");
  Run({{"STRCPY", {W(0), W(20)}}, {"STRCAT", {W(0), W(30)}}});
  EXPECT_EQ(Text(0), "abcde");

  // 37: three characters end on byte 5, bytes 0-2 untouched; eight give their last six.
  std::memcpy(Bytes(0), "XYZxyzQQ", 8);
  // The last character lands on byte 5, so "abc" fills bytes 3 to 5. No NUL is written, hence the
  // comparison of eight raw bytes instead of Text().
  Run({{"STRRIGHT", {W(0), W(20), C(5)}}});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes(0)), 8), "XYZabcQQ");
  PutText(20, "12345678");
  Run({{"STRRIGHT", {W(0), W(20), C(5)}}});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes(0)), 8), "345678QQ");

  // 38 at an odd byte, 39 without a NUL.
  std::memcpy(Bytes(0), "........", 8);
  PutText(20, "ab");
  Run({{"STRPUT", {W(0), W(20), C(3)}}});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes(0)), 8), "...ab...");
  Run({{"STRSPC", {W(0), C(3)}}});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes(0)), 8), "   ab...");
}

// Texts cut at their area's end, ended there; sources without a NUL end at the area's end.
TEST_F(McrStringTest, AreaEdges) {
  PutText(20, "abcdefghijkl");
  // Word 253 leaves 6 bytes: five characters and the NUL. The join below starts at word 250 with
  // 12 bytes, so "xy" takes nine more characters before its NUL.
  Run({{"STRCPY", {W(253), W(20)}}});
  EXPECT_EQ(Text(253), "abcde");
  PutText(250, "xy");
  Run({{"STRCAT", {W(250), W(20)}}});
  EXPECT_EQ(Text(250), "xyabcdefghi");
  // The 50 spaces stop after the 4 bytes left from word 254. STRPUT then starts on the very last
  // byte of the area and has room for "a" alone.
  Run({{"STRSPC", {W(254), C(50)}}, {"STRPUT", {W(255), W(20), C(1)}}});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes(254)), 4), "   a");
  // A source filling its area to the end without a NUL.
  std::memset(Bytes(254), 'z', 4);
  Run({{"STRLEN", {W(0), W(254)}}, {"STRCPY", {W(20), W(254)}}, {"STRCHR", {W(1), W(254), C(0)}}});
  EXPECT_EQ(Word(0), 4);
  EXPECT_EQ(Text(20), "zzzz");
  EXPECT_EQ(Word(1), 4);
  // Number and clock texts into the last word: one character and its NUL.
  SetClock();
  Run({{"DECTXT16", {W(255), C(4242), C(0)}}, {"TIMETXT", {W(200), C(0)}}});
  EXPECT_EQ(Text(255), "4");
  Run({{"STAMPTXT", {W(254), C(1)}}});
  EXPECT_EQ(Text(200), "130709");
  EXPECT_EQ(Text(254), "24J");
  const uint32_t big = 0x7E967699;  // about 1e38: 48 characters with nine decimals
  Run({{"FTXT", {W(240), C(big), C(9)}}});
  EXPECT_EQ(Text(240).size(), 31u);
}

TEST_F(McrStringTest, NumberTextsAgainstPython) {
  struct Case {
    const char* op;
    const char* kind;  // oracle line kind
    uint32_t value, digits;
    // The same bits read differently by command: 0xFFFB is -5 for FIXS16, while a FIXU16 value
    // stays positive. Float cases leave this at 0, as the oracle gets their bit pattern instead.
    int64_t shown;     // the value the oracle formats
  };
  std::vector<Case> cases = {
      {"DECTXT16", "dec", 42, 5, 42},         {"DECTXT32", "dec", 123456, 3, 123456},
      {"DECTXT32", "dec", 123456, 20, 123456}, {"DECTXT16", "dec", 65535, 0, 65535},
      {"FIXS16", "fix", 0xFFFB, 2, -5},       {"FIXS16", "fix", 5, 3, 5},
      {"FIXU16", "fix", 65531, 2, 65531},     {"FIXS16", "fix", 1234, 9, 1234},  // limited to 5
      {"FIXS32", "fix", 0x80000000u, 10, INT32_MIN}, {"FIXU32", "fix", 0xFFFFFFFFu, 12, 0xFFFFFFFFu},
      {"FIXU16", "fix", 0, 0, 0},
  };
  // A fixed seed gives the same random cases on every run, so a failure can be repeated.
  std::mt19937 rng(68);
  auto bits = [](float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
  };
  for (float f : {3.14159f, -2.5f, 1e38f, 0.0f, 65535.5f, -1e-3f}) cases.push_back({"FTXT", "flt", bits(f), 2, 0});
  cases.push_back({"FTXT", "flt", bits(3.14159f), 15, 0});
  cases.push_back({"FTXT", "flt", bits(1e38f), 9, 0});
  std::uniform_real_distribution<float> d(-1e7f, 1e7f);
  for (int i = 0; i < 40; ++i) cases.push_back({"FTXT", "flt", bits(d(rng)), uint32_t(rng() % 10), 0});

  std::vector<std::string> lines;
  for (const Case& k : cases) {
    const std::string op = k.op;
    const bool fixed = op.rfind("FIX", 0) == 0;
    // Only the oracle's digit count is limited, to 5 for the 16-bit fixed commands and 10 for the
    // 32-bit ones. The command itself still gets the raw count, so FIXU32 with 12 digits has to
    // apply the limit of 10 on its own.
    const uint32_t digits = !fixed ? k.digits : std::min(k.digits, op.back() == '6' ? 5u : 10u);
    const int64_t shown = std::string(k.kind) == "flt" ? int64_t(k.value) : k.shown;
    lines.push_back(std::string(k.kind) + " " + std::to_string(shown) + " " + std::to_string(digits));
  }
  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/core_macro/text_oracle.py";
  const std::vector<std::string> want = tsupport::PythonLines(
      [&](const std::string& i, const std::string& o) { return std::vector<std::string>{script, i, o}; }, lines,
      "text_oracle.py", MCR_MATH_PYTHON3);
  ASSERT_EQ(want.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // Values of 32 bits are read from words 150 and 151, low word first, well clear of the result
    // at word 0. The 16-bit commands take theirs as a constant.
    const bool wide = std::string(cases[i].op).find("32") != std::string::npos || std::string(cases[i].op) == "FTXT";
    areas.words0[150] = uint16_t(cases[i].value);
    areas.words0[151] = uint16_t(cases[i].value >> 16);
    Run({{cases[i].op, {W(0), wide ? "w0:150" : C(cases[i].value), C(cases[i].digits)}}});
    EXPECT_EQ(Text(0), want[i]);
  }
}

TEST_F(McrStringTest, TextToNumber) {
  struct Case {
    const char* op;
    const char* text;
    uint32_t length, frac, want;
  };
  // A length of 0 reads the whole text, while 2 takes only "12" from "1234". Two fraction digits
  // turn "+12.5" into 1250. A stray letter, an empty text or a value beyond the range, such as
  // 70000 for 16 bits, gives 0.
  const Case cases[] = {
      {"TXT2S16", "+12.5", 0, 2, 1250}, {"TXT2S16", "12a", 0, 0, 0},    {"TXT2S16", "1234", 2, 0, 12},
      {"TXT2S16", "-7", 0, 0, 0xFFF9},  {"TXT2U16", "65535", 0, 0, 65535}, {"TXT2U16", "70000", 0, 0, 0},
      {"TXT2S32", "-100000", 0, 0, uint32_t(-100000)}, {"TXT2U32", "4000000000", 0, 0, 4000000000u},
      {"TXT2U32", "", 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.op) + " " + k.text);
    PutText(20, k.text);
    // The marker in word 1 shows that a 16-bit command leaves the following word alone.
    areas.words0[0] = areas.words0[1] = 0x5A5A;
    Run({{k.op, {W(0), W(20), C(k.length), C(k.frac)}}});
    if (std::string(k.op).find("16") != std::string::npos) {
      EXPECT_EQ(Word(0), k.want);
      EXPECT_EQ(Word(1), 0x5A5A);
    } else {
      EXPECT_EQ(Word32(0), k.want);
    }
  }
  PutText(20, "+2.75xyz");
  Run({{"TXT2F", {W(0), W(20), C(5)}}});
  float f;
  const uint32_t v = Word32(0);
  std::memcpy(&f, &v, 4);
  EXPECT_FLOAT_EQ(f, 2.75f);
}

TEST_F(McrStringTest, ClockTexts) {
  SetClock();
  struct Case {
    const char* op;
    uint32_t b, c;
    const char* want;
  };
  // In the SRC commands a third operand of 1000 and up selects the plain forms: SRCDATE with 1003
  // gives the same "24JAN" as DATETXT with 3. Smaller numbers select forms with separators, and
  // unknown ones give an empty text.
  const Case cases[] = {
      {"TIMETXT", 0, 0, "130709"},          {"TIMETXT", 1, 0, "1307"},
      {"DATETXT", 0, 0, "240105"},          {"DATETXT", 1, 0, "2401"},
      {"DATETXT", 2, 0, "24JAN05"},         {"DATETXT", 3, 0, "24JAN"},
      {"STAMPTXT", 0, 0, "240105_130709"},  {"STAMPTXT", 1, 0, "24JAN05_130709"},
      {"STAMPTXT", 2, 0, "240105_1307"},    {"STAMPTXT", 9, 0, "24JAN05_1307"},
      {"SRCTIME", 1000, 1000, "130709"},    {"SRCTIME", 1000, 1001, "1307"},
      {"SRCTIME", 1000, 0, "13:07"},        {"SRCTIME", 1000, 1, "13:07:09"},
      {"SRCTIME", 1000, 4, "01:07:09 PM"},  {"SRCTIME", 1000, 5, ""},
      {"SRCDATE", 1000, 1000, "240105"},    {"SRCDATE", 1000, 1003, "24JAN"},
      {"SRCDATE", 1000, 0, "05/01/24"},     {"SRCDATE", 1000, 8, "24-01-05"},
      {"SRCDATE", 1000, 27, "2024-01-05"},  {"SRCDATE", 1000, 9, ""},
      {"SRCDATE", 5, 0, ""},                {"SRCTIME", 5, 1000, ""},
      {"SRCTXT16", 1000, 42, "0042"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.op) + " " + std::to_string(k.b) + " " + std::to_string(k.c));
    // Old text in the result makes the empty cases count: a command that wrote nothing would leave
    // "old" there.
    PutText(0, "old");
    const std::string op = k.op;
    if (op == "SRCTXT16")
      Run({{k.op, {W(0), C(k.b), C(k.c), C(4)}}});
    else if (op.rfind("SRC", 0) == 0)
      Run({{k.op, {W(0), C(k.b), C(k.c)}}});
    else
      Run({{k.op, {W(0), C(k.b)}}});
    EXPECT_EQ(Text(0), k.want);
  }
}

// The double-byte tables the writer makes from glibc's GBK converter, against Python's gbk
// codec: 8-bit texts hold a character trail byte first, as the tables index it.
TEST_F(McrStringTest, DoubleByteRoundTrip) {
  const std::vector<uint8_t> toWide = kq3w::BuildDbcsToWideBlock(), toDbcs = kq3w::BuildWideToDbcsBlock();
  std::vector<uint8_t> image(toWide);
  image.insert(image.end(), toDbcs.begin(), toDbcs.end());
  // Both tables lie in one image, the second starting where the first ends, so its offset is the
  // size of the first.
  InitDbcsTables(kq3::LeView(image.data(), image.size()), 0, uint32_t(toWide.size()));
  const uint32_t saved = ProjectRecord[48];
  // Runs on every way out, including a failed ASSERT. It is declared after the image and so
  // destroyed before it, which detaches the tables while their bytes still exist.
  struct Restore {
    uint32_t v;
    ~Restore() {
      ProjectRecord[48] = v;
      InitDbcsTables(kq3::LeView(), 0, 0);
    }
  } restore{saved};

  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/core_macro/text_oracle.py";
  const std::vector<std::string> sample = tsupport::PythonLines(
      [&](const std::string& i, const std::string& o) { return std::vector<std::string>{script, i, o}; },
      {"gbk 68 50", "gbk 1968 50", "gbk 7 50"}, "text_oracle.py", MCR_MATH_PYTHON3);
  ASSERT_EQ(sample.size(), 3u);
  for (const std::string& line : sample) {
    SCOPED_TRACE(line);
    // A plain character goes last: before a pair its following byte would read as a lead byte.
    std::string text;
    std::u16string wide;
    std::istringstream in(line);
    for (std::string item; in >> item;) {
      // Each item is four hex digits of the pair, one separator, then the wide code in hex.
      const unsigned pair = std::stoul(item.substr(0, 4), nullptr, 16), code = std::stoul(item.substr(5), nullptr, 16);
      text.push_back(char(pair & 0xFF));
      text.push_back(char(pair >> 8));
      wide.push_back(char16_t(code));
    }
    text += "A";
    wide += u"A";
    ProjectRecord[48] = saved | 1;
    PutText(0, text);
    Run({{"DB2WIDE", {W(250), W(110), W(0)}}});
    ASSERT_EQ(Word(250), wide.size());
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(areas.words0 + 110), wide.size()), wide);
    EXPECT_EQ(Word(110 + wide.size()), 0);
    // Wipes the source text, so the way back cannot pass on bytes left from the way out.
    std::memset(Bytes(0), 0xEE, 110);
    Run({{"WIDE2DB", {W(251), W(0), W(110)}}});
    EXPECT_EQ(Word(251), wide.size());
    EXPECT_EQ(Text(0), text);
  }

  // 345 stops at a character above 255 without a back table; 344 at a pair without a mapping.
  ProjectRecord[48] = saved | 1;
  ASSERT_EQ(WideRowTable()[0x0E], nullptr);
  const char16_t stop[] = {u'x', 0x0E01, u'y', 0};
  std::memcpy(areas.words0 + 110, stop, sizeof stop);
  Run({{"WIDE2DB", {W(251), W(0), W(110)}}});
  EXPECT_EQ(Word(251), 1);
  EXPECT_EQ(Text(0), "x");
  // The literal is split because "\x81B" would be read as a single hex escape. Bytes 0x7F and 0x81
  // form the pair 0x817F, which GBK does not map, so only "A" is converted.
  PutText(0, "A\x7F\x81" "B");
  Run({{"DB2WIDE", {W(250), W(110), W(0)}}});
  EXPECT_EQ(Word(250), 1);
  EXPECT_EQ(Word(110), u'A');
  EXPECT_EQ(Word(111), 0);

  // The option off: nothing converted, empty results.
  ProjectRecord[48] = saved & ~1u;
  PutText(0, "abc");
  Run({{"DB2WIDE", {W(250), W(110), W(0)}}, {"WIDE2DB", {W(251), W(20), W(110)}}});
  EXPECT_EQ(Word(250), 0);
  EXPECT_EQ(Word(110), 0);
  EXPECT_EQ(Word(251), 0);
  EXPECT_EQ(Text(20), "");
}

// A macro written from JSON: literal texts into panel words, then the four-operand records.
TEST_F(McrStringTest, JsonMacroWithLiteralTexts) {
  // The JSON escape for NUL ends each text inside its words. Word 21 starts at the third character
  // of "ab1234", so three digits from there read 123. The two texts agree over 2 characters and
  // differ at the third, where '1' is below '9'.
  const nlohmann::json j = nlohmann::json::parse(R"({"m": [
      {"op": "MovS_WS", "args": ["w0:20"], "text": "ab1234\u0000"},
      {"op": "MovS_WS", "args": ["w0:30"], "text": "ab9\u0000"},
      {"op": "STRNCMP", "args": ["w0:0", "w0:20", "w0:30", "#2"]},
      {"op": "STRNCMP", "args": ["w0:1", "w0:20", "w0:30", "#3"]},
      {"op": "TXT2U32", "args": ["w0:2", "w0:21", "#3", "#0"]},
      {"op": "END"}]})");
  block = kq3w::BuildMacroBlock(kq3w::McrListsFromJson(j), {});
  SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
  InitMcrContext(ctx.get(), block.bytes.data() + block.macros.at("m"), block.bytes.data(), nullptr, nullptr,
                 MCR_SLOT_FIRST, MCR_STEPS_UNLIMITED);
  RunMacroSlice_Locked(ctx.get());
  ASSERT_EQ(ctx->state, MCR_STATE_DONE);
  EXPECT_EQ(Word(0), 0);
  EXPECT_EQ(Word(1), 65535);
  EXPECT_EQ(Word32(2), 123u);
}

}  // namespace
