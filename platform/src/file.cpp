// Open files: share modes, reads and writes, the file pointer and file times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <unordered_set>

#include "file_internal.h"
#include "power_cut_internal.h"
#include "platform/dll.h"

namespace plat {

struct FileObj {
  int fd = -1;
  uint32_t access = 0;
  uint32_t share = 0;
  dev_t dev = 0;
  ino_t ino = 0;
};

namespace {

// Every open handle, so that share modes are checked across opens of one file and a stale or
// foreign handle is refused instead of used.
std::mutex gLock;
std::unordered_set<FileObj*> gOpen;

std::atomic<uint64_t> gDiskLeft{UINT64_MAX};

// An open for attributes only (no access) takes part in no share check.
bool Conflicts(const FileObj& open, uint32_t access, uint32_t share) {
  if (open.access == 0 || access == 0) return false;
  if ((access & GENERIC_READ) && !(open.share & FILE_SHARE_READ)) return true;
  if ((access & GENERIC_WRITE) && !(open.share & FILE_SHARE_WRITE)) return true;
  if ((open.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
  if ((open.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
  return false;
}

// The descriptor of a live handle, or -1 with ERROR_INVALID_HANDLE.
int FdOf(HFILE f, uint32_t* access = nullptr) {
  std::lock_guard<std::mutex> guard(gLock);
  if (!f || !gOpen.count(f)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  if (access) *access = f->access;
  return f->fd;
}

// Takes from the simulated disk space what a write of n bytes may use.
size_t TakeDiskSpace(size_t n) {
  uint64_t left = gDiskLeft.load();
  for (;;) {
    if (left == UINT64_MAX) return n;
    uint64_t take = std::min<uint64_t>(left, n);
    if (gDiskLeft.compare_exchange_weak(left, left - take)) return static_cast<size_t>(take);
  }
}

}  // namespace

namespace detail {

bool WriteAll(int fd, const void* data, size_t n, size_t* written) {
  size_t allowed = TakeDiskSpace(n);
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  const bool cutAfter = cut::BeforeWrite(fd, -1, allowed);
  while (done < allowed) {
    ssize_t r = write(fd, p + done, allowed - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (written) *written = done;
      SetLastError(ErrorFromErrno(errno));
      return false;
    }
    done += static_cast<size_t>(r);
  }
  cut::AfterWrite(cutAfter);
  if (written) *written = done;
  if (done < n) return Fail(ERROR_DISK_FULL);
  return true;
}

FileTime ToFileTime(const struct timespec& t) {
  constexpr int64_t kEpochDiff = 11644473600LL;  // seconds from 1601-01-01 to 1970-01-01
  int64_t ticks = (static_cast<int64_t>(t.tv_sec) + kEpochDiff) * 10000000LL + t.tv_nsec / 100;
  return ticks < 0 ? 0 : static_cast<FileTime>(ticks);
}

struct timespec FromFileTime(FileTime t) {
  constexpr int64_t kEpochDiff = 11644473600LL;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(t / 10000000ULL) - kEpochDiff);
  ts.tv_nsec = static_cast<long>((t % 10000000ULL) * 100);
  return ts;
}

mode_t DefaultFileMode() {
  // Read from /proc rather than by setting it, which would race with other threads.
  static const mode_t mode = [] {
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("Umask:", 0) == 0) mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

}  // namespace detail

void SimulateDiskFull(uint64_t bytesLeft) { gDiskLeft.store(bytesLeft); }

HFILE CreateFile(std::u16string_view path, uint32_t access, uint32_t share, uint32_t disposition, uint32_t attributes) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string host;
  if (!detail::MapToHost(path, &host)) return nullptr;

  struct stat st;
  bool existed = stat(host.c_str(), &st) == 0;
  if (existed && disposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return nullptr;
  }
  if (existed && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // The read-only attribute holds even for a privileged process.
  bool wantsWrite = (access & GENERIC_WRITE) || disposition == CREATE_ALWAYS;
  if (existed && wantsWrite && !(st.st_mode & S_IWUSR)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }

  int flags = O_CLOEXEC;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) flags |= O_RDWR;
  else if (access & GENERIC_WRITE) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
  if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) flags |= O_CREAT;
  mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (detail::DefaultFileMode() & ~0222) : 0666;

  int fd = open(host.c_str(), flags, mode);
  if (fd < 0) {
    if (errno == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    else detail::FailErrno(errno, host);
    return nullptr;
  }
  bool created = !existed;
  if (fstat(fd, &st) != 0) {
    detail::FailErrno(errno, host);
    close(fd);
    return nullptr;
  }

  auto* f = new FileObj;
  f->fd = fd;
  f->access = access & (GENERIC_READ | GENERIC_WRITE);
  f->share = share & (FILE_SHARE_READ | FILE_SHARE_WRITE);
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  {
    std::lock_guard<std::mutex> guard(gLock);
    for (FileObj* other : gOpen) {
      if (other->dev == f->dev && other->ino == f->ino && Conflicts(*other, f->access, f->share)) {
        close(fd);
        delete f;
        SetLastError(ERROR_SHARING_VIOLATION);
        return nullptr;
      }
    }
    gOpen.insert(f);
  }
  // Truncation only after the share check, so a refused open changes nothing.
  if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && !created && ftruncate(fd, 0) != 0) {
    detail::FailErrno(errno, host);
    CloseFile(f);
    return nullptr;
  }
  // As the system reports it: an open that found the file says so in the last error.
  SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
  return f;
}

bool ReadFile(HFILE f, void* buf, uint32_t n, uint32_t* got) {
  if (got) *got = 0;
  uint32_t access = 0;
  int fd = FdOf(f, &access);
  if (fd < 0) return false;
  if (!(access & GENERIC_READ)) return detail::Fail(ERROR_ACCESS_DENIED);
  if (n && !buf) return detail::Fail(ERROR_INVALID_PARAMETER);
  char* p = static_cast<char*>(buf);
  uint32_t done = 0;
  while (done < n) {
    ssize_t r = read(fd, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (got) *got = done;
      SetLastError(ErrorFromErrno(errno));
      return false;
    }
    if (r == 0) break;  // end of file: a short read is no failure
    done += static_cast<uint32_t>(r);
  }
  if (got) *got = done;
  return true;
}

bool WriteFile(HFILE f, const void* buf, uint32_t n, uint32_t* put) {
  if (put) *put = 0;
  uint32_t access = 0;
  int fd = FdOf(f, &access);
  if (fd < 0) return false;
  if (!(access & GENERIC_WRITE)) return detail::Fail(ERROR_ACCESS_DENIED);
  if (n && !buf) return detail::Fail(ERROR_INVALID_PARAMETER);
  size_t written = 0;
  bool ok = detail::WriteAll(fd, buf, n, &written);
  if (put) *put = static_cast<uint32_t>(written);
  return ok;
}

int64_t SetFilePointer(HFILE f, int64_t offset, int whence) {
  int fd = FdOf(f);
  if (fd < 0) return -1;
  int how = whence == FILE_BEGIN ? SEEK_SET : whence == FILE_CURRENT ? SEEK_CUR : whence == FILE_END ? SEEK_END : -1;
  if (how < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  off_t r = lseek(fd, static_cast<off_t>(offset), how);
  if (r < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);  // before the start of the file
    return -1;
  }
  return r;
}

int64_t GetFileSize(HFILE f) {
  int fd = FdOf(f);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return -1;
  }
  return st.st_size;
}

bool SetEndOfFile(HFILE f) {
  uint32_t access = 0;
  int fd = FdOf(f, &access);
  if (fd < 0) return false;
  if (!(access & GENERIC_WRITE)) return detail::Fail(ERROR_ACCESS_DENIED);
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0 || ftruncate(fd, at) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool FlushFileBuffers(HFILE f) {
  int fd = FdOf(f);
  if (fd < 0) return false;
  cut::BeforeSync();
  if (fsync(fd) != 0 && errno != EINVAL) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  cut::Synced(fd);
  return true;
}

bool CloseFile(HFILE f) {
  {
    std::lock_guard<std::mutex> guard(gLock);
    if (!f || !gOpen.erase(f)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
  }
  int r = close(f->fd);
  delete f;
  if (r != 0 && errno != EINTR) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool GetFileTime(HFILE f, FileTime* creation, FileTime* access, FileTime* write) {
  int fd = FdOf(f);
  if (fd < 0) return false;
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  auto toSpec = [](const struct statx_timestamp& t) {
    struct timespec ts;
    ts.tv_sec = t.tv_sec;
    ts.tv_nsec = t.tv_nsec;
    return ts;
  };
  // A file system without birth times reports the last change of the data instead.
  if (creation) *creation = detail::ToFileTime(toSpec((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime));
  if (access) *access = detail::ToFileTime(toSpec(sx.stx_atime));
  if (write) *write = detail::ToFileTime(toSpec(sx.stx_mtime));
  return true;
}

bool SetFileTime(HFILE f, const FileTime* creation, const FileTime* access, const FileTime* write) {
  (void)creation;  // the host keeps no settable creation time
  uint32_t mode = 0;
  int fd = FdOf(f, &mode);
  if (fd < 0) return false;
  if (!(mode & GENERIC_WRITE)) return detail::Fail(ERROR_ACCESS_DENIED);
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (access) times[0] = detail::FromFileTime(*access);
  if (write) times[1] = detail::FromFileTime(*write);
  if (futimens(fd, times) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool ReadWholeFile(std::u16string_view path, std::vector<uint8_t>& out) {
  out.clear();
  HFILE f = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!f) return false;
  int64_t size = GetFileSize(f);
  if (size > 0) out.reserve(static_cast<size_t>(size));
  uint8_t chunk[65536];
  for (;;) {
    uint32_t got = 0;
    if (!ReadFile(f, chunk, sizeof chunk, &got)) {
      uint32_t err = GetLastError();
      CloseFile(f);
      out.clear();
      SetLastError(err);
      return false;
    }
    if (got == 0) break;
    out.insert(out.end(), chunk, chunk + got);
  }
  CloseFile(f);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace plat
