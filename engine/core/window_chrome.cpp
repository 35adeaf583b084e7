// Window chrome: the 3D frame, the title bar with its close button, the outline of a pop-up;
// the redraw of the top window and the drag of a window by its title bar.
#include <algorithm>

#include "engine/core/alarm_banner.h"
#include "engine/core/main_task.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_origin.h"
#include "engine/text/frame_gq.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/obj_frame.h"

namespace {

// Draws the border, title bar and close button that surround a window's client area, and repaints
// whole windows when the top one changes or the current one is dragged. DrawWindowFrame paints the
// border rings and hands titled windows to DrawTitleBar, which in turn places the close button.
// All of this is drawn in display coordinates, so the drawing origin is swapped away and put back
// around it. The redraw functions work from the bottom up: what lies beneath first, then frame,
// client area and banner, and the copy to the display last where they make one.
constexpr uint16_t kWhite = 0xFFFF, kBlack = 0x0000;
constexpr int32_t kShapeFill = 0x2;
constexpr int32_t kDragPattern = 7;
constexpr uint16_t kPressedTitleBar = 0x8000;

// The close button's glyph: an 8 x 8 diagonal cross, one bit per pixel, rows padded to 16 bits.
constexpr uint8_t kCrossGlyph[8 + 16] = {0, 0, 0, 0, 8, 0, 8, 0, 0x81, 0, 0x42, 0, 0x24, 0, 0x18, 0,
                                         0x18, 0, 0x24, 0, 0x42, 0, 0x81, 0};

uint16_t KindOf(const ScrRec* r) { return r->config ? ScrCfg(r->config).U16<scfg::kKind>() : 0; }
bool IsChild(const ScrRec* r) { return (r->openKind & OPEN_KIND_MASK) == OPEN_KIND_CHILD; }

// ClearRect takes inclusive corners, so equal top and bottom values give a line one pixel thick.
void HLine(int32_t l, int32_t r, int32_t y, uint16_t c) { framegq::ClearRect(l, y, r, y, c); }
void VLine(int32_t x, int32_t t, int32_t b, uint16_t c) { framegq::ClearRect(x, t, x, b, c); }
void Outline(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t c) {
  HLine(l, r, t, c);
  HLine(l, r, b, c);
  VLine(l, t, b, c);
  VLine(r, t, b, c);
}

void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t c) {
  framegq::SetColor(c);
  framegq::Line(x0, y0, x1, y1);
}

// The screen drawn with the drawing origin at the display's corner, as the chrome is.
template <typename F>
void AtDisplayOrigin(F f) {
  // The first swap sets the origin to 0,0 and leaves the previous one in x and y; the second puts
  // it back. Code in f may return early, since that leaves f alone and the second swap still runs.
  int32_t x = 0, y = 0;
  SwapScrOrigin(&x, &y);
  f();
  SwapScrOrigin(&x, &y);
}

// A child window has no frame of its own, so its owner stands in for it. The step goes one level
// up, and a child without an owner is returned itself.
ScrRec* TopOrOwner() {
  ScrRec* top = GetTopScr();
  if (top && IsChild(top) && top->owner) top = top->owner;
  return top;
}


// Corners are inclusive: a width of 800 gives a right edge of 799.
PanelRect Display() {
  return {0, 0, static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_WIDTH]) - 1,
          static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_HEIGHT]) - 1};
}

}  // namespace

// With client.top at 50 the bar covers rows 27 to 48. Row 49 stays free for the light grey line
// that DrawTitleBar adds under it.
void GetTitleBarRect(const ScrRec* r, PanelRect* out) {
  *out = {r->client.left, r->client.top - 23, r->client.right, r->client.top - 2};
}

// An 18 x 18 square: outer.right 300 and outer.top 10 give columns 277 to 294 and rows 16 to 33.
void GetCloseButtonRect(const ScrRec* r, PanelRect* out) {
  *out = {r->outer.right - 23, r->outer.top + 6, r->outer.right - 6, r->outer.top + 23};
}

