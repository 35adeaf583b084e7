/*
 * Builds the toggle switch, multi-state switch, option list (with its hotkey variant) and radio
 * buttons as engine objects, both from descriptions and from JSON. ChoiceObjectFrom wraps the JSON
 * in a Fields reader and picks a reader function by key; that function fills a description and
 * hands it to the matching object builder. The builder lays out the configuration and records the
 * needs, whose offsets point into it. An option list with a pop-up builds a second, inner list and
 * embeds its bytes in its own configuration. Fields notes the keys asked for and refuses leftovers
 * when it is destroyed.
 */
#include "kq3_obj_choice.h"

#include "kq3_obj_msgdisp.h"
#include "kq3_obj_scroll.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace kq3w {

namespace {

using nlohmann::json;

constexpr uint16_t kToggle = 22, kMulti = 57, kList = 24, kListHotkey = 60, kRadio = 29;
constexpr uint8_t kWrite = 0x40;
constexpr uint16_t kTouchable = 0x4000;
constexpr uint16_t kNone = 65535;
// The kind that carries a value table, one 32-bit entry per item, behind the rest of the
// configuration.
constexpr uint8_t kTableKind = 3;
// Room for the states as the engine keeps them (pointers included).
constexpr uint32_t kToggleState = 48, kMultiState = 48, kListState = 128, kRadioState = 48;
constexpr size_t kStyleBytes = 72, kItemBytes = 48, kSegmentBytes = 20;
// The pop-up's list part follows the first 52 bytes of the list style record; its scroll
// controls lie at fixed distances from its start, the bar's own index is 3 in the pop-up.
constexpr size_t kPartAfterStyle = 52, kPartRoom = 512, kUpAt = 512, kDownAt = 608, kBarAt = 704, kPartEnd = POPUP_LIST_LAYOUT_BYTES;
// The space between the up and down controls, 608 - 512 = 96 bytes, is the limit applied to both
// button blocks.
constexpr size_t kButtonsRoom = kDownAt - kUpAt;
constexpr uint16_t kPopupBarIndex = 3;
constexpr uint16_t kOptScrollGroup = 0x0004;

void PutRect(std::vector<uint8_t>& b, size_t at, const std::array<int32_t, 4>& r) {
  for (size_t k = 0; k < 4; ++k) PutField(b, at + 4 * k, r[k]);
}

// Writes t.size() entries without looking at the room, so callers first resize the table to the
// item count for which they allocated.
void PutTable(std::vector<uint8_t>& b, size_t at, const std::vector<uint32_t>& t) {
  for (size_t k = 0; k < t.size(); ++k) PutField(b, at + 4 * k, t[k]);
}

// The value read back as event 1: a 32-bit data type reads two words.
ObjAddress ValueRead(ObjAddress a, uint8_t dataType) {
  // A larger count is kept: with data type 5 a count of 1 becomes 2 and a count of 4 stays 4,
  // while data type 2 leaves the count alone.
  if (dataType == 1 || dataType == 3 || dataType == 5 || dataType == 6) a.count = std::max<uint16_t>(a.count, 2);
  return a;
}

// Only the read is widened for 32-bit types; the write descriptor keeps the address as described.
void NeedValue(ObjNeeds& n, size_t descAt, const ObjAddress& a, uint8_t dataType) {
  n.descs.push_back({descAt, a, kWrite});
  const ObjAddress r = ValueRead(a, dataType);
  n.reads.push_back({r, 1, ReadBytes(r)});
}

// The enable offset comes first in the parameters and the visibility offset second; swapping them
// would put each condition into the other's field. An absent condition leaves its field zero.
void NeedConditions(ObjNeeds& n, size_t enableAt, size_t visAt, const std::optional<EnableDef>& e,
                    const std::optional<VisibilityDef>& v) {
  if (v) NeedVisibility(n, visAt, *v);
  if (e) NeedEnable(n, enableAt, *e);
}

}  // namespace

