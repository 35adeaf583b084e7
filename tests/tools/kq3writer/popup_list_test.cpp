// The list part a drop box or user box carries for the list pop-up: where the writer puts it and
// its scroll controls, and the descriptions it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "kq3_obj_choice.h"
#include "kq3_obj_station.h"

namespace {

using nlohmann::json;

uint16_t U16(const std::vector<uint8_t>& c, size_t at) {
  uint16_t v;
  std::memcpy(&v, c.data() + at, 2);
  return v;
}
int32_t I32(const std::vector<uint8_t>& c, size_t at) {
  int32_t v;
  std::memcpy(&v, c.data() + at, 4);
  return v;
}

json Buttons(int code) {
  return {{"rect", {182, 0, 197, 48}},
          {"buttons", json::array({{{"rect", {182, 0, 197, 48}}, {"code", code}}})}};
}

json DropBox(json popup, size_t items = 3) {
  json box = {{"rect", {0, 0, 199, 120}}, {"style", 2}, {"kind", 3}, {"address", {{"address", 7}}}};
  box["items"] = json::array();
  box["table"] = json::array();
  for (size_t i = 0; i < items; ++i) box["items"].push_back(i + 1), box["table"].push_back(10 * (i + 1));
  box["popupList"] = std::move(popup);
  return box;
}

json WithControls(json popup) {
  popup["upButtons"] = Buttons(2);
  popup["downButtons"] = Buttons(3);
  popup["bar"] = {165, 0, 180, 98};
  return popup;
}

// The option list's part follows 52 bytes of its list style record, its rectangle where the
// list size is read; the controls at 512, 608 and 704 from it, linked to entry 0, the bar's own
// index 3; the part writes through the box's own address and the value table follows it all.
TEST(PopupList, TheDropBoxCarriesItsListAndControlsAtFixedPlaces) {
  const kq3w::EngineObject o =
      kq3w::ChoiceObjectFrom("optionList", DropBox(WithControls({{"rect", {0, 0, 163, 98}}, {"listRect", {1, 1, 162, 97}}})));
  const std::vector<uint8_t>& c = o.config;
  const size_t style = U16(c, 58), part = style + 52;
  ASSERT_EQ(style, 104u + 4 * 3);
  ASSERT_GE(c.size(), part + 748);
  EXPECT_EQ(U16(c, part), 24);
  EXPECT_EQ(c[part + 57], 1) << "a style-1 list";
  EXPECT_EQ(U16(c, part + 68) & 0x0004, 0x0004) << "the scroll controls' bit";
  EXPECT_EQ(U16(c, part + 70), 3);
  EXPECT_EQ(I32(c, style + 56 + 8), 163) << "the part's rectangle is the list size";
  EXPECT_EQ(I32(c, part + 104 + 4), 2) << "the box's items";
  for (size_t at : {size_t(512), size_t(608)}) {
    EXPECT_EQ(U16(c, part + at), 28);
    EXPECT_EQ(U16(c, part + at + 30), 0) << "linked to the list";
  }
  EXPECT_EQ(U16(c, part + 704), 20);
  EXPECT_EQ(U16(c, part + 704 + 28), 0);
  EXPECT_EQ(U16(c, part + 704 + 32), 3);
  EXPECT_EQ(U16(c, 60), part + 748) << "the value table behind the controls";
  EXPECT_EQ(I32(c, part + 748 + 4), 20);
  bool writesPart = false;
  for (const auto& d : o.needs.descs) writesPart = writesPart || (d.at == part + 88 && d.address.address == 7);
  EXPECT_TRUE(writesPart);
  // Without controls the bit stays clear and the records stay empty.
  const kq3w::EngineObject bare = kq3w::ChoiceObjectFrom("optionList", DropBox({{"rect", {0, 0, 163, 98}}}));
  EXPECT_EQ(U16(bare.config, part + 68) & 0x0004, 0);
  EXPECT_EQ(U16(bare.config, part + 512), 0);
}

TEST(PopupList, TheUserBoxCarriesItsOpenListAt240) {
  const json box = {{"rect", {0, 0, 199, 120}}, {"style", 1},
                    {"popupList", WithControls({{"rect", {0, 0, 163, 98}}, {"rowHeight", 24}})}};
  const kq3w::EngineObject o =
      kq3w::UserListFrom(box, [](const json&, std::string_view) { return kq3w::ObjAddress{}; },
                         [](const json&) { return kq3w::VisibilityDef{}; }, [](const json&) { return kq3w::EnableDef{}; });
  ASSERT_EQ(o.config.size(), 240u + 748);
  EXPECT_EQ(U16(o.config, 240), 86);
  EXPECT_EQ(o.config[240 + 52], 0) << "an open list";
  EXPECT_EQ(U16(o.config, 240 + 90), 24);
  EXPECT_EQ(U16(o.config, 240 + 704 + 32), 3);
}

// Controls come as all three or none; a list part past 512 bytes does not fit its place.
TEST(PopupList, DescriptionsTheListPopupCannotReadAreRefused) {
  json halfControls = {{"rect", {0, 0, 163, 98}}, {"upButtons", Buttons(2)}};
  EXPECT_THROW(kq3w::ChoiceObjectFrom("optionList", DropBox(halfControls)), std::invalid_argument);
  EXPECT_THROW(kq3w::ChoiceObjectFrom("optionList", DropBox({{"rect", {0, 0, 163, 98}}}, 60)), std::invalid_argument);
  json twoButtons = WithControls({{"rect", {0, 0, 163, 98}}});
  twoButtons["upButtons"]["buttons"].push_back(twoButtons["upButtons"]["buttons"][0]);
  EXPECT_THROW(kq3w::ChoiceObjectFrom("optionList", DropBox(twoButtons)), std::invalid_argument);
  EXPECT_NO_THROW(kq3w::ChoiceObjectFrom("optionList", DropBox({{"rect", {0, 0, 163, 98}}}, 40)));
}

}  // namespace
