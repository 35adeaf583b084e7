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
  // What MainTask's start posted, in order (the first 32): to a mail box or a queue.
  struct Post {
    int target;
    bool mail;
    uintptr_t value;  // the mail value or the record address
  } posts[32] = {};
  size_t postCount = 0;
  uint8_t csvSeparator = 0;  // the text files' field separator the start sequence set
};

using PanelRtProbeFn = void (*)(EngineProbe* out);

// Engine side: changes under the probe lock.
void UpdateProbeWith(void (*f)(EngineProbe&, uintptr_t), uintptr_t arg);
void NoteStartPost(int target, bool mail, uintptr_t value);
EngineProbe ReadProbe();
void ResetProbe();
