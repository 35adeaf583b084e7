// Users and passwords on written projects: the password entry with its follow-ups, the setup
// code family against the writer and a Python oracle, the user-management window, a damaged
// retentive table, and the user table's round trip through the data image file and a restart.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "../core_render/render_env.h"
#include "engine/core/keypad_input.h"
#include "engine/core/neighbours.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_command.h"
#include "engine/core/sys_area.h"
#include "engine/core/user_table.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_manager.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/scr_command.h"
#include "engine/logging/op_log.h"
#include "kernel/nv_data.h"
#include "kernel/project_file.h"
#include "kernel/services_misc.h"
#include "kq3_json.h"
#include "log_records.h"
#include "msg_id.h"
#include "platform/text.h"
#include "setup_code.h"
#include "support/python_output.h"

// What the login asked of the macro subsystem and the screen objects.
uintptr_t gMacroWait[4];  // the macro's login wait (screen command 7)
int gListChoice = -1;
int LoginListChoice() { return gListChoice; }
std::vector<bool> gUserMacros;
void RunUserChangeMacro(bool login) { gUserMacros.push_back(login); }

namespace {

namespace fs = std::filesystem;

std::u16string U16(const std::string& s) { return plat::Utf8ToUtf16(s); }

std::vector<std::u16string> gRunLog;
intptr_t CaptureRunLog(const char16_t* line) {
  gRunLog.emplace_back(line);
  return 0;
}

void PutName(uint8_t* block, int entry, const char16_t* name) {
  uint8_t* at = block + utab::kNames + entry * utab::kNameBytes;
  std::memset(at, 0, utab::kNameBytes);
  for (size_t i = 0; name[i] && i < utab::kNameChars; ++i) std::memcpy(at + 2 * i, &name[i], 2);
}
void PutUser(int entry, uint32_t pw, uint8_t digits, uint8_t level, const char16_t* name) {
  const int u = entry - 8;
  std::memcpy(UserTableBlock + utab::kPasswords + 4 * u, &pw, 4);
  UserTableBlock[utab::kDigits + u] = digits;
  UserTableBlock[utab::kLevels + u] = level;
  UserTableBlock[utab::kEnabled + entry] = 1;
  PutName(UserTableBlock, entry, name);
}
void PutLevelPassword(int i, uint32_t pw, uint8_t digits) {
  WriteSysWord32(SYS_LEVEL_PASSWORDS / 2 + 2 * i, pw);
  WriteSysByte(SYS_LEVEL_DIGITS + i, digits);
}
std::u16string PageName(int row) {
  char16_t n[21] = {};
  ReadSysBytes(2 * 1179 + 40 * row, n, 40);
  return n;
}
void SetPageName(int row, const char16_t* name) {
  char16_t n[20] = {};
  for (size_t i = 0; name[i] && i < 20; ++i) n[i] = name[i];
  WriteSysBytes(2 * 1179 + 40 * row, n, 40);
}

constexpr uint16_t kLoginScr = 8105, kUserWindow = 8046;

class UsersTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    SetEngineRunLog(CaptureRunLog);
    gRunLog.clear();
    plat::SetMessageBoxResponder(nullptr);
  }
  void TearDown() override {
    SetEngineRunLog(nullptr);
    for (const char* v : {"TAVREL_HMI_SERVICE_CODE", "TAVREL_HMI_SERVICE_CODE2", "TAVREL_HMI_SETUP_CODE_KEY"})
      unsetenv(v);
    RenderTest::TearDown();
  }
  // A project with the user options; login window 8105 only when asked for.
  void LoadUsers(uint8_t flags, bool loginScreen = false, const char* setupDigits = "246813579",
                 std::vector<kq3w::EngineObject> baseObjects = {}) {
    kq3w::EngineParts e;
    e.userFlags = flags;
    e.setupUserName = u"Service";
    e.keypadScreens = {8101, 8102, 8103, 8104, uint16_t(loginScreen ? kLoginScr : 0), 8106, 8107, 8108};
    e.screens.push_back(Scr(1, SCR_KIND_BASE, W, H));
    e.screens.back().objects = std::move(baseObjects);
    e.sysScreens.push_back(Scr(kUserWindow, SCR_KIND_FRAMED, 120, 90));
    for (uint16_t s = 8101; s <= 8108; ++s) e.sysScreens.push_back(Scr(s, SCR_KIND_FRAMED, 100, 80));
    e.sysScreens.push_back(Scr(8014, SCR_KIND_FRAMED, 100, 80));
    for (auto& s : e.screens) s.links.resize(2);
    for (auto& s : e.sysScreens) s.links.resize(2);
    kq3w::Project p;
    p.model.type = kq3::kModelPanel1;
    p.model.name = u"Panel";
    p.designerVersion = "V1.00";
    char digits[10] = {};
    std::memcpy(digits, setupDigits, 9);
    p.setupCode = setup_code::MakeSetupCodeBlock(digits, setup_code::KeyFromSettings());
    kq3w::Link l;
    l.name = u"PLC";
    l.driverFile = u"sim.dll";
    p.links.push_back(l);
    const std::string path = root_.path() + "/users.kq3";
    ASSERT_TRUE(kq3w::WriteEngineProject(p, e, path, &layout_));
    ASSERT_TRUE(LoadFile(path));
    PtrTable.slot[PPT_WINDOW_WIDTH] = W;
    PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
    InitKeypadInput();
    std::memset(UserTableBlock, 0, sizeof UserTableBlock);
    std::memset(UserTableBlock + utab::kEnabled, 1, 8);
  }
  // A password typed on the keypad (or into the login window's fields with a name).
  void Type(const char* digits, const char16_t* name) {
    if (name) {
      char16_t n[20] = {};
      for (size_t i = 0; name[i] && i < 20; ++i) n[i] = name[i];
      WriteSysBytes(SYS_LOGIN_NAME, n, sizeof n);
      char pw[10] = {};
      std::strncpy(pw, digits, 9);
      WriteSysBytes(SYS_LOGIN_PASSWORD, pw, sizeof pw);
    } else {
      FillInputBufferBytes2(9, int(std::strlen(digits)), digits, INPUT_EDIT_VALUE);
    }
  }
};

