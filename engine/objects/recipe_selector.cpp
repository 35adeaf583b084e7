// The recipe selector (type 65). Names are read from the block's panel memory, never from
// recipe files; every count and index the project gives is cut to what the block and the state
// area hold.
#include "engine/objects/recipe_selector.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/msg_post.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_origin.h"
#include "engine/core/sys_area.h"
#include "engine/logging/op_log.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/scroll_bar.h"
#include "engine/text/aligned_text.h"
#include "engine/text/glib_calls.h"
#include "engine/text/obj_frame.h"
#include "engine/text/shape_library.h"
#include "engine/text/str_util.h"
#include "include/kernel_services.h"
#include "include/msg_id.h"

namespace {

// kGlyphNames and kUnicodeNames both mean two bytes per character. kFromOne only shifts the number
// shown or logged, not the record used.
constexpr uint16_t kGlyphNames = 0x1, kFromOne = 0x2, kLog = 0x8, kUnicodeNames = 0x10, kInterlock = 0x20,
                   kKeepHigh = 0x80, kNumberFirst = 0x100;
// kDrawFrame covers bit 0x4, so a draw with that bit draws the frame and skips the separate text
// fill, while 0x8 alone refills the text area.
constexpr uint32_t kDrawFrame = 0x6, kDrawNoFill = 0x4, kDrawContent = 0x8;
// Marks "no selection" and "not found"; it must be tested before the value is used as a list
// position.
constexpr uint16_t kNone = 65535;
constexpr int32_t kGroupArea = 15, kGroupFull = 16;  // the redraws of the object with its group
constexpr size_t kFieldSize = 36;
constexpr uint8_t kKindAlt1 = 25, kKindAlt2 = 28;

class SelCfg : public FixedRec<RECIPE_SELECTOR_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  const PanelRect& ObjRect() const { return *reinterpret_cast<const PanelRect*>(data() + 4); }
  const PanelRect& Frame() const { return *reinterpret_cast<const PanelRect*>(data() + 20); }
  int32_t NameTop() const { return I32<48>(); }
  bool Sorted() const { return U8<52>() != 0; }
  uint8_t Mode() const { return U8<53>(); }
  uint16_t Flags() const { return U16<54>(); }
  uint8_t CfgBlock() const { return U8<56>(); }
  uint8_t LogKind() const { return U8<57>(); }
  uint8_t TableFont() const { return U8<58>(); }
  uint8_t GlyphFont() const { return U8<59>(); }
  uint16_t Index() const { return U16<60>(); }
  uint16_t MemBlock() const { return U16<62>(); }
  uint16_t FieldIndex() const { return U16<64>(); }
  uint16_t SlotWidth() const { return U16<66>(); }
  uint16_t ItemCount() const { return U16<68>(); }
  const PanelRect& Text() const { return *reinterpret_cast<const PanelRect*>(data() + 72); }
  uint16_t EnableRec() const { return U16<88>(); }
  uint16_t VisibilityRec() const { return U16<90>(); }
  uint16_t Font() const { return U16<92>(); }
  uint16_t ColourA() const { return U16<94>(); }
  uint16_t ColourB() const { return U16<96>(); }
  // Kept at 1 or more because it divides in VisibleLines, touch and scrolling.
  int32_t LineHeight() const { return std::max<int32_t>(1, U16<98>()); }
  const PanelRect& Button() const { return *reinterpret_cast<const PanelRect*>(data() + 100); }
  bool WideNames() const { return (Flags() & (kGlyphNames | kUnicodeNames)) != 0; }
};

RecipeSelectorState* St(uint8_t* s) { return reinterpret_cast<RecipeSelectorState*>(s); }
const RecipeSelectorState* St(const uint8_t* s) { return reinterpret_cast<const RecipeSelectorState*>(s); }

// Copied bytewise, so the address needs no alignment.
uint16_t FU16(const uint8_t* p, size_t at) {
  uint16_t v;
  std::memcpy(&v, p + at, 2);
  return v;
}

// The text slots begin at the next multiple of 8 behind the fixed state; a size of 61 would give
// 64.
size_t SlotsAt() { return (sizeof(RecipeSelectorState) + 7) & ~size_t(7); }

// The memory block the selector reads and sets; null when it is not configured.
RcpBlock* MemBlock(const SelCfg& c) {
  if (c.MemBlock() >= RCP_BLOCKS) return nullptr;
  RcpBlock& k = RcpBlocks().block[c.MemBlock()];
  // A block without a buffer or with a record width of 0 counts as not configured.
  return k.buf && k.width ? &k : nullptr;
}

// The name field's descriptor, read checked inside the project body.
const uint8_t* FieldDesc(const uint8_t* blockCfg, uint16_t field) {
  // Byte 144 of the block's config bounds the field index.
  if (!blockCfg || field >= blockCfg[144]) return nullptr;
  ProjectMem& m = CurrentProjectMem();
  const uint8_t* body = m.Body().data();
  const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  if (!body || !base || base < body) return nullptr;
  uint32_t off;
  std::memcpy(&off, blockCfg + 148, 4);
  // The stored offset counts from the image base, which lies inside the body. The sum is made in
  // 64 bits so that it cannot wrap before the whole 36-byte descriptor is checked against the
  // body's size.
  const uint64_t at = uint64_t(base - body) + off + kFieldSize * field;
  if (at + kFieldSize > m.Body().size()) return nullptr;
  return body + at;
}

