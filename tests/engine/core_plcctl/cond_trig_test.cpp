// Condition triggers over written trigger blocks: the comparisons by kind, the firing modes
// over one value script, a fire while the macro is busy, the read period, a read through the
// simulation driver, and hostile definitions that must stay inside the project and the buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "../core_requests/link_driver.h"
#include "../core_requests/requests_env.h"
#include "engine/core/cond_trig.h"
#include "kernel/project_file.h"
#include "engine/core/main_task_tick.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/text/data_types.h"
#include "msg_id.h"
#include "offsim/offsim.h"

namespace {

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(CompareByKind, KindsAndComparisons) {
  struct Case {
    uint8_t kind;
    uint32_t value;
    uint8_t cmp;
    uint32_t ref;
    int want;
  } cases[] = {
      {0, 0xFFFF, 0, 1, 0},          // unsigned 16: 65535 < 1 is false
      {2, 0xFFFF, 0, 1, 1},          // signed 16: -1 < 1
      {0, 0x10005, 2, 5, 1},         // 16-bit kinds compare the low halves
      {1, 0x80000000u, 4, 1, 1},     // unsigned 32
      {3, 0x80000000u, 4, 1, 0},     // signed 32: the most negative value
      {3, 0xFFFFFFFFu, 1, 0xFFFFFFFFu, 1},
      {1, 7, 9, 7, 0},               // code 9 is "not equal"
      {1, 7, 9, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.value) + " " + std::to_string(c.cmp));
    EXPECT_EQ(CompareByKind(c.kind, c.value, c.cmp, c.ref), c.want);
  }
  // Float kinds: the value's low half is a packed float, the reference an IEEE float.
  const uint16_t raw = 0x4A10;
  const float f = Packed16ToFloat(raw);
  ASSERT_TRUE(f == f);
  struct FloatCase {
    uint8_t cmp;
    int equal, below;  // against f itself, against f + 1
  } fcases[] = {{0, 0, 1}, {1, 1, 1}, {2, 1, 0}, {3, 1, 0}, {4, 0, 0}, {5, 0, 1}, {9, 0, 1}};
  for (const FloatCase& c : fcases) {
    SCOPED_TRACE(c.cmp);
    for (uint8_t kind : {uint8_t(4), uint8_t(24)}) {
      EXPECT_EQ(CompareByKind(kind, 0xABCD0000u | raw, c.cmp, Bits(f)), c.equal);
      EXPECT_EQ(CompareByKind(kind, raw, c.cmp, Bits(f + 1.0f)), c.below);
    }
  }
}

constexpr uint32_t kData = 0x6400;  // the value buffers in the run-time image

class CondTrigTest : public RequestTest {
 protected:
  void TearDown() override {
    SetMainSeam(nullptr);
    RequestTest::TearDown();
  }
  bool Start(const kq3w::CondTriggerBlock& b, size_t links = 0) {
    kq3w::EngineParts e;
    e.condTriggers = b;
    if (!LoadRequests(links, 1, {}, &e)) return false;
    InstallRequestSeams();
    InitCondTriggers();
    InstallCondTriggerSeams();
    return true;
  }
  // The triggers MacroTask got, by index; each taken request is left busy.
  std::vector<int> Posted() {
    std::vector<int> out;
    for (void* r : DrainQueue(MACRO_TASK_ID)) {
      EXPECT_EQ(MsgWord(r, 0), 227u);
      out.push_back(static_cast<CondMcrReq*>(r)->index);
    }
    return out;
  }
  uint8_t* Image(uint32_t off) { return image_.data() + off; }
};

// Trigger n: kind 0, value >= 10, firing mode n; no reads (the test sets the value).
kq3w::CondTriggerBlock ModeBlock() {
  kq3w::CondTriggerBlock b;
  for (uint8_t mode = 0; mode < 8; ++mode) {
    kq3w::CondTriggerDef d;
    d.mode = mode;
    d.cmp1 = 3;
    d.ref1 = 10;
    d.macro = 0x100;
    b.triggers.push_back(d);
  }
  return b;
}

TEST_F(CondTrigTest, FiringModesOverOneScript) {
  ASSERT_TRUE(Start(ModeBlock()));
  ASSERT_EQ(CondTriggerCount(), 8u);
  const uint32_t script[] = {20, 20, 5, 5, 20, 7, 7};
  // Per mode, whether it fires on each step of the script.
  const char* want[8] = {"0011011", "1100100", "0000100", "0010010", "0010110", "0010110", "0000100", "0010010"};
  std::string got[8];
  for (uint32_t v : script)
    for (int n = 0; n < 8; ++n) {
      CondTrigger(n)->cur = v;
      EvalCondTrigger(n);
      const std::vector<int> p = Posted();
      got[n] += p.empty() ? '0' : '1';
      if (!p.empty()) ClearMcrReqBusy(&CondTrigger(n)->mcr);
    }
  for (int n = 0; n < 8; ++n) EXPECT_EQ(got[n], want[n]) << "mode " << n;
}

