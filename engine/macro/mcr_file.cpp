// Macro file commands: open, read, write, close, move and delete at once on the running task;
// copy, the storage form of delete and the file actions through the single panel action,
// waiting for its answer. Every path from panel words passes the path checks and the file
// layer's storage confinement; a handle word is a checked id.
#include "engine/macro/mcr_file.h"

#include <algorithm>
#include <cstring>

#include "engine/core/os_layer.h"
#include "engine/core/plc_ctrl.h"
#include "engine/core/sys_area.h"
#include "engine/macro/mcr.h"
#include "engine/text/str_util.h"
#include "file_req.h"

namespace {

// Carries out file commands of a macro: each handler decodes operands from the command record,
// does its work, writes a result and returns the command to run next. Open files live in a slot
// table, and the macro holds only an id that is looked up again on each use. Commands that go
// through PanelActionCmd are entered more than once: the first entry posts a request and parks the
// context, a later one fetches the answer. InstallFileCommands has to enter the handlers in the
// opcode table before a macro can use them.
constexpr uint16_t kDone = 0, kFailed = 0x8000, kRefused = 65535;
constexpr size_t kSysStorageOpts = 88, kSysDeleteValue = 107, kSysCopyValue = 156;

// A decoded reference, not a value: W and DW read the macro's memory at each call, so a value
// needed twice should be read once and kept.
struct Opnd {
  uint8_t kind;
  uint32_t mod, addr;
};
// 20-byte records: operands at 4 and 12; 32- and 40-byte records: from byte 8.
Opnd Op2(int i) { return {CmdU8(2 + i), CmdU32(4 + 8 * i), CmdU32(8 + 8 * i)}; }
// Operand 3 has its kind at byte 5, mod at 32 and addr at 36, which fills a 40-byte record. The
// length given to CmdNext must fit the operands, 32 for three and 40 for four, or the next command
// is read from the wrong place.
Opnd OpN(int i) { return {CmdU8(2 + i), CmdU32(8 + 8 * i), CmdU32(12 + 8 * i)}; }
uint16_t W(const Opnd& o) { return GetMcrOperandW(o.kind, o.mod, o.addr); }
uint32_t DW(const Opnd& o) { return GetMcrOperandDW(o.kind, o.mod, o.addr); }
void SetW(const Opnd& o, uint16_t v) { SetMcrOperandW(o.kind, o.mod, o.addr, v); }
bool Path(const Opnd& o, char16_t* wide, char* narrow) { return McrPathText(o.kind, o.mod, o.addr, wide, narrow); }

// The macro's open files: slots the handle table's ids name.
struct McrOpenFile {
  FileHandle file = 0;
  uint32_t id = 0;
};
constexpr size_t kMcrFiles = 32;
McrOpenFile gFiles[kMcrFiles];

// A slot is taken while its id still names it (a new start forgets every id).
uint32_t AddMcrFile(FileHandle f) {
  for (McrOpenFile& s : gFiles)
    if (!s.id || LookupEngineHandle(EngineHandleKind::kMcrFile, s.id) != &s) {
      // If no id can be registered the slot stays free and 0 is returned, as when all 32 slots are
      // taken. The file then still belongs to the caller, who must close it.
      s.id = RegisterEngineHandle(EngineHandleKind::kMcrFile, &s);
      s.file = s.id ? f : 0;
      return s.id;
    }
  return 0;
}

McrOpenFile* SlotOf(uint32_t id) {
  return static_cast<McrOpenFile*>(LookupEngineHandle(EngineHandleKind::kMcrFile, id));
}

// Writes the whole record or nothing; the space left is counted in 16-bit words.
bool WriteRec(const Opnd& o, const McrFileRec& r) {
  const McrSpan s = GetMcrOperandSpan(o.kind, o.mod, o.addr);
  if (!s.cell || s.left < MCR_FILE_REC_WORDS) return false;
  std::memcpy(s.cell, &r, sizeof r);
  return true;
}

// PanelActionCmd hands replySlot to the request, so a context with slot 128 or above is turned
// away before anything is posted.
bool InBackground(const McrContext* c) { return c && c->request.replySlot < 128; }
// The upper 12 bits are the marker and the lower four are options: 0xEDC5 is marked and has bits 4
// and 1 set.
bool StorageMarker(uint16_t w88) { return (w88 >> 4) == 0xEDC; }

// ---- Immediate commands --------------------------------------------------------------------------
const uint8_t* mFileOpen() {
  const Opnd rec = OpN(0), path = OpN(1), mode = OpN(2);
  McrFileRec r{};
  char16_t wide[MCR_PATH_CHARS];
  const uint16_t m = W(mode);
  // The record must hold what it will name, or an open file would be lost.
  const McrSpan s = GetMcrOperandSpan(rec.kind, rec.mod, rec.addr);
  // Mode 5 opens the file for the CSV reader, which has one file at a time. This command has no
  // result word, so the macro sees a failure as a 0 in the record's first double word.
  if (!s.cell || s.left < MCR_FILE_REC_WORDS || !Path(path, wide, r.path) || !IsValidFilePath(wide) ||
      (m == 5 && OpenCsv.open)) {
    SetMcrOperandDW(rec.kind, rec.mod, rec.addr, 0);
    return CmdNext(32);
  }
  const uint32_t layerMode = m == 5 ? FILE_MODE_READ : m == 3 ? FILE_MODE_APPEND : m;
  uint32_t size = 0;
  const FileHandle f = FileOpen(wide, layerMode, &size, McrRunningTask());
  const uint32_t id = f ? AddMcrFile(f) : 0;
  // The file is open but no slot can name it, so it is closed here; nothing could close it later.
  if (f && !id) FileClose(f, McrRunningTask());
  if (!id) {
    SetMcrOperandDW(rec.kind, rec.mod, rec.addr, 0);
    return CmdNext(32);
  }
  r.handle = id;
  r.size = size;
  WriteRec(rec, r);
  if (m == 5) {
    OpenCsv = OpenCsvFile{true, f, nullptr};
    CsvReaderOpened(f, size);
  }
  return CmdNext(32);
}

const uint8_t* mFileRead() {
  const Opnd res = OpN(0), rec = OpN(1), buf = OpN(2), count = OpN(3);
  const uint32_t n = DW(count);
  McrFileRec r;
  // The limit of 32767 bytes keeps each byte count apart from 65535, the refused result.
  const FileHandle f = n < 32768 && ReadMcrFileRec(rec.kind, rec.mod, rec.addr, &r) ? McrFileOf(r.handle) : 0;
  const McrSpan s = GetMcrOperandSpan(buf.kind, buf.mod, buf.addr);
  if (!f || !s.cell) {
    SetW(res, kRefused);
    return CmdNext(40);
  }
  // Cut to the buffer's area.
  const int32_t got = FileRead(f, std::min<size_t>(n, 2 * s.left), s.cell, McrRunningTask());
  SetW(res, got < 0 ? kRefused : uint16_t(got));
  return CmdNext(40);
}

const uint8_t* mFileWrite() {
  const Opnd res = OpN(0), rec = OpN(1), data = OpN(2), count = OpN(3);
  const uint32_t n = DW(count);
  McrFileRec r;
  if (!ReadMcrFileRec(rec.kind, rec.mod, rec.addr, &r) || !McrFileOf(r.handle)) {
    SetW(res, kFailed);
    return CmdNext(40);
  }
  const McrSpan s = GetMcrOperandSpan(data.kind, data.mod, data.addr);
  uint16_t out = kFailed;
  // Bytes past the data's area are not the macro's to write: nothing is written.
  if (s.cell && n <= 2 * s.left && FileWrite(McrFileOf(r.handle), n, s.cell, McrRunningTask()) == 0) {
    out = kDone;
    // The size is counted up in the local copy, which WriteRec then stores back into the macro's
    // record.
    r.size += n;
  }
  WriteRec(rec, r);
  SetW(res, out);
  return CmdNext(40);
}

const uint8_t* mFileClose() {
  const Opnd res = Op2(0), rec = Op2(1);
  McrFileRec r;
  McrOpenFile* slot = ReadMcrFileRec(rec.kind, rec.mod, rec.addr, &r) ? SlotOf(r.handle) : nullptr;
  if (!slot || !slot->file) {
    SetW(res, kRefused);
    return CmdNext(20);
  }
  const FileHandle f = slot->file;
  // The id and the slot are given up before the close, so the slot is free again whatever
  // FileClose returns. That is why the file handle was copied out first.
  ReleaseEngineHandle(r.handle);
  *slot = McrOpenFile{};
  SetW(res, uint16_t(FileClose(f, McrRunningTask())));
  return CmdNext(20);
}

bool UsablePath(const char16_t* wide) { return IsValidFilePath(wide) && CheckStoragePath(wide); }

const uint8_t* mFileMove() {
  const Opnd res = OpN(0), from = OpN(1), to = OpN(2);
  char16_t a[MCR_PATH_CHARS], b[MCR_PATH_CHARS];
  char na[MCR_PATH_CHARS], nb[MCR_PATH_CHARS];
  // The order of the chain matters: nothing is moved until both paths have been read and have
  // passed both checks. Each failure gives the same result.
  const bool ok = Path(from, a, na) && Path(to, b, nb) && UsablePath(a) && UsablePath(b) && plat::MoveFile(a, b);
  SetW(res, ok ? kDone : kFailed);
  return CmdNext(32);
}

const uint8_t* mFileCmd235() {
  const Opnd res = OpN(0), value = OpN(1), target = OpN(2);
  const uint16_t v = W(value);
  const McrSpan s = GetMcrOperandSpan(target.kind, target.mod, target.addr);
  // Word 20 exists only if at least 21 words are left from the operand's start.
  if (s.cell && s.left > 20) s.cell[20] = (v >= 3 && v <= 5) ? v : 0;
  SetW(res, kFailed);
  return CmdNext(32);
}

// ---- Commands through the panel action -----------------------------------------------------------
// The engine's own copies of the texts the file task reads later: one panel action is pending
// at a time, and the macro's words may change meanwhile.
char gActionText[MCR_PATH_CHARS];
char gActionText2[MCR_PATH_CHARS];
uint8_t gActionText100[100];

// Runs the shared protocol: `post` prepares and posts (0 posted, -1 busy, or a result to
// write at once with `*now`).
template <typename Post>
const uint8_t* PanelActionCmd(const Opnd& res, size_t len, uint16_t stateFail, uint16_t notBkg, Post post) {
  McrContext* c = CurMcrCtx();
  // Second entry for the same command: the answer is in the request's status, and the state goes
  // back to RUN before moving on, so that the next command does not take it for its own.
  if (c->state == MCR_STATE_WAIT_PANEL) {
    SetW(res, c->request.status);
    c->state = MCR_STATE_RUN;
    return CmdNext(len);
  }
  if (c->state != MCR_STATE_RUN) {
    SetW(res, stateFail);
    return CmdNext(len);
  }
  if (!InBackground(c)) {
    SetW(res, notBkg);
    return CmdNext(len);
  }
  uint16_t now = 0;
  const int r = post(uint16_t(c->request.replySlot), &now);
  if (r > 0) {
    SetW(res, now);
    return CmdNext(len);
  }
  // Returning the current command means it will be met again, after WAIT_PANEL to fetch the answer
  // and after SLICE_END to try the post once more. For that second try the state has to be RUN
  // again, or the test above ends the command with stateFail.
  c->state = r == 0 ? MCR_STATE_WAIT_PANEL : MCR_STATE_SLICE_END;
  return CurMcrCmd();
}

// Every refusal becomes -1, since a positive value would make PanelActionCmd write a result and
// finish instead of trying again.
int Posted(int r) { return r == 0 ? 0 : -1; }

// The options byte, value 1 and value 2 of a storage-form delete or a copy.
struct StorageOpts {
  uint8_t options = 0;
  uint32_t value1 = 0, value2 = 0;
};
// Without the marker everything stays 0. With 0xEDC6 (bits 4 and 2) a copy gets 0x24 and a delete
// 0x20; with 0xEDC3 (bits 2 and 1) both get 0x06.
StorageOpts ReadStorageOpts(bool copy) {
  StorageOpts o;
  const uint16_t w = ReadSysWord(kSysStorageOpts);
  if (!StorageMarker(w)) return o;
  if (w & 4)
    o.options = copy ? ((w & 2) ? 0x24 : 0x20) : 0x20;
  else if (w & 1)
    o.options = (w & 2) ? 0x06 : 0x02;
  // Bit 8 counts for a delete only: 0xEDCC gives 0x20 | 0x80 = 0xA0 and takes value 1 from word
  // 107.
  if (!copy && (w & 8)) {
    o.options |= 0x80;
    o.value1 = ReadSysWord(kSysDeleteValue);
  }
  o.value2 = ReadSysWord32(kSysCopyValue);
  return o;
}

const uint8_t* mDeleteFile() {
  const Opnd res = Op2(0), path = Op2(1);
  McrContext* c = CurMcrCtx();
  // Tested in the RUN state only: a command that is already waiting must reach PanelActionCmd to
  // collect its answer.
  if (c->state == MCR_STATE_RUN && !InBackground(c)) {
    ShowMsgBox(u"The macro command can only be used in the MAIN macro or a CYCLE macro.", u"DELETE_FILE", 0x30);
    SetW(res, kRefused);
    return CmdNext(20);
  }
  // Without the marker the file is deleted at once. The state test keeps a waiting command on the
  // panel route even if the macro's system word has changed since the post.
  if (c->state == MCR_STATE_RUN && !StorageMarker(ReadSysWord(kSysStorageOpts))) {
    char16_t wide[MCR_PATH_CHARS];
    char narrow[MCR_PATH_CHARS];
    const bool ok = Path(path, wide, narrow) && UsablePath(wide) && plat::DeleteFile(wide);
    SetW(res, ok ? kDone : kFailed);
    return CmdNext(20);
  }
  return PanelActionCmd(res, 20, kFailed, kRefused, [&](uint16_t ctx, uint16_t* now) {
    char16_t wide[MCR_PATH_CHARS];
    char narrow[MCR_PATH_CHARS];
    if (!Path(path, wide, narrow)) {
      *now = kFailed;
      return 1;
    }
    const StorageOpts o = ReadStorageOpts(false);
    // The request carries an address, and the local buffer is gone once this handler returns.
    std::memcpy(gActionText, narrow, sizeof gActionText);
    return Posted(RequestPanelAction(FILE_REQ_DELETE_FILE, reinterpret_cast<uintptr_t>(gActionText), ctx, 2, nullptr,
                                     uint32_t(o.options) << 8, o.value1, o.value2, 0, 0));
  });
}

const uint8_t* mCopyFile() {
  const Opnd res = OpN(0), from = OpN(1), to = OpN(2);
  return PanelActionCmd(res, 32, kFailed, kFailed, [&](uint16_t ctx, uint16_t* now) {
    char16_t a[MCR_PATH_CHARS], b[MCR_PATH_CHARS];
    char na[MCR_PATH_CHARS], nb[MCR_PATH_CHARS];
    // A copy onto itself is refused, and names that differ only in case count as the same file.
    if (!Path(from, a, na) || !Path(to, b, nb) || WStrCmpNoCase(a, b) == 0) {
      *now = kFailed;
      return 1;
    }
    const StorageOpts o = ReadStorageOpts(true);
    std::memcpy(gActionText, na, sizeof gActionText);
    std::memcpy(gActionText2, nb, sizeof gActionText2);
    return Posted(RequestPanelAction(FILE_REQ_COPY_FILE, reinterpret_cast<uintptr_t>(gActionText), ctx, 2,
                                     gActionText2, uint32_t(o.options) << 8, 0, o.value2, 0, 0));
  });
}

// Indexed by the low four bits of the type: 0 to 3 name extensions, 15 stands for all files, and
// the null entries are refused types.
const char* const kDeleteExt[16] = {"csv", "txt", "ldf", "jpg", nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "*"};

}  // namespace

