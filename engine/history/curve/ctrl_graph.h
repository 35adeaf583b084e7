#pragma once
// The curve editor (object type 80): a set profile of n points in thousandths in the panel's own
// memory, edited by a PLC through a control block (event 1) and echoed in system words 526-538
// and 3000, reshaped through its anchors with undo and redo, drawn with an actual-value curve
// and a progress bar (event 26) over it, and edited by touch. Everything runs on PanelTask.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/scr_records.h"
#include "engine/text/scale_records.h"

constexpr uint16_t OBJ_CTRL_GRAPH = 80;
constexpr size_t CTRL_GRAPH_CONFIG_BYTES = 256;
// The set curve is drawn through a 512-point polygon with its two base points.
constexpr int CTRL_GRAPH_MAX_POINTS = 510;
constexpr int CTRL_GRAPH_HISTORY = 101;
constexpr int CTRL_GRAPH_MAX_ACTUAL = 99;
constexpr int CTRL_GRAPH_BLOCK_WORDS = 13;

// CtrlGraphOptions.
enum : uint16_t {
  CGO_NUMBERS_H = 0x0004, CGO_NUMBERS_V = 0x0008, CGO_GRID_H = 0x0010, CGO_GRID_V = 0x0020,
  CGO_OUTLINE = 0x003C, CGO_NO_CLEAR = 0x1000
};
// CtrlGraphCtrlBits (control word 0).
enum : uint16_t {
  CGC_EDIT = 0x0001, CGC_TOUCH = 0x0002, CGC_APPLY = 0x0004, CGC_DRAG = 0x0008, CGC_UNDO = 0x0010,
  CGC_RELOAD = 0x0020, CGC_MIRROR = 0x0040, CGC_PROGRESS = 0x0080, CGC_ACTUAL = 0x0100, CGC_REDO = 0x0200,
  CGC_HOLD = 0x3800, CGC_SAVE = 0x8000
};
// CtrlGraphCmdBits (control word 1).
enum : uint16_t { CGK_RIGHT = 0x0001, CGK_UP = 0x0002, CGK_DOWN = 0x0004, CGK_LEFT = 0x0008, CGK_APPLY = 0x0010 };
// CtrlGraphEditMode.
enum : uint16_t { CGE_VIEW = 1, CGE_SELECT = 2, CGE_VALUE = 4, CGE_AMOUNT = 8 };
// CtrlGraphValueMode and CtrlGraphOpMode.
enum : uint16_t { CGV_LINEAR = 0, CGV_CURVE = 1, CGV_QUADRATIC = 2 };
enum : uint16_t { CGOP_SHIFT = 0, CGOP_SCALE_MIN = 1, CGOP_SCALE_MAX = 2 };

// System words the object writes.
enum : size_t {
  SW_CG_ECHO0 = 526, SW_CG_ECHO1 = 527, SW_CG_SEL = 528, SW_CG_VALUE = 529, SW_CG_531 = 531, SW_CG_AMOUNT = 532,
  SW_CG_AMOUNT_LOW = 533, SW_CG_AMOUNT_HIGH = 534, SW_CG_OFFSET = 535, SW_CG_536 = 536, SW_CG_OFFSET_INIT = 537,
  SW_CG_538 = 538, SW_CG_3000 = 3000
};

// CtrlGraphConfig, read in place.
class CtrlGraphCfg : public FixedRec<CTRL_GRAPH_CONFIG_BYTES> {
 public:
  using FixedRec::FixedRec;
  uint16_t Options() const { return U16<4>(); }
  bool Has(uint16_t o) const { return (Options() & o) != 0; }
  uint16_t ObjIndex() const { return U16<6>(); }
  uint16_t BgColour() const { return U16<8>(); }
  uint16_t PlotColour() const { return U16<10>(); }
  uint16_t PointCount() const { return U16<12>(); }
  uint16_t Margin() const { return U16<14>(); }
  uint16_t PlotWidth() const { return U16<16>(); }
  uint16_t PlotHeight() const { return U16<18>(); }
  uint16_t VGridColour() const { return U16<20>(); }
  uint16_t HGridColour() const { return U16<22>(); }
  uint16_t SelColour() const { return U16<24>(); }
  uint16_t AnchorColour() const { return U16<26>(); }
  uint16_t CurveDescIndex() const { return U16<28>(); }
  uint8_t Orientation() const { return U8<34>(); }
  bool Vertical() const { return U8<34>() != 0; }
  uint8_t ShowActualInit() const { return U8<36>(); }
  uint8_t ShowProgressInit() const { return U8<37>(); }
  int32_t ActualOffsetInit() const { return I32<40>(); }
  const PanelRect* ObjRect() const { return reinterpret_cast<const PanelRect*>(data() + 44); }
  PanelRect Rect() const { return RectAt(44); }
  uint32_t FrameStyle() const { return U32<60>(); }
  uint32_t FrameParam1() const { return U32<64>(); }
  uint32_t FrameParam2() const { return U32<68>(); }
  const PanelRect* PlotRectPtr() const { return reinterpret_cast<const PanelRect*>(data() + 72); }
  PanelRect PlotRect() const { return RectAt(72); }
  ScaleRec XScale() const { return ScaleAt(88); }
  ScaleRec YScale() const { return ScaleAt(136); }
  uint8_t CurveDash() const { return U8<192>(); }
  uint8_t CurveFillPattern() const { return U8<193>(); }
  uint8_t CurveWidth() const { return U8<194>(); }
  bool CurveFill() const { return U8<195>() != 0; }
  uint16_t CurveColour() const { return U16<212>(); }
  uint16_t CurveFillColour() const { return U16<214>(); }
  uint16_t CurveFillBg() const { return U16<216>(); }
  uint8_t ActualDash() const { return U8<228>(); }
  uint8_t ActualFillPattern() const { return U8<229>(); }
  uint8_t ActualWidth() const { return U8<230>(); }
  bool ActualFill() const { return U8<231>() != 0; }
  uint16_t ActualColour() const { return U16<248>(); }
  uint16_t ActualFillColour() const { return U16<250>(); }
  uint16_t ActualFillBg() const { return U16<252>(); }

