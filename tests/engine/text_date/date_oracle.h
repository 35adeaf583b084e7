#pragma once
// Runs date_oracle.py (Python's datetime) and returns its output lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/text/panel_time_clock.h"
#include "support/python_output.h"

// `args` are words apart by single spaces.
inline std::vector<std::string> RunDateOracle(const std::string& args) {
  std::vector<std::string> words = {DATE_ORACLE};
  for (size_t at = 0; at <= args.size();) {
    const size_t end = std::min(args.find(' ', at), args.size());
    words.push_back(args.substr(at, end - at));
    at = end + 1;
  }
  const tsupport::PythonRun r = tsupport::RunPythonOutput(words);
  std::vector<std::string> lines;
  if (!r.started) {
    ADD_FAILURE() << "cannot run " << r.cmd;
    return lines;
  }
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  EXPECT_FALSE(lines.empty()) << "no output from " << r.cmd;
  return lines;
}

// Sets the calendar flag for one test and clears it again.
struct CalendarScope {
  explicit CalendarScope(uint8_t flag) { SetCalendarFlag(flag); }
  ~CalendarScope() { SetCalendarFlag(0); }
};

inline uint8_t Bcd(unsigned v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }

inline std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }
