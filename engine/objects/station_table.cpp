/*
 * Shows the stations of one link as a scrolling table and lets the operator flip two status flags
 * per station or edit its numbers and IPv4 address. A touch stores the row, the cell kind and the
 * press in the state; a switch flips at once, while lifting the finger on a value cell opens the
 * keypad. That press lasts until the input is over: GetStationTableCell names the record,
 * UpdateStationRecord stores the value and ClearStationTablePress repaints the cell. Cell contents
 * are not kept in the state but read from the link's memory when drawn.
 */
#include "engine/objects/station_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// The counted-text buffers before the object conventions, whose helper shares their name.
#include "engine/text/counted_text.h"
#include "engine/text/num_text.h"
#include "engine/objects/obj_conventions.h"
#include "engine/core/engine_state.h"
#include "engine/core/main_task.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_origin.h"
#include "engine/logging/data_src_blocks.h"
#include "engine/logging/op_log.h"
#include "engine/objects/scroll_bar.h"
#include "engine/text/aligned_text.h"
#include "engine/text/counted_text.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/num_text.h"
#include "engine/text/obj_frame.h"
#include "engine/text/string_table.h"
#include "engine_tables.h"

namespace {

// The first three are the bits Draw_StationTable tests, so a redraw with kDrawRows leaves the
// frame alone and one with kDrawCell repaints just the touched cell.
constexpr uint32_t kDrawFrame = 0x6, kDrawRows = 0x8, kDrawCell = 0x80, kBarRedraw = 0x1100F;
// One bit for each cell DrawRow can paint, plus kMaskPressed. kMaskNumber1, kMaskNumber2 and
// kMaskIpv4 must stay adjacent and in this order, because DrawWholeTable makes them by shifting
// three option bits.
constexpr uint32_t kMaskLabel = 0x01, kMaskStation = 0x02, kMaskSwitch1 = 0x04, kMaskSwitch2 = 0x08,
                   kMaskPressed = 0x10, kMaskNumber1 = 0x20, kMaskNumber2 = 0x40, kMaskIpv4 = 0x80;
constexpr uint8_t kCmdTop = 0, kCmdPageUp = 1, kCmdLineUp = 2, kCmdLineDown = 3, kCmdPageDown = 4, kCmdBottom = 5,
                  kCmdSet = 10;
constexpr uint32_t kSwitchFrameStyle = 18, kSwitchSpare = 0xC618;

StationTableState* St(uint8_t* s) { return reinterpret_cast<StationTableState*>(s); }

// Links count from 1 in the configuration and from 0 in PtrTable, so link 1 is entry 0. Link 0 or
// a number above EngineLinkCount gives null, which callers must test for.
const LinkRuntime* RuntimeOf(const StationTableCfg& c) {
  const unsigned link = c.Link();
  return link >= 1 && link <= EngineLinkCount ? PtrTable.Link(link - 1) : nullptr;
}
bool AddressedStations(const StationTableCfg& c) {
  const LinkRuntime* lr = RuntimeOf(c);
  return lr && lr->w0.linkKind == 1;
}
// The 20-byte record of a station of a kind-1 link; null outside the link's list.
uint8_t* StationRecord(const StationTableCfg& c, uint16_t station) {
  const LinkRuntime* lr = RuntimeOf(c);
  if (!lr || lr->w0.linkKind != 1 || !lr->stationConfigs || station >= lr->w1.stationCount) return nullptr;
  return lr->stationConfigs + size_t(station) * STATION_REC_BYTES;
}
// The n bytes fill the low end of a zeroed word on a little-endian machine, so a 2-byte field
// comes out as 0 to 65535. n must not exceed 4; the offset need not be aligned.
uint32_t RecordField(const uint8_t* rec, size_t off, size_t n) {
  uint32_t v = 0;
  std::memcpy(&v, rec + off, n);
  return v;
}

// The row records lie directly behind the fixed part of the configuration. The row is not checked
// here: callers keep it below st->rows, which Init_StationTable limits to the records that exist.
const uint8_t* RowRec(const uint8_t* cfg, uint16_t row) {
  return cfg + STATION_TABLE_CONFIG_SIZE + size_t(row) * STATION_ROW_REC_BYTES;
}
uint32_t RowLabel(const uint8_t* cfg, uint16_t row) {
  uint32_t id;
  std::memcpy(&id, RowRec(cfg, row) + 8, 4);
  return id;
}

// The table's font in the current language (0 when the list lies outside the project).
uint32_t TableFont(const StationTableCfg& c) {
  // The list holds one 2-byte font number per language, so language 3 is read 6 bytes in. The sum
  // is made in 64 bits to keep a large list offset from wrapping past the range check.
  const uint8_t* e = dsrc::RangeAt(dsrc::ImageBase(), uint64_t(c.FontList()) + 2 * uint64_t(GetCurrentLanguage()), 2);
  if (!e) return 0;
  uint16_t f;
  std::memcpy(&f, e, 2);
  return f;
}

uint16_t* Codes(char16_t* cells) { return reinterpret_cast<uint16_t*>(cells); }

// Rows follow each other at the row height, the touch arithmetic's pitch; a horizontal grid
// line lies on each row's top line.
int32_t RowBottomPitch(const StationTableCfg& c) { return c.RowHeight(); }

// Takes coordinates relative to the screen origin and adds the origin. The right and bottom pixels
// belong to the span, which is why HLine can pass the same y twice.
void ClearSpan(int32_t left, int32_t top, int32_t right, int32_t bottom, uint16_t colour) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  glib::ClearRectangle(left + ox, top + oy, right + ox, bottom + oy, colour);
}

