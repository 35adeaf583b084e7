// Keypad keys typed into a real input session of a numeric entry: the buffer, its head byte and
// the replace flag after key sequences, and the commands down to the entry's written value.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/core/sys_windows.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/user_table.h"
#include "entry_notice_rec.h"
#include "engine/objects/keypad_key.h"
#include "engine/objects/numeric_entry.h"
#include "engine/text/data_types.h"
#include "kernel_services.h"
#include "kq3_obj_keys.h"
#include "engine/text/arabic.h"
#include "engine/text/pinyin.h"
#include "kq3_text_blocks.h"
#include "support/python_lines.h"
#include "engine/core/local_device.h"
#include "engine/core/main_task.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include <nlohmann/json.hpp>
#include <stdexcept>
#include "platform/text.h"
#include "project_records.h"

// The key's press macro: macro 0x40 vetoes through word 318, any other leaves it alone.
std::vector<uint32_t> gMacros;
int RunObjMacroW(ScrRec*, uint32_t offset) {
  gMacros.push_back(offset);
  if (offset == 0x40) WriteSysWord(SW_KEY_VETO, 1);
  return 1;
}

// A spy commit: the macro numeric entry answers what the test asks.
int gAnswer = 0, gCommits = 0, gKeep = -1;
int CommitInput_MacroNumericEntry(ScrRec*, const uint8_t*, uint8_t*, int keep) {
  ++gCommits;
  gKeep = keep;
  return gAnswer;
}

namespace {

void* PoolGet(size_t n) { return std::calloc(1, n); }
void PoolFree(void* p) { std::free(p); }
std::vector<void*> gPosted;
bool gQueuesFull = false;
int RecPost(MsgQueueBlk*, void* rec) {
  if (gQueuesFull) return KN_POST_QUEUE_FULL;
  gPosted.push_back(rec);
  return KN_POST_STORED;
}

constexpr uint16_t kDecimalKp = 100;
constexpr NumFormat kFrac2{DT_INT32, 3, 1, 0, 8, 2, 9, 6};
constexpr NumFormat kHex{DT_UINT32, 9, 1, 0, 8, 0, 8, 8};
constexpr NumFormat kOct{DT_UINT32, 11, 1, 0, 11, 0, 11, 11};

// A token of a key sequence: a character, or "#n" a function code.
struct Key {
  int kind, code;
};
std::vector<Key> Keys(const std::string& s) {
  std::vector<Key> out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '#') {
      size_t n = 0;
      out.push_back({1, std::stoi(s.substr(i + 1), &n)});
      i += n;
    } else {
      out.push_back({0, uint8_t(s[i])});
    }
  }
  return out;
}

class KeypadKeys : public ::testing::Test {
 protected:
  static constexpr size_t kHeader = kq3::hdr::kSize, kBody = 16384, kCfg = 8192, kKeyCfg = 10000, kDescs = 12000;

  void SetUp() override {
    image_.assign(kHeader + kBody, 0);
    const uint32_t bodySize = kBody, model = 4096;
    std::memcpy(image_.data() + kq3::hdr::kNByte, &bodySize, 4);
    std::memcpy(Body() + kq3::body::kModelInfo, &model, 4);
    std::u16string why;
    ASSERT_TRUE(CurrentProjectMem().Open(Body(), nullptr, nullptr, &why)) << plat::Utf16ToUtf8(why);
    PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(words_.data());
    PtrTable.slot[PPT_LAST_WORD_AREA0] = words_.size() - 1;
    savedSettings_ = PtrTable.slot[PPT_SYS_SETTINGS];
    settings_.fill(0);
    std::memcpy(settings_.data() + 36, &kDecimalKp, 2);
    PtrTable.slot[PPT_SYS_SETTINGS] = reinterpret_cast<uintptr_t>(settings_.data());
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    InitReqPool();
    InitKeypadInput();
    ResetObjMethodTable();
    RegisterNumericObjects();
    RegisterKeypadKeys();
    savedKernel_ = KernelServices;
    KernelServices.getMem = PoolGet;
    KernelServices.freeMem = PoolFree;
    queues_.fill(nullptr);
    KernelServices.msgQueues = queues_.data();
    KernelServices.postMsg = RecPost;
    ForgetScrRecs();
    base_ = GetScrRecBySlot(0);
    base_->number = 1;
    base_->config = Body();
    base_->devAddrDescs = Body() + kDescs;
    base_->focus = base_->pressed = NO_ENTRY;
    cfg_ = Body() + kCfg;
    objs_[0] = ObjEntry{OBJ_NUMERIC_ENTRY, 0, cfg_, state_.data(), 0, 0};
    objs_[1] = ObjEntry{OBJ_TEXT_ENTRY, 0, cfg_, textState_.data(), 0, 0};
    base_->objs = objs_.data();
    base_->objCount = 2;
    SetCurScrRec(base_);
    SetCurrentScr(base_);
    // Descriptor 0: words 10-11.
    uint8_t* d = Body() + kDescs;
    d[dad::kAccess] = dad::ACCESS_WRITE;
    dad::SetU16(d, dad::kDevType, LDT_WORD0);
    dad::SetU32(d, dad::kAddress, 10);
    dad::SetU16(d, dad::kCount, 2);
  }
  void TearDown() override {
    if (entryLive_) Release_NumericEntry(cfg_, state_.data());
    KernelServices = savedKernel_;
    SetCurScrRec(nullptr);
    SetCurrentScr(nullptr);
    ForgetScrRecs();
    PtrTable.slot[PPT_WORD_AREA0] = 0;
    PtrTable.slot[PPT_SYS_SETTINGS] = savedSettings_;
    BindSysArea(nullptr, 0);
    ResetObjMethodTable();
    InitReqPool();
  }
  uint8_t* Body() { return image_.data() + kHeader; }
  template <typename T>
  void Put(size_t at, T v) { std::memcpy(cfg_ + at, &v, sizeof v); }

