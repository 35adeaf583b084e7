// The panel's stream devices: a table of names, each with its request handler.
#include "platform/devices.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "devices/devices_internal.h"
#include "platform/dll.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace plat {
namespace devices {
namespace {

struct DeviceName {
  const char16_t* name;
  Kind kind;
};
constexpr DeviceName kDevices[] = {
    {u"FRM1:", kFram}, {u"BUZ1:", kBuzzer}, {u"WAV1:", kWaveBeep}, {u"BKL1:", kBacklight}};

// Folds ASCII letters only; the table's names need no more.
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

bool IsAbsent(Devices& d, std::u16string_view name) {
  for (const std::u16string& a : d.absent)
    if (SameName(a, name)) return true;
  return false;
}

}  // namespace

// Allocated once and never deleted, so it can still be used while static objects are being
// destroyed at exit.
Devices& Devs() {
  static Devices* d = new Devices();
  return *d;
}

std::u16string NameOf(int kind) {
  for (const DeviceName& d : kDevices)
    if (d.kind == kind) return d.name;
  return u"?";
}

uint32_t EnvNumber(const char* name, uint32_t deflt) {
  const char* v = std::getenv(name);
  if (!v || !*v) return deflt;
  char* end = nullptr;
  errno = 0;
  // Base 0 takes decimal, 0x hex and, after a leading 0, octal: 010 reads as 8. A minus sign
  // wraps, so -1 becomes the largest value and the range check below turns it into deflt.
  unsigned long long n = std::strtoull(v, &end, 0);
  if (errno || *end || n > 0xFFFFFFFFull) return deflt;
  return uint32_t(n);
}

// Takes the lock of Devs() itself, and std::mutex is not recursive, so the caller must not hold
// it. The input bytes are copied; a null `in` goes with an n of 0.
void Note(std::u16string device, uint32_t code, const void* in, size_t n, bool ok, const std::string& line) {
  Devices& d = Devs();
  DeviceRecord r;
  r.device = device;
  r.code = code;
  r.input.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + n);
  r.ok = ok;
  {
    std::lock_guard<std::mutex> lock(d.m);
    // A full list loses its oldest record before the new one goes in, so it stays at
    // kMaxDeviceRecords.
    if (d.records.size() >= kMaxDeviceRecords) d.records.pop_front();
    d.records.push_back(std::move(r));
  }
  LogEvent(device + u" " + Utf8ToUtf16(line));
}

}  // namespace devices

using namespace devices;

HDEVICE OpenDevice(std::u16string_view name) {
  const DeviceName* dn = Find(name);
  {
    Devices& d = Devs();
    std::lock_guard<std::mutex> lock(d.m);
    // A device marked absent fails just like an unknown name. Only opening checks this; handles
    // already open go on working.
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
    // OpenFramImage closes its own descriptors when it fails, so deleting the Device is enough
    // here.
    if (!dev->size || !OpenFramImage(dev)) {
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
  // Only a FRAM device holds descriptors; for the others both stay at -1.
  if (d->fd >= 0) ::close(d->fd);
  if (d->journal >= 0) ::close(d->journal);
  delete d;
  return true;
}

bool DeviceIoControl(HDEVICE d, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* returned) {
  // Cleared first, so failures and the devices that give no output report 0 bytes.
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
  // Moves the records out under the lock; a second call gets only what was noted since.
  std::vector<DeviceRecord> out(std::make_move_iterator(d.records.begin()), std::make_move_iterator(d.records.end()));
  d.records.clear();
  return out;
}

void InstallPanelDevices() {
  std::u16string prefix;
  // Written only when the query fails, so a prefix already in the registry is kept.
  if (!RegQueryString(kBacklightKey, u"Prefix", &prefix)) RegSetString(kBacklightKey, u"Prefix", kBacklightPrefix);
}

void SetDevicePresent(std::u16string_view name, bool present) {
  Devices& d = Devs();
  std::lock_guard<std::mutex> lock(d.m);
  // The old entry goes first in either case, so a name is listed at most once however often it is
  // marked absent.
  std::erase_if(d.absent, [&](const std::u16string& a) { return SameName(a, name); });
  if (!present) d.absent.emplace_back(name);
}

}  // namespace plat
