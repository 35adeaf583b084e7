// Stand-ins for what requests and local memory use of the parts built later (see
// docs/waiting.md). Each is weak: its owner's definition replaces it when linked.
#include <cstddef>
#include <cstdint>

#include "engine/core/local_device_waiting.h"

#define WAITING __attribute__((weak))

// Waiting for the macros: no operand resolves.
WAITING uint16_t* GetMcrOperandWordPtr(uint8_t, uint16_t, uint32_t) { return nullptr; }
// Waiting for the record table: the local reply is dropped.
WAITING void ProcRecTabCmd(void*) {}
