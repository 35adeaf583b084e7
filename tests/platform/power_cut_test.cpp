// Power cuts at every write, sync and rename of the FRAM device, the atomic replace and the
// registry rewrite; and the FRAM write journal's replay of whole and torn records.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "platform/devices.h"
#include "platform/dll.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/temp_root.h"
#include "platform/text.h"
#include "support/file_read.h"
#include "support/power_cut.h"

namespace {

using namespace plat;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFram = 16384;

// Replaces the whole file, so no tail of longer earlier content stays. The stream is a temporary
// that closes at the end of the statement, so the bytes are written before the caller goes on.
void PutBytes(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// The i >> 8 term breaks the 256-byte period that i * 13 alone would have: with seed 1, byte 0 is
// 1 and byte 256 is 2. Data that lands 256 bytes off therefore does not compare equal.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
  return b;
}

bool FramWrite(HDEVICE d, uint32_t offset, Bytes data) {
  FramRequest req{offset, data.data(), static_cast<uint32_t>(data.size())};
  uint32_t returned = 0;
  return DeviceIoControl(d, IOCTL_FRAM_WRITE, &req, sizeof req, nullptr, 0, &returned);
}

// The FRAM's bytes as the device gives them after a fresh open (which replays its journal).
Bytes FramAfterOpen() {
  HDEVICE d = OpenDevice(u"FRM1:");
  EXPECT_NE(d, nullptr);
  Bytes out(kFram);
  FramRequest req{0, out.data(), kFram};
  uint32_t returned = 0;
  EXPECT_TRUE(DeviceIoControl(d, IOCTL_FRAM_READ, &req, sizeof req, nullptr, 0, &returned));
  CloseDevice(d);
  return out;
}

// Hidden temporary names in a folder.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".tmp-") != std::string::npos) names.push_back(e.path().filename());
  return names;
}

// gtest builds a new fixture for each test, so root_ gives each one an empty data folder before
// SetUp runs. Img and Jnl are the device's two files there, which the tests also plant and read
// directly.
class PowerCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TAVREL_HMI_FRAM_SIZE", std::to_string(kFram).c_str(), 1);
    SetDevicePresent(u"FRM1:", true);
  }
  void TearDown() override { unsetenv("TAVREL_HMI_FRAM_SIZE"); }
  std::string Img() const { return root_.path() + "/fram.img"; }
  std::string Jnl() const { return root_.path() + "/fram.jnl"; }

  TempDataRoot root_;
};

struct Span {
  uint32_t offset;
  Bytes data;
};

// A journal record as the device writes it: one range ("FJ01") or several ("FJ02", the count).
// `count` other than the number of spans makes a wrong one.
Bytes Record(const std::vector<Span>& spans, int count = -1) {
  // A given count forces the "FJ02" form even for one span; Record({}, 0) yields magic, a zero
  // count and the checksum.
  const bool one = spans.size() == 1 && count < 0;
  Bytes r = {'F', 'J', '0', uint8_t(one ? '1' : '2')};
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) r.push_back(uint8_t(v >> (8 * i))); };
  if (!one) put32(count < 0 ? static_cast<uint32_t>(spans.size()) : static_cast<uint32_t>(count));
  for (const Span& s : spans) {
    // Each range is offset, length, then its bytes, numbers low byte first. One range of 300 bytes
    // makes 4 + 8 + 300 + 8 = 320 bytes with magic and checksum.
    put32(s.offset);
    put32(static_cast<uint32_t>(s.data.size()));
    r.insert(r.end(), s.data.begin(), s.data.end());
  }
  // 64-bit FNV-1a over everything before it. It is computed after a wrong count or offset went in,
  // so those records carry a matching checksum and must be refused for their content.
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : r) h = (h ^ b) * 1099511628211ull;
  for (int i = 0; i < 8; ++i) r.push_back(uint8_t(h >> (8 * i)));
  return r;
}
Bytes Record(uint32_t offset, const Bytes& data) { return Record({{offset, data}}); }

