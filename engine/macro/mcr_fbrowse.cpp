// The file browser service. The list, its keys and its filter lie in buffers that system
// words name through the engine's handle table, so a PLC that writes those words can name no
// other memory and make the service free nothing it did not take.
#include "engine/macro/mcr_fbrowse.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/sys_area.h"
#include "engine/logging/dir_list.h"
#include "engine/logging/file_access.h"
#include "engine/macro/mcr_file.h"
#include "engine/text/str_util.h"
#include "kernel_services.h"
#include "msg_id.h"
#include "platform/sync.h"

// Keeps a directory listing as consecutive NUL-ended names in one buffer with a parallel key
// array, and answers questions about the entry that word 327 selects. FbListDir fills the buffer
// and stores the count, FbSortList rewrites both in display order, and a message then tells
// PanelTask to redraw. The buffer is parsed again for each question, so a selected index has
// meaning only for the current order. FbChangeDir moves the current folder, which callers get back
// as text only in follow mode.
char FbCurDir[FB_PATH_CHARS] = "\\";
uint8_t FbSortMode = 0;

namespace {

constexpr uint32_t kRetryMs = 50;
constexpr uint16_t kStatusSelected = 1u << 2, kStatusBit11 = 1u << 11;
// Static because the queues pass records by address, as RequestLoginWait shows by getting its own
// record back: the record must outlive the call that posts it.
uintptr_t gRefresh[3] = {MSG_TOGGLE_327, 2, 0};

// An own copy of a name with its key, so that sorting moves both together and the buffer can be
// replaced while entries are still in use.
struct Entry {
  std::u16string text;
  uint32_t key;
};

// The list buffer and the key array with their sizes (both from the words that describe them).
struct ListView {
  char16_t* buf = nullptr;
  size_t chars = 0;
  uint32_t* keys = nullptr;
  size_t keyCount = 0;
};
// Take a new view after each sort: FbSortList replaces the list buffer and frees the old one, so a
// view held across it points to freed memory.
ListView View() {
  ListView v;
  v.buf = static_cast<char16_t*>(SysHandleBuffer(SW_FB_LIST, EngineHandleKind::kDialogTextBuffer, SW_FB_LIST_BYTES,
                                                  sizeof(char16_t), &v.chars));
  v.keys = static_cast<uint32_t*>(
      SysHandleBuffer(SW_FB_KEYS, EngineHandleKind::kFileListTable, SW_FB_KEY_ENTRIES, sizeof(uint32_t), &v.keyCount));
  return v;
}

// The list's entries (word 328 of them, each ended inside the buffer).
std::vector<Entry> ReadEntries(const ListView& v) {
  std::vector<Entry> out;
  const size_t count = ReadSysWord(SW_FB_COUNT);
  size_t p = 0;
  for (size_t i = 0; i < count && v.buf; ++i) {
    const size_t start = p;
    while (p < v.chars && v.buf[p]) ++p;
    // No listing writes an empty name: the entries end there, whatever word 328 says.
    if (p >= v.chars || p == start) break;
    // Names past the end of the key array get key 0. With 2 keys and 3 names the third sorts
    // behind every larger key in mode 0 and before them in mode 2.
    out.push_back({std::u16string(v.buf + start, p - start), i < v.keyCount ? v.keys[i] : 0});
    ++p;
  }
  return out;
}

bool IsDrive(const std::u16string& t) { return !t.empty() && t[0] == u'<'; }
// "[.]" and "[..]" pass this test too, so code that treats them apart from folders has to compare
// with them first.
bool IsFolder(const std::u16string& t) { return t.size() >= 2 && t.front() == u'[' && t.back() == u']'; }

// The selected entry (null when none).
bool Selected(Entry* e) {
  const uint16_t sel = ReadSysWord(SW_FB_SELECTED);
  // Both 65534 and 65535 mean that nothing is selected. The check against the list size below
  // catches an index left over from a longer list.
  if (sel >= 65534) return false;
  const std::vector<Entry> all = ReadEntries(View());
  if (sel >= all.size()) return false;
  *e = all[sel];
  return true;
}

void PostRefresh() {
  PostMsgRetry(PANEL_TASK_ID, gRefresh, kRetryMs);
}

// Keeps the low byte of each character, so U+0141 becomes 'A' (0x41); only characters up to U+00FF
// survive unchanged.
std::string Narrow(std::u16string_view t) {
  std::string s;
  for (char16_t c : t) s.push_back(char(c & 0xFF));
  return s;
}

// The texts go to panel memory (the system area, a macro's operands), which PanelTask and the
// links read while MacroTask writes: byte by byte as atomics, as every writer of that memory does.
void Put(char* out, size_t cap, std::string_view t) {
  if (!cap) return;
  // One byte is kept for the terminator: with cap 4, "ABCDE" is stored as "ABC".
  const size_t n = std::min(t.size(), cap - 1);
  for (size_t i = 0; i < n; ++i) std::atomic_ref<char>(out[i]).store(t[i], std::memory_order_relaxed);
  std::atomic_ref<char>(out[n]).store(0, std::memory_order_relaxed);
}

std::u16string FilterText() {
  const auto* f = static_cast<const char16_t*>(SysHandleWord(SW_FB_FILTER, EngineHandleKind::kFbFilter));
  return f ? std::u16string(f) : std::u16string();
}

std::string Extension() {
  char e[4] = {};
  ReadSysBytes(SB_FB_EXTENSION, e, 3);
  return std::string(e, strnlen(e, 3));
}
// All four bytes are written, padded with zeros, so a short extension leaves no tail of a longer
// one before it.
void SetExtension(std::string_view ext) {
  char e[4] = {};
  std::memcpy(e, ext.data(), std::min<size_t>(3, ext.size()));
  WriteSysBytes(SB_FB_EXTENSION, e, 4);
}

bool IsBrowseDrive(char c) { return (c >= 'C' && c <= 'E') || (c >= 'c' && c <= 'e'); }

void CurDirOut(char* out, size_t cap) { Put(out, cap, ReadSysWord(SW_FB_MODE) == FB_MODE_FOLLOW ? FbCurDir : ""); }

}  // namespace

