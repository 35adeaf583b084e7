#pragma once
// The scan half of a project's AlarmBlock: bit and word groups, their alarms with texts in
// every language, data words, acknowledge and read addresses, multi-address blocks, the sound
// table, and the places of their run-time tables in the run-time image.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kq3w {

// A device address of a group read, an alarm's own read or acknowledgement, or a data word.
struct AlarmAddr {
  uint8_t link = 0;      // 0: the panel's own memory, else the 1-based link
  uint16_t devType = 0;  // the driver's device code (panel memory: a local device type)
  uint32_t address = 0;
  uint16_t count = 1;  // words
};

// How the alarm display shows one data word (a 20-byte record: scale flag, gain, offset, NumFormat).
struct AlarmDataFormat {
  uint8_t scale = 0;
  float gain = 1.0f, offset = 0.0f;
  std::array<uint8_t, 8> format{};
};

struct AlarmGroupDesc {
  uint8_t mode = 0, category = 0, firstByte = 0, options = 0;
  uint16_t interval = 1;  // seconds; bit 15: fast ticks in bits 0-3 (bit groups)
  uint16_t size = 0;      // bit groups: state bytes or value bound; word groups: words (0: from the alarms)
  AlarmAddr read;
  std::vector<AlarmAddr> dataWords;                      // at most 8
  std::vector<std::vector<std::u16string>> dataLabels;  // per data word, per language
  bool dataMulti = false;                                // all data words in one multi-address request
  std::vector<uint16_t> blocks;  // round-robin modes: multi-address blocks, their entry counts in order
  std::vector<AlarmDataFormat> dataFormats;  // per data word, for the alarm display
};

// A bit alarm, or a word alarm (type, compare, shared, offset, limit, release).
struct AlarmDesc {
  uint8_t level = 0, group = 0;
  uint16_t flags = 0x0010;
  uint16_t bit = 0;  // bit alarms: bit index, or the alarm value of modes 2 and 4
  uint16_t screen = 0, sound = 0, repeat = 0, param = 0;
  uint16_t wantsData = 0;  // the data words shown, bit i for word i (true: word 0)
  std::optional<AlarmAddr> ack, read;
  std::vector<std::u16string> texts;  // per language
  uint8_t type = 0, compare = 2, shared = 0;
  uint16_t offset = 0;
  uint32_t limit = 0, release = 0;
  uint16_t id = 0, relatedScreen = 0;  // the alarm display's identification and related screen
};

struct AlarmSoundDesc {
  uint16_t id = 0, value = 0;
  std::vector<uint8_t> data;
};

// An alarm display object's configuration (object type 53).
struct AlarmDisplayColumn {
  uint16_t x = 0, width = 0;
  uint32_t header = 0;  // the header text's StringTable index
};
struct AlarmDisplayDesc {
  std::array<int32_t, 4> rect{}, listRect{}, headerRect{};
  uint8_t mode = 0, dateFormat = 0, timeFormat = 0, tableBase = 1, category = 0, rowsPerPage = 8, order = 0;
  uint16_t optionsA = 0x0004, optionsB = 0, filterMask = 0;
  uint16_t filterDesc = 0, reportDesc = 0, triggerDesc = 0;  // the screen's descriptor indices
  uint16_t condition = 0, objIndex = 0;
  uint32_t dataLogId = 0;    // byte 0 kind (1 a data set), byte 2 the set
  uint32_t filterMacro = 0;  // the report mode's macro
  uint32_t fontTable = 0;
  std::array<uint32_t, 4> tables{};  // bit texts, word texts, bit labels, word labels
  uint16_t rowHeight = 20, headerHeight = 20;
  std::array<AlarmDisplayColumn, 12> columns{};
  // What it draws: colours, header texts, offsets, the horizontal page and the moving sign.
  uint32_t frame = 0, frameColours = 0, frameColours2 = 0;
  uint16_t background = 0xFFFF, grid = 0, headerBackground = 0x8410, headerText = 0;
  std::array<uint16_t, 8> levelColours{};
  uint16_t triggeredColour = 0xF800, recoveryColour = 0x07E0, ackedColour = 0x001F, blinkColour = 0xFFE0;
  uint16_t headerTextY = 0, rowNumberX = 0;
  uint8_t transparent = 0, textOffset = 2, dataFontSize = 0, marqueeStep = 1, marqueeSpeed = 1, marqueeRight = 0;
  int32_t visibleWidth = 0, totalWidth = 0;
};
struct AlarmScanDesc {
  std::vector<AlarmGroupDesc> bitGroups, wordGroups;
  std::vector<AlarmDesc> bits, words;  // grouped: a group's alarms follow one another
  std::vector<AlarmSoundDesc> sounds;
  std::array<uint16_t, 8> levelColours{};
  uint16_t options = 0;
  uint32_t dataArea = 0;  // the first byte of the run-time tables in the run-time image
  // The alarm display's sort lists: one category per group (empty: each group's own, in group
  // order), and the texts in their sorted order, each named by its alarm (kind 0 bit, 1 word).
  std::vector<uint8_t> bitCategories, wordCategories;
  std::vector<std::pair<uint8_t, uint16_t>> textOrder;
  // The alarm banner: an alarm display kept in the block (its tables behind the block).
  std::optional<AlarmDisplayDesc> banner;
  std::array<std::vector<uint32_t>, 4> bannerTables;
};

constexpr size_t kAlarmDisplayCfgSize = 316;
std::vector<uint8_t> AlarmDisplayConfig(const AlarmDisplayDesc& s);

// The scan half written into block (an AlarmBlock with its log fields) and its tables appended
// to it. bodyAt: the block's offset from the body; poolAt: from the text pool. Gives the sound
// table's offset from the body (0: none).
uint32_t AddAlarmScan(std::vector<uint8_t>& block, const AlarmScanDesc& s, uint32_t bodyAt, uint32_t poolAt,
                      size_t languages, uint32_t workBufSize);

}  // namespace kq3w
