#pragma once
// The alarm display object (type 53): its configuration read in place, its typed run-time state,
// the lists it shows (the alarm history, the alarm counts, the active alarms, the moving sign),
// the PLC's filter of the history, the sorting, and its answers to object events. Runs on
// PanelTask.
#include <cstddef>
#include <cstdint>

#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_records.h"
#include "req_slot.h"

constexpr uint8_t ALD_MODE_HISTORY = 0, ALD_MODE_COUNTS = 1, ALD_MODE_ACTIVE = 2, ALD_MODE_MARQUEE = 3;
constexpr uint8_t ALD_LIST_WAITING = 0, ALD_LIST_READY = 1, ALD_LIST_READ_AT_OPEN = 2;
constexpr uint8_t ALD_KEY_DATE = 0, ALD_KEY_TIME = 1, ALD_KEY_CATEGORY = 2, ALD_KEY_LEVEL = 3, ALD_KEY_TEXT = 4,
                  ALD_KEY_STATE = 5, ALD_ORDER_REVERSE = 0x80;
constexpr uint32_t ALD_ACTIVE_MAX = 512;

// Options A (offset 94).
constexpr uint16_t ALD_A_RECOVERIES = 0x0002, ALD_A_ALL_CATEGORIES = 0x0004, ALD_A_ACKS = 0x0008,
                   ALD_A_FILTER_ON_TRIGGER = 0x0010, ALD_A_FILTER_DATES = 0x0020, ALD_A_FILTER_TIMES = 0x0040,
                   ALD_A_FILTER_AT_OPEN = 0x0100, ALD_A_ACK_WINDOW = 0x0200, ALD_A_BLINK = 0x0400,
                   ALD_A_LEVEL_COLOUR = 0x0800;
// Options B (offset 96), the ones the lists use.
constexpr uint16_t ALD_B_ONE_ROW_PER_OCCURRENCE = 0x0800;
// Filter flags (filter block word 0).
constexpr uint16_t ALD_F_ID = 0x0001, ALD_F_TIME = 0x0002, ALD_F_KINDS = 0x0004, ALD_F_CATEGORY = 0x0008,
                   ALD_F_LEVEL = 0x0010, ALD_F_TEXT = 0x0020, ALD_F_REPORT = 0x8000;

constexpr size_t ALARM_DISPLAY_CFG_SIZE = 316;
class AlarmDisplayCfg : public FixedRec<ALARM_DISPLAY_CFG_SIZE> {
 public:
  using FixedRec::FixedRec;
  uint16_t Type() const { return U16<0>(); }
  void ObjRect(int32_t r[4]) const { r[0] = I32<4>(), r[1] = I32<8>(), r[2] = I32<12>(), r[3] = I32<16>(); }
  void ListRect(int32_t r[4]) const { r[0] = I32<32>(), r[1] = I32<36>(), r[2] = I32<40>(), r[3] = I32<44>(); }
  uint16_t FilterDescIndex() const { return U16<92>(); }
  uint16_t OptionsA() const { return U16<94>(); }
  uint16_t OptionsB() const { return U16<96>(); }
  uint32_t FontTable() const { return U32<100>(); }
  uint8_t Mode() const { return U8<104>(); }
  uint8_t TableBase() const { return U8<106>(); }
  uint8_t Category() const { return U8<111>(); }
  uint16_t ReportDescIndex() const { return U16<114>(); }
  uint32_t DataLogId() const { return U32<116>(); }
  uint8_t RowsPerPage() const { return U8<121>(); }
  uint16_t ObjIndex() const { return U16<122>(); }
  uint32_t FilterMacro() const { return U32<124>(); }
  uint16_t FilterMask() const { return U16<128>(); }
  uint16_t TriggerDescIndex() const { return U16<130>(); }
  uint16_t CondIndex() const { return U16<132>(); }
  uint8_t InitialOrder() const { return U8<143>(); }
  uint32_t TableOffset(int i) const {
    switch (i) {
      case 0: return U32<300>();
      case 1: return U32<304>();
      case 2: return U32<308>();
      default: return U32<312>();
    }
  }
  // The history's source: a data set (kind byte 1) or the alarm log.
  bool FromDataSet() const { return (DataLogId() & 0xFF) == 1; }
};

