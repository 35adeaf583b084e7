// The recipe table (type 66). Values are read from the block's panel memory only; every count
// and index the project gives (recipes shown, the columns' fields and word offsets, the column
// records themselves) is cut to what the block and the project image hold.
#include "engine/objects/recipe_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/msg_post.h"
#include "engine/core/sys_area.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_origin.h"
#include "engine/objects/scroll_bar.h"
#include "engine/special/funckey/fk_actions.h"
#include "engine/text/aligned_text.h"
#include "engine/text/data_types.h"
#include "engine/text/device_text.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/num_parse.h"
#include "engine/text/num_text.h"
#include "engine/objects/numeric_entry.h"
#include "include/kernel_services.h"
#include "include/msg_id.h"
#include "engine/text/obj_frame.h"
#include "engine/text/scaling.h"
// Last: it declares a function CountedText, which hides the text type in what follows.
#include "engine/objects/obj_conventions.h"

namespace {

// Bits of config byte 94. Row select alone lets a touch mark whole recipes; together with
// editable, a touch on a cell narrows the selection to that cell. The from-one bit only adds 1 to
// the recipe numbers drawn; record indices stay zero-based throughout.
constexpr uint8_t kEditable = 0x2, kRowSelect = 0x4, kFromOne = 0x8;
// When partial and content are both set, modes 0 and 2 do the partial redraw and return before the
// content step. Mode 1 treats either bit as a request for its full content.
constexpr uint32_t kDrawFrame = 0x2, kDrawContent = 0x8, kDrawPartial = 0x80;
constexpr uint32_t kBarRedraw = 0x1100F;
constexpr size_t kFieldSize = 36;
constexpr uint8_t kText8 = 7, kText16 = 13, kUnicodeFont = 13;
constexpr size_t kFontRecSize = 4;  // what the project must hold behind the columns to count as a record
constexpr uint32_t kWholeBlock = 0xFFFFFFFFu;

// A typed view over the raw config bytes, each getter reading a fixed byte offset. The column
// records lie directly behind these bytes, so data() must point into the project image itself and
// not at a copy of the config alone. Some fields serve a different purpose in each mode, so check
// the mode before reusing a getter.
class TableCfg : public FixedRec<RECIPE_TABLE_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  const PanelRect& ObjRect() const { return *reinterpret_cast<const PanelRect*>(data() + 4); }
  const PanelRect& Table() const { return *reinterpret_cast<const PanelRect*>(data() + 32); }
  uint16_t CellBg() const { return U16<48>(); }
  uint16_t BandBg() const { return U16<50>(); }
  uint16_t LabelColour() const { return U16<52>(); }
  uint16_t NumberColour() const { return U16<54>(); }
  uint16_t GridColour() const { return U16<56>(); }
  uint8_t MemBlock() const { return U8<58>(); }
  bool Grid() const { return U8<59>() != 0; }
  uint8_t Font(size_t i) const { return data()[64 + i]; }
  bool Separators() const { return U8<72>() != 0; }
  uint8_t TextTop() const { return U8<73>(); }
  int32_t RowsPerPage() const { return U8<75>(); }
  uint16_t VisibilityRec() const { return U16<76>(); }
  int32_t NumberWidth() const { return U16<82>(); }  // mode 0 row numbers; modes 1, 2 the value cell
  int32_t HeaderY() const { return U16<86>(); }
  int32_t HeaderHeight() const { return U16<88>(); }
  int32_t RowHeight() const { return U16<90>(); }
  uint16_t Index() const { return U16<92>(); }
  uint8_t Flags() const { return U8<94>(); }
  uint8_t CfgBlock() const { return U8<95>(); }
  uint8_t Mode() const { return U8<97>(); }
  uint16_t RecipesShown() const { return U16<98>(); }
  int32_t VisibleWidth() const { return I32<100>(); }
  int32_t NameWidth() const { return U16<108>(); }
  uint16_t ColumnCount() const { return U16<110>(); }
  int32_t FirstRecipeX() const { return I32<112>(); }
  int32_t RecipeColumnWidth() const { return I32<116>(); }  // mode 2: the page scroll width
  int32_t RecipeColumnsShown() const { return I32<120>(); }
  int32_t ColumnsPerPage() const { return I32<124>(); }  // mode 2: page columns per screen
  int32_t PageColumnWidth() const { return I32<128>(); }
  uint32_t HeaderText() const { return U32<136>(); }
  // The distance between two row tops. With the grid on, each row starts with a one-pixel line: a
  // row height of 20 gives a step of 21.
  int32_t Step() const { return RowHeight() + (Grid() ? 1 : 0); }
  // Held at 1 or more because it is used as a divisor when fields are split into page columns. A
  // project value of 0 rows would otherwise divide by zero.
  int32_t Page() const { return std::max(1, RowsPerPage()); }
};

// One column of the table, which stands for one field of the recipe. X is where text starts,
// CellLeft and CellRight are the cell's edges, the right one exclusive. All three are positions
// before horizontal scrolling; mode 0 adds the state's offset when it draws.
class ColumnRec : public FixedRec<RECIPE_TABLE_COLUMN_SIZE> {
 public:
  using FixedRec::FixedRec;
  int32_t X() const { return I32<0>(); }
  int32_t Width() const { return U16<4>(); }
  uint16_t Colour() const { return U16<6>(); }
  uint16_t Field() const { return U16<8>(); }
  uint16_t Word() const { return U16<10>(); }
  // CellTextOf also reads these same bytes raw: byte 1 as the text's font id and byte 6 as the
  // text length in characters.
  NumFormat Format() const { return NumFormat::FromBytes(data() + 12); }
  uint32_t Text() const { return U32<24>(); }
  int32_t CellLeft() const { return I32<28>(); }
  int32_t CellRight() const { return I32<32>(); }
};

RecipeTableState* St(uint8_t* s) { return reinterpret_cast<RecipeTableState*>(s); }

// Bytes of the project body from p to its end; 0 when p is not inside it.
size_t ProjectRoom(const uint8_t* p) {
  ProjectMem& m = CurrentProjectMem();
  const uint8_t* body = m.Body().data();
  const size_t size = m.Body().size();
  if (!body || !p || p < body || p >= body + size) return 0;
  return size_t(body + size - p);
}

// No range check here: k must lie in 0 to st->columns - 1. Init_RecipeTable cut that count to the
// records that really lie inside the project.
ColumnRec Column(const TableCfg& c, int32_t k) {
  return ColumnRec(c.data() + RECIPE_TABLE_CONFIG_SIZE + RECIPE_TABLE_COLUMN_SIZE * size_t(k));
}
int32_t ColX(const TableCfg& c, int32_t k) { return Column(c, k).X(); }

// A non-null answer means the block has both a buffer and a non-zero record width, so callers may
// index the buffer and multiply by the width without testing them again.
const RcpBlock* MemBlock(const TableCfg& c) {
  if (c.MemBlock() >= RCP_BLOCKS) return nullptr;
  const RcpBlock& k = RcpBlocks().block[c.MemBlock()];
  return k.buf && k.width ? &k : nullptr;
}

// The project's count cut to the records the block holds, and 0 without block memory. With 50
// recipes configured and a last record of 19 the answer is 20.
int32_t Recipes(const TableCfg& c) {
  const RcpBlock* k = MemBlock(c);
  return k ? int32_t(std::min<uint32_t>(c.RecipesShown(), k->lastRecord + 1)) : 0;
}

// The block's field descriptors and how many of them lie inside the project.
const uint8_t* FieldDescs(const TableCfg& c, uint16_t* count) {
  *count = 0;
  if (c.CfgBlock() >= RCP_BLOCKS) return nullptr;
  const uint8_t* blockCfg = RcpBlocks().block[c.CfgBlock()].config;
  if (!blockCfg) return nullptr;
  ProjectMem& m = CurrentProjectMem();
  const uint8_t* body = m.Body().data();
  // The descriptors' offset counts from the image base, which may lie behind the start of the
  // body, so the base's distance from the body is added before the result is compared with the
  // body's size.
  const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  if (!body || !base || base < body) return nullptr;
  uint16_t n;
  uint32_t off;
  std::memcpy(&n, blockCfg + 144, 2);
  std::memcpy(&off, blockCfg + 148, 4);
  // Summed in 64 bits so that a large offset cannot wrap round to a small one and pass the test
  // below. That test also keeps the subtraction after it from going under zero.
  const uint64_t at = uint64_t(base - body) + off;
  if (at >= m.Body().size()) return nullptr;
  *count = uint16_t(std::min<uint64_t>(n, (m.Body().size() - at) / kFieldSize));
  // Only whole descriptors count: with 100 bytes left and 36 per descriptor the count is 2, even
  // if the project names 5.
  return *count ? body + at : nullptr;
}

// Null means two different things to the callers: CellTextOf then draws the value unscaled, while
// Target refuses the cell, so it can be seen but not edited.
const uint8_t* FieldOf(const RecipeTableState* st, uint16_t field) {
  return st->fields && field < st->fieldCount ? st->fields + kFieldSize * field : nullptr;
}

// Axis 0 gives x, any other value y. The table computes in screen-relative coordinates, and the
// origin is added only where a position goes to the graphics library or to an input call.
int32_t Origin(int axis) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  return axis ? oy : ox;
}

