/*
 * Builds the bit button, its hotkey variant and the bit lamp as engine objects. Each builder
 * zeroes a configuration of fixed size, writes the description's fields at their offsets, and then
 * records in needs what has to be supplied from outside, such as address descriptors, reads and a
 * timer. The offsets in needs point into that same configuration, so both halves must change
 * together.
 */
#include "kq3_obj_bit.h"

#include <cstring>

namespace kq3w {

namespace {

constexpr uint16_t kBitButton = 21, kBitButtonHotkey = 58, kBitLamp = 35;
constexpr size_t kButtonSize = 109, kLampSize = 90;
constexpr uint8_t kWrite = 0x40, kRead = 0x80;
constexpr uint16_t kTouchable = 0x4000;  // object list flag: touches look at it
// Room for the states as the engine keeps them (pointers included).
constexpr uint32_t kButtonState = 64, kLampState = 8;

void PutRect(std::vector<uint8_t>& b, size_t at, const std::array<int32_t, 4>& r) {
  for (size_t k = 0; k < 4; ++k) PutField(b, at + 4 * k, r[k]);
}

}  // namespace

// Fills bytes 20 to 47, so the configuration must already hold 48 bytes. The choice objects use it
// as well.
void PutFrameBlock(std::vector<uint8_t>& cfg, const std::array<int32_t, 4>& rect, const ObjFrameBlock& f) {
  PutRect(cfg, 20, f.appearance.value_or(rect));
  for (size_t k = 0; k < 3; ++k) PutField(cfg, 36 + 4 * k, f.words[k]);
}

EngineObject BitButtonObject(const BitButtonDesc& d) {
  EngineObject o;
  o.type = d.hotkey ? kBitButtonHotkey : kBitButton;
  // The hotkey variant is reached through its key, so it must not be offered to touches.
  if (!d.hotkey) o.flags = kTouchable;
  o.config.assign(kButtonSize, 0);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 0, o.type);
  PutRect(c, 4, d.rect);
  PutFrameBlock(c, d.rect, d.frame);
  PutField(c, 48, d.options);
  c[50] = d.mode, c[51] = d.holdTime, c[52] = d.confirmKind, c[54] = d.timeCode;
  c[55] = d.actionWidth, c[56] = d.actionBit, c[57] = d.stackFlags, c[58] = d.shownBit, c[59] = d.loginLevel;
  PutRect(c, 64, d.touch.value_or(d.rect));
  for (size_t k = 0; k < 2; ++k) PutField(c, 80 + 4 * k, d.shapes[k]), PutField(c, 88 + 4 * k, d.macros[k]);
  PutField(c, 96, d.label);
  c[104] = d.writeActionWidth, c[105] = d.writeActionBit;
  // Marks the write action as absent; the same offset is named for its descriptor below when there
  // is one.
  PutField(c, 106, uint16_t{65535});
  c[108] = d.bitKind;
  ObjNeeds& n = o.needs;
  n.ownIndexAt = 62;
  // A value action (a bit inside a word) reads the word, changes it and writes it back.
  n.descs.push_back({60, d.address, d.address.action ? uint8_t(kRead | kWrite) : kWrite});
  if (d.writeAction) n.descs.push_back({106, *d.writeAction, kWrite});
  // Event 1 brings back the very address that is written, so the button shows the device's bit.
  n.reads.push_back({d.address, 1, ReadBytes(d.address)});
  if (d.visibility) NeedVisibility(n, 100, *d.visibility);
  if (d.enable) NeedEnable(n, 98, *d.enable);
  n.timer = !d.hotkey;  // the blink ticks
  n.key = d.key;
  n.stateBytes = kButtonState;
  return o;
}

EngineObject BitLampObject(const BitLampDesc& d) {
  EngineObject o;
  o.type = kBitLamp;
  o.config.assign(kLampSize, 0);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 0, o.type);
  PutRect(c, 4, d.rect);
  PutFrameBlock(c, d.rect, d.frame);
  c[67] = d.bitKind;
  PutField(c, 68, d.options);
  c[72] = d.bit;
  for (size_t k = 0; k < 2; ++k) PutField(c, 76 + 4 * k, d.shapes[k]);
  PutField(c, 84, d.label);
  ObjNeeds& n = o.needs;
  n.ownIndexAt = 70;
  // The lamp only reads: it registers no descriptor for writing.
  n.reads.push_back({d.address, 1, ReadBytes(d.address)});
  if (d.visibility) NeedVisibility(n, 88, *d.visibility);
  n.timer = true;
  n.stateBytes = kLampState;
  return o;
}

}  // namespace kq3w
