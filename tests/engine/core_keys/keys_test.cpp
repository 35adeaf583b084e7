// Keys and scanner input on written projects: key events through the kernel's real key ring
// (with its translation for the panel model), hotkey-bound spy objects, keypad windows, the
// scanner record posted and taken from PanelTask's queue.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/key_routing.h"
#include "engine/macro/mcr_sched.h"
#include "engine/core/neighbours.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/panel_timers.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/touch_routing.h"
#include "kernel/clock_input.h"
#include "kernel_services.h"
#include "msg_id.h"
#include "platform/time.h"
#include "../core_render/render_env.h"
#include "../core_touch/touch_spy.h"

int RunScrOpenMacro(const uint8_t*) { return 1; }
int RunScrCloseMacro(ScrRec*) { return 1; }

// The neighbours these routes call, as spies.
int gKeypadActive = 0;
int gMacroPostOk = 1;
std::vector<std::string> gCalls;
std::string gInputText;
McrBkgReq gEventReq;
uint8_t gEventMacro = 255;  // the macro GetEventMcrReq knows

int IsKeypadInputActive() { return gKeypadActive; }
int Press_KeypadKey(int kind, int code) {
  gCalls.push_back("press " + std::to_string(kind) + " " + std::to_string(code));
  return 0;
}
int Action_KeypadKey(int kind, int code) {
  gCalls.push_back("action " + std::to_string(kind) + " " + std::to_string(code));
  return 0;
}
void PutInputBufferText(const uint8_t* text, uint32_t length) {
  gInputText.assign(reinterpret_cast<const char*>(text), length);
  gCalls.push_back("input " + std::to_string(length) + " " + gInputText + (text[length] == 0 ? "" : " unterminated"));
}
McrBkgReq* GetEventMcrReq(uint8_t macro) { return macro == gEventMacro ? &gEventReq : nullptr; }
int PostMsgToMacroTsk(void* record) {
  gCalls.push_back(record == &gEventReq ? "macro posted" : "macro other");
  return gMacroPostOk;
}
void SetLoginFollowUp(int f) { gCalls.push_back("follow-up " + std::to_string(f)); }
int OpenLoginWindow(int kind) {
  gCalls.push_back("login " + std::to_string(kind));
  return 1;
}

