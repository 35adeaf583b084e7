// Link station parameters in the image (a station table and a single station record) with the
// link change message and its refusal, and the CRC commands on the CRC engine.
#include "engine/core/project_tables.h"
#include "link_change_rec.h"
#include "panel_env.h"

namespace mptest {
namespace {

class McrStationTest : public McrPanelTest {
 protected:
  uint8_t settings[64] = {};
  uint8_t stations[3 * 20] = {};
  uint8_t single[44] = {};
  LinkRuntime savedLinks[2];

  void SetUp() override {
    McrPanelTest::SetUp();
    const uint16_t links = 2;
    std::memcpy(settings + 50, &links, 2);
    PtrTable.slot[PPT_PROJECT_RECORD] = reinterpret_cast<uintptr_t>(settings);
    for (int i = 0; i < 2; ++i) savedLinks[i] = *PtrTable.Link(i);
    LinkRuntime& a = *PtrTable.Link(0);
    a = LinkRuntime{};
    a.w0.linkKind = 1;
    a.w1.stationCount = 3;
    a.stationConfigs = stations;
    LinkRuntime& b = *PtrTable.Link(1);
    b = LinkRuntime{};
    b.w0.linkKind = 1;
    b.linkPara = single;
  }
  void TearDown() override {
    for (int i = 0; i < 2; ++i) *PtrTable.Link(i) = savedLinks[i];
    PtrTable.slot[PPT_PROJECT_RECORD] = 0;
    McrPanelTest::TearDown();
  }
  template <typename T>
  T At(const uint8_t* p, size_t off) {
    T v;
    std::memcpy(&v, p + off, sizeof v);
    return v;
  }
  // The link task's part: takes the change message off its queue.
  void TakeChange(void* rec) { std::atomic_ref<uint8_t>(static_cast<LinkChangeRec*>(rec)->busy).store(0); }
  void Put(uint16_t at, std::initializer_list<uint16_t> v) {
    size_t i = 0;
    for (uint16_t x : v) areas.words0[at + i++] = x;
  }
};

TEST_F(McrStationTest, WriteToTheStationTableLimitsAndSendsTheChange) {
  Put(100, {30000, 300, 0x5678, 0x1234, 77});
  Run({Op("STATIONPARA", {"#1", "#1", "#2", "w0:100"})});
  const uint8_t* e = stations + 2 * 20;
  EXPECT_EQ(At<uint16_t>(e, 10), 25500);
  EXPECT_EQ(At<uint8_t>(e, 8), 255);
  EXPECT_EQ(At<uint32_t>(e, 4), 0x12345678u);
  EXPECT_EQ(At<uint16_t>(e, 12), 77);
  const auto posted = PostedTo(LINK_TASK_ID_BASE);
  ASSERT_EQ(posted.size(), 1u);
  auto* m = static_cast<LinkChangeRec*>(posted[0]);
  EXPECT_TRUE(IsLinkChangeRec(m));
  EXPECT_EQ(*m->station, 2);
  EXPECT_EQ(m->minusOne, -1);
  EXPECT_EQ(m->busy, 1);
  TakeChange(m);
  // Read back; a station index past the table and link 3 do nothing.
  Put(110, {1, 1, 1, 1, 1});
  Run({Op("STATIONPARA", {"#0", "#1", "#2", "w0:110"}), Op("STATIONPARA", {"#0", "#1", "#3", "w0:120"}),
       Op("STATIONPARA", {"#1", "#3", "#0", "w0:100"})});
  EXPECT_EQ(W(110), 25500);
  EXPECT_EQ(W(111), 255);
  EXPECT_EQ(W(112), 0x5678);
  EXPECT_EQ(W(113), 0x1234);
  EXPECT_EQ(W(114), 77);
  EXPECT_EQ(W(120), 0);
  EXPECT_EQ(PostedTo(LINK_TASK_ID_BASE).size(), 1u);
}

TEST_F(McrStationTest, SingleRecordKeepsItsTimeCoding) {
  // Hundreds form.
  Put(100, {30000, 9, 1, 2, 3});
  Run({Op("STATIONPARA", {"#1", "#2", "#0", "w0:100"})});
  EXPECT_EQ(At<uint16_t>(single, 10), 255);
  EXPECT_EQ(At<uint8_t>(single, 14), 9);
  EXPECT_EQ(At<uint32_t>(single, 0), 0x20001u);
  EXPECT_EQ(At<uint16_t>(single, 8), 3);
  auto posted = PostedTo(LINK_TASK_ID_BASE + 1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(static_cast<LinkChangeRec*>(posted[0])->oldCount, 0u);
  TakeChange(posted[0]);
  Run({Op("STATIONPARA", {"#0", "#2", "#0", "w0:110"})});
  EXPECT_EQ(W(110), 25500);
  // The direct form (bit 15 set) stays direct.
  const uint16_t direct = 0x8000 | 1234;
  std::memcpy(single + 10, &direct, 2);
  Put(100, {4321, 10, 0, 0, 0});
  Run({Op("STATIONPARA", {"#1", "#2", "#0", "w0:100"}), Op("STATIONPARA", {"#0", "#2", "#0", "w0:110"})});
  EXPECT_EQ(At<uint16_t>(single, 10), 0x8000 | 4321);
  EXPECT_EQ(W(110), 4321);
  posted = PostedTo(LINK_TASK_ID_BASE + 1);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(static_cast<LinkChangeRec*>(posted[1])->oldCount, 9u);
  TakeChange(posted[1]);
}

TEST_F(McrStationTest, RefusedChangeRestoresTheOldValues) {
  Put(100, {100, 5, 0, 0, 6});
  Run({Op("STATIONPARA", {"#1", "#1", "#0", "w0:100"})});
  TakeChange(PostedTo(LINK_TASK_ID_BASE).at(0));
  uint8_t before[20];
  std::memcpy(before, stations, 20);
  P().refuseQueue = LINK_TASK_ID_BASE;
  Put(100, {200, 7, 1, 1, 8});
  Run({Op("STATIONPARA", {"#1", "#1", "#0", "w0:100"})});
  EXPECT_EQ(P().refused, 21);
  EXPECT_EQ(std::memcmp(before, stations, 20), 0);
  // A record the link task has not taken yet: nothing is written or sent.
  P().refuseQueue = -1;
  Run({Op("STATIONPARA", {"#1", "#1", "#0", "w0:100"})});
  auto* m = static_cast<LinkChangeRec*>(PostedTo(LINK_TASK_ID_BASE).at(1));
  EXPECT_EQ(At<uint16_t>(stations, 10), 200);
  Put(100, {300, 7, 1, 1, 8});
  Run({Op("STATIONPARA", {"#1", "#1", "#1", "w0:100"})});
  EXPECT_EQ(At<uint16_t>(stations + 20, 10), 0);
  EXPECT_EQ(PostedTo(LINK_TASK_ID_BASE).size(), 2u);
  TakeChange(m);
}

TEST_F(McrStationTest, ModbusCrcAndCountsCutToTheArea) {
  Put(10, {16, 1, 0xA001, 0, 0xFFFF, 0, 0, 0});
  for (uint16_t i = 0; i < 9; ++i) areas.words0[20 + i] = uint16_t('1' + i);
  Run({Op("CRCSETUP", {"w0:10"}), Op("CRC16", {"w0:40", "w0:20", "#9"})});
  EXPECT_EQ(W(40), 0x37);
  EXPECT_EQ(W(41), 0x4B);
  // The last nine cells of the area with a count past its end: only those nine are read.
  for (uint16_t i = 0; i < 9; ++i) areas.words0[247 + i] = uint16_t('1' + i);
  Run({Op("CRC16", {"w0:42", "w0:247", "#5000"}), Op("CRC8", {"w0:44", "w0:247", "#60000"})});
  EXPECT_EQ(W(42), 0x37);
  EXPECT_EQ(W(43), 0x4B);
}

}  // namespace
}  // namespace mptest
