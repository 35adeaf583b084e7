// The writer's standard windows that the engine opens by number, as they come in the built demo,
// drawn by the renderer with their displays filled as the engine fills their registers, compared
// with their golden pictures by hash: the link-error window (link and port texts, station,
// device name, error number), the alarm notification windows of both families (the alarm's text
// drawn from notification word 822 + slot, the level), the PLC transfer window (progress,
// result), the windows whose contents are the engine's alone (a caption and Close, Busy without
// a button, the run-mode base screen), and the file browser (current folder, selected file name,
// selection and entry count).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../objects_demo/demo_screen_fixture.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/sys_area.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/alarm_scan.h"
#include "engine/objects/obj_conventions.h"
#include "support/frame_hash.h"

namespace {

struct Fill {
  int index;
  std::vector<uint8_t> data;
};

std::vector<uint8_t> Text(const std::string& s, size_t bytes) {
  std::vector<uint8_t> b(bytes, 0);
  std::memcpy(b.data(), s.data(), std::min(s.size(), bytes));
  return b;
}
std::vector<uint8_t> Word(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

class DemoStdWindows : public DemoScreenTest {
 protected:
  // The start's alarm steps, for the alarm texts; slot 0's alarm is bit alarm 0, "Pump not ready".
  void BeforeOpen() override {
    InitAlarmLogger(1);
    InitAlarmScan();
    WriteSysWord(822, 0);
  }
};

TEST_F(DemoStdWindows, EachShowsWhatItsRegistersHold) {
  const struct {
    uint16_t window;
    size_t objects;
    std::vector<Fill> fills;
    const char* golden;
  } cases[] = {
      {8005, 11, {{1, Text("PLC", 30)}, {3, Text("COM2", 12)}, {5, Word(1)}, {7, Text("D100", 24)}, {9, Word(2)}},
       "std_window_8005"},
      {8021, 4, {{2, Word(3)}}, "std_window_8021"},
      {8050, 5, {{1, Word(40)}, {3, Word(3)}}, "std_window_8050"},
      {8056, 2, {}, "std_window_8056"},
      {8006, 2, {}, "std_window_8006"},
      {8010, 2, {}, "std_window_8010"},
      {8019, 2, {}, "std_window_8019"},
      {8051, 1, {}, "std_window_8051"},
      {8121, 4, {{2, Word(3)}}, "std_window_8121"},
      {8045, 1, {}, "std_window_8045"},
      {8052, 16, {}, "std_window_8052"},
      {8029, 11, {{1, Text("\\HardDisk", 40)}, {2, Text("LOG", 30)}, {3, Word(1)}, {4, Word(3)}}, "std_window_8029"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(c.window));
    ASSERT_EQ(base_->objCount, c.objects);
    for (const Fill& f : c.fills) Notify(f.index, EV_DATA, f.data.data(), uint32_t(f.data.size()));
    tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, c.golden, demo_env::DrawWholeDisplay(W, H));
    if (&c != &cases[std::size(cases) - 1]) TearDown();  // the fixture ends the last one
  }
}

// No object of a standard window that acts (buttons, entries, displays) keeps its state in bytes
// another object uses: a shared state mixes one button's pressed or macro-running flag into
// another's. Static texts are left out: their one byte is the shown flag, which every label of a
// window writes alike.
TEST_F(DemoStdWindows, EveryObjectThatActsKeepsItsOwnState) {
  const uint16_t windows[] = {8005, 8006, 8007, 8010, 8012, 8014, 8016, 8019, 8021, 8029, 8030, 8036, 8039, 8040,
                              8042, 8045, 8046, 8048, 8049, 8050, 8052, 8056, 8057, 8058, 8060, 8061, 8070, 8121};
  constexpr uint16_t kStaticText = 12;
  for (uint16_t n : windows) {
    SCOPED_TRACE(n);
    ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(n));
    struct Span {
      const uint8_t* at;
      size_t size;
      uint32_t index;
      bool acts;
    };
    std::vector<Span> spans;
    for (uint32_t i = 0; i < base_->objCount; ++i)
      if (const size_t size = ObjStateSize(base_->objs[i].type))
        spans.push_back({base_->objs[i].state, size, i, base_->objs[i].type != kStaticText});
    for (const Span& a : spans)
      for (const Span& b : spans)
        if (a.index < b.index && (a.acts || b.acts))
          EXPECT_TRUE(a.at + a.size <= b.at || b.at + b.size <= a.at)
              << "objects " << a.index << " (type " << base_->objs[a.index].type << ") and " << b.index << " (type "
              << base_->objs[b.index].type << ")";
    TearDown();
  }
  ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(8005));  // the fixture ends the last one
}

}  // namespace
