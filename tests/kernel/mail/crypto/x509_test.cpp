// Certificates made by the openssl command line: the server-chain rules as one table beside
// `openssl verify`, the parser's edges, the system's CA bundle as trusted text, and a bounded
// fuzz of the fixtures through the parser and the chain check.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>

#include "cert_fixture.h"
#include "kernel/mail/crypto/asn1.h"
#include "kernel/mail/crypto/pem.h"
#include "kernel/mail/crypto/x509.h"
#include "kernel/mail/crypto/x509_chain.h"
#include "platform/clock.h"
#include "support/file_read.h"

namespace {

using ctest::Bytes;
using ctest::CertDir;

constexpr int64_t kNow = 1907755200;  // 2030-06-15 12:00:00 UTC, inside the fixtures' validity

std::string Join(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += ctest::CertText(n);
  return s;
}

Bytes Der(const std::string& name) { return CertDir().Read(name + ".der"); }

// Whether `openssl verify` takes the chain as a server's for the host at kNow.
bool OpensslAccepts(const std::vector<std::string>& chain, const std::vector<std::string>& trust,
                    const std::string& host) {
  const ctest::OpensslDir& d = CertDir();
  const std::string t = Join(trust);
  d.Write("trust.pem", Bytes(t.begin(), t.end()));
  std::string args = "verify -no-CApath -no-CAstore -attime " + std::to_string(kNow) + " -purpose sslserver " +
                     (host.find_first_not_of("0123456789.") == std::string::npos ? "-verify_ip " : "-verify_hostname ") +
                     host + " -CAfile " + d.Path("trust.pem");
  if (chain.size() > 1) {
    const std::string u = Join({chain.begin() + 1, chain.end()});
    d.Write("untrusted.pem", Bytes(u.begin(), u.end()));
    args += " -untrusted " + d.Path("untrusted.pem");
  }
  int status = 0;
  const std::string out = d.Run(args + " " + d.Path(chain[0] + ".pem"), true, &status);
  return status == 0 && out.find(": OK") != std::string::npos;
}

class X509Test : public ctest::PoolTest {};

TEST_F(X509Test, ServerChainRulesBesideOpensslVerify) {
  struct Row {
    std::vector<std::string> chain, trust;
    const char* host;
    int allowMd5;
    int code;
    // Where the rules differ from openssl's, what openssl says.
    int differs = 0;
    bool opensslAccepts = false;
  };
  const std::vector<std::string> root = {"root"};
  const Row rows[] = {
      {{"leaf", "int"}, root, "mail.test", 0, 0},
      {{"leaf", "int"}, root, "MAIL.Test", 0, 0},
      {{"leaf", "int", "root"}, root, "mail.test", 0, 0},
      {{"ecleaf", "ecint"}, {"ecroot"}, "mail.test", 0, 0},
      {{"dsaleaf"}, {"dsaroot"}, "mail.test", 0, 0},
      {{"ecleaf", "ecint"}, {"other", "root", "ecroot"}, "mail.test", 0, 0},
      {{"expired", "int"}, root, "mail.test", 0, 233},
      {{"notyet", "int"}, root, "mail.test", 0, 233},
      {{"leaf", "int"}, root, "other.test", 0, 231},
      {{"leaf", "int"}, {"other"}, "mail.test", 0, 234},
      {{"leaf", "int"}, {"ecroot", "other"}, "mail.test", 0, 234},
      {{"leaf"}, root, "mail.test", 0, 234},
      {{"leaf", "int"}, {"oldroot"}, "mail.test", 0, 233},
      {{"leaf", "int"}, {"edleaf", "root"}, "mail.test", 0, 0},  // a trusted one we cannot parse is skipped
      {{"leaf", "int"}, {"oldroot", "root"}, "mail.test", 0, 0},
      {{"wild", "int"}, root, "a.mail.test", 0, 0},
      {{"wild", "int"}, root, "a.b.mail.test", 0, 231},
      {{"wild", "int"}, root, "mail.test", 0, 231},
      {{"cnonly", "int"}, root, "mail.test", 0, 0},
      {{"othersan", "int"}, root, "mail.test", 0, 231},
      {{"ip", "int"}, root, "127.0.0.1", 0, 0},
      {{"ip", "int"}, root, "127.0.0.2", 0, 231},
      {{"leaf", "int"}, root, "127.0.0.1", 0, 231},
      {{"v1intleaf", "v1int"}, root, "mail.test", 0, 231},
      {{"v1rootleaf", "v1rootint"}, {"v1root"}, "mail.test", 0, 0},
      {{"nocaleaf", "nocaint"}, root, "mail.test", 0, 231},
      {{"nokuleaf", "nokuint"}, root, "mail.test", 0, 231},
      {{"critunknown", "int"}, root, "mail.test", 0, 238},
      {{"critpolicy", "int"}, root, "mail.test", 0, 238, 1, true},
      {{"client", "int"}, root, "mail.test", 0, 231},
      {{"pl0leaf", "pl0sub", "pl0int"}, root, "mail.test", 0, 231},
      {{"md5leaf", "int"}, root, "mail.test", 0, 153, 1, true},
      {{"md5leaf", "int"}, root, "mail.test", 1, 0},
      {{"sha1leaf", "int"}, root, "mail.test", 0, 0},
      {{"edleaf", "int"}, root, "mail.test", 0, 231, 1, true},
  };
  for (const Row& r : rows) {
    const std::string what = r.chain[0] + " for " + r.host;
    const Bytes msg = ctest::CertMessage(r.chain);
    const std::string trust = Join(r.trust);
    X509Cert leaf;
    EXPECT_EQ(X509VerifyServerChain(msg.data(), uint32_t(msg.size()), trust.data(), uint32_t(trust.size()), r.host,
                                    kNow, r.allowMd5, &leaf),
              r.code)
        << what;
    if (r.allowMd5) continue;  // openssl has no such switch
    const bool theirs = OpensslAccepts(r.chain, r.trust, r.host);
    if (r.differs)
      EXPECT_EQ(theirs, r.opensslAccepts) << what << ": openssl";
    else
      EXPECT_EQ(theirs, r.code == 0) << what << ": openssl";
  }
  // The leaf record points into the message; the time rules hold at the edges of validity.
  const Bytes msg = ctest::CertMessage({"leaf", "int"});
  const std::string trust = Join(root);
  X509Cert leaf;
  const uint64_t starts = 1735689600, ends = 2051222400;  // 2025-01-01, 2035-01-01
  for (auto [t, code] : {std::pair<uint64_t, int>{starts, 0}, {starts - 1, 233}, {ends, 0}, {ends + 1, 233}})
    EXPECT_EQ(X509VerifyServerChain(msg.data(), uint32_t(msg.size()), trust.data(), uint32_t(trust.size()),
                                    "mail.test", int64_t(t), 0, &leaf),
              code)
        << t;
  EXPECT_GE(leaf.tbs.p, msg.data());
  EXPECT_LT(leaf.tbs.p, msg.data() + msg.size());
}

TEST_F(X509Test, CertificateListLengths) {
  const Bytes good = ctest::CertMessage({"leaf", "int"});
  const std::string trust = ctest::CertText("root");
  struct Row {
    const char* what;
    std::function<void(Bytes&)> patch;
    int code;
  };
  const Row rows[] = {
      {"as made", [](Bytes&) {}, 0},
      {"list length one more", [](Bytes& b) { b[2]++; }, 235},
      {"last byte cut", [](Bytes& b) { b.pop_back(), b[2]--; }, 235},
      {"entry length one more", [](Bytes& b) { b[5]++; }, 235},
      {"empty list", [](Bytes& b) { b = {0, 0, 0}; }, 231},
      {"zero-length entry", [](Bytes& b) { b = {0, 0, 3, 0, 0, 0}; }, 235},
      {"two bytes", [](Bytes& b) { b = {0, 0}; }, 235},
  };
  for (const Row& r : rows) {
    Bytes b = good;
    r.patch(b);
    EXPECT_EQ(X509VerifyServerChain(b.data(), uint32_t(b.size()), trust.data(), uint32_t(trust.size()), "mail.test",
                                    kNow, 0, nullptr),
              r.code)
        << r.what;
  }
}

// The offset of the first occurrence of bytes in b.
size_t Find(const Bytes& b, const Bytes& what) {
  auto it = std::search(b.begin(), b.end(), what.begin(), what.end());
  EXPECT_NE(it, b.end());
  return size_t(it - b.begin());
}

TEST_F(X509Test, ParserEdges) {
  const Bytes leaf = Der("leaf"), intDer = Der("int");
  X509Cert c, issuer;
  ASSERT_EQ(X509Parse(intDer.data(), uint32_t(intDer.size()), &issuer), 0);
  ASSERT_EQ(X509Parse(leaf.data(), uint32_t(leaf.size()), &c), 0);
  EXPECT_EQ(c.version, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.subject.attr[X509_CN].p), c.subject.attr[X509_CN].len),
            "mail.test");
  EXPECT_EQ(c.notBefore.year, 2025);
  EXPECT_EQ(c.notAfter.year, 2035);
  EXPECT_EQ(issuer.cA, 1u);
  EXPECT_EQ(X509VerifySignature(&c, &issuer), 0);
  EXPECT_EQ(X509VerifySignature(&issuer, &issuer), 231);  // its issuer is the root

  // Patched copies of the leaf: the code of the TBS parser and of the whole parse.
  Asn1Elem outer, tbs;
  ASSERT_EQ(Asn1ReadElem(leaf.data(), uint32_t(leaf.size()), &outer), 0);
  ASSERT_EQ(Asn1ReadElem(outer.value, outer.length, &tbs), 0);
  const size_t tbsAt = size_t(tbs.value - leaf.data()) - (tbs.total - tbs.length);
  const size_t outerAlgAt = tbsAt + tbs.total;
  struct Row {
    const char* what;
    std::function<void(Bytes&)> patch;
    int tbsCode, parseCode;
  };
  const Row rows[] = {
      {"v1 with extensions", [&](Bytes& b) { b[Find(b, {0xA0, 0x03, 0x02, 0x01, 0x02}) + 4] = 0; }, 143, 231},
      {"version 3", [&](Bytes& b) { b[Find(b, {0xA0, 0x03, 0x02, 0x01, 0x02}) + 4] = 3; }, 143, 231},
      {"outer OID one byte off", [&](Bytes& b) { b[outerAlgAt + 12]++; }, 0, 231},
      {"key with one unused bit", [&](Bytes& b) { b[Find(b, {0x03, 0x82, 0x01, 0x0F, 0x00}) + 4] = 1; }, 1, 231},
      {"UTCTime with a letter", [&](Bytes& b) { b[Find(b, {0x17, 0x0D, '2', '5'}) + 3] = 'x'; }, 1, 231},
      {"TBS not a SEQUENCE", [&](Bytes& b) { b[tbsAt] = 0x31; }, 140, 231},
  };
  for (const Row& r : rows) {
    Bytes b = leaf;
    r.patch(b);
    X509Cert x{};
    uint32_t used = 0;
    EXPECT_EQ(X509ParseTbs(b.data() + tbsAt, tbs.total, &used, &x), r.tbsCode) << r.what;
    EXPECT_EQ(X509Parse(b.data(), uint32_t(b.size()), &x), r.parseCode) << r.what;
  }
  {  // The outer algorithm one byte off: 121 from its own parser.
    Bytes b = leaf;
    b[outerAlgAt + 12]++;
    X509Cert x{};
    uint32_t used = 0;
    ASSERT_EQ(X509ParseTbs(b.data() + tbsAt, tbs.total, &used, &x), 0);
    EXPECT_EQ(X509ParseSigAlgOuter(b.data() + outerAlgAt, uint32_t(b.size() - outerAlgAt), &used, &x), 121);
  }
  {  // One TBS byte changed: the signature no longer holds.
    Bytes b = leaf;
    b[Find(b, {'m', 'a', 'i', 'l', '.', 't'})] = 'M';
    X509Cert x;
    ASSERT_EQ(X509Parse(b.data(), uint32_t(b.size()), &x), 0);
    EXPECT_EQ(X509VerifySignature(&x, &issuer), 226);
  }
  // Whole fixtures through the TBS parser: the parser's own codes for an unknown key and a
  // critical policy; a v1 issuer still reaches the signature check.
  for (auto [name, code] : {std::pair<const char*, int>{"edleaf", 231}, {"critpolicy", 238}, {"critunknown", 238},
                            {"v1int", 0}, {"ecleaf", 0}}) {
    const Bytes d = Der(name);
    Asn1Elem o;
    ASSERT_EQ(Asn1ReadElem(d.data(), uint32_t(d.size()), &o), 0);
    X509Cert x{};
    uint32_t used = 0;
    EXPECT_EQ(X509ParseTbs(o.value, o.length, &used, &x), code) << name;
  }
  X509Cert v1, v1leaf;
  const Bytes a = Der("v1int"), b = Der("v1intleaf");
  ASSERT_EQ(X509Parse(a.data(), uint32_t(a.size()), &v1), 0);
  ASSERT_EQ(X509Parse(b.data(), uint32_t(b.size()), &v1leaf), 0);
  EXPECT_EQ(v1.version, 0);
  EXPECT_EQ(X509VerifySignature(&v1leaf, &v1), 0);
  // An RSA issuer for an ECDSA signature holds no such key.
  X509Cert ec;
  const Bytes e = Der("ecleaf");
  ASSERT_EQ(X509Parse(e.data(), uint32_t(e.size()), &ec), 0);
  ec.issuer = issuer.subject;
  EXPECT_EQ(X509VerifySignature(&ec, &issuer), 133);
  Mpi n, e2;
  MpiInit(&n);
  MpiInit(&e2);
  EXPECT_EQ(X509GetRsaKey(&ec, &n, &e2), 133);
  EXPECT_EQ(X509GetRsaKey(&issuer, &n, &e2), 0);
  EXPECT_EQ(ctest::MpiHex(&e2), "010001");
  MpiFree(&n);
  MpiFree(&e2);
  EXPECT_EQ(X509SetEcPoint(ec.ecPoint.p, 0, &ec), 231);
  // A v3 issuer without basicConstraints signs nothing; a v1 one reaches the signature.
  X509Cert noBc, renamed = c;
  const Bytes o = Der("othersan");
  ASSERT_EQ(X509Parse(o.data(), uint32_t(o.size()), &noBc), 0);
  renamed.issuer = noBc.subject;
  EXPECT_EQ(X509VerifySignature(&renamed, &noBc), 231);
  renamed.issuer = v1.subject;
  const int wrongKey = X509VerifySignature(&renamed, &v1);  // the block does not open under this key
  EXPECT_TRUE(std::set<int>({108, 137, 139, 154, 157, 226}).count(wrongKey)) << wrongKey;
}