void FbListDir() {
  const ListView v = View();
  const std::u16string filter = FilterText();
  // The request holds pointers into the local filter text and the two buffers, so they must stay
  // alive until ListDirectory returns. The list size is passed in bytes, the key array's in
  // entries.
  DirListReq req{DIR_LIST_TAG, 2, filter.c_str(), intptr_t(v.chars * sizeof(char16_t)), 0, 0, v.buf,
                 DIR_LIST_FAT_TIMES, v.keys, v.keyCount};
  if (!v.buf || !v.keys) return;
  ListDirectory(&req);
  // A full buffer still holds a usable list. Any other status leaves the count word as it was and
  // posts no refresh.
  if (req.status != DIR_LIST_DONE && req.status != DIR_LIST_FULL) return;
  // Capped, not wrapped: 65536 entries would otherwise be stored as 0.
  WriteSysWord(SW_FB_COUNT, uint16_t(std::min<uintptr_t>(req.count, 65535)));
  FbSortList();
  PostRefresh();
}

// Returns 1 when the list is in order, which includes fewer than two entries, and 0 when no new
// buffer could be set up. The order is drives, "[.]", "[..]", folders, files.
int FbSortList() {
  const ListView v = View();
  std::vector<Entry> all = ReadEntries(v);
  if (all.size() < 2) return 1;
  std::vector<Entry> drives, dots, folders, files;
  Entry cur, parent;
  bool haveCur = false, haveParent = false;
  for (Entry& e : all) {
    if (IsDrive(e.text)) {
      drives.push_back(std::move(e));
    } else if (e.text == u"[.]") {
      cur = std::move(e);
      haveCur = true;
    } else if (e.text == u"[..]") {
      parent = std::move(e);
      haveParent = true;
    } else if (IsFolder(e.text)) {
      folders.push_back(std::move(e));
    } else {
      files.push_back(std::move(e));
    }
  }
  // Stable, as the neighbour swaps of a bubble sort are.
  auto order = [](std::vector<Entry>& list) {
    switch (FbSortMode) {
      case 0: std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.key > b.key; }); break;
      case 2: std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; }); break;
      case 1:
        std::stable_sort(list.begin(), list.end(),
                         [](const Entry& a, const Entry& b) { return WStrCmpNoCase(a.text.c_str(), b.text.c_str()) < 0; });
        break;
      default:
        std::stable_sort(list.begin(), list.end(),
                         [](const Entry& a, const Entry& b) { return WStrCmpNoCase(a.text.c_str(), b.text.c_str()) > 0; });
        break;
    }
  };
  // Only folders and files are sorted, each group by itself; drives keep the order in which they
  // were listed.
  order(folders);
  order(files);
  std::vector<Entry> sorted = std::move(drives);
  if (haveCur) sorted.push_back(std::move(cur));
  if (haveParent) sorted.push_back(std::move(parent));
  for (auto* part : {&folders, &files})
    for (Entry& e : *part) sorted.push_back(std::move(e));

  // The same size as the old buffer is enough, since every name was read from there together with
  // its terminator.
  const size_t bytes = v.chars * sizeof(char16_t);
  auto* fresh = KernelServices.getMem ? static_cast<char16_t*>(KernelServices.getMem(bytes)) : nullptr;
  if (!fresh) return 0;
  // The zeros after the last name matter: ReadEntries takes an empty name as the end of the list.
  std::memset(fresh, 0, bytes);
  size_t p = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    std::memcpy(fresh + p, sorted[i].text.c_str(), (sorted[i].text.size() + 1) * sizeof(char16_t));
    p += sorted[i].text.size() + 1;
    // Keys are rewritten at the same index as their names, or the next sort by key would pair them
    // wrongly.
    if (i < v.keyCount) v.keys[i] = sorted[i].key;
  }
  // The old buffer's id goes with it (setting the word releases it): the word names the new
  // buffer only.
  if (!SetSysHandleWord(SW_FB_LIST, EngineHandleKind::kDialogTextBuffer, fresh, bytes)) {
    if (KernelServices.freeMem) KernelServices.freeMem(fresh);
    return 0;
  }
  if (KernelServices.freeMem) KernelServices.freeMem(v.buf);
  return 1;
}

