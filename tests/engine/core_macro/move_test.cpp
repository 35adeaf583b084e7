// Data moves of a written project's macros: MacroTask on its thread, the real simulation
// driver (and the scripted test driver for failures) on link 1, the panel's areas of the
// loaded project, and a counting pool for the block buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>

#include "../core_requests/link_driver.h"
#include "../core_requests/requests_env.h"
#include "engine/core/engine_locks.h"
#include "engine/core/macro_sync.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_macro.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/macro/mcr.h"
#include "engine/macro/mcr_sched.h"
#include "kernel/mem_pool.h"
#include "kernel/msg_queue.h"
#include "kq3_engine.h"
#include "kq3_macro.h"
#include "kq3_macro_move.h"
#include "link_text_rec.h"
#include "msg_id.h"
#include "offsim/offsim.h"
#include "platform/msgbox.h"
#include "platform/thread.h"

namespace {

namespace fs = std::filesystem;
using kq3w::McrDevAddr;
using kq3w::McrList;
using kq3w::McrMove;
using kq3w::McrOp;
using kq3w::ParseMcrDevAddr;
using kq3w::ParseMcrOperand;

// The counting pool: every block taken and given back (the contexts' own size left out).
std::mutex gPoolLock;
std::map<void*, size_t> gLive;
std::vector<size_t> gTaken;
void* (*gRealGet)(size_t) = nullptr;
void (*gRealFree)(void*) = nullptr;
void* CountingGet(size_t n) {
  void* p = gRealGet(n);
  if (p && n != sizeof(McrContext)) {
    std::lock_guard<std::mutex> l(gPoolLock);
    gLive[p] = n;
    gTaken.push_back(n);
  }
  return p;
}
void CountingFree(void* p) {
  {
    std::lock_guard<std::mutex> l(gPoolLock);
    gLive.erase(p);
  }
  gRealFree(p);
}

McrList L(std::initializer_list<kq3w::McrCommand> c) {
  McrList l(c);
  l.push_back(McrOp("END"));
  return l;
}
kq3w::McrOperand O(const char* t) { return ParseMcrOperand(t); }
McrDevAddr D(const char* t) { return ParseMcrDevAddr(t); }

class MoveTest : public RequestTest {
 protected:
  plat::Event exitReq, exitAck;
  plat::Thread* thread = nullptr;
  std::unique_ptr<Driver> drv;
  kq3w::MacroBlock block;
  const uint8_t* code = nullptr;
  std::string dir;
  OffSimWordsFn words = nullptr;
  std::vector<void*> others;  // what came to PanelTask's queue beside the returned requests

  void SetUp() override {
    RequestTest::SetUp();
    static std::vector<uint8_t> pool(4 << 20);
    ASSERT_EQ(knInitMemPool(pool.data(), pool.size()), 1);
    gRealGet = KernelServices.getMem;
    gRealFree = KernelServices.freeMem;
    KernelServices.getMem = CountingGet;
    KernelServices.freeMem = CountingFree;
    Engine = EnginePointers{};
    Engine.macroExitReq = reinterpret_cast<uintptr_t>(&exitReq);
    Engine.macroExitAck = reinterpret_cast<uintptr_t>(&exitAck);
    InitLocks(0, 0);
    dir = root_.path() + "/drivers";
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (thread) {
      exitReq.Set();
      EXPECT_EQ(plat::WaitForThread(thread, 5000), plat::WAIT_OBJECT_0);
      plat::CloseThread(thread);
    }
    drv.reset();
    for (void* m : others)
      if (IsLinkText(m)) KernelServices.freeMem(m);
    KernelServices.getMem = gRealGet;
    KernelServices.freeMem = gRealFree;
    DeleteLocks();
    RequestTest::TearDown();
  }
  static intptr_t CodeOf(void* m) { return *static_cast<intptr_t*>(m); }
  bool IsLinkText(void* m) {
    std::lock_guard<std::mutex> l(gPoolLock);
    return gLive.count(m) && CodeOf(m) == MSG_LINK_TEXT;
  }

