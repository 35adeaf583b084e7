// The text entry (type 34): its text shown like the display's, the input on a text, pinyin or
// Arabic keypad window or the system text dialog, and the write of the new text.
#include "engine/objects/text_objects.h"
#include "engine/objects/text_show.h"
#include "engine/text/device_text.h"

#include <algorithm>
#include <cstring>

#include "engine/core/confirm_window.h"
#include "engine/core/keypad_input.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/rect_algebra.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_origin.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/core/sys_windows.h"
#include "engine/core/user_table.h"
#include "engine/logging/op_log.h"
#include "engine/objects/numeric_entry.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/text_objects.h"
#include "engine/objects/text_show.h"
#include "engine/text/aligned_text.h"
#include "engine/text/dbcs.h"
#include "engine/text/device_text.h"
#include "engine/text/labels.h"
#include "engine/text/obj_frame.h"
#include "engine/text/shape_library.h"
#include "req_slot.h"

using namespace textobj;

namespace {

// A failed read, unless NoValueDisplayOption is 0, sets status 2. Touches are refused in that
// state, since both touch handlers ask for status 0.
constexpr uint32_t EV_READ_FAILED = 105;
constexpr uint32_t kDrawLabel = 0x1, kDrawContent = 0x8;
constexpr size_t kScrNextEntry = 247;
constexpr int kDialogTextMax = 127;

// Read-only view of the entry's configuration record by byte offset. Bounds lies at offset 4 as in
// the display's record, which lets both types share DisplayBounds; other fields, such as the
// flags, lie elsewhere.
class TextEntryCfg : public FixedRec<TEXT_ENTRY_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  PanelRect Bounds() const { return {I32<4>(), I32<8>(), I32<12>(), I32<16>()}; }
  PanelRect Frame() const { return {I32<20>(), I32<24>(), I32<28>(), I32<32>()}; }
  uint16_t AreaWidth() const { return U16<48>(); }
  uint16_t ColourE() const { return U16<50>(); }
  uint16_t ColourF() const { return U16<52>(); }
  uint8_t Length() const { return U8<54>(); }
  uint8_t Font() const { return U8<55>(); }
  uint8_t Align() const { return U8<57>(); }
  uint8_t ConfirmMode() const { return U8<58>(); }
  uint8_t IdleTimeout() const { return U8<59>(); }
  PanelRect TextRect() const { return {I32<60>(), I32<64>(), I32<68>(), I32<72>()}; }
  uint16_t Desc() const { return U16<84>(); }
  uint16_t Index() const { return U16<86>(); }
  uint16_t Label() const { return U16<88>(); }
  uint16_t EnableIndex() const { return U16<90>(); }
  uint16_t VisibilityIndex() const { return U16<92>(); }
  uint8_t Method() const { return U8<95>(); }
  uint32_t Flags() const { return U32<96>(); }
  uint8_t LoginLevel() const { return U8<102>(); }
  uint8_t LogKind() const { return U8<103>(); }
  uint16_t KeypadScreen() const { return U16<104>(); }
  uint8_t GlyphFont() const { return U8<106>(); }
  // This word overlaps ActionDesc: on a little-endian machine offset 110 is its upper half, and
  // WriteTextEntry masks out the lower half for the action.
  uint32_t ActionWord() const { return U32<108>(); }
  uint16_t ActionDesc() const { return U16<110>(); }
  bool Has(uint32_t f) const { return (Flags() & f) != 0; }
  bool Wide() const { return Has(TE_WIDE); }
  // Characters typed on the pinyin and Arabic keypads are 16-bit, and wide text with the glyph
  // font comes from the 16-bit buffer; other text from the 8-bit one.
  bool Source16() const {
    return Method() == TIM_PINYIN || Method() == TIM_ARABIC || (Has(TE_GLYPH_FONT) && Wide());
  }
  // Device bytes of the text: twice the length for wide, dialog (UTF-16) and double-byte text.
  size_t TextBytes() const { return size_t(Length()) * (Wide() || Method() == TIM_DIALOG || Has(TE_DOUBLE_BYTE) ? 2 : 1); }
};

