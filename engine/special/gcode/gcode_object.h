#pragma once
// The G-code editor object (type 83): its configuration read through bounded accessors, its
// method row, the binding of the command keys before it, the drawing, and the program
// transfer to and from a PLC link.
#include <cstdint>

#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_records.h"
#include "engine/special/gcode/gcode_config.h"
#include "engine/special/gcode/gcode_store.h"
#include "gcode_xfer.h"

constexpr uint16_t OBJ_GCODE_EDITOR = 83, OBJ_EDITOR_KEYS = 77;
constexpr int GCODE_LINK_COUNT = 16;
constexpr uint16_t GCODE_NO_LINK = 65535;
constexpr uint32_t GCODE_XFER_ROOM = 102400;

// GCodeEditorConfig, read in place. Counts and indexes that reach into the record are bounded.
class GCodeEditorCfg : public FixedRec<GCODE_CONFIG_BYTES> {
 public:
  using FixedRec::FixedRec;
  const PanelRect* OuterRect() const { return reinterpret_cast<const PanelRect*>(data() + 4); }
  const PanelRect* TextRect() const { return reinterpret_cast<const PanelRect*>(data() + 32); }
  int32_t Outer(int i) const { return GcI32(data(), 4 + 4 * size_t(i & 3)); }
  int32_t Text(int i) const { return GcI32(data(), 32 + 4 * size_t(i & 3)); }
  uint32_t FrameWord(int i) const { return U32At(20 + 4 * size_t(i % 3)); }
  uint16_t FrameExtra() const { return U16<64>(); }
  uint16_t GridColour() const { return U16<66>(); }
  uint16_t LineNoText() const { return U16<68>(); }
  uint16_t LineNoBack() const { return U16<70>(); }
  uint16_t LineNoHeaderText() const { return U16<72>(); }
  uint16_t LineNoHeaderBack() const { return U16<74>(); }
  bool ShowLineNumbers() const { return (U16<78>() & 0x400) != 0; }
  uint32_t FontTable() const { return U32<80>(); }
  bool NoFrame() const { return U8<84>() != 0; }
  uint8_t CaretMargin() const { return U8<85>(); }
  uint16_t ObjectIndex() const { return U16<86>(); }
  uint16_t CondIndex() const { return U16<88>(); }
  uint16_t HeaderTextY() const { return U16<90>(); }
  uint16_t HeaderHeight() const { return U16<92>(); }
  uint16_t RowHeight() const { return U16<94>(); }
  uint8_t TextInset() const { return U8<96>(); }
  // Fixed data columns, at most the data columns there are.
  int FixedColumns() const { return std::min<int>(U8<97>(), GCodeDataColumns(data())); }
  int ColumnCount() const { return GCodeColumnCount(data()); }
  int StartColumn() const { return U16<100>(); }
  const uint8_t* Column(int c) const { return GCodeColumnRec(data(), c); }
  // The link 1-16, 0 when the editor has none (65535 or any number outside).
  int Link() const {
    const int n = U16<4906>();
    return n >= 1 && n <= GCODE_LINK_COUNT ? n : 0;
  }
  // The format record of a data column, null when the column names none the record holds.
  const uint8_t* ColumnFormat(int c) const {
    const int f = GCodeColumnFormat(data(), c);
    return f < 0 ? nullptr : GCodeFormatRec(GCodeFormats(data()), f);
  }
  uint16_t CaretColour() const { return U16<5002>(); }

 private:
  uint32_t U32At(size_t off) const {
    uint32_t v;
    std::memcpy(&v, data() + off, 4);
    return v;
  }
};

// The head of a command-key group's state (type 77): the editor it drives.
struct EditorKeysHead {
  uint8_t visible;
  uint8_t pressed;
  const uint8_t* editorCfg;
  uint8_t* editorState;
};

// The transfer block: everything that crosses to the link task.
struct GCodeXferBlock {
  GCodeXferMsg msg;
  GCodeXferCtx ctx;
  uint8_t orphaned;  // the editor's screen closed while the record was out
  char name[66];
  char ext[4];
  // the buffer follows
  uint8_t* Buffer() { return reinterpret_cast<uint8_t*>(this + 1); }
};

inline GCodeEditorState* GCodeSt(uint8_t* state) { return reinterpret_cast<GCodeEditorState*>(state); }

void Init_GCodeEditor(const uint8_t* cfg, uint8_t* state);
void Draw_GCodeEditor(const uint8_t* cfg, uint8_t* state, uint32_t flags);
const PanelRect* GetRect_GCodeEditor(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetTouchRect_GCodeEditor(const uint8_t* cfg, uint8_t* state);
int32_t Notify_GCodeEditor(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_GCodeEditor(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchUp_GCodeEditor(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t SyncScrollBar_GCodeEditor(const uint8_t* cfg, uint8_t* state);
void BindScrollBar_GCodeEditor(const uint8_t* barCfg, uint8_t* barState);
void Release_GCodeEditor(const uint8_t* cfg, uint8_t* state);

// The command-key group before the editor in the current screen's list gets the editor.
void BindEditorKeys_GCodeEditor(const uint8_t* cfg, uint8_t* state);

void DrawCursorCell_GCodeEditor(const uint8_t* cfg, GCodeEditorState& st, int previous);

// The transfer steps (commands 4 and 5) and their completion.
void ReadProgramFromLink_GCodeEditor(const uint8_t* cfg, GCodeEditorState& st);
void WriteProgramToLink_GCodeEditor(const uint8_t* cfg, GCodeEditorState& st);
void OnGCodeXferDone(GCodeXferCtx* ctx);
// Posts a transfer to the task of its link, retrying a full queue every intervalMs. A link task
// that takes nothing must not hold PanelTask past its stop: when the stop ends the retries the
// transfer ends at once through its completion (`done`) with GCODE_XFER_NOT_SENT.
constexpr uint16_t GCODE_XFER_NOT_SENT = 1;
void PostGCodeXfer(unsigned link, GCodeXferBlock* b, uint32_t intervalMs, void (*done)(GCodeXferCtx*));
// 1 while a transfer is out (every command is then ignored). The state's own copy is read:
// the record belongs to the link task until it comes back.
inline int GCodeXferUnderWay(const GCodeEditorState& st) { return st.xfer && st.xferStatus == GCODE_XFER_UNDER_WAY; }

// The type-83 column of ObjMethodTable.
void RegisterGCodeEditorObject();