// The clear starts one pixel below top to keep the horizontal grid line, and swapped text and
// background colours mark the cell being edited.
void DrawNumberCell(const StationTableCfg& c, const uint8_t* rec, int touch, int column, size_t off, uint8_t digits,
                    int32_t top, bool swapped) {
  const int32_t bottom = top + c.RowHeight() - 1;
  const uint16_t bk = swapped ? c.TextColour() : c.Background(), fg = swapped ? c.Background() : c.TextColour();
  ClearSpan(c.TouchLeft(touch), top + 1, c.TouchRight(touch), bottom, bk);
  // Without a record the cell stays blank, already cleared of what stood there.
  if (!rec) return;
  CountedTextBuf<16> text;
  const NumFormat f{DT_UINT16, DK_UDEC16, 1, 0, digits, 0, digits, digits};
  if (UBin2DecimalText(RecordField(rec, off, 2), f, text) < 0) return;
  const int32_t x = c.Area().left + c.ColumnX(column);
  const int32_t rect[4] = {x, top + c.TextOffset(), c.TouchRight(touch), bottom};
  DrawTextInRect(Codes(text.cells), rect, TableFont(c), fg, ALIGN_LEFT, 0, 1, bk);
}

void DrawIpv4Cell(const StationTableCfg& c, const uint8_t* rec, int32_t top, bool swapped) {
  const uint16_t bk = swapped ? c.TextColour() : c.Background(), fg = swapped ? c.Background() : c.TextColour();
  ClearSpan(c.TouchLeft(4), top + 1, c.TouchRight(4), top + c.RowHeight() - 1, bk);
  if (!rec) return;
  // The first part of the address is the highest byte: 0x0A0B0C0D gives 10, 11, 12 and 13. The
  // longest text has 15 characters, so both buffers hold it.
  const uint32_t a = RecordField(rec, 4, 4);
  char dotted[20];
  const int n = std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  CountedTextBuf<19> text;
  // Cell 0 of a counted text holds the length, so the characters start at cell 1.
  for (int i = 0; i < n; ++i) text.cells[1 + i] = char16_t(dotted[i]);
  text.cells[0] = char16_t(n);
  DrawTextAt(c.TouchLeft(4) + 4, top + c.TextOffset(), Codes(text.cells), TableFont(c), fg);
}