  // Writes the project with the macros in screen 7, loads it and starts the driver on link 1
  // (cfg empty: the simulation driver) and MacroTask.
  void Load(const std::map<std::string, McrList>& macros, const std::string& cfg = "") {
    kq3w::EngineParts e;
    e.recipes = {{kRcpA, kRcpAWidth, kRcpARecords, 0, 0x5000, true}, {kRcpB, kRcpBWidth, kRcpBRecords, 0, 0x5100}};
    kq3w::EngineScreen s;
    s.number = 7;
    block = kq3w::BuildMacroBlock(macros, {});
    kq3w::SetScreenMacros(s, block);
    e.screens.push_back(s);
    ASSERT_TRUE(LoadRequests(1, 1, {}, &e));
    ScrRec* r = Open(0, 7);
    ASSERT_NE(r, nullptr);
    code = r->macroBlock;
    ASSERT_NE(code, nullptr);
    drv = std::make_unique<Driver>();
    ASSERT_TRUE(drv->Start(dir, cfg.empty() ? "offsim" : "scripted", cfg, 1, cfg.empty()));
    if (cfg.empty()) words = drv->Entry<OffSimWordsFn>("OffSim_Words");
    SetSysBit(1);
    SetMcrCodeRegion(nullptr, nullptr);
    thread = plat::CreateThread(MacroTask, nullptr, false);
    ASSERT_NE(thread, nullptr);
    // Only the moves' blocks are counted from here.
    std::lock_guard<std::mutex> l(gPoolLock);
    gTaken.clear();
    gLive.clear();
  }
  // Runs the named macro as an object action; its result (-2: no answer in time).
  intptr_t Run(const std::string& name) {
    McrReq req{};
    req.code = MCR_REQ_OBJ_ACTION;
    req.start = code + block.macros.at(name);
    req.base = code;
    req.result = 7;
    if (!PostMailWhenFree(MACRO_TASK_ID, &req)) return -2;
    for (int i = 0; i < 1500; ++i) {
      while (void* m = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID])) {
        if (m == &req) return req.result;
        others.push_back(m);
      }
      plat::Sleep(2);
    }
    return -2;
  }
  uint16_t Sim(size_t at) {
    uint16_t v = 0;
    EXPECT_TRUE(words(at, &v, 1, false));
    return v;
  }
  void SetSim(size_t at, std::vector<uint16_t> v) { ASSERT_TRUE(words(at, v.data(), v.size(), true)); }
  uint16_t* A0() { return Area(PPT_WORD_AREA0); }
  uint16_t* A1() { return Area(PPT_WORD_AREA1); }
  std::vector<std::u16string> Boxes() {
    std::vector<std::u16string> t;
    for (const auto& r : plat::TakeRecordedMessageBoxes()) t.push_back(r.text + u" / " + r.caption);
    return t;
  }
};

