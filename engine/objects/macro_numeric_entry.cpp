/*
 * Shows a number on a panel screen and lets an operator change it, with an optional conversion
 * macro on the way in, on the way out, or both. Notify collects device readings and macro
 * parameters in the object's state, and Tick runs the polled form of the output macro and the
 * blinking; what they store is what Draw shows. On the way back, TouchDown marks the object
 * pending, TouchUp opens the keypad or in-place edit, and CommitInput parses, checks and converts
 * the text into a request buffer. WriteMacroNumericEntry then sends that buffer, at once or after
 * a confirmation or login, so the request word in the state must be filled before it runs. Until a
 * first value arrives, the status field stays nonzero, which keeps the number hidden and refuses
 * touches.
 */
#include "engine/objects/macro_numeric_entry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/confirm_window.h"
#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_origin.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/core/sys_windows.h"
#include "engine/core/user_table.h"
#include "engine/objects/numeric_entry_cfg.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/aligned_text.h"
#include "engine/text/data_types.h"
#include "engine/text/labels.h"
#include "engine/text/num_parse.h"
#include "engine/text/num_text.h"
#include "engine/text/obj_frame.h"
#include "engine/text/shape_library.h"
#include "req_slot.h"

namespace {

// Option bits of the config's Flags word. Several change the return codes of the touch and commit
// handlers as well as the drawing, so a new bit must not overlap one of these.
constexpr uint16_t MF_IN_PLACE = 0x0002, MF_NOTICE_FLAG = 0x0004, MF_REPLY = 0x0008, MF_INTERLOCK_MARK = 0x0020,
                   MF_LABEL_MOVES = 0x0040, MF_NO_FRAME = 0x0080, MF_OWN_KEYPAD = 0x0400,
                   MF_CONFIRM_BY_LOGIN = 0x0800, MF_LOGIN_AS_OBJECT = 0x4000;
constexpr uint32_t EV_HIGH_LIMIT = 11, EV_LOW_LIMIT = 12, EV_UPPER_COLOUR = 18, EV_LOWER_COLOUR = 19,
                   EV_POSITION = 26, EV_OUT_PARAM = 30, EV_IN_PARAM = 40;
constexpr uint32_t kTick100 = 16, kDrawLabel = 0x1, kDrawContent = 0x8;
constexpr size_t kSwLoginLevel = 297;

// Read-only view of the packed config record, addressed by byte offset. The colour table follows
// directly after the fixed part, so the record's buffer must extend past
// MACRO_NUMERIC_ENTRY_CONFIG_SIZE by Entries() entries.
class MneCfg : public FixedRec<MACRO_NUMERIC_ENTRY_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  PanelRect Rect() const { return PanelRect{I32<4>(), I32<8>(), I32<12>(), I32<16>()}; }
  PanelRect Frame() const { return PanelRect{I32<20>(), I32<24>(), I32<28>(), I32<32>()}; }
  NumFormat Format() const { return NumFormat::FromBytes(data() + 48); }
  uint8_t Type() const { return U8<48>(); }
  uint16_t ColourC() const { return U16<56>(); }
  uint16_t ColourD() const { return U16<58>(); }
  uint8_t Align() const { return U8<60>(); }
  uint8_t ConfirmMode() const { return U8<61>(); }
  uint16_t Flags() const { return U16<62>(); }
  uint8_t OutConv() const { return U8<64>(); }
  uint8_t InConv() const { return U8<65>(); }
  uint8_t ColourMode() const { return U8<67>(); }
  uint16_t TextWidth() const { return U16<68>(); }
  uint8_t IdleTimeout() const { return U8<70>(); }
  bool InputEnabled() const { return U8<71>() != 0; }
  uint32_t Low() const { return U32<72>(); }
  uint32_t High() const { return U32<76>(); }
  PanelRect TextRect() const { return PanelRect{I32<80>(), I32<84>(), I32<88>(), I32<92>()}; }
  uint16_t Desc() const { return U16<104>(); }
  uint16_t Index() const { return U16<106>(); }
  uint16_t Label() const { return U16<108>(); }
  uint16_t EnableIndex() const { return U16<110>(); }
  uint16_t VisibilityIndex() const { return U16<112>(); }
  // Counts above the ten words of a block are taken as ten.
  uint8_t OutCount() const { return std::min<uint8_t>(U8<114>(), MNE_PARAMS); }
  uint8_t InCount() const { return std::min<uint8_t>(U8<115>(), MNE_PARAMS); }
  uint32_t OutMacro() const { return U32<116>(); }
  uint32_t InMacro() const { return U32<120>(); }
  uint16_t OutMask() const { return U16<124>(); }
  uint16_t InMask() const { return U16<126>(); }
  const uint8_t* OutTypes() const { return data() + 128; }
  const uint8_t* InTypes() const { return data() + 140; }
  // The kind bytes say in which number form a typed macro works: 3 is signed 32-bit, 1 and 15
  // unsigned, 6 and 24 float. Any other kind passes words through unchanged.
  uint8_t OutKind() const { return U8<154>(); }
  uint8_t InKind() const { return U8<155>(); }
  uint8_t Entries() const { return U8<156>(); }
  uint8_t LoginLevel() const { return U8<157>(); }
  uint16_t KeypadScreen() const { return U16<158>(); }
  uint32_t ActionWord() const { return U32<160>(); }
  // Shares the last two bytes of ActionWord's four, which is why the write path masks ActionWord
  // down to its low 16 bits.
  uint16_t ActionDesc() const { return U16<162>(); }
  // Colour-table entry k: threshold, pending and idle background, blink.
  const uint8_t* Entry(int k) const { return data() + MACRO_NUMERIC_ENTRY_CONFIG_SIZE + MNE_COLOUR_ENTRY_SIZE * k; }
};

