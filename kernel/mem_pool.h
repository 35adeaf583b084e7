#pragma once
// The kernel's memory pool: first fit over a region the caller hands over, free blocks kept
// in one circular list in ascending address order, neighbours merged on free. All calls but
// knInitMemPool run under the kernel lock.
#include <cstddef>
#include <cstdint>

#include "kernel_services.h"
#include "tavrel/export.h"

// The header in front of every block, free or in use. Four words rather than three so that
// with 16-byte-aligned blocks every user area is 16-byte aligned as well.
struct alignas(16) MemBlkHdr {
  MemBlkHdr* prev;  // previous free block (while free)
  MemBlkHdr* next;  // next free block (while free)
  uintptr_t size;   // whole block in bytes, header included
  uintptr_t spare;
};
constexpr size_t kMemBlkHdrSize = sizeof(MemBlkHdr);
constexpr size_t kMemBlkAlign = 16;
static_assert(kMemBlkHdrSize % kMemBlkAlign == 0);

// Block size taken for a request of n bytes (n > 0): n with its low bits cleared plus one
// alignment unit and the header, so that a request that is a whole number of units keeps a
// spare unit. 0 when the size would not fit in a word.
constexpr size_t MemBlockSizeFor(size_t n) {
  if (n > SIZE_MAX - (kMemBlkAlign + kMemBlkHdrSize)) return 0;
  return (n & ~(kMemBlkAlign - 1)) + kMemBlkAlign + kMemBlkHdrSize;
}

// Makes the region the pool: an anchor header at its 16-byte-aligned start and one free
// block of the rest. 1, or 0 when the region is null or too small for a block.
TAVREL_EXPORT int knInitMemPool(void* start, size_t bytes);
// A 16-byte-aligned user area of at least n bytes, or null (n = 0, or "Insufficient memory").
TAVREL_EXPORT void* GetMem(size_t bytes);
// Gives a block back; null is ignored. An address that is no block of the pool, or one
// that overlaps a free block (a double free), shows "front == pOrg" and changes nothing.
TAVREL_EXPORT void FreeMem(void* p);
TAVREL_EXPORT void knGetMemStats(MemStats* stats);
