// A logger appended to on another thread while the chunks of a selection are read: every
// selected record comes exactly once, newest first, and nothing appended after the select.
#include <atomic>
#include <thread>

#include "datasrc_env.h"

namespace dstest {
namespace {

TEST_F(DataSrcTest, AppendsDuringChunkReadsNeitherRepeatNorSkip) {
  ASSERT_TRUE(LoadSources(Parts()));
  constexpr uint32_t selected = 900, appended = 250;
  FillLogger(kBigDl, selected, kBigRecSize, 100);
  ChunkInfo sel{};
  ASSERT_EQ(SelectDataSrcRecs(DSC_DL_ID_SELECT, kBigDl, nullptr, &sel), 0);
  ASSERT_EQ(sel.chunks, 2u);
  std::atomic<uint32_t> done{0};
  std::thread appender([&] {
    std::vector<uint8_t> data(kBigRecSize - 10, 0);
    for (uint32_t k = 0; k < appended; ++k) {
      const uint32_t v = 100000 + k;
      std::memcpy(data.data(), &v, 4);
      EXPECT_EQ(SampleDlNow(1, data.data(), uint32_t(data.size())), 1);
      done.store(k + 1);
      std::this_thread::yield();
    }
  });
  std::vector<uint32_t> seen;
  std::vector<uint8_t> chunk(DATA_SRC_CHUNK_BYTES);
  for (uint32_t k = 0; k < sel.chunks; ++k) {
    // Let some appends in between the chunks (bounded).
    for (int i = 0; i < 2000 && done.load() < (k + 1) * appended / 2; ++i) std::this_thread::yield();
    ASSERT_EQ(ReadDataSrcRecs(DSC_DL_ID_READ, kBigDl, k, &sel, chunk.data()), 0);
    for (uint32_t i = 0; i < sel.chunkBytes[k] / kBigRecSize; ++i) seen.push_back(U32At(chunk.data() + i * kBigRecSize + 10));
  }
  appender.join();
  ASSERT_EQ(seen.size(), selected);
  for (uint32_t i = 0; i < selected; ++i) ASSERT_EQ(seen[i], selected - 1 - i) << i;
  EXPECT_EQ(GetLoggerRecCount(1), selected + appended);
}

}  // namespace
}  // namespace dstest
