// Keypad input on a written project: the starters by input type, the texts cut to the
// buffers' room, the keypad window's place, "?" over a recipe selector, the station table's
// cell commit with a link task on its own thread, the dialog text request and its reply, and
// the login window.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../core_render/render_env.h"
#include "engine/core/dialog_task.h"
#include "engine/special/gcode/gcode_store.h"
#include "engine/core/keypad_input.h"
#include "engine/core/neighbours.h"
#include "engine/core/panel_state.h"
#include "engine/core/scr_manager.h"
#include "engine/core/sys_area.h"
#include "engine/core/user_table.h"
#include "kernel/msg_queue.h"
#include "msg_id.h"
#include "platform/text.h"

// The screen objects' side, as the tests need it.
std::vector<std::u16string> gApplied;
int gApplyResult = 0;
int ApplyDialogText_TextEntry(ScrRec*, const uint8_t*, uint8_t*, const char16_t* text) {
  gApplied.emplace_back(text);
  return gApplyResult;
}
StationCell gCell{};
std::vector<uint32_t> gStored;
int GetStationTableCell(const uint8_t*, uint8_t*, StationCell* out) {
  *out = gCell;
  return 0;
}
int UpdateStationRecord(uint32_t, uint16_t, uint8_t, uint32_t value) {
  gStored.push_back(value);
  return 0;
}

namespace {

std::vector<std::u16string> gLog;
intptr_t CaptureRunLog(const char16_t* line) {
  gLog.emplace_back(line);
  return 0;
}

std::string BufText() {
  char t[INPUT_TEXT_MAX + 1];
  InputBufferText(t);
  return t;
}
std::string SysText(size_t at, size_t n) {
  std::string s(n, '\0');
  ReadSysBytes(at, s.data(), n);
  return s.c_str();
}

constexpr uint16_t kNumericKp = 8101, kHexKp = 8102, kTextKp = 8103, kTextInputKp = 8104, kLoginKp = 8105,
                   kRtlKp = 8106, kFourthKp = 8107, kWideKp = 8108;
// Base screen entries.
constexpr uint16_t kSelector = 0, kStation = 1, kText = 2, kNumeric = 3;

class KeypadTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    SetEngineRunLog(CaptureRunLog);
    gLog.clear();
    gApplied.clear();
    gStored.clear();
    for (uint16_t t : {OBJ_RECIPE_SELECTOR, OBJ_STATION_TABLE, OBJ_TEXT_ENTRY, OBJ_NUMERIC_ENTRY}) RegisterSpyType(t);
    kq3w::EngineParts e;
    e.keypadScreens = {kNumericKp, kHexKp, kTextKp, kTextInputKp, kLoginKp, kRtlKp, kFourthKp, kWideKp};
    kq3w::EngineScreen base = Scr(1, SCR_KIND_BASE, W, H);
    base.objects = {SpyObject(OBJ_RECIPE_SELECTOR, 1, 0), SpyObject(OBJ_STATION_TABLE, 2, 64),
                    SpyObject(OBJ_TEXT_ENTRY, 3, 128), SpyObject(OBJ_NUMERIC_ENTRY, 4, 192)};
    e.screens.push_back(base);
    for (uint16_t s = kNumericKp; s <= kWideKp; ++s) e.sysScreens.push_back(Scr(s, SCR_KIND_FRAMED, 100, 80));
    e.sysScreens.push_back(Scr(8200, SCR_KIND_FRAMED, 100, 80));
    for (auto& s : e.screens) s.links.resize(2);
    for (auto& s : e.sysScreens) s.links.resize(2);
    ASSERT_TRUE(Load(e));
    PtrTable.slot[PPT_WINDOW_WIDTH] = W;
    PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
    InitKeypadInput();
    base_ = Open(0, 1);
  }
  void TearDown() override {
    SetEngineRunLog(nullptr);
    RenderTest::TearDown();
  }
  // The keypad window over the base screen, with `pressed` the edited object.
  ScrRec* Window(uint16_t scr, uint16_t pressed) {
    base_->pressed = pressed;
    Keypad().window = scr;
    Keypad().open = 1;
    return Open(1, scr, 0, base_);
  }
  ScrRec* base_ = nullptr;
};

