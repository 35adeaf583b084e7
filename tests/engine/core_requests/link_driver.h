#pragma once
// A driver library loaded and its link task started the way the kernel starts one.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/core/req_routing.h"
#include "kernel/tasks.h"
#include "platform/dll.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "task_binding.h"

// One driver library with its link task thread in the slot of its link.
class Driver {
 public:
  // offsim: the simulation driver's entry; otherwise a copy of the test driver named name
  // with cfg as its ".cfg".
  bool Start(const std::string& dir, const std::string& name, const std::string& cfg, int link, bool sim) {
    const char* bin = std::getenv("TAVREL_BIN");
    if (!bin) return false;
    const std::string src = std::string(bin) + (sim ? "/offsim.so" : "/testdriver.so");
    const std::string dst = dir + "/" + name + ".so";
    std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing);
    if (!sim) std::ofstream(dir + "/" + name + ".cfg") << cfg;
    mod_ = plat::LoadLibrary(plat::Utf8ToUtf16(dir + "/" + name + ".dll"));
    if (!mod_) return false;
    void* init = plat::GetProcAddress(mod_, "InitDll");
    TaskThreadProc proc = nullptr;
    if (sim) {
      SimDriverInit in{&exitReq_, &exitAck_, 0, nullptr, 0, 1, 0, 0};
      SimDriverEntries out{};
      if (!init || reinterpret_cast<InitDllSimDriverFn>(init)(&in, &out) != 0) return false;
      proc = out.driverThread;
    } else {
      DriverInit in{&exitReq_, &exitAck_, 0};
      DriverEntries out{};
      if (!init || reinterpret_cast<InitDllDriverFn>(init)(&in, &out) != 0) return false;
      proc = out.driverThread;
    }
    const TaskId slot = static_cast<TaskId>(LinkTaskOf(unsigned(link)));
    kernel::FillServiceBlock(slot, kernel::ServiceSet::kLinkTask);
    block_ = kernel::ServiceBlock(slot);
    thread_ = std::thread([this, proc] { proc(&block_); });
    return true;
  }
  template <typename Fn>
  Fn Entry(const char* name) {
    return reinterpret_cast<Fn>(plat::GetProcAddress(mod_, name));
  }
  // The link task ends before the project it reads is freed.
  void Stop() {
    exitReq_.Set();
    if (thread_.joinable()) thread_.join();
  }
  ~Driver() {
    Stop();
    if (mod_) plat::FreeLibrary(mod_);
  }

 private:
  plat::HMODULE mod_ = nullptr;
  plat::Event exitReq_{true, false}, exitAck_{true, false};
  TaskServiceBlock block_{};
  std::thread thread_;
};

