#pragma once
// The history data table (type 50): the records of one data logger or data set, one row per
// record or one record field by field, with a time and condition filter, limit colours, page
// statistics written to panel memory, row selection and scrolling. The configuration is read
// in place and bounds-checked; the run-time state lies in the screen's state area and its
// buffers come from the kernel pool.
#include <cstddef>
#include <cstdint>

#include "req_slot.h"

struct ScrRec;
struct PanelRect;

constexpr uint16_t OBJ_HIST_DATA_TABLE_TYPE = 50;
constexpr size_t HIST_TABLE_HEAD_BYTES = 184, HIST_TABLE_COLUMN_BYTES = 60;

// Option bits (offset 102).
enum HistTableOption : uint16_t {
  HT_OLDEST_FIRST = 0x0001, HT_NO_CATCH_UP = 0x0002, HT_ELAPSED = 0x0004, HT_ROW_NUMBERS = 0x0008,
  HT_FILTER_TRIGGER = 0x0010, HT_FILTER_DATE = 0x0020, HT_FILTER_TIME = 0x0040, HT_CONDITION = 0x0080,
  HT_FILTER_AT_OPEN = 0x0100, HT_STATISTICS = 0x0200, HT_RECORD_VIEW = 0x0400, HT_TOUCH_SELECT = 0x0800,
  HT_WORK_BUFFER = 0x1000,
};
// Column flags (offset 36 of a column).
enum HistColumnFlag : uint16_t {
  HC_HIGH = 0x01, HC_HIGH_DEVICE = 0x02, HC_LOW = 0x04, HC_LOW_DEVICE = 0x08, HC_PAGE_MAX = 0x10,
  HC_PAGE_MIN = 0x20, HC_PAGE_AVG = 0x40,
};
// Filter flags (word 0 of the filter block).
constexpr uint16_t HT_FLAG_RANGE = 0x0002, HT_FLAG_CONDITION = 0x8000;
constexpr size_t HIST_FILTER_WORDS = 13;
// Filter status.
enum HistFilterStatus : uint8_t { HTF_WAITING = 0, HTF_READY = 1, HTF_AT_OPEN = 2 };

// One column (60 bytes), read in place.
class HistTableColumn {
 public:
  explicit HistTableColumn(const uint8_t* p) : p_(p) {}
  int32_t X() const;
  uint16_t Width() const;
  uint16_t Colour() const;
  uint16_t Channel() const;
  uint16_t Offset() const;
  bool Wide() const { return p_[13] != 0; }
  uint16_t TextCount() const;
  const uint8_t* Format() const { return p_ + 16; }
  uint8_t DataType() const { return p_[16]; }
  uint8_t TextKind() const { return p_[17]; }
  uint8_t Length() const { return p_[22]; }
  uint32_t Header() const;
  uint32_t TextTable() const;
  uint16_t Flags() const;
  uint16_t HighColour() const;
  uint16_t LowColour() const;
  uint16_t HighDesc() const;
  uint16_t LowDesc() const;
  uint16_t MaxDesc() const;
  uint16_t MinDesc() const;
  uint16_t AvgDesc() const;
  uint32_t High() const;
  uint32_t Low() const;

 private:
  const uint8_t* p_;
};

