/*
 * Serves the file task's copy, delete and dated-folder requests. A copy or delete handler takes
 * the path out of the record, checks it, does the work, stores a status and hands the record to
 * FinishFileReq, after which it belongs to the requester again. Single files and whole folders
 * both go through CopyWithBuffer, which publishes the file name and the percentage in system
 * words. The folder copy takes its buffer from the shared CopyWork() record and gives it back
 * before it returns. The dated folder is put together from project settings and the panel clock.
 */
#include "engine/logging/file_copy.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/project_tables.h"
#include "engine/core/main_task.h"
#include "engine/core/sys_area.h"
#include "engine/logging/file_access.h"
#include "engine/logging/file_op.h"
#include "engine/macro/mcr_file.h"
#include "engine/text/panel_time_clock.h"
#include "engine/text/str_util.h"
#include "engine_tables.h"
#include "kernel_services.h"
#include "platform/file.h"

namespace {

constexpr size_t SW_COPY_STATE = 89, SW_COPY_NAME = 90;
constexpr uint16_t COPY_RUNNING = 1u << 1, FOLDER_RUNNING = 1u << 2;
// Either bit selects the folder form of a copy; FILE_OPT_NO_DRIVE also makes CopyFolder append the
// source folder's own name to the destination.
constexpr uint8_t OPT_FOLDER_ANY = FILE_OPT_FOLDER | FILE_OPT_NO_DRIVE;
// A name of 30 characters is shown whole; one of 31 becomes 27 plus "...", again 30, so the text
// with its brackets and NUL stays within 33 bytes.
constexpr size_t kNameShown = 30, kNameCut = 27;
// System settings: dated-folder mode and date format, the base, prefix and storage base texts.
constexpr size_t kSsFolderMode = 220, kSsFolderDate = 222, kSsBaseText = 228, kSsPrefixText = 232,
                 kSsStorageText = 380;
constexpr size_t kFolderChars = 260;
// Tried from the largest down. The smallest is exactly one piece, so whichever size is granted can
// hold what CopyWithBuffer reads at a time.
constexpr uint32_t kWorkSizes[] = {512000, 256000, COPY_PIECE_BYTES};

// Leaves the word's other bits alone: clearing FOLDER_RUNNING in 0x6 gives 0x2, so the copy bit
// outlives the folder step.
void SetCopyBits(uint16_t bits, bool on) {
  const uint16_t w = ReadSysWord(SW_COPY_STATE);
  WriteSysWord(SW_COPY_STATE, on ? uint16_t(w | bits) : uint16_t(w & ~bits));
}

// A missing allocator looks the same as an exhausted pool, so callers need one null test only.
void* PoolGet(size_t n) { return KernelServices.getMem ? KernelServices.getMem(n) : nullptr; }
void PoolFree(void* p) {
  if (p && KernelServices.freeMem) KernelServices.freeMem(p);
}

// The request's source (or delete) path into `out`: 8-bit with every byte below 0x80, or
// UTF-16 with option bit 3; each must end within 80 units.
bool TakeSource(const FileOpReq* req, char16_t out[COPY_PATH_CHARS + 1]) {
  if (!req->argSource) return false;
  if (req->options & FILE_OPT_WIDE_SOURCE) {
    const auto* w = reinterpret_cast<const char16_t*>(req->argSource);
    // The index runs up to 80 inclusive: 80 characters still fit with the NUL in the last cell,
    // and a text with no NUL by then is refused, not cut.
    for (size_t i = 0; i <= COPY_PATH_CHARS; ++i) {
      out[i] = w[i];
      if (!w[i]) return true;
    }
    return false;
  }
  const auto* b = reinterpret_cast<const uint8_t*>(req->argSource);
  for (size_t i = 0; i <= COPY_PATH_CHARS; ++i) {
    // Bytes are widened one by one, which gives the right character only for ASCII.
    if (b[i] >= 0x80) return false;
    out[i] = b[i];
    if (!b[i]) return true;
  }
  return false;
}

// A file path from outside: its syntax and the storage layer's confinement.
bool FilePathOk(std::u16string_view p) {
  // The length is tested here because folder copies and the '*' rule build new paths that can
  // outgrow the request's own limit.
  return !p.empty() && p.size() <= COPY_PATH_CHARS && IsValidFilePath(p) && CheckStoragePath(p);
}

// A folder path of the folder forms: the drive C:, D: or E: is skipped for the character
// check; the whole path must still lie in a storage root.
bool FolderPathOk(std::u16string_view p) {
  if (p.empty() || p.size() > COPY_PATH_CHARS) return false;
  std::u16string_view rest = p;
  if (rest.size() >= 2 && rest[1] == u':') {
    // Setting bit 0x20 folds the letter to lower case, so "D:\logs" and "d:\logs" both leave
    // "\logs" for the character check. With another letter the colon stays in and IsValidNameChars
    // judges it.
    const char16_t d = rest[0] | 0x20;
    if (d == u'c' || d == u'd' || d == u'e') rest.remove_prefix(2);
  }
  return IsValidNameChars(rest) && CheckStoragePath(p);
}

// For "C:\a\b.csv" this is 5, the index of 'b'. A path that ends in a separator gives its own
// length, hence an empty last part.
size_t LastPartStart(std::u16string_view p) {
  const size_t s = p.find_last_of(u"\\/:");
  return s == std::u16string_view::npos ? 0 : s + 1;
}

// The '*' rule: the destination's extension (from the first '.' of its last component) becomes
// the source's ('.' and at most three characters); a source without one cuts it off.
std::u16string StarDestination(std::u16string_view dst, std::u16string_view src) {
  std::u16string out(dst);
  if (out.find(u'*') == std::u16string::npos) return out;
  // The search starts at the last component, so a dot in a folder name is not taken for the
  // extension.
  const size_t dPart = LastPartStart(out), dDot = out.find(u'.', dPart);
  if (dDot != std::u16string::npos) out.resize(dDot);
  const std::u16string_view sLast = src.substr(LastPartStart(src));
  const size_t sDot = sLast.find(u'.');
  // Four units are the dot and three characters. The first dot counts: destination "D:\out\x.*"
  // with source "log.2024.csv" becomes "D:\out\x.202".
  if (sDot != std::u16string_view::npos) out += sLast.substr(sDot, 4);
  return out;
}

// "(name)" in system words 90.. as 8-bit text; a long name shows its first 27 characters and "...".
void ShowCopyName(std::u16string_view src) {
  const std::u16string_view name = src.substr(LastPartStart(src));
  std::string t = "(";
  const bool cut = name.size() > kNameShown;
  // Only the low byte of each UTF-16 unit is kept, so characters above 0xFF do not show as
  // themselves.
  for (size_t i = 0; i < (cut ? kNameCut : name.size()); ++i) t += static_cast<char>(name[i] & 0xFF);
  if (cut) t += "...";
  t += ")";
  t += '\0';
  // The offset is in bytes, two per system word. The NUL is written too, so the rest of a longer
  // earlier name is not read as part of this one.
  WriteSysBytes(2 * SW_COPY_NAME, t.data(), t.size());
}

// Copies one file through the caller's buffer, which must hold COPY_PIECE_BYTES and stays the
// caller's. A null buffer is accepted and reported as FILE_ST_NO_MEMORY, so CopyOneFile can pass
// on a failed allocation untested. Once a file is open, each exit must close it.
intptr_t CopyWithBuffer(const char16_t* source, const char16_t* destination, void* buf) {
  if (!FilePathOk(source) || !FilePathOk(destination)) return FILE_ST_OPEN;
  ShowCopyName(source);
  uint32_t size = 0;
  const FileHandle in = FileOpen(source, FILE_MODE_READ, &size, FILE_OPERATION_TASK_ID);
  if (!in) return FILE_ST_OPEN;
  const FileHandle out = FileOpen(destination, FILE_MODE_CREATE, nullptr, FILE_OPERATION_TASK_ID);
  if (!out) {
    FileClose(in, FILE_OPERATION_TASK_ID);
    return FILE_ST_OPEN;
  }
  if (!buf) {
    FileClose(in, FILE_OPERATION_TASK_ID);
    FileCloseDiscard(out, FILE_OPERATION_TASK_ID);
    return FILE_ST_NO_MEMORY;
  }
  // A file of 300000 bytes is 2 whole pieces and a rest of 37856; the progress goes 50, 100, and
  // 100 again after the rest. An empty file has neither, so the copy ends at the closes without
  // touching the progress word.
  const uint32_t whole = size / COPY_PIECE_BYTES, rest = size % COPY_PIECE_BYTES;
  intptr_t st = 0;
  auto piece = [&](uint32_t n) {
    // A short read counts as a failure, as the file would otherwise be written with stale buffer
    // bytes. Setting `st` also ends the loop outside.
    if (FileRead(in, n, buf, FILE_OPERATION_TASK_ID) != static_cast<int32_t>(n))
      st = FILE_ST_READ;
    else if (FileWrite(out, n, buf, FILE_OPERATION_TASK_ID) != 0)
      st = FILE_ST_WRITE;
    return st == 0;
  };
  for (uint32_t i = 0; i < whole && st == 0; ++i)
    if (piece(COPY_PIECE_BYTES)) WriteSysWord(SW_FILE_OP_STATUS, static_cast<uint16_t>((i + 1) * 100 / whole));
  if (st == 0 && rest && piece(rest)) WriteSysWord(SW_FILE_OP_STATUS, 100);
  if (st != 0) {
    // A failed copy keeps what the destination was.
    FileClose(in, FILE_OPERATION_TASK_ID);
    FileCloseDiscard(out, FILE_OPERATION_TASK_ID);
    return st;
  }
  // Both closes run before either result is looked at, so a failing input close cannot leave the
  // output open.
  const uint32_t a = FileClose(in, FILE_OPERATION_TASK_ID), b = FileClose(out, FILE_OPERATION_TASK_ID);
  return a || b ? FILE_ST_LAYER_FAILED : 0;
}

bool IsDir(std::u16string_view p) {
  // The invalid value has to be ruled out before its bits are read as attributes.
  const uint32_t a = plat::GetFileAttributes(p);
  return a != plat::INVALID_FILE_ATTRIBUTES && (a & plat::FILE_ATTRIBUTE_DIRECTORY);
}

// Creates one folder; an existing one counts as made.
bool MakeDir(const std::u16string& p) { return CreateDirW(p.c_str()) == 0 || IsDir(p); }

// The plain files directly in `folder` (no subfolders, no write temporaries).
std::vector<std::u16string> PlainFiles(const std::u16string& folder) {
  // The names are collected before the caller acts on them, so deleting files does not disturb a
  // running search. An empty list can also mean that the folder could not be searched, which is
  // why DeleteFolderFiles tests IsDir first.
  std::vector<std::u16string> names;
  plat::FindData d;
  plat::HFIND h = plat::FindFirstFile(plat::JoinPath(folder, u"*"), &d);
  if (!h) return names;
  do {
    if (!(d.attributes & plat::FILE_ATTRIBUTE_DIRECTORY) && !IsWriteTempName(d.name)) names.push_back(d.name);
  } while (plat::FindNextFile(h, &d));
  plat::FindClose(h);
  return names;
}

// "D:\a" and "D:\a\" both give "D:\a\x" for the name "x"; an empty folder gives the bare name.
std::u16string Joined(const std::u16string& folder, const std::u16string& name) {
  std::u16string p = folder;
  if (!p.empty() && p.back() != u'\\' && p.back() != u'/') p += u'\\';
  return p + name;
}

// Folds A to Z only; other letters must match exactly.
std::u16string Lower(std::u16string_view s) {
  std::u16string o(s);
  for (char16_t& c : o)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return o;
}

// The destination lies inside the source (or is it): a case-insensitive prefix that ends at a
// component boundary.
bool InsideOf(std::u16string_view dst, std::u16string_view src) {
  std::u16string d = Lower(dst), s = Lower(src);
  // Both texts get the same separators and lose trailing ones, so "D:/Log/" and "d:\log" compare
  // equal.
  for (std::u16string* t : {&d, &s}) {
    for (char16_t& c : *t)
      if (c == u'/') c = u'\\';
    while (!t->empty() && t->back() == u'\\') t->pop_back();
  }
  // The character after the prefix decides: with source "D:\log", "D:\log\a" is inside but
  // "D:\log2" is not.
  return d.size() >= s.size() && d.compare(0, s.size(), s) == 0 && (d.size() == s.size() || d[s.size()] == u'\\');
}

// The folder work buffer: the module's kept one, or the largest the pool gives.
void* TakeWorkBuffer() {
  FileCopyWork& w = CopyWork();
  if (w.buffer) return w.buffer;
  for (uint32_t n : kWorkSizes)
    if (void* p = PoolGet(n)) {
      // Recorded in the shared record, where ReleaseWorkBuffer finds it to free.
      w = FileCopyWork{p, n};
      return p;
    }
  return nullptr;
}
// Also right when no buffer was taken, since PoolFree ignores null. The record is cleared so that
// the next TakeWorkBuffer cannot return the freed block.
void ReleaseWorkBuffer() {
  FileCopyWork& w = CopyWork();
  PoolFree(w.buffer);
  w = FileCopyWork{};
}

// Copies the plain files of one folder, without subfolders. From the point where the folder bit is
// set, failures are carried in `st` instead of returned, so the bit is cleared and the buffer
// released on each way out.
intptr_t CopyFolder(const FileOpReq* req, const std::u16string& src) {
  if (!FolderPathOk(src) || !req->path) return FILE_ST_BUSY_OR_NO_RCP;
  SetCopyBits(FOLDER_RUNNING, true);
  std::u16string dst(req->path);
  intptr_t st = 0;
  if (req->options & FILE_OPT_NO_DRIVE) {
    // Source "C:\data\day1" and path "D:\bak" give "D:\bak\day1".
    dst = Joined(dst, src.substr(LastPartStart(src)));
    if (dst.size() > COPY_PATH_CHARS) st = FILE_ST_BUSY_OR_NO_RCP;
  }
  // Tested before the buffer is taken or a folder made. Copying a folder onto itself would open
  // the same file as source and destination.
  if (st == 0 && (dst.size() > COPY_PATH_CHARS || !FolderPathOk(dst) || InsideOf(dst, src)))
    st = FILE_ST_BUSY_OR_NO_RCP;
  void* buf = st == 0 ? TakeWorkBuffer() : nullptr;
  if (st == 0 && !buf) st = FILE_ST_NO_MEMORY;
  if (st == 0 && !MakeDir(dst)) st = FILE_ST_LAYER_FAILED;
  if (st == 0)
    for (const std::u16string& name : PlainFiles(src)) {
      const std::u16string from = Joined(src, name), to = Joined(dst, name);
      // The first failure ends the copy; files already copied stay, and the file's own status is
      // replaced by the folder's general one.
      if (to.size() > COPY_PATH_CHARS || CopyWithBuffer(from.c_str(), to.c_str(), buf) != 0) {
        st = FILE_ST_LAYER_FAILED;
        break;
      }
    }
  SetCopyBits(FOLDER_RUNNING, false);
  ReleaseWorkBuffer();
  return st;
}

// The extension a delete-by-type carries: "*" or none deletes every file.
bool ExtMatches(const std::u16string& name, const char* ext) {
  if (!ext || !std::strcmp(ext, "*")) return true;
  // The last dot counts here, unlike in StarDestination: "a.tar.gz" matches "gz", not "tar.gz". A
  // name without a dot matches only the delete-all case.
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos) return false;
  std::u16string want;
  // Going through uint8_t keeps bytes from 0x80 up from being sign-extended.
  for (const char* c = ext; *c; ++c) want += static_cast<char16_t>(static_cast<uint8_t>(*c));
  return Lower(std::u16string_view(name).substr(dot + 1)) == Lower(want);
}

