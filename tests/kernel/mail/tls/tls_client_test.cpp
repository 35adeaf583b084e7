// The handshake and the line reads against real servers on 127.0.0.1: `openssl s_server`
// at each version for each suite it still serves, the certificate refusals and the alert the
// server logs, SNI, the lowest version, and the pool after a connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "kernel/mail/crypto/cert_fixture.h"
#include "kernel/mail/tls/tls_client.h"
#include "kernel/mem_pool.h"
#include "platform/time.h"
#include "tests/kernel/mail/tls/tls_fixture.h"

extern char** environ;

namespace tlstest {
namespace {

// An openssl s_server for one connection; its log is read once it has gone.
class Server {
 public:
  explicit Server(const std::vector<std::string>& extra, int accepts = 1) {
    const ctest::OpensslDir& d = ctest::CertDir();
    log_ = d.Path("server-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".log");
    std::vector<std::string> args = {OPENSSL_TOOL, "s_server", "-accept", "127.0.0.1:0", "-naccept",
                                     std::to_string(accepts), "-www"};
    for (const std::string& a : extra) args.push_back(a.rfind("@", 0) == 0 ? d.Path(a.substr(1)) : a);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    for (int i = 0; i < 500 && port_ == 0; ++i) {
      const std::string text = Log();
      const size_t at = text.find("ACCEPT 127.0.0.1:");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos)
        port_ = uint16_t(std::stoi(text.substr(at + 17)));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(port_, 0) << Log();
  }
  ~Server() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A TCP connection to the server (blocking).
  int Connect() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }
  // The log once the server has ended (after its one connection).
  std::string FinalLog() {
    for (int i = 0; i < 300 && pid_ > 0; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return Log();
  }
  std::string Log() const {
    std::ifstream f(log_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  static inline int counter_ = 0;
  std::string log_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

class TlsClientTest : public TlsTest {
 protected:
  // A context on a fresh connection to the server, trusting `ca`.
  TlsContext* Client(const Server& s, const std::string& ca = "root") {
    int peer = -1;
    TlsContext* c = NewContext(&peer);
    const int fd = s.Connect();
    Keep(fd);
    EXPECT_EQ(TlsSetSocket(c, fd), 0);
    EXPECT_EQ(TlsSetRng(c, &PRNG_DESC_YARROW, &rng_), 0);
    ca_.push_back(ctest::CertText(ca));
    EXPECT_EQ(TlsSetCaCerts(c, ca_.back().data(), uint32_t(ca_.back().size())), 0);
    return c;
  }
  void Keep(int fd) { fds_.push_back(fd); }
  void TearDown() override {
    TlsTest::TearDown();
    for (int fd : fds_) ::close(fd);
  }
  // Lines until TlsRead ends with something other than 0; that result in *last.
  static std::vector<std::string> ReadLines(TlsContext* c, int* last) {
    std::vector<std::string> lines;
    uint8_t buf[511];
    uint32_t n = 0;
    while ((*last = TlsRead(c, buf, &n)) == 0) lines.emplace_back(reinterpret_cast<char*>(buf), n);
    return lines;
  }

  std::vector<std::string> ca_;  // kept while contexts point at it

 private:
  std::vector<int> fds_;
};

const std::vector<std::string> kChain = {"-cert", "@leaf.pem", "-key", "@leafk.key", "-cert_chain", "@int.pem"};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each version and suite the server serves: the handshake completes, two lines go in one
// write, the answer comes line by line and ends with the server's close_notify.
TEST_F(TlsClientTest, InteropWithOpensslServer) {
  struct Row {
    const char* flag;
    const char* proto;
    const char* cipher;
    uint16_t version, suite;
  } rows[] = {
      {"-tls1", "TLSv1", "AES128-SHA", TLS_TLS10, 0x002F},
      {"-tls1", "TLSv1", "ECDHE-RSA-AES256-SHA", TLS_TLS10, 0xC014},
      {"-tls1_1", "TLSv1.1", "AES256-SHA", TLS_TLS11, 0x0035},
      {"-tls1_1", "TLSv1.1", "ECDHE-RSA-AES128-SHA", TLS_TLS11, 0xC013},
      {"-tls1_2", "TLSv1.2", "AES128-SHA", TLS_TLS12, 0x002F},
      {"-tls1_2", "TLSv1.2", "AES256-SHA", TLS_TLS12, 0x0035},
      {"-tls1_2", "TLSv1.2", "AES128-SHA256", TLS_TLS12, 0x003C},
      {"-tls1_2", "TLSv1.2", "AES256-SHA256", TLS_TLS12, 0x003D},
      {"-tls1_2", "TLSv1.2", "ECDHE-RSA-AES128-SHA", TLS_TLS12, 0xC013},
      {"-tls1_2", "TLSv1.2", "ECDHE-RSA-AES256-SHA", TLS_TLS12, 0xC014},
      {"-tls1_2", "TLSv1.2", "ECDHE-RSA-AES128-SHA256", TLS_TLS12, 0xC027},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.flag) + " " + r.cipher);
    Server s(With(kChain, {r.flag, "-cipher", std::string(r.cipher) + "@SECLEVEL=0"}));
    TlsContext* c = Client(s);
    ASSERT_EQ(TlsSetHostName(c, "Mail.Test"), 0);
    ASSERT_EQ(TlsConnect(c), 0) << s.FinalLog();
    EXPECT_EQ(c->version, r.version);
    EXPECT_EQ(c->suiteId, r.suite);
    const std::string req = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(TlsWrite(c, reinterpret_cast<const uint8_t*>(req.data()), uint32_t(req.size())), 0);
    int last = 0;
    const std::vector<std::string> lines = ReadLines(c, &last);
    EXPECT_EQ(last, 214) << "the page ends with close_notify";
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[0], "HTTP/1.0 200 ok\r\n");
    EXPECT_EQ(lines[1], "Content-type: text/html\r\n");
    std::string all;
    for (const std::string& l : lines) {
      EXPECT_TRUE(l.back() == '\n' || l.size() == 511) << l;
      all += l;
    }
    EXPECT_NE(all.find(std::string("Protocol  : ") + r.proto + "\n"), std::string::npos);
    EXPECT_NE(all.find(std::string("Cipher    : ") + r.cipher + "\n"), std::string::npos);
    EXPECT_EQ(c->state, TLS_ST_CLOSED);
  }
}

// What the client refuses from a real server, the code it returns and the alert the server
// reports having received.
TEST_F(TlsClientTest, RefusalsByRealServers) {
  struct Row {
    const char* what;
    std::vector<std::string> server;
    const char* ca;
    uint16_t minVersion;
    int code;
    const char* alert;
  } rows[] = {
      {"expired leaf", {"-cert", "@expired.pem", "-key", "@leafk.key", "-cert_chain", "@int.pem"}, "root", 0, 233,
       "certificate expired"},
      {"untrusted root", kChain, "other", 0, 234, "unknown ca"},
      {"other name", {"-cert", "@othersan.pem", "-key", "@leafk.key", "-cert_chain", "@int.pem"}, "root", 0, 231,
       "bad certificate"},
      {"TLS 1.0 only, 1.2 wanted", With(kChain, {"-tls1", "-cipher", "DEFAULT@SECLEVEL=0"}), "root", TLS_TLS12, 104,
       "protocol version"},
      {"no common suite", With(kChain, {"-tls1_2", "-cipher", "ECDHE-RSA-AES256-GCM-SHA384"}), "root", 0, 229,
       "no shared cipher"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Server s(r.server);
    TlsContext* c = Client(s, r.ca);
    ASSERT_EQ(TlsSetHostName(c, "mail.test"), 0);
    if (r.minVersion) {
      ASSERT_EQ(TlsSetMinVersion(c, r.minVersion), 0);
    }
    EXPECT_EQ(TlsConnect(c), r.code);
    EXPECT_EQ(c->state, TLS_ST_FAILED);
    const std::string log = s.FinalLog();
    EXPECT_NE(log.find(r.alert), std::string::npos) << log;
  }
}

// A server that asks for a client certificate and refuses a connection without one: the own
// certificate whose issuer it names goes out with its chain, and CertificateVerify proves the
// key, at each version.
TEST_F(TlsClientTest, OwnCertificateAnswersACertificateRequest) {
  const std::string chain = ctest::CertText("client") + ctest::CertText("int");
  // The key in the RSA PRIVATE KEY form the key reader takes.
  const std::string key = [] {
    const std::string cmd = std::string(OPENSSL_TOOL) + " rsa -traditional -in " + ctest::CertDir().Path("leafk.key") +
                            " -out " + ctest::CertDir().Path("leafk-rsa.key") + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    const Bytes b = ctest::CertDir().Read("leafk-rsa.key");
    return std::string(b.begin(), b.end());
  }();
  const std::string other = ctest::CertText("ecleaf"), otherKey = "-";
  struct Row {
    const char* flag;
    const char* cipher;
    bool own;
  } rows[] = {{"-tls1", "AES128-SHA", true},           {"-tls1_1", "ECDHE-RSA-AES128-SHA", true},
              {"-tls1_2", "AES128-SHA256", true},      {"-tls1_2", "ECDHE-RSA-AES256-SHA", true},
              {"-tls1_2", "ECDHE-RSA-AES128-SHA", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.flag) + " " + r.cipher + (r.own ? "" : " without own certificate"));
    Server s(With(kChain, {r.flag, "-cipher", std::string(r.cipher) + "@SECLEVEL=0", "-Verify", "2", "-CAfile",
                           "@root.pem", "-verify_return_error"}));
    TlsContext* c = Client(s);
    ASSERT_EQ(TlsSetHostName(c, "mail.test"), 0);
    // An EC certificate of another issuer is passed over for the RSA one the server names.
    ASSERT_EQ(TlsAddOwnCert(c, other.data(), uint32_t(other.size()), otherKey.data(), 1), 0);
    if (r.own) {
      ASSERT_EQ(TlsAddOwnCert(c, chain.data(), uint32_t(chain.size()), key.data(), uint32_t(key.size())), 0);
      ASSERT_EQ(TlsConnect(c), 0) << s.FinalLog();
      EXPECT_EQ(c->ownCertSelected, 1);
      const std::string req = "GET / HTTP/1.0\r\n\r\n";
      ASSERT_EQ(TlsWrite(c, reinterpret_cast<const uint8_t*>(req.data()), uint32_t(req.size())), 0);
      int last = 0;
      ReadLines(c, &last);
      EXPECT_EQ(last, 214);
      const std::string log = s.FinalLog();
      EXPECT_NE(log.find("depth=0 CN = mail.test\nverify return:1"), std::string::npos) << log;
    } else {
      EXPECT_NE(TlsConnect(c), 0);
      EXPECT_EQ(c->state, TLS_ST_FAILED);
      EXPECT_NE(s.FinalLog().find("peer did not return a certificate"), std::string::npos) << s.FinalLog();
    }
  }
  // A fourth entry, and a text that holds no certificate, are refused.
  TlsContext* c = TlsInit();
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TlsAddOwnCert(c, chain.data(), uint32_t(chain.size()), key.data(), 1), 0);
  EXPECT_EQ(TlsAddOwnCert(c, chain.data(), uint32_t(chain.size()), key.data(), 1), 101);
  TlsFree(c);
  c = TlsInit();
  EXPECT_EQ(TlsAddOwnCert(c, key.data(), uint32_t(key.size()), key.data(), 1), TLS_ERR_BAD_CERT);
  TlsFree(c);
}

// The session of a finished connection, given to the next context, is resumed by a server
// that kept it: the abbreviated handshake completes and the server reports the reuse; one
// that does not know it runs the full handshake.
TEST_F(TlsClientTest, SessionsAreResumed) {
  struct Row {
    const char* flag;
    const char* cipher;
  } rows[] = {{"-tls1", "AES256-SHA"}, {"-tls1_1", "ECDHE-RSA-AES128-SHA"}, {"-tls1_2", "AES128-SHA256"},
              {"-tls1_2", "ECDHE-RSA-AES128-SHA"}};
  const std::string req = "GET / HTTP/1.0\r\n\r\n";
  auto page = [&](TlsContext* c) {
    EXPECT_EQ(TlsWrite(c, reinterpret_cast<const uint8_t*>(req.data()), uint32_t(req.size())), 0);
    int last = 0;
    std::string all;
    for (const std::string& l : ReadLines(c, &last)) all += l;
    EXPECT_EQ(last, 214);
    return all;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.flag) + " " + r.cipher);
    Server s(With(kChain, {r.flag, "-cipher", std::string(r.cipher) + "@SECLEVEL=0", "-no_ticket"}), 2);
    TlsSession session{};
    {
      TlsContext* c = Client(s);
      ASSERT_EQ(TlsSetHostName(c, "mail.test"), 0);
      EXPECT_EQ(TlsGetSession(c, &session), 1) << "nothing before the handshake";
      ASSERT_EQ(TlsConnect(c), 0) << s.Log();
      EXPECT_NE(page(c).find("New, "), std::string::npos);
      ASSERT_EQ(TlsGetSession(c, &session), 0);
      EXPECT_GT(session.idLen, 0u);
      // The server serves one connection at a time: this one ends before the next.
      const int fd = c->socket;
      Drop(c);
      ::shutdown(fd, SHUT_RDWR);
    }
    TlsContext* c = Client(s);
    ASSERT_EQ(TlsSetHostName(c, "mail.test"), 0);
    ASSERT_EQ(TlsSetSession(c, &session), 0);
    ASSERT_EQ(TlsConnect(c), 0) << s.Log();
    EXPECT_EQ(c->resumed, 1u);
    EXPECT_EQ(c->suiteId, session.suite);
    EXPECT_NE(page(c).find("Reused, "), std::string::npos);
  }
  // A server that never saw the session: a full handshake with a new id.
  TlsSession stale{};
  stale.idLen = 32;
  std::memset(stale.id, 0x5A, 32);
  stale.suite = 0xC013;
  Server s(kChain);
  TlsContext* c = Client(s);
  ASSERT_EQ(TlsSetHostName(c, "mail.test"), 0);
  ASSERT_EQ(TlsSetSession(c, &stale), 0);
  ASSERT_EQ(TlsConnect(c), 0) << s.FinalLog();
  EXPECT_EQ(c->resumed, 0u);
  EXPECT_NE(std::memcmp(c->sessionId, stale.id, 32), 0);
}

