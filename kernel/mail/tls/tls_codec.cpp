#include <cstring>
#include <vector>

#include <openssl/crypto.h>

#include "kernel/mail/crypto/x509.h"
#include "kernel/mail/tls/tls_context.h"

namespace {

constexpr uint32_t kRawDigestLen = 36;

// 00 01 FF.. 00 digest in k bytes.
bool RawBlock(const uint8_t digest[kRawDigestLen], uint8_t* block, uint32_t k) {
  if (k < kRawDigestLen + 11) return false;
  block[0] = 0;
  block[1] = 1;
  std::memset(block + 2, 0xFF, k - kRawDigestLen - 3);
  block[k - kRawDigestLen - 1] = 0;
  std::memcpy(block + k - kRawDigestLen, digest, kRawDigestLen);
  return true;
}

int SigToDer(DsaSig* sig, uint8_t* out, uint32_t space, uint32_t* outLen) {
  if (MpiByteLen(&sig->r) + MpiByteLen(&sig->s) + 12 > space) return TLS_ERR_ALERT_LENGTH;
  return DsaSigWrite(sig, out, outLen);
}

}  // namespace

int TlsReadMpi(const uint8_t* in, uint32_t avail, Mpi* x, uint32_t* used) {
  if (!in || !x || !used) return TLS_ERR_ARG;
  if (avail < 2) return TLS_ERR_DECODE;
  const uint32_t n = uint32_t(in[0]) << 8 | in[1];
  if (avail - 2 < n) return TLS_ERR_DECODE;
  if (int rc = MpiReadBinary(x, in + 2, n); rc != 0) return rc;
  *used = 2 + n;
  return TLS_OK;
}

int TlsWriteMpi(const Mpi* x, uint8_t* out, uint32_t space, uint32_t* used) {
  if (!x || !out || !used) return TLS_ERR_ARG;
  const uint32_t n = MpiByteLen(x);
  if (n > 0xFFFF || space < 2 || space - 2 < n) return TLS_ERR_DECODE;
  out[0] = uint8_t(n >> 8);
  out[1] = uint8_t(n);
  if (int rc = MpiWriteBinary(x, out + 2, n); rc != 0) return rc;
  *used = 2 + n;
  return TLS_OK;
}

int TlsReadEcPoint(const EcGroup* g, EcPoint* p, const uint8_t* in, uint32_t avail, uint32_t* used) {
  if (!g || !p || !in || !used) return TLS_ERR_ARG;
  if (avail < 1 || avail - 1 < in[0]) return TLS_ERR_DECODE;
  if (int rc = EcPointRead(g, p, in + 1, in[0]); rc != 0) return rc;
  *used = 1 + in[0];
  return TLS_OK;
}

int TlsWriteEcPoint(const EcGroup* g, const EcPoint* p, uint8_t* out, uint32_t space, uint32_t* used) {
  if (!g || !p || !out || !used) return TLS_ERR_ARG;
  const uint32_t n = 2 * MpiByteLen(&g->P) + 1;
  if (n > 255 || space < 1 + n) return TLS_ERR_DECODE;
  uint32_t written = 0;
  if (int rc = EcPointWrite(g, p, out + 1, &written); rc != 0) return rc;
  out[0] = uint8_t(written);
  *used = 1 + written;
  return TLS_OK;
}

int TlsRsaSignRaw(const RsaKey* key, const uint8_t digest[36], uint8_t* out, uint32_t space, uint32_t* outLen) {
  if (!key || !digest || !out || !outLen) return TLS_ERR_ARG;
  const uint32_t k = MpiByteLen(&key->N);
  std::vector<uint8_t> block(k);
  if (k > space || !RawBlock(digest, block.data(), k)) return TLS_ERR_ALERT_LENGTH;
  Mpi m, s;
  MpiInit(&m);
  MpiInit(&s);
  int rc = MpiReadBinary(&m, block.data(), k);
  if (rc == 0) rc = RsaPrivateOp(key, &m, &s);
  if (rc == 0) rc = MpiWriteBinary(&s, out, k);
  if (rc == 0) *outLen = k;
  MpiFree(&m);
  MpiFree(&s);
  OPENSSL_cleanse(block.data(), k);
  return rc;
}

int TlsRsaVerifyRaw(const RsaKey* key, const uint8_t digest[36], const uint8_t* sig, uint32_t sigLen) {
  if (!key || !digest || !sig) return TLS_ERR_ARG;
  const uint32_t k = MpiByteLen(&key->N);
  std::vector<uint8_t> want(k), got(k);
  if (sigLen != k || !RawBlock(digest, want.data(), k)) return TLS_ERR_DECRYPT;
  Mpi s, m;
  MpiInit(&s);
  MpiInit(&m);
  int rc = MpiReadBinary(&s, sig, sigLen);
  if (rc == 0) rc = RsaPublicOp(key, &s, &m);
  if (rc == 0) rc = MpiWriteBinary(&m, got.data(), k);
  MpiFree(&s);
  MpiFree(&m);
  if (rc != 0) return rc;
  // The whole block is compared with the one expected, never parsed.
  return CRYPTO_memcmp(want.data(), got.data(), k) == 0 ? TLS_OK : TLS_ERR_DECRYPT;
}

