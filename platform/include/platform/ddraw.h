#pragma once
// The DirectDraw stand-in: one display with a primary surface (what the panel shows) and
// off-screen surfaces of the same pixel format, clippers with one clip rectangle, locks with a
// pitch, colour fills and raster-operation blits. Surfaces are plain memory with packed rows:
// RGB565 (16 bits per pixel) or 32 bits per pixel 0x00RRGGBB.
//
// Objects are reference counted (AddRef/Release); every call returns DD_OK or a DDERR_ code
// whose name DDErrorName gives. The objects take no locks for their callers' drawing: one
// thread draws at a time (the graphics library's callers serialise drawing).
#include <cstdint>

#include "platform/types.h"

namespace plat {

using HRESULT = int32_t;

constexpr HRESULT DD_OK = 0;

// Error codes. The values are ours (all negative, so a failure test is `hr < 0`); callers
// compare with the names and report them through DDErrorName.
#define PLAT_DDERR_LIST(X)                                                                           \
  X(DDERR_UNSUPPORTED) X(DDERR_GENERIC) X(DDERR_OUTOFMEMORY) X(DDERR_INVALIDPARAMS)                   \
  X(DDERR_CURRENTLYNOTAVAIL) X(DDERR_HEIGHTALIGN) X(DDERR_INCOMPATIBLEPRIMARY) X(DDERR_INVALIDCAPS)  \
  X(DDERR_INVALIDCLIPLIST) X(DDERR_INVALIDMODE) X(DDERR_INVALIDOBJECT) X(DDERR_INVALIDPIXELFORMAT)   \
  X(DDERR_INVALIDRECT) X(DDERR_LOCKEDSURFACES) X(DDERR_NOALPHAHW) X(DDERR_NOCLIPLIST)                \
  X(DDERR_NOCOLORCONVHW) X(DDERR_NOCOOPERATIVELEVELSET) X(DDERR_NOCOLORKEYHW) X(DDERR_NOFLIPHW)      \
  X(DDERR_NOTFOUND) X(DDERR_NOOVERLAYHW) X(DDERR_NORASTEROPHW) X(DDERR_NOSTRETCHHW)                 \
  X(DDERR_NOVSYNCHW) X(DDERR_NOZOVERLAYHW) X(DDERR_OUTOFCAPS) X(DDERR_OUTOFVIDEOMEMORY)              \
  X(DDERR_PALETTEBUSY) X(DDERR_COLORKEYNOTSET) X(DDERR_SURFACEBUSY) X(DDERR_CANTLOCKSURFACE)         \
  X(DDERR_SURFACELOST) X(DDERR_SURFACENOTATTACHED) X(DDERR_TOOBIGHEIGHT) X(DDERR_TOOBIGSIZE)         \
  X(DDERR_TOOBIGWIDTH) X(DDERR_UNSUPPORTEDFORMAT) X(DDERR_VERTICALBLANKINPROGRESS)                   \
  X(DDERR_WASSTILLDRAWING) X(DDERR_INVALIDDIRECTDRAWGUID) X(DDERR_DIRECTDRAWALREADYCREATED)          \
  X(DDERR_PRIMARYSURFACEALREADYEXISTS) X(DDERR_REGIONTOOSMALL) X(DDERR_CLIPPERISUSINGHWND)           \
  X(DDERR_NOCLIPPERATTACHED) X(DDERR_NOPALETTEATTACHED) X(DDERR_NOPALETTEHW) X(DDERR_NOBLTHW)        \
  X(DDERR_OVERLAYNOTVISIBLE) X(DDERR_NOOVERLAYDEST) X(DDERR_INVALIDPOSITION)                         \
  X(DDERR_NOTAOVERLAYSURFACE) X(DDERR_EXCLUSIVEMODEALREADYSET) X(DDERR_NOTFLIPPABLE)                 \
  X(DDERR_NOTLOCKED) X(DDERR_CANTCREATEDC) X(DDERR_NODC) X(DDERR_WRONGMODE) X(DDERR_IMPLICITLYCREATED) \
  X(DDERR_NOTPALETTIZED) X(DDERR_DCALREADYCREATED)

namespace dderr_detail {
enum : int32_t {
#define PLAT_DDERR_ENUM(name) name##_index,
  PLAT_DDERR_LIST(PLAT_DDERR_ENUM)
#undef PLAT_DDERR_ENUM
  count
};
constexpr HRESULT kBase = static_cast<HRESULT>(0x88760000u);
}  // namespace dderr_detail

#define PLAT_DDERR_CONST(name) constexpr HRESULT name = dderr_detail::kBase + 1 + dderr_detail::name##_index;
PLAT_DDERR_LIST(PLAT_DDERR_CONST)
#undef PLAT_DDERR_CONST

// "DDERR_SURFACELOST" for DDERR_SURFACELOST; nullptr for DD_OK and for codes that are not ours.
PLAT_API const char* DDErrorName(HRESULT hr);

// Surface description (the fields DirectDraw's callers use).
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_PIXELFORMAT = 0x1000, DDSD_LPSURFACE = 0x800;
// The panel asks for its primary surface with 0x140 (primary, video memory).
constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x10, DDSCAPS_PRIMARYSURFACE = 0x40, DDSCAPS_VIDEOMEMORY = 0x100,
                   DDSCAPS_SYSTEMMEMORY = 0x800;

struct DDSurfaceDesc {
  uint32_t dwSize = sizeof(DDSurfaceDesc);
  uint32_t dwFlags = 0;
  uint32_t dwHeight = 0;
  uint32_t dwWidth = 0;
  int32_t lPitch = 0;            // bytes from one row to the next
  void* lpSurface = nullptr;     // first pixel of the locked rectangle (Lock only)
  uint32_t ddsCaps = 0;
  uint32_t dwRGBBitCount = 0;    // 16 (RGB565) or 32 (0x00RRGGBB)
};

// Lock flags.
constexpr uint32_t DDLOCK_WAIT = 0x1, DDLOCK_READONLY = 0x10, DDLOCK_WRITEONLY = 0x20;

// Blit flags and the effects record.
constexpr uint32_t DDBLT_COLORFILL = 0x400, DDBLT_ROP = 0x20000, DDBLT_WAIT = 0x1000000;
constexpr uint32_t SRCCOPY = 0xCC0020, SRCAND = 0x8800C6, SRCPAINT = 0xEE0086, SRCINVERT = 0x660046;

struct DDBltFx {
  uint32_t dwSize = sizeof(DDBltFx);
  uint32_t dwROP = SRCCOPY;  // with DDBLT_ROP
  uint32_t dwFillColor = 0;  // with DDBLT_COLORFILL: the pixel value in the surface's format
};

// A clip list: region data with one rectangle (right and bottom exclusive).
constexpr uint32_t RDH_RECTANGLES = 1;
struct RgnDataHeader {
  uint32_t dwSize = sizeof(RgnDataHeader);
  uint32_t iType = RDH_RECTANGLES;
  uint32_t nCount = 1;
  uint32_t nRgnSize = sizeof(Rect);
  Rect rcBound{};
};
struct RgnData {
  RgnDataHeader rdh;
  Rect rect{};
};

// What GetDC hands to the GDI stand-in: the whole surface, which stays neither lockable nor
// blittable until ReleaseDC.
struct SurfaceDC {
  void* bits = nullptr;
  int32_t pitch = 0;
  uint32_t width = 0, height = 0;
  uint32_t bitsPerPixel = 0;
};

class DirectDraw;
class DirectDrawClipper;
class DirectDrawSurface;

// Opens the display (choosing the presenter on first use) and creates the DirectDraw object.
PLAT_API HRESULT DirectDrawCreate(DirectDraw** out);

class PLAT_API DirectDrawObject {
 public:
  virtual ~DirectDrawObject() = default;
  uint32_t AddRef();
  uint32_t Release();  // deletes the object at zero; returns the count left

