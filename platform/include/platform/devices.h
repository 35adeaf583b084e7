#pragma once
// The panel's stream drivers and small hardware: FRAM "FRM1:", buzzer "BUZ1:" (and the wave
// driver "WAV1:", which takes the same beep request), the back-light "BKL1:", the task bar
// and the device identification with the panel model number.
//
// Settings (the panel's hardware, so environment values rather than registry values):
//   TAVREL_HMI_FRAM_SIZE     FRAM size in bytes (default 131072; 0: no FRAM). The FRAM is the
//                            image file "fram.img" in the data root, made zero-filled at that size.
//   TAVREL_HMI_MODEL_NUMBER  the panel model number (default 49382); the device identification
//                            names the platform of that model (kPanelModels).
// Every device records what it is told (TakeDeviceRecords) and writes one line per request to
// the platform's event log.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dll.h"
#include "platform/types.h"

namespace plat {

struct Device;
using HDEVICE = Device*;

// Opens a stream device by its name ("FRM1:"; case-insensitive). nullptr when no such device
// is present, with last error ERROR_FILE_NOT_FOUND.
PLAT_API HDEVICE OpenDevice(std::u16string_view name);
PLAT_API bool CloseDevice(HDEVICE d);
// false with last error ERROR_INVALID_PARAMETER for a bad request or buffer, ERROR_NOT_SUPPORTED
// for an unknown code, or the I/O error of the device.
PLAT_API bool DeviceIoControl(HDEVICE d, uint32_t code, const void* in, uint32_t inSize, void* out,
                              uint32_t outSize, uint32_t* returned);

// FRAM requests. Read and write take a FramRequest as input and no output; the size request
// gives one 32-bit word (in and out buffers of 4 bytes). A request that reaches past the FRAM's
// end fails and touches nothing.
constexpr uint32_t IOCTL_FRAM_READ = 0x222480, IOCTL_FRAM_WRITE = 0x222484, IOCTL_FRAM_GET_SIZE = 0x222488;
struct FramRequest {
  uint32_t offset = 0;
  void* buffer = nullptr;
  uint32_t length = 0;
};
// The port's own: several ranges written as one step (all of them land or none, across a power
// cut). The input is an array of FramRequest (inSize a whole multiple of it, at least one); a
// range past the end fails the request and touches nothing. Later ranges win where they overlap.
constexpr uint32_t IOCTL_FRAM_WRITE_RANGES = 0x22248C;
constexpr uint32_t kDefaultFramSize = 131072;
PLAT_API uint32_t FramSizeSetting();  // 0: no FRAM

// Back-light requests ("BKL1:"); the level request takes 4 bytes.
constexpr uint32_t IOCTL_BACKLIGHT_ON = 0x1009, IOCTL_BACKLIGHT_OFF = 0x100A, IOCTL_BACKLIGHT_LEVEL = 0x1005;
// The registry key that names the back-light driver ("Prefix" + "1:").
constexpr char16_t kBacklightKey[] = u"HKLM\\Drivers\\BuiltIn\\BACKLIGHT";
constexpr char16_t kBacklightPrefix[] = u"BKL";

// Beep request ("BUZ1:" or "WAV1:"): five 32-bit words; word 1 = 0x1001, word 3 = the tone,
// word 4 = the duration in ms (0x7FFFFFFF: until the next request).
constexpr uint32_t IOCTL_BUZZER_BEEP = 0x1D000C;
constexpr uint32_t kBeepUntilStopped = 0x7FFFFFFF;

// The state the devices were left in, for tests and for a person watching.
struct PanelDeviceState {
  bool backlightOn = true;
  uint32_t backlightLevel = 0;
  uint32_t beepCount = 0;
  uint32_t lastBeepTone = 0, lastBeepMs = 0;
  std::u16string lastBeepDevice;
  bool taskBarVisible = true;
};
PLAT_API PanelDeviceState GetPanelDeviceState();

struct DeviceRecord {
  std::u16string device;  // "BUZ1:", "BKL1:", "FRM1:", "HHTaskBar"
  uint32_t code = 0;      // the control code (task bar: 1 show, 0 hide)
  std::vector<uint8_t> input;  // the request's bytes; FRAM transfers: offset and length (2 x 32 bits)
  bool ok = false;
};
PLAT_API std::vector<DeviceRecord> TakeDeviceRecords();

// Writes the back-light registry key when it is missing; the runtime program calls it at start.
PLAT_API void InstallPanelDevices();
// Tests take a device away (or give it back) to drive the fall-backs.
PLAT_API void SetDevicePresent(std::u16string_view name, bool present);

// The task bar of the panel's system (the window class "HHTaskBar"): always present here. The
// window layer's FindWindow("HHTaskBar") gives a handle whose ShowWindow lands here.
constexpr char16_t kTaskBarClass[] = u"HHTaskBar";
PLAT_API bool TaskBarExists();
PLAT_API bool IsTaskBarVisible();
// Returns whether it was visible before, as showing a window does.
PLAT_API bool ShowTaskBarWindow(bool show);

// Device identification and the panel model number.
struct PanelModel {
  uint32_t number;
  const char* platformName;
};
inline constexpr PanelModel kPanelModels[3] = {
    {49382, "TAVREL_R7700_A"}, {49383, "TAVREL_R7700_B"}, {49384, "TAVREL_R7700_C"}};
constexpr uint32_t kDefaultModelNumber = 49382;
PLAT_API uint32_t ModelNumberSetting();

// KernelIoControl with IOCTL_HAL_GET_DEVICEID fills a DeviceId record followed by its texts
// (8-bit): the preset id and the platform id (the model's platform name, or "TAVREL_<number>"
// for a number outside kPanelModels). false with ERROR_INSUFFICIENT_BUFFER when it does not fit
// (*returned then holds the size needed).
constexpr uint32_t IOCTL_HAL_GET_DEVICEID = 0x01010054;
struct DeviceId {
  uint32_t size = 0;  // of the record and its texts
  uint32_t presetIdOffset = 0, presetIdBytes = 0;
  uint32_t platformIdOffset = 0, platformIdBytes = 0;
};
PLAT_API bool KernelIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                              uint32_t* returned);
// The platform id text of a DeviceId record (empty when the offsets do not fit in `size`).
PLAT_API std::string DeviceIdPlatformText(const void* record, uint32_t size);

}  // namespace plat
