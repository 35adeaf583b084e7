// The mail sender against a real SMTP server (aiosmtpd, scripted by smtp_peer.py) on
// 127.0.0.1: plain, STARTTLS and TLS at once on port 465, AUTH, the MIME message as Python's
// email package reads it, each step's refusal, hostile fields, time-outs, the secrets kept out
// of the run log and stderr, and one mail through the DLL task.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/accept_queue.h"
#include "support/smtp_peer.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/mail/crypto/base64.h"
#include "kernel/mail/smtp.h"
#include "kernel/mem_pool.h"
#include "kernel/msg_queue.h"
#include "kernel/project_file.h"
#include "kernel/run_log.h"
#include "kernel/tasks.h"
#include "kq3_engine.h"
#include "kq3_writer.h"
#include "mail_req.h"
#include "platform/clock.h"
#include "platform/dll.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/temp_root.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/winsock.h"
#include "task_binding.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tsupport::CertDir;
using tsupport::Peer;

constexpr char16_t kKey[] = u"HKLM\\Software\\Tavrel HMI Runtime";
const std::string kUser = "panel-user";
const std::string kPassword = "S3cret-Pa55word";

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string B64(const std::string& s) {
  std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
  Base64Encode(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()), reinterpret_cast<uint8_t*>(out.data()));
  out.resize(out.size() - 1);
  return out;
}

// The texts of one mail, as the engine gives them (16-bit texts in text mode 1).
struct MailDesc {
  uint32_t textMode = 1;
  std::string host = "mail.test";
  uint16_t port = 0;
  bool tls = false;
  std::string sender = "panel@plant.test";
  std::string recipients = "ops@plant.test";
  std::string subject = "Tank 3 level";
  std::u16string body16 = u"Level high in tank 3 \u00b0C \u4e2d";
  std::string body8;
  struct Attachment {
    std::u16string name;
    std::vector<uint8_t> data;
  };
  std::vector<Attachment> attachments;
  std::string user = kUser;
  std::string password = kPassword;
};

// The request and the storage its pointers name.
struct BuiltMail {
  MailReq req{};
  std::vector<std::vector<uint8_t>> texts;
  std::vector<std::vector<uint8_t>> names;
  std::vector<MailAttachment> attachments;

  const void* Text(const std::string& s, uint32_t mode, uintptr_t* len) {
    std::vector<uint8_t> b;
    if (mode == 1) {
      for (char c : s) b.push_back(uint8_t(c)), b.push_back(0);
    } else {
      b.assign(s.begin(), s.end());
    }
    *len = b.size();
    texts.push_back(b);
    return texts.back().data();
  }
};

std::unique_ptr<BuiltMail> Build(const MailDesc& m) {
  auto b = std::make_unique<BuiltMail>();
  b->texts.reserve(16);
  MailReq& r = b->req;
  r.msgId = MSG_MAIL;
  r.replyTask = MAIN_TASK_ID;
  r.textMode = m.textMode;
  r.port = m.port;
  r.useTls = m.tls;
  r.host = b->Text(m.host, m.textMode, &r.hostLen);
  r.sender = b->Text(m.sender, m.textMode, &r.senderLen);
  r.recipients = b->Text(m.recipients, m.textMode, &r.recipientsLen);
  r.subject = b->Text(m.subject, m.textMode, &r.subjectLen);
  r.user = b->Text(m.user, m.textMode, &r.userLen);
  r.password = b->Text(m.password, m.textMode, &r.passwordLen);
  if (m.textMode == 1) {
    std::memcpy(r.body, m.body16.data(), m.body16.size() * 2);
    r.bodyLen = m.body16.size() * 2 + 2;
  } else {
    std::memcpy(r.body, m.body8.data(), std::min(m.body8.size(), sizeof r.body));
    r.bodyLen = m.body8.size();
  }
  std::strcpy(r.timeZone, " +0000");
  b->names.reserve(m.attachments.size());
  for (const auto& a : m.attachments) {
    std::vector<uint8_t> name(a.name.size() * 2);
    std::memcpy(name.data(), a.name.data(), name.size());
    b->names.push_back(name);
    b->attachments.push_back({b->names.back().data(), name.size(), a.data.size(), a.data.data()});
  }
  r.attachCount = b->attachments.size();
  r.attachments = b->attachments.empty() ? nullptr : b->attachments.data();
  return b;
}

