#pragma once
// The system command (opcode 223) that joins the built-in system windows to the engine, and the
// data-set commands (opcodes 252-254). Both run in MacroTask like every command handler.
#include <cstddef>
#include <cstdint>

// System words and status bits of the browser windows.
constexpr size_t SW_FB_NAME_RULES = 316, SB_FB_EDITED_NAME = 1878, SB_FB_SAVE_WINDOW = 528;
constexpr size_t SW_FB_WINDOW_93 = 93;
constexpr uint16_t FB_ST_SELECTED = 0x4, FB_ST_OPENED = 0x8, FB_ST_NAME_OK = 0x40, FB_ST_TOO_LONG = 0x80,
                   FB_ST_FOLDER = 0x800, FB_ST_WINDOW_START = 0x100 | 0x200 | 0x6000;
// The pseudo-random words and the date-entry year range.
constexpr size_t SW_RAND_RESULT = 520, SW_YEAR_RANGE = 88;
// The mail windows' result bits (word 143) and state word (194).
constexpr size_t SW_MAIL_RESULT = 143, SW_MAIL_STATE = 194;

void InstallSysCommands();
void InstallDataSetCommands();

// The generator of 0x63A1/0x63A2: the panel platform's C run time (x := 214013 x + 2531011,
// bits 16-30 of the new x).
void SysSrand(uint32_t seed);
uint16_t SysRand();

// 0xF005 for the logger at `index`: seconds, minutes, hours, day, month, year (0..99).
void SetDlNextStamp(uint8_t index, const uint16_t fields[6]);

// The mail setting windows: settings and account to and from the system words.
void MailSettingsToSysWords();  // 0xF108
void SysWordsToMailSettings();  // 0xF109
void MailAccountToSysWords();   // 0xF10A
void SysWordsToMailAccount();   // 0xF10B
void CutMailAccountEntries();   // 0xF10C