// Several ranges in one request.
bool FramWriteRanges(HDEVICE d, std::vector<Span> spans) {
  std::vector<FramRequest> reqs;
  // By reference: a copied Span would be gone after each round, leaving its request pointing at
  // freed bytes. spans itself lives until the call returns.
  for (Span& s : spans) reqs.push_back(FramRequest{s.offset, s.data.data(), static_cast<uint32_t>(s.data.size())});
  uint32_t returned = 0;
  return DeviceIoControl(d, IOCTL_FRAM_WRITE_RANGES, reqs.data(), static_cast<uint32_t>(reqs.size() * sizeof(FramRequest)),
                         nullptr, 0, &returned);
}

// Applies the spans in order, so where two overlap the later one wins. There is no bounds check:
// each span must fit the image.
Bytes With(Bytes image, const std::vector<Span>& spans) {
  for (const Span& s : spans) std::copy(s.data.begin(), s.data.end(), image.begin() + s.offset);
  return image;
}

TEST_F(PowerCutTest, AWholeJournalRecordIsReplayedOnceAndATornOneDropped) {
  const Bytes old = Pattern(kFram, 1), data = Pattern(300, 99);
  const Bytes whole = Record(1000, data);
  Bytes flipped = whole;
  // Data starts at byte 12, after magic, offset and length, so byte 20 is data byte 8.
  flipped[20] ^= 0x40;
  Bytes badSum = whole;
  badSum.back() ^= 1;
  const std::vector<Span> spans = {{1000, data}, {15000, Pattern(40, 3)}, {20, Pattern(9, 200)}};
  const Bytes ranges = Record(spans);
  struct Case {
    const char* name;
    Bytes journal;
    std::vector<Span> lands;  // what a replay writes; none: the record is dropped
  };
  // The changed byte of the second range is found by skipping magic 4, count 4, the first head 8,
  // its 300 data bytes and the second head 8, then 5 into the data. In the single-range cases end
  // - 9 drops the checksum and one data byte, while end - 3 leaves 5 checksum bytes. A good range
  // must not land when a later one runs past the end.
  const Case cases[] = {
      {"three ranges whole", ranges, spans},
      {"three ranges, the last one short", Bytes(ranges.begin(), ranges.end() - 10), {}},
      {"three ranges, a byte of the second changed", [&] { Bytes b = ranges; b[4 + 4 + 8 + 300 + 8 + 5] ^= 1; return b; }(), {}},
      {"three ranges, the last past the end", Record({{1000, data}, {kFram - 5, Pattern(9, 1)}}), {}},
      {"a count of none", Record({}, 0), {}},
      {"a count above the ranges", Record(spans, 4), {}},
      {"a count below the ranges", Record(spans, 2), {}},
      {"whole", whole, {{1000, data}}},
      {"magic only", Bytes(whole.begin(), whole.begin() + 4), {}},
      {"head only", Bytes(whole.begin(), whole.begin() + 12), {}},
      {"one data byte short", Bytes(whole.begin(), whole.end() - 9), {}},
      {"no checksum", Bytes(whole.begin(), whole.end() - 8), {}},
      {"checksum torn", Bytes(whole.begin(), whole.end() - 3), {}},
      {"a data byte changed", flipped, {}},
      {"checksum changed", badSum, {}},
      {"past the end of the FRAM", Record(kFram - 10, data), {}},
      {"trailing bytes", [&] { Bytes b = whole; b.push_back(0); return b; }(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutBytes(Img(), old);
    PutBytes(Jnl(), c.journal);
    Bytes expect = old;
    if (!c.lands.empty()) expect = With(old, c.lands);
    EXPECT_EQ(FramAfterOpen(), expect);
    EXPECT_EQ(fs::file_size(Jnl()), 0u);  // replayed or dropped, the record is gone
    // Exactly once: a later write to the same bytes is not undone by the next open.
    HDEVICE d = OpenDevice(u"FRM1:");
    // The write covers the range that the whole record replayed, so a second replay would bring
    // the old data back and show.
    ASSERT_TRUE(FramWrite(d, 1000, Pattern(300, 7)));
    CloseDevice(d);
    std::copy_n(Pattern(300, 7).begin(), 300, expect.begin() + 1000);
    EXPECT_EQ(FramAfterOpen(), expect);
    EXPECT_EQ(tsupport::ReadFileBytes(Img()), expect);
  }
}

// The requests overlap: b covers 100 to 6099 and c 3000 to 7999. An image with only part of a
// request in it matches none of the three states.
TEST_F(PowerCutTest, EachFramWriteRequestIsWholeAcrossACutAtAnyPoint) {
  if (!PowerCutSimulated()) GTEST_SKIP() << "built without the simulated power cut";
  const Bytes a = Pattern(kFram, 1), b = Pattern(6000, 50), c = Pattern(5000, 150);
  // The states an uninterrupted run passes through: before, after the first request, after both.
  Bytes afterB = a;
  std::copy(b.begin(), b.end(), afterB.begin() + 100);
  Bytes afterC = afterB;
  std::copy(c.begin(), c.end(), afterC.begin() + 3000);
  int seen[3] = {};
  const int cuts = tsupport::CutAtEveryPoint(
      12,
      [&] {
        PutBytes(Img(), a);
        fs::remove(Jnl());
      },
      [&] {
        HDEVICE d = OpenDevice(u"FRM1:");
        // _exit ends the process without destructors, so root_ does not remove the data folder on
        // the way out.
        if (!d || !FramWrite(d, 100, b) || !FramWrite(d, 3000, c)) _exit(1);
        CloseDevice(d);
      },
      [&](uint64_t) {
        const Bytes got = FramAfterOpen();
        const int state = got == a ? 0 : got == afterB ? 1 : got == afterC ? 2 : -1;
        // ASSERT leaves the lambda on failure, so a state of -1 never indexes seen.
        ASSERT_GE(state, 0) << "a torn or mixed FRAM image";
        ++seen[state];
      });
  EXPECT_GE(cuts, 100);
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);
}

// A request of several ranges far apart (a ring's records and, at the other end, its header)
// lands whole or not at all, whichever write or sync the power fails at.
TEST_F(PowerCutTest, AMultiRangeFramRequestIsAllOrNothingAcrossACutAtAnyPoint) {
  if (!PowerCutSimulated()) GTEST_SKIP() << "built without the simulated power cut";
  const Bytes a = Pattern(kFram, 1);
  const std::vector<Span> first = {{200, Pattern(3000, 60)}, {16000, Pattern(32, 9)}, {5000, Pattern(1, 77)}};
  // Overwrites parts of the first request: all of 16000 to 16031, and 210 to 709 inside 200 to
  // 3199. With only one of its ranges on the image, neither state would match.
  const std::vector<Span> second = {{16000, Pattern(32, 111)}, {210, Pattern(500, 33)}};
  const Bytes afterFirst = With(a, first), afterSecond = With(afterFirst, second);
  int seen[3] = {};
  const int cuts = tsupport::CutAtEveryPoint(
      8,
      [&] {
        PutBytes(Img(), a);
        fs::remove(Jnl());
      },
      [&] {
        HDEVICE d = OpenDevice(u"FRM1:");
        if (!d || !FramWriteRanges(d, first) || !FramWriteRanges(d, second)) _exit(1);
        CloseDevice(d);
      },
      [&](uint64_t) {
        const Bytes got = FramAfterOpen();
        const int state = got == a ? 0 : got == afterFirst ? 1 : got == afterSecond ? 2 : -1;
        ASSERT_GE(state, 0) << "a torn or mixed FRAM image";
        ++seen[state];
      });
  // Per request: journal written and synced, each range written, image synced, journal emptied.
  EXPECT_EQ(cuts, 8 * ((4 + 3) + (4 + 2)));
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);
}