plat::HostLookup AnswerTestNames(const char* name, plat::HostAnswer* answer, void*) {
  const std::string n = name;
  if (n != "mail.test" && n != "other.test") return plat::HostLookup::NotFound;
  answer->addresses = {{127, 0, 0, 1}};
  return plat::HostLookup::Answered;
}

// Client lines as the server saw them, and whether TLS carried them.
std::vector<std::string> Lines(const json& report, int tls = -1) {
  std::vector<std::string> out;
  for (const auto& l : report["lines"])
    if (tls < 0 || l[0].get<bool>() == bool(tls)) out.push_back(l[1].get<std::string>());
  return out;
}

bool AnyLineStarts(const json& report, const std::string& prefix) {
  for (const std::string& l : Lines(report))
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

std::vector<std::string> Header(const json& msg, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& h : msg["headers"])
    if (h[0].get<std::string>() == name) out.push_back(h[1].get<std::string>());
  return out;
}

std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) s += d[c >> 4], s += d[c & 15];
  return s;
}

class SmtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetMessageBoxResponder([](const plat::MessageBoxRecord&) { return plat::IDOK; });
    plat::ReloadRegistry();
    ASSERT_EQ(knInitMemPool(pool_.data(), pool_.size()), 1);
    plat::SetHostLookupHook(AnswerTestNames, nullptr);
    ASSERT_TRUE(plat::RegSetString(kKey, u"MailCaFile", plat::Utf8ToUtf16(CertDir() + "/root.pem")));
    // A project for the run log, which the sender writes to.
    kq3w::Project p;
    project_ = root_.path() + "/mail.kq3";
    ASSERT_TRUE(kq3w::WriteProject(p, project_));
    ASSERT_EQ(knOpen(plat::Utf8ToUtf16(project_).c_str()), 0);
    ASSERT_EQ(kernel::OpenRunLog(1), kernel::kRunLogOk);
    // A fixed Thursday inside the certificates' validity.
    plat::PanelTime t;
    t.year = 2027, t.month = 2, t.day = 4, t.dayOfWeek = 4, t.hour = 9, t.minute = 5, t.second = 0;
    plat::SetFixedPanelTime(&t);
  }
  void TearDown() override {
    kernel::CloseRunLog();
    kernel::FreeProject();
    plat::SetFixedPanelTime(nullptr);
    plat::SetHostLookupHook(nullptr, nullptr);
    plat::SetMessageBoxResponder(nullptr);
    plat::TakeRecordedMessageBoxes();
    plat::UseVirtualClock(false);
  }
  void Setting(const char16_t* name, uint32_t value) { ASSERT_TRUE(plat::RegSetDword(kKey, name, value)); }

  // Sends with stderr going to a file; what was written there is kept in stderr_.
  int Send(BuiltMail* m) {
    const std::string errFile = root_.path() + "/stderr.txt";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    const int rc = knSendMail(&m->req);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    stderr_ += ReadText(errFile);
    std::filesystem::remove(errFile);
    EXPECT_EQ(m->req.result, -rc);
    return rc;
  }
  // One mail to a plain server: the message it got, read without a defect.
  json OneMessage(MailDesc mailDesc) {
    Peer peer(json{{"mode", "plain"}});
    mailDesc.port = peer.port();
    auto m = Build(mailDesc);
    EXPECT_EQ(Send(m.get()), 0);
    const json rep = peer.Report();
    EXPECT_EQ(rep["messages"].size(), 1u);
    if (rep["messages"].empty()) return json::object();
    const json msg = rep["messages"][0];
    EXPECT_TRUE(msg["defects"].empty()) << msg["defects"].dump();
    return msg;
  }
  std::string RunLog() {
    kernel::CloseRunLog();
    const std::string raw = ReadText(root_.path() + "/mail_log.txt");
    std::u16string units((raw.size() - std::min<size_t>(raw.size(), 2)) / 2, u'\0');
    if (raw.size() >= 2) std::memcpy(units.data(), raw.data() + 2, units.size() * 2);
    EXPECT_EQ(kernel::OpenRunLog(0), kernel::kRunLogOk);
    return plat::Utf16ToUtf8(units);
  }
  // Neither the password nor its base64 forms in the run log or on stderr.
  void ExpectNoSecretLeft() {
    const std::string log = RunLog();
    for (const std::string& s : {kPassword, B64(kPassword), B64(kUser + '\0' + kUser + '\0' + kPassword)}) {
      EXPECT_EQ(log.find(s), std::string::npos) << s;
      EXPECT_EQ(stderr_.find(s), std::string::npos) << s;
    }
  }

  TempDataRoot root_;
  std::string project_;
  std::string stderr_;

 private:
  // The pool a written project gets by default: every mail form, TLS included, fits in it.
  std::vector<uint8_t> pool_ = std::vector<uint8_t>(kq3w::EngineParts{}.poolBytes);
};

