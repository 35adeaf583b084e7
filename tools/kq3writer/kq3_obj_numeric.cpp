/*
 * Turns the JSON description of a numeric display or a numeric entry into its fixed-layout byte
 * record. Each ConfigFrom function refuses unknown keys, lays the given keys over a description
 * struct that starts with defaults, and hands it to the matching Build function, which stores the
 * members at fixed offsets. NumericEntryNeedsFrom reads the same entry JSON on its own and lists
 * the descriptors and reads that go with the record. Input that the helpers here refuse ends in
 * std::invalid_argument, thrown by Fail.
 */
#include "kq3_obj_numeric.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kq3w {

namespace {

using nlohmann::json;

// A zero-filled record of fixed size, so the bytes between members that no Put reaches stay 0.
class Rec {
 public:
  explicit Rec(size_t n) : b_(n, 0) {}
  // The width comes from T, so a member's declared type decides how many bytes go out: flags takes
  // one byte in the display and two in the entry. Changing a type in the header therefore changes
  // the layout. The caller keeps at + sizeof v within the constructor's size. Bytes go out in the
  // host's order.
  template <typename T>
  void Put(size_t at, T v) { std::memcpy(b_.data() + at, &v, sizeof v); }
  template <typename T, size_t N>
  void PutAll(size_t at, const std::array<T, N>& a) {
    for (size_t i = 0; i < N; ++i) Put<T>(at + i * sizeof(T), a[i]);
  }
  // Moves the buffer out, so this has to be the last call on a Rec.
  std::vector<uint8_t> Take() { return std::move(b_); }

 private:
  std::vector<uint8_t> b_;
};

[[noreturn]] void Fail(std::string_view where, std::string_view what) {
  throw std::invalid_argument("kq3 description: " + std::string(where) + ": " + std::string(what));
}

void Known(const json& j, std::string_view where, std::initializer_list<std::string_view> keys) {
  // Has to come before the loop, because it.key() is valid only while iterating an object.
  if (!j.is_object()) Fail(where, "expected an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (auto k : keys) known = known || it.key() == k;
    if (!known) Fail(where, "unknown field \"" + it.key() + "\"");
  }
}

// An absent key leaves *out untouched, which is how the struct defaults survive. A floating-point
// target also takes an integer such as 2, while an integer target refuses 2.0. The cast keeps only
// the low bits of T, so -1 read into a uint16_t becomes 65535.
template <typename T>
void Get(const json& j, const char* key, T* out) {
  if (!j.contains(key)) return;
  const json& v = j.at(key);
  if constexpr (std::is_floating_point_v<T>) {
    if (!v.is_number()) Fail(key, "expected a number");
    *out = v.get<T>();
  } else {
    if (!v.is_number_integer()) Fail(key, "expected an integer");
    *out = static_cast<T>(v.get<int64_t>());
  }
}

template <typename T, size_t N>
void GetList(const json& j, const char* key, std::array<T, N>* out) {
  if (!j.contains(key)) return;
  const json& v = j.at(key);
  // The length must match exactly: a "rect" with three numbers is refused, not filled up from the
  // defaults.
  if (!v.is_array() || v.size() != N) Fail(key, "expected " + std::to_string(N) + " numbers");
  for (size_t i = 0; i < N; ++i) {
    if (!v[i].is_number_integer()) Fail(key, "expected integers");
    (*out)[i] = static_cast<T>(v[i].get<int64_t>());
  }
}

// A limit as a raw word, or a float limit as its bits ({"float": 1.5}).
void GetLimit(const json& j, const char* key, uint32_t* out) {
  if (!j.contains(key)) return;
  const json& v = j.at(key);
  if (v.is_object() && v.contains("float")) {
    const float f = v.at("float").get<float>();
    // Copies the bit pattern and converts nothing: {"float": 1.5} is stored as 0x3FC00000, while a
    // plain 1 is stored as 1.
    std::memcpy(out, &f, 4);
  } else if (v.is_number_integer()) {
    *out = static_cast<uint32_t>(v.get<int64_t>());
  } else {
    Fail(key, "expected an integer or {\"float\": x}");
  }
}

}  // namespace

