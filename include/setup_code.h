#pragma once
// The setup code block: 24 bytes holding the 9-digit setup code as UTF-16 digit characters,
// stored scrambled: each byte XORed with the key's XOR table, then reordered by its
// permutation (output byte k = input byte perm[k]). The key is shared by the designer tool,
// the kernel's password check and the engine; the runtime reads it from a setting whose
// default is the key below (KeyFromSettings, the one reader for every deliverable).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/registry.h"

namespace setup_code {

constexpr size_t kBlockLen = 24;
constexpr size_t kDigits = 9;

struct Key {
  std::array<uint8_t, kBlockLen> xorTable;
  std::array<uint8_t, kBlockLen> perm;
};

inline constexpr Key kDefaultKey = {
    {0x5C, 0xA3, 0x17, 0xE9, 0x42, 0x8D, 0x3B, 0xF0, 0x66, 0x19, 0xC4, 0x7E,
     0x2A, 0xD5, 0x91, 0x08, 0xB7, 0x4F, 0xE2, 0x33, 0x9A, 0x6C, 0x05, 0xDE},
    {17, 4, 22, 9, 0, 13, 6, 19, 2, 11, 23, 15, 8, 1, 20, 5, 12, 18, 3, 10, 21, 7, 14, 16}};

// A permutation must name every position once.
constexpr bool IsPermutation(const std::array<uint8_t, kBlockLen>& perm) {
  bool seen[kBlockLen] = {};
  for (uint8_t p : perm) {
    if (p >= kBlockLen || seen[p]) return false;
    seen[p] = true;
  }
  return true;
}
static_assert(IsPermutation(kDefaultKey.perm));

inline std::array<uint8_t, kBlockLen> Scramble(const std::array<uint8_t, kBlockLen>& plain, const Key& key) {
  std::array<uint8_t, kBlockLen> x{}, out{};
  for (size_t i = 0; i < kBlockLen; ++i) x[i] = plain[i] ^ key.xorTable[i];
  for (size_t k = 0; k < kBlockLen; ++k) out[k] = x[key.perm[k]];
  return out;
}

inline std::array<uint8_t, kBlockLen> Unscramble(const uint8_t* block, const Key& key) {
  std::array<uint8_t, kBlockLen> x{}, out{};
  for (size_t k = 0; k < kBlockLen; ++k) x[key.perm[k]] = block[k];
  for (size_t i = 0; i < kBlockLen; ++i) out[i] = x[i] ^ key.xorTable[i];
  return out;
}

// The decimal value of the first n 16-bit digit characters of a plain block; none when one
// of them is not a digit.
inline std::optional<uint64_t> DigitsValue(const std::array<uint8_t, kBlockLen>& plain, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n && 2 * i + 1 < kBlockLen; ++i) {
    const uint16_t c = static_cast<uint16_t>(plain[2 * i] | (plain[2 * i + 1] << 8));
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c - u'0');
  }
  return v;
}

// The code of a block: its first nine digit characters.
inline std::optional<uint32_t> DeriveSetupCode(const uint8_t* block, const Key& key) {
  const auto v = DigitsValue(Unscramble(block, key), kDigits);
  return v ? std::optional<uint32_t>(static_cast<uint32_t>(*v)) : std::nullopt;
}

// A block holding `digits` (nine decimal characters), as the designer tool writes it.
inline std::array<uint8_t, kBlockLen> MakeSetupCodeBlock(const char (&digits)[kDigits + 1], const Key& key) {
  std::array<uint8_t, kBlockLen> plain{};
  for (size_t i = 0; i < kDigits; ++i) plain[2 * i] = static_cast<uint8_t>(digits[i]);
  return Scramble(plain, key);
}

namespace detail {
inline int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
}  // namespace detail

// A key written as 96 hex digits: the XOR table, then the permutation.
inline bool ParseKey(std::u16string_view hex, Key* out) {
  if (hex.size() != 4 * kBlockLen) return false;
  Key k;
  for (size_t i = 0; i < 2 * kBlockLen; ++i) {
    const int hi = detail::HexDigit(hex[2 * i]), lo = detail::HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    (i < kBlockLen ? k.xorTable[i] : k.perm[i - kBlockLen]) = static_cast<uint8_t>(hi << 4 | lo);
  }
  if (!IsPermutation(k.perm)) return false;
  *out = k;
  return true;
}

