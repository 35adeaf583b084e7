// Arabic shaping: the link table against the Unicode Character Database, and shaping and
// display order on a table of words.
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/text/arabic.h"
#include "engine/text_arabic/script_lines.h"

namespace {

std::string Hex(char16_t c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c));
  return buf;
}

std::string Hex(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += (out.empty() ? "" : " ") + Hex(c);
  return out;
}

struct Ucd {
  std::map<char16_t, std::string> decomposition;  // presentation form -> "<kind> base..."
  std::map<char16_t, char> joining;               // ArabicShaping.txt joining type
};

Ucd ReadUcd() {
  Ucd u;
  for (const std::string& line : ScriptLines(UCD_ORACLE)) {
    std::istringstream in(line);
    std::string tag, code;
    in >> tag >> code;
    const char16_t c = static_cast<char16_t>(std::stoul(code, nullptr, 16));
    std::string rest;
    std::getline(in >> std::ws, rest);
    if (tag == "F") u.decomposition[c] = rest;
    if (tag == "J") u.joining[c] = rest.at(0);
  }
  return u;
}

std::string Expect(const char* kind, std::u16string bases) {
  std::string s = std::string("<") + kind + ">";
  for (char16_t b : bases) s += " " + Hex(b);
  return s;
}

// Every entry with forms names the forms of its own letter, and its join bits are the
// letter's joining type; the lam-alef codes name the ligatures and alef maksura keeps two
// forms by design.
TEST(ArabicTables, AgreeWithTheUnicodeCharacterDatabase) {
  const Ucd ucd = ReadUcd();
  ASSERT_GT(ucd.decomposition.size(), 500u);
  ASSERT_GT(ucd.joining.size(), 200u);
  const auto form = [&](char16_t c) {
    auto it = ucd.decomposition.find(c);
    return it == ucd.decomposition.end() ? std::string("none") : it->second;
  };
  int checked = 0;
  for (char16_t c = 0x0622; c <= 0x06D3; ++c) {
    const uint16_t link = GetArabicLink(c);
    if ((link >> 8) == 0) continue;
    SCOPED_TRACE("U+" + Hex(c));
    ++checked;
    const char16_t first = static_cast<char16_t>((c < kArabicSplitChar ? kArabicPresBlockLow : kArabicPresBlockHigh) + (link >> 8));
    if (c >= kLamAlefMadda && c <= kLamAlef) {
      const char16_t alef = u"\u0622\u0623\u0625\u0627"[c - kLamAlefMadda];
      EXPECT_EQ(ChangeLamAlef(alef), c);
      EXPECT_EQ(link & 3, LINK_RIGHT);
      EXPECT_EQ(form(first), Expect("isolated", {0x0644, alef}));
      EXPECT_EQ(form(first + 1), Expect("final", {0x0644, alef}));
      continue;
    }
    EXPECT_EQ(form(first), Expect("isolated", {c}));
    if (link & LINK_RIGHT) {
      EXPECT_EQ(form(first + 1), Expect("final", {c}));
    }
    if (link & LINK_LEFT) {
      EXPECT_EQ(form(first + 2), Expect("initial", {c}));
      EXPECT_EQ(form(first + 3), Expect("medial", {c}));
    }
    const auto j = ucd.joining.find(c);
    ASSERT_NE(j, ucd.joining.end());
    if (c == 0x0649) {
      EXPECT_EQ(j->second, 'D');
      EXPECT_EQ(link & 3, LINK_RIGHT);
      EXPECT_EQ(GetShapeClass(c), 1);
    } else {
      EXPECT_EQ(link & 3, j->second == 'R' ? 0x01 : j->second == 'D' ? 0x03 : -1) << j->second;
    }
  }
  EXPECT_EQ(checked, 75);

  // The tashkeel positions are the isolated forms, the next ones the medial forms.
  for (char16_t m = 0x064B; m <= 0x0652; ++m) {
    SCOPED_TRACE("U+" + Hex(m));
    EXPECT_TRUE(IsTashkeel(m));
    EXPECT_EQ(GetShapeClass(m), 2);
    const char16_t at = static_cast<char16_t>(0xFE70 + 2 * (m - 0x064B));
    EXPECT_EQ(form(at), Expect("isolated", {0x0020, m}));
    if (m != 0x064C && m != 0x064D) {
      EXPECT_EQ(form(at + 1), Expect("medial", {0x0640, m}));
    }
  }
}