// The library's clear ignores the clip rectangle: fills are cut to the area being drawn.
constexpr int32_t kFar = 1 << 28;
// Shared by all the drawing code here and consulted by Fill. It starts so wide that it cuts
// nothing, while its bounds stay far enough inside int32_t for ordinary coordinate sums.
PanelRect gFillArea{-kFar, -kFar, kFar, kFar};
// A scope guard: it narrows the fill area to the overlap with the area already in force and puts
// the old one back on destruction. Nested guards can therefore only shrink the area, and they must
// end in reverse order, which local variables do by themselves.
struct FillArea {
  PanelRect saved;
  FillArea(int32_t l, int32_t t, int32_t r, int32_t b) : saved(gFillArea) {
    gFillArea = {std::max(l, saved.left), std::max(t, saved.top), std::min(r, saved.right), std::min(b, saved.bottom)};
  }
  explicit FillArea(const PanelRect& a) : saved(gFillArea) { gFillArea = a; }
  ~FillArea() { gFillArea = saved; }
};

// Both corners are inclusive, so equal left and right still paint one pixel; the line helpers rely
// on this. The cut happens before the origin is added because the fill area is in the table's own
// coordinates. A fill from 10 to 50 in an area ending at 30 paints 10 to 30, and one that lies
// wholly outside paints nothing.
void Fill(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t colour) {
  l = std::max(l, gFillArea.left), t = std::max(t, gFillArea.top);
  r = std::min(r, gFillArea.right), b = std::min(b, gFillArea.bottom);
  if (r < l || b < t) return;
  glib::ClearRectangle(Origin(0) + l, Origin(1) + t, Origin(0) + r, Origin(1) + b, colour);
}
void VLine(int32_t x, int32_t t, int32_t b, uint16_t colour) { Fill(x, t, x, b, colour); }
void HLine(int32_t l, int32_t r, int32_t y, uint16_t colour) { Fill(l, y, r, y, colour); }

void Clip(int32_t l, int32_t t, int32_t r, int32_t b) {
  glib::IntersectClipRect(Origin(0) + l, Origin(1) + t, Origin(0) + r, Origin(1) + b);
}

// A clip of the library and the same cut of the fills, undone together.
struct ClipTo {
  FillArea fills;
  ClipTo(int32_t l, int32_t t, int32_t r, int32_t b) : fills(l, t, r, b) {
    // The library's clip must be saved before it is narrowed, since the destructor restores what
    // was saved here. Each ClipTo pairs one save with one restore, so they can be nested.
    glib::SaveClipRect();
    Clip(l, t, r, b);
  }
  ~ClipTo() { glib::RestoreClipRect(); }
};

// Word w of the block, 0 past its last valid word.
uint16_t BlockWord(const RcpBlock* k, uint64_t w) { return w <= k->lastWord ? k->buf[w] : 0; }

using CellText = char16_t[260];

// The text of recipe r in column col and the font it is drawn with; false for a blank cell.
// Glyph-font 16-bit text is drawn here directly (it needs its font record pair).
bool CellTextOf(const TableCfg& c, const RecipeTableState* st, int32_t r, const ColumnRec& col, CellText buf,
                uint32_t* font, bool* glyph) {
  // Reads the cell straight from block memory and turns it into counted text: unit 0 holds the
  // length and the characters follow. The column's data type picks one of three ways: 16-bit text,
  // 8-bit text or a number.
  const RcpBlock* k = MemBlock(c);
  *glyph = false;
  // The column's word must lie inside one record. Without this test a word offset past the width
  // would show a value from the next recipe.
  if (!k || r < 0 || col.Word() >= k->width) return false;
  // Records lie one after another, each k->width words long. With a width of 12, word 3 of recipe
  // 2 is block word 3 + 12 * 2 = 27. The sum is 64-bit so that it cannot wrap before BlockWord
  // checks it.
  const uint64_t first = uint64_t(col.Word()) + uint64_t(k->width) * uint32_t(r);
  const NumFormat f = col.Format();
  const uint8_t* data = col.data() + 12;
  struct CountedText out{buf, 256};
  if (f.dataType == kText16) {
    // With 255 characters at most, the length unit, the text and the terminator take 257 of the
    // buffer's 260 units.
    const uint32_t n = std::min<uint32_t>(data[6], 255);
    uint32_t len = 0;
    while (len < n && BlockWord(k, first + len)) ++len;
    buf[0] = char16_t(len);
    for (uint32_t i = 0; i < len; ++i) buf[1 + i] = char16_t(BlockWord(k, first + i));
    buf[1 + len] = 0;
    if (data[1] == kUnicodeFont) return false;  // this graphics library draws no Unicode strings
    *glyph = true;
    *font = c.Font(3);
    return len != 0;
  }
  // Two characters share a word, the low byte first: the word 0x4241 gives "A" and then "B". The
  // byte buffer starts zeroed and takes at most 255 characters, so it stays terminated.
  if (f.dataType == kText8) {
    const uint32_t n = std::min<uint32_t>(data[6], 255);
    uint8_t bytes[256] = {};
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t w = BlockWord(k, first + i / 2);
      bytes[i] = uint8_t(i % 2 ? w >> 8 : w);
    }
    // The same id steers the conversion and chooses the font slot below. An id other than the four
    // named there falls to slot 2.
    const uint8_t id = data[1];
    ByteTextToStrGQ(bytes, out, n, id);
    *font = id == 7 ? c.Font(0) : id == 23 ? c.Font(1) : id == 29 ? c.Font(4) : id == 33 ? c.Font(5) : c.Font(2);
    return true;
  }
  // Two words are read whatever the type, the low word first: 0x5678 and 0x1234 give 0x12345678.
  // For a value in the block's last word BlockWord supplies 0 as the upper half.
  uint32_t value = uint32_t(BlockWord(k, first)) | uint32_t(BlockWord(k, first + 1)) << 16;
  // Byte 11 of the descriptor switches scaling on, with the gain at byte 12 and the offset at 16.
  // Scaling comes before the signed BCD step below, so it sees the value in the descriptor's own
  // type.
  if (const uint8_t* fd = FieldOf(st, col.Field()); fd && fd[11]) {
    float gain, offset;
    std::memcpy(&gain, fd + 12, 4);
    std::memcpy(&offset, fd + 16, 4);
    uint32_t scaled = 0;
    ScaleValue_byDataType(&scaled, value, fd[6], gain, offset);
    value = scaled;
  }
  if (f.dataType >= DT_SBCD16_SIGNBIT && f.dataType <= DT_SBCD32_SIGNDIGIT) {
    uint32_t bin = 0;
    SBcdToBin_byDataType(&bin, f.dataType, value);
    value = bin;
  }
  // The capacity handed to Num2Text is the smaller of what the format needs and 256, which keeps
  // its output inside the cell buffer. A negative answer from it leaves the cell blank.
  const struct CountedText num{buf, uint16_t(std::min<size_t>(NumTextCapacity(f), 256))};
  if (Num2Text(value, &f, num) < 0) return false;
  *font = c.Font(0);
  return true;
}

// The two drawing calls take positions differently: DrawGlyphRun gets the screen origin added here
// and the count and characters apart, while DrawTextAt gets table coordinates and the counted text
// as a whole.
void DrawText(const TableCfg& c, const RecipeTableState* st, int32_t r, const ColumnRec& col, int32_t x, int32_t y,
              uint16_t colour) {
  CellText buf{};
  uint32_t font = 0;
  bool glyph = false;
  if (!CellTextOf(c, st, r, col, buf, &font, &glyph)) return;
  auto* text = reinterpret_cast<uint16_t*>(buf);
  if (glyph) DrawGlyphRun(Origin(0) + x, Origin(1) + y, text[0], text + 1, font, c.Font(0), colour);
  else DrawTextAt(x, y, text, font, colour);
}

// In mode 0 a selected column of -1 stands for the whole row, so every cell of that recipe answers
// true. In the other modes only the exact cell does. Nothing is highlighted while the selection
// flag is clear, even if the indices still name a cell.
bool Highlighted(const TableCfg& c, const RecipeTableState* st, int32_t r, int32_t k) {
  if (!st->cellSelected || r != st->selRecipe) return false;
  return c.Mode() == 0 ? (st->selColumn == -1 || st->selColumn == k) : st->selColumn == k;
}

// The first pixel of the data area: behind the row numbers and, if drawn, their separator line. A
// table at 10 with 30 pixels of numbers and separators on starts its data at 41.
int32_t DataLeft(const TableCfg& c) { return c.Table().left + c.NumberWidth() + (c.Separators() ? 1 : 0); }

// Where a cell lies on the current page; false when it is not shown.
struct CellBox {
  // Edges are inclusive, as Fill expects. The text position is kept apart because mode 0 takes it
  // from the column record, while the other modes use 3 pixels from the cell's left edge.
  int32_t left, top, right, bottom, textX;
};

// Gives row i its top and bottom and answers false once the row starts below the table, so drawing
// loops use it as their end condition. With rows from 100 and a step of 21 including the grid
// line, row 2 starts at 142, its line lies there and its cell spans 143 to 162. The last row may
// reach past the table; the clip cuts it.
bool RowBox(const TableCfg& c, int32_t i, int32_t top0, int32_t* top, int32_t* bottom) {
  const int32_t y = top0 + i * c.Step();
  *top = y + (c.Grid() ? 1 : 0);
  *bottom = y + c.Step() - 1;
  return y <= c.Table().bottom;
}

