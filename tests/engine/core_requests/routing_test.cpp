// Routing to the PLC links over the real driver libraries, loaded and started the way the
// kernel starts a link task: the simulation driver serves its image, the test driver answers
// as its file says; the retries of a full queue on virtual sleeps; disabled links and
// stations; the login notice.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/core/sys_area.h"
#include "engine/text/data_types.h"
#include "kernel/tasks.h"
#include "msg_id.h"
#include "multi_addr.h"
#include "offsim/offsim.h"
#include "platform/dll.h"
#include "platform/text.h"
#include "platform/time.h"
#include "link_driver.h"
#include "requests_env.h"

namespace {

namespace fs = std::filesystem;

// The reply on a queue within the time (null: none).
void* AwaitReply(int queue, int ms = 2000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (void* r = knAcceptMsg(MsgQueueTable()[queue])) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return nullptr;
}

std::atomic<int> postsToQueue8{0};
int CountingPost(MsgQueueBlk* q, void* rec) {
  if (q == MsgQueueTable()[LinkTaskOf(2)]) ++postsToQueue8;
  return knPostMsg(q, rec);
}

class RoutingTest : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    dir_ = root_.path() + "/drivers";
    fs::create_directories(dir_);
  }
  void TearDown() override {
    plat::UseVirtualClock(false);
    RequestTest::TearDown();
  }
  std::string dir_;
};

TEST_F(RoutingTest, SimulationDriverServesItsImage) {
  const Desc write = MakeDesc({dad::ACCESS_WRITE, 1, 1, OFFSIM_DEV_WORDS, 20, 1, 0, 0, REQ_ACTION_WRITE});
  const Desc add = MakeDesc({dad::ACCESS_READ | dad::ACCESS_WRITE, 1, 1, OFFSIM_DEV_WORDS, 21, 1, 0, 0, 9});
  const Desc outside = MakeDesc({dad::ACCESS_READ, 1, 1, OFFSIM_DEV_WORDS, 70000, 1});
  ASSERT_TRUE(LoadRequests(1, 1, {write, add, outside}));
  ScrRec* r = Open(0, 1);
  ASSERT_NE(r, nullptr);
  Driver sim;
  ASSERT_TRUE(sim.Start(dir_, "offsim", "", 1, true));
  auto words = sim.Entry<OffSimWordsFn>("OffSim_Words");
  ASSERT_NE(words, nullptr);
  SetSysBit(1);

  ReqSlot* s = AllocReqSlotAddr(2);
  const uint16_t v = 0xCAFE;
  std::memcpy(s->data, &v, 2);
  ASSERT_EQ(SendDeviceRequest(r, 0, 0, s, 0), 1);
  void* reply = AwaitReply(PANEL_TASK_ID);
  ASSERT_EQ(reply, s);
  EXPECT_EQ(s->msgId, MSG_WRITE);
  EXPECT_EQ(s->st.status, 0);
  uint16_t got = 0;
  ASSERT_TRUE(words(20, &got, 1, false));
  EXPECT_EQ(got, 0xCAFE);
  FreeReqSlot(s);

  // Action 9 adds the operand up to the limit: 10 + 5 stops at 12.
  uint16_t ten = 10;
  words(21, &ten, 1, true);
  for (uint16_t want : {12, 12}) {
    ReqSlot* a = AllocReqSlotAddr(2);
    a->st.dataType = DT_UINT16;
    a->operand = 5;
    a->limit = 12;
    ASSERT_EQ(SendDeviceRequest(r, 1, 0, a, 0), 1);
    ASSERT_EQ(AwaitReply(PANEL_TASK_ID), a);
    EXPECT_EQ(a->st.status, 0);
    words(21, &got, 1, false);
    EXPECT_EQ(got, want);
    FreeReqSlot(a);
  }
  // Outside the image: 0x8000 plus the driver's error.
  ReqSlot* o = AllocReqSlotAddr(2);
  ASSERT_EQ(SendDeviceRequest(r, 2, 0, o, 0), 1);
  ASSERT_EQ(AwaitReply(PANEL_TASK_ID), o);
  EXPECT_EQ(o->st.status, REQ_STATUS_FAILED | OFFSIM_ERR_RANGE);
  FreeReqSlot(o);
  // A disabled link sends nothing, and the sender frees the slot.
  ClearSysBit(1);
  ReqSlot* d = AllocReqSlotAddr(2);
  const int index = d->fl.slotIndex;
  EXPECT_EQ(SendDeviceRequest(r, 0, 0, d, 0), 0);
  EXPECT_TRUE(ReqPoolSlotFree(index));
  EXPECT_EQ(AwaitReply(PANEL_TASK_ID, 100), nullptr);
}

