/*
 * Implements the G-code editor as a screen object and moves its program to and from a link.
 * RegisterGCodeEditorObject hands the methods to the object table, and Init must have filled the
 * state before tick, notify or scroll-bar binding use it. Painting takes two parts: repaint bits
 * in the state say what is due, and the code returned by Notify or Tick asks for the redraw. A
 * transfer travels in one allocated block that is posted to the link's task. The state's xfer and
 * xferStatus mark it as out until OnGCodeXferDone takes the result and frees the block.
 */
#include "engine/special/gcode/gcode_object.h"

#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/req_routing.h"
#include "engine/core/start_screen.h"
#include "engine/core/sys_area.h"
#include "engine/logging/data_src_blocks.h"
#include "engine/objects/scroll_bar.h"
#include "engine/special/gcode/gcode_input.h"
#include "engine/special/gcode/gcode_text.h"
#include "engine/special/gcode/gcode_undo.h"
#include "engine/special/gcode/gcode_view.h"
#include "kernel_services.h"
#include "msg_id.h"

namespace {

constexpr size_t kSysUserLevel = 438;
constexpr uint32_t kEventCondBit = 5, kEventUserLevel = 100;
constexpr int32_t kRedrawNone = 0, kRedrawHide = 3, kRedrawShow = 4;
// Offsets into one 8-byte condition record; the last five are single bytes read by Notify.
constexpr size_t kCondRecSize = 8, kCondShowValue = 1, kCondSecurity = 2, kCondLevel = 3, kCondBitTest = 4,
                 kCondBit = 5;
constexpr uint32_t kTickBlinkOn = 128, kTickBlinkOff = 256;
constexpr uint16_t kFuncKeyType = 26, kScreenButtonType = 25;

// Index 0 means no condition, so the first record of the table is never used; index 3 reads from
// byte 24. Null also covers a screen without condition records.
const uint8_t* CondRec(const GCodeEditorCfg& c) {
  const ScrRec* r = GetCurScrRec();
  return c.CondIndex() && r && r->condRecs ? r->condRecs + size_t(c.CondIndex()) * kCondRecSize : nullptr;
}

// Reports only a change. Notify returns this result directly, so an unchanged value gives no
// redraw even with repaint bits pending.
int32_t VisibilityChange(GCodeEditorState& st, bool visible) {
  if (uint8_t(visible) == st.visible) return kRedrawNone;
  st.visible = visible;
  return visible ? kRedrawShow : kRedrawHide;
}

void Put16(uint8_t* p, size_t off, uint16_t v) { std::memcpy(p + off, &v, 2); }

// Sets only the bytes that differ from zero. The others are zero because Init cleared the whole
// state first.
void SetUpFileRequest(GCodeEditorState& st) {
  uint8_t* f = st.fileReq;
  Put16(f, 0, kFuncKeyType);
  f[32] = 14;
  f[40] = 1;
  f[41] = 4;
  const char16_t ext[4] = {u'.', u'c', u'n', u'c'};
  std::memcpy(f + 44, ext, sizeof ext);
  Put16(st.screenButton, 0, kScreenButtonType);
}

void SetUpCaret(const GCodeEditorCfg& c, GCodeEditorState& st) {
  GCodeCaretLine& l = st.caret;
  std::memset(&l, 0, sizeof l);
  l.config[0] = 1;  // a line object
  l.config[2] = 0;  // solid
  l.config[3] = 1;
  Put16(l.config, 20, c.CaretColour());
  Put16(l.config, 22, 0);
  // Stays hidden until the first tick clears it.
  l.hidden = 1;
  l.colourIndex = 0;
  l.visible = 1;
  l.blinking = 1;
}

void FreeXferBlock(GCodeXferBlock* b) { GCodeFree(b); }

// The request posted to the link's task (the link table's slot) until its queue takes it.
void PostXfer(const GCodeEditorCfg& c, GCodeXferBlock* b) { PostGCodeXfer(c.Link(), b, 50, &OnGCodeXferDone); }

// A block with the request set up for this editor and `room` buffer bytes, zeroed; null when
// the pool is short.
GCodeXferBlock* NewXferBlock(const uint8_t* cfg, GCodeEditorState& st, size_t room) {
  // Header and buffer share one allocation, so one free ends both and Buffer() is simply the
  // address after the struct.
  auto* b = static_cast<GCodeXferBlock*>(GCodeAlloc(sizeof(GCodeXferBlock) + room));
  if (!b) return nullptr;
  // The message points into its own block, so the block must stay where it is until the completion
  // has run.
  b->msg = GCodeXferMsg{MSG_FILE_DONE_214, PANEL_TASK_ID, GCODE_XFER_KIND, &b->ctx, 0, &OnGCodeXferDone};
  // The name and extension as they stand now, cut to their fields.
  std::memcpy(b->name, st.fileReq + gfreq::kName, sizeof b->name);
  b->name[sizeof b->name - 1] = 0;
  std::memcpy(b->ext, st.fileReq + gfreq::kExt, sizeof b->ext);
  b->ext[sizeof b->ext - 1] = 0;
  b->ctx.config = cfg;
  b->ctx.state = &st;
  b->ctx.name = b->name;
  b->ctx.ext = b->ext;
  b->ctx.buffer = b->Buffer();
  b->ctx.status = GCODE_XFER_UNDER_WAY;
  b->orphaned = 0;
  return b;
}

}  // namespace

