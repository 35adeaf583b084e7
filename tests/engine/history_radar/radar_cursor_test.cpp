// The radar chart's cursor: touch angles against Python's math.atan with the float truncation,
// the nearest-point search (ties to the larger angle), and touches on the ring.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/history/radar/radar_chart.h"
#include "tests/support/python_lines.h"

namespace {

TEST(RadarCursor, TouchAnglesEqualPythonAtan) {
  std::vector<std::pair<int, int>> pts = {{10, -10}, {0, -10}, {10, 0}, {0, 10}, {-10, 0}, {-10, -10},
                                          {-10, 10}, {10, 10}, {1, -200}, {-1, -200}, {3, 7}, {-77, 5}, {150, -1}};
  // Neither loop lands on 0, so the axes, where the quotient is infinite or zero, are covered only
  // by the list above.
  for (int i = -40; i <= 40; i += 7)
    for (int j = -40; j <= 40; j += 9) pts.push_back({i, j});
  std::vector<std::string> in;
  for (auto [dx, dy] : pts) in.push_back(std::to_string(dx) + " " + std::to_string(dy));
  // The quotient's arctangent is scaled to 720 units per quarter turn, rounded to a 32-bit float
  // and truncated toward zero before the half-plane offset is added; adding first would truncate
  // negative angles differently. For (10, -10): atan(-1) gives -360, plus 720 is 360. With dx = 0
  // a signed infinity replaces the division, so (0, -10) gives -720 + 720 = 0.
  const std::string script =
      "import math,struct,sys\n"
      "f=lambda v: struct.unpack('f',struct.pack('f',v))[0]\n"
      "with open(sys.argv[1]) as i, open(sys.argv[2],'w') as o:\n"
      "  for l in i:\n"
      "    dx,dy=map(int,l.split())\n"
      "    q=dy/dx if dx else math.copysign(math.inf,dy)\n"
      "    a=math.trunc(f(math.atan(q)*1440/math.pi))+(720 if dx>=0 else 2160)\n"
      "    o.write('%d\\n'%a)\n";
  const auto lines = tsupport::PythonLines(
      [&](const std::string& i, const std::string& o) { return std::vector<std::string>{"-c", script, i, o}; }, in,
      "radar touch angles");
  // Must stop the test on a mismatch, as the loop indexes lines by pts.
  ASSERT_EQ(lines.size(), pts.size());
  for (size_t k = 0; k < pts.size(); ++k)
    EXPECT_EQ(std::to_string(RadarTouchAngle(pts[k].first, pts[k].second)), lines[k])
        << pts[k].first << "," << pts[k].second;
  // Fixed values that don't depend on Python: 0 is twelve o'clock, angles grow clockwise with y
  // pointing down, and a full turn is 2880.
  EXPECT_EQ(RadarTouchAngle(10, -10), 360);
  EXPECT_EQ(RadarTouchAngle(0, -10), 0);
  EXPECT_EQ(RadarTouchAngle(10, 0), 720);
  EXPECT_EQ(RadarTouchAngle(0, 10), 1440);
  EXPECT_EQ(RadarTouchAngle(-10, 0), 2160);
}

TEST(RadarCursor, NearestPointTiesToTheLargerAngle) {
  // Angles run in descending order. 1750 is 250 from both 2000 and 1500 and takes index 0, while
  // 1749 takes 1; angles outside 100..2000 give -1 instead of the nearest end.
  const std::vector<RadarPoint> pts = {{2000, 1}, {1500, 1}, {1000, 1}, {990, 1}, {100, 1}};
  struct Row { int32_t a, want; };
  const Row rows[] = {{2001, -1}, {2000, 0}, {1750, 0}, {1749, 1}, {1251, 1}, {1250, 1}, {1249, 2},
                      {995, 2}, {994, 3}, {545, 3}, {544, 4}, {100, 4}, {99, -1}, {1000, 2}};
  for (const Row& r : rows) EXPECT_EQ(FindRadarPoint(pts.data(), uint32_t(pts.size()), r.a), r.want) << r.a;
  // With a single point the range shrinks to its own angle, so only an exact match is found.
  EXPECT_EQ(FindRadarPoint(pts.data(), 1, 2000), 0);
  EXPECT_EQ(FindRadarPoint(pts.data(), 1, 1999), -1);
  EXPECT_EQ(FindRadarPoint(pts.data(), 0, 0), -1);
}

// Copies bytes, so the offset needs no alignment; the caller must keep at + sizeof v within the
// buffer.
template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

// The ring excludes the inner circle and includes the outer one.
TEST(RadarCursor, TouchesTakeOnlyTheRing) {
  std::vector<uint8_t> cfg(RADAR_CONFIG_BYTES);
  Put<uint32_t>(cfg, 112, RC_CURSOR);
  Put<int32_t>(cfg, 48, 0);
  Put<int32_t>(cfg, 52, 0);
  Put<int32_t>(cfg, 56, 400);
  Put<int32_t>(cfg, 60, 400);
  // Centre (200, 200), outer radius 100 and inner radius 20, which the touches below probe exactly
  // at their edges.
  Put<int32_t>(cfg, 80, 200);
  Put<int32_t>(cfg, 84, 200);
  Put<int32_t>(cfg, 88, 100);
  Put<int32_t>(cfg, 92, 20);
  Put<uint32_t>(cfg, 304, 16);
  HRadarChartState st{};
  st.visible = 1;
  RadarPoint pts[2] = {{1440, 1}, {720, 1}};
  // Two records of 16 bytes, one per point, so point 1 maps to byte 16.
  std::vector<uint8_t> recs(32);
  st.points = pts;
  st.records = recs.data();
  st.pointCount = 2;
  auto* s = reinterpret_cast<uint8_t*>(&st);
  EXPECT_EQ(TouchDown_HRadarChart(220, 200, cfg.data(), s), -1);  // on the inner circle
  EXPECT_EQ(TouchDown_HRadarChart(301, 200, cfg.data(), s), -1);  // past the outer one
  EXPECT_EQ(TouchDown_HRadarChart(300, 200, cfg.data(), s), 13);  // on the outer circle
  EXPECT_EQ(st.cursorAngle, 720);
  EXPECT_EQ(st.cursorRecord, recs.data() + 16);
  // A move returns -1 even when it takes effect, so the cursor fields have to be checked.
  EXPECT_EQ(TouchMove_HRadarChart(200, 260, cfg.data(), s), -1);
  EXPECT_EQ(st.cursorAngle, 1440);
  EXPECT_EQ(st.cursorRecord, recs.data());
  // The angle is still stored, but the old record must not linger when no point matches.
  EXPECT_EQ(TouchMove_HRadarChart(140, 200, cfg.data(), s), -1);  // 2160: past the list
  EXPECT_EQ(st.cursorAngle, 2160);
  EXPECT_EQ(st.cursorRecord, nullptr);
  // The same spot returned 13 while the chart was visible.
  st.visible = 0;
  EXPECT_EQ(TouchDown_HRadarChart(300, 200, cfg.data(), s), -1);
}

}  // namespace
