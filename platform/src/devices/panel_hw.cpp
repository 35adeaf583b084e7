// The buzzer, the back-light and the task bar: they keep and log what they are told.
#include <cstring>
#include <mutex>
#include <string>

#include "devices/devices_internal.h"
#include "platform/dll.h"

namespace plat {
namespace devices {
namespace {

// Reads the i-th 32-bit word, with memcpy because `in` may not be aligned. The caller checks the
// length: word 4 ends at byte 20.
uint32_t Word(const void* in, int i) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(in) + 4 * i, 4);
  return v;
}

}  // namespace

// Serves both beep devices; NameOf tells them apart in the state and the records.
bool BeepControl(Device* dev, uint32_t code, const void* in, uint32_t inSize) {
  const std::u16string name = NameOf(dev->kind);
  if (code != IOCTL_BUZZER_BEEP) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  // Twenty bytes hold words 0 to 4, and tone and time are the last two. A refused request is still
  // recorded, but the state stays as it was.
  if (!in || inSize < 20) {
    Note(name, code, in, in ? inSize : 0, false, "beep refused: short request");
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const uint32_t tone = Word(in, 3), ms = Word(in, 4);
  {
    // The block ends the lock before Note, which takes the same mutex and would otherwise
    // deadlock.
    Devices& d = Devs();
    std::lock_guard<std::mutex> lock(d.m);
    ++d.state.beepCount;
    d.state.lastBeepTone = tone;
    d.state.lastBeepMs = ms;
    d.state.lastBeepDevice = name;
  }
  Note(name, code, in, inSize, true,
       "beep " + std::to_string(tone) + " for " + (ms == kBeepUntilStopped ? std::string("ever") : std::to_string(ms) + " ms"));
  return true;
}

bool BacklightControl(uint32_t code, const void* in, uint32_t inSize) {
  Devices& d = Devs();
  std::string line;
  switch (code) {
    case IOCTL_BACKLIGHT_ON:
    case IOCTL_BACKLIGHT_OFF: {
      const bool on = code == IOCTL_BACKLIGHT_ON;
      // Held until the break leaves this case's block, so it is free again when Note runs below.
      std::lock_guard<std::mutex> lock(d.m);
      d.state.backlightOn = on;
      line = on ? "back-light on" : "back-light off";
      break;
    }
    case IOCTL_BACKLIGHT_LEVEL: {
      if (!in || inSize < 4) {
        Note(u"BKL1:", code, in, in ? inSize : 0, false, "level refused: short request");
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      const uint32_t level = Word(in, 0);
      std::lock_guard<std::mutex> lock(d.m);
      d.state.backlightLevel = level;
      line = "back-light level " + std::to_string(level);
      break;
    }
    // An unknown code is refused without a record.
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return false;
  }
  Note(u"BKL1:", code, in, in ? inSize : 0, true, line);
  return true;
}

}  // namespace devices

using namespace devices;

bool TaskBarExists() { return true; }

bool IsTaskBarVisible() {
  Devices& d = Devs();
  std::lock_guard<std::mutex> lock(d.m);
  return d.state.taskBarVisible;
}

// Returns whether the bar was visible before the call, not whether the call succeeded.
bool ShowTaskBarWindow(bool show) {
  bool was;
  {
    Devices& d = Devs();
    std::lock_guard<std::mutex> lock(d.m);
    was = d.state.taskBarVisible;
    d.state.taskBarVisible = show;
  }
  // There is no control code here, so the record gets 1 or 0 both as its code and as its one input
  // byte.
  const uint8_t in = show ? 1 : 0;
  Note(kTaskBarClass, show ? 1 : 0, &in, 1, true, show ? "shown" : "hidden");
  return was;
}

}  // namespace plat
