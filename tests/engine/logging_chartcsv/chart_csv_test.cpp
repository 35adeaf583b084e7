// Chart data files of line charts and XY plots in a temporary storage root: the saved bytes,
// Python's csv reading of every separator, loads as one table, round trips of each data type
// and mutated files that never write outside the chart's block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/sys_area.h"
#include "engine/logging/chart_csv.h"
#include "engine/logging/text_fields.h"
#include "engine/objects/plots.h"
#include "engine/text/data_types.h"
#include "platform/temp_root.h"
#include "support/python_output.h"

namespace {

// One wide bit for each chart kind: the constructor stores the line chart's at 0x40's neighbour
// field 0xae and the XY plot's at 0x40. With the bit set the block's elements take four bytes
// instead of two.
constexpr uint16_t kLineWide = 0x0800, kXYWide = 0x0100;
// Fills the bytes right behind the block. The state is zeroed first, so a write past the block's
// end shows up as a byte that is no longer 0xA5.
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

// A chart's configuration and state, its block sized for `most` points of its sets and
// followed by guard bytes.
struct Chart {
  bool xy;
  std::vector<uint8_t> cfg;
  std::vector<uint64_t> mem;  // 8-byte aligned state
  // The default block is one count element plus a value for each set of each point, twice that for
  // an XY plot. A 16-bit line chart with 2 sets and 8 points gets 2 * (1 + 16) = 34 bytes. A
  // non-zero blockBytes replaces this, which gives a chart whose block is smaller than its
  // configured point limit needs.
  Chart(bool isXY, uint8_t type, uint8_t sets, uint16_t most, bool wide, size_t blockBytes = 0) : xy(isXY) {
    const uint32_t width = wide ? 4 : 2;
    if (!blockBytes) blockBytes = width * (1 + size_t(most) * sets * (xy ? 2 : 1));
    cfg.assign(xy ? XY_PLOT_CONFIG_SIZE : LINE_CHART_CONFIG_SIZE, 0);
    cfg[0x3c] = type, cfg[0x3d] = sets;
    if (xy) {
      std::memcpy(&cfg[0x3e], &most, 2);
      const uint16_t f = wide ? kXYWide : 0;
      std::memcpy(&cfg[0x40], &f, 2);
    } else {
      const int32_t m = most;
      std::memcpy(&cfg[0x40], &m, 4);
      const uint16_t f = wide ? kLineWide : 0;
      std::memcpy(&cfg[0xae], &f, 2);
    }
    const size_t head = xy ? sizeof(XYPlotState) : sizeof(LineChartState);
    // The division rounds down, so the added word keeps the guard's last bytes inside the vector
    // whatever the block size is.
    mem.assign((head + 8 + blockBytes + kGuardBytes) / 8 + 1, 0);
    // The head is filled in before the first View() call, since the guard is placed relative to
    // the block that the view reports.
    auto* h = reinterpret_cast<PlotHead*>(mem.data());
    h->rangeBytes = 0;
    h->blockBytes = uint32_t(blockBytes);
    std::memset(View().block + blockBytes, kGuard, kGuardBytes);
  }
  uint8_t* state() { return reinterpret_cast<uint8_t*>(mem.data()); }
  ChartCsvView View() { return xy ? XYPlotCsvView(cfg.data(), state()) : LineChartCsvView(cfg.data(), state()); }
  // The block's elements as the chart shows them after a draw.
  void Show(const std::vector<uint32_t>& values, uint32_t points) {
    // The first element is the point count and the values follow point by point. With two-byte
    // elements only the low half of each uint32_t is copied, which relies on a little-endian host:
    // 0xFFFF8000 and 0x8000 both store -32768. The values must fit the block, as nothing here
    // checks their number.
    const ChartCsvView v = View();
    for (size_t i = 0; i < values.size(); ++i) std::memcpy(v.block + v.width * i, &values[i], v.width);
    *v.dataState = PLOT_CONVERTED;
    v.SetShownCount(points);
  }
  // A copy, so a test can take it before a load and compare it with the block afterwards.
  std::vector<uint8_t> Block() {
    const ChartCsvView v = View();
    return std::vector<uint8_t>(v.block, v.block + v.blockBytes);
  }
  bool GuardIntact() {
    const ChartCsvView v = View();
    for (size_t i = 0; i < kGuardBytes; ++i)
      if (v.block[v.blockBytes + i] != kGuard) return false;
    return true;
  }
};

// Copies the bit pattern rather than converting the number, because Show() takes raw elements.
uint32_t FloatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Each test gets its own storage root and its own zeroed system area. The separator and the bound
// area are global to the engine, so both are set before a test and put back after it.
class ChartCsv : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_.path() + "/HardDisk");
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    CsvSeparator = ',';
  }
  void TearDown() override {
    // Unbound before sys_ is destroyed with the fixture, so the engine keeps no pointer to freed
    // memory.
    BindSysArea(nullptr, 0);
    CsvSeparator = ',';
  }
  std::string Host(const char* name) { return root_.path() + "/HardDisk/" + name; }
  // The panel path of the file that Host() names on the host. Characters are widened one by one,
  // which is right for ASCII names only.
  static std::u16string Panel(const char* name) {
    const std::string s = std::string("\\HardDisk\\") + name;
    return std::u16string(s.begin(), s.end());
  }
  // A file that can't be opened reads as an empty string, so a comparison with expected bytes
  // fails instead of crashing.
  std::string Bytes(const char* name) {
    std::ifstream f(Host(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // A file of UTF-16 text with the byte-order mark.
  void Write(const char* name, const std::u16string& text, bool bom = true) {
    std::ofstream f(Host(name), std::ios::binary | std::ios::trunc);
    // The text goes out in the host's byte order, so this little-endian mark matches it on a
    // little-endian host. Leaving it out gives the load test its file without a mark.
    if (bom) f.write("\xFF\xFE", 2);
    f.write(reinterpret_cast<const char*>(text.data()), std::streamsize(2 * text.size()));
  }
  // Little-endian UTF-16 for ASCII text: each character is followed by a zero byte.
  static std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out.push_back(c), out.push_back('\0');
    return out;
  }
  TempDataRoot root_;
  std::vector<uint16_t> sys_ = std::vector<uint16_t>(4096, 0);
};

TEST_F(ChartCsv, TheExampleFileByteForByte) {
  Chart c(false, DT_UINT16, 2, 8, false);
  // The leading 3 is the count. The six values then become rows of one point each, so 10 and 20
  // are the first point of sets 1 and 2.
  c.Show({3, 10, 20, 11, 21, 12, 22}, 3);
  ASSERT_EQ(SaveChartCsv(c.View(), Panel("two.csv").c_str(), -1), 0);
  EXPECT_EQ(Bytes("two.csv"),
            "\xFF\xFE" + Utf16("nDataSet=2\r\nnPoint=3\r\n\r\nSet_1,Set_2\r\n10,20\r\n11,21\r\n12,22\r\n"));
  EXPECT_EQ(sys_[223], 100) << "progress";
  // Nothing drawn yet: no file and the status as it was.
  Chart fresh(false, DT_UINT16, 2, 8, false);
  // No Show() call was made, so the data state is still the zero from the constructor and the save
  // ends with -1 before it makes a file.
  EXPECT_EQ(SaveChartCsv(fresh.View(), Panel("none.csv").c_str(), -1), -1);
  EXPECT_FALSE(std::filesystem::exists(Host("none.csv")));
}

// Python's csv module reads every separator's file back into the block's values.
TEST_F(ChartCsv, SavesReadByPythonCsvForEachSeparator) {
  // The decoder consumes the byte-order mark. The slice 3:-1 skips the two count lines and the
  // empty line, and drops the empty piece that split() leaves after the last line end.
  const char* reader = R"PY(
import csv, io, json, sys
text = open(sys.argv[1], 'rb').read().decode('utf-16')
lines = text.split('\r\n')
rows = list(csv.reader(io.StringIO('\n'.join(lines[3:-1])), delimiter=sys.argv[2]))
print(json.dumps({'head': lines[:3], 'names': rows[0], 'rows': [[float(v) for v in r] for r in rows[1:]]}))
)PY";
  struct Case {
    bool xy;
    uint8_t type;
    bool wide;
    std::vector<double> values;  // 2 points of 2 sets (XY: x and y each)
  };
  // The values include the limits of their types, so a lost sign or a number cut to a narrower
  // type would show.
  const std::vector<Case> cases = {
      {false, DT_UINT16, false, {0, 65535, 7, 300}},
      {false, DT_INT32, true, {-2147483648.0, 2147483647, -1, 0}},
      {false, DT_FLOAT, true, {-3.4e38, 1.5, 0.25, 3.4e38}},
      {true, DT_INT16, false, {-5, 7, -32768, 32767, 1, 2, 3, 4}},
  };
  for (const char sep : {'\t', ';', ','}) {
    CsvSeparator = uint8_t(sep);
    for (const Case& k : cases) {
      Chart c(k.xy, k.type, 2, 4, k.wide);
      std::vector<uint32_t> block{2};
      // Negative numbers pass through int64_t because converting a negative double straight to an
      // unsigned type is undefined. -1 becomes 0xFFFFFFFF this way, and its low half is still -1
      // in a 16-bit element.
      for (double v : k.values)
        block.push_back(k.type == DT_FLOAT ? FloatBits(float(v)) : uint32_t(int64_t(v)));
      c.Show(block, 2);
      ASSERT_EQ(SaveChartCsv(c.View(), Panel("read.csv").c_str(), -1), 0);
      const nlohmann::json j = tsupport::PythonJson({"-c", reader, Host("read.csv"), std::string(1, sep)}, DEBIAN_PYTHON3);
      ASSERT_TRUE(j.is_object()) << int(k.type);
      EXPECT_EQ(j["head"], nlohmann::json::parse(R"(["nDataSet=2", "nPoint=2", ""])"));
      // An XY set takes two columns, so two sets give four names where a line chart has two.
      EXPECT_EQ(j["names"], k.xy ? nlohmann::json::parse(R"(["Set_1_X", "Set_1_Y", "Set_2_X", "Set_2_Y"])")
                                 : nlohmann::json::parse(R"(["Set_1", "Set_2"])"));
      // Values per row: 2 for the line charts and 4 for the XY plot. For the XY plot, value 5 is
      // therefore looked up in row 1, column 1.
      const size_t per = k.values.size() / 2;
      ASSERT_EQ(j["rows"].size(), 2u);
      for (size_t i = 0; i < k.values.size(); ++i) {
        // Floats are narrowed first, since the block held the float and not the double from the
        // table. The tolerance is relative, so an expected 0 must come back exactly.
        const double want = k.type == DT_FLOAT ? double(float(k.values[i])) : k.values[i];
        EXPECT_NEAR(j["rows"][i / per][i % per].get<double>(), want, std::fabs(want) * 1e-6)
            << "type " << int(k.type) << " value " << i << " sep " << int(sep);
      }
    }
  }
}

