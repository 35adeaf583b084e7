// Logged-data files: what the panel writes decoded by Python's struct module, files Python
// writes loaded back into the logger, and the refusals that leave the logger untouched.
#include "engine/logging/ldf_file.h"
#include "engine/logging/rcp_file.h"

#include <random>

#include "engine/logging/file_action_rec.h"
#include "rcpfile_env.h"
#include "support/power_cut.h"

namespace dstest {
namespace {

constexpr uint32_t kSmallRec = 16, kSmallCap = 50;

std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += {d[p[i] >> 4], d[p[i] & 15]};
  return s;
}

class LdfTest : public RcpFileTest {
 protected:
  // The small logger's records as they stand, oldest first, in hex.
  static std::vector<std::string> Ring() {
    std::vector<std::string> out;
    const uint32_t id = DataLogIdOfLogger(0);
    for (uint32_t i = 0; i < GetDlRecCount(id); ++i) {
      uint8_t* p = nullptr;
      EXPECT_EQ(GetDlRecPtr(id, i, &p), 1);
      out.push_back(Hex(p, kSmallRec));
    }
    return out;
  }
  std::vector<uint8_t> Def() {
    EXPECT_GE(FindDlIndxById(kSmallDl), 0);
    return Definition(DSC_CUR_DL_DEF_SIZE, DSC_CUR_DL_DEF);
  }
  // Python writes a file from a definition block and n records (stamp t0 + i), plus tail bytes.
  void PythonLdf(const std::string& name, const std::vector<uint8_t>& def, uint32_t n, uint32_t t0,
                 int capacity = -1, int version = 1, size_t tail = 0) {
    std::vector<uint8_t> recs(size_t(n) * kSmallRec + tail, 0);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t t = t0 + i;
      std::memcpy(&recs[size_t(i) * kSmallRec], &t, 4);
      std::memcpy(&recs[size_t(i) * kSmallRec + 10], &i, 4);
    }
    const std::string d = root_.path() + "/ldfdef.bin", r = root_.path() + "/ldfrecs.bin";
    std::ofstream(d, std::ios::binary).write(reinterpret_cast<const char*>(def.data()), std::streamsize(def.size()));
    std::ofstream(r, std::ios::binary).write(reinterpret_cast<const char*>(recs.data()), std::streamsize(recs.size()));
    ASSERT_TRUE(OracleRun({"ldf-write", Host(name), d, r, std::to_string(capacity), std::to_string(version)}));
  }
  intptr_t Save(const std::u16string& path, PanelActionRec* a = nullptr) {
    SetPath(path);
    FileOpReq r{};
    r.kind = FILE_REQ_SAVE_DL_LDF;
    r.argNumber = kSmallDl;
    r.options = FILE_OPT_QUIET;
    if (a) {
      r.requester = 1;
      r.actionRec = a;
    }
    return Serve(r);
  }
  intptr_t Load(const std::string& name) {
    return Run(FILE_REQ_LOAD_DL_LDF, kSmallDl, u"\\HardDisk\\" + std::u16string(name.begin(), name.end()));
  }
};

TEST_F(LdfTest, SavedFileDecodesAndLoadsBackIntoTheLogger) {
  FillLogger(kSmallDl, 12, kSmallRec, 5000);
  const std::vector<std::string> ring = Ring();
  ASSERT_EQ(Save(u"\\HardDisk\\all.ldf"), 0);
  const nlohmann::json j = Oracle({"ldf-read", Host("all.ldf")});
  const std::vector<uint8_t> def = Def();
  EXPECT_TRUE(j["magicOk"].get<bool>());
  EXPECT_EQ(j["version"], 1);
  EXPECT_EQ(j["defSize"], def.size());
  EXPECT_EQ(j["reserved"], 0);
  EXPECT_EQ(j["createdCount"], 12);
  EXPECT_EQ(j["def"], Hex(def.data(), def.size()));
  EXPECT_EQ(j["recSize"], kSmallRec);
  EXPECT_EQ(j["remainder"], 0);
  EXPECT_EQ(j["records"].get<std::vector<std::string>>(), ring);
  uint8_t hdr[LDF_HEADER_BYTES];
  FillLdfHeader(hdr, uint32_t(def.size()), 12);
  const std::vector<uint8_t> file = Bytes("all.ldf");
  ASSERT_GE(file.size(), LDF_HEADER_BYTES);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + LDF_HEADER_BYTES), std::vector<uint8_t>(hdr, hdr + 56));
  ClearDl(kSmallDl);
  DrainQueue(PANEL_TASK_ID);
  ASSERT_TRUE(Ring().empty());
  ASSERT_EQ(Load("all.ldf"), 0);
  EXPECT_EQ(Ring(), ring);
  EXPECT_EQ(Run(FILE_REQ_SAVE_DL_LDF, 77, u"\\HardDisk\\x.ldf"), FILE_ST_NO_LOGGER);
  EXPECT_EQ(Run(FILE_REQ_LOAD_DL_LDF, 77, u"\\HardDisk\\all.ldf"), FILE_ST_NO_LOGGER);
}

