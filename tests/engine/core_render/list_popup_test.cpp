// The list pop-up of a drop box on a project written from its JSON description: a release on
// the box opens screen 8013 with the box's list, scroll buttons and bar; the buttons scroll the
// list, a touched row writes its value to the panel's own word and closes the pop-up.
#include <array>
#include <cstring>
#include <nlohmann/json.hpp>

#include "../core_touch/touch_spy.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_state.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/touch_routing.h"
#include "engine/core/user_table.h"
#include "engine/objects/choice_objects.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/recipe_selector.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/user_list.h"
#include "graphics/gq_api.h"
#include "kq3_json.h"
#include "platform/time.h"
#include "render_env.h"
#include "req_slot.h"

namespace {

using nlohmann::json;

constexpr uint32_t kWord = 5;  // the panel word the box writes
// The values of the six items, and the row height of the pop-up's list (4 rows fit).
const std::vector<uint32_t> kValues = {10, 20, 30, 40, 50, 60};
constexpr int32_t kRow = 24;

// The scroll controls of a pop-up list of 164 x 99 pixels: up and down buttons at its right,
// the bar between them and the list.
json Controls(json list) {
  const json arrowUp = json::array({json::array({184, 30}), json::array({195, 30}), json::array({189, 18})});
  const json arrowDown = json::array({json::array({184, 68}), json::array({195, 68}), json::array({189, 80})});
  auto buttons = [](std::array<int32_t, 4> r, int code, const json& arrow) {
    json b;
    b["rect"] = r;
    b["lineColour"] = 0, b["fillColour"] = 50712, b["arrowColour"] = 0;
    json one;
    one["rect"] = r, one["code"] = code, one["arrow1"] = arrow;
    b["buttons"] = json::array({one});
    return b;
  };
  list["upButtons"] = buttons({182, 0, 197, 48}, 2, arrowUp);
  list["downButtons"] = buttons({182, 50, 197, 98}, 3, arrowDown);
  list["bar"] = {165, 0, 180, 98};
  list["barBackground"] = 50712;
  return list;
}

// Screen 1 holds the opener; screen 8013 is the pop-up, placed and sized from it when it opens.
// Recipe block 0 has ten records.
json Project(const json& opener) {
  return {{"engineParts",
           {{"recipes", json::array({{{"block", 0}, {"wordsPerRecord", 8}, {"records", 10}, {"dataOffset", 4096},
                                      {"fields", json::array({{{"word", 0}, {"type", 7}, {"length", 8}}})}}})},
            {"screens",
             json::array({{{"number", 1}, {"kind", 4096}, {"width", 320}, {"height", 240}, {"backColour", 57083},
                           {"areaSize", 256}, {"objects", json::array({opener})}}})},
            {"sysScreens",
             json::array({{{"number", 8013}, {"kind", 4099}, {"width", 100}, {"height", 50},
                           {"backColour", 65535}}})}}}};
}

// A drop box opening below (the list under 51..149 on the display) over six values.
json Description() {
  json popup;
  popup["rect"] = {0, 0, 163, 98};
  popup["frame"] = {6, 0, 0};
  popup["listRect"] = {1, 1, 162, 97};
  popup["listStyle"] = {{"colourA", 31}, {"colourB", 65535}, {"rowHeight", kRow}};
  json box;
  box["rect"] = {20, 20, 219, 150};
  box["appearance"] = {20, 20, 219, 49};
  box["frame"] = {6, 65535, 0};
  box["style"] = 2, box["kind"] = 3, box["table"] = kValues;
  box["listRect"] = {24, 24, 190, 45};
  box["items"] = {1, 2, 3, 4, 5, 6};
  box["listStyle"] = {{"colourA", 0}, {"colourB", 65535}, {"rowHeight", 20}, {"buttonRect", {192, 22, 217, 47}},
                      {"buttonWords", {6, 3323461632u, 0}}};
  box["address"] = {{"link", 0}, {"devType", 0}, {"address", kWord}};
  box["popupList"] = Controls(popup);
  return Project({{"optionList", box}});
}

class ListPopupTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    plat::UseVirtualClock(true, 100000);  // the slide-in's waits
    Engine.gqDrawPoly = reinterpret_cast<uintptr_t>(&gqDrawPoly);  // the buttons' arrows
    RegisterObjectTypes();
    InitReqPool();
    UseKernelInputRings();
    ResetScrManager();
    BacklightOn();
  }
  void TearDown() override {
    ResetScrManager();
    plat::UseVirtualClock(false);
    RenderTest::TearDown();
  }
  bool Load(const json& description) {
    const std::optional<kq3w::EngineParts> e = kq3w::EnginePartsFromJson(description);
    if (!e || !LoadScreens({}, *e)) return false;
    InstallTouchSeams();
    InitTouchRouting();
    Panel().started = 1;
    return OpenBaseScr(1, 0, 0, 0) == 1;
  }
  bool Open() {
    if (!Load(Description())) return false;
    BoxValue(40, 4);  // item 3
    return true;
  }
  // A touch and its release, a while after the last one (the routing ignores a second touch
  // within 100 ms).
  void Tap(int32_t x, int32_t y) {
    plat::AdvanceVirtualClock(200);
    knAddTsInput(0, x, y);
    DrainTouchInput();
    knAddTsInput(TS_PEN_UP, x, y);
    DrainTouchInput();
  }
  // The box's value as its trigger delivers it.
  void BoxValue(uint32_t v, uint32_t len) {
    const ObjEntry& box = Base()->objs[0];
    ObjNotify(box.type, box.config, box.state, EV_DATA, &v, len);
  }
  static ScrollBarState& BarOf(ScrRec* pop) { return *reinterpret_cast<ScrollBarState*>(pop->objs[3].state); }
  // Taps the box open; the pop-up once it stands with its list of the type, its two scroll-button
  // groups and its bar, else null (and a failure).
  ScrRec* TapOpen(uint16_t listType) {
    Tap(100, 35);
    ScrRec* pop = GetTopScr();
    if (!pop || pop->number != 8013 || pop->objCount != 4) {
      ADD_FAILURE() << "no list pop-up with four objects";
      return nullptr;
    }
    EXPECT_EQ(pop->objs[0].type, listType);
    EXPECT_EQ(pop->objs[1].type, OBJ_SCROLL_BUTTONS);
    EXPECT_EQ(pop->objs[2].type, OBJ_SCROLL_BUTTONS);
    EXPECT_EQ(pop->objs[3].type, OBJ_SCROLL_BAR);
    EXPECT_EQ(pop->objs[3].flags, OBJ_TOUCHABLE | OBJ_OVERLAPS);
    EXPECT_EQ(reinterpret_cast<ScrollBarState*>(pop->objs[3].state)->boundCfg, pop->objs[0].config);
    return pop;
  }
  ScrRec* Base() { return GetScrRecBySlot(0); }
  uint16_t Word() const { return reinterpret_cast<const uint16_t*>(PtrTable.slot[PPT_WORD_AREA0])[kWord]; }
};

