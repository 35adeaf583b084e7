// Logged-data files (.ldf) as a file action loads them into the small data logger (16-byte
// records, 50 at most). A refused file leaves the logger's records as they were.
#include "engine/logging/ldf_file.h"
#include "fuzz_rcp_env.h"

namespace {
constexpr uint32_t kRec = 16;

std::vector<uint8_t> Ring() {
  std::vector<uint8_t> out;
  const uint32_t id = DataLogIdOfLogger(0);
  for (uint32_t i = 0; i < GetDlRecCount(id); ++i) {
    uint8_t* p = nullptr;
    if (GetDlRecPtr(id, i, &p) != 1 || !p) __builtin_trap();
    out.insert(out.end(), p, p + kRec);
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  fuzz::RcpEnv& env = fuzz::RcpEnv::Get();
  fuzz::RcpEnv::FillLogger(dstest::kSmallDl, 3, kRec, 7000);
  const std::vector<uint8_t> before = Ring();
  const intptr_t st = env.LoadFile(FILE_REQ_LOAD_DL_LDF, dstest::kSmallDl, data, size);
  if (st == -1) __builtin_trap();  // no reply
  if (st != 0 && Ring() != before) __builtin_trap();
  return 0;
}
