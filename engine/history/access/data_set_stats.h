#pragma once
// Data-set copies and column statistics for the macros' data-set commands. They run on
// MacroTask and take no lock: only MacroTask and the file task change data sets, and the
// macros wait for the file task.
#include <cstdint>

struct DataSet;

// The copy command's range: mode 0 everything, 1 by time; 1-based day and month, the year
// field and the calendar as the project's calendar flag says.
struct DataSetCopyRange {
  uint16_t mode, unused;
  uint16_t fromSecond, fromMinute, fromHour, fromDay, fromMonth, fromYear;
  uint16_t toSecond, toMinute, toHour, toDay, toMonth, toYear;
};
static_assert(sizeof(DataSetCopyRange) == 28);

constexpr uint32_t DS_STAT_MAX = 1, DS_STAT_MIN = 2, DS_STAT_SUM = 3, DS_STAT_AVG = 4;

// 1 and the 32-bit value (16-bit types in the low half, floats as their bits), or 0 with *out
// untouched.
int DataSetStatistic(uint32_t set, uint32_t statistic, uint32_t column, uint32_t* out);
// 1, or 0 when refused (a refused free target stays free; a pool failure empties the target).
int CopyDataSet(uint32_t a, uint32_t b, const DataSetCopyRange* range);
int CopyAllDataSetRecs(const DataSet& a, DataSet& b);
int CopyDataSetRecsByTime(const DataSet& a, DataSet& b, const DataSetCopyRange& range);
// Event 104 for the data set to PanelTask.
void PostNotifyEvent104(uint32_t set);

// Column operations over `count` records of `recSize` bytes; `chan` is the channel's 36-byte
// descriptor. 1, or 0 for an unhandled type, no record or a value outside the record.
int DataSetColMax(const uint8_t* chan, const uint8_t* recs, uint32_t count, uint32_t recSize, uint32_t* out);
int DataSetColMin(const uint8_t* chan, const uint8_t* recs, uint32_t count, uint32_t recSize, uint32_t* out);
int DataSetColAvg(const uint8_t* chan, const uint8_t* recs, uint32_t count, uint32_t recSize, uint32_t* out);
int DataSetColMedian(const uint8_t* chan, const uint8_t* recs, uint32_t count, uint32_t recSize, uint32_t* out);
int DataSetColMax_bySet(const uint8_t* chan, const DataSet& set, uint32_t* out);
int DataSetColMin_bySet(const uint8_t* chan, const DataSet& set, uint32_t* out);
int DataSetColAvg_bySet(const uint8_t* chan, const DataSet& set, uint32_t* out);
int DataSetColMedian_bySet(const uint8_t* chan, const DataSet& set, uint32_t* out);
int DataSetColSum(const uint8_t* chan, const DataSet& set, uint32_t* out);

// Values are 16-bit for types 0, 2 and 14, 32-bit for 1, 3, 6 and 15. The median also lands
// in *out; 0 for no value or another type.
uint32_t MedianByDataType(uint32_t* out, uint32_t type, const void* values, uint32_t count);
// Ascending, in place, by the type's comparison.
void SortByDataType(uint32_t type, void* values, uint32_t count);
