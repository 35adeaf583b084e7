/*
 * Keeps a number's state, turns it into text and draws it, once as a read-only object and once as
 * one that takes input. RegisterNumericObjects hands both sets of handlers to the dispatcher. Init
 * has to run first, since it clears the state and marks the value as not yet read. Notify then
 * stores values, limits, formats and visibility and answers with how much to redraw, and Draw
 * builds the picture from state and configuration. The entry's touch handlers mark it as pending
 * and pass on to the input start. The option bytes and the table of entered lengths are shared
 * between objects.
 */
#include "engine/objects/numeric_entry.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_records.h"
#include "engine/objects/numeric_entry_cfg.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/aligned_text.h"
#include "engine/text/labels.h"
#include "engine/text/num_text.h"
#include "engine/text/obj_frame.h"
#include "engine/text/scaling.h"
#include "engine/text/shape_library.h"
#include "engine/text/value_position.h"
#include "entry_notice_rec.h"
#include "kernel_services.h"
#include "msg_id.h"

uint8_t NoValueDisplayOption = 0;
uint8_t EnteredLengthSwitch = 0;
uint8_t ReadBackOption = 0;

namespace {

// Entries take slots in the order they are initialised. gEnteredNext is the next free slot; once
// it reaches 256, further entries get none.
constexpr size_t kEnteredSlots = 256;
uint8_t gEnteredLength[kEnteredSlots];
uint16_t gEnteredNext = 0;

constexpr uint32_t EV_HIGH_LIMIT = 11, EV_LOW_LIMIT = 12, EV_DYNAMIC_FORMAT = 26, EV_READ_FAILED = 105;
// The display writes its text for kDrawValue or kDrawContent, the entry for kDrawContent only.
constexpr uint32_t kDrawLabel = 0x1, kDrawValue = 0x2, kDrawContent = 0x8;
// The two fill flags need kDispLimitColours as well: without it LimitColours keeps limitState at
// 0, and DisplayValueText sees no limit to fill for.
constexpr uint8_t kDispLimitColours = 0x01, kDispFillHigh = 0x02, kDispFillLow = 0x04, kDispDynamic = 0x08,
                  kDispNoFrame = 0x80;

NumericDisplayState* Disp(uint8_t* s) { return reinterpret_cast<NumericDisplayState*>(s); }
NumericEntryState* Ent(uint8_t* s) { return reinterpret_cast<NumericEntryState*>(s); }

// A range test, so it relies on the signed BCD types having consecutive numbers, with these two as
// the ends.
bool SignedBcd(uint8_t type) { return type >= DT_SBCD16_SIGNBIT && type <= DT_SBCD32_SIGNDIGIT; }

// At most four bytes are taken and a shorter payload is zero-extended: two bytes FF FF give
// 0x0000FFFF, not -1. Null data gives 0.
uint32_t Take(const void* data, uint32_t len) {
  uint32_t v = 0;
  if (data) std::memcpy(&v, data, std::min<uint32_t>(len, 4));
  return v;
}

uint32_t DecodeSBcd(uint8_t type, uint32_t raw) {
  uint32_t out = 0;
  // out starts at 0, so a 16-bit -5 is 0x0000FFFB after this call and 0xFFFFFFFB after the sign
  // extension below.
  SBcdToBin_byDataType(&out, type, raw);
  // The 16-bit forms store their half: sign-extend so that the value compares as signed.
  if (type == DT_SBCD16_SIGNBIT || type == DT_SBCD16_SIGNDIGIT) out = uint32_t(int32_t(int16_t(out)));
  return out;
}

// The mask of a value that could not be read: sign, integer digits, point and fraction.
void NoValueMask(const NumFormat& f, char16_t c, NumText out) {
  out.Clear();
  const uint8_t k = f.displayKind;
  if (k == 2 || k == 3 || k == 6 || k == 30) out.Append(u'-');
  for (int i = 0; i < f.integerDigits; ++i) out.Append(c);
  if (f.fractionDigits) {
    out.Append(u'.');
    for (int i = 0; i < f.fractionDigits; ++i) out.Append(c);
  }
}

// Steps 2 and 4 of the value text shared by both types; false when no text is drawn.
bool StatusText(uint8_t status, const NumFormat& f, NumText out) {
  // True sends the caller on to format the stored value. False means out is final, either empty
  // (option 1) or holding a mask, which is why callers then return count() > 0. They deal with
  // status 1 before calling.
  if (status == 0) return true;
  switch (NoValueDisplayOption) {
    case 1: return false;
    case 2: NoValueMask(f, u'?', out); return false;
    case 3: NoValueMask(f, u'#', out); return false;
    default: return true;
  }
}

uint32_t Scaled(uint32_t value, uint8_t type, double gain, double offset) {
  uint32_t out = 0;
  ScaleValue_byDataType(&out, value, type, gain, offset);
  return out;
}

// Applies a received digit layout: the first word is the total digit count, the second the
// fraction digits. The payload is kept in stored as it came, with missing bytes as 0, and the
// remaining format fields come from the configuration.
void Dynamic(const uint8_t* data, uint32_t len, uint8_t* stored, const NumFormat& cfgFormat, NumFormat* copy) {
  uint8_t in[8] = {};
  if (data) std::memcpy(in, data, std::min<uint32_t>(len, 8));
  std::memcpy(stored, in, 8);
  uint16_t total, frac;
  std::memcpy(&total, in, 2);
  std::memcpy(&frac, in + 2, 2);
  *copy = cfgFormat;
  // The configured counts are upper bounds. With 6 digits and 2 fraction digits configured, a
  // received 4 and 3 becomes total 4, fraction 2, integer 2 and width 5, the extra cell being the
  // decimal point.
  const uint8_t t = uint8_t(std::min<uint16_t>(total, cfgFormat.totalDigits));
  const uint8_t f = uint8_t(std::min<uint16_t>({frac, cfgFormat.fractionDigits, t}));
  copy->totalDigits = t;
  copy->fractionDigits = f;
  copy->integerDigits = uint8_t(t - f);
  copy->width = uint8_t(f ? t + 1 : t);
}

// Compares the stored value before gain and offset are applied, so the limits are in the units of
// the device value. Without the flag the result counts as 0, which restores the normal colours.
void LimitColours(const NumDisplayCfg& c, NumericDisplayState* st) {
  const int32_t r = (c.Flags() & kDispLimitColours) ? CompareWithLimits(st->value, st->low, st->high, c.Format().dataType) : 0;
  if (r < 0) {
    st->textColour = c.LowText(), st->bgColour = c.LowBg(), st->limitState = 2;
  } else if (r > 0) {
    st->textColour = c.HighText(), st->bgColour = c.HighBg(), st->limitState = 1;
  } else {
    st->textColour = c.TextColour(), st->bgColour = c.Background(), st->limitState = 0;
  }
}

// The result refers either to the state or to holder, so holder must live as long as the reference
// is used.
const NumFormat& DisplayFormat(const NumDisplayCfg& c, const NumericDisplayState* st, NumFormat* holder) {
  *holder = c.Format();
  return (c.Flags() & kDispDynamic) ? st->format : *holder;
}

// The background colour travels in the upper half of its word: 0x1234 is passed as 0x12340000.
void Frame(const uint8_t* cfg, uint16_t bg, uint32_t flags) {
  int32_t r[4];
  std::memcpy(r, cfg + 40, sizeof r);
  uint32_t w[3];
  std::memcpy(w, cfg + 56, sizeof w);
  DrawObjFrame(r[0], r[1], r[2], r[3], w[0], w[1], w[2], uint32_t(bg) << 16, 0, flags);
}

void TextRect(const uint8_t* cfg, int32_t out[4]) { std::memcpy(out, cfg + 100, 16); }

}  // namespace