TEST(ArabicTables, LinksOutsideTheLetterTable) {
  EXPECT_EQ(GetArabicLink(0x200D), 0x03);
  for (char16_t c : {0x206D, 0x206E, 0x206F}) EXPECT_EQ(GetArabicLink(c), LINK_TRANSPARENT);
  EXPECT_EQ(GetArabicLink(0xFE70), 0x03);
  EXPECT_EQ(GetArabicLink(0xFEDE), 0x12);
  EXPECT_EQ(GetArabicLink(0xFEFC), 0x01);
  for (char16_t c : {0x0621, 0x06D4, 0x200C, 0xFEFD, 0x0041}) EXPECT_EQ(GetArabicLink(c), 0) << Hex(c);
  EXPECT_EQ(GetShapeClass(0x0654), 3);
  EXPECT_EQ(GetShapeClass(0x0670), 3);
  EXPECT_EQ(GetShapeClass(0xFE7F), 3);
  EXPECT_EQ(GetShapeClass(0x0628), 0);
  EXPECT_EQ(ChangeLamAlef(0x0624), 0);
}

struct ShapeCase {
  const char* what;
  std::u16string logical;
  std::u16string shown;  // display order
};

// Forms: beh FE8F.., teh FE95.., yeh FEF1.., lam FEDD.., kaf FED9.., alef FE8D/FE8E, dal
// FEA9, reh FEAD/FEAE, alef maksura FEEF/FEF0, peh FB56.., farsi yeh FBFC.., veh FB6A...
const ShapeCase kShapeCases[] = {
    {"beh beh", u"\u0628\u0628", u"\uFE90\uFE91"},
    {"lam alef", u"\u0644\u0627", u" \uFEFB"},
    {"beh lam alef", u"\u0628\u0644\u0627", u" \uFEFC\uFE91"},
    {"lam alef madda", u"\u0644\u0622", u" \uFEF5"},
    {"lam alef hamza below after beh", u"\u0628\u0644\u0625", u" \uFEFA\uFE91"},
    {"number after a word", u"\u0628\u0628 12.5%", u"12.5% \uFE90\uFE91"},
    {"Arabic-Indic digits", u"\u0661\u0662", u"\u0662\u0661"},
    {"number between letters", u"\u0628" u"12" u"\u0628", u"\uFE8F" u"12" u"\uFE8F"},
    {"mark between joined letters", u"\u0628\u064E\u0628", u"\uFE90\uFE76\uFE91"},
    {"dual-joining word", u"\u0628\u064A\u062A", u"\uFE96\uFEF4\uFE91"},
    {"kaf teh alef beh", u"\u0643\u062A\u0627\u0628", u"\uFE8F\uFE8E\uFE98\uFEDB"},
    {"right-joining letters only", u"\u062F\u0627\u0631", u"\uFEAD\uFE8D\uFEA9"},
    {"alef maksura keeps two forms", u"\u0628\u0649", u"\uFEF0\uFE91"},
    {"hamza breaks joining", u"\u0628\u0621\u0628", u"\uFE8F\u0621\uFE8F"},
    {"peh farsi yeh reh", u"\u067E\u06CC\u0631", u"\uFEAE\uFBFF\uFB58"},
    {"veh veh veh", u"\u06A4\u06A4\u06A4", u"\uFB6B\uFB6D\uFB6C"},
    {"zero-width joiner", u"\u0628\u200D", u"\u200D\uFE91"},
    {"separator moved to the front", u"5.%", u"%5."},
    {"Arabic comma in a number", u"\u0628 1\u060C5", u"1\u060C5 \uFE8F"},
};

TEST(ArabicShaping, WordsInDisplayOrder) {
  for (const ShapeCase& c : kShapeCases) {
    SCOPED_TRACE(c.what);
    std::u16string dst(c.logical.size() + 4, u'#');
    EXPECT_EQ(ShapeArabicText(c.logical.data(), c.logical.size(), dst.data(), dst.size()), c.logical.size());
    EXPECT_EQ(Hex(dst.substr(0, c.shown.size())), Hex(c.shown));
    EXPECT_EQ(dst.substr(c.shown.size()), u"####") << "no terminator, nothing behind";
  }
}

TEST(ArabicShaping, MedialMarksWithTheTashkeelFlag) {
  struct Case {
    std::u16string logical, shaped;
  } cases[] = {
      {u"\u0628\u064E\u0628", u"\uFE91\uFE77\uFE90"},  // fatha between joined letters: medial
      {u"\u0628\u064C\u0628", u"\uFE91\uFE72\uFE90"},  // dammatan has no medial form
      {u"\u0628\u064E", u"\uFE8F\uFE76"},              // nothing to join to
      {u"\u0644\u064E\u0627", u"\uFEFB\uFE76 "},       // the mark of a lam-alef stays isolated
  };
  for (Case& c : cases) {
    std::u16string text = c.logical;
    EXPECT_EQ(ShapeArabicInPlace(text.data(), text.size(), 1), text.size());
    EXPECT_EQ(Hex(text), Hex(c.shaped)) << Hex(c.logical);
  }
}

