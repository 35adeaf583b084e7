#pragma once
// A project written by the project writer into a fresh data root and opened by the kernel's
// reader: the tests hand the loaded image to the engine's set-up as MainTask's start-up does.
#include <gtest/gtest.h>

#include <string>

#include "engine/text/dbcs.h"
#include "engine/text/pinyin.h"
#include "kernel/project_file.h"
#include "kq3_text_blocks.h"
#include "kq3_writer.h"
#include "platform/msgbox.h"
#include "platform/temp_root.h"
#include "platform/text.h"
#include "text_blocks.h"

class LoadedProjectTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::TakeEventLog(); }
  void TearDown() override { kernel::FreeProject(); }

  // A plain panel project; the caller adds the blocks.
  static kq3w::Project PanelProject() {
    kq3w::Project p;
    p.model.type = kq3::kModelPanel1;
    p.model.name = u"Panel";
    p.designerVersion = "V1.00";
    return p;
  }

  // Writes and opens the project; false (and a test failure) when the kernel refuses it.
  bool Open(const kq3w::Project& p) {
    const std::string path = root_.path() + "/app.kq3";
    if (!kq3w::WriteProject(p, path)) {
      ADD_FAILURE() << "project not written";
      return false;
    }
    const int r = knOpen(plat::Utf8ToUtf16(path).c_str());
    EXPECT_EQ(r, kernel::kOpenOk);
    return r == kernel::kOpenOk;
  }

  static const kernel::Project& Loaded() { return kernel::CurrentProject(); }
  static kq3::LeView ImageBase() { return Loaded().View().From(Loaded().imageBase); }
  static kq3::LeView Body() { return Loaded().View().From(kq3::hdr::kSize); }
  static uint32_t RecordWord(size_t off) { return Loaded().View().U32(Loaded().record + off).value_or(0); }
  static uint32_t BodyWord(size_t off) { return Body().U32(off).value_or(0); }
  static uint8_t BodyByte(size_t off) { return Body().U8(off).value_or(0); }

  // MainTask's start-up step 25 and start sequence step 6 for these blocks.
  static void StartTextTables();

  TempDataRoot root_;
};

inline void LoadedProjectTest::StartTextTables() {
  namespace tb = kq3::textblk;
  if (RecordWord(tb::kRecOptions) & tb::kOptionDbcs)
    InitDbcsTables(ImageBase(), RecordWord(tb::kRecDbcsToWide), RecordWord(tb::kRecWideToDbcs));
  if (BodyByte(tb::kBodyPinyinPresent)) InitPinyinIndex(Body(), BodyWord(tb::kBodyPinyinBlock));
}
