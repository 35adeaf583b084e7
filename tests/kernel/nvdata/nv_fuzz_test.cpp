// Bounded fuzzing of the data image load: damaged files and FRAM images of any size and
// content, with random answers, never crash; whenever the image is taken into use, the file on
// disk is whole and belongs to the opened project, and FRAM, when used, holds the same image.
#include <random>

#include "nv_fixture.h"

namespace nvt {
namespace {

class NvFuzzTest : public NvTest {};

TEST_F(NvFuzzTest, DamagedImagesNeverCrashAndWhatIsUsedIsWhole) {
  setenv("TAVREL_HMI_FRAM_SIZE", "16384", 1);  // a small chip keeps each round short
  OpenProject();
  const std::u16string dat16 = DatPath16();
  const Bytes good = DatFile(MakeImage(0x42, dat16, head_), head_);
  std::mt19937 rng(0x5EED);
  const int iterations = std::getenv("TAVREL_FUZZ_ITERATIONS") ? std::atoi(std::getenv("TAVREL_FUZZ_ITERATIONS")) : 100;
  for (int it = 0; it < iterations; ++it) {
    SCOPED_TRACE(it);
    ASSERT_EQ(knOpen(U16(kqPath_).c_str()), 0);
    kernel::NvProjectOpened();
    fs::remove(oldPath_);
    Bytes file = good;
    if (rng() % 4 == 0) file.resize(rng() % (good.size() + 64));
    for (int k = rng() % 6; k > 0 && !file.empty(); --k) file[rng() % file.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    if (rng() % 5) WriteBytes(datPath_, file);
    else fs::remove(datPath_);
    Bytes fram(good.begin() + 52, good.end());
    for (int k = rng() % 6; k > 0; --k) fram[rng() % (rng() % 2 ? 400 : fram.size())] ^= static_cast<uint8_t>(1 + rng() % 255);
    if (rng() % 3 == 0) {  // a header whose checksum is right but whose fields are not
      Put32(&fram[4], rng() % 2 ? kN : rng());
      Put32(&fram[272], kernel::NvHeaderChecksum(fram.data()));
    }
    PutFram(fram);
    plat::SetDevicePresent(u"FRM1:", rng() % 4 != 0);
    knInitProgramArgs(0, rng() % 3 == 0, rng() % 2);
    plat::SetMessageBoxResponder([&](const plat::MessageBoxRecord& box) {
      const unsigned kind = box.flags & 0xF;
      if (kind == plat::MB_YESNOCANCEL) return std::array{plat::IDYES, plat::IDNO, plat::IDCANCEL}[rng() % 3];
      if (kind == plat::MB_YESNO) return rng() % 2 ? plat::IDYES : plat::IDNO;
      return plat::IDOK;
    });
    const int r = kernel::InitBramProc(kN);
    plat::SetMessageBoxResponder(nullptr);
    ASSERT_TRUE(r == 0 || r == 1 || r == -1 || r == -2 || r == -4 || r == -6 || r == kernel::kNvCancelled) << r;
    if (r >= 0) {
      const Bytes disk = tsupport::ReadFileBytes(datPath_);
      ASSERT_EQ(disk.size(), 52 + kN);
      EXPECT_EQ(Get32(&disk[52 + 272]), kernel::NvHeaderChecksum(&disk[52]));
      EXPECT_EQ(Get32(&disk[52 + 4]), kN);
      const uint8_t* img = kernel::NvImage();
      ASSERT_NE(img, nullptr);
      EXPECT_TRUE(std::equal(img + 328, img + kN, disk.begin() + 52 + 328));
      if (kernel::FramInUse()) {
        EXPECT_EQ(FramImage(), Bytes(disk.begin() + 52, disk.end()));
      }
    } else {
      EXPECT_EQ(kernel::NvImage(), nullptr);
    }
    kernel::WriteBackLoadedNvData();
    CloseFram();
  }
  knInitProgramArgs(0, 0, 0);
  unsetenv("TAVREL_HMI_FRAM_SIZE");
}

}  // namespace
}  // namespace nvt
