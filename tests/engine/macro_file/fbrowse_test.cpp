// The file browser service on a temporary tree with fixed file times (Python's os.utime and
// os.scandir as the reference), and on written lists for the sort and the selection.
#include "file_env.h"

#include <fstream>

#include "engine/core/panel_task_loop_msg.h"
#include "engine/macro/mcr_fbrowse.h"
#include "msg_id.h"

namespace mftest {
namespace {

// The real sizes of the two pool buffers: 2048 UTF-16 units for the names and 64 sort keys of 32
// bits. The system words repeat them, but a test may write other sizes there.
constexpr size_t kListBytes = 4096, kKeys = 64;

// Gives the browser its buffers by handle ids in system words. The list holds names back to back,
// each with its terminator, and entry i has its sort key at Keys()[i]. A name's form tells its
// kind: <C:> is a drive, [sub] a folder, anything else a file.
class FbTest : public McrFileTest {
 protected:
  char16_t filter[64] = {};
  void SetUp() override {
    McrFileTest::SetUp();
    // The current folder and the sort mode are globals that outlive a test, so each test sets them
    // back.
    std::strcpy(FbCurDir, "\\");
    FbSortMode = 0;
    auto* list = static_cast<char16_t*>(PoolGet(kListBytes));
    auto* keys = static_cast<uint32_t*>(PoolGet(4 * kKeys));
    ASSERT_TRUE(SetSysHandleWord(SW_FB_LIST, EngineHandleKind::kDialogTextBuffer, list, kListBytes));
    ASSERT_TRUE(SetSysHandleWord(SW_FB_KEYS, EngineHandleKind::kFileListTable, keys, 4 * kKeys));
    ASSERT_TRUE(SetSysHandleWord(SW_FB_FILTER, EngineHandleKind::kFbFilter, filter));
    WriteSysWord32(SW_FB_LIST_BYTES, kListBytes);
    WriteSysWord32(SW_FB_KEY_ENTRIES, kKeys);
    WriteSysWord(SW_FB_SELECTED, FB_NONE);
  }
  void TearDown() override {
    // The buffer is found through its id, so it must be freed before the id is released and the
    // word cleared.
    for (size_t w : {SW_FB_LIST, SW_FB_KEYS, SW_FB_FILTER}) {
      const uint32_t id = ReadSysWord32(w);
      // The filter is a member array and not pool memory, so only its id is given back.
      if (w != SW_FB_FILTER) PoolFree(LookupEngineHandle(w == SW_FB_LIST ? EngineHandleKind::kDialogTextBuffer
                                                                            : EngineHandleKind::kFileListTable,
                                                         id));
      ReleaseEngineHandle(id);
      ClearSysHandleWord(w);
    }
    McrFileTest::TearDown();
  }
  char16_t* List() {
    return static_cast<char16_t*>(SysHandleWord(SW_FB_LIST, EngineHandleKind::kDialogTextBuffer));
  }
  uint32_t* Keys() { return static_cast<uint32_t*>(SysHandleWord(SW_FB_KEYS, EngineHandleKind::kFileListTable)); }
  // Writes a list of (entry, key).
  void SetList(const std::vector<std::pair<std::u16string, uint32_t>>& entries) {
    // Nothing is checked against the buffers here: a caller must stay within 64 entries and 2048
    // units, terminators included.
    char16_t* p = List();
    std::memset(p, 0, kListBytes);
    for (size_t i = 0; i < entries.size(); ++i) {
      std::memcpy(p, entries[i].first.c_str(), (entries[i].first.size() + 1) * 2);
      p += entries[i].first.size() + 1;
      Keys()[i] = entries[i].second;
    }
    WriteSysWord(SW_FB_COUNT, uint16_t(entries.size()));
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    const char16_t* p = List();
    // The count word alone ends the walk, so it must match the list. An empty name would still
    // take one unit.
    for (size_t i = 0; i < ReadSysWord(SW_FB_COUNT); ++i) {
      std::string s;
      for (; *p; ++p) s.push_back(char(*p));
      ++p;
      out.push_back(s);
    }
    return out;
  }
  size_t Refreshes() {
    size_t n = 0;
    // Counts over all the records Posted() holds, so a test's refreshes add up from call to call.
    for (void* r : Posted()) n += MsgIdOf(r) == MSG_TOGGLE_327;
    return n;
  }
  void SetFilter(const std::u16string& f) { std::memcpy(filter, f.c_str(), (f.size() + 1) * 2); }
};

TEST_F(FbTest, ListingSortsByTimeAndNameAgainstScandir) {
  std::filesystem::create_directories(Host("C/t"));
  // Python makes the files with fixed times and gives the names newest first, then A to Z.
  const std::vector<std::string> ref = tsupport::PythonLines(
      [&](const std::string&, const std::string& out) {
        return std::vector<std::string>{
            "-c",
            "import os,sys\nd=sys.argv[1]\n"
            "for i,n in enumerate(['b.txt','A.csv','c.TXT','d.bin']):\n"
            "  p=os.path.join(d,n); open(p,'w').write(n)\n"
            "  t=1700000000+[300,900,60,600][i]*60; os.utime(p,(t,t))\n"
            "es=[e for e in os.scandir(d) if e.is_file()]\n"
            "new=[e.name for e in sorted(es,key=lambda e:-e.stat().st_mtime)]\n"
            "az=sorted([e.name for e in es],key=str.upper)\n"
            "open(sys.argv[2],'w').write(' '.join(new)+'\\n'+' '.join(az)+'\\n')",
            Host("C/t"), out};
      },
      {}, "tree");
  // Line one is newest first: the minutes 300, 900, 60 and 600 give A.csv, d.bin, b.txt, c.TXT.
  // Line two is A to Z without regard to case. The two orders differ, so a sort by the wrong key
  // shows.
  ASSERT_EQ(ref.size(), 2u);
  SetFilter(u"C:\\t\\*");
  FbListDir();
  EXPECT_EQ(Refreshes(), 1u);
  const std::vector<std::string> names = Names();
  // Four files and at least one folder; this also keeps the subtraction for the first file's index
  // from wrapping.
  ASSERT_GE(names.size(), 5u);
  std::string files, folders;
  for (const std::string& n : names) {
    if (n.front() == '[') {
      EXPECT_TRUE(files.empty()) << "folder after a file: " << n;
      folders += n;
    } else {
      files += (files.empty() ? "" : " ") + n;
    }
  }
  EXPECT_NE(folders.find("[C]"), std::string::npos);
  EXPECT_EQ(files, ref[0]);
  // Newest first: the keys fall along the files.
  const size_t first = names.size() - 4;
  // The files' times are at least 240 minutes apart, so no two keys may be equal.
  for (size_t i = first; i + 1 < names.size(); ++i) EXPECT_GT(Keys()[i], Keys()[i + 1]);

  FbToggleSort(true);
  EXPECT_EQ(FbSortMode, 1);
  files.clear();
  for (const std::string& n : Names())
    if (n.front() != '[') files += (files.empty() ? "" : " ") + n;
  EXPECT_EQ(files, ref[1]);
  // The keys went with their names: smallest first now brings the oldest first.
  FbToggleSort(false);
  // From mode 1 the first time toggle gives 0, newest first, and this one gives 2, oldest first.
  FbToggleSort(false);
  EXPECT_EQ(FbSortMode, 2);
  // The index of the first file still holds, since sorting keeps the folders in front and the
  // count unchanged.
  for (size_t i = first; i + 1 < names.size(); ++i) EXPECT_LT(Keys()[i], Keys()[i + 1]);
  EXPECT_EQ(Names().back(), ref[0].substr(0, ref[0].find(' ')));
}

TEST_F(FbTest, NameSortKeepsDrivesAndTheTwoDotEntriesFirst) {
  SetList({{u"<D:>", 1}, {u"<C:>", 2}, {u"[alpha]", 3}, {u"[..]", 4}, {u"[.cache]", 5}, {u"[Zeta]", 6},
           {u"[.]", 7}, {u"b.txt", 8}, {u"A.csv", 9}, {u"c.TXT", 10}});
  // Mode 3 is Z to A. Drives keep the order they came in, [.] and [..] follow, then folders and
  // files are sorted apart. Case is ignored, or [alpha] would come before [Zeta]; [.cache] is an
  // ordinary folder despite its dot.
  FbSortMode = 3;
  EXPECT_EQ(FbSortList(), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"<D:>", "<C:>", "[.]", "[..]", "[Zeta]", "[alpha]", "[.cache]",
                                               "c.TXT", "b.txt", "A.csv"}));
  // Each key must move with its name: [.] came seventh with key 7 and now stands third.
  const uint32_t keys[] = {1, 2, 7, 4, 6, 3, 5, 10, 8, 9};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(Keys()[i], keys[i]) << i;
  // Without memory for the new buffer the list stays.
  RefuseMem() = true;
  FbSortMode = 1;
  EXPECT_EQ(FbSortList(), 0);
  // In mode 1 a finished sort would have put [.cache] here, so [Zeta] shows that the old order
  // stands.
  EXPECT_EQ(Names().at(4), "[Zeta]");
  RefuseMem() = false;
}

