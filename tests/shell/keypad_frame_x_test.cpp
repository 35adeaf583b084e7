// The runtime program on an X display (Xvfb) with a seven-key variant of the demo: xdotool
// holds the pointer on the bezel's key 3 (the key shows shifted), lets go (the bezel is whole
// again) and drags the frame by its bezel.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_read.h"
#include "program_run.h"
#include "support/x_server.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The demo's panel draws in RGB565: the bezel's colours as the display keeps them.
uint32_t OnPanel(uint32_t rgb) {
  const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  return plat::Rgb565ToRgb888(uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)));
}
const uint32_t kKeyFace = OnPanel(0x606060), kBezel = OnPanel(0x2B2B2B), kInnerLine = OnPanel(0x505050);

class KeypadFrameOnX : public shelltest::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tavrel_test::OnPath("Xvfb") && tavrel_test::OnPath("xdotool") && tavrel_test::OnPath("xwd"))
        << "Xvfb, xdotool and xwd are needed";
    // The seven-key bezel is 1100 x 880.
    ASSERT_TRUE(x_.Start("1280x1024x24"));
    setenv("DISPLAY", x_.display().c_str(), 1);  // for the X tools
  }
  void TearDown() override {
    ProgramTest::TearDown();
    unsetenv("DISPLAY");
  }
  // The demo as a seven-key panel (model 65, 1024 x 768) that runs at start.
  void WriteApplication() {
    nlohmann::json j = nlohmann::json::parse(std::ifstream(std::string(TAVREL_TEST_SOURCE_ROOT) + "/demo/demo.json"));
    j["model"]["id"] = 65;
    j["model"]["width"] = 1024;
    j["model"]["height"] = 768;
    const fs::path apps = root_ / "HardDisk" / "Apps";
    fs::create_directories(apps);
    std::ofstream(apps / "keys.json") << j.dump();
    ASSERT_EQ(tavrel_test::RunTool({bin_ + "/kq3-write", (apps / "keys.json").string(), (apps / "KEYS.kq3").string()}), 0);
    std::ofstream(root_ / "registry.txt") << "[HKLM\\Software\\Tavrel HMI Runtime]\n"
                                             "AutoRunApp=dword:00000001\n"
                                             "AutoRunRZ=dword:00000001\n"
                                             "PreviousApplicationPath=sz:\\HardDisk\\Apps\\KEYS.kq3\n";
  }
  void Start(std::vector<std::string> vars) {
    vars.insert(vars.begin(), "TAVREL_HMI_SIMULATION=offline");
    Spawn(bin_ + "/tavrel-hmi-runtime", {}, vars);
  }
  // The window's picture once `ready` holds for it (false when it never does).
  // The panel's window is made again when the display takes the bezel's size: it is looked up
  // afresh when the one at hand is gone. Generous bounds: a loaded machine draws slowly.
  bool ShotUntil(std::string& id, const std::function<bool(const plat::Frame&)>& ready) {
    const std::string file = (root_ / "shot.xwd").string();
    for (int i = 0; i < 900; ++i) {
      std::this_thread::sleep_for(100ms);
      plat::Frame f;
      if (tavrel_test::RunTool({"xwd", "-silent", "-id", id}, file.c_str()) != 0 || !tavrel_test::ReadXwd(file, &f)) {
        id = FindWindow();
        continue;
      }
      if (f.width >= 1100 && f.height >= 880 && ready(f)) return true;
    }
    return false;
  }
  int Tool(const std::vector<std::string>& args) { return tavrel_test::RunTool(args); }

  tavrel_test::Xvfb x_;
};

TEST_F(KeypadFrameOnX, HoldingKeyThreeShiftsItAndTheBezelDragsTheFrame) {
  WriteApplication();
  // A blank panel asks about its data on its first start: that start is made unseen.
  Start({"TAVREL_HMI_DISPLAY=headless", "TAVREL_HMI_RUN_SECONDS=3"});
  ASSERT_EQ(Wait(), 0) << Log();
  Start({"DISPLAY=" + x_.display()});
  std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << Log();
  // Key 3 spans 534..569 x 816..839: held, its face covers (571, 841); released, the bezel does.
  auto at = [](const plat::Frame& f, uint32_t x, uint32_t y) { return f.At(x, y); };
  ASSERT_TRUE(ShotUntil(id, [&](const plat::Frame& f) { return at(f, 571, 841) == kBezel && at(f, 6, 300) == kInnerLine; }))
      << Log();
  ASSERT_EQ(Tool({"xdotool", "mousemove", "--sync", "--window", id, "550", "828"}), 0) << Log();
  ASSERT_EQ(Tool({"xdotool", "mousedown", "1"}), 0);
  EXPECT_TRUE(ShotUntil(id, [&](const plat::Frame& f) { return at(f, 571, 841) == kKeyFace && at(f, 533, 828) == kBezel; }))
      << Log();
  ASSERT_EQ(Tool({"xdotool", "mouseup", "1"}), 0);
  EXPECT_TRUE(ShotUntil(id, [&](const plat::Frame& f) { return at(f, 571, 841) == kBezel && at(f, 535, 828) == kKeyFace; }))
      << Log();

  // A drag on the bezel, 40 right and 20 down: the inner line at x 6 moves to x 46.
  ASSERT_EQ(Tool({"xdotool", "mousemove", "--sync", "--window", id, "300", "850"}), 0) << Log();
  ASSERT_EQ(Tool({"xdotool", "mousedown", "1"}), 0);
  ASSERT_EQ(Tool({"xdotool", "mousemove", "--sync", "--window", id, "320", "860"}), 0) << Log();
  ASSERT_EQ(Tool({"xdotool", "mousemove", "--sync", "--window", id, "340", "870"}), 0) << Log();
  ASSERT_EQ(Tool({"xdotool", "mouseup", "1"}), 0);
  EXPECT_TRUE(ShotUntil(id, [&](const plat::Frame& f) { return at(f, 46, 320) == kInnerLine && at(f, 6, 320) != kInnerLine; }))
      << Log();
  kill(pid_, SIGTERM);
  EXPECT_EQ(Wait(), 0) << Log();
}

}  // namespace
