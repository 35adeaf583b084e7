#pragma once
// What every history object of a screen shares: the show condition and user-level rules of
// its condition record, how logger and data-set events change its records, the go-to-time
// move of message 215 under the logger's lock, and the cursor read-out of the date dialogs.
// Everything runs on PanelTask.
#include <cstddef>
#include <cstdint>

struct ScrRec;

constexpr uint16_t HIST_OBJ_DATA_TABLE = 50, HIST_OBJ_TREND_GRAPH = 52, HIST_OBJ_RADAR_CHART = 79;

// ObjCondRec, 8 bytes in the screen's condition table (index 0 = none).
namespace condrec {
constexpr size_t kShowValue = 1, kSecurity = 2, kLevel = 3, kBitTest = 4, kBit = 5, kSize = 8;
}
// The object's condition record of the screen; null for index 0 or a screen without the table.
const uint8_t* HistCondRec(const ScrRec* r, uint16_t condIndex);
// Visibility at screen open: shown without a record, or with security on and the user level
// at least the required one.
uint8_t HistInitialVisible(const uint8_t* cond);

// Object events that history objects share.
constexpr uint32_t HIST_EV_SHOW_BIT = 5, HIST_EV_USER_LEVEL = 100, HIST_EV_RECS_ADDED = 101,
                   HIST_EV_LOG_CLEARED = 102, HIST_EV_RECS_REWRITTEN = 103, HIST_EV_SET_CHANGED = 104,
                   HIST_EV_SET_FREED = 112;

// The object's own part of the common rules; null members take the defaults.
struct HistNotifyPart {
  uint8_t* visible = nullptr;  // the object's visibility byte
  // 101, 103, 104: count again and place the view; the redraw kind (default 1).
  int32_t (*recount)(const uint8_t* cfg, uint8_t* state, uint32_t event) = nullptr;
  // 102, 112: drop the records (count and cursor 0); redrawn with kind 1.
  void (*forget)(const uint8_t* cfg, uint8_t* state, uint32_t event) = nullptr;
  bool ignoreClear = false;  // the object ignores 102 (the trend graph's option)
};
// The common answer to an event: redraw kind 0 nothing, 1 redraw, 3 hide, 4 show; -1 when the
// event is not one of the shared ones (the object's own Notify goes on).
int32_t HistCommonNotify(const uint8_t* cond, const HistNotifyPart& part, const uint8_t* cfg, uint8_t* state,
                         uint32_t event, const void* data, uint32_t len);

// The go-to-time part of an object type.
struct HistGoToPart {
  // The object's source (DataLogId).
  uint32_t (*dataLogId)(const uint8_t* cfg, uint8_t* state) = nullptr;
  // Places the view on the found record, under the logger's lock; 1 when the view moved.
  int (*place)(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t index, uint32_t stamp,
               uint32_t mode) = nullptr;
  // Modes 1 and 2 of message 215 (the history data table's filter dates), which take no search;
  // null: every mode goes through the search and place.
  void (*filterDate)(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t mode) = nullptr;
};
// Installed by the history data table (50), trend graph (52) and radar chart (79); null
// removes. The engine's GoToTime_ entries of message 215 route to it.
void SetHistGoToPart(uint16_t type, const HistGoToPart* part);
const HistGoToPart* GetHistGoToPart(uint16_t type);
// The shared move: counts, searches (at or just before, tenth count 0) and reads the found
// stamp under a logger source's lock; an empty source or a time outside its first and last
// stamps leaves the view. The object and its bound scroll bar are redrawn after the lock is
// left. 1 when the view moved.
int HistGoToTime(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t secs, uint32_t mode,
                 const HistGoToPart& part);

// The per-type cursor stamp (seconds, 0 when there is no record); installed for 50, 52, 79.
using HistCursorReader = uint32_t (*)(const uint8_t* cfg, uint8_t* state);
void SetHistCursorReader(uint16_t type, HistCursorReader reader);
// The cursor time of object `index` of the screen: 0 for other types.
uint32_t GetHistCursorSecs(ScrRec* r, uint16_t index);
// out: year field, month, day.
void GetHistCursorDate(ScrRec* r, uint16_t index, uint16_t out[3]);
// out: year field, month, day, hour, minute, second.
void GetHistCursorDateTime(ScrRec* r, uint16_t index, uint16_t out[6]);

// Message 215's entries (mode: the history data table's 0 go to, 1 from date, 2 to date).
void GoToTime_HistDataTable(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t secs, uint32_t mode);
void GoToTime_TrendGraph(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t secs, uint32_t unused);
void GoToTime_HRadarChart(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t secs, uint32_t unused);
