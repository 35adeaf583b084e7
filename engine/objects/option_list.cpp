// The option list (types 24 and 60) and the radio buttons (type 29).
#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_origin.h"
#include "engine/core/touch_routing.h"
#include "engine/objects/choice_objects.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/state_mapping.h"
#include "engine/text/glib_calls.h"
#include "engine/text/indicator_box.h"
#include "engine/text/labels.h"
#include "engine/text/obj_frame.h"
#include "engine/text/project_libraries.h"
#include "engine/text/shape_library.h"
#include "req_slot.h"

// Draws and runs an option list, in button, list, grid or drop-down form, and a group of radio
// buttons, both turning a device value into an item index and back. Init checks that the
// configuration's records fit and marks the object inert if they do not; the other handlers given
// the state test that mark before reading items. Incoming values reach Notify, which sets the
// shown index and tells the caller what to redraw. Touches write an item to the device and then
// suppress the next few readings. Until the first value arrives an object is waiting and refuses
// touches.
static_assert(offsetof(OptionListState, flags) == 16, "the engine's focus sets bit 2 of the 16-bit word at 16");
static_assert(offsetof(OptionListState, tied) == 25 && offsetof(OptionListState, tieValue) == 36,
              "the system list's tie writes bytes 25 and 36..43");

namespace {

// Bits of the option list's option word. The radio buttons have their own option word, in which
// the same bit can mean something else: 0x0004 is the bar group here but the action value there.
// Only the interlock bit is tested in both.
constexpr uint16_t kOptKeyKeepsCursor = 0x0001, kOptFocusSelect = 0x0002, kOptBarGroup = 0x0004,
                   kOptActionValue = 0x0008, kOptArea = 0x0010, kOptInterlockMark = 0x0020, kOptGrid = 0x1000;
// The three step bits are read together as one number, so these are values to compare with and not
// flags to test singly. Any combination not named here, such as one with 0x8000 set, makes
// NextState_OptionList run back and forth.
constexpr uint16_t kStepMask = 0xC080, kStepUpStay = 0x0080, kStepDownWrap = 0x4000, kStepDownStay = 0x4080;
constexpr uint16_t kFlagFocus = 0x4;
constexpr uint8_t kStyleButton = 0, kStyleList = 1, kStyleDown = 2;
constexpr uint32_t kDrawTexts = 0x1, kDrawNoTextFill = 0x4, kDrawContent = 0x8, kDrawNoFocus = 0x20;
// Coordinates that stand for events instead of places: -9999 in both marks a bound key, and 9999
// in both marks the second touch-down call, made once the hold time has run out.
constexpr int32_t kKeyPoint = -9999, kLongPress = 9999;
constexpr uint16_t kNoAction = 65535;
constexpr uint16_t kRadioPictures = 0x0040, kRadioIndicators = 0x1000, kRadioActionValue = 0x0004;

// Typed view of the configuration bytes. The fixed part ends at 104, where one 32-bit item word
// per state begins. StyleOffset and TableOffset count from the start of the configuration, so both
// are usable only after ListFits has compared them with the available room.
class ListCfg : public FixedRec<OPTION_LIST_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  uint16_t Type() const { return U16<0>(); }
  const uint8_t* FrameBlock() const { return data() + 20; }
  uint16_t GridColour() const { return U16<44>(); }
  uint8_t Kind() const { return U8<51>(); }
  uint8_t HoldTime() const { return U8<52>(); }
  bool Logs() const { return U8<54>() != 0; }
  uint8_t DataType() const { return U8<55>(); }
  uint8_t Style() const { return U8<57>(); }
  uint16_t StyleOffset() const { return U16<58>(); }
  uint16_t TableOffset() const { return U16<60>(); }
  uint16_t Index() const { return U16<64>(); }
  uint16_t Options() const { return U16<68>(); }
  uint16_t Count() const { return U16<70>(); }
  int32_t ListLeft() const { return I32<72>(); }
  int32_t ListTop() const { return I32<76>(); }
  int32_t ListRight() const { return I32<80>(); }
  int32_t ListBottom() const { return I32<84>(); }
  uint16_t Desc() const { return U16<88>(); }
  uint16_t Label() const { return U16<90>(); }
  uint16_t EnableIndex() const { return U16<92>(); }
  uint16_t VisibilityIndex() const { return U16<94>(); }
  uint8_t CellAlign() const { return U8<99>(); }
  uint8_t ActionWidth() const { return U8<100>(); }
  uint8_t ActionBit() const { return U8<101>(); }
  uint16_t ActionDesc() const { return U16<102>(); }
  uint32_t Item(unsigned i) const { return RecU32(data(), 104 + 4 * size_t(i)); }
  // The grid bit selects a grid only together with the list style. On the drop-down styles the
  // same bit does not change the drawing here; it makes ListFits demand the larger popup style
  // record.
  bool Grid() const { return Style() == kStyleList && (Options() & kOptGrid); }
  bool PlainList() const { return Style() == kStyleList && !(Options() & kOptGrid); }
};

// List style record fields.
constexpr size_t kColourA = 2, kColourB = 4, kRowHeight = 6, kButtonBlock = 8, kCellH = 36, kCellW = 40,
                 kGridRows = 44, kGridCols = 48;

OptionListState* Ol(uint8_t* s) { return reinterpret_cast<OptionListState*>(s); }
RadioButtonsState* Rb(uint8_t* s) { return reinterpret_cast<RadioButtonsState*>(s); }

// Copies the four coordinates out first, because configuration bytes need not be aligned for
// 32-bit access.
bool InRect(int32_t x, int32_t y, const uint8_t* rect) {
  int32_t r[4];
  std::memcpy(r, rect, sizeof r);
  return PointInRect(x, y, r) != 0;
}

void InterlockOver(const uint8_t* rect) {
  DrawInterlockMark(RecI32(rect, 0), RecI32(rect, 4), RecI32(rect, 8), RecI32(rect, 12));
}

// A null table gives an empty ValueTable, which is what the formats other than VALUE_FORMAT_TABLE
// pass on. A real table holds one 4-byte value per item, so n must be the configured item count.
ValueTable TableOf(const uint8_t* table, unsigned n) { return table ? ValueTable(table, 4u * n) : ValueTable(); }

// Yields 0 when no style record is attached, as for the button style. Code that divides by the
// result needs a plain list, where ListFits has ruled out zero, or a test of its own.
int32_t RowHeight(const OptionListState* st) { return st->style ? RecU16(st->style, kRowHeight) : 0; }
uint16_t ColourA(const OptionListState* st) { return st->style ? RecU16(st->style, kColourA) : 0; }
uint16_t ColourB(const OptionListState* st) { return st->style ? RecU16(st->style, kColourB) : 0; }

