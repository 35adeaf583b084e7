// knOpen of a 20 MB project against the limit: reading the same file into memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "kernel/project_file.h"
#include "kq3_writer.h"
#include "platform/file.h"
#include "platform/text.h"

namespace {

constexpr size_t kProjectBytes = size_t{20} << 20;

std::string g_dir;

// One project file for the whole run, in a fresh temporary folder removed at exit.
const std::u16string& ProjectPath() {
  static const std::u16string path = [] {
    g_dir = (std::filesystem::temp_directory_path() / "tavrel-bench-XXXXXX").string();
    mkdtemp(g_dir.data());
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(g_dir, ec);
    });
    const std::string& dir = g_dir;
    kq3w::Project p;
    p.model.type = kq3::kModelWinSys;
    p.languages = {u"English"};
    kq3w::Link link;
    link.name = u"Line";
    link.driverFile = u"mbus.dll";
    p.links = {link, link};
    p.areas.push_back({"screens", std::vector<uint8_t>(kProjectBytes, 0x5A)});
    const std::string file = dir + "/bench.kq3";
    kq3w::WriteProject(p, file);
    return plat::Utf8ToUtf16(file);
  }();
  return path;
}

void BM_knOpen(benchmark::State& state) {
  const std::u16string& path = ProjectPath();
  for (auto _ : state) {
    if (knOpen(path.c_str()) != 0) state.SkipWithError("knOpen failed");
    kernel::FreeProject();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kProjectBytes));
}

void BM_ReadFileIntoMemory(benchmark::State& state) {
  const std::u16string& path = ProjectPath();
  for (auto _ : state) {
    plat::HFILE f = plat::CreateFile(path, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
    const int64_t size = plat::GetFileSize(f);
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size]);
    uint32_t got = 0;
    plat::ReadFile(f, buf.get(), uint32_t(size), &got);
    plat::CloseFile(f);
    benchmark::DoNotOptimize(buf.get());
    if (got != size) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kProjectBytes));
}

BENCHMARK(BM_ReadFileIntoMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_knOpen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