// The server side's cache: found by id, replaced by id, the oldest given up when full,
// cleared an hour after it was stored.
TEST(TlsSessionCache, FindStoreRemoveAndAge) {
  plat::UseVirtualClock(true, 1000);
  TlsSessionCache* cache = TlsSessionCacheNew(2);
  ASSERT_NE(cache, nullptr);
  auto session = [](uint8_t tag) {
    TlsSession e{};
    e.idLen = 32;
    std::memset(e.id, tag, 32);
    e.suite = tag;
    std::memset(e.master, tag, 48);
    return e;
  };
  TlsSession got{};
  ASSERT_EQ(TlsSessionCacheStore(cache, &(const TlsSession&)session(1)), 0);
  plat::AdvanceVirtualClock(10);
  ASSERT_EQ(TlsSessionCacheStore(cache, &(const TlsSession&)session(2)), 0);
  ASSERT_EQ(TlsSessionCacheFind(cache, session(1).id, 32, &got), 0);
  EXPECT_EQ(got.suite, 1);
  EXPECT_EQ(got.master[47], 1);
  // Full: the third takes the oldest place.
  plat::AdvanceVirtualClock(10);
  ASSERT_EQ(TlsSessionCacheStore(cache, &(const TlsSession&)session(3)), 0);
  EXPECT_EQ(TlsSessionCacheFind(cache, session(1).id, 32, &got), 1);
  EXPECT_EQ(TlsSessionCacheFind(cache, session(2).id, 32, &got), 0);
  EXPECT_EQ(TlsSessionCacheFind(cache, session(2).id, 31, &got), 1) << "the whole id";
  EXPECT_EQ(TlsSessionCacheRemove(cache, session(2).id, 32), 0);
  EXPECT_EQ(TlsSessionCacheFind(cache, session(2).id, 32, &got), 1);
  EXPECT_EQ(TlsSessionCacheRemove(cache, session(2).id, 32), 1);
  // An hour on, session 3 is gone.
  plat::AdvanceVirtualClock(3600000);
  EXPECT_EQ(TlsSessionCacheFind(cache, session(3).id, 32, &got), 0);
  plat::AdvanceVirtualClock(1);
  EXPECT_EQ(TlsSessionCacheFind(cache, session(3).id, 32, &got), 1);
  const TlsSession empty{};
  EXPECT_EQ(TlsSessionCacheStore(cache, &empty), TLS_ERR_ARG) << "an empty id";
  TlsSessionCacheFree(cache);
  EXPECT_EQ(TlsSessionCacheNew(0), nullptr);
  plat::UseVirtualClock(false);
}

