// The toggle switch (type 22) and the multi-state switch (type 57).
#include <cstring>

#include "engine/core/confirm_window.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/obj_macro.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_origin.h"
#include "engine/core/touch_routing.h"
#include "engine/core/user_table.h"
#include "engine/objects/choice_objects.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/state_mapping.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/obj_frame.h"
#include "engine/text/project_libraries.h"
#include "engine/text/shape_library.h"
#include "req_slot.h"

namespace {

constexpr uint16_t kOptInvisible = 0x0002, kOptMacroReplaces = 0x0004, kOptInterlockMark = 0x0020,
                   kOptPressedLook = 0x8000;
constexpr uint32_t kDrawTexts = 0x1, kDrawPressedLook = 0x2;
// A touch-down with both coordinates at this value passes the hold-time test, which otherwise
// answers 3 without writing anything.
constexpr int32_t kLongPress = 9999;
constexpr uint32_t kReportReply = 1;

// Reads the toggle's record by byte offset. The frame block at 20 starts with the rectangle used
// for drawing; the rectangle for touches is a separate one at 52.
class ToggleCfg : public FixedRec<TOGGLE_SWITCH_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  const uint8_t* FrameBlock() const { return data() + 20; }
  uint8_t HoldTime() const { return U8<48>(); }
  uint8_t ConfirmKind() const { return U8<49>(); }
  uint16_t Desc() const { return U16<68>(); }
  uint16_t Index() const { return U16<70>(); }
  uint32_t Shape(unsigned s) const { return s ? U32<76>() : U32<72>(); }
  // Chosen by the value about to be written, not by the state now shown.
  uint32_t Macro(unsigned v) const { return v ? U32<84>() : U32<80>(); }
  uint16_t Label() const { return U16<88>(); }
  uint16_t EnableIndex() const { return U16<90>(); }
  uint16_t VisibilityIndex() const { return U16<92>(); }
  uint16_t Options() const { return U16<96>(); }
  uint8_t LoginLevel() const { return U8<98>(); }
  uint8_t ActionWidth() const { return U8<100>(); }
  uint8_t ActionBit() const { return U8<101>(); }
  uint8_t BitKind() const { return U8<102>(); }
  uint8_t ShownBit() const { return U8<103>(); }
};

// Reads the multi-state record, which has a variable length: the segments start at byte 80, each
// with its rectangle first and its shape number at 16. For the table format, one 4-byte value per
// segment follows the last segment.
class MultiCfg : public FixedRec<MULTI_STATE_SWITCH_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  const uint8_t* FrameBlock() const { return data() + 20; }
  uint16_t SeparatorColour() const { return U16<48>(); }
  uint16_t CurrentBack() const { return U16<50>(); }
  uint16_t CurrentText() const { return U16<52>(); }
  uint8_t HoldTime() const { return U8<56>(); }
  uint16_t Options() const { return U16<58>(); }
  uint8_t Count() const { return U8<60>(); }
  uint8_t DataType() const { return U8<61>(); }
  uint8_t Direction() const { return U8<62>(); }
  uint8_t Kind() const { return U8<63>(); }
  uint16_t Desc() const { return U16<64>(); }
  uint16_t Label() const { return U16<66>(); }
  uint16_t EnableIndex() const { return U16<68>(); }
  uint16_t VisibilityIndex() const { return U16<70>(); }
  uint16_t Index() const { return U16<74>(); }
  const uint8_t* Segment(unsigned i) const { return data() + 80 + MULTI_SEGMENT_SIZE * i; }
  // The bytes the record must have for its segment count. Three segments in the table format need
  // 80 + 3 * MULTI_SEGMENT_SIZE + 12.
  size_t Extent() const {
    return 80 + size_t(Count()) * MULTI_SEGMENT_SIZE + (Kind() == VALUE_FORMAT_TABLE ? 4u * Count() : 0u);
  }
};

ToggleSwitchState* Tgl(uint8_t* s) { return reinterpret_cast<ToggleSwitchState*>(s); }
MultiStateSwitchState* Multi(uint8_t* s) { return reinterpret_cast<MultiStateSwitchState*>(s); }
// The state keeps the slot's pointer as an integer; zero, as Init leaves it, gives null.
ReqSlot* Held(const ToggleSwitchState* st) { return reinterpret_cast<ReqSlot*>(st->req); }

