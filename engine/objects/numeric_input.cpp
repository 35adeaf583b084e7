// The numeric entry's input side: the start of its input, the commit of the typed text, the
// write with its command, notification write and login, the Cancel write and stepping.
#include "engine/objects/numeric_entry_cfg.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <cmath>
#include <cstring>

#include "engine/core/confirm_window.h"
#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/msg_post.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/sys_area.h"
#include "engine/core/sys_windows.h"
#include "engine/core/user_table.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/num_parse.h"
#include "engine/text/num_text.h"
#include "engine/text/scaling.h"
#include "engine_tables.h"
#include "entry_notice_rec.h"
#include "kernel_services.h"
#include "req_slot.h"

// Referenced weakly, as the alarm display does: a test program that replaces the synchronous
// runs with its own does not pull in the interpreter's; the runtime links it for the loggers.
intptr_t RunCmdSync(uint32_t offset, void* objRec, const uint8_t* base, const uint8_t* subMacros)
    __attribute__((weak));

namespace {

// Keypad state of an input that steps the value. CommitInput_NumericEntry then posts notice kind 4
// instead of 5, and WriteNumericEntry does not show the value at once.
constexpr uint8_t kModeStep = 8;
constexpr size_t kScrNextEntry = 247, kSwLoginLevel = 297;

NumericEntryState* Ent(uint8_t* s) { return reinterpret_cast<NumericEntryState*>(s); }
ReqSlot* Pending(const NumericEntryState* st) { return reinterpret_cast<ReqSlot*>(st->req); }
bool SignedBcd(uint8_t type) { return type >= DT_SBCD16_SIGNBIT && type <= DT_SBCD32_SIGNDIGIT; }

// Values travel as 32-bit patterns whose meaning comes from the data type, so both scaling helpers
// need the type besides gain and offset.
uint32_t Scaled(uint32_t value, uint8_t type, double gain, double offset) {
  uint32_t out = 0;
  ScaleValue_byDataType(&out, value, type, gain, offset);
  return out;
}
uint32_t Unscaled(uint32_t value, uint8_t type, double gain, double offset) {
  uint32_t out = 0;
  UnscaleValue_byDataType(&out, value, type, gain, offset);
  return out;
}

bool Inside(const PanelRect& f, int32_t x, int32_t y) {
  return x >= f.left && x <= f.right && y >= f.top && y <= f.bottom;
}

// The limits as the entry's values: raw limits are scaled (and exchanged for a negative gain).
void EntryLimits(const NumEntryCfg& c, const NumericEntryState* st, uint32_t* low, uint32_t* high) {
  *low = st->low, *high = st->high;
  // Limits that are not raw are already in displayed units and pass unchanged.
  if (!(c.Scaling() && c.RawLimits())) return;
  const uint8_t type = CurrentFormat(c.data(), st).dataType;
  *low = Scaled(st->low, type, c.Gain(), c.Offset());
  *high = Scaled(st->high, type, c.Gain(), c.Offset());
  // With gain -1 and offset 0, raw limits 0 and 100 scale to 0 and -100. Without the exchange low
  // would lie above high and IsInRange would refuse every value.
  if (c.Gain() < 0) std::swap(*low, *high);
}

// Num2Str wants the 16-bit packed float as a float.
uint32_t ForNum2Str(uint8_t type, uint32_t v) { return type == DT_FLOAT16 ? FloatToBits(Packed16ToFloat(uint16_t(v))) : v; }

// The value text an input starts with.
int StartText(const NumEntryCfg& c, const NumericEntryState* st, NumText out) {
  NumFormat f = CurrentFormat(c.data(), st);
  // The digit counts come from the length that CommitInput_NumericEntry stored for the last text,
  // so after a commit of 0042 the next input is formatted with four digits. Only the local copy of
  // the format changes.
  if (st->enteredMode) f.totalDigits = f.width = f.integerDigits = EnteredLength(st->enteredIndex);
  const uint32_t v = c.Scaling() ? Scaled(st->value, f.dataType, c.Gain(), c.Offset()) : st->value;
  const int n = Num2Text(v, &f, out);
  return n < 0 ? 0 : out.count();
}

}  // namespace