TextEntryState* St(uint8_t* s) { return reinterpret_cast<TextEntryState*>(s); }
// st->req holds the address of the request slot as an integer; 0 means that no write is prepared.
ReqSlot* Pending(const TextEntryState* st) { return reinterpret_cast<ReqSlot*>(st->req); }
bool Inside(const PanelRect& f, int32_t x, int32_t y) { return x >= f.left && x <= f.right && y >= f.top && y <= f.bottom; }
TextByteOrder Order(const TextEntryCfg& c) { return OrderOf(c.Flags(), 0x100, 0x20000); }

// Rearranges the finished bytes in place for the device. With ORDER_SWAP_BYTES, 41 42 becomes 42
// 41; an odd last byte would stay where it is, and CommitInput_TextEntry passes whole words.
void PutOrder(uint8_t* b, size_t n, TextByteOrder order) {
  switch (order) {
    case ORDER_SWAP_BYTES:
      for (size_t i = 0; i + 1 < n; i += 2) std::swap(b[i], b[i + 1]);
      break;
    case ORDER_SWAP_WORDS: SwapWordsInPlace(b, n); break;
    case ORDER_REVERSE4: Reverse4InPlace(b, n); break;
    default: break;
  }
}

// The typed text as 16-bit characters, up to its first zero.
size_t TypedUnits(const TextEntryCfg& c, char16_t* out, size_t room) {
  size_t n = 0;
  if (c.Source16()) {
    uint8_t buf[WIDE_BUF_UNITS * 2] = {};
    ReadSysBytes(SYS_WIDE_BUF, buf, sizeof buf);
    // Unit 0 is not text: reading starts at unit 1, just as the display starts its 16-bit text in
    // input-buffer mode.
    for (size_t i = 1; i < WIDE_BUF_UNITS && n < room; ++i) {
      uint16_t u;
      std::memcpy(&u, buf + 2 * i, 2);
      if (!u) break;
      out[n++] = char16_t(u);
    }
    return n;
  }
  char t[INPUT_TEXT_MAX + 1];
  InputBufferText(t);
  // The cast to uint8_t stops sign extension: byte E9 becomes 00E9, not FFE9.
  for (size_t i = 0; t[i] && n < room; ++i) out[n++] = char16_t(uint8_t(t[i]));
  return n;
}

// The end of the write: the in-place input gives up its target, others their pending mark.
void EndTarget(ScrRec* r, const TextEntryCfg& c, TextEntryState* st) {
  if (!c.Has(TE_IN_PLACE)) {
    st->pending = 0;
    return;
  }
  if (!r) return;
  if (r->focus < r->objCount) RefreshObj(r->focus);
  if (r->config && ScrCfg(r->config).U8<kScrNextEntry>() == 0) r->focus = NO_ENTRY;
}

// Confirmation by login, the confirmation window or the write at once.
int Confirm(ScrRec* r, const TextEntryCfg& c, uint8_t* state) {
  TextEntryState* st = St(state);
  if (c.Has(TE_CONFIRM_BY_LOGIN)) {
    SetInlineInputTarget(r, OBJ_TEXT_ENTRY, c.data(), state, 0);
    if (st->enable.rec) WriteSysWord(SW_LOGIN_LEVEL, st->enable.rec[2]);
    return 3;
  }
  if (c.ConfirmMode()) {
    const PanelRect f = c.Frame();
    OpenConfirmWindow(r, OBJ_TEXT_ENTRY, c.data(), state, 0, (f.left + f.right) / 2, (f.top + f.bottom) / 2);
    return 1;
  }
  return WriteTextEntry(r, c.data(), state, 0);
}

}  // namespace

