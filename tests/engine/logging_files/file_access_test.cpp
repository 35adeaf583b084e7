// The file layer on real files: modes, whole files after cuts and a full disk, and paths that
// try to leave the storage roots.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/engine_state.h"
#include "engine/logging/dir_list.h"
#include "engine/logging/file_access.h"
#include "platform/file.h"
#include "platform/temp_root.h"
#include "support/power_cut.h"
#include "support/python_output.h"

namespace fs = std::filesystem;

namespace {

std::string ReadHost(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteHost(const std::string& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

class FileAccess : public ::testing::Test {
 protected:
  TempDataRoot root;
  std::string hd() const { return root.path() + "/HardDisk"; }
  void SetUp() override {
    fs::create_directories(hd());
    fs::create_directories(root.path() + "/USBHD");
  }
  void TearDown() override { plat::SimulateDiskFull(UINT64_MAX); }
};

TEST_F(FileAccess, ModesSizesAndResults) {
  struct Case {
    const char* what;
    uint32_t mode;
    const char* before;  // null: no file
    intptr_t status;
    uint32_t size;
    const char* write;   // written after the open, then closed
    const char* after;   // null: no file
  };
  const Case cases[] = {
      {"append creates a missing file", 2, nullptr, 1, 0, "xy", "xy"},
      {"append adds at the end", 2, "abc", 1, 3, "de", "abcde"},
      {"create truncates", 1, "abc", 1, 0, "z", "z"},
      {"create a new file", 1, nullptr, 1, 0, "", ""},
      {"read a missing file", 0, nullptr, -2, 0, nullptr, nullptr},
      {"read an existing file", 0, "abc", 1, 3, nullptr, "abc"},
      {"an unknown mode", 3, "abc", -2, 0, nullptr, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string host = hd() + "/f.txt";
    fs::remove(host);
    if (c.before) WriteHost(host, c.before);
    FileRec rec{FILE_REC_TAG, 265, u"\\HardDisk\\f.txt", c.mode, 0, 99, 99};
    FileOpenByMode(&rec);
    EXPECT_EQ(rec.status, c.status);
    EXPECT_EQ(rec.size, c.size);
    EXPECT_EQ(rec.handle != 0, c.status == 1);
    if (rec.status != 1) {
      uint32_t size = 777;
      EXPECT_EQ(FileOpen(u"\\HardDisk\\f.txt", c.mode, &size, 265), 0u);
      EXPECT_EQ(size, 777u);  // untouched
    } else if (c.write) {
      EXPECT_EQ(FileWrite(rec.handle, std::strlen(c.write), c.write, 265), 0u);
      EXPECT_EQ(FileRead(rec.handle, 4, nullptr, 265), -1);  // written files are not read
      // Nothing reaches the target before the close.
      if (c.before) {
        EXPECT_EQ(ReadHost(host), c.before);
      }
      EXPECT_EQ(FileClose(rec.handle, 265), 0u);
    } else {
      char buf[16] = {};
      EXPECT_EQ(FileRead(rec.handle, sizeof buf, buf, 265), 3);  // short read is no failure
      EXPECT_EQ(FileWrite(rec.handle, 1, "q", 265), FILE_FAILED);
      EXPECT_EQ(FileClose(rec.handle, 265), 0u);
      EXPECT_EQ(FileRead(rec.handle, sizeof buf, buf, 265), -1);  // closed
    }
    EXPECT_EQ(fs::exists(host), c.after != nullptr);
    if (c.after) {
      EXPECT_EQ(ReadHost(host), c.after);
    }
    EXPECT_FALSE(fs::exists(host + ".~wr"));
  }
}

TEST_F(FileAccess, OneWriterPerNameAndAppendNeverTruncates) {
  WriteHost(hd() + "/log.csv", "old");
  const FileHandle a = FileOpen(u"\\HardDisk\\log.csv", 2, nullptr, 265);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(FileOpen(u"\\hardDisk\\LOG.csv", 1, nullptr, 265), 0u);
  EXPECT_EQ(FileClose(a, 265), 0u);
  EXPECT_EQ(FileClose(a, 265), FILE_FAILED);  // a stale handle
  // The old file cannot be copied: the append open fails, the file stays as it was.
  plat::SimulateDiskFull(1);
  EXPECT_EQ(FileOpen(u"\\HardDisk\\log.csv", 2, nullptr, 265), 0u);
  plat::SimulateDiskFull(UINT64_MAX);
  EXPECT_EQ(ReadHost(hd() + "/log.csv"), "old");
}

TEST_F(FileAccess, FullDiskKeepsTheOldFile) {
  for (uint32_t mode : {1u, 2u}) {
    SCOPED_TRACE(mode);
    WriteHost(hd() + "/r.prd", "previous contents");
    const FileHandle h = FileOpen(u"\\HardDisk\\r.prd", mode, nullptr, 265);
    ASSERT_NE(h, 0u);
    plat::SimulateDiskFull(10);
    const std::string big(4096, 'n');
    EXPECT_EQ(FileWrite(h, big.size(), big.data(), 265), FILE_FAILED);
    plat::SimulateDiskFull(UINT64_MAX);
    EXPECT_EQ(FileWrite(h, 3, "end", 265), 0u);  // a later write succeeds, the file is still torn
    EXPECT_EQ(FileClose(h, 265), FILE_FAILED);
    EXPECT_EQ(ReadHost(hd() + "/r.prd"), "previous contents");
    EXPECT_FALSE(fs::exists(hd() + "/r.prd.~wr"));
  }
}

TEST_F(FileAccess, OpenCsvFileReleasedOnlyByItsOwnClose) {
  static std::vector<void*> freed;
  freed.clear();
  const TaskServiceBlock saved = KernelServices;
  KernelServices.freeMem = [](void* p) { freed.push_back(p); };
  WriteHost(hd() + "/a.csv", "1");
  WriteHost(hd() + "/b.csv", "2");
  const FileHandle a = FileOpen(u"\\HardDisk\\a.csv", 0, nullptr, 2);
  const FileHandle b = FileOpen(u"\\HardDisk\\b.csv", 0, nullptr, 2);
  ASSERT_TRUE(a && b);
  int buffer = 0;
  OpenCsv = {true, a, &buffer};
  EXPECT_EQ(FileClose(b, 2), 0u);
  EXPECT_TRUE(OpenCsv.open);
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(FileClose(a, 2), 0u);
  EXPECT_FALSE(OpenCsv.open);
  EXPECT_EQ(freed, std::vector<void*>{&buffer});
  KernelServices = saved;
}

TEST_F(FileAccess, FoldersAndEightBitPaths) {
  EXPECT_EQ(CreateDirW(u"\\HardDisk\\Data"), 0u);
  EXPECT_EQ(CreateDirW(u"\\HardDisk\\Data"), FILE_FAILED);  // exists
  EXPECT_EQ(CreateDirA("\\HardDisk\\Data\\\xE9\xFF", 265), 0u);
  // Each byte became one character: U+00E9 U+00FF, kept as UTF-8 on the host.
  EXPECT_TRUE(fs::is_directory(hd() + "/Data/\xC3\xA9\xC3\xBF"));
  FolderRec rec{FILE_REC_TAG, 265, "\\HardDisk\\missing\\x", 0, 0};
  DirCreate(&rec);
  EXPECT_EQ(rec.status, FILE_STATUS_FOLDER_FAILED);
  std::string unterminated(1100, 'a');  // no NUL within the widening buffer
  rec = {FILE_REC_TAG, 265, unterminated.c_str(), 0, 0};
  unterminated[0] = '\\';
  DirCreate(&rec);
  EXPECT_EQ(rec.status, FILE_STATUS_FOLDER_FAILED);
  WriteHost(hd() + "/gone.txt", "x");
  DeleteFileQuiet(u"\\HardDisk\\GONE.txt");
  EXPECT_FALSE(fs::exists(hd() + "/gone.txt"));
}

TEST_F(FileAccess, FatWordsAndDateTextsAgainstPython) {
  // Odd and even seconds, both ends of a day and of the FAT range.
  const std::vector<int64_t> times = {1709647621, 1709647620, 315532800, 946684799, 4102444799, 1234567891};
  std::string list;
  for (size_t i = 0; i < times.size(); ++i) {
    const std::string p = hd() + "/t" + std::to_string(i);
    WriteHost(p, "x");
    struct timespec ts[2] = {{times[i], 0}, {times[i], 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
    list += (i ? "," : "") + std::string("'") + p + "'";
  }
  const auto want = tsupport::PythonJson(
      {"-c", "import os, json, datetime as d\n"
             "out = []\n"
             "for p in [" + list + "]:\n"
             "  t = d.datetime.fromtimestamp(os.stat(p).st_mtime, d.timezone.utc)\n"
             "  fat = (t.year - 1980) << 25 | t.month << 21 | t.day << 16 | t.hour << 11 | t.minute << 5 | t.second // 2\n"
             "  out.append([fat, t.strftime('%b %d %Y %H:%M'), t.minute, t.hour, t.day, t.month, t.year])\n"
             "print(json.dumps(out))\n"});
  ASSERT_EQ(want.size(), times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    SCOPED_TRACE(times[i]);
    plat::FindData d;
    plat::HFIND h = plat::FindFirstFile(u"\\HardDisk\\t" + std::u16string(1, u'0' + i), &d);
    ASSERT_NE(h, nullptr);
    plat::FindClose(h);
    EXPECT_EQ(FileTimeToFat(d.lastWriteTime), want[i][0].get<uint32_t>());
    const uint16_t date[6] = {0, want[i][2].get<uint16_t>(), want[i][3].get<uint16_t>(), want[i][4].get<uint16_t>(),
                              static_cast<uint16_t>(want[i][5].get<int>() - 1),
                              static_cast<uint16_t>(want[i][6].get<int>() - 2000)};
    char16_t text[32];
    const char16_t* end = FileDateWText(text, date);
    const std::string s = want[i][1];
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(text), end), std::u16string(s.begin(), s.end()) + u'\0');
  }
  char16_t n[16];
  for (int32_t v : {0, -2147483647 - 1, 2147483647, 42}) {
    const char16_t* end = IntToWText(n, v);
    const std::string s = std::to_string(v);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(n), end), std::u16string(s.begin(), s.end()) + u'\0');
  }
}

// Everything under a host folder: names and contents.
std::string Snapshot(const std::string& dir) {
  std::string s;
  for (auto& e : fs::recursive_directory_iterator(dir))
    s += e.path().string() + "=" + (fs::is_regular_file(e.symlink_status()) ? ReadHost(e.path()) : "") + "\n";
  return s;
}

// A link planted under a write's twin name (on a stick, say) is never written through: the
// save makes its own twin beside the target and the file outside stays as it was.
TEST_F(FileAccess, APlantedTwinLinkIsNeverWrittenThrough) {
  std::string outTmpl = (fs::temp_directory_path() / "tavrel-outside-XXXXXX").string();
  const std::string outside = mkdtemp(outTmpl.data());
  WriteHost(outside + "/victim.txt", "keep");
  const std::string usb = root.path() + "/USBHD";
  fs::create_directories(usb);
  struct Case {
    const char16_t* path;
    std::string twin, linkTo;
    uint32_t mode;
  } cases[] = {
      {u"\\USBHD\\a.txt", usb + "/a.txt.~wr", outside + "/victim.txt", 1},
      {u"\\USBHD\\b.txt", usb + "/b.txt.~wr", outside + "/new.txt", 1},  // dangling
      {u"\\USBHD\\c.txt", usb + "/c.txt.~wr", outside + "/victim.txt", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.twin);
    fs::create_symlink(c.linkTo, c.twin);
    const FileHandle h = FileOpen(c.path, c.mode, nullptr, 2);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(FileWrite(h, 3, "new", 2), 0u);
    EXPECT_EQ(FileClose(h, 2), 0u);
    EXPECT_EQ(ReadHost(outside + "/victim.txt"), "keep");
    EXPECT_FALSE(fs::exists(outside + "/new.txt"));
    const std::string target = c.twin.substr(0, c.twin.size() - 4);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(ReadHost(target), "new");
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.twin)));
  }
  fs::remove_all(outside);
}

