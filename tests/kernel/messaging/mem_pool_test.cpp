#include "kernel/mem_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "kernel_test_support.h"

// Found by argument lookup from the assertions: MemStats lives in the global namespace.
bool operator==(const MemStats& a, const MemStats& b) {
  return a.freeBlocks == b.freeBlocks && a.largest == b.largest && a.smallest == b.smallest &&
         a.totalFree == b.totalFree;
}
std::ostream& operator<<(std::ostream& os, const MemStats& s) {
  return os << "{blocks " << s.freeBlocks << ", largest " << s.largest << ", smallest " << s.smallest
            << ", total " << s.totalFree << "}";
}

namespace {

constexpr size_t kHeader = 32;  // four pointer words
constexpr size_t kRegionBytes = 16384;

struct Region {
  alignas(16) std::byte bytes[kRegionBytes + 16];
  uintptr_t Begin() const { return reinterpret_cast<uintptr_t>(bytes); }
};

MemStats Stats() {
  MemStats s{};
  knGetMemStats(&s);
  return s;
}

size_t BoxesWith(const std::vector<plat::MessageBoxRecord>& boxes, std::u16string_view text) {
  return std::count_if(boxes.begin(), boxes.end(), [&](const auto& b) { return b.text == text; });
}

// The pool's rules written out plainly: free blocks by offset, first fit, a split when
// the rest can hold a header, every freed block merged with the neighbours it touches.
class PoolModel {
 public:
  explicit PoolModel(size_t usable) { free_[kHeader] = usable - kHeader; }

  std::optional<size_t> Alloc(size_t n) {
    size_t need = n / 16 * 16 + 16 + kHeader;
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      auto [at, size] = *it;
      if (size < need) continue;
      free_.erase(it);
      if (size - need >= kHeader) {
        free_[at + need] = size - need;
        size = need;
      }
      used_[at] = size;
      return at;
    }
    return std::nullopt;
  }

  void Free(size_t at) {
    size_t size = used_.at(at);
    used_.erase(at);
    auto next = free_.find(at + size);
    if (next != free_.end()) {
      size += next->second;
      free_.erase(next);
    }
    auto after = free_.lower_bound(at);
    if (after != free_.begin()) {
      auto before = std::prev(after);
      if (before->first + before->second == at) {
        before->second += size;
        return;
      }
    }
    free_[at] = size;
  }

  MemStats Stats() const {
    MemStats s{0, 0, UINTPTR_MAX, 0};
    for (auto [at, size] : free_) {
      ++s.freeBlocks;
      s.totalFree += size;
      s.largest = std::max<uintptr_t>(s.largest, size);
      s.smallest = std::min<uintptr_t>(s.smallest, size);
    }
    return s;
  }

 private:
  std::map<size_t, size_t> free_, used_;
};

TEST(MemPool, BlockSizeTableAndAlignment) {
  // Request -> block taken, header included: the low four bits of the request cleared, plus
  // one 16-byte unit and the 32-byte header.
  struct Row {
    size_t request, block;
  };
  const Row table[] = {{1, 48},  {4, 48},   {15, 48},  {16, 64},   {17, 64},    {31, 64},
                       {32, 80}, {48, 96},  {63, 96},  {100, 144}, {1000, 1040}, {4096, 4144}};
  Region region;
  // A region that does not start on 16 bytes still gives 16-byte-aligned user areas.
  for (size_t skew : {0, 3, 8}) {
    SCOPED_TRACE(skew);
    ASSERT_EQ(knInitMemPool(region.bytes + skew, kRegionBytes), 1);
    for (const Row& r : table) {
      EXPECT_EQ(MemBlockSizeFor(r.request), r.block) << r.request;
      uintptr_t before = Stats().totalFree;
      void* p = GetMem(r.request);
      ASSERT_NE(p, nullptr) << r.request;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << r.request;
      EXPECT_EQ(before - Stats().totalFree, r.block) << r.request;
    }
  }
  EXPECT_EQ(MemBlockSizeFor(SIZE_MAX), 0u);
  EXPECT_EQ(MemBlockSizeFor(SIZE_MAX - 47), 0u);
  EXPECT_EQ(MemBlockSizeFor(SIZE_MAX - 48), SIZE_MAX - 15);
}

