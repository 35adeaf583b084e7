// The runtime program as real processes: a program folder of its own per case (libraries left
// out or replaced by one without the init export), a fresh data root, stopped by a signal.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_read.h"
#include "support/free_port.h"
#include "support/python_output.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kFrameUp[] = "start-up dialog up";

struct Folder {
  fs::path root;  // data root
  fs::path bin;   // program folder
};

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("TAVREL_BIN");
    ASSERT_NE(bin, nullptr);
    built_ = bin;
    char tmpl[] = "/tmp/tavrel_startup_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
  }
  void TearDown() override {
    for (pid_t p : running_) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    fs::remove_all(base_);
  }

  // A program folder with the executable copied (its folder is where it lies) and the
  // libraries linked in; `replace` maps a library name to the file that stands in for it
  // ("" leaves it out).
  Folder MakeFolder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& replace = {}) {
    Folder f{base_ / name / "root", base_ / name / "bin"};
    fs::create_directories(f.root);
    fs::create_directories(f.bin);
    fs::copy_file(built_ / "tavrel-hmi-runtime", f.bin / "tavrel-hmi-runtime");
    for (const char* lib : {"tavrel-platform.so", "strres.so", "gfxrt.so", "kernrt.so", "Commrt.so", "offsim.so", "panelrt.so",
                            "mailhost.so"}) {
      std::string from = lib;
      bool skip = false;
      for (auto& [which, with] : replace)
        if (which == lib) {
          skip = with.empty();
          from = with;
        }
      if (!skip) fs::create_symlink(built_ / from, f.bin / lib);
    }
    return f;
  }

  pid_t Start(const Folder& f, const std::string& errName = "stderr.txt", const std::vector<std::string>& vars = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (f.root / errName).string();
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string program = (f.bin / "tavrel-hmi-runtime").string();
    const std::string env0 = "TAVREL_HMI_ROOT=" + f.root.string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    char env1[] = "TAVREL_HMI_DISPLAY=headless";
    char env2[] = "TAVREL_HMI_SIMULATION=offline";
    std::vector<char*> envp = {const_cast<char*>(env0.c_str()), env1, env2};
    for (const std::string& v : vars) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (pid > 0) running_.push_back(pid);
    return pid;
  }
  static std::string Err(const Folder& f, const std::string& name = "stderr.txt") {
    return tsupport::ReadFileText(f.root / name);
  }
  static bool WaitForText(const Folder& f, const std::string& text, const std::string& name = "stderr.txt",
                          size_t times = 1) {
    for (auto until = std::chrono::steady_clock::now() + 40s; std::chrono::steady_clock::now() < until;) {
      if (Count(Err(f, name), text) >= times) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  int Wait(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    std::erase(running_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Stop(pid_t pid) {
    kill(pid, SIGTERM);
    return Wait(pid);
  }
  // The demo in the panel's internal storage, opened and run at start; its folder.
  fs::path InstallDemo(const Folder& f) {
    const fs::path app = f.root / "HardDisk" / "Demo";
    fs::create_directories(app);
    fs::copy_file(built_.parent_path() / "demo" / "demo.kq3", app / "demo.kq3");
    std::ofstream(f.root / "registry.txt") << "[HKLM\\Software\\Tavrel HMI Runtime]\n"
                                              "AutoRunApp=dword:00000001\n"
                                              "AutoRunRZ=dword:00000001\n"
                                              "PreviousApplicationPath=sz:\\HardDisk\\Demo\\demo.kq3\n";
    return app;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  fs::path built_, base_;
  std::vector<pid_t> running_;
};

TEST_F(StartUp, EachLibraryMissingOrWithoutItsExportEndsOrGoesOnAsItMust) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> replace;
    const char* failed;  // the library named in the one message, or nullptr
    bool frameUp;
  };
  const Case cases[] = {
      {"all", {}, nullptr, true},
      {"nogfx", {{"gfxrt.so", ""}}, "gfxrt.dll", true},
      {"gfxnoexport", {{"gfxrt.so", "offsim.so"}}, "gfxrt.dll", true},
      {"nokern", {{"kernrt.so", ""}}, "kernrt.dll", false},
      {"kernnoexport", {{"kernrt.so", "offsim.so"}}, "kernrt.dll", false},
      {"nostrres", {{"strres.so", ""}}, "strres.dll", false},
      {"nocommrt", {{"Commrt.so", ""}}, "Commrt.dll", false},
      {"commrtnoexport", {{"Commrt.so", "offsim.so"}}, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Folder f = MakeFolder(c.name, c.replace);
    const pid_t pid = Start(f);
    ASSERT_GT(pid, 0);
    if (c.frameUp) {
      EXPECT_TRUE(WaitForText(f, kFrameUp)) << Err(f);
      EXPECT_EQ(Stop(pid), 0) << Err(f);
    } else {
      EXPECT_EQ(Wait(pid), 1) << Err(f);
    }
    const std::string err = Err(f);
    EXPECT_EQ(err.find(kFrameUp) != std::string::npos, c.frameUp) << err;
    if (c.failed) {
      EXPECT_EQ(Count(err, "Failed to load"), 1u) << err;
      const std::string expect = "Failed to load " + (f.bin / c.failed).string() + ". (Error code = ";
      EXPECT_NE(err.find(expect), std::string::npos) << err;
      EXPECT_NE(err.find("[Tavrel/HMI Runtime]"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find("Failed to load"), std::string::npos) << err;
    }
  }
}

TEST_F(StartUp, OneInstancePerDataRootUnlessStartedBySelfUpdate) {
  const Folder f = MakeFolder("one");
  const pid_t first = Start(f);
  ASSERT_TRUE(WaitForText(f, kFrameUp)) << Err(f);

  // The same data root: refused. Another data root: a panel of its own.
  const pid_t second = Start(f, "second.txt");
  EXPECT_EQ(Wait(second), 1);
  EXPECT_NE(Err(f, "second.txt").find("[Error] Tavrel/HMI Runtime is already running."), std::string::npos)
      << Err(f, "second.txt");
  EXPECT_EQ(Err(f, "second.txt").find(kFrameUp), std::string::npos);
  const Folder other = MakeFolder("other");
  const pid_t elsewhere = Start(other);
  EXPECT_TRUE(WaitForText(other, kFrameUp)) << Err(other);
  EXPECT_EQ(Stop(elsewhere), 0);

  // NewInstance of 1 or more skips the count once and is reset.
  std::ofstream(f.root / "registry.txt", std::ios::app) << "[HKLM\\Software\\Tavrel HMI Runtime]\n"
                                                            "NewInstance=dword:00000005\n";
  const pid_t updated = Start(f, "updated.txt");
  EXPECT_TRUE(WaitForText(f, kFrameUp, "updated.txt")) << Err(f, "updated.txt");
  EXPECT_EQ(Stop(updated), 0);
  EXPECT_NE(tsupport::ReadFileText(f.root / "registry.txt").find("NewInstance=dword:00000000"), std::string::npos);
  EXPECT_EQ(Stop(first), 0);
}

TEST_F(StartUp, AFreshRootGetsTheBacklightKeyAndALongLastPathIsReadWhole) {
  const Folder f = MakeFolder("fresh");
  std::string longPath = "\\HardDisk\\";
  while (longPath.size() < 196) longPath += "abcdefgh\\";
  longPath.resize(196);
  longPath += ".kq3";
  ASSERT_EQ(longPath.size(), 200u);
  std::ofstream(f.root / "registry.txt") << "[HKLM\\Software\\Tavrel HMI Runtime]\n"
                                            "PreviousApplicationPath=sz:" << longPath << "\n";
  const pid_t pid = Start(f);
  // The whole path reaches the open (and fails there: no such project).
  EXPECT_TRUE(WaitForText(f, "Failed to open " + longPath)) << Err(f);
  EXPECT_EQ(Stop(pid), 0);
  const std::string reg = tsupport::ReadFileText(f.root / "registry.txt");
  EXPECT_NE(reg.find("[HKLM\\Drivers\\BuiltIn\\BACKLIGHT]\nPrefix=sz:BKL"), std::string::npos) << reg;
}

TEST_F(StartUp, RunsTheDemoAndWritesItsDataBackWhenStopped) {
  const Folder f = MakeFolder("demo");
  const fs::path app = InstallDemo(f);
  const pid_t pid = Start(f);
  ASSERT_GT(pid, 0);
  const bool running = WaitForText(f, "running");
  EXPECT_EQ(Stop(pid), 0) << Err(f);
  ASSERT_TRUE(running) << Err(f);
  EXPECT_NE(Err(f).find("stopped demo"), std::string::npos) << Err(f);
  // The data image of the application exists next to it and the FRAM image beside the registry.
  EXPECT_GT(fs::file_size(app / "demo.dat"), 0u);
  EXPECT_TRUE(fs::exists(f.root / "fram.img"));
}

// Restarted as an operator restarts the panel: from the second start on nothing is asked.
TEST_F(StartUp, TheDemoRestartsWithoutAMessageBox) {
  const Folder f = MakeFolder("restart");
  InstallDemo(f);
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    const pid_t pid = Start(f);
    ASSERT_GT(pid, 0);
    const bool running = WaitForText(f, "running");
    EXPECT_EQ(Stop(pid), 0);
    const std::string err = Err(f);
    ASSERT_TRUE(running) << err;
    if (run > 1) {
      EXPECT_EQ(err.find("message box"), std::string::npos) << err;
    }
  }
}

// Started and stopped in a row on one processor that a busy process shares: every stop is
// orderly (every thread ends before the program does), so each run exits 0 and writes the run
// log's "- Exit" line. A thread left running at the exit showed as an abort now and then.
TEST_F(StartUp, StartedAndStoppedOnOneBusyProcessorEveryRunEndsCleanly) {
  constexpr int kRuns = 30;
  const Folder f = MakeFolder("stops");
  const fs::path app = InstallDemo(f);
  const fs::path log = app / "demo_log.txt";
  std::ofstream(log, std::ios::binary) << "\xff\xfe";  // the run log is appended to once it exists

  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int cpu = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) cpu = c;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // Spawned children keep the affinity of the thread that spawns them.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const pid_t busy = fork();
  if (busy == 0)
    for (;;) {
    }
  ASSERT_GT(busy, 0);
  running_.push_back(busy);

  auto exits = [&] {
    const std::string bytes = tsupport::ReadFileText(log);
    std::string ascii;
    for (size_t i = 0; i < bytes.size(); i += 2) ascii += bytes[i];
    return Count(ascii, "- Exit");
  };
  for (int run = 1; run <= kRuns; ++run) {
    SCOPED_TRACE(run);
    const pid_t pid = Start(f, "stderr.txt", {"TAVREL_HMI_RUN_SECONDS=1"});
    ASSERT_GT(pid, 0);
    const int code = Wait(pid);
    ASSERT_EQ(code, 0) << Err(f);
    ASSERT_EQ(exits(), size_t(run)) << Err(f);
  }
  sched_setaffinity(0, sizeof all, &all);
}

// The download port of a panel: a port of its own per test process, so parallel runs do not meet.
std::string DownloadPort() {
  static const std::string port = std::to_string(tsupport::FreeLoopbackPort());
  return port;
}

// A package of one file from the Python writer; its path.
fs::path WritePackage(const fs::path& dir, const std::string& kind, const std::string& name, const fs::path& content,
                      int folder, const std::string& extra = {}) {
  const std::string bytes = tsupport::ReadFileText(content) + extra;
  std::string hex;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned char c : bytes) hex += {kDigits[c >> 4], kDigits[c & 15]};
  const fs::path desc = dir / (name + ".json"), out = dir / (name + ".prp");
  std::ofstream(desc) << "{\"kindWord\": 268435456, \"model\": 49382, \"folders\": [\"\\\\Tavrel HMI Runtime\\\\\", "
                         "\"\\\\Tavrel HMI Runtime\\\\HMI\\\\Line1\\\\\"], \"entries\": [{\"kind\": "
                      << kind << ", \"name\": \"" << name << "\", \"folder\": " << folder << ", \"timeHigh\": 30000000"
                      << ", \"data\": \"" << hex << "\"}]}";
  const tsupport::PythonRun r = tsupport::RunPythonOutput(
      {std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/shell/prp_writer.py", out.string(), desc.string()});
  EXPECT_EQ(r.status, 0) << r.cmd << r.out;
  return out;
}

std::string Send(const Folder& f, const fs::path& package, const std::vector<std::string>& more = {},
                 const std::string& model = "49382", const std::string& keyFile = {}) {
  std::vector<std::string> args = {std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/shell/prp_send.py", DownloadPort(),
                                   keyFile.empty() ? (f.root / "commrt.key").string() : keyFile, model,
                                   package.filename().string(), package.string()};
  args.insert(args.end(), more.begin(), more.end());
  const tsupport::PythonRun r = tsupport::RunPythonOutput(args);
  EXPECT_EQ(r.status, 0) << r.cmd << r.out;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool AnyFileNamed(const fs::path& root, const std::string& part) {
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.path().filename().string().find(part) != std::string::npos) return true;
  return false;
}

// Whether something listens on this TCP port, and on which address (hex as /proc/net/tcp has it).
std::vector<std::string> ListenersOn(const std::string& port) {
  char hexPort[8];
  std::snprintf(hexPort, sizeof hexPort, "%04X", unsigned(std::stoi(port)));
  std::vector<std::string> found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == hexPort)
        found.push_back(local.substr(0, local.size() - 5));
    }
  }
  return found;
}

