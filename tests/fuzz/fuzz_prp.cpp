// Runtime packages (.prp) as the installer imports them from a file: the header, the model
// check, the entry table and folder names, and every changed file extracted beside its
// destination. Whatever the package says, nothing is written outside the program folder and
// the storage folder; both are emptied after each input.
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_env.h"
#include "platform/file.h"
#include "platform/text.h"
#include "shell/prp/runtime_package.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  const fs::path root = fuzz::DataRoot();
  const fs::path program = root / "program", storage = plat::HostPath(u"\\HardDisk"), file = root / "p.prp";
  fs::create_directories(program);
  fs::create_directories(storage);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  prp::PrpFolders folders;
  folders.program = plat::Utf8ToUtf16(program.string() + "/");
  folders.storage = u"\\HardDisk";
  std::unique_ptr<PrpEntryTable> table;
  // The panel model the tests' packages are built for.
  const prp::ImportResult r = prp::ImportRuntimePackage(plat::Utf8ToUtf16(file.string()), &table, folders, 49382);
  if (r.error != 0 && (table || r.mask != 0)) __builtin_trap();  // a refused package changes nothing
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(root, ec)) {
    const fs::path p = e.path();
    if (p != program && p != storage && p != file && p.filename() != "registry.txt") __builtin_trap();
  }
  fs::remove_all(program, ec);
  fs::remove_all(storage, ec);
  fuzz::DropRecords();
  return 0;
}