TEST_F(RoutingTest, MultiAddressReadsFillEachEntry) {
  // One request names three addresses, each read into its own place; the engine's own memory
  // serves the same record at once.
  ASSERT_TRUE(LoadRequests(1, 1, {MakeDesc({dad::ACCESS_READ, 1, 1, OFFSIM_DEV_WORDS, 100, 1})}));
  ASSERT_NE(Open(0, 1), nullptr);
  Driver sim;
  ASSERT_TRUE(sim.Start(dir_, "offsim", "", 1, true));
  auto words = sim.Entry<OffSimWordsFn>("OffSim_Words");
  ASSERT_NE(words, nullptr);
  SetSysBit(1);
  const uint16_t image[] = {11, 12, 13, 14, 15};
  ASSERT_TRUE(words(100, const_cast<uint16_t*>(image), 5, true));
  const Desc a = MakeDesc({dad::ACCESS_READ, 1, 1, OFFSIM_DEV_WORDS, 100, 1});
  const Desc b = MakeDesc({dad::ACCESS_READ, 1, 1, OFFSIM_DEV_WORDS, 102, 2});
  const Desc c = MakeDesc({dad::ACCESS_READ, 1, 1, OFFSIM_DEV_WORDS, 104, 1});
  const Desc far = MakeDesc({dad::ACCESS_READ, 1, 1, OFFSIM_DEV_WORDS, 70000, 1});
  uint16_t out[4] = {};
  MultiAddrEntry entries[3] = {{a.data(), reinterpret_cast<uint8_t*>(&out[0]), 0, 0, 0},
                               {b.data(), reinterpret_cast<uint8_t*>(&out[1]), 0, 1, 0},
                               {c.data(), reinterpret_cast<uint8_t*>(&out[3]), 0, 2, 0}};
  const Desc multi = MakeDesc({dad::ACCESS_READ | dad::ACCESS_GROUP, 1, 1, OFFSIM_DEV_WORDS, 0, 3});
  ReqSlot q{};
  q.msgId = MSG_LINK_TEXT;  // any id: only the reply task sees it
  q.desc = multi.data();
  q.data = reinterpret_cast<uint8_t*>(entries);
  ASSERT_EQ(RouteRequest(&q, 0), 1);
  ASSERT_EQ(AwaitReply(PANEL_TASK_ID), &q);
  EXPECT_EQ(q.st.status, REQ_STATUS_OK);
  EXPECT_EQ((std::array<uint16_t, 4>{out[0], out[1], out[2], out[3]}), (std::array<uint16_t, 4>{11, 13, 14, 15}));
  // One address outside the image fails the whole request.
  entries[2].desc = far.data();
  ASSERT_EQ(RouteRequest(&q, 0), 1);
  ASSERT_EQ(AwaitReply(PANEL_TASK_ID), &q);
  EXPECT_EQ(q.st.status, REQ_STATUS_FAILED | OFFSIM_ERR_RANGE);

  // Link 0: the panel's word area.
  uint16_t* area = Area(PPT_WORD_AREA0);
  area[5] = 21, area[6] = 22, area[7] = 23;
  const Desc l0a = MakeDesc({dad::ACCESS_READ, 0, 1, LDT_WORD0, 5, 1});
  const Desc l0b = MakeDesc({dad::ACCESS_READ, 0, 1, LDT_WORD0, 6, 2});
  const Desc l0multi = MakeDesc({dad::ACCESS_READ | dad::ACCESS_GROUP, 0, 1, 0, 0, 2});
  uint16_t local[3] = {};
  MultiAddrEntry le[2] = {{l0a.data(), reinterpret_cast<uint8_t*>(&local[2]), 0, 0, 0},
                          {l0b.data(), reinterpret_cast<uint8_t*>(&local[0]), 0, 1, 0}};
  ReqSlot l{};
  l.desc = l0multi.data();
  l.data = reinterpret_cast<uint8_t*>(le);
  EXPECT_EQ(ExecLocalDeviceRequest(&l), 1);
  EXPECT_EQ((std::array<uint16_t, 3>{local[0], local[1], local[2]}), (std::array<uint16_t, 3>{22, 23, 21}));
  // Grouped writes are not a thing: refused, nothing written.
  const Desc l0write = MakeDesc({dad::ACCESS_WRITE | dad::ACCESS_GROUP, 0, 1, 0, 0, 2});
  l.desc = l0write.data();
  EXPECT_EQ(ExecLocalDeviceRequest(&l), 0);
  EXPECT_EQ(area[5], 21);
}