// Characters are cut to their low byte. Limits "0" and "100" give "0 ~ 100", written as 8 bytes
// with the closing zero. An empty low text writes just the zero, which blanks the range shown
// before.
void WriteRangeText(const char16_t* low, int lowLen, const char16_t* high, int highLen) {
  char t[RANGE_TEXT_BYTES] = {};
  size_t n = 0;
  auto put = [&](const char16_t* s, int len) {
    // The bound keeps the last byte free for the closing zero, however long the limit texts are.
    for (int i = 0; i < len && n + 1 < sizeof t; ++i) t[n++] = char(s[i] & 0xFF);
  };
  if (lowLen > 0) {
    put(low, lowLen);
    put(u" ~ ", 3);
    put(high, highLen);
  }
  t[n] = 0;
  WriteSysBytes(SYS_RANGE_TEXT, t, n + 1);
}

// Input mode and word 220 of an in-place input by display kind; false leaves both as they are.
bool InputKind(uint8_t kind, bool fraction, uint8_t* mode, uint16_t* word) {
  switch (kind) {
    case 0: case 1: case 16: *mode = 0, *word = fraction ? 5 : 1; return true;
    case 2: case 3: case 6: case 17: case 30: *mode = 0, *word = fraction ? 7 : 3; return true;
    case 8: case 9: case 18: *mode = 1, *word = 9; return true;
    case 10: case 11: *mode = 2, *word = 0; return true;
    case 12: *mode = 3, *word = fraction ? 21 : 17; return true;
    default: return false;
  }
}

namespace {

// The value of the entry in the form the device stores it (the Cancel write's value).
uint32_t DeviceForm(uint8_t type, const NumericEntryState* st) { return SignedBcd(type) ? st->rawValue : st->value; }

// The value in the device form by data type; false for a BCD value with too many digits.
bool Encode(uint8_t type, uint32_t v, uint32_t* out) {
  switch (type) {
    // BCD16 holds four decimal digits: 1234 becomes 0x1234, while 10000 is refused.
    case DT_BCD16: if (v > 9999) return false; *out = BinToBcd16(v); return true;
    case DT_BCD32: if (v > 99999999) return false; *out = BinToBcd32(v); return true;
    case DT_SBCD16_SIGNBIT: *out = BinToSBcd16_SignBit(int16_t(v)); return true;
    case DT_SBCD32_SIGNBIT: *out = BinToSBcd32_SignBit(int32_t(v)); return true;
    case DT_SBCD16_SIGNDIGIT: *out = BinToSBcd16_SignDigit(int16_t(v)); return true;
    case DT_SBCD32_SIGNDIGIT: *out = BinToSBcd32_SignDigit(int32_t(v)); return true;
    case DT_UINT8: case DT_UINT8_ALT: case DT_INT8: *out = v & 0xFF; return true;
    // The value arrives as the bits of a 32-bit float and is packed to 16 bits only here.
    case DT_FLOAT16: *out = FloatToPacked16(FloatFromBits(v)); return true;
    default: *out = v; return true;
  }
}

// Four bytes are copied whatever the data type, so the slot must have been allocated with at least
// that size, as the callers here do.
void PutWord(ReqSlot* slot, uint32_t v) { std::memcpy(slot->data, &v, 4); }
uint32_t GetWord(const ReqSlot* slot) {
  uint32_t v = 0;
  if (slot && slot->data) std::memcpy(&v, slot->data, 4);
  return v;
}

// Posts the notification record; false when it is busy or the post failed.
bool PostNotice(EntryNoticeRec* n, uint16_t kind, uint32_t value) {
  // The message carries the record itself, not a copy, so its fields must stay untouched while
  // busy is set.
  if (n->busy) return false;
  n->kind = kind;
  n->value = value;
  // Set before the post, because the receiver may take the record as soon as it is queued. A
  // failed post takes the mark back, or later notices would be refused.
  n->busy = 1;
  if (!PostMsg(PANEL_TASK_ID, n)) {
    n->busy = 0;
    return false;
  }
  return true;
}

void RunCommand(ScrRec* r, uint32_t offset) {
  // A weak function that nothing linked defines has a null address, so the command is then skipped
  // instead of calling through null.
  if (!offset || !r || !r->macroBlock || !&RunCmdSync) return;
  RunCmdSync(offset, r, r->macroBlock, reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SUB_MACROS]));
}

