/*
 * Matches typed passwords to user levels, converts the setup codes, records changes of the current
 * user and runs the user table's edit window. The window works on private buffers: LoadUserTable
 * fills them from the system area and UserTableBlock, EditUserTable takes over what the window's
 * system words report, and SaveUserTable writes everything back. A save without a load before it
 * does nothing. UserTableLock guards the shared table and the buffers during these steps;
 * FindUserByPassword takes no lock itself and works on the pointers it is given.
 */
#include "engine/core/user_table.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_manager.h"
#include "engine/core/sys_area.h"
#include "engine/logging/op_log.h"
#include "engine/text/str_util.h"
#include "log_records.h"
#include "msg_id.h"
#include "platform/time.h"
#include "setup_code.h"

namespace {

constexpr size_t kSsUserFlags = 1656, kSsSetupBlock = 1700;
constexpr uint8_t kOpLogUserChanges = 0x04;

uint32_t Le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void PutLe32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A table name, terminated (the stored one need not be).
std::array<char16_t, utab::kNameChars + 1> NameAt(const uint8_t* names, int entry) {
  std::array<char16_t, utab::kNameChars + 1> n{};
  std::memcpy(n.data(), names + entry * utab::kNameBytes, utab::kNameBytes);
  n[utab::kNameChars] = 0;
  return n;
}

// -1 marks a block that does not decode to digits. Typed codes are not negative, so it cannot
// match one.
int64_t CodeOf(const std::array<uint8_t, 24>& plain, size_t digits) {
  const auto v = setup_code::DigitsValue(plain, digits);
  return v ? int64_t(*v) : -1;
}

// The order is XOR, then permutation; Unscramble has to undo them the other way round. The local
// copy leaves the plain block unchanged.
void Scramble(const uint8_t* plain, uint8_t* out, const setup_code::Key& k) {
  uint8_t x[24];
  std::memcpy(x, plain, 24);
  XorBlock24(x, k.xorTable.data());
  PermuteBlock24(x, out, k.perm.data());
}
// The block and out must not overlap, because the bytes are moved while the block is still being
// read.
void Unscramble(const uint8_t* block, uint8_t* out, const setup_code::Key& k) {
  UnpermuteBlock24(block, out, k.perm.data());
  XorBlock24(out, k.xorTable.data());
}

// ---- The editor's buffers ---------------------------------------------------------------------
struct UserEditor {
  // The eight level entries keep their passwords and digit counts here, outside the block, since
  // they live in separate places of the system area. Their names and enabled flags are in the
  // block with those of the users.
  uint8_t levelPw[32];      // 8 x 32-bit
  uint8_t levelDigits[8];
  uint8_t block[utab::kSize];
  int top = 0;
  uint8_t pageDigits[8];
  bool loaded = false;  // the window's table is in the edit buffers (LoadUserTable)
};
UserEditor gEd;

// The error window's MSG_OPEN_SCR record, kept by its sender: screen at +4, x and y at +6 and +8
// (65535: centred), keep byte +10, result byte +11 (kPending until PanelTask has served it),
// macro context at +12 (none).
constexpr uint8_t kPending = 0xFF;
uintptr_t gErrorScr[4] = {};

void PrepareErrorScr() {
  std::memset(gErrorScr, 0, sizeof gErrorScr);
  // Must come before the setters: where uintptr_t has 8 bytes, this store also covers bytes 4 to
  // 7, where the screen number goes.
  gErrorScr[0] = MSG_OPEN_SCR;
  SetMsgU16(gErrorScr, 4, 8014);
  SetMsgU16(gErrorScr, 6, 65535);
  SetMsgU16(gErrorScr, 8, 65535);
  MsgByte(gErrorScr, 10) = 1;
}

// Entries 0 to 7 are the fixed levels, and users follow from 8. Entry 10 is therefore user 2,
// whose password lies 8 bytes into the password table of the block.
uint32_t EntryPassword(int e) {
  return e < utab::kLevelEntries ? Le32(gEd.levelPw + 4 * e) : Le32(gEd.block + utab::kPasswords + 4 * (e - 8));
}
uint8_t EntryDigits(int e) {
  return e < utab::kLevelEntries ? gEd.levelDigits[e] : gEd.block[utab::kDigits + (e - 8)];
}
// A level entry's level is its position plus one, so entry 0 gives 1 and entry 7 gives 8; just the
// users have a stored level.
uint8_t EntryLevel(int e) { return e < utab::kLevelEntries ? uint8_t(e + 1) : gEd.block[utab::kLevels + (e - 8)]; }

bool NameLogin() { return (UserOptions() & USER_OPT_NAME_LOGIN) != 0; }

// The highest level the current user may give away: one below the own, so 5 gives 4, while 8 and
// above give 8. At 0 or 1 the limit is 0 and SavePage accepts no level.
uint16_t LevelLimit() {
  const uint16_t cur = ReadSysWord(SW_USER_LEVEL);
  return cur >= 8 ? 8 : uint16_t(cur > 0 ? cur - 1 : 0);
}

// These are word addresses apart from kBNames, which is a byte address. Each password takes two
// words, so the eight rows fill 152 to 167, right up to kWIsUser.
constexpr size_t kWRows = 88, kWEnabled = 142, kWLevels = 143, kWOne = 171, kWLimit = 172, kWPasswords = 152,
                 kWIsUser = 168, kWPwEdited = 169, kWNameEdited = 170, kWEditable = 173, kWNav = 222,
                 kWError = 227, kWErrorShown = 254, kBNames = 2 * 1179;

void PageName(int row, const uint8_t* name40) { WriteSysBytes(kBNames + row * utab::kNameBytes, name40, utab::kNameBytes); }

void ShowPage() {
  const uint16_t cur = ReadSysWord(SW_USER_LEVEL), me = ReadSysWord(SW_CURRENT_USER);
  uint16_t enabled = 0, isUser = 0, editable = 0;
  // Row r shows entry top + r, and each flag word holds one bit per row. With top = 5, rows 0 to 2
  // are level entries and rows 3 to 7 are users, so the isUser word becomes 0xF8.
  for (int r = 0; r < 8; ++r) {
    const int e = gEd.top + r;
    WriteSysWord(kWRows + r, uint16_t(e + 1));
    if (gEd.block[utab::kEnabled + e]) enabled |= uint16_t(1u << r);
    if (e >= utab::kLevelEntries) isUser |= uint16_t(1u << r);
    const uint8_t level = EntryLevel(e);
    WriteSysWord(kWLevels + r, level);
    WriteSysWord32(kWPasswords + 2 * r, EntryPassword(e));
    gEd.pageDigits[r] = EntryDigits(e);
    PageName(r, gEd.block + utab::kNames + e * utab::kNameBytes);
    bool may;
    // Entries below the current level may be edited. For the others, name login allows just the
    // user's own entry (the current user word counts from 1), and password login asks for level 8.
    if (level < cur)
      may = true;
    else if (NameLogin())
      may = me == e + 1;
    else
      may = cur == 8;
    if (may) editable |= uint16_t(1u << r);
  }
  WriteSysWord(kWEnabled, enabled);
  WriteSysWord(kWIsUser, isUser);
  WriteSysWord(kWEditable, editable);
  // The edited marks are cleared after the page is filled, so the values written here are not
  // taken for input.
  WriteSysWord(kWPwEdited, 0);
  WriteSysWord(kWNameEdited, 0);
  WriteSysWord(kWOne, 1);
  WriteSysWord(kWLimit, LevelLimit());
}

// The enabled flags and levels of the page go back into the buffers; a level above what may
// be given (or 0) is not taken, so the window cannot make a setup-level account.
void SavePage() {
  const uint16_t enabled = ReadSysWord(kWEnabled), limit = LevelLimit();
  for (int r = 0; r < 8; ++r) {
    const int e = gEd.top + r;
    gEd.block[utab::kEnabled + e] = (enabled >> r) & 1;
    if (e >= utab::kLevelEntries) {
      // For a user at level 5 the limit is 4: a 3 in the window is stored, while a 5 leaves the
      // old level in the buffer.
      const uint16_t level = ReadSysWord(kWLevels + r);
      if (level >= 1 && level <= limit) gEd.block[utab::kLevels + (e - 8)] = uint8_t(level);
    }
  }
}

void ShowError(uint16_t code) {
  WriteSysWord(kWError, code);
  WriteSysWord(kWErrorShown, 1);
  // The previous error window may still be on its way (its result byte is written when it has
  // been served); a short wait only, as nothing else depends on it.
  for (int i = 0; i < 30 && gErrorScr[0] && LoadMsgFlag(gErrorScr, 11) == kPending; ++i) plat::Sleep(10);
  PrepareErrorScr();
  // Set before the post, because PanelTask may serve the record at once and a later store would
  // cover its result. The next ShowError waits on this byte before it reuses the record.
  StoreMsgFlag(gErrorScr, 11, kPending);
  PostMsgRetry(PANEL_TASK_ID, gErrorScr, 50);
}

// Finds the lowest marked row, or -1 if none of bits 0 to 7 is set.
int FirstBit(uint16_t w) {
  for (int r = 0; r < 8; ++r)
    if (w & (1u << r)) return r;
  return -1;
}

// 0 counts as one digit, 1234 as four.
uint32_t DecimalDigits(uint32_t v) {
  uint32_t n = 1;
  while (v >= 10) v /= 10, ++n;
  return n;
}

}  // namespace

