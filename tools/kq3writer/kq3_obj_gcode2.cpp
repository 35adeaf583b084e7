/*
 * Builds the fixed-size record of the G-code editor from its description. GCodeEditor2From reads
 * the JSON, using DisplayFrom for the two embedded displays and GCode2WordClassOf to find the slot
 * of each word format, and passes the result to GCodeEditor2Object. That function writes the
 * editor's head, the frame, both displays, the layout values and the 30 formats at fixed offsets,
 * then states the engine needs. The order of the address table ties the formats together: an index
 * in it is the word class, the slot in the description and the position in the record.
 */
#include "kq3_obj_gcode2.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "kq3_json_fields.h"

namespace kq3w {
namespace {
using nlohmann::json;
using namespace jsonf;

constexpr uint16_t kType = 82, kTextType = 12;
constexpr uint16_t kTouchable = 0x4000;  // object list flag: touches look at it
// The formats start at 564 and take 32 bytes for each of the 30 classes, 1524 bytes in all.
constexpr size_t kConfigBytes = 564 + 32 * 30;
// The parts lie end to end: the text area covers 72 to 263 and the numbers 264 to 455, so the
// editor's own fields can begin at 456.
constexpr size_t kFrame = 20, kTextArea = 72, kNumbers = 264, kDisplayBytes = 192, kFormats = 564;
// Room for the state as the engine keeps it (its two text display states with their text
// buffers), so that the state of an object behind the editor does not overlap it.
constexpr uint32_t kStateBytes = 6144;
// The position is the word class, so reordering the table would move formats to other records. An
// address has at most two characters and fits the four bytes kept for it.
constexpr const char* kAddresses[30] = {"N", "G", "X", "Y", "Z", "U", "V", "W", "I", "J",
                                        "K", "F", "R", "M", "P", "Q", "L", "A", "B", "C",
                                        "D", "E", "H", "S", "T", "/", ",C", ",R", ",A", "O"};

template <typename T>
void Put(std::vector<uint8_t>& c, size_t at, T v) {
  std::memcpy(c.data() + at, &v, sizeof v);
}

// An embedded display's record: the text display's own, without the device text it never reads.
void PutDisplay(std::vector<uint8_t>& c, size_t at, TextDisplayDesc d) {
  // d is a copy, so dropping its device and condition leaves the caller's description as it was.
  d.address = ObjAddress{};
  d.visibility.reset();
  // The text display's own builder makes the bytes, so its layout is kept in one place. The copy
  // below stops at 192 bytes, so a longer record cannot run into what follows; after a shorter one
  // the zeros remain.
  const std::vector<uint8_t> rec = TextDisplayObject(d).config;
  std::memcpy(c.data() + at, rec.data(), std::min(rec.size(), kDisplayBytes));
}

// Lists just the fields of the look, so an address or a visibility condition inside an embedded
// display is refused.
TextDisplayDesc DisplayFrom(const json& j, std::string_view where) {
  Known(j, where, {"rect", "textRect", "frameWords", "background", "textColour", "length", "font", "flags", "spacing"});
  TextDisplayDesc d;
  GetList(j, "rect", &d.rect), GetList(j, "textRect", &d.textRect), GetList(j, "frameWords", &d.frameWords);
  Get(j, "background", &d.background), Get(j, "textColour", &d.textColour), Get(j, "length", &d.length);
  Get(j, "font", &d.font), Get(j, "flags", &d.flags), Get(j, "spacing", &d.spacing);
  return d;
}

}  // namespace

// Compares the whole address and its case: "X" gives 2, ",C" gives 26, and "x" or a lone comma
// gives -1.
int GCode2WordClassOf(std::string_view address) {
  for (int i = 0; i < 30; ++i)
    if (address == kAddresses[i]) return i;
  return -1;
}

// Everything the record does not set explicitly stays zero from the first assign.
EngineObject GCodeEditor2Object(const GCodeEditor2Desc& d) {
  EngineObject o;
  o.type = kType;
  o.flags = kTouchable;
  o.config.assign(kConfigBytes, 0);
  std::vector<uint8_t>& c = o.config;
  Put(c, 0, kType);
  for (size_t k = 0; k < 4; ++k) Put(c, 4 + 4 * k, d.rect[k]);
  // The frame: a Text object with its rectangle at 8 and its frame words at 24.
  Put(c, kFrame, kTextType);
  c[kFrame + 6] = d.frame ? 1 : 0;
  // The frame repeats the editor's rectangle, now at 20 + 8 = 28, because it is a complete Text
  // record of its own. Its label ends at byte 71, right before the text area.
  for (size_t k = 0; k < 4; ++k) Put(c, kFrame + 8 + 4 * k, d.rect[k]);
  for (size_t k = 0; k < 5; ++k) Put(c, kFrame + 24 + 4 * k, d.frameWords[k]);
  Put(c, kFrame + 48, d.label);
  PutDisplay(c, kTextArea, d.textArea);
  PutDisplay(c, kNumbers, d.numbers);
  c[460] = d.rowsShown;
  c[461] = d.columnsShown;
  Put(c, 464, d.caretMargin);
  Put(c, 466, d.rowHeight);
  Put(c, 468, d.overflowWidth);
  Put(c, 474, d.link);
  // Runs over all 30 classes, so a class the description leaves out still gets its address, with
  // zero digits, limits and colours.
  for (size_t k = 0; k < d.formats.size(); ++k) {
    const GCode2FormatDef& f = d.formats[k];
    // Class 2, the address X, starts at 564 + 2 * 32 = 628.
    const size_t at = kFormats + 32 * k;
    // Copied without its terminator; the zeros already in the record end the text.
    std::memcpy(c.data() + at, kAddresses[k], std::strlen(kAddresses[k]));
    Put(c, at + 4, f.addressColour);
    // Bit 0 says the value has limits and bit 1 that it may be signed, so a format with both
    // stores 3.
    Put(c, at + 8, uint16_t((f.ranged ? 1 : 0) | (f.signedValue ? 2 : 0)));
    Put(c, at + 10, f.valueColour);
    c[at + 21] = f.fractionDigits;
    c[at + 23] = f.integerDigits;
    Put(c, at + 24, f.largest);
    Put(c, at + 28, f.smallest);
  }
  ObjNeeds& n = o.needs;
  n.stateBytes = kStateBytes;
  // The object's own index goes right behind the condition index at 456.
  n.ownIndexAt = 458;
  if (d.visibility) NeedVisibility(n, 456, *d.visibility);
  return o;
}

// visibilityFrom is called just when the description has a "visibility", so the condition stays
// unset otherwise.
EngineObject GCodeEditor2From(const json& j, VisibilityDef (*visibilityFrom)(const json&)) {
  Known(j, "gcodeEditor2", {"rect", "frame", "frameWords", "label", "textArea", "numbers", "rowsShown", "columnsShown",
                            "caretMargin", "rowHeight", "overflowWidth", "link", "visibility", "formats"});
  GCodeEditor2Desc d;
  GetList(j, "rect", &d.rect), GetList(j, "frameWords", &d.frameWords);
  Get(j, "frame", &d.frame), Get(j, "label", &d.label);
  if (j.contains("textArea")) d.textArea = DisplayFrom(j.at("textArea"), "gcodeEditor2 textArea");
  if (j.contains("numbers")) d.numbers = DisplayFrom(j.at("numbers"), "gcodeEditor2 numbers");
  Get(j, "rowsShown", &d.rowsShown), Get(j, "columnsShown", &d.columnsShown);
  Get(j, "caretMargin", &d.caretMargin), Get(j, "rowHeight", &d.rowHeight);
  Get(j, "overflowWidth", &d.overflowWidth), Get(j, "link", &d.link);
  if (j.contains("visibility")) d.visibility = visibilityFrom(j.at("visibility"));
  if (j.contains("formats")) {
    const json& fs = j.at("formats");
    // Checked before the loop because it.key() needs an object; an array of formats would carry no
    // addresses.
    if (!fs.is_object()) Fail("gcodeEditor2 formats", "expected an object keyed by address");
    for (auto it = fs.begin(); it != fs.end(); ++it) {
      const int cls = GCode2WordClassOf(it.key());
      if (cls < 0) Fail("gcodeEditor2 formats", "no word class \"" + it.key() + "\"");
      const json& f = it.value();
      Known(f, "gcodeEditor2 format", {"signed", "ranged", "integerDigits", "fractionDigits", "largest", "smallest",
                                       "addressColour", "valueColour"});
      // Refers to the slot in the description, so the reads below change this class and leave the
      // other slots at their defaults.
      GCode2FormatDef& fm = d.formats[size_t(cls)];
      Get(f, "signed", &fm.signedValue), Get(f, "ranged", &fm.ranged);
      Get(f, "integerDigits", &fm.integerDigits), Get(f, "fractionDigits", &fm.fractionDigits);
      Get(f, "largest", &fm.largest), Get(f, "smallest", &fm.smallest);
      Get(f, "addressColour", &fm.addressColour), Get(f, "valueColour", &fm.valueColour);
    }
  }
  return GCodeEditor2Object(d);
}

}  // namespace kq3w