// A journal that an earlier failed empty left longer than the next record must not hide that
// record's tail: a cut in the image write is still finished from the journal.
TEST_F(PowerCutTest, AStaleLongerJournalDoesNotHideTheNextRecord) {
  if (!PowerCutSimulated()) GTEST_SKIP() << "built without the simulated power cut";
  const Bytes a = Pattern(kFram, 1), b = Pattern(6000, 50);
  Bytes afterB = a;
  std::copy(b.begin(), b.end(), afterB.begin() + 100);
  const int cuts = tsupport::CutAtEveryPoint(
      6,
      [&] {
        PutBytes(Img(), a);
        fs::remove(Jnl());
      },
      [&] {
        HDEVICE d = OpenDevice(u"FRM1:");
        if (!d) _exit(1);
        // Planted after the open, which would have dropped it. The record for b is 4 + 8 + 6000 +
        // 8 = 6020 bytes; unless the device shortens the file, 13980 old bytes follow it, and a
        // record with trailing bytes is dropped at replay.
        PutBytes(Jnl(), Pattern(20000, 3));  // left by an empty that failed
        if (!FramWrite(d, 100, b)) _exit(1);
        CloseDevice(d);
      },
      [&](uint64_t) {
        const Bytes got = FramAfterOpen();
        EXPECT_TRUE(got == a || got == afterB) << "a torn FRAM image";
      });
  EXPECT_GE(cuts, 4);
}