// The status bit chooses the text and pressed just the frame's look. The touch flips the bit
// before the redraw, so a held switch already shows its new setting.
void DrawSwitch(const StationTableCfg& c, int touch, uint8_t flag, uint8_t status, int32_t top, bool pressed) {
  DrawObjFrame(c.TouchLeft(touch), top + 1, c.TouchRight(touch), top + c.RowHeight() - 1, kSwitchFrameStyle, 0,
               kSwitchSpare, uint32_t(c.Background()) << 16, 0, pressed ? 0x16 : 0x6);
  DrawStrTblTextCentred(c.TouchLeft(touch), c.TouchRight(touch), top + c.TextOffset(),
                        (status & flag) ? c.SetText() : c.ClearText(), c.TextColour());
}

// The link task uses the byte too, hence the atomic load. A station without a status byte reads as
// 0, and its switches then show the clear text.
uint8_t StatusOf(const StationTableCfg& c, uint16_t station) {
  const uint8_t* b = StationStatusByte(c.Link(), station);
  return b ? std::atomic_ref<const uint8_t>(*b).load(std::memory_order_relaxed) : 0;
}

// Paints the cells named in mask for the row whose top line is at top. Number and address cells
// clear their own span, so they can be repainted alone, as DrawTouchedCell does.
void DrawRow(const uint8_t* cfg, StationTableState* st, uint32_t mask, uint16_t row, int32_t top) {
  const StationTableCfg c(cfg);
  const PanelRect a = c.Area();
  const uint16_t station = StationOfRow(cfg, st, row);
  const bool pressed = (mask & kMaskPressed) != 0;
  if (mask & kMaskLabel) DrawStringTableText(a.left + c.ColumnX(STC_LABEL), top + c.TextOffset(), RowLabel(cfg, row), c.TextColour());
  if (mask & kMaskStation) {
    CountedTextBuf<8> text;
    const std::string s = std::to_string(station);
    text.ref().Assign(std::u16string(s.begin(), s.end()));
    const int32_t x = a.left + c.ColumnX(STC_STATION);
    const int32_t rect[4] = {x, top + c.TextOffset(), c.TouchLeft(0) - 1, top + c.RowHeight() - 1};
    DrawTextInRect(Codes(text.cells), rect, TableFont(c), c.TextColour(), ALIGN_LEFT, 0, 1, c.Background());
  }
  // One load serves both switches, so they show the same moment of the byte.
  const uint8_t status = (mask & (kMaskSwitch1 | kMaskSwitch2)) ? StatusOf(c, station) : 0;
  if (mask & kMaskSwitch1) DrawSwitch(c, 0, STATION_FLAG_SWITCH1, status, top, pressed);
  if (mask & kMaskSwitch2) DrawSwitch(c, 1, STATION_FLAG_SWITCH2, status, top, pressed);
  // Links of another kind have no station records, so their number and address cells come out
  // blank.
  const uint8_t* rec = AddressedStations(c) ? StationRecord(c, station) : nullptr;
  // In a full repaint kMaskPressed covers the whole row, so a number or address cell also has to
  // match the touched kind before its colours are swapped.
  const bool mine = pressed && st->touchedRow == row;
  if (mask & kMaskNumber1) DrawNumberCell(c, rec, 2, STC_NUMBER1, 10, 5, top, mine && st->touchedKind == STATION_CELL_NUMBER1);
  if (mask & kMaskNumber2) DrawNumberCell(c, rec, 3, STC_NUMBER2, 8, 3, top, mine && st->touchedKind == STATION_CELL_NUMBER2);
  if (mask & kMaskIpv4) DrawIpv4Cell(c, rec, top, mine && st->touchedKind == STATION_CELL_IPV4);
}

void HLine(int32_t left, int32_t right, int32_t y, uint16_t colour) { ClearSpan(left, y, right, y, colour); }