TEST_F(FbTest, ToggleSortModes) {
  struct Case {
    uint8_t from;
    bool byName;
    uint8_t to;
  };
  // The time button gives 2 from mode 0 and 0 from any other mode; the name button gives 3 from
  // mode 1 and 1 from any other. The first press after a change of key therefore starts with
  // newest first or A to Z.
  const Case cases[] = {{1, false, 0}, {0, false, 2}, {2, false, 0}, {3, false, 0},
                        {1, true, 3},  {3, true, 1},  {0, true, 1},  {2, true, 1}};
  for (const Case& c : cases) {
    FbSortMode = c.from;
    // An index would point at another entry once the list is sorted, so a toggle must drop the
    // selection.
    WriteSysWord(SW_FB_SELECTED, 3);
    FbToggleSort(c.byName);
    EXPECT_EQ(FbSortMode, c.to) << int(c.from) << c.byName;
    EXPECT_EQ(ReadSysWord(SW_FB_SELECTED), FB_NONE);
  }
  EXPECT_EQ(Refreshes(), 8u);
}

TEST_F(FbTest, ChangeDir) {
  struct Case {
    const char* from;
    std::string name;
    int result;
    const char* to;
  };
  // The path holds at most 79 characters and its terminator. From the root, 78 letters make 79 and
  // fit; from \a, 77 letters make 2 + 1 + 77 = 80 and are refused, with the folder unchanged. A
  // name that begins with a backslash replaces the whole path.
  const Case cases[] = {{"\\", "..", 0, "\\"},        {"\\a\\b", "..", 0, "\\a"}, {"\\a", "..", 0, "\\"},
                        {"\\", "x", 0, "\\x"},         {"\\a", "x", 0, "\\a\\x"},  {"\\a", ".", 0, "\\a"},
                        {"\\a", ".x", -1, "\\a"},      {"\\a", "\\b\\c", 0, "\\b\\c"},
                        {"\\", std::string(80, 'n'), -1, "\\"}, {"\\", std::string(78, 'n'), 0, nullptr},
                        {"\\a", std::string(77, 'n'), -1, "\\a"}};
  for (const Case& c : cases) {
    std::strcpy(FbCurDir, c.from);
    EXPECT_EQ(FbChangeDir(c.name.c_str()), c.result) << c.from << " " << c.name;
    // A null target stands for the root followed by the name.
    EXPECT_STREQ(FbCurDir, c.to ? c.to : ("\\" + c.name).c_str()) << c.from << " " << c.name;
  }
}