TEST_F(MoveTest, MovesBetweenPanelAndSimulatedPlc) {
  // Each macro moves once; the panel areas come preset (area 0: 0x1000 + i, area 1: 0x2000 + i,
  // register 3: 100, 32-bit register 2: 5).
  std::map<std::string, McrList> m;
  m["wc"] = L({McrMove("MovW_WC", {O("w0:5")}, {D("@1/0:100")}), McrMove("MovW_WC32", {O("w1:6")}, {D("@1/0:101*2")}),
               McrMove("MovW_WC", {O("sys:40")}, {D("@1/0:100")}), McrMove("MovW_WC", {O("idx16:4")}, {D("@1/0:100")}),
               McrMove("MovW_WC32", {O("idx32:3")}, {D("@1/0:101*2")})});
  m["cw"] = L({McrMove("MovW_CW", {O("w0:7")}, {D("@1/0:110")}), McrMove("MovW_CW32", {O("idx32:2")}, {D("@1/0:111*2")}),
               McrMove("MovW_CC", {}, {D("@1/0:121"), D("@1/0:120")})});
  m["bits"] = L({McrMove("MovB_WC", {O("w0:9.0"), O("#1"), O("#3")}, {D("@1/0:130")}),
                 McrMove("MovB_WCN", {O("w0:9.1"), O("#1"), O("#3")}, {D("@1/0:130")}),
                 McrMove("MovB_CB", {O("#1"), O("#1"), O("#9")}, {D("@1/0:140!rmw=14")}),
                 McrMove("MovB_CC", {O("#1"), O("#9"), O("#1"), O("#2")}, {D("@1/0:151!rmw=14"), D("@1/0:150")}),
                 McrMove("MovB_CBN", {O("#1"), O("#1"), O("#9")}, {D("@1/0:141!rmw=14")}),
                 McrMove("MovB_CCN", {O("#1"), O("#9"), O("#1"), O("#2")}, {D("@1/0:152!rmw=14"), D("@1/0:150")})});
  // Blocks: the descriptor copy left in local words 64-87 is copied out to area 1 at 100.
  m["blocks"] = L({McrMove("Mov_WC", {O("w0:20"), O("#4")}, {D("@1/0:200*9")}),
                   McrMove("Mov_WW", {O("w1:100"), O("loc:64"), O("#24")}),
                   McrMove("udMov_WC", {O("w0:30"), O("#3")}, {D("@1/0:200")}),
                   McrMove("Mov_CW", {O("w0:40"), O("#5")}, {D("@1/0:300")}),
                   McrMove("udMov_CW", {O("w0:50"), O("#3")}, {D("@1/0:310")}),
                   McrMove("Mov_CC", {O("#6")}, {D("@1/0:500"), D("@1/0:200")}),
                   McrMove("Setm_CW", {O("#0x7777"), O("#3")}, {D("@1/0:600")}),
                   McrMove("mMovVl_IW", {O("rcp/3:0"), O("#1"), O("#2")}, {D("@5/0:200")}),
                   McrMove("mMovVl_IWR", {O("w0:60"), O("#1"), O("#3")}, {D("@5/0:200")}),
                   McrMove("mSetVl_IW", {O("#1"), O("idx16:3"), O("#1")}, {D("@5/0:700")}),
                   McrMove("mMovVl_PLCW", {O("#1"), O("#2")}, {D("@1/0:710"), D("@5/0:200")}),
                   McrMove("mSetVl_PLCWR", {O("#1"), O("#3")}, {D("@5/0:720"), D("@1/0:200")}),
                   McrMove("MovBits_BC", {O("w0:70.2"), O("#3"), O("#1")}, {D("@1/0:200*2")})});
  Load(m);
  SetSim(100, {0x1234, 0x5678, 0x9ABC});
  ASSERT_EQ(Run("wc"), 0);
  EXPECT_EQ(A0()[5], 0x1234);
  EXPECT_EQ(A1()[6], 0x5678);
  EXPECT_EQ(A1()[7], 0x9ABC);
  EXPECT_EQ(ReadSysWord(40), 0x1234);
  EXPECT_EQ(Area(PPT_INDEX_REGS16)[4], 0x1234);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(PtrTable.slot[PPT_INDEX_REGS32])[3], 0x9ABC5678u);

  SetSim(120, {0xAA55});
  ASSERT_EQ(Run("cw"), 0);
  EXPECT_EQ(Sim(110), 0x1007);
  EXPECT_EQ(Sim(111), 5);
  EXPECT_EQ(Sim(112), 0);
  EXPECT_EQ(Sim(121), 0xAA55);

  // Read-modify-write keeps the other bits of the PLC word.
  SetSim(130, {0x0008});
  SetSim(140, {0x00FF, 0x02FF});
  SetSim(150, {0x0004, 0x1001, 0x1201});
  A0()[9] = 0x0002;
  ASSERT_EQ(Run("bits"), 0);
  EXPECT_EQ(A0()[9], 0x0001);  // bit 3 of 0x0008 into bit 0; inverted into bit 1
  EXPECT_EQ(Sim(140), 0x02FF);
  EXPECT_EQ(Sim(141), 0x00FF);
  EXPECT_EQ(Sim(151), 0x1201);
  EXPECT_EQ(Sim(152), 0x1001);

  const std::vector<uint16_t> src = {11, 12, 13, 14, 15, 16, 17};
  SetSim(200, src);
  ASSERT_EQ(Run("blocks"), 0) << testing::PrintToString(Boxes());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(A0()[20 + i], src[i]);
  EXPECT_EQ(A0()[24], 0x1018);  // the descriptor's count 9 was patched to 4
  for (int i = 0; i < 4; ++i) EXPECT_EQ(A0()[30 + i], src[i]);  // udMov count 3 moves 4 words
  EXPECT_EQ(A0()[34], 0x1022);
  // The local words held the descriptor sent, count 4.
  std::vector<uint8_t> want = kq3w::McrDevAddrBytes(D("@1/0:200*4"), 0x80);
  EXPECT_EQ(std::memcmp(&A1()[100], want.data(), 48), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Sim(300 + i), 0x1028 + i);
  EXPECT_EQ(Sim(305), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Sim(310 + i), 0x1032 + i);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Sim(500 + i), src[i]);
  EXPECT_EQ(Sim(506), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Sim(600 + i), 0x7777);
  EXPECT_EQ(Sim(603), 0);
  uint16_t rcp[2] = {};
  ASSERT_EQ(ReadRcpWords(kRcpA, 0, 4, rcp), 1);
  EXPECT_EQ(rcp[0], 11);
  EXPECT_EQ(rcp[1], 12);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(A0()[60 + i], src[i]);  // link 5 patched to 1
  EXPECT_EQ(Sim(700), 100);
  EXPECT_EQ(Sim(710), 11);
  EXPECT_EQ(Sim(711), 12);
  EXPECT_EQ(Sim(712), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Sim(720 + i), src[i]);
  // Bits 2-4 from bytes 1-3 of the read (0, 12, 0).
  EXPECT_EQ(A0()[70], 0x104A);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MoveTest, MovesInsideThePanel) {
  std::map<std::string, McrList> m;
  m["words"] = L({McrMove("MovW_WW", {O("w1:1"), O("w0:1")}), McrMove("MovW_WW32", {O("w1:2"), O("#0x12345678")}),
                  McrMove("MovB_WW", {O("w1:4.3"), O("#1")}), McrMove("MovB_WWN", {O("w1:4.0"), O("#1")}),
                  // The texts occupy 28 and 24 bytes: the commands behind them run.
                  McrMove("MovS_WS", {O("w1:10")}, {}, "ABCD"), McrMove("MovW_WW", {O("w1:20"), O("#1")}),
                  McrMove("MovS_WS346", {O("w1:12")}, {}, "xyz"), McrMove("MovW_WW", {O("w1:21"), O("#2")}),
                  // Overlapping ranges copy as memmove does; udMov count 3 moves 4 words.
                  McrMove("Mov_WW", {O("w0:11"), O("w0:10"), O("#4")}), McrMove("udMov_WW", {O("w1:30"), O("w0:30"), O("#3")}),
                  McrMove("udMov_WW", {O("w1:40"), O("w0:40"), O("#0")}),
                  McrMove("Setm_WW", {O("w1:50"), O("#0xBEEF"), O("#3")}),
                  McrMove("Mov_WW", {O("rcpcur/3:0"), O("w0:60"), O("#2")}),
                  McrMove("MovBits_BB", {O("w1:80.3"), O("w0:80"), O("#5")}),
                  McrMove("MovBits_BB", {O("w1:81"), O("w0:81"), O("#4096")}),
                  McrMove("mGetBitW", {O("w1:90.0"), O("#0x8000"), O("#15")}),
                  McrMove("mGetBitW", {O("w1:90.1"), O("#0x18000"), O("#16")}),
                  McrMove("mGetBitDW", {O("w1:90.2"), O("#0x80000000"), O("#0x11F")})});
  // At the areas' edges: refused with a box, nothing written, the macro goes on.
  m["edges"] = L({McrMove("Mov_WW", {O("w0:254"), O("w1:0"), O("#4")}), McrMove("Mov_WW", {O("w1:0"), O("w0:254"), O("#4")}),
                  McrMove("udMov_WW", {O("w0:0"), O("w1:253"), O("#3")}),
                  McrMove("Setm_WW", {O("w0:250"), O("#1"), O("#10")}), McrMove("MovS_WS", {O("w0:255")}, {}, "ABC"),
                  McrMove("Mov_WW", {O("w0:0"), O("w1:999"), O("#1")}), McrMove("MovW_WW", {O("w0:3"), O("#9")})});
  Load(m);
  A1()[4] = 0x0001;
  A0()[80] = 0b10110;
  ASSERT_EQ(Run("words"), 0);
  EXPECT_EQ(A1()[1], 0x1001);
  EXPECT_EQ(A1()[2], 0x5678);
  EXPECT_EQ(A1()[3], 0x1234);
  EXPECT_EQ(A1()[4], 0x0008);
  EXPECT_EQ(std::memcmp(&A1()[10], "ABCDxyz", 7), 0);
  EXPECT_EQ(A1()[13] >> 8, 0x20);  // the odd text leaves the last cell's high byte
  EXPECT_EQ(A1()[20], 1);
  EXPECT_EQ(A1()[21], 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(A0()[11 + i], 0x100A + i);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(A1()[30 + i], 0x101E + i);
  EXPECT_EQ(A1()[34], 0x2022);
  EXPECT_EQ(A1()[40], 0x2028);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(A1()[50 + i], 0xBEEF);
  EXPECT_EQ(A1()[53], 0x2035);
  uint16_t rec[2] = {};
  ASSERT_EQ(ReadCurRcpWords(kRcpA, 0, 4, rec), 1);
  EXPECT_EQ(rec[0], 0x103C);
  EXPECT_EQ(rec[1], 0x103D);
  EXPECT_EQ(A1()[80], uint16_t((0x2050 & ~(0x1Fu << 3)) | (0b10110 << 3)));
  EXPECT_EQ(A1()[81], 0x2051);
  EXPECT_EQ(A1()[90] & 7, 0b101);
  EXPECT_TRUE(Boxes().empty());

  const std::vector<uint16_t> a0(A0(), A0() + 256), a1(A1(), A1() + 256);
  ASSERT_EQ(Run("edges"), 0);
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Error - invalid parA / Mov_WW", u"Error - invalid parB / Mov_WW",
                                                  u"Error - invalid parB / udMov_WW", u"Error - invalid parA / Setm_WW",
                                                  u"Error - invalid parA / MovS_WS", u"Error - invalid parB / Mov_WW"}));
  std::vector<uint16_t> want0 = a0;
  want0[3] = 9;
  EXPECT_EQ(std::vector<uint16_t>(A0(), A0() + 256), want0);
  EXPECT_EQ(std::vector<uint16_t>(A1(), A1() + 256), a1);
}

