// The download library: keeps the panel model number and the window to notify, and while the
// program asks for it receives runtime packages from the designer tool over a loopback socket
// (protocol in docs/commrt_download.md). A download must carry the panel's download key; the
// package is written to a temporary file, imported with the program's own package reader and
// handed to the start-up dialog's installer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commrt_func_table.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/window.h"
#include "prp_entry.h"
#include "shell/prp/runtime_package.h"
#include "tavrel/export.h"

namespace {

// The start-up dialog's messages this library posts.
constexpr uint32_t UM_SHOW_RECEIVE_PAGE = 0xC5C, UM_INSTALL_PACKAGE = 0xC5D;
constexpr uint16_t kDefaultPort = 47010;
constexpr uint64_t kDefaultMaxBytes = 64ull << 20;
constexpr size_t kKeyChars = 64;
constexpr int kReadTimeoutMs = 5000;
constexpr int kPageWaitMs = 10000;
constexpr char kMagic[4] = {'T', 'V', 'D', 'L'};
constexpr char kKeyFile[] = "commrt.key";
constexpr char kTempFile[] = "commrt-download.tmp";

// Answers to the sender.
enum Reply : uint8_t { kAccepted = 0, kBadKey = 1, kBadModel = 2, kTooLarge = 3, kBadName = 4, kFailed = 5 };

std::atomic<uint32_t> gModel{0};
std::atomic<plat::HWND> gNotify{nullptr};

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(v, &end, 0);
  return end && *end == 0 ? uint64_t(n) : fallback;
}

std::string DataRootHost() { return plat::Utf16ToUtf8(plat::DataRoot()); }

// The panel's download key: 64 hex characters in the data root, readable by the owner only,
// made from the system's random source when missing. Empty when it cannot be had.
std::string DownloadKey() {
  const std::string path = DataRootHost() + "/" + kKeyFile;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    uint8_t raw[kKeyChars / 2];
    if (getrandom(raw, sizeof raw, 0) != ssize_t(sizeof raw)) return {};
    std::string hex;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (uint8_t b : raw) hex += {kDigits[b >> 4], kDigits[b & 15]};
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const bool ok = ::write(fd, hex.data(), hex.size()) == ssize_t(hex.size());
      ::close(fd);
      if (ok) return hex;
    }
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // made meanwhile by another start
    if (fd < 0) return {};
  }
  char buf[kKeyChars];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n == ssize_t(kKeyChars) ? std::string(buf, kKeyChars) : std::string{};
}

bool SameKey(const std::string& a, const char* b) {
  if (a.size() != kKeyChars) return false;
  uint8_t diff = 0;
  for (size_t i = 0; i < kKeyChars; ++i) diff |= uint8_t(a[i] ^ b[i]);
  return diff == 0;
}

// Reads exactly n bytes within the time-out of each read; false on a cut or a silent peer.
bool ReadAll(int fd, void* out, size_t n) {
  auto* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, kReadTimeoutMs) <= 0) return false;
    const ssize_t got = ::recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

void Answer(int fd, Reply r) {
  const uint8_t b = r;
  (void)::send(fd, &b, 1, MSG_NOSIGNAL);
}