MacroNumericEntryState* St(uint8_t* s) { return reinterpret_cast<MacroNumericEntryState*>(s); }
// A range test, so it relies on the four signed BCD codes being consecutive, with no other type
// between them.
bool SignedBcd(uint8_t t) { return t >= DT_SBCD16_SIGNBIT && t <= DT_SBCD32_SIGNDIGIT; }
// Types whose value fills just 16 bits; the untyped input macro gets the entered value with its
// upper half cleared for these.
bool Half16(uint8_t t) { return t == 0 || t == 2 || t == 4 || t == 14 || t == 20 || t == 22; }

// Copies at most four bytes over a zeroed word, so null data gives 0 and a two-byte payload leaves
// the other half zero. Callers that must keep the old upper half merge it in themselves.
uint32_t Take(const void* data, uint32_t len) {
  uint32_t v = 0;
  if (data) std::memcpy(&v, data, std::min<uint32_t>(len, 4));
  return v;
}

int32_t SBcdBin(uint8_t t, uint32_t raw) {
  switch (t) {
    case DT_SBCD16_SIGNBIT: return SBcd16ToBin_SignBit(uint16_t(raw));
    case DT_SBCD16_SIGNDIGIT: return SBcd16ToBin_SignDigit(uint16_t(raw));
    case DT_SBCD32_SIGNBIT: return SBcd32ToBin_SignBit(raw);
    case DT_SBCD32_SIGNDIGIT: return SBcd32ToBin_SignDigit(raw);
    default: return int32_t(raw);
  }
}

// The device form of a limit or value as the object keeps it.
uint32_t Decoded(uint8_t t, uint32_t raw) { return SignedBcd(t) ? uint32_t(SBcdBin(t, raw)) : raw; }

// A word of data type t to binary: BCD decoded, signed BCD to signed binary.
uint32_t ToBinary(uint8_t t, uint32_t v) {
  if (t == DT_BCD16) return Bcd16ToBin(uint16_t(v));
  if (t == DT_BCD32) return Bcd32ToBin(v);
  if (SignedBcd(t)) return uint32_t(SBcdBin(t, v));
  return v;
}

// A word of data type t as a float.
float AsFloat(uint8_t t, uint32_t v) {
  switch (t) {
    case 0: case 14: return float(uint16_t(v));
    case 1: case 15: return float(v);
    case 2: return float(int16_t(v));
    case 3: return float(int32_t(v));
    case 4: case 5: return float(ToBinary(t, v));
    case 20: case 21: case 22: case 23: return float(SBcdBin(t, v));
    default: return FloatFromBits(v);
  }
}

// A float to an integer range, saturated (and 0 for NaN) rather than undefined.
int64_t Clamp(float f, int64_t lo, int64_t hi) {
  // NaN fails both range comparisons below and would reach the integer cast, which is undefined
  // for it.
  if (std::isnan(f)) return 0;
  // Truncates toward zero, so 12.9 gives 12 and -3.7 gives -3. The bounds are compared as doubles
  // because a float cannot hold 4294967295 exactly.
  const double d = std::trunc(double(f));
  return d < double(lo) ? lo : d > double(hi) ? hi : int64_t(d);
}

// A float to the object's data type.
uint32_t FromFloat(uint8_t t, float f, uint32_t asIs) {
  switch (t) {
    case 0: case 14: return uint32_t(Clamp(f, 0, 65535));
    case 1: case 15: return uint32_t(Clamp(f, 0, 0xFFFFFFFFLL));
    // The signed BCD types are kept in binary inside the object, so they saturate like plain
    // signed integers: -5.8 becomes -5, stored as 0xFFFB.
    case 2: case 20: case 22: return uint16_t(int16_t(Clamp(f, -32768, 32767)));
    case 3: case 21: case 23: return uint32_t(int32_t(Clamp(f, INT32_MIN, INT32_MAX)));
    // The clamp keeps the number within four BCD digits: 12345.0 saturates to 9999 and is encoded
    // as 0x9999.
    case 4: return BinToBcd16(uint32_t(Clamp(f, 0, 9999)));
    case 5: return BinToBcd32(uint32_t(Clamp(f, 0, 99999999)));
    case 6: return FloatToBits(f);
    default: return asIs;
  }
}

bool FloatKind(uint8_t k) { return k == 6 || k == 24; }
bool UnsignedKind(uint8_t k) { return k == 1 || k == 15; }

