// The second editor's commands on a base screen: saving and the stub file dialog over the real
// file layer, the program check, the search, and the transfer through the simulation driver.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../core_requests/link_driver.h"
#include "../core_tasks/core_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/msg_post.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/core/sys_windows.h"
#include "engine/logging/file_access.h"
#include "engine/objects/screen_button.h"
#include "engine/special/gcode/gcode2_cmd.h"
#include "engine/special/gcode/gcode2_object.h"
#include "engine/special/gcode/gcode_input.h"
#include "engine/special/gcode/gcode_object.h"
#include "engine/special/gcode/gcode_text.h"
#include "gcode2_env.h"
#include "msg_id.h"
#include "offsim/offsim.h"
#include "platform/temp_root.h"

namespace fs = std::filesystem;

namespace {

// Runs the second editor's command functions against a one-object screen built in screen record
// slot 0, with files in a temporary HardDisk folder. A test opens the editor, parses text into its
// line list, runs a command code and compares the lines, the file request block, the system area
// or the host file. A command that needs a file name stops in the dialog mode until the test plays
// the dialog and hands the editor a result of 1 or 0. The transfer tests add a simulated driver,
// and their commands end only when the reply record is fetched from the panel task's queue and
// given to OnFileDone214. Pool blocks are counted throughout, so each opened editor has to be
// released before the final leak check.
constexpr size_t SB_NAME = 528, SB_EXT = 1118, SB_FOLDER = 1878, kSubCode = 40, kNameTaken = 364;
constexpr uint16_t kEditorIndex = 0;

// Binary mode keeps CR LF pairs as they are on disk, so files compare byte for byte. A file that
// cannot be opened gives an empty string.
std::string ReadHost(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The screen record and the object entry hold plain pointers into this fixture's members, so the
// config bytes, the state and the entry list must stay in place until the object is released.
class GCode2CmdTest : public ::testing::Test {
 protected:
  // The close test calls this again between its two rounds, so it has to rebuild everything that
  // TearDown takes down.
  void SetUp() override {
    UseKernelQueues();
    CountingPool::Install();
    ResetObjMethodTable();
    RegisterObjectTypes();
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    fs::create_directories(hd());
    scr_ = GetScrRecBySlot(0);
    // The slot's record is not owned by the fixture. Its content is copied here and put back by
    // TearDown.
    saved_ = *scr_;
    scrCfg_.fill(0);
    // The first word of the screen config tells a base screen (4096) from a window (4097); the
    // close test overwrites it with either.
    const uint16_t base = 4096;
    std::memcpy(scrCfg_.data(), &base, 2);
    // The search record is global, so a text or match position from an earlier test would
    // otherwise carry over.
    GCodeSearch2Rec = GCodeSearch2{};
  }
  // The object goes first, while its screen record, method table and system area are still in
  // place. The leak check comes after everything that can free a block.
  void TearDown() override {
    if (open_) ObjRelease(Entry());
    open_ = false;
    // These two system area words can hold handles to pool blocks. Each block is found through its
    // handle and freed before its word is cleared, otherwise it would count as a leak.
    for (size_t w : {size_t(SW_DIALOG_BUFFER), size_t(SW_FILE_LIST)}) {
      if (void* p = SysHandleWord(w, w == SW_FILE_LIST ? EngineHandleKind::kFileListTable
                                                       : EngineHandleKind::kDialogTextBuffer))
        CountingPool::Free(p);
      ClearSysHandleWord(w);
    }
    *scr_ = saved_;
    SetCurScrRec(nullptr);
    SetCurrentScr(nullptr);
    BindSysArea(nullptr, 0);
    ResetObjMethodTable();
    EXPECT_TRUE(CountingPool::live.empty()) << CountingPool::live.size() << " blocks left";
    // Emptied after the check, so that one leaking test does not make the next one fail as well.
    CountingPool::live.clear();
    KernelServices = TaskServiceBlock{};
  }
  std::string hd() const { return root_.path() + "/HardDisk"; }
  // The default link 65535 means no link at all. The transfer tests pass 1 instead.
  void Open(uint16_t link = 65535) {
    kq3w::GCodeEditor2Desc d = Editor2(6);
    d.link = link;
    cfgBytes_ = kq3w::GCodeEditor2Object(d).config;
    const uint16_t index = kEditorIndex;
    // The editor's own index is written into its config at byte 458. It must match its place in
    // entries_, since the tests compare it with the screen's focus.
    std::memcpy(cfgBytes_.data() + 458, &index, 2);
    state_ = std::make_unique<GCodeEditor2State>();
    entries_ = {ObjEntry{OBJ_GCODE_EDITOR2, 0, cfgBytes_.data(), State(), 0, 0}};
    *scr_ = ScrRec{};
    scr_->number = 3;
    scr_->config = scrCfg_.data();
    scr_->objs = entries_.data();
    scr_->objCount = 1;
    scr_->client = PanelRect{0, 0, 400, 240};
    // Starting without focus shows that a later focus on the editor was set by the command.
    scr_->focus = scr_->pressed = NO_ENTRY;
    SetCurScrRec(scr_);
    SetCurrentScr(scr_);
    ObjInit(Entry());
    // Set only after the init, so TearDown releases nothing that was not initialised. A test that
    // releases the editor itself must clear it.
    open_ = true;
  }
  ObjEntry Entry() { return entries_[0]; }
  uint8_t* State() { return reinterpret_cast<uint8_t*>(state_.get()); }
  const uint8_t* Cfg() const { return cfgBytes_.data(); }
  GCodeEditor2State& St() { return *state_; }
  TextListRec& P() { return state_->program; }
  void Run(int32_t code) { GCodeEditor2_RunCommand(Cfg(), State(), code); }
  // The program as typed: the given text, marked modified.
  void Program(const char* text) {
    ParseGCodeText2(Cfg(), St(), text);
    // Set by hand after the parse, because the modified flag decides whether New and Close drop
    // the text at once or save it first.
    P().modified = 1;
  }
  // Rebuilds the text from the linked lines, keeping the low byte of each character code. Line
  // ends are not part of a line: "N1 G1\r\nX5\r\n" starts with the entries "N1 G1" and "X5".
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const TextLineNode* l = state_->program.firstLine; l; l = l->next) {
      std::string s;
      for (const TextCharNode* c = l->first; c; c = c->next) s.push_back(char(c->code & 0xFF));
      out.push_back(s);
    }
    return out;
  }
  uint8_t* Req() { return St().fileReq; }
  std::string ReqText(size_t off) { return reinterpret_cast<const char*>(Req() + off); }
  // Gives the program a file name without going through the dialog. strncpy fills the rest of the
  // copied range with zeros, so a short name leaves nothing of a longer one, but the last byte of
  // each field is not written and has to be zero already.
  void Name(const char* folder, const char* name) {
    std::strncpy(reinterpret_cast<char*>(Req() + gfreq::kFolder), folder, gfreq::kFolderSize - 1);
    std::strncpy(reinterpret_cast<char*>(Req() + gfreq::kName), name, gfreq::kNameSize - 1);
    std::strcpy(reinterpret_cast<char*>(Req() + gfreq::kExt), "cnc");
  }
  // The stub dialog: what the dialog task leaves in the system area, then the editor's result.
  void Dialog(const char* name, uint32_t mode) {
    const std::string folder = "\\HardDisk";
    // Each char is widened to one UTF-16 unit, which is right only for ASCII names.
    const std::u16string path = u"\\HardDisk\\" + std::u16string(name, name + std::strlen(name)) + u".cnc";
    uint32_t size = 0;
    const FileHandle h = FileOpen(path.c_str(), mode, &size, PANEL_TASK_ID);
    // The handle takes two 16-bit words, so the file size follows at word offset 2. The editor
    // takes over the open file from here and has to close it.
    WriteSysWord32(SW_DIALOG_FILE, uint32_t(h));
    WriteSysWord32(SW_DIALOG_FILE + 2, size);
    uint8_t zero[82] = {};
    // The SB_ positions count bytes, the SW_ positions words. Both fields are cleared first
    // because the strings are copied without their terminator: "full" written over "other" would
    // otherwise read "fullr".
    WriteSysBytes(SB_FOLDER, zero, sizeof zero);
    WriteSysBytes(SB_NAME, zero, 66);
    WriteSysBytes(SB_FOLDER, folder.c_str(), folder.size());
    WriteSysBytes(SB_NAME, name, std::strlen(name));
    // Four bytes, so the terminator is copied too and no clearing is needed.
    WriteSysBytes(SB_EXT, "cnc", 4);
    GCodeEditor2_TakeFileName(Cfg(), State(), 1);
  }
  void Cancel() { GCodeEditor2_TakeFileName(Cfg(), State(), 0); }
  std::string Header() const { return std::string(GCODE_HEADER_LINE, GCODE_HEADER_BYTES); }

