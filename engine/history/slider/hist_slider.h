#pragma once
// The history slider (object type 72): one logged record at a time drawn as a profile of its n
// values, with a reference curve from panel memory re-read once a second, a cursor that picks a
// point and can write it to a device, and date and time read-outs. Runs on PanelTask.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/scr_records.h"
#include "req_slot.h"

constexpr uint16_t OBJ_HIST_SLIDER = 72;
constexpr size_t HS_CONFIG_BYTES = 360, HS_PEN_BYTES = 48, HS_REF_MAX = 1024;

// HistSliderOptions (configuration +170).
enum : uint16_t {
  HS_MARKERS = 0x0001, HS_LINES = 0x0002, HS_X_NUMBERS = 0x0004, HS_Y_NUMBERS = 0x0008, HS_H_GRID = 0x0010,
  HS_V_GRID = 0x0020, HS_OUTLINE_ANY = 0x003C, HS_CURSOR = 0x0080, HS_X_BOX = 0x0100, HS_CURSOR_OUT = 0x0200,
  HS_REFERENCE = 0x0400, HS_REF_HIDDEN = 0x0800, HS_DATE = 0x1000, HS_TIME = 0x2000, HS_ELAPSED = 0x8000
};

class HistSliderPen : public FixedRec<HS_PEN_BYTES> {
 public:
  using FixedRec::FixedRec;
  int32_t Low() const { return I32<0>(); }
  int32_t High() const { return I32<4>(); }
  uint16_t Colour() const { return U16<8>(); }
  uint8_t MarkerSize() const { return U8<10>(); }
  uint8_t DashStyle() const { return U8<11>(); }
  uint8_t ReadoutMode() const { return U8<12>(); }
  uint8_t LineWidth() const { return U8<13>(); }
  const int32_t* BoxRect() const { return reinterpret_cast<const int32_t*>(data() + 16); }
  const int32_t* TextRect() const { return reinterpret_cast<const int32_t*>(data() + 32); }
};

class HistSliderCfg : public FixedRec<HS_CONFIG_BYTES> {
 public:
  using FixedRec::FixedRec;
  const PanelRect* ObjRect() const { return reinterpret_cast<const PanelRect*>(data() + 4); }
  const PanelRect* PlotRectPtr() const { return reinterpret_cast<const PanelRect*>(data() + 32); }
  int32_t Plot(int i) const { return I32At(32 + 4 * size_t(i & 3)); }
  uint32_t FrameWord() const { return U32<20>(); }
  uint32_t FrameColour() const { return U32<24>(); }
  uint32_t FrameWord2() const { return U32<28>(); }
  uint16_t BgColour() const { return U16<48>(); }
  uint16_t PlotColour() const { return U16<50>(); }
  uint16_t HGridColour() const { return U16<52>(); }
  uint16_t VGridColour() const { return U16<54>(); }
  uint16_t ObjIndex() const { return U16<56>(); }
  uint8_t DataType() const { return U8<58>(); }
  bool Wide() const { return U8<59>() == 2; }
  uint32_t ValueBytes() const { return Wide() ? 4 : 2; }
  uint8_t CursorFont() const { return U8<60>(); }
  uint8_t TimeFont() const { return U8<61>(); }
  uint16_t CondIndex() const { return U16<62>(); }
  uint32_t DataLogId() const { return U32<64>(); }
  const uint8_t* XScale() const { return data() + 68; }
  const uint8_t* YScale() const { return data() + 116; }
  uint16_t PlotHeight() const { return U16<166>(); }
  uint16_t CursorColour() const { return U16<168>(); }
  uint16_t Options() const { return U16<170>(); }
  bool Has(uint16_t o) const { return (Options() & o) != 0; }
  uint16_t XTextColour() const { return U16<174>(); }
  uint16_t OutDescIndex() const { return U16<180>(); }
  uint16_t PointCount() const { return U16<182>(); }
  const int32_t* XBoxRect() const { return reinterpret_cast<const int32_t*>(data() + 184); }
  const int32_t* XTextRect() const { return reinterpret_cast<const int32_t*>(data() + 200); }
  const int32_t* DateRect() const { return reinterpret_cast<const int32_t*>(data() + 216); }
  const int32_t* TimeRect() const { return reinterpret_cast<const int32_t*>(data() + 232); }
  uint16_t TimeTextColour() const { return U16<248>(); }
  uint8_t DateFormat() const { return U8<250>(); }
  uint8_t TimeFormat() const { return U8<251>(); }
  uint16_t RefDescIndex() const { return U16<252>(); }
  // The reference block is cut to the buffer of the once-a-second read.
  uint32_t RefBytes() const { return U16<254>() < HS_REF_MAX ? U16<254>() : HS_REF_MAX; }
  uint8_t CursorMode() const { return U8<256>(); }
  HistSliderPen Pen(int k) const { return HistSliderPen(data() + 264 + HS_PEN_BYTES * size_t(k & 1)); }

 private:
  int32_t I32At(size_t off) const {
    int32_t v;
    std::memcpy(&v, data() + off, 4);
    return v;
  }
};

struct HistSliderState {
  uint8_t visible, refShown;
  uint16_t cursorIndex;
  int32_t cursorX;
  uint32_t recIndex, lastCount;
  ReqSlot outReq;
  const uint8_t* barCfg[2];  // [0] the reversed form, [1] the forward form
  uint8_t* barState[2];
  uint32_t barIndex[2];
  const uint8_t* colours[2];  // per-point colours of pen 0 and pen 1
  uint16_t points;            // n as the configuration and the image allow
  ScrRec* screen;
  uint32_t outWords[3];
  uint8_t ref[HS_REF_MAX];  // the reference block as last read
};

inline HistSliderState* HsSt(uint8_t* state) { return reinterpret_cast<HistSliderState*>(state); }

void Init_HistSlider(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetRect_HistSlider(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetTouchRect_HistSlider(const uint8_t* cfg, uint8_t* state);
void Draw_HistSlider(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_HistSlider(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_HistSlider(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchDown_HistSlider(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_HistSlider(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_HistSlider(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Scroll_HistSlider(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t argument);
int32_t SyncScrollBar_HistSlider(const uint8_t* cfg, uint8_t* state);
void BindScrollBar_HistSlider(const uint8_t* barCfg, uint8_t* barState);
void RegisterHistSliderObject();

// x of point i over the plot [left, right] for n points; one point stands at the left.
int32_t PointX_HistSlider(int32_t left, int32_t right, uint32_t i, uint32_t n);
int32_t FindCursorPoint_HistSlider(const uint8_t* cfg, uint8_t* state, int32_t x);
void ResetView_HistSlider(const uint8_t* cfg, uint8_t* state);
// The first `drawn` of n points (a reference block may hold fewer values), spaced for n.
void DrawRecordCurve(const uint8_t* cfg, int pen, const uint8_t* colours, const uint8_t* values, uint32_t n,
                     uint32_t drawn, int32_t left, int32_t top, int32_t right, int32_t bottom);