// Steps 1 to 5 of a write: the command, the request, the notification write and the login.
int SendEntryWrite(ScrRec* r, const NumEntryCfg& c, ReqSlot* slot) {
  // The flag decides on which side of the request the command runs. When it runs first, it has
  // taken effect even if the request then fails. Otherwise a failed request skips the command too,
  // and in both cases the notification write and the login.
  const bool first = (c.Flags() & NE_CMD_FIRST) != 0;
  if (first) RunCommand(r, c.Command());
  if (!SendDeviceRequest(r, c.Desc(), (c.Flags() & NE_REPLY) ? 1 : 0, slot, c.Index())) return -5;
  if (!first) RunCommand(r, c.Command());
  // 65535 stands for no notification write.
  if (c.ActionDesc() != 65535)
    if (const uint8_t* d = ScrDesc(r, c.ActionDesc()))
      SendWriteAction(d, (c.Flags() & NE_NOTICE_FLAG) ? 1 : 0, c.ActionWord() & 0xFFFF);
  if (c.Flags() & NE_LOGIN_AS_OBJECT) SetCurrentUser(USER_OBJECT, c.LoginLevel());
  return 0;
}

// Does nothing unless the input was in place. The focused object is redrawn while the focus still
// names it, and the focus is dropped only when the screen's configuration byte is 0.
void EndTarget(ScrRec* r, const NumEntryCfg& c) {
  if (!(c.Flags() & NE_IN_PLACE) || !r) return;
  if (r->focus < r->objCount) RefreshObj(r->focus);
  if (r->config && ScrCfg(r->config).U8<kScrNextEntry>() == 0) r->focus = NO_ENTRY;
}

}  // namespace

bool EntryDeviceForm(uint8_t type, uint32_t value, uint32_t* out) { return Encode(type, value, out); }

// The same pattern is read by type: 0xFFFF is -1 for type 2 and lies within -5 to 5, but is 65535
// for type 0. Both ends count as inside. A NaN fails the float comparison, and a type not listed
// passes. Mind the argument order, high before low.
int IsInRange(uint32_t v, uint32_t high, uint32_t low, uint8_t type) {
  auto in = [](auto x, auto lo, auto hi) { return lo <= x && x <= hi ? 1 : 0; };
  switch (type) {
    case 0: case 4: case 14: return in(uint16_t(v), uint16_t(low), uint16_t(high));
    case 1: case 5: case 15: return in(v, low, high);
    case 2: case 20: case 22: return in(int16_t(v), int16_t(low), int16_t(high));
    case 3: case 21: case 23: return in(int32_t(v), int32_t(low), int32_t(high));
    case 6: case 24: return in(FloatFromBits(v), FloatFromBits(low), FloatFromBits(high));
    case 12: case 18: return in(uint8_t(v), uint8_t(low), uint8_t(high));
    case 19: return in(int8_t(v), int8_t(low), int8_t(high));
    default: return 1;
  }
}

