// The slider: the knob's travel in every direction, and a written screen on the simulation
// driver whose sliders are dragged through the kernel's touch ring, drawn headless.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../core_render/render_env.h"
#include "../core_requests/link_driver.h"
#include "../core_touch/touch_spy.h"
#include "engine/core/engine_state.h"
#include "engine/core/link_error.h"
#include "engine/core/main_task.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_state.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/sys_area.h"
#include "engine/core/touch_routing.h"
#include "engine/core/triggers.h"
#include "engine/core/user_table.h"
#include "engine/objects/gauges.h"
#include "engine/objects/numeric_entry.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/slider.h"
#include "engine/text/value_position.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_state.h"
#include "graphics/gq_text.h"
#include "engine/text/builtin_fonts.h"
#include "kernel_services.h"
#include "kq3_obj_slider.h"
#include "msg_id.h"
#include "offsim/offsim.h"
#include "platform/time.h"
#include "support/frame_hash.h"
#include "support/python_lines.h"
#include "../objects_demo/demo_screen_env.h"

// The operation log as a recorder: the text and byte length of each record.
struct Logged {
  // The index of the object in its screen's list; the drag test compares it with kRight.
  uint16_t object;
  // The length is in bytes, counting the leading character count as well as the text.
  uint32_t length;
  std::u16string text;
};
std::vector<Logged> gLogged;
// Has external linkage so that engine code can call it as its log. The data is a character count
// in the first 16-bit unit followed by that many characters, so the text starts at w + 1.
void LogOperation(uint16_t, uint16_t object, uint32_t length, const void* data, uint8_t kind) {
  const auto* w = static_cast<const char16_t*>(data);
  Logged l{object, length, {}};
  // The count is capped by what the byte length can hold: "(250)" has count 5 and length 12, and
  // 12 / 2 - 1 is 5 too. Null data, a length under 2 or a non-zero kind leaves the text empty, but
  // the record is still pushed, so tests that count records see it.
  if (w && length >= 2 && kind == 0) l.text.assign(w + 1, std::min<size_t>(w[0], length / 2 - 1));
  gLogged.push_back(l);
}

// Both macro hooks do nothing and answer 1, so opening and closing a screen runs no macro here.
int RunScrOpenMacro(const uint8_t*) { return 1; }
int RunScrCloseMacro(ScrRec*) { return 1; }

