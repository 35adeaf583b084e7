/*
 * Shows a value as a knob on a track and writes a new value when the knob is dragged and released.
 * Incoming values are mapped to a pixel position, which places the knob; during a touch the knob
 * is placed first and its position is mapped back to a value. The value limits are either
 * configured or read from a block sent by the device, and the slider neither draws its knob nor
 * accepts touches until all it waits for has arrived. One tip, shared by all sliders, borrows the
 * screen's last object entry during a drag. After a write, the limits travel in the request slot
 * so that the log entry can be built from the reply.
 */
#include "engine/objects/slider.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_origin.h"
#include "engine/core/scr_records.h"
#include "engine/logging/op_log.h"
#include "engine/objects/gauges.h"  // REDRAW_FLAGS_11008
#include "engine/objects/numeric_entry.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/counted_text.h"
#include "engine/text/data_types.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/num_text.h"
#include "engine/text/obj_frame.h"
#include "engine/text/scale_records.h"
#include "engine/text/scales.h"
#include "engine/text/shape_library.h"
#include "engine/text/value_position.h"
#include "engine_tables.h"
#include "req_slot.h"

namespace {

constexpr uint32_t kKnobFrame = 5, kGrooveFrame = 6, kGrooveColour = 0x8410;
constexpr uint16_t kNoNotice = 65535;
constexpr uint16_t kTipFlags = 0x8000;
constexpr uint16_t kTipBackground = 0xFFE0;
// With the first bit a device range also supplies the scale's end numbers; the second, on a slider
// with a scale, makes the tip and log use engineering units.
constexpr uint8_t kScaleFromRange = 0x08, kScaleNumbers = 0x10;
// Replaces p at touch down, so that the old position cannot make a later value look unchanged and
// leave the knob where the finger put it.
constexpr int32_t kPressed = -2;
// The log maps a value onto this many steps instead of pixels, so its precision does not depend on
// the track's length.
constexpr int32_t kEngLength = 1000;

class SliderCfg : public FixedRec<SLIDER_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  PanelRect Frame() const { return {I32<20>(), I32<24>(), I32<28>(), I32<32>()}; }
  uint32_t FrameWord() const { return U32<36>(); }
  uint32_t FrameColour() const { return U32<40>(); }
  uint32_t FrameSpare() const { return U32<44>(); }
  PanelRect Track() const { return {I32<48>(), I32<52>(), I32<56>(), I32<60>()}; }
  uint16_t Background() const { return U16<64>(); }
  uint16_t KnobColour() const { return U16<66>(); }
  uint16_t KnobFill() const { return U16<68>(); }
  // Names the end where the low value sits: 0 bottom, 1 top, 2 right, 3 left.
  uint8_t Direction() const { return U8<70>(); }
  uint8_t Type() const { return U8<71>(); }
  uint8_t RangeFlags() const { return U8<72>(); }
  bool DeviceRange() const { return (RangeFlags() & SLIDER_DEVICE_RANGE) != 0; }
  bool Range32() const { return (RangeFlags() & SLIDER_RANGE_32) != 0; }
  bool Scale() const { return (RangeFlags() & SLIDER_SCALE) != 0; }
  uint8_t Options() const { return U8<74>(); }
  bool Transparent() const { return (Options() & SLIDER_TRANSPARENT) != 0; }
  uint16_t Index() const { return U16<76>(); }
  uint32_t Low() const { return U32<80>(); }
  uint32_t High() const { return U32<84>(); }
  uint16_t Desc() const { return U16<88>(); }
  uint16_t Label() const { return U16<92>(); }
  uint16_t EnableIndex() const { return U16<94>(); }
  uint16_t VisibilityIndex() const { return U16<96>(); }
  uint16_t Travel() const { return U16<98>(); }
  uint8_t ScaleSide() const { return U8<119>(); }
  uint8_t ScaleFlags() const { return U8<120>(); }
  NumFormat ScaleFormat() const { return NumFormat::FromBytes(data() + 124); }
  int32_t ScaleHigh() const { return I32<132>(); }
  int32_t ScaleLow() const { return I32<136>(); }
  uint8_t NoticeType() const { return U8<148>(); }
  uint8_t NoticeOperand() const { return U8<149>(); }
  uint16_t NoticeDesc() const { return U16<150>(); }
  bool Vertical() const { return Direction() <= 1; }
  // Engineering units for the tip and the log.
  bool Engineering() const { return Scale() && (ScaleFlags() & kScaleNumbers); }
};

