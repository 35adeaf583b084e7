// The recipe selector over a recipe block in panel memory, on configurations the project writer
// builds: the list order against Python's stable sort, renames at run time, the typed-name
// commit, touches that set the current record, and scrolling through a real scroll bar.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/recipe_selector.h"
#include "engine/objects/scroll_bar.h"
#include "include/kernel_services.h"
#include "include/msg_id.h"
#include "kq3_obj_rcpsel.h"
#include "kq3_obj_scroll.h"
#include "platform/text.h"
#include "project_records.h"
#include "support/python_lines.h"

// The operation log as a recorder.
struct LoggedOp {
  int calls = 0;
  uint16_t screen = 0, object = 0;
  uint8_t kind = 0;
  std::vector<uint8_t> data;
};
// Sits outside the anonymous namespace, like LogOperation itself, so that the selector's calls
// from its own source file link to this recorder.
LoggedOp gLogged;
void LogOperation(uint16_t screen, uint16_t object, uint32_t length, const void* data, uint8_t kind) {
  ++gLogged.calls;
  gLogged.screen = screen, gLogged.object = object, gLogged.kind = kind;
  const auto* d = static_cast<const uint8_t*>(data);
  // A null data pointer leaves an empty vector whatever length says, so the recorder reads nothing
  // in that case.
  gLogged.data.assign(d, d + (d ? length : 0));
}

// The drop-down's pop-up as a recorder.
struct PopupCall {
  int calls = 0;
  uint16_t type = 0;
  const uint8_t* cfg = nullptr;
  uint8_t *state = nullptr, *owner = nullptr;
};
PopupCall gPopup;
// The two unnamed coordinates are dropped; the tests check only which object asked for the pop-up
// and with which configuration and state.
void OpenObjPopup(uint16_t type, const uint8_t* cfg, uint8_t* state, int32_t, int32_t, uint8_t* ownerState) {
  ++gPopup.calls;
  gPopup.type = type, gPopup.cfg = cfg, gPopup.state = state, gPopup.owner = ownerState;
}

namespace {

std::vector<void*> gPosted;
// Returns KN_POST_STORED so that the sender takes the record as queued. Nothing consumes it, so a
// test can read the record through the kept pointer.
int RecPost(MsgQueueBlk*, void* rec) {
  gPosted.push_back(rec);
  return KN_POST_STORED;
}

constexpr unsigned kBlock = 3;
// Width and place are in 16-bit words but the length is in 8-bit characters: a record has words 0
// to 7, and the eight name characters fill words 2 to 5.
constexpr uint16_t kWidth = 8, kNameWord = 2, kNameLen = 8;

class RecipeSelector : public ::testing::Test {
 protected:
  // Offsets from Body(): the field table at 2048, the selector's configuration at 4096. The scroll
  // bar test puts its bar at 8192, so a new structure needs a place clear of these.
  static constexpr size_t kHeader = kq3::hdr::kSize, kBody = 16384, kFields = 2048, kCfg = 4096;

