// Surfaces and drawing modes: DirectDraw set-up, the drawing mode, and the exclusive lock or
// device context on the current surface.
#include <algorithm>

#include "graphics/gq_api.h"
#include "graphics/gq_state.h"
#include "graphics/raster.h"
#include "platform/msgbox.h"
#include "platform/text.h"

GqState gq;

namespace {

template <class T>
void ReleaseObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Releases whatever the set-up made, so that the next gqInitGlib starts again from step one.
void ReleaseAll() {
  ReleaseObject(gq.listClipper);
  ReleaseObject(gq.windowClipper);
  ReleaseObject(gq.back);
  ReleaseObject(gq.primary);
  ReleaseObject(gq.dd);
}

int32_t SetUpFailed(std::u16string_view text) {
  gqMessage(text, u"InitDDraw", plat::MB_OK);
  ReleaseAll();
  return -1;
}

plat::RgnData* NewClipRecord() {
  auto* r = new plat::RgnData;
  r->rdh.rcBound = r->rect = plat::Rect{0, 0, gq.screenWidth, gq.screenHeight};
  return r;
}

int32_t InitDDraw() {
  using namespace plat;
  if (DirectDrawCreate(&gq.dd) != DD_OK) {
    gq.dd = nullptr;
    return SetUpFailed(u"DirectDrawCreate failed");
  }
  if (gq.dd->SetCooperativeLevel(gq.window, 0) != DD_OK) return SetUpFailed(u"SetCooperativeLevel failed");
  DDSurfaceDesc primary{};
  primary.dwFlags = DDSD_CAPS;
  primary.ddsCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
  if (gq.dd->CreateSurface(&primary, &gq.primary) != DD_OK) return SetUpFailed(u"CreateSurface failed");
  DDSurfaceDesc back{};
  back.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
  back.dwHeight = static_cast<uint32_t>(gq.screenHeight);
  back.dwWidth = static_cast<uint32_t>(gq.screenWidth);
  if (gq.screenWidth <= 0 || gq.screenHeight <= 0 || gq.dd->CreateSurface(&back, &gq.back) != DD_OK)
    return SetUpFailed(u"CreateSurface for g_pDDSBack failed");
  if (gq.dd->CreateClipper(0, &gq.windowClipper) != DD_OK) return SetUpFailed(u"CreateClipper failed!");
  if (gq.windowClipper->SetHWnd(0, gq.window) != DD_OK) return SetUpFailed(u"SetHWnd failed!");
  if (gq.primary->SetClipper(gq.windowClipper) != DD_OK) return SetUpFailed(u"SetClipper failed!");
  if (gq.dd->CreateClipper(0, &gq.listClipper) != DD_OK) return SetUpFailed(u"CreateClipper for g_pDDCliper2 failed!");
  delete gq.clipPrimary;
  delete gq.clipBack;
  gq.clipPrimary = NewClipRecord();
  gq.clipBack = NewClipRecord();
  gq.listClipper->SetClipList(gq.clipBack, 0);
  if (gq.back->SetClipper(gq.listClipper) != DD_OK) return SetUpFailed(u"SetClipper failed!");
  return 0;
}

void PublishFrameBuffer() {
  // The kernel writes RGB565 only: a 32-bit surface is never handed to it. Its screen is the
  // part of the screen size that the locked surface really has.
  bool sixteen = gq.pitch > 0 && gqLockedBitsPerPixel() == 16;
  if (sixteen) grSetGeometry(std::min(gq.screenWidth, gq.lockedWidth), std::min(gq.screenHeight, gq.lockedHeight));
  grSetFrameBuffer(sixteen ? reinterpret_cast<uint16_t*>(gq.frameBuffer) : nullptr,
                   sixteen ? gq.pitch / 2 : gq.screenWidth);
}

void ReportFailure(std::u16string_view text, std::u16string_view caption, plat::HRESULT hr) {
  gqMessage(text, caption, plat::MB_ICONSTOP);
  gqShowDDrawError(hr);
}

void Unlock(std::u16string_view caption) {
  plat::HRESULT hr = gq.surface->Unlock(nullptr);
  if (hr != plat::DD_OK) gqMessage(u"Unlock failed!", caption, plat::MB_OK);
  gq.frameBuffer = nullptr;
  PublishFrameBuffer();
}

}  // namespace