namespace detail {
inline std::u16string Widen(const char* p) {
  std::u16string s;
  for (; *p; ++p) s.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return s;
}
// The environment variable, else the registry string under HKLM "Software\Tavrel HMI
// Runtime", else nothing.
inline std::optional<std::u16string> Setting(const char* env, const char16_t* value) {
  if (const char* e = std::getenv(env); e && *e) return Widen(e);
  std::u16string s;
  if (plat::RegQueryString(u"HKLM\\Software\\Tavrel HMI Runtime", value, &s)) return s;
  return std::nullopt;
}
inline Key KeySetting(const char* env, const char16_t* value, const Key& fallback) {
  Key key;
  if (const char* e = std::getenv(env); e && *e && ParseKey(Widen(e), &key)) return key;
  std::u16string hex;
  if (plat::RegQueryString(u"HKLM\\Software\\Tavrel HMI Runtime", value, &hex) && ParseKey(hex, &key)) return key;
  return fallback;
}
}  // namespace detail

// The key in use: $TAVREL_HMI_SETUP_CODE_KEY, else the registry string "SetupCodeKey" under
// HKLM "Software\Tavrel HMI Runtime", else the default. A value that is no valid key is
// ignored.
inline Key KeyFromSettings() { return detail::KeySetting("TAVREL_HMI_SETUP_CODE_KEY", u"SetupCodeKey", kDefaultKey); }

// The second pair ($TAVREL_HMI_SETUP_CODE_KEY2, "SetupCodeKey2"): the engine keeps its
// derivation beside the first, though nothing reads a block under it yet.
inline constexpr Key kDefaultKey2 = {
    {0xA1, 0x3E, 0x74, 0xC8, 0x0D, 0x59, 0xE6, 0x2B, 0x97, 0x40, 0xFC, 0x15,
     0x68, 0xB3, 0x2F, 0xD0, 0x8A, 0x06, 0x7B, 0xE4, 0x31, 0x9C, 0x5F, 0xC2},
    {9, 20, 3, 14, 23, 1, 18, 6, 11, 0, 16, 21, 5, 12, 2, 22, 8, 15, 19, 4, 10, 17, 7, 13}};
static_assert(IsPermutation(kDefaultKey2.perm));
inline Key Key2FromSettings() { return detail::KeySetting("TAVREL_HMI_SETUP_CODE_KEY2", u"SetupCodeKey2", kDefaultKey2); }

// The derivation over the second pair: ten 16-bit digit characters.
constexpr size_t kDigits2 = 10;
inline std::optional<uint64_t> DeriveSetupCode2(const uint8_t* block, const Key& key) {
  return DigitsValue(Unscramble(block, key), kDigits2);
}

// The service codes of the service login (9 decimal digits each): which 0 the code,
// 1 its second form. $TAVREL_HMI_SERVICE_CODE / $TAVREL_HMI_SERVICE_CODE2, else the
// registry strings "ServiceCode" / "ServiceCode2", else the defaults. A value that is not
// nine digits is ignored.
inline constexpr uint32_t kDefaultServiceCode[2] = {582913476u, 739051628u};
inline uint32_t ServiceCodeFromSettings(int which) {
  const int w = which ? 1 : 0;
  const auto s = detail::Setting(w ? "TAVREL_HMI_SERVICE_CODE2" : "TAVREL_HMI_SERVICE_CODE",
                                 w ? u"ServiceCode2" : u"ServiceCode");
  if (s && s->size() == kDigits) {
    uint32_t v = 0;
    bool ok = true;
    for (char16_t c : *s) {
      if (c < u'0' || c > u'9') ok = false;
      v = v * 10 + static_cast<uint32_t>(c - u'0');
    }
    if (ok) return v;
  }
  return kDefaultServiceCode[w];
}

}  // namespace setup_code
