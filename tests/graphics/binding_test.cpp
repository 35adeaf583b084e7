// GlibFuncTable as the program sees it: gfxrt loaded as a library, the table over sentinels.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "glib_func_table.h"

namespace {

constexpr uintptr_t kSentinel = 0xA5A5A5A5u;

std::string BinDir() {
  const char* env = getenv("TAVREL_BIN");
  return env ? env : GFX_BIN_DIR;
}

TEST(GlibBinding, TableWordsWhereTheProgramExpectsThem) {
  void* lib = dlopen((BinDir() + "/gfxrt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using InitFn = int32_t (*)(const GlibInitArgs*, GlibFuncTable*);
  auto init = reinterpret_cast<InitFn>(dlsym(lib, "InitDll_Glib"));
  ASSERT_NE(init, nullptr);
  GlibFuncTable table;
  for (uintptr_t& w : table.word) w = kSentinel;
  GlibInitArgs args{nullptr};
  EXPECT_EQ(init(&args, &table), 0);

  // One line per word: its index and the export it holds ("0": written as zero, "-": untouched).
  std::ifstream in(GFX_TEST_DATA "/glib_words.txt");
  int words = 0;
  for (std::string line; std::getline(in, line); ++words) {
    std::istringstream f(line);
    int index;
    std::string name;
    f >> index >> name;
    ASSERT_EQ(index, words);
    SCOPED_TRACE(line);
    if (name == "-") {
      EXPECT_EQ(table.word[index], kSentinel);
    } else if (name == "0") {
      EXPECT_EQ(table.word[index], 0u);
    } else if (name == "gqCopyScreenRect") {
      // Reached only through the table: not exported under its name.
      EXPECT_EQ(dlsym(lib, name.c_str()), nullptr);
      EXPECT_NE(table.word[index], kSentinel);
    } else {
      // Words whose functions are not linked yet hold 0 and have no export either.
      EXPECT_EQ(table.word[index], reinterpret_cast<uintptr_t>(dlsym(lib, name.c_str())));
      EXPECT_NE(table.word[index], kSentinel);
    }
  }
  EXPECT_EQ(words, GLIB_FUNC_TABLE_WORDS);
  // The exported data start as the kernel expects before it writes them.
  EXPECT_EQ(*reinterpret_cast<int32_t*>(table.word[GLIB_COLOR_MODE]), 0);
  EXPECT_FALSE(*reinterpret_cast<bool*>(table.word[GLIB_PORTRAIT]));
  dlclose(lib);
}

}  // namespace
