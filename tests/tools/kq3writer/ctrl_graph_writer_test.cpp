// The writer's curve editor (type 80) from its JSON key: the configuration's fields at their
// offsets, the curve block's descriptor and the reads of the control and actual-value blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "kq3_json.h"

namespace {

using nlohmann::json;

template <typename T>
T At(const std::vector<uint8_t>& c, size_t off) {
  T v;
  std::memcpy(&v, c.data() + off, sizeof v);
  return v;
}

TEST(CtrlGraphWriter, FieldsAddressesAndReads) {
  const std::optional<kq3w::EngineParts> parts = kq3w::EnginePartsFromJson(json::parse(R"({"engineParts": {"screens": [{"objects": [
    {"ctrlGraph": {"pointCount": 8, "margin": 4, "orientation": 1, "plotRect": [90, 50, 590, 350], "plotWidth": 500,
                   "curveFill": 1, "curveFillPattern": 4, "actualFillBg": 1234, "showActual": 1, "actualOffset": -3,
                   "yScale": {"rect": [60, 50, 88, 350], "majors": 4, "colour": 31},
                   "curveBlock": {"devType": 0, "address": 125}, "control": {"devType": 0, "address": 122},
                   "actual": {"devType": 0, "address": 150}}}]}]}})"));
  ASSERT_TRUE(parts.has_value());
  const kq3w::EngineParts& e = *parts;
  ASSERT_EQ(e.screens.size(), 1u);
  const kq3w::EngineObject& o = e.screens[0].objects.at(0);
  EXPECT_EQ(o.type, 80);
  EXPECT_EQ(o.flags, 0x4000) << "touchable";
  const std::vector<uint8_t>& c = o.config;
  ASSERT_EQ(c.size(), 256u);
  EXPECT_EQ(At<uint16_t>(c, 12), 8);
  EXPECT_EQ(At<uint16_t>(c, 14), 4);
  EXPECT_EQ(At<uint16_t>(c, 16), 500);
  EXPECT_EQ(c[34], 1);
  EXPECT_EQ(c[36], 1);
  EXPECT_EQ(At<int32_t>(c, 40), -3);
  EXPECT_EQ(At<int32_t>(c, 72), 90);
  EXPECT_EQ(At<int32_t>(c, 84), 350);
  EXPECT_EQ(At<uint16_t>(c, 136 + 16), 31) << "the value axis' colour, also the outline's";
  EXPECT_EQ(c[193], 4);
  EXPECT_EQ(c[195], 1);
  EXPECT_EQ(At<uint16_t>(c, 252), 1234);
  ASSERT_EQ(o.needs.descs.size(), 1u);
  EXPECT_EQ(o.needs.descs[0].at, 28u);
  EXPECT_EQ(o.needs.descs[0].address.address, 125u);
  ASSERT_EQ(o.needs.reads.size(), 2u);
  EXPECT_EQ(o.needs.reads[0].event, 1);
  EXPECT_EQ(o.needs.reads[0].length, 26) << "13 control words";
  EXPECT_EQ(o.needs.reads[1].event, 26);
  EXPECT_EQ(o.needs.reads[1].length, 202) << "m and 101 values";
  EXPECT_EQ(o.needs.ownIndexAt, 6u);
}

TEST(CtrlGraphWriter, RefusedWithoutItsCurveBlockOrWithAnUnknownField) {
  EXPECT_ANY_THROW(kq3w::EnginePartsFromJson(json::parse(R"({"engineParts": {"screens": [{"objects": [{"ctrlGraph": {"pointCount": 8}}]}]}})")));
  EXPECT_ANY_THROW(kq3w::EnginePartsFromJson(json::parse(
      R"({"engineParts": {"screens": [{"objects": [{"ctrlGraph": {"curveBlock": {"address": 1}, "points": 8}}]}]}})")));
}

}  // namespace
