// The drop-down user list over the user table: its entries and their numbers, the selection by
// the device value, paging, a pick on and off the login window, the rebuild of event 53, an
// entry cut to its row, the box styles, and the screen command posted to PanelTask's own
// queue while that queue is full or the engine stops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_current.h"
#include "engine/core/sys_area.h"
#include "engine/core/user_table.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/user_list.h"
#include "kernel/msg_queue.h"
#include "kernel_services.h"
#include "kq3_obj_scroll.h"
#include "msg_id.h"
#include "platform/sync.h"
#include "service_env.h"

namespace svctest {
namespace {

// 4 rows of 20 pixels: the list area is 80 pixels high.
kq3w::UserListDesc List(uint8_t style = 0, uint16_t chars = 32) {
  kq3w::UserListDesc d;
  d.rect = {10, 10, 209, 93};
  d.box = std::array<int32_t, 4>{10, 10, 209, 93};
  d.textArea = std::array<int32_t, 4>{12, 12, 207, 91};
  d.style = style;
  d.entryChars = chars;
  d.rowHeight = 20;
  d.arrow = {180, 12, 207, 40};
  return d;
}

kq3w::EngineObject Bar() {
  kq3w::ScrollBarDesc b;
  b.rect[0] = 210, b.rect[1] = 10, b.rect[2] = 219, b.rect[3] = 93;
  b.boundIndex = 0;
  b.ownIndex = 1;
  kq3w::EngineObject o;
  o.type = OBJ_SCROLL_BAR;
  o.config = kq3w::BuildScrollBarConfig(b);
  o.stateOffset = 2048;
  return o;
}

void SetUsers(const std::vector<std::pair<int, std::u16string>>& users) {
  std::lock_guard<std::mutex> l(UserTableLock());
  std::memset(UserTableBlock + utab::kEnabled, 0, utab::kEntries);
  std::memset(UserTableBlock + utab::kNames, 0, utab::kEntries * utab::kNameBytes);
  for (const auto& [u, name] : users) {
    UserTableBlock[utab::kEnabled + u] = 1;
    std::memcpy(UserTableBlock + utab::kNames + utab::kNameBytes * u, name.data(),
                2 * std::min<size_t>(name.size(), utab::kNameChars));
  }
}

std::vector<std::pair<int, std::u16string>> TenUsers() {
  std::vector<std::pair<int, std::u16string>> v;
  for (int u = 0; u < 10; ++u) v.push_back({u, u"U" + std::u16string(1, char16_t(u'0' + u))});
  return v;
}

class UserListTest : public ServiceTest {
 protected:
  UserListState& List0() { return StateOf<UserListState>(0); }
  std::u16string Row(int row) { return List0().text[row]; }
  int32_t Deliver(uint16_t value) {
    SetCurScrRec(Base());
    return ObjNotify(OBJ_DROP_DOWN_LIST, Cfg(0), ObjState(0), 1, &value, 2);
  }
  void Scroll(int32_t command) {
    SetCurScrRec(Base());
    Scroll_DropDownList(command, Cfg(0), ObjState(0), 0);
  }
  // The screen commands PanelTask's queue holds: their sub-codes; the queue is emptied.
  std::vector<int> ScrCmds() {
    std::vector<int> out;
    while (void* r = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID])) {
      auto* m = static_cast<IdleScrMsg*>(r);
      if (m->msgId != MSG_SCR_CMD) continue;  // the test's own timer blocks
      out.push_back(m->subCode);
      if (m->subCode == 10) m->inFlight = 0;  // as the screen command leaves it
      else KernelServices.freeMem(r);
    }
    return out;
  }
  // Fills PanelTask's queue with timer blocks, which PanelTask takes as it serves the queue.
  size_t FillPanelQueue() {
    size_t n = 0;
    for (TimeCtrlBlk& b : timers_) {
      b = TimeCtrlBlk{};
      b.msgId = MSG_TIMER;
      b.pending = 1;
      if (KernelServices.postMsg(KernelServices.msgQueues[PANEL_TASK_ID], &b) != KN_POST_STORED) break;
      ++n;
    }
    return n;
  }
  std::vector<TimeCtrlBlk> timers_ = std::vector<TimeCtrlBlk>(2048);
};

