#include "shell/startup_dialog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/devices.h"
#include "platform/display.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/time.h"
#include "project_records.h"
#include "shell/callback_services.h"
#include "shell/keypad_frame.h"
#include "shell/link_param_file.h"
#include "shell/registry_settings.h"
#include "shell/runtime_app.h"
#include "shell/prp/runtime_package.h"
#include "shell/shell_dialogs.h"
#include "shell/shell_messages.h"
#include "shell/shell_state.h"

namespace shell {
namespace {

std::u16string gApplicationName;
plat::HWND gStartUpDialog = nullptr;
std::u16string gLpdPath;

constexpr uint32_t kOpenLast = plat::WM_APP + 1;  // posted at the end of the initialisation
constexpr uint32_t kIconApp = 214, kIconLink = 213;
constexpr uint32_t kAboutMenuText = 101, kAboutText = 102, kRecordCheckFailed = 12243;
constexpr int kNoPosition = -32768;
constexpr int kKeypadLayout = 200;

// A line on standard error for whoever watches the panel's console.
void Say(const std::u16string& text) {
  std::fprintf(stderr, "Tavrel HMI Runtime: %s\n", plat::Utf16ToUtf8(text).c_str());
  std::fflush(stderr);
}

std::u16string ResString(uint32_t id) {
  std::u16string s;
  plat::LoadString(nullptr, id, &s);
  return s;
}

bool EndsWithNoCase(std::u16string_view s, std::u16string_view tail) {
  return s.size() >= tail.size() && plat::EqualsNoCase(s.substr(s.size() - tail.size()), tail);
}

template <typename Fn, typename... Args>
auto CallKernel(KernelFuncWord w, Args... args) {
  auto fn = Kernel<Fn>(w);
  using R = decltype(fn(args...));
  if constexpr (std::is_void_v<R>) {
    if (fn) fn(args...);
  } else {
    return fn ? fn(args...) : R{};
  }
}

std::u16string LinkName(int link) {
  char16_t buffer[256] = {};
  if (auto get = Kernel<kft::GetLinkName>(KF_GetLinkName)) get(link, buffer, 256);
  buffer[255] = 0;
  return buffer;
}

// The application name: the path after its last backslash, without the part from its last dot.
std::u16string NameOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  if (const size_t dot = name.rfind(u'.'); dot != std::u16string::npos) name.resize(dot);
  return name;
}

// The display takes the panel's size and depth before the graphics library binds to it.
void SetDisplayModeFromModel(const plat::Rect& atLeast) {
  const auto* mi = static_cast<const uint8_t*>(CallKernel<kft::GetModelInfoPtr>(KF_GetModelInfoPtr));
  if (!mi) return;
  auto word = [mi](size_t at) {
    uint32_t v;
    std::memcpy(&v, mi + at, sizeof v);
    return v;
  };
  const bool colourMode2 = word(kq3::mi::kColorFlag) != 0 && word(kq3::mi::kColorDepth) == 16;
  const plat::DisplayMode want{std::max(word(kq3::mi::kWidth), uint32_t(std::max(atLeast.right, 0))),
                               std::max(word(kq3::mi::kHeight), uint32_t(std::max(atLeast.bottom, 0))),
                               colourMode2 ? 16u : 32u};
  const plat::DisplayMode now = plat::GetDisplayMode();
  if (want.width != now.width || want.height != now.height || want.bitsPerPixel != now.bitsPerPixel)
    plat::SetDisplayMode(want);
}

}  // namespace

const std::u16string& ApplicationName() { return gApplicationName; }
const std::u16string& LinkParamFilePath() { return gLpdPath; }
plat::HWND StartUpDialogWindow() { return gStartUpDialog; }

int OfflineSimulationRequested() {
  const char* v = std::getenv("TAVREL_HMI_SIMULATION");
  return v && std::strcmp(v, "offline") == 0 ? 1 : 0;
}

