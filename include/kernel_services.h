#pragma once
// Records the kernel shares with the tasks of every deliverable: task slots, mail boxes and
// message queues, pool statistics, input-ring entries and timer blocks, and the signatures of
// the services that reach the tasks as entry points. These records live only in memory, so
// every word is pointer-width and "word n" keeps its index.
#include <cstddef>
#include <cstdint>

// ---- Task slots ----------------------------------------------------------------------------
// A task slot number is also the number of its mail box and of its message queue.
using TaskId = int;
constexpr int TASK_SLOT_COUNT = 271;
constexpr TaskId MAIN_TASK_ID = 0;
constexpr TaskId PANEL_TASK_ID = 1;
constexpr TaskId MACRO_TASK_ID = 2;
constexpr TaskId DLL_TASK_ID = 4;
constexpr TaskId LINK_TASK_ID_BASE = 7;  // link n runs in slot 7 + n
constexpr TaskId FILE_OPERATION_TASK_ID = 265;
constexpr TaskId DIALOG_TASK_ID = 266;
constexpr TaskId SOUND_TASK_ID = 268;
constexpr TaskId SCRIPT_TASK_ID = 270;

// ---- Mail boxes and message queues ---------------------------------------------------------
constexpr uintptr_t MSG_QUEUE_SLOTS = 1024;
constexpr uintptr_t MAIL_BOX_CAPACITY = 1;
constexpr uintptr_t MSG_QUEUE_CAPACITY = 1024;

// One mail box (capacity 1) or message queue (capacity 1024). Tasks receive block addresses,
// so the layout is fixed: 1024 slots followed by four control words.
struct MsgQueueBlk {
  uintptr_t slot[MSG_QUEUE_SLOTS];  // mail box: a value; message queue: a record pointer
  uintptr_t count;                  // values stored
  uintptr_t writeIndx;              // next slot to store into
  uintptr_t readIndx;               // next slot to take from
  uintptr_t capacity;
};
static_assert(sizeof(MsgQueueBlk) == 1028 * sizeof(uintptr_t));
static_assert(offsetof(MsgQueueBlk, count) == 1024 * sizeof(uintptr_t));
static_assert(offsetof(MsgQueueBlk, writeIndx) == 1025 * sizeof(uintptr_t));
static_assert(offsetof(MsgQueueBlk, readIndx) == 1026 * sizeof(uintptr_t));
static_assert(offsetof(MsgQueueBlk, capacity) == 1027 * sizeof(uintptr_t));

// Results of the post operations.
constexpr int KN_POST_STORED = 0;
constexpr int KN_POST_QUEUE_FULL = 1;
constexpr int KN_POST_NULL = 2;
constexpr int KN_POST_BOX_FULL = 4;
// Status bytes of the pend operations.
constexpr uint8_t KN_PEND_TAKEN = 0;
constexpr uint8_t KN_PEND_NULL = 2;
constexpr uint8_t KN_PEND_TIMEOUT = 3;
// The pend operations look again after each sleep of this many ms.
constexpr uint32_t KN_PEND_POLL_MS = 30;

// ---- Memory pool ---------------------------------------------------------------------------
// Statistics over the pool's free list; sizes include the block headers.
struct MemStats {
  uintptr_t freeBlocks;
  uintptr_t largest;
  uintptr_t smallest;  // all ones when there is no free block
  uintptr_t totalFree;
};
static_assert(sizeof(MemStats) == 4 * sizeof(uintptr_t));
static_assert(offsetof(MemStats, largest) == 1 * sizeof(uintptr_t));
static_assert(offsetof(MemStats, smallest) == 2 * sizeof(uintptr_t));
static_assert(offsetof(MemStats, totalFree) == 3 * sizeof(uintptr_t));

// ---- Input rings ---------------------------------------------------------------------------
constexpr intptr_t TS_PEN_DOWN = 0;
constexpr intptr_t TS_PEN_UP = 1;
constexpr intptr_t TS_PEN_MOVE = 3;

// One touch event (screen pixels, never negative: the screen window clamps them).
struct TsInput {
  intptr_t type;
  intptr_t x;
  intptr_t y;
};
static_assert(sizeof(TsInput) == 3 * sizeof(intptr_t));
static_assert(offsetof(TsInput, x) == 1 * sizeof(intptr_t));
static_assert(offsetof(TsInput, y) == 2 * sizeof(intptr_t));