// Byte 7 of the descriptor, so at most 255 characters; 0 without a field, which makes each name
// empty.
uint32_t FieldLength(const RecipeSelectorState* st) { return st->field ? st->field[7] : 0; }

// The raw name of record r: n characters of one or two bytes, zeros past the block's last word.
struct Name {
  // Room for 255 two-byte characters, the longest field, with 2 bytes over.
  uint8_t bytes[512];
  uint32_t chars = 0;  // field length
  bool wide = false;
  uint16_t At(uint32_t i) const { return wide ? uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8) : bytes[i]; }
  // The text ends at the first zero or at the full field length; a full field has no terminator.
  uint32_t Length() const {
    uint32_t n = 0;
    while (n < chars && At(n)) ++n;
    return n;
  }
  uint32_t Bytes() const { return wide ? 2 * chars : chars; }
  bool Empty() const { return chars == 0 || At(0) == 0; }
};

void ReadName(const SelCfg& c, const RecipeSelectorState* st, uint32_t r, Name* out) {
  // Compare reads the whole field, so bytes that the loop below does not reach must be zero.
  std::memset(out->bytes, 0, sizeof out->bytes);
  out->wide = c.WideNames();
  out->chars = std::min<uint32_t>(FieldLength(st), out->wide ? 255 : 255);
  const RcpBlock* k = MemBlock(c);
  if (!k || !st->field || r > k->lastRecord) return;
  // With a field offset of 2 and a record width of 10, record 3 has its name from word 2 + 30 =
  // 32.
  const uint64_t first = uint64_t(FU16(st->field, 4)) + uint64_t(k->width) * r;
  // A narrow name packs two characters into a word, so 5 characters take 3 words. The spare sixth
  // byte is stored too, but lies past `chars` and is not looked at.
  const uint64_t words = out->wide ? out->chars : (out->chars + 1) / 2;
  for (uint64_t w = 0; w < words && first + w <= k->lastWord; ++w) {
    const uint16_t v = k->buf[first + w];
    // The low byte of a word is the first of its two narrow characters.
    out->bytes[2 * w] = uint8_t(v), out->bytes[2 * w + 1] = uint8_t(v >> 8);
  }
}

// Raw byte order over the field length; empties are handled by the callers.
int Compare(const Name& a, const Name& b) { return std::memcmp(a.bytes, b.bytes, a.Bytes()); }

// The item text of record r into `out` (at most `units` - 1 characters, terminated).
void ItemText(const SelCfg& c, const RecipeSelectorState* st, uint32_t r, uint16_t* out, uint32_t units) {
  if (!units) return;
  Name n;
  ReadName(c, st, r, &n);
  char num[16];
  std::snprintf(num, sizeof num, st->format, int(r + ((c.Flags() & kFromOne) ? 1 : 0)));
  uint32_t at = 0;
  // One unit stays free for the terminator: with 5 units, 4 characters are kept and the rest is
  // dropped.
  auto put = [&](uint16_t ch) {
    if (at + 1 < units) out[at++] = ch;
  };
  auto putNum = [&] {
    for (const char* p = num; *p; ++p) put(uint8_t(*p));
  };
  if (c.Flags() & kNumberFirst) putNum();
  for (uint32_t i = 0, len = n.Length(); i < len; ++i) {
    const uint16_t ch = n.At(i);
    // Only narrow characters are held to the limit (127, or 255 with kKeepHigh); wide ones pass
    // unchanged.
    put(!n.wide && ch > st->limit ? uint16_t('?') : ch);
  }
  // A number behind the name is the part that gets cut when the name fills the slot.
  if (!(c.Flags() & kNumberFirst)) putNum();
  out[at] = 0;
}

uint16_t* Slot(RecipeSelectorState* st, uint32_t i) { return st->slots + size_t(st->slotUnits) * i; }
// Turns a list position into a record number. Without sorting the two are equal.
uint32_t RecordOf(const SelCfg& c, const RecipeSelectorState* st, uint32_t line) {
  return c.Sorted() && st->sortIndex ? st->sortIndex[line] : line;
}
// The reverse of RecordOf, by linear search; kNone when the record is not in the list.
uint16_t PositionOf(const SelCfg& c, const RecipeSelectorState* st, uint32_t record) {
  uint16_t p = 0;
  while (p < st->items && RecordOf(c, st, p) != record) ++p;
  return p < st->items ? p : kNone;
}
// Both edges belong to the area: top 10 and bottom 109 are 100 pixels, which gives 5 lines of 20.
int32_t VisibleLines(const SelCfg& c) { return (c.Text().bottom - c.Text().top + 1) / c.LineHeight(); }

// Room of the state area that holds `state` (the current screen's), 0 when it is not there.
size_t StateRoom(const uint8_t* state) {
  const ScrRec* r = GetCurScrRec();
  if (!r || !r->area || state < r->area || state >= r->area + r->areaBytes) return 0;
  return size_t(r->area + r->areaBytes - state);
}

