// DialogTask: one request per 250 ms, each answered by posting the record back.
#include "engine/core/dialog_task.h"

#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/sound_task.h"
#include "engine/core/sys_area.h"
#include "engine/logging/file_access.h"
#include "msg_id.h"
#include "platform/msgbox.h"

namespace {

using GetFrameWndFn = plat::HWND (*)();
using ShowUnicodeEditorFn = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                         intptr_t);

constexpr uint32_t DIALOG_PASS_UNITS = 50;  // 250 ms in 5 ms units
constexpr uint32_t REPLY_RETRY_MS = 50;
constexpr size_t SYS_BYTE_FILTER = 1118;   // three 8-bit characters
constexpr size_t SYS_BYTE_PATH8 = 184;     // words 92-132
constexpr size_t SYS_BYTE_NAME8 = 528, DLG_NAME8_BYTES = 66;
constexpr size_t SYS_BYTE_FOLDER8 = 1878, DLG_FOLDER8_BYTES = 82;
static_assert(DLG_FOLDER8_BYTES <= DLG_PATH8_MAX_CHARS + 1 && DLG_NAME8_BYTES <= DLG_PATH8_MAX_CHARS + 1);
constexpr size_t SW_DIALOG_BUFFER_SIZE = 262;  // 262-263: bytes

DialogFileOpenFn gFileOpen = DialogFileOpen;

// The dialog text buffer the function keys allocated, and its size in characters.
char16_t* DialogTextBuffer(size_t* chars) {
  size_t bytes = 0;
  auto* buf = static_cast<char16_t*>(
      SysHandleBuffer(SW_DIALOG_BUFFER, EngineHandleKind::kDialogTextBuffer, SW_DIALOG_BUFFER_SIZE, 1, &bytes));
  *chars = bytes / sizeof(char16_t);
  return *chars ? buf : nullptr;
}

int FileOpenModeOf(uint16_t kind) {
  switch (kind) {
    case 2: case 28: return 0;
    case 3: return 1;
    case 4: return 2;
    default: return -1;
  }
}

// An 8-bit text into the system bytes at `at`: '?' for every character above 0x7F, cut to
// `maxChars`, then a 0.
void StoreText8(size_t at, const char16_t* text, size_t chars, size_t maxChars) {
  uint8_t out[DLG_PATH8_MAX_CHARS + 1];
  size_t n = 0;
  while (n < maxChars && n < chars && text[n] != 0) {
    out[n] = text[n] < 0x80 ? static_cast<uint8_t>(text[n]) : '?';
    ++n;
  }
  out[n++] = 0;
  WriteSysBytes(at, out, n);
}

void StorePath8(const char16_t* path, size_t chars) {
  StoreText8(SYS_BYTE_PATH8, path, chars, DLG_PATH8_MAX_CHARS);
}

// The chosen file's folder (without its last separator) and its name without the extension,
// which the G-code editors join again to save. A part too long for its bytes is left empty, so
// that an editor asks again rather than writing to a cut path.
void StoreFolderAndName(const char16_t* path, size_t chars) {
  size_t len = 0;
  while (len < chars && path[len] != 0) ++len;
  size_t nameAt = len;
  while (nameAt > 0 && path[nameAt - 1] != u'\\' && path[nameAt - 1] != u'/') --nameAt;
  size_t nameEnd = len;
  for (size_t i = len; i > nameAt; --i)
    if (path[i - 1] == u'.') {
      nameEnd = i - 1;
      break;
    }
  const size_t folderLen = nameAt > 0 ? nameAt - 1 : 0;
  const size_t nameLen = nameEnd - nameAt;
  StoreText8(SYS_BYTE_FOLDER8, path, folderLen < DLG_FOLDER8_BYTES ? folderLen : 0, DLG_FOLDER8_BYTES - 1);
  StoreText8(SYS_BYTE_NAME8, path + nameAt, nameLen < DLG_NAME8_BYTES ? nameLen : 0, DLG_NAME8_BYTES - 1);
}

