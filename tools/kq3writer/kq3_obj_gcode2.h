#pragma once
// The second G-code editor (type 82): its frame (a Text object), text area and line-number
// column (TextDisplay objects) embedded in its record, and one word format per word class
// (N G X Y Z U V W I J K F R M P Q L A B C D E H S T / ,C ,R ,A O); JSON key "gcodeEditor2".
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "kq3_engine.h"
#include "kq3_obj_needs.h"
#include "kq3_obj_text.h"

namespace kq3w {

struct GCode2FormatDef {
  bool signedValue = false, ranged = false;
  uint8_t integerDigits = 0, fractionDigits = 0;
  int32_t largest = 0, smallest = 0;
  uint16_t addressColour = 0, valueColour = 0;
};

struct GCodeEditor2Desc {
  std::array<int32_t, 4> rect{0, 0, 399, 239};
  // The frame: drawn when `frame` is set, with the five frame words and a library label.
  bool frame = true;
  std::array<uint32_t, 5> frameWords{};
  uint32_t label = 0;
  // Only their look counts: they draw the editor's own lists. `numbers.length` is the digits
  // of a line number, `numbers.textColour` their colour.
  TextDisplayDesc textArea, numbers;
  uint8_t rowsShown = 10, columnsShown = 40;
  uint16_t caretMargin = 4, rowHeight = 20, overflowWidth = 0, link = 65535;
  std::optional<VisibilityDef> visibility;
  std::array<GCode2FormatDef, 30> formats{};  // by word class
};

// The word class of an address ("N", "/", ",C" ...), -1 for none.
int GCode2WordClassOf(std::string_view address);

EngineObject GCodeEditor2Object(const GCodeEditor2Desc& d);
// From the object's "gcodeEditor2" description (unknown keys throw); formats are keyed by
// address: {"X": {"signed": true, ...}}.
EngineObject GCodeEditor2From(const nlohmann::json& j, VisibilityDef (*visibilityFrom)(const nlohmann::json&));

}  // namespace kq3w
