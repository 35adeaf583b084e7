// Stand-ins for what requests and local memory use of the parts built later (see
// docs/waiting.md). Each is weak: its owner's definition replaces it when linked.
#include <cstddef>
#include <cstdint>

#include "engine/core/local_device_waiting.h"

#define WAITING __attribute__((weak))

// Waiting for the loggers: no logger holds a sample, so their local types fail.
WAITING int GetDlNewestWordPtr(uint8_t, uint32_t, uint16_t** out) {
  *out = nullptr;
  return 0;
}
WAITING uint16_t* DlSampleWords(uint8_t, size_t* words) {
  *words = 0;
  return nullptr;
}
WAITING uint16_t* DlRunCounter(uint8_t) { return nullptr; }
WAITING uint32_t DlConfiguredCount() { return 0; }
WAITING uint8_t DlDefId(uint32_t) { return 255; }
// Waiting for the macros: no operand resolves.
WAITING uint16_t* GetMcrOperandWordPtr(uint8_t, uint16_t, uint32_t) { return nullptr; }
// Waiting for the link-error window: a failure shown at once leaves only the status registers.
WAITING void ShowLinkError(void*, const uint8_t*, uint16_t) {}
// Waiting for the alarms, loggers and the record table: the local reply is dropped.
WAITING void OnDlRead(void*) {}
WAITING void OnDlReadFailed(void*) {}
WAITING void ProcRecTabCmd(void*) {}
// Waiting for the triggers: no trigger is read again.
WAITING int ReReadScrTrigger(ScrRec*, uint16_t) { return 0; }
WAITING void ReadScrTriggerNow(ScrRec*, uint16_t) {}