// The one place that maps a recipe and a field to a position, used by full, partial and
// single-cell drawing alike. In mode 0 recipes run down and fields across, in mode 1 the reverse,
// and mode 2 shows the fields of one recipe in page columns. The recipe is not checked against the
// block's count here; the callers or CellTextOf do that.
bool CellBoxOf(const TableCfg& c, const RecipeTableState* st, int32_t r, int32_t k, CellBox* b) {
  const PanelRect& t = c.Table();
  if (k < 0 || k >= st->columns) return false;
  switch (c.Mode()) {
    case 0: {
      const int32_t i = r - st->firstRow;
      if (i < 0) return false;
      if (!RowBox(c, i, t.top + c.HeaderHeight(), &b->top, &b->bottom)) return false;
      const ColumnRec col = Column(c, k);
      // The offset is zero or negative once columns are scrolled. A cell from 120 to 200 with an
      // offset of -80 covers 40 to 119, the right edge being exclusive in the record and inclusive
      // in the box.
      b->left = col.CellLeft() + st->offset, b->right = col.CellRight() - 1 + st->offset;
      b->textX = col.X() + st->offset;
      return true;
    }
    case 1: {
      const int32_t i = k - st->firstRow, j = r - st->firstRecipeColumn;
      if (i < 0 || j < 0 || j >= std::max(0, c.RecipeColumnsShown())) return false;
      if (!RowBox(c, i, t.top + c.HeaderHeight(), &b->top, &b->bottom)) return false;
      b->left = c.FirstRecipeX() + j * c.RecipeColumnWidth();
      b->right = b->left + c.NumberWidth() - 1;
      b->textX = b->left + 3;
      return b->left <= t.right;
    }
    case 2: {
      if (r != st->selRecipe) return false;
      const int32_t p = c.Page(), rel = k - st->firstRow;
      if (rel < 0) return false;
      // Fields fill a page column from top to bottom before the next one starts. With 8 rows per
      // page and the first field 8, field 19 is 11 places on: page column 1, row 3.
      const int32_t pc = rel / p, i = rel % p;
      const int32_t x = t.left + pc * c.PageColumnWidth();
      if (pc >= std::max(1, c.ColumnsPerPage()) || x > t.right) return false;
      if (!RowBox(c, i, t.top, &b->top, &b->bottom)) return false;
      b->left = x + c.NameWidth() + (c.Separators() ? 1 : 0);
      b->right = b->left + c.NumberWidth() - 1;
      b->textX = b->left + 3;
      return true;
    }
    default: return false;
  }
}

// A highlight swaps the colours: the column's colour becomes the ground and the cell background
// the text. A full redraw passes fill as false because it has already cleared the area; a redraw
// of single cells passes true, or the new text would be drawn over the old.
void DrawCellAt(const TableCfg& c, const RecipeTableState* st, int32_t r, int32_t k, const CellBox& b, bool hi,
                bool fill) {
  const ColumnRec col = Column(c, k);
  if (hi) Fill(b.left, b.top, b.right, b.bottom, col.Colour());
  else if (fill) Fill(b.left, b.top, b.right, b.bottom, c.CellBg());
  DrawText(c, st, r, col, b.textX, b.top + c.TextTop(), hi ? c.CellBg() : col.Colour());
}

void FrameOf(const TableCfg& c, uint32_t flags) {
  uint32_t style, colours, options;
  std::memcpy(&style, c.data() + 20, 4), std::memcpy(&colours, c.data() + 24, 4),
      std::memcpy(&options, c.data() + 28, 4);
  const PanelRect& r = c.ObjRect();
  DrawObjFrame(r.left, r.top, r.right, r.bottom, style, colours, options, uint32_t(c.CellBg()) << 16, 0, flags);
}

uint16_t* Counted(char16_t* buf) { return reinterpret_cast<uint16_t*>(buf); }

// An int32_t needs at most 11 characters including its sign, so the capacity of 14 holds every
// value.
void DrawNumber(const TableCfg& c, int32_t value, int32_t x, int32_t y, int32_t right, uint16_t colour) {
  char16_t buf[16];
  struct CountedText text{buf, 14};
  IntToCountedText(value, text);
  // The rectangle's left margin is 2 pixels: the number starts at x.
  const int32_t rect[4] = {x - 2, y, right, y + c.RowHeight()};
  DrawTextInRect(Counted(buf), rect, c.Font(0), colour, ALIGN_LEFT, 0, 1, 0);
}

// Mode 0's partial redraw: the selected recipe's row, clipped to the data area.
void PartialRows(const TableCfg& c, RecipeTableState* st) {
  // Nothing is drawn when the selected recipe is off the page or no longer among the recipes the
  // block holds.
  const int32_t sel = st->selRecipe;
  if (sel < st->firstRow || sel >= st->firstRow + c.Page() || sel >= Recipes(c)) return;
  const PanelRect& t = c.Table();
  const ClipTo clip(DataLeft(c), t.top + c.HeaderHeight(), t.right, t.bottom);
  // True when the selection is a whole recipe: row select is on and either cells cannot be edited
  // or no single column is chosen.
  const bool wholeRow = (c.Flags() & kRowSelect) && (!(c.Flags() & kEditable) || st->selColumn == -1);
  CellBox b;
  // The row is painted first, highlighted only for a whole-row selection. With a single cell
  // selected this pass paints the row plain, which removes an earlier row highlight, and the step
  // below then paints that one cell in its own state.
  if (wholeRow || st->cellSelected) {
    for (int32_t k = 0; k < st->columns; ++k)
      if (CellBoxOf(c, st, sel, k, &b)) DrawCellAt(c, st, sel, k, b, wholeRow && Highlighted(c, st, sel, k), true);
  }
  if (!wholeRow && CellBoxOf(c, st, sel, st->selColumn, &b))
    DrawCellAt(c, st, sel, st->selColumn, b, Highlighted(c, st, sel, st->selColumn), true);
}

// Mode 2's partial redraw: the selected field's value cell.
void PartialForm(const TableCfg& c, RecipeTableState* st) {
  CellBox b;
  const int32_t k = st->selColumn;
  if (k < st->firstRow || k >= st->firstRow + c.Page() * std::max(1, c.ColumnsPerPage())) return;
  if (!CellBoxOf(c, st, st->selRecipe, k, &b)) return;
  const PanelRect& t = c.Table();
  const ClipTo clip(t.left, t.top, t.right, t.bottom);
  DrawCellAt(c, st, st->selRecipe, k, b, Highlighted(c, st, st->selRecipe, k), true);
}

// The bar's position after a scroll, clamped into its range, and its redraw on line steps.
void SetBar(const uint8_t* barCfg, uint8_t* barState, int32_t position, bool redraw) {
  // Both pointers stay null until BindScrollBar_RecipeTable has stored a bar for this direction,
  // so a table without bars scrolls normally.
  if (!barCfg || !barState) return;
  SetScrollBarPos(barCfg, barState, position);
  if (redraw)
    if (ScrRec* r = GetCurScrRec()) DrawObj(r, ScrollBarCfg(barCfg).OwnIndex(), kBarRedraw);
}

// Asks for the content only, through the screen's DrawObj, so the frame is not repainted on each
// scroll step. Without a current screen nothing happens.
void RedrawTable(const TableCfg& c) {
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.Index(), kDrawContent);
}

// The last page column's first field in mode 2.
int32_t LastPageStart(const TableCfg& c, const RecipeTableState* st) {
  // With 20 fields and 8 rows this is 19 / 8 * 8 = 16. Subtracting 1 first matters when the last
  // page column is exactly full: 16 fields give 8, not 16.
  return st->columns ? (st->columns - 1) / c.Page() * c.Page() : 0;
}

// Scroll steps; each answers false when the command cannot move (no redraw then).
bool ScrollRows(const TableCfg& c, RecipeTableState* st, int32_t cmd) {
  // The upward commands that modes 0 and 1 share: 0 goes to the top, 1 back by a page, 2 back by a
  // row. A page step from row 5 with 8 rows stops at 0, and from row 12 it lands on 4.
  const int32_t p = c.Page();
  int32_t& f = st->firstRow;
  switch (cmd) {
    case 0: f = 0; return true;
    case 1:
      if (f == 0) return false;
      f = f < p ? 0 : f - p;
      return true;
    case 2:
      if (f <= 0) return false;
      --f;
      return true;
    default: return false;
  }
}