TEST_F(FileAccess, HostilePathsReachNothingOutsideTheRoots) {
  std::string outTmpl = (fs::temp_directory_path() / "tavrel-outside-XXXXXX").string();
  const std::string outside = mkdtemp(outTmpl.data());
  WriteHost(outside + "/victim.txt", "keep");
  fs::create_directories(root.path() + "/C");
  fs::create_directory_symlink(outside, root.path() + "/USBHD/out");
  fs::create_symlink(outside + "/new.txt", root.path() + "/USBHD/dangling");
  fs::create_directory_symlink(hd(), root.path() + "/USBHD/inside");  // a link out of this root too
  WriteHost(root.path() + "/top.txt", "data root");
  const std::u16string out16(outside.begin(), outside.end());
  const std::u16string hostile[] = {
      u"..\\..\\victim.txt",
      u"\\USBHD\\..\\" + out16.substr(1) + u"\\victim.txt",
      out16 + u"/victim.txt",
      u"C:..\\top.txt",
      u"\\HardDisk\\..\\top.txt",
      u"top.txt",
      u"\\HardDisk\\" + std::u16string(300, u'a'),
      u"\\USBHD\\out\\victim.txt",
      u"\\USBHD\\OUT\\sub",
      u"\\USBHD\\dangling",
      u"\\USBHD\\inside\\x.txt",
  };
  const std::string before = Snapshot(outside) + Snapshot(root.path());
  for (const std::u16string& p : hostile) {
    SCOPED_TRACE(std::string(p.begin(), p.end()));
    EXPECT_FALSE(CheckStoragePath(p));
    for (uint32_t mode : {0u, 1u, 2u}) {
      const FileHandle h = FileOpen(p.c_str(), mode, nullptr, 2);
      EXPECT_EQ(h, 0u);
      if (h) FileClose(h, 2);
    }
    EXPECT_EQ(CreateDirW(p.c_str()), FILE_FAILED);
    const std::string p8(p.begin(), p.end());
    EXPECT_EQ(CreateDirA(p8.c_str(), 2), FILE_FAILED);
    DeleteFileQuiet(p.c_str());
    const std::u16string pattern = p + u"\\*";
    char16_t buf[256];
    DirListReq req{DIR_LIST_TAG, 2, pattern.c_str(), sizeof buf, 0, 0, buf, DIR_LIST_NO_FOLDERS, nullptr, 0};
    ListDirectory(&req);
    EXPECT_EQ(req.count, 0u);
  }
  EXPECT_FALSE(CheckStoragePath(std::u16string(u"\\HardDisk\\a\0b", 13)));
  EXPECT_FALSE(CheckStoragePath(u"/etc/passwd"));
  EXPECT_EQ(FileOpen(u"/etc/passwd", 0, nullptr, 2), 0u);
  EXPECT_EQ(Snapshot(outside) + Snapshot(root.path()), before);
  // The same roots, used properly.
  for (const char16_t* ok : {u"\\HardDisk\\ok.txt", u"\\USBHD\\x\\..\\ok.txt", u"C:\\ok.txt", u"c:/sub/../ok.txt"}) {
    SCOPED_TRACE(std::string(ok, ok + std::char_traits<char16_t>::length(ok)));
    EXPECT_TRUE(CheckStoragePath(ok));
    const FileHandle h = FileOpen(ok, 1, nullptr, 2);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(FileClose(h, 2), 0u);
  }
  fs::remove_all(outside);
}

