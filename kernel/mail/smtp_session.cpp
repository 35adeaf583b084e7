// SmtpSession: the SMTP dialogue from the greeting to QUIT, the reply reader, the EHLO offers
// and the two AUTH methods.
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "kernel/mail/crypto/base64.h"
#include "kernel/mail/mail_socket.h"
#include "kernel/mail/mail_text.h"
#include "kernel/mail/smtp.h"
#include "kernel/mail/tls/tls_client.h"
#include "kernel/mem_pool.h"
#include "kernel/run_log.h"
#include "platform/time.h"

namespace mail {
namespace {

constexpr uint32_t kLineText = kSmtpLineSize - 1;

// The offer without RC4 as the TLS client makes it, then the RC4 suites when a setting asks.
constexpr uint16_t kOfferWithRc4[] = {0xC013, 0xC014, 0xC027, 0x002F, 0x0035, 0x003C,
                                      0x003D, 0xC012, 0x000A, 0xC011, 0x0005, 0x0004};

bool Is2xx(int code) { return code >= 200 && code <= 299; }

// An address that would end its command line or open another: CR, LF, '<', '>' or any
// other control character.
bool UnsafeAddress(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p < 0x20 || *p == 0x7F || *p == '<' || *p == '>') return true;
  return false;
}

int SendCmdExpect2xx(SmtpConn* conn, const char* command, int failure, SmtpLineFn callback = nullptr) {
  int code = 0;
  const int rc = SmtpSendCmd(conn, command, &code, callback);
  if (rc != SMTP_OK) return rc;
  return Is2xx(code) ? SMTP_OK : failure;
}

int StartTls(SmtpConn* conn, const SmtpAccount* account, const MailReq* req) {
  conn->tls = TlsInit();
  if (!conn->tls) return SMTP_ERR_NO_MEM;
  TlsContext* t = conn->tls;
  if (TlsSetSocket(t, conn->socket) != 0 || TlsSetRng(t, account->prng, account->prngState) != 0)
    return SMTP_ERR_NO_TLS_PARTS;
  if (account->caCerts) TlsSetCaCerts(t, account->caCerts, account->caCertsLen);
  char host[256];
  CopyReqText(host, sizeof host, req->host, req->hostLen);
  // The expected name for the certificate check, and server_name too: a server with several
  // names shows the certificate of the one asked for.
  int rc = TlsSetHostName(t, host);
  if (rc == 0) rc = TlsSetExpectedName(t, host);
  if (rc != 0) return rc;
  TlsSetMinVersion(t, account->config.tlsMinVersion);
  TlsSetAllowMd5(t, account->config.tlsAllowMd5 ? 1 : 0);
  if (account->config.tlsAllowRc4) TlsSetSuites(t, kOfferWithRc4, sizeof kOfferWithRc4 / sizeof kOfferWithRc4[0]);
  return TlsConnect(t);
}

bool TlsUp(const SmtpConn* conn) { return conn->tls && conn->tls->state == TLS_ST_ESTABLISHED; }

int Authenticate(SmtpConn* conn, const SmtpAccount* account) {
  if (!conn->offerLogin && !conn->offerPlain) return SMTP_OK;
  // An account without a user name has nothing to log in with: a server that offers AUTH but
  // does not insist takes the mail without it.
  if (!account->user[0]) return SMTP_OK;
  // Base64 hides nothing: credentials go only over TLS unless the setting allows otherwise.
  if (!TlsUp(conn) && !account->config.allowPlainAuth) {
    kernel::WriteRunLog(u"SMTP: AUTH skipped on a connection without TLS (MailAllowPlainAuth is 0)");
    return SMTP_OK;
  }
  if (conn->offerLogin) return SmtpAuthLogin(conn, account);
  return SmtpAuthPlain(conn, account);
}

int Dialogue(SmtpConn* conn, SmtpAccount* account, SmtpMessage* message, MailReq* req) {
  const bool implicitTls = req->port == kSmtpPort465;
  if (!implicitTls) {
    if (int rc = SendCmdExpect2xx(conn, nullptr, SMTP_ERR_NOT_2XX)) return rc;
    plat::Sleep(50);
    if (int rc = SendCmdExpect2xx(conn, "EHLO [127.0.0.1]\r\n", SMTP_ERR_NOT_2XX, ParseEhloReply)) return rc;
  }
  if (req->useTls || implicitTls) {
    if (!implicitTls)
      if (int rc = SendCmdExpect2xx(conn, "STARTTLS\r\n", SMTP_ERR_NOT_2XX)) return rc;
    if (int rc = StartTls(conn, account, req)) return rc;
    conn->offerLogin = conn->offerPlain = conn->offerCramMd5 = conn->offerStartTls = 0;
    plat::Sleep(50);
    if (implicitTls) {
      // The greeting first, so that every later reply meets its own command.
      if (int rc = SendCmdExpect2xx(conn, nullptr, SMTP_ERR_NOT_2XX)) return rc;
      if (int rc = SendCmdExpect2xx(conn, "EHLO ME\r\n", SMTP_ERR_NOT_2XX)) return rc;
    }
    if (int rc = SendCmdExpect2xx(conn, "EHLO [127.0.0.1]\r\n", SMTP_ERR_NOT_2XX, ParseEhloReply)) return rc;
  }
  if (int rc = Authenticate(conn, account)) return rc;
  if (UnsafeAddress(message->sender)) return SMTP_ERR_REFUSED;
  std::snprintf(conn->line, sizeof conn->line, "MAIL FROM:<%s>\r\n", message->sender);
  if (int rc = SendCmdExpect2xx(conn, conn->line, SMTP_ERR_REFUSED)) return rc;
  for (int i = 0; i < message->recipientSlots; ++i) {
    const char* to = message->recipients[i];
    if (!to[0]) continue;
    if (UnsafeAddress(to)) return SMTP_ERR_NOT_2XX;
    std::snprintf(conn->line, sizeof conn->line, "RCPT TO:<%s>\r\n", to);
    if (int rc = SendCmdExpect2xx(conn, conn->line, SMTP_ERR_NOT_2XX)) return rc;
  }
  return SmtpSendHeaders(conn, message, req);
}

}  // namespace