TEST_F(ChartCsv, LoadsAsATable) {
  const std::u16string good = u"nDataSet=2\r\nnPoint=3\r\n\r\nSet_1,Set_2\r\n10,20\r\n11,21\r\n12,22\r\n";
  // All digits, so the field's length is what sets it apart from an ordinary number.
  const std::u16string field81(81, u'1');
  struct Case {
    const char* what;
    std::u16string text;
    bool bom;
    intptr_t status;
    uint32_t points;  // on success
  };
  const std::vector<Case> cases = {
      {"good", good, true, 0, 3},
      {"any header names", u"nDataSet=2\r\nnPoint=1\r\n\r\nfoo,bar\r\n5,6\r\n", true, 0, 1},
      {"no points", u"nDataSet=2\r\nnPoint=0\r\n\r\nSet_1,Set_2\r\n", true, 0, 0},
      {"fewer sets", u"nDataSet=1\r\nnPoint=2\r\n\r\nSet_1\r\n8\r\n9\r\n", true, 0, 2},
      {"no byte-order mark", good, false, -13, 0},
      {"more sets than configured", u"nDataSet=3\r\nnPoint=1\r\n\r\na,b,c\r\n1,2,3\r\n", true, -13, 0},
      {"more points than the chart takes", u"nDataSet=2\r\nnPoint=9\r\n\r\na,b\r\n", true, -13, 0},
      {"line 2 not empty", u"nDataSet=2\r\nnPoint=1\r\nx\r\na,b\r\n1,2\r\n", true, -13, 0},
      {"header separators", u"nDataSet=2\r\nnPoint=1\r\n\r\nab\r\n1,2\r\n", true, -13, 0},
      {"an 81-character field", u"nDataSet=2\r\nnPoint=1\r\n\r\na,b\r\n1," + field81 + u"\r\n", true, -13, 0},
      {"a missing data line", u"nDataSet=2\r\nnPoint=3\r\n\r\na,b\r\n1,2\r\n3,4\r\n", true, -13, 0},
      {"a field that does not parse", u"nDataSet=2\r\nnPoint=2\r\n\r\na,b\r\n1,2\r\n3,x\r\n", true, -13, 0},
      {"a short line", u"nDataSet=2\r\nnPoint=1\r\n\r\na,b\r\n1\r\n", true, -13, 0},
      {"written with tabs", u"nDataSet=2\r\nnPoint=1\r\n\r\na\tb\r\n1\t2\r\n", true, -13, 0},
  };
  for (const Case& k : cases) {
    Chart c(false, DT_UINT16, 2, 4, false);
    // One point is already on show, so a refused file that cleared or partly filled the block
    // would be noticed.
    c.Show({1, 70, 71}, 1);
    const std::vector<uint8_t> before = c.Block();
    Write("load.csv", k.text, k.bom);
    EXPECT_EQ(LoadChartCsv(c.View(), Panel("load.csv").c_str()), k.status) << k.what;
    if (k.status == 0) {
      EXPECT_EQ(c.View().ShownCount(), k.points) << k.what;
      // The count sits in the block's first element, two bytes wide here, and must agree with the
      // count the view reports.
      uint16_t count;
      std::memcpy(&count, c.Block().data(), 2);
      EXPECT_EQ(count, k.points) << k.what;
    } else {
      // The later cases have valid lines before the bad one, such as 1,2 before 3,x. Comparing the
      // whole block shows that these were not stored either.
      EXPECT_EQ(c.Block(), before) << k.what << ": the block stays as it was";
      EXPECT_EQ(c.View().ShownCount(), 1u) << k.what;
    }
    EXPECT_TRUE(c.GuardIntact()) << k.what;
  }
  // Fewer sets lie densely; a save still states the configured count.
  Chart c(false, DT_UINT16, 2, 4, false);
  Write("load.csv", u"nDataSet=1\r\nnPoint=2\r\n\r\nSet_1\r\n8\r\n9\r\n");
  ASSERT_EQ(LoadChartCsv(c.View(), Panel("load.csv").c_str()), 0);
  const std::vector<uint8_t> b = c.Block();
  // Little-endian bytes of the count 2 and the values 8 and 9. The second point follows the first
  // directly, with no gap for the second configured set.
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 6), (std::vector<uint8_t>{2, 0, 8, 0, 9, 0}));
  *c.View().dataState = PLOT_CONVERTED;
  // The state is set by hand above because a save needs data marked as converted, as the chart
  // without a draw shows in the first test.
  ASSERT_EQ(SaveChartCsv(c.View(), Panel("again.csv").c_str(), -1), 0);
  // Skips the two mark bytes and takes the first 11 characters at two bytes each, which is the set
  // count line up to its carriage return.
  EXPECT_EQ(Bytes("again.csv").substr(2, 2 * 11), Utf16("nDataSet=2\r"));
  // A block with less room than the file's points: nothing written.
  Chart small(false, DT_UINT16, 2, 4, false, 8);
  // Eight bytes hold the count and three values, while the file's three points of two sets need 2
  // * (1 + 6) = 14. The configured limit of 4 points would allow the file, so the block size is
  // what refuses it.
  const std::vector<uint8_t> before = small.Block();
  Write("load.csv", good);
  EXPECT_EQ(LoadChartCsv(small.View(), Panel("load.csv").c_str()), -13);
  EXPECT_EQ(small.Block(), before);
  EXPECT_TRUE(small.GuardIntact());
  // The separator in force when reading is the one used when writing.
  CsvSeparator = '\t';
  Write("load.csv", good);
  // The file has commas while tabs are now in force, so text that loaded in the first case is
  // refused.
  EXPECT_EQ(LoadChartCsv(c.View(), Panel("load.csv").c_str()), -13);
  // A file that is not there.
  EXPECT_EQ(LoadChartCsv(c.View(), Panel("missing.csv").c_str()), -7);
}

