// The data sources' names and texts written from JSON: a logger's name at DlDef byte 0, a
// recipe block's name at its configuration's byte 0 and its items' names per language, the
// operation-log texts per language at the OpLogBlock's bytes 16 and 24.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "kq3_json.h"

namespace {

uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
  uint32_t v;
  std::memcpy(&v, f.data() + at, 4);
  return v;
}
uint16_t U16(const std::vector<uint8_t>& f, size_t at) { return static_cast<uint16_t>(f[at] | f[at + 1] << 8); }
std::u16string Text(const std::vector<uint8_t>& f, size_t at) {
  std::u16string s;
  for (uint16_t n = U16(f, at), k = 0; k < n; ++k) s += char16_t(U16(f, at + 2 + 2 * k));
  return s;
}

TEST(DataSources, NamesAndTextsFromJson) {
  const nlohmann::json j = nlohmann::json::parse(R"({
    "model": {"id": 7, "name": "P", "width": 320, "height": 240},
    "languages": ["English", "Deutsch"],
    "nvSize": 8192,
    "engineParts": {
      "dlStates": 4096,
      "dataLoggers": [{"number": 2, "dataBytes": 2}],
      "recipes": [{"block": 1, "wordsPerRecord": 2, "records": 3, "items": [[1, 3]]}],
      "opLog": {"capacity": 4, "header": 5000, "records": 5100},
      "dataSources": {"loggerNames": ["Oven"],
                      "recipes": [{"name": "Bread", "itemNames": [["Flour", "Mehl"]]}],
                      "opLogTexts": [["Go", "Halt"], ["Los", "Stopp"]]}}})");
  const kq3w::Project p = kq3w::ProjectFromJson(j);
  const auto e = kq3w::EnginePartsFromJson(j);
  ASSERT_TRUE(e.has_value());
  kq3w::Layout lay;
  const std::vector<uint8_t> f = kq3w::BuildEngineProject(p, *e, &lay);
  const size_t base = lay.imageBase;
  auto rec32 = [&](size_t off) { return U32(f, lay.record + off) ^ p.mask; };
  EXPECT_EQ(static_cast<uint8_t>(rec32(44) >> 8), 1) << "the recipe-block count, byte 45";
  const size_t defs = base + rec32(64);
  EXPECT_EQ(Text(f, base + U32(f, defs)), u"Oven");
  const size_t cfg = base + rec32(60);
  EXPECT_EQ(Text(f, base + U32(f, cfg)), u"Bread");
  const size_t item = base + U32(f, cfg + 148);
  EXPECT_EQ(U16(f, item + 4), 1);
  EXPECT_EQ(f[item + 6], 3);
  const size_t names = base + U32(f, item);
  EXPECT_EQ(Text(f, base + U32(f, names)), u"Flour");
  EXPECT_EQ(Text(f, base + U32(f, names + 4)), u"Mehl");
  const size_t op = base + rec32(68);
  ASSERT_EQ(U32(f, op + 16), 2u);
  const size_t table = base + U32(f, op + 24);
  // The text pool is the image base in written projects.
  EXPECT_EQ(Text(f, base + U32(f, table)), u"Go");
  EXPECT_EQ(Text(f, base + U32(f, table + 4)), u"Halt");
  EXPECT_EQ(Text(f, base + U32(f, table + 8)), u"Los");
  EXPECT_EQ(Text(f, base + U32(f, table + 12)), u"Stopp");
}

TEST(DataSources, RefusesTextsWithoutTheirRecords) {
  for (const char* extra : {R"("loggerNames": ["A"])", R"("opLogTexts": [["A"]])",
                            R"("recipes": [{"name": "R"}])"}) {
    const nlohmann::json j = nlohmann::json::parse(std::string(R"({"model": {"id": 7, "name": "P"},
      "engineParts": {"dataSources": {)") + extra + "}}}");
    const kq3w::Project p = kq3w::ProjectFromJson(j);
    const auto e = kq3w::EnginePartsFromJson(j);
    ASSERT_TRUE(e.has_value());
    EXPECT_THROW(kq3w::BuildEngineProject(p, *e), std::invalid_argument) << extra;
  }
}

}  // namespace
