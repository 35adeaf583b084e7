/*
 * Turns descriptions of text displays and text entries into engine objects, starting from JSON or
 * from filled structs. The From functions reject unknown keys, lay the given keys over the struct
 * defaults and pass the struct to the matching Object function. That function writes a fixed-size
 * record field by field at set byte offsets. Device addresses are not encoded here: they go into
 * the object's needs, some paired with the record offset they belong to.
 */
#include "kq3_obj_text.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kq3w {

namespace {

using nlohmann::json;

constexpr uint16_t kDisplayType = 33, kEntryType = 34;
// These sizes must cover the highest field written below, since the writers never grow the record:
// the display's last one is byte 95, the entry's is the word at 110.
constexpr size_t kDisplaySize = 100, kEntrySize = 112;
constexpr uint8_t kWrite = 0x40;
constexpr uint16_t kTouchable = 0x4000;
constexpr uint16_t kInputBuffer = 0x0001, kWideText = 0x0010;
constexpr uint16_t kSysType = 2;
constexpr uint32_t kWideBufferWord = 1129;  // system byte 2258
// Room for the states as the engine keeps them (the raw text and its UTF-16 form).
constexpr uint32_t kDisplayState = 1792, kEntryState = 576;

// Copies as many bytes as T has, so the type of the argument decides the field's width; changing a
// struct member's type changes the record. The caller must make sure that at + sizeof v stays
// within the vector.
template <typename T>
void Put(std::vector<uint8_t>& c, size_t at, T v) {
  std::memcpy(c.data() + at, &v, sizeof v);
}
void PutRect(std::vector<uint8_t>& c, size_t at, const std::array<int32_t, 4>& r) {
  for (size_t k = 0; k < 4; ++k) Put(c, at + 4 * k, r[k]);
}

// Throws on a key outside the list. Since Get skips absent keys, a misspelled one would otherwise
// just leave its default in place. A key newly read in a From function must also be added to its
// list here.
void Known(const json& j, std::string_view where, std::initializer_list<std::string_view> keys) {
  if (!j.is_object()) throw std::invalid_argument("kq3 engine writer: " + std::string(where) + " expects an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool ok = false;
    for (std::string_view k : keys) ok = ok || it.key() == k;
    if (!ok) throw std::invalid_argument("kq3 engine writer: " + std::string(where) + " has an unknown key \"" + it.key() + "\"");
  }
}
// An absent key leaves *out at the struct's default. A key that is present with null or a string
// is not treated as absent: the JSON library throws on the conversion.
template <typename T>
void Get(const json& j, const char* key, T* out) {
  if (j.contains(key)) *out = j.at(key).get<T>();
}
// The list replaces the default as a whole: a rect with three numbers throws instead of mixing
// given and default corners.
template <typename T, size_t N>
void GetList(const json& j, const char* key, std::array<T, N>* out) {
  if (!j.contains(key)) return;
  const json& a = j.at(key);
  if (!a.is_array() || a.size() != N) throw std::invalid_argument(std::string("kq3 engine writer: \"") + key + "\" expects " + std::to_string(N) + " numbers");
  for (size_t k = 0; k < N; ++k) (*out)[k] = a[k].get<T>();
}

}  // namespace

// Builds the record and then picks the source of the text: an explicit address wins, even with the
// input-buffer flag set; next comes the keypad's buffer; with neither, it throws.
EngineObject TextDisplayObject(const TextDisplayDesc& d) {
  EngineObject o;
  o.type = kDisplayType;
  o.config.assign(kDisplaySize, 0);
  std::vector<uint8_t>& c = o.config;
  Put(c, 0, o.type);
  PutRect(c, 4, d.rect);
  // The same rectangle goes in twice, at 4 and at 20; the description has no separate frame
  // rectangle.
  PutRect(c, 20, d.rect);
  for (size_t k = 0; k < 3; ++k) Put(c, 36 + 4 * k, d.frameWords[k]);
  Put(c, 48, d.areaWidth), Put(c, 50, d.background), Put(c, 52, d.textColour), Put(c, 54, d.length);
  c[56] = d.font, c[57] = d.align;
  Put(c, 58, d.flags);
  PutRect(c, 60, d.textRect);
  Put(c, 84, d.label);
  c[88] = d.charset, c[89] = d.glyphFont, c[90] = d.spacing, c[91] = d.lineHeight, c[92] = d.lineGap;
  c[93] = d.marqueeTicks, c[94] = d.marqueeDirection, c[95] = d.marqueeStep;
  ObjNeeds& n = o.needs;
  n.stateBytes = kDisplayState;
  ObjAddress a;
  if (d.address) {
    a = *d.address;
  } else if (d.flags & kInputBuffer) {
    // The keypad's buffer with its head: 8-bit at system byte 0, 16-bit at byte 2258.
    const bool wide = (d.flags & kWideText) != 0;
    a.devType = kSysType;
    a.address = wide ? kWideBufferWord : 0;
    // Counts words, including the buffer's head. With length 16 the 8-bit form gives (16 + 3) / 2
    // = 9 words, 2 head bytes and 16 characters, rounded up for odd lengths; the wide form gives
    // 17, one head word and 16 characters.
    a.count = uint16_t(wide ? d.length + 1 : (d.length + 3) / 2);
  } else {
    throw std::invalid_argument("kq3 engine writer: a textDisplay needs the address of its text");
  }
  n.reads.push_back({a, 1, ReadBytes(a)});
  if (d.visibility) NeedVisibility(n, 86, *d.visibility);
  return o;
}

