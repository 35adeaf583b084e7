// The editor's commands: new, open and save through the panel's file dialog, the program
// transfer, paging, the search, the keyboard window and the close.
#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/neighbours.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/logging/file_access.h"
#include "engine/objects/screen_button.h"
#include "engine/special/funckey/fk_exec.h"
#include "engine/special/gcode/gcode_input.h"
#include "engine/special/gcode/gcode_object.h"
#include "engine/special/gcode/gcode_text.h"
#include "engine/special/gcode/gcode_view.h"
#include "kernel_services.h"

namespace {

// The file-request record (a function-key configuration) and the system area's dialog result.
constexpr size_t kSubCode = 40, kFileRecord = 104, kFileRecordBytes = 92, kNameTaken = 364, kReqState = 88;
constexpr size_t SB_FILE_RECORD = 176, SB_NAME = 528, SB_EXT = 1118, SB_FOLDER = 1878;
constexpr uint16_t kBaseScreenKind = 4096, kKeyboardWindow = 8049;
constexpr int kSearchEntryChars = 256;
constexpr uint8_t kInputStateEditor = 3;
constexpr uint8_t kScreenBack = 1, kScreenClose = 3;
constexpr size_t kButtonKind = 48, kButtonWriteDesc = 86;
constexpr uint16_t kNoDesc = 65535;

void Put32(uint8_t* p, size_t off, uint32_t v) { std::memcpy(p + off, &v, 4); }
uint32_t Get32(const uint8_t* p, size_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}

void TakeFocus(const GCodeEditorCfg& c) {
  if (ScrRec* r = GetCurScrRec()) r->focus = r->pressed = c.ObjectIndex();
}

void AskFileDialog(const uint8_t* cfg, GCodeEditorState& st, uint8_t sub, bool saveMode) {
  const GCodeEditorCfg c(cfg);
  st.fileReq[kSubCode] = sub;
  TakeFocus(c);
  if (saveMode) st.prevInputMode = st.inputMode;
  st.inputMode = GCODE_MODE_FILE_DIALOG;
  Put32(st.fileReq, kNameTaken, 0);
  ExecuteFunctionKey(GetCurScrRec(), st.fileReq, st.fileReq + kReqState, 1);
}

void FollowUp(const uint8_t* cfg, uint8_t* state) {
  GCodeEditorState& st = *GCodeSt(state);
  const int32_t f = st.followUp;
  st.followUp = -1;
  if (f == GCE_CMD_CLOSE) CloseGCodeEditor(cfg, state);
  else if (f == GCE_CMD_NEW) ClearGCodeEditor(cfg, st);
}

// The file the dialog opened: its engine-side id, 0 when it names no open file.
FileHandle DialogFile() {
  const uint32_t id = ReadSysWord32(SW_DIALOG_FILE);
  return id && LookupEngineHandle(EngineHandleKind::kFile, id) ? FileHandle(id) : 0;
}

void StartSearchEntry(const uint8_t* cfg, GCodeEditorState& st) {
  TakeFocus(GCodeEditorCfg(cfg));
  StartTextInput(0, "", kSearchEntryChars, 0, -1, -1, -1, 0, 0, 0, 0);
  if (ScrRec* r = GetCurScrRec()) r->inputState = kInputStateEditor;
  st.inputMode = GCODE_MODE_SEARCH_ENTRY;
}

void OpenKeyboardWindow(const uint8_t* cfg, uint8_t* state) {
  const GCodeEditorCfg c(cfg);
  ShowCursor_GCodeEditor(cfg, state);
  TakeFocus(c);
  ScrRec* r = GetCurScrRec();
  const uint8_t* kb = FindScrConfig(kKeyboardWindow);
  if (!r || !kb) return;
  const int32_t x = GcU16(kb, 20), y = r->client.bottom - GcU16(kb, 22);
  StartTextInput(0, nullptr, 0, 0, x, x, y, 0, 0, kKeyboardWindow, 0);
  r->inputState = kInputStateEditor;
  KeepCaretAboveKeyboard_GCodeEditor(cfg, state);
}

}  // namespace

int32_t SaveIfModified_GCodeEditor(const uint8_t* cfg, uint8_t* state) {
  GCodeEditorState& st = *GCodeSt(state);
  if (!st.modified) return 0;
  // The flag stays until a file is written: a cancelled dialog or a failed write keeps the edits.
  if (st.fileReq[gfreq::kFolder] == 0) {
    st.fileReq[kSubCode] = 1;
    TakeFocus(GCodeEditorCfg(cfg));
    st.inputMode = GCODE_MODE_FILE_DIALOG;
    Put32(st.fileReq, kNameTaken, 0);
    ExecuteFunctionKey(GetCurScrRec(), st.fileReq, st.fileReq + kReqState, 1);
    return 2;
  }
  uint8_t* text = nullptr;
  const uint32_t length = GCodeTextFromLines(&text, cfg, st, 1);
  if (text && length > 0 && SaveGCodeFile(st.fileReq, text, length) >= 0) st.modified = 0;
  GCodeFree(text);
  return 1;
}