TEST_F(LdfTest, PythonFilesLoadOrAreRefusedWithTheLoggerUntouched) {
  const std::vector<uint8_t> def = Def();
  struct Case {
    const char* what;
    uint32_t n;
    int capacity, version;
    size_t tail;
    intptr_t want;
    uint32_t kept;  // records in the ring after a load
  } cases[] = {
      {"as written", 7, -1, 1, 0, 0, 7},
      {"a smaller capacity", 7, int(kSmallCap) - 10, 1, 0, 0, 7},
      {"a larger capacity", 7, int(kSmallCap) + 1, 1, 0, FILE_ST_MISMATCH, 0},
      {"version 2", 3, -1, 2, 0, 0, 3},
      {"a partial last record", 4, -1, 1, 9, 0, 4},
      {"no records empties the logger", 0, -1, 1, 0, 0, 0},
      {"more than the capacity keeps the newest", kSmallCap + 5, -1, 1, 0, 0, kSmallCap},
  };
  for (const Case& c : cases) {
    FillLogger(kSmallDl, 5, kSmallRec, 100);
    const std::vector<std::string> before = Ring();
    PythonLdf("py.ldf", def, c.n, 9000, c.capacity, c.version, c.tail);
    EXPECT_EQ(Load("py.ldf"), c.want) << c.what;
    const std::vector<std::string> ring = Ring();
    if (c.want != 0) {
      EXPECT_EQ(ring, before) << c.what;
      continue;
    }
    ASSERT_EQ(ring.size(), c.kept) << c.what;
    if (c.kept) {
      uint32_t first = 0;
      uint8_t* p = nullptr;
      ASSERT_EQ(GetDlRecPtr(DataLogIdOfLogger(0), 0, &p), 1);
      std::memcpy(&first, p, 4);
      EXPECT_EQ(first, 9000 + c.n - c.kept) << c.what << ": the newest records";
    }
  }
}

TEST_F(LdfTest, ChannelNamesOfAnotherLanguageAndBrokenHeadersAreRefused) {
  FillLogger(kSmallDl, 5, kSmallRec, 100);
  WriteSysWord(LanguageWord(), 1);
  ASSERT_EQ(Save(u"\\HardDisk\\de.ldf"), 0);
  const std::vector<uint8_t> de = Bytes("de.ldf");
  WriteSysWord(LanguageWord(), 0);
  const std::vector<std::string> before = Ring();
  ASSERT_NE(Hex(de.data(), de.size()).find(Hex(reinterpret_cast<const uint8_t*>(u"Durchfluss"), 20)), std::string::npos)
      << "the file carries the second language's names";
  EXPECT_EQ(Load("de.ldf"), FILE_ST_MISMATCH);
  ASSERT_EQ(Save(u"\\HardDisk\\en.ldf"), 0);
  const std::vector<uint8_t> good = Bytes("en.ldf");
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> make;
    intptr_t want;
  } cases[] = {
      {"wrong magic", [](auto& b) { b[2] ^= 1; }, FILE_ST_MISMATCH},
      {"other definition size", [](auto& b) { b[44] += 4; }, FILE_ST_MISMATCH},
      {"shorter than the header", [](auto& b) { b.resize(30); }, FILE_ST_MISMATCH},
      {"empty", [](auto& b) { b.clear(); }, FILE_ST_MISMATCH},
      {"shorter than the definition", [](auto& b) { b.resize(80); }, FILE_ST_MISMATCH},
      {"a marker broken", [](auto& b) { b[56 + 80] ^= 1; }, FILE_ST_DEF_BAD},
      {"a channel's scaling differs", [](auto& b) { b[56 + 84 + 60] ^= 1; }, FILE_ST_MISMATCH},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    c.make(b);
    PutBytes("bad.ldf", b);
    EXPECT_EQ(Load("bad.ldf"), c.want) << c.what;
    EXPECT_EQ(Ring(), before) << c.what;
  }
  EXPECT_EQ(Load("none.ldf"), FILE_ST_OPEN);
}

