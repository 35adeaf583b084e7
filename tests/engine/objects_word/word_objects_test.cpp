// The word button, the word lamp and the multi-action button on configurations placed in a
// project body: writes land in the panel's own memory through the real request pool, so every
// value, step and clamp is the one the local device executed.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/sys_area.h"
#include "engine/objects/multi_action.h"
#include "engine/objects/numeric_entry.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/state_mapping.h"
#include "engine/objects/word_button.h"
#include "engine/text/scaling.h"
#include "kernel_services.h"
#include "task_binding.h"
#include "platform/text.h"
#include "platform/time.h"
#include "project_records.h"
#include "req_slot.h"

// The operation log as a recorder of its calls.
struct LoggedOp {
  // Counts up across presses until a test assigns a fresh LoggedOp, so a check for exactly one
  // call needs that reset right before the action.
  int calls = 0;
  uint16_t screen = 0, object = 0;
  uint32_t length = 0;
  uint8_t kind = 0;
  std::vector<uint8_t> data;
};
LoggedOp gLogged;
// Defined outside the unnamed namespace, which gives it external linkage; engine code calling this
// signature then links to the recorder.
void LogOperation(uint16_t screen, uint16_t object, uint32_t length, const void* data, uint8_t kind) {
  ++gLogged.calls;
  gLogged.screen = screen, gLogged.object = object, gLogged.length = length, gLogged.kind = kind;
  const auto* d = static_cast<const uint8_t*>(data);
  // With null data the range is empty and the vector is cleared, while length still keeps what the
  // caller reported.
  gLogged.data.assign(d, d + (d ? length : 0));
}

// The object's command block as a recorder: which offset ran and what word 10 held then.
std::vector<std::pair<uint32_t, uint16_t>> gCommands;
// Read at the moment a command runs and not afterwards, because that is what reveals whether the
// value write came before or after the command.
uint16_t* gWatched = nullptr;
intptr_t RunCmdSync(uint32_t offset, void*, const uint8_t*, const uint8_t*) {
  gCommands.push_back({offset, gWatched ? *gWatched : uint16_t(0)});
  return 0;
}

namespace {

// The throwing form of operator new reports exhaustion by an exception, so code calling through
// this service gets no null to handle. Memory from here must go back through TestFreeMem.
void* TestGetMem(size_t n) { return ::operator new(n); }
void TestFreeMem(void* p) { ::operator delete(p); }
// PanelTask's queue: a completed local write is taken at once, as PanelTask would, and freed.
int TestPostMsg(MsgQueueBlk*, void* rec) {
  FreeReqSlot(static_cast<ReqSlot*>(rec));
  // Reports the message as stored although nothing is kept in a queue. The slot has already gone
  // back to the pool, so a long series of writes cannot use it up.
  return KN_POST_STORED;
}
MsgQueueBlk* gQueues[TASK_SLOT_COUNT] = {};

class WordObjects : public ::testing::Test {
 protected:
  // The body starts kHeader bytes into the image, and the offsets below count from the body. A
  // test that builds an object at the end of the project measures back from Body() + kBody.
  static constexpr size_t kHeader = kq3::hdr::kSize, kBody = 16384;
  // These regions must not overlap. Button and Build clear at most 1024 bytes from kCfg, and the
  // descriptors, numbered 0 to 10, have 1200 bytes before the enable records begin.
  static constexpr size_t kCfg = 4096, kCfg2 = 8192, kDescs = 12000, kEnable = 13200;