void gqMessage(std::u16string_view text, std::u16string_view caption, unsigned flags) {
  plat::MessageBox(nullptr, text, caption, flags);
}

bool gqIs16Bit() { return colorMode_GLIB == 2; }

uint32_t gqLockedBitsPerPixel() {
  if (!gq.frameBuffer || !gq.surface) return 0;
  return (gq.surface == gq.primary ? gq.descPrimary : gq.descBack).dwRGBBitCount;
}

void gqGetSurface(int32_t lock) {
  if (gq.dc) {
    plat::DeleteDC(gq.dc);
    gq.dc = nullptr;
    plat::HRESULT hr = gq.surface->ReleaseDC(&gq.surfaceDC);
    if (hr != plat::DD_OK) ReportFailure(u"ReleaseDC failed!", u"gqGetSurface", hr);
  }
  if (lock == 1 && !gq.frameBuffer) {
    // No current surface (mode -1 or an unknown mode): nothing is locked, nothing is drawn.
    if (!gq.surface) return;
    bool isPrimary = gq.surface == gq.primary;
    plat::DDSurfaceDesc& desc = isPrimary ? gq.descPrimary : gq.descBack;
    desc = plat::DDSurfaceDesc{};
    plat::HRESULT hr = gq.surface->Lock(nullptr, &desc, plat::DDLOCK_WAIT);
    // A failed lock leaves the pointer null, so nothing is drawn through it.
    gq.frameBuffer = hr == plat::DD_OK ? static_cast<uint8_t*>(desc.lpSurface) : nullptr;
    gq.pitch = hr == plat::DD_OK ? desc.lPitch : 0;
    gq.lockedWidth = hr == plat::DD_OK ? static_cast<int32_t>(desc.dwWidth) : 0;
    gq.lockedHeight = hr == plat::DD_OK ? static_cast<int32_t>(desc.dwHeight) : 0;
    PublishFrameBuffer();
    if (hr != plat::DD_OK)
      ReportFailure(isPrimary ? u"g_pDDSPrimary->Lock failed!" : u"g_pDDSBack->Lock failed!", u"gqGetSurface", hr);
  } else if (lock == 0 && gq.frameBuffer) {
    Unlock(u"gqGetSurface");
  }
}

void gqGetDC() {
  if (gq.dc || !gq.surface) return;
  if (gq.frameBuffer) Unlock(u"gqGetDC");
  plat::HRESULT hr = gq.surface->GetDC(&gq.surfaceDC);
  if (hr != plat::DD_OK) {
    ReportFailure(u"GetDC failed!", u"gqGetDC", hr);
    return;
  }
  gq.dc = plat::CreateSurfaceDC(gq.surfaceDC);
  if (gq.dc && gq.clip) plat::IntersectClipRect(gq.dc, gq.clip->left, gq.clip->top, gq.clip->right, gq.clip->bottom);
}

void gqSetWnd(plat::HWND window, int32_t) {
  gq.window = window;
  gq.originX = 0;
  gq.originY = 0;
}

void gqInitGlib(const InitGlibData* data) {
  if (!data) return;
  gq.glyphs[0] = data->glyphs0;
  gq.glyphs[1] = data->glyphs1;
  gq.glyphs[2] = data->glyphs2;
  gq.glyphWidths = data->glyphWidths;
  gq.glyphHeights = data->glyphHeights;
  gq.screenWidth = static_cast<int32_t>(data->screenWidth);
  gq.screenHeight = static_cast<int32_t>(data->screenHeight);
  if (!gq.ddReady) {
    if (InitDDraw() != 0) {
      gqMessage(u"InitDDraw Error", u"gqInitGlib", plat::MB_OK);
      return;
    }
    gq.ddReady = true;
  }
  grSetGeometry(gq.screenWidth, gq.screenHeight);
  grInitGlib(data);
  grEnableClip(1);
}