std::vector<uint8_t> BuildNumericDisplayConfig(const NumericDisplayDesc& d) {
  // The last member, fillLow, starts at 130 and takes two bytes, which gives 132.
  Rec r(132);
  // The type is spelled out because a bare 31 is an int and would write four bytes.
  r.Put<uint16_t>(0, 31);
  r.Put(4, d.background), r.Put(6, d.textColour);
  r.Put(8, d.gain), r.Put(16, d.offset);
  r.PutAll(24, d.rect), r.PutAll(40, d.frame), r.PutAll(56, d.frameWords);
  r.PutAll(68, d.format);
  r.Put(76, d.highText), r.Put(78, d.highBack), r.Put(80, d.lowText), r.Put(82, d.lowBack);
  r.Put(84, d.align), r.Put(85, d.scaling), r.Put(86, d.flags);
  r.Put(92, d.low), r.Put(96, d.high);
  r.PutAll(100, d.textRect);
  r.Put(124, d.label), r.Put(126, d.visibility), r.Put(128, d.fillHigh), r.Put(130, d.fillLow);
  return r.Take();
}

std::vector<uint8_t> BuildNumericEntryConfig(const NumericEntryDesc& d) {
  Rec r(150);
  r.Put<uint16_t>(0, 32);
  r.Put(4, d.colourA), r.Put(6, d.colourB);
  r.Put(8, d.gain), r.Put(16, d.offset);
  r.PutAll(24, d.rect), r.PutAll(40, d.frame), r.PutAll(56, d.frameWords);
  r.PutAll(68, d.format);
  // From offset 76 on this record departs from the display's: align sits at 77 instead of 84 and
  // scaling at 88 instead of 85, though low, high and textRect keep 92, 96 and 100.
  r.Put(77, d.align), r.Put(78, d.confirmMode), r.Put(80, d.flags), r.Put(83, d.rawLimits);
  r.Put(84, d.textWidth), r.Put(86, d.keypadScreen);
  r.Put(88, d.scaling), r.Put(89, d.idleTimeout), r.Put(90, d.loginLevel), r.Put(91, d.noticeByte);
  r.Put(92, d.low), r.Put(96, d.high);
  r.PutAll(100, d.textRect);
  r.Put(124, d.desc), r.Put(126, d.objectIndex), r.Put(128, d.label), r.Put(130, d.enable), r.Put(132, d.visibility);
  r.Put(136, d.noticeWord136), r.Put(138, d.noticeWord138);
  r.Put(140, d.command);
  r.Put(144, d.actionWord), r.Put(146, d.actionDesc);
  r.Put(148, d.dynamicFormat);
  return r.Take();
}

std::vector<uint8_t> NumericDisplayConfigFrom(const json& j) {
  Known(j, "numericDisplay", {"background", "textColour", "gain", "offset", "rect", "frame", "textRect", "frameWords",
                              "format", "highText", "highBack", "lowText", "lowBack", "align", "scaling", "flags",
                              "low", "high", "label", "visibility", "fillHigh", "fillLow", "highAddress",
                              "lowAddress", "formatAddress"});
  // The keys are independent of each other: a description that gives only "rect" keeps frame at
  // {0, 0, 99, 29} and textRect at {2, 2, 97, 27}.
  NumericDisplayDesc d;
  Get(j, "background", &d.background), Get(j, "textColour", &d.textColour);
  Get(j, "gain", &d.gain), Get(j, "offset", &d.offset);
  GetList(j, "rect", &d.rect), GetList(j, "frame", &d.frame), GetList(j, "textRect", &d.textRect);
  GetList(j, "frameWords", &d.frameWords), GetList(j, "format", &d.format);
  Get(j, "highText", &d.highText), Get(j, "highBack", &d.highBack);
  Get(j, "lowText", &d.lowText), Get(j, "lowBack", &d.lowBack);
  Get(j, "align", &d.align), Get(j, "scaling", &d.scaling), Get(j, "flags", &d.flags);
  GetLimit(j, "low", &d.low), GetLimit(j, "high", &d.high);
  Get(j, "label", &d.label), GetRecordIndex(j, "visibility", &d.visibility);
  Get(j, "fillHigh", &d.fillHigh), Get(j, "fillLow", &d.fillLow);
  return BuildNumericDisplayConfig(d);
}

