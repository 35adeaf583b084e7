#pragma once
// Screen commands, the confirmation window and object macros over a written project: a base
// screen, windows of each kind, the built-in windows the commands close, and spies standing in
// for the objects, users, triggers and macros that these commands call.
#include <cstdint>
#include <string>

#include "../core_render/render_env.h"

// What the stand-ins answer; every call is logged into Spy() ("login 4", "user 32771 3", ...).
struct NeighbourAnswers {
  int killBkgMacro = 1;   // 1 stopped, 0 the cycle macro keeps running
  int keypadInput = 0;    // keypad input in progress
  int mcrCtxWaiting = 1;  // the macro still waits for its message
};
NeighbourAnswers& Answers();

class ScrCmdTest : public RenderTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Posts the record to queue 1 and lets PanelTask take one record.
  void Deliver(void* rec);
  // The record PanelTask posted back to its own queue (null when none), taken off the queue.
  void* Requeued();
  // The oldest record on MacroTask's queue, taken off it (null when none).
  void* MacroQueueHead();
  // A record from the kernel pool of n words, zeroed.
  void* PoolRec(size_t words);
  int FreeReqSlots();
  // Open window screen numbers from the bottom up, e.g. "2 3".
  std::string Windows();
};

// Screens of the project.
constexpr uint16_t kBase = 1, kBase2 = 5, kTitled = 2, kFramed = 4, kOutline = 3, kCycleWin = 6;
