#pragma once
// The scan half of a project's AlarmBlock: bit and word groups, their alarms with texts in
// every language, data words, acknowledge and read addresses, multi-address blocks, the sound
// table, and the places of their run-time tables in the run-time image.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kq3w {

// A device address of a group read, an alarm's own read or acknowledgement, or a data word.
struct AlarmAddr {
  uint8_t link = 0;      // 0: the panel's own memory, else the 1-based link
  uint16_t devType = 0;  // the driver's device code (panel memory: a local device type)
  uint32_t address = 0;
  uint16_t count = 1;  // words
};

struct AlarmGroupSpec {
  uint8_t mode = 0, category = 0, firstByte = 0, options = 0;
  uint16_t interval = 1;  // seconds; bit 15: fast ticks in bits 0-3 (bit groups)
  uint16_t size = 0;      // bit groups: state bytes or value bound; word groups: words (0: from the alarms)
  AlarmAddr read;
  std::vector<AlarmAddr> dataWords;                      // at most 8
  std::vector<std::vector<std::u16string>> dataLabels;  // per data word, per language
  bool dataMulti = false;                                // all data words in one multi-address request
  std::vector<uint16_t> blocks;  // round-robin modes: multi-address blocks, their entry counts in order
};

// A bit alarm, or a word alarm (type, compare, shared, offset, limit, release).
struct AlarmSpec {
  uint8_t level = 0, group = 0;
  uint16_t flags = 0x0010;
  uint16_t bit = 0;  // bit alarms: bit index, or the alarm value of modes 2 and 4
  uint16_t screen = 0, sound = 0, repeat = 0, param = 0;
  bool wantsData = false;
  std::optional<AlarmAddr> ack, read;
  std::vector<std::u16string> texts;  // per language
  uint8_t type = 0, compare = 2, shared = 0;
  uint16_t offset = 0;
  uint32_t limit = 0, release = 0;
};

struct AlarmSoundSpec {
  uint16_t id = 0, value = 0;
  std::vector<uint8_t> data;
};

struct AlarmScanSpec {
  std::vector<AlarmGroupSpec> bitGroups, wordGroups;
  std::vector<AlarmSpec> bits, words;  // grouped: a group's alarms follow one another
  std::vector<AlarmSoundSpec> sounds;
  std::array<uint16_t, 8> levelColours{};
  uint16_t options = 0;
  uint32_t dataArea = 0;  // the first byte of the run-time tables in the run-time image
};

// The scan half written into block (an AlarmBlock with its log fields) and its tables appended
// to it. bodyAt: the block's offset from the body; poolAt: from the text pool. Gives the sound
// table's offset from the body (0: none).
uint32_t AddAlarmScan(std::vector<uint8_t>& block, const AlarmScanSpec& s, uint32_t bodyAt, uint32_t poolAt,
                      size_t languages, uint32_t workBufSize);

}  // namespace kq3w