void DrawWholeTable(const uint8_t* cfg, StationTableState* st) {
  const StationTableCfg c(cfg);
  const PanelRect a = c.Area();
  const uint16_t opts = c.Options();
  ClearSpan(a.left, a.top, a.right, a.top + c.HeaderHeight() - 1, c.HeaderBackground());
  // Indexed by column number, so the order must follow the STC_ values. The first four columns
  // cannot be switched off.
  const bool shown[7] = {true, true, true, true, (opts & STATION_OPT_NUMBER1) != 0, (opts & STATION_OPT_NUMBER2) != 0,
                         (opts & STATION_OPT_IPV4) != 0};
  for (int col = 0; col < 7; ++col)
    if (shown[col])
      DrawStringTableText(a.left + c.ColumnX(col), c.HeaderTextY(), c.HeaderText(col), c.HeaderTextColour());
  int32_t y = a.top + c.HeaderHeight();
  // The low four bits are the columns that are always there. The three option bits land on
  // kMaskNumber1, kMaskNumber2 and kMaskIpv4: options 5 give 0x0F | 0xA0 = 0xAF, which adds the
  // first number and the address.
  const uint32_t mask = 0x0F | uint32_t(opts & 0x7) << 5;
  const int32_t pitch = RowBottomPitch(c);
  // The loop runs on past the last row to clear the space below it, so rows that scrolled away
  // leave nothing behind. A row height of 0 would never advance y, hence the pitch test. A row
  // that crosses the area's bottom is cut by the clip Draw_StationTable sets.
  for (int64_t row = st->firstRow; y <= a.bottom && pitch > 0; ++row) {
    if (opts & STATION_OPT_HGRID) HLine(a.left, a.right, y, c.GridColour());
    ClearSpan(a.left, y + 1, a.right, y + c.RowHeight() - 1, c.Background());
    if (row < st->rows) {
      const bool pressed = st->pressed && st->touchedRow == row;
      DrawRow(cfg, st, mask | (pressed ? kMaskPressed : 0), uint16_t(row), y);
    }
    y += pitch;
  }
  // Drawn after the rows, whose clearing would wipe the lines out.
  if (opts & STATION_OPT_VGRID) {
    int32_t ox, oy;
    GetScrOrigin(&ox, &oy);
    for (int col = STC_STATION; col < 7; ++col) {
      if (!shown[col]) continue;
      const int32_t x = a.left + c.ColumnX(col) - 4;
      glib::ClearRectangle(x + ox, a.top + oy, x + ox, a.bottom + oy, c.GridColour());
    }
  }
}

void DrawTouchedCell(const uint8_t* cfg, StationTableState* st) {
  const StationTableCfg c(cfg);
  // With first row 5 and touched row 7 the slot is 2, so the cell lies two row heights below the
  // header. The touched row may have been scrolled out of view since the touch; then nothing is
  // painted.
  const int64_t slot = int64_t(st->touchedRow) - st->firstRow;
  if (slot < 0 || slot >= c.VisibleRows() || st->touchedRow >= st->rows) return;
  uint32_t mask;
  switch (st->touchedKind) {
    case STATION_CELL_SWITCH1: mask = kMaskSwitch1; break;
    case STATION_CELL_SWITCH2: mask = kMaskSwitch2; break;
    case STATION_CELL_NUMBER1: mask = kMaskNumber1; break;
    case STATION_CELL_NUMBER2: mask = kMaskNumber2; break;
    case STATION_CELL_IPV4: mask = kMaskIpv4; break;
    default: return;
  }
  const int32_t top = c.Area().top + c.HeaderHeight() + int32_t(slot) * RowBottomPitch(c);
  DrawRow(cfg, st, mask | (st->pressed ? kMaskPressed : 0), st->touchedRow, top);
}

void PlaceBar(const StationTableCfg& c, StationTableState* st, bool redraw) {
  // Until BindScrollBar_StationTable has stored a vertical bar there is nothing to move.
  if (!st->vbarCfg) return;
  SetScrollBarPos(st->vbarCfg, st->vbarState, std::max(0, st->firstRow));
  if (redraw)
    if (ScrRec* r = GetCurScrRec()) DrawObj(r, ScrollBarCfg(st->vbarCfg).OwnIndex(), kBarRedraw);
  (void)c;
}

void Redraw(const StationTableCfg& c, uint32_t flags) {
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.OwnIndex(), flags);
}