TEST_F(MoveTest, BlockBuffersFromThePool) {
  std::map<std::string, McrList> m;
  m["own"] = L({McrMove("Mov_CC", {O("#2048")}, {D("@1/0:10000"), D("@1/0:0")})});
  m["block"] = L({McrMove("Mov_CC", {O("#2049")}, {D("@1/0:10000"), D("@1/0:0")})});
  m["wc"] = L({McrMove("Mov_WC", {O("w0:0"), O("#1")}, {D("@1/0:0")}), McrMove("Setm_CW", {O("#5"), O("#3000")}, {D("@1/0:20000")}),
               McrMove("udMov_CC", {O("#2049")}, {D("@1/0:30000"), D("@1/0:0")})});
  Load(m);
  std::vector<uint16_t> src(2049);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(i * 7 + 1);
  SetSim(0, src);
  ASSERT_EQ(Run("own"), 0);
  EXPECT_TRUE(gTaken.empty());
  EXPECT_EQ(Sim(10000 + 2047), src[2047]);
  EXPECT_EQ(Sim(10000 + 2048), 0);
  ASSERT_EQ(Run("block"), 0);
  EXPECT_EQ(gTaken, (std::vector<size_t>{4098}));
  EXPECT_EQ(Sim(10000 + 2048), src[2048]);
  gTaken.clear();
  ASSERT_EQ(Run("wc"), 0);
  EXPECT_EQ(gTaken, (std::vector<size_t>{2, 6000, 4100}));
  EXPECT_EQ(A0()[0], src[0]);
  EXPECT_EQ(Sim(20000 + 2999), 5);
  EXPECT_EQ(Sim(30000 + 2049), 0);  // the PLC's own word 2049 is 0
  std::lock_guard<std::mutex> l(gPoolLock);
  EXPECT_TRUE(gLive.empty());
}

