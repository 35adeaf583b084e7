#pragma once
// The message-log tables: the data-log table (type 51: a data logger's records, each row a
// date, a time and a message chosen by a number in the record) and the operation-log table
// (type 17: the operation log, live or loaded into a data set, each row a date, a time, the
// operated object's description and the logged data). Both scroll vertically and
// horizontally, follow new records and bind scroll bars; their configurations are read in
// place and every field that points into a record or the project is checked first.
#include <cstddef>
#include <cstdint>

struct ScrRec;
struct PanelRect;

constexpr uint16_t OBJ_DATA_LOG_TABLE = 51, OBJ_OPLOG_TABLE = 17;
constexpr size_t DATA_LOG_TABLE_HEAD_BYTES = 136, DATA_LOG_MESSAGE_BYTES = 8, OPLOG_TABLE_HEAD_BYTES = 140;
// The font record at 140 that the 16-bit data texts draw with.
constexpr size_t OPLOG_TABLE_FONT_RECORD_BYTES = 16;
// Option bit of both types: the oldest record first.
constexpr uint8_t LOG_TABLE_OLDEST_FIRST = 0x01;

// Where the two types keep the fields they share after the common head (rectangle 4, frame
// 20, area 32, colours 48..56).
struct LogTableFields {
  uint16_t dateShown, timeShown, fontTable, dateFormat, timeFormat, textOffset, gridH, gridV, header;
  uint16_t cond, dateX, timeX, textX, headerY, headerHeight, rowHeight, objIndex, rows, options;
  uint16_t visibleWidth, totalWidth, dateHeader, timeHeader, textHeader;
};
extern const LogTableFields kDataLogTableFields, kOpLogTableFields;

class LogTableCfg {
 public:
  LogTableCfg(const uint8_t* p, const LogTableFields& f) : p_(p), f_(f) {}
  const uint8_t* data() const { return p_; }
  const PanelRect* ObjRect() const;
  int32_t AreaLeft() const;
  int32_t AreaTop() const;
  int32_t AreaRight() const;
  int32_t AreaBottom() const;
  uint16_t RowColour() const;
  uint16_t HeaderTextColour() const;
  uint16_t HeaderColour() const;
  uint16_t DateColour() const;
  uint16_t GridColour() const;
  bool DateShown() const { return p_[f_.dateShown] != 0; }
  bool TimeShown() const { return p_[f_.timeShown] != 0; }
  uint32_t FontTable() const;
  uint8_t DateFormat() const { return p_[f_.dateFormat]; }
  uint8_t TimeFormat() const { return p_[f_.timeFormat]; }
  uint8_t TextOffset() const { return p_[f_.textOffset]; }
  bool GridH() const { return p_[f_.gridH] != 0; }
  bool GridV() const { return p_[f_.gridV] != 0; }
  bool HeaderShown() const { return p_[f_.header] != 0; }
  uint16_t CondIndex() const;
  int32_t DateX() const;
  int32_t TimeX() const;
  int32_t TextX() const;
  int32_t HeaderTextY() const;
  int32_t HeaderHeight() const;  // 0 without a header
  int32_t RowHeight() const;     // at least 1
  uint16_t ObjIndex() const;
  uint8_t Rows() const { return p_[f_.rows] ? p_[f_.rows] : 1; }
  uint8_t Options() const { return p_[f_.options]; }
  int32_t VisibleWidth() const;
  int32_t TotalWidth() const;
  uint32_t DateHeader() const;
  uint32_t TimeHeader() const;
  uint32_t TextHeader() const;

 private:
  const uint8_t* p_;
  const LogTableFields& f_;
};

// Type 51's own fields.
class DataLogTableCfg : public LogTableCfg {
 public:
  explicit DataLogTableCfg(const uint8_t* p) : LogTableCfg(p, kDataLogTableFields) {}
  uint16_t MessageCount() const;
  uint16_t LoggerPos() const;
  uint16_t NumberOffset() const;
  bool OldestFirst() const { return (Options() & LOG_TABLE_OLDEST_FIRST) != 0; }
  uint16_t MessageColour(uint16_t i) const;
  uint32_t MessageText(uint16_t i) const;
};

// Type 17's own fields.
class OpLogTableCfg : public LogTableCfg {
 public:
  explicit OpLogTableCfg(const uint8_t* p) : LogTableCfg(p, kOpLogTableFields) {}
  uint16_t DescColour() const;
  uint16_t TextGroup() const;
  // Fonts of data kinds 3, 4, 8 and 9 (others: the language's font).
  uint8_t KindFont(uint8_t kind) const;
  const uint8_t* Source() const { return data() + 112; }
  bool FromDataSet() const { return data()[112] == 1; }
  const uint8_t* FontRecord() const { return data() + 140; }
};

// The run-time state of both types.
struct LogTableState {
  uint8_t visible;
  int32_t hOffset;  // 0 or negative
  uint32_t top, count;
  const uint8_t* vbarCfg;
  uint8_t* vbarState;
  int32_t vbarIndex;
  const uint8_t* hbarCfg;
  uint8_t* hbarState;
  int32_t hbarIndex;
  ScrRec* screen;
};
LogTableState* LogTableSt(uint8_t* state);

// Type 51.
void Draw_DataLogTable(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Init_DataLogTable(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetRect_DataLogTable(const uint8_t* cfg, uint8_t* state);
int32_t Notify_DataLogTable(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
void Scroll_DataLogTable(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t value);
int32_t SyncScrollBar_DataLogTable(const uint8_t* cfg, uint8_t* state);
void BindScrollBar_DataLogTable(const uint8_t* barCfg, uint8_t* barState);
void RegisterDataLogTableObject();
// The message of a record (its index), -1 when the number is not below the message count, the
// field lies outside the record or the message outside the project.
int32_t DataLogTableMessage(const uint8_t* cfg, const uint8_t* rec, uint32_t recSize);

// Type 17.
void Draw_OpLogTable(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Init_OpLogTable(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetRect_OpLogTable(const uint8_t* cfg, uint8_t* state);
int32_t Notify_OpLogTable(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
void Scroll_OpLogTable(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t value);
int32_t SyncScrollBar_OpLogTable(const uint8_t* cfg, uint8_t* state);
void BindScrollBar_OpLogTable(const uint8_t* barCfg, uint8_t* barState);
void Release_OpLogTable(const uint8_t* cfg, uint8_t* state);
void Recount_OpLogTable(const uint8_t* cfg, uint8_t* state);
void RegisterOpLogTableObject();

// The data text of a live-log record (a counted 16-bit text, count first) by its data kind;
// returns the count (0: no text). `out` holds OPLOG_DATA_TEXT_CAP + 2 units.
constexpr uint32_t OPLOG_DATA_TEXT_CAP = 60;
uint32_t FormatOpLogData(const uint8_t* rec, uint16_t* out);
// The entry of the operation-log text table for group g, language L and text k.
uint64_t OpLogTextIndex(uint32_t group, uint32_t language, uint32_t text, uint32_t languages, uint32_t perLanguage);
