// The non-volatile follower's pass over the largest retentive image: with nothing changed, and
// with one word changed as by a PLC that writes a retentive word every 10 ms (the follower runs
// every 100 ms, so each pass finds the word changed). "core_%" is the pass's processor time as
// a share of one core at one pass per 100 ms; the aim is a few percent at most.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kernel/nv_data.h"
#include "kernel/project_file.h"
#include "kq3_writer.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace {

constexpr size_t kImage = kernel::nvhdr::kMaxImage;

std::string g_dir;

// A project with the largest image, its data image loaded, in a data root removed at exit.
bool Loaded() {
  static const bool ok = [] {
    g_dir = (std::filesystem::temp_directory_path() / "tavrel-bench-XXXXXX").string();
    mkdtemp(g_dir.data());
    setenv("TAVREL_HMI_ROOT", g_dir.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(g_dir, ec);
    });
    plat::SetMessageBoxResponder([](const plat::MessageBoxRecord&) { return plat::IDYES; });
    kq3w::Project p;
    p.model.type = kq3::kModelWinSys;
    p.model.nvBase = 0x1000;
    p.languages = {u"English"};
    p.nvSize = kImage;
    p.trailer = kq3w::Trailer{{1, 0, 2, 0}, 0, {}};
    const std::string file = g_dir + "/bench.kq3";
    if (!kq3w::WriteProject(p, file) || knOpen(plat::Utf8ToUtf16(file).c_str()) != 0) return false;
    const int r = kernel::InitBramProc(kImage);
    if (r != kernel::kNvNewFile && r != kernel::kNvExisting) return false;
    return kernel::FramInUse() && kernel::FollowNvChanges() == 0;  // the first pass takes FRAM's state
  }();
  return ok;
}

double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

void Follow(benchmark::State& state, bool change) {
  if (!Loaded()) {
    state.SkipWithError("no data image with FRAM");
    return;
  }
  uint8_t* word = kernel::NvImage() + kImage / 2;
  uint16_t value = 0;
  const double cpu0 = ThreadCpuNs();
  for (auto _ : state) {
    if (change) {
      ++value;
      std::memcpy(word, &value, 2);
    }
    benchmark::DoNotOptimize(kernel::FollowNvChanges());
  }
  const double perPassNs = (ThreadCpuNs() - cpu0) / double(state.iterations());
  state.counters["core_%"] = perPassNs / (double(kernel::kNvFollowMs) * 1e6) * 100.0;
}

void BM_FollowNothingChanged(benchmark::State& state) { Follow(state, false); }
void BM_FollowOneWordChanged(benchmark::State& state) { Follow(state, true); }

BENCHMARK(BM_FollowNothingChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FollowOneWordChanged)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