int KeypadLayoutOf(int id, bool orientationSwitchable) {
  if (orientationSwitchable) return -1;
  static constexpr int kSingle[] = {0,   13,  47,  48,  63,  64,  65,  75,  76,  98,  109, 115, 119, 126, 130,
                                    131, 132, 136, 137, 167, 168, 170, 172, 174, 178, 179, 180, 211, 224, 225,
                                    525, 560, 736};
  static constexpr int kRanges[][2] = {{78, 93}, {159, 162}, {217, 222}};
  for (int m : kSingle)
    if (m == id) return kKeypadLayout;
  for (const auto& r : kRanges)
    if (id >= r[0] && id <= r[1]) return kKeypadLayout;
  return -1;
}

bool CAboutDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  const std::u16string program = ProgramName();
  SetWindowText(program);
  char16_t company[256] = {};
  if (auto get = Kernel<kft::GetCompanyName>(KF_GetCompanyName)) get(company, 256);
  company[255] = 0;
  SetDlgItemText(22002, company);
  SetDlgItemText(22001, plat::FormatW(ResString(kAboutText).c_str(), program.c_str()));
  return true;
}

TStartUpDlg::TStartUpDlg() : plat::Dialog(kTemplate) {}

TStartUpDlg::~TStartUpDlg() {
  if (hwnd()) DestroyWindow();
}

bool TStartUpDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  gStartUpDialog = hwnd();
  plat::SetWindowIcon(hwnd(), plat::LoadIcon(nullptr, 211, 32));

  FillShellCallbacks(table_);
  CallKernel<kft::InitKernel>(KF_InitKernel, static_cast<const ShellCallbackTable*>(&table_));
  const std::u16string program = ProgramName();
  if (auto set = Commrt<crt::SetModelNumber>(CR_SET_MODEL_NUMBER)) set(prp::GetPanelModelNumber());
  SetWindowText(program);

  // Every page lies in the tab control's client area, less 5 pixels at the sides and the
  // bottom and 30 at the top (the row of tabs).
  tab_.Attach(GetDlgItem(kTab));
  tree_.Attach(GetDlgItem(kTree));
  plat::Rect area{};
  plat::GetClientRect(tab_.hwnd(), &area);
  area.left += 5;
  area.right -= 5;
  area.bottom -= 5;
  area.top += 30;
  tab_.InsertItem(0, u"General");
  tab_.SetCurSel(0);
  for (plat::PropertyPage* page : {static_cast<plat::PropertyPage*>(&general_), static_cast<plat::PropertyPage*>(&serial_),
                                 static_cast<plat::PropertyPage*>(&ethernet_), static_cast<plat::PropertyPage*>(&receive_)})
    page->CreatePage(tab_.hwnd(), area);
  ShowOnly(&general_);
  images_.Add(plat::LoadIcon(nullptr, kIconApp, 16));
  images_.Add(plat::LoadIcon(nullptr, kIconLink, 16));
  tree_.SetImageList(images_);
  while (tab_.GetItemCount() > 1) tab_.DeleteItem(1);
  tab_.InsertItem(1, u"Receive");

  receive_.Restore(ReadRegistryDword(u"PreviousCommrtParas"));
  if (auto notify = Commrt<crt::SetNotifyWnd>(CR_SET_NOTIFY_WND)) notify(hwnd());
  // The dialog lives in the main frame, whose caption carries the system menu; the frame
  // passes the item's command back here.
  const std::u16string about = plat::FormatW(ResString(kAboutMenuText).c_str(), program.c_str());
  if (!about.empty()) {
    plat::HMENU menu = plat::GetSystemMenu(hwnd(), false);
    plat::AppendMenu(menu, plat::MF_SEPARATOR, 0, u"");
    plat::AppendMenu(menu, plat::MF_STRING, kAboutCommand, about);
  }

  UpdateData(false);
  initialised_ = 1;
  // The last application is reopened once the frame around the dialog is up, so that the
  // frame's showing does not cover the screen window.
  PostMessage(kOpenLast);
  Say(u"start-up dialog up");
  return true;
}

