// The start-up dialog on the real libraries (resource library, graphics library, kernel, and
// through them the panel engine and the offline simulation): opening written projects, the
// link-parameter file read back with Python's struct, running and stopping.
#include <array>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/dll.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/sip.h"
#include "platform/ui_driver.h"
#include "shell/main_frame.h"
#include "shell/registry_settings.h"
#include "shell/shell_dialogs.h"
#include "shell/shell_messages.h"
#include "shell/shell_state.h"
#include "shell/startup_dialog.h"
#include "shell_env.h"
#include "support/file_read.h"
#include "support/frame_hash.h"
#include "support/python_output.h"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::array<int, 3>> gSetLinkPara;
kft::SetLinkPara gRealSetLinkPara = nullptr;
void RecordSetLinkPara(int link, int item, int value) {
  gSetLinkPara.push_back({link, item, value});
  gRealSetLinkPara(link, item, value);
}
kft::Init gRealInit = nullptr;
plat::CursorShape gCursorInInit = plat::CursorShape::Arrow;
int RecordInit(plat::HWND owner, int sim, int third) {
  gCursorInInit = plat::GetCursorShape();
  return gRealInit(owner, sim, third);
}
int gDraws = 0;
// PanelTask does not draw before the renderer's first full drawing: the paint is recorded.
int RecordDraw(int32_t, int32_t, int32_t, int32_t) { return ++gDraws, 0; }