// Draws at the current origin, so the caller must have set it to the display's corner. Pressed
// swaps the light and dark edges, which makes the button look sunken.
void DrawCloseButton(int32_t l, int32_t t, int32_t r, int32_t b, int pressed) {
  framegq::SetLineStyle(0xFFFF, 1);
  const uint16_t outerTL = pressed ? kBlack : kWhite, outerBR = pressed ? kWhite : kBlack;
  const uint16_t innerTL = pressed ? COLOUR_DARK_GREY : kWhite, innerBR = pressed ? COLOUR_LIGHT_GREY : COLOUR_DARK_GREY;
  Line(l, t, r, t, outerTL);
  Line(l, t + 1, l, b, outerTL);
  Line(l, b, r, b, outerBR);
  Line(r, t, r, b + 1, outerBR);
  Line(l + 1, t + 1, r - 1, t + 1, innerTL);
  Line(l + 1, t + 2, l + 1, b - 1, innerTL);
  Line(l + 1, b - 1, r - 1, b - 1, innerBR);
  Line(r - 1, t + 1, r - 1, b, innerBR);
  framegq::ClearRect(l + 2, t + 2, r - 2, b - 2, COLOUR_LIGHT_GREY);
  const int32_t fl = pressed ? l + 3 : l + 2, ft = pressed ? t + 3 : t + 2, fr = r - 2, fb = b - 2;
  glib::SetColor(kBlack);
  glib::SetBkColor(COLOUR_LIGHT_GREY);
  // Centres the 8-pixel glyph in the face. Unpressed with l 100 and r 117, fl is 102 and fr 115,
  // so it starts at 218 / 2 - 4 = 105 and leaves five pixels on both sides.
  glib::DrawBwPic((fl + fr + 1) / 2 - 4, (ft + fb + 1) / 2 - 4, kCrossGlyph, 0);
}

void DrawTitleBar(ScrRec* r) {
  if (!r || !r->config) return;
  // A window keeps its active colour while one of its own children is on top.
  const bool active = IsTopSlot(r->slot) || IsOwnerOfTopChild(r);
  uint16_t colour = COLOUR_DARK_GREY;
  if (active) colour = (r->openKind & OPEN_KIND_MASK) == 1 ? r->titleColour : COLOUR_DARK_BLUE;
  PanelRect band;
  GetTitleBarRect(r, &band);
  const bool dragged = r->pressed == kPressedTitleBar;
  const ScrCfg c(r->config);
  AtDisplayOrigin([&] {
    // The clip keeps a long title inside the band. It narrows the clip already in force, which
    // MoveCurrentWindow relies on when it repaints uncovered windows.
    glib::SaveClipRect();
    glib::IntersectClipRect(band.left, band.top, band.right, band.bottom);
    if (dragged) {
      framegq::SetBkColor(colour);
      framegq::SetFillStyle(kDragPattern, kWhite);
      framegq::DrawRect(band.left, band.top, band.right, band.bottom, kShapeFill);
    } else {
      framegq::ClearRect(band.left, band.top, band.right, band.bottom, colour);
    }
    // Screen 8059 is titled by its opener's record (a counted pattern string), every other
    // window by its string-table text.
    if (r->number != 8059) {
      DrawStringTableTextAt(r->outer.left + 6, r->outer.top + 6, c.U32<scfg::kTitle>());
    } else if (r->titleRec8059) {
      glib::SetColor(kWhite);
      glib::DrawTtText_H(r->outer.left + 6, r->outer.top + 4, static_cast<const uint16_t*>(r->titleRec8059), 0, 1);
    }
    if ((c.U8<scfg::kTitleFlags>() & 1) && !dragged) {
      PanelRect b;
      GetCloseButtonRect(r, &b);
      DrawCloseButton(b.left, b.top, b.right, b.bottom, 0);
    }
    glib::RestoreClipRect();
    // Drawn after the clip is restored, because this row lies just below the band and would be cut
    // off.
    HLine(r->client.left, r->client.right, r->client.top - 1, COLOUR_LIGHT_GREY);
  });
}

void DrawWindowFrame(ScrRec* r) {
  if (!r || IsChild(r)) return;
  const uint16_t kind = KindOf(r);
  const int32_t l = r->outer.left, t = r->outer.top, rr = r->outer.right, b = r->outer.bottom;
  AtDisplayOrigin([&] {
    if (kind == SCR_KIND_OUTLINE) {
      DrawRectOutline(l, t, rr, b, kBlack);
      // Leaves the lambda, not the function, so AtDisplayOrigin still restores the origin.
      return;
    }
    // Four nested one-pixel rings from the outside in: light grey and black, white and dark grey,
    // then two plain light grey ones. Bottom and right lines come after the top and left ones in
    // both shaded rings, so they own the shared corners.
    HLine(l, rr, t, COLOUR_LIGHT_GREY);
    VLine(l, t, b, COLOUR_LIGHT_GREY);
    HLine(l, rr, b, kBlack);
    VLine(rr, t, b, kBlack);
    HLine(l + 1, rr - 1, t + 1, kWhite);
    VLine(l + 1, t + 1, b - 1, kWhite);
    HLine(l + 1, rr - 1, b - 1, COLOUR_DARK_GREY);
    VLine(rr - 1, t + 1, b - 1, COLOUR_DARK_GREY);
    Outline(l + 2, t + 2, rr - 2, b - 2, COLOUR_LIGHT_GREY);
    Outline(l + 3, t + 3, rr - 3, b - 3, COLOUR_LIGHT_GREY);
  });
  if (kind == SCR_KIND_TITLED) DrawTitleBar(r);
}

