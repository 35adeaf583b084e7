#pragma once
// MailSettings: the 600-byte mail account block the system commands copy to and from system
// words and keep in retentive memory (engine MailSettingsBlock). Stored bytes, little-endian,
// named by byte offset only; texts are 8-bit and NUL-terminated within their field.
#include <cstddef>
#include <cstdint>

namespace mailset {
constexpr size_t kMark = 0;        // u16: kMarkConfigured or kMarkDefaults
constexpr size_t kPort = 2;        // u16 SMTP port
constexpr size_t kServerAddr = 4;  // u32 IPv4
constexpr size_t kSender = 8;      // 48 bytes
constexpr size_t kRecipient1 = 56, kRecipient2 = 104, kRecipient3 = 152, kRecipient4 = 200;  // 48 bytes each
constexpr size_t kSubject = 248;   // 44 bytes
constexpr size_t kUser = 292;      // 40 bytes
constexpr size_t kPassword = 332;  // 40 bytes
constexpr size_t kHost = 372;      // 40 bytes
constexpr size_t kRepeatMinutes = 412;  // u16, 0 no repeat
constexpr size_t kDelaySeconds = 414;   // u16, 0 at once
constexpr size_t kTls = 416;            // u16, non-zero TLS
constexpr size_t kFurther = 420;        // u32, then texts of 40, 20 and 20 bytes (system commands only)
constexpr size_t kSize = 600;

constexpr size_t kAddrTextBytes = 48, kSubjectBytes = 44, kAccountTextBytes = 40;
constexpr size_t kRecipients[4] = {kRecipient1, kRecipient2, kRecipient3, kRecipient4};

constexpr uint16_t kMarkConfigured = 33333;  // the pending-mail service runs
constexpr uint16_t kMarkDefaults = 22222;
constexpr uint16_t kDefaultPort = 25;
}  // namespace mailset
static_assert(mailset::kHost + mailset::kAccountTextBytes == mailset::kRepeatMinutes);
static_assert(mailset::kFurther + 4 + 40 + 20 + 20 <= mailset::kSize);