TEST_F(PowerCutTest, AMultiRangeRequestPastTheEndOrMalformedIsRefusedAndTouchesNothing) {
  PutBytes(Img(), Pattern(kFram, 1));
  HDEVICE d = OpenDevice(u"FRM1:");
  ASSERT_NE(d, nullptr);
  // The first range is valid alone, yet must not be written when the second runs 4 bytes past the
  // end.
  EXPECT_FALSE(FramWriteRanges(d, {{100, Pattern(10, 5)}, {kFram - 4, Pattern(8, 5)}}));
  EXPECT_FALSE(FramWriteRanges(d, {}));
  FramRequest half{100, nullptr, 4};
  uint32_t returned = 0;
  EXPECT_FALSE(DeviceIoControl(d, IOCTL_FRAM_WRITE_RANGES, &half, sizeof half, nullptr, 0, &returned));
  EXPECT_FALSE(DeviceIoControl(d, IOCTL_FRAM_WRITE_RANGES, &half, sizeof half - 1, nullptr, 0, &returned));
  CloseDevice(d);
  EXPECT_EQ(FramAfterOpen(), Pattern(kFram, 1));
  EXPECT_EQ(fs::file_size(Jnl()), 0u);
}

TEST_F(PowerCutTest, AnAtomicReplaceAndTheRegistryRewriteLeaveOldOrNewAndStartUpClearsTheirTemporaries) {
  if (!PowerCutSimulated()) GTEST_SKIP() << "built without the simulated power cut";
  const std::string folder = root_.path() + "/HardDisk/data";
  fs::create_directories(folder);
  const std::string file = folder + "/values.dat";
  const Bytes oldData = Pattern(20000, 3), newData = Pattern(30000, 4);
  int seenNew = 0;
  int cuts = tsupport::CutAtEveryPoint(
      25, [&] { PutBytes(file, oldData); },
      [&] {
        if (!WriteFileAtomic(u"\\HardDisk\\data\\values.dat", newData.data(), newData.size())) _exit(1);
      },
      [&](uint64_t) {
        // Cleans up before reading, as a start after the cut would. It must remove the temporary
        // but leave values.dat whole, old or new.
        RemoveReplaceLeftovers(u"\\HardDisk\\data\\values.dat");
        const Bytes got = tsupport::ReadFileBytes(file);
        ASSERT_TRUE(got == oldData || got == newData) << "a torn file of " << got.size() << " bytes";
        seenNew += got == newData;
        ASSERT_EQ(Leftovers(folder), std::vector<std::string>{});
      });
  EXPECT_GE(cuts, 75);
  EXPECT_GT(seenNew, 0);

  // The registry: two rewrites; each start finds none, the first or both applied.
  const std::u16string key = u"HKLM\\Software\\Test";
  const std::string store = root_.path() + "/registry.txt";
  TempDataRoot other;  // switching roots makes the store read its file again
  const std::string otherRoot = other.path(), ourRoot = root_.path();
  setenv("TAVREL_HMI_ROOT", ourRoot.c_str(), 1);
  auto reload = [&] {
    setenv("TAVREL_HMI_ROOT", otherRoot.c_str(), 1);
    // Read only for its effect: the store can notice the new root on an access, not when the
    // variable changes.
    RegReadDword(key, u"a");
    setenv("TAVREL_HMI_ROOT", ourRoot.c_str(), 1);
  };
  ASSERT_TRUE(RegSetDword(key, u"a", 1));
  ASSERT_TRUE(RegSetString(key, u"b", u"old"));
  const Bytes before = tsupport::ReadFileBytes(store);
  int states[3] = {};
  cuts = tsupport::CutAtEveryPoint(
      25,
      [&] {
        PutBytes(store, before);
        // Drops the values held in memory; otherwise the rewrite would start from those and not
        // from the file just put back.
        reload();
      },
      [&] {
        if (!RegSetDword(key, u"a", 2) || !RegSetString(key, u"b", u"new")) _exit(1);
      },
      [&](uint64_t) {
        reload();
        std::u16string b;
        const uint32_t a = RegReadDword(key, u"a");
        ASSERT_TRUE(RegQueryString(key, u"b", &b));
        // a is written first, so a = 1 with b = new would mean the second rewrite landed without
        // the first, and counts as broken.
        const int state = a == 1 && b == u"old" ? 0 : a == 2 && b == u"old" ? 1 : a == 2 && b == u"new" ? 2 : -1;
        ASSERT_GE(state, 0) << "a=" << a << " b=" << Utf16ToUtf8(b);
        ++states[state];
        // Nothing here calls RemoveReplaceLeftovers: loading the store in reload has to clear
        // them.
        ASSERT_EQ(Leftovers(root_.path()), std::vector<std::string>{});
      });
  EXPECT_GE(cuts, 150);
  EXPECT_GT(states[0], 0);
  EXPECT_GT(states[1], 0);
  EXPECT_GT(states[2], 0);
}

