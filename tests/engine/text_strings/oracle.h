#pragma once
// Runs oracle.py of this folder (Python's codecs and struct as the reference) on input lines
// and gives back its output lines; an empty result has already been reported as a failure.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

inline std::vector<std::string> RunStringsOracle(const std::string& mode, const std::vector<std::string>& input) {
  const std::filesystem::path script =
      std::filesystem::path(TAVREL_TEST_SOURCE_ROOT) / "tests/engine/text_strings/oracle.py";
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path(ec) / ("text_strings_" + std::to_string(getpid()) + "_" + mode);
  std::filesystem::create_directories(dir, ec);
  const std::string in = (dir / "in.txt").string(), out = (dir / "out.txt").string();
  {
    std::ofstream f(in);
    for (const std::string& line : input) f << line << '\n';
  }
  std::vector<std::string> args = {"python3", script.string(), mode, in, out};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> lines;
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "python3 could not be started";
  } else if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "oracle.py " << mode << " failed";
  } else {
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);) lines.push_back(line);
  }
  std::filesystem::remove_all(dir, ec);
  return lines;
}

// Bytes of a hex text.
inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}