TEST_F(UserListTest, EntriesAreTheUsersWithTheirNumbersAndTheValueSelectsOne) {
  beforeOpen_ = [] { SetUsers({{0, u"Anna"}, {2, u"Ben"}, {6, u"Cleo"}}); };
  ASSERT_TRUE(Open({kq3w::UserListObject(List())}));
  ASSERT_EQ(List0().entries, 3);
  EXPECT_EQ(Row(0), u"Anna (1)");
  EXPECT_EQ(Row(1), u"Ben (3)");
  EXPECT_EQ(Row(2), u"Cleo (7)");
  EXPECT_EQ(Deliver(3), 1);
  EXPECT_EQ(List0().selection, 1);
  EXPECT_EQ(Deliver(3), 0);  // the same value again
  Deliver(2);                // user 2 has no entry
  EXPECT_EQ(List0().selection, USER_LIST_NONE);
  Deliver(33);
  EXPECT_EQ(List0().selection, USER_LIST_NONE);
}

TEST_F(UserListTest, PagesAndTheValueScrollTheSelectionIntoView) {
  beforeOpen_ = [] { SetUsers(TenUsers()); };
  ASSERT_TRUE(Open({kq3w::UserListObject(List()), Bar()}));
  auto& bar = StateOf<ScrollBarState>(1);
  ASSERT_EQ(List0().entries, 10);
  for (int want : {4, 6, 6}) {
    Scroll(0x8004);
    EXPECT_EQ(List0().firstRow, want);
    EXPECT_EQ(bar.position, want * 20);
  }
  Scroll(0x8000);
  EXPECT_EQ(List0().firstRow, 0);
  Deliver(9);  // row 8: the last visible row
  EXPECT_EQ(List0().selection, 8);
  EXPECT_EQ(List0().firstRow, 5);
  EXPECT_EQ(bar.position, 100);
  Deliver(2);  // above: the first visible row
  EXPECT_EQ(List0().firstRow, 1);
}

TEST_F(UserListTest, APickAsksForTheLoginWindowOrFillsItsName) {
  beforeOpen_ = [] { SetUsers({{0, u"Anna"}, {2, u"Ben"}}); };
  ASSERT_TRUE(Open({kq3w::UserListObject(List())}, true, 1, {kq3w::UserListObject(List())}));
  ScrCmds();
  Deliver(1);
  Tap(40, 12 + 20 + 5);  // row 1: Ben, user index 2
  EXPECT_EQ(LoginListChoice(), 2);
  EXPECT_EQ(List0().selection, USER_LIST_NONE);
  EXPECT_EQ(ScrCmds(), std::vector<int>{10});
  // The last value was forgotten: the same value selects again.
  EXPECT_EQ(Deliver(1), 1);
  EXPECT_EQ(List0().selection, 0);

  ScrRec* login = ScreenTest::Open(1, kLoginKp, 0, Base());
  ASSERT_NE(login, nullptr);
  SetCurScrRec(login);
  const ObjEntry& e = login->objs[0];
  WriteSysBytes(SYS_LOGIN_NAME, std::string(40, '\0').data(), 40);
  ASSERT_EQ(ObjTouch(OBJM_TOUCH_DOWN, 40, 15, e), 0);
  EXPECT_EQ(ObjTouch(OBJM_TOUCH_UP, 40, 15, e), 0);
  EXPECT_EQ(LoginListChoice(), 0);
  char16_t name[20] = {};
  ReadSysBytes(SYS_LOGIN_NAME, name, sizeof name);
  EXPECT_EQ(std::u16string(name), u"Anna");
  EXPECT_TRUE(ScrCmds().empty());
  EXPECT_EQ(reinterpret_cast<UserListState*>(e.state)->selection, 0);
}

