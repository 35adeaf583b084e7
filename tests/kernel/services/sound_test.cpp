// The sound player on the platform's wave output, recorded through the WAV sink: plays, pauses
// between them, the caller's playing flag, stopping, and the no-sound record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "kernel/services_misc.h"
#include "kernel/sound_player.h"
#include "platform/temp_root.h"
#include "support/file_read.h"
#include "platform/time.h"

namespace {

constexpr uint32_t kRate = 8000;
constexpr uint32_t kPcmBytes = 400;  // 50 ms of 8-bit mono

std::vector<uint8_t> SoundRecord(uint16_t tag = 1) {
  std::vector<uint8_t> r(16 + kPcmBytes);
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&r[at], &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&r[at], &v, 4); };
  put16(0, tag);
  put16(2, 1);
  put32(4, kRate);
  put32(8, kRate);
  put16(12, 1);
  put16(14, 8);
  for (uint32_t i = 0; i < kPcmBytes; ++i) r[16 + i] = static_cast<uint8_t>(0x80 + (i % 40) - 20);
  return r;
}


// The player writes the flag from the device's callback thread.
uint8_t Load(uint8_t& flag) { return std::atomic_ref<uint8_t>(flag).load(); }

bool WaitClear(uint8_t* flag, uint32_t ms) {
  const uint32_t start = plat::GetTickCount();
  while (std::atomic_ref<uint8_t>(*flag).load() != 0)
    if (plat::GetTickCount() - start > ms) return false;
    else plat::Sleep(5);
  return true;
}

class SoundTest : public ::testing::Test {
 protected:
  void TearDown() override {
    knStopSound();
    unsetenv("TAVREL_HMI_WAVE_FILE");
  }
  TempDataRoot root_;
};

TEST_F(SoundTest, ThreePlaysWithTwoPausesAreRecordedWhole) {
  const std::string wav = root_.path() + "/three.wav";
  setenv("TAVREL_HMI_WAVE_FILE", wav.c_str(), 1);
  const std::vector<uint8_t> rec = SoundRecord();
  uint8_t playing = 0;
  const uint32_t start = plat::GetTickCount();
  ASSERT_EQ(knPlaySound(0, rec.data(), static_cast<uint32_t>(rec.size()), 3, &playing, 2), 0);
  EXPECT_EQ(Load(playing), 1);
  EXPECT_EQ(kernel::KernelFlagPair()[1], 1);
  ASSERT_TRUE(WaitClear(&playing, 5000));
  const uint32_t elapsed = plat::GetTickCount() - start;
  // Two pauses of 200 ms between the plays (the device decides how fast a buffer drains).
  EXPECT_GE(elapsed, 2 * 200u);
  EXPECT_LT(elapsed, 3000u);

  const std::vector<uint8_t> file = tsupport::ReadFileBytes(wav);
  ASSERT_EQ(file.size(), 44 + 3 * kPcmBytes);
  uint32_t dataBytes;
  std::memcpy(&dataBytes, &file[40], 4);
  EXPECT_EQ(dataBytes, 3 * kPcmBytes);
  for (int play = 0; play < 3; ++play)
    EXPECT_TRUE(std::equal(rec.begin() + 16, rec.end(), file.begin() + 44 + play * kPcmBytes)) << play;
}

TEST_F(SoundTest, StopEndsASoundDuringItsPauseAndANewPlayReplacesTheOld) {
  const std::string wav = root_.path() + "/stop.wav";
  setenv("TAVREL_HMI_WAVE_FILE", wav.c_str(), 1);
  const std::vector<uint8_t> rec = SoundRecord();
  uint8_t playing = 0;
  ASSERT_EQ(knPlaySound(0, rec.data(), static_cast<uint32_t>(rec.size()), 100, &playing, 3), 0);
  plat::Sleep(120);  // inside the first pause
  EXPECT_EQ(knStopSound(), 0);
  EXPECT_EQ(Load(playing), 0);
  const std::vector<uint8_t> file = tsupport::ReadFileBytes(wav);
  EXPECT_LE(file.size(), 44 + 2 * kPcmBytes);  // the pause ran out, one more play at most

  uint8_t first = 0, second = 0;
  ASSERT_EQ(knPlaySound(0, rec.data(), static_cast<uint32_t>(rec.size()), 50, &first, 0), 0);
  ASSERT_EQ(knPlaySound(0, rec.data(), static_cast<uint32_t>(rec.size()), 1, &second, 0), 0);
  EXPECT_EQ(Load(first), 0);  // stopped by the new play
  ASSERT_TRUE(WaitClear(&second, 3000));

  // The no-sound record plays nothing; a record too short for its header is refused.
  const std::vector<uint8_t> none = SoundRecord(0x7FFE);
  uint8_t quiet = 0;
  EXPECT_EQ(knPlaySound(0, none.data(), static_cast<uint32_t>(none.size()), 1, &quiet, 0), 0);
  EXPECT_EQ(Load(quiet), 0);
  EXPECT_EQ(knPlaySound(0, rec.data(), 10, 1, &quiet, 0), -1);
  // A format the output cannot play fails to start.
  std::vector<uint8_t> bad = SoundRecord(0x55);
  EXPECT_EQ(knPlaySound(0, bad.data(), static_cast<uint32_t>(bad.size()), 1, &quiet, 0), -1);
  EXPECT_EQ(Load(quiet), 0);
}

}  // namespace
