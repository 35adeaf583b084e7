// The character store: reading texts and files into lines, building the text back, saving it,
// the line numbers, and the current and top rows.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/special/gcode/gcode_text.h"
#include "gcode2_env.h"
#include "platform/temp_root.h"
#include "support/file_read.h"

namespace {

const std::string kHeader(GCODE_HEADER_LINE, GCODE_HEADER_CHARS);

class GCode2FileTest : public GCode2Test {
 protected:
  std::string Built(int withHeader) {
    uint8_t* buf = nullptr;
    const uint32_t n = GCodeTextFromLines2(cfg, *st, &buf, withHeader);
    if (!buf) return "<null>";
    EXPECT_EQ(buf[n], 0) << "the text ends with a zero";
    EXPECT_EQ(CountingPool::live[buf] % GCODE_TEXT_BLOCK, 0u) << "whole blocks";
    std::string s(reinterpret_cast<char*>(buf), n);
    GCodeFree(buf);
    return s;
  }
  // Saves under the name as the file dialog leaves it in the file request.
  int32_t Save(const std::string& name) {
    uint8_t req[gfreq::kRecordSize] = {};
    const std::string folder = root.path();
    std::memcpy(req + gfreq::kFolder, folder.data(), std::min(folder.size(), gfreq::kFolderSize - 1));
    std::memcpy(req + gfreq::kName, name.data(), std::min(name.size(), gfreq::kNameSize - 1));
    std::memcpy(req + gfreq::kExt, "cnc", 3);
    uint8_t* buf = nullptr;
    const uint32_t n = GCodeTextFromLines2(cfg, *st, &buf, 1);
    const int32_t r = buf ? SaveGCodeFile(req, buf, n) : -2;
    GCodeFree(buf);
    return r;
  }
  void Open(const std::string& path) {
    const std::string text = tsupport::ReadFileText(path);
    ParseGCodeTextWithHeader2(cfg, *st, text.c_str());
  }
  bool SameFiles(const std::string& a, const std::string& b) {
    return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
  }
  std::string Saved(const std::string& name) { return root.path() + "/" + name + ".cnc"; }
  TempDataRoot root;
};

struct ReadCase {
  const char* name;
  std::string text;
  int rows;
  std::vector<std::string> lines;
};

TEST_F(GCode2FileTest, TextsReadAsLinesPaddedToTheRowsShown) {
  const ReadCase cases[] = {
      {"two CR LF lines", "N10 G01 X5\r\nN20\r\n", 10, {"N10 G01 X5", "N20", "", "", "", "", "", "", "", ""}},
      {"one empty line appended", "N10 G01 X5\r\nN20\r\n", 2, {"N10 G01 X5", "N20", ""}},
      {"LF alone ends a line", "N10\nN20\n\nN40", 2, {"N10", "N20", "", "N40", ""}},
      {"LF CR is one end", "A\n\rB", 1, {"A", "B", ""}},
      {"a lone CR is skipped", "A\r\rB\r\nC", 1, {"AB", "C", ""}},
      {"no line end", "abc", 1, {"abc", ""}},
      {"empty lines", "\r\n\r\n", 1, {"", "", ""}},
      {"empty text", "", 3, {"", "", ""}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    kq3w::GCodeEditor2Desc d = Editor2(uint8_t(c.rows));
    Configure(d);
    ParseGCodeText2(cfg, *st, c.text.c_str());
    EXPECT_EQ(Lines(st->program), c.lines);
    EXPECT_EQ(st->program.lineCount, int32_t(c.lines.size()));
    EXPECT_EQ(st->numberList.lineCount, int32_t(c.lines.size()) + 1) << "one number line more";
    EXPECT_EQ(st->program.lastLine, ListNth(st->program.firstLine, int(c.lines.size()) - 1));
    EXPECT_EQ(st->program.curLine, st->program.lastLine);
  }
}

TEST_F(GCode2FileTest, HighBytesAreKeptSignedAndSavedBackByteForByte) {
  const std::string golden = GCODE2_GOLDEN_DIR "/high_bytes.cnc";
  Open(golden);
  ASSERT_EQ(Lines(st->program).at(1), "(\xB0\xE9\xFF\x80 mm)");
  const TextCharNode* c = st->program.firstLine->next->first->next;
  EXPECT_EQ(c->code, 0xFFB0) << "a byte keeps the sign of an 8-bit value";
  EXPECT_EQ(c->next->next->next->code, 0xFF80);
  EXPECT_EQ(Save("program"), int32_t(tsupport::ReadFileText(golden).size()));
  EXPECT_TRUE(SameFiles(Saved("program"), golden));
  // Opened and saved once more, the file stays the same: no line is added at each save.
  Open(Saved("program"));
  EXPECT_GT(Save("again"), 0);
  EXPECT_TRUE(SameFiles(Saved("again"), Saved("program")));
}

TEST_F(GCode2FileTest, AnLfOnlyFileKeepsAllItsLines) {
  Open(GCODE2_GOLDEN_DIR "/lf_only.cnc");
  EXPECT_EQ(Lines(st->program).size(), 10u);
  EXPECT_EQ(Lines(st->program).at(3), "N40");
  EXPECT_GT(Save("unix"), 0);
  EXPECT_TRUE(SameFiles(Saved("unix"), GCODE2_GOLDEN_DIR "/lf_only_saved.cnc"));
}

TEST_F(GCode2FileTest, AFileWithoutTheHeaderLeavesTheEditorAsItWas) {
  ParseGCodeText2(cfg, *st, "N1\r\n");
  const TextLineNode* first = st->program.firstLine;
  std::string wrong = kHeader;
  wrong[10] = 'x';
  for (const std::string& text : {std::string("N2\r\n"), wrong + "\r\nN2\r\n", kHeader.substr(0, 80)}) {
    ParseGCodeTextWithHeader2(cfg, *st, text.c_str());
    EXPECT_EQ(st->program.firstLine, first);
    EXPECT_EQ(Lines(st->program).at(0), "N1");
  }
  ParseGCodeTextWithHeader2(cfg, *st, kHeader.c_str());
  EXPECT_EQ(Lines(st->program).at(0), "") << "a header alone is an empty program";
}

TEST_F(GCode2FileTest, BuiltTextEndsEveryLineAndDropsTrailingEmptyLinesWithHeader) {
  ParseGCodeText2(cfg, *st, "A\r\n\r\nB\r\n");
  std::string fillers;
  for (int i = 0; i < 7; ++i) fillers += "\r\n";
  EXPECT_EQ(Built(0), "A\r\n\r\nB\r\n" + fillers) << "without header every filler line is written";
  EXPECT_EQ(Built(1), kHeader + "\r\nA\r\n\r\nB\r\n");
  FreeGCodeEditor2Lines(cfg, *st);
  EXPECT_EQ(Built(0), "");
  EXPECT_EQ(Built(1), kHeader + "\r\n");
  EXPECT_EQ(DropEmptyLineEnds2(reinterpret_cast<const uint8_t*>("\r\n\r\n"), 4), 2u);
  EXPECT_EQ(DropEmptyLineEnds2(reinterpret_cast<const uint8_t*>("\r\n"), 2), 2u);
}

TEST_F(GCode2FileTest, ALongProgramGrowsTheBufferByWholeBlocks) {
  std::string text;
  while (text.size() < 200000) text += "N1234 G01 X12.345 Y-1.5 (" + std::to_string(text.size()) + ")\r\n";
  ParseGCodeText2(cfg, *st, text.c_str());
  EXPECT_EQ(Built(0), text + "\r\n");
  EXPECT_EQ(Built(1), kHeader + "\r\n" + text);
  EXPECT_EQ(Save("long"), int32_t(GCODE_HEADER_BYTES + text.size()));
  EXPECT_EQ(tsupport::ReadFileText(Saved("long")), kHeader + "\r\n" + text);
}

TEST_F(GCode2FileTest, AShortPoolCutsTheReadAndTheBuildFailsWhole) {
  for (long blocks : {0L, 1L, 3L, 6L}) {
    SCOPED_TRACE(blocks);
    FreeGCodeEditor2Lines(cfg, *st);
    CountingPool::failAfter = blocks;
    ParseGCodeText2(cfg, *st, "N10 G01\r\nN20\r\n");
    CountingPool::failAfter = -1;
    EXPECT_EQ(st->program.lineCount, int32_t(Lines(st->program).size()));
  }
  CountingPool::failAfter = 0;
  uint8_t* buf = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(GCodeTextFromLines2(cfg, *st, &buf, 1), 0u);
  EXPECT_EQ(buf, nullptr);
  CountingPool::failAfter = -1;
}

TEST_F(GCode2FileTest, NewLinesNumbersAndRows) {
  Configure(Editor2(3));
  ParseGCodeText2(cfg, *st, "A\r\nB\r\nC\r\n");
  TextListRec& p = st->program;
  SetCurrentRow2(cfg, *st, 1);
  EXPECT_EQ(LineText(p.curLine), "B");
  EXPECT_EQ(LineText(p.prevLine), "") << "the line current before";
  NewLine2(cfg, *st, 1);
  EXPECT_EQ(Lines(p), (std::vector<std::string>{"A", "", "B", "C", ""}));
  EXPECT_EQ(p.curRowIndex, 1);
  EXPECT_EQ(p.curLine, p.firstLine->next);
  SyncLineNumbers2(cfg, *st);
  EXPECT_EQ(Lines(st->numberList), (std::vector<std::string>{"001", "002", "003", "004", "005", "006"}));
  RemoveLastNumberLine2(cfg, *st);
  EXPECT_EQ(st->numberList.lineCount, 5);
  EXPECT_EQ(LineText(st->numberList.lastLine), "005");
  NewLine2(cfg, *st, 0);
  EXPECT_EQ(p.curRowIndex, 5);
  EXPECT_EQ(p.curLine, p.lastLine);

  SetTopRow2(cfg, *st, 3);
  EXPECT_EQ(LineText(p.topLine), "C");
  EXPECT_EQ(st->numberList.topIndex, 3);
  SetTopRow2(cfg, *st, 2);
  EXPECT_EQ(LineText(p.topLine), "B") << "moved back by one";
  SetTopRow2(cfg, *st, 99);
  EXPECT_EQ(p.topIndex, 5) << "at most the last line";
  EXPECT_EQ(p.topLine, p.lastLine);
  SetTopRow2(cfg, *st, -4);
  EXPECT_EQ(p.topIndex, 0);
  EXPECT_EQ(p.topLine, p.firstLine);
  SetCurrentRow2(cfg, *st, 3);
  EXPECT_EQ(LineText(p.curLine), "C");
  SetCurrentRow2(cfg, *st, 9);
  EXPECT_EQ(p.curLine, nullptr) << "past the last line";
  EXPECT_EQ(st->numberList.curRowIndex, 9);
  SetCurrentRow2(cfg, *st, 2);
  EXPECT_EQ(LineText(p.curLine), "B") << "found again from the first line";
}

TEST_F(GCode2FileTest, NewClearsTheStoreAndAReadResetsTheView) {
  Configure(Editor2(4));
  ParseGCodeText2(cfg, *st, "A\r\nB\r\nC\r\nD\r\nE\r\n");
  TextListRec& p = st->program;
  SetTopRow2(cfg, *st, 3);
  SetCurrentRow2(cfg, *st, 4);
  p.firstCol = 7, p.selStart = 2, p.selEnd = 5, p.modified = 1, p.repaint = 0, p.prevInputMode = 4;
  ResetGCodeEditor2View(cfg, *st);
  EXPECT_EQ(p.topIndex, 0);
  EXPECT_EQ(p.topLine, p.firstLine);
  EXPECT_EQ(st->numberList.topLine, st->numberList.firstLine);
  EXPECT_EQ(p.curLine, p.firstLine);
  EXPECT_EQ(p.curLine->caret, p.firstLine->first);
  EXPECT_EQ(p.curRowIndex, 0);
  EXPECT_EQ(p.firstCol, 0);
  EXPECT_EQ(p.selStart + p.selEnd + p.modified + p.prevInputMode, 0);
  EXPECT_EQ(p.repaint, 1);
  EXPECT_EQ(Lines(p).size(), 6u) << "the text stays";

  p.modified = 1;
  ClearGCodeEditor2(cfg, *st);
  EXPECT_EQ(Lines(p), (std::vector<std::string>{"", "", "", ""})) << "as many empty lines as rows shown";
  EXPECT_EQ(Lines(st->numberList), (std::vector<std::string>{"001", "002", "003", "004", "005"}));
  EXPECT_EQ(p.inputMode, -1);
  EXPECT_EQ(p.prevInputMode, -1);
  EXPECT_EQ(p.curLine, p.firstLine);
  EXPECT_EQ(p.modified, 0);
  EXPECT_EQ(p.repaint, 1);
}

}  // namespace
