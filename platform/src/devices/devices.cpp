// The panel's stream devices: a table of names, each with its request handler.
#include "platform/devices.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace plat {

struct Device {
  int kind = 0;
  int fd = -1;         // FRAM image
  uint32_t size = 0;   // FRAM size
};

namespace {

enum Kind { kFram = 1, kBuzzer, kWaveBeep, kBacklight };

struct DeviceName {
  const char16_t* name;
  Kind kind;
};
constexpr DeviceName kDevices[] = {
    {u"FRM1:", kFram}, {u"BUZ1:", kBuzzer}, {u"WAV1:", kWaveBeep}, {u"BKL1:", kBacklight}};

struct Devices {
  std::mutex m;
  std::vector<std::u16string> absent;  // taken away by tests
  PanelDeviceState state;
  std::vector<DeviceRecord> records;
};

Devices& Devs() {
  static Devices* d = new Devices();
  return *d;
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

const DeviceName* Find(std::u16string_view name) {
  for (const DeviceName& d : kDevices)
    if (SameName(name, d.name)) return &d;
  return nullptr;
}

std::u16string NameOf(int kind) {
  for (const DeviceName& d : kDevices)
    if (d.kind == kind) return d.name;
  return u"?";
}

bool IsAbsent(Devices& d, std::u16string_view name) {
  for (const std::u16string& a : d.absent)
    if (SameName(a, name)) return true;
  return false;
}

uint32_t EnvNumber(const char* name, uint32_t deflt) {
  const char* v = std::getenv(name);
  if (!v || !*v) return deflt;
  char* end = nullptr;
  errno = 0;
  unsigned long long n = std::strtoull(v, &end, 0);
  if (errno || *end || n > 0xFFFFFFFFull) return deflt;
  return uint32_t(n);
}

// One line in the event log and one record per request.
void Note(std::u16string device, uint32_t code, const void* in, size_t n, bool ok, const std::string& line) {
  Devices& d = Devs();
  DeviceRecord r;
  r.device = device;
  r.code = code;
  r.input.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + n);
  r.ok = ok;
  {
    std::lock_guard<std::mutex> lock(d.m);
    d.records.push_back(std::move(r));
  }
  LogEvent(device + u" " + Utf8ToUtf16(line));
}

std::string FramPath() { return HostPath(JoinPath(DataRoot(), u"fram.img")); }

// The FRAM image: exactly `size` bytes, zero-filled where new.
int OpenFramImage(uint32_t size) {
  const std::string path = FramPath();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (uint64_t(st.st_size) != size && ::ftruncate(fd, off_t(size)) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool FramTransfer(Device* dev, uint32_t code, const void* in, uint32_t inSize) {
  if (!in || inSize != sizeof(FramRequest)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  FramRequest req;
  std::memcpy(&req, in, sizeof req);
  uint8_t logged[8];
  std::memcpy(logged, &req.offset, 4);
  std::memcpy(logged + 4, &req.length, 4);
  const bool write = code == IOCTL_FRAM_WRITE;
  const char* verb = write ? "write" : "read";
  // Never past the end of the chip, and never from or to no buffer.
  if (uint64_t(req.offset) + req.length > dev->size || (req.length && !req.buffer)) {
    Note(u"FRM1:", code, logged, 8, false,
         std::string(verb) + " refused: " + std::to_string(req.length) + " bytes at " + std::to_string(req.offset) +
             " of " + std::to_string(dev->size));
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto* p = static_cast<uint8_t*>(req.buffer);
  size_t done = 0;
  while (done < req.length) {
    ssize_t k = write ? ::pwrite(dev->fd, p + done, req.length - done, off_t(req.offset + done))
                      : ::pread(dev->fd, p + done, req.length - done, off_t(req.offset + done));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    done += size_t(k);
  }
  bool ok = done == req.length;
  if (ok && write) ok = ::fdatasync(dev->fd) == 0;  // a FRAM write is non-volatile at once
  Note(u"FRM1:", code, logged, 8, ok,
       std::string(verb) + " " + std::to_string(req.length) + " bytes at " + std::to_string(req.offset) +
           (ok ? "" : " failed"));
  if (!ok) SetLastError(ERROR_INVALID_DATA);
  return ok;
}

bool FramControl(Device* dev, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                 uint32_t* returned) {
  switch (code) {
    case IOCTL_FRAM_GET_SIZE:
      if (!out || outSize < 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      std::memcpy(out, &dev->size, 4);
      if (returned) *returned = 4;
      Note(u"FRM1:", code, in, in ? inSize : 0, true, "size " + std::to_string(dev->size));
      return true;
    case IOCTL_FRAM_READ:
    case IOCTL_FRAM_WRITE:
      return FramTransfer(dev, code, in, inSize);
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return false;
  }
}

uint32_t Word(const void* in, int i) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(in) + 4 * i, 4);
  return v;
}

bool BeepControl(Device* dev, uint32_t code, const void* in, uint32_t inSize) {
  const std::u16string name = NameOf(dev->kind);
  if (code != IOCTL_BUZZER_BEEP) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  if (!in || inSize < 20) {
    Note(name, code, in, in ? inSize : 0, false, "beep refused: short request");
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const uint32_t tone = Word(in, 3), ms = Word(in, 4);
  {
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
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return false;
  }
  Note(u"BKL1:", code, in, in ? inSize : 0, true, line);
  return true;
}

}  // namespace

uint32_t FramSizeSetting() { return EnvNumber("TAVREL_HMI_FRAM_SIZE", kDefaultFramSize); }
uint32_t ModelNumberSetting() { return EnvNumber("TAVREL_HMI_MODEL_NUMBER", kDefaultModelNumber); }

HDEVICE OpenDevice(std::u16string_view name) {
  const DeviceName* dn = Find(name);
  {
    Devices& d = Devs();
    std::lock_guard<std::mutex> lock(d.m);
    if (dn && IsAbsent(d, dn->name)) dn = nullptr;
  }
  if (!dn) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto* dev = new Device();
  dev->kind = dn->kind;
  if (dn->kind == kFram) {
    dev->size = FramSizeSetting();
    dev->fd = dev->size ? OpenFramImage(dev->size) : -1;
    if (dev->fd < 0) {
      delete dev;
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
  }
  return dev;
}

bool CloseDevice(HDEVICE d) {
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (d->fd >= 0) ::close(d->fd);
  delete d;
  return true;
}

bool DeviceIoControl(HDEVICE d, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* returned) {
  if (returned) *returned = 0;
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  switch (d->kind) {
    case kFram: return FramControl(d, code, in, inSize, out, outSize, returned);
    case kBuzzer:
    case kWaveBeep: return BeepControl(d, code, in, inSize);
    case kBacklight: return BacklightControl(code, in, inSize);
    default: SetLastError(ERROR_INVALID_HANDLE); return false;
  }
}

PanelDeviceState GetPanelDeviceState() {
  Devices& d = Devs();
  std::lock_guard<std::mutex> lock(d.m);
  return d.state;
}

std::vector<DeviceRecord> TakeDeviceRecords() {
  Devices& d = Devs();
  std::lock_guard<std::mutex> lock(d.m);
  std::vector<DeviceRecord> out;
  out.swap(d.records);
  return out;
}

void InstallPanelDevices() {
  std::u16string prefix;
  if (!RegQueryString(kBacklightKey, u"Prefix", &prefix)) RegSetString(kBacklightKey, u"Prefix", kBacklightPrefix);
}

void SetDevicePresent(std::u16string_view name, bool present) {
  Devices& d = Devs();
  std::lock_guard<std::mutex> lock(d.m);
  std::erase_if(d.absent, [&](const std::u16string& a) { return SameName(a, name); });
  if (!present) d.absent.emplace_back(name);
}

bool TaskBarExists() { return true; }

bool IsTaskBarVisible() {
  Devices& d = Devs();
  std::lock_guard<std::mutex> lock(d.m);
  return d.state.taskBarVisible;
}

bool ShowTaskBarWindow(bool show) {
  bool was;
  {
    Devices& d = Devs();
    std::lock_guard<std::mutex> lock(d.m);
    was = d.state.taskBarVisible;
    d.state.taskBarVisible = show;
  }
  const uint8_t in = show ? 1 : 0;
  Note(kTaskBarClass, show ? 1 : 0, &in, 1, true, show ? "shown" : "hidden");
  return was;
}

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

std::string DeviceIdPlatformText(const void* record, uint32_t size) {
  if (!record || size < sizeof(DeviceId)) return {};
  DeviceId id;
  std::memcpy(&id, record, sizeof id);
  if (id.size > size || uint64_t(id.platformIdOffset) + id.platformIdBytes > id.size ||
      id.platformIdOffset < sizeof(DeviceId))
    return {};
  const char* p = static_cast<const char*>(record) + id.platformIdOffset;
  return std::string(p, id.platformIdBytes);
}

}  // namespace plat
