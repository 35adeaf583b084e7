#pragma once
// The history radar chart (object type 79): its configuration read in place, its run-time
// state with the four pool buffers, and the data window: which records are shown and at
// which angle, and every operation that moves it. Everything runs on PanelTask.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/scr_records.h"
#include "engine/history/access/record_view.h"
#include "req_slot.h"

constexpr uint16_t OBJ_HRADAR_CHART = 79;
constexpr int32_t RADAR_TURN = 2880;
constexpr uint32_t RADAR_POINTS = 2881;  // one point per angle 0..2880
constexpr int RADAR_MAX_PENS = 8;
constexpr size_t RADAR_PENS_AT = 352, RADAR_PEN_SIZE = 68;
constexpr size_t RADAR_CONFIG_BYTES = RADAR_PENS_AT + RADAR_PEN_SIZE * RADAR_MAX_PENS;
constexpr size_t RADAR_BLOCK_BYTES = 40 + 8 * RADAR_MAX_PENS;

// RadarFlags (configuration +112).
enum : uint32_t {
  RC_DATE_BOX = 0x4, RC_SPAN_FROM_BLOCK = 0x200, RC_CURSOR = 0x400, RC_READOUTS = 0x800, RC_ZOOM = 0x1000,
  RC_CURSOR_DATE = 0x2000, RC_CURSOR_TIME = 0x4000, RC_INIT_UNLOCKED = 0x8000, RC_ELAPSED = 0x10000,
  RC_CURSOR_OUTPUT = 0x20000, RC_TRANSPARENT = 0x40000, RC_PEN_MASK = 0x80000, RC_LIMITS = 0x100000,
  RC_SECTOR_NUMBERS = 0x200000, RC_DIVS_FROM_BLOCK = 0x400000, RC_WEEK_ALIGNED = 0x800000,
  RC_LIMIT3 = 0x1000000, RC_CONTROL_WORD = 0x2000000
};

// RadarPen, 68 bytes at 352 + 68 p.
class RadarPen : public FixedRec<RADAR_PEN_SIZE> {
 public:
  using FixedRec::FixedRec;
  int32_t Min() const { return I32<0>(); }
  int32_t Max() const { return I32<4>(); }
  uint16_t Colour() const { return U16<8>(); }
  uint16_t Channel() const { return U16<10>(); }
  uint16_t FieldOffset() const { return U16<12>(); }
  uint8_t LineStyle() const { return U8<14>(); }
  uint8_t DataType() const { return U8<15>(); }
  uint8_t ReadoutKind() const { return U8<16>(); }
  bool RangeFromBlock() const { return U8<17>() != 0; }
  uint8_t LineWidth() const { return U8<18>(); }
};

// HRadarChartConfig, read in place.
class HRadarChartConfig : public FixedRec<RADAR_CONFIG_BYTES> {
 public:
  using FixedRec::FixedRec;
  const PanelRect* ObjRect() const { return reinterpret_cast<const PanelRect*>(data() + 4); }
  const PanelRect* PlotRect() const { return reinterpret_cast<const PanelRect*>(data() + 48); }
  int32_t CentreX() const { return I32<80>(); }
  int32_t CentreY() const { return I32<84>(); }
  int32_t OuterRadius() const { return I32<88>(); }
  int32_t InnerRadius() const { return I32<92>(); }
  // Above 8 counts as 8: the state has room for eight pens.
  int PenCount() const { return U8<107>() < RADAR_MAX_PENS ? U8<107>() : RADAR_MAX_PENS; }
  uint32_t DataLogId() const { return U32<108>(); }
  uint32_t Flags() const { return U32<112>(); }
  bool Has(uint32_t f) const { return (Flags() & f) != 0; }
  uint8_t LabelTimeFormat() const { return U8<118>(); }
  uint8_t Mode() const { return U8<121>(); }
  uint32_t Span() const { return U32<128>() ? U32<128>() : 60; }
  uint32_t LabelStep() const { return U32<132>(); }
  uint8_t MajorDivs() const { return U8<157>(); }
  uint8_t MinorDivs() const { return U8<158>(); }
  uint16_t CursorOutDesc() const { return U16<116>(); }
  const uint8_t* Scale(int i) const { return data() + (i ? 232 : 184); }
  uint8_t ScaleFlags(int i) const { return Scale(i)[20]; }
  int32_t ScaleMax(int i) const { return Get(184 + 48 * size_t(i != 0) + 32); }
  int32_t ScaleMin(int i) const { return Get(184 + 48 * size_t(i != 0) + 36); }
  uint16_t TenthOffset() const { return U16<294>(); }
  uint16_t CondIndex() const { return U16<296>(); }
  uint16_t ObjIndex() const { return U16<298>(); }
  uint8_t TriggerKind() const { return U8<301>(); }
  bool TenthKind() const { return TriggerKind() == 3 || TriggerKind() == 5; }
  uint16_t PeriodCount() const { return U16<302>(); }
  uint32_t RecordSize() const { return U32<304>(); }
  uint16_t PenMaskBits() const { return U16<310>(); }
  uint8_t WeekStartDay() const { return U8<348>(); }
  RadarPen Pen(int p) const { return RadarPen(data() + RADAR_PENS_AT + RADAR_PEN_SIZE * size_t(p % RADAR_MAX_PENS)); }

 private:
  int32_t Get(size_t off) const {
    int32_t v;
    std::memcpy(&v, data() + off, 4);
    return v;
  }
};

struct RadarPoint {
  int32_t angle;
  int32_t connected;
};