// Works like DisplayText, but an entry's text has no head: it starts at unit 0, and TE_MASKED
// alone decides on masking.
bool EntryText(const uint8_t* cfg, TextEntryState* st, TextRun out) {
  const TextEntryCfg c(cfg);
  out.Clear();
  if (st->status == 1) return false;
  if (st->status == 2) {
    if (NoValueDisplayOption != 2) return false;
    for (uint8_t i = 0; i < c.Length(); ++i) out.Append(u'?');
    return true;
  }
  TextLook look;
  look.wide = c.Wide() || c.Has(TE_DOUBLE_BYTE);
  look.high8 = c.Has(TE_HIGH_8BIT);
  look.unit16 = c.Has(TE_GLYPH_FONT) || c.Method() == TIM_DIALOG || c.Has(TE_DOUBLE_BYTE) ||
                (c.Wide() && c.Source16());
  look.doubleByte = c.Has(TE_DOUBLE_BYTE);
  // The input method byte also serves as the charset, here and in the glyph drawing.
  look.charset = c.Method();
  look.masked = c.Has(TE_MASKED);
  ShowText(look, st->raw, 0, st->chars, nullptr, 0, out);
  return true;
}

void Init_TextEntry(const uint8_t* cfg, uint8_t* state) {
  const TextEntryCfg c(cfg);
  TextEntryState* st = St(state);
  std::memset(st, 0, sizeof *st);
  // Status 1 keeps the entry untouchable and without text until its first data arrives.
  st->status = 1;
  st->visible = InitVisibility(c.VisibilityIndex());
  InitEnable(c.EnableIndex(), &st->enable);
  st->chars = c.Length();
}

void Draw_TextEntry(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const TextEntryCfg c(cfg);
  TextEntryState* st = St(state);
  if (!st->visible) return;
  // The two colours change places while an input is pending, which marks the entry being edited
  // until pending is cleared.
  const uint16_t bg = st->pending ? c.ColourF() : c.ColourE(), fg = st->pending ? c.ColourE() : c.ColourF();
  if (!c.Has(TE_NO_FRAME)) {
    if ((flags & kDrawLabel) && c.Label()) DrawObjectLabel(c.Label());
    uint32_t w[3];
    std::memcpy(w, cfg + 36, sizeof w);
    const PanelRect f = c.Frame();
    DrawObjFrame(f.left, f.top, f.right, f.bottom, w[0], w[1], w[2], uint32_t(bg) << 16, 0, flags);
  }
  if (flags & kDrawContent) {
    CountedTextBuf<TEXT_RAW_MAX> text;
    if (EntryText(cfg, st, text)) {
      const PanelRect t = c.TextRect();
      const int32_t r[4] = {t.left, t.top, t.right, t.bottom};
      const int32_t width = c.AreaWidth() ? c.AreaWidth() : t.right - t.left + 1;
      auto* s = reinterpret_cast<uint16_t*>(text.cells);
      if (c.Has(TE_GLYPH_FONT))
        DrawGlyphRunAligned(s, c.GlyphFont(), c.Method(), fg, c.Align(), r, width, 1, bg, 0);
      else
        DrawTextInRect(s, r, c.Font(), fg, c.Align(), width, 1, bg);
    }
  }
  // Drawn last, so that the mark lies over the frame and the text.
  if (!st->enable.enabled && c.Has(TE_INTERLOCK_MARK)) {
    const PanelRect f = c.Frame();
    DrawInterlockMark(f.left, f.top, f.right, f.bottom);
  }
}

