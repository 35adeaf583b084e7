// The download library's reception as a sender's bytes arrive on its loopback port: the header
// (key, model, size, name), the Receive page's hand-shake with the program's window, the package
// written to its temporary file and imported. The input's first byte says what the target
// stamps in: bit 0 clear, the magic and the panel's own key (the key is the lock, not what is
// fuzzed); bit 1 clear, the panel's model number; bit 2, the stream is cut after half of it.
// An import's files land beside their destinations with the package's temporary prefix (the
// program folder is this program's): they are removed after each input.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commrt_func_table.h"
#include "fuzz_env.h"
#include "platform/display.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/window.h"
#include "prp_entry.h"
#include "shell/prp/runtime_package.h"
#include "support/free_port.h"

extern "C" int InitDll_Commrt(CommrtFuncTable* table);

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kModel = 49382;  // the model the installer tests' packages are built for
constexpr uint32_t UM_SHOW_RECEIVE_PAGE = 0xC5C, UM_INSTALL_PACKAGE = 0xC5D;
CommrtFuncTable gTable{};
uint16_t gPort = 0;
std::string gKey;

// The program's window as the download library sees it: the page comes up at once; a handed
// table is walked as the installer walks it.
class Program : public plat::Wnd {
 public:
  intptr_t WindowProc(uint32_t m, uintptr_t w, intptr_t l) override {
    if (m == UM_SHOW_RECEIVE_PAGE) {
      if (w) reinterpret_cast<std::atomic<uint32_t>*>(w)->store(1);
      return 0;
    }
    if (m == UM_INSTALL_PACKAGE) {
      const auto* t = reinterpret_cast<const PrpEntryTable*>(l);
      if (!t) __builtin_trap();
      // Each entry's name is its own copy, never longer than the bytes the entry gives (counted
      // terminators are dropped).
      if (t->names.size() != t->entries.size()) __builtin_trap();
      for (size_t i = 0; i < t->entries.size(); ++i)
        if (t->entries[i].name != t->names[i]->c_str() || t->names[i]->size() > t->entries[i].nameBytes / 2)
          __builtin_trap();
      ++installs;
      return 0;
    }
    return Default(m, w, l);
  }
  int installs = 0;
};
Program* gWindow = nullptr;

void RemoveExtracted(const fs::path& folder) {
  std::error_code ec;
  const std::string prefix = plat::Utf16ToUtf8(prp::kTempPrefix);
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) fs::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::DataRoot();
  fuzz::AnswerBoxes(0);
  setenv("TAVREL_HMI_DISPLAY", "headless", 1);
  setenv("TAVREL_HMI_COMMRT_MAX_BYTES", "1048576", 1);
  gPort = tsupport::FreeLoopbackPort();
  setenv("TAVREL_HMI_COMMRT_PORT", std::to_string(gPort).c_str(), 1);
  if (!plat::SetDisplayMode({320, 240, 16}) || plat::OpenDisplay() != plat::PresenterKind::Headless) __builtin_trap();
  gWindow = new Program;
  plat::CreateParams p;
  p.rect = {0, 0, 100, 100};
  p.style = plat::WS_POPUP;
  if (!gWindow->CreateEx(p)) __builtin_trap();
  if (InitDll_Commrt(&gTable) != 0) __builtin_trap();
  reinterpret_cast<crt::SetModelNumber>(gTable.word[CR_SET_MODEL_NUMBER])(kModel);
  reinterpret_cast<crt::SetNotifyWnd>(gTable.word[CR_SET_NOTIFY_WND])(gWindow->hwnd());
  reinterpret_cast<crt::SwitchReceiving>(gTable.word[CR_SWITCH_RECEIVING])(0);
  std::ifstream(fuzz::DataRoot() + "/commrt.key") >> gKey;
  if (gKey.size() != 64) __builtin_trap();
  atexit([] { reinterpret_cast<crt::StopCommrt>(gTable.word[CR_STOP_COMMRT])(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 300000) return 0;
  const uint8_t flags = data[0];
  std::vector<uint8_t> wire;
  if (!(flags & 1)) wire.insert(wire.end(), {'T', 'V', 'D', 'L'}), wire.insert(wire.end(), gKey.begin(), gKey.end());
  wire.insert(wire.end(), data + 1, data + size);
  if (!(flags & 1) && !(flags & 2) && wire.size() >= 72) std::memcpy(wire.data() + 68, &kModel, 4);
  const size_t sendEnd = flags & 4 ? wire.size() / 2 : wire.size();

  const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(gPort);
  if (c < 0 || ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) __builtin_trap();
  ::fcntl(c, F_SETFL, O_NONBLOCK);
  size_t sent = 0;
  bool shut = false, answered = false;
  uint8_t reply = 0xFF;
  // One thread: the window's messages are served while the bytes go out and the answer comes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!answered) {
    if (std::chrono::steady_clock::now() > until) __builtin_trap();  // the library never answered or closed
    plat::PumpPendingMessages();
    if (sent < sendEnd) {
      const ssize_t n = ::send(c, wire.data() + sent, sendEnd - sent, MSG_NOSIGNAL);
      if (n > 0) sent += size_t(n);
      else if (n < 0 && errno != EAGAIN) sent = sendEnd;  // the library closed: its answer is there
    } else if (!shut) {
      ::shutdown(c, SHUT_WR);
      shut = true;
    }
    pollfd pfd{c, POLLIN, 0};
    if (::poll(&pfd, 1, 1) > 0) {
      const ssize_t n = ::recv(c, &reply, 1, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN)) answered = true;  // closed without an answer
      else if (n == 1) answered = true;
    }
  }
  // An answer, then the library closes; nothing more.
  if (reply != 0xFF && reply > 5) __builtin_trap();
  ::close(c);
  plat::PumpPendingMessages();
  RemoveExtracted(plat::Utf16ToUtf8(plat::ProgramFolder()));
  // The storage folder lies in the target's own data root: emptied whole.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(plat::HostPath(u"\\HardDisk"), ec)) fs::remove_all(e.path(), ec);
  fuzz::DropRecords();
  return 0;
}
