#include "kernel/msg_queue.h"

#include <mutex>
#include <type_traits>

#include "platform/msgbox.h"
#include "platform/time.h"

static_assert(std::is_same_v<decltype(&knPostMail), KnPostMailFn>);
static_assert(std::is_same_v<decltype(&knPendMail), KnPendMailFn>);
static_assert(std::is_same_v<decltype(&knAcceptMail), KnAcceptMailFn>);
static_assert(std::is_same_v<decltype(&knPostMsg), KnPostMsgFn>);
static_assert(std::is_same_v<decltype(&knPendMsg), KnPendMsgFn>);
static_assert(std::is_same_v<decltype(&knAcceptMsg), KnAcceptMsgFn>);

namespace {

// Both banks in one array, message queues first and mail boxes behind them, so that a
// mail-box address given to GetMsgQueueIndx (positions 271 to 541) folds back to its slot.
constexpr int kBankBlocks = 2 * TASK_SLOT_COUNT;
MsgQueueBlk gBlocks[kBankBlocks];
MsgQueueBlk* const gQueues = gBlocks;
MsgQueueBlk* const gMailBoxes = gBlocks + TASK_SLOT_COUNT;
MsgQueueBlk* gQueueTable[TASK_SLOT_COUNT];
MsgQueueBlk* gMailBoxTable[TASK_SLOT_COUNT];

// One lock per slot, for its mail box and its queue alike. The locks live for the whole
// process: a task still posting while the kernel stops never meets a deleted lock. Plain
// mutexes: nothing is called while one is held, so none is ever taken twice by a thread,
// and a recursive lock costs half as much again per post.
std::mutex gSlotLock[TASK_SLOT_COUNT];
using SlotLock = std::lock_guard<std::mutex>;

// The tables are valid from load on, before the first application start.
const bool gBanksReady = (InitMsgQueues(), true);

std::mutex& LockOf(MsgQueueBlk* block) { return gSlotLock[GetMsgQueueIndx(block)]; }

// Under the slot lock: wraps with >= so that a front post into a small block can never
// leave an index outside the slots.
void StoreAtWrite(MsgQueueBlk* b, uintptr_t value) {
  b->slot[b->writeIndx] = value;
  if (++b->writeIndx >= b->capacity) b->writeIndx = 0;
  ++b->count;
}

uintptr_t TakeAtRead(MsgQueueBlk* b) {
  uintptr_t value = b->slot[b->readIndx];
  if (++b->readIndx >= b->capacity) b->readIndx = 0;
  --b->count;
  return value;
}

int PostValue(MsgQueueBlk* b, uintptr_t value, int fullCode) {
  if (!b) return KN_POST_NULL;
  SlotLock lock(LockOf(b));
  if (b->count >= b->capacity) return fullCode;
  StoreAtWrite(b, value);
  return KN_POST_STORED;
}

uintptr_t AcceptValue(MsgQueueBlk* b) {
  if (!b) return 0;
  SlotLock lock(LockOf(b));
  if (b->count == 0) return 0;
  return TakeAtRead(b);
}

void SetStatus(uint8_t* status, uint8_t value) {
  if (status) *status = value;
}

uintptr_t PendValue(MsgQueueBlk* b, uint32_t timeoutMs, uint8_t* status) {
  if (!b) {
    SetStatus(status, KN_PEND_NULL);
    return 0;
  }
  std::mutex& cs = LockOf(b);
  int64_t remaining = timeoutMs;
  for (;;) {
    {
      SlotLock lock(cs);
      if (b->count > 0) {
        SetStatus(status, KN_PEND_TAKEN);
        return TakeAtRead(b);
      }
    }
    plat::Sleep(KN_PEND_POLL_MS);
    if (timeoutMs != 0) {
      remaining -= KN_PEND_POLL_MS;
      if (remaining <= 0) {
        SetStatus(status, KN_PEND_TIMEOUT);
        return 0;
      }
    }
  }
}

}  // namespace

void InitMsgQueues() {
  for (int n = 0; n < TASK_SLOT_COUNT; ++n) {
    SlotLock lock(gSlotLock[n]);
    gQueues[n] = MsgQueueBlk{};
    gQueues[n].capacity = MSG_QUEUE_CAPACITY;
    gMailBoxes[n] = MsgQueueBlk{};
    gMailBoxes[n].capacity = MAIL_BOX_CAPACITY;
    gQueueTable[n] = &gQueues[n];
    gMailBoxTable[n] = &gMailBoxes[n];
  }
}

MsgQueueBlk** MailBoxTable() { return gMailBoxTable; }
MsgQueueBlk** MsgQueueTable() { return gQueueTable; }

int GetMsgQueueIndx(MsgQueueBlk* queue) {
  auto at = reinterpret_cast<uintptr_t>(queue);
  auto base = reinterpret_cast<uintptr_t>(gBlocks);
  uintptr_t position = (at - base) / sizeof(MsgQueueBlk);  // below the bank: wraps to huge
  if (at < base || position >= static_cast<uintptr_t>(kBankBlocks)) {
    plat::MessageBox(nullptr, u"Wrong pEvent", u"GetMsgQueueIndx", plat::MB_OK | plat::MB_ICONSTOP);
    return 0;
  }
  if (position >= static_cast<uintptr_t>(TASK_SLOT_COUNT)) position -= TASK_SLOT_COUNT;
  return static_cast<int>(position);
}

int knPostMail(MsgQueueBlk* box, uintptr_t value) { return PostValue(box, value, KN_POST_BOX_FULL); }

uintptr_t knPendMail(MsgQueueBlk* box, uint32_t timeoutMs, uint8_t* status) {
  return PendValue(box, timeoutMs, status);
}

uintptr_t knAcceptMail(MsgQueueBlk* box) { return AcceptValue(box); }

int knPostMsg(MsgQueueBlk* queue, void* record) {
  return PostValue(queue, reinterpret_cast<uintptr_t>(record), KN_POST_QUEUE_FULL);
}

int knPostMsgFront(MsgQueueBlk* queue, void* record) {
  if (!queue) return KN_POST_NULL;
  SlotLock lock(LockOf(queue));
  if (queue->count >= queue->capacity) return KN_POST_QUEUE_FULL;
  // The fixed last slot of a 1024-slot queue, whatever the capacity.
  queue->readIndx = queue->readIndx == 0 ? MSG_QUEUE_SLOTS - 1 : queue->readIndx - 1;
  queue->slot[queue->readIndx] = reinterpret_cast<uintptr_t>(record);
  ++queue->count;
  return KN_POST_STORED;
}

void* knPendMsg(MsgQueueBlk* queue, uint32_t timeoutMs, uint8_t* status) {
  return reinterpret_cast<void*>(PendValue(queue, timeoutMs, status));
}

void* knAcceptMsg(MsgQueueBlk* queue) { return reinterpret_cast<void*>(AcceptValue(queue)); }