// The configuration head, read in place.
class HistTableCfg {
 public:
  explicit HistTableCfg(const uint8_t* p) : p_(p) {}
  const uint8_t* data() const { return p_; }
  const PanelRect* ObjRect() const;
  const PanelRect* Area() const;
  int32_t AreaLeft() const;
  int32_t AreaTop() const;
  int32_t AreaRight() const;
  int32_t AreaBottom() const;
  uint16_t RowColour() const;
  uint16_t HeaderColour() const;
  uint16_t HeaderTextColour() const;
  uint16_t DateColour() const;
  uint16_t GridColour() const;
  uint8_t Rows() const { return p_[58] ? p_[58] : 1; }
  bool HeaderShown() const { return p_[59] != 0; }
  uint32_t DataLogId() const;
  uint8_t ValueFont() const { return p_[64]; }
  uint8_t KindFont(uint8_t kind) const;
  uint16_t ColumnCount() const;
  bool DateShown() const { return p_[72] != 0; }
  uint8_t DateFormat() const { return p_[73]; }
  bool TimeShown() const { return p_[74] != 0; }
  uint8_t TimeFormat() const { return p_[75]; }
  bool GridH() const { return p_[76] != 0; }
  bool GridV() const { return p_[77] != 0; }
  uint8_t TextOffset() const { return p_[78]; }
  uint16_t CondIndex() const;
  int32_t DateWidth() const;
  int32_t TimeWidth() const;
  int32_t DateX() const;
  int32_t TimeX() const;
  int32_t HeaderTextY() const;
  int32_t HeaderHeight() const;
  int32_t RowHeight() const;
  uint16_t ObjIndex() const;
  uint16_t Options() const;
  bool Has(uint16_t o) const { return (Options() & o) != 0; }
  int32_t VisibleWidth() const;
  int32_t TotalWidth() const;
  int32_t RowNumberX() const;
  int32_t RowNumberWidth() const;
  uint16_t FilterDesc() const;
  uint16_t ConditionDesc() const;
  uint16_t TriggerDesc() const;
  uint16_t FilterMask() const;
  uint32_t ConditionCmd() const;
  uint16_t DetailScreen() const;
  uint16_t DateWriteDesc() const;
  int32_t RecDateY() const;
  int32_t RecLabelX() const;
  int32_t RecLabelWidth() const;
  const int32_t* RecBox() const;
  uint8_t RecLines() const { return p_[165]; }
  uint16_t HeldBytes() const;
  uint32_t DateHeader() const;
  uint32_t TimeHeader() const;
  HistTableColumn Column(uint16_t i) const { return HistTableColumn(p_ + HIST_TABLE_HEAD_BYTES + size_t(i) * HIST_TABLE_COLUMN_BYTES); }
  bool Filtering() const { return Has(HT_FILTER_TRIGGER) || Has(HT_FILTER_AT_OPEN); }
  bool NewestFirst() const { return !Has(HT_OLDEST_FIRST); }

 private:
  const uint8_t* p_;
};

// Per number column while the screen is open: the limits read from devices and the page
// statistics with their write requests.
struct HistColumnStats {
  uint32_t high, low;      // limits read from devices
  uint8_t highRead, lowRead;
  uint32_t max, min, avg;
  uint64_t sum;
  uint32_t records;
};

struct HistDataTableState {
  uint8_t visible, selected, trigger, filterStatus, frozen, ready;
  int32_t hOffset;  // 0 or negative
  uint32_t top, count, examined, selRec;
  const uint8_t* vbarCfg;
  uint8_t* vbarState;
  int32_t vbarIndex;
  const uint8_t* hbarCfg;
  uint8_t* hbarState;
  int32_t hbarIndex;
  uint16_t filter[HIST_FILTER_WORDS];
  uint16_t filterRead[HIST_FILTER_WORDS];  // where the filter read lands
  uint32_t from, to;
  uint32_t lastWritePos;  // the ring's write position at the last filter pass
  uint8_t lastWrapped;
  ReqSlot triggerReq;
  uint8_t triggerZero[2];
  ScrRec* screen;
  uint32_t* list;
  uint32_t listCap;
  HistColumnStats* stats;
  uint16_t statsCount;
  uint8_t* held;
  uint32_t heldBytes;
  uint32_t heldStamp;
  uint8_t heldValid;
};
HistDataTableState* HistTableSt(uint8_t* state);

// Method row.
void Draw_HistDataTable(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Init_HistDataTable(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetRect_HistDataTable(const uint8_t* cfg, uint8_t* state);
int32_t Notify_HistDataTable(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_HistDataTable(const uint8_t* cfg, uint8_t* state, uint32_t flags);
const PanelRect* GetTouchRect_HistDataTable(const uint8_t* cfg, uint8_t* state);
int32_t TouchDown_HistDataTable(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_HistDataTable(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_HistDataTable(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Scroll_HistDataTable(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t value);
int32_t SyncScrollBar_HistDataTable(const uint8_t* cfg, uint8_t* state);
void BindScrollBar_HistDataTable(const uint8_t* barCfg, uint8_t* barState);
void Release_HistDataTable(const uint8_t* cfg, uint8_t* state);

// Other entry points.
void SetTimeRange_HistDataTable(ScrRec* r, const uint8_t* cfg, uint8_t* state);
int CopySelRecs_HistDataTable(const uint8_t* cfg, uint8_t* state, uint8_t* buf);
uint32_t GetTopRecStamp_HistDataTable(const uint8_t* cfg, uint8_t* state);
int GetHeldRecStamp_HistDataTable(const uint8_t* cfg, uint8_t* state, uint32_t* stamp);
// Binary search of a text-kind-15 table (count pairs per language): the text offset, -1 when
// the value is not there.
int32_t FindValueTextOfs(const uint8_t* table, uint32_t count, uint32_t language, uint32_t value);
void FilterRecs_HistDataTable(const uint8_t* cfg, uint8_t* state);
// The filter block's read reply (PanelTask).
int HistDataTableFilterReply(ScrRec* r, const uint8_t* cfg, uint8_t* state, int ok);

void RegisterHistDataTableObject();
