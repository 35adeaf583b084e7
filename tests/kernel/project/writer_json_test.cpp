// The description format of kq3-write: it builds the same bytes as the writer's API, and a
// description with a mistake is refused with the field named.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "kq3_json.h"

namespace {

using nlohmann::json;

// The API side leaves model.type at its default while the description says 255, so equal bytes
// also tie that default to 255.
TEST(WriterDescription, BuildsTheSameProjectAsTheApi) {
  const json j = json::parse(R"({
    "model": {"id": 7, "name": "Panel \u00e4", "type": 255, "keypadType": 4, "nvBase": 256},
    "buildStamp": "0a0b",
    "designerVersion": "V3",
    "languages": ["English"],
    "attrWord": 5,
    "passwords": [1, 2],
    "links": [{"name": "L", "driverFile": "d.dll", "medium": 1, "flags56": 4, "item3Alt": 9,
               "para": [1, 2, 3], "perLinkWord": 3,
               "subLinks": [{"item0": 1, "item5": -2, "names": ["S"]}]}],
    "embedded": [{"name": "a.txt", "text": "hi"}, {"name": "b.bin", "hex": [1, 255]}],
    "trailer": {"flags": "01000000", "kept": 2},
    "areas": [{"name": "screens", "hex": "00ff"}],
    "recordWords": {"212": 77}
  })");
  kq3w::Project p;
  p.model.id = 7;
  p.model.name = u"Panel \u00e4";
  p.model.keypadType = 4;
  p.model.nvBase = 256;
  p.buildStamp = {0x0a, 0x0b};
  p.designerVersion = "V3";
  p.languages = {u"English"};
  p.attrWord = 5;
  p.passwords = {1, 2};
  kq3w::Link l;
  l.name = u"L";
  l.driverFile = u"d.dll";
  l.medium = 1;
  l.flags56 = 4;
  l.item3Alt = 9;
  l.para = {1, 2, 3};
  l.perLinkWord = 3;
  kq3w::SubLink s;
  s.item0 = 1;
  s.item5 = -2;
  s.names = {u"S"};
  l.subLinks = {s};
  p.links = {l};
  // Bytes can be described in more than one way: "text" gives the characters, and "hex" takes a
  // list of numbers here but a digit string for the area below.
  p.embedded = {{u"a.txt", {'h', 'i'}, {}, {}}, {u"b.bin", {1, 255}, {}, {}}};
  p.trailer = kq3w::Trailer{{1, 0, 0, 0}, 2, {}};
  p.areas = {{"screens", {0, 255}}};
  // JSON object keys are strings, so "212" has to be turned into the number 212.
  p.recordWords = {{212, 77}};

  kq3w::Layout fromJson, fromApi;
  EXPECT_EQ(kq3w::BuildProject(kq3w::ProjectFromJson(j), &fromJson), kq3w::BuildProject(p, &fromApi));
  // at() throws when the area is not in the layout, so a lost area fails the test too.
  EXPECT_EQ(fromJson.areas.at("screens"), fromApi.areas.at("screens"));
}

// Each description holds one mistake: an unknown key at the top or inside a link, a value of the
// wrong type, text that does not parse, or a ninth password where eight fit.
TEST(WriterDescription, MistakesAreNamed) {
  const struct {
    const char* description;
    const char* named;
  } cases[] = {
      {R"({"modle": {}})", "modle"},
      {R"({"model": {"id": "seven"}})", "id"},
      {R"({"links": [{"nmae": "L"}]})", "nmae"},
      {R"({"setupCode": "abc"})", "setupCode"},
      {R"({"buildStamp": "zz"})", "buildStamp"},
      {R"({"passwords": [1,2,3,4,5,6,7,8,9]})", "passwords"},
  };
  for (const auto& c : cases) {
    try {
      // Reaching the line after this call means nothing was thrown. Only std::invalid_argument is
      // caught, so the JSON library's own type error for "seven" would escape and fail the test;
      // the reader has to report it as its own error.
      kq3w::ProjectFromJson(json::parse(c.description));
      ADD_FAILURE() << c.description << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

}  // namespace
