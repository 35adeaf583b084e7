// The questions and messages about the data image file that belong to the resource library.
// Waiting for the resource library: strres takes these texts over (ids unchanged) and the
// kernel then loads them through the shell's string loader.
#include "kernel/nv_data.h"

namespace kernel {

namespace {

struct ResText {
  uint32_t id;
  const char16_t* text;
};

// Placeholders: 1224 the data image file and the project; 1225 and 1227 the data image file.
constexpr ResText kTexts[] = {
    {1224,
     u"The data image file\n%s\ndoes not belong to the application\n%s.\n\nDo you want to create a new data image "
     u"file? (The old file is kept with the extension \"old\".)"},
    {1225, u"Failed to create the data image file\n%s."},
    {1227,
     u"The non-volatile data of the application are to be reset.\n\nDo you want to set the data image file\n%s\n"
     u"aside (extension \"old\") and create a new one?"},
    {1237,
     u"The existing data image file is used with this application.\n\nDo you want to clear the operation log?\n\n"
     u"(Cancel: do not run the application.)"},
};

}  // namespace

const char16_t* NvResString(uint32_t id) {
  for (const ResText& t : kTexts)
    if (t.id == id) return t.text;
  return u"";
}

}  // namespace kernel