intptr_t DeleteFolderFiles(const FileOpReq* req, const std::u16string& folder) {
  if (!FolderPathOk(folder)) return FILE_ST_BUSY_OR_NO_RCP;
  SetCopyBits(FOLDER_RUNNING, true);
  const char* ext = DeleteFilesExtText(req->argExtraA);
  intptr_t st = 0;
  if (!IsDir(folder)) st = FILE_ST_LAYER_FAILED;
  if (st == 0)
    for (const std::u16string& name : PlainFiles(folder)) {
      if (!ExtMatches(name, ext)) continue;
      const std::u16string p = Joined(folder, name);
      // Each joined path is checked again before its file goes. The first failure stops the loop,
      // and files deleted until then stay deleted.
      if (!CheckStoragePath(p) || !plat::DeleteFile(p)) {
        st = FILE_ST_LAYER_FAILED;
        break;
      }
    }
  SetCopyBits(FOLDER_RUNNING, false);
  return st;
}

void EndCopyOrDelete(FileOpReq* req) {
  // A zero first word makes the shown name an empty text. This comes before the reply, so the
  // requester does not find the old name still up.
  WriteSysWord(SW_COPY_NAME, 0);
  FinishFileReq(req, PANEL_TASK_ID, 0);
}

// A 0-terminated 16-bit text of the project image at a system settings offset.
std::u16string SettingsText(size_t field) {
  std::u16string t;
  const auto* ss = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]);
  const auto* image = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  // An offset of 0, also the result of missing settings, means no text.
  uint32_t off = 0;
  if (ss) std::memcpy(&off, ss + field, 4);
  if (!image || !off) return t;
  return ProjectTextAt(image, off, kFolderChars);
}