// One table for FindUserByPassword through EvalPasswordEntry: level passwords 123/3 (level 1),
// 4711/4 (level 3, entry 2) and 24681357/8 (level 6); user accounts Anna 4711/4 level 5,
// Bert 4711/4 level 6; the setup code 246813579; service codes from the settings.
TEST_F(UsersTest, PasswordEntriesGrantLevelsUsersAndFollowUps) {
  setenv("TAVREL_HMI_SERVICE_CODE", "314159265", 1);
  setenv("TAVREL_HMI_SERVICE_CODE2", "271828182", 1);
  constexpr uint8_t kAcc = USER_OPT_ACCOUNTS, kName = USER_OPT_NAME_LOGIN | USER_OPT_ACCOUNTS;
  struct Case {
    const char* what;
    uint8_t flags;
    bool entry2Enabled;
    int kind, followUp;
    uint16_t required;
    const char* typed;
    const char16_t* name;
    int want;
    uint16_t level, user;  // words 219 and 252 afterwards (252 starts at 7)
  } cases[] = {
      {"0123 is not 123/3", 0, true, 0, 0, 0, "0123", nullptr, -1, 0, 7},
      {"123/3", 0, true, 0, 0, 0, "123", nullptr, 0, 1, 1},
      {"disabled level password, accounts on", kAcc, false, 0, 0, 0, "4711", nullptr, 0, 5, 9},
      {"level before user", kAcc, true, 0, 0, 0, "4711", nullptr, 0, 3, 3},
      {"without accounts users do not count", 0, false, 0, 0, 0, "4711", nullptr, 0, 3, 3},
      {"10 digits", 0, true, 0, 0, 0, "1234567890", nullptr, -1, 0, 7},
      {"9 digits, not the setup code", 0, true, 0, 0, 0, "246813570", nullptr, -1, 0, 7},
      {"the setup code", 0, true, 0, 0, 0, "246813579", nullptr, 0, 9, 33},
      {"name login finds the next entry", kName, false, 6, 0, 0, "4711", u"bert", 0, 6, 10},
      {"name login, no entry of that name", kName, false, 6, 0, 0, "4711", u"Dora", -1, 0, 7},
      {"setup code, name is not the setup user", kName, true, 6, 0, 0, "246813579", u"someone", -2, 0, 7},
      {"setup code, the setup user", kName, true, 6, 0, 0, "246813579", u"SERVICE", 0, 9, 33},
      {"empty entry", 0, true, 0, 0, 0, "", nullptr, -1, 0, 7},
      {"service code", 0, true, 2, 0, 0, "314159265", nullptr, 0, 9, 7},
      {"service code, 8 digits", 0, true, 2, 0, 0, "31415926", nullptr, -1, 0, 7},
      {"second service code on kind 5", 0, true, 5, 0, 0, "271828182", nullptr, 0, 9, 7},
      {"second service code not on kind 2", 0, true, 2, 0, 0, "271828182", nullptr, -1, 0, 7},
      {"service code, wrong name", kName, true, 2, 0, 0, "314159265", u"Anna", -2, 0, 7},
      {"kind 1, no follow-up", 0, true, 1, 0, 0, "123", nullptr, 0, 1, 1},
      {"kind 1, follow-up 2", 0, true, 1, 2, 0, "123", nullptr, 2, 1, 1},
      {"kind 4, follow-up 4 sets no user", 0, true, 4, 4, 0, "123", nullptr, 4, 0, 7},
      {"kind 1, follow-up 3 answers the macro", 0, true, 1, 3, 0, "123", nullptr, 3, 1, 1},
      {"kind 1, follow-up 1 panel setup", 0, true, 1, 1, 0, "123", nullptr, 0, 1, 1},
      {"kind 1, unknown follow-up", 0, true, 1, 7, 0, "123", nullptr, -1, 1, 1},
      {"kind 1, level below the required one", 0, true, 1, 0, 3, "123", nullptr, -1, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadUsers(c.flags);
    PutLevelPassword(0, 123, 3);
    PutLevelPassword(2, 4711, 4);
    PutLevelPassword(5, 24681357, 8);
    const auto* ss = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]);
    WriteSysBytes(SYS_SETUP_BLOCK, ss + kq3::attr::kSetupCode, 24);
    WriteSysWord(SW_USER_OPTION, 1);
    UserTableBlock[utab::kEnabled + 2] = c.entry2Enabled;
    PutUser(8, 4711, 4, 5, u"Anna");
    PutUser(9, 4711, 4, 6, u"Bert");
    WriteSysWord(SW_USER_LEVEL, 0);
    WriteSysWord(SW_CURRENT_USER, 7);
    WriteSysWord(SW_LOGIN_LEVEL, c.required);
    std::memset(gMacroWait, 0, sizeof gMacroWait);
    EXPECT_EQ(OpenLoginWindow(c.kind), -1) << "no login screen in this project";
    SetLoginWait(gMacroWait);
    SetLoginFollowUp(c.followUp);
    Type(c.typed, c.name);
    EXPECT_EQ(EvalPasswordEntry(c.name != nullptr), c.want);
    EXPECT_EQ(ReadSysWord(SW_USER_LEVEL), c.level);
    EXPECT_EQ(ReadSysWord(SW_CURRENT_USER), c.user);
    const auto boxes = plat::TakeRecordedMessageBoxes();
    if (c.followUp == 1) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, u"Enter Panel Setup mode.");
      EXPECT_EQ(boxes[0].caption, u"TsUp");
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    const auto toMacro = DrainQueue(MACRO_TASK_ID);
    if (c.followUp == 3) {
      ASSERT_EQ(toMacro.size(), 1u);
      EXPECT_EQ(toMacro[0], gMacroWait);
      EXPECT_EQ(MsgByte(gMacroWait, 11), 1);  // the byte the macro reads
    } else {
      EXPECT_TRUE(toMacro.empty());
    }
    DrainQueue(PANEL_TASK_ID);
  }
  // A macro's login wait in a project without a login window fails at once: the level reaches
  // word 297 and the record goes back with result 0.
  LoadUsers(0);
  DrainQueue(MACRO_TASK_ID);
  std::memset(gMacroWait, 0, sizeof gMacroWait);
  gMacroWait[0] = MSG_SCR_CMD;
  MsgByte(gMacroWait, 6) = 7;
  MsgByte(gMacroWait, 10) = 6;
  MsgByte(gMacroWait, 11) = 1;
  EXPECT_EQ(ScrCommand(gMacroWait), 1);
  EXPECT_EQ(ReadSysWord(SW_LOGIN_LEVEL), 6);
  EXPECT_EQ(LoginWaitRecord(), nullptr);
  const auto back = DrainQueue(MACRO_TASK_ID);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], gMacroWait);
  EXPECT_EQ(MsgByte(gMacroWait, 11), 0);
  DrainQueue(PANEL_TASK_ID);
  // No password, setup or service code reached the run log.
  for (const auto& line : gRunLog)
    for (const char16_t* secret : {u"4711", u"246813579", u"314159265", u"271828182", u"123"})
      EXPECT_EQ(line.find(secret), std::u16string::npos) << plat::Utf16ToUtf8(line);
}