void BuildList(const SelCfg& c, RecipeSelectorState* st) {
  // Cleared first, so that each early return leaves an empty list instead of pointers from an
  // earlier build.
  st->items = 0, st->slots = nullptr, st->sortIndex = nullptr, st->slotUnits = 0;
  const RcpBlock* k = MemBlock(c);
  if (c.Mode() != 0 || !k || !st->field) return;
  uint32_t items = std::min<uint32_t>(c.ItemCount(), k->lastRecord + 1);
  const uint32_t units = uint32_t(c.SlotWidth()) + 1;
  const size_t room = StateRoom(reinterpret_cast<const uint8_t*>(st));
  // Bytes per item: its text with terminator and one sort index entry. A slot width of 20 gives 21
  // units, so 42 + 2 = 44.
  const size_t per = 2 * size_t(units) + 2;
  // The list is shortened to what fits in the screen's state area behind the fixed state; no room
  // gives no items.
  items = room > SlotsAt() ? std::min<uint32_t>(items, uint32_t((room - SlotsAt()) / per)) : 0;
  auto* base = reinterpret_cast<uint8_t*>(st) + SlotsAt();
  st->slots = reinterpret_cast<uint16_t*>(base);
  // The sort index follows directly behind the last slot, so its place depends on the final item
  // count.
  st->sortIndex = reinterpret_cast<uint16_t*>(base + 2 * size_t(units) * items);
  st->slotUnits = uint16_t(units);
  st->items = uint16_t(items);
  for (uint32_t i = 0; i < items; ++i) st->sortIndex[i] = uint16_t(i);
  if (c.Sorted()) {
    // The names are read once up front, as the sort compares them many times.
    std::vector<Name> names(items);
    for (uint32_t i = 0; i < items; ++i) ReadName(c, st, i, &names[i]);
    for (bool swapped = true; swapped;) {
      swapped = false;
      for (uint32_t i = 0; i + 1 < items; ++i) {
        const Name &a = names[st->sortIndex[i]], &b = names[st->sortIndex[i + 1]];
        // Empty names sink to the end. Only a strictly greater name is swapped, so equal names
        // stay in record order and the loop comes to an end.
        if (!b.Empty() && (a.Empty() || Compare(a, b) > 0)) {
          std::swap(st->sortIndex[i], st->sortIndex[i + 1]);
          swapped = true;
        }
      }
    }
  }
  // Texts are written after sorting because slots are held in list order, not record order.
  for (uint32_t i = 0; i < items; ++i) ItemText(c, st, RecordOf(c, st, i), Slot(st, i), units);
}

void SetBar(const SelCfg& c, RecipeSelectorState* st, bool redraw) {
  if (!st->barCfg || !st->barState) return;
  SetScrollBarPos(st->barCfg, st->barState, int32_t(st->top) * c.LineHeight());
  if (redraw)
    if (ScrRec* r = GetCurScrRec()) DrawObj(r, ScrollBarCfg(st->barCfg).OwnIndex(), 0x1100F);
}

void BringIntoView(const SelCfg& c, RecipeSelectorState* st) {
  const int32_t vis = std::max(1, VisibleLines(c));
  if (st->selection < st->top) st->top = st->selection;
  else if (int32_t(st->selection) >= st->top + vis) st->top = uint16_t(st->selection - vis + 1);
  SetBar(c, st, true);
}

int32_t Origin(int axis) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  return axis ? oy : ox;
}

// One text at (x, y) in the three forms.
void DrawName(const SelCfg& c, const RecipeSelectorState* st, const uint16_t* text, int32_t x, int32_t y,
              uint16_t colour) {
  const int32_t ox = Origin(0), oy = Origin(1);
  uint32_t n = 0;
  // A slot width of 0 sets no limit of its own, so 255 is used.
  const uint32_t most = c.SlotWidth() ? c.SlotWidth() : 255;
  while (n < most && text[n]) ++n;
  uint16_t buf[257];
  // Glyph names go out two pixels lower and skip the character table and text style used below.
  if (c.Flags() & kGlyphNames) {
    DrawGlyphRun(ox + x, oy + y + 2, int32_t(n), text, c.GlyphFont(), c.Font(), colour);
    return;
  }
  (void)st;
  glib::SetColor(colour);
  glib::SetTextStyle(c.Font(), 1);
  if (c.Flags() & kUnicodeNames) {
    // The graphics library of this port draws no Unicode strings.
    return;
  }
  const char16_t* table = glib::IsUsingPtrn4AsciiStr() ? nullptr : GetFontCharTable(c.TableFont());
  // Only codes below 256 are looked up in the font's table; higher ones are passed on as they are.
  for (uint32_t i = 0; i < n; ++i) buf[i] = table && text[i] < 256 ? uint16_t(table[text[i]]) : text[i];
  buf[n] = 0;
  if (glib::IsUsingPtrn4AsciiStr()) {
    // Pattern fonts need pattern indexes instead of characters; the buffer is converted in place,
    // which is why a copy of the text is made.
    glib::Code2PtrnIndx(c.Font(), buf);
    glib::DrawTtText_H(ox + x, oy + y, buf, 0, 1);
  } else {
    glib::DrawTtText4Win_H(ox + x, oy + y, buf, 0, 1, c.Font());
  }
}

void FrameWith(const PanelRect& r, const uint8_t* styleAt, uint16_t fill, uint32_t flags) {
  // Style, colours and options are three consecutive 32-bit words in the config, and the fill
  // colour goes into the upper half of its argument.
  uint32_t style, colours, options;
  std::memcpy(&style, styleAt, 4), std::memcpy(&colours, styleAt + 4, 4), std::memcpy(&options, styleAt + 8, 4);
  DrawObjFrame(r.left, r.top, r.right, r.bottom, style, colours, options, uint32_t(fill) << 16, 0, flags);
}

// Left and right come from the rectangle, while top and bottom are given separately so that a
// single line can be filled.
void Fill(const PanelRect& r, int32_t top, int32_t bottom, uint16_t colour) {
  glib::ClearRectangle(Origin(0) + r.left, Origin(1) + top, Origin(0) + r.right, Origin(1) + bottom, colour);
}

