#pragma once
// The Receive page of the start-up dialog: whether downloads are received (off, manual or
// always), the progress the download library reports, and a package installed from a file.
// Its setting survives restarts in PreviousCommrtParas.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dialog.h"
#include "prp_entry.h"
#include "shell/prp/runtime_package.h"

namespace shell {

class IdpReceive : public plat::PropertyPage {
 public:
  static constexpr uint32_t kTemplate = 23026;
  static constexpr int kStartStop = 126, kAuto = 1224, kMode2 = 1222, kMode4 = 1204, kMode1 = 1223, kMode3 = 1203,
                       kProgress = 1225, kStatus = 1226, kPackageText = 1238, kOpen = 1239, kHiddenA = 61780,
                       kHiddenB = 190;
  static constexpr uintptr_t kTimer = 1;
  static constexpr uint32_t kIdleMs = 500, kPollMs = 50;

  IdpReceive();
  ~IdpReceive() override;
  bool OnInitDialog() override;
  bool OnCommand(int id, int code, plat::HWND control) override;
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  // The setting read at start (PreviousCommrtParas).
  void Restore(uint32_t value);
  // 1: poll every 50 ms; 0: the download is done.
  void SetPolling(int flag);
  // The value PreviousCommrtParas keeps: low byte 1 automatic, 2 manual, 0 off; then the mode.
  uint32_t StoredParas() const;
  // Follows the General page's settings lock.

  int PollFlag() const { return poll_; }
  int CurrentMode() const { return mode_; }
  uint32_t TimerMs() const { return timerMs_; }
  const PrpEntryTable* Table() const { return table_.get(); }

  // Where packages are extracted: the program folder and the storage folder.
  static prp::PrpFolders Folders();

 private:
  void Show(int id, bool on);
  void Switch(uint32_t stop);
  void SetTimerMs(uint32_t ms);
  void KillPageTimer();
  void SelectMode(int mode);
  void OnMode2();
  void OnMode4();
  void OnStartStop();
  void OnAuto();
  void OnOpenPackage();
  void Poll();
  void Ready();

  std::unique_ptr<PrpEntryTable> table_;
  uint8_t receiving_ = 0, autoReceive_ = 0;
  int32_t mode_ = 0, restored_ = 2, poll_ = 0;
  uint32_t timerMs_ = 0;
};

}  // namespace shell