// The extension travels through the request as a plain number. It is compared with the table's own
// addresses and never followed, so a number that is not one of them gives null.
const char* DeleteFilesExtText(uintptr_t value) {
  for (const char* e : kDeleteExt)
    if (e && reinterpret_cast<uintptr_t>(e) == value) return e;
  return nullptr;
}

// Types from 64 up are refused. Bits 0x10 and 0x20 are flags and do not affect the choice: 0x13
// gives "jpg", 0x1F gives "*".
const char* DeleteFilesExtOfType(uint16_t type) { return (type >> 6) ? nullptr : kDeleteExt[type & 15]; }

namespace {

const uint8_t* mDeleteFiles() {
  const Opnd res = OpN(0), type = OpN(1), folder = OpN(2), count = OpN(3);
  return PanelActionCmd(res, 40, kFailed, kRefused, [&](uint16_t ctx, uint16_t* now) {
    const uint16_t t = W(type);
    const char* ext = DeleteFilesExtOfType(t);
    char16_t wide[MCR_PATH_CHARS];
    char narrow[MCR_PATH_CHARS];
    if (!ext || !Path(folder, wide, narrow)) {
      *now = ext ? kFailed : kRefused;
      return 1;
    }
    // Type 0x1F gives 0x82 | 0x04 | 0x20 = 0xA6, which the request carries shifted up by one byte.
    uint8_t options = 0x82;
    if (t & 0x10) options |= 0x04;
    if ((t & 15) == 15) options |= 0x20;
    std::memcpy(gActionText, narrow, sizeof gActionText);
    return Posted(RequestPanelAction(FILE_REQ_DELETE_FILE, reinterpret_cast<uintptr_t>(gActionText), ctx, 2, nullptr,
                                     uint32_t(options) << 8, W(count), reinterpret_cast<uintptr_t>(ext),
                                     (t & 0x20) ? 1 : 0, 0));
  });
}

// mFileAction's codes 1-23 (after 100 is taken off): request kind and option; -1 none.
struct ActionRow {
  // Signed so that -1 can mark a gap, because 0 is a real kind (code 21).
  int16_t kind;
  uint8_t option;
};
constexpr ActionRow kActions[24] = {
    {-1, 0}, {4, 1},  {5, 1},  {6, 1},  {2, 1},  {3, 0},  {11, 0}, {12, 0}, {-1, 0}, {14, 1}, {15, 0}, {16, 0},
    {17, 0}, {18, 0}, {4, 0},  {5, 0},  {6, 0},  {2, 0},  {14, 0}, {1, 0},  {1, 1},  {0, 0},  {30, 0}, {31, 0},
};
const ActionRow* ActionOf(uint32_t code) { return code < 24 && kActions[code].kind >= 0 ? &kActions[code] : nullptr; }

const uint8_t* mFileAction() {
  const Opnd res = OpN(0), code = OpN(1), number = OpN(2);
  return PanelActionCmd(res, 32, kRefused, kRefused, [&](uint16_t ctx, uint16_t* now) {
    const uint16_t raw = W(code);
    // Codes from 100 up are the same actions with the flag set: 109 becomes row 9, kind 14 with
    // option 1. 200 becomes 100, which is outside the table and refused.
    const bool high = raw >= 100;
    const ActionRow* a = ActionOf(high ? raw - 100u : raw);
    if (!a) {
      *now = kRefused;
      return 1;
    }
    return Posted(RequestPanelAction(uint16_t(a->kind), W(number), ctx, 2, nullptr, a->option, 0, 0, high ? 1 : 0, 0));
  });
}

// The path text of mFileActionEx: null for an empty one (the action's default name).
bool ActionPath(const Opnd& o, const char** text) {
  char16_t wide[MCR_PATH_CHARS];
  if (!Path(o, wide, gActionText)) return false;
  *text = gActionText[0] ? gActionText : nullptr;
  return true;
}

const uint8_t* mFileActionEx() {
  const Opnd res = OpN(0), code = OpN(1), second = OpN(2), path = OpN(3);
  return PanelActionCmd(res, 40, kRefused, kRefused, [&](uint16_t ctx, uint16_t* now) {
    *now = kRefused;
    const uint16_t c = W(code);
    const uint16_t value = W(second);
    const char* text = nullptr;
    // Accepts 60 to 66 and 160 to 166. The result was set to refused at the start, so each plain
    // return of 1 below refuses the command.
    if (c < 400 && c % 100 >= 60 && c % 100 <= 66 && (c < 100 || (c >= 160 && c < 200))) {
      // The text forms: the second operand's cells as text or data, or its value.
      static constexpr uint16_t kKinds[7] = {41, 40, 42, 43, 44, 45, 46};
      const unsigned n = c % 100 - 60;
      const McrSpan s = GetMcrOperandSpan(second.kind, second.mod, second.addr);
      // Forms 0, 1, 3 and 4 pass the operand's cells, 5 and 6 pass its value, and form 2 passes
      // neither. Code 164 is form 4: kind 44 with cells and the flag set.
      const bool cells = n == 0 || n == 1 || n == 3 || n == 4;
      if (cells && !s.cell) return 1;
      std::memset(gActionText100, 0, sizeof gActionText100);
      const McrSpan p = GetMcrOperandSpan(path.kind, path.mod, path.addr);
      // At most 100 bytes are copied and never more than the operand's area holds; the rest stays
      // zero from the memset.
      if (p.cell) std::memcpy(gActionText100, p.cell, std::min(sizeof gActionText100, 2 * p.left));
      return Posted(RequestPanelAction_Text(kKinds[n], ctx, 0, cells ? s.cell : nullptr, n >= 5 ? value : 65535,
                                            gActionText100, c >= 100 ? 1 : 0));
    }
    uint16_t kind;
    uint32_t options = 0;
    int flag1 = 0, flag2 = 0;
    // Codes 1000 to 1015 and 1100 to 1115: 1103 puts 3 into the options' upper half (0x30000) and
    // sets the first flag. The 2000 range below works alike for the alarm log.
    if (c >= 1000 && c < 1200 && c % 100 < 16) {
      kind = FILE_REQ_LOAD_DL_CSV;
      options = uint32_t(c % 100) << 16;
      flag1 = c >= 1100;
    } else if (c >= 2000 && c < 2200 && c % 100 < 16) {
      kind = FILE_REQ_LOAD_ALARM_LOG;
      options = uint32_t(c % 100) << 16;
      flag1 = c >= 2100;
    } else if (c < 400 && c % 100 < 60) {
      const unsigned base = c % 100;
      // The hundreds digit holds two flags: 331 has digit 3, so both are set, and base 31 is
      // action 1, kind 4 with option 1. Base 38 falls on a gap in the table and is refused.
      flag1 = (c / 100) & 1;
      flag2 = (c / 100) >> 1;
      if (base == 26) {
        kind = 1;
      } else if (base == 27) {
        kind = 0;
      } else if (base >= 31 && base <= 53 && ActionOf(base - 30)) {
        kind = uint16_t(ActionOf(base - 30)->kind);
        options = ActionOf(base - 30)->option;
      } else {
        return 1;
      }
    } else {
      return 1;
    }
    // Read last, so gActionText is not touched for a refused code.
    if (!ActionPath(path, &text)) return 1;
    return Posted(RequestPanelAction(kind, value, ctx, 2, text, options, 0, 0, flag1, uint8_t(flag2)));
  });
}

}  // namespace

