#pragma once
// What the panel's devices share: the device table's records, the recorder and the settings.
#include <cstdint>
#include <mutex>
#include <string>
#include <deque>
#include <vector>

#include "platform/devices.h"

namespace plat {

struct Device {
  int kind = 0;
  int fd = -1;        // FRAM image
  int journal = -1;   // FRAM write journal
  uint32_t size = 0;  // FRAM size
};

namespace devices {

enum Kind { kFram = 1, kBuzzer, kWaveBeep, kBacklight };
constexpr size_t kMaxDeviceRecords = 4096;

struct Devices {
  std::mutex m;
  std::vector<std::u16string> absent;  // taken away by tests
  PanelDeviceState state;
  std::deque<DeviceRecord> records;  // the newest kMaxDeviceRecords: a long run must not grow it
};
Devices& Devs();

// One line in the event log and one record per request.
void Note(std::u16string device, uint32_t code, const void* in, size_t n, bool ok, const std::string& line);
// A number from the environment (decimal, or 0x hex), or deflt when unset or malformed.
uint32_t EnvNumber(const char* name, uint32_t deflt);
std::u16string NameOf(int kind);

// The FRAM image file opened at the FRAM size, with its write journal replayed or dropped.
bool OpenFramImage(Device* dev);
bool FramControl(Device* dev, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                 uint32_t* returned);
bool BeepControl(Device* dev, uint32_t code, const void* in, uint32_t inSize);
bool BacklightControl(uint32_t code, const void* in, uint32_t inSize);

}  // namespace devices
}  // namespace plat