  void SetUp() override {
    // Zeroing comes first because the pointers taken below, cfg_ and the addresses in rec_, refer
    // into this buffer and would dangle if it were reallocated later.
    image_.assign(kHeader + kBody, 0);
    const uint32_t bodySize = kBody, model = 4096;
    std::memcpy(image_.data() + kq3::hdr::kNByte, &bodySize, 4);
    std::memcpy(Body() + kq3::body::kModelInfo, &model, 4);
    std::u16string why;
    ASSERT_TRUE(CurrentProjectMem().Open(Body(), nullptr, nullptr, &why)) << plat::Utf16ToUtf8(why);
    // Binds word area 0 to words_, so a descriptor for device type 0 and address 10 reads and
    // writes words_[10]. The next slot takes the last valid index, 63, and not the count.
    PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(words_.data());
    PtrTable.slot[PPT_LAST_WORD_AREA0] = words_.size() - 1;
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    InitReqPool();
    ResetPanelStates();
    // Emptied before registering so that the table holds just the object types these tests use,
    // whatever an earlier test registered.
    ResetObjMethodTable();
    RegisterWordObjects();
    RegisterMultiActionObject();
    RegisterNumericObjects();
    // The real services are saved before being replaced; TearDown puts them back so that later
    // tests in the same process do not run on these stubs.
    savedGet_ = KernelServices.getMem, savedFree_ = KernelServices.freeMem;
    KernelServices.getMem = TestGetMem, KernelServices.freeMem = TestFreeMem;
    savedQueues_ = KernelServices.msgQueues, savedPost_ = KernelServices.postMsg;
    // The address serves merely as a non-null queue handle. TestPostMsg ignores its first
    // argument, so nothing is read through it.
    gQueues[PANEL_TASK_ID] = reinterpret_cast<MsgQueueBlk*>(&gQueues);
    KernelServices.msgQueues = gQueues, KernelServices.postMsg = TestPostMsg;
    // Stands for the open screen. Its number 20 is what the log checks expect, and the descriptor
    // and enable record bases let small indexes in a configuration find their records.
    rec_ = ScrRec{};
    rec_.number = 20;
    rec_.config = Body();
    rec_.devAddrDescs = Body() + kDescs;
    rec_.macroBlock = Body();
    rec_.recs8 = Body() + kEnable;
    SetCurScrRec(&rec_);
    // With the virtual clock, time moves by the amounts a test adds, which makes the repeat test
    // exact to the tick.
    plat::UseVirtualClock(true, 1000);
    WordDesc(0, 10, dad::ACCESS_WRITE, 0);
    // Descriptors 1 and 2 address the same word and differ in their action alone: step-up rows use
    // 1 and step-down rows use 2. Both carry read access, since a step needs the word's present
    // value.
    WordDesc(1, 11, dad::ACCESS_READ | dad::ACCESS_WRITE, VALUE_ACTION_ADD);
    WordDesc(2, 11, dad::ACCESS_READ | dad::ACCESS_WRITE, VALUE_ACTION_SUBTRACT);
    WordDesc(3, 12, dad::ACCESS_WRITE, 0, 3);
    WordDesc(4, 20, dad::ACCESS_WRITE, 0);  // the numeric entry's word
    WordDesc(5, 21, dad::ACCESS_WRITE, 0);  // a write action's word
    cfg_ = Body() + kCfg;
    gLogged = LoggedOp{};
    gCommands.clear();
    gWatched = &words_[10];
  }
  void TearDown() override {
    // Runs first, while the image, the state and the test's memory functions are all still in
    // place. Restoring the services earlier would hand this memory to a different freeMem.
    if (ma_) Release_MultiActionButton(cfg_, state_.data());
    KernelServices.getMem = savedGet_, KernelServices.freeMem = savedFree_;
    KernelServices.msgQueues = savedQueues_, KernelServices.postMsg = savedPost_;
    plat::UseVirtualClock(false);
    SetCurScrRec(nullptr);
    // The fixture owns words_ and sys_, so the global tables must let go of them before it is
    // destroyed.
    PtrTable.slot[PPT_WORD_AREA0] = 0;
    BindSysArea(nullptr, 0);
    ResetObjMethodTable();
    ResetPanelStates();
    InitReqPool();
  }
  uint8_t* Body() { return image_.data() + kHeader; }
  // Fills in the named fields and leaves the rest of the record as it was, which after SetUp means
  // zero.
  void WordDesc(int n, uint32_t word, uint8_t access, uint8_t action, uint16_t count = 1) {
    uint8_t* d = Body() + kDescs + dad::kSize * n;
    d[dad::kAccess] = access;
    d[dad::kAction] = action;
    dad::SetU16(d, dad::kDevType, 0);
    dad::SetU32(d, dad::kAddress, word);
    dad::SetU16(d, dad::kCount, count);
  }
  void Put8(size_t at, uint8_t v) { cfg_[at] = v; }
  void Put16(size_t at, uint16_t v) { std::memcpy(cfg_ + at, &v, 2); }
  void Put32(size_t at, uint32_t v) { std::memcpy(cfg_ + at, &v, 4); }

  // A word button: mode, data type, the two values, the descriptor; frame 0,0 .. 99,39.
  void Button(uint8_t mode, uint8_t type, uint32_t value, uint32_t limit, uint16_t desc) {
    // Clearing the block drops options and texts poked in by the previous table row. Fields a test
    // adds after Button come too late for ObjInit and take effect where the handlers read the
    // configuration themselves.
    std::memset(cfg_, 0, 160);
    Put16(0, OBJ_WORD_BUTTON);
    const int32_t frame[4] = {0, 0, 99, 39};
    std::memcpy(cfg_ + 4, frame, 16);
    // The same rectangle goes to both places, and the default touch point 5,5 of Down and Up lies
    // inside it.
    std::memcpy(cfg_ + 20, frame, 16);
    Put8(48, mode);
    Put8(56, type);
    Put8(57, type == DT_INT16 ? 2 : 0);
    Put32(64, value);
    Put32(68, limit);
    Put16(72, desc);
    // 65535 stands for no descriptor. The write action test replaces it with 5, which leads to
    // word 21.
    Put16(106, 65535);
    entry_ = ObjEntry{OBJ_WORD_BUTTON, 0, cfg_, state_.data(), 0, 0};
    // rec_ points at the member entry_, so the object list stays valid until a test swaps in a
    // list of its own.
    rec_.objs = &entry_;
    rec_.objCount = 1;
    ObjInit(entry_);
  }
  WordButtonState& Wb() { return *reinterpret_cast<WordButtonState*>(state_.data()); }
  int32_t Down(int32_t x = 5, int32_t y = 5) { return TouchDown_WordButton(x, y, cfg_, state_.data()); }
  int32_t Up(int32_t x = 5, int32_t y = 5) { return TouchUp_WordButton(x, y, cfg_, state_.data()); }
  // Plays the part of the keypad: the text goes into the shared input buffer first, and the commit
  // then takes it from there. A refused entry gives -1 and leaves the word alone.
  int Commit(const char* text) {
    FillInputBufferText(text);
    return CommitInput_WordButton(&rec_, cfg_, state_.data());
  }

