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
#include "support/file_read.h"
#include "support/frame_hash.h"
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

class MainJob : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("TAVREL_BIN");
    ASSERT_NE(bin, nullptr);
    bin_ = bin;
    char tmpl[] = "/tmp/tavrel_mainjob_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(root_);
  }
  // scripts/run --no-build with only these of the panel's variables set (and the data root).
  void Start(const std::map<std::string, std::string>& vars) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("TAVREL_HMI_", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
          v.rfind("LSAN_OPTIONS=", 0) == 0)
        continue;
      env.push_back(v);
    }
    env.push_back("TAVREL_HMI_ROOT=" + root_.string());
    // SDL's video start-up connects to D-Bus, whose library keeps a read buffer for the life of
    // the process: only that is excused from leak checking in a sanitized build.
    env.push_back("LSAN_OPTIONS=suppressions=" + kSource + "/tests/shell/lsan_dbus.supp");
    for (auto& [k, v] : vars) env.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string script = kSource + "/scripts/run", err = (root_ / "run.txt").string();
    char noBuild[] = "--no-build";
    char* argv[] = {const_cast<char*>(script.c_str()), noBuild, nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_EQ(posix_spawn(&pid_, script.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  int Wait(std::chrono::seconds limit = 180s) {  // a loaded machine under ASan is slow
    int status = 0;
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }
  std::string Log() const { return tsupport::ReadFileText(root_ / "run.txt"); }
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

  fs::path bin_, root_;
  pid_t pid_ = -1;
};

TEST_F(MainJob, HeadlessItEndsByItselfWithTheLivePanelAsItsFrameAndItsDataWritten) {
  Start({{"TAVREL_BIN", bin_.string()}, {"TAVREL_HMI_RUN_SECONDS", "3"}});
  ASSERT_EQ(Wait(), 0) << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("running demo"), std::string::npos) << log;
  EXPECT_NE(log.find("stopped demo"), std::string::npos) << log;
  plat::Frame frame;
  ASSERT_TRUE(plat::LoadPng((root_ / "screen.png").string(), &frame)) << log;
  EXPECT_EQ(frame.width, 800u);
  EXPECT_EQ(frame.height, 480u);
  CheckGolden("live_panel", frame);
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
  std::string FindWindow() {
    const std::string out = (root_ / "xdotool.txt").string();
    // Generous bounds: a loaded machine starts the program slowly.
    for (int i = 0; i < 600; ++i) {
      if (tavrel_test::RunTool({"xdotool", "search", "--name", "^Tavrel HMI Runtime$"}, out.c_str()) == 0) {
        std::string id = tsupport::ReadFileText(out);
        id = id.substr(0, id.find('\n'));
        if (!id.empty()) return id;
      }
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }
  // The window's picture once it equals the golden picture (or, renewing, once it is steady).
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
  Start({{"TAVREL_BIN", bin_.string()}, {"DISPLAY", x_.display()}});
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
  Start({{"TAVREL_BIN", bin_.string()}, {"TAVREL_HMI_RUN_SECONDS", "1"}, {"TAVREL_HMI_DISPLAY", "headless"}});
  ASSERT_EQ(Wait(), 0) << Log();
  const fs::path reg = root_ / "registry.txt";
  std::string text = tsupport::ReadFileText(reg);
  const size_t at = text.find("AutoRunApp=dword:00000001");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 25, "AutoRunApp=dword:00000000");
  std::ofstream(reg, std::ios::trunc) << text;
  const size_t seeded = Log().size();

  Start({{"TAVREL_BIN", bin_.string()}, {"DISPLAY", x_.display()}});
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
