// Definition blocks, little-endian, laid out byte for byte as recipe and logged-data files
// store them.
#include "engine/logging/data_src_blocks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dl_records.h"
#include "engine/core/engine_state.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/logging/data_logger.h"
#include "engine/text/string_table.h"
#include "engine_tables.h"

namespace dsrc {

namespace {

constexpr size_t kNameChars = 22, kNameBytes = 48;
constexpr uint32_t kMarker = 0xFFFFFFFFu;
constexpr size_t kRecRcpCount = 45, kRecLanguages = 44;
constexpr size_t kSsDateFormat = 11, kSsTimeFormat = 12;
// Recipe configuration and item records.
constexpr size_t kCfgName = 0, kCfgWidth = 4, kCfgRecords = 6, kCfgId = 8, kCfgItems = 144, kCfgItemTable = 148;
constexpr size_t kItemSize = 36;
// Logger name (DlDef) and channel / item names (their records): project offsets at byte 0.
constexpr size_t kDefName = 0, kChanNames = 0;
// The operation-log settings: texts per language and the table of their text-pool offsets.
constexpr size_t kOpTexts = 16, kOpTextTable = 24, kOpBlockFields = 28;
constexpr uint32_t kOpTextCharsMax = 8u << 20;  // a 16 MB text area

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
void P8(std::vector<uint8_t>& b, size_t at, uint8_t v) { b[at] = v; }
void P16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void P32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

void Log(const std::u16string& line) { WriteEngineRunLog((u"Data source: " + line).c_str()); }
std::u16string Num(uint32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// At most 22 characters of a counted text, zero-filled to 24.
void PutName(std::vector<uint8_t>& b, size_t at, const uint8_t* counted) {
  std::memset(b.data() + at, 0, kNameBytes);
  if (!counted) return;
  const size_t n = std::min<size_t>(G16(counted), kNameChars);
  for (size_t i = 0; i < n; ++i) {
    const uint16_t c = G16(counted + 2 + 2 * i);
    if (!c) break;
    P16(b, at + 2 * i, c);
  }
}

// A name in the current language (or in `language`): the record's table of per-language text
// offsets.
const uint8_t* NameOfLanguage(const uint8_t* rec, int32_t language = -1) {
  const uint8_t* base = ImageBase();
  const uint32_t lang = language < 0 ? GetCurrentLanguage() : uint32_t(language);
  if (!base || lang >= std::max<uint32_t>(1, RecordU8(kRecLanguages))) return nullptr;
  const uint8_t* entry = RangeAt(base, G32(rec + kChanNames), 4 * (uint64_t(lang) + 1));
  return entry ? CountedAt(base, G32(entry + 4 * lang)) : nullptr;
}

// The part of a channel or item record that both blocks share (names through digits).
void PutField(std::vector<uint8_t>& b, size_t at, const uint8_t* f, int32_t language = -1) {
  PutName(b, at, NameOfLanguage(f, language));
  P16(b, at + 48, G16(f + 4));
  P8(b, at + 50, f[7]);
  P8(b, at + 51, f[11]);
  P8(b, at + 52, f[6]);
  P8(b, at + 53, f[8]);
  P8(b, at + 56, f[9]);
  P8(b, at + 57, f[10]);
  P8(b, at + 58, static_cast<uint8_t>(f[9] + (f[10] ? 1 : 0)));
  P8(b, at + 59, static_cast<uint8_t>(f[9] - f[10]));
  std::memcpy(b.data() + at + 60, f + 12, 8);
}

void PutFormats(std::vector<uint8_t>& b, size_t at) {
  P8(b, at, Sys8(kSsDateFormat));
  P8(b, at + 1, Sys8(kSsTimeFormat));
}

}  // namespace

const uint8_t* BodyRange(const uint8_t* p, uint64_t n) {
  const kq3::LeView body = CurrentProjectMem().Body();
  if (!p || !body.data() || p < body.data()) return nullptr;
  const uint64_t at = uint64_t(p - body.data());
  return at <= body.size() && n <= body.size() - at ? p : nullptr;
}

const uint8_t* ImageBase() { return BodyRange(reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]), 0); }

