// The second editor's drawing through its frame, text area, line-number and caret objects, and
// the caret blink.
#include "engine/special/gcode/gcode2_view.h"

#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/scr_origin.h"
#include "engine/objects/basic_shapes.h"
#include "engine/objects/text_objects.h"
#include "engine/objects/text_table.h"
#include "engine/special/gcode/gcode2_config.h"

namespace {

constexpr uint32_t kTickBlinkOn = 128, kTickBlinkOff = 256;
constexpr int32_t kRedrawCaret = 4;
constexpr uint32_t kListFlags = TD_DRAW_TEXT_LIST | TD_DRAW_CURRENT_ROW;

// Draws into the back buffer while the screen is drawn directly, then copies the object's
// rectangle to the screen.
class BackBuffer {
 public:
  explicit BackBuffer(const PanelRect& r) {
    int32_t ox = 0, oy = 0;
    GetScrOrigin(&ox, &oy);
    l_ = r.left + ox, t_ = r.top + oy, r_ = r.right + ox, b_ = r.bottom + oy;
    if (auto mode = EngineFn<int32_t (*)()>(Engine.gqGetCurrentDrawingMode); mode && mode() == 0) {
      started_ = true;
      SetMode(1);
      Blit(1, 0);
    }
  }
  ~BackBuffer() {
    if (!started_) return;
    Blit(0, 1);
    SetMode(0);
  }
  BackBuffer(const BackBuffer&) = delete;
  BackBuffer& operator=(const BackBuffer&) = delete;

 private:
  static void SetMode(int32_t m) {
    if (auto f = EngineFn<void (*)(int32_t)>(Engine.gqSetDrawingMode)) f(m);
  }
  void Blit(int32_t dst, int32_t src) const {
    using Fn = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    if (auto f = EngineFn<Fn>(Engine.gqBitBlt)) f(dst, l_, t_, r_ - l_ + 1, b_ - t_ + 1, src, l_, t_, 0);
  }
  int32_t l_, t_, r_, b_;
  bool started_ = false;
};

bool Searching(const TextListRec& p) { return p.inputMode == GCODE_MODE_SEARCH_ENTRY || p.inputMode == GCODE_MODE_FOUND; }

// Repaint 2: the previous and the current line only.
void DrawChangedRows(const GCodeEditor2Cfg& c, GCodeEditor2State& st, uint32_t flags) {
  const TextListRec& p = st.program;
  const int32_t rows = c.RowsShown(), h = c.RowHeight();
  const int32_t n = CountTextListLines(&st.textArea, p.firstLine) - p.topIndex;
  flags |= kListFlags;
  auto rect = [&](int32_t r, int32_t* out) {
    out[0] = c.TextLeft(), out[1] = c.TextTop() + r * h, out[2] = c.TextRight(), out[3] = out[1] + h;
  };
  if (p.prevLine && p.prevLine != p.curLine) {
    const int32_t r = ListIndexOf(p.firstLine, p.prevLine) - p.topIndex;
    if (r >= 0 && r < rows && ListIndexOf(p.firstLine, p.prevLine) >= 0) {
      int32_t box[4];
      rect(r, box);
      DrawTextListLines(c.TextAreaCfg(), &st.textArea, p.prevLine, r > n ? TEXT_LIST_PAST_END : c.TextColour(), 1, 0,
                        0, box, flags);
    }
  }
  const int32_t r = p.curRowIndex - p.topIndex;
  if (p.curLine && r >= 0 && r < rows) {
    int32_t box[4];
    rect(r, box);
    DrawTextListLines(c.TextAreaCfg(), &st.textArea, p.curLine, TEXT_LIST_CURRENT, 1, c.TextColour(), !Searching(p), box,
                      flags);
  }
}

bool InsideInner(const GCodeEditor2Cfg& c, int32_t x, int32_t y) {
  return x > c.InnerLeft() && x < c.InnerRight() && y > c.InnerTop() && y < c.InnerBottom();
}

int16_t Get16(const uint8_t* p, size_t off) {
  int16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}

}  // namespace

void Draw_GCodeEditor2(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const GCodeEditor2Cfg c(cfg);
  GCodeEditor2State& st = *GCode2St(state);
  TextListRec& p = st.program;
  if (!st.visible) return;
  const uint8_t repaint = p.repaint ? p.repaint : GCODE_REPAINT_ALL;
  if (repaint == GCODE_REPAINT_CURSOR) {
    DrawChangedRows(c, st, flags);
    p.repaint = 0;
    return;
  }
  {
    BackBuffer back(*c.OuterRect());
    if (repaint != GCODE_REPAINT_CARET) {
      Draw_Text(c.FrameCfg(), reinterpret_cast<uint8_t*>(&st.frame), flags & ~uint32_t(0xC));
      Draw_TextDisplay(c.TextAreaCfg(), reinterpret_cast<uint8_t*>(&st.textArea), (flags & ~uint32_t(1)) | kListFlags);
      if (c.NumbersInnerRight() > c.NumbersInnerLeft() && repaint != GCODE_REPAINT_COLUMNS)
        Draw_TextDisplay(c.NumbersCfg(), reinterpret_cast<uint8_t*>(&st.numbers),
                         (flags & ~uint32_t(1)) | TD_DRAW_TEXT_LIST);
    }
    const uint8_t* l = st.caret.config;
    if (st.caret.visible &&
        (InsideInner(c, Get16(l, 28), Get16(l, 30)) || InsideInner(c, Get16(l, 32), Get16(l, 34))))
      Draw_Line(st.caret.config, &st.caret.hidden, 8);
  }
  p.repaint = 0;
}

int32_t Tick_GCodeEditor2(const uint8_t*, uint8_t* state, uint32_t flags) {
  GCodeEditor2State& st = *GCode2St(state);
  if (st.caret.hidden) {  // the first tick after screen open
    st.caret.hidden = 0;
    return 0;
  }
  if (!st.caret.blinking) return 0;
  if (flags & kTickBlinkOn) st.caret.colourIndex = 0;
  else if (flags & kTickBlinkOff) st.caret.colourIndex = 1;
  else return 0;
  st.program.repaint |= GCODE_REPAINT_CARET;
  return kRedrawCaret;
}
