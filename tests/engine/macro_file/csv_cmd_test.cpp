// The CSV field commands on files that Python's csv module writes (comma and tab, 8-bit and
// UTF-16 with its mark, larger than one chunk), fields compared with csv.reader's.
#include "file_env.h"

#ifndef TAVREL_TEST_SOURCE_ROOT
#define TAVREL_TEST_SOURCE_ROOT "."
#endif

namespace mftest {
namespace {

// Index in sys of the status a field command leaves. The tests below expect 0 for a field read,
// 65533 for text that does not convert, 65534 for a field that is not there or a failed load, and
// 65535 when the record is not the open CSV file.
constexpr size_t kStatus = 522;

class McrCsvTest : public McrFileTest {
 protected:
  // Only one CSV file can be open at a time, so each test gives its own back while the base
  // fixture still stands.
  void TearDown() override {
    Close();
    McrFileTest::TearDown();
  }
  // Opens C:\<name> into the record at word 0 with the mode.
  void Open(const std::string& name, int mode = 5) {
    PutText(50, "C:\\" + name);
    Run({{"FOPEN", {"w0:0", "w0:50", "#" + std::to_string(mode)}}});
  }
  void Close() { Run({{"FCLOSE", {"w0:201", "w0:0"}}}); }
  // One field command into word 100; gives the status word.
  uint16_t Field(const std::string& op, uint16_t row, uint16_t col) {
    // Row and column go in as immediate numbers and count from 0: row 0, column 1 of "12, 34,-7"
    // is 34.
    Run({{op, {"w0:100", "w0:0", "#" + std::to_string(row), "#" + std::to_string(col)}}});
    return sys[kStatus];
  }
  std::string Field8(uint16_t row, uint16_t col, uint16_t* status) {
    // The fill covers more than the longest text and its terminator, so text left by an earlier
    // query cannot pass as the result and a missing terminator shows as trailing Z's.
    std::memset(Bytes(100), 0x5A, 300);
    *status = Field("CSVTEXT", row, col);
    return Text(100);
  }
  std::string Field16(uint16_t row, uint16_t col, uint16_t* status) {
    std::memset(Bytes(100), 0x5A, 300);
    *status = Field("CSVTEXT", row, col);
    std::string s;
    if (*status) return s;
    // Area w0 ends at word 256, which bounds the walk when no terminator was written.
    for (size_t i = 100; i < 256 && areas.words0[i]; ++i) {
      // Checked before the cast to char, which would drop the high byte and could make a wrong
      // character look right.
      EXPECT_LT(areas.words0[i], 128) << "wide character at " << row << "," << col;
      s.push_back(char(areas.words0[i]));
    }
    return s;
  }
};

TEST_F(McrCsvTest, FieldsMatchPythonsReaderInEveryFormat) {
  // Forwards, backwards (rows and columns), far rows in later chunks, past the ends.
  const std::vector<std::pair<int, int>> queries = {{0, 0}, {0, 2}, {5, 1}, {2, 1}, {2, 0}, {700, 2}, {699, 4},
                                                    {1199, 0}, {1199, 2}, {3, 5}, {3, 6}, {1200, 0}, {40, 1},
                                                    {40, 0}, {0, 1}, {1500, 0}, {1100, 3}};
  std::vector<std::string> lines;
  for (auto [r, c] : queries) lines.push_back(std::to_string(r) + " " + std::to_string(c));
  for (const char* delim : {"comma", "tab"})
    for (const char* enc : {"8bit", "utf16"}) {
      const std::string name = std::string(delim) + "_" + enc + ".csv";
      const std::vector<std::string> want = tsupport::PythonLines(
          [&](const std::string& in, const std::string& out) {
            return std::vector<std::string>{TAVREL_TEST_SOURCE_ROOT "/tests/engine/macro_file/csv_oracle.py",
                                            Host("C/" + name), delim, enc, "1200", in, out};
          },
          lines, "csv oracle");
      ASSERT_EQ(want.size(), queries.size());
      // A smaller file could be answered from its first chunk, and the moves between chunks would
      // go untested.
      ASSERT_GT(std::filesystem::file_size(Host("C/" + name)), 16384u * 2);
      Open(name);
      ASSERT_NE(Rec(0).handle, 0u);
      // All queries share one open file, so each starts from the position the last one left: row 5
      // to row 2 goes back by rows, then column 1 to column 0 goes back within the row.
      for (size_t i = 0; i < queries.size(); ++i) {
        uint16_t status = 0;
        const auto [r, c] = queries[i];
        const std::string got = std::string(enc) == "utf16" ? Field16(r, c, &status) : Field8(r, c, &status);
        // The oracle's mark for a field that is not in the file; an empty field that exists must
        // still give status 0.
        if (want[i] == "<none>") {
          EXPECT_EQ(status, 65534) << name << " " << r << "," << c;
        } else {
          EXPECT_EQ(status, 0) << name << " " << r << "," << c;
          EXPECT_EQ(got, want[i]) << name << " " << r << "," << c;
        }
      }
      Close();
      EXPECT_EQ(W(201), 0);
    }
}

TEST_F(McrCsvTest, NumbersAndTheirFailures) {
  WriteHost("C/n.csv", "12, 34,-7\r\nabc,65536,1.5\r\n-40000,4294967295,x\r\n");
  Open("n.csv");
  struct Case {
    const char* op;
    uint16_t row, col, status;
    uint32_t value;  // 16-bit commands: the low word
  };
  // The limits decide the failures: 65536 is one too many for CSVU16 but fits CSVU32, and -40000
  // is below CSVS16's range but fits CSVS32. -7 in 16 bits is 0xFFF9, and the space before 34 is
  // skipped.
  const Case cases[] = {
      {"CSVS16", 0, 1, 0, 34},          {"CSVS16", 0, 2, 0, 0xFFF9},     {"CSVS16", 1, 0, 65533, 0x7777},
      {"CSVU16", 1, 1, 65533, 0x7777},  {"CSVU32", 1, 1, 0, 65536},      {"CSVS16", 2, 0, 65533, 0x7777},
      {"CSVS32", 2, 0, 0, uint32_t(-40000)}, {"CSVU32", 2, 1, 0, 4294967295u}, {"CSVU16", 0, 0, 0, 12},
      {"CSVS32", 2, 2, 65533, 0x77777777}, {"CSVS16", 3, 0, 65534, 0x7777},
  };
  for (const Case& c : cases) {
    // Both words are preset because a failed command must leave its destination alone: 0x7777
    // after a 16-bit one, 0x77777777 after a 32-bit one.
    areas.words0[100] = areas.words0[101] = 0x7777;
    EXPECT_EQ(Field(c.op, c.row, c.col), c.status) << c.op << " " << c.row << "," << c.col;
    const bool wide = std::string(c.op).find("32") != std::string::npos;
    const uint32_t v = wide ? (areas.words0[100] | uint32_t(areas.words0[101]) << 16) : areas.words0[100];
    EXPECT_EQ(v, c.value) << c.op << " " << c.row << "," << c.col;
  }
  EXPECT_EQ(Field("CSVF", 1, 2), 0);
  float f;
  std::memcpy(&f, &areas.words0[100], 4);
  EXPECT_FLOAT_EQ(f, 1.5f);
}

TEST_F(McrCsvTest, LongFieldIsCutAndThePositionKept) {
  WriteHost("C/long.csv", std::string(200, 'L') + ",next\r\nrow1\r\n");
  Open("long.csv");
  uint16_t status = 0;
  // Of the 200 characters 129 are kept, with the terminator at byte 129. The other 71 must still
  // be passed over, or the next query would find them instead of "next".
  EXPECT_EQ(Field8(0, 0, &status), std::string(129, 'L'));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Bytes(100)[129], 0);
  EXPECT_EQ(Field8(0, 1, &status), "next");
  EXPECT_EQ(Field8(1, 0, &status), "row1");
  EXPECT_EQ(Field8(0, 0, &status).size(), 129u);
  // A small destination keeps its terminator inside its area.
  Run({{"CSVTEXT", {"w0:254", "w0:0", "#0", "#1"}}});
  // Words 254 and 255 are the last 4 bytes of the area, so "next" loses its t to make room for the
  // terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes(254)), 4), std::string("nex\0", 4));
}

TEST_F(McrCsvTest, OnlyTheOpenCsvFileIsRead) {
  WriteHost("C/a.csv", "1,2\r\n");
  WriteHost("C/b.csv", "3,4\r\n");
  // Mode 0 opens the file, but not as a CSV file, so the field command does not accept the record.
  Open("a.csv", 0);
  EXPECT_EQ(Field("CSVU16", 0, 0), 65535);
  Close();
  Open("a.csv");
  // The refused FOPEN below clears the handle in the record at word 0; without this copy a.csv
  // could be neither read nor closed. The path at word 50 ends well before word 60.
  std::memcpy(Bytes(60), Bytes(0), sizeof(McrFileRec));
  // A second CSV file is refused while one is open.
  PutText(50, "C:\\b.csv");
  Run({{"FOPEN", {"w0:0", "w0:50", "#5"}}});
  EXPECT_EQ(Rec(0).handle, 0u);
  std::memcpy(Bytes(0), Bytes(60), sizeof(McrFileRec));
  EXPECT_EQ(Field("CSVU16", 0, 1), 0);
  // 2 comes from a.csv, where b.csv has 4 in the same place, so the refused open did not disturb
  // the first file.
  EXPECT_EQ(W(100), 2);
  Close();
  EXPECT_EQ(Field("CSVU16", 0, 1), 65535);
  // A buffer the pool refuses is a failed load.
  RefuseMem() = true;
  Open("b.csv");
  EXPECT_EQ(Field("CSVU16", 0, 1), 65534);
  RefuseMem() = false;
  // The file was not opened again: a later command asks for the buffer anew, so a refusal does not
  // last.
  EXPECT_EQ(Field("CSVU16", 0, 1), 0);
  EXPECT_EQ(W(100), 4);
}

}  // namespace
}  // namespace mftest