void RedrawTopWindow() {
  ScrRec* top = GetTopScr();
  if (!top) return;
  SetBackBufferMode();
  DrawWindowFrame(top);
  RedrawScrArea(top, top->client.left, top->client.top, top->client.right, top->client.bottom);
  // A window with an empty outer rectangle is shown by its client area alone.
  const PanelRect& shown = IsRectEmpty(top->outer) ? top->client : top->outer;
  DrawBannerIfOver(shown);
  CopyBackToDisplay(shown);
  ResetDrawing();
}

// Selects no back buffer and copies nothing to the display itself, unlike RedrawTopWindow; a child
// on top is replaced by its owner.
void RedrawTopWindowClipped() {
  ScrRec* top = TopOrOwner();
  if (!top) return;
  DrawWindowFrame(top);
  PanelRect part;
  const PanelRect display = Display();
  GetIntersectRect(&top->client, &display, &part);
  if (!IsRectEmpty(part)) RedrawScrArea(top, part.left, part.top, part.right, part.bottom);
  DrawBannerIfOver(IsRectEmpty(top->outer) ? top->client : top->outer);
}

void MoveCurrentWindow(int32_t dx, int32_t dy) {
  ScrRec* cur = GetCurrentScr();
  // Slot 0 is the base screen, which stays where it is.
  if (!cur || cur->slot == 0) return;
  const int above = FindScrOrderIndex(cur->slot);  // counted from the top
  if (above < 0) return;
  // The order list runs from the bottom up, while the index found counts from the top: with 4
  // windows and index 1, the position is 2.
  const int at = GetScrOrder().count - 1 - above;
  // Copied by value, because the move below overwrites cur->outer and the old place is still
  // needed for the final copy.
  const PanelRect old = cur->outer;
  SetBackBufferMode();
  // What lies under the old place: the base screen and the windows below the current one.
  ScrRec* base = GetScrRecBySlot(0);
  if (Panel().started && base && base->number)
    RedrawScrArea(base, old.left, old.top, old.right, old.bottom);
  else
    framegq::ClearRect(old.left, old.top, old.right, old.bottom, kWhite);
  PanelRect pic;
  if (GetStartupPictureRect(&pic) && IsRectOverlap(&old, &pic)) RedrawStartupPicture();
  const ScrOrderList& o = GetScrOrder();
  for (int z = 0; z < at; ++z) {
    ScrRec* w = GetScrRecBySlot(o.slot[z]);
    // Without this clip a lower window's frame would also be painted outside the uncovered area.
    glib::SaveClipRect();
    glib::IntersectClipRect(old.left, old.top, old.right, old.bottom);
    PanelRect part;
    GetIntersectRect(&old, &w->client, &part);
    if (!IsRectEmpty(part)) RedrawScrArea(w, part.left, part.top, part.right, part.bottom);
    if (IsRectOverlap(&old, &w->outer)) DrawWindowFrame(w);
    glib::RestoreClipRect();
  }
  DrawBannerIfOver(old);
  auto move = [&](ScrRec* w) {
    w->outer = {w->outer.left + dx, w->outer.top + dy, w->outer.right + dx, w->outer.bottom + dy};
    w->client = {w->client.left + dx, w->client.top + dy, w->client.right + dx, w->client.bottom + dy};
  };
  move(cur);
  DrawWindowFrame(cur);
  {
    PanelRect part;
    const PanelRect display = Display();
    GetIntersectRect(&cur->client, &display, &part);
    if (!IsRectEmpty(part)) RedrawScrArea(cur, part.left, part.top, part.right, part.bottom);
  }
  // Windows above the current one travel by the same offset and are repainted in order, so they
  // end up over it again.
  for (int z = at + 1; z < o.count; ++z) {
    ScrRec* w = GetScrRecBySlot(o.slot[z]);
    move(w);
    RedrawScrArea(w, w->client.left, w->client.top, w->client.right, w->client.bottom);
  }
  // Over the moved window and the ones above it the banner stays on top.
  DrawBannerIfOver(cur->outer);
  CopyBackToDisplay(old);
  CopyBackToDisplay(cur->outer);
  ResetDrawing();
}
