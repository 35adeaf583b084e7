#pragma once
// Runs a Python checker script and collects what it prints, for oracles that answer on their
// standard output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tsupport {

struct PythonRun {
  std::string cmd;     // the command line, for failure messages
  bool started = false;
  int status = -1;     // pclose's result
  std::string out;
};

// python3 (or the interpreter named) with `args`, each quoted for the shell.
inline PythonRun RunPythonOutput(const std::vector<std::string>& args, const std::string& interpreter = "python3") {
  PythonRun r;
  r.cmd = interpreter;
  for (const std::string& a : args) {
    r.cmd += " '";
    for (char c : a) r.cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
    r.cmd += "'";
  }
  FILE* pipe = popen(r.cmd.c_str(), "r");
  if (!pipe) return r;
  r.started = true;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) r.out.append(buf, n);
  r.status = pclose(pipe);
  return r;
}

// The JSON a checker prints; a failed run is a test failure and gives a discarded value.
inline nlohmann::json PythonJson(const std::vector<std::string>& args, const std::string& interpreter = "python3") {
  const PythonRun r = RunPythonOutput(args, interpreter);
  if (!r.started) return {};
  EXPECT_EQ(r.status, 0) << r.cmd;
  return nlohmann::json::parse(r.out, nullptr, false);
}

// Bytes handed to a checker through a file of the test's temporary folder (one per process, as
// the suites run in parallel), removed once the checker has read it.
struct ScratchFile {
  std::string path;
  ScratchFile(const std::string& name, const void* data, size_t size)
      : path(::testing::TempDir() + std::to_string(getpid()) + "_" + name) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(static_cast<const char*>(data), std::streamsize(size));
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() { std::remove(path.c_str()); }
};

}  // namespace tsupport