EngineObject ToggleSwitchObject(const ToggleSwitchDesc& d) {
  EngineObject o;
  o.type = kToggle;
  o.flags = kTouchable;
  o.config.assign(104, 0);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 0, o.type);
  PutRect(c, 4, d.rect);
  PutFrameBlock(c, d.rect, d.frame);
  c[48] = d.holdTime, c[49] = d.confirmKind, c[51] = d.stackFlags;
  // Without a touch area of its own, the switch reacts over its whole rectangle.
  PutRect(c, 52, d.touch.value_or(d.rect));
  for (size_t k = 0; k < 2; ++k) PutField(c, 72 + 4 * k, d.shapes[k]), PutField(c, 80 + 4 * k, d.macros[k]);
  PutField(c, 88, d.label);
  PutField(c, 96, d.options);
  c[98] = d.loginLevel, c[100] = d.actionWidth, c[101] = d.actionBit, c[102] = d.bitKind, c[103] = d.shownBit;
  ObjNeeds& n = o.needs;
  n.ownIndexAt = 70;
  n.descs.push_back({68, d.address, kWrite});
  n.reads.push_back({d.address, 1, ReadBytes(d.address)});
  NeedConditions(n, 90, 92, d.enable, d.visibility);
  n.timer = true;  // the blink ticks
  n.stateBytes = kToggleState;
  return o;
}

EngineObject MultiStateSwitchObject(const MultiStateSwitchDesc& d) {
  // The count is stored in a single byte at offset 60, hence the upper limit of 255.
  if (d.segments.empty() || d.segments.size() > 255) throw std::invalid_argument("kq3 engine writer: 1 to 255 segments");
  EngineObject o;
  o.type = kMulti;
  o.flags = kTouchable;
  const size_t n = d.segments.size();
  // Three segments of kind 3 take 80 + 3 * 20 + 3 * 4 = 152 bytes, with the table starting at 140.
  // Other kinds end after the segments.
  o.config.assign(80 + kSegmentBytes * n + (d.kind == kTableKind ? 4 * n : 0), 0);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 0, o.type);
  PutRect(c, 4, d.rect);
  PutFrameBlock(c, d.rect, d.frame);
  PutField(c, 48, d.separatorColour);
  PutField(c, 50, d.currentBack);
  PutField(c, 52, d.currentText);
  c[56] = d.holdTime;
  PutField(c, 58, d.options);
  c[60] = uint8_t(n), c[61] = d.dataType, c[62] = d.direction, c[63] = d.kind;
  PutField(c, 66, d.label);
  for (size_t i = 0; i < n; ++i) {
    // A segment is a 16-byte rectangle followed by its 4-byte shape, which makes up the stride of
    // 20.
    PutRect(c, 80 + kSegmentBytes * i, d.segments[i].rect);
    PutField(c, 80 + kSegmentBytes * i + 16, d.segments[i].shape);
  }
  if (d.kind == kTableKind) {
    std::vector<uint32_t> t = d.table;
    // A short table is filled up with zeros and a long one cut, so it always matches the segment
    // count.
    t.resize(n);
    PutTable(c, 80 + kSegmentBytes * n, t);
  }
  ObjNeeds& need = o.needs;
  need.ownIndexAt = 74;
  NeedValue(need, 64, d.address, d.dataType);
  NeedConditions(need, 68, 70, d.enable, d.visibility);
  need.stateBytes = kMultiState;
  return o;
}

namespace {

// The pop-up's list part: the opener's items on a style-1 list.
std::vector<uint8_t> PopupListPart(const OptionListDesc& d) {
  // The caller must have checked that the pop-up exists. The inner description leaves its own
  // popup empty, which is what stops OptionListObject from nesting any further.
  const PopupListDef& p = *d.popup;
  OptionListDesc l;
  l.rect = p.rect, l.frame = p.frame, l.listRect = p.listRect, l.listStyle = p.listStyle;
  l.kind = d.kind, l.log = d.log, l.dataType = d.dataType, l.style = 1;
  l.items = d.items, l.table = d.table, l.address = d.address;
  // The scroll group option is switched on as soon as the pop-up has controls, whatever the
  // description's own options say.
  l.options = uint16_t(p.options | (p.controls.Any() ? kOptScrollGroup : 0));
  // Only the inner configuration is kept. The needs of the inner list are dropped, so the opener
  // has to register the descriptor for the embedded address itself.
  return PopupListLayout(OptionListObject(l).config, p.controls);
}

}  // namespace

