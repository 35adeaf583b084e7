// SendMail and knSendMail: the request's texts, the settings, the generator's seed, the
// socket and the server's address; the dialogue itself is SmtpSession's.
#include <openssl/crypto.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "kernel/mail/mail_socket.h"
#include "kernel/mail/smtp.h"
#include "kernel/mem_pool.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/time.h"
#include "task_binding.h"

namespace mail {
namespace {

constexpr char16_t kRegistryKey[] = u"HKLM\\Software\\Tavrel HMI Runtime";
// Debian's ca-certificates bundle: the trusted CAs when MailCaFile names none.
constexpr char kSystemCaBundle[] = "/etc/ssl/certs/ca-certificates.crt";
constexpr uint32_t kSeedBytes = 32;

// The generator and the recipient slots outlive one mail; one mail is sent at a time.
YarrowState gPrng;
bool gPrngLive = false;
char gRecipients[kSmtpRecipientSlots][112];

// The recipient list split at ';' into the slots; the fifth and later addresses are dropped.
void SplitRecipients(const MailReq* req) {
  std::memset(gRecipients, 0, sizeof gRecipients);
  const uint8_t* p = static_cast<const uint8_t*>(req->recipients);
  if (!p || req->recipientsLen == 0 || p[0] == 0 || p[0] == 0xFF) return;
  int slot = 0;
  size_t n = 0;
  for (uintptr_t i = 0; i < req->recipientsLen && slot < kSmtpRecipientSlots; ++i) {
    if (p[i] == 0) continue;
    if (p[i] == ';') {
      ++slot;
      n = 0;
      continue;
    }
    if (n + 1 < sizeof gRecipients[0]) gRecipients[slot][n++] = static_cast<char>(p[i]);
  }
}

std::string SettingText(const char16_t* name) {
  std::u16string v;
  if (!plat::RegQueryString(kRegistryKey, name, &v)) return {};
  return plat::Utf16ToUtf8(v);
}

uint32_t SettingDword(const char16_t* name, uint32_t deflt) {
  uint32_t v = 0;
  return plat::RegQueryDword(kRegistryKey, name, &v) ? v : deflt;
}

bool ReadTextFile(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  *out = s.str();
  return true;
}

int SeedGenerator() {
  if (gPrngLive) YarrowDone(&gPrng);
  gPrngLive = false;
  if (YarrowInit(&gPrng) != 0) return SMTP_ERR_NO_MEM;
  gPrngLive = true;
  uint8_t seed[kSeedBytes];
  // Without fresh bytes the TLS keys would follow from a fixed stream: no mail then.
  if (!DrawSeedBytes(seed, sizeof seed)) return SMTP_ERR_NO_TLS_PARTS;
  const int rc = YarrowAddSeed(&gPrng, seed, sizeof seed);
  OPENSSL_cleanse(seed, sizeof seed);
  return rc;
}

void ForgetGenerator() {
  if (gPrngLive) YarrowDone(&gPrng);
  gPrngLive = false;
}

}  // namespace

// A text field of the request: taken only when its first byte is neither 0 nor 255, copied
// byte by byte with every zero byte dropped, cut to size - 1 bytes.
void CopyReqText(char* out, size_t size, const void* text, uintptr_t length) {
  std::memset(out, 0, size);
  const uint8_t* p = static_cast<const uint8_t*>(text);
  if (!p || length == 0 || p[0] == 0 || p[0] == 0xFF) return;
  size_t n = 0;
  for (uintptr_t i = 0; i < length && n + 1 < size; ++i)
    if (p[i] != 0) out[n++] = static_cast<char>(p[i]);
}

MailConfig ReadMailConfig() {
  MailConfig c;
  c.caFile = SettingText(u"MailCaFile");
  c.allowPlainAuth = SettingDword(u"MailAllowPlainAuth", 0);
  c.tlsMinVersion = static_cast<uint16_t>(SettingDword(u"MailTlsMinVersion", 0x0301));
  c.tlsAllowRc4 = SettingDword(u"MailTlsAllowRc4", 0);
  c.tlsAllowMd5 = SettingDword(u"MailTlsAllowMd5", 0);
  return c;
}

int SendMail(MailReq* req) {
  SmtpAccount account{};
  SmtpMessage message{};
  std::string caText;
  int rc = SeedGenerator();
  if (rc == SMTP_OK && SockOpen() <= 0) rc = SMTP_ERR_SOCKET;
  if (rc == SMTP_OK) {
    account.prng = &PRNG_DESC_YARROW;
    account.prngState = &gPrng;
    account.config = ReadMailConfig();
    CopyReqText(account.user, sizeof account.user, req->user, req->userLen);
    CopyReqText(account.password, sizeof account.password, req->password, req->passwordLen);
    SplitRecipients(req);
    message.recipients = gRecipients;
    message.recipientSlots = kSmtpRecipientSlots;
    CopyReqText(message.sender, sizeof message.sender, req->sender, req->senderLen);
    CopyReqText(message.subject, sizeof message.subject, req->subject, req->subjectLen);
    if (message.sender[0]) std::strcpy(message.displayName, "HMI");
    if (req->useTls || req->port == kSmtpPort465) {
      const std::string& file = account.config.caFile.empty() ? std::string(kSystemCaBundle) : account.config.caFile;
      // An unreadable file leaves no trusted CA: the handshake then refuses every server.
      if (ReadTextFile(file, &caText)) {
        account.caCerts = caText.data();
        account.caCertsLen = static_cast<uint32_t>(caText.size());
      }
    }
    rc = BuildMimeText(&message, req);
  }
  if (rc == SMTP_OK) {
    req->serverAddr = ResolveHostAddr(req->host, static_cast<uint32_t>(req->hostLen), static_cast<uint32_t>(req->textMode));
    if (req->serverAddr == 0) {
      SockClose(MailSocket());
      rc = SMTP_ERR_HOST;
    } else {
      rc = SmtpSession(&account, &message, req);
    }
  } else if (MailSocket() > 0) {
    SockClose(MailSocket());
  }
  if (message.mimeText) {
    OPENSSL_cleanse(message.mimeText, message.mimeLen);
    FreeMem(message.mimeText);
  }
  OPENSSL_cleanse(account.user, sizeof account.user);
  OPENSSL_cleanse(account.password, sizeof account.password);
  ForgetGenerator();
  return rc;
}

}  // namespace mail

int knSendMail(void* mailReq) {
  if (!mailReq) return mail::SMTP_ERR_NO_TLS_PARTS;
  MailReq* req = static_cast<MailReq*>(mailReq);
  const int rc = mail::SendMail(req);
  req->result = -rc;
  return rc;
}
static_assert(std::is_same_v<decltype(&knSendMail), KnSendMailFn>);
