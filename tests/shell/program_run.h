#pragma once
// The runtime program started as its own process in a temporary data root: its environment
// cleared of the panel's variables, its standard error in run.txt, its end awaited, its window
// found on an X display.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_read.h"
#include "support/x_server.h"

extern char** environ;

namespace shelltest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("TAVREL_BIN");
    ASSERT_NE(bin, nullptr);
    bin_ = bin;
    char tmpl[] = "/tmp/tavrel_program_XXXXXX";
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
  // Runs `program` with `args`, only the given panel variables ("NAME=value") and the data root.
  void Spawn(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& vars) {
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
    env.push_back("LSAN_OPTIONS=suppressions=" + std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/shell/lsan_dbus.supp");
    for (const std::string& v : vars) env.push_back(v);
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string err = (root_ / "run.txt").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  // The exit code (128 + the signal), or -1 when it has not ended within the limit.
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
  // The program's window on the X display (empty when it does not come).
  std::string FindWindow() {
    const std::string out = (root_ / "xdotool.txt").string();
    // Generous bounds: a loaded machine, or a sanitizer build, starts the program slowly.
    for (int i = 0; i < 1200; ++i) {
      if (tavrel_test::RunTool({"xdotool", "search", "--name", "^Tavrel HMI Runtime$"}, out.c_str()) == 0) {
        std::string id = tsupport::ReadFileText(out);
        id = id.substr(0, id.find('\n'));
        if (!id.empty()) return id;
      }
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  std::string bin_;
  fs::path root_;
  pid_t pid_ = -1;
};

}  // namespace shelltest