TEST_F(FbTest, SelectionKindsNamesAndPathEdits) {
  SetList({{u"<C:>", 0}, {u"<F:>", 0}, {u"[.]", 0}, {u"[..]", 0}, {u"[sub]", 0}, {u"Data.CSV", 0}, {u"x\u0101y.txtx", 0}});
  WriteSysWord(SW_FB_MODE, FB_MODE_FOLLOW);
  struct Case {
    uint16_t sel;
    int kind, opens, enters;
    const char* path;  // the edited "D:\logs\a" path
    const char* name;
  };
  // Kinds are -1 for no selection, 0 file, 1 folder, 2 drive, 3 parent and 4 the folder itself.
  // Opening and entering are separate: <F:> cannot be opened, yet the path edit succeeds. With no
  // selection the path edit also reports 1 and changes nothing. Names come without extension, and
  // a character beyond 8 bits becomes a question mark.
  const Case cases[] = {{FB_NONE, -1, 0, 1, "D:\\logs\\a", ""}, {0, 2, 1, 1, "C:\\", ""},
                        {1, 2, 0, 1, "F:\\", ""},               {2, 4, 1, 1, "D:\\logs\\a", ""},
                        {3, 3, 1, 1, "D:\\logs", ""},           {4, 1, 1, 1, "D:\\logs\\a\\sub", ""},
                        {5, 0, 0, 0, "D:\\logs\\a", "Data"},    {6, 0, 0, 0, "D:\\logs\\a", "x?y"}};
  for (const Case& c : cases) {
    WriteSysWord(SW_FB_SELECTED, c.sel);
    // Every case starts from the same folder, whatever the one before it opened.
    std::strcpy(FbCurDir, "\\top");
    EXPECT_EQ(FbSelectedKind(), c.kind) << c.sel;
    EXPECT_EQ(FbOpenSelectedFolder(), c.opens) << c.sel;
    char path[80] = "D:\\logs\\a";
    EXPECT_EQ(FbEnterSelected(path, sizeof path), c.enters) << c.sel;
    EXPECT_STREQ(path, c.path) << c.sel;
    // The preset shows that a selection without a file name writes an empty string and does not
    // leave the buffer as it was.
    char name[60] = "junk";
    FbGetSelectedName(name, sizeof name);
    EXPECT_STREQ(name, c.name) << c.sel;
  }
  char ext[4];
  ReadSysBytes(SB_FB_EXTENSION, ext, 4);
  // The last case selected the .txtx file; its extension is cut to three characters, which with
  // the terminator fill the 4 bytes.
  EXPECT_STREQ(ext, "txt");
  // The parent entry of a drive root's folder keeps the root.
  WriteSysWord(SW_FB_SELECTED, 3);
  char root[80] = "C:\\logs";
  EXPECT_EQ(FbEnterSelected(root, sizeof root), 1);
  // Going up to a drive root keeps the backslash, while D:\logs\a goes up to D:\logs without one.
  EXPECT_STREQ(root, "C:\\");
  // A folder that would reach 80 characters leaves the path.
  WriteSysWord(SW_FB_SELECTED, 4);
  // The path has 3 + 73 = 76 characters, and \sub would make 80, leaving no room for the
  // terminator in the 80 bytes.
  std::string longPath = "C:\\" + std::string(73, 'p');
  char lp[80];
  std::strcpy(lp, longPath.c_str());
  EXPECT_EQ(FbEnterSelected(lp, sizeof lp), 0);
  EXPECT_EQ(std::string(lp), longPath);

  // The name matches without regard to case, and with its extension.
  FbSelectByName("DATA.csv");
  EXPECT_EQ(ReadSysWord(SW_FB_SELECTED), 5);
  WriteSysWord(SW_FB_STATUS, 0xFFFF);
  // "sub" is in the list only as the folder [sub], which does not count as a file of that name.
  // The miss clears the selection and the status bit of value 4.
  FbSelectByName("sub");
  EXPECT_EQ(ReadSysWord(SW_FB_SELECTED), FB_NONE);
  EXPECT_EQ(ReadSysWord(SW_FB_STATUS), 0xFFFB);
}

