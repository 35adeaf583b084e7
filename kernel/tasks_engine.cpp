// Binding of the panel engine: MainTaskInit and EngineCtx, the engine's tasks created
// suspended, and the extension hooks' start call.
#include <string>
#include <type_traits>

#include "glib_func_table.h"
#include "kernel/clock_input.h"
#include "kernel/links.h"
#include "kernel/nv_data.h"
#include "kernel/project_file.h"
#include "kernel/run_log.h"
#include "kernel/services_misc.h"
#include "kernel/sound_player.h"
#include "kernel/tasks.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace kernel {

// EngineCtx words 37, 97 and 152 are called by the engine although nothing fills them in
// the system; these do nothing and report nothing, so no call ever reaches address 0.
// Word 37 stands in for a font's width measurement: no width.
intptr_t knTextWidthNone(const void*, intptr_t) { return 0; }
// Word 97 draws glyph patterns of kinds other than 1: none is drawn.
intptr_t knDrawPatternNone(intptr_t, intptr_t, const uint8_t*, intptr_t, intptr_t) { return 0; }
// Word 152 gives one DialogTask request its result: 0.
intptr_t knDialogValueNone(intptr_t, void*) { return 0; }

namespace {

static_assert(std::is_same_v<decltype(&knTextWidthNone), EcTextWidthFn>);
static_assert(std::is_same_v<decltype(&knDrawPatternNone), EcPatternDrawFn>);
static_assert(std::is_same_v<decltype(&knDialogValueNone), EcDialogValueFn>);
// The same callback type is declared under two names on the two sides; a change to one alone must
// not compile.
static_assert(std::is_same_v<StationStatusForKernelFn, StationStatusFn>);
static_assert(std::is_same_v<ScannerInputFn, ScannerTextFn>);

template <typename Fn>
uintptr_t Word(Fn* fn) {
  return reinterpret_cast<uintptr_t>(fn);
}

// The shell's file dialog: the fifth argument goes on as its low byte.
intptr_t FileDialogForwarder(intptr_t kind, const char16_t* initial, const char16_t* ext, char16_t* result,
                             intptr_t confirm) {
  // Looked up on each call, so a shell table that is replaced or cleared later takes effect at
  // once, unlike the shell words that BuildEngineCtx copies.
  auto fn = reinterpret_cast<EcFileDialogFn>(ShellCallbacks().word[SCB_SHOW_FILE_DIALOG]);
  // Only the low byte of confirm counts: 0x101 goes on as 1, and 0x100 as 0.
  return fn ? fn(kind, initial, ext, result, confirm & 0xFF) : 2;  // 2: nothing chosen
}

intptr_t BrowseFolderForwarder(intptr_t ignored, char16_t* result) {
  auto fn = reinterpret_cast<EcBrowseFolderFn>(ShellCallbacks().word[SCB_BROWSE_FOLDER]);
  return fn ? fn(ignored, result) : 2;
}

uintptr_t EventWord(plat::Event* e) { return reinterpret_cast<uintptr_t>(e); }

// A slot whose events were not created puts 0 into both words, so CreateTasks decides by its
// CreateSlotEvents calls what the engine sees.
void PutEvents(EngineCtx& ctx, size_t reqWord, size_t ackWord, TaskId id) {
  ctx.word[reqWord] = EventWord(Slot(id).exitReq);
  ctx.word[ackWord] = EventWord(Slot(id).exitAck);
}

// GlibFuncTable words first..last into EngineCtx from word `to` on.
void CopyGlib(EngineCtx& ctx, size_t to, const GlibFuncTable* g, size_t first, size_t last) {
  // Both ends are included: first = 4 and last = 16 copy 13 words, to `to` through `to` + 12.
  // Without a table the whole range becomes 0.
  for (size_t w = first; w <= last; ++w) ctx.word[to + (w - first)] = g ? g->word[w] : 0;
}

// Needs the slot events, the kept shell callbacks and the extension hooks to be in place already,
// since it copies their present values. Words that nothing below fills stay 0.
void BuildEngineCtx(EngineCtx& ctx) {
  const StartState& st = Start();
  const ShellCallbackTable& shell = ShellCallbacks();
  const GlibFuncTable* g = GlibTable();
  ctx = EngineCtx{};

  PutEvents(ctx, EC_PANEL_EXIT_REQ, EC_PANEL_EXIT_ACK, PANEL_TASK_ID);
  PutEvents(ctx, EC_FILE_OP_EXIT_REQ, EC_FILE_OP_EXIT_ACK, FILE_OPERATION_TASK_ID);
  PutEvents(ctx, EC_DIALOG_EXIT_REQ, EC_DIALOG_EXIT_ACK, DIALOG_TASK_ID);
  PutEvents(ctx, EC_SOUND_EXIT_REQ, EC_SOUND_EXIT_ACK, SOUND_TASK_ID);
  PutEvents(ctx, EC_MACRO_EXIT_REQ, EC_MACRO_EXIT_ACK, MACRO_TASK_ID);
  PutEvents(ctx, EC_SCRIPT_EXIT_REQ, EC_SCRIPT_EXIT_ACK, SCRIPT_TASK_ID);
  PutEvents(ctx, EC_SLOT255_EXIT_REQ, EC_SLOT255_EXIT_ACK, 255);  // nothing creates them: 0
  // With flag40 set, `third` chooses between two layouts: set, slot 5 goes into the no-links
  // words; clear, slots 5 and 6 go into their ordinary words. Without flag40 none of these words
  // is filled. CreateTasks creates the events under the same conditions, so change both together.
  if (st.flag40 && st.third) PutEvents(ctx, EC_SLOT5_NO_LINKS_EXIT_REQ, EC_SLOT5_NO_LINKS_EXIT_ACK, 5);
  if (st.flag40 && !st.third) {
    PutEvents(ctx, EC_SLOT5_EXIT_REQ, EC_SLOT5_EXIT_ACK, 5);
    PutEvents(ctx, EC_SLOT6_EXIT_REQ, EC_SLOT6_EXIT_ACK, 6);
  }

  CopyGlib(ctx, EC_GLIB_4_16, g, GLIB_INTERSECT_CLIP_RECT, GLIB_SAVE_PIC2_FILE);
  CopyGlib(ctx, EC_GLIB_19_21, g, GLIB_BIT_BLT_EX1, GLIB_GET_RADIAN);
  CopyGlib(ctx, EC_GLIB_25_32, g, GLIB_NORMALIZE_DEGREE, GLIB_CAL_TT_STR_LEN);
  CopyGlib(ctx, EC_GLIB_34_39, g, GLIB_SET_PTRN_INDX_TBL_OFFSET, GLIB_UNWRITTEN_39);
  // Must follow the copy, which would overwrite it. The stub also steps in when there is no Glib
  // table at all.
  if (!ctx.word[EC_TEXT_WIDTH]) ctx.word[EC_TEXT_WIDTH] = Word(knTextWidthNone);
  CopyGlib(ctx, EC_GLIB_43_57, g, GLIB_DRAW_UNICODE_STR, GLIB_DRAW_CIRCLE);
  CopyGlib(ctx, EC_GLIB_INIT, g, GLIB_INIT_GLIB, GLIB_SET_TT_PTRN);
  CopyGlib(ctx, EC_GLIB_GET_DC, g, GLIB_GET_CURRENT_DC, GLIB_GET_CURRENT_DC);
  CopyGlib(ctx, EC_GLIB_24, g, GLIB_IS_USING_PTRN4_ASCII_STR, GLIB_IS_USING_PTRN4_ASCII_STR);
  CopyGlib(ctx, EC_GLIB_33, g, GLIB_CAL_TT_STR_LEN4_ASCII_STR, GLIB_CAL_TT_STR_LEN4_ASCII_STR);
  CopyGlib(ctx, EC_GLIB_40_42, g, GLIB_DRAW_TT_TEXT4_WIN_H, GLIB_DRAW_TT_TEXT_IN_BOX4_WIN);
  CopyGlib(ctx, EC_GLIB_59_64, g, GLIB_DRAW_LINE_AA, GLIB_DRAW_LINE_FLOAT_AA);
  CopyGlib(ctx, EC_GLIB_65_67, g, GLIB_START_DRAW_LINE_FAST, GLIB_END_DRAW_LINE_FAST);
  CopyGlib(ctx, EC_GLIB_COPY_SCREEN_RECT, g, GLIB_COPY_SCREEN_RECT, GLIB_COPY_SCREEN_RECT);
  ctx.word[EC_PATTERN_DRAW] = Word(knDrawPatternNone);
  ctx.word[EC_DIALOG_VALUE] = Word(knDialogValueNone);

  ctx.word[EC_RESET_TS_INPUT] = Word(knResetTsInput);
  ctx.word[EC_GET_TS_INPUT] = Word(knGetTsInput);
  ctx.word[EC_RESET_KBD_INPUT] = Word(knResetKbdInput);
  ctx.word[EC_ENABLE_KBD_INPUT] = Word(knEnableKbdInput);
  ctx.word[EC_GET_KBD_INPUT] = Word(knGetKbdInput);
  // The flag's address goes in, not its value, so later changes are seen through it; the start
  // state is static and keeps that address valid.
  ctx.word[EC_WINDOW_READY] = reinterpret_cast<uintptr_t>(&Start().windowReady);
  ctx.word[EC_GET_FRAME_WND] = Word(knGetFrameWnd);
  ctx.word[EC_FILE_DIALOG] = Word(FileDialogForwarder);
  ctx.word[EC_BROWSE_FOLDER] = Word(BrowseFolderForwarder);
  ctx.word[EC_PLAY_SOUND] = Word(knPlaySound);
  ctx.word[EC_STOP_SOUND] = Word(knStopSound);
  ctx.word[EC_GET_REC6] = Word(knGetRec6);
  ctx.word[EC_RESIZE_FRAME_WND] = Word(knResizeFrameWnd);
  ctx.word[EC_SAVE_RESTORE_ADDR] = Word(knSaveRestoreAddrSettings);
  ctx.word[EC_RUN_LOG] = Word(knWriteRunLogLine);

  // Each pair is the target word in EngineCtx and the source word in the shell's table. The values
  // are copied now, so a later KeepShellCallbacks does not reach this table.
  const std::pair<size_t, size_t> shellWords[] = {
      {EC_SHELL_0, SCB_DO_NOTHING},       {EC_SHELL_10, SCB_SHOW_UNICODE_EDITOR},
      {EC_SHELL_11, SCB_SHELL_EXECUTE_FILE}, {EC_SHELL_12, SCB_LAUNCH_AND_WAIT},
      {EC_SHELL_5, SCB_RETURN_ZERO},      {EC_SHELL_15, SCB_POST_STOP_APPLICATION},
      {EC_SHELL_3, SCB_CO_INITIALIZE},    {EC_SHELL_4, SCB_RETURN_MINUS_ONE},
      {EC_SHELL_6, SCB_CO_UNINITIALIZE},  {EC_SHELL_17, SCB_POST_OPEN_AND_RUN_APPLICATION},
      {EC_SHELL_43, SCB_RETURN_MINUS_ONE_43}, {EC_SHELL_44, SCB_RETURN_ZERO_44},
  };
  for (auto [to, from] : shellWords) ctx.word[to] = shell.word[from];

  // Without an extension library both words stay 0, rather than pointing at an empty hook table.
  if (st.extension) {
    ctx.word[EC_UD_HOOK_DATA] = reinterpret_cast<uintptr_t>(&Start().udData);
    ctx.word[EC_UD_HOOK_TABLE] = reinterpret_cast<uintptr_t>(&Start().udHooks);
  }
}

void BuildMainTaskInit(MainTaskInit& mi) {
  StartState& st = Start();
  const ProjectFlags& f = Flags();
  mi = MainTaskInit{};
  mi.appData = CurrentProject().Body();
  // The raw address of a vector's storage: the work buffer must have its final size by now and
  // must not be resized while the engine uses it. The same holds for panelNvData below.
  mi.appImage = st.workBuffer.data();
  // Model types 255 and 5 work on the shared non-volatile image, the others on the start's own
  // panel buffer.
  mi.nvData = st.winSys() ? NvImage() : st.panelNvData.data();
  mi.one = 1;
  mi.exitReq = Slot(MAIN_TASK_ID).exitReq;
  mi.exitAck = Slot(MAIN_TASK_ID).exitAck;
  uintptr_t options = 0;
  if (f.newData) options |= MTI_NEW_DATA;
  if (f.clearOpLog) options |= MTI_CLEAR_OP_LOG;
  // MTI_NO_LINKS and MTI_EXTRA_TASKS exclude each other, as `third` is set for one and clear for
  // the other; without flag40 neither is given. For example, newData with flag40 and `third` gives
  // MTI_NEW_DATA | MTI_NO_LINKS.
  if (st.flag40 && st.third) options |= MTI_NO_LINKS;
  if (st.flag40 && !st.third) options |= MTI_EXTRA_TASKS;
  // Narrower than winSys(), which accepts two model types.
  if (st.modelType == kq3::kModelWinSys) options |= MTI_WIN_SYS_255;
  mi.options = options;
  mi.kernelData = KernelFlagPair();
  mi.setDefaultFolder = knSetDefaultFolder;
  mi.messageBox = knMessageBox;
  mi.saveNvData = knSaveNvData;
  mi.openFram = OpenFram;
  mi.closeFram = CloseFram;
  mi.readFram = ReadFram;
  mi.writeFram = WriteFramMirrored;
  mi.copyDefaultFolder = knCopyDefaultFolder;
  mi.mainTaskStarted = &st.mainTaskStarted;
}

}  // namespace

