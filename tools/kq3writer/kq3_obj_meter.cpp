/*
 * Turns the JSON descriptions of a meter and a light ring into engine objects of types 43 and 78.
 * Each builder zeroes a fixed-size record, lets PutGaugeFields place the plain fields by the
 * offsets in its table, and then queues the device reads in the object's needs. The reads and
 * state room only take effect when ResolveObjectNeeds lays the objects out in their screen.
 */
#include "kq3_obj_meter.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "kq3_obj_bar.h"
#include "kq3_obj_needs.h"

namespace kq3w {

namespace {

using nlohmann::json;
using K = GaugeKind;

constexpr size_t kMeterSize = 0xd0, kRingSize = 0x54;
// Room for the run-time states (the engine's records are smaller).
constexpr uint32_t kMeterState = 160, kRingState = 64;

// Fields left out keep the ObjAddress defaults, such as link 0 and count 1. Only the four keys
// below are accepted: a bit or station key is refused as unknown.
ObjAddress AddressFrom(const json& j, const std::string& where) {
  if (!j.is_object()) throw std::invalid_argument("kq3 description: " + where + ": expected an address");
  ObjAddress a;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    const int64_t v = it.value().get<int64_t>();
    if (k == "link") a.link = uint8_t(v);
    else if (k == "devType") a.devType = uint16_t(v);
    else if (k == "address") a.address = uint32_t(v);
    else if (k == "count") a.count = uint16_t(v);
    else throw std::invalid_argument("kq3 description: " + where + ": unknown field \"" + k + "\"");
  }
  return a;
}

// A read of the address named `key`, delivered as `event`.
void NeedRead(EngineObject& o, const json& j, const char* key, uint16_t event) {
  // Each read is optional: without its key the object simply gets no such event.
  if (!j.contains(key)) return;
  const ObjAddress a = AddressFrom(j.at(key), key);
  o.needs.reads.push_back({a, event, ReadBytes(a)});
}

// Offsets are relative to the start of the record. The last field, y, ends at byte 16, so the
// background record at 0xb0 ends where the foreground begins, at 0xc0, and the foreground ends
// exactly at kMeterSize, 0xd0.
void PutPictureRec(std::vector<uint8_t>& b, size_t at, const json& j) {
  PutGaugeFields(b, at, j, "picture record",
                 {{"key", 0, K::U16}, {"fg", 2, K::U16}, {"bg", 4, K::U16}, {"mode", 6, K::U16},
                  {"picture", 10, K::U16}, {"x", 12, K::I16}, {"y", 14, K::I16}});
}

}  // namespace

EngineObject MeterFrom(const json& j) {
  EngineObject o;
  o.type = 43;
  o.config.assign(kMeterSize, 0);
  std::vector<uint8_t>& b = o.config;
  // The type is a small number, so only its low byte is set; the byte after it stays zero from the
  // assign.
  b[0] = 43;
  // The closing list names the keys that have no offset in this table. Each of them is handled by
  // one of the calls below, so a new nested key needs an entry there as well as its own call.
  PutGaugeFields(b, 0, j, "meter",
                 {{"rect", 4, K::RECT}, {"frameWord", 0x14, K::U32}, {"frameColour", 0x18, K::U32},
                  {"frameColour2", 0x1c, K::U32}, {"dialRect", 0x20, K::RECT}, {"startAngle", 0x30, K::I32},
                  {"halfWidth", 0x34, K::I32}, {"length", 0x38, K::I32}, {"shape", 0x3c, K::I32},
                  {"needleColour", 0x48, K::U16}, {"highColour", 0x4a, K::U16}, {"lowColour", 0x4c, K::U16},
                  {"pivotColour", 0x50, K::U16}, {"mode", 0x52, K::U8}, {"flags", 0x54, K::U16},
                  {"dataType", 0x56, K::U8}, {"style", 0x57, K::U8}, {"startValue", 0x58, K::F32},
                  {"endValue", 0x5c, K::F32}, {"low", 0x60, K::I32}, {"high", 0x64, K::I32},
                  {"highOffset", 0x68, K::F32}, {"lowOffset", 0x6c, K::F32}, {"visibility", 0x70, K::U16},
                  {"pointColour", 0x72, K::U16}},
                 {"dial", "background", "foreground", "value", "highAddress", "lowAddress", "range"});
  if (j.contains("dial")) PutDialScaleRecord(b, 0x74, j.at("dial"));
  if (j.contains("background")) PutPictureRec(b, 0xb0, j.at("background"));
  if (j.contains("foreground")) PutPictureRec(b, 0xc0, j.at("foreground"));
  // The value (or mode 1's geometry block), the limits and the device range.
  NeedRead(o, j, "value", 1);
  // The event number tells the object which value has arrived. The length comes from the address's
  // count, so a range of two words needs count 2 in the JSON and delivers 4 bytes.
  NeedRead(o, j, "highAddress", 11);
  NeedRead(o, j, "lowAddress", 12);
  NeedRead(o, j, "range", 21);
  o.needs.stateBytes = kMeterState;
  return o;
}

EngineObject LightRingFrom(const json& j) {
  EngineObject o;
  o.type = 78;
  o.config.assign(kRingSize, 0);
  std::vector<uint8_t>& b = o.config;
  b[0] = 78;
  PutGaugeFields(b, 0, j, "lightRing",
                 {{"rect", 4, K::RECT}, {"cx", 0x14, K::I32}, {"cy", 0x18, K::I32}, {"ringRadius", 0x1c, K::I32},
                  {"borderRadius1", 0x20, K::I32}, {"borderRadius2", 0x24, K::I32}, {"ringWidth", 0x28, K::I32},
                  {"borderWidth", 0x2c, K::I32}, {"distance", 0x30, K::I32}, {"lamps", 0x34, K::I32},
                  {"lampOffset", 0x38, K::I32}, {"words32", 0x3c, K::U8}, {"ringColour", 0x3e, K::U16},
                  {"borderColour", 0x40, K::U16}, {"visibility", 0x42, K::U16}, {"offPicture", 0x46, K::U16},
                  {"onPicture", 0x48, K::U16}, {"blinkPicture", 0x4a, K::U16}, {"offKey", 0x4c, K::U16},
                  {"onKey", 0x4e, K::U16}, {"blinkKey", 0x50, K::U16}, {"start", 0x52, K::U8}},
                 {"words"});
  // One event carries all three values. The count stays 1 when the JSON leaves it out, so the
  // description must ask for enough words to cover them.
  NeedRead(o, j, "words", 50);  // mode, speed, position
  // The index field sits between visibility at 0x42 and offPicture at 0x46; it is kept out of the
  // JSON table because the value is known only when the screen is laid out.
  o.needs.ownIndexAt = 0x44;
  o.needs.timer = true;
  o.needs.stateBytes = kRingState;
  return o;
}

}  // namespace kq3w