TEST_F(MoveTest, CountChangedWhileWaitingFreesWhatWasTaken) {
  // The driver holds the read long enough for the change to land while it waits.
  Load({{"m", L({McrMove("Mov_WC", {O("w1:0"), O("w0:0")}, {D("@1/0:0")})})}}, "reply=0\ndelay=600\n");
  A0()[0] = 3000;
  McrReq req{};
  req.code = MCR_REQ_OBJ_ACTION;
  req.start = code + block.macros.at("m");
  req.base = code;
  ASSERT_TRUE(PostMailWhenFree(MACRO_TASK_ID, &req));
  // The read is under way once its buffer is taken.
  const auto taken = [] {
    std::lock_guard<std::mutex> l(gPoolLock);
    return !gTaken.empty();
  };
  for (int i = 0; i < 15000 && !taken(); ++i) plat::Sleep(2);
  ASSERT_TRUE(taken());
  LockMacro();
  A0()[0] = 10;  // a PLC changes the count while the read is under way
  UnlockMacro();
  void* back = nullptr;
  for (int i = 0; i < 15000 && back != &req; ++i) {
    back = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]);
    if (!back) plat::Sleep(2);
  }
  ASSERT_EQ(back, &req);
  EXPECT_EQ(gTaken, (std::vector<size_t>{6000}));
  std::lock_guard<std::mutex> l(gPoolLock);
  EXPECT_TRUE(gLive.empty());
}

// Answers of the scripted driver: a failed read leaves the destination and the macro goes on;
// the link status word takes 16 for 0x9000, else the low byte, and a link text goes to PanelTask.
struct FailCase {
  uint16_t status, word;
  size_t texts;
};
class MoveFailTest : public MoveTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(MoveFailTest, AnswersSetTheLinkStatus) {
  const FailCase f = GetParam();
  char cfg[32];
  std::snprintf(cfg, sizeof cfg, "reply=0x%X\n", f.status);
  Load({{"m", L({McrMove("MovW_WC", {O("w0:5")}, {D("@1/0:1")}), McrMove("Mov_WC", {O("w0:6"), O("#2")}, {D("@1/0:1")}),
                 McrMove("MovW_WW", {O("w0:7"), O("#77")})})}},
       cfg);
  WriteSysWord(LinkStatusWord(1), 0xFF);
  ASSERT_EQ(Run("m"), 0);
  EXPECT_EQ(A0()[7], 77);
  EXPECT_EQ(ReadSysWord(LinkStatusWord(1)), f.word);
  if (f.status & 0x8000) {
    EXPECT_EQ(A0()[5], 0x1005);
    EXPECT_EQ(A0()[6], 0x1006);
  }
  // The link texts (from the pool) are PanelTask's to free.
  size_t texts = 0;
  for (void*& o : others)
    if (CodeOf(o) == MSG_LINK_TEXT) {
      ++texts;
      KernelServices.freeMem(o);
      o = &texts;
    }
  EXPECT_EQ(texts, f.texts);
  EXPECT_TRUE(Boxes().empty());
  std::lock_guard<std::mutex> l(gPoolLock);
  EXPECT_TRUE(gLive.empty());
}
INSTANTIATE_TEST_SUITE_P(Statuses, MoveFailTest,
                         ::testing::Values(FailCase{0x8005, 5, 2}, FailCase{0x9000, 16, 0}, FailCase{0, 0, 0}));

