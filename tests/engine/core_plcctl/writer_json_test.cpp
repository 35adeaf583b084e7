// The writer's description of the control block, the status registers, the event actions, the
// recipe transfer fields and the condition triggers, read from JSON and found by the engine.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../core_requests/requests_env.h"
#include "engine/core/cond_trig.h"
#include "engine/core/main_task.h"
#include "engine/core/main_task_tick.h"
#include "engine/core/plc_ctrl.h"
#include "kq3_json.h"
#include "msg_id.h"

namespace {

using nlohmann::json;

// The JSON goes through EnginePartsFromJson and LoadRequests before the Init calls run, and the
// checks then read what the engine holds in its tables and in the loaded image rather than the
// parsed parts.
TEST_F(RequestTest, ControlBlockTriggersAndTransfersFromJson) {
  const json j = json::parse(R"({"engineParts": {
      "plcCtrl": {"layout": 0, "words": 6, "copyOffset": 24576, "mask": 255,
                  "address": {"link": 1, "address": 100, "count": 6},
                  "commandWord": 0, "dataWord": 1, "screenWord": 5},
      "sysRegs": [{"register": 7, "address": {"link": 1, "address": 207, "access": 64}}],
      "eventActions": [{"mask": 65536, "handler": 4, "param": 2}],
      "clockWrite": {"address": {"link": 1, "address": 600, "count": 7, "access": 64}, "format": 2},
      "linkPolls": [{"link": 1, "address": 5}, {"link": 2, "address": 9, "count": 2}],
      "recipes": [{"block": 0, "wordsPerRecord": 4, "records": 2, "dataOffset": 20480, "writeTransfer": true,
                   "writeAddress": {"link": 1, "address": 400, "access": 64}, "writeCount": 4,
                   "writeBuffer": 24832, "swapItems": true, "items": [[0, 1]]}],
      "condTriggers": {"ownedReads": 1,
                       "triggers": [{"mode": 1, "cmp1": 2, "ref1": 7, "flags": 4, "period": 2}],
                       "reads": [{"address": {"address": 10}, "dataOffset": 25600, "dist": [[0, 2, 25600]]}]}}})");
  const std::optional<kq3w::EngineParts> e = kq3w::EnginePartsFromJson(j);
  ASSERT_TRUE(e);
  ASSERT_TRUE(LoadRequests(1, 1, {}, &*e));
  InitSysRegReports();
  InitPlcCtrlRequests();
  ASSERT_NE(PlcCtrlPollRequest(), nullptr);
  // The slot holds an absolute address: copyOffset 24576 from the JSON added to the start of the
  // image.
  EXPECT_EQ(PtrTable.slot[PPT_PLC_CTRL_WORDS], reinterpret_cast<uintptr_t>(image_.data() + 24576));
  EXPECT_EQ(PtrTable.slot[PPT_LAST_PLC_CTRL_WORD], 5u);
  EXPECT_TRUE(SysRegEnabled(7));
  // Register 7 is the one entry in sysRegs, so its neighbour has to stay off.
  EXPECT_FALSE(SysRegEnabled(6));
  EXPECT_EQ(Sys16(390), 255);
  EXPECT_EQ(Sys8(1537), 2);
  const RcpBlock& b = RcpBlocks().block[0];
  ASSERT_NE(b.config, nullptr);
  EXPECT_EQ(b.config[167], 1);
  EXPECT_EQ(b.config[144], 1);
  // The poll table: the image-base offsets of MainTask's link-status reads, in order.
  ASSERT_EQ(RecordU32(216), 2u);
  const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Two steps of indirection: the record's field at 220 gives the table's offset, and each
    // 4-byte table entry is in turn the offset of a read descriptor. Both count from the image
    // base.
    const uint8_t* d = base + dad::U32(base + RecordU32(220), 4 * i);
    EXPECT_EQ(d[dad::kLink], i + 1);
    EXPECT_EQ(dad::U32(d, dad::kAddress), i ? 9u : 5u);
    // The first poll gives no count and is expected to read 1 word; the second asks for 2. That is
    // why i + 1 fits both.
    EXPECT_EQ(dad::U16(d, dad::kCount), i + 1);
    EXPECT_EQ(d[dad::kReplyTask], MAIN_TASK_ID);
    EXPECT_EQ(d[dad::kAction], 27) << "the link-status kind of MainTask's replies";
  }
  InitCondTriggers();
  ASSERT_EQ(CondTriggerCount(), 1u);
  EXPECT_NE(CondTrigger(0)->ownRead, nullptr);
  EXPECT_EQ(CondTrigDefOf(0)[22], 2);

  // In the second text "rows" is no key of the control block above, and in the third the dist
  // entry has two numbers where the accepted one has three.
  const char* bad[] = {
      R"({"engineParts": {"sysRegs": [{"register": 9, "address": {}}]}})",
      R"({"engineParts": {"plcCtrl": {"rows": 1}}})",
      R"({"engineParts": {"condTriggers": {"reads": [{"dist": [[0, 2]]}]}}})",
  };
  // Each text is well-formed JSON, so the throw has to come from EnginePartsFromJson and not from
  // the parser.
  for (const char* text : bad) EXPECT_ANY_THROW(kq3w::EnginePartsFromJson(json::parse(text))) << text;
}

// Stations given by the description win over the sub-links' items.
TEST_F(RequestTest, LinkStationsFromJson) {
  const json j = json::parse(R"({"engineParts": {"links": [{"stations": [{"station": 1, "byte": 64}]}]}})");
  const std::optional<kq3w::EngineParts> e = kq3w::EnginePartsFromJson(j);
  ASSERT_TRUE(e);
  // The sub-links name stations 1 and 0, while the JSON names station 1 alone. Station 0 without
  // the flag below therefore shows that the description's list replaced this one instead of being
  // merged with it.
  link1Stations_ = {1, 0};
  ASSERT_TRUE(LoadRequests(1, 1, {}, &*e));
  ASSERT_NE(StationStatusByte(1, 0), nullptr);
  EXPECT_FALSE(*StationStatusByte(1, 0) & STATION_TAKES_REQUESTS);
  EXPECT_TRUE(*StationStatusByte(1, 1) & STATION_TAKES_REQUESTS);
  // The key is "station" where "stations" is accepted; a misspelt key must throw, not be skipped.
  EXPECT_ANY_THROW(kq3w::EnginePartsFromJson(json::parse(R"({"engineParts": {"links": [{"station": []}]}})")));
}

}  // namespace