  // A numeric entry over words 10-11 showing `value`, its input started with the keypad window
  // (screen 100, holding `keys`) on top.
  void Session(NumFormat f, uint32_t value, bool negatives, const std::vector<kq3w::KeypadKeyDesc>& keys = {}) {
    ConfigureEntry(f, value, 0, 0);
    ASSERT_EQ(StartInput_NumericEntry(0, 0, cfg_, state_.data(), 1), 0);
    WriteSysWord(SW_KEYPAD_MODE, negatives ? 7 : 5);  // bit 1 signed, bit 2 fraction
    OpenKeypadWindow(keys);
  }
  // The same entry edited in place on the base screen (flags at 80, idle time-out at 89).
  void InPlace(NumFormat f, uint32_t value, uint16_t flags, uint8_t idle) {
    ConfigureEntry(f, value, flags, idle);
    ASSERT_EQ(StartInput_NumericEntry(0, 0, cfg_, state_.data(), 1), 2);
  }
  void ConfigureEntry(NumFormat f, uint32_t value, uint16_t flags, uint8_t idle) {
    std::memset(cfg_, 0, NUMERIC_ENTRY_CONFIG_SIZE);
    Put<uint16_t>(0, OBJ_NUMERIC_ENTRY);
    Put<int32_t>(40, 0), Put<int32_t>(44, 0), Put<int32_t>(48, 100), Put<int32_t>(52, 30);
    Put<int32_t>(100, 2), Put<int32_t>(104, 2), Put<int32_t>(108, 98), Put<int32_t>(112, 28);
    std::memcpy(cfg_ + 68, &f, 8);
    Put<uint32_t>(92, 0x80000000u), Put<uint32_t>(96, 0x7FFFFFFF);
    if (f.displayKind == 9) Put<uint32_t>(92, 0), Put<uint32_t>(96, 0xFFFFFFFFu);
    Put<uint16_t>(124, 0);
    Put<uint16_t>(138, noticeWord_);
    Put<uint16_t>(146, 65535);
    Put<uint16_t>(80, flags);
    Put<uint8_t>(89, idle);
    Init_NumericEntry(cfg_, state_.data());
    entryLive_ = true;
    Notify_NumericEntry(cfg_, state_.data(), 1, &value, 4);
    base_->pressed = 0;
  }
  void OpenKeypadWindow(const std::vector<kq3w::KeypadKeyDesc>& keys) {
    Keypad().window = kDecimalKp;
    // The keypad window the session opened.
    win_ = GetScrRecBySlot(1);
    win_->number = kDecimalKp;
    win_->owner = base_;
    win_->focus = win_->pressed = NO_ENTRY;
    win_->openKind = 6;
    keyObjs_.clear();
    size_t at = kKeyCfg;
    for (const auto& k : keys) {
      const std::vector<uint8_t> b = kq3w::BuildKeypadKeyConfig(k);
      std::memcpy(Body() + at, b.data(), b.size());
      keyObjs_.push_back(ObjEntry{k.type, 0, Body() + at, keyStates_[keyObjs_.size()].data(), 0, 0});
      at += 64;
    }
    win_->objs = keyObjs_.data();
    win_->objCount = uint16_t(keyObjs_.size());
    GetScrOrder().slot[0] = 1;
    GetScrOrder().count = 1;
    for (const ObjEntry& e : keyObjs_) ObjInit(e);
  }
  void Type(const std::string& seq) {
    for (const Key& k : Keys(seq)) {
      Press_KeypadKey(k.kind, k.code);
      Action_KeypadKey(k.kind, k.code);
    }
  }
  std::string Buffer() {
    char t[INPUT_TEXT_MAX + 1];
    InputBufferText(t);
    return t;
  }
  // A touch on key i of the window, through the object table.
  int32_t Touch(size_t i) {
    SetCurScrRec(win_);
    const ObjEntry& e = keyObjs_[i];
    const int32_t* r = reinterpret_cast<const int32_t*>(e.config + 4);
    const int32_t down = ObjTouch(OBJM_TOUCH_DOWN, r[0] + 1, r[1] + 1, e);
    ObjTouch(OBJM_TOUCH_UP, r[0] + 1, r[1] + 1, e);
    return down;
  }
  uint32_t Word32() { return uint32_t(words_[10]) | uint32_t(words_[11]) << 16; }

  std::vector<uint8_t> image_;
  uint8_t* cfg_ = nullptr;
  std::array<uint16_t, 64> words_{};
  std::array<uint16_t, 2400> sys_{};
  std::array<uint8_t, SYS_SETTINGS_SIZE> settings_{};
  uintptr_t savedSettings_ = 0;
  alignas(16) std::array<uint8_t, 512> state_{};
  alignas(16) std::array<uint8_t, 64> textState_{};
  alignas(16) std::array<std::array<uint8_t, 32>, 24> keyStates_{};
  std::array<ObjEntry, 2> objs_{};
  std::vector<ObjEntry> keyObjs_;
  ScrRec* base_ = nullptr;
  ScrRec* win_ = nullptr;
  TaskServiceBlock savedKernel_{};
  std::array<MsgQueueBlk*, TASK_SLOT_COUNT> queues_{};
  bool entryLive_ = false;
  uint16_t noticeWord_ = 65535;  // another value gives the entry its notification record
};

