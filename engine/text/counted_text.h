#pragma once
// Counted text: a 16-bit unit count, that many UTF-16 units, then a zero unit, in one run
// of 16-bit cells (cell 0 holds the count). This is the layout the graphics library reads
// as Str_GQ (count at byte 0, units from byte 2), the output of the number and date
// formatters and the input of the text helpers.
//
// The storage always belongs to the caller. A CountedText names it together with its
// capacity (the most units it holds besides the count and the terminator), so that no
// writer can run past the end: a text that does not fit is cut and still terminated.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct CountedText {
  char16_t* cells = nullptr;  // [0] count, [1..count] units, [count + 1] zero
  uint16_t capacity = 0;      // units that fit

  uint16_t count() const { return static_cast<uint16_t>(cells[0]); }
  char16_t* units() { return cells + 1; }
  const char16_t* units() const { return cells + 1; }
  std::u16string_view view() const { return {cells + 1, count()}; }

  // Empty text: count 0, terminated.
  void Clear() {
    cells[0] = 0;
    cells[1] = 0;
  }
  // Replaces the text; cut to the capacity.
  uint16_t Assign(std::u16string_view s) {
    const size_t n = std::min<size_t>(s.size(), capacity);
    std::copy_n(s.data(), n, cells + 1);
    return Terminate(n);
  }
  // Appends; cut to the capacity. Returns the new count.
  uint16_t Append(std::u16string_view s) {
    const size_t have = std::min<size_t>(count(), capacity);
    const size_t n = std::min<size_t>(s.size(), capacity - have);
    std::copy_n(s.data(), n, cells + 1 + have);
    return Terminate(have + n);
  }
  uint16_t Append(char16_t c) { return Append(std::u16string_view(&c, 1)); }
  // Sets the count to n (cut to the capacity) and writes the terminator behind it, for
  // writers that filled units() directly.
  uint16_t Terminate(size_t n) {
    n = std::min<size_t>(n, capacity);
    cells[0] = static_cast<char16_t>(n);
    cells[n + 1] = 0;
    return static_cast<uint16_t>(n);
  }
};

// Storage for a counted text of up to N units.
template <size_t N>
struct CountedTextBuf {
  static_assert(N > 0 && N <= 0xFFFF, "a counted text holds at most 65535 units");
  char16_t cells[N + 2] = {};

  CountedText ref() { return CountedText{cells, static_cast<uint16_t>(N)}; }
  operator CountedText() { return ref(); }
  uint16_t count() const { return static_cast<uint16_t>(cells[0]); }
  std::u16string_view view() const { return {cells + 1, count()}; }
};