// The name-login search repeats from the next entry only while names differ, so a later
// entry with the same password is found; a refused search leaves the index at -1.
TEST_F(UsersTest, FindUserByPasswordSearchesFromTheIndex) {
  LoadUsers(USER_OPT_ACCOUNTS);
  PutLevelPassword(2, 4711, 4);
  PutUser(8, 4711, 4, 5, u"Anna");
  PutUser(9, 4711, 4, 6, u"Bert");
  uint8_t pw[32], digits[8];
  ReadSysBytes(SYS_LEVEL_PASSWORDS, pw, sizeof pw);
  ReadSysBytes(SYS_LEVEL_DIGITS, digits, sizeof digits);
  struct Step {
    int start;
    uint32_t digits, value;
    int level, index;
  } steps[] = {{0, 4, 4711, 3, 2}, {3, 4, 4711, 5, 8}, {9, 4, 4711, 6, 9}, {10, 4, 4711, 0, -1}, {0, 3, 471, 0, -1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.start);
    int index = s.start;
    EXPECT_EQ(FindUserByPassword(digits, pw, nullptr, s.digits, s.value, UserTableBlock, &index), s.level);
    EXPECT_EQ(index, s.index);
  }
  // Without accounts a miss leaves the index as it was.
  LoadUsers(0);
  int index = 5;
  EXPECT_EQ(FindUserByPassword(digits, pw, nullptr, 4, 9999, UserTableBlock, &index), 0);
  EXPECT_EQ(index, 5);
}

