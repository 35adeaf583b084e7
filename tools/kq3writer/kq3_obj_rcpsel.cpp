/*
 * Builds the recipe selector object: a 160-byte config, the reads and indices it needs, and the
 * size of its run-time state. If a pop-up list is given, the function calls itself once for that
 * list and appends the laid-out result to the config.
 */
#include "kq3_obj_rcpsel.h"

namespace kq3w {

namespace {

constexpr uint16_t kRecipeSelector = 65;
constexpr size_t kConfigSize = 160, kPopupAt = 248;  // the list pop-up reads its list part there
// The typed state before the text slots (rounded to 8 bytes, with room).
constexpr uint32_t kStateHead = 128;

}  // namespace

EngineObject RecipeSelectorObject(const RecipeSelectorObjDesc& d) {
  EngineObject o;
  o.type = kRecipeSelector;
  o.config.assign(kConfigSize, 0);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 0, o.type);
  // Each missing rectangle falls back to the one before it: frame to rect, then text to frame.
  const std::array<int32_t, 4> frame = d.frame.value_or(d.rect), text = d.textRect.value_or(frame);
  for (size_t k = 0; k < 4; ++k) {
    PutField(c, 4 + 4 * k, d.rect[k]);
    PutField(c, 20 + 4 * k, frame[k]);
    PutField(c, 72 + 4 * k, text[k]);
    PutField(c, 100 + 4 * k, d.button[k]);
  }
  for (size_t k = 0; k < 3; ++k) PutField(c, 36 + 4 * k, d.frameStyle[k]), PutField(c, 116 + 4 * k, d.buttonStyle[k]);
  PutField(c, 122, d.buttonFill);
  PutField(c, 48, d.nameTop);
  c[52] = d.sorted, c[53] = d.mode;
  PutField(c, 54, d.flags);
  c[56] = d.block, c[57] = d.logKind, c[58] = d.tableFont, c[59] = d.glyphFont;
  PutField(c, 62, d.memBlock.value_or(d.block));
  PutField(c, 64, d.field);
  PutField(c, 66, d.slotWidth);
  PutField(c, 68, d.items);
  PutField(c, 92, d.font);
  PutField(c, 94, d.colourA);
  PutField(c, 96, d.colourB);
  PutField(c, 98, d.lineHeight);
  // The slots and the index follow the state in this order.
  PutField(c, 144, kStateHead);
  // With a slotWidth of 16 and 10 items the slots take 2 * 17 * 10 = 340 bytes, so the index
  // starts at 468; two bytes an item bring stateBytes to 488.
  PutField(c, 148, kStateHead + 2u * (d.slotWidth + 1u) * d.items);
  ObjNeeds& n = o.needs;
  n.ownIndexAt = 60;
  n.reads.push_back({d.current, 1, 2});
  if (d.visibility) NeedVisibility(n, 90, *d.visibility);
  if (d.enable) NeedEnable(n, 88, *d.enable);
  n.stateBytes = kStateHead + uint32_t(d.items) * (2u * (d.slotWidth + 1u) + 2u);
  if (!d.popupList.empty()) {
    RecipeSelectorObjDesc l = d.popupList.front();
    // Clearing popupList ends the recursion after one level.
    l.mode = 0, l.visibility.reset(), l.enable.reset(), l.popupList.clear();
    l.block = d.block, l.memBlock = d.memBlock, l.field = d.field, l.items = d.items, l.flags = d.flags;
    const std::vector<uint8_t> part = PopupListLayout(RecipeSelectorObject(l).config, d.popupControls);
    // Zero-fills 160 to 247, so the part lands exactly at kPopupAt.
    c.resize(kPopupAt, 0);
    c.insert(c.end(), part.begin(), part.end());
  }
  return o;
}

}  // namespace kq3w