  void SetUp() override {
    image_.assign(kHeader + kBody, 0);
    const uint32_t bodySize = kBody, model = 4096;
    // The body size and the model offset go into the image before Open is called on it; the
    // assertion stops the test if Open refuses.
    std::memcpy(image_.data() + kq3::hdr::kNByte, &bodySize, 4);
    std::memcpy(Body() + kq3::body::kModelInfo, &model, 4);
    std::u16string why;
    ASSERT_TRUE(CurrentProjectMem().Open(Body(), nullptr, nullptr, &why)) << plat::Utf16ToUtf8(why);
    // The image base, the kernel services and the recipe block are process-wide, so their old
    // values are kept here and put back by TearDown for the tests that follow.
    savedBase_ = PtrTable.slot[PPT_IMAGE_BASE];
    PtrTable.slot[PPT_IMAGE_BASE] = reinterpret_cast<uintptr_t>(Body());
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size() * 2);
    savedKernel_ = KernelServices;
    queues_.fill(nullptr);
    // Only a non-null address is wanted here: RecPost ignores its queue argument, so the int is
    // not read as a queue block.
    queues_[MAIN_TASK_ID] = reinterpret_cast<MsgQueueBlk*>(&queueToken_);
    KernelServices.msgQueues = queues_.data();
    KernelServices.postMsg = RecPost;
    gPosted.clear();
    gLogged = LoggedOp{};
    // Field 0 a number, field 1 the 8-bit name.
    uint8_t* f = Body() + kFields + 36;
    // f points 36 bytes into the table, at field 1. Bytes 4 and 5 take the name's first word
    // within a record, byte 7 its length in characters.
    std::memcpy(f + 4, &kNameWord, 2);
    f[6] = 7, f[7] = kNameLen;
    blockCfg_.fill(0);
    blockCfg_[144] = 2;
    const uint32_t at = kFields;
    // The block configuration refers to the field table by its offset from the image base, not by
    // a pointer.
    std::memcpy(blockCfg_.data() + 148, &at, 4);
    saved_ = RcpBlocks().block[kBlock];
    // 8192 elements of 8 bytes make 65536 bytes. The uint64_t elements give the area the alignment
    // that the cast to RecipeSelectorState in St() needs.
    area_.assign(65536 / 8, 0);
    rec_ = ScrRec{};
    rec_.number = 30;
    rec_.area = reinterpret_cast<uint8_t*>(area_.data());
    rec_.areaBytes = area_.size() * 8;
    // Has to come before any Init: the selector fits its list into the current screen record's
    // areaBytes. The record is held by pointer, so a test can shrink areaBytes later without
    // setting it again.
    SetCurScrRec(&rec_);
    ResetObjMethodTable();
    RegisterRecipeSelector();
    RegisterScrollBarObject();
  }
  void TearDown() override {
    // rec_ belongs to the fixture and dies with it, so the engine must let go of the pointer
    // first.
    SetCurScrRec(nullptr);
    RcpBlocks().block[kBlock] = saved_;
    KernelServices = savedKernel_;
    PtrTable.slot[PPT_IMAGE_BASE] = savedBase_;
    BindSysArea(nullptr, 0);
    ResetObjMethodTable();
  }
  uint8_t* Body() { return image_.data() + kHeader; }
  uint8_t* State() { return rec_.area; }