// Expands a list configuration to the fixed pop-up layout: the list in the first 512 bytes, then
// up buttons, down buttons and bar at their fixed places. The result has the same length with or
// without controls, so offsets behind it don't depend on them.
std::vector<uint8_t> PopupListLayout(std::vector<uint8_t> part, const PopupControlsDef& p) {
  // An inner list needs 176 bytes plus 4 per item, or 8 per item with a table. That allows 84
  // items without a table and 42 with one.
  if (part.size() > kPartRoom) throw std::invalid_argument("kq3 engine writer: a pop-up list has too many items");
  part.resize(kPartEnd, 0);
  if (!p.Any()) return part;
  // A partial set is refused, because the three controls work on the list as a group.
  if (p.upButtons.empty() || p.downButtons.empty() || !p.bar)
    throw std::invalid_argument("kq3 engine writer: a pop-up list has up and down buttons and a bar, or none");
  if (p.upButtons.size() > kButtonsRoom || p.downButtons.size() > kButtonsRoom)
    throw std::invalid_argument("kq3 engine writer: a pop-up list's scroll buttons have one button each");
  std::copy(p.upButtons.begin(), p.upButtons.end(), part.begin() + kUpAt);
  std::copy(p.downButtons.begin(), p.downButtons.end(), part.begin() + kDownAt);
  // This has to come after the copies, which would otherwise bring back the link values of the
  // button blocks.
  for (size_t at : {kUpAt, kDownAt}) PutField(part, at + 30, uint16_t(0));  // linked to the list
  ScrollBarDesc b;
  std::copy(p.bar->begin(), p.bar->end(), b.rect);
  b.background = p.barBackground, b.thumbColour = p.barThumbColour;
  // Index 0 binds the bar to the list, the same index the two button blocks were just given.
  b.boundIndex = 0, b.ownIndex = kPopupBarIndex;
  const std::vector<uint8_t> bar = BuildScrollBarConfig(b);
  std::copy(bar.begin(), bar.end(), part.begin() + kBarAt);
  return part;
}

// A null pointer means the key was absent and leaves that control or colour at its default.
// Whether the set is complete is not checked here but later, in PopupListLayout.
PopupControlsDef PopupControlsFrom(const json* up, const json* down, const json* bar, const json* background,
                                   const json* thumb) {
  PopupControlsDef c;
  if (up) c.upButtons = ScrollButtonsConfigFrom(*up);
  if (down) c.downButtons = ScrollButtonsConfigFrom(*down);
  if (bar) {
    // Unlike the rectangles read through Fields, which may be shorter, the bar must have exactly
    // four numbers.
    if (!bar->is_array() || bar->size() != 4) throw std::invalid_argument("kq3 description: bar: expected 4 numbers");
    std::array<int32_t, 4> r{};
    for (size_t k = 0; k < 4; ++k) r[k] = (*bar)[k].get<int32_t>();
    c.bar = r;
  }
  if (background) c.barBackground = background->get<uint16_t>();
  if (thumb) c.barThumbColour = thumb->get<uint32_t>();
  return c;
}

