// Recipe files. The .prd form carries the block's definition block beside its words and loads
// only into a block whose definition is the same byte for byte; the CSV form is text through
// the recipe line rules of the data-log tables. Loads parse into a scratch copy and replace the
// block only when the whole file was good, so a bad file never leaves a half-loaded recipe.
#include "engine/logging/rcp_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "engine/core/local_device.h"
#include "engine/history/access/record_view.h"
#include "engine/logging/data_src.h"
#include "engine/logging/data_src_blocks.h"
#include "engine/logging/dl_export.h"
#include "engine/logging/file_access.h"
#include "engine/logging/file_op.h"
#include "engine/logging/log_text_line.h"
#include "engine/logging/text_fields.h"
#include "engine/text/code_page.h"
#include "engine_tables.h"
#include "file_req.h"
#include "kernel_services.h"
#include "msg_id.h"

using namespace logtext;

namespace {

// The 21 characters go out as 16-bit units, low byte first, so they fill bytes 0 to 41. The header
// is zeroed first, which supplies the terminator and the padding up to offset 48.
constexpr char16_t kMagic[] = u"TessarovineRecipeFile";
// The compared part stops in front of the version word at 48 and the sizes at 52 and 56, so a
// loader can compare against a template built with zero sizes.
constexpr uint32_t kHeader = 60, kMagicCompared = 48;
constexpr uint32_t kWritePiece = 65536, kReadPiece = 131072, kChunkBytes = 262144, kXferBuf = 10240;
// Byte offsets from the view's head: the record length, counted in 16-bit words, and the number of
// records.
constexpr size_t kHeadWidth = 48, kHeadRecords = 50;

using lda::Get16;
using lda::Get32;
void P32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }


// The 60-byte header template: magic, its zero, 0, version 1; D and N per file.
void FillHeader(uint8_t* h, uint32_t d, uint32_t n) {
  std::memset(h, 0, kHeader);
  for (size_t i = 0; kMagic[i]; ++i) {
    h[2 * i] = uint8_t(kMagic[i] & 0xFF);
    h[2 * i + 1] = uint8_t(kMagic[i] >> 8);
  }
  P32(h + 48, 1);
  // D is the byte size of the definition behind the header and N that of the words behind the
  // definition. A whole file is therefore 60 + D + N bytes, which ReadRcpPrdFile checks.
  P32(h + 52, d);
  P32(h + 56, n);
}

// The current recipe's definition block through the task's services, into `at` of `buf`
// (taken with `extra` bytes in front).
struct RcpDef {
  // ReadRcpDef fills buf, size and extra. The view, recordBytes and records stay empty until
  // CheckRcpDef has accepted the bytes, so the two calls belong together in that order.
  Buf buf;
  uint32_t size = 0;
  RcpDefView v;
  uint32_t recordBytes = 0, records = 0;
  uint8_t* block() const { return buf.p.get() + extra; }
  // Bytes kept free in front of the definition. The .prd save asks for the 60 header bytes, so
  // header and definition leave in one write; the other callers ask for 0.
  size_t extra = 0;
};

// An unfilled service slot gives -1, so callers need one test for a result below zero.
intptr_t FindRcp(uint32_t block) {
  const auto find = reinterpret_cast<FindIndxByIdFn>(FileTaskServices().findRcpIndxById);
  return find ? find(intptr_t(block)) : -1;
}

// The size is asked for first because the buffer and the second service call both depend on it.
// Each step that fails has its own status, and nothing in the block is validated yet.
intptr_t ReadRcpDef(RcpDef* d, size_t extra) {
  const DataSrcServiceTable& s = FileTaskServices();
  const auto size = reinterpret_cast<GetDataSrcDefSizeFn>(s.getDataSrcDefSize);
  const auto fill = reinterpret_cast<GetDataSrcDefFn>(s.getDataSrcDef);
  SizeInfo si{};
  if (!size || !fill || size(DSC_CUR_RCP_DEF_SIZE, &si) < 0) return FILE_ST_DEF_SIZE;
  d->size = si.size;
  d->extra = extra;
  if (!d->buf.Get(size_t(si.size) + extra)) return FILE_ST_NO_MEMORY;
  if (fill(DSC_CUR_RCP_DEF, 0, intptr_t(si.size), d->block()) < 0) return FILE_ST_DEF;
  return FILE_ST_OK;
}

