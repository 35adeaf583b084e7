// The message after DATA: the header lines, the MIME text of the body (built before the
// dialogue), the attachment parts and the end of data.
#include <algorithm>
#include <cstring>
#include <string>

#include "kernel/clock_input.h"
#include "kernel/mail/crypto/base64.h"
#include "kernel/mail/mail_socket.h"
#include "kernel/mail/mail_time.h"
#include "kernel/mail/smtp.h"
#include "kernel/mem_pool.h"
#include "platform/text.h"

namespace mail {

const char kMimeBoundary[] = "__MESSAGE__ID__54yg6f6h6y456345";

namespace {

constexpr uint32_t kMode0BodyBytes = 1023;
constexpr uint32_t kMode1BodyBytes = 2046;
// RFC 2045 base64 lines: 76 characters, 57 bytes each.
constexpr uint32_t kBase64LineBytes = 57;
// Attachment data goes out in writes of about this many characters.
constexpr uint32_t kAttachmentWrite = 16 * 76;

void AppendBase64Lines(std::string* out, const uint8_t* data, size_t length) {
  char line[80];
  for (size_t at = 0; at < length; at += kBase64LineBytes) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBase64LineBytes, length - at));
    out->append(line, Base64EncodeMime(line, data + at, n));
    out->append("\r\n");
  }
}

// Bare CR and LF become CR LF and a line that begins with '.' gets one more (RFC 5321
// 4.5.2), so no line of the text can end DATA.
void AppendDotStuffed(std::string* out, const std::string& text) {
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out->append("\r\n");
      lineStart = true;
      continue;
    }
    if (lineStart && c == '.') out->push_back('.');
    out->push_back(c);
    lineStart = false;
  }
}

// The text of a name or body in text mode 1 (UTF-16, up to its NUL) or 0 (bytes, up to a NUL).
std::string RequestText(const void* text, size_t bytes, uintptr_t textMode) {
  if (!text) return {};
  if (textMode == kTextMode16Bit) {
    std::u16string units(bytes / 2, u'\0');
    std::memcpy(units.data(), text, units.size() * sizeof(char16_t));
    units.resize(std::char_traits<char16_t>::length(units.c_str()));
    return plat::Utf16ToUtf8(units);
  }
  const char* p = static_cast<const char*>(text);
  return std::string(p, strnlen(p, bytes));
}

// A header field's text: control characters would end the line and start another header.
std::string HeaderSafe(const char* text) {
  std::string s(text);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return s;
}

int SendText(SmtpConn* conn, const std::string& text) {
  return SmtpWrite(conn, text.data(), static_cast<uint32_t>(text.size()));
}

// Socket failures are 223 (SmtpWrite); over TLS a connection that is not up is 113.
int SendPartText(SmtpConn* conn, const std::string& text) {
  if (conn->tls && conn->tls->state != TLS_ST_ESTABLISHED) return SMTP_ERR_TLS_NOT_UP;
  return SendText(conn, text);
}

}  // namespace

uint32_t Base64EncodeMime(char* output, const uint8_t* data, uint32_t length) {
  Base64Encode(data, length, reinterpret_cast<uint8_t*>(output));
  return 4 * ((length + 2) / 3);
}