namespace {

using Rect4 = std::array<int32_t, 4>;

// Copies the bit pattern rather than the number, because the slider's low and high fields are
// integers that hold a float's raw bits when the data type is a float.
uint32_t FloatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Serves all four directions despite its name: 0 and 1 run along y, 2 and 3 along x. Both
// rectangles are left, top, right, bottom, with the last two inside the area, so 319 is the last
// column of a 320 wide screen.
kq3w::SliderDesc Vertical(Rect4 rect, Rect4 track, uint8_t dir) {
  kq3w::SliderDesc d;
  d.rect = rect;
  d.track = track;
  d.direction = dir;
  return d;
}

// ---- Geometry -----------------------------------------------------------------------------------

struct GeometryCase {
  uint8_t dir;
  // Each track is 200 long on its travel axis, 100 to 300. Twelve pixels come off at both ends,
  // which leaves centres 112 to 288 and a travel of 176.
  Rect4 track;
  int32_t lowCentre, highCentre;  // the centre at the range's two ends
};

// Walks every value in the range through CalcSliderKnob and back through SliderKnobValue, so a
// rounding slip in either direction shows at the exact value where it happens.
TEST(SliderGeometry, TheKnobRunsTwelvePixelsInsideTheTrackAndMapsBackToItsValue) {
  const GeometryCase cases[] = {
      {0, {10, 100, 49, 300}, 288, 112},
      {1, {10, 100, 49, 300}, 112, 288},
      {2, {100, 10, 300, 49}, 288, 112},
      {3, {100, 10, 300, 49}, 112, 288},
  };
  for (const GeometryCase& g : cases) {
    SCOPED_TRACE("direction " + std::to_string(g.dir));
    kq3w::SliderDesc d = Vertical({0, 0, 400, 400}, g.track, g.dir);
    d.low = 0, d.high = 176;  // one value a pixel over the travel of 176
    // The config is the byte block the project writer produces, so the engine's reading of it is
    // tested against the writer's layout and not against a hand-made struct.
    const std::vector<uint8_t> cfg = kq3w::SliderObject(d).config;
    SliderState st{};
    Init_Slider(cfg.data(), reinterpret_cast<uint8_t*>(&st));
    const bool vertical = g.dir <= 1;
    auto centre = [&] { return vertical ? (st.knob.top + st.knob.bottom) / 2 : (st.knob.left + st.knob.right) / 2; };
    for (uint32_t v = 0; v <= 176; ++v) {
      // Setting the value directly skips the event path; CalcSliderKnob then derives the position
      // and the knob rectangle from it alone.
      st.value = v;
      CalcSliderKnob(cfg.data(), reinterpret_cast<uint8_t*>(&st));
      ASSERT_EQ(st.p, int32_t(v));
      // Both centre differences are 176 or -176, so the division is exact. For direction 0 and
      // value 88 this is 288 - 176 x 88 / 176 = 200, the middle of the track.
      const int32_t want = g.lowCentre + (g.highCentre - g.lowCentre) * int32_t(v) / 176;
      ASSERT_EQ(centre(), want) << "value " << v;
      // The edges lie 20 apart, ten on each side of the centre, so the halving in the centre
      // lambda loses nothing.
      ASSERT_EQ((vertical ? st.knob.bottom - st.knob.top : st.knob.right - st.knob.left), 20);
      ASSERT_EQ((vertical ? st.lineY1 : st.lineX1), want);
      ASSERT_EQ(SliderKnobValue(cfg.data(), reinterpret_cast<const uint8_t*>(&st)), v);
    }
    EXPECT_EQ(st.knobFrame, 5u);
    EXPECT_EQ(st.grooveFrame, 6u);
    EXPECT_EQ(st.grooveColour, 0x8410u);
  }
  // A knob 3 pixels across the track draws no frame; 4 pixels keeps it.
  for (auto [width, frame] : {std::pair{4, 0u}, std::pair{5, 0u}, std::pair{6, 5u}}) {
    // The knob is two less across than the difference of the track's edges: a difference of 5
    // gives 3 and 6 gives 4, so these widths sit on both sides of the limit. The horizontal slider
    // repeats the check with the axes swapped.
    const std::vector<uint8_t> v = kq3w::SliderObject(Vertical({0, 0, 99, 399}, {10, 100, 10 + width, 300}, 0)).config;
    const std::vector<uint8_t> h = kq3w::SliderObject(Vertical({0, 0, 399, 99}, {100, 10, 300, 10 + width}, 2)).config;
    SliderState a{}, b{};
    Init_Slider(v.data(), reinterpret_cast<uint8_t*>(&a));
    Init_Slider(h.data(), reinterpret_cast<uint8_t*>(&b));
    EXPECT_EQ(a.knobFrame, frame) << "track " << width << " wide";
    EXPECT_EQ(b.knobFrame, frame) << "track " << width << " high";
  }
}

// Feeds events straight into the slider's handlers, with no screen or driver, and checks the
// redraw code each one returns. The order matters: range, value, wider range, value again, then a
// press and a move off the track.
TEST(SliderEvents, TheDeviceRangeBlockAndTheTransparentForms) {
  for (bool transparent : {false, true}) {
    SCOPED_TRACE(transparent ? "transparent" : "framed");
    kq3w::SliderDesc d = Vertical({0, 0, 99, 399}, {10, 100, 49, 300}, 0);
    // With this flag the range comes from the device in event 21, so the descriptor's own low and
    // high are left unset.
    d.rangeFlags = SLIDER_DEVICE_RANGE;
    d.options = transparent ? SLIDER_TRANSPARENT : 0;
    const std::vector<uint8_t> cfg = kq3w::SliderObject(d).config;
    SliderState st{};
    auto* s = reinterpret_cast<uint8_t*>(&st);
    Init_Slider(cfg.data(), s);
    // Pending is a set of bits for what has yet to arrive: 1 for the value and 2 for the range.
    // Until both are cleared a press is refused with -1.
    EXPECT_EQ(st.pending, 3);
    EXPECT_EQ(TouchDown_Slider(30, 200, cfg.data(), s), -1) << "nothing has arrived";
    // The block is six words, the low and high ends first. With 0 to 176 a value equals its
    // position in pixels.
    const uint16_t range[6] = {0, 176, 0, 0, 0, 0};
    const int32_t changed = transparent ? REDRAW_AREA : REDRAW_FLAGS_11008;
    EXPECT_EQ(Notify_Slider(cfg.data(), s, 21, range, sizeof range), changed);
    EXPECT_EQ(Notify_Slider(cfg.data(), s, 21, range, sizeof range), 0) << "the same block changes nothing";
    const uint16_t value = 88;
    EXPECT_EQ(Notify_Slider(cfg.data(), s, EV_DATA, &value, 2), transparent ? REDRAW_AREA : REDRAW_VALUE);
    EXPECT_EQ(st.pending, 0);
    EXPECT_EQ(st.p, 88);
    // Doubling the range halves the position of the same value: 88 x 176 / 352 = 44. The position
    // stays at 88 until a value event has it worked out again.
    const uint16_t wider[6] = {0, 352, 0, 0, 0, 0};
    EXPECT_EQ(Notify_Slider(cfg.data(), s, 21, wider, sizeof wider), changed);
    EXPECT_EQ(st.p, 88) << "the knob waits for the next value";
    // The value is the same 88 as before, yet it answers with a redraw, because the position it
    // maps to has moved from 88 to 44.
    EXPECT_EQ(Notify_Slider(cfg.data(), s, EV_DATA, &value, 2), transparent ? REDRAW_AREA : REDRAW_VALUE);
    EXPECT_EQ(st.p, 44);
    // A press answers 22 (full redraw) when transparent, a move off the track 19 (area redraw).
    EXPECT_EQ(TouchDown_Slider(30, 150, cfg.data(), s), transparent ? 22 : 0);
    // While a finger holds the knob the position is -2, which no value maps to; it goes back to a
    // real position when the drag ends.
    EXPECT_EQ(st.p, -2);
    EXPECT_EQ(st.dragging, 1);
    EXPECT_EQ(Notify_Slider(cfg.data(), s, EV_DATA, &value, 2), 0) << "value events do not move a dragged knob";
    // The track's right edge is at 49, so x 80 is off it. The drag ends there and the knob returns
    // to 44, the place of the last value received.
    EXPECT_EQ(TouchMove_Slider(80, 150, cfg.data(), s), transparent ? 19 : 4);
    EXPECT_EQ(st.dragging, 0);
    EXPECT_EQ(st.p, 44);
  }
}

// The engineering value of the log and the tip: the written value's place over its range on a
// length of 1000 (log) or over the travel (tip), spread over the scale's end numbers.
std::vector<uint8_t> ScaleRecord(int32_t low, int32_t high, uint8_t flags) {
  // Builds the scale block by byte offset: flags at 20, number format at 24, then the high end at
  // 32 before the low end at 36. Swapping those two would turn the scale upside down.
  std::vector<uint8_t> rec(48, 0);
  rec[20] = flags;
  const uint8_t format[8] = {DT_INT32, 3, 1, 0, 7, 0, 7, 7};
  std::memcpy(rec.data() + 24, format, 8);
  std::memcpy(rec.data() + 32, &high, 4);
  std::memcpy(rec.data() + 36, &low, 4);
  return rec;
}

TEST(SliderEngineering, TheLogAndTheTipShowScaleUnits) {
  struct Case {
    const char* what;
    uint8_t rangeFlags, scaleFlags;
    int32_t low, high, scaleLow, scaleHigh;  // fixed value range, configured scale ends
    uint32_t written;
    uint32_t carriedLow, carriedHigh;  // the device range the slot carries
    int32_t carriedScaleLow, carriedScaleHigh;
    const char16_t* logged;
  };
  // The cases follow the flags. In the first, 50 of 0..200 is 250 of 1000, and on a scale of
  // 0..1000 that is 250. In the third, 30 of 20..40 is half way, so -100..100 gives 0 and the
  // carried ends 7 and 9 are ignored. In the last, flag 0x18 uses the carried ends 1000..3000,
  // which gives 2000.
  const Case cases[] = {
      {"fixed range, scale numbers", SLIDER_SCALE, 0x10, 0, 200, 0, 1000, 50, 0, 0, 0, 0, u"(250)"},
      {"no scale numbers: the raw value", SLIDER_SCALE, 0x00, 0, 200, 0, 1000, 50, 0, 0, 0, 0, u"(50)"},
      {"device range, configured scale ends", SLIDER_SCALE | SLIDER_DEVICE_RANGE, 0x10, 0, 0, -100, 100, 30, 20, 40,
       7, 9, u"(0)"},
      {"device range with its scale ends", SLIDER_SCALE | SLIDER_DEVICE_RANGE, 0x18, 0, 0, -100, 100, 30, 20, 40,
       1000, 3000, u"(2000)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    kq3w::SliderDesc d = Vertical({0, 0, 99, 399}, {10, 100, 49, 300}, 0);
    d.rangeFlags = k.rangeFlags;
    d.low = k.low, d.high = k.high;
    d.options = SLIDER_LOG;
    d.scale = ScaleRecord(k.scaleLow, k.scaleHigh, k.scaleFlags);
    const std::vector<uint8_t> cfg = kq3w::SliderObject(d).config;
    ReqSlot slot{};
    // The slot starts zeroed, so its data pointer must be aimed at the inline buffer before
    // anything is copied through it.
    slot.data = slot.inlineData;
    std::memcpy(slot.data, &k.written, 4);
    // The carried range travels in operand and limit, while the carried scale ends follow the
    // written value in the data, at bytes 4 and 8.
    slot.operand = k.carriedLow, slot.limit = k.carriedHigh;
    std::memcpy(slot.data + 4, &k.carriedScaleLow, 4);
    std::memcpy(slot.data + 8, &k.carriedScaleHigh, 4);
    gLogged.clear();
    // The log record is made when the write's reply arrives, so one call to the reply handler is
    // enough to produce it.
    OnReply_Slider(cfg.data(), &slot);
    ASSERT_EQ(gLogged.size(), 1u);
    EXPECT_EQ(gLogged[0].text, k.logged);
    EXPECT_EQ(gLogged[0].length, (std::char_traits<char16_t>::length(k.logged) + 1) * 2);
  }
  // The tip divides a span of 500000 or more by the travel first: over 0..1000000 on a travel
  // of 176, position 88 shows 88 x 5681 = 499928 (not 500000); a smaller span multiplies first.
  for (auto [high, shown] : {std::pair{1000000, 499928}, std::pair{400000, 200000}}) {
    // At 400000 the product is formed first: 88 x 400000 / 176 = 200000. Dividing first would give
    // 2272 x 88 = 199936, so the two cases tell the two orders apart.
    kq3w::SliderDesc d = Vertical({0, 0, 99, 399}, {10, 100, 49, 300}, 0);
    d.rangeFlags = SLIDER_SCALE;
    d.low = 0, d.high = 176;
    d.scale = ScaleRecord(0, high, 0x10);
    const std::vector<uint8_t> cfg = kq3w::SliderObject(d).config;
    SliderState st{};
    Init_Slider(cfg.data(), reinterpret_cast<uint8_t*>(&st));
    st.value = 88;
    // The position has to be worked out before the tip is updated, since the tip's number is
    // derived from the knob's place.
    CalcSliderKnob(cfg.data(), reinterpret_cast<uint8_t*>(&st));
    UpdateSliderTip(cfg.data(), reinterpret_cast<uint8_t*>(&st));
    EXPECT_EQ(int32_t(reinterpret_cast<const NumericDisplayState*>(SliderTipState())->value), shown) << high;
  }
}

// ---- A screen on the simulation driver ----------------------------------------------------------

// Screen 1: a vertical slider at the right edge (range 50..250, logged, with the tip), a
// horizontal packed-float slider (0.0..250.0) and a disabled one that asks for level 5.
constexpr int kRight = 0, kFloat = 1, kLocked = 2, kTipEntry = 3;
// Word addresses in the simulated device, which the tests also read and write directly to see what
// the engine really sent.
constexpr uint32_t kRightWord = 10, kFloatWord = 11, kLockedWord = 12;

// Runs a real screen against the simulated device. A pen event goes through the touch ring and the
// routing to the slider, a release queues a write, and its reply comes back through the panel task
// to the log. Tests call Start first, check knob state right after Pen, and use PumpUntil for
// whatever depends on the driver.
class SliderScreen : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // The engine reaches its drawing functions through a table of addresses, so each one this
    // screen uses has to be entered before anything is drawn.
    Engine.gqDrawPixel = reinterpret_cast<uintptr_t>(&gqDrawPixel);
    // Presses come 200 ms apart on a clock of the test's own (two within 100 ms are one).
    plat::UseVirtualClock(true, 100000);
    Engine.gqSaveDC = reinterpret_cast<uintptr_t>(&gqSaveDC);
    Engine.gqRestoreDC = reinterpret_cast<uintptr_t>(&gqRestoreDC);
    Engine.gqDrawText_H = reinterpret_cast<uintptr_t>(&gqDrawText_H);
    // The built-in fonts, as the engine hands them to the library at start (the tip's text).
    gq.glyphs[0] = kBuiltinFont6x8, gq.glyphs[1] = kBuiltinFont8x12, gq.glyphs[2] = kBuiltinFont12x16;
    gq.glyphWidths = kBuiltinFontWidths, gq.glyphHeights = kBuiltinFontHeights;
    Engine.gqSetTextStyle = reinterpret_cast<uintptr_t>(&gqSetTextStyle);
    // The log is a global shared by all tests here, and several wait for an exact number of
    // records, so it has to start empty.
    gLogged.clear();
    dir_ = root_.path() + "/drivers";
    std::filesystem::create_directories(dir_);
    RegisterSliderObject();
    RegisterNumericObjects();
    InitReqPool();
    InstallTriggerSeams();
    InstallLinkErrorSeams();
    UseKernelInputRings();
    ResetScrManager();
    BacklightOn();
  }
  // Screens are closed before the driver stops, and the clock and the global hooks are put back so
  // that the next test does not inherit them.
  void TearDown() override {
    ResetScrManager();
    plat::UseVirtualClock(false);
    SetPanelSeam(nullptr);
    MainTaskCfg.words.kernelData = nullptr;
    sim_.Stop();
    RenderTest::TearDown();
  }