TEST(MemPool, FreshPoolAndBadRegions) {
  kt::BoxRecorder boxes;
  Region region;
  ASSERT_EQ(knInitMemPool(region.bytes, kRegionBytes), 1);
  const uintptr_t rest = kRegionBytes - kHeader;
  EXPECT_EQ(Stats(), (MemStats{1, rest, rest, rest}));

  EXPECT_EQ(knInitMemPool(nullptr, kRegionBytes), 0);
  EXPECT_EQ(Stats(), (MemStats{0, 0, UINTPTR_MAX, 0}));
  EXPECT_EQ(knInitMemPool(region.bytes + 1, 2 * kHeader), 0);  // too small once aligned
  EXPECT_EQ(GetMem(8), nullptr);
  EXPECT_EQ(BoxesWith(boxes.Take(), u"Insufficient memory"), 1u);
  EXPECT_EQ(knInitMemPool(region.bytes, 2 * kHeader), 1);  // anchor and one empty block
  EXPECT_EQ(Stats(), (MemStats{1, kHeader, kHeader, kHeader}));
}

TEST(MemPool, SplitOnlyWhenTheRestHoldsAHeader) {
  // A 96-byte hole between used blocks, asked for blocks of 48, 64 and 80 bytes.
  struct Row {
    size_t request;
    MemStats after;  // the hole's rest (if any) and the pool's tail
  };
  Region region;
  ASSERT_EQ(knInitMemPool(region.bytes, kRegionBytes), 1);
  const uintptr_t tail = kRegionBytes - kHeader - 96 - 48;
  const Row rows[] = {
      {1, {2, tail, 48, tail + 48}},
      {16, {2, tail, 32, tail + 32}},
      {32, {1, tail, tail, tail}},  // rest 16 is too small: the whole hole, size kept
  };
  void* hole = GetMem(48);
  void* guard = GetMem(1);
  ASSERT_NE(guard, nullptr);
  FreeMem(hole);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.request);
    void* p = GetMem(r.request);
    EXPECT_EQ(p, hole);
    EXPECT_EQ(Stats(), r.after);
    FreeMem(p);
    EXPECT_EQ(Stats(), (MemStats{2, tail, 96, tail + 96}));  // the hole is whole again
  }
}

