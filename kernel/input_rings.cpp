#include <atomic>
#include <type_traits>

#include "kernel/clock_input.h"
#include "kernel/kernel_lock.h"

static_assert(std::is_same_v<decltype(&knAddTsInput), KnAddTsInputFn>);
static_assert(std::is_same_v<decltype(&knResetTsInput), KnResetTsInputFn>);
static_assert(std::is_same_v<decltype(&knGetTsInput), KnGetTsInputFn>);
static_assert(std::is_same_v<decltype(&knAddKbdInput), KnAddKbdInputFn>);
static_assert(std::is_same_v<decltype(&knResetKbdInput), KnResetKbdInputFn>);
static_assert(std::is_same_v<decltype(&knEnableKbdInput), KnEnableKbdInputFn>);
static_assert(std::is_same_v<decltype(&knGetKbdInput), KnGetKbdInputFn>);

namespace {

constexpr int kRingEntries = 16;

// Changed under the kernel lock; `enabled` is also read without it by the take operations.
// Both rings start disabled: nothing is stored until the engine resets them.
template <typename Entry>
struct InputRing {
  Entry entry[kRingEntries]{};
  int count = 0;
  int readIndx = 0;
  int writeIndx = 0;
  std::atomic<bool> enabled{false};

  bool Full() const { return count >= kRingEntries; }
  Entry& Newest() { return entry[writeIndx == 0 ? kRingEntries - 1 : writeIndx - 1]; }
  void Append(const Entry& e) {
    entry[writeIndx] = e;
    writeIndx = (writeIndx + 1) % kRingEntries;
    ++count;
  }
  void Reset() {
    count = readIndx = writeIndx = 0;
    enabled.store(true, std::memory_order_release);
  }
  int Take(Entry* out) {
    if (!out || !enabled.load(std::memory_order_acquire)) return 0;
    plat::CsLock lock(KernelLock());
    if (count == 0) return 0;
    *out = entry[readIndx];
    readIndx = (readIndx + 1) % kRingEntries;
    --count;
    return 1;
  }
};

InputRing<TsInput> gTouch;
InputRing<KbdInput> gKeys;

// Set by knOpen from the project's ModelInfo and panel attributes. Before any project: a
// panel that is neither a Windows-system type nor keypad type 4, on which every function key
// and special character is dropped.
struct KeyModel {
  uint8_t modelType = 0;
  uint32_t keypadType = 0;
  bool fullKeyboard = false;
  bool WindowsSystem() const { return modelType == 255 || modelType == 5; }
};
KeyModel gKeyModel;  // under the kernel lock

constexpr uint32_t kSpecialBit = 0x80000000u;

// Function-key codes f from..to stored as f + shift.
struct KeyRange {
  uint32_t from, to;
  int32_t shift;
};
constexpr KeyRange kWindowsKeys[] = {{112, 123, 17}, {368, 379, -175}, {4208, 4219, 0}, {4464, 4475, 0}};
constexpr KeyRange kFullKeyboardKeys[] = {{112, 123, 17}};
// Without the full keyboard the six keys 112..117 become key bits 0..5.
constexpr KeyRange kKeyMaskKeys = {112, 117, 0};

// Special characters stored as the key and character given.
struct CharMap {
  uint32_t from;
  int32_t key, ch;
};
constexpr CharMap kWindowsChars[] = {{283, -1, 0x8000}, {46, -1, 0x8001}};
constexpr CharMap kFullKeyboardChars[] = {{37, -1, 15},  {38, -1, 13},  {39, -1, 12},   {40, -1, 14},  {46, -1, 253},
                                          {264, -1, 254}, {265, -1, 252}, {269, 0x80, -1}, {283, 0x40, -1}};

template <size_t N>
int32_t MapKey(const KeyRange (&table)[N], uint32_t f) {
  for (const KeyRange& r : table) {
    if (f >= r.from && f <= r.to) return static_cast<int32_t>(f) + r.shift;
  }
  return -1;
}

template <size_t N>
const CharMap* FindChar(const CharMap (&table)[N], uint32_t c) {
  for (const CharMap& m : table) {
    if (m.from == c) return &m;
  }
  return nullptr;
}

// Function-key code f (bit 31 removed): the key code to store, or -1 to drop the event.
int32_t TranslateFunctionKey(const KeyModel& m, uint32_t f) {
  if (m.WindowsSystem()) return MapKey(kWindowsKeys, f);
  if (m.keypadType != 4) return -1;
  if (m.fullKeyboard) return MapKey(kFullKeyboardKeys, f);
  if (f < kKeyMaskKeys.from || f > kKeyMaskKeys.to) return -1;
  return 1 << (f - kKeyMaskKeys.from);
}

// Special character c (bit 31 removed) into key and ch; false drops the event. Other
// characters below 256 are dropped; from 256 on they are kept (on Windows-system types
// as their low byte).
bool TranslateSpecialChar(const KeyModel& m, uint32_t c, int32_t& key, int32_t& ch) {
  const bool windows = m.WindowsSystem();
  if (!windows && (m.keypadType != 4 || !m.fullKeyboard)) return false;
  const CharMap* hit = windows ? FindChar(kWindowsChars, c) : FindChar(kFullKeyboardChars, c);
  if (hit) {
    key = hit->key;
    ch = hit->ch;
    return true;
  }
  if (c < 256) return false;
  key = -1;
  ch = static_cast<int32_t>(windows ? c & 0xFF : c);
  return true;
}

// A key or character with bit 31 set (and not -1) is a function key or a special character
// to be mapped for the panel; anything else is stored as it came.
bool TranslateKey(const KeyModel& m, int32_t& key, int32_t& ch) {
  auto k = static_cast<uint32_t>(key);
  auto c = static_cast<uint32_t>(ch);
  if (key != -1 && (k & kSpecialBit)) {
    ch = -1;
    key = TranslateFunctionKey(m, k & ~kSpecialBit);
    return key != -1;
  }
  if (ch != -1 && (c & kSpecialBit)) return TranslateSpecialChar(m, c & ~kSpecialBit, key, ch);
  return true;
}

}  // namespace

