#pragma once
// KernelFuncTable: the kernel's entry points for the runtime program. The runtime program
// owns the table (zeroed) and InitDll_Kernel writes the listed words; the others keep what
// the runtime program put there and are never called. Each word is one native pointer-width
// word holding a function address; the word numbers are the system's.
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

struct ShellCallbackTable;

enum KernelFuncWord : size_t {
  KF_GetModelId = 0,
  KF_DisplayOrientationSwitchable = 1,
  KF_IsWindowsSystem = 2,
  KF_GetModelName = 3,
  KF_QlNeedsSoftKeypad = 4,
  KF_Open = 5,
  KF_DeleteAll = 6,
  KF_Init = 8,
  KF_CloseThread = 9,
  KF_GetProgName_KN = 11,
  KF_GetCompanyName = 12,
  KF_AddKbdInput = 13,
  KF_AddTsInput = 14,
  KF_GetWndSize = 15,
  KF_IsEthernet = 16,
  KF_GetLinkType = 17,
  KF_GetPlcTypeName = 18,
  KF_GetPlcDriverFileName = 19,
  KF_GetLinkPort = 20,
  KF_GetTotalLinks = 21,
  KF_GetLinkName = 22,
  KF_GetQDVersion = 23,
  KF_GetDefaultFolder = 27,
  KF_SetLinkPara = 31,
  KF_RunExeDone = 32,
  KF_Exit = 33,
  KF_Draw = 34,
  KF_GetZr3FileFilter = 36,
  KF_SetQuodrunPath = 37,
  KF_GetUserPath = 38,
  KF_SetWindowReady = 39,
  KF_InitKernel = 40,
  KF_CheckPassword = 41,
  KF_InitGlib = 42,
  KF_Run = 43,
  KF_GetLinkPara = 44,
  KF_GetOriginalLinkPara = 45,
  KF_AddUsbScannerInput = 48,
  KF_DisplayTimerStatistics = 49,
  KF_GetModelInfoPtr = 50,
  KF_WordCount = 51,
};

struct KernelFuncTable {
  uintptr_t word[KF_WordCount];
};
static_assert(sizeof(KernelFuncTable) == KF_WordCount * sizeof(uintptr_t), "one native word per entry");
static_assert(sizeof(uintptr_t) == sizeof(void (*)()), "a word holds a function address");

// The words InitDll_Kernel never writes.
inline constexpr size_t kKernelFuncUnwritten[] = {7, 10, 24, 25, 26, 28, 29, 30, 35, 46, 47};

// Signatures of the entries, as the runtime program calls them through the table. Text
// getters take the caller's buffer capacity in characters.
namespace kft {
using GetModelId = int (*)();
using DisplayOrientationSwitchable = int (*)();
using IsWindowsSystem = int (*)();
using GetModelName = int (*)(char16_t* buf, int cap);
using QlNeedsSoftKeypad = int (*)();
using Open = int (*)(const char16_t* path);
using DeleteAll = void (*)();
using Init = int (*)(plat::HWND owner, int offlineSimulation, int third);
using CloseThread = void (*)(int immediate);
using GetProgName_KN = int (*)(char16_t* buf, int cap);
using GetCompanyName = int (*)(char16_t* buf, int cap);
using AddKbdInput = void (*)(int32_t type, int32_t key, int32_t ch);
using AddTsInput = void (*)(int32_t type, int32_t x, int32_t y);
using GetWndSize = int (*)(int mode, int* width, int* height);
using IsEthernet = int (*)(int link);
using GetLinkType = int (*)(int link, char16_t* buf, int cap);
using GetPlcTypeName = int (*)(int link, char16_t* buf, int cap);
using GetPlcDriverFileName = const char16_t* (*)(int link);
using GetLinkPort = int (*)(int link);
using GetTotalLinks = int (*)();
using GetLinkName = int (*)(int link, char16_t* buf, int cap);
using GetQDVersion = int (*)(char16_t* buf, int cap);
using GetDefaultFolder = int (*)(char16_t* buf, int cap);
using SetLinkPara = void (*)(int link, int item, int value);
using RunExeDone = int (*)(void* record);
using Exit = void (*)();
using Draw = int (*)(int32_t left, int32_t top, int32_t right, int32_t bottom);
using GetZr3FileFilter = const char16_t* (*)();
using SetQuodrunPath = void (*)(const char16_t* folder);
using GetUserPath = int (*)(char16_t* buf, int cap);
using SetWindowReady = void (*)(int flag);
using InitKernel = int (*)(const ShellCallbackTable* table);
using CheckPassword = int (*)(const char16_t* text);
using InitGlib = intptr_t (*)(plat::HWND frame);
using Run = void (*)();
using GetLinkPara = int (*)(int link, int item);
using GetOriginalLinkPara = int (*)(int link, int item);
using AddUsbScannerInput = intptr_t (*)(intptr_t a, intptr_t b, intptr_t c);
using DisplayTimerStatistics = intptr_t (*)(intptr_t value);
using GetModelInfoPtr = const void* (*)();
}  // namespace kft

// Reads a word back as its entry point.
template <typename Fn>
Fn KernelEntry(const KernelFuncTable& t, KernelFuncWord w) {
  return reinterpret_cast<Fn>(t.word[w]);
}

// The kernel's one initialisation export, as the runtime program binds it by name.
using InitDllKernelFn = int (*)(KernelFuncTable* table);
