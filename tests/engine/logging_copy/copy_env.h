#pragma once
// The copy, capture and package tests' panel: the file task tests' written panel with a large
// pool and the dated-folder settings, handlers run on the test's thread, replies taken from
// their queues, a pool spy and host paths of the storage root.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../logging_fileop/fileop_env.h"
#include "engine/text/str_util.h"
#include "platform/file.h"
#include "support/python_output.h"

namespace copytest {

constexpr size_t SW_PROGRESS = 223, SW_MSG = 224, SW_TIMEOUT = 556, SW_COPY = 89;

inline std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }
inline std::string N(const char16_t* s) {
  std::string o;
  for (; s && *s; ++s) o += static_cast<char>(*s);
  return o;
}
inline std::string Host(const std::string& panelPath) { return plat::HostPath(U(panelPath)); }

inline void WriteBytes(const std::string& host, const std::vector<uint8_t>& b) {
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// Deterministic bytes (a small LCG), different per seed.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

inline std::string Py() { return DEBIAN_PYTHON3; }

// Every block the pool gives and takes while the spy is on; freed blocks hashed as they go.
struct PoolSpy {
  static PoolSpy*& Current() {
    static PoolSpy* s = nullptr;
    return s;
  }
  std::map<void*, size_t> sizes;
  std::vector<void*> freed;
  std::vector<std::vector<uintptr_t>> freedWords;  // the first six words of each freed block
  std::map<void*, std::vector<uint8_t>> freedBytes;  // whole blocks of at least `keepFrom` bytes
  size_t keepFrom = SIZE_MAX;
  bool failAll = false;
  FreeMemFn oldFree;
  GetMemFn oldGet;
  PoolSpy() : oldFree(KernelServices.freeMem), oldGet(KernelServices.getMem) {
    Current() = this;
    KernelServices.getMem = [](size_t n) -> void* {
      PoolSpy* s = Current();
      if (s->failAll) return nullptr;
      void* p = s->oldGet(n);
      if (p) s->sizes[p] = n;
      return p;
    };
    KernelServices.freeMem = [](void* p) {
      PoolSpy* s = Current();
      s->freed.push_back(p);
      const auto it = s->sizes.find(p);
      if (it != s->sizes.end() && it->second >= 6 * sizeof(uintptr_t)) {
        std::vector<uintptr_t> w(6);
        std::memcpy(w.data(), p, 6 * sizeof(uintptr_t));
        s->freedWords.push_back(w);
      }
      if (it != s->sizes.end() && it->second >= s->keepFrom) {
        const auto* b = static_cast<const uint8_t*>(p);
        s->freedBytes[p] = std::vector<uint8_t>(b, b + it->second);
      }
      s->oldFree(p);
    };
  }
  ~PoolSpy() {
    KernelServices.getMem = oldGet;
    KernelServices.freeMem = oldFree;
    Current() = nullptr;
  }
  bool Freed(const void* p) const {
    for (void* f : freed)
      if (f == p) return true;
    return false;
  }
};

// The Python oracle's printed line.
inline std::string PyOut(const std::string& script, const std::vector<std::string>& args = {}) {
  std::vector<std::string> a = {"-c", script};
  a.insert(a.end(), args.begin(), args.end());
  const tsupport::PythonRun r = tsupport::RunPythonOutput(a, Py());
  EXPECT_EQ(r.status, 0) << r.cmd << "\n" << r.out;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class CopyTest : public fotest::FileTaskTest {
 protected:
  // The panel with its dated-folder settings; the window-8012 wait is one second.
  bool LoadCopyPanel(uint16_t folderMode = 0, uint16_t dateFormat = 0, std::u16string base = u"",
                     std::u16string prefix = u"", std::u16string storage = u"") {
    std::vector<kq3w::EngineScreen> s = {Scr(1, SCR_KIND_BASE, W, H), Scr(8012, SCR_KIND_TITLED, 100, 60, 20, 20)};
    kq3w::EngineParts e;
    for (auto& x : s) {
      x.links.resize(2);
      (x.number > 8000 ? e.sysScreens : e.screens).push_back(x);
    }
    e.poolBytes = 0x300000;  // the folder work buffer, a capture and its work buffer, a package
    e.storageFolderMode = folderMode;
    e.datedFolderFormat = dateFormat;
    e.baseFolder = base;
    e.folderPrefix = prefix;
    e.storageFolder = storage;
    if (!Load(e)) return false;
    PtrTable.slot[PPT_WINDOW_WIDTH] = W;
    PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
    InstallScrManagerSeams();
    InstallSysWindowSeams();
    ResetSysWindows();
    Panel().started = 1;
    SetClock();
    WriteSysWord(SW_TIMEOUT, 1);
    return OpenBaseScr(1, 0, 0, 0) == 1;
  }
  // 2026-12-15 10:15:30 on the panel clock.
  static void SetClock() {
    const uint8_t bcd[8] = {0x30, 0x15, 0x10, 0, 0x15, 0x12, 0x26, 2};
    WriteSysBytes(84, bcd, sizeof bcd);
    WriteSysWord(46, 30), WriteSysWord(47, 15), WriteSysWord(48, 10);
    WriteSysWord(50, 14), WriteSysWord(51, 11), WriteSysWord(52, 26);
  }
  // Runs the handler on this thread; true when the record came back on `queue` (alone). The
  // message window's commands are taken off queue 1 and freed again.
  bool Run(int (*handler)(FileOpReq*), FileOpReq* req, int queue = PANEL_TASK_ID) {
    WriteSysWord(SW_MSG, 0);
    EXPECT_EQ(handler(req), 0);
    bool back = false;
    for (int q : {queue, int(PANEL_TASK_ID)})
      for (void* m : DrainQueue(q)) back = back || m == req;
    for (int i = 0; i < 2; ++i) StoreMsgFlag(FileTaskWindowCmd(i), 7, 0);
    return back;
  }
};

}  // namespace copytest