int32_t Notify_TextEntry(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const TextEntryCfg c(cfg);
  TextEntryState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  const bool area = c.Has(TE_NO_FRAME);
  const int32_t redraw = area ? REDRAW_AREA : REDRAW_VALUE, changed = area ? REDRAW_AREA : REDRAW_FULL;
  switch (code) {
    case EV_DATA: {
      const size_t n = std::min(c.TextBytes(), TEXT_RAW_MAX);
      const bool fresh = TakeDeviceText(st->raw, static_cast<const uint8_t*>(data), len, n, Order(c));
      // Equal bytes are skipped only when they are already on show; after status 1 or 2 they must
      // still be drawn.
      if (!fresh && st->status == 0) return REDRAW_NONE;
      st->status = 0;
      st->raw[n] = st->raw[n + 1] = 0;
      const bool unit16 = (c.Wide() && (c.Source16() || c.Method() == TIM_DIALOG)) || c.Method() == TIM_DIALOG;
      st->chars = uint8_t(CharsToShow(st->raw, n, 0, c.Has(TE_DOUBLE_BYTE) ? uint16_t(n) : c.Length(),
                                      c.Has(TE_ENDS_AT_ZERO), unit16 && !c.Has(TE_DOUBLE_BYTE), c.Has(TE_DOUBLE_BYTE)));
      // Double-byte text without an end mark shows all its bytes: length 10 gives 20. The cap of
      // 255 is what the 8-bit count can hold.
      if (c.Has(TE_DOUBLE_BYTE) && !c.Has(TE_ENDS_AT_ZERO)) st->chars = uint8_t(std::min<size_t>(n, 255));
      return redraw;
    }
    case EV_ENABLE_DATA: return EnableEvent(&st->enable, code, data, len) ? changed : REDRAW_NONE;
    case EV_VISIBILITY_DATA: case EV_USER_LEVEL:
      // The enable state is passed along as well, since one event can change both visibility and
      // permission.
      return EntryVisibilityEvent(c.VisibilityIndex(), c.EnableIndex(), &st->enable, code, data, len, &st->visible, area);
    case EV_READ_FAILED:
      if (NoValueDisplayOption == 0) return REDRAW_NONE;
      st->status = 2;
      return redraw;
    default: return redraw;
  }
}

// Marks the entry as pending; the input itself starts on release, in TouchUp_TextEntry. A disabled
// entry goes to the login answer, unless it is confirmed by login, where the user is asked after
// typing.
int32_t TouchDown_TextEntry(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const TextEntryCfg c(cfg);
  TextEntryState* st = St(state);
  if (st->status != 0 || !st->visible) return -1;
  if (!st->enable.enabled && !c.Has(TE_CONFIRM_BY_LOGIN)) return LoginAnswer(&st->enable);
  st->pending = 1;
  return c.Has(TE_IN_PLACE) ? 1 : 0;
}

int32_t TouchUp_TextEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const TextEntryCfg c(cfg);
  TextEntryState* st = St(state);
  if (st->status != 0 || !st->visible) return -1;
  if (!st->enable.enabled && !c.Has(TE_CONFIRM_BY_LOGIN)) return -1;
  return StartInput_TextEntry(x, y, cfg, state, 0);
}

// Sliding off the frame drops the pending mark and redraws. Sliding back does not set it again.
int32_t TouchMove_TextEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  if (Inside(TextEntryCfg(cfg).Frame(), x, y)) return 0;
  St(state)->pending = 0;
  return REDRAW_FULL;
}

