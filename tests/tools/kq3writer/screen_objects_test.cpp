// Screen objects built by name: one of each type read back from the written file by a Python
// struct reader, with the descriptors, condition records, trigger reads, cache bindings, timer
// list and key binding the writer derives for them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kq3_json.h"
#include "platform/temp_root.h"
#include "support/python_output.h"

namespace {

using nlohmann::json;

// The description written to a file and its screens as the Python reader sees them.
json WrittenScreens(const json& j, size_t links) {
  const kq3w::Project p = kq3w::ProjectFromJson(j);
  const auto e = kq3w::EnginePartsFromJson(j);
  EXPECT_TRUE(e.has_value());
  if (!e) return {};
  TempDataRoot root;
  const std::string file = root.path() + "/objects.kq3";
  kq3w::Layout lay;
  EXPECT_TRUE(kq3w::WriteEngineProject(p, *e, file, &lay));
  return tsupport::PythonJson({SCREEN_OBJECTS_SCRIPT, file, std::to_string(lay.imageBase),
                               std::to_string(lay.areas.at("Screens")), std::to_string(links)});
}

TEST(ScreenObjects, EachTypeReadsBackWithItsDerivedTables) {
  const json j = json::parse(R"({
    "model": {"id": 7, "name": "P", "width": 320, "height": 240},
    "links": [{"name": "L", "driverFile": "x.dll"}],
    "engineParts": {"cacheBytes": 6, "screens": [{"number": 5, "areaSize": 16, "objects": [
      {"bitButton": {"rect": [10, 20, 109, 59], "touchRect": [12, 22, 100, 50], "frame": [1, 2, 3], "options": 32905,
                     "mode": 5, "holdTime": 3, "confirmKind": 2, "timeCode": 6, "actionWidth": 1, "actionBit": 7,
                     "stackFlags": 4, "shownBit": 9, "bitKind": 1, "loginLevel": 3, "shapes": [11, 12],
                     "macros": [0, 40], "label": 6, "writeActionWidth": 2, "writeActionBit": 30, "key": 129,
                     "address": {"link": 1, "devType": 1, "address": 700},
                     "writeAction": {"link": 0, "devType": 256, "address": 3, "bit": 5},
                     "visibility": {"value": 0, "bitTest": 1, "bit": 4, "address": {"link": 0, "devType": 0, "address": 9}},
                     "enable": {"needs": 3, "level": 2, "address": {"link": 1, "devType": 0, "address": 800}}}},
      {"bitButtonHotkey": {"mode": 2, "key": 130, "address": {"link": 0, "devType": 256, "address": 4, "bit": 15}}},
      {"bitLamp": {"rect": [1, 2, 31, 32], "appearance": [2, 3, 30, 31], "bitKind": 3, "bit": 6, "options": 16,
                   "shapes": [13, 14], "label": 2, "visibility": {"security": 1, "level": 4},
                   "address": {"link": 0, "devType": 256, "address": 4, "bit": 15}}},
      {"timeDisplay": {"rect": [0, 0, 99, 19], "format": 8, "font": 2, "align": 1, "flags": 128, "colour": 31,
                       "background": 2016}},
      {"dateDisplay": {"rect": [0, 20, 99, 39], "format": 27, "textRect": [2, 22, 97, 37], "textWidth": 90,
                       "source": 1, "logger": 2}},
      {"dayOfWeekDisplay": {"rect": [0, 40, 99, 59], "flags": 128, "shapes": [1, 2, 3, 4, 5, 6, 7]}}]}]}})");
  const json r = WrittenScreens(j, 1);
  ASSERT_EQ(r.size(), 1u) << r.dump();
  const json& s = r[0];
  EXPECT_EQ(s["number"], 5);
  const json& o = s["objects"];
  ASSERT_EQ(o.size(), 6u);
  const std::vector<int> types = {21, 58, 35, 37, 38, 39};
  for (size_t i = 0; i < types.size(); ++i) EXPECT_EQ(o[i]["type"], types[i]) << i;

