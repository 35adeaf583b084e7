#include <arpa/inet.h>

#include <cstring>

#include <openssl/crypto.h>

#include "kernel/mail/crypto/pem.h"
#include "kernel/mail/crypto/x509_chain.h"
#include "kernel/mail/tls/tls_client.h"
#include "kernel/mem_pool.h"
#include "platform/clock.h"
#include "platform/time.h"

namespace {

enum : uint8_t {
  HS_HELLO_REQUEST = 0,
  HS_CLIENT_HELLO = 1,
  HS_SERVER_HELLO = 2,
  HS_CERTIFICATE = 11,
  HS_SERVER_KEY_EXCHANGE = 12,
  HS_CERTIFICATE_REQUEST = 13,
  HS_SERVER_HELLO_DONE = 14,
  HS_CERTIFICATE_VERIFY = 15,
  HS_CLIENT_KEY_EXCHANGE = 16,
  HS_FINISHED = 20,
};

// Without a configured list: forward secrecy first, AES before 3DES; RC4 only when a list
// names it.
const uint16_t kDefaultOffer[] = {0xC013, 0xC014, 0xC027, 0x002F, 0x0035, 0x003C, 0x003D, 0xC012, 0x000A};

constexpr uint8_t kOidRsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
constexpr uint8_t kOidDsa[] = {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01};
constexpr uint8_t kOidEc[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};

uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void Put24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 16);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v);
}

bool SpanIs(const X509Span& s, const uint8_t* oid, uint32_t len) {
  return s.p && s.len == len && std::memcmp(s.p, oid, len) == 0;
}

bool IsIpLiteral(const char* name) {
  uint8_t addr[16];
  return inet_pton(AF_INET, name, addr) == 1 || inet_pton(AF_INET6, name, addr) == 1;
}

bool Offers(const TlsContext* ctx, uint32_t kx) {
  for (uint32_t i = 0; i < ctx->suiteCount; ++i) {
    const TlsCipherSuite* s = TlsFindSuite(ctx->suiteList[i]);
    if (s && s->keyExchange == kx) return true;
  }
  return false;
}

// Handshake header in front of a body already written at outBuf + 9, then the record.
int SendHandshake(TlsContext* ctx, uint8_t type, uint32_t bodyLen) {
  if (bodyLen > kTlsMaxFragment - 4) return TLS_ERR_MSG_TOO_LONG;
  uint8_t* h = ctx->outBuf + kTlsHeaderLen;
  h[0] = type;
  Put24(h + 1, bodyLen);
  return TlsWriteHandshake(ctx, bodyLen + 4, TLS_HANDSHAKE);
}

}  // namespace