void gqSetDrawingMode(int32_t mode) {
  plat::DirectDrawSurface* previous = gq.surface;
  plat::RgnData* record;
  // Before the set-up there are no surfaces: the mode is taken, but nothing can be drawn.
  if (mode == 0) {
    gq.surface = gq.primary;
    record = gq.clipPrimary;
  } else if (mode == 1) {
    gq.surface = gq.back;
    record = gq.clipBack;
  } else {
    gqMessage(u"Unknown drawing mode!", u"gqSetDrawingMode", plat::MB_ICONSTOP);
    gq.mode = -1;
    // Nothing may be drawn in no mode: the kernel gets no frame buffer.
    grSetFrameBuffer(nullptr, gq.screenWidth);
    grResetClip(-1);
    return;
  }
  // A surface left locked or held by the mode before (mode 4 keeps its surface) is let go
  // first, so that the surface chosen now is the one locked.
  plat::DirectDrawSurface* chosen = gq.surface;
  gq.surface = previous;
  if (previous && previous != chosen) gqGetSurface(0);
  gq.surface = chosen;
  gq.mode = mode;
  gq.clip = record ? &record->rect : nullptr;
  if (record) record->rect = record->rdh.rcBound = plat::Rect{0, 0, gq.screenWidth, gq.screenHeight};
  gqGetSurface(1);
  grResetClip(mode);
}

int32_t gqResetDrawingMode() {
  if (gq.surface) gqGetSurface(0);
  gq.surface = nullptr;
  gq.clip = nullptr;
  gq.mode = -1;
  grSetFrameBuffer(nullptr, gq.screenWidth);
  return -1;
}

int32_t gqGetCurrentDrawingMode() { return gq.mode; }

void gqSetDrawingModeEx(const MemoryDC_GQ* memoryDC) {
  if (gq.mode != 0 && gq.mode != 1) {
    gqMessage(u"Invalid drawing mode", u"gqSetDrawingModeEx", plat::MB_ICONSTOP);
    return;
  }
  if (!memoryDC || memoryDC->memoryDC == 0) {
    gqMessage(u"Invalid memory DC", u"gqSetDrawingModeEx", plat::MB_ICONSTOP);
    return;
  }
  gq.mode = 4;
}

void gqCreateMemoryDC(MemoryDC_GQ*) {}
void gqDeleteMemoryDC(MemoryDC_GQ*) {}
void gqSetDC(void*) {}
void* gqGetCurrentDC() { return nullptr; }

void gqDeleteDrawingModes() {
  if (gq.surface) gqGetSurface(0);
  for (plat::DirectDrawSurface* s : {gq.primary, gq.back}) {
    if (!s) continue;
    plat::DirectDrawClipper* clipper = nullptr;
    if (s->GetClipper(&clipper) == plat::DD_OK && clipper) {
      clipper->Release();  // GetClipper added a reference
      plat::HRESULT hr = s->SetClipper(nullptr);
      if (hr != plat::DD_OK) gqShowDDrawError(hr);
    }
  }
  ReleaseAll();
  delete gq.clipPrimary;
  delete gq.clipBack;
  gq.clipPrimary = gq.clipBack = nullptr;
  gq.ddReady = false;
  gq.dcSavePrimaryCount = gq.dcSaveBackCount = 0;
  gq.surface = nullptr;
  gq.clip = nullptr;
  gq.mode = -1;
  grSetFrameBuffer(nullptr, gq.screenWidth);
}

void LockVideoBuffer() {
  plat::DirectDrawSurface* s = gq.mode != 0 ? gq.back : gq.primary;
  if (!s) return;
  plat::DDSurfaceDesc& desc = s == gq.primary ? gq.descPrimary : gq.descBack;
  plat::HRESULT hr = s->Lock(nullptr, &desc, plat::DDLOCK_WAIT);
  if (hr != plat::DD_OK) {
    std::u16string t = plat::FormatW(u"Failed! Drawing mode = %d", gq.mode);
    gqMessage(t, u"LockVideoBuffer", plat::MB_OK);
    gqShowDDrawError(hr);
    grSetFrameBuffer(nullptr, gq.screenWidth);
    return;
  }
  grSetFrameBuffer(desc.dwRGBBitCount == 16 ? static_cast<uint16_t*>(desc.lpSurface) : nullptr, desc.lPitch / 2);
  grResetClip(gq.mode);
  const plat::RgnData* record = s == gq.primary ? gq.clipPrimary : gq.clipBack;
  if (record) grIntersectClipRect(record->rect.left, record->rect.top, record->rect.right - 1, record->rect.bottom - 1);
}

void UnlockVideoBuffer() {
  plat::DirectDrawSurface* s = gq.mode != 0 ? gq.back : gq.primary;
  if (s) s->Unlock(nullptr);
  grSetFrameBuffer(nullptr, gq.screenWidth);
}