// Numbering and lengths restart together, so a slot given out again does not show its former
// owner's length. Entries initialised earlier keep their index and would share slots with those
// initialised afterwards.
void RestartEnteredLengthCounter() {
  gEnteredNext = 0;
  std::memset(gEnteredLength, 0, sizeof gEnteredLength);
}
// An index outside the table reads as 0, and SetEnteredLength ignores it.
uint8_t EnteredLength(uint16_t index) { return index < kEnteredSlots ? gEnteredLength[index] : 0; }
void SetEnteredLength(uint16_t index, uint8_t n) {
  if (index < kEnteredSlots) gEnteredLength[index] = n;
}

// ---- Numeric display ---------------------------------------------------------------------------
bool DisplayValueText(const uint8_t* cfg, NumericDisplayState* st, NumText out) {
  const NumDisplayCfg c(cfg);
  NumFormat holder;
  const NumFormat& f = DisplayFormat(c, st, &holder);
  out.Clear();
  // Nothing has been read yet, so there is neither a value nor a reason for a mask.
  if (st->status == 1) return false;
  if (!StatusText(st->status, f, out)) return out.count() > 0;
  // Beyond a limit the number gives way to a row of fill characters. Its length is the configured
  // width, even while a dynamic format is in force.
  if ((st->limitState == 1 && (c.Flags() & kDispFillHigh)) || (st->limitState == 2 && (c.Flags() & kDispFillLow))) {
    const char16_t ch = st->limitState == 1 ? c.FillHigh() : c.FillLow();
    for (int i = 0; i < c.Format().width; ++i) out.Append(ch);
    return true;
  }
  // Scaling affects the text only; st->value stays unscaled for the limit comparison.
  const uint32_t v = c.Scaling() ? Scaled(st->value, f.dataType, c.Gain(), c.Offset()) : st->value;
  return Num2Text(v, &f, out) >= 0;
}

