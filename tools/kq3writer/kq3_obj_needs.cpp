/*
 * Joins finished object configurations to the tables of their screens. Builders record what they
 * need in ObjNeeds, and ResolveObjectNeeds walks the screens, appends the descriptors, condition
 * records, triggers, timer entries and hotkeys, and writes the resulting indexes back into the
 * configurations. Object indexes are positions in the screen's list, so the list must be complete
 * and in its final order beforehand. The link data cache is shared by all screens, while state
 * room is counted per screen.
 */
#include "kq3_obj_needs.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "kq3_engine.h"

namespace kq3w {

namespace {

constexpr uint8_t kRead = 0x80;
constexpr uint8_t kPanelTask = 1;  // reads are answered to PanelTask

std::vector<uint8_t> DescBytes(const ObjAddress& a, uint8_t access) {
  std::vector<uint8_t> d(48, 0);
  d[0] = access;
  d[2] = a.link;
  d[3] = kPanelTask;
  std::memcpy(&d[4], &a.station, 2);
  std::memcpy(&d[6], &a.devType, 2);
  std::memcpy(&d[8], &a.address, 4);
  d[15] = a.bit;
  std::memcpy(&d[16], &a.count, 2);
  d[18] = a.action;
  return d;
}

// Throws rather than cut an index above 65535 or write past the end of the configuration.
void Patch16(std::vector<uint8_t>& cfg, size_t at, size_t value) {
  if (value > 0xFFFF || at + 2 > cfg.size()) throw std::invalid_argument("kq3 engine writer: an object index field");
  const uint16_t v = static_cast<uint16_t>(value);
  std::memcpy(cfg.data() + at, &v, 2);
}

// Index of the record in a table whose index 0 means none (a blank first record is put in).
size_t AddRecord(std::vector<std::array<uint8_t, 8>>& table, const std::array<uint8_t, 8>& rec) {
  if (table.empty()) table.push_back({});
  table.push_back(rec);
  return table.size() - 1;
}

void ResolveScreen(EngineScreen& s, uint32_t& cache) {
  // Objects the caller placed keep the room the screen gives; the others' states go behind it.
  bool placed = false;
  for (const EngineObject& o : s.objects) placed = placed || o.needs.stateBytes == 0;
  uint32_t stateEnd = placed ? s.areaSize : 0;
  // An object may have both a size and a given offset. Its end counts too, so that new states are
  // not laid over it.
  for (const EngineObject& o : s.objects)
    if (o.needs.stateBytes && o.stateOffset) stateEnd = std::max(stateEnd, o.stateOffset + o.needs.stateBytes);
  for (size_t i = 0; i < s.objects.size(); ++i) {
    EngineObject& o = s.objects[i];
    const ObjNeeds& n = o.needs;
    if (n.ownIndexAt) Patch16(o.config, *n.ownIndexAt, i);
    for (const ObjNeeds::Desc& d : n.descs) {
      Patch16(o.config, d.at, s.devAddrDescs.size());
      s.devAddrDescs.push_back(DescBytes(d.address, d.access));
    }
    if (n.visibility) Patch16(o.config, n.visibility->at, AddRecord(s.condRecs, n.visibility->bytes));
    if (n.enable) Patch16(o.config, n.enable->at, AddRecord(s.enableConds, n.enable->bytes));
    for (const ObjNeeds::Read& r : n.reads) {
      // Links are indexed by number, so a first read on link 3 grows the list to four entries.
      if (s.links.size() <= r.address.link) s.links.resize(r.address.link + 1u);
      LinkTriggers& lt = s.links[r.address.link];
      // readA is the number of read records at the head of the list. A read appended behind
      // records of another sort would fall outside that count, so the mix is refused.
      if (lt.readA != lt.a.size())
        throw std::invalid_argument("kq3 engine writer: object reads after records not read from the link");
      TriggerRec t;
      t.access = kRead;
      t.link = r.address.link;
      t.reply = kPanelTask;
      t.devType = r.address.devType;
      t.address = r.address.address;
      t.bit = r.address.bit;
      t.count = r.address.count;
      t.cacheOffset = cache;
      // Both indexes are taken just before their push. The trigger thus points at its own
      // triggerValues entry, and that entry at the binding naming the object, event and cache
      // bytes.
      t.valueIndex = static_cast<uint32_t>(s.triggerValues.size());
      s.triggerValues.push_back({1, static_cast<uint16_t>(s.cacheBindings.size())});
      s.cacheBindings.push_back({static_cast<uint16_t>(i), r.event, cache, r.length});
      // Each slot is rounded up to 4 bytes to keep the next one aligned: a 1-byte read takes 4, a
      // 6-byte read takes 8.
      cache += (r.length + 3u) & ~3u;
      lt.a.push_back(t);
      lt.readA = static_cast<uint16_t>(lt.a.size());
    }
    if (n.timer && std::find(s.timerObjs.begin(), s.timerObjs.end(), uint16_t(i)) == s.timerObjs.end())
      s.timerObjs.push_back(static_cast<uint16_t>(i));
    if (n.key) s.hotkeys.push_back({*n.key, static_cast<uint16_t>(i)});
    // An offset of 0 means not placed yet. States start on multiples of 8: after one that ends at
    // 164, the next begins at 168.
    if (n.stateBytes && o.stateOffset == 0) {
      o.stateOffset = (stateEnd + 7u) & ~7u;
      stateEnd = o.stateOffset + n.stateBytes;
    }
  }
  // The area only grows, so a larger size set by the caller is kept.
  s.areaSize = std::max(s.areaSize, stateEnd);
}

}  // namespace

// The first matching case decides. A local bit type with count 20 gives (20 + 15) / 16 * 2 = 4
// bytes, whole words; the word case treats count 0 as 1.
uint16_t ReadBytes(const ObjAddress& a) {
  if (a.link == 0 && a.devType >= 256 && a.devType <= 265) return 1;                    // one bit of a word
  if (a.link == 0 && a.devType >= 512 && a.devType <= 521) return uint16_t((a.count + 15) / 16 * 2);
  if (a.link != 0 && a.devType == 1) return std::max<uint16_t>(a.count, 1);  // the simulation's bit image
  return uint16_t(2 * std::max<uint16_t>(a.count, 1));
}

std::array<uint8_t, 8> VisibilityRecord(const VisibilityDef& v) {
  return {0, v.value, v.security, v.level, v.bitTest, v.bit, 0, 0};
}

// The order differs from the visibility record: byte 0 holds needs, and there is no security byte,
// so level and the bit fields sit one place earlier.
std::array<uint8_t, 8> EnableRecord(const EnableDef& e) { return {e.needs, e.value, e.level, e.bitTest, e.bit, 0, 0, 0}; }

// The record index is patched at `at`; the read is added only when there is a control address to
// watch.
void NeedVisibility(ObjNeeds& n, size_t at, const VisibilityDef& v) {
  n.visibility = ObjNeeds::Rec{at, VisibilityRecord(v)};
  if (v.address) n.reads.push_back({*v.address, 5, ReadBytes(*v.address)});
}

void NeedEnable(ObjNeeds& n, size_t at, const EnableDef& e) {
  n.enable = ObjNeeds::Rec{at, EnableRecord(e)};
  if (e.address) n.reads.push_back({*e.address, 4, ReadBytes(*e.address)});
}

// Leaves *out untouched when the key is absent or holds an object, so the caller's default stands.
// Negative numbers and 65536 are refused, and so is a json value built in C++ from a signed int,
// since the test is for the unsigned kind.
void GetRecordIndex(const nlohmann::json& j, const char* key, uint16_t* out) {
  if (!j.contains(key) || j.at(key).is_object()) return;
  if (!j.at(key).is_number_unsigned() || j.at(key).get<uint64_t>() > 0xFFFF)
    throw std::invalid_argument(std::string("kq3 description: ") + key + ": expected a record index or its fields");
  *out = j.at(key).get<uint16_t>();
}

// Call it once per EngineParts: a second pass would append the descriptors, records and reads
// again. One cursor runs through both screen lists, so no two reads share cache bytes; with 10
// bytes already taken, the first read goes to 12.
void ResolveObjectNeeds(EngineParts& e) {
  uint32_t cache = (e.cacheBytes + 3u) & ~3u;
  for (auto* list : {&e.screens, &e.sysScreens})
    for (EngineScreen& s : *list) ResolveScreen(s, cache);
  e.cacheBytes = cache;
}

}  // namespace kq3w
