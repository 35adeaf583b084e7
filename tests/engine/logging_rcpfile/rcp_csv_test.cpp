// Recipe CSV text: saved blocks read by Python's csv module, files Python wrote loaded back,
// the code pages of 8-bit text channels against Python's codecs, and the refusals that leave
// the block byte for byte as it was.
#include <random>

#include "rcpfile_env.h"

namespace dstest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class RcpCsvTest : public RcpFileTest {
 protected:
  static uint8_t* Rec(uint32_t r) { return reinterpret_cast<uint8_t*>(GetRcpRecAddr(kCsvRcp, r)); }
  static std::vector<uint8_t> BlockBytes() {
    const uint8_t* p = Rec(0);
    return std::vector<uint8_t>(p, p + 2 * kCsvWidth * kCsvRecords);
  }
  static void Fill() {
    for (uint32_t r = 0; r < kCsvRecords; ++r) {
      uint8_t* rec = Rec(r);
      std::memset(rec, 0, 2 * kCsvWidth);
      const uint16_t count = uint16_t(100 + r);
      std::memcpy(rec, &count, 2);
      const char16_t name[3] = {u'N', char16_t(u'a' + r), 0};
      std::memcpy(rec + 2, name, 6);
      for (size_t k = 0; k < std::size(kCodePages); ++k) std::memcpy(rec + 8 + 4 * k, "ab", 2);
    }
  }
  intptr_t Save(const std::string& name) {
    return Run(FILE_REQ_SAVE_RCP_CSV, kCsvRcp, u"\\HardDisk\\" + std::u16string(name.begin(), name.end()));
  }
  intptr_t Load(const std::string& name, uint32_t block = kCsvRcp) {
    return Run(FILE_REQ_LOAD_RCP_CSV, block, u"\\HardDisk\\" + std::u16string(name.begin(), name.end()));
  }
  void Write(const std::string& name, const Rows& rows) {
    ASSERT_TRUE(OracleRun({"csv-write", Host(name), ",", nlohmann::json(rows).dump()}));
  }
  static std::vector<std::string> Header(bool german = false) {
    std::vector<std::string> h = {german ? "Anzahl" : "Count", german ? "Bezeichnung" : "Name"};
    for (size_t k = 0; k < std::size(kCodePages); ++k) h.push_back("T" + std::to_string(k) + (german ? "de" : ""));
    return h;
  }
  static std::vector<std::string> Line(const std::string& count, const std::string& name) {
    std::vector<std::string> l = {count, name};
    l.resize(2 + std::size(kCodePages), "x");
    return l;
  }
};

TEST_F(RcpCsvTest, SavedBlockReadsBackFieldByFieldAndLoadsAgain) {
  Fill();
  const std::vector<uint8_t> saved = BlockBytes();
  ASSERT_EQ(Save("r.csv"), 0);
  const nlohmann::json j = Oracle({"csv-read", Host("r.csv"), ","});
  EXPECT_TRUE(j["bom"].get<bool>());
  EXPECT_TRUE(j["crlf"].get<bool>());
  const Rows rows = j["rows"].get<Rows>();
  ASSERT_EQ(rows.size(), 1u + kCsvRecords) << j.dump();
  EXPECT_EQ(rows[0], Header());
  for (uint32_t r = 0; r < kCsvRecords; ++r) {
    ASSERT_EQ(rows[1 + r].size(), Header().size()) << r;
    EXPECT_EQ(std::stoi(rows[1 + r][0]), int(100 + r)) << rows[1 + r][0];
    EXPECT_EQ(rows[1 + r][1], std::string("N") + char('a' + r));
    EXPECT_EQ(rows[1 + r][2], "ab");
  }
  std::memset(Rec(0), 0x5A, 2 * kCsvWidth * kCsvRecords);
  ASSERT_EQ(Load("r.csv"), 0);
  EXPECT_EQ(BlockBytes(), saved);
}

