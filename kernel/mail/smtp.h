#pragma once
// The kernel's mail sender: one MailReq per call on the DLL task's thread, through an SMTP
// server in plain text, with STARTTLS or with TLS at once on port 465, AUTH LOGIN or PLAIN,
// and the MIME message of smtp_mime.cpp. One mail at a time: the generator, the recipient
// slots and the socket are single statics.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/mail/crypto/yarrow.h"
#include "kernel/mail/tls/tls_context.h"
#include "mail_req.h"

namespace mail {

// Result numbers of the mail sender (the mail client's shared number space).
enum SmtpCode : int {
  SMTP_OK = 0,
  SMTP_ERR_NO_TLS_PARTS = 2,  // the TLS context lacks its socket or generator; a failed seed draw
  SMTP_ERR_NO_MEM = 100,
  SMTP_ERR_REPLY = 105,
  SMTP_ERR_REFUSED = 106,
  SMTP_ERR_NOT_2XX = 107,
  SMTP_ERR_CONNECT = 110,
  SMTP_ERR_TLS_NOT_UP = 113,
  SMTP_ERR_SOCKET = 116,
  SMTP_ERR_REPLY_READS = 126,
  SMTP_ERR_HOST = 221,
  SMTP_ERR_SEND = 223,
  SMTP_ERR_RECV = 224,
};

constexpr uint32_t kSmtpPort465 = 465;
constexpr int kSmtpRecipientSlots = 4;
constexpr uint32_t kSmtpLineSize = 512;    // replies and commands; 511 bytes of text at most
constexpr int kSmtpReadsPerReply = 15;
constexpr uint32_t kSmtpCallbackLine = 99;  // characters of a reply line a callback sees

// The mail settings, read from the registry for each mail.
struct MailConfig {
  std::string caFile;            // MailCaFile: PEM file of trusted CAs; empty: the system bundle
  uint32_t allowPlainAuth = 0;   // MailAllowPlainAuth: AUTH also over a connection without TLS
  uint16_t tlsMinVersion = 0x0301;  // MailTlsMinVersion
  uint32_t tlsAllowRc4 = 0;      // MailTlsAllowRc4: RC4 suites offered (last)
  uint32_t tlsAllowMd5 = 0;      // MailTlsAllowMd5: MD5 signatures taken
};
MailConfig ReadMailConfig();

struct SmtpAccount {
  char user[64];
  char password[64];
  const PrngDesc* prng;
  YarrowState* prngState;
  const char* caCerts;  // PEM text, kept by the caller for the dialogue
  uint32_t caCertsLen;
  MailConfig config;
};

struct SmtpMessage {
  char displayName[48];
  char sender[64];
  char (*recipients)[112];  // the static slots
  int recipientSlots;
  char subject[64];
  char* mimeText;  // from the pool: the content headers and the encoded body
  uint32_t mimeLen;
};

// One per dialogue, from the kernel pool.
struct SmtpConn {
  int32_t socket;
  uint32_t offerLogin, offerPlain, offerCramMd5, offerStartTls;
  char line[kSmtpLineSize];  // commands and replies
  uint8_t readBuf[kSmtpLineSize];  // one TLS line read before it joins the reply
  TlsContext* tls;
};

// A text field of the request: taken only when its first byte is neither 0 nor 255, copied
// byte by byte with every zero byte dropped, cut to size - 1 bytes, NUL-terminated.
void CopyReqText(char* out, size_t size, const void* text, uintptr_t length);

using SmtpLineFn = int (*)(SmtpConn* conn, const char* line, int code);

int SendMail(MailReq* req);
int SmtpSession(SmtpAccount* account, SmtpMessage* message, MailReq* req);
int SmtpSendCmd(SmtpConn* conn, const char* command, int* code, SmtpLineFn callback);
int ParseEhloReply(SmtpConn* conn, const char* line, int code);
int SmtpAuthLogin(SmtpConn* conn, const SmtpAccount* account);
int SmtpAuthPlain(SmtpConn* conn, const SmtpAccount* account);
int SmtpWrite(SmtpConn* conn, const void* bytes, uint32_t length);
// At most `size` bytes: over TLS one line (or the part of it that fits).
int SmtpRead(SmtpConn* conn, void* buffer, uint32_t size, uint32_t* outLen);

// MIME (smtp_mime.cpp)
extern const char kMimeBoundary[];
// The standard alphabet with '=' fill, no line breaks: 4 * ceil(length / 3) characters and a NUL.
uint32_t Base64EncodeMime(char* output, const uint8_t* data, uint32_t length);
// The content headers and the body of the request into message->mimeText: 0 or 100.
int BuildMimeText(SmtpMessage* message, const MailReq* req);
int SmtpSendHeaders(SmtpConn* conn, const SmtpMessage* message, const MailReq* req);
int SmtpSendAttachment(SmtpConn* conn, const MailReq* req);

}  // namespace mail

// The kernel's mail sender handed to the DLL task: the result, also stored negated in the request.
int knSendMail(void* mailReq);