  TempDataRoot root_;
  // BindSysArea gets this element count of 2048 words, not the 4096 bytes they occupy.
  std::array<uint16_t, 2048> sys_{};
  std::array<uint8_t, 256> scrCfg_{};
  ScrRec* scr_ = nullptr;
  ScrRec saved_{};
  std::vector<uint8_t> cfgBytes_;
  std::unique_ptr<GCodeEditor2State> state_;
  std::vector<ObjEntry> entries_;
  bool open_ = false;
};

// An emptied editor still holds empty lines, as many as the 6 given to Editor2 in Open. Only
// freeing the lines leaves the list without any.
const std::vector<std::string> kSixEmpty(6, "");

TEST_F(GCode2CmdTest, NewSavesANamedTextThenClearsAndAsksForANameOtherwise) {
  Open();
  Program("N1 G1\r\n");
  P().modified = 0;
  Run(GCE_CMD_NEW);  // not modified: cleared at once
  EXPECT_EQ(Lines(), kSixEmpty);

  Program("N1 G1\r\nX5\r\n");
  Run(GCE_CMD_NEW);  // unnamed: the save dialog, the text stays
  EXPECT_EQ(P().inputMode, GCODE_MODE_FILE_DIALOG);
  // Sub code 1 belongs to a save dialog, 0 to an open dialog.
  EXPECT_EQ(Req()[kSubCode], 1);
  EXPECT_EQ(scr_->focus, kEditorIndex);
  EXPECT_EQ(Lines()[1], "X5");
  EXPECT_EQ(P().modified, 1);
  Cancel();
  EXPECT_EQ(P().inputMode, GCODE_MODE_EDIT);
  EXPECT_EQ(Lines()[1], "X5");
  EXPECT_EQ(P().modified, 1) << "a cancelled dialog keeps the edits marked";

  Name("\\HardDisk", "prog");
  Run(GCE_CMD_NEW);
  // The name is known now, so New writes the file without a dialog, puts the header line in front
  // and only then clears the text.
  EXPECT_EQ(ReadHost(hd() + "/prog.cnc"), Header() + "N1 G1\r\nX5\r\n");
  EXPECT_EQ(Lines(), kSixEmpty);
  EXPECT_EQ(P().modified, 0);

  // A file that cannot be created is no save: the text stays modified.
  Program("N2\r\n");
  // Only HardDisk itself was created on the host, so creating a file in this folder must fail.
  Name("\\HardDisk\\missing", "prog");
  EXPECT_EQ(SaveIfModified_GCodeEditor2(Cfg(), State()), 1);
  EXPECT_EQ(P().modified, 1);
}

