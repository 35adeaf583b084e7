#pragma once
// The link pages of the start-up dialog: one link's controller, link type and driver, and its
// parameters, editable while the settings are unlocked. Every change goes to the loaded
// project at once (knSetLinkPara) and into the application's ".lpd" file.
#include <cstdint>
#include <string>

#include "platform/dialog.h"

namespace shell {

// A numeric field: its edit, the link item behind it and the highest value it takes.
struct LinkField {
  int edit;
  int item;
  int max;
  bool time;  // shown in milliseconds, kept by the item's bit 15 (below)
};

// The time field's item: bit 15 set, the low 15 bits are milliseconds; clear, the value counts
// hundreds of milliseconds. The unit stays as the project has it.
int TimeItemToMs(int value);
int MsToTimeItem(int ms, int current);

class LinkPageBase : public plat::PropertyPage {
 public:
  static constexpr int kControllerText = 166, kLinkTypeText = 169, kDriverText = 125, kReset = 126, kEnable = 200,
                       kFirstSpin = 1214;
  // Which link the page shows; ShowLink loads it into the controls.
  void SetLink(int link) { link_ = link; }
  int Link() const { return link_; }
  virtual void ShowLink() = 0;
  // Enter is swallowed so that it never closes the start-up dialog.
  bool PreTranslateMessage(plat::Msg* msg) override;
  void DoDataExchange(plat::DataExchange& dx) override;

 protected:
  LinkPageBase(uint32_t templateId, const LinkField (&fields)[5]);
  void InitFieldsAndSpins();
  void FillEnableList();
  // Writes one item to the kernel and to the ".lpd" file.
  void Write(int item, int value);
  // Shows the value of a field: its change handler validates it and writes it back.
  void ShowField(const LinkField& f, int itemValue);
  // A text change of a numeric field; false when the edit is none of them.
  bool OnFieldChange(int edit);
  void RangeMessage(int max, int focus);
  void FetchTexts();
  void EnableEditable(std::initializer_list<int> ids);
  int Get(int item) const;
  int Original(int item) const;
  int ReadNumber(int edit) const;

  int link_ = 0;
  std::u16string controller_, linkType_, driver_;
  uint8_t initialised_ = 0;
  const LinkField (&fields_)[5];
};

// Template 23023: a serial link.
class LinkPropPage : public LinkPageBase {
 public:
  static constexpr uint32_t kTemplate = 23023;
  static constexpr int kPort = 190, kBaud = 191, kDataBits = 192, kParity = 193, kStopBits = 194, kRule = 61780;
  LinkPropPage();
  bool OnInitDialog() override;
  bool OnCommand(int id, int code, plat::HWND control) override;
  void ShowLink() override;

 private:
  void FillPorts();
  void Reset();
};

// Template 23027: an Ethernet link.
class LinkPropPage_E : public LinkPageBase {
 public:
  static constexpr uint32_t kTemplate = 23027;
  static constexpr int kOctet1 = 1176, kPortField = 1180, kAddressLabel = 1220, kPortLabel = 1221, kItem9Label = 61788,
                       kItem8Label = 61789;
  LinkPropPage_E();
  bool OnInitDialog() override;
  bool OnCommand(int id, int code, plat::HWND control) override;
  void ShowLink() override;

 private:
  void OnOctetChange();
  void ShowAddress(uint32_t address);
  void Reset();
};

}  // namespace shell
