// The station table over link 1 of a written project: rows scrolled by commands with the bound
// bar, the switches over the station status bytes and what they log, the cells edited through
// the keypad and committed to the test driver in link 1's slot, the touched-cell redraw, and a
// link without a station list.
#include <gtest/gtest.h>

#include <cstring>

#include "../core_requests/link_driver.h"
#include "engine/core/keypad_input.h"
#include "engine/core/main_task.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/station_table.h"
#include "kernel_services.h"
#include "kq3_obj_scroll.h"
#include "service_env.h"
#include "support/python_output.h"

namespace svctest {
namespace {

using StationCmdsFn = size_t (*)(uint32_t*, size_t);

// 20 rows of 20 pixels under a 20-pixel header, 5 visible: rows start at y = 32.
kq3w::StationTableDesc Table(uint16_t options = 0x0187) {
  // The table under test. `area` starts at (12, 12), and the 20-pixel header puts row 0 at y 32.
  // Five rows of 20 then end at y 131, the area's bottom.
  kq3w::StationTableDesc d;
  d.rect = {10, 10, 309, 133};
  d.area = std::array<int32_t, 4>{12, 12, 307, 131};
  d.options = options;
  d.visibleRows = 5;
  // Left and right edges of the five touch ranges. Each left edge is the area's left plus the
  // column offset less 2: 12 + 40 - 2 = 50 for the first switch.
  d.touch = {50, 99, 104, 153, 158, 199, 204, 229, 234, 305};
  d.columnX = {2, 20, 40, 94, 148, 194, 224};
  // Row record s names station s + 1, which keeps the row index and the recorded station apart.
  // The Ethernet tests find row 2 at station 2, the serial test at station 3.
  for (uint8_t s = 0; s < kStations; ++s) d.rows.push_back({uint8_t(s + 1), 0});
  return d;
}
// Vertical middle of a visible row: slot 2 gives 32 + 40 + 10 = 82. It takes the slot on the
// screen, which is the table row only while the first row is 0.
constexpr int32_t RowY(int slot) { return 32 + 20 * slot + 10; }

// The bar refers to the table and to itself by object index, so it must be passed second to Open,
// right after the table.
kq3w::EngineObject Bar() {
  kq3w::ScrollBarDesc b;
  b.rect[0] = 310, b.rect[1] = 10, b.rect[2] = 319, b.rect[3] = 133;
  b.boundIndex = 0;
  b.ownIndex = 1;
  kq3w::EngineObject o;
  o.type = OBJ_SCROLL_BAR;
  o.config = kq3w::BuildScrollBarConfig(b);
  o.stateOffset = 512;
  return o;
}

class StationTableTest : public ServiceTest {
 protected:
  StationTableState& Table0() { return StateOf<StationTableState>(0); }
  // Makes the base screen current before the command is run directly. The last argument is a row
  // position, which matters to command 10 below.
  void Scroll(int32_t command) {
    SetCurScrRec(Base());
    Scroll_StationTable(command, Cfg(0), ObjState(0), 0);
  }
  // Copies the station commands the test driver has received. A missing entry point gives an empty
  // list, and the clamp keeps the copy inside `raw` if the entry returns more than 64.
  std::vector<uint32_t> Cmds(Driver& d) {
    auto fn = d.Entry<StationCmdsFn>("TestDriver_StationCmds");
    if (!fn) return {};
    uint32_t raw[64];
    const size_t n = std::min<size_t>(fn(raw, 64), 64);
    return std::vector<uint32_t>(raw, raw + n);
  }
  // Reads a little-endian field of a station record. `v` starts at zero, so fields of 1 to 4 bytes
  // compare as plain numbers; n must not exceed 4.
  uint32_t Field(uint16_t station, size_t off, size_t n) {
    uint32_t v = 0;
    std::memcpy(&v, StationRec(station) + off, n);
    return v;
  }
  // Puts the text in the input buffer as a value edit and commits it as the keypad would. 0 means
  // the value was taken, anything else that it was refused.
  int Commit(const char* text) {
    FillInputBufferBytes2(-1, int(std::strlen(text)), text, INPUT_EDIT_VALUE);
    return CommitTableInput(0);
  }
  // Clears the keypad's open mark as well, so that the next case's check for 1 proves its own tap
  // opened the keypad.
  void CloseInput() {
    Close(1);
    Keypad().open = 0;
  }
};

TEST_F(StationTableTest, PagesAndLinesStopAtTheRowsAndMoveTheBar) {
  kq3w::EngineObject t = kq3w::StationTableObject(Table());
  ASSERT_TRUE(Open({t, Bar()}));
  ASSERT_EQ(Table0().rows, kStations);
  auto& bar = StateOf<ScrollBarState>(1);
  struct Step {
    int32_t command, first;
  } steps[] = {{0x8004, 5}, {0x8004, 10}, {0x8004, 15}, {0x8004, 15}, {0x8003, 16}, {0x8003, 17},
               {0x8001, 12}, {0x8002, 11}, {0x8005, 15}, {0x8000, 0},  {0x8002, 0},  {0x8005, 15}};
  // The steps build on each other. With 20 rows and 5 visible a page down stops at 15, while a
  // line down still goes on to 16 and 17; a page up from there gives 12.
  for (const Step& s : steps) {
    Scroll(s.command);
    EXPECT_EQ(Table0().firstRow, s.first) << "command " << std::hex << s.command;
    EXPECT_EQ(bar.position, s.first) << "command " << std::hex << s.command;
  }
  // The bar's own command places the rows without moving the bar again.
  SetCurScrRec(Base());
  Scroll_StationTable(10, Cfg(0), ObjState(0), 7);
  EXPECT_EQ(Table0().firstRow, 7);
  // 15 is left over from the last step of the list, so the two positions differ here on purpose.
  EXPECT_EQ(bar.position, 15);
}

TEST_F(StationTableTest, SwitchOneFlipsBit40AndLogsItSwitchTwoFlipsBit20) {
  ASSERT_TRUE(Open({kq3w::StationTableObject(Table())}));
  uint8_t* b = StationStatusByte(1, 0);
  ASSERT_NE(b, nullptr);
  *b = 0x00;
  Tap(70, RowY(0));
  EXPECT_EQ(*b, 0x40);
  EXPECT_EQ(Table0().pressed, 0);
  Tap(70, RowY(0));
  EXPECT_EQ(*b, 0x00);
  Tap(120, RowY(0));
  EXPECT_EQ(*b, 0x20);
  // Three taps but two records: the tap on switch two is not logged.
  ASSERT_EQ(LoggedOps().size(), 2u);
  struct Want {
    const char16_t* text;
    // The length is a two-byte character count plus two bytes a character: 9 characters give 20,
    // 10 give 22.
    uint32_t length;
  } want[] = {{u"(Enabled)", 20}, {u"(Disabled)", 22}};
  for (size_t i = 0; i < 2; ++i) {
    const Logged& l = LoggedOps()[i];
    EXPECT_EQ(l.screen, 0x8000);
    EXPECT_EQ(l.object, 0 | 1 << 8);  // station | link << 8
    EXPECT_EQ(l.length, want[i].length);
    std::u16string text(want[i].text);
    ASSERT_EQ(l.data.size(), 2 + 2 * text.size());
    EXPECT_EQ(l.data[0] | l.data[1] << 8, int(text.size()));
    EXPECT_EQ(0, std::memcmp(l.data.data() + 2, text.data(), 2 * text.size()));
  }
  // The header, a row below the last and a point between the cells take no touch.
  Tap(70, 20);
  // x 40 lies left of the first touch range, 50 to 99.
  Tap(40, RowY(1));
  EXPECT_EQ(*b, 0x20);
}

TEST_F(StationTableTest, NoLogWithoutTheLinksLoggingSwitch) {
  // Byte 37 of the link record is 0 here: the switch still flips its bit, but nothing reaches the
  // log.
  ASSERT_TRUE(Open({kq3w::StationTableObject(Table())}, true, 0));
  uint8_t* b = StationStatusByte(1, 3);
  ASSERT_NE(b, nullptr);
  *b = 0x00;
  Tap(70, RowY(3));
  EXPECT_EQ(*b, 0x40);
  EXPECT_TRUE(LoggedOps().empty());
}

TEST_F(StationTableTest, CellsTakeInRangeValuesThroughTheKeypadAndTellTheLinkTask) {
  ASSERT_TRUE(Open({kq3w::StationTableObject(Table())}));
  Driver d;
  ASSERT_TRUE(d.Start(dir_, "drv1", "", 1, false));
  const tsupport::PythonRun py =
      tsupport::RunPythonOutput({"-c", "import ipaddress; print(int(ipaddress.IPv4Address('10.0.0.7')))"}, SERVICE_PYTHON3);
  ASSERT_EQ(py.status, 0) << py.cmd;
  const uint32_t ip = uint32_t(std::stoul(py.out));
  struct Case {
    int32_t x;
    int slot;
    size_t off, size;
    const char* refused;
    const char* taken;
    uint32_t value;
    uint8_t command;
  } cases[] = {{170, 2, 10, 2, "30000", "25500", 25500, 7},
               {210, 3, 8, 2, "256", "255", 255, 9},
               {260, 4, 4, 4, "10.0.0", "10.0.0.7", ip, 5}};
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken);
    // The table is not scrolled and the link is Ethernet, so the slot is also the station number.
    const uint16_t station = uint16_t(c.slot);
    const uint32_t before = Field(station, c.off, c.size);
    Tap(c.x, RowY(c.slot));
    ASSERT_EQ(Keypad().open, 1);
    EXPECT_EQ(Table0().pressed, 1);
    EXPECT_NE(Commit(c.refused), 0);
    EXPECT_EQ(Field(station, c.off, c.size), before);
    // A refused value leaves the input pending: the cell stays pressed, and the same keypad
    // session can commit again.
    EXPECT_EQ(Table0().pressed, 1);
    EXPECT_EQ(Commit(c.taken), 0);
    EXPECT_EQ(Field(station, c.off, c.size), c.value);
    EXPECT_EQ(Table0().pressed, 0);
    const std::vector<uint32_t> cmds = Cmds(d);
    // One command for each value taken. A command sent for the refused text would make the count
    // too high.
    ASSERT_EQ(cmds.size(), ++sent);
    // Station in the high half, command in the second byte: station 2 with command 7 is
    // 0x00020700.
    EXPECT_EQ(cmds.back(), uint32_t(station) << 16 | uint32_t(c.command) << 8);
    CloseInput();
  }
}