// Unlike the display, this object is touchable and has its text address both read and written.
EngineObject TextEntryObject(const TextEntryDesc& d) {
  EngineObject o;
  o.type = kEntryType;
  o.flags = kTouchable;
  o.config.assign(kEntrySize, 0);
  std::vector<uint8_t>& c = o.config;
  Put(c, 0, o.type);
  PutRect(c, 4, d.rect);
  PutRect(c, 20, d.rect);
  for (size_t k = 0; k < 3; ++k) Put(c, 36 + 4 * k, d.frameWords[k]);
  Put(c, 48, d.areaWidth), Put(c, 50, d.colourE), Put(c, 52, d.colourF);
  c[54] = d.length, c[55] = d.font, c[57] = d.align, c[58] = d.confirmMode, c[59] = d.idleTimeout;
  PutRect(c, 60, d.textRect);
  Put(c, 88, d.label);
  c[95] = d.method;
  Put(c, 96, d.flags);
  c[102] = d.loginLevel, c[103] = d.logKind;
  Put(c, 104, d.keypadScreen);
  c[106] = d.glyphFont;
  Put(c, 108, d.actionWord);
  // The braces' type matters: a bare 65535 is an int, and Put would write four bytes at 110 of a
  // 112-byte record. The value stays as the mark for no notification write unless an address is
  // listed for 110 below.
  Put(c, 110, uint16_t{65535});
  ObjNeeds& n = o.needs;
  n.stateBytes = kEntryState;
  n.ownIndexAt = 86;
  // One address, two uses: paired with offset 84 for writing the entered text, and read as event 1
  // to show the current one.
  n.descs.push_back({84, d.address, kWrite});
  n.reads.push_back({d.address, 1, ReadBytes(d.address)});
  // The notification write sent after each write of the text (1 with the notice flag).
  if (d.writeAction) n.descs.push_back({110, *d.writeAction, kWrite});
  if (d.visibility) NeedVisibility(n, 92, *d.visibility);
  if (d.enable) NeedEnable(n, 90, *d.enable);
  return o;
}

// A missing address is no error at this point; TextDisplayObject decides, because the input-buffer
// flag can supply one. The two callbacks do the parsing of addresses and visibility.
EngineObject TextDisplayFrom(const json& j, ObjAddress (*addressFrom)(const json&, std::string_view),
                             VisibilityDef (*visibilityFrom)(const json&)) {
  Known(j, "textDisplay", {"rect", "textRect", "frameWords", "areaWidth", "background", "textColour", "length", "font",
                           "align", "flags", "label", "charset", "glyphFont", "spacing", "lineHeight", "lineGap",
                           "marqueeTicks", "marqueeDirection", "marqueeStep", "address", "visibility"});
  TextDisplayDesc d;
  GetList(j, "rect", &d.rect), GetList(j, "textRect", &d.textRect), GetList(j, "frameWords", &d.frameWords);
  Get(j, "areaWidth", &d.areaWidth), Get(j, "background", &d.background), Get(j, "textColour", &d.textColour);
  Get(j, "length", &d.length), Get(j, "font", &d.font), Get(j, "align", &d.align), Get(j, "flags", &d.flags);
  Get(j, "label", &d.label), Get(j, "charset", &d.charset), Get(j, "glyphFont", &d.glyphFont);
  Get(j, "spacing", &d.spacing), Get(j, "lineHeight", &d.lineHeight), Get(j, "lineGap", &d.lineGap);
  Get(j, "marqueeTicks", &d.marqueeTicks), Get(j, "marqueeDirection", &d.marqueeDirection);
  Get(j, "marqueeStep", &d.marqueeStep);
  if (j.contains("address")) d.address = addressFrom(j.at("address"), "textDisplay address");
  if (j.contains("visibility")) d.visibility = visibilityFrom(j.at("visibility"));
  return TextDisplayObject(d);
}

EngineObject TextEntryFrom(const json& j, ObjAddress (*addressFrom)(const json&, std::string_view),
                           VisibilityDef (*visibilityFrom)(const json&), EnableDef (*enableFrom)(const json&)) {
  Known(j, "textEntry", {"rect", "textRect", "frameWords", "areaWidth", "colourE", "colourF", "length", "font", "align",
                         "confirmMode", "idleTimeout", "method", "flags", "loginLevel", "logKind", "keypadScreen",
                         "label", "glyphFont", "address", "writeAction", "actionWord", "visibility", "enable"});
  TextEntryDesc d;
  GetList(j, "rect", &d.rect), GetList(j, "textRect", &d.textRect), GetList(j, "frameWords", &d.frameWords);
  Get(j, "areaWidth", &d.areaWidth), Get(j, "colourE", &d.colourE), Get(j, "colourF", &d.colourF);
  Get(j, "length", &d.length), Get(j, "font", &d.font), Get(j, "align", &d.align);
  Get(j, "confirmMode", &d.confirmMode), Get(j, "idleTimeout", &d.idleTimeout), Get(j, "method", &d.method);
  Get(j, "flags", &d.flags), Get(j, "loginLevel", &d.loginLevel), Get(j, "logKind", &d.logKind);
  Get(j, "keypadScreen", &d.keypadScreen), Get(j, "label", &d.label), Get(j, "glyphFont", &d.glyphFont);
  Get(j, "actionWord", &d.actionWord);
  // Has to be checked here: the struct's address is not optional, so TextEntryObject could not
  // tell a missing one from a default one.
  if (!j.contains("address")) throw std::invalid_argument("kq3 engine writer: a textEntry needs the address of its text");
  d.address = addressFrom(j.at("address"), "textEntry address");
  if (j.contains("writeAction")) d.writeAction = addressFrom(j.at("writeAction"), "textEntry writeAction");
  if (j.contains("visibility")) d.visibility = visibilityFrom(j.at("visibility"));
  if (j.contains("enable")) d.enable = enableFrom(j.at("enable"));
  return TextEntryObject(d);
}

}  // namespace kq3w
