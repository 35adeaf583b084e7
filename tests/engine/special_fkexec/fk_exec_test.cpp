// The function-key executor: each code's switch, result and calls in the three phases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_records.h"
#include "engine/core/touch_routing.h"
#include "engine/logging/op_log.h"
#include "engine/special/funckey/fk_exec.h"
#include "fk_fakes.h"

namespace {

using Calls = std::vector<std::string>;

// Globals rather than fixture members, because the two recorders below are plain functions called
// through addresses and have no fixture to write into.
std::u16string gExecuted;
int gStops = 0;
// Stores the path and starts nothing, so a test can compare the text exactly as the executor
// passed it. The address goes into Engine as an integer, so the compiler cannot check this
// signature against the one the executor calls.
void RecordExecute(const char16_t* path) { gExecuted = path; }
intptr_t RecordStop() {
  ++gStops;
  return 0;
}

// A key record reduced to the bytes the executor reads, zeroed first so that no flag is set and no
// after-step runs unless a test asks for it.
struct Key {
  std::vector<uint8_t> cfg = std::vector<uint8_t>(0x60, 0);
  explicit Key(uint8_t code, uint32_t p1 = 0) {
    cfg[0x20] = code;
    Put32(0x28, p1);
    // Zero would be a real descriptor index, so the field has to be filled with 65535 to keep a
    // plain key from writing.
    Put16(0x56, 65535);  // no write action
  }
  void Put16(size_t at, uint16_t v) { std::memcpy(cfg.data() + at, &v, 2); }
  // Copies in the machine's byte order. On a little-endian machine the upper half lands two bytes
  // further on, so Put32(0x54, ...) also overwrites the descriptor index at 0x56.
  void Put32(size_t at, uint32_t v) { std::memcpy(cfg.data() + at, &v, 4); }
};

class FkExec : public ::testing::Test {
 protected:
  void SetUp() override {
    fkfake::Reset();
    FkBacklightLevel() = 4;
    scr_.number = 7;
    gExecuted.clear();
    gStops = 0;
    // Engine holds these entry points as integers, hence the casts. They must be set before a test
    // runs codes 75, 81 or 99.
    Engine.shellExecuteFile = reinterpret_cast<uintptr_t>(&RecordExecute);
    Engine.postStopApplication = reinterpret_cast<uintptr_t>(&RecordStop);
  }
  int32_t Run(const Key& k, int phase) {
    // Clearing here means Calls() shows the latest run only. A test that loops over Run therefore
    // checks its last step, not the sum of all steps.
    fkfake::Calls().clear();
    return ExecuteFunctionKey(&scr_, k.cfg.data(), state_, phase);
  }
  ScrRec scr_{};
  uint8_t state_[64] = {};
};

// A key with all three after-steps asked for: write descriptor 2, value 1, log, user level 5.
Key WithAfterSteps(uint8_t code, uint32_t p1 = 0) {
  Key k(code, p1);
  // These bits ask for value 1 in the write action, the log entry and the user change. Without
  // them only the descriptor at 0x56 still matters, and the value written is 0.
  k.Put16(0x26, 0x0004 | 0x0008 | 0x8000);
  k.Put32(0x54, 0x0002ABCD);  // upper half: descriptor 2
  k.Put16(0x3e, 9);
  k.cfg[0x46] = 5;
  return k;
}
// The vector comparison fixes the order too: write, log, user. 175053 is 0x0002ABCD, the whole
// word at 0x54, passed on beside descriptor 2. Screen 7 comes from scr_.number, object 9 from 0x3e
// and level 5 from 0x46.
const Calls kAfter = {"SendWriteAction 2 1 175053", "LogOperation 7 9 0", "SetCurrentUser 32771 5"};
Calls Plus(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FkSwitches, EveryCodeBelongsToOneSwitchOrNone) {
  const std::vector<int> press = {0, 1, 2, 10, 11, 12, 13, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59,
                                  60, 61, 65, 66, 67, 92, 93, 94, 126, 127, 135, 136, 137, 138, 139, 150};
  // Every used code not in the press switch is a release code, except those left out here
  // (41, 42: see the executor's notes).
  const std::vector<int> none = {9, 17, 19, 20, 23, 24, 25, 28, 29, 39, 41, 42, 48, 49, 76, 83, 84, 85, 96,
                                 97, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 117, 130, 131,
                                 132, 133, 141, 142, 143, 145, 146, 147, 148, 149};
  auto in = [](const std::vector<int>& v, int c) { return std::find(v.begin(), v.end(), c) != v.end(); };
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // Press wins first, then none, and what is left up to 150 must be a release code. Code 150 is
    // in the press list, 151 is above the limit and gives FK_NONE, and code 3 is in neither list
    // and gives FK_RELEASE.
    const FkSwitch want = in(press, c) ? FK_PRESS : (c > 150 || in(none, c)) ? FK_NONE : FK_RELEASE;
    EXPECT_EQ(FkSwitchOf(uint8_t(c)), want);
  }
}