std::vector<uint8_t> RandomData(size_t n) {
  std::mt19937 rng{uint32_t(n)};
  std::vector<uint8_t> b(n);
  for (auto& c : b) c = uint8_t(rng());
  return b;
}

const std::vector<std::string> kEhloLogin = {"250-mail.test", "250-8BITMIME", "250-AUTH LOGIN", "250 HELP"};

// Every way a mail goes through: the dialogue the server saw, AUTH, and the message as the
// email package reads it.
TEST_F(SmtpTest, MailsGoThroughEachTransport) {
  std::string longEhlo = "250-mail.test\r\n250-X-FILL ";
  longEhlo += std::string(300 - longEhlo.size() - 16, 'x');
  longEhlo += "\r\n250 AUTH LOGIN";  // 300 bytes and the CR LF in one write
  ASSERT_EQ(longEhlo.size() + 2, 302u);
  const std::vector<MailDesc::Attachment> files = {{u"empty.bin", {}}, {u"Bericht-\u00c4.csv", RandomData(2052)}};
  struct Row {
    const char* what;
    json scenario;
    uint16_t port;  // 0: the server's
    bool tls;
    bool allowPlainAuth;
    const char* mechanism;  // the AUTH the server got, or null
    bool attachments;
    bool tlsSeen;  // the message came over TLS
    bool noUser = false;  // an account without a user name
  } rows[] = {
      {"plain, AUTH LOGIN allowed", {{"mode", "plain"}, {"ehlo", kEhloLogin}}, 0, false, true, "LOGIN", true, false},
      {"plain, AUTH not allowed", {{"mode", "plain"}, {"ehlo", kEhloLogin}}, 0, false, false, nullptr, false, false},
      {"STARTTLS, AUTH LOGIN", {{"mode", "starttls"}}, 0, true, false, "LOGIN", true, true},
      {"STARTTLS, PLAIN offered before LOGIN",
       {{"mode", "starttls"}, {"ehlo", {"250-mail.test", "250-STARTTLS", "250-AUTH PLAIN LOGIN", "250 HELP"}}},
       0, true, false, "LOGIN", false, true},
      {"STARTTLS, AUTH PLAIN only",
       {{"mode", "starttls"}, {"ehlo", {"250-mail.test", "250-STARTTLS", "250-AUTH PLAIN", "250 HELP"}}}, 0, true,
       false, "PLAIN", false, true},
      {"STARTTLS, CRAM-MD5 only",
       {{"mode", "starttls"}, {"ehlo", {"250-mail.test", "250-STARTTLS", "250-AUTH CRAM-MD5", "250 HELP"}}}, 0, true,
       false, nullptr, false, true},
      {"TLS at once on port 465, AUTH PLAIN",
       {{"mode", "implicit"}, {"port", 465}, {"ehlo", {"250-mail.test", "250-AUTH PLAIN", "250 HELP"}}}, 465, true,
       false, "PLAIN", true, true},
      {"a 300-byte EHLO reply in one read", {{"mode", "plain"}, {"ehlo", {longEhlo}}}, 0, false, true, "LOGIN", false,
       false},
      {"STARTTLS, AUTH LOGIN offered, no user name", {{"mode", "starttls"}}, 0, true, false, nullptr, false, true, true},
      {"plain, AUTH allowed, no user name", {{"mode", "plain"}, {"ehlo", kEhloLogin}}, 0, false, true, nullptr, false,
       false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Setting(u"MailAllowPlainAuth", r.allowPlainAuth);
    Peer peer(r.scenario);
    MailDesc mailDesc;
    mailDesc.port = r.port ? r.port : peer.port();
    mailDesc.tls = r.tls;
    mailDesc.recipients = "ops@plant.test;boss@plant.test";
    if (r.attachments) mailDesc.attachments = files;
    if (r.noUser) mailDesc.user = mailDesc.password = "";
    auto m = Build(mailDesc);
    EXPECT_EQ(Send(m.get()), 0);
    EXPECT_EQ(m->req.serverAddr, 0x7F000001u);
    const json rep = peer.Report();
    ASSERT_EQ(rep["messages"].size(), 1u) << rep.dump();
    const json& msg = rep["messages"][0];
    EXPECT_TRUE(msg["defects"].empty()) << msg["defects"].dump();
    EXPECT_LE(msg["max_line"].get<int>(), 78);
    EXPECT_EQ(msg["mail_from"], "panel@plant.test");
    EXPECT_EQ(msg["rcpt_tos"], json({"ops@plant.test", "boss@plant.test"}));
    EXPECT_NE(msg["raw"].get<std::string>().find("\r\nTo: ops@plant.test,boss@plant.test\r\n"), std::string::npos);
    EXPECT_EQ(Header(msg, "Subject"), std::vector<std::string>{"Tank 3 level"});
    EXPECT_NE(msg["raw"].get<std::string>().find("From: \"HMI\" <panel@plant.test>\r\n"), std::string::npos);
    EXPECT_NE(msg["raw"].get<std::string>().find("Date: Thurs, 4 Feb 2027 09:05:00  +0000\r\n"), std::string::npos);
    EXPECT_EQ(msg["text"], "Level high in tank 3 \u00b0C \u4e2d\r\n\r\n");
    if (r.attachments) {
      ASSERT_EQ(msg["attachments"].size(), 2u);
      EXPECT_EQ(msg["attachments"][0]["filename"], "empty.bin");
      EXPECT_EQ(msg["attachments"][0]["size"], 0);
      EXPECT_EQ(msg["attachments"][1]["filename"], "Bericht-\u00c4.csv");
      EXPECT_EQ(msg["attachments"][1]["size"], 2052);
      EXPECT_EQ(msg["attachments"][1]["hex"], Hex(files[1].data));
      EXPECT_NE(msg["raw"].get<std::string>().find(std::string("--") + mail::kMimeBoundary + "--\r\n"),
                std::string::npos);
    } else {
      EXPECT_TRUE(msg["attachments"].empty());
    }
    if (r.mechanism) {
      ASSERT_EQ(rep["auth"].size(), 1u) << rep.dump();
      EXPECT_EQ(rep["auth"][0]["mechanism"], r.mechanism);
      EXPECT_EQ(rep["auth"][0]["login"], kUser);
      EXPECT_EQ(rep["auth"][0]["password"], kPassword);
    } else {
      EXPECT_TRUE(rep["auth"].empty());
      EXPECT_FALSE(AnyLineStarts(rep, "AUTH"));
    }
    const std::vector<std::string> lines = Lines(rep);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "QUIT\r\n");
    if (r.tlsSeen) {
      // Nothing but EHLO and STARTTLS in the clear; SNI named the host.
      for (const std::string& l : Lines(rep, 0)) EXPECT_TRUE(l == "EHLO [127.0.0.1]\r\n" || l == "STARTTLS\r\n") << l;
      EXPECT_EQ(rep["sni"], "mail.test");
    } else {
      EXPECT_TRUE(Lines(rep, 1).empty());
    }
  }
  // The case without TLS and without permission says so in the run log.
  EXPECT_NE(RunLog().find("AUTH skipped"), std::string::npos);
  ExpectNoSecretLeft();
}