void DrawList_RecipeSelector(const SelCfg& c, RecipeSelectorState* st, uint32_t flags) {
  if (flags & (kDrawFrame | kDrawContent)) FrameWith(c.Frame(), c.data() + 36, c.ColourB(), flags);
  // Until the first value arrives only the frame is drawn, as the current record is not known yet.
  if (st->waiting || !(flags & kDrawContent)) return;
  const PanelRect& t = c.Text();
  glib::SaveClipRect();
  glib::IntersectClipRect(Origin(0) + t.left, Origin(1) + t.top, Origin(0) + t.right, Origin(1) + t.bottom);
  const int32_t h = c.LineHeight();
  int32_t y = t.top;
  // Only lines that fit in full are drawn; what is left below them is cleared after the loop.
  for (uint32_t i = st->top; i < st->items && y + h - 1 <= t.bottom; ++i, y += h) {
    const bool sel = i == st->selection;
    // The selected line swaps text and background colour.
    Fill(t, y, y + h - 1, sel ? c.ColourA() : c.ColourB());
    DrawName(c, st, Slot(st, i), t.left + 4, y, sel ? c.ColourB() : c.ColourA());
  }
  if (y <= t.bottom) Fill(t, y, t.bottom, c.ColourB());
  glib::RestoreClipRect();
}

// A small down arrow, one bit per pixel: width 12, height 6.
// A picture record: width at byte 4, height at 6, rows from 8.
constexpr uint8_t kArrow[] = {0, 0, 0, 0, 12, 0, 6, 0, 0xFF, 0xF0, 0x7F, 0xE0, 0x3F, 0xC0, 0x1F, 0x80, 0x0F, 0x00, 0x06, 0x00};

void DrawBox_RecipeSelector(const SelCfg& c, RecipeSelectorState* st, uint32_t flags) {
  // While a name is touched or being typed, `pending` swaps the two colours; CommitText and
  // TouchMove clear it.
  const uint16_t fill = st->pending ? c.ColourA() : c.ColourB();
  if (flags & kDrawFrame) {
    FrameWith(c.Frame(), c.data() + 36, fill, flags);
    if (c.Mode() == 1 || c.Mode() == 3) {
      const PanelRect& b = c.Button();
      // A touch phase of 2 means that the button is held, which adds 0x10 to the frame flags.
      FrameWith(b, c.data() + 116, FU16(c.data(), 122), st->touch == 2 ? flags | 0x10 : flags);
      glib::SetColor(0);
      // The picture is 12 by 6, so 6 and 3 are taken off to centre it on the button.
      glib::DrawBwPic(Origin(0) + (b.left + b.right + 1) / 2 - 6, Origin(1) + (b.top + b.bottom + 1) / 2 - 3, kArrow,
                      1);
    }
  }
  if (!(flags & kDrawContent) || st->waiting) return;
  const PanelRect& t = c.Text();
  glib::SaveClipRect();
  glib::IntersectClipRect(Origin(0) + t.left, Origin(1) + t.top, Origin(0) + t.right, Origin(1) + t.bottom);
  if (!(flags & kDrawNoFill)) Fill(t, t.top, t.bottom, fill);
  const RcpBlock* k = MemBlock(c);
  // The record count can be smaller than the selection, so the selection is checked against the
  // block at each draw.
  if (st->selection == kNone || !k || st->selection > k->lastRecord) {
    const PanelRect& f = c.Frame();
    DrawUnknownStateMark(f.left, f.top, f.right, f.bottom);
  } else {
    // Enough for a 255-character name together with its number.
    uint16_t text[300];
    ItemText(c, st, st->selection, text, 300);
    DrawName(c, st, text, t.left + 4, c.Mode() == 2 ? c.NameTop() : t.top,
             st->pending ? c.ColourB() : c.ColourA());
  }
  glib::RestoreClipRect();
}

// The current record of the block, mirrored into the system words.
void SetCurrent(const SelCfg& c, RcpBlock* k, uint16_t record, bool post) {
  k->curRecord = record;
  // Each block has its own system word, placed by block number behind SW_RCP_CUR_REC.
  WriteSysWord(SW_RCP_CUR_REC + c.MemBlock(), record);
  if (post) {
    // Static storage keeps the message's address good after this function has returned.
    static uintptr_t indexChanged[2] = {MSG_RCP_INDEX_CHANGED, 0};
    PostMsg(MAIN_TASK_ID, indexChanged);
  }
}

void LogSelection_RecipeSelector(const SelCfg& c, const RecipeSelectorState* st, uint32_t record) {
  if (!(c.Flags() & kLog)) return;
  Name n;
  ReadName(c, st, record, &n);
  char num[16];
  std::snprintf(num, sizeof num, "; %d", int(record + ((c.Flags() & kFromOne) ? 1 : 0)));
  uint8_t data[128];
  uint32_t len = 0;
  const bool wide = c.LogKind() == 2 || c.LogKind() == 5;
  // The limits keep the entry inside 128 bytes: a wide one takes at most 32 bytes of name and 30
  // of number, a narrow one 40 and 15.
  const uint32_t most = wide ? 16 : 40;
  const uint32_t nameLen = std::min(n.Length(), most);
  for (uint32_t i = 0; i < nameLen; ++i) {
    const uint16_t ch = n.At(i);
    if (wide) data[len++] = uint8_t(ch), data[len++] = uint8_t(ch >> 8);
    else data[len++] = uint8_t(!n.wide && ch > st->limit ? '?' : ch);
  }
  for (const char* p = num; *p; ++p) {
    data[len++] = uint8_t(*p);
    // Digits need a zero high byte in the wide form to match the two-byte characters before them.
    if (wide) data[len++] = 0;
  }
  const ScrRec* r = GetCurScrRec();
  LogOperation(r ? r->number : 0, c.Index(), len, data, c.LogKind());
}