// Missing settings read as 0, which is neither of the folder modes that add a prefix and date.
uint16_t SettingsU16(size_t field) {
  const auto* ss = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]);
  uint16_t v = 0;
  if (ss) std::memcpy(&v, ss + field, 2);
  return v;
}

}  // namespace

// The paths are checked before the pool is asked, so a refused path costs no allocation.
intptr_t CopyOneFile(const char16_t* source, const char16_t* destination) {
  if (!source || !destination || !FilePathOk(source) || !FilePathOk(destination)) return FILE_ST_OPEN;
  void* buf = PoolGet(COPY_PIECE_BYTES);
  const intptr_t st = CopyWithBuffer(source, destination, buf);
  PoolFree(buf);
  return st;
}

int CopyFile_FileTsk(FileOpReq* req) {
  char16_t src[COPY_PATH_CHARS + 1];
  if (!TakeSource(req, src)) {
    EndCopyOrDelete(req);
    return 0;
  }
  SetCopyBits(COPY_RUNNING, true);
  if (req->options & OPT_FOLDER_ANY) {
    req->status = CopyFolder(req, src);
  } else if (!FilePathOk(src) || !req->path) {
    req->status = FILE_ST_BUSY_OR_NO_RCP;
  } else {
    const std::u16string dst = StarDestination(req->path, src);
    // The length is tested after the '*' rule, which can make the path longer.
    req->status = dst.size() > COPY_PATH_CHARS || !FilePathOk(dst) ? intptr_t(FILE_ST_BUSY_OR_NO_RCP)
                                                                   : CopyOneFile(src, dst.c_str());
  }
  EndCopyOrDelete(req);
  return 0;
}