// Commands 0 to 5 move by recipe, and 11 and 20 to 25 move by column. Only the first row and first
// column change here; Scroll_RecipeTable works out the pixel offset afterwards, so st->offset
// still holds the old position in the page steps below.
bool Scroll0(const TableCfg& c, RecipeTableState* st, int32_t cmd, int32_t position) {
  const int32_t n = Recipes(c), p = c.Page(), cols = st->columns;
  int32_t& f = st->firstRow;
  int32_t& fc = st->firstColumn;
  switch (cmd) {
    case 0: case 1: case 2: return ScrollRows(c, st, cmd);
    // A line step may go on until the last recipe stands in the top row, with empty rows beneath
    // it.
    case 3:
      if (f + 1 >= n) return false;
      ++f;
      return true;
    // With 20 recipes and 8 rows, row 5 moves to min(13, 12) = 12. From 12 the page already
    // reaches the end, so the next step goes to row 19.
    case 4:
      // Kept as built: from a page that already reaches the end this goes to the last recipe.
      f = f + p < n ? std::min(f + p, n - p) : n - 1;
      return true;
    case 5:
      if (n < p) return false;
      f = n - p;
      return true;
    default: break;
  }
  // The column commands measure from column record 0, which exists only if there is at least one
  // column.
  if (!cols) return false;
  const int32_t x0 = ColX(c, 0), page = c.VisibleWidth() - c.NumberWidth();
  switch (cmd) {
    // The position is in pixels from the first column's start, and the last column starting at or
    // before it becomes the first one shown. With starts at 50, 130 and 200, position 90 means
    // pixel 140 and picks column 1.
    case 11: {
      int32_t k = 0;
      while (k + 1 < cols && ColX(c, k + 1) <= x0 + position) ++k;
      fc = k;
      return true;
    }
    case 20:
      if (fc == 0) return false;
      fc = 0;
      return true;
    case 21: {
      if (fc == 0) return false;
      // The left edge one page back, as a negative distance from column 0. The loop walks left to
      // the last column starting at or before that edge, and the one after it becomes first. With
      // starts 0, 80, 150, 230, 300, a page of 160 and column 4 first, the edge is 140 and column
      // 2, starting at 150, is chosen.
      const int32_t o = st->offset + page;
      if (o >= 0) {
        fc = 0;
        return true;
      }
      int32_t k = fc - 1;
      while (k > 0 && ColX(c, k) - x0 > -o) --k;
      fc = k + 1;
      return true;
    }
    case 22:
      if (fc <= 0) return false;
      --fc;
      return true;
    case 23:
      if (fc >= cols - 1) return false;
      ++fc;
      return true;
    case 24: {
      if (fc >= cols - 1) return false;
      // The edge one page on. The last column starting before it becomes first, so a column cut
      // off by the right edge is shown from its start. With starts 0, 80, 150, 230, a page of 160
      // and column 0 first, this picks column 2 at 150.
      const int32_t o = st->offset - page;
      int32_t k = fc + 1;
      while (k < cols && ColX(c, k) - x0 < -o) ++k;
      fc = k - 1;
      return true;
    }
    case 25:
      if (fc == cols - 1) return false;
      fc = cols - 1;
      return true;
    default: return false;
  }
}

// Here rows are fields and recipes run across, so the vertical commands are limited by the column
// records and the horizontal ones by the recipe count. Unlike mode 0, downward steps stop as soon
// as the last field is on the page.
bool Scroll1(const TableCfg& c, RecipeTableState* st, int32_t cmd, int32_t position) {
  const int32_t cols = st->columns, p = c.Page(), n = Recipes(c), per = std::max(0, c.ColumnsPerPage());
  int32_t& f = st->firstRow;
  int32_t& rc = st->firstRecipeColumn;
  switch (cmd) {
    case 0: case 1: case 2: return ScrollRows(c, st, cmd);
    case 3:
      if (f + p >= cols) return false;
      ++f;
      return true;
    case 4:
      if (f + p >= cols) return false;
      f = std::min(f + p, cols - p);
      return true;
    case 5:
      if (cols < p) return false;
      f = cols - p;
      return true;
    case 11: rc = position / std::max(1, c.RecipeColumnWidth()); return true;
    case 20:
      if (rc == 0) return false;
      rc = 0;
      return true;
    case 21: rc = std::max(0, rc - per); return true;
    case 22:
      if (rc <= 0) return false;
      --rc;
      return true;
    case 23:
      if (rc >= n - 1) return false;
      ++rc;
      return true;
    // Limited to the last recipe. The outer max matters for a block without recipes, where n - 1
    // is -1 and the first recipe must still be 0.
    case 24: rc = std::max(0, std::min(rc + per, n - 1)); return true;
    case 25: rc = std::max(0, n - 1); return true;
    default: return false;
  }
}

// The first field moves only by whole page columns, so firstRow should stay a multiple of the
// page; LastPageStart and the bar position both build on that. Single steps move one page column,
// page steps as many as the screen shows.
bool Scroll2(const TableCfg& c, RecipeTableState* st, int32_t cmd, int32_t position) {
  const int32_t p = c.Page(), last = LastPageStart(c, st);
  const int32_t screen = p * std::max(1, c.ColumnsPerPage());
  int32_t& f = st->firstRow;
  // A target past the last field is replaced by the start of the last page column, and no movement
  // answers false. With 20 fields, 8 rows and two page columns per screen, a page step from 8 aims
  // at 24 and lands on 16.
  auto limited = [&](int32_t to) {
    if (to > st->columns - 1) to = last;
    if (to == f) return false;
    f = to;
    return true;
  };
  switch (cmd) {
    case 10: return true;
    // One bar width stands for one page column. With a width of 200 and 8 rows, position 450 is
    // page column 2 and the first field 16. The width is raised to 1 so that a 0 in the project
    // cannot divide by zero.
    case 11: f = position / std::max(1, c.RecipeColumnWidth()) * p; return true;
    case 20:
      if (f == 0) return false;
      f = 0;
      return true;
    case 21: f = std::max(0, f - screen); return true;
    case 22:
      if (f <= 0) return false;
      f = std::max(0, f - p);
      return true;
    case 23: return limited(f + p);
    case 24: return limited(f + screen);
    case 25: f = last; return true;
    default: return false;
  }
}

int32_t SignedFirst(int32_t v) { return std::max(0, v); }

}  // namespace

void IntToCountedText(int32_t value, struct CountedText out) {
  char s[16];
  const int n = std::snprintf(s, sizeof s, "%d", int(value));
  char16_t w[16];
  for (int i = 0; i < n; ++i) w[i] = char16_t(uint8_t(s[i]));
  // A failed conversion has a negative length and becomes empty text.
  out.Assign(std::u16string_view(w, size_t(std::max(0, n))));
}

int32_t RecipeTableRecipes(const uint8_t* cfg) { return Recipes(TableCfg(cfg)); }

void Init_RecipeTable(const uint8_t* cfg, uint8_t* state) {
  const TableCfg c(cfg);
  RecipeTableState* st = St(state);
  *st = RecipeTableState{};
  // No record number has arrived yet. While waiting is set, the next valid one is accepted
  // whatever last holds, and mode 2 draws nothing but its frame.
  st->last = -1;
  st->waiting = 1;
  st->fields = FieldDescs(c, &st->fieldCount);
  // The column records and the font record behind them count only inside the project.
  const size_t room = ProjectRoom(cfg);
  // The number of whole column records between the config and the end of the project. Every later
  // loop runs to the smaller of this and the configured count, so this step must stay ahead of any
  // call to Column.
  const size_t fit = room > RECIPE_TABLE_CONFIG_SIZE ? (room - RECIPE_TABLE_CONFIG_SIZE) / RECIPE_TABLE_COLUMN_SIZE : 0;
  st->columns = uint16_t(std::min<size_t>(c.ColumnCount(), fit));
  const size_t fontAt = RECIPE_TABLE_CONFIG_SIZE + RECIPE_TABLE_COLUMN_SIZE * size_t(st->columns);
  // The font record lies behind the last configured column. If the columns had to be cut, the
  // place computed here would not be that record, so the pointer stays null.
  st->fontRec = st->columns == c.ColumnCount() && room >= fontAt + kFontRecSize ? cfg + fontAt : nullptr;
  st->visible = InitVisibility(c.VisibilityRec());
}

// Mode 0 paints in layers: the header and number bands, the numbers and grid lines, then the
// header texts and cells under a narrower clip, and last the column separators. The order matters
// because each cell row clears its own background.
void DrawRows_RecipeTable(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const TableCfg c(cfg);
  RecipeTableState* st = St(state);
  if (flags & kDrawFrame) FrameOf(c, flags);
  if (flags & kDrawPartial) return PartialRows(c, st);
  if (!(flags & kDrawContent)) return;
  const PanelRect& t = c.Table();
  const int32_t n = Recipes(c), top0 = t.top + c.HeaderHeight(), dl = DataLeft(c);
  Fill(t.left, t.top, t.right, std::min(t.bottom, top0 - 1), c.BandBg());
  Fill(t.left, top0, t.left + c.NumberWidth() - 1, t.bottom, c.BandBg());
  int32_t rt, rb;
  for (int32_t i = 0; RowBox(c, i, top0, &rt, &rb); ++i) {
    if (c.Grid()) HLine(t.left, t.right, rt - 1, c.GridColour());
    const int32_t r = st->firstRow + i;
    // Rows past the last recipe still get their grid line and background but no number.
    if (r < n) DrawNumber(c, r + ((c.Flags() & kFromOne) ? 1 : 0), t.left + 3, rt + c.TextTop(), t.right, c.NumberColour());
  }
  if (c.Separators() && st->columns) VLine(ColX(c, 0) - 4, t.top, t.bottom, c.GridColour());
  const ClipTo table(t.left + (c.Separators() ? 1 : 0), t.top, t.right, t.bottom);
  DrawStringTableText(t.left + 3, c.HeaderY(), c.HeaderText(), c.LabelColour());
  // A column scrolled partly past the data area's left edge would write over the row numbers.
  const ClipTo data(dl, t.top, t.right, t.bottom);
  for (int32_t k = 0; k < st->columns; ++k) {
    const ColumnRec col = Column(c, k);
    const int32_t x = col.X() + st->offset;
    // Leaving the loop here relies on the column records being stored from left to right; a later
    // column further left would not be drawn.
    if (x > t.right) break;
    if (x + col.Width() > dl) DrawStringTableText(x, c.HeaderY(), col.Text(), c.LabelColour());
  }
  for (int32_t i = 0; RowBox(c, i, top0, &rt, &rb); ++i) {
    // The whole row is cleared once, also for rows without a recipe, so DrawCellAt below is told
    // not to fill each cell again. The bottom is cut to the table for the last, partly visible
    // row.
    Fill(dl, rt, t.right, std::min(rb, t.bottom), c.CellBg());
    const int32_t r = st->firstRow + i;
    if (r >= n) continue;
    for (int32_t k = 0; k < st->columns; ++k) {
      const ColumnRec col = Column(c, k);
      const int32_t x = col.X() + st->offset;
      if (x > t.right) break;
      if (x + col.Width() < dl) continue;
      CellBox b;
      if (CellBoxOf(c, st, r, k, &b)) DrawCellAt(c, st, r, k, b, Highlighted(c, st, r, k), false);
    }
  }
  // Drawn last, since the row fills above would erase them. They start with column 1 and move with
  // the offset; the line before column 0 belongs to the row numbers and was drawn at a fixed
  // place.
  if (c.Separators() && st->columns >= 2)
    for (int32_t k = 1; k < st->columns; ++k) {
      const int32_t x = ColX(c, k) + st->offset - 4;
      if (x >= dl && x <= t.right) VLine(x, top0, t.bottom, c.GridColour());
    }
}