// Takes the shown text from raw and hands it to the input that the configuration selects. Mode 0
// is a touch and must end inside the frame; other modes ignore x and y. The result is 2 for
// in-place input and 0 otherwise, including a release outside.
int StartInput_TextEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state, int mode) {
  const TextEntryCfg c(cfg);
  TextEntryState* st = St(state);
  ScrRec* r = GetCurScrRec();
  const PanelRect f = c.Frame();
  const bool outside = mode == 0 && !Inside(f, x, y);
  if (outside) {
    if (!c.Has(TE_IN_PLACE)) st->pending = 0;
    if (r && r->focus < r->objCount) RefreshObj(r->focus);
    return 0;
  }
  const size_t n = std::min(c.TextBytes(), TEXT_RAW_MAX);
  // The shown text as the input's start, in 16-bit characters and as bytes.
  char16_t units[TEXT_RAW_MAX / 2 + 1] = {};
  size_t count = 0;
  if (c.Wide() || c.Method() == TIM_DIALOG) {
    // The second test keeps both bytes of a unit inside the n bytes held; a zero unit ends the
    // text early.
    for (; count < c.Length() && 2 * count + 1 < n; ++count) {
      uint16_t u;
      std::memcpy(&u, st->raw + 2 * count, 2);
      if (!u) break;
      units[count] = char16_t(u);
    }
  } else {
    for (; count < c.Length() && count < n && st->raw[count]; ++count) units[count] = char16_t(st->raw[count]);
  }
  char bytes[TEXT_RAW_MAX + 1] = {};
  // Keeps the low byte of each character, for the in-place input and the 8-bit keypad.
  for (size_t i = 0; i < count; ++i) bytes[i] = char(units[i] & 0xFF);
  // In-place input needs no window: the text goes into the input buffer, and the idle timeout is
  // armed for the current screen.
  if (c.Has(TE_IN_PLACE)) {
    FillInputBufferBytes2(c.Length(), int(count), bytes, INPUT_EDIT_VALUE);
    Keypad().keyOptions = c.IdleTimeout();
    if (const ScrRec* r = GetCurScrRec()) ArmOrDisarmTimedClose(r->number, c.IdleTimeout());
    return 2;
  }
  int32_t ox = 0, oy = 0;
  GetScrOrigin(&ox, &oy);
  switch (c.Method()) {
    case TIM_DIALOG:
      // At most kDialogTextMax characters are handed over. If the request cannot be posted no
      // input will follow, so the pending mark is taken back at once.
      if (!PostDialogRequest(c.Length(), units, int(std::min<size_t>(count, kDialogTextMax)), uintptr_t(f.left + ox),
                             uintptr_t(f.right + ox), uintptr_t(f.top + oy), cfg, state)) {
        st->pending = 0;
        if (r && r->focus < r->objCount) RefreshObj(r->focus);
      }
      break;
    case TIM_PINYIN: StartUnicodeInput(int(count), units, c.Length(), f.left + ox, f.right + ox, f.top + oy, c.IdleTimeout()); break;
    case TIM_ARABIC: StartRtlInput(int(count), units, c.Length(), f.left + ox, f.right + ox, f.top + oy, c.IdleTimeout()); break;
    default: {
      // Screen 0 is passed when the entry has no keypad of its own.
      const uint16_t kp = c.Has(TE_OWN_KEYPAD) ? c.KeypadScreen() : 0;
      // A password starts empty, under the head's password bit.
      const int password = c.Has(TE_MASKED) ? 1 : 0;
      // The flag after the coordinates must match the buffer: 1 with 16-bit units, 0 with bytes.
      if (c.Wide())
        StartTextInput(int(count), units, c.Length(), password, f.left + ox, f.right + ox, f.top + oy, 1, c.IdleTimeout(), kp,
                       mode);
      else
        StartTextInput(int(count), bytes, c.Length(), password, f.left + ox, f.right + ox, f.top + oy, 0, c.IdleTimeout(), kp,
                       mode);
      break;
    }
  }
  return 0;
}