bool Inside(int32_t x, int32_t y, const uint8_t* rect) {
  int32_t r[4];
  std::memcpy(r, rect, sizeof r);
  // All four edges belong to the rectangle: one from 10 to 20 contains both 10 and 20.
  return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3];
}

void InterlockOver(const uint8_t* rect) {
  int32_t r[4];
  std::memcpy(r, rect, sizeof r);
  DrawInterlockMark(r[0], r[1], r[2], r[3]);
}

// For objects that overlap others: the area is repainted rather than the one object. Without a
// current screen nothing happens.
void RedrawArea(uint16_t index) {
  if (ScrRec* r = GetCurScrRec()) RedrawObjArea(r, index, WindowsAbove(r));
}

ValueTable MultiTable(const MultiCfg& c, const MultiStateSwitchState* st) {
  // Init sets the pointer only for the table format and only when the record is long enough, so
  // the other cases work with an empty table.
  return st->table ? ValueTable(st->table, 4u * c.Count()) : ValueTable();
}

}  // namespace

// ---- Toggle switch --------------------------------------------------------------------------

void Init_ToggleSwitch(const uint8_t* cfg, uint8_t* state) {
  const ToggleCfg c(cfg);
  ToggleSwitchState* st = Tgl(state);
  *st = ToggleSwitchState{};
  // Until the first EV_DATA the switch knows no value: it is drawn with content 0 and refuses
  // touches.
  st->waiting = 1;
  st->visible = InitVisibility(c.VisibilityIndex());
  InitEnable(c.EnableIndex(), &st->enable);
}

void Draw_ToggleSwitch(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const ToggleCfg c(cfg);
  ToggleSwitchState* st = Tgl(state);
  // Leaving before the save keeps the save and restore of the drawing context paired.
  if ((c.Options() & kOptInvisible) || !st->visible) return;
  glib::Call(Engine.gqSaveDC);
  if ((flags & kDrawTexts) && c.Label()) DrawObjectLabel(c.Label());
  const uint8_t content = st->waiting ? 0 : 1;
  // With this option state 1 looks pressed even without a finger on it. The extra bit goes only
  // into the argument, because TouchUp takes FLAG_PRESSED in st->flags as proof of an accepted
  // press.
  if (c.Options() & kOptPressedLook)
    DrawObjectAppearance(c.Options(), c.FrameBlock(), c.Shape(st->shown), content,
                         uint16_t(st->flags | (st->shown == 1 ? FLAG_PRESSED : 0)), flags | kDrawPressedLook);
  else
    DrawObjectAppearance(c.Options(), c.FrameBlock(), c.Shape(st->shown), content, st->flags, flags);
  glib::Call(Engine.gqRestoreDC);
  if (!st->enable.enabled && (c.Options() & kOptInterlockMark)) InterlockOver(c.FrameBlock());
}

