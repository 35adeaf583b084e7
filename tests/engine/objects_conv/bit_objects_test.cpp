// Bit tests, visibility and enable, the bit button's write path on the panel's own memory and
// the clock displays' ticks, on configurations placed in a project body.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "engine/objects/bit_button.h"
#include "engine/objects/clock_displays.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/shape_library.h"
#include "platform/text.h"
#include "platform/time.h"
#include "project_records.h"
#include "req_slot.h"
#include "support/python_output.h"

// The operation log as a recorder: the last call's screen, object, length and data.
struct LoggedOp {
  int calls = 0;
  uint16_t screen = 0, object = 0;
  uint32_t length = 0;
  std::vector<uint8_t> data;
};
LoggedOp gLogged;
// It stands outside the anonymous namespace so it has external linkage, and code in other
// translation units can call it by name. The last parameter is accepted but not recorded.
void LogOperation(uint16_t screen, uint16_t object, uint32_t length, const void* data, uint8_t) {
  ++gLogged.calls;
  gLogged.screen = screen, gLogged.object = object, gLogged.length = length;
  const auto* d = static_cast<const uint8_t*>(data);
  // Null data gives an empty range whatever the length says, so data is cleared while length keeps
  // the value that was passed.
  gLogged.data.assign(d, d + (d ? length : 0));
}

namespace {

TEST(BitTests, DataBitAndBitCondByLengthAndKind) {
  const uint8_t eight[8] = {0, 0, 0, 0, 0x00, 0x01, 0, 0};  // bit 40 = bit 8 of the high word
  // Byte 1 holds 0x80, so the set bit is number 15, counted from the lowest bit of byte 0.
  const uint8_t word[4] = {0x00, 0x80, 0x00, 0x00};
  struct Row { const uint8_t* d; uint32_t len; unsigned bit; int want; };
  // The length decides as well as the bit: bit 15 reads 1 with 2 or 4 bytes but 0 with 3, though
  // the byte is there. A bit past the data, such as 40 in 4 bytes, and null data read 0.
  const Row rows[] = {{eight, 8, 40, 1}, {eight, 8, 8, 0}, {eight, 8, 41, 0}, {word, 3, 15, 0}, {word, 2, 15, 1},
                      {word, 1, 7, 0},  {word, 4, 15, 1},  {word, 4, 40, 0}, {nullptr, 4, 0, 0}};
  for (const Row& r : rows) EXPECT_EQ(TestDataBit(r.d, r.len, r.bit), r.want) << r.len << " bytes, bit " << r.bit;
  // Read little-endian, this is 0x0100 as a 16-bit word (bit 8) and 0x80000100 as a 32-bit word
  // (bits 8 and 31).
  const uint8_t v[4] = {0x00, 0x01, 0x00, 0x80};
  EXPECT_EQ(TestBitCond(0, 0, v), 0);
  // word + 1 starts at the byte 0x80, whose bit 0 is clear, so the expected 1 shows that kind 0
  // does not simply test the bit number it is given.
  EXPECT_EQ(TestBitCond(0, 0, word + 1), 1);
  EXPECT_EQ(TestBitCond(1, 8, v), 1);
  EXPECT_EQ(TestBitCond(1, 31, v), 0);  // beyond the 16-bit word
  EXPECT_EQ(TestBitCond(2, 31, v), 1);
  EXPECT_EQ(TestBitCond(3, 0, v), 0);
  // Bit 8 is set in v, so the 0 comes from the kind and not from the data.
  EXPECT_EQ(TestBitCond(4, 8, v), 0);
  EXPECT_EQ(TestBitCond(2, 200, v), 0);  // a stored bit number beyond the mask table
  EXPECT_EQ(PulseTimeMs(0), 50u);
  EXPECT_EQ(PulseTimeMs(6), 1000u);
  EXPECT_EQ(PulseTimeMs(3), 300u);
  uint16_t t[8];
  // The result is a size in bytes that includes the leading count word: (1 + 4) * 2 = 10 here and
  // (1 + 5) * 2 = 12 for "(OFF)".
  EXPECT_EQ(CountedText(u"(ON)", t, 8), 10u);
  EXPECT_EQ(t[0], 4);
  EXPECT_EQ(CountedText(u"(OFF)", t, 8), 12u);
  uint16_t big[40];
  // The source has 30 characters and the buffer would hold them, so the cut is a limit of the
  // function itself: (1 + 25) * 2 = 52.
  EXPECT_EQ(CountedText(u"abcdefghijklmnopqrstuvwxyz0123", big, 40), 52u);  // cut to 25 characters
}

// A project body holding the configurations, tables and descriptors of one screen.
class BitObjects : public ::testing::Test {
 protected:
  static constexpr size_t kHeader = kq3::hdr::kSize, kBody = 16384;
  static constexpr size_t kCfg = 8192, kDescs = 12000, kVis = 13000, kEnable = 13200;