  // A block of `records` records whose names are `names` (8-bit, zero-padded).
  void Block(const std::vector<std::string>& names, uint32_t records = 0) {
    // With the default 0 the block gets one record per name; a larger count adds records with
    // empty names after them.
    records = std::max<uint32_t>(records, uint32_t(names.size()));
    mem_.assign(size_t(kWidth) * records, 0);
    RcpBlock& k = RcpBlocks().block[kBlock];
    k.buf = mem_.data(), k.width = kWidth, k.records = records;
    // Both are last indexes, not counts: two records give lastWord 15 and lastRecord 1. An empty
    // block would wrap them below zero, so pass at least one name or a record count.
    k.lastWord = kWidth * records - 1, k.lastRecord = records - 1, k.curRecord = 0;
    k.config = blockCfg_.data();
    for (size_t r = 0; r < names.size(); ++r) SetName(uint32_t(r), names[r]);
  }
  void SetName(uint32_t r, const std::string& s) {
    // The zeroed buffer clears what is left of a longer old name; a name over eight characters is
    // cut. For record 3 the copy starts at word 8 * 3 + 2 = 26.
    uint8_t bytes[kNameLen] = {};
    std::memcpy(bytes, s.data(), std::min<size_t>(s.size(), kNameLen));
    std::memcpy(&mem_[size_t(kWidth) * r + kNameWord], bytes, kNameLen);
  }
  // The name of record r changed: the block's notice as the selector receives it.
  int32_t Renamed(uint32_t r, const std::string& s) {
    // The memory is changed before the notice goes out, because the message carries only the place
    // of the change and the selector reads the new name from the block.
    SetName(r, s);
    RcpChangeMsg m{};
    // Four words from word 2 cover exactly the name field.
    m.msgId = MSG_RCP_CHANGED, m.block = kBlock, m.record = r, m.firstWord = kNameWord, m.count = kNameLen / 2;
    return Notify_RecipeSelector(cfg_, State(), 13, &m, 0);
  }
  void Make(kq3w::RecipeSelectorObjDesc d) {
    // Block, field and slot width are set here for every caller, so values given for them in the
    // descriptor are lost.
    d.block = kBlock;
    d.field = 1;
    d.slotWidth = 16;
    const kq3w::EngineObject o = kq3w::RecipeSelectorObject(d);
    std::memcpy(Body() + kCfg, o.config.data(), o.config.size());
    cfg_ = Body() + kCfg;
    // Init builds the list from the block as it is now, so Block has to run first. The area is not
    // cleared between calls; tests that loop over rows initialise over the previous object's
    // state.
    Init_RecipeSelector(cfg_, State());
  }
  kq3w::RecipeSelectorObjDesc List(uint16_t items, bool sorted) {
    kq3w::RecipeSelectorObjDesc d;
    d.flags = 0;  // 8-bit names
    d.rect = {0, 0, 199, 99};
    // The edges are inclusive: 97 - 2 + 1 = 96 pixels, which is 4 * 24.
    d.textRect = std::array<int32_t, 4>{2, 2, 197, 97};  // four lines of 24
    d.lineHeight = 24;
    d.items = items;
    d.sorted = sorted ? 1 : 0;
    return d;
  }
  int32_t Value(uint16_t v) { return Notify_RecipeSelector(cfg_, State(), EV_DATA, &v, 2); }
  const RecipeSelectorState& St() { return *reinterpret_cast<const RecipeSelectorState*>(State()); }
  std::string Item(uint32_t i) {
    // A null text gives an empty string. Each 16-bit unit is narrowed to a char, so unit 0xC8
    // compares equal to the byte "\xC8".
    const uint16_t* t = RecipeSelectorItemText(State(), i);
    std::string s;
    while (t && *t) s.push_back(char(*t++));
    return s;
  }
  std::vector<uint16_t> Order() {
    return std::vector<uint16_t>(St().sortIndex, St().sortIndex + St().items);
  }
  // Names ascend, then the empty ones in record order.
  void ExpectOrdered(const std::vector<std::string>& names) {
    const std::vector<uint16_t> o = Order();
    for (size_t i = 0; i + 1 < o.size(); ++i) {
      const std::string &a = names[o[i]], &b = names[o[i + 1]];
      // Once an empty name appears, each one after it must be empty too, in rising record order.
      // Equal names pass in either order here; the exact lists in the tests pin those.
      if (a.empty()) {
        EXPECT_TRUE(b.empty()) << i;
        EXPECT_LT(o[i], o[i + 1]) << i;
      } else if (!b.empty()) {
        EXPECT_LE(a, b) << i;
      }
    }
  }

  std::vector<uint8_t> image_;
  std::vector<uint64_t> area_;
  std::vector<uint16_t> mem_;
  std::array<uint16_t, 1700> sys_{};
  std::array<uint8_t, 272> blockCfg_{};
  std::array<MsgQueueBlk*, TASK_SLOT_COUNT> queues_{};
  int queueToken_ = 0;
  TaskServiceBlock savedKernel_{};
  RcpBlock saved_{};
  uintptr_t savedBase_ = 0;
  ScrRec rec_{};
  const uint8_t* cfg_ = nullptr;
};

std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) h.push_back(d[c >> 4]), h.push_back(d[c & 15]);
  // An empty name becomes "-", so the space-separated line keeps one token per name; "AB" becomes
  // "4142".
  return h.empty() ? "-" : h;
}

