// A bounded random-mutation run of knOpen over small projects: whatever the bytes, knOpen
// returns one of its results, a failure leaves nothing loaded, every query stays inside the
// image, and nothing is written outside the program folder. The iteration count is fixed
// for CI; TAVREL_FUZZ_ITERATIONS runs longer by hand.
#include <random>

#include "project_fixture.h"

namespace {

class FuzzTest : public ProjectTest {};

// Calls every query over whatever was opened.
void SweepQueries() {
  char16_t buf[64];
  int w, h;
  knGetModelName(buf, 64);
  knGetQDVersion(buf, 64);
  knGetWndSize(-1, &w, &h);
  knDisplayOrientationSwitchable();
  knQlNeedsSoftKeypad();
  for (int lang = 0; lang < knGetTotalLanguages() && lang < 8; ++lang) knGetLanguageName(lang, buf, 64);
  for (int link = 0; link < knGetTotalLinks() && link < 8; ++link) {
    knGetLinkName(link, buf, 64);
    knGetPlcTypeName(link, buf, 64);
    knGetPlcDriverFileName(link);
    knGetLinkType(link, buf, 64);
    for (int item : {0, 3, 7, 10, 255}) {
      knGetLinkPara(link, item);
      knGetOriginalLinkPara(link, item);
      knSetLinkPara(link, item, 1);
    }
    for (int sub = 0; sub < knGetTotalSubLinks(link) && sub < 4; ++sub) {
      for (int item = 0; item <= 10; ++item) knGetSubLinkPara(link, sub, item);
      knSetSubLinkPara(link, sub, 7, 1);
      knGetSubLinkName(link, sub, 0, buf, 64);
      knIsLinkParaModified(link, sub);
    }
    knIsLinkParaModified(link, -1);
    knResetLinkPara(link, -1);
  }
  knIsLinkParaModified(-1, -1);
  knResetLinkPara(-1, -1);
}

TEST_F(FuzzTest, MutatedProjectsNeverCrashNorStayLoaded) {
  int iterations = 1500;
  if (const char* n = std::getenv("TAVREL_FUZZ_ITERATIONS")) iterations = std::atoi(n);
  plat::SetMessageBoxResponder([](const plat::MessageBoxRecord&) { return plat::IDOK; });

  std::vector<std::vector<uint8_t>> seeds;
  std::vector<kq3w::Layout> layouts;
  for (uint8_t type : {uint8_t(255), uint8_t(5), uint8_t(3), uint8_t(4), uint8_t(1)}) {
    kq3w::Project p = SampleProject(type);
    kq3w::Layout lay;
    seeds.push_back(kq3w::BuildProject(p, &lay));
    layouts.push_back(lay);
  }
  const std::vector<std::string> before = FilesBelow(root_.path());
  std::mt19937 rng(20261221);
  int opened = 0;
  for (int i = 0; i < iterations; ++i) {
    const size_t s = i % seeds.size();
    std::vector<uint8_t> bytes = seeds[s];
    const kq3w::Layout& lay = layouts[s];
    const int changes = 1 + rng() % 6;
    for (int c = 0; c < changes; ++c) {
      // Mostly the places offsets and sizes come from: the header, the fixed body words, the
      // record, the link records and the tail.
      size_t at;
      switch (rng() % 5) {
        case 0: at = rng() % kq3::hdr::kSize; break;
        case 1: at = kq3::hdr::kSize + rng() % 24; break;
        case 2: at = lay.record + rng() % 64; break;
        case 3: at = lay.linkRecs + rng() % (2 * kq3::link::kSize); break;
        default: at = lay.tail + rng() % (bytes.size() - lay.tail + 1); break;
      }
      if (at >= bytes.size()) continue;
      const uint8_t kinds[] = {0x00, 0xFF, 0x7F, 0x80, uint8_t(rng())};
      bytes[at] = rng() % 3 ? kinds[rng() % 5] : uint8_t(bytes[at] ^ (1u << (rng() % 8)));
    }
    if (rng() % 8 == 0) bytes.resize(rng() % bytes.size());
    const int r = Open(WriteBytes(bytes, "fuzz.kq3"));
    ASSERT_TRUE(r == 0 || r == -1 || r == -3) << "iteration " << i << " result " << r;
    if (r == 0) {
      ++opened;
      SweepQueries();
    } else {
      ASSERT_TRUE(NothingLoaded()) << "iteration " << i;
    }
    plat::TakeRecordedMessageBoxes();
  }
  EXPECT_GT(opened, 0);
  // Embedded names came from damaged bytes too: nothing landed outside the program folder.
  for (const std::string& f : FilesBelow(root_.path()))
    EXPECT_TRUE(f == "fuzz.kq3" || f.rfind("bin/", 0) == 0 || std::count(before.begin(), before.end(), f)) << f;
  plat::SetMessageBoxResponder(nullptr);
}

}  // namespace