namespace {

using kq3w::EngineScreen;

// Touch-down answers the 16-bit at 22 of the configuration, a long press the one at 24, and
// touch-up the one at 28.
int32_t Down(int32_t x, int32_t y, const uint8_t* c, uint8_t*) {
  Spy().Add("down " + std::to_string(Id(c)) + " " + Pt(x, y));
  if (x == 9999) return At(c, 24);
  const int32_t code = At(c, 22);
  if (code == 3) SetHoldTime(1);
  return code;
}
int32_t Up(int32_t x, int32_t y, const uint8_t* c, uint8_t*) {
  Spy().Add("up " + std::to_string(Id(c)) + " " + Pt(x, y));
  return At(c, 28);
}
const PanelRect* TouchRect(const uint8_t*, uint8_t* s) { return reinterpret_cast<const PanelRect*>(s + 32); }

kq3w::EngineObject Button(uint16_t id, PanelRect r, int16_t downCode, uint32_t stateOffset, int16_t upCode = 0,
                          int16_t longCode = 0, uint16_t flags = 0) {
  kq3w::EngineObject o = Box(id, r, 0x07E0, stateOffset, flags);
  std::memcpy(o.config.data() + 22, &downCode, 2);
  std::memcpy(o.config.data() + 24, &longCode, 2);
  std::memcpy(o.config.data() + 28, &upCode, 2);
  return o;
}

// Shell codes as the screen window builds them (Windows-system model: F1 becomes key 129).
constexpr int32_t kSpecial = static_cast<int32_t>(0x80000000u);
constexpr int32_t F(int n) { return (0x6F + n) | kSpecial; }
constexpr int32_t Ch(int c) { return (c + 0x100) | kSpecial; }
constexpr int32_t kDeleteCh = 0x2E | kSpecial;
constexpr int32_t kF1 = 129, kF2 = 130;

constexpr uint16_t kDecimalPad = 8101, kHexPad = 8102, kOctalPad = 8103, kTextPad = 8104, kLoginPad = 8105;

class KeysTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    plat::UseVirtualClock(true, 100000);
    ObjColumn c;
    c.touchDown = Down;
    c.touchUp = Up;
    c.getTouchRect = TouchRect;
    RegisterObjColumn(BOX_TYPE, c);
    UseKernelInputRings();
    ResetScrManager();
    BacklightOn();
    gCalls.clear();
    gKeypadActive = 0;
    gMacroPostOk = 1;
    gEventMacro = 255;
    gEventReq = McrBkgReq{};
  }
  void TearDown() override {
    ResetScrManager();
    SetKeyTranslationModel(0, 0, false);
    plat::UseVirtualClock(false);
    RenderTest::TearDown();
  }
  // A base screen with the given objects and hotkeys, then the windows.
  bool LoadWith(std::vector<kq3w::EngineObject> objs, std::vector<std::array<uint16_t, 2>> hotkeys,
                std::vector<EngineScreen> windows = {}, uint8_t userFlags = 0) {
    EngineScreen base = Scr(1, SCR_KIND_BASE, W, H);
    base.areaSize = 512;
    base.objects = std::move(objs);
    base.hotkeys = std::move(hotkeys);
    windows.insert(windows.begin(), base);
    kq3w::EngineParts e;
    e.userFlags = userFlags;
    e.recipes = recipes_;
    for (auto& s : windows) {
      s.links.resize(2);
      (s.number > 8000 ? e.sysScreens : e.screens).push_back(s);
    }
    if (!Load(e)) return false;
    PtrTable.slot[PPT_WINDOW_WIDTH] = W;
    PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
    // The project's open set the translation for its model; these run as the panel model given.
    SetKeyTranslationModel(model_[0], model_[1], model_[2] != 0);
    InstallTouchSeams();
    InitTouchRouting();
    InstallKeySeams();
    InitKeyRouting();
    Panel() = PanelTaskState{};
    Panel().started = 1;
    const uint16_t pads[5] = {kDecimalPad, kHexPad, kOctalPad, kTextPad, kLoginPad};
    for (int i = 0; i < 5; ++i) Panel().keypadScr[i] = pads[i];
    return OpenBaseScr(1, 0, 0, 0) == 1;
  }
  ScrRec* OpenWindow(uint16_t scr, ScrRec* owner = nullptr) {
    return OpenScrSlot(scr, 0, nullptr, -1, -1, owner ? owner : GetTopScr(), 0);
  }
  // Key events into the real ring, then one drain as PanelTask's pass does.
  void Ring(std::initializer_list<std::array<int32_t, 3>> events) {
    for (const auto& e : events) knAddKbdInput(e[0], e[1], e[2]);
    DrainKeyInput();
  }
  ScrRec* Base() { return GetScrRecBySlot(0); }
  // Posts scanner text as the shell does and lets PanelTask take it from its queue.
  void Scan(const std::u16string& text) {
    ASSERT_EQ(PostScannerInput(static_cast<intptr_t>(text.size()), reinterpret_cast<intptr_t>(text.data()), 0), 1);
    while (ProcMsg_PanelTsk() == 1) {
    }
  }
  uint32_t Busy() { return *ScannerBusyFlag(); }
  uint32_t model_[3] = {255, 0, 0};  // a Windows-system model type
  std::vector<kq3w::RecipeBlock> recipes_;
};

