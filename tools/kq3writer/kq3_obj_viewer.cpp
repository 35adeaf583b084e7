/*
 * Builds the picture viewer and the hosted view straight from JSON, without a description struct
 * between. A table of key, byte offset and field kind drives the copying into the record; defaults
 * that depend on other fields are then filled in from the record itself. The viewer also appends
 * its shape list and collects device addresses in its needs, while the hosted view needs only room
 * for its state.
 */
#include "kq3_obj_viewer.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "kq3_obj_bar.h"
#include "kq3_obj_needs.h"

namespace kq3w {

namespace {

using nlohmann::json;
using K = GaugeKind;

// The viewer's size is its fixed part only; shape numbers are appended after byte 104.
constexpr size_t kViewerSize = 104, kHostedSize = 76;
constexpr uint32_t kViewerState = 160, kHostedState = 32;
constexpr uint8_t kRead = 0x80, kWrite = 0x40;


}  // namespace

EngineObject PictureViewerFrom(const json& j) {
  EngineObject o;
  o.type = 46;
  o.config.assign(kViewerSize, 0);
  std::vector<uint8_t>& b = o.config;
  // The last list names the keys that are handled by the code further down instead of by the
  // table.
  PutGaugeFields(b, 0, j, "pictureViewer",
                 {{"rect", 4, K::RECT}, {"frameRect", 20, K::RECT}, {"frameWord", 36, K::U32},
                  {"colourWord", 40, K::U32}, {"spareWord", 44, K::U32}, {"viewWidth", 48, K::I32},
                  {"viewHeight", 52, K::I32}, {"frameShown", 58, K::U8}, {"kind", 59, K::U8},
                  {"dataType", 60, K::U8}, {"options", 61, K::U8}, {"ticksPerState", 62, K::U8},
                  {"content", 68, K::RECT}, {"label", 84, K::U16}, {"visibility", 86, K::U16},
                  {"bitKind", 88, K::U8}, {"bitNo", 89, K::U8}, {"nameLength", 100, K::U16}},
                 {"shapes", "address", "nameAddress", "resetAddress"});
  // The frame defaults to rect by copying bytes 4 to 19 over 20 to 35, so this must come after the
  // table has written rect. The content rectangle at 68 gets the same treatment.
  if (!j.contains("frameRect")) std::copy(b.begin() + 4, b.begin() + 20, b.begin() + 20);
  if (!j.contains("content")) std::copy(b.begin() + 4, b.begin() + 20, b.begin() + 68);
  if (j.contains("shapes")) {
    const json& s = j.at("shapes");
    if (!s.is_array()) throw std::invalid_argument("kq3 description: pictureViewer: shapes: expected a list");
    // The count sits in the fixed part and the numbers follow it: three shapes store 3 at 56, fill
    // offsets 104, 108 and 112, and make the record 116 bytes long.
    PutField<uint16_t>(b, 56, uint16_t(s.size()));
    for (const json& v : s) {
      const uint32_t shape = v.get<uint32_t>();
      const size_t at = b.size();
      b.resize(at + 4);
      PutField<uint32_t>(b, at, shape);
    }
  }
  if (j.contains("address")) {
    const ObjAddress a = ObjectAddressFrom(j.at("address"), "address");
    o.needs.reads.push_back({a, 1, ReadBytes(a)});
  }
  if (j.contains("nameAddress")) o.needs.descs.push_back({96, ObjectAddressFrom(j.at("nameAddress"), "nameAddress"), kRead});
  if (j.contains("resetAddress"))
    o.needs.descs.push_back({98, ObjectAddressFrom(j.at("resetAddress"), "resetAddress"), kWrite});
  o.needs.ownIndexAt = 90;
  // Taken from the options byte in the record, so an absent "options" reads as zero and asks for
  // no timer.
  o.needs.timer = (b[61] & 1) != 0;
  o.needs.stateBytes = kViewerState;
  return o;
}

// "enable" and "visibility" are copied as ready record indexes; no condition is registered in the
// needs for them.
EngineObject HostedViewFrom(const json& j) {
  EngineObject o;
  o.type = 70;
  o.config.assign(kHostedSize, 0);
  std::vector<uint8_t>& b = o.config;
  PutGaugeFields(b, 0, j, "hostedView",
                 {{"rect", 4, K::RECT}, {"frameRect", 20, K::RECT}, {"frameWord", 36, K::U32},
                  {"colourWord", 40, K::U32}, {"spareWord", 44, K::U32}, {"enable", 60, K::U16},
                  {"visibility", 62, K::U16}});
  if (!j.contains("frameRect")) std::copy(b.begin() + 4, b.begin() + 20, b.begin() + 20);
  o.needs.stateBytes = kHostedState;
  return o;
}

}  // namespace kq3w