TEST_F(ChartCsv, EachDataTypeRoundTrips) {
  struct Case {
    bool xy;
    uint8_t type;
    bool wide;
    std::vector<uint32_t> values;  // 3 points of one set (XY: x, y)
  };
  // Raw block elements, not numbers: 0x8000 stands for -32768 in the signed 16-bit case, and the
  // BCD entries hold one decimal digit in every four bits.
  const std::vector<Case> cases = {
      {false, DT_UINT16, false, {0, 1, 65535}},
      {false, DT_INT16, false, {0x8000, 0xFFFF, 0x7FFF}},
      {false, DT_UINT32, true, {0, 4000000000u, 1}},
      {false, DT_INT32, true, {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu}},
      {false, DT_BCD16, false, {0x0000, 0x9999, 0x1234}},
      {false, DT_BCD32, true, {0x99999999u, 0, 0x12345678u}},
      {false, DT_FLOAT, true, {FloatBits(-3.4e38f), FloatBits(0.5f), FloatBits(-123.25f)}},
      {true, DT_INT32, true, {1, 0xFFFFFFFFu, 2, 3, 0x7FFFFFFFu, 0x80000000u}},
  };
  for (const Case& k : cases) {
    // Both charts have the same shape, and b starts zeroed, so equal blocks can come only from
    // what the file carried. Three points fill each block to its end.
    Chart a(k.xy, k.type, 1, 3, k.wide), b(k.xy, k.type, 1, 3, k.wide);
    std::vector<uint32_t> block{3};
    block.insert(block.end(), k.values.begin(), k.values.end());
    a.Show(block, 3);
    ASSERT_EQ(SaveChartCsv(a.View(), Panel("trip.csv").c_str(), -1), 0) << int(k.type);
    ASSERT_EQ(LoadChartCsv(b.View(), Panel("trip.csv").c_str()), 0) << int(k.type) << Bytes("trip.csv");
    const std::vector<uint8_t> got = b.Block(), want = a.Block();
    // Integer and BCD types must return bit for bit, count included. Floats pass through decimal
    // text, so they are compared by value below.
    if (k.type != DT_FLOAT) {
      EXPECT_EQ(got, want) << int(k.type);
      continue;
    }
    for (size_t i = 0; i < k.values.size(); ++i) {
      float g, w;
      // The 1 steps over the count element: value 0 starts at byte 4.
      std::memcpy(&g, &got[4 * (1 + i)], 4);
      std::memcpy(&w, &want[4 * (1 + i)], 4);
      EXPECT_NEAR(g, w, std::fabs(w) * 1e-6f) << i;
    }
    EXPECT_TRUE(b.GuardIntact());
  }
}

