#pragma once
// Runs tests/engine/text_number/oracle.py (Python's own conversions as the reference) on a
// set of input lines and returns its output lines.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

inline std::vector<std::string> RunOracle(const std::string& mode, const std::vector<std::string>& lines) {
  const std::string root = TAVREL_TEST_SOURCE_ROOT;
  const std::string script = root + "/tests/engine/text_number/oracle.py";
  char dirTemplate[] = "/tmp/text_number_oracle_XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (!dir) {
    ADD_FAILURE() << "no temporary folder";
    return {};
  }
  const std::string in = std::string(dir) + "/in.txt", out = std::string(dir) + "/out.txt";
  {
    std::ofstream f(in);
    for (const std::string& l : lines) f << l << '\n';
  }
  std::string python = "python3";
  std::vector<char*> argv = {python.data(), const_cast<char*>(script.c_str()), const_cast<char*>(mode.c_str()),
                             const_cast<char*>(in.c_str()), const_cast<char*>(out.c_str()), nullptr};
  pid_t pid;
  std::vector<std::string> result;
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "python3 could not be started";
  } else {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "oracle.py " << mode << " failed";
    } else {
      std::ifstream f(out);
      for (std::string l; std::getline(f, l);) result.push_back(l);
    }
  }
  std::filesystem::remove_all(dir);
  return result;
}