TEST_F(KeypadKeys, KeySequencesOnTheBuffer) {
  struct Case {
    NumFormat format;
    uint32_t shown;
    bool negatives;
    const char* keys;
    const char* buffer;
    uint8_t head;
    uint8_t replace;
  };
  // #3 Backspace, #13/#14 step up/down, #86/#87 by ten, #2 Clear, #66 hex letter, #64/#65 char.
  const Case cases[] = {
      {kFrac2, 1250, false, "", "12.50", 1, 1},          // the shown value, to be replaced
      {kFrac2, 1250, false, "7", "7", 0, 0},             // the first key replaces it
      {kFrac2, 1250, false, "#3", "12.5", 0, 0},         // Backspace works on it
      {kFrac2, 1250, false, "#13", "12.51", 0, 0},       // so does a step
      {kFrac2, 1250, false, "12.5#13", "12.51", 0, 0},
      {kFrac2, 1250, false, "1-2.3.4", "12.34", 0, 0},   // "-" after a digit, a second "." ignored
      {kFrac2, 1250, false, "1.2345#13", "1.24", 0, 0},  // digits beyond the fraction dropped
      {kFrac2, 0, false, "0#14", "0", 0, 0},             // no negatives: nothing changes
      {kFrac2, 0, true, "0#14", "-0.01", 0, 0},
      {kFrac2, 0, true, "-0.05#86", "0.05", 0, 0},
      {kFrac2, 0, true, "3#87", "2.90", 0, 0},            // ten units of the last digit
      {kFrac2, 0, true, "0.03#87", "-0.07", 0, 0},
      {kFrac2, 0, false, "1x#13", "1x", 0, 0},           // not a number: unchanged
      {kFrac2, 0, false, "1234567890123", "123456789012", 0, 0},  // the limit (12) stops typing
      {kFrac2, 0, false, "12#2", "", 0, 0},
      {kHex, 0xFFFFFFFFu, false, "#13", "FFFFFFFF", 1, 1},  // at the top: unchanged
      {kHex, 0, false, "0#14", "FFFFFFFF", 0, 0},
      {kHex, 0, false, "#66", "F", 0, 0},                    // hex cycle on the shown "0"
      {kHex, 0, false, "3#66#66", "A", 0, 0},  // a digit becomes F, F becomes A
      {kHex, 0, false, "C#66", "D", 0, 0},
      {kHex, 0, false, "9#65", "A", 0, 0},
      {kHex, 0, false, "A#64", "9", 0, 0},
      {kHex, 0, false, "9#13", "A", 0, 0},  // the step drops leading zeros
      {kHex, 0, false, "#13", "1", 0, 0},
      {kOct, 0, false, "17#13", "20", 0, 0},
      {kOct, 0, false, "0#14", "37777777777", 0, 0},
  };
  for (const Case& c : cases) {
    Session(c.format, c.shown, c.negatives);
    if (c.format.displayKind == 9) Keypad().state = 1;
    if (c.format.displayKind == 11) Keypad().state = 2;
    Type(c.keys);
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(Buffer(), c.buffer);
    EXPECT_EQ(InputBufferStatus(), c.head);
    EXPECT_EQ(Keypad().replace, c.replace);
  }
}

TEST_F(KeypadKeys, LetterCycleOnATextTargetAndTheCapacity) {
  Session(kFrac2, 0, false);
  base_->pressed = 1;  // a text entry owns the session
  FillInputBufferBytes2(200, 1, "7", 1);
  const char* forward[] = {"P", "Q", "R", "S", "7"};
  for (const char* want : forward) {
    Type("#68");
    EXPECT_EQ(Buffer(), want);
  }
  Type("#67");
  EXPECT_EQ(Buffer(), "S");
  Type("1");  // "1" has no group: the cycle leaves it
  Type("#68");
  EXPECT_EQ(Buffer(), "S1");
  // A limit above the buffer's room stops at the room.
  Keypad().maximum = 200;
  Type(std::string(100, 'x'));
  EXPECT_EQ(Buffer().size(), INPUT_TEXT_MAX);
}

TEST_F(KeypadKeys, ShiftIsOneShotCapsIsKept) {
  kq3w::KeypadKeyDesc a;
  a.code = 'a', a.altCode = 'A', a.flags = KEYF_SHIFT | KEYF_CAPS, a.rect = {0, 0, 39, 39};
  kq3w::KeypadKeyDesc shift;
  shift.kind = 1, shift.code = KEY_SHIFT, shift.rect = {40, 0, 79, 39}, shift.index = 1;
  kq3w::KeypadKeyDesc caps;
  caps.kind = 1, caps.code = KEY_CAPS, caps.rect = {80, 0, 119, 39}, caps.index = 2;
  Session(kFrac2, 0, false, {a, shift, caps});
  Keypad().state = 5;
  Keypad().maximum = 20;
  auto alt = [&] { return reinterpret_cast<KeypadKeyState*>(keyObjs_[0].state)->alternate; };
  EXPECT_EQ(Touch(0), 15);
  EXPECT_EQ(Buffer(), "a");
  Touch(1);
  EXPECT_EQ(ReadSysWord(SW_KEYBOARD_STATE) & KBD_SHIFT, KBD_SHIFT);
  EXPECT_EQ(alt(), 1);
  Touch(0);
  Touch(0);
  EXPECT_EQ(Buffer(), "aAa") << "Shift acts on one character";
  EXPECT_EQ(alt(), 0);
  Touch(2);
  Touch(0);
  Touch(0);
  EXPECT_EQ(Buffer(), "aAaAA") << "Caps stays";
  EXPECT_EQ(ReadSysWord(SW_KEYBOARD_STATE), KBD_CAPS);
}