TEST_F(RecipeSelector, SortedOrderMatchesPythonsStableSort) {
  // The fixed seed gives the same 40 sets on every run, so a set number in a failure message can
  // be reproduced.
  std::mt19937 rng(58);
  std::vector<std::vector<std::string>> sets;
  std::vector<std::string> lines;
  for (int s = 0; s < 40; ++s) {
    std::vector<std::string> names(1 + rng() % 30);
    for (std::string& n : names) {
      // About a quarter of the names are empty and the rest have 1 to 8 letters out of three, so
      // equal names and shared prefixes turn up often; without ties a stable sort could not be
      // told from an unstable one.
      const unsigned len = rng() % 4 == 0 ? 0 : 1 + rng() % kNameLen;
      for (unsigned i = 0; i < len; ++i) n.push_back(char('A' + rng() % 3));
    }
    sets.push_back(names);
    std::string line;
    for (const std::string& n : names) line += Hex(n) + " ";
    lines.push_back(line);
  }
  // All the sets go through one Python run, a line for each; the size check below guards the
  // indexing of want.
  const std::vector<std::string> want = tsupport::PythonLines(
      [](const std::string& in, const std::string& out) { return std::vector<std::string>{SORT_ORACLE, in, out}; },
      lines, "sort oracle", DEBIAN_PYTHON3);
  ASSERT_EQ(want.size(), sets.size());
  for (size_t s = 0; s < sets.size(); ++s) {
    Block(sets[s]);
    Make(List(uint16_t(sets[s].size()), true));
    std::string got;
    for (uint16_t r : Order()) got += (got.empty() ? "" : " ") + std::to_string(r);
    EXPECT_EQ(got, want[s]) << "set " << s;
    // The slots follow the order.
    EXPECT_EQ(Item(0), sets[s][Order()[0]] + " (" + std::to_string(Order()[0]) + ")");
  }
}

