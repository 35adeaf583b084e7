#pragma once
// Data-log tables: a logger's records written as UTF-16 text a spreadsheet opens (a row per
// record or a row per column), the recipe lines that share the field rules, and the load of
// a row-per-record table back into a data set.
#include <cstddef>
#include <cstdint>

struct FileOpReq;

// The parsed logger definition block (the data-source service's code 117). Pointers into the
// caller's block; a logger record has its channel records right behind it.
struct DefView {
  uint32_t version = 0;
  uint32_t loggers = 0;
  uint8_t dateFormat = 1, timeFormat = 1;
  uint16_t reserved = 0;
  const uint8_t* logger = nullptr;    // the first logger record
  const uint8_t* channels = nullptr;  // its first channel record
};
// Logger record and channel record fields (offsets inside them).
namespace dlview {
constexpr size_t kCapacity = 48, kNumber = 56, kMode = 57, kSubAt = 58, kChannels = 60, kRecSize = 62,
                 kMarker = 64, kLoggerBytes = 68;
constexpr size_t kName = 0, kNameBytes = 48, kPos = 48, kMostChars = 50, kScaled = 51, kType = 52, kKind = 53,
                 kFormat = 52, kWidth = 58, kGain = 60, kOffset = 64, kChannelBytes = 68;
}  // namespace dlview

// 0, or -1 when a marker is missing or a record runs past `size`. A version-1 block's date
// and time formats become the ones the export texts use.
int ParseDlDef(const uint8_t* block, uint32_t size, DefView* view);

// Columns of the date and the time in a line of C channels (system settings 283 and 366).
void GetDlDateTimeCols(uint32_t channels, uint32_t* d, uint32_t* t);
struct DlLineLens {
  uint32_t header, line;
};
DlLineLens EstimateDlLineLens(const uint8_t* logger, const uint8_t* channels);
uint32_t GetDlMaxFieldWidth(const uint8_t* logger, const uint8_t* channels);
// One channel's text width (the rule the estimates use).
uint32_t DlChannelWidth(const uint8_t* channel);

// One record line into [out, end): the end of what was written, or null when it does not fit
// (then nothing counts). recSize bounds every read of the record.
char16_t* FormatDlRecLine(uint32_t channels, const uint8_t* chans, const uint8_t* rec, uint32_t recSize,
                          char16_t* out, char16_t* end, bool subSec, uint32_t subOffset, uint32_t d, uint32_t t);
// The row-per-column fields: one field and its separator; null when it does not fit.
char16_t* FormatDlDateRow(const uint8_t* rec, char16_t* out, char16_t* end);
char16_t* FormatDlTimeRow(const uint8_t* rec, char16_t* out, char16_t* end);
char16_t* FormatDlSubSecRow(const uint8_t* rec, uint32_t recSize, uint32_t subOffset, char16_t* out, char16_t* end);
char16_t* FormatDlChannelRow(const uint8_t* channel, const uint8_t* rec, uint32_t recSize, char16_t* out,
                             char16_t* end);

// Recipe definition blocks: per recipe its 56-byte head and channel records of 76 (second
// word not 0) or 68 bytes.
struct RcpDefView {
  uint32_t recipes = 0;
  uint32_t channelBytes = 68;
  const uint8_t* head = nullptr;      // the first recipe's head
  const uint8_t* channels = nullptr;  // its channel records
  uint32_t channelCount = 0;
};
int ParseRcpDef(const uint8_t* block, uint32_t size, RcpDefView* view);
DlLineLens EstimateRcpLineLens(const RcpDefView& view);
char16_t* FormatRcpRecLine(const RcpDefView& view, const uint8_t* rec, uint32_t recBytes, char16_t* out,
                           char16_t* end);

// The file task's handlers (kinds 4, 23, 53, 29).
int ExportDl_FileTsk(FileOpReq* req);
int ExportDlCsv_FileTsk(FileOpReq* req);
int ExportHistTable_FileTsk(FileOpReq* req);
int LoadDlCsv_FileTsk(FileOpReq* req);
void InstallDlExportHandlers();
// The export's selection, markers and period loop around another file form: writer gets the
// logger's definition block, the selected records and whether an existing file is appended to.
using DlFileWriter = intptr_t (*)(FileOpReq* req, const uint8_t* def, const uint8_t* recs, uint32_t n,
                                  uint32_t recSize, bool appendable);
intptr_t ExportDlWith(FileOpReq* req, DlFileWriter writer);
// Sets the status, reports a failure unless the request is quiet, posts the record back; 0.
int FinishDlReq(FileOpReq* req, intptr_t status);

// The load's line parser: `lines` lines from text (maxChars characters at most) into records
// of recSize bytes from `first`, over the project's 36-byte channel records; 0, or -13 at the
// first line that does not parse. *used: the characters taken.
int ParseDlCsvLines(const char16_t* text, uint32_t maxChars, uint32_t lines, const uint8_t* chans,
                    uint32_t channels, uint32_t recSize, uint8_t* first, bool subSec, uint32_t subOffset, uint32_t d,
                    uint32_t t, uint32_t* used);

// The history data table's listing for the record export (kind 23): its source count (with
// option bits 0x0100 or 0x0010) or its index list.
int GetListedRecs_HistDataTable(const uint8_t* cfg, const uint8_t* state, uint32_t* count, const uint32_t** list);
int CopySelRecs_HistDataTable(const uint8_t* cfg, uint8_t* state, uint8_t* buffer);
