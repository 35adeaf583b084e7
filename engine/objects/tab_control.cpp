/*
 * Draws a row of tabs with a page background below and switches between pages by touch, running
 * macros as it goes. The state keeps the highlighted tab apart from the current one: a touch down
 * moves only the highlight, leaving the tab strip puts it back, and a touch up makes it current.
 * The switch stops the old tab's background macro, runs its leave macro, then runs the new tab's
 * enter macro, redraws and starts the new background macro. Tab records lie directly behind the
 * fixed configuration, and loops over them are bounded by TabCount.
 */
#include "engine/objects/tab_control.h"

#include <cstring>

#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/glib_calls.h"
#include "engine/text/indicator_box.h"
#include "engine/text/labels.h"
#include "engine/text/obj_frame.h"
#include "engine/text/project_libraries.h"
#include "engine/text/shape_library.h"

namespace {

constexpr uint16_t kPictureTabs = 0x40;
constexpr uint32_t kModeMask = 0x700, kModeLabelFill = 0x200, kModeBand = 0x300;
constexpr uint8_t kBackFromArea = 3;
// No bit of kModeMask is set here (0x1100F & 0x700 is 0), so this word itself asks for neither
// label-fill nor band mode.
constexpr uint32_t kSwitchRedraw = 0x1100F;

TabState* St(uint8_t* s) { return reinterpret_cast<TabState*>(s); }
const uint8_t* Tab(const uint8_t* cfg, size_t i) { return cfg + TAB_CONTROL_CONFIG_SIZE + TAB_REC_SIZE * i; }
// Copying bytes avoids an aligned 32-bit load, so the offset need not suit the pointer's
// alignment.
int32_t I32At(const uint8_t* p, size_t off) {
  int32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
uint16_t U16At(const uint8_t* p, size_t off) {
  uint16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}

// Each tab has its own request slot in the state. The slot's address is posted here and passed
// again by StopAndLeave to kill the macro, so both must use the tab's index. A macro number of 0
// posts nothing.
void StartBkg(const uint8_t* cfg, TabState* st, size_t i) {
  const TabRec t(Tab(cfg, i));
  if (!t.BkgMacro()) return;
  // The parameter goes to MacroTask as the request carries it.
  st->bkgReq[i] = McrObjBkgReq{MCR_REQ_OBJ_BKG, GetCurScrRec(), t.BkgMacro(), t.BkgParam()};
  PostMsgToMacroTsk(&st->bkgReq[i]);
}

// Callers must check that current is below TabCount first, since the record is read
// unconditionally. The background macro is told to stop before the leave macro runs.
void StopAndLeave(ScrRec* r, const uint8_t* cfg, TabState* st) {
  const TabRec t(Tab(cfg, st->current));
  if (t.BkgMacro()) KillBkgMacro_PanelTask(MCR_REQ_OBJ_BKG_KILL, &st->bkgReq[st->current]);
  if (t.LeaveMacro()) RunObjMacroW(r, t.LeaveMacro());
}

// The entry of the current screen that holds this state (the control keeps no index of its own).
int OwnEntry(ScrRec* r, const uint8_t* state) {
  // A null screen or object array ends the loop at once and gives -1; TouchUp then skips the
  // redraw but still starts the background macro.
  for (int i = 0; r && r->objs && i < r->objCount; ++i)
    if (r->objs[i].state == state) return i;
  return -1;
}

// f holds the caller's flags and g those for this tab; they differ only for a highlighted tab that
// is pressed. With picture tabs the shape picture replaces the frame, so it is drawn first and the
// label or picture goes on top.
void DrawTab(const TabControlCfg& c, const uint8_t* rec, bool highlighted, uint32_t f, uint32_t g) {
  const TabRec t(rec);
  int32_t rc[4];
  t.Rect(rc);
  // The first colour takes the low half: 0x1234 and 0x00FF give 0x00FF1234.
  const uint32_t frameWord = c.Style(), colourWord = c.Colour1() | uint32_t(c.Colour2()) << 16;
  const bool pictures = (c.Options() & kPictureTabs) != 0;
  const uint8_t* shape = GetShapeRec(t.Shape());
  if (pictures) DrawShapePicture(t.Shape(), highlighted ? DRAW_PRESSED : 0, rc);
  if (highlighted) {
    if (!pictures)
      DrawObjFrame(rc[0], rc[1], rc[2], rc[3], frameWord, colourWord, 0, uint32_t(c.HighFill()) << 16, c.HighLabel(), g);
    DrawShapeOrPicture(t.Shape(), g, (g & kModeMask) == kModeLabelFill ? c.HighFill() : c.HighLabel());
  } else if ((f & kModeMask) == kModeLabelFill) {
    if (!pictures) {
      uint32_t n = 0;
      if (shape) std::memcpy(&n, shape + SHAPE_LABEL, 4);
      // A label number of 0 means none, and the frame then gets colour 0.
      const uint8_t* label = n ? GetLabelRec(n) : nullptr;
      DrawObjFrame(rc[0], rc[1], rc[2], rc[3], frameWord, colourWord, 0, uint32_t(c.HighFill()) << 16,
                   label ? U16At(label, LABEL_COLOUR) : 0, g);
    }
    DrawShapeOrPicture(t.Shape(), g, c.HighLabel());
  } else {
    if (!pictures && shape) {
      uint32_t fill = 0, pattern = 0;
      ShapeFrameWords(shape, false, &fill, &pattern);
      DrawObjFrame(rc[0], rc[1], rc[2], rc[3], frameWord, colourWord, 0, fill, pattern, g);
    }
    DrawPictureFromLibrary(t.Shape(), g);
  }
  if ((g & kModeMask) == kModeBand) {
    // The band routine gets a 20-byte block: the tab's rectangle from the first 16 bytes of its
    // record, then the frame word.
    uint8_t block[20];
    std::memcpy(block, rec, 16);
    std::memcpy(block + 16, &frameWord, 4);
    DrawFrameInnerBand(block, c.HighLabel());
  }
}

}  // namespace

// Limits the count byte to the whole records that fit. With 300 bytes of room and a count of 5,
// (300 - 84) / 68 gives 3, so 3 is returned.
size_t TabCount(const uint8_t* cfg) {
  const size_t room = ObjConfigRoom(cfg);
  const size_t n = TabControlCfg(cfg).Count();
  if (room < TAB_CONTROL_CONFIG_SIZE) return 0;
  const size_t fits = (room - TAB_CONTROL_CONFIG_SIZE) / TAB_REC_SIZE;
  return n < fits ? n : fits;
}

void Init_TabControl(const uint8_t* cfg, uint8_t* state) {
  TabState* st = St(state);
  std::memset(state, 0, sizeof(TabState));
  // Only the enter macro of tab 0 runs in Init; its background macro waits for the first draw,
  // which clears this mark.
  st->firstDraw = 1;
  if (TabCount(cfg) == 0) return;
  if (const uint32_t m = TabRec(Tab(cfg, 0)).EnterMacro()) RunObjMacroW(GetCurScrRec(), m);
}

void Draw_TabControl(const uint8_t* cfg, uint8_t* state, uint32_t f) {
  const TabControlCfg c(cfg);
  TabState* st = St(state);
  const size_t n = TabCount(cfg);
  for (size_t i = 0; i < n; ++i) {
    const bool high = i == st->highlighted;
    // Options of 0x240 on a pressed, highlighted tab add mode 0x200, since the mask drops the
    // picture bit 0x40.
    const uint32_t g = high && st->pressed ? (c.Options() & kModeMask) | f | DRAW_PRESSED : f;
    DrawTab(c, Tab(cfg, i), high, f, g);
  }
  // The mark lasts for one draw: the page background is left as it is, and the next draw paints it
  // again unless a touch sets the mark anew.
  if (st->tabsOnly) {
    st->tabsOnly = 0;
  } else if (st->current < n) {
    const TabRec t(Tab(cfg, st->current));
    const int32_t l = I32At(cfg, 52), tp = I32At(cfg, 56), r = I32At(cfg, 60), b = I32At(cfg, 64);
    // This kind is clipped to the control's own rectangle, moved by the screen origin. The restore
    // below repeats the same test so that saves and restores stay paired.
    if (t.BackKind() == kBackFromArea) {
      int32_t ox, oy;
      GetScrOrigin(&ox, &oy);
      glib::SaveClipRect();
      glib::IntersectClipRect(I32At(cfg, 4) + ox, I32At(cfg, 8) + oy, I32At(cfg, 12) + ox, I32At(cfg, 16) + oy);
    }
    DrawObjectBackground(t.BackKind(), t.BackRec(), t.SizeWord(), l, tp, r, b);
    if (t.BackKind() == kBackFromArea) glib::RestoreClipRect();
  }
  if (st->firstDraw) {
    st->firstDraw = 0;
    if (st->current < n) StartBkg(cfg, st, st->current);
  }
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const int32_t l = I32At(cfg, 20) + ox, t = I32At(cfg, 24) + oy, r = I32At(cfg, 28) + ox, b = I32At(cfg, 32) + oy;
  const uint16_t colour = c.Colour1();
  // Four one-pixel strips, each stopping short of one corner, so no pixel is painted twice. For
  // corners 0,0 and 9,9 the top covers x 0 to 8 and the right side y 0 to 8.
  glib::ClearRectangle(l, t, r - 1, t, colour);
  glib::ClearRectangle(l, t + 1, l, b, colour);
  glib::ClearRectangle(l + 1, b, r, b, colour);
  glib::ClearRectangle(r, t, r, b - 1, colour);
}

const PanelRect* GetRect_TabControl(const uint8_t* cfg, uint8_t* state) {
  // While tabsOnly is set the strip at offset 36 is reported instead of the whole control at
  // offset 4. The pointer leads into the configuration itself, not to a copy.
  return reinterpret_cast<const PanelRect*>(cfg + (St(state)->tabsOnly ? 36 : 4));
}

const PanelRect* GetTouchRect_TabControl(const uint8_t* cfg, uint8_t*) {
  return reinterpret_cast<const PanelRect*>(cfg + 36);
}

int32_t TouchDown_TabControl(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  TabState* st = St(state);
  const size_t n = TabCount(cfg);
  for (size_t i = 0; i < n; ++i) {
    int32_t rc[4];
    // The tab already highlighted is passed over, so touching it changes nothing and returns -1.
    // Where tabs overlap, the lowest index wins.
    if (i == st->highlighted || !PointInRect(x, y, TabRec(Tab(cfg, i)).Rect(rc))) continue;
    st->highlighted = uint8_t(i);
    st->pressed = 1;
    st->tabsOnly = 1;
    return 0;
  }
  return -1;
}

int32_t TouchMove_TabControl(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const int32_t strip[4] = {I32At(cfg, 36), I32At(cfg, 40), I32At(cfg, 44), I32At(cfg, 48)};
  // Moving within the strip keeps the highlight where the touch down put it, even over another
  // tab.
  if (PointInRect(x, y, strip)) return 0;
  TabState* st = St(state);
  st->highlighted = st->current;
  st->pressed = 0;
  st->tabsOnly = 1;
  return 4;
}

int32_t TouchUp_TabControl(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  TabState* st = St(state);
  const size_t n = TabCount(cfg);
  st->pressed = 0;
  if (n == 0 || st->highlighted >= n) return 0;
  ScrRec* r = GetCurScrRec();
  if (st->current < n) StopAndLeave(r, cfg, st);
  // current must change after StopAndLeave, which works on the old tab, and before the redraw,
  // which picks the page by it.
  st->current = st->highlighted;
  if (const uint32_t m = TabRec(Tab(cfg, st->current)).EnterMacro()) RunObjMacroW(r, m);
  if (const int own = OwnEntry(r, state); own >= 0) DrawObj(r, own, kSwitchRedraw);
  StartBkg(cfg, st, st->current);
  return 0;
}

void CloseTabMacros(ScrRec* r, const uint8_t* cfg, uint8_t* state) {
  TabState* st = St(state);
  // With no tabs, current is 0 and not below the count, so nothing is stopped or run.
  if (st->current < TabCount(cfg)) StopAndLeave(r, cfg, st);
}

void RegisterTabControlObject() {
  ObjColumn w;
  w.init = Init_TabControl;
  w.draw = Draw_TabControl;
  w.getRect = GetRect_TabControl;
  w.getPrevRect = ObjReturnEmptyRect;
  w.notify = ObjNotifyZero;
  w.getTouchRect = GetTouchRect_TabControl;
  w.touchDown = TouchDown_TabControl;
  w.touchUp = TouchUp_TabControl;
  w.touchMove = TouchMove_TabControl;
  // Only the fixed head is counted here; the tab records follow it. The state size, by contrast,
  // covers all 255 request slots whatever the tab count.
  w.configSize = TAB_CONTROL_CONFIG_SIZE;
  w.stateSize = sizeof(TabState);
  RegisterObjColumn(OBJ_TAB_CONTROL, w);
}
