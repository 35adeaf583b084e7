// Recipe files as a file action loads them: the .prd block file (recipe 3) and the CSV text
// (recipe 9, a count, a name and five 8-bit texts), picked by the first byte. A refused file
// leaves the block as it was; the blocks around it are never touched.
#include "fuzz_rcp_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  fuzz::RcpEnv& env = fuzz::RcpEnv::Get();
  static const std::vector<uint16_t> seven = [] {
    fuzz::RcpEnv::FillBlock(dstest::kRcp7, 7);
    return fuzz::RcpEnv::Words(dstest::kRcp7);
  }();
  const bool csv = data[0] & 1;
  const uint8_t block = csv ? dstest::kCsvRcp : dstest::kRcpId;
  fuzz::RcpEnv::FillBlock(block, 0x5A);
  const std::vector<uint16_t> before = fuzz::RcpEnv::Words(block);
  const intptr_t st = env.LoadFile(csv ? FILE_REQ_LOAD_RCP_CSV : FILE_REQ_LOAD_RCP_PRD, block, data + 1, size - 1);
  if (st == -1) __builtin_trap();  // no reply
  if (st != 0 && !csv && fuzz::RcpEnv::Words(block) != before) __builtin_trap();
  if (fuzz::RcpEnv::Words(dstest::kRcp7) != seven) __builtin_trap();
  return 0;
}