// Mutated saved files through both loaders: a status of the format, the guard untouched, and
// a refused file leaves the block as it was.
TEST_F(ChartCsv, MutatedFilesStayInsideTheBlock) {
  // Runs for each chart kind. A setting that atoi reads as 0 skips the loops, and the check at the
  // end then fails because nothing was accepted.
  int iterations = 300;
  if (const char* n = std::getenv("TAVREL_FUZZ_ITERATIONS")) iterations = std::atoi(n);
  // A fixed seed makes every run produce the same files, so a failure can be repeated.
  uint32_t seed = 4711;
  // Drops the low eight bits, which repeat with short periods in a generator modulo a power of two
  // and would make the small remainders below predictable.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  // Characters the format itself uses, so that many edits give nearly valid files that get past
  // the first checks.
  const char16_t alphabet[] = u"0123456789-.,;\t\r\nnDataSetPoi=_XY ";
  int accepted = 0;
  for (const bool xy : {false, true}) {
    Chart src(xy, DT_INT16, 2, 4, false);
    src.Show({3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 3);
    ASSERT_EQ(SaveChartCsv(src.View(), Panel("src.csv").c_str(), -1), 0);
    const std::string raw = Bytes("src.csv");
    // Half the byte count is the number of UTF-16 units, less one for the byte-order mark that
    // Write() adds again.
    std::u16string text(raw.size() / 2 - 1, u'\0');
    std::memcpy(text.data(), raw.data() + 2, 2 * text.size());
    for (int it = 0; it < iterations; ++it) {
      std::u16string t = text;
      // One to four edits. Erasing can empty the text, and the check on it keeps the remainder
      // below from dividing by zero.
      for (int e = 1 + int(next() % 4); e > 0 && !t.empty(); --e) {
        const size_t at = next() % t.size();
        switch (next() % 3) {
          // The array's size includes the terminating zero, so one less keeps that zero out of the
          // picks.
          case 0: t[at] = alphabet[next() % (std::size(alphabet) - 1)]; break;
          case 1: t.erase(at, 1); break;
          default: t.insert(at, 1, alphabet[next() % (std::size(alphabet) - 1)]); break;
        }
      }
      Write("fuzz.csv", t);
      Chart c(xy, DT_INT16, 2, 4, false);
      // Known contents with one point, so that a refused file has something to damage.
      c.Show({1, 9, 9, 9, 9}, 1);
      const std::vector<uint8_t> before = c.Block();
      const intptr_t st = LoadChartCsv(c.View(), Panel("fuzz.csv").c_str());
      ASSERT_TRUE(st == 0 || st == -13) << st;
      ASSERT_TRUE(c.GuardIntact());
      if (st != 0) {
        ASSERT_EQ(c.Block(), before);
      }
      accepted += st == 0;
    }
  }
  // If every file were refused, the loop would never have tested the path that writes to the
  // block.
  EXPECT_GT(accepted, 0) << "some mutations keep a readable file";
}

}  // namespace