const uint8_t* RangeAt(const uint8_t* base, uint64_t off, uint64_t n) {
  if (!BodyRange(base, 0) || off > CurrentProjectMem().Body().size()) return nullptr;
  return BodyRange(base + off, n);
}

const uint8_t* CountedAt(const uint8_t* base, uint64_t off) {
  const uint8_t* t = RangeAt(base, off, 2);
  return t && BodyRange(t, 2 + 2 * uint64_t(G16(t))) ? t : nullptr;
}

uint32_t RcpCount() { return std::min<uint32_t>(RecordU8(kRecRcpCount), 255); }

const uint8_t* RcpConfig(uint32_t index) {
  const auto* cfgs = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_RCP_CONFIGS]);
  if (!cfgs || index >= RcpCount()) return nullptr;
  return BodyRange(cfgs + size_t(index) * RCP_CONFIG_SIZE, RCP_CONFIG_SIZE);
}

uint16_t* RcpWords(const uint8_t* config, uint64_t* bytes) {
  const uint8_t id = config[kCfgId];
  if (id >= RCP_BLOCKS) return nullptr;
  const RcpBlock& k = RcpBlocks().block[id];
  const uint64_t want = 2ull * G16(config + kCfgWidth) * G16(config + kCfgRecords);
  if (!k.buf || want > 2ull * k.width * k.records) return nullptr;
  *bytes = want;
  return k.buf;
}

bool BuildDlDefBlock(int32_t index, std::vector<uint8_t>* out) {
  const uint32_t count = DlCount();
  const uint32_t from = index < 0 ? 0 : uint32_t(index), to = index < 0 ? count : from + 1;
  if (to > count) return false;
  std::vector<uint8_t>& b = *out;
  b.assign(16, 0);
  P32(b, 4, 1);
  P32(b, 8, to - from);
  PutFormats(b, 12);
  const uint8_t* base = ImageBase();
  for (uint32_t i = from; i < to; ++i) {
    const uint8_t* d = DlDefOf(i);
    if (!d) return false;
    const uint16_t channels = G16(d + dlrec::def::kChannels);
    const uint8_t* table = channels ? DlChannelTable(i, channels) : nullptr;
    if (channels && !table) {
      Log(u"the channel table of data logger " + Num(d[dlrec::def::kId]) + u" lies outside the project");
      return false;
    }
    const size_t at = b.size();
    b.resize(at + 72 + 68 * size_t(channels), 0);
    PutName(b, at, base ? CountedAt(base, G32(d + kDefName)) : nullptr);
    P32(b, at + 48, G32(d + dlrec::def::kCapacity));
    P16(b, at + 52, G16(d + dlrec::def::kMacroDataMax));
    P16(b, at + 54, G16(d + dlrec::def::kPeriod));
    P8(b, at + 56, d[dlrec::def::kId]);
    P8(b, at + 57, d[dlrec::def::kTrigger]);
    P16(b, at + 58, G16(d + dlrec::def::kTenthsAt));
    P16(b, at + 60, channels);
    P16(b, at + 62, G16(d + dlrec::def::kRecSize));
    P32(b, at + 64, kMarker);
    for (uint16_t c = 0; c < channels; ++c) PutField(b, at + 68 + 68 * size_t(c), table + dlrec::channel::kSize * c);
    P32(b, b.size() - 4, kMarker);
  }
  P32(b, 0, uint32_t(b.size()));
  return true;
}

