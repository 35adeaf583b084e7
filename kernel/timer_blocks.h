#pragma once
// Timer blocks: a registry of 16 blocks that the kernel's 10 ms multimedia timer posts, as
// themselves, to their tasks' queues when their periods have elapsed.
#include <cstdint>

#include "kernel_services.h"
#include "tavrel/export.h"

// Registry slot 0..15, or -1 when all are taken (or the block is null).
TAVREL_EXPORT int knRegisterTimeCtrlBlk(TimeCtrlBlk* block);
TAVREL_EXPORT void knUnregisterTimeCtrlBlk(int slot);

// Kept for the callers that still use them; they do nothing.
TAVREL_EXPORT intptr_t knResetTimeCtrlBlk(intptr_t value);
TAVREL_EXPORT int kn17msTimer();
TAVREL_EXPORT intptr_t knDisplayTimerStatistics(intptr_t value);

// Tick states.
constexpr uint32_t KN_TIMER_STOPPED = 0;
constexpr uint32_t KN_TIMER_STARTED = 1;  // no tick counted yet
constexpr uint32_t KN_TIMER_RUNNING = 2;

// Empties the registry (application start).
void ClearTimeCtrlBlks();
void SetKernelTimerState(uint32_t state);
uint32_t KernelTimerState();
// One step of the 10 ms timer: adds the ticks counted since the previous step to every
// registered MSG_TIMER block and posts the blocks that are due.
void KernelTimerTick();
// Starts the periodic 10 ms multimedia timer; false when the platform refuses it.
bool StartKernelTimer();
// Stops ticking, kills the timer and empties the registry.
void StopKernelTimer();