int SmtpWrite(SmtpConn* conn, const void* bytes, uint32_t length) {
  if (conn->tls) return TlsWrite(conn->tls, static_cast<const uint8_t*>(bytes), length);
  return SockSendAll(conn->socket, bytes, static_cast<int32_t>(length)) == static_cast<int32_t>(length) ? SMTP_OK
                                                                                                       : SMTP_ERR_SEND;
}

int SmtpRead(SmtpConn* conn, void* buffer, uint32_t size, uint32_t* outLen) {
  *outLen = 0;
  if (conn->tls) {
    uint32_t n = 0;
    const int rc = TlsRead(conn->tls, conn->readBuf, &n);
    if (rc != 0) return rc;
    if (n > size) return SMTP_ERR_REPLY;  // the line does not fit the line buffer
    std::memcpy(buffer, conn->readBuf, n);
    *outLen = n;
    return SMTP_OK;
  }
  const int32_t got = SockRecv(conn->socket, buffer, static_cast<int32_t>(size));
  if (got < 0) return SMTP_ERR_RECV;
  *outLen = static_cast<uint32_t>(got);
  return SMTP_OK;
}

int SmtpSendCmd(SmtpConn* conn, const char* command, int* code, SmtpLineFn callback) {
  if (command) {
    if (int rc = SmtpWrite(conn, command, static_cast<uint32_t>(std::strlen(command)))) return rc;
  }
  // A reply may come in pieces: an unfinished line waits at the buffer's start for the rest.
  uint32_t have = 0;
  for (int reads = 0; reads < kSmtpReadsPerReply; ++reads) {
    uint32_t got = 0;
    if (int rc = SmtpRead(conn, conn->line + have, kLineText - have, &got)) return rc;
    if (got == 0) return SMTP_ERR_REPLY;  // the receive timed out
    have += got;
    conn->line[have] = '\0';
    uint32_t start = 0;
    for (;;) {
      char* lineAt = conn->line + start;
      char* lf = static_cast<char*>(std::memchr(lineAt, '\n', have - start));
      if (!lf) break;
      start = static_cast<uint32_t>(lf - conn->line) + 1;
      *lf = '\0';
      char* text = TrimSpaces(lineAt);
      if (!*text) continue;
      const size_t len = std::strlen(text);
      if (len < 3 || !IsDigit(text[0]) || !IsDigit(text[1]) || !IsDigit(text[2]) ||
          (len > 3 && text[3] != ' ' && text[3] != '-'))
        return SMTP_ERR_REPLY;
      *code = static_cast<int>(ParseDecimal(text));
      if (callback) {
        char copy[kSmtpCallbackLine + 1];
        CopyTextBounded(copy, text, sizeof copy);
        if (int rc = callback(conn, copy, *code)) return rc;
      }
      if (len == 3 || text[3] != '-') return SMTP_OK;
    }
    std::memmove(conn->line, conn->line + start, have - start);
    have -= start;
    if (have >= kLineText) return SMTP_ERR_REPLY;  // a line longer than the buffer
  }
  return SMTP_ERR_REPLY_READS;
}