TEST_F(LdfTest, SinceSavesAppendAndKeepTheFirstCount) {
  uint32_t marker = 0;
  PanelActionRec a{};
  a.requester = 1;
  a.sinceFlag = 1;
  a.marker = &marker;
  FillLogger(kSmallDl, 3, kSmallRec, 100);
  ASSERT_EQ(Save(u"\\HardDisk\\since.ldf", &a), 0);
  EXPECT_EQ(marker, 102u);
  // Nothing new: nothing written.
  ASSERT_EQ(Save(u"\\HardDisk\\since.ldf", &a), 0);
  EXPECT_EQ(Oracle({"ldf-read", Host("since.ldf")})["records"].size(), 3u);
  FillLogger(kSmallDl, 5, kSmallRec, 100);  // two newer records
  ASSERT_EQ(Save(u"\\HardDisk\\since.ldf", &a), 0);
  const nlohmann::json j = Oracle({"ldf-read", Host("since.ldf")});
  EXPECT_EQ(j["createdCount"], 3) << "the first batch's count";
  ASSERT_EQ(j["records"].size(), 5u);
  EXPECT_EQ(j["records"].get<std::vector<std::string>>(), Ring());
  EXPECT_EQ(marker, 104u);
}

TEST_F(LdfTest, MutatedFilesGiveAStatusAndTheLoggerIsUntouchedOnARefusal) {
  FillLogger(kSmallDl, 6, kSmallRec, 300);
  ASSERT_EQ(Save(u"\\HardDisk\\seed.ldf"), 0);
  const std::vector<uint8_t> seed = Bytes("seed.ldf");
  int iterations = 60;
  if (const char* n = std::getenv("TAVREL_FUZZ_ITERATIONS")) iterations = std::atoi(n);
  std::mt19937 rng(832);
  for (int it = 0; it < iterations; ++it) {
    std::vector<uint8_t> b = seed;
    switch (rng() % 3) {
      case 0: b.resize(rng() % (b.size() + 40), 0x11); break;
      case 1:
        for (int k = 0; k < 2; ++k) b[rng() % b.size()] = uint8_t(rng());
        break;
      default: {
        const uint32_t v = rng() % 2 ? 0xFFFFFFFFu : uint32_t(rng() % 300);
        std::memcpy(&b[44 + 4 * (rng() % 3)], &v, 4);
        break;
      }
    }
    PutBytes("fuzz.ldf", b);
    FillLogger(kSmallDl, 4, kSmallRec, 700);
    const std::vector<std::string> before = Ring();
    const intptr_t st = Load("fuzz.ldf");
    EXPECT_TRUE(st == 0 || st == FILE_ST_MISMATCH || st == FILE_ST_DEF_BAD || st == FILE_ST_READ) << it << " " << st;
    if (st != 0) {
      EXPECT_EQ(Ring(), before) << it;
    } else {
      EXPECT_LE(Ring().size(), kSmallCap);
    }
  }
}

}  // namespace
}  // namespace dstest

