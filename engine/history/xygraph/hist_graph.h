#pragma once
// The history X-Y graph (object type 76): one logged channel plotted against another over a
// window of records, a cursor that snaps to a point and can write its raw values to a device,
// and a control block that sets the span, ranges and divisions. Runs on PanelTask.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/scr_records.h"
#include "engine/text/data_types.h"
#include "engine/text/scale_records.h"

constexpr uint16_t OBJ_HIST_GRAPH = 76;
constexpr size_t HG_CONFIG_BYTES = 340, HG_AXIS_BYTES = 52, HG_BLOCK_BYTES = 52;

// HistGraphFlags (configuration +60).
enum : uint32_t {
  HG_MARKERS = 0x1, HG_LINES = 0x2, HG_X_NUMBERS = 0x4, HG_Y_NUMBERS = 0x8, HG_H_GRID = 0x10, HG_V_GRID = 0x20,
  HG_TRANSPARENT = 0x40, HG_VALUE_OUTPUT = 0x80, HG_WAIT_BLOCK = 0x100, HG_CURSOR = 0x200, HG_READOUTS = 0x400,
  HG_ZOOM = 0x800, HG_CURSOR_DATE = 0x1000, HG_CURSOR_TIME = 0x2000, HG_INIT_UNLOCKED = 0x4000,
  HG_ELAPSED = 0x8000, HG_CONFIRM_OUTPUT = 0x20000, HG_ACK_ONE = 0x40000, HG_LAST_CROSS = 0x80000
};

// HistGraphAxis, 52 bytes at 220 (X) and 272 (Y).
class HistGraphAxis : public FixedRec<HG_AXIS_BYTES> {
 public:
  using FixedRec::FixedRec;
  uint16_t Channel() const { return U16<0>(); }
  uint16_t FieldOffset() const { return U16<2>(); }
  int32_t Min() const { return I32<4>(); }
  int32_t Max() const { return I32<8>(); }
  NumFormat Format() const { return NumFormat::FromBytes(data() + 12); }
  int32_t ReadoutX() const { return I32<20>(); }
  int32_t ReadoutY() const { return I32<24>(); }
  int32_t ReadoutRect(int i) const {
    int32_t v;
    std::memcpy(&v, data() + 36 + 4 * size_t(i & 3), 4);
    return v;
  }
};

// HistGraphConfig, read in place.
class HistGraphCfg : public FixedRec<HG_CONFIG_BYTES> {
 public:
  using FixedRec::FixedRec;
  const PanelRect* ObjRect() const { return reinterpret_cast<const PanelRect*>(data() + 4); }
  const PanelRect* PlotRectPtr() const { return reinterpret_cast<const PanelRect*>(data() + 32); }
  int32_t Plot(int i) const { return I32At(32 + 4 * size_t(i & 3)); }
  uint32_t FrameWord() const { return U32<20>(); }
  uint16_t OutlineColour() const { return U16<24>(); }
  uint16_t BgColour() const { return U16<28>(); }
  uint16_t PlotColour() const { return U16<50>(); }
  uint16_t HGridColour() const { return U16<52>(); }
  uint16_t VGridColour() const { return U16<54>(); }
  uint32_t DataLogId() const { return U32<56>(); }
  uint32_t Flags() const { return U32<60>(); }
  bool Has(uint32_t f) const { return (Flags() & f) != 0; }
  uint16_t ValueOutDescIndex() const { return U16<64>(); }
  uint8_t CursorFont() const { return U8<67>(); }
  uint32_t Span() const { return U32<68>(); }
  const uint8_t* XScale() const { return data() + 72; }
  const uint8_t* YScale() const { return data() + 120; }
  uint16_t XLength() const { return U16<168>(); }
  uint16_t YLength() const { return U16<170>(); }
  uint16_t TenthOffset() const { return U16<172>(); }
  uint8_t CursorTimeFormat() const { return U8<174>(); }
  uint8_t CursorDateFormat() const { return U8<175>(); }
  uint16_t CondIndex() const { return U16<176>(); }
  uint16_t CursorCondIndex() const { return U16<178>(); }
  uint8_t TriggerKind() const { return U8<181>(); }
  bool TenthKind() const { return TriggerKind() == 3 || TriggerKind() == 5; }
  bool NoFrame() const { return U8<182>() != 0; }
  uint8_t SnapRadius() const { return U8<183>(); }
  uint16_t CursorTextColour() const { return U16<192>(); }
  uint16_t ReadoutColour() const { return U16<194>(); }
  uint16_t ObjIndex() const { return U16<196>(); }
  uint16_t CursorColour() const { return U16<198>(); }
  uint16_t ValueOutSize() const { return U16<202>(); }
  int32_t CursorBox(int i) const { return I32At(204 + 4 * size_t(i & 3)); }
  HistGraphAxis XAxis() const { return HistGraphAxis(data() + 220); }
  HistGraphAxis YAxis() const { return HistGraphAxis(data() + 272); }
  uint8_t XDataType() const { return U8<324>(); }
  uint8_t YDataType() const { return U8<325>(); }
  uint16_t PointColour() const { return U16<326>(); }
  uint16_t FirstPointColour() const { return U16<328>(); }
  uint16_t LastPointColour() const { return U16<330>(); }
  uint8_t LineStyle() const { return U8<332>(); }
  uint8_t LineWidth() const { return U8<333>(); }
  uint8_t MarkerSize() const { return U8<334>(); }
  uint8_t AckParam(int i) const { return data()[336 + (i & 1)]; }
  uint16_t AckDescIndex() const { return U16<338>(); }

