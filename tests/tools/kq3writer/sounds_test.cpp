// The project's sound table from "engineParts": "sounds": count and offset in the project
// record (words 52, 53), 12-byte entries and the data, offsets from the project body.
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

TEST(Sounds, TableAndDataFromTheDescription) {
  const nlohmann::json j = nlohmann::json::parse(R"({
    "model": {"id": 7, "name": "P", "width": 320, "height": 240},
    "engineParts": {"sounds": [{"id": 3, "value": 17, "data": [1, 2, 3]}, {"id": 9, "data": [4, 5]}]}})");
  const kq3w::Project p = kq3w::ProjectFromJson(j);
  const auto e = kq3w::EnginePartsFromJson(j);
  ASSERT_TRUE(e.has_value());
  kq3w::Layout lay;
  const std::vector<uint8_t> f = kq3w::BuildEngineProject(p, *e, &lay);
  auto rec32 = [&](size_t off) { return U32(f, lay.record + off) ^ p.mask; };
  EXPECT_EQ(rec32(208), 2u);
  const size_t table = lay.body + rec32(212);
  EXPECT_EQ(table, lay.imageBase + lay.areas.at("Sounds"));
  const struct {
    uint16_t id, value;
    std::vector<uint8_t> data;
  } want[] = {{3, 17, {1, 2, 3}}, {9, 0, {4, 5}}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const size_t at = table + 12 * i;
    EXPECT_EQ(U16(f, at), want[i].id);
    EXPECT_EQ(U16(f, at + 2), want[i].value);
    ASSERT_EQ(U32(f, at + 4), want[i].data.size());
    const size_t data = lay.body + U32(f, at + 8);
    ASSERT_LE(data + want[i].data.size(), f.size());
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + long(data), f.begin() + long(data + want[i].data.size())), want[i].data);
  }
  EXPECT_ANY_THROW(kq3w::EnginePartsFromJson(nlohmann::json::parse(
      R"({"engineParts": {"sounds": [{"id": 1, "loud": true}]}})")));
}

}  // namespace