TEST_F(KeypadKeys, TouchedKeysCommitIntoTheEntry) {
  std::vector<kq3w::KeypadKeyDesc> keys;
  for (char ch : std::string("0123456789.")) {
    kq3w::KeypadKeyDesc k;
    k.code = uint8_t(ch);
    k.index = uint16_t(keys.size());
    k.rect = {int32_t(keys.size()) * 40, 0, int32_t(keys.size()) * 40 + 39, 39};
    keys.push_back(k);
  }
  auto fn = [&](uint16_t code) {
    kq3w::KeypadKeyDesc k;
    k.kind = 1, k.code = code, k.index = uint16_t(keys.size());
    k.rect = {int32_t(keys.size()) * 40, 40, int32_t(keys.size()) * 40 + 39, 79};
    keys.push_back(k);
    return keys.size() - 1;
  };
  const size_t enter = fn(KEY_ENTER), apply = fn(KEY_APPLY);
  Session(kFrac2, 300, false, keys);
  auto press = [&](const std::string& s) {
    for (char ch : s) Touch(ch == '.' ? 10 : size_t(ch - '0'));
  };
  // Apply: committed, the window kept with the text shown for replacement.
  press("12.5");
  EXPECT_EQ(Buffer(), "12.5");
  Touch(apply);
  EXPECT_EQ(Word32(), 1250u);
  EXPECT_EQ(InputBufferStatus(), 5);
  EXPECT_EQ(Keypad().replace, 1);
  EXPECT_EQ(Keypad().open, 1);
  press("7");
  EXPECT_EQ(Buffer(), "7");
  // A refused value shows "Error!" with head 5, the window stays.
  Keypad().maximum = 20;
  press("99999999999");
  Touch(enter);
  EXPECT_EQ(Buffer(), "Error!");
  EXPECT_EQ(InputBufferStatus(), 5);
  EXPECT_EQ(Word32(), 1250u);
  EXPECT_EQ(Keypad().open, 1);
  // Enter: committed, the buffer emptied and the session ended.
  press("42");
  Touch(enter);
  EXPECT_EQ(Word32(), 4200u);
  EXPECT_EQ(Buffer(), "");
  EXPECT_EQ(Keypad().open, 0);
}

TEST_F(KeypadKeys, CommandsByTheCommitsAnswer) {
  struct Case {
    int answer;
    bool session;
    int code;
    const char* buffer;  // after the command, "12" typed before
    uint8_t head;
    uint8_t open;
  };
  const Case cases[] = {
      {0, true, KEY_ENTER, "", 0, 0},        // committed: emptied and closed
      {0, true, KEY_APPLY, "12", 5, 1},      // kept with the text shown for replacement
      {3, true, KEY_ENTER, "", 2, 1},        // closed; the login window's password input starts
      {1, true, KEY_ENTER, "12", 0, 1},      // the entry opened its own confirmation
      {-12, true, KEY_ENTER, "12", 0, 1},    // busy: as it is
      {2, true, KEY_ENTER, "Error!", 5, 1},
      {4, true, KEY_ENTER, "Error!", 5, 1},
      {-1, true, KEY_ENTER, "Error!", 5, 1},
      {-1, true, KEY_ENTER_NEXT, "Error!", 5, 1},
      {0, true, KEY_ENTER_NEXT, "", 0, 0},
      {0, false, KEY_ENTER, "", 0, 0},       // no session: the current screen's target
      {4, false, KEY_ENTER, "", 0, 0},
      {2, false, KEY_ENTER, "12", 0, 0},
      {-12, false, KEY_ENTER, "12", 0, 0},
      {-1, false, KEY_ENTER, "Error!", 5, 0},
      {0, false, KEY_APPLY, "12", 5, 0},
  };
  for (const Case& c : cases) {
    Session(kFrac2, 0, false);
    objs_[1].type = OBJ_MACRO_NUMERIC_ENTRY;
    base_->pressed = 1;
    Type("12");
    if (!c.session) {
      Keypad().open = 0;
      GetScrOrder().count = 0;
      win_->number = 0;
    }
    gAnswer = c.answer, gCommits = 0;
    Type("#" + std::to_string(c.code));
    SCOPED_TRACE(std::to_string(c.answer) + " code " + std::to_string(c.code) + (c.session ? " session" : ""));
    EXPECT_EQ(gCommits, 1);
    EXPECT_EQ(gKeep, c.code == KEY_APPLY ? 1 : 0);
    EXPECT_EQ(Buffer(), c.buffer);
    EXPECT_EQ(InputBufferStatus(), c.head);
    EXPECT_EQ(Keypad().open, c.open);
  }
}

TEST_F(KeypadKeys, CancelWritesTheStartValueAndCloseAbandons) {
  Session(kFrac2, 300, false);
  Put<uint16_t>(80, 0x1000);  // the entry's Cancel writes its value at input start
  words_[10] = 99;
  Type("5#61");
  EXPECT_EQ(Word32(), 300u);
  EXPECT_EQ(Buffer(), "");
  EXPECT_EQ(Keypad().open, 0);
  // Close: nothing committed, the buffer emptied, the entry's pending flag dropped.
  Session(kFrac2, 300, false);
  words_[10] = 7, words_[11] = 0;
  Type("5#1");
  EXPECT_EQ(Word32(), 7u);
  EXPECT_EQ(Buffer(), "");
  EXPECT_EQ(Keypad().open, 0);
}

// Enter-next on the decimal keypad: with byte 247 bit 0 of the parent screen the next numeric
// entry takes the session over and the window stays; otherwise the window closes.
// The keypad windows the next-entry rule knows: the number keypads (decimal, hexadecimal, octal,
// the fourth) and the text keypad.
TEST_F(KeypadKeys, NumberAndTextKeypadWindowsByTheirSettings) {
  const struct {
    size_t setting;
    int number, text;
  } cases[] = {{36, 1, 0}, {38, 1, 0}, {40, 1, 0}, {372, 1, 0}, {42, 0, 1}, {44, 0, 0}, {374, 0, 0}};
  Session(kFrac2, 0, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    settings_.fill(0);
    const uint16_t scr = 150;
    std::memcpy(settings_.data() + c.setting, &scr, 2);
    win_->number = scr;
    EXPECT_EQ(IsNumberKeypadWindow(), c.number);
    EXPECT_EQ(IsTextKeypadWindow(), c.text);
  }
}

