// Mail requests on a virtual panel clock: alarms scanned from the panel's own memory make them,
// MainTask's once-a-second service steps them, and the test plays the DLL task with a scripted
// mail sender (what it answers, when).
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "../logging/alarm_scan_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/logging/mail_queue.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/time.h"

namespace logt {
namespace {

constexpr uint16_t kMailAlarm = ALARM_F_LOG | ALARM_F_ACTIVE_HIGH | ALARM_F_MAIL;
constexpr uint16_t kAlarmWord = 10;

// Lengths in a mail request count bytes, so 10 bytes give 5 characters. The length must be even,
// and a terminator counted in it stays in the result.
std::u16string Text(const void* p, uintptr_t bytes) {
  std::u16string s(bytes / 2, u'\0');
  std::memcpy(s.data(), p, bytes);
  return s;
}

// Each second the alarm scan may create a request and the mail service steps it; Dll() then takes
// what was posted and Answer() returns an outcome. The helpers are public because the table's
// cases are lambdas outside the class that get the fixture by reference.
class MailTest : public AlarmScanTest {
 public:
  using AlarmScanTest::words;
  // With these defaults an alarm is mailed in the second it is scanned and not repeated, so a case
  // names just the values it is about.
  struct Settings {
    uint16_t delay = 0, repeat = 0;
    std::vector<std::string> recipients = {"ops@plant.example"};
    std::string subject = "Alarm", sender = "panel@plant.example", host = "smtp.plant.example";
  };

  void SetUp() override {
    AlarmScanTest::SetUp();
    Layout({{.mode = 0, .alarms = 1, .address = kAlarmWord}}, {{.bit = 0, .flags = kMailAlarm, .number = 0}});
    Start();
    plat::UseVirtualClock(true);
    // Taken after Start(), so blocks the loaded project holds are not counted as leaked mail
    // memory.
    baseLive_ = gLive;
  }
  // The order matters: the DLL queue is emptied first so that it holds no pointer to a request
  // FreePendingMails() releases, and the live-block count is compared only after that.
  void TearDown() override {
    Dll();  // alarm and file mails out there are still in the list
    FreePendingMails();
    plat::UseVirtualClock(false);
    EXPECT_EQ(gLive, baseLive_) << "every request and attachment freed";
    std::memset(MailSettingsBlock, 0, MAIL_SETTINGS_BYTES);
    AlarmScanTest::TearDown();
  }

  static uint16_t G16At(size_t at) {
    uint16_t v;
    std::memcpy(&v, MailSettingsBlock + at, 2);
    return v;
  }
  // Copies no terminator and checks no length: the text must be shorter than its field, and the
  // end comes from the zeroes Configure() wrote beforehand.
  static void PutText(size_t at, const std::string& s) { std::memcpy(MailSettingsBlock + at, s.data(), s.size()); }
  // Builds the whole block from zero, so nothing carries over from an earlier case.
  // LoadMailSettings() has to come last, since it takes the finished block over into the account.
  void Configure(const Settings& s) {
    std::memset(MailSettingsBlock, 0, MAIL_SETTINGS_BYTES);
    Put16(MailSettingsBlock + mailset::kMark, mailset::kMarkConfigured);
    Put16(MailSettingsBlock + mailset::kPort, 587);
    Put16(MailSettingsBlock + mailset::kDelaySeconds, s.delay);
    Put16(MailSettingsBlock + mailset::kRepeatMinutes, s.repeat);
    Put16(MailSettingsBlock + mailset::kTls, 1);
    PutText(mailset::kSender, s.sender);
    PutText(mailset::kSubject, s.subject);
    PutText(mailset::kHost, s.host);
    PutText(mailset::kUser, "panel");
    PutText(mailset::kPassword, "secret");
    for (size_t i = 0; i < s.recipients.size(); ++i) PutText(mailset::kRecipients[i], s.recipients[i]);
    LoadMailSettings();
  }