void FbToggleSort(bool byName) {
  // The selection is an index, and after the sort the same index can name another entry.
  WriteSysWord(SW_FB_SELECTED, FB_NONE);
  if (byName)
    FbSortMode = FbSortMode == 1 ? 3 : 1;
  else
    FbSortMode = FbSortMode == 0 ? 2 : 0;
  FbSortList();
  PostRefresh();
}

// Returns 0 on success and -1 when the name is refused; whether the folder exists is not checked.
// ".." cuts at the last backslash, so "\A\B" becomes "\A" and "\A" becomes "\". Other names that
// begin with a dot are refused, a leading backslash replaces the whole path, and the rest is
// appended.
int FbChangeDir(const char* name) {
  const std::string_view n(name, strnlen(name, FB_PATH_CHARS));
  if (n.size() >= FB_PATH_CHARS) return -1;
  std::string cur(FbCurDir);
  if (n == ".") return 0;
  if (n == "..") {
    const size_t cut = cur.find_last_of('\\');
    cur = cut != std::string::npos && cut > 0 ? cur.substr(0, cut) : "\\";
  } else if (!n.empty() && n[0] == '.') {
    return -1;
  } else if (!n.empty() && n[0] == '\\') {
    cur = n;
  } else {
    if (cur != "\\") cur += '\\';
    cur += n;
  }
  // The longest path is 79 characters plus the terminator. Without this test Put would cut the
  // path silently and name another folder.
  if (cur.size() >= FB_PATH_CHARS) return -1;
  Put(FbCurDir, sizeof FbCurDir, cur);
  return 0;
}

int FbOpenSelectedFolder() {
  Entry e;
  if (!Selected(&e)) return 0;
  // A drive only reports whether its letter is C to E; the current folder stays. The test below
  // 128 comes before the cast, which would turn U+0143 into 'C'.
  if (IsDrive(e.text)) return e.text.size() > 1 && e.text[1] < 128 && IsBrowseDrive(char(e.text[1]));
  if (!IsFolder(e.text) || ReadSysWord(SW_FB_MODE) != FB_MODE_FOLLOW) return 0;
  // Strips the brackets: "[LOGS]" gives "LOGS", and "[..]" gives "..", which goes one level up.
  return FbChangeDir(Narrow(e.text.substr(1, e.text.size() - 2)).c_str()) == 0;
}