// Steps 2 and 3 of the commit on a typed text of `n` characters.
int CommitText(const SelCfg& c, RecipeSelectorState* st, const uint16_t* typed, uint32_t n, bool wide) {
  RcpBlock* k = MemBlock(c);
  const uint32_t field = FieldLength(st);
  // Typed text beyond the field length is ignored, since no stored name can be longer.
  n = std::min(n, field);
  if (!n || !k || !st->field) return -1;
  // Cleared before the search, so a text that matches nothing also ends the inverted display.
  st->pending = 0;
  // A name of exactly the typed length beats one that only begins with it: typing AB with records
  // ABC and AB picks record 1. Among names that only begin with the text, the lowest record is
  // taken.
  int32_t exact = -1, prefix = -1;
  for (uint32_t r = 0; r <= k->lastRecord && exact < 0; ++r) {
    Name name;
    ReadName(c, st, r, &name);
    bool match = true;
    for (uint32_t i = 0; i < n && match; ++i) {
      const uint16_t ch = name.wide ? name.At(i) : name.bytes[i];
      // In the narrow form only the low bytes are compared.
      match = wide ? ch == typed[i] : uint8_t(ch) == uint8_t(typed[i]);
    }
    if (!match) continue;
    if (name.Length() == n) exact = int32_t(r);
    else if (prefix < 0) prefix = int32_t(r);
  }
  const int32_t found = exact >= 0 ? exact : prefix;
  if (found < 0) return -1;
  // `selection` is not touched here; it changes when EV_DATA brings the new value.
  SetCurrent(c, k, uint16_t(found), false);
  LogSelection_RecipeSelector(c, st, uint32_t(found));
  return 0;
}

void StartNameInput_RecipeSelector(const SelCfg& c, RecipeSelectorState* st) {
  RcpBlock* k = MemBlock(c);
  if (!k || !st->field || k->curRecord > k->lastRecord) return;
  const uint32_t field = FieldLength(st);
  const uint64_t first = uint64_t(FU16(st->field, 4)) + uint64_t(k->width) * k->curRecord;
  // The input routines get a pointer straight into the block, so the full field must lie inside
  // it, not just the used part of the name.
  const uint64_t words = c.WideNames() ? field : (field + 1) / 2;
  if (first + words > uint64_t(k->lastWord) + 1) return;  // the name would run past the block
  Name n;
  ReadName(c, st, k->curRecord, &n);
  const int32_t ox = Origin(0), oy = Origin(1);
  const PanelRect& t = c.Text();
  const uint16_t* name = k->buf + first;
  if (c.Flags() & kUnicodeNames) {
    // The dialog form is not opened for fields of 128 characters or more.
    if (field >= 128) return;
    PostDialogRequest(int(field), reinterpret_cast<const char16_t*>(name), int(n.Length()), uintptr_t(ox + t.left),
                      uintptr_t(ox + t.right), uintptr_t(oy + c.NameTop()), c.data(), reinterpret_cast<uint8_t*>(st));
    return;
  }
  // Byte 8 of the descriptor chooses the input routine. CommitInput_RecipeSelector tests the same
  // byte to know which buffer holds the typed text.
  const uint8_t kind = st->field[8];
  if (kind == kKindAlt1 || kind == kKindAlt2) {
    // These two routines take 16-bit characters, so a packed narrow name is widened first.
    std::u16string text(n.Length(), u'\0');
    for (uint32_t i = 0; i < n.Length(); ++i) text[i] = char16_t(n.At(i));
    if (kind == kKindAlt1) StartUnicodeInput(int(text.size()), text.c_str(), int(field), ox + t.left, ox + t.right,
                                             oy + c.NameTop(), 0);
    else StartRtlInput(int(text.size()), text.c_str(), int(field), ox + t.left, ox + t.right, oy + c.NameTop(), 0);
    return;
  }
  StartTextInput(int(n.Length()), name, int(field), 0, ox + t.left, ox + t.right, oy + c.NameTop(),
                 c.WideNames() ? 1 : 0, 0, 0, 0);
}

const PanelRect* GetRect_RecipeSelector(const uint8_t* cfg, uint8_t*) {
  const SelCfg c(cfg);
  // Mode 2 has neither button nor list, so its frame is the whole object.
  return c.Mode() == 2 ? &c.Frame() : &c.ObjRect();
}
const PanelRect* GetTouchRect_RecipeSelector(const uint8_t* cfg, uint8_t*) { return &SelCfg(cfg).Frame(); }