struct HRadarChartState {
  uint8_t visible, paused, building, followNewest;
  uint32_t newestIndex, newestAtOpen;
  int32_t cursorAngle;
  uint16_t penMask;
  uint8_t noData, waitBlock;
  const uint8_t* channels;  // the logger's DlChannelDef table, null outside the data area
  uint16_t channelCount;
  uint32_t span, majorDivs, minorDivs;
  int32_t scale1Min, scale1Max, scale2Min, scale2Max;
  int32_t penMin[RADAR_MAX_PENS], penMax[RADAR_MAX_PENS];
  uint8_t block[RADAR_BLOCK_BYTES];
  float limit1, limit2, limit3;
  uint16_t lastControlWord;
  uint8_t holdBits;
  uint32_t labelStep;
  uint32_t spokeCount;
  int32_t zoomLevel;
  const uint8_t* cursorRecord;
  uint32_t windowStart, windowEnd;
  uint32_t elapsedLabelBase, elapsedRef;
  ScrRec* screen;
  ReqSlot cursorOutReq;  // writes the cursor record's data words (RC_CURSOR_OUTPUT)
  // Bound scroll bars (none at screen open): the time bar scrolls, the side bar has nothing to.
  const uint8_t* timeBarCfg;
  uint8_t* timeBarState;
  uint32_t timeBarIndex;
  int32_t timeBarPage;
  const uint8_t* sideBarCfg;
  uint8_t* sideBarState;
  uint8_t penHidden[RADAR_MAX_PENS];
  // The four pool buffers: all null when the pool refused one.
  RadarPoint* points;
  int32_t* penValues;  // pen p from entry p x 2881
  uint8_t* records;
  int16_t* penXY;      // pen p from entry 2 p x 2881
  uint32_t pointCount, gapLimit, recStep;
};

inline HRadarChartState* RadarSt(uint8_t* state) { return reinterpret_cast<HRadarChartState*>(state); }

// The window start rounded by the label time format: 0 and 7 to the minute, 6 to the day
// (span 86400) or the hour; other formats leave it.
uint32_t RoundWindowStart(uint8_t format, uint32_t span, uint32_t t);
uint32_t CalcRadarGapLimit(const uint8_t* cfg, const HRadarChartState* st);
uint32_t CalcRadarRecStep(const uint8_t* cfg, const HRadarChartState* st);
// The point lists over the object's source; the Over form takes the records given.
void BuildRadarPoints(const uint8_t* cfg, uint8_t* state);
void BuildRadarPointsOver(const lda::RecView& v, const uint8_t* cfg, uint8_t* state);
void ResetRadarWindow(const uint8_t* cfg, uint8_t* state);
// Command 0 reset, 1 in, 2 out; the caller holds the logger's lock.
void ZoomRadarChart(uint32_t command, const uint8_t* cfg, uint8_t* state);
// Over the records given; true when the zoom acted.
bool ZoomRadarChartOver(const lda::RecView& v, uint32_t command, const uint8_t* cfg, uint8_t* state);

void Init_HRadarChart(const uint8_t* cfg, uint8_t* state);
int32_t Notify_HRadarChart(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
void Scroll_HRadarChart(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t arg);
const PanelRect* GetRect_HRadarChart(const uint8_t* cfg, uint8_t* state);
// The type-79 cursor date: the window start.
uint32_t GetCursorSecs_HRadarChart(const uint8_t* cfg, uint8_t* state);
void RegisterHRadarChartObject();
void BindScrollBar_HRadarChart(const uint8_t* barCfg, uint8_t* barState);
int32_t SyncScrollBar_HRadarChart(const uint8_t* cfg, uint8_t* state);
// After a move: the time bar's position from the window start, its thumb, drawn in full;
// withRange also sets its page and count (after a zoom).
void PlaceRadarTimeBar(const uint8_t* cfg, uint8_t* state, bool withRange);

// The cursor: the angle of a touch (dx, dy) from the centre, the point nearest to an angle
// (ties to the larger angle; -1 outside the list), and the placement from the current angle
// (touch 0) or from a touch.
int32_t RadarTouchAngle(int32_t dx, int32_t dy);
int32_t FindRadarPoint(const RadarPoint* pts, uint32_t n, int32_t a);
void GetRecByCursor_HRadarChart(const uint8_t* cfg, uint8_t* state, int touch, int32_t x, int32_t y);
const PanelRect* GetTouchRect_HRadarChart(const uint8_t* cfg, uint8_t* state);
int32_t TouchDown_HRadarChart(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_HRadarChart(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_HRadarChart(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Release_HRadarChart(const uint8_t* cfg, uint8_t* state);

// The drawing; draw flags 2 frame, 8 the plot, 0x1000 the cursor line alone.
void Draw_HRadarChart(const uint8_t* cfg, uint8_t* state, uint32_t g);
void DrawRadarPlot(const uint8_t* cfg, HRadarChartState* st);
void DrawRadarSpokes(const uint8_t* cfg, HRadarChartState* st);
void DrawRadarCircles(const uint8_t* cfg, HRadarChartState* st);
void DrawRadarScaleLabels(const uint8_t* cfg, HRadarChartState* st);
void DrawRadarStartDate(const uint8_t* cfg, HRadarChartState* st);
void DrawRadarTimeLabels(const uint8_t* cfg, HRadarChartState* st);
void DrawRadarSectorNumbers(const uint8_t* cfg, HRadarChartState* st);
void DrawRadarCursorText(const uint8_t* cfg, HRadarChartState* st);
// Levels -8..8 from "-256X" to "256X"; level k at index k + 8.
extern const char16_t* const RadarZoomTexts[17];
const char16_t* RadarZoomText(int32_t level);
// A raw pen-0 range end as the limits meet it: decoded by pen 0's data type, then float.
float RadarPen0Float(const HRadarChartConfig& c, int32_t raw);