TEST_F(RcpCsvTest, PythonFilesLoadOrLeaveTheBlockAsItWas) {
  struct Case {
    const char* what;
    Rows rows;
    intptr_t want;
  };
  const std::vector<Case> cases = {
      {"header in the second language", {Header(true), Line("7", "Abc")}, 0},
      {"fewer lines clear the others", {Header(), Line("1", "A"), Line("2", "B")}, 0},
      {"empty number field is zero", {Header(), Line("", "")}, 0},
      {"name longer than the channel", {Header(), Line("1", "Abcd")}, FILE_ST_MISMATCH},
      {"field over 80 characters", {Header(), Line(std::string(81, '1'), "A")}, FILE_ST_MISMATCH},
      {"not a number", {Header(), Line("1", "A"), Line("z9", "B")}, FILE_ST_MISMATCH},
      {"a field missing", {Header(), {"1", "A", "x"}}, FILE_ST_MISMATCH},
      {"header of no language", {{"Count", "Nom", "T0", "T1", "T2", "T3", "T4"}}, FILE_ST_MISMATCH},
      {"header short of a separator", {{"Count", "Name"}}, FILE_ST_MISMATCH},
  };
  for (const Case& c : cases) {
    Fill();
    const std::vector<uint8_t> before = BlockBytes();
    Write("py.csv", c.rows);
    EXPECT_EQ(Load("py.csv"), c.want) << c.what;
    if (c.want != 0) {
      EXPECT_EQ(BlockBytes(), before) << c.what << ": byte for byte";
      continue;
    }
    const size_t lines = c.rows.size() - 1;
    for (uint32_t r = 0; r < kCsvRecords; ++r) {
      const uint8_t* rec = Rec(r);
      if (r >= lines) {
        EXPECT_EQ(std::vector<uint8_t>(rec, rec + 2 * kCsvWidth), std::vector<uint8_t>(2 * kCsvWidth, 0)) << c.what;
        continue;
      }
      uint16_t count = 0xFFFF;
      std::memcpy(&count, rec, 2);
      const std::string& want = c.rows[1 + r][0];
      EXPECT_EQ(count, want.empty() ? 0 : std::stoi(want)) << c.what;
      const std::string& name = c.rows[1 + r][1];
      for (size_t i = 0; i < 3; ++i) {
        uint16_t u = 0;
        std::memcpy(&u, rec + 2 + 2 * i, 2);
        EXPECT_EQ(u, i < name.size() ? uint16_t(name[i]) : 0) << c.what << " " << i;
      }
    }
  }
  EXPECT_EQ(Load("py.csv", 15), -1) << "no such recipe";
  EXPECT_EQ(Load("none.csv"), FILE_ST_OPEN);
}

TEST_F(RcpCsvTest, EightBitTextsFollowTheirCodePages) {
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"ascii", "A\xc3\xa9z"},                          // Aéz
      {"iso8859_15", "\xe2\x82\xac" "b\xc5\xa0"},       // €bŠ
      {"iso8859_5", "\xd0\x96\xd0\xaf" "1"},            // ЖЯ1
      {"iso8859_9", "\xc4\x9f\xc5\x9e" "c"},            // ğŞc
      {"iso8859_2", "\xc5\x91\xc5\x81" "d\xe2\x82\xac"},  // őŁd€
  };
  std::vector<std::string> line = {"1", "A"};
  for (const auto& t : texts) line.push_back(t.second);
  Fill();
  Write("cp.csv", {Header(), line});
  ASSERT_EQ(Load("cp.csv"), 0);
  for (size_t k = 0; k < texts.size(); ++k) {
    const std::string hex = Oracle({"encode", texts[k].first, texts[k].second}).get<std::string>();
    std::string got;
    for (size_t i = 0; i < hex.size() / 2; ++i) got += char(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    const uint8_t* f = Rec(0) + 8 + 4 * k;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f), got.size()), got) << texts[k].first;
    if (got.size() < 4) {
      EXPECT_EQ(f[got.size()], 0) << texts[k].first << ": terminated";
    }
  }
}

TEST_F(RcpCsvTest, MutatedFilesGiveAStatusAndTouchNothingOutsideTheBlock) {
  Fill();
  ASSERT_EQ(Save("seed.csv"), 0);
  const std::vector<uint8_t> seed = Bytes("seed.csv");
  FillBlock(kRcpId, 3);
  FillBlock(kRcp7, 7);
  const std::vector<uint16_t> w3 = Words(kRcpId), w7 = Words(kRcp7);
  int iterations = 60;
  if (const char* n = std::getenv("TAVREL_FUZZ_ITERATIONS")) iterations = std::atoi(n);
  std::mt19937 rng(833);
  for (int it = 0; it < iterations; ++it) {
    std::vector<uint8_t> b = seed;
    switch (rng() % 3) {
      case 0: b.resize(rng() % (b.size() + 9), 0x2C); break;
      case 1:
        for (int k = 0; k < 3; ++k) b[rng() % b.size()] = uint8_t(rng() % 2 ? rng() : ",\r\n0"[rng() % 4]);
        break;
      default: b.insert(b.begin() + long(rng() % b.size()), {uint8_t(rng() % 2 ? ',' : '\r'), 0}); break;
    }
    PutBytes("fuzz.csv", b);
    Fill();
    const std::vector<uint8_t> before = BlockBytes();
    const intptr_t st = Load("fuzz.csv");
    EXPECT_TRUE(st == 0 || st == FILE_ST_MISMATCH || st == FILE_ST_READ) << it << " " << st;
    if (st != 0) {
      EXPECT_EQ(BlockBytes(), before) << it;
    }
    EXPECT_EQ(Words(kRcpId), w3);
    EXPECT_EQ(Words(kRcp7), w7);
  }
}

}  // namespace
}  // namespace dstest