int32_t Notify_ToggleSwitch(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const ToggleCfg c(cfg);
  ToggleSwitchState* st = Tgl(state);
  const uint32_t code = event & 0x7FFF;
  const bool area = OverlapsOthers(c.Options());
  switch (code) {
    case EV_DATA: {
      uint8_t v[4] = {};
      // Short or missing data counts as zero bytes, and whatever lies beyond four bytes is
      // ignored.
      if (data) std::memcpy(v, data, len < 4 ? len : 4);
      const uint8_t s = uint8_t(TestBitCond(c.BitKind(), c.ShownBit(), v));
      // The first value is taken without comparison: a 0 would equal the initial shown, and the
      // switch would never leave its waiting look or learn its blink mode.
      if (st->waiting) {
        st->waiting = 0;
      } else {
        // WriteHeld_ToggleSwitch sets the counter to 2 when it shows a written value ahead of the
        // device. The next two deliveries are dropped, as they may still carry the old value and
        // would flip the picture back; the third is compared again.
        if (st->skip && !SkipCounterOff()) {
          --st->skip;
          return REDRAW_NONE;
        }
        if (s == st->shown) return REDRAW_NONE;
      }
      st->shown = s;
      st->blinkMode = BlinkModeOf(c.Shape(s));
      // The old shape may have been in its blink phase. If the new one does not blink, the tick
      // returns early and would never clear these bits.
      st->flags &= uint16_t(~(FLAG_BLINK1 | FLAG_BLINK2));
      // The value is stored, but a cached delivery asks for no redraw.
      if (event & EV_CACHED) return REDRAW_NONE;
      // An overlapping switch repaints its area itself and answers REDRAW_NONE, so that the caller
      // does not draw it a second time.
      if (!area) return REDRAW_VALUE;
      RedrawArea(c.Index());
      return REDRAW_NONE;
    }
    case EV_ENABLE_DATA:
      if (!EnableEvent(&st->enable, code, data, len)) return REDRAW_NONE;
      return area ? REDRAW_AREA : REDRAW_FULL;
    case EV_VISIBILITY_DATA: return VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
    case EV_USER_LEVEL: {
      // Both checks run before either result is judged, so enable and visibility both take in the
      // new user level. Hiding then outranks the other answers.
      const int en = EnableEvent(&st->enable, code, nullptr, 0);
      const int32_t vis = VisibilityEvent(c.VisibilityIndex(), code, nullptr, 0, &st->visible);
      if (vis == REDRAW_HIDDEN) return REDRAW_HIDDEN;
      return en || vis ? (area ? REDRAW_AREA : REDRAW_FULL) : REDRAW_NONE;
    }
    default: return REDRAW_NONE;
  }
}

int32_t Tick_ToggleSwitch(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const ToggleCfg c(cfg);
  ToggleSwitchState* st = Tgl(state);
  if (!st->blinkMode) return REDRAW_NONE;
  const uint16_t look = st->blinkMode == 1 ? FLAG_BLINK1 : FLAG_BLINK2;
  // The off phase sets the bit of the shape's blink mode and the on phase clears both bits. A tick
  // with neither phase changes nothing and asks for no redraw.
  if (flags & TICK_BLINK_OFF)
    st->flags |= look;
  else if (flags & TICK_BLINK_ON)
    st->flags &= uint16_t(~(FLAG_BLINK1 | FLAG_BLINK2));
  else
    return REDRAW_NONE;
  return OverlapsOthers(c.Options()) ? REDRAW_AREA : REDRAW_VALUE;
}

int32_t TouchDown_ToggleSwitch(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const ToggleCfg c(cfg);
  ToggleSwitchState* st = Tgl(state);
  if (st->waiting || !st->visible) return -1;
  if (!st->enable.enabled) return LoginAnswer(&st->enable);
  if (c.HoldTime() && !(x == kLongPress && y == kLongPress)) {
    SetHoldTime(c.HoldTime());
    return 3;
  }
  ReqSlot* slot = AllocReqBuf(4, &st->req);
  if (!slot) return -1;
  // The slot is kept in the state because the write may have to wait for a confirmation after this
  // call has ended.
  st->req = reinterpret_cast<uintptr_t>(slot);
  // The press writes the opposite of the shown state: 1 shown gives 0, 0 shown gives 1.
  slot->data[0] = st->shown ? 0 : 1;
  // Without a confirmation the write goes out now. Otherwise the slot stays held, and TouchUp
  // opens the window. A failed write returns before FLAG_PRESSED is set, so the TouchUp that
  // follows is ignored.
  if (!c.ConfirmKind() && WriteHeld_ToggleSwitch(GetCurScrRec(), cfg, state, 0) < 0) return -1;
  st->flags |= FLAG_PRESSED;
  if (OverlapsOthers(c.Options())) {
    RedrawArea(c.Index());
    return 16;
  }
  return 0;
}