// The first 32-bit word of the block must repeat the size the service reported. The record length
// is doubled from words to bytes: a width of 20 gives records of 40 bytes.
intptr_t CheckRcpDef(RcpDef* d) {
  const uint8_t* b = d->block();
  if (d->size < 12 || Get32(b) != d->size || ParseRcpDef(b, d->size, &d->v) != 0 || !d->v.head) return FILE_ST_DEF_BAD;
  d->recordBytes = 2u * Get16(d->v.head + kHeadWidth);
  d->records = Get16(d->v.head + kHeadRecords);
  return FILE_ST_OK;
}

// The block's words with their bytes, for the recipe at `index`.
uint16_t* BlockWords(intptr_t index, uint64_t* bytes) {
  // A negative index or a missing configuration gives null and leaves *bytes as the caller set it,
  // so callers start it at 0 and test the pointer.
  const uint8_t* cfg = index >= 0 ? dsrc::RcpConfig(uint32_t(index)) : nullptr;
  return cfg ? dsrc::RcpWords(cfg, bytes) : nullptr;
}

// Reads count bytes in pieces; false on a failed or short read.
bool ReadPieces(FileHandle h, uint8_t* out, uint64_t count, uint64_t doneBefore, uint64_t total) {
  uint64_t got = 0;
  while (got < count) {
    // The last piece is cut to what is left: 300000 bytes are read as 131072, 131072 and 37856.
    // The layer must deliver exactly that count, so a short read ends the loop as a failure.
    const uint32_t piece = uint32_t(std::min<uint64_t>(count - got, kReadPiece));
    if (FileRead(h, piece, out + got, FILE_OPERATION_TASK_ID) != int32_t(piece)) return false;
    got += piece;
    // doneBefore counts what was read ahead of this call, so the progress runs over the whole file
    // and does not restart at zero.
    SetFileProgress(doneBefore + got, total);
  }
  return true;
}

bool Quiet(const FileOpReq* req) { return req->options & FILE_OPT_QUIET; }

// A CSV save or transfer's prepared state (step 1 of kind 2).
struct CsvSave {
  RcpDef def;
  ChunkInfo sel{};
  Buf chunk, text;
  // Capacity of text in 16-bit characters, not bytes; the allocation is twice this number.
  size_t textChars = 0;
};

// Everything that can be refused or run out of memory is settled here, before WriteCsv creates the
// file, so a failure at this stage leaves a file already at the path alone.
intptr_t PrepareCsvSave(uint32_t block, CsvSave* c) {
  if (FindRcp(block) < 0) return FILE_ST_BUSY_OR_NO_RCP;
  if (const intptr_t st = ReadRcpDef(&c->def, 0)) return st;
  const auto select = reinterpret_cast<SelectDataSrcRecsFn>(FileTaskServices().selectDataSrcRecs);
  if (!select || select(DSC_CUR_RCP_SELECT, -1, nullptr, &c->sel) < 0) return FILE_ST_SELECT;
  if (!c->chunk.Get(kChunkBytes)) return FILE_ST_NO_MEMORY;
  if (const intptr_t st = CheckRcpDef(&c->def)) return st;
  // recordBytes is the divisor below and in WriteCsv, so zero must stop here. The chunk limit
  // bounds the index into sel.chunkBytes.
  if (c->def.recordBytes == 0 || c->sel.chunks > DATA_SRC_MAX_CHUNKS) return FILE_ST_DEF_BAD;
  const DlLineLens lens = EstimateRcpLineLens(c->def.v);
  // The text buffer is sized by the first chunk, at most 262144 bytes: with 40-byte records that
  // is 6553 lines, plus the header and one character for the byte-order mark. A later chunk
  // needing more room ends in a write failure, because the formatter is given the end of the
  // buffer.
  const uint64_t perChunk = std::min<uint64_t>(c->sel.chunks ? c->sel.chunkBytes[0] : 0, kChunkBytes) / c->def.recordBytes;
  c->textChars = size_t(perChunk * lens.line + lens.header + 1);
  if (!c->text.Get(c->textChars * 2)) return FILE_ST_NO_MEMORY;
  return FILE_ST_OK;
}

