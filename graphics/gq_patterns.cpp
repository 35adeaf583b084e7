// The 48 fill-pattern bitmaps of the 32-bit path, loaded at binding.
#include <cstdint>
#include <iterator>

#include "graphics/gq_api.h"
#include "graphics/gq_state.h"

namespace {

struct PatternResource {
  int32_t id;
  uint8_t rows[16];
};

// Waiting for the strres stand-in and the platform's bitmap loader: until they exist the
// bitmaps come from the table that strres will own.
const PatternResource kPatternResources[] = {
#include "outside/strres/patterns.inc"
};
static_assert(std::size(kPatternResources) == GQ_PATTERN_COUNT);

plat::HBITMAP LoadPatternBitmap(plat::HMODULE, int32_t id) {
  for (const PatternResource& r : kPatternResources)
    if (r.id == id) return plat::CreateBitmap(8, 8, 1, 1, r.rows);
  return nullptr;  // a missing bitmap leaves a null handle
}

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
    gq.patterns[n] = LoadPatternBitmap(strres, GQ_PATTERN_FIRST_ID + n);
  }
}

plat::HBITMAP gqPatternBitmap(int32_t n) { return n >= 0 && n < GQ_PATTERN_COUNT ? gq.patterns[n] : nullptr; }

void gqLoadPattern(plat::HBITMAP* bitmap, int32_t n) {
  if (bitmap) *bitmap = gqPatternBitmap(n);
}