  // The button: its fields as described, its own index, its descriptors and records.
  const json& b = o[0];
  EXPECT_EQ(b["rect"], json::parse("[10, 20, 109, 59]"));
  EXPECT_EQ(b["appearance"], b["rect"]);
  EXPECT_EQ(b["touchRect"], json::parse("[12, 22, 100, 50]"));
  EXPECT_EQ(b["frame"], json::parse("[1, 2, 3]"));
  for (auto [k, v] : std::initializer_list<std::pair<const char*, int>>{
           {"options", 32905}, {"mode", 5}, {"holdTime", 3}, {"confirmKind", 2}, {"timeCode", 6}, {"actionWidth", 1},
           {"actionBit", 7}, {"stackFlags", 4}, {"shownBit", 9}, {"bitKind", 1}, {"loginLevel", 3}, {"label", 6},
           {"writeActionWidth", 2}, {"writeActionBit", 30}, {"index", 0}, {"desc", 0}, {"writeActionDesc", 1},
           {"visibility", 1}, {"enable", 1}})
    EXPECT_EQ(b[k], v) << k;
  EXPECT_EQ(b["shapes"], json::parse("[11, 12]"));
  EXPECT_EQ(b["macros"], json::parse("[0, 40]"));
  EXPECT_EQ(o[1]["index"], 1);
  EXPECT_EQ(o[1]["desc"], 2);
  EXPECT_EQ(o[1]["writeActionDesc"], 65535);
  EXPECT_EQ(s["descs"][0], json::parse(R"({"access": 64, "link": 1, "devType": 1, "address": 700, "bit": 0, "count": 1, "action": 0})"));
  EXPECT_EQ(s["descs"][1], json::parse(R"({"access": 64, "link": 0, "devType": 256, "address": 3, "bit": 5, "count": 1, "action": 0})"));
  EXPECT_EQ(s["descs"][2]["bit"], 15);
  EXPECT_EQ(s["visibility"][1], json::parse("[0, 0, 0, 0, 1, 4, 0, 0]"));
  EXPECT_EQ(s["enable"][1], json::parse("[3, 1, 2, 0, 0, 0, 0, 0]"));

  // The lamp.
  const json& l = o[2];
  EXPECT_EQ(l["appearance"], json::parse("[2, 3, 30, 31]"));
  for (auto [k, v] : std::initializer_list<std::pair<const char*, int>>{
           {"bitKind", 3}, {"bit", 6}, {"options", 16}, {"index", 2}, {"label", 2}, {"visibility", 2}})
    EXPECT_EQ(l[k], v) << k;
  EXPECT_EQ(l["shapes"], json::parse("[13, 14]"));
  EXPECT_EQ(s["visibility"][2], json::parse("[0, 1, 1, 4, 0, 0, 0, 0]"));

  // The clock displays: the text width defaults to the rectangle's, the text rectangle to it.
  EXPECT_EQ(o[3]["textWidth"], 100);
  EXPECT_EQ(o[3]["textRect"], o[3]["rect"]);
  for (auto [k, v] : std::initializer_list<std::pair<const char*, int>>{
           {"format", 8}, {"font", 2}, {"align", 1}, {"flags", 128}, {"colour", 31}, {"background", 2016}})
    EXPECT_EQ(o[3][k], v) << k;
  EXPECT_EQ(o[4]["textRect"], json::parse("[2, 22, 97, 37]"));
  EXPECT_EQ(o[4]["textWidth"], 90);
  EXPECT_EQ(o[4]["format"], 27);
  EXPECT_EQ(o[4]["source"], 1);
  EXPECT_EQ(o[4]["logger"], 2);
  EXPECT_EQ(o[5]["flags"], 128);
  EXPECT_EQ(o[5]["shapes"], json::parse("[1, 2, 3, 4, 5, 6, 7]"));

