#pragma once
// The runtime program's settings under HKLM "Software\Tavrel HMI Runtime", and the storage
// folder of the panel's file system.
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/prp/runtime_package.h"

namespace shell {

using prp::kStorageKey;
inline constexpr char16_t kSettingsKey[] = u"HKLM\\Software\\Tavrel HMI Runtime";
// A string setting keeps up to this many characters (a full path); a longer value reads empty.
inline constexpr size_t kSettingStringChars = 260;

// A missing value reads 0.
uint32_t ReadRegistryDword(std::u16string_view name);
void WriteRegistryDword(std::u16string_view name, uint32_t value);
// The settings pages' writer: the same value, the same messages.
void WriteRegistryDwordV(std::u16string_view name, uint32_t value);
void WriteRegistryString(std::u16string_view name, std::u16string_view text);
// A missing value, or one longer than kSettingStringChars, reads as the empty text.
std::u16string ReadRegistryString(std::u16string_view name);
// The folder name below the file-system root ("HardDisk" when the storage key has none).
std::u16string GetStorageFolder();

}  // namespace shell