TEST_F(X509Test, TimesAndNames) {
  struct Row {
    const char* hex;
    int rc;
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  };
  auto hexOf = [](const std::string& s) { return ctest::Hex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  const std::string t49 = "170d" + hexOf("491231235959Z"), t50 = "170d" + hexOf("500101000000Z");
  const std::string g50 = "180f" + hexOf("20500101000000Z"), shortU = "170b" + hexOf("4912312359Z");
  const std::string shortG = "180d" + hexOf("205001010000Z"), letter = "170d" + hexOf("49123123595aZ");
  const std::string otherTag = "130d" + hexOf("491231235959Z"), built = "370d" + hexOf("491231235959Z");
  const Row rows[] = {
      {t49.c_str(), 0, 2049, 12, 31, 23, 59, 59}, {t50.c_str(), 0, 1950, 1, 1, 0, 0, 0},
      {g50.c_str(), 0, 2050, 1, 1, 0, 0, 0},      {shortU.c_str(), 105},
      {shortG.c_str(), 105},                      {letter.c_str(), 1},
      {otherTag.c_str(), 1},                      {built.c_str(), 1},
  };
  for (const Row& r : rows) {
    const Bytes b = ctest::Unhex(r.hex);
    X509Time t{};
    uint32_t used = 0;
    ASSERT_EQ(X509ParseTime(b.data(), uint32_t(b.size()), &used, &t), r.rc) << r.hex;
    if (r.rc) continue;
    EXPECT_EQ(used, b.size());
    EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second, t.subSecond}),
              (std::vector<int>{r.year, r.month, r.day, r.hour, r.minute, r.second, 0}))
        << r.hex;
  }
  // Two common names keep the second; an organization lands in its own slot.
  const Bytes fixed =
      ctest::Unhex("302a310c300a06035504030c036f6e65310c300a06035504030c0374776f310c300a060355040a0c03546176");
  X509Name n{};
  uint32_t used = 0;
  ASSERT_EQ(X509ParseName(fixed.data(), uint32_t(fixed.size()), &used, &n), 0);
  EXPECT_EQ(used, fixed.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(n.attr[X509_CN].p), n.attr[X509_CN].len), "two");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(n.attr[X509_ORG].p), n.attr[X509_ORG].len), "Tav");
  EXPECT_EQ(n.whole.len, fixed.size());

  // The panel clock in UTC: a fixed panel time is local time.
  setenv("TZ", "EST5", 1);
  tzset();
  plat::PanelTime pt;
  pt.year = 2030, pt.month = 6, pt.day = 15, pt.hour = 7;
  plat::SetFixedPanelTime(&pt);
  EXPECT_EQ(plat::GetPanelUtcSeconds(), kNow);
  plat::SetFixedPanelTime(nullptr);
  unsetenv("TZ");
  tzset();
}