// A bound key's press and release reach the object at (-9999, -9999); what each touch-down code
// leaves: the pressed state and object, the bound key, and whether the release reaches the
// object.
TEST_F(KeysTest, HotkeyCodes) {
  struct Case {
    int16_t code;
    uint8_t pressedState;
    bool bound, released;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {0, 1, true, true, {}},
      {12, 1, true, true, {}},
      {3, 2, true, true, {}},
      {5, 0, false, false, {"follow-up 0", "login 1"}},
      {8, 0, false, false, {"follow-up 2", "login 1"}},
      {99, 0, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(LoadWith({Button(1, {10, 10, 60, 40}, 0, 0), Button(2, {1, 1, 0, 0}, c.code, 64)},
                         {{kF2, 0}, {kF1, 1}}, {}, 1));
    Spy().lines.clear();
    gCalls.clear();
    Ring({{1, F(1), -1}});
    EXPECT_EQ(Spy().lines, std::vector<std::string>{"down 2 -9999,-9999"});
    EXPECT_EQ(Panel().pressedState, c.pressedState);
    EXPECT_EQ(Keys().boundKey, c.bound ? kF1 : 0);
    EXPECT_EQ(Keys().boundObj, 1);
    EXPECT_EQ(Base()->pressed, c.code == 5 || c.code == 99 ? NO_ENTRY : 1);
    EXPECT_EQ(GetCurrentScr(), Base());
    EXPECT_EQ(gCalls, c.calls);
    Ring({{2, F(1), -1}});
    EXPECT_EQ(Spy().Has("up 2 -9999,-9999"), c.released);
    EXPECT_EQ(Panel().pressedState, 0);
    for (int s = 0; s < SCR_REC_COUNT; ++s) Close(s);
    ResetScrManager();
  }
}

// Keys that bind nothing: an unbound key, a locked screen, the key of a window below the top
// one; a key press while a touch is held only cancels the press; the release of a bound key on
// a 4099 top window closes it unless the object answers 6, 7 or 11.
TEST_F(KeysTest, HotkeyRules) {
  EngineScreen pop = Scr(20, SCR_KIND_OUTLINE, 80, 60, 200, 150);
  pop.objects = {Button(7, {1, 1, 0, 0}, 0, 0, 0)};
  pop.hotkeys = {{kF2, 0}};
  EngineScreen pop6 = pop;
  pop6.number = 21;
  pop6.objects = {Button(8, {1, 1, 0, 0}, 0, 0, 6)};
  // F3 is bound to an entry the screen does not have: it binds nothing.
  ASSERT_TRUE(LoadWith({Button(1, {10, 10, 60, 40}, 0, 0, 0, 0, OBJ_TOUCHABLE)}, {{kF1 + 2, 9}, {kF1, 0}}, {pop, pop6}));
  Spy().lines.clear();
  Ring({{1, F(3), -1}, {2, F(3), -1}});
  EXPECT_TRUE(Spy().lines.empty());
  Base()->hotkeyLock = 1;
  Ring({{1, F(1), -1}, {2, F(1), -1}});
  EXPECT_TRUE(Spy().lines.empty());
  Base()->hotkeyLock = 0;

  // A touch held on the button: the key press only ends it.
  knAddTsInput(0, 20, 15);
  DrainTouchInput();
  ASSERT_EQ(Panel().pressedState, 1);
  Spy().lines.clear();
  Ring({{1, F(1), -1}});
  EXPECT_EQ(Spy().Count("down "), 0u);
  EXPECT_EQ(Panel().pressedState, 0);

  // The window's binding, not the base's, once it is on top.
  ASSERT_NE(OpenWindow(20), nullptr);
  Spy().lines.clear();
  Ring({{1, F(1), -1}});
  EXPECT_EQ(Spy().Count("down "), 0u);
  Ring({{1, F(2), -1}});
  EXPECT_TRUE(Spy().Has("down 7 -9999,-9999"));
  Ring({{2, F(2), -1}});
  EXPECT_TRUE(Spy().Has("up 7 -9999,-9999"));
  EXPECT_EQ(GetScrOrder().count, 0);  // the 4099 window closed

  ASSERT_NE(OpenWindow(21), nullptr);
  Ring({{1, F(2), -1}, {2, F(2), -1}});
  EXPECT_TRUE(Spy().Has("up 8 -9999,-9999"));
  EXPECT_EQ(GetScrOrder().count, 1);  // code 6 keeps it
}

// The release of key 64 is paired with the event that follows it in the ring.
TEST_F(KeysTest, Key64Pairs) {
  struct Case {
    const char* name;
    std::vector<std::array<int32_t, 3>> events;
    std::vector<std::string> seen;
  };
  // A: key 64, B: 0x41 (carries bit 0x40), C: key 5.
  const Case cases[] = {
      {"up alone", {{1, 64, -1}, {2, 64, -1}}, {"down 1 -9999,-9999", "up 1 -9999,-9999"}},
      {"up, then a key without the bit", {{1, 64, -1}, {2, 64, -1}, {1, 5, -1}},
       {"down 1 -9999,-9999", "up 1 -9999,-9999", "down 3 -9999,-9999"}},
      {"up, then a key with the bit", {{2, 64, -1}, {1, 0x41, -1}}, {"down 2 -9999,-9999"}},
      {"the bit's press cancels the held key", {{1, 64, -1}, {2, 64, -1}, {1, 0x41, -1}}, {"down 1 -9999,-9999"}},
      {"the next event's type is not looked at", {{1, 0x41, -1}, {2, 64, -1}, {2, 0x41, -1}},
       {"down 2 -9999,-9999"}},
      {"another key's release", {{1, 5, -1}, {2, 5, -1}}, {"down 3 -9999,-9999", "up 3 -9999,-9999"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LoadWith({Button(1, {1, 1, 0, 0}, 0, 0), Button(2, {1, 1, 0, 0}, 0, 64), Button(3, {1, 1, 0, 0}, 0, 128)},
                         {{64, 0}, {0x41, 1}, {5, 2}}));
    Spy().lines.clear();
    for (const auto& e : c.events) knAddKbdInput(e[0], e[1], e[2]);
    DrainKeyInput();
    EXPECT_EQ(Spy().lines, c.seen);
    for (int s = 0; s < SCR_REC_COUNT; ++s) Close(s);
    ResetScrManager();
  }
  // On a keypad-type-4 panel with a full keyboard, Esc arrives from the shell as key 64.
  model_[0] = 0, model_[1] = 4, model_[2] = 1;
  ASSERT_TRUE(LoadWith({Button(1, {1, 1, 0, 0}, 0, 0)}, {{64, 0}}));
  Spy().lines.clear();
  Ring({{1, -1, Ch(27)}, {2, -1, Ch(27)}});
  EXPECT_EQ(Spy().lines, (std::vector<std::string>{"down 1 -9999,-9999", "up 1 -9999,-9999"}));
}

// Characters and commands reach the keypad on top by its character set; other screens take
// none; a key press is not read while the panel-state buffer is busy.
TEST_F(KeysTest, KeypadCharacters) {
  struct Case {
    uint16_t pad;
    int32_t ch;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> none;
  auto chr = [](int c) { return std::vector<std::string>{"press 0 " + std::to_string(c), "action 0 " + std::to_string(c)}; };
  auto cmd = [](int c) { return std::vector<std::string>{"press 1 " + std::to_string(c), "action 1 " + std::to_string(c)}; };
  const Case cases[] = {
      {kHexPad, kDeleteCh, cmd(2)},   {kHexPad, Ch('g'), none},      {kHexPad, Ch('a'), chr('a')},
      {kHexPad, Ch('F'), chr('F')},   {kHexPad, Ch(13), cmd(0)},     {kHexPad, Ch(27), cmd(1)},
      {kHexPad, Ch(8), cmd(3)},       {kDecimalPad, Ch('.'), chr('.')}, {kDecimalPad, Ch('-'), chr('-')},
      {kDecimalPad, Ch('a'), none},   {kOctalPad, Ch('7'), chr('7')}, {kOctalPad, Ch('8'), none},
      {kTextPad, Ch(' '), chr(' ')},  {kTextPad, Ch(0xE9), chr(0xE9)}, {kTextPad, Ch(0x1F), none},
      {kLoginPad, Ch('5'), chr('5')}, {kLoginPad, Ch('A'), none},     {30, Ch('5'), none},
      {30, Ch(13), none},
  };
  std::vector<EngineScreen> pads;
  for (uint16_t n : {kDecimalPad, kHexPad, kOctalPad, kTextPad, kLoginPad, uint16_t(30)})
    pads.push_back(Scr(n, SCR_KIND_FRAMED, 100, 80, 100, 100));
  ASSERT_TRUE(LoadWith({}, {}, pads));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pad) + " " + std::to_string(c.ch & 0xFFFF));
    ScrRec* w = OpenWindow(c.pad);
    ASSERT_NE(w, nullptr);
    gCalls.clear();
    Ring({{1, -1, c.ch}, {2, -1, c.ch}});
    EXPECT_EQ(gCalls, c.calls);
    EXPECT_EQ(GetCurrentScr(), w);
    CloseTopWindow();
  }
  // The base screen alone is current for a character, and is no keypad.
  gCalls.clear();
  Ring({{1, -1, Ch('5')}});
  EXPECT_EQ(GetCurrentScr(), Base());
  EXPECT_TRUE(gCalls.empty());

  ASSERT_NE(OpenWindow(kHexPad), nullptr);
  AddPanelState(4);
  gCalls.clear();
  Panel().idleSeconds = 7;
  Ring({{1, -1, Ch('a')}});
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(Panel().idleSeconds, 0u);
}

