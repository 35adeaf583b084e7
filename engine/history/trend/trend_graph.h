#pragma once
// The trend graph (object type 52): its configuration read in place through bounded
// accessors, its run-time state, its method row and the data windows that copy the shown
// records into the object's own buffers, so that drawing never touches a logger's ring.
// Everything runs on PanelTask.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/scr_records.h"
#include "engine/text/scale_records.h"
#include "req_slot.h"

constexpr uint16_t OBJ_TREND_GRAPH_TYPE = 52;
constexpr int TREND_MAX_PENS = 16, TREND_MAX_SCALES = 5;
constexpr size_t TREND_PENS_AT = 704, TREND_PEN_SIZE = 68;
// The fixed part and room for every pen: a shorter configuration leaves the object inert.
constexpr size_t TREND_CONFIG_BYTES = TREND_PENS_AT + TREND_PEN_SIZE * TREND_MAX_PENS;
constexpr size_t SCALE_REC_SIZE = 48;

// TrendFlags (configuration +76).
enum : uint32_t {
  TG_AXIS_TICKS = 0x4, TG_SCALES_ALWAYS = 0x8, TG_GRID_H = 0x10, TG_GRID_V = 0x20, TG_LEFT_SCALE = 0x40,
  TG_RIGHT_SCALE = 0x80, TG_WAIT_SPAN = 0x100, TG_CURSOR = 0x200, TG_PEN_READOUTS = 0x400, TG_ZOOM = 0x800,
  TG_READOUT_DATE = 0x1000, TG_READOUT_TIME = 0x2000, TG_INIT_UNLOCKED = 0x4000, TG_ELAPSED = 0x8000,
  TG_CURSOR_OUTPUT = 0x10000, TG_TRANSPARENT = 0x20000, TG_VERTICAL = 0x40000, TG_PEN_MASK = 0x80000,
  TG_SAMPLE_MODE = 0x100000, TG_LIMIT_LINES = 0x200000, TG_PROFILE = 0x400000, TG_WORDS32 = 0x800000,
  TG_LIMIT2 = 0x1000000, TG_FILTER_TRIGGER = 0x2000000, TG_FILTER_AT_OPEN = 0x4000000,
  TG_FILTER_TIME = 0x8000000, TG_LIMIT_RANGE_DEV = 0x10000000
};
constexpr uint32_t TG_FILTER_BITS = TG_FILTER_TRIGGER | TG_FILTER_AT_OPEN;

// TrendDataState.
enum TrendDataState : uint8_t { TDS_NONE = 0, TDS_SHOWN = 1, TDS_WAIT_FIRST = 2 };

// ScaleRec flag bits the graph reads.
constexpr uint8_t SCALE_FROM_DEVICES = 0x08;  // SCALE_NUMBERS: scale_records.h

// TrendPen, 68 bytes at 704 + 68 k.
class TrendPenCfg : public FixedRec<TREND_PEN_SIZE> {
 public:
  using FixedRec::FixedRec;
  int32_t RangeLow() const { return I32<0>(); }
  int32_t RangeHigh() const { return I32<4>(); }
  uint16_t Colour() const { return U16<8>(); }
  uint16_t Channel() const { return U16<10>(); }
  uint16_t FieldOffset() const { return U16<12>(); }
  uint8_t LineStyle() const { return U8<14>(); }
  uint8_t DataType() const { return U8<15>(); }
  uint8_t ReadoutKind() const { return U8<16>(); }
  bool RangeFromDevices() const { return U8<17>() != 0; }
  uint8_t LineWidth() const { return U8<18>(); }
  bool Fill() const { return U8<19>() != 0; }
  const uint8_t* ReadoutBox() const { return data() + 20; }
  const uint8_t* ReadoutText() const { return data() + 36; }
  const uint8_t* NumFormat() const { return data() + 52; }
  uint8_t FillPattern() const { return U8<60>(); }
  uint16_t FillColour() const { return U16<64>(); }
  uint16_t FillBack() const { return U16<66>(); }
};