TEST_F(RecipeSelector, RenamesMoveTheItemToItsPlace) {
  struct Row {
    const char* what;
    uint32_t record;
    std::string name;
    std::vector<uint16_t> want;
  };
  // Names: 0 DD, 1 BB, 2 "", 3 AA, 4 CC, 5 "", 6 BB -> AA(3) BB(1) BB(6) CC(4) DD(0) ""(2) ""(5)
  const std::vector<std::string> start = {"DD", "BB", "", "AA", "CC", "", "BB"};
  // A renamed item goes behind its equals whatever its record number: record 0 renamed to BB lands
  // after 1 and 6, where a fresh stable sort would put it first. Empty names do go by record, so
  // clearing record 4 puts it between 2 and 5.
  const Row rows[] = {
      {"to an existing name: after it", 0, "BB", {3, 1, 6, 0, 4, 2, 5}},
      {"a low record to an existing name", 1, "CC", {3, 6, 4, 1, 0, 2, 5}},
      {"past every name: before the empty ones", 3, "ZZ", {1, 6, 4, 0, 3, 2, 5}},
      {"cleared: among the empty ones by record", 4, "", {3, 1, 6, 0, 2, 4, 5}},
      {"cleared, highest record", 6, "", {3, 1, 4, 0, 2, 5, 6}},
      {"an empty one named", 5, "AB", {3, 5, 1, 6, 4, 0, 2}},
      {"to the front", 0, "A", {0, 3, 1, 6, 4, 2, 5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Block and list are rebuilt for each row, so the renames do not add up.
    Block(start);
    Make(List(7, true));
    ASSERT_EQ(Order(), (std::vector<uint16_t>{3, 1, 6, 4, 0, 2, 5}));
    EXPECT_EQ(Renamed(row.record, row.name), REDRAW_VALUE);
    EXPECT_EQ(Order(), row.want);
    std::vector<std::string> names = start;
    names[row.record] = row.name;
    ExpectOrdered(names);
    for (uint32_t i = 0; i < 7; ++i)
      EXPECT_EQ(Item(i), names[Order()[i]] + " (" + std::to_string(Order()[i]) + ")") << i;
  }
  // A change outside the name field redraws nothing; another block neither.
  Block(start);
  Make(List(7, true));
  RcpChangeMsg m{};
  // Words 0 and 1 end just before the name at word 2.
  m.block = kBlock, m.record = 1, m.firstWord = 0, m.count = 2;
  EXPECT_EQ(Notify_RecipeSelector(cfg_, State(), 13, &m, 0), REDRAW_NONE);
  // The range now touches the name field, so only the block number can make the selector ignore
  // the message.
  m.block = kBlock + 1, m.firstWord = kNameWord;
  EXPECT_EQ(Notify_RecipeSelector(cfg_, State(), 13, &m, 0), REDRAW_NONE);
}

TEST_F(RecipeSelector, SelectionFollowsARenamedLine) {
  Block({"DD", "BB", "", "AA", "CC", "", "BB"});
  Make(List(7, true));
  EXPECT_EQ(Value(0), REDRAW_VALUE);  // DD at line 4, brought into view
  EXPECT_EQ(St().selection, 4);
  EXPECT_EQ(St().top, 1);
  Renamed(0, "A");
  EXPECT_EQ(St().selection, 0);
  EXPECT_EQ(St().top, 0);
  EXPECT_EQ(Value(0), REDRAW_NONE);  // the same value again
  // A whole-block change (a recipe file loaded) rebuilds the list; the current record received
  // stays selected in the new order, and the visibility stays.
  SetName(0, "ZZ");
  RcpChangeMsg whole{};
  // Record 0xFFFFFFFF means the whole block instead of one record.
  whole.block = kBlock, whole.record = 0xFFFFFFFFu;
  EXPECT_EQ(Notify_RecipeSelector(cfg_, State(), 13, &whole, 0), REDRAW_FULL);
  EXPECT_EQ(Order(), (std::vector<uint16_t>{3, 1, 6, 4, 0, 2, 5}));
  EXPECT_EQ(St().selection, 4);
  EXPECT_EQ(St().waiting, 0);
  EXPECT_EQ(St().visible, 1);
  SetName(0, "A");
  Notify_RecipeSelector(cfg_, State(), 13, &whole, 0);
  EXPECT_EQ(St().selection, 0);
  EXPECT_EQ(Value(9), REDRAW_VALUE);  // outside the list
  // 65535 means that no line is selected.
  EXPECT_EQ(St().selection, 65535);
}

TEST_F(RecipeSelector, CommitChoosesExactThenFirstPrefix) {
  struct Row {
    std::vector<std::string> names;
    std::u16string typed;
    int result;
    uint16_t record;  // the current record after
  };
  // In the first row the exact AB at record 5 wins over ABC at record 3, which comes earlier but
  // only starts with the text. Without an exact match the lowest such record wins. ABDE fails
  // because the name must begin with the typed text, not the reverse.
  const Row rows[] = {
      {{"X", "Y", "Z", "ABC", "Q", "AB"}, u"AB", 0, 5},
      {{"X", "ABD", "Y", "ABC"}, u"AB", 0, 1},
      {{"X", "ABD", "Y", "ABC"}, u"ABC", 0, 3},
      {{"X", "ABD"}, u"", -1, 0},
      {{"X", "ABD"}, u"Q", -1, 0},
      {{"X", "ABD"}, u"ABDE", -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(plat::Utf16ToUtf8(row.typed));
    Block(row.names);
    kq3w::RecipeSelectorObjDesc d;
    d.mode = 2;
    d.flags = 0x8;
    d.items = uint16_t(row.names.size());
    Make(d);
    gLogged = LoggedOp{};
    gPosted.clear();
    EXPECT_EQ(ApplyDialogText_RecipeSelector(&rec_, cfg_, State(), row.typed.c_str()), row.result);
    // Block set curRecord to 0, so 0 in the failing rows shows that the commit left it alone.
    EXPECT_EQ(RcpBlocks().block[kBlock].curRecord, row.record);
    EXPECT_EQ(sys_[SW_RCP_CUR_REC + kBlock], row.result == 0 ? row.record : 0);
    EXPECT_EQ(gLogged.calls, row.result == 0 ? 1 : 0);
    EXPECT_TRUE(gPosted.empty());  // the typed path posts no index change
    // sys_ lives through the whole loop, and a failing row expects to find 0 here.
    sys_[SW_RCP_CUR_REC + kBlock] = 0;
  }
}

TEST_F(RecipeSelector, TouchedLineBecomesCurrentAndIsLogged) {
  Block({"DD", "BB", "", "AA", "CC"}, 8);
  kq3w::RecipeSelectorObjDesc d = List(5, true);
  d.flags = 0x8 | 0x2;  // log, numbers from 1
  Make(d);
  Value(0);
  // Line 1 (y 2 + 24 + 5) is BB, record 1.
  EXPECT_EQ(TouchDown_RecipeSelector(10, 31, cfg_, State()), 0);
  EXPECT_EQ(RcpBlocks().block[kBlock].curRecord, 1);
  EXPECT_EQ(sys_[SW_RCP_CUR_REC + kBlock], 1);
  ASSERT_EQ(gPosted.size(), 1u);
  EXPECT_EQ(*static_cast<uintptr_t*>(gPosted[0]), uintptr_t(MSG_RCP_INDEX_CHANGED));
  // The name comes first, then the record number counted from 1 because of flag 0x2: record 1 is
  // logged as 2.
  EXPECT_EQ(std::string(gLogged.data.begin(), gLogged.data.end()), "BB; 2");
  EXPECT_EQ(gLogged.screen, 30);
  EXPECT_EQ(TouchUp_RecipeSelector(10, 31, cfg_, State()), 0);
  // Scrolled to the last page, the fourth line shows item 4.
  Scroll_RecipeSelector(5, cfg_, State(), 0);
  // Five items less four visible lines give a last top of 1.
  EXPECT_EQ(St().top, 1);
  EXPECT_EQ(TouchDown_RecipeSelector(10, 2 + 3 * 24 + 5, cfg_, State()), 0);  // line 4: empty name
  EXPECT_EQ(RcpBlocks().block[kBlock].curRecord, 2);
  Scroll_RecipeSelector(0, cfg_, State(), 0);
  Block({"AA"}, 8);
  Make(List(1, false));
  EXPECT_EQ(TouchDown_RecipeSelector(10, 2 + 24 + 5, cfg_, State()), -1);
  EXPECT_EQ(TouchDown_RecipeSelector(10, 2, cfg_, State()), -1);  // on the top edge
  EXPECT_EQ(RcpBlocks().block[kBlock].curRecord, 0);
}

// The drop-down box opens its list as the object's pop-up on the release, not on the press.
TEST_F(RecipeSelector, DropDownReleaseOpensThePopup) {
  Block({"AA", "BB"}, 4);
  kq3w::RecipeSelectorObjDesc d = List(2, true);
  d.mode = 1;
  Make(d);
  gPopup = PopupCall{};
  EXPECT_EQ(TouchDown_RecipeSelector(10, 10, cfg_, State()), 0);
  EXPECT_EQ(gPopup.calls, 0);
  EXPECT_EQ(TouchUp_RecipeSelector(10, 10, cfg_, State()), 6);
  EXPECT_EQ(gPopup.calls, 1);
  EXPECT_EQ(gPopup.type, OBJ_RECIPE_SELECTOR_TYPE);
  EXPECT_EQ(gPopup.cfg, cfg_);
  // The pop-up shares the selector's own state, which is why state and owner are the same pointer.
  EXPECT_EQ(gPopup.state, State());
  EXPECT_EQ(gPopup.owner, State());
  // A release without a press opens nothing.
  EXPECT_EQ(TouchUp_RecipeSelector(10, 10, cfg_, State()), 0);
  EXPECT_EQ(gPopup.calls, 1);
}

TEST_F(RecipeSelector, ItemTexts) {
  struct Row {
    uint16_t flags;
    std::string name, want;
  };
  // Flag 0x2 counts records from 1 and 0x100 puts the number in front; the two combine. Byte 0xC8
  // shows as a question mark unless 0x80 is set.
  const Row rows[] = {
      {0x0, "AB", "AB (0)"},
      {0x2, "AB", "AB (1)"},
      {0x100, "AB", "(0) AB"},
      {0x102, "AB", "(1) AB"},
      {0x0, "A\xC8", "A? (0)"},
      {0x80, "A\xC8", "A\xC8 (0)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.want);
    Block({row.name});
    kq3w::RecipeSelectorObjDesc d = List(1, false);
    d.flags = row.flags;
    Make(d);
    EXPECT_EQ(Item(0), row.want);
  }
}

TEST_F(RecipeSelector, ScrollCommandsFromTheBar) {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back(std::string(1, char('A' + i)));
  Block(names);
  Make(List(10, false));
  kq3w::ScrollBarDesc bd;
  bd.rect[0] = 200, bd.rect[2] = 219;
  const std::vector<uint8_t> bar = kq3w::BuildScrollBarConfig(bd);
  uint8_t* barCfg = Body() + 8192;
  std::memcpy(barCfg, bar.data(), bar.size());
  std::vector<uint8_t> barState(512, 0);
  auto* bs = reinterpret_cast<ScrollBarState*>(barState.data());
  // Bind receives only the bar's configuration and state, and finds the selector through these two
  // pointers, so they are set first.
  bs->boundCfg = cfg_, bs->boundState = State();
  BindScrollBar_RecipeSelector(barCfg, barState.data());
  ASSERT_EQ(St().barCfg, barCfg);
  // The range is in pixels: 10 items * 24.
  EXPECT_EQ(bs->range, 240);
  struct Row {
    int32_t command, position;
    uint16_t from, want;
  };
  // Commands 1 and 4 move by a page of four lines, 2 and 3 by one line, 0 and 5 go to the ends;
  // top stays within 0 to 10 - 4 = 6. Command 10 takes a pixel position: 72 / 24 = 3.
  const Row rows[] = {
      {0, 0, 5, 0}, {1, 0, 5, 1}, {1, 0, 3, 0}, {2, 0, 3, 2}, {2, 0, 0, 0}, {3, 0, 3, 4},
      {3, 0, 6, 6}, {4, 0, 1, 5}, {4, 0, 5, 6}, {5, 0, 0, 6}, {10, 72, 0, 3}, {10, 0, 4, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const_cast<RecipeSelectorState&>(St()).top = row.from;
    Scroll_RecipeSelector(row.command, cfg_, State(), row.position);
    EXPECT_EQ(St().top, row.want);
    // top is written directly above, which leaves the bar where it was, so its position is checked
    // only when the command really moved the list. Command 10 is left out because there the
    // position is the caller's.
    if (row.command != 10 && row.want != row.from) EXPECT_EQ(bs->position, row.want * 24);
  }
}

TEST_F(RecipeSelector, HostileConfigurationReadsInsideTheBlock) {
  Block({"AA", "BB"});
  kq3w::RecipeSelectorObjDesc d = List(500, true);
  Make(d);
  // The list asks for 500 items but holds no more than the block's two records.
  EXPECT_EQ(St().items, 2);
  // Block and field past what exists.
  d.field = 1, d.slotWidth = 16;
  kq3w::EngineObject o = kq3w::RecipeSelectorObject(d);
  // Bytes 56 and 62 hold the block number and byte 64 the field number, as the valid values
  // written back further down show.
  o.config[56] = 255, o.config[62] = 255, o.config[64] = 99;
  std::memcpy(Body() + kCfg, o.config.data(), o.config.size());
  Init_RecipeSelector(cfg_, State());
  EXPECT_EQ(St().items, 0);
  EXPECT_EQ(St().field, nullptr);
  EXPECT_EQ(TouchDown_RecipeSelector(10, 31, cfg_, State()), -1);
  EXPECT_EQ(ApplyDialogText_RecipeSelector(&rec_, cfg_, State(), u"AA"), -1);
  // A field longer than the last record: names are cut at the block's last word.
  uint8_t* f = Body() + kFields + 36;
  // Record 1's name starts at word 10 and the block ends at word 15, so at most 12 of the 200
  // characters can be read.
  f[7] = 200;
  o.config[56] = kBlock, o.config[62] = kBlock, o.config[64] = 1;
  std::memcpy(Body() + kCfg, o.config.data(), o.config.size());
  Init_RecipeSelector(cfg_, State());
  EXPECT_EQ(St().items, 2);
  EXPECT_EQ(Item(1).substr(0, 2), "BB");
  // A state area with room for one item's slot, then for none.
  rec_.areaBytes = RecipeSelectorStateBytes(1, 16);
  Init_RecipeSelector(cfg_, State());
  EXPECT_EQ(St().items, 1);
  rec_.areaBytes = RecipeSelectorStateBytes(1, 16) - 1;
  Init_RecipeSelector(cfg_, State());
  EXPECT_EQ(St().items, 0);
}

}  // namespace
