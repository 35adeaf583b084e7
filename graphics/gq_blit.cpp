// The DirectDraw blits of the library: the colour fill of a rectangle and the copy between
// the primary and the back surface; and the entries that do nothing.
#include <algorithm>

#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_pixels.h"
#include "graphics/gq_state.h"
#include "platform/display.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace {

// An inclusive right or bottom edge made exclusive without overflowing.
int32_t PastEdge(int32_t v) { return v == INT32_MAX ? v : v + 1; }

plat::DirectDrawSurface* SurfaceOf(int32_t selector) {
  return selector == 0 ? gq.primary : selector == 1 ? gq.back : nullptr;
}

// The window's position on the display: its window rectangle's top-left corner plus the two
// origin offsets of gqSetWnd.
void WindowOrigin(int64_t* x, int64_t* y) {
  plat::Rect r{};
  if (!gq.window || !plat::QueryWindowRect(gq.window, &r)) r = plat::Rect{};
  *x = int64_t(r.left) + gq.originX;
  *y = int64_t(r.top) + gq.originY;
}

}  // namespace

void gqClearRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t rgb565) {
  // No lock and no device context may be held during a blit.
  if (gq.surface) gqGetSurface(0);
  if (!gq.surface) return;
  plat::Rect r{left, top, PastEdge(right), PastEdge(bottom)};
  plat::DDBltFx fx;
  fx.dwFillColor = gqIs16Bit() ? uint32_t(rgb565) : gqWiden565To32(uint32_t(rgb565));
  // Not reported: an empty or refused fill just leaves the surface as it was.
  gq.surface->Blt(&r, nullptr, nullptr, plat::DDBLT_COLORFILL | plat::DDBLT_WAIT, &fx);
}

void gqBitBlt(int32_t dst, int32_t x, int32_t y, int32_t width, int32_t height, int32_t src, int32_t srcX,
              int32_t srcY, int32_t op) {
  plat::DirectDrawSurface* to = SurfaceOf(dst);
  plat::DirectDrawSurface* from = SurfaceOf(src);
  if (!to || !from) return;
  if (gq.surface) gqGetSurface(0);
  int64_t ox, oy;
  WindowOrigin(&ox, &oy);
  int64_t dl = x, dt = y, sl = srcX, st = srcY;
  plat::Rect clip;
  if (dst == 0) {
    dl += ox;
    dt += oy;
    if (gq.mode == 0 && gq.clipPrimary) clip = gq.clipPrimary->rect;
    else clip = plat::Rect{int32_t(ox), int32_t(oy), int32_t(ox + gq.screenWidth), int32_t(oy + gq.screenHeight)};
  } else {
    if (gq.mode == 1 && gq.clipBack) clip = gq.clipBack->rect;
    else clip = plat::Rect{0, 0, gq.screenWidth, gq.screenHeight};
  }
  if (src == 0) {
    sl += ox;
    st += oy;
  }
  int64_t dr = dl + width, db = dt + height;
  // The source moves with every cut of the destination's left or top edge.
  if (dl < clip.left) sl += clip.left - dl, dl = clip.left;
  if (dt < clip.top) st += clip.top - dt, dt = clip.top;
  dr = std::min<int64_t>(dr, clip.right);
  db = std::min<int64_t>(db, clip.bottom);
  if (dl >= dr || dt >= db) return;
  const int64_t w = dr - dl, h = db - dt;
  // A rectangle that does not fit the platform's coordinates cannot lie on a surface.
  if (sl < INT32_MIN || st < INT32_MIN || sl + w > INT32_MAX || st + h > INT32_MAX) return;
  plat::Rect d{int32_t(dl), int32_t(dt), int32_t(dr), int32_t(db)};
  plat::Rect s{int32_t(sl), int32_t(st), int32_t(sl + w), int32_t(st + h)};
  plat::DDBltFx fx;
  fx.dwROP = op == 1 ? plat::SRCAND : op == 2 ? plat::SRCPAINT : op == 3 ? plat::SRCINVERT : plat::SRCCOPY;
  const plat::HRESULT hr = to->Blt(&d, from, &s, plat::DDBLT_ROP | plat::DDBLT_WAIT, &fx);
  if (hr == plat::DD_OK) return;
  const std::u16string text = plat::FormatW(u"Blt failed! src=%d dst=%d %x %x", src, dst, gq.descPrimary.ddsCaps,
                                            gq.descBack.ddsCaps);
  gqMessage(text, u"gqBitBlt", plat::MB_OK);
  gqShowDDrawError(hr);
}

// The memory-device-context variants have nothing to copy from: no memory device context is
// ever made by this library.
void gqBitBltEx1(const MemoryDC_GQ*) {}
void gqBitBltEx2(const MemoryDC_GQ*) {}
int32_t gqSavePic2File(const MemoryDC_GQ*, const char16_t*, int32_t) { return 0; }

void gqAccelHook() {}
void gqAccelBlit() {}
void gqAccelPicHook() {}
