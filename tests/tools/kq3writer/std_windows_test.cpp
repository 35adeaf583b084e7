// The standard built-in windows: every one joins a project with engine parts unless the project
// gives a window of the same number, with its own texts, labels and shapes appended to the
// project's lists and its references pointing at them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "kq3_json.h"
#include "kq3_std_windows.h"

namespace {

using nlohmann::json;

const json* Window(const json& d, unsigned number) {
  for (const json& s : d.at("engineParts").at("sysScreens"))
    if (s.value("number", 0u) == number) return &s;
  return nullptr;
}

std::set<unsigned> StandardNumbers() {
  std::set<unsigned> n;
  for (std::string_view t : kq3w::StandardWindowTexts()) n.insert(json::parse(t).at("number").get<unsigned>());
  return n;
}

TEST(StandardWindows, EveryWindowJoinsAndWritesWithItsOwnTexts) {
  const json given = json::parse(R"({
    "model": {"id": 7, "name": "P", "width": 800, "height": 480}, "languages": ["en", "de"],
    "engineParts": {"sysScreens": [{"number": 8001, "kind": 4097, "width": 200, "height": 100}]}})");
  const json d = kq3w::WithStandardWindows(given);
  const std::set<unsigned> numbers = StandardNumbers();
  ASSERT_TRUE(numbers.contains(8012));
  EXPECT_EQ(d.at("engineParts").at("sysScreens").size(), numbers.size() + 1);
  // With no texts of its own, the project gets one list per language in an added glyph font.
  ASSERT_EQ(d.at("glyphFonts").size(), 1u);
  EXPECT_EQ(d.at("texts").at("font"), d.at("glyphFonts")[0].at("id"));
  const json& langs = d.at("texts").at("languages");
  ASSERT_EQ(langs.size(), 2u);
  EXPECT_EQ(langs[0], langs[1]);
  // 8012's first object is its "Message" caption: label, then text, as the writer numbers them.
  const json* w = Window(d, 8012);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->contains("own"));
  const size_t label = w->at("objects")[0].at("text").at("label").get<size_t>();
  ASSERT_LT(label, d.at("labels").size());
  const size_t text = d.at("labels")[label].at("text").get<size_t>();
  ASSERT_GE(text, 1u);
  ASSERT_LE(text, langs[0].size());
  EXPECT_EQ(langs[0][text - 1].at("lines")[0].at("text"), "Message");
  const size_t title = w->at("title").get<size_t>();
  EXPECT_EQ(langs[0][title - 1].at("lines")[0].at("text"), "File operation");
  // Its OK button's shape carries the label with the button's text.
  const size_t shape = w->at("objects")[4].at("screenButton").at("shape").get<size_t>();
  const size_t okLabel = d.at("shapes").at(shape).at("label").get<size_t>();
  EXPECT_EQ(langs[0][d.at("labels").at(okLabel).at("text").get<size_t>() - 1].at("lines")[0].at("text"), "OK");
  // The whole set is a project the writer builds.
  const kq3w::Project p = kq3w::ProjectFromJson(d);
  const auto e = kq3w::EnginePartsFromJson(d);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->sysScreens.size(), numbers.size() + 1);
  kq3w::Layout lay;
  EXPECT_FALSE(kq3w::BuildEngineProject(p, *e, &lay).empty());
}

TEST(StandardWindows, TheProjectsOwnWindowOfTheSameNumberOverridesTheStandardOne) {
  const json given = json::parse(R"({
    "texts": {"font": 8, "languages": [[{"lines": [{"x": 0, "y": 0, "text": "Mine"}]}]]},
    "labels": [{}, {"text": 1}], "shapes": [{}, {"label": 1}],
    "engineParts": {"sysScreens": [{"number": 8012, "kind": 4097, "width": 111, "height": 66, "title": 1}]}})");
  const json d = kq3w::WithStandardWindows(given);
  const json* w = Window(d, 8012);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(*w, given.at("engineParts").at("sysScreens")[0]);
  size_t count = 0;
  for (const json& s : d.at("engineParts").at("sysScreens")) count += s.at("number") == 8012;
  EXPECT_EQ(count, 1u);
  // The standard 8012's texts stay out; the others' follow the project's own.
  const json& texts = d.at("texts").at("languages")[0];
  EXPECT_EQ(texts[0].at("lines")[0].at("text"), "Mine");
  for (const json& t : texts) EXPECT_NE(t.at("lines")[0].at("text"), "File operation");
  EXPECT_EQ(d.at("labels")[1], given.at("labels")[1]);
  EXPECT_EQ(d.at("shapes")[1], given.at("shapes")[1]);
  // No engine parts, no windows.
  const json plain = json::parse(R"({"model": {"id": 7}})");
  EXPECT_EQ(kq3w::WithStandardWindows(plain), plain);
}

}  // namespace