// ---- methods ---------------------------------------------------------------------------------

void BindEditorKeys_GCodeEditor(const uint8_t* cfg, uint8_t* state) {
  const ScrRec* r = GetCurScrRec();
  if (!r || !r->objs) return;
  int self = -1;
  for (int i = 0; i < r->objCount; ++i)
    if (r->objs[i].config == cfg) {
      self = i;
      break;
    }
  // Searches backwards from the editor, so the nearest key group before it wins. If the editor is
  // not in the list, self is -1, the loop starts at -2 and nothing is bound.
  for (int i = self - 1; i >= 0; --i) {
    const ObjEntry& e = r->objs[i];
    if (e.type != OBJ_EDITOR_KEYS) continue;
    if (e.state) {
      auto* keys = reinterpret_cast<EditorKeysHead*>(e.state);
      keys->editorCfg = cfg;
      keys->editorState = state;
    }
    // The search ends at this group even when it has no state yet; an earlier group is not tried.
    return;
  }
}

namespace {

// The current language's font from the editor's table in the project (offset 80); 0, the
// built-in font, without a table or with an entry outside the project.
uint16_t LanguageFont(const GCodeEditorCfg& c) {
  if (c.FontTable() == 0) return 0;
  // Entries are 16 bits wide: language index 2 reads the two bytes at table offset + 4.
  const uint8_t* e = dsrc::RangeAt(dsrc::ImageBase(), uint64_t(c.FontTable()) + 2 * uint64_t(ClampLanguageIndex()), 2);
  return e ? GcU16(e, 0) : 0;
}

}  // namespace