void DrawColumns_RecipeTable(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const TableCfg c(cfg);
  RecipeTableState* st = St(state);
  if (flags & kDrawFrame) FrameOf(c, flags);
  // There is no partial form in this mode: both bits repaint all recipes shown, which also clears
  // the highlight of a cell selected before.
  if (!(flags & (kDrawContent | kDrawPartial))) return;
  const PanelRect& t = c.Table();
  const int32_t n = Recipes(c), top0 = t.top + c.HeaderHeight();
  const ClipTo clip(t.left, t.top, t.right, t.bottom);
  Fill(t.left, t.top, t.right, std::min(t.bottom, top0 - 1), c.BandBg());
  Fill(t.left, top0, t.left + c.NameWidth() - 1, t.bottom, c.BandBg());
  int32_t rt, rb;
  for (int32_t i = 0; RowBox(c, i, top0, &rt, &rb); ++i) {
    if (c.Grid()) HLine(t.left, t.right, rt - 1, c.GridColour());
    const int32_t k = st->firstRow + i;
    if (k < st->columns) DrawStringTableText(t.left + 3, rt + c.TextTop(), Column(c, k).Text(), c.LabelColour());
  }
  if (c.Separators()) VLine(c.FirstRecipeX() - 1, t.top, t.bottom, c.GridColour());
  DrawStringTableText(t.left + 3, c.HeaderY(), c.HeaderText(), c.LabelColour());
  Fill(c.FirstRecipeX(), top0, t.right, t.bottom, c.CellBg());
  // Ends at whichever comes first, the recipe columns on screen or the recipes in the block. From
  // recipe 3 with 5 columns and 6 recipes, recipes 3, 4 and 5 are drawn.
  const int32_t end = std::min(st->firstRecipeColumn + std::max(0, c.RecipeColumnsShown()), n);
  for (int32_t r = st->firstRecipeColumn; r < end; ++r) {
    const int32_t x = c.FirstRecipeX() + (r - st->firstRecipeColumn) * c.RecipeColumnWidth();
    if (x > t.right) break;
    if (c.Separators() && r > st->firstRecipeColumn) VLine(x - 1, t.top, t.bottom, c.GridColour());
    DrawNumber(c, r + ((c.Flags() & kFromOne) ? 1 : 0), x + 3, c.HeaderY(), t.right, c.NumberColour());
    for (int32_t i = 0; RowBox(c, i, top0, &rt, &rb) && st->firstRow + i < st->columns; ++i) {
      CellBox b;
      const int32_t k = st->firstRow + i;
      if (CellBoxOf(c, st, r, k, &b)) DrawCellAt(c, st, r, k, b, Highlighted(c, st, r, k), false);
    }
  }
}

void DrawForm_RecipeTable(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const TableCfg c(cfg);
  RecipeTableState* st = St(state);
  if (flags & kDrawFrame) FrameOf(c, flags);
  // The frame may appear at once, but the form stays empty until the first record number has told
  // it which recipe to show.
  if (st->waiting) return;
  if (flags & kDrawPartial) return PartialForm(c, st);
  if (!(flags & kDrawContent)) return;
  const PanelRect& t = c.Table();
  const int32_t p = c.Page(), sep = c.Separators() ? 1 : 0;
  const ClipTo clip(t.left, t.top, t.right, t.bottom);
  Fill(t.left, t.top, t.right, t.bottom, c.CellBg());
  // A width of 0 from the project would leave x standing still, and the loop below would never
  // end.
  const int32_t pageW = std::max(1, c.PageColumnWidth());
  for (int32_t pc = 0, x = t.left; x <= t.right; ++pc, x += pageW) {
    int32_t rt, rb;
    for (int32_t i = 0; i < p && RowBox(c, i, t.top, &rt, &rb); ++i) {
      // Grid lines span the whole table, so the first page column draws them for all the others.
      // The top row has none above it.
      if (pc == 0 && c.Grid() && i > 0) HLine(t.left, t.right, rt - 1, c.GridColour());
      // Fields count down each page column and then to the right: with first field 8 and 8 rows,
      // row 2 of page column 1 shows field 18.
      const int32_t k = st->firstRow + pc * p + i;
      if (k >= st->columns) continue;
      const int32_t labelRight = x + c.NameWidth() - 1, vl = labelRight + 1 + sep;
      Fill(x, rt, labelRight, rb, c.BandBg());
      DrawStringTableText(x + 3, rt + c.TextTop(), Column(c, k).Text(), c.LabelColour());
      if (sep) VLine(labelRight + 1, rt, rb, c.GridColour()), VLine(vl + c.NumberWidth(), rt, rb, c.GridColour());
      CellBox b;
      if (CellBoxOf(c, st, st->selRecipe, k, &b)) DrawCellAt(c, st, st->selRecipe, k, b, Highlighted(c, st, st->selRecipe, k), false);
    }
  }
}

// Paints one cell in the state the caller asks for, whatever the table's own selection says. A
// cell that is not on the current page is silently skipped.
void DrawCell_RecipeTable(const uint8_t* cfg, uint8_t* state, int32_t recipe, int32_t column, bool highlighted) {
  const TableCfg c(cfg);
  RecipeTableState* st = St(state);
  CellBox b;
  if (CellBoxOf(c, st, recipe, column, &b)) DrawCellAt(c, st, recipe, column, b, highlighted, true);
}

void Draw_RecipeTable(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  if (!St(state)->visible) return;
  switch (TableCfg(cfg).Mode()) {
    case 0: DrawRows_RecipeTable(cfg, state, flags); break;
    case 1: DrawColumns_RecipeTable(cfg, state, flags); break;
    case 2: DrawForm_RecipeTable(cfg, state, flags); break;
    default: break;
  }
}

// The pointer leads into the config bytes, not into the temporary view, so it is good for as long
// as the config is.
const PanelRect* GetRect_RecipeTable(const uint8_t* cfg, uint8_t*) { return &TableCfg(cfg).ObjRect(); }
// Smaller than the object when a frame surrounds it: touches count only inside the table area.
const PanelRect* GetTouchRect_RecipeTable(const uint8_t* cfg, uint8_t*) { return &TableCfg(cfg).Table(); }

int32_t Notify_RecipeTable(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const TableCfg c(cfg);
  RecipeTableState* st = St(state);
  // The top bit is masked off for choosing the case, while VisibilityEvent still receives the
  // event number unchanged.
  switch (event & 0x7FFF) {
    case EV_DATA: {
      if (!data || len < 2) return REDRAW_NONE;
      uint16_t v;
      std::memcpy(&v, data, 2);
      // A repeated record number is dropped, so it neither scrolls nor redraws. Both sides carry
      // the same narrowing to int16_t, so numbers above 32767 still compare equal to themselves.
      if (!st->waiting && int16_t(v) == st->last) return REDRAW_NONE;
      // A record the table does not hold is ignored before anything is stored; a form that is
      // still waiting goes on waiting.
      if (int32_t(v) >= Recipes(c)) return REDRAW_NONE;
      st->waiting = 0;
      st->last = int16_t(v);
      switch (c.Mode()) {
        case 0:
          if (c.Flags() & kRowSelect) {
            // The operator is on a single cell of this very recipe. Selecting the row now would
            // replace that cell selection and end the edit.
            if ((c.Flags() & kEditable) && st->cellSelected && st->selRecipe == v && st->selColumn != -1)
              return REDRAW_NONE;
            st->selRecipe = v, st->selColumn = -1, st->cellSelected = 1;
          } else {
            // Without row select the table follows the current recipe by scrolling it to the top
            // row. The bar counts in pixels: recipe 12 at a row height of 20 is position 240.
            st->firstRow = v;
            SetBar(st->vBarCfg, st->vBarState, int32_t(v) * c.RowHeight(), true);
          }
          break;
        case 1:
          st->firstRecipeColumn = v;
          SetBar(st->hBarCfg, st->hBarState, int32_t(v) * c.RecipeColumnWidth(), true);
          break;
        case 2: st->selRecipe = v; break;
        default: break;
      }
      return REDRAW_VALUE;
    }
    case EV_VISIBILITY_DATA:
    case EV_USER_LEVEL: {
      const int32_t v = VisibilityEvent(c.VisibilityRec(), event, data, len, &st->visible);
      return v ? v : REDRAW_NONE;
    }
    case 13: {
      const auto* m = static_cast<const RcpChangeMsg*>(data);
      if (!m || m->block != c.MemBlock()) return REDRAW_NONE;
      if (m->record == kWholeBlock) return st->visible ? REDRAW_FULL : REDRAW_NONE;
      // Widened to a signed 64-bit value so that a record number above the int32_t range cannot
      // turn negative and look visible in the tests below.
      const int64_t r = m->record;
      bool shown = false;
      switch (c.Mode()) {
        case 0: shown = st->firstRow <= r && r < st->firstRow + c.RowsPerPage(); break;
        case 1: shown = st->firstRecipeColumn <= r && r < st->firstRecipeColumn + c.RecipeColumnsShown(); break;
        case 2: shown = r == st->selRecipe; break;
        default: break;
      }
      return shown ? REDRAW_VALUE : REDRAW_NONE;
    }
    default: return REDRAW_NONE;
  }
}

