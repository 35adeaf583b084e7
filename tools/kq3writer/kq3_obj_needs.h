#pragma once
// What an object built by name needs from its screen besides its configuration: its own index,
// the device addresses it writes (DevAddrDesc indexes in its configuration), the reads that keep
// it live (trigger records bound to it with an event), its visibility and enable records, a
// place in the timer list and a key binding. ResolveObjectNeeds lays these out in the screens'
// tables and patches the indexes into the configurations.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace kq3w {

struct EngineParts;

// One device address: link 0 is the panel's own memory.
struct ObjAddress {
  uint8_t link = 0;
  uint16_t devType = 0;
  uint32_t address = 0;
  uint8_t bit = 0;     // the bit of a bit-in-word type (DevAddrDesc byte 15)
  uint16_t count = 1;
  uint16_t station = 0;  // the station of a link with stations (DevAddrDesc byte 4)
  uint8_t action = 0;    // the value action done on the read value before the write (byte 18)
};

struct ObjNeeds {
  // A DevAddrDesc of the screen whose 16-bit index goes to configuration offset `at`.
  struct Desc { size_t at; ObjAddress address; uint8_t access; };
  // A read of `length` bytes delivered to the object as `event`.
  struct Read { ObjAddress address; uint16_t event; uint16_t length; };
  // An 8-byte record of a screen table whose 16-bit index goes to offset `at`.
  struct Rec { size_t at; std::array<uint8_t, 8> bytes; };
  std::optional<size_t> ownIndexAt;  // where the object's own index goes
  std::vector<Desc> descs;
  std::vector<Read> reads;
  std::optional<Rec> visibility, enable;
  bool timer = false;
  std::optional<uint16_t> key;  // a key code bound to the object
  uint32_t stateBytes = 0;      // room for its state when the caller gave no state offset
};

// Bytes a read of the address delivers (local bit types 1, the simulation's bit image one a bit,
// words two each).
uint16_t ReadBytes(const ObjAddress& a);

// A condition record's control address and fields, as the visibility and enable records keep
// them (the Parts' names); without an address only the user level decides.
struct VisibilityDef {
  uint8_t value = 1, security = 0, level = 0, bitTest = 0, bit = 0;
  std::optional<ObjAddress> address;
};
struct EnableDef {
  uint8_t needs = 1;  // bit 0 interlock, bit 1 user level
  uint8_t value = 1, level = 0, bitTest = 0, bit = 0;
  std::optional<ObjAddress> address;
};
// Their 8-byte records.
std::array<uint8_t, 8> VisibilityRecord(const VisibilityDef& v);
std::array<uint8_t, 8> EnableRecord(const EnableDef& e);
// Their records and reads (events 5 and 4) for an object whose index fields are at `at`.
void NeedVisibility(ObjNeeds& n, size_t at, const VisibilityDef& v);
void NeedEnable(ObjNeeds& n, size_t at, const EnableDef& e);

// A visibility or enable record index given as a number; an object naming the record's fields
// leaves the index to the screen, which builds the record (NeedVisibility, NeedEnable).
void GetRecordIndex(const nlohmann::json& j, const char* key, uint16_t* out);

// A little-endian field of a configuration.
template <typename T>
void PutField(std::vector<uint8_t>& cfg, size_t at, T v) {
  std::memcpy(cfg.data() + at, &v, sizeof v);
}

// Lays out every screen's object needs; trigger data goes to the link data cache after the
// bytes already taken (cacheBytes grows).
void ResolveObjectNeeds(EngineParts& e);

// An object's device address from its JSON description ("link", "devType", "address", "bit",
// "count", "station").
ObjAddress ObjectAddressFrom(const nlohmann::json& j, std::string_view where);

}  // namespace kq3w