// Each code: its press and release results and the calls each phase makes (after-steps asked for).
TEST_F(FkExec, EachCodeInEachPhase) {
  // One row per code. A result of -1 means the phase's switch does not know the code. Phase 2
  // reports the release switch's result, so a press code gives -1 there although its action has
  // run.
  struct Case {
    uint8_t code;
    uint32_t p1;
    int32_t r0, r1, r2;
    Calls press, release;  // the action's own calls (the after-steps follow where they run)
    bool pressAfter, releaseAfter;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, -1, -1, {"SetBacklight 5"}, {}, true, false},
      {2, 0, 0, -1, -1, {}, {}, true, false},
      {10, 0, 14, -1, -1, {"StepFocusedObject 1"}, {}, true, false},
      {11, 0, 14, -1, -1, {"StepFocusedObject -1"}, {}, true, false},
      {12, 0, 14, -1, -1, {"MoveFocus 1"}, {}, true, false},
      {13, 0, 14, -1, -1, {"MoveFocus 0"}, {}, true, false},
      {50, 0, 0, -1, -1, {"ScrollObjTo 22 3"}, {}, true, false},
      {61, 0, 0, -1, -1, {"ScrollObjTo 0 3"}, {}, true, false},
      {94, 0, 0, -1, -1, {"ScrollObjTo 31 3"}, {}, true, false},
      {92, 6, 0, -1, -1, {"OpenHistDateDlg 4 6"}, {}, true, false},
      {127, 0, 0, -1, -1, {"OpenDeviceDateTimeDlg 262155"}, {}, true, false},
      {137, 0, 0, -1, -1, {"RecipeTableRowOp 137 4"}, {}, true, false},
      {3, 0, 0, 0, 0, {}, {"OpenSetupWindow"}, false, true},
      {4, 0, 0, 0, 0, {}, {"PostMsgRetry 1 30 50"}, false, true},
      {5, 0, 0, 0, 0, {}, {"SetCurrentUser 32771 0"}, false, true},
      {7, 0, 0, 0, 0, {}, {"BacklightOff"}, false, true},
      {8, 3, 0, 0, 0, {}, {"AckAlarmsByKey 3"}, false, true},
      {14, 2, 0, 0, 0, {}, {"FileDialog_FuncKey"}, false, false},
      {89, 0, 0, 0, 0, {}, {"RequestBrowseFolderIfFree"}, false, false},
      {15, 0x102, 0, 0, 0, {}, {"RequestRcpBlockFileOp 2"}, false, true},
      {16, 0x103, 0, 0, 0, {}, {"RequestRcpFileOp 1 3"}, false, true},
      {18, 2, 0, 0, 0, {}, {"SetLanguage 2"}, false, true},
      {18, 0, 0, 0, 0, {}, {}, false, true},  // already the current language
      {21, 0, 0, 0, 0, {}, {"PostMsg 0 57"}, false, true},
      {22, 0, 0, 0, 0, {}, {"PostMsg 0 58"}, false, true},
      {27, 0, 0, 0, 0, {}, {"InitOpLogger 1", "BroadcastObjUpdate 64 102"}, false, true},
      {44, 3, 0, 0, 0, {}, {"ClearDl 3"}, false, true},
      {46, 1, 0, 0, 0, {}, {"PostMsg 0 105"}, false, true},
      {47, 0, 0, 0, 0, {}, {"PostMsg 0 106"}, false, true},
      {69, 0, 0, 0, 0, {}, {"PostMsg 268 123"}, false, true},
      {31, 0, 0, 0, 0, {}, {"StartFileReq 31"}, false, true},
      {114, 0, 0, 0, 0, {}, {"RunObjMacroW 80", "StartFileReq 114"}, false, true},
      {98, 0, 0, 0, 0, {}, {}, false, true},
      {101, 0x1FF, 0, 0, 0, {}, {"MediaRequestParam 255"}, false, true},
      {121, 0, 0, 0, 0, {}, {"DoScrOperation 2 8057"}, false, true},
      {128, 0, 0, 0, 0, {}, {"OpenSysPopupWithParams 128"}, false, true},
      {9, 0, 0, -1, -1, {}, {}, false, false},
      {17, 0, 0, -1, -1, {}, {}, false, false},
      {200, 0, 0, -1, -1, {}, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    Key k = WithAfterSteps(c.code, c.p1);
    // The fields overlap as the record lays them out: 0x2a is parameter 1's upper half, 0x52
    // parameter 2's.
    if (c.p1 == 0) k.Put16(0x2a, 3);
    // Sets both readings of parameter 2 at once. Code 127 takes all 32 bits, 4 * 65536 + 11 =
    // 262155, while codes 92 and 137 take the upper half, object 4.
    k.Put32(0x50, 0x0004000B);
    // The macro offset that code 114 runs before its file request, so its row expects
    // "RunObjMacroW 80" first.
    k.Put32(0x4c, 80);
    // Code 0 steps the level each time it acts. Without the reset, phase 2 would start from 5 and
    // record "SetBacklight 6" instead of 5.
    FkBacklightLevel() = 4;
    EXPECT_EQ(Run(k, 0), c.r0);
    EXPECT_EQ(fkfake::Calls(), c.pressAfter ? Plus(c.press, kAfter) : c.press);
    FkBacklightLevel() = 4;
    EXPECT_EQ(Run(k, 1), c.r1);
    EXPECT_EQ(fkfake::Calls(), c.releaseAfter ? Plus(c.release, kAfter) : c.release);
    // A confirmed key: the press action without after-steps, then the release switch.
    FkBacklightLevel() = 4;
    EXPECT_EQ(Run(k, 2), c.r2);
    EXPECT_EQ(fkfake::Calls(), Plus(c.press, c.releaseAfter ? Plus(c.release, kAfter) : c.release));
  }
}