// Returns -1 for no selection, 0 for a file, 1 for a folder, 2 for a drive, 3 for "[..]" and 4 for
// "[.]".
int FbSelectedKind() {
  Entry e;
  if (!Selected(&e)) return -1;
  if (e.text == u"[.]") return 4;
  if (e.text == u"[..]") return 3;
  if (IsDrive(e.text)) return 2;
  return IsFolder(e.text) ? 1 : 0;
}

// Works on a copy, so the caller's path is unchanged on each early return. 0 means a file is
// selected or the new path is too long; no selection and "[.]" count as success.
int FbEnterSelected(char* path, size_t cap) {
  Entry e;
  if (!Selected(&e) || e.text == u"[.]") return 1;
  std::string s(path, strnlen(path, cap));
  if (IsDrive(e.text)) {
    if (e.text.size() < 2) return 1;
    if (s.empty()) s.push_back(' ');
    // The new letter replaces the first character and the rest is cut to the root: "C:\LOG" with
    // drive D becomes "D:\".
    s[0] = char(e.text[1]);
    if (s.size() > 3) s.resize(3);
  } else if (e.text == u"[..]") {
    const size_t cut = s.find_last_of('\\');
    // A backslash at index 2 belongs to the root and is kept: "C:\LOG" becomes "C:\", while
    // "C:\A\B" becomes "C:\A".
    if (cut == 2)
      s.resize(3);
    else if (cut != std::string::npos)
      s.resize(cut);
  } else if (IsFolder(e.text)) {
    if (s.empty() || s.back() != '\\') s += '\\';
    s += Narrow(e.text.substr(1, e.text.size() - 2));
    if (s.size() >= FB_PATH_CHARS || s.size() >= cap) return 0;
  } else {
    return 0;
  }
  Put(path, cap, s);
  return 1;
}

void FbGetSelectedName(char* out, size_t cap) {
  Entry e;
  if (!Selected(&e) || IsDrive(e.text) || IsFolder(e.text)) return Put(out, cap, "");
  // The name splits at its first dot: "DATA.TAR.GZ" gives "DATA" and extension "TAR". Without a
  // selected file the output is emptied and the extension bytes stay as they were.
  const size_t dot = e.text.find(u'.');
  std::string name;
  for (size_t i = 0; i < std::min(dot, e.text.size()) && name.size() < FB_NAME_CHARS; ++i)
    name.push_back(e.text[i] < 32 || e.text[i] > 255 ? '?' : char(e.text[i]));
  Put(out, cap, name);
  SetExtension(dot == std::u16string::npos ? "" : Narrow(e.text.substr(dot + 1, 3)));
}