int WriteHeld_ToggleSwitch(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed) {
  const ToggleCfg c(cfg);
  ToggleSwitchState* st = Tgl(state);
  ReqSlot* slot = Held(st);
  if (!slot || !r) return -1;
  // Read before the slot is handed on: after the send it no longer belongs to the switch, yet the
  // shown state below still needs the value.
  const uint8_t value = slot->data[0];
  if (c.ActionWidth()) SetValueAction(slot, c.ActionWidth(), c.ActionBit(), value, 0);
  const uint32_t macro = c.Macro(value);
  // Here the macro receives the slot and stands in for the write: no request is sent, and the
  // shown state, the skip counter and the current user stay as they are.
  if (macro && (c.Options() & kOptMacroReplaces)) {
    // A macro that could not be started never hands the slot back.
    if (!StartMcrForObj(macro, r, cfg, ScrDesc(r, c.Desc()), slot, nullptr)) FreeReqSlot(slot);
    return 0;
  }
  // The logging option asks for the reply to be reported; OnReply_ToggleSwitch tests the same
  // option before it logs.
  if (!SendDeviceRequest(r, c.Desc(), (c.Options() & OBJOPT_LOG) ? kReportReply : 0, slot, c.Index())) return -1;
  // The new state is taken over ahead of the device only for an unconfirmed press, when the
  // address check answers 1 and the present shape does not blink. In the other cases the picture
  // waits for the next EV_DATA.
  if (!confirmed && IsAddressReadOnly(r, c.Desc()) == 1 && st->blinkMode == 0) {
    if (!SkipCounterOff()) st->skip = 2;
    st->shown = value;
    st->blinkMode = BlinkModeOf(c.Shape(value));
  }
  if (c.Options() & OBJOPT_LOGIN) SetCurrentUser(USER_OBJECT, c.LoginLevel());
  // The slot went with the write: the macro gets none.
  if (macro) StartMcrForObj(macro, r, cfg, ScrDesc(r, c.Desc()), nullptr, nullptr);
  return 0;
}

void SendWrite_ToggleSwitch(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed) {
  WriteHeld_ToggleSwitch(r, cfg, state, confirmed);
}

int32_t TouchUp_ToggleSwitch(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const ToggleCfg c(cfg);
  ToggleSwitchState* st = Tgl(state);
  // FLAG_PRESSED is required too, so a release counts only after an accepted press that has not
  // slid off the switch.
  if (st->waiting || !st->enable.enabled || !st->visible || !(st->flags & FLAG_PRESSED)) return -1;
  st->flags &= uint16_t(~FLAG_PRESSED);
  if (OverlapsOthers(c.Options()))
    RedrawArea(c.Index());
  else
    RefreshObj(c.Index());
  if (c.ConfirmKind()) {
    int32_t rc[4];
    std::memcpy(rc, c.FrameBlock(), sizeof rc);
    // The window gets the middle of the frame: a frame from 100 to 300 and 50 to 90 gives the
    // point 200, 70. The value to confirm was already fixed in the held slot at touch-down.
    OpenConfirmWindow(GetCurScrRec(), OBJ_TOGGLE_SWITCH, cfg, state, 0, (rc[0] + rc[2]) / 2, (rc[1] + rc[3]) / 2);
  }
  return 0;
}

int32_t TouchMove_ToggleSwitch(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const ToggleCfg c(cfg);
  ToggleSwitchState* st = Tgl(state);
  // Tested against the touch rectangle, so a finger may leave the drawn frame and still hold the
  // switch.
  if (Inside(x, y, cfg + 52)) return 0;
  // The press ends without its confirmation: the slot it prepared goes back to the pool.
  if (c.ConfirmKind() && (st->flags & FLAG_PRESSED))
    if (ReqSlot* slot = Held(st)) FreeReqSlot(slot);
  // With the flag gone, a later TouchUp answers -1 and opens no confirmation window.
  st->flags &= uint16_t(~FLAG_PRESSED);
  return 4;
}

void OnReply_ToggleSwitch(const uint8_t* cfg, void* reply) {
  const ToggleCfg c(cfg);
  const auto* slot = static_cast<const ReqSlot*>(reply);
  if (!(c.Options() & OBJOPT_LOG) || !slot) return;
  uint16_t text[8];
  // Bit 0 of the first byte picks the text; a slot without data is logged as off.
  const bool on = slot->data && (slot->data[0] & 1);
  const uint32_t n = CountedText(on ? u"(ON)" : u"(OFF)", text, 8);
  LogObjOperation(slot, text, n);
}