// The cell's input rectangle on the panel: x from the cell's left to its right and y under
// the row's top line.
void InputPlace(const StationTableCfg& c, const StationTableState* st, int touch, int32_t* x, int32_t* x2, int32_t* y) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  *x = c.TouchLeft(touch) + ox;
  *x2 = c.TouchRight(touch) + ox;
  *y = c.Area().top + c.HeaderHeight() + (int32_t(st->touchedRow) - st->firstRow) * (c.RowHeight() + 1) + oy + 1;
}

// Opens the keypad on the touched cell with its present value. TouchUp_StationTable takes 0 as a
// running input; the -1 for a station without a record makes it end the press instead.
int StartCellInput(const StationTableCfg& c, StationTableState* st) {
  const uint8_t* rec = StationRecord(c, StationOfRow(c.data(), st, st->touchedRow));
  if (!rec) return -1;
  int32_t x, x2, y;
  if (st->touchedKind == STATION_CELL_IPV4) {
    const uint32_t a = RecordField(rec, 4, 4);
    char dotted[20];
    const int n = std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    char16_t text[20] = {};
    for (int i = 0; i < n; ++i) text[i] = char16_t(dotted[i]);
    InputPlace(c, st, 4, &x, &x2, &y);
    return StartSpecialInput(n, text, x, x2, y, 0);
  }
  const bool first = st->touchedKind == STATION_CELL_NUMBER1;
  // The first number's range ends at 25500, not at its type's 65535.
  const uint32_t value = RecordField(rec, first ? 10 : 8, 2), high = first ? 25500 : 255;
  const uint8_t digits = first ? 5 : 4;
  const NumFormat f{DT_UINT16, DK_UDEC16, 1, 0, digits, 0, digits, digits};
  CountedTextBuf<16> shown, low, top;
  // A number that cannot be converted is passed on as an empty text rather than as leftover buffer
  // contents.
  if (Num2Text(value, &f, shown) < 0) shown.ref().Clear();
  if (Num2Str(0, f, low, 0) < 0) low.ref().Clear();
  if (Num2Str(high, f, top, 0) < 0) top.ref().Clear();
  InputPlace(c, st, first ? 2 : 3, &x, &x2, &y);
  return StartInputByType(DK_UDEC16, 0, shown.count(), shown.cells + 1, low.count(), low.cells + 1, top.count(),
                          top.cells + 1, 0, x, x2, y, 0, 0, 0, 0);
}

// The open screen entry that holds this state (the table lies under the keypad window while
// its input runs).
bool FindEntry(const uint8_t* state, ScrRec** owner, int* index) {
  // The state's address identifies the entry, and the first match in slot order is taken. On
  // false, owner and index are left as they were.
  for (int s = 0; s < SCR_REC_COUNT; ++s) {
    ScrRec* r = GetScrRecBySlot(s);
    if (!r || !r->objs) continue;
    for (int i = 0; i < r->objCount; ++i)
      if (r->objs[i].state == state) {
        *owner = r;
        *index = i;
        return true;
      }
  }
  return false;
}

}  // namespace

int32_t StationTableCfg::Field(size_t off) const {
  int32_t v;
  // Copied rather than read through a cast pointer, so the offset need not be aligned.
  std::memcpy(&v, data() + off, 4);
  return v;
}
uint16_t StationTableCfg::Field16(size_t off) const {
  uint16_t v;
  std::memcpy(&v, data() + off, 2);
  return v;
}

uint16_t StationOfRow(const uint8_t* cfg, const StationTableState*, uint16_t row) {
  const StationTableCfg c(cfg);
  // On a kind-1 link the row number is itself the station number. Elsewhere the first byte of the
  // row's record gives it, so it is at most 255.
  return AddressedStations(c) ? row : RowRec(cfg, row)[0];
}

// Clears the whole state, the bound scroll bars included, so BindScrollBar_StationTable has to
// come after it.
void Init_StationTable(const uint8_t* cfg, uint8_t* state) {
  const StationTableCfg c(cfg);
  StationTableState* st = St(state);
  *st = StationTableState{};
  st->visible = InitVisibility(c.VisibilityIndex());
  // Rows are read only as far as the project image holds their records.
  const size_t room = ObjConfigRoom(cfg);
  // The comparison keeps the unsigned subtraction from wrapping when not even the fixed part fits.
  // A table that declares 20 rows but has room for 12 records gets 12.
  const size_t after = room > STATION_TABLE_CONFIG_SIZE ? room - STATION_TABLE_CONFIG_SIZE : 0;
  st->rows = uint16_t(std::min<size_t>(c.RowCount(), after / STATION_ROW_REC_BYTES));
}