bool BuildRcpDefBlock(int32_t index, std::vector<uint8_t>* out) {
  const uint32_t count = RcpCount();
  const uint32_t from = index < 0 ? 0 : uint32_t(index), to = index < 0 ? count : from + 1;
  if (to > count) return false;
  std::vector<uint8_t>& b = *out;
  b.assign(12, 0);
  P32(b, 4, 1);
  P32(b, 8, to - from);
  const uint8_t* base = ImageBase();
  for (uint32_t i = from; i < to; ++i) {
    const uint8_t* c = RcpConfig(i);
    if (!c) {
      Log(u"recipe block " + Num(i) + u" lies outside the project");
      return false;
    }
    const uint16_t items = G16(c + kCfgItems);
    const uint8_t* table = items ? RangeAt(base, G32(c + kCfgItemTable), uint64_t(kItemSize) * items) : nullptr;
    if (items && !table) {
      Log(u"the item table of recipe block " + Num(c[kCfgId]) + u" lies outside the project");
      return false;
    }
    const size_t at = b.size();
    b.resize(at + 64 + 76 * size_t(items), 0);
    PutName(b, at, base ? CountedAt(base, G32(c + kCfgName)) : nullptr);
    P16(b, at + 48, G16(c + kCfgWidth));
    P16(b, at + 50, G16(c + kCfgRecords));
    P8(b, at + 52, c[kCfgId]);
    P16(b, at + 54, items);
    P32(b, at + 56, kMarker);
    for (uint16_t k = 0; k < items; ++k) {
      const uint8_t* f = table + kItemSize * k;
      const size_t r = at + 60 + 76 * size_t(k);
      PutField(b, r, f);
      std::memcpy(b.data() + r + 68, f + 20, 8);
    }
    P32(b, b.size() - 4, kMarker);
  }
  P32(b, 0, uint32_t(b.size()));
  return true;
}

uint32_t LanguageCount() { return std::max<uint32_t>(1, RecordU8(kRecLanguages)); }

bool BuildRcpChannels(uint32_t index, uint32_t language, std::vector<uint8_t>* out) {
  const uint8_t* c = RcpConfig(index);
  if (!c) return false;
  const uint16_t items = G16(c + kCfgItems);
  const uint8_t* table = items ? RangeAt(ImageBase(), G32(c + kCfgItemTable), uint64_t(kItemSize) * items) : nullptr;
  if (items && !table) return false;
  out->assign(76 * size_t(items), 0);
  for (uint16_t k = 0; k < items; ++k) {
    const uint8_t* f = table + kItemSize * k;
    PutField(*out, 76 * size_t(k), f, int32_t(language));
    std::memcpy(out->data() + 76 * size_t(k) + 68, f + 20, 8);
  }
  return true;
}

bool BuildOpLogDefBlock(std::vector<uint8_t>* out) {
  const uint8_t* blk = BodyRange(reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_OP_LOG_SETTINGS]), kOpBlockFields);
  if (!blk) return false;
  const uint32_t n = G32(blk + kOpTexts);
  const uint32_t lang = GetCurrentLanguage();
  const uint8_t* base = ImageBase();
  const auto* pool = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_TEXT_POOL]);
  // The current language's row of the table (group 0).
  const uint8_t* row = n && n <= 0xFFFF ? RangeAt(base, G32(blk + kOpTextTable) + 4ull * lang * n, 4ull * n) : nullptr;
  if (n && !row) {
    Log(u"the operation-log texts lie outside the project");
    return false;
  }
  std::vector<std::u16string> texts(n);
  size_t chars = 0;
  for (uint32_t k = 0; k < n; ++k) {
    if (const uint8_t* t = CountedAt(pool, G32(row + 4 * k)))
      for (uint16_t i = 0, m = G16(t); i < m; ++i) {
        const uint16_t c = G16(t + 2 + 2 * i);
        if (!c) break;
        texts[k].push_back(char16_t(c));
      }
    chars += texts[k].size() + 1;
    // Texts that all name one long text could ask for gigabytes: far more than any pool holds.
    if (chars > kOpTextCharsMax) {
      Log(u"the operation-log texts are longer than " + Num(kOpTextCharsMax) + u" characters");
      return false;
    }
  }
  const size_t area = 2 * (chars + (chars & 1));
  std::vector<uint8_t>& b = *out;
  b.assign(24 + 4 * size_t(n) + area, 0);
  P32(b, 4, 1);
  PutFormats(b, 8);
  P16(b, 10, uint16_t(n));
  size_t at = 12 + 4 * size_t(n);
  P32(b, at, kMarker);
  P32(b, at + 4, uint32_t(area));
  const size_t textArea = at + 8;
  size_t pos = 0;
  for (uint32_t k = 0; k < n; ++k) {
    // Byte offsets within the text area.
    P32(b, 12 + 4 * size_t(k), uint32_t(pos));
    for (char16_t c : texts[k]) P16(b, textArea + pos, c), pos += 2;
    pos += 2;
  }
  P32(b, textArea + area, kMarker);
  P32(b, 0, uint32_t(b.size()));
  return true;
}

}  // namespace dsrc
