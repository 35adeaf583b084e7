/*
 * Keeps the bookkeeping of a retentive record ring in its header bytes and copies changed spans to
 * FRAM. PlaceLogRing binds a LogRing to the project's memory; from then on each step fills Next(),
 * calls Advance() and ends with Seal(), after which MirrorRingStep sends out the records and
 * header. The mirror calls share gFram, which SetUpFramMirror must set first and which a failed
 * write switches off.
 */
#include "engine/logging/log_ring.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/project_tables.h"
#include "log_records.h"
#include "platform/msgbox.h"

namespace {


// The kernel's FRAM image starts at the retentive data's first byte.
struct FramMirror {
  uint8_t* base = nullptr;
  size_t size = 0;
  bool on = false;
} gFram;

}  // namespace

uint32_t LogRing::WriteIndex() const { return hdr ? LogGet32(hdr + logrec::ring::kWriteIndex) : 0; }
bool LogRing::Wrapped() const { return hdr && hdr[logrec::ring::kWrapped] == 1; }

// Advance() moves the index and Seal() its copy, so a stop between the two leaves them unequal and
// shows here at the next start. A ring that is off answers false.
bool LogRing::Consistent() const {
  const uint32_t w = WriteIndex();
  return hdr && w == LogGet32(hdr + logrec::ring::kIndexCopy) && w < capacity;
}

uint32_t LogRing::Count() const {
  if (!hdr) return 0;
  // A write index past the capacity (a header cut by a crash) never lets a reader past the ring.
  return Wrapped() ? capacity : std::min(WriteIndex(), capacity);
}

uint8_t* LogRing::Slot(uint32_t s) const { return recs && s < capacity ? recs + size_t(s) * recSize : nullptr; }

uint8_t* LogRing::Nth(uint32_t n) const {
  if (n >= Count()) return nullptr;
  // Once wrapped, the write index stands on the oldest record: with capacity 10 and index 3, n = 0
  // gives slot 3 and n = 9 gives slot 2. The 64-bit sum cannot overflow.
  return Slot(Wrapped() ? static_cast<uint32_t>((uint64_t(WriteIndex()) + n) % capacity) : n);
}

bool LogRing::Advance() {
  // Read before the flag changes: with capacity 10, the step from index 9 to 0 sets the flag but
  // still returns false, and the next step returns true.
  const bool overwrote = Wrapped();
  uint32_t w = WriteIndex() + 1;
  if (w >= capacity) {
    hdr[logrec::ring::kWrapped] = 1;
    w = 0;
  }
  LogPut32(hdr + logrec::ring::kWriteIndex, w);
  return overwrote;
}

void LogRing::Seal() { LogPut32(hdr + logrec::ring::kIndexCopy, WriteIndex()); }

void LogRing::Clear() {
  LogPut32(hdr + logrec::ring::kWriteIndex, 0);
  hdr[logrec::ring::kWrapped] = 0;
  LogPut32(hdr + logrec::ring::kExportTime, 0);
  LogPut32(hdr + logrec::ring::kMacroExportTime, 0);
  LogPut32(hdr + logrec::ring::kIndexCopy, 0);
}

bool PlaceLogRing(LogRing* ring, uint64_t hdrOff, uint64_t recOff, uint32_t capacity, uint32_t recSize,
                  const char16_t* what) {
  *ring = LogRing{};
  const ProjectMem& m = CurrentProjectMem();
  uint8_t* hdr = m.FindPlaced(hdrOff, logrec::ring::kSize);
  // The product is taken in 64 bits, so a large capacity cannot wrap round to a small area that
  // would seem to fit.
  uint8_t* recs = capacity && recSize ? m.FindPlaced(recOff, uint64_t(capacity) * recSize) : nullptr;
  if (!hdr || !recs) {
    const std::u16string line = std::u16string(u"The ") + what +
                                u" does not fit in the retentive data; it stays off for this run.";
    WriteEngineRunLog(line.c_str());
    return false;
  }
  *ring = LogRing{hdr, recs, capacity, recSize};
  return true;
}

bool RingNeedsEmptying(const LogRing& ring, int clear, const char16_t* logName, const char16_t* caption) {
  if (clear) return true;
  if (ring.Consistent()) return false;
  plat::MessageBox(nullptr,
                   std::u16string(u"The logged ") + logName +
                       u" data are corrupted.\n\nThe program will clear the logged data to avoid system crash.",
                   caption, plat::MB_ICONEXCLAMATION);
  return true;
}

void SetUpFramMirror() {
  const ProjectMem& m = CurrentProjectMem();
  const uint8_t type = m.Body().U8(uint64_t(m.Body().U32(kq3::body::kModelInfo).value_or(0)) + kq3::mi::kModelType)
                           .value_or(0);
  // Cleared first, so any unmet condition below leaves the mirror off.
  gFram = FramMirror{};
  // Only the Windows-system models hand the engine the image that FRAM mirrors.
  if (!m.retentive() || !kq3::IsWindowsSystemType(type) || !MainTaskCfg.words.writeFram || !m.nvData()) return;
  gFram = FramMirror{m.nvData(), m.nvSize(), true};
}

namespace {

// The FRAM offset of an image span; false outside the image.
bool FramOffset(const void* p, size_t n, uint32_t* offset) {
  const auto* b = static_cast<const uint8_t*>(p);
  // A zero length is refused too; MirrorRingStep relies on this when it has no record.
  if (n == 0 || b < gFram.base || b + n > gFram.base + gFram.size) return false;
  *offset = static_cast<uint32_t>(b - gFram.base);
  return true;
}

}  // namespace

void MirrorToFram(const void* p, size_t n) {
  uint32_t offset;
  if (!gFram.on || !FramOffset(p, n, &offset)) return;
  // A failed write was reported by the kernel; the minute save still carries the area.
  if (MainTaskCfg.words.writeFram(offset, p, static_cast<uint32_t>(n)) != 0) gFram.on = false;
}

void MirrorStepToFram(std::initializer_list<FramSpan> spans) {
  if (!gFram.on) return;
  if (!MainTaskCfg.writeFramRanges) {
    // A failed span clears gFram.on and the later ones are skipped, so a header listed last does
    // not follow records that failed.
    for (const FramSpan& s : spans) MirrorToFram(s.p, s.n);
    return;
  }
  std::vector<FramRange> ranges;
  for (const FramSpan& s : spans) {
    uint32_t offset;
    // A span outside the image is dropped while the others still go out.
    if (FramOffset(s.p, s.n, &offset)) ranges.push_back(FramRange{offset, s.p, static_cast<uint32_t>(s.n)});
  }
  if (!ranges.empty() && MainTaskCfg.writeFramRanges(ranges.data(), static_cast<uint32_t>(ranges.size())) != 0)
    gFram.on = false;
}

void MirrorRingStep(const LogRing& ring, const uint8_t* rec, size_t n) {
  if (ring.hdr) MirrorStepToFram({{rec, rec ? n : 0}, {ring.hdr, logrec::ring::kSize}});
}
void MirrorRingHeader(const LogRing& ring) {
  if (ring.hdr) MirrorToFram(ring.hdr, logrec::ring::kSize);
}