TEST_F(GCode2CmdTest, SaveAsOpenAndCancelThroughTheDialog) {
  {
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete on disk before the editor reads them.
    std::ofstream(hd() + "/plain.cnc", std::ios::binary) << "N5 X1.0\r\n";
    std::ofstream(hd() + "/full.cnc", std::ios::binary) << Header() << "N7 X2.5\r\nN8\r\n";
  }
  Open();
  Program("G1 X1\r\n");
  Run(GCE_CMD_SAVE_AS);
  EXPECT_EQ(P().inputMode, GCODE_MODE_FILE_DIALOG);
  EXPECT_EQ(Req()[kSubCode], 1);
  Cancel();
  EXPECT_EQ(P().inputMode, GCODE_MODE_EDIT);
  EXPECT_EQ(Lines()[0], "G1 X1");
  EXPECT_EQ(P().modified, 1);

  Run(GCE_CMD_SAVE_AS);
  Dialog("other", FILE_MODE_CREATE);
  EXPECT_EQ(ReadHost(hd() + "/other.cnc"), Header() + "G1 X1\r\n");
  EXPECT_EQ(P().inputMode, GCODE_MODE_EDIT);
  EXPECT_EQ(P().modified, 0);
  EXPECT_EQ(ReqText(gfreq::kName), "other");
  EXPECT_EQ(ReqText(gfreq::kFolder), "\\HardDisk");
  // This byte becomes 1 when a dialog result is taken and goes back to 0 when the next open dialog
  // starts, as checked below.
  EXPECT_EQ(Req()[kNameTaken], 1);
  // The handle number is still in the system area, but it must no longer lead to an open file.
  EXPECT_EQ(LookupEngineHandle(EngineHandleKind::kFile, ReadSysWord32(SW_DIALOG_FILE)), nullptr) << "not closed";

  Run(GCE_CMD_OPEN);
  EXPECT_EQ(Req()[kSubCode], 0);
  EXPECT_EQ(Req()[kNameTaken], 0);
  Dialog("full", FILE_MODE_READ);
  EXPECT_EQ(P().inputMode, GCODE_MODE_EDIT);
  ASSERT_GE(Lines().size(), 2u);
  EXPECT_EQ(Lines()[0], "N7 X2.5");
  EXPECT_EQ(Lines()[1], "N8");
  EXPECT_EQ(P().modified, 0);

  // A file without the header line reads nothing and keeps the edits marked.
  Program("G2\r\n");
  Run(GCE_CMD_OPEN);
  // Opening the file succeeds; it is the missing header that stops the read, so "N5 X1.0" never
  // replaces the text.
  Dialog("plain", FILE_MODE_READ);
  EXPECT_EQ(Lines()[0], "G2");
  EXPECT_EQ(P().modified, 1);
  EXPECT_EQ(P().inputMode, GCODE_MODE_EDIT);
}

