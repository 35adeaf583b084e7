// The load of a row-per-record data-log table back into a data-logger data set. The file is
// checked against the project's logger (header words, channel names in one language), then
// its lines become records in pieces, and the set's count rises only over whole pieces.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "dl_records.h"
#include "engine/core/local_device.h"
#include "engine/core/project_tables.h"
#include "engine/logging/data_logger.h"
#include "engine/logging/data_sets.h"
#include "engine/logging/data_src_blocks.h"
#include "engine/logging/dl_export.h"
#include "engine/logging/file_op.h"
#include "engine/logging/log_text_line.h"
#include "engine/logging/text_fields.h"
#include "engine/text/code_page.h"
#include "engine/text/data_types.h"
#include "engine/text/date_time_text.h"
#include "engine/text/panel_time.h"
#include "kernel_services.h"

using namespace logtext;

namespace {

// The project's channel record (36 bytes).
constexpr size_t kChNames = 0, kChPos = 4, kChType = 6, kChMost = 7, kChKind = 8, kChDigits = 9, kChDecimals = 10,
                 kChScaled = 11, kChGain = 12, kChOffset = 16, kChBytes = 36;
constexpr size_t kSsDateFormat = 11, kSsTimeFormat = 12, kSsSepIndex = 280, kRecLanguages = 44;
constexpr uint32_t kFieldMax = 80, kHeaderMax = 32767, kNameChars = 22;
constexpr uint32_t kLineBufBytes = 65536;
constexpr uint8_t kType16Text = 13;  // data type of 16-bit text

uint16_t G16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t G32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

char16_t HeaderSep() {
  switch (Sys8(kSsSepIndex)) {
    case 1: return u';';
    case 2: return u',';
    default: return u'\t';
  }
}

bool Is16BitText(const uint8_t* ch) { return ch[kChKind] == 13 || ch[kChType] == kType16Text; }
// Types that store 16 bits.
bool Stores16(uint8_t type) { return type == 0 || type == 2 || type == 4 || type == 20 || type == 22 || type == 24; }

// Bytes a channel writes from its value position.
uint64_t ChannelBytes(const uint8_t* ch) {
  if (Is16BitText(ch)) return 2ull * ch[kChMost];
  if (ch[kChType] == DT_STRING) return ch[kChMost];
  return Stores16(ch[kChType]) ? 2 : 4;
}
uint64_t ValueAt(const uint8_t* ch) { return (uint64_t(G16(ch + kChPos)) + 5) * 2; }

uint8_t ToByte(uint8_t table, char16_t c) {
  switch (table) {
    case 7: return Ucs2ToAsciiChar(c);
    case 23: return Ucs2ToLatin9Char(c);
    case 24: return Ucs2ToIso8859_5Char(c);
    case 29: return Ucs2ToLatin5Char(c);
    case 33: return Ucs2ToTableCodePageChar(c);
    // Any other table: the inverse of the export, which writes each byte as its own code.
    default: return c < 256 ? uint8_t(c) : uint8_t('?');
  }
}

int ParseChannel(const uint8_t* ch, std::u16string_view f, uint8_t* rec) {
  if (f.size() > kFieldMax) return FILE_ST_MISMATCH;
  uint8_t* at = rec + ValueAt(ch);
  const uint8_t most = ch[kChMost];
  if (Is16BitText(ch)) {
    if (f.size() > most) return FILE_ST_MISMATCH;
    std::memset(at, 0, 2 * size_t(most));
    for (size_t i = 0; i < f.size(); ++i) {
      const uint16_t c = f[i];
      std::memcpy(at + 2 * i, &c, 2);
    }
    return 0;
  }
  if (ch[kChType] == DT_STRING) {
    if (f.size() > most) return FILE_ST_MISMATCH;
    std::memset(at, 0, most);
    for (size_t i = 0; i < f.size(); ++i) at[i] = ToByte(ch[kChKind], f[i]);
    return 0;
  }
  char text[kFieldMax + 2] = {};
  if (f.empty()) text[0] = '0';
  for (size_t i = 0; i < f.size(); ++i) text[i] = f[i] < 256 ? char(f[i]) : '?';
  FieldValueDesc desc{ch[kChType], ch[kChKind], ch[kChDecimals], ch[kChScaled], 0.0f, 0.0f};
  std::memcpy(&desc.gain, ch + kChGain, 4);
  std::memcpy(&desc.offset, ch + kChOffset, 4);
  uint32_t value = 0;
  if (ParseFieldValue(desc, text, &value) != 0) return FILE_ST_MISMATCH;
  std::memcpy(at, &value, Stores16(ch[kChType]) ? 2 : 4);
  return 0;
}

}  // namespace