SliderState* St(uint8_t* s) { return reinterpret_cast<SliderState*>(s); }
const SliderState* St(const uint8_t* s) { return reinterpret_cast<const SliderState*>(s); }

template <typename T>
T Get(const uint8_t* p, size_t off) {
  // Copied bytewise because the offset need not be aligned for T.
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

// The device range block's value ends and scale ends by the word width.
void RangeEnds(const uint8_t* block, bool wide, uint32_t* lo, uint32_t* hi) {
  // Wide ends are 32-bit words at bytes 0 and 4, narrow ones 16-bit words at 0 and 2. Narrow ends
  // are zero-extended; a sign, if the type has one, is left to the mapping.
  if (wide) {
    *lo = Get<uint32_t>(block, 0), *hi = Get<uint32_t>(block, 4);
  } else {
    *lo = Get<uint16_t>(block, 0), *hi = Get<uint16_t>(block, 2);
  }
}
void RangeScale(const uint8_t* block, bool wide, int32_t* lo, int32_t* hi) {
  // The scale numbers follow the value ends and are 32 bits each in both layouts: at bytes 8 and
  // 12 when wide, at 4 and 8 when narrow.
  const size_t at = wide ? 8 : 4;
  *lo = Get<int32_t>(block, at), *hi = Get<int32_t>(block, at + 4);
}

// The value ends the mapping runs over: fixed, or the device block's.
struct Range {
  bool device, wide;
  uint32_t lo, hi;
};
Range RangeOf(const SliderCfg& c, const SliderState* st) {
  Range r{c.DeviceRange(), c.Range32(), c.Low(), c.High()};
  // The configured ends are replaced by the device's latest block, so the result must be fetched
  // again after a new block arrives.
  if (r.device) RangeEnds(st->range, r.wide, &r.lo, &r.hi);
  return r;
}

int32_t MapOver(const Range& r, uint32_t raw, uint8_t type, int32_t length) {
  // Fixed limits and device limits use different mapping functions, and only the wide device
  // mapping takes a length beyond 16 bits.
  if (!r.device) return MapValueToPositionEx(raw, type, r.lo, r.hi, uint16_t(length), 1);
  return r.wide ? MapValueToPosition32(raw, type, r.lo, r.hi, length)
                : MapValueToPosition(raw, type, r.lo, r.hi, uint16_t(length));
}

// The scale's end numbers: the device block's with ScaleRec flag 0x08 (device range), else the
// configured ones.
void ScaleEnds(const SliderCfg& c, const uint8_t* block, int32_t* lo, int32_t* hi) {
  *lo = c.ScaleLow(), *hi = c.ScaleHigh();
  if (c.DeviceRange() && (c.ScaleFlags() & kScaleFromRange)) RangeScale(block, c.Range32(), lo, hi);
}

// The knob centre's range along the track.
void CentreRange(const SliderCfg& c, int32_t* lo, int32_t* hi) {
  // The gap at both ends leaves room for half the knob. On a very short track hi can fall below
  // lo, which the callers allow for when clamping.
  const PanelRect t = c.Track();
  *lo = (c.Vertical() ? t.top : t.left) + SLIDER_END_GAP;
  *hi = (c.Vertical() ? t.bottom : t.right) - SLIDER_END_GAP;
}

int32_t CentreOf(const SliderCfg& c, int32_t p) {
  const PanelRect t = c.Track();
  // Counts p from the low end, so directions 0 and 2 subtract it from the far edge. KnobPosition
  // undoes this exactly and must change together with it.
  switch (c.Direction()) {
    case 0: return t.bottom - SLIDER_END_GAP - p;
    case 1: return t.top + SLIDER_END_GAP + p;
    case 2: return t.right - SLIDER_END_GAP - p;
    default: return t.left + SLIDER_END_GAP + p;
  }
}

int32_t KnobCentre(const SliderCfg& c, const SliderState* st) {
  // Derived from the leading edge, so it holds once PlaceKnobAt has given the knob its length;
  // Init_Slider leaves it with none.
  return c.Vertical() ? st->knob.top + SLIDER_KNOB_HALF : st->knob.left + SLIDER_KNOB_HALF;
}

// The position of the knob's centre from the low end, as a 16-bit number.
int32_t KnobPosition(const SliderCfg& c, const SliderState* st) {
  const PanelRect t = c.Track();
  const int32_t ctr = KnobCentre(c, st);
  int32_t p;
  switch (c.Direction()) {
    case 0: p = t.bottom - ctr - SLIDER_END_GAP; break;
    case 1: p = ctr - t.top - SLIDER_END_GAP; break;
    case 2: p = t.right - ctr - SLIDER_END_GAP; break;
    default: p = ctr - t.left - SLIDER_END_GAP; break;
  }
  // Wraps beyond the 16-bit range: 40000 would come back as -25536.
  return int16_t(p);
}

// The knob's extent along the track moves to c - 10 .. c + 10, the old one kept as previous.
void PlaceKnobAt(const SliderCfg& c, SliderState* st, int32_t ctr) {
  // Only the coordinates along the track change; those across it were set once by Init_Slider. The
  // old extent is what Draw_Slider erases, and the marker line follows the centre.
  if (c.Vertical()) {
    st->prev.top = st->knob.top, st->prev.bottom = st->knob.bottom;
    st->knob.top = ctr - SLIDER_KNOB_HALF, st->knob.bottom = ctr + SLIDER_KNOB_HALF;
    st->lineY1 = st->lineY2 = ctr;
  } else {
    st->prev.left = st->knob.left, st->prev.right = st->knob.right;
    st->knob.left = ctr - SLIDER_KNOB_HALF, st->knob.right = ctr + SLIDER_KNOB_HALF;
    st->lineX1 = st->lineX2 = ctr;
  }
}

// A transparent slider paints no background of its own, so what lies behind it has to be redrawn
// through the area.
int32_t AreaOr(const SliderCfg& c, int32_t kind) { return c.Transparent() ? int32_t(REDRAW_AREA) : kind; }

// The engine-wide value tip: one numeric display's configuration and state.
alignas(8) uint8_t tipConfig[NUMERIC_DISPLAY_CONFIG_SIZE];
// There is one tip for the whole engine, so just one slider can show it at a time.
NumericDisplayState tipState;
// The empty entry the tip took, given back when the tip goes.
const uint8_t* spareConfig = nullptr;
uint8_t* spareState = nullptr;

template <typename T>
void Put(uint8_t* p, size_t off, T v) {
  std::memcpy(p + off, &v, sizeof v);
}

// The tip's entry on the touched screen (null when there is none).
ObjEntry* TipEntry(ScrRec* r, const SliderState* st) {
  // The stored index may be out of range for the current screen, or the entry may hold another
  // object, so both are checked before the entry is touched.
  if (!r || !r->objs || st->tipIndex >= r->objCount) return nullptr;
  ObjEntry& e = r->objs[st->tipIndex];
  return e.config == tipConfig ? &e : nullptr;
}

// The tip leaves the screen: its area is redrawn without it and its entry emptied.
void RemoveTip(SliderState* st) {
  ScrRec* r = GetCurScrRec();
  ObjEntry* e = TipEntry(r, st);
  if (!e) return;
  // Done while the entry still points at the tip, because the call finds it by index and the tip's
  // rectangle is in its configuration.
  RedrawObjArea2(r, st->tipIndex, WindowsAbove(r));
  e->type = 0, e->flags = 0;
  e->config = spareConfig, e->state = spareState;
  // With the index reset and the entry given back, a second call finds no tip and does nothing.
  st->tipIndex = NO_ENTRY;
}

// The written value as number text: engineering units over 1000 steps, or the raw value.
void ReplyText(const SliderCfg& c, const ReqSlot* slot, NumText out) {
  // Works from the slot rather than the live state, because the device may have sent a new range
  // since the write.
  const uint32_t v = Get<uint32_t>(slot->data, 0);
  if (c.Engineering()) {
    Range r{c.DeviceRange(), c.Range32(), c.Low(), c.High()};
    int32_t lo = c.ScaleLow(), hi = c.ScaleHigh();
    if (r.device) {
      // These are the value ends TouchUp_Slider stored when it sent the write; the scale ends
      // follow the value in the slot's data.
      r.lo = uint32_t(slot->operand), r.hi = uint32_t(slot->limit);
      if (c.ScaleFlags() & kScaleFromRange) lo = Get<int32_t>(slot->data, 4), hi = Get<int32_t>(slot->data, 8);
    }
    const int64_t q = MapOver(r, v, c.Type(), kEngLength);
    // Interpolates between the scale ends in 64 bits: from 0 to 200, step 250 of 1000 gives 0 +
    // 200 x 250 / 1000 = 50.
    const int32_t e = int32_t(lo + (int64_t(hi) - lo) * q / kEngLength);
    const NumFormat f = c.ScaleFormat();
    if (Num2Text(uint32_t(e), &f, out) < 0) out.Clear();
    return;
  }
  uint32_t raw = v;
  // The written word is a packed 16-bit float, which is widened to 32-bit float bits before it is
  // turned into text.
  if (c.Type() == DT_FLOAT16) {
    const float fl = Packed16ToFloat(uint16_t(v));
    std::memcpy(&raw, &fl, 4);
  }
  char16_t buf[40];
  const uint32_t n = Num2Str_byDataType(c.Type(), raw, buf, 40);
  out.Clear();
  for (uint32_t i = 0; i < n; ++i) out.Append(buf[i]);
}

}  // namespace