// The header line: each channel's name and the separator, the last separator made CR LF.
char16_t* PutCsvHeader(const RcpDefView& v, char16_t* at, char16_t* end) {
  // A separator setting of zero means a comma. LoadCsv applies the same rule, so a file saved here
  // is split the same way when it is read back.
  const char16_t sep = char16_t(CsvSeparator ? CsvSeparator : ',');
  char16_t* start = at;
  for (uint32_t k = 0; k < v.channelCount; ++k) {
    const uint8_t* name = v.channels + size_t(v.channelBytes) * k;
    // A name fills at most 24 characters and has no terminator when it uses them all, so the count
    // ends the loop as well as the zero.
    for (uint32_t i = 0; i < 24; ++i) {
      const char16_t c = char16_t(Get16(name + 2 * i));
      if (!c) break;
      if (at >= end) return nullptr;
      *at++ = c;
    }
    if (at >= end) return nullptr;
    *at++ = sep;
  }
  // Here the position is just behind the last separator: channels A and B have produced "A,B,",
  // and the final comma becomes CR before LF is appended. With no channels there is no separator
  // to overwrite, so the result is null.
  if (at == start || at >= end) return nullptr;
  at[-1] = u'\r';
  *at++ = u'\n';
  return at;
}

// Needs a CsvSave that PrepareCsvSave has accepted. Each chunk is read, formatted from the start
// of the same text buffer and flushed before the next one, so memory use does not grow with the
// recipe.
intptr_t WriteCsv(const char16_t* path, CsvSave& c) {
  FileHandle h = FileOpen(path, FILE_MODE_CREATE, nullptr, FILE_OPERATION_TASK_ID);
  if (!h) return FILE_ST_OPEN;
  SetSysWord(kSysFileBusy, 1);
  const auto read = reinterpret_cast<ReadDataSrcRecsFn>(FileTaskServices().readDataSrcRecs);
  auto* start = reinterpret_cast<char16_t*>(c.text.p.get());
  char16_t* const end = start + c.textChars;
  const uint32_t rb = c.def.recordBytes;
  // The byte-order mark and the header line at the start of the text; null when they do not fit.
  auto head = [&]() -> char16_t* {
    char16_t* at = start;
    if (at < end) *at++ = char16_t(0xFEFF);
    return PutCsvHeader(c.def.v, at, end);
  };
  // The chunk loop does not run in this case, so the byte-order mark and the channel names have to
  // be written here.
  if (c.sel.chunks == 0) {  // no records: the header only
    char16_t* at = head();
    if (!at) return CloseFailedFile(h, FILE_ST_WRITE);
    if (!Flush(h, start, at)) return FILE_ST_WRITE;
  }
  for (uint32_t k = 0; k < c.sel.chunks; ++k) {
    if (!read || read(DSC_CUR_RCP_READ, -1, k, &c.sel, c.chunk.p.get()) < 0) return CloseFailedFile(h, FILE_ST_READ_CHUNK);
    char16_t* at = start;
    // The header shares the text buffer with the first chunk's records; later chunks start at the
    // front of the buffer.
    if (k == 0 && !(at = head())) return CloseFailedFile(h, FILE_ST_WRITE);
    // Capped to the buffer that was allocated. The division drops an incomplete record at the end:
    // 100 bytes of 40-byte records give 2 lines.
    const uint32_t n = std::min<uint32_t>(c.sel.chunkBytes[k], kChunkBytes) / rb;
    for (uint32_t i = 0; i < n; ++i) {
      char16_t* q = FormatRcpRecLine(c.def.v, c.chunk.p.get() + size_t(i) * rb, rb, at, end);
      if (!q) return CloseFailedFile(h, FILE_ST_WRITE);
      at = q;
    }
    if (!Flush(h, start, at)) return FILE_ST_WRITE;
    SetFileProgress(k + 1, c.sel.chunks);
  }
  return FileClose(h, FILE_OPERATION_TASK_ID) != 0 ? FILE_ST_CLOSE : FILE_ST_OK;
}

}  // namespace

