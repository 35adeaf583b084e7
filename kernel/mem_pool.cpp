#include "kernel/mem_pool.h"

#include <type_traits>

#include "kernel/kernel_lock.h"
#include "platform/msgbox.h"

static_assert(std::is_same_v<decltype(&knInitMemPool), KnInitMemPoolFn>);
static_assert(std::is_same_v<decltype(&GetMem), GetMemFn>);
static_assert(std::is_same_v<decltype(&FreeMem), FreeMemFn>);
static_assert(std::is_same_v<decltype(&knGetMemStats), KnGetMemStatsFn>);

namespace {

// The anchor heads the circular free list and is never handed out. The region bounds let
// FreeMem refuse addresses that are no block of the pool.
MemBlkHdr* gAnchor = nullptr;
uintptr_t gFirstBlock = 0;
uintptr_t gRegionEnd = 0;

uintptr_t AddrOf(const MemBlkHdr* h) { return reinterpret_cast<uintptr_t>(h); }
uintptr_t EndOf(const MemBlkHdr* h) { return AddrOf(h) + h->size; }
MemBlkHdr* HdrAt(uintptr_t at) { return reinterpret_cast<MemBlkHdr*>(at); }

void LinkBefore(MemBlkHdr* h, MemBlkHdr* f) {
  h->prev = f->prev;
  h->next = f;
  f->prev->next = h;
  f->prev = h;
}

void Unlink(MemBlkHdr* f) {
  f->prev->next = f->next;
  f->next->prev = f->prev;
}

// h takes f's place in the list.
void Replace(MemBlkHdr* f, MemBlkHdr* h) {
  h->prev = f->prev;
  h->next = f->next;
  f->prev->next = h;
  f->next->prev = h;
}

// Whether h looks like a block of this pool: inside the region, on the block grid, with a
// size that fits. Checked before h's header is read beyond its size word.
bool IsPoolBlock(uintptr_t h) {
  if (!gAnchor || h < gFirstBlock || h >= gRegionEnd) return false;
  if ((h - gFirstBlock) % kMemBlkAlign != 0) return false;
  uintptr_t size = HdrAt(h)->size;
  return size >= kMemBlkHdrSize && size % kMemBlkAlign == 0 && size <= gRegionEnd - h;
}

// Puts h back into the list at its address place, merging with the free neighbours.
// false when h overlaps a free block (freed twice, or not a block).
bool PutBack(MemBlkHdr* h) {
  for (MemBlkHdr* f = gAnchor->next; f != gAnchor; f = f->next) {
    if (AddrOf(f) >= AddrOf(h)) {
      if (AddrOf(f) < EndOf(h)) return false;
      if (EndOf(h) == AddrOf(f)) {
        h->size += f->size;
        Replace(f, h);
      } else {
        LinkBefore(h, f);
      }
      return true;
    }
    if (EndOf(f) > AddrOf(h)) return false;
    if (EndOf(f) == AddrOf(h)) {
      MemBlkHdr* g = f->next;
      if (g != gAnchor && AddrOf(g) < EndOf(h)) return false;
      if (g != gAnchor && AddrOf(g) == EndOf(h)) {
        f->size += h->size + g->size;
        Unlink(g);
      } else {
        f->size += h->size;
      }
      return true;
    }
  }
  // Above every free block without touching the highest one, or the list is empty: it
  // becomes the new highest free block.
  LinkBefore(h, gAnchor);
  return true;
}

}  // namespace

int knInitMemPool(void* start, size_t bytes) {
  auto at = reinterpret_cast<uintptr_t>(start);
  uintptr_t begin = (at + kMemBlkAlign - 1) & ~(kMemBlkAlign - 1);
  if (!start || begin < at || bytes < begin - at) {
    plat::CsLock lock(KernelLock());
    gAnchor = nullptr;
    return 0;
  }
  uintptr_t usable = (bytes - (begin - at)) & ~(kMemBlkAlign - 1);
  plat::CsLock lock(KernelLock());
  if (usable < 2 * kMemBlkHdrSize) {
    gAnchor = nullptr;
    return 0;
  }
  MemBlkHdr* anchor = HdrAt(begin);
  MemBlkHdr* block = HdrAt(begin + kMemBlkHdrSize);
  *anchor = MemBlkHdr{block, block, kMemBlkHdrSize, 0};
  *block = MemBlkHdr{anchor, anchor, usable - kMemBlkHdrSize, 0};
  gAnchor = anchor;
  gFirstBlock = AddrOf(block);
  gRegionEnd = begin + usable;
  return 1;
}

void* GetMem(size_t bytes) {
  if (bytes == 0) return nullptr;
  size_t needed = MemBlockSizeFor(bytes);
  MemBlkHdr* taken = nullptr;
  if (needed != 0) {
    plat::CsLock lock(KernelLock());
    if (gAnchor) {
      for (MemBlkHdr* f = gAnchor->next; f != gAnchor; f = f->next) {
        if (f->size < needed) continue;
        if (f->size - needed >= kMemBlkHdrSize) {
          MemBlkHdr* rest = HdrAt(AddrOf(f) + needed);
          rest->size = f->size - needed;
          Replace(f, rest);
          f->size = needed;
        } else {
          Unlink(f);
        }
        taken = f;
        break;
      }
    }
  }
  if (!taken) {
    // Shown outside the lock: a modal box must not hold up the input rings and timers.
    plat::MessageBox(nullptr, u"Insufficient memory", u"GetMem", plat::MB_OK | plat::MB_ICONSTOP);
    return nullptr;
  }
  return reinterpret_cast<char*>(taken) + kMemBlkHdrSize;
}

void FreeMem(void* p) {
  if (!p) return;
  bool placed = false;
  {
    plat::CsLock lock(KernelLock());
    uintptr_t h = reinterpret_cast<uintptr_t>(p) - kMemBlkHdrSize;
    if (reinterpret_cast<uintptr_t>(p) >= kMemBlkHdrSize && IsPoolBlock(h)) placed = PutBack(HdrAt(h));
  }
  if (!placed) plat::MessageBox(nullptr, u"front == pOrg", u"FreeMem", plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

void knGetMemStats(MemStats* stats) {
  if (!stats) return;
  plat::CsLock lock(KernelLock());
  *stats = MemStats{0, 0, UINTPTR_MAX, 0};
  if (!gAnchor) return;
  for (MemBlkHdr* f = gAnchor->next; f != gAnchor; f = f->next) {
    ++stats->freeBlocks;
    stats->totalFree += f->size;
    if (f->size > stats->largest) stats->largest = f->size;
    if (f->size < stats->smallest) stats->smallest = f->size;
  }
}