uint8_t UserOptions() { return Sys8(kSsUserFlags); }

// The mutex is not recursive. UserDisplayName and PrepareLoginBuffer lock it themselves, so they
// must not be called while it is held.
std::mutex& UserTableLock() {
  static std::mutex m;
  return m;
}

// ---- Matching -----------------------------------------------------------------------------------
int FindUserByPassword(const uint8_t* levelDigits, const uint8_t* levelPasswords, const uint8_t* setupBlock,
                       uint32_t digits, uint32_t value, const uint8_t* userBlock, int* index) {
  // index is both input and output: the search starts at its value, and a match puts the entry
  // there. A caller that passes the match plus one can go on to the next entry with the same
  // password, which name login permits.
  int start = index ? *index : 0;
  if (start < 0) start = 0;
  // Table passwords have at most 8 digits, so longer input is not looked up there. Nine digits are
  // compared with the setup code and give level 9; nine digits still fit in 32 bits.
  if (digits > 8) {
    if (index) *index = -1;
    if (digits == 9 && setupBlock && DeriveSetupCode(setupBlock) == int64_t(value)) return 9;
    return 0;
  }
  if ((UserOptions() & USER_OPT_ACCOUNTS) && userBlock) {
    for (int e = start; e < utab::kEntries; ++e) {
      if (!userBlock[utab::kEnabled + e]) continue;
      if (e < utab::kLevelEntries) {
        // The digit count has to match as well as the value, so leading zeros matter: 0012 and 12
        // have the same value but are different passwords.
        if (levelDigits[e] == digits && Le32(levelPasswords + 4 * e) == value) {
          if (index) *index = e;
          return e + 1;
        }
      } else {
        const int u = e - utab::kLevelEntries;
        // A level outside 1-8 (a damaged retentive table) grants nothing, the setup level least.
        const uint8_t level = userBlock[utab::kLevels + u];
        if (level < 1 || level > 8) continue;
        if (userBlock[utab::kDigits + u] == digits && Le32(userBlock + utab::kPasswords + 4 * u) == value) {
          if (index) *index = e;
          return level;
        }
      }
    }
    if (index) *index = -1;
    return 0;
  }
  // Without accounts, only the eight level passwords are compared, and the enabled flags play no
  // part.
  for (int e = start; e < utab::kLevelEntries; ++e)
    if (levelDigits[e] == digits && Le32(levelPasswords + 4 * e) == value) {
      if (index) *index = e;
      return e + 1;
    }
  return 0;
}