// Selecting and editing cells come with the table's input; until then a touch does nothing.
namespace {

// Values of descriptor byte 8 that choose how 16-bit text is entered. TouchUp_RecipeTable starts
// the matching input, and CommitInput_RecipeTable must read the result from the place that input
// leaves it, so both have to agree on these.
constexpr uint8_t kKindDialog = 13, kKindAlt1 = 25, kKindAlt2 = 28;
// The field length is one descriptor byte, 255 at most, so 256 words hold the longest 16-bit text.
constexpr size_t kMaxFieldWords = 256;

// The selected cell's field, record and first word; false when the selection or the column's
// field lies outside what the block and the project hold.
struct EditTarget {
  const RcpBlock* block;
  const uint8_t* fd;
  NumFormat format;
  uint32_t record, word;
};

// A true answer also guarantees a usable block: without one Recipes is 0 and no selected recipe
// passes the test. TouchUp_RecipeTable relies on this when it uses the block without a null test.
// After a false answer the target is only partly filled and must not be used.
bool Target(const TableCfg& c, const RecipeTableState* st, EditTarget* t) {
  t->block = MemBlock(c);
  if (st->selColumn < 0 || st->selColumn >= st->columns || st->selRecipe < 0 || st->selRecipe >= Recipes(c))
    return false;
  const ColumnRec col = Column(c, st->selColumn);
  t->fd = FieldOf(st, col.Field());
  if (!t->fd) return false;
  t->format = col.Format();
  t->record = uint32_t(st->selRecipe);
  uint16_t w;
  // Editing takes the word from the field descriptor, drawing takes it from the column record. The
  // two must name the same word for an entry to show up in the cell it was typed into.
  std::memcpy(&w, t->fd + 4, 2);
  t->word = w;
  return true;
}

// Step 8: the copy when it fits the block, then the notice naming this table in every case.
void StoreWords(const TableCfg& c, const EditTarget& t, const uint16_t* words, uint32_t n) {
  const RcpBlock* k = t.block;
  const uint64_t first = uint64_t(t.word) + uint64_t(k ? k->width : 0) * t.record;
  // The test for n comes before first + n - 1 so that the subtraction cannot go wrong at 0. Word 3
  // of record 2 at a width of 12, two words long, needs words 27 and 28 to exist.
  if (k && k->buf && n && first + n - 1 <= k->lastWord) {
    // The words are copied before the notices go out, so whoever reacts to them reads the new
    // values.
    std::memcpy(k->buf + first, words, size_t(n) * 2);
    PostRcpChanged(c.MemBlock(), t.record, t.word, uint16_t(n));
  }
  PostRcpChangedBy(c.MemBlock(), t.record, t.word, uint16_t(n), c.data());
}

// Whether the store can happen at all: a block with memory and the last word inside it.
bool Fits(const EditTarget& t, uint32_t n) {
  const RcpBlock* k = t.block;
  return k && k->buf && n && uint64_t(t.word) + uint64_t(k->width) * t.record + n - 1 <= k->lastWord;
}

// The end of every accepted entry: the selection ends; -1 when the store cannot happen.
int Finish(const TableCfg& c, RecipeTableState* st, const EditTarget& t, const uint16_t* words, uint32_t n) {
  // The selection ends whether or not the store works. When it does not fit, the count is passed
  // on as 0, so nothing is copied but the notice still goes out.
  st->cellSelected = 0;
  const bool fits = Fits(t, n);
  StoreWords(c, t, words, fits ? n : 0);
  return fits ? 0 : -1;
}

// Copied byte by byte because the descriptor is only a byte address in the project and need not be
// aligned for a float.
float Coef(const uint8_t* fd, size_t at) {
  float v;
  std::memcpy(&v, fd + at, 4);
  return v;
}
uint32_t Limit(const uint8_t* fd, size_t at) {
  uint32_t v;
  std::memcpy(&v, fd + at, 4);
  return v;
}

// The words of a numeric value by data type; 0 for a type without a word count here.
uint32_t NumberWords(uint8_t type, uint32_t parsed, uint32_t raw, uint16_t out[2]) {
  // Returns how many words of out are valid, the low word first: 0x12345678 becomes 0x5678 and
  // 0x1234. For 16-bit types the second word is left unset, so the caller must store no more than
  // the returned count.
  uint32_t v = raw;
  switch (type) {
    case DT_UINT16: case DT_INT16: case DT_BCD16: out[0] = uint16_t(v); return 1;
    case DT_UINT32: case DT_INT32: case DT_BCD32: case DT_FLOAT: break;
    case DT_SBCD16_SIGNBIT: out[0] = BinToSBcd16_SignBit(int16_t(parsed)); return 1;
    case DT_SBCD16_SIGNDIGIT: out[0] = BinToSBcd16_SignDigit(int16_t(parsed)); return 1;
    case DT_SBCD32_SIGNBIT: v = BinToSBcd32_SignBit(int32_t(parsed)); break;
    case DT_SBCD32_SIGNDIGIT: v = BinToSBcd32_SignDigit(int32_t(parsed)); break;
    case DT_FLOAT16: out[0] = FloatToPacked16(FloatFromBits(parsed)); return 1;
    default: return 0;
  }
  out[0] = uint16_t(v), out[1] = uint16_t(v >> 16);
  return 2;
}

// Takes the keypad text through parsing, the range check, the removal of scaling and the split
// into words, and then to Finish. Each early return leaves the selection and the block as they
// were.
int CommitNumber(const TableCfg& c, RecipeTableState* st, const EditTarget& t) {
  const uint8_t type = t.fd[6];
  const NumFormat& f = t.format;
  if (f.displayKind > 30) return -1;
  char text[INPUT_TEXT_MAX + 1];
  InputBufferText(text);
  uint32_t v = 0;
  if (const int rc = Str2Num_byDataType(text, f.fractionDigits, &v, f.displayKind); rc != 0) return rc;
  // BCD limits are BCD patterns: the range check compares the pattern.
  uint32_t checked = v;
  // Four BCD digits fit in 16 bits and eight in 32, so larger entries are refused before packing.
  // An entry of 1234 is checked as the pattern 0x1234.
  if (type == DT_BCD16) {
    if (v > 9999) return -1;
    checked = BinToBcd16(v);
  } else if (type == DT_BCD32) {
    if (v > 99999999) return -1;
    checked = BinToBcd32(v);
  }
  // The upper limit is at byte 24 and the lower at 20. The entered value is checked, before its
  // scaling is undone.
  if (!IsInRange(checked, Limit(t.fd, 24), Limit(t.fd, 20), type)) return -1;
  uint32_t raw = checked;
  if (t.fd[11]) {
    // Starts from the parsed binary number, not from the BCD pattern, because the arithmetic needs
    // a plain value. The result is packed again afterwards and capped at what the digits can hold:
    // 12000 in a 16-bit BCD field becomes 9999.
    UnscaleValue_byDataType(&raw, v, type, Coef(t.fd, 12), Coef(t.fd, 16));
    if (type == DT_BCD16) raw = BinToBcd16(std::min<uint32_t>(raw, 9999));
    else if (type == DT_BCD32) raw = BinToBcd32(std::min<uint32_t>(raw, 99999999));
  }
  uint16_t words[2];
  const uint32_t n = NumberWords(type, v, raw, words);
  if (!n) return -1;  // no word count for this type: nothing is written
  return Finish(c, st, t, words, n);
}

int CommitText(const TableCfg& c, RecipeTableState* st, const EditTarget& t, const uint16_t* typed, uint32_t len) {
  const uint32_t field = t.fd[7];
  const bool wide = t.fd[6] == kText16;
  // 8-bit text packs two characters into a word and rounds up: a field of 5 characters takes 3
  // words.
  const uint32_t n = wide ? field : (field + 1) / 2;
  // Starts zeroed, and the whole field is always stored, so a shorter entry also clears the rest
  // of the old text.
  uint16_t words[kMaxFieldWords] = {};
  len = std::min(len, field);
  // Even characters go to the low byte, as CellTextOf reads them. "ABC" in a 5-character field
  // becomes 0x4241, 0x0043 and 0.
  for (uint32_t i = 0; i < len; ++i) {
    if (wide) words[i] = typed[i];
    else words[i / 2] = uint16_t(words[i / 2] | (uint8_t(typed[i]) << (i % 2 ? 8 : 0)));
  }
  return Finish(c, st, t, words, n);
}

// Mode 0: the first column whose cell edges hold x; -1 none.
int32_t ColumnAt(const TableCfg& c, const RecipeTableState* st, int32_t x) {
  // Expects x with the scroll offset already taken off. The right edge is exclusive, so a touch on
  // the border of two adjoining cells belongs to the right-hand one.
  for (int32_t k = 0; k < st->columns; ++k) {
    const ColumnRec col = Column(c, k);
    if (col.CellLeft() <= x && x < col.CellRight()) return k;
  }
  return -1;
}

void SetCurrentRecipe(const TableCfg& c, int32_t recipe) {
  if (c.MemBlock() >= RCP_BLOCKS) return;
  RcpBlock& k = RcpBlocks().block[c.MemBlock()];
  // The record is set in the block and in the system word before the message is posted, so its
  // receiver finds both up to date.
  k.curRecord = uint16_t(recipe);
  WriteSysWord(SW_RCP_CUR_REC + c.MemBlock(), uint16_t(recipe));
  // Static so that the message outlives this call. Its contents never change, so posting it again
  // before it is read does no harm.
  static uintptr_t indexChanged[2] = {MSG_RCP_INDEX_CHANGED, 0};
  PostMsg(MAIN_TASK_ID, indexChanged);
}

int32_t TouchRows(const TableCfg& c, RecipeTableState* st, int32_t x, int32_t y, uint8_t wasSelected) {
  if (y < c.HeaderHeight()) return -1;
  // With a header of 24, a step of 21 and first row 10, a touch at 70 hits row 2 of the page,
  // which is recipe 12.
  const int32_t recipe = st->firstRow + (y - c.HeaderHeight()) / c.Step();
  if (recipe >= Recipes(c)) return -1;
  const int32_t before = st->selRecipe;
  if (c.Flags() & kRowSelect) {
    // The row is selected first and becomes the block's current record. If cells can be edited
    // too, the code below may narrow this to one cell; a touch beside all columns answers -1 but
    // leaves the row selected.
    st->selRecipe = recipe, st->selColumn = -1, st->cellSelected = 1;
    if (wasSelected && before != recipe)
      if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.Index(), kDrawPartial);
    SetCurrentRecipe(c, recipe);
    if (!(c.Flags() & kEditable)) return 0;
  } else {
    st->selRecipe = recipe;
  }
  if (x < c.Table().left + c.NumberWidth()) {
    if (!(c.Flags() & kRowSelect)) return -1;
    st->selColumn = -1, st->cellSelected = 1;
    return 0;
  }
  // Column records hold unscrolled positions, so the offset is taken off the touch before the
  // search.
  const int32_t k = ColumnAt(c, st, x - st->offset);
  if (k < 0) return -1;
  st->selColumn = k, st->cellSelected = 1;
  return 0;
}

}  // namespace