std::vector<uint8_t> NumericEntryConfigFrom(const json& j) {
  // "address" and "writeAction" are accepted but not stored here; NumericEntryNeedsFrom takes them
  // from the same object.
  Known(j, "numericEntry", {"colourA", "colourB", "gain", "offset", "rect", "frame", "textRect", "frameWords",
                            "format", "align", "confirmMode", "flags", "rawLimits", "textWidth", "keypadScreen",
                            "scaling", "idleTimeout", "loginLevel", "noticeByte", "low", "high", "desc",
                            "objectIndex", "label", "enable", "visibility", "noticeWord136", "noticeWord138",
                            "command", "actionWord", "actionDesc", "dynamicFormat", "address", "highAddress",
                            "lowAddress", "formatAddress", "writeAction"});
  NumericEntryDesc d;
  Get(j, "colourA", &d.colourA), Get(j, "colourB", &d.colourB);
  Get(j, "gain", &d.gain), Get(j, "offset", &d.offset);
  GetList(j, "rect", &d.rect), GetList(j, "frame", &d.frame), GetList(j, "textRect", &d.textRect);
  GetList(j, "frameWords", &d.frameWords), GetList(j, "format", &d.format);
  Get(j, "align", &d.align), Get(j, "confirmMode", &d.confirmMode), Get(j, "flags", &d.flags);
  Get(j, "rawLimits", &d.rawLimits), Get(j, "textWidth", &d.textWidth), Get(j, "keypadScreen", &d.keypadScreen);
  Get(j, "scaling", &d.scaling), Get(j, "idleTimeout", &d.idleTimeout), Get(j, "loginLevel", &d.loginLevel);
  Get(j, "noticeByte", &d.noticeByte);
  GetLimit(j, "low", &d.low), GetLimit(j, "high", &d.high);
  Get(j, "desc", &d.desc), Get(j, "objectIndex", &d.objectIndex), Get(j, "label", &d.label);
  GetRecordIndex(j, "enable", &d.enable), GetRecordIndex(j, "visibility", &d.visibility);
  Get(j, "noticeWord136", &d.noticeWord136), Get(j, "noticeWord138", &d.noticeWord138);
  Get(j, "command", &d.command), Get(j, "actionWord", &d.actionWord), Get(j, "actionDesc", &d.actionDesc);
  Get(j, "dynamicFormat", &d.dynamicFormat);
  return BuildNumericEntryConfig(d);
}

// Without "address" the result is empty, even if "writeAction" is given. The offsets 124, 126 and
// 146 are the places where BuildNumericEntryConfig puts desc, objectIndex and actionDesc, so both
// functions must change together.
ObjNeeds NumericEntryNeedsFrom(const json& j) {
  ObjNeeds n;
  if (!j.contains("address")) return n;
  // The entry writes its word and shows it live (event 1); its own index goes to 126.
  const ObjAddress a = ObjectAddressFrom(j.at("address"), "address");
  n.ownIndexAt = 126;
  n.descs.push_back({124, a, 0x40});
  n.reads.push_back({a, 1, ReadBytes(a)});
  // The notification write sent with each write (its action code in "actionWord"); its index
  // goes to 146.
  if (j.contains("writeAction")) n.descs.push_back({146, ObjectAddressFrom(j.at("writeAction"), "writeAction"), 0x40});
  return n;
}

}  // namespace kq3w
