#include "shell/link_pages.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/controls.h"
#include "platform/msgbox.h"
#include "platform/sip.h"
#include "platform/text.h"
#include "shell/general_page.h"
#include "shell/link_param_file.h"
#include "shell/shell_state.h"
#include "shell/startup_dialog.h"

namespace shell {
namespace {

constexpr int kTimeBit = 0x8000;
constexpr int kTimeMaxMs = 1000;
constexpr int kPorts = 254;
constexpr char16_t kTwinCat[] = u"TwinCAT 2 ( via DLL )";

// Field tables: edits 195 to 199 with their spin controls 1214 to 1218.
constexpr LinkField kSerialFields[5] = {
    {195, 7, kTimeMaxMs, true}, {196, 8, 16, false}, {197, 9, 255, false}, {198, 1, 65535, false}, {199, 2, 65535, false}};
constexpr LinkField kEthernetFields[5] = {
    {195, 4, kTimeMaxMs, true}, {196, 5, 16, false}, {197, 6, 255, false}, {198, 9, 65535, false}, {199, 8, 65535, false}};

// Lists of the serial page and the item each one chooses.
struct ListItem {
  int list;
  int item;
};
constexpr ListItem kSerialLists[] = {{190, 0}, {191, 3}, {192, 4}, {193, 5}, {194, 6}};
constexpr const char16_t* kBaudTexts[] = {u"4800", u"9600", u"19200", u"38400", u"57600", u"115200", u"187500"};
constexpr const char16_t* kDataBitsTexts[] = {u"7", u"8"};
constexpr const char16_t* kParityTexts[] = {u"None", u"Odd", u"Even"};
constexpr const char16_t* kStopBitsTexts[] = {u"1", u"2"};

// The enable list: "True" first, so its index is the opposite of the value.
constexpr int EnableIndex(int value) { return value != 0 ? 0 : 1; }
constexpr int EnableValue(int index) { return index == 0 ? 1 : 0; }

std::u16string Decimal(long long v) { return plat::Utf8ToUtf16(std::to_string(v)); }

void Add(plat::HWND combo, std::u16string text) {
  plat::SendMessage(combo, plat::CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(&text));
}

template <typename T>
void Fill(plat::HWND combo, const T& entries) {
  for (const char16_t* e : entries) Add(combo, e);
}

}  // namespace

int TimeItemToMs(int value) { return (value & kTimeBit) ? (value & 0x7FFF) : value * 100; }
int MsToTimeItem(int ms, int current) { return (current & kTimeBit) ? (ms | kTimeBit) : ms / 100; }

LinkPageBase::LinkPageBase(uint32_t templateId, const LinkField (&fields)[5])
    : plat::PropertyPage(templateId), fields_(fields) {}

bool LinkPageBase::PreTranslateMessage(plat::Msg* msg) {
  if (msg->message == plat::WM_KEYDOWN && msg->wParam == plat::VK_RETURN) return true;
  return plat::PropertyPage::PreTranslateMessage(msg);
}

void LinkPageBase::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Text(dx, kControllerText, controller_);
  plat::DDX_Text(dx, kLinkTypeText, linkType_);
  plat::DDX_Text(dx, kDriverText, driver_);
}

int LinkPageBase::Get(int item) const {
  auto fn = Kernel<kft::GetLinkPara>(KF_GetLinkPara);
  return fn ? fn(link_, item) : 0;
}

int LinkPageBase::Original(int item) const {
  auto fn = Kernel<kft::GetOriginalLinkPara>(KF_GetOriginalLinkPara);
  return fn ? fn(link_, item) : 0;
}

void LinkPageBase::Write(int item, int value) {
  if (auto set = Kernel<kft::SetLinkPara>(KF_SetLinkPara)) set(link_, item, value);
  WriteLpdItem(LinkParamFilePath(), link_, item, uint32_t(value));
}

void LinkPageBase::InitFieldsAndSpins() {
  for (int i = 0; i < 5; ++i) {
    SetDlgItemText(fields_[i].edit, u"0");
    plat::SendMessage(GetDlgItem(kFirstSpin + i), plat::UDM_SETRANGE32, 0, fields_[i].max);
  }
}

void LinkPageBase::FillEnableList() {
  static constexpr const char16_t* kEnableTexts[] = {u"True", u"False"};
  Fill(GetDlgItem(kEnable), kEnableTexts);
}

// A decimal text as the field takes it; what is not a number reads 0, what is too long for an
// int reads as out of range.
int LinkPageBase::ReadNumber(int edit) const {
  const std::string t = plat::Utf16ToUtf8(GetDlgItemText(edit));
  errno = 0;
  const long long v = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE || v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int(v);
}