// ---- Recipe CSV load ----------------------------------------------------------------------------------
namespace {

constexpr uint32_t kFieldMax = 80, kLineMax = 131071;
// Byte offsets inside one 76-byte channel entry as BuildRcpChannels lays it out. The name takes
// the first 48 bytes, the position in the record is counted in words, and gain and offset are
// 4-byte floats.
constexpr size_t kChName = 0, kChWord = 48, kChLength = 50, kChScaled = 51, kChType = 52, kChCode = 53,
                 kChDecimals = 57, kChGain = 60, kChOffset = 64, kChBytes = 76;
constexpr uint8_t kType8Text = 7, kType16Text = 13;

// The recipe configuration with that id byte, with its word buffer.
struct CsvTarget {
  int32_t index = -1;
  uint16_t* words = nullptr;
  // The size of the word buffer itself, while recordBytes times records is what the configuration
  // claims. LoadCsv compares the two before it copies anything.
  uint64_t bytes = 0;
  uint32_t recordBytes = 0, records = 0;
};

bool FindCsvTarget(uint32_t id, CsvTarget* t) {
  for (uint32_t i = 0; i < dsrc::RcpCount(); ++i) {
    const uint8_t* c = dsrc::RcpConfig(i);
    // The id is a single byte in the configuration, so a requested number above 255 matches none.
    // The search ends at the first match, and that match fails when it has no word buffer.
    if (!c || c[8] != id) continue;
    t->index = int32_t(i);
    t->words = dsrc::RcpWords(c, &t->bytes);
    t->recordBytes = 2u * Get16(c + 4);
    t->records = Get16(c + 6);
    return t->words != nullptr;
  }
  return false;
}

// The header's fields against the channel names: true when they match.
bool HeaderMatches(std::u16string_view line, const std::vector<uint8_t>& ch, char16_t sep, bool* missingSep) {
  const size_t n = ch.size() / kChBytes;
  size_t at = 0;
  for (size_t k = 0; k < n; ++k) {
    // The last name is compared with the whole rest of the line, so a surplus column is a
    // mismatch: for channels A and B the line "A,B,C" yields "B,C" as its second field. Too few
    // separators are reported separately, because another language cannot cure that.
    size_t end = line.size();
    if (k + 1 < n) {
      end = line.find(sep, at);
      if (end == std::u16string_view::npos) {
        *missingSep = true;
        return false;
      }
    }
    std::u16string name;
    for (size_t i = 0; i < 24; ++i) {
      const char16_t c = char16_t(Get16(ch.data() + kChBytes * k + kChName + 2 * i));
      if (!c) break;
      name.push_back(c);
    }
    if (line.substr(at, end - at) != name) return false;
    at = end + 1;
  }
  return true;
}

// A character the code page lacks becomes a question mark. An unhandled code clears *known, and
// StoreField then zeroes the whole text field.
uint8_t To8Bit(char16_t c, uint8_t code, bool* known) {
  *known = true;
  switch (code) {
    case 7: return Ucs2ToAsciiChar(c);
    case 23: return CanEncodeLatin9(c) ? Ucs2ToLatin9Char(c) : uint8_t('?');
    case 24: return CanEncodeIso8859_5(c) ? Ucs2ToIso8859_5Char(c) : uint8_t('?');
    case 29: return CanEncodeLatin5(c) ? Ucs2ToLatin5Char(c) : uint8_t('?');
    case 33: return CanEncodeTableCodePage(c) ? Ucs2ToTableCodePageChar(c) : uint8_t('?');
    default: *known = false; return 0;
  }
}

// One field into the record (writes stay inside it); 0 or -13.
intptr_t StoreField(const uint8_t* ch, std::u16string_view f, uint8_t* rec, uint32_t recBytes) {
  // The channel position is in words, so it is doubled to a byte offset.
  const uint32_t at = 2u * Get16(ch + kChWord), length = ch[kChLength];
  const uint8_t type = ch[kChType], code = ch[kChCode];
  auto put = [&](uint32_t off, uint8_t v) {
    // Bytes beyond the record are dropped: a 4-byte value at word 19 of a 40-byte record stores
    // bytes 38 and 39 and skips the other two, so the next record stays untouched.
    if (uint64_t(at) + off < recBytes) rec[at + off] = v;
  };
  if (type == kType16Text || code == kType16Text) {
    // Text that is too long is refused, not cut. Shorter text is padded with zeros to the full
    // length, so nothing of the previous value remains behind it.
    if (f.size() > length) return FILE_ST_MISMATCH;
    for (uint32_t i = 0; i < length; ++i) {
      const char16_t c = i < f.size() ? f[i] : 0;
      put(2 * i, uint8_t(c & 0xFF));
      put(2 * i + 1, uint8_t(c >> 8));
    }
    return FILE_ST_OK;
  }
  if (type == kType8Text) {
    if (f.size() > length) return FILE_ST_MISMATCH;
    bool known = true;
    // The padding does not pass through To8Bit, so an empty field is stored as zeros whatever the
    // code page is.
    for (uint32_t i = 0; i < length; ++i) put(i, i < f.size() ? To8Bit(f[i], code, &known) : 0);
    if (!known)
      for (uint32_t i = 0; i < length; ++i) put(i, 0);
    return FILE_ST_OK;
  }
  std::string narrow;
  // ParseChannelField takes narrow text. A character above 0xFF becomes a question mark, so that
  // cutting it to 8 bits cannot turn it into a digit.
  for (char16_t c : f) narrow.push_back(c < 0x100 ? char(c) : '?');
  FieldValueDesc d{type, code, ch[kChDecimals], ch[kChScaled], 0.0f, 0.0f};
  std::memcpy(&d.gain, ch + kChGain, 4);
  std::memcpy(&d.offset, ch + kChOffset, 4);
  uint32_t v = 0;
  // An empty field is the digit zero in the channel's format.
  if (ParseChannelField(d, narrow.empty() ? "0" : narrow.c_str(), &v) != 0) return FILE_ST_MISMATCH;
  // These types occupy one 16-bit word, the others two. The low byte goes first: 0x1234 is stored
  // as 0x34, 0x12.
  const bool one = type == 0 || type == 2 || type == 4 || type == 20 || type == 22 || type == 24;
  for (uint32_t i = 0; i < (one ? 2u : 4u); ++i) put(i, uint8_t(v >> (8 * i)));
  return FILE_ST_OK;
}

// Works in stages: find the target block, read the whole file (progress up to 80), match the
// header, then parse the lines into a scratch copy (80 to 100). The file is closed before any
// parsing, so the later returns have no handle to release.
intptr_t LoadCsv(FileOpReq* req) {
  CsvTarget t;
  std::vector<uint8_t> ch;
  if (!FindCsvTarget(uint32_t(req->argNumber), &t) || !dsrc::BuildRcpChannels(uint32_t(t.index), 0, &ch))
    return FILE_ST_BUSY_OR_NO_RCP;
  const uint64_t blockBytes = uint64_t(t.recordBytes) * t.records;
  // The final copy writes blockBytes into the word buffer, so a configuration claiming more than
  // the buffer holds is refused before the file is opened.
  if (blockBytes > t.bytes) return FILE_ST_BUSY_OR_NO_RCP;
  uint32_t size = 0;
  FileHandle h = req->path ? FileOpen(req->path, FILE_MODE_READ, &size, FILE_OPERATION_TASK_ID) : 0;
  if (!h) return FILE_ST_OPEN;
  Buf raw;
  if (!raw.Get(size_t(size) + 2)) return CloseFailedFile(h, FILE_ST_NO_MEMORY);
  // An empty file skips this loop, which also avoids dividing by a zero size, and then fails below
  // because it has no header line.
  for (uint64_t got = 0; got < size;) {
    const uint32_t piece = uint32_t(std::min<uint64_t>(size - got, kReadPiece));
    if (FileRead(h, piece, raw.p.get() + got, FILE_OPERATION_TASK_ID) != int32_t(piece)) return CloseFailedFile(h, FILE_ST_READ);
    got += piece;
    SetSysWord(kSysProgress, uint16_t(got * 80 / size));
  }
  if (FileClose(h, FILE_OPERATION_TASK_ID) != 0) return FILE_ST_CLOSE;
  SetSysWord(kSysProgress, 80);
  // Halving the size ignores an odd byte at the end.
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), raw.p.get(), text.size() * 2);
  const std::u16string_view all(text);
  size_t pos = 0;
  // The next whole line (CR LF inside the text), without its CR LF; false when none is left.
  auto nextLine = [&](std::u16string_view* line) {
    // A last line without CR LF does not count as a line, so its record is cleared like those of
    // missing lines.
    const size_t e = all.find(u"\r\n", pos);
    if (e == std::u16string_view::npos) return false;
    *line = all.substr(pos, e - pos);
    pos = e + 2;
    return true;
  };
  std::u16string_view line;
  if (!nextLine(&line)) return FILE_ST_READ;
  // The byte-order mark is still the first character here, so the length limit is applied to the
  // line without it.
  if (line.empty() || line[0] != char16_t(0xFEFF) || line.size() - 1 > kLineMax) return FILE_ST_MISMATCH;
  line.remove_prefix(1);
  const char16_t sep = char16_t(CsvSeparator ? CsvSeparator : ',');
  bool missingSep = false;
  bool matched = HeaderMatches(line, ch, sep, &missingSep);
  // The header may be in any configured language; language 0 was tried above. Only the names come
  // from the other table: the fields are stored with the language 0 channels in ch.
  for (uint32_t lang = 1; !matched && !missingSep && lang < dsrc::LanguageCount(); ++lang) {
    std::vector<uint8_t> names;
    if (dsrc::BuildRcpChannels(uint32_t(t.index), lang, &names) && HeaderMatches(line, names, sep, &missingSep)) matched = true;
  }
  if (!matched) return FILE_ST_MISMATCH;
  // Without records a matching header is all there is to load.
  if (t.records == 0) return FILE_ST_OK;
  // Parsed into a copy: the block changes only when every line was good.
  std::vector<uint8_t> scratch(blockBytes, 0);
  // Starting from the present words keeps those bytes of a loaded record that no channel covers.
  std::memcpy(scratch.data(), t.words, blockBytes);
  const size_t n = ch.size() / kChBytes;
  uint32_t r = 0;
  // The record count is tested first, so surplus lines at the end of the file are ignored.
  for (; r < t.records && nextLine(&line); ++r) {
    uint8_t* rec = scratch.data() + size_t(r) * t.recordBytes;
    size_t at = 0;
    for (size_t k = 0; k < n; ++k) {
      size_t end = line.size();
      // Too few fields refuse the file. The last field runs to the end of the line, so a surplus
      // separator becomes part of its text.
      if (k + 1 < n && (end = line.find(sep, at)) == std::u16string_view::npos) return FILE_ST_MISMATCH;
      const std::u16string_view f = line.substr(std::min(at, line.size()), end - std::min(at, end));
      if (f.size() > kFieldMax) return FILE_ST_MISMATCH;
      // A return here drops the scratch copy, including the records already parsed, and the block
      // keeps its old words.
      if (const intptr_t st = StoreField(ch.data() + kChBytes * k, f, rec, t.recordBytes)) return st;
      at = end + 1;
    }
    SetSysWord(kSysProgress, uint16_t(80 + (r + 1) * 20 / t.records));
  }
  // Fewer lines: the other records are cleared.
  std::fill(scratch.begin() + long(size_t(r) * t.recordBytes), scratch.end(), 0);
  std::memcpy(t.words, scratch.data(), blockBytes);
  SetSysWord(kSysProgress, 100);
  return FILE_ST_OK;
}

}  // namespace