TEST_F(FbTest, ComposeBrowseAndReset) {
  WriteSysBytes(SB_FB_EXTENSION, "csv", 4);
  char out[80];
  SetFilter(u"*.csv");
  FbComposeFileName(out, sizeof out, "log.txt");
  // A filter with an extension adds it even to a name that already has one.
  EXPECT_STREQ(out, "log.txt.csv");
  SetFilter(u"*");
  FbComposeFileName(out, sizeof out, "log.txt");
  EXPECT_STREQ(out, "log.txt");
  FbComposeFileName(out, sizeof out, "plain");
  // The extension comes from the call before, which took txt from log.txt in place of the csv set
  // at the start, so the order of these calls matters.
  EXPECT_STREQ(out, "plain.txt");
  WriteSysBytes(SB_FB_EXTENSION, "*", 2);
  FbComposeFileName(out, sizeof out, "any");
  EXPECT_STREQ(out, "any");

  WriteSysWord(SW_FB_MODE, FB_MODE_FOLLOW);
  SetFilter(u"C:\\*");
  char path[80] = "\\logs\\day1.csv";
  FbBrowseToPath(out, sizeof out, path, sizeof path);
  // The path is split in place: the folder goes to the output and only the file name stays behind.
  EXPECT_STREQ(path, "day1.csv");
  EXPECT_STREQ(out, "\\logs\\");
  char other[80] = "A:\\x\\y.csv";
  FbBrowseToPath(out, sizeof out, other, sizeof other);
  EXPECT_STREQ(other, "A:\\x\\y.csv");
  // The path on A: is left whole, and the output still holds the folder from the call before.
  EXPECT_STREQ(out, "\\logs\\");
  WriteSysWord(SW_FB_MODE, 0);
  WriteSysWord(SW_FB_STATUS, 0xFFFF);
  FbReset(out, sizeof out);
  EXPECT_STREQ(out, "");
  // The reset clears the status bits of value 0x0800 and 0x0004 and leaves the others set.
  EXPECT_EQ(ReadSysWord(SW_FB_STATUS), 0xF7FB);
  EXPECT_EQ(ReadSysWord(SW_FB_SELECTED), FB_NONE);
  EXPECT_GT(ReadSysWord(SW_FB_COUNT), 0);  // the storage roots
  EXPECT_EQ(Refreshes(), 3u);
}