void Init_NumericDisplay(const uint8_t* cfg, uint8_t* state) {
  const NumDisplayCfg c(cfg);
  NumericDisplayState* st = Disp(state);
  *st = NumericDisplayState{};
  // Makes Notify accept the first value whatever it is. Otherwise a first reading of 0 would equal
  // the cleared state and never be drawn.
  st->status = 1;
  // The configured limits are in device form. Both forms are kept so that a later limit event can
  // be compared with the right one.
  st->rawLow = c.Low(), st->rawHigh = c.High();
  const uint8_t type = c.Format().dataType;
  st->low = SignedBcd(type) ? DecodeSBcd(type, c.Low()) : c.Low();
  st->high = SignedBcd(type) ? DecodeSBcd(type, c.High()) : c.High();
  st->visible = InitVisibility(c.VisibilityIndex());
  st->textColour = c.TextColour();
  st->bgColour = c.Background();
  // Gives the dynamic format a usable start until its first event arrives.
  st->format = c.Format();
}

void Draw_NumericDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const NumDisplayCfg c(cfg);
  NumericDisplayState* st = Disp(state);
  if (!st->visible) return;
  if (!(c.Flags() & kDispNoFrame)) {
    if ((flags & kDrawLabel) && c.Label()) DrawObjectLabel(c.Label());
    Frame(cfg, st->bgColour, flags);
  }
  if (!(flags & (kDrawValue | kDrawContent))) return;
  CountedTextBuf<64> text;
  // Text left in the buffer is drawn even if the call returned false; only an empty buffer ends
  // the drawing here.
  if (!DisplayValueText(cfg, st, text) && text.count() == 0) return;
  NumFormat holder;
  const NumFormat& f = DisplayFormat(c, st, &holder);
  int32_t r[4];
  TextRect(cfg, r);
  // The rectangle's right edge is inclusive, hence the + 1: edges 10 and 109 give a width of 100.
  DrawTextInRect(reinterpret_cast<uint16_t*>(text.cells), r, f.fontId, st->textColour, c.Align(), r[2] - r[0] + 1, 1, 0);
}

