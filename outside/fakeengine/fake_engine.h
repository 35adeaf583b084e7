#pragma once
// What the fake engine records for the kernel's tests (FakeEngine_Snapshot).
#include <cstdint>

#include "task_binding.h"

struct FakeEngineRecord {
  int initMainCalls = 0;
  int initPanelCalls = 0;
  MainTaskInit mainInit{};  // as InitDll_MainTask received it
  EngineCtx ctx{};          // as InitDll_PanelTask received it
  uintptr_t mainEntriesWord2 = 0;  // MainTaskEntries word 2 as the kernel left it
  // Order of events, counted from 1.
  int mainStartedSeq = 0;    // MainTask set the started byte
  int panelFirstSeq = 0;     // PanelTask's first instruction
  uint8_t panelSawStarted = 0;  // the started byte as PanelTask first saw it
  uintptr_t dllAnswer = 0;   // the DLL task's answer in mail box 0
  int tasksRunning = 0;      // engine threads inside their procedures
  int tasksAcknowledged = 0;
  uint8_t windowReady = 0;   // EngineCtx word 62 as PanelTask last read it
};

// The fake engine writes this at the end of the non-volatile image when it starts, so that
// the write-back can be seen in the data image file.
inline constexpr uint8_t kFakeNvMarker[8] = {'F', 'a', 'k', 'e', 'E', 'n', 'g', '!'};

using FakeEngineSnapshotFn = void (*)(FakeEngineRecord* out);
