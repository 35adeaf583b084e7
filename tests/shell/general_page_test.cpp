// The General page on its own thread, clicked through the real input path, against the
// registry store: the four settings, the boot-launch entries and the settings lock.
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "platform/controls.h"
#include "platform/registry.h"
#include "platform/ui_driver.h"
#include "shell/general_page.h"
#include "shell/registry_settings.h"
#include "shell/shell_dialogs.h"
#include "shell_env.h"

namespace {

using plat::HWND;
using shell::GenPropPage;
namespace ui = plat::ui;

// Levels as the kernel's check gives them: "888" a project password of level 8, the 9-digit
// setup code 9.
int CheckPassword(const char16_t* text) {
  const std::u16string t = text;
  return t == u"123456789" ? 9 : t == u"888" ? 8 : 0;
}

class GeneralPageTest : public tavrel_test::ShellEnv {
 protected:
  void SetUp() override {
    ShellEnv::SetUp();
    PutKernel(KF_CheckPassword, &CheckPassword);
  }
  // -1 for a missing value.
  static int64_t Dword(const char16_t* name) {
    uint32_t v = 0;
    return plat::RegQueryDword(shell::kSettingsKey, name, &v) ? int64_t(v) : -1;
  }
};

TEST_F(GeneralPageTest, ClicksChangeTheStoreAndTheLockGovernsTheControls) {
  std::unique_ptr<plat::Wnd> parent;
  std::unique_ptr<GenPropPage> page;
  std::promise<void> created;
  tavrel_test::UiThread thread([&] {
    parent = std::make_unique<plat::Wnd>();
    plat::CreateParams p;
    p.style = plat::WS_POPUP | plat::WS_VISIBLE;
    p.rect = plat::Rect{0, 0, 800, 480};
    parent->CreateEx(p);
    page = std::make_unique<GenPropPage>();
    page->CreatePage(parent->hwnd(), plat::Rect{5, 30, 439, 379});
    page->ShowWindow(plat::SW_SHOW);
    created.set_value();
  });
  created.get_future().wait();
  ASSERT_TRUE(ui::WaitIdle(parent->hwnd()));
  auto control = [&](int id) { return page->GetDlgItem(id); };
  // A fresh store: AutoRunRZ is off, so AutoRunApp was written 0 and its box hidden.
  EXPECT_EQ(Dword(u"AutoRunApp"), 0);
  EXPECT_EQ(Dword(u"AutoRunRZ"), -1);

  enum Kind { Click, Unlock };
  struct Step {
    const char* name;
    Kind kind;
    int id;                   // the control clicked
    const char16_t* entry;    // the password typed (Unlock), nullptr: cancelled
    int64_t autoRunRZ, autoRunApp, pswStopApp, hideTaskbar;
    bool launch;              // Launch52 and Depend52 there
    bool appShown, appChecked, locked;
    size_t boxes;
  };
  const Step steps[] = {
      {"task bar while locked", Click, 1240, nullptr, -1, 0, -1, 1, false, false, false, true, 0},
      {"locked box ignores", Click, 1210, nullptr, -1, 0, -1, 1, false, false, false, true, 0},
      {"level 8 refused", Unlock, 106, u"888", -1, 0, -1, 1, false, false, false, true, 1},
      {"setup code", Unlock, 106, u"123456789", -1, 0, -1, 1, false, false, false, false, 0},
      {"start with system", Click, 1210, nullptr, 1, 0, -1, 1, true, true, false, false, 0},
      {"run last", Click, 1211, nullptr, 1, 1, -1, 1, true, true, true, false, 0},
      {"stop password", Click, 1212, nullptr, 1, 1, 1, 1, true, true, true, false, 0},
      {"not with system", Click, 1210, nullptr, 0, 0, 1, 1, false, false, false, false, 0},
      {"with system again", Click, 1210, nullptr, 1, 0, 1, 1, true, true, false, false, 0},
      {"lock asks nothing", Click, 107, nullptr, 1, 0, 1, 1, true, true, false, true, 0},
      {"task bar again", Click, 1240, nullptr, 1, 0, 1, 0, true, true, false, true, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    plat::TakeRecordedMessageBoxes();
    std::atomic<int> asked{0};
    plat::SetDialogResponder([&](const plat::Dialog& d) -> std::optional<intptr_t> {
      if (const auto* pw = dynamic_cast<const shell::IddPassword*>(&d)) {
        ++asked;
        EXPECT_EQ(pw->mode, 0);  // service mode: the setup code only
      }
      return std::nullopt;
    });
    ASSERT_TRUE(ui::Click(control(s.id)));
    if (s.kind == Unlock) {
      HWND box = ui::WaitForWindow(u"Password");
      ASSERT_NE(box, nullptr);
      ASSERT_TRUE(ui::Type(ui::FindControl(box, shell::IddPassword::kEdit), s.entry));
      ASSERT_TRUE(ui::Click(ui::FindControl(box, plat::IDOK)));
      if (plat::IsWindow(box)) ASSERT_TRUE(ui::Click(ui::FindControl(box, plat::IDCANCEL)));
      ASSERT_TRUE(ui::WaitIdle(parent->hwnd()));
      EXPECT_EQ(asked, 1);
    } else {
      EXPECT_EQ(asked, 0);
    }
    plat::SetDialogResponder(nullptr);
    EXPECT_EQ(Dword(u"AutoRunRZ"), s.autoRunRZ);
    EXPECT_EQ(Dword(u"AutoRunApp"), s.autoRunApp);
    EXPECT_EQ(Dword(u"PswStopApp"), s.pswStopApp);
    EXPECT_EQ(Dword(u"HideTaskbar"), s.hideTaskbar);
    std::u16string launch;
    std::vector<uint8_t> depend;
    EXPECT_EQ(plat::RegQueryString(u"HKLM\\Init", u"Launch52", &launch), s.launch);
    EXPECT_EQ(plat::RegQueryBinary(u"HKLM\\Init", u"Depend52", &depend), s.launch);
    if (s.launch) {
      EXPECT_EQ(launch, u"HardDisk\\Tavrel HMI Runtime\\Tavrel HMI Runtime.exe");
      EXPECT_EQ(depend, (std::vector<uint8_t>{0x14, 0x00, 0x1E, 0x00}));
    }
    EXPECT_EQ((plat::GetWindowStyle(control(1211)) & plat::WS_VISIBLE) != 0, s.appShown);
    EXPECT_EQ(plat::SendMessage(control(1211), plat::BM_GETCHECK, 0, 0), s.appChecked ? 1 : 0);
    EXPECT_EQ(shell::gSettingsLocked.load(), s.locked ? 1 : 0);
    EXPECT_EQ(plat::IsWindowEnabled(control(106)), s.locked);
    for (int id : {107, 1210, 1211, 1212}) EXPECT_EQ(plat::IsWindowEnabled(control(id)), !s.locked) << id;
    EXPECT_TRUE(plat::IsWindowEnabled(control(1240)));
    const auto boxes = plat::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), s.boxes);
    if (s.boxes) EXPECT_EQ(boxes[0].text, u"The password is not correct.");
  }
  plat::RunOnWindowThread(parent->hwnd(), [&] {
    page.reset();
    parent.reset();
  });
}

}  // namespace