int32_t TouchDown_RecipeTable(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const TableCfg c(cfg);
  RecipeTableState* st = St(state);
  const uint8_t was = st->cellSelected;
  // Cleared before any test, so a touch that hits nothing ends the earlier selection. The old flag
  // is kept for TouchRows, which needs to know whether a selection was on show.
  st->cellSelected = 0;
  if (!st->visible) return -1;
  const int32_t yr = y - c.Table().top;
  switch (c.Mode()) {
    case 0: return TouchRows(c, st, x, yr, was);
    case 1: {
      if (yr < c.HeaderHeight() || c.RecipeColumnWidth() <= 0) return -1;
      const int32_t field = st->firstRow + (yr - c.HeaderHeight()) / c.Step();
      if (field >= st->columns) return -1;
      const int32_t recipe = st->firstRecipeColumn + (x - c.FirstRecipeX()) / c.RecipeColumnWidth();
      if (recipe < 0 || recipe >= Recipes(c)) return -1;
      st->selColumn = field, st->selRecipe = recipe, st->cellSelected = 1;
      return 0;
    }
    case 2: {
      if (yr < 0 || c.PageColumnWidth() <= 0) return -1;
      const int32_t row = yr / c.Step();
      const int32_t dx = x - c.Table().left;
      if (dx < 0) return -1;
      // Splits the distance into a page column and the place within it. At a page column width of
      // 200, 350 gives page column 1 and 150 within it; with names 100 wide that is the value
      // cell. A touch on the name itself is refused below.
      const int32_t page = dx / c.PageColumnWidth(), rest = dx % c.PageColumnWidth();
      const int32_t field = st->firstRow + c.RowsPerPage() * page + row;
      if (rest <= c.NameWidth() || row >= c.Page() || field >= st->columns) return -1;
      const RcpBlock* k = MemBlock(c);
      // The form has no recipe to point at, so the edit goes to the block's current record.
      st->selColumn = field, st->selRecipe = k ? k->curRecord : 0, st->cellSelected = 1;
      return 0;
    }
    default: return -1;
  }
}

// Opens the input that suits the selected cell, prefilled with its current value and placed at the
// cell. Nothing is stored here: the entry comes back later through CommitInput_RecipeTable or
// ApplyDialogText_RecipeTable, which find the cell again from the selection left in the state.
int32_t TouchUp_RecipeTable(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const TableCfg c(cfg);
  RecipeTableState* st = St(state);
  if (!st->visible) return -1;
  if (c.Flags() & kRowSelect) {
    // A whole-row selection is complete with the touch itself, so no input opens.
    if (!(c.Flags() & kEditable) || st->selColumn == -1) return 0;
  }
  if (!st->cellSelected) return 0;
  EditTarget t;
  if (!Target(c, st, &t)) return 0;
  // The cell box.
  const PanelRect& tb = c.Table();
  int32_t left = 0, right = 0, row = 0;
  switch (c.Mode()) {
    case 0: {
      const ColumnRec col = Column(c, st->selColumn);
      left = col.CellLeft() + st->offset, right = col.CellRight() + st->offset, row = st->selRecipe - st->firstRow;
      break;
    }
    case 1:
      left = c.FirstRecipeX() + (st->selRecipe - st->firstRecipeColumn) * c.RecipeColumnWidth();
      right = left + c.RecipeColumnWidth(), row = st->selColumn - st->firstRow;
      break;
    default: {
      const int32_t i = st->selColumn - st->firstRow;
      const int32_t page = i / c.Page();
      row = i % c.Page();
      left = tb.left + c.NameWidth() + page * c.PageColumnWidth(), right = left + c.RecipeColumnWidth();
      break;
    }
  }
  int32_t top = c.Mode() == 2 ? tb.top + row * c.Step() : tb.top + c.HeaderHeight() + row * c.Step() + (c.Grid() ? 1 : 0);
  const int32_t ox = Origin(0), oy = Origin(1);
  // Up to here the box is in table coordinates; the input calls get it with the screen origin
  // added.
  left += ox, right += ox, top += oy;
  const RcpBlock* k = t.block;
  const uint64_t first = uint64_t(t.word) + uint64_t(k->width) * t.record;
  const uint8_t type = t.fd[6], kind = t.fd[8];
  const uint32_t len = t.fd[7];
  if (type == kText16) {
    // The length is one byte, so at most 255 characters are read and the zeroed buffer keeps its
    // terminator.
    char16_t text[256] = {};
    uint32_t n = 0;
    while (n < len && BlockWord(k, first + n)) text[n] = char16_t(BlockWord(k, first + n)), ++n;
    if (kind == kKindDialog) {
      if (len < 128) PostDialogRequest(int(len), text, int(n), uintptr_t(left), uintptr_t(right), uintptr_t(top), cfg, state);
    } else if (kind == kKindAlt1) {
      StartUnicodeInput(int(n), text, int(len), left, right, top, 0);
    } else if (kind == kKindAlt2) {
      StartRtlInput(int(n), text, int(len), left, right, top, 0);
    } else {
      uint16_t words[256] = {};
      for (uint32_t i = 0; i < n; ++i) words[i] = uint16_t(text[i]);
      StartTextInput(int(n), words, int(len), 0, left, right, top, 1, 0, 0, 0);
    }
    return 0;
  }
  if (type == kText8) {
    uint8_t bytes[256] = {};
    uint32_t n = 0;
    for (; n < len; ++n) {
      const uint16_t w = BlockWord(k, first + n / 2);
      bytes[n] = uint8_t(n % 2 ? w >> 8 : w);
      // Stopping at the zero byte leaves n as the length of the text; a completely filled field
      // ends with n equal to len.
      if (!bytes[n]) break;
    }
    StartTextInput(int(n), bytes, int(len), 0, left, right, top, 0, 0, 0, 0);
    return 0;
  }
  const NumFormat& f = t.format;
  uint32_t value = uint32_t(BlockWord(k, first)) | uint32_t(BlockWord(k, first + 1)) << 16;
  uint32_t lo = Limit(t.fd, 20), hi = Limit(t.fd, 24);
  if (t.fd[11]) {
    uint32_t scaled = 0;
    ScaleValue_byDataType(&scaled, value, type, Coef(t.fd, 12), Coef(t.fd, 16));
    value = scaled;
    if (Coef(t.fd, 12) < 0) std::swap(lo, hi);
  }
  CountedTextBuf<48> shown, lowText, highText;
  // A value or limit that cannot be formatted is handed over as empty text, and the input still
  // opens.
  if (Num2Text(value, &f, shown) < 0) shown.ref().Clear();
  if (Num2Str(lo, f, lowText, 0) < 0) lowText.ref().Clear();
  if (Num2Str(hi, f, highText, 0) < 0) highText.ref().Clear();
  StartInputByType(f.displayKind, f.fractionDigits, shown.count(), shown.cells + 1, lowText.count(), lowText.cells + 1,
                   highText.count(), highText.cells + 1, 0, left, right, top, 0, 0, 0, 0);
  return 0;
}