TEST_F(KeypadKeys, EnterNextMovesOnByTheScreensByte247) {
  struct Case {
    uint8_t next;       // the parent's byte 247
    uint16_t options;   // the first entry's option word (offset 80)
    bool movesOn;
  };
  const Case cases[] = {
      {1, 0, true},
      {3, 0, true},
      {0, 0, false},
      {2, 0, false},      // the text-entry bit does not move a numeric session
      {1, 0x40, false},   // the entry that says "no moving on"
  };
  // Descriptor 1: words 20-21.
  uint8_t* d = Body() + kDescs + dad::kSize;
  d[dad::kAccess] = dad::ACCESS_WRITE;
  dad::SetU16(d, dad::kDevType, LDT_WORD0);
  dad::SetU32(d, dad::kAddress, 20);
  dad::SetU16(d, dad::kCount, 2);
  uint8_t* cfg2 = Body() + kCfg + 512;
  alignas(16) std::array<uint8_t, 512> state2{};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.next));
    words_.fill(0);
    Body()[246] = 0;
    Body()[247] = c.next;
    objs_[1] = ObjEntry{OBJ_TEXT_ENTRY, 0, cfg_, textState_.data(), 0, 0};
    Session(kFrac2, 300, false);
    Put<uint16_t>(80, c.options);
    // The second numeric entry, over words 20-21, showing 5.00.
    std::memcpy(cfg2, cfg_, NUMERIC_ENTRY_CONFIG_SIZE);
    const uint16_t desc1 = 1;
    std::memcpy(cfg2 + 124, &desc1, 2);
    std::memset(cfg2 + 80, 0, 2);
    state2.fill(0);
    Init_NumericEntry(cfg2, state2.data());
    const uint32_t five = 500;
    Notify_NumericEntry(cfg2, state2.data(), 1, &five, 4);
    objs_[1] = ObjEntry{OBJ_NUMERIC_ENTRY, 0, cfg2, state2.data(), 0, 0};
    SetCurrentScr(win_);  // keys reach the session from the window on top
    Type("42#60");
    EXPECT_EQ(Word32(), 4200u) << "committed before moving on";
    if (c.movesOn) {
      EXPECT_EQ(Keypad().open, 1);
      EXPECT_EQ(base_->pressed, 1) << "the next entry owns the session";
      EXPECT_EQ(Buffer(), "5.00");
      EXPECT_EQ(Keypad().replace, 1);
      // The next entry commits into its own words; with no entry after it the window closes.
      Type("7#60");
      EXPECT_EQ(uint32_t(words_[20]) | uint32_t(words_[21]) << 16, 700u);
      EXPECT_EQ(Word32(), 4200u);
    } else {
      EXPECT_EQ(words_[20], 0);
    }
    EXPECT_EQ(Keypad().open, 0);
    EXPECT_EQ(Buffer(), "");
    SetCurrentScr(base_);
    Release_NumericEntry(cfg2, state2.data());
  }
}

// Cancel while the entry's notification is still out: the cancel write answers -12 (busy) and
// nothing else happens; the next Cancel writes the start value and ends the input.
TEST_F(KeypadKeys, CancelAnsweredBusyKeepsTheInput) {
  noticeWord_ = 0;
  for (const bool session : {true, false}) {
    SCOPED_TRACE(session ? "session" : "no session");
    Session(kFrac2, 300, false);
    Put<uint16_t>(80, 0x1000);  // the entry's Cancel writes its value at input start
    auto* notice = reinterpret_cast<NumericEntryState*>(state_.data())->notice;
    ASSERT_NE(notice, nullptr);
    words_[10] = 99, words_[11] = 0;
    Type("5");
    if (!session) {
      Keypad().open = 0;
      GetScrOrder().count = 0;
      win_->number = 0;
    }
    notice->busy = 1;
    alignas(16) static uint8_t panelQueue[64];
    queues_[PANEL_TASK_ID] = reinterpret_cast<MsgQueueBlk*>(panelQueue);
    gPosted.clear();
    Type("#61");
    EXPECT_EQ(Word32(), 99u) << "no write while the notice is out";
    EXPECT_EQ(Buffer(), "5");
    if (session) {
      EXPECT_EQ(Keypad().open, 1);
      EXPECT_EQ(Keypad().state, 8) << "input mode 8 after the busy answer";
    }
    EXPECT_TRUE(gPosted.empty());
    notice->busy = 0;
    Type("#61");
    ASSERT_EQ(gPosted.size(), 1u);
    EXPECT_EQ(gPosted[0], notice);
    EXPECT_EQ(notice->kind, 6) << "the Cancel write's notice";
    EXPECT_EQ(notice->value, 300u);
    EXPECT_EQ(Word32(), 300u);
    EXPECT_EQ(Buffer(), "");
    EXPECT_EQ(Keypad().open, 0);
    if (session) EXPECT_EQ(Keypad().state, 0);
    Release_NumericEntry(cfg_, state_.data());
    entryLive_ = false;
    // The notice is still in the queue nobody serves here: PanelTask's handler would free it.
    ASSERT_EQ(notice->busy, ENTRY_NOTICE_RELEASED);
    KernelServices.freeMem(notice);
    queues_[PANEL_TASK_ID] = nullptr;
  }
}

