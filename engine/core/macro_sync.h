#pragma once
// Synchronous macro runs on the caller's thread: a project macro (the data loggers' condition
// macro) or an object's command block (objects whose write runs a macro first).
#include <cstdint>

// A request to MacroTask; the synchronous runs keep one of their own (codes -1 and -2).
struct McrReq {
  intptr_t code;             // word 0
  const uint8_t* start;      // word 1
  intptr_t result;           // word 2: 0 success
  void* requester;           // word 3: the requesting object of a command run
  const uint8_t* subMacros;  // word 4
  const uint8_t* base;       // word 5
};

// Macro states after a slice.
enum McrState : uint8_t {
  MCR_RUN = 0, MCR_WAIT_DEVICE = 1, MCR_WAIT_PANEL = 2, MCR_STEP_LIMIT = 3, MCR_DONE = 4, MCR_ERROR = 5,
  MCR_WAIT_REPLY = 6, MCR_WAIT_OTHER = 7, MCR_BACKGROUND_8 = 8, MCR_BACKGROUND_9 = 9,
};
constexpr uint8_t MCR_SLOT_SYNC = 130, MCR_SLOT_CMD = 131, MCR_SLOT_ANSWERED = 0x40;
constexpr uint32_t MCR_UNLIMITED_STEPS = 0xFFFFFFFFu;

// The context a slice runs on. The slot byte is written by the reply path on other threads.
struct McrCtx {
  const uint8_t* start;
  const uint8_t* resume;
  const uint8_t* base;
  const uint8_t* subMacros;
  uint32_t stackDepth;
  uint32_t stepLimit;
  uint8_t state;
  uint8_t slot;
  McrReq* req;
};

// The macro interpreter's slice (the caller holds the macro lock).
void RunMacroSlice(McrCtx* ctx);
// The slice the synchronous runs take (null: the interpreter's), for a scripted interpreter.
using MacroSliceFn = void (*)(McrCtx* ctx);
void SetSyncMacroSlice(MacroSliceFn fn);

// >= 0 the macro's result, -1 finished with an error, -2 step limit or an unsupported wait;
// -2 also when the offset lies outside the project.
intptr_t RunMacroSync(uint32_t offset);
intptr_t RunCmdSync(uint32_t offset, void* objRec, const uint8_t* base, const uint8_t* subMacros);
intptr_t RunSyncMacroLoop(McrCtx* ctx);