// A typed parameter by the block's conversion kind.
uint32_t TypedParam(uint8_t kind, uint8_t t, uint32_t v) {
  if (kind == 3) {
    // Widens the sign to 32 bits: 0xFFFE becomes 0xFFFFFFFE, still -2. Without this the macro
    // would see 65534.
    if (t == 2) return uint32_t(int32_t(int16_t(v)));
    return SignedBcd(t) ? uint32_t(SBcdBin(t, v)) : v;
  }
  if (FloatKind(kind)) return FloatToBits(AsFloat(t, v));
  if (UnsignedKind(kind)) {
    // A two-byte parameter update keeps the old upper half of its block word, so the half that
    // does not belong to a 16-bit type is cut off here.
    if (t == 0 || t == 14) return uint16_t(v);
    if (t == 4 || t == 5) return ToBinary(t, v);
  }
  return v;
}

// The entered value into word 10 of a typed input macro.
uint32_t TypedEntered(uint8_t kind, uint8_t t, uint32_t v) {
  // The entered value comes from the text parser in binary, even for the BCD types, so types 4 and
  // 5 are not decoded here as they are in TypedParam.
  if (UnsignedKind(kind)) return (t == 0 || t == 4 || t == 14) ? uint16_t(v) : v;
  if (FloatKind(kind)) {
    switch (t) {
      case 0: case 4: case 14: return FloatToBits(float(uint16_t(v)));
      case 1: case 5: case 15: return FloatToBits(float(v));
      case 2: case 20: case 22: return FloatToBits(float(int16_t(v)));
      case 3: case 21: case 23: return FloatToBits(float(int32_t(v)));
      default: return v;
    }
  }
  if (kind == 3) return (t == 2 || t == 20 || t == 22) ? uint32_t(int32_t(int16_t(v))) : v;
  return v;
}

// The typed output macro's result in the object's data type.
uint32_t TypedResult(uint8_t kind, uint8_t t, uint32_t w) {
  // Converts the float result to the object's type with saturation; the raw word is passed as
  // well, for types FromFloat has no conversion for.
  if (FloatKind(kind)) return FromFloat(t, FloatFromBits(w), w);
  if (UnsignedKind(kind)) {
    if (t == 0 || t == 14) return w & 0xFFFF;
    // The macro computes in binary while the object keeps BCD as a digit pattern, so a result of
    // 1234 is stored as 0x1234.
    if (t == 4) return BinToBcd16(w & 0xFFFF);
    if (t == 5) return BinToBcd32(w);
    return w;
  }
  if (kind == 3 && (t == 2 || t == 20 || t == 22)) return w & 0xFFFF;
  return w;
}

// The untyped macro's result by the object's data type.
uint32_t UntypedResult(uint8_t t, uint32_t w) {
  switch (t) {
    case 0: case 2: case 14: case 20: case 22: return w & 0xFFFF;
    case 4: return BinToBcd16(w & 0xFFFF);
    case 5: return BinToBcd32(w);
    default: return w;
  }
}

// Values compare by data type; the 8-bit types as the range check takes them.
int Compare(uint8_t t, uint32_t a, uint32_t b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  switch (t) {
    case 0: case 4: case 14: return cmp(uint16_t(a), uint16_t(b));
    case 1: case 5: case 15: return cmp(a, b);
    case 2: case 20: case 22: return cmp(int16_t(a), int16_t(b));
    case 3: case 21: case 23: return cmp(int32_t(a), int32_t(b));
    case 12: case 18: return cmp(uint8_t(a), uint8_t(b));
    case 19: return cmp(int8_t(a), int8_t(b));
    case 24: return cmp(Packed16ToFloat(uint16_t(a)), Packed16ToFloat(uint16_t(b)));
    default: return cmp(FloatFromBits(a), FloatFromBits(b));
  }
}

// The colour limits of mode 2 before the device sends them: the extremes of the type.
void ExtremeLimits(uint8_t t, uint32_t* upper, uint32_t* lower) {
  switch (t) {
    case 0: case 4: case 14: *upper = 65535, *lower = 0; return;
    case 1: case 5: case 15: *upper = 0xFFFFFFFFu, *lower = 0; return;
    // The negative limit is stored as 0xFFFF8000; Compare narrows it to 16 bits and gets -32768
    // back.
    case 2: case 20: case 22: *upper = 32767, *lower = uint32_t(-32768); return;
    case 3: case 21: case 23: *upper = 0x7FFFFFFFu, *lower = 0x80000000u; return;
    case 12: case 18: *upper = 255, *lower = 0; return;
    case 19: *upper = 127, *lower = uint32_t(-128); return;
    case 24: *upper = FloatToPacked16(1e8f), *lower = FloatToPacked16(-1e8f); return;
    default: *upper = FloatToBits(1e8f), *lower = FloatToBits(-1e8f); return;
  }
}