void ServeFileDialog(DlgFileMsg* m) {
  size_t chars = 0;
  char16_t* buf = DialogTextBuffer(&chars);
  auto dialog = EngineFn<EcFileDialogFn>(Engine.fileDialog);
  if (!buf || !dialog) {  // no buffer to answer into: nothing can be chosen
    m->result = 2;
    return;
  }
  buf[chars - 1] = 0;  // the shell reads the default name up to its end
  char16_t ext[4] = {ReadSysByte(SYS_BYTE_FILTER), ReadSysByte(SYS_BYTE_FILTER + 1),
                     ReadSysByte(SYS_BYTE_FILTER + 2), 0};
  m->result = dialog(m->kind, buf, ext, buf, m->storage);
  buf[chars - 1] = 0;
  if (m->result != 1) return;
  int mode = FileOpenModeOf(m->kind);
  if (mode >= 0) {
    uint32_t size = 0;
    const uintptr_t file = gFileOpen ? gFileOpen(buf, mode, &size) : 0;
    if (file && WriteSysWord32(SW_DIALOG_FILE, static_cast<uint32_t>(file))) {
      WriteSysWord32(SW_DIALOG_FILE + 2, size);
    } else {
      ClearSysHandleWord(SW_DIALOG_FILE);
    }
  }
  StorePath8(buf, chars);
  StoreFolderAndName(buf, chars);
}

}  // namespace

void SetDialogFileOpen(DialogFileOpenFn fn) { gFileOpen = fn; }

bool ServeDialogRecord(void* rec) {
  switch (MsgIdOf(rec)) {
    case MSG_DLG_MSGBOX: {
      auto* m = static_cast<DlgMsgBoxMsg*>(rec);
      auto frame = EngineFn<GetFrameWndFn>(Engine.knGetFrameWnd);
      m->answer = plat::MessageBox(frame ? frame() : nullptr, m->text ? m->text : u"",
                                   m->caption ? m->caption : u"", static_cast<unsigned>(m->flags));
      return true;
    }
    case MSG_DLG_FILE:
      ServeFileDialog(static_cast<DlgFileMsg*>(rec));
      return true;
    case MSG_DLG_INPUT: {
      auto* m = static_cast<DlgInputMsg*>(rec);
      auto editor = EngineFn<ShowUnicodeEditorFn>(Engine.showUnicodeEditor);
      m->result = editor ? editor(static_cast<intptr_t>(m->arg4), m->arg12, reinterpret_cast<intptr_t>(m->text),
                                  m->arg14, m->byte9, static_cast<intptr_t>(m->arg5),
                                  static_cast<intptr_t>(m->arg6), static_cast<intptr_t>(m->arg7))
                         : -1;
      return true;
    }
    case MSG_DLG_FOLDER: {
      auto* m = static_cast<DlgFolderMsg*>(rec);
      size_t chars = 0;
      char16_t* buf = DialogTextBuffer(&chars);
      auto browse = EngineFn<EcBrowseFolderFn>(Engine.browseFolder);
      m->result = buf && browse ? browse(static_cast<intptr_t>(m->arg), buf) : 2;
      if (buf) buf[chars - 1] = 0;
      return true;
    }
    case MSG_DLG_CALLBACK_277: {
      auto* m = static_cast<DlgDateMsg*>(rec);
      auto value = EngineFn<EcDialogValueFn>(Engine.dialogValue);
      m->result = value ? value(static_cast<intptr_t>(m->kind), m->values) : 0;
      return true;
    }
    default:
      return false;
  }
}

uint32_t DialogTask(void*) {
  SetTaskStopEvent(Engine.dialogExitReq);
  if (!WaitForStartMail(DIALOG_TASK_ID, reinterpret_cast<plat::Event*>(Engine.dialogExitReq))) {
    TaskExitRequested(Engine.dialogExitReq, Engine.dialogExitAck);
    return 0;
  }
  for (;;) {
    if (TaskExitRequested(Engine.dialogExitReq, Engine.dialogExitAck)) return 0;
    if (void* rec = KernelServices.acceptMsg(KernelServices.msgQueues[DIALOG_TASK_ID])) {
      if (ServeDialogRecord(rec))
        PostMsgRetry(static_cast<TaskId>(MsgWord(rec, 1)), rec, REPLY_RETRY_MS);
    }
    KernelServices.delay(DIALOG_PASS_UNITS);
  }
}
