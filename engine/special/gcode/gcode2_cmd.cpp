// The second G-code editor's commands: new, open and save through the panel's file dialog, the
// program check, the keyboard window, paging, the search entry and the close.
#include "engine/special/gcode/gcode2_cmd.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/logging/file_access.h"
#include "engine/objects/screen_button.h"
#include "engine/special/funckey/fk_exec.h"
#include "engine/special/gcode/gcode2_config.h"
#include "engine/special/gcode/gcode2_rules.h"
#include "engine/special/gcode/gcode_input.h"
#include "engine/special/gcode/gcode_text.h"
#include "kernel_services.h"

namespace {

// The file-request record (a function-key configuration) and the system area's dialog result.
constexpr size_t kSubCode = 40, kFileRecord = 104, kFileRecordBytes = 92, kNameTaken = 364, kReqState = 88;
constexpr size_t SB_FILE_RECORD = 176, SB_NAME = 528, SB_EXT = 1118, SB_FOLDER = 1878;
constexpr uint16_t kBaseScreenKind = 4096, kKeyboardWindow = 8049;
constexpr uint8_t kInputStateEditor = 3;
constexpr uint8_t kScreenBack = 1, kScreenClose = 3;
constexpr size_t kButtonKind = 48, kButtonWriteDesc = 86;
constexpr uint16_t kNoDesc = 65535;
constexpr uint16_t kWideEntryOption = 0x10;
// Code 6 runs nothing in the first form; here it checks the program.
constexpr int32_t kCmdCheck = GCE_CMD_NONE;
constexpr int32_t kScrollTop = 0, kScrollPageUp = 1, kScrollPageDown = 4, kScrollLastPage = 5;

void Put32(uint8_t* p, size_t off, uint32_t v) { std::memcpy(p + off, &v, 4); }
uint32_t Get32(const uint8_t* p, size_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}

void TakeFocus(const uint8_t* cfg) {
  if (ScrRec* r = GetCurScrRec()) r->focus = r->pressed = GCodeEditor2Cfg(cfg).ObjectIndex();
}

void RunFileDialog(GCodeEditor2State& st) {
  ExecuteFunctionKey(GetCurScrRec(), st.fileReq, st.fileReq + kReqState, 1);
}

void AskFileDialog(const uint8_t* cfg, GCodeEditor2State& st, uint8_t sub) {
  TextListRec& p = st.program;
  st.fileReq[kSubCode] = sub;
  TakeFocus(cfg);
  p.prevInputMode = p.inputMode;
  p.inputMode = GCODE_MODE_FILE_DIALOG;
  if (sub == 0) Put32(st.fileReq, kNameTaken, 0);
  RunFileDialog(st);
}

// The file the dialog opened: its engine-side id, 0 when it names no open file.
FileHandle DialogFile() {
  const uint32_t id = ReadSysWord32(SW_DIALOG_FILE);
  return id && LookupEngineHandle(EngineHandleKind::kFile, id) ? FileHandle(id) : 0;
}

void CheckProgram(const uint8_t* cfg, GCodeEditor2State& st) {
  int32_t row = 0, pos = 0;
  if (CheckGCodeProgram2(cfg, st, &row, &pos) == GCODE2_GOOD) return;
  TextLineNode* line = ListNth(st.program.firstLine, row);
  if (!line) return;
  // A position past the last character puts the caret at the line's end.
  MoveCaretTo2(cfg, st, line, ListNth(line->first, pos), 1);
  st.program.repaint = GCODE_REPAINT_ALL;
}

void OpenKeyboardWindow(const uint8_t* cfg, uint8_t* state) {
  GCodeEditor2State& st = *GCode2St(state);
  KeepCaretVisible2(cfg, st);
  TakeFocus(cfg);
  ScrRec* r = GetCurScrRec();
  const uint8_t* kb = FindScrConfig(kKeyboardWindow);
  if (!r || !kb) return;
  const int32_t x = GcU16(kb, 20), y = r->client.bottom - GcU16(kb, 22);
  StartTextInput(0, nullptr, 0, 0, x, x, y, 0, 0, kKeyboardWindow, 0);
  r->inputState = kInputStateEditor;
  KeepCaretAboveKeyboard_GCodeEditor2(cfg, state);
}

void StartSearchEntry(const uint8_t* cfg, GCodeEditor2State& st) {
  TakeFocus(cfg);
  const int wide = (GCodeEditor2Cfg(cfg).TextOptions() & kWideEntryOption) ? 1 : 0;
  const void* empty = wide ? static_cast<const void*>(u"") : static_cast<const void*>("");
  StartTextInput(0, empty, int(GCODE2_SEARCH_MAX), 0, -1, -1, -1, wide, 0, 0, 0);
  if (ScrRec* r = GetCurScrRec()) r->inputState = kInputStateEditor;
  TextListRec& p = st.program;
  p.prevInputMode = p.inputMode;
  p.inputMode = GCODE_MODE_SEARCH_ENTRY;
  p.repaint |= GCODE_REPAINT_CURSOR;
}

// A closing follow-up left by a save that needed the dialog; 1 when the editor was closed.
int RunFollowUp(const uint8_t* cfg, uint8_t* state, bool cancelled) {
  GCodeEditor2State& st = *GCode2St(state);
  const int32_t f = st.followUp;
  st.followUp = -1;
  if (f == GCE_CMD_CLOSE) {
    CloseGCodeEditor2(cfg, state);
    return 1;
  }
  if (cancelled && f == GCE_CMD_NEW) ClearGCodeEditor2(cfg, st);
  return 0;
}

}  // namespace

