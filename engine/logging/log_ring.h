#pragma once
// The ring rule every retentive log follows: a LogRingHdr, `capacity` records of `recSize`
// bytes, the write index and its copy. A ring whose place the project gives wrongly stays off
// (null header).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// Stored little-endian words at any alignment.
inline uint32_t LogGet32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void LogPut32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

struct LogRing {
  uint8_t* hdr = nullptr;
  uint8_t* recs = nullptr;
  uint32_t capacity = 0;
  uint32_t recSize = 0;

  bool on() const { return hdr != nullptr; }
  uint32_t WriteIndex() const;
  bool Wrapped() const;
  // The index equals its copy and lies below the capacity.
  bool Consistent() const;
  // Valid records: the capacity once wrapped, else the write index.
  uint32_t Count() const;
  uint8_t* Slot(uint32_t s) const;
  // Record n in time order (0 the oldest); null at or past the count.
  uint8_t* Nth(uint32_t n) const;
  // The slot the next record goes to.
  uint8_t* Next() const { return Slot(WriteIndex()); }
  // Moves past the slot just filled; true when that slot held a record of a wrapped ring.
  bool Advance();
  // The index copy catches up with the write index (the last write of every step).
  void Seal();
  // Write index, wrapped flag, both export times and the copy to 0; records stay.
  void Clear();
};

// Places a ring in the retentive area from the project's offsets. A header or record area
// outside the area, or a zero capacity or record size, leaves the ring off and writes one
// run-log line naming `what`.
bool PlaceLogRing(LogRing* ring, uint64_t hdrOff, uint64_t recOff, uint32_t capacity, uint32_t recSize,
                  const char16_t* what);

// The start test: true when the ring is to be emptied, at once with clear = 1, or after the
// box that names the corrupted log ("alarm", "operation") when its header fails the rule.
bool RingNeedsEmptying(const LogRing& ring, int clear, const char16_t* logName, const char16_t* caption);

// What one step changed, out to FRAM on a panel that keeps its retentive data there (records
// first, header last). Nothing elsewhere: the minute save copies the whole area.
void MirrorToFram(const void* p, size_t n);
// The changes of one step that lie apart (records and their header) to FRAM as one request
// that lands whole or not at all; where the kernel has no such request, one by one in order.
struct FramSpan {
  const void* p;
  size_t n;
};
void MirrorStepToFram(std::initializer_list<FramSpan> spans);
// A ring's step: `n` bytes of records from `rec`, then its header.
void MirrorRingStep(const LogRing& ring, const uint8_t* rec, size_t n);
void MirrorRingHeader(const LogRing& ring);
// Decided at every start from the project and the kernel's retentive data.
void SetUpFramMirror();