// Diffie-Hellman parameters from their PEM text; anything else is refused and stores none.
TEST_F(TlsClientTest, DhParamsFromPem) {
  const Bytes pem = ctest::CertDir().Read("dsa.params");
  TlsContext* c = TlsInit();
  ASSERT_NE(c, nullptr);
  // The named group ffdhe2048 as openssl writes it: a 2048-bit prime, generator 2.
  const std::string file = ctest::CertDir().Path("ffdhe2048.pem");
  const std::string cmd = std::string(OPENSSL_TOOL) + " genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out " + file;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const Bytes dhBytes = ctest::CertDir().Read("ffdhe2048.pem");
  const std::string dh(dhBytes.begin(), dhBytes.end());
  EXPECT_EQ(TlsSetDhParams(c, dh.data(), uint32_t(dh.size())), 0);
  EXPECT_EQ(MpiByteLen(&c->dh.P), 256u);
  EXPECT_EQ(MpiCompareInt(&c->dh.G, 2), 0);
  EXPECT_NE(TlsSetDhParams(c, reinterpret_cast<const char*>(pem.data()), uint32_t(pem.size())), 0);
  EXPECT_EQ(TlsSetDhParams(c, nullptr, 0), TLS_ERR_ARG);
  TlsFree(c);
}