// Both pairs of tables: the engine's step functions agree with the shared header's scramble
// and with a Python oracle, unscramble inverts them, and a block that the writer scrambled
// under a key from the setting is read back by DeriveSetupCode under that key only.
TEST_F(UsersTest, ScrambleFamilyRoundTripsAndReadsTheWritersBlock) {
  std::mt19937 rng(31);
  auto hexOf = [](const uint8_t* p, size_t n) {
    static const char* h = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += h[p[i] >> 4], s += h[p[i] & 15];
    return s;
  };
  struct Pair {
    void (*scramble)(const uint8_t*, uint8_t*);
    void (*unscramble)(const uint8_t*, uint8_t*);
    setup_code::Key key;
  } pairs[] = {{ScrambleCode, UnscrambleCode, setup_code::KeyFromSettings()},
               {ScrambleCode2, UnscrambleCode2, setup_code::Key2FromSettings()}};
  for (const Pair& p : pairs) {
    const std::string keyHex = hexOf(p.key.xorTable.data(), 24) + hexOf(p.key.perm.data(), 24);
    for (int n = 0; n < 200; ++n) {
      std::array<uint8_t, 24> plain, out, back;
      for (auto& b : plain) b = uint8_t(rng());
      p.scramble(plain.data(), out.data());
      ASSERT_EQ(out, setup_code::Scramble(plain, p.key));
      p.unscramble(out.data(), back.data());
      ASSERT_EQ(back, plain);
      if (n < 3) {
        const auto j = tsupport::PythonJson({USERS_ORACLE, "scramble", keyHex, hexOf(plain.data(), 24)});
        EXPECT_EQ(j["out"].get<std::string>(), hexOf(out.data(), 24));
      }
    }
  }
  // The second pair's 10-digit derivation goes beyond 32 bits.
  std::array<uint8_t, 24> plain{}, block;
  const char* ten = "9876543210";
  for (int i = 0; i < 10; ++i) plain[2 * i] = uint8_t(ten[i]);
  ScrambleCode2(plain.data(), block.data());
  EXPECT_EQ(DeriveSetupCode2(block.data()), 9876543210LL);
  EXPECT_EQ(DeriveSetupCode(block.data()) == 987654321, false);

  // The writer under a key of the setting.
  setup_code::Key key = setup_code::kDefaultKey;
  std::shuffle(key.perm.begin(), key.perm.end(), rng);
  for (auto& b : key.xorTable) b = uint8_t(rng());
  setenv("TAVREL_HMI_SETUP_CODE_KEY", (hexOf(key.xorTable.data(), 24) + hexOf(key.perm.data(), 24)).c_str(), 1);
  const kq3w::Project written = kq3w::ProjectFromJson(nlohmann::json{{"setupCodeDigits", "135792468"}});
  EXPECT_EQ(DeriveSetupCode(written.setupCode.data()), 135792468);
  unsetenv("TAVREL_HMI_SETUP_CODE_KEY");
  EXPECT_NE(DeriveSetupCode(written.setupCode.data()), 135792468) << "the default key reads another code";

  // IsSetupCodeText reads the project's own block.
  LoadUsers(0, false, "135792468");
  EXPECT_EQ(IsSetupCodeText("135792468"), 1);
  EXPECT_EQ(IsSetupCodeText("13579246"), 0);
  EXPECT_EQ(IsSetupCodeText("1357924680"), 0);
  EXPECT_EQ(IsSetupCodeText("13579246x"), 0);
}

