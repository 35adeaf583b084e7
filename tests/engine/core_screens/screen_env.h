#pragma once
// A project written with the engine's parts, loaded the way MainTask's start-up loads it, with
// the kernel's real queues and memory pool; spy methods for object types, and spies standing
// in for the renderer's drawing calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core_tasks/core_env.h"
#include "engine/core/main_task.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_records.h"
#include "kq3_engine.h"
#include "platform/temp_root.h"

// What the spies saw, in order: "init 17 @3", "notify 20 ev 15", "draw 4 0x8", ...
struct SpyLog {
  std::vector<std::string> lines;
  void Add(std::string s) { lines.push_back(std::move(s)); }
  bool Has(const std::string& s) const {
    for (const auto& l : lines)
      if (l == s) return true;
    return false;
  }
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
};
SpyLog& Spy();

// Spy methods: every object's configuration carries its own id (16-bit at 20) so that the
// log names the object; notify answers the 16-bit at 22 of the configuration.
void RegisterSpyType(uint16_t type);

kq3w::EngineObject SpyObject(uint16_t type, uint16_t id, uint32_t stateOffset, uint16_t answer = 0,
                             uint16_t flags = 0);
uint32_t PoolFree();

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes and loads the project; false (and a failure) when the start-up refuses it.
  bool Load(const kq3w::EngineParts& e, size_t links = 1);
  // Loads a project file that is already written.
  bool LoadFile(const std::string& path);
  // The same without failing the test: -1 the kernel refused the file, 0 the engine's tables
  // did (the reason in *error, which must outlive the project), 1 loaded.
  int OpenProjectFile(const std::string& path, std::u16string* error);
  // Fills the slot for the screen and prepares it; windows go on top of the order.
  ScrRec* Open(int slot, uint16_t scr, uint8_t openKind = 0, ScrRec* owner = nullptr);
  void Close(int slot);
  // The link task's part: takes the trigger-list requests of the link and sends them back.
  void AckTriggerLists(int link);

  TempDataRoot root_;
  std::vector<uint8_t> image_, nv_;
  kq3w::Layout layout_;
};