// ---- Multi-state switch ---------------------------------------------------------------------

void LogStateOperation(const ReqSlot* slot, uint16_t index) {
  // The index as an unsigned 16-bit number in decimal.
  char16_t digits[6];
  size_t n = 0;
  uint32_t v = index;
  do {
    digits[n++] = char16_t(u'0' + v % 10);
    v /= 10;
  } while (v);
  char16_t text[12] = u"(S";
  size_t at = 2;
  while (n) text[at++] = digits[--n];
  text[at++] = u')';
  text[at] = 0;
  uint16_t counted[16];
  LogObjOperation(slot, counted, CountedText(text, counted, 16));
}

void Init_MultiStateSwitch(const uint8_t* cfg, uint8_t* state) {
  const MultiCfg c(cfg);
  MultiStateSwitchState* st = Multi(state);
  *st = MultiStateSwitchState{};
  st->stateIndex = NO_STATE_INDEX;
  st->waiting = 1;
  // The segment count comes from the record itself, so it is checked once against the room the
  // record has. An inert switch is not drawn and takes no data or touches, which keeps the segment
  // reads elsewhere inside the record.
  st->inert = (c.Count() == 0 || ObjConfigRoom(cfg) < c.Extent()) ? 1 : 0;
  if (st->inert) WriteEngineRunLog(u"A multi-state switch's segments do not fit its configuration: it is left inert.");
  // Points into the configuration rather than to a copy, so the record must outlive the state.
  if (c.Kind() == VALUE_FORMAT_TABLE && !st->inert) st->table = cfg + 80 + MULTI_SEGMENT_SIZE * c.Count();
  st->visible = InitVisibility(c.VisibilityIndex());
  InitEnable(c.EnableIndex(), &st->enable);
}

void Draw_MultiStateSwitch(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const MultiCfg c(cfg);
  MultiStateSwitchState* st = Multi(state);
  if (!st->visible || st->inert) return;
  if ((flags & kDrawTexts) && c.Label()) DrawObjectLabel(c.Label());
  uint32_t m = flags & ~0x4u;
  // The colour mode from the options joins in only while the switch is pressed, so the pressed
  // look ends at the first redraw after the flag is cleared.
  if (st->pressed) m |= (c.Options() & DRAW_COLOUR_MODE) | DRAW_PRESSED;
  const bool swap = (m & DRAW_COLOUR_MODE) == COLOUR_MODE_SHIFT * 2;
  const uint8_t* fb = c.FrameBlock();
  DrawObjFrame(RecI32(fb, 0), RecI32(fb, 4), RecI32(fb, 8), RecI32(fb, 12), RecU32(fb, 16), RecU32(fb, 20),
               RecU32(fb, 24), 0, 0, st->pressed ? 0x12 : 0x2);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  glib::SetLineStyle(0xFFFF, 1);
  const uint8_t* first = c.Segment(0);
  for (unsigned i = 0; i < c.Count(); ++i) {
    const uint8_t* seg = c.Segment(i);
    const int32_t l = RecI32(seg, 0), t = RecI32(seg, 4), r = RecI32(seg, 8), b = RecI32(seg, 12);
    const uint32_t shape = RecU32(seg, 16);
    uint16_t back, text;
    // The current segment takes its colours from the switch's own record. The others use their
    // shape's fill colour and its label's colour, or 0 when the shape or label is not found.
    if (i == st->stateIndex) {
      back = c.CurrentBack();
      text = c.CurrentText();
    } else {
      const uint8_t* s = GetShapeRec(shape);
      back = s ? RecU16(s, SHAPE_FILL_COLOUR) : 0;
      const uint8_t* label = s ? GetLabelRec(RecU32(s, SHAPE_LABEL)) : nullptr;
      text = label ? RecU16(label, LABEL_COLOUR) : 0;
    }
    if (swap) std::swap(back, text);
    glib::ClearRectangle(ox + l, oy + t, ox + r, oy + b, back);
    DrawShapeOrPicture(shape, m, text);
    // Separators stand between segments, so the last one gets none.
    if (i + 1 < c.Count()) {
      glib::SetColor(c.SeparatorColour());
      const int32_t fl = RecI32(first, 0), ft = RecI32(first, 4), fr = RecI32(first, 8), fbm = RecI32(first, 12);
      // The direction tells on which side the next segment lies: right, left, below or above. The
      // line runs one pixel outside this segment, so a right edge at 99 puts it at 100, and its
      // length comes from the first segment, which makes all separators equally long.
      switch (c.Direction()) {
        case 0: glib::DrawLine(ox + r + 1, oy + ft, ox + r + 1, oy + fbm); break;
        case 1: glib::DrawLine(ox + l - 1, oy + ft, ox + l - 1, oy + fbm); break;
        case 2: glib::DrawLine(ox + fl, oy + b + 1, ox + fr, oy + b + 1); break;
        case 3: glib::DrawLine(ox + fl, oy + t - 1, ox + fr, oy + t - 1); break;
        default: break;
      }
    }
  }
  // Comes after the segments, whose cleared rectangles could otherwise paint over the band.
  if ((m & DRAW_COLOUR_MODE) == COLOUR_MODE_BAND) DrawFrameInnerBand(fb, c.CurrentText());
  if (!st->enable.enabled && (c.Options() & kOptInterlockMark)) InterlockOver(fb);
}