 private:
  int32_t I32At(size_t off) const {
    int32_t v;
    std::memcpy(&v, data() + off, 4);
    return v;
  }
};

// HistGraphControlBlock as the state keeps it: the fields from `span` on, in block order.
struct HistGraphCtl {
  uint32_t span;
  int32_t xMin, xMax, yMin, yMax;
  int32_t xDivs, xMinorDivs, xLabelMin, xLabelMax, yDivs, yMinorDivs, yLabelMin, yLabelMax;
};
static_assert(sizeof(HistGraphCtl) == HG_BLOCK_BYTES);

struct HistGraphPoint {
  uint32_t stamp, rawX, rawY;
  int32_t x, y;  // from the plot's left, upwards from its bottom
};
static_assert(sizeof(HistGraphPoint) == 20);

constexpr size_t HG_TEXT_UNITS = 40;

// The state up to the pending output, which the confirmation window finds at word 60.
struct HistGraphRun {
  uint8_t visible, paused, plotting, cursorShown;
  uint32_t firstIndex, newestStamp;
  int32_t cursorX, cursorY, homeX, homeY;
  const uint8_t* channels;  // the logger's DlChannelDef table, null when none
  uint16_t channelCount;
  const uint8_t* sideBarCfg;
  uint8_t* sideBarState;
  const uint8_t* timeBarCfg;
  uint8_t* timeBarState;
  uint32_t timeBarIndex;
  uint8_t blockCopy[HG_BLOCK_BYTES];
  uint32_t blockLen;
  HistGraphCtl ctl;
  uint32_t windowStart;
  const uint8_t* valueOutDesc;
  HistGraphPoint* points;
  uint32_t pointCap, pointCount;
  int32_t cursorPoint;
  ScrRec* screen;
};
constexpr size_t HG_OUT_REQ_WORD = 60;
static_assert(sizeof(HistGraphRun) <= HG_OUT_REQ_WORD * sizeof(uintptr_t));

struct HistGraphState : HistGraphRun {
  uint8_t spare[HG_OUT_REQ_WORD * sizeof(uintptr_t) - sizeof(HistGraphRun)];
  uintptr_t outReq;  // ReqSlot* of the pending value output
  // The scales as drawn: copies, so that a control block never writes the project image.
  ScaleRec xScale, yScale;
  char16_t xText[HG_TEXT_UNITS + 2], yText[HG_TEXT_UNITS + 2], timeText[HG_TEXT_UNITS + 2];
};


inline HistGraphState* HgSt(uint8_t* state) { return reinterpret_cast<HistGraphState*>(state); }

void Init_HistGraph(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetRect_HistGraph(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetTouchRect_HistGraph(const uint8_t* cfg, uint8_t* state);
int32_t Notify_HistGraph(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
void Draw_HistGraph(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchDown_HistGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_HistGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_HistGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Scroll_HistGraph(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t argument);
int32_t SyncScrollBar_HistGraph(const uint8_t* cfg, uint8_t* state);
void BindScrollBar_HistGraph(const uint8_t* barCfg, uint8_t* barState);
void Release_HistGraph(const uint8_t* cfg, uint8_t* state);
void ReqCursorDeviceIo_HistGraph(const uint8_t* cfg, uint8_t* state);
void RegisterHistGraphObject();

// Internal steps, shared by the two files of the object.
void DrawHistGraphPlot(const uint8_t* cfg, HistGraphState* st);
void ResetView_HistGraph(const uint8_t* cfg, HistGraphState* st);
// rec: the record data (its BCD time; the stamp lies just before), null none.
void BuildCursorTimeText_HistGraph(const uint8_t* cfg, HistGraphState* st, const uint8_t* rec);
// Index of the point nearest to (px, py) in plot units within the snap radius; -1 none.
// Equal distances keep the earlier point.
int32_t FindNearestPoint_HistGraph(const HistGraphPoint* points, uint32_t n, int32_t px, int32_t py,
                                   uint32_t radius);
void FormatAxisValue_HistGraph(const uint8_t* cfg, const HistGraphState* st, bool yAxis, uint32_t raw,
                               char16_t* out);
// The object redrawn with flags 8, or its area without background.
void RedrawView_HistGraph(const HistGraphCfg& c, HistGraphState* st);
inline int32_t HgRedraw(const HistGraphCfg& c, int32_t kind) {
  return kind == 1 && c.Has(HG_TRANSPARENT) ? 2 : kind;
}