TEST_F(StartUp, ADownloadWithThePanelsKeyStopsTheDemoInstallsTheProjectAndRunsIt) {
  const Folder f = MakeFolder("download");
  InstallDemo(f);
  // Manual reception at start (low byte 2), mode 2; packages up to 4 MiB.
  std::ofstream(f.root / "registry.txt", std::ios::app) << "PreviousCommrtParas=dword:00000202\n";
  const std::vector<std::string> env = {"TAVREL_HMI_COMMRT_PORT=" + DownloadPort(), "TAVREL_HMI_COMMRT_MAX_BYTES=4194304"};
  const pid_t pid = Start(f, "stderr.txt", env);
  ASSERT_TRUE(WaitForText(f, "running demo")) << Err(f);
  ASSERT_TRUE(fs::exists(f.root / "commrt.key"));
  EXPECT_EQ(fs::status(f.root / "commrt.key").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ListenersOn(DownloadPort()), std::vector<std::string>{"0100007F"});  // 127.0.0.1 only

  const fs::path work = f.root.parent_path();
  const fs::path package = WritePackage(work, "8", "Line1.kq3", f.root / "HardDisk" / "Demo" / "demo.kq3", 1);
  const fs::path wrongKey = work / "wrong.key";
  std::ofstream(wrongKey) << std::string(64, 'a');
  // Refused before anything stops: wrong key, another model, too large.
  EXPECT_EQ(Send(f, package, {}, "49382", wrongKey.string()), "1");
  EXPECT_EQ(Send(f, package, {}, "49383"), "2");
  EXPECT_EQ(Send(f, package, {"--claim", "5000000"}), "3");
  EXPECT_EQ(Err(f).find("stopped demo"), std::string::npos) << Err(f);

  // A cut connection stops the application for the download, then fails once.
  EXPECT_EQ(Send(f, package, {"--cut", "100"}), "cut");
  ASSERT_TRUE(WaitForText(f, "Communication Error!")) << Err(f);
  EXPECT_NE(Err(f).find("stopped demo"), std::string::npos);
  EXPECT_FALSE(AnyFileNamed(f.root, "commrt-download"));
  EXPECT_FALSE(AnyFileNamed(f.root, "KVR_A8_0_"));
  const fs::path line1 = f.root / "HardDisk" / "Tavrel HMI Runtime" / "HMI" / "Line1";
  EXPECT_FALSE(fs::exists(line1 / "Line1.kq3"));

  // The whole package: extracted, moved into place, opened and run.
  EXPECT_EQ(Send(f, package), "0");
  ASSERT_TRUE(WaitForText(f, "running Line1")) << Err(f);
  EXPECT_TRUE(fs::exists(line1 / "Line1.kq3"));
  EXPECT_TRUE(fs::exists(line1 / "Line1.lpd"));
  EXPECT_FALSE(AnyFileNamed(f.root, "KVR_A8_0_"));
  EXPECT_FALSE(AnyFileNamed(f.root, "commrt-download"));
  EXPECT_EQ(tsupport::ReadFileBytes(line1 / "Line1.kq3"), tsupport::ReadFileBytes(f.root / "HardDisk" / "Demo" / "demo.kq3"));
  EXPECT_EQ(Stop(pid), 0) << Err(f);
  EXPECT_NE(tsupport::ReadFileText(f.root / "registry.txt")
                .find("PreviousApplicationPath=sz:\\HardDisk\\Tavrel HMI Runtime\\HMI\\Line1\\Line1.kq3"),
            std::string::npos);
  EXPECT_NE(tsupport::ReadFileText(f.root / "registry.txt").find("PreviousCommrtParas=dword:00000202"), std::string::npos);
}