int TlsSendClientHello(TlsContext* ctx) {
  if (!ctx->prng || !ctx->prngState) return TLS_ERR_NO_RNG;
  if (ctx->suiteCount == 0) {
    ctx->suiteList = kDefaultOffer;
    ctx->suiteCount = sizeof kDefaultOffer / sizeof kDefaultOffer[0];
  }
  uint8_t* const body = ctx->outBuf + kTlsHeaderLen + 4;
  const uint32_t space = kTlsMaxFragment - 4;
  const uint32_t tick = plat::GetTickCount();
  ctx->randoms[0] = uint8_t(tick >> 24);
  ctx->randoms[1] = uint8_t(tick >> 16);
  ctx->randoms[2] = uint8_t(tick >> 8);
  ctx->randoms[3] = uint8_t(tick);
  if (ctx->prng->read(ctx->prngState, ctx->randoms + 4, 28) != 0) return TLS_ERR_NO_RNG;
  uint32_t n = 0;
  body[n++] = 3;
  body[n++] = 3;
  std::memcpy(body + n, ctx->randoms, 32);
  n += 32;
  body[n++] = uint8_t(ctx->sessionIdLen);
  std::memcpy(body + n, ctx->sessionId, ctx->sessionIdLen);
  n += ctx->sessionIdLen;
  const uint32_t suitesAt = n;
  n += 2;
  for (uint32_t i = 0; i < ctx->suiteCount; ++i) {
    if (!TlsFindSuite(ctx->suiteList[i])) continue;
    if (n + 2 > space) return TLS_ERR_MSG_TOO_LONG;
    Put16(body + n, ctx->suiteList[i]);
    n += 2;
  }
  Put16(body + suitesAt, n - suitesAt - 2);
  body[n++] = 1;  // one compression method: none
  body[n++] = 0;
  const uint32_t extAt = n;
  n += 2;
  if (ctx->hostName && !IsIpLiteral(ctx->hostName)) {
    const uint32_t nameLen = uint32_t(std::strlen(ctx->hostName));
    if (n + 9 + nameLen > space) return TLS_ERR_MSG_TOO_LONG;
    Put16(body + n, 0);
    Put16(body + n + 2, nameLen + 5);
    Put16(body + n + 4, nameLen + 3);
    body[n + 6] = 0;
    Put16(body + n + 7, nameLen);
    std::memcpy(body + n + 9, ctx->hostName, nameLen);
    n += 9 + nameLen;
  }
  if (n + 40 > space) return TLS_ERR_MSG_TOO_LONG;
  if (Offers(ctx, TLS_KX_ECDHE_RSA)) {
    static const uint8_t curves[] = {0, 10, 0, 10, 0, 8, 0, 0x13, 0, 0x15, 0, 0x17, 0, 0x18};
    static const uint8_t formats[] = {0, 11, 0, 2, 1, 0};
    std::memcpy(body + n, curves, sizeof curves);
    n += sizeof curves;
    std::memcpy(body + n, formats, sizeof formats);
    n += sizeof formats;
  }
  // MD5 with RSA only when allowed.
  const uint32_t pairs = ctx->allowMd5 ? 3 : 2;
  Put16(body + n, 13);
  Put16(body + n + 2, 2 + 2 * pairs);
  Put16(body + n + 4, 2 * pairs);
  n += 6;
  if (ctx->allowMd5) {
    body[n++] = 1;
    body[n++] = 1;
  }
  static const uint8_t sha[] = {2, 1, 4, 1};
  std::memcpy(body + n, sha, sizeof sha);
  n += sizeof sha;
  Put16(body + extAt, n - extAt - 2);
  ctx->helloLen = n + 4;
  if (int rc = SendHandshake(ctx, HS_CLIENT_HELLO, n); rc != TLS_OK) return rc;
  ctx->state = TLS_ST_WAIT_SERVER_HELLO;
  return TLS_OK;
}

int TlsParseServerHello(TlsContext* ctx, const uint8_t* msg, uint32_t len) {
  if (ctx->state != TLS_ST_WAIT_SERVER_HELLO) return TLS_ERR_UNEXPECTED;
  const uint8_t* b = msg + 4;
  const uint32_t n = len - 4;
  if (n < 35 || n - 35 < b[34]) return TLS_ERR_DECODE;
  const uint32_t sidLen = b[34];
  if (sidLen > 32) return TLS_ERR_ILLEGAL;
  if (n < 35 + sidLen + 3) return TLS_ERR_DECODE;
  const uint16_t version = uint16_t(Get16(b));
  const uint16_t lowest = ctx->minVersion ? ctx->minVersion : TLS_TLS10;
  if (version < TLS_SSL30 || version > TLS_TLS12) return TLS_ERR_VERSION;
  // A version refused by the setting is still the one the server reads the alert in.
  ctx->version = version;
  if (version < lowest) return TLS_ERR_VERSION;
  const uint8_t* sid = b + 35;
  const uint32_t suite = Get16(sid + sidLen);
  const uint8_t compression = sid[sidLen + 2];
  // The server resumes the session TlsSetSession gave when it returns its id: with the
  // stored suite and compression only.
  const bool resumed = ctx->sessionSet && sidLen && sidLen == ctx->sessionIdLen &&
                       std::memcmp(sid, ctx->sessionId, sidLen) == 0;
  if (resumed && (suite != ctx->suiteId || compression != ctx->compression)) {
    ctx->sessionIdLen = 0;
    ctx->sessionSet = 0;
    return TLS_ERR_HANDSHAKE;
  }
  if (int rc = TlsSelectSuite(ctx, suite); rc != TLS_OK) return rc;
  if (compression != 0) return TLS_ERR_HANDSHAKE;
  ctx->resumed = resumed ? 1 : 0;
  if (!resumed) {
    // A new session: the stored master secret is not this one's.
    ctx->sessionSet = 0;
    OPENSSL_cleanse(ctx->masterSecret, sizeof ctx->masterSecret);
  }
  std::memcpy(ctx->randoms + 32, b + 2, 32);
  std::memcpy(ctx->sessionId, sid, sidLen);
  ctx->sessionIdLen = sidLen;
  ctx->compression = 0;
  if (int rc = TlsStartTranscript(ctx); rc != TLS_OK) return rc;
  TlsTranscriptAdd(ctx, ctx->outBuf + kTlsHeaderLen, ctx->helloLen);
  TlsTranscriptAdd(ctx, msg, len);
  if (resumed) {
    if (int rc = TlsDeriveKeys(ctx); rc != TLS_OK) return rc;
    ctx->state = TLS_ST_WAIT_CHANGE_CIPHER;
    return TLS_OK;
  }
  ctx->state = TLS_ST_WAIT_CERTIFICATE;
  return TLS_OK;
}