// The configuration's records must lie inside the project image.
bool ListFits(const ListCfg& c) {
  // Ten items need 104 + 4 * 10 = 144 bytes. This comes before the style and table tests, and all
  // sums are made in size_t so that 16-bit offsets and counts cannot wrap.
  const size_t room = ObjConfigRoom(c.data());
  if (room < 104 + 4 * size_t(c.Count())) return false;
  if (c.Style() != kStyleButton) {
    const size_t need = c.Style() >= kStyleDown && (c.Options() & kOptGrid) ? LIST_STYLE_POPUP_SIZE : LIST_STYLE_SIZE;
    if (room < size_t(c.StyleOffset()) + need) return false;
    // A plain list divides by the row height in HitItem and advances by it in DrawList, so a zero
    // would divide by zero there and keep the drawing loop on one line. Grids use the cell size
    // for that and may have a zero here.
    if (c.PlainList() && RecU16(c.data() + c.StyleOffset(), kRowHeight) == 0) return false;
  }
  if (c.Kind() == VALUE_FORMAT_TABLE && room < size_t(c.TableOffset()) + 4 * size_t(c.Count())) return false;
  return true;
}

// Redraws by area only if the option asks for it and there is a current screen record; otherwise
// the object is simply refreshed by its index.
void Redraw(const ListCfg& c) {
  ScrRec* r = GetCurScrRec();
  if ((c.Options() & kOptArea) && r)
    RedrawObjArea(r, c.Index(), WindowsAbove(r));
  else
    RefreshObj(c.Index());
}

// Moves the bound bar to the first visible row and redraws it.
void MoveBar(OptionListState* st) {
  // Both pointers are set by BindScrollBar_OptionList, so a list without a bound bar stops here.
  if (!st->barCfg || !st->barState) return;
  // The bar works in pixels, not rows: first visible row 4 at a row height of 24 gives position
  // 96. Scroll_OptionList divides by the same height to get back to a row.
  SetScrollBarPos(st->barCfg, st->barState, int32_t(st->firstVisible) * RowHeight(st));
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, ScrollBarCfg(st->barCfg).OwnIndex(), 0x1100F);
}

// The item a touch selects (-1 none); the cursor moves to it.
int32_t HitItem(const ListCfg& c, OptionListState* st, int32_t x, int32_t y) {
  if (c.PlainList()) {
    // The top and bottom edge lines themselves do not count as hits. x is not tested for a plain
    // list, so the caller's touch rectangle decides the horizontal range.
    if (y <= c.ListTop() || y >= c.ListBottom()) return -1;
    // With the list top at 100, 20-pixel rows and first visible row 3, a touch at y = 145 gives 3
    // + 45 / 20 = item 5. Rows past the last item are rejected next.
    const int32_t item = st->firstVisible + (y - c.ListTop()) / RowHeight(st);
    if (item >= c.Count()) return -1;
    return item;
  }
  // One pixel is added to each cell size for the separating line, giving the same pitch as
  // DrawGrid. If the two differed, touches would drift away from the drawn cells with each column.
  const int32_t ch = RecI32(st->style, kCellH) + 1, cw = RecI32(st->style, kCellW) + 1;
  const int32_t rows = RecI32(st->style, kGridRows), cols = RecI32(st->style, kGridCols);
  if (ch <= 0 || cw <= 0 || y < c.ListTop() || x < c.ListLeft()) return -1;
  const int32_t row = (y - c.ListTop()) / ch, col = (x - c.ListLeft()) / cw;
  if (row >= rows || col >= cols) return -1;
  // Items fill the grid row by row: with 4 columns, row 2 and column 1 give item 9. Cells beyond
  // the item count are drawn empty and select nothing.
  const int32_t item = row * cols + col;
  return item < c.Count() ? item : -1;
}

// Who writes: a touch, a bound key, or a function key's step (which leaves the shown state to
// the read-back).
enum class Writer { kTouch, kKey, kStep };

// Writes state `item`: the slot, the device write, the immediate display and the write action.
int WriteItem(const ListCfg& c, OptionListState* st, uint16_t item, Writer by) {
  ScrRec* r = GetCurScrRec();
  ReqSlot* slot = AllocReqSlotAddr(4);
  if (!slot || !r) {
    // Allocation and screen lookup can fail separately, so a slot obtained without a screen has to
    // be given back here.
    if (slot) FreeReqSlot(slot);
    return -1;
  }
  // Clears all four bytes first, since the whole word is read back below and a narrower data type
  // may fill only part of it.
  std::memset(slot->data, 0, 4);
  WriteValueByFormat(slot->data, item, c.Kind(), c.DataType(), TableOf(st->table, c.Count()));
  uint32_t written;
  // Taken before sending, because the slot is handed to the request and is not touched afterwards.
  std::memcpy(&written, slot->data, 4);
  if (!SendDeviceRequest(r, c.Desc(), c.Logs() ? 1 : 0, slot, c.Index())) return -1;
  if (by != Writer::kStep) st->stateIndex = item;
  // A key shows its result at once only on the button style, a touch only when the blink mode is
  // 0. TouchDown_OptionList stores the new item's blink mode before calling here, so for a touched
  // button it is the target item that decides.
  const bool immediate = by == Writer::kKey ? c.Style() == kStyleButton : by == Writer::kTouch && st->blinkMode == 0;
  if (immediate && IsAddressReadOnly(r, c.Desc()) == 1) {
    // Keeping the written word lets a later reading of the same value compare equal in
    // Notify_OptionList and cause no redraw. The counter makes that method drop the next two
    // readings, which may still carry the old value.
    st->value = written;
    if (!SkipCounterOff()) st->skip = 2;
  }
  // The width goes into the low byte and the bit into the next one: 16 and 3 are passed as 0x0310.
  if (c.ActionDesc() != kNoAction)
    SendWriteAction(ScrDesc(r, c.ActionDesc()), (c.Options() & kOptActionValue) ? 1 : 0,
                    uint32_t(c.ActionWidth()) | uint32_t(c.ActionBit()) << 8);
  return 0;
}

void DrawItemText(int32_t x0, int32_t y, int32_t x1, int32_t align, uint32_t id, uint16_t colour) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  DrawStrTblTextAligned(ox + x0, oy + y, ox + x1, align, id, colour);
}

