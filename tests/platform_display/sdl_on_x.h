#pragma once
// The SDL presenter chosen on an X display for one scope: no Wayland, no snapshot file.
#include <string>

#include "platform/display.h"
#include "platform_display/test_env.h"

namespace tavrel_test {

// The display closes first, then the environment is given back, whichever way the test ends;
// made after the X server, it is gone before the server goes.
class SdlOnX {
 public:
  explicit SdlOnX(const std::string& display) : disp_("DISPLAY", display.c_str()) {}

 private:
  struct CloseFirst {
    ~CloseFirst() { plat::CloseDisplay(); }
  } closeFirst_;
  ScopedEnv disp_;
  ScopedEnv wl_{"WAYLAND_DISPLAY", nullptr};
  ScopedEnv choice_{"TAVREL_HMI_DISPLAY", "sdl"};
  ScopedEnv snap_{"TAVREL_HMI_SNAPSHOT", nullptr};
};

}  // namespace tavrel_test