// Like the other handlers here it returns 0 in any case; the outcome travels in req->status, which
// must be set before FinishFileReq.
int LoadRcpCsv_FileTsk(FileOpReq* req) {
  req->status = LoadCsv(req);
  FinishFileReq(req, PANEL_TASK_ID, 0, true);
  return 0;
}

void RcpPrdDefaultName(uint32_t block, char16_t* out) {
  // A name without a folder lies in the internal storage folder.
  std::u16string s = u"\\HardDisk\\$RB";
  const std::string digits = std::to_string(block);
  // One digit gets a leading zero: block 7 gives "\HardDisk\$RB07.prd", block 123 gives
  // "\HardDisk\$RB123.prd". With ten digits the name takes 28 characters including its zero.
  if (digits.size() < 2) s.push_back(u'0');
  s.append(digits.begin(), digits.end());
  s += u".prd";
  std::copy(s.begin(), s.end(), out);
  out[s.size()] = 0;
}

// The definition and sizes are checked before the file is created, so a refused recipe does not
// disturb a file already at the path.
intptr_t WriteRcpPrdFile(uint32_t block, const char16_t* path) {
  const intptr_t index = FindRcp(block);
  if (index < 0) return FILE_ST_NO_RCP;
  RcpDef d;
  if (const intptr_t st = ReadRcpDef(&d, kHeader)) return st;
  if (const intptr_t st = CheckRcpDef(&d)) return st;
  uint64_t have = 0;
  const uint16_t* words = BlockWords(index, &have);
  const uint64_t n = uint64_t(d.recordBytes) * d.records;
  // The words must lie inside the block's buffer, and header, definition and words together must
  // fit in 32 bits, since the header holds N as 32 bits and a loader gets the file size as 32
  // bits.
  if (!words || n > have || n > UINT32_MAX - kHeader - d.size) return FILE_ST_DEF_BAD;
  FileHandle h = path ? FileOpen(path, FILE_MODE_CREATE, nullptr, FILE_OPERATION_TASK_ID) : 0;
  if (!h) return FILE_ST_OPEN;
  SetSysWord(kSysFileBusy, 1);
  uint8_t* hdr = d.buf.p.get();
  FillHeader(hdr, d.size, uint32_t(n));
  const uint64_t total = kHeader + uint64_t(d.size) + n;
  // The header was built in the 60 bytes reserved in front of the definition, so this single write
  // covers both.
  if (FileWrite(h, kHeader + d.size, hdr, FILE_OPERATION_TASK_ID) != 0) return CloseFailedFile(h, FILE_ST_WRITE);
  SetFileProgress(kHeader + d.size, total);
  const auto* data = reinterpret_cast<const uint8_t*>(words);
  for (uint64_t put = 0; put < n;) {
    const uint32_t piece = uint32_t(std::min<uint64_t>(n - put, kWritePiece));
    if (FileWrite(h, piece, data + put, FILE_OPERATION_TASK_ID) != 0) return CloseFailedFile(h, FILE_ST_WRITE);
    put += piece;
    SetFileProgress(kHeader + d.size + put, total);
  }
  return FileClose(h, FILE_OPERATION_TASK_ID) != 0 ? FILE_ST_CLOSE : FILE_ST_OK;
}