void FbSelectByName(const char* name) {
  const std::string_view n(name);
  // Folds ASCII letters only; all other characters must match exactly. The cast to uint8_t below
  // keeps bytes from 128 up from becoming negative and missing their match.
  auto fold = [](uint32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  const std::vector<Entry> all = ReadEntries(View());
  for (size_t i = 0; i < all.size(); ++i) {
    const std::u16string& t = all[i].text;
    if (IsDrive(t) || IsFolder(t) || t.size() != n.size()) continue;
    bool same = true;
    for (size_t k = 0; k < t.size() && same; ++k) same = fold(t[k]) == fold(uint8_t(n[k]));
    if (same) {
      WriteSysWord(SW_FB_SELECTED, uint16_t(i));
      return;
    }
  }
  WriteSysWord(SW_FB_SELECTED, FB_NONE);
  WriteSysWord(SW_FB_STATUS, ReadSysWord(SW_FB_STATUS) & ~kStatusSelected);
}

void FbBrowseToPath(char* out, size_t outCap, char* path, size_t pathCap) {
  const std::string p(path, strnlen(path, pathCap));
  const bool drive = p.size() >= 2 && p[1] == ':';
  if (!p.empty() && p.size() <= FB_PATH_CHARS && (!drive || IsBrowseDrive(p[0]))) {
    const size_t cut = p.find_last_of('\\');
    std::string part;
    if (cut != std::string::npos)
      part = p.substr(0, cut + 1);
    else if (drive)
      part = p.substr(0, 2);
    // The path is shortened only once the folder was accepted: "\LOG\A.CSV" moves to "\LOG\" and
    // leaves "A.CSV". The listing below runs in either case.
    if (!part.empty() && ReadSysWord(SW_FB_MODE) == FB_MODE_FOLLOW && FbChangeDir(part.c_str()) == 0)
      Put(path, pathCap, p.substr(part.size()));
  }
  FbListDir();
  CurDirOut(out, outCap);
}

void FbReset(char* out, size_t cap) {
  // Cleared before the listing, because FbListDir keeps the old count when it fails.
  WriteSysWord(SW_FB_COUNT, 0);
  WriteSysWord(SW_FB_SELECTED, FB_NONE);
  WriteSysWord(SW_FB_STATUS, ReadSysWord(SW_FB_STATUS) & ~(kStatusSelected | kStatusBit11));
  FbListDir();
  CurDirOut(out, cap);
}

void FbComposeFileName(char* out, size_t cap, const char* name) {
  std::string n(name);
  const std::u16string filter = FilterText();
  // A typed extension is taken over only if the filter names none: "LOG.CSVX" stores "CSV" and
  // becomes "LOG.CSV". With a filter such as "*.csv" the name stays whole and the stored extension
  // is appended.
  if (filter.empty() || filter.find(u'.') == std::u16string::npos) {
    const size_t dot = n.find('.');
    if (dot != std::string::npos) {
      SetExtension(n.substr(dot + 1, 3));
      n.resize(dot);
    }
  }
  const std::string ext = Extension();
  if (!ext.empty() && ext != "*") n += "." + ext;
  Put(out, cap, n);
}

int FbCreateFolder(const char* folder, const char* name) {
  // Reading one character more than the limit keeps an overlong text recognisable as too long by
  // the length test below.
  const std::string f(folder, strnlen(folder, FB_PATH_CHARS + 1)), n(name, strnlen(name, FB_PATH_CHARS + 1));
  if (f.size() < 2 || f[1] != ':' || !IsBrowseDrive(f[0])) return 9;
  std::u16string wide;
  for (char c : f + "\\" + n) wide.push_back(char16_t(uint8_t(c)));
  // Nothing in the whole path may climb out of the drive.
  if (!IsValidNameChars(wide.substr(2)) || !IsValidPathOpt(wide))
    return 9;
  // Folder, backslash and name may have 80 characters together: 70 + 1 + 9 passes, 70 + 1 + 10
  // returns 7. Result 8 is a failed creation, 9 a refused path.
  if (f.size() + 1 + n.size() >= 81) return 7;
  return CreateDirW(wide.c_str()) == 0 ? 0 : 8;
}

int FbStorageRequest() {
  // Queue 3 has no server here: the request is refused without being posted.
  static bool noted = false;
  if (!noted) {
    noted = true;
    WriteEngineRunLog(u"file browser storage request: queue 3 has no server, refused");
  }
  return 0;
}

int RequestLoginWait(uint16_t level) {
  // Only MacroTask's own queue carries the answer.
  if (McrRunningTask() != 2) return 0;
  static uintptr_t rec[4];
  std::memset(rec, 0, sizeof rec);
  rec[0] = MSG_SCR_CMD;
  MsgByte(rec, 6) = 7;
  MsgByte(rec, 10) = uint8_t(level);
  auto* stop = reinterpret_cast<plat::Event*>(Engine.macroExitReq);
  auto stopping = [&] { return stop && stop->IsSet(); };
  // PanelTask's queue may be full, so the post is repeated, but a requested macro stop ends the
  // wait with 0.
  while (!PostMsg(PANEL_TASK_ID, rec)) {
    if (stopping()) return 0;
    PostSleep(kRetryMs);
  }
  for (;;) {
    if (void* m = GetMsg(MACRO_TASK_ID)) {
      // The answer is the same record coming back, recognised by its address, with the result in
      // flag 11.
      if (m == rec) return LoadMsgFlag(rec, 11);
      // A message for someone else goes back into the queue, so that waiting here does not lose
      // it.
      PostMsgRetry(MACRO_TASK_ID, m, kRetryMs);
    }
    if (stopping()) return 0;
    PostSleep(kRetryMs);
  }
}
