// The immediate file commands on a temporary data root, files read back with Python; the
// refused paths and forged handle words.
#include "file_env.h"

#include "engine/logging/file_access.h"

namespace mftest {
namespace {

// Word 0: handle record; 50: path; 100: data; 200-209: results.
const char kPath[] = "C:\\m.bin";

TEST_F(McrFileTest, ModesWriteAppendAndReadWithTheSizeField) {
  PutText(50, kPath);
  PutText(100, "hello");
  Run({{"FOPEN", {"w0:0", "w0:50", "#1"}}, {"FWRITE", {"w0:200", "w0:0", "w0:100", "#5"}},
       {"FCLOSE", {"w0:201", "w0:0"}}});
  EXPECT_NE(Rec(0).handle, 0u);
  EXPECT_EQ(Rec(0).size, 5u);
  EXPECT_STREQ(Rec(0).path, kPath);
  EXPECT_EQ(W(200), 0);
  EXPECT_EQ(W(201), 0);
  EXPECT_EQ(PyFile("C/m.bin"), (std::vector<std::string>{"5", Hex("hello")}));

  // Mode 2 and mode 3 both append; the size field starts at the file's size.
  for (const char* mode : {"#2", "#3"}) {
    Run({{"FOPEN", {"w0:0", "w0:50", mode}}, {"FWRITE", {"w0:200", "w0:0", "w0:100", "#2"}},
         {"FCLOSE", {"w0:201", "w0:0"}}});
    EXPECT_EQ(W(200), 0) << mode;
    EXPECT_EQ(W(201), 0) << mode;
  }
  EXPECT_EQ(Rec(0).size, 9u);
  EXPECT_EQ(PyFile("C/m.bin"), (std::vector<std::string>{"9", Hex("hellohehe")}));

  // Mode 0 reads; a read into a 3-word area is cut to its 6 bytes.
  std::memset(Bytes(100), 0, 20);
  Run({{"FOPEN", {"w0:0", "w0:50", "#0"}}, {"FREAD", {"w0:200", "w0:0", "w0:100", "#4"}},
       {"FREAD", {"w0:202", "w0:0", "w0:253", "#100"}}, {"FWRITE", {"w0:203", "w0:0", "w0:100", "#1"}},
       {"FCLOSE", {"w0:201", "w0:0"}}});
  EXPECT_EQ(Rec(0).size, 9u);
  EXPECT_EQ(W(200), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes(100)), 4), "hell");
  EXPECT_EQ(W(202), 5);  // the file's rest: 5 bytes, within the 6 the area holds
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes(253)), 5), "ohehe");
  EXPECT_EQ(W(203), 0x8000);  // a read-only file takes no write
  EXPECT_EQ(W(201), 0);
}

TEST_F(McrFileTest, WritesStayInsideTheDataArea) {
  PutText(50, kPath);
  // 10 bytes from word 251 would run past the area's 256 words.
  Run({{"FOPEN", {"w0:0", "w0:50", "#1"}}, {"FWRITE", {"w0:200", "w0:0", "w0:251", "#11"}},
       {"FWRITE", {"w0:202", "w0:0", "w0:251", "#10"}}, {"FCLOSE", {"w0:201", "w0:0"}}});
  EXPECT_EQ(W(200), 0x8000);
  EXPECT_EQ(W(202), 0);
  EXPECT_EQ(Rec(0).size, 10u);
  EXPECT_EQ(PyFile("C/m.bin").at(0), "10");
}