int32_t SaveIfModified_GCodeEditor2(const uint8_t* cfg, uint8_t* state) {
  GCodeEditor2State& st = *GCode2St(state);
  TextListRec& p = st.program;
  if (!p.modified) return 1;
  // The flag stays until a file is written: a cancelled dialog or a failed write keeps the edits.
  if (st.fileReq[gfreq::kFolder] == 0) {
    st.fileReq[kSubCode] = 1;
    TakeFocus(cfg);
    Put32(st.fileReq, kNameTaken, 0);
    p.inputMode = GCODE_MODE_FILE_DIALOG;
    RunFileDialog(st);
    return 2;
  }
  uint8_t* text = nullptr;
  const uint32_t length = GCodeTextFromLines2(cfg, st, &text, 1);
  if (text && length > 0 && SaveGCodeFile(st.fileReq, text, length) >= 0) p.modified = 0;
  GCodeFree(text);
  return 1;
}

void CloseGCodeEditor2(const uint8_t* cfg, uint8_t* state) {
  GCodeEditor2State& st = *GCode2St(state);
  FreeGCodeEditor2Lines(cfg, st);
  const ScrRec* r = GetCurScrRec();
  const bool base = r && r->config && GcU16(r->config, 0) == kBaseScreenKind;
  uint8_t* button = st.screenButton;
  button[kButtonKind] = base ? kScreenBack : kScreenClose;
  std::memcpy(button + kButtonWriteDesc, &kNoDesc, 2);
  DoObjectScreenAction(button, button + GCODE_SCREEN_BUTTON_BYTES);
}

void GCodeEditor2_TakeFileName(const uint8_t* cfg, uint8_t* state, int ok) {
  GCodeEditor2State& st = *GCode2St(state);
  TextListRec& p = st.program;
  if (!ok) {
    if (RunFollowUp(cfg, state, true)) return;
    if (p.inputMode == GCODE_MODE_FILE_DIALOG) p.inputMode = GCODE_MODE_EDIT;
    return;
  }
  const uint8_t sub = st.fileReq[kSubCode];
  if (sub > 1) return;
  // The id is read whole before the record's copy drops its upper half.
  const FileHandle file = DialogFile();
  ReadSysBytes(SB_FILE_RECORD, st.fileReq + kFileRecord, kFileRecordBytes);
  st.fileReq[kFileRecord + 2] = st.fileReq[kFileRecord + 3] = 0;
  ReadSysBytes(SB_FOLDER, st.fileReq + gfreq::kFolder, gfreq::kFolderSize);
  ReadSysBytes(SB_NAME, st.fileReq + gfreq::kName, gfreq::kNameSize);
  ReadSysBytes(SB_EXT, st.fileReq + gfreq::kExt, gfreq::kExtSize);
  st.fileReq[gfreq::kFolder + gfreq::kFolderSize - 1] = 0;
  st.fileReq[gfreq::kName + gfreq::kNameSize - 1] = 0;
  st.fileReq[gfreq::kExt + gfreq::kExtSize - 1] = 0;
  Put32(st.fileReq, kNameTaken, 1);
  if (!file) return;
  if (sub == 1) {
    uint8_t* text = nullptr;
    const uint32_t length = GCodeTextFromLines2(cfg, st, &text, 1);
    if (text && length > 0 && FileWrite(file, length, text, PANEL_TASK_ID) == 0) p.modified = 0;
    GCodeFree(text);
    FileClose(file, PANEL_TASK_ID);
    p.inputMode = GCODE_MODE_EDIT;
    RunFollowUp(cfg, state, false);
    return;
  }
  const uint32_t size = Get32(st.fileReq, kFileRecord + 4);
  if (size != 0 && size < UINT32_MAX) {
    if (auto* buf = static_cast<uint8_t*>(GCodeAlloc(size_t(size) + 1))) {
      const int32_t got = FileRead(file, size, buf, PANEL_TASK_ID);
      buf[got > 0 ? std::min<uint32_t>(uint32_t(got), size) : 0] = 0;
      const auto* text = reinterpret_cast<const char*>(buf);
      // A file without the header line leaves the text and its modified mark alone: the
      // edits on screen must not lose the mark that makes New save them.
      if (std::strncmp(text, GCODE_HEADER_LINE, GCODE_HEADER_CHARS) == 0) {
        ParseGCodeTextWithHeader2(cfg, st, text);
        ResetGCodeEditor2View(cfg, st);
      }
      GCodeFree(buf);
    }
  }
  FileClose(file, PANEL_TASK_ID);
  p.inputMode = GCODE_MODE_EDIT;
}

