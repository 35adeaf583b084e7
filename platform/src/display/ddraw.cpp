/*
 * Keeps drawing surfaces in memory and copies or fills rectangles between them. DirectDrawCreate
 * opens the display, and the object it returns makes a primary surface, whose pixels belong to the
 * display, and off-screen surfaces with memory of their own. Callers draw with Blt, or directly
 * between Lock and Unlock or GetDC and ReleaseDC; changes to the primary are then presented. The
 * primary stores a display generation that tells when its pixels are out of date: Lock, GetDC and
 * Blt then fail with DDERR_SURFACELOST until Restore fetches new ones. Objects are reference
 * counted and delete themselves at the last Release.
 */
#include "platform/ddraw.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "display/display_core.h"
#include "display/raster_ops.h"

namespace plat {
namespace {

using display::Intersect;
using display::IsEmpty;

constexpr uint32_t kMaxSurfaceSide = 8192;

const char* const kErrorNames[] = {
#define PLAT_DDERR_NAME(name) #name,
    PLAT_DDERR_LIST(PLAT_DDERR_NAME)
#undef PLAT_DDERR_NAME
};
static_assert(sizeof(kErrorNames) / sizeof(kErrorNames[0]) == dderr_detail::count);

// In 64 bits because right - left can overflow int32_t: from -2147483648 to 2147483647 is
// 4294967295.
int64_t Width(const Rect& r) { return int64_t(r.right) - r.left; }
int64_t Height(const Rect& r) { return int64_t(r.bottom) - r.top; }

// Also refuses empty rectangles. The signs are checked first, so the casts to uint32_t cannot turn
// a negative edge into a large one.
bool Inside(const Rect& r, uint32_t w, uint32_t h) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= w &&
         uint32_t(r.bottom) <= h;
}

// A change to the primary is made under the display lock and presented; other surfaces are
// nobody else's business.
template <typename F>
void WriteBits(bool primary, const Rect& r, F&& write) {
  if (primary)
    display::WriteAndPresent(r, write);
  else
    write();
}

}  // namespace

// Code kBase + 1 gives index 0; a code outside the list gives null.
const char* DDErrorName(HRESULT hr) {
  int64_t i = int64_t(hr) - int64_t(dderr_detail::kBase) - 1;
  if (i < 0 || i >= dderr_detail::count) return nullptr;
  return kErrorNames[i];
}

uint32_t DirectDrawObject::AddRef() { return ++refs_; }

