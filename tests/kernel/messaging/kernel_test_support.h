#pragma once
// Scopes shared by the kernel service tests.
#include <cstdint>
#include <vector>

#include "platform/msgbox.h"
#include "platform/time.h"

namespace kt {

// Virtual tick count and sleeps for the scope: a 30 ms poll advances the clock at once.
struct VirtualClock {
  explicit VirtualClock(uint32_t start = 1000) { plat::UseVirtualClock(true, start); }
  ~VirtualClock() { plat::UseVirtualClock(false); }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;
};

// Starts with no recorded boxes; Take returns what the code under test showed since.
struct BoxRecorder {
  BoxRecorder() {
    plat::SetMessageBoxResponder(nullptr);
    plat::TakeRecordedMessageBoxes();
  }
  std::vector<plat::MessageBoxRecord> Take() { return plat::TakeRecordedMessageBoxes(); }
};

}  // namespace kt