PanelRect Moved(const PanelRect& r, int32_t dx, int32_t dy) {
  return PanelRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// All four edges count as inside.
bool Inside(const PanelRect& f, int32_t x, int32_t y) {
  return x >= f.left && x <= f.right && y >= f.top && y <= f.bottom;
}

// Draw paints no background for a frameless object, so the old digits have to go with a redraw of
// the whole area rather than of the value alone.
int32_t Redraw(const MneCfg& c) { return (c.Flags() & MF_NO_FRAME) ? REDRAW_AREA : REDRAW_VALUE; }

// Reads four bytes, the size CommitInput allocates, so the slot's data must be at least that long.
// A missing slot or buffer reads as 0.
uint32_t SlotWord(const ReqSlot* slot) {
  uint32_t v = 0;
  if (slot && slot->data) std::memcpy(&v, slot->data, 4);
  return v;
}

bool Enabled(const MacroNumericEntryState* st) { return st->enable.enabled != 0; }

}  // namespace

// Modes 0 and 1 run the output macro, 2 and 3 the input macro; 0 and 2 are the typed forms.
// Returns 1 on success. On failure it returns 0 and leaves both the value and the parameter block
// as they were. Output runs use the screen record saved by Init, input runs the one passed in.
int RunConversionMacro(int mode, const uint8_t* cfg, uint8_t* state, uint32_t* value, ScrRec* requester) {
  const MneCfg c(cfg);
  MacroNumericEntryState* st = St(state);
  const bool input = mode >= 2, typed = mode == 0 || mode == 2;
  uint32_t* block = input ? st->inBlock : st->outBlock;
  const uint8_t count = input ? c.InCount() : c.OutCount();
  const uint32_t macro = input ? c.InMacro() : c.OutMacro();
  const uint8_t* types = input ? c.InTypes() : c.OutTypes();
  const uint8_t kind = input ? c.InKind() : c.OutKind();
  const uint8_t t = c.Type();
  ScrRec* r = input ? requester : st->scr;
  // The macro works on a copy: the stored parameters stay in their device form for the next run.
  uint32_t work[MNE_PARAMS + 1];
  std::memcpy(work, block, sizeof work);
  // Typed macros convert each parameter by its own type, untyped ones treat every parameter as
  // being of the object's type. Words past the count stay unconverted copies.
  for (int k = 0; k < count; ++k) work[k] = typed ? TypedParam(kind, types[k], block[k]) : ToBinary(t, block[k]);
  // The last word of the block carries the entered value in and the result out; output modes leave
  // its previous content there.
  if (mode == 2) work[MNE_PARAMS] = TypedEntered(kind, t, *value);
  if (mode == 3) work[MNE_PARAMS] = Half16(t) ? (*value & 0xFFFF) : *value;
  if (!RunInputMacroW(typed ? 1 : 0, r, macro, count, work)) return 0;
  block[MNE_PARAMS] = work[MNE_PARAMS];
  const uint32_t w = work[MNE_PARAMS];
  // A mode 2 result is handed back unconverted because CommitInput still encodes it for the
  // device. Mode 3 does encode BCD here, and CommitInput must then not encode it a second time.
  if (!typed)
    *value = UntypedResult(t, w);
  else if (mode == 2)
    *value = w;
  else
    *value = TypedResult(kind, t, w);
  return 1;
}

// Picks the table entry for the current value and copies its colours and blink flag into the
// state. It must run again after a change of value or colour limits, or the old colours stay.
void SelectValueColours(const uint8_t* cfg, uint8_t* state) {
  const MneCfg c(cfg);
  MacroNumericEntryState* st = St(state);
  const uint8_t t = c.Type();
  int entry = -1;
  if (c.ColourMode() == 1) {
    // A table of no entries selects no colour; entries past the count are not read.
    const int n = int(c.Entries()) - 1;
    if (n < 0) return;
    // The last entry is the fallback and its threshold is not compared. With three entries and
    // thresholds 100 and 50, the value 70 selects entry 1 and 20 selects entry 2. The first match
    // wins, so thresholds need to descend.
    entry = n;
    for (int k = 0; k < n; ++k) {
      uint32_t th;
      std::memcpy(&th, c.Entry(k), 4);
      if (Compare(t, st->value, th) >= 0) {
        entry = k;
        break;
      }
    }
  } else if (c.ColourMode() == 2) {
    if (c.Entries() < 3) return;
    // Reaching a limit counts as being above it: with limits 80 and 20, the value 80 takes entry
    // 0, 20 takes entry 1 and 19 takes entry 2.
    entry = Compare(t, st->value, st->upper) >= 0 ? 0 : Compare(t, st->value, st->lower) >= 0 ? 1 : 2;
  } else {
    return;
  }
  const uint8_t* e = c.Entry(entry);
  // Writing both colours afresh also undoes a swap left over from blinking in Tick.
  std::memcpy(&st->pendingBg, e + 4, 2);
  std::memcpy(&st->idleBg, e + 6, 2);
  st->blink = e[8];
}