  // One second of MainTask at 10:00:00 + t: the alarm scan, then the mail service.
  void Second(uint32_t t) {
    // t counts from 10:00:00, so t = 302 sets 10:05:02. The scan runs before the service, which
    // lets an alarm raised in this second have its mail created and posted in the same second.
    SetClock(2026, 12, 26, int(10 + t / 3600), int(t / 60 % 60), int(t % 60));
    ScanAlarms();
    Settle();
    ServiceMailQueue();
  }
  // Both ends are included: Seconds(1, 9) runs nine steps.
  void Seconds(uint32_t from, uint32_t to) {
    for (uint32_t t = from; t <= to; ++t) Second(t);
  }
  // What the DLL task took from its queue.
  static std::vector<MailReq*> Dll() {
    // Empties the queue and treats every message as a mail request, so anything else put there
    // must be removed first. Taking a request does not free it; it still has to be answered or
    // cleaned up by TearDown.
    std::vector<MailReq*> out;
    while (void* r = knAcceptMsg(MsgQueueTable()[DLL_TASK_ID])) out.push_back(static_cast<MailReq*>(r));
    return out;
  }
  // The scripted sender's answer, as the DLL task posts it back to MainTask's dispatcher.
  static void Answer(MailReq* r, intptr_t result) {
    // The result must be in the record before the dispatcher looks at it. The call may free the
    // request, so callers must not touch it afterwards.
    r->result = result;
    OnMailResult(r);
  }
  // An empty list gives 0xEE, a value none of the expected states has, so a missing request fails
  // the comparison instead of dereferencing null.
  static uint8_t HeadState() { return MailAccountOf().head ? MailAccountOf().head->st.state : 0xEE; }

