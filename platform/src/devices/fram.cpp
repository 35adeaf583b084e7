// The FRAM "FRM1:": a fixed-size image file in the data root, written through at once. A FRAM
// chip takes a write in one step; a file does not, so each write request goes first to a journal
// beside the image, synced, then to the image, synced, and the journal is emptied. A request of
// one range is journalled as "FJ01", offset, length, the bytes; one of several ranges as "FJ02",
// the count, then offset, length and bytes of each; both end in FNV-1a 64 of all before it.
// Opening the device replays a whole record and drops a torn one, so a power cut leaves every
// request wholly done or undone, all its ranges together.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "devices/devices_internal.h"
#include "platform/dll.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "power_cut_internal.h"

namespace plat {
namespace devices {
namespace {

std::string FramPath() { return HostPath(JoinPath(DataRoot(), u"fram.img")); }
std::string JournalPath() { return HostPath(JoinPath(DataRoot(), u"fram.jnl")); }

constexpr char kJournalMagic[4] = {'F', 'J', '0', '1'}, kJournalMagicRanges[4] = {'F', 'J', '0', '2'};
constexpr size_t kJournalHead = 12, kJournalTail = 8;
// More ranges in one request than any caller needs is a wrong request.
constexpr uint32_t kMaxRanges = 256;

struct Range {
  uint32_t offset = 0, length = 0;
  const uint8_t* bytes = nullptr;
};

// Every handle shares the one journal: one write request at a time in the process.
std::mutex gJournalLock;

uint64_t Fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

bool TransferAll(int fd, bool write, uint8_t* p, size_t n, off_t off) {
  size_t done = 0;
  const bool cutAfter = write && cut::BeforeWrite(fd, off, n);
  while (done < n) {
    ssize_t k = write ? ::pwrite(fd, p + done, n - done, off_t(off + done)) : ::pread(fd, p + done, n - done, off_t(off + done));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    done += size_t(k);
  }
  cut::AfterWrite(cutAfter);
  return done == n;
}

bool SyncData(int fd) {
  cut::BeforeSync();
  if (::fdatasync(fd) != 0) return false;
  cut::Synced(fd);
  return true;
}

bool ClearJournal(int journal) { return ::ftruncate(journal, 0) == 0 && SyncData(journal); }

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  const size_t at = v.size();
  v.resize(at + 4);
  std::memcpy(v.data() + at, &x, 4);
}

std::vector<uint8_t> JournalRecord(const std::vector<Range>& ranges) {
  std::vector<uint8_t> rec;
  const bool one = ranges.size() == 1;
  rec.insert(rec.end(), one ? kJournalMagic : kJournalMagicRanges, (one ? kJournalMagic : kJournalMagicRanges) + 4);
  if (!one) Put32(rec, static_cast<uint32_t>(ranges.size()));
  for (const Range& r : ranges) {
    Put32(rec, r.offset);
    Put32(rec, r.length);
    rec.insert(rec.end(), r.bytes, r.bytes + r.length);
  }
  const uint64_t sum = Fnv1a(rec.data(), rec.size());
  rec.resize(rec.size() + 8);
  std::memcpy(rec.data() + rec.size() - 8, &sum, 8);
  return rec;
}

// The journal's record when it is whole and every range fits the image: its ranges, pointing
// into `j`.
bool WholeRecord(const std::vector<uint8_t>& j, uint32_t size, std::vector<Range>* ranges) {
  ranges->clear();
  if (j.size() < kJournalHead + kJournalTail) return false;
  const uint8_t* p = j.data();
  const size_t body = j.size() - kJournalTail;
  uint64_t sum;
  std::memcpy(&sum, p + body, 8);
  if (sum != Fnv1a(p, body)) return false;
  size_t at = 4;
  uint32_t count = 1;
  if (std::memcmp(p, kJournalMagicRanges, 4) == 0) {
    std::memcpy(&count, p + at, 4);
    at += 4;
    if (count == 0 || count > kMaxRanges) return false;
  } else if (std::memcmp(p, kJournalMagic, 4) != 0) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (body - at < 8) return false;
    Range r;
    std::memcpy(&r.offset, p + at, 4);
    std::memcpy(&r.length, p + at + 4, 4);
    at += 8;
    if (body - at < r.length || uint64_t(r.offset) + r.length > size) return false;
    r.bytes = p + at;
    at += r.length;
    ranges->push_back(r);
  }
  return at == body;
}

bool WriteRanges(Device* dev, const std::vector<Range>& ranges) {
  for (const Range& r : ranges)
    if (!TransferAll(dev->fd, true, const_cast<uint8_t*>(r.bytes), r.length, r.offset)) return false;
  return SyncData(dev->fd);
}

// A request that a cut interrupted is finished from its journal record; a torn record is
// dropped (the image was not touched yet).
bool Recover(Device* dev) {
  struct stat st {};
  if (::fstat(dev->journal, &st) != 0) return false;
  if (st.st_size == 0) return true;
  std::vector<uint8_t> j(size_t(st.st_size));
  if (!TransferAll(dev->journal, false, j.data(), j.size(), 0)) return false;
  std::vector<Range> ranges;
  if (WholeRecord(j, dev->size, &ranges)) {
    if (!WriteRanges(dev, ranges)) return false;
    size_t bytes = 0;
    for (const Range& r : ranges) bytes += r.length;
    LogEvent(u"FRM1: finished an interrupted write of " + Utf8ToUtf16(std::to_string(bytes)) + u" bytes at " +
             Utf8ToUtf16(std::to_string(ranges.front().offset)) +
             (ranges.size() > 1 ? u" in " + Utf8ToUtf16(std::to_string(ranges.size())) + u" ranges" : u""));
  }
  return ClearJournal(dev->journal);
}

// One write request: journal, image, journal emptied.
bool JournaledWrite(Device* dev, const std::vector<Range>& ranges) {
  const std::vector<uint8_t> rec = JournalRecord(ranges);
  // Cut to the record's length: what an earlier failed empty left behind would read as a torn tail.
  if (!TransferAll(dev->journal, true, const_cast<uint8_t*>(rec.data()), rec.size(), 0) ||
      ::ftruncate(dev->journal, off_t(rec.size())) != 0 || !SyncData(dev->journal))
    return false;
  return WriteRanges(dev, ranges) && ClearJournal(dev->journal);
}

bool FramWriteRanges(Device* dev, const void* in, uint32_t inSize) {
  const uint32_t count = in ? inSize / uint32_t(sizeof(FramRequest)) : 0;
  std::vector<Range> ranges;
  uint64_t bytes = 0;
  bool fits = count >= 1 && count <= kMaxRanges && inSize % sizeof(FramRequest) == 0;
  for (uint32_t i = 0; fits && i < count; ++i) {
    FramRequest req;
    std::memcpy(&req, static_cast<const uint8_t*>(in) + size_t(i) * sizeof req, sizeof req);
    fits = uint64_t(req.offset) + req.length <= dev->size && (req.length == 0 || req.buffer);
    ranges.push_back(Range{req.offset, req.length, static_cast<const uint8_t*>(req.buffer)});
    bytes += req.length;
  }
  uint8_t logged[8];
  std::memcpy(logged, &count, 4);
  const uint32_t total = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
  std::memcpy(logged + 4, &total, 4);
  if (!fits) {
    Note(u"FRM1:", IOCTL_FRAM_WRITE_RANGES, logged, 8, false,
         "write refused: " + std::to_string(count) + " ranges of " + std::to_string(dev->size) + " bytes");
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  bool ok;
  {
    std::lock_guard<std::mutex> guard(gJournalLock);
    ok = JournaledWrite(dev, ranges);
  }
  Note(u"FRM1:", IOCTL_FRAM_WRITE_RANGES, logged, 8, ok,
       "write " + std::to_string(bytes) + " bytes in " + std::to_string(count) + " ranges" + (ok ? "" : " failed"));
  if (!ok) SetLastError(ERROR_INVALID_DATA);
  return ok;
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
  bool ok;
  {
    std::lock_guard<std::mutex> guard(gJournalLock);
    // A FRAM write is non-volatile at once, and whole.
    ok = write ? JournaledWrite(dev, {Range{req.offset, req.length, p}})
               : TransferAll(dev->fd, false, p, req.length, req.offset);
  }
  Note(u"FRM1:", code, logged, 8, ok,
       std::string(verb) + " " + std::to_string(req.length) + " bytes at " + std::to_string(req.offset) +
           (ok ? "" : " failed"));
  if (!ok) SetLastError(ERROR_INVALID_DATA);
  return ok;
}

}  // namespace

// The FRAM image: exactly `size` bytes, zero-filled where new.
bool OpenFramImage(Device* dev) {
  std::lock_guard<std::mutex> guard(gJournalLock);
  const std::string path = FramPath();
  dev->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  dev->journal = dev->fd < 0 ? -1 : ::open(JournalPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  struct stat st {};
  bool ok = dev->journal >= 0 && ::fstat(dev->fd, &st) == 0 &&
            (uint64_t(st.st_size) == dev->size || ::ftruncate(dev->fd, off_t(dev->size)) == 0) && Recover(dev);
  if (!ok) {
    if (dev->fd >= 0) ::close(dev->fd);
    if (dev->journal >= 0) ::close(dev->journal);
    dev->fd = dev->journal = -1;
  }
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
    case IOCTL_FRAM_WRITE_RANGES:
      return FramWriteRanges(dev, in, inSize);
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return false;
  }
}

}  // namespace devices

uint32_t FramSizeSetting() { return devices::EnvNumber("TAVREL_HMI_FRAM_SIZE", kDefaultFramSize); }

}  // namespace plat