// After a mail to four recipients, a mail to two sends RCPT TO twice.
TEST_F(SmtpTest, RecipientSlotsAreRefilledForEachMail) {
  for (const char* list : {"a@x.test;b@x.test;c@x.test;d@x.test;e@x.test", "f@x.test;g@x.test"}) {
    Peer peer(json{{"mode", "plain"}});
    MailDesc mailDesc;
    mailDesc.port = peer.port();
    mailDesc.recipients = list;
    auto m = Build(mailDesc);
    EXPECT_EQ(Send(m.get()), 0);
    const json rep = peer.Report();
    int rcpt = 0;
    for (const std::string& l : Lines(rep)) rcpt += l.rfind("RCPT TO:", 0) == 0;
    ASSERT_EQ(rep["messages"].size(), 1u);
    if (std::string(list).size() > 20) {
      EXPECT_EQ(rcpt, 4);  // the fifth address has no slot
      EXPECT_EQ(rep["messages"][0]["rcpt_tos"], json({"a@x.test", "b@x.test", "c@x.test", "d@x.test"}));
    } else {
      EXPECT_EQ(rcpt, 2);
      EXPECT_EQ(rep["messages"][0]["rcpt_tos"], json({"f@x.test", "g@x.test"}));
      EXPECT_NE(rep["messages"][0]["raw"].get<std::string>().find("\r\nTo: f@x.test,g@x.test\r\n"), std::string::npos);
    }
  }
}