TEST_F(FbTest, CreateFolder) {
  std::filesystem::create_directories(Host("C/t"));
  const std::string forty(40, 'f');
  struct Case {
    std::string folder, name;
    int result;
  };
  // Results are 0 for a folder made, 7 for a path too long, 8 when the folder could not be made
  // and 9 for a path or name that is refused. The long case needs 40 + 40 characters and a
  // separator, 81 in all. A lower-case drive letter is accepted.
  const Case cases[] = {{"A:\\t", "new", 9},  {"C:\\" + std::string(37, 'g'), forty, 7}, {"x", "new", 9},
                        {"C:\\t", "a|b", 9},  {"C:\\t", "..\\..\\..\\esc", 9},           {"C:\\none\\deeper", "n", 8},
                        {"c:\\t", "new", 0},  {"E:\\", "e", 8}};
  for (const Case& c : cases) EXPECT_EQ(FbCreateFolder(c.folder.c_str(), c.name.c_str()), c.result) << c.folder;
  EXPECT_TRUE(std::filesystem::is_directory(Host("C/t/new")));
  // The result code alone would not show that nothing was created, so the host tree is checked
  // too.
  EXPECT_FALSE(std::filesystem::exists(Host("esc")));
}

TEST_F(FbTest, ForgedWordsNameNoBuffer) {
  SetList({{u"b", 1}, {u"a", 2}});
  // The fixture finds the buffer through this word as well, so the id must be put back before
  // Names() runs and before TearDown frees the list.
  const uint32_t real = ReadSysWord32(SW_FB_LIST);
  // Ids of other kinds and unknown ids: nothing is listed, sorted or freed.
  for (uint32_t forged : {ReadSysWord32(SW_FB_KEYS), ReadSysWord32(SW_FB_FILTER), 0x41414141u, 60u}) {
    WriteSysWord32(SW_FB_LIST, forged);
    // 1 also covers having no list to sort; 0 is the answer when memory for the new buffer is
    // refused.
    EXPECT_EQ(FbSortList(), 1);
    FbListDir();
    EXPECT_EQ(FbSelectedKind(), -1);
  }
  WriteSysWord32(SW_FB_LIST, real);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));
  // A count past the buffer's entries reads only what is there.
  WriteSysWord(SW_FB_COUNT, 9999);
  FbSortMode = 1;
  EXPECT_EQ(FbSortList(), 1);
  // Names() trusts the count and would walk far past the two entries with 9999.
  WriteSysWord(SW_FB_COUNT, 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
}

