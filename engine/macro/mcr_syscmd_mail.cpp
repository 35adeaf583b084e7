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

namespace {

struct Field {
  size_t at, bytes, sysByte;
};
// Settings (0xF108, 0xF109).
constexpr Field kSettings[] = {
    {0, 2, 176},     {2, 2, 390},     {4, 4, 392},      {8, 48, 184},   {56, 48, 236},
    {104, 48, 284},  {152, 48, 2398}, {200, 48, 2446},  {248, 44, 336}, {292, 40, 2494},
    {372, 40, 2358}, {412, 2, 382},   {414, 2, 384},    {416, 2, 2574},
};
constexpr Field kPassword = {332, 40, 2534};
// Account (0xF10A, 0xF10B); the secret is entered twice.
constexpr Field kAccount[] = {{420, 4, 180}, {424, 40, 184}, {464, 20, 224}};
constexpr Field kSecret = {484, 20, 244};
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
  Wipe(kPassword.sysByte, kPassword.bytes);
  uint16_t mark;
  std::memcpy(&mark, MailSettingsBlock, 2);
  // 33333 (configured) is odd, 22222 (defaults) even.
  const uint16_t state = Panel().started != 1 ? 0 : (mark & 1) ? 3 : 1;
  WriteSysWord(SW_MAIL_STATE, state);
}

void SysWordsToMailSettings() {
  for (const Field& f : kSettings) Store(f);
  StoreSecret(kPassword);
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
