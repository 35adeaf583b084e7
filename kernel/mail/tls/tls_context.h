#pragma once
// The TLS client's connection record and its lower half: the cipher-suite table, the record
// layer (SSL 3.0 to TLS 1.2), handshake-message reading, key derivation, Finished and alerts.
// One context per connection, used by one thread.
#include <cstdint>

#include "kernel/mail/crypto/cipher.h"
#include "kernel/mail/crypto/dh_dsa.h"
#include "kernel/mail/crypto/ec.h"
#include "kernel/mail/crypto/hash.h"
#include "kernel/mail/crypto/hmac.h"
#include "kernel/mail/crypto/rsa.h"
#include "kernel/mail/crypto/yarrow.h"

// Result numbers of the TLS client (the mail client's shared number space).
enum TlsCode : int {
  TLS_OK = 0,
  TLS_ERR_KEY_BLOCK = 1,
  TLS_ERR_ARG = 2,
  TLS_ERR_NO_MEM = 100,
  TLS_ERR_VERSION = 104,
  TLS_ERR_NOT_ESTABLISHED = 113,
  TLS_ERR_SOCKET = 116,
  TLS_ERR_ALERT_LENGTH = 136,
  TLS_ERR_CIPHER_MODE = 150,
  TLS_ERR_SIG_ALG = 153,
  TLS_ERR_MSG_TOO_LONG = 156,
  TLS_ERR_UNEXPECTED = 204,
  TLS_ERR_NO_RNG = 220,
  TLS_ERR_SEND = 223,
  TLS_ERR_RECV = 224,
  TLS_ERR_DECRYPT = 226,
  TLS_ERR_BAD_MAC = 227,
  TLS_ERR_OVERFLOW = 228,
  TLS_ERR_HANDSHAKE = 229,
  TLS_ERR_BAD_CERT = 231,
  TLS_ERR_DECODE = 235,
  TLS_ERR_ILLEGAL = 237,
  TLS_ERR_CLOSED = 214,
  TLS_ERR_NO_RSA_KEY = 133,
  TLS_ERR_KX = 152,
  TLS_ERR_STATE = 130,
  TLS_ERR_UNKNOWN_CA = 234,
};

enum TlsState : int32_t {
  TLS_ST_CREATED = 0,
  TLS_ST_SEND_CLIENT_HELLO = 1,
  TLS_ST_WAIT_SERVER_HELLO = 2,
  TLS_ST_WAIT_CERTIFICATE = 3,
  TLS_ST_WAIT_KEY_EXCHANGE = 4,
  TLS_ST_WAIT_CERT_REQ_OR_DONE = 5,
  TLS_ST_WAIT_DONE = 6,
  TLS_ST_SEND_CERTIFICATE = 7,
  TLS_ST_SEND_KEY_EXCHANGE = 8,
  TLS_ST_SEND_CERT_VERIFY = 9,
  TLS_ST_SEND_CHANGE_CIPHER = 10,
  TLS_ST_SEND_FINISHED = 11,
  TLS_ST_WAIT_CHANGE_CIPHER = 12,
  TLS_ST_WAIT_FINISHED = 13,
  TLS_ST_ESTABLISHED = 14,
  TLS_ST_CLOSED = 15,
  TLS_ST_FAILED = 16,
};

enum TlsRecordType : uint8_t {
  TLS_CHANGE_CIPHER_SPEC = 20,
  TLS_ALERT = 21,
  TLS_HANDSHAKE = 22,
  TLS_APPLICATION_DATA = 23,
};

enum TlsKeyExchange : uint32_t { TLS_KX_RSA = 1, TLS_KX_ECDHE_RSA = 8 };
enum TlsCipherMode : uint32_t { TLS_MODE_STREAM = 0, TLS_MODE_CBC = 2 };
enum TlsSender : uint32_t { TLS_SENDER_CLIENT = 0, TLS_SENDER_SERVER = 1 };

