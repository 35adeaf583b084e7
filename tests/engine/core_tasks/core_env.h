#pragma once
// The kernel's real queues behind the engine's KernelServices, for the engine task tests.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "kernel/msg_queue.h"
#include "kernel/tasks.h"
#include "platform/devices.h"
#include "platform/msgbox.h"
#include "platform/time.h"

// MainTask's service block as the kernel fills it, over freshly emptied queues.
inline void UseKernelQueues() {
  InitMsgQueues();
  kernel::FillServiceBlock(MAIN_TASK_ID, kernel::ServiceSet::kAll);
  KernelServices = kernel::ServiceBlock(MAIN_TASK_ID);
  KernelServices.registerTimeCtrlBlk = nullptr;  // the tests drive the timer records themselves
  plat::TakeRecordedMessageBoxes();
}

// A mail box holds one mail: the next goes in once the task has taken the one before.
inline bool PostMailWhenFree(int box, const void* mail) {
  for (int i = 0; i < 400; ++i) {
    if (knPostMail(MailBoxTable()[box], reinterpret_cast<uintptr_t>(mail)) == KN_POST_STORED) return true;
    plat::Sleep(5);
  }
  return false;
}

inline std::vector<void*> DrainQueue(int id) {
  std::vector<void*> out;
  while (void* r = knAcceptMsg(MsgQueueTable()[id])) out.push_back(r);
  return out;
}

// Durations of the beeps the buzzer device recorded since the last call.
inline std::vector<uint32_t> TakeBeeps() {
  std::vector<uint32_t> ms;
  for (const plat::DeviceRecord& r : plat::TakeDeviceRecords()) {
    if (r.code != plat::IOCTL_BUZZER_BEEP || r.input.size() < 20) continue;
    uint32_t w[5];
    std::memcpy(w, r.input.data(), 20);
    ms.push_back(w[4]);
  }
  return ms;
}