EngineObject OptionListObject(const OptionListDesc& d) {
  EngineObject o;
  o.type = d.hotkey ? kListHotkey : kList;
  if (!d.hotkey) o.flags = kTouchable;
  // The style record follows the items, so its place depends on their number: three items put it
  // at 104 + 12 = 116 and a pop-up part at 168.
  const size_t n = d.items.size(), styleAt = 104 + 4 * n, partAt = styleAt + kPartAfterStyle;
  // Without a pop-up the table follows the 72-byte style record, at 188 for three items. With one
  // it follows the whole pop-up layout, which starts inside that record and replaces its last 20
  // bytes.
  const size_t tableAt = d.popup ? partAt + POPUP_LIST_LAYOUT_BYTES : styleAt + kStyleBytes;
  o.config.assign(tableAt + (d.kind == kTableKind ? 4 * n : 0), 0);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 0, o.type);
  PutRect(c, 4, d.rect);
  PutFrameBlock(c, d.rect, d.frame);
  c[51] = d.kind, c[52] = d.holdTime, c[54] = d.log, c[55] = d.dataType, c[57] = d.style;
  // The two computed offsets are stored in the configuration itself, so a reader can find the
  // style record and table without knowing the item count. The table offset is written even when
  // the kind has no table.
  PutField(c, 58, uint16_t(styleAt));
  PutField(c, 60, uint16_t(tableAt));
  PutField(c, 68, d.options);
  PutField(c, 70, uint16_t(n));
  PutRect(c, 72, d.listRect);
  PutField(c, 90, d.label);
  c[98] = d.stackFlags, c[99] = d.cellAlign, c[100] = d.actionWidth, c[101] = d.actionBit;
  // Stands for no write action; the descriptor registered for offset 102 below belongs to the same
  // field.
  PutField(c, 102, kNone);
  PutTable(c, 104, d.items);
  const ListStyleDef& s = d.listStyle;
  PutField(c, styleAt + 2, s.colourA);
  PutField(c, styleAt + 4, s.colourB);
  PutField(c, styleAt + 6, s.rowHeight);
  PutRect(c, styleAt + 8, s.buttonRect);
  for (size_t k = 0; k < 3; ++k) PutField(c, styleAt + 24 + 4 * k, s.buttonWords[k]);
  PutField(c, styleAt + 36, s.cellHeight);
  PutField(c, styleAt + 40, s.cellWidth);
  PutField(c, styleAt + 44, s.rows);
  PutField(c, styleAt + 48, s.columns);
  // With a pop-up list, its rectangle stands where the list size is read.
  if (d.popup) {
    const std::vector<uint8_t> part = PopupListPart(d);
    // The part's own rectangle lies 4 bytes in, at styleAt + 52 + 4 = styleAt + 56, which is the
    // place the other branch uses for popupRect. With a pop-up list, popupRect is therefore
    // ignored.
    std::copy(part.begin(), part.end(), c.begin() + partAt);
  } else {
    PutRect(c, styleAt + 56, s.popupRect);
  }
  if (d.kind == kTableKind) {
    std::vector<uint32_t> t = d.table;
    t.resize(n);
    PutTable(c, tableAt, t);
  }
  ObjNeeds& need = o.needs;
  need.ownIndexAt = 64;
  NeedValue(need, 88, d.address, d.dataType);
  // The embedded list keeps its address field at offset 88 like any list, so the same address is
  // registered a second time, relative to the part.
  if (d.popup) need.descs.push_back({partAt + 88, d.address, kWrite});
  if (d.writeAction) need.descs.push_back({102, *d.writeAction, kWrite});
  NeedConditions(need, 92, 94, d.enable, d.visibility);
  // The hotkey variant gets neither a timer here nor the touchable flag above.
  need.timer = !d.hotkey;
  need.key = d.key;
  need.stateBytes = kListState;
  return o;
}

EngineObject RadioButtonsObject(const RadioButtonsDesc& d) {
  // The item count goes into one byte at offset 38, and an empty group is refused.
  if (d.items.empty() || d.items.size() > 255) throw std::invalid_argument("kq3 engine writer: 1 to 255 radio items");
  EngineObject o;
  o.type = kRadio;
  o.flags = kTouchable;
  const size_t n = d.items.size();
  // Two items of kind 3 take 60 + 2 * 48 + 2 * 4 = 164 bytes, with the table at 156.
  o.config.assign(60 + kItemBytes * n + (d.kind == kTableKind ? 4 * n : 0), 0);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 0, o.type);
  PutRect(c, 4, d.rect);
  PutField(c, 20, d.frameStyle);
  PutField(c, 22, d.lineColour);
  PutField(c, 24, d.bandColour);
  PutField(c, 26, d.colour1);
  PutField(c, 28, d.colour2);
  c[34] = d.holdTime;
  PutField(c, 36, d.options);
  c[38] = uint8_t(n), c[39] = d.dataType, c[42] = d.kind;
  PutField(c, 50, d.label);
  c[56] = d.actionWidth, c[57] = d.actionBit;
  PutField(c, 58, kNone);
  for (size_t i = 0; i < n; ++i) {
    // An item's 48 bytes are two rectangles of 16, three indicator words and the shape at 44.
    const size_t at = 60 + kItemBytes * i;
    PutRect(c, at, d.items[i].rect);
    PutRect(c, at + 16, d.items[i].indicator);
    for (size_t k = 0; k < 3; ++k) PutField(c, at + 32 + 4 * k, d.items[i].indicatorWords[k]);
    PutField(c, at + 44, d.items[i].shape);
  }
  if (d.kind == kTableKind) {
    std::vector<uint32_t> t = d.table;
    t.resize(n);
    PutTable(c, 60 + kItemBytes * n, t);
  }
  ObjNeeds& need = o.needs;
  need.ownIndexAt = 44;
  NeedValue(need, 30, d.address, d.dataType);
  if (d.writeAction) need.descs.push_back({58, *d.writeAction, kWrite});
  NeedConditions(need, 52, 54, d.enable, d.visibility);
  need.stateBytes = kRadioState;
  return o;
}