int BuildMimeText(SmtpMessage* message, const MailReq* req) {
  const bool attachments = req->attachCount > 0 && req->attachments;
  const uintptr_t mode = req->textMode;
  std::string text;
  if (mode == kTextMode8Bit)
    text = RequestText(req->body, std::min<uintptr_t>(req->bodyLen, kMode0BodyBytes), mode);
  else if (mode == kTextMode16Bit)
    text = RequestText(req->body, std::min<uintptr_t>(req->bodyLen, kMode1BodyBytes), mode);
  const bool hasText = mode == kTextMode8Bit || mode == kTextMode16Bit;
  if (hasText) text += "\r\n\r\n";

  std::string mime = "MIME-Version: 1.0\r\n";
  if (attachments) {
    mime += std::string("Content-Type: multipart/mixed; boundary=\"") + kMimeBoundary + "\"\r\n\r\n--" + kMimeBoundary +
            "\r\nContent-type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    // Its header says base64, in either text mode.
    AppendBase64Lines(&mime, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  } else if (mode == kTextMode16Bit) {
    mime += "Content-type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    AppendBase64Lines(&mime, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  } else {
    mime += "Content-type: text/plain; charset=US-ASCII\r\n\r\n";
    if (hasText) AppendDotStuffed(&mime, text);
  }
  message->mimeText = static_cast<char*>(GetMem(mime.size() + 1));
  if (!message->mimeText) return SMTP_ERR_NO_MEM;
  std::memcpy(message->mimeText, mime.c_str(), mime.size() + 1);
  message->mimeLen = static_cast<uint32_t>(mime.size());
  std::fill(text.begin(), text.end(), '\0');
  return SMTP_OK;
}

int SmtpSendHeaders(SmtpConn* conn, const SmtpMessage* message, const MailReq* req) {
  uint8_t bcdDate[4], bcdTime[4];
  knGetBcdDate(bcdDate);
  knGetBcdTime(bcdTime);
  uint32_t dateWord, timeWord;
  std::memcpy(&dateWord, bcdDate, 4);
  std::memcpy(&timeWord, bcdTime, 4);
  char date[kMailTimeTextSize] = {}, time[kMailTimeTextSize];
  FormatMailDate(date, dateWord);
  FormatBcdTime(time, timeWord);

  // DATA must be answered 354, else the message text would be read as commands.
  int code = 0;
  if (int rc = SmtpSendCmd(conn, "DATA\r\n", &code, nullptr)) return rc;
  if (code != 354) return SMTP_ERR_REFUSED;

  std::string head;
  if (message->displayName[0])
    head += std::string("From: \"") + message->displayName + "\" <" + message->sender + ">\r\n";
  else
    head += std::string("From: ") + message->sender + "\r\n";
  head += "Subject: " + HeaderSafe(message->subject) + "\r\n";
  char zone[MAIL_TIME_ZONE_BYTES] = {};
  std::memcpy(zone, req->timeZone, sizeof zone - 1);
  head += std::string("Date: ") + date + " " + time + " " + HeaderSafe(zone) + "\r\n";
  head += "To: ";
  bool first = true;
  for (int i = 0; i < message->recipientSlots; ++i) {
    if (!message->recipients[i][0]) continue;
    if (!first) head += ",";
    head += message->recipients[i];
    first = false;
  }
  head += "\r\n";
  if (int rc = SendText(conn, head)) return rc;
  if (int rc = SmtpWrite(conn, message->mimeText, message->mimeLen)) return rc;
  if (req->attachCount > 0 && req->attachments) {
    if (int rc = SmtpSendAttachment(conn, req)) return rc;
    if (int rc = SendPartText(conn, std::string("--") + kMimeBoundary + "--\r\n")) return rc;
  }
  if (int rc = SmtpSendCmd(conn, "\r\n.\r\n", &code, nullptr)) return rc;
  return code >= 200 && code <= 299 ? SMTP_OK : SMTP_ERR_REFUSED;
}

int SmtpSendAttachment(SmtpConn* conn, const MailReq* req) {
  for (uintptr_t i = 0; i < req->attachCount; ++i) {
    const MailAttachment& a = req->attachments[i];
    const std::string name = RequestText(a.name, a.nameLen, req->textMode);
    std::string encoded(4 * ((name.size() + 2) / 3) + 1, '\0');
    encoded.resize(Base64EncodeMime(encoded.data(), reinterpret_cast<const uint8_t*>(name.data()),
                                    static_cast<uint32_t>(name.size())));
    // The parameters go on folded lines, so that a name of up to 40 bytes keeps every line
    // within RFC 5322's 78 characters.
    const std::string part = std::string("\r\n--") + kMimeBoundary +
                             "\r\nContent-Type: application/x-msdownload;\r\n name=\"=?UTF-8?B?" + encoded +
                             "?=\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n "
                             "filename=\"=?UTF-8?B?" +
                             encoded + "?=\"\r\n\r\n";
    if (int rc = SendPartText(conn, part)) return rc;
    const size_t size = a.data ? a.dataLen : 0;
    std::string lines;
    for (size_t at = 0; at < size;) {
      const size_t n = std::min<size_t>(size - at, kAttachmentWrite / 76 * kBase64LineBytes);
      lines.clear();
      AppendBase64Lines(&lines, a.data + at, n);
      if (int rc = SendPartText(conn, lines)) return rc;
      at += n;
    }
    if (int rc = SendPartText(conn, "\r\n")) return rc;
  }
  return SMTP_OK;
}

}  // namespace mail
