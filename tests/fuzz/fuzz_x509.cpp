// Certificates as a server sends them, over any bytes: picked by the first byte, one DER
// certificate (parsed, its keys taken, its signature checked with itself, its names matched),
// or a Certificate message body checked against trusted PEM text the input also gives (a
// 2-byte length, the text, then the list). The DER element reader walks every input too.
#include <cstring>
#include <vector>

#include "kernel/mail/crypto/asn1.h"
#include "kernel/mail/crypto/x509.h"
#include "kernel/mail/crypto/x509_chain.h"
#include "fuzz_pool.h"

namespace {

bool Inside(const X509Span& s, const std::vector<uint8_t>& b) {
  return !s.p || (s.p >= b.data() && s.len <= b.size() && s.p - b.data() <= ptrdiff_t(b.size() - s.len));
}

void CheckInside(const X509Cert& c, const std::vector<uint8_t>& b) {
  for (const X509Span* s : {&c.tbs, &c.serial, &c.keyAlg, &c.rsaN, &c.rsaE, &c.dsaP, &c.dsaQ, &c.dsaG, &c.dsaY,
                            &c.ecCurve, &c.ecPoint, &c.sigAlg, &c.sig, &c.altNames, &c.issuer.whole, &c.subject.whole})
    if (!Inside(*s, b)) __builtin_trap();
  for (uint32_t i = 0; i < X509_NAME_SLOTS; ++i)
    if (!Inside(c.issuer.attr[i], b) || !Inside(c.subject.attr[i], b)) __builtin_trap();
}

// Every element, constructed ones opened, to a depth of 16.
void Walk(const uint8_t* p, uint32_t n, int depth) {
  while (n > 0 && depth < 16) {
    Asn1Elem e;
    if (Asn1ReadElem(p, n, &e) != 0) return;
    if (e.total == 0 || e.total > n || e.value < p || e.length > n || e.value + e.length > p + n) __builtin_trap();
    if (e.constructed) Walk(e.value, e.length, depth + 1);
    int32_t v;
    Asn1ReadSmallInt(p, n, &e, &v);
    p += e.total, n -= e.total;
  }
}

void Certificate(const std::vector<uint8_t>& der) {
  X509Cert c;
  if (X509Parse(der.data(), uint32_t(der.size()), &c) != 0) return;
  CheckInside(c, der);
  Mpi n, e;
  MpiInit(&n), MpiInit(&e);
  X509GetRsaKey(&c, &n, &e);
  MpiFree(&n), MpiFree(&e);
  DsaKey k;
  DsaKeyInit(&k);
  X509GetDsaKey(&c, &k);
  DsaKeyFree(&k);
  X509VerifySignature(&c, &c);
  X509SignedWithMd5(&c);
  X509TimeToUnix(c.notBefore);
  X509TimeToUnix(c.notAfter);
  X509MatchesHost(&c, "mail.test");
  X509MatchesHost(&c, "192.168.0.1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  // The chain check reads the trusted text into kernel pool blocks.
  fuzz::KernelPool(1 << 22);
  const uint8_t mode = data[0];
  ++data, --size;
  Walk(data, uint32_t(size), 0);
  if (!(mode & 1)) {
    Certificate(std::vector<uint8_t>(data, data + size));
    return 0;
  }
  if (size < 2) return 0;
  const size_t caLen = std::min<size_t>(size_t(data[0]) | size_t(data[1]) << 8, size - 2);
  const std::vector<char> ca(data + 2, data + 2 + caLen);
  const std::vector<uint8_t> list(data + 2 + caLen, data + size);
  X509Cert leaf;
  // 2030-06-15 12:00 UTC, inside the test certificates' validity.
  const int64_t now = 1907755200;
  const uintptr_t before = fuzz::PoolFree();
  if (X509VerifyServerChain(list.data(), uint32_t(list.size()), ca.data(), uint32_t(ca.size()),
                            mode & 2 ? "mail.test" : nullptr, now, mode & 4, &leaf) == 0)
    CheckInside(leaf, list);
  if (fuzz::PoolFree() != before) __builtin_trap();  // every pool block went back
  return 0;
}
