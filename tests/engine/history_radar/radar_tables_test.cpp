// The radar chart's sine and cosine tables: the writer's values against Python's rounding of
// math.sin and math.cos, and start-up's placement from a project the kernel opened.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/history/radar/radar_tables.h"
#include "engine/text_dbcs/loaded_project.h"
#include "kq3_radar.h"
#include "tests/support/python_lines.h"

namespace {

// Checks the radar's sine and cosine tables at both ends: as the project writer computes them, and
// as start-up finds them inside an opened project body. Angles count in eighths of a degree and
// values are scaled by 10000, so index 720 is 90 degrees and 2880 closes the circle.
// SetUpRadarTables turns offset words in the body into two global pointers, which the tests then
// read through RadarTableAt. Those pointers outlive a test, so each one that sets them clears them
// again with an empty view.
TEST(RadarTables, WriterTablesEqualPythonRounding) {
  const std::string script =
      "import math,sys\n"
      "with open(sys.argv[1],'w') as o:\n"
      "  for a in range(2881):\n"
      "    r=math.radians(a/8)\n"
      "    o.write('%d %d\\n'%(round(10000*math.sin(r)),round(10000*math.cos(r))))\n";
  const auto lines = tsupport::PythonLines(
      [&](const std::string&, const std::string& out) { return std::vector<std::string>{"-c", script, out}; }, {},
      "radar tables");
  ASSERT_EQ(lines.size(), 2881u);
  const std::vector<int32_t> s = kq3w::RadarTable(false), c = kq3w::RadarTable(true);
  for (size_t a = 0; a < lines.size(); ++a)
    EXPECT_EQ(std::to_string(s[a]) + " " + std::to_string(c[a]), lines[a]) << "angle " << a;
}

class RadarProject : public LoadedProjectTest {
 protected:
  // The global pointers lead into the project body, so they are reset before the base class takes
  // the project down.
  void TearDown() override {
    SetUpRadarTables(kq3::LeView());
    LoadedProjectTest::TearDown();
  }
};

TEST_F(RadarProject, StartUpPointsAtTheWrittenTablesOrLeavesThemNull) {
  kq3w::Project p = PanelProject();
  kq3w::AddRadarTables(p);
  ASSERT_TRUE(Open(p));
  SetUpRadarTables(Body());
  ASSERT_NE(RadarSinTable, nullptr);
  ASSERT_NE(RadarCosTable, nullptr);
  EXPECT_EQ(RadarSinTable, Body().data() + BodyWord(RADAR_SIN_WORD));
  EXPECT_EQ(RadarTableAt(RadarSinTable, 720), 10000);
  EXPECT_EQ(RadarTableAt(RadarCosTable, 1440), -10000);
  EXPECT_EQ(RadarTableAt(RadarSinTable, 2880), 0);
  EXPECT_EQ(RadarTableAt(RadarSinTable, 2881), 0);  // outside the table
  kernel::FreeProject();

  kq3w::Project bare = PanelProject();
  ASSERT_TRUE(Open(bare));
  // The pointers still hold the first project's addresses here, so this call has to overwrite them
  // with null.
  SetUpRadarTables(Body());
  EXPECT_EQ(RadarSinTable, nullptr);
  EXPECT_EQ(RadarCosTable, nullptr);
}

// A word that points past the body leaves both tables out.
TEST(RadarTables, OffsetsOutsideTheBodyAreRefused) {
  std::vector<uint8_t> body(3200 + 2881 * 4);
  const uint32_t good = 3200, bad = uint32_t(body.size()) - 100;
  std::memcpy(body.data() + RADAR_SIN_WORD, &good, 4);
  std::memcpy(body.data() + RADAR_COS_WORD, &bad, 4);
  SetUpRadarTables(kq3::LeView(body.data(), body.size()));
  EXPECT_EQ(RadarSinTable, nullptr);
  EXPECT_EQ(RadarCosTable, nullptr);
  // Both words now give 3200: the two tables may share one place, and 2881 entries fit exactly up
  // to the body's end.
  std::memcpy(body.data() + RADAR_COS_WORD, &good, 4);
  SetUpRadarTables(kq3::LeView(body.data(), body.size()));
  EXPECT_EQ(RadarCosTable, body.data() + good);
  SetUpRadarTables(kq3::LeView());
}

}  // namespace
