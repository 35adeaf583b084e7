#pragma once
// Condition triggers: PLC or panel values read periodically, compared with references, and a
// macro started in the background when a trigger's firing rule holds. MainTask owns them.
#include <cstddef>
#include <cstdint>

#include "mcr_req.h"
#include "req_slot.h"

// Comparisons: 0 <, 1 <=, 2 =, 3 >=, 4 >, any other !=. Kinds 0 u16, 1 u32, 2 s16, 3 s32, any
// other a 16-bit packed float against a float reference.
int CompareByKind(uint8_t kind, uint32_t value, uint8_t comparison, uint32_t reference);

// The macro request of a trigger (code 227): byte 4 the trigger index, byte 5 busy while
// MacroTask has it, word 4 the macro's address, word 5 the result MacroTask stores at the end.
struct CondMcrReq {
  uintptr_t code;
  uint8_t index, busy;
  uintptr_t word2, word3;
  uintptr_t macro;
  intptr_t result;
};
// MacroTask reads and writes this record as its own background request.
static_assert(offsetof(CondMcrReq, busy) == offsetof(McrBkgReq, busy));
static_assert(offsetof(CondMcrReq, macro) == offsetof(McrBkgReq, macro));
static_assert(offsetof(CondMcrReq, result) == offsetof(McrBkgReq, result));
static_assert(sizeof(CondMcrReq) >= sizeof(McrBkgReq));

// A value read: a request record for the routing (id 6, the read descriptor, its data; the
// trigger index in byte 18 and the group flag in byte 19), then the engine's own fields.
struct CondValueRead {
  ReqSlot req;
  uint16_t count = 0, first = 0;  // plain: distribution entries; group: sub-reads
  uint32_t firstSub = 0;
  bool group = false;
};

struct CondTrigState {
  uint8_t inFlight = 0;
  uint8_t lastResult = 2;
  uint8_t firePending = 0;
  // Counts to the full 16-bit read period (the state record is the engine's own).
  uint16_t tickCounter = 0;
  CondValueRead* ownRead = nullptr;
  bool refFromDevice[2] = {false, false};
  ReqSlot ref[2]{};
  uint32_t refData[2] = {0, 0};
  uint32_t cur = 0, prev = 0;
  CondMcrReq mcr{};
};

void InitCondTriggers();
void TickCondTriggers();
void OnCondTriggerRead(void* rec);
void EvalCondTrigger(int n);
// One post to MacroTask's queue; 1 when accepted.
int PostToMacroQueue(void* rec);
// A returned macro request of code 227 is free again.
void ClearMcrReqBusy(void* rec);

size_t CondTriggerCount();
CondTrigState* CondTrigger(int n);
// The definition of trigger n (120 bytes in the project), null outside.
const uint8_t* CondTrigDefOf(int n);
void InstallCondTriggerSeams();
