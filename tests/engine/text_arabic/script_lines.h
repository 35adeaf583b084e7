#pragma once
// Runs a Python oracle script (no shell) that writes its answer to the file named by its
// first argument, and returns the lines of that file. Failures are test failures.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

inline std::vector<std::string> ScriptLines(const std::string& script, std::vector<std::string> args = {}) {
  char dirTemplate[] = "/tmp/text_oracle_XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (!dir) {
    ADD_FAILURE() << "no temporary folder";
    return {};
  }
  const std::string out = std::string(dir) + "/out.txt";
  std::vector<std::string> words = {"python3", script, out};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> lines;
  pid_t pid;
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "python3 could not be started";
  } else {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << script << " failed";
    } else {
      std::ifstream f(out);
      for (std::string l; std::getline(f, l);) lines.push_back(l);
    }
  }
  std::filesystem::remove_all(dir);
  return lines;
}