TEST(ArabicShaping, NumberRuns) {
  struct Case {
    std::u16string run, out;
  } cases[] = {{u"12.5%", u"12.5%"}, {u"5.%", u"%5."}, {u"%%5", u"%%5"}, {u",.5", u".,5"}, {u"1..%", u"%.1."}};
  for (Case& c : cases) {
    std::u16string out(c.run.size(), u'#');
    ReorderNumberRun(c.run.size(), c.run.data(), out.data());
    EXPECT_EQ(Hex(out), Hex(c.out)) << Hex(c.run);
  }
  EXPECT_TRUE(IsDigitChar(u'0') && IsDigitChar(u'9') && !IsDigitChar(0x0660));
  EXPECT_TRUE(IsNumberSeparator(0x060C) && !IsNumberSeparator(u'-'));
  std::u16string s = u"abc";
  ReverseWStr(s.data(), s.size());
  EXPECT_EQ(s, u"cba");
}

// A shown text goes back to a typed one that shapes to it again; letters, marks, lam-alef,
// joiners and digit runs come back as they were typed.
TEST(ArabicShaping, ShownTextsBackToTypedOrder) {
  for (const ShapeCase& c : kShapeCases) {
    SCOPED_TRACE(c.what);
    std::u16string typed(c.shown.size(), u'#');
    typed.resize(ArabicLogicalFromShown(c.shown.data(), c.shown.size(), typed.data(), typed.size()));
    std::u16string again(typed.size(), u'#');
    ASSERT_EQ(ShapeArabicText(typed.data(), typed.size(), again.data(), again.size()), typed.size());
    EXPECT_EQ(Hex(again), Hex(c.shown));
    // A separator moved to a run's front stays there.
    if (std::string(c.what).find("separator") == std::string::npos) EXPECT_EQ(Hex(typed), Hex(c.logical));
  }
  // The room given bounds the output; a null text gives nothing.
  const std::u16string shown = u" \uFEFC\uFE91";
  char16_t out[2] = {u'#', u'#'};
  EXPECT_EQ(ArabicLogicalFromShown(shown.data(), shown.size(), out, 2), 2u);
  EXPECT_EQ(Hex(std::u16string(out, 2)), Hex(u"\u0628\u0644"));
  EXPECT_EQ(ArabicLogicalFromShown(nullptr, 3, out, 2), 0u);
}

// Refusals return 0 and leave dst as it was.
TEST(ArabicShaping, Refusals) {
  std::u16string text(300, u'\u0628');
  std::u16string dst(300, u'#');
  const std::u16string before = dst;
  EXPECT_EQ(ShapeArabicText(text.data(), 0, dst.data(), dst.size()), 0u);
  EXPECT_EQ(ShapeArabicText(text.data(), 257, dst.data(), dst.size()), 0u);
  EXPECT_EQ(ShapeArabicText(text.data(), 4, nullptr, 4), 0u);
  EXPECT_EQ(ShapeArabicText(text.data(), 4, dst.data(), 3), 0u);
  EXPECT_EQ(dst, before);
  EXPECT_EQ(ShapeArabicText(text.data(), 256, dst.data(), dst.size()), 256u);

  // Overlap either way, dst equal to src included.
  std::u16string buf(64, u'\u0628');
  const std::u16string kept = buf;
  EXPECT_EQ(ShapeArabicText(buf.data(), 8, buf.data(), 8), 0u);
  EXPECT_EQ(ShapeArabicText(buf.data(), 8, buf.data() + 7, 8), 0u);
  EXPECT_EQ(ShapeArabicText(buf.data() + 7, 8, buf.data(), 8), 0u);
  EXPECT_EQ(buf, kept);
  EXPECT_EQ(ShapeArabicText(buf.data(), 8, buf.data() + 8, 8), 8u);  // adjacent is fine
}

}  // namespace

namespace {

// Random texts of letters, marks, lam-alef pairs, digits and separators: shaping stays in
// bounds and ends, and without number characters the display order is the shaped text
// reversed.
TEST(ArabicShaping, RandomTextsBounded) {
  const std::u16string alphabet =
      u"\u0622\u0623\u0625\u0627\u0628\u062A\u062F\u0631\u0644\u0644\u0644\u0649\u064A\u06A4\u06CC"
      u"\u064B\u064C\u064E\u0651\u0670\u206E\u200D\u0621 \uFEDF\uFE8E\uFE76"
      u"0123456789%.,\u060C";
  uint32_t seed = 5108;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  for (int round = 0; round < 3000; ++round) {
    const size_t len = 1 + next() % (round % 10 ? 12 : kArabicShapeMax);
    std::u16string text(len, u' ');
    for (char16_t& c : text) c = alphabet[next() % alphabet.size()];
    std::u16string shown(len, u'#');
    ASSERT_EQ(ShapeArabicText(text.data(), len, shown.data(), len), len);
    bool numbers = false;
    for (char16_t c : text) numbers |= IsDigitChar(c) || IsNumberSeparator(c);
    if (!numbers) {
      std::u16string shaped = text;
      ShapeArabicInPlace(shaped.data(), len, 0);
      ReverseWStr(shaped.data(), len);
      ASSERT_EQ(Hex(shown), Hex(shaped)) << Hex(text);
    }
  }
}

}  // namespace
