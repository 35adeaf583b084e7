#pragma once
// The logged-alarms text file, the alarm counts file and the alarm mail texts: their writers,
// the merged listing and the reader that loads such a file back into a data set.
#include <cstdint>

#include "engine/logging/data_src.h"
#include "file_req.h"

struct AlarmMergeEntry {
  int32_t kind;       // -1 not yet seen, -2 consumed, 1 activation, 0 lone return, 2 lone acknowledgement
  int32_t returnRel;  // records to the paired return, -1 none
  int32_t ackRel;     // records to the paired acknowledgement, -1 none
};
static_assert(sizeof(AlarmMergeEntry) == 12);

// Alarm option word bits (AlarmBlock word 528) the texts read.
constexpr uint16_t ALARM_OPT_LINE_NUMBERS = 0x0001, ALARM_OPT_SUBSECOND = 0x0002, ALARM_OPT_CATEGORY = 0x0800,
                   ALARM_OPT_LEVEL = 0x1000, ALARM_OPT_SHORT_TEXT = 0x2000, ALARM_OPT_MERGED = 0x4000;

void SetAlarmLineNumbering(bool on);
bool AlarmLineNumbering();

// Writes the separator and "R-Code"; null when it does not fit.
char16_t* AppendRCodeTitle(char16_t* out, char16_t* end);
// " (name value; name ?)" for the data words whose bit is set in `mask`. names[i] is a counted
// text (or null), values the record's words.
char16_t* AppendAlarmDataWords(uint32_t count, uint32_t mask, const uint8_t* const* names, uint32_t valid,
                               const uint32_t* values, char16_t* out, char16_t* end);

void BuildAlarmMergeTable(uint32_t count, const uint8_t* recs, AlarmMergeEntry* entries);
void FindAlarmClearAndAck(uint32_t count, const uint8_t* recs, uint32_t index, int32_t* ret, int32_t* ack);

// Parses `lines` record lines from text (at most `budget` characters) into records of recSize
// bytes; 0, or -13 when a line is not in the format.
int ParseAlarmLines(const char16_t* text, uint32_t budget, uint32_t lines, uint32_t recSize, uint8_t* first,
                    uint32_t dateFormat, uint32_t timeFormat, uint32_t typeFlags, uint32_t* used = nullptr);

// Mail texts: bytes written including the terminating zero(s), at most capChars characters.
uint32_t FormatAlarmMailText(const uint8_t* def, const uint8_t bcdDate[3], const uint8_t bcdTime[3], char16_t* out,
                             uint32_t capChars);
uint32_t FormatWordAlarmMailText(const uint8_t* def, const uint8_t bcdDate[3], const uint8_t bcdTime[3],
                                 char16_t* out, uint32_t capChars);

// FileOperationTask handlers.
int ExportAlarmLog_FileTsk(FileOpReq* req);
int LoadAlarmLog_FileTsk(FileOpReq* req);
int ExportAlarmCounts_FileTsk(FileOpReq* req);
void InstallAlarmTextHandlers();

// File mail (mail requests); 0.
int MailFile(int kind, int logger, const char16_t* path, void* data, uint32_t size);
