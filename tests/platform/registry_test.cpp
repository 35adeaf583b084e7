/*
 * Tests the registry store through its calls and through registry.txt, the file it keeps in the
 * data root. Each test makes its own TempDataRoot; where it needs proof that values reached the
 * file it calls ReloadRegistry, which drops the copy in memory so that the file is read again.
 * Some tests write the file by hand, damaged, and check what still reads. Others cover a write
 * that fails, a change of data root and writers on several threads.
 */
#include "platform/registry.h"

#include <filesystem>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>

#include "platform/dll.h"
#include "platform/file.h"
#include "platform/temp_root.h"
#include "support/file_read.h"

namespace {

using namespace plat;
namespace fs = std::filesystem;

constexpr char16_t kKey[] = u"HKLM\\Software\\Tavrel HMI Runtime";

std::string StoreText(const TempDataRoot& root) {
  return tsupport::ReadFileText(root.path() + "/registry.txt");
}

TEST(Registry, ValuesTypesAndSpellings) {
  TempDataRoot root;
  ReloadRegistry();
  // A marker: a failed query must leave the output as it was, so v is still 99 afterwards.
  uint32_t v = 99;
  EXPECT_EQ(RegReadDword(kKey, u"AutoRunApp"), 0u);  // missing reads 0
  EXPECT_FALSE(RegQueryDword(kKey, u"AutoRunApp", &v));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(v, 99u);

  EXPECT_TRUE(RegSetDword(kKey, u"AutoRunApp", 1));
  EXPECT_TRUE(RegSetDword(kKey, u"NewInstance", 0xFFFFFFFFu));
  EXPECT_TRUE(RegSetString(kKey, u"PreviousApplicationPath", u"\\HardDisk\\Tavrel HMI Runtime\\demo.kq3"));
  EXPECT_TRUE(RegSetDword(u"HKLM\\Init", u"Launch52", 7));
  const uint8_t depend[4] = {0x14, 0x00, 0x1E, 0x00};
  EXPECT_TRUE(RegSetBinary(u"HKLM\\Init", u"Depend52", depend, sizeof depend));
  // An empty value is not a missing one: it is stored from a null pointer with size 0, and after
  // the reload it is still found, with no bytes.
  EXPECT_TRUE(RegSetBinary(u"HKLM\\Init", u"Empty", nullptr, 0));

  // Keys and names ignore case; the long root name is the short one.
  EXPECT_EQ(RegReadDword(u"hklm\\SOFTWARE\\tavrel hmi runtime\\", u"autorunapp"), 1u);
  EXPECT_EQ(RegReadDword(u"HKEY_LOCAL_MACHINE\\Software\\\\Tavrel HMI Runtime", u"NewInstance"), 0xFFFFFFFFu);
  std::u16string s;
  EXPECT_TRUE(RegQueryString(kKey, u"previousapplicationpath", &s));
  EXPECT_EQ(s, u"\\HardDisk\\Tavrel HMI Runtime\\demo.kq3");
  // A value of the other type does not read.
  EXPECT_FALSE(RegQueryDword(kKey, u"PreviousApplicationPath", &v));
  EXPECT_EQ(RegReadDword(kKey, u"PreviousApplicationPath"), 0u);
  EXPECT_FALSE(RegQueryString(kKey, u"AutoRunApp", &s));
  EXPECT_EQ(RegReadDword(u"HKLM\\Software", u"AutoRunApp"), 0u);  // no inheritance between keys

  // Overwrite, change type, delete.
  EXPECT_TRUE(RegSetDword(kKey, u"AUTORUNAPP", 0));
  EXPECT_EQ(RegReadDword(kKey, u"AutoRunApp"), 0u);
  EXPECT_TRUE(RegSetString(kKey, u"NewInstance", u"text now"));
  EXPECT_FALSE(RegQueryDword(kKey, u"NewInstance", &v));
  EXPECT_TRUE(RegDeleteValue(kKey, u"newinstance"));
  EXPECT_FALSE(RegDeleteValue(kKey, u"NewInstance"));
  EXPECT_FALSE(RegQueryString(kKey, u"NewInstance", &s));
  EXPECT_FALSE(RegSetDword(u"", u"x", 1));
  // Separators alone name no key, so this is refused like the empty key above.
  EXPECT_FALSE(RegSetDword(u"\\\\", u"x", 1));

  // Everything is in the file and comes back from it.
  std::string text = StoreText(root);
  EXPECT_NE(text.find("[HKLM\\Software\\Tavrel HMI Runtime]"), std::string::npos);
  // The later write used AUTORUNAPP, but the file keeps the name as first spelt.
  EXPECT_NE(text.find("AutoRunApp=dword:00000000"), std::string::npos);
  // Bytes go out in memory order as two hex digits each: 14, 00, 1E, 00.
  EXPECT_NE(text.find("Depend52=hex:14001E00"), std::string::npos);
  ReloadRegistry();
  EXPECT_EQ(RegReadDword(u"HKLM\\Init", u"Launch52"), 7u);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(RegQueryBinary(u"hklm\\init", u"depend52", &bytes));
  EXPECT_EQ(bytes, std::vector<uint8_t>(depend, depend + 4));
  EXPECT_TRUE(RegQueryBinary(u"HKLM\\Init", u"Empty", &bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(RegQueryBinary(u"HKLM\\Init", u"Launch52", &bytes));  // a DWORD is no byte value
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(RegReadDword(u"HKLM\\Init", u"Depend52"), 0u);
  EXPECT_TRUE(RegQueryString(kKey, u"PreviousApplicationPath", &s));
  EXPECT_EQ(s, u"\\HardDisk\\Tavrel HMI Runtime\\demo.kq3");
  EXPECT_EQ(RegReadDword(kKey, u"AutoRunApp"), 0u);
}

TEST(Registry, AwkwardTextSurvivesTheFile) {
  TempDataRoot root;
  ReloadRegistry();
  const std::u16string texts[] = {
      u"line one\r\nline two", u"a=b=[c]%41", u"\u00E9\u4E2D\U0001F600", u"", u"  spaces  ", u"#not a comment",
  };
  int i = 0;
  for (const std::u16string& t : texts) {
    // Key and names carry characters that the file format itself uses, brackets and the equals
    // sign, so they must survive the file just as the text does. Names run from "v=0]" to "v=5]".
    std::u16string name = u"v=" + std::u16string(1, char16_t(u'0' + i++)) + u"]";
    EXPECT_TRUE(RegSetString(u"HKCU\\[odd]=key", name, t));
  }
  ReloadRegistry();
  i = 0;
  for (const std::u16string& t : texts) {
    std::u16string name = u"v=" + std::u16string(1, char16_t(u'0' + i++)) + u"]";
    std::u16string got = u"unset";
    EXPECT_TRUE(RegQueryString(u"HKCU\\[odd]=key", name, &got));
    EXPECT_EQ(got, t);
  }
}

TEST(Registry, DamagedLinesLoseOnlyThemselves) {
  TempDataRoot root;
  // Bad lines stand among good ones, with both kinds of line ending, so a bad line that upset its
  // neighbours would show in A, F or Ok.
  std::ofstream(root.path() + "/registry.txt", std::ios::binary)
      << "# comment\n"
      << "orphan=dword:00000001\n"  // before any key
      << "[HKLM\\Good]\r\n"
      << "A=dword:0000002A\r\n"
      << "B=dword:12345678901\n"  // too long
      << "C=dword:zz\n"
      << "D=qword:1\n"
      << "E=sz:bad%G1escape\n"
      << "no equals sign\n"
      << "F=sz:fine\n"
      << "[unterminated\n"
      << "G=dword:00000003\n"
      << "[HKLM\\%ZZ]\n"
      << "H=dword:00000004\n"
      << "[HKLM\\Bytes]\n"
      << "Odd=hex:123\n"
      << "Bad=hex:zz\n"
      << "Ok=hex:00FF\n";
  ReloadRegistry();
  EXPECT_EQ(RegReadDword(u"HKLM\\Good", u"A"), 42u);
  std::u16string s;
  EXPECT_TRUE(RegQueryString(u"HKLM\\Good", u"F", &s));
  EXPECT_EQ(s, u"fine");
  uint32_t v;
  // orphan and H are asked for under HKLM\Good because a reader that kept the previous key after a
  // bad header, or held a line back for the next key, would put them there.
  for (const char16_t* name : {u"B", u"C", u"D", u"E", u"orphan", u"H"}) EXPECT_FALSE(RegQueryDword(u"HKLM\\Good", name, &v));
  EXPECT_FALSE(RegQueryString(u"HKLM\\Good", u"E", &s));
  // A line under a key that did not parse belongs to no key.
  EXPECT_FALSE(RegQueryDword(u"HKLM\\%ZZ", u"H", &v));
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(RegQueryBinary(u"HKLM\\Bytes", u"Odd", &bytes));
  EXPECT_FALSE(RegQueryBinary(u"HKLM\\Bytes", u"Bad", &bytes));
  EXPECT_TRUE(RegQueryBinary(u"HKLM\\Bytes", u"Ok", &bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0xFF}));
}

TEST(Registry, MangledFilesNeverBreakTheStore) {
  TempDataRoot root;
  ReloadRegistry();
  ASSERT_TRUE(RegSetDword(kKey, u"AutoRunApp", 1));
  ASSERT_TRUE(RegSetString(kKey, u"PreviousApplicationPath", u"\\HardDisk\\a%b=c.kq3"));
  ASSERT_TRUE(RegSetDword(u"HKLM\\Init", u"Launch52", 0x1234));
  const std::string good = StoreText(root);
  uint32_t seed = 7;
  // The fixed seed gives the same damage on each run. The state's upper half is used because the
  // low bits of such a generator repeat after few steps.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < 100; ++i) {
    std::string bad = good;
    // One to four edits. Each removes at most 8 characters, 32 in all, which is less than the file
    // holds, so bad.size() is never 0 as a divisor.
    for (uint32_t n = 1 + next() % 4; n > 0; --n) {
      size_t at = next() % bad.size();
      switch (next() % 3) {
        case 0: bad[at] = static_cast<char>(next()); break;
        case 1: bad.erase(at, 1 + next() % 8); break;
        default: bad.insert(at, 1, "[]=%\n:\r"[next() % 7]); break;
      }
    }
    std::ofstream(root.path() + "/registry.txt", std::ios::binary | std::ios::trunc) << bad;
    ReloadRegistry();
    uint32_t v = 0;
    // Results are ignored, since the damage may have hit either value; the calls only have to
    // return.
    RegQueryDword(kKey, u"AutoRunApp", &v);
    std::u16string s;
    RegQueryString(kKey, u"PreviousApplicationPath", &s);
    // A store read from a damaged file still takes writes and gives them back.
    ASSERT_TRUE(RegSetDword(u"HKLM\\Fuzz", u"N", static_cast<uint32_t>(i)));
    // Reloaded so that the value must come from the rewritten file, not from memory.
    ReloadRegistry();
    EXPECT_EQ(RegReadDword(u"HKLM\\Fuzz", u"N"), static_cast<uint32_t>(i));
  }
}

TEST(Registry, AFailedWriteChangesNothing) {
  TempDataRoot root;
  ReloadRegistry();
  ASSERT_TRUE(RegSetDword(kKey, u"PswStopApp", 1));
  const std::string before = StoreText(root);
  // The limit is too small for the store's rewrite, so set and delete alike fail; UINT64_MAX lifts
  // it below.
  SimulateDiskFull(10);
  EXPECT_FALSE(RegSetDword(kKey, u"PswStopApp", 2));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_FALSE(RegSetString(kKey, u"Other", u"x"));
  EXPECT_FALSE(RegDeleteValue(kKey, u"PswStopApp"));
  SimulateDiskFull(UINT64_MAX);
  EXPECT_EQ(RegReadDword(kKey, u"PswStopApp"), 1u);  // memory is what the file holds
  EXPECT_FALSE(RegQueryString(kKey, u"Other", nullptr));
  EXPECT_EQ(StoreText(root), before);
  // A failed rewrite must not leave its temporary file beside the store.
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(root.path()))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"registry.txt"});
}