// The login window over a written user table: a typed password that matches an enabled user
// (digit count included) logs that user in; any other is refused and emptied for a new try.
TEST_F(KeypadKeys, LoginThroughTheKeysFindsTheUser) {
  auto putUser = [](int entry, uint32_t pw, uint8_t digits, uint8_t level, bool enabled) {
    const int u = entry - utab::kLevelEntries;
    std::memcpy(UserTableBlock + utab::kPasswords + 4 * u, &pw, 4);
    UserTableBlock[utab::kDigits + u] = digits;
    UserTableBlock[utab::kLevels + u] = level;
    UserTableBlock[utab::kEnabled + entry] = enabled;
  };
  std::memset(UserTableBlock, 0, USER_TABLE_BYTES);
  putUser(8, 4711, 4, 3, true);
  putUser(9, 815, 4, 5, true);   // typed "0815"
  putUser(10, 5555, 4, 6, false);
  struct Case {
    const char* typed;
    uint16_t level, user;  // 0: refused
  };
  const Case cases[] = {
      {"4711", 3, 9}, {"0815", 5, 10}, {"815", 0, 0}, {"4712", 0, 0}, {"5555", 0, 0}, {"47110", 0, 0},
  };
  const uint16_t login = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Session(kFrac2, 0, false);
    settings_[1656] = USER_OPT_ACCOUNTS;
    std::memcpy(settings_.data() + 44, &login, 2);
    win_->number = login;
    WriteSysWord(SW_USER_LEVEL, 0);
    WriteSysWord(SW_CURRENT_USER, 0);
    OpenLoginWindow(0);
    Type(std::string(c.typed) + "#0");
    EXPECT_EQ(ReadSysWord(SW_USER_LEVEL), c.level);
    EXPECT_EQ(ReadSysWord(SW_CURRENT_USER), c.user);
    EXPECT_EQ(Buffer(), "");
    EXPECT_EQ(Keypad().length, 0);
    if (!c.level) {
      // Refused: the next digit starts a new password.
      Type("4711#0");
      EXPECT_EQ(ReadSysWord(SW_USER_LEVEL), 3) << "the new try is evaluated alone";
    }
    Release_NumericEntry(cfg_, state_.data());
    entryLive_ = false;
  }
  std::memset(UserTableBlock, 0, USER_TABLE_BYTES);
}

TEST_F(KeypadKeys, LoginPasswordLeavesNoTraceInTheSystemArea) {
  Session(kFrac2, 0, false);
  const uint16_t login = 200;
  std::memcpy(settings_.data() + 44, &login, 2);
  win_->number = login;
  OpenLoginWindow(0);
  auto noDigits = [&](const char* when) {
    uint8_t b[INPUT_BUF_BYTES];
    ReadSysBytes(SYS_INPUT_BUF, b, sizeof b);
    for (size_t i = 2; i < sizeof b; ++i) EXPECT_EQ(b[i], 0) << when << " byte " << i;
    for (uint8_t v : Keypad().saved) EXPECT_EQ(v, 0) << when;
  };
  Type("4711");
  SaveInputBuffer();  // a backup taken while the password was typed
  Type("#0");        // refused: no user has it
  noDigits("after the evaluation");
  EXPECT_EQ(Keypad().length, 0) << "emptied for a new try";
  Type("4711");
  SaveInputBuffer();
  Type("#1");
  noDigits("after Close");
}

// Closing the login window that a macro waits for (screen command 7) tells the macro that the
// login failed (byte 11 = 0) and forgets the record; while its queue refuses the record, the
// engine's stop request ends the retries.
TEST_F(KeypadKeys, AnAbandonedLoginAnswersTheWaitingMacro) {
  const uint16_t login = 200;
  std::memcpy(settings_.data() + 44, &login, 2);
  alignas(16) static uint8_t macroQueue[64];
  queues_[MACRO_TASK_ID] = reinterpret_cast<MsgQueueBlk*>(macroQueue);
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "queue full, then a stop" : "queue free");
    Session(kFrac2, 0, false);
    win_->number = login;
    OpenLoginWindow(4);
    uint8_t wait[16] = {};
    wait[11] = 7;
    SetLoginWait(wait);
    gPosted.clear();
    plat::Event stop{true, true};
    gQueuesFull = full;
    if (full) MainTaskCfg.words.exitReq = &stop;
    Type("12#1");
    gQueuesFull = false;
    MainTaskCfg.words.exitReq = nullptr;
    plat::TakeRecordedMessageBoxes();
    EXPECT_EQ(wait[11], 0);
    EXPECT_EQ(gPosted, full ? std::vector<void*>{} : std::vector<void*>{wait});
    EXPECT_EQ(LoginWaitRecord(), nullptr) << "told once";
    EXPECT_EQ(Keypad().passwordKind, -1) << "the login mode after a close";
    EXPECT_EQ(Keypad().open, 0);
    Release_NumericEntry(cfg_, state_.data());
    entryLive_ = false;
  }
}

TEST_F(KeypadKeys, ArabicKeypadKeepsTheLogicalTextAndShapesIt) {
  Session(kFrac2, 0, false);
  const uint16_t rtl = 300;
  std::memcpy(settings_.data() + 364, &rtl, 2);
  win_->number = rtl;
  StartRtlInput(0, u"", 20, -1, -1, -1, 0);
  const std::vector<uint8_t> typed = {0xC7, 0xE1, 0xD3, 0xE1, 0xC7, 0xE3, 0x20, 0x41, 0x8D, 0xFE};
  std::string hex;
  for (uint8_t b : typed) {
    Type(std::string(1, char(b)));
    char h[4];
    std::snprintf(h, sizeof h, "%02x", b);
    hex += h;
  }
  const auto want = tsupport::PythonLines(
      [](const std::string& in, const std::string& out) {
        return std::vector<std::string>{
            "-c",
            "import sys\n"
            "b = bytes.fromhex(open(sys.argv[1]).read().strip())\n"
            "open(sys.argv[2], 'w').write(' '.join('%04x' % ord(c) for c in b.decode('cp1256')) + '\\n')\n",
            in, out};
      },
      {hex}, "cp1256");
  auto units = [](const std::u16string& t) {
    std::string s;
    for (char16_t c : t) {
      char h[8];
      std::snprintf(h, sizeof h, "%s%04x", s.empty() ? "" : " ", unsigned(c));
      s += h;
    }
    return s;
  };
  auto shown = [&] {
    char16_t b[WIDE_BUF_UNITS] = {};
    ReadSysBytes(SYS_WIDE_BUF, b, sizeof b);
    return std::u16string(b + 1);
  };
  auto shaped = [](const std::u16string& logical) {
    char16_t out[64] = {};
    return std::u16string(out, ShapeArabicText(logical.data(), logical.size(), out, 64));
  };
  ASSERT_EQ(want.size(), 1u);
  EXPECT_EQ(units(ArabicLogicalText()), want[0]);
  EXPECT_EQ(shown(), shaped(ArabicLogicalText()));
  EXPECT_NE(shown(), ArabicLogicalText()) << "the shown text is shaped";
  Type("#3");
  EXPECT_EQ(ArabicLogicalText().size(), typed.size() - 1);
  EXPECT_EQ(shown(), shaped(ArabicLogicalText()));
}