constexpr uint16_t TLS_SSL30 = 0x0300;
constexpr uint16_t TLS_TLS10 = 0x0301;
constexpr uint16_t TLS_TLS11 = 0x0302;
constexpr uint16_t TLS_TLS12 = 0x0303;

constexpr uint32_t kTlsHeaderLen = 5;
constexpr uint32_t kTlsMaxFragment = 16384;
constexpr uint32_t kTlsOutBufSize = 16902;  // header, data, explicit IV, MAC and padding
constexpr uint32_t kTlsInBufSize = 16896;
constexpr uint32_t kTlsKeyBlockMax = 192;
constexpr int kTlsSuiteCount = 12;
constexpr uint32_t kTlsMaxOwnCerts = 3;

struct TlsCipherSuite {
  uint32_t id;
  const char* name;
  uint32_t keyExchange;
  const CipherDesc* cipher;
  uint32_t mode;
  const HashDesc* macHash;
  const HashDesc* prfHash;  // the TLS 1.2 suites only
  uint8_t macKeyLen, keyLen, ivLen, explicitIvLen, zero, verifyLen;
};
extern const TlsCipherSuite TlsCipherSuiteTable[kTlsSuiteCount];

struct TlsOwnCert {
  const char* cert;
  uint32_t certLen;
  const char* key;
  uint32_t keyLen;
  uint32_t keyType;  // 1 RSA, 2 DSA, 64 EC
  uint32_t sigAlg;   // signature algorithm id of TLS 1.2 (1 RSA, 2 DSA, 3 ECDSA)
  const uint8_t* issuer;  // the certificate's issuer name (DER), as a CertificateRequest lists it
  uint32_t issuerLen;
  uint8_t* der;  // the chain as a Certificate message lists it (from the pool); issuer points in
  uint32_t derLen, derSize;
};

// A session as TlsGetSession gives it and TlsSetSession takes it back; the server-side cache
// keeps these 92-byte entries with the tick count they were stored at.
struct TlsSession {
  uint8_t id[32];
  uint32_t idLen;
  uint16_t suite;
  uint8_t compression;
  uint8_t reserved;
  uint8_t master[48];
  uint32_t storedMs;
};
static_assert(sizeof(TlsSession) == 92);

struct TlsSessionCache {
  TlsSession* entries;
  uint32_t capacity;
};

// Room for the context of any cipher of the table.
struct TlsCipherCtxBuf {
  alignas(16) uint8_t bytes[512];
};

