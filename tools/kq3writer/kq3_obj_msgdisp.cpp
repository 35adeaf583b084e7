/*
 * Builds the configuration of the message display and of the scroll-button group, from a
 * description struct or from JSON. The JSON functions check the keys, fill a description whose
 * defaults stand for whatever is left out, and hand it to the struct builder, so the byte layout
 * is written in one place. The message display comes back as an EngineObject whose reads, own
 * index and timer entry are settled later by ResolveObjectNeeds. The button group comes back as
 * plain bytes without needs.
 */
#include "kq3_obj_msgdisp.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "kq3_json_fields.h"

namespace kq3w {
namespace {
using nlohmann::json;
using jsonf::Fail, jsonf::Known, jsonf::Get, jsonf::GetList, jsonf::OptRect;

constexpr uint16_t kMessageDisplay = 40, kScrollButtons = 28;
constexpr size_t kMsgFixed = 88, kStateRec = 12, kBtnFixed = 48, kBtnRec = 48;
constexpr uint32_t kMsgStateBytes = 192;

// The type of v sets the width of the field, which is why counts are cast before the call, as in
// uint16_t(n). The vector must already reach past the field, because nothing here grows it.
template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}
void PutRect(std::vector<uint8_t>& b, size_t at, const std::array<int32_t, 4>& r) {
  for (size_t i = 0; i < 4; ++i) Put<int32_t>(b, at + 4 * i, r[i]);
}

// An absent key gives an empty list, which is a valid arrow without points. The limit is checked
// after reading, against what the button record has room for.
std::vector<std::array<int16_t, 2>> Points(const json& j, const char* key, size_t most) {
  std::vector<std::array<int16_t, 2>> out;
  if (!j.contains(key)) return out;
  for (const json& p : j.at(key)) {
    if (!p.is_array() || p.size() != 2) Fail(key, "expected [x, y] points");
    out.push_back({p[0].get<int16_t>(), p[1].get<int16_t>()});
  }
  if (out.size() > most) Fail(key, "too many points");
  return out;
}

}  // namespace

EngineObject MessageDisplayObject(const MessageDisplayDesc& d) {
  EngineObject o;
  o.type = kMessageDisplay;
  const size_t n = d.states.size();
  // The record has three parts: the fixed 88 bytes, 12 bytes per state, then a 16-bit value per
  // state. With 3 states the values start at 124 and the whole is 130 bytes long. The value table
  // gets its room even when the flags do not use it.
  o.config.assign(kMsgFixed + kStateRec * n + 2 * n, 0);
  std::vector<uint8_t>& c = o.config;
  Put(c, 0, o.type);
  PutRect(c, 4, d.rect);
  PutRect(c, 20, d.frameRect.value_or(d.rect));
  for (size_t i = 0; i < 3; ++i) Put(c, 36 + 4 * i, d.frameWords[i]);
  Put(c, 48, uint16_t(n));
  c[50] = d.flags, c[51] = d.selection, c[52] = d.dataType, c[53] = d.mode;
  c[54] = d.marqueeTicks, c[56] = d.lineGap, c[58] = d.marqueeStep, c[59] = d.direction;
  PutRect(c, 60, d.textRect.value_or(d.rect));
  Put(c, 76, d.label);
  Put(c, 82, d.lowestValue);
  Put(c, 84, d.highestState);
  c[86] = d.bitKind, c[87] = d.bit;
  for (size_t i = 0; i < n; ++i) {
    const size_t at = kMsgFixed + kStateRec * i;
    // A state fills the first 8 of its 12 bytes; the other 4 stay zero.
    Put(c, at, d.states[i].shape);
    Put(c, at + 4, d.states[i].textY);
    Put(c, at + 6, d.states[i].linesPerPage);
  }
  // The table has exactly one slot per state: surplus values are dropped, and states without a
  // value keep 0.
  for (size_t i = 0; i < n && i < d.values.size(); ++i) Put(c, kMsgFixed + kStateRec * n + 2 * i, d.values[i]);
  ObjNeeds& needs = o.needs;
  // Offsets 80 and 78 are left zero above because the object's own index and its visibility record
  // index are only known once the screen's tables are built.
  needs.ownIndexAt = 80;
  needs.reads.push_back({d.address, 1, ReadBytes(d.address)});
  if (d.visibility) NeedVisibility(needs, 78, *d.visibility);
  needs.timer = true;
  needs.stateBytes = kMsgStateBytes;
  return o;
}

