#pragma once
// A request to run or stop a macro (native words: word n at n * sizeof(uintptr_t)). The
// requester owns the record and keeps it until it comes back with its result.
#include <cstddef>
#include <cstdint>

enum McrReqCode : intptr_t {
  MCR_REQ_SYNC_ADDR = -1, MCR_REQ_SYNC_SCREEN = -2,
  MCR_REQ_OBJ_ACTION = 12, MCR_REQ_SCR_OPEN = 21, MCR_REQ_SCR_CLOSE = 22, MCR_REQ_SCR_CYCLE = 23,
  MCR_REQ_KILL = 24, MCR_REQ_START = 31, MCR_REQ_PROJECT_BKG = 32, MCR_REQ_PROJECT_MACRO = 40,
  MCR_REQ_PERIODIC = 41, MCR_REQ_OBJ_MACRO = 60, MCR_REQ_INPUT_MACRO = 63, MCR_REQ_RECTAB = 169,
  MCR_REQ_OBJ_BKG = 173, MCR_REQ_OBJ_BKG_KILL = 174, MCR_REQ_ADDR_184 = 184, MCR_REQ_ADDR_227 = 227,
};

// First-priority and synchronous requests (codes 12, 21, 22, 31, 60, 63, -1, -2).
struct McrReq {
  intptr_t code;             // word 0
  const uint8_t* start;      // word 1
  intptr_t result;           // word 2: 0 finished, -1 failed
  void* requester;           // word 3: the screen (or object) that asked
  const uint8_t* subMacros;  // word 4
  const uint8_t* base;       // word 5
  uintptr_t object;          // word 6 (code 12)
  uintptr_t zero7;           // word 7
  uintptr_t count;           // word 8 (code 63): 32-bit values
  uint32_t* values;          // word 9 (code 63): word 10 is the entered value and the result
  uint8_t kind;              // code 63: the conversion kind
  uint8_t pad[1];
  uint16_t screen;           // codes 12, 21: the screen number
};
static_assert(offsetof(McrReq, result) == 2 * sizeof(uintptr_t));
static_assert(offsetof(McrReq, base) == 5 * sizeof(uintptr_t));

// Background starts of MainTask and the event macros (codes 32, 40, 41, 169, 184, 227).
struct McrBkgReq {
  uintptr_t code;
  uint8_t number;  // code 40: the project macro number
  uint8_t busy;    // cleared when a one-shot macro ends normally
  uint8_t pad[sizeof(uintptr_t) - 2];
  uintptr_t period;          // word 2, code 32: ms between runs
  const uint8_t* macro41;    // word 3, code 41: the macro's address
  const uint8_t* macro;      // word 4, codes 169, 184, 227: the macro's address
  intptr_t result;           // word 5, codes 169, 184, 227: 0 or -1
};

// A screen's cycle macro (23; the record lies in the screen record).
struct McrCycleReq {
  uintptr_t code;
  uintptr_t unused;
  void* screen;  // word 2
  uint8_t status;
};

// An object's background macro (173).
struct McrObjBkgReq {
  uintptr_t code;
  void* screen;      // word 1
  uintptr_t offset;  // word 2: from the screen's code base
  uintptr_t period;  // word 3: ms
};

// A kill (24, 174).
struct McrKillReq {
  uintptr_t code;
  void* target;
  intptr_t result;
};