// Builds the texts of the value and its limits first, then either fills the shared input buffer
// for an in-place input (answer 2) or hands everything to StartInputByType (answer 0). A touch
// outside the frame answers 0 as well, so 0 alone does not tell that an input began.
int StartInput_NumericEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state, int mode) {
  const NumEntryCfg c(cfg);
  NumericEntryState* st = Ent(state);
  ScrRec* r = GetCurScrRec();
  const PanelRect f = c.FrameRect();
  const bool touch = mode == 0;
  CountedTextBuf<48> text;
  const int n = StartText(c, st, text);
  uint32_t lo, hi;
  EntryLimits(c, st, &lo, &hi);
  NumFormat lf = CurrentFormat(cfg, st);
  CountedTextBuf<48> lowText, highText;
  const uint8_t type = lf.dataType;
  // A limit that cannot be formatted becomes an empty text rather than stopping the input.
  if (Num2Str(ForNum2Str(type, lo), lf, lowText, 0) < 0) lowText.ref().Clear();
  if (Num2Str(ForNum2Str(type, hi), lf, highText, 0) < 0) highText.ref().Clear();
  // Only mode 0 tests the point; other modes start the input whatever x and y hold.
  if (touch && !Inside(f, x, y)) {
    if (!(c.Flags() & NE_IN_PLACE)) st->pending = 0;
    if (r && r->focus < r->objCount) RefreshObj(r->focus);
    return 0;
  }
  Keypad().fraction = lf.fractionDigits;
  // Saved at every start, so that a Cancel write never sends a stale value.
  st->startValue = DeviceForm(type, st);
  if (c.Flags() & NE_IN_PLACE) {
    // The characters start one cell into the buffer, hence cells + 1 with the count passed apart.
    FillInputBufferBytes(-1, n, text.cells + 1, INPUT_EDIT_VALUE);
    WriteRangeText(lowText.cells + 1, lowText.count(), highText.cells + 1, highText.count());
    uint8_t im;
    uint16_t w;
    // Step mode takes precedence over the state chosen by display kind. A kind that InputKind does
    // not know leaves the mode word alone, and the keypad state too unless step mode is on.
    if (InputKind(lf.displayKind, lf.fractionDigits != 0, &im, &w)) {
      Keypad().state = (c.Flags() & NE_STEP_MODE) ? kModeStep : im;
      WriteSysWord(SW_KEYPAD_MODE, w);
    } else if (c.Flags() & NE_STEP_MODE) {
      Keypad().state = kModeStep;
    }
    if (r) {
      ArmOrDisarmTimedClose(r->number, c.IdleTimeout());
      r->inputState = (c.Flags() & NE_STEP_MODE) ? 6 : 4;
    }
    return 2;
  }
  // The frame is relative to its screen, so the origin is added: left 20 on a screen at 100 gives
  // 120.
  int32_t ox = 0, oy = 0;
  GetScrOrigin(&ox, &oy);
  const uint16_t kp = (c.Flags() & NE_OWN_KEYPAD) ? c.KeypadScreen() : 0;
  StartInputByType(lf.displayKind, lf.fractionDigits, n, text.cells + 1, lowText.count(), lowText.cells + 1,
                   highText.count(), highText.cells + 1, 0, f.left + ox, f.right + ox, f.top + oy, c.IdleTimeout(),
                   mode, kp, (c.Flags() & NE_BESIDE) ? 1 : 0);
  return 0;
}

// Turns the typed text into a filled request slot, then writes it or parks it. Answers 0 when
// written, 1 when a confirm window was opened, 3 when a login must come first, and a negative code
// when refused. After 1 or 3 the slot stays in st->req, where WriteNumericEntry finds it later.
int CommitInput_NumericEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int keepFocus) {
  const NumEntryCfg c(cfg);
  NumericEntryState* st = Ent(state);
  // A slot still out blocks a new commit, which keeps the entry to one write at a time.
  if (st->req) return -13;
  const NumFormat f = CurrentFormat(cfg, st);
  const uint8_t type = f.dataType;
  char text[INPUT_TEXT_MAX + 1];
  InputBufferText(text);
  ReqSlot* slot = nullptr;
  if (f.displayKind == DK_IPV4) {
    uint32_t ip = 0;
    if (const int rc = Str2IpAddress(text, &ip); rc != 0) return rc;
    slot = AllocReqBuf(4, &st->req);
    if (!slot) return -9;
    st->req = reinterpret_cast<uintptr_t>(slot);
    PutWord(slot, ip);
  } else {
    if (f.displayKind > 30) return -1;
    uint32_t v = 0;
    // Parsing and all range checks come before the allocation, so their early returns have no slot
    // to give back.
    if (const int rc = Str2Num_byDataType(text, f.fractionDigits, &v, f.displayKind); rc != 0) return rc;
    // BCD limits are BCD patterns: the range check compares the value's pattern.
    uint32_t checked = v;
    // BCD patterns sort like their numbers, as 0x0099 lies below 0x0100 for 99 and 100, so
    // comparing patterns gives the right order.
    if (type == DT_BCD16) {
      if (v > 9999) return -1;
      checked = BinToBcd16(v);
    } else if (type == DT_BCD32) {
      if (v > 99999999) return -1;
      checked = BinToBcd32(v);
    }
    uint32_t lo, hi;
    EntryLimits(c, st, &lo, &hi);
    if (!IsInRange(checked, hi, lo, type)) return -1;
    // Unscaling must follow the range check, because EntryLimits gave the limits in displayed
    // units.
    if (c.Scaling()) v = Unscaled(v, type, c.Gain(), c.Offset());
    uint32_t device = 0;
    // Digits are tested again because unscaling can add some: with gain 0.01 a typed 500 becomes
    // 50000, too long for BCD16.
    if (!Encode(type, v, &device)) return -1;
    slot = AllocReqBuf(4, &st->req);
    if (!slot) return -9;
    st->req = reinterpret_cast<uintptr_t>(slot);
    PutWord(slot, device);
  }
  // The login is asked before the confirm mode is looked at, so it wins when both are configured.
  if (c.Flags() & NE_CONFIRM_BY_LOGIN) {
    SetInlineInputTarget(r, OBJ_NUMERIC_ENTRY, cfg, state, 0);
    // Byte 2 of the enable record is the level; LoginAnswer puts the same byte into the same
    // system word.
    if (st->enable.rec) WriteSysWord(kSwLoginLevel, st->enable.rec[2]);
    return 3;
  }
  if (c.ConfirmMode()) {
    const PanelRect fr = c.FrameRect();
    OpenConfirmWindow(r, OBJ_NUMERIC_ENTRY, cfg, state, 0, (fr.left + fr.right) / 2, (fr.top + fr.bottom) / 2);
    return 1;
  }
  // The length is remembered only on the direct path, after both confirmations have been ruled
  // out. Eight characters pass; nine free the slot and refuse the input.
  if (st->enteredMode) {
    const size_t len = strnlen(text, INPUT_TEXT_MAX);
    if (len > 8) {
      FreeReqSlot(slot);
      return -1;
    }
    SetEnteredLength(st->enteredIndex, uint8_t(len));
  }
  // The notice goes out before the device write and carries the value in device form. If it cannot
  // be posted, nothing is sent to the device.
  if (st->notice && !PostNotice(st->notice, Keypad().state == kModeStep ? 4 : 5, GetWord(slot))) {
    FreeReqSlot(slot);
    return -12;
  }
  return WriteNumericEntry(r, cfg, state, 0, keepFocus);
}