// Takes configuration coordinates, relative to the screen, and adds the origin here. Line and
// DrawItemText do likewise, so callers must not add it themselves.
void Fill(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t colour) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  glib::ClearRectangle(ox + l, oy + t, ox + r, oy + b, colour);
}

void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  glib::DrawLine(ox + x0, oy + y0, ox + x1, oy + y1);
}

// Draws a 28-byte frame block, made of four coordinates and three words, but replaces its fill.
// The colour belongs in the upper half of the fill word, hence the shift. Coordinates are passed
// on without the screen origin.
void FrameFilled(const uint8_t* block, uint16_t fill, uint32_t flags) {
  DrawObjFrame(RecI32(block, 0), RecI32(block, 4), RecI32(block, 8), RecI32(block, 12), RecU32(block, 16),
               RecU32(block, 20), RecU32(block, 24), uint32_t(fill) << 16, 0, flags);
}

void DrawList(const ListCfg& c, OptionListState* st, uint32_t flags) {
  const uint16_t a = ColourA(st), b = ColourB(st);
  FrameFilled(c.FrameBlock(), b, flags);
  // Before the first value arrives only the frame is drawn, so no row can appear selected by
  // mistake.
  if (!(flags & kDrawContent) || st->waiting) return;
  const int32_t h = RowHeight(st);
  glib::SaveClipRect();
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  // The last row may be cut off by the list's lower edge; clipping keeps its fill and text inside.
  // The saved rectangle has to be restored on leaving, which is why nothing returns from inside
  // the loop.
  glib::IntersectClipRect(ox + c.ListLeft(), oy + c.ListTop(), ox + c.ListRight(), oy + c.ListBottom());
  int32_t y = c.ListTop();
  for (unsigned i = st->firstVisible; i < c.Count() && y <= c.ListBottom(); ++i, y += h) {
    const bool cur = i == st->stateIndex;
    // The current row swaps the two colours: background a with text b, where other rows have
    // background b with text a.
    Fill(c.ListLeft(), y, c.ListRight(), y + h - 1, cur ? a : b);
    DrawItemText(c.ListLeft() + 4, y, c.ListRight(), -1, c.Item(i), cur ? b : a);
  }
  // After a short list, the space below the last row is cleared, or rows from an earlier scroll
  // position would stay visible there.
  if (y <= c.ListBottom()) Fill(c.ListLeft(), y, c.ListRight(), c.ListBottom(), b);
  glib::RestoreClipRect();
}

// Draws the lines even while waiting, and the cells only when content is asked for and a value has
// arrived.
void DrawGrid(const ListCfg& c, OptionListState* st, uint32_t flags) {
  const uint16_t a = ColourA(st), b = ColourB(st);
  FrameFilled(c.FrameBlock(), b, flags);
  const int32_t ch = RecI32(st->style, kCellH), cw = RecI32(st->style, kCellW);
  const int32_t rows = std::clamp(RecI32(st->style, kGridRows), 0, 256), cols = std::clamp(RecI32(st->style, kGridCols), 0, 256);
  const int32_t textH = RecU16(st->style, kRowHeight);
  // Each column takes the cell width plus one line pixel. With a width of 50, lines lie at l, l +
  // 51 and l + 102, and the second cell covers l + 52 to l + 101.
  const int32_t l = c.ListLeft(), t = c.ListTop(), r = l + cols * (cw + 1), bt = t + rows * (ch + 1);
  glib::SetLineStyle(0xFFFF, 1);
  glib::SetColor(c.GridColour());
  for (int32_t k = 0; k <= rows; ++k) Line(l, t + k * (ch + 1), r, t + k * (ch + 1));
  for (int32_t k = 0; k <= cols; ++k) Line(l + k * (cw + 1), t, l + k * (cw + 1), bt);
  if (!(flags & kDrawContent) || st->waiting) return;
  for (int32_t row = 0; row < rows; ++row)
    for (int32_t col = 0; col < cols; ++col) {
      const int32_t item = row * cols + col;
      // Items are numbered in drawing order, so the first missing one ends both loops; the cells
      // after it keep the frame's background.
      if (item >= c.Count()) return;
      const bool cur = item == st->stateIndex;
      const int32_t cl = l + col * (cw + 1) + 1, ct = t + row * (ch + 1) + 1;
      Fill(cl, ct, cl + cw - 1, ct + ch - 1, cur ? a : b);
      // Centres the text vertically: a 16-pixel text in a 30-pixel cell starts 7 pixels down. Text
      // as high as the cell or higher starts at the top, avoiding a negative offset.
      const int32_t ty = textH < ch ? ct + (ch - textH) / 2 : ct;
      DrawItemText(cl + 5, ty, cl + cw - 1 - 5, c.CellAlign(), c.Item(unsigned(item)), cur ? b : a);
    }
}

void DrawBox(const ListCfg& c, OptionListState* st, uint32_t flags) {
  const uint16_t a = ColourA(st), b = ColourB(st);
  FrameFilled(c.FrameBlock(), b, flags);
  const uint8_t* btn = st->style + kButtonBlock;
  const bool pressed = st->flags & FLAG_PRESSED;
  FrameFilled(btn, uint16_t(RecU32(btn, 20) >> 16), (flags | 0xE) | (pressed ? DRAW_PRESSED : 0));
  // The arrow is 13 pixels wide and 7 high, so subtracting 6 and 3 centres it. For a button from x
  // = 100 to 120 the middle is 110 and the arrow spans 104 to 116.
  const int32_t cx = (RecI32(btn, 0) + RecI32(btn, 8)) / 2 - 6, cy = (RecI32(btn, 4) + RecI32(btn, 12)) / 2 - 3;
  glib::SetLineStyle(0xFFFF, 1);
  glib::SetColor(0x0000);
  for (int32_t k = 0; k < 7; ++k) {
    // Each step shortens the line by one pixel at both ends, from 13 pixels to 1. Style 2 puts the
    // widest line on top so the arrow points down; the other styles mirror it.
    const int32_t row = c.Style() == kStyleDown ? k : 6 - k;
    Line(cx + k, cy + row, cx + 12 - k, cy + row);
  }
  if (!(flags & kDrawContent) || st->waiting) return;
  if (st->stateIndex == NO_STATE_INDEX || st->stateIndex >= c.Count()) {
    DrawUnknownStateMark(c.ListLeft(), c.ListTop(), c.ListRight(), c.ListBottom());
    return;
  }
  if (!(flags & kDrawNoTextFill)) Fill(c.ListLeft(), c.ListTop(), c.ListRight(), c.ListBottom(), b);
  DrawItemText(c.ListLeft() + 4, c.ListTop(), c.ListRight(), -1, c.Item(st->stateIndex), a);
}