int GCodeEditor2_SetSearchText(ScrRec*, const uint8_t* cfg, uint8_t* state) {
  GCodeEditor2State& st = *GCode2St(state);
  char text[INPUT_TEXT_MAX + 1];
  InputBufferText(text);
  if (text[0] == 0) return 0;
  GCodeSearch2& s = GCodeSearch2Rec;
  SetGCodeSearchText2(s, text);
  if (st.program.inputMode == GCODE_MODE_SEARCH_ENTRY && FindFirst_GCodeEditor2(st.program, s) >= 0) {
    MoveCaretTo2(cfg, st, s.line, s.last, 1);
    st.program.repaint = GCODE_REPAINT_ALL;
  }
  return 0;
}

void GCodeEditor2_RunCommand(const uint8_t* cfg, uint8_t* state, int32_t code) {
  GCodeEditor2State& st = *GCode2St(state);
  if (code < 0 || code > GCE_CMD_CLOSE || GCodeXfer2UnderWay(st)) return;
  switch (code) {
    case GCE_CMD_NEW:
      if (SaveIfModified_GCodeEditor2(cfg, state) != 2) ClearGCodeEditor2(cfg, st);
      break;
    case GCE_CMD_OPEN: AskFileDialog(cfg, st, 0); break;
    case GCE_CMD_SAVE: SaveIfModified_GCodeEditor2(cfg, state); break;
    case GCE_CMD_SAVE_AS: AskFileDialog(cfg, st, 1); break;
    case GCE_CMD_READ_FROM_LINK: ReadProgramFromLink_GCodeEditor2(cfg, st); break;
    case GCE_CMD_WRITE_TO_LINK: WriteProgramToLink_GCodeEditor2(cfg, st); break;
    case kCmdCheck: CheckProgram(cfg, st); break;
    case GCE_CMD_SHOW_KEYBOARD: OpenKeyboardWindow(cfg, state); break;
    case GCE_CMD_SCROLL_1: Scroll_GCodeEditor2(kScrollPageUp, cfg, state, 0); break;
    case GCE_CMD_SCROLL_4: Scroll_GCodeEditor2(kScrollPageDown, cfg, state, 0); break;
    case GCE_CMD_TOP: Scroll_GCodeEditor2(kScrollTop, cfg, state, 0); break;
    case GCE_CMD_BOTTOM: Scroll_GCodeEditor2(kScrollLastPage, cfg, state, 0); break;
    case GCE_CMD_ENTER_SEARCH_TEXT: StartSearchEntry(cfg, st); break;
    case GCE_CMD_FIND_NEXT:
      if (FindNext_GCodeEditor2(st.program, GCodeSearch2Rec) >= 0) {
        MoveCaretTo2(cfg, st, GCodeSearch2Rec.line, GCodeSearch2Rec.last, 1);
        st.program.repaint |= GCODE_REPAINT_CURSOR;
      }
      st.program.inputMode = GCODE_MODE_FOUND;
      break;
    case GCE_CMD_CLOSE:
      if (SaveIfModified_GCodeEditor2(cfg, state) != 2) CloseGCodeEditor2(cfg, state);
      break;
    default: break;
  }
}