struct TlsContext {
  int32_t state;
  int32_t socket;
  uint32_t endpoint;  // 0 client
  const PrngDesc* prng;
  void* prngState;
  const uint16_t* suiteList;  // none: every suite of the table
  uint32_t suiteCount;
  char* hostName;      // lower-case copies from the pool
  char* expectedName;
  const char* caCerts;
  uint32_t caCertsLen;
  TlsOwnCert ownCerts[kTlsMaxOwnCerts];
  uint32_t ownCertCount;
  int32_t ownCertSelected;  // -1 none
  DhCtx dh;
  uint32_t peerKeyType;  // 1 RSA, 2 DSA, 64 EC
  RsaKey peerRsa;
  DsaKey peerDsa;
  EcKey ecKey;  // group and peer point; the own pair of an ECDHE exchange
  uint16_t version;
  // Session
  uint8_t sessionId[32];
  uint32_t sessionIdLen;
  uint32_t resumed;
  uint16_t suiteId;
  uint8_t compression;
  uint8_t masterSecret[48];
  TlsSessionCache* sessionCache;
  uint32_t sessionSet;  // TlsSetSession gave an id and master secret to resume
  uint32_t certRequested;
  uint32_t sigHashId;
  uint8_t randoms[64];  // client random, then server random
  uint8_t preMaster[256];
  uint32_t preMasterLen;
  // Parameters of the agreed suite
  uint32_t keyExchange;
  const CipherDesc* cipher;
  uint32_t mode;
  const HashDesc* prfHash;
  uint32_t macKeyLen, keyLen, ivLen, explicitIvLen, verifyLen;
  Ssl3MacConn mac;  // MAC hash and MAC key length, read by the SSL 3.0 MAC too
  // Keys and protection
  uint8_t keyBlock[kTlsKeyBlockMax];
  uint32_t keyBlockLen;
  uint8_t *writeMacKey, *readMacKey, *writeKey, *readKey, *writeIv, *readIv;
  TlsCipherCtxBuf writeCipher, readCipher;
  uint32_t writeProtect, readProtect;
  uint8_t writeSeq[8], readSeq[8];
  HmacCtx hmac;
  // Transcript
  uint32_t transcriptStarted;
  const HashDesc* transcriptPrf;  // TLS 1.2: the hash of the PRF
  Md5Ctx transcriptMd5;
  Sha1Ctx transcriptSha1;
  HashCtxBuf transcriptPrfCtx;
  HashCtxBuf finishScratch;
  uint8_t verifyData[36];
  // Records
  uint8_t* outBuf;
  uint8_t* inBuf;
  uint8_t inType;
  uint32_t inAvail;
  uint32_t inOffset;
  uint32_t inFill;
  // Client handshake
  uint32_t helloLen;    // the ClientHello left in the output buffer until ServerHello
  uint16_t minVersion;  // lowest version the server may choose (0: TLS 1.0)
  uint32_t allowMd5;    // MD5 signatures (signature_algorithms, ServerKeyExchange, chain)
};

// Context and buffers from the kernel pool; null when any allocation fails (all freed).
TlsContext* TlsInit();
// close_notify when established or closed, then every libcrypto context released, secrets
// cleansed, the context zero-filled and given back. Null is ignored.
void TlsFree(TlsContext* ctx);

// The suite table
int TlsSelectSuite(TlsContext* ctx, uint32_t suiteId);
const TlsCipherSuite* TlsFindSuite(uint32_t suiteId);

// Records
void TlsIncrementCounter(uint8_t counter[8]);
int TlsSockSend(TlsContext* ctx, const uint8_t* bytes, uint32_t len);
// SockRecv's result: bytes, 0 after its time-out, -1 on an error.
int32_t TlsSockRecv(TlsContext* ctx, uint8_t* buffer, uint32_t len);
// The payload stands after the header space of the output buffer.
int TlsWriteRecord(TlsContext* ctx, uint32_t length, uint8_t type);
int TlsWriteHandshake(TlsContext* ctx, uint32_t length, uint8_t type);
int TlsReadRecordRaw(TlsContext* ctx, uint8_t* buffer, uint32_t space, uint32_t* outLen, uint8_t* outType);
// The next message of the input buffer (a whole handshake message with its 4-byte header,
// the ChangeCipherSpec byte, the alert, or all application data), reading records as needed.
// It stays in the buffer until the caller marks what it used with TlsConsume.
int TlsNextMessage(TlsContext* ctx, const uint8_t** msg, uint32_t* len, uint8_t* type);
void TlsConsume(TlsContext* ctx, uint32_t len);
int TlsWrite(TlsContext* ctx, const uint8_t* bytes, uint32_t len);
// Keys the cipher of one direction from the key block, starts its sequence number at 0 and
// switches its protection on (sending or receiving ChangeCipherSpec).
int TlsStartProtection(TlsContext* ctx, bool write);

// Key derivation, transcript and Finished
int TlsPrf10(const uint8_t* secret, uint32_t secretLen, const char* label, const uint8_t* seed, uint32_t seedLen,
             uint8_t* out, uint32_t outLen);
int TlsPrf12(const HashDesc* hash, const uint8_t* secret, uint32_t secretLen, const char* label, const uint8_t* seed,
             uint32_t seedLen, uint8_t* out, uint32_t outLen);
int TlsDeriveKeys(TlsContext* ctx);
int TlsStartTranscript(TlsContext* ctx);
void TlsTranscriptAdd(TlsContext* ctx, const uint8_t* data, uint32_t len);
// Finishes a copy of the transcript hash `hash` (MD5, SHA-1 or the PRF hash) into out; with
// SSL 3.0 by its Finished construction, the sender text ("CLNT", "SRVR") when not null.
int TlsFinishHash(TlsContext* ctx, const HashDesc* hash, const char* sender, uint8_t* out);
int TlsComputeFinished(TlsContext* ctx, uint32_t sender);
// The peer's verify data against the one expected of `sender`, in constant time: 0, 235 for
// another length, 226 for other bytes.
int TlsCheckFinished(TlsContext* ctx, uint32_t sender, const uint8_t* got, uint32_t gotLen);

// Alerts
int TlsSendAlert(TlsContext* ctx, uint8_t level, uint8_t description);
// The alert description of an error, or -1 for the errors that send none.
int TlsAlertOfError(int error);
void TlsFatalError(TlsContext* ctx, int error);
int TlsHandleAlert(TlsContext* ctx, const uint8_t alert[2]);

// Codecs of the key exchanges: `used` gets the bytes read or written; too short: 235.
int TlsReadMpi(const uint8_t* in, uint32_t avail, Mpi* x, uint32_t* used);
int TlsWriteMpi(const Mpi* x, uint8_t* out, uint32_t space, uint32_t* used);
int TlsReadEcPoint(const EcGroup* g, EcPoint* p, const uint8_t* in, uint32_t avail, uint32_t* used);
int TlsWriteEcPoint(const EcGroup* g, const EcPoint* p, uint8_t* out, uint32_t space, uint32_t* used);

// The 36-byte MD5 + SHA-1 digest in a type-1 block of the modulus length, signed or checked
// whole (226 for any difference).
int TlsRsaSignRaw(const RsaKey* key, const uint8_t digest[36], uint8_t* out, uint32_t space, uint32_t* outLen);
int TlsRsaVerifyRaw(const RsaKey* key, const uint8_t digest[36], const uint8_t* sig, uint32_t sigLen);
// DSA and ECDSA signatures in their DER form.
int TlsDsaSignDer(const PrngDesc* prng, void* prngState, const DsaKey* key, const uint8_t* digest, uint32_t digestLen,
                  uint8_t* out, uint32_t space, uint32_t* outLen);
int TlsDsaVerifyDer(const DsaKey* key, const uint8_t* digest, uint32_t digestLen, const uint8_t* der, uint32_t derLen);
int TlsEcdsaSignDer(const PrngDesc* prng, void* prngState, const EcKey* key, const uint8_t* digest,
                    uint32_t digestLen, uint8_t* out, uint32_t space, uint32_t* outLen);
int TlsEcdsaVerifyDer(const EcKey* key, const EcPoint* pub, const uint8_t* digest, uint32_t digestLen,
                      const uint8_t* der, uint32_t derLen);

// The CertificateVerify hash id (4 SHA-256, 2 SHA-1) of the first RSA pair in the server's
// list whose hash runs in the transcript; 0 when none.
uint32_t TlsChooseSigHash(const uint8_t* pairs, uint32_t len);
// 1 when the entry's key type is among the certificate types, its signature algorithm among
// the pairs (TLS 1.2; pairs may be null before) and the issuer of its certificate or of one
// further up its chain among the names (each with a 2-byte length; an empty list takes any).
int TlsOwnCertMatches(const TlsOwnCert* entry, const uint8_t* types, uint32_t typesLen, const uint8_t* pairs,
                      uint32_t pairsLen, const uint8_t* names, uint32_t namesLen);
// The first of the peer's named curves (2-byte ids) among 19, 21, 23, 24; 0 when none.
uint32_t TlsChooseCurve(const uint8_t* curves, uint32_t len);
