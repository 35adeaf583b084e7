/*
 * Packs a MacroNumericEntryDesc into the 164-byte record of object type 67 plus one 12-byte record
 * per colour, and lists in ObjNeeds what the screen must supply. The bytes are final except for
 * the 16-bit indexes at 104 (the write address) and 106 (the object's own index), which
 * ResolveObjectNeeds patches once the object sits in its screen. That pass also turns the reads
 * into trigger records, carrying the event numbers chosen here.
 */
#include "kq3_obj_mcrnum.h"

#include <cstring>
#include <stdexcept>

namespace kq3w {

namespace {

constexpr uint16_t kType = 67;
constexpr size_t kSize = 164, kColourSize = 12;
constexpr uint8_t kWrite = 0x40;
constexpr uint16_t kTouchable = 0x4000;
// Room for the state as the engine keeps it (pointers included).
constexpr uint32_t kState = 320;

template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) { std::memcpy(b.data() + at, &v, sizeof v); }
void PutRect(std::vector<uint8_t>& b, size_t at, const std::array<int32_t, 4>& r) {
  for (size_t k = 0; k < 4; ++k) Put(b, at + 4 * k, r[k]);
}

}  // namespace

EngineObject MacroNumericEntryObject(const MacroNumericEntryDesc& d) {
  // Ten is the size of outTypes and inTypes, and it keeps the output events 30 to 39 clear of the
  // input events that start at 40.
  if (d.outParams.size() > 10 || d.inParams.size() > 10)
    throw std::invalid_argument("kq3 engine writer: a macro numeric entry takes at most 10 parameters each way");
  EngineObject o;
  o.type = kType;
  o.flags = kTouchable;
  o.config.assign(kSize + kColourSize * d.colours.size(), 0);
  std::vector<uint8_t>& c = o.config;
  Put(c, 0, o.type);
  PutRect(c, 4, d.rect);
  PutRect(c, 20, d.rect);
  for (size_t k = 0; k < 3; ++k) Put(c, 36 + 4 * k, d.frameWords[k]);
  std::memcpy(c.data() + 48, d.format.data(), 8);
  Put(c, 56, d.colourC), Put(c, 58, d.colourD);
  c[60] = d.align, c[61] = d.confirmMode;
  Put(c, 62, d.flags);
  c[64] = d.outConv, c[65] = d.inConv, c[67] = d.colourMode;
  Put(c, 68, d.textWidth);
  c[70] = d.idleTimeout, c[71] = d.inputEnabled;
  Put(c, 72, d.low), Put(c, 76, d.high);
  PutRect(c, 80, d.textRect);
  Put(c, 108, d.label);
  c[114] = uint8_t(d.outParams.size()), c[115] = uint8_t(d.inParams.size());
  Put(c, 116, d.outMacro), Put(c, 120, d.inMacro);
  Put(c, 124, d.outMask), Put(c, 126, d.inMask);
  std::memcpy(c.data() + 128, d.outTypes.data(), 10);
  std::memcpy(c.data() + 140, d.inTypes.data(), 10);
  c[154] = d.outKind, c[155] = d.inKind;
  c[156] = uint8_t(d.colours.size());
  c[157] = d.loginLevel;
  Put(c, 158, d.keypadScreen);
  Put(c, 162, uint16_t{65535});
  for (size_t k = 0; k < d.colours.size(); ++k) {
    // Colour records follow the fixed part directly: colour 0 starts at 164, colour 1 at 176.
    const size_t at = kSize + kColourSize * k;
    Put(c, at, d.colours[k].threshold);
    Put(c, at + 4, d.colours[k].pending), Put(c, at + 6, d.colours[k].idle);
    c[at + 8] = d.colours[k].blink;
  }
  ObjNeeds& n = o.needs;
  n.ownIndexAt = 106;
  n.descs.push_back({104, d.address, kWrite});
  n.reads.push_back({d.address, 1, ReadBytes(d.address)});
  if (d.position) {
    // The count is forced to 2 so that x and y arrive together in one event, whatever count the
    // caller set.
    ObjAddress p = *d.position;
    p.count = 2;
    n.reads.push_back({p, 26, ReadBytes(p)});
  }
  if (d.colourLimits) {
    // The limits lie at consecutive addresses: with colourLimits at 200, event 18 reads 200 and
    // event 19 reads 201, each with count 1.
    ObjAddress upper = *d.colourLimits, lower = *d.colourLimits;
    upper.count = lower.count = 1;
    lower.address += 1;
    n.reads.push_back({upper, 18, ReadBytes(upper)});
    n.reads.push_back({lower, 19, ReadBytes(lower)});
  }
  for (size_t k = 0; k < d.outParams.size(); ++k)
    n.reads.push_back({d.outParams[k], uint16_t(30 + k), ReadBytes(d.outParams[k])});
  for (size_t k = 0; k < d.inParams.size(); ++k)
    n.reads.push_back({d.inParams[k], uint16_t(40 + k), ReadBytes(d.inParams[k])});
  n.timer = true;
  n.stateBytes = kState;
  return o;
}

}  // namespace kq3w