// The pids of the programs running from this folder (a self-started instance is not our child).
std::vector<pid_t> ProgramsIn(const fs::path& bin) {
  std::vector<pid_t> pids;
  for (auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const fs::path exe = fs::read_symlink(e.path() / "exe", ec);
    if (!ec && exe == bin / "tavrel-hmi-runtime") pids.push_back(pid_t(std::stoi(name)));
  }
  return pids;
}

TEST_F(StartUp, AKernelPackageReplacesTheLibraryAndTheProgramStartsItselfAgain) {
  const Folder f = MakeFolder("selfupdate");
  std::ofstream(f.root / "registry.txt") << "[HKLM\\Software\\Tavrel HMI Runtime]\nPreviousCommrtParas=dword:00000201\n";
  const std::vector<std::string> env = {"TAVREL_HMI_COMMRT_PORT=" + DownloadPort()};
  const pid_t pid = Start(f, "stderr.txt", env);
  ASSERT_TRUE(WaitForText(f, kFrameUp)) << Err(f);
  for (int i = 0; i < 1500 && !fs::exists(f.root / "commrt.key"); ++i) std::this_thread::sleep_for(20ms);
  // The built library with bytes after it still loads.
  const fs::path package = WritePackage(f.root.parent_path(), "3", "kernrt.dll", built_ / "kernrt.so", 0, "tail");
  EXPECT_EQ(Send(f, package), "0");
  EXPECT_EQ(Wait(pid), 0) << Err(f);
  ASSERT_TRUE(WaitForText(f, kFrameUp, "stderr.txt", 2)) << Err(f);
  EXPECT_EQ(fs::file_size(f.bin / "kernrt.so"), fs::file_size(built_ / "kernrt.so") + 4);
  EXPECT_FALSE(fs::is_symlink(f.bin / "kernrt.so"));
  EXPECT_FALSE(AnyFileNamed(f.bin, "KVR_A8_0_"));
  for (int i = 0; i < 1500 && tsupport::ReadFileText(f.root / "registry.txt").find("NewInstance=dword:00000000") ==
                                 std::string::npos; ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_NE(tsupport::ReadFileText(f.root / "registry.txt").find("NewInstance=dword:00000000"), std::string::npos);
  const std::vector<pid_t> again = ProgramsIn(f.bin);
  EXPECT_EQ(again.size(), 1u);
  for (pid_t p : again) kill(p, SIGTERM);
  for (int i = 0; i < 1500 && !ProgramsIn(f.bin).empty(); ++i) std::this_thread::sleep_for(20ms);
  for (pid_t p : ProgramsIn(f.bin)) kill(p, SIGKILL);
}

}  // namespace
