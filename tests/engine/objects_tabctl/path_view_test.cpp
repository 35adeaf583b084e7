// The path view on a written screen drawn headless: the load and clear edges with the engine's
// path table, the XOR crosshair, picking through the touch ring with and without the
// confirmation window, the nearest-point rules and the arc angles against Python's math.
#include "engine/objects/path_view.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/confirm_window.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "engine/macro/mcr.h"
#include "engine/objects/obj_conventions.h"
#include "kq3_obj_tabpath.h"
#include "support/python_output.h"
#include "tabctl_env.h"

namespace {

constexpr uint32_t kSlot = 1;
constexpr uint32_t kBlockAt = 0, kPointAt = 200, kBitsAt = 250;  // panel words (area 0)
constexpr int32_t kViewL = 20, kViewT = 20;

kq3w::ObjAddress Word(uint32_t at) {
  kq3w::ObjAddress a;
  a.address = at;
  return a;
}

kq3w::PathViewDesc View(uint8_t options = 0, uint32_t slot = kSlot) {
  kq3w::PathViewDesc d;
  d.view = {kViewL, kViewT, 219, 179};
  d.frame = std::array<int32_t, 4>{15, 15, 224, 184};
  d.frameWords = {1, 0xFFFF, 0};
  d.options = options;
  d.radius = 10;
  d.background = 0x0000;
  d.crossColour = 0xFFFF;
  d.slot = slot;
  d.loadKind = 1, d.loadBit = 0, d.clearKind = 1, d.clearBit = 1;
  d.block = Word(kBlockAt);
  d.point = Word(kPointAt);
  d.loadAddress = d.clearAddress = Word(kBitsAt);
  return d;
}

uint16_t* Cells(uint32_t at) { return GetMcrOperandSpan(0, 0, at).cell; }

constexpr int16_t kSolid = -1, kDashed = int16_t(0xF0F0);
// Every kind once, with a kind-8 width of 3 before the second line and the arc.
const PathElement kBlock[] = {
    {0, 0xFFFF, {10, 10, 0, 0, 0, 0}},        {1, 0xF800, {20, 20, 120, 20, kSolid, 0}},
    {8, 0, {3, 0, 0, 0, 0, 0}},               {5, 0x07E0, {20, 40, 120, 60, kDashed, 0}},
    {2, 0x001F, {100, 100, 130, 100, 100, 70}}, {3, 0xFFE0, {50, 110, 20, 0, 0, 0}},
    {7, 0xF81F, {150, 120, 15, 0, 0, 0}},     {4, 0x07FF, {190, 150, 0, 0, 0, 0}},
    {6, 0xFFFF, {160, 40, 180, 40, 160, 20}}, {8, 0, {1, 0, 0, 0, 0, 0}},
    {9, 0xFFFF, {0, 0, 199, 159, 0, 0}},
};
constexpr uint16_t kCount = sizeof kBlock / sizeof kBlock[0];

class PathViewTest : public TabPathTest {
 protected:
  void WriteBlock(const PathElement* e, uint16_t n) {
    uint16_t* c = Cells(kBlockAt);
    ASSERT_NE(c, nullptr);
    std::memcpy(c, &n, 2);
    std::memcpy(c + 1, e, PATH_ELEMENT_SIZE * n);
  }
  int32_t Bits(uint16_t v) {
    SetCurScrRec(Base());
    const int32_t a = ObjNotify(75, Obj(0).config, Obj(0).state, 6, &v, 2);
    const int32_t b = ObjNotify(75, Obj(0).config, Obj(0).state, 7, &v, 2);
    return a != 0 ? a : b;
  }
  PathViewState& St() { return *reinterpret_cast<PathViewState*>(Obj(0).state); }
  std::array<uint16_t, 4> Point() {
    std::array<uint16_t, 4> p;
    std::memcpy(p.data(), Cells(kPointAt), 8);
    return p;
  }
  void ExpectGolden(const plat::Frame& f, const std::string& name) {
    const std::string dir = TABCTL_GOLDEN_DIR, hex = tsupport::FrameHashHex(f);
    if (std::getenv("TAVREL_UPDATE_GOLDEN")) {
      ASSERT_TRUE(plat::SavePng(f, dir + "/" + name + ".png"));
      std::printf("%s %s\n", name.c_str(), hex.c_str());
      return;
    }
    EXPECT_EQ(hex, tsupport::GoldenHash(dir + "/hashes.txt", name)) << name;
  }
};

TEST_F(PathViewTest, LoadEdgeCopiesTheBlockAndAClearEdgeFreesIt) {
  ASSERT_TRUE(OpenBase({kq3w::PathViewObject(View())}));
  WriteBlock(kBlock, kCount);
  ASSERT_NE(PathSlotEntry(kSlot), nullptr);
  // A bit already on at open does not load: the first edge must rise from 0.
  EXPECT_EQ(Bits(1), REDRAW_NONE);
  EXPECT_EQ(*PathSlotEntry(kSlot), 0u);
  EXPECT_EQ(Bits(0), REDRAW_NONE);
  const uint32_t poolBefore = PoolFree();
  EXPECT_EQ(Bits(1), REDRAW_VALUE);
  const auto* copy = reinterpret_cast<const uint8_t*>(*PathSlotEntry(kSlot));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(St().path, copy);
  EXPECT_LT(PoolFree(), poolBefore);
  EXPECT_EQ(std::memcmp(copy + 2, kBlock, sizeof kBlock), 0);
  Cells(kBlockAt + 1)[0] = 99;  // the device's block changes; the copy does not
  EXPECT_EQ(std::memcmp(copy + 2, kBlock, sizeof kBlock), 0);
  ExpectGolden(Redrawn(), "path_loaded");
  // The clear bit rises (with the load bit still on): the copy goes back to the pool.
  EXPECT_EQ(Bits(3), REDRAW_VALUE);
  EXPECT_EQ(*PathSlotEntry(kSlot), 0u);
  EXPECT_EQ(St().path, nullptr);
  EXPECT_EQ(PoolFree(), poolBefore);
}

TEST_F(PathViewTest, CrosshairIsXoredAndAPickLandsInPanelMemory) {
  ASSERT_TRUE(OpenBase({kq3w::PathViewObject(View())}));
  WriteBlock(kBlock, kCount);
  Bits(0), Bits(1);
  const std::string shown = Hash();
  // The crosshair moves away and back: drawn twice at each point, nothing of it stays.
  Press(60, 60);
  Pen(TS_PEN_MOVE, 70, 65);
  EXPECT_NE(tsupport::FrameHashHex(Shown()), shown);
  Pen(TS_PEN_MOVE, St().prevCrossX, St().prevCrossY);
  Pen(TS_PEN_MOVE, kViewL + 99, kViewT + 79);
  EXPECT_EQ(tsupport::FrameHashHex(Shown()), shown);
  Pen(TS_PEN_MOVE, kViewL + 70, kViewT + 140);
  Pen(TS_PEN_UP, kViewL + 70, kViewT + 140);  // nothing within 10 pixels: no pick
  EXPECT_EQ(Point(), (std::array<uint16_t, 4>{0, 0, 0, 0}));
  // Near the line's second end (120, 20): x, y, element 1, end 1.
  Press(kViewL + 117, kViewT + 24);
  Pen(TS_PEN_UP, kViewL + 117, kViewT + 24);
  while (ProcMsg_PanelTsk() == 1) {
  }
  EXPECT_EQ(Point(), (std::array<uint16_t, 4>{120, 20, 1, 1}));
  EXPECT_EQ(St().crossX, kViewL + 120);
  EXPECT_EQ(St().crossY, kViewT + 20);
  EXPECT_EQ(St().pickSlot, 0u);
}

TEST_F(PathViewTest, ConfirmedPickIsWrittenOnlyWhenTheWindowClosesAccepted) {
  ASSERT_TRUE(OpenBase({kq3w::PathViewObject(View(16))}, {}, 4, {Scr(SCR_CONFIRM, SCR_KIND_FRAMED, 100, 40, 150, 100)}));
  WriteBlock(kBlock, kCount);
  Bits(0), Bits(1);
  RedrawAllScrs();
  for (const uint16_t accept : {0, 1}) {
    SCOPED_TRACE(accept);
    Press(kViewL + 12, kViewT + 12);  // the point (10, 10), element 0
    Pen(TS_PEN_UP, kViewL + 12, kViewT + 12);
    ASSERT_EQ(GetTopScrNumber(), SCR_CONFIRM);
    EXPECT_NE(St().pickSlot, 0u);
    EXPECT_EQ(Point(), (std::array<uint16_t, 4>{0, 0, 0, 0}));
    WriteSysWord(SW_CONFIRM_ACCEPT, accept);
    CloseWindowScr(0, 0);
    while (ProcMsg_PanelTsk() == 1) {
    }
    if (!accept) {  // the window gave the request back to the pool
      EXPECT_TRUE(ReqPoolSlotFree(reinterpret_cast<ReqSlot*>(St().pickSlot)->fl.slotIndex));
    } else {
      EXPECT_EQ(St().pickSlot, 0u);
    }
    EXPECT_EQ(Point(), accept ? (std::array<uint16_t, 4>{10, 10, 0, 0}) : (std::array<uint16_t, 4>{0, 0, 0, 0}));
  }
}

TEST_F(PathViewTest, HostileBlockAndSlot) {
  // A slot outside the project's table loads and draws nothing.
  ASSERT_TRUE(OpenBase({kq3w::PathViewObject(View(0, 999))}));
  WriteBlock(kBlock, kCount);
  Bits(0);
  EXPECT_EQ(Bits(1), REDRAW_NONE);
  EXPECT_EQ(St().path, nullptr);
  Hash();
}

TEST_F(PathViewTest, CountBeyondPanelMemoryCopiesOnlyWhatTheAreaHolds) {
  kq3w::PathViewDesc d = View();
  d.block = Word(240);  // 16 words before the area's end: the count and one element, less a word
  ASSERT_TRUE(OpenBase({kq3w::PathViewObject(d)}));
  uint16_t* c = Cells(240);
  ASSERT_NE(c, nullptr);
  c[0] = 65535;
  // A zero-radius arc: both points at its centre.
  const PathElement arc{2, 0xFFFF, {5, 5, 5, 5, 5, 5}};
  std::memcpy(c + 1, &arc, sizeof arc);
  Bits(0);
  EXPECT_EQ(Bits(1), REDRAW_VALUE);
  const auto* copy = reinterpret_cast<const uint8_t*>(*PathSlotEntry(kSlot));
  ASSERT_NE(copy, nullptr);
  uint16_t n;
  std::memcpy(&n, copy, 2);
  EXPECT_EQ(n, 1u);
  Hash();  // draws the arc of radius 0: nothing, no NaN turned into an integer
}

TEST(PathPick, NearestPointRules) {
  struct Case {
    const char* what;
    std::vector<PathElement> elements;
    int32_t x, y;
    bool found;
    PathPoint want;
  };
  const Case cases[] = {
      {"a line end at 6 wins over a point at 8",
       {{0, 0, {108, 100, 0, 0, 0, 0}}, {1, 0, {0, 0, 100, 106, 0, 0}}}, 100, 100, true, {100, 106, 1, 1}},
      {"equal distances: the earlier element", {{0, 0, {105, 100}}, {3, 0, {95, 100, 40}}}, 100, 100, true,
       {105, 100, 0, 0}},
      {"the radius itself is outside", {{0, 0, {110, 100}}}, 100, 100, false, {}},
      {"an arc offers its two ends, not its centre", {{2, 0, {100, 100, 130, 100, 100, 103}}}, 100, 100, true,
       {100, 103, 0, 1}},
      {"kinds above 3 offer nothing", {{4, 0, {100, 100}}, {5, 0, {100, 100, 100, 100}}}, 100, 100, false, {}},
      {"far coordinates do not overflow", {{0, 0, {-32768, -32768}}, {0, 0, {32767, 32767}}}, 32767, 32760, true,
       {32767, 32767, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PathPoint got{};
    ASSERT_EQ(FindNearestPathPoint(c.elements.data(), c.elements.size(), 10, c.x, c.y, &got), c.found);
    if (!c.found) continue;
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.element, c.want.element);
    EXPECT_EQ(got.end, c.want.end);
  }
}

TEST(PathPick, ArcAnglesAsPythonMathGivesThem) {
  // (dx, dy) from the centre: the screen's y grows downwards, so dy < 0 is above.
  const int32_t points[][2] = {{10, 0}, {0, -10}, {-10, 0}, {0, 10}, {7, -7}, {-3, 9}, {10, 1}, {0, 0}};
  std::string script = "import math,json\nout=[]\n";
  for (const auto& p : points) {
    script += "dx,dy=" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "\n";
    script += "r=math.hypot(dx,dy)\n"
              "a=0.0 if r==0 else float(__import__('numpy').float32(math.acos(max(-1,min(1,dx/r)))*57.29577957855229))\n"
              "out.append(int(360-a) if dy>0 else int(a))\n";
  }
  script += "print(json.dumps(out))\n";
  const nlohmann::json want = tsupport::PythonJson({"-c", script}, "/usr/bin/python3");
  ASSERT_TRUE(want.is_array());
  ASSERT_EQ(want.size(), std::size(points));
  for (size_t i = 0; i < std::size(points); ++i) {
    const double r = std::sqrt(double(points[i][0]) * points[i][0] + double(points[i][1]) * points[i][1]);
    EXPECT_EQ(int32_t(PathArcAngle(points[i][0], points[i][1], r)), want[i].get<int32_t>()) << i;
  }
  // The arc from (10, 0) to (0, -10) about the centre spans 0 to 90.
  EXPECT_EQ(int32_t(PathArcAngle(10, 0, 10.0)), 0);
  EXPECT_EQ(int32_t(PathArcAngle(0, -10, 10.0)), 90);
}

}  // namespace