TEST_F(CondTrigTest, AFireWhileTheMacroRunsWaitsForItsReturnAndTheNextTick) {
  ASSERT_TRUE(Start(ModeBlock()));
  CondTrigState& s = *CondTrigger(1);  // mode 1: fires whenever the condition holds
  s.cur = 50;
  EvalCondTrigger(1);
  EXPECT_EQ(Posted(), std::vector<int>{1});
  EXPECT_EQ(s.mcr.busy, 1);
  EvalCondTrigger(1);  // the macro still runs
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(s.firePending, 1);
  TickCondTriggers();
  EXPECT_TRUE(Posted().empty());
  ClearMcrReqBusy(&s.mcr);  // MacroTask gave it back (id 227)
  EXPECT_TRUE(Posted().empty()) << "not before the tick";
  TickCondTriggers();
  EXPECT_EQ(Posted(), std::vector<int>{1});
  EXPECT_EQ(s.firePending, 0);
}

// Trigger 0 reads word area 0 word 10 every `period` ticks into its buffer.
kq3w::CondTriggerBlock ReadBlock(uint8_t link, uint16_t period, uint32_t address) {
  kq3w::CondTriggerBlock b;
  kq3w::CondTriggerDef d;
  d.mode = 1;
  d.cmp1 = 2;
  d.ref1 = 0x1234;
  d.flags = 0x04;
  d.period = period;
  b.triggers.push_back(d);
  kq3w::CondTrigRead r;
  const Desc a = MakeDesc({dad::ACCESS_READ, link, MAIN_TASK_ID, 0, address, 1});
  r.address.assign(a.begin(), a.end());
  r.dataOffset = kData;
  r.dist = {{0, 2, kData}};
  b.reads.push_back(r);
  b.ownedReads = 1;
  return b;
}

TEST_F(CondTrigTest, APeriodAbove255IsDueAtItsTick) {
  ASSERT_TRUE(Start(ReadBlock(0, 300, 10)));
  CondTrigState& s = *CondTrigger(0);
  ASSERT_NE(s.ownRead, nullptr);
  Area(PPT_WORD_AREA0)[10] = 0x1234;
  for (int tick = 1; tick < 300; ++tick) TickCondTriggers();
  EXPECT_EQ(s.cur, 0u) << "not read before tick 300";
  TickCondTriggers();
  EXPECT_EQ(s.cur, 0x1234u);
  EXPECT_EQ(Posted(), std::vector<int>{0});
}

