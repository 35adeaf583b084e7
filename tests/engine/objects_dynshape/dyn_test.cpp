// The dynamic shapes, the dynamic picture and the flow picture through their method rows, on
// configurations in a project body, drawn by the real graphics library on a headless display
// with the calls recorded.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../text_frames/frame_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_origin.h"
#include "engine/core/sys_area.h"
#include "engine/objects/dyn_objects.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/project_libraries.h"
#include "kq3_libraries.h"
#include "project_records.h"

namespace {

using frametest::calls;
using frametest::CallsOf;

// The Rec wrappers note a call's name and arguments in the shared list and then pass the call on
// to the real routine. A test can therefore check the arguments through CallsOf and the resulting
// pixels through the frame. Recording comes first, so the list keeps the order in which the object
// issued its calls.
void RecCircle(int32_t x, int32_t y, int32_t r, int32_t f) {
  calls.push_back({"circle", {x, y, r, f}});
  gqDrawCircle(x, y, r, f);
}
void RecClip(int32_t l, int32_t t, int32_t r, int32_t b) {
  calls.push_back({"clip", {l, t, r, b}});
  gqIntersectClipRect(l, t, r, b);
}
void RecSaveClip() {
  calls.push_back({"saveclip", {}});
  gqSaveClipRect();
}
void RecRestoreClip() {
  calls.push_back({"restoreclip", {}});
  gqRestoreClipRect();
}
void RecColorPic(int32_t x, int32_t y, const uint8_t* pic, int32_t mode, int32_t key) {
  calls.push_back({"pic", {x, y}});
  gqDrawColorPic(x, y, pic, mode, key);
}

// EXPECT_EQ cannot take a bare braced list. This turns one into the vector type that recorded
// arguments and RectOf also use, so a mismatch prints both sides number by number.
std::vector<int32_t> Args(std::initializer_list<int32_t> a) { return a; }
std::vector<int32_t> RectOf(const PanelRect* r) { return {r->left, r->top, r->right, r->bottom}; }

// 16-bit colours with five bits of red at the top, six of green and five of blue: 0xF800 sets just
// the red bits, 0x001F just the blue.
constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F;

// Fixture with one project image whose body holds the configurations at fixed offsets: the line at
// 100, the rectangle at 200, the circle at 300, the flow picture at 500, the dynamic picture at
// 2000, gradient colours at 8000 and visibility records at kVis. A new configuration has to stay
// clear of its neighbours. There is one state area for all objects, so only the object built last
// has a valid state.
class Dyn : public frametest::FrameEnv {
 protected:
  // Visibility records sit at 60000, inside the 65536-byte body and far above the configurations.
  // The hostile test also places a picture configuration in the last 60 bytes, from 65476 on.
  static constexpr size_t kHeader = kq3::hdr::kSize, kBody = 65536, kVis = 60000;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FrameEnv::SetUp());
    // The engine table holds function addresses as plain words, so each function goes in through
    // frametest::Word. The two DC calls go in unwrapped: they work but leave no entry in the call
    // list.
    Engine.gqDrawCircle = frametest::Word(RecCircle);
    Engine.gqIntersectClipRect = frametest::Word(RecClip);
    Engine.gqSaveClipRect = frametest::Word(RecSaveClip);
    Engine.gqRestoreClipRect = frametest::Word(RecRestoreClip);
    Engine.gqSaveDC = frametest::Word(gqSaveDC);
    Engine.gqRestoreDC = frametest::Word(gqRestoreDC);
    Engine.gqDrawColorPic = frametest::Word(RecColorPic);
    // The image gets its full size before Body() is handed out. The project memory, the visibility
    // records and the library tables keep pointers into this buffer, so growing it later would
    // leave them pointing at freed storage.
    image_.assign(kHeader + kBody, 0);
    const uint32_t bodySize = kBody, model = 4096;
    // The header must carry the body size, and the body the offset of its model information,
    // before Open reads them. The offset 4096 lies clear of the configurations.
    std::memcpy(image_.data() + kq3::hdr::kNByte, &bodySize, 4);
    std::memcpy(Body() + kq3::body::kModelInfo, &model, 4);
    std::u16string why;
    ASSERT_TRUE(CurrentProjectMem().Open(Body(), nullptr, nullptr, &why));
    // An 800-pixel-wide panel model.
    const int32_t width = 800;
    std::memcpy(model_.data() + kq3::mi::kWidth, &width, 4);
    // The width of 800 written above reaches the objects through this table slot. The rows that
    // count a rectangle from the right edge take their expected numbers from it.
    PtrTable.slot[PPT_MODEL_INFO] = reinterpret_cast<uintptr_t>(model_.data());
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    // The method table is emptied first, so that just the rows of the three registrations below
    // answer ObjInit, ObjNotify, ObjTick and ObjDraw.
    ResetObjMethodTable();
    RegisterDynShapes();
    RegisterDynPicture();
    RegisterFlowPicture();
    rec_ = ScrRec{};
    rec_.number = 1;
    // A visibility number in a configuration is looked up from this address in 8-byte records.
    // Number 1 is the second record, at kVis + 8.
    rec_.condRecs = Body() + kVis;
    SetCurScrRec(&rec_);
    SetUpPictures();
  }
  // The screen record, the system area, the model slot and the library tables refer to members of
  // this fixture. They are cleared here while those members still exist, so the next test does not
  // start with pointers into a destroyed object. The origin goes back to 0, 0 because several
  // tests move it.
  void TearDown() override {
    int32_t x = 0, y = 0;
    SwapScrOrigin(&x, &y);
    SetCurScrRec(nullptr);
    BindSysArea(nullptr, 0);
    PtrTable.slot[PPT_MODEL_INFO] = 0;
    ProjectLibs = ProjectLibraryTables{};
    ResetObjMethodTable();
    FrameEnv::TearDown();
  }
  // Pictures 0 (10 x 6 red) and 1 (4 x 4 blue); picture records 1 and 2 show them.
  void SetUpPictures() {
    const std::vector<uint8_t> a = kq3w::ColourPicture(10, 6, std::vector<uint16_t>(60, kRed));
    const std::vector<uint8_t> b = kq3w::ColourPicture(4, 4, std::vector<uint16_t>(16, kBlue));
    // The two pictures lie back to back, and the index holds their 32-bit start offsets: 0 and the
    // byte length of the first. Changing the size of the first picture moves the second without
    // further edits.
    picData_ = a;
    picData_.insert(picData_.end(), b.begin(), b.end());
    const uint32_t offs[2] = {0, uint32_t(a.size())};
    std::memcpy(picIndex_.data(), offs, 8);
    picRecs_.fill(0);
    // Picture records are 16 bytes long, so record 1 starts at 16 and record 2 at 32. Each names a
    // picture by its index: record 1 shows picture 0 and record 2 picture 1. Record 0 stays zero,
    // which is why the count below is 3 for two usable records.
    picRecs_[16 + PIC_REC_PICTURE_] = 0;
    picRecs_[32 + PIC_REC_PICTURE_] = 1;
    picRecs_[16 + 6] = picRecs_[32 + 6] = 0;  // mode 0: no key
    ProjectLibs.pictureRecs = picRecs_.data();
    ProjectLibs.pictureRecCount = 3;
    ProjectLibs.pictureIndex = picIndex_.data();
    ProjectLibs.pictureCount = 2;
    ProjectLibs.pictureBase = picData_.data();
    ProjectLibs.pictureBytes = picData_.size();
    ProjectLibs.dataBase = Body();
    ProjectLibs.dataBytes = kBody;
  }
  static constexpr size_t PIC_REC_PICTURE_ = 10;

  uint8_t* Body() { return image_.data() + kHeader; }
  template <typename T>
  void Put(size_t at, T v) {
    // The width written is that of T, hence the explicit types at the calls: a plain int literal
    // would write four bytes and spill over the neighbouring one-byte fields. memcpy allows odd
    // offsets such as 100 + 23.
    std::memcpy(Body() + at, &v, sizeof v);
  }
  void PutRect(size_t at, int32_t l, int32_t t, int32_t r, int32_t b) {
    // Rectangles are four 32-bit numbers in the order left, top, right, bottom, with the right and
    // bottom pixels included: 0 to 99 is 100 pixels wide.
    Put(at, l), Put(at + 4, t), Put(at + 8, r), Put(at + 12, b);
  }
  ObjEntry Entry(uint16_t type, size_t at) {
    // The type goes into the first two bytes of the configuration as well as into the entry. The
    // other fields must be written before this call, because ObjInit below works from them. A
    // field changed afterwards that init depends on needs another ObjInit.
    Put<uint16_t>(at, type);
    ObjEntry e{type, 0, Body() + at, state_.data(), 0, 0};
    state_.fill(0xA5);  // the engine does not clear the state area
    ObjInit(e);
    return e;
  }
  int32_t Data(const ObjEntry& e, std::vector<uint16_t> words) {
    // The block length is given in bytes, two for each word. Blocks of 32-bit values bypass this
    // helper and call ObjNotify directly.
    return ObjNotify(e.type, e.config, e.state, EV_DATA, words.data(), uint32_t(2 * words.size()));
  }
  void Draw(const ObjEntry& e) {
    // Clearing first makes CallsOf report this one draw, so back() and at(0) cannot pick up calls
    // of an earlier draw or of another table row.
    calls.clear();
    ObjDraw(e, 0x1100f);
  }
  // The parameters are taken by value because SwapScrOrigin works through pointers. Whatever it
  // leaves in them is dropped.
  static void Origin(int32_t x, int32_t y) { SwapScrOrigin(&x, &y); }
  template <typename S>
  S& St(const ObjEntry& e) {
    // Views the shared state area as the object's own state type. The reference stays bound to
    // that area, so after another Entry call it shows the new object's bytes.
    return *reinterpret_cast<S*>(e.state);
  }

  // A dynamic picture at `c`: points (x, y, forward picture, back picture), entries (record, w, h).
  ObjEntry DynPic(uint8_t picMode, uint8_t motion, uint8_t options, const std::vector<std::array<int32_t, 4>>& points,
                  const std::vector<std::array<uint16_t, 3>>& pictures, size_t c = 2000) {
    // Layout: a 36-byte head, then 12 bytes for each path point, then 8 bytes for each picture
    // entry. Four points and two pictures take 36 + 48 + 16 = 100 bytes. The larger clear wipes
    // the points and entries that a longer earlier case left behind.
    std::memset(Body() + c, 0, 400);
    Put<uint16_t>(c + 20, uint16_t(pictures.size()));
    Put<uint16_t>(c + 22, uint16_t(points.size()));
    Put<uint8_t>(c + 24, picMode), Put<uint8_t>(c + 25, motion), Put<uint8_t>(c + 26, options);
    // The 30 agrees with the step that the motion 1 tests expect, x 100 to 130 in one tick, and
    // the 3 with the three copies in the copies test. Changing either value changes those expected
    // numbers.
    Put<uint8_t>(c + 27, 1), Put<uint8_t>(c + 28, 30), Put<uint8_t>(c + 29, 3);
    Put<uint8_t>(c + 31, 1);
    size_t at = c + 36;
    for (const auto& p : points) {
      Put<int32_t>(at, p[0]), Put<int32_t>(at + 4, p[1]), Put<uint16_t>(at + 8, uint16_t(p[2]));
      Put<uint16_t>(at + 10, uint16_t(p[3]));
      at += 12;
    }
    // The entries start directly after the last point, so their place depends on the point count
    // at c + 22. With a wrong count the object would read points as picture entries.
    for (const auto& e : pictures) {
      Put<uint16_t>(at, e[0]), Put<uint16_t>(at + 4, e[1]), Put<uint16_t>(at + 6, e[2]);
      at += 8;
    }
    return Entry(OBJ_DYNAMIC_PICTURE, c);
  }

  // A flow picture at `c`: kind 0 pipe (0,0)-(99,19), inside (0,4)-(99,15), spacing 30.
  void FlowCfg(size_t c, uint8_t options, uint8_t kind = 0) {
    std::memset(Body() + c, 0, FLOW_CONFIG_SIZE);
    PutRect(c + 4, 0, 0, 99, 19);
    PutRect(c + 20, 0, 4, 99, 15);
    Put<uint8_t>(c + 36, options);
    Put<uint8_t>(c + 38, kind);
    Put<uint16_t>(c + 48, 4);
    Put<uint16_t>(c + 54, 1);
    Put<uint16_t>(c + 58, 4);
    Put<int16_t>(c + 62, 30);
    // Each of the three states has an 8-byte entry from c + 64, with its colour in the last two
    // bytes: green for state 0, red for 1, blue for 2. Different colours let a test tell which
    // state was drawn.
    for (uint16_t s = 0; s < 3; ++s) Put<uint16_t>(c + 64 + 8 * s + 6, std::array<uint16_t, 3>{kGreen, kRed, kBlue}[s]);
  }

  std::vector<uint8_t> image_;
  std::array<uint8_t, 400> model_{};
  std::vector<uint16_t> sys_ = std::vector<uint16_t>(1600, 0);
  // Aligned because St views these bytes as a structure. The array must stay larger than the
  // biggest state plus one byte, since the hostile test reads a guard byte just behind the state.
  alignas(8) std::array<uint8_t, 128> state_{};
  std::array<uint8_t, 48> picRecs_{};
  std::array<uint8_t, 8> picIndex_{};
  std::vector<uint8_t> picData_;
  ScrRec rec_{};
};

