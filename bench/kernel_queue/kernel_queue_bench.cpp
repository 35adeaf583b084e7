// Post+accept pairs on one kernel message queue against a plain std::mutex + ring of the same
// size, alone and with four threads posting and taking at once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>

#include "kernel/msg_queue.h"

namespace {

// The yardstick: the least a locked ring of 1024 pointers can cost.
class MutexRing {
 public:
  int Post(void* rec) {
    std::lock_guard<std::mutex> lock(m_);
    if (count_ >= kSlots) return 1;
    slot_[write_] = rec;
    write_ = (write_ + 1) % kSlots;
    ++count_;
    return 0;
  }
  void* Accept() {
    std::lock_guard<std::mutex> lock(m_);
    if (count_ == 0) return nullptr;
    void* rec = slot_[read_];
    read_ = (read_ + 1) % kSlots;
    --count_;
    return rec;
  }

 private:
  static constexpr size_t kSlots = 1024;
  std::mutex m_;
  void* slot_[kSlots]{};
  size_t count_ = 0, read_ = 0, write_ = 0;
};

MutexRing gRing;
int gRecord;

void BM_KernelQueuePostAccept(benchmark::State& state) {
  MsgQueueBlk* queue = MsgQueueTable()[PANEL_TASK_ID];
  for (auto _ : state) {
    benchmark::DoNotOptimize(knPostMsg(queue, &gRecord));
    benchmark::DoNotOptimize(knAcceptMsg(queue));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MutexRingPostAccept(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(gRing.Post(&gRecord));
    benchmark::DoNotOptimize(gRing.Accept());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_KernelQueuePostAccept)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_MutexRingPostAccept)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