TEST_F(GCode2CmdTest, CloseLeavesABaseScreenOrClosesAWindowAfterTheSave) {
  for (bool base : {true, false}) {
    SCOPED_TRACE(base);
    const uint16_t kind = base ? 4096 : 4097;
    std::memcpy(scrCfg_.data(), &kind, 2);
    Open();
    Program("G1\r\n");
    Run(GCE_CMD_CLOSE);  // modified, unnamed: the save dialog first, nothing closes
    EXPECT_EQ(P().inputMode, GCODE_MODE_FILE_DIALOG);
    EXPECT_NE(P().firstLine, nullptr);
    Cancel();
    EXPECT_NE(P().firstLine, nullptr);
    // Clearing the flag by hand takes the place of a finished save, so the second Close goes
    // through.
    P().modified = 0;
    Run(GCE_CMD_CLOSE);
    EXPECT_EQ(P().firstLine, nullptr);
    EXPECT_EQ(St().numberList.firstLine, nullptr);
    // Close works by pressing a screen button built in the editor's state. Byte 48 selects its
    // action: 1 leaves a base screen, 3 closes a window.
    EXPECT_EQ(St().screenButton[48], base ? 1 : 3);
    // The pending press points at the editor's own buffer, not at a copy, so the state has to
    // outlive the handling of the press.
    EXPECT_EQ(PendingScreenButton().config, St().screenButton);
    // The second kind of screen needs a fresh fixture. The framework's own TearDown then cleans up
    // after the last SetUp.
    TearDown();
    SetUp();
  }
}