void DrawFocus(const ListCfg& c, OptionListState* st) {
  switch (c.Style()) {
    case kStyleButton:
      DrawIndicatorBox(c.FrameBlock(), c.Item(st->stateIndex < c.Count() ? st->stateIndex : 0));
      break;
    case kStyleList: {
      if (!c.PlainList()) break;
      // This is the lower edge of the cursor's row, and the bar is drawn 4 to 2 pixels above it.
      // With top 10, height 20 and the cursor on the first visible row, y is 30 and the bar covers
      // 26 to 28.
      const int32_t y = c.ListTop() + (int32_t(st->cursor) - st->firstVisible + 1) * RowHeight(st);
      // The current row is filled with colour A, so the bar turns to colour B there; otherwise it
      // would vanish into the row.
      Fill(c.ListLeft() + 1, y - 4, c.ListRight() - 1, y - 2, st->cursor == st->stateIndex ? ColourB(st) : ColourA(st));
      break;
    }
    default: Fill(c.ListLeft(), c.ListTop(), c.ListLeft() + 7, c.ListTop() + 7, ColourA(st)); break;
  }
}

}  // namespace

// ---- Option list ----------------------------------------------------------------------------

void Init_OptionList(const uint8_t* cfg, uint8_t* state) {
  const ListCfg c(cfg);
  OptionListState* st = Ol(state);
  *st = OptionListState{};
  st->stateIndex = NO_STATE_INDEX;
  st->waiting = 1;
  st->count = c.Count();
  st->visibleRows = 1;
  // Has to pass before style, table or items are read. A list that fails stays inert, and every
  // later handler given its state returns early.
  if (!ListFits(c)) {
    st->inert = 1;
    WriteEngineRunLog(u"An option list's items or list style do not fit its configuration: it is left inert.");
    return;
  }
  if (c.Style() != kStyleButton) st->style = cfg + c.StyleOffset();
  if (c.Kind() == VALUE_FORMAT_TABLE) st->table = cfg + c.TableOffset();
  if (c.Style() == kStyleList) {
    const int32_t h = RecU16(st->style, kRowHeight);
    // Counts whole rows only: a list from 100 to 219 with 24-pixel rows shows 120 / 24 = 5. The
    // test for zero is needed because ListFits permits a zero row height in a grid.
    if (h > 0) st->visibleRows = uint16_t(std::max<int32_t>(0, (c.ListBottom() - c.ListTop() + 1) / h));
  }
  st->visible = InitVisibility(c.VisibilityIndex());
  InitEnable(c.EnableIndex(), &st->enable);
}

// Layers are drawn from bottom to top: label, body, interlock mark, focus. The mark and the focus
// must follow the body, which would otherwise paint over them.
void Draw_OptionList(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const ListCfg c(cfg);
  OptionListState* st = Ol(state);
  if (st->inert || !st->visible) return;
  if ((flags & kDrawTexts) && c.Label()) DrawObjectLabel(c.Label());
  switch (c.Style()) {
    case kStyleButton:
      if (st->stateIndex < c.Count()) {
        DrawObjectAppearance(c.Options(), c.FrameBlock(), c.Item(st->stateIndex), st->waiting ? 0 : 1, st->flags, flags);
      } else {
        // With no valid index the first item lends its look. The unknown-state mark is added only
        // after a value has arrived, which keeps "no value yet" apart from "value matches no
        // item".
        DrawObjectAppearance(c.Options(), c.FrameBlock(), c.Item(0), 0, st->flags, flags);
        if (!st->waiting)
          DrawUnknownStateMark(RecI32(cfg, 20), RecI32(cfg, 24), RecI32(cfg, 28), RecI32(cfg, 32));
      }
      break;
    case kStyleList:
      if (c.Grid())
        DrawGrid(c, st, flags);
      else
        DrawList(c, st, flags);
      break;
    default: DrawBox(c, st, flags); break;
  }
  if (!st->enable.enabled && (c.Options() & kOptInterlockMark)) InterlockOver(c.FrameBlock());
  if ((st->flags & kFlagFocus) && !(flags & kDrawNoFocus)) DrawFocus(c, st);
}

int32_t Notify_OptionList(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const ListCfg c(cfg);
  OptionListState* st = Ol(state);
  if (st->inert) return REDRAW_NONE;
  const uint32_t code = event & 0x7FFF;
  const bool flagged = (event & EV_CACHED) != 0;
  switch (code) {
    case EV_DATA: {
      uint32_t v = 0;
      // Shorter data leaves the remaining bytes zero and longer data is cut at four. Missing data
      // counts as value 0.
      if (data) std::memcpy(&v, data, len < 4 ? len : 4);
      // The first value is accepted without comparison, since the stored value means nothing yet.
      // Later ones first use up the skip counter set by WriteItem and are then dropped if
      // unchanged.
      if (st->waiting) {
        st->waiting = 0;
      } else {
        if (st->skip && !SkipCounterOff()) {
          --st->skip;
          return REDRAW_NONE;
        }
        if (v == st->value) return REDRAW_NONE;
      }
      st->value = v;
      st->stateIndex = ReadValueByFormat(c.Kind(), c.DataType(), v, c.Count(), TableOf(st->table, c.Count()));
      if (c.Type() == OBJ_OPTION_LIST && c.Style() == kStyleButton)
        st->blinkMode = st->stateIndex < c.Count() ? BlinkModeOf(c.Item(st->stateIndex)) : 0;
      st->flags &= uint16_t(~(FLAG_BLINK1 | FLAG_BLINK2));
      // Brings a state outside the visible rows into view, without leaving blank rows at the end.
      // With 20 items and 5 visible rows, state 7 becomes the first row, while state 18 gives
      // min(18, 15) = 15.
      if (c.Type() == OBJ_OPTION_LIST && c.PlainList() && st->stateIndex < c.Count() &&
          (st->stateIndex < st->firstVisible || st->stateIndex >= st->firstVisible + st->visibleRows)) {
        const int32_t last = std::max<int32_t>(0, int32_t(c.Count()) - st->visibleRows);
        st->firstVisible = uint16_t(std::min<int32_t>(st->stateIndex, last));
        MoveBar(st);
      }
      // The area redraw happens right here, so REDRAW_NONE is returned to keep the caller from
      // drawing again. A cached value skips this and is reported as an ordinary value change.
      if ((c.Options() & kOptArea) && !flagged) {
        if (ScrRec* r = GetCurScrRec()) RedrawObjArea(r, c.Index(), WindowsAbove(r));
        return REDRAW_NONE;
      }
      return REDRAW_VALUE;
    }
    case EV_VISIBILITY_DATA: {
      if (flagged) return REDRAW_NONE;
      const int32_t k = VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
      if (!k) return REDRAW_NONE;
      // TouchUp_OptionList returns early for a hidden or disabled object, before it clears the
      // pressed flag. Clearing it here keeps the object from reappearing pressed.
      st->flags &= uint16_t(~FLAG_PRESSED);
      if (c.Style() == kStyleList && (c.Options() & kOptBarGroup)) return k == REDRAW_FULL ? 16 : 15;
      return k;
    }
    case EV_ENABLE_DATA:
      if (flagged || !EnableEvent(&st->enable, code, data, len)) return REDRAW_NONE;
      st->flags &= uint16_t(~FLAG_PRESSED);
      return REDRAW_FULL;
    case EV_USER_LEVEL: {
      // Both calls are made before either result is tested, because each also updates its own part
      // of the state. Hidden then takes precedence over a change of the enable state.
      const int en = EnableEvent(&st->enable, code, nullptr, 0);
      const int32_t vis = VisibilityEvent(c.VisibilityIndex(), code, nullptr, 0, &st->visible);
      if (vis == REDRAW_HIDDEN) return REDRAW_HIDDEN;
      return en || vis ? REDRAW_FULL : REDRAW_NONE;
    }
    default: return REDRAW_NONE;
  }
}