// Checks run from cheap to costly: header and sizes, then the definition, then the words. Each
// failure between open and close goes through CloseFailedFile so the handle is not left open.
intptr_t ReadRcpPrdFile(uint32_t block, const char16_t* path) {
  const intptr_t index = FindRcp(block);
  if (index < 0) return FILE_ST_NO_RCP;
  RcpDef cur;
  if (const intptr_t st = ReadRcpDef(&cur, 0)) return st;
  uint32_t s = 0;
  FileHandle h = path ? FileOpen(path, FILE_MODE_READ, &s, FILE_OPERATION_TASK_ID) : 0;
  if (!h) return FILE_ST_OPEN;
  // A file shorter than its header cannot be one (a short read is no failure of the layer).
  if (s < kHeader) return CloseFailedFile(h, FILE_ST_MISMATCH);
  uint8_t hdr[kHeader], want[kHeader];
  if (FileRead(h, kHeader, hdr, FILE_OPERATION_TASK_ID) != int32_t(kHeader)) return CloseFailedFile(h, FILE_ST_READ);
  // 6000 / s is the 60 header bytes as a percentage of the file: 10 for a file of 600 bytes. The
  // length check above keeps s from being zero.
  SetSysWord(kSysProgress, uint16_t(std::min<uint32_t>(6000 / s, 100)));
  FillHeader(want, 0, 0);
  const uint32_t d = Get32(hdr + 52), n = Get32(hdr + 56);
  // The sum is formed in 64 bits so that a large N in the header cannot wrap round to the real
  // file size. D must equal the current definition's size, which also bounds the allocation below.
  if (std::memcmp(hdr, want, kMagicCompared) != 0 || d != cur.size || uint64_t(s) != uint64_t(kHeader) + d + n)
    return CloseFailedFile(h, FILE_ST_MISMATCH);
  // The words go only into a block of exactly that size, whatever the file says.
  if (CheckRcpDef(&cur) != FILE_ST_OK) return CloseFailedFile(h, FILE_ST_DEF_BAD);
  uint64_t have = 0;
  uint16_t* words = BlockWords(index, &have);
  if (!words || uint64_t(n) != uint64_t(cur.recordBytes) * cur.records || n > have)
    return CloseFailedFile(h, FILE_ST_MISMATCH);
  Buf fileDef;
  if (!fileDef.Get(d)) return CloseFailedFile(h, FILE_ST_NO_MEMORY);
  if (FileRead(h, d, fileDef.p.get(), FILE_OPERATION_TASK_ID) != int32_t(d)) return CloseFailedFile(h, FILE_ST_READ);
  // Equal sizes are not enough: a channel moved within the record can leave them unchanged, so the
  // definitions are compared byte by byte.
  if (std::memcmp(fileDef.p.get(), cur.block(), d) != 0) return CloseFailedFile(h, FILE_ST_MISMATCH);
  Buf data;
  if (!data.Get(n)) return CloseFailedFile(h, FILE_ST_NO_MEMORY);
  if (!ReadPieces(h, data.p.get(), n, kHeader + uint64_t(d), s)) return CloseFailedFile(h, FILE_ST_READ);
  if (FileClose(h, FILE_OPERATION_TASK_ID) != 0) return FILE_ST_CLOSE;
  // The first write to the block, made after the last read and the close have succeeded.
  std::memcpy(words, data.p.get(), n);
  return FILE_ST_OK;
}

