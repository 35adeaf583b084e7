// The 48 fill-pattern bitmaps of the 32-bit path, loaded at binding.
#include <cstdint>

#include "graphics/gq_api.h"
#include "graphics/gq_state.h"
#include "platform/resources.h"

namespace {

// The bitmaps live until the library is unloaded.
struct PatternOwner {
  ~PatternOwner() {
    for (plat::HBITMAP& b : gq.patterns) {
      if (b) plat::DeleteObject(b);
      b = nullptr;
    }
  }
} patternOwner;

}  // namespace

void gqLoadPatternBitmaps(plat::HMODULE strres) {
  for (int n = 0; n < GQ_PATTERN_COUNT; ++n) {
    if (gq.patterns[n]) plat::DeleteObject(gq.patterns[n]);
    gq.patterns[n] = plat::LoadBitmap(strres, GQ_PATTERN_FIRST_ID + n);  // missing: a null handle
  }
}

plat::HBITMAP gqPatternBitmap(int32_t n) { return n >= 0 && n < GQ_PATTERN_COUNT ? gq.patterns[n] : nullptr; }

void gqLoadPattern(plat::HBITMAP* bitmap, int32_t n) {
  if (bitmap) *bitmap = gqPatternBitmap(n);
}