// The engine library from the project folder, else from the program folder.
plat::HMODULE LoadEngineLibrary(const std::u16string& file, std::u16string* path) {
  plat::HMODULE h = LoadNamedLibrary(CurrentProject().folder, file, path);
  // Only a library that was not found leads to the program folder. Any other error ends the
  // search, so a project library that is present but fails to load is reported instead of being
  // replaced by another copy.
  if (h || plat::GetLastError() != plat::ERROR_MOD_NOT_FOUND) return h;
  // The second path is kept apart, so *path still names the project folder in the caller's
  // message, even when the program folder supplied the library.
  std::u16string second;
  h = LoadNamedLibrary(ProgramFolderSetting(), file, &second);
  // Whatever stopped the second attempt, the caller sees the library as not found.
  if (!h) plat::SetLastError(plat::ERROR_MOD_NOT_FOUND);
  return h;
}

// Initialises the engine in two rounds, MainTask first and then the panel tasks, and creates every
// thread suspended, so none runs before its caller resumes it. A failure returns at once and
// leaves what was built in the slots, where ReleaseTasks and ResetSlots clean up.
bool CreateTasks() {
  StartState& st = Start();
  const Project& p = CurrentProject();
  std::u16string name;
  p.View().Text(p.modelInfo + kq3::mi::kEngineName, kq3::mi::kEngineNameUnits - 1, &name);
  const std::u16string file = name + u".dll";

  std::u16string path;
  TaskSlot& engine = Slot(PANEL_TASK_ID);  // the engine library is kept in slot 1
  // This one slot holds the library for all engine tasks, so it is freed once, after all their
  // threads have ended.
  engine.library = LoadEngineLibrary(file, &path);
  if (!engine.library) return FailLoad(path);

  auto initMain = reinterpret_cast<InitDllMainTaskFn>(plat::GetProcAddress(engine.library, "InitDll_MainTask"));
  if (!initMain) return FailInit(file);
  // Must come before BuildMainTaskInit, which copies the event pointers.
  CreateSlotEvents(MAIN_TASK_ID);
  BuildMainTaskInit(st.mainInit);
  st.mainEntries = MainTaskEntries{};
  // Cleared so that the code shown by FailInit comes from the init call and not from an earlier
  // failure.
  plat::SetLastError(plat::ERROR_SUCCESS);
  if (initMain(&st.mainInit, &st.mainEntries) != 0) return FailInit(file);
  // An optional export: an engine without it is accepted and simply gets no range writer.
  if (auto setRanges = reinterpret_cast<SetFramRangeWriterFn>(
          plat::GetProcAddress(engine.library, "PanelRt_SetFramRangeWriter")))
    setRanges(WriteFramRangesMirrored);
  SetStationStatusCallback(st.mainEntries.stationStatus);

  if (!CreateTaskThread(MAIN_TASK_ID, st.mainEntries.mainTask, &ServiceBlock(MAIN_TASK_ID), 1))
    return FailTask(u"Failed to create MainTask thread.");

  auto initPanel = reinterpret_cast<InitDllPanelTaskFn>(plat::GetProcAddress(engine.library, "InitDll_PanelTask"));
  if (!initPanel) return FailInit(file);
  const bool types2555 = st.winSys();
  // The sets nest: types 255 and 5 get dialog and sound events, kModelPanel1 adds itself for sound
  // only, and the script events belong to kModelWinSys alone.
  const bool types25551 = types2555 || st.modelType == kq3::kModelPanel1;
  // All panel events have to exist before BuildEngineCtx, because a slot without them reaches the
  // engine as 0.
  for (TaskId id : {PANEL_TASK_ID, MACRO_TASK_ID, FILE_OPERATION_TASK_ID}) CreateSlotEvents(id);
  // Slots 5 and 6 get only their events here; no thread is created for them in this function.
  if (st.flag40) {
    CreateSlotEvents(5);
    if (!st.third) CreateSlotEvents(6);
  }
  if (types25551) CreateSlotEvents(SOUND_TASK_ID);
  if (types2555) CreateSlotEvents(DIALOG_TASK_ID);
  if (st.modelType == kq3::kModelWinSys) CreateSlotEvents(SCRIPT_TASK_ID);

  // A local table, valid only until this function returns; the events, flags and hook data it
  // points to live longer.
  EngineCtx ctx;
  BuildEngineCtx(ctx);
  st.panelEntries = PanelTaskEntries{};
  plat::SetLastError(plat::ERROR_SUCCESS);
  if (initPanel(&ctx, &st.panelEntries) != 0) return FailInit(file);
  SetScannerTextCallback(st.panelEntries.scannerInput);

  const PanelTaskEntries& e = st.panelEntries;
  // PanelTask differs from the other tasks: it gets no service block and a quantum of 50 instead
  // of 1.
  if (!CreateTaskThread(PANEL_TASK_ID, e.panelTask, nullptr, 50))
    return FailTask(u"Failed to create PanelTask thread.");
  if (!CreateTaskThread(MACRO_TASK_ID, e.macroTask, &ServiceBlock(MACRO_TASK_ID), 1))
    return FailTask(u"Failed to create MacroTask thread.");
  if (!CreateTaskThread(FILE_OPERATION_TASK_ID, e.fileOpTask, &ServiceBlock(FILE_OPERATION_TASK_ID), 1))
    return FailTask(u"Failed to create FileOperationTask thread.");
  // A value that cannot be read counts as no sound. The sound events depend on the model type
  // alone, so the slot may have events but no thread.
  const bool usesSound = p.View().U32(p.record + kq3::rec::kUsesSound).value_or(0) != 0;
  if (usesSound && types25551) {
    if (!CreateTaskThread(SOUND_TASK_ID, e.soundTask, &ServiceBlock(SOUND_TASK_ID), 1))
      return FailTask(u"Failed to create SoundTask thread.");
    st.soundCreated = true;
  }
  // For other model types the test stops at types2555, so the missing task is not a failure.
  if (types2555 && !CreateTaskThread(DIALOG_TASK_ID, e.dialogTask, &ServiceBlock(DIALOG_TASK_ID), 1))
    return FailTask(u"Failed to create DialogTask thread.");
  // The engine supplies no ScriptTask: without a procedure the task is left out.
  if (st.modelType == kq3::kModelWinSys && e.scriptTask &&
      !CreateTaskThread(SCRIPT_TASK_ID, e.scriptTask, &ServiceBlock(SCRIPT_TASK_ID), 1))
    return FailTask(u"Failed to create ScriptTask thread.");

  // Comes last, so the extension is not started when any step above has failed. The engine tasks
  // exist by now but are still suspended.
  if (st.extension && st.udHooks.start) st.udHooks.start(&st.udData);
  return true;
}

}  // namespace kernel
