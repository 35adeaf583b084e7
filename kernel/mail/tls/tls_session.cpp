// What the context holds beside the handshake itself: own certificates, Diffie-Hellman
// parameters, the session to resume, and the server side's session cache.
#include <cstring>

#include <openssl/crypto.h>

#include "kernel/mail/crypto/pem.h"
#include "kernel/mail/tls/tls_client.h"
#include "kernel/mem_pool.h"
#include "platform/time.h"

namespace {

constexpr uint8_t kOidRsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
constexpr uint8_t kOidDsa[] = {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01};
constexpr uint8_t kOidEc[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
constexpr uint32_t kSessionLifeMs = 3600000;

bool SpanIs(const X509Span& s, const uint8_t* oid, uint32_t len) {
  return s.p && s.len == len && std::memcmp(s.p, oid, len) == 0;
}

bool SameId(const TlsSession& e, const uint8_t* id, uint32_t idLen) {
  return e.idLen && e.idLen == idLen && std::memcmp(e.id, id, idLen) == 0;
}

void Clear(TlsSession* e) { OPENSSL_cleanse(e, sizeof *e); }

}  // namespace

int TlsOwnCertKeyType(TlsOwnCert* entry, const X509Cert* cert) {
  if (!entry || !cert) return TLS_ERR_ARG;
  // The TLS 1.2 signature algorithm follows the key: 1 RSA, 2 DSA, 3 ECDSA.
  if (SpanIs(cert->keyAlg, kOidRsa, sizeof kOidRsa)) {
    entry->keyType = 1, entry->sigAlg = 1;
  } else if (SpanIs(cert->keyAlg, kOidDsa, sizeof kOidDsa)) {
    entry->keyType = 2, entry->sigAlg = 2;
  } else if (SpanIs(cert->keyAlg, kOidEc, sizeof kOidEc)) {
    entry->keyType = 64, entry->sigAlg = 3;
  } else {
    return TLS_ERR_BAD_CERT;
  }
  return TLS_OK;
}

int TlsAddOwnCert(TlsContext* ctx, const char* cert, uint32_t certLen, const char* key, uint32_t keyLen) {
  if (!ctx || !cert || !certLen || !key || !keyLen) return TLS_ERR_ARG;
  if (ctx->ownCertCount >= kTlsMaxOwnCerts) return 101;
  // The certificates of the text as a Certificate message lists them: each DER with a
  // 3-byte length, the entry's own certificate first.
  TlsOwnCert e{};
  const char* text = cert;
  uint32_t left = certLen, derLen = 0, bufSize = 0, used = 0;
  uint8_t* der = nullptr;
  int rc;
  while ((rc = PemReadCert(&text, &left, &der, &bufSize, &derLen)) == 0) {
    if (derLen > kTlsMaxFragment || used + 3 + derLen > kTlsMaxFragment) {
      rc = TLS_ERR_MSG_TOO_LONG;
      break;
    }
    auto* grown = static_cast<uint8_t*>(GetMem(used + 3 + derLen));
    if (!grown) {
      rc = TLS_ERR_NO_MEM;
      break;
    }
    if (e.der) std::memcpy(grown, e.der, used);
    grown[used] = uint8_t(derLen >> 16), grown[used + 1] = uint8_t(derLen >> 8), grown[used + 2] = uint8_t(derLen);
    std::memcpy(grown + used + 3, der, derLen);
    if (e.der) FreeMem(e.der);
    e.der = grown;
    used += 3 + derLen;
  }
  if (der) FreeMem(der);
  auto fail = [&](int code) {
    if (e.der) FreeMem(e.der);
    return code;
  };
  if (rc != PEM_ERR_NO_MORE) return fail(rc);
  if (!e.der) return fail(TLS_ERR_BAD_CERT);
  e.derLen = e.derSize = used;
  X509Cert parsed{};
  const uint32_t firstLen = uint32_t(e.der[0]) << 16 | uint32_t(e.der[1]) << 8 | e.der[2];
  if ((rc = X509Parse(e.der + 3, firstLen, &parsed)) == 0) rc = TlsOwnCertKeyType(&e, &parsed);
  if (rc != 0) return fail(rc);
  e.cert = cert;
  e.certLen = certLen;
  e.key = key;
  e.keyLen = keyLen;
  e.issuer = parsed.issuer.whole.p;
  e.issuerLen = parsed.issuer.whole.len;
  ctx->ownCerts[ctx->ownCertCount++] = e;
  return TLS_OK;
}

int TlsSetDhParams(TlsContext* ctx, const char* pem, uint32_t len) {
  if (!ctx || !pem || !len) return TLS_ERR_ARG;
  return PemReadDhParams(pem, len, &ctx->dh.P, &ctx->dh.G);
}

int TlsSetSessionCache(TlsContext* ctx, TlsSessionCache* cache) {
  if (!ctx || !cache) return TLS_ERR_ARG;
  ctx->sessionCache = cache;
  return TLS_OK;
}

int TlsGetSession(const TlsContext* ctx, TlsSession* out) {
  if (!ctx || !out) return TLS_ERR_ARG;
  // Only a finished handshake has a master secret worth resuming.
  if (ctx->sessionIdLen == 0 || (ctx->state != TLS_ST_ESTABLISHED && ctx->state != TLS_ST_CLOSED)) return 1;
  std::memset(out, 0, sizeof *out);
  std::memcpy(out->id, ctx->sessionId, ctx->sessionIdLen);
  out->idLen = ctx->sessionIdLen;
  out->suite = ctx->suiteId;
  out->compression = ctx->compression;
  std::memcpy(out->master, ctx->masterSecret, 48);
  return TLS_OK;
}

int TlsSetSession(TlsContext* ctx, const TlsSession* in) {
  if (!ctx || !in) return TLS_ERR_ARG;
  if (in->idLen == 0 || in->idLen > 32) return 1;
  std::memcpy(ctx->sessionId, in->id, in->idLen);
  ctx->sessionIdLen = in->idLen;
  ctx->suiteId = in->suite;
  ctx->compression = in->compression;
  std::memcpy(ctx->masterSecret, in->master, 48);
  ctx->sessionSet = 1;
  return TLS_OK;
}

TlsSessionCache* TlsSessionCacheNew(uint32_t capacity) {
  if (capacity == 0 || capacity > 1u << 16) return nullptr;
  auto* c = static_cast<TlsSessionCache*>(GetMem(sizeof(TlsSessionCache)));
  if (!c) return nullptr;
  c->entries = static_cast<TlsSession*>(GetMem(sizeof(TlsSession) * capacity));
  if (!c->entries) {
    FreeMem(c);
    return nullptr;
  }
  std::memset(c->entries, 0, sizeof(TlsSession) * capacity);
  c->capacity = capacity;
  return c;
}

int TlsSessionCacheFind(TlsSessionCache* cache, const uint8_t* id, uint32_t idLen, TlsSession* out) {
  if (!cache || !id || !out) return TLS_ERR_ARG;
  const uint32_t now = plat::GetTickCount();
  for (uint32_t i = 0; i < cache->capacity; ++i) {
    TlsSession& e = cache->entries[i];
    if (!e.idLen) continue;
    if (now - e.storedMs > kSessionLifeMs) {
      Clear(&e);
      continue;
    }
    if (SameId(e, id, idLen)) {
      *out = e;
      return TLS_OK;
    }
  }
  return 1;
}

int TlsSessionCacheStore(TlsSessionCache* cache, const TlsSession* session) {
  if (!cache || !session || session->idLen == 0 || session->idLen > 32) return TLS_ERR_ARG;
  const uint32_t now = plat::GetTickCount();
  TlsSession* slot = nullptr;
  for (uint32_t i = 0; i < cache->capacity && !slot; ++i)
    if (SameId(cache->entries[i], session->id, session->idLen)) slot = &cache->entries[i];
  for (uint32_t i = 0; i < cache->capacity && !slot; ++i)
    if (!cache->entries[i].idLen) slot = &cache->entries[i];
  if (!slot) {
    slot = &cache->entries[0];
    for (uint32_t i = 1; i < cache->capacity; ++i)
      if (now - cache->entries[i].storedMs > now - slot->storedMs) slot = &cache->entries[i];
  }
  *slot = *session;
  slot->storedMs = now;
  return TLS_OK;
}

int TlsSessionCacheRemove(TlsSessionCache* cache, const uint8_t* id, uint32_t idLen) {
  if (!cache || !id) return TLS_ERR_ARG;
  for (uint32_t i = 0; i < cache->capacity; ++i)
    if (SameId(cache->entries[i], id, idLen)) {
      Clear(&cache->entries[i]);
      return TLS_OK;
    }
  return 1;
}

void TlsSessionCacheFree(TlsSessionCache* cache) {
  if (!cache) return;
  OPENSSL_cleanse(cache->entries, sizeof(TlsSession) * cache->capacity);
  FreeMem(cache->entries);
  FreeMem(cache);
}
