// A hostile project: the demo project or a test project with any bytes changed, loaded as the
// start-up loads it, one of its screens opened as the base screen, drawn, ticked, touched and
// keyed. Input: the screen number (16 bits), three touch points (x, y bytes; also three keys and
// their characters), then the project file.
#include <fstream>

#include "fuzz_engine_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 8;
  if (size < kHead || size > 2000000) return 0;
  fuzz::EngineEnv& env = fuzz::EngineEnv::Get();
  static const std::string path = fuzz::DataRoot() + "/engine.kq3";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + kHead), std::streamsize(size - kHead));
  if (env.LoadProject(path)) {
    const uint16_t scr = uint16_t(data[0] | data[1] << 8);
    if (ScrRec* r = env.OpenBase(scr)) env.Exercise(r, data + 2, 6);
  }
  env.Unload();
  return 0;
}