void Init_GCodeEditor(const uint8_t* cfg, uint8_t* state) {
  const GCodeEditorCfg c(cfg);
  GCodeEditorState& st = *GCodeSt(state);
  // Clears row pointers without freeing them, so the state must not own rows or a transfer block
  // at this point.
  std::memset(&st, 0, sizeof st);
  BindEditorKeys_GCodeEditor(cfg, state);
  st.visible = 1;
  st.followUp = -1;
  st.fontId = LanguageFont(c);

  SetCurrentRow_GCodeEditor(cfg, st, 0);
  st.repaint = GCODE_REPAINT_ALL;
  st.firstScrolledColumn = st.curColumn = c.StartColumn();
  st.inputMode = st.prevInputMode = GCODE_MODE_RESET;
  SetUpCaret(c, st);
  SetUpFileRequest(st);

  // The line-number column takes a slot of its own: two fixed columns with line numbers give 3,
  // which is also the index of the first scrolling slot.
  st.fixedSlots = uint16_t(c.FixedColumns() + (c.ShowLineNumbers() ? 1 : 0));
  LayoutGCodeColumns(cfg, st);
  // Must be known before ClearGCodeEditor, which appends empty rows until this count is reached.
  st.visibleRows = GCodeVisibleRows(cfg);

  EmptyGCodeUndo();
  st.caretPos = 0;
  PlaceCaret_GCodeEditor(cfg, st, 0);
  st.screen = GetCurScrRec();
  ClearGCodeEditor(cfg, st);
  // Row 0 is already current here. Selecting it again makes prevRowNode point to it too, instead
  // of the last row appended while the store was filled.
  SetCurrentRow_GCodeEditor(cfg, st, st.curRowIndex);
  st.prevColumn = st.curColumn;
  SetCurrentColumn_GCodeEditor(cfg, st, st.curColumn);
  if (st.curColumn == 0) st.firstScrolledColumn = c.StartColumn();

  st.xfer = nullptr;
  st.xferStatus = 0;
  st.vBarCfg = st.hBarCfg = nullptr;
  st.vBarState = st.hBarState = nullptr;
}

const PanelRect* GetRect_GCodeEditor(const uint8_t* cfg, uint8_t*) { return GCodeEditorCfg(cfg).OuterRect(); }
const PanelRect* GetTouchRect_GCodeEditor(const uint8_t* cfg, uint8_t*) { return GCodeEditorCfg(cfg).TextRect(); }

// Condition events decide visibility. Without a usable condition they fall through, like other
// events, to the check for pending repaint bits.
int32_t Notify_GCodeEditor(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const GCodeEditorCfg c(cfg);
  GCodeEditorState& st = *GCodeSt(state);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (event == kEventCondBit) {
    const uint8_t* cond = CondRec(c);
    if (cond && bytes && len > 0) {
      // With the bit test the chosen bit is compared, otherwise the whole first byte: for a show
      // value of 1, a byte of 3 hides the editor.
      const int bit = cond[kCondBitTest] ? TestDataBit(bytes, len, cond[kCondBit]) : bytes[0];
      return VisibilityChange(st, bit == cond[kCondShowValue]);
    }
  } else if (event == kEventUserLevel) {
    const uint8_t* cond = CondRec(c);
    // The level is a minimum: for level 3, user level 3 shows the editor and 2 hides it.
    if (cond && cond[kCondSecurity]) return VisibilityChange(st, ReadSysByte(kSysUserLevel) >= cond[kCondLevel]);
  }
  // The repaint bits stay set during the dialog or search entry, so a notification after it still
  // reports them.
  if (st.inputMode == GCODE_MODE_FILE_DIALOG || st.inputMode == GCODE_MODE_SEARCH_ENTRY) return kRedrawNone;
  return st.repaint ? kRedrawShow : kRedrawNone;
}

// The first tick only unhides the caret and asks for no redraw; later ticks switch its colour
// index by the blink flags. If both flags are set, the on phase wins.
int32_t Tick_GCodeEditor(const uint8_t*, uint8_t* state, uint32_t flags) {
  GCodeEditorState& st = *GCodeSt(state);
  if (!st.ticked) {
    st.ticked = 1;
    st.caret.hidden = 0;
    return kRedrawNone;
  }
  if (!st.caret.blinking) return kRedrawNone;
  // A dialog of the dialog task (open, save, replace) lies over the panel's screens: the blink
  // waits, or the grid and caret would be drawn over it.
  if (Panel().msgWndBusy || st.inputMode == GCODE_MODE_FILE_DIALOG) return kRedrawNone;
  if (flags & kTickBlinkOn) {
    st.caret.colourIndex = 0;
  } else if (flags & kTickBlinkOff) {
    st.caret.colourIndex = 1;
  } else {
    return kRedrawNone;
  }
  // Added to the bits already pending, so a full repaint that is still due is not lost.
  st.repaint |= GCODE_REPAINT_CARET;
  return kRedrawShow;
}