// ReloadRegistry is not called: the store itself has to notice that the root has changed, or the
// second root would still read the 1 set under the first.
TEST(Registry, FollowsTheDataRoot) {
  {
    TempDataRoot first;
    ASSERT_TRUE(RegSetDword(kKey, u"HideTaskbar", 1));
    EXPECT_EQ(RegReadDword(kKey, u"HideTaskbar"), 1u);
  }
  TempDataRoot second;  // a fresh panel
  EXPECT_EQ(RegReadDword(kKey, u"HideTaskbar"), 0u);
}

TEST(Registry, ProfileIntegersPerApplication) {
  TempDataRoot root;
  ReloadRegistry();
  // The default doubles as the mark for a missing value: -32768 as unsigned is 0xFFFF8000, which
  // comes back unchanged where nothing is stored.
  const uint32_t none = static_cast<uint32_t>(-32768);
  EXPECT_EQ(GetProfileInt(u"demo", u"wndX", none), none);
  EXPECT_TRUE(WriteProfileInt(u"demo", u"wndX", 120));
  EXPECT_TRUE(WriteProfileInt(u"demo", u"wndY", static_cast<uint32_t>(-5)));
  EXPECT_EQ(GetProfileInt(u"demo", u"wndX", none), 120u);
  // -5 is passed as 0xFFFFFFFB and gets its sign back from the cast. Application and value names
  // ignore case.
  EXPECT_EQ(static_cast<int32_t>(GetProfileInt(u"DEMO", u"wndy", none)), -5);
  EXPECT_EQ(GetProfileInt(u"other", u"wndX", none), none);
  ReloadRegistry();
  EXPECT_EQ(GetProfileInt(u"demo", u"wndX", none), 120u);
}

// The threads share one store and one file, so a rewrite from an old copy would wipe out another
// thread's value. The 40 names are distinct, from t00 to t39; t39 must hold 309.
TEST(Registry, WritersOnManyThreadsAllLand) {
  TempDataRoot root;
  ReloadRegistry();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(RegSetDword(u"HKLM\\Load", u"t" + std::u16string(1, char16_t(u'0' + t)) + std::u16string(1, char16_t(u'0' + i)), t * 100 + i));
    });
  for (auto& th : threads) th.join();
  ReloadRegistry();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(RegReadDword(u"HKLM\\Load", u"t" + std::u16string(1, char16_t(u'0' + t)) + std::u16string(1, char16_t(u'0' + i))),
                static_cast<uint32_t>(t * 100 + i));
}

}  // namespace
