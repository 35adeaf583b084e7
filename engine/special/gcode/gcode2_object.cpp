// The second G-code editor's method row and its lifecycle.
#include "engine/special/gcode/gcode2_object.h"

#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/objects/obj_conventions.h"
#include "engine/special/gcode/gcode2_cmd.h"
#include "engine/special/gcode/gcode_object.h"
#include "engine/special/gcode/gcode2_view.h"

namespace {

// Sets up one editor, answers its events, releases it and registers its handlers. Init clears the
// state first, then binds the keys, prepares the program list and the number list, and has the
// store add the empty starting lines. Both lists live inside the state and share row height and
// caret margin. Notify later changes the visible flags or reports a pending repaint, and Release
// drops the transfer before the lines.
constexpr uint16_t kFuncKeyType = 26, kScreenButtonType = 25;
constexpr uint8_t kFileDialogCode = 14, kSubCodeSave = 1;

void Put16(uint8_t* p, size_t off, uint16_t v) { std::memcpy(p + off, &v, 2); }

void SetVisible(GCodeEditor2State& st, uint8_t v) { st.visible = st.frame.visible = st.textArea.visible = st.numbers.visible = v; }

// The file dialog as a function key runs it: code 14 filtered to ".cnc".
void SetUpFileRequest2(GCodeEditor2State& st) {
  uint8_t* f = st.fileReq;
  Put16(f, 0, kFuncKeyType);
  f[32] = kFileDialogCode;
  f[40] = kSubCodeSave;
  f[41] = 4;
  // Four two-byte units without a terminating zero fill bytes 44 to 51; bytes not written here
  // keep the zero from Init's memset.
  const char16_t ext[4] = {u'.', u'c', u'n', u'c'};
  std::memcpy(f + 44, ext, sizeof ext);
  Put16(st.screenButton, 0, kScreenButtonType);
}

}  // namespace

void Init_GCodeEditor2(const uint8_t* cfg, uint8_t* state) {
  const GCodeEditor2Cfg c(cfg);
  GCodeEditor2State& st = *GCode2St(state);
  // Must come first: it would wipe any setting made before it, and the store fills lists that
  // start with null links and zero counts.
  std::memset(&st, 0, sizeof st);
  BindEditorKeys_GCodeEditor(cfg, state);
  st.screen = GetCurScrRec();
  st.textArea.chars = c.CharsPerLine();
  st.numbers.chars = uint16_t(c.NumberDigits());
  // The lists are members of this same state, so a byte copy of the state would still point at the
  // old one.
  st.textArea.textList = &st.program;
  st.numbers.textList = &st.numberList;

  TextListRec& p = st.program;
  p.rowHeight = uint8_t(c.RowHeight());
  p.margin = uint8_t(c.CaretMargin());
  p.colLimit = GCODE2_MAX_LINE_CHARS;
  p.inputMode = p.prevInputMode = GCODE_MODE_RESET;
  p.repaint = GCODE_REPAINT_ALL;
  TextListRec& n = st.numberList;
  n.rowHeight = uint8_t(c.RowHeight());
  n.margin = uint8_t(c.CaretMargin());
  n.overflow = uint8_t(c.OverflowWidth());
  n.numberList = 1;
  n.colLimit = GCODE2_MAX_LINE_CHARS;
  n.inputMode = n.prevInputMode = GCODE2_NUMBERS_MODE;

  GCodeCaretLine& caret = st.caret;
  caret.config[0] = 1;  // a line object, solid, one pixel wide
  caret.config[3] = 1;
  Put16(caret.config, 20, c.TextColour());
  caret.hidden = 1;  // until the first tick
  caret.visible = 1;
  caret.blinking = 1;

  SetUpFileRequest2(st);
  st.followUp = -1;
  EmptyGCodeEditor2History();
  PlaceCaret2(cfg, st, c.TextLeft() + 2);

  // If not even one line can be allocated, curLine stays null, hence the test below.
  ResetGCodeEditor2Store(cfg, st);
  SetCurrentRow2(cfg, st, p.topIndex);
  if (p.curLine) p.curLine->caret = ListNth(p.curLine->first, p.firstCol);
  p.caretCol = p.firstCol;

  SetVisible(st, InitVisibility(c.CondIndex()));
}

const PanelRect* GetRect_GCodeEditor2(const uint8_t* cfg, uint8_t*) { return GCodeEditor2Cfg(cfg).OuterRect(); }
const PanelRect* GetTouchRect_GCodeEditor2(const uint8_t* cfg, uint8_t*) { return GCodeEditor2Cfg(cfg).OuterRect(); }

int32_t Notify_GCodeEditor2(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  GCodeEditor2State& st = *GCode2St(state);
  // The mask drops the top bit, so visibility data matches with that bit set or clear; the user
  // level event must match exactly.
  if ((event & 0x7FFF) == EV_VISIBILITY_DATA || event == EV_USER_LEVEL) {
    // A copy, so that the four flags change only when the answer is a redraw.
    uint8_t v = st.visible;
    const int32_t r = VisibilityEvent(GCodeEditor2Cfg(cfg).CondIndex(), event, data, len, &v);
    if (r != REDRAW_NONE) {
      SetVisible(st, v);
      return r;
    }
  }
  // A visibility event that needs no redraw also gets here and can report a pending repaint, which
  // is read but not cleared.
  const int32_t mode = st.program.inputMode;
  if (mode == GCODE_MODE_FILE_DIALOG || mode == GCODE_MODE_SEARCH_ENTRY) return REDRAW_NONE;
  return st.program.repaint ? REDRAW_FULL : REDRAW_NONE;
}

int32_t TouchUp_GCodeEditor2(int32_t, int32_t, const uint8_t*, uint8_t*) { return 0; }

void Release_GCodeEditor2(const uint8_t* cfg, uint8_t* state) {
  ReleaseXfer_GCodeEditor2(*GCode2St(state));
  // The store goes back to the pool: the next screen open starts from a zeroed state.
  FreeGCodeEditor2Lines(cfg, *GCode2St(state));
}

void RegisterGCodeEditor2Object() {
  ObjColumn c;
  c.draw = Draw_GCodeEditor2;
  c.init = Init_GCodeEditor2;
  c.tick = Tick_GCodeEditor2;
  c.touchDown = TouchDown_GCodeEditor2;
  c.scroll = Scroll_GCodeEditor2;
  c.bindScrollBar = BindScrollBar_GCodeEditor2;
  // The rectangle comes from the configuration alone, so the previous and the current one are the
  // same.
  c.getRect = c.getPrevRect = GetRect_GCodeEditor2;
  c.notify = Notify_GCodeEditor2;
  c.getTouchRect = GetTouchRect_GCodeEditor2;
  c.touchUp = TouchUp_GCodeEditor2;
  c.release = Release_GCodeEditor2;
  c.configSize = GCODE2_CONFIG_BYTES;
  c.stateSize = sizeof(GCodeEditor2State);
  RegisterObjColumn(OBJ_GCODE_EDITOR2, c);
}