int SaveRcpPrd_FileTsk(FileOpReq* req) {
  char16_t local[FILE_REQ_PATH_CHARS] = {};
  char16_t* path = req->path ? req->path : local;
  // The default name is written into the requester's own path buffer when there is one, so that
  // buffer needs room for it; otherwise the local array holds it.
  if (req->options & FILE_OPT_DEFAULT_RCP_NAME) RcpPrdDefaultName(uint32_t(req->argNumber), path);
  req->status = WriteRcpPrdFile(uint32_t(req->argNumber), path);
  // The reply goes to the queue the request asks for, while the other handlers here answer the
  // panel task directly.
  FinishFileReq(req, FileReqReplyQueue(req), 0, !Quiet(req));
  return 0;
}

int LoadRcpPrd_FileTsk(FileOpReq* req) {
  req->status = ReadRcpPrdFile(uint32_t(req->argNumber), req->path);
  if (!Quiet(req) && req->status == FILE_ST_OK) FileTaskSleep(500);
  FinishFileReq(req, PANEL_TASK_ID, 0, !Quiet(req));
  return 0;
}

int SaveRcpCsv_FileTsk(FileOpReq* req) {
  CsvSave c;
  intptr_t st = PrepareCsvSave(uint32_t(req->argNumber), &c);
  if (st == FILE_ST_OK) st = WriteCsv(req->path, c);
  req->status = st;
  if (st == FILE_ST_OK) FileTaskSleep(1000);
  FinishFileReq(req, PANEL_TASK_ID, 0, true);
  return 0;
}