void TStartUpDlg::OpenLastApplication() {
  const std::u16string path = ReadRegistryString(u"PreviousApplicationPath");
  if (!path.empty()) {
    if (EndsWithNoCase(path, u".kq3") && OpenApplication(path)) {
      FillTreeAndTabs();
      SetRunEnabled(true);
      if (ReadRegistryDword(u"AutoRunApp")) RunApplication();
      plat::EnableWindow(general_.GetDlgItem(GenPropPage::kReopened), true);
    } else if (!EndsWithNoCase(path, u".kq3")) {
      WriteRegistryString(u"PreviousApplicationPath", u"");
    }
  }
  if (!Running()) plat::SetForegroundWindow(hwnd());
}

int TStartUpDlg::OpenApplication(const std::u16string& path) {
  const std::u16string program = ProgramName();
  const int r = CallKernel<kft::Open>(KF_Open, path.c_str());
  if (r == -3) {
    plat::MessageBox(nullptr, plat::FormatW(ResString(kRecordCheckFailed).c_str(), path.c_str()), program,
                     plat::MB_OK | plat::MB_ICONSTOP);
    return 0;
  }
  if (r != 0) {
    plat::MessageBox(nullptr,
                     plat::FormatW(u"Failed to open %s.\nMaybe the file is missing, corrupted, or not compatible "
                                   u"with the current %s.",
                                   path.c_str(), program.c_str()),
                     program, plat::MB_OK | plat::MB_ICONSTOP);
    WriteRegistryString(u"PreviousApplicationPath", u"");
    return 0;
  }
  gApplicationName = NameOf(path);
  WriteRegistryString(u"PreviousApplicationPath", path);
  gLpdPath = LpdPathOf(path);

  plat::HFILE file = plat::CreateFile(gLpdPath, plat::GENERIC_READ | plat::GENERIC_WRITE, 0, plat::OPEN_ALWAYS, 0);
  if (!file) return 1;
  const int links = CallKernel<kft::GetTotalLinks>(KF_GetTotalLinks);
  if (links > 0) {
    const int64_t size = plat::GetFileSize(file);
    if (size < int64_t(kLpdHeaderSize) + int64_t(kLpdRecordSize) * links) {
      // Too short to hold every link: the project's own settings stay in force and fill it.
      WriteLpdFromProject(file, links);
    } else {
      static constexpr int kEthernetOrder[] = {0, 1, 4, 5, 6, 8, 9, 7};
      static constexpr int kSerialOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
      for (int link = 0; link < links; ++link) {
        const bool ethernet = CallKernel<kft::IsEthernet>(KF_IsEthernet, link) != 0;
        const int* items = ethernet ? kEthernetOrder : kSerialOrder;
        const size_t n = ethernet ? std::size(kEthernetOrder) : std::size(kSerialOrder);
        for (size_t i = 0; i < n; ++i)
          CallKernel<kft::SetLinkPara>(KF_SetLinkPara, link, items[i], int(ReadLpdItem(file, link, items[i])));
      }
    }
  }
  plat::CloseFile(file);
  return 1;
}

void TStartUpDlg::ShowOnly(plat::Dialog* page) {
  for (plat::Dialog* p : {static_cast<plat::Dialog*>(&general_), static_cast<plat::Dialog*>(&serial_),
                          static_cast<plat::Dialog*>(&ethernet_), static_cast<plat::Dialog*>(&receive_)})
    if (p != page) p->ShowWindow(plat::SW_HIDE);
  if (page) page->ShowWindow(plat::SW_SHOW);
}

plat::Dialog* TStartUpDlg::ShownPage() {
  for (plat::Dialog* p : {static_cast<plat::Dialog*>(&general_), static_cast<plat::Dialog*>(&serial_),
                          static_cast<plat::Dialog*>(&ethernet_), static_cast<plat::Dialog*>(&receive_)})
    if (plat::IsWindowVisible(p->hwnd())) return p;
  return nullptr;
}

void TStartUpDlg::SetRunEnabled(bool on) { plat::EnableWindow(general_.GetDlgItem(GenPropPage::kRun), on); }

