#pragma once
// Runs oracle.py of this folder (Python's codecs and struct as the reference) on input lines
// and gives back its output lines; an empty result has already been reported as a failure.
#include <cstdint>
#include <string>
#include <vector>

#include "support/python_lines.h"

inline std::vector<std::string> RunStringsOracle(const std::string& mode, const std::vector<std::string>& input) {
  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/text_strings/oracle.py";
  return tsupport::PythonLines(
      [&](const std::string& in, const std::string& out) { return std::vector<std::string>{script, mode, in, out}; },
      input, "oracle.py " + mode);
}

// Bytes of a hex text.
inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}