// Words 262-263 and 552-553 are the PLC's to write: a listing stays inside the buffers the
// browser was given, whatever sizes they say.
TEST_F(FbTest, PlcWrittenSizesNeverOverrunTheLists) {
  std::filesystem::create_directories(Host("C/many"));
  // Names of 35 or 36 characters: with terminators the 90 need 6640 bytes, more than the list's
  // 4096, and they also outnumber the 64 keys. The listing has to stop early in every case.
  for (int i = 0; i < 90; ++i) std::ofstream(Host("C/many/" + std::string(30, 'f') + std::to_string(i) + ".txt"));
  struct Case {
    uint32_t listBytes, keyEntries;
  } cases[] = {{0x7FFFFFFFu, kKeys}, {kListBytes, 100000}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.listBytes) + " " + std::to_string(c.keyEntries));
    WriteSysWord32(SW_FB_LIST_BYTES, c.listBytes);
    WriteSysWord32(SW_FB_KEY_ENTRIES, c.keyEntries);
    // Cleared so that the names counted below come from this listing and not from the case before.
    WriteSysWord(SW_FB_COUNT, 0);
    SetFilter(u"C:\\many\\*");
    FbListDir();
    const std::vector<std::string> names = Names();
    EXPECT_LE(names.size(), kKeys);
    size_t chars = 0;
    for (const std::string& n : names) chars += n.size() + 1;
    // The terminators are counted in, since they take up list space as well.
    EXPECT_LE(chars * sizeof(char16_t), kListBytes);
  }
}

TEST_F(FbTest, StorageRequestRefusesAndLoginWaitsOnMacroTaskOnly) {
  EXPECT_EQ(FbStorageRequest(), 0);
  EXPECT_EQ(FbStorageRequest(), 0);
  EXPECT_TRUE(Posted().empty());

  // A synchronous run on another task gets 0 at once.
  static int result = -1;
  McrReq owner{};
  // A synchronous owner together with the sync slot marks the run as one outside MacroTask, where
  // waiting for a login is not allowed.
  owner.code = MCR_REQ_SYNC_SCREEN;
  // The opcode table is shared by all tests, so the handler is kept to be put back.
  const McrHandler saved = McrOpcodeTable[0];
  McrOpcodeTable[0] = [] {
    result = RequestLoginWait(5);
    // Steps over the 12 bytes of the command to END, which finishes the run.
    return CmdNext(12);
  };
  // Opcode 0 (12 bytes) stands in for the system command that calls the routine.
  block = kq3w::BuildMacroBlock({{"m", {kq3w::McrRaw(std::vector<uint8_t>(12, 0)), kq3w::McrOp("END")}}}, {});
  SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
  InitMcrContext(ctx.get(), block.bytes.data() + block.macros.at("m"), block.bytes.data(), nullptr, &owner,
                 MCR_SLOT_SYNC, MCR_STEPS_UNLIMITED);
  RunMacroSlice_Locked(ctx.get());
  // The result began as -1, so 0 shows that the handler ran and was turned away.
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(Posted().empty());

  // MacroTask: the record goes to PanelTask; a foreign message is put back; the answer's byte.
  static int foreign = 0;
  static int calls = 0;
  calls = 0;
  int macroQueue = 0;
  // The accept function below never looks into the queue, so any address will do.
  queues[MACRO_TASK_ID] = reinterpret_cast<MsgQueueBlk*>(&macroQueue);
  KernelServices.acceptMsg = [](MsgQueueBlk*) -> void* {
    // The first call hands over a message that is not the answer; later calls return the posted
    // request itself with the answer, 3, in byte 11.
    if (++calls == 1) return &foreign;
    for (void* r : Posted())
      if (MsgIdOf(r) == MSG_SCR_CMD) {
        MsgByte(r, 11) = 3;
        return r;
      }
    return nullptr;
  };
  // No owner and slot 0 this time, so the run counts as MacroTask's and may wait.
  InitMcrContext(ctx.get(), block.bytes.data() + block.macros.at("m"), block.bytes.data(), nullptr, nullptr, 0,
                 MCR_STEPS_UNLIMITED);
  RunMacroSlice_Locked(ctx.get());
  // Put back before the checks, because a failed ASSERT leaves the test at once and would leave
  // the table changed.
  McrOpcodeTable[0] = saved;
  EXPECT_EQ(result, 3);
  ASSERT_EQ(Posted().size(), 2u);
  EXPECT_EQ(MsgByte(Posted()[0], 6), 7);
  // The 5 that the handler passed to RequestLoginWait travels in byte 10.
  EXPECT_EQ(MsgByte(Posted()[0], 10), 5);
  // The other message goes back to the queue after the request, so waiting for the login loses
  // nothing meant for someone else.
  EXPECT_EQ(Posted()[1], &foreign);
}

}  // namespace
}  // namespace mftest