TEST(ReplaceLeftovers, OnlyThePlatformsTemporaryNamesBesideTheFileGo) {
  TempDataRoot root;
  const std::string dir = root.path() + "/HardDisk";
  fs::create_directories(dir);
  const char* removed[] = {".app.dat.tmp-a1B2c3", ".app.dat.tmp-ZZZZZZ"};
  // A temporary name is a dot, the file's name, ".tmp-" and exactly six letters or digits. Apart
  // from app.dat itself, each kept name misses one part: three or seven characters, signs among
  // the six, another file, no leading dot, another tag, or other case.
  const char* kept[] = {"app.dat",           ".app.dat.tmp-abc",     ".app.dat.tmp-abcdefg", ".app.dat.tmp-ab_cd!",
                        ".other.dat.tmp-a1B2c3", "app.dat.tmp-a1B2c3", ".app.dat.old-a1B2c3",  ".APP.DAT.tmp-a1B2c3"};
  for (const char* n : removed) std::ofstream(dir + "/" + n) << "x";
  for (const char* n : kept) std::ofstream(dir + "/" + n) << "x";
  EXPECT_EQ(RemoveReplaceLeftovers(u"\\HardDisk\\app.dat"), 2);
  for (const char* n : removed) EXPECT_FALSE(fs::exists(dir + "/" + n)) << n;
  for (const char* n : kept) EXPECT_TRUE(fs::exists(dir + "/" + n)) << n;
  EXPECT_EQ(RemoveReplaceLeftovers(u"\\SDMemory\\nothing\\app.dat"), 0);
}

}  // namespace