 private:
  PanelRect RectAt(size_t at) const {
    PanelRect r;
    std::memcpy(&r, data() + at, sizeof r);
    return r;
  }
  ScaleRec ScaleAt(size_t at) const {
    ScaleRec s;
    std::memcpy(&s, data() + at, sizeof s);
    return s;
  }
};

struct CurvePoint {
  float value;
  uint16_t index;
  uint8_t anchor;
  uint8_t selected;
};
static_assert(sizeof(CurvePoint) == 8);

// A ring of curve copies: `count` entries from `head`, the newest last.
struct CurveRing {
  CurvePoint** slots;
  int32_t head, count;
};

struct CtrlGraphState {
  uint16_t ackBits, opMode, valueMode;
  int16_t amount, prevAmount;
  int16_t dragState;
  uint16_t editMode;
  uint8_t showActual, showProgress;
  // Set when the configuration or its curve block cannot be served, or the pool refused an
  // array: frame and plot only, the control block ignored.
  uint8_t inert;
  int32_t selIndex, maxIndex, minIndex;
  int32_t actualCount, actualOffset;
  int32_t editing;
  float selValue, maxValue, minValue;
  uint16_t n;
  CurvePoint *curve, *snapshot, *work1, *work2;
  CurveRing undo, redo;
  ScaleRec valueScale;
  PanelRect plot;     // plotRect with its value side from the value length
  PanelRect valueAxis;  // the value-axis rectangle the grids use
  uint16_t drawnCount;
  uint16_t* curveBlock;
  const uint16_t* actualValues;
  uint16_t actualWords;  // values that arrived with the last event 26
  // The last control block, and whether one came.
  uint16_t block[CTRL_GRAPH_BLOCK_WORDS];
  uint8_t blockSeen;
  int32_t* anchorList;  // room for every point
};

inline CtrlGraphState* CtrlGraphSt(uint8_t* state) { return reinterpret_cast<CtrlGraphState*>(state); }

// Words the curve block must hold for n points.
inline size_t CurveBlockWords(size_t n) { return 10 + n + (n + 15) / 16; }
// The thousandths of a value as the object writes them.
uint16_t Thousandths(float v);

// The method row.
void Init_CtrlGraph(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetRect_CtrlGraph(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetTouchRect_CtrlGraph(const uint8_t* cfg, uint8_t* state);
int32_t Notify_CtrlGraph(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
void Scroll_CtrlGraph(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t arg);
void Release_CtrlGraph(const uint8_t* cfg, uint8_t* state);
void RegisterCtrlGraphObject();
int StepRight_CtrlGraph(CtrlGraphState* st, const uint8_t* cfg, uint16_t editMode);
int StepUp_CtrlGraph(CtrlGraphState* st, const uint8_t* cfg, uint16_t editMode);
int StepDown_CtrlGraph(CtrlGraphState* st, const uint8_t* cfg, uint16_t editMode);
int StepLeft_CtrlGraph(CtrlGraphState* st, const uint8_t* cfg, uint16_t editMode);
void UpdateSysWords_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);

// The curve model.
int32_t PointPos_CtrlGraph(const uint8_t* cfg, int32_t i);
void LoadCurve_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);
void ReloadCurve_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);
void SaveCurve_CtrlGraph(CtrlGraphState* st, const uint8_t* cfg);
void SelectPoint_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);
void SetValue_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st, int history);
void ToggleAnchor_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);
void ApplyCurveOp_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);
void TakeSnapshot_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);
void UpdateExtremes_CtrlGraph(CtrlGraphState* st, const uint8_t* cfg);
void UpdateAmountLimits_CtrlGraph(CtrlGraphState* st, const uint8_t* cfg);
void UpdateSelValue_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);
void Undo_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);
void Redo_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);
void PushUndo_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);
void ClearHistory_CtrlGraph(CtrlGraphState* st);
// The shapers over [first, last] around the selected point s (indexes).
void ShapeLinear_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st, int32_t prev, int32_t s, int32_t next);
void ShapeQuadratic_CtrlGraph(CtrlGraphState* st, int32_t s);
void ShapeCubic_CtrlGraph(CtrlGraphState* st);
// The selection's class 0-7 and its neighbouring anchors.
int SelClass_CtrlGraph(const CtrlGraphState* st, int32_t* prev, int32_t* next);

// Drawing and touch.
void Draw_CtrlGraph(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void DrawSetCurve_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);
void DrawActualCurve_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st, bool filled);
void DrawAnchorMarks_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);
void DrawSelMarker_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);
void DrawProgressBar_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st);
int32_t ValuePos_CtrlGraph(const uint8_t* cfg, float v);
int32_t TouchDown_CtrlGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_CtrlGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_CtrlGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchRepeat_CtrlGraph(const uint8_t* cfg, uint8_t* state);
int32_t TouchToIndex_CtrlGraph(int32_t coord, const uint8_t* cfg);
float TouchToValue_CtrlGraph(const CtrlGraphState* st, const uint8_t* cfg, int32_t coord);
