// The bundled demo's operation and alarm logs across restarts: each start logs the power-off
// moment of the run before and its own start, and the alarm that the simulated PLC raises; the
// data image file keeps both rings whole, and no start finds a log corrupted.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/core/engine_probe.h"
#include "kernel/kernel_init.h"
#include "kernel/links.h"
#include "kernel/project_file.h"
#include "platform/devices.h"
#include "platform/dll.h"
#include "platform/msgbox.h"
#include "platform/temp_root.h"
#include "platform/text.h"
#include "support/file_read.h"
#include "support/python_output.h"

namespace fs = std::filesystem;

namespace {

// The demo's places (demo/demo.json; its retentive base is 0): the data image file holds a
// 52-byte head before the image.
constexpr size_t kFileHead = 52;
constexpr uint32_t kDlState = 8192, kDlRecs = 8320, kDlCap = 100;
constexpr uint32_t kOpHdr = 5760, kOpRecs = 5792, kOpCap = 32, kAlarmHdr = 4800, kAlarmRecs = 4832, kAlarmCap = 32;

TEST(DemoLogsTest, EachStartLogsThePowerOffBeforeItAndItsOwnStart) {
  TempDataRoot root;
  const std::string bin = std::getenv("TAVREL_BIN"), program = root.path() + "/bin/", proj = root.path() + "/proj/";
  fs::create_directories(program);
  fs::create_directories(proj);
  for (const char* lib : {"panelrt.so", "mailhost.so", "offsim.so"}) fs::copy_file(bin + "/" + lib, program + lib);
  fs::copy_file(fs::path(bin).parent_path() / "demo" / "demo.kq3", proj + "demo.kq3");
  knSetQuodrunPath(plat::Utf8ToUtf16(program).c_str());
  ShellCallbackTable shell{};
  knInitKernel(&shell);
  plat::TakeRecordedMessageBoxes();
  plat::TakeDeviceRecords();

  std::vector<uint32_t> sources;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(knOpen(plat::Utf8ToUtf16(proj + "demo.kq3").c_str()), 0);
    ASSERT_EQ(knInit(nullptr, 1, 0), 1);
    knSetWindowReady(1);
    knRun();
    plat::HMODULE h = plat::LoadLibrary(plat::Utf8ToUtf16(program + "panelrt.dll"));
    auto probe = h ? reinterpret_cast<PanelRtProbeFn>(plat::GetProcAddress(h, "PanelRt_Probe")) : nullptr;
    ASSERT_NE(probe, nullptr);
    EngineProbe p;
    for (int i = 0; i < 600; ++i) {
      probe(&p);
      if (p.stage == MainTaskStage::kLooping || p.stage == MainTaskStage::kFailed) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    plat::FreeLibrary(h);
    ASSERT_EQ(p.stage, MainTaskStage::kLooping);
    // The once-a-second alarm scan reads the simulated PLC, whose words start at 0; the last
    // run stays up a few seconds longer: its logger samples the simulated link every second.
    std::this_thread::sleep_for(std::chrono::milliseconds(run == 3 ? 3500 : 2500));
    knCloseThread(0);
    knDeleteAll();
    for (const auto& box : plat::TakeRecordedMessageBoxes())
      EXPECT_TRUE(box.caption != u"InitAlarmLogger" && box.caption != u"InitOpLogger" && box.caption != u"InitDataLogger")
          << plat::Utf16ToUtf8(box.text);
    // The kernel gave the engine its FRAM request of several ranges: each ring's step (records
    // and header) reached FRAM as one.
    int rangeRequests = 0;
    for (const auto& d : plat::TakeDeviceRecords())
      rangeRequests += d.device == u"FRM1:" && d.code == plat::IOCTL_FRAM_WRITE_RANGES && d.ok;
    EXPECT_GE(rangeRequests, run == 1 ? 2 : 3) << "the start's operation records and the alarm";

    std::string dat;
    for (const auto& f : fs::directory_iterator(proj))
      if (f.path().extension() == ".dat") dat = f.path().string();
    ASSERT_FALSE(dat.empty());
    const nlohmann::json op = tsupport::PythonJson({LOG_READER_SCRIPT, dat, "op", std::to_string(kFileHead + kOpHdr),
                                                    std::to_string(kFileHead + kOpRecs), std::to_string(kOpCap), "68"});
    EXPECT_TRUE(op["consistent"].get<bool>());
    // Run 1 logs its start; each later run the power-off moment of the one before, then its start.
    sources.insert(sources.end(), run == 1 ? std::initializer_list<uint32_t>{1} : std::initializer_list<uint32_t>{0, 1});
    ASSERT_EQ(op["records"].size(), sources.size());
    uint32_t last = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
      const auto& r = op["records"][i];
      EXPECT_EQ(r["screen"], 0) << i;
      EXPECT_EQ(r["object"], sources[i]) << i;
      EXPECT_TRUE(r["bcd_ok"].get<bool>()) << i;
      EXPECT_GE(r["time"].get<uint32_t>(), last) << i;
      last = r["time"];
    }
    const nlohmann::json alarms =
        tsupport::PythonJson({LOG_READER_SCRIPT, dat, "alarm", std::to_string(kFileHead + kAlarmHdr),
                              std::to_string(kFileHead + kAlarmRecs), std::to_string(kAlarmCap), "28"});
    EXPECT_TRUE(alarms["consistent"].get<bool>());
    // Every start finds "Pump not ready" (active while its bit is 0) and logs it once, with the
    // group's two data words read from the simulated PLC. The overview's level, a ramp on the
    // clock's seconds, is at its high limit 4 seconds in every 20: a run may log that word
    // alarm (the third, in the second word group, without data words) coming and going too.
    int pump = 0;
    for (const auto& r : alarms["records"]) {
      if (r["type"].get<int>() >= 0x80) {
        EXPECT_EQ(r["type"], 0x80);
        EXPECT_EQ(r["number"], 2);
        EXPECT_EQ(r["group"], 1);
        EXPECT_EQ(r["mask"], 0);
        continue;
      }
      ++pump;
      EXPECT_EQ(r["number"], 0);
      EXPECT_EQ(r["kind"], 1);
      EXPECT_EQ(r["type"], 0);
      EXPECT_EQ(r["mask"], 3);
    }
    EXPECT_EQ(pump, run);
    const nlohmann::json dl = tsupport::PythonJson({DL_READER_SCRIPT, "ring", dat, std::to_string(kFileHead + kDlState),
                                                    std::to_string(kFileHead + kDlRecs), std::to_string(kDlCap), "28"});
    EXPECT_TRUE(dl["consistent"].get<bool>());
    if (run == 3) {
      EXPECT_GE(dl["records"].size(), 2u) << "one sample a second";
      for (const auto& r : dl["records"]) EXPECT_TRUE(r["bcd_ok"].get<bool>());
    }
  }
  knExit();
}

}  // namespace