TEST_F(FkExec, BacklightStaysBetweenZeroAndTen) {
  Key up(0), down(1);
  // From level 4 the sixth step reaches 10. The other five must leave it there, yet the last one
  // still sends the level to the hardware call.
  for (int i = 0; i < 11; ++i) Run(up, 0);
  EXPECT_EQ(FkBacklightLevel(), 10);
  EXPECT_EQ(fkfake::Calls(), Calls{"SetBacklight 10"});
  for (int i = 0; i < 15; ++i) Run(down, 0);
  EXPECT_EQ(FkBacklightLevel(), 0);
  EXPECT_EQ(fkfake::Calls(), Calls{"SetBacklight 0"});
}

TEST_F(FkExec, WriteActionValueFollowsItsFlagAndNeedsADescriptor) {
  Key k(98);
  // Descriptor 1 in the upper half and 7 in the lower make 65543, the last number recorded. No
  // flag is set at 0x26, so the value is 0. Code 98 makes no call of its own, which leaves the
  // write action alone in the list.
  k.Put32(0x54, 0x00010007);
  EXPECT_EQ(Run(k, 1), 0);
  EXPECT_EQ(fkfake::Calls(), Calls{"SendWriteAction 1 0 65543"});
  k.Put16(0x56, 65535);
  EXPECT_EQ(Run(k, 1), 0);
  EXPECT_TRUE(fkfake::Calls().empty());
}