 protected:
  DirectDrawObject() = default;

 private:
  uint32_t refs_ = 1;
};

class PLAT_API DirectDrawClipper : public DirectDrawObject {
 public:
  // A window clipper limits blits to the window's area on the display (the window's screen
  // rectangle, as the window layer reports it).
  HRESULT SetHWnd(uint32_t flags, HWND window);
  HRESULT GetHWnd(HWND* window);
  // One rectangle only (nCount 1); the record is copied. nullptr clears the list.
  HRESULT SetClipList(const RgnData* list, uint32_t flags);
  HRESULT GetClipRect(Rect* out);  // DDERR_NOCLIPLIST when neither a list nor a window is set

  // The rectangle that limits a blit into a surface of this size (right/bottom exclusive).
  Rect EffectiveClip(uint32_t width, uint32_t height) const;

 private:
  HWND window_ = nullptr;
  bool hasList_ = false;
  Rect list_{};
};

class PLAT_API DirectDrawSurface : public DirectDrawObject {
 public:
  ~DirectDrawSurface() override;

  // Locks the rectangle (nullptr = whole surface) for pixel access; desc gets the address of
  // its first pixel, the pitch, the size and the format. A lost surface, a surface already
  // locked or held by a device context, or a rectangle outside the surface fails and
  // leaves desc->lpSurface null.
  HRESULT Lock(const Rect* rect, DDSurfaceDesc* desc, uint32_t flags);
  HRESULT Unlock(const Rect* rect);

