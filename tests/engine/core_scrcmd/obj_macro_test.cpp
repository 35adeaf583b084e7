// Object macros with a fake MacroTask: the write a button prepared follows the macro's return
// (or its slot goes back to the pool), a screen button's action follows its macro, a screen
// whose macro runs waits before it is released, and mail box 1's foreign mails survive.
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_macro.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_manager.h"
#include "engine/core/sys_area.h"
#include "msg_id.h"
#include "scrcmd_env.h"

namespace {

constexpr int kLinkTask = 7;  // link 1

class ObjMacroTest : public ScrCmdTest {
 protected:
  void SetUp() override {
    ScrCmdTest::SetUp();
    for (auto* d : {&desc_, &desc2_}) {
      d->fill(0);
      (*d)[dad::kAccess] = dad::ACCESS_WRITE;
      (*d)[dad::kLink] = 1;
      (*d)[dad::kReplyTask] = 1;
      (*d)[dad::kAction] = REQ_ACTION_WRITE;
      dad::SetU16(d->data(), dad::kCount, 1);
    }
    SetSysBit(1);
  }
  void TearDown() override {
    while (GetMsg(kLinkTask)) {
    }
    ScrCmdTest::TearDown();
  }
  // A toggle switch (22) or bit button (21, 58) configuration.
  std::vector<uint8_t> Button(uint16_t type, uint8_t mode, uint16_t write, uint16_t flags, uint16_t second = 65535) {
    std::vector<uint8_t> c(128, 0);
    std::memcpy(c.data(), &type, 2);
    c[50] = mode;
    if (type == 22) {
      std::memcpy(c.data() + 68, &write, 2);
      std::memcpy(c.data() + 96, &flags, 2);
    } else {
      std::memcpy(c.data() + 60, &write, 2);
      std::memcpy(c.data() + 48, &flags, 2);
      std::memcpy(c.data() + 106, &second, 2);
    }
    return c;
  }
  // The fake MacroTask: takes the request from its mail box, sets the result and sends it back
  // where its code says (12 to queue 1, 60 to mail box 1).
  static void ServeMacro(uintptr_t result) {
    const uintptr_t mail = GetMail(MACRO_TASK_ID);
    ASSERT_NE(mail, 0u);
    auto* req = reinterpret_cast<uintptr_t*>(mail);
    req[2] = result;
    if (req[0] == 12)
      ASSERT_TRUE(PostMsg(PANEL_TASK_ID, req));
    else
      ASSERT_TRUE(PostMail(PANEL_TASK_ID, mail));
  }
  int LinkPosts() {
    int n = 0;
    while (GetMsg(kLinkTask)) ++n;
    return n;
  }
  std::array<uint8_t, 48> desc_{}, desc2_{};
};

TEST_F(ObjMacroTest, TheButtonsWriteFollowsItsMacroOrItsSlotGoesBack) {
  struct Case {
    const char* what;
    std::vector<uint8_t> cfg;
    uintptr_t result;
    int writes;   // requests posted to the link
    bool freed;   // the prepared slot is back in the pool
  };
  const Case cases[] = {
      {"toggle failed", Button(22, 0, 1, 0x4), 1, 0, true},
      {"toggle written", Button(22, 0, 1, 0x4), 0, 1, false},
      {"toggle without write", Button(22, 0, 65535, 0x4), 0, 0, true},
      {"toggle write not enabled", Button(22, 0, 1, 0), 0, 0, true},
      {"bit button failed", Button(21, 0, 1, 0), 1, 0, true},
      {"bit button written", Button(21, 0, 1, 0), 0, 1, false},
      {"bit button and second write", Button(21, 1, 1, 0, 7), 0, 2, false},
      {"bit button without write", Button(58, 0, 65535, 0), 0, 0, true},
      {"momentary ok", Button(21, 2, 1, 0), 0, 0, false},
      {"momentary failed", Button(58, 3, 1, 0), 1, 0, false},
      {"other object", Button(23, 0, 1, 0), 1, 0, false},
  };
  ScrRec* base = GetScrRecBySlot(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int freeBefore = FreeReqSlots();
    ReqSlot* slot = AllocReqSlotAddr(4);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(StartMcrForObj(8, base, c.cfg.data(), desc_.data(), slot, desc2_.data()), 1);
    EXPECT_EQ(base->objMacroRunning, 1);
    EXPECT_EQ(GetPanelStateCount(), 1);  // input waits for the macro
    const uintptr_t* req = ObjMacroRequest();
    EXPECT_EQ(req[0], 12u);
    EXPECT_EQ(req[1], reinterpret_cast<uintptr_t>(base->macroBlock + 8));
    EXPECT_EQ(req[3], reinterpret_cast<uintptr_t>(base));
    EXPECT_EQ(MsgU16(const_cast<uintptr_t*>(req), 42), kBase);
    ServeMacro(c.result);
    ASSERT_EQ(ProcMsg_PanelTsk(), 1);  // MSG_PANEL_STATE_DONE
    EXPECT_EQ(base->objMacroRunning, 0);
    EXPECT_EQ(GetPanelStateCount(), 0);
    EXPECT_EQ(LinkPosts(), c.writes);
    const int held = c.freed ? 0 : 1;
    // A sent request belongs to the link until its reply; a kept one to the object.
    EXPECT_EQ(FreeReqSlots(), freeBefore - held - (c.writes == 2 ? 1 : 0));
    InitReqPool();
  }
}

TEST_F(ObjMacroTest, AScreenButtonsActionFollowsItsMacro) {
  std::vector<uint8_t> cfg(64, 0);
  const uint16_t type = 25;
  std::memcpy(cfg.data(), &type, 2);
  struct Case {
    uint16_t scr;
    uintptr_t result;
    bool acted;
  };
  // The opening of the screen the macro started on (the action runs for that opening only).
  auto serialOf = [](uint16_t scr) -> uint32_t {
    for (int s = 0; s < SCR_OFFSCREEN_SLOT; ++s)
      if (GetScrRecBySlot(s)->number == scr) return GetScrRecBySlot(s)->openSerial;
    return 0;
  };
  for (const Case& c : {Case{kBase, 0, true}, Case{kBase, 1, false}, Case{kTitled, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.scr) + " " + std::to_string(c.result));
    Spy().lines.clear();
    ObjMacroPending& p = PendingObjMacro();
    p = ObjMacroPending{cfg.data(), nullptr, c.scr, type, 0, 1, 0, serialOf(c.scr)};
    AddPanelState(PANEL_STATE_MACRO);
    uintptr_t mail[3] = {60, 0, c.result};
    ASSERT_TRUE(PostMail(PANEL_TASK_ID, reinterpret_cast<uintptr_t>(mail)));
    uintptr_t tick[1] = {MSG_SECOND_TICK};
    Deliver(tick);  // the second tick ends with FinishObjMacro
    EXPECT_EQ(p.running, 0);
    EXPECT_EQ(Spy().Has("screen action 25"), c.acted);
    EXPECT_EQ(GetPanelStateCount(), 0);  // input is not held any longer
    EXPECT_EQ(GetMail(PANEL_TASK_ID), 0u);
  }
  // A synchronous run that already took the return.
  Spy().lines.clear();
  PendingObjMacro() = ObjMacroPending{cfg.data(), nullptr, kBase, type, 0, 1, 1, serialOf(kBase)};
  AddPanelState(PANEL_STATE_MACRO);
  EXPECT_EQ(FinishObjMacro(), 1);
  EXPECT_EQ(GetPanelStateCount(), 0);
  EXPECT_TRUE(Spy().Has("screen action 25"));
  EXPECT_EQ(PendingObjMacro().syncTaken, 0);
}

TEST_F(ObjMacroTest, AForeignMailStaysForItsReaderAndSurvivesAMailPostedMeanwhile) {
  uintptr_t foreign[3] = {21, 0, 0};
  uintptr_t other[3] = {63, 0, 0};
  ASSERT_TRUE(PostMail(PANEL_TASK_ID, reinterpret_cast<uintptr_t>(foreign)));
  EXPECT_EQ(FinishObjMacro(), 0);
  EXPECT_EQ(GetMail(PANEL_TASK_ID), reinterpret_cast<uintptr_t>(foreign));  // put back into the box
  // A mail that arrives between the take and the put-back fills the box: the put-back is kept
  // aside and handed out first.
  ASSERT_TRUE(PostMail(PANEL_TASK_ID, reinterpret_cast<uintptr_t>(other)));
  PutBackMail(PANEL_TASK_ID, reinterpret_cast<uintptr_t>(foreign));
  EXPECT_EQ(GetMail(PANEL_TASK_ID), reinterpret_cast<uintptr_t>(foreign));
  EXPECT_EQ(GetMail(PANEL_TASK_ID), reinterpret_cast<uintptr_t>(other));
  EXPECT_EQ(GetMail(PANEL_TASK_ID), 0u);
}

TEST_F(ObjMacroTest, AScreenWaitsForItsRunningMacroAndLaterMessagesKeepTheirOrder) {
  ASSERT_EQ(DoScrOperation(2, kCycleWin, 0, nullptr, -1, -1, 0), 1);
  ScrRec* win = GetTopScr();
  ASSERT_EQ(win->number, kCycleWin);
  const std::vector<uint8_t> cfg = Button(22, 0, 1, 0x4);
  ReqSlot* slot = AllocReqSlotAddr(4);
  ASSERT_EQ(StartMcrForObj(0, win, cfg.data(), desc_.data(), slot, nullptr), 1);
  uintptr_t a[1] = {500}, b[1] = {501}, c[1] = {502};
  for (uintptr_t* m : {a, b, c}) ASSERT_TRUE(PostMsg(PANEL_TASK_ID, m));
  std::atomic<bool> served{false};
  std::thread macroTask([&] {
    PostSleep(60);  // the macro runs for a while
    served = true;
    ServeMacro(0);
  });
  Spy().lines.clear();
  int count = -1;
  EXPECT_EQ(ReleaseScrResources(win, &count), 1);
  macroTask.join();
  EXPECT_TRUE(served.load());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(win->objMacroRunning, 0);
  EXPECT_TRUE(Spy().Has("kill 24"));  // the window's cycle macro is stopped
  EXPECT_EQ(LinkPosts(), 1);           // the toggle switch's write followed the macro
  EXPECT_EQ(GetMsg(PANEL_TASK_ID), static_cast<void*>(a));
  EXPECT_EQ(GetMsg(PANEL_TASK_ID), static_cast<void*>(b));
  EXPECT_EQ(GetMsg(PANEL_TASK_ID), static_cast<void*>(c));
  EXPECT_EQ(GetMsg(PANEL_TASK_ID), nullptr);
  // A cycle macro that does not stop keeps the screen.
  Answers().killBkgMacro = 0;
  EXPECT_EQ(ReleaseScrResources(win, nullptr), 0);
  // Without a running macro or a cycle macro nothing waits.
  EXPECT_EQ(ReleaseScrResources(GetScrRecBySlot(0), nullptr), 1);
}

}  // namespace