TEST_F(FkExec, DirectScrollStaysInsideTheScreensList) {
  ObjEntry objs[2] = {};
  // Only object 1 gets a type, so the 24 in the recorded scroll proves that the right entry was
  // reached.
  objs[1].type = 24;
  scr_.objs = objs;
  scr_.objCount = 2;
  // With two objects, index 1 is the last valid one, 2 is the first past the end and 65535 is the
  // largest the field can hold.
  for (uint16_t index : {uint16_t(1), uint16_t(2), uint16_t(65535)}) {
    SCOPED_TRACE(index);
    Key k = WithAfterSteps(57);
    k.Put16(0x2a, index);
    EXPECT_EQ(Run(k, 0), 0);
    const Calls scroll = {"SetCurScrRec", "ObjScroll 4 24"};
    // An index outside the list skips the scroll but is not a failure: the result stays 0 and the
    // after-steps still run.
    EXPECT_EQ(fkfake::Calls(), index == 1 ? Plus(scroll, kAfter) : kAfter);
  }
}

TEST_F(FkExec, RefusedRequestsGiveMinusOneWithoutAfterSteps) {
  fkfake::fileReqResult = 0;
  for (uint8_t code : {uint8_t(31), uint8_t(15), uint8_t(16)}) {
    SCOPED_TRACE(int(code));
    EXPECT_EQ(Run(WithAfterSteps(code), 1), -1);
    // The single call is the refused request itself, so neither the write, the log entry nor the
    // user change followed it.
    EXPECT_EQ(fkfake::Calls().size(), 1u);
  }
  // The operation-log export needs the log on.
  fkfake::fileReqResult = 1;
  EXPECT_EQ(Run(WithAfterSteps(62), 1), -1);
  EXPECT_TRUE(fkfake::Calls().empty());
  uint8_t hdr[8] = {};
  // A ring header that is not null is what counts as the log being on. The contents of the eight
  // bytes do not matter here.
  OpLog().ring.hdr = hdr;
  EXPECT_EQ(Run(WithAfterSteps(62), 1), 0);
  EXPECT_EQ(fkfake::Calls(), Plus({"StartFileReq 62"}, kAfter));
}

TEST_F(FkExec, OneShotPostsDoNotRetry) {
  for (uint8_t code : {uint8_t(21), uint8_t(22), uint8_t(46), uint8_t(47), uint8_t(69)}) {
    SCOPED_TRACE(int(code));
    // Set anew for each code because each refused post uses one up. A retrying caller would
    // succeed on its sixth try and leave six calls, so the test would fail rather than hang.
    fkfake::postFailures = 5;
    EXPECT_EQ(Run(Key(code), 1), 0);
    EXPECT_EQ(fkfake::Calls().size(), 1u);
  }
}

TEST_F(FkExec, ShellGetsTheProjectTextUnchangedAndStopIsPosted) {
  Key k(75);
  k.Put32(0x2c, fkfake::kTextOffset);
  EXPECT_EQ(Run(k, 1), 0);
  // The blanks and the semicolon must arrive as they are: the executor neither splits nor quotes
  // the project's text.
  EXPECT_EQ(gExecuted, u"a b;rm -rf x");
  k.Put32(0x2c, 1);  // outside the project: nothing is started
  // Without this the text of the first run would remain and hide whether the second run called the
  // recorder.
  gExecuted.clear();
  // A name that cannot be read still gives 0, so the result alone does not tell whether anything
  // was started.
  EXPECT_EQ(Run(k, 1), 0);
  EXPECT_TRUE(gExecuted.empty());
  EXPECT_EQ(Run(Key(81), 1), 0);
  EXPECT_EQ(Run(Key(99), 1), 0);
  // One stop from code 81 and one from code 99.
  EXPECT_EQ(gStops, 2);
}

TEST_F(FkExec, TouchBeepSetsFlagAndSystemByte) {
  EXPECT_EQ(Run(Key(79), 1), 0);
  EXPECT_EQ(Touch().buzzerEnabled, 1);
  EXPECT_EQ(fkfake::beepByte, 1);
  EXPECT_EQ(Run(Key(80), 1), 0);
  EXPECT_EQ(Touch().buzzerEnabled, 0);
  EXPECT_EQ(fkfake::beepByte, 0);
}

}  // namespace
