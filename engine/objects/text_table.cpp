/*
 * Draws three passive objects from their configuration records: a framed label, a table grid and a
 * plain frame box. The drawing code reads fields at fixed byte offsets. The label and the box
 * first test a visible flag, which their init sets and their notify updates. The table keeps no
 * state and takes its line positions from the cell records behind its fixed part. The registration
 * at the end ties these functions to the object types.
 */
#include "engine/objects/text_table.h"

#include <algorithm>
#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/objects/basic_shapes.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/frame_gq.h"
#include "engine/text/labels.h"
#include "engine/text/obj_frame.h"
#include "engine/text/shape_library.h"

namespace {

// Copies the bytes out, since a field at a byte offset need not be aligned for T.
template <typename T>
T Get(const uint8_t* p, size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

// The rectangle at `rect` and the five frame words at `words` (frame, colour, spare, fill,
// pattern colour) handed to the frame drawer as they stand.
void Frame(const uint8_t* cfg, size_t rect, size_t words, uint32_t flags) {
  DrawObjFrame(Get<int32_t>(cfg, rect), Get<int32_t>(cfg, rect + 4), Get<int32_t>(cfg, rect + 8),
               Get<int32_t>(cfg, rect + 12), Get<uint32_t>(cfg, words), Get<uint32_t>(cfg, words + 4),
               Get<uint32_t>(cfg, words + 8), Get<uint32_t>(cfg, words + 12), Get<uint32_t>(cfg, words + 16),
               flags);
}

uint8_t& Visible(uint8_t* state) { return reinterpret_cast<TextState*>(state)->visible; }

constexpr size_t kTextVis = 44, kBoxVis = 42;

void Init_Text(const uint8_t* cfg, uint8_t* state) { Visible(state) = InitVisibility(Get<uint16_t>(cfg, kTextVis)); }
void Init_FrameBox(const uint8_t* cfg, uint8_t* state) { Visible(state) = InitVisibility(Get<uint16_t>(cfg, kBoxVis)); }

int32_t Notify_Text(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  if (event != EV_VISIBILITY_DATA && event != EV_USER_LEVEL) return REDRAW_NONE;
  return VisibilityEvent(Get<uint16_t>(cfg, kTextVis), event, data, len, &Visible(state));
}
int32_t Notify_FrameBox(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  if (event != EV_VISIBILITY_DATA && event != EV_USER_LEVEL) return REDRAW_NONE;
  return VisibilityEvent(Get<uint16_t>(cfg, kBoxVis), event, data, len, &Visible(state));
}

// A table's cell record, null when it lies outside the record.
class Cells {
 public:
  explicit Cells(const uint8_t* cfg) : cfg_(cfg), rows_(cfg[54]), cols_(cfg[55]) {
    // Only whole cells behind the fixed 60 bytes count: a room of 130 gives (130 - 60) / 20 = 3.
    // The test before the subtraction keeps a smaller room from wrapping to a huge count.
    const size_t room = ObjConfigRoom(cfg);
    inside_ = room > TABLE_CONFIG_SIZE ? (room - TABLE_CONFIG_SIZE) / TABLE_CELL_SIZE : 0;
  }
  uint32_t rows() const { return rows_; }
  uint32_t cols() const { return cols_; }
  const uint8_t* At(uint32_t row, uint32_t col) const {
    // Cells are stored row by row: with 4 columns, row 2 and column 1 is cell 9, at byte 60 + 180
    // = 240. The column must stay below cols(), or the result is a cell of a later row.
    const size_t n = size_t(row) * cols_ + col;
    return n < inside_ ? cfg_ + TABLE_CONFIG_SIZE + TABLE_CELL_SIZE * n : nullptr;
  }

 private:
  const uint8_t* cfg_;
  uint32_t rows_, cols_;
  size_t inside_;
};

const PanelRect* RectAt4(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 4); }

}  // namespace

void Draw_Text(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  if (!Visible(state)) return;
  // A zero here leaves out the frame only; the label is still drawn.
  if (cfg[6]) Frame(cfg, 8, 24, flags);
  if (flags & DRAW_CONTENT) DrawLabelFromLibrary(Get<uint32_t>(cfg, 48), -1);
}

