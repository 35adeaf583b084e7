// The settings store is the platform's registry file: every write replaces it whole and is on
// disk when the call returns, which is the flush the panel's registry needs. Opening a key
// cannot fail there, so only the write failure has a message of its own.
#include "shell/registry_settings.h"

#include "platform/msgbox.h"
#include "platform/registry.h"
#include "shell/prp/runtime_package.h"

namespace shell {
namespace {

void WriteFailed() { plat::MessageBox(nullptr, u"Failed to write registry key!", u"Error", plat::MB_OK); }


}  // namespace

uint32_t ReadRegistryDword(std::u16string_view name) {
  uint32_t value = 0;
  return plat::RegQueryDword(kSettingsKey, name, &value) ? value : 0;
}

void WriteRegistryDword(std::u16string_view name, uint32_t value) {
  if (!plat::RegSetDword(kSettingsKey, name, value)) WriteFailed();
}

void WriteRegistryDwordV(std::u16string_view name, uint32_t value) { WriteRegistryDword(name, value); }

void WriteRegistryString(std::u16string_view name, std::u16string_view text) {
  if (!plat::RegSetString(kSettingsKey, name, text)) WriteFailed();
}

std::u16string ReadRegistryString(std::u16string_view name) {
  std::u16string text;
  if (!plat::RegQueryString(kSettingsKey, name, &text) || text.size() > kSettingStringChars) return {};
  return text;
}

std::u16string GetStorageFolder() { return prp::StorageFolder(); }

}  // namespace shell
