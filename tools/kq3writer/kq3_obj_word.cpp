/*
 * Builds word buttons, word lamps and multi-action buttons as engine objects. Each function
 * computes the full record size from its description first, then fills a fixed head and a variable
 * tail: the button's text, the lamp's shapes and values, or the multi-action's state tables and
 * action records. Addresses and conditions are gathered in the object's needs against record
 * offsets, so a field moved in the layout must be moved there too.
 */
#include "kq3_obj_word.h"

#include <cstring>

namespace kq3w {

namespace {

constexpr uint16_t kWordButton = 23, kWordButtonHotkey = 59, kWordLamp = 36, kMultiAction = 85;
constexpr size_t kButtonSize = 116, kLampSize = 84, kMultiSize = 96, kRecord = 24;
constexpr uint8_t kRead = 0x80, kWrite = 0x40;
constexpr uint8_t kStepAdd = 9, kStepSubtract = 10;
constexpr uint32_t kStepEntry = 0x10000;
constexpr uint16_t kTouchable = 0x4000;
// Room for the states as the engine keeps them (pointers and inner records included).
constexpr uint32_t kButtonState = 64, kLampState = 32, kMultiState = 1024;

void PutRect(std::vector<uint8_t>& b, size_t at, const std::array<int32_t, 4>& r) {
  for (size_t k = 0; k < 4; ++k) PutField(b, at + 4 * k, r[k]);
}

}  // namespace

// A hotkey shares the touch button's layout but has type 59, no touchable flag and no timer.
EngineObject WordButtonObject(const WordButtonDesc& d) {
  EngineObject o;
  o.type = d.hotkey ? kWordButtonHotkey : kWordButton;
  if (!d.hotkey) o.flags = kTouchable;
  std::vector<uint8_t>& c = o.config;
  c.assign(kButtonSize + d.textLength, 0);
  PutField(c, 0, o.type);
  PutRect(c, 4, d.rect);
  PutFrameBlock(c, d.rect, d.frame);
  c[48] = d.mode, c[49] = d.holdTime, c[50] = d.confirmKind;
  PutField(c, 52, d.options);
  std::memcpy(&c[56], d.format.data(), 8);
  PutField(c, 64, d.value);
  PutField(c, 68, d.limit);
  PutField(c, 74, d.repeatInterval);
  PutField(c, 76, d.shape);
  PutField(c, 80, d.label);
  c[86] = d.loginLevel;
  PutField(c, 92, d.macro);
  PutField(c, 96, d.keypadScreen);
  c[98] = d.textLength, c[99] = d.stackFlags;
  PutField(c, 102, d.entryIndex);
  c[104] = d.writeActionWidth, c[105] = d.writeActionBit;
  PutField(c, 106, uint16_t{65535});
  PutField(c, 108, d.repeatDelay);
  // textLength rules, not the string: longer text is cut and shorter text keeps the zero padding.
  // With textLength 4, "AB" is followed by two zero bytes.
  std::memcpy(&c[kButtonSize], d.text.data(), std::min<size_t>(d.text.size(), d.textLength));
  ObjNeeds& n = o.needs;
  n.ownIndexAt = 90;
  // A step reads the device value, adds or subtracts within the limit, and writes it back.
  const bool step = (d.mode == 3 || d.mode == 4) && !(d.options & kStepEntry);
  // Works on a copy, as a step needs its own action: 9 for mode 3, 10 for mode 4. With the
  // kStepEntry option those modes count as plain writes and the address keeps its action.
  ObjAddress a = d.address;
  if (step) a.action = d.mode == 3 ? kStepAdd : kStepSubtract;
  n.descs.push_back({72, a, uint8_t(step ? kRead | kWrite : kWrite)});
  if (d.writeAction) n.descs.push_back({106, *d.writeAction, kWrite});
  if (d.deviceLimit) n.reads.push_back({*d.deviceLimit, 11, 4});
  if (d.visibility) NeedVisibility(n, 84, *d.visibility);
  if (d.enable) NeedEnable(n, 82, *d.enable);
  n.timer = !d.hotkey;
  n.key = d.key;
  n.stateBytes = kButtonState;
  return o;
}

EngineObject WordLampObject(const WordLampDesc& d) {
  EngineObject o;
  o.type = kWordLamp;
  std::vector<uint8_t>& c = o.config;
  // The value table follows the shapes. With 3 shapes and 3 values it starts at 84 + 12 = 96 and
  // the record is 108 bytes. Without values the offset stored at 80 equals the record's size.
  const size_t states = d.shapes.size(), table = kLampSize + 4 * states;
  c.assign(table + 4 * d.values.size(), 0);
  PutField(c, 0, o.type);
  PutRect(c, 4, d.rect);
  PutFrameBlock(c, d.rect, d.frame);
  c[51] = d.options, c[52] = d.dataType, c[53] = d.kind;
  PutField(c, 72, uint16_t(states));
  PutField(c, 74, d.label);
  PutField(c, 80, uint16_t(table));
  for (size_t k = 0; k < states; ++k) PutField(c, kLampSize + 4 * k, d.shapes[k]);
  for (size_t k = 0; k < d.values.size(); ++k) PutField(c, table + 4 * k, d.values[k]);
  ObjNeeds& n = o.needs;
  n.ownIndexAt = 54;
  n.reads.push_back({d.address, 1, ReadBytes(d.address)});
  if (d.visibility) NeedVisibility(n, 78, *d.visibility);
  n.timer = true;
  n.stateBytes = kLampState;
  return o;
}

// The tail holds one shape word per state, then one action count per state, then the 24-byte
// actions of the states in order. Two states with 2 and 1 actions take 96 + 16 + 72 = 184 bytes,
// with actions at 112, 136 and 160.
EngineObject MultiActionObject(const MultiActionDesc& d) {
  EngineObject o;
  o.type = kMultiAction;
  o.flags = kTouchable;
  // The lists set the number of states. A state without a shape gets 0, and shapes beyond the last
  // list are ignored.
  const size_t states = d.lists.size();
  size_t actions = 0;
  for (const auto& l : d.lists) actions += l.size();
  std::vector<uint8_t>& c = o.config;
  c.assign(kMultiSize + 8 * states + kRecord * actions, 0);
  PutField(c, 0, o.type);
  PutRect(c, 4, d.rect);
  PutFrameBlock(c, d.rect, d.frame);
  PutRect(c, 48, d.touch.value_or(d.rect));
  c[67] = d.dataType;
  PutField(c, 68, d.options);
  c[74] = d.holdTime, c[75] = d.confirmKind, c[78] = d.loginLevel;
  c[80] = d.writeActionWidth, c[81] = d.writeActionBit;
  PutField(c, 82, uint16_t{65535});
  PutField(c, 84, uint16_t(states));
  PutField(c, 86, d.label);
  c[92] = d.bitKind, c[93] = d.bit;
  ObjNeeds& n = o.needs;
  n.ownIndexAt = 70;
  size_t at = kMultiSize + 8 * states;
  for (size_t s = 0; s < states; ++s) {
    PutField(c, kMultiSize + 4 * s, s < d.shapes.size() ? d.shapes[s] : 0u);
    PutField(c, kMultiSize + 4 * states + 4 * s, uint32_t(d.lists[s].size()));
    for (const MultiAction& a : d.lists[s]) {
      PutField(c, at, a.kind);
      c[at + 4] = a.mode;
      // The bytes after the kind are laid out differently per kind; for example, the address
      // belongs to offset 8 for a bit action but to offset 6 for a word action, whose format takes
      // 8 to 15.
      switch (a.kind) {
        case 21:
          c[at + 5] = a.timeCode, c[at + 6] = a.width, c[at + 7] = a.bit;
          n.descs.push_back({at + 8, a.address, kWrite});
          break;
        case 23: {
          std::memcpy(&c[at + 8], a.format.data(), 8);
          PutField(c, at + 16, a.value);
          PutField(c, at + 20, a.limit);
          // Only the mode decides here; there is no option that turns a step into a plain write,
          // as the word button has.
          const bool step = a.mode == 3 || a.mode == 4;
          ObjAddress w = a.address;
          if (step) w.action = a.mode == 3 ? kStepAdd : kStepSubtract;
          n.descs.push_back({at + 6, w, uint8_t(step ? kRead | kWrite : kWrite)});
          break;
        }
        case 25: PutField(c, at + 6, a.target); break;
        case 26: PutField(c, at + 8, a.value); break;
        // Four bytes wide, so it replaces the mode byte written at the same offset above and must
        // stay after it.
        case 101: PutField(c, at + 4, uint32_t(a.waitMs)); break;
        default: break;
      }
      // Advances for unknown kinds too, keeping the records in line with the sizes and counts
      // computed from the lists.
      at += kRecord;
    }
  }
  if (d.state) n.reads.push_back({*d.state, 1, ReadBytes(*d.state)});
  if (d.writeAction) n.descs.push_back({82, *d.writeAction, kWrite});
  if (d.visibility) NeedVisibility(n, 90, *d.visibility);
  if (d.enable) NeedEnable(n, 88, *d.enable);
  n.timer = true;  // the 10 ms ticks end the waits
  n.stateBytes = kMultiState;
  return o;
}

}  // namespace kq3w