TEST_F(X509Test, SystemBundleAsTrustedText) {
  const Bytes bundle = tsupport::ReadFileBytes("/etc/ssl/certs/ca-certificates.crt");
  ASSERT_GT(bundle.size(), 10000u);
  std::string text(bundle.begin(), bundle.end());
  // Every root either parses or is skipped; count both.
  const char* p = text.data();
  uint32_t left = uint32_t(text.size()), size = 0, len = 0, parsed = 0, skipped = 0;
  uint8_t* buf = nullptr;
  int rc;
  while ((rc = PemReadCert(&p, &left, &buf, &size, &len)) == 0) {
    X509Cert c;
    (X509Parse(buf, len, &c) == 0 ? parsed : skipped)++;
  }
  FreeMem(buf);
  EXPECT_EQ(rc, 172);
  const std::string listed = CertDir().Run("storeutl -noout -certs /etc/ssl/certs/ca-certificates.crt");
  EXPECT_NE(listed.find("Total found: " + std::to_string(parsed + skipped)), std::string::npos) << listed;
  EXPECT_GT(parsed, 100u);
  EXPECT_LE(skipped, parsed / 20);

  const Bytes msg = ctest::CertMessage({"leaf", "int"});
  EXPECT_EQ(X509VerifyServerChain(msg.data(), uint32_t(msg.size()), text.data(), uint32_t(text.size()), "mail.test",
                                  kNow, 0, nullptr),
            234);
  text += ctest::CertText("root");
  EXPECT_EQ(X509VerifyServerChain(msg.data(), uint32_t(msg.size()), text.data(), uint32_t(text.size()), "mail.test",
                                  kNow, 0, nullptr),
            0);
}

