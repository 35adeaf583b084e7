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

// Takes the folder from TAVREL_BIN, or the current folder when the variable is unset. Both tests
// go through this path, so they look at the same file.
std::string KernelLibrary() {
  const char* bin = std::getenv("TAVREL_BIN");
  return std::string(bin ? bin : ".") + "/kernrt.so";
}

// The table's words and their entry points, in table order.
struct TableWord {
  // Index into KernelFuncTable::word, not a byte offset.
  size_t word;
  const char* name;
};
// The numbering has gaps, such as 7, 10 and 24 to 26. A word left out here has to be listed in
// kKernelFuncUnwritten, because the first test requires the two lists together to cover
// KF_WordCount words.
const TableWord kTable[] = {
    {0, "knGetModelId"},
    {1, "knDisplayOrientationSwitchable"},
    {2, "knIsWindowsSystem"},
    {3, "knGetModelName"},
    {4, "knQlNeedsSoftKeypad"},
    {5, "knOpen"},
    {6, "knDeleteAll"},
    {8, "knInit"},
    {9, "knCloseThread"},
    {11, "knGetProgName_KN"},
    {12, "knGetCompanyName"},
    {13, "knAddKbdInput"},
    {14, "knAddTsInput"},
    {15, "knGetWndSize"},
    {16, "knIsEthernet"},
    {17, "knGetLinkType"},
    {18, "knGetPlcTypeName"},
    {19, "knGetPlcDriverFileName"},
    {20, "knGetLinkPort"},
    {21, "knGetTotalLinks"},
    {22, "knGetLinkName"},
    {23, "knGetQDVersion"},
    {27, "knGetDefaultFolder"},
    {31, "knSetLinkPara"},
    {32, "knRunExeDone"},
    {33, "knExit"},
    {34, "knDraw"},
    {36, "knGetZr3FileFilter"},
    {37, "knSetQuodrunPath"},
    {38, "knGetUserPath"},
    {39, "knSetWindowReady"},
    {40, "knInitKernel"},
    {41, "knCheckPassword"},
    {42, "knInitGlib"},
    {43, "knRun"},
    {44, "knGetLinkPara"},
    {45, "knGetOriginalLinkPara"},
    {48, "knAddUsbScannerInput"},
    {49, "knDisplayTimerStatistics"},
    {50, "knGetModelInfoPtr"},
};

// Every named export of kernrt.
const char* const kExports[] = {
    "InitDll_Kernel",
    "kn17msTimer", "knAddKbdInput", "knAddTsInput",
    "knDisplayTimerStatistics", "knResetTimeCtrlBlk",
    "knOpen",
    "knInit", "knInitKernel", "knRun", "knCloseThread",
    "knDeleteAll", "knExit", "knSetWindowReady",
    "knGetTotalLinks", "knIsEthernet", "knGetLinkName",
    "knGetPlcBrandName", "knGetPlcTypeName", "knGetPlcDriverFileName",
    "knGetLinkType", "knGetLinkPort", "knSetLinkPort",
    "knIsUseDefaultPort", "knGetLinkPara", "knSetLinkPara",
    "knGetOriginalLinkPara", "knIsLinkParaModified", "knResetLinkPara",
    "knEnableLink", "knIsLinkEnabled", "knGetLinkStatus",
    "knGetTotalSubLinks", "knGetSubLinkPara", "knSetSubLinkPara",
    "knGetOriginalSubLinkPara", "knGetSubLinkName", "knGetTotalLanguages",
    "knGetLanguageName", "knGetCurrentLanguage", "knGetModelId",
    "knGetModelInfoPtr", "knGetModelName", "knIsWindowsSystem",
    "knDisplayOrientationSwitchable", "knQlNeedsSoftKeypad",
    "knQlNeedsSoftKeypad4QL043WKP", "knGetWndSize", "knGetQDVersion",
    "knSetQuodrunPath", "knGetUserPath", "knGetDefaultFolder",
    "knInitProgramArgs", "knGetFrameWnd", "knInitGlib", "knDraw",
    "knRunExeDone", "knAddUsbScannerInput", "knPopUpCommErrMsg",
    "knCheckPassword", "knGetProgName_KN", "knGetCompanyName",
    "knGetZr3FileFilter",
};

TEST(KernelExports, InitDllKernelFillsTheListedWordsOverSentinels) {
  plat::HMODULE lib = plat::LoadLibrary(plat::Utf8ToUtf16(KernelLibrary()));
  ASSERT_NE(lib, nullptr) << plat::Utf16ToUtf8(plat::LastErrorText());
  auto init = reinterpret_cast<InitDllKernelFn>(plat::GetProcAddress(lib, "InitDll_Kernel"));
  ASSERT_NE(init, nullptr);

  KernelFuncTable table;
  // Word w starts as 0xA5A50000 + w, so word 7 holds 0xA5A50007. A word that was cleared, or that
  // received its neighbour's value, then differs from what is expected at its index.
  const auto sentinel = [](size_t w) { return uintptr_t{0xA5A50000u} + w; };
  for (size_t w = 0; w < KF_WordCount; ++w) table.word[w] = sentinel(w);
  // The sentinels are set once, before the loop, so the second call runs over a table that is
  // already filled and must give the same entries and still leave the unwritten words alone.
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(init(&table), 0);
    std::set<size_t> filled;
    for (const TableWord& t : kTable) {
      SCOPED_TRACE(t.name);
      filled.insert(t.word);
      EXPECT_EQ(table.word[t.word], reinterpret_cast<uintptr_t>(plat::GetProcAddress(lib, t.name)));
    }
    for (size_t w : kKernelFuncUnwritten) {
      EXPECT_EQ(filled.count(w), 0u);
      EXPECT_EQ(table.word[w], sentinel(w)) << "word " << w;
    }
    // The set drops duplicates: a word listed twice in kTable would make the sum fall short even
    // though each single comparison passed.
    EXPECT_EQ(filled.size() + std::size(kKernelFuncUnwritten), size_t{KF_WordCount});
  }
  // Called through the table, an entry is the kernel's own.
  EXPECT_EQ(KernelEntry<kft::GetModelId>(table, KF_GetModelId)(), 0);
  EXPECT_EQ(KernelEntry<kft::Open>(table, KF_Open)(u"/nonexistent/app.kq3"), -1);
  plat::FreeLibrary(lib);
}

TEST(KernelExports, TheLibraryExportsTheNamedServices) {
  // Reads the dynamic symbol table, leaving out symbols the library only imports. The quotes keep
  // a path with spaces in one shell argument.
  const std::string cmd = "nm -D --defined-only '" + KernelLibrary() + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> symbols;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    char type;
    char name[900];
    // Skips the address, then reads the type letter and the name; 899 leaves room for the
    // terminator in name. T is a global function and W a weak symbol, so ordinary exported data is
    // left out.
    if (std::sscanf(line, "%*s %c %899s", &type, name) == 2 && (type == 'T' || type == 'W')) symbols.insert(name);
  }
  // A non-zero status means nm itself failed, for instance on a missing library; stopping here
  // avoids a failure for each name.
  ASSERT_EQ(pclose(pipe), 0);
  for (const char* name : kExports) EXPECT_EQ(symbols.count(name), 1u) << name;
  // The services the other parts of this kernel add are exported under their names, C linkage.
  for (const std::string& s : symbols) EXPECT_NE(s.rfind("_ZN6kernel", 0), 0u) << "internal symbol exported: " << s;
}

}  // namespace
