// The device identification: the platform name of the panel model number setting.
#include <cstring>
#include <string>

#include "devices/devices_internal.h"
#include "platform/dll.h"

namespace plat {

uint32_t ModelNumberSetting() { return devices::EnvNumber("TAVREL_HMI_MODEL_NUMBER", kDefaultModelNumber); }

// Builds the record as a header, the preset text, then the platform text, with no terminators. For
// model number 12 the preset has 13 bytes, so the platform text starts at sizeof(DeviceId) + 13.
bool KernelIoControl(uint32_t code, const void*, uint32_t, void* out, uint32_t outSize, uint32_t* returned) {
  if (returned) *returned = 0;
  if (code != IOCTL_HAL_GET_DEVICEID) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  const uint32_t number = ModelNumberSetting();
  std::string platform = "TAVREL_" + std::to_string(number);
  for (const PanelModel& m : kPanelModels)
    if (m.number == number) platform = m.platformName;
  const std::string preset = "TAVREL-HMI-" + std::to_string(number);
  DeviceId id;
  id.presetIdOffset = sizeof(DeviceId);
  id.presetIdBytes = uint32_t(preset.size());
  id.platformIdOffset = id.presetIdOffset + id.presetIdBytes;
  id.platformIdBytes = uint32_t(platform.size());
  id.size = id.platformIdOffset + id.platformIdBytes;
  // The full size is reported before the buffer check, so a caller can ask with no buffer, get
  // ERROR_INSUFFICIENT_BUFFER and come back with enough room.
  if (returned) *returned = id.size;
  if (!out || outSize < id.size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  auto* p = static_cast<uint8_t*>(out);
  std::memcpy(p, &id, sizeof id);
  std::memcpy(p + id.presetIdOffset, preset.data(), preset.size());
  std::memcpy(p + id.platformIdOffset, platform.data(), platform.size());
  return true;
}

// Reads back a record laid out by KernelIoControl; an empty string means it was refused.
std::string DeviceIdPlatformText(const void* record, uint32_t size) {
  if (!record || size < sizeof(DeviceId)) return {};
  DeviceId id;
  std::memcpy(&id, record, sizeof id);
  // The sum is taken in 64 bits so that a huge offset cannot wrap past the check, and the text may
  // not overlap the header.
  if (id.size > size || uint64_t(id.platformIdOffset) + id.platformIdBytes > id.size ||
      id.platformIdOffset < sizeof(DeviceId))
    return {};
  const char* p = static_cast<const char*>(record) + id.platformIdOffset;
  return std::string(p, id.platformIdBytes);
}

}  // namespace plat