void Init_MacroNumericEntry(const uint8_t* cfg, uint8_t* state) {
  const MneCfg c(cfg);
  MacroNumericEntryState* st = St(state);
  *st = MacroNumericEntryState{};
  const uint8_t t = c.Type();
  // Nonzero means no value yet. The first reading or macro result clears it and is accepted even
  // if it equals the zeroed value.
  st->status = 1;
  st->visible = InitVisibility(c.VisibilityIndex());
  st->high = Decoded(t, c.High());
  st->low = Decoded(t, c.Low());
  if (c.ColourMode() == 2) ExtremeLimits(t, &st->upper, &st->lower);
  // Draw uses the same two colours the other way round for the text, so a pressed object appears
  // inverted unless the colour table replaces the backgrounds.
  st->pendingBg = c.ColourD();
  st->idleBg = c.ColourC();
  // Nothing has to be awaited when there is no input conversion, no parameter or an empty mask.
  // Otherwise the interlock mark is shown until Notify has seen every parameter in the mask.
  st->inputComplete = (c.InConv() == 0 || c.InCount() == 0 || c.InMask() == 0) ? 1 : 0;
  InitEnable(c.EnableIndex(), &st->enable);
  st->rect = st->prevRect = c.Rect();
  st->frame = c.Frame();
  std::memcpy(st->frameWords, cfg + 36, sizeof st->frameWords);
  st->text = c.TextRect();
  // Notify and Tick have no screen argument, so the output macro depends on the record captured
  // here.
  st->scr = GetCurScrRec();
}

const PanelRect* GetRect_MacroNumericEntry(const uint8_t*, uint8_t* state) { return &St(state)->rect; }
const PanelRect* GetPrevRect_MacroNumericEntry(const uint8_t*, uint8_t* state) { return &St(state)->prevRect; }
// Touches are tested against the frame, not the whole object rectangle. The pointer leads into the
// state, so it follows a moved object.
const PanelRect* GetTouchRect_MacroNumericEntry(const uint8_t*, uint8_t* state) { return &St(state)->frame; }

// Paints in layers: label, frame with background, number, then the interlock mark on top of them.
void Draw_MacroNumericEntry(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const MneCfg c(cfg);
  MacroNumericEntryState* st = St(state);
  if (!st->visible) return;
  const PanelRect& f = st->frame;
  if (!(c.Flags() & MF_NO_FRAME)) {
    if ((flags & kDrawLabel) && c.Label()) {
      const PanelRect base = c.Rect();
      // The label is shifted by the distance the object has moved: a base left edge of 100 and a
      // current one of 130 draw it 30 further right.
      if (c.Flags() & MF_LABEL_MOVES)
        DrawTextRec(c.Label(), st->rect.left - base.left, st->rect.top - base.top);
      else
        DrawObjectLabel(c.Label());
    }
    const uint16_t bg = st->pending ? st->pendingBg : st->idleBg;
    DrawObjFrame(f.left, f.top, f.right, f.bottom, st->frameWords[0], st->frameWords[1], st->frameWords[2],
                 uint32_t(bg) << 16, 0, flags);
  }
  // The number is left out until a value exists, and also when it cannot be formatted.
  if ((flags & kDrawContent) && st->status == 0) {
    CountedTextBuf<64> text;
    const NumFormat fmt = c.Format();
    if (Num2Text(st->value, &fmt, text) >= 0) {
      const int32_t r[4] = {st->text.left, st->text.top, st->text.right, st->text.bottom};
      DrawTextInRect(reinterpret_cast<uint16_t*>(text.cells), r, fmt.fontId, st->pending ? c.ColourC() : c.ColourD(),
                     c.Align(), c.TextWidth(), 1, 0);
    }
  }
  // Drawn for a disabled object only if its flag asks for it, but for missing input parameters
  // regardless of that flag.
  if ((!Enabled(st) && (c.Flags() & MF_INTERLOCK_MARK)) || !st->inputComplete)
    DrawInterlockMark(f.left, f.top, f.right, f.bottom);
}