// The user-management window: navigation within 0-24, a rename to another entry's name in
// other letter case refused with error 12, a duplicate password with 13, each with window 8014
// asked for; what is taken reaches the table on save.
TEST_F(UsersTest, UserEditorNavigatesAndRefusesDuplicates) {
  LoadUsers(USER_OPT_ACCOUNTS);
  PutLevelPassword(0, 123, 3);
  PutUser(8, 4711, 4, 5, u"anna");
  PutUser(9, 815, 3, 2, u"Bert");
  WriteSysWord(SW_USER_LEVEL, 8);
  LoadUserTable();
  EXPECT_EQ(ReadSysWord(88), 1);
  EXPECT_EQ(ReadSysWord(172), 8);
  EXPECT_EQ(ReadSysWord(173), 0xFF) << "level 8 may edit every row";
  struct Nav {
    uint16_t request;
    int top;
  } navs[] = {{0x10, 8}, {0x10, 16}, {0x02, 15}, {0x04, 16}, {0x04, 17}, {0x04, 18}, {0x04, 19}, {0x04, 20},
              {0x10, 24}, {0x10, 24}, {0x08, 16}, {0x08, 8}};
  for (const Nav& n : navs) {
    WriteSysWord(222, n.request);
    EditUserTable();
    EXPECT_EQ(UserPageTop(), n.top) << n.request;
    EXPECT_EQ(ReadSysWord(222), 0);
    EXPECT_EQ(ReadSysWord(88), n.top + 1);
  }
  // Top row 8: row 0 Anna, row 1 Bert.
  EXPECT_EQ(PageName(1), u"Bert");
  EXPECT_EQ(ReadSysWord(168) & 3, 3);
  DrainQueue(PANEL_TASK_ID);

  SetPageName(1, u"ANNA");
  WriteSysWord(170, 0x02);
  EditUserTable();
  EXPECT_EQ(ReadSysWord(227), 12);
  EXPECT_EQ(ReadSysWord(254), 1);
  EXPECT_EQ(PageName(1), u"Bert");
  auto posted = DrainQueue(PANEL_TASK_ID);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(*static_cast<uintptr_t*>(posted[0]), uintptr_t(MSG_OPEN_SCR));
  uint16_t scr;
  std::memcpy(&scr, static_cast<uint8_t*>(posted[0]) + sizeof(uintptr_t), 2);
  EXPECT_EQ(scr, 8014);

  // Anna's password with its digit count (typed on the keypad).
  WriteSysWord(227, 0);
  FillInputBufferBytes2(8, 4, "4711", INPUT_EDIT_VALUE);
  WriteSysWord32(152 + 2, 4711);
  WriteSysWord(169, 0x02);
  EditUserTable();
  EXPECT_EQ(ReadSysWord(227), 13);
  EXPECT_EQ(ReadSysWord32(152 + 2), 815u);
  EXPECT_EQ(DrainQueue(PANEL_TASK_ID).size(), 1u);
  // The same digits with another count are another password.
  FillInputBufferBytes2(8, 5, "04711", INPUT_EDIT_VALUE);
  WriteSysWord(227, 0);
  WriteSysWord32(152 + 2, 4711);
  WriteSysWord(169, 0x02);
  SetPageName(1, u"Berta");
  WriteSysWord(170, 0x02);
  EditUserTable();
  EXPECT_EQ(ReadSysWord(227), 0);
  EXPECT_TRUE(DrainQueue(PANEL_TASK_ID).empty());

  // A level above what may be given is not taken.
  WriteSysWord(143 + 1, 9);
  SaveUserTable();
  uint32_t pw;
  std::memcpy(&pw, UserTableBlock + utab::kPasswords + 4, 4);
  EXPECT_EQ(pw, 4711u);
  EXPECT_EQ(UserTableBlock[utab::kDigits + 1], 5);
  EXPECT_EQ(UserTableBlock[utab::kLevels + 1], 2);
  char16_t name[21] = {};
  std::memcpy(name, UserTableBlock + utab::kNames + 9 * 40, 40);
  EXPECT_EQ(std::u16string(name), u"Berta");
  EXPECT_EQ(IsUserNameUnique(u"", 3), -2);
  EXPECT_EQ(IsUserNameUnique(u"BERTA", 3), -1);
  EXPECT_EQ(IsUserNameUnique(u"BERTA", 9), 0);
  EXPECT_EQ(IsPasswordUnique(123, 3, 5), -1);
  EXPECT_EQ(IsPasswordUnique(123, 3, 0), 0);
}