void Draw_StationTable(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const StationTableCfg c(cfg);
  StationTableState* st = St(state);
  if (!st->visible) return;
  if (flags & kDrawFrame) {
    const PanelRect r = c.Rect();
    DrawObjFrame(r.left, r.top, r.right, r.bottom, c.FrameWord(), c.ColourWord(), c.SpareWord(),
                 uint32_t(c.Background()) << 16, 0, flags);
  }
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const PanelRect a = c.Area();
  // The clip is set after the frame is drawn, so it limits just the rows and cells. It must be
  // restored before returning, or later drawing would be cut to this table's area.
  glib::SaveClipRect();
  glib::IntersectClipRect(a.left + ox, a.top + oy, a.right + ox, a.bottom + oy);
  if (flags & kDrawRows) DrawWholeTable(cfg, st);
  if (flags & kDrawCell) DrawTouchedCell(cfg, st);
  glib::RestoreClipRect();
}

const PanelRect* GetRect_StationTable(const uint8_t* cfg, uint8_t* state) { return ObjReturnCfgRect(cfg, state); }

const PanelRect* GetTouchRect_StationTable(const uint8_t* cfg, uint8_t*) {
  return reinterpret_cast<const PanelRect*>(cfg + 32);
}

int32_t Notify_StationTable(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  // Bits from 15 up are dropped before the comparison. Events other than the two visibility ones
  // ask for no redraw, so a changed status byte or record shows at the next draw.
  const uint32_t code = event & 0x7FFF;
  if (code != EV_VISIBILITY_DATA && code != EV_USER_LEVEL) return REDRAW_NONE;
  return VisibilityEvent(StationTableCfg(cfg).VisibilityIndex(), code, data, len, &St(state)->visible);
}

int32_t TouchDown_StationTable(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const StationTableCfg c(cfg);
  StationTableState* st = St(state);
  if (!st->visible || c.RowHeight() == 0) return -1;
  const PanelRect a = c.Area();
  const int32_t below = y - a.top - c.HeaderHeight();
  if (y - a.top < c.HeaderHeight() || below < 0) return -1;
  // With a 30-pixel header and 20-pixel rows, a touch 75 pixels below the area's top gives below =
  // 45 and 45 / 20 = 2; with first row 3 that is row 5. Blank space under the last row is refused
  // next.
  const int64_t row = int64_t(st->firstRow) + below / c.RowHeight();
  if (row >= st->rows) return -1;
  st->touchedRow = uint16_t(row);
  auto inside = [&](int i) { return x >= c.TouchLeft(i) && x <= c.TouchRight(i); };
  const uint16_t station = StationOfRow(cfg, st, st->touchedRow);
  if (inside(0) || inside(1)) {
    const bool first = inside(0);
    st->touchedKind = first ? STATION_CELL_SWITCH1 : STATION_CELL_SWITCH2;
    if (uint8_t* b = StationStatusByte(c.Link(), station)) {
      // The link task reads the byte on its own thread.
      const uint8_t flag = first ? STATION_FLAG_SWITCH1 : STATION_FLAG_SWITCH2;
      // fetch_xor returns the byte from before the change, so the second XOR yields the new one:
      // 0x03 with flag 0x02 leaves 0x01. As one atomic step it cannot lose a change another thread
      // makes to the other bits.
      const uint8_t now = uint8_t(std::atomic_ref<uint8_t>(*b).fetch_xor(flag) ^ flag);
      const LinkRuntime* lr = RuntimeOf(c);
      // Just the first switch is logged, and only on a link whose flag bit 0 is set.
      if (first && lr && (lr->w1.flags & 0x01)) {
        CountedTextBuf<12> text;
        const bool on = (now & flag) != 0;
        text.ref().Assign(on ? u"(Enabled)" : u"(Disabled)");
        // The length is in bytes and includes the count cell: "(Enabled)" has 9 characters, so 2 +
        // 18 = 20.
        LogOperation(0x8000, uint16_t(station | unsigned(c.Link()) << 8), 2u + 2u * text.count(), text.cells, 0);
      }
    }
  } else if (inside(2) && (c.Options() & STATION_OPT_NUMBER1)) {
    st->touchedKind = STATION_CELL_NUMBER1;
  } else if (inside(3) && (c.Options() & STATION_OPT_NUMBER2)) {
    st->touchedKind = STATION_CELL_NUMBER2;
  } else if (inside(4) && (c.Options() & STATION_OPT_IPV4)) {
    st->touchedKind = STATION_CELL_IPV4;
  } else {
    return -1;
  }
  st->pressed = 1;
  return 0;
}

