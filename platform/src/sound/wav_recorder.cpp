#include "sound/wav_recorder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace plat::sound {
namespace {

struct Recorder {
  std::mutex m;
  std::FILE* f = nullptr;
  std::string path;
  WaveFormat format;
  uint32_t dataBytes = 0;
};

Recorder& Rec() {
  static Recorder* r = new Recorder();
  return *r;
}

void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// RIFF header of a PCM file; the sizes are rewritten after every write so that the file is
// whole whenever the program stops.
void WriteHeader(Recorder& r) {
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + r.dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, r.format.formatTag);
  Put16(h + 22, r.format.channels);
  Put32(h + 24, r.format.samplesPerSec);
  Put32(h + 28, r.format.avgBytesPerSec);
  Put16(h + 32, r.format.blockAlign);
  Put16(h + 34, r.format.bitsPerSample);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, r.dataBytes);
  std::fseek(r.f, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, r.f);
  std::fseek(r.f, 0, SEEK_END);
  std::fflush(r.f);
}

bool SameFormat(const WaveFormat& a, const WaveFormat& b) {
  return a.formatTag == b.formatTag && a.channels == b.channels && a.samplesPerSec == b.samplesPerSec &&
         a.avgBytesPerSec == b.avgBytesPerSec && a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample;
}

}  // namespace

void RecordOpen(const WaveFormat& format) {
  const char* env = std::getenv("TAVREL_HMI_WAVE_FILE");
  Recorder& r = Rec();
  std::lock_guard<std::mutex> lock(r.m);
  const std::string path = env ? env : "";
  if (r.f && path == r.path && SameFormat(format, r.format)) return;
  if (r.f) std::fclose(r.f);
  r.f = nullptr;
  r.path = path;
  if (path.empty()) return;
  r.f = std::fopen(path.c_str(), "wb");
  if (!r.f) return;
  r.format = format;
  r.dataBytes = 0;
  WriteHeader(r);
}

void RecordPlayed(const uint8_t* data, size_t n) {
  Recorder& r = Rec();
  std::lock_guard<std::mutex> lock(r.m);
  if (!r.f || n == 0) return;
  if (uint64_t(r.dataBytes) + n > 0xFFFFFFF0ull - 36) return;  // a RIFF file ends at 4 GiB
  std::fwrite(data, 1, n, r.f);
  r.dataBytes += uint32_t(n);
  WriteHeader(r);
}

}  // namespace plat::sound