// With no ObjNeeds to patch them, the linked and visibility indexes are written as given, so the
// caller must already know the final positions in the screen.
std::vector<uint8_t> BuildScrollButtonsConfig(const ScrollButtonsDesc& d) {
  std::vector<uint8_t> c(kBtnFixed + kBtnRec * d.buttons.size(), 0);
  Put(c, 0, kScrollButtons);
  PutRect(c, 4, d.rect);
  Put(c, 20, d.frameStyle), Put(c, 22, d.lineColour), Put(c, 24, d.fillColour), Put(c, 26, d.bandColour);
  Put(c, 28, d.arrowColour), Put(c, 30, d.linked);
  c[32] = d.vertical ? 1 : 0;
  c[34] = uint8_t(d.buttons.size());
  c[35] = d.addDirection ? 1 : 0;
  Put(c, 38, d.visibility);
  for (size_t i = 0; i < d.buttons.size(); ++i) {
    const ScrollButtonDesc& b = d.buttons[i];
    const size_t at = kBtnFixed + kBtnRec * i;
    PutRect(c, at, b.rect);
    c[at + 16] = b.code;
    c[at + 18] = uint8_t(b.arrow1.size());
    c[at + 19] = uint8_t(b.arrow2.size());
    // Four points of 4 bytes fill bytes 20 to 35 and three fill 36 to 47. The caps on k therefore
    // keep an arrow from running into the next field or the next 48-byte button record.
    for (size_t k = 0; k < b.arrow1.size() && k < 4; ++k)
      Put(c, at + 20 + 4 * k, b.arrow1[k][0]), Put(c, at + 22 + 4 * k, b.arrow1[k][1]);
    for (size_t k = 0; k < b.arrow2.size() && k < 3; ++k)
      Put(c, at + 36 + 4 * k, b.arrow2[k][0]), Put(c, at + 38 + 4 * k, b.arrow2[k][1]);
  }
  return c;
}

EngineObject MessageDisplayFrom(const json& j) {
  Known(j, "messageDisplay", {"rect", "frameRect", "frame", "flags", "selection", "dataType", "mode", "marqueeTicks",
                              "lineGap", "marqueeStep", "direction", "textRect", "label", "lowestValue",
                              "highestState", "bitKind", "bit", "states", "values", "address"});
  MessageDisplayDesc d;
  GetList(j, "rect", &d.rect);
  // The optional rectangles stay empty when absent, so that MessageDisplayObject falls back to
  // rect as read from this JSON rather than to a fixed default.
  d.frameRect = OptRect(j, "frameRect");
  GetList(j, "frame", &d.frameWords);
  Get(j, "flags", &d.flags), Get(j, "selection", &d.selection), Get(j, "dataType", &d.dataType);
  Get(j, "mode", &d.mode), Get(j, "marqueeTicks", &d.marqueeTicks), Get(j, "lineGap", &d.lineGap);
  Get(j, "marqueeStep", &d.marqueeStep), Get(j, "direction", &d.direction);
  d.textRect = OptRect(j, "textRect");
  Get(j, "label", &d.label), Get(j, "lowestValue", &d.lowestValue), Get(j, "highestState", &d.highestState);
  Get(j, "bitKind", &d.bitKind), Get(j, "bit", &d.bit);
  if (j.contains("states"))
    for (const json& s : j.at("states")) {
      Known(s, "message state", {"shape", "textY", "linesPerPage"});
      MessageStateDesc m;
      Get(s, "shape", &m.shape), Get(s, "textY", &m.textY), Get(s, "linesPerPage", &m.linesPerPage);
      d.states.push_back(m);
    }
  Get(j, "values", &d.values);
  // The address is the one required key: the display picks its state from the value read there,
  // and no default address would make sense.
  if (!j.contains("address")) Fail("messageDisplay", "expected the address of its value");
  const json& a = j.at("address");
  Known(a, "messageDisplay address", {"link", "devType", "address", "count"});
  Get(a, "link", &d.address.link), Get(a, "devType", &d.address.devType);
  Get(a, "address", &d.address.address), Get(a, "count", &d.address.count);
  return MessageDisplayObject(d);
}

std::vector<uint8_t> ScrollButtonsConfigFrom(const json& j) {
  Known(j, "scrollButtons", {"rect", "frameStyle", "lineColour", "fillColour", "bandColour", "arrowColour", "linked",
                             "vertical", "addDirection", "visibility", "buttons"});
  ScrollButtonsDesc d;
  GetList(j, "rect", &d.rect);
  Get(j, "frameStyle", &d.frameStyle), Get(j, "lineColour", &d.lineColour), Get(j, "fillColour", &d.fillColour);
  Get(j, "bandColour", &d.bandColour), Get(j, "arrowColour", &d.arrowColour), Get(j, "linked", &d.linked);
  // A visibility given as an object is let through here and leaves the index at 0; only a number
  // is stored.
  Get(j, "vertical", &d.vertical), Get(j, "addDirection", &d.addDirection), GetRecordIndex(j, "visibility", &d.visibility);
  if (j.contains("buttons"))
    for (const json& b : j.at("buttons")) {
      Known(b, "scroll button", {"rect", "code", "arrow1", "arrow2"});
      ScrollButtonDesc s;
      GetList(b, "rect", &s.rect);
      Get(b, "code", &s.code);
      s.arrow1 = Points(b, "arrow1", 4);
      s.arrow2 = Points(b, "arrow2", 3);
      d.buttons.push_back(s);
    }
  // The count is stored in a single byte at offset 34, where 256 buttons would be written as 0.
  if (d.buttons.size() > 255) Fail("scrollButtons", "at most 255 buttons");
  return BuildScrollButtonsConfig(d);
}

}  // namespace kq3w
