// The editor's commands over the real file layer in a temporary data root. The file dialog is a
// stub that leaves what the dialog task leaves in the system area (the opened file's id and size,
// folder, name, extension) and then hands the result to the editor as the panel task does.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/dialog_task.h"
#include "engine/core/sys_windows.h"
#include "engine/logging/file_access.h"
#include "engine/objects/screen_button.h"
#include "engine/special/gcode/gcode_text.h"
#include "input_env.h"
#include "kernel_services.h"
#include "msg_id.h"
#include "platform/temp_root.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t SB_NAME = 528, SB_EXT = 1118, SB_FOLDER = 1878, kSubCode = 40, kNameTaken = 364;

std::string ReadHost(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class GCodeCommandsTest : public GCodeInputTest {
 protected:
  void SetUp() override {
    GCodeInputTest::SetUp();
    fs::create_directories(hd());
  }
  std::string hd() const { return root_.path() + "/HardDisk"; }
  uint8_t* Req() { return St().fileReq; }
  std::string ReqText(size_t off) { return reinterpret_cast<const char*>(Req() + off); }
  void Name(const char* folder, const char* name) {
    std::strncpy(reinterpret_cast<char*>(Req() + gfreq::kFolder), folder, gfreq::kFolderSize - 1);
    std::strncpy(reinterpret_cast<char*>(Req() + gfreq::kName), name, gfreq::kNameSize - 1);
    std::strcpy(reinterpret_cast<char*>(Req() + gfreq::kExt), "cnc");
  }
  // The dialog's end: the chosen file opened in the dialog kind's mode, its id and size in the
  // system words, the name parts in the system bytes; then the editor takes the result.
  void Dialog(const char* name, uint32_t mode) {
    const std::string folder = "\\HardDisk";
    const std::u16string path = u"\\HardDisk\\" + std::u16string(name, name + std::strlen(name)) + u".cnc";
    uint32_t size = 0;
    const FileHandle h = FileOpen(path.c_str(), mode, &size, PANEL_TASK_ID);
    WriteSysWord32(SW_DIALOG_FILE, uint32_t(h));
    WriteSysWord32(SW_DIALOG_FILE + 2, size);
    uint8_t zero[82] = {};
    WriteSysBytes(SB_FOLDER, zero, sizeof zero);
    WriteSysBytes(SB_NAME, zero, 66);
    WriteSysBytes(SB_FOLDER, folder.c_str(), folder.size());
    WriteSysBytes(SB_NAME, name, std::strlen(name));
    WriteSysBytes(SB_EXT, "cnc", 4);
    GCodeEditor_TakeFileName(Cfg(), reinterpret_cast<uint8_t*>(&St()), 1);
  }
  // A cancelled dialog's answer as PanelTask takes it: the editor that asked is the pressed one.
  void Cancel() {
    DlgFileMsg m{MSG_DLG_FILE, PANEL_TASK_ID, 3, 1, 0, 2};
    OnDlgFileResult(&m);
  }
  // Two rows of a program: N10 X1.5 and N20 Y-2.
  void Program() {
    Typed("10");
    Special(GCE_KEY_RIGHT);
    Typed("1.5");
    Special(GCE_KEY_DOWN);
    Special(GCE_KEY_HOME);
    Typed("20");
    Special(GCE_KEY_END);
    Typed("-2");
  }
  std::string Golden() const { return ReadHost(std::string(GCODE_GOLDEN_DIR) + "/two_rows.cnc"); }

  TempDataRoot root_;
};

TEST_F(GCodeCommandsTest, SaveAsksForANameKeepsFailedSavesModifiedAndWritesHeaderAndRows) {
  Open(InputEditor());
  Run(GCE_CMD_SAVE);  // not modified: nothing
  EXPECT_EQ(St().inputMode, GCODE_MODE_RESET);
  EXPECT_EQ(scr_->focus, NO_ENTRY);

  Program();
  ASSERT_EQ(St().modified, 1);
  Run(GCE_CMD_SAVE);  // never named: the save dialog
  EXPECT_EQ(St().inputMode, GCODE_MODE_FILE_DIALOG);
  EXPECT_EQ(Req()[kSubCode], 1);
  EXPECT_EQ(scr_->focus, kEditor);
  EXPECT_EQ(scr_->pressed, kEditor);
  Cancel();
  EXPECT_EQ(St().inputMode, GCODE_MODE_EDIT);
  EXPECT_EQ(St().modified, 1) << "a cancelled dialog keeps the edits marked";

  Name("\\HardDisk\\missing", "prog");
  EXPECT_EQ(SaveIfModified_GCodeEditor(Cfg(), reinterpret_cast<uint8_t*>(&St())), 1);
  EXPECT_EQ(St().modified, 1) << "a file that could not be created is no save";
  EXPECT_FALSE(fs::exists(hd() + "/missing"));

  Name("\\HardDisk", "prog");
  Run(GCE_CMD_SAVE);
  EXPECT_EQ(St().modified, 0);
  ASSERT_TRUE(fs::exists(hd() + "/prog.cnc"));
  EXPECT_EQ(ReadHost(hd() + "/prog.cnc"), Golden());
  EXPECT_EQ(ReadHost(hd() + "/prog.cnc").substr(0, GCODE_HEADER_BYTES), GCODE_HEADER_LINE);

  // Save as: the dialog's file is written, closed and its id let go.
  Special(GCE_KEY_CLEAR);
  Typed("-2");
  Run(GCE_CMD_SAVE_AS);
  EXPECT_EQ(St().inputMode, GCODE_MODE_FILE_DIALOG);
  EXPECT_EQ(Req()[kSubCode], 1);
  Dialog("other", FILE_MODE_CREATE);
  const uint32_t id = ReadSysWord32(SW_DIALOG_FILE);
  EXPECT_EQ(LookupEngineHandle(EngineHandleKind::kFile, id), nullptr);
  EXPECT_EQ(St().inputMode, GCODE_MODE_EDIT);
  EXPECT_EQ(St().modified, 0);
  EXPECT_EQ(ReadHost(hd() + "/other.cnc"), Golden());
  EXPECT_EQ(ReqText(gfreq::kName), "other");
  EXPECT_EQ(ReqText(gfreq::kFolder), "\\HardDisk");
  EXPECT_EQ(Req()[kNameTaken], 1);
  // The record's copy of the file word keeps only its lower half.
  EXPECT_EQ(Req()[104 + 2], 0);
  EXPECT_EQ(Req()[104 + 3], 0);
}

TEST_F(GCodeCommandsTest, OpenReadsAProgramAndOnlyTheNameOfAFileWithoutHeader) {
  {
    std::ofstream(hd() + "/plain.cnc", std::ios::binary) << "N5 X1.0\r\n";
    std::ofstream(hd() + "/full.cnc", std::ios::binary) << GCODE_HEADER_LINE << "N7 X2.5\r\nN8 Y-1.0\r\n";
  }
  Open(InputEditor());
  Typed("33");
  Run(GCE_CMD_OPEN);
  EXPECT_EQ(St().inputMode, GCODE_MODE_FILE_DIALOG);
  EXPECT_EQ(St().prevInputMode, GCODE_MODE_EDIT);
  EXPECT_EQ(Req()[kSubCode], 0);
  Dialog("plain", FILE_MODE_READ);
  EXPECT_EQ(St().inputMode, GCODE_MODE_EDIT);
  EXPECT_EQ(Field(0, 1), "33");
  EXPECT_EQ(ReqText(gfreq::kName), "plain");

  Run(GCE_CMD_OPEN);
  Dialog("full", FILE_MODE_READ);
  EXPECT_EQ(Field(0, 1), "7");
  EXPECT_EQ(Field(0, 2), "2.5");
  EXPECT_EQ(Field(1, 1), "8");
  EXPECT_EQ(Field(1, 3), "-1.0");
  EXPECT_EQ(St().modified, 0);

  // An id that names no open file counts as none: nothing is read.
  Run(GCE_CMD_OPEN);
  WriteSysWord32(SW_DIALOG_FILE, 0x7777);
  WriteSysWord32(SW_DIALOG_FILE + 2, 20);
  GCodeEditor_TakeFileName(Cfg(), reinterpret_cast<uint8_t*>(&St()), 1);
  EXPECT_EQ(Field(0, 1), "7");
}

TEST_F(GCodeCommandsTest, NewClearsAtOnceUnlessTheSaveNeedsTheDialog) {
  Open(InputEditor());
  Typed("12");
  St().modified = 0;
  Run(GCE_CMD_NEW);
  EXPECT_EQ(Field(0, 1), "");
  EXPECT_EQ(St().rowCount, kVisible);

  Typed("12");
  Run(GCE_CMD_NEW);
  EXPECT_EQ(St().inputMode, GCODE_MODE_FILE_DIALOG);
  EXPECT_EQ(Field(0, 1), "12");
  Cancel();
  EXPECT_EQ(Field(0, 1), "12") << "a cancelled save never drops the text";
  EXPECT_EQ(St().modified, 1);
}

TEST_F(GCodeCommandsTest, NoActionCodesAndCommandsDuringATransferDoNothing) {
  Open(InputEditor());
  Typed("12");
  Special(GCE_KEY_DOWN);
  const auto snapshot = [&] {
    return std::to_string(St().topIndex) + "/" + std::to_string(St().curRowIndex) + "/" +
           std::to_string(St().rowCount) + "/" + std::to_string(St().inputMode) + "/" + Field(0, 1);
  };
  const std::string before = snapshot();
  for (int32_t code : {6, 15, 200, -1}) {
    SCOPED_TRACE(code);
    Run(code);
    EXPECT_EQ(snapshot(), before);
  }
  GCodeXferBlock* fake = reinterpret_cast<GCodeXferBlock*>(&St());
  St().xfer = fake;
  St().xferStatus = GCODE_XFER_UNDER_WAY;
  for (int32_t code = 0; code <= 14; ++code) {
    SCOPED_TRACE(code);
    Run(code);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(scr_->focus, NO_ENTRY);
  }
  St().xfer = nullptr;
  St().xferStatus = 0;
  Run(GCE_CMD_BOTTOM);
  EXPECT_EQ(St().topIndex, 0);  // ten rows: the last ones already show
  Run(GCE_CMD_SCROLL_4);
  EXPECT_EQ(St().topIndex, 0);
}

TEST_F(GCodeCommandsTest, CloseGoesBackOnABaseScreenAndClosesAWindow) {
  for (bool base : {true, false}) {
    SCOPED_TRACE(base);
    SetBaseScreen(base);
    Open(InputEditor());
    Run(GCE_CMD_CLOSE);
    EXPECT_EQ(St().rowCount, 0);
    EXPECT_EQ(St().rows, nullptr);
    EXPECT_EQ(St().screenButton[48], base ? 1 : 3);
    EXPECT_EQ(PendingScreenButton().config, St().screenButton);
    TearDown();
    SetUp();
  }
}

TEST_F(GCodeCommandsTest, SearchEntryFindAndFindNext) {
  Open(InputEditor());
  Typed("42");
  Special(GCE_KEY_DOWN);
  Special(GCE_KEY_DOWN);
  Typed("24");
  Run(GCE_CMD_ENTER_SEARCH_TEXT);
  EXPECT_EQ(St().inputMode, GCODE_MODE_SEARCH_ENTRY);
  EXPECT_EQ(scr_->inputState, 3);
  EXPECT_EQ(scr_->focus, kEditor);
  FillInputBufferText("4");
  EXPECT_EQ(CommitInput(0, 1), 0);  // the keypad's commit hands the text to the focused editor
  EXPECT_EQ(St().curRowIndex, 0);
  EXPECT_EQ(St().caretPos, 0);
  EXPECT_EQ(St().selStart, 0);
  Run(GCE_CMD_FIND_NEXT);
  EXPECT_EQ(St().curRowIndex, 2);
  EXPECT_EQ(St().caretPos, 1);
  EXPECT_EQ(St().inputMode, GCODE_MODE_FOUND);
  Run(GCE_CMD_FIND_NEXT);  // none after it: the cursor stays
  EXPECT_EQ(St().curRowIndex, 2);
  EXPECT_EQ(St().inputMode, GCODE_MODE_FOUND);
  // An empty entry changes nothing but the selection.
  St().inputMode = GCODE_MODE_SEARCH_ENTRY;
  ResetInputBuffer(-1);
  GCodeEditor_SetSearchText(scr_, Cfg(), reinterpret_cast<uint8_t*>(&St()));
  EXPECT_EQ(St().selStart, -1);
  EXPECT_EQ(St().curRowIndex, 2);
}

// A save that asks for a file: PanelTask hands the cancelled dialog's answer to the editor that
// asked, which ends its wait for the dialog and keeps the edits unwritten.
TEST_F(GCodeCommandsTest, CancelledSaveDialogEndsTheWait) {
  Open(InputEditor());
  Typed("12");
  Run(GCE_CMD_SAVE);
  EXPECT_EQ(St().inputMode, GCODE_MODE_FILE_DIALOG);
  Cancel();
  EXPECT_EQ(St().inputMode, GCODE_MODE_EDIT);
  EXPECT_EQ(St().modified, 1);
  EXPECT_TRUE(fs::is_empty(hd()));
}

}  // namespace