// ---- The setup code family ----------------------------------------------------------------------
void XorBlock24(uint8_t* block, const uint8_t* table) {
  // Applying the same table twice gives back the block, so this serves both directions.
  for (size_t i = 0; i < 24; ++i) block[i] ^= table[i];
}
void PermuteBlock24(const uint8_t* in, uint8_t* out, const uint8_t* perm) {
  for (size_t k = 0; k < 24; ++k) out[k] = in[perm[k] % 24];
}
// Reverses PermuteBlock24 with the same table: if perm[0] is 5, that one puts byte 5 first and
// this one puts the first byte back at 5. The values modulo 24 must all differ, or some bytes of
// out are left unset.
void UnpermuteBlock24(const uint8_t* in, uint8_t* out, const uint8_t* perm) {
  for (size_t k = 0; k < 24; ++k) out[perm[k] % 24] = in[k];
}
// The key is fetched again on each call, so a block can be read back only while the settings still
// give the key it was scrambled with.
void ScrambleCode(const uint8_t* plain, uint8_t* out) { Scramble(plain, out, setup_code::KeyFromSettings()); }
void UnscrambleCode(const uint8_t* block, uint8_t* out) { Unscramble(block, out, setup_code::KeyFromSettings()); }
void ScrambleCode2(const uint8_t* plain, uint8_t* out) { Scramble(plain, out, setup_code::Key2FromSettings()); }
void UnscrambleCode2(const uint8_t* block, uint8_t* out) { Unscramble(block, out, setup_code::Key2FromSettings()); }