// Gives the item that follows the current one in the configured step mode. It may flip the stored
// direction, so a call is not a mere query. A single item, or none, gives 0.
uint16_t NextState_OptionList(const uint8_t* cfg, uint8_t* state) {
  const ListCfg c(cfg);
  OptionListState* st = Ol(state);
  const int32_t n = c.Count(), s = st->stateIndex;
  if (n <= 1) return 0;
  switch (c.Options() & kStepMask) {
    case 0: return uint16_t(s + 1 >= n ? 0 : s + 1);
    case kStepUpStay: return uint16_t(s + 1 >= n ? n - 1 : s + 1);
    case kStepDownWrap: return uint16_t(s <= 0 ? n - 1 : s - 1);
    case kStepDownStay: return uint16_t(s <= 0 ? 0 : s - 1);
    default:
      // Runs back and forth: with three items the states go 0, 1, 2, 1, 0, 1. The direction turns
      // only when a step would leave the range, and at least two items exist here, so both turning
      // points lead to a valid item.
      if (st->direction == 0) {
        if (s + 1 < n) return uint16_t(s + 1);
        st->direction = 1;
        return uint16_t(s - 1);
      }
      if (s > 0) return uint16_t(s - 1);
      st->direction = 0;
      return 1;
  }
}

int32_t TouchDown_OptionList(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const ListCfg c(cfg);
  OptionListState* st = Ol(state);
  if (st->inert || st->waiting || !st->visible) return -1;
  if (!st->enable.enabled) return LoginAnswer(&st->enable);
  // With a hold time the first call only starts the wait and answers 3. The selection runs when
  // the call comes again with the long-press coordinates.
  if (c.HoldTime() && !(x == kLongPress && y == kLongPress)) {
    SetHoldTime(c.HoldTime());
    return 3;
  }
  if (c.Options() & kOptFocusSelect) {
    st->flags |= kFlagFocus;
    return 1;
  }
  const bool key = x == kKeyPoint && y == kKeyPoint;
  int32_t item;
  switch (c.Style()) {
    case kStyleButton:
      st->flags |= FLAG_PRESSED;
      // From an unknown state the button starts at item 0, so NextState_OptionList is called only
      // with a valid index.
      item = st->stateIndex >= c.Count() ? 0 : NextState_OptionList(cfg, state);
      if (!key && c.Type() == OBJ_OPTION_LIST) {
        st->blinkMode = BlinkModeOf(c.Item(uint32_t(item)));
        st->flags &= uint16_t(~(FLAG_BLINK1 | FLAG_BLINK2));
      }
      break;
    case kStyleList:
      if (key) {
        st->flags |= FLAG_PRESSED;
        // A key on a list writes nothing; it only places the cursor, on the current item or on the
        // first if the state is unknown. The option bit leaves the cursor where it was.
        if (!(c.Options() & kOptKeyKeepsCursor)) st->cursor = st->stateIndex < c.Count() ? st->stateIndex : 0;
        return 0;
      }
      item = HitItem(c, st, x, y);
      if (item < 0) return -1;
      st->cursor = uint16_t(item);
      st->flags |= FLAG_PRESSED;
      break;
    // The drop-down styles write nothing on touch-down. The popup that offers the choice is opened
    // by TouchUp_OptionList.
    default:
      st->flags |= FLAG_PRESSED;
      return 0;
  }
  if (WriteItem(c, st, uint16_t(item), key ? Writer::kKey : Writer::kTouch) < 0) return -1;
  if (c.Options() & kOptArea) {
    if (ScrRec* r = GetCurScrRec()) RedrawObjArea(r, c.Index(), WindowsAbove(r));
    return 16;
  }
  return 0;
}

int32_t TouchUp_OptionList(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const ListCfg c(cfg);
  OptionListState* st = Ol(state);
  if (st->inert || !st->enable.enabled || !st->visible) return -1;
  if (c.Options() & kOptFocusSelect) {
    // Releasing inside the frame keeps the focus and answers 2; releasing outside takes the focus
    // away again.
    if (InRect(x, y, c.FrameBlock())) return 2;
    st->flags &= uint16_t(~kFlagFocus);
  } else {
    st->flags &= uint16_t(~FLAG_PRESSED);
  }
  const bool box = c.Type() == OBJ_OPTION_LIST && c.Style() >= kStyleDown;
  ScrRec* r = GetCurScrRec();
  const bool key = x == kKeyPoint && y == kKeyPoint;
  // A drop-down box operated by a key is not redrawn before its popup opens; a touched one is, so
  // that its button is no longer shown pressed.
  if (!key || !box) Redraw(c);
  if (box && r) {
    int32_t ox, oy;
    GetScrOrigin(&ox, &oy);
    OpenObjPopup(OBJ_OPTION_LIST, cfg, state, ox, oy, state);
    return 6;
  }
  return 0;
}

