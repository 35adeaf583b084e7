// The panel actions' answers for the synchronous runs. The single action record has one run
// waiting at a time, and its answer names only the run's reply slot (130 or 131).
#include <atomic>

#include "engine/core/macro_sync.h"

namespace {

constexpr uint32_t ANSWER_HERE = 0x10000;
std::atomic<uint32_t> gActionAnswer[2];

bool SyncSlot(uint8_t slot) { return slot == MCR_SLOT_SYNC || slot == MCR_SLOT_CMD; }

}  // namespace

void AnswerSyncAction(uint8_t slot, uint16_t status) {
  if (SyncSlot(slot)) gActionAnswer[slot - MCR_SLOT_SYNC].store(ANSWER_HERE | status, std::memory_order_release);
}

bool TakeSyncActionAnswer(uint8_t slot, uint16_t* status) {
  if (!SyncSlot(slot)) return false;
  const uint32_t a = gActionAnswer[slot - MCR_SLOT_SYNC].exchange(0, std::memory_order_acq_rel);
  if (!(a & ANSWER_HERE)) return false;
  *status = uint16_t(a);
  return true;
}