// The server serves another name unless the client names mail.test: the host name goes out
// as server_name, the expected name alone does not.
TEST_F(TlsClientTest, ServerNameChoosesTheChain) {
  // Neither context sends the intermediate, which the client trusts instead.
  const std::vector<std::string> sni = {"-cert",      "@othersan.pem", "-key",   "@leafk.key", "-servername",
                                        "mail.test", "-cert2",        "@leaf.pem", "-key2",     "@leafk.key"};
  {
    Server s(sni);
    TlsContext* c = Client(s, "int");
    ASSERT_EQ(TlsSetHostName(c, "mail.test"), 0);
    EXPECT_EQ(TlsConnect(c), 0) << s.FinalLog();
  }
  {
    Server s(sni);
    TlsContext* c = Client(s, "int");
    ASSERT_EQ(TlsSetExpectedName(c, "mail.test"), 0);
    EXPECT_EQ(TlsConnect(c), 231);
    EXPECT_NE(s.FinalLog().find("bad certificate"), std::string::npos);
  }
}

// After a full connection and TlsFree (which says close_notify) the pool is as it was.
TEST_F(TlsClientTest, FreeAfterHandshakeGivesThePoolBack) {
  Server s(kChain);
  MemStats before{}, after{};
  int peer = -1;
  TlsContext* probe = NewContext(&peer);  // the fixture's first allocation settles first
  Drop(probe);
  knGetMemStats(&before);
  TlsContext* c = TlsInit();
  ASSERT_NE(c, nullptr);
  const int fd = s.Connect();
  Keep(fd);
  ASSERT_EQ(TlsSetSocket(c, fd), 0);
  ASSERT_EQ(TlsSetRng(c, &PRNG_DESC_YARROW, &rng_), 0);
  const std::string ca = ctest::CertText("root");
  ASSERT_EQ(TlsSetCaCerts(c, ca.data(), uint32_t(ca.size())), 0);
  ASSERT_EQ(TlsSetHostName(c, "mail.test"), 0);
  ASSERT_EQ(TlsConnect(c), 0) << s.FinalLog();
  EXPECT_EQ(c->suiteId, 0xC013) << "ECDHE with AES first by default";
  TlsFree(c);
  knGetMemStats(&after);
  EXPECT_EQ(after.totalFree, before.totalFree);
  EXPECT_EQ(after.freeBlocks, before.freeBlocks);
  // The server saw a clean shutdown, not a broken connection.
  const std::string log = s.FinalLog();
  EXPECT_EQ(log.find("unexpected eof"), std::string::npos) << log;
}

