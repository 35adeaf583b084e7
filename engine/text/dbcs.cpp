#include "engine/text/dbcs.h"

#include <cstring>

#include "engine/text/dbcs_run_log.h"

namespace {

using namespace kq3::dbcs;

DbcsRows g_dbcsRows{};
DbcsRows g_wideRows{};

uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);  // rows lie in the project image, not necessarily aligned
  return v;
}

}  // namespace

const DbcsRows& DbcsRowTable() { return g_dbcsRows; }
const DbcsRows& WideRowTable() { return g_wideRows; }

void InitDbcsTables(kq3::LeView imageBase, uint32_t dbcsToWideOffset, uint32_t wideToDbcsOffset) {
  g_dbcsRows.fill(nullptr);
  g_wideRows.fill(nullptr);
  const kq3::LeView toWide = imageBase.Sub(dbcsToWideOffset, kToWideBlockSize);
  const kq3::LeView toDbcs = imageBase.Sub(wideToDbcsOffset, kToDbcsBlockSize);
  if (!toWide.data() || !toDbcs.data()) {
    WriteTextRunLog(u"Double-byte code tables lie outside the project image; double-byte text is not converted");
    return;
  }
  size_t at = 0;
  for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
    g_dbcsRows[lead] = toWide.data() + at;
    at += RowBytes(lead);
  }
  at = 0;
  for (unsigned high = 0; high < 256; ++high) {
    if (!kWideRowUnits[high]) continue;
    g_wideRows[high] = toDbcs.data() + at;
    at += kWideRowUnits[high] * 8u;
  }
}

int DbcsToWide(const uint8_t* bytes, int count, uint16_t* out) {
  if (count < 1) return 0;
  const uint8_t trail = bytes[0];
  if (count == 1 || trail == 0 || !g_dbcsRows[bytes[1]]) {
    *out = trail;
    return 1;
  }
  *out = ReadU16(g_dbcsRows[bytes[1]] + 2u * trail);
  return *out ? 2 : 0;
}

int DbcsToWide(const uint8_t* bytes, uint16_t* out) { return DbcsToWide(bytes, 2, out); }

int WideToDbcs(char16_t c, uint8_t out[2]) {
  if (c == 0) return 0;
  const unsigned high = c >> 8, low = c & 0xFF;
  const uint8_t* row = g_wideRows[high];
  if (!row) {
    if (c >= 0x100) return 0;
    out[0] = static_cast<uint8_t>(c);
    return 1;
  }
  // A low byte past its row has no entry (the last row would read past the block).
  if (low >= WideRowEntries(high)) return 0;
  const uint8_t lead = row[2 * low], trail = row[2 * low + 1];
  if (lead == 0 && trail == 0) return 0;
  out[0] = trail;
  out[1] = lead;
  return 2;
}
