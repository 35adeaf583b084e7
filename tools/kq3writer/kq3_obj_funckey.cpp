/*
 * Turns the description of a function key into its configuration bytes and the list of what the
 * object needs from the engine. FuncKeyFrom checks the JSON field names, fills a FuncKeyFileDesc
 * over its defaults and passes it to FuncKeyFileObject. That function rejects combinations that
 * would claim the same bytes, writes the fixed record, appends the file name if there is one, and
 * then records the devices, conditions, key and timer. Errors found here leave as
 * std::invalid_argument through Fail, so no half-built object is returned.
 */
#include "kq3_obj_funckey.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kq3w {

namespace {

constexpr uint16_t kFuncKey = 26, kFuncKeyHotkey = 62, kTouchable = 0x4000;
constexpr uint8_t kRead = 0x80, kWrite = 0x40;
// Offsets in the record, several of which touch or overlap. kText has room for four 16-bit
// characters, 0x2c to 0x33, before kNameDesc at 0x34. kParam1 shares its four bytes with
// kFileOptions and kResult, and kParam2 is followed by kLinked two bytes later.
constexpr size_t kCode = 0x20, kOption = 0x24, kFlags = 0x26, kParam1 = 0x28, kFileOptions = 0x29, kResult = 0x2a,
                 kText = 0x2c, kNameDesc = 0x34, kNameMax = 0x36, kOwnIndex = 0x3e, kTextFormat = 0x47, kMacro = 0x4c,
                 kLinked = 0x52, kDoneWord = 0x54, kDoneDesc = 0x56, kHoldDelay = 0x23, kSecurity = 0x40,
                 kVisibility = 0x42, kUserLevel = 0x46, kAppearance = 0x48, kParam2 = 0x50, kFrameWords = 0x14;
constexpr uint32_t kState = 16;

// Does not return, so the checks that call it need no else branch.
void Fail(const std::string& what) { throw std::invalid_argument("kq3 description: funcKey: " + what); }

// An absent key leaves *out as it was, which is how the defaults of FuncKeyFileDesc survive. A
// value of the wrong JSON type throws from the library instead.
template <typename T>
void Get(const nlohmann::json& j, const char* key, T* out) {
  if (j.contains(key)) *out = j.at(key).get<T>();
}

// Widens ASCII to 16-bit characters one byte at a time. The bytes are taken as unsigned char so
// that those of a multi-byte UTF-8 character compare as 0x80 or more and are refused. An absent
// key gives an empty text, which the object builder treats as not configured.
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
  // A filter is written straight into the bytes at kText, while a name registers the same offset
  // as its text reference, so one record cannot hold both.
  if (!d.name.empty() && !d.filter.empty()) Fail("a name and a filter share their bytes");
  if (d.filter.size() > 4) Fail("at most four filter characters");
  EngineObject o;
  o.type = d.hotkey ? kFuncKeyHotkey : kFuncKey;
  if (!d.hotkey) o.flags = kTouchable;
  // Tests whether a key was given, not its value: key 0 passes.
  if (d.hotkey && !d.key) Fail("a key-bound function key needs its key");
  // The record must have its full size before the first write. c refers to o.config itself, so the
  // later resize for the name grows the object's own bytes.
  o.config.assign(kFuncKeyFileCfgSize, 0);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 0, o.type);
  for (size_t k = 0; k < 4; ++k) PutField(c, 4 + 4 * k, d.rect[k]);
  for (size_t k = 0; k < 3; ++k) PutField(c, kFrameWords + 4 * k, d.frameWords[k]);
  c[kCode] = d.code;
  c[kHoldDelay] = d.holdDelay;
  c[kUserLevel] = d.userLevel;
  PutField(c, kAppearance, d.appearance);
  c[kOption] = d.option;
  PutField(c, kFlags, d.flags);
  // A 32-bit write covering 0x28 to 0x2b. It has to come before the file options at 0x29 and the
  // result index at 0x2a, which take over its upper three bytes; written later, it would wipe them
  // out. Of param1 itself the low byte remains.
  PutField(c, kParam1, d.param1);
  c[kFileOptions] = d.fileOptions;
  // 65535 is the value left in a descriptor index when the description gives no address for it.
  // The name and completion indexes below follow the same rule.
  PutField(c, kResult, uint16_t{65535});
  PutField(c, kNameDesc, uint16_t{65535});
  PutField(c, kNameMax, d.nameMax);
  c[kTextFormat] = d.textFormat;
  PutField(c, kMacro, d.macro);
  // Parameter 2's high half is the linked object index.
  if (d.param2 > 0xffff) Fail("param2: its high half is the linked index");
  // Narrowed to 16 bits so that the write ends at 0x51, just before the linked index.
  PutField(c, kParam2, uint16_t(d.param2));
  PutField(c, kLinked, d.linked);
  PutField(c, kDoneWord, d.doneWord);
  PutField(c, kDoneDesc, uint16_t{65535});
  for (size_t k = 0; k < d.filter.size(); ++k) PutField(c, kText + 2 * k, uint16_t(d.filter[k]));
  if (!d.name.empty()) {
    // The name follows the record: its 16-bit length, then the characters.
    const size_t at = c.size();
    // The name "AB" grows the record from 0x60 to 0x66 bytes: the length 2 at 0x60, then the
    // characters at 0x62 and 0x64. No terminator is added.
    c.resize(at + 2 + 2 * d.name.size(), 0);
    PutField(c, at, uint16_t(d.name.size()));
    for (size_t k = 0; k < d.name.size(); ++k) PutField(c, at + 2 + 2 * k, uint16_t(d.name[k]));
    // Ties the field at kText to the offset where the text begins, counted from the start of this
    // configuration.
    o.selfTexts.push_back({kText, at});
  }
  ObjNeeds& n = o.needs;
  n.ownIndexAt = kOwnIndex;
  // Each entry pairs a record offset with a device and the access it needs: the name is read, the
  // result and completion devices are written.
  if (d.nameAddress) n.descs.push_back({kNameDesc, *d.nameAddress, kRead});
  if (d.resultAddress) n.descs.push_back({kResult, *d.resultAddress, kWrite});
  if (d.doneAddress) n.descs.push_back({kDoneDesc, *d.doneAddress, kWrite});
  if (d.dateAddress) {
    // Parameter 2 is the descriptor's 16-bit index: its high half must be 0.
    if (d.param2 || d.linked != 65535) Fail("dateAddress takes parameter 2 and the linked index");
    // Replaces the default 65535 written above. Left in place, it would be the high half of
    // parameter 2 and turn a descriptor index of 5 into 0xffff0005.
    PutField(c, kLinked, uint16_t{0});
    n.descs.push_back({kParam2, *d.dateAddress, uint8_t(kRead | kWrite)});
  }
  if (d.visibility) NeedVisibility(n, kVisibility, *d.visibility);
  if (d.security) NeedEnable(n, kSecurity, *d.security);
  n.timer = !d.hotkey;  // the blink ticks
  n.key = d.key;
  n.stateBytes = kState;
  return o;
}

