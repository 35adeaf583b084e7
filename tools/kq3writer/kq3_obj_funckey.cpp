#include "kq3_obj_funckey.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kq3w {

namespace {

constexpr uint16_t kFuncKey = 26, kTouchable = 0x4000;
constexpr uint8_t kRead = 0x80, kWrite = 0x40;
constexpr size_t kCode = 0x20, kOption = 0x24, kFlags = 0x26, kParam1 = 0x28, kFileOptions = 0x29, kResult = 0x2a,
                 kText = 0x2c, kNameDesc = 0x34, kNameMax = 0x36, kOwnIndex = 0x3e, kTextFormat = 0x47, kMacro = 0x4c,
                 kLinked = 0x52, kDoneWord = 0x54, kDoneDesc = 0x56;
constexpr uint32_t kState = 16;

void Fail(const std::string& what) { throw std::invalid_argument("kq3 description: funcKeyFile: " + what); }

template <typename T>
void Get(const nlohmann::json& j, const char* key, T* out) {
  if (j.contains(key)) *out = j.at(key).get<T>();
}

std::u16string Text16(const nlohmann::json& j, const char* key) {
  std::u16string out;
  if (!j.contains(key)) return out;
  for (unsigned char c : j.at(key).get<std::string>()) {
    if (c >= 0x80) Fail(std::string(key) + ": ASCII text expected");
    out.push_back(c);
  }
  return out;
}

}  // namespace

EngineObject FuncKeyFileObject(const FuncKeyFileDesc& d) {
  if (!d.name.empty() && !d.filter.empty()) Fail("a name and a filter share their bytes");
  if (d.filter.size() > 4) Fail("at most four filter characters");
  EngineObject o;
  o.type = kFuncKey;
  o.flags = kTouchable;
  o.config.assign(kFuncKeyFileCfgSize, 0);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 0, o.type);
  for (size_t k = 0; k < 4; ++k) PutField(c, 4 + 4 * k, d.rect[k]);
  c[kCode] = d.code;
  c[kOption] = d.option;
  PutField(c, kFlags, d.flags);
  PutField(c, kParam1, d.param1);
  c[kFileOptions] = d.fileOptions;
  PutField(c, kResult, uint16_t{65535});
  PutField(c, kNameDesc, uint16_t{65535});
  PutField(c, kNameMax, d.nameMax);
  c[kTextFormat] = d.textFormat;
  PutField(c, kMacro, d.macro);
  PutField(c, kLinked, d.linked);
  PutField(c, kDoneWord, d.doneWord);
  PutField(c, kDoneDesc, uint16_t{65535});
  for (size_t k = 0; k < d.filter.size(); ++k) PutField(c, kText + 2 * k, uint16_t(d.filter[k]));
  if (!d.name.empty()) {
    // The name follows the record: its 16-bit length, then the characters.
    const size_t at = c.size();
    c.resize(at + 2 + 2 * d.name.size(), 0);
    PutField(c, at, uint16_t(d.name.size()));
    for (size_t k = 0; k < d.name.size(); ++k) PutField(c, at + 2 + 2 * k, uint16_t(d.name[k]));
    o.selfTexts.push_back({kText, at});
  }
  ObjNeeds& n = o.needs;
  n.ownIndexAt = kOwnIndex;
  if (d.nameAddress) n.descs.push_back({kNameDesc, *d.nameAddress, kRead});
  if (d.resultAddress) n.descs.push_back({kResult, *d.resultAddress, kWrite});
  if (d.doneAddress) n.descs.push_back({kDoneDesc, *d.doneAddress, kWrite});
  n.stateBytes = kState;
  return o;
}

EngineObject FuncKeyFileFrom(const nlohmann::json& j, ObjAddressParser address) {
  if (!j.is_object()) Fail("expected an object");
  static constexpr const char* kKeys[] = {"rect", "code", "option", "flags", "param1", "fileOptions", "textFormat",
                                          "macro", "linked", "nameMax", "doneWord", "name", "filter",
                                          "nameAddress", "resultAddress", "doneAddress"};
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (const char* k : kKeys) known = known || it.key() == k;
    if (!known) Fail("unknown field \"" + it.key() + "\"");
  }
  FuncKeyFileDesc d;
  if (j.contains("rect")) {
    const auto& r = j.at("rect");
    if (!r.is_array() || r.size() != 4) Fail("rect: expected 4 numbers");
    for (size_t k = 0; k < 4; ++k) d.rect[k] = r[k].get<int32_t>();
  }
  Get(j, "code", &d.code);
  Get(j, "option", &d.option);
  Get(j, "flags", &d.flags);
  Get(j, "param1", &d.param1);
  Get(j, "fileOptions", &d.fileOptions);
  Get(j, "textFormat", &d.textFormat);
  Get(j, "macro", &d.macro);
  Get(j, "linked", &d.linked);
  Get(j, "nameMax", &d.nameMax);
  Get(j, "doneWord", &d.doneWord);
  d.name = Text16(j, "name");
  d.filter = Text16(j, "filter");
  if (j.contains("nameAddress")) d.nameAddress = address(j.at("nameAddress"), "funcKeyFile nameAddress");
  if (j.contains("resultAddress")) d.resultAddress = address(j.at("resultAddress"), "funcKeyFile resultAddress");
  if (j.contains("doneAddress")) d.doneAddress = address(j.at("doneAddress"), "funcKeyFile doneAddress");
  return FuncKeyFileObject(d);
}

}  // namespace kq3w
