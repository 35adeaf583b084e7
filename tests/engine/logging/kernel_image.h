#pragma once
// A written project opened by the kernel, whose own data image and FRAM the logs then write:
// the set-up of the power-cut suites. Every question of the kernel (a new file, FRAM newer
// than the file) is answered yes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "kernel/nv_data.h"
#include "kernel/project_file.h"
#include "kernel/services_misc.h"
#include "kq3_writer.h"
#include "log_env.h"
#include "platform/devices.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace logt {

// The check word that makes a torn or stale record visible.
inline uint32_t CutCheck(uint32_t seq) { return seq * 2654435761u ^ 0xA5A5F00Du; }

inline void OpenKernelImage(const std::string& dir, uint8_t stampTail) {
  plat::SetDevicePresent(u"FRM1:", true);
  kernel::KeepShellCallbacks(nullptr);
  knInitProgramArgs(0, 0, 0);
  kq3w::Project p;
  p.model.type = kq3::kModelWinSys;
  p.model.name = u"Panel";
  p.model.nvBase = kNvBase;
  p.nvSize = kNvSize;
  p.buildStamp = {1, 2, 3, 4, 5, 6, 7, 8, 9, stampTail};
  const std::string path = dir + "/cut.kq3";
  ASSERT_TRUE(kq3w::WriteProject(p, path));
  ASSERT_EQ(knOpen(plat::Utf8ToUtf16(path).c_str()), 0);
  plat::SetMessageBoxResponder([](const plat::MessageBoxRecord& box) {
    const unsigned kind = box.flags & 0xF;
    return kind == plat::MB_YESNO || kind == plat::MB_YESNOCANCEL ? plat::IDYES : plat::IDOK;
  });
}

inline void CloseKernelImage() {
  kernel::WriteBackLoadedNvData();
  CloseFram();
  kernel::FreeProject();
  plat::SetMessageBoxResponder(nullptr);
}

}  // namespace logt