// Each step's refusal, the code it gives, and what the client sent after it.
TEST_F(SmtpTest, RefusalsEndTheMailWithTheirCode) {
  struct Row {
    const char* what;
    json scenario;
    uint16_t port;
    bool tls;
    std::string host;
    int code;
    bool quit;
    uint32_t minVersion;
    std::function<void(const json&)> check;
  } rows[] = {
      {"RCPT refused", {{"mode", "plain"}, {"refuse", {{"RCPT", "550 no such user"}}}}, 0, false, "mail.test", 107,
       true, 0x0301, nullptr},
      {"RCPT refused on port 465", {{"mode", "implicit"}, {"port", 465}, {"refuse", {{"RCPT", "550 no"}}}}, 465,
       true, "mail.test", 107, true, 0x0301, nullptr},
      {"MAIL FROM refused", {{"mode", "plain"}, {"refuse", {{"MAIL", "553 not you"}}}}, 0, false, "mail.test", 106,
       true, 0x0301, nullptr},
      {"DATA refused", {{"mode", "plain"}, {"refuse", {{"DATA", "554 no data today"}}}}, 0, false, "mail.test", 106,
       true, 0x0301, [](const json& rep) { EXPECT_FALSE(AnyLineStarts(rep, "Subject:")); }},
      {"end of data refused", {{"mode", "plain"}, {"refuse", {{"EOD", "554 spam"}}}}, 0, false, "mail.test", 106,
       true, 0x0301, nullptr},
      {"AUTH PLAIN refused",
       {{"mode", "starttls"},
        {"ehlo", {"250-mail.test", "250-STARTTLS", "250-AUTH PLAIN", "250 HELP"}},
        {"refuse", {{"AUTH", "535 bad credentials"}}}},
       0, true, "mail.test", 106, true, 0x0301, nullptr},
      {"STARTTLS refused", {{"mode", "starttls"}, {"refuse", {{"STARTTLS", "454 TLS not available"}}}}, 0, true,
       "mail.test", 107, true, 0x0301,
       [](const json& rep) {
         const std::vector<std::string> l = Lines(rep);
         ASSERT_GE(l.size(), 3u);
         EXPECT_EQ(l[l.size() - 2], "STARTTLS\r\n");  // then only QUIT
       }},
      {"a server certificate for another name", {{"mode", "starttls"}}, 0, true, "other.test", 231, false, 0x0301,
       [](const json& rep) {
         EXPECT_TRUE(rep["auth"].empty());
         EXPECT_TRUE(Lines(rep, 1).empty());
       }},
      {"an EHLO line longer than the line buffer",
       {{"mode", "plain"}, {"ehlo", {"250-mail.test", "250-X " + std::string(600, 'y'), "250 HELP"}}}, 0, false,
       "mail.test", 105, false, 0x0301, nullptr},
      {"TLS 1.0 only while TLS 1.2 is asked", {{"mode", "starttls"}, {"tls_max", "1.0"}}, 0, true, "mail.test", 104,
       false, 0x0303, nullptr},
      {"an MD5-signed server certificate", {{"mode", "starttls"}, {"cert", CertDir() + "/md5leaf.pem"}}, 0, true,
       "mail.test", 153, false, 0x0301, nullptr},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    Setting(u"MailTlsMinVersion", r.minVersion);
    Peer peer(r.scenario);
    MailDesc mailDesc;
    mailDesc.port = r.port ? r.port : peer.port();
    mailDesc.tls = r.tls;
    mailDesc.host = r.host;
    auto m = Build(mailDesc);
    EXPECT_EQ(Send(m.get()), r.code);
    const json rep = peer.Report();
    const std::vector<std::string> lines = Lines(rep);
    EXPECT_EQ(!lines.empty() && lines.back() == "QUIT\r\n", r.quit) << rep.dump();
    EXPECT_TRUE(rep["messages"].empty() || r.code == 106);
    if (r.check) r.check(rep);
  }
  ExpectNoSecretLeft();
}

