#pragma once
// What the text display and the text entry share: reading the device text in its byte order,
// counting what to show, and turning the raw bytes into a drawable text.
#include <cstddef>
#include <cstdint>

#include "engine/objects/text_objects.h"

namespace textobj {

// How a text's raw bytes are turned into characters (from the type's own flags).
struct TextLook {
  bool wide = false, high8 = false, unit16 = false, glyph = false, masked = false, doubleByte = false,
       utf8 = false;
  uint8_t charset = 0;
};

TextByteOrder OrderOf(uint32_t orderBits, uint32_t swapBytes, uint32_t swapWords);
// Characters to show from `first`: the length, or up to the first zero (units of 16-bit text,
// bytes of 8-bit text, double-byte characters counted by their bytes).
uint16_t CharsToShow(const uint8_t* raw, size_t rawBytes, uint16_t first, uint16_t length, bool endsAtZero,
                     bool unit16, bool doubleByte);
// The characters of `chars` units from `first`; utf16 is the converted UTF-8 text.
void ShowText(const TextLook& look, const uint8_t* raw, uint16_t first, uint16_t chars, const char16_t* utf16,
              uint16_t utf16Count, TextRun out);

}  // namespace textobj