bool Inside(const PanelRect& r, int32_t x, int32_t y) {
  // The edges count as inside.
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Moves the renamed item at list position p to its place in the order.
uint32_t MoveItem(const SelCfg& c, RecipeSelectorState* st, uint32_t p) {
  // The list must not be empty, or this would wrap; RecipeChanged has found p in the list before
  // it calls.
  const uint32_t last = st->items - 1u;
  // Reads from block memory each time, so it sees the new name of the changed record.
  auto name = [&](uint32_t pos) {
    Name n;
    ReadName(c, st, st->sortIndex[pos], &n);
    return n;
  };
  std::vector<uint16_t> tmp(st->slotUnits);
  auto swapDown = [&](uint32_t a) {  // positions a and a + 1
    // Index entry and slot text move together, otherwise a line would show one record and select
    // another.
    std::swap(st->sortIndex[a], st->sortIndex[a + 1]);
    std::memcpy(tmp.data(), Slot(st, a), 2 * tmp.size());
    std::memcpy(Slot(st, a), Slot(st, a + 1), 2 * tmp.size());
    std::memcpy(Slot(st, a + 1), tmp.data(), 2 * tmp.size());
  };
  const Name cur = name(p);
  const uint16_t rec = st->sortIndex[p];
  // Only this item changed, so the others are still in order. It moves up only when the item below
  // does not belong before it.
  if (!cur.Empty() && p > 0 && (p == last || name(p + 1).Empty() || Compare(name(p + 1), cur) > 0)) {
    while (p > 0) {
      const Name prev = name(p - 1);
      // Empty names above are passed, as they belong behind a name with text.
      if (!prev.Empty() && Compare(prev, cur) <= 0) break;
      swapDown(--p);
    }
    return p;
  }
  // An empty name already stands right when it is last, or when an empty name with a higher record
  // number follows.
  if (cur.Empty() && (p == last || (name(p + 1).Empty() && st->sortIndex[p + 1] > rec))) return p;
  while (p < last) {
    // In a list A, C, E where A is renamed to D at position 0, C is passed and E stops the loop,
    // so the item ends at 1. An empty name passes the names with text and the empty ones of lower
    // record number.
    const Name next = name(p + 1);
    const bool past = cur.Empty() ? (!next.Empty() || st->sortIndex[p + 1] < rec)
                                  : (!next.Empty() && Compare(next, cur) <= 0);
    if (!past) break;
    swapDown(p++);
  }
  return p;
}

int32_t RecipeChanged(const SelCfg& c, RecipeSelectorState* st, const RcpChangeMsg* m) {
  if (!m || m->block != c.MemBlock()) return REDRAW_NONE;
  // A record number of 0xFFFFFFFF stands for a change of the whole block.
  const bool whole = m->record == 0xFFFFFFFFu;
  if (c.Mode() != 0) {
    if (whole) return st->visible ? REDRAW_FULL : REDRAW_NONE;
    // A box shows one record, so changes to others need no redraw.
    return m->record == st->selection ? REDRAW_VALUE : REDRAW_NONE;
  }
  if (whole) {
    // The list is rebuilt; the current record already received still stands (no new value
    // need come for the list to show again), placed in the new order.
    BuildList(c, st);
    st->selection = kNone, st->top = 0;
    if (!st->waiting && st->last < st->items) {
      st->selection = PositionOf(c, st, st->last);
      BringIntoView(c, st);
    }
    return st->visible ? REDRAW_FULL : REDRAW_NONE;
  }
  if (!st->field) return REDRAW_NONE;
  const uint32_t fo = FU16(st->field, 4);
  const uint32_t fw = c.WideNames() ? FieldLength(st) : (FieldLength(st) + 1) / 2;
  // Changes that miss the name field are skipped. A field at word 4 with 5 narrow characters
  // covers words 4 to 6, so a change starting at word 7 has no effect.
  if (uint64_t(m->firstWord) + m->count <= fo || m->firstWord >= uint64_t(fo) + fw) return REDRAW_NONE;
  uint32_t p = 0;
  while (p < st->items && RecordOf(c, st, p) != m->record) ++p;
  if (p >= st->items) return REDRAW_NONE;
  // Rewritten before the move, because MoveItem carries the slot texts along.
  ItemText(c, st, m->record, Slot(st, p), st->slotUnits);
  if (!c.Sorted()) return REDRAW_VALUE;
  const uint32_t to = MoveItem(c, st, p);
  // The selection stays on its record, not on its line: if the item at 1 moves to 5, a selection
  // at 3 becomes 2.
  if (st->selection == p) {
    st->selection = uint16_t(to);
    BringIntoView(c, st);
  } else if (st->selection != kNone) {
    // Items between the two places moved by one.
    if (p < st->selection && to >= st->selection) --st->selection;
    else if (p > st->selection && to <= st->selection) ++st->selection;
  }
  return REDRAW_VALUE;
}

}  // namespace

size_t RecipeSelectorStateBytes(uint32_t items, uint32_t slotWidth) {
  // Must match the layout in BuildList: 100 items with a slot width of 20 need 100 * 44 = 4400
  // bytes behind the fixed state. With less room the list is cut.
  return SlotsAt() + size_t(items) * (2 * (size_t(slotWidth) + 1) + 2);
}

const uint16_t* RecipeSelectorItemText(const uint8_t* state, uint32_t i) {
  const RecipeSelectorState* st = St(state);
  return i < st->items ? st->slots + size_t(st->slotUnits) * i : nullptr;
}