void LinkPageBase::RangeMessage(int max, int focus) {
  plat::MessageBox(nullptr, plat::FormatW(u"Please input data between %d to %d.", 0, max), u"Error",
                   plat::MB_OK | plat::MB_ICONSTOP);
  GotoDlgCtrl(GetDlgItem(focus));
}

void LinkPageBase::ShowField(const LinkField& f, int itemValue) {
  SetDlgItemText(f.edit, Decimal(f.time ? TimeItemToMs(itemValue) : itemValue));
}

bool LinkPageBase::OnFieldChange(int edit) {
  for (const LinkField& f : fields_) {
    if (f.edit != edit) continue;
    if (!initialised_) return true;
    const int v = ReadNumber(edit);
    if (v < 0 || v > f.max) {
      RangeMessage(f.max, edit);
      return true;
    }
    Write(f.item, f.time ? MsToTimeItem(v, Get(f.item)) : v);
    return true;
  }
  return false;
}

void LinkPageBase::FetchTexts() {
  char16_t buffer[256] = {};
  if (auto fn = Kernel<kft::GetPlcTypeName>(KF_GetPlcTypeName)) fn(link_, buffer, 256);
  buffer[255] = 0;
  controller_ = buffer;
  buffer[0] = 0;
  if (auto fn = Kernel<kft::GetLinkType>(KF_GetLinkType)) fn(link_, buffer, 256);
  buffer[255] = 0;
  linkType_ = buffer;
  const char16_t* file = nullptr;
  if (auto fn = Kernel<kft::GetPlcDriverFileName>(KF_GetPlcDriverFileName)) file = fn(link_);
  driver_ = file ? file : u"";
  UpdateData(false);
}

void LinkPageBase::EnableEditable(std::initializer_list<int> ids) {
  const bool on = gSettingsLocked == 0;
  for (int id : ids) plat::EnableWindow(GetDlgItem(id), on);
  for (const LinkField& f : fields_) plat::EnableWindow(GetDlgItem(f.edit), on);
  for (int i = 0; i < 5; ++i) plat::EnableWindow(GetDlgItem(kFirstSpin + i), on);
  plat::EnableWindow(GetDlgItem(kReset), on);
}

// ---- Serial page ----

LinkPropPage::LinkPropPage() : LinkPageBase(kTemplate, kSerialFields) {}

void LinkPropPage::FillPorts() {
  const plat::HWND ports = GetDlgItem(kPort);
  plat::SendMessage(ports, plat::CB_RESETCONTENT, 0, 0);
  for (int p = 0; p < kPorts; ++p)
    Add(ports, u"COM" + Decimal(p + 1));
}

bool LinkPropPage::OnInitDialog() {
  plat::PropertyPage::OnInitDialog();
  FillPorts();
  Fill(GetDlgItem(kBaud), kBaudTexts);
  Fill(GetDlgItem(kDataBits), kDataBitsTexts);
  Fill(GetDlgItem(kParity), kParityTexts);
  Fill(GetDlgItem(kStopBits), kStopBitsTexts);
  FillEnableList();
  InitFieldsAndSpins();
  UpdateData(false);
  initialised_ = 1;
  return true;
}

void LinkPropPage::ShowLink() {
  plat::ShowWindow(GetDlgItem(kRule), plat::SW_SHOW);
  plat::ShowWindow(GetDlgItem(kPort), plat::SW_SHOW);
  FillPorts();
  auto port = Kernel<kft::GetLinkPort>(KF_GetLinkPort);
  plat::SendMessage(GetDlgItem(kPort), plat::CB_SETCURSEL, uintptr_t(intptr_t(port ? port(link_) : -1)), 0);
  for (const ListItem& l : kSerialLists)
    if (l.item != 0) plat::SendMessage(GetDlgItem(l.list), plat::CB_SETCURSEL, uintptr_t(intptr_t(Get(l.item))), 0);
  plat::SendMessage(GetDlgItem(kEnable), plat::CB_SETCURSEL, uintptr_t(EnableIndex(Get(10))), 0);
  for (const LinkField& f : fields_) ShowField(f, Get(f.item));
  EnableEditable({kPort, kBaud, kDataBits, kParity, kStopBits, kEnable});
  FetchTexts();
}

void LinkPropPage::Reset() {
  for (const ListItem& l : kSerialLists) {
    const int v = Original(l.item);
    plat::SendMessage(GetDlgItem(l.list), plat::CB_SETCURSEL, uintptr_t(intptr_t(v)), 0);
    Write(l.item, v);
  }
  // The link comes back enabled, whatever the project says.
  plat::SendMessage(GetDlgItem(kEnable), plat::CB_SETCURSEL, uintptr_t(EnableIndex(1)), 0);
  Write(10, 1);
  for (const LinkField& f : fields_) ShowField(f, Original(f.item));
  UpdateData(false);
}

