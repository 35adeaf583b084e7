/*
 * Builds the 60-byte record of a keypad key, either from a filled KeypadKeyDesc or from JSON.
 * KeypadKeyConfigFrom rejects unknown fields first, then reads the known ones over the defaults
 * and hands the description to BuildKeypadKeyConfig, which writes it at fixed offsets. The errors
 * raised here are std::invalid_argument with a common prefix.
 */
#include "kq3_obj_keys.h"
#include "kq3_obj_needs.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace kq3w {
namespace {
using nlohmann::json;
constexpr size_t kRecordBytes = 60;

template <typename T>
void Put(std::vector<uint8_t>& b, size_t off, T v) {
  // No bound is checked: off + sizeof v must not pass kRecordBytes. The last field, altCode at 58,
  // ends exactly at 60.
  std::memcpy(&b[off], &v, sizeof v);
}

[[noreturn]] void Fail(const std::string& what) { throw std::invalid_argument("kq3 description: keypadKey: " + what); }

uint16_t CodeOf(const json& v) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    // size() counts bytes, so a character that takes several bytes in UTF-8 is refused too. "A"
    // gives 65.
    if (s.size() != 1) Fail("a code text is one character");
    return uint8_t(s[0]);
  }
  if (!v.is_number_integer()) Fail("code: expected an integer or a character");
  return uint16_t(v.get<int64_t>());
}

template <typename T>
void Get(const json& j, const char* key, T* out) {
  // An absent key leaves the default in place; a present one must be an integer, so 1.0 or "1" is
  // an error.
  if (!j.contains(key)) return;
  if (!j.at(key).is_number_integer()) Fail(std::string(key) + ": expected an integer");
  *out = static_cast<T>(j.at(key).get<int64_t>());
}
}  // namespace

std::vector<uint8_t> BuildKeypadKeyConfig(const KeypadKeyDesc& d) {
  std::vector<uint8_t> b(kRecordBytes, 0);
  Put<uint16_t>(b, 0, d.type);
  for (int i = 0; i < 4; ++i) Put<int32_t>(b, 4 + 4 * i, d.rect[size_t(i)]);
  b[32] = d.kind;
  Put<uint16_t>(b, 36, d.flags);
  Put<uint16_t>(b, 38, d.code);
  Put<uint16_t>(b, 42, d.index);
  Put<uint32_t>(b, 44, d.macro);
  Put<uint32_t>(b, 48, d.shape);
  Put<uint32_t>(b, 52, d.altShape);
  Put<uint16_t>(b, 56, d.visibility);
  Put<uint16_t>(b, 58, d.altCode);
  return b;
}

std::vector<uint8_t> KeypadKeyConfigFrom(const json& j) {
  if (!j.is_object()) Fail("expected an object");
  static const char* const kKeys[] = {"type", "rect", "kind", "flags", "code", "altCode", "index",
                                      "macro", "shape", "altShape", "visibility"};
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (const char* k : kKeys) known = known || it.key() == k;
    if (!known) Fail("unknown field \"" + it.key() + "\"");
  }
  KeypadKeyDesc d;
  Get(j, "type", &d.type);
  // Checked after the read, so a missing type passes with its default of 27. BuildKeypadKeyConfig
  // itself does not check the type.
  if (d.type != 27 && d.type != 63) Fail("type is 27 or 63");
  if (j.contains("rect")) {
    const json& r = j.at("rect");
    if (!r.is_array() || r.size() != 4) Fail("rect: expected 4 numbers");
    for (size_t i = 0; i < 4; ++i) d.rect[i] = r[i].get<int32_t>();
  }
  Get(j, "kind", &d.kind), Get(j, "flags", &d.flags), Get(j, "index", &d.index);
  Get(j, "macro", &d.macro), Get(j, "shape", &d.shape), Get(j, "altShape", &d.altShape);
  GetRecordIndex(j, "visibility", &d.visibility);
  if (j.contains("code")) d.code = CodeOf(j.at("code"));
  if (j.contains("altCode")) d.altCode = CodeOf(j.at("altCode"));
  return BuildKeypadKeyConfig(d);
}

}  // namespace kq3w