// Sends the slot left in st->req, whoever filled it. -5 means either that no slot was waiting or
// that the request was refused. With confirmed set it only clears pending: no early display and no
// change of focus.
int WriteNumericEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed, int keep) {
  const NumEntryCfg c(cfg);
  NumericEntryState* st = Ent(state);
  ReqSlot* slot = Pending(st);
  if (!slot) return -5;
  // Copied out now, because the slot may be gone once SendEntryWrite returns.
  const uint32_t written = GetWord(slot);
  const uint8_t type = CurrentFormat(cfg, st).dataType;
  // Whether the value may be shown at once is decided before a local write frees the slot.
  const bool showNow = !confirmed && !ReadBackOption && Keypad().state != kModeStep && Keypad().open && IsAddressReadOnly(r, c.Desc()) == 1 &&
                       !SignedBcd(type);
  if (SendEntryWrite(r, c, slot) != 0) return -5;
  if (confirmed) {
    st->pending = 0;
    return 0;
  }
  if (showNow) {
    st->value = written;
    // Arms the read-back skip counter, unless the start options turn it off.
    if (!SkipCounterOff()) st->skip = 2;
  }
  // With keep set, pending and the focus survive the write, so the input can go on.
  if (!keep) {
    st->pending = 0;
    EndTarget(r, c);
  }
  return 0;
}

// Drops the result code; arg is passed on as the keep flag.
void WriteObjValue(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed, int arg) {
  WriteNumericEntry(r, cfg, state, confirmed, arg);
}

// Without the cancel flag this just ends the input. With it, the value saved at the start is sent
// through WriteNumericEntry, so the configured command, notification write and login run for a
// cancel as well.
int WriteObjValue_Req(ScrRec* r, const uint8_t* cfg, uint8_t* state) {
  const NumEntryCfg c(cfg);
  NumericEntryState* st = Ent(state);
  if (!(c.Flags() & NE_CANCEL_WRITES)) {
    st->pending = 0;
    if (!Keypad().open && r) {
      if (r->focus < r->objCount) RefreshObj(r->focus);
      r->focus = NO_ENTRY;
    }
    return 0;
  }
  // A write still out keeps the slot: a second one would take over its owner word.
  if (st->req) return -13;
  if (st->notice && !PostNotice(st->notice, 6, st->startValue)) return -12;
  ReqSlot* slot = AllocReqBuf(4, &st->req);
  if (!slot) return -9;
  st->req = reinterpret_cast<uintptr_t>(slot);
  // The start value was saved in device form, so it needs neither unscaling nor Encode.
  PutWord(slot, st->startValue);
  return WriteNumericEntry(r, cfg, state, 0, 0);
}