// ---- The cases the three shapes and the picture must keep -------------------------------------------------

TEST_F(Dyn, DeviceDrivenGeometryColourAndRedrawKinds) {
  // One row builds an object, delivers the blocks in order and then inspects the result. The
  // object is built by a function called inside the loop, not when the table is filled, because
  // the rows share one state area and the same configuration offsets.
  struct Row {
    std::string name;
    std::function<ObjEntry()> make;
    std::vector<std::vector<uint16_t>> blocks;
    // Indexed along with blocks and without a range check, so it must hold at least as many
    // answers as there are blocks.
    std::vector<int32_t> kinds;  // one per block
    std::function<void(const ObjEntry&)> check;
  };
  // The three switches choose what the device supplies: end points, colour, line style. A block
  // carries only the chosen values, so {2} is a style code in one row and {kBlue} a colour in
  // another.
  auto line = [this](uint8_t byPoints, uint8_t byColour, uint8_t byStyle) {
    std::memset(Body() + 100, 0, 40);
    PutRect(100 + 4, 10, 20, 110, 20);
    Put<uint16_t>(100 + 20, kRed), Put<uint8_t>(100 + 23, byPoints), Put<uint8_t>(100 + 24, byStyle);
    Put<uint8_t>(100 + 25, byColour), Put<uint16_t>(100 + 30, 1);
    return Entry(OBJ_DYNAMIC_LINE, 100);
  };
  // Two sizes are stored on purpose. The corners span 100 by 50 pixels, while the separate width
  // and height are 40 and 30, so the expected numbers show which of them the object used.
  auto rect = [this](uint8_t pos, uint8_t size, uint8_t colour, uint8_t anchor, uint8_t fromRight) {
    std::memset(Body() + 200, 0, 48);
    PutRect(200 + 4, 100, 100, 199, 149);
    Put<uint16_t>(200 + 20, kBlue), Put<uint16_t>(200 + 22, kGreen);
    Put<uint8_t>(200 + 27, pos), Put<uint8_t>(200 + 28, size), Put<uint8_t>(200 + 29, colour);
    Put<uint8_t>(200 + 30, anchor), Put<uint8_t>(200 + 31, 1), Put<uint8_t>(200 + 35, fromRight);
    Put<int32_t>(200 + 40, 40), Put<int32_t>(200 + 44, 30);
    return Entry(OBJ_DYNAMIC_RECTANGLE, 200);
  };
  // The stored rectangle 40 to 60 is the box around centre 50, 50 with radius 10. A colour-only
  // circle has to keep it.
  auto circle = [this](uint8_t centre, uint8_t radius, uint8_t colour) {
    std::memset(Body() + 300, 0, 50);
    PutRect(300 + 4, 40, 40, 60, 60);
    Put<int32_t>(300 + 20, 50), Put<int32_t>(300 + 24, 50), Put<int32_t>(300 + 28, 10);
    Put<uint16_t>(300 + 34, kGreen), Put<uint8_t>(300 + 39, centre), Put<uint8_t>(300 + 40, radius);
    Put<uint8_t>(300 + 41, colour), Put<uint8_t>(300 + 42, 1);
    return Entry(OBJ_DYNAMIC_CIRCLE, 300);
  };
  const std::vector<Row> rows = {
      {"line style code 2: solid, 5 pixels", [&] { return line(0, 0, 1); }, {{2}}, {REDRAW_AREA},
       [&](const ObjEntry& e) {
         Draw(e);
         EXPECT_EQ(CallsOf("linestyle").back().args, Args({0xFFFF, 5}));
         EXPECT_EQ(CallsOf("line").back().args, Args({10, 20, 110, 20}));
         EXPECT_EQ(RectOf(ObjGetRect(e)), Args({8, 18, 112, 22}));
       }},
      {"line style code 6: dash 0xAAAA, 1 pixel", [&] { return line(0, 0, 1); }, {{6}}, {REDRAW_AREA},
       [&](const ObjEntry& e) {
         Draw(e);
         EXPECT_EQ(CallsOf("linestyle").back().args, Args({int32_t(0xAAAA), 1}));
       }},
      {"line style code past the table draws mask 0", [&] { return line(0, 0, 1); }, {{40}}, {REDRAW_AREA},
       [&](const ObjEntry& e) {
         Draw(e);
         EXPECT_EQ(CallsOf("linestyle").back().args, Args({0, 1}));
       }},
      {"line colour alone keeps its rectangle", [&] { return line(0, 1, 0); }, {{kBlue}, {kGreen}, {kRed}},
       {REDRAW_VALUE, REDRAW_VALUE, REDRAW_VALUE},
       [&](const ObjEntry& e) {
         // Equal current and previous rectangles go with the value redraw: nothing has moved, so
         // no old place needs repainting.
         EXPECT_EQ(RectOf(ObjGetRect(e)), RectOf(ObjGetPrevRect(e)));
         Draw(e);
         EXPECT_EQ(CallsOf("color").back().args, Args({kRed}));
       }},
      {"line end points from the device", [&] { return line(1, 1, 0); }, {{50, 60, 5, 6, kBlue}}, {REDRAW_AREA},
       [&](const ObjEntry& e) {
         // The points arrive as (50, 60) and (5, 6). The rectangle is put in order, smaller
         // coordinates first, whichever end the device sends first.
         EXPECT_EQ(RectOf(ObjGetRect(e)), Args({5, 6, 50, 60}));
         // With end points from the device there is no earlier place to repaint on the first
         // block, and 9999 on all four sides marks that.
         EXPECT_EQ(RectOf(ObjGetPrevRect(e)), Args({9999, 9999, 9999, 9999}));
       }},
      {"rectangle size by anchor 3 keeps the bottom-right corner", [&] { return rect(0, 1, 0, 3, 0); }, {{20, 10}},
       {REDRAW_AREA},
       [&](const ObjEntry& e) {
         // The corner at 199, 149 stays and the size counts back from it with both ends included:
         // 199 - 20 + 1 = 180 and 149 - 10 + 1 = 140.
         EXPECT_EQ(RectOf(ObjGetRect(e)), Args({180, 140, 199, 149}));
         EXPECT_EQ(RectOf(ObjGetPrevRect(e)), Args({100, 100, 199, 149}));
       }},
      {"rectangle from the right edge: x 0, width 100 on 800 pixels", [&] { return rect(1, 1, 0, 0, 1); },
       {{0, 10, 100, 20}}, {REDRAW_AREA},
       [&](const ObjEntry& e) { EXPECT_EQ(RectOf(ObjGetRect(e)), Args({700, 10, 799, 29})); }},
      {"rectangle counted from the right edge starts mirrored", [&] { return rect(1, 1, 0, 0, 1); }, {}, {},
       [&](const ObjEntry& e) {
         // On 800 pixels the stored span 100 to 199 is reflected to 799 - 199 = 600 and 799 - 100
         // = 699. The previous rectangle keeps the unreflected numbers.
         EXPECT_EQ(RectOf(ObjGetRect(e)), Args({600, 100, 699, 149}));
         EXPECT_EQ(RectOf(ObjGetPrevRect(e)), Args({100, 100, 199, 149}));
       }},
      {"rectangle position only adds the size as it stands", [&] { return rect(1, 0, 1, 0, 0); },
       {{5, 6, kRed}}, {REDRAW_AREA},
       [&](const ObjEntry& e) {
         // Here the stored 40 by 30 is added without taking one off: 5 + 40 = 45 and 6 + 30 = 36.
         // The rows with a device size do take it off, so the two cases must not be merged.
         EXPECT_EQ(RectOf(ObjGetRect(e)), Args({5, 6, 45, 36}));
         Draw(e);
         EXPECT_EQ(CallsOf("fillstyle").back().args[1], kRed);
       }},
      {"rectangle: an identical block gives no redraw", [&] { return rect(1, 1, 0, 0, 0); },
       {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 5}}, {REDRAW_AREA, REDRAW_NONE, REDRAW_AREA}, nullptr},
      {"circle colour alone answers a value redraw and keeps its rectangle", [&] { return circle(0, 0, 1); },
       {{kRed}}, {REDRAW_VALUE},
       [&](const ObjEntry& e) {
         EXPECT_EQ(RectOf(ObjGetRect(e)), Args({40, 40, 60, 60}));
         Draw(e);
         EXPECT_EQ(CallsOf("circle").back().args, Args({50, 50, 10, 2}));
         EXPECT_EQ(CallsOf("fillstyle").back().args[1], kRed);
       }},
      {"circle centre and radius move its rectangle", [&] { return circle(1, 1, 0); }, {{100, 80, 5}},
       {REDRAW_AREA},
       [&](const ObjEntry& e) {
         EXPECT_EQ(RectOf(ObjGetRect(e)), Args({95, 75, 105, 85}));
         EXPECT_EQ(RectOf(ObjGetPrevRect(e)), Args({40, 40, 60, 60}));
       }},
      {"picture mode 2: index m keeps the previous picture",
       [&] { return DynPic(2, 4, 0, {{50, 50, 0, 0}}, {{1, 10, 6}, {2, 4, 4}}); },
       {{1, 100, 100}, {2, 100, 100}}, {REDRAW_VALUE, REDRAW_AREA},
       [&](const ObjEntry& e) {
         // There are two pictures, so index 2 is one past the last and the choice stays at 1 from
         // the first block. The rectangle is that of the 4 x 4 picture centred on 100, 100: from
         // 98 to 98 + 4 - 1 = 101.
         EXPECT_EQ(St<DynPicState>(e).picIndex, 1);
         EXPECT_EQ(RectOf(ObjGetRect(e)), Args({98, 98, 101, 101}));
       }},
      {"option 4 with motion 3 and the clip draws nothing",
       [&] { return DynPic(0, 3, DYNPIC_COPIES | DYNPIC_CLIP, {{50, 50, 0, 0}, {90, 50, 0, 0}}, {{1, 10, 6}}); }, {},
       {},
       [&](const ObjEntry& e) {
         Draw(e);
         EXPECT_TRUE(CallsOf("pic").empty());
         // The clip is saved and restored once even though no picture is drawn. An unpaired save
         // would leave its clip in force for the next object.
         EXPECT_EQ(CallsOf("saveclip").size(), 1u);
         EXPECT_EQ(CallsOf("restoreclip").size(), 1u);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ObjEntry e = row.make();
    // The line, rectangle and circle must draw nothing until data arrives. The dynamic picture is
    // left out because it can have a place from its path points alone.
    if (e.type != OBJ_DYNAMIC_PICTURE) {
      Draw(e);
      EXPECT_TRUE(calls.empty()) << "drawn before its first data";
    }
    for (size_t i = 0; i < row.blocks.size(); ++i) EXPECT_EQ(Data(e, row.blocks[i]), row.kinds[i]) << "block " << i;
    if (row.check) row.check(e);
  }
}

// Follows one circle through hidden, shown, moved and hidden again. The state has to accept data
// while hidden, so that showing it later draws the current geometry and not an old one.
TEST_F(Dyn, HidingKeepsTheGeometryAndRepaintsWhereTheShapeWas) {
  // Visibility record 1: shown while the first byte of its data is 1.
  Put<uint8_t>(kVis + 8 + 1, 1);
  std::memset(Body() + 300, 0, 50);
  Put<uint8_t>(300 + 39, 1), Put<uint8_t>(300 + 40, 1), Put<uint16_t>(300 + 48, 1);
  const ObjEntry e = Entry(OBJ_DYNAMIC_CIRCLE, 300);
  // The object is still hidden here, yet the block is stored and answered as an area change. The
  // one circle drawn after it is shown comes from this delivery.
  EXPECT_EQ(Data(e, {100, 100, 10}), REDRAW_AREA);
  Draw(e);
  EXPECT_TRUE(CallsOf("circle").empty()) << "hidden until its visibility data";
  const uint8_t show = 1, hide = 0;
  EXPECT_EQ(ObjNotify(e.type, e.config, e.state, EV_VISIBILITY_DATA, &show, 1), REDRAW_FULL);
  // An event that leaves the visibility as it is must answer no redraw, otherwise the screen would
  // repaint for nothing.
  EXPECT_EQ(ObjNotify(e.type, e.config, e.state, EV_USER_LEVEL, nullptr, 0), REDRAW_NONE);
  Draw(e);
  EXPECT_EQ(CallsOf("circle").size(), 1u);
  EXPECT_EQ(Data(e, {120, 100, 10}), REDRAW_AREA);
  EXPECT_EQ(ObjNotify(e.type, e.config, e.state, EV_VISIBILITY_DATA, &hide, 1), REDRAW_HIDDEN);
  // Centre 120, 100 with radius 10 gives 110, 90, 130, 110. Hiding has to bring the previous
  // rectangle up to this place. With the one from before the move, 90 to 110 across, the repaint
  // would miss the visible circle.
  EXPECT_EQ(RectOf(ObjGetPrevRect(e)), Args({110, 90, 130, 110}));
  EXPECT_EQ(RectOf(ObjGetRect(e)), Args({110, 90, 130, 110}));
  // Hidden pictures do not move on the tick.
  const ObjEntry p = DynPic(0, 1, 0, {{100, 50, 0, 0}, {200, 50, 0, 0}}, {{1, 10, 6}});
  // The visibility number is written after DynPic has already initialised the object, so ObjInit
  // runs again to take it in. From here on the state area belongs to the picture and e must not be
  // used.
  Put<uint16_t>(2000 + 34, 1);
  ObjInit(p);
  EXPECT_EQ(ObjTick(p, TICK_100MS), REDRAW_NONE);
  EXPECT_EQ(St<DynPicState>(p).x, 100);
}

// A dynamic line of a BCD type decodes its values as the circle and the rectangle do.
TEST_F(Dyn, BcdBlocksAndUnknownTypes) {
  // Type 4 is 16-bit BCD, where the hex digits are read as decimal ones: 0x0123 is 123 and 0x1000
  // is 1000. Taken as plain binary, 0x0123 would be 291.
  std::memset(Body() + 100, 0, 40);
  Put<uint8_t>(100 + 22, 4), Put<uint8_t>(100 + 23, 1);
  ObjEntry e = Entry(OBJ_DYNAMIC_LINE, 100);
  EXPECT_EQ(Data(e, {0x0123, 0x0045, 0x1000, 0x0099}), REDRAW_AREA);
  EXPECT_EQ(RectOf(ObjGetRect(e)), Args({123, 45, 1000, 99}));
  // 32-bit BCD.
  Put<uint8_t>(100 + 22, 5);
  e = Entry(OBJ_DYNAMIC_LINE, 100);
  // The ends are (12345, 7) and (10, 8). Each axis is ordered by itself, so the rectangle takes
  // its left from the second point and its top from the first.
  const uint32_t v[4] = {0x00012345, 7, 0x00000010, 8};
  EXPECT_EQ(ObjNotify(e.type, e.config, e.state, EV_DATA, v, sizeof v), REDRAW_AREA);
  EXPECT_EQ(RectOf(ObjGetRect(e)), Args({10, 7, 12345, 8}));
  // A dynamic picture of data type 9 reads its values as unsigned 16-bit.
  e = DynPic(0, 4, 0, {{0, 0, 0, 0}}, {{1, 10, 6}});
  Body()[2000 + 30] = 9;
  EXPECT_EQ(Data(e, {0xFFF0, 20}), REDRAW_VALUE);
  // The value must come out as 65520. Read as a signed 16-bit number it would be -16 and place the
  // picture off the left edge.
  EXPECT_EQ(St<DynPicState>(e).x, 0xFFF0);
}

// ---- Motion of the dynamic picture ----------------------------------------------------------------------

TEST_F(Dyn, MotionSequencesOnTheTick) {
  struct Row {
    std::string name;
    uint8_t motion, options;
    std::vector<int32_t> want;  // x (motion 1) or the path index (motion 3) after each tick
    std::vector<uint8_t> forward;
  };
  // Motion 1 runs between the first two points in steps of 30 and stops at the end: 190 + 30 is
  // cut to 200. With bounce, a further tick there only turns the direction. Motion 3 turns
  // differently at its two ends: from index 3 it turns and moves to 2 in the same tick, while at
  // index 0 one tick goes to turning.
  const std::vector<Row> rows = {
      {"motion 1 bounce", 1, DYNPIC_BOUNCE, {130, 160, 190, 200, 200, 170, 140, 110, 100, 100, 130},
       {1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1}},
      {"motion 1 jump back", 1, 0, {130, 160, 190, 200, 100, 130}, {1, 1, 1, 1, 1, 1}},
      {"motion 3 bounce over 4 points", 3, DYNPIC_BOUNCE, {1, 2, 3, 2, 1, 0, 0, 1}, {1, 1, 1, 0, 0, 0, 1, 1}},
      {"motion 3 round over 4 points", 3, 0, {1, 2, 3, 0, 1}, {1, 1, 1, 1, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ObjEntry e =
        DynPic(1, row.motion, row.options, {{100, 50, 0, 1}, {200, 60, 0, 1}, {300, 70, 0, 1}, {400, 80, 0, 1}},
               {{1, 10, 6}, {2, 4, 4}});
    const DynPicState& s = St<DynPicState>(e);
    // The first point is the centre of the 10 x 6 picture: 100 - 5 = 95 to 104 across, 50 - 3 = 47
    // to 52 down.
    EXPECT_EQ(RectOf(ObjGetRect(e)), Args({95, 47, 104, 52}));
    // The 500 ms tick must leave this motion alone. If it moved too, the sequences below would be
    // one step ahead.
    EXPECT_EQ(ObjTick(e, TICK_500MS), REDRAW_NONE);
    for (size_t i = 0; i < row.want.size(); ++i) {
      // Kept by value so that the tick cannot change it. It is compared below with the rectangle
      // the object reports as its previous one.
      const PanelRect before = *ObjGetRect(e);
      // A tick that only turns the direction also answers an area redraw, although x stays at 200
      // or 100.
      EXPECT_EQ(ObjTick(e, TICK_100MS), REDRAW_AREA) << "tick " << i;
      EXPECT_EQ(row.motion == 1 ? s.x : s.pathIndex, row.want[i]) << "tick " << i;
      EXPECT_EQ(s.forward, row.forward[i]) << "tick " << i;
      EXPECT_EQ(RectOf(ObjGetPrevRect(e)), RectOf(&before)) << "tick " << i;
      // Picture mode 1: point 0's and 1's pictures by the direction of travel.
      EXPECT_EQ(s.picIndex, s.forward ? 0 : 1) << "tick " << i;
    }
  }
}

TEST_F(Dyn, CopiesAndTheClipBandFollowTheTrack) {
  // Motion 1 with three copies of a 10 x 6 picture, clipped to x 100..200, origin (5, 7).
  Origin(5, 7);
  const ObjEntry e = DynPic(0, 1, DYNPIC_COPIES | DYNPIC_CLIP, {{100, 50, 0, 0}, {200, 50, 0, 0}}, {{1, 10, 6}});
  ObjTick(e, TICK_100MS);  // x 130, forwards towards larger x
  // Three copies of 10 pixels side by side, the first centred on 130, reach from 125 to 154. The
  // rectangle does not contain the origin. Only the drawing calls below add 5 and 7.
  EXPECT_EQ(RectOf(ObjGetRect(e)), Args({125, 47, 154, 52}));
  Draw(e);
  // The clip takes the track's x range plus the origin, 100 + 5 to 200 + 5. Vertically it is left
  // practically open, with 9999 rows from the origin down.
  EXPECT_EQ(CallsOf("clip").at(0).args, Args({105, 7, 205, 7 + 9999}));
  const auto pics = CallsOf("pic");
  ASSERT_EQ(pics.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pics[size_t(i)].args, Args({130 + 10 * i, 54}));
  // Jump-back travel is never backwards; a bounce is: the copies then trail to the left.
  Body()[2000 + 26] |= DYNPIC_BOUNCE;
  for (int i = 0; i < 4; ++i) ObjTick(e, TICK_100MS);  // 160, 190, 200, the turn
  EXPECT_EQ(St<DynPicState>(e).forward, 0);
  // At x 200 the picture itself covers 195 to 204, and two more copies to the left would start at
  // 175. The expected rectangle takes one further pixel at each end.
  EXPECT_EQ(RectOf(ObjGetRect(e)), Args({174, 47, 205, 52}));
}

// Covers motion 5, where the device sends the number of a path point, and motion 4, where it sends
// the position itself. In both, the first block answers a value redraw, and a later change answers
// an area redraw.
TEST_F(Dyn, DevicePlacedPicturesAndPathPointNumbers) {
  ObjEntry e = DynPic(0, 5, 0, {{10, 10, 0, 0}, {50, 60, 0, 0}}, {{1, 10, 6}});
  Draw(e);
  EXPECT_TRUE(CallsOf("pic").empty()) << "drawn before its first data";
  EXPECT_EQ(RectOf(ObjGetPrevRect(e)), RectOf(ObjGetRect(e)));
  EXPECT_EQ(Data(e, {7}), REDRAW_VALUE);  // beyond the last point: the last point
  EXPECT_EQ(RectOf(ObjGetRect(e)), Args({45, 57, 54, 62}));
  // Nothing was on the screen before the first block, so there is no old place to repaint and both
  // rectangles are equal.
  EXPECT_EQ(RectOf(ObjGetPrevRect(e)), RectOf(ObjGetRect(e)));
  Draw(e);
  EXPECT_EQ(CallsOf("pic").at(0).args, Args({45, 57}));
  EXPECT_EQ(Data(e, {7}), REDRAW_NONE);
  EXPECT_EQ(Data(e, {0}), REDRAW_AREA);
  // After a real move the previous rectangle is the place just left, at point 1. The area redraw
  // needs it to wipe the old picture.
  EXPECT_EQ(RectOf(ObjGetPrevRect(e)), Args({45, 57, 54, 62}));
  // Motion 4 takes its position from the device: it needs no path point.
  e = DynPic(0, 4, 0, {}, {{1, 10, 6}});
  EXPECT_EQ(Data(e, {20, 30}), REDRAW_VALUE);
  Draw(e);
  ASSERT_EQ(CallsOf("pic").size(), 1u);
  EXPECT_EQ(CallsOf("pic").at(0).args, Args({15, 27}));  // the 10 x 6 picture centred there
  // Picture mode 2 waiting for a valid index: nothing is drawn and the rectangle is empty.
  e = DynPic(2, 4, 0, {{0, 0, 0, 0}}, {{1, 10, 6}});
  // With one picture, index 3 is out of range and there is no earlier choice to fall back on. The
  // block still counts as a change, but the empty rectangle and the missing draw show that no
  // picture was guessed.
  EXPECT_EQ(Data(e, {3, 20, 20}), REDRAW_VALUE);
  EXPECT_EQ(RectOf(ObjGetRect(e)), Args({0, 0, 0, 0}));
  Draw(e);
  EXPECT_TRUE(CallsOf("pic").empty());
}

// ---- Flow picture ---------------------------------------------------------------------------------------

TEST_F(Dyn, FlowPositionsAndStatesThroughTheTicks) {
  struct Row {
    std::string name;
    uint8_t options, direction;
    std::vector<uint16_t> word;  // empty: no data
    std::vector<int32_t> x;      // after init, then after each tick
    std::vector<uint16_t> state;
    int32_t kind;  // the tick's answer
  };
  // The flow moves a third of the spacing at each tick, 30 / 3 = 10, and starts over after three
  // ticks; direction 1 walks the same three places in reverse. In the word, the low two bits are
  // the state, the next one blinks and the one above it runs the flow: 6 is binary 110, state 2
  // with blinking, which alternates with state 0. State 3 has no entry and falls back to 0.
  const std::vector<Row> rows = {
      {"spacing 30 direction 0", FLOW_SHOWN, 0, {}, {-20, -10, 0, -20}, {0, 0, 0, 0}, REDRAW_FLAGS_100008},
      {"spacing 30 direction 1", FLOW_SHOWN, 1, {}, {-10, -20, 0, -10}, {0, 0, 0, 0}, REDRAW_FLAGS_100008},
      {"word 6 blinks state 2", FLOW_STATE_FROM_WORD | FLOW_BLINK_BY_BIT, 0, {6}, {0, 0, 0, 0}, {2, 0, 2, 0},
       REDRAW_FLAGS_100008},
      {"word 4 blinks state 0 and stays", FLOW_STATE_FROM_WORD | FLOW_BLINK_BY_BIT, 0, {4}, {0, 0, 0}, {0, 0, 0},
       REDRAW_FLAGS_100008},
      {"word 3 gives state 0", FLOW_STATE_FROM_WORD, 0, {3}, {0, 0}, {0, 0}, REDRAW_NONE},
      {"bit 3 cleared stops the flow", FLOW_SHOWN | FLOW_RUN_BY_BIT, 0, {0}, {-20, -20}, {0, 0}, REDRAW_NONE},
      {"bit 3 set runs it", FLOW_SHOWN | FLOW_RUN_BY_BIT, 0, {8}, {-20, -10}, {0, 0}, REDRAW_FLAGS_100008},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FlowCfg(500, row.options);
    // Written before Entry, because the starting place depends on the direction: -20 for direction
    // 0 and -10 for direction 1.
    Put<uint8_t>(500 + 50, row.direction);
    const ObjEntry e = Entry(OBJ_FLOW_PICTURE, 500);
    const FlowState& s = St<FlowState>(e);
    // Across the pipe: the picture centred in the inside, one pixel down.
    if (row.options & FLOW_SHOWN) {
      // The inside spans rows 4 to 15, twelve rows, and the picture has six: 4 + (12 - 6) / 2 = 7,
      // and one more gives 8.
      EXPECT_EQ(s.y, 8);
    }
    if (!row.word.empty()) {
      // Data comes before the first check of x and state, so the rows with a word list the values
      // after that delivery and not those left by init.
      EXPECT_EQ(Data(e, row.word), REDRAW_VALUE);
    }
    EXPECT_EQ(s.x, row.x[0]);
    EXPECT_EQ(s.flowState, row.state[0]);
    for (size_t i = 1; i < row.x.size(); ++i) {
      EXPECT_EQ(ObjTick(e, TICK_100MS), row.kind) << "tick " << i;
      EXPECT_EQ(s.x, row.x[i]) << "tick " << i;
      EXPECT_EQ(s.flowState, row.state[i]) << "tick " << i;
    }
  }
}

// Checks the order and the places of a straight pipe's parts with the origin moved. The body is
// filled first and the two edges go over it. In the other order the body would cover the edges.
TEST_F(Dyn, FlowPipeBodyFlowPicturesAndNothingForAZeroRectangle) {
  Origin(10, 20);
  FlowCfg(500, FLOW_SHOWN);
  Put<uint8_t>(500 + 40, 2), Put<uint16_t>(500 + 42, kRed);
  const ObjEntry e = Entry(OBJ_FLOW_PICTURE, 500);
  Draw(e);
  const auto clears = CallsOf("clear");
  ASSERT_EQ(clears.size(), 3u);
  EXPECT_EQ(clears[0].args, Args({10, 20, 109, 39, kGreen}));
  // The edge is 2 pixels thick, so it takes rows 20 and 21 at the top and 38 and 39 at the bottom
  // of the pipe at 20 to 39.
  EXPECT_EQ(clears[1].args, Args({10, 20, 109, 21, kRed}));
  EXPECT_EQ(clears[2].args, Args({10, 38, 109, 39, kRed}));
  EXPECT_EQ(CallsOf("clip").at(0).args, Args({10, 24, 109, 35}));
  const auto pics = CallsOf("pic");
  ASSERT_EQ(pics.size(), 4u);
  // The copies start at x -20 and follow at the spacing of 30. With the origin they land at -10,
  // 20, 50 and 80, and the clip to the inside cuts off what lies outside.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pics[size_t(i)].args, Args({10 - 20 + 30 * i, 20 + 8}));
  PutRect(500 + 4, 0, 0, 0, 0);
  Draw(e);
  EXPECT_TRUE(calls.empty());
}

// The body has four rows and needs one 16-bit colour for each, 8 bytes together. Entry 1 leaves
// only 4 bytes before the body ends, so the array does not fit. The failing rows must fall back to
// one fill in the colour of state 0.
TEST_F(Dyn, GradientBodiesReadOnlyColoursInsideTheProject) {
  // Table entry 0: four colours at body 8000; entry 1: an array that runs past the body's end.
  const uint32_t table[2] = {8000, uint32_t(kBody - 4)};
  ProjectLibs.colourArrayTable = reinterpret_cast<const uint8_t*>(table);
  ProjectLibs.colourArrayCount = 2;
  const uint16_t colours[4] = {kRed, kGreen, kBlue, kRed};
  std::memcpy(Body() + 8000, colours, sizeof colours);
  struct Row {
    std::string name;
    uint8_t options;
    uint16_t index;
    bool shaded;
  };
  for (const Row& row : {Row{"shaded", FLOW_SHADED, 0, true}, Row{"past the image", FLOW_SHADED, 1, false},
                         Row{"index outside the table", FLOW_SHADED, 5, false},
                         Row{"no option 16", 0, 0, false}}) {
    SCOPED_TRACE(row.name);
    FlowCfg(500, row.options);
    PutRect(500 + 4, 0, 0, 9, 3);
    Put<uint8_t>(500 + 37, FLOW_STYLE_GRADIENT);
    // In this style the first word of the state's entry picks the colour array, so 0 and 1 name
    // table entries and 5 lies outside the count of 2.
    Put<uint16_t>(500 + 64, row.index);
    const ObjEntry e = Entry(OBJ_FLOW_PICTURE, 500);
    Draw(e);
    const auto clears = CallsOf("clear");
    if (row.shaded) {
      ASSERT_EQ(clears.size(), 4u);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(clears[size_t(i)].args, Args({0, i, 9, i, colours[i]}));
    } else {
      ASSERT_EQ(clears.size(), 1u);
      EXPECT_EQ(clears[0].args, Args({0, 0, 9, 3, kGreen}));
    }
  }
}

TEST_F(Dyn, ElbowCornersAndPiecesByPicture) {
  // E is the edge, B the body and the dot the untouched background. Checking the dots as well
  // catches a fill that goes beyond the elbow.
  const std::map<char, uint16_t> legend = {{'E', kRed}, {'B', kGreen}, {'.', frametest::kBg}};
  // The bend moves counter-clockwise with the corner number: top right, top left, bottom left,
  // bottom right. Each arm is 3 pixels wide, an edge pixel on either side of one body pixel.
  const std::vector<std::vector<std::string>> want = {
      {"EEEEEEEE", "BBBBBBBE", "EEEEEEBE", ".....EBE", ".....EBE", ".....EBE", ".....EBE", ".....EBE"},
      {"EEEEEEEE", "EBBBBBBB", "EBEEEEEE", "EBE.....", "EBE.....", "EBE.....", "EBE.....", "EBE....."},
      {"EBE.....", "EBE.....", "EBE.....", "EBE.....", "EBE.....", "EBEEEEEE", "EBBBBBBB", "EEEEEEEE"},
      {".....EBE", ".....EBE", ".....EBE", ".....EBE", ".....EBE", "EEEEEEBE", "BBBBBBBE", "EEEEEEEE"},
  };
  for (uint8_t corner = 0; corner < 4; ++corner) {
    SCOPED_TRACE("corner " + std::to_string(corner));
    // The background is restored for each corner, since the arms drawn for the previous corner
    // would otherwise show where dots are expected. The call goes straight to the library and so
    // is not recorded.
    gqClearRectangle(0, 0, 40, 40, frametest::kBg);
    FlowCfg(500, 0, 3);
    PutRect(500 + 4, 20, 20, 27, 27);
    Put<uint8_t>(500 + 37, FLOW_STYLE_ELBOW), Put<uint8_t>(500 + 39, corner), Put<uint8_t>(500 + 40, 1);
    Put<uint16_t>(500 + 42, kRed), Put<uint8_t>(500 + 46, 3);
    Draw(Entry(OBJ_FLOW_PICTURE, 500));
    frametest::ExpectPicture(Shown(), 20, 20, want[corner], legend);
  }
  FlowCfg(500, 0, 3);
  // Corner 4 is one past the four known bends and must draw nothing at all, rather than take some
  // default bend.
  Put<uint8_t>(500 + 37, FLOW_STYLE_ELBOW), Put<uint8_t>(500 + 39, 4);
  Draw(Entry(OBJ_FLOW_PICTURE, 500));
  EXPECT_TRUE(CallsOf("clear").empty());
  // Kind 3 without the elbow style and kind 4: the state's picture at the corner.
  for (uint8_t kind : {3, 4}) {
    FlowCfg(500, 0, kind);
    Put<uint16_t>(500 + 64 + 4, 1);
    Draw(Entry(OBJ_FLOW_PICTURE, 500));
    EXPECT_EQ(CallsOf("pic").size(), 1u) << "kind " << int(kind);
    EXPECT_TRUE(CallsOf("clear").empty());
  }
}

// ---- Hostile data ---------------------------------------------------------------------------------------

TEST_F(Dyn, HostileBlocksAndRecords) {
  // The block is longer than the whole state_ array, and its bytes differ from the 0xA5 fill, so a
  // copy that is not cut to the object's own size shows up in the guard byte.
  std::vector<uint8_t> big(200, 0x5A);
  struct Row {
    uint16_t type;
    size_t at;
  };
  PutRect(100 + 4, 1, 1, 5, 5);
  Put<uint8_t>(100 + 23, 1), Put<uint8_t>(100 + 24, 1), Put<uint8_t>(100 + 25, 1), Put<uint8_t>(100 + 22, 0);
  Put<uint8_t>(200 + 27, 1), Put<uint8_t>(200 + 28, 1), Put<uint8_t>(200 + 29, 1), Put<uint8_t>(200 + 26, 1);
  Put<uint8_t>(300 + 39, 1), Put<uint8_t>(300 + 40, 1), Put<uint8_t>(300 + 41, 1), Put<uint8_t>(300 + 38, 0);
  Put<uint8_t>(300 + 42, 1), Put<uint8_t>(300 + 43, 1);
  FlowCfg(500, FLOW_STATE_FROM_WORD | FLOW_SHOWN);
  for (const Row& r : {Row{OBJ_DYNAMIC_LINE, 100}, Row{OBJ_DYNAMIC_RECTANGLE, 200}, Row{OBJ_DYNAMIC_CIRCLE, 300},
                       Row{OBJ_FLOW_PICTURE, 500}}) {
    SCOPED_TRACE("type " + std::to_string(r.type));
    const ObjEntry e = Entry(r.type, r.at);
    // The first byte behind the object's state, which still holds the fill from Entry. It is read
    // before the deliveries and compared after them.
    const uint8_t guard = state_[ObjStateSize(r.type)];
    EXPECT_NE(ObjNotify(r.type, e.config, e.state, EV_DATA, big.data(), 200), REDRAW_NONE);
    // A block longer than the state keeps counts as changed every time.
    EXPECT_NE(ObjNotify(r.type, e.config, e.state, EV_DATA, big.data(), 200), REDRAW_NONE);
    EXPECT_EQ(state_[ObjStateSize(r.type)], guard) << "the copy ran past the state";
    ObjTick(e, TICK_100MS);
    Draw(e);
  }
  // Spacing 0: the flow stands still.
  FlowCfg(500, FLOW_SHOWN);
  Put<int16_t>(500 + 62, 0);
  ObjEntry e = Entry(OBJ_FLOW_PICTURE, 500);
  EXPECT_EQ(St<FlowState>(e).x, 0);
  ObjTick(e, TICK_100MS);
  EXPECT_EQ(St<FlowState>(e).x, 0);
  // A dynamic picture without path points reads none and draws nothing.
  for (uint8_t motion : {0, 1, 3, 5}) {
    e = DynPic(0, motion, DYNPIC_BOUNCE, {}, {{1, 10, 6}});
    ObjTick(e, TICK_100MS);
    Data(e, {3});
    Draw(e);
    EXPECT_TRUE(CallsOf("pic").empty()) << "motion " << int(motion);
  }
  // Motion 3 with bounce over one point stays on point 0.
  e = DynPic(0, 3, DYNPIC_BOUNCE, {{30, 30, 0, 0}}, {{1, 10, 6}});
  for (int i = 0; i < 4; ++i) {
    ObjTick(e, TICK_100MS);
    EXPECT_EQ(St<DynPicState>(e).pathIndex, 0);
  }
  // Path point and picture counts beyond the project image read only what is there.
  const size_t c = kBody - 60;
  std::memset(Body() + c, 0, 60);
  Put<uint16_t>(c + 20, 500), Put<uint16_t>(c + 22, 3000), Put<uint8_t>(c + 25, 3);
  e = Entry(OBJ_DYNAMIC_PICTURE, c);
  for (int i = 0; i < 5; ++i) ObjTick(e, TICK_100MS);
  Draw(e);
  EXPECT_TRUE(CallsOf("pic").empty());
  // Device coordinates at the ends of the 32-bit range wrap without fault.
  e = DynPic(0, 4, 0, {{0, 0, 0, 0}}, {{1, 10, 6}});
  Body()[2000 + 30] = 3;
  // Centring subtracts half the picture size, which takes INT32_MIN below the 32-bit range. No
  // expectation follows: the delivery and the draw only have to finish.
  const int32_t far[2] = {INT32_MIN, INT32_MAX};
  ObjNotify(e.type, e.config, e.state, EV_DATA, far, sizeof far);
  Draw(e);
}

}  // namespace
