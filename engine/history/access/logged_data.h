#pragma once
// Logged-data access: counts, oldest-first records, spans, time searches with fixed tie-breaks
// and locked copies over the data-logger rings, the data sets and the alarm and operation logs.
// Stateless: every call reads the sources named by LoggedDataSources(). Counts, addresses and
// searches take no lock; the copies take their source's lock.
#include <cstddef>
#include <cstdint>

#include "dl_records.h"

struct LogRing;
struct DataSet;
struct FileOpReq;

// Where the records lie. The engine binds it to its loggers and logs at start; tests point it
// at fixture rings.
struct LoggedDataSrc {
  const uint8_t* const* dlDefs = nullptr;  // per logger position: its DlDef
  uint8_t* const* dlStates = nullptr;      // per logger position: its DlState
  DlRuntime* dlRuntime = nullptr;          // per logger position
  uint32_t dlCount = 0;
  const uint8_t* dataArea = nullptr;  // names and channel tables are counted from here
  size_t dataAreaSize = 0;
  const LogRing* alarmRing = nullptr;      // null: no alarm log
  const uint32_t* alarmAppendCount = nullptr;
  const LogRing* opRing = nullptr;         // null: no operation log
  DataSet* dataSets = nullptr;             // DATA_SET_COUNT entries
};
LoggedDataSrc& LoggedDataSources();
// Binds the alarm log, the operation log and the data sets of the engine (InitDataLogger binds
// the loggers).
void BindEngineLoggedData();

// The slider search's results.
enum SliderSearchResult : int { SLIDER_AT = 0, SLIDER_JUST_BEFORE = 1, SLIDER_OUTSIDE = 2, SLIDER_NONE = 3 };

// Counts, capacities and flags.
uint32_t GetDlRecCount(uint32_t dataLogId);
uint32_t GetDlCapacity(uint32_t dataLogId);
uint32_t IsDlWrapped(uint32_t dataLogId);
uint32_t IsDataSetWrapped();
uint32_t GetAlarmRecCount();
uint32_t GetAlarmOrSetRecCount(uint32_t dataLogId);
uint32_t GetAlarmAppendCount();

// Record addresses: 1 with the address, 0 when the index is not below the count.
int GetDlRecPtr(uint32_t dataLogId, uint32_t index, uint8_t** out);
int GetDlRecFieldPtrById(uint32_t dataLogId, uint32_t index, uint32_t byteOffset, uint8_t** out);
int GetDlRecPtrByIndx(uint32_t logger, uint32_t index, uint8_t** out);
int GetDlRecFieldPtr(uint32_t logger, uint32_t index, uint32_t byteOffset, uint8_t** out);
int GetDataSetRecPtr(uint32_t set, uint32_t index, uint8_t** out);
int GetDataSetRecFieldPtr(uint32_t set, uint32_t index, uint32_t byteOffset, uint8_t** out);
int GetAlarmRecPtr(uint32_t index, uint8_t** out);
int GetAlarmOrSetRecPtr(uint32_t dataLogId, uint32_t index, uint8_t** out);
// 4 bytes into record `index` of a data set, unchecked against the count (null without a buffer).
uint8_t* GetDataSetRecDataPtr(uint32_t set, uint32_t index);
uint8_t* FindDlRecByStampBack(uint32_t dataLogId, uint32_t stamp, int32_t index);

// Spans and offsets (0xFFFFFFFF stands for -1).
uint32_t GetDlTimeSpan(uint32_t dataLogId);
uint32_t GetDataSetTimeSpan(uint32_t set);
uint32_t GetDlTimeSpanTenths(uint32_t dataLogId);
uint32_t GetDlRecTimeOffset(uint32_t dataLogId, uint32_t t);
uint32_t GetDataSetRecTimeOffset(uint32_t set, uint32_t t);
uint32_t GetDlRecTimeOffsetTenths(uint32_t dataLogId, uint32_t t, uint32_t c);

// Searches over n >= 1 records of recSize bytes back to back.
int32_t FindStampAtOrBefore(const uint8_t* recs, uint32_t recSize, uint32_t n, uint32_t t);
int32_t FindStampAtOrAfter(const uint8_t* recs, uint32_t recSize, uint32_t n, uint32_t t);
int32_t FindStampAfter(const uint8_t* recs, uint32_t recSize, uint32_t n, uint32_t t);
int32_t FindDlRecIndxByTime(uint32_t logger, uint32_t ignored, int32_t last, uint32_t t);
int32_t FindDlRecIndxByTimeInRange(uint32_t logger, int32_t a, int32_t b, uint32_t t);
int32_t FindAlarmRecIndxByTime(uint32_t ignored, int32_t last, uint32_t t);
int32_t FindAlarmRecIndxByTimeInRange(int32_t a, int32_t b, uint32_t t);
uint32_t FindDlRecIndxAtOrBefore(uint32_t dataLogId, uint32_t t);
uint32_t FindDataSetRecIndxAtOrBefore(uint32_t set, uint32_t t);
int FindDlRecIndxBySliderPos_AtOrJustBefore3(uint32_t dataLogId, uint32_t t, uint32_t* index, uint32_t c);
int FindDlRecIndxBySliderPos_AtOrJustBefore3_FB(uint32_t set, uint32_t t, uint32_t* index, uint32_t c);
uint32_t FindDlRecIndxByOffset(uint32_t dataLogId, uint32_t offset, uint32_t* stamp);
uint32_t FindDlRecIndxByOffsetTenths(uint32_t dataLogId, int32_t offset, uint32_t* stamp, uint32_t* tenths);
uint8_t* FindLastAlarmRec(uint32_t wordAlarm, uint16_t number);

// Copies (the buffer holds the source's capacity of records); results are record counts.
constexpr uint32_t NO_TENTH_RULE = 255;
uint32_t CopyDlRecsSince(uint32_t logger, uint8_t* buf, uint32_t t, uint32_t c);
uint32_t CopyAlarmRecsSince(uint8_t* buf, uint32_t t, uint32_t c);
uint32_t CopyOpLogRecsSince(uint8_t* buf, uint32_t t);
// The caller holds the logger's lock. buf may be null: the count only.
uint32_t GetDlRecs(uint32_t logger, uint32_t most, uint32_t from, uint32_t to, uint8_t* buf);
// -1 when the export path cannot be built; else the records copied, and *t becomes the period's end.
int32_t GetDlRecsByTime(uint32_t logger, uint8_t* buf, uint32_t* t, FileOpReq* req, uint32_t* next);

// Edits and newest values.
int DeleteDlRec(uint32_t logger, uint32_t index);
int GetDlNewestWordPtr(uint8_t loggerId, uint32_t word, uint16_t** out);
uint32_t GetDlNewestStamp(uint32_t logger);
uint16_t* GetDlWorkBufWordPtr(uint8_t loggerId, uint32_t word);
uint16_t GetDlWorkBufState(uint8_t loggerId);

// The export period's last second (the scheduled log exports).
uint32_t GetExportPeriodEnd(uint32_t code, uint32_t t);