// A damaged retentive table (random bytes, names without terminator, levels beyond 8): no
// entry grants a level outside 1-8, names stay within 20 characters, the window shows it.
TEST_F(UsersTest, DamagedUserTableGrantsNoSetupLevel) {
  LoadUsers(USER_OPT_ACCOUNTS);
  std::mt19937 rng(7);
  uint8_t digits[8] = {}, pw[32] = {};
  for (int round = 0; round < 50; ++round) {
    for (auto& b : UserTableBlock) b = uint8_t(rng());
    for (int u = 0; u < 24; ++u) {
      int index = 8 + u;
      uint32_t value;
      std::memcpy(&value, UserTableBlock + utab::kPasswords + 4 * u, 4);
      const int level = FindUserByPassword(digits, pw, nullptr, UserTableBlock[utab::kDigits + u], value,
                                           UserTableBlock, &index);
      EXPECT_TRUE(level >= 0 && level <= 8) << level;
    }
    for (uint32_t e = 0; e < 32; ++e) {
      char16_t name[21];
      std::memset(name, 0xAB, sizeof name);
      UserDisplayName(e, name);
      EXPECT_LE(std::u16string(name).size(), 20u);
    }
    WriteSysWord(SW_USER_LEVEL, uint16_t(rng() % 10));
    LoadUserTable();
    WriteSysWord(222, 0x10);
    EditUserTable();
    EXPECT_LE(UserPageTop(), 24);
  }
}

// The login window's buffer: with a name the user chosen in the list, else empty; the
// password digits cleared either way.
TEST_F(UsersTest, LoginBufferTakesTheChosenUser) {
  LoadUsers(USER_OPT_ACCOUNTS | USER_OPT_NAME_LOGIN);
  PutUser(10, 1, 1, 1, u"Carl");
  Type("12345", u"old");
  gListChoice = 10;
  PrepareLoginBuffer(1);
  char16_t name[21] = {};
  ReadSysBytes(SYS_LOGIN_NAME, name, 40);
  EXPECT_EQ(std::u16string(name), u"Carl");
  EXPECT_EQ(ReadSysByte(SYS_LOGIN_PASSWORD), 0);
  PrepareLoginBuffer(0);
  ReadSysBytes(SYS_LOGIN_NAME, name, 40);
  EXPECT_EQ(std::u16string(name), u"");
  gListChoice = 99;  // outside the table
  PrepareLoginBuffer(1);
  ReadSysBytes(SYS_LOGIN_NAME, name, 40);
  EXPECT_EQ(std::u16string(name), u"");
  gListChoice = -1;
}

// ---- The round trip through the data image file ------------------------------------------------
constexpr uint32_t kNvBase = 0x1000, kNvSize = 8192, kUserTableAt = kNvBase + 0x1400;

class UserRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseKernelQueues();
    kernel::KeepShellCallbacks(nullptr);
    knInitProgramArgs(0, 0, 0);
    plat::SetMessageBoxResponder([](const plat::MessageBoxRecord& box) {
      const unsigned kind = box.flags & 0xF;
      return kind == plat::MB_YESNO || kind == plat::MB_YESNOCANCEL ? plat::IDYES : plat::IDOK;
    });
    kq3w::Project p;
    p.model.type = kq3::kModelWinSys;
    p.model.name = u"Panel";
    p.model.nvBase = kNvBase;
    p.nvSize = kNvSize;
    p.buildStamp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    p.designerVersion = "V1.00";
    kq3w::EngineParts e;
    e.userFlags = USER_OPT_ACCOUNTS;
    e.sysArea = kNvBase + 0x200;
    e.area1 = kNvBase + 0x1000;
    e.index16 = kNvBase + 0x1200;
    e.userTable = kUserTableAt;
    e.levelNames = {u"Level one", u"Level two"};
    kq3w::OpLogDef op;
    op.capacity = 8;
    op.options = 0x04;  // user changes
    op.header = kNvBase + 0x1A00;
    op.records = kNvBase + 0x1A20;
    e.opLog = op;
    path_ = root_.path() + "/users.kq3";
    ASSERT_TRUE(kq3w::WriteEngineProject(p, e, path_));
  }
  void TearDown() override {
    BindSysArea(nullptr, 0);
    PtrTable = ProjectPtrTable{};
    MainTaskCfg.words = MainTaskInit{};
    MainTaskCfg.newData = false;
    plat::SetMessageBoxResponder(nullptr);
  }
  void Start() {
    ASSERT_EQ(knOpen(U16(path_).c_str()), 0);
    const int r = kernel::InitBramProc(kNvSize);
    ASSERT_TRUE(r == kernel::kNvNewFile || r == kernel::kNvExisting) << r;
    MainTaskCfg.newData = r == kernel::kNvNewFile;
    const kernel::Project& loaded = kernel::CurrentProject();
    image_.assign(loaded.View().U32(loaded.modelInfo + kq3::mi::kWorkBufSize).value_or(0), 0);
    MainTaskCfg.words.nvData = kernel::NvImage();
    MainTaskCfg.words.appData = loaded.Body();
    MainTaskCfg.words.appImage = image_.data();
    std::u16string error;
    ASSERT_TRUE(BuildProjectTables(&error)) << plat::Utf16ToUtf8(error);
    plat::TakeRecordedMessageBoxes();
  }
  // As knCloseThread leaves it: the image in FRAM and in the data image file.
  void Stop() {
    kernel::WriteBackNvDataAtClose();
    kernel::FreeProject();
  }
  std::string DataFile() {
    for (const auto& f : fs::directory_iterator(root_.path()))
      if (f.path().extension() == ".dat") return f.path().string();
    return {};
  }
  TempDataRoot root_;
  std::string path_;
  std::vector<uint8_t> image_;
};

TEST_F(UserRestartTest, SavedUserTableSurvivesARestartByteForByte) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(MainTaskCfg.newData);
  WriteSysWord(SW_USER_LEVEL, 8);
  LoadUserTable();
  EXPECT_EQ(PageName(0), u"Level one");
  WriteSysWord(222, 0x10);  // rows 8-15
  EditUserTable();
  SetPageName(0, u"Anna");
  WriteSysWord(170, 0x01);
  FillInputBufferBytes2(8, 4, "4711", INPUT_EDIT_VALUE);
  WriteSysWord32(152, 4711);
  WriteSysWord(169, 0x01);
  WriteSysWord(142, 0x01);
  WriteSysWord(143, 5);
  EditUserTable();
  SaveUserTable();
  std::vector<uint8_t> saved(UserTableBlock, UserTableBlock + utab::kSize);
  Stop();
  std::memset(UserTableBlock, 0, sizeof UserTableBlock);

  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_FALSE(MainTaskCfg.newData);
  EXPECT_EQ(std::vector<uint8_t>(UserTableBlock, UserTableBlock + utab::kSize), saved);
  Stop();

  const std::string dat = DataFile();
  ASSERT_FALSE(dat.empty());
  const auto j = tsupport::PythonJson(
      {USERS_ORACLE, "table", dat, std::to_string(kernel::nvbuf::kHead + (kUserTableAt - kNvBase))});
  for (int u = 0; u < 24; ++u) {
    uint32_t pw;
    std::memcpy(&pw, saved.data() + 4 * u, 4);
    EXPECT_EQ(j["passwords"][u].get<uint32_t>(), pw) << u;
    EXPECT_EQ(j["digits"][u].get<int>(), saved[96 + u]) << u;
    EXPECT_EQ(j["levels"][u].get<int>(), saved[120 + u]) << u;
  }
  for (int e = 0; e < 32; ++e) EXPECT_EQ(j["enabled"][e].get<int>(), saved[144 + e]) << e;
  EXPECT_EQ(j["passwords"][0], 4711);
  EXPECT_EQ(j["digits"][0], 4);
  EXPECT_EQ(j["levels"][0], 5);
  EXPECT_EQ(j["enabled"][8], 1);
  EXPECT_EQ(j["names"][0], "Level one");
  EXPECT_EQ(j["names"][1], "Level two");
  EXPECT_EQ(j["names"][8], "Anna");
}