// TrendGraphConfig, read in place. Counts that reach into the record are bounded here.
class TrendGraphCfg : public FixedRec<TREND_CONFIG_BYTES> {
 public:
  using FixedRec::FixedRec;
  const PanelRect* ObjRect() const { return reinterpret_cast<const PanelRect*>(data() + 4); }
  const PanelRect* PlotRectPtr() const { return reinterpret_cast<const PanelRect*>(data() + 48); }
  int32_t Plot(int i) const { return I32At(48 + 4 * size_t(i & 3)); }
  uint32_t FrameWord() const { return U32<20>(); }
  uint8_t PenCount() const { return U8<71>() < TREND_MAX_PENS ? U8<71>() : TREND_MAX_PENS; }
  uint32_t DataLogId() const { return U32<72>(); }
  uint32_t Flags() const { return U32<76>(); }
  bool Has(uint32_t f) const { return (Flags() & f) != 0; }
  uint16_t CursorOutDesc() const { return U16<80>(); }
  // 1-5 scales.
  int ScaleCount() const {
    const int n = U8<83>();
    return n < 1 ? 1 : n > TREND_MAX_SCALES ? TREND_MAX_SCALES : n;
  }
  bool DayMode() const { return U8<85>() != 0; }
  uint32_t Span() const { return U32<88>(); }
  const uint8_t* TimeAxis() const { return data() + 92; }
  uint8_t AxisFlags() const { return U8<112>(); }
  uint8_t AxisMajors() const { return U8<113>(); }
  uint8_t AxisMinors() const { return U8<114>(); }
  const uint8_t* LeftScale(int i) const { return data() + 140 + SCALE_REC_SIZE * size_t(Clamp(i)); }
  const uint8_t* RightScale(int i) const { return data() + 380 + SCALE_REC_SIZE * size_t(Clamp(i)); }
  int32_t LeftHigh(int i) const { return I32At(140 + SCALE_REC_SIZE * size_t(Clamp(i)) + 32); }
  int32_t LeftLow(int i) const { return I32At(140 + SCALE_REC_SIZE * size_t(Clamp(i)) + 36); }
  uint8_t Scale0Flags() const { return U8<160>(); }
  uint16_t AxisLength() const { return U16<620>(); }
  uint16_t ValueLength() const { return U16<622>(); }
  uint16_t TenthsAt() const { return U16<624>(); }
  float PxPerSec() const {
    float f;
    std::memcpy(&f, data() + 628, 4);
    return f;
  }
  uint16_t CondIndex() const { return U16<632>(); }
  uint16_t ObjIndex() const { return U16<634>(); }
  uint8_t TriggerKind() const { return U8<637>(); }
  bool TenthKind() const { return TriggerKind() == 3 || TriggerKind() == 5; }
  uint32_t RecSize() const { return U32<640>(); }
  uint16_t PenMask() const { return U16<646>(); }
  uint8_t PxPerSample() const { return U8<668>(); }
  uint8_t LimitType() const { return U8<669>(); }
  uint16_t FilterDesc() const { return U16<678>(); }
  uint16_t TriggerDesc() const { return U16<680>(); }
  int32_t LimitLow() const { return I32<684>(); }
  int32_t LimitHigh() const { return I32<688>(); }
  int32_t ProfilePoints() const { return I32<692>(); }
  TrendPenCfg Pen(int k) const { return TrendPenCfg(data() + TREND_PENS_AT + TREND_PEN_SIZE * size_t(k % TREND_MAX_PENS)); }

 private:
  static int Clamp(int i) { return i < 0 ? 0 : i >= TREND_MAX_SCALES ? TREND_MAX_SCALES - 1 : i; }
  int32_t I32At(size_t off) const {
    int32_t v;
    std::memcpy(&v, data() + off, 4);
    return v;
  }
};