int DeleteFile_FileTsk(FileOpReq* req) {
  char16_t src[COPY_PATH_CHARS + 1];
  if (!TakeSource(req, src)) {
    EndCopyOrDelete(req);
    return 0;
  }
  SetCopyBits(COPY_RUNNING, true);
  if (req->options & (FILE_OPT_FOLDER | FILE_OPT_FOLDER_DELETE | FILE_OPT_NO_DRIVE))
    req->status = DeleteFolderFiles(req, src);
  else if (!FilePathOk(src))
    req->status = FILE_ST_BUSY_OR_NO_RCP;
  else
    req->status = plat::DeleteFile(src) ? 0 : FILE_ST_LAYER_FAILED;
  EndCopyOrDelete(req);
  return 0;
}

// Bit 0 of the format gives a four-digit year, bit 1 a month name, and formats from 4 up drop the
// day. For 5 March 2024, format 0 adds "240305", 3 adds "2024MAR05" and 4 adds "2403". On false
// the path is unchanged.
bool AppendDateText(char16_t* path, size_t cap, uint32_t format) {
  static const char kMon[12][4] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  if (!path || format > 7) return true;
  const PanelClock c = ReadPanelClock();
  // The clock is BCD, so each half byte is one digit: 0x24 gives "24".
  auto two = [](uint8_t bcd) { return std::u16string{char16_t(u'0' + (bcd >> 4)), char16_t(u'0' + (bcd & 15))}; };
  std::u16string t;
  if (format & 1) t += u"20";
  t += two(c.bcdDate[2]);
  const unsigned month = (c.bcdDate[1] >> 4) * 10u + (c.bcdDate[1] & 15);
  if (format & 2) {
    // Keeps a clock without a valid month from indexing outside the name table.
    if (month < 1 || month > 12) return false;
    for (const char* m = kMon[month - 1]; *m; ++m) t += static_cast<char16_t>(*m);
  } else {
    t += two(c.bcdDate[1]);
  }
  if (format < 4) t += two(c.bcdDate[0]);
  size_t n = 0;
  while (path[n]) ++n;
  // The 1 is the NUL: with 260 cells and an 8-character date, a path of up to 251 characters fits.
  if (n + t.size() + 1 > cap) return false;
  std::memcpy(path + n, t.data(), t.size() * sizeof(char16_t));
  path[n + t.size()] = 0;
  return true;
}

