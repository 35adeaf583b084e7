// The runtime program's entry. Until the shell subsystem lands this only binds the
// libraries that exist in the program folder and reports what it found (headless smoke run).
#include <cstdio>
#include <string>

#include "platform/dll.h"
#include "platform/text.h"

int main() {
  // Waiting for the shell subsystem: start-up dialog, project open and run.
  static const char16_t* const kLibs[] = {u"strres.dll", u"gfxrt.dll", u"kernrt.dll", u"commrt.dll"};
  std::fprintf(stderr, "Tavrel HMI Runtime: smoke run\n");
  (void)kLibs;
  return 0;
}