// ---- Knob ---------------------------------------------------------------------------------------

void CalcSliderKnob(const uint8_t* cfg, uint8_t* state) {
  const SliderCfg c(cfg);
  SliderState* st = St(state);
  // An unknown direction leaves the knob where it is; TouchDown_Slider refuses touches for the
  // same directions.
  if (c.Direction() > 3) return;
  st->p = MapOver(RangeOf(c, st), st->value, c.Type(), c.Travel());
  PlaceKnobAt(c, st, CentreOf(c, st->p));
}

// Both the raw-value tip and the final write use this, so the number shown is the number sent.
uint32_t SliderKnobValue(const uint8_t* cfg, const uint8_t* state) {
  const SliderCfg c(cfg);
  const SliderState* st = St(state);
  const Range r = RangeOf(c, st);
  uint32_t v = 0;
  MapPositionToValue(&v, KnobPosition(c, st), c.Type(), r.lo, r.hi, c.Travel());
  return v;
}

const uint8_t* SliderTipConfig() { return tipConfig; }
uint8_t* SliderTipState() { return reinterpret_cast<uint8_t*>(&tipState); }

int SetupSliderTip(const uint8_t* cfg, uint8_t* state) {
  const SliderCfg c(cfg);
  SliderState* st = St(state);
  ScrRec* r = GetCurScrRec();
  if (!r || !r->objs || r->objCount == 0) return 0;
  // The tip takes the last entry of the object list.
  const uint16_t last = uint16_t(r->objCount - 1);
  ObjEntry& e = r->objs[last];
  // The project leaves the last entry empty for the tip; a screen without one shows no tip.
  if (e.type != 0 && e.config != tipConfig) return 0;
  NumFormat f{};
  // Engineering units use the scale's own number format, raw values the default format for their
  // data type.
  if (c.Engineering()) {
    f = c.ScaleFormat();
    f.fontId = 1;
  } else {
    SetNfbyDataType(c.Type(), f);
  }
  const PanelRect frame = c.Frame();
  // Eight pixels for each character plus one spare, and 9 for the borders: a width of 4 gives 5 x
  // 8 + 9 = 49.
  const int32_t boxWidth = (int32_t(f.width) + 1) * 8 + 9;
  int32_t x1 = std::max(frame.left, 0), x2 = x1 + boxWidth;
  const int32_t screenWidth = int32_t(PtrTable.slot[PPT_WINDOW_WIDTH]);
  // A box that would run off the right edge is moved left: with a 320-pixel screen and a left edge
  // of 300, a 49-pixel box ends at 319 and starts at 270.
  if (x2 >= screenWidth) {
    x2 = screenWidth - 1;
    x1 = x2 - boxWidth;
  }
  const int32_t y = frame.top;
  // Builds a numeric display's configuration by hand at its byte offsets, so these must match what
  // that object reads. Clearing first leaves the fields not written below at zero.
  std::memset(tipConfig, 0, sizeof tipConfig);
  Put<uint16_t>(tipConfig, 0, OBJ_NUMERIC_DISPLAY);
  Put<uint16_t>(tipConfig, 4, kTipBackground);
  Put<uint16_t>(tipConfig, 6, 0x0000);
  Put<double>(tipConfig, 8, 1.0);
  Put<double>(tipConfig, 16, 0.0);
  const int32_t box[4] = {x1, y, x2, y + 21};
  std::memcpy(tipConfig + 24, box, sizeof box);
  std::memcpy(tipConfig + 40, box, sizeof box);
  Put<uint32_t>(tipConfig, 56, 2);  // a 1-pixel black line
  std::memcpy(tipConfig + 68, &f, sizeof f);
  tipConfig[84] = 1;  // centred
  // The text sits 5 pixels inside the box on every side, 11 pixels high within the box's 21.
  const int32_t text[4] = {x1 + 5, y + 5, x2 - 5, y + 16};
  std::memcpy(tipConfig + 100, text, sizeof text);
  tipState = NumericDisplayState{};
  tipState.status = 0;
  tipState.visible = 1;
  tipState.textColour = 0x0000;
  tipState.bgColour = kTipBackground;
  tipState.format = f;
  // If the tip already holds the entry, the saved pointers are kept; overwriting them with the
  // tip's own would lose the original contents.
  if (e.config != tipConfig) spareConfig = e.config, spareState = e.state;
  e.type = OBJ_NUMERIC_DISPLAY;
  e.flags = kTipFlags;
  e.config = tipConfig;
  e.state = reinterpret_cast<uint8_t*>(&tipState);
  st->tipIndex = last;
  return 1;
}