// The cut child writes generation after generation; what is on disk must be one whole one.
constexpr size_t kBig = 1 << 20;
uint8_t PatternByte(size_t i, uint32_t gen) { return static_cast<uint8_t>(i * 7 + gen * 13 + (i >> 11)); }

void WritePieces(FileHandle h, size_t from, size_t to, uint32_t gen, std::mt19937& rng) {
  std::vector<uint8_t> piece;
  for (size_t at = from; at < to;) {
    const size_t n = std::min<size_t>(to - at, 1 + rng() % 65536);
    piece.resize(n);
    for (size_t k = 0; k < n; ++k) piece[k] = PatternByte(at + k, gen);
    if (FileWrite(h, static_cast<uint32_t>(n), piece.data(), 265) != 0) _exit(3);
    at += n;
  }
}

size_t AppendedLength(uint32_t gen) { return kBig + gen * 100000ull + (gen * 7919ull) % 50000; }

TEST_F(FileAccess, PowerCutLeavesOldOrNewFile) {
  const std::string host = hd() + "/cut.bin";
  for (uint32_t mode : {1u, 2u}) {
    std::mt19937 rng(mode * 17);
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " round " << round);
      fs::remove(host);
      const tsupport::CutResult cut = tsupport::RunAndCut(
          [&](int fd) {
            std::mt19937 local(round);
            for (uint32_t gen = 0;; ++gen) {
              const FileHandle h = FileOpen(u"\\HardDisk\\cut.bin", mode, nullptr, 265);
              if (!h) _exit(2);
              if (mode == 1) WritePieces(h, 0, kBig, gen, local);
              else WritePieces(h, gen ? AppendedLength(gen - 1) : 0, AppendedLength(gen), 0, local);
              if (FileClose(h, 265) != 0) _exit(4);
              tsupport::ReportStep(fd, gen);
            }
          },
          5 + rng() % 150);
      ASSERT_TRUE(cut.killed);
      const int64_t last = cut.steps.empty() ? -1 : static_cast<int64_t>(cut.steps.back());
      // Python tells which generation the file holds (-1 none matches, -2 no file).
      const std::string script =
          "import hashlib, os, sys\n"
          "p, mode, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
          "if not os.path.exists(p): print(-2); sys.exit()\n"
          "got = hashlib.sha256(open(p, 'rb').read()).hexdigest()\n"
          "def gen_bytes(g):\n"
          "  if mode == 1: n, s = 1 << 20, g\n"
          "  else: n, s = (1 << 20) + g * 100000 + (g * 7919) % 50000, 0\n"
          "  return bytes(((i * 7 + s * 13 + (i >> 11)) & 255) for i in range(n))\n"
          "for g in (last, last + 1):\n"
          "  if g >= 0 and hashlib.sha256(gen_bytes(g)).hexdigest() == got: print(g); sys.exit()\n"
          "print(-1)\n";
      const auto r = tsupport::PythonJson({"-c", script, host, std::to_string(mode), std::to_string(last)});
      const int64_t held = r.is_number() ? r.get<int64_t>() : -3;
      if (last < 0) {
        EXPECT_TRUE(held == -2 || held == 0) << held;
      }
      else EXPECT_TRUE(held == last || held == last + 1) << held << " after " << last;
    }
  }
  // A twin left by the cut goes at the next write of the name and is never listed (the last
  // cut may have come before the file was first made).
  if (!fs::exists(host)) WriteHost(host, "old");
  WriteHost(host + ".~wr", "stray");
  char16_t buf[512];
  DirListReq req{DIR_LIST_TAG, 2, u"\\HardDisk\\*", sizeof buf, 0, 0, buf, DIR_LIST_NO_FOLDERS, nullptr, 0};
  ListDirectory(&req);
  EXPECT_EQ(req.count, 1u);
  EXPECT_EQ(std::u16string(buf), u"cut.bin");
  const FileHandle h = FileOpen(u"\\HardDisk\\cut.bin", 1, nullptr, 265);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(FileClose(h, 265), 0u);
  EXPECT_FALSE(fs::exists(host + ".~wr"));
  EXPECT_EQ(fs::file_size(host), 0u);
}

}  // namespace