TEST_F(GCode2CmdTest, CheckPutsTheCaretAfterTheFaultyCharacter) {
  Open();
  Program("N1\r\nG1\r\nX10 X20\r\n");
  // Kept for the second half, which puts the caret back here and expects it not to move.
  const int32_t row = P().curRowIndex, col = P().caretCol;
  int32_t line = -1, pos = -1;
  ASSERT_LT(CheckGCodeProgram2(Cfg(), St(), &line, &pos), 0);
  P().repaint = 0;
  Run(6);
  EXPECT_EQ(P().curRowIndex, 2);
  // In "X10 X20" the second X is at column 4 and the 2 at column 5, so the caret lands at column
  // 6, on the 0.
  EXPECT_EQ(P().caretCol, 6) << "after the character after the second X";
  ASSERT_NE(P().curLine, nullptr);
  ASSERT_NE(P().curLine->caret, nullptr);
  EXPECT_EQ(P().curLine->caret->code, '0');
  EXPECT_EQ(P().repaint, GCODE_REPAINT_ALL);

  Program("N1\r\nG1 X10\r\n");
  SetCurrentRow2(Cfg(), St(), row);
  P().caretCol = col;
  P().repaint = 0;
  Run(6);  // clean: nothing changes
  EXPECT_EQ(P().curRowIndex, row);
  EXPECT_EQ(P().caretCol, col);
  EXPECT_EQ(P().repaint, 0);
}

TEST_F(GCode2CmdTest, SearchCutsItsTextFindsAndWrapsAfterTheFirstCharacter) {
  GCodeSearch2 s{};
  const std::string longText(200, 'Q');
  SetGCodeSearchText2(s, longText.c_str());
  EXPECT_EQ(s.length, 128u);
  // The text is read as a zero-ended string, so the cut must leave a terminator behind the 128th
  // character.
  EXPECT_EQ(std::string(s.text), longText.substr(0, 128));
  SetGCodeSearchText2(s, "");
  EXPECT_EQ(s.length, 128u) << "an empty entry changes nothing";

  Open();
  Program("G1 X1\r\nY2 X2\r\n");
  Run(GCE_CMD_ENTER_SEARCH_TEXT);
  EXPECT_EQ(P().inputMode, GCODE_MODE_SEARCH_ENTRY);
  EXPECT_EQ(scr_->inputState, 3);
  FillInputBufferText("X");
  EXPECT_EQ(CommitInput(0, 1), 0);  // the keypad's commit hands the text to the focused editor
  EXPECT_EQ(P().curRowIndex, 0);
  // In "G1 X1" the X is at column 3, so the selection runs from 3 up to but not including 4, and
  // the caret stands at its end.
  EXPECT_EQ(P().caretCol, 4) << "right after the first match";
  EXPECT_EQ(P().selStart, 3);
  EXPECT_EQ(P().selEnd, 4);

  struct Step {
    int32_t row, col;
  };
  // The second match is in "Y2 X2", again at column 3. The step of -1 is a miss: row and caret
  // stay, but the search position wraps, so the third call finds the first match again.
  for (Step want : {Step{1, 4}, Step{-1, -1}, Step{0, 4}}) {
    SCOPED_TRACE(want.row);
    const int32_t row = P().curRowIndex, col = P().caretCol;
    Run(GCE_CMD_FIND_NEXT);
    EXPECT_EQ(P().inputMode, GCODE_MODE_FOUND);
    EXPECT_EQ(P().curRowIndex, want.row < 0 ? row : want.row);
    EXPECT_EQ(P().caretCol, want.col < 0 ? col : want.col);
  }

  // A match at the very start: after the wrap the next search starts at the second character.
  SetGCodeSearchText2(GCodeSearch2Rec, "G");
  EXPECT_EQ(FindFirst_GCodeEditor2(P(), GCodeSearch2Rec), 0);
  EXPECT_EQ(FindNext_GCodeEditor2(P(), GCodeSearch2Rec), -1);
  EXPECT_EQ(GCodeSearch2Rec.line, P().firstLine);
  EXPECT_EQ(GCodeSearch2Rec.last, P().firstLine->first);
  // The search goes on behind the remembered character. The only G is that character itself, so it
  // is passed over and this round misses too.
  EXPECT_EQ(FindNext_GCodeEditor2(P(), GCodeSearch2Rec), -1);

  // An empty first line after a wrap does not stall the search.
  Program("\r\nZ7\r\n");
  SetGCodeSearchText2(GCodeSearch2Rec, "Z");
  EXPECT_EQ(FindFirst_GCodeEditor2(P(), GCodeSearch2Rec), 0);
  EXPECT_EQ(FindNext_GCodeEditor2(P(), GCodeSearch2Rec), -1);
  // An empty line has no character to remember, so the wrap leaves null here and the next search
  // must take the line from its start.
  EXPECT_EQ(GCodeSearch2Rec.last, nullptr);
  EXPECT_EQ(FindNext_GCodeEditor2(P(), GCodeSearch2Rec), 0);
  EXPECT_EQ(GCodeSearch2Rec.line, P().firstLine->next);

  // A match line no longer in the program: nothing.
  TextLineNode stray{};
  // The record keeps a bare line pointer between commands, so a line that is not in the program's
  // list must be recognised before the search continues from it.
  GCodeSearch2Rec.line = &stray;
  EXPECT_EQ(FindNext_GCodeEditor2(P(), GCodeSearch2Rec), -1);
}