// Scanner text into the keypad: the object under the text keypad takes at most its maximum,
// Enter commits it; an object that takes no scanner text leaves it to the scanner buffer.
TEST_F(KeysTest, ScannerToKeypad) {
  auto entry = [](uint16_t type, uint16_t id, uint32_t state) {
    kq3w::EngineObject o = SpyObject(type, id, state);
    o.config.resize(128, 0);
    return o;
  };
  kq3w::EngineObject text = entry(OBJ_TEXT_ENTRY, 1, 0);
  const uint32_t scannerBit = 0x800;
  std::memcpy(text.config.data() + 96, &scannerBit, 4);
  text.config[54] = 5;
  kq3w::EngineObject plain = entry(OBJ_TEXT_ENTRY, 2, 64);
  plain.config[54] = 5;
  kq3w::EngineObject list = entry(OBJ_DROP_DOWN_LIST, 3, 128);
  list.config[53] = 0x40;
  // A recipe selector on field 1 of block 2, a text field of 7 characters; one on field 3,
  // which the block does not have.
  kq3w::EngineObject recipe = entry(OBJ_RECIPE_SELECTOR, 4, 192);
  const uint16_t recipeBit = 0x40, field = 1, badField = 3;
  std::memcpy(recipe.config.data() + 54, &recipeBit, 2);
  recipe.config[56] = 2;
  std::memcpy(recipe.config.data() + 64, &field, 2);
  kq3w::EngineObject badRecipe = recipe;
  std::memcpy(badRecipe.config.data() + 64, &badField, 2);
  badRecipe.stateOffset = 224;
  kq3w::RecipeBlock block;
  block.block = 2;
  block.wordsPerRecord = 8;
  block.dataOffset = 0x5000;
  block.fields.resize(2);
  block.fields[0][7] = 3;
  block.fields[1][7] = 7;
  recipes_ = {block};
  std::vector<EngineScreen> pads = {Scr(kTextPad, SCR_KIND_FRAMED, 100, 80, 100, 100),
                                    Scr(kHexPad, SCR_KIND_FRAMED, 100, 80, 100, 100)};
  kq3w::EngineObject wide = text;  // a maximum beyond the input buffer's room
  wide.config[54] = 200;
  wide.stateOffset = 256;
  ASSERT_TRUE(LoadWith({text, plain, list, recipe, badRecipe, wide}, {}, pads));
  ClearRcpMemory(1);  // MainTask's start sets up the recipe blocks
  ASSERT_NE(RcpBlocks().block[2].config, nullptr);
  gKeypadActive = 1;
  const std::u16string longText = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  struct Case {
    uint16_t pressed, pad;
    int keypad, stateBusy;
    std::string input;  // empty: the scanner buffer took it
  };
  const Case cases[] = {
      {0, kTextPad, 1, 0, "ABCDE"},
      {2, kTextPad, 1, 0, "ABCDEFGHIJKLMNOPQRST"},
      {3, kTextPad, 1, 0, "ABCDEFG"},
      {4, kTextPad, 1, 0, ""},
      {1, kTextPad, 1, 0, ""},
      {0, kHexPad, 1, 0, ""},
      {0, kTextPad, 0, 0, ""},
      {0, kTextPad, 1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pressed) + " " + std::to_string(c.pad) + " " + std::to_string(c.keypad) +
                 std::to_string(c.stateBusy));
    Base()->pressed = c.pressed;
    ASSERT_NE(OpenWindow(c.pad, Base()), nullptr);
    gKeypadActive = c.keypad;
    if (c.stateBusy) AddPanelState(4);
    gCalls.clear();
    Keys().scannerReady = 0;
    Scan(longText);
    if (c.input.empty()) {
      EXPECT_TRUE(gCalls.empty());
      EXPECT_EQ(Keys().scannerReady, 1);
    } else {
      EXPECT_EQ(gCalls, (std::vector<std::string>{"input " + std::to_string(c.input.size()) + " " + c.input,
                                                  "press 1 0", "action 1 0"}));
      EXPECT_EQ(Keys().scannerReady, 0);
    }
    EXPECT_EQ(Busy(), 0u);
    if (c.stateBusy) ResetPanelStates();
    CloseTopWindow();
  }
  Base()->pressed = 5;
  ASSERT_NE(OpenWindow(kTextPad, Base()), nullptr);
  gKeypadActive = 1;
  gCalls.clear();
  Scan(std::u16string(100, u'7'));
  ASSERT_FALSE(gCalls.empty());
  EXPECT_EQ(gCalls[0], "input 81 " + std::string(81, '7'));
}

