// The editor command keys' configuration and object.
#include "kq3_obj_editorkeys.h"

#include <algorithm>

#include "kq3_json_fields.h"
#include "kq3_obj_needs.h"

namespace kq3w {

namespace {

using nlohmann::json;
constexpr uint16_t kType = 77, kKeyLookType = 21, kTouchable = 0x4000;
// A group of three keys takes 52 + 3 * 120 = 412 bytes.
constexpr size_t kHead = 52, kKeyBytes = 120;
// The engine's state: the head and one bit-button state per key (32 at most).
constexpr uint32_t kStateBytes = 24 + 32 * 64;

void PutRect(std::vector<uint8_t>& b, size_t at, const std::array<int32_t, 4>& r) {
  for (size_t k = 0; k < 4; ++k) PutField(b, at + 4 * k, r[k]);
}

}  // namespace

// Sizes the record for the whole group first and fills it with zeros, so bytes that no field
// covers stay 0. The head comes next, then one key record after another in the order of the list.
std::vector<uint8_t> BuildEditorKeysConfig(const EditorKeysDesc& d) {
  std::vector<uint8_t> c(kHead + kKeyBytes * d.keys.size(), 0);
  PutField(c, 0, kType);
  c[4] = d.frame ? 1 : 0;
  c[5] = d.form;
  std::array<int32_t, 4> all{0, 0, 0, 0};
  for (size_t k = 0; k < d.keys.size(); ++k) {
    const auto& r = d.keys[k].rect;
    // The first key replaces the zero start value, which would otherwise stretch the group to the
    // screen origin. Keys {10,10,69,39} and {80,10,139,39} give {10,10,139,39}; with no keys the
    // rectangle stays all zeros.
    if (k == 0) all = r;
    all = {std::min(all[0], r[0]), std::min(all[1], r[1]), std::max(all[2], r[2]), std::max(all[3], r[3])};
  }
  PutRect(c, 8, all);
  for (size_t k = 0; k < 3; ++k) PutField(c, 24 + 4 * k, d.frameWords[k]);
  for (size_t k = 0; k < 4; ++k) PutField(c, 36 + 2 * k, d.frameExtra[k]);
  // The 32-bit count fills bytes 48 to 51, the last of the head, so the first key record follows
  // it directly.
  PutField(c, 48, uint32_t(d.keys.size()));
  for (size_t k = 0; k < d.keys.size(); ++k) {
    const EditorKeyDef& key = d.keys[k];
    // Each key is laid out in a buffer of its own, so the offsets below count from the key's
    // start. The second key lands at 52 + 120 = 172.
    std::vector<uint8_t> r(kKeyBytes, 0);
    PutField(r, 0, kKeyLookType);
    PutRect(r, 4, key.rect);
    PutFrameBlock(r, key.rect, key.frame);
    PutField(r, 48, key.options);
    r[56] = key.command;
    // The same rectangle was written at 4 for the look; this copy is the touch area.
    PutRect(r, 64, key.rect);
    PutField(r, 80, key.shapes[0]);
    PutField(r, 84, key.shapes[1]);
    PutField(r, 96, key.label);
    std::copy(r.begin(), r.end(), c.begin() + std::ptrdiff_t(kHead + kKeyBytes * k));
  }
  return c;
}

EngineObject EditorKeysObject(const EditorKeysDesc& d) {
  EngineObject o;
  o.type = kType;
  o.flags = kTouchable;
  o.config = BuildEditorKeysConfig(d);
  if (d.visibility) NeedVisibility(o.needs, 46, *d.visibility);
  o.needs.stateBytes = kStateBytes;
  return o;
}

EngineObject EditorKeysFrom(const json& j) {
  jsonf::Known(j, "editorKeys", {"frame", "form", "frameWords", "keys"});
  EditorKeysDesc d;
  jsonf::Get(j, "frame", &d.frame);
  jsonf::Get(j, "form", &d.form);
  jsonf::GetList(j, "frameWords", &d.frameWords);
  if (j.contains("keys")) {
    for (const json& k : j.at("keys")) {
      jsonf::Known(k, "editor key", {"rect", "command", "frame", "options", "shapes", "label"});
      // Declared inside the loop so that each key starts from the defaults and takes nothing over
      // from the key before it.
      EditorKeyDef key;
      jsonf::GetList(k, "rect", &key.rect);
      jsonf::Get(k, "command", &key.command);
      if (k.contains("frame")) {
        const json& f = k.at("frame");
        jsonf::Known(f, "editor key frame", {"appearance", "words"});
        key.frame.appearance = jsonf::OptRect(f, "appearance");
        jsonf::GetList(f, "words", &key.frame.words);
      }
      jsonf::Get(k, "options", &key.options);
      jsonf::GetList(k, "shapes", &key.shapes);
      jsonf::Get(k, "label", &key.label);
      d.keys.push_back(key);
    }
  }
  return EditorKeysObject(d);
}

}  // namespace kq3w