// The caller picks the key-bound form through hotkey; it is not a JSON field. The readers in p are
// called just for the records that are present.
EngineObject FuncKeyFrom(const nlohmann::json& j, bool hotkey, const FuncKeyParsers& p) {
  if (!j.is_object()) Fail("expected an object");
  // A new field must be added here as well as read below, or the loop refuses it as unknown.
  static constexpr const char* kKeys[] = {"rect", "code", "option", "flags", "param1", "fileOptions", "textFormat",
                                          "macro", "linked", "nameMax", "doneWord", "name", "filter",
                                          "nameAddress", "resultAddress", "doneAddress", "frameWords",
                                          "holdDelay", "userLevel", "param2", "appearance", "visibility",
                                          "security", "key", "dateAddress"};
  const ObjAddressParser address = p.address;
  // A misspelt field stops the build with its name in the message, where ignoring it would
  // silently leave a default in the object.
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (const char* k : kKeys) known = known || it.key() == k;
    if (!known) Fail("unknown field \"" + it.key() + "\"");
  }
  FuncKeyFileDesc d;
  d.hotkey = hotkey;
  if (j.contains("frameWords")) {
    const auto& w = j.at("frameWords");
    if (!w.is_array() || w.size() != 3) Fail("frameWords: expected 3 numbers");
    for (size_t k = 0; k < 3; ++k) d.frameWords[k] = w[k].get<uint32_t>();
  }
  Get(j, "holdDelay", &d.holdDelay);
  Get(j, "userLevel", &d.userLevel);
  Get(j, "param2", &d.param2);
  Get(j, "appearance", &d.appearance);
  // Stays unset when absent, so that a missing key can be told from key 0.
  if (j.contains("key")) d.key = j.at("key").get<uint16_t>();
  if (j.contains("visibility")) d.visibility = p.visibility(j.at("visibility"));
  if (j.contains("security")) d.security = p.security(j.at("security"));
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
  if (j.contains("dateAddress")) d.dateAddress = address(j.at("dateAddress"), "funcKey dateAddress");
  if (j.contains("doneAddress")) d.doneAddress = address(j.at("doneAddress"), "funcKeyFile doneAddress");
  return FuncKeyFileObject(d);
}

}  // namespace kq3w
