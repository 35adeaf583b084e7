// The mail setting windows' commands: the settings and the account out to the system words
// and back into the retentive block, with the password and the account secret kept out of
// every word a PLC can read.
#include <string>

#include "../macro_panel/panel_env.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/project_tables.h"
#include "engine/macro/mcr_syscmd.h"

namespace mptest {
namespace {

// Runs the mail and account commands on a known settings block and checks three places: the
// working block, the retentive copy and the system words. SetUp makes the block and both fixture
// copies equal, so a later difference from saved is a command's doing. Tests type into the system
// words, run a command, then compare; the load has to run before the store, which takes its values
// from those words.
class MailSettingsTest : public McrPanelTest {
 protected:
  uint8_t nv[MAIL_SETTINGS_BYTES] = {};
  uint8_t saved[MAIL_SETTINGS_BYTES] = {};

  void SetUp() override {
    McrPanelTest::SetUp();
    InstallSysCommands();
    // Neighbouring bytes differ, so a field copied to the wrong offset shows up in the comparison.
    // The known fields go on top afterwards.
    for (size_t i = 0; i < MAIL_SETTINGS_BYTES; ++i) MailSettingsBlock[i] = uint8_t(i * 7 + 1);
    Put16(0, 33333);
    Put16(2, 465);
    PutText(8, 48, "panel@plant.example");
    PutText(292, 40, "operator");
    PutText(332, 40, "s3cret-pw");
    PutText(484, 20, "acc0unt-key");
    // Copied only once every field is in place; an earlier copy would differ from the block before
    // any command ran.
    std::memcpy(nv, MailSettingsBlock, sizeof nv);
    std::memcpy(saved, MailSettingsBlock, sizeof saved);
    PtrTable.slot[PPT_MAIL_SETTINGS_NV] = reinterpret_cast<uintptr_t>(nv);
    Panel().started = 1;
  }
  void TearDown() override {
    // nv belongs to the fixture, so the slot must not keep its address after the test.
    PtrTable.slot[PPT_MAIL_SETTINGS_NV] = 0;
    Panel().started = 0;
    McrPanelTest::TearDown();
  }
  static void Put16(size_t at, uint16_t v) { std::memcpy(MailSettingsBlock + at, &v, 2); }
  static void PutText(size_t at, size_t room, const std::string& t) {
    // Clearing the whole field removes the fill pattern, which leaves a terminating zero as long
    // as the text is shorter than room.
    std::memset(MailSettingsBlock + at, 0, room);
    std::memcpy(MailSettingsBlock + at, t.data(), t.size());
  }
  uint8_t* SysBytes() { return reinterpret_cast<uint8_t*>(sys.data()); }
  std::string SysText(size_t byte) { return reinterpret_cast<const char*>(SysBytes() + byte); }
  void TypeSys(size_t byte, const std::string& t) { std::memcpy(SysBytes() + byte, t.c_str(), t.size() + 1); }
  bool SysHolds(const std::string& t) {
    // The explicit length lets the search run past zero bytes and find text at odd byte offsets
    // too.
    const std::string all(reinterpret_cast<const char*>(SysBytes()), sys.size() * 2);
    return all.find(t) != std::string::npos;
  }
};

TEST_F(MailSettingsTest, LoadThenStoreKeepsTheBlockAndNeverShowsThePassword) {
  Run({Op("SYS.MAILGET"), Op("SYS.MAILPUT")});
  EXPECT_EQ(std::memcmp(nv, saved, sizeof nv), 0) << "the retentive block is unchanged";
  EXPECT_EQ(std::memcmp(MailSettingsBlock, saved, sizeof saved), 0);
  EXPECT_EQ(sys[195], 465);  // byte 390
  EXPECT_EQ(SysText(184), "panel@plant.example");
  EXPECT_EQ(SysText(2494), "operator");
  EXPECT_FALSE(SysHolds("s3cret-pw"));

  // A password typed into the window is stored and leaves the words.
  TypeSys(2534, "new-pw");
  Run({Op("SYS.MAILPUT")});
  EXPECT_STREQ(reinterpret_cast<const char*>(nv + 332), "new-pw");
  EXPECT_FALSE(SysHolds("new-pw"));
}

TEST_F(MailSettingsTest, AccountIsStoredOnlyWhenTheSecretWasTypedTwiceAlike) {
  Run({Op("SYS.ACCOUNTGET")});
  EXPECT_FALSE(SysHolds("acc0unt-key"));
  TypeSys(184, "other-account");
  TypeSys(244, "key-one");
  TypeSys(264, "key-two");
  sys[143] = 0x3;
  Run({Op("SYS.ACCOUNTPUT")});
  EXPECT_EQ(sys[143], 0x2);
  EXPECT_EQ(std::memcmp(nv, saved, sizeof nv), 0) << "nothing stored";
  EXPECT_EQ(std::memcmp(MailSettingsBlock, saved, sizeof saved), 0);

  // Only the second entry is retyped: the refused store left "key-one" at byte 244.
  TypeSys(264, "key-one");
  Run({Op("SYS.ACCOUNTPUT")});
  EXPECT_EQ(sys[143], 0x3);
  EXPECT_STREQ(reinterpret_cast<const char*>(nv + 424), "other-account");
  EXPECT_STREQ(reinterpret_cast<const char*>(nv + 484), "key-one");
  EXPECT_FALSE(SysHolds("key-one"));

  // Both entries empty: the account changes, the stored secret stays.
  TypeSys(184, "third");
  Run({Op("SYS.ACCOUNTPUT"), Op("SYS.ACCOUNTCUT")});
  EXPECT_STREQ(reinterpret_cast<const char*>(nv + 424), "third");
  EXPECT_STREQ(reinterpret_cast<const char*>(nv + 484), "key-one");
  // The successful store left 0x3; the cut clears bit 1 and keeps bit 0.
  EXPECT_EQ(sys[143], 0x1);
}

TEST_F(MailSettingsTest, StateWordFollowsTheMarkAndTheStart) {
  const struct {
    uint16_t mark;
    uint8_t started;
    uint16_t state;
  } rows[] = {{33333, 1, 3}, {22222, 1, 1}, {33333, 0, 0}, {22222, 0, 0}};
  for (const auto& r : rows) {
    // Only the working block changes; nv still holds 33333, so the mark read back below comes from
    // the block.
    Put16(0, r.mark);
    Panel().started = r.started;
    // 77 is none of the expected states, so a command that skips this word fails the check.
    sys[194] = 77;
    Run({Op("SYS.MAILGET")});
    EXPECT_EQ(sys[194], r.state) << r.mark << " started " << int(r.started);
    EXPECT_EQ(sys[88], r.mark);
  }
}

}  // namespace
}  // namespace mptest