namespace {

template <typename T>
T Step(T v, T step, T low, T high, int down, int wrap) {
  using W = std::conditional_t<std::is_floating_point_v<T>, double, int64_t>;
  // The sum is formed in a wider type so that it cannot wrap. For uint8_t, 250 + 10 is 260, which
  // does not fit and yields the high limit, or the low one with wrap set; in 8 bits it would have
  // become 4.
  const W n = down ? W(v) - W(step) : W(v) + W(step);
  const bool fits = n >= W(std::numeric_limits<T>::lowest()) && n <= W(std::numeric_limits<T>::max());
  if (!down) return fits && n <= W(high) ? T(n) : (wrap ? low : high);
  // Only the limit in the direction of travel is tested: a value of 120 above a high limit of 100
  // steps down by 5 to 115, not to 100.
  return fits && n >= W(low) ? T(n) : (wrap ? high : low);
}

// The entry's limits in device units.
void DeviceLimits(const NumEntryCfg& c, const NumericEntryState* st, uint32_t* low, uint32_t* high) {
  *low = st->low, *high = st->high;
  // Without scaling, or with raw limits, the stored limits are in device units already.
  if (!c.Scaling() || c.RawLimits()) return;
  const uint8_t type = CurrentFormat(c.data(), st).dataType;
  *low = Unscaled(st->low, type, c.Gain(), c.Offset());
  *high = Unscaled(st->high, type, c.Gain(), c.Offset());
}

}  // namespace

// Steps the stored value in device units, so with gain 0.1 a step of 1 moves the display by 0.1.
// It skips the keypad, the confirmations and the notice record and goes straight to
// SendEntryWrite. The caller must make sure that st->req is empty, as StepNumericEntryValue does.
void StepDeviceValue(const uint8_t* cfg, uint8_t* state, int down, uint32_t step, int wrap) {
  const NumEntryCfg c(cfg);
  NumericEntryState* st = Ent(state);
  ReqSlot* slot = AllocReqBuf(4, &st->req);
  if (!slot) return;
  st->req = reinterpret_cast<uintptr_t>(slot);
  const uint8_t type = CurrentFormat(c.data(), st).dataType;
  uint32_t lo, hi;
  DeviceLimits(c, st, &lo, &hi);
  const uint32_t v = st->value;
  uint32_t out = 0;
  switch (type) {
    case 0: case 14: out = Step<uint16_t>(uint16_t(v), uint16_t(step), uint16_t(lo), uint16_t(hi), down, wrap); break;
    // The cast back to unsigned keeps the sign out of the upper half: -1 is sent as 0x0000FFFF.
    case 2: out = uint16_t(Step<int16_t>(int16_t(v), int16_t(step), int16_t(lo), int16_t(hi), down, wrap)); break;
    case 1: case 15: out = Step<uint32_t>(v, step, lo, hi, down, wrap); break;
    case 3: out = uint32_t(Step<int32_t>(int32_t(v), int32_t(step), int32_t(lo), int32_t(hi), down, wrap)); break;
    case 12: case 18: out = Step<uint8_t>(uint8_t(v), uint8_t(step), uint8_t(lo), uint8_t(hi), down, wrap); break;
    case 19: out = uint8_t(Step<int8_t>(int8_t(v), int8_t(step), int8_t(lo), int8_t(hi), down, wrap)); break;
    // Stepping happens on decoded numbers: 0x0099 is 99, plus 1 is 100, written as 0x0100. Adding
    // to the pattern would give 0x009A, which is not BCD.
    case DT_BCD16: case DT_BCD32: {
      // The stored BCD limits, decoded for the comparison; a limit taken is written as stored.
      const bool w16 = type == DT_BCD16;
      const uint32_t bv = w16 ? Bcd16ToBin(uint16_t(v)) : Bcd32ToBin(v);
      const uint32_t bl = w16 ? Bcd16ToBin(uint16_t(st->low)) : Bcd32ToBin(st->low);
      const uint32_t bh = w16 ? Bcd16ToBin(uint16_t(st->high)) : Bcd32ToBin(st->high);
      const uint32_t top = w16 ? 9999 : 99999999;
      // The cap keeps the result within the digits the type can hold, even if the high limit
      // decodes to more.
      const uint32_t n = Step<uint32_t>(bv, step, bl, std::min(bh, top), down, wrap);
      out = n == bl ? st->low : n == std::min(bh, top) && n == bh ? st->high : (w16 ? BinToBcd16(n) : BinToBcd32(n));
      break;
    }
    // Step works on the plain signed number, and Encode then builds the sign form of the type.
    case 20: case 22: Encode(type, uint32_t(Step<int16_t>(int16_t(v), int16_t(step), int16_t(lo), int16_t(hi), down, wrap)), &out); break;
    case 21: case 23: Encode(type, uint32_t(Step<int32_t>(int32_t(v), int32_t(step), int32_t(lo), int32_t(hi), down, wrap)), &out); break;
    case DT_FLOAT: out = FloatToBits(Step<float>(FloatFromBits(v), float(step), FloatFromBits(lo), FloatFromBits(hi), down, wrap)); break;
    case DT_FLOAT16: {
      const float f = Step<float>(Packed16ToFloat(uint16_t(v)), float(step), Packed16ToFloat(uint16_t(lo)),
                                  Packed16ToFloat(uint16_t(hi)), down, wrap);
      out = FloatToPacked16(f);
      break;
    }
    // A type without a stepping rule writes its value back unchanged.
    default: out = v; break;
  }
  PutWord(slot, out);
  SendEntryWrite(st->scr ? st->scr : GetCurScrRec(), c, slot);
}