// Link operands outside 1..links box and skip; a disabled link is skipped at once, no box.
TEST_F(MoveTest, BadLinkNumbersAndDisabledLinks) {
  Load({{"m", L({McrMove("MovW_CW", {O("w0:5")}, {D("@1/0:1")}), McrMove("mMovVl_IW", {O("w0:8"), O("#0"), O("#1")}, {D("@1/0:1")}),
                 McrMove("mSetVl_IW", {O("#2"), O("w0:9"), O("#1")}, {D("@1/0:1")}),
                 McrMove("mMovVl_PLCW", {O("#3"), O("#1")}, {D("@1/0:1"), D("@1/0:2")}),
                 McrMove("mSetVl_PLCW", {O("#0"), O("#1")}, {D("@1/0:1"), D("@1/0:2")}),
                 McrMove("mSetVl_IW", {O("#1"), O("w0:300"), O("#1")}, {D("@1/0:1")}),
                 McrMove("MovW_WW", {O("w0:7"), O("#78")})})},
        {"off", L({McrMove("MovW_WC", {O("w0:5")}, {D("@1/0:1")}), McrMove("Mov_WC", {O("w0:6"), O("#2")}, {D("@1/0:1")})})}},
       "reply=0\n");
  ASSERT_EQ(Run("m"), 0);
  EXPECT_EQ(A0()[7], 78);
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Error - bad link number / mMovVl_IW", u"Error - bad link number / mSetVl_IW",
                                                  u"Error - bad link number / mMovVl_PLCW",
                                                  u"Error - bad link number / mSetVl_PLCW",
                                                  u"Error - invalid parC / mSetVl_IW"}));
  ClearSysBit(1);
  ASSERT_EQ(Run("off"), 0);
  EXPECT_EQ(A0()[5], 0x1005);
  EXPECT_EQ(A0()[6], 0x1006);
  EXPECT_TRUE(Boxes().empty());
  std::lock_guard<std::mutex> l(gPoolLock);
  EXPECT_TRUE(gLive.empty());
}

// A PLC move entered again in a state it did not set: the box with its name, state 5.
TEST_F(MoveTest, ReentryInAForeignStateEndsTheMacro) {
  Load({{"m", L({McrMove("MovW_WC", {O("w0:5")}, {D("@1/0:1")})})}, {"w", L({McrMove("MovW_CW", {O("w0:5")}, {D("@1/0:1")})})}});
  for (const auto& [name, state, caption] : {std::tuple<const char*, uint8_t, const char16_t*>{"m", 2, u"MovW_WC"},
                                             {"w", 1, u"MovW_CW"}}) {
    auto ctx = std::make_unique<McrContext>();
    InitMcrContext(ctx.get(), code + block.macros.at(name), code, nullptr, nullptr, MCR_SLOT_FIRST, MCR_STEPS_UNLIMITED);
    ctx->state = state;
    RunMacroSlice_Locked(ctx.get());
    EXPECT_EQ(ctx->state, MCR_STATE_ERROR);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Error - illegal macro processor state / " + std::u16string(caption)}));
  }
  EXPECT_EQ(A0()[5], 0x1005);
}

// Bits past the context's buffer read 0; a descriptor count past the buffer is not sent.
TEST_F(MoveTest, BitsPastTheBufferAndOversizedDescriptors) {
  Load({{"m", L({McrMove("Mov_CC", {O("#2048")}, {D("@1/0:10000"), D("@1/0:0")}),
                 McrMove("MovBits_BC", {O("w1:0"), O("#4000"), O("#255")}, {D("@1/0:0")}),
                 McrMove("MovW_WC", {O("w0:1")}, {D("@1/0:0*2049")}), McrMove("MovW_CW", {O("w0:2")}, {D("@1/0:20000*2049")}),
                 McrMove("MovB_WC", {O("w0:3.0"), O("#0"), O("#0")}, {D("@1/0:0*4000")})})}});
  SetSim(0, std::vector<uint16_t>(2049, 0x0101));
  SetSim(20000, {0x4444});
  A0()[3] = 0;
  ASSERT_EQ(Run("m"), 0);
  for (int i = 0; i < 240; ++i) ASSERT_EQ(A1()[i], 0xFFFF) << i;
  EXPECT_EQ(A1()[240], 0x0001);
  for (int i = 241; i < 250; ++i) EXPECT_EQ(A1()[i], 0) << i;
  EXPECT_EQ(A1()[250], 0x20FA);
  EXPECT_EQ(A0()[1], 0x1001);
  EXPECT_EQ(Sim(20000), 0x4444);
  EXPECT_EQ(A0()[3], 0);
}

