// InitDll_Kernel: fills the runtime program's KernelFuncTable, word by word in table order.
#include "kernel_func_table.h"

#include "kernel/clock_input.h"
#include "kernel/kernel_init.h"
#include "kernel/links.h"
#include "kernel/project_file.h"
#include "kernel/services_misc.h"
#include "kernel/timer_blocks.h"
#include "tavrel/export.h"

namespace {

// The entry as a word; Fn is the table's signature for the word, so an entry point whose
// signature differs from the one the runtime program calls does not compile.
template <typename Fn>
uintptr_t Word(Fn fn) {
  return reinterpret_cast<uintptr_t>(fn);
}

struct Entry {
  KernelFuncWord word;
  uintptr_t fn;
};

// Every listed word, in table order; the unlisted words keep what the runtime program set.
const Entry kEntries[] = {
    {KF_GetModelId, Word<kft::GetModelId>(knGetModelId)},
    {KF_DisplayOrientationSwitchable, Word<kft::DisplayOrientationSwitchable>(knDisplayOrientationSwitchable)},
    {KF_IsWindowsSystem, Word<kft::IsWindowsSystem>(knIsWindowsSystem)},
    {KF_GetModelName, Word<kft::GetModelName>(knGetModelName)},
    {KF_QlNeedsSoftKeypad, Word<kft::QlNeedsSoftKeypad>(knQlNeedsSoftKeypad)},
    {KF_Open, Word<kft::Open>(knOpen)},
    {KF_DeleteAll, Word<kft::DeleteAll>(knDeleteAll)},
    {KF_Init, Word<kft::Init>(knInit)},
    {KF_CloseThread, Word<kft::CloseThread>(knCloseThread)},
    {KF_GetProgName_KN, Word<kft::GetProgName_KN>(knGetProgName_KN)},
    {KF_GetCompanyName, Word<kft::GetCompanyName>(knGetCompanyName)},
    {KF_AddKbdInput, Word<kft::AddKbdInput>(knAddKbdInput)},
    {KF_AddTsInput, Word<kft::AddTsInput>(knAddTsInput)},
    {KF_GetWndSize, Word<kft::GetWndSize>(knGetWndSize)},
    {KF_IsEthernet, Word<kft::IsEthernet>(knIsEthernet)},
    {KF_GetLinkType, Word<kft::GetLinkType>(knGetLinkType)},
    {KF_GetPlcTypeName, Word<kft::GetPlcTypeName>(knGetPlcTypeName)},
    {KF_GetPlcDriverFileName, Word<kft::GetPlcDriverFileName>(knGetPlcDriverFileName)},
    {KF_GetLinkPort, Word<kft::GetLinkPort>(knGetLinkPort)},
    {KF_GetTotalLinks, Word<kft::GetTotalLinks>(knGetTotalLinks)},
    {KF_GetLinkName, Word<kft::GetLinkName>(knGetLinkName)},
    {KF_GetQDVersion, Word<kft::GetQDVersion>(knGetQDVersion)},
    {KF_GetDefaultFolder, Word<kft::GetDefaultFolder>(knGetDefaultFolder)},
    {KF_SetLinkPara, Word<kft::SetLinkPara>(knSetLinkPara)},
    {KF_RunExeDone, Word<kft::RunExeDone>(knRunExeDone)},
    {KF_Exit, Word<kft::Exit>(knExit)},
    {KF_Draw, Word<kft::Draw>(knDraw)},
    {KF_GetZr3FileFilter, Word<kft::GetZr3FileFilter>(knGetZr3FileFilter)},
    {KF_SetQuodrunPath, Word<kft::SetQuodrunPath>(knSetQuodrunPath)},
    {KF_GetUserPath, Word<kft::GetUserPath>(knGetUserPath)},
    {KF_SetWindowReady, Word<kft::SetWindowReady>(knSetWindowReady)},
    {KF_InitKernel, Word<kft::InitKernel>(knInitKernel)},
    {KF_CheckPassword, Word<kft::CheckPassword>(knCheckPassword)},
    {KF_InitGlib, Word<kft::InitGlib>(knInitGlib)},
    {KF_Run, Word<kft::Run>(knRun)},
    {KF_GetLinkPara, Word<kft::GetLinkPara>(knGetLinkPara)},
    {KF_GetOriginalLinkPara, Word<kft::GetOriginalLinkPara>(knGetOriginalLinkPara)},
    {KF_AddUsbScannerInput, Word<kft::AddUsbScannerInput>(knAddUsbScannerInput)},
    {KF_DisplayTimerStatistics, Word<kft::DisplayTimerStatistics>(knDisplayTimerStatistics)},
    {KF_GetModelInfoPtr, Word<kft::GetModelInfoPtr>(knGetModelInfoPtr)},
};

}  // namespace

// The table address is the runtime program's and is not checked.
TAVREL_EXPORT int InitDll_Kernel(KernelFuncTable* table) {
  for (const Entry& e : kEntries) table->word[e.word] = e.fn;
  return 0;
}