// Stores what the device or system sends and returns the kind of redraw it calls for. The top bit
// of the event number is masked off before dispatch.
int32_t Notify_MacroNumericEntry(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const MneCfg c(cfg);
  MacroNumericEntryState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  const uint8_t t = c.Type();
  const int32_t redraw = Redraw(c);
  const bool area = (c.Flags() & MF_NO_FRAME) != 0;
  auto coloured = [&] {
    if (c.ColourMode()) SelectValueColours(cfg, state);
    return redraw;
  };
  if (code >= EV_OUT_PARAM && code < EV_OUT_PARAM + MNE_PARAMS) {
    const uint32_t k = code - EV_OUT_PARAM;
    uint32_t v = Take(data, len);
    // A two-byte update replaces just the low half: 0x00050010 with 0x0020 becomes 0x00050020.
    if (len == 2) v = (st->outBlock[k] & 0xFFFF0000u) | (v & 0xFFFF);
    if (v != st->outBlock[k]) st->changed = 1;
    st->outBlock[k] = v;
    // One bit per parameter, so a repeated parameter does not count twice towards a full set. With
    // conversion mode 2 the bits are merely collected here, and Tick acts on them.
    st->outMask = uint16_t(st->outMask | (1u << k));
    if (c.OutConv() != 1 || st->outMask != c.OutMask()) return REDRAW_NONE;
    if (st->status != 0) {
      // For the first value the set is cleared before the run, so a failed macro waits for another
      // full set of parameters.
      st->outMask = 0;
      uint32_t out = st->value;
      if (!RunConversionMacro(0, cfg, state, &out)) return REDRAW_NONE;
      st->value = out;
      st->status = 0;
      st->changed = 0;
    } else {
      // A full set without any changed word would give the same inputs again, so the macro is
      // skipped and a new round begins.
      if (!st->changed) {
        st->outMask = 0;
        return REDRAW_NONE;
      }
      uint32_t out = 0;
      // On failure the mask and the changed flag both stay set, so the next parameter event tries
      // again at once.
      if (!RunConversionMacro(0, cfg, state, &out)) return REDRAW_NONE;
      st->outMask = 0;
      st->changed = 0;
      if (out == st->value) return REDRAW_NONE;
      st->value = out;
    }
    return coloured();
  }
  if (code >= EV_IN_PARAM && code < EV_IN_PARAM + MNE_PARAMS) {
    const uint32_t k = code - EV_IN_PARAM;
    uint32_t v = Take(data, len);
    if (len == 2) v = (st->inBlock[k] & 0xFFFF0000u) | (v & 0xFFFF);
    st->inBlock[k] = v;
    // Once the set has been complete, later updates are stored without a redraw; the input macro
    // reads them at the next commit.
    if (st->inputComplete) return REDRAW_NONE;
    st->inMask = uint16_t(st->inMask | (1u << k));
    if (st->inMask == c.InMask()) st->inputComplete = 1;
    return redraw;
  }
  switch (code) {
    case EV_DATA: {
      uint32_t raw = Take(data, len);
      // Merges with the last raw word, not the decoded value, because the comparison below works
      // on the device form.
      if (len == 2) raw = (st->rawValue & 0xFFFF0000u) | (raw & 0xFFFF);
      if (st->status != 0) {
        st->status = 0;
      } else if (st->skip > 0 && !SkipCounterOff()) {
        --st->skip;
        return REDRAW_NONE;
      } else if (raw == st->rawValue) {
        return REDRAW_NONE;
      }
      st->rawValue = raw;
      st->value = Decoded(t, raw);
      return coloured();
    }
    case EV_ENABLE_DATA: return EnableEvent(&st->enable, code, data, len) ? (area ? REDRAW_AREA : REDRAW_FULL) : REDRAW_NONE;
    case EV_VISIBILITY_DATA: case EV_USER_LEVEL:
      return EntryVisibilityEvent(c.VisibilityIndex(), c.EnableIndex(), &st->enable, code, data, len, &st->visible, area);
    case EV_HIGH_LIMIT: st->high = ToBinary(t, Take(data, len)); return REDRAW_NONE;
    case EV_LOW_LIMIT: st->low = ToBinary(t, Take(data, len)); return REDRAW_NONE;
    case EV_UPPER_COLOUR: case EV_LOWER_COLOUR: {
      const uint32_t v = Decoded(t, Take(data, len));
      uint32_t& limit = code == EV_UPPER_COLOUR ? st->upper : st->lower;
      if (v == limit) return REDRAW_NONE;
      limit = v;
      SelectValueColours(cfg, state);
      return redraw;
    }
    case EV_POSITION: {
      uint16_t xy[2] = {};
      if (data) std::memcpy(xy, data, std::min<uint32_t>(len, 4));
      const PanelRect base = c.Rect();
      // The event carries an absolute position as two signed 16-bit numbers. Offsets are taken
      // from the configured rectangle, so repeated moves do not add up: with a base left of 100, a
      // 130 moves frame and text by 30 from their configured places.
      const int32_t dx = int32_t(int16_t(xy[0])) - base.left, dy = int32_t(int16_t(xy[1])) - base.top;
      if (st->rect.left == base.left + dx && st->rect.top == base.top + dy) return REDRAW_NONE;
      // Must be saved before the rectangle changes, since it is what GetPrevRect reports as the
      // place the object left.
      st->prevRect = st->rect;
      st->rect = Moved(base, dx, dy);
      st->frame = Moved(c.Frame(), dx, dy);
      st->text = Moved(c.TextRect(), dx, dy);
      return REDRAW_AREA;
    }
    default: return redraw;
  }
}

int32_t Tick_MacroNumericEntry(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const MneCfg c(cfg);
  MacroNumericEntryState* st = St(state);
  if (!(flags & kTick100)) return 0;
  // Works on each fifth tick that carries the kTick100 flag, and returns 0 on the others.
  if (++st->tick < 5) return 0;
  st->tick = 0;
  bool change = false;
  if (c.OutConv() == 2) {
    bool run = true;
    if (c.OutCount() > 0) {
      // A macro with parameters waits for a fresh full set before each run; one without parameters
      // runs every time this point is reached.
      run = st->outMask == c.OutMask();
      if (run) st->outMask = 0;
    }
    uint32_t out = 0;
    if (run && RunConversionMacro(1, cfg, state, &out)) {
      if (st->status != 0 || out != st->value) {
        st->status = 0;
        st->value = out;
        if (c.ColourMode()) SelectValueColours(cfg, state);
        change = true;
      }
    }
  }
  if (st->blink) {
    // Blinking exchanges the two backgrounds in the state itself, and Draw simply picks up
    // whichever is current.
    std::swap(st->pendingBg, st->idleBg);
    change = true;
  }
  return change ? ((c.Flags() & MF_NO_FRAME) ? REDRAW_AREA : REDRAW_VALUE) : 0;
}