int32_t TouchUp_GCodeEditor(int32_t, int32_t, const uint8_t*, uint8_t*) { return 0; }
int32_t SyncScrollBar_GCodeEditor(const uint8_t*, uint8_t*) { return -1; }

// Called with the bar's own configuration and state; the editor is looked up from the bar's
// binding. Byte 36 of the bar's configuration selects vertical when nonzero, horizontal otherwise.
void BindScrollBar_GCodeEditor(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg = nullptr;
  uint8_t* state = nullptr;
  GetScrollBarBound(barState, &cfg, &state);
  if (!barCfg || !cfg || !state) return;
  const GCodeEditorCfg c(cfg);
  GCodeEditorState& st = *GCodeSt(state);
  uint16_t index;
  std::memcpy(&index, barCfg + 32, 2);
  if (barCfg[36]) {
    st.topIndex = 0;
    st.topRow = st.rows;
    // Vertical values are in pixels: with a row height of 20, 15 visible rows make a page of 300
    // and 100 rows a total of 2000.
    st.vPage = c.RowHeight() * st.visibleRows;
    SetScrollBarPage(barCfg, barState, st.vPage);
    st.vPos = 0;
    st.vTotal = c.RowHeight() * st.rowCount;
    st.vBarCfg = barCfg;
    st.vBarState = barState;
    st.vBarIndex = index;
    SetScrollCount(barCfg, barState, st.vTotal);
  } else {
    // Only the columns after the fixed slots scroll. If there are none, left falls back to the
    // text area's edge.
    const int first = st.fixedSlots < st.slotCount ? st.fixedSlots : -1;
    const int32_t left = first >= 0 ? st.slots[first].header[0] : c.Text(0);
    const int32_t right = st.slotCount ? st.slots[st.slotCount - 1].header[2] : left;
    // The page is the visible width right of the fixed columns, the total the laid-out width: with
    // left 60, text edge 400 and last slot ending at 700, page is 340 and total 640.
    st.hPage = c.Text(2) - left;
    st.hPos = 0;
    st.hTotal = right - left;
    st.hBarCfg = barCfg;
    st.hBarState = barState;
    st.hBarIndex = index;
    SetScrollCount(barCfg, barState, st.hTotal);
  }
  // The count is read back from the bar after it was set above. A range of 0 gives position -1
  // instead of 0.
  const int32_t range = GetScrollBarCount(barCfg, barState);
  SetScrollBarPos(barCfg, barState, range > 0 ? 0 : range - 1);
  CalcScrollThumb(barCfg, barState);
}

void Release_GCodeEditor(const uint8_t*, uint8_t* state) {
  GCodeEditorState& st = *GCodeSt(state);
  if (st.xfer) {
    // The link task still holds the record: its completion only frees the block.
    if (GCodeXferUnderWay(st))
      st.xfer->orphaned = 1;
    else
      FreeXferBlock(st.xfer);
    st.xfer = nullptr;
  }
  // The undo store is shared, so it is emptied only if this editor owns it; another owner's
  // history stays.
  if (GCodeUndo.owner == &st) EmptyGCodeUndo();
  RemoveAllGCodeLines(st);
}

// ---- transfer --------------------------------------------------------------------------------

void ReadProgramFromLink_GCodeEditor(const uint8_t* cfg, GCodeEditorState& st) {
  const GCodeEditorCfg c(cfg);
  if (!c.Link() || GCodeXferUnderWay(st)) return;
  // The extra byte holds the terminator that the completion writes, at index GCODE_XFER_ROOM when
  // the buffer is full.
  GCodeXferBlock* b = NewXferBlock(cfg, st, GCODE_XFER_ROOM + 1);
  if (!b) return;
  b->ctx.direction = GCODE_XFER_READ;
  b->ctx.size = GCODE_XFER_ROOM;
  // Set before posting: a failed post runs the completion at once, which clears xfer and frees the
  // block. Setting these afterwards would leave a dangling pointer and a transfer that seems to be
  // under way.
  st.xfer = b;
  st.xferStatus = GCODE_XFER_UNDER_WAY;
  PostXfer(c, b);
}