  static kq3w::ObjAddress Word(uint32_t address) {
    kq3w::ObjAddress a;
    a.link = 1;
    a.devType = OFFSIM_DEV_WORDS;
    a.address = address;
    return a;
  }

  // Writes a project file, loads it, starts the driver and opens the screen, returning false at
  // the first step that fails. The words are set before the screen opens so that the first values
  // read are known ones.
  bool Start() {
    // The track runs from 20 to 220, so the centres run from 208 at value 50 up to 32 at value
    // 250, a travel of 176.
    kq3w::SliderDesc right = Vertical({270, 10, 319, 229}, {280, 20, 309, 220}, 0);
    right.frame.words = {2, 0, 0};
    right.low = 50, right.high = 250;
    right.options = SLIDER_LOG | SLIDER_TIP;
    right.address = Word(kRightWord);
    kq3w::SliderDesc flt = Vertical({10, 10, 189, 69}, {20, 20, 169, 59}, 3);  // travel 125
    flt.frame.words = {2, 0, 0};
    flt.dataType = DT_FLOAT16;
    // The ends are the floats' bit patterns stored in integer fields; a plain conversion would
    // store the number 250, which read as a float is close to zero.
    flt.low = int32_t(FloatBits(0.0f)), flt.high = int32_t(FloatBits(250.0f));
    flt.address = Word(kFloatWord);
    kq3w::SliderDesc locked = Vertical({10, 90, 69, 229}, {20, 100, 59, 220}, 1);
    locked.frame.words = {2, 0, 0};
    locked.options = SLIDER_INTERLOCK_MARK;
    locked.address = Word(kLockedWord);
    kq3w::EnableDef en;
    en.needs = 2;
    en.level = 5;
    locked.enable = en;
    kq3w::EngineScreen base = BackScreen(1, SCR_KIND_BASE, W, H, 0xDEFB);
    // The order here fixes kRight, kFloat and kLocked, and the entry pushed next becomes
    // kTipEntry.
    base.objects = {kq3w::SliderObject(right), kq3w::SliderObject(flt), kq3w::SliderObject(locked)};
    // The last entry stays empty for the value tip.
    kq3w::EngineObject spare;
    // Type 0 marks the entry as unused. The tip takes it over as a numeric display during a drag
    // and sets it back to 0 on release.
    spare.type = 0;
    spare.config.assign(20, 0);
    base.objects.push_back(spare);
    base.links.resize(2);
    kq3w::EngineParts e;
    e.cacheBytes = 64;
    e.links.resize(1);
    e.links[0].holdTime = 3;
    e.screens = {base};
    kq3w::Project p;
    p.model.type = kq3::kModelPanel1;
    p.model.name = u"Panel";
    p.designerVersion = "V1.00";
    kq3w::Link l;
    l.name = u"PLC1";
    l.driverFile = u"sim.dll";
    l.para[0] = 2;
    p.links.push_back(l);
    const std::string path = root_.path() + "/slider.kq3";
    if (!kq3w::WriteEngineProject(p, e, path, &layout_)) return false;
    if (!LoadFile(path) || !BuildLinkRuntimes()) return false;
    PtrTable.slot[PPT_WINDOW_WIDTH] = W;
    PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
    SetSysBit(1);
    // Drops messages already waiting for the panel task, so that the pumping below handles what
    // this screen causes.
    DrainQueue(PANEL_TASK_ID);
    if (!sim_.Start(dir_, "offsim1", "", 1, true)) return false;
    words_ = sim_.Entry<OffSimWordsFn>("OffSim_Words");
    if (!words_) return false;
    SetWord(kRightWord, 150);
    SetWord(kFloatWord, 0);
    SetWord(kLockedWord, 40);
    InstallTouchSeams();
    InitTouchRouting();
    Panel().started = 1;
    if (OpenBaseScr(1, 0, 0, 0) != 1) return false;
    // A slider refuses a press while something is pending, so the tests may not touch the screen
    // until all three have their first value.
    return PumpUntil([&] {
      return St(kRight).pending == 0 && St(kFloat).pending == 0 && St(kLocked).pending == 0;
    });
  }

