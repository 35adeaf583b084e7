// The C layer's clip rectangle and its two save mechanisms.
#include <algorithm>
#include <limits>

#include "graphics/gq_api.h"
#include "graphics/gq_state.h"
#include "graphics/raster.h"

namespace {

int32_t ExclusiveEdge(int32_t inclusive) {
  return inclusive == std::numeric_limits<int32_t>::max() ? inclusive : inclusive + 1;
}

// The clip record of the current mode: the primary's in mode 0, the back surface's otherwise.
plat::RgnData* ModeRecord() { return gq.mode == 0 ? gq.clipPrimary : gq.clipBack; }

// The raster keeps its own copy of the clip, taken when the surface is locked and narrowed by
// each intersection; a restored clip must reach it too, or drawing stays clipped to the last
// intersection until the next lock.
void SyncRasterClip() {
  if (!gq.clip) return;
  const plat::Rect& c = *gq.clip;
  grResetClip(gq.mode);
  if (c.left >= c.right || c.top >= c.bottom) {
    grIntersectClipRect(-1, -1, -1, -1);  // off the screen: nothing is drawn
    return;
  }
  grIntersectClipRect(c.left, c.top, c.right - 1, c.bottom - 1);
}

}  // namespace

void gqIntersectClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  grIntersectClipRect(left, top, right, bottom);
  if (!gq.clip) return;
  plat::Rect& c = *gq.clip;
  c.left = std::max(c.left, left);
  c.top = std::max(c.top, top);
  c.right = std::min(c.right, ExclusiveEdge(right));
  c.bottom = std::min(c.bottom, ExclusiveEdge(bottom));
  if (c.left >= c.right || c.top >= c.bottom) c = plat::Rect{};
}

void gqSaveClipRect() {
  if (gq.nOldClipRect >= MAX_OLDCLIPRECT) {
    gqMessage(u"nOldClipRect == MAX_OLDCLIPRECT", u"gqSaveClipRect", 0);
    return;
  }
  gq.clipSave[gq.nOldClipRect++] = gq.clip ? *gq.clip : plat::Rect{};
}

void gqRestoreClipRect() {
  if (gq.nOldClipRect <= 0) {
    gqMessage(u"nOldClipRect == 0", u"gqRestoreClipRect", 0);
    return;
  }
  const plat::Rect& saved = gq.clipSave[--gq.nOldClipRect];
  if (gq.clip) *gq.clip = saved;
  SyncRasterClip();
}

// The DC save stacks are a few levels deep; a save beyond the depth and a restore of an empty
// stack do nothing.
void gqSaveDC() {
  plat::RgnData* record = ModeRecord();
  plat::Rect* stack = gq.mode == 0 ? gq.dcSavePrimary : gq.dcSaveBack;
  int32_t& count = gq.mode == 0 ? gq.dcSavePrimaryCount : gq.dcSaveBackCount;
  if (!record || count >= GQ_DC_SAVE_DEPTH) return;
  stack[count++] = record->rect;
}

void gqRestoreDC() {
  plat::RgnData* record = ModeRecord();
  plat::Rect* stack = gq.mode == 0 ? gq.dcSavePrimary : gq.dcSaveBack;
  int32_t& count = gq.mode == 0 ? gq.dcSavePrimaryCount : gq.dcSaveBackCount;
  if (!record || count <= 0) return;
  record->rect = stack[--count];
  if (gq.clip == &record->rect) SyncRasterClip();
}
