#pragma once
// Users and passwords: the user table (8 level passwords in the system words, 24 user accounts
// in the 1456-byte user block), the password search, the setup code and its scramble family,
// the current user and the editor behind the user-management window.
//
// Passwords are plain 32-bit values with their digit count: the retentive layout, the system
// words and the windows fix that form. None of them is ever written to a log or shown.
#include <cstddef>
#include <cstdint>
#include <mutex>

// UserTable: the user block's layout (byte offsets).
namespace utab {
constexpr size_t kPasswords = 0;  // 24 x 32-bit, user accounts 0-23 (table entries 8-31)
constexpr size_t kDigits = 96;    // 24 x 8-bit
constexpr size_t kLevels = 120;   // 24 x 8-bit
constexpr size_t kEnabled = 144;  // 32 x 8-bit, table entries 0-31 (0-7 the level passwords)
constexpr size_t kNames = 176;    // 32 x 40 bytes: 20 16-bit characters, 0-terminated when shorter
constexpr size_t kNameBytes = 40, kNameChars = 20;
constexpr size_t kSize = 1456;
constexpr int kEntries = 32, kLevelEntries = 8, kUsers = 24;
}  // namespace utab
static_assert(utab::kNames + utab::kEntries * utab::kNameBytes == utab::kSize);

// User options (SysSettings byte 1656).
constexpr uint8_t USER_OPT_LOGIN_ON_TOUCH = 0x01, USER_OPT_NAME_LOGIN = 0x04, USER_OPT_LOGIN_NOTICE = 0x08,
                  USER_OPT_LOGOUT_NOTICE = 0x10, USER_OPT_ACCOUNTS = 0x20, USER_OPT_WIDE_NAMES = 0x40;
uint8_t UserOptions();

// System bytes of the level passwords, their digit counts and the setup code block.
constexpr size_t SYS_LEVEL_PASSWORDS = 856, SYS_LEVEL_DIGITS = 888, SYS_SETUP_BLOCK = 910;
constexpr size_t SW_LOGIN_LEVEL = 297;

// Taken around every match, edit and save of the table: MacroTask edits it while PanelTask
// matches passwords.
std::mutex& UserTableLock();

// The level of the first matching entry (0 none) and its entry through *index (-1 none; left
// as it was when no level password matches without user accounts). levelPasswords: 8 x 32-bit,
// little-endian; setupBlock: the 24 scrambled bytes or null; userBlock: the UserTable or null.
int FindUserByPassword(const uint8_t* levelDigits, const uint8_t* levelPasswords, const uint8_t* setupBlock,
                       uint32_t digits, uint32_t value, const uint8_t* userBlock, int* index);

// The setup code family. The tables are the setting-backed keys of include/setup_code.h.
void XorBlock24(uint8_t* block, const uint8_t* table);
void PermuteBlock24(const uint8_t* in, uint8_t* out, const uint8_t* perm);    // out[k] = in[perm[k]]
void UnpermuteBlock24(const uint8_t* in, uint8_t* out, const uint8_t* perm);  // out[perm[k]] = in[k]
void ScrambleCode(const uint8_t* plain, uint8_t* out);
void UnscrambleCode(const uint8_t* block, uint8_t* out);
void ScrambleCode2(const uint8_t* plain, uint8_t* out);
void UnscrambleCode2(const uint8_t* block, uint8_t* out);
// The 9-digit code of a block (-1 when its characters are not digits).
int64_t DeriveSetupCode(const uint8_t* block);
// The 10-digit value over the second pair (-1 when not digits).
int64_t DeriveSetupCode2(const uint8_t* block);
// 1 when the 8-bit text is exactly 9 decimal digits equal to the code of the project's block
// (SysSettings byte 1700).
int IsSetupCodeText(const char* text);
// The two 32-bit mixing steps: a ^ rotl(b, 7), and rotl(a ^ b, 13).
uint32_t MixXorRotated(uint32_t a, uint32_t b);
uint32_t MixRotatedXor(uint32_t a, uint32_t b);

// Identities besides the table entries 0-31 (USER_DEVELOPER ... in sys_area.h).
int SetCurrentUser(uint32_t identity, uint32_t level);
// The display name of an identity (at most 20 characters, terminated).
void UserDisplayName(uint32_t identity, char16_t out[utab::kNameChars + 1]);

// Over the edit buffers of the user-management window: -2 empty, -1 another entry has the
// name (letter case ignored), else 0; -1 another entry has the password and digit count.
int IsUserNameUnique(const char16_t* name, int skipEntry);
int IsPasswordUnique(uint32_t password, uint32_t digits, int skipEntry);

// The user-management window.
void LoadUserTable();
void EditUserTable();
void SaveUserTable();
// The top row of the window's page and the digit counts of its rows (for the tests).
int UserPageTop();

// The login window's buffer at system bytes 176-225: the name (20 16-bit characters at 176)
// and the password digits (8-bit at 216, 9 digits).
constexpr size_t SYS_LOGIN_NAME = 176, SYS_LOGIN_PASSWORD = 216, LOGIN_PASSWORD_CHARS = 9;
void PrepareLoginBuffer(int withName);
// The entry chosen in the login window's user list (drop-down list; -1 none).
int LoginListChoice();