int32_t TouchUp_StationTable(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const StationTableCfg c(cfg);
  StationTableState* st = St(state);
  if (!st->visible || !st->pressed) return -1;
  // When the input opens, pressed has to stay 1, because GetStationTableCell refuses a cell
  // without a press; ClearStationTablePress ends it later. The comparison relies on the switch
  // kinds being numbered below the value kinds.
  if (st->touchedKind >= STATION_CELL_NUMBER1 && AddressedStations(c) && StartCellInput(c, st) == 0) return 0;
  // A switch, or a cell that opens no input (a link without a station list): the press ends.
  st->pressed = 0;
  RefreshObj(c.OwnIndex());
  return 0;
}

int32_t TouchMove_StationTable(int32_t, int32_t, const uint8_t*, uint8_t*) { return 0; }

void Scroll_StationTable(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t arg) {
  const StationTableCfg c(cfg);
  StationTableState* st = St(state);
  if (!st->visible) return;
  const int32_t v = c.VisibleRows(), n = st->rows;
  int32_t& first = st->firstRow;
  const int32_t was = first;
  // The low byte selects the command, while SCROLL_SETS_VBAR is tested on the full word. Commands
  // that find nothing to scroll return early and so cause no redraw.
  const uint8_t cmd = uint8_t(command);
  switch (cmd) {
    case kCmdTop: first = 0; break;
    case kCmdPageUp:
      if (first == 0) return;
      first = std::max(0, first - v);
      break;
    case kCmdLineUp:
      if (first == 0) return;
      --first;
      break;
    case kCmdLineDown:
      if (first + 1 >= n) return;
      ++first;
      break;
    case kCmdPageDown: {
      // The last page is kept full. With 12 rows and 5 visible, row 0 goes to 5, then 5 + 10 >= 12
      // gives 12 - 5 = 7, and a further command changes nothing.
      const int32_t next = first + 2 * v >= n ? std::max(0, n - v) : first + v;
      if (next == first) return;
      first = next;
      break;
    }
    case kCmdBottom:
      if (first + v >= n) return;
      first = n - v;
      break;
    case kCmdSet: {
      // The position is the low 16 bits of arg. This case returns before PlaceBar, so setting a
      // position does not move the bar in turn.
      const int32_t to = int32_t(uint16_t(arg));
      if (to == first) return;
      first = to;
      Redraw(c, kDrawRows);
      return;
    }
    default: return;
  }
  if (command & SCROLL_SETS_VBAR)
    PlaceBar(c, st, first != was && (cmd == kCmdLineUp || cmd == kCmdLineDown || cmd == kCmdPageDown));
  Redraw(c, kDrawRows);
}

void BindScrollBar_StationTable(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg;
  uint8_t* state;
  // The bar's state knows which table it serves; a bar bound to no table is left alone.
  GetScrollBarBound(barState, &cfg, &state);
  if (!cfg || !state) return;
  const StationTableCfg c(cfg);
  StationTableState* st = St(state);
  if (ScrollBarCfg(barCfg).Vertical()) {
    st->vbarCfg = barCfg;
    st->vbarState = barState;
    // The range is built from st->rows, so Init_StationTable must already have counted the rows.
    SetScrollBarRange(barCfg, barState, c.VisibleRows(), st->rows, 0);
  } else {
    st->hbarCfg = barCfg;
    st->hbarState = barState;
    // The table does not scroll sideways, so a horizontal bar gets a range of one out of one.
    SetScrollBarRange(barCfg, barState, 1, 1, 0);
  }
}