int ParseDlCsvLines(const char16_t* text, uint32_t maxChars, uint32_t lines, const uint8_t* chans, uint32_t c,
                    uint32_t recSize, uint8_t* first, bool subSec, uint32_t subOffset, uint32_t d, uint32_t t,
                    uint32_t* used) {
  const uint32_t df = Sys8(kSsDateFormat), tf = Sys8(kSsTimeFormat);
  const char16_t* p = text;
  uint32_t budget = maxChars;
  for (uint32_t n = 0; n < lines; ++n) {
    const char16_t* end = LineEnd(p, budget);
    if (!end) return FILE_ST_MISMATCH;
    uint8_t* rec = first + size_t(n) * recSize;
    const char16_t* q = p;
    uint32_t next = 0;
    for (uint32_t col = 0; col < c + 2; ++col) {
      const bool last = col == c + 1;
      const char16_t* fe = last ? end : FindSep(q, end);
      if (!fe) return FILE_ST_MISMATCH;
      const std::u16string_view f(q, size_t(fe - q));
      if (col == d) {
        if (!(f.size() == 8 || f.size() == 10) || !ParseDateText(df, f, rec + dlrec::sample::kBcdDate))
          return FILE_ST_MISMATCH;
      } else if (col == t) {
        // A format past 8 has no time text to read.
        if (tf > 8 || f.size() != (tf == 0 ? 5u : 8u) || !ParseTimeText(tf != 0, f, rec + dlrec::sample::kBcdTime))
          return FILE_ST_MISMATCH;
        if (subSec) {
          // "0.N", then the separator (or the line's end in the last column).
          const char16_t* s = fe + 1;
          if (fe == end || end - s < 3 || s[0] != u'0' || s[1] != u'.' || s[2] < u'0' || s[2] > u'9') return FILE_ST_MISMATCH;
          const char16_t* after = s + 3;
          if (last ? after != end : (after == end || *after != char16_t(CsvSeparator ? CsvSeparator : ',')))
            return FILE_ST_MISMATCH;
          const uint16_t tenth = uint16_t(s[2] - u'0');
          std::memcpy(rec + subOffset, &tenth, 2);
          fe = after;
        }
      } else if (next < c) {
        if (const int r = ParseChannel(chans + kChBytes * next++, f, rec)) return r;
      }
      q = last ? fe : fe + 1;
    }
    const uint32_t stamp = BcdDateTime2Secs(rec + dlrec::sample::kBcdDate, rec + dlrec::sample::kBcdTime);
    std::memcpy(rec + dlrec::sample::kTime, &stamp, 4);
    const uint32_t len = uint32_t(end - p) + 2;
    budget = budget > len ? budget - len : 0;
    p = end + 2;
  }
  if (used) *used = uint32_t(p - text);
  return 0;
}

namespace {

// The channel's name in language l, cut to the characters the export writes.
std::u16string_view NameIn(const uint8_t* ch, uint32_t l) {
  const uint8_t* base = dsrc::ImageBase();
  const uint8_t* entry = base ? dsrc::RangeAt(base, G32(ch + kChNames), 4 * (uint64_t(l) + 1)) : nullptr;
  const uint8_t* counted = entry ? dsrc::CountedAt(base, G32(entry + 4 * l)) : nullptr;
  if (!counted) return {};
  size_t n = std::min<size_t>(G16(counted), kNameChars);
  const auto* u = reinterpret_cast<const char16_t*>(counted + 2);
  // Counted texts in the body are 2-byte aligned only by chance: compare through copies.
  static thread_local char16_t name[kNameChars];
  for (size_t i = 0; i < n; ++i) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(u) + 2 * i, 2);
    if (!v) {
      n = i;
      break;
    }
    name[i] = char16_t(v);
  }
  return {name, n};
}

// 0 when the header fits the logger in some language, else -13.
int CheckHeader(std::u16string_view h, const uint8_t* chans, uint32_t c, bool sub, uint32_t d, uint32_t t) {
  const char16_t hs = HeaderSep(), sep = char16_t(CsvSeparator ? CsvSeparator : ',');
  const uint32_t langs = std::max<uint32_t>(1, RecordU8(kRecLanguages));
  for (uint32_t l = 0; l < langs; ++l) {
    std::u16string_view rest = h;
    bool match = true;
    uint32_t next = 0;
    for (uint32_t col = 0; col < c + 2 && match; ++col) {
      const bool last = col == c + 1;
      auto word = [&](std::u16string_view w, bool alone) {
        if (rest.substr(0, w.size()) != w) return false;
        rest.remove_prefix(w.size());
        if (alone) return rest.empty();
        if (rest.empty() || rest[0] != hs) return false;
        rest.remove_prefix(1);
        return true;
      };
      if (col == d) {
        if (!word(u"Date", last)) return FILE_ST_MISMATCH;
      } else if (col == t) {
        if (!word(u"Time", last && !sub)) return FILE_ST_MISMATCH;
        if (sub && !word(u"SS", last)) return FILE_ST_MISMATCH;
      } else if (next < c) {
        const std::u16string_view name = NameIn(chans + kChBytes * next++, l);
        const size_t fe = last ? rest.size() : rest.find(sep);
        if (fe == std::u16string_view::npos || rest.substr(0, fe) != name) {
          match = false;
          break;
        }
        rest.remove_prefix(last ? fe : fe + 1);
      }
    }
    if (match) return 0;
  }
  return FILE_ST_MISMATCH;
}