void GCodeEditor_TakeFileName(const uint8_t* cfg, uint8_t* state, int ok) {
  GCodeEditorState& st = *GCodeSt(state);
  if (!ok) {
    FollowUp(cfg, state);
    if (st.inputMode == GCODE_MODE_FILE_DIALOG) st.inputMode = GCODE_MODE_EDIT;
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
    const uint32_t length = GCodeTextFromLines(&text, cfg, st, 1);
    if (text && length > 0 && FileWrite(file, length, text, PANEL_TASK_ID) == 0) st.modified = 0;
    GCodeFree(text);
    FileClose(file, PANEL_TASK_ID);
    st.inputMode = GCODE_MODE_EDIT;
    FollowUp(cfg, state);
    return;
  }
  const uint32_t size = Get32(st.fileReq, kFileRecord + 4);
  if (size != 0 && size < UINT32_MAX) {
    if (auto* buf = static_cast<uint8_t*>(GCodeAlloc(size_t(size) + 1))) {
      const int32_t got = FileRead(file, size, buf, PANEL_TASK_ID);
      buf[got > 0 ? std::min<uint32_t>(uint32_t(got), size) : 0] = 0;
      if (got > 0) {
        ParseGCodeText(reinterpret_cast<const char*>(buf), cfg, st);
        st.repaint = GCODE_REPAINT_ALL;
        ResetGCodeView(cfg, st);
        SyncVBar_GCodeEditor(cfg, st);
      }
      GCodeFree(buf);
    }
  }
  FileClose(file, PANEL_TASK_ID);
  st.inputMode = GCODE_MODE_EDIT;
}

void CloseGCodeEditor(const uint8_t* cfg, uint8_t* state) {
  GCodeEditorState& st = *GCodeSt(state);
  RemoveAllGCodeLines(st);
  st.curRowIndex = st.topIndex = 0;
  const ScrRec* r = GetCurScrRec();
  const bool base = r && r->config && GcU16(r->config, 0) == kBaseScreenKind;
  uint8_t* button = st.screenButton;
  button[kButtonKind] = base ? kScreenBack : kScreenClose;
  std::memcpy(button + kButtonWriteDesc, &kNoDesc, 2);
  (void)cfg;
  DoObjectScreenAction(button, button + GCODE_SCREEN_BUTTON_BYTES);
}

int GCodeEditor_SetSearchText(ScrRec*, const uint8_t* cfg, uint8_t* state) {
  GCodeEditorState& st = *GCodeSt(state);
  st.selStart = -1;
  char text[INPUT_TEXT_MAX + 1];
  InputBufferText(text);
  if (text[0] == 0) return 0;
  GCodeSearch& s = GCodeSearchRec;
  const size_t n = strnlen(text, 255);
  s.length = n < 255 ? uint32_t(std::min<size_t>(n, GCODE_SEARCH_MAX)) : 0;
  std::memcpy(s.text, text, s.length);
  s.text[s.length] = 0;
  s.row = nullptr;
  s.field = nullptr;
  if (st.inputMode == GCODE_MODE_SEARCH_ENTRY && FindFirst_GCodeEditor(st, s) >= 0) {
    MoveCursorTo_GCodeEditor(st, cfg, s.row, s.field, st.selStart >= 0 ? st.selStart : 0);
    st.repaint = GCODE_REPAINT_ALL;
  }
  return 0;
}

void GCodeEditor_RunCommand(const uint8_t* cfg, uint8_t* state, int32_t code) {
  GCodeEditorState& st = *GCodeSt(state);
  if (code < 0 || code > GCE_CMD_CLOSE || GCodeXferUnderWay(st)) return;
  switch (code) {
    case GCE_CMD_NEW:
      if (SaveIfModified_GCodeEditor(cfg, state) != 2) ClearGCodeEditor(cfg, st);
      SyncVBar_GCodeEditor(cfg, st);
      break;
    case GCE_CMD_OPEN: AskFileDialog(cfg, st, 0, true); break;
    case GCE_CMD_SAVE: SaveIfModified_GCodeEditor(cfg, state); break;
    case GCE_CMD_SAVE_AS: AskFileDialog(cfg, st, 1, true); break;
    case GCE_CMD_READ_FROM_LINK: ReadProgramFromLink_GCodeEditor(cfg, st); break;
    case GCE_CMD_WRITE_TO_LINK: WriteProgramToLink_GCodeEditor(cfg, st); break;
    case GCE_CMD_SHOW_KEYBOARD: OpenKeyboardWindow(cfg, state); break;
    case GCE_CMD_SCROLL_1: Scroll_GCodeEditor(1, cfg, state, 0); break;
    case GCE_CMD_SCROLL_4: Scroll_GCodeEditor(4, cfg, state, 0); break;
    case GCE_CMD_TOP:
    case GCE_CMD_BOTTOM:
      ScrollView_GCodeEditor(st, cfg, code == GCE_CMD_TOP ? 0 : 5);
      PlaceCaret_GCodeEditor(cfg, st, 0);
      st.repaint = GCODE_REPAINT_ALL;
      break;
    case GCE_CMD_ENTER_SEARCH_TEXT: StartSearchEntry(cfg, st); break;
    case GCE_CMD_FIND_NEXT:
      if (FindNext_GCodeEditor(st, GCodeSearchRec) >= 0) {
        MoveCursorTo_GCodeEditor(st, cfg, GCodeSearchRec.row, GCodeSearchRec.field, st.selStart >= 0 ? st.selStart : 0);
        st.repaint |= GCODE_REPAINT_CURSOR;
      }
      st.inputMode = GCODE_MODE_FOUND;
      break;
    case GCE_CMD_CLOSE:
      if (SaveIfModified_GCodeEditor(cfg, state) != 2) CloseGCodeEditor(cfg, state);
      break;
    default: break;
  }
}
