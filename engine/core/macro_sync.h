#pragma once
// Synchronous macro runs on the caller's thread: a project macro (the data loggers' condition
// macro) or an object's command block (objects whose write runs a macro first).
#include <cstdint>

#include "engine/macro/mcr.h"

// The slice the synchronous runs take (null: the interpreter's), for a scripted interpreter.
using MacroSliceFn = void (*)(McrContext* ctx);
void SetSyncMacroSlice(MacroSliceFn fn);

// >= 0 the macro's result, -1 finished with an error, -2 step limit or an unsupported wait;
// -2 also when the offset lies outside the project.
intptr_t RunMacroSync(uint32_t offset);
intptr_t RunCmdSync(uint32_t offset, void* objRec, const uint8_t* base, const uint8_t* subMacros);
intptr_t RunSyncMacroLoop(McrContext* ctx);
// A panel action's answer for the synchronous run in reply slot 130 or 131 (its status), and
// the waiting run's take of it (false while none came).
void AnswerSyncAction(uint8_t slot, uint16_t status);
bool TakeSyncActionAnswer(uint8_t slot, uint16_t* status);
