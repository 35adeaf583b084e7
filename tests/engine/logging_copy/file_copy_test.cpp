// File copy and delete (kinds 28, 92) and the dated folder (37) on real files of a temporary
// storage root: copies against Python's hashlib, folder forms against os.listdir, dated parts
// against strftime.
#include <gtest/gtest.h>

#include "copy_env.h"
#include "engine/core/main_task.h"
#include "engine/logging/file_copy.h"
#include "engine/macro/mcr_file.h"

using namespace copytest;

namespace {

// Python reads both files itself, so a fault in the engine's own file reading can't hide a wrong
// copy.
std::string PyHash(const std::string& host) {
  return PyOut("import hashlib,sys;print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())", {host});
}

// Runs the handlers on the test's thread through Run(). The fixture owns the path texts and a
// request only points at them, so each CopyReq() call ends the use of the request made before it.
class FileCopyTest : public CopyTest {
 protected:
  // A copy or delete request as the file action posts it: an 8-bit source in argSource.
  FileOpReq CopyReq(uint32_t kind, const std::string& src, const std::string& dst, uint8_t options = 0) {
    // Stored in the members first, because the request keeps raw pointers that must stay valid
    // while the handler runs. Assigning again may move or overwrite the text.
    src_ = src;
    dst_ = U(dst);
    FileOpReq r = Request(kind, options);
    r.argSource = reinterpret_cast<uintptr_t>(src_.c_str());
    r.path = dst_.data();
    return r;
  }
  std::string src_;
  std::u16string dst_;
};

TEST_F(FileCopyTest, CopiesMatchTheirSourceAndRefuseBadPaths) {
  ASSERT_TRUE(LoadCopyPanel());
  // With pieces of 131072 bytes, 300000 bytes are two full pieces and a rest of 37856.
  WriteBytes(Host("\\USBHD\\src\\big.bin"), Pattern(300000, 1));
  WriteBytes(Host("\\USBHD\\src\\empty.bin"), {});
  // The dots in src.d and out.x check that the star takes its extension from the file's name and
  // not from a folder's.
  WriteBytes(Host("\\USBHD\\src.d\\data.csv"), Pattern(5000, 3));
  std::filesystem::create_directories(Host("\\USBHD\\dst"));
  std::filesystem::create_directories(Host("\\USBHD\\out.x"));
  struct Case {
    const char* what;
    std::string src, dst;
    intptr_t status;
    // The empty file keeps the 7, as there is no piece to report, and so do the refused copies.
    uint16_t progress;    // 223 after the copy (set to 7 before)
    std::string copied;   // the destination that must equal the source ("" none)
    int msg;              // window 8012's message (0 none)
  } cases[] = {
      {"two pieces and a rest", "\\USBHD\\src\\big.bin", "\\USBHD\\dst\\big.bin", 0, 100, "\\USBHD\\dst\\big.bin", 0},
      {"empty file", "\\USBHD\\src\\empty.bin", "\\USBHD\\dst\\empty.bin", 0, 7, "\\USBHD\\dst\\empty.bin", 0},
      {"star takes the extension", "\\USBHD\\src.d\\data.csv", "\\USBHD\\out.x\\copy.*", 0, 100,
       "\\USBHD\\out.x\\copy.csv", 0},
      {"8-bit byte 0x80", "\\USBHD\\src\\a\x80.bin", "\\USBHD\\dst\\a.bin", -1, 7, "", 59},
      {"missing source", "\\USBHD\\src\\none.bin", "\\USBHD\\dst\\none.bin", -7, 7, "", 59},
      {"source climbs out", "\\USBHD\\..\\..\\etc\\passwd", "\\USBHD\\dst\\p", -1, 7, "", 59},
      {"host destination", "\\USBHD\\src\\big.bin", "/tmp/tavrel-copy86-out.bin", -1, 7, "", 59},
      {"destination climbs out", "\\USBHD\\src\\big.bin", "\\USBHD\\..\\..\\x.bin", -1, 7, "", 59},
      {"source over 80", "\\USBHD\\" + std::string(80, 'a'), "\\USBHD\\dst\\b.bin", -1, 7, "", 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A value no copy in the table reports, so an untouched progress word can be told from one
    // that was set.
    WriteSysWord(SW_PROGRESS, 7);
    FileOpReq r = CopyReq(FILE_REQ_COPY_FILE, c.src, c.dst);
    // Run() is true only when the request came back on its queue, so refused copies must be
    // answered too.
    ASSERT_TRUE(Run(CopyFile_FileTsk, &r));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(ReadSysWord(SW_PROGRESS), c.progress);
    EXPECT_EQ(ReadSysWord(SW_MSG), c.msg);
    EXPECT_EQ(ReadSysWord(90), 0);  // the name is gone at the end
    // Bit 1 must be set after each request, whether the copy succeeded or not.
    EXPECT_TRUE(ReadSysWord(SW_COPY) & 2);
    if (!c.copied.empty()) {
      EXPECT_EQ(PyHash(Host(c.copied)), PyHash(Host(c.src)));
    }
  }
  // The host path given as a destination must not have been taken as it stands.
  EXPECT_FALSE(std::filesystem::exists("/tmp/tavrel-copy86-out.bin"));
  EXPECT_EQ(std::filesystem::file_size(Host("\\USBHD\\dst\\empty.bin")), 0u);
  // The source name with byte 0x80 must not end up as a copy under the plain name.
  EXPECT_FALSE(std::filesystem::exists(Host("\\USBHD\\dst\\a.bin")));
}

// Calls CopyOneFile() directly, without a request, so its status and the system words it leaves
// can be checked after each copy.
TEST_F(FileCopyTest, TheCopiedNameShowsInSystemWordsAndAFailedCopyKeepsTheOldFile) {
  ASSERT_TRUE(LoadCopyPanel());
  // A name of 35 characters.
  WriteBytes(Host("\\USBHD\\src\\ABCDEFGHIJKLMNOPQRSTUVWXYZ01234.bin"), Pattern(10, 2));
  WriteBytes(Host("\\USBHD\\src\\big.bin"), Pattern(300000, 4));
  const std::vector<uint8_t> old = Pattern(99, 5);
  WriteBytes(Host("\\USBHD\\dst\\big.bin"), old);
  EXPECT_EQ(CopyOneFile(u"\\USBHD\\src\\ABCDEFGHIJKLMNOPQRSTUVWXYZ01234.bin", u"\\USBHD\\dst\\n.bin"), 0);
  char shown[40] = {};
  ReadSysBytes(180, shown, sizeof shown);
  // A long name is cut to 27 characters and three dots, 32 characters with the brackets.
  EXPECT_STREQ(shown, "(ABCDEFGHIJKLMNOPQRSTUVWXYZ0...)");
  EXPECT_EQ(CopyOneFile(u"\\USBHD\\src\\big.bin", u"\\USBHD\\dst\\short.bin"), 0);
  ReadSysBytes(180, shown, sizeof shown);
  // The shorter name must end its own text, or the tail of the long name would still show behind
  // it.
  EXPECT_STREQ(shown, "(big.bin)");
  // Room for the temporary's first piece only: the second write fails after progress 50.
  WriteSysWord(SW_PROGRESS, 0);
  // The limit lets the first 131072 bytes through and leaves 1000 for the second piece, which is
  // too little.
  plat::SimulateDiskFull(131072 + 1000);
  EXPECT_EQ(CopyOneFile(u"\\USBHD\\src\\big.bin", u"\\USBHD\\dst\\big.bin"), FILE_ST_WRITE);
  // The limit is global to the platform layer, so it is lifted before anything else writes.
  plat::SimulateDiskFull(UINT64_MAX);
  EXPECT_EQ(ReadSysWord(SW_PROGRESS), 50);
  std::vector<uint8_t> now;
  ASSERT_TRUE(plat::ReadWholeFile(u"\\USBHD\\dst\\big.bin", now));
  // The 99 old bytes survive although one piece had been written, so the destination can't have
  // been opened for writing directly.
  EXPECT_EQ(now, old);
  // No piece buffer: -11 and the destination untouched.
  {
    // The inner block ends the spy's life here, and its destructor puts the pool's real functions
    // back before the test goes on.
    PoolSpy spy;
    spy.failAll = true;
    EXPECT_EQ(CopyOneFile(u"\\USBHD\\src\\big.bin", u"\\USBHD\\dst\\big.bin"), FILE_ST_NO_MEMORY);
  }
  ASSERT_TRUE(plat::ReadWholeFile(u"\\USBHD\\dst\\big.bin", now));
  EXPECT_EQ(now, old);
}

TEST_F(FileCopyTest, DeletesFilesAndFolderContents) {
  ASSERT_TRUE(LoadCopyPanel());
  WriteBytes(Host("\\USBHD\\d\\one.txt"), Pattern(5, 1));
  FileOpReq r = CopyReq(FILE_REQ_DELETE_FILE, "\\USBHD\\d\\one.txt", "");
  ASSERT_TRUE(Run(DeleteFile_FileTsk, &r));
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(std::filesystem::exists(Host("\\USBHD\\d\\one.txt")));
  // The same file again, now gone: the delete reports a failure and window 8012 shows message 78.
  r = CopyReq(FILE_REQ_DELETE_FILE, "\\USBHD\\d\\one.txt", "");
  ASSERT_TRUE(Run(DeleteFile_FileTsk, &r));
  EXPECT_EQ(r.status, FILE_ST_LAYER_FAILED);
  EXPECT_EQ(ReadSysWord(SW_MSG), 78);
  // Hostile paths: nothing outside the root is touched.
  const std::string outside = (std::filesystem::path(Host("\\USBHD")).parent_path() / "keep.txt").string();
  std::ofstream(outside) << "x";
  for (const std::string& p : {std::string("\\USBHD\\..\\keep.txt"), outside, std::string("\\USBHD\\d\\\x81.txt")}) {
    SCOPED_TRACE(p);
    r = CopyReq(FILE_REQ_DELETE_FILE, p, "");
    ASSERT_TRUE(Run(DeleteFile_FileTsk, &r));
    // Refused paths give -1, unlike the failed delete of a missing file above, but the message is
    // the same.
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(ReadSysWord(SW_MSG), 78);
  }
  EXPECT_TRUE(std::filesystem::exists(outside));
  std::filesystem::remove(outside);
  // Delete by type: only the folder's own files of that extension go; "*" takes every file.
  for (const char* f : {"a.csv", "b.CSV", "c.txt", "sub\\d.csv"}) WriteBytes(Host(std::string("\\USBHD\\f\\") + f), {1});
  // Lists folders as well as files, so the results also show that sub is still there.
  const auto list = [&] {
    return PyOut("import os,sys;print(','.join(sorted(os.listdir(sys.argv[1]))))", {Host("\\USBHD\\f")});
  };
  r = CopyReq(FILE_REQ_DELETE_FILE, "\\USBHD\\f", "", 0x82);
  r.argExtraA = reinterpret_cast<uintptr_t>(DeleteFilesExtOfType(0));  // "csv"
  r.argExtraB = 5;                                                       // the count is not used
  ASSERT_TRUE(Run(DeleteFile_FileTsk, &r));
  EXPECT_EQ(r.status, 0);
  // b.CSV is gone with a.csv, so the extension is compared without regard to case.
  EXPECT_EQ(list(), "c.txt,sub");
  EXPECT_TRUE(std::filesystem::exists(Host("\\USBHD\\f\\sub\\d.csv")));
  // A number from a system word is no extension: the first form deletes every file.
  WriteBytes(Host("\\USBHD\\f\\e.ldf"), {1});
  r = CopyReq(FILE_REQ_DELETE_FILE, "\\USBHD\\f", "", 0xA2);
  // A plain number where the form above had a pointer. The handler must not read it as an address.
  r.argExtraA = 12345;
  ASSERT_TRUE(Run(DeleteFile_FileTsk, &r));
  EXPECT_EQ(r.status, 0);
  // Both c.txt and e.ldf went, while the subfolder stayed.
  EXPECT_EQ(list(), "sub");
  r = CopyReq(FILE_REQ_DELETE_FILE, "\\USBHD\\nofolder", "", 0x02);
  ASSERT_TRUE(Run(DeleteFile_FileTsk, &r));
  EXPECT_EQ(r.status, FILE_ST_LAYER_FAILED);
  // Bit 2 must be clear again even after a request that failed.
  EXPECT_EQ(ReadSysWord(SW_COPY) & 4, 0);
}

TEST_F(FileCopyTest, FolderCopiesTakeThePlainFiles) {
  ASSERT_TRUE(LoadCopyPanel());
  // The file in sub is there to be left out: a folder copy takes neither subfolders nor what is in
  // them.
  for (const char* f : {"a.txt", "b.csv", "sub\\c.txt"}) WriteBytes(Host(std::string("\\USBHD\\tree\\") + f), Pattern(70000, 9));
  const auto list = [&](const std::string& p) {
    return PyOut("import os,sys;print(','.join(sorted(os.listdir(sys.argv[1]))))", {Host(p)});
  };
  // The destination folder doesn't exist yet, so the copy has to make it.
  FileOpReq r = CopyReq(FILE_REQ_COPY_FILE, "\\USBHD\\tree", "\\USBHD\\copy", FILE_OPT_FOLDER);
  ASSERT_TRUE(Run(CopyFile_FileTsk, &r));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(list("\\USBHD\\copy"), "a.txt,b.csv");
  EXPECT_EQ(PyHash(Host("\\USBHD\\copy\\b.csv")), PyHash(Host("\\USBHD\\tree\\b.csv")));
  EXPECT_EQ(ReadSysWord(SW_COPY) & 4, 0);
  // Bit 5: into a folder of the source's name.
  r = CopyReq(FILE_REQ_COPY_FILE, "\\USBHD\\tree", "\\USBHD\\copy", FILE_OPT_NO_DRIVE);
  ASSERT_TRUE(Run(CopyFile_FileTsk, &r));
  EXPECT_EQ(r.status, 0);
  // The files land one level deeper than before, in copy\\tree, beside those of the first copy.
  EXPECT_EQ(list("\\USBHD\\copy\\tree"), "a.txt,b.csv");
  // Into itself, or out of the root: -1 and nothing made.
  for (const char* d : {"\\USBHD\\tree\\inner", "\\USBHD\\TREE", "\\USBHD\\..\\..\\evil"}) {
    SCOPED_TRACE(d);
    r = CopyReq(FILE_REQ_COPY_FILE, "\\USBHD\\tree", d, FILE_OPT_FOLDER);
    ASSERT_TRUE(Run(CopyFile_FileTsk, &r));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(ReadSysWord(SW_MSG), 59);
  }
  // No folder named inner appeared, so the check comes before the destination is made.
  EXPECT_EQ(list("\\USBHD\\tree"), "a.txt,b.csv,sub");
  // No work buffer: -11.
  PoolSpy spy;
  // Switched on only after the copies that need a buffer. The spy lasts to the end of the test and
  // then restores the pool.
  spy.failAll = true;
  r = CopyReq(FILE_REQ_COPY_FILE, "\\USBHD\\tree", "\\USBHD\\copy2", FILE_OPT_FOLDER);
  ASSERT_TRUE(Run(CopyFile_FileTsk, &r));
  EXPECT_EQ(r.status, FILE_ST_NO_MEMORY);
}

TEST_F(FileCopyTest, DatedPartsFollowStrftime) {
  ASSERT_TRUE(LoadCopyPanel());
  // The position in this list is the format number passed to AppendDateText(), so the order
  // matters.
  const char* py[8] = {"%y%m%d", "%Y%m%d", "%y%b%d", "%Y%b%d", "%y%m", "%Y%m", "%y%b", "%Y%b"};
  for (uint32_t f = 0; f < 8; ++f) {
    SCOPED_TRACE(f);
    // Set afresh in each round because the date is appended to what the path already holds.
    char16_t path[32] = u"\\X\\";
    ASSERT_TRUE(AppendDateText(path, std::size(path), f));
    // The date is the one SetClock() puts on the panel clock. Python writes Dec, and upper() turns
    // it into the DEC of the month-name forms, so format 3 gives 2026DEC15.
    const std::string want =
        PyOut(std::string("import datetime;print(datetime.date(2026,12,15).strftime('") + py[f] + "').upper())");
    EXPECT_EQ(N(path), "\\X\\" + want);
  }
  char16_t path[32] = u"\\X\\";
  // The first number past the eight forms: it succeeds and appends nothing.
  EXPECT_TRUE(AppendDateText(path, std::size(path), 8));
  EXPECT_EQ(N(path), "\\X\\");
  // Six places hold the three characters, two more and the end. Format 1 needs eight for 20261215,
  // so the call fails and must leave no partial date.
  char16_t small[6] = u"\\X\\";
  EXPECT_FALSE(AppendDateText(small, std::size(small), 1));
  EXPECT_EQ(N(small), "\\X\\");
}

TEST_F(FileCopyTest, TheDatedFolderIsMadeWithEveryFolderOnTheWay) {
  // Folder mode 3 and date format 3, then the base folder, the prefix and the storage folder. The
  // dated folder is the base, the prefix and the date joined together.
  ASSERT_TRUE(LoadCopyPanel(3, 3, u"\\USBHD", u"LOG_", u"\\USBHD\\store\\deep"));
  std::filesystem::create_directories(Host("\\USBHD"));  // the stick is in; nothing on it
  ASSERT_FALSE(std::filesystem::exists(Host("\\USBHD\\store")));
  for (int round = 0; round < 2; ++round) {  // the second time the folder exists: success
    FileOpReq r = Request(FILE_REQ_MAKE_DATED_DIR);
    // The reply goes to the main task's queue, so Run() is given the same queue, or it wouldn't
    // find the record there.
    r.replyQueue = MAIN_TASK_ID;
    ASSERT_TRUE(Run(MakeDatedDir_FileTsk, &r, MAIN_TASK_ID));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadSysWord(SW_MSG), 0);
    EXPECT_EQ(N(DefaultFolderText()), "\\USBHD\\LOG_2026DEC15");
    EXPECT_TRUE(std::filesystem::is_directory(Host("\\USBHD\\LOG_2026DEC15")));
  }
  // The storage base folder: every missing folder along it, the dated text untouched.
  FileOpReq r = Request(FILE_REQ_MAKE_DATED_DIR);
  r.replyQueue = MAIN_TASK_ID;
  // Selects the storage folder instead of the dated one. Its parent store doesn't exist either, so
  // both levels have to be made.
  r.argNumber = 1;
  ASSERT_TRUE(Run(MakeDatedDir_FileTsk, &r, MAIN_TASK_ID));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(Host("\\USBHD\\store\\deep")));
  // Making the storage folder must not replace the dated text set by the rounds above.
  EXPECT_EQ(N(DefaultFolderText()), "\\USBHD\\LOG_2026DEC15");
  // A backslash at the end is accepted and adds no folder without a name.
  EXPECT_EQ(MakeDirPath(u"\\USBHD\\a\\b\\"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Host("\\USBHD\\a\\b")));
  // A file in the way: -16, and no message.
  std::filesystem::remove_all(Host("\\USBHD\\store"));
  // A plain file now has the name of the first folder on the way, so deep can't be made below it.
  WriteBytes(Host("\\USBHD\\store"), {1});
  r = Request(FILE_REQ_MAKE_DATED_DIR);
  r.replyQueue = MAIN_TASK_ID;
  r.argNumber = 1;
  ASSERT_TRUE(Run(MakeDatedDir_FileTsk, &r, MAIN_TASK_ID));
  EXPECT_EQ(r.status, FILE_ST_FOLDER);
  EXPECT_EQ(ReadSysWord(SW_MSG), 0);
}

}  // namespace