int32_t Notify_MultiStateSwitch(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const MultiCfg c(cfg);
  MultiStateSwitchState* st = Multi(state);
  const uint32_t code = event & 0x7FFF;
  if (st->inert) return REDRAW_NONE;
  switch (code) {
    case EV_DATA: {
      uint32_t v = 0;
      if (data) std::memcpy(&v, data, len < 4 ? len : 4);
      if (st->waiting) {
        st->waiting = 0;
      } else {
        if (st->skip) {
          --st->skip;
          return REDRAW_NONE;
        }
        // Compares the raw value, not the state index, so a different value that maps to the same
        // segment still causes a redraw.
        if (v == st->value) return REDRAW_NONE;
      }
      st->value = v;
      st->stateIndex = ReadValueByFormat(c.Kind(), c.DataType(), v, c.Count(), MultiTable(c, st));
      return REDRAW_VALUE;
    }
    case EV_ENABLE_DATA: return EnableEvent(&st->enable, code, data, len) ? REDRAW_FULL : REDRAW_NONE;
    case EV_VISIBILITY_DATA: return VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
    case EV_USER_LEVEL: {
      const int en = EnableEvent(&st->enable, code, nullptr, 0);
      const int32_t vis = VisibilityEvent(c.VisibilityIndex(), code, nullptr, 0, &st->visible);
      if (vis == REDRAW_HIDDEN) return REDRAW_HIDDEN;
      return en || vis ? REDRAW_FULL : REDRAW_NONE;
    }
    default: return REDRAW_VALUE;  // kept: the switch answers 1 to any other event
  }
}

int32_t TouchDown_MultiStateSwitch(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const MultiCfg c(cfg);
  MultiStateSwitchState* st = Multi(state);
  if (st->inert || st->waiting || !st->visible) return -1;
  if (!st->enable.enabled) return LoginAnswer(&st->enable);
  if (c.HoldTime() && !(x == kLongPress && y == kLongPress)) {
    SetHoldTime(c.HoldTime());
    return 3;
  }
  ScrRec* r = GetCurScrRec();
  ReqSlot* slot = AllocReqSlotAddr(4);
  if (!slot || !r) {
    if (slot) FreeReqSlot(slot);
    return -1;
  }
  // Steps through the segments in a ring: with three, 0, 1, 2 and then 0 again. From an unknown
  // state the press starts at 0.
  uint16_t next = st->stateIndex == NO_STATE_INDEX ? 0 : uint16_t(st->stateIndex + 1);
  if (next >= c.Count()) next = 0;
  // All four bytes are cleared first, because `written` takes all four whatever the format fills
  // in.
  std::memset(slot->data, 0, 4);
  WriteValueByFormat(slot->data, next, c.Kind(), c.DataType(), MultiTable(c, st));
  uint32_t written;
  // Copied before the send, since the slot goes away with the request.
  std::memcpy(&written, slot->data, 4);
  if (!SendDeviceRequest(r, c.Desc(), (c.Options() & OBJOPT_LOG) ? kReportReply : 0, slot, c.Index())) return -1;
  st->pressed = 1;
  // The index moves on at once, so a second press before the device answers continues from here.
  st->stateIndex = next;
  if (IsAddressReadOnly(r, c.Desc()) == 1) {
    st->skip = 2;
    // Once the two skipped deliveries are over, a reading that equals the written value counts as
    // unchanged and causes no redraw.
    st->value = written;
  }
  return 0;
}

