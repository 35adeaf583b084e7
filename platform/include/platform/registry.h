#pragma once
// Registry store: one text file under the data root; every write replaces it atomically.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

// Keys are full paths such as u"HKLM\\Software\\Tavrel HMI Runtime" (case-insensitive).
PLAT_API bool RegQueryDword(std::u16string_view key, std::u16string_view name, uint32_t* out);
PLAT_API uint32_t RegReadDword(std::u16string_view key, std::u16string_view name);  // missing reads 0
PLAT_API bool RegSetDword(std::u16string_view key, std::u16string_view name, uint32_t value);
PLAT_API bool RegQueryString(std::u16string_view key, std::u16string_view name, std::u16string* out);
PLAT_API bool RegSetString(std::u16string_view key, std::u16string_view name, std::u16string_view value);
// Raw byte values (REG_BINARY), such as the boot-launch entry "Depend52".
PLAT_API bool RegQueryBinary(std::u16string_view key, std::u16string_view name, std::vector<uint8_t>* out);
PLAT_API bool RegSetBinary(std::u16string_view key, std::u16string_view name, const void* data, size_t n);
PLAT_API bool RegDeleteValue(std::u16string_view key, std::u16string_view name);

// Per-application profile integers (section = the application, e.g. the project path).
PLAT_API uint32_t GetProfileInt(std::u16string_view section, std::u16string_view name, uint32_t deflt);
PLAT_API bool WriteProfileInt(std::u16string_view section, std::u16string_view name, uint32_t value);

// Tests point the store at a fresh data root; the store reloads from there.
PLAT_API void ReloadRegistry();

}  // namespace plat