// ---- JSON ---------------------------------------------------------------------------------

namespace {

// Reads the fields of one JSON object, refusing any key it was not asked for.
class Fields {
 public:
  // Keeps a reference to j, so the JSON must outlive the reader. The where text prefixes the error
  // messages and grows with nesting, as in "optionList popupList listStyle".
  Fields(const json& j, std::string where) : j_(j), where_(std::move(where)) {
    if (!j.is_object()) Fail("expected an object");
  }
  // The check for unknown keys runs here, after the fields have been read, so a key must be asked
  // for during the reader's lifetime even if its value goes unused. It reports by throwing, which
  // needs noexcept(false). While another exception is unwinding it stays silent, since a second
  // one would end the program.
  ~Fields() noexcept(false) {
    if (std::uncaught_exceptions()) return;
    for (auto it = j_.begin(); it != j_.end(); ++it)
      if (std::find(seen_.begin(), seen_.end(), it.key()) == seen_.end()) Fail("unknown field \"" + it.key() + "\"");
  }
  template <typename T>
  void Num(const char* key, T* out) {
    if (const json* v = Take(key)) {
      // A fraction is refused, even 1.0, but the range is not checked: the cast wraps, so 300 read
      // into a byte becomes 44. An absent key leaves the default in out.
      if (!v->is_number_integer()) Fail(std::string(key) + ": expected an integer");
      *out = static_cast<T>(v->get<int64_t>());
    }
  }
  template <typename T, size_t N>
  void Array(const char* key, std::array<T, N>* out) {
    // The array is replaced as a whole: [5] for a rectangle gives 5, 0, 0, 0 and not 5 followed by
    // the defaults.
    if (const json* v = Take(key)) *out = ArrayOf<T, N>(*v, key);
  }
  void List(const char* key, std::vector<uint32_t>* out) {
    if (const json* v = Take(key)) {
      if (!v->is_array()) Fail(std::string(key) + ": expected a list");
      // Entries are appended to whatever out already holds.
      for (const json& x : *v) out->push_back(static_cast<uint32_t>(x.get<int64_t>()));
    }
  }
  std::optional<std::array<int32_t, 4>> OptRect(const char* key) {
    if (const json* v = Take(key)) return ArrayOf<int32_t, 4>(*v, key);
    return std::nullopt;
  }
  std::optional<ObjAddress> Address(const char* key) {
    const json* v = Take(key);
    if (!v) return std::nullopt;
    // A separate reader for the nested object, so a misspelt key inside the address is refused as
    // well, when this one goes out of scope.
    Fields f(*v, where_ + " " + key);
    ObjAddress a;
    f.Num("link", &a.link);
    f.Num("devType", &a.devType);
    f.Num("address", &a.address);
    f.Num("bit", &a.bit);
    f.Num("count", &a.count);
    f.Num("station", &a.station);
    return a;
  }
  ObjAddress NeedAddress(const char* key) {
    std::optional<ObjAddress> a = Address(key);
    if (!a) Fail(std::string("expected its ") + key);
    return *a;
  }
  ObjFrameBlock Frame() {
    ObjFrameBlock f;
    // Both keys belong to the object itself; there is no nested frame object around them.
    f.appearance = OptRect("appearance");
    Array("frame", &f.words);
    return f;
  }
  std::optional<VisibilityDef> Visibility() {
    const json* v = Take("visibility");
    if (!v) return std::nullopt;
    Fields f(*v, where_ + " visibility");
    VisibilityDef d;
    f.Num("value", &d.value), f.Num("security", &d.security), f.Num("level", &d.level);
    f.Num("bitTest", &d.bitTest), f.Num("bit", &d.bit);
    // The address may be missing, leaving a condition that rests on its other fields.
    d.address = f.Address("address");
    return d;
  }
  std::optional<EnableDef> Enable() {
    const json* v = Take("enable");
    if (!v) return std::nullopt;
    Fields f(*v, where_ + " enable");
    EnableDef d;
    f.Num("needs", &d.needs), f.Num("value", &d.value), f.Num("level", &d.level);
    f.Num("bitTest", &d.bitTest), f.Num("bit", &d.bit);
    d.address = f.Address("address");
    return d;
  }
  // Each element of a list of objects.
  template <typename F>
  void Each(const char* key, F f) {
    if (const json* v = Take(key)) {
      if (!v->is_array()) Fail(std::string(key) + ": expected a list");
      for (const json& e : *v) {
        // Made anew for each element, so leftover keys are refused per element, before the next
        // one is read.
        Fields sub(e, where_ + " " + key);
        f(sub);
      }
    }
  }
  // A nested object.
  template <typename F>
  void One(const char* key, F f) {
    if (const json* v = Take(key)) {
      Fields sub(*v, where_ + " " + key);
      f(sub);
    }
  }
  // A field kept as JSON for a reader of its own; null when absent.
  const json* Raw(const char* key) { return Take(key); }
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::invalid_argument("kq3 description: " + where_ + ": " + what);
  }