  std::vector<uint8_t> image_;
  uint8_t* cfg_ = nullptr;
  std::array<uint16_t, 64> words_{};
  std::array<uint16_t, 1600> sys_{};
  // Aligned because it is viewed through the state structs by cast. It is not cleared between
  // table rows, so ObjInit has to set whatever the handlers rely on.
  alignas(16) std::array<uint8_t, 2048> state_{};
  ScrRec rec_{};
  ObjEntry entry_{};
  bool ma_ = false;
  GetMemFn savedGet_ = nullptr;
  FreeMemFn savedFree_ = nullptr;
  MsgQueueBlk** savedQueues_ = nullptr;
  KnPostMsgFn savedPost_ = nullptr;
};

TEST_F(WordObjects, PressesWriteConstantsAndStepsWithinTheirLimits) {
  // mode, data type, value (constant or step), limit, descriptor, option word, device limit
  // (events 11), word 11 before, then word 10 or 11 after.
  struct Row { const char* what; uint8_t mode; uint32_t value, limit; uint16_t desc; uint32_t options;
               uint16_t deviceLimit, before, want; };
  // From 12, a step down of 5 would give 7, below the limit of 10, so 10 is written; from 30 it
  // gives a plain 25. Upwards, 98 + 5 = 103 is cut to 100, and 38 + 5 = 43 is cut to 40 when the
  // device limit applies.
  const Row rows[] = {
      {"constant", 0, 1234, 0, 0, 0, 0, 0, 1234},
      {"step down clamps to the limit", 4, 5, 10, 2, 0, 0, 12, 10},
      {"step down", 4, 5, 10, 2, 0, 0, 30, 25},
      {"step up to the limit", 3, 5, 100, 1, 0, 0, 98, 100},
      {"step up to the device limit", 3, 5, 100, 1, WB_DEVICE_LIMIT, 40, 38, 40},
      {"the device limit unused without its option", 3, 5, 100, 1, 0, 40, 38, 43},
  };
  for (const Row& r : rows) {
    Button(r.mode, DT_UINT16, r.value, r.limit, r.desc);
    Put32(52, r.options);
    // Zero in the row means that no device limit is delivered. The last row does deliver 40 but
    // leaves the option off, so 43 passes under the fixed limit of 100.
    if (r.deviceLimit) {
      const uint32_t dl = r.deviceLimit;
      EXPECT_EQ(Notify_WordButton(cfg_, state_.data(), 11, &dl, 4), 0) << r.what;
    }
    words_[10] = 0;
    words_[11] = r.before;
    EXPECT_EQ(Down(), 0) << r.what;
    EXPECT_EQ(Up(), 0) << r.what;
    // Mode 0 rows use descriptor 0 and land in word 10; the step rows use descriptors 1 and 2,
    // which both address word 11.
    EXPECT_EQ(words_[r.mode == 0 ? 10 : 11], r.want) << r.what;
  }
  // Mode 0 with a text of length 6 writes exactly its six bytes.
  Button(0, WB_TEXT_TYPE, 0, 0, 3);
  Put8(98, 6);
  // Eight characters are stored although the length is 6, so a copy that ignored the length would
  // spill GH into word 15.
  std::memcpy(cfg_ + 116, "ABCDEFGH", 8);
  // Six bytes fill words 12 to 14 exactly. Word 15 is the sentinel behind them and must keep
  // 0x7777.
  words_[12] = words_[13] = words_[14] = words_[15] = 0x7777;
  EXPECT_EQ(Down(), 0);
  EXPECT_EQ(std::memcmp(&words_[12], "ABCDEF", 6), 0);
  EXPECT_EQ(words_[15], 0x7777);
  // Without a free slot the press fails and writes nothing.
  Button(0, DT_UINT16, 99, 0, 0);
  std::vector<ReqSlot*> held;
  while (ReqSlot* s = AllocReqSlotAddr(4)) held.push_back(s);
  // By now every slot that could be allocated is held, so the press finds none. The word is zeroed
  // to tell a refused write from an earlier value.
  words_[10] = 0;
  EXPECT_EQ(Down(), -1);
  EXPECT_EQ(words_[10], 0);
  // Gives the slots back so that the pool is usable again after the check.
  for (ReqSlot* s : held) FreeReqSlot(s);
}

TEST_F(WordObjects, CommandRunsBeforeOrAfterTheWriteWithWriteActionAndLogin) {
  for (const bool first : {true, false}) {
    Button(0, DT_UINT16, 7, 0, 0);
    // All three extras are switched on together, so each pass covers the command, the login and
    // the write action in a single press.
    Put32(52, (first ? WB_CMD_FIRST : 0) | WB_LOGIN | WB_ACTION_VALUE);
    Put32(92, 0x40);
    // The level the login stores: the press is expected to leave 3 in the user level system word.
    Put8(86, 3);
    Put16(106, 5);
    words_[10] = 0;
    words_[21] = 0;
    gCommands.clear();
    EXPECT_EQ(Down(), 0);
    ASSERT_EQ(gCommands.size(), 1u);
    EXPECT_EQ(gCommands[0].first, 0x40u);
    // The recorder read word 10 during the command: 0 means the constant 7 was still to be
    // written, 7 means it was already there.
    EXPECT_EQ(gCommands[0].second, first ? 0 : 7) << "word 10 when the command ran";
    EXPECT_EQ(words_[10], 7);
    // Just the low byte is compared; the test makes no claim about the upper byte of word 21.
    EXPECT_EQ(words_[21] & 0xFF, 1) << "the write action's value";
    EXPECT_EQ(ReadSysWord(SW_USER_LEVEL), 3);
  }
}

TEST_F(WordObjects, KeypadEntriesCommitInRangeAndKeepPasswordsOutOfTheLog) {
  // mode, data type, low, high, typed text, commit result, word 10 after (from 0xAAAA).
  struct Row { uint8_t mode, type; uint32_t low, high; const char* typed; int result; uint16_t want; };
  // Limits are inclusive, so 100 passes and 101 is refused. A BCD word has room for four digits:
  // 12345 is refused and 1234 is stored as 0x1234. The signed row stores -20 as 0xFFEC.
  const Row rows[] = {
      {1, DT_UINT16, 0, 100, "100", 0, 100},
      {1, DT_UINT16, 0, 100, "101", -1, 0xAAAA},
      {1, DT_BCD16, 0, 0x9999, "12345", -1, 0xAAAA},
      {1, DT_BCD16, 0, 0x9999, "1234", 0, 0x1234},
      {1, DT_INT16, uint32_t(-50), 50, "-20", 0, uint16_t(-20)},
      {2, DT_UINT16, 0, 9999, "4321", 0, 4321},
  };
  for (const Row& r : rows) {
    Button(r.mode, r.type, r.low, r.high, 0);
    Put32(52, WB_LOG);
    // A value no row expects as a result of typing, so an untouched word cannot be mistaken for a
    // written zero.
    words_[10] = 0xAAAA;
    gLogged = LoggedOp{};
    EXPECT_EQ(Down(), 0) << r.typed;
    EXPECT_EQ(words_[10], 0xAAAA) << "an entry writes nothing at the press";
    EXPECT_EQ(Commit(r.typed), r.result) << r.typed;
    EXPECT_EQ(words_[10], r.want) << r.typed;
    if (r.result != 0) continue;
    // Fatal on purpose, because the checks below look into the data recorded by that one call.
    ASSERT_EQ(gLogged.calls, 1) << r.typed;
    EXPECT_EQ(gLogged.screen, 20);
    if (r.mode == 2) {
      // A password entry still makes its log call, but with no bytes in it, so the log shows that
      // an entry took place without what was typed.
      EXPECT_EQ(gLogged.length, 0u) << "a password leaves no trace in the log";
    } else {
      // "(100)" as a counted 16-bit text.
      ASSERT_GE(gLogged.data.size(), 4u);
      // The first two bytes hold the 16-bit count, so the opening bracket is the third byte.
      EXPECT_EQ(gLogged.data[2], '(');
    }
  }
  // A text entry writes the typed characters padded with zeros to the length.
  Button(1, WB_TEXT_TYPE, 0, 0, 3);
  Put8(98, 6);
  Put32(52, WB_LOG);
  words_[12] = words_[13] = words_[14] = 0x7777;
  gLogged = LoggedOp{};
  // The commit is called without a press before it; the configuration, the state from ObjInit and
  // the input buffer are enough.
  EXPECT_EQ(Commit("AB"), 0);
  // Characters fill a word from its low byte: A is 0x41 and B is 0x42, so word 12 becomes 0x4241.
  EXPECT_EQ(words_[12], 'A' | 'B' << 8);
  EXPECT_EQ(words_[13], 0);
  EXPECT_EQ(std::memcmp(&words_[12], "AB\0\0\0\0", 6), 0);
  EXPECT_EQ(gLogged.kind, 1);
  // The log gets the two typed characters, not the six zero-padded bytes that went to the device.
  EXPECT_EQ(std::string(gLogged.data.begin(), gLogged.data.end()), "AB");
}

TEST_F(WordObjects, StepThroughNumericEntryIsRefusedWhileItsWriteIsPending) {
  // A numeric entry at object index 1 on word 20, its value 40, limits 0..100.
  uint8_t* ne = Body() + kCfg2;
  constexpr NumFormat kFormat{DT_UINT16, 0, 1, 0, 5, 0, 5, 5};
  const uint16_t neType = OBJ_NUMERIC_ENTRY;
  std::memcpy(ne, &neType, 2);
  std::memcpy(ne + 68, &kFormat, 8);
  const uint16_t desc = 4, own = 1;
  // Points the entry at descriptor 4, hence word 20, while the button keeps descriptor 0 and word
  // 10. A result in word 20 thus shows that the step went through the entry.
  std::memcpy(ne + 124, &desc, 2);
  std::memcpy(ne + 126, &own, 2);
  Button(3, DT_UINT16, 7, 0, 0);
  Put32(52, WB_STEP_ENTRY);
  // Index of the numeric entry in the screen's object list, so the order of the two entries below
  // matters.
  Put16(102, 1);
  alignas(16) static std::array<uint8_t, 512> neState;
  // The array is static, so it would keep its contents if the test were repeated in one process.
  neState.fill(0);
  ObjEntry entries[2] = {ObjEntry{OBJ_WORD_BUTTON, 0, cfg_, state_.data(), 0, 0},
                         ObjEntry{OBJ_NUMERIC_ENTRY, 0, ne, neState.data(), 0, 0}};
  rec_.objs = entries;
  rec_.objCount = 2;
  SetCurrentScr(&rec_);
  auto* es = reinterpret_cast<NumericEntryState*>(neState.data());
  // The entry is not run through ObjInit, so the value, the limits and the visible and enabled
  // marks the step depends on are set by hand.
  es->value = 40, es->status = 0, es->visible = 1, es->enable.enabled = 1, es->low = 0, es->high = 100;
  EXPECT_EQ(Down(), 0);
  // 40 + 7 = 47 is within the entry's 0 to 100. The button's own limit is 0 here and plays no part
  // in the result.
  EXPECT_EQ(words_[20], 47);
  Up();
  es->req = 1;  // its own write still in flight
  // Removes the 47 of the first press, so a write that slipped through would show.
  words_[20] = 0;
  EXPECT_EQ(Down(), -1);
  EXPECT_EQ(words_[20], 0);
  es->req = 0;
  SetCurrentScr(nullptr);
  // The list is a local array, so the screen record must drop it before the function returns.
  rec_.objs = nullptr;
  rec_.objCount = 0;
}

TEST_F(WordObjects, HeldStepRepeatsAfterTheDelayThenAtTheInterval) {
  Button(3, DT_UINT16, 1, 1000, 1);
  Put16(108, 450);  // repeat delay
  Put16(74, 200);   // repeat interval
  words_[11] = 0;
  EXPECT_EQ(Down(), 0);
  EXPECT_EQ(words_[11], 1) << "a step at the press";
  // The engine's 100-ms repeat calls: the delay of 450 ms takes effect at the fifth.
  std::vector<int> steppedAt;
  // Calls come at 100 ms steps after the press. 100 to 400 are short of the 450 ms delay, 500
  // passes it, and with an interval of 200 ms the next steps fall at 700, 900 and 1100: ticks 5,
  // 7, 9 and 11.
  for (int tick = 1; tick <= 12; ++tick) {
    plat::AdvanceVirtualClock(100);
    const uint16_t before = words_[11];
    TouchRepeat_WordButton(cfg_, state_.data());
    if (words_[11] != before) steppedAt.push_back(tick);
  }
  EXPECT_EQ(steppedAt, (std::vector<int>{5, 7, 9, 11}));
  EXPECT_EQ(Up(), 0);
  // The release-acting variant never repeats.
  Put32(52, WB_ON_RELEASE);
  const uint16_t before = words_[11];
  // A full second is longer than both the delay and the interval, so lack of time cannot explain
  // an unchanged word.
  plat::AdvanceVirtualClock(1000);
  TouchRepeat_WordButton(cfg_, state_.data());
  EXPECT_EQ(words_[11], before);
}

// ---- Word lamp ------------------------------------------------------------------------------------
TEST_F(WordObjects, WordLampStatesByValueKindAndTheUnknownState) {
  // kind, data type, n, table, value, state index.
  struct Row { uint8_t kind, type; uint16_t n; std::vector<uint32_t> table; uint32_t value; uint16_t want; };
  // Four states cover the values 0 to 3, so 4 has none. In the bit position kind, 0x4 has bit 2
  // set and gives state 2. A table needs an exact match: 30 is the entry at index 2, while 25 is
  // not rounded to a neighbour.
  const Row rows[] = {
      {VALUE_FORMAT_NUMBER, DT_UINT16, 4, {}, 2, 2},
      {VALUE_FORMAT_NUMBER, DT_UINT16, 4, {}, 4, NO_STATE_INDEX},
      {VALUE_FORMAT_BIT, DT_UINT16, 2, {}, 1, 1},
      {VALUE_FORMAT_BIT_POS, DT_UINT16, 4, {}, 0x4, 2},
      {VALUE_FORMAT_TABLE, DT_UINT16, 3, {10, 20, 30}, 30, 2},
      {VALUE_FORMAT_TABLE, DT_UINT16, 3, {10, 20, 30}, 25, NO_STATE_INDEX},
  };
  for (const Row& r : rows) {
    std::memset(cfg_, 0, 160);
    Put16(0, OBJ_WORD_LAMP);
    Put8(52, r.type);
    Put8(53, r.kind);
    Put16(72, r.n);
    for (uint16_t i = 0; i < r.n; ++i) Put32(84 + 4 * i, 100 + i);
    // Position of the value table within the configuration. With four states the values from 84 on
    // end at 100, so the table at 120 does not collide with them.
    Put16(80, 120);
    for (size_t i = 0; i < r.table.size(); ++i) Put32(120 + 4 * i, r.table[i]);
    ObjInit(ObjEntry{OBJ_WORD_LAMP, 0, cfg_, state_.data(), 0, 0});
    auto& st = *reinterpret_cast<WordLampState*>(state_.data());
    EXPECT_EQ(st.stateIndex, NO_STATE_INDEX);
    // The first data asks for a redraw even when it maps to no state, as in the rows expecting
    // NO_STATE_INDEX; what counts is that a value has arrived.
    EXPECT_EQ(Notify_WordLamp(cfg_, state_.data(), EV_DATA, &r.value, 4), REDRAW_VALUE);
    EXPECT_EQ(st.stateIndex, r.want) << int(r.kind) << " " << r.value;
    EXPECT_EQ(Notify_WordLamp(cfg_, state_.data(), EV_DATA, &r.value, 4), REDRAW_NONE) << "the same value again";
  }
  // A lamp whose shapes run past the end of the project keeps only the states that fit.
  uint8_t* end = Body() + kBody - 92;
  // 92 bytes are the 84 before the per-state values plus room for two of them. The configuration
  // claims 1000 states, but only 0 and 1 lie inside the project: value 5 finds no state and value
  // 1 does.
  std::memset(end, 0, 92);
  end[0] = OBJ_WORD_LAMP;
  end[53] = VALUE_FORMAT_NUMBER;
  const uint16_t many = 1000;
  std::memcpy(end + 72, &many, 2);
  ObjInit(ObjEntry{OBJ_WORD_LAMP, 0, end, state_.data(), 0, 0});
  const uint32_t v = 5;
  Notify_WordLamp(end, state_.data(), EV_DATA, &v, 4);
  EXPECT_EQ(reinterpret_cast<WordLampState*>(state_.data())->stateIndex, NO_STATE_INDEX);
  const uint32_t one = 1;
  Notify_WordLamp(end, state_.data(), EV_DATA, &one, 4);
  EXPECT_EQ(reinterpret_cast<WordLampState*>(state_.data())->stateIndex, 1);
}

// ---- Multi-action button ----------------------------------------------------------------------------
class MultiAction : public WordObjects {
 protected:
  // One action in a form easy to write in a test. Build spreads it over a record: a4 to a7 go to
  // bytes 4 to 7, while desc and v16 are copied just for the kinds that use them.
  struct Action { uint16_t kind; uint8_t a4 = 0, a5 = 0, a6 = 0, a7 = 0; uint16_t desc = 0; uint32_t v16 = 0; };
  // The mode decides the operation: 0 sets the bit, 1 clears it and 4 is the toggle. Descriptor 6
  // + bit is one that Build prepares, so bit must be 0 to 4.
  static Action BitOn(uint8_t mode, uint8_t bit) { return {MA_BIT, mode, 0, 0, 0, uint16_t(6 + bit)}; }
  // The time is split into low and high byte: 500 is 0x01F4, so a4 becomes 0xF4 and a5 becomes 1.
  static Action Wait(uint16_t ms) { return {MA_WAIT, uint8_t(ms), uint8_t(ms >> 8)}; }
  static Action WordConst(uint32_t v) { return {MA_WORD, 0, 0, 0, 0, 0, v}; }
  static Action Screen(uint16_t target) { return {MA_SCREEN, 0, 0, uint8_t(target), uint8_t(target >> 8)}; }