TEST_F(KeypadKeys, PinyinSpellingTakesEightLetters) {
  Session(kFrac2, 0, false);
  const uint16_t wide = 301;
  std::memcpy(settings_.data() + 374, &wide, 2);
  win_->number = wide;
  StartUnicodeInput(0, u"", 20, -1, -1, -1, 0);
  ResetKeypadInputFlags();
  EXPECT_EQ(ReadSysWord(315) & 2, 2);
  Type("zhuangxyq");
  char spelling[10] = {};
  ReadSysBytes(2, spelling, 9);
  EXPECT_STREQ(spelling, "ZHUANGXY") << "no ninth letter";
  // No candidate block: nothing to show, and a candidate key adds nothing.
  EXPECT_EQ(ReadSysWord(138), 0);
  Type("#20");
  char16_t b[4] = {};
  ReadSysBytes(SYS_WIDE_BUF + 2, b, sizeof b);
  EXPECT_EQ(b[0], 0);
  // Masks: whole words 0xFFFF, the partial word (1 << n) - 1, later words 0.
  const std::pair<int, std::array<uint16_t, 3>> masks[] = {
      {40, {0xFFFF, 0xFFFF, 0x00FF}}, {16, {0xFFFF, 0, 0}}, {5, {0x1F, 0, 0}}, {0, {0, 0, 0}}};
  for (const auto& [n, m] : masks) {
    SetPinyinCandidateMask(n);
    for (size_t w = 0; w < 3; ++w) EXPECT_EQ(ReadSysWord(138 + w), m[w]) << n;
  }
  // Letter mode: characters go to the 16-bit text.
  Type("#16");
  EXPECT_EQ(ReadSysWord(315) & 2, 0);
  Type("ab");
  ReadSysBytes(SYS_WIDE_BUF + 2, b, sizeof b);
  EXPECT_EQ(std::u16string(b), u"ab");
}

// Pinyin over the writer's candidate list: a spelling fills words 98..137 and the masks, a
// candidate key takes its character and clears the spelling; a longer list pages by 40.
TEST_F(KeypadKeys, PinyinCandidatesFromTheWritersList) {
  std::vector<kq3w::PinyinSyllable> list = kq3w::ReadPinyinList(PINYIN_LIST);
  ASSERT_EQ(list.size(), size_t(kPinyinSyllableCount));
  const int zhu = FindPinyinSyllable("zhu");
  ASSERT_GE(zhu, 0);
  const std::u16string few = list[size_t(zhu)].candidates;
  ASSERT_GE(few.size(), 4u);
  ASSERT_LT(few.size(), 16u);
  // "ma" gets 90 candidates: two full pages and a third of ten.
  const int ma = FindPinyinSyllable("ma");
  ASSERT_GE(ma, 0);
  std::u16string many;
  for (int i = 0; i < 90; ++i) many.push_back(char16_t(0x4E00 + i));
  list[size_t(ma)].candidates = many;
  const std::vector<uint8_t> block = kq3w::BuildPinyinBlock(list);
  InitPinyinIndex(kq3::LeView(block.data(), block.size()), 0);

  Session(kFrac2, 0, false);
  const uint16_t wide = 301;
  std::memcpy(settings_.data() + 374, &wide, 2);
  win_->number = wide;
  StartUnicodeInput(0, u"", 20, -1, -1, -1, 0);
  ResetKeypadInputFlags();
  // The page as a text display shows it: up to the first zero.
  auto page = [&] {
    std::u16string p;
    for (size_t w = 0; w < 40 && ReadSysWord(98 + w); ++w) p.push_back(char16_t(ReadSysWord(98 + w)));
    return p;
  };
  auto masks = [&] {
    return std::array<uint16_t, 3>{ReadSysWord(138), ReadSysWord(139), ReadSysWord(140)};
  };
  auto text = [&] {
    char16_t b[8] = {};
    ReadSysBytes(SYS_WIDE_BUF + 2, b, sizeof b - 2);
    return std::u16string(b);
  };
  Type("zhu");
  EXPECT_EQ(page(), few);
  EXPECT_EQ(masks(), (std::array<uint16_t, 3>{uint16_t((1u << few.size()) - 1), 0, 0}));
  Type("#12");
  EXPECT_EQ(page(), few) << "one page only";
  Type("#23");  // the fourth candidate
  EXPECT_EQ(text(), few.substr(3, 1));
  char spelling[9] = {};
  ReadSysBytes(2, spelling, 8);
  EXPECT_STREQ(spelling, "");
  EXPECT_EQ(page(), u"");
  EXPECT_EQ(masks(), (std::array<uint16_t, 3>{0, 0, 0}));

  Type("ma");
  EXPECT_EQ(page(), many.substr(0, 40));
  EXPECT_EQ(masks(), (std::array<uint16_t, 3>{0xFFFF, 0xFFFF, 0x00FF}));
  Type("#12#12");
  EXPECT_EQ(page(), many.substr(80));
  EXPECT_EQ(masks(), (std::array<uint16_t, 3>{0x03FF, 0, 0}));
  Type("#12");
  EXPECT_EQ(page(), many.substr(80)) << "no page after the last";
  Type("#11");
  EXPECT_EQ(page(), many.substr(40, 40));
  Type("#20");  // the first candidate of the second page
  EXPECT_EQ(text(), few.substr(3, 1) + many.substr(40, 1));
  // A spelling no syllable has: nothing offered, a candidate key adds nothing.
  Type("mx");
  EXPECT_EQ(page(), u"");
  Type("#20");
  EXPECT_EQ(text(), few.substr(3, 1) + many.substr(40, 1));

  const uint8_t none[8] = {8};
  InitPinyinIndex(kq3::LeView(none, sizeof none), 0);
}