// ---- transfer --------------------------------------------------------------------------------

class GCode2XferTest : public GCode2CmdTest {
 protected:
  // The base part runs first, as it prepares the queues and the pool that the transfers use.
  void SetUp() override {
    GCode2CmdTest::SetUp();
    dir_ = root_.path() + "/drivers";
    fs::create_directories(dir_);
    ASSERT_TRUE(sim_.Start(dir_, "offsim", "", 1, true));
    program_ = sim_.Entry<OffSimProgramFn>("OffSim_Program");
    setProgram_ = sim_.Entry<OffSimSetProgramFn>("OffSim_SetProgram");
    ASSERT_NE(program_, nullptr);
    ASSERT_NE(setProgram_, nullptr);
  }
  // PanelTask's part: the returned record through the 214 handler.
  bool Complete() {
    // The driver answers in its own time, so the queue is polled: 6000 tries of 5 ms give up after
    // about 30 seconds.
    for (int i = 0; i < 6000; ++i) {
      if (void* rec = GetMsg(PANEL_TASK_ID)) {
        EXPECT_EQ(static_cast<uintptr_t*>(rec)[0], uintptr_t(MSG_FILE_DONE_214));
        OnFileDone214(rec);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::string Wire() {
    // The first call, without a buffer, only returns the length; the second fills the string.
    std::string s(program_(nullptr, 0), '\0');
    program_(reinterpret_cast<uint8_t*>(s.data()), s.size());
    return s;
  }

  std::string dir_;
  Driver sim_;
  OffSimProgramFn program_ = nullptr;
  OffSimSetProgramFn setProgram_ = nullptr;
};

TEST_F(GCode2XferTest, WritesTrimmedReadsBackAndIgnoresCommandsMeanwhile) {
  Open(1);
  Program("G1\r\n\r\n\r\n");
  Run(GCE_CMD_WRITE_TO_LINK);
  ASSERT_NE(St().xfer, nullptr);
  EXPECT_EQ(St().xferStatus, GCODE_XFER_UNDER_WAY);
  // Under way: every command is ignored (New on a named, modified text would save and clear).
  Name("\\HardDisk", "prog");
  // The input mode of -1 and the missing focus are the values from before any command, so they
  // show that nothing was started.
  for (int32_t code : {0, 1, 6, 12, 14}) {
    SCOPED_TRACE(code);
    Run(code);
    EXPECT_EQ(Lines()[0], "G1");
    EXPECT_EQ(P().inputMode, -1);
    EXPECT_EQ(scr_->focus, NO_ENTRY);
  }
  EXPECT_FALSE(fs::exists(hd() + "/prog.cnc"));
  ASSERT_TRUE(Complete());
  EXPECT_EQ(St().xfer, nullptr);
  // The empty lines at the end are cut, leaving one line end after G1.
  EXPECT_EQ(Wire(), "G1\r\n");

  // A program of empty lines keeps one line end; a program without lines is not sent.
  ClearGCodeEditor2(Cfg(), St());
  Run(GCE_CMD_WRITE_TO_LINK);
  ASSERT_TRUE(Complete());
  EXPECT_EQ(Wire(), "\r\n");
  FreeGCodeEditor2Lines(Cfg(), St());
  // Counted after the lines are freed, so an equal count below shows that the refused write left
  // no request block behind.
  const size_t blocks = CountingPool::live.size();
  Run(GCE_CMD_WRITE_TO_LINK);
  EXPECT_EQ(St().xfer, nullptr);
  EXPECT_EQ(CountingPool::live.size(), blocks);

  const std::string text = "N10 X1\r\nY2\r\n";
  setProgram_(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0);
  Run(GCE_CMD_READ_FROM_LINK);
  ASSERT_TRUE(Complete());
  ASSERT_GE(Lines().size(), 2u);
  EXPECT_EQ(Lines()[0], "N10 X1");
  EXPECT_EQ(Lines()[1], "Y2");
  // Text read over the link counts as unsaved, unlike text opened from a file.
  EXPECT_EQ(P().modified, 1);
  EXPECT_EQ(St().xfer, nullptr);
}

TEST_F(GCode2XferTest, AFailedReadKeepsTheTextAndClearsTheStatus) {
  Open(1);
  Program("G5\r\n");
  P().modified = 0;
  const std::string other = "N99\r\n";
  // The driver hands over text together with an error status, so the test shows that the status
  // alone keeps "N99" out of the editor.
  setProgram_(reinterpret_cast<const uint8_t*>(other.data()), other.size(), 0x8002);
  Run(GCE_CMD_READ_FROM_LINK);
  ASSERT_TRUE(Complete());
  EXPECT_EQ(St().xferStatus, 0);
  EXPECT_EQ(St().xfer, nullptr);
  EXPECT_EQ(Lines()[0], "G5");
  EXPECT_EQ(P().modified, 0);
  // The next command works.
  setProgram_(nullptr, 0, 0);
  Run(GCE_CMD_WRITE_TO_LINK);
  // A transfer block here proves that the failed read left nothing behind that would make the
  // editor ignore commands.
  ASSERT_NE(St().xfer, nullptr);
  ASSERT_TRUE(Complete());
  EXPECT_EQ(Wire(), "G5\r\n");
}

TEST_F(GCode2XferTest, AScreenClosedDuringATransferLeavesTheLateReplyOnlyItsBlock) {
  Open(1);
  Program("G7\r\n");
  Run(GCE_CMD_READ_FROM_LINK);
  ASSERT_NE(St().xfer, nullptr);
  ObjRelease(Entry());  // the screen closes; the link task answers later
  open_ = false;
  std::vector<uint8_t> image(sizeof(GCodeEditor2State));
  // The released state is overwritten with a pattern but its memory is kept, so any write by the
  // late reply shows up in the comparison.
  std::memset(static_cast<void*>(state_.get()), 0x5A, sizeof(GCodeEditor2State));
  std::memcpy(image.data(), state_.get(), image.size());
  ASSERT_TRUE(Complete());
  EXPECT_EQ(std::memcmp(image.data(), state_.get(), image.size()), 0) << "the late reply wrote into the closed state";
  EXPECT_TRUE(CountingPool::live.empty());
}

// No driver or screen exists here, so the lines are freed by hand at the end. The missing transfer
// block shows that both calls stopped before building a request.
TEST(GCode2NoLink, ALinkOf65535SendsNothing) {
  CountingPool::Install();
  kq3w::GCodeEditor2Desc d = Editor2(6);
  const std::vector<uint8_t> cfg = kq3w::GCodeEditor2Object(d).config;
  auto st = std::make_unique<GCodeEditor2State>();
  ParseGCodeText2(cfg.data(), *st, "G1\r\n");
  WriteProgramToLink_GCodeEditor2(cfg.data(), *st);
  ReadProgramFromLink_GCodeEditor2(cfg.data(), *st);
  EXPECT_EQ(st->xfer, nullptr);
  FreeGCodeEditor2Lines(cfg.data(), *st);
  EXPECT_TRUE(CountingPool::live.empty());
  KernelServices = TaskServiceBlock{};
}

}  // namespace