// Only the IPv4 cell is shown: the press highlights that cell and repaints nothing else; the
// number columns take no touch.
TEST_F(StationTableTest, TheTouchedCellRedrawChangesOnlyThatCell) {
  ASSERT_TRUE(Open({kq3w::StationTableObject(Table(0x0004))}));
  const plat::Frame before = Shown();
  plat::AdvanceVirtualClock(200);
  // x 170 lies in the range 158 to 199, but the options hide that column, so the press must not
  // register.
  Pen(TS_PEN_DOWN, 170, RowY(2));
  EXPECT_EQ(Table0().pressed, 0);
  Pen(TS_PEN_UP, 170, RowY(2));
  plat::AdvanceVirtualClock(200);
  Pen(TS_PEN_DOWN, 260, RowY(2));
  ASSERT_EQ(Table0().pressed, 1);
  EXPECT_EQ(Table0().touchedKind, STATION_CELL_IPV4);
  const plat::Frame after = Shown();
  ASSERT_EQ(after.pixels.size(), before.pixels.size());
  // Row 2 covers y 72 to 91. The changed pixels must lie in y 73 to 91 and within the IPv4 cell's
  // touch range, x 234 to 305.
  const int32_t top = 32 + 40 + 1, bottom = 32 + 60 - 1;
  size_t inside = 0, outside = 0;
  for (uint32_t y = 0; y < after.height; ++y)
    for (uint32_t x = 0; x < after.width; ++x)
      if (after.At(x, y) != before.At(x, y)) {
        const bool in = int32_t(x) >= 234 && int32_t(x) <= 305 && int32_t(y) >= top && int32_t(y) <= bottom;
        ++(in ? inside : outside);
      }
  EXPECT_GT(inside, 0u);
  EXPECT_EQ(outside, 0u);
}

TEST_F(StationTableTest, ALinkWithoutAStationListShowsNoCellsAndOpensNoInput) {
  ASSERT_TRUE(Open({kq3w::StationTableObject(Table())}, false));
  // The row record names the station: row 2 is station 3.
  EXPECT_EQ(StationOfRow(Cfg(0), &Table0(), 2), 3);
  Tap(170, RowY(2));
  EXPECT_EQ(Keypad().open, 0);
  EXPECT_EQ(Table0().pressed, 0);
  StationCell cell{};
  EXPECT_NE(GetStationTableCell(Cfg(0), ObjState(0), &cell), 0);
  // Without a station list the switches still work, on the station named by the row record: row 2
  // changes station 3's byte.
  uint8_t* b = StationStatusByte(1, 3);
  ASSERT_NE(b, nullptr);
  const uint8_t was = *b;
  Tap(120, RowY(2));
  EXPECT_EQ(*b, was ^ 0x20);
}

}  // namespace
}  // namespace svctest
