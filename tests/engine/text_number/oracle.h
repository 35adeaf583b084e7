#pragma once
// Runs tests/engine/text_number/oracle.py (Python's own conversions as the reference) on a
// set of input lines and returns its output lines.
#include <string>
#include <vector>

#include "support/python_lines.h"

inline std::vector<std::string> RunOracle(const std::string& mode, const std::vector<std::string>& lines) {
  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/text_number/oracle.py";
  return tsupport::PythonLines(
      [&](const std::string& in, const std::string& out) { return std::vector<std::string>{script, mode, in, out}; },
      lines, "oracle.py " + mode);
}
