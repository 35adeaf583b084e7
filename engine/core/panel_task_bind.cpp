// The engine's second binding: InitDll_PanelTask copies the EngineCtx words it reads into the
// engine's own pointers and hands the kernel the other tasks' procedures.
#include <atomic>
#include <cstddef>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/dialog_task.h"
#include "engine/core/key_routing.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/sound_task.h"
#include "engine/logging/file_action.h"
#include "engine/text/device_text.h"
#include "msg_id.h"
#include "engine/core/engine_exports.h"

namespace {

// The one scanner record: PanelTask sets `busy` back to 0 once it has taken the text.
struct ScannerRecord {
  uint32_t msgId;
  uint32_t two;
  uint32_t one;
  uint32_t count;
  char16_t text[1024];
  std::atomic<uint32_t> busy;
};
ScannerRecord scanner{};
static_assert(offsetof(ScannerRecord, busy) == SCANNER_BUSY_OFFSET && sizeof(std::atomic<uint32_t>) == 4);

intptr_t Identity(intptr_t v) { return v; }

int AsciiUsesPatterns() {
  auto f = EngineFn<int (*)()>(Engine.gqIsUsingPtrn4AsciiStr);
  return f ? f() : 1;
}

// Prints (26) and camera pictures (70) go to the runtime program's shell word 5, read at each
// call as the document viewer's call reads it.
int ShellMedia(int code, const void* a, const void* b, uintptr_t c) {
  auto f = EngineFn<intptr_t (*)(intptr_t, const void*, const void*, intptr_t)>(Engine.shellWord5);
  return f ? int(f(code, a, b, intptr_t(c))) : 0;
}

}  // namespace

// A text that arrives while the record is still busy is dropped (result 0): the record may
// not change until PanelTask has taken the previous one, and the shell's delivery thread must
// not block.
intptr_t PostScannerInput(intptr_t count, intptr_t text, intptr_t) {
  uint32_t idle = 0;
  if (!scanner.busy.compare_exchange_strong(idle, 1)) return 0;
  scanner.msgId = MSG_SCANNER_INPUT;
  scanner.two = 2;
  scanner.one = 1;
  scanner.count = static_cast<uint32_t>(count < 0 ? 0 : (count > 1024 ? 1024 : count));
  std::memset(scanner.text, 0, sizeof scanner.text);
  // Only the characters counted are read: the caller's buffer need not be the record's size.
  if (text) std::memcpy(scanner.text, reinterpret_cast<const void*>(text), scanner.count * sizeof(char16_t));
  const int posted = PostMsg(PANEL_TASK_ID, &scanner);
  if (!posted) scanner.busy.store(0);
  return posted;
}

// PanelTask's side of the scanner record.
uint32_t* ScannerBusyFlag() { return reinterpret_cast<uint32_t*>(&scanner.busy); }

TAVREL_EXPORT int InitDll_PanelTask(EngineCtx* ctx, PanelTaskEntries* entries) {
  if (ctx)
    for (const EngineCtxCopy& c : kEngineCtxCopies) Engine.*c.field = ctx->word[c.word];
  SetEngineRunLog(ctx ? EngineFn<EcRunLogFn>(ctx->word[EC_RUN_LOG]) : nullptr);
  if (auto f = EngineFn<void (*)(int32_t)>(Engine.gqSetPtrnIndxTblOffset)) f(0);
  SetAsciiGlyphPatternQuery(Engine.gqIsUsingPtrn4AsciiStr ? AsciiUsesPatterns : nullptr);
  SetShellMediaEntry(ShellMedia);
  if (entries) {
    PanelTaskEntries& e = *entries;
    e.panelTask = PanelTask;
    e.macroTask = MacroTask;
    e.fileOpTask = FileOperationTask;
    e.dialogTask = DialogTask;
    e.identity = reinterpret_cast<uintptr_t>(&Identity);
    e.soundTask = SoundTask;
    e.zero10 = 0;
    e.scannerInput = PostScannerInput;
    for (uintptr_t& z : e.zero) z = 0;
  }
  return 0;
}