// The TLS settings reach the handshake: TLS 1.0 and MD5 when allowed, RC4 offered only when
// allowed.
TEST_F(SmtpTest, TlsSettingsAreReadForEachMail) {
  {
    Peer peer(json{{"mode", "starttls"}, {"tls_max", "1.0"}});
    MailDesc mailDesc;
    mailDesc.port = peer.port();
    mailDesc.tls = true;
    auto m = Build(mailDesc);
    EXPECT_EQ(Send(m.get()), 0);
    EXPECT_EQ(peer.Report()["messages"].size(), 1u);
  }
  {
    Setting(u"MailTlsAllowMd5", 1);
    Peer peer(json{{"mode", "starttls"}, {"cert", CertDir() + "/md5leaf.pem"}});
    MailDesc mailDesc;
    mailDesc.port = peer.port();
    mailDesc.tls = true;
    auto m = Build(mailDesc);
    EXPECT_EQ(Send(m.get()), 0);
    EXPECT_EQ(peer.Report()["messages"].size(), 1u);
  }
  for (uint32_t allowRc4 : {0u, 1u}) {
    Setting(u"MailTlsAllowRc4", allowRc4);
    Peer peer(json{{"mode", "hello"}});
    MailDesc mailDesc;
    mailDesc.port = peer.port();
    mailDesc.tls = true;
    auto m = Build(mailDesc);
    EXPECT_NE(Send(m.get()), 0);  // the peer hangs up after the ClientHello
    const json rep = peer.Report();
    bool rc4 = false;
    for (int s : rep["suites"]) rc4 = rc4 || s == 0x0004 || s == 0x0005 || s == 0xC011;
    EXPECT_EQ(rc4, allowRc4 == 1) << rep.dump();
    EXPECT_FALSE(rep["suites"].empty());
  }
}