// While the finger stays inside the frame nothing changes. Leaving it drops the pressed look, and
// the answer differs for objects that take the focus first.
int32_t TouchMove_OptionList(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const ListCfg c(cfg);
  OptionListState* st = Ol(state);
  if (InRect(x, y, c.FrameBlock())) return 0;
  st->flags &= uint16_t(~FLAG_PRESSED);
  return (c.Options() & kOptFocusSelect) ? 17 : 4;
}

// Only changes flags and asks for a redraw; the drawing code applies them. The off phase sets the
// flag for the blink mode, the on phase clears both, and a tick with neither phase changes
// nothing.
int32_t Tick_OptionList(const uint8_t*, uint8_t* state, uint32_t flags) {
  OptionListState* st = Ol(state);
  if (st->inert || !st->blinkMode) return REDRAW_NONE;
  const uint16_t look = st->blinkMode == 1 ? FLAG_BLINK1 : FLAG_BLINK2;
  if (flags & TICK_BLINK_OFF)
    st->flags |= look;
  else if (flags & TICK_BLINK_ON)
    st->flags &= uint16_t(~(FLAG_BLINK1 | FLAG_BLINK2));
  else
    return REDRAW_NONE;
  return REDRAW_VALUE;
}

// Works on row numbers and leaves the selection alone. The last allowed first row is n - page: 20
// items with 6 visible rows stop at 14. Commands 1 to 5 are page back, row back, row forward, page
// forward and end.
void Scroll_OptionList(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t position) {
  const ListCfg c(cfg);
  OptionListState* st = Ol(state);
  if (st->inert || !c.PlainList() || !st->enable.enabled || !st->visible) return;
  const int32_t n = c.Count(), page = st->visibleRows, first = st->firstVisible;
  int32_t next = first;
  switch (command & 0xFF) {
    case 1: if (first >= page) next = first - page; break;
    case 2: if (first > 0) next = first - 1; break;
    case 3: if (first + page < n) next = first + 1; break;
    case 4: next = std::min(first + page, std::max(0, n - page)); break;
    case 5: if (n > page) next = n - page; break;
    case 10: {
      const int32_t h = RowHeight(st);
      // Turns a bar position in pixels into a row: position 100 with 24-pixel rows gives row 4.
      // Clamping keeps a position beyond the end from leaving blank rows.
      if (h > 0) next = std::clamp(position / h, 0, std::max(0, n - page));
      break;
    }
    default: return;
  }
  if (next == first) return;
  st->firstVisible = uint16_t(next);
  // Asks for the content only, without the label bit, as scrolling changes nothing but the rows.
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.Index(), 0x8);
  if (command & SCROLL_SETS_VBAR) MoveBar(st);
}

void BindScrollBar_OptionList(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg;
  uint8_t* state;
  GetScrollBarBound(barState, &cfg, &state);
  if (!cfg || !state) return;
  const ListCfg c(cfg);
  OptionListState* st = Ol(state);
  if (st->inert) return;
  st->barCfg = barCfg;
  st->barState = barState;
  const int32_t page = c.Style() == kStyleList ? c.ListBottom() - c.ListTop() + 1 : RecI32(cfg, 16) - RecI32(cfg, 32) - 2;
  // Range and page are given in pixels, matching MoveBar: 20 items of 24 pixels make a range of
  // 480.
  SetScrollBarRange(barCfg, barState, page, RowHeight(st) * int32_t(c.Count()), 0);
}

void WriteState_OptionList(const uint8_t* cfg, uint8_t* state, int up) {
  const ListCfg c(cfg);
  OptionListState* st = Ol(state);
  if (st->inert || c.Count() == 0) return;
  const int32_t n = c.Count(), s = st->stateIndex;
  int32_t next = 0;
  // Steps wrap at both ends whatever step mode is configured: from the last item up to 0, and from
  // 0 down to the last. An unknown state goes to item 0 in either direction.
  if (s < n) next = up ? (s + 1 >= n ? 0 : s + 1) : (s == 0 ? n - 1 : s - 1);
  WriteItem(c, st, uint16_t(next), Writer::kStep);
}

// Receives no object state, so the inert mark and the stored table pointer are not available. The
// fit is therefore checked again and the table located anew from the configuration.
void OnReply_OptionList(const uint8_t* cfg, void* reply) {
  const ListCfg c(cfg);
  const auto* slot = static_cast<const ReqSlot*>(reply);
  if (!c.Logs() || !slot || !slot->data || !ListFits(c)) return;
  uint32_t v;
  std::memcpy(&v, slot->data, 4);
  const uint8_t* table = c.Kind() == VALUE_FORMAT_TABLE ? cfg + c.TableOffset() : nullptr;
  LogStateOperation(slot, ReadValueByFormat(c.Kind(), c.DataType(), v, c.Count(), TableOf(table, c.Count())));
}

// The three outputs are written only when the result is true. Lists that are inert or have no
// style record, such as plain buttons, give false.
bool GetOptionListFocusRows(const void* state, int32_t* cursor, int32_t* firstVisible, int32_t* rowHeight) {
  if (!state) return false;
  const auto* st = static_cast<const OptionListState*>(state);
  if (st->inert || !st->style) return false;
  *cursor = st->cursor;
  *firstVisible = st->firstVisible;
  *rowHeight = RowHeight(st);
  return true;
}

// ---- Radio buttons --------------------------------------------------------------------------

namespace {

// Fixed part of 60 bytes, followed by the item records and then, for the table format only, one
// 4-byte value per item. Table() thus depends on Count(), and Extent() gives the total that Init
// compares with the available room.
class RadioCfg : public FixedRec<RADIO_BUTTONS_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  uint16_t FrameStyle() const { return U16<20>(); }
  uint32_t ColourWord() const { return uint32_t(U16<22>()) | uint32_t(U16<24>()) << 16; }
  uint16_t Colour1() const { return U16<26>(); }
  uint16_t Colour2() const { return U16<28>(); }
  uint16_t Desc() const { return U16<30>(); }
  uint8_t HoldTime() const { return U8<34>(); }
  uint16_t Options() const { return U16<36>(); }
  uint8_t Count() const { return U8<38>(); }
  uint8_t DataType() const { return U8<39>(); }
  uint8_t Kind() const { return U8<42>(); }
  uint16_t Index() const { return U16<44>(); }
  uint16_t Label() const { return U16<50>(); }
  uint16_t EnableIndex() const { return U16<52>(); }
  uint16_t VisibilityIndex() const { return U16<54>(); }
  uint8_t ActionWidth() const { return U8<56>(); }
  uint8_t ActionBit() const { return U8<57>(); }
  uint16_t ActionDesc() const { return U16<58>(); }
  const uint8_t* Item(unsigned i) const { return data() + 60 + RADIO_ITEM_SIZE * size_t(i); }
  const uint8_t* Table() const { return data() + 60 + RADIO_ITEM_SIZE * size_t(Count()); }
  size_t Extent() const {
    return 60 + RADIO_ITEM_SIZE * size_t(Count()) + (Kind() == VALUE_FORMAT_TABLE ? 4u * Count() : 0u);
  }
};