int TlsDsaSignDer(const PrngDesc* prng, void* prngState, const DsaKey* key, const uint8_t* digest, uint32_t digestLen,
                  uint8_t* out, uint32_t space, uint32_t* outLen) {
  if (!out || !outLen) return TLS_ERR_ARG;
  DsaSig sig;
  DsaSigInit(&sig);
  int rc = DsaSign(prng, prngState, key, digest, digestLen, &sig);
  if (rc == 0) rc = SigToDer(&sig, out, space, outLen);
  DsaSigFree(&sig);
  return rc;
}

int TlsDsaVerifyDer(const DsaKey* key, const uint8_t* digest, uint32_t digestLen, const uint8_t* der, uint32_t derLen) {
  if (!der) return TLS_ERR_ARG;
  DsaSig sig;
  DsaSigInit(&sig);
  int rc = DsaSigRead(der, derLen, &sig);
  if (rc == 0) rc = DsaVerify(key, digest, digestLen, &sig);
  DsaSigFree(&sig);
  return rc;
}

int TlsEcdsaSignDer(const PrngDesc* prng, void* prngState, const EcKey* key, const uint8_t* digest,
                    uint32_t digestLen, uint8_t* out, uint32_t space, uint32_t* outLen) {
  if (!key || !out || !outLen) return TLS_ERR_ARG;
  DsaSig sig;
  DsaSigInit(&sig);
  int rc = EcdsaSign(key, prng, prngState, &key->D, digest, digestLen, &sig);
  if (rc == 0) rc = SigToDer(&sig, out, space, outLen);
  DsaSigFree(&sig);
  return rc;
}

int TlsEcdsaVerifyDer(const EcKey* key, const EcPoint* pub, const uint8_t* digest, uint32_t digestLen,
                      const uint8_t* der, uint32_t derLen) {
  if (!der) return TLS_ERR_ARG;
  DsaSig sig;
  DsaSigInit(&sig);
  int rc = DsaSigRead(der, derLen, &sig);
  if (rc == 0) rc = EcdsaVerify(key, pub, digest, digestLen, &sig);
  DsaSigFree(&sig);
  return rc;
}

uint32_t TlsChooseSigHash(const uint8_t* pairs, uint32_t len) {
  // MD5 runs in no TLS 1.2 transcript.
  for (uint32_t i = 0; pairs && i + 1 < len; i += 2)
    if (pairs[i + 1] == 1 && (pairs[i] == 4 || pairs[i] == 2)) return pairs[i];
  return 0;
}

int TlsOwnCertMatches(const TlsOwnCert* entry, const uint8_t* types, uint32_t typesLen, const uint8_t* pairs,
                      uint32_t pairsLen, const uint8_t* names, uint32_t namesLen) {
  if (!entry || !types) return 0;
  // The certificate types rsa_sign (1), dss_sign (2) and ecdsa_sign (64) are the key types.
  bool typeOk = false;
  for (uint32_t i = 0; i < typesLen && !typeOk; ++i) typeOk = types[i] == entry->keyType;
  bool sigOk = !pairs;
  for (uint32_t i = 0; pairs && i + 1 < pairsLen && !sigOk; i += 2) sigOk = pairs[i + 1] == entry->sigAlg;
  auto listed = [&](const uint8_t* issuer, uint32_t issuerLen) {
    for (uint32_t at = 0; names && issuer && at + 2 <= namesLen;) {
      const uint32_t n = uint32_t(names[at]) << 8 | names[at + 1];
      if (namesLen - at - 2 < n) break;
      if (n == issuerLen && std::memcmp(names + at + 2, issuer, n) == 0) return true;
      at += 2 + n;
    }
    return false;
  };
  // A server usually names the roots it trusts, which a certificate under an intermediate
  // reaches through its chain.
  bool issuerOk = namesLen == 0 || listed(entry->issuer, entry->issuerLen);
  for (uint32_t at = 0; !issuerOk && entry->der && at + 3 <= entry->derLen;) {
    const uint32_t n = uint32_t(entry->der[at]) << 16 | uint32_t(entry->der[at + 1]) << 8 | entry->der[at + 2];
    if (entry->derLen - at - 3 < n) break;
    X509Cert c{};
    if (X509Parse(entry->der + at + 3, n, &c) == 0) issuerOk = listed(c.issuer.whole.p, c.issuer.whole.len);
    at += 3 + n;
  }
  return typeOk && sigOk && issuerOk;
}

uint32_t TlsChooseCurve(const uint8_t* curves, uint32_t len) {
  for (uint32_t i = 0; curves && i + 1 < len; i += 2) {
    const uint32_t id = uint32_t(curves[i]) << 8 | curves[i + 1];
    if (id == 19 || id == 21 || id == 23 || id == 24) return id;
  }
  return 0;
}
