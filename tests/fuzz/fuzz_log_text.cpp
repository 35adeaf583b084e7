// The logged-alarms and operation-log text files as a file action loads them back into a data
// set (picked by the first byte); the set never holds more records than its room.
#include "engine/logging/data_sets.h"
#include "fuzz_rcp_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  fuzz::RcpEnv& env = fuzz::RcpEnv::Get();
  constexpr uint8_t kSet = 1;
  constexpr uint32_t kRoom = 40;
  const bool alarms = !(data[0] & 1);
  FreeDataSet(kSet);
  DataSetTable[kSet] = DataSet{alarms ? DS_KIND_ALARM_LOG : DS_KIND_OP_LOG, 0, 0, 0, kRoom, nullptr, 0, 0};
  const intptr_t st = env.LoadIntoSet(alarms ? FILE_REQ_LOAD_ALARM_LOG : FILE_REQ_LOAD_OP_LOG, kSet, data + 1, size - 1);
  if (st == -1) __builtin_trap();  // no reply
  const DataSet& ds = DataSetTable[kSet];
  if (ds.count > kRoom || (ds.count && uint64_t(ds.count) * ds.recSize > ds.bufferBytes && ds.recSize)) __builtin_trap();
  FreeDataSet(kSet);
  return 0;
}