// Scanner text with no keypad: the ready flag, the buffer, the scanner macro posted only when
// its record is not busy (and freed again when the post fails); GetScannerText cut to its
// destination; the record's 1024-character limit and busy flag.
TEST_F(KeysTest, ScannerBufferAndMacro) {
  ASSERT_TRUE(LoadWith({}, {}));
  auto* record = reinterpret_cast<uint8_t*>(ProjectRecord);
  record[175] = 3;
  Scan(u"123456789012");
  EXPECT_TRUE(gCalls.empty());  // the project has no macro 3
  EXPECT_EQ(Keys().scannerLen, 12u);

  gEventMacro = 3;
  Scan(u"123456789012");
  EXPECT_EQ(gCalls, std::vector<std::string>{"macro posted"});
  EXPECT_EQ(gEventReq.busy, 1);
  Scan(u"again");
  EXPECT_EQ(gCalls.size(), 1u);  // still running: not posted again
  EXPECT_EQ(Keys().scannerLen, 5u);
  gEventReq.busy = 0;  // MacroTask's end of the macro
  gMacroPostOk = 0;
  Scan(u"123456789012");
  EXPECT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gEventReq.busy, 0);  // the failed post leaves it free
  record[175] = 255;
  Scan(u"123456789012");
  EXPECT_EQ(gCalls.size(), 2u);

  uint8_t dst[12];
  std::memset(dst, 0xAA, sizeof dst);
  EXPECT_EQ(GetScannerText(dst, 10), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dst)), "123456789");
  EXPECT_EQ(dst[10], 0xAA);
  EXPECT_EQ(Keys().scannerReady, 0);
  std::memset(dst, 0xAA, sizeof dst);
  EXPECT_EQ(GetScannerText(dst, 10), 2u);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[1], 0);
  EXPECT_EQ(dst[2], 0xAA);

  // An empty text leaves an empty buffer that is still ready.
  Scan(u"");
  EXPECT_EQ(GetScannerText(dst, 10), 1u);
  EXPECT_EQ(dst[0], 0);

  // At most 1024 characters, their low bytes.
  std::u16string big(2000, u'x');
  big[1023] = u'\u0141';  // low byte 'A'
  Scan(big);
  EXPECT_EQ(Keys().scannerLen, 1024u);
  std::vector<uint8_t> all(3000, 0xAA);
  EXPECT_EQ(GetScannerText(all.data(), all.size()), 1025u);
  EXPECT_EQ(all[1022], 'x');
  EXPECT_EQ(all[1023], 'A');
  EXPECT_EQ(all[1024], 0);
  EXPECT_EQ(all[1025], 0xAA);

  // While the record is busy a second text is refused and the first is kept.
  const std::u16string one = u"first", two = u"second";
  ASSERT_EQ(PostScannerInput(5, reinterpret_cast<intptr_t>(one.data()), 0), 1);
  EXPECT_EQ(Busy(), 1u);
  EXPECT_EQ(PostScannerInput(6, reinterpret_cast<intptr_t>(two.data()), 0), 0);
  while (ProcMsg_PanelTsk() == 1) {
  }
  EXPECT_EQ(Busy(), 0u);
  EXPECT_EQ(GetScannerText(dst, sizeof dst), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dst)), "first");
}