void TStartUpDlg::FillTreeAndTabs() {
  for (plat::Dialog* p : {static_cast<plat::Dialog*>(&general_), static_cast<plat::Dialog*>(&serial_),
                          static_cast<plat::Dialog*>(&ethernet_)})
    p->ShowWindow(plat::SW_HIDE);
  tree_.DeleteAllItems();
  while (tab_.GetItemCount() > 1) tab_.DeleteItem(1);
  const plat::HTREEITEM root = tree_.InsertItem(gApplicationName, 0);
  const int links = CallKernel<kft::GetTotalLinks>(KF_GetTotalLinks);
  for (int link = 0; link < links; ++link) {
    const std::u16string name = LinkName(link);
    tree_.InsertItem(name, 1, root);
    tab_.InsertItem(tab_.GetItemCount(), name);
  }
  tab_.InsertItem(tab_.GetItemCount(), u"Receive");
  tree_.Expand(root, plat::TVE_EXPAND);
  tree_.SelectItem(0);
  tree_.SelectItem(root);
}

void TStartUpDlg::ResetToNoApplication() {
  SetWindowText(ProgramName());
  tree_.DeleteAllItems();
  while (tab_.GetItemCount() > 1) tab_.DeleteItem(1);
  tab_.InsertItem(1, u"Receive");
  tab_.SetCurSel(0);
  ShowOnly(&general_);
  gApplicationName.clear();
  general_.Refresh();
  WriteRegistryString(u"PreviousApplicationPath", u"");
}

void TStartUpDlg::OnTreeSelection(plat::HTREEITEM item) {
  const plat::HTREEITEM root = tree_.GetRootItem();
  if (!item) return;
  if (item == root) {
    tab_.SetCurSel(0);
    ShowOnly(&general_);
    general_.Refresh();
    return;
  }
  int k = 0;
  for (plat::HTREEITEM c = tree_.GetChildItem(root); c && c != item; c = tree_.GetNextSiblingItem(c)) ++k;
  tab_.SetCurSel(k + 1);
  LinkPageBase* page = CallKernel<kft::IsEthernet>(KF_IsEthernet, k) ? static_cast<LinkPageBase*>(&ethernet_)
                                                                       : static_cast<LinkPageBase*>(&serial_);
  ShowOnly(page);
  page->SetLink(k);
  page->ShowLink();
}

void TStartUpDlg::OnTabSelection(int t) {
  const int count = tab_.GetItemCount();
  if (t == 0) {
    if (count == 2) ShowOnly(&general_);
    else tree_.SelectItem(tree_.GetRootItem());
  } else if (t == count - 1) {
    ShowOnly(&receive_);
  } else {
    plat::HTREEITEM c = tree_.GetChildItem(tree_.GetRootItem());
    for (int i = 1; c && i < t; ++i) c = tree_.GetNextSiblingItem(c);
    if (c) tree_.SelectItem(c);
  }
}

void TStartUpDlg::SelectApplication() {
  plat::FileChooser chooser;
  chooser.owner = hwnd();
  if (auto filter = Kernel<kft::GetZr3FileFilter>(KF_GetZr3FileFilter))
    if (const char16_t* f = filter()) chooser.filter = f;
  chooser.flags = plat::OFN_FILEMUSTEXIST | plat::OFN_PATHMUSTEXIST | plat::OFN_HIDEREADONLY;
  chooser.folder = u"\\" + GetStorageFolder() + u"\\Tavrel HMI Runtime\\HMI\\";
  if (plat::ShowFileChooser(chooser) != plat::IDOK) return;
  OpenChosenApplication(chooser.path);
}

bool TStartUpDlg::OpenChosenApplication(const std::u16string& path) {
  if (plat::IsWindowEnabled(general_.GetDlgItem(GenPropPage::kRun))) {
    ResetToNoApplication();
    SetRunEnabled(false);
  }
  if (!OpenApplication(path)) return false;
  FillTreeAndTabs();
  SetRunEnabled(true);
  plat::EnableWindow(general_.GetDlgItem(GenPropPage::kReopened), true);
  return true;
}