// Builds the device bytes from the typed text in a request slot and passes them to Confirm. An
// occupied st->req returns -13, so a write still waiting is not overwritten; -9 means no slot
// could be had.
int CommitInput_TextEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int) {
  const TextEntryCfg c(cfg);
  TextEntryState* st = St(state);
  if (st->req) return -13;
  const bool wide = c.Wide(), dbcs = c.Has(TE_DOUBLE_BYTE) && !wide;
  const size_t len = c.Length();
  // The slot holds the text and, with the terminator flag, one more character.
  const size_t body = wide || dbcs ? 2 * len : len;
  const size_t size = body + (c.Has(TE_TERMINATOR) ? (wide ? 2 : 1) : 0);
  // Device words are written whole: an odd text takes the zero byte of its last word along.
  const size_t words = (size + 1) & ~size_t(1);
  ReqSlot* slot = AllocReqBuf(int(words), &st->req);
  if (!slot) return -9;
  st->req = reinterpret_cast<uintptr_t>(slot);
  uint8_t* out = slot->data;
  // The zeros pad a short text and form the terminator: "AB" with length 5 is sent as 41 42 00 00
  // 00 00, before any reordering.
  std::memset(out, 0, words);
  // Large enough for either source, the 16-bit buffer or the 8-bit one.
  char16_t units[WIDE_BUF_UNITS + INPUT_TEXT_MAX] = {};
  const size_t n = TypedUnits(c, units, std::size(units));
  if (wide) {
    for (size_t i = 0; i < n && i < len; ++i) {
      const uint16_t u = units[i];
      std::memcpy(out + 2 * i, &u, 2);
    }
  } else if (dbcs) {
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
      uint8_t pair[2];
      const int k = WideToDbcs(units[i], pair);
      // A two-byte character must fit whole. With body 4 and 3 bytes used, 3 + 2 exceeds 4, so the
      // text ends there and the last byte stays zero. Characters for which the conversion gives 0
      // are skipped.
      if (k == 2 && at + 2 <= body) {
        out[at++] = pair[1];
        out[at++] = pair[0];
      } else if (k == 1 && at < body) {
        out[at++] = pair[0];
      } else if (k != 0) {
        break;
      }
    }
  } else {
    for (size_t i = 0; i < n && i < len; ++i) out[i] = uint8_t(units[i]);
  }
  // Reordering comes after the text is complete and covers the padding too, because the swaps work
  // across whole words.
  PutOrder(out, words, Order(c));
  return Confirm(r, c, state);
}

// The dialog's counterpart of CommitInput_TextEntry, with the text given by pointer instead of
// read from the input buffer. Two bytes per character keep the size even, so no rounding is
// needed. A null text writes zeros.
int ApplyDialogText_TextEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, const char16_t* text) {
  const TextEntryCfg c(cfg);
  TextEntryState* st = St(state);
  if (st->req) return -13;
  const size_t len = c.Length(), size = 2 * len + (c.Has(TE_TERMINATOR) ? 2 : 0);
  ReqSlot* slot = AllocReqBuf(int(size), &st->req);
  if (!slot) return -9;
  st->req = reinterpret_cast<uintptr_t>(slot);
  std::memset(slot->data, 0, size);
  for (size_t i = 0; text && i < len && text[i]; ++i) {
    const uint16_t u = text[i];
    std::memcpy(slot->data + 2 * i, &u, 2);
  }
  return Confirm(r, c, state);
}

// Sends the prepared slot. The action, the change of user and the release of the target follow
// only after the request was accepted; on -5 none of them happens and the entry keeps its pending
// mark.
int WriteTextEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int) {
  const TextEntryCfg c(cfg);
  TextEntryState* st = St(state);
  ReqSlot* slot = Pending(st);
  if (!slot) return -5;
  if (!SendDeviceRequest(r, c.Desc(), c.Has(TE_REPLY) ? 1 : 0, slot, c.Index())) return -5;
  // 65535 stands for no action, and a descriptor the screen does not have is passed over.
  if (c.ActionDesc() != 65535)
    if (const uint8_t* d = ScrDesc(r, c.ActionDesc())) SendWriteAction(d, c.Has(TE_NOTICE_FLAG) ? 1 : 0, c.ActionWord() & 0xFFFF);
  if (c.Has(TE_LOGIN_AS_OBJECT)) SetCurrentUser(USER_OBJECT, c.LoginLevel());
  EndTarget(r, c, st);
  return 0;
}