TEST_F(McrFileTest, RefusedPathsOpenNothingAndTouchNoFile) {
  WriteHost("C/keep.txt", "x");
  WriteHost("outside.txt", "secret");
  std::string eighty(80, 'a');
  eighty[0] = 'C';
  eighty[1] = ':';
  eighty[2] = '\\';
  const std::string cases[] = {eighty, std::string("C:\\\x80.txt"), "..\\..\\outside.txt", "C:\\..\\..\\outside.txt",
                               "C:\\a\\..\\..\\outside.txt"};
  for (const std::string& p : cases) {
    std::memset(Bytes(50), 'b', 100);  // no NUL behind an 80-byte text
    std::memcpy(Bytes(50), p.data(), p.size());
    if (p.size() < 80) Bytes(50)[p.size()] = 0;
    PutText(150, "C:\\keep.txt");
    std::memset(Bytes(0), 0x11, 8);
    Run({{"FOPEN", {"w0:0", "w0:50", "#0"}}, {"FDELETE", {"w0:200", "w0:50"}},
         {"FMOVE", {"w0:201", "w0:150", "w0:50"}}, {"FMOVE", {"w0:202", "w0:50", "w0:150"}}});
    EXPECT_EQ(Rec(0).handle, 0u) << p;
    EXPECT_EQ(W(200), 0x8000) << p;
    EXPECT_EQ(W(201), 0x8000) << p;
    EXPECT_EQ(W(202), 0x8000) << p;
  }
  EXPECT_EQ(PyFile("outside.txt").at(0), "6");
  EXPECT_EQ(PyFile("C/keep.txt").at(0), "1");

  // A valid move and delete do their work.
  PutText(50, "C:\\moved.txt");
  Run({{"FMOVE", {"w0:201", "w0:150", "w0:50"}}, {"FDELETE", {"w0:200", "w0:50"}}});
  EXPECT_EQ(W(201), 0);
  EXPECT_EQ(W(200), 0);
  EXPECT_FALSE(std::filesystem::exists(Host("C/keep.txt")));
  EXPECT_FALSE(std::filesystem::exists(Host("C/moved.txt")));
}

TEST_F(McrFileTest, ForgedHandleWordsNameNoDescriptor) {
  WriteHost("C/other.bin", "abcdef");
  // A file of another owner: its file-layer id in a record's handle word names nothing.
  uint32_t size = 0;
  const FileHandle other = FileOpen(u"C:\\other.bin", FILE_MODE_READ, &size, 2);
  ASSERT_NE(other, 0u);
  for (uint32_t forged : {uint32_t(other), 0x12345678u, 63u, 1u}) {
    McrFileRec r{forged, 0, {}};
    std::memcpy(Bytes(0), &r, sizeof r);
    Run({{"FREAD", {"w0:200", "w0:0", "w0:100", "#4"}}, {"FWRITE", {"w0:201", "w0:0", "w0:100", "#4"}},
         {"FCLOSE", {"w0:202", "w0:0"}}, {"FREAD", {"w0:203", "w0:0", "w0:100", "#32768"}}});
    EXPECT_EQ(W(200), 65535) << forged;
    EXPECT_EQ(W(201), 0x8000) << forged;
    EXPECT_EQ(W(202), 65535) << forged;
    EXPECT_EQ(W(203), 65535) << forged;
  }
  char buf[6];
  EXPECT_EQ(FileRead(other, 6, buf, 2), 6);  // still open and untouched
  EXPECT_EQ(std::string(buf, 6), "abcdef");
  EXPECT_EQ(FileClose(other, 2), 0u);

  // A count of 32768 reads nothing from an open file.
  PutText(50, "C:\\other.bin");
  Run({{"FOPEN", {"w0:0", "w0:50", "#0"}}, {"FREAD", {"w0:200", "w0:0", "w0:100", "#32768"}},
       {"FREAD", {"w0:201", "w0:0", "w0:100", "#2"}}, {"FCLOSE", {"w0:202", "w0:0"}},
       {"FCLOSE", {"w0:203", "w0:0"}}});
  EXPECT_EQ(W(200), 65535);
  EXPECT_EQ(W(201), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes(100)), 2), "ab");
  EXPECT_EQ(W(202), 0);
  EXPECT_EQ(W(203), 65535);  // closed: the id names nothing now
}

TEST_F(McrFileTest, DeleteInAFirstPriorityMacroBoxesAndDeletesNothing) {
  WriteHost("C/keep.txt", "x");
  PutText(50, "C:\\keep.txt");
  Run({{"FDELETE", {"w0:200", "w0:50"}}}, MCR_SLOT_FIRST);
  EXPECT_EQ(W(200), 65535);
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The macro command can only be used in the MAIN macro or a CYCLE macro.");
  EXPECT_EQ(boxes[0].caption, u"DELETE_FILE");
  EXPECT_EQ(boxes[0].flags, 0x30u);
  EXPECT_TRUE(std::filesystem::exists(Host("C/keep.txt")));
}

TEST_F(McrFileTest, Cmd235WritesItsTargetsWord20) {
  for (uint16_t v : {3, 4, 5, 6, 0}) {
    areas.words0[120] = 0xAAAA;
    Run({{"FCMD235", {"w0:200", "#" + std::to_string(v), "w0:100"}}});
    EXPECT_EQ(W(120), (v >= 3 && v <= 5) ? v : 0);
    EXPECT_EQ(W(200), 0x8000);
  }
}

}  // namespace
}  // namespace mftest