// The 37 words an event-21 block is copied over, in this order.
struct TrendSpanWords {
  uint32_t span, majors, minors;
  int32_t scaleLow, scaleHigh;
  int32_t pen[TREND_MAX_PENS][2];  // low, high
};
static_assert(sizeof(TrendSpanWords) == 148);
constexpr size_t TREND_SPAN_BLOCK = sizeof(TrendSpanWords);
constexpr size_t TREND_LIMIT_BYTES16 = 8, TREND_LIMIT_BYTES32 = 16, TREND_PROFILE_BYTES16 = 200,
                 TREND_PROFILE_BYTES32 = 400;
constexpr int TREND_PROFILE_WORDS = 100, TREND_FILTER_WORDS = 13;

// One buffered point: its stamp and its distance in pixels from the window start.
struct TrendPoint {
  uint32_t stamp;
  int32_t offset;
};

struct TrendGraphState {
  uint8_t visible, hold, dataShown, following;
  uint32_t winStart, winStartTenths, winEnd, winEndTenths;  // time mode
  uint32_t firstIndex;                                      // sample mode
  int32_t cursorPos;
  float pxPerSec;
  uint32_t secsPerMajor;
  uint16_t penMask;
  uint8_t cursorShown;
  const uint8_t* channels;  // the logger's DlChannelDef table, null when it has none
  uint16_t channelCount;
  uint16_t scaleIndex;
  uint8_t fitAll, limitValid;
  const uint8_t* vbarCfg;
  uint8_t* vbarState;
  const uint8_t* hbarCfg;
  uint8_t* hbarState;
  uint32_t vbarIndex, hbarIndex;
  uint8_t spanBlock[TREND_SPAN_BLOCK];
  uint8_t spanSeen;  // a block came since screen open
  TrendSpanWords sw;
  uint8_t* cursorRec;
  uint32_t oldestStamp, oldestTenths;
  ReqSlot cursorReq;
  ScrRec* screen;
  uint8_t penHidden[TREND_MAX_PENS];
  // The three buffers: taken together at screen open, all null when the pool refused one.
  TrendPoint* points;  // time mode: W + 1002 pairs
  int32_t* penValues;  // (W + 2) x pens + 2000 words; pen k from word k x (W + 2)
  uint8_t* records;    // W + 2 records
  uint32_t recCount, buffered;
  uint32_t pxPerSample, samplesFit, recsPerSample;
  int32_t limits[4];
  uint16_t rawLimits[4];
  uint16_t rawProfile[TREND_PROFILE_WORDS];
  int32_t rawProfile32[TREND_PROFILE_WORDS];
  int32_t profile[TREND_PROFILE_WORDS];  // count, base, then (time offset, value) pairs
  uint8_t lastTrigger, dataState, trigger;
  ReqSlot triggerReq;
  // The acknowledge's zeros: room for the one or two words a trigger address covers.
  uint8_t triggerReset[4];
  uint16_t filter[TREND_FILTER_WORDS];
  uint32_t filterFrom, filterTo;
};

inline TrendGraphState* TrendSt(uint8_t* state) { return reinterpret_cast<TrendGraphState*>(state); }

