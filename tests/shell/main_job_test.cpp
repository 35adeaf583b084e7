// The main job as scripts/run starts it (what is built, a temporary data root): headless it
// ends by itself and leaves its frame as a PNG; on an X display (Xvfb) its SDL window shows the
// same panel, or the start-up dialog whose Run button brings it. Pictures checked by eye once
// (golden/*.png), then by hash (golden/hashes.txt); TAVREL_UPDATE_GOLDEN=1 renews both
// (scripts/renew-goldens).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/display.h"
#include "platform/text.h"
#include "support/demo_level.h"
#include "support/file_read.h"
#include "support/frame_hash.h"
#include "program_run.h"
#include "support/x_server.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kSource = TAVREL_TEST_SOURCE_ROOT;
const std::string kGolden = kSource + "/tests/shell/golden";

bool Updating() {
  const char* u = std::getenv("TAVREL_UPDATE_GOLDEN");
  return u && *u == '1';
}

// Compares with the golden picture `name`, or renews it.
void CheckGolden(const std::string& name, const plat::Frame& frame) { tsupport::CheckGoldenFrame(kGolden, name, frame); }

// The live panel with its level strip and alarm banner blacked out: they follow the real
// clock's second.
plat::Frame Still(const plat::Frame& f) {
  static const std::vector<tsupport::DemoRect> moving = tsupport::DemoMovingRects(kSource + "/demo/demo.json");
  return tsupport::Masked(f, moving);
}

class MainJob : public shelltest::ProgramTest {
 protected:
  // scripts/run --no-build with only these of the panel's variables set (and the data root).
  void Start(const std::map<std::string, std::string>& vars) {
    std::vector<std::string> env;
    for (auto& [k, v] : vars) env.push_back(k + "=" + v);
    Spawn(kSource + "/scripts/run", {"--no-build"}, env);
  }
  fs::path AppDir() const { return root_ / "HardDisk" / "Tavrel HMI Runtime" / "HMI" / "Demo"; }
  // The run log's lines (UTF-16 with its BOM).
  std::vector<std::string> RunLogLines() const {
    const std::vector<uint8_t> b = tsupport::ReadFileBytes(AppDir() / "demo_log.txt");
    std::u16string text;
    for (size_t i = 2; i + 1 < b.size(); i += 2) text.push_back(char16_t(b[i] | b[i + 1] << 8));
    std::vector<std::string> lines;
    std::string all = plat::Utf16ToUtf8(text);
    for (size_t at = 0, nl; (nl = all.find("\r\n", at)) != std::string::npos; at = nl + 2) lines.push_back(all.substr(at, nl - at));
    return lines;
  }
};

TEST_F(MainJob, HeadlessItEndsByItselfWithTheLivePanelAsItsFrameAndItsDataWritten) {
  Start({{"TAVREL_BIN", bin_}, {"TAVREL_HMI_RUN_SECONDS", "3"}});
  ASSERT_EQ(Wait(), 0) << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("running demo"), std::string::npos) << log;
  EXPECT_NE(log.find("stopped demo"), std::string::npos) << log;
  plat::Frame frame;
  ASSERT_TRUE(plat::LoadPng((root_ / "screen.png").string(), &frame)) << log;
  EXPECT_EQ(frame.width, 800u);
  EXPECT_EQ(frame.height, 480u);
  CheckGolden("live_panel", Still(frame));
  const std::vector<std::string> lines = RunLogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().ends_with("- Exit")) << lines.back();
  EXPECT_GT(fs::file_size(AppDir() / "demo.dat"), 0u);
  // The fresh root was seeded by a start of its own: two runs, each to its exit.
  size_t runs = 0;
  for (const std::string& l : lines) runs += l.ends_with("- Run AP");
  EXPECT_EQ(runs, 2u);
}

class MainJobOnX : public MainJob {
 protected:
  void SetUp() override {
    MainJob::SetUp();
    ASSERT_TRUE(tavrel_test::OnPath("Xvfb") && tavrel_test::OnPath("xdotool") && tavrel_test::OnPath("xwd"))
        << "Xvfb, xdotool and xwd are needed";
    ASSERT_TRUE(x_.Start());
    setenv("DISPLAY", x_.display().c_str(), 1);
  }
  void TearDown() override {
    MainJob::TearDown();
    unsetenv("DISPLAY");
  }
  // The window's picture once it equals the golden picture (or, renewing, once it is steady);
  // the live panel's is still.
  plat::Frame Shot(const std::string& id, const std::string& name) {
    const std::string want = tsupport::GoldenHash(kGolden + "/hashes.txt", name);
    const std::string file = (root_ / "shot.xwd").string();
    plat::Frame f;
    std::string last;
    int steady = 0;
    for (int i = 0; i < 450; ++i) {
      std::this_thread::sleep_for(100ms);
      if (tavrel_test::RunTool({"xwd", "-silent", "-id", id}, file.c_str()) != 0 || !tavrel_test::ReadXwd(file, &f))
        continue;
      if (name == "live_panel") f = Still(f);
      const std::string h = tsupport::FrameHashHex(f);
      if (!Updating() && h == want) break;
      steady = h == last ? steady + 1 : 0;
      last = h;
      if (Updating() && steady >= 20) break;
    }
    return f;
  }
  tavrel_test::Xvfb x_;
};

TEST_F(MainJobOnX, TheSdlWindowShowsTheLivePanelAndATermSignalEndsIt) {
  Start({{"TAVREL_BIN", bin_}, {"DISPLAY", x_.display()}});
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << Log();
  const plat::Frame f = Shot(id, "live_panel");
  EXPECT_EQ(f.width, 800u);
  CheckGolden("live_panel", f);
  EXPECT_NE(Log().find("running demo"), std::string::npos) << Log();
  kill(pid_, SIGTERM);
  EXPECT_EQ(Wait(), 0) << Log();
  EXPECT_TRUE(RunLogLines().back().ends_with("- Exit"));
}

TEST_F(MainJobOnX, WithoutAutoRunTheStartUpDialogShowsAndItsRunButtonBringsThePanel) {
  // Seeded and run once headless, then told not to run the application at start.
  Start({{"TAVREL_BIN", bin_}, {"TAVREL_HMI_RUN_SECONDS", "1"}, {"TAVREL_HMI_DISPLAY", "headless"}});
  ASSERT_EQ(Wait(), 0) << Log();
  const fs::path reg = root_ / "registry.txt";
  std::string text = tsupport::ReadFileText(reg);
  const size_t at = text.find("AutoRunApp=dword:00000001");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 25, "AutoRunApp=dword:00000000");
  std::ofstream(reg, std::ios::trunc) << text;
  const size_t seeded = Log().size();

  Start({{"TAVREL_BIN", bin_}, {"DISPLAY", x_.display()}});
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << Log();
  CheckGolden("startup_dialog", Shot(id, "startup_dialog"));
  EXPECT_EQ(Log().find("running demo", seeded), std::string::npos) << Log();
  // The General page's Run button.
  ASSERT_EQ(tavrel_test::RunTool({"xdotool", "mousemove", "--sync", "--window", id, "309", "213"}), 0);
  ASSERT_EQ(tavrel_test::RunTool({"xdotool", "click", "1"}), 0);
  CheckGolden("live_panel", Shot(id, "live_panel"));
  EXPECT_NE(Log().find("running demo", seeded), std::string::npos) << Log();
  kill(pid_, SIGTERM);
  EXPECT_EQ(Wait(), 0) << Log();
}

}  // namespace