int32_t TouchDown_MacroNumericEntry(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const MneCfg c(cfg);
  MacroNumericEntryState* st = St(state);
  if (st->status != 0 || !st->visible || !c.InputEnabled()) return -1;
  // A disabled object answers with the login reply, unless it is set to ask for the login at
  // commit time; then input may start first.
  if (!Enabled(st) && !(c.Flags() & MF_CONFIRM_BY_LOGIN)) return LoginAnswer(&st->enable);
  st->pending = 1;
  return (c.Flags() & MF_IN_PLACE) ? 1 : 0;
}

int32_t TouchMove_MacroNumericEntry(int32_t x, int32_t y, const uint8_t*, uint8_t* state) {
  MacroNumericEntryState* st = St(state);
  // Sliding off the frame cancels the press, and moving back in does not set it again.
  if (Inside(st->frame, x, y)) return 0;
  st->pending = 0;
  return REDRAW_FULL;
}

// Starts the input when the finger lifts inside the frame. It returns 2 for editing in place and 0
// for a separate keypad or a release outside.
int32_t TouchUp_MacroNumericEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const MneCfg c(cfg);
  MacroNumericEntryState* st = St(state);
  if (st->status != 0 || !st->visible || !c.InputEnabled()) return -1;
  if (!Enabled(st) && !(c.Flags() & MF_CONFIRM_BY_LOGIN)) return -1;
  ScrRec* r = GetCurScrRec();
  const NumFormat f = c.Format();
  CountedTextBuf<48> text, lowText, highText;
  // If the value cannot be formatted the edit starts with no characters, and a limit that cannot
  // be formatted is shown empty.
  const int n = Num2Text(st->value, &f, text) < 0 ? 0 : text.count();
  if (Num2Str(st->low, f, lowText, 0) < 0) lowText.ref().Clear();
  if (Num2Str(st->high, f, highText, 0) < 0) highText.ref().Clear();
  if (!Inside(st->frame, x, y)) {
    if (!(c.Flags() & MF_IN_PLACE)) st->pending = 0;
    if (r && r->focus < r->objCount) RefreshObj(r->focus);
    return 0;
  }
  Keypad().fraction = f.fractionDigits;
  if (c.Flags() & MF_IN_PLACE) {
    FillInputBufferBytes(-1, n, text.cells + 1, INPUT_EDIT_VALUE);
    WriteRangeText(lowText.cells + 1, lowText.count(), highText.cells + 1, highText.count());
    uint8_t im;
    uint16_t w;
    if (InputKind(f.displayKind, f.fractionDigits != 0, &im, &w)) {
      Keypad().state = im;
      WriteSysWord(SW_KEYPAD_MODE, w);
    }
    if (r) ArmOrDisarmTimedClose(r->number, c.IdleTimeout());
    return 2;
  }
  int32_t ox = 0, oy = 0;
  // The frame is relative to its screen, while the keypad is placed with the screen origin added.
  GetScrOrigin(&ox, &oy);
  const uint16_t kp = (c.Flags() & MF_OWN_KEYPAD) ? c.KeypadScreen() : 0;
  StartInputByType(f.displayKind, f.fractionDigits, n, text.cells + 1, lowText.count(), lowText.cells + 1,
                   highText.count(), highText.cells + 1, 0, st->frame.left + ox, st->frame.right + ox,
                   st->frame.top + oy, c.IdleTimeout(), 0, kp, 0);
  return 0;
}

// Turns the typed text into a pending device request. Returns 0 when written, 1 when a
// confirmation window was opened, 3 when a login is awaited, and a nonzero parser code or negative
// number when the entry is refused.
int CommitInput_MacroNumericEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int) {
  const MneCfg c(cfg);
  MacroNumericEntryState* st = St(state);
  const NumFormat f = c.Format();
  const uint8_t t = f.dataType;
  // Only one request may be outstanding per object; a second commit is refused until the request
  // word is zero again.
  if (st->req) return -13;
  if (f.displayKind > 30) return -1;
  char text[INPUT_TEXT_MAX + 1];
  InputBufferText(text);
  uint32_t v = 0;
  if (const int rc = Str2Num_byDataType(text, f.fractionDigits, &v, f.displayKind); rc != 0) return rc;
  // BCD limits are BCD patterns: the check compares the entered value's pattern.
  uint32_t checked = v;
  if (t == DT_BCD16 || t == DT_BCD32) {
    if (!EntryDeviceForm(t, v, &checked)) return -1;
  }
  // The limits apply to the number as typed, before any input macro, so the macro's result is not
  // checked against them.
  if (!IsInRange(checked, st->high, st->low, t)) return -1;
  bool deviceForm = false;
  if (c.InConv() == 1) {
    if (!RunConversionMacro(2, cfg, state, &v, r)) return -7;
  } else if (c.InConv() == 2) {
    if (!RunConversionMacro(3, cfg, state, &v, r)) return -8;
    // The untyped result is BCD-encoded already for the BCD types.
    deviceForm = t == DT_BCD16 || t == DT_BCD32;
  }
  uint32_t device = v;
  if (!deviceForm && !EntryDeviceForm(t, v, &device)) return -1;
  ReqSlot* slot = AllocReqBuf(4, &st->req);
  if (!slot) return -9;
  // Has to be stored before the login and confirmation branches return, because the later write
  // finds its buffer only through this word.
  st->req = reinterpret_cast<uintptr_t>(slot);
  std::memcpy(slot->data, &device, 4);
  // Login takes precedence over the confirmation window when both are configured.
  if (c.Flags() & MF_CONFIRM_BY_LOGIN) {
    SetInlineInputTarget(r, OBJ_MACRO_NUMERIC_ENTRY, cfg, state, 0);
    if (st->enable.rec) WriteSysWord(kSwLoginLevel, st->enable.rec[2]);
    return 3;
  }
  if (c.ConfirmMode()) {
    const PanelRect& fr = st->frame;
    OpenConfirmWindow(r, OBJ_MACRO_NUMERIC_ENTRY, cfg, state, 0, (fr.left + fr.right) / 2, (fr.top + fr.bottom) / 2);
    return 1;
  }
  return WriteMacroNumericEntry(r, cfg, state, 0);
}

