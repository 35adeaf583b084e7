#pragma once
// The services the kernel and the engine call back: ShellCallbackTable, filled by the
// start-up dialog and handed to knInitKernel.
#include <cstdint>

#include "shell_callbacks.h"

namespace shell {

void FillShellCallbacks(ShellCallbackTable& table);

// Word 7 and word 8 (file_dialog.cpp).
intptr_t ShowFileDialog(intptr_t kind, const char16_t* initial, const char16_t* ext, char16_t* result,
                        intptr_t confirm);
intptr_t BrowseFolder(intptr_t ignored, char16_t* result);
// Words 11-13 (program_launch.cpp).
void ShellExecuteFile(const char16_t* path);
void ShellExecuteFileA(const uint8_t* record);
intptr_t LaunchAndWait(const char16_t* path, uintptr_t* record);
// Ends the waits of LaunchAndWait without touching their records (the run that asked for them
// stops); the programs go on.
void EndProgramWaits();

}  // namespace shell