// Random counts and addresses (bounded): the areas and the PLC's image end as a model of the
// moves says, and the image between the areas is untouched.
TEST_F(MoveTest, HostileCountsTouchNothingOutside) {
  std::mt19937 rng(66);
  auto r = [&](uint32_t n) { return uint32_t(rng() % n); };
  struct Cmd {
    int op;
    uint32_t dArea, dAt, sArea, sAt, n;
  };
  std::vector<std::vector<Cmd>> rounds(6);
  std::map<std::string, McrList> m;
  for (size_t k = 0; k < rounds.size(); ++k) {
    McrList l;
    for (int i = 0; i < 30; ++i) {
      Cmd c{int(r(5)), r(2), r(300), r(2), r(300), r(2) ? r(40) : r(700)};
      rounds[k].push_back(c);
      const kq3w::McrOperand d = kq3w::McrOperand::Word(uint8_t(c.dArea), c.dAt), s = kq3w::McrOperand::Word(uint8_t(c.sArea), c.sAt);
      const auto n = kq3w::McrOperand::Const(c.n);
      McrDevAddr plc = D("@1/0:0");
      plc.address = c.sAt * 3;
      switch (c.op) {
        case 0: l.push_back(McrMove("Mov_WW", {d, s, n})); break;
        case 1: l.push_back(McrMove("udMov_WW", {d, s, n})); break;
        case 2: l.push_back(McrMove("Setm_WW", {d, kq3w::McrOperand::Const(c.sAt), n})); break;
        case 3: l.push_back(McrMove("Mov_WC", {d, n}, {plc})); break;
        default: plc.address = c.dAt * 3; l.push_back(McrMove("Mov_CW", {s, n}, {plc})); break;
      }
    }
    l.push_back(McrOp("END"));
    m["r" + std::to_string(k)] = l;
  }
  Load(m);
  std::vector<uint16_t> sim(2000);
  for (size_t i = 0; i < sim.size(); ++i) sim[i] = uint16_t(0x5000 + i);
  SetSim(0, sim);
  std::vector<uint16_t> area[2] = {std::vector<uint16_t>(A0(), A0() + 256), std::vector<uint16_t>(A1(), A1() + 256)};
  const uint8_t* img = image_.data();
  ASSERT_EQ(reinterpret_cast<const uint8_t*>(A0()), img + 0x1000);  // area 1 at 0x1800
  const std::vector<uint8_t> gap(img + 0x1200, img + 0x1800);
  for (size_t k = 0; k < rounds.size(); ++k) {
    for (const Cmd& c : rounds[k]) {
      std::vector<uint16_t>& d = area[c.dArea];
      const std::vector<uint16_t> s = area[c.sArea];
      const size_t words = c.op == 1 ? (c.n + 1) / 2 * 2 : c.n;
      const bool dOk = c.dAt + words <= 256, sOk = c.sAt + words <= 256;
      if ((c.op == 0 || c.op == 1) && sOk && dOk) std::copy(s.begin() + c.sAt, s.begin() + c.sAt + words, d.begin() + c.dAt);
      if (c.op == 2 && dOk) std::fill(d.begin() + c.dAt, d.begin() + c.dAt + words, uint16_t(c.sAt));
      if (c.op == 3 && dOk) std::copy(sim.begin() + c.sAt * 3, sim.begin() + c.sAt * 3 + words, d.begin() + c.dAt);
      if (c.op == 4 && sOk) std::copy(s.begin() + c.sAt, s.begin() + c.sAt + words, sim.begin() + c.dAt * 3);
    }
    ASSERT_EQ(Run("r" + std::to_string(k)), 0);
    Boxes();
    ASSERT_EQ(std::vector<uint16_t>(A0(), A0() + 256), area[0]) << k;
    ASSERT_EQ(std::vector<uint16_t>(A1(), A1() + 256), area[1]) << k;
    std::vector<uint16_t> now(sim.size());
    ASSERT_TRUE(words(0, now.data(), now.size(), false));
    ASSERT_EQ(now, sim) << k;
    ASSERT_TRUE(std::equal(gap.begin(), gap.end(), img + 0x1200));
  }
  std::lock_guard<std::mutex> l(gPoolLock);
  EXPECT_TRUE(gLive.empty());
}