int MakeDirPath(const char16_t* path) {
  if (!path) return -1;
  std::u16string p(path);
  size_t at = 0;
  // Starts behind the root, so that "D:" itself is not handed to MakeDir.
  if (p.size() >= 3 && p[1] == u':' && p[2] == u'\\')
    at = 3;
  else if (!p.empty() && p[0] == u'\\')
    at = 1;
  // "D:\a\b" makes "D:\a" at the second backslash and the whole path after the loop. With a
  // trailing backslash the last folder is made inside the loop.
  for (size_t i = at; i < p.size(); ++i) {
    if (p[i] != u'\\') continue;
    if (!MakeDir(p.substr(0, i))) return -1;
    if (i + 1 == p.size()) return 0;
  }
  return MakeDir(p) ? 0 : -1;
}

int MakeDatedDir_FileTsk(FileOpReq* req) {
  char16_t path[kFolderChars];
  std::u16string base = SettingsText(req->argNumber == 0 ? kSsBaseText : kSsStorageText);
  // A bare "D:" gets no backslash, so the prefix text follows the colon directly.
  const bool bareDrive = base.size() == 2 && base[1] == u':';
  if (!base.empty() && base.back() != u'\\' && !bareDrive) base += u'\\';
  bool fits = base.size() < kFolderChars;
  if (req->argNumber == 0) {
    const uint16_t mode = SettingsU16(kSsFolderMode);
    if (fits && (mode == 2 || mode == 3)) base += SettingsText(kSsPrefixText);
    fits = base.size() < kFolderChars;
    if (fits) {
      std::memcpy(path, base.c_str(), (base.size() + 1) * sizeof(char16_t));
      if (mode == 2 || mode == 3) fits = AppendDateText(path, kFolderChars, SettingsU16(kSsFolderDate));
    }
    if (fits) SetDefaultFolderText(path);
  } else if (fits) {
    std::memcpy(path, base.c_str(), (base.size() + 1) * sizeof(char16_t));
  }
  // `fits` must be tested first: when the base is too long, `path` was never filled. MakeDir alone
  // settles an existing folder or a single missing level; only if it fails is the path walked from
  // its root.
  if (!fits || !CheckStoragePath(path))
    req->status = FILE_ST_FOLDER;
  else
    req->status = MakeDir(path) || MakeDirPath(path) == 0 ? 0 : FILE_ST_FOLDER;
  // No message here: MainTask handles the answer.
  FinishFileReq(req, static_cast<int>(req->replyQueue), 0, false);
  return 0;
}

// FileOperationTask calls this through a weak reference when its start mail comes. If the name or
// signature changed there would be no link error; the call would just be skipped and these kinds
// answered with -1.
void InstallFileCopyHandlers() {
  SetFileReqHandler(FILE_REQ_COPY_FILE, CopyFile_FileTsk);
  SetFileReqHandler(FILE_REQ_DELETE_FILE, DeleteFile_FileTsk);
  SetFileReqHandler(FILE_REQ_MAKE_DATED_DIR, MakeDatedDir_FileTsk);
}