TEST_F(CondTrigTest, AReadThroughTheSimulationDriverIsEvaluatedOnItsReply) {
  ASSERT_TRUE(Start(ReadBlock(1, 1, 40), 1));
  const std::string dir = root_.path() + "/drivers";
  std::filesystem::create_directories(dir);
  Driver sim;
  ASSERT_TRUE(sim.Start(dir, "offsim", "", 1, true));
  auto words = sim.Entry<OffSimWordsFn>("OffSim_Words");
  ASSERT_NE(words, nullptr);
  SetSysBit(1);
  uint16_t v = 0x1234;
  words(40, &v, 1, true);
  TickCondTriggers();
  EXPECT_EQ(CondTrigger(0)->inFlight, 1);
  TickCondTriggers();  // in flight: no second read
  for (int i = 0; i < 400 && CondTrigger(0)->inFlight; ++i) {
    ProcMsg_MainTsk();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(CondTrigger(0)->cur, 0x1234u);
  EXPECT_EQ(Posted(), std::vector<int>{0});
}

TEST_F(CondTrigTest, HostileDefinitionsStayInsideTheProjectAndTheBuffer) {
  struct Case {
    const char* name;
    void (*spoil)(kq3w::CondTriggerBlock&);
    bool triggers, read;
  } cases[] = {
      {"five bytes into a 4-byte value", [](kq3w::CondTriggerBlock& b) { b.reads[0].dist[0].bytes = 5; }, true, false},
      // The run-time image ends with the kernel pool: two bytes from its last one.
      {"bytes past the buffer", [](kq3w::CondTriggerBlock& b) {
         const kq3w::EngineParts e;
         b.reads[0].dist[0].offset = e.poolOffset + e.poolBytes - 1;
       }, true, false},
      {"a trigger that does not exist", [](kq3w::CondTriggerBlock& b) { b.reads[0].dist[0].trigger = 9; }, true, false},
      {"a buffer outside the image", [](kq3w::CondTriggerBlock& b) { b.reads[0].dataOffset = 0x7FFFFFFF; }, true, false},
      {"more own reads than reads", [](kq3w::CondTriggerBlock& b) { b.ownedReads = 5; }, false, false},
      {"a group beyond the reads", [](kq3w::CondTriggerBlock& b) {
         b.reads[0].group = true;
         b.reads[0].firstSub = 0;
         b.reads[0].subs = 40;
       }, true, false},
      {"a group of itself", [](kq3w::CondTriggerBlock& b) {
         b.reads[0].group = true;
         b.reads[0].subs = 1;
       }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kq3w::CondTriggerBlock b = ReadBlock(0, 1, 10);
    c.spoil(b);
    ASSERT_TRUE(Start(b));
    EXPECT_EQ(CondTriggerCount(), c.triggers ? 1u : 0u);
    if (c.triggers) {
      EXPECT_EQ(CondTrigger(0)->ownRead != nullptr, c.read);
    }
    Area(PPT_WORD_AREA0)[10] = 0x1234;
    for (int i = 0; i < 3; ++i) TickCondTriggers();
    if (c.triggers) {
      EXPECT_EQ(CondTrigger(0)->cur, 0u);
    }
    DrainQueue(MACRO_TASK_ID);
    kernel::FreeProject();
  }
}

// A group read (link 1) whose reply names two sub-reads: the one that succeeded gives its
// trigger the value, the failed one leaves its trigger as it was.
TEST_F(CondTrigTest, AGroupReadDistributesOnlyItsSucceededSubReads) {
  kq3w::CondTriggerBlock b;
  for (int i = 0; i < 2; ++i) {
    kq3w::CondTriggerDef d;
    d.mode = 1;
    d.cmp1 = 2;
    d.ref1 = 0x1234;
    d.flags = 0x04;
    d.period = 1;
    b.triggers.push_back(d);
  }
  kq3w::CondTrigRead g;
  const Desc ga = MakeDesc({dad::ACCESS_READ, 1, MAIN_TASK_ID, 0, 40, 1});
  g.address.assign(ga.begin(), ga.end());
  g.group = true;
  g.firstSub = 1;
  g.subs = 2;
  b.reads.push_back(g);
  for (uint8_t t = 0; t < 2; ++t) {
    kq3w::CondTrigRead r;
    const Desc a = MakeDesc({dad::ACCESS_READ, 1, MAIN_TASK_ID, 0, uint32_t(40 + t), 1});
    r.address.assign(a.begin(), a.end());
    r.trigger = t;
    r.dataOffset = kData + 2u * t;
    r.dist = {{t, 2, kData + 2u * t}};
    b.reads.push_back(r);
  }
  b.ownedReads = 1;
  ASSERT_TRUE(Start(b, 1));
  CondValueRead* group = CondTrigger(0)->ownRead;
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(group->group);
  const uint16_t v[2] = {0x1234, 0x1234};
  std::memcpy(Image(kData), v, sizeof v);
  group->req.st.status = REQ_STATUS_OK;
  group[1].req.st.status = REQ_STATUS_OK;
  group[2].req.st.status = REQ_STATUS_FAILED | 0x05;
  OnCondTriggerRead(&group->req);
  EXPECT_EQ(CondTrigger(0)->cur, 0x1234u);
  EXPECT_EQ(CondTrigger(1)->cur, 0u);
  EXPECT_EQ(Posted(), std::vector<int>{0});
  DrainQueue(PANEL_TASK_ID);  // the failed sub-read's link text
}

}  // namespace

// MacroTask ends a trigger's macro as its own background request: the result it stores must
// stay inside that trigger's record, so a threshold trigger fires once per rising edge.
TEST_F(CondTrigTest, AnEndedMacroLeavesTheOtherTriggersAsTheyWere) {
  kq3w::CondTriggerBlock b;
  for (int n = 0; n < 2; ++n) {
    kq3w::CondTriggerDef d;
    d.mode = 2;  // the condition became true
    d.cmp1 = 3;
    d.ref1 = 10;
    d.macro = 0x100;
    b.triggers.push_back(d);
  }
  ASSERT_TRUE(Start(b));
  auto endMacro = [](CondMcrReq* r) {
    static_cast<McrBkgReq*>(static_cast<void*>(r))->result = 0;
    ClearMcrReqBusy(r);
  };
  for (int n : {1, 0}) {
    CondTrigger(n)->cur = 5;
    EvalCondTrigger(n);
    CondTrigger(n)->cur = 20;
    EvalCondTrigger(n);
    EXPECT_EQ(Posted(), std::vector<int>{n});
  }
  endMacro(&CondTrigger(0)->mcr);
  endMacro(&CondTrigger(1)->mcr);
  EXPECT_EQ(CondTrigger(1)->lastResult, 1);
  for (int n : {0, 1}) {
    EvalCondTrigger(n);  // still above the threshold: no new edge
    EXPECT_TRUE(Posted().empty()) << "trigger " << n;
  }
}