// Sends the buffer prepared by CommitInput, then runs the follow-up steps: notice action, user
// change, local display. Returns -5 if there is no buffer or the request is not accepted, and none
// of those steps happen then.
int WriteMacroNumericEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed) {
  const MneCfg c(cfg);
  MacroNumericEntryState* st = St(state);
  auto* slot = reinterpret_cast<ReqSlot*>(st->req);
  if (!slot) return -5;
  // Copied out before the slot is handed over, so the code below does not need to touch the buffer
  // again.
  const uint32_t written = SlotWord(slot);
  const uint8_t t = c.Type();
  // The written word can stand in for a reading only if no macro lies in between and its device
  // form equals the kept form, which rules out the BCD types here.
  const bool showNow = !confirmed && c.OutConv() == 0 && c.InConv() == 0 && IsAddressReadOnly(r, c.Desc()) == 1 &&
                       t != DT_BCD16 && t != DT_BCD32 && !SignedBcd(t);
  if (!SendDeviceRequest(r, c.Desc(), (c.Flags() & MF_REPLY) ? 1 : 0, slot, c.Index())) return -5;
  st->written = written;
  // 65535 means that no action is configured.
  if (c.ActionDesc() != 65535)
    if (const uint8_t* d = ScrDesc(r, c.ActionDesc()))
      SendWriteAction(d, (c.Flags() & MF_NOTICE_FLAG) ? 1 : 0, c.ActionWord() & 0xFFFF);
  if (c.Flags() & MF_LOGIN_AS_OBJECT) SetCurrentUser(USER_OBJECT, c.LoginLevel());
  if (showNow) {
    if (!SkipCounterOff()) st->skip = 2;
    // Setting the raw word too makes a later reading of the same number count as unchanged, which
    // avoids a needless redraw.
    st->value = st->rawValue = written;
    SelectValueColours(cfg, state);
  }
  // In-place editing leaves the pending mark alone and refreshes the focused object, whose index
  // is first checked against the object count.
  if (c.Flags() & MF_IN_PLACE) {
    if (r && r->focus < r->objCount) RefreshObj(r->focus);
  } else {
    st->pending = 0;
  }
  return 0;
}

void WriteValue_MacroNumericEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed) {
  WriteMacroNumericEntry(r, cfg, state, confirmed);
}

// Logs the word in the reply slot, but just for objects whose write asked for a reply through the
// same flag.
void OnReply_MacroNumericEntry(const uint8_t* cfg, void* reply) {
  const MneCfg c(cfg);
  const auto* slot = static_cast<const ReqSlot*>(reply);
  if (!(c.Flags() & MF_REPLY) || !slot) return;
  LogValueOperation(slot, SlotWord(slot), c.Format());
}

namespace {
// Gives the dispatcher the address of the request word, the same one CommitInput tests before
// accepting an entry.
uintptr_t* PendingWord(uint8_t* state) { return &St(state)->req; }
}  // namespace

// Must run before the dispatcher can serve this object type. The registered config size covers the
// fixed record only, not the colour table behind it.
void RegisterMacroNumericEntry() {
  ObjColumn e;
  e.draw = Draw_MacroNumericEntry;
  e.init = Init_MacroNumericEntry;
  e.getRect = GetRect_MacroNumericEntry;
  e.getPrevRect = GetPrevRect_MacroNumericEntry;
  e.notify = Notify_MacroNumericEntry;
  e.tick = Tick_MacroNumericEntry;
  e.getTouchRect = GetTouchRect_MacroNumericEntry;
  e.touchDown = TouchDown_MacroNumericEntry;
  e.touchUp = TouchUp_MacroNumericEntry;
  e.touchMove = TouchMove_MacroNumericEntry;
  e.onReply = OnReply_MacroNumericEntry;
  e.configSize = MACRO_NUMERIC_ENTRY_CONFIG_SIZE;
  e.stateSize = sizeof(MacroNumericEntryState);
  e.pendingReq = PendingWord;
  RegisterObjColumn(OBJ_MACRO_NUMERIC_ENTRY, e);
}
