#pragma once
// The kernel's small services: the shell's callbacks as the kernel keeps them, the frame
// window, the kernel's message boxes, the flag pair handed to the engine, the program
// arguments, the paint request, the return path of launched programs, scanner input, the
// graphics mode set-up, the password check and the product identity texts.
#include <cstdint>
#include <string>

#include "glib_func_table.h"
#include "platform/types.h"
#include "shell_callbacks.h"
#include "setup_code.h"
#include "tavrel/export.h"

namespace kernel {

// knInitKernel keeps the copied words here (null clears them).
void KeepShellCallbacks(const ShellCallbackTable* table);
const ShellCallbackTable& ShellCallbacks();
GlibFuncTable* GlibTable();

// A kernel message box owned by the frame window; when the box cannot be shown with that
// owner, it is shown again without one. Caption: the program title unless given.
int KernelBox(std::u16string_view text, unsigned flags, std::u16string_view caption = {});
// An operator question: the same, topmost and set to the foreground.
int KernelQuestion(std::u16string_view text, unsigned flags);

// Bytes handed to the engine (MainTaskInit word 8): 0 link-error pop-ups allowed, 1 the
// sound-started flag. Both 1 at load.
uint8_t* KernelFlagPair();

// The program-argument bytes of knInitProgramArgs.
struct ProgramArgs {
  uint8_t first = 0, second = 0, third = 0;
  bool BothSet() const { return second != 0 && third != 0; }
};
const ProgramArgs& ProgramArguments();
// The kernel's registry path (knInitProgramArgs may switch it).
const std::u16string& KernelRegistryPath();

// Whether PanelTask runs: knRun sets it once PanelTask is resumed, knCloseThread clears it
// before PanelTask is stopped. knDraw does not wait while it is clear.
void SetPanelTaskRunning(bool running);

// The engine's scanner-text callback (PanelTaskEntries word 11), kept by knInit.
using ScannerTextFn = intptr_t (*)(intptr_t a, intptr_t b, intptr_t c);
void SetScannerTextCallback(ScannerTextFn fn);

// knResizeFrameWnd's geometry: the size the frame window must get, or false when it keeps
// its size. Orientation mode 2 only.
bool FrameResizeTarget(bool portrait, int32_t clientWidth, int32_t clientHeight, int32_t modelWidth,
                       int32_t modelHeight, int32_t* newWidth, int32_t* newHeight);

}  // namespace kernel

// Exports.
TAVREL_EXPORT int knInitProgramArgs(uint8_t first, uint8_t second, uint8_t third);
TAVREL_EXPORT plat::HWND knGetFrameWnd();
TAVREL_EXPORT intptr_t knInitGlib(plat::HWND frame);
TAVREL_EXPORT int knDraw(int32_t left, int32_t top, int32_t right, int32_t bottom);
TAVREL_EXPORT int knRunExeDone(void* record);
TAVREL_EXPORT intptr_t knAddUsbScannerInput(intptr_t a, intptr_t b, intptr_t c);
TAVREL_EXPORT void knPopUpCommErrMsg(int flag);
TAVREL_EXPORT int knCheckPassword(const char16_t* text);
// Text getters take the caller's capacity in characters (terminator included), copy what
// fits, always terminate, and return the whole length (0 for a null buffer).
TAVREL_EXPORT int knGetProgName_KN(char16_t* buf, int cap);
TAVREL_EXPORT int knGetCompanyName(char16_t* buf, int cap);
TAVREL_EXPORT const char16_t* knGetZr3FileFilter();

// Handed to the engine (EngineCtx, MainTaskInit), not named exports.
int knResizeFrameWnd(int mode);
int knMessageBox(const char16_t* text, const char16_t* caption, unsigned flags);
int knGetRec6(int index, uint8_t* out6);
// text: 21 UTF-16 units; bytes: 10 bytes.
int knSaveRestoreAddrSettings(int mode, uint32_t* value, char16_t* text, uint8_t* bytes);
