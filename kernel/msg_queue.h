#pragma once
// Task slots: one mail box and one message queue per slot, guarded by the slot's lock.
// Any thread may post to any slot; waiting polls every 30 ms and never holds the lock
// across a sleep, so a waiting task never blocks a poster.
#include <cstdint>

#include "kernel_services.h"
#include "tavrel/export.h"

// Post a value to a mail box: 0 stored, 4 box full (the first value stays), 2 box null.
// A value posted to a mail box must never be 0: 0 is what the take operations return for an
// empty box, so a stored 0 cannot be told from no mail. The kernel cannot check this.
TAVREL_EXPORT int knPostMail(MsgQueueBlk* box, uintptr_t value);
// Wait for the mail (timeout 0 = for ever). Status 0 taken, 3 time-out, 2 box null (no wait).
TAVREL_EXPORT uintptr_t knPendMail(MsgQueueBlk* box, uint32_t timeoutMs, uint8_t* status);
// The mail, or 0 when the box is empty or null.
TAVREL_EXPORT uintptr_t knAcceptMail(MsgQueueBlk* box);

// Post a record pointer: 0 stored, 1 queue full, 2 queue null. The kernel never copies or
// frees a record; the protocol of each message says who frees it.
TAVREL_EXPORT int knPostMsg(MsgQueueBlk* queue, void* record);
// Post ahead of every waiting record (the next one taken); results as knPostMsg.
TAVREL_EXPORT int knPostMsgFront(MsgQueueBlk* queue, void* record);
// Wait for the oldest record (timeout 0 = for ever); status as knPendMail.
TAVREL_EXPORT void* knPendMsg(MsgQueueBlk* queue, uint32_t timeoutMs, uint8_t* status);
// The oldest record, or null when the queue is empty or null.
TAVREL_EXPORT void* knAcceptMsg(MsgQueueBlk* queue);
// The slot number of a queue (or of a mail box, folded back); any other address shows
// "Wrong pEvent" and gives slot 0.
TAVREL_EXPORT int GetMsgQueueIndx(MsgQueueBlk* queue);

// Clears both banks, rebuilds the address tables and sets the capacities (at every
// application start, while no task runs).
void InitMsgQueues();
// The tables of block addresses that tasks index by TaskId.
MsgQueueBlk** MailBoxTable();
MsgQueueBlk** MsgQueueTable();
