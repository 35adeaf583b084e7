// The questions and messages about the data image file that live in the resource library:
// loaded through the runtime program's string loader (ShellCallbackTable word 2), or, before
// the runtime program has handed its callbacks over, from the resource module itself.
#include "kernel/nv_data.h"

#include "kernel/services_misc.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace kernel {

std::u16string NvResString(uint32_t id) {
  if (auto load = reinterpret_cast<scb::LoadResString>(ShellCallbacks().word[SCB_LOAD_RES_STRING])) {
    char16_t buffer[scb::kResStringChars + 1] = {};
    load(id, buffer);
    buffer[scb::kResStringChars] = 0;
    return buffer;
  }
  std::u16string text;
  plat::LoadString(nullptr, id, &text);
  return text;
}

std::u16string NvResText(uint32_t id, const char16_t* a, const char16_t* b) {
  const std::u16string format = NvResString(id);
  // The format comes from another library: it may use only as many "%s" as there are texts.
  const int given = a ? (b ? 2 : 1) : 0;
  int used = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%') continue;
    if (i + 1 < format.size() && format[i + 1] == u'%') {
      ++i;
    } else if (i + 1 < format.size() && format[i + 1] == u's' && used < given) {
      ++used, ++i;
    } else {
      return format;  // shown as it stands
    }
  }
  return plat::FormatW(format.c_str(), a ? a : u"", b ? b : u"");
}

}  // namespace kernel