void UpdateSliderTip(const uint8_t* cfg, uint8_t* state) {
  const SliderCfg c(cfg);
  const SliderState* st = St(state);
  if (c.Engineering()) {
    int32_t lo, hi;
    ScaleEnds(c, st->range, &lo, &hi);
    // A travel of 0 is replaced by 1 to avoid dividing by it. For a scale of 0 to 100 and travel
    // 200, position 50 gives 50 x 100 / 200 = 25; a span of 600000 gives 3000 a pixel first and
    // then 150000.
    const int64_t span = int64_t(hi) - lo, p = KnobPosition(c, st), travel = c.Travel() ? c.Travel() : 1;
    // A wide span is divided first, as the panel's 32-bit arithmetic must.
    const int64_t e = span >= 500000 ? lo + (span / travel) * p : lo + p * span / travel;
    tipState.value = uint32_t(int32_t(e));
    return;
  }
  uint32_t v = SliderKnobValue(cfg, state);
  // The mapping yields 32-bit float bits for this type, but the tip displays the packed 16-bit
  // form.
  if (c.Type() == DT_FLOAT16) {
    float fl;
    std::memcpy(&fl, &v, 4);
    v = FloatToPacked16(fl);
  }
  tipState.value = v;
}

// ---- Rows ---------------------------------------------------------------------------------------