int32_t TouchUp_MultiStateSwitch(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const MultiCfg c(cfg);
  MultiStateSwitchState* st = Multi(state);
  if (st->inert || st->waiting || !st->enable.enabled || !st->visible) return -1;
  st->pressed = 0;
  RefreshObj(c.Index());
  return 0;
}

int32_t TouchMove_MultiStateSwitch(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  // This switch has no touch rectangle of its own: the frame at 20 serves for drawing and touches
  // alike, as FrameRect also answers.
  if (Inside(x, y, cfg + 20)) return 0;
  Multi(state)->pressed = 0;
  return 4;
}

void OnReply_MultiStateSwitch(const uint8_t* cfg, void* reply) {
  const MultiCfg c(cfg);
  const auto* slot = static_cast<const ReqSlot*>(reply);
  if (!(c.Options() & OBJOPT_LOG) || !slot || !slot->data) return;
  // A reply comes without the object's state, so neither the inert flag nor the table pointer is
  // at hand. The length is checked again and the table located anew from the record.
  if (ObjConfigRoom(cfg) < c.Extent()) return;
  uint32_t v;
  std::memcpy(&v, slot->data, 4);
  const ValueTable table =
      c.Kind() == VALUE_FORMAT_TABLE ? ValueTable(cfg + 80 + MULTI_SEGMENT_SIZE * c.Count(), 4u * c.Count()) : ValueTable();
  LogStateOperation(slot, ReadValueByFormat(c.Kind(), c.DataType(), v, c.Count(), table));
}

namespace {
const PanelRect* TouchRectAt52(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 52); }
const PanelRect* FrameRect(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 20); }
int32_t TickNothing(const uint8_t*, uint8_t*, uint32_t) { return 0; }
uintptr_t* ToggleReqWord(uint8_t* state) { return &Tgl(state)->req; }
}  // namespace

void RegisterToggleSwitches() {
  ObjColumn t;
  t.draw = Draw_ToggleSwitch;
  t.init = Init_ToggleSwitch;
  t.getRect = t.getPrevRect = ObjReturnCfgRect;
  t.notify = Notify_ToggleSwitch;
  t.tick = Tick_ToggleSwitch;
  t.getTouchRect = TouchRectAt52;
  t.touchDown = TouchDown_ToggleSwitch;
  t.touchUp = TouchUp_ToggleSwitch;
  t.touchMove = TouchMove_ToggleSwitch;
  t.onReply = OnReply_ToggleSwitch;
  t.configSize = TOGGLE_SWITCH_CONFIG_SIZE;
  t.stateSize = sizeof(ToggleSwitchState);
  // Lets the engine reach the slot word of a toggle. The multi-state switch registers none, as it
  // sends its slot within the touch-down and keeps nothing in its state.
  t.pendingReq = ToggleReqWord;
  RegisterObjColumn(OBJ_TOGGLE_SWITCH, t);
  ObjColumn m;
  m.draw = Draw_MultiStateSwitch;
  m.init = Init_MultiStateSwitch;
  m.getRect = m.getPrevRect = ObjReturnCfgRect;
  m.notify = Notify_MultiStateSwitch;
  m.tick = TickNothing;
  m.getTouchRect = FrameRect;
  m.touchDown = TouchDown_MultiStateSwitch;
  m.touchUp = TouchUp_MultiStateSwitch;
  m.touchMove = TouchMove_MultiStateSwitch;
  m.onReply = OnReply_MultiStateSwitch;
  m.configSize = MULTI_STATE_SWITCH_CONFIG_SIZE;
  m.stateSize = sizeof(MultiStateSwitchState);
  RegisterObjColumn(OBJ_MULTI_STATE_SWITCH, m);
}