// Item record fields.
constexpr size_t kItemIndicator = 16, kItemIndicatorBlock = 16, kItemShape = 44;

// The rectangle of item i that takes touches.
const uint8_t* HitRect(const RadioCfg& c, unsigned i) {
  return c.Item(i) + ((c.Options() & kRadioIndicators) ? kItemIndicator : 0);
}

}  // namespace

void Init_RadioButtons(const uint8_t* cfg, uint8_t* state) {
  const RadioCfg c(cfg);
  RadioButtonsState* st = Rb(state);
  *st = RadioButtonsState{};
  st->heldItem = 65535;
  st->waiting = 1;
  // 255 means no item is pressed. The count is a single byte, so indices end at 254 and no real
  // item can match it.
  st->pressedItem = 255;
  st->inert = ObjConfigRoom(cfg) < c.Extent() ? 1 : 0;
  if (st->inert) WriteEngineRunLog(u"Radio buttons' items do not fit their configuration: they are left inert.");
  if (!st->inert && c.Kind() == VALUE_FORMAT_TABLE) st->table = c.Table();
  st->visible = InitVisibility(c.VisibilityIndex());
  InitEnable(c.EnableIndex(), &st->enable);
}

void Draw_RadioButtons(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const RadioCfg c(cfg);
  RadioButtonsState* st = Rb(state);
  if (st->inert || !st->visible) return;
  if ((flags & kDrawTexts) && c.Label()) DrawObjectLabel(c.Label());
  const bool indicators = c.Options() & kRadioIndicators, pictures = c.Options() & kRadioPictures;
  for (unsigned i = 0; i < c.Count(); ++i) {
    const uint8_t* item = c.Item(i);
    uint8_t block[28];
    // Items store only their rectangle; frame style and colours are shared by the whole group.
    // They are joined here into the 28-byte frame block that DrawFrameInnerBand takes.
    std::memcpy(block, item, 16);
    const uint32_t frameWord = c.FrameStyle(), colourWord = c.ColourWord(), spare = 0;
    std::memcpy(block + 16, &frameWord, 4);
    std::memcpy(block + 20, &colourWord, 4);
    std::memcpy(block + 24, &spare, 4);
    uint32_t m = flags;
    // The configured colour mode applies only to the pressed item, which is why the mode is read
    // from m below and not from flags.
    if (i == st->pressedItem) m |= (c.Options() & DRAW_COLOUR_MODE) | DRAW_PRESSED;
    const bool swap = (m & DRAW_COLOUR_MODE) == COLOUR_MODE_SHIFT * 2;
    const bool cur = i == st->currentItem;
    const uint32_t shape = RecU32(item, kItemShape);
    const int32_t l = RecI32(item, 0), t = RecI32(item, 4), r = RecI32(item, 8), b = RecI32(item, 12);
    if (pictures) {
      const int32_t rect[4] = {l, t, r, b};
      DrawShapePicture(shape, cur ? m | DRAW_PRESSED : m, rect);
    }
    // Without indicators the selection shows in the item itself, through the group's two colours.
    // With them the item keeps its shape's own colours, and the indicator is filled with colour 2
    // if current and colour 1 if not.
    if (cur && !indicators) {
      if (!pictures) DrawObjFrame(l, t, r, b, frameWord, colourWord, spare, uint32_t(c.Colour1()) << 16, c.Colour2(), m);
      DrawShapeOrPicture(shape, m, swap ? c.Colour1() : c.Colour2());
    } else {
      const uint8_t* s = GetShapeRec(shape);
      uint32_t fill = 0, pattern = 0;
      // Without a shape record both words stay 0, so the frame is still drawn.
      if (s) ShapeFrameWords(s, swap, &fill, &pattern);
      if (!pictures) DrawObjFrame(l, t, r, b, frameWord, colourWord, spare, fill, pattern, m);
      if (swap)
        DrawShapeOrPicture(shape, m, s ? RecU16(s, SHAPE_FILL_COLOUR) : 0);
      else
        DrawPictureFromLibrary(shape, m);
      if (indicators) {
        const uint8_t* ind = item + kItemIndicatorBlock;
        DrawObjFrame(RecI32(ind, 0), RecI32(ind, 4), RecI32(ind, 8), RecI32(ind, 12), RecU32(ind, 16), RecU32(ind, 20),
                     RecU32(ind, 24), uint32_t(cur ? c.Colour2() : c.Colour1()) << 16, 0, 6);
      }
    }
    if ((m & DRAW_COLOUR_MODE) == COLOUR_MODE_BAND) DrawFrameInnerBand(block, c.Colour2());
    if (!st->enable.enabled && (c.Options() & kOptInterlockMark)) InterlockOver(item);
  }
}

int32_t Notify_RadioButtons(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const RadioCfg c(cfg);
  RadioButtonsState* st = Rb(state);
  if (st->inert) return REDRAW_NONE;
  const uint32_t code = event & 0x7FFF;
  switch (code) {
    case EV_DATA: {
      uint32_t v = 0;
      if (data) std::memcpy(&v, data, len < 4 ? len : 4);
      // As in the option list, the first value is always taken. Afterwards the readings counted by
      // skip are dropped, so an old value cannot undo the item just touched.
      if (st->waiting) {
        st->waiting = 0;
      } else {
        if (st->skip) {
          --st->skip;
          return REDRAW_NONE;
        }
        if (v == st->value) return REDRAW_NONE;
      }
      st->value = v;
      st->currentItem = ReadValueByFormat(c.Kind(), c.DataType(), v, c.Count(), TableOf(st->table, c.Count()));
      return REDRAW_VALUE;
    }
    case EV_VISIBILITY_DATA: return VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
    case EV_ENABLE_DATA: return EnableEvent(&st->enable, code, data, len) ? REDRAW_FULL : REDRAW_NONE;
    case EV_USER_LEVEL: {
      const int en = EnableEvent(&st->enable, code, nullptr, 0);
      const int32_t vis = VisibilityEvent(c.VisibilityIndex(), code, nullptr, 0, &st->visible);
      if (vis == REDRAW_HIDDEN) return REDRAW_HIDDEN;
      return en || vis ? REDRAW_FULL : REDRAW_NONE;
    }
    default: return REDRAW_NONE;
  }
}

