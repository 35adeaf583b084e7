#pragma once
// Runs date_oracle.py (Python's datetime) and returns its output lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/text/panel_time_clock.h"

inline std::vector<std::string> RunDateOracle(const std::string& args) {
  std::string cmd = std::string("python3 '") + DATE_ORACLE + "' " + args;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::vector<std::string> lines;
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << cmd;
    return lines;
  }
  char buf[256];
  while (fgets(buf, sizeof buf, pipe.get())) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  EXPECT_FALSE(lines.empty()) << "no output from " << cmd;
  return lines;
}

// Sets the calendar flag for one test and clears it again.
struct CalendarScope {
  explicit CalendarScope(uint8_t flag) { SetCalendarFlag(flag); }
  ~CalendarScope() { SetCalendarFlag(0); }
};

inline uint8_t Bcd(unsigned v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }

inline std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }
