#include <cstring>

#include <openssl/crypto.h>

#include "kernel/mail/tls/tls_context.h"
#include "kernel/mem_pool.h"

namespace {

void* ZeroedMem(size_t n) {
  void* p = GetMem(n);
  if (p) std::memset(p, 0, n);
  return p;
}

void FreeCleansed(void* p, size_t n) {
  if (!p) return;
  OPENSSL_cleanse(p, n);
  FreeMem(p);
}

}  // namespace

TlsContext* TlsInit() {
  auto* ctx = static_cast<TlsContext*>(ZeroedMem(sizeof(TlsContext)));
  if (!ctx) return nullptr;
  ctx->version = TLS_SSL30;
  ctx->endpoint = 0;
  ctx->ownCertSelected = -1;
  DhInit(&ctx->dh);
  RsaKeyInit(&ctx->peerRsa);
  DsaKeyInit(&ctx->peerDsa);
  EcKeyInit(&ctx->ecKey);
  ctx->outBuf = static_cast<uint8_t*>(ZeroedMem(kTlsOutBufSize));
  ctx->inBuf = static_cast<uint8_t*>(ZeroedMem(kTlsInBufSize));
  if (!ctx->outBuf || !ctx->inBuf) {
    TlsFree(ctx);
    return nullptr;
  }
  return ctx;
}

void TlsFree(TlsContext* ctx) {
  if (!ctx) return;
  if ((ctx->state == TLS_ST_ESTABLISHED || ctx->state == TLS_ST_CLOSED) && ctx->outBuf) TlsSendAlert(ctx, 1, 0);
  HashRelease(&ctx->transcriptMd5);
  HashRelease(&ctx->transcriptSha1);
  HashRelease(&ctx->transcriptPrfCtx);
  HashRelease(&ctx->finishScratch);
  HashRelease(&ctx->mac.scratch);
  CipherRelease(&ctx->writeCipher);
  CipherRelease(&ctx->readCipher);
  HmacRelease(&ctx->hmac);
  DhFree(&ctx->dh);
  RsaKeyFree(&ctx->peerRsa);
  DsaKeyFree(&ctx->peerDsa);
  EcKeyFree(&ctx->ecKey);
  for (uint32_t i = 0; i < ctx->ownCertCount; ++i) FreeCleansed(ctx->ownCerts[i].der, ctx->ownCerts[i].derSize);
  if (ctx->hostName) FreeCleansed(ctx->hostName, std::strlen(ctx->hostName) + 1);
  if (ctx->expectedName) FreeCleansed(ctx->expectedName, std::strlen(ctx->expectedName) + 1);
  FreeCleansed(ctx->outBuf, kTlsOutBufSize);
  FreeCleansed(ctx->inBuf, kTlsInBufSize);
  // Master secret, pre-master secret, key block and verify data go with the record.
  FreeCleansed(ctx, sizeof *ctx);
}
