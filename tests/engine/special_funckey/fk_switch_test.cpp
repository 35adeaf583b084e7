// The executor's switches against the real file table: every file code of the table is a
// release code, and the table holds exactly the function keys' file codes.
#include <gtest/gtest.h>

#include <set>

#include "../special_fkexec/fk_fakes.h"
#include "engine/special/funckey/fk_exec.h"
#include "engine/special/funckey/fk_file.h"

TEST(FkSwitchTable, FileCodesAreReleaseCodesOfTheRealTable) {
  const std::set<int> file(std::begin(fkfake::kFileCodes), std::end(fkfake::kFileCodes));
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(FkFileRowOf(uint8_t(c)) != nullptr, file.count(c) == 1);
    if (file.count(c)) EXPECT_EQ(FkSwitchOf(uint8_t(c)), FK_RELEASE);
  }
}