  int baseLive_ = 0;
};

struct MailCase {
  const char* name;
  MailTest::Settings settings;
  std::function<void(MailTest&)> run;
};

TEST_F(MailTest, DelaysRepeatsRetriesAndTheRequestsTexts) {
  const std::vector<MailCase> cases = {
      {"delay 30 s, the alarm ends at 10 s: freed at the 30th second, never sent",
       {.delay = 30},
       [](MailTest& t) {
         t.words[kAlarmWord] = 1;
         t.Second(0);
         ASSERT_EQ(PendingMailCount(), 1u);
         EXPECT_EQ(HeadState(), MAIL_ST_DELAY);
         t.Seconds(1, 9);
         t.words[kAlarmWord] = 0;
         // The alarm is already off from second 10, yet the request stays listed: whether the
         // alarm still stands is decided when the delay runs out, not when the alarm ends.
         t.Seconds(10, 29);
         EXPECT_EQ(PendingMailCount(), 1u);
         t.Second(30);
         EXPECT_EQ(PendingMailCount(), 0u);
         EXPECT_TRUE(Dll().empty());
       }},
      {"delay 30 s, the alarm still on: sent at the 30th second",
       {.delay = 30},
       [](MailTest& t) {
         t.words[kAlarmWord] = 1;
         t.Seconds(0, 29);
         EXPECT_TRUE(Dll().empty());
         t.Second(30);
         const auto sent = Dll();
         ASSERT_EQ(sent.size(), 1u);
         EXPECT_EQ(sent[0]->st.state, MAIL_ST_SENT);
         EXPECT_GT(sent[0]->bodyLen, 0u);
         Answer(sent[0], 0);
         EXPECT_EQ(PendingMailCount(), 0u);
       }},
      {"repeat 5 minutes: sent again 5 minutes after the success, then removed",
       {.repeat = 5},
       [](MailTest& t) {
         t.words[kAlarmWord] = 1;
         t.Second(0);
         auto sent = Dll();
         ASSERT_EQ(sent.size(), 1u);
         // The answer is held back to second 2 to show where the repeat time starts: 5 minutes are
         // 300 s, counted from the success, so the second mail is due at 2 + 300 = 302 and not at
         // 300.
         t.Second(2);
         Answer(sent[0], 0);
         EXPECT_EQ(HeadState(), MAIL_ST_WAIT_REPEAT);
         t.Seconds(3, 301);
         EXPECT_TRUE(Dll().empty());
         t.Second(302);
         sent = Dll();
         ASSERT_EQ(sent.size(), 1u);
         EXPECT_EQ(sent[0]->st.state, MAIL_ST_REPEAT_SENT);
         // A success in the repeat state ends the request, whereas the first success only moved it
         // to waiting.
         Answer(sent[0], 0);
         EXPECT_EQ(PendingMailCount(), 0u);
         t.Seconds(303, 700);
         EXPECT_TRUE(Dll().empty()) << "no third mail";
       }},
      {"a failed send goes again every 180 s: states 1, 4, 1, 4, 1",
       {},
       [](MailTest& t) {
         t.words[kAlarmWord] = 1;
         t.Second(0);
         std::vector<uint8_t> states;
         // Each round takes the mail posted by the step before it, fails it at second at, and
         // steps on to at + 180. The first retry is therefore at 181 and the second at 361. Second
         // 181 is stepped twice, as the end of round one and the start of round two, and must not
         // post a second mail.
         for (uint32_t at : {1u, 181u}) {
           auto sent = Dll();
           ASSERT_EQ(sent.size(), 1u) << at;
           states.push_back(sent[0]->st.state);
           t.Second(at);
           Answer(sent[0], -4);
           states.push_back(HeadState());
           t.Seconds(at + 1, at + 179);
           EXPECT_TRUE(Dll().empty());
           t.Second(at + 180);
         }
         auto last = Dll();
         ASSERT_EQ(last.size(), 1u);
         states.push_back(last[0]->st.state);
         EXPECT_EQ(states, (std::vector<uint8_t>{1, 4, 1, 4, 1}));
         Answer(last[0], 0);
         EXPECT_EQ(PendingMailCount(), 0u);
       }},
      {"recipients 1 and 3 give \"r1;r3\"; every text is the account's, widened without sign",
       {.recipients = {"r1@x.example", "", "r3@y.example", ""}, .subject = "Caf\xe9"},
       [](MailTest& t) {
         t.words[kAlarmWord] = 1;
         t.Second(0);
         auto sent = Dll();
         ASSERT_EQ(sent.size(), 1u);
         const MailReq& r = *sent[0];
         // The empty second and fourth recipients leave no stray separator behind.
         EXPECT_EQ(Text(r.recipients, r.recipientsLen), u"r1@x.example;r3@y.example");
         // The byte 0xE9 must become U+00E9; widened as a signed char it would turn into U+FFE9.
         EXPECT_EQ(Text(r.subject, r.subjectLen), u"Caf\u00e9");
         EXPECT_EQ(Text(r.host, r.hostLen), u"smtp.plant.example");
         EXPECT_EQ(Text(r.user, r.userLen), u"panel");
         EXPECT_EQ(Text(r.password, r.passwordLen), u"secret");
         EXPECT_EQ(Text(r.sender, r.senderLen), u"panel@plant.example");
         EXPECT_EQ(r.port, 587u);
         EXPECT_EQ(r.useTls, 1u);
         EXPECT_EQ(r.replyTask, uintptr_t(MAIN_TASK_ID));
         EXPECT_EQ(r.textMode, 1u);
         EXPECT_EQ(r.st.kind, MAIL_KIND_BIT_ALARM);
         Answer(sent[0], 0);
       }},
      {"file mails: the attachment is named after the last backslash, or by the whole path",
       {},
       [](MailTest&) {
         for (auto [path, name] : {std::pair{u"\\USBHD\\logs\\alarms.txt", u"alarms.txt"}, std::pair{u"alarms.txt", u"alarms.txt"}}) {
           // The block is handed over to the request, which carries this same pointer as its
           // attachment data. The test never frees it; the live-block check in TearDown shows that
           // the answered request did.
           void* data = TestGetMem(5);
           std::memcpy(data, "hello", 5);
           EXPECT_EQ(MailFile(1, -1, path, data, 5), 0);
           auto sent = Dll();
           ASSERT_EQ(sent.size(), 1u);
           const MailReq& r = *sent[0];
           ASSERT_EQ(r.attachCount, 1u);
           EXPECT_EQ(Text(r.attachments[0].name, r.attachments[0].nameLen), std::u16string(name));
           EXPECT_EQ(r.attachments[0].dataLen, 5u);
           EXPECT_EQ(r.attachments[0].data, data);
           EXPECT_EQ(r.st.kind, MAIL_KIND_FILE);
           const std::u16string body = Text(r.body, r.bodyLen);
           // "Alarm History" with its line end is 15 characters, and the terminator, which the
           // body length counts, makes 16.
           EXPECT_EQ(body.substr(body.size() - 16), std::u16string(u"Alarm History\r\n", 15) + u'\0');
           Answer(sent[0], 0);
         }
       }},
      {"a DLL-task queue that takes nothing: 20 tries, failed, sent 180 s later",
       {},
       [](MailTest& t) {
         // Static because the queue keeps just the pointer. One record serves for every slot,
         // posted until the queue no longer stores it.
         static uintptr_t filler[2] = {MSG_TIMER, 0};
         size_t n = 0;
         while (knPostMsg(MsgQueueTable()[DLL_TASK_ID], filler) == KN_POST_STORED) ++n;
         ASSERT_GT(n, 0u);
         // Throws away boxes recorded so far, among them any from filling the queue, so the count
         // below covers the mail's own posts alone.
         plat::TakeRecordedMessageBoxes();
         t.words[kAlarmWord] = 1;
         t.Second(0);
         EXPECT_EQ(plat::TakeRecordedMessageBoxes().size(), MAIL_POST_TRIES) << "one box per refused post";
         EXPECT_EQ(HeadState(), MAIL_ST_FAILED);
         // Removes the fillers, so that there is room for the retry and Dll() returns nothing but
         // mail requests.
         while (knAcceptMsg(MsgQueueTable()[DLL_TASK_ID])) {
         }
         t.Seconds(1, 179);
         EXPECT_TRUE(Dll().empty());
         // The post failed at second 0, so the usual 180 s wait ends here.
         t.Second(180);
         auto sent = Dll();
         ASSERT_EQ(sent.size(), 1u);
         Answer(sent[0], 0);
       }},
      {"a reload while a mail is with the DLL task: its texts stay, it is freed on return",
       {.delay = 0},
       [](MailTest& t) {
         t.words[kAlarmWord] = 1;
         t.Second(0);
         auto sent = Dll();
         ASSERT_EQ(sent.size(), 1u);
         MailTest::Settings other;
         other.subject = "Changed";
         other.delay = 30;
         t.Configure(other);
         // The reload takes the request off the pending list without freeing it, because the
         // sender still holds it. Its texts are its own copies, so they keep the old subject, and
         // the answer is what finally releases it.
         EXPECT_EQ(PendingMailCount(), 0u);
         EXPECT_EQ(Text(sent[0]->subject, sent[0]->subjectLen), u"Alarm");
         Answer(sent[0], 0);
         EXPECT_EQ(PendingMailCount(), 0u);
       }},
  };
  // The framework sets the fixture up just once, so each case is given a fresh one here; the leak
  // check in TearDown thereby runs per case. A failed ASSERT leaves only its lambda, and the
  // following cases still run.
  for (const MailCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Configure(c.settings);
    c.run(*this);
  }
}

// Defaults fill in a port but leave a mark other than the configured one, and that alone has to
// keep a mail-flagged alarm from making a request.
TEST_F(MailTest, NoAlarmMailWithoutConfiguredSettings) {
  ResetMailSettings();
  EXPECT_EQ(MailSettingsMark(), mailset::kMarkDefaults);
  EXPECT_EQ(G16At(mailset::kPort), mailset::kDefaultPort);
  words[kAlarmWord] = 1;
  Second(0);
  EXPECT_EQ(PendingMailCount(), 0u);
  EXPECT_TRUE(Dll().empty());
}

}  // namespace
}  // namespace logt