// StartInputByType over the types: keypad screen, word 220 (0xABCD: left alone), input state,
// maximum and the buffer it starts with.
TEST_F(KeypadTest, StartInputByTypeChoosesKeypadModeAndState) {
  struct Case {
    int type, isSigned, wide;
    uint16_t caller, window;
    int mode, state, maximum, status;
    const char* text;
  } cases[] = {
      {0, 0, 0, 0, kNumericKp, 1, INPUT_NUMBER, 12, 1, "42"},
      {1, 1, 0, 0, kNumericKp, 5, INPUT_NUMBER, 12, 1, "42"},
      {2, 0, 0, 0, kNumericKp, 3, INPUT_NUMBER, 12, 1, "42"},
      {3, 1, 0, 0, kNumericKp, 7, INPUT_NUMBER, 12, 1, "42"},
      {8, 0, 0, 0, kHexKp, 9, INPUT_HEX, 8, 1, "42"},
      {9, 0, 0, 8200, 8200, -1, INPUT_HEX, 12, 1, "42"},
      {10, 0, 0, 0, kTextKp, 0, INPUT_TEXT, 12, 1, "42"},
      {12, 1, 0, 0, kNumericKp, 21, INPUT_TYPE12, 12, 2, ""},
      {16, 0, 1, 0, kNumericKp, 17, INPUT_NUMBER, 12, 2, ""},
      {21, 0, 0, 0, kFourthKp, 0, INPUT_WIDE_TYPES, 39, 1, "42"},
      {5, 0, 0, kTextInputKp, kTextInputKp, -1, INPUT_NUMBER, 12, 1, "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    InitKeypadInput();
    WriteSysWord(SW_KEYPAD_MODE, 0xABCD);
    EXPECT_EQ(StartInputByType(c.type, c.isSigned, 2, u"42", 0, nullptr, 0, nullptr, c.wide, 10, 50, 20, 3, 1,
                               c.caller, 0),
              0);
    EXPECT_EQ(Keypad().window, c.window);
    EXPECT_EQ(ReadSysWord(SW_KEYPAD_MODE), c.mode < 0 ? 0xABCD : c.mode);
    EXPECT_EQ(Keypad().state, c.state);
    EXPECT_EQ(Keypad().maximum, c.maximum);
    EXPECT_EQ(Keypad().keyOptions, 3);
    EXPECT_EQ(IsKeypadInputActive(), 1);
    EXPECT_EQ(InputBufferStatus(), c.status);
    EXPECT_EQ(BufText(), c.text);
  }
  EXPECT_EQ(GetScrOrder().count, 0) << "no window asked for";

  // A type without a keypad of its own and no caller's screen: a run-log line, no window.
  StartInputByType(13, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0, 10, 50, 20, 0, 0, 0, 0);
  EXPECT_EQ(GetScrOrder().count, 0);
  ASSERT_EQ(gLog.size(), 1u);
  EXPECT_NE(gLog[0].find(u"13"), std::u16string::npos);

  // The range text from the low bytes of the limits, empty without a minimum.
  StartInputByType(1, 1, 0, nullptr, 2, u"-5", 3, u"100", 0, 10, 50, 20, 0, 1, 0, 0);
  EXPECT_EQ(SysText(SYS_RANGE_TEXT, RANGE_TEXT_BYTES), "-5 ~ 100");
  StartInputByType(1, 1, 0, nullptr, 0, u"-5", 3, u"100", 0, 10, 50, 20, 0, 1, 0, 0);
  EXPECT_EQ(SysText(SYS_RANGE_TEXT, RANGE_TEXT_BYTES), "");
}

// Texts longer than the rooms are cut: 82 bytes with the terminator in the input buffer, 41
// characters in the range text, 48 in the wide buffer; the system bytes behind them are left
// alone.
TEST_F(KeypadTest, OverLongTextsAreCutToTheirRoom) {
  const std::u16string longText(200, u'A');
  const std::string long8(200, 'B');
  WriteSysByte(INPUT_BUF_BYTES, 0x5A);
  WriteSysByte(SYS_RANGE_TEXT + RANGE_TEXT_BYTES, 0x5A);
  WriteSysByte(SYS_WIDE_BUF + 2 * WIDE_BUF_UNITS, 0x5A);
  StartInputByType(10, 0, 200, longText.c_str(), 200, longText.c_str(), 200, longText.c_str(), 0, 10, 50, 20, 0, 1,
                   0, 0);
  EXPECT_EQ(InputLength(), 81);
  EXPECT_EQ(BufText(), std::string(81, 'A'));
  EXPECT_EQ(ReadSysByte(SYS_INPUT_BUF + 2 + 81), 0);
  EXPECT_EQ(SysText(SYS_RANGE_TEXT, RANGE_TEXT_BYTES).size(), RANGE_TEXT_BYTES - 1);
  FillInputBufferText(long8.c_str());
  EXPECT_EQ(BufText(), std::string(81, 'B'));
  StartTextInput(200, long8.c_str(), 200, 0, 10, 50, 20, 0, 0, 0, 1);
  EXPECT_EQ(InputLength(), 81);
  StartUnicodeInput(200, longText.c_str(), 200, 10, 50, 20, 0);
  EXPECT_EQ(InputLength(), 48);
  EXPECT_EQ(ReadSysByte(INPUT_BUF_BYTES), 0x5A);
  EXPECT_EQ(ReadSysByte(SYS_RANGE_TEXT + RANGE_TEXT_BYTES), 0x5A);
  EXPECT_EQ(ReadSysByte(SYS_WIDE_BUF + 2 * WIDE_BUF_UNITS), 0x5A);
  // The saved copy comes back terminated at its length.
  FillInputBufferBytes2(-1, 3, "xyz", INPUT_EDIT_VALUE);
  SaveInputBuffer();
  FillInputBufferBytes2(-1, 5, "hello", INPUT_EDIT_VALUE);
  SetInputBufferText();
  EXPECT_EQ(BufText(), "xyz");
  EXPECT_EQ(InputLength(), 3);
}

// Scanner text replaces the input's text as given (cut to the buffer's room), and the input
// counts as unchanged: the Enter that follows commits it as it stands.
TEST_F(KeypadTest, ScannerTextReplacesTheInputUnchanged) {
  StartTextInput(5, "hello", 20, 0, 10, 50, 20, 0, 0, 0, 1);
  FillInputBufferText("typed");
  ASSERT_EQ(Keypad().changed, 1);
  const std::string scanned = "4006381333931";
  PutInputBufferText(reinterpret_cast<const uint8_t*>(scanned.c_str()), 8);
  EXPECT_EQ(BufText(), "40063813");
  EXPECT_EQ(InputLength(), 8);
  EXPECT_EQ(ReadSysByte(SYS_INPUT_BUF + 2 + 8), 0);
  EXPECT_EQ(Keypad().changed, 0);
  const std::string longer(200, '9');
  PutInputBufferText(reinterpret_cast<const uint8_t*>(longer.c_str()), 200);
  EXPECT_EQ(InputLength(), 81);
  EXPECT_EQ(ReadSysByte(SYS_INPUT_BUF + 2 + 81), 0);
}

// The window goes right of the object when there is more room there than left of it, else
// left of it; the scattered form stays 8 pixels inside the screen for every tick.
TEST_F(KeypadTest, KeypadWindowPlacement) {
  struct Case {
    int32_t x, right, y, wantX, wantY;
  } cases[] = {{10, 50, 20, 50, 20}, {250, 300, 30, 142, 30}, {50, 300, 5, 0, 5}, {-1, 30, 30, -1, -1}};
  for (const Case& c : cases) {
    int32_t x, y;
    PlaceKeypadWindow(c.x, c.right, c.y, 100, 80, 0, 0, &x, &y);
    EXPECT_EQ(x, c.wantX) << c.x;
    EXPECT_EQ(y, c.wantY) << c.x;
  }
  int32_t firstX = 0, firstY = 0;
  bool moved = false;
  for (uint32_t t = 0; t < 256 * 16; t += 3) {
    int32_t x, y;
    PlaceKeypadWindow(250, 310, 230, 100, 80, 1, t, &x, &y);
    ASSERT_GE(x, 8) << t;
    ASSERT_LE(x + 100, W - 8) << t;
    ASSERT_GE(y, 8) << t;
    ASSERT_LE(y + 80, H - 8) << t;
    if (t == 0) firstX = x, firstY = y;
    moved = moved || x != firstX || y != firstY;
  }
  EXPECT_TRUE(moved);
}

// "?" over a recipe selector on each text keypad; anything else gives "Error!".
TEST_F(KeypadTest, QuestionMarkOnlyOverARecipeSelector) {
  Window(kTextInputKp, kSelector);
  FillInputBufferBytes2(12, 2, "ab", INPUT_EDIT_VALUE);
  EXPECT_EQ(InputAppendQuestionMark(), 0);
  EXPECT_EQ(BufText(), "ab?");
  EXPECT_EQ(InputBufferStatus(), INPUT_DONE);
  Close(1);

  for (auto [scr, mark] : {std::pair{kRtlKp, char16_t(0x061F)}, std::pair{kWideKp, u'?'}}) {
    Window(scr, kSelector);
    FillInputBuffer16(12, 1, u"x");
    EXPECT_EQ(InputAppendQuestionMark(), 0);
    char16_t wide[3] = {};
    ReadSysBytes(SYS_WIDE_BUF, wide, sizeof wide);
    EXPECT_EQ(wide[0], INPUT_DONE);
    EXPECT_EQ(wide[1], u'x');
    EXPECT_EQ(wide[2], mark);
    Close(1);
  }
  struct Other {
    uint16_t scr, pressed;
  } others[] = {{kTextInputKp, kText}, {kNumericKp, kSelector}};
  for (const Other& o : others) {
    Window(o.scr, o.pressed);
    FillInputBufferBytes2(12, 2, "ab", INPUT_EDIT_VALUE);
    EXPECT_EQ(InputAppendQuestionMark(), -1);
    EXPECT_EQ(BufText(), "Error!");
    EXPECT_EQ(InputLength(), 6);
    EXPECT_EQ(InputBufferStatus(), INPUT_DONE);
    Close(1);
  }
}

// A station table's cell: the time-out takes up to 25500, the retry count up to 255, the
// address an IPv4 text; each taken value reaches the link task as command 214, which a link
// task on its own thread takes while PanelTask's thread keeps serving its queue.
TEST_F(KeypadTest, StationTableCellCommitsToTheLinkTask) {
  Window(kNumericKp, kStation);
  std::atomic<bool> stop{false};
  std::vector<StationParamCmd> seen;
  std::mutex seenLock;
  std::thread link([&] {
    while (!stop) {
      if (void* r = knAcceptMsg(MsgQueueTable()[LINK_TASK_ID_BASE + 1])) {
        auto* cmd = static_cast<StationParamCmd*>(r);
        {
          std::lock_guard<std::mutex> l(seenLock);
          seen.push_back(*cmd);
        }
        std::atomic_ref<uint8_t>(cmd->busy).store(0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  struct Case {
    uint8_t column;
    const char* text;
    int want;
    uint8_t command;
    uint32_t value;
  } cases[] = {{4, "25500", 0, 7, 25500}, {4, "25501", -1, 0, 0}, {5, "255", 0, 9, 255}, {5, "256", -1, 0, 0},
               {6, "192.168.0.10", 0, 5, 0xC0A8000A}, {6, "192.168.0", -1, 0, 0}, {4, "12a", -1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    gCell = {1, 3, c.column};
    gStored.clear();
    {
      std::lock_guard<std::mutex> l(seenLock);
      seen.clear();
    }
    FillInputBufferBytes2(-1, int(std::strlen(c.text)), c.text, INPUT_EDIT_VALUE);
    EXPECT_EQ(CommitTableInput(0), c.want);
    std::lock_guard<std::mutex> l(seenLock);
    if (c.want == 0) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].msgId, 214u);
      EXPECT_EQ(seen[0].command, c.command);
      EXPECT_EQ(seen[0].station, 3);
      EXPECT_EQ(seen[0].value, c.value);
      EXPECT_EQ(gStored, std::vector<uint32_t>{c.value});
    } else {
      EXPECT_TRUE(seen.empty());
      EXPECT_TRUE(gStored.empty());
    }
  }
  stop = true;
  link.join();
}

// The text request goes once to DialogTask with panel state 7; its reply hands the text to a
// text entry and clears its pressed flag, a cancel or a kept text entry changes nothing.
TEST_F(KeypadTest, DialogRequestAndReply) {
  ObjEntry& text = base_->objs[kText];
  const std::u16string tooLong(128, u'x');
  EXPECT_EQ(PostDialogRequest(1, tooLong.c_str(), 128, 0, 0, 0, text.config, text.state), 0);
  EXPECT_TRUE(DrainQueue(DIALOG_TASK_ID).empty());
  InstallKeypadSeams();
  struct Case {
    intptr_t result;
    uint8_t keep;
    bool applied, cleared;
  } cases[] = {{0, 0, true, true}, {-1, 0, false, false}, {0, 1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result * 10 + c.keep);
    gApplied.clear();
    const_cast<uint8_t*>(text.config)[58] = c.keep;
    text.state[2] = 1;
    ASSERT_EQ(PostDialogRequest(1, u"abc", 3, 7, 8, 9, text.config, text.state), 1);
    EXPECT_EQ(PostDialogRequest(1, u"abc", 3, 7, 8, 9, text.config, text.state), 0) << "one request at a time";
    auto posted = DrainQueue(DIALOG_TASK_ID);
    ASSERT_EQ(posted.size(), 1u);
    auto* m = static_cast<DlgInputMsg*>(posted[0]);
    EXPECT_EQ(m->msgId, uintptr_t(MSG_DLG_INPUT));
    EXPECT_EQ(std::u16string(m->text, 3), u"abc");
    EXPECT_EQ(m->arg5, 7u);
    EXPECT_EQ(GetPanelStateCount(), 1);
    EXPECT_EQ(Keypad().state, INPUT_DIALOG);
    m->result = c.result;
    std::memcpy(m->text, u"xyz", 8);
    CallPanelSeam(PS_DLG_INPUT_REPLY, m);
    EXPECT_EQ(GetPanelStateCount(), 0);
    EXPECT_EQ(IsKeypadInputActive(), 0);
    EXPECT_EQ(gApplied.size(), c.applied ? 1u : 0u);
    if (c.applied) {
      EXPECT_EQ(gApplied[0], u"xyz");
    }
    EXPECT_EQ(text.state[2], c.cleared ? 0 : 1);
  }
}

// Commit and cancel find their object: none gives -6 (commit) or nothing to clear; cancel
// clears the pressed flag by type; mode 1 without a focus gives -10.
TEST_F(KeypadTest, CommitAndCancelByType) {
  EXPECT_EQ(CommitInput(0, 0), -6);
  EXPECT_EQ(CancelInput(0), 0);
  EXPECT_EQ(CancelInput(1), -10);
  struct Case {
    uint16_t pressed;
    size_t flagByte;
    int want;
  } cases[] = {{kText, 2, 0}, {kNumeric, 6, 0}, {kSelector, 2, 0}};
  for (const Case& c : cases) {
    Window(kNumericKp, c.pressed);
    base_->objs[c.pressed].state[c.flagByte] = 1;
    EXPECT_EQ(CancelInput(0), c.want) << c.pressed;
    EXPECT_EQ(base_->objs[c.pressed].state[c.flagByte], 0) << c.pressed;
    Close(1);
  }
  // The station table's own clear: its pressed byte (state byte 1).
  Window(kNumericKp, kStation);
  base_->objs[kStation].state[1] = 1;
  EXPECT_EQ(CancelInput(0), 0);
  EXPECT_EQ(base_->objs[kStation].state[1], 0);
  base_->objs[kStation].state[1] = 1;
  EXPECT_EQ(CommitFocusedNumeric(0), 0);
  EXPECT_EQ(base_->objs[kStation].state[1], 0);
  Close(1);
  // A numeric entry's commit is the object's (an empty buffer: its parse answers -3); mode 1
  // needs an input window of kind 4-6.
  Window(kNumericKp, kNumeric);
  EXPECT_EQ(CommitInput(0, 0), -3);
  EXPECT_EQ(CommitInput(1, 0), -6);
}

// The login window: the required level by mode, a 9-character password input without name
// login, and the slot when it is already on top.
TEST_F(KeypadTest, LoginWindowOpensOnceWithItsPasswordInput) {
  WriteSysWord(SW_LOGIN_LEVEL, 5);
  const int slot = OpenLoginWindow(2);
  ASSERT_GT(slot, 0);
  EXPECT_EQ(ReadSysWord(SW_LOGIN_LEVEL), 9);
  EXPECT_EQ(GetTopScr()->number, kLoginKp);
  EXPECT_EQ(IsLoginOpen(), 1);
  EXPECT_EQ(Keypad().state, INPUT_PASSWORD);
  EXPECT_EQ(Keypad().maximum, 9);
  EXPECT_EQ(IsKeypadInputActive(), 1);
  EXPECT_EQ(OpenLoginWindow(1), slot);
  EXPECT_EQ(ReadSysWord(SW_LOGIN_LEVEL), 9) << "already open: nothing changes";
  // A keypad window placed next to its object.
  DoScrOperation(5, 0, 0, nullptr, 0, 0, 0);
  EXPECT_EQ(IsLoginOpen(), 0);
  StartInputByType(0, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0, 10, 50, 20, 0, 0, 0, 0);
  ASSERT_NE(GetTopScr(), nullptr);
  EXPECT_EQ(GetTopScr()->number, kNumericKp);
}

// After a commit in an input window (open kind 4), the next numeric entry takes the input on
// only when bit 0 of the window's next-entry byte asks; the focus-after-close byte does not.
TEST_F(KeypadTest, CommitMovesOnByTheNextEntryByte) {
  constexpr uint16_t kGCode = 83;
  static_assert(sizeof(GCodeEditorState) <= 8192);
  for (uint16_t t : {kGCode, uint16_t(OBJ_NUMERIC_ENTRY)}) RegisterBoxType(t);
  struct Case {
    uint8_t focusEnabled, nextEntry;
    int result;
    uint16_t focus;
  } cases[] = {{1, 0, 0, NO_ENTRY}, {0, 1, 2, 1}, {1, 2, 0, NO_ENTRY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.nextEntry));
    kq3w::EngineScreen w = Scr(20, SCR_KIND_FRAMED, 200, 100);
    w.areaSize = 12288;
    w.focusEnabled = c.focusEnabled;
    w.nextEntry = c.nextEntry;
    kq3w::EngineObject entry = Box(2, {10, 40, 49, 59}, 0x001F, 8192, 0, OBJ_NUMERIC_ENTRY);
    const uint16_t focusMode = 2;
    std::memcpy(entry.config.data() + 80, &focusMode, 2);
    w.objects = {Box(1, {10, 10, 99, 29}, 0x001F, 0, 0, kGCode), entry};
    ASSERT_TRUE(LoadScreens({Scr(1, SCR_KIND_BASE, W, H), w}));
    InitKeypadInput();
    Open(0, 1);
    ScrRec* r = Open(1, 20, 4);
    ASSERT_NE(r, nullptr);
    Keypad().window = 20;
    Keypad().open = 1;
    r->focus = 0;
    EXPECT_EQ(CommitInput(1, 0), c.result);
    EXPECT_EQ(r->focus, c.focus);
    Close(1);
    Close(0);
  }
}

}  // namespace
