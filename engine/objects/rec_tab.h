#pragma once
// The record table: the panel's time schedules. MainTask loads and steps them once a second,
// sends their device and macro requests and takes the replies; PanelTask applies operator
// settings (message 167) and the displays read the records. One lock keeps the two apart.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "rectab_cmd.h"

constexpr size_t REC_TAB_MAX = 80, REC_TAB_DEF_SIZE = 492, REC_TAB_REC_SIZE = 140;
// Project record: the schedule count (16-bit) and the placed offset of the records.
constexpr size_t kRecRecTabCount = 1844, kRecRecTabRecords = 1852;

// Definition offsets.
namespace rtdef {
constexpr size_t kNumber = 0, kAction = 1, kFlags = 2, kEnable = 4, kOutput = 52, kControl = 100, kSettings = 148,
                 kStartValue = 196, kEndValue = 244, kStatus = 292, kStartMacro = 340, kEndMacro = 344,
                 kStartVal = 348, kEndVal = 352, kInitTimes = 356, kInitWeek = 376, kMaster = 488;
}
// RecTabRec offsets.
namespace rtrec {
constexpr size_t kFlags = 0, kState = 2, kBits = 3, kResult = 4, kMask = 8, kStartH = 9, kEndMask = 12, kEndH = 13,
                 kSpanStart = 16, kSpanEnd = 17, kLastW0 = 18, kMonth = 19, kStartSec = 20, kEndSec = 24, kWeek = 28,
                 kWeekEntry = 16;
// Periodic form of bytes 8..27.
constexpr size_t kYear = 8, kPStart = 16, kPeriod = 20, kLast = 24;
constexpr uint8_t BIT_VALID = 1, BIT_END_REQ = 2, BIT_START_REQ = 4;
}  // namespace rtrec

enum RecTabFlags : uint16_t {
  RTF_MEMBER = 0x1, RTF_MASTER = 0x2, RTF_ENABLE = 0x4, RTF_START = 0x8, RTF_END = 0x10, RTF_PLC = 0x20,
  RTF_VALUE_DEV = 0x40, RTF_SPAN = 0x80, RTF_DATE = 0x200, RTF_EDIT = 0x400, RTF_INIT_VALID = 0x2000,
  RTF_WEEKLY = 0x4000, RTF_PERIODIC = 0x8000,
};
enum RecTabAction : uint8_t { RTA_BIT_ON = 0, RTA_BIT_OFF = 1, RTA_VALUE = 2, RTA_VALUE2 = 3, RTA_MACRO = 4 };

// 6.172
void LoadRecTab(int reset);
int IsRecTabActive(uint8_t* rec);
void CheckRecTabSpecialDay();
void OnRecTabDayEnable(RecTabCmd* c);
int ApplyRecTabSettings();
void ReadRecTabControl(int i);
void OnRecTabControl(RecTabCmd* c);
void OnRecTabSettings(RecTabCmd* c);
int CheckRecTabSettings(int i, const uint16_t w[10]);
void OnRecTabStatus(RecTabCmd* c);
void ProcRecTabCmd(void* rec);
// 6.174
void StepRecTab();
void OnRecTabMacroDone(void* msg);
void ResetRecTabMembers(int m);

// What the displays and tests read (under RecTabLock()).
std::recursive_mutex& RecTabLock();
uint32_t RecTabCount();
uint8_t* RecTabRecord(uint32_t i);
const uint8_t* RecTabDefinition(uint32_t i);
RecTabCmd* RecTabRequest(uint32_t i, unsigned sub);
uint32_t RecTabOutputValue(uint32_t i);
int RecTabSpecialDay();
int RecTabEditAllowed();
void SetRecTabEditAllowed(int allowed);
