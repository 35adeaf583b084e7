#include "engine/special/file_stamp.h"

#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/project_tables.h"
#include "engine/text/date_time_text.h"
#include "engine_tables.h"

namespace {
constexpr size_t kStampLen[5] = {14, 12, 10, 7, 0};
uintptr_t captureRecord[4] = {};
}  // namespace

namespace {
// stamp(out) writes the date stamp and returns the position behind it.
template <typename Stamp>
int StampName(const char16_t* name, char16_t* out, size_t outSize, const char16_t* ext, uint32_t format,
              Stamp stamp) {
  if (!name || !out || !ext || format > 4) return 0;
  size_t n = 0;
  while (name[n]) ++n;
  size_t e = 0;
  while (ext[e]) ++e;
  if (n + 1 + kStampLen[format] > outSize) return 0;
  // Only an extension is dropped: "REPORT" keeps its letters.
  const size_t keep = n > 4 ? (name[n - 4] == u'.' ? n - 4 : n) : (n == 4 && name[0] == u'.' ? 0 : n);
  // The kept part, the stamp and the extension must also fit (an extension longer than four).
  if (keep + kStampLen[format] + e + 1 > outSize) return 0;
  char16_t tmp[1024];
  if (keep + kStampLen[format] + e + 1 > std::size(tmp)) return 0;
  std::memcpy(tmp, name, keep * sizeof(char16_t));  // name and out may be the same buffer
  char16_t* p = stamp(tmp + keep);
  std::memcpy(p, ext, e * sizeof(char16_t));
  p[e] = 0;
  std::memcpy(out, tmp, (static_cast<size_t>(p - tmp) + e + 1) * sizeof(char16_t));
  return 1;
}
}  // namespace

int ChangeFileExtension(const char16_t* name, char16_t* out, size_t outSize, const char16_t* ext, uint32_t format) {
  return StampName(name, out, outSize, ext, format, [format](char16_t* at) { return DateStampText_Cur(at, format); });
}

int ChangeFileExtension2(uint32_t secs, const char16_t* name, char16_t* out, size_t outSize, const char16_t* ext,
                         uint32_t format) {
  return StampName(name, out, outSize, ext, format,
                   [secs, format](char16_t* at) { return DateStampText_bySecs(secs, at, format); });
}

size_t CaptureBufferBytesFor(int32_t w, int32_t h) {
  const size_t whole = w > 0 && h > 0 ? 2 * size_t(w) * size_t(h) : 0;
  return whole > CAPTURE_BUFFER_BYTES ? whole : CAPTURE_BUFFER_BYTES;
}

// Room a pool block takes beyond its bytes (its header and rounding), counted generously.
constexpr size_t kPoolBlockHeader = 64;

uint16_t* CaptureScreenToBuffer() {
  auto* old = reinterpret_cast<void*>(captureRecord[3]);
  if (old && KernelServices.freeMem) KernelServices.freeMem(old);
  captureRecord[3] = 0;
  if (!KernelServices.getMem) return nullptr;
  const auto w = static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_WIDTH]);
  const auto h = static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_HEIGHT]);
  // A display larger than the fixed buffer gets a buffer of its own size: copied whole.
  const size_t bytes = CaptureBufferBytesFor(w, h);
  // The pool's own refusal is a modal box on PanelTask's thread, which would stop the panel:
  // a pool without a block that large refuses the capture here, with a run-log line.
  if (KernelServices.getMemStats) {
    MemStats s{};
    KernelServices.getMemStats(&s);
    if (s.largest < bytes + kPoolBlockHeader) {
      WriteEngineRunLog(u"Screen capture: the memory pool has no room for the capture buffer.");
      return nullptr;
    }
  }
  auto* buf = static_cast<uint16_t*>(KernelServices.getMem(bytes));
  if (!buf) return nullptr;
  captureRecord[3] = reinterpret_cast<uintptr_t>(buf);
  if (w <= 0 || h <= 0) return buf;
  if (auto set = EngineFn<void (*)(int32_t)>(Engine.gqSetDrawingMode)) set(1);
  if (auto copy = EngineFn<void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t*)>(Engine.gqCopyScreenRect))
    copy(0, 0, w - 1, h - 1, 2 * w, buf);
  if (auto reset = EngineFn<int32_t (*)()>(Engine.gqResetDrawingMode)) reset();
  return buf;
}

uintptr_t* ScrCaptureRecord() { return captureRecord; }