TEST_F(UserListTest, Event53RebuildsFromTheEditedTableAndEntriesAreCutToTheirRows) {
  beforeOpen_ = [] { SetUsers({{0, u"ABCDEFGHIJKLMNOPQRST"}, {1, u"Bo"}}); };
  ASSERT_TRUE(Open({kq3w::UserListObject(List(0, 10))}));
  EXPECT_EQ(Row(0), u"ABCDEFGHI");  // ten characters a row, the zero among them
  EXPECT_EQ(Row(1), u"Bo (2)");
  SetUsers({{1, u"Bo"}, {4, u"Dee"}, {5, u"Eve"}});
  SetCurScrRec(Base());
  EXPECT_EQ(ObjNotify(OBJ_DROP_DOWN_LIST, Cfg(0), ObjState(0), 53, nullptr, 0), 1);
  ASSERT_EQ(List0().entries, 3);
  EXPECT_EQ(Row(1), u"Dee (5)");
  EXPECT_EQ(List0().entryMap[2], 5);
}

TEST_F(UserListTest, StyleOneOpensThePopupFromTheWholeBoxStyleTwoTakesNoTouch) {
  beforeOpen_ = [] { SetUsers({{0, u"Anna"}}); };
  ASSERT_TRUE(Open({kq3w::UserListObject(List(1)), kq3w::UserListObject(List(2))}));
  SetCurScrRec(Base());
  const ObjEntry& one = Base()->objs[0];
  ASSERT_EQ(ObjTouch(OBJM_TOUCH_DOWN, 20, 60, one), 0);
  EXPECT_EQ(reinterpret_cast<UserListState*>(one.state)->pressKind, ULIST_PRESS_ARROW);
  EXPECT_EQ(ObjTouch(OBJM_TOUCH_UP, 20, 60, one), 6);
  ScrCmds();
  const ObjEntry& two = Base()->objs[1];
  EXPECT_EQ(ObjTouch(OBJM_TOUCH_DOWN, 190, 20, two), 0);
  EXPECT_EQ(reinterpret_cast<UserListState*>(two.state)->pressKind, ULIST_PRESS_NONE);
  EXPECT_EQ(ObjTouch(OBJM_TOUCH_UP, 190, 20, two), 0);
  EXPECT_TRUE(ScrCmds().empty());
}

// PanelTask posts to its own queue: a full queue is served between the tries, and the
// engine's stop ends them.
TEST_F(UserListTest, APickPostsThroughAFullQueueAndAStopEndsTheTries) {
  beforeOpen_ = [] { SetUsers({{0, u"Anna"}}); };
  ASSERT_TRUE(Open({kq3w::UserListObject(List())}));
  ScrCmds();
  ASSERT_EQ(FillPanelQueue(), 1024u);
  SetCurScrRec(Base());
  const ObjEntry& e = Base()->objs[0];
  ASSERT_EQ(ObjTouch(OBJM_TOUCH_DOWN, 40, 15, e), 0);
  EXPECT_EQ(ObjTouch(OBJM_TOUCH_UP, 40, 15, e), 0);
  EXPECT_EQ(ScrCmds(), std::vector<int>{10});

  plat::Event stop{true, false};
  stop.Set();
  Engine.panelExitReq = reinterpret_cast<uintptr_t>(&stop);
  ASSERT_EQ(FillPanelQueue(), 1024u);
  ASSERT_EQ(ObjTouch(OBJM_TOUCH_DOWN, 40, 15, e), 0);
  EXPECT_EQ(ObjTouch(OBJM_TOUCH_UP, 40, 15, e), 0);
  Engine.panelExitReq = 0;
  EXPECT_TRUE(ScrCmds().empty());
  // The record was never handed over: the next pick posts it.
  ASSERT_EQ(ObjTouch(OBJM_TOUCH_DOWN, 40, 15, e), 0);
  ObjTouch(OBJM_TOUCH_UP, 40, 15, e);
  EXPECT_EQ(ScrCmds(), std::vector<int>{10});
}

}  // namespace
}  // namespace svctest