int32_t Notify_NumericDisplay(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const NumDisplayCfg c(cfg);
  NumericDisplayState* st = Disp(state);
  const uint32_t code = event & 0x7FFF;
  const uint8_t type = c.Format().dataType;
  // Without a frame Draw paints no background, so the area is asked to be redrawn instead of the
  // object alone.
  const int32_t redraw = (c.Flags() & kDispNoFrame) ? REDRAW_AREA : REDRAW_FLAGS_100008;
  auto taken = [&] {
    LimitColours(c, st);
    return redraw;
  };
  // A limit or value in its device form: signed BCD keeps the raw pattern and a binary value.
  auto store = [&](uint32_t raw, uint32_t* rawField, uint32_t* field) {
    if (SignedBcd(type)) {
      if (*rawField == raw) return false;
      *rawField = raw;
      *field = DecodeSBcd(type, raw);
      return true;
    }
    if (*field == raw) return false;
    *field = raw;
    return true;
  };
  switch (code) {
    case EV_DATA: {
      const uint32_t raw = Take(data, len);
      // The first value, or the first after a failed read, is stored without comparison: the text
      // must change from nothing or a mask even if the number is the same.
      if (st->status != 0) {
        st->status = 0;
        st->rawValue = raw;
        st->value = SignedBcd(type) ? DecodeSBcd(type, raw) : raw;
      } else if (!store(raw, &st->rawValue, &st->value)) {
        return REDRAW_NONE;
      }
      return taken();
    }
    case EV_LOW_LIMIT:
      if (!store(Take(data, len), &st->rawLow, &st->low)) return REDRAW_NONE;
      return taken();
    case EV_HIGH_LIMIT:
      if (!store(Take(data, len), &st->rawHigh, &st->high)) return REDRAW_NONE;
      return taken();
    case EV_DYNAMIC_FORMAT: {
      uint8_t in[8] = {};
      if (data) std::memcpy(in, data, std::min<uint32_t>(len, 8));
      // All eight bytes are compared although only the first four set digit counts, so a change in
      // the rest also causes a redraw.
      if (std::memcmp(in, st->dynamic, 8) == 0) return REDRAW_NONE;
      Dynamic(in, 8, st->dynamic, c.Format(), &st->format);
      return taken();
    }
    case EV_READ_FAILED:
      // With option 0 the status stays as it was: the last value remains visible, and the next
      // reading is still compared with it.
      if (NoValueDisplayOption == 0) return REDRAW_NONE;
      st->status = 2;
      // A value that could not be read must not keep its limit colours or fill characters.
      st->textColour = c.TextColour(), st->bgColour = c.Background(), st->limitState = 0;
      return (c.Flags() & kDispNoFrame) ? REDRAW_AREA : REDRAW_VALUE;
    case EV_VISIBILITY_DATA: case EV_USER_LEVEL: {
      const int32_t k = VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
      return k == REDRAW_FULL && (c.Flags() & kDispNoFrame) ? REDRAW_AREA : k;
    }
    // Other events recompute the colours and redraw without changing the value.
    default: return taken();
  }
}

// ---- Numeric entry -----------------------------------------------------------------------------
NumFormat CurrentFormat(const uint8_t* cfg, const NumericEntryState* st) {
  const NumEntryCfg c(cfg);
  return c.DynamicFormat() ? st->format : c.Format();
}