// One entry of the counts, active and moving-sign lists.
struct AlarmListEntry {
  uint8_t kind;  // 0 bit alarm, 1 word alarm
  uint8_t unused;
  uint16_t index;  // into the bit-alarm or word-alarm definitions
};
static_assert(sizeof(AlarmListEntry) == 4);

// The 22 words the PLC's filter block gives.
struct AlarmFilterBlock {
  uint16_t flags;
  uint16_t id;
  uint16_t fromYear, fromMonth, fromDay;
  uint16_t toYear, toMonth, toDay;
  uint16_t fromHour, fromMinute, fromSecond;
  uint16_t toHour, toMinute, toSecond;
  uint16_t kinds;
  uint16_t category;
  uint16_t level1;
  uint16_t text[5];  // 8-bit characters, NUL-ended
};
static_assert(sizeof(AlarmFilterBlock) == 44);

// The 10 words written for each candidate of the report mode.
struct AlarmReportBlock {
  uint16_t one;
  uint16_t id;
  uint16_t kind;
  uint16_t category;
  uint16_t level1;
  uint16_t text[5];
};
static_assert(sizeof(AlarmReportBlock) == 20);

constexpr size_t ALD_TEXT_MAX = 9;

struct AlarmDisplayState {
  uint8_t visible = 0;
  uint8_t order = 0;
  uint16_t marqueeTicks = 0;
  int32_t position = 0;
  int32_t count = 0;
  int32_t touchedRow = 0;
  int32_t hOffset = 0;
  const uint8_t* tables[4] = {};  // bit texts, word texts, bit labels, word labels
  uint32_t tableEntries[4] = {};  // the 32-bit entries each table holds in the project
  const uint8_t* vbarCfg = nullptr;
  uint8_t* vbarState = nullptr;
  const uint8_t* hbarCfg = nullptr;
  uint8_t* hbarState = nullptr;
  uint16_t vbarIndex = 0;
  uint8_t listState = ALD_LIST_READY;
  uint8_t lastTrigger = 0;
  uint8_t blinkOn = 0;
  AlarmFilterBlock filter{};
  uint32_t fromSecs = 0, toSecs = 0;
  uint8_t drawPhase = 0;
  // The trigger reset's zeros: room for a 32-bit trigger (a longer descriptor is refused).
  uint8_t triggerReset[4] = {};
  ReqSlot triggerReq{};
  ReqSlot reportReq{};
  AlarmReportBlock report{};
  // The list: 32-bit record numbers in the history, AlarmListEntry elsewhere. capacity counts
  // the entries allocated.
  void* list = nullptr;
  uint32_t capacity = 0;

  uint32_t* History() { return static_cast<uint32_t*>(list); }
  AlarmListEntry* Entries() { return static_cast<AlarmListEntry*>(list); }
};

// Methods of column 53.
void Init_AlarmDisplay(const uint8_t* cfg, uint8_t* state);
int32_t Notify_AlarmDisplay(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
const PanelRect* GetRect_AlarmDisplay(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetTouchRect_AlarmDisplay(const uint8_t* cfg, uint8_t* state);
void Release_AlarmDisplay(const uint8_t* cfg, uint8_t* state);
void RegisterAlarmDisplayObject();

// The lists.
void BuildAlarmHistoryList(const uint8_t* cfg, AlarmDisplayState* st);
void BuildAlarmList(const uint8_t* cfg, AlarmDisplayState* st);
void ResortAlarmHistory(const uint8_t* cfg, AlarmDisplayState* st);
int CollectActiveAlarms(const uint8_t* cfg, AlarmDisplayState* st);
int CountActiveAlarms();
void ResetView_AlarmDisplay(ScrRec* r, const uint8_t* cfg, AlarmDisplayState* st);
// The object's part of the filter read's reply: 1 when it redrew itself.
int AlarmDisplayFilterReply(ScrRec* r, const uint8_t* cfg, uint8_t* state, int ok);

// The filter macro of the report mode (0 drops the record): RunCmdSync on the current screen's
// macro block; a test installs a spy, null restores the run.
using AlarmFilterMacroFn = intptr_t (*)(uint32_t offset, AlarmDisplayState* st);
void SetAlarmFilterMacro(AlarmFilterMacroFn fn);