void Init_Slider(const uint8_t* cfg, uint8_t* state) {
  const SliderCfg c(cfg);
  SliderState* st = St(state);
  *st = SliderState{};
  // Bit 0 waits for the first value and bit 1 for the first range block, so a slider with
  // configured limits waits for the value alone.
  st->pending = c.DeviceRange() ? 3 : 1;
  st->shown = InitVisibility(c.VisibilityIndex());
  InitEnable(c.EnableIndex(), &st->enable);
  st->tipIndex = NO_ENTRY;
  st->knobFrame = kKnobFrame, st->knobColour = c.KnobColour();
  st->grooveFrame = kGrooveFrame, st->grooveColour = kGrooveColour;
  const PanelRect t = c.Track();
  const int32_t mx = (t.left + t.right) / 2, my = (t.top + t.bottom) / 2;
  switch (c.Direction()) {
    case 0: case 1: {
      // The groove is 5 pixels wide, centred across the track, and ends where the knob's centre
      // has to stop.
      st->groove = {mx - 2, t.top + SLIDER_END_GAP, mx + 2, t.bottom - SLIDER_END_GAP};
      const int32_t end = c.Direction() == 0 ? t.bottom - 1 : t.top + 1;
      // The knob starts without length along the track, and PlaceKnobAt gives it one when the
      // first value is placed. Its sides across the track stay as set here.
      st->knob = {t.left + 1, end, t.right - 1, end};
      // The marker line spans half of the knob: the left half for scale side 2, the right half
      // otherwise.
      st->lineX1 = c.ScaleSide() == 2 ? t.left + 3 : mx;
      st->lineX2 = c.ScaleSide() == 2 ? mx : t.right - 3;
      st->prev.left = t.left + 1, st->prev.right = t.right - 1;
      // A knob this narrow has no room for its frame, so the frame style is dropped.
      if ((t.right - 1) - (t.left + 1) <= 3) st->knobFrame = 0;
      break;
    }
    // The same layout turned on its side, with the marker line on the lower half when the scale
    // side is not 0.
    case 2: case 3: {
      st->groove = {t.left + SLIDER_END_GAP, my - 2, t.right - SLIDER_END_GAP, my + 2};
      const int32_t end = c.Direction() == 2 ? t.left + 1 : t.right - 1;
      st->knob = {end, t.top + 1, end, t.bottom - 1};
      st->lineY1 = c.ScaleSide() != 0 ? my : t.top + 3;
      st->lineY2 = c.ScaleSide() != 0 ? t.bottom - 3 : my;
      st->prev.top = t.top + 1, st->prev.bottom = t.bottom - 1;
      if ((t.bottom - 1) - (t.top + 1) <= 3) st->knobFrame = 0;
      break;
    }
    default: break;
  }
}

