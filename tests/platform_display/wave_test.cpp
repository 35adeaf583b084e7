// Wave output as the kernel's sound player drives it: open, prepare, write, a done callback
// on another thread that writes the buffer again, reset and close; the played sound recorded
// as a WAV file of the expected length.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/temp_root.h"
#include "support/file_read.h"
#include "platform/wave.h"
#include "platform_display/test_env.h"

namespace {

using namespace plat;
using tavrel_test::ScopedEnv;

struct Player {
  std::mutex m;
  std::condition_variable cv;
  WaveHeader hdr;
  int playsLeft = 0;
  int done = 0;
  bool closed = false;
  std::thread::id callbackThread;
};

void Callback(HWAVEOUT h, uint32_t msg, uintptr_t instance, uintptr_t p1, uintptr_t) {
  auto* p = reinterpret_cast<Player*>(instance);
  std::unique_lock<std::mutex> lock(p->m);
  p->callbackThread = std::this_thread::get_id();
  if (msg == WOM_CLOSE) p->closed = true;
  if (msg == WOM_DONE) {
    EXPECT_EQ(reinterpret_cast<WaveHeader*>(p1), &p->hdr);
    EXPECT_TRUE(p->hdr.flags & WHDR_DONE);
    ++p->done;
    // As the sound player does: play again from the callback until the count runs out.
    if (--p->playsLeft > 0) {
      lock.unlock();
      EXPECT_EQ(WaveOutWrite(h, &p->hdr, sizeof(WaveHeader)), MMSYSERR_NOERROR);
      lock.lock();
    }
  }
  p->cv.notify_all();
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

struct OutputCase {
  const char* name;
  const char* sdlDriver;  // SDL_AUDIODRIVER for the run
  bool sdl;
};

class WaveOutputs : public ::testing::TestWithParam<OutputCase> {};

TEST_P(WaveOutputs, PlaysThreeTimesFromTheCallbackAndRecordsEveryByte) {
  const OutputCase& c = GetParam();
  TempDataRoot root;
  const std::string wav = root.path() + "/played.wav";
  ScopedEnv file("TAVREL_HMI_WAVE_FILE", wav.c_str());
  ScopedEnv driver("SDL_AUDIODRIVER", c.sdlDriver);
  ASSERT_EQ(WaveOutUsesSdl(), c.sdl);

  // 8 kHz, 8-bit mono: 400 bytes are 50 ms.
  WaveFormat fmt;
  fmt.channels = 1;
  fmt.samplesPerSec = 8000;
  fmt.bitsPerSample = 8;
  fmt.blockAlign = 1;
  fmt.avgBytesPerSec = 8000;
  std::vector<uint8_t> pcm(400);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 7 + 3);

  Player p;
  HWAVEOUT h = nullptr;
  ASSERT_EQ(WaveOutOpen(&h, WAVE_MAPPER, &fmt, Callback, reinterpret_cast<uintptr_t>(&p), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  p.hdr.data = pcm.data();
  p.hdr.bufferLength = uint32_t(pcm.size());
  EXPECT_EQ(WaveOutWrite(h, &p.hdr, sizeof(WaveHeader)), WAVERR_UNPREPARED);
  ASSERT_EQ(WaveOutPrepareHeader(h, &p.hdr, sizeof(WaveHeader)), MMSYSERR_NOERROR);
  p.playsLeft = 3;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(WaveOutWrite(h, &p.hdr, sizeof(WaveHeader)), MMSYSERR_NOERROR);
  {
    std::unique_lock<std::mutex> lock(p.m);
    ASSERT_TRUE(p.cv.wait_for(lock, std::chrono::seconds(3), [&] { return p.done == 3; }));
    EXPECT_NE(p.callbackThread, std::this_thread::get_id());
  }
  // Three plays of 50 ms take their time (the output plays at the format's rate).
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));

  // A reset ends a buffer mid-play and still reports it done.
  p.playsLeft = 1;
  ASSERT_EQ(WaveOutWrite(h, &p.hdr, sizeof(WaveHeader)), MMSYSERR_NOERROR);
  EXPECT_EQ(WaveOutClose(h), WAVERR_STILLPLAYING);
  ASSERT_EQ(WaveOutReset(h), MMSYSERR_NOERROR);
  ASSERT_EQ(WaveOutUnprepareHeader(h, &p.hdr, sizeof(WaveHeader)), MMSYSERR_NOERROR);
  ASSERT_EQ(WaveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(p.done, 4);
  EXPECT_TRUE(p.closed);

  const std::vector<uint8_t> b = tsupport::ReadFileBytes(wav);
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(Le32(b, 24), 8000u);
  const uint32_t data = Le32(b, 40);
  EXPECT_EQ(Le32(b, 4), 36 + data);
  EXPECT_EQ(b.size(), 44 + size_t(data));
  // Three whole plays, then whatever of the fourth was played before the reset.
  ASSERT_GE(data, 3 * pcm.size());
  ASSERT_LT(data, 4 * pcm.size());
  for (size_t i = 0; i < data; ++i) ASSERT_EQ(b[44 + i], pcm[i % pcm.size()]) << i;
}

INSTANTIATE_TEST_SUITE_P(SilentAndSdl, WaveOutputs,
                         ::testing::Values(OutputCase{"silent", "no-such-driver", false},
                                           OutputCase{"sdl", "dummy", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WaveOutput, BadFormatsAndHandlesAreRefused) {
  WaveFormat bad;
  bad.formatTag = 0x7FFE;
  HWAVEOUT h = nullptr;
  EXPECT_EQ(WaveOutOpen(&h, WAVE_MAPPER, &bad, nullptr, 0, 0), WAVERR_BADFORMAT);
  EXPECT_EQ(h, nullptr);
  WaveFormat odd;
  odd.samplesPerSec = 8000;
  odd.bitsPerSample = 12;
  odd.blockAlign = 2;
  EXPECT_EQ(WaveOutOpen(&h, WAVE_MAPPER, &odd, nullptr, 0, 0), WAVERR_BADFORMAT);
  EXPECT_EQ(WaveOutOpen(&h, 7, &odd, nullptr, 0, 0), MMSYSERR_BADDEVICEID);
  WaveHeader hdr;
  EXPECT_EQ(WaveOutWrite(nullptr, &hdr, sizeof hdr), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(WaveOutClose(nullptr), MMSYSERR_INVALHANDLE);
}

}  // namespace
