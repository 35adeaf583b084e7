#pragma once
// What the engine's tasks have seen, for tests that load the engine as the kernel does
// (export PanelRt_Probe). Written by the engine threads, read under the probe lock.
#include <cstddef>
#include <cstdint>

#include "engine_tables.h"

enum class MainTaskStage : int { kNotStarted, kTablesBuilt, kStarted, kDllAnswered, kLooping, kFailed, kStopped };

struct EngineProbe {
  MainTaskStage stage = MainTaskStage::kNotStarted;
  const ProjectPtrTable* projectPtrTable = nullptr;
  size_t linkCount = 0;
  uintptr_t dllAnswer = 0;
  // Start mails as their receivers took them (0: none yet).
  uintptr_t panelStart = 0, fileOpStart = 0, dialogStart = 0, soundStart = 0;
  // Ids of the records PanelTask took from its queue, in order (the first 32).
  uint32_t panelMsgIds[32] = {};
  size_t panelMsgCount = 0;
  // McrReq codes MacroTask received (mail box and queue), in order (the first 8).
  uint32_t macroCodes[8] = {};
  size_t macroCount = 0;
};

using PanelRtProbeFn = void (*)(EngineProbe* out);

// Engine side: changes under the probe lock.
void UpdateProbeWith(void (*f)(EngineProbe&, uintptr_t), uintptr_t arg);
EngineProbe ReadProbe();
void ResetProbe();
