#pragma once
// Golden-picture checks by hash: a frame's hash and the one kept for it in a list of
// "name hash" lines next to the golden PNGs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/display.h"

namespace tsupport {

// FNV-1a over the frame's 0x00RRGGBB pixels, as 16 hex digits.
inline std::string FrameHashHex(const plat::Frame& frame) {
  uint64_t hash = 14695981039346656037ull;
  for (uint32_t p : frame.pixels)
    for (int k = 0; k < 4; ++k) hash = (hash ^ ((p >> (8 * k)) & 0xFF)) * 1099511628211ull;
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// The hash the list keeps for `name` (the last one if several); empty when it has none.
inline std::string GoldenHash(const std::string& list, const std::string& name) {
  std::ifstream in(list);
  std::string want;
  for (std::string key, value; in >> key >> value;)
    if (key == name) want = value;
  return want;
}

// Compares the frame with the golden picture `name` in `dir` by hash (dir/hashes.txt), or,
// with TAVREL_UPDATE_GOLDEN=1, writes dir/name.png and its hash (look at it before committing).
inline void CheckGoldenFrame(const std::string& dir, const std::string& name, const plat::Frame& frame) {
  const std::string list = dir + "/hashes.txt";
  const char* update = std::getenv("TAVREL_UPDATE_GOLDEN");
  if (update && *update == '1') {
    ASSERT_TRUE(plat::SavePng(frame, dir + "/" + name + ".png"));
    std::map<std::string, std::string> all;
    {
      std::ifstream in(list);
      for (std::string k, v; in >> k >> v;) all[k] = v;
    }
    all[name] = FrameHashHex(frame);
    std::ofstream out(list);
    for (auto& [k, v] : all) out << k << " " << v << "\n";
    return;
  }
  const std::string want = GoldenHash(list, name);
  ASSERT_FALSE(want.empty()) << "no golden hash for " << name;
  EXPECT_EQ(FrameHashHex(frame), want) << name << ": compare with " << dir << "/" << name << ".png";
}

}  // namespace tsupport