int ParseEhloReply(SmtpConn* conn, const char* line, int) {
  if (std::strlen(line) < 4) return 0;
  const char* rest = line + 4;
  if (std::strstr(rest, "AUTH")) {
    if (std::strstr(rest, "LOGIN")) conn->offerLogin = 1;
    else if (std::strstr(rest, "PLAIN")) conn->offerPlain = 1;
    else if (std::strstr(rest, "CRAM-MD5")) conn->offerCramMd5 = 1;
  } else if (std::strstr(rest, "STARTTLS")) {
    conn->offerStartTls = 1;
  }
  return 0;
}

int SmtpAuthLogin(SmtpConn* conn, const SmtpAccount* account) {
  int code = 0;
  if (int rc = SmtpSendCmd(conn, "AUTH LOGIN\r\n", &code, nullptr)) return rc;
  if (code >= 500 && code <= 599) return SMTP_ERR_REFUSED;
  for (const char* secret : {account->user, account->password}) {
    uint8_t encoded[4 * ((sizeof account->user + 2) / 3) + 3];
    Base64Encode(reinterpret_cast<const uint8_t*>(secret), static_cast<uint32_t>(std::strlen(secret)), encoded);
    std::snprintf(conn->line, sizeof conn->line, "%s\r\n", reinterpret_cast<const char*>(encoded));
    OPENSSL_cleanse(encoded, sizeof encoded);
    const int rc = SmtpSendCmd(conn, conn->line, &code, nullptr);
    if (rc != SMTP_OK) return rc;
    if (code >= 500 && code <= 599) return SMTP_ERR_REFUSED;
  }
  return SMTP_OK;
}

int SmtpAuthPlain(SmtpConn* conn, const SmtpAccount* account) {
  uint8_t credentials[3 * 64];
  const size_t userLen = std::strlen(account->user), passLen = std::strlen(account->password);
  size_t n = 0;
  std::memcpy(credentials + n, account->user, userLen), n += userLen;
  credentials[n++] = 0;
  std::memcpy(credentials + n, account->user, userLen), n += userLen;
  credentials[n++] = 0;
  std::memcpy(credentials + n, account->password, passLen), n += passLen;
  uint8_t encoded[4 * sizeof credentials / 3 + 1];  // 256 characters and the NUL at most
  Base64Encode(credentials, static_cast<uint32_t>(n), encoded);
  OPENSSL_cleanse(credentials, sizeof credentials);
  char command[sizeof encoded + 16];
  std::snprintf(command, sizeof command, "AUTH PLAIN %s\r\n", reinterpret_cast<const char*>(encoded));
  OPENSSL_cleanse(encoded, sizeof encoded);
  int code = 0;
  const int rc = SmtpSendCmd(conn, command, &code, nullptr);
  OPENSSL_cleanse(command, sizeof command);
  if (rc != SMTP_OK) return rc;
  return Is2xx(code) ? SMTP_OK : SMTP_ERR_REFUSED;
}

int SmtpSession(SmtpAccount* account, SmtpMessage* message, MailReq* req) {
  SmtpConn* conn = static_cast<SmtpConn*>(GetMem(sizeof(SmtpConn)));
  if (!conn) {
    SockClose(MailSocket());
    return SMTP_ERR_NO_MEM;
  }
  std::memset(conn, 0, sizeof *conn);
  int rc = SMTP_OK;
  conn->socket = ConnectWithTimeout(static_cast<uint32_t>(req->serverAddr), static_cast<uint16_t>(req->port));
  if (conn->socket <= 0) {
    rc = SMTP_ERR_CONNECT;
  } else {
    plat::Sleep(200);
    rc = Dialogue(conn, account, message, req);
    if (rc == SMTP_OK || rc == SMTP_ERR_REFUSED || rc == SMTP_ERR_NOT_2XX || rc == SMTP_ERR_REPLY_READS ||
        rc == TLS_ERR_UNEXPECTED) {
      int code = 0;
      SmtpSendCmd(conn, "QUIT\r\n", &code, nullptr);
    }
  }
  TlsFree(conn->tls);
  SockClose(MailSocket());
  OPENSSL_cleanse(conn, sizeof *conn);
  FreeMem(conn);
  return rc;
}

}  // namespace mail