// Hostile texts add no header and no recipient, and a text mode 0 body cannot end DATA.
TEST_F(SmtpTest, HostileFieldsStayInTheirPlace) {
  {
    MailDesc mailDesc;
    mailDesc.textMode = 0;
    mailDesc.subject = "Alarm\r\nBcc: evil@x.test";
    mailDesc.body8 = "first\r\n.\r\nsecond\n.\r\n..x\r\n.\nend";
    const json msg = OneMessage(mailDesc);
    EXPECT_TRUE(Header(msg, "Bcc").empty());
    EXPECT_EQ(Header(msg, "Subject"), std::vector<std::string>{"Alarm  Bcc: evil@x.test"});
    EXPECT_EQ(msg["rcpt_tos"], json({"ops@plant.test"}));
    EXPECT_EQ(msg["text"], "first\r\n.\r\nsecond\r\n.\r\n..x\r\n.\r\nend\r\n\r\n\r\n");
  }
  {
    Peer peer(json{{"mode", "plain"}});
    MailDesc mailDesc;
    mailDesc.port = peer.port();
    mailDesc.recipients = "ops@plant.test>\r\nRCPT TO:<evil@x.test";
    auto m = Build(mailDesc);
    EXPECT_EQ(Send(m.get()), 107);
    const json rep = peer.Report();
    EXPECT_TRUE(rep["messages"].empty());
    EXPECT_FALSE(AnyLineStarts(rep, "RCPT"));
    EXPECT_EQ(Lines(rep).back(), "QUIT\r\n");
  }
  {
    Peer peer(json{{"mode", "plain"}});
    MailDesc mailDesc;
    mailDesc.port = peer.port();
    mailDesc.sender = "me@x.test>\r\nRCPT TO:<evil@x.test";
    auto m = Build(mailDesc);
    EXPECT_EQ(Send(m.get()), 106);
    const json rep = peer.Report();
    EXPECT_FALSE(AnyLineStarts(rep, "MAIL"));
    EXPECT_FALSE(AnyLineStarts(rep, "RCPT"));
  }
}

// The body's forms: text mode 0 cut at 1023 bytes, text mode 0 in base64 beside an attachment
// (as its part header says), and a lone surrogate of a 16-bit text as U+FFFD.
TEST_F(SmtpTest, BodyTextsKeepTheirLimitsAndForms) {
  std::string longBody;
  while (longBody.size() < 2000) longBody += std::string(48, 'a' + char(longBody.size() / 50 % 26)) + "\r\n";
  struct Row {
    const char* what;
    uint32_t textMode;
    std::string body8;
    std::u16string body16;
    bool attachment;
    std::string text;
  } rows[] = {
      {"text mode 0, 2000 bytes", 0, longBody, u"", false, longBody.substr(0, 1023) + "\r\n\r\n\r\n"},
      {"text mode 0 beside an attachment", 0, ".\r\n..x\r\nend", u"", true, ".\r\n..x\r\nend\r\n\r\n"},
      {"a lone surrogate", 1, "", std::u16string(u"A") + char16_t(0xD800) + u"B", false, "A\uFFFDB\r\n\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MailDesc mailDesc;
    mailDesc.textMode = r.textMode;
    mailDesc.body8 = r.body8;
    mailDesc.body16 = r.body16;
    if (r.attachment) mailDesc.attachments = {{u"log.csv", RandomData(100)}};
    const json msg = OneMessage(mailDesc);
    EXPECT_EQ(msg["text"], r.text);
    EXPECT_EQ(msg["attachments"].size(), r.attachment ? 1u : 0u);
  }
}

// A TCP socket of the test on 127.0.0.1 that listens and never answers.
struct SilentListener {
  int fd = -1;
  uint16_t port = 0;
  explicit SilentListener(int backlog) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port = ntohs(a.sin_port);
    EXPECT_EQ(::listen(fd, backlog), 0);
  }
  ~SilentListener() { ::close(fd); }
};