void Draw_Slider(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const SliderCfg c(cfg);
  SliderState* st = St(state);
  if (!st->shown) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  // Paired with the restore below, which undoes the colours and line styles set in between; a
  // return added between them would leave the context saved.
  glib::Call(Engine.gqSaveDC);
  if ((flags & 1) && c.Label()) DrawObjectLabel(c.Label());
  // Any of these bits means the background is repainted, so there is then no old knob left to
  // erase.
  const bool whole = (flags & 0x10006) != 0;
  if (whole) {
    if (!c.Transparent()) {
      const PanelRect f = c.Frame();
      DrawObjFrame(f.left, f.top, f.right, f.bottom, c.FrameWord(), c.FrameColour(), c.FrameSpare(),
                   uint32_t(c.Background()) << 16, 0, flags);
    }
    if (c.Scale()) {
      const PanelRect t = c.Track();
      DrawSunkenRect(t.left + ox - 1, t.top + oy - 1, t.right + ox + 1, t.bottom + oy + 1, 0xFFFF);
      ScaleRec rec;
      // The scale is skipped if its record cannot be read from byte 100 of the configuration; the
      // rest of the slider is still drawn.
      if (ReadScaleRec(kq3::LeView(cfg, SLIDER_CONFIG_SIZE), 100, &rec)) {
        int32_t lo, hi;
        ScaleEnds(c, st->range, &lo, &hi);
        DrawScaleNumbers(rec, 8, 4, lo, hi);
      }
    }
  }
  // Until the value and any device range have arrived there is no meaningful knob position to
  // show.
  if (st->pending == 0 && (flags & 8)) {
    // The old knob is erased before the groove is drawn, because erasing also wipes the part of
    // the groove beneath it. Then the knob covers the groove and the line covers the knob.
    if (!whole)
      glib::ClearRectangle(st->prev.left + ox, st->prev.top + oy, st->prev.right + ox, st->prev.bottom + oy,
                           c.Background());
    const PanelRect& g = st->groove;
    DrawObjFrame(g.left, g.top, g.right, g.bottom, st->grooveFrame, st->grooveColour, st->grooveSpare, 0, 0, 6);
    const PanelRect& k = st->knob;
    DrawObjFrame(k.left, k.top, k.right, k.bottom, st->knobFrame, st->knobColour, st->knobSpare,
                 uint32_t(c.KnobFill()) << 16, 0, 6);
    glib::SetColor(0x0000);
    glib::SetLineStyle(0xFFFF, 1);
    glib::DrawLine(st->lineX1 + ox, st->lineY1 + oy, st->lineX2 + ox, st->lineY2 + oy);
  }
  glib::Call(Engine.gqRestoreDC);
  // Drawn last, so that the mark lies over the finished slider.
  if (!st->enable.enabled && (c.Options() & SLIDER_INTERLOCK_MARK)) {
    const PanelRect f = c.Frame();
    DrawInterlockMark(f.left, f.top, f.right, f.bottom);
  }
}

const PanelRect* GetRect_Slider(const uint8_t* cfg, uint8_t* state) { return ObjReturnCfgRect(cfg, state); }
const PanelRect* GetTouchRect_Slider(const uint8_t* cfg, uint8_t*) {
  // Points straight into the configuration at the track's rectangle, so touches count on the track
  // and not on the surrounding frame.
  return reinterpret_cast<const PanelRect*>(cfg + 48);
}