class Receiver {
 public:
  void Start() {
    std::lock_guard<std::mutex> g(control_);
    if (listener_ >= 0) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // the designer tool's tunnel ends on this host
    a.sin_port = htons(uint16_t(EnvNumber("TAVREL_HMI_COMMRT_PORT", kDefaultPort)));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 2) != 0) {
      plat::LogEvent(u"commrt: the download port cannot be opened");
      ::close(fd);
      return;
    }
    // The key is there from the first reception on, for the designer tool to be given.
    if (DownloadKey().empty()) plat::LogEvent(u"commrt: the download key cannot be made");
    listener_ = fd;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
  }

  void Stop() {
    std::lock_guard<std::mutex> g(control_);
    if (listener_ < 0) return;
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (const int c = conn_.load(); c >= 0) ::shutdown(c, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    listener_ = -1;
  }

  bool Listening() {
    std::lock_guard<std::mutex> g(control_);
    return listener_ >= 0;
  }

  void State(uint32_t* state, const void** entry, uint32_t* progress) {
    std::lock_guard<std::mutex> g(state_);
    if (state) *state = uint32_t(state_value_);
    if (entry) *entry = state_value_ != 0 ? &entry_ : nullptr;
    if (progress) *progress = progress_;
    // A failure is reported once.
    if (state_value_ < 0) state_value_ = 0, progress_ = 0;
  }

  ~Receiver() { Stop(); }

 private:
  void Run() {
    while (!stop_) {
      pollfd pfd{listener_, POLLIN, 0};
      if (::poll(&pfd, 1, 200) <= 0) continue;
      if (stop_) break;
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      conn_ = c;
      Serve(c);
      conn_ = -1;
      ::close(c);
    }
  }

  void SetState(int32_t s, uint32_t progress) {
    std::lock_guard<std::mutex> g(state_);
    state_value_ = s;
    progress_ = progress;
  }

  void Serve(int c) {
    // Header: magic, key (64 hex characters), model number, size, name length, name (UTF-8).
    struct __attribute__((packed)) Head {
      char magic[4];
      char key[kKeyChars];
      uint32_t model, size;
      uint16_t nameBytes;
    } h{};
    if (!ReadAll(c, &h, sizeof h) || std::memcmp(h.magic, kMagic, 4) != 0) return;
    if (!SameKey(DownloadKey(), h.key)) {
      plat::LogEvent(u"commrt: a download without the panel's key was refused");
      return Answer(c, kBadKey);
    }
    const uint32_t model = gModel.load();
    if (model == 0 || h.model != model) return Answer(c, kBadModel);
    if (h.size == 0 || h.size > EnvNumber("TAVREL_HMI_COMMRT_MAX_BYTES", kDefaultMaxBytes)) return Answer(c, kTooLarge);
    std::string name(h.nameBytes, '\0');
    if (h.nameBytes == 0 || h.nameBytes > 255 || !ReadAll(c, name.data(), name.size())) return Answer(c, kBadName);
    const std::u16string name16 = plat::Utf8ToUtf16(name);
    if (!plat::IsPlainFileName(name16)) return Answer(c, kBadName);

    // The program stops its application and shows the Receive page before anything arrives.
    // The flag outlives the wait: a late answer of the page still writes into it.
    shown_ = 0;
    if (plat::HWND w = gNotify.load()) plat::PostMessage(w, UM_SHOW_RECEIVE_PAGE, reinterpret_cast<uintptr_t>(&shown_), 0);
    for (int waited = 0; shown_.load() != 1 && waited < kPageWaitMs && !stop_; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (shown_.load() != 1) return Answer(c, kFailed);

    {
      std::lock_guard<std::mutex> g(state_);
      entryName_ = name16;
      entry_ = PrpEntry{};
      entry_.name = entryName_.c_str();
      entry_.nameBytes = uint32_t(entryName_.size() * 2);
      entry_.size = h.size;
      state_value_ = 1;
      progress_ = 0;
    }
    const std::string temp = DataRootHost() + "/" + kTempFile;
    const bool received = Receive(c, temp, h.size);
    if (!received) {
      ::unlink(temp.c_str());
      SetState(-1, 0);
      return Answer(c, kFailed);
    }
    auto table = std::make_unique<PrpEntryTable>();
    prp::PrpFolders folders{plat::ProgramFolder(), u"\\" + prp::StorageFolder()};
    const prp::ImportResult r = prp::ImportRuntimePackage(plat::Utf8ToUtf16(temp), &table, folders, model);
    ::unlink(temp.c_str());
    if (r.error != 0 || !table) {
      SetState(r.error != 0 ? r.error : -1, 0);
      return Answer(c, kFailed);
    }
    // The installer reads the table after this post: the last two stay alive.
    PrpEntryTable* handed = table.get();
    tables_.push_back(std::move(table));
    while (tables_.size() > 2) tables_.pop_front();
    SetState(1, 100);
    // The answer goes first: installing a program package ends this process.
    Answer(c, kAccepted);
    if (plat::HWND w = gNotify.load()) plat::PostMessage(w, UM_INSTALL_PACKAGE, r.mask, reinterpret_cast<intptr_t>(handed));
    SetState(0, 0);
  }

  bool Receive(int c, const std::string& temp, uint32_t size) {
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return false;
    std::vector<uint8_t> buf(64 * 1024);
    uint32_t done = 0;
    bool ok = true;
    while (ok && done < size) {
      const size_t want = std::min<size_t>(buf.size(), size - done);
      ok = ReadAll(c, buf.data(), want) && ::write(out, buf.data(), want) == ssize_t(want);
      if (ok) {
        done += uint32_t(want);
        SetState(1, uint32_t(uint64_t(done) * 99 / size));
      }
    }
    ok = ::fsync(out) == 0 && ok;
    ::close(out);
    return ok;
  }

  std::mutex control_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> conn_{-1};
  std::atomic<uint32_t> shown_{0};
  std::thread thread_;

  std::mutex state_;
  int32_t state_value_ = 0;
  uint32_t progress_ = 0;
  PrpEntry entry_{};
  std::u16string entryName_;
  std::deque<std::unique_ptr<PrpEntryTable>> tables_;
};

Receiver& TheReceiver() {
  static Receiver r;
  return r;
}

void SetModelNumber(uint32_t model) { gModel = model; }

void StopCommrt() {
  TheReceiver().Stop();
  plat::LogEvent(u"commrt: stopped");
}

void SetNotifyWnd(plat::HWND window) { gNotify = window; }

void SwitchReceiving(uint32_t stop) {
  if (stop) TheReceiver().Stop();
  else TheReceiver().Start();
  plat::LogEvent(plat::FormatW(u"commrt: receiving %s (model %d)", stop ? u"off" : u"on", int(gModel.load())));
}

void GetReceiveState(uint32_t* state, const void** entry, uint32_t* progress) {
  TheReceiver().State(state, entry, progress);
}

template <typename Fn>
uintptr_t Word(Fn* fn) {
  return reinterpret_cast<uintptr_t>(fn);
}

}  // namespace

TAVREL_EXPORT int InitDll_Commrt(CommrtFuncTable* table) {
  if (!table) return -1;
  table->word[CR_SET_MODEL_NUMBER] = Word<void(uint32_t)>(SetModelNumber);
  table->word[CR_STOP_COMMRT] = Word<void()>(StopCommrt);
  table->word[CR_SET_NOTIFY_WND] = Word<void(plat::HWND)>(SetNotifyWnd);
  table->word[CR_SWITCH_RECEIVING] = Word<void(uint32_t)>(SwitchReceiving);
  table->word[CR_GET_RECEIVE_STATE] = Word<void(uint32_t*, const void**, uint32_t*)>(GetReceiveState);
  return 0;
}
