// Wave output devices. Each open device has a queue of written buffers, an output that takes
// bytes from the queue at the playing rate (SDL audio's callback, or the silent sink's thread),
// and a callback thread that reports WOM_ messages in order, so that a callback may write,
// sleep or reset without holding up the output.
#include "platform/wave.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "sound/wav_recorder.h"

#if TAVREL_HAVE_SDL2
#include <SDL.h>
#endif

namespace plat {

struct WaveOut {
  WaveFormat format;
  WaveOutProc callback = nullptr;
  uintptr_t instance = 0;

  std::mutex m;
  std::condition_variable cv;
  std::deque<WaveHeader*> queue;
  size_t offset = 0;  // bytes of queue.front() already played
  struct Note {
    uint32_t msg;
    uintptr_t p1;
  };
  std::deque<Note> notes;
  bool closing = false;  // no further writes; the callback thread ends after WOM_CLOSE
  bool stopSink = false;
  bool deleteOnExit = false;
  std::thread notifier;
  std::thread::id notifierId;
  std::thread silent;  // the silent sink
#if TAVREL_HAVE_SDL2
  SDL_AudioDeviceID sdl = 0;
#endif
};

namespace {

// SDL's audio subsystem is taken per open device (SDL counts the users), so a device that
// appears or goes away, or another SDL_AUDIODRIVER, counts from the next open on.
bool TakeSdlAudio() {
#if TAVREL_HAVE_SDL2
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
#else
  return false;
#endif
}

void DropSdlAudio() {
#if TAVREL_HAVE_SDL2
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
#endif
}

uint8_t SilenceByte(const WaveFormat& f) { return f.bitsPerSample == 8 ? 0x80 : 0x00; }

// Takes up to n played bytes into out (nullptr: discarded), reporting each finished buffer.
// Returns the bytes taken from buffers. Caller holds w->m.
size_t Consume(WaveOut* w, uint8_t* out, size_t n) {
  size_t taken = 0;
  while (taken < n && !w->queue.empty()) {
    WaveHeader* h = w->queue.front();
    const size_t left = h->bufferLength - w->offset;
    const size_t k = std::min(left, n - taken);
    const auto* src = static_cast<const uint8_t*>(h->data) + w->offset;
    if (out) std::memcpy(out + taken, src, k);
    sound::RecordPlayed(src, k);
    taken += k;
    w->offset += k;
    if (w->offset >= h->bufferLength) {
      w->queue.pop_front();
      w->offset = 0;
      h->flags = (h->flags | WHDR_DONE) & ~WHDR_INQUEUE;
      w->notes.push_back({WOM_DONE, reinterpret_cast<uintptr_t>(h)});
      w->cv.notify_all();
    }
  }
  return taken;
}

#if TAVREL_HAVE_SDL2
void SdlFill(void* user, Uint8* stream, int len) {
  auto* w = static_cast<WaveOut*>(user);
  std::lock_guard<std::mutex> lock(w->m);
  size_t got = Consume(w, stream, size_t(len));
  std::memset(stream + got, SilenceByte(w->format), size_t(len) - got);
}

bool OpenSdl(WaveOut* w) {
  if (!TakeSdlAudio()) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = int(w->format.samplesPerSec);
  want.format = w->format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = uint8_t(w->format.channels);
  want.samples = 1024;
  want.callback = SdlFill;
  want.userdata = w;
  // SDL converts to what the device takes, so the buffers keep their own format.
  w->sdl = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (w->sdl == 0) {
    DropSdlAudio();
    return false;
  }
  SDL_PauseAudioDevice(w->sdl, 0);
  return true;
}
#endif

// The silent sink: takes the queued bytes at the format's byte rate.
void SilentRun(WaveOut* w) {
  using Clock = std::chrono::steady_clock;
  std::unique_lock<std::mutex> lock(w->m);
  while (!w->stopSink) {
    w->cv.wait(lock, [w] { return w->stopSink || !w->queue.empty(); });
    const auto start = Clock::now();
    uint64_t played = 0;
    while (!w->stopSink && !w->queue.empty()) {
      w->cv.wait_for(lock, std::chrono::milliseconds(5));
      const double secs = std::chrono::duration<double>(Clock::now() - start).count();
      uint64_t due = uint64_t(secs * w->format.avgBytesPerSec);
      if (w->format.blockAlign > 1) due -= due % w->format.blockAlign;
      if (due > played) {
        Consume(w, nullptr, size_t(due - played));
        played = due;
      }
    }
  }
}

void NotifierRun(WaveOut* w) {
  std::unique_lock<std::mutex> lock(w->m);
  for (;;) {
    w->cv.wait(lock, [w] { return !w->notes.empty(); });
    WaveOut::Note n = w->notes.front();
    w->notes.pop_front();
    lock.unlock();
    if (w->callback) w->callback(w, n.msg, w->instance, n.p1, 0);
    lock.lock();
    if (n.msg == WOM_CLOSE) break;
  }
  if (w->deleteOnExit) {
    // Closed from its own callback: nobody joins this thread.
    lock.unlock();
    w->notifier.detach();
    delete w;
  }
}

bool ValidFormat(const WaveFormat* f) {
  if (!f || f->formatTag != WAVE_FORMAT_PCM) return false;
  if (f->channels < 1 || f->channels > 8) return false;
  if (f->bitsPerSample != 8 && f->bitsPerSample != 16) return false;
  if (f->samplesPerSec < 1000 || f->samplesPerSec > 192000) return false;
  return f->blockAlign == f->channels * (f->bitsPerSample / 8);
}

MMRESULT CheckHeader(WaveHeader* hdr, uint32_t size) {
  if (!hdr || size < sizeof(WaveHeader)) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

}  // namespace

uint32_t WaveOutGetNumDevs() { return 1; }

bool WaveOutUsesSdl() {
  if (!TakeSdlAudio()) return false;
  DropSdlAudio();
  return true;
}

MMRESULT WaveOutOpen(HWAVEOUT* out, uint32_t deviceId, const WaveFormat* format, WaveOutProc callback,
                     uintptr_t instance, uint32_t flags) {
  if (!out) return MMSYSERR_INVALPARAM;
  *out = nullptr;
  if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  if ((flags & CALLBACK_FUNCTION) == 0 && callback) return MMSYSERR_INVALFLAG;
  if (!ValidFormat(format)) return WAVERR_BADFORMAT;
  auto* w = new WaveOut();
  w->format = *format;
  // The byte rate follows from the format; a record's own figure is not trusted for timing.
  w->format.avgBytesPerSec = uint32_t(format->blockAlign) * format->samplesPerSec;
  w->callback = (flags & CALLBACK_FUNCTION) ? callback : nullptr;
  w->instance = instance;
  sound::RecordOpen(w->format);
#if TAVREL_HAVE_SDL2
  const bool sdl = OpenSdl(w);
#else
  const bool sdl = false;
#endif
  if (!sdl) w->silent = std::thread(SilentRun, w);
  w->notes.push_back({WOM_OPEN, 0});
  w->notifier = std::thread(NotifierRun, w);
  w->notifierId = w->notifier.get_id();
  *out = w;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutPrepareHeader(HWAVEOUT h, WaveHeader* hdr, uint32_t size) {
  if (!h) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = CheckHeader(hdr, size)) return r;
  if (!hdr->data && hdr->bufferLength) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> lock(h->m);
  hdr->flags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutUnprepareHeader(HWAVEOUT h, WaveHeader* hdr, uint32_t size) {
  if (!h) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = CheckHeader(hdr, size)) return r;
  std::lock_guard<std::mutex> lock(h->m);
  if (hdr->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  hdr->flags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutWrite(HWAVEOUT h, WaveHeader* hdr, uint32_t size) {
  if (!h) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = CheckHeader(hdr, size)) return r;
  std::lock_guard<std::mutex> lock(h->m);
  if (h->closing) return MMSYSERR_INVALHANDLE;
  if (!(hdr->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (hdr->flags & WHDR_INQUEUE) return MMSYSERR_INVALPARAM;
  hdr->flags = (hdr->flags & ~WHDR_DONE) | WHDR_INQUEUE;
  if (hdr->bufferLength == 0) {
    hdr->flags = (hdr->flags | WHDR_DONE) & ~WHDR_INQUEUE;
    h->notes.push_back({WOM_DONE, reinterpret_cast<uintptr_t>(hdr)});
  } else {
    h->queue.push_back(hdr);
  }
  h->cv.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutReset(HWAVEOUT h) {
  if (!h) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> lock(h->m);
  for (WaveHeader* hdr : h->queue) {
    hdr->flags = (hdr->flags | WHDR_DONE) & ~WHDR_INQUEUE;
    h->notes.push_back({WOM_DONE, reinterpret_cast<uintptr_t>(hdr)});
  }
  h->queue.clear();
  h->offset = 0;
  h->cv.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutClose(HWAVEOUT h) {
  if (!h) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> lock(h->m);
    if (h->closing) return MMSYSERR_INVALHANDLE;
    if (!h->queue.empty()) return WAVERR_STILLPLAYING;
    h->closing = true;
    h->stopSink = true;
    h->cv.notify_all();
  }
  // The output stops first (SDL waits for a running fill), then WOM_CLOSE goes last.
#if TAVREL_HAVE_SDL2
  if (h->sdl) {
    SDL_CloseAudioDevice(h->sdl);
    DropSdlAudio();
  }
#endif
  if (h->silent.joinable()) h->silent.join();
  const bool fromCallback = std::this_thread::get_id() == h->notifierId;
  {
    std::lock_guard<std::mutex> lock(h->m);
    h->notes.push_back({WOM_CLOSE, 0});
    h->deleteOnExit = fromCallback;
    h->cv.notify_all();
  }
  if (fromCallback) return MMSYSERR_NOERROR;
  h->notifier.join();
  delete h;
  return MMSYSERR_NOERROR;
}

}  // namespace plat