// Gives 0 or 1 for the two synchronous request codes and 2 for everything else, including no
// context or owner. The owner is read through its first field, so each owner record must begin
// with its intptr_t code.
uint32_t McrRunningTask() {
  const McrContext* c = CurMcrCtx();
  if (!c || !c->owner) return 2;
  const intptr_t code = *static_cast<const intptr_t*>(c->owner);
  return code == MCR_REQ_SYNC_ADDR ? 0 : code == MCR_REQ_SYNC_SCREEN ? 1 : 2;
}

// Succeeds only if a NUL comes within both the operand's area and MCR_PATH_CHARS, and every byte
// before it is below 128. With 3 words left, six letters without a NUL fail. An empty text
// succeeds; after a failure the outputs may be partly filled.
bool McrPathText(uint8_t kind, uint32_t mod, uint32_t addr, char16_t wide[MCR_PATH_CHARS], char narrow[MCR_PATH_CHARS]) {
  const McrSpan s = GetMcrOperandSpan(kind, mod, addr);
  if (!s.cell) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(s.cell);
  const size_t n = std::min<size_t>(MCR_PATH_CHARS, 2 * s.left);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] >= 128) return false;
    wide[i] = b[i];
    narrow[i] = char(b[i]);
    if (!b[i]) return true;
  }
  return false;
}

// Copies the record out, so the caller checks and uses the same handle value even if the macro's
// words change.
bool ReadMcrFileRec(uint8_t kind, uint32_t mod, uint32_t addr, McrFileRec* rec) {
  const McrSpan s = GetMcrOperandSpan(kind, mod, addr);
  if (!s.cell || s.left < MCR_FILE_REC_WORDS) return false;
  std::memcpy(rec, s.cell, sizeof *rec);
  return true;
}

// Returns 0 for an id that names no slot, which callers take as no open file.
FileHandle McrFileOf(uint32_t id) {
  const McrOpenFile* s = SlotOf(id);
  return s ? s->file : 0;
}

void InstallFileCommands() {
  McrHandler* t = McrOpcodeTable;
  t[224] = mFileOpen;
  t[225] = mFileRead;
  t[226] = mFileWrite;
  t[227] = mFileClose;
  t[233] = mDeleteFile;
  t[234] = mFileMove;
  t[235] = mFileCmd235;
  t[87] = mDeleteFiles;
  t[238] = mFileAction;
  t[239] = mFileActionEx;
  t[240] = mCopyFile;
  InstallCsvCommands();
}
