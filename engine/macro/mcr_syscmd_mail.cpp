// The mail setting windows' system commands: the 600-byte mail settings copied to and from the
// system words the windows show and edit. PLCs read those words, so the password and the
// account secret never go out to them: the windows show them empty, an empty entry keeps what
// is stored, and an entry is wiped once it is stored.
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/macro/mcr_syscmd.h"
#include "mail_settings.h"

namespace {

struct Field {
  size_t at, bytes, sysByte;
};
// Settings (0xF108, 0xF109).
using namespace mailset;
constexpr Field kSettings[] = {
    {kMark, 2, 176},        {kPort, 2, 390},        {kServerAddr, 4, 392},    {kSender, 48, 184},
    {kRecipient1, 48, 236}, {kRecipient2, 48, 284}, {kRecipient3, 48, 2398},  {kRecipient4, 48, 2446},
    {kSubject, 44, 336},    {kUser, 40, 2494},      {kHost, 40, 2358},        {kRepeatMinutes, 2, 382},
    {kDelaySeconds, 2, 384}, {kTls, 2, 2574},
};
constexpr Field kPasswordField = {kPassword, 40, 2534};
// Account (0xF10A, 0xF10B); the secret is entered twice.
constexpr Field kAccount[] = {{kFurther, 4, 180}, {kFurther + 4, 40, 184}, {kFurther + 44, 20, 224}};
constexpr Field kSecret = {kFurther + 64, 20, 244};
constexpr size_t kSecretAgain = 264;

void Load(const Field& f) { WriteSysBytes(f.sysByte, MailSettingsBlock + f.at, f.bytes); }
void Store(const Field& f) { ReadSysBytes(f.sysByte, MailSettingsBlock + f.at, f.bytes); }
void Wipe(size_t sysByte, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) WriteSysByte(sysByte + i, 0);
}
// A secret typed into the window replaces the stored one; an empty entry keeps it.
void StoreSecret(const Field& f) {
  if (ReadSysByte(f.sysByte) == 0) return;
  Store(f);
  Wipe(f.sysByte, f.bytes);
}

void ToRetentive() {
  if (auto* nv = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_MAIL_SETTINGS_NV]))
    std::memcpy(nv, MailSettingsBlock, MAIL_SETTINGS_BYTES);
}

void SetResultBit(uint16_t bit, bool on) {
  const uint16_t v = ReadSysWord(SW_MAIL_RESULT);
  WriteSysWord(SW_MAIL_RESULT, on ? uint16_t(v | bit) : uint16_t(v & ~bit));
}

}  // namespace

void MailSettingsToSysWords() {
  for (const Field& f : kSettings) Load(f);
  Wipe(kPasswordField.sysByte, kPasswordField.bytes);
  uint16_t mark;
  std::memcpy(&mark, MailSettingsBlock, 2);
  // 33333 (configured) is odd, 22222 (defaults) even.
  const uint16_t state = Panel().started != 1 ? 0 : (mark & 1) ? 3 : 1;
  WriteSysWord(SW_MAIL_STATE, state);
}

void SysWordsToMailSettings() {
  for (const Field& f : kSettings) Store(f);
  StoreSecret(kPasswordField);
  ToRetentive();
}

void MailAccountToSysWords() {
  for (const Field& f : kAccount) Load(f);
  Wipe(kSecret.sysByte, kSecret.bytes);
  Wipe(kSecretAgain, kSecret.bytes);
}

void SysWordsToMailAccount() {
  uint8_t a[kSecret.bytes], b[kSecret.bytes];
  ReadSysBytes(kSecret.sysByte, a, sizeof a);
  ReadSysBytes(kSecretAgain, b, sizeof b);
  if (strnlen(reinterpret_cast<const char*>(a), sizeof a) != strnlen(reinterpret_cast<const char*>(b), sizeof b) ||
      std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), sizeof a) != 0) {
    SetResultBit(1, false);
    return;
  }
  for (const Field& f : kAccount) Store(f);
  if (ReadSysByte(kSecret.sysByte) != 0) {
    Store(kSecret);
    Wipe(kSecret.sysByte, kSecret.bytes);
    Wipe(kSecretAgain, kSecret.bytes);
  }
  ToRetentive();
  SetResultBit(1, true);
}

void CutMailAccountEntries() {
  WriteSysByte(kSecret.sysByte - 1, 0);
  WriteSysByte(kSecretAgain - 1, 0);
  SetResultBit(2, false);
}