int64_t DeriveSetupCode(const uint8_t* block) {
  std::array<uint8_t, 24> plain;
  UnscrambleCode(block, plain.data());
  return CodeOf(plain, setup_code::kDigits);
}

int64_t DeriveSetupCode2(const uint8_t* block) {
  std::array<uint8_t, 24> plain;
  UnscrambleCode2(block, plain.data());
  return CodeOf(plain, setup_code::kDigits2);
}

int IsSetupCodeText(const char* text) {
  if (!text) return 0;
  int64_t v = 0;
  // A short text stops at its terminator, which is not a digit, so nothing past its end is read.
  // The test after the loop refuses longer text.
  for (size_t i = 0; i < setup_code::kDigits; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (text[i] - '0');
  }
  if (text[setup_code::kDigits] != 0) return 0;
  const auto* ss = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]);
  return ss && DeriveSetupCode(ss + kSsSetupBlock) == v ? 1 : 0;
}

// The operand order matters in this one: a = 0, b = 1 gives 128, but a = 1, b = 0 gives 1.
uint32_t MixXorRotated(uint32_t a, uint32_t b) { return a ^ std::rotl(b, 7); }
uint32_t MixRotatedXor(uint32_t a, uint32_t b) { return std::rotl(a ^ b, 13); }

// ---- The current user ---------------------------------------------------------------------------
void UserDisplayName(uint32_t identity, char16_t out[utab::kNameChars + 1]) {
  const char16_t* fixed = nullptr;
  switch (identity) {
    case USER_DEVELOPER: fixed = u"DEVELOPER"; break;
    case USER_INIT: fixed = u"INIT"; break;
    case USER_PLC: fixed = u"PLC"; break;
    case USER_OBJECT: fixed = u"OBJECT"; break;
    default:
      // An identity below the table size is an entry index, but only with accounts switched on;
      // otherwise the name is OPERATOR. The lock is held while the name is copied out.
      if (identity < uint32_t(utab::kEntries) && (UserOptions() & USER_OPT_ACCOUNTS)) {
        std::lock_guard<std::mutex> l(UserTableLock());
        const auto n = NameAt(UserTableBlock + utab::kNames, int(identity));
        std::memcpy(out, n.data(), sizeof n);
        return;
      }
      fixed = u"OPERATOR";
  }
  size_t i = 0;
  for (; fixed[i] && i < utab::kNameChars; ++i) out[i] = fixed[i];
  out[i] = 0;
}