int TlsParseCertificate(TlsContext* ctx, const uint8_t* msg, uint32_t len) {
  if (ctx->state != TLS_ST_WAIT_CERTIFICATE) return TLS_ERR_UNEXPECTED;
  // Name, dates, issuer rules and the anchor among the trusted certificates.
  const char* name = ctx->expectedName ? ctx->expectedName : ctx->hostName;
  if (!ctx->caCerts || !ctx->caCertsLen) return TLS_ERR_UNKNOWN_CA;
  X509Cert leaf{};
  int rc = X509VerifyServerChain(msg + 4, len - 4, ctx->caCerts, ctx->caCertsLen, name, plat::GetPanelUtcSeconds(),
                                 int(ctx->allowMd5), &leaf);
  if (rc != TLS_OK) return rc;
  if (SpanIs(leaf.keyAlg, kOidRsa, sizeof kOidRsa)) {
    if (X509GetRsaKey(&leaf, &ctx->peerRsa.N, &ctx->peerRsa.E) != 0) return TLS_ERR_NO_RSA_KEY;
    ctx->peerKeyType = 1;
  } else if (SpanIs(leaf.keyAlg, kOidDsa, sizeof kOidDsa)) {
    if (X509GetDsaKey(&leaf, &ctx->peerDsa) != 0) return TLS_ERR_BAD_CERT;
    ctx->peerKeyType = 2;
  } else if (SpanIs(leaf.keyAlg, kOidEc, sizeof kOidEc)) {
    ctx->peerKeyType = 64;
  } else {
    return TLS_ERR_BAD_CERT;
  }
  ctx->state = ctx->keyExchange == TLS_KX_RSA ? TLS_ST_WAIT_CERT_REQ_OR_DONE : TLS_ST_WAIT_KEY_EXCHANGE;
  return TLS_OK;
}