// The count is kept in a local because refs_ is gone once the object has deleted itself.
uint32_t DirectDrawObject::Release() {
  uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

// ---- clipper

HRESULT DirectDrawClipper::SetHWnd(uint32_t, HWND window) {
  window_ = window;
  return DD_OK;
}

HRESULT DirectDrawClipper::GetHWnd(HWND* window) {
  if (!window) return DDERR_INVALIDPARAMS;
  *window = window_;
  return DD_OK;
}

HRESULT DirectDrawClipper::SetClipList(const RgnData* list, uint32_t) {
  if (!list) {
    hasList_ = false;
    return DD_OK;
  }
  // A list is refused while a window is set: clear the window through SetHWnd first.
  if (window_) return DDERR_CLIPPERISUSINGHWND;
  const RgnDataHeader& h = list->rdh;
  // Just one rectangle is supported, so the list can be kept as a single Rect.
  if (h.iType != RDH_RECTANGLES || h.nCount != 1 || h.dwSize < sizeof(RgnDataHeader)) return DDERR_INVALIDCLIPLIST;
  list_ = list->rect;
  hasList_ = true;
  return DD_OK;
}

HRESULT DirectDrawClipper::GetClipRect(Rect* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  // The list comes before the window here, while EffectiveClip cuts by both.
  if (hasList_) {
    *out = list_;
    return DD_OK;
  }
  if (window_ && QueryWindowRect(window_, out)) return DD_OK;
  return DDERR_NOCLIPLIST;
}

// Starts from the whole surface and only cuts it down, so Blt can use the result as its bounds. A
// window whose query fails cuts nothing.
Rect DirectDrawClipper::EffectiveClip(uint32_t width, uint32_t height) const {
  Rect r{0, 0, int32_t(width), int32_t(height)};
  if (hasList_) r = Intersect(r, list_);
  Rect w;
  if (window_ && QueryWindowRect(window_, &w)) r = Intersect(r, w);
  return r;
}

// ---- surface

DirectDrawSurface::~DirectDrawSurface() {
  if (clipper_) clipper_->Release();
  // The primary's pixels belong to the display and must not be freed; giving up the claim lets
  // another primary be created.
  if (owned_) std::free(bits_);
  if (primary_) display::ReleasePrimary();
}

HRESULT DirectDrawSurface::IsLost() {
  // Off-screen surfaces own their memory and are never lost.
  if (primary_ && (lost_ || !display::IsCurrentGeneration(generation_))) return DDERR_SURFACELOST;
  return DD_OK;
}

HRESULT DirectDrawSurface::Restore() {
  if (!primary_ || IsLost() == DD_OK) return DD_OK;
  uint64_t gen = 0;
  DisplayMode mode;
  uint8_t* bits = display::PrimaryBits(&gen, &mode);
  if (!bits) return DDERR_SURFACELOST;
  // The size and pitch are fixed at creation, so a display now in another mode cannot be taken up
  // and the surface stays lost.
  if (mode.width != width_ || mode.height != height_ || mode.bitsPerPixel != bpp_) return DDERR_WRONGMODE;
  bits_ = bits;
  generation_ = gen;
  lost_ = false;
  // A lock or DC on the old pixels ends here; a late Unlock then returns DDERR_NOTLOCKED.
  locked_ = dcHeld_ = false;
  return DD_OK;
}

HRESULT DirectDrawSurface::Lock(const Rect* rect, DDSurfaceDesc* desc, uint32_t flags) {
  if (!desc) return DDERR_INVALIDPARAMS;
  desc->lpSurface = nullptr;
  if (IsLost() != DD_OK) return DDERR_SURFACELOST;
  if (locked_ || dcHeld_) return DDERR_SURFACEBUSY;
  Rect r = rect ? *rect : Rect{0, 0, int32_t(width_), int32_t(height_)};
  if (!Inside(r, width_, height_)) return DDERR_INVALIDRECT;
  // This fills the whole desc anew and would wipe lpSurface, so the pointer is set after it.
  GetSurfaceDesc(desc);
  desc->dwFlags |= DDSD_LPSURFACE;
  // The address of the rectangle's top left pixel: at 16 bits per pixel and a pitch of 640, left
  // 10 and top 2 give 2 * 640 + 10 * 2 = 1300 bytes.
  desc->lpSurface = bits_ + size_t(r.top) * pitch_ + size_t(r.left) * (bpp_ / 8);
  locked_ = true;
  // A read-only lock changes nothing on the display.
  lockRect_ = (flags & DDLOCK_READONLY) ? Rect{} : r;
  return DD_OK;
}

HRESULT DirectDrawSurface::Unlock(const Rect*) {
  if (!locked_) return DDERR_NOTLOCKED;
  locked_ = false;
  // Uses the rectangle kept by Lock, not the argument. A surface lost in between is unlocked but
  // not presented.
  if (primary_ && IsLost() == DD_OK && !IsEmpty(lockRect_)) display::PresentRect(lockRect_);
  return DD_OK;
}

HRESULT DirectDrawSurface::GetSurfaceDesc(DDSurfaceDesc* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  *desc = DDSurfaceDesc{};
  desc->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->dwWidth = width_;
  desc->dwHeight = height_;
  desc->lPitch = pitch_;
  desc->ddsCaps = caps_;
  desc->dwRGBBitCount = bpp_;
  return DD_OK;
}

HRESULT DirectDrawSurface::SetClipper(DirectDrawClipper* clipper) {
  // AddRef comes before Release: if the same clipper is set again and this surface holds its last
  // reference, the other order would delete it.
  if (clipper) clipper->AddRef();
  if (clipper_) clipper_->Release();
  clipper_ = clipper;
  return DD_OK;
}

HRESULT DirectDrawSurface::GetClipper(DirectDrawClipper** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = clipper_;
  if (!clipper_) return DDERR_NOCLIPPERATTACHED;
  // The caller gets a reference of its own and must Release it.
  clipper_->AddRef();
  return DD_OK;
}

HRESULT DirectDrawSurface::GetDC(SurfaceDC* dc) {
  if (!dc) return DDERR_INVALIDPARAMS;
  *dc = SurfaceDC{};
  if (IsLost() != DD_OK) return DDERR_SURFACELOST;
  if (dcHeld_) return DDERR_DCALREADYCREATED;
  if (locked_) return DDERR_SURFACEBUSY;
  dcHeld_ = true;
  dc->bits = bits_;
  dc->pitch = pitch_;
  dc->width = width_;
  dc->height = height_;
  dc->bitsPerPixel = bpp_;
  return DD_OK;
}

HRESULT DirectDrawSurface::ReleaseDC(const SurfaceDC* dc) {
  if (!dcHeld_ || (dc && dc->bits != bits_)) return DDERR_NODC;
  dcHeld_ = false;
  // What was drawn through the DC is not tracked, so the whole surface is presented.
  if (primary_ && IsLost() == DD_OK) display::PresentRect(Rect{0, 0, int32_t(width_), int32_t(height_)});
  return DD_OK;
}

// Checks come first, then either a fill or a copy of equal size. When the clip leaves nothing of
// the destination, the result is DD_OK with nothing drawn.
HRESULT DirectDrawSurface::Blt(const Rect* dstRect, DirectDrawSurface* src, const Rect* srcRect, uint32_t flags,
                               const DDBltFx* fx) {
  if (IsLost() != DD_OK) return DDERR_SURFACELOST;
  if (locked_ || dcHeld_) return DDERR_SURFACEBUSY;
  Rect d = dstRect ? *dstRect : Rect{0, 0, int32_t(width_), int32_t(height_)};
  if (d.left >= d.right || d.top >= d.bottom) return DDERR_INVALIDRECT;
  // The clipper cuts the destination; without one it must lie inside the surface.
  Rect clip{0, 0, int32_t(width_), int32_t(height_)};
  if (clipper_) {
    clip = clipper_->EffectiveClip(width_, height_);
  } else if (!Inside(d, width_, height_)) {
    return DDERR_INVALIDRECT;
  }
  const uint32_t bytesPP = bpp_ / 8;

  if (flags & DDBLT_COLORFILL) {
    if (!fx) return DDERR_INVALIDPARAMS;
    Rect c = Intersect(d, clip);
    if (IsEmpty(c)) return DD_OK;
    WriteBits(primary_, c, [&] {
      raster::Fill(bits_ + size_t(c.top) * pitch_ + size_t(c.left) * bytesPP, pitch_, uint32_t(c.right - c.left),
                   uint32_t(c.bottom - c.top), bpp_, fx->dwFillColor);
    });
    return DD_OK;
  }

  if (!src) return DDERR_INVALIDPARAMS;
  if (src->IsLost() != DD_OK) return DDERR_SURFACELOST;
  // A blit within one surface needs no second check; its own flags were tested above.
  if (src != this && (src->locked_ || src->dcHeld_)) return DDERR_SURFACEBUSY;
  if (src->bpp_ != bpp_) return DDERR_INVALIDPIXELFORMAT;
  Rect s = srcRect ? *srcRect : Rect{0, 0, int32_t(src->width_), int32_t(src->height_)};
  if (!Inside(s, src->width_, src->height_)) return DDERR_INVALIDRECT;
  // Compared before clipping, on the sizes the caller gave, since there is no stretching.
  if (Width(s) != Width(d) || Height(s) != Height(d)) return DDERR_NOSTRETCHHW;
  raster::Op op = raster::Op::Copy;
  if (flags & DDBLT_ROP) {
    if (!fx) return DDERR_INVALIDPARAMS;
    switch (fx->dwROP) {
      case SRCCOPY: op = raster::Op::Copy; break;
      case SRCAND: op = raster::Op::And; break;
      case SRCPAINT: op = raster::Op::Or; break;
      case SRCINVERT: op = raster::Op::Xor; break;
      default: return DDERR_NORASTEROPHW;
    }
  }
  Rect c = Intersect(d, clip);
  if (IsEmpty(c)) return DD_OK;
  // The source moves with the cut; s lies inside its surface, so this stays in range.
  s.left = int32_t(int64_t(s.left) + (int64_t(c.left) - d.left));
  s.top = int32_t(int64_t(s.top) + (int64_t(c.top) - d.top));
  const uint32_t w = uint32_t(c.right - c.left), h = uint32_t(c.bottom - c.top);
  WriteBits(primary_, c, [&] {
    raster::Blit(bits_ + size_t(c.top) * pitch_ + size_t(c.left) * bytesPP, pitch_,
                 src->bits_ + size_t(s.top) * src->pitch_ + size_t(s.left) * bytesPP, src->pitch_, w * bytesPP, h, op);
  });
  return DD_OK;
}

// ---- DirectDraw object

HRESULT DirectDrawCreate(DirectDraw** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (OpenDisplay() == PresenterKind::None) return DDERR_GENERIC;
  *out = new (std::nothrow) DirectDraw();
  return *out ? DD_OK : DDERR_OUTOFMEMORY;
}

HRESULT DirectDraw::SetCooperativeLevel(HWND window, uint32_t) {
  window_ = window;
  return DD_OK;
}

HRESULT DirectDraw::GetDisplayMode(DDSurfaceDesc* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  // The plat:: prefix reaches the free function; without it the name would find this method.
  DisplayMode m = plat::GetDisplayMode();
  *desc = DDSurfaceDesc{};
  desc->dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->dwWidth = m.width;
  desc->dwHeight = m.height;
  desc->lPitch = int32_t(m.width * (m.bitsPerPixel / 8));
  desc->dwRGBBitCount = m.bitsPerPixel;
  return DD_OK;
}

HRESULT DirectDraw::CreateSurface(const DDSurfaceDesc* desc, DirectDrawSurface** out) {
  if (!desc || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if ((desc->dwFlags & DDSD_CAPS) && (desc->ddsCaps & DDSCAPS_PRIMARYSURFACE)) {
    uint64_t gen = 0;
    DisplayMode mode;
    uint8_t* bits = display::PrimaryBits(&gen, &mode);
    if (!bits) return DDERR_NOTFOUND;
    // The claim is made once the pixels are known to exist. From here a failure must give it back;
    // after primary_ is set, the destructor does.
    if (!display::ClaimPrimary()) return DDERR_PRIMARYSURFACEALREADYEXISTS;
    auto* s = new (std::nothrow) DirectDrawSurface();
    if (!s) {
      display::ReleasePrimary();
      return DDERR_OUTOFMEMORY;
    }
    s->primary_ = true;
    s->caps_ = desc->ddsCaps;
    s->width_ = mode.width;
    s->height_ = mode.height;
    s->bpp_ = mode.bitsPerPixel;
    s->pitch_ = int32_t(mode.width * (mode.bitsPerPixel / 8));
    s->bits_ = bits;
    s->generation_ = gen;
    *out = s;
    return DD_OK;
  }
  if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
  if (desc->dwWidth == 0 || desc->dwHeight == 0) return DDERR_INVALIDPARAMS;
  if (desc->dwWidth > kMaxSurfaceSide) return DDERR_TOOBIGWIDTH;
  if (desc->dwHeight > kMaxSurfaceSide) return DDERR_TOOBIGHEIGHT;
  // Off-screen surfaces take the display's depth at this moment, since Blt needs equal depths; the
  // bit count in desc is not read.
  const uint32_t bpp = plat::GetDisplayMode().bitsPerPixel;
  const size_t pitch = size_t(desc->dwWidth) * (bpp / 8);
  // aligned_alloc wants a size that is a multiple of the alignment: 200 bytes become (200 + 63) /
  // 64 * 64 = 256.
  const size_t bytes = (pitch * desc->dwHeight + 63) / 64 * 64;
  auto* mem = static_cast<uint8_t*>(std::aligned_alloc(64, bytes));
  if (!mem) return DDERR_OUTOFVIDEOMEMORY;
  std::memset(mem, 0, bytes);
  auto* s = new (std::nothrow) DirectDrawSurface();
  if (!s) {
    std::free(mem);
    return DDERR_OUTOFMEMORY;
  }
  s->caps_ = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps : DDSCAPS_OFFSCREENPLAIN;
  s->width_ = desc->dwWidth;
  s->height_ = desc->dwHeight;
  s->bpp_ = bpp;
  s->pitch_ = int32_t(pitch);
  s->bits_ = mem;
  s->owned_ = true;
  *out = s;
  return DD_OK;
}

// The new clipper is attached to nothing and has no effect until SetClipper puts it on a surface.
HRESULT DirectDraw::CreateClipper(uint32_t, DirectDrawClipper** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = new (std::nothrow) DirectDrawClipper();
  return *out ? DD_OK : DDERR_OUTOFMEMORY;
}

}  // namespace plat
