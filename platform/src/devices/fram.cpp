// The FRAM "FRM1:": a fixed-size image file in the data root, written through at once.
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "devices/devices_internal.h"
#include "platform/dll.h"
#include "platform/file.h"

namespace plat {
namespace devices {
namespace {

std::string FramPath() { return HostPath(JoinPath(DataRoot(), u"fram.img")); }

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

}  // namespace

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

}  // namespace devices

uint32_t FramSizeSetting() { return devices::EnvNumber("TAVREL_HMI_FRAM_SIZE", kDefaultFramSize); }

}  // namespace plat