// Methods of the type-52 row.
void Init_TrendGraph(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetRect_TrendGraph(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetTouchRect_TrendGraph(const uint8_t* cfg, uint8_t* state);
int32_t Notify_TrendGraph(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
void Release_TrendGraph(const uint8_t* cfg, uint8_t* state);
void RegisterTrendGraphObject();
// The core's part of the filter read's reply: the trigger acknowledge, data state 1 and the
// new range. 1 when it acted.
int TrendGraphFilterReply(ScrRec* r, const uint8_t* cfg, uint8_t* state, int ok);
// The type-52 cursor date: the stamp of the first buffered record, 0 when none.
uint32_t GetCursorSecs_TrendGraph(const uint8_t* cfg, uint8_t* state);

// Data windows.
void SetWindowAtNewest_TrendGraph(const uint8_t* cfg, TrendGraphState* st);
void FitWindowToAll_TrendGraph(const uint8_t* cfg, TrendGraphState* st, uint32_t count, const uint8_t* newest);
void CopyTimeView_TrendGraph(const uint8_t* cfg, TrendGraphState* st);
void CopySampleView_TrendGraph(const uint8_t* cfg, TrendGraphState* st);
void ResetView_TrendGraph(const uint8_t* cfg, TrendGraphState* st);
// Screen open's placing and copy: under the logger's lock, or through the reset.
void OpenView_TrendGraph(const uint8_t* cfg, TrendGraphState* st);
int32_t OnNewRecsTime_TrendGraph(const uint8_t* cfg, TrendGraphState* st);
int32_t OnNewRecsSample_TrendGraph(const uint8_t* cfg, TrendGraphState* st);
void SetTimeRange_TrendGraph(ScrRec* r, const uint8_t* cfg, TrendGraphState* st);
void ApplyTimeRange_TrendGraph(const uint8_t* cfg, TrendGraphState* st);
int32_t ApplySpanBlock_TrendGraph(const uint8_t* cfg, TrendGraphState* st, const uint8_t* data, uint32_t len);
int32_t ApplyLimitBlock_TrendGraph(const uint8_t* cfg, TrendGraphState* st, const uint8_t* data, uint32_t len);

// The cursor placements: position and record from a coordinate along the time axis.
void SetCursorTime_TrendGraph(const uint8_t* cfg, TrendGraphState* st, int32_t c);
void SetCursorSample_TrendGraph(const uint8_t* cfg, TrendGraphState* st, int32_t c);

// Drawing.
void Draw_TrendGraph(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void DrawTimeCurves_TrendGraph(const uint8_t* cfg, TrendGraphState* st);
void DrawSampleCurves_TrendGraph(const uint8_t* cfg, TrendGraphState* st);
void DrawProfile_TrendGraph(const uint8_t* cfg, TrendGraphState* st);
void DrawCursorTimeReadout_TrendGraph(const uint8_t* cfg, TrendGraphState* st, int32_t ox, int32_t oy,
                                      const uint8_t* bcdTime);
void DrawSampleTimeLabels_TrendGraph(const uint8_t* axis, uint8_t ticks, uint32_t format, const uint8_t* first,
                                     const uint8_t* last);
void DrawGridLinesVUShifted(int32_t left, int32_t top, int32_t right, int32_t bottom, uint16_t colour, int32_t offset,
                            uint32_t majors, uint32_t minors);
void DrawGridLinesHUShifted(int32_t left, int32_t top, int32_t right, int32_t bottom, uint16_t colour, int32_t offset,
                            uint32_t majors, uint32_t minors);
// Dash masks by line style, shared by the history graphs, the slider and the curve editor.
constexpr int LINE_DASH_COUNT = 13;
extern const uint16_t LineDashTable[LINE_DASH_COUNT];
inline uint16_t LineDash(uint8_t style) { return style < LINE_DASH_COUNT ? LineDashTable[style] : 0xFFFF; }
// (a - b) as BCD seconds, minutes, hours; whole days are dropped.
void ElapsedSecsToBcdHms(uint32_t a, uint32_t b, uint8_t out[3]);

// Touch, navigation, the bound scroll bars and go-to-time.
int32_t TouchDown_TrendGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_TrendGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_TrendGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Scroll_TrendGraph(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t position);
// Sample mode's part: 1 when the view changed.
int ScrollSamples_TrendGraph(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t position, uint32_t n);
void BindScrollBar_TrendGraph(const uint8_t* barCfg, uint8_t* barState);
int32_t SyncScrollBar_TrendGraph(const uint8_t* cfg, uint8_t* state);
void GoToTime_TrendGraph(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t secs, uint32_t mode);

// Shared small rules.
int32_t TrendMiddle(const TrendGraphCfg& c);
// 2 for objects without background, else the kind.
inline int32_t TrendRedraw(const TrendGraphCfg& c, int32_t kind) {
  return kind != 0 && kind != 3 && c.Has(TG_TRANSPARENT) ? 2 : kind;
}
