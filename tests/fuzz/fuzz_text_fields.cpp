// The text importers' line reader, line and field cutters and field parsers over any UTF-16
// text, used as the recipe CSV load uses them: whole lines into a buffer, each line cut into
// fields, each field named or parsed as a channel value.
#include <cstring>
#include <vector>

#include "engine/logging/text_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // separator, data type, display kind, fraction digits, scaled, lines per read, buffer size
  if (size < 7 || size > 65536) return 0;
  static const uint8_t seps[] = {'\t', ';', ','};
  CsvSeparator = seps[data[0] % 3];
  FieldValueDesc desc{data[1], data[2], uint8_t(data[3] % 12), uint8_t(data[4] & 1), 1.5f, -2.0f};
  const uint32_t perRead = data[5] % 8 + 1;
  const uint32_t outChars = (uint32_t(data[6]) + 1) * 4;
  data += 7, size -= 7;
  // The file as loaded: not aligned, exactly as long as it is.
  std::vector<uint8_t> file(data, data + size);
  SetTextBuffer(0, file.data(), uint32_t(file.size()));
  // The importer's buffer: zeroed, one character more than it hands the reader.
  std::vector<char16_t> out(outChars + 1);
  for (int reads = 0; reads < 1000; ++reads) {
    std::fill(out.begin(), out.end(), u'\0');
    uint32_t lines = 0;
    ReadTextLines(perRead, out.data(), outChars * 2, &lines);
    if (lines == 0 || lines > perRead) break;
    char16_t* p = out.data();
    for (uint32_t l = 0; l < lines; ++l) {
      const int len = TerminateLine(p, int(out.data() + outChars - p));
      if (len < 0) break;
      char16_t* field = p;
      for (int k = 0; k < 64; ++k) {
        const int n = SplitField(field);
        const int fl = n >= 0 ? n : FieldLength(field) < 0 ? int(std::char_traits<char16_t>::length(field)) : 0;
        if (FieldDiffers(u"Name", field, fl) == 0 && fl != 4) __builtin_trap();
        char text[82] = {};
        for (int i = 0; i < fl && i < 80; ++i) text[i] = field[i] < 256 ? char(field[i]) : '?';
        uint32_t v = 0;
        ParseFieldValue(desc, text, &v);
        ParseChannelField(desc, text, &v);
        if (n < 0) break;
        field += n + 1;
      }
      p += len + 2;
    }
  }
  SetTextBuffer(0, nullptr, 0);
  return 0;
}
