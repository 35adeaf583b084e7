#pragma once
// Wave output: PCM buffers played in the order written, each reported done through the
// device's callback on the device's own callback thread (which may write again, sleep, or
// reset). SDL2 audio when it opens, else a silent sink that takes the buffers at their real
// playing time. $TAVREL_HMI_WAVE_FILE records what is played as a WAV file: each open with a
// format other than the file's starts it afresh, the same format appends.
#include <cstdint>

#include "platform/types.h"

namespace plat {

struct WaveOut;
using HWAVEOUT = WaveOut*;
using MMRESULT = uint32_t;

constexpr MMRESULT MMSYSERR_NOERROR = 0, MMSYSERR_ERROR = 1, MMSYSERR_BADDEVICEID = 2, MMSYSERR_INVALHANDLE = 5,
                   MMSYSERR_NODRIVER = 6, MMSYSERR_NOMEM = 7, MMSYSERR_INVALFLAG = 10, MMSYSERR_INVALPARAM = 11,
                   WAVERR_BADFORMAT = 32, WAVERR_STILLPLAYING = 33, WAVERR_UNPREPARED = 34;

constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;
constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct WaveFormat {
  uint16_t formatTag = WAVE_FORMAT_PCM;
  uint16_t channels = 1;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;  // 8 (unsigned) or 16 (signed)
};

constexpr uint32_t WHDR_DONE = 0x1, WHDR_PREPARED = 0x2, WHDR_INQUEUE = 0x10;
struct WaveHeader {
  void* data = nullptr;
  uint32_t bufferLength = 0;
  uint32_t bytesRecorded = 0;
  uintptr_t user = 0;
  uint32_t flags = 0;
  uint32_t loops = 0;  // not used by the device: callers keep their own counts here
  WaveHeader* next = nullptr;  // the device's
  uintptr_t reserved = 0;      // the device's
};

// Callback messages; for WOM_DONE p1 is the WaveHeader*.
constexpr uint32_t WOM_OPEN = 0x3BB, WOM_CLOSE = 0x3BC, WOM_DONE = 0x3BD;
constexpr uint32_t CALLBACK_NULL = 0x0, CALLBACK_FUNCTION = 0x30000;
using WaveOutProc = void (*)(HWAVEOUT h, uint32_t msg, uintptr_t instance, uintptr_t p1, uintptr_t p2);

PLAT_API uint32_t WaveOutGetNumDevs();  // 1: the one output (SDL or silent)
PLAT_API MMRESULT WaveOutOpen(HWAVEOUT* out, uint32_t deviceId, const WaveFormat* format, WaveOutProc callback,
                              uintptr_t instance, uint32_t flags);
PLAT_API MMRESULT WaveOutPrepareHeader(HWAVEOUT h, WaveHeader* hdr, uint32_t size);
PLAT_API MMRESULT WaveOutUnprepareHeader(HWAVEOUT h, WaveHeader* hdr, uint32_t size);
PLAT_API MMRESULT WaveOutWrite(HWAVEOUT h, WaveHeader* hdr, uint32_t size);
// Stops at once; every queued buffer is marked done and reported done.
PLAT_API MMRESULT WaveOutReset(HWAVEOUT h);
// WAVERR_STILLPLAYING while buffers are queued. Waits for the callbacks still to come, then
// WOM_CLOSE. From the device's own callback the device ends after that callback returns.
PLAT_API MMRESULT WaveOutClose(HWAVEOUT h);

// Whether SDL audio starts now (the next open then plays through SDL when its device opens).
PLAT_API bool WaveOutUsesSdl();

}  // namespace plat