intptr_t LoadDlCsv(FileOpReq* req) {
  const uint8_t* def = nullptr;
  uint32_t index = 0;
  for (uint32_t i = 0; i < DlCount() && !def; ++i)
    if (const uint8_t* x = DlDefOf(i); x && x[dlrec::def::kId] == req->argNumber) def = x, index = i;
  if (!def) return FILE_ST_NO_LOGGER;
  const uint32_t n = uint8_t(req->argWidth);
  if (n >= DATA_SET_COUNT || DataSetTable[n].kind != DS_KIND_DL || DataSetTable[n].srcLoggerId != req->argNumber)
    return FILE_ST_NO_LOGGER;
  const uint32_t c = G16(def + dlrec::def::kChannels), recSize = G16(def + dlrec::def::kRecSize);
  const bool sub = dlrec::def::HasTenths(def[dlrec::def::kTrigger]);
  const uint32_t subAt = G16(def + dlrec::def::kTenthsAt);
  const uint8_t* chans = c ? DlChannelTable(index, c) : nullptr;
  if (c && !chans) return FILE_ST_NO_LOGGER;
  // Every place a line writes lies inside the record.
  if (recSize < dlrec::sample::kData || (sub && uint64_t(subAt) + 2 > recSize)) return FILE_ST_MISMATCH;
  for (uint32_t k = 0; k < c; ++k) {
    const uint8_t* ch = chans + kChBytes * k;
    if (ValueAt(ch) + ChannelBytes(ch) > recSize) return FILE_ST_MISMATCH;
  }
  std::u16string text;
  if (const intptr_t st = ReadWholeFile(req->path, &text)) return st;
  const uint64_t size = 2ull * text.size();
  SetSysWord(kSysProgress, 80);
  Buf lineBuf;
  if (!lineBuf.Get(kLineBufBytes + 4)) return FILE_ST_NO_MEMORY;
  auto* lines = reinterpret_cast<char16_t*>(lineBuf.p.get());
  SetTextBuffer(0, text.data(), uint32_t(size));
  uint32_t got = 0;
  std::memset(lines, 0, kLineBufBytes + 4);
  ReadTextLines(1, lines, kLineBufBytes, &got);
  if (got == 0) return FILE_ST_READ;
  if (lines[0] != char16_t(0xFEFF)) return FILE_ST_MISMATCH;
  const int hl = TerminateLine(lines, int(kHeaderMax));
  if (hl < 0) return FILE_ST_MISMATCH;
  uint32_t d = 0, t = 0;
  GetDlDateTimeCols(c, &d, &t);
  if (CheckHeader(std::u16string_view(lines + 1, size_t(hl - 1)), chans, c, sub, d, t)) return FILE_ST_MISMATCH;
  uint32_t most = 0;
  switch (BeginDataSetLoad(n, DS_KIND_DL, uint8_t(req->argNumber), uint16_t(recSize), G32(def + dlrec::def::kCapacity),
                           &most)) {
    case DS_OK: break;
    case DS_NO_MEMORY: return FILE_ST_NO_MEMORY;
    default: return FILE_ST_NO_LOGGER;
  }
  uint32_t stored = 0, pieces = 0;
  while (stored < most) {
    std::memset(lines, 0, kLineBufBytes + 4);
    ReadTextLines(most - stored, lines, kLineBufBytes, &got);
    if (got == 0) break;
    uint8_t* slot = DataSetWriteSlot(n, stored);
    if (!slot || !DataSetWriteSlot(n, stored + got - 1)) return FILE_ST_NO_MEMORY;
    if (ParseDlCsvLines(lines, kLineBufBytes / 2, got, chans, c, recSize, slot, sub, subAt, d, t, nullptr))
      return FILE_ST_MISMATCH;
    stored += got;
    SetDataSetCount(n, stored);
    ++pieces;
    // Held at 100 however the pieces fall.
    SetSysWord(kSysProgress, uint16_t(std::min<uint64_t>(100, 80 + uint64_t(pieces) * kLineBufBytes * 20 / size)));
  }
  SetSysWord(kSysProgress, 100);
  return FILE_ST_OK;
}

}  // namespace

int LoadDlCsv_FileTsk(FileOpReq* req) {
  return FinishDlReq(req, LoadDlCsv(req));
}