bool EntryValueText(const uint8_t* cfg, NumericEntryState* st, NumText out) {
  const NumEntryCfg c(cfg);
  const NumFormat f = CurrentFormat(cfg, st);
  out.Clear();
  if (st->status == 1) return false;
  if (!StatusText(st->status, f, out)) return out.count() > 0;
  // Scaling comes before the address and entered-length branches, so both work on the scaled
  // number.
  const uint32_t v = c.Scaling() ? Scaled(st->value, f.dataType, c.Gain(), c.Offset()) : st->value;
  if (f.displayKind == DK_IPV4) return Ipv4Text(v, out) > 0;
  // The layout follows the number of digits typed: after a three-digit input, total, integer
  // digits and width are all 3 instead of the configured 8.
  if (st->enteredMode) {
    NumFormat e = f;
    const uint8_t n = EnteredLength(st->enteredIndex);
    e.totalDigits = e.width = e.integerDigits = n;
    return Num2Text(v, &e, out) >= 0;
  }
  return Num2Text(v, &f, out) >= 0;
}

// Goes from the top byte down: 0x0A00FF07 gives the parts 10, 0, 255 and 7. The longest result has
// 15 characters, which the 20-cell buffer in TouchUp_NumericEntry must hold.
int Ipv4Text(uint32_t v, NumText out) {
  out.Clear();
  const NumFormat part{DT_UINT16, DK_UDEC16, 0, 0, 3, 0, 3, 3};
  for (int i = 3; i >= 0; --i) {
    CountedTextBuf<8> b;
    UBin2DecimalText((v >> (8 * i)) & 0xFF, part, b);
    // The byte's digits without the field's padding.
    std::u16string_view s = b.view();
    while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
    out.Append(s);
    if (i) out.Append(u'.');
  }
  return out.count();
}

void Init_NumericEntry(const uint8_t* cfg, uint8_t* state) {
  const NumEntryCfg c(cfg);
  NumericEntryState* st = Ent(state);
  *st = NumericEntryState{};
  // As in the display, the first value is then taken without comparison.
  st->status = 1;
  const uint8_t type = c.Format().dataType;
  st->low = SignedBcd(type) ? DecodeSBcd(type, c.Low()) : c.Low();
  st->high = SignedBcd(type) ? DecodeSBcd(type, c.High()) : c.High();
  st->visible = InitVisibility(c.VisibilityIndex());
  InitEnable(c.EnableIndex(), &st->enable);
  st->scr = GetCurScrRec();
  // Only entries of exactly eight digits take part. When the slots have run out, the entry keeps
  // its configured layout.
  if (EnteredLengthSwitch && c.Format().totalDigits == 8 && gEnteredNext < kEnteredSlots) {
    st->enteredMode = 1;
    st->enteredIndex = gEnteredNext++;
  }
  // 65535 in this word means that no notice is configured. If no memory is available the entry
  // works on without one, so notice may be null.
  if (c.NoticeWord138() != 65535 && KernelServices.getMem) {
    if (auto* n = static_cast<EntryNoticeRec*>(KernelServices.getMem(sizeof(EntryNoticeRec)))) {
      *n = EntryNoticeRec{};
      n->msgId = MSG_PANEL_198;
      n->scr = st->scr;
      n->word136 = c.NoticeWord136(), n->word138 = c.NoticeWord138(), n->byte91 = c.NoticeByte91();
      st->notice = n;
    }
  }
  st->format = c.Format();
}

void Release_NumericEntry(const uint8_t*, uint8_t* state) {
  NumericEntryState* st = Ent(state);
  EntryNoticeRec* n = st->notice;
  // Cleared before the hand-over, so the state no longer points to a record that another task may
  // free.
  st->notice = nullptr;
  if (!n) return;
  // Still queued: PanelTask's handler frees it when it takes the message.
  uint32_t queued = 1;
  // The exchange decides in one step who frees the record. If busy is 1 it becomes
  // ENTRY_NOTICE_RELEASED and the handler frees it; with any other value it is freed here. A
  // separate test and store would let both sides free it, or neither.
  if (std::atomic_ref<uint32_t>(n->busy).compare_exchange_strong(queued, ENTRY_NOTICE_RELEASED,
                                                                 std::memory_order_acq_rel))
    return;
  if (KernelServices.freeMem) KernelServices.freeMem(n);
}

