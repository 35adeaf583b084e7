// PlayWave / StopWave on the platform's wave output. The completion callback runs on the
// device's callback thread; the state below is shared with it under one lock, and the lock is
// never held while the device is closed (closing waits for the callbacks still to come).
#include "kernel/sound_player.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "kernel/services_misc.h"
#include "platform/time.h"
#include "platform/wave.h"

namespace kernel {

namespace {

constexpr uint32_t kStopPollMs = 50;

struct Player {
  std::mutex lock;
  plat::HWAVEOUT device = nullptr;
  plat::WaveHeader* header = nullptr;  // loops: the plays still to come
  int32_t pause = 0;
  bool pausing = false;
  uint8_t* playing = nullptr;
};

Player& P() {
  static Player p;
  return p;
}

void StoreFlag(uint8_t* flag, uint8_t v) {
  if (flag) std::atomic_ref<uint8_t>(*flag).store(v);
}

// Caller holds the lock.
void FinishLocked(Player& p) {
  StoreFlag(p.playing, 0);
  delete p.header;
  p.header = nullptr;
}

void CALLBACK_Done(plat::HWAVEOUT h, uint32_t msg, uintptr_t, uintptr_t p1, uintptr_t) {
  if (msg != plat::WOM_DONE) return;
  Player& p = P();
  std::unique_lock<std::mutex> guard(p.lock);
  auto* hdr = reinterpret_cast<plat::WaveHeader*>(p1);
  if (hdr != p.header || h != p.device) return;
  if (hdr->loops > 0) --hdr->loops;
  if (hdr->loops == 0) {
    FinishLocked(p);
    return;
  }
  if (p.pause > 0) {
    p.pausing = true;
    const uint32_t ms = static_cast<uint32_t>(p.pause) * kPauseUnitMs;
    guard.unlock();
    plat::Sleep(ms);
    guard.lock();
    p.pausing = false;
  }
  // A device being closed takes no more buffers: the sound has ended then.
  if (plat::WaveOutWrite(h, hdr, sizeof *hdr) != plat::MMSYSERR_NOERROR) FinishLocked(p);
}

// Closes the device of a sound that has ended by itself (its header is gone).
void CloseEndedDevice(Player& p) {
  plat::HWAVEOUT h = nullptr;
  {
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.header || !p.device) return;
    h = p.device;
    p.device = nullptr;
  }
  plat::WaveOutClose(h);
}

// Waits while a pause runs, then makes the current play the last one and resets the device.
void StopWave() {
  Player& p = P();
  plat::HWAVEOUT h = nullptr;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(p.lock);
      if (!p.header || !p.playing || std::atomic_ref<uint8_t>(*p.playing).load() == 0) break;
      if (!p.pausing) {
        p.header->loops = 1;
        p.pause = 0;
        h = p.device;
        break;
      }
    }
    plat::Sleep(kStopPollMs);
  }
  if (!h) {
    CloseEndedDevice(p);
    return;
  }
  plat::WaveOutReset(h);
  plat::WaveOutClose(h);  // the reset's done report ends the sound before the close returns
  std::lock_guard<std::mutex> guard(p.lock);
  if (p.device == h) p.device = nullptr;
  if (p.header) FinishLocked(p);  // its done report never came
}

int PlayWave(const uint8_t* record, uint32_t size, int32_t plays, uint8_t* playing, int32_t pause) {
  Player& p = P();
  StopWave();
  CloseEndedDevice(p);
  plat::WaveFormat fmt;
  uint16_t w16;
  uint32_t w32;
  std::memcpy(&w16, record + 0, 2), fmt.formatTag = w16;
  std::memcpy(&w16, record + 2, 2), fmt.channels = w16;
  std::memcpy(&w32, record + 4, 4), fmt.samplesPerSec = w32;
  std::memcpy(&w32, record + 8, 4), fmt.avgBytesPerSec = w32;
  std::memcpy(&w16, record + 12, 2), fmt.blockAlign = w16;
  std::memcpy(&w16, record + 14, 2), fmt.bitsPerSample = w16;

  auto* hdr = new plat::WaveHeader();
  hdr->data = const_cast<uint8_t*>(record + kSoundHeaderBytes);
  hdr->bufferLength = size - kSoundHeaderBytes;
  plat::HWAVEOUT h = nullptr;
  const uint32_t devices = plat::WaveOutGetNumDevs();
  bool opened = false;
  for (uint32_t i = 0; i < devices && !opened; ++i)
    opened = plat::WaveOutOpen(&h, plat::WAVE_MAPPER, &fmt, CALLBACK_Done, 0, plat::CALLBACK_FUNCTION) ==
             plat::MMSYSERR_NOERROR;
  if (!opened) {
    delete hdr;
    return -1;
  }
  if (plat::WaveOutPrepareHeader(h, hdr, sizeof *hdr) != plat::MMSYSERR_NOERROR) {
    plat::WaveOutClose(h);
    delete hdr;
    return -1;
  }
  std::lock_guard<std::mutex> guard(p.lock);
  hdr->loops = static_cast<uint32_t>(plays > 0 ? plays : 1);
  p.device = h;
  p.header = hdr;
  p.playing = playing;
  p.pause = pause > 0 ? pause : 0;
  p.pausing = false;
  if (plat::WaveOutWrite(h, hdr, sizeof *hdr) != plat::MMSYSERR_NOERROR) {
    p.header = nullptr;
    delete hdr;
    return -1;  // the device is closed with the next play or stop
  }
  StoreFlag(playing, 1);
  return 0;
}

}  // namespace

}  // namespace kernel

int knPlaySound(intptr_t, const uint8_t* record, uint32_t size, int32_t plays, uint8_t* playing, int32_t pause) {
  if (!record || size < kernel::kSoundHeaderBytes) return -1;
  uint16_t tag;
  std::memcpy(&tag, record, 2);
  if (tag == kernel::kNoSoundTag) return 0;
  kernel::KernelFlagPair()[1] = 1;
  return kernel::PlayWave(record, size, plays, playing, pause);
}

int knStopSound() {
  if (kernel::KernelFlagPair()[1]) kernel::StopWave();
  return 0;
}
