// Programs launched directly (no shell), waited for, with exit codes; the single-instance count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/dll.h"
#include "platform/process.h"

namespace {

using namespace plat;

TEST(Process, ExitCodesOfDirectLaunches) {
  struct Case {
    const char16_t* program;
    std::vector<std::u16string> args;
    int code;
  };
  // The words reach the program as they are: a shell would have run the second command.
  const Case cases[] = {
      {u"/bin/true", {}, 0},
      {u"/bin/false", {}, 1},
      {u"/bin/test", {u"a;", u"=", u"a;"}, 0},
      {u"/bin/test", {u"x", u"=", u"y; exit 0"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program, c.program + std::char_traits<char16_t>::length(c.program)));
    Process* p = LaunchProcess(c.program, c.args);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(WaitForProcess(p, 5000), WAIT_OBJECT_0);
    int code = -1;
    ASSERT_TRUE(GetExitCodeProcess(p, &code));
    EXPECT_EQ(code, c.code);
    CloseProcess(p);
  }
}

TEST(Process, TimedWaitOnARunningProgram) {
  Process* p = LaunchProcess(u"/bin/sleep", {u"0.3"});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(WaitForProcess(p, 20), WAIT_TIMEOUT);
  int code = -1;
  EXPECT_FALSE(GetExitCodeProcess(p, &code));
  EXPECT_EQ(WaitForProcess(p, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(p, &code));
  EXPECT_EQ(code, 0);
  CloseProcess(p);

  // Closed while it still runs: it goes on and is reaped behind our back.
  p = LaunchProcess(u"/bin/sleep", {u"0.05"});
  ASSERT_NE(p, nullptr);
  CloseProcess(p);
}

TEST(Process, MissingProgramFails) {
  SetLastError(0);
  EXPECT_EQ(LaunchProcess(u"/nonexistent/program", {}), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(LaunchProcess(u"", {}), nullptr);
  EXPECT_EQ(WaitForProcess(nullptr, 0), WAIT_FAILED);
}

TEST(Process, CountsProcessesOfAnExecutable) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string path(self, static_cast<size_t>(n));
  std::string name = path.substr(path.rfind('/') + 1);
  EXPECT_GE(CountProcessesByExe(name), 1);
  EXPECT_EQ(CountProcessesByExe("no-such-program-name"), 0);
}

}  // namespace
