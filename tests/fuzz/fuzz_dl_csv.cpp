// The data-log CSV load's line parser over any UTF-16 text, fed as the load feeds it: whole
// lines through the line reader into the zeroed line buffer, then parsed into records over a
// channel table the input gives (the load checks beforehand that every channel's value lies
// inside the record; so does this).
#include <cstring>
#include <vector>

#include "dl_records.h"
#include "engine/core/engine_state.h"
#include "engine/core/project_tables.h"
#include "engine/logging/dl_export.h"
#include "engine/logging/text_fields.h"

namespace {
constexpr size_t kChBytes = 36, kChPos = 4, kChMost = 7;
constexpr uint32_t kLineBufBytes = 8192;  // the load's is 65536; smaller keeps the pace
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // channels, date format, time format, separator, tenths, date column, time column, then
  // the channel records and the text
  if (size < 7 || size > 65536) return 0;
  static uint8_t settings[SYS_SETTINGS_SIZE];
  PtrTable.slot[PPT_SYS_SETTINGS] = reinterpret_cast<uintptr_t>(settings);
  const uint32_t c = data[0] % 8;
  settings[11] = data[1] % 8, settings[12] = data[2] % 10, settings[280] = data[3] % 3;
  static const uint8_t seps[] = {'\t', ';', ','};
  CsvSeparator = seps[data[3] % 3];
  const bool sub = data[4] & 1;
  settings[283] = data[5] % 10, settings[366] = data[6] % 10;
  data += 7, size -= 7;
  if (size < c * kChBytes) return 0;
  std::vector<uint8_t> chans(data, data + c * kChBytes);
  data += c * kChBytes, size -= c * kChBytes;
  uint32_t recSize = dlrec::sample::kData;
  for (uint32_t k = 0; k < c; ++k) {
    uint8_t* ch = chans.data() + kChBytes * k;
    ch[kChPos + 1] = 0;  // values within the first 520 bytes
    const uint32_t at = (uint32_t(ch[kChPos]) + 5) * 2;
    recSize = std::max(recSize, at + std::max<uint32_t>(2u * ch[kChMost], 4));
  }
  const uint32_t subAt = recSize;
  if (sub) recSize += 2;
  uint32_t d = 0, t = 0;
  GetDlDateTimeCols(c, &d, &t);

  std::vector<uint8_t> file(data, data + size);
  SetTextBuffer(0, file.data(), uint32_t(file.size()));
  std::vector<uint8_t> lineBuf(kLineBufBytes + 4);
  auto* lines = reinterpret_cast<char16_t*>(lineBuf.data());
  std::vector<uint8_t> records;
  for (int reads = 0; reads < 100; ++reads) {
    std::fill(lineBuf.begin(), lineBuf.end(), 0);
    uint32_t got = 0;
    ReadTextLines(64, lines, kLineBufBytes, &got);
    if (got == 0) break;
    records.assign(size_t(got) * recSize, 0xA5);
    uint32_t used = 0;
    if (ParseDlCsvLines(lines, kLineBufBytes / 2, got, chans.data(), c, recSize, records.data(), sub, subAt, d, t,
                        &used) != 0)
      break;
    if (used > kLineBufBytes / 2) __builtin_trap();  // it took no more than it was given
  }
  SetTextBuffer(0, nullptr, 0);
  return 0;
}
