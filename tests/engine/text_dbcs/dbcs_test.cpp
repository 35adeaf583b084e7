// The double-byte tables from blocks that the project writer made with glibc's GBK converter,
// read through a project the kernel opened, against Python's gbk codec.
#include <cstdio>
#include <map>
#include <sstream>

#include "engine/text_arabic/script_lines.h"
#include "loaded_project.h"

namespace {

namespace db = kq3::dbcs;

struct Gbk {
  std::map<uint16_t, uint16_t> decode;  // lead << 8 | trail -> character
  std::map<uint16_t, uint16_t> encode;  // character -> lead << 8 | trail
};

const Gbk& PythonGbk() {
  static const Gbk gbk = [] {
    Gbk g;
    for (const std::string& line : ScriptLines(GBK_ORACLE)) {
      std::istringstream in(line);
      std::string tag, a, b;
      in >> tag >> a >> b;
      const auto x = static_cast<uint16_t>(std::stoul(a, nullptr, 16));
      const auto y = static_cast<uint16_t>(std::stoul(b, nullptr, 16));
      (tag == "d" ? g.decode : g.encode)[x] = y;
    }
    return g;
  }();
  return gbk;
}

std::string Hex(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

// The character a (lead, trail) pair reads: a trail byte past a short row reads on into the
// next row.
uint16_t ExpectedWide(unsigned lead, unsigned trail) {
  unsigned index = trail;
  const unsigned entries = static_cast<unsigned>(db::RowBytes(lead) / 2);
  if (index >= entries) {
    index -= entries;
    ++lead;
  }
  const auto it = PythonGbk().decode.find(static_cast<uint16_t>(lead << 8 | index));
  return it == PythonGbk().decode.end() ? 0 : it->second;
}

class DbcsTest : public LoadedProjectTest {
 protected:
  void OpenWithBlocks() {
    kq3w::Project p = PanelProject();
    kq3w::AddDbcsBlocks(p);
    ASSERT_TRUE(Open(p));
    ASSERT_TRUE(RecordWord(kq3::textblk::kRecOptions) & kq3::textblk::kOptionDbcs);
    StartTextTables();
  }
};

TEST_F(DbcsTest, EveryPairConvertsAsPythonsGbkCodecSays) {
  ASSERT_GT(PythonGbk().decode.size(), 21000u);
  OpenWithBlocks();
  EXPECT_TRUE(plat::TakeEventLog().empty());

  // DBCS to UTF-16: every lead and trail byte (trail first in memory).
  size_t mapped = 0;
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (unsigned trail = 0; trail < 256; ++trail) {
      const uint8_t bytes[2] = {static_cast<uint8_t>(trail), static_cast<uint8_t>(lead)};
      uint16_t out = 0xFFFF;
      const int r = DbcsToWide(bytes, 2, &out);
      if (lead < db::kFirstLead || lead > db::kLastLead || trail == 0) {
        ASSERT_EQ(r, 1) << Hex(lead << 8 | trail);
        ASSERT_EQ(out, trail);
        continue;
      }
      const uint16_t want = ExpectedWide(lead, trail);
      ASSERT_EQ(r, want ? 2 : 0) << Hex(lead << 8 | trail);
      ASSERT_EQ(out, want) << Hex(lead << 8 | trail);
      uint16_t again = 0;
      EXPECT_EQ(DbcsToWide(bytes, &again), r);
      mapped += want != 0;
    }
  }
  EXPECT_GT(mapped, PythonGbk().decode.size());  // every pair, and the reads into next rows

  // UTF-16 to DBCS: every character.
  size_t pairs = 0;
  for (unsigned c = 0; c < 0x10000; ++c) {
    uint8_t out[2] = {0xEE, 0xEE};
    const int r = WideToDbcs(static_cast<char16_t>(c), out);
    const unsigned high = c >> 8, low = c & 0xFF;
    if (c == 0) {
      ASSERT_EQ(r, 0);
    } else if (!db::kWideRowUnits[high]) {
      ASSERT_EQ(r, c < 0x100 ? 1 : 0) << Hex(c);
      if (r == 1) {
        ASSERT_EQ(out[0], c);
      }
    } else {
      const auto it = PythonGbk().encode.find(static_cast<uint16_t>(c));
      const bool inRow = low < db::WideRowEntries(high);
      if (it == PythonGbk().encode.end() || !inRow) {
        ASSERT_EQ(r, 0) << Hex(c);
      } else {
        ASSERT_EQ(r, 2) << Hex(c);
        ASSERT_EQ(out[1] << 8 | out[0], it->second) << Hex(c);
        ++pairs;
      }
    }
  }
  // Only the GBK characters below U+0100 have no row: they come out as single bytes.
  size_t latin = 0;
  for (const auto& [c, pair] : PythonGbk().encode) latin += c < 0x100;
  EXPECT_EQ(pairs + latin, PythonGbk().encode.size());
}

TEST_F(DbcsTest, ShortRowsAndSingleBytes) {
  OpenWithBlocks();
  struct Case {
    uint8_t trail, lead;
    int result;
    uint16_t wide;
  } cases[] = {
      {0xD0, 0xD6, 2, 0x4E2D},  // GBK D6D0
      {0xE8, 0xAA, 2, 0x7372},  // past lead AA's 168 entries: AB40
      {0xE8, 0xAF, 2, 0x7645},  // AF into B0: B040
      {0xE8, 0xFD, 2, 0xFA0C},  // FD into FE: FE40
      {0xF8, 0xA4, 0, 0},       // A4 into A5's unused trail bytes
      {0x7F, 0xB0, 0, 0},       // an unassigned pair
      {0x41, 0x42, 1, 0x41},    // no row for 0x42: one single byte
      {0x00, 0xB0, 1, 0x00},    // trail 0
  };
  for (const Case& c : cases) {
    const uint8_t bytes[2] = {c.trail, c.lead};
    uint16_t out = 0xFFFF;
    EXPECT_EQ(DbcsToWide(bytes, 2, &out), c.result) << Hex(c.lead << 8 | c.trail);
    EXPECT_EQ(out, c.wide) << Hex(c.lead << 8 | c.trail);
  }
  const uint8_t one[1] = {0x41};
  uint16_t out = 0;
  EXPECT_EQ(DbcsToWide(one, 1, &out), 1);
  EXPECT_EQ(out, 0x41);
  EXPECT_EQ(DbcsToWide(one, 0, &out), 0);
  uint8_t pair[2] = {};
  EXPECT_EQ(WideToDbcs(u'A', pair), 1);
  EXPECT_EQ(pair[0], 0x41);
  EXPECT_EQ(WideToDbcs(0x4E2D, pair), 2);
  EXPECT_EQ(pair[0], 0xD0);
  EXPECT_EQ(pair[1], 0xD6);
  EXPECT_EQ(WideToDbcs(0xFFE8, pair), 0);  // past the last row
  EXPECT_EQ(WideToDbcs(0x0100, pair), 0);
}

// A block that does not lie wholly inside the image leaves both tables empty.
TEST_F(DbcsTest, BlocksOutsideTheImageLeaveTheTablesEmpty) {
  struct Case {
    const char* what;
    size_t cut;        // bytes kept of the UTF-16-to-DBCS block, the image's last area
    uint32_t offset;  // 0: where the writer put it
  } cases[] = {
      {"block cut short", db::kToDbcsBlockSize / 2, 0},
      {"block cut to nothing", 0, 0},
      {"offset past the image", db::kToDbcsBlockSize, 0xFFFFFFF0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenWithBlocks();  // a good project first: the tables are replaced, not kept
    ASSERT_NE(DbcsRowTable()[0xB0], nullptr);

    kq3w::Project p = PanelProject();
    kq3w::AddDbcsBlocks(p);
    ASSERT_EQ(p.areas.back().name, kq3w::kWideToDbcsArea);
    p.areas.back().bytes.resize(c.cut);
    if (c.offset) {
      p.recordAreaWords.erase(kq3::textblk::kRecWideToDbcs);
      p.recordWords[kq3::textblk::kRecWideToDbcs] = c.offset;
    }
    ASSERT_TRUE(Open(p));
    plat::TakeEventLog();
    StartTextTables();
    EXPECT_EQ(plat::TakeEventLog().size(), 1u);
    for (unsigned i = 0; i < 256; ++i) {
      ASSERT_EQ(DbcsRowTable()[i], nullptr);
      ASSERT_EQ(WideRowTable()[i], nullptr);
    }
    const uint8_t bytes[2] = {0xD0, 0xD6};
    uint16_t out = 0;
    EXPECT_EQ(DbcsToWide(bytes, 2, &out), 1);
    EXPECT_EQ(out, 0xD0);
    uint8_t pair[2] = {};
    EXPECT_EQ(WideToDbcs(0x4E2D, pair), 0);
    EXPECT_EQ(WideToDbcs(u'A', pair), 1);
  }
}

}  // namespace
