#include <time.h>

#include "platform_os/test_module.h"
#include "tavrel/export.h"

TAVREL_EXPORT int TestModuleAdd(int a, int b) { return a + b; }

TAVREL_EXPORT uint32_t TestModuleSpin(void* p) {
  auto* f = static_cast<SpinFlags*>(p);
  f->started = true;
  const timespec ms{0, 1000000};
  while (!f->stop) nanosleep(&ms, nullptr);
  f->finished = true;
  return 5;
}
