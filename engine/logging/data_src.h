#pragma once
// The data-source services that FileOperationTask reaches through its DataSrcServiceTable: a
// source's definition as one block (a file format: recipe and logged-data files store it),
// and its records selected by time and handed out in chunks of at most 256 KB. Sources: the
// data loggers, the alarm log, the alarm counts, the recipe blocks and the operation log. All
// services run on the file task's thread and share one DataSrcState; every refusal is -1.
#include <cstddef>
#include <cstdint>

// The first argument of every service: the low 8 bits choose source and service; codes 127,
// 128, 131 and 132 carry a logger or recipe id in bits 8-15.
enum DataSrcCode : uint32_t {
  DSC_DL_DEF_SIZE = 0, DSC_DL_DEF = 1, DSC_DL_SELECT = 2, DSC_DL_READ = 3,
  DSC_ALARM_DEF_SIZE = 4, DSC_ALARM_DEF = 5, DSC_ALARM_SELECT = 6, DSC_ALARM_READ = 7,
  DSC_COUNTS_SELECT = 8, DSC_COUNTS_READ = 9,
  DSC_RCP_DEF_SIZE = 10, DSC_RCP_DEF = 11, DSC_RCP_SELECT = 12, DSC_RCP_READ = 13, DSC_RCP_WRITE = 14,
  DSC_OP_DEF_SIZE = 15, DSC_OP_DEF = 16, DSC_OP_SELECT = 17, DSC_OP_READ = 18,
  DSC_CUR_DL_DEF_SIZE = 116, DSC_CUR_DL_DEF = 117, DSC_CUR_DL_SELECT = 118, DSC_CUR_DL_READ = 119,
  DSC_CUR_RCP_DEF_SIZE = 120, DSC_CUR_RCP_DEF = 121, DSC_CUR_RCP_SELECT = 122, DSC_CUR_RCP_READ = 123,
  DSC_CUR_RCP_WRITE = 124,
  DSC_ALARM_SELECT_PAIR = 125, DSC_OP_SELECT_PAIR = 126,
  DSC_DL_ID_DEF_SIZE = 127, DSC_DL_ID_DEF = 128, DSC_DL_ID_SELECT = 129, DSC_DL_ID_READ = 130,
  DSC_RCP_ID_DEF_SIZE = 131, DSC_RCP_ID_DEF = 132, DSC_RCP_ID_SELECT = 133, DSC_RCP_ID_READ = 134,
  DSC_RCP_ID_WRITE = 135,
};

// The step reached (DataSrcState::step).
enum DataSrcStep : int32_t {
  DSS_NONE = -1,
  DSS_DL_SIZED = 0, DSS_DL_SELECTED = 2, DSS_ALARM_SIZED = 4, DSS_ALARM_SELECTED = 6, DSS_COUNTS_SELECTED = 8,
  DSS_RCP_SIZED = 10, DSS_RCP_SELECTED = 12, DSS_OP_SIZED = 15, DSS_OP_SELECTED = 17,
};

constexpr uint32_t DATA_SRC_CHUNK_BYTES = 262144;  // the largest chunk
constexpr uint32_t DATA_SRC_MAX_CHUNKS = 128;
constexpr uint32_t DATA_SRC_OP_CHUNK_BYTES = 262140;  // 3,855 operation-log records
constexpr uint32_t DATA_SRC_TEXT_FILL = 261120;       // a text chunk ends once past this
constexpr uint32_t ALARM_DEF_BLOCK_LIMIT = 262144;

// Answer of a definition size: the size, one chunk, the size again.
struct SizeInfo {
  uint32_t size, chunks, sizeAgain;
};
// Answer of a select: total bytes, chunk count, then each chunk's bytes (loggers, recipes, the
// operation log); for the alarm log and counts the record (line) count and 128.
struct ChunkInfo {
  uint32_t total, chunks;
  uint32_t chunkBytes[DATA_SRC_MAX_CHUNKS];
};