// Each user change is logged with the user's display name and level, and runs the log-in or
// log-out macro; a log-out clears word 252.
TEST_F(UserRestartTest, UserChangesAreLoggedWithTheDisplayName) {
  ASSERT_NO_FATAL_FAILURE(Start());
  InitOpLogger(0);
  PutUser(8, 4711, 4, 5, u"Anna");
  gUserMacros.clear();
  struct Case {
    uint32_t identity, level;
    const char16_t* text;
    uint16_t user;
  } cases[] = {{8, 5, u"Anna, 5", 9}, {USER_DEVELOPER, 9, u"DEVELOPER, 9", 33}, {USER_OBJECT, 3, u"OBJECT, 3", 33},
               {3, 0, u"0", 0}, {1, 2, u"Level two, 2", 2}};
  uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.text));
    EXPECT_EQ(SetCurrentUser(c.identity, c.level), 1);
    EXPECT_EQ(ReadSysWord(SW_USER_LEVEL), c.level);
    EXPECT_EQ(ReadSysWord(SW_CURRENT_USER), c.user);
    ASSERT_EQ(GetLiveOpLogRecCount(), ++n);
    const uint8_t* rec = GetOpLogRecPtr(nullptr, n - 1);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec[logrec::oplog::kKind], logrec::oplog::kKindUserChange);
    uint16_t screen, object;
    std::memcpy(&screen, rec + logrec::oplog::kScreen, 2);
    std::memcpy(&object, rec + logrec::oplog::kObject, 2);
    EXPECT_EQ(screen, 0);
    EXPECT_EQ(object, logrec::oplog::kSrcUserChange);
    const size_t len = rec[logrec::oplog::kLength];
    std::u16string text(len / 2, u'\0');
    std::memcpy(text.data(), rec + logrec::oplog::kData, len);
    EXPECT_EQ(text, c.text);
  }
  EXPECT_EQ(gUserMacros, (std::vector<bool>{true, true, true, false, true}));
  DrainQueue(PANEL_TASK_ID);
  Stop();
}

// The user-management window (open kind 8) edits a name; closing it with bit 0 of word 222
// stores the account and sends event 53 to the drop-down user lists, closing it without leaves
// the table as it was. An error of the editor opens window 8014 through PanelTask, which marks
// the kept record as served.
TEST_F(UsersTest, UserWindowCloseStoresTheAccountAndRefreshesTheUserLists) {
  LoadUsers(USER_OPT_ACCOUNTS, false, "246813579", {SpyObject(OBJ_DROP_DOWN_LIST, 7, 0)});
  PutUser(8, 4711, 4, 5, u"anna");
  PutUser(9, 815, 3, 2, u"Bert");
  WriteSysWord(SW_USER_LEVEL, 8);
  InitPanelTask();
  RegisterSpyType(OBJ_DROP_DOWN_LIST);  // over the real user list
  ASSERT_EQ(OpenBaseScr(1, 0, 0, 0), 1);
  for (bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed);
    const std::vector<uint8_t> before(UserTableBlock, UserTableBlock + utab::kSize);
    ScrOpenRec open{};
    open.kind = 8;
    ASSERT_NE(OpenScrSlot(kUserWindow, 0, &open, -1, -1, GetTopScr(), 0), nullptr);
    LoadUserTable();
    WriteSysWord(222, 0x10);  // rows 8-15
    EditUserTable();
    SetPageName(0, u"Carla");
    WriteSysWord(170, 0x01);
    EditUserTable();
    EXPECT_EQ(ReadSysWord(227), 0);
    WriteSysWord(222, confirmed ? 1 : 0);
    Spy().lines.clear();
    ASSERT_EQ(CloseWindowScr(5, 0), 1);
    const std::vector<uint8_t> after(UserTableBlock, UserTableBlock + utab::kSize);
    EXPECT_EQ(after != before, confirmed);
    EXPECT_EQ(Spy().Has("notify 7 ev 53 len 0"), confirmed);
  }
  // Carla is stored: naming Bert's row Carla too is refused, and 8014 shows it.
  DrainQueue(PANEL_TASK_ID);
  LoadUserTable();
  WriteSysWord(222, 0x10);
  EditUserTable();
  SetPageName(1, u"carla");
  WriteSysWord(170, 0x02);
  EditUserTable();
  EXPECT_EQ(ReadSysWord(227), 12);
  auto posted = DrainQueue(PANEL_TASK_ID);
  ASSERT_EQ(posted.size(), 1u);
  OpenScrAt(posted[0]);
  EXPECT_EQ(GetTopScr()->number, 8014);
  EXPECT_EQ(MsgByte(posted[0], 11), 1) << "served, and kept by the editor";
}

}  // namespace