void TStartUpDlg::RunApplication() {
  plat::SetCursorShape(plat::CursorShape::Wait);
  if (CallKernel<kft::Init>(KF_Init, hwnd(), OfflineSimulationRequested(), 0) == 0) {
    plat::SetCursorShape(plat::CursorShape::Arrow);
    return;
  }
  ShowWindow(plat::SW_HIDE);
  if (ReadRegistryDword(u"HideTaskbar") && plat::TaskBarExists()) plat::ShowTaskBarWindow(false);
  CallKernel<kft::SetWindowReady>(KF_SetWindowReady, 0);
  screen_ = std::make_unique<R7700Window>();
  const int wndX = int(int32_t(plat::GetProfileInt(gApplicationName, u"wndX", uint32_t(kNoPosition))));
  const int wndY = int(int32_t(plat::GetProfileInt(gApplicationName, u"wndY", uint32_t(kNoPosition))));
  frame_.reset();
  const int model = CallKernel<kft::GetModelId>(KF_GetModelId);
  const int layout =
      KeypadLayoutOf(model, CallKernel<kft::DisplayOrientationSwitchable>(KF_DisplayOrientationSwitchable) != 0);
  int width = 0, height = 0;
  CallKernel<kft::GetWndSize>(KF_GetWndSize, layout, &width, &height);
  // A bezel needs a display at least as large as itself.
  SetDisplayModeFromModel(layout == kKeypadLayout ? FrameSizeOf(model, width, height) : plat::Rect{});
  if (layout == kKeypadLayout) {
    frame_ = std::make_unique<CKeypadFrameWnd>();
    frame_->Create(static_cast<plat::Wnd*>(this));
    const KeypadFrameLayout& l = KeypadFrameLayoutOf(model);
    screen_->Create(frame_->hwnd(), gApplicationName,
                    plat::Rect{l.offsetX, l.offsetY, l.offsetX + width, l.offsetY + height}, plat::WS_CHILD);
  } else {
    const int x = wndX == kNoPosition ? 0 : wndX, y = wndX == kNoPosition ? 0 : wndY;
    // Pop-up and child bits together, no caption: a pop-up that stays while the dialog hides.
    screen_->Create(hwnd(), gApplicationName, plat::Rect{x, y, x + width, y + height}, 0xC0000000u);
    plat::SetForegroundWindow(screen_->hwnd());
  }
  SetScreenWindow(screen_->hwnd());
  gApplicationRunning = 1;
  CallKernel<kft::InitGlib>(KF_InitGlib, screen_->hwnd());
  CallKernel<kft::Run>(KF_Run);
  if (frame_) {
    frame_->ShowWindow(plat::SW_SHOW);
    plat::SetForegroundWindow(frame_->hwnd());
  }
  screen_->ShowWindow(plat::SW_SHOW);
  plat::SetCursorShape(plat::CursorShape::Arrow);
  if (plat::HWND frame = MainWindow()) plat::SetWindowText(frame, gApplicationName);
  Say(u"running " + gApplicationName);
  plat::Sleep(500);
}

bool TStartUpDlg::AskStopPassword() {
  if (!ReadRegistryDword(u"PswStopApp")) return true;
  IddPassword password(this);
  password.mode = 1;
  return password.DoModal() == plat::IDOK;
}

void TStartUpDlg::CloseScreenWindow() {
  if (Running()) {
    screen_->SendMessage(UM_CLOSE_SCREEN_WINDOW, 0, 0);
    Say(u"stopped " + gApplicationName);
  }
  screen_.reset();
  frame_.reset();
  if (plat::HWND frame = MainWindow()) plat::SetWindowText(frame, ProgramName());
}

void TStartUpDlg::Stop() {
  if (!AskStopPassword()) return;
  CloseScreenWindow();
}

void TStartUpDlg::OpenAndRun(const std::string& path8) {
  const std::u16string path = plat::AnsiToUtf16(path8);
  if (!AskStopPassword()) return;
  if (screen_) CloseScreenWindow();
  if (!OpenApplication(path)) return;
  FillTreeAndTabs();
  SetRunEnabled(true);
  RunApplication();
}

