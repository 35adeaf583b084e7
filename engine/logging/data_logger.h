#pragma once
// Data loggers: each samples a block of PLC words by period, by the clock, on fast ticks or on
// demand, stamps it with the panel clock and appends it to its ring under its DlLock. MainTask
// drives the sampling, stores the reads that come back, writes the buffer-full signal to the
// PLC and tells PanelTask of each new sample. A definition whose places or sizes do not fit
// leaves its logger inactive for the run (one run-log line).
#include <cstddef>
#include <cstdint>

#include "dl_records.h"

constexpr uint32_t DL_MAX_LOGGERS = 64;

// MSG_LOGGER_LOAD: records (oldest first) that the file task hands to a logger; MainTask sets
// done to 1 once they are in the ring.
struct DlLoadMsg {
  uintptr_t msgId;  // MSG_LOGGER_LOAD
  uintptr_t sender;
  uintptr_t number;
  uintptr_t count;
  const uint8_t* records;
  uint8_t done;
};

// MainTask.
void InitDataLogger(int clear);
void TickDataLoggers(int mode);  // 0 every second, 2 at second 00 of each minute
void TickDataLoggersMode3();
void OnDlRead(void* req);
void OnDlFullNoticeDone(void* req);
void LoadDlRecords(void* msg);
// PLC event actions 6 and 7, function keys (logger numbers).
void TriggerDlRead(uint32_t number);
void ClearDl(uint32_t number);
void ClearAllDl();
// A macro's sample for the logger at `index`: 0 when size is above what the logger accepts
// (or there is no such logger), else 1 with the record stored.
int SampleDlNow(uint32_t index, const uint8_t* data, uint32_t size);
// The stamp a macro command hands over for the next sample of logger `index`: BCD second,
// minute, hour, 0 and BCD day, month, year, weekday.
void SetDlMacroStamp(uint32_t index, const uint8_t time[4], const uint8_t date[4]);
bool DlMacroStampPending(uint32_t index);
// The stamp's bytes as they stand (true when it is pending), and a store that sets the pending
// flag only for a complete stamp.
bool GetDlMacroStamp(uint32_t index, uint8_t time[4], uint8_t date[4]);
void StoreDlMacroStamp(uint32_t index, const uint8_t time[4], const uint8_t date[4], bool pending);

// The loggers of the run.
uint32_t DlCount();
const uint8_t* DlDefOf(uint32_t index);
DlRuntime* DlRuntimeOf(uint32_t index);  // null past the count
bool DlActive(uint32_t index);
bool DlFastTick();
// The logger's index for its number through the project's map (255 none).
uint8_t DlIndexOfNumber(uint32_t number);
// The valid records of a logger's ring.
uint32_t GetLoggerRecCount(uint32_t index);
// Takes (and releases) every logger's DlLock, for a copy of the retentive area.
void LockAllDataLoggers();
void UnlockAllDataLoggers();

// The scheduled export's result for a logger (the file side): its state byte and, when the
// export covered records, the time and sub-second count of the newest one; under DlLock and
// through to FRAM like every other change of the ring state.
void SetDlExportResult(uint32_t index, uint8_t exportState, uint32_t markerTime, uint8_t markerSub);

// Small operations.
uint16_t& DlCtrlWord();
bool TestDlCtrlBit(uint8_t bit);
// A sample stamp at rec: seconds, BCD time, BCD date; the data position.
size_t PackDlStamp(uint8_t* rec, uint32_t secs, const uint8_t bcdTime[3], const uint8_t bcdDate[3]);
// An alarm-style stamp: seconds, BCD time, the sub-second byte, BCD date; the data position.
size_t PackDlAlarmStamp(uint8_t* rec, uint32_t secs, const uint8_t bcdTime[3], uint8_t sub, const uint8_t bcdDate[3]);
// Clears the busy byte of the logger request a message points to (word 1).
void ClearDlReqBusy(void* msg);
// What the macro text commands read of logger id (below 64): its definition, the project's
// channel-definition area (the definition's table offset counts from its start), its newest
// record (each with the bytes readable there) and its status word; 0 when the id names no logger.
struct DlSourceView {
  const uint8_t* def;
  size_t defBytes;
  const uint8_t* channels;
  size_t channelBytes;
  const uint8_t* newest;
  size_t newestBytes;
  uint16_t status;
};
int DlSourceViewOf(uint16_t loggerId, DlSourceView* out);
// The logger's channel-definition table (36-byte records, in the block at the image base),
// null when the channels lie outside the project.
const uint8_t* DlChannelTable(uint32_t index, uint32_t channels);
void PostDlLoadedNotice(uint32_t index);
// Empties one logger's ring without a notice.
void ResetDlState(uint32_t index);
void FreeDlBlock(void* p);
// The record buffers of the run back to the kernel pool (a stop; the next start takes new ones).
void FreeDataLoggerBuffers();

// The last second (seconds since 2000) of the export period of `code` that holds t; 0 for a
// code without a period.
uint32_t GetExportPeriodEnd(uint32_t code, uint32_t t);