TEST_F(KeypadKeys, AVetoingMacroStopsTheKey) {
  kq3w::KeypadKeyDesc veto, pass;
  veto.code = '5', veto.macro = 0x40;
  pass.code = '6', pass.macro = 0x80, pass.rect = {40, 0, 79, 39}, pass.index = 1;
  Session(kFrac2, 0, false, {veto, pass});
  gMacros.clear();
  EXPECT_EQ(Touch(0), 15);
  EXPECT_EQ(Buffer(), "0.00") << "the shown value stays";
  EXPECT_EQ(Keypad().replace, 1);
  WriteSysWord(SW_KEY_VETO, 1);  // a veto left from before is cleared for the next macro
  Touch(1);
  EXPECT_EQ(Buffer(), "6");
  EXPECT_EQ(gMacros, (std::vector<uint32_t>{0x40, 0x80}));
}

TEST_F(KeypadKeys, WriterRecordFromJson) {
  const auto b = kq3w::KeypadKeyConfigFrom(nlohmann::json::parse(
      R"({"type": 63, "kind": 1, "code": 85, "altCode": "x", "flags": 6, "rect": [1, 2, 3, 4]})"));
  ASSERT_EQ(b.size(), KEYPAD_KEY_CONFIG_SIZE);
  const KeypadKeyCfg c(b.data());
  EXPECT_EQ(c.Type(), OBJ_KEYPAD_KEY_HOTKEY);
  EXPECT_EQ(c.Kind(), 1);
  EXPECT_EQ(c.Code(), KEY_APPLY);
  EXPECT_EQ(c.AltCode(), 'x');
  EXPECT_EQ(c.Flags(), 6);
  EXPECT_THROW(kq3w::KeypadKeyConfigFrom(nlohmann::json::parse(R"({"code": "ab"})")), std::invalid_argument);
  EXPECT_THROW(kq3w::KeypadKeyConfigFrom(nlohmann::json::parse(R"({"bogus": 1})")), std::invalid_argument);
}

}  // namespace

// An entry edited in place holds the panel keys: its screen's input state is 4, or 6 for the
// direct step-and-write; the keys that end the input set it back to 0.
TEST_F(KeypadKeys, InPlaceInputStateAndTheKeysThatEndIt) {
  struct Case {
    uint16_t flags;
    const char* keys;
    const char* buffer;
    uint32_t written;  // words 10-11 afterwards (99 = untouched)
    uint8_t state;     // the screen's input state afterwards
  };
  constexpr uint16_t kStep = 0x0800;
  const Case cases[] = {
      {0, "", "12.50", 99, 4},
      {0, "5-.3.", "5.3", 99, 4},            // "-" after a digit and a second "." as on the decimal keypad
      {0, "-5", "-5", 99, 4},
      {0, "#13", "12.51", 99, 4},            // a plain step only edits the text
      {0, "7#0", "", 700, 0},                // Enter commits and ends the input
      {0, "7#85", "7", 700, 4},              // Apply keeps it
      {0, "7#60", "", 700, 0},               // Enter-next without a keypad window
      {0, "7#1", "", 99, 0},                 // Close abandons it
      {kStep, "", "12.50", 99, 6},
      {kStep, "#13", "12.51", 1251, 6},      // the direct step writes at once and keeps the entry
      {kStep, "#86#87#87", "12.40", 1240, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    words_[10] = 99, words_[11] = 0;
    InPlace(kFrac2, 1250, uint16_t(0x0002 | c.flags), 0);
    Type(c.keys);
    EXPECT_EQ(Buffer(), c.buffer);
    EXPECT_EQ(Word32(), c.written);
    EXPECT_EQ(base_->inputState, c.state);
  }
}

// On a keypad window the keys that end the input clear the input state of the screen under it.
TEST_F(KeypadKeys, KeypadWindowKeysClearTheParentsInputState) {
  struct Case {
    const char* keys;
    uint8_t state;
  };
  const Case cases[] = {{"5#0", 0}, {"5#61", 0}, {"5#1", 0}, {"5#60", 0}, {"5#85", 4}, {"5#3", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Session(kFrac2, 300, false);
    base_->inputState = 4;
    Type(c.keys);
    EXPECT_EQ(base_->inputState, c.state);
  }
}

// The in-place input arms the idle time-out of its screen (none with 0); a key pressed on the
// armed screen reloads the count, a key on another screen does not.
TEST_F(KeypadKeys, KeyPressRestartsTheIdleTimeOutOfItsScreen) {
  InPlace(kFrac2, 1250, 0x0002, 30);
  EXPECT_EQ(Panel().timedClosePending, 1);
  EXPECT_EQ(TimedClose().scr, base_->number);
  EXPECT_EQ(Panel().timedCloseCountdown, 30);
  InPlace(kFrac2, 1250, 0x0002, 0);
  EXPECT_EQ(Panel().timedClosePending, 0) << "no time-out: disarmed";

  kq3w::KeypadKeyDesc k;
  k.code = '5';
  Session(kFrac2, 0, false, {k});
  ArmTimedClose(kDecimalKp, 20);
  Panel().timedCloseCountdown = 3;
  Touch(0);
  EXPECT_EQ(Panel().timedCloseCountdown, 20);
  ArmTimedClose(base_->number, 20);
  Panel().timedCloseCountdown = 3;
  Touch(0);
  EXPECT_EQ(Panel().timedCloseCountdown, 3) << "the key lies on another screen";
  Panel().timedClosePending = 0;
}
