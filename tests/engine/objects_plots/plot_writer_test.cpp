// The writer's "xyPlot" and "lineChart" keys: records, curves and what the screen must give.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "kq3_obj_plot.h"

namespace {

using nlohmann::json;

// Copies the bytes out, so an offset that is not aligned for T is still fine. There is no bounds
// check: assert the size of the vector before reading from it.
template <typename T>
T At(const std::vector<uint8_t>& b, size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

TEST(PlotWriter, XYPlotRecordsCurvesAndNeeds) {
  const json j = json::parse(R"({"rect": [0, 0, 99, 99], "plotArea": [10, 10, 90, 90], "maxPoints": 20,
    "flags": 130, "width": 80, "height": 80, "xHigh": 500, "triggerBit": 3,
    "curves": [{"colour": 63488, "xRight": 100}, {"colour": 31, "fill": 1}],
    "block": {"link": 0, "devType": 1, "address": 100, "count": 81},
    "output": {"link": 0, "devType": 1, "address": 300, "count": 8},
    "read": {"link": 0, "devType": 1, "address": 10}, "clear": {"link": 0, "devType": 1, "address": 11}})");
  const kq3w::EngineObject o = kq3w::XYPlotFrom(j);
  // The fixed part takes 0x150 bytes and each curve 32, so curve 1 starts at 0x170. The assert
  // stops the test before the indexed reads below run past a shorter vector.
  ASSERT_EQ(o.config.size(), 0x150u + 2 * 32);
  EXPECT_EQ(o.type, 44);
  EXPECT_EQ(o.flags & 0x4000, 0x4000) << "a plot with a cursor takes touches";
  EXPECT_EQ(o.config[0x3d], 2);
  EXPECT_EQ(At<uint16_t>(o.config, 0x3e), 20);
  EXPECT_EQ(At<int32_t>(o.config, 0x100), 500);
  EXPECT_EQ(o.config[0x141], 3);
  EXPECT_EQ(At<int32_t>(o.config, 0x150 + 4), 100);
  EXPECT_EQ(At<uint16_t>(o.config, 0x170 + 0x12), 31);
  EXPECT_EQ(o.config[0x170 + 0x17], 1);
  ASSERT_EQ(o.needs.descs.size(), 2u);
  EXPECT_EQ(o.needs.descs[0].at, 0x30u);
  // The 81 words are the count word plus 2 curves x 20 points x 2 values.
  EXPECT_EQ(o.needs.descs[0].address.count, 81);
  EXPECT_EQ(o.needs.descs[1].at, 0x50u);
  ASSERT_EQ(o.needs.reads.size(), 2u);
  EXPECT_EQ(o.needs.reads[0].event, 6);
  EXPECT_EQ(o.needs.reads[1].event, 7);
  EXPECT_EQ(o.needs.ownIndexAt, 0x32u);
  // With the numbers of this plot the bound is 4 x 81 + 320 = 644 bytes.
  EXPECT_GE(o.needs.stateBytes, 4u * (2 * 2 * 20 + 1) + 8 * 2 * 20);
}

TEST(PlotWriter, LineChartKeepsEightCurvesAndRefusesUnknownFields) {
  json j = json::parse(R"({"maxSamples": 11, "flags": 1152, "readBit": 0, "clearBit": 1, "curves": []})");
  for (int k = 0; k < 3; ++k) j["curves"].push_back({{"colour", 2016}, {"readout", 2}});
  const kq3w::EngineObject o = kq3w::LineChartFrom(j);
  ASSERT_EQ(o.config.size(), 0xe8u + 3 * 56);
  EXPECT_EQ(At<int32_t>(o.config, 0x40), 11);
  EXPECT_EQ(o.flags & 0x4000, 0x4000);
  // 1152 is 1024 + 128, so this drops just the 128 bit that asks for a cursor.
  j["flags"] = 1024;
  EXPECT_EQ(kq3w::LineChartFrom(j).flags & 0x4000, 0) << "without a cursor no touch reaches it";
  j["flags"] = 1152;
  EXPECT_EQ(At<uint16_t>(o.config, 0xae), 1152);
  EXPECT_EQ(o.config[0xdf], 1);
  // Reads the second curve's record, one 56-byte step past the fixed part.
  EXPECT_EQ(o.config[0xe8 + 56 + 0x0c], 2);
  // Three curves are there already, so six more make nine, one above the limit.
  for (int k = 0; k < 6; ++k) j["curves"].push_back(json::object());
  EXPECT_THROW(kq3w::LineChartFrom(j), std::invalid_argument);
  EXPECT_THROW(kq3w::XYPlotFrom(json{{"curves", json::array()}, {"bogus", 1}}), std::invalid_argument);
}

}  // namespace
