/*
 * Turns JSON descriptions of screen buttons and indirect windows into fixed-size byte records, and
 * adds a shared bar of buttons to base screens. The From functions for the records check the keys,
 * fill a description over its defaults and call the matching Build function. A button takes up to
 * three steps: its record, its needs for a write action, and, for a macro given by name,
 * PlaceScreenButtonMacro, which patches the record once the macro offsets are known. AddButtonBar
 * runs the first two for each button on each chosen screen.
 */
#include "kq3_obj_scrbtn.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kq3_engine.h"

namespace kq3w {
namespace {
using nlohmann::json;

// A zeroed record of fixed size. Put copies as many bytes as its argument's type has and does not
// check the room, so offset plus size must stay within n, and widening a description field changes
// the bytes written.
struct Rec {
  explicit Rec(size_t n) : b(n, 0) {}
  template <typename T>
  void Put(size_t at, T v) { std::memcpy(b.data() + at, &v, sizeof v); }
  template <typename T, size_t N>
  void PutAll(size_t at, const std::array<T, N>& a) {
    for (size_t i = 0; i < N; ++i) Put<T>(at + i * sizeof(T), a[i]);
  }
  std::vector<uint8_t> b;
};

// Rejects keys that are not listed, so a misspelt one raises an error instead of silently leaving
// a default in place.
void Known(const json& j, std::string_view where, std::initializer_list<std::string_view> keys) {
  if (!j.is_object()) throw std::invalid_argument("kq3 description: " + std::string(where) + ": expected an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (auto k : keys) known = known || it.key() == k;
    if (!known)
      throw std::invalid_argument("kq3 description: " + std::string(where) + ": unknown field \"" + it.key() + "\"");
  }
}
template <typename T>
void Get(const json& j, const char* key, T* out) {
  if (j.contains(key)) *out = j.at(key).get<T>();
}
template <typename T, size_t N>
void GetList(const json& j, const char* key, std::array<T, N>* out) {
  if (!j.contains(key)) return;
  const json& a = j.at(key);
  if (!a.is_array() || a.size() != N)
    throw std::invalid_argument(std::string("kq3 description: ") + key + ": expected " + std::to_string(N) + " numbers");
  for (size_t i = 0; i < N; ++i) (*out)[i] = a[i].get<T>();
}
}  // namespace

// The last field, four bytes at 92, ends the record at 96.
std::vector<uint8_t> BuildScreenButtonConfig(const ScreenButtonDesc& d) {
  Rec r(96);
  r.Put(0, d.type);
  r.PutAll(4, d.rect), r.PutAll(20, d.frame), r.PutAll(36, d.frameWords);
  r.Put(48, d.kind), r.Put(52, d.holdTime), r.Put(54, d.placement), r.Put(55, d.login), r.Put(56, d.loginLevel);
  r.Put(57, d.ack), r.Put(60, d.target), r.Put(62, d.options), r.Put(64, d.label), r.Put(66, d.enable);
  r.Put(68, d.visibility), r.Put(72, d.shape), r.Put(76, d.macro), r.Put(80, d.objectIndex);
  r.Put(84, d.actionWidth), r.Put(85, d.actionBit), r.Put(86, d.actionDesc);
  r.Put(88, d.shapeDx), r.Put(92, d.shapeDy);
  // A member of a local is not moved implicitly; without std::move the bytes would be copied.
  return std::move(r.b);
}

std::vector<uint8_t> BuildIndirectWindowConfig(const IndirectWindowDesc& d) {
  Rec r(58);
  // The type is spelled out because a plain 74 is an int and would write four bytes.
  r.Put<uint16_t>(0, 74);
  r.PutAll(4, d.rect);
  r.Put(22, d.options), r.Put(24, d.visibility), r.Put(28, d.dataType);
  r.Put(32, d.openMacro), r.Put(36, d.bkgMacro), r.Put(40, d.closeMacro), r.Put(44, d.bkgParam);
  r.Put(46, d.backKind), r.Put(48, d.sizeWord), r.PutAll(52, d.backRec);
  return std::move(r.b);
}

std::vector<uint8_t> ScreenButtonConfigFrom(const json& j) {
  Known(j, "screenButton", {"type", "rect", "frame", "frameWords", "kind", "holdTime", "placement", "login",
                            "loginLevel", "ack", "target", "options", "label", "enable", "visibility", "shape",
                            "macro", "objectIndex", "actionWidth", "actionBit", "actionDesc", "shapeDx", "shapeDy",
                            "writeAction"});
  ScreenButtonDesc d;
  Get(j, "type", &d.type);
  GetList(j, "rect", &d.rect), GetList(j, "frame", &d.frame), GetList(j, "frameWords", &d.frameWords);
  // A button given only a rectangle gets a frame with the same coordinates; otherwise the frame
  // would stay at the default 0, 0, 79, 29.
  if (j.contains("rect") && !j.contains("frame")) d.frame = d.rect;
  Get(j, "kind", &d.kind), Get(j, "holdTime", &d.holdTime), Get(j, "placement", &d.placement);
  Get(j, "login", &d.login), Get(j, "loginLevel", &d.loginLevel), Get(j, "ack", &d.ack);
  Get(j, "target", &d.target), Get(j, "options", &d.options), Get(j, "label", &d.label);
  GetRecordIndex(j, "enable", &d.enable), GetRecordIndex(j, "visibility", &d.visibility), Get(j, "shape", &d.shape);
  // A macro name is no number yet, so the field stays 0 until PlaceScreenButtonMacro fills it.
  if (!(j.contains("macro") && j.at("macro").is_string())) Get(j, "macro", &d.macro);
  Get(j, "objectIndex", &d.objectIndex);
  Get(j, "actionWidth", &d.actionWidth), Get(j, "actionBit", &d.actionBit), Get(j, "actionDesc", &d.actionDesc);
  Get(j, "shapeDx", &d.shapeDx), Get(j, "shapeDy", &d.shapeDy);
  return BuildScreenButtonConfig(d);
}

// Without a writeAction the needs stay empty and the word at 86 is what actionDesc gave, 65535 by
// default.
ObjNeeds ScreenButtonNeedsFrom(const json& j) {
  ObjNeeds n;
  // The one-byte write action sent when the button has acted; its descriptor index goes to 86.
  if (j.contains("writeAction")) n.descs.push_back({86, ObjectAddressFrom(j.at("writeAction"), "writeAction"), 0x40});
  return n;
}

void PlaceScreenButtonMacro(std::vector<uint8_t>& config, const json& j, const std::map<std::string, uint32_t>& macros) {
  // 80 is the end of the four macro bytes at 76. A numeric macro is already in the record and is
  // left alone.
  if (!j.contains("macro") || !j.at("macro").is_string() || config.size() < 80) return;
  const std::string name = j.at("macro").get<std::string>();
  const auto it = macros.find(name);
  if (it == macros.end()) throw std::invalid_argument("kq3 description: screenButton: no screen macro \"" + name + "\"");
  std::memcpy(config.data() + 76, &it->second, sizeof it->second);
}

std::vector<uint8_t> IndirectWindowConfigFrom(const json& j) {
  Known(j, "indirectWindow", {"rect", "options", "visibility", "dataType", "openMacro", "bkgMacro", "closeMacro",
                              "bkgParam", "backKind", "sizeWord", "backRec"});
  IndirectWindowDesc d;
  GetList(j, "rect", &d.rect);
  Get(j, "options", &d.options), GetRecordIndex(j, "visibility", &d.visibility), Get(j, "dataType", &d.dataType);
  Get(j, "openMacro", &d.openMacro), Get(j, "bkgMacro", &d.bkgMacro), Get(j, "closeMacro", &d.closeMacro);
  Get(j, "bkgParam", &d.bkgParam), Get(j, "backKind", &d.backKind), Get(j, "sizeWord", &d.sizeWord);
  GetList(j, "backRec", &d.backRec);
  return BuildIndirectWindowConfig(d);
}

void AddButtonBar(const json& bar, const json& screenDescs, std::vector<EngineScreen>& screens) {
  Known(bar, "buttonBar", {"buttons"});
  if (!bar.contains("buttons") || !bar.at("buttons").is_array())
    throw std::invalid_argument("kq3 description: buttonBar: expected its \"buttons\"");
  std::vector<size_t> bases;
  // Screens and descriptions are paired by position.
  for (size_t i = 0; i < screens.size() && i < screenDescs.size(); ++i)
    if (screens[i].kind == 4096 && screenDescs[i].value("buttonBar", true)) bases.push_back(i);
  constexpr uint16_t kTouchable = 0x4000, kTargetOpenLook = 0x0080;
  constexpr uint32_t kStateBytes = 48;  // ScreenButtonState (32 bytes on 64-bit builds) with room to spare
  for (size_t b = 0; b < bases.size(); ++b) {
    EngineScreen& s = screens[bases[b]];
    // Copied by value, because target is rewritten per screen while the bar's own description must
    // keep next and prev.
    for (json button : bar.at("buttons")) {
      if (button.contains("macro") && button.at("macro").is_string())
        throw std::invalid_argument("kq3 description: buttonBar: a bar button runs no screen macro");
      if (button.contains("target") && button.at("target").is_string()) {
        const std::string t = button.at("target").get<std::string>();
        if (t != "next" && t != "prev") throw std::invalid_argument("kq3 description: buttonBar: unknown target \"" + t + "\"");
        const size_t n = bases.size();
        // Adding n - 1 instead of subtracting 1 keeps the unsigned index from wrapping: with three
        // screens, prev of the first is (0 + 2) % 3 = 2. A lone screen targets itself.
        button["target"] = screens[bases[t == "next" ? (b + 1) % n : (b + n - 1) % n]].number;
      }
      EngineObject o;
      o.type = button.value("type", uint16_t(25));
      o.flags = kTouchable;
      o.config = ScreenButtonConfigFrom(button);
      o.needs = ScreenButtonNeedsFrom(button);
      // Set after the needs are assigned, since that assignment replaces the whole structure.
      o.needs.ownIndexAt = 80;
      o.needs.stateBytes = kStateBytes;
      o.needs.timer = (button.value("options", uint16_t(0)) & kTargetOpenLook) != 0;
      s.objects.push_back(std::move(o));
    }
  }
}

}  // namespace kq3w