  // Descriptors 6 + b: bit b of word 13; one list per state.
  void Build(const std::vector<std::vector<Action>>& lists, uint16_t options = 0, uint8_t confirm = 0) {
    for (uint8_t b = 0; b < 5; ++b) {
      uint8_t* d = Body() + kDescs + dad::kSize * (6 + b);
      d[dad::kAccess] = dad::ACCESS_WRITE;
      dad::SetU16(d, dad::kDevType, 256);
      dad::SetU32(d, dad::kAddress, 13);
      d[dad::kBit] = b;
      dad::SetU16(d, dad::kCount, 1);
    }
    // Also removes fields that a test set after an earlier Build, so such fields must be put in
    // again each time.
    std::memset(cfg_, 0, 1024);
    Put16(0, OBJ_MULTI_ACTION);
    const int32_t frame[4] = {10, 10, 109, 49};
    std::memcpy(cfg_ + 4, frame, 16);
    std::memcpy(cfg_ + 20, frame, 16);
    std::memcpy(cfg_ + 48, frame, 16);
    Put8(67, DT_UINT16);
    Put16(68, options);
    Put16(70, 0);
    Put8(75, confirm);
    Put16(82, 65535);
    const uint16_t n = uint16_t(lists.size());
    Put16(84, n);
    // Behind the 96 fixed bytes come n values of 4 bytes, then n list lengths of 4 bytes, then the
    // records of all lists back to back. With three states the lengths start at 108 and the
    // records at 120.
    size_t at = 96 + 8 * size_t(n);
    for (uint16_t i = 0; i < n; ++i) {
      Put32(96 + 4 * i, 200 + i);
      Put32(96 + 4 * n + 4 * i, uint32_t(lists[i].size()));
      for (const Action& a : lists[i]) {
        uint8_t* p = cfg_ + at;
        std::memcpy(p, &a.kind, 2);
        p[4] = a.a4, p[5] = a.a5, p[6] = a.a6, p[7] = a.a7;
        // The descriptor's place depends on the kind: byte 8 for a bit action, byte 6 for a word
        // action.
        if (a.kind == MA_BIT) std::memcpy(p + 8, &a.desc, 2);
        if (a.kind == MA_WORD) {
          const uint16_t d = 0;
          std::memcpy(p + 6, &d, 2);
          p[8] = DT_UINT16;
          std::memcpy(p + 16, &a.v16, 4);
        }
        at += MULTI_ACTION_RECORD;
      }
    }
    // A second Build in the same test must release the running object before ObjInit reuses
    // state_. On the first call there is nothing to release and ma_ is still false.
    if (ma_) Release_MultiActionButton(cfg_, state_.data());
    ObjInit(ObjEntry{OBJ_MULTI_ACTION, 0, cfg_, state_.data(), 0, 0});
    ma_ = true;
  }
  MultiActionState& Ma() { return *reinterpret_cast<MultiActionState*>(state_.data()); }
  int32_t MDown() { return TouchDown_MultiActionButton(20, 20, cfg_, state_.data()); }
  int32_t MUp() { return TouchUp_MultiActionButton(20, 20, cfg_, state_.data()); }
  void Tick() { Tick_MultiActionButton(cfg_, state_.data(), TICK_10MS); }
  // Sends two bytes to match the DT_UINT16 that Build puts in the configuration.
  void Data(uint16_t v) { Notify_MultiActionButton(cfg_, state_.data(), EV_DATA, &v, 2); }
  int Bit(unsigned b) const { return (words_[13] >> b) & 1; }
};

TEST_F(MultiAction, WaitSplitsTheListAndThePressedLookLastsUntilEndAndRelease) {
  Build({{BitOn(0, 2), Wait(500), BitOn(1, 2)}});
  EXPECT_EQ(Ma().stateIndex, 0) << "one state needs no device data";
  EXPECT_EQ(MDown(), 21);
  EXPECT_EQ(Bit(2), 1);
  // A list held up by a wait keeps one panel state entry; the entry goes away when the list ends.
  EXPECT_EQ(GetPanelStateCount(), 1);
  int ticks = 0;
  // The cap of 200 ticks ends the loop if the bit is never cleared, and the range check below then
  // fails instead of the test hanging.
  while (Bit(2) == 1 && ticks < 200) {
    Tick();
    ++ticks;
  }
  // 500 ms in ticks of 10 ms is 50, with one tick of tolerance either way.
  EXPECT_GE(ticks, 49);
  EXPECT_LE(ticks, 51);
  EXPECT_EQ(Ma().running, 0);
  EXPECT_EQ(GetPanelStateCount(), 0);
  EXPECT_EQ(Ma().flags & FLAG_PRESSED, FLAG_PRESSED) << "the finger is still down";
  EXPECT_EQ(MUp(), 0);
  EXPECT_EQ(Ma().flags & FLAG_PRESSED, 0);
  // Released during the wait: the look stays until the list ends.
  words_[13] = 0;
  EXPECT_EQ(MDown(), 21);
  EXPECT_EQ(MUp(), 0);
  EXPECT_EQ(Ma().flags & FLAG_PRESSED, FLAG_PRESSED);
  // 60 ticks are 600 ms, enough to pass the 500 ms wait and finish the list.
  for (int i = 0; i < 60; ++i) Tick();
  EXPECT_EQ(Ma().flags & FLAG_PRESSED, 0);
  EXPECT_EQ(Bit(2), 0);
}

TEST_F(MultiAction, ScreenActionEndsTheListAfterTheClosingSteps) {
  Build({{BitOn(0, 1), Screen(3), BitOn(0, 4)}}, OBJOPT_LOG | OBJOPT_LOGIN | 0x0004);
  // Set after Build, which clears the block. Level 6 is what the login is expected to leave in the
  // user level word.
  Put8(78, 6);
  Put16(82, 5);  // the write action on word 21
  Put8(80, 0);
  words_[13] = 0;
  words_[21] = 0;
  EXPECT_EQ(MDown(), 20) << "ended by the screen action";
  EXPECT_EQ(Bit(1), 1);
  EXPECT_EQ(Bit(4), 0) << "the action behind the screen action never runs";
  // The write action, the log entry and the login still take place although the list was cut short
  // at the screen action.
  EXPECT_EQ(words_[21] & 0xFF, 1);
  EXPECT_EQ(gLogged.calls, 1);
  EXPECT_EQ(gLogged.screen, 20);
  EXPECT_EQ(ReadSysWord(SW_USER_LEVEL), 6);
  EXPECT_EQ(Ma().running, 0);
  EXPECT_EQ(GetPanelStateCount(), 0);
}

TEST_F(MultiAction, StatesListsToggleAndConfirmation) {
  // Three states: the data selects the list; no data or a value without a state runs nothing.
  Build({{WordConst(100)}, {WordConst(200)}, {WordConst(300)}});
  words_[10] = 0;
  // A press gives 21 even when there is no state to choose a list by, so the return value alone
  // does not tell whether anything ran.
  EXPECT_EQ(MDown(), 21);
  MUp();
  EXPECT_EQ(words_[10], 0) << "unknown state";
  EXPECT_EQ(GetPanelStateCount(), 0);
  Data(2);
  EXPECT_EQ(Ma().stateIndex, 2);
  EXPECT_EQ(MDown(), 21);
  MUp();
  EXPECT_EQ(words_[10], 300);
  // Three states accept 0 to 2; 7 falls outside and takes the button back to the unknown state.
  Data(7);
  EXPECT_EQ(Ma().stateIndex, NO_STATE_INDEX);
  words_[10] = 0;
  MDown();
  MUp();
  EXPECT_EQ(words_[10], 0);
  // Toggle mode writes 1 every time.
  Build({{BitOn(4, 3)}});
  for (int i = 0; i < 3; ++i) {
    // Cleared each round, so a 1 found afterwards comes from this press. A button that alternated
    // by its own memory would give 0 in the second round.
    words_[13] = 0;
    EXPECT_EQ(MDown(), 21);
    EXPECT_EQ(Bit(3), 1) << i;
    MUp();
  }
  // With a confirmation the press runs nothing; the accepted confirmation runs the list.
  Build({{WordConst(55)}}, 0, 1);
  words_[10] = 0;
  EXPECT_EQ(MDown(), 21);
  EXPECT_EQ(words_[10], 0);
  EXPECT_EQ(GetPanelStateCount(), 0);
  // Stands for the operator accepting the confirmation, and this call is what runs the list.
  QueueTouchAction(cfg_, state_.data());
  EXPECT_EQ(words_[10], 55);
  EXPECT_EQ(GetPanelStateCount(), 0);
}

TEST_F(MultiAction, PressesDuringARunKeepThePanelStateDepthAndTheStartedList) {
  Build({{Wait(500), WordConst(1)}, {Wait(500), WordConst(2)}});
  Data(0);
  words_[10] = 0;
  EXPECT_EQ(MDown(), 21);
  MUp();
  EXPECT_EQ(GetPanelStateCount(), 1);
  // No tick is given in this loop, so the list stays in its wait. Presses and confirmed actions
  // arriving then must not start it again, or the count would climb with each round.
  for (int i = 0; i < 70; ++i) {
    EXPECT_EQ(MDown(), 21);
    MUp();
    QueueTouchAction(cfg_, state_.data());
  }
  EXPECT_EQ(GetPanelStateCount(), 1) << "one entry per started list";
  Data(1);  // the state changes during the wait
  for (int i = 0; i < 60; ++i) Tick();
  // The second list would have written 2, so a 1 proves that the new state did not redirect the
  // running list.
  EXPECT_EQ(words_[10], 1) << "the list chosen at the start ran to its end";
  EXPECT_EQ(GetPanelStateCount(), 0);
}

TEST_F(MultiAction, LevelChangesTheEnableStateAndADisabledPressAsksForALogin) {
  // Enable record 1: the user level alone, level 3.
  uint8_t* en = Body() + kEnable + 8;
  // Enable records are 8 bytes long, so record 1 starts 8 bytes after kEnable.
  en[0] = 2, en[2] = 3;
  WriteSysWord(SW_USER_LEVEL, 0);
  for (const uint16_t options : {uint16_t(0), uint16_t(OBJOPT_AREA)}) {
    Build({{WordConst(5)}}, options);
    Put16(88, 1);
    // Build has already run ObjInit without the enable record, so the object is released and
    // initialised again for its enable state to be worked out from record 1.
    Release_MultiActionButton(cfg_, state_.data());
    ObjInit(ObjEntry{OBJ_MULTI_ACTION, 0, cfg_, state_.data(), 0, 0});
    EXPECT_EQ(Ma().enable.enabled, 0);
    words_[10] = 0;
    EXPECT_EQ(MDown(), 5) << "a login by the level";
    // The refused press leaves the level it needs, 3, in this system word for the login.
    EXPECT_EQ(ReadSysWord(297), 3);
    EXPECT_EQ(words_[10], 0);
    WriteSysWord(SW_USER_LEVEL, 3);
    // The first notice after the level rises turns the button on and asks for a redraw, whose
    // extent depends on the area option; a second notice at the same level changes nothing.
    EXPECT_EQ(Notify_MultiActionButton(cfg_, state_.data(), EV_USER_LEVEL, nullptr, 0),
              options ? REDRAW_AREA : REDRAW_FULL);
    EXPECT_EQ(Notify_MultiActionButton(cfg_, state_.data(), EV_USER_LEVEL, nullptr, 0), REDRAW_NONE);
    EXPECT_EQ(MDown(), 21);
    MUp();
    EXPECT_EQ(words_[10], 5);
    // Back below the required level, so the second pass also starts disabled.
    WriteSysWord(SW_USER_LEVEL, 0);
  }
}

TEST_F(MultiAction, ListsOutsideTheImageRunNothing) {
  // A button at the end of the project whose second list claims more records than remain.
  uint8_t* end = Body() + kBody - (96 + 16 + 24);
  // Room for the 96 fixed bytes, two states at 8 bytes each and a single 24-byte record, which
  // ends exactly at the end of the body.
  std::memset(end, 0, 96 + 16 + 24);
  end[0] = OBJ_MULTI_ACTION;
  end[67] = DT_UINT16;
  const uint16_t n = 2, none = 65535;
  std::memcpy(end + 82, &none, 2);
  std::memcpy(end + 84, &n, 2);
  // The first list's one record fits, while the second claims 500 where nothing remains.
  const uint32_t lens[2] = {1, 500};
  std::memcpy(end + 104, lens, 8);
  const uint16_t word = MA_WORD;
  std::memcpy(end + 112, &word, 2);
  end[112 + 8] = DT_UINT16;
  const uint32_t v = 9;
  std::memcpy(end + 112 + 16, &v, 4);
  // Redirects the helpers, and the release in TearDown, to this button.
  cfg_ = end;
  ObjInit(ObjEntry{OBJ_MULTI_ACTION, 0, end, state_.data(), 0, 0});
  ma_ = true;
  Data(1);
  words_[10] = 0;
  EXPECT_EQ(MDown(), 21);
  MUp();
  EXPECT_EQ(words_[10], 0);
  EXPECT_EQ(GetPanelStateCount(), 0);
  // The faulty second list does not disable the button: state 0 still runs its record. That
  // record's descriptor index is 0 from the clearing, so the 9 goes to word 10.
  Data(0);
  EXPECT_EQ(MDown(), 21);
  MUp();
  EXPECT_EQ(words_[10], 9);
}

}  // namespace
