#pragma once
// The TLS client's operations: its settings, the handshake from ClientHello to Finished,
// line reads of application data, closing, and the look-ups of the suite table.
#include <cstdint>

#include "kernel/mail/crypto/x509.h"
#include "kernel/mail/tls/tls_context.h"

int TlsSetSocket(TlsContext* ctx, int32_t socket);
int TlsSetClient(TlsContext* ctx);
int TlsSetRng(TlsContext* ctx, const PrngDesc* prng, void* state);
// Lower-case copies from the pool. The host name goes into server_name (never an IP
// literal) and the certificate check; the expected name only into the check, and wins.
int TlsSetHostName(TlsContext* ctx, const char* name);
int TlsSetExpectedName(TlsContext* ctx, const char* name);
// The list is kept by reference; RC4 is offered only through it.
int TlsSetSuites(TlsContext* ctx, const uint16_t* list, uint32_t count);
int TlsSetCaCerts(TlsContext* ctx, const char* text, uint32_t len);
int TlsSetVersion(TlsContext* ctx, uint16_t version);
int TlsSetCompression(TlsContext* ctx, uint32_t method);
// Lowest version accepted from the server (0x0300..0x0303; TLS 1.0 when never set).
int TlsSetMinVersion(TlsContext* ctx, uint16_t version);
int TlsSetAllowMd5(TlsContext* ctx, int allow);

// An own certificate for a server's CertificateRequest: the certificate text (PEM, the
// certificate first, then its chain) and its key text, both kept by reference; 101 past 3.
int TlsAddOwnCert(TlsContext* ctx, const char* cert, uint32_t certLen, const char* key, uint32_t keyLen);
// Key type (1 RSA, 2 DSA, 64 EC) and signature algorithm of the entry's certificate; 231 for
// another key.
int TlsOwnCertKeyType(TlsOwnCert* entry, const X509Cert* cert);
int TlsSetDhParams(TlsContext* ctx, const char* pem, uint32_t len);
int TlsSetSessionCache(TlsContext* ctx, TlsSessionCache* cache);
// 0; 1 when the context holds no session (none to give, or an empty one given); 2 arguments.
int TlsGetSession(const TlsContext* ctx, TlsSession* out);
int TlsSetSession(TlsContext* ctx, const TlsSession* in);

// The server side's session cache: entries older than an hour are cleared as a lookup
// passes them. Find: 0 and the entry copied out, else 1; Store replaces the entry of the
// same id, else a free or the oldest one.
TlsSessionCache* TlsSessionCacheNew(uint32_t capacity);
int TlsSessionCacheFind(TlsSessionCache* cache, const uint8_t* id, uint32_t idLen, TlsSession* out);
int TlsSessionCacheStore(TlsSessionCache* cache, const TlsSession* session);
int TlsSessionCacheRemove(TlsSessionCache* cache, const uint8_t* id, uint32_t idLen);
void TlsSessionCacheFree(TlsSessionCache* cache);

int TlsConnect(TlsContext* ctx);
int TlsHandshake(TlsContext* ctx);
// One line (up to and with its line feed) or 511 bytes at most into buffer.
int TlsRead(TlsContext* ctx, uint8_t* buffer, uint32_t* outLen);
int TlsClose(TlsContext* ctx);

// The steps of the handshake
int TlsSendClientHello(TlsContext* ctx);
int TlsRecvHandshake(TlsContext* ctx);
int TlsParseServerHello(TlsContext* ctx, const uint8_t* body, uint32_t len);
int TlsParseCertificate(TlsContext* ctx, const uint8_t* body, uint32_t len);
int TlsParseServerKeyExchange(TlsContext* ctx, const uint8_t* body, uint32_t len);
int TlsParseCertificateRequest(TlsContext* ctx, const uint8_t* body, uint32_t len);
int TlsParseServerHelloDone(TlsContext* ctx, const uint8_t* body, uint32_t len);
int TlsParseChangeCipherSpec(TlsContext* ctx, const uint8_t* body, uint32_t len);
int TlsParseFinished(TlsContext* ctx, const uint8_t* body, uint32_t len);
int TlsSendCertificate(TlsContext* ctx);
int TlsSendClientKeyExchange(TlsContext* ctx);
int TlsSendCertificateVerify(TlsContext* ctx);
int TlsSendChangeCipherSpec(TlsContext* ctx);
int TlsSendFinished(TlsContext* ctx);

// Look-ups
int TlsNumSuites();
const char* TlsSuiteName(uint32_t suiteId);
int TlsSuiteSupported(uint32_t suiteId);
int TlsSuiteIsEcc(uint32_t suiteId);
const char* TlsGetVersionName(uint16_t version);
// The entry (its 2-byte type) of the extension, or null.
const uint8_t* TlsFindExtension(const uint8_t* block, uint32_t len, uint16_t type);
uint32_t TlsCurveIdOfOid(const uint8_t* oid, uint32_t len);
const EcCurveRec* TlsCurveOfId(uint32_t id);
const HashDesc* TlsHashOfId(uint32_t id);