// Every code these functions may give.
const std::set<int> kCodes = {0, 1, 2, 100, 105, 108, 121, 133, 135, 136, 137, 139, 140, 142, 143, 146, 153, 154, 157,
                              172, 226, 231, 233, 234, 235, 237, 238};

TEST_F(X509Test, FuzzedFixtures) {
  std::mt19937 rng(111);
  const std::string trust = ctest::CertText("root") + ctest::CertText("ecroot");
  for (const char* name : {"leaf", "ecleaf", "dsaleaf", "int", "critpolicy"}) {
    const Bytes der = Der(name);
    for (int i = 0; i < 400; ++i) {
      Bytes b = der;
      for (int k = 1 + int(rng() % 3); k > 0; --k) b[rng() % b.size()] ^= uint8_t(1 + rng() % 255);
      if (rng() % 4 == 0) b.resize(rng() % b.size());
      // Exactly sized heap copies, so that a read past the end is seen.
      std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() + 1]);
      std::memcpy(exact.get(), b.data(), b.size());
      X509Cert c;
      const int rc = X509Parse(exact.get(), uint32_t(b.size()), &c);
      EXPECT_TRUE(rc == 0 || rc == 231) << rc;
    }
  }
  for (int i = 0; i < 300; ++i) {
    Bytes m = ctest::CertMessage(i % 2 ? std::vector<std::string>{"leaf", "int"} : std::vector<std::string>{"ecleaf", "ecint"});
    for (int k = 1 + int(rng() % 3); k > 0; --k) m[rng() % m.size()] ^= uint8_t(1 + rng() % 255);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[m.size()]);
    std::memcpy(exact.get(), m.data(), m.size());
    const int rc = X509VerifyServerChain(exact.get(), uint32_t(m.size()), trust.data(), uint32_t(trust.size()),
                                         "mail.test", kNow, 0, nullptr);
    EXPECT_TRUE(kCodes.count(rc)) << rc;
  }
}

}  // namespace
