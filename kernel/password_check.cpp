// knCheckPassword: the entered digits against the eight level passwords (value and number of
// digits typed) and, with nine digits, against the setup code.
#include <cstring>
#include <string_view>

#include "kernel/project_file.h"
#include "kernel/services_misc.h"

TAVREL_EXPORT int knCheckPassword(const char16_t* text) {
  const kernel::PasswordSettings& pw = kernel::Passwords();
  if (!pw.nvPresent || !text || !pw.passwords || !pw.digits || !pw.setupCode) return 0;
  const std::u16string_view t(text);
  if (t.empty() || t.size() > setup_code::kDigits) return 0;
  uint32_t value = 0;
  for (char16_t c : t) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - u'0');
  }
  const size_t n = t.size();
  if (n < setup_code::kDigits) {
    for (int j = 0; j < 8; ++j) {
      uint32_t level;
      std::memcpy(&level, pw.passwords + 4 * j, 4);
      if (pw.digits[j] == n && level == value) return j + 1;
    }
    return 0;
  }
  const auto code = setup_code::DeriveSetupCode(pw.setupCode, setup_code::KeyFromSettings());
  return code && *code == value ? 9 : 0;
}
