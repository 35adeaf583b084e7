// Real dynamic loading of the test library: the ".dll" rule, exports, errors, and the pin of a
// library whose thread was abandoned.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/dll.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "platform_os/test_module.h"

namespace {

using namespace plat;

std::string BinDir() {
  const char* bin = getenv("TAVREL_BIN");
  if (bin) return bin;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? n : 0);
  return path.substr(0, path.rfind('/'));
}

std::string ModuleSo() { return BinDir() + "/plat_test_module.so"; }

// The system's way of naming it: a ".dll" path with backslashes.
std::u16string ModuleDll(const char16_t* ext = u".dll") {
  std::u16string p = Utf8ToUtf16(BinDir() + "/plat_test_module");
  for (char16_t& c : p)
    if (c == u'/') c = u'\\';
  return p + ext;
}

bool IsMapped(const std::string& so) {
  void* h = dlopen(so.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

TEST(Dll, LoadsByDllNameAndCallsAnExport) {
  // A bare name comes from the program folder, where the test program and the module live.
  for (std::u16string path : {ModuleDll(u".dll"), ModuleDll(u".DLL"), ModuleDll(u".so"),
                              std::u16string(u"plat_test_module.dll")}) {
    SCOPED_TRACE(Utf16ToUtf8(path));
    HMODULE m = LoadLibrary(path);
    ASSERT_NE(m, nullptr) << Utf16ToUtf8(LastErrorText());
    auto add = reinterpret_cast<AddFn>(GetProcAddress(m, "TestModuleAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 40), 42);

    EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(Utf16ToUtf8(LastErrorText()).find("NoSuchExport"), std::string::npos);
    EXPECT_TRUE(FreeLibrary(m));
  }
}

TEST(Dll, FailuresCarryCodeAndText) {
  char dir[] = "/tmp/plat_dll_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string junk = std::string(dir) + "/junk.so";
  FILE* f = fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("this is not a library", f);
  fclose(f);

  struct Case {
    std::string path;
    uint32_t code;
  };
  const Case cases[] = {
      {std::string(dir) + "/missing.dll", ERROR_MOD_NOT_FOUND},
      {std::string(dir), ERROR_MOD_NOT_FOUND},  // a folder
      {std::string(dir) + "/junk.dll", ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SetLastError(0);
    EXPECT_EQ(LoadLibrary(Utf8ToUtf16(c.path)), nullptr);
    EXPECT_EQ(GetLastError(), c.code);
    EXPECT_FALSE(LastErrorText().empty());
  }
  EXPECT_EQ(LoadLibrary(u""), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A NUL ends the name, as it does for the system: "junk\0.dll" is the missing "junk".
  EXPECT_EQ(LoadLibrary(Utf8ToUtf16(std::string(dir) + "/junk") + std::u16string(u"\0.dll", 5)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_EQ(GetProcAddress(nullptr, "TestModuleAdd"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  unlink(junk.c_str());
  rmdir(dir);
}

TEST(Dll, LibraryOfAnAbandonedThreadStaysMapped) {
  // Freed normally, the library goes away (unless an earlier repetition pinned it for the run).
  static bool pinned = false;
  HMODULE m = LoadLibrary(ModuleDll());
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(IsMapped(ModuleSo()));
  ASSERT_TRUE(FreeLibrary(m));
  if (!pinned) {
    EXPECT_FALSE(IsMapped(ModuleSo()));
  }
  pinned = true;

  // With a thread of its own terminated while running, it stays: the thread still runs its code.
  m = LoadLibrary(ModuleDll());
  ASSERT_NE(m, nullptr);
  auto spin = reinterpret_cast<SpinFn>(GetProcAddress(m, "TestModuleSpin"));
  ASSERT_NE(spin, nullptr);
  static SpinFlags flags;  // outlives the detached thread
  flags.started = flags.stop = flags.finished = false;
  Thread* t = CreateThread(spin, &flags, false);
  ASSERT_NE(t, nullptr);
  while (!flags.started) Sleep(1);
  ASSERT_TRUE(TerminateThread(t, 1));
  EXPECT_TRUE(IsThreadAbandoned(t));
  CloseThread(t);
  ASSERT_TRUE(FreeLibrary(m));
  EXPECT_TRUE(IsMapped(ModuleSo()));
  flags.stop = true;
  for (int i = 0; i < 5000 && !flags.finished; ++i) Sleep(1);
  EXPECT_TRUE(flags.finished);
}

}  // namespace