// Leads to the same write that Confirm makes directly, for text already waiting in the slot; the
// result code is dropped.
void ExecuteObjectWrite(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed) {
  WriteTextEntry(r, cfg, state, confirmed);
}

// Logs the text from the slot once the device has answered. It needs TE_REPLY, the flag with which
// WriteTextEntry asks for a reply.
void OnReply_TextEntry(const uint8_t* cfg, void* reply) {
  const TextEntryCfg c(cfg);
  const auto* slot = static_cast<const ReqSlot*>(reply);
  if (!c.Has(TE_REPLY) || !slot) return;
  // A password is never logged: the record names the object and carries no text.
  if (c.Has(TE_MASKED) || !slot->data) {
    LogOperation(slot->obj.screen, slot->obj.objIndex, 0, nullptr, c.LogKind());
    return;
  }
  const size_t have = slot->fl.dataSize;
  const uint8_t m = c.Method();
  // The branches below copy at most 48 bytes, 24 units of two or 48 single ones, so zeros remain
  // behind the text.
  uint8_t text[64] = {};
  uint32_t bytes = 0;
  if (m == TIM_DIALOG || m == TIM_PINYIN || m == TIM_WIDE_LOG || m == TIM_ARABIC) {
    // Both bytes must be zero to end the text, since 41 00 is still a character.
    for (size_t i = 0; i < 24 && 2 * i + 1 < have && (slot->data[2 * i] || slot->data[2 * i + 1]); ++i, bytes += 2)
      std::memcpy(text + 2 * i, slot->data + 2 * i, 2);
  } else if (c.Wide()) {
    // Takes the first byte of each unit, so 41 00 42 00 is logged as 41 42.
    for (size_t i = 0; i < 48 && 2 * i + 1 < have; ++i, ++bytes) text[i] = slot->data[2 * i];
  } else {
    for (size_t i = 0; i < 48 && i < have && slot->data[i]; ++i, ++bytes) text[i] = slot->data[i];
  }
  LogOperation(slot->obj.screen, slot->obj.objIndex, bytes, text, c.LogKind());
}

namespace {
// The cast relies on PanelRect being four 32-bit values in the order left, top, right, bottom, as
// they lie in the record.
const PanelRect* DisplayBounds(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 4); }
const PanelRect* EntryFrame(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 20); }
// Gives the dispatcher access to the word in the state that holds the slot's address.
uintptr_t* PendingWord(uint8_t* state) { return &St(state)->req; }
}  // namespace

// Fills one column of handlers for each type. The state sizes must be those of the structs,
// because the Init functions clear that many bytes. The entry is redrawn by its bounds but touched
// by its frame, the rectangle that TouchMove_TextEntry and StartInput_TextEntry test as well.
void RegisterTextObjects() {
  ObjColumn d;
  d.draw = Draw_TextDisplay;
  d.init = Init_TextDisplay;
  d.getRect = d.getPrevRect = DisplayBounds;
  d.notify = Notify_TextDisplay;
  d.tick = Tick_TextDisplay;
  d.configSize = TEXT_DISPLAY_CONFIG_SIZE;
  d.stateSize = sizeof(TextDisplayState);
  RegisterObjColumn(OBJ_TEXT_DISPLAY, d);
  ObjColumn e;
  e.draw = Draw_TextEntry;
  e.init = Init_TextEntry;
  e.getRect = e.getPrevRect = DisplayBounds;
  e.notify = Notify_TextEntry;
  e.tick = ObjTickZero;
  e.getTouchRect = EntryFrame;
  e.touchDown = TouchDown_TextEntry;
  e.touchUp = TouchUp_TextEntry;
  e.touchMove = TouchMove_TextEntry;
  e.onReply = OnReply_TextEntry;
  e.configSize = TEXT_ENTRY_CONFIG_SIZE;
  e.stateSize = sizeof(TextEntryState);
  e.pendingReq = PendingWord;
  RegisterObjColumn(OBJ_TEXT_ENTRY, e);
}
