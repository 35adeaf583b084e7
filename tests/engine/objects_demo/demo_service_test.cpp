// The demo's Service screen (44) as the renderer draws it from the built demo project: hidden
// below user level 5, shown once a level-5 user is logged in, and its station table paged by
// its scroll buttons with the bar following, each compared with its golden picture by hash.
#include <cstring>
#include <mutex>
#include <string>

#include "../objects_demo/demo_screen_fixture.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_current.h"
#include "engine/core/user_table.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/station_table.h"
#include "engine/objects/user_list.h"
#include "support/frame_hash.h"

namespace {

constexpr uint16_t kServiceScreen = 44;
constexpr int kTable = 0, kButtons = 1, kBar = 2, kList = 3;

class DemoService : public DemoScreenTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(kServiceScreen)); }
  // Two user accounts, as the user-management window leaves them in the table.
  void BeforeOpen() override {
    std::lock_guard<std::mutex> l(UserTableLock());
    const std::u16string names[] = {u"Ada", u"Grace"};
    for (int k = 0; k < 2; ++k) {
      const int u = 8 + k;
      UserTableBlock[utab::kEnabled + u] = 1;
      std::memset(UserTableBlock + utab::kNames + utab::kNameBytes * u, 0, utab::kNameBytes);
      std::memcpy(UserTableBlock + utab::kNames + utab::kNameBytes * u, names[k].data(), 2 * names[k].size());
    }
  }
  void ExpectGolden(const std::string& name, const plat::Frame& f) {
    tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, name, f);
  }
  template <typename T>
  T& StateOf(int i) {
    return *reinterpret_cast<T*>(base_->objs[i].state);
  }
};

TEST_F(DemoService, HiddenBelowLevelFiveShownAfterTheLoginAndPagedByItsButtons) {
  ASSERT_EQ(base_->objCount, 4u + demo_env::kBarButtons);
  ASSERT_EQ(base_->objs[kTable].type, OBJ_STATION_TABLE);
  ASSERT_EQ(base_->objs[kList].type, OBJ_DROP_DOWN_LIST);
  EXPECT_EQ(StateOf<StationTableState>(kTable).visible, 0);
  EXPECT_EQ(StateOf<UserListState>(kList).visible, 0);
  ExpectGolden("service_hidden", demo_env::DrawWholeDisplay(W, H));

  // The level password of level 5 logs in and every object hears event 100, as the engine's
  // broadcast of a user change delivers it.
  SetCurrentUser(4, 5);
  while (KernelServices.acceptMsg(KernelServices.msgQueues[PANEL_TASK_ID])) {
  }
  for (int i = 0; i < int(base_->objCount); ++i) Notify(i, 100, nullptr, 0);
  EXPECT_EQ(StateOf<StationTableState>(kTable).visible, 1);
  EXPECT_EQ(StateOf<UserListState>(kList).visible, 1);
  ASSERT_EQ(StateOf<UserListState>(kList).entries, 2);
  // The list's first data (w0:101): user 10 selected.
  const uint16_t user = 10;
  Notify(kList, 1, &user, 2);
  ExpectGolden("service_shown", demo_env::DrawWholeDisplay(W, H));

  // The lower button pages down: 8 stations, 5 shown.
  SetCurScrRec(base_);
  SetCurrentScr(base_);
  const ObjEntry& down = base_->objs[kButtons];
  ASSERT_EQ(ObjTouch(OBJM_TOUCH_DOWN, 650, 117, down), 0);
  ObjTouch(OBJM_TOUCH_UP, 650, 117, down);
  EXPECT_EQ(StateOf<StationTableState>(kTable).firstRow, 3);
  EXPECT_EQ(StateOf<ScrollBarState>(kBar).position, 3);
  ExpectGolden("service_scrolled", demo_env::DrawWholeDisplay(W, H));
  SetCurrentScr(nullptr);
}

}  // namespace