void TStartUpDlg::ShowReceivePage(uintptr_t flagAddress) {
  CloseScreenWindow();
  CallKernel<kft::DeleteAll>(KF_DeleteAll);
  receive_.SetPolling(1);
  tab_.SetCurSel(tab_.GetItemCount() - 1);
  ShowOnly(&receive_);
  tree_.SelectItem(0);
  ShowWindow(plat::SW_SHOW);
  plat::SetForegroundWindow(hwnd());
  // The download library waits on this flag from its own thread.
  if (flagAddress) reinterpret_cast<std::atomic<uint32_t>*>(flagAddress)->store(1);
}

void TStartUpDlg::Leave() {
  if (auto stop = Commrt<crt::StopCommrt>(CR_STOP_COMMRT)) stop();
  WriteRegistryDword(u"PreviousCommrtParas", receive_.StoredParas());
  CallKernel<kft::DeleteAll>(KF_DeleteAll);
  CallKernel<kft::Exit>(KF_Exit);
  EndDialog(plat::IDCANCEL);
  // Left, the program ends (a hidden dialog in an empty frame would hold no way out).
  plat::PostQuitMessage(0);
}

void TStartUpDlg::OnDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // The application's tasks stop before the kernel lets its data go.
  if (Running()) screen_->SendMessage(UM_CLOSE_SCREEN_WINDOW, 0, 0);
  CallKernel<kft::DeleteAll>(KF_DeleteAll);
  screen_.reset();
  frame_.reset();
  if (auto stop = Commrt<crt::StopCommrt>(CR_STOP_COMMRT)) stop();
  WriteRegistryDword(u"PreviousCommrtParas", receive_.StoredParas());
  if (gStartUpDialog == hwnd()) gStartUpDialog = nullptr;
}

bool TStartUpDlg::OnCommand(int id, int code, plat::HWND) {
  if (id == kExit && code == int(plat::BN_CLICKED)) {
    Leave();
    return true;
  }
  return false;
}

intptr_t TStartUpDlg::OnNotify(const plat::NotifyHeader* h, bool* handled) {
  if (h && h->hwndFrom == tree_.hwnd() && h->code == plat::TVN_SELCHANGED) {
    OnTreeSelection(reinterpret_cast<const plat::TreeNotify*>(h)->itemNew);
    *handled = true;
    return 0;
  }
  if (h && h->hwndFrom == tab_.hwnd() && h->code == plat::TCN_SELCHANGE) {
    OnTabSelection(tab_.GetCurSel());
    *handled = true;
    return 0;
  }
  return plat::Dialog::OnNotify(h, handled);
}

intptr_t TStartUpDlg::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case kOpenLast:
      OpenLastApplication();
      return 0;
    case plat::WM_SYSCOMMAND:
      if ((wParam & ~uintptr_t(0xF)) == kAboutCommand) {
        CAboutDlg(this).DoModal();
        return 0;
      }
      break;
    case UM_SELECT_APPLICATION:
      SelectApplication();
      return 0;
    case UM_RUN_APPLICATION:
      RunApplication();
      return 0;
    case UM_STOP_APPLICATION:
      Stop();
      return 0;
    case UM_OPEN_AND_RUN_APPLICATION:
      OpenAndRun(TakeOpenAndRunPath(lParam));
      return 0;
    case UM_SHOW_RECEIVE_PAGE:
      ShowReceivePage(wParam);
      return 0;
    case UM_SWITCH_RECEIVING:
      if (auto sw = Commrt<crt::SwitchReceiving>(CR_SWITCH_RECEIVING)) sw(wParam ? 1 : 0);
      return 0;
    case UM_INSTALL_PACKAGE:
      InstallPackage(uint32_t(wParam), reinterpret_cast<const PrpEntryTable*>(lParam));
      return 0;
    case UM_STARTUP_NOTIFY:
      return 0;
    case plat::WM_DESTROY:
      OnDestroy();
      break;
    default:
      break;
  }
  return plat::Dialog::WindowProc(message, wParam, lParam);
}

}  // namespace shell