int32_t TouchDown_RadioButtons(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const RadioCfg c(cfg);
  RadioButtonsState* st = Rb(state);
  if (st->inert || st->waiting || !st->visible) return -1;
  if (!st->enable.enabled) return LoginAnswer(&st->enable);
  int32_t item = -1;
  if (c.HoldTime() && x == kLongPress && y == kLongPress) {
    // The long-press call carries no real position, so the item comes from the first touch. It is
    // cleared once used, and without a held item the call is refused.
    if (st->heldItem >= c.Count()) return -1;
    item = st->heldItem;
    st->heldItem = 65535;
  } else {
    // Stops at the first match, so where rectangles overlap the lower item number wins.
    for (unsigned i = 0; i < c.Count() && item < 0; ++i)
      if (InRect(x, y, HitRect(c, i))) item = int32_t(i);
    if (item < 0) return -1;
    if (c.HoldTime()) {
      st->heldItem = uint16_t(item);
      SetHoldTime(c.HoldTime());
      return 3;
    }
  }
  ScrRec* r = GetCurScrRec();
  ReqSlot* slot = AllocReqSlotAddr(4);
  if (!slot || !r) {
    if (slot) FreeReqSlot(slot);
    return -1;
  }
  std::memset(slot->data, 0, 4);
  WriteValueByFormat(slot->data, uint32_t(item), c.Kind(), c.DataType(), TableOf(st->table, c.Count()));
  uint32_t written;
  std::memcpy(&written, slot->data, 4);
  if (!SendDeviceRequest(r, c.Desc(), (c.Options() & OBJOPT_LOG) ? 1 : 0, slot, c.Index())) return -1;
  // State changes only after the request was accepted, so a failed write leaves the old item shown
  // as current.
  st->pressedItem = uint8_t(item);
  st->currentItem = uint16_t(item);
  if (IsAddressReadOnly(r, c.Desc()) == 1) {
    st->skip = 2;
    st->value = written;
  }
  if (c.ActionDesc() != kNoAction)
    SendWriteAction(ScrDesc(r, c.ActionDesc()), (c.Options() & kRadioActionValue) ? 1 : 0,
                    uint32_t(c.ActionWidth()) | uint32_t(c.ActionBit()) << 8);
  return 0;
}

int32_t TouchUp_RadioButtons(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const RadioCfg c(cfg);
  RadioButtonsState* st = Rb(state);
  if (st->inert || st->waiting || !st->enable.enabled || !st->visible) return -1;
  st->heldItem = 65535;
  // The item chosen on touch-down stays current; only the pressed look is removed, and the refresh
  // makes that visible.
  st->pressedItem = 255;
  RefreshObj(c.Index());
  return 0;
}

int32_t TouchMove_RadioButtons(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const RadioCfg c(cfg);
  RadioButtonsState* st = Rb(state);
  if (st->inert) return 0;
  // During a hold wait the held item is followed, otherwise the pressed one. Leaving its rectangle
  // ends the wait or the pressed look, but a write already sent is not taken back.
  const unsigned item = st->heldItem != 65535 ? st->heldItem : st->pressedItem;
  if (item < c.Count() && InRect(x, y, HitRect(c, item))) return 0;
  st->pressedItem = 255;
  st->heldItem = 65535;
  return 4;
}

void OnReply_RadioButtons(const uint8_t* cfg, void* reply) {
  const RadioCfg c(cfg);
  const auto* slot = static_cast<const ReqSlot*>(reply);
  if (!(c.Options() & OBJOPT_LOG) || !slot || !slot->data || ObjConfigRoom(cfg) < c.Extent()) return;
  uint32_t v;
  std::memcpy(&v, slot->data, 4);
  const uint8_t* table = c.Kind() == VALUE_FORMAT_TABLE ? c.Table() : nullptr;
  LogStateOperation(slot, ReadValueByFormat(c.Kind(), c.DataType(), v, c.Count(), TableOf(table, c.Count())));
}

namespace {
// The list's touch rectangle is its frame, which starts at byte 20, and not the object rectangle
// at the start. Touch-up and touch-move test against the same frame.
const PanelRect* FrameRectOf(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 20); }
}  // namespace

void RegisterOptionLists() {
  ObjColumn k;  // type 60 shares these rows
  k.init = Init_OptionList;
  k.notify = Notify_OptionList;
  k.touchDown = TouchDown_OptionList;
  k.touchUp = TouchUp_OptionList;
  k.onReply = OnReply_OptionList;
  k.configSize = OPTION_LIST_CONFIG_SIZE;
  k.stateSize = sizeof(OptionListState);
  // Registered before the copy is extended, so type 60 has no drawing, tick, touch-move or
  // scrolling. The tests for OBJ_OPTION_LIST in the shared handlers skip blinking, scrolling into
  // view and the popup for it.
  RegisterObjColumn(OBJ_OPTION_LIST_HOTKEY, k);
  ObjColumn o = k;
  o.draw = Draw_OptionList;
  o.getRect = o.getPrevRect = ObjReturnCfgRect;
  o.tick = Tick_OptionList;
  o.getTouchRect = FrameRectOf;
  o.touchMove = TouchMove_OptionList;
  o.scroll = Scroll_OptionList;
  o.bindScrollBar = BindScrollBar_OptionList;
  RegisterObjColumn(OBJ_OPTION_LIST, o);
  ObjColumn rb;
  rb.draw = Draw_RadioButtons;
  rb.init = Init_RadioButtons;
  rb.getRect = rb.getPrevRect = ObjReturnCfgRect;
  rb.notify = Notify_RadioButtons;
  rb.getTouchRect = ObjReturnCfgRect;
  rb.touchDown = TouchDown_RadioButtons;
  rb.touchUp = TouchUp_RadioButtons;
  rb.touchMove = TouchMove_RadioButtons;
  rb.onReply = OnReply_RadioButtons;
  rb.configSize = RADIO_BUTTONS_CONFIG_SIZE;
  rb.stateSize = sizeof(RadioButtonsState);
  RegisterObjColumn(OBJ_RADIO_BUTTONS, rb);
}