TEST_F(ListPopupTest, TheBoxOpensItsListThatScrollsAndPicksIntoTheWord) {
  ASSERT_TRUE(Open());
  ScrRec* pop = TapOpen(OBJ_OPTION_LIST);
  ASSERT_NE(pop, nullptr);
  // Under the drop box, the box's width less its frame.
  EXPECT_EQ(pop->client.left, 21);
  EXPECT_EQ(pop->client.top, 51);
  EXPECT_EQ(pop->client.right, 218);
  EXPECT_EQ(pop->client.bottom, 149);
  auto& list = *reinterpret_cast<OptionListState*>(pop->objs[0].state);
  ScrollBarState& bar = BarOf(pop);
  // The box's current item (3) is taken over; four rows fit, so the last page shows from row 2.
  EXPECT_EQ(list.stateIndex, 3);
  EXPECT_EQ(list.firstVisible, 2);
  EXPECT_EQ(bar.position, 2 * kRow);
  ExpectGolden(Shown(), "list_popup_open");

  // The up button moves the list a row and its bar with it; the pop-up stays.
  Tap(21 + 189, 51 + 24);
  ASSERT_EQ(GetTopScr(), pop);
  EXPECT_EQ(list.firstVisible, 1);
  EXPECT_EQ(bar.position, kRow);
  Tap(21 + 189, 51 + 74);  // down
  EXPECT_EQ(list.firstVisible, 2);
  Tap(21 + 189, 51 + 24);  // up again: rows 1 to 4 shown

  // The second shown row is item 2: its value reaches the word and the pop-up closes.
  Tap(21 + 80, 51 + 1 + kRow + 5);
  EXPECT_EQ(Word(), 30);
  EXPECT_EQ(GetScrOrder().count, 0);
  EXPECT_EQ(GetTopScr(), Base());
  EXPECT_EQ(Base()->objCount, 1);
}