 private:
  const json* Take(const char* key) {
    // Noted before the lookup and even when absent, which does no harm because the final check
    // walks only the keys present.
    seen_.emplace_back(key);
    return j_.contains(key) ? &j_.at(key) : nullptr;
  }
  template <typename T, size_t N>
  std::array<T, N> ArrayOf(const json& v, const char* key) const {
    if (!v.is_array() || v.size() > N) Fail(std::string(key) + ": expected at most " + std::to_string(N) + " numbers");
    // Zeroed first, so entries missing from a shorter list come out as 0.
    std::array<T, N> out{};
    for (size_t i = 0; i < v.size(); ++i) {
      if (!v[i].is_number_integer()) Fail(std::string(key) + ": expected numbers");
      out[i] = static_cast<T>(v[i].get<int64_t>());
    }
    return out;
  }
  const json& j_;
  std::string where_;
  std::vector<std::string> seen_;
};

// Like the readers below, it takes the caller's Fields by reference; unknown keys are therefore
// reported only after the object has been built.
EngineObject ToggleFrom(Fields& f) {
  ToggleSwitchDesc d;
  f.Array("rect", &d.rect);
  d.touch = f.OptRect("touchRect");
  d.frame = f.Frame();
  f.Num("holdTime", &d.holdTime), f.Num("confirmKind", &d.confirmKind), f.Num("stackFlags", &d.stackFlags);
  f.Num("loginLevel", &d.loginLevel), f.Num("actionWidth", &d.actionWidth), f.Num("actionBit", &d.actionBit);
  f.Num("bitKind", &d.bitKind), f.Num("shownBit", &d.shownBit), f.Num("options", &d.options);
  f.Num("label", &d.label);
  d.address = f.NeedAddress("address");
  f.Array("shapes", &d.shapes);
  f.Array("macros", &d.macros);
  d.visibility = f.Visibility();
  d.enable = f.Enable();
  return ToggleSwitchObject(d);
}

EngineObject MultiFrom(Fields& f) {
  MultiStateSwitchDesc d;
  f.Array("rect", &d.rect);
  d.frame = f.Frame();
  f.Num("separatorColour", &d.separatorColour), f.Num("currentBack", &d.currentBack);
  f.Num("currentText", &d.currentText), f.Num("options", &d.options), f.Num("label", &d.label);
  f.Num("holdTime", &d.holdTime), f.Num("dataType", &d.dataType), f.Num("direction", &d.direction);
  f.Num("kind", &d.kind);
  d.address = f.NeedAddress("address");
  // Segments are kept in list order, and their number sets the size of the configuration and of
  // the table.
  f.Each("segments", [&](Fields& s) {
    SegmentDef seg;
    s.Array("rect", &seg.rect);
    s.Num("shape", &seg.shape);
    d.segments.push_back(seg);
  });
  f.List("table", &d.table);
  d.visibility = f.Visibility();
  d.enable = f.Enable();
  return MultiStateSwitchObject(d);
}