// MSG_TEXT_OUT_260 types its characters as terminal codes and frees the record.
TEST_F(KeysTest, TextOut260) {
  ASSERT_TRUE(LoadWith({}, {}));
  struct Case {
    std::u16string text;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {u"", {}},
      {u"A", {"press 0 65", "action 0 65"}},
      {u"\r", {"press 1 0", "action 1 0"}},
      {u"\x1b\x18 ~\x7f\x80\x1f\u0141",
       {"press 1 1", "action 1 1", "press 1 2", "action 1 2", "press 0 32", "action 0 32", "press 0 126",
        "action 0 126", "press 0 127", "action 0 127", "press 0 63", "action 0 63", "press 0 63", "action 0 63",
        "press 0 63", "action 0 63"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    const uint32_t before = PoolFree();
    auto* rec = static_cast<uintptr_t*>(KernelServices.getMem(3 * sizeof(uintptr_t)));
    ASSERT_NE(rec, nullptr);
    rec[0] = MSG_TEXT_OUT_260;
    rec[1] = c.text.size();
    rec[2] = c.text.size() == 1 ? c.text[0] : reinterpret_cast<uintptr_t>(c.text.data());
    gCalls.clear();
    ASSERT_EQ(KernelServices.postMsg(KernelServices.msgQueues[PANEL_TASK_ID], rec), KN_POST_STORED);
    while (ProcMsg_PanelTsk() == 1) {
    }
    EXPECT_EQ(gCalls, c.calls);
    EXPECT_EQ(PoolFree(), before);
  }
}

// A long press answered with 5 or 8 opens the login window once and ends the press.
TEST_F(KeysTest, LongPressLogin) {
  for (int16_t code : {int16_t(5), int16_t(8)}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(LoadWith({Button(1, {10, 10, 60, 40}, 3, 0, 0, code, OBJ_TOUCHABLE)}, {}, {}, 1));
    gCalls.clear();
    knAddTsInput(0, 20, 15);
    DrainTouchInput();
    ASSERT_EQ(Panel().pressedState, 2);
    for (int i = 0; i < 15; ++i) ProcTimerMsg_PanelTsk(100);
    EXPECT_EQ(Spy().Count("down 1 9999,9999"), 1u);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"follow-up " + std::to_string(code == 8 ? 2 : 0), "login 1"}));
    EXPECT_EQ(Panel().pressedState, 0);
    EXPECT_EQ(Base()->pressed, 0);  // the touch made it the pressed object; 8 keeps it
    Spy().lines.clear();
    for (int s = 0; s < SCR_REC_COUNT; ++s) Close(s);
    ResetScrManager();
  }
}

}  // namespace
