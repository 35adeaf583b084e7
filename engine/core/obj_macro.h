#pragma once
// Object macro requests: the macro a button runs before its own write (one static request of
// code 12, back on queue 1), the screen button's macro (code 60, back in mail box 1) and its
// screen action, and the wait for a running macro before a screen is released.
#include <cstddef>
#include <cstdint>

struct ScrRec;
struct ReqSlot;

constexpr uint32_t MCR_CODE_OBJ_MACRO = 12, MCR_CODE_BUTTON_MACRO = 60;
// The request record: 14 words (the object's fields at bytes 42-55).
constexpr size_t OBJ_MCR_REQ_WORDS = 14;

// The screen button's pending action that StartObjMacro (macros) stores and FinishObjMacro
// carries out; syncTaken is set by a synchronous macro run that has taken the code-60 return.
struct ObjMacroPending {
  const uint8_t* config;
  uint8_t* state;
  uint16_t scr;
  uint16_t type;
  uintptr_t arg;
  uint8_t running;
  uint8_t syncTaken;
  uint32_t serial;  // the opening of the button's screen (ScrRec::openSerial)
};
ObjMacroPending& PendingObjMacro();
// The one object macro request (for its owner's checks).
uintptr_t* ObjMacroRequest();

// Fills the request, marks the screen's macro as running and posts it: 1 posted, 0 not (the
// screen is then not marked).
int StartMcrForObj(uint32_t mcrOffset, ScrRec* r, const uint8_t* cfg, const uint8_t* desc, ReqSlot* slot,
                   const uint8_t* desc2);
void ObjMacroDone(void* rec);
int FinishObjMacro();
void WaitObjMacroDone();
// 1 when the screen may close (its object macro is back and its cycle macro stopped). count,
// when given, gets 0: the release hands nothing on to the close.
int ReleaseScrResources(ScrRec* r, int* count);

// A new run: no request out, no pending action, no held mail; PanelTask's seams served here.
void InstallObjMacroSeams();