  template <typename F>
  bool PumpUntil(F done) {
    // Each round empties the panel task's queue before testing the condition, then sleeps for a
    // real millisecond so the driver can work. The virtual clock is not moved here.
    for (int i = 0; i < 30000; ++i) {  // 30 s at most on a loaded machine
      while (ProcMsg_PanelTsk() == 1) {
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  void Pen(intptr_t type, int32_t x, int32_t y) {
    // Only a press moves the clock. 200 ms is clear of the 100 ms within which two presses count
    // as one; moves and releases belong to the press before them.
    if (type == TS_PEN_DOWN) plat::AdvanceVirtualClock(200);
    knAddTsInput(type, x, y);
    // The ring is drained at once, so the slider's handler has run by the time Pen returns.
    DrainTouchInput();
  }
  // A failed assertion leaves this helper but not its caller; the test is still marked as failed.
  void SetWord(uint32_t at, uint16_t v) { ASSERT_TRUE(words_(at, &v, 1, true)); }
  uint16_t WordAt(uint32_t at) {
    // Starts from a value that no test here expects, so a failed read cannot pass for a match.
    uint16_t v = 0xFFFF;
    EXPECT_TRUE(words_(at, &v, 1, false));
    return v;
  }
  ScrRec* Base() { return GetScrRecBySlot(0); }
  // The reference points into the open screen's own state and is valid while that screen stays
  // open.
  SliderState& St(int index) { return *reinterpret_cast<SliderState*>(Base()->objs[index].state); }
  const uint8_t* Cfg(int index) { return Base()->objs[index].config; }
  int32_t Centre(int index) {
    const SliderState& s = St(index);
    // The float slider is the one horizontal slider on this screen, so its centre is taken along x
    // and the others' along y.
    return index == kFloat ? (s.knob.left + s.knob.right) / 2 : (s.knob.top + s.knob.bottom) / 2;
  }
  // The write reached the simulation and the slot's reply came back.
  bool Written(uint32_t at, uint16_t v) {
    // The condition looks at the device's word, so it holds at once if the word already equals v.
    // Tests that need the reply pump again until the log has grown.
    return PumpUntil([&] { return WordAt(at) == v; });
  }

  std::string dir_;
  Driver sim_;
  OffSimWordsFn words_ = nullptr;
};

TEST_F(SliderScreen, APressBelowTheLowestCentreWritesTheLowEndAndTheLogReadsTheValue) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(Centre(kRight), 208 - 176 * 100 / 200);  // 150 of 50..250
  // y 218 is still on the track, which ends at 220, but below the lowest centre, so the knob is
  // held at 208 and the value is the low end.
  Pen(TS_PEN_DOWN, 295, 218);
  EXPECT_EQ(Centre(kRight), 208);
  EXPECT_EQ(St(kRight).dragging, 1);
  Pen(TS_PEN_UP, 295, 218);
  EXPECT_EQ(St(kRight).dragging, 0);
  // The release starts the count of value events to ignore, so that readings taken before the
  // write do not pull the knob back.
  EXPECT_EQ(St(kRight).skip, SLIDER_SKIP_AFTER_WRITE);
  ASSERT_TRUE(Written(kRightWord, 50));
  ASSERT_TRUE(PumpUntil([&] { return gLogged.size() == 1; }));
  EXPECT_EQ(gLogged[0].text, u"(50)");
  EXPECT_EQ(gLogged[0].object, kRight);
  // The top end, and the record's length is (count + 1) x 2 bytes.
  Pen(TS_PEN_DOWN, 295, 21);
  Pen(TS_PEN_UP, 295, 21);
  ASSERT_TRUE(Written(kRightWord, 250));
  ASSERT_TRUE(PumpUntil([&] { return gLogged.size() == 2; }));
  EXPECT_EQ(gLogged[1].text, u"(250)");
  EXPECT_EQ(gLogged[1].length, (5u + 1u) * 2u);
}

TEST_F(SliderScreen, ADragWritesTheMappedValueOnceWithTheTipShownWhileDragging) {
  ASSERT_TRUE(Start());
  tsupport::CheckGoldenFrame(SLIDER_GOLDEN_DIR, "opened", Shown());
  Pen(TS_PEN_DOWN, 295, 150);
  EXPECT_EQ(Centre(kRight), 150);
  ASSERT_EQ(St(kRight).tipIndex, kTipEntry);
  EXPECT_EQ(Base()->objs[kTipEntry].type, OBJ_NUMERIC_DISPLAY);
  EXPECT_EQ(Base()->objs[kTipEntry].flags, 0x8000);
  Pen(TS_PEN_MOVE, 296, 120);
  EXPECT_EQ(Centre(kRight), 120);
  EXPECT_EQ(WordAt(kRightWord), 150) << "nothing is written while dragging";
  // The tip shows the value under the knob: position 88 of 176 over 50..250.
  const auto* tip = reinterpret_cast<const NumericDisplayState*>(SliderTipState());
  EXPECT_EQ(tip->value, 150u);
  CountedTextBuf<16> text;
  ASSERT_TRUE(DisplayValueText(SliderTipConfig(), const_cast<NumericDisplayState*>(tip), text));
  const std::u16string shown(text.view());
  // The display text is padded on the left, so the spaces are cut before comparing.
  EXPECT_EQ(shown.substr(shown.find_first_not_of(u' ')), u"150");
  // The yellow box is kept inside the screen: x2 = 319, x1 = 319 - (5 + 1) x 8 - 9.
  int32_t box[4];
  // The box is four 32-bit integers, x1, y1, x2, y2, at byte 24 of the tip's config, copied out
  // because the config is a plain byte array.
  std::memcpy(box, SliderTipConfig() + 24, sizeof box);
  EXPECT_EQ(box[2], W - 1);
  EXPECT_EQ(box[0], W - 1 - 57);
  EXPECT_EQ(box[1], 10);
  Pen(TS_PEN_MOVE, 296, 100);
  // The tip pointer refers to live state, so it shows the new number without being fetched again.
  // Centre 100 is position 108, and 50 + 108 x 200 / 176 = 172, the same as 150 + 22 here.
  EXPECT_EQ(tip->value, 150u + 20u * 200u / 176u);
  // Goes back to 120 so that the frame and the release both stand for 150.
  Pen(TS_PEN_MOVE, 296, 120);
  tsupport::CheckGoldenFrame(SLIDER_GOLDEN_DIR, "dragging", Shown());
  Pen(TS_PEN_UP, 296, 120);
  EXPECT_EQ(Base()->objs[kTipEntry].type, 0) << "the tip leaves the list";
  ASSERT_TRUE(Written(kRightWord, 150));
  // 120 is position 88: 50 + 88 x 200 / 176 = 150 once more; a second drag lands elsewhere.
  Pen(TS_PEN_DOWN, 295, 76);  // position 132: 50 + 132 x 200 / 176 = 200
  Pen(TS_PEN_UP, 295, 76);
  ASSERT_TRUE(Written(kRightWord, 200));
  ASSERT_TRUE(PumpUntil([&] { return gLogged.size() == 2; }));
  tsupport::CheckGoldenFrame(SLIDER_GOLDEN_DIR, "released", Shown());
}

TEST_F(SliderScreen, AReleaseOffTheTrackWritesNothingAndTheKnobReturns) {
  ASSERT_TRUE(Start());
  const int32_t before = Centre(kRight);
  Pen(TS_PEN_DOWN, 295, 60);
  EXPECT_EQ(Centre(kRight), 60);
  // The track starts at x 280, so 200 is well outside it. The later release finds no drag and has
  // nothing to write.
  Pen(TS_PEN_MOVE, 200, 60);  // off the track: the press ends
  EXPECT_EQ(St(kRight).dragging, 0);
  EXPECT_EQ(Centre(kRight), before);
  EXPECT_EQ(Base()->objs[kTipEntry].type, 0);
  Pen(TS_PEN_UP, 200, 60);
  // A direct release off the track writes nothing either.
  SetCurScrRec(Base());
  ASSERT_EQ(TouchDown_Slider(295, 60, Cfg(kRight), Base()->objs[kRight].state), 0);
  EXPECT_EQ(TouchUp_Slider(250, 60, Cfg(kRight), Base()->objs[kRight].state), 0);
  EXPECT_EQ(Centre(kRight), before);
  // To show that no write happens, the test pumps for at least 100 ms, which gives a stray one
  // time to reach the device.
  for (int i = 0; i < 50; ++i) {
    while (ProcMsg_PanelTsk() == 1) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(WordAt(kRightWord), 150);
  // A write would have set this count, so zero shows that none was issued.
  EXPECT_EQ(St(kRight).skip, 0);
  EXPECT_TRUE(gLogged.empty());
}

TEST_F(SliderScreen, TenValueEventsAfterAWriteAreIgnoredAndTheEleventhMovesTheKnob) {
  ASSERT_TRUE(Start());
  Pen(TS_PEN_DOWN, 295, 32);  // the top end: 250
  Pen(TS_PEN_UP, 295, 32);
  // Before PanelTask hears of anything more: the ten events that follow the write.
  SliderState& s = St(kRight);
  ASSERT_EQ(s.skip, SLIDER_SKIP_AFTER_WRITE);
  for (uint16_t v = 0; v < SLIDER_SKIP_AFTER_WRITE; ++v) {
    // The values run from 60 to 123, each at a different place from the knob's, so a single event
    // let through would move it off 32.
    const uint16_t other = uint16_t(60 + 7 * v);
    EXPECT_EQ(Notify_Slider(Cfg(kRight), Base()->objs[kRight].state, EV_DATA, &other, 2), 0);
    EXPECT_EQ(Centre(kRight), 32);
  }
  const uint16_t low = 50;
  EXPECT_EQ(Notify_Slider(Cfg(kRight), Base()->objs[kRight].state, EV_DATA, &low, 2), REDRAW_VALUE);
  EXPECT_EQ(Centre(kRight), 208);
  // A value at the same place changes nothing.
  EXPECT_EQ(Notify_Slider(Cfg(kRight), Base()->objs[kRight].state, EV_DATA, &low, 2), 0);
  // The write queued by the release still goes out, whatever the events fed in by hand did to the
  // knob.
  ASSERT_TRUE(Written(kRightWord, 250));
}

// A press on the disabled slider returns its level, 5, and puts it in the login level word. It
// starts no drag, so the release is refused with -1 and the device's word stays at 40.
TEST_F(SliderScreen, ADisabledSliderAsksForItsLevel) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(St(kLocked).enable.enabled, 0);
  WriteSysWord(SW_LOGIN_LEVEL, 0);
  SetCurScrRec(Base());
  EXPECT_EQ(TouchDown_Slider(40, 150, Cfg(kLocked), Base()->objs[kLocked].state), 5);
  EXPECT_EQ(ReadSysWord(SW_LOGIN_LEVEL), 5);
  EXPECT_EQ(St(kLocked).dragging, 0);
  EXPECT_EQ(TouchUp_Slider(40, 150, Cfg(kLocked), Base()->objs[kLocked].state), -1);
  // Cleared again so that the 5 read below must come from the press through the touch ring.
  WriteSysWord(SW_LOGIN_LEVEL, 0);
  Pen(TS_PEN_DOWN, 40, 150);
  Pen(TS_PEN_UP, 40, 150);
  EXPECT_EQ(ReadSysWord(SW_LOGIN_LEVEL), 5) << "through the touch ring too";
  EXPECT_EQ(WordAt(kLockedWord), 40);
}

TEST_F(SliderScreen, APackedFloatSliderWritesThePackedForm) {
  ASSERT_TRUE(Start());
  // Releases along x (track 20..169, centres 32..157, travel 125) and the value each stands for.
  struct Release {
    int32_t x;
    float value;
  };
  // Each position is x - 32 and each pixel is worth 250 / 125 = 2, so x 82 is position 50 and
  // value 100, and x 33 is one pixel and value 2. Neighbouring values differ, so the word left by
  // one release cannot satisfy the wait for the next.
  const Release releases[] = {{82, 100.0f}, {157, 250.0f}, {57, 50.0f}, {32, 0.0f}, {33, 2.0f}};
  std::vector<std::string> in;
  for (const Release& r : releases) in.push_back(std::to_string(r.value));
  // The expected words come from a separate Python script, one line per value, so the engine's
  // packing is not checked against itself.
  const std::vector<std::string> packed = tsupport::PythonLines(
      [](const std::string& i, const std::string& o) { return std::vector<std::string>{SLIDER_ORACLE, i, o}; }, in,
      "packed float oracle");
  ASSERT_EQ(packed.size(), std::size(releases));
  for (size_t k = 0; k < std::size(releases); ++k) {
    const Release& r = releases[k];
    SCOPED_TRACE("x " + std::to_string(r.x));
    SetCurScrRec(Base());
    // Clears the ignore count left by the previous release, so each round starts alike.
    St(kFloat).skip = 0;
    Pen(TS_PEN_DOWN, r.x, 40);
    // Read while the knob is still held: the result is a float's bit pattern, not a number, and
    // has to be copied into a float before comparing.
    const uint32_t bits = SliderKnobValue(Cfg(kFloat), Base()->objs[kFloat].state);
    float f;
    std::memcpy(&f, &bits, 4);
    EXPECT_FLOAT_EQ(f, r.value);
    Pen(TS_PEN_UP, r.x, 40);
    ASSERT_TRUE(Written(kFloatWord, uint16_t(std::stoul(packed[k])))) << "word " << WordAt(kFloatWord);
  }
}

// The demo's slider screen as the writer lays it out: two sliders each beside a numeric display
// of its word, the device-range one waiting for its range too, and the tip's empty last entry.
class DemoSliderScreen : public ScreenTest {};

TEST_F(DemoSliderScreen, OpensWithItsSlidersTheirDisplaysAndTheTipsEntry) {
  // The demo project is found relative to the directory named by this environment variable, so the
  // test fails here if it is not set.
  const char* bin = std::getenv("TAVREL_BIN");
  ASSERT_NE(bin, nullptr);
  ASSERT_TRUE(LoadFile(std::string(bin) + "/../demo/demo.kq3"));
  RegisterSliderObject();
  RegisterNumericObjects();
  ScrRec* r = Open(0, 25);
  ASSERT_NE(r, nullptr);
  // Five entries belong to the slider screen itself; the rest are the buttons of the demo's bar.
  ASSERT_EQ(r->objCount, 5 + demo_env::kBarButtons);
  const uint16_t types[5] = {OBJ_SLIDER, OBJ_NUMERIC_DISPLAY, OBJ_SLIDER, OBJ_NUMERIC_DISPLAY, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r->objs[i].type, types[i]) << "entry " << i;
  EXPECT_EQ(reinterpret_cast<SliderState*>(r->objs[0].state)->pending, 3) << "value and device range";
  EXPECT_EQ(reinterpret_cast<SliderState*>(r->objs[2].state)->pending, 1);
  EXPECT_TRUE(r->objs[0].flags & OBJ_TOUCHABLE);
  uint16_t own = 0;
  // The two bytes at 76 must agree with the entry's place in the list, which is 2 for the second
  // slider.
  std::memcpy(&own, r->objs[2].config + 76, 2);
  EXPECT_EQ(own, 2);
  EXPECT_NE(r->objs[2].config[74] & SLIDER_TIP, 0);
  // Both sliders write their word on the cell controller (link 2).
  for (int i : {0, 2}) {
    uint16_t desc = 0;
    // The two bytes at 88 are the number of the address descriptor, which ScrDesc looks up in the
    // screen; the link and the access kind are then read from that descriptor.
    std::memcpy(&desc, r->objs[i].config + 88, 2);
    const uint8_t* d = ScrDesc(r, desc);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[dad::kLink], 2);
    EXPECT_EQ(d[dad::kAccess], dad::ACCESS_WRITE);
  }
  Close(0);
}

}  // namespace
