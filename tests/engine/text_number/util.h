#pragma once
// Small helpers shared by the number-text tests.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/msgbox.h"

// ASCII view of UTF-16 text, for readable expectations.
inline std::string Narrow(std::u16string_view s) {
  std::string r;
  for (char16_t c : s) r += c < 128 ? static_cast<char>(c) : '?';
  return r;
}

inline std::u16string Widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// A buffer of 16-bit cells filled with a sentinel, to see what a writer touched.
constexpr char16_t kSentinel = 0xBEEF;
template <size_t N>
struct SentinelCells {
  char16_t cells[N];
  SentinelCells() { std::fill(std::begin(cells), std::end(cells), kSentinel); }
  bool Untouched() const {
    return std::all_of(std::begin(cells), std::end(cells), [](char16_t c) { return c == kSentinel; });
  }
};

// The boxes shown since the last call, as "caption|text|flags".
inline std::vector<std::string> TakeBoxes() {
  std::vector<std::string> r;
  for (const auto& b : plat::TakeRecordedMessageBoxes())
    r.push_back(Narrow(b.caption) + "|" + Narrow(b.text) + "|" + std::to_string(b.flags) +
                (b.owner ? "|owned" : ""));
  return r;
}