int RcpFileReq_FileTsk(FileOpReq* req) {
  const uint32_t kind = uint32_t(req->kind);
  std::string narrowPath;
  if (req->requester == 0) {
    for (const char16_t* p = req->path; p && *p && narrowPath.size() < FILE_REQ_PATH_CHARS; ++p)
      narrowPath.push_back(char(*p & 0xFF));
    // Only file actions and macros hand an action record in.
    if (auto* a = static_cast<uint8_t*>(req->actionRec)) a[79] = a[99] = a[151] = 0;
  }
  intptr_t st = FILE_ST_BUSY_OR_NO_RCP;
  Buf piece;
  FileHandle h = 0;
  CsvSave save;
  switch (kind) {
    case FILE_REQ_XFER_BUF_A:
    case FILE_REQ_XFER_FILE_OUT:
    case FILE_REQ_XFER_FILE_IN:
      if (kind != FILE_REQ_XFER_BUF_A) {
        h = req->path ? FileOpen(req->path, kind == FILE_REQ_XFER_FILE_OUT ? FILE_MODE_READ : FILE_MODE_CREATE, nullptr,
                                 FILE_OPERATION_TASK_ID)
                      : 0;
        if (!h) {
          st = FILE_ST_OPEN;
          break;
        }
      }
      if (!piece.Get(kXferBuf)) st = FILE_ST_NO_MEMORY;
      break;
    case FILE_REQ_XFER_RCP_CSV_OUT:
      if (const intptr_t e = PrepareCsvSave(uint32_t(req->argNumber), &save)) st = e;
      break;
    case FILE_REQ_XFER_RCP_CSV_IN: {
      CsvTarget t;
      std::vector<uint8_t> ch;
      if (FindCsvTarget(uint32_t(req->argNumber), &t) && dsrc::BuildRcpChannels(uint32_t(t.index), 0, &ch))
        (void)piece.Get(kXferBuf);
      break;
    }
    default: break;  // 41, 42: nothing to open
  }
  // Nothing moves the prepared data: every request ends here.
  if (h) FileClose(h, FILE_OPERATION_TASK_ID);
  req->status = st;
  FinishFileReq(req, PANEL_TASK_ID, 0, true);
  return 0;
}


void InstallRcpFileHandlers() {
  SetFileReqHandler(FILE_REQ_LOAD_RCP_PRD, LoadRcpPrd_FileTsk);
  SetFileReqHandler(FILE_REQ_LOAD_RCP_CSV, LoadRcpCsv_FileTsk);
  SetFileReqHandler(FILE_REQ_SAVE_RCP_CSV, SaveRcpCsv_FileTsk);
  SetFileReqHandler(FILE_REQ_SAVE_RCP_PRD, SaveRcpPrd_FileTsk);
  // Relies on the transfer kinds being consecutive numbers; a kind placed between the two ends
  // would get this handler as well.
  for (uint32_t k = FILE_REQ_XFER_BUF_A; k <= FILE_REQ_XFER_RCP_CSV_IN; ++k) SetFileReqHandler(k, RcpFileReq_FileTsk);
}