// A box whose configuration carries no list part opens an empty pop-up, which a touch outside
// closes again.
TEST_F(ListPopupTest, AnOpenerWithoutAListPartGivesAnEmptyPopup) {
  ASSERT_TRUE(Open());
  ObjEntry& box = Base()->objs[0];
  // The list part's type field no longer names an option list.
  uint16_t styleAt, saved;
  std::memcpy(&styleAt, box.config + 58, 2);
  auto* part = const_cast<uint8_t*>(box.config) + styleAt + 52;
  std::memcpy(&saved, part, 2);
  std::memset(part, 0, 2);
  Tap(100, 35);
  ScrRec* pop = GetTopScr();
  ASSERT_NE(pop, nullptr);
  EXPECT_EQ(pop->number, 8013);
  EXPECT_EQ(pop->objCount, 0);
  Tap(300, 220);
  EXPECT_EQ(GetScrOrder().count, 0);
  std::memcpy(part, &saved, 2);
}

// A user box opens the open list of the panel's users; the current user's row is the first shown
// one, and a row taken there chooses that user for the login and closes the pop-up.
TEST_F(ListPopupTest, AUserBoxOpensTheUserListAndAPickChoosesTheUser) {
  json list = {{"rect", {0, 0, 163, 98}}, {"box", {0, 0, 163, 98}}, {"textArea", {1, 1, 162, 97}},
               {"rowHeight", kRow}, {"bg", 65535}, {"text", 0}};
  const json box = {{"rect", {20, 20, 219, 150}}, {"box", {20, 20, 219, 49}}, {"style", 1},
                    {"arrow", {192, 22, 217, 47}}, {"popupList", Controls(list)}};
  ASSERT_TRUE(Load(Project({{"userList", box}})));
  {
    std::lock_guard<std::mutex> l(UserTableLock());
    std::memset(UserTableBlock + utab::kEnabled, 0, utab::kEntries);
    for (int u = 0; u < 6; ++u) {
      UserTableBlock[utab::kEnabled + u] = 1;
      const std::u16string name = u"User " + std::u16string(1, char16_t(u'A' + u));
      std::memcpy(UserTableBlock + utab::kNames + utab::kNameBytes * size_t(u), name.data(), 2 * name.size());
    }
  }
  BoxValue(3, 2);  // user number 3: the third row
  ScrRec* pop = TapOpen(OBJ_DROP_DOWN_LIST);
  ASSERT_NE(pop, nullptr);
  auto& st = *reinterpret_cast<UserListState*>(pop->objs[0].state);
  ScrollBarState& bar = BarOf(pop);
  EXPECT_EQ(st.entries, 6);
  EXPECT_EQ(st.selection, 2);
  EXPECT_EQ(st.firstRow, 2);  // rows 2 to 5 fill the four that fit
  EXPECT_EQ(bar.position, 2 * kRow);
  Tap(21 + 189, 51 + 24);  // up
  EXPECT_EQ(st.firstRow, 1);
  // The first shown row is user index 1 (user B).
  Tap(21 + 80, 51 + 1 + 5);
  EXPECT_EQ(LoginListChoice(), 1);
  EXPECT_EQ(GetScrOrder().count, 0);
  std::lock_guard<std::mutex> l(UserTableLock());
  std::memset(UserTableBlock + utab::kEnabled, 0, utab::kEntries);
}

// A recipe box opens the block's list with its current record, shown from the last page; a
// record taken there becomes the block's current one.
TEST_F(ListPopupTest, ARecipeBoxOpensTheRecipeListAndAPickMakesTheRecordCurrent) {
  json list = {{"rect", {0, 0, 163, 98}}, {"textRect", {1, 1, 162, 97}}, {"lineHeight", kRow}};
  const json box = {{"rect", {20, 20, 219, 150}}, {"frame", {20, 20, 219, 49}}, {"mode", 1}, {"items", 10},
                    {"button", {192, 22, 217, 47}}, {"current", {{"link", 0}, {"devType", 0}, {"address", 6}}},
                    {"popupList", Controls(list)}};
  ASSERT_TRUE(Load(Project({{"recipeSelector", box}, {"flags", 16384}})));
  ClearRcpMemory(1);
  ASSERT_NE(RcpBlocks().block[0].buf, nullptr);
  BoxValue(7, 2);  // the current record
  ScrRec* pop = TapOpen(OBJ_RECIPE_SELECTOR);
  ASSERT_NE(pop, nullptr);
  auto& st = *reinterpret_cast<RecipeSelectorState*>(pop->objs[0].state);
  ScrollBarState& bar = BarOf(pop);
  EXPECT_EQ(st.items, 10);
  EXPECT_EQ(st.selection, 7);
  EXPECT_EQ(st.top, 6);  // rows 6 to 9: the last page
  EXPECT_EQ(bar.position, 6 * kRow);
  Tap(21 + 189, 51 + 24);  // up
  EXPECT_EQ(st.top, 5);
  // The second shown row is record 6.
  Tap(21 + 80, 51 + 1 + kRow + 5);
  EXPECT_EQ(ReadSysWord(839), 6);
  EXPECT_EQ(GetScrOrder().count, 0);
}

}  // namespace
