#pragma once
// Bringing an opened project to life and taking it down again, in the order the runtime
// program calls these: knInitKernel, knOpen, knInit, knInitGlib, knRun, ..., knCloseThread,
// knDeleteAll, knExit. knInit may run again after knCloseThread for the next application.
#include <cstdint>

#include "platform/types.h"
#include "shell_callbacks.h"
#include "tavrel/export.h"

// Keeps the shell's callbacks (null: nothing); 0.
TAVREL_EXPORT int knInitKernel(const ShellCallbackTable* table);
// Prepares every task with its thread suspended: 1, or 0 after the failure's message with
// everything it made undone. `third` is passed as 0 by the runtime program.
TAVREL_EXPORT int knInit(plat::HWND owner, int offlineSimulation, int third);
// Resumes MainTask, waits until it has started, resumes the others 1 ms apart and starts the
// 10 ms kernel timer.
TAVREL_EXPORT void knRun();
// Stops every task (immediate: without the graceful waits), writes the data image back and
// frees the task libraries.
TAVREL_EXPORT void knCloseThread(int immediate);
// Releases what the kernel keeps of the last start. The kernel lock and the slot locks live
// for the whole process (a late poster never meets a deleted lock).
TAVREL_EXPORT void knExit();
// Frees the project image and every buffer of the application.
TAVREL_EXPORT void knDeleteAll();
// The window-ready byte that PanelTask reads (EngineCtx word 62).
TAVREL_EXPORT void knSetWindowReady(int flag);
