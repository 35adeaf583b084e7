// Data loggers written from a description: their DlDefs at project word 64, the logger map and
// count in the project record, the DlState table's place, and the 36-byte channel records
// with their names in each language.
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

TEST(DataLoggers, DefinitionsMapStatesAndChannelNames) {
  const nlohmann::json j = nlohmann::json::parse(R"({
    "model": {"id": 7, "name": "P", "width": 320, "height": 240},
    "languages": ["English", "Deutsch"],
    "nvSize": 8192,
    "engineParts": {
      "dlStates": 4096,
      "dataLoggers": [
        {"number": 5, "capacity": 20, "dataBytes": 6, "period": 2, "options": 16, "records": 4400,
         "read": {"link": 1, "address": 30, "count": 3}, "readBuf": 65536,
         "channels": [{"word": 0, "type": 3, "names": ["Flow", "Durchfluss"]}, {"word": 2, "names": ["Level"]}]},
        {"number": 0, "mode": 3, "subAt": 10, "dataBytes": 2}
      ]}})");
  const kq3w::Project p = kq3w::ProjectFromJson(j);
  const auto e = kq3w::EnginePartsFromJson(j);
  ASSERT_TRUE(e.has_value());
  kq3w::Layout lay;
  const std::vector<uint8_t> f = kq3w::BuildEngineProject(p, *e, &lay);
  auto rec8 = [&](size_t off) {
    return static_cast<uint8_t>((U32(f, lay.record + off / 4 * 4) ^ p.mask) >> (8 * (off % 4)));
  };
  auto rec32 = [&](size_t off) { return U32(f, lay.record + off) ^ p.mask; };
  EXPECT_EQ(rec8(46), 2);
  EXPECT_EQ(rec8(92 + 5), 0);
  EXPECT_EQ(rec8(92 + 0), 1);
  EXPECT_EQ(rec8(92 + 1), 255) << "no logger 1";
  EXPECT_EQ(rec32(180), 4096u);
  const size_t defs = lay.imageBase + rec32(64);
  EXPECT_EQ(defs, lay.imageBase + lay.areas.at("DlDefs"));
  EXPECT_EQ(U32(f, defs + 8), 20u);
  EXPECT_EQ(U16(f, defs + 14), 2);
  EXPECT_EQ(f[defs + 20], 5);
  EXPECT_EQ(U16(f, defs + 26), 16);
  EXPECT_EQ(U16(f, defs + 28), 2);
  EXPECT_EQ(U16(f, defs + 36), 16) << "10 + sampled bytes";
  EXPECT_EQ(f[defs + 48 + 2], 1);
  EXPECT_EQ(U32(f, defs + 48 + 8), 30u);
  EXPECT_EQ(U16(f, defs + 48 + 16), 3);
  EXPECT_EQ(U32(f, defs + 244), 4400u);
  EXPECT_EQ(U32(f, defs + 248), 65536u);
  EXPECT_EQ(f[252 + defs + 24], 3);
  EXPECT_EQ(U16(f, 252 + defs + 30), 10);
  // Channels, counted from the image base, and their names in both languages.
  const size_t chans = lay.imageBase + U32(f, defs + 240);
  EXPECT_EQ(U16(f, chans + 4), 0);
  EXPECT_EQ(f[chans + 6], 3);
  EXPECT_EQ(U16(f, chans + 36 + 4), 2);
  const size_t names0 = lay.imageBase + U32(f, chans), names1 = lay.imageBase + U32(f, chans + 36);
  EXPECT_EQ(Text(f, lay.imageBase + U32(f, names0)), u"Flow");
  EXPECT_EQ(Text(f, lay.imageBase + U32(f, names0 + 4)), u"Durchfluss");
  EXPECT_EQ(Text(f, lay.imageBase + U32(f, names1)), u"Level");
  EXPECT_EQ(Text(f, lay.imageBase + U32(f, names1 + 4)), u"");
}

}  // namespace
