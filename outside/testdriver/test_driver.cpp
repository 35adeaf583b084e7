// A PLC driver for the kernel's failure paths. Beside the library, "<library>.cfg" may hold
// lines "init=<InitDll's result>", "thread=0" (no thread procedure) and "ack=never" (the
// thread ends on a stop request without acknowledging it).
#include <dlfcn.h>

#include <fstream>
#include <string>

#include "task_binding.h"
#include "tavrel/export.h"

namespace {

struct Config {
  int initResult = 0;
  bool thread = true;
  bool ack = true;
};

DriverInit gInit{};
Config gConfig;

Config ReadConfig() {
  Config c;
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ReadConfig), &info) || !info.dli_fname) return c;
  std::string path = info.dli_fname;
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0) path.resize(path.size() - 3);
  std::ifstream in(path + ".cfg");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("init=", 0) == 0) c.initResult = std::stoi(line.substr(5));
    if (line == "thread=0") c.thread = false;
    if (line == "ack=never") c.ack = false;
  }
  return c;
}

uint32_t DriverThread(void* param) {
  const TaskServiceBlock k = *static_cast<TaskServiceBlock*>(param);
  const TaskId self = static_cast<TaskId>(k.taskId);
  while (gInit.exitReq->Wait(0) != plat::WAIT_OBJECT_0) {
    k.acceptMail(k.mailBoxes[self]);  // the start mail: nothing to set up
    k.delay(1);
  }
  if (gConfig.ack) gInit.exitAck->Set();
  return 0;
}

}  // namespace

TAVREL_EXPORT int InitDll(DriverInit* init, DriverEntries* entries) {
  gInit = *init;
  gConfig = ReadConfig();
  entries->driverThread = gConfig.thread ? DriverThread : nullptr;
  return gConfig.initResult;
}