int SetCurrentUser(uint32_t identity, uint32_t level) {
  SetUserLevel(identity, level);
  // Level 0 means nobody is logged in, so the user number is cleared along with the level.
  if (level == 0) WriteSysWord(SW_CURRENT_USER, 0);
  const OpLogState& op = OpLog();
  if (RecordU8(logrec::kRecOpLogEnable) && op.block && (op.block[logrec::opblock::kOptions] & kOpLogUserChanges)) {
    char16_t name[utab::kNameChars + 1];
    UserDisplayName(identity, name);
    // Room for a full name, the comma and space, and one digit. OPERATOR at level 3 gives
    // "OPERATOR, 3", 11 characters logged as 22 bytes; an empty name leaves just the digit.
    char16_t text[utab::kNameChars + 4];
    size_t n = 0;
    for (; name[n]; ++n) text[n] = name[n];
    if (n) text[n++] = u',', text[n++] = u' ';
    text[n++] = static_cast<char16_t>(u'0' + level % 10);
    LogOperation(0, logrec::oplog::kSrcUserChange, uint32_t(n * 2), text, logrec::oplog::kKindUserChange);
  }
  RunUserChangeMacro(level != 0);
  return 1;
}

// ---- The editor ---------------------------------------------------------------------------------
int IsUserNameUnique(const char16_t* name, int skipEntry) {
  // Returns -2 for an empty name, -1 for one already used and 0 for a free one. The comparison
  // ignores case and runs over the edit buffers, so names changed but not yet saved count too.
  if (!name || !name[0]) return -2;
  std::array<char16_t, utab::kNameChars + 1> n{};
  for (size_t i = 0; i < utab::kNameChars && name[i]; ++i) n[i] = name[i];
  for (int e = 0; e < utab::kEntries; ++e) {
    if (e == skipEntry) continue;
    const auto other = NameAt(gEd.block + utab::kNames, e);
    if (other[0] && WStrCmpNoCase(other.data(), n.data()) == 0) return -1;
  }
  return 0;
}

// Like the login, this compares the digit count and the value, so 012 and 12 can exist side by
// side.
int IsPasswordUnique(uint32_t password, uint32_t digits, int skipEntry) {
  for (int e = 0; e < utab::kEntries; ++e)
    if (e != skipEntry && EntryDigits(e) == digits && EntryPassword(e) == password) return -1;
  return 0;
}

void LoadUserTable() {
  std::lock_guard<std::mutex> l(UserTableLock());
  ReadSysBytes(SYS_LEVEL_PASSWORDS, gEd.levelPw, sizeof gEd.levelPw);
  ReadSysBytes(SYS_LEVEL_DIGITS, gEd.levelDigits, sizeof gEd.levelDigits);
  std::memcpy(gEd.block, UserTableBlock, utab::kSize);
  gEd.top = 0;
  gEd.loaded = true;
  ShowPage();
  // Clears a paging command left from before, which the next edit report would otherwise carry
  // out.
  WriteSysWord(kWNav, 0);
}