const EcCurveRec* TlsCurveOfId(uint32_t id) {
  const char* name = id == 19 ? "secp192r1" : id == 21 ? "secp224r1" : id == 23 ? "secp256r1" : id == 24 ? "secp384r1"
                                                                                                 : nullptr;
  if (!name) return nullptr;
  for (const EcCurveRec& c : EC_CURVE_TABLE)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

uint32_t TlsCurveIdOfOid(const uint8_t* oid, uint32_t len) {
  const EcCurveRec* c = EcCurveByOid(oid, len);
  for (uint32_t id : {19u, 21u, 23u, 24u})
    if (c && TlsCurveOfId(id) == c) return id;
  return 0;
}

const HashDesc* TlsHashOfId(uint32_t id) {
  switch (id) {
    case 1: return &HASH_DESC_MD5;
    case 2: return &HASH_DESC_SHA1;
    case 4: return &HASH_DESC_SHA256;
    default: return nullptr;
  }
}

int TlsParseServerKeyExchange(TlsContext* ctx, const uint8_t* msg, uint32_t len) {
  if (ctx->state != TLS_ST_WAIT_KEY_EXCHANGE) return TLS_ERR_UNEXPECTED;
  if (ctx->keyExchange != TLS_KX_ECDHE_RSA) return TLS_ERR_UNEXPECTED;
  const uint8_t* b = msg + 4;
  const uint32_t n = len - 4;
  if (n < 4) return TLS_ERR_DECODE;
  const EcCurveRec* curve = b[0] == 3 ? TlsCurveOfId(Get16(b + 1)) : nullptr;
  if (!curve) return TLS_ERR_ILLEGAL;
  EcKey* k = &ctx->ecKey;
  if (int rc = EcGroupLoad(&k->grp, curve); rc != 0) return rc;
  uint32_t used = 0;
  if (int rc = TlsReadEcPoint(&k->grp, &k->QP, b + 3, n - 3, &used); rc != TLS_OK) return rc;
  // A finite point on the curve only.
  if (MpiCompareInt(&k->QP.Z, 0) == 0 || EcCheckPublic(k, &k->QP) != 0) return TLS_ERR_ILLEGAL;
  const uint32_t paramsLen = 3 + used;
  const uint8_t* s = b + paramsLen;
  uint32_t left = n - paramsLen;
  if (ctx->peerKeyType != 1) return TLS_ERR_NO_RSA_KEY;
  uint8_t digest[kHashDigestMaxSize];
  auto hashSigned = [&](const HashDesc* h, uint8_t* out) {
    HashCtxBuf c{};
    int rc = h->init(c.bytes);
    h->update(c.bytes, ctx->randoms, 64);
    h->update(c.bytes, b, paramsLen);
    rc |= h->final(c.bytes, out);
    HashRelease(&c);
    return rc == 0 ? TLS_OK : TLS_ERR_NO_MEM;
  };
  int rc;
  if (ctx->version >= TLS_TLS12) {
    if (left < 4) return TLS_ERR_DECODE;
    const HashDesc* h = TlsHashOfId(s[0]);
    if (!h || (s[0] == 1 && !ctx->allowMd5)) return TLS_ERR_DECRYPT;
    if (s[1] != 1) return TLS_ERR_SIG_ALG;
    const uint32_t sigLen = Get16(s + 2);
    if (left - 4 < sigLen) return TLS_ERR_DECODE;
    if ((rc = hashSigned(h, digest)) != TLS_OK) return rc;
    rc = RsaVerifyPkcs1(&ctx->peerRsa, h, digest, s + 4, sigLen) == 0 ? TLS_OK : TLS_ERR_DECRYPT;
  } else {
    if (left < 2 || left - 2 < Get16(s)) return TLS_ERR_DECODE;
    if ((rc = hashSigned(&HASH_DESC_MD5, digest)) != TLS_OK) return rc;
    if ((rc = hashSigned(&HASH_DESC_SHA1, digest + 16)) != TLS_OK) return rc;
    rc = TlsRsaVerifyRaw(&ctx->peerRsa, digest, s + 2, Get16(s));
  }
  OPENSSL_cleanse(digest, sizeof digest);
  ctx->state = TLS_ST_WAIT_CERT_REQ_OR_DONE;
  return rc;
}

int TlsParseCertificateRequest(TlsContext* ctx, const uint8_t* msg, uint32_t len) {
  if (ctx->state != TLS_ST_WAIT_CERT_REQ_OR_DONE) return TLS_ERR_UNEXPECTED;
  const uint8_t* b = msg + 4;
  const uint32_t n = len - 4;
  if (n < 1 || n - 1 < b[0]) return TLS_ERR_DECODE;
  uint32_t at = 1 + b[0];
  if (ctx->version >= TLS_TLS12) {
    if (n - at < 2 || n - at - 2 < Get16(b + at)) return TLS_ERR_DECODE;
    at += 2 + Get16(b + at);
  }
  if (n - at < 2 || n - at - 2 < Get16(b + at)) return TLS_ERR_DECODE;
  ctx->certRequested = 1;
  ctx->ownCertSelected = -1;
  const uint8_t* types = b + 1;
  const uint32_t typesLen = b[0];
  const uint8_t* pairs = ctx->version >= TLS_TLS12 ? b + 1 + b[0] + 2 : nullptr;
  const uint32_t pairsLen = pairs ? Get16(b + 1 + b[0]) : 0;
  const uint8_t* names = b + at + 2;
  const uint32_t namesLen = Get16(b + at);
  // The first own certificate of a listed key type, a signature the server takes, and an
  // issuer among its names; TLS 1.2 also needs a hash the transcript runs.
  const uint32_t hashId = pairs ? TlsChooseSigHash(pairs, pairsLen) : 0;
  for (uint32_t i = 0; i < ctx->ownCertCount; ++i)
    if (TlsOwnCertMatches(&ctx->ownCerts[i], types, typesLen, pairs, pairsLen, names, namesLen) &&
        (!pairs || hashId)) {
      ctx->ownCertSelected = int32_t(i);
      ctx->sigHashId = hashId;
      break;
    }
  ctx->state = TLS_ST_WAIT_DONE;
  return TLS_OK;
}

int TlsParseServerHelloDone(TlsContext* ctx, const uint8_t*, uint32_t) {
  if (ctx->state != TLS_ST_WAIT_CERT_REQ_OR_DONE && ctx->state != TLS_ST_WAIT_DONE) return TLS_ERR_UNEXPECTED;
  ctx->state = TLS_ST_SEND_CERTIFICATE;
  return TLS_OK;
}

int TlsParseChangeCipherSpec(TlsContext* ctx, const uint8_t* body, uint32_t len) {
  if (ctx->state != TLS_ST_WAIT_CHANGE_CIPHER) return TLS_ERR_UNEXPECTED;
  if (len != 1) return TLS_ERR_DECODE;
  if (body[0] != 1) return TLS_ERR_ILLEGAL;
  if (int rc = TlsStartProtection(ctx, false); rc != TLS_OK) return rc;
  ctx->state = TLS_ST_WAIT_FINISHED;
  return TLS_OK;
}

int TlsParseFinished(TlsContext* ctx, const uint8_t* msg, uint32_t len) {
  if (ctx->state != TLS_ST_WAIT_FINISHED) return TLS_ERR_UNEXPECTED;
  if (int rc = TlsCheckFinished(ctx, TLS_SENDER_SERVER, msg + 4, len - 4); rc != TLS_OK) return rc;
  // A resumed session: the server finished first, the client's flight follows.
  ctx->state = ctx->resumed ? TLS_ST_SEND_CHANGE_CIPHER : TLS_ST_ESTABLISHED;
  return TLS_OK;
}

int TlsRecvHandshake(TlsContext* ctx) {
  for (;;) {
    const uint8_t* m = nullptr;
    uint32_t len = 0;
    uint8_t type = 0;
    if (int rc = TlsNextMessage(ctx, &m, &len, &type); rc != TLS_OK) return rc;
    int rc;
    if (type == TLS_ALERT) {
      if (len != 2) return TLS_ERR_ALERT_LENGTH;
      uint8_t alert[2] = {m[0], m[1]};
      TlsConsume(ctx, len);
      if ((rc = TlsHandleAlert(ctx, alert)) != TLS_OK) return rc;
      continue;
    }
    if (type == TLS_CHANGE_CIPHER_SPEC) {
      rc = TlsParseChangeCipherSpec(ctx, m, len);
      TlsConsume(ctx, len);
      return rc;
    }
    if (type != TLS_HANDSHAKE) return TLS_ERR_UNEXPECTED;
    if (m[0] == HS_HELLO_REQUEST) {  // skipped in any state, kept out of the transcript
      TlsConsume(ctx, len);
      continue;
    }
    if (len - 4 > kTlsMaxFragment) return TLS_ERR_MSG_TOO_LONG;
    switch (m[0]) {
      case HS_SERVER_HELLO: rc = TlsParseServerHello(ctx, m, len); break;
      case HS_CERTIFICATE: rc = TlsParseCertificate(ctx, m, len); break;
      case HS_SERVER_KEY_EXCHANGE: rc = TlsParseServerKeyExchange(ctx, m, len); break;
      case HS_CERTIFICATE_REQUEST: rc = TlsParseCertificateRequest(ctx, m, len); break;
      case HS_SERVER_HELLO_DONE: rc = TlsParseServerHelloDone(ctx, m, len); break;
      case HS_FINISHED: rc = TlsParseFinished(ctx, m, len); break;
      default: rc = TLS_ERR_UNEXPECTED;
    }
    // The ServerHello adds itself when it starts the hashes.
    if (rc == TLS_OK && m[0] != HS_SERVER_HELLO) TlsTranscriptAdd(ctx, m, len);
    TlsConsume(ctx, len);
    return rc;
  }
}

int TlsSendCertificate(TlsContext* ctx) {
  if (ctx->certRequested) {
    if (ctx->version == TLS_SSL30 && ctx->ownCertSelected < 0) {
      if (int rc = TlsSendAlert(ctx, 1, 41); rc != TLS_OK) return rc;  // no_certificate
    } else {
      // The selected entry's certificates in the order of its text, each with a 3-byte length.
      uint8_t* const list = ctx->outBuf + kTlsHeaderLen + 4;
      const uint32_t space = kTlsMaxFragment - 4;
      uint32_t n = 3;
      if (ctx->ownCertSelected >= 0) {
        const TlsOwnCert& e = ctx->ownCerts[ctx->ownCertSelected];
        if (e.derLen > space - 3) return TLS_ERR_MSG_TOO_LONG;
        std::memcpy(list + 3, e.der, e.derLen);
        n += e.derLen;
      }
      Put24(list, n - 3);
      if (int rc = SendHandshake(ctx, HS_CERTIFICATE, n); rc != TLS_OK) return rc;
    }
  }
  ctx->state = TLS_ST_SEND_KEY_EXCHANGE;
  return TLS_OK;
}

int TlsSendClientKeyExchange(TlsContext* ctx) {
  uint8_t* const body = ctx->outBuf + kTlsHeaderLen + 4;
  const uint32_t space = kTlsMaxFragment - 4;
  uint32_t n = 0;
  if (ctx->keyExchange == TLS_KX_RSA) {
    if (ctx->peerKeyType != 1) return TLS_ERR_NO_RSA_KEY;
    ctx->preMaster[0] = 3;
    ctx->preMaster[1] = 3;
    if (ctx->prng->read(ctx->prngState, ctx->preMaster + 2, 46) != 0) return TLS_ERR_NO_RNG;
    ctx->preMasterLen = 48;
    const uint32_t lenBytes = ctx->version == TLS_SSL30 ? 0 : 2;
    if (MpiByteLen(&ctx->peerRsa.N) + lenBytes > space) return TLS_ERR_MSG_TOO_LONG;
    uint32_t encLen = 0;
    if (int rc = RsaEncryptPremaster(ctx->prng, ctx->prngState, &ctx->peerRsa, ctx->preMaster, 48, body + lenBytes,
                                     &encLen);
        rc != 0)
      return rc;
    if (lenBytes) Put16(body, encLen);
    n = lenBytes + encLen;
  } else if (ctx->keyExchange == TLS_KX_ECDHE_RSA) {
    EcKey* k = &ctx->ecKey;
    if (int rc = EcKeyGenerate(k, ctx->prng, ctx->prngState); rc != 0) return rc;
    if (int rc = TlsWriteEcPoint(&k->grp, &k->Q, body, space, &n); rc != TLS_OK) return rc;
    uint32_t secretLen = sizeof ctx->preMaster;
    if (int rc = EcdhCalcSecret(k, ctx->preMaster, &secretLen); rc != 0) return rc;
    ctx->preMasterLen = secretLen;
  } else {
    return TLS_ERR_KX;
  }
  if (int rc = SendHandshake(ctx, HS_CLIENT_KEY_EXCHANGE, n); rc != TLS_OK) return rc;
  if (int rc = TlsDeriveKeys(ctx); rc != TLS_OK) return rc;
  ctx->state = ctx->certRequested && ctx->ownCertSelected >= 0 ? TLS_ST_SEND_CERT_VERIFY : TLS_ST_SEND_CHANGE_CIPHER;
  return TLS_OK;
}

int TlsSendCertificateVerify(TlsContext* ctx) {
  if (ctx->ownCertSelected < 0) {
    ctx->state = TLS_ST_SEND_CHANGE_CIPHER;
    return TLS_OK;
  }
  const TlsOwnCert& e = ctx->ownCerts[ctx->ownCertSelected];
  if (e.keyType != 1) return TLS_ERR_SIG_ALG;
  RsaKey key;
  RsaKeyInit(&key);
  int rc = PemReadRsaKey(e.key, e.keyLen, &key);
  uint8_t* const body = ctx->outBuf + kTlsHeaderLen + 4;
  const uint32_t space = kTlsMaxFragment - 4;
  uint8_t digest[kHashDigestMaxSize + 20];
  uint32_t n = 0, sigLen = 0;
  if (rc == 0 && MpiByteLen(&key.N) + 4 > space) rc = TLS_ERR_MSG_TOO_LONG;
  if (rc == 0 && ctx->version >= TLS_TLS12) {
    // The transcript hash the server's list and ours share, signed with PKCS #1 v1.5.
    const HashDesc* h = TlsHashOfId(ctx->sigHashId);
    rc = h ? TlsFinishHash(ctx, h, nullptr, digest) : TLS_ERR_SIG_ALG;
    if (rc == 0) rc = RsaSignPkcs1(&key, h, digest, body + 4, &sigLen);
    body[0] = uint8_t(ctx->sigHashId);
    body[1] = 1;
    Put16(body + 2, sigLen);
    n = 4 + sigLen;
  } else if (rc == 0) {
    rc = TlsFinishHash(ctx, &HASH_DESC_MD5, nullptr, digest);
    if (rc == 0) rc = TlsFinishHash(ctx, &HASH_DESC_SHA1, nullptr, digest + 16);
    if (rc == 0) rc = TlsRsaSignRaw(&key, digest, body + 2, space - 2, &sigLen);
    Put16(body, sigLen);
    n = 2 + sigLen;
  }
  OPENSSL_cleanse(digest, sizeof digest);
  RsaKeyFree(&key);
  if (rc != 0) return rc;
  if ((rc = SendHandshake(ctx, HS_CERTIFICATE_VERIFY, n)) != TLS_OK) return rc;
  ctx->state = TLS_ST_SEND_CHANGE_CIPHER;
  return TLS_OK;
}

int TlsSendChangeCipherSpec(TlsContext* ctx) {
  ctx->outBuf[kTlsHeaderLen] = 1;
  if (int rc = TlsWriteRecord(ctx, 1, TLS_CHANGE_CIPHER_SPEC); rc != TLS_OK) return rc;
  if (int rc = TlsStartProtection(ctx, true); rc != TLS_OK) return rc;
  ctx->state = TLS_ST_SEND_FINISHED;
  return TLS_OK;
}

int TlsSendFinished(TlsContext* ctx) {
  if (int rc = TlsComputeFinished(ctx, TLS_SENDER_CLIENT); rc != TLS_OK) return rc;
  std::memcpy(ctx->outBuf + kTlsHeaderLen + 4, ctx->verifyData, ctx->verifyLen);
  if (int rc = SendHandshake(ctx, HS_FINISHED, ctx->verifyLen); rc != TLS_OK) return rc;
  ctx->state = ctx->resumed ? TLS_ST_ESTABLISHED : TLS_ST_WAIT_CHANGE_CIPHER;
  return TLS_OK;
}

int TlsHandshake(TlsContext* ctx) {
  if (!ctx) return TLS_ERR_ARG;
  while (ctx->state != TLS_ST_ESTABLISHED) {
    int rc;
    switch (ctx->state) {
      case TLS_ST_SEND_CLIENT_HELLO: rc = TlsSendClientHello(ctx); break;
      case TLS_ST_WAIT_SERVER_HELLO:
      case TLS_ST_WAIT_CERTIFICATE:
      case TLS_ST_WAIT_KEY_EXCHANGE:
      case TLS_ST_WAIT_CERT_REQ_OR_DONE:
      case TLS_ST_WAIT_DONE:
      case TLS_ST_WAIT_CHANGE_CIPHER:
      case TLS_ST_WAIT_FINISHED: rc = TlsRecvHandshake(ctx); break;
      case TLS_ST_SEND_CERTIFICATE: rc = TlsSendCertificate(ctx); break;
      case TLS_ST_SEND_KEY_EXCHANGE: rc = TlsSendClientKeyExchange(ctx); break;
      case TLS_ST_SEND_CERT_VERIFY: rc = TlsSendCertificateVerify(ctx); break;
      case TLS_ST_SEND_CHANGE_CIPHER: rc = TlsSendChangeCipherSpec(ctx); break;
      case TLS_ST_SEND_FINISHED: rc = TlsSendFinished(ctx); break;
      case TLS_ST_FAILED: return TLS_ERR_HANDSHAKE;
      default: rc = TLS_ERR_STATE;
    }
    if (rc != TLS_OK) {
      // An alert received leaves the context failed: nothing more is sent.
      if (ctx->state != TLS_ST_FAILED) TlsFatalError(ctx, rc);
      ctx->state = TLS_ST_FAILED;
      RsaKeyFree(&ctx->peerRsa);
      RsaKeyInit(&ctx->peerRsa);
      return rc;
    }
  }
  return TLS_OK;
}

int TlsConnect(TlsContext* ctx) {
  if (!ctx || ctx->endpoint != 0) return TLS_ERR_ARG;
  if (!ctx->prng || !ctx->prngState) return TLS_ERR_NO_RNG;
  ctx->state = TLS_ST_SEND_CLIENT_HELLO;
  return TlsHandshake(ctx);
}
