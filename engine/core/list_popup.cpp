// The list pop-up (screen 8013): its objects come from the opener, not from the project's
// object list. Entry 0 is a list of the opener's type on the list part of the opener's
// configuration; entries 1 and 2 are its scroll buttons and entry 3 its scroll bar, which lie
// in that list part at fixed distances.
#include "engine/core/list_popup.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/objects/choice_objects.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/recipe_selector.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/user_list.h"

namespace {

ObjEntry popupObjs[4];

// The list states of the recipe selector carry their item texts: room for this many.
constexpr uint32_t kSelectorItems = 128, kSelectorChars = 32;
constexpr uint16_t kOptScrollControls = 0x0004;  // the type-24 list part's "scroll bar group" bit

template <typename T>
T Get(const uint8_t* p, size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

constexpr size_t AlignUp(size_t v) {
  constexpr size_t a = alignof(std::max_align_t);
  return (v + a - 1) / a * a;
}

size_t ListStateRoom(uint16_t type) {
  if (type == OBJ_RECIPE_SELECTOR) return AlignUp(RecipeSelectorStateBytes(kSelectorItems, kSelectorChars));
  return AlignUp(std::max<size_t>(ObjStateSize(type), 64));
}

size_t ControlStateRoom(uint16_t type) { return AlignUp(std::max<size_t>(ObjStateSize(type), 64)); }

// The list part of the opener's configuration, null when it does not lie in the project.
const uint8_t* ListPartOf(const ObjPopupOpener& o) {
  const size_t room = ObjConfigRoom(o.config);
  size_t at;
  switch (o.type) {
    case OBJ_OPTION_LIST:
      if (room < 60) return nullptr;
      at = size_t(Get<uint16_t>(o.config, 58)) + 52;
      break;
    case OBJ_RECIPE_SELECTOR: at = 248; break;
    default: at = 240; break;
  }
  if (at >= room || room - at < std::max<size_t>(ObjConfigSize(o.type), 2)) return nullptr;
  return Get<uint16_t>(o.config + at, 0) == o.type ? o.config + at : nullptr;
}

// Scroll controls: the option bit of an option list, always for the other types; only when the
// three records are there and of their types.
bool HasControls(uint16_t type, const uint8_t* part) {
  if (type == OBJ_OPTION_LIST && !(Get<uint16_t>(part, 68) & kOptScrollControls)) return false;
  if (ObjConfigRoom(part) < POPUP_SCROLL_PARTS_END) return false;
  return Get<uint16_t>(part, POPUP_UP_BUTTONS_AT) == OBJ_SCROLL_BUTTONS &&
         Get<uint16_t>(part, POPUP_DOWN_BUTTONS_AT) == OBJ_SCROLL_BUTTONS &&
         Get<uint16_t>(part, POPUP_SCROLL_BAR_AT) == OBJ_SCROLL_BAR &&
         ObjConfigRoom(part + POPUP_UP_BUTTONS_AT) >= ObjConfigSize(OBJ_SCROLL_BUTTONS);
}

// The first row shown: the current one when a page from it fits, else the last page, else 0;
// the list's bar (when bound) is set to it.
uint16_t FirstShown(uint32_t current, uint32_t count, int32_t listHeight, int32_t rowHeight, const uint8_t* barCfg,
                    uint8_t* barState) {
  const int32_t row = std::max(rowHeight, 1), rows = listHeight / row, n = int32_t(count);
  int32_t first = 0;
  if (current < count && int32_t(current) + rows <= n)
    first = int32_t(current);
  else if (n > rows)
    first = n - rows;
  if (barCfg) SetScrollBarPos(barCfg, barState, first * row);
  return uint16_t(first);
}

int32_t Height(const uint8_t* cfg, size_t rect) { return Get<int32_t>(cfg, rect + 12) - Get<int32_t>(cfg, rect + 4) + 1; }

// The opener's current item taken over by the pop-up's list.
void TakeOverCurrent(const ObjPopupOpener& o, ObjEntry& list) {
  switch (o.type) {
    case OBJ_OPTION_LIST: {
      const auto* from = reinterpret_cast<const OptionListState*>(o.state);
      auto* st = reinterpret_cast<OptionListState*>(list.state);
      if (st->inert || !st->style) return;
      st->value = from->value;
      st->waiting = from->waiting;
      st->stateIndex = from->stateIndex;
      st->cursor = st->stateIndex < st->count ? st->stateIndex : 0;
      const int32_t row = Get<uint16_t>(st->style, 6);
      st->firstVisible = FirstShown(st->stateIndex, st->count, st->visibleRows * std::max(row, 1), row, st->barCfg,
                                    st->barState);
      break;
    }
    case OBJ_RECIPE_SELECTOR: {
      // The value is the block's current record; the list finds its row.
      const uint16_t v = reinterpret_cast<const RecipeSelectorState*>(o.state)->last;
      ObjNotify(list.type, list.config, list.state, EV_DATA, &v, 2);
      auto* st = reinterpret_cast<RecipeSelectorState*>(list.state);
      st->top = FirstShown(st->selection, st->items, Height(list.config, 72), Get<uint16_t>(list.config, 98),
                           st->barCfg, st->barState);
      break;
    }
    case OBJ_DROP_DOWN_LIST: {
      const auto* from = reinterpret_cast<const UserListState*>(o.state);
      if (from->haveLast) {
        const uint16_t v = from->lastData;
        ObjNotify(list.type, list.config, list.state, EV_DATA, &v, 2);
      }
      auto* st = reinterpret_cast<UserListState*>(list.state);
      st->firstRow = FirstShown(st->selection, st->entries, Height(list.config, 64), Get<uint16_t>(list.config, 90),
                                st->barCfg, st->barState);
      break;
    }
    default: break;
  }
}

}  // namespace

size_t ListPopupStateRoom(uint16_t type) {
  return ListStateRoom(type) + 2 * ControlStateRoom(OBJ_SCROLL_BUTTONS) + ControlStateRoom(OBJ_SCROLL_BAR);
}

uint16_t BuildListPopup(ScrRec& r, size_t statesAt) {
  r.objs = nullptr;
  r.objCount = 0;
  const ObjPopupOpener& o = PopupOpener();
  if (!o.config || !o.state || !r.area || statesAt + ListPopupStateRoom(o.type) > r.areaBytes) return 0;
  const uint8_t* part = ListPartOf(o);
  if (!part) {
    WriteEngineRunLog(u"The opener of the list pop-up has no list part: the pop-up shows nothing.");
    return 0;
  }
  // The list writes and looks up its conditions through the opener's screen.
  if (ScrRec* s = o.screen; s && s->config) {
    r.devAddrDescs = s->devAddrDescs;
    r.descTrigIndex = s->descTrigIndex;
    r.condRecs = s->condRecs;
    r.recs8 = s->recs8;
    r.recs12 = s->recs12;
  }
  uint8_t* at = r.area + statesAt;
  popupObjs[0] = ObjEntry{o.type, OBJ_TOUCHABLE, part, at, 0, 0};
  at += ListStateRoom(o.type);
  r.objs = popupObjs;
  r.objCount = 1;
  ObjInit(popupObjs[0]);
  if (HasControls(o.type, part)) {
    for (int k = 1; k <= 2; ++k) {
      popupObjs[k] = ObjEntry{OBJ_SCROLL_BUTTONS, OBJ_TOUCHABLE,
                              part + (k == 1 ? POPUP_UP_BUTTONS_AT : POPUP_DOWN_BUTTONS_AT), at, 0, 0};
      at += ControlStateRoom(OBJ_SCROLL_BUTTONS);
    }
    popupObjs[3] = ObjEntry{OBJ_SCROLL_BAR, OBJ_TOUCHABLE | OBJ_OVERLAPS, part + POPUP_SCROLL_BAR_AT, at, 0, 0};
    r.objCount = 4;
    ObjInit(popupObjs[1]);
    ObjInit(popupObjs[2]);
    ObjInit(popupObjs[3]);  // binds to the list, so after it
  }
  TakeOverCurrent(o, popupObjs[0]);
  return r.objCount;
}