void Init_RecipeSelector(const uint8_t* cfg, uint8_t* state) {
  const SelCfg c(cfg);
  RecipeSelectorState* st = St(state);
  // The config block gives the field descriptor and the memory block gives the names; the two have
  // separate indexes.
  const uint8_t* blockCfg = c.CfgBlock() < RCP_BLOCKS ? RcpBlocks().block[c.CfgBlock()].config : nullptr;
  st->blockCfg = blockCfg;
  st->field = FieldDesc(blockCfg, c.FieldIndex());
  st->selection = kNone, st->top = 0, st->touch = 0, st->pending = 0, st->waiting = 1;
  st->limit = (c.Flags() & kKeepHigh) ? 255 : 127;
  // Both formats are 5 characters and a terminator, hence 6 bytes.
  std::memcpy(st->format, (c.Flags() & kNumberFirst) ? "(%d) " : " (%d)", 6);
  st->last = 0;
  st->barCfg = nullptr, st->barState = nullptr;
  // Must come after `field`, `limit` and `format` are set, as the slot texts are made from them.
  BuildList(c, st);
  st->visible = InitVisibility(c.VisibilityRec());
  InitEnable(c.EnableRec(), &st->enable);
}

void Draw_RecipeSelector(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const SelCfg c(cfg);
  RecipeSelectorState* st = St(state);
  if (!st->visible) return;
  if (c.Mode() == 0) DrawList_RecipeSelector(c, st, flags);
  else DrawBox_RecipeSelector(c, st, flags);
  if (!st->enable.enabled && (c.Flags() & kInterlock)) {
    const PanelRect& f = c.Frame();
    DrawInterlockMark(f.left, f.top, f.right, f.bottom);
  }
}

int32_t Notify_RecipeSelector(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const SelCfg c(cfg);
  RecipeSelectorState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  const bool cached = (event & EV_CACHED) != 0;
  switch (code) {
    case EV_DATA: {
      if (!data || len < 2) return REDRAW_NONE;
      uint16_t v;
      std::memcpy(&v, data, 2);
      // A repeated value is ignored, but `waiting` lets the first one through even when it is 0
      // and so equals the initial `last`.
      if (!st->waiting && v == st->last) return REDRAW_NONE;
      st->waiting = 0;
      st->last = v;
      // A list counts the items it really holds, which may be fewer than configured.
      const uint32_t count = c.Mode() == 0 ? st->items : c.ItemCount();
      if (v >= count) {
        st->selection = kNone;
      } else if (c.Mode() == 0) {
        // The value is a record number, which in a sorted list must be turned into a position.
        st->selection = PositionOf(c, st, v);
        BringIntoView(c, st);
      } else {
        st->selection = v;
      }
      return REDRAW_VALUE;
    }
    case EV_ENABLE_DATA:
      if (cached) return REDRAW_NONE;
      if (EnableEvent(&st->enable, event, data, len)) {
        // A touch under way is dropped, so its release will not open anything.
        st->touch = 0;
        return REDRAW_FULL;
      }
      return REDRAW_NONE;
    case EV_VISIBILITY_DATA: {
      if (cached) return REDRAW_NONE;
      const int32_t v = VisibilityEvent(c.VisibilityRec(), event, data, len, &st->visible);
      if (!v) return REDRAW_NONE;
      st->touch = 0;
      // The list form asks for its group to be redrawn along with it.
      if (c.Mode() == 0) return st->visible ? kGroupFull : kGroupArea;
      return v;
    }
    case 13: return RecipeChanged(c, st, static_cast<const RcpChangeMsg*>(data));
    case EV_USER_LEVEL: {
      // Both events are evaluated before the results are combined, so a change of one does not
      // keep the other from being updated.
      const bool en = c.EnableRec() && EnableEvent(&st->enable, event, data, len);
      const int32_t v = VisibilityEvent(c.VisibilityRec(), event, data, len, &st->visible);
      if (v == REDRAW_HIDDEN) return REDRAW_HIDDEN;
      return (en || v) ? REDRAW_FULL : REDRAW_NONE;
    }
    default: return REDRAW_NONE;
  }
}

int32_t Tick_RecipeSelector(const uint8_t*, uint8_t*, uint32_t) { return 0; }

int32_t TouchDown_RecipeSelector(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const SelCfg c(cfg);
  RecipeSelectorState* st = St(state);
  if (!st->visible) return -1;
  if (!st->enable.enabled) return LoginAnswer(&st->enable);
  switch (c.Mode()) {
    case 0: {
      const PanelRect& t = c.Text();
      RcpBlock* k = MemBlock(c);
      // The first and last pixel rows of the text area do not react.
      if (y <= t.top || y >= t.bottom || !k) return -1;
      const uint32_t line = st->top + uint32_t(y - t.top) / uint32_t(c.LineHeight());
      if (line >= st->items) return -1;
      st->touch = 1;
      st->selection = uint16_t(line);
      // `selection` is a position, while the block's current record needs the record number.
      const uint32_t record = RecordOf(c, st, line);
      SetCurrent(c, k, uint16_t(record), true);
      LogSelection_RecipeSelector(c, st, record);
      return 0;
    }
    // Here the whole touch area acts as the button, while mode 3 keeps the area outside the button
    // for typing a name.
    case 1: st->touch = 2; return 0;
    case 3:
      if (Inside(c.Button(), x, y)) {
        st->touch = 2;
        return 0;
      }
      [[fallthrough]];
    case 2: st->touch = 1, st->pending = 1; return 0;
    default: return -1;
  }
}

int32_t TouchUp_RecipeSelector(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const SelCfg c(cfg);
  RecipeSelectorState* st = St(state);
  if (!st->visible || !st->enable.enabled) return -1;
  // Saved and cleared before the refresh, so that the button is drawn released.
  const uint8_t phase = st->touch;
  st->touch = 0;
  if (ScrRec* r = GetCurScrRec()) RefreshObj(r->pressed);
  if (phase == 2) {
    OpenObjPopup(OBJ_RECIPE_SELECTOR, cfg, state, Origin(0), Origin(1), state);
    return 6;
  }
  if (c.Mode() == 2 || c.Mode() == 3) StartNameInput_RecipeSelector(c, st);
  return 0;
}

