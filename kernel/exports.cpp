// InitDll_Kernel: fills the runtime program's KernelFuncTable, word by word in table order.
#include "kernel_func_table.h"

#include "kernel/clock_input.h"
#include "kernel/kernel_init.h"
#include "kernel/links.h"
#include "kernel/timer_blocks.h"
#include "kernel/project_file.h"
#include "tavrel/export.h"

namespace {

template <typename Fn>
uintptr_t Word(Fn* fn) {
  return reinterpret_cast<uintptr_t>(fn);
}

struct Entry {
  KernelFuncWord word;
  uintptr_t fn;
};

// Words whose services are still missing are left as the runtime program set them:
// Waiting for the small-services subsystem: KF_GetProgName_KN, KF_GetCompanyName,
//   KF_RunExeDone, KF_Draw, KF_GetZr3FileFilter, KF_CheckPassword, KF_InitGlib,
//   KF_AddUsbScannerInput.
const Entry kEntries[] = {
    {KF_GetModelId, Word(knGetModelId)},
    {KF_DisplayOrientationSwitchable, Word(knDisplayOrientationSwitchable)},
    {KF_IsWindowsSystem, Word(knIsWindowsSystem)},
    {KF_GetModelName, Word(knGetModelName)},
    {KF_QlNeedsSoftKeypad, Word(knQlNeedsSoftKeypad)},
    {KF_Open, Word(knOpen)},
    {KF_DeleteAll, Word(knDeleteAll)},
    {KF_Init, Word(knInit)},
    {KF_CloseThread, Word(knCloseThread)},
    {KF_AddKbdInput, Word(knAddKbdInput)},
    {KF_AddTsInput, Word(knAddTsInput)},
    {KF_GetWndSize, Word(knGetWndSize)},
    {KF_IsEthernet, Word(knIsEthernet)},
    {KF_GetLinkType, Word(knGetLinkType)},
    {KF_GetPlcTypeName, Word(knGetPlcTypeName)},
    {KF_GetPlcDriverFileName, Word(knGetPlcDriverFileName)},
    {KF_GetLinkPort, Word(knGetLinkPort)},
    {KF_GetTotalLinks, Word(knGetTotalLinks)},
    {KF_GetLinkName, Word(knGetLinkName)},
    {KF_GetQDVersion, Word(knGetQDVersion)},
    {KF_GetDefaultFolder, Word(knGetDefaultFolder)},
    {KF_SetLinkPara, Word(knSetLinkPara)},
    {KF_Exit, Word(knExit)},
    {KF_SetQuodrunPath, Word(knSetQuodrunPath)},
    {KF_GetUserPath, Word(knGetUserPath)},
    {KF_SetWindowReady, Word(knSetWindowReady)},
    {KF_InitKernel, Word(knInitKernel)},
    {KF_Run, Word(knRun)},
    {KF_GetLinkPara, Word(knGetLinkPara)},
    {KF_GetOriginalLinkPara, Word(knGetOriginalLinkPara)},
    {KF_DisplayTimerStatistics, Word(knDisplayTimerStatistics)},
    {KF_GetModelInfoPtr, Word(knGetModelInfoPtr)},
};

}  // namespace

// The table address is the runtime program's and is not checked.
TAVREL_EXPORT int InitDll_Kernel(KernelFuncTable* table) {
  for (const Entry& e : kEntries) table->word[e.word] = e.fn;
  return 0;
}
