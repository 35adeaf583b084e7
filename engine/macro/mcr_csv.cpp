// The CSV field commands: one field of the panel's open CSV file by row and column, as text
// or as a number. The file's data are read in 16384-byte chunks only as far as a command
// needs, and the reader keeps its row and column so that fields read in order cost little.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/sys_area.h"
#include "engine/macro/mcr.h"
#include "engine/macro/mcr_file.h"
#include "engine/text/num_parse.h"

namespace {

constexpr size_t kSysCsvStatus = 522;
constexpr uint32_t kChunk = 16384;
constexpr uint16_t kOk = 0, kNoFile = 65535, kNotFound = 65534, kNotNumber = 65533;
constexpr size_t kFieldBytes = 129;

// Positions are byte offsets into the data buffer.
struct CsvReader {
  FileHandle handle = 0;
  uint32_t fileSize = 0;  // the size at opening: a file that grows later is read to it
  uint8_t* data = nullptr;
  uint32_t loaded = 0;
  bool unicode = false;
  uint32_t textStart = 0;
  uint32_t row = 0, rowStart = 0;
  uint32_t column = 0, field = 0;
};
CsvReader gCsv;

// The reader belongs to the open file only while the file layer still holds it.
bool Current() { return OpenCsv.open && OpenCsv.handle == gCsv.handle; }

uint32_t Unit() { return gCsv.unicode ? 2 : 1; }
// The end of whole characters loaded.
uint32_t End() { return gCsv.unicode ? gCsv.textStart + ((gCsv.loaded - gCsv.textStart) & ~1u) : gCsv.loaded; }
uint16_t Char(uint32_t p) {
  return gCsv.unicode ? uint16_t(gCsv.data[p] | gCsv.data[p + 1] << 8) : gCsv.data[p];
}
bool IsSep(uint16_t c) { return c == '\t' || c == ','; }
bool IsEol(uint16_t c) { return c == '\r' || c == '\n'; }

// The next chunk behind the loaded data; false at the end of the file or on a failed read.
bool More() {
  if (gCsv.loaded >= gCsv.fileSize) return false;
  const uint32_t n = std::min(kChunk, gCsv.fileSize - gCsv.loaded);
  const int32_t got = FileRead(gCsv.handle, n, gCsv.data + gCsv.loaded, McrRunningTask());
  if (got <= 0) return false;
  gCsv.loaded += uint32_t(got);
  return true;
}
// Whether a character starts at p, loading further chunks as needed.
bool Have(uint32_t p) {
  while (p + Unit() > End())
    if (!More()) return false;
  return true;
}

bool Load() {
  if (gCsv.data) return true;
  if (!gCsv.fileSize || !KernelServices.getMem) return false;
  auto* buf = static_cast<uint8_t*>(KernelServices.getMem(gCsv.fileSize));
  if (!buf) return false;
  gCsv.data = buf;
  gCsv.loaded = 0;
  if (!More()) {
    if (KernelServices.freeMem) KernelServices.freeMem(buf);
    gCsv.data = nullptr;
    return false;
  }
  OpenCsv.data = buf;
  gCsv.unicode = gCsv.loaded >= 2 && buf[0] == 0xFF && buf[1] == 0xFE;
  gCsv.textStart = gCsv.unicode ? 2 : 0;
  gCsv.row = gCsv.column = 0;
  gCsv.rowStart = gCsv.field = gCsv.textStart;
  return true;
}

// The start of row r; false when the file ends before it.
bool LocateRow(uint32_t r) {
  const uint32_t u = Unit();
  uint32_t p = gCsv.rowStart;
  if (r > gCsv.row) {
    for (uint32_t lines = 0; lines < r - gCsv.row; p += u) {
      if (!Have(p)) return false;
      if (Char(p) == '\n') ++lines;
    }
    // A row is only there when a character of it is.
    if (!Have(p)) return false;
  } else if (r < gCsv.row) {
    const uint32_t need = gCsv.row - r + 1;
    uint32_t lines = 0;
    while (p > gCsv.textStart) {
      p -= u;
      if (Char(p) == '\n' && ++lines == need) {
        p += u;
        break;
      }
    }
  } else {
    return true;
  }
  gCsv.row = r;
  gCsv.rowStart = gCsv.field = p;
  gCsv.column = 0;
  return true;
}

bool LocateColumn(uint32_t col) {
  const uint32_t u = Unit();
  uint32_t p = gCsv.field;
  if (col > gCsv.column) {
    for (uint32_t seps = 0; seps < col - gCsv.column; p += u) {
      if (!Have(p)) return false;
      const uint16_t c = Char(p);
      if (IsEol(c)) return false;
      if (IsSep(c)) ++seps;
    }
  } else if (col < gCsv.column) {
    const uint32_t need = gCsv.column - col + 1;
    uint32_t seps = 0;
    while (p > gCsv.rowStart) {
      p -= u;
      if (IsSep(Char(p)) && ++seps == need) {
        p += u;
        break;
      }
    }
  } else {
    return true;
  }
  gCsv.column = col;
  gCsv.field = p;
  return true;
}

// The field's characters (bytes or 16-bit units) up to its end or the copy limit.
std::u16string CopyField() {
  const uint32_t u = Unit();
  const size_t limit = gCsv.unicode ? (kFieldBytes + 1) / 2 : kFieldBytes;
  std::u16string out;
  uint32_t p = gCsv.field;
  // A field that runs on past the loaded data continues in the next chunk.
  while (Have(p)) {
    const uint16_t c = Char(p);
    if (IsSep(c)) {
      gCsv.field = p + u;
      ++gCsv.column;
      break;
    }
    if (IsEol(c)) break;
    out.push_back(char16_t(c));
    p += u;
    if (out.size() == limit) break;
  }
  return out;
}

struct Opnd {
  uint8_t kind;
  uint32_t mod, addr;
};
Opnd OpN(int i) { return {CmdU8(2 + i), CmdU32(8 + 8 * i), CmdU32(12 + 8 * i)}; }

// The destination's text in the file's encoding, cut at its area with the terminator kept.
void StoreText(const Opnd& d, const std::u16string& f) {
  const McrSpan s = GetMcrOperandSpan(d.kind, d.mod, d.addr);
  if (!s.cell) return;
  auto* b = reinterpret_cast<uint8_t*>(s.cell);
  const size_t room = 2 * s.left;
  std::string bytes;
  for (char16_t c : f) {
    bytes.push_back(char(c & 0xFF));
    if (gCsv.unicode) bytes.push_back(char(c >> 8));
  }
  const size_t nul = gCsv.unicode ? 2 : 1;
  const size_t n = std::min(bytes.size(), room >= nul ? room - nul : 0);
  std::memcpy(b, bytes.data(), n);
  std::memset(b + n, 0, std::min(nul, room - n));
}

enum class As { Text, S16, U16, S32, U32, Float };

template <As kAs>
const uint8_t* mCsvField() {
  const Opnd dest = OpN(0), rec = OpN(1), row = OpN(2), col = OpN(3);
  McrFileRec r;
  const FileHandle f = ReadMcrFileRec(rec.kind, rec.mod, rec.addr, &r) ? McrFileOf(r.handle) : 0;
  if (!f || !Current() || f != gCsv.handle) {
    WriteSysWord(kSysCsvStatus, kNoFile);
    return CmdNext(40);
  }
  if (!Load() || !LocateRow(GetMcrOperandW(row.kind, row.mod, row.addr)) ||
      !LocateColumn(GetMcrOperandW(col.kind, col.mod, col.addr))) {
    WriteSysWord(kSysCsvStatus, kNotFound);
    return CmdNext(40);
  }
  const std::u16string field = CopyField();
  if constexpr (kAs == As::Text) {
    StoreText(dest, field);
    WriteSysWord(kSysCsvStatus, kOk);
  } else {
    std::string t;
    for (char16_t c : field) t.push_back(char(c & 0xFF));
    const char* p = t.c_str();
    while (*p == ' ') ++p;
    int rc;
    if constexpr (kAs == As::S16 || kAs == As::S32) {
      int32_t v = 0;
      rc = kAs == As::S16 ? Str2SInt(p, 0, &v, 32767, -32768) : Str2SInt(p, 0, &v, INT32_MAX, INT32_MIN);
      if (rc == NUM_PARSE_OK) {
        if (kAs == As::S16)
          SetMcrOperandW(dest.kind, dest.mod, dest.addr, uint16_t(v));
        else
          SetMcrOperandDW(dest.kind, dest.mod, dest.addr, uint32_t(v));
      }
    } else if constexpr (kAs == As::U16 || kAs == As::U32) {
      uint32_t v = 0;
      rc = Str2UDec(p, 0, &v, kAs == As::U16 ? 65535u : UINT32_MAX);
      if (rc == NUM_PARSE_OK) {
        if (kAs == As::U16)
          SetMcrOperandW(dest.kind, dest.mod, dest.addr, uint16_t(v));
        else
          SetMcrOperandDW(dest.kind, dest.mod, dest.addr, v);
      }
    } else {
      float v = 0;
      rc = Str2Float(p, &v);
      if (rc == NUM_PARSE_OK) SetMcrOperandF(dest.kind, dest.mod, dest.addr, v);
    }
    WriteSysWord(kSysCsvStatus, rc == NUM_PARSE_OK ? kOk : kNotNumber);
  }
  return CmdNext(40);
}

}  // namespace

void CsvReaderOpened(FileHandle h, uint32_t size) {
  gCsv = CsvReader{};
  gCsv.handle = h;
  gCsv.fileSize = size;
}

void InstallCsvCommands() {
  McrHandler* t = McrOpcodeTable;
  t[26] = mCsvField<As::Text>;
  t[27] = mCsvField<As::S16>;
  t[28] = mCsvField<As::U16>;
  t[29] = mCsvField<As::S32>;
  t[30] = mCsvField<As::U32>;
  t[31] = mCsvField<As::Float>;
}