struct DataSrcState {
  int32_t step = DSS_NONE;
  int32_t index = -1;           // the selected (or sized) logger or recipe; -1 all of them
  uint32_t nextChunk = 0, chunks = 0;
  int32_t first = -1, current = -1;  // record indexes, oldest = 0 (text chunks: the next one)
  uint32_t count = 0;
  uint8_t* currentRec = nullptr;
  uint32_t recSize = 0, chunkSize = 0;
  // The selection's ring as it stood when it was made: its slots stay fixed.
  uint8_t* base = nullptr;
  uint32_t cap = 0, writePos = 0;
  bool wrapped = false;
  bool lastSent = false;  // text chunks: the last one went out
  uint32_t lastStamp = 0;
  uint32_t chunkBytes[DATA_SRC_MAX_CHUNKS] = {};
};
DataSrcState& DataSrc();
// Start of a run: no step, no current logger or recipe.
void ResetDataSrc();

intptr_t GetDataSrcDefSize(intptr_t code, SizeInfo* size);
intptr_t GetDataSrcDef(intptr_t code, intptr_t chunk, intptr_t size, void* out);
// range: a TimeRangeQuery for codes 2, 6, 17 and 129, a {from, to} pair of seconds for 118,
// 125 and 126 (null: all records); not read by the others.
intptr_t SelectDataSrcRecs(intptr_t code, intptr_t index, const void* range, ChunkInfo* answer);
// out: at least the chunk's bytes (text chunks: DATA_SRC_CHUNK_BYTES).
intptr_t ReadDataSrcRecs(intptr_t code, intptr_t index, intptr_t chunk, const ChunkInfo* selection, void* out);
intptr_t WriteDataSrcRecs(intptr_t code, intptr_t index, intptr_t chunk, const ChunkInfo* selection, const void* in);
// The index with that id (DlDef byte 20, recipe configuration byte 8), which becomes the
// current one; -1 none.
intptr_t FindDlIndxById(intptr_t id);
intptr_t FindRcpIndxById(intptr_t id);

// The types the file task's handlers call the table's words by.
using GetDataSrcDefSizeFn = intptr_t (*)(intptr_t, SizeInfo*);
using GetDataSrcDefFn = intptr_t (*)(intptr_t, intptr_t, intptr_t, void*);
using SelectDataSrcRecsFn = intptr_t (*)(intptr_t, intptr_t, const void*, ChunkInfo*);
using ReadDataSrcRecsFn = intptr_t (*)(intptr_t, intptr_t, intptr_t, const ChunkInfo*, void*);
using WriteDataSrcRecsFn = intptr_t (*)(intptr_t, intptr_t, intptr_t, const ChunkInfo*, const void*);
using FindIndxByIdFn = intptr_t (*)(intptr_t);

// The line writers of the alarm-log and alarm-counts texts (logged-alarms text file). Each
// writes UTF-16 text from `out`, never past `end`, and returns the end of what it wrote, or
// null when its text does not fit before `end` (then nothing counts).
struct AlarmMergeEntry;
char16_t* WriteAlarmFileHeader(char16_t* out, char16_t* end, int full);
char16_t* ExportAlarmRecs(uint32_t lineNumber, const uint8_t* rec, char16_t* out, char16_t* end, int full,
                          const AlarmMergeEntry* merge);
char16_t* WriteAlarmCountsHeader(char16_t* out, char16_t* end);
char16_t* FormatAlarmCountLine(uint32_t alarmIndex, char16_t* out, char16_t* end);

// The writers the text chunks call (tests put their own; null restores the ones above).
struct AlarmTextWriters {
  char16_t* (*header)(char16_t* out, char16_t* end, int full);
  char16_t* (*line)(uint32_t lineNumber, const uint8_t* rec, char16_t* out, char16_t* end, int full,
                    const AlarmMergeEntry* merge);
  char16_t* (*countsHeader)(char16_t* out, char16_t* end);
  char16_t* (*countLine)(uint32_t alarmIndex, char16_t* out, char16_t* end);
};
void SetAlarmTextWriters(const AlarmTextWriters* writers);