namespace logt {
namespace {

// Bodies decoded by Python's codecs.
class MailBodyTest : public MailTest {
 protected:
  // Has the body decoded outside the engine, so a wrong encoding or length cannot be hidden by the
  // same mistake in the test's own reading.
  nlohmann::json Decode(const MailReq& r, const char* name) {
    const tsupport::ScratchFile file(name, r.body, r.bodyLen);
    return tsupport::PythonJson({MAIL_BODY_SCRIPT, file.path});
  }
  // Writes a pool text as a 16-bit character count followed by the characters, without a
  // terminator; n characters take 2 + 2n bytes.
  static void PutCounted(uint8_t* at, size_t chars, char16_t c) {
    const uint16_t n = uint16_t(chars);
    std::memcpy(at, &n, 2);
    for (size_t i = 0; i < chars; ++i) std::memcpy(at + 2 + 2 * i, &c, 2);
  }
};

TEST_F(MailBodyTest, TheLongestAlarmTextWithEightDataWordsStaysInsideTheBody) {
  // The message and the data-word names at the longest the texts are read (512 and 256
  // characters): the text would be about 2700 characters.
  constexpr size_t kPoolMessage = 200, kPoolName = 1300, kLabels = 1900;
  Layout({{.mode = 0, .alarms = 1, .address = kAlarmWord, .dataWords = 8, .dataAddress = 50}},
         {{.bit = 0, .flags = kMailAlarm, .number = 0, .wantsData = 0xFF}});
  reinterpret_cast<uint8_t*>(ProjectRecord)[kq3::rec::kLanguages] = 1;
  Put32(B() + ad::blk::kBitTexts, uint32_t(kTextTableAt));
  Put32(Body(kTextTableAt + ad::kTextEntryOffset), uint32_t(kPoolMessage));
  // The offsets leave room for the longest texts: 512 characters take 1026 bytes and end at 1226,
  // before the name at 1300; its 256 characters take 514 and end at 1814, before the labels at
  // 1900.
  PutCounted(Body(kPoolMessage), 512, u'M');
  PutCounted(Body(kPoolName), 256, u'N');
  Put32(Body(kBitGroupsAt + ad::grp::kDataLabels), uint32_t(kLabels));
  // All eight labels point to the one long name, so the names alone ask for 8 x 256 = 2048
  // characters after the message's 512.
  for (int i = 0; i < 8; ++i) Put32(Body(kLabels + 4 * i), uint32_t(kPoolName));
  Start();
  // The pool starts at the project body itself, which is what makes the offsets used above valid
  // as text offsets.
  PtrTable.slot[PPT_TEXT_POOL] = reinterpret_cast<uintptr_t>(project.body());
  Configure({});
  for (uint16_t i = 0; i < 8; ++i) words[50 + i] = uint16_t(100 + i);
  words[kAlarmWord] = 1;
  Second(0);
  auto sent = Dll();
  ASSERT_EQ(sent.size(), 1u);
  const MailReq& r = *sent[0];
  EXPECT_LE(r.bodyLen, MAIL_BODY_BYTES);
  const nlohmann::json j = Decode(r, "alarm_body.bin");
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["bytes"].get<size_t>(), r.bodyLen);
  const std::string text = j["text"].get<std::string>();
  EXPECT_EQ(text.back(), '\0') << "ended inside the body";
  // Finds the end of the message line. The 512 characters before it must be the uncut message, and
  // the name starts 4 characters on, after CR, LF, a space and the bracket.
  const size_t eol = text.find("\r\n (");
  ASSERT_NE(eol, std::string::npos);
  EXPECT_EQ(text.substr(eol - 512, 512), std::string(512, 'M'));
  EXPECT_EQ(text.substr(eol + 4, 256), std::string(256, 'N')) << "the first data word's name follows";
  Answer(sent[0], 0);
}

TEST_F(MailBodyTest, TestMailFromTheSettingsWindowsWords) {
  // A delay and a repeat are set so that the test mail can be seen to ignore them: it is posted at
  // once, and both values are unchanged afterwards.
  Configure({.delay = 30, .repeat = 5});
  // Texts are placed by byte offset with their terminator, while the numbers below go by word
  // index.
  auto put = [](size_t byte, const std::string& s) { WriteSysBytes(byte, s.c_str(), s.size() + 1); };
  put(2358, "mail.test.example");
  put(2494, "tester");
  put(2534, "pw");
  put(184, "from@test.example");
  put(336, "Check");
  put(236, "a@test.example");
  put(2446, "d@test.example");
  WriteSysWord(195, 465);
  WriteSysWord32(196, 0x0A000001);
  WriteSysWord(1287, 1);
  // A host three hours east of UTC: the zone is its offset, not " +0000".
  const char* tz = std::getenv("TZ");
  // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string oldTz = tz ? tz : "";
  // In a POSIX TZ string the sign is what must be added to local time to reach UTC, so "XYZ-3"
  // lies three hours ahead and gives " +0300".
  setenv("TZ", "XYZ-3", 1);
  tzset();
  SendMailFromMacro();
  auto sent = Dll();
  ASSERT_EQ(sent.size(), 1u);
  MailReq& r = *sent[0];
  EXPECT_EQ(r.replyTask, uintptr_t(MACRO_TASK_ID));
  EXPECT_EQ(r.st.state, MAIL_ST_TEST);
  EXPECT_EQ(r.st.kind, MAIL_KIND_TEST);
  EXPECT_EQ(r.port, 465u);
  EXPECT_EQ(r.serverAddr, 0x0A000001u);
  EXPECT_EQ(r.useTls, 1u);
  EXPECT_EQ(r.attachCount, 0u);
  EXPECT_EQ(Text(r.host, r.hostLen), u"mail.test.example");
  EXPECT_EQ(Text(r.recipients, r.recipientsLen), u"a@test.example;d@test.example");
  // Five characters and the terminator at two bytes each: 6 x 2 = 12.
  EXPECT_EQ(r.bodyLen, 12u);
  const nlohmann::json j = Decode(r, "test_body.bin");
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["text"].get<std::string>(), std::string("Test!", 6));
  EXPECT_EQ(std::string(r.timeZone), j["zone"].get<std::string>());
  EXPECT_EQ(std::string(r.timeZone), " +0300");
  // The zone belongs to the whole process, so it is put back, or unset if it was unset, before
  // later tests read local time.
  if (tz) setenv("TZ", oldTz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ(MailAccountOf().delay, 30) << "the alarm mails' settings stay";
  EXPECT_EQ(MailAccountOf().repeat, 5);

  // The sender's answer goes to MacroTask (queue 2), which tells the settings window the
  // outcome (word 227: 19 sent, 20 failed; word 254 done) and frees the record: the fixture
  // finds every block given back.
  for (const intptr_t result : {intptr_t(0), intptr_t(-5)}) {
    SCOPED_TRACE(result);
    // The first pass answers the request already checked above. MacroTask frees it, so r must not
    // be used again and the second pass sends a new mail.
    MailReq* mail = &r;
    if (result != 0) {
      SendMailFromMacro();
      auto again = Dll();
      ASSERT_EQ(again.size(), 1u);
      mail = again[0];
    }
    // Both words are cleared first; otherwise the done mark of the previous pass would end the
    // wait before this outcome is written.
    WriteSysWord(227, 0);
    WriteSysWord(254, 0);
    plat::Event exitReq, exitAck;
    // The two events live on this pass's stack, so Engine may point to them only while the thread
    // runs. The saved copy is put back after the thread has ended.
    const EnginePointers saved = Engine;
    Engine.macroExitReq = reinterpret_cast<uintptr_t>(&exitReq);
    Engine.macroExitAck = reinterpret_cast<uintptr_t>(&exitAck);
    plat::Thread* macroTask = plat::CreateThread(MacroTask, nullptr, false);
    ASSERT_NE(macroTask, nullptr);
    // Set before posting, since from then on the record belongs to MacroTask, which may already
    // have freed it.
    mail->result = result;
    ASSERT_EQ(PostMsg(MACRO_TASK_ID, mail), 1);
    // Waits at most 3000 x 2 ms, about 6 s, for the done word. The exit is requested only
    // afterwards, so the task is not stopped ahead of the message; a timeout shows up in the check
    // of word 254.
    for (int i = 0; i < 3000 && ReadSysWord(254) != 1; ++i) plat::Sleep(2);
    exitReq.Set();
    EXPECT_EQ(plat::WaitForThread(macroTask, 10000), plat::WAIT_OBJECT_0);
    plat::CloseThread(macroTask);
    Engine = saved;
    EXPECT_EQ(ReadSysWord(254), 1);
    EXPECT_EQ(ReadSysWord(227), result == 0 ? 19 : 20);
  }
}

}  // namespace
}  // namespace logt