  void SetUp() override {
    // The zero fill matters: a configuration field or record byte that a test does not set reads
    // as 0, and the tests rely on that for options, indexes and the macro offset.
    image_.assign(kHeader + kBody, 0);
    const uint32_t bodySize = kBody, model = 4096;
    std::memcpy(image_.data() + kq3::hdr::kNByte, &bodySize, 4);
    std::memcpy(Body() + kq3::body::kModelInfo, &model, 4);
    std::u16string why;
    ASSERT_TRUE(CurrentProjectMem().Open(Body(), nullptr, nullptr, &why)) << plat::Utf16ToUtf8(why);
    PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(words_.data());
    // This slot takes the last valid index and not the count, so 63 for the 64 words.
    PtrTable.slot[PPT_LAST_WORD_AREA0] = words_.size() - 1;
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    // A fresh pool for each test, so slots taken by an earlier one cannot cause a refusal here.
    InitReqPool();
    ResetObjMethodTable();
    RegisterBitObjects();
    RegisterClockDisplays();
    rec_ = ScrRec{};
    rec_.number = 1;
    rec_.config = Body();
    rec_.devAddrDescs = Body() + kDescs;
    rec_.condRecs = Body() + kVis;
    rec_.recs8 = Body() + kEnable;
    SetCurScrRec(&rec_);
    // Time now moves by AdvanceVirtualClock and by waits inside the handlers, not with real time,
    // which lets the tests compare tick counts exactly.
    plat::UseVirtualClock(true, 1000);
    // Descriptor 0: bit 3 of word 10 of word area 0; descriptor 1: bit 0 of word 11.
    BitDesc(0, 10, 3);
    BitDesc(1, 11, 0);
    // Put16 and Put8 write through cfg_, so it has to be set before the first of them.
    cfg_ = Body() + kCfg;
    Put16(0, OBJ_BIT_BUTTON);
    Put16(60, 0);
    Put16(106, 65535);
    Put16(62, 0);
  }
  // The engine's globals point at this fixture's own members, so they are unhooked here before the
  // members are destroyed.
  void TearDown() override {
    plat::UseVirtualClock(false);
    SetCurScrRec(nullptr);
    PtrTable.slot[PPT_WORD_AREA0] = 0;
    BindSysArea(nullptr, 0);
    ResetObjMethodTable();
    InitReqPool();
  }
  uint8_t* Body() { return image_.data() + kHeader; }
  void BitDesc(int n, uint32_t word, uint8_t bit) {
    uint8_t* d = Body() + kDescs + dad::kSize * n;
    d[dad::kAccess] = dad::ACCESS_WRITE;
    dad::SetU16(d, dad::kDevType, 256);
    dad::SetU32(d, dad::kAddress, word);
    d[dad::kBit] = bit;
    dad::SetU16(d, dad::kCount, 1);
  }
  // Offsets here and in Put8 count from the start of the button's configuration, not of the body.
  void Put16(size_t at, uint16_t v) { std::memcpy(cfg_ + at, &v, 2); }
  void Put8(size_t at, uint8_t v) { cfg_[at] = v; }
  BitButtonState& St() { return *reinterpret_cast<BitButtonState*>(state_.data()); }
  // This goes through the method table and so needs RegisterBitObjects first, while Down, Up and
  // Notify call the button's handlers directly.
  void Init() { ObjInit(ObjEntry{OBJ_BIT_BUTTON, 0, cfg_, state_.data(), 0, 0}); }
  int32_t Down(int32_t x = 5, int32_t y = 5) { return TouchDown_BitButton(x, y, cfg_, state_.data()); }
  int32_t Up(int32_t x = 5, int32_t y = 5) { return TouchUp_BitButton(x, y, cfg_, state_.data()); }
  // The data is one byte living in the parameter, so its address is good only during the call.
  // Events without data call Notify_BitButton directly with null.
  int32_t Notify(uint32_t ev, uint8_t v) { return Notify_BitButton(cfg_, state_.data(), ev, &v, 1); }
  int Bit(uint32_t word, unsigned bit) const { return (words_[word] >> bit) & 1; }