  // Colour fill (DDBLT_COLORFILL, fx->dwFillColor) or a raster operation from src
  // (DDBLT_ROP, fx->dwROP; without DDBLT_ROP a copy). dst/srcRect nullptr = whole surface.
  // The destination's clipper clips the destination rectangle, the source moves with it.
  // Source and destination rectangles must be of equal size (no stretching).
  HRESULT Blt(const Rect* dstRect, DirectDrawSurface* src, const Rect* srcRect, uint32_t flags,
              const DDBltFx* fx);

  HRESULT SetClipper(DirectDrawClipper* clipper);  // nullptr detaches
  HRESULT GetClipper(DirectDrawClipper** out);     // DDERR_NOCLIPPERATTACHED when none
  HRESULT GetSurfaceDesc(DDSurfaceDesc* desc);     // size, pitch, format, caps (no address)
  HRESULT GetDC(SurfaceDC* dc);
  HRESULT ReleaseDC(const SurfaceDC* dc);
  HRESULT IsLost();   // DD_OK or DDERR_SURFACELOST
  HRESULT Restore();  // a lost primary comes back when the display is open again

  bool IsPrimary() const { return primary_; }

 private:
  friend class DirectDraw;
  DirectDrawSurface() = default;

  bool primary_ = false;
  uint32_t caps_ = 0;
  uint32_t width_ = 0, height_ = 0, bpp_ = 0;
  int32_t pitch_ = 0;
  uint8_t* bits_ = nullptr;  // primary: the display's memory; others: owned
  bool owned_ = false;
  bool lost_ = false;
  bool locked_ = false;
  bool dcHeld_ = false;
  Rect lockRect_{};
  uint64_t generation_ = 0;  // display generation the primary belongs to
  DirectDrawClipper* clipper_ = nullptr;
};

class PLAT_API DirectDraw : public DirectDrawObject {
 public:
  HRESULT SetCooperativeLevel(HWND window, uint32_t flags);
  // DDSCAPS_PRIMARYSURFACE in ddsCaps with DDSD_CAPS: the display's
  // primary surface (one at a time); otherwise an off-screen surface of dwWidth x dwHeight
  // (DDSD_WIDTH | DDSD_HEIGHT) in the display's pixel format.
  HRESULT CreateSurface(const DDSurfaceDesc* desc, DirectDrawSurface** out);
  HRESULT CreateClipper(uint32_t flags, DirectDrawClipper** out);
  HRESULT GetDisplayMode(DDSurfaceDesc* desc);

 private:
  friend HRESULT DirectDrawCreate(DirectDraw** out);
  DirectDraw() = default;
  HWND window_ = nullptr;
};

}  // namespace plat
