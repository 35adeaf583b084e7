/*
 * Lays out the configurations of the tab control and the path view and wraps them as touchable
 * engine objects. A tab control is a fixed head followed by one record per tab; macros known only
 * by name are patched into those records in a second step, once their numbers are known. The path
 * view has a fixed size and depends on device addresses, so most of its work is registering
 * descriptors and reads against offsets in its record.
 */
#include "kq3_obj_tabpath.h"

#include <algorithm>
#include <stdexcept>

namespace kq3w {

namespace {

constexpr uint16_t kTabControl = 16, kPathView = 75;
constexpr size_t kTabHead = 84, kTabRec = 68, kPathViewSize = 80;
constexpr uint8_t kRead = 0x80, kWrite = 0x40, kPlainWrite = 16;
constexpr uint16_t kTouchable = 0x4000;
// Room for the states as the engine keeps them (one macro request per possible tab).
constexpr uint32_t kTabState = 8192, kPathState = 96;

void PutRect(std::vector<uint8_t>& b, size_t at, const std::array<int32_t, 4>& r) {
  for (size_t k = 0; k < 4; ++k) PutField(b, at + 4 * k, r[k]);
}

// The tabs' bounding rectangle.
std::array<int32_t, 4> TabsBox(const TabControlDesc& d) {
  // With no tabs the strip collapses onto the top edge, so the default border starts one pixel
  // below it.
  if (d.tabs.empty()) return {d.rect[0], d.rect[1], d.rect[2], d.rect[1]};
  std::array<int32_t, 4> b = d.tabs[0].rect;
  for (const TabDesc& t : d.tabs) {
    b[0] = std::min(b[0], t.rect[0]), b[1] = std::min(b[1], t.rect[1]);
    b[2] = std::max(b[2], t.rect[2]), b[3] = std::max(b[3], t.rect[3]);
  }
  return b;
}

}  // namespace

std::vector<uint8_t> BuildTabControlConfig(const TabControlDesc& d) {
  // The tab count is stored in a single byte at 82.
  if (d.tabs.size() > 255) throw std::invalid_argument("kq3 description: tabControl: at most 255 tabs");
  std::vector<uint8_t> c(kTabHead + kTabRec * d.tabs.size(), 0);
  PutField(c, 0, kTabControl);
  const std::array<int32_t, 4> strip = d.strip.value_or(TabsBox(d));
  PutRect(c, 4, d.rect);
  // The default border and page lie below the strip. For a control of 0, 0, 599, 399 with tabs
  // ending at 29, the border is 0, 30, 599, 399 and the page 1, 31, 598, 398. Tabs placed
  // elsewhere need both rectangles given.
  PutRect(c, 20, d.border.value_or(std::array<int32_t, 4>{d.rect[0], strip[3] + 1, d.rect[2], d.rect[3]}));
  PutRect(c, 36, strip);
  PutRect(c, 52, d.page.value_or(std::array<int32_t, 4>{d.rect[0] + 1, strip[3] + 2, d.rect[2] - 1, d.rect[3] - 1}));
  PutField(c, 68, d.style), PutField(c, 70, d.colour1), PutField(c, 72, d.colour2);
  PutField(c, 74, d.highFill), PutField(c, 76, d.highLabel), PutField(c, 80, d.options);
  c[82] = uint8_t(d.tabs.size());
  for (size_t i = 0; i < d.tabs.size(); ++i) {
    const TabDesc& t = d.tabs[i];
    const size_t at = kTabHead + kTabRec * i;
    PutRect(c, at, t.rect);
    PutField(c, at + 16, t.shape);
    PutField(c, at + 24, t.enterMacro), PutField(c, at + 28, t.bkgMacro), PutField(c, at + 32, t.leaveMacro);
    PutField(c, at + 36, t.bkgParam);
    c[at + 38] = t.backKind;
    PutField(c, at + 40, t.sizeWord);
    for (size_t k = 0; k < 6; ++k) c[at + 44 + k] = t.backRec[k];
  }
  return c;
}

EngineObject TabControlObject(const TabControlDesc& d) {
  EngineObject o;
  o.type = kTabControl;
  o.flags = kTouchable;
  o.config = BuildTabControlConfig(d);
  o.needs.stateBytes = kTabState;
  return o;
}

// Overwrites the macro numbers written by BuildTabControlConfig, so it runs after it and needs the
// tabs in the same order. An empty name keeps the number already there. An unknown name throws,
// leaving the names placed before it patched.
void PlaceTabMacros(std::vector<uint8_t>& config, const std::vector<TabDesc>& tabs,
                    const std::map<std::string, uint32_t>& macros) {
  auto place = [&](size_t at, const std::string& name) {
    if (name.empty()) return;
    const auto it = macros.find(name);
    if (it == macros.end())
      throw std::invalid_argument("kq3 description: tabControl: no screen macro \"" + name + "\"");
    PutField(config, at, it->second);
  };
  // Stops at the first tab whose whole record does not fit in the configuration.
  for (size_t i = 0; i < tabs.size() && kTabHead + kTabRec * (i + 1) <= config.size(); ++i) {
    const size_t at = kTabHead + kTabRec * i;
    place(at + 24, tabs[i].enterName), place(at + 28, tabs[i].bkgName), place(at + 32, tabs[i].leaveName);
  }
}

EngineObject PathViewObject(const PathViewDesc& d) {
  EngineObject o;
  o.type = kPathView;
  o.flags = kTouchable;
  o.config.assign(kPathViewSize, 0);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 0, kPathView);
  PutRect(c, 4, d.view);
  PutRect(c, 20, d.frame.value_or(d.view));
  for (size_t k = 0; k < 3; ++k) PutField(c, 36 + 4 * k, d.frameWords[k]);
  c[48] = d.options, c[49] = d.radius;
  PutField(c, 50, d.background);
  PutField(c, 66, d.crossColour);
  PutField(c, 68, d.slot);
  c[72] = d.loadKind, c[73] = d.loadBit, c[74] = d.clearKind, c[75] = d.clearBit;
  c[76] = d.actionType, c[77] = d.actionOperand;
  // Remains 65535 unless a write action is given, which registers a descriptor for this offset.
  PutField(c, 78, uint16_t{65535});
  ObjNeeds& n = o.needs;
  n.ownIndexAt = 56;
  n.descs.push_back({60, d.block, kRead});
  // Works on a copy so the description stays unchanged. An action already set is kept, and a count
  // is only ever raised: 1 becomes 4, while 6 stays 6.
  ObjAddress point = d.point;  // a plain write of the four words
  if (point.action == 0) point.action = kPlainWrite;
  if (point.count < 4) point.count = 4;
  n.descs.push_back({62, point, kWrite});
  if (d.writeAction) n.descs.push_back({78, *d.writeAction, kWrite});
  n.reads.push_back({d.loadAddress, 6, ReadBytes(d.loadAddress)});
  n.reads.push_back({d.clearAddress, 7, ReadBytes(d.clearAddress)});
  if (d.visibility) NeedVisibility(n, 52, *d.visibility);
  if (d.enable) NeedEnable(n, 54, *d.enable);
  n.stateBytes = kPathState;
  return o;
}

}  // namespace kq3w