// Serves both list keys; the flag alone decides between type 24 and type 60.
EngineObject ListFrom(Fields& f, bool hotkey) {
  OptionListDesc d;
  d.hotkey = hotkey;
  f.Array("rect", &d.rect);
  d.frame = f.Frame();
  f.Num("kind", &d.kind), f.Num("holdTime", &d.holdTime), f.Num("log", &d.log), f.Num("dataType", &d.dataType);
  f.Num("style", &d.style), f.Num("stackFlags", &d.stackFlags), f.Num("cellAlign", &d.cellAlign);
  f.Num("actionWidth", &d.actionWidth), f.Num("actionBit", &d.actionBit), f.Num("options", &d.options);
  f.Num("label", &d.label);
  f.Array("listRect", &d.listRect);
  d.address = f.NeedAddress("address");
  d.writeAction = f.Address("writeAction");
  f.List("items", &d.items);
  f.List("table", &d.table);
  // Shared by the opener's style and the pop-up's, so both accept the same keys.
  auto style = [](Fields& s, ListStyleDef& l) {
    s.Num("colourA", &l.colourA), s.Num("colourB", &l.colourB), s.Num("rowHeight", &l.rowHeight);
    s.Array("buttonRect", &l.buttonRect), s.Array("buttonWords", &l.buttonWords);
    s.Num("cellHeight", &l.cellHeight), s.Num("cellWidth", &l.cellWidth), s.Num("rows", &l.rows);
    s.Num("columns", &l.columns), s.Array("popupRect", &l.popupRect);
  };
  f.One("listStyle", [&](Fields& s) { style(s, d.listStyle); });
  f.One("popupList", [&](Fields& p) {
    // The mere presence of popupList switches to the pop-up layout, even when the object is empty.
    PopupListDef& l = d.popup.emplace();
    p.Array("rect", &l.rect), p.Array("listRect", &l.listRect), p.Num("options", &l.options);
    l.frame = p.Frame();
    p.One("listStyle", [&](Fields& s) { style(s, l.listStyle); });
    // These go through Raw because buttons and bar have readers of their own; fetching them here
    // keeps them from being refused as unknown.
    l.controls = PopupControlsFrom(p.Raw("upButtons"), p.Raw("downButtons"), p.Raw("bar"), p.Raw("barBackground"),
                                   p.Raw("barThumbColour"));
  });
  d.visibility = f.Visibility();
  d.enable = f.Enable();
  uint16_t key = 0;
  f.Num("key", &key);
  // Key 0 counts as no key, the same as leaving the field out.
  if (key) d.key = key;
  return OptionListObject(d);
}

EngineObject RadioFrom(Fields& f) {
  RadioButtonsDesc d;
  f.Array("rect", &d.rect);
  f.Num("frameStyle", &d.frameStyle), f.Num("lineColour", &d.lineColour), f.Num("bandColour", &d.bandColour);
  f.Num("colour1", &d.colour1), f.Num("colour2", &d.colour2), f.Num("options", &d.options);
  f.Num("label", &d.label), f.Num("holdTime", &d.holdTime), f.Num("dataType", &d.dataType);
  f.Num("kind", &d.kind), f.Num("actionWidth", &d.actionWidth), f.Num("actionBit", &d.actionBit);
  d.address = f.NeedAddress("address");
  d.writeAction = f.Address("writeAction");
  // An item's rectangles, words and shape start from the defaults of RadioItemDef, and list order
  // becomes the order in the configuration.
  f.Each("items", [&](Fields& s) {
    RadioItemDef it;
    s.Array("rect", &it.rect);
    s.Array("indicator", &it.indicator);
    s.Array("indicatorWords", &it.indicatorWords);
    s.Num("shape", &it.shape);
    d.items.push_back(it);
  });
  f.List("table", &d.table);
  d.visibility = f.Visibility();
  d.enable = f.Enable();
  return RadioButtonsObject(d);
}

// The order decides when an object holds several of these keys: the first one found is used and
// the others are not looked at here.
constexpr std::string_view kKeys[] = {"toggleSwitch", "multiStateSwitch", "optionList", "optionListHotkey",
                                      "radioButtons"};

}  // namespace

std::string_view ChoiceObjectKeyOf(const json& object) {
  for (std::string_view k : kKeys)
    if (object.contains(std::string(k))) return k;
  // An empty result tells the caller that the object is none of these types.
  return {};
}

EngineObject ChoiceObjectFrom(std::string_view key, const json& j) {
  // Lives until the function returns, so its check for leftover keys covers what the chosen reader
  // asked for.
  Fields f(j, std::string(key));
  if (key == "toggleSwitch") return ToggleFrom(f);
  if (key == "multiStateSwitch") return MultiFrom(f);
  if (key == "optionList") return ListFrom(f, false);
  if (key == "optionListHotkey") return ListFrom(f, true);
  // Any other key ends up here as radio buttons, so pass a key that ChoiceObjectKeyOf returned and
  // that is not empty.
  return RadioFrom(f);
}

}  // namespace kq3w