namespace {
// The edits of one change report; the error to show (0 none).
uint16_t ApplyUserEdits() {
  uint16_t error = 0;
  // One name row and one password row, the lowest marked, are handled per call. If both are
  // refused, the password's error 13 replaces 12.
  const int nameRow = FirstBit(ReadSysWord(kWNameEdited));
  if (nameRow >= 0) {
    const int e = gEd.top + nameRow;
    char16_t name[utab::kNameChars + 1] = {};
    ReadSysBytes(kBNames + nameRow * utab::kNameBytes, name, utab::kNameBytes);
    const int u = IsUserNameUnique(name, e);
    if (u == -1) {
      // A name already in use is replaced in the window by the stored one, so window and buffer
      // agree again.
      PageName(nameRow, gEd.block + utab::kNames + e * utab::kNameBytes);
      error = 12;
    } else if (u == 0) {
      std::memcpy(gEd.block + utab::kNames + e * utab::kNameBytes, name, utab::kNameBytes);
    }
    WriteSysWord(kWNameEdited, 0);
  }
  const int pwRow = FirstBit(ReadSysWord(kWPwEdited));
  if (pwRow >= 0) {
    const int e = gEd.top + pwRow;
    const uint32_t pw = ReadSysWord32(kWPasswords + 2 * pwRow);
    // The count of what was typed on the keypad for the field (its text is still there).
    const int typed = InputLength();
    // The typed length keeps leading zeros: 0042 gives 4 digits with value 42, while the value
    // alone would give 2. The fallback applies when the keypad length is not between 1 and 8.
    const uint32_t digits = typed > 0 && typed <= 8 ? uint32_t(typed) : DecimalDigits(pw);
    // Passwords have to be unique when they alone identify the user; with name login two users may
    // share one.
    if (!NameLogin() && IsPasswordUnique(pw, digits, e) != 0) {
      WriteSysWord32(kWPasswords + 2 * pwRow, EntryPassword(e));
      error = 13;
    } else {
      gEd.pageDigits[pwRow] = uint8_t(digits);
      if (e < utab::kLevelEntries) {
        PutLe32(gEd.levelPw + 4 * e, pw);
        gEd.levelDigits[e] = uint8_t(digits);
      } else {
        PutLe32(gEd.block + utab::kPasswords + 4 * (e - 8), pw);
        gEd.block[utab::kDigits + (e - 8)] = uint8_t(digits);
      }
    }
    WriteSysWord(kWPwEdited, 0);
  }
  const uint16_t nav = ReadSysWord(kWNav);
  if (nav & 0x1E) {
    // Has to run before top moves, because SavePage uses it to match the window's rows to entries.
    SavePage();
    int top = gEd.top;
    if (nav & 0x02) top -= 1;
    if (nav & 0x04) top += 1;
    if (nav & 0x08) top -= 8;
    if (nav & 0x10) top += 8;
    // The page stays full at both ends: from top 3, a step back by 8 gives -5 and so 0, and the
    // last page starts at kEntries - 8.
    gEd.top = top < 0 ? 0 : (top > utab::kEntries - 8 ? utab::kEntries - 8 : top);
    WriteSysWord(kWNav, 0);
    ShowPage();
  }
  return error;
}
}  // namespace

void EditUserTable() {
  uint16_t error;
  {
    std::lock_guard<std::mutex> l(UserTableLock());
    error = ApplyUserEdits();
  }
  // Outside the lock: the post may wait for PanelTask.
  if (error) ShowError(error);
}

void SaveUserTable() {
  std::lock_guard<std::mutex> l(UserTableLock());
  // A window that never loaded the table has nothing to store: empty buffers would wipe it.
  if (!gEd.loaded) return;
  // One load allows one save, so a second call cannot write the buffers again.
  gEd.loaded = false;
  // Takes in the flags and levels of the page on view, which are otherwise picked up only when
  // paging.
  SavePage();
  WriteSysBytes(SYS_LEVEL_PASSWORDS, gEd.levelPw, sizeof gEd.levelPw);
  WriteSysBytes(SYS_LEVEL_DIGITS, gEd.levelDigits, sizeof gEd.levelDigits);
  std::memcpy(UserTableBlock, gEd.block, utab::kSize);
  // The copy behind PPT_USER_TABLE_NV is renewed only with accounts switched on and when that slot
  // is set.
  if (UserOptions() & USER_OPT_ACCOUNTS)
    if (auto* nv = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_USER_TABLE_NV])) std::memcpy(nv, UserTableBlock, utab::kSize);
}

int UserPageTop() { return gEd.top; }

void PrepareLoginBuffer(int withName) {
  uint8_t name[utab::kNameBytes] = {};
  if (withName) {
    // With no valid choice in the list the name stays blank. The password field is cleared in
    // either case, so nothing from an earlier login remains in it.
    const int e = LoginListChoice();
    if (e >= 0 && e < utab::kEntries) {
      std::lock_guard<std::mutex> l(UserTableLock());
      std::memcpy(name, UserTableBlock + utab::kNames + e * utab::kNameBytes, sizeof name);
    }
  }
  WriteSysBytes(SYS_LOGIN_NAME, name, sizeof name);
  uint8_t pw[LOGIN_PASSWORD_CHARS + 1] = {};
  WriteSysBytes(SYS_LOGIN_PASSWORD, pw, sizeof pw);
}

// The screen manager's part when it opens the login window: open kind 10 shows the user chosen
// in the window's list.
void SetLoginPrompt(int kind) { PrepareLoginBuffer(kind == 10); }