TEST(MemPool, ThreeNeighboursMergeInAnyOrder) {
  Region region;
  std::array<int, 3> order{0, 1, 2};
  do {
    ASSERT_EQ(knInitMemPool(region.bytes, kRegionBytes), 1);
    const MemStats fresh = Stats();
    void* blocks[3] = {GetMem(10), GetMem(20), GetMem(30)};
    void* guard = GetMem(1);
    const uintptr_t tail = Stats().totalFree;
    for (int i : order) FreeMem(blocks[i]);
    const uintptr_t merged = 48 + 64 + 64;
    EXPECT_EQ(Stats(), (MemStats{2, tail, merged, tail + merged})) << order[0] << order[1] << order[2];
    FreeMem(guard);
    EXPECT_EQ(Stats(), fresh);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(MemPool, EveryFreedBlockGoesBack) {
  kt::BoxRecorder boxes;
  Region region;
  ASSERT_EQ(knInitMemPool(region.bytes, kRegionBytes), 1);
  const MemStats fresh = Stats();
  void* a = GetMem(10);
  void* b = GetMem(10);
  void* c = GetMem(10);
  // Take the rest exactly: the free list is empty.
  void* d = GetMem(Stats().largest - 48);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Stats(), (MemStats{0, 0, UINTPTR_MAX, 0}));
  FreeMem(a);  // into an empty list
  EXPECT_EQ(Stats(), (MemStats{1, 48, 48, 48}));
  FreeMem(c);  // above every free block, touching none
  EXPECT_EQ(Stats(), (MemStats{2, 48, 48, 96}));
  const uintptr_t top = 48 + (kRegionBytes - kHeader - 3 * 48);
  FreeMem(d);  // joins the highest free block
  EXPECT_EQ(Stats(), (MemStats{2, top, 48, top + 48}));
  FreeMem(b);  // joins both neighbours
  EXPECT_EQ(Stats(), fresh);
  EXPECT_TRUE(boxes.Take().empty());
}

TEST(MemPool, RefusesWhatIsNoBlockAndHugeRequests) {
  kt::BoxRecorder boxes;
  Region region;
  ASSERT_EQ(knInitMemPool(region.bytes, kRegionBytes), 1);
  void* a = GetMem(40);
  void* b = GetMem(40);
  ASSERT_NE(b, nullptr);
  FreeMem(a);
  const MemStats before = Stats();
  std::byte onStack[64]{};
  FreeMem(a);                                      // freed twice
  FreeMem(onStack + kHeader);                      // not in the pool
  FreeMem(region.bytes + kRegionBytes + kHeader);  // past its end
  FreeMem(nullptr);                                // ignored, no box
  EXPECT_EQ(Stats(), before);
  auto shown = boxes.Take();
  ASSERT_EQ(shown.size(), 3u);
  for (const auto& box : shown) {
    EXPECT_EQ(box.text, u"front == pOrg");
    EXPECT_EQ(box.caption, u"FreeMem");
    EXPECT_EQ(box.flags & 0xF0, plat::MB_ICONEXCLAMATION);
  }

  EXPECT_EQ(GetMem(0), nullptr);  // no box
  EXPECT_TRUE(boxes.Take().empty());
  for (size_t n : {SIZE_MAX, SIZE_MAX - 40, SIZE_MAX - 48, size_t{kRegionBytes}}) EXPECT_EQ(GetMem(n), nullptr) << n;
  shown = boxes.Take();
  ASSERT_EQ(shown.size(), 4u);
  for (const auto& box : shown) {
    EXPECT_EQ(box.text, u"Insufficient memory");
    EXPECT_EQ(box.caption, u"GetMem");
    EXPECT_EQ(box.flags & 0xF0, plat::MB_ICONSTOP);
  }
  EXPECT_EQ(Stats(), before);
}

// Random bounded sequences of requests and frees against the model: the same blocks at
// the same places, the same statistics after every step, and no block overlapping another
// (each user area keeps the byte pattern written into it).
TEST(MemPool, MatchesTheModelOverRandomSequences) {
  kt::BoxRecorder boxes;
  Region region;
  struct Live {
    std::byte* p;
    size_t offset, n;
    std::byte tag;
  };
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    ASSERT_EQ(knInitMemPool(region.bytes, kRegionBytes), 1);
    PoolModel model(kRegionBytes);
    std::vector<Live> live;
    size_t refusals = 0;
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(step);
      if (live.empty() || rng() % 100 < 55) {
        size_t n = rng() % 10 == 0 ? rng() % 3000 : rng() % 160;
        std::optional<size_t> want = n == 0 ? std::nullopt : model.Alloc(n);
        auto* p = static_cast<std::byte*>(GetMem(n));
        if (!want) {
          ASSERT_EQ(p, nullptr);
          if (n != 0) ++refusals;
        } else {
          ASSERT_NE(p, nullptr);
          ASSERT_EQ(reinterpret_cast<uintptr_t>(p) - kHeader - region.Begin(), *want);
          auto tag = static_cast<std::byte>(step);
          std::memset(p, static_cast<int>(tag), n);
          live.push_back({p, *want, n, tag});
        }
      } else {
        size_t pick = rng() % live.size();
        Live l = live[pick];
        live.erase(live.begin() + static_cast<long>(pick));
        for (size_t i = 0; i < l.n; ++i) ASSERT_EQ(l.p[i], l.tag) << "byte " << i << " of block " << l.offset;
        FreeMem(l.p);
        model.Free(l.offset);
      }
      ASSERT_EQ(Stats(), model.Stats());
    }
    auto shown = boxes.Take();
    EXPECT_EQ(BoxesWith(shown, u"Insufficient memory"), refusals);
    EXPECT_EQ(shown.size(), refusals);  // never "front == pOrg"
  }
}

}  // namespace