TEST_F(RoutingTest, TestDriverAnswersAsScripted) {
  ASSERT_TRUE(LoadRequests(2));
  SetSysBit(2);
  const Desc d = MakeDesc({dad::ACCESS_READ, 2, 0, 0, 5, 1});
  struct Case {
    const char* name;
    const char* cfg;
    bool answers;
    uint16_t status;
  } cases[] = {
      {"busy", "reply=0x9000\n", true, 0x9000},
      {"error5", "reply=0x8005\ndelay=20\n", true, 0x8005},
      {"silent", "reply=none\n", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver drv;
    ASSERT_TRUE(drv.Start(dir_, c.name, c.cfg, 2, false));
    ReqSlot* s = AllocReqSlotAddr(2);
    s->desc = d.data();
    s->msgId = MSG_READ;
    ASSERT_EQ(SendLinkRequest(s, s->fl.dataSize), 1);
    void* reply = AwaitReply(MAIN_TASK_ID, c.answers ? 2000 : 100);
    if (c.answers) {
      ASSERT_EQ(reply, s);
      EXPECT_EQ(s->st.status, c.status);
    } else {
      EXPECT_EQ(reply, nullptr);
    }
    void* got[4] = {};
    using RequestsFn = size_t (*)(void**, size_t);
    EXPECT_EQ(drv.Entry<RequestsFn>("TestDriver_Requests")(got, 4), 1u);
    EXPECT_EQ(got[0], s);
    FreeReqSlot(s);
  }
}

// A full queue is tried again 50 ms apart: three times by SendLinkRequest, ten by RouteRequest,
// once by PostRequestToLinkTask.
TEST_F(RoutingTest, FullQueueRetries) {
  ASSERT_TRUE(LoadRequests(2));
  SetSysBit(2);
  static int filler;
  while (knPostMsg(MsgQueueTable()[LinkTaskOf(2)], &filler) == KN_POST_STORED) {
  }
  KernelServices.postMsg = CountingPost;
  const Desc d = MakeDesc({dad::ACCESS_READ, 2, 0, 0, 5, 1});
  ReqSlot rec{};
  rec.desc = d.data();
  rec.msgId = MSG_LOGGER_READ;
  plat::UseVirtualClock(true, 1000);
  struct Case {
    const char* what;
    int (*send)(void*);
    int posts;
  } cases[] = {
      {"SendLinkRequest", [](void* r) { return SendLinkRequest(r, 2); }, 3},
      {"RouteRequest", [](void* r) { return RouteRequest(r, 2); }, 10},
      {"PostRequestToLinkTask", [](void* r) { return PostRequestToLinkTask(r, 2); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    postsToQueue8 = 0;
    const uint32_t t0 = plat::GetTickCount();
    EXPECT_EQ(c.send(&rec), 0);
    EXPECT_EQ(postsToQueue8.load(), c.posts);
    EXPECT_EQ(plat::GetTickCount() - t0, 50u * uint32_t(c.posts - 1));
  }
  KernelServices.postMsg = knPostMsg;
  DrainQueue(LinkTaskOf(2));
}

// On link 0 each router runs a record that is no pool slot within the room its owner gives:
// a descriptor naming more words fails with 0x8000 and reads nothing, and the reply still goes.
TEST_F(RoutingTest, LinkZeroRecordsStayInTheirRoom) {
  ASSERT_TRUE(LoadRequests(0));
  struct Case {
    const char* what;
    int (*send)(void*, size_t);
  } senders[] = {
      {"SendLinkRequest", [](void* r, size_t room) { return SendLinkRequest(r, room); }},
      {"RouteRequest", RouteRequest},
      {"PostRequestToLinkTask", PostRequestToLinkTask},
  };
  const Desc d = MakeDesc({dad::ACCESS_READ, 0, MACRO_TASK_ID, LDT_WORD0, 5, 3});
  for (const Case& c : senders) {
    for (size_t room : {4u, 6u}) {
      SCOPED_TRACE(testing::Message() << c.what << ", room " << room);
      uint16_t buf[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
      ReqSlot rec{};
      rec.msgId = MSG_LINK_TEXT;  // any id the router hands back as it is
      rec.desc = d.data();
      rec.data = reinterpret_cast<uint8_t*>(buf);
      EXPECT_EQ(c.send(&rec, room), 1);
      EXPECT_EQ(DrainQueue(MACRO_TASK_ID), std::vector<void*>{&rec});
      const bool fits = room >= 6;
      EXPECT_EQ(rec.st.status, fits ? REQ_STATUS_OK : REQ_STATUS_FAILED);
      const std::array<uint16_t, 4> want =
          fits ? std::array<uint16_t, 4>{0x1005, 0x1006, 0x1007, 0xEEEE} : std::array<uint16_t, 4>{0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
      EXPECT_EQ((std::array<uint16_t, 4>{buf[0], buf[1], buf[2], buf[3]}), want);
    }
  }
}

TEST_F(RoutingTest, DisabledLinksStationsAndLinkZero) {
  ASSERT_TRUE(LoadRequests(2));
  SetSysBit(2);
  struct Case {
    const char* what;
    DescSpec d;
    bool enabled;
    int sent;
    int queue;  // where the record lands (-1 nowhere)
  } cases[] = {
      {"station 0 takes requests", {dad::ACCESS_READ, 2, 0, 0, 5, 1, 0, 0, 0, 0}, true, 1, LinkTaskOf(2)},
      {"station 1 does not", {dad::ACCESS_READ, 2, 0, 0, 5, 1, 0, 0, 0, 1}, true, 0, -1},
      {"station 0 on a disabled link", {dad::ACCESS_READ, 2, 0, 0, 5, 1, 0, 0, 0, 0}, false, 0, -1},
      {"link 17 has no task", {dad::ACCESS_READ, 17, 0, 0, 5, 1}, true, 0, -1},
      {"link 0 runs here and answers its reply task", {dad::ACCESS_READ, 0, 2, 0, 5, 1}, true, 1, MACRO_TASK_ID},
      {"link 0 out of bounds still answers, with 0x8000", {dad::ACCESS_READ, 0, 2, 0, 5000, 1}, true, 1,
       MACRO_TASK_ID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.enabled) SetSysBit(2);
    else ClearSysBit(2);
    const Desc d = MakeDesc(c.d);
    ReqSlot* s = Slot(d, 2);
    s->msgId = MSG_READ;
    s->st.status = 0x1234;
    EXPECT_EQ(SendLinkRequest(s, s->fl.dataSize), c.sent);
    for (int q : {LinkTaskOf(2), MACRO_TASK_ID}) {
      const std::vector<void*> got = DrainQueue(q);
      EXPECT_EQ(got.size(), q == c.queue ? 1u : 0u) << "queue " << q;
    }
    if (c.d.link == 0) {
      EXPECT_EQ(s->st.status, c.d.address == 5 ? 0 : REQ_STATUS_FAILED);
    }
    if (c.d.link == 0 && c.d.address == 5) {
      EXPECT_EQ(std::memcmp(s->data, "\x05\x10", 2), 0);
    }
    FreeReqSlot(s);
  }
}

// SetUserLevel sends the login notice to the link the project names; the test driver takes it.
TEST_F(RoutingTest, LoginSendsItsNotice) {
  ASSERT_TRUE(LoadRequests(2));
  SetSysBit(2);
  std::vector<uint8_t> ss(0x8B4, 0);
  ss[1656] = 0x08;  // login notice only
  const Desc login = MakeDesc({dad::ACCESS_WRITE, 2, 0, 0, 40, 1, 0, 0, 0, 0});
  std::memcpy(ss.data() + 2084, login.data(), login.size());
  PrepareUserNotices(ss.data());
  Driver drv;
  ASSERT_TRUE(drv.Start(dir_, "notice", "reply=0\n", 2, false));
  SetUserLevel(1, 0);  // a logout: the project asks for no notice
  SetUserLevel(1, 3);
  void* reply = AwaitReply(MAIN_TASK_ID);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(static_cast<ReqSlot*>(reply)->msgId, MSG_USER_NOTICE);
  EXPECT_EQ(static_cast<ReqSlot*>(reply)->desc, ss.data() + 2084);
  uint16_t one;
  std::memcpy(&one, static_cast<ReqSlot*>(reply)->data, 2);
  EXPECT_EQ(one, 1);
  void* got[4] = {};
  using RequestsFn = size_t (*)(void**, size_t);
  EXPECT_EQ(drv.Entry<RequestsFn>("TestDriver_Requests")(got, 4), 1u);
  EXPECT_EQ(AwaitReply(MAIN_TASK_ID, 100), nullptr);
  DrainQueue(PANEL_TASK_ID);
  PrepareUserNotices(nullptr);
}

}  // namespace