// The function keys' row operations act on the table's selection: the selected recipe, the
// selected column (-1: the whole row, no cell in edit) and the selection flag.
int GetRowSelection_RecipeTable(const uint8_t*, uint8_t* state, RcpTableSel* out) {
  // The pointers lead into the live state, so a function key that writes through them changes the
  // table's selection directly. They must not be kept longer than the state exists.
  if (!state || !out) return 0;
  RecipeTableState* st = St(state);
  *out = RcpTableSel{&st->selRecipe, &st->selColumn, &st->cellSelected};
  return 1;
}

int CommitInput_RecipeTable(ScrRec*, const uint8_t* cfg, uint8_t* state) {
  const TableCfg c(cfg);
  RecipeTableState* st = St(state);
  EditTarget t;
  // Checked again because the input ran in the meantime: the selection may have been moved or
  // cleared, or the block may hold fewer recipes than when the input opened.
  if (!Target(c, st, &t)) return -1;
  const uint8_t type = t.fd[6];
  if (type != kText8 && type != kText16) return CommitNumber(c, st, t);
  uint16_t typed[kMaxFieldWords];
  uint32_t n = 0;
  const uint8_t kind = t.fd[8];
  // These two kinds leave their text in the system area's wide buffer. All other text comes from
  // the keypad's byte buffer, whose characters are widened as unsigned so that codes above 127
  // keep their value.
  if (type == kText16 && (kind == kKindAlt1 || kind == kKindAlt2)) {
    uint16_t buf[WIDE_BUF_UNITS] = {};
    ReadSysBytes(SYS_WIDE_BUF, buf, sizeof buf);
    // The status word comes first.
    while (n < WIDE_TEXT_MAX && buf[1 + n]) typed[n] = buf[1 + n], ++n;
  } else {
    char text[INPUT_TEXT_MAX + 1];
    InputBufferText(text);
    while (n < INPUT_TEXT_MAX && text[n]) typed[n] = uint8_t(text[n]), ++n;
  }
  return CommitText(c, st, t, typed, n);
}

int ApplyDialogText_RecipeTable(ScrRec*, const uint8_t* cfg, uint8_t* state, const char16_t* text) {
  const TableCfg c(cfg);
  RecipeTableState* st = St(state);
  EditTarget t;
  if (!Target(c, st, &t) || t.fd[6] != kText16) return 0;
  uint16_t typed[kMaxFieldWords];
  // Null text counts as empty: the field is then stored as zeros. The result of the store is not
  // passed on; the function returns 0 in every case.
  uint32_t n = 0;
  while (text && n < kMaxFieldWords && text[n]) typed[n] = uint16_t(text[n]), ++n;
  CommitText(c, st, t, typed, n);
  return 0;
}
int32_t TouchMove_RecipeTable(int32_t, int32_t, const uint8_t*, uint8_t*) { return 0; }

void Scroll_RecipeTable(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t position) {
  const TableCfg c(cfg);
  RecipeTableState* st = St(state);
  // The low byte is the command; the bits above it say which scroll bar has to follow the move.
  const int32_t cmd = command & 0xFF;
  const uint8_t mode = c.Mode();
  if ((mode == 0 && Recipes(c) == 0) || (mode == 1 && st->columns == 0) || mode > 2) return;
  // A copy of the old state, needed to tell whether a position command really changed what is
  // shown.
  const RecipeTableState before = *st;
  if (cmd == 10 && mode != 2) {
    // Command 10 gives a vertical pixel position. It is divided by the same unit
    // BindScrollBar_RecipeTable used for the range, the header height in mode 1 and the row height
    // in mode 0; 240 at 20 per row is row 12. The two must be changed together.
    st->firstRow = SignedFirst(position / std::max(1, mode == 1 ? c.HeaderHeight() : c.RowHeight()));
    if (st->firstRow != before.firstRow) RedrawTable(c);
    return;
  }
  const bool moved = mode == 0 ? Scroll0(c, st, cmd, position) : mode == 1 ? Scroll1(c, st, cmd, position)
                                                                            : Scroll2(c, st, cmd, position);
  if (!moved) return;
  // Must follow the scroll step, since it derives the offset from the new first column. With
  // column 0 at 50 and the new first column at 200 it is -150, which brings that column to where
  // column 0 stood.
  if (mode == 0 && st->columns) st->offset = ColX(c, 0) - ColX(c, st->firstColumn);
  // The position came with the command, so no bar is set here, and dragging within the same column
  // causes no redraw.
  if (cmd == 11) {
    if (st->firstColumn != before.firstColumn || st->firstRecipeColumn != before.firstRecipeColumn ||
        st->firstRow != before.firstRow)
      RedrawTable(c);
    return;
  }
  const bool line = cmd == 2 || cmd == 3 || cmd == 22 || cmd == 23;
  if ((command & SCROLL_SETS_VBAR) && mode != 2) {
    SetBar(st->vBarCfg, st->vBarState, st->firstRow * (mode == 1 ? c.HeaderHeight() : c.RowHeight()), line);
  } else if (command & SCROLL_SETS_HBAR) {
    int32_t pos = 0;
    // The reverse of what command 11 does in each mode, so the bar's position leads back to the
    // same first column, recipe or page column.
    if (mode == 0) pos = st->columns ? ColX(c, st->firstColumn) - ColX(c, 0) : 0;
    else if (mode == 1) pos = st->firstRecipeColumn * c.RecipeColumnWidth();
    else pos = st->firstRow / c.Page() * c.RecipeColumnWidth();
    SetBar(st->hBarCfg, st->hBarState, pos, line);
  }
  RedrawTable(c);
}

void BindScrollBar_RecipeTable(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg;
  uint8_t* state;
  GetScrollBarBound(barState, &cfg, &state);
  // A bar that is bound to no object leaves every table untouched.
  if (!cfg || !state) return;
  const TableCfg c(cfg);
  RecipeTableState* st = St(state);
  const int32_t n = Recipes(c), p = c.RowsPerPage(), cols = st->columns;
  // Kept for combinations without a range of their own, such as a vertical bar in mode 2.
  int32_t page = 1, range = 1;
  if (ScrollBarCfg(barCfg).Vertical()) {
    st->vBarCfg = barCfg, st->vBarState = barState;
    switch (c.Mode()) {
      // The range exceeds the page by one row height for each recipe after the first, so the last
      // one can reach the top row. With 8 rows of 20 pixels and 50 recipes the page is 160 and the
      // range 160 + 980 = 1140, and 980 is the position of recipe 49.
      case 0: page = c.RowHeight() * p, range = page + (n - 1) * c.RowHeight(); break;
      case 1: page = c.HeaderHeight() * p, range = cols * c.HeaderHeight(); break;
      default: break;
    }
  } else {
    st->hBarCfg = barCfg, st->hBarState = barState;
    switch (c.Mode()) {
      case 0:
        page = c.VisibleWidth() - c.NumberWidth();
        // Built like the mode 0 rows: the distance from the first to the last column is added to
        // the page, so the last column can be scrolled to the left edge.
        range = page + (cols ? ColX(c, cols - 1) - ColX(c, 0) : 0);
        break;
      case 1:
        page = c.VisibleWidth() - c.NameWidth();
        range = page + (n - 1) * c.RecipeColumnWidth();
        break;
      case 2:
        page = std::max(0, c.ColumnsPerPage()) * c.RecipeColumnWidth();
        range = page + cols / c.Page() * c.RecipeColumnWidth();
        break;
      default: break;
    }
  }
  SetScrollBarRange(barCfg, barState, page, range, 0);
}

void RegisterRecipeTable() {
  ObjColumn o;
  o.draw = Draw_RecipeTable;
  o.init = Init_RecipeTable;
  // The rectangle is fixed in the config, so the previous one equals the current one.
  o.getRect = o.getPrevRect = GetRect_RecipeTable;
  o.notify = Notify_RecipeTable;
  o.getTouchRect = GetTouchRect_RecipeTable;
  o.touchDown = TouchDown_RecipeTable;
  o.touchUp = TouchUp_RecipeTable;
  o.touchMove = TouchMove_RecipeTable;
  o.scroll = Scroll_RecipeTable;
  o.bindScrollBar = BindScrollBar_RecipeTable;
  // Covers the fixed part only. The column records behind it are not included, which is why
  // Init_RecipeTable measures them against the project.
  o.configSize = RECIPE_TABLE_CONFIG_SIZE;
  o.stateSize = sizeof(RecipeTableState);
  RegisterObjColumn(OBJ_RECIPE_TABLE, o);
}