// ServerHellos written by the test on the other end of a socket pair: each refusal, its code
// and the alert that follows the ClientHello on the wire; a HelloRequest first is skipped.
TEST_F(TlsClientTest, ScriptedServerHellos) {
  auto hello = [](uint16_t version, uint32_t sidLen, uint16_t suite, uint8_t compression) {
    Bytes body = {uint8_t(version >> 8), uint8_t(version)};
    body.resize(2 + 32, 0x5A);
    body.push_back(uint8_t(sidLen));
    body.resize(body.size() + sidLen, 0x11);
    body.insert(body.end(), {uint8_t(suite >> 8), uint8_t(suite), compression});
    Bytes msg(4 + body.size());
    msg[0] = 2;
    msg[2] = uint8_t(body.size() >> 8);
    msg[3] = uint8_t(body.size());
    std::copy(body.begin(), body.end(), msg.begin() + 4);
    return msg;
  };
  auto record = [](const Bytes& payload) {
    Bytes r(5 + payload.size());
    r[0] = 22;
    r[1] = r[2] = 3;
    r[3] = uint8_t(payload.size() >> 8);
    r[4] = uint8_t(payload.size());
    std::copy(payload.begin(), payload.end(), r.begin() + 5);
    return r;
  };
  struct Row {
    const char* what;
    Bytes wire;
    int code;
    const char* alert;  // the alert record as sent
  } rows[] = {
      {"compression 1", record(hello(TLS_TLS12, 0, 0xC013, 1)), 229, "15030300020228"},
      {"suite not offered (RC4)", record(hello(TLS_TLS12, 0, 0x0004, 0)), 229, "15030300020228"},
      {"SHA-256 suite at TLS 1.1", record(hello(TLS_TLS11, 0, 0x003C, 0)), 229, "15030200020228"},
      {"33-byte session id", record(hello(TLS_TLS12, 33, 0xC013, 0)), 237, "1503000002022f"},
      {"version 2.0", record(hello(0x0200, 0, 0xC013, 0)), 104, "15030000020246"},
      {"below TLS 1.0 by default", record(hello(TLS_SSL30, 0, 0x002F, 0)), 104, "15030000020246"},
      {"HelloRequest skipped", record([&] {
         Bytes b = hello(TLS_TLS12, 0, 0x0005, 0);
         b.insert(b.begin(), 4, 0);  // HelloRequest: type 0, empty
         return b;
       }()),
       229, "15030300020228"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    int peer = -1;
    TlsContext* c = NewContext(&peer);
    WriteAll(peer, r.wire);  // waits in the socket until the ClientHello has gone
    EXPECT_EQ(TlsConnect(c), r.code);
    EXPECT_EQ(c->state, TLS_ST_FAILED);
    const Bytes clientHello = ReadRecordFrom(peer);
    ASSERT_GT(clientHello.size(), 9u);
    EXPECT_EQ(Hex(Bytes(clientHello.begin(), clientHello.begin() + 3)), "160300");
    EXPECT_EQ(clientHello[5], 1);
    EXPECT_EQ(Hex(ReadRecordFrom(peer)), r.alert);
  }
}

// The ClientHello's offer: without settings ECDHE and AES first, 3DES last, no RC4, MD5 not
// among the signature pairs; RC4 and MD5 only when set; an IP literal is no server_name.
TEST_F(TlsClientTest, ClientHelloOffer) {
  auto offer = [&](auto setup) {
    int peer = -1;
    TlsContext* c = NewContext(&peer);
    setup(c);
    ::shutdown(peer, SHUT_WR);  // the server goes away after the hello
    EXPECT_NE(TlsConnect(c), 0);
    const Bytes rec = ReadRecordFrom(peer);
    EXPECT_GT(rec.size(), 9u + 35);
    return Hex(rec);
  };
  const std::string plain = offer([](TlsContext*) {});
  EXPECT_NE(plain.find("0012c013c014c027002f0035003c003dc012000a0100"), std::string::npos) << plain;
  EXPECT_NE(plain.find("000d0006000402010401"), std::string::npos) << plain;
  EXPECT_NE(plain.find("000a000a0008001300150017001800"), std::string::npos) << plain;
  static const uint16_t rc4[] = {0x002F, 0x0005, 0x9999};
  const std::string legacy = offer([](TlsContext* c) {
    ASSERT_EQ(TlsSetSuites(c, rc4, 3), 0);
    ASSERT_EQ(TlsSetAllowMd5(c, 1), 0);
    ASSERT_EQ(TlsSetHostName(c, "Mail.Test"), 0);
  });
  EXPECT_NE(legacy.find("0004002f00050100"), std::string::npos) << legacy;
  EXPECT_NE(legacy.find("000d00080006010102010401"), std::string::npos) << legacy;
  EXPECT_EQ(legacy.find("000a000a"), std::string::npos) << "no ECDHE suite, no curves";
  EXPECT_NE(legacy.find("0000000e000c0000096d61696c2e74657374"), std::string::npos) << legacy;
  const std::string ip = offer([](TlsContext* c) { ASSERT_EQ(TlsSetHostName(c, "127.0.0.1"), 0); });
  EXPECT_EQ(ip.find(Hex(Bytes{'1', '2', '7', '.'})), std::string::npos) << ip;
}

// Line reads over an established pair: two lines of one record in two calls, a long line in
// pieces of 511, then the server's close_notify: 214 with nothing read.
TEST_F(TlsClientTest, ReadLines) {
  std::mt19937 rng(114);
  int peer = -1;
  TlsContext* c = NewContext(&peer);
  Establish(c, TLS_TLS12, 0xC013, rng);
  int serverEnd = -1;
  TlsContext* s = Mirror(c, &serverEnd);
  // The mirror writes to its own socket pair: forward its records to the client's peer end.
  const std::string text = "250-first\r\n250 second\r\n" + std::string(600, 'x') + "\n";
  ASSERT_EQ(TlsWrite(s, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())), 0);
  WriteAll(peer, ReadRecordFrom(serverEnd));
  ASSERT_EQ(TlsSendAlert(s, 1, 0), 0);
  WriteAll(peer, ReadRecordFrom(serverEnd));
  const std::vector<size_t> want = {11, 12, 511, 90};
  int last = 0;
  const std::vector<std::string> lines = ReadLines(c, &last);
  ASSERT_EQ(lines.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i].size(), want[i]) << i;
  EXPECT_EQ(lines[0], "250-first\r\n");
  EXPECT_EQ(lines[1], "250 second\r\n");
  EXPECT_EQ(last, 214);
  EXPECT_EQ(c->state, TLS_ST_CLOSED);
  uint8_t buf[511];
  uint32_t n = 0;
  EXPECT_EQ(TlsRead(c, buf, &n), 214);
  EXPECT_EQ(TlsClose(c), 0);
}

}  // namespace
}  // namespace tlstest