constexpr intptr_t KBD_KEY_DOWN = 1;
constexpr intptr_t KBD_KEY_UP = 2;

// One key event after translation; -1 in key or ch means none.
struct KbdInput {
  intptr_t type;
  intptr_t key;  // key code or key bit mask
  intptr_t ch;   // character code
};
static_assert(sizeof(KbdInput) == 3 * sizeof(intptr_t));
static_assert(offsetof(KbdInput, key) == 1 * sizeof(intptr_t));
static_assert(offsetof(KbdInput, ch) == 2 * sizeof(intptr_t));

// ---- Timer blocks --------------------------------------------------------------------------
// The message id of timer blocks; the kernel's tick counts only blocks that carry it.
constexpr uintptr_t MSG_TIMER = 10;
constexpr int TIME_CTRL_BLK_SLOTS = 16;
constexpr uint8_t TCB_ONE_SHOT = 0x02;  // options bit: unregistered after its first post

// A task's timer block, posted as itself to the task's queue. The task may place it at the
// start of a larger record of its own; the kernel touches only these fields.
// `pending` is shared with the kernel's timer thread: the task clears it with a release store
// (std::atomic_ref) once it has handled the message, and must not write `elapsed`.
struct TimeCtrlBlk {
  uintptr_t msgId;     // word 0
  MsgQueueBlk* queue;  // word 1: the queue to post to
  intptr_t period;     // word 2: ms
  intptr_t elapsed;    // word 3: ms counted since the last post
  uint8_t ownByte;     // word 4, byte 0: the task's
  uint8_t options;     // byte 1: TCB_ONE_SHOT
  uint8_t pending;     // byte 2: 1 while the block sits in the queue
  uint8_t keepMissed;  // byte 3: a post refused by a full queue is retried 10 ms later
};
static_assert(sizeof(TimeCtrlBlk) == 5 * sizeof(uintptr_t));
static_assert(offsetof(TimeCtrlBlk, queue) == 1 * sizeof(uintptr_t));
static_assert(offsetof(TimeCtrlBlk, period) == 2 * sizeof(uintptr_t));
static_assert(offsetof(TimeCtrlBlk, elapsed) == 3 * sizeof(uintptr_t));
static_assert(offsetof(TimeCtrlBlk, options) == 4 * sizeof(uintptr_t) + 1);
static_assert(offsetof(TimeCtrlBlk, pending) == 4 * sizeof(uintptr_t) + 2);
static_assert(offsetof(TimeCtrlBlk, keepMissed) == 4 * sizeof(uintptr_t) + 3);

// ---- Entry points handed to tasks ----------------------------------------------------------
using KnPostMailFn = int (*)(MsgQueueBlk* box, uintptr_t value);
using KnPendMailFn = uintptr_t (*)(MsgQueueBlk* box, uint32_t timeoutMs, uint8_t* status);
using KnAcceptMailFn = uintptr_t (*)(MsgQueueBlk* box);
using KnPostMsgFn = int (*)(MsgQueueBlk* queue, void* record);
using KnPendMsgFn = void* (*)(MsgQueueBlk* queue, uint32_t timeoutMs, uint8_t* status);
using KnAcceptMsgFn = void* (*)(MsgQueueBlk* queue);
using KnDelayFn = void (*)(uint32_t fiveMsUnits);
using KnGetBcdTimeFn = void (*)(uint8_t* time4);
using KnGetBcdDateFn = void (*)(uint8_t* date4);
using KnRegisterTimeCtrlBlkFn = int (*)(TimeCtrlBlk* block);
using KnUnregisterTimeCtrlBlkFn = void (*)(int slot);
using KnInitMemPoolFn = int (*)(void* start, size_t bytes);
using FreeMemFn = void (*)(void* p);
using GetMemFn = void* (*)(size_t bytes);
using KnGetMemStatsFn = void (*)(MemStats* stats);
using KnResetTsInputFn = int (*)();
using KnGetTsInputFn = int (*)(TsInput* out);
using KnResetKbdInputFn = int (*)();
using KnEnableKbdInputFn = int (*)(int flag);
using KnGetKbdInputFn = int (*)(KbdInput* out);
using KnAddTsInputFn = void (*)(int32_t type, int32_t x, int32_t y);
using KnAddKbdInputFn = void (*)(int32_t type, int32_t key, int32_t ch);
using KnDisplayTimerStatisticsFn = intptr_t (*)(intptr_t value);