  // Reads that keep them live: link 0 the visibility word and the shared panel bit (button 58
  // and the lamp each have their own); link 1 the button's bit and its enable word. Each read
  // has its value entry naming one binding: object, event, cache place, length.
  const json& a = s["linksA"];
  ASSERT_EQ(a[0]["records"].size(), 3u);
  ASSERT_EQ(a[1]["records"].size(), 2u);
  EXPECT_EQ(a[0]["read"], 3);
  EXPECT_EQ(a[1]["read"], 2);
  EXPECT_EQ(a[1]["records"][0]["address"], 700);
  EXPECT_EQ(a[1]["records"][0]["access"], 128);
  EXPECT_EQ(a[1]["records"][1]["address"], 800);
  EXPECT_EQ(a[0]["records"][1]["bit"], 15);
  const json bindings = json::parse(R"([[0, 1, 8, 1], [0, 5, 12, 2], [0, 4, 16, 2], [1, 1, 20, 1], [2, 1, 24, 1]])");
  EXPECT_EQ(s["bindings"], bindings);
  for (const json& link : a)
    for (const json& t : link["records"]) {
      const json& v = s["values"][t["value"].get<size_t>()];
      EXPECT_EQ(v[0], 1);
      EXPECT_EQ(bindings[v[1].get<size_t>()][2], t["cache"]);
    }
  EXPECT_EQ(s["timers"], json::parse("[0, 2, 3, 4, 5]"));
  EXPECT_EQ(s["hotkeys"], json::parse("[[129, 0], [130, 1]]"));
  // States laid out behind the room already given, 8-aligned; the cache grew past them.
  std::vector<int> states;
  for (const json& x : o) states.push_back(x["state"].get<int>());
  EXPECT_EQ(states, (std::vector<int>{0, 64, 128, 136, 144, 152}));
  EXPECT_GE(s["areaSize"].get<int>(), 160);
}

TEST(ScreenObjects, BarcodeReadsBackWithItsTextAddressReadAndCondition) {
  const json j = json::parse(R"({
    "model": {"id": 7, "name": "P", "width": 320, "height": 240},
    "engineParts": {"screens": [{"number": 2, "objects": [
      {"barcode": {"rect": [10, 10, 209, 209], "symbolRect": [20, 20, 199, 199], "textBufLen": 40,
                   "moduleBufLen": 2048, "qrMaxChars": 30, "qrLogo": 1, "kind": 1, "symbology": 28, "label": 3,
                   "shape": 9, "access": 192, "text": {"devType": 0, "address": 40, "count": 8},
                   "visibility": {"security": 1, "level": 2}}}]}]}})");
  const json r = WrittenScreens(j, 0);
  ASSERT_EQ(r.size(), 1u) << r.dump();
  const json& o = r[0]["objects"][0];
  EXPECT_EQ(o["type"], 87);
  EXPECT_EQ(o["rect"], json::parse("[10, 10, 209, 209]"));
  EXPECT_EQ(o["symbolRect"], json::parse("[20, 20, 199, 199]"));
  for (auto [k, v] : std::initializer_list<std::pair<const char*, int>>{
           {"textBufLen", 40}, {"moduleBufLen", 2048}, {"qrMaxChars", 30}, {"qrLogo", 1}, {"kind", 1},
           {"symbology", 28}, {"label", 3}, {"shape", 9}, {"desc", 0}, {"visibility", 1}})
    EXPECT_EQ(o[k], v) << k;
  EXPECT_EQ(r[0]["descs"][0]["access"], 192);
  EXPECT_EQ(r[0]["descs"][0]["address"], 40);
  EXPECT_EQ(r[0]["visibility"][1], json::parse("[0, 1, 1, 2, 0, 0, 0, 0]"));
  // The text is read from the panel's words (8 words, 16 bytes) and delivered as event 1.
  ASSERT_EQ(r[0]["linksA"][0]["records"].size(), 1u);
  EXPECT_EQ(r[0]["linksA"][0]["records"][0]["count"], 8);
  EXPECT_EQ(r[0]["bindings"], json::parse("[[0, 1, 0, 16]]"));
  // The state holds its text and module buffers behind its head.
  EXPECT_GE(r[0]["areaSize"].get<int>(), 40 + 2048);
}

TEST(ScreenObjects, AnObjectWithoutItsAddressIsRefused) {
  for (const char* text : {R"({"engineParts": {"screens": [{"objects": [{"bitButton": {"mode": 1}}]}]}})",
                           R"({"engineParts": {"screens": [{"objects": [{"bitLamp": {"shapes": [1, 2]}}]}]}})",
                           R"({"engineParts": {"screens": [{"objects": [{"barcode": {"kind": 1}}]}]}})"})
    EXPECT_ANY_THROW(kq3w::EnginePartsFromJson(json::parse(text))) << text;
}

}  // namespace