// A server that never greets: 105 after the receive's 601 waits, and nothing sent, QUIT
// neither.
TEST_F(SmtpTest, SilentServerTimesOutWithoutQuit) {
  SilentListener listener(4);
  MailDesc mailDesc;
  mailDesc.port = listener.port;
  auto m = Build(mailDesc);
  plat::UseVirtualClock(true, 1000);
  EXPECT_EQ(Send(m.get()), 105);
  // 200 ms after the connect, 601 waits of 20 ms, 10 ms at the close.
  EXPECT_EQ(plat::GetTickCount(), 1000u + 200 + 601 * 20 + 10);
  plat::UseVirtualClock(false);
  const int peer = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  ASSERT_GE(peer, 0);
  char buf[64];
  EXPECT_EQ(::recv(peer, buf, sizeof buf, 0), 0) << "the client sent something";
  ::close(peer);
}

// A listener whose accept queue is full: no connection within 6 s gives 110.
TEST_F(SmtpTest, FullBacklogGivesNoConnection) {
  SilentListener listener(0);
  const tsupport::AcceptQueueFillers fillers(listener.port);
  MailDesc mailDesc;
  mailDesc.port = listener.port;
  auto m = Build(mailDesc);
  EXPECT_EQ(Send(m.get()), 110);
}

// A host that does not resolve: 221 and the address 0 in the request.
TEST_F(SmtpTest, UnresolvedHostGives221) {
  MailDesc mailDesc;
  mailDesc.host = "nowhere.test";
  mailDesc.port = 25;
  auto m = Build(mailDesc);
  m->req.serverAddr = 0x0A000001;
  EXPECT_EQ(Send(m.get()), 221);
  EXPECT_EQ(m->req.serverAddr, 0u);
}

// A MSG_MAIL posted to the DLL-task library comes back on the reply task's queue with 0.
TEST_F(SmtpTest, MailThroughTheDllTask) {
  Peer peer(json{{"mode", "starttls"}});
  const char* bin = std::getenv("TAVREL_BIN");
  ASSERT_NE(bin, nullptr);
  InitMsgQueues();
  kernel::FillServiceBlock(DLL_TASK_ID, kernel::ServiceSet::kDllTask);
  kernel::CreateSlotEvents(DLL_TASK_ID);
  plat::HMODULE lib = plat::LoadLibrary(plat::Utf8ToUtf16(std::string(bin) + "/mailhost.dll"));
  ASSERT_NE(lib, nullptr);
  auto init = reinterpret_cast<InitDllDllTaskFn>(plat::GetProcAddress(lib, "InitDll_DllTask"));
  ASSERT_NE(init, nullptr);
  kernel::TaskSlot& slot = kernel::Slot(DLL_TASK_ID);
  DllTaskInit di{slot.exitReq, slot.exitAck, nullptr, knSendMail};
  DllTaskEntries de{};
  ASSERT_EQ(init(&di, &de), 0);
  std::thread task([&] { de.dllTask(&kernel::ServiceBlock(DLL_TASK_ID)); });

  MailDesc mailDesc;
  mailDesc.port = peer.port();
  mailDesc.tls = true;
  auto m = Build(mailDesc);
  ASSERT_EQ(knPostMsg(MsgQueueTable()[DLL_TASK_ID], &m->req), KN_POST_STORED);
  uint8_t status = 0xFF;
  EXPECT_EQ(knPendMsg(MsgQueueTable()[MAIN_TASK_ID], 60000, &status), &m->req);
  EXPECT_EQ(m->req.result, 0);
  slot.exitReq->Set();
  task.join();
  plat::FreeLibrary(lib);
  const json rep = peer.Report();
  ASSERT_EQ(rep["messages"].size(), 1u);
  EXPECT_EQ(rep["messages"][0]["rcpt_tos"], json({"ops@plant.test"}));
}

}  // namespace
