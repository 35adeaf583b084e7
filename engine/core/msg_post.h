#pragma once
// The engine's posting API over the kernel's mail boxes and message queues. Queue and box
// numbers are TaskId values; a number outside the slots is reported like a missing queue.
#include <cstdint>

int PostMsg(int queue, void* record);
// Retries until the queue takes the record, or until the calling task is asked to stop (0).
int PostMsgRetry(int queue, void* record, uint32_t intervalMs);
// Retries until the queue takes the record or the engine is asked to stop (0 then).
int PostMsgRetryUntilStop(int queue, void* record, uint32_t intervalMs);
int PostMsgRetryN(int queue, void* record, uint32_t intervalMs, uint32_t n);
void PostMsgMustSucceedV2(int mode, int queue, void* record, uint32_t intervalMs);
void RemoveQueuedMsg(int queue, void* record, uint32_t intervalMs);

// An answer to a queue that no task reads (queue 3): the record is freed instead of filling
// the queue; the first such answer of a run writes one run-log line. Other queues: PostMsg.
int PostAnswer(int queue, void* record);
// The queues that have no reader in the system.
bool QueueHasNoReader(int queue);

// One mail post; a failure shows PostMail's box. 1 posted, 0 not.
int PostMail(int box, uintptr_t value);
// PostMail until accepted, sleeping the interval after each failure (each shows the box), or
// until the calling task is asked to stop (0).
int PostMailRetry(int box, uintptr_t value, uint32_t intervalMs);

uintptr_t GetMailW();
// Mail box 1 has one reader, PanelTask's thread: a mail it put back that the box refused (a
// mail came in meanwhile) waits, with any others held, in a list that GetMail(1) hands out
// first, oldest first.
uintptr_t GetMail(int box);
void PutBackMail(int box, uintptr_t value);
// A new run: no mail is held from an earlier one.
void ForgetHeldMail();
void* GetMsgW();
void* GetMsg(int queue);

void ShowText_Len(const uint16_t* counted);
void ShowText_Null(const char16_t* text);

// Each engine task names its stop event on its own thread at its start, so that the retries
// and waits it runs end on its stop; a thread without one (tests, the kernel's) never stops them.
void SetTaskStopEvent(uintptr_t event);
bool TaskStopRequested();

// Virtual-clock friendly sleep used by every poster.
void PostSleep(uint32_t ms);
