#pragma once
// Runs a Python oracle script (no shell) that writes its answer to the file named by its
// first argument, and returns the lines of that file. Failures are test failures.
#include <string>
#include <vector>

#include "support/python_lines.h"

inline std::vector<std::string> ScriptLines(const std::string& script, std::vector<std::string> args = {}) {
  return tsupport::PythonLines(
      [&](const std::string&, const std::string& out) {
        std::vector<std::string> words = {script, out};
        words.insert(words.end(), args.begin(), args.end());
        return words;
      },
      {}, script);
}
