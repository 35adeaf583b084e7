// The download library as the program binds it: loaded by path, its one export fills the
// table, and the words it offers keep and report what the program tells them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "commrt_func_table.h"
#include "platform/dll.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/temp_root.h"
#include "platform_display/test_env.h"

namespace {

TEST(Commrt, FillsItsWordsRecordsTheReceiveSwitchAndReportsAnIdleReception) {
  TempDataRoot root;
  // Port 0: the system picks a free one, so tests running side by side never meet.
  tavrel_test::ScopedEnv portSetting("TAVREL_HMI_COMMRT_PORT", "0");
  const char* bin = std::getenv("TAVREL_BIN");
  ASSERT_NE(bin, nullptr);
  plat::HMODULE m = plat::LoadLibrary(plat::Utf8ToUtf16(std::string(bin) + "/Commrt.dll"));
  ASSERT_NE(m, nullptr) << plat::Utf16ToUtf8(plat::LastErrorText());
  auto init = reinterpret_cast<InitDllCommrtFn>(plat::GetProcAddress(m, "InitDll_Commrt"));
  ASSERT_NE(init, nullptr);
  CommrtFuncTable t{};
  EXPECT_EQ(init(&t), 0);
  for (size_t w : {CR_SET_MODEL_NUMBER, CR_STOP_COMMRT, CR_SET_NOTIFY_WND, CR_SWITCH_RECEIVING, CR_GET_RECEIVE_STATE})
    EXPECT_NE(t.word[w], 0u) << w;
  for (size_t w : {size_t(2), size_t(3), size_t(CR_INIT_DLL_COMMRT)}) EXPECT_EQ(t.word[w], 0u) << w;

  plat::TakeEventLog();
  reinterpret_cast<crt::SetModelNumber>(t.word[CR_SET_MODEL_NUMBER])(49383);
  reinterpret_cast<crt::SetNotifyWnd>(t.word[CR_SET_NOTIFY_WND])(nullptr);
  reinterpret_cast<crt::SwitchReceiving>(t.word[CR_SWITCH_RECEIVING])(0);
  reinterpret_cast<crt::SwitchReceiving>(t.word[CR_SWITCH_RECEIVING])(1);
  reinterpret_cast<crt::StopCommrt>(t.word[CR_STOP_COMMRT])();
  const std::vector<std::u16string> log = plat::TakeEventLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], u"commrt: receiving on (model 49383)");
  EXPECT_EQ(log[1], u"commrt: receiving off (model 49383)");
  EXPECT_EQ(log[2], u"commrt: stopped");

  uint32_t state = 9, progress = 9;
  const void* entry = &state;
  reinterpret_cast<crt::GetReceiveState>(t.word[CR_GET_RECEIVE_STATE])(&state, &entry, &progress);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(progress, 0u);
  EXPECT_EQ(init(nullptr), -1);
  plat::FreeLibrary(m);
}

}  // namespace