int32_t Notify_Slider(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const SliderCfg c(cfg);
  SliderState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  auto place = [&] {
    // The finger owns the knob during a drag; incoming values are stored but do not move it.
    if (st->dragging) return int32_t(REDRAW_NONE);
    CalcSliderKnob(cfg, state);
    return AreaOr(c, REDRAW_VALUE);
  };
  switch (code) {
    case EV_DATA: {
      uint32_t v = 0;
      // At most 4 bytes are taken, and missing ones stay zero.
      if (data) std::memcpy(&v, data, std::min<uint32_t>(len, 4));
      // The first value is placed without comparing positions, since p does not yet describe a
      // placed knob.
      if (st->pending & 1) {
        st->pending &= uint8_t(~1u);
        st->value = v;
        return place();
      }
      // The first few values after a write may still be the old ones, so they are dropped and the
      // knob does not jump back.
      if (st->skip > 0) {
        --st->skip;
        return REDRAW_NONE;
      }
      st->value = v;
      // Values that land on the same pixel cause no redraw; the exact value has been stored all
      // the same.
      if (MapOver(RangeOf(c, st), v, c.Type(), c.Travel()) == st->p) return REDRAW_NONE;
      return place();
    }
    case 21: {
      uint8_t in[sizeof st->range] = {};
      if (data) std::memcpy(in, data, std::min<size_t>(len, sizeof in));
      // The first block is accepted even if it equals the zeroed state, as it has to clear the
      // waiting bit. Later identical blocks are ignored.
      if (st->pending & 2) {
        st->pending &= uint8_t(~2u);
      } else if (std::memcmp(in, st->range, sizeof in) == 0) {
        return REDRAW_NONE;
      }
      std::memcpy(st->range, in, sizeof in);
      return AreaOr(c, REDRAW_FLAGS_11008);
    }
    case EV_ENABLE_DATA: case EV_USER_LEVEL: {
      // A user level change can affect both the enable state and visibility, so both are updated
      // before the answer is chosen. Becoming hidden takes precedence over a redraw.
      const int en = EnableEvent(&st->enable, code, data, len);
      const int32_t vis = code == EV_USER_LEVEL ? VisibilityEvent(c.VisibilityIndex(), code, nullptr, 0, &st->shown) : 0;
      if (vis == REDRAW_HIDDEN) return REDRAW_HIDDEN;
      return en || vis ? AreaOr(c, REDRAW_FULL) : int32_t(REDRAW_NONE);
    }
    case EV_VISIBILITY_DATA: {
      const int32_t vis = VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->shown);
      if (vis == REDRAW_FULL) return AreaOr(c, REDRAW_FULL);
      return vis;
    }
    // Any other event places the knob again from the stored value, unless it is being dragged.
    default: return place();
  }
}

int32_t TouchDown_Slider(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const SliderCfg c(cfg);
  SliderState* st = St(state);
  if (st->pending || !st->shown || c.Direction() > 3) return -1;
  // A disabled slider starts no drag; the enable logic decides what the touch answers.
  if (!st->enable.enabled) return LoginAnswer(&st->enable);
  st->dragging = 1;
  st->lastX = x, st->lastY = y;
  int32_t lo, hi;
  CentreRange(c, &lo, &hi);
  // The knob jumps to the finger. The std::max keeps the upper bound from falling below the lower
  // one on a short track, which std::clamp does not allow.
  PlaceKnobAt(c, st, std::clamp(c.Vertical() ? y : x, lo, std::max(lo, hi)));
  st->p = kPressed;
  // The tip is optional: when the screen has no free entry for it, the drag goes on without one.
  if ((c.Options() & SLIDER_TIP) && SetupSliderTip(cfg, state)) {
    UpdateSliderTip(cfg, state);
    DrawObj(GetCurScrRec(), st->tipIndex, 0x1100F);
  }
  return c.Transparent() ? 22 : 0;
}

int32_t TouchMove_Slider(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const SliderCfg c(cfg);
  SliderState* st = St(state);
  const PanelRect t = c.Track();
  ScrRec* r = GetCurScrRec();
  if (x >= t.left && x <= t.right && y >= t.top && y <= t.bottom) {
    const bool v = c.Vertical();
    const int32_t along = v ? y : x, last = v ? st->lastY : st->lastX;
    if (along == last) return 0;
    int32_t lo, hi;
    CentreRange(c, &lo, &hi);
    const int32_t old = KnobCentre(c, st);
    // The knob follows the finger's movement, held within the range its centre may take.
    const int32_t next = std::clamp(old + (along - last), lo, std::max(lo, hi));
    if (next == old) return 0;
    PlaceKnobAt(c, st, next);
    // The last point advances only as far as the knob moved. If the finger moves 10 pixels but the
    // knob stops after 6, the finger must come back 4 before the knob follows again, so the two
    // stay together.
    if (v)
      st->lastY += next - old, st->lastX = x;
    else
      st->lastX += next - old, st->lastY = y;
    if (TipEntry(r, st)) {
      UpdateSliderTip(cfg, state);
      DrawObj(r, st->tipIndex, 0x8);
    }
    if (r) {
      if (c.Transparent())
        RefreshObjFull(r->pressed);
      else
        RefreshObj(r->pressed);
    }
    return 0;
  }
  // Leaving the track abandons the drag: the tip goes and the knob returns to the last stored
  // value. The non-zero answer also tells TouchUp_Slider not to write.
  st->dragging = 0;
  RemoveTip(st);
  CalcSliderKnob(cfg, state);
  if (c.Transparent()) {
    if (r) RedrawObjArea(r, c.Index(), WindowsAbove(r));
    return 19;
  }
  return 4;
}

