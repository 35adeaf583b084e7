#pragma once
// SysArea: the panel's 16-bit system words. Word n is at byte 2n, a 32-bit value at words n
// and n + 1 has its low half in word n. PLCs and macros reach the area, so every access here
// is checked against the area's size: a read outside gives 0, a write outside is dropped.
#include <cstddef>
#include <cstdint>

// System words the engine core itself uses.
enum SysWord : size_t {
  SW_BCD_TIME = 42,       // bytes 84-87
  SW_BCD_DATE = 44,       // bytes 88-91
  SW_SECOND = 46, SW_MINUTE = 47, SW_HOUR = 48, SW_TENTHS = 49,
  SW_DAY0 = 50, SW_MONTH0 = 51, SW_YEAR = 52, SW_WEEKDAY = 53,
  SW_DIALOG_FILE = 88,    // 88-89: id of the file the file dialog opened; 90-91 its size
  SW_USER_LEVEL = 219,
  SW_FILE_OP_STATUS = 223, SW_FILE_OP_DETAIL = 224,
  SW_CLEARED_251 = 251,
  SW_CURRENT_USER = 252,
  SW_WAVE_INDEX = 299, SW_BEATS = 300, SW_SECONDS = 302, SW_WAVES = 304,
  SW_START_307 = 307,
  SW_VERSION_TEXT = 309,  // 309-313
  SW_START_315 = 315,
  SW_LANGUAGE = 317,
  SW_DLL_ANSWERED = 319,
  SW_DIALOG_BUFFER = 320,  // 320-321: id of the dialog text buffer
  SW_SETUP_VALUES = 428,   // 428-447
  SW_LANGUAGE_SETTING = 448,
  SW_USER_OPTION = 449,
  SW_SETUP_TEXT = 455,     // 455-466
  SW_SECOND_FOLDER = 554,
  SW_START_555 = 555, SW_START_556 = 556, SW_START_557 = 557,
  SW_TOUCH_SOUND = 558,    // low byte
  SW_LINK_ENABLE_LOW = 654,   // links 1-128
  SW_LINK_STATUS_LOW = 661,   // + n for links 1-128
  SW_PANEL_834 = 834, SW_PANEL_835 = 835, SW_PANEL_836 = 836,
  SW_DEFAULT_FOLDER = 837,
  SW_BACKLIGHT = 1029,
  SW_ALARM_ACTIVE = 1030,     // bit 0: some alarm is active
  SW_FILE_LIST = 1344,        // 1344-1345: id of the file-list table
  SW_LINK_ENABLE_HIGH = 1408, // links 129-256
  SW_LINK_STATUS_HIGH = 1287, // + n for links 129-256
};

// The area MainTask placed (null: none; every access then reads 0 and writes nothing).
void BindSysArea(uint8_t* base, size_t words);
size_t SysAreaWords();

uint16_t ReadSysWord(size_t n);
bool WriteSysWord(size_t n, uint16_t v);
uint32_t ReadSysWord32(size_t n);
bool WriteSysWord32(size_t n, uint32_t v);
// Words one task writes while another polls them (window 8012's hand-over with the file task).
uint16_t LoadSysWordShared(size_t n);
void StoreSysWordShared(size_t n, uint16_t v);
uint8_t ReadSysByte(size_t b);
bool WriteSysByte(size_t b, uint8_t v);
bool WriteSysBytes(size_t b, const void* src, size_t n);
bool ReadSysBytes(size_t b, void* dst, size_t n);

// Link n (1-256): its status word and enable bit.
size_t LinkStatusWord(unsigned n);
bool SetLinkEnableBit(unsigned n, bool on);
bool GetLinkEnableBit(unsigned n);

// Words that the system uses for addresses or handles hold ids from this engine-side table;
// 0 is none. A word's id is only honoured for the kind it was made for, so a PLC or macro
// that writes the word can at worst name another live object of the same kind.
enum class EngineHandleKind : uint8_t {
  kDialogTextBuffer = 1, kFileListTable, kFile,
  kMcrFile,                      // a macro's open file (its handle record's word)
  kFbFilter,                     // the file browser's filter text (16-bit)
};
uint32_t RegisterEngineHandle(EngineHandleKind kind, void* object);
void* LookupEngineHandle(EngineHandleKind kind, uint32_t id);
void ReleaseEngineHandle(uint32_t id);
// Forgets every id (a new start: no word may name an object of the last run).
void ReleaseAllEngineHandles();
// The object named by the 32-bit id at system words n, n + 1 (null when none or not that kind).
void* SysHandleWord(size_t n, EngineHandleKind kind);
// A buffer's bytes are kept with its id: the size words beside it can be written by anyone, so
// its room (in `unit`-byte elements) is what the 32-bit size at `sizeWord` says, never more than
// the buffer was made with.
bool SetSysHandleWord(size_t n, EngineHandleKind kind, void* object, size_t bytes = 0);
void* SysHandleBuffer(size_t n, EngineHandleKind kind, size_t sizeWord, size_t unit, size_t* room);
void ClearSysHandleWord(size_t n);

// The panel clock.
void ReadRtcTime();  // knGetBcdTime into system bytes 84-87
void ReadRtcDate();  // knGetBcdDate into bytes 88-91, solar Hijri under the flag, then the words
void ClockBcdToWords();

// Users: INIT (start) user, developer, PLC and object users.
constexpr uint32_t USER_DEVELOPER = 0x8000, USER_INIT = 0x8001, USER_PLC = 0x8002, USER_OBJECT = 0x8003;
int SetUserLevel(uint32_t user, uint32_t level);
int SetFileOpStatus(int32_t status, int32_t detail);

// The address of a station's status byte for a request's device address (null when the link
// or station lies outside the tables).
uint8_t* GetStationStatusAddr(const uint8_t* devAddrDesc);
