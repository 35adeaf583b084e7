#pragma once
// Task slots as start-up sees them: each slot's thread, exit events and library, the service
// blocks handed to the threads, and the state of one application start (knInit to
// knCloseThread). Everything here runs on the runtime program's thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dll.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/types.h"
#include "task_binding.h"

namespace kernel {

struct TaskSlot {
  plat::Thread* thread = nullptr;
  int64_t threadId = -1;
  plat::Event* exitReq = nullptr;  // auto-reset, created non-signalled
  plat::Event* exitAck = nullptr;
  plat::HMODULE library = nullptr;
  bool resumed = false;    // its thread has been let run (until then it sits at its gate)
  bool abandoned = false;  // its thread was left running: its events are never deleted
};

TaskSlot& Slot(TaskId id);
TaskServiceBlock& ServiceBlock(TaskId id);

// Service words by receiver: the whole block (MainTask), the DLL task's words 0-9, 12, 13,
// 15, 16, and a link task's words 0-13, 15, 16.
enum class ServiceSet { kAll, kDllTask, kLinkTask };
void FillServiceBlock(TaskId id, ServiceSet set);

// Both exit events of a slot (kept when they exist).
void CreateSlotEvents(TaskId id);
// A suspended thread in the slot with the given quantum; false when it cannot be created
// (also for a null procedure: no thread ever starts at address 0).
bool CreateTaskThread(TaskId id, TaskThreadProc proc, void* param, uint32_t quantumMs);

// Lets the slot's suspended thread run; false when there is none or it cannot be resumed.
bool ResumeSlot(TaskId id);

// Waits up to ms for the slot's acknowledgement by polling on the tick count, so that the
// virtual clock of the tests drives it as it drives every other wait.
bool WaitForAck(TaskId id, uint32_t ms);
// A thread that did not acknowledge. One that never ran or has ended goes cleanly; a running
// one is abandoned (the platform keeps its library mapped) and the event log says so.
void TerminateTask(TaskId id);

// Ends every thread (a resumed one after up to waitMs for it to return; one that never ran at
// once, at its gate), closes the handles
// and frees the task libraries. A library that cannot be freed is reported when `report`.
void ReleaseTasks(uint32_t waitMs, bool report);
// Deletes the events of slots whose threads are gone and clears the slots (knInit).
void ResetSlots();

// A library name taken from the project: a plain file name only. The path is
// folder + name; a name that is no plain file name fails as the file being missing.
plat::HMODULE LoadNamedLibrary(const std::u16string& folder, const std::u16string& name, std::u16string* path);

// The engine and the DLL-task library: from the project folder, else the program folder.
plat::HMODULE LoadEngineLibrary(const std::u16string& file, std::u16string* path);

// One application start: what knInit was given and what it built.
struct StartState {
  plat::HWND owner = nullptr;
  bool offlineSimulation = false;
  bool third = false;  // the third knInit flag
  uint8_t modelType = 0;
  bool flag40 = false;  // ModelInfo flag 0x40
  bool soundCreated = false;
  std::vector<uint8_t> workBuffer;   // the engine work buffer (MainTaskInit word 2)
  std::vector<uint8_t> panelNvData;  // non-volatile buffer of the panel types
  uint8_t mainTaskStarted = 0;       // through std::atomic_ref
  uint8_t windowReady = 0;           // through std::atomic_ref
  MainTaskInit mainInit{};
  MainTaskEntries mainEntries{};
  PanelTaskEntries panelEntries{};
  plat::HMODULE extension = nullptr;
  UdHookTable udHooks{};
  UdHookData udData{};

  bool winSys() const { return modelType == 255 || modelType == 5; }
  bool noLinks() const { return flag40 && third; }  // simulation without links
};
StartState& Start();

// Start-up steps (messages shown inside; false after a failure).
bool CreateTasks();
bool CreateDllTask();
void BindExtensionHooks();
void FreeExtensionHooks();
// Link n: the PLC driver (0 loaded, 1 not loaded, 2 no InitDll or its result non-zero,
// 3 no thread) or the simulation driver in the given mode (true when loaded).
int LoadPlcDriver(int link);
// The PLC driver with knInit's message for a failure (owned by knInit's owner window).
bool LoadLinkDriver(int link, plat::HWND owner);
bool LoadSimDriver(int link, int mode);
// The simulation mode of a link; a link that cannot be simulated is reported here (-1).
int SimulationMode(int link);

// The kernel's message boxes of start-up: program title, stop icon.
void ShowStartUpBox(plat::HWND owner, std::u16string_view text);
// The same owned by the frame window; all return false for the failing step.
bool FailTask(std::u16string_view text);
bool FailLoad(const std::u16string& path);  // "Failed to load %s. (Error code = %d)"
bool FailInit(const std::u16string& file);  // "Failed to initialize %s. (Error code = %d)"

// The settings that select simulation mode 1.
struct SimMode1Names {
  std::u16string brand, model1, model2;
};
SimMode1Names SimMode1Settings();

}  // namespace kernel

// The kernel's mail sender, handed to the DLL-task library (DllTaskInit word 3).
int knSendMail(void* mailReq);
