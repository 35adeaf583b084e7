#pragma once
// The e-mail request (MSG_MAIL) that the engine posts to the DLL task and whose result the
// kernel's mail sender writes back. It lives in memory between our own deliverables, so each
// 32-bit word of the system is one native word, in the system's field order; the 2048-byte
// body stays bytes.
#include <cstddef>
#include <cstdint>

constexpr size_t MAIL_BODY_BYTES = 2048;
constexpr size_t MAIL_TIME_ZONE_BYTES = 8;

// One attachment (16 bytes in the system: four words).
struct MailAttachment {
  const void* name;      // 0: the file's base name (16-bit text in text mode 1)
  uintptr_t nameLen;     // 1: in bytes
  uintptr_t dataLen;     // 2: in bytes
  const uint8_t* data;   // 3: kernel pool block, freed with the request
};
static_assert(sizeof(MailAttachment) == 4 * sizeof(uintptr_t));
static_assert(offsetof(MailAttachment, data) == 3 * sizeof(uintptr_t));

// Bytes 2104-2107 of the system share one word.
struct alignas(uintptr_t) MailStateWord {
  uint8_t state;  // MailState
  uint8_t kind;   // 0 bit alarm, 1 word alarm, 2 file, 255 test
  uint8_t reserved[2];
};

// Four BCD bytes in one word: day, month, year, weekday; or second, minute, hour, 0.
struct alignas(uintptr_t) MailBcdWord {
  uint8_t b[4];
};

struct MailReq {
  uintptr_t msgId;          // word 0: MSG_MAIL
  uintptr_t replyTask;      // 1: 0 MainTask, 2 MacroTask
  uintptr_t zero;           // 2
  uintptr_t textMode;       // 3: 0 8-bit texts, 1 16-bit texts
  uintptr_t serverAddr;     // 4: IPv4 in host order; the sender writes the resolved one
  uintptr_t port;           // 5
  const void* sender;       // 6
  uintptr_t senderLen;      // 7: bytes
  const void* recipients;   // 8: addresses separated by ';'
  uintptr_t recipientsLen;  // 9
  const void* subject;      // 10
  uintptr_t subjectLen;     // 11
  uint8_t body[MAIL_BODY_BYTES];  // from word 12
  uintptr_t bodyLen;        // byte 2096 of the system: bytes
  intptr_t result;          // 2100: 0 sent, else the negated error code
  MailStateWord st;         // 2104
  const void* alarmDef;     // 2108
  uintptr_t time;           // 2112: seconds since 2000
  MailBcdWord bcdDate;      // 2116
  MailBcdWord bcdTime;      // 2120
  MailReq* next;            // 2124: the pending list
  MailReq* prev;            // 2128
  const void* host;         // 2132
  uintptr_t hostLen;        // 2136
  const void* user;         // 2140
  uintptr_t userLen;        // 2144
  const void* password;     // 2148
  uintptr_t passwordLen;    // 2152
  uintptr_t useTls;         // 2156: non-zero: TLS (STARTTLS, or at once on port 465)
  uintptr_t attachCount;    // 2160
  const MailAttachment* attachments;  // 2164
  char timeZone[MAIL_TIME_ZONE_BYTES];  // 2168: " +0000", NUL-terminated
};

namespace mail_req_layout {
constexpr size_t W = sizeof(uintptr_t);
constexpr size_t kAfterBody = 12 * W + MAIL_BODY_BYTES;
}  // namespace mail_req_layout
static_assert(offsetof(MailReq, subjectLen) == 11 * mail_req_layout::W);
static_assert(offsetof(MailReq, body) == 12 * mail_req_layout::W);
static_assert(offsetof(MailReq, bodyLen) == mail_req_layout::kAfterBody);
static_assert(offsetof(MailReq, result) == mail_req_layout::kAfterBody + 1 * mail_req_layout::W);
static_assert(offsetof(MailReq, next) == mail_req_layout::kAfterBody + 7 * mail_req_layout::W);
static_assert(offsetof(MailReq, host) == mail_req_layout::kAfterBody + 9 * mail_req_layout::W);
static_assert(offsetof(MailReq, useTls) == mail_req_layout::kAfterBody + 15 * mail_req_layout::W);
static_assert(offsetof(MailReq, attachments) == mail_req_layout::kAfterBody + 17 * mail_req_layout::W);
static_assert(offsetof(MailReq, timeZone) == mail_req_layout::kAfterBody + 18 * mail_req_layout::W);
static_assert(sizeof(MailReq) == mail_req_layout::kAfterBody + 18 * mail_req_layout::W + MAIL_TIME_ZONE_BYTES);
