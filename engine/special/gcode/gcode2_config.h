#pragma once
// The second G-code editor's configuration (object type 82, read in place from the project):
// its own fields, the frame (a Text object), the text area and the line-number column (two
// TextDisplay objects) embedded in it, and one word format per word class.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/core/scr_records.h"
#include "engine/special/gcode/gcode_config.h"

constexpr uint16_t OBJ_GCODE_EDITOR2 = 82;
constexpr int GCODE2_CLASS_COUNT = 30;
constexpr int GCODE2_MAX_LINE_CHARS = 128;

namespace g2cfg {
constexpr size_t kFrame = 20, kTextArea = 72, kNumbers = 264;
constexpr size_t kFormats = 564;
constexpr size_t kFmtAddressColour = 4, kFmtValueColour = 10;
}  // namespace g2cfg
constexpr size_t GCODE2_CONFIG_BYTES = g2cfg::kFormats + gcfg::kFormatSize * GCODE2_CLASS_COUNT;

// A number wider than this is cut to its leading digits anyway: ten hold every line index.
constexpr int GCODE2_MAX_DIGITS = 10;

class GCodeEditor2Cfg : public FixedRec<GCODE2_CONFIG_BYTES> {
 public:
  using FixedRec::FixedRec;
  const PanelRect* OuterRect() const { return reinterpret_cast<const PanelRect*>(data() + 4); }
  const uint8_t* FrameCfg() const { return data() + g2cfg::kFrame; }
  const uint8_t* TextAreaCfg() const { return data() + g2cfg::kTextArea; }
  const uint8_t* NumbersCfg() const { return data() + g2cfg::kNumbers; }
  uint16_t CondIndex() const { return U16<456>(); }
  uint16_t ObjectIndex() const { return U16<458>(); }
  uint8_t RowsShown() const { return U8<460>(); }
  uint8_t ColumnsShown() const { return U8<461>(); }
  uint16_t CaretMargin() const { return U16<464>(); }
  uint16_t RowHeight() const { return U16<466>(); }
  uint16_t OverflowWidth() const { return U16<468>(); }
  uint16_t Link() const { return U16<474>(); }
  // The text area object's rectangle.
  int32_t TextLeft() const { return I32<76>(); }
  int32_t TextTop() const { return I32<80>(); }
  int32_t TextRight() const { return I32<84>(); }
  int32_t TextBottom() const { return I32<88>(); }
  uint16_t TextColour() const { return U16<122>(); }
  uint16_t CharsPerLine() const { return U16<126>(); }
  uint8_t Font() const { return U8<128>(); }
  uint16_t TextOptions() const { return U16<130>(); }
  // The text area's inner rectangle, within which the caret stays.
  int32_t InnerLeft() const { return I32<132>(); }
  int32_t InnerTop() const { return I32<136>(); }
  int32_t InnerRight() const { return I32<140>(); }
  int32_t InnerBottom() const { return I32<144>(); }
  uint16_t NumberColour() const { return U16<316>(); }
  int NumberDigits() const { return std::min<int>(U16<318>(), GCODE2_MAX_DIGITS); }
  int32_t NumbersInnerLeft() const { return I32<324>(); }
  int32_t NumbersInnerRight() const { return I32<332>(); }
  const uint8_t* Formats() const { return data() + g2cfg::kFormats; }
};