bool LinkPropPage::OnCommand(int id, int code, plat::HWND) {
  if (code == int(plat::CBN_SELCHANGE)) {
    // The port and the enable list write even before the page is initialised.
    const int sel = int(plat::SendMessage(GetDlgItem(id), plat::CB_GETCURSEL, 0, 0));
    if (id == kEnable) {
      Write(10, EnableValue(sel));
      return true;
    }
    for (const ListItem& l : kSerialLists)
      if (l.list == id) {
        if (id == kPort || initialised_) Write(l.item, sel);
        return true;
      }
    return false;
  }
  if (code == int(plat::EN_CHANGE)) return OnFieldChange(id);
  if (code == int(plat::BN_CLICKED) && id == kReset) {
    Reset();
    return true;
  }
  return false;
}

// ---- Ethernet page ----

LinkPropPage_E::LinkPropPage_E() : LinkPageBase(kTemplate, kEthernetFields) {}

bool LinkPropPage_E::OnInitDialog() {
  plat::PropertyPage::OnInitDialog();
  FillEnableList();
  InitFieldsAndSpins();
  UpdateData(false);
  initialised_ = 1;
  return true;
}

void LinkPropPage_E::ShowAddress(uint32_t address) {
  for (int i = 0; i < 4; ++i) SetDlgItemText(kOctet1 + i, Decimal((address >> (24 - 8 * i)) & 0xFF));
}

void LinkPropPage_E::ShowLink() {
  plat::ShowWindow(GetDlgItem(kPortLabel), plat::SW_SHOW);
  plat::ShowWindow(GetDlgItem(kPortField), plat::SW_SHOW);
  SetDlgItemText(kPortField, Decimal(Get(3)));
  ShowAddress(uint32_t(Get(0)));
  plat::SendMessage(GetDlgItem(kEnable), plat::CB_SETCURSEL, uintptr_t(EnableIndex(Get(7))), 0);
  for (const LinkField& f : fields_) ShowField(f, Get(f.item));
  EnableEditable({kOctet1, kOctet1 + 1, kOctet1 + 2, kOctet1 + 3, kEnable});
  FetchTexts();
  // A TwinCAT link is reached through its DLL: no address, no items 9 and 8.
  const int show = controller_ == kTwinCat ? plat::SW_HIDE : plat::SW_SHOW;
  for (int id : {int(kAddressLabel), kOctet1, kOctet1 + 1, kOctet1 + 2, kOctet1 + 3, 198, 199, kFirstSpin + 3,
                 kFirstSpin + 4, int(kItem9Label), int(kItem8Label)})
    plat::ShowWindow(GetDlgItem(id), show);
}

void LinkPropPage_E::OnOctetChange() {
  if (!initialised_) return;
  uint32_t address = 0;
  for (int i = 0; i < 4; ++i) {
    const int v = ReadNumber(kOctet1 + i);
    if (v < 0 || v > 255) {
      RangeMessage(255, kOctet1 + i);
      return;
    }
    address = (address << 8) | uint32_t(v);
  }
  Write(0, int(address));
}

void LinkPropPage_E::Reset() {
  ShowAddress(uint32_t(Original(0)));
  plat::SendMessage(GetDlgItem(kEnable), plat::CB_SETCURSEL, uintptr_t(EnableIndex(1)), 0);
  Write(7, 1);
  for (const LinkField& f : fields_) ShowField(f, Original(f.item));
  UpdateData(false);
}

bool LinkPropPage_E::OnCommand(int id, int code, plat::HWND) {
  const bool octet = id >= kOctet1 && id < kOctet1 + 4;
  if (octet && code == int(plat::EN_CHANGE)) {
    OnOctetChange();
    return true;
  }
  if (octet && (code == int(plat::EN_SETFOCUS) || code == int(plat::EN_KILLFOCUS))) {
    plat::SipShowIM(code == int(plat::EN_SETFOCUS) ? plat::SIPF_ON : plat::SIPF_OFF);
    return true;
  }
  if (code == int(plat::CBN_SELCHANGE) && id == kEnable) {
    if (initialised_) Write(7, EnableValue(int(plat::SendMessage(GetDlgItem(id), plat::CB_GETCURSEL, 0, 0))));
    return true;
  }
  if (code == int(plat::EN_CHANGE)) return OnFieldChange(id);
  if (code == int(plat::BN_CLICKED) && id == kReset) {
    Reset();
    return true;
  }
  return false;
}

}  // namespace shell