void Draw_NumericEntry(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const NumEntryCfg c(cfg);
  NumericEntryState* st = Ent(state);
  if (!st->visible) return;
  // A pending input is shown by swapping the two colours.
  const uint16_t bg = st->pending ? c.ColourB() : c.ColourA(), fg = st->pending ? c.ColourA() : c.ColourB();
  if (!(c.Flags() & NE_NO_FRAME)) {
    if ((flags & kDrawLabel) && c.Label()) DrawObjectLabel(c.Label());
    Frame(cfg, bg, flags);
  }
  if (flags & kDrawContent) {
    CountedTextBuf<64> text;
    if (EntryValueText(cfg, st, text) || text.count()) {
      int32_t r[4];
      TextRect(cfg, r);
      DrawTextInRect(reinterpret_cast<uint16_t*>(text.cells), r, CurrentFormat(cfg, st).fontId, fg, c.Align(), c.TextWidth(), 1, 0);
    }
  }
  // Drawn last, so the mark lies on top of frame and text.
  if (!st->enable.enabled && (c.Flags() & NE_INTERLOCK_MARK)) {
    int32_t r[4];
    std::memcpy(r, cfg + 40, sizeof r);
    DrawInterlockMark(r[0], r[1], r[2], r[3]);
  }
}

int32_t Notify_NumericEntry(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const NumEntryCfg c(cfg);
  NumericEntryState* st = Ent(state);
  const uint32_t code = event & 0x7FFF;
  const uint8_t type = c.Format().dataType;
  const bool area = (c.Flags() & NE_NO_FRAME) != 0;
  // A new value needs only REDRAW_VALUE, a change of the enable state REDRAW_FULL, because it can
  // add or remove the interlock mark. Without a frame both become an area redraw.
  const int32_t redraw = area ? REDRAW_AREA : REDRAW_VALUE, changed = area ? REDRAW_AREA : REDRAW_FULL;
  auto decoded = [&](uint32_t raw) { return SignedBcd(type) ? DecodeSBcd(type, raw) : raw; };
  switch (code) {
    case EV_DATA: {
      const uint32_t raw = Take(data, len);
      if (st->status != 0) {
        st->status = 0;
      } else if (st->skip > 0 && !SkipCounterOff()) {
        --st->skip;
        return REDRAW_NONE;
      } else if (raw == (SignedBcd(type) ? st->rawValue : st->value)) {
        return REDRAW_NONE;
      }
      st->rawValue = raw;
      st->value = decoded(raw);
      return redraw;
    }
    case EV_ENABLE_DATA: return EnableEvent(&st->enable, code, data, len) ? changed : REDRAW_NONE;
    case EV_VISIBILITY_DATA: case EV_USER_LEVEL:
      return EntryVisibilityEvent(c.VisibilityIndex(), c.EnableIndex(), &st->enable, code, data, len, &st->visible, area);
    // The entry has no limit colours, so new limits are stored without a redraw.
    case EV_HIGH_LIMIT: st->high = decoded(Take(data, len)); return REDRAW_NONE;
    case EV_LOW_LIMIT: st->low = decoded(Take(data, len)); return REDRAW_NONE;
    case EV_DYNAMIC_FORMAT: Dynamic(static_cast<const uint8_t*>(data), len, st->dynamic, c.Format(), &st->format); return redraw;
    case EV_READ_FAILED:
      if (NoValueDisplayOption == 0) return REDRAW_NONE;
      st->status = 2;
      return redraw;
    default: return redraw;
  }
}

int32_t TouchDown_NumericEntry(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const NumEntryCfg c(cfg);
  NumericEntryState* st = Ent(state);
  if (st->status != 0 || !st->visible) return -1;
  // A disabled entry is normally answered here. With NE_CONFIRM_BY_LOGIN it goes on and accepts
  // the touch.
  if (!st->enable.enabled && !(c.Flags() & NE_CONFIRM_BY_LOGIN)) return LoginAnswer(&st->enable);
  st->pending = 1;
  return (c.Flags() & NE_IN_PLACE) ? 1 : 0;
}