void SetKeyTranslationModel(uint8_t modelType, uint32_t keypadType, bool fullKeyboard) {
  plat::CsLock lock(KernelLock());
  gKeyModel = KeyModel{modelType, keypadType, fullKeyboard};
}

void knAddTsInput(int32_t type, int32_t x, int32_t y) {
  plat::CsLock lock(KernelLock());
  if (!gTouch.enabled.load(std::memory_order_relaxed) || gTouch.Full()) return;
  TsInput e{type, x, y};
  if (type == TS_PEN_MOVE && gTouch.count > 0 && gTouch.Newest().type == TS_PEN_MOVE) {
    gTouch.Newest() = e;
    return;
  }
  gTouch.Append(e);
}

int knResetTsInput() {
  plat::CsLock lock(KernelLock());
  gTouch.Reset();
  return 0;
}

int knGetTsInput(TsInput* out) { return gTouch.Take(out); }

void knAddKbdInput(int32_t type, int32_t key, int32_t ch) {
  plat::CsLock lock(KernelLock());
  if (!gKeys.enabled.load(std::memory_order_relaxed) || gKeys.Full()) return;
  if (!TranslateKey(gKeyModel, key, ch)) return;
  gKeys.Append(KbdInput{type, key, ch});
}

int knResetKbdInput() {
  plat::CsLock lock(KernelLock());
  gKeys.Reset();
  return 0;
}

int knEnableKbdInput(int flag) {
  plat::CsLock lock(KernelLock());
  gKeys.enabled.store(flag != 0, std::memory_order_release);
  return flag;
}

int knGetKbdInput(KbdInput* out) { return gKeys.Take(out); }
