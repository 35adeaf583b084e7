// The data-log CSV load whole, as a file action sends it: a UTF-16 file (byte-order mark,
// header naming the small logger's channels in one of its languages, the lines) read into a
// data set kept for that logger. The set never holds more records than its room, and the
// logger's own records are never touched.
#include "engine/logging/data_sets.h"
#include "fuzz_rcp_env.h"

namespace {
constexpr uint32_t kRec = 16, kRoom = 50;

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
  static const bool filled = [] {
    fuzz::RcpEnv::FillLogger(dstest::kSmallDl, 3, kRec, 7000);
    return true;
  }();
  (void)filled;
  const std::vector<uint8_t> before = Ring();
  constexpr uint8_t kSet = 2;
  FreeDataSet(kSet);
  DataSetTable[kSet] = DataSet{DS_KIND_DL, dstest::kSmallDl, uint16_t(kRec), 0, kRoom, nullptr, 0, 0};
  const intptr_t st = env.LoadIntoSet(FILE_REQ_LOAD_DL_CSV, kSet, data, size, dstest::kSmallDl);
  if (st == -1) __builtin_trap();  // no reply
  const DataSet& ds = DataSetTable[kSet];
  if (ds.count > kRoom || (ds.count && uint64_t(ds.count) * ds.recSize > ds.bufferBytes)) __builtin_trap();
  if (Ring() != before) __builtin_trap();
  FreeDataSet(kSet);
  return 0;
}
