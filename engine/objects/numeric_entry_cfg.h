/*
 * Gives typed access to two raw configuration records by fixed byte offsets. The accessors only
 * read and convert; defaults, decoding of signed BCD limits and the meaning of flag bits are left
 * to the callers. The offsets are the stored layout, so they must agree with the data and with the
 * code that reads the rectangles straight from the bytes.
 */
#pragma once
// The configuration records of the numeric display and entry, shared by their two modules.
#include <cstring>

#include "engine/core/rect_algebra.h"
#include "engine/core/scr_records.h"
#include "engine/objects/numeric_entry.h"

constexpr uint8_t DK_IPV4 = 27;

// Entry flags (offset 80).
constexpr uint16_t NE_IN_PLACE = 0x0002, NE_NOTICE_FLAG = 0x0004, NE_REPLY = 0x0008, NE_INTERLOCK_MARK = 0x0020,
                   NE_NO_FRAME = 0x0080, NE_CMD_FIRST = 0x0100, NE_BESIDE = 0x0200, NE_OWN_KEYPAD = 0x0400,
                   NE_STEP_MODE = 0x0800, NE_CANCEL_WRITES = 0x1000, NE_CONFIRM_BY_LOGIN = 0x2000,
                   NE_LOGIN_AS_OBJECT = 0x4000;

// Copies the bytes because a record pointer need not be aligned for a double, and a cast would
// also break the aliasing rules.
inline double CfgDouble(const uint8_t* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

// The offsets differ from the entry's in places: the label is at 124 here but at 128 there, the
// visibility index at 126 and 132. One class must not be used on the other's record.
class NumDisplayCfg : public FixedRec<NUMERIC_DISPLAY_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  uint16_t Background() const { return U16<4>(); }
  uint16_t TextColour() const { return U16<6>(); }
  // Gain and offset are applied only if Scaling() is true.
  double Gain() const { return CfgDouble(data() + 8); }
  double Offset() const { return CfgDouble(data() + 16); }
  NumFormat Format() const { return NumFormat::FromBytes(data() + 68); }
  uint16_t HighText() const { return U16<76>(); }
  uint16_t HighBg() const { return U16<78>(); }
  uint16_t LowText() const { return U16<80>(); }
  uint16_t LowBg() const { return U16<82>(); }
  uint8_t Align() const { return U8<84>(); }
  bool Scaling() const { return U8<85>() != 0; }
  uint8_t Flags() const { return U8<86>(); }
  // Limits are in device form; Init decodes them for the signed BCD types.
  uint32_t Low() const { return U32<92>(); }
  uint32_t High() const { return U32<96>(); }
  uint16_t Label() const { return U16<124>(); }
  uint16_t VisibilityIndex() const { return U16<126>(); }
  // A UTF-16 character, repeated over the configured width when the value is beyond the high
  // limit.
  uint16_t FillHigh() const { return U16<128>(); }
  uint16_t FillLow() const { return U16<130>(); }
};

class NumEntryCfg : public FixedRec<NUMERIC_ENTRY_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  // Background at rest and text colour while an input is pending; ColourB is the reverse.
  uint16_t ColourA() const { return U16<4>(); }
  uint16_t ColourB() const { return U16<6>(); }
  double Gain() const { return CfgDouble(data() + 8); }
  double Offset() const { return CfgDouble(data() + 16); }
  // The edges are inclusive and relative to the screen.
  PanelRect FrameRect() const { return PanelRect{I32<40>(), I32<44>(), I32<48>(), I32<52>()}; }
  NumFormat Format() const { return NumFormat::FromBytes(data() + 68); }
  uint8_t Align() const { return U8<77>(); }
  uint8_t ConfirmMode() const { return U8<78>(); }
  uint16_t Flags() const { return U16<80>(); }
  bool RawLimits() const { return U8<83>() != 0; }
  // Passed to the text drawing as it is, whereas the display derives its width from the text
  // rectangle.
  uint16_t TextWidth() const { return U16<84>(); }
  uint16_t KeypadScreen() const { return U16<86>(); }
  bool Scaling() const { return U8<88>() != 0; }
  uint8_t IdleTimeout() const { return U8<89>(); }
  uint8_t LoginLevel() const { return U8<90>(); }
  uint8_t NoticeByte91() const { return U8<91>(); }
  uint32_t Low() const { return U32<92>(); }
  uint32_t High() const { return U32<96>(); }
  uint16_t Desc() const { return U16<124>(); }
  uint16_t Index() const { return U16<126>(); }
  uint16_t Label() const { return U16<128>(); }
  uint16_t EnableIndex() const { return U16<130>(); }
  uint16_t VisibilityIndex() const { return U16<132>(); }
  uint16_t NoticeWord136() const { return U16<136>(); }
  // 65535 means no notice, and Init then allocates no record.
  uint16_t NoticeWord138() const { return U16<138>(); }
  uint32_t Command() const { return U32<140>(); }
  uint32_t ActionWord() const { return U32<144>(); }
  // Overlaps ActionWord: on a little-endian target this is its upper half, so 0x00120003 there
  // gives 0x0012 here.
  uint16_t ActionDesc() const { return U16<146>(); }
  // Bit 0 of the record's last word selects the format copy in the state, which CurrentFormat then
  // returns.
  bool DynamicFormat() const { return (U16<148>() & 1) != 0; }
};

// The four bytes of a value, most significant first, joined by ".".
int Ipv4Text(uint32_t value, NumText out);
// Entries show their typed length through this table; an index of 256 or more is ignored.
void SetEnteredLength(uint16_t index, uint8_t n);
// The range text "low ~ high" of an input into the system area.
void WriteRangeText(const char16_t* low, int lowLen, const char16_t* high, int highLen);
// Input mode and word 220 of an in-place input by display kind; false leaves both as they are.
bool InputKind(uint8_t kind, bool fraction, uint8_t* mode, uint16_t* word);
