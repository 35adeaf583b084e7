#pragma once
// The date windows of function keys: 8039 (date) and 8040 (date and time) move a history object
// (codes 92, 93) or edit six date words of panel memory (codes 126, 127). Opening runs on
// PanelTask; the apply operations run where the windows' macro command runs.
#include <cstddef>
#include <cstdint>

struct ScrRec;

constexpr uint16_t SCR_DATE_DLG = 8039, SCR_DATE_TIME_DLG = 8040;
constexpr uint16_t DATE_DLG_DEVICE_TARGET = 65535;
// System words of the two windows.
constexpr size_t SW_DATE_SOURCE = 88, SW_DATE_YEAR = 89, SW_DATE_MONTH = 90, SW_DATE_DAY = 91,
                 SW_DATE_STATUS = 92, SW_TIME_HOUR = 94, SW_TIME_MINUTE = 95, SW_TIME_SECOND = 96,
                 SW_DATE_TIME_STATUS = 97;
constexpr uint16_t DATE_DLG_REOPEN = 2;

// What a window acts on when confirmed (one record per window).
struct DateDlgTarget {
  ScrRec* scr = nullptr;
  uint16_t scrNumber = 0;
  uint16_t obj = DATE_DLG_DEVICE_TARGET;  // object index; 65535: the device words
  uint16_t desc = 0;                      // descriptor index of the device words
  uint32_t param1 = 0;
};
DateDlgTarget& DateDlgTargetOf(uint16_t window);

// Codes 92 and 93 (the configuration word 0x50 is not read): the result of DoScrOperation.
int OpenHistDateDlg(uint32_t cfgWord50, uint16_t objIndex, uint32_t param1);
int OpenHistDateTimeDlg(uint32_t cfgWord50, uint16_t objIndex, uint32_t param1);
// Codes 126 and 127: -1 when the six words do not all lie in panel memory.
int OpenDeviceDateDlg(uint32_t descIndex);
int OpenDeviceDateTimeDlg(uint32_t descIndex);

// The picked date: 1 valid, 0 refused (a day past the month's end is clamped in word 91).
int ReadDateDlgResult(uint16_t* day, uint16_t* month, uint16_t* yearField);
// The windows' confirmation: 1 applied, 0 refused (the window's status word is 2 again).
int ApplyDateDlgResult();
int ApplyDateTimeDlgResult();

// The record posted to PanelTask: {MSG_REFRESH_HISTORY, screen, object, seconds, parameter 1}.
uintptr_t* RefreshHistoryRecord();