  std::vector<uint8_t> image_;
  uint8_t* cfg_ = nullptr;
  std::array<uint16_t, 64> words_{};
  std::array<uint16_t, 1600> sys_{};
  std::array<uint8_t, 256> state_{};
  ScrRec rec_{};
};

TEST_F(BitObjects, ModesWriteTheirBitIntoPanelMemory) {
  struct Row { uint8_t mode; uint16_t before; int want; };
  // Mode 1 starts from all ones because its write clears the bit, which would not show on a word
  // of 0. The other modes start from 0 and must set it.
  const Row rows[] = {{0, 0, 1}, {1, 0xFFFF, 0}, {4, 0, 1}, {5, 0, 1}};
  for (const Row& r : rows) {
    words_[10] = r.before;
    Put8(50, r.mode);
    Init();
    EXPECT_EQ(Down(), r.mode == 5 ? 12 : 0) << int(r.mode);
    EXPECT_EQ(Bit(10, 3), r.want) << int(r.mode);
    EXPECT_EQ(St().reqInFlight, 0u) << "the local write freed its slot and its owner word";
    Up();
  }
}

TEST_F(BitObjects, MomentaryHoldsItsMinimumOnTimeThenWritesZero) {
  Put8(50, 2);
  Put8(54, 0);  // 50 ms
  Init();
  const uint32_t t0 = plat::GetTickCount();
  EXPECT_EQ(Down(), 0);
  EXPECT_EQ(Bit(10, 3), 1);
  plat::AdvanceVirtualClock(10);
  EXPECT_EQ(Up(), 0);
  EXPECT_EQ(Bit(10, 3), 0);
  // The minimum time runs from the press, not from the release: after the 10 ms already held, Up
  // waits about 40 more. Waiting the full 50 ms from the release would end at 60 and fail the
  // upper bound.
  EXPECT_GE(plat::GetTickCount() - t0, 50u);
  EXPECT_LT(plat::GetTickCount() - t0, 60u);
  EXPECT_EQ(St().flags & FLAG_PRESSED, 0);
  // A new press within 100 ms of the release is refused.
  EXPECT_EQ(Down(), -1);
  plat::AdvanceVirtualClock(100);
  EXPECT_EQ(Down(), 0);
  // Time code 255: no waiting at all.
  Up();
  Put8(54, 255);
  // This passes the 100 ms after the last release in which a new press is refused.
  plat::AdvanceVirtualClock(200);
  const uint32_t t1 = plat::GetTickCount();
  EXPECT_EQ(Down(), 0);
  EXPECT_EQ(Up(), 0);
  EXPECT_EQ(plat::GetTickCount(), t1);
  EXPECT_EQ(Bit(10, 3), 0);
}

TEST_F(BitObjects, RefusalsHoldAndLogin) {
  Put8(50, 0);
  Init();
  // No free slot: refused, nothing written.
  std::vector<ReqSlot*> held;
  while (ReqSlot* s = AllocReqSlotAddr(4)) held.push_back(s);
  EXPECT_EQ(Down(), -1);
  EXPECT_EQ(Bit(10, 3), 0);
  // The slots go back before the next cases, so that the refusals below cannot come from an empty
  // pool.
  for (ReqSlot* s : held) FreeReqSlot(s);
  // A request still in flight: refused.
  St().reqInFlight = 1;
  EXPECT_EQ(Down(), -1);
  St().reqInFlight = 0;
  // Hold time 3: the press arms, an early release does nothing, the long press writes.
  Put8(51, 3);
  EXPECT_EQ(Down(), 3);
  EXPECT_EQ(Up(), -1);
  EXPECT_EQ(Bit(10, 3), 0);
  EXPECT_EQ(Down(), 3);
  // The elapsed hold time reaches the same handler as a second press with both coordinates at
  // 9999, and this call does the write that the first press put off.
  EXPECT_EQ(Down(9999, 9999), 0);
  EXPECT_EQ(Bit(10, 3), 1);
  // Without a hold time the next presses answer with the enable check's own result instead of 3.
  Put8(51, 0);
  // An enable record that needs only level 4: login answer 5 with the level in word 297.
  uint8_t* en = Body() + kEnable + 8;
  en[0] = 2, en[2] = 4;
  // The index 1 picks the record 8 bytes into the table, which is why en points at kEnable + 8.
  // The user level is still 0 in the zeroed system area, below the 4 that is needed.
  Put16(98, 1);
  Init();
  EXPECT_EQ(St().enable.enabled, 0);
  EXPECT_EQ(Down(), 5);
  EXPECT_EQ(ReadSysWord(297), 4);
  // An interlock that is not met: plain refusal.
  en[0] = 1, en[1] = 1;
  Init();
  // The answer is -1 and not 5, so a failed interlock does not ask for a login.
  EXPECT_EQ(Down(), -1);
}

TEST_F(BitObjects, VisibilityAndEnableEvents) {
  struct Row { uint8_t security, level, bitTest, bit, show; uint16_t userLevel; uint8_t startVisible; };
  uint8_t* vis = Body() + kVis + 8;
  // Selects visibility record 1, the 8 bytes that vis points to.
  Put16(100, 1);
  // Without security the object starts hidden until its control data arrives. With security the
  // level decides at once: 5 against a needed 3 is visible, 2 is not.
  const Row rows[] = {{0, 0, 0, 0, 1, 0, 0}, {1, 3, 0, 0, 1, 5, 1}, {1, 3, 0, 0, 1, 2, 0}};
  for (const Row& r : rows) {
    vis[1] = r.show, vis[2] = r.security, vis[3] = r.level, vis[4] = r.bitTest, vis[5] = r.bit;
    WriteSysWord(SW_USER_LEVEL, r.userLevel);
    Init();
    EXPECT_EQ(St().visible, r.startVisible);
  }
  // Control data: shown on the show value, hidden otherwise; a repeat answers 0; the pressed
  // bit goes with a change.
  vis[2] = 0;
  Init();
  St().flags = FLAG_PRESSED;
  // The data equals the show value 1 left in vis[1] by the rows above, so the hidden object
  // appears.
  EXPECT_EQ(Notify(EV_VISIBILITY_DATA, 1), REDRAW_FULL);
  EXPECT_EQ(St().flags & FLAG_PRESSED, 0);
  EXPECT_EQ(Notify(EV_VISIBILITY_DATA, 1), REDRAW_NONE);
  EXPECT_EQ(Notify(EV_VISIBILITY_DATA, 0), REDRAW_HIDDEN);
  // Security: event 100 follows the level.
  vis[2] = 1, vis[3] = 3;
  WriteSysWord(SW_USER_LEVEL, 0);
  Init();
  // A level equal to the needed one is enough. The event carries no data and the handler reads the
  // level from the system word, so the word has to be written before the event.
  WriteSysWord(SW_USER_LEVEL, 3);
  EXPECT_EQ(Notify_BitButton(cfg_, state_.data(), EV_USER_LEVEL, nullptr, 0), REDRAW_FULL);
  Put16(48, OBJOPT_AREA);
  WriteSysWord(SW_USER_LEVEL, 1);
  EXPECT_EQ(Notify_BitButton(cfg_, state_.data(), EV_USER_LEVEL, nullptr, 0), REDRAW_HIDDEN);
  Put16(48, 0);
  // Index 0 takes the visibility record away, so the answers below come from the interlock alone.
  Put16(100, 0);
  // Interlock by bit 2 of the data: 4 on a change (2 when overlapping), momentary keeps its press.
  uint8_t* en = Body() + kEnable + 8;
  // en[3] turns the bit test on and en[4] is the bit number: 0x04 has bit 2 set and meets the
  // wanted state 1 in en[1], while 0x00 does not.
  en[0] = 1, en[1] = 1, en[3] = 1, en[4] = 2;
  Put16(98, 1);
  Put8(50, 2);
  Init();
  EXPECT_EQ(St().enable.enabled, 0);
  St().flags = FLAG_PRESSED;
  EXPECT_EQ(Notify(EV_ENABLE_DATA, 0x04), REDRAW_FULL);
  EXPECT_EQ(St().flags & FLAG_PRESSED, FLAG_PRESSED);
  EXPECT_EQ(Notify(EV_ENABLE_DATA, 0x04), REDRAW_NONE);
  Put16(48, OBJOPT_AREA2);
  // Out of momentary mode, the same kind of change drops the pressed flag, as the last check
  // shows.
  Put8(50, 0);
  EXPECT_EQ(Notify(EV_ENABLE_DATA, 0x00), REDRAW_AREA);
  EXPECT_EQ(St().flags & FLAG_PRESSED, 0);
}

TEST_F(BitObjects, FirstDataSkipCounterAndImmediateDisplay) {
  Put16(48, OBJOPT_WAIT_DATA | 0x0001);
  Put8(50, 4);
  Put8(58, 0);
  Init();
  EXPECT_EQ(Down(), -1) << "waits for its first data";
  // Cached data is enough to end the waiting. Nothing is redrawn because the value 0 is what the
  // button already shows.
  EXPECT_EQ(Notify(EV_DATA | EV_CACHED, 0), REDRAW_NONE);
  EXPECT_EQ(St().waiting, 0);
  EXPECT_EQ(Notify(EV_DATA, 0), REDRAW_NONE);
  // The toggle writes 1 and shows it at once (link 0 has no error); two old values are skipped.
  EXPECT_EQ(Down(), 0);
  EXPECT_EQ(Bit(10, 3), 1);
  EXPECT_EQ(St().shown, 1);
  // The counter covers old values that may still arrive after the write. The next two zeros are
  // dropped and the display stays at 1; the third zero is believed and redraws it as 0.
  EXPECT_EQ(St().skip, 2);
  EXPECT_EQ(Notify(EV_DATA, 0), REDRAW_NONE);
  EXPECT_EQ(Notify(EV_DATA, 0), REDRAW_NONE);
  EXPECT_EQ(St().shown, 1);
  EXPECT_EQ(Notify(EV_DATA, 0), REDRAW_VALUE);
  EXPECT_EQ(St().shown, 0);
  // Under start option bit 2 there is no skip counter.
  StartOptions = 4;
  Up();
  EXPECT_EQ(Down(), 0);
  EXPECT_EQ(St().skip, 0);
  // TearDown does not reset this global, so it is put back here. The EXPECT checks above do not
  // leave the test when they fail, so this line is still reached.
  StartOptions = 0;
}

TEST_F(BitObjects, ClosedScreenDropsTheOwnerOfAWriteInFlight) {
  std::vector<uint8_t> area(64, 0);
  auto* owner = reinterpret_cast<uintptr_t*>(area.data() + 16);
  // The slot remembers the owner's address, 16 bytes into the area, so that freeing the slot can
  // clear the owner word.
  ReqSlot* slot = AllocReqBuf(4, owner);
  ASSERT_NE(slot, nullptr);
  *owner = reinterpret_cast<uintptr_t>(slot);
  // Owners are found by address range, so this call has to cover the whole state area and come
  // before the memory is used for anything else.
  DropReqOwnersIn(area.data(), area.size());
  *owner = 0xABCD;  // the area now belongs to someone else
  EXPECT_GE(FreeReqSlot(slot), 0);
  EXPECT_EQ(*owner, 0xABCDu) << "the reply's free wrote into the closed screen's state";
}

TEST_F(BitObjects, ClockTicksOverMidnight) {
  uint8_t* clock = reinterpret_cast<uint8_t*>(sys_.data());
  // The BCD bytes are second, minute, hour, an unused 0, day, month, year and weekday: 23:59:59 on
  // 31 December 2025, a Wednesday (3). The clock starts at byte 84 of the system area.
  const uint8_t before[8] = {0x59, 0x59, 0x23, 0, 0x31, 0x12, 0x25, 3};
  std::memcpy(clock + 84, before, 8);
  std::array<uint8_t, 64> tcfg{}, dcfg{}, wcfg{};
  tcfg[0] = OBJ_TIME_DISPLAY, dcfg[0] = OBJ_DATE_DISPLAY;
  // The date display is not initialised, so its first tick compares the clock with a zeroed state
  // and reports a change. The weekday display is primed by its Init and stays quiet until the day
  // changes.
  std::array<uint8_t, 16> dstate{}, wstate{};
  EXPECT_EQ(Tick_TimeDisplay(tcfg.data(), nullptr, TICK_1S), REDRAW_VALUE);
  EXPECT_EQ(Tick_TimeDisplay(tcfg.data(), nullptr, TICK_100MS), REDRAW_NONE);
  tcfg[41] = 0x80;
  EXPECT_EQ(Tick_TimeDisplay(tcfg.data(), nullptr, TICK_1S), REDRAW_AREA);
  tcfg[42] = 1;  // a logger source: redrawn with its screen only
  EXPECT_EQ(Tick_TimeDisplay(tcfg.data(), nullptr, TICK_1S), REDRAW_NONE);
  EXPECT_EQ(Tick_DateDisplay(dcfg.data(), dstate.data(), TICK_1S), REDRAW_FLAGS_100008);
  EXPECT_EQ(Tick_DateDisplay(dcfg.data(), dstate.data(), TICK_1S), REDRAW_NONE);
  Init_DayOfWeekDisplay(wcfg.data(), wstate.data());
  EXPECT_EQ(Tick_DayOfWeekDisplay(wcfg.data(), wstate.data(), TICK_1S), REDRAW_NONE);
  const uint8_t after[8] = {0x00, 0x00, 0x00, 0, 0x01, 0x01, 0x26, 4};
  std::memcpy(clock + 84, after, 8);
  EXPECT_EQ(Tick_DateDisplay(dcfg.data(), dstate.data(), TICK_1S), REDRAW_FLAGS_100008);
  EXPECT_EQ(Tick_DateDisplay(dcfg.data(), dstate.data(), TICK_1S), REDRAW_NONE);
  // The weekday went from 3 to 4. The tick stores the new day, so the one after it has nothing to
  // redraw.
  EXPECT_EQ(Tick_DayOfWeekDisplay(wcfg.data(), wstate.data(), TICK_1S), REDRAW_VALUE);
  EXPECT_EQ(Tick_DayOfWeekDisplay(wcfg.data(), wstate.data(), TICK_1S), REDRAW_NONE);
}

// The texts the clock displays draw, caught at the graphics library's text entry.
std::vector<std::string> gDrawn;
// The parameters have to match what the engine passes, because the hook is installed through an
// integer cast that the compiler cannot check. s[0] is the character count and the text starts at
// s[1]; a null text is still recorded, as an empty string.
void DrawnText(int32_t, int32_t, const uint16_t* s, int32_t) {
  std::string t;
  for (uint16_t k = 1; s && k <= s[0]; ++k) t += char(s[k]);
  gDrawn.push_back(t);
}

TEST_F(BitObjects, ClockTextsEqualStrftime) {
  // Thursday 31 December 2026, 23:59:58 and 2027-01-01 09:05:07 in the panel clock's BCD bytes.
  struct Moment { std::array<uint8_t, 8> bcd; std::vector<std::string> args; };
  // Each moment is given twice, as BCD bytes for the panel and as plain numbers for the script.
  // The second has one-digit fields, so missing or extra leading zeros would show.
  const Moment moments[] = {{{0x58, 0x59, 0x23, 0, 0x31, 0x12, 0x26, 4}, {"2026", "12", "31", "23", "59", "58"}},
                            {{0x07, 0x05, 0x09, 0, 0x01, 0x01, 0x27, 5}, {"2027", "1", "1", "9", "5", "7"}}};
  const uintptr_t saved = Engine.gqDrawText_H;
  Engine.gqDrawText_H = reinterpret_cast<uintptr_t>(&DrawnText);
  for (const Moment& m : moments) {
    std::memcpy(reinterpret_cast<uint8_t*>(sys_.data()) + 84, m.bcd.data(), 8);
    std::vector<std::string> args = {CLOCK_ORACLE_SCRIPT};
    args.insert(args.end(), m.args.begin(), m.args.end());
    const nlohmann::json want = tsupport::PythonJson(args);
    std::array<uint8_t, CLOCK_DISPLAY_CONFIG_SIZE> cfg{};
    cfg[0] = OBJ_TIME_DISPLAY;
    const int32_t rect[4] = {0, 0, 199, 19};
    std::memcpy(cfg.data() + 44, rect, 16);
    for (uint8_t f = 0; f <= 8; ++f) {
      cfg[38] = f;
      gDrawn.clear();
      Draw_TimeDisplay(cfg.data(), nullptr, DRAW_CONTENT);
      // This has to be an ASSERT because the next line reads gDrawn[0].
      ASSERT_EQ(gDrawn.size(), 1u) << "time format " << int(f);
      EXPECT_EQ(gDrawn[0], want["time"][f].get<std::string>()) << "time format " << int(f);
    }
    cfg[0] = OBJ_DATE_DISPLAY;
    // The keys are slot numbers as strings, and only the slots the script returns are drawn here.
    for (auto& [slot, text] : want["date"].items()) {
      cfg[38] = uint8_t(std::stoi(slot));
      gDrawn.clear();
      Draw_DateDisplay(cfg.data(), nullptr, DRAW_CONTENT);
      ASSERT_EQ(gDrawn.size(), 1u) << "date slot " << slot;
      EXPECT_EQ(gDrawn[0], text.get<std::string>()) << "date slot " << slot;
    }
  }
  // Time formats above 8 and empty date slots: the frame only.
  std::array<uint8_t, CLOCK_DISPLAY_CONFIG_SIZE> cfg{};
  cfg[0] = OBJ_TIME_DISPLAY, cfg[38] = 9;
  gDrawn.clear();
  Draw_TimeDisplay(cfg.data(), nullptr, DRAW_CONTENT);
  cfg[0] = OBJ_DATE_DISPLAY, cfg[38] = 20;
  Draw_DateDisplay(cfg.data(), nullptr, DRAW_CONTENT);
  // The list was cleared once before both draws, so this covers the time display and the date
  // display together.
  EXPECT_TRUE(gDrawn.empty());
  Engine.gqDrawText_H = saved;
}

TEST_F(BitObjects, ToggleLogsItsNewStateAsCountedText) {
  Put16(48, OBJOPT_LOG | 0x0001);
  Put8(50, 4);
  Put16(62, 7);
  // The slot is built by hand and not taken from the pool. Its data points at value, so changing
  // value changes what the next reply reports.
  ReqSlot slot{};
  uint8_t value = 1;
  slot.data = &value;
  slot.obj = {3, 7};
  gLogged = LoggedOp{};
  OnReply_BitButton(cfg_, &slot);
  ASSERT_EQ(gLogged.calls, 1);
  EXPECT_EQ(gLogged.screen, 3);
  EXPECT_EQ(gLogged.object, 7);
  ASSERT_EQ(gLogged.length, 10u);
  // The count word 4 and then the four characters of "(ON)", each as a little-endian 16-bit unit.
  const uint8_t on[10] = {4, 0, '(', 0, 'O', 0, 'N', 0, ')', 0};
  EXPECT_EQ(std::memcmp(gLogged.data.data(), on, 10), 0);
  value = 0;
  OnReply_BitButton(cfg_, &slot);
  EXPECT_EQ(gLogged.length, 12u);
  // Set mode logs without data; without option 0x0008 nothing is logged.
  Put8(50, 0);
  OnReply_BitButton(cfg_, &slot);
  EXPECT_EQ(gLogged.length, 0u);
  Put16(48, 0);
  OnReply_BitButton(cfg_, &slot);
  // Three replies were logged: the toggle to 1, the toggle to 0 and the set. The fourth ran
  // without the log option and left the count alone.
  EXPECT_EQ(gLogged.calls, 3);
}

TEST_F(BitObjects, MacroForTheWrittenValueReplacesTheWrite) {
  Put8(50, 0);
  const uint32_t macro = 40;
  // A nonzero offset in this field gives the written value a macro. Down still answers 0, so only
  // the untouched bit shows that the write was replaced.
  std::memcpy(cfg_ + 92, &macro, 4);
  Init();
  EXPECT_EQ(Down(), 0);
  EXPECT_EQ(Bit(10, 3), 0) << "the macro runs instead of the write";
}

TEST_F(BitObjects, ConfigurationShortOrOffItsAlignmentLeavesTheObjectInert) {
  // A screen of two bit buttons: the first whole and aligned, the second placed as each case
  // says (40 bytes before the body's end has only 40 bytes left).
  constexpr size_t kScr = 4096, kList = 4800, kFull = kBody - 200;
  // Each case breaks one rule only. kBody - 40 = 16344 is a multiple of 8 but too near the end;
  // kBody - 402 = 15982 has room but is off by 6; kBody - 400 = 15984 is good, and there the state
  // offset 68 is off by 4.
  const struct {
    const char* what;
    size_t config, state;
  } cases[] = {
      {"configuration shorter than its type", kBody - 40, 64},
      {"configuration off its alignment", kBody - 402, 64},
      {"state off its alignment", kBody - 400, 68},
  };
  // The cases are aligned or not by their offsets, which holds only if the body itself starts on a
  // multiple of 8.
  ASSERT_EQ(reinterpret_cast<uintptr_t>(Body() + kFull) % 8, 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t* scr = Body() + kScr;
    const uint32_t list = kList;
    const uint16_t count = 2;
    std::memcpy(scr + scfg::kObjList, &list, 4);
    std::memcpy(scr + scfg::kObjCount, &count, 2);
    for (size_t at : {kFull, c.config}) {
      const uint16_t type = OBJ_BIT_BUTTON, opt = OBJOPT_WAIT_DATA;
      std::memcpy(Body() + at, &type, 2);
      // Only the first button gets the wait option, so its waiting flag of 1 further down proves
      // that it was initialised beside the inert one.
      if (at == kFull) std::memcpy(Body() + at + 48, &opt, 2);
    }
    // Each entry holds the type, the configuration's offset from the image base and the state's
    // offset in the screen's area.
    const uint32_t entries[2][4] = {{OBJ_BIT_BUTTON, uint32_t(kFull), 0, 0},
                                    {OBJ_BIT_BUTTON, uint32_t(c.config), uint32_t(c.state), 0}};
    std::memcpy(Body() + kList, entries, sizeof entries);
    PtrTable.slot[PPT_IMAGE_BASE] = reinterpret_cast<uintptr_t>(Body());
    std::array<ObjEntry, 2> objs{};
    rec_.config = scr;
    rec_.objs = objs.data();
    rec_.objCount = 2;
    rec_.area = state_.data();
    // The pattern makes a write into the second object's state visible, which a zeroed area could
    // hide.
    state_.fill(0xA5);
    InitScrObjs();
    EXPECT_EQ(objs[0].type, OBJ_BIT_BUTTON);
    EXPECT_EQ(St().waiting, 1);
    EXPECT_EQ(objs[1].type, OBJ_INERT);
    EXPECT_EQ(state_[c.state], 0xA5) << "an inert object's state is not touched";
    EXPECT_EQ(ObjTouch(OBJM_TOUCH_DOWN, 5, 5, objs[1]), -1);
    std::memset(Body() + c.config, 0, 2);
  }
  PtrTable.slot[PPT_IMAGE_BASE] = 0;
  // rec_ outlives the object array of the loop and is still the current screen until TearDown, so
  // it must not keep pointing at that array.
  rec_.objs = nullptr;
  rec_.objCount = 0;
  rec_.area = nullptr;
}

}  // namespace
