#pragma once
// What requests and local memory use of the parts built later (each a weak stand-in in
// engine/core/req_waiting.cpp until its owner links; see docs/waiting.md).
#include <cstddef>
#include <cstdint>

// Data loggers: the address of word k of a logger's newest sample (0: none), the sample
// buffer of its run-time record behind the time header, and its 16-bit run-time counter.
int GetDlNewestWordPtr(uint8_t loggerId, uint32_t word, uint16_t** out);
uint16_t* DlSampleWords(uint8_t loggerIndex, size_t* words);
uint16_t* DlRunCounter(uint8_t loggerIndex);
uint8_t DlIndexOfId(uint8_t id);
// Macro operands: the 16-bit cell an operand names (null outside its area).
uint16_t* GetMcrOperandWordPtr(uint8_t kind, uint16_t modifier, uint32_t address);
// Request completion (mode 1 MainTask's check, 2 PanelTask's path): 1 succeeded.
int ExecObjAction(void* rec, int mode);
void ShowLinkError(void* rec, const uint8_t* desc, uint16_t status);
// Alarms, loggers and the record table: replies handled on the caller's thread.
void OnDlRead(void* rec);
void OnDlFullNoticeDone(void* rec);
void ProcRecTabCmd(void* rec);
// Triggers: the read of a screen's trigger record again through its link (1 sent), and the
// read at once of a local one with the notification of its objects.
int ReReadScrTrigger(struct ScrRec* r, uint16_t trigger);
void ReadScrTriggerNow(struct ScrRec* r, uint16_t trigger);
// Built-in windows: the message window for a recipe file request (0 refused).
int BeginSysWindow8012(uint16_t code);
// Data-logger definitions: how many loggers the project configures and the id of logger i.
uint32_t DlConfiguredCount();
uint8_t DlDefId(uint32_t logger);
void BuildLoggerIndexMap();