class StartUpDialogTest : public tavrel_test::ShellEnv {
 protected:
  void SetUp() override {
    ShellEnv::SetUp();
    bin_ = std::getenv("TAVREL_BIN");
    ASSERT_FALSE(bin_.empty());
    shell::BindingRecords& b = shell::Bound();
    gfx_ = plat::LoadLibrary(plat::Utf8ToUtf16(bin_ + "/gfxrt.dll"));
    kern_ = plat::LoadLibrary(plat::Utf8ToUtf16(bin_ + "/kernrt.dll"));
    ASSERT_TRUE(gfx_ && kern_);
    b.glibArgs.strres = tavrel_test::LoadStrres();
    using InitGlibFn = int32_t (*)(const GlibInitArgs*, GlibFuncTable*);
    reinterpret_cast<InitGlibFn>(plat::GetProcAddress(gfx_, "InitDll_Glib"))(&b.glibArgs, &b.glib);
    reinterpret_cast<InitDllKernelFn>(plat::GetProcAddress(kern_, "InitDll_Kernel"))(&b.kernel);
    const std::u16string folder = plat::Utf8ToUtf16(bin_ + "/");
    shell::Kernel<kft::SetQuodrunPath>(KF_SetQuodrunPath)(folder.c_str());
    gRealSetLinkPara = shell::Kernel<kft::SetLinkPara>(KF_SetLinkPara);
    PutKernel(KF_SetLinkPara, &RecordSetLinkPara);
    gRealInit = shell::Kernel<kft::Init>(KF_Init);
    PutKernel(KF_Init, &RecordInit);
    PutKernel(KF_Draw, &RecordDraw);
    gSetLinkPara.clear();
    setenv("TAVREL_HMI_SIMULATION", "offline", 1);
    apps_ = fs::path(plat::HostPath(u"\\HardDisk\\Apps"));
    fs::create_directories(apps_);
  }
  void TearDown() override {
    frame_.reset();
    unsetenv("TAVREL_HMI_SIMULATION");
    plat::SetDialogResponder(nullptr);
    shell::Bound().kernel = KernelFuncTable{};
    shell::Bound().glib = GlibFuncTable{};
    if (kern_) plat::FreeLibrary(kern_);
    if (gfx_) plat::FreeLibrary(gfx_);
    ShellEnv::TearDown();
  }
  // The main frame with the start-up dialog, after its first messages.
  shell::TStartUpDlg& StartShell() {
    frame_ = std::make_unique<shell::CMainFrame>();
    EXPECT_TRUE(frame_->LoadFrame());
    frame_->ShowWindow(plat::SW_SHOW);
    shell::SetMainWindow(frame_->hwnd());
    plat::PumpPendingMessages();
    return *dynamic_cast<shell::TStartUpDlg*>(frame_->StartUpDialog());
  }
  void SetLast(const std::u16string& path, uint32_t autoRun) {
    shell::WriteRegistryString(u"PreviousApplicationPath", path);
    shell::WriteRegistryDword(u"AutoRunApp", autoRun);
    shell::WriteRegistryDword(u"AutoRunRZ", autoRun);  // AutoRunApp holds only with it
  }
  // The demo's description changed by `edit`, written as apps_/name.
  std::string WriteProject(const std::string& name, const std::function<void(json&)>& edit = {}) {
    json j = json::parse(std::ifstream(std::string(TAVREL_TEST_SOURCE_ROOT) + "/demo/demo.json"));
    if (edit) edit(j);
    const fs::path desc = apps_ / (name + ".json");
    std::ofstream(desc) << j.dump();
    const std::string out = (apps_ / name).string();
    const std::string cmd = "'" + bin_ + "/kq3-write' '" + desc.string() + "' '" + out + "' >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return out;
  }
  static json ReadLpd(const std::string& path, const std::string& kinds) {
    return tsupport::PythonJson({std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/shell/lpd_check.py", "read", path, kinds},
                                "/usr/bin/python3");
  }
  static std::vector<std::u16string> TabTexts(shell::TStartUpDlg& d) {
    std::vector<std::u16string> t;
    for (int i = 0; i < d.Tabs().GetItemCount(); ++i) t.push_back(d.Tabs().GetItemText(i));
    return t;
  }

  std::string bin_;
  fs::path apps_;
  plat::HMODULE gfx_ = nullptr, kern_ = nullptr;
  std::unique_ptr<shell::CMainFrame> frame_;
};

TEST_F(StartUpDialogTest, TheLastApplicationIsReopenedOrClearedAsItsOpenEnds) {
  const std::string good = WriteProject("LINE1.KQ3");
  const std::string masked = WriteProject("masked.kq3", [](json& j) { j["mask"] = 0x12345678; });
  std::ofstream(apps_ / "broken.kq3") << "not a project";
  struct Case {
    const char* name;
    std::u16string path;
    uint32_t autoRun;
    std::u16string box;        // start of the one message box, or empty
    bool kept, opened, runs;   // PreviousApplicationPath kept; tree filled; running
  } cases[] = {
      {"other extension", u"\\HardDisk\\Apps\\notes.txt", 1, u"", false, false, false},
      {"broken", u"\\HardDisk\\Apps\\broken.kq3", 1, u"Failed to open \\HardDisk\\Apps\\broken.kq3.\nMaybe", false, false, false},
      {"record check", u"\\HardDisk\\Apps\\masked.kq3", 1, u"The application \\HardDisk\\Apps\\masked.kq3 does not pass", true, false, false},
      {"opened", u"\\HardDisk\\Apps\\LINE1.KQ3", 0, u"", true, true, false},
      {"opened and run", u"\\HardDisk\\Apps\\LINE1.KQ3", 1, u"", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLast(c.path, c.autoRun);
    plat::TakeRecordedMessageBoxes();
    shell::TStartUpDlg& d = StartShell();
    const auto boxes = plat::TakeRecordedMessageBoxes();
    if (c.box.empty()) {
      for (const auto& b : boxes) EXPECT_EQ(b.text.find(u"Failed to open"), std::u16string::npos);
    } else {
      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(boxes[0].text.substr(0, c.box.size()), c.box) << plat::Utf16ToUtf8(boxes[0].text);
      EXPECT_EQ(boxes[0].caption, u"Tavrel/HMI Runtime for WinCE");
    }
    EXPECT_EQ(shell::ReadRegistryString(u"PreviousApplicationPath"), c.kept ? c.path : u"");
    EXPECT_EQ(d.Tree().GetCount(), c.opened ? 3 : 0);
    EXPECT_EQ(plat::IsWindowEnabled(d.General().GetDlgItem(shell::GenPropPage::kRun)), c.opened);
    EXPECT_EQ(d.Running(), c.runs);
    EXPECT_EQ(plat::IsWindowVisible(d.hwnd()), !c.runs);
    if (c.opened) {
      EXPECT_EQ(d.Tree().GetItemText(d.Tree().GetRootItem()), u"LINE1");
      const std::vector<std::u16string> tabs = {u"General", u"Line PLC", u"Cell Controller", u"Receive"};
      EXPECT_EQ(TabTexts(d), tabs);
      if (!c.runs) {
        EXPECT_EQ(d.ShownPage(), &d.General());
      }
      EXPECT_EQ(d.General().GetDlgItemText(shell::GenPropPage::kAppName), u"LINE1");
      EXPECT_EQ(d.General().GetDlgItemText(shell::GenPropPage::kModelName), u"TV-7070 Demo Panel");
    } else {
      const std::vector<std::u16string> tabs = {u"General", u"Receive"};
      EXPECT_EQ(TabTexts(d), tabs);
    }
    if (c.runs) {
      EXPECT_EQ(gCursorInInit, plat::CursorShape::Wait);
      EXPECT_EQ(plat::GetCursorShape(), plat::CursorShape::Arrow);
      EXPECT_EQ(plat::GetWindowText(frame_->hwnd()), u"LINE1");
      EXPECT_EQ(plat::GetWindowStyle(d.Screen()->hwnd()) & 0xC0000000u, 0xC0000000u);
      plat::Rect r{};
      plat::GetWindowRect(d.Screen()->hwnd(), &r);
      EXPECT_EQ(r.left, 0);
      EXPECT_EQ(r.right - r.left, 800);
      EXPECT_EQ(r.bottom - r.top, 480);
      EXPECT_EQ(shell::ScreenWindow(), d.Screen()->hwnd());
    }
    frame_.reset();
    EXPECT_EQ(shell::ScreenWindow(), nullptr);
  }
}

TEST_F(StartUpDialogTest, TheLinkParameterFileIsWrittenFromTheProjectOrApplied) {
  const std::string path = WriteProject("app.kq3");
  const std::string lpd = (apps_ / "app.lpd").string();
  const std::string noLinks = WriteProject("bare.kq3", [](json& j) { j["links"] = json::array(); });
  auto open = [&](const std::u16string& p) {
    SetLast(p, 0);
    shell::TStartUpDlg& d = StartShell();
    (void)d;
  };

  // No links: the file is made and stays empty.
  open(u"\\HardDisk\\Apps\\bare.kq3");
  EXPECT_EQ(fs::file_size(apps_ / "bare.lpd"), 0u);
  EXPECT_TRUE(gSetLinkPara.empty());
  frame_.reset();

  // Short: written from the project's own values, nothing applied.
  std::ofstream(lpd) << "short";
  open(u"\\HardDisk\\Apps\\app.kq3");
  EXPECT_TRUE(gSetLinkPara.empty());
  json got = ReadLpd(lpd, "se");
  EXPECT_EQ(got["size"], 56);
  EXPECT_EQ(got["header"], json::array({1, 0}));
  auto original = shell::Kernel<kft::GetOriginalLinkPara>(KF_GetOriginalLinkPara);
  for (int link = 0; link < 2; ++link)
    for (auto& [item, value] : got["links"][link].items()) {
      SCOPED_TRACE(link * 100 + std::stoi(item));
      const uint32_t want = uint32_t(original(link, std::stoi(item)));
      EXPECT_EQ(value.get<uint32_t>(), link == 1 && item == "0" ? want : want & 0xFFFF);
    }
  EXPECT_EQ(got["links"][1]["0"], 0xC0A80064u);  // 192.168.0.100
  frame_.reset();

  // Full and changed: applied item by item, in the order each kind keeps.
  json serial = json::object(), eth = json::object();
  for (int i = 0; i <= 10; ++i) serial[std::to_string(i)] = 7 + i;
  for (int i : {1, 4, 5, 6, 7, 8, 9}) eth[std::to_string(i)] = 40 + i;
  eth["0"] = 0x0A000002;
  const auto w = tsupport::RunPythonOutput(
      {std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/shell/lpd_check.py", "write", lpd, "se", json::array({serial, eth}).dump()},
      "/usr/bin/python3");
  ASSERT_EQ(w.status, 0) << w.cmd;
  gSetLinkPara.clear();
  open(u"\\HardDisk\\Apps\\app.kq3");
  std::vector<std::array<int, 3>> expect;
  for (int i = 0; i <= 10; ++i) expect.push_back({0, i, 7 + i});
  for (int i : {0, 1, 4, 5, 6, 8, 9, 7}) expect.push_back({1, i, i == 0 ? 0x0A000002 : 40 + i});
  EXPECT_EQ(gSetLinkPara, expect);
  auto current = shell::Kernel<kft::GetLinkPara>(KF_GetLinkPara);
  EXPECT_EQ(current(0, 3), 10);
  EXPECT_EQ(current(1, 7), 47);
  EXPECT_EQ(fs::file_size(lpd), 56u);  // applied, not rewritten
}

TEST_F(StartUpDialogTest, StopAsksThePasswordWhenSetAndAWindowCloseOrTheReceivePageStops) {
  WriteProject("LINE1.KQ3");
  SetLast(u"\\HardDisk\\Apps\\LINE1.KQ3", 1);
  shell::WriteRegistryDword(u"PswStopApp", 1);
  std::vector<intptr_t> answers;
  int asked = 0;
  plat::SetDialogResponder([&](const plat::Dialog& dlg) -> std::optional<intptr_t> {
    if (!dynamic_cast<const shell::IddPassword*>(&dlg)) return plat::IDOK;  // the data questions of a first start
    ++asked;
    const intptr_t a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  shell::TStartUpDlg& d = StartShell();
  ASSERT_TRUE(d.Running());

  // Cancel: runs on. OK: stops; the dialog shows again and the application stays open.
  answers = {plat::IDCANCEL, plat::IDOK};
  d.SendMessage(shell::UM_STOP_APPLICATION);
  EXPECT_TRUE(d.Running());
  EXPECT_EQ(asked, 1);
  d.SendMessage(shell::UM_STOP_APPLICATION);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(d.Running());
  EXPECT_TRUE(plat::IsWindowVisible(d.hwnd()));
  EXPECT_EQ(plat::GetWindowText(frame_->hwnd()), u"Tavrel/HMI Runtime for WinCE");
  EXPECT_EQ(d.Tree().GetCount(), 3);
  EXPECT_EQ(int32_t(plat::GetProfileInt(u"LINE1", u"wndX", 99)), 0);

  // Run again in the same process; a close of the screen window stops it, the frame stays.
  d.SendMessage(shell::UM_RUN_APPLICATION);
  ASSERT_TRUE(d.Running());
  plat::SendMessage(d.Screen()->hwnd(), plat::WM_CLOSE, 0, 0);
  EXPECT_FALSE(d.Running());
  EXPECT_TRUE(plat::IsWindow(frame_->hwnd()));
  EXPECT_EQ(shell::gApplicationRunning.load(), 0);

  // The Receive page: stopped without the password, unloaded, flag set; also with none running.
  d.SendMessage(shell::UM_RUN_APPLICATION);
  ASSERT_TRUE(d.Running());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    uint32_t flag = 0;
    d.SendMessage(shell::UM_SHOW_RECEIVE_PAGE, reinterpret_cast<uintptr_t>(&flag));
    EXPECT_EQ(flag, 1u);
    EXPECT_FALSE(d.Running());
    ASSERT_NE(d.ShownPage(), nullptr);
    EXPECT_EQ(d.ShownPage()->Template().id, 23026);
    EXPECT_EQ(d.Tabs().GetCurSel(), d.Tabs().GetItemCount() - 1);
    EXPECT_EQ(d.Tree().GetSelectedItem(), 0u);
    EXPECT_EQ(shell::Kernel<kft::GetTotalLinks>(KF_GetTotalLinks)(), 0);  // unloaded
  }
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(fs::exists(apps_ / "LINE1.dat"));
}

TEST_F(StartUpDialogTest, TreeAndTabsSwitchThePages) {
  WriteProject("LINE1.KQ3");
  SetLast(u"\\HardDisk\\Apps\\LINE1.KQ3", 0);
  shell::TStartUpDlg& d = StartShell();
  ASSERT_EQ(d.Tree().GetCount(), 3);
  const plat::HTREEITEM root = d.Tree().GetRootItem();
  const plat::HTREEITEM serial = d.Tree().GetChildItem(root);
  const plat::HTREEITEM ethernet = d.Tree().GetNextSiblingItem(serial);
  d.Tree().SelectItem(ethernet);
  EXPECT_EQ(d.Tabs().GetCurSel(), 2);
  EXPECT_EQ(d.ShownPage()->Template().id, 23027);
  d.Tree().SelectItem(serial);
  EXPECT_EQ(d.Tabs().GetCurSel(), 1);
  EXPECT_EQ(d.ShownPage()->Template().id, 23023);
  d.Tree().SelectItem(root);
  EXPECT_EQ(d.Tabs().GetCurSel(), 0);
  EXPECT_EQ(d.ShownPage(), &d.General());

  // A tab chosen by the operator: the tab control tells its parent.
  auto chooseTab = [&](int t) {
    d.Tabs().SetCurSel(t);
    plat::NotifyHeader h;
    h.hwndFrom = d.Tabs().hwnd();
    h.idFrom = shell::TStartUpDlg::kTab;
    h.code = plat::TCN_SELCHANGE;
    d.SendMessage(plat::WM_NOTIFY, uintptr_t(h.idFrom), reinterpret_cast<intptr_t>(&h));
  };
  chooseTab(3);
  EXPECT_EQ(d.ShownPage()->Template().id, 23026);
  EXPECT_EQ(d.Tree().GetSelectedItem(), root);  // the tree is left as it was
  chooseTab(2);
  EXPECT_EQ(d.Tree().GetSelectedItem(), ethernet);
  EXPECT_EQ(d.ShownPage()->Template().id, 23027);
  chooseTab(0);
  EXPECT_EQ(d.Tree().GetSelectedItem(), root);
  EXPECT_EQ(d.ShownPage(), &d.General());
}

}  // namespace

namespace {

// Exit leaves the runtime: the application is let go and the program's loop is told to end
// (a hidden dialog in an empty frame would leave the operator nothing to press).
TEST_F(StartUpDialogTest, ExitUnloadsTheApplicationAndEndsTheProgram) {
  WriteProject("LINE1.KQ3");
  SetLast(u"\\HardDisk\\Apps\\LINE1.KQ3", 0);
  shell::TStartUpDlg& d = StartShell();
  ASSERT_EQ(shell::Kernel<kft::GetTotalLinks>(KF_GetTotalLinks)(), 2);
  d.SendMessage(plat::WM_COMMAND, plat::MakeWParam(shell::TStartUpDlg::kExit, plat::BN_CLICKED), 0);
  EXPECT_FALSE(plat::IsWindowVisible(d.hwnd()));
  EXPECT_EQ(shell::Kernel<kft::GetTotalLinks>(KF_GetTotalLinks)(), 0);
  bool quit = false;
  plat::Msg m;
  while (plat::PeekMessage(&m)) quit |= m.message == plat::WM_QUIT;
  EXPECT_TRUE(quit);
}

}  // namespace

namespace {

using shell::LinkPropPage;
using shell::LinkPropPage_E;

// The link pages driven by control id: an edit's text set as typed, a list chosen as the
// operator chooses (selection, then its notification), the reset button clicked.
class LinkPagesTest : public StartUpDialogTest {
 protected:
  static void Choose(plat::Dialog& page, int id, int index) {
    plat::SendMessage(page.GetDlgItem(id), plat::CB_SETCURSEL, uintptr_t(index), 0);
    page.SendMessage(plat::WM_COMMAND, plat::MakeWParam(uint32_t(id), plat::CBN_SELCHANGE),
                     reinterpret_cast<intptr_t>(page.GetDlgItem(id)));
  }
  static void Press(plat::Dialog& page, int id) {
    page.SendMessage(plat::WM_COMMAND, plat::MakeWParam(uint32_t(id), plat::BN_CLICKED), 0);
  }
  static int Sel(plat::Dialog& page, int id) { return int(plat::SendMessage(page.GetDlgItem(id), plat::CB_GETCURSEL, 0, 0)); }
  static bool Shown(plat::Dialog& page, int id) { return (plat::GetWindowStyle(page.GetDlgItem(id)) & plat::WS_VISIBLE) != 0; }
  void SelectLink(shell::TStartUpDlg& d, int k) {
    const plat::HTREEITEM root = d.Tree().GetRootItem();
    d.Tree().SelectItem(root);
    plat::HTREEITEM c = d.Tree().GetChildItem(root);
    for (int i = 0; i < k; ++i) c = d.Tree().GetNextSiblingItem(c);
    d.Tree().SelectItem(c);
  }
  static int Item(int link, int item) { return shell::Kernel<kft::GetLinkPara>(KF_GetLinkPara)(link, item); }
  static void Unlock(shell::TStartUpDlg& d, bool unlock) {
    plat::SetDialogResponder([](const plat::Dialog&) -> std::optional<intptr_t> { return plat::IDOK; });
    Press(d.General(), unlock ? shell::GenPropPage::kUnlock : shell::GenPropPage::kLock);
    plat::SetDialogResponder(nullptr);
  }
  // A serial link that the project disables (time item 5: 500 ms in hundreds), the demo's
  // Ethernet link with its time in milliseconds (bit 15), and a TwinCAT link.
  std::string WriteThreeLinks() {
    return WriteProject("three.kq3", [](json& j) {
      json& serial = j["links"][0];
      serial["para"][7] = 5;
      serial["para"][13] = 0;
      json& eth = j["links"][1];
      eth["para"][5] = 0x8000 | 300;
      json twin = eth;
      twin["name"] = "Twin";
      twin["brand"] = "Beckhoff";
      twin["model"] = "TwinCAT 2 ( via DLL )";
      j["links"].push_back(twin);
    });
  }
};

TEST_F(LinkPagesTest, ChangesReachTheKernelAndTheFileAndAreRefusedOutOfRange) {
  WriteThreeLinks();
  const std::string lpd = (apps_ / "three.lpd").string();
  SetLast(u"\\HardDisk\\Apps\\three.kq3", 0);
  shell::TStartUpDlg& d = StartShell();
  ASSERT_EQ(d.Tree().GetCount(), 4);
  LinkPropPage& serial = d.SerialPage();
  LinkPropPage_E& eth = d.EthernetPage();
  auto file = [&](int link, int item) { return ReadLpd(lpd, "see")["links"][link][std::to_string(item)].get<int64_t>(); };
  plat::TakeRecordedMessageBoxes();

  // Locked: shown, every editable control disabled, nothing said.
  SelectLink(d, 0);
  ASSERT_EQ(d.ShownPage(), &serial);
  const int serialEditable[] = {190, 191, 192, 193, 194, 200, 195, 196, 197, 198, 199, 1214, 1215, 1216, 1217, 1218, 126};
  for (int id : serialEditable) EXPECT_FALSE(plat::IsWindowEnabled(serial.GetDlgItem(id))) << id;
  EXPECT_EQ(serial.GetDlgItemText(195), u"500");
  EXPECT_EQ(serial.GetDlgItemText(166), u"Modicon 984 Device/Slave (RTU)");
  EXPECT_EQ(serial.GetDlgItemText(169), u"Direct Link (Serial)");
  EXPECT_EQ(serial.GetDlgItemText(125), u"mbus.dll");
  EXPECT_EQ(Sel(serial, 200), 1);  // "False": the project disables it
  EXPECT_EQ(Sel(serial, 191), 1);  // 9600
  EXPECT_TRUE(plat::TakeRecordedMessageBoxes().empty());

  // Unlocking takes effect the next time a link is shown.
  Unlock(d, true);
  EXPECT_FALSE(plat::IsWindowEnabled(serial.GetDlgItem(195)));
  SelectLink(d, 0);
  for (int id : serialEditable) EXPECT_TRUE(plat::IsWindowEnabled(serial.GetDlgItem(id))) << id;

  // The time field with bit 15 clear counts hundreds.
  serial.SetDlgItemText(195, u"150");
  EXPECT_EQ(Item(0, 7), 1);
  EXPECT_EQ(file(0, 7), 1);
  SelectLink(d, 0);
  EXPECT_EQ(serial.GetDlgItemText(195), u"100");

  // Out of range: the message, the value kept.
  serial.SetDlgItemText(196, u"17");
  auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Please input data between 0 to 16.");
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].flags, plat::MB_OK | plat::MB_ICONSTOP);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(plat::GetFocus(), serial.GetDlgItem(196));
  EXPECT_EQ(Item(0, 8), 3);
  EXPECT_EQ(file(0, 8), 3);

  // Lists write their index; reset puts the project back and enables the link.
  Choose(serial, 191, 5);
  Choose(serial, 190, 3);
  EXPECT_EQ(Item(0, 3), 5);
  EXPECT_EQ(file(0, 3), 5);
  EXPECT_EQ(file(0, 0), 3);
  Press(serial, 126);
  EXPECT_EQ(Item(0, 3), 1);
  EXPECT_EQ(file(0, 3), 1);
  EXPECT_EQ(file(0, 0), 0);
  EXPECT_EQ(Item(0, 7), 5);
  EXPECT_EQ(file(0, 7), 5);
  EXPECT_EQ(Item(0, 10), 1);
  EXPECT_EQ(file(0, 10), 1);
  EXPECT_EQ(Sel(serial, 200), 0);
  EXPECT_TRUE(plat::TakeRecordedMessageBoxes().empty());

  // Ethernet: the time field in milliseconds keeps bit 15.
  SelectLink(d, 1);
  ASSERT_EQ(d.ShownPage(), &eth);
  EXPECT_EQ(eth.GetDlgItemText(195), u"300");
  EXPECT_EQ(eth.GetDlgItemText(1180), u"502");
  EXPECT_EQ(eth.GetDlgItemText(1176), u"192");
  EXPECT_EQ(eth.GetDlgItemText(1179), u"100");
  eth.SetDlgItemText(195, u"150");
  EXPECT_EQ(Item(1, 4), 150 | 0x8000);
  EXPECT_EQ(file(1, 4), 150 | 0x8000);
  SelectLink(d, 1);
  EXPECT_EQ(eth.GetDlgItemText(195), u"150");

  // Octets: 256 refused; four octets make item 0, the first in the top byte.
  eth.SetDlgItemText(1176, u"256");
  boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Please input data between 0 to 255.");
  EXPECT_EQ(uint32_t(Item(1, 0)), 0xC0A80064u);
  EXPECT_EQ(file(1, 0), 0xC0A80064);
  for (int i = 0; i < 4; ++i) eth.SetDlgItemText(1176 + i, plat::Utf8ToUtf16(std::to_string(10 + i)));
  EXPECT_EQ(uint32_t(Item(1, 0)), 0x0A0B0C0Du);
  EXPECT_EQ(file(1, 0), 0x0A0B0C0D);

  // The input panel follows the focus on the octets.
  plat::SetFocus(eth.GetDlgItem(1177));
  plat::PumpPendingMessages();
  EXPECT_TRUE(plat::IsSipShown());
  plat::SetFocus(eth.GetDlgItem(196));
  plat::PumpPendingMessages();
  EXPECT_FALSE(plat::IsSipShown());

  // TwinCAT hides the address group and items 9 and 8; the next Ethernet link shows them.
  const int twinHidden[] = {1220, 1176, 1177, 1178, 1179, 198, 199, 1217, 1218, 61788, 61789};
  SelectLink(d, 2);
  EXPECT_EQ(eth.Link(), 2);
  for (int id : twinHidden) EXPECT_FALSE(Shown(eth, id)) << id;
  EXPECT_TRUE(Shown(eth, 1221));
  SelectLink(d, 1);
  for (int id : twinHidden) EXPECT_TRUE(Shown(eth, id)) << id;

  // Reset of the Ethernet link: the project's address.
  Press(eth, 126);
  EXPECT_EQ(uint32_t(Item(1, 0)), 0xC0A80064u);
  EXPECT_EQ(file(1, 0), 0xC0A80064);
  EXPECT_EQ(file(1, 4), 300 | 0x8000);

  // Enter never reaches the start-up dialog.
  plat::SetFocus(eth.GetDlgItem(197));
  plat::PumpPendingMessages();
  plat::InjectKeyDown(plat::VK_RETURN);
  plat::InjectKeyUp(plat::VK_RETURN);
  plat::PumpPendingMessages();
  EXPECT_TRUE(plat::IsWindowVisible(d.hwnd()));
  EXPECT_EQ(d.ShownPage(), &eth);

  // Locked again: the Ethernet page's editable controls are disabled.
  Unlock(d, false);
  SelectLink(d, 1);
  for (int id : {1176, 1177, 1178, 1179, 200, 195, 196, 197, 198, 199, 1214, 1215, 1216, 1217, 1218, 126})
    EXPECT_FALSE(plat::IsWindowEnabled(eth.GetDlgItem(id))) << id;

  // A truncated file is never written: it stays byte for byte; the kernel still changes.
  Unlock(d, true);
  SelectLink(d, 0);
  fs::resize_file(lpd, 40);
  const std::string before = tsupport::ReadFileText(lpd);
  serial.SetDlgItemText(197, u"7");
  EXPECT_EQ(Item(0, 9), 7);
  EXPECT_EQ(tsupport::ReadFileText(lpd), before);
  Unlock(d, false);
}

// The link pages as they show the demo's links (locked, as the dialog opens): checked by eye
// once, then by hash.
TEST_F(LinkPagesTest, TheDemoLinksLookAsTheGoldenPictures) {
  WriteProject("LINE1.KQ3");
  SetLast(u"\\HardDisk\\Apps\\LINE1.KQ3", 0);
  shell::TStartUpDlg& d = StartShell();
  for (int link = 0; link < 2; ++link) {
    SCOPED_TRACE(link);
    SelectLink(d, link);
    plat::PumpPendingMessages();
    plat::Frame frame;
    ASSERT_TRUE(plat::GetPresentedFrame(&frame));
    tsupport::CheckGoldenFrame(std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/shell/golden",
                               link == 0 ? "serial_link_page" : "ethernet_link_page", frame);
  }
}

// A panel model with keys runs inside its bezel: the screen window is the frame's child at the
// layout's offset, the display grows to the bezel, and a stop takes the frame with it.
TEST_F(StartUpDialogTest, AModelWithKeysRunsInsideItsKeypadFrame) {
  WriteProject("KEYS.KQ3", [](json& j) { j["model"]["id"] = 64; });
  SetLast(u"\\HardDisk\\Apps\\KEYS.KQ3", 1);
  plat::SetDialogResponder([](const plat::Dialog&) -> std::optional<intptr_t> { return plat::IDOK; });
  shell::TStartUpDlg& d = StartShell();
  ASSERT_TRUE(d.Running());
  ASSERT_NE(d.Frame(), nullptr);
  const plat::HWND frame = d.Frame()->hwnd();
  ASSERT_TRUE(plat::IsWindowVisible(frame));
  EXPECT_EQ(plat::GetParent(d.Screen()->hwnd()), frame);
  EXPECT_EQ(plat::GetWindowText(frame), u"KEYS");
  const plat::DisplayMode mode = plat::GetDisplayMode();
  EXPECT_GE(mode.width, 960u);
  EXPECT_GE(mode.height, 700u);
  plat::Rect fr{}, sr{};
  plat::GetWindowRect(frame, &fr);
  plat::GetWindowRect(d.Screen()->hwnd(), &sr);
  EXPECT_EQ(fr.right - fr.left, 960);
  EXPECT_EQ(fr.bottom - fr.top, 700);
  EXPECT_EQ(fr.left, (int(mode.width) - 960) / 2);
  EXPECT_EQ(sr.left - fr.left, 80);
  EXPECT_EQ(sr.top - fr.top, 100);
  EXPECT_EQ(sr.right - sr.left, 800);

  d.SendMessage(shell::UM_STOP_APPLICATION);
  EXPECT_FALSE(d.Running());
  EXPECT_EQ(d.Frame(), nullptr);
  EXPECT_FALSE(plat::IsWindow(frame));

  // The frame's own close button ends the run too; the start-up dialog shows again.
  d.SendMessage(shell::UM_RUN_APPLICATION);
  ASSERT_TRUE(d.Running());
  ASSERT_NE(d.Frame(), nullptr);
  plat::SendMessage(d.Frame()->hwnd(), plat::WM_COMMAND, plat::MakeWParam(shell::CKeypadFrameWnd::kClose, 0), 0);
  EXPECT_FALSE(d.Running());
  EXPECT_TRUE(plat::IsWindowVisible(d.hwnd()));
  EXPECT_EQ(shell::gApplicationRunning.load(), 0);
}

}  // namespace

namespace {

// A visible top-level window owned by `owner` that `is` accepts, waited for with a generous bound.
plat::HWND WaitForOwned(plat::HWND owner, const std::function<bool(plat::HWND)>& is) {
  for (int i = 0; i < 400; ++i) {
    for (plat::HWND t : plat::GetTopLevelWindows())
      if (plat::GetOwner(t) == owner && plat::IsWindowVisible(t) && is(t)) return t;
    plat::ui::WaitIdle(owner, 50);
  }
  return nullptr;
}

// The operator opens the frame's system menu at its caption corner and chooses About: the
// About box shows the program name, the company and the program's line.
TEST_F(StartUpDialogTest, TheSystemMenusAboutItemOpensTheAboutBox) {
  namespace ui = plat::ui;
  SetLast(u"", 0);
  std::promise<void> up;
  tavrel_test::UiThread thread([&] {
    StartShell();
    up.set_value();
  });
  up.get_future().wait();
  const plat::HWND frame = frame_->hwnd();
  ASSERT_TRUE(ui::WaitIdle(frame));
  const std::u16string program = shell::ProgramName();
  ASSERT_FALSE(program.empty());

  plat::HMENU menu = plat::GetSystemMenu(frame, false);
  ASSERT_EQ(plat::GetMenuItemCount(menu), 3);
  EXPECT_EQ(plat::GetMenuItemID(menu, 0), plat::SC_CLOSE);
  EXPECT_EQ(plat::GetMenuItemID(menu, 1), 0u);  // the separator
  EXPECT_EQ(plat::GetMenuItemID(menu, 2), shell::kAboutCommand);
  EXPECT_EQ(plat::GetMenuString(menu, 2), u"About " + program + u"...");

  ASSERT_TRUE(ui::ClickAt(frame, 12, -12));
  const auto isMenu = [](plat::HWND t) { return (plat::GetWindowExStyle(t) & plat::WS_EX_TOPMOST) != 0; };
  const plat::HWND shown = WaitForOwned(frame, isMenu);
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(ui::ClickAt(shown, 50, plat::kMenuRowHeight + plat::kMenuSeparatorHeight + plat::kMenuRowHeight / 2));
  const plat::HWND about = WaitForOwned(frame, [](plat::HWND t) { return ui::FindControl(t, 22001) != nullptr; });
  ASSERT_NE(about, nullptr);
  for (plat::HWND t : plat::GetTopLevelWindows()) EXPECT_FALSE(plat::GetOwner(t) == frame && isMenu(t));
  EXPECT_EQ(plat::GetWindowText(about), program);
  EXPECT_EQ(ui::Text(ui::FindControl(about, 22002)), u"Tavrel Systems");
  EXPECT_EQ(ui::Text(ui::FindControl(about, 22001)), program + u", the run-time software of the operator panel.");

  // OK closes the box; the start-up dialog is there as before.
  ASSERT_TRUE(ui::Click(ui::FindControl(about, plat::IDOK)));
  ASSERT_TRUE(ui::WaitIdle(frame));
  EXPECT_FALSE(plat::IsWindow(about));
  EXPECT_TRUE(plat::IsWindowVisible(frame_->StartUpDialog()->hwnd()));
  EXPECT_TRUE(plat::RunOnWindowThread(frame, [&] { frame_.reset(); }));
  thread.PostQuit();
  thread.Join();
}

}  // namespace