void WriteProgramToLink_GCodeEditor(const uint8_t* cfg, GCodeEditorState& st) {
  const GCodeEditorCfg c(cfg);
  if (!c.Link() || GCodeXferUnderWay(st)) return;
  uint8_t* text = nullptr;
  // The text is built first because its length sizes the block. The block carries a copy, so
  // editing during the transfer does not change what is sent.
  const uint32_t length = GCodeTextFromLines(&text, cfg, st, 0);
  if (length == 0 || !text) {
    GCodeFree(text);
    return;
  }
  GCodeXferBlock* b = NewXferBlock(cfg, st, length);
  if (b) std::memcpy(b->Buffer(), text, length);
  GCodeFree(text);
  if (!b) return;
  b->ctx.direction = GCODE_XFER_WRITE;
  b->ctx.size = length;
  st.xfer = b;
  st.xferStatus = GCODE_XFER_UNDER_WAY;
  PostXfer(c, b);
}

// A negative task number skips posting and takes the failure path. The completion may free b, so
// callers must not touch it after this call.
void PostGCodeXfer(unsigned link, GCodeXferBlock* b, uint32_t intervalMs, void (*done)(GCodeXferCtx*)) {
  const int task = LinkTaskOf(link);
  if (task >= 0 && PostMsgRetry(task, &b->msg, intervalMs)) return;
  b->ctx.status = GCODE_XFER_NOT_SENT;
  done(&b->ctx);
}

void OnGCodeXferDone(GCodeXferCtx* ctx) {
  if (!ctx) return;
  // The link task hands back only the context, so the block is found by stepping back over the
  // members before it.
  auto* b = reinterpret_cast<GCodeXferBlock*>(reinterpret_cast<uint8_t*>(ctx) - offsetof(GCodeXferBlock, ctx));
  // Tested before ctx->state is used, because Release has already let go of the editor's state.
  if (b->orphaned) {
    FreeXferBlock(b);
    return;
  }
  GCodeEditorState& st = *static_cast<GCodeEditorState*>(ctx->state);
  if (ctx->status == 0 && ctx->direction == GCODE_XFER_READ) {
    // Caps the reported size so that the terminator lands inside the buffer.
    const size_t n = ctx->size < GCODE_XFER_ROOM ? ctx->size : GCODE_XFER_ROOM;
    b->Buffer()[n] = 0;
    ParseGCodeLines(reinterpret_cast<const char*>(b->Buffer()), ctx->config, st);
    ResetGCodeView(ctx->config, st);
    // Must follow ResetGCodeView, which clears the flag.
    st.modified = 1;
  }
  // A failed transfer leaves the rows alone; only its status reaches the state.
  st.xferStatus = ctx->status;
  if (st.xfer == b) st.xfer = nullptr;
  FreeXferBlock(b);
}

void RegisterGCodeEditorObject() {
  ObjColumn c;
  c.draw = Draw_GCodeEditor;
  c.init = Init_GCodeEditor;
  // One function serves both rectangles, since the outline comes from the configuration and does
  // not move.
  c.getRect = c.getPrevRect = GetRect_GCodeEditor;
  c.notify = Notify_GCodeEditor;
  c.tick = Tick_GCodeEditor;
  c.getTouchRect = GetTouchRect_GCodeEditor;
  c.touchDown = TouchDown_GCodeEditor;
  c.touchUp = TouchUp_GCodeEditor;
  c.scroll = Scroll_GCodeEditor;
  c.syncScrollBar = SyncScrollBar_GCodeEditor;
  c.bindScrollBar = BindScrollBar_GCodeEditor;
  c.release = Release_GCodeEditor;
  c.configSize = GCODE_CONFIG_BYTES;
  c.stateSize = sizeof(GCodeEditorState);
  RegisterObjColumn(OBJ_GCODE_EDITOR, c);
}
