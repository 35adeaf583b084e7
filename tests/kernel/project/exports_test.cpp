// The built kernrt.so: its named exports and InitDll_Kernel filling KernelFuncTable, loaded
// the way the runtime program loads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "kernel_func_table.h"
#include "platform/dll.h"
#include "platform/text.h"

namespace {

std::string KernelLibrary() {
  const char* bin = std::getenv("TAVREL_BIN");
  return std::string(bin ? bin : ".") + "/kernrt.so";
}

// A service that a later part of the kernel provides; its word and export are checked once
// it exists.
struct Named {
  const char* name;
  bool waiting;
};

// The table's words and their entry points, in table order.
struct TableWord {
  size_t word;
  Named entry;
};
const TableWord kTable[] = {
    {0, {"knGetModelId", false}},
    {1, {"knDisplayOrientationSwitchable", false}},
    {2, {"knIsWindowsSystem", false}},
    {3, {"knGetModelName", false}},
    {4, {"knQlNeedsSoftKeypad", false}},
    {5, {"knOpen", false}},
    {6, {"knDeleteAll", false}},
    {8, {"knInit", false}},
    {9, {"knCloseThread", false}},
    {11, {"knGetProgName_KN", true}},
    {12, {"knGetCompanyName", true}},
    {13, {"knAddKbdInput", false}},
    {14, {"knAddTsInput", false}},
    {15, {"knGetWndSize", false}},
    {16, {"knIsEthernet", false}},
    {17, {"knGetLinkType", false}},
    {18, {"knGetPlcTypeName", false}},
    {19, {"knGetPlcDriverFileName", false}},
    {20, {"knGetLinkPort", false}},
    {21, {"knGetTotalLinks", false}},
    {22, {"knGetLinkName", false}},
    {23, {"knGetQDVersion", false}},
    {27, {"knGetDefaultFolder", false}},
    {31, {"knSetLinkPara", false}},
    {32, {"knRunExeDone", true}},
    {33, {"knExit", false}},
    {34, {"knDraw", true}},
    {36, {"knGetZr3FileFilter", true}},
    {37, {"knSetQuodrunPath", false}},
    {38, {"knGetUserPath", false}},
    {39, {"knSetWindowReady", false}},
    {40, {"knInitKernel", false}},
    {41, {"knCheckPassword", true}},
    {42, {"knInitGlib", true}},
    {43, {"knRun", false}},
    {44, {"knGetLinkPara", false}},
    {45, {"knGetOriginalLinkPara", false}},
    {48, {"knAddUsbScannerInput", true}},
    {49, {"knDisplayTimerStatistics", false}},
    {50, {"knGetModelInfoPtr", false}},
};

// Every named export of kernrt.
const Named kExports[] = {
    {"InitDll_Kernel", false},
    {"kn17msTimer", false}, {"knAddKbdInput", false}, {"knAddTsInput", false},
    {"knDisplayTimerStatistics", false}, {"knResetTimeCtrlBlk", false},
    {"knOpen", false},
    {"knInit", false}, {"knInitKernel", false}, {"knRun", false}, {"knCloseThread", false},
    {"knDeleteAll", false}, {"knExit", false}, {"knSetWindowReady", false},
    {"knGetTotalLinks", false}, {"knIsEthernet", false}, {"knGetLinkName", false},
    {"knGetPlcBrandName", false}, {"knGetPlcTypeName", false}, {"knGetPlcDriverFileName", false},
    {"knGetLinkType", false}, {"knGetLinkPort", false}, {"knSetLinkPort", false},
    {"knIsUseDefaultPort", false}, {"knGetLinkPara", false}, {"knSetLinkPara", false},
    {"knGetOriginalLinkPara", false}, {"knIsLinkParaModified", false}, {"knResetLinkPara", false},
    {"knEnableLink", false}, {"knIsLinkEnabled", false}, {"knGetLinkStatus", false},
    {"knGetTotalSubLinks", false}, {"knGetSubLinkPara", false}, {"knSetSubLinkPara", false},
    {"knGetOriginalSubLinkPara", false}, {"knGetSubLinkName", false}, {"knGetTotalLanguages", false},
    {"knGetLanguageName", false}, {"knGetCurrentLanguage", false}, {"knGetModelId", false},
    {"knGetModelInfoPtr", false}, {"knGetModelName", false}, {"knIsWindowsSystem", false},
    {"knDisplayOrientationSwitchable", false}, {"knQlNeedsSoftKeypad", false},
    {"knQlNeedsSoftKeypad4QL043WKP", false}, {"knGetWndSize", false}, {"knGetQDVersion", false},
    {"knSetQuodrunPath", false}, {"knGetUserPath", false}, {"knGetDefaultFolder", false},
    {"knInitProgramArgs", true}, {"knGetFrameWnd", true}, {"knInitGlib", true}, {"knDraw", true},
    {"knRunExeDone", true}, {"knAddUsbScannerInput", true}, {"knPopUpCommErrMsg", true},
    {"knCheckPassword", true}, {"knGetProgName_KN", true}, {"knGetCompanyName", true},
    {"knGetZr3FileFilter", true},
};

TEST(KernelExports, InitDllKernelFillsTheListedWordsOverSentinels) {
  plat::HMODULE lib = plat::LoadLibrary(plat::Utf8ToUtf16(KernelLibrary()));
  ASSERT_NE(lib, nullptr) << plat::Utf16ToUtf8(plat::LastErrorText());
  auto init = reinterpret_cast<InitDllKernelFn>(plat::GetProcAddress(lib, "InitDll_Kernel"));
  ASSERT_NE(init, nullptr);

  KernelFuncTable table;
  const auto sentinel = [](size_t w) { return uintptr_t{0xA5A50000u} + w; };
  for (size_t w = 0; w < KF_WordCount; ++w) table.word[w] = sentinel(w);
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(init(&table), 0);
    std::set<size_t> filled;
    for (const TableWord& t : kTable) {
      SCOPED_TRACE(t.entry.name);
      filled.insert(t.word);
      if (t.entry.waiting)
        EXPECT_EQ(table.word[t.word], sentinel(t.word)) << "waiting word left as it was";
      else
        EXPECT_EQ(table.word[t.word], reinterpret_cast<uintptr_t>(plat::GetProcAddress(lib, t.entry.name)));
    }
    for (size_t w : kKernelFuncUnwritten) {
      EXPECT_EQ(filled.count(w), 0u);
      EXPECT_EQ(table.word[w], sentinel(w)) << "word " << w;
    }
    EXPECT_EQ(filled.size() + std::size(kKernelFuncUnwritten), size_t{KF_WordCount});
  }
  // Called through the table, an entry is the kernel's own.
  EXPECT_EQ(KernelEntry<kft::GetModelId>(table, KF_GetModelId)(), 0);
  EXPECT_EQ(KernelEntry<kft::Open>(table, KF_Open)(u"/nonexistent/app.kq3"), -1);
  plat::FreeLibrary(lib);
}

TEST(KernelExports, TheLibraryExportsTheNamedServices) {
  const std::string cmd = "nm -D --defined-only '" + KernelLibrary() + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> symbols;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    char type;
    char name[900];
    if (std::sscanf(line, "%*s %c %899s", &type, name) == 2 && (type == 'T' || type == 'W')) symbols.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0);
  for (const Named& e : kExports)
    if (!e.waiting) {
      EXPECT_EQ(symbols.count(e.name), 1u) << e.name;
    }
  // The services the other parts of this kernel add are exported under their names, C linkage.
  for (const std::string& s : symbols) EXPECT_NE(s.rfind("_ZN6kernel", 0), 0u) << "internal symbol exported: " << s;
}

}  // namespace