// Answers 1 once the step was handed on, which does not prove that a request went out. Wrap is 0,
// so stepping stops at the limits.
int StepNumericEntryValue(uint16_t objIndex, int down, uint32_t step) {
  ScrRec* r = GetCurrentScr();
  if (!r || !r->objs || objIndex >= r->objCount) return 0;
  const ObjEntry& e = r->objs[objIndex];
  if (e.type != OBJ_NUMERIC_ENTRY || !e.state) return 0;
  NumericEntryState* st = Ent(e.state);
  if (st->status != 0 || !st->visible || !st->enable.enabled || st->req) return 0;
  StepDeviceValue(e.config, e.state, down, step, 0);
  return 1;
}

// Logs the number in brackets, so 42 becomes "(42)". Signed BCD is decoded first, because the slot
// holds the device pattern.
void LogValueOperation(const ReqSlot* slot, uint32_t v, const NumFormat& format) {
  NumFormat f = format;
  if (SignedBcd(f.dataType)) SBcdToBin_byDataType(&v, f.dataType, v);
  CountedTextBuf<40> num;
  if (Num2Text(v, &f, num) < 0) num.ref().Clear();
  char16_t t[48];
  size_t n = 0;
  t[n++] = u'(';
  for (char16_t ch : num.view())
    if (n < 45) t[n++] = ch;
  t[n++] = u')';
  t[n] = 0;
  uint16_t rec[30];
  LogObjOperation(slot, rec, CountedText(t, rec, 30));
}

void OnReply_NumericEntry(const uint8_t* cfg, void* reply) {
  const NumEntryCfg c(cfg);
  const auto* slot = static_cast<const ReqSlot*>(reply);
  if (!(c.Flags() & NE_REPLY) || !slot) return;
  NumFormat f = c.Format();
  if (c.DynamicFormat()) {
    // The screen may have closed or changed before the reply came, so the object is looked up
    // afresh and its type checked before its state is read. Otherwise the configured format
    // serves.
    if (ScrRec* r = FindOpenScr(slot->obj.screen); r && r->objs && slot->obj.objIndex < r->objCount) {
      const ObjEntry& e = r->objs[slot->obj.objIndex];
      if (e.type == OBJ_NUMERIC_ENTRY && e.state) f = Ent(e.state)->format;
    }
  }
  LogValueOperation(slot, GetWord(slot), f);
}