// What the keypad input asks of the table.
int ClearStationTablePress(const uint8_t* cfg, uint8_t* state) {
  if (!cfg || !state) return -6;
  // Cleared before the draw, so that the cell comes back in its normal colours. touchedRow and
  // touchedKind stay, since DrawTouchedCell needs them to find the cell.
  St(state)->pressed = 0;
  ScrRec* r = nullptr;
  int index = 0;
  if (FindEntry(state, &r, &index)) {
    ScrRec* was = GetCurScrRec();
    // The table's own screen is made current for the draw and the earlier one is put back, so the
    // caller finds its screen unchanged. If the table is on no open screen, the press still ends
    // and 0 is returned.
    SetCurScrRec(r);
    DrawObj(r, index, kDrawCell);
    SetCurScrRec(was);
  }
  return 0;
}

// Answers only while a number or address cell is pressed and its station has a record; a switch
// gives -1. The link is returned counted from 0, as UpdateStationRecord takes it.
int GetStationTableCell(const uint8_t* cfg, uint8_t* state, StationCell* out) {
  if (!cfg || !state || !out) return -1;
  const StationTableCfg c(cfg);
  StationTableState* st = St(state);
  if (!st->pressed || st->touchedKind < STATION_CELL_NUMBER1 || st->touchedKind > STATION_CELL_IPV4) return -1;
  const uint16_t station = StationOfRow(cfg, st, st->touchedRow);
  if (!StationRecord(c, station)) return -1;
  *out = StationCell{uint32_t(c.Link() - 1), station, uint8_t(st->touchedKind)};
  return 0;
}

// Writes into the link's own station list, at the offsets DrawRow and StartCellInput read: 4 for
// the address, 8 and 10 for the numbers. Nothing is redrawn here; the new value appears when
// ClearStationTablePress repaints the cell.
int UpdateStationRecord(uint32_t link, uint16_t station, uint8_t column, uint32_t value) {
  if (link >= EngineLinkCount) return -1;
  const LinkRuntime* lr = PtrTable.Link(link);
  if (lr->w0.linkKind != 1 || !lr->stationConfigs || station >= lr->w1.stationCount) return -1;
  uint8_t* rec = lr->stationConfigs + size_t(station) * STATION_REC_BYTES;
  switch (column) {
    case STATION_CELL_NUMBER1: {
      // The numbers are 2-byte fields next to each other, so a 4-byte copy would run over the
      // neighbouring field.
      const uint16_t v = uint16_t(value);
      std::memcpy(rec + 10, &v, 2);
      return 0;
    }
    case STATION_CELL_NUMBER2: {
      const uint16_t v = uint16_t(value);
      std::memcpy(rec + 8, &v, 2);
      return 0;
    }
    case STATION_CELL_IPV4: std::memcpy(rec + 4, &value, 4); return 0;
    default: return -1;
  }
}

void RegisterStationTable() {
  ObjColumn col;
  col.draw = Draw_StationTable;
  col.init = Init_StationTable;
  // The rectangle comes from the configuration and does not move, so the previous one equals the
  // present one.
  col.getRect = col.getPrevRect = GetRect_StationTable;
  col.notify = Notify_StationTable;
  col.getTouchRect = GetTouchRect_StationTable;
  col.touchDown = TouchDown_StationTable;
  col.touchUp = TouchUp_StationTable;
  col.touchMove = TouchMove_StationTable;
  col.scroll = Scroll_StationTable;
  col.bindScrollBar = BindScrollBar_StationTable;
  col.configSize = STATION_TABLE_CONFIG_SIZE;
  col.stateSize = sizeof(StationTableState);
  RegisterObjColumn(OBJ_STATION_TABLE, col);
}