// PanelTask's object macro runs: a button macro waited for, an input macro's result value, and
// the screen button's macro whose return a waiting run marks as taken.
TEST_F(MoveTest, ObjectAndInputMacrosOnPanelTask) {
  Load({{"obj", L({McrMove("MovW_WW", {O("w0:5"), O("#55")})})},
        {"bad", {McrOp("STOP")}},
        {"in", L({McrMove("MovW_WW32", {O("loc:2"), O("loc:4")})})},
        {"in3", L({McrMove("MovW_WW32", {O("loc:2"), O("loc:10")})})},
        {"btn", L({McrMove("MovW_WW", {O("w0:6"), O("#66")})})}});
  ScrRec* r = GetScrRecBySlot(0);
  EXPECT_EQ(RunObjMacroW(r, block.macros.at("obj")), 1);
  EXPECT_EQ(A0()[5], 55);
  EXPECT_EQ(RunObjMacroW(r, block.macros.at("bad")), 0);
  // As the conversion macros pass them: at most 10 counted values, the result in word 10.
  std::vector<uint32_t> values(11, 0);
  values[0] = 0x12345;
  EXPECT_EQ(RunInputMacroW(0, r, block.macros.at("in"), 10, values.data()), 1);
  EXPECT_EQ(values[10], 0x12345u);
  values.assign(11, 0);
  values[3] = 0x777;
  EXPECT_EQ(RunInputMacroW(0, r, block.macros.at("in3"), 4, values.data()), 1);
  EXPECT_EQ(values[10], 0x777u);

  PendingObjMacro() = ObjMacroPending{};
  uint8_t cfg[4] = {}, state[4] = {};
  ASSERT_EQ(StartObjMacro(block.macros.at("btn"), r, nullptr, cfg, state), 1);
  EXPECT_EQ(StartObjMacro(block.macros.at("btn"), r, nullptr, cfg, state), 0);  // one at a time
  EXPECT_EQ(RunObjMacroW(r, block.macros.at("obj")), 1);
  EXPECT_EQ(A0()[6], 66);
  EXPECT_EQ(PendingObjMacro().syncTaken, 1);
  EXPECT_EQ(PendingObjMacro().scr, 7);
  EXPECT_EQ(PendingObjMacro().config, cfg);
  EXPECT_EQ(FinishObjMacro(), 1);
  EXPECT_EQ(PendingObjMacro().running, 0);
  // PanelTask's mail box holds one mail: when both returns come before the wait takes the
  // first, MacroTask's retried post shows its box once per refused try. Nothing else may.
  for (const std::u16string& b : Boxes()) EXPECT_EQ(b, u"The mail box is full. / PostMail");
}

// A command block run on PanelTask's own thread waits for its PLC moves and goes on with the
// next command once each answer came, to its end.
TEST_F(MoveTest, SynchronousRunsFinishTheirPlcMoves) {
  Load({{"sync", L({McrMove("MovW_WC", {O("w0:5")}, {D("@1/0:100")}), McrMove("MovW_CW", {O("w0:7")}, {D("@1/0:110")}),
                    McrMove("MovW_WW", {O("w0:8"), O("#88")})})}});
  SetSim(100, {0x4321});
  A0()[7] = 0x0777;
  EXPECT_EQ(RunCmdSync(block.macros.at("sync"), nullptr, code, nullptr), 0);
  EXPECT_EQ(A0()[5], 0x4321);
  EXPECT_EQ(Sim(110), 0x0777);
  EXPECT_EQ(A0()[8], 88);
  EXPECT_TRUE(Boxes().empty());
}

// A screen's open macro opens a window: MacroTask asks PanelTask (this thread) to open it and
// finishes once PanelTask answers. The demo's start window keeps its 500 ms cycle macro.
TEST_F(MoveTest, AnOpenMacroOpensAWindowThroughPanelTask) {
  const char* bin = std::getenv("TAVREL_BIN");
  ASSERT_NE(bin, nullptr);
  ASSERT_TRUE(LoadFile(std::string(bin) + "/../demo/demo.kq3"));
  ASSERT_NE(FindScrConfig(2), nullptr);
  EXPECT_EQ(ScrCfg(FindScrConfig(2)).U16<kScrCyclePeriod>(), 500);
  const kq3w::MacroBlock block = kq3w::BuildMacroBlock(
      {{"open", {kq3w::McrOp("OPEN", {kq3w::ParseMcrOperand("#4"), kq3w::ParseMcrOperand("#560"),
                                      kq3w::ParseMcrOperand("#350")}),
                 kq3w::McrOp("END")}}},
      {});
  const uint8_t* base = block.bytes.data();
  const uint32_t off = block.macros.at("open");
  SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
  thread = plat::CreateThread(MacroTask, nullptr, false);
  ASSERT_NE(thread, nullptr);
  McrReq req{};
  req.code = MCR_REQ_SCR_OPEN;
  req.start = base + off;
  req.base = base;
  req.screen = 2;
  ASSERT_TRUE(PostMcrRequest(&req));
  void* open = nullptr;
  for (int i = 0; i < 1000 && !open; ++i) {
    void* m = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]);
    if (m && CodeOf(m) == MSG_OPEN_SCR) open = m;
    if (!open) plat::Sleep(2);
  }
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(MsgU16(open, 4), 4);
  EXPECT_EQ(MsgU16(open, 6), 560);
  EXPECT_EQ(MsgU16(open, 8), 350);
  ASSERT_EQ(PostMsg(MACRO_TASK_ID, open), 1);
  uintptr_t back = 0;
  for (int i = 0; i < 1000 && !back; ++i) {
    back = knAcceptMail(MailBoxTable()[PANEL_TASK_ID]);
    if (!back) plat::Sleep(2);
  }
  EXPECT_EQ(back, reinterpret_cast<uintptr_t>(&req));
  EXPECT_EQ(req.result, 0);
}

}  // namespace
