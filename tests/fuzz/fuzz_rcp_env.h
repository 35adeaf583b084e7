#pragma once
// The recipe-file and logged-data-file targets' panel: the recipe blocks and data loggers of
// the recipe-file tests' project, with FileOperationTask on its own thread, made once for the
// whole run. Files go through the file task as a file action sends them.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/logging/alarm_text.h"
#include "engine/logging/dl_export.h"
#include "engine/logging/op_log_text.h"
#include "engine/logging_rcpfile/rcpfile_env.h"

namespace fuzz {

class RcpEnv : public dstest::RcpFileTest {
 public:
  static RcpEnv& Get() {
    static RcpEnv* env = [] {
      // In memory where the host has it: every load opens, reads and closes a file.
      std::error_code ec;
      if (std::filesystem::is_directory("/dev/shm", ec)) setenv("TMPDIR", "/dev/shm", 1);
      // The file task installs the handlers the program holds; named here, these files'
      // readers are linked in (the task installs them again at its start).
      InstallRcpFileHandlers();
      InstallLdfFileHandlers();
      InstallDlExportHandlers();
      InstallAlarmTextHandlers();
      InstallOpLogTextHandlers();
      auto* e = new RcpEnv;
      e->SetUp();
      static RcpEnv* made;
      made = e;
      // The file task stops before the statics it uses go.
      atexit([] {
        made->StopFileTask();
        std::error_code ec;
        std::filesystem::remove_all(made->root_.path(), ec);
      });
      return e;
    }();
    return *env;
  }
  void TestBody() override {}

  // The file under the internal storage folder, then the request on it; its status.
  intptr_t LoadFile(uint32_t kind, uint32_t number, const uint8_t* data, size_t size) {
    PutBytes("fuzz.bin", std::vector<uint8_t>(data, data + size));
    return Run(kind, number, u"\\HardDisk\\fuzz.bin");
  }
  // The file loaded into data set `set` (the logged-alarms, operation-log and data-log loads;
  // `number` names the data logger).
  intptr_t LoadIntoSet(uint32_t kind, uint8_t set, const uint8_t* data, size_t size, uint32_t number = 0) {
    PutBytes("fuzz.bin", std::vector<uint8_t>(data, data + size));
    SetPath(u"\\HardDisk\\fuzz.bin");
    FileOpReq r{};
    r.kind = kind;
    r.argNumber = number;
    r.argWidth = set;
    r.options = FILE_OPT_QUIET;
    return Serve(r);
  }
  // What the panel's own writers write, for the seeds.
  std::vector<uint8_t> Saved(uint32_t kind, uint32_t number, const std::string& name) {
    const intptr_t st = Run(kind, number, u"\\HardDisk\\" + std::u16string(name.begin(), name.end()));
    if (st != 0) fprintf(stderr, "request %u on %s: status %ld\n", unsigned(kind), name.c_str(), long(st));
    return Bytes(name);
  }

  using RcpFileTest::FillBlock;
  using RcpFileTest::Words;
  using DataSrcTest::FillLogger;
};

}  // namespace fuzz