int32_t TouchMove_RecipeSelector(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  if (Inside(SelCfg(cfg).Frame(), x, y)) return 0;
  RecipeSelectorState* st = St(state);
  // Sliding off the frame cancels the press: the release then neither opens the popup nor shows
  // the field inverted.
  st->touch = 0, st->pending = 0;
  return 4;
}

void Scroll_RecipeSelector(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t position) {
  const SelCfg c(cfg);
  RecipeSelectorState* st = St(state);
  if (!st->visible || !st->enable.enabled) return;
  // At least one visible line, so that paging moves on even when the area is lower than a line.
  const int32_t vis = std::max(1, VisibleLines(c)), n = st->items, top = st->top;
  int32_t to = top;
  switch (command & 0xFF) {
    case 0: to = 0; break;
    case 1: to = top >= vis ? top - vis : 0; break;
    case 2: to = top > 0 ? top - 1 : 0; break;
    case 3: to = top + vis < n ? top + 1 : top; break;
    // With 12 items, 5 visible and top 4, a page down gives min(9, 7) = 7, so the last page stays
    // full.
    case 4: to = n > vis ? std::min(top + vis, n - vis) : 0; break;
    case 5: to = n > vis ? n - vis : 0; break;
    case 10: {
      const int32_t t = std::max(0, position / c.LineHeight());
      if (t != top) {
        st->top = uint16_t(t);
        if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.Index(), kDrawContent);
      }
      return;
    }
    default: return;
  }
  if (to == top) return;
  st->top = uint16_t(to);
  const int cmd = command & 0xFF;
  // The bar redraws itself here only for single-line steps.
  SetBar(c, st, cmd == 2 || cmd == 3);
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.Index(), kDrawContent);
}

void BindScrollBar_RecipeSelector(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg;
  uint8_t* state;
  GetScrollBarBound(barState, &cfg, &state);
  if (!cfg || !state) return;
  const SelCfg c(cfg);
  RecipeSelectorState* st = St(state);
  st->barCfg = barCfg, st->barState = barState;
  // In the box modes the page is the part of the object below the frame, less two pixels.
  const int32_t page = c.Mode() == 0 ? c.Text().bottom - c.Text().top + 1 : c.ObjRect().bottom - c.Frame().bottom - 2;
  const int32_t range = c.LineHeight() * int32_t(c.Mode() == 0 ? st->items : c.ItemCount());
  const int32_t pos = st->selection != kNone ? int32_t(st->top) * c.LineHeight() : 0;
  SetScrollBarRange(barCfg, barState, page, range, pos);
}

int CommitInput_RecipeSelector(ScrRec*, const uint8_t* cfg, uint8_t* state) {
  const SelCfg c(cfg);
  RecipeSelectorState* st = St(state);
  if (!st->field) return -1;
  uint16_t typed[WIDE_BUF_UNITS];
  uint32_t n = 0;
  const uint8_t kind = st->field[8];
  const bool wide = kind == kKindAlt1 || kind == kKindAlt2;
  if (wide) {
    uint16_t buf[WIDE_BUF_UNITS] = {};
    // Word 0 is the status, so the text is read from word 1.
    ReadSysBytes(SYS_WIDE_BUF, buf, sizeof buf);
    // The status word comes first.
    while (n < WIDE_TEXT_MAX && buf[1 + n]) typed[n] = buf[1 + n], ++n;
  } else {
    char text[INPUT_TEXT_MAX + 1];
    InputBufferText(text);
    while (n < INPUT_TEXT_MAX && text[n]) typed[n] = uint8_t(text[n]), ++n;
  }
  // Wide names need a comparison of the full 16 bits even when the text came from the narrow
  // buffer.
  return CommitText(c, st, typed, n, wide || c.WideNames());
}

int ApplyDialogText_RecipeSelector(ScrRec*, const uint8_t* cfg, uint8_t* state, const char16_t* text) {
  const SelCfg c(cfg);
  RecipeSelectorState* st = St(state);
  uint16_t typed[256];
  // A null text gives 0 characters, which CommitText answers with -1.
  uint32_t n = 0;
  while (text && n < 255 && text[n]) typed[n] = uint16_t(text[n]), ++n;
  return CommitText(c, st, typed, n, true);
}

void RegisterRecipeSelector() {
  ObjColumn o;
  o.draw = Draw_RecipeSelector;
  o.init = Init_RecipeSelector;
  // The rectangle depends only on the config, so the previous and the current one are the same.
  o.getRect = o.getPrevRect = GetRect_RecipeSelector;
  o.notify = Notify_RecipeSelector;
  o.tick = Tick_RecipeSelector;
  o.getTouchRect = GetTouchRect_RecipeSelector;
  o.touchDown = TouchDown_RecipeSelector;
  o.touchUp = TouchUp_RecipeSelector;
  o.touchMove = TouchMove_RecipeSelector;
  o.scroll = Scroll_RecipeSelector;
  o.bindScrollBar = BindScrollBar_RecipeSelector;
  o.configSize = RECIPE_SELECTOR_CONFIG_SIZE;
  o.stateSize = sizeof(RecipeSelectorState);  // the text slots and the sort index lie behind it
  RegisterObjColumn(OBJ_RECIPE_SELECTOR, o);
}