void Draw_FrameBox(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  if (Visible(state) && cfg[2]) Frame(cfg, 4, 20, flags);
}

void Draw_Table(const uint8_t* cfg, uint8_t*, uint32_t flags) {
  DrawObjFrame(Get<int32_t>(cfg, 4), Get<int32_t>(cfg, 8), Get<int32_t>(cfg, 12), Get<int32_t>(cfg, 16),
               Get<uint32_t>(cfg, 20), Get<uint32_t>(cfg, 24), Get<uint32_t>(cfg, 28),
               uint32_t(Get<uint16_t>(cfg, 48)) << 16, 0, flags);
  const uint8_t width = cfg[58];
  framegq::SetLineStyle(LineStyleTable(cfg[57]), width);
  framegq::SetColor(Get<uint16_t>(cfg, 50));
  // Distance from a cell's edge to its grid line: width 1 gives 1, width 3 gives 2, so a cell
  // ending at 100 then has its line at 102.
  const int32_t h = (width >> 1) + 1;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  // Rows and columns come from the project unchecked: cells outside the record are not drawn.
  const Cells cells(cfg);
  auto edge = [](const uint8_t* cell, size_t off) { return Get<int32_t>(cell, off); };
  if (cfg[56] & TABLE_GRID_VERTICAL)
    for (uint32_t c = 0; c + 1 < cells.cols(); ++c) {
      // The last column gets no line on its right. Row 0 gives the x for the whole column, so the
      // segments of all rows stay aligned.
      const uint8_t* head = cells.At(0, c);
      if (!head) break;
      const int32_t x = edge(head, 12) + h + ox;
      for (uint32_t row = 0; row < cells.rows(); ++row) {
        const uint8_t* cell = cells.At(row, c);
        // Later rows lie further on in the record, so they would be outside too.
        if (!cell) break;
        if (cell[2] & TABLE_CELL_NO_RIGHT) continue;
        // The segment runs h past the cell's bottom to meet the horizontal line, which lies at
        // that same distance.
        framegq::Line(x, edge(cell, 8) + oy, x, edge(cell, 16) + h + oy);
      }
    }
  if (cfg[56] & TABLE_GRID_HORIZONTAL)
    for (uint32_t r = 0; r + 1 < cells.rows(); ++r) {
      const uint8_t* head = cells.At(r, 0);
      if (!head) break;
      const int32_t y = edge(head, 16) + h + oy;
      for (uint32_t col = 0; col < cells.cols(); ++col) {
        const uint8_t* cell = cells.At(r, col);
        if (!cell) break;
        if (cell[2] & TABLE_CELL_NO_BELOW) continue;
        framegq::Line(edge(cell, 4) + ox, y, edge(cell, 12) + h + ox, y);
      }
    }
}

void RegisterTextTableObjects() {
  ObjColumn text;
  text.draw = Draw_Text;
  text.init = Init_Text;
  text.getRect = text.getPrevRect = ObjReturnCfgRect8;
  text.notify = Notify_Text;
  text.configSize = TEXT_CONFIG_SIZE;
  text.stateSize = sizeof(TextState);
  RegisterObjColumn(OBJ_TEXT, text);
  // The table gets no init, notify or state, as Draw_Table does not use its state argument.
  ObjColumn table;
  table.draw = Draw_Table;
  table.getRect = RectAt4;
  table.getPrevRect = ObjReturnEmptyRect;
  table.configSize = TABLE_CONFIG_SIZE;
  RegisterObjColumn(OBJ_TABLE, table);
  // The box's rows are not given; its frame occupies the rectangle at +4, so both answer that.
  ObjColumn box;
  box.draw = Draw_FrameBox;
  box.init = Init_FrameBox;
  box.getRect = box.getPrevRect = RectAt4;
  box.notify = Notify_FrameBox;
  box.configSize = FRAME_BOX_CONFIG_SIZE;
  box.stateSize = sizeof(TextState);
  RegisterObjColumn(OBJ_FRAME_BOX, box);
}
