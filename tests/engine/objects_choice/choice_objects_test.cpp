// The toggle switch, multi-state switch, option list and radio buttons on configurations the
// project writer builds, placed in a project body: writes land in the panel's own words
// through the real request pool, and the list scrolls through a real scroll bar.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "engine/objects/choice_objects.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/scroll_bar.h"
#include "engine/text/indicator_box.h"
#include "kq3_obj_choice.h"
#include "kq3_obj_scroll.h"
#include "platform/text.h"
#include "project_records.h"
#include "req_slot.h"

// The operation log as a recorder: the last call's length and data.
struct LoggedOp {
  int calls = 0;
  uint32_t length = 0;
  std::vector<uint8_t> data;
};
LoggedOp gLogged;
void LogOperation(uint16_t, uint16_t, uint32_t length, const void* data, uint8_t) {
  ++gLogged.calls;
  gLogged.length = length;
  const auto* d = static_cast<const uint8_t*>(data);
  gLogged.data.assign(d, d + (d ? length : 0));
}

namespace {

constexpr int32_t kKey = -9999, kLong = 9999;

// A counted text as the log receives it (count and characters).
std::vector<uint8_t> Counted(const std::u16string& s) {
  std::vector<uint8_t> b;
  auto put = [&](uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
  put(uint16_t(s.size()));
  for (char16_t ch : s) put(ch);
  return b;
}

kq3w::ObjAddress Word(uint32_t w) {
  kq3w::ObjAddress a;
  a.devType = 0;
  a.address = w;
  return a;
}

class ChoiceObjects : public ::testing::Test {
 protected:
  static constexpr size_t kHeader = kq3::hdr::kSize, kBody = 32768;
  static constexpr size_t kCfg = 4096, kDescs = 30000;

  void SetUp() override {
    image_.assign(kHeader + kBody, 0);
    const uint32_t bodySize = kBody, model = 4096;
    std::memcpy(image_.data() + kq3::hdr::kNByte, &bodySize, 4);
    std::memcpy(Body() + kq3::body::kModelInfo, &model, 4);
    std::u16string why;
    ASSERT_TRUE(CurrentProjectMem().Open(Body(), nullptr, nullptr, &why)) << plat::Utf16ToUtf8(why);
    PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(words_.data());
    PtrTable.slot[PPT_LAST_WORD_AREA0] = words_.size() - 1;
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    InitReqPool();
    ResetObjMethodTable();
    RegisterToggleSwitches();
    RegisterOptionLists();
    RegisterScrollBarObject();
    rec_ = ScrRec{};
    rec_.number = 1;
    rec_.config = Body();
    rec_.devAddrDescs = Body() + kDescs;
    SetCurScrRec(&rec_);
    next_ = kCfg;
    descs_ = 0;
  }
  void TearDown() override {
    SetCurScrRec(nullptr);
    PtrTable.slot[PPT_WORD_AREA0] = 0;
    BindSysArea(nullptr, 0);
    ResetObjMethodTable();
    InitReqPool();
  }
  uint8_t* Body() { return image_.data() + kHeader; }

  // The writer's object placed in the body (at its end when asked), its descriptors written and
  // its indexes patched; the entry joins the screen's object list.
  ObjEntry& Place(kq3w::EngineObject o, bool atEnd = false) {
    const uint16_t index = uint16_t(entries_.size());
    if (o.needs.ownIndexAt) kq3w::PutField(o.config, *o.needs.ownIndexAt, index);
    for (const auto& d : o.needs.descs) {
      uint8_t* p = Body() + kDescs + dad::kSize * descs_;
      std::memset(p, 0, dad::kSize);
      p[dad::kAccess] = dad::ACCESS_WRITE;
      dad::SetU16(p, dad::kDevType, d.address.devType);
      dad::SetU32(p, dad::kAddress, d.address.address);
      p[dad::kBit] = d.address.bit;
      dad::SetU16(p, dad::kCount, d.address.count);
      kq3w::PutField(o.config, d.at, uint16_t(descs_++));
    }
    const size_t at = atEnd ? kDescs - o.config.size() : next_;
    std::memcpy(Body() + at, o.config.data(), o.config.size());
    next_ = (at + o.config.size() + 7) & ~size_t(7);
    states_.emplace_back(std::make_unique<std::array<uint8_t, 512>>());
    entries_.push_back(ObjEntry{o.type, o.flags, Body() + at, states_.back()->data(), 0, 0});
    rec_.objs = entries_.data();
    rec_.objCount = uint16_t(entries_.size());
    return entries_.back();
  }
  void Init(const ObjEntry& e) { ObjInit(e); }
  // The first delivery of a 16-bit value (taken while waiting).
  int32_t Data(const ObjEntry& e, uint32_t v) { return ObjNotify(e.type, e.config, e.state, EV_DATA, &v, 2); }
  int FreeSlots() {
    int n = 0;
    for (int i = 0; i < REQ_POOL_SLOTS; ++i) n += ReqPoolSlotFree(i) ? 1 : 0;
    return n;
  }
  ReqSlot* ReplySlot(uint32_t data) {
    ReqSlot* s = AllocReqSlotAddr(4);
    std::memcpy(s->data, &data, 4);
    return s;
  }

  std::vector<uint8_t> image_;
  std::array<uint16_t, 64> words_{};
  std::array<uint16_t, 1600> sys_{};
  std::vector<std::unique_ptr<std::array<uint8_t, 512>>> states_;
  std::vector<ObjEntry> entries_ = [] {
    std::vector<ObjEntry> v;
    v.reserve(8);
    return v;
  }();
  ScrRec rec_{};
  size_t next_ = 0, descs_ = 0;
};

kq3w::ToggleSwitchDesc Toggle() {
  kq3w::ToggleSwitchDesc d;
  d.rect = {0, 0, 99, 39};
  d.address.devType = 256;  // bit 3 of word 10
  d.address.address = 10;
  d.address.bit = 3;
  return d;
}

TEST_F(ChoiceObjects, ToggleConfirmationPressesMovedOutGiveTheirSlotsBack) {
  kq3w::ToggleSwitchDesc d = Toggle();
  d.confirmKind = 1;
  ObjEntry& e = Place(kq3w::ToggleSwitchObject(d));
  Init(e);
  Data(e, 0);
  ASSERT_EQ(FreeSlots(), REQ_POOL_SLOTS);
  for (int i = 0; i < 33; ++i) {
    ASSERT_EQ(TouchDown_ToggleSwitch(5, 5, e.config, e.state), 0) << "press " << i;
    EXPECT_EQ(TouchMove_ToggleSwitch(500, 500, e.config, e.state), 4);
  }
  EXPECT_EQ(FreeSlots(), REQ_POOL_SLOTS);
  EXPECT_EQ(words_[10], 0) << "a press waiting for its confirmation writes nothing";
  // An accepted confirmation writes the prepared inverse and frees the slot.
  ASSERT_EQ(TouchDown_ToggleSwitch(5, 5, e.config, e.state), 0);
  SendWrite_ToggleSwitch(&rec_, e.config, e.state, 1);
  EXPECT_EQ(words_[10], 1u << 3);
  EXPECT_EQ(FreeSlots(), REQ_POOL_SLOTS);
  // Without a confirmation the press writes at once.
  const_cast<uint8_t*>(e.config)[49] = 0;
  words_[10] = 0;
  Init(e);
  Data(e, 0);
  EXPECT_EQ(TouchDown_ToggleSwitch(5, 5, e.config, e.state), 0);
  EXPECT_EQ(words_[10], 1u << 3);
  EXPECT_EQ(FreeSlots(), REQ_POOL_SLOTS);
}

TEST_F(ChoiceObjects, ToggleLogsOnOffAndItsReplacingMacroWritesNothing) {
  kq3w::ToggleSwitchDesc d = Toggle();
  d.options = 0x0008;
  ObjEntry& e = Place(kq3w::ToggleSwitchObject(d));
  for (uint32_t v : {1u, 0u}) {
    ReqSlot* s = ReplySlot(v);
    OnReply_ToggleSwitch(e.config, s);
    FreeReqSlot(s);
    EXPECT_EQ(gLogged.data, Counted(v ? u"(ON)" : u"(OFF)"));
    EXPECT_EQ(gLogged.length, v ? 10u : 12u);
  }
  kq3w::ToggleSwitchDesc m = Toggle();
  m.options = 0x0004;
  m.macros = {0, 64};
  std::vector<uint8_t> macros(128, 0);
  rec_.macroBlock = macros.data();
  ObjEntry& t = Place(kq3w::ToggleSwitchObject(m));
  Init(t);
  Data(t, 0);
  EXPECT_EQ(TouchDown_ToggleSwitch(5, 5, t.config, t.state), 0);
  EXPECT_EQ(words_[10], 0) << "the macro for writing 1 replaces the write";
  EXPECT_EQ(FreeSlots(), REQ_POOL_SLOTS) << "a macro that did not start gives its slot back";
}

kq3w::MultiStateSwitchDesc Multi(size_t n, uint8_t kind) {
  kq3w::MultiStateSwitchDesc d;
  d.rect = {0, 0, 20 * int32_t(n) + 9, 39};
  d.kind = kind;
  d.address = Word(12);
  for (size_t i = 0; i < n; ++i) d.segments.push_back({{int32_t(20 * i), 0, int32_t(20 * i + 18), 39}, 0});
  return d;
}

TEST_F(ChoiceObjects, MultiStateSwitchStepsWrapsAndLogsItsState) {
  struct Row { uint8_t kind; bool waiting; uint16_t shown; uint16_t want; };
  // n = 3 from state 2 and from no state write state 0; kind 2 on a 16-bit type is the word 0x0001.
  const Row rows[] = {{1, false, 2, 0}, {1, true, 0, 0}, {2, false, 0x0004, 0x0001}, {2, true, 0, 0x0001},
                      {1, false, 0, 1}};
  for (const Row& r : rows) {
    entries_.clear();
    ObjEntry& e = Place(kq3w::MultiStateSwitchObject(Multi(3, r.kind)));
    Init(e);
    words_[12] = 0x7777;
    if (!r.waiting) Data(e, r.shown);
    auto* st = reinterpret_cast<MultiStateSwitchState*>(e.state);
    if (r.waiting) st->waiting = 0;  // data came but matched no state
    EXPECT_EQ(TouchDown_MultiStateSwitch(5, 5, e.config, e.state), 0);
    EXPECT_EQ(words_[12], r.want) << int(r.kind) << " from " << r.shown;
  }
  // State 12 logs "(S12)": five characters, 12 bytes.
  kq3w::MultiStateSwitchDesc d = Multi(13, 1);
  d.options = 0x0008;
  ObjEntry& e = Place(kq3w::MultiStateSwitchObject(d));
  ReqSlot* s = ReplySlot(12);
  OnReply_MultiStateSwitch(e.config, s);
  FreeReqSlot(s);
  EXPECT_EQ(gLogged.length, 12u);
  EXPECT_EQ(gLogged.data, Counted(u"(S12)"));
  Init(e);
  EXPECT_EQ(ObjNotify(e.type, e.config, e.state, 7, nullptr, 0), 1) << "kept: other events answer 1";
}

kq3w::OptionListDesc List(uint8_t style, size_t n, uint16_t options = 0) {
  kq3w::OptionListDesc d;
  d.rect = d.frame.appearance.emplace(std::array<int32_t, 4>{10, 100, 200, 299});
  d.style = style;
  d.options = options;
  d.listRect = {10, 100, 200, 299};
  d.address = Word(14);
  d.items.assign(n, 0);
  d.listStyle.rowHeight = 20;
  return d;
}

TEST_F(ChoiceObjects, StateButtonSteppingModes) {
  struct Row { uint16_t options; uint16_t n, from, want; };
  const Row rows[] = {{0x0000, 3, 2, 0}, {0x0000, 3, 0, 1}, {0x0080, 3, 2, 2}, {0x0080, 3, 1, 2},
                      {0x4000, 3, 0, 2}, {0x4000, 3, 2, 1}, {0x4080, 3, 0, 0}, {0x4080, 3, 2, 1},
                      {0x8000, 1, 0, 0}, {0xC080, 1, 0, 0}, {0x0000, 1, 0, 0}};
  for (const Row& r : rows) {
    entries_.clear();
    ObjEntry& e = Place(kq3w::OptionListObject(List(0, r.n, r.options)));
    Init(e);
    Data(e, r.from);
    EXPECT_EQ(NextState_OptionList(e.config, e.state), r.want) << std::hex << r.options << " from " << r.from;
  }
  // Bouncing, n = 3 from 0: touches write 1, 2, 1, 0, 1; 0x0080 at the last writes it again.
  entries_.clear();
  ObjEntry& b = Place(kq3w::OptionListObject(List(0, 3, 0x8000)));
  Init(b);
  Data(b, 0);
  std::vector<uint16_t> written;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(TouchDown_OptionList(15, 105, b.config, b.state), 0);
    written.push_back(words_[14]);
  }
  EXPECT_EQ(written, (std::vector<uint16_t>{1, 2, 1, 0, 1}));
  ObjEntry& stay = Place(kq3w::OptionListObject(List(0, 3, 0x0080)));
  Init(stay);
  Data(stay, 2);
  words_[14] = 0;
  EXPECT_EQ(TouchDown_OptionList(15, 105, stay.config, stay.state), 0);
  EXPECT_EQ(words_[14], 2);
  // A function key's step wraps both ways from the state read back; with none it writes 0.
  ObjEntry& f = Place(kq3w::OptionListObject(List(1, 3)));
  Init(f);
  words_[14] = 9;
  WriteState_OptionList(f.config, f.state, 1);
  EXPECT_EQ(words_[14], 0);
  Data(f, 2);
  WriteState_OptionList(f.config, f.state, 1);
  EXPECT_EQ(words_[14], 0);
  WriteState_OptionList(f.config, f.state, 0);
  EXPECT_EQ(words_[14], 1);
  Data(f, 0);
  WriteState_OptionList(f.config, f.state, 0);
  EXPECT_EQ(words_[14], 2);
}

TEST_F(ChoiceObjects, ListGridAndRadioHits) {
  // List rows of 20, first item 5: 45 below the top is item 7; the top and bottom lines refuse.
  ObjEntry& l = Place(kq3w::OptionListObject(List(1, 20)));
  Init(l);
  Data(l, 0);
  auto* ls = reinterpret_cast<OptionListState*>(l.state);
  EXPECT_EQ(ls->visibleRows, 10);
  ls->firstVisible = 5;
  EXPECT_EQ(TouchDown_OptionList(50, 145, l.config, l.state), 0);
  EXPECT_EQ(words_[14], 7);
  EXPECT_EQ(ls->cursor, 7);
  EXPECT_EQ(TouchDown_OptionList(50, 100, l.config, l.state), -1);
  EXPECT_EQ(TouchDown_OptionList(50, 299, l.config, l.state), -1);
  // A bound key moves the cursor to the state and writes nothing; option 0x0001 keeps it.
  ls->cursor = 0;
  words_[14] = 99;
  EXPECT_EQ(TouchDown_OptionList(kKey, kKey, l.config, l.state), 0);
  EXPECT_EQ(ls->cursor, 7);
  EXPECT_EQ(words_[14], 99);
  const_cast<uint8_t*>(l.config)[68] |= 0x01;
  ls->cursor = 3;
  EXPECT_EQ(TouchDown_OptionList(kKey, kKey, l.config, l.state), 0);
  EXPECT_EQ(ls->cursor, 3);

  // Grid 2 x 3 with n = 5: cells of 50 x 30 and a line between; the sixth cell answers -1.
  kq3w::OptionListDesc g = List(1, 5, 0x1000);
  g.listStyle.cellHeight = 30, g.listStyle.cellWidth = 50, g.listStyle.rows = 2, g.listStyle.columns = 3;
  ObjEntry& ge = Place(kq3w::OptionListObject(g));
  Init(ge);
  Data(ge, 0);
  EXPECT_EQ(TouchDown_OptionList(10 + 2 * 51 + 5, 100 + 31 + 5, ge.config, ge.state), -1);
  EXPECT_EQ(TouchDown_OptionList(10 + 51 + 5, 100 + 31 + 5, ge.config, ge.state), 0);
  EXPECT_EQ(words_[14], 4);
  EXPECT_EQ(TouchDown_OptionList(10 + 3 * 51 + 5, 105, ge.config, ge.state), -1) << "beyond the last column";

  // Radio buttons with hold 1: the item under the first press is written at the long press
  // after a move within it.
  kq3w::RadioButtonsDesc r;
  r.rect = {0, 0, 169, 29};
  r.address = Word(16);
  r.holdTime = 1;
  for (int i = 0; i < 3; ++i) r.items.push_back({{60 * i, 0, 60 * i + 49, 29}, {60 * i + 2, 2, 60 * i + 9, 9}, {}, 0});
  ObjEntry& re = Place(kq3w::RadioButtonsObject(r));
  Init(re);
  Data(re, 0);
  EXPECT_EQ(TouchDown_RadioButtons(70, 10, re.config, re.state), 3);
  EXPECT_EQ(TouchMove_RadioButtons(100, 25, re.config, re.state), 0);
  EXPECT_EQ(TouchDown_RadioButtons(kLong, kLong, re.config, re.state), 0);
  EXPECT_EQ(words_[16], 1);
  EXPECT_EQ(TouchMove_RadioButtons(130, 10, re.config, re.state), 4) << "out of the pressed item";
  // With 0x1000 the indicator boxes take the touches, not the rest of the item.
  r.holdTime = 0;
  r.options = 0x1000;
  ObjEntry& ri = Place(kq3w::RadioButtonsObject(r));
  Init(ri);
  Data(ri, 0);
  words_[16] = 0;
  EXPECT_EQ(TouchDown_RadioButtons(130, 20, ri.config, ri.state), -1);
  EXPECT_EQ(TouchDown_RadioButtons(125, 5, ri.config, ri.state), 0);
  EXPECT_EQ(words_[16], 2);
  EXPECT_EQ(reinterpret_cast<RadioButtonsState*>(ri.state)->currentItem, 2);
}

TEST_F(ChoiceObjects, ListScrollsWithItsRealScrollBar) {
  ObjEntry& l = Place(kq3w::OptionListObject(List(1, 20)));
  kq3w::ScrollBarDesc bd;
  const int32_t bar[4] = {210, 100, 225, 299};
  std::memcpy(bd.rect, bar, sizeof bar);
  bd.boundIndex = 0;
  bd.ownIndex = 1;
  kq3w::EngineObject b;
  b.type = OBJ_SCROLL_BAR;
  b.config = kq3w::BuildScrollBarConfig(bd);
  ObjEntry& be = Place(b);
  Init(l);
  Init(be);  // binds the list
  auto* ls = reinterpret_cast<OptionListState*>(l.state);
  auto* bs = reinterpret_cast<ScrollBarState*>(be.state);
  ASSERT_EQ(ls->barState, be.state);
  EXPECT_EQ(bs->page, 200);
  EXPECT_EQ(bs->range, 400);
  Data(l, 0);
  // Page up only from a page or more below the top; bit 15 moves the bar.
  struct Row { int32_t command, position; uint16_t first; int32_t barPos; };
  const Row rows[] = {
      {3, 0, 1, 0},        {2, 0, 0, 0},        {2, 0, 0, 0},          {4, 0, 10, 0},       {4, 0, 10, 0},
      {1, 0, 0, 0},        {5, 0, 10, 0},       {10, 60, 3, 0},        {10, 900, 10, 0},    {0x8002, 0, 9, 180},
      {0x8001, 0, 9, 180},   {0x8004, 0, 10, 200}, {0x8003, 0, 10, 200}, {0x800A, 40, 2, 40}, {0, 0, 2, 40},
      {7, 0, 2, 40},
  };
  for (const Row& r : rows) {
    Scroll_OptionList(r.command, l.config, l.state, r.position);
    EXPECT_EQ(ls->firstVisible, r.first) << std::hex << r.command;
    EXPECT_EQ(bs->position, r.barPos) << std::hex << r.command;
  }
  // A value outside the visible rows scrolls the list and moves the bar, clamped to the last page.
  ls->firstVisible = 0;
  EXPECT_EQ(Data(l, 15), REDRAW_VALUE);
  EXPECT_EQ(ls->firstVisible, 10);
  EXPECT_EQ(bs->position, 200);
  Data(l, 3);
  EXPECT_EQ(ls->firstVisible, 3);
  EXPECT_EQ(bs->position, 60);
  Data(l, 7);  // visible: nothing moves
  EXPECT_EQ(ls->firstVisible, 3);
  // The focus bar of the cursor row comes from the list's state.
  ls->cursor = 5;
  int32_t cursor = 0, first = 0, rowHeight = 0;
  ASSERT_TRUE(GetOptionListFocusRows(l.state, &cursor, &first, &rowHeight));
  EXPECT_EQ(cursor, 5);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(rowHeight, 20);
}

TEST_F(ChoiceObjects, RecordsOutsideTheImageLeaveTheObjectInert) {
  // Items, list style, value table, segments and radio items each reaching past the image.
  struct Row { int which; size_t at; uint16_t value; };
  const Row rows[] = {{0, 70, 30000}, {0, 58, 0xFFF0}, {1, 60, 0xFFF0}, {2, 60, 255}, {3, 38, 255}};
  for (const Row& r : rows) {
    entries_.clear();
    kq3w::EngineObject o;
    if (r.which <= 1) {
      kq3w::OptionListDesc d = List(1, 4);
      d.kind = r.which == 1 ? 3 : 1;
      o = kq3w::OptionListObject(d);
    } else if (r.which == 2) {
      o = kq3w::MultiStateSwitchObject(Multi(3, 1));
    } else {
      kq3w::RadioButtonsDesc d;
      d.address = Word(16);
      d.items.push_back({{0, 0, 49, 29}, {}, {}, 0});
      o = kq3w::RadioButtonsObject(d);
    }
    if ((r.at == 60 && r.which == 2) || r.at == 38)
      o.config[r.at] = uint8_t(r.value);
    else
      kq3w::PutField(o.config, r.at, r.value);
    ObjEntry& e = Place(o, true);
    Init(e);
    words_[14] = words_[12] = words_[16] = 0;
    Data(e, 1);
    EXPECT_EQ(ObjTouch(OBJM_TOUCH_DOWN, 5, 105, e), -1) << r.which << " at " << r.at;
    EXPECT_EQ(words_[14] | words_[12] | words_[16], 0);
  }
}

}  // namespace