int32_t TouchUp_NumericEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const NumEntryCfg c(cfg);
  NumericEntryState* st = Ent(state);
  // The conditions are tested again because a notification between press and release may have
  // changed status, visibility or enable state.
  if (st->status != 0 || !st->visible) return -1;
  if (!st->enable.enabled && !(c.Flags() & NE_CONFIRM_BY_LOGIN)) return -1;
  // Addresses have an input of their own, which starts from the text as displayed, scaling
  // included.
  if (CurrentFormat(cfg, st).displayKind == DK_IPV4) {
    CountedTextBuf<20> text;
    const uint32_t v = c.Scaling() ? Scaled(st->value, CurrentFormat(cfg, st).dataType, c.Gain(), c.Offset()) : st->value;
    const int n = Ipv4Text(v, text);
    int32_t ox = 0, oy = 0;
    // The frame rectangle is relative to the screen, so the screen's origin is added to get
    // positions for the input.
    GetScrOrigin(&ox, &oy);
    const PanelRect f = c.FrameRect();
    st->startValue = st->value;
    // Cell 0 holds the count, so the characters begin at cells + 1.
    return StartSpecialInput(n, text.cells + 1, f.left + ox, f.right + ox, f.top + oy, c.IdleTimeout());
  }
  return StartInput_NumericEntry(x, y, cfg, state, 0);
}

int32_t TouchMove_NumericEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const PanelRect f = NumEntryCfg(cfg).FrameRect();
  // All four edges belong to the frame. Once the finger leaves it, the pending mark goes and the
  // normal colours return.
  if (x >= f.left && x <= f.right && y >= f.top && y <= f.bottom) return 0;
  Ent(state)->pending = 0;
  return REDRAW_FULL;
}

namespace {
// Points into the configuration record itself, so the result is valid only as long as the record
// is.
const PanelRect* BoundingRect(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 24); }
const PanelRect* FrameRectOf(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 40); }
uintptr_t* PendingWord(uint8_t* state) { return &Ent(state)->req; }
}  // namespace

void RegisterNumericObjects() {
  ObjColumn d;
  d.draw = Draw_NumericDisplay;
  d.init = Init_NumericDisplay;
  // The rectangle comes from the configuration and does not move, so the previous one equals the
  // current one.
  d.getRect = d.getPrevRect = BoundingRect;
  d.notify = Notify_NumericDisplay;
  d.configSize = NUMERIC_DISPLAY_CONFIG_SIZE;
  d.stateSize = sizeof(NumericDisplayState);
  RegisterObjColumn(OBJ_NUMERIC_DISPLAY, d);
  ObjColumn e;
  e.draw = Draw_NumericEntry;
  e.init = Init_NumericEntry;
  e.getRect = e.getPrevRect = BoundingRect;
  e.notify = Notify_NumericEntry;
  e.tick = ObjTickZero;
  // Touches are matched against the frame, the same rectangle TouchMove_NumericEntry tests, not
  // against the bounding rectangle.
  e.getTouchRect = FrameRectOf;
  e.touchDown = TouchDown_NumericEntry;
  e.touchUp = TouchUp_NumericEntry;
  e.touchMove = TouchMove_NumericEntry;
  e.onReply = OnReply_NumericEntry;
  e.release = Release_NumericEntry;
  e.configSize = NUMERIC_ENTRY_CONFIG_SIZE;
  e.stateSize = sizeof(NumericEntryState);
  // Hands out the address of the request word rather than its value, so the caller sees later
  // changes.
  e.pendingReq = PendingWord;
  RegisterObjColumn(OBJ_NUMERIC_ENTRY, e);
}