int32_t TouchUp_Slider(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const SliderCfg c(cfg);
  SliderState* st = St(state);
  if (st->pending || !st->enable.enabled || !st->shown) return -1;
  // The release point is handled as one last move, so the written value includes it; a release
  // outside the track writes nothing.
  if (TouchMove_Slider(x, y, cfg, state) == 0) {
    // With no free slot nothing is written, but the drag is still closed below.
    if (ReqSlot* slot = AllocReqSlotAddr(4)) {
      const uint32_t v = SliderKnobValue(cfg, state);
      uint32_t word = v;
      if (c.Type() == DT_FLOAT16) {
        float fl;
        std::memcpy(&fl, &v, 4);
        word = FloatToPacked16(fl);
      }
      std::memcpy(slot->data, &word, 4);
      // No value action rides on this write: its two words carry the range to the reply.
      slot->st.dataType = 0;
      slot->operand = slot->limit = 0;
      // Keeps the limits in force at this moment; ReplyText needs them to turn the value back into
      // the number the user saw.
      if (c.DeviceRange()) {
        uint32_t lo, hi;
        RangeEnds(st->range, c.Range32(), &lo, &hi);
        slot->operand = lo, slot->limit = hi;
        // The scale ends are added only when the log will use them, which takes both flags.
        if (c.Scale() && (c.ScaleFlags() & (kScaleFromRange | kScaleNumbers)) == (kScaleFromRange | kScaleNumbers)) {
          int32_t slo, shi;
          RangeScale(st->range, c.Range32(), &slo, &shi);
          std::memcpy(slot->data + 4, &slo, 4);
          std::memcpy(slot->data + 8, &shi, 4);
        }
      }
      ScrRec* r = GetCurScrRec();
      const uint32_t flags = (c.Options() & SLIDER_LOG) ? 1u : 0u;
      // The skipping and the notice depend on the request being accepted; after a failed send the
      // next value puts the knob back.
      if (SendDeviceRequest(r, c.Desc(), flags, slot, c.Index())) {
        st->skip = SLIDER_SKIP_AFTER_WRITE;
        if (c.NoticeDesc() != kNoNotice)
          SendWriteAction(ScrDesc(r, c.NoticeDesc()), (c.Options() & SLIDER_NOTICE_ONE) ? 1 : 0,
                          uint32_t(c.NoticeType()) | uint32_t(c.NoticeOperand()) << 8);
      }
    }
  }
  // Reached whether or not a value was sent; after an abandoned drag both steps have already been
  // done and change nothing.
  st->dragging = 0;
  RemoveTip(st);
  return 0;
}

void OnReply_Slider(const uint8_t* cfg, void* reply) {
  const SliderCfg c(cfg);
  const auto* slot = static_cast<const ReqSlot*>(reply);
  // Sliders without the log option ignore the reply, as does a reply without a slot or data.
  if (!(c.Options() & SLIDER_LOG) || !slot || !slot->data) return;
  CountedTextBuf<40> num;
  ReplyText(c, slot, num);
  char16_t t[48];
  size_t n = 0;
  t[n++] = u'(';
  // Longer text is cut so that the closing bracket and the terminator still fit: digits stop at
  // index 44, the bracket takes at most 45 and the zero 46 of 48.
  for (char16_t ch : num.view())
    if (n < 45) t[n++] = ch;
  t[n++] = u')';
  t[n] = 0;
  uint16_t rec[30];
  const uint32_t bytes = CountedText(t, rec, 30);
  LogObjOperation(slot, rec, bytes);
}

void RegisterSliderObject() {
  ObjColumn col;
  col.draw = Draw_Slider;
  col.init = Init_Slider;
  // The rectangle comes from the configuration and stays put while the knob moves, so the previous
  // one is the same.
  col.getRect = col.getPrevRect = GetRect_Slider;
  col.notify = Notify_Slider;
  col.getTouchRect = GetTouchRect_Slider;
  col.touchDown = TouchDown_Slider;
  col.touchUp = TouchUp_Slider;
  col.touchMove = TouchMove_Slider;
  col.onReply = OnReply_Slider;
  col.configSize = SLIDER_CONFIG_SIZE;
  col.stateSize = sizeof(SliderState);
  RegisterObjColumn(OBJ_SLIDER, col);
}