namespace dstest {
namespace {

// Power cuts: a child saves again and again and is killed at a random point; the file the
// Python reader finds is the old one or the new one, never a torn one.
class CutTest : public LdfTest {};

TEST_F(CutTest, PrdSavedOverAnOldOneIsOldOrNew) {
  FillBlock(kRcpId, 0);
  ASSERT_EQ(Run(FILE_REQ_SAVE_RCP_PRD, kRcpId, u"\\HardDisk\\cut.prd"), 0);
  StopFileTask();  // the child runs the handler on its own thread
  uint32_t done = 0;
  auto work = [&](int fd) {
    for (uint32_t seed = done + 1; seed < 100000; ++seed) {
      FillBlock(kRcpId, uint16_t(seed));
      SetPath(u"\\HardDisk\\cut.prd");
      FileOpReq r{};
      r.kind = FILE_REQ_SAVE_RCP_PRD;
      r.argNumber = kRcpId;
      r.path = path_;
      r.replyQueue = PANEL_TASK_ID;
      r.options = FILE_OPT_QUIET;
      r.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
      SaveRcpPrd_FileTsk(&r);
      DrainQueue(PANEL_TASK_ID);
      if (r.status != 0) ::_exit(3);
      tsupport::ReportStep(fd, seed);
    }
  };
  std::mt19937 rng(8321);
  for (int round = 0; round < 12; ++round) {
    const tsupport::CutResult c = tsupport::RunAndCut(work, 2 + rng() % 30);
    if (!c.steps.empty()) done = c.steps.back();
    const nlohmann::json j = Oracle({"prd-read", Host("cut.prd")});
    ASSERT_TRUE(j["magicOk"].get<bool>()) << round;
    ASSERT_TRUE(j["whole"].get<bool>()) << round;
    const std::vector<uint16_t> w = j["words"].get<std::vector<uint16_t>>();
    ASSERT_EQ(w.size(), size_t(kRcpWidth) * kRcpRecords);
    for (size_t i = 0; i < w.size(); ++i) ASSERT_EQ(w[i], uint16_t(w[0] + 7 * i)) << round << ": one save's words";
    EXPECT_TRUE(w[0] == uint16_t(done) || w[0] == uint16_t(done + 1)) << round << " " << w[0] << " " << done;
  }
}

TEST_F(CutTest, LdfSinceSavesLoseNoRecordAndTearNone) {
  FillLogger(kSmallDl, 1, kSmallRec, 100);
  ASSERT_EQ(Save(u"\\HardDisk\\warm.ldf"), 0);
  StopFileTask();
  uint32_t marker = 0;
  auto work = [&](int fd) {
    uint32_t m = marker;
    PanelActionRec a{};
    a.requester = 1;
    a.sinceFlag = 1;
    a.marker = &m;
    for (uint32_t n = m ? m - 100 + 2 : 1; n <= kSmallCap; ++n) {
      FillLogger(kSmallDl, n, kSmallRec, 100);
      SetPath(u"\\HardDisk\\day.ldf");
      FileOpReq r{};
      r.kind = FILE_REQ_SAVE_DL_LDF;
      r.argNumber = kSmallDl;
      r.requester = 1;
      r.actionRec = &a;
      r.path = path_;
      r.options = FILE_OPT_QUIET;
      r.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
      SaveDlLdf_FileTsk(&r);
      DrainQueue(PANEL_TASK_ID);
      if (r.status != 0) ::_exit(3);
      tsupport::ReportStep(fd, m);
    }
  };
  std::mt19937 rng(8322);
  int rounds = 0;
  for (; rounds < 40 && marker < 100 + kSmallCap - 1; ++rounds) {
    const tsupport::CutResult c = tsupport::RunAndCut(work, 2 + rng() % 30);
    if (!c.steps.empty()) marker = c.steps.back();
  }
  ASSERT_GT(marker, 0u) << "no save finished in " << rounds << " rounds";
  const nlohmann::json j = Oracle({"ldf-read", Host("day.ldf")});
  ASSERT_TRUE(j["magicOk"].get<bool>());
  EXPECT_EQ(j["remainder"], 0) << "whole records only";
  const std::vector<std::string> recs = j["records"].get<std::vector<std::string>>();
  // Stamps (the first four bytes, little-endian hex) come in order without a gap; a save cut
  // after its close but before its marker was kept appends its batch again.
  uint32_t next = 100;
  for (size_t i = 0; i < recs.size(); ++i) {
    const uint32_t t = uint32_t(std::stoul(recs[i].substr(6, 2) + recs[i].substr(4, 2) + recs[i].substr(2, 2) +
                                           recs[i].substr(0, 2), nullptr, 16));
    EXPECT_LE(t, next) << i;
    if (t == next) ++next;
  }
  EXPECT_GT(next, marker) << "every record up to the marker is in the file";
}

}  // namespace
}  // namespace dstest
