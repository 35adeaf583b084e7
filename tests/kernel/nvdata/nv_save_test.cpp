// Saving the data image (knSaveNvData, the write-back at close), the operator's questions
// beyond the matrix, FRAM headers that name another size or another file, and a save cut off
// by a power loss at random points.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "nv_fixture.h"
#include "platform/file.h"
#include "platform/time.h"

namespace nvt {
namespace {

std::vector<std::string> AnswerAll(std::vector<int> answers, std::function<void()> run) {
  std::vector<std::string> shown;
  size_t next = 0;
  plat::SetMessageBoxResponder([&](const plat::MessageBoxRecord& box) {
    shown.push_back(plat::Utf16ToUtf8(box.text));
    const unsigned kind = box.flags & 0xF;
    if (kind != plat::MB_YESNO && kind != plat::MB_YESNOCANCEL) return plat::IDOK;
    return next < answers.size() ? answers[next++] : plat::IDNO;
  });
  run();
  plat::SetMessageBoxResponder(nullptr);
  return shown;
}

// The runtime program's string loader: the ids the kernel asks for, then the resource library.
std::vector<uint32_t> gLoaded;
void FakeLoadResString(uint32_t id, char16_t* buffer) {
  gLoaded.push_back(id);
  std::u16string text;
  plat::LoadString(nullptr, id, &text);
  text.resize(std::min<size_t>(text.size(), 1024));
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
}

class NvSaveTest : public NvTest {};

TEST_F(NvSaveTest, SavesReachFramAndFileAndFramIsReopenedAfterAFullSave) {
  OpenProject();
  fs::remove(framPath_);
  std::vector<std::string> shown;
  int r = 0;
  shown = AnswerAll({plat::IDYES}, [&] { r = kernel::InitBramProc(kN); });  // fresh panel: reset accepted
  ASSERT_EQ(r, kernel::kNvNewFile);
  uint8_t* img = kernel::NvImage();
  ASSERT_NE(img, nullptr);

  img[1000] = 0xAB;
  EXPECT_EQ(knSaveNvData(1, kN), 0);
  Bytes file = tsupport::ReadFileBytes(datPath_);
  ASSERT_EQ(file.size(), 52 + kN);
  EXPECT_TRUE(std::equal(img, img + kN, file.begin() + 52));
  EXPECT_EQ(FramImage(), Bytes(img, img + kN));

  // After a full save the device is closed; the next save opens it again.
  img[1001] = 0xCD;
  EXPECT_EQ(knSaveNvData(0, kN), 0);
  EXPECT_EQ(FramImage(), Bytes(img, img + kN));
  EXPECT_EQ(tsupport::ReadFileBytes(datPath_), file);

  // Other modes, and counts beyond the image, write nothing.
  const Bytes framBefore = FramImage();
  img[1002] = 0xEF;
  EXPECT_EQ(knSaveNvData(2, kN), -1);
  EXPECT_EQ(knSaveNvData(0, kN + 1), -1);
  EXPECT_EQ(FramImage(), framBefore);
  EXPECT_EQ(tsupport::ReadFileBytes(datPath_), file);

  // A full disk: the save fails and the old file stays whole.
  plat::SimulateDiskFull(100);
  EXPECT_EQ(knSaveNvData(1, kN), -1);
  plat::SimulateDiskFull(UINT64_MAX);
  EXPECT_EQ(tsupport::ReadFileBytes(datPath_), file);

  // The engine's own FRAM calls keep inside the chip.
  plat::TakeRecordedMessageBoxes();
  uint8_t probe[8] = {};
  const uint32_t size = plat::FramSizeSetting();
  EXPECT_EQ(ReadFram(size - 8, probe, 8), 0);
  EXPECT_EQ(ReadFram(size, probe, 1), -1);
  EXPECT_EQ(WriteFram(size - 4, probe, 8), -1);
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"Bad parameters!");
  EXPECT_EQ(boxes[0].caption, u"ReadFram");
  EXPECT_EQ(boxes[1].caption, u"WriteFram");
  EXPECT_EQ(tsupport::ReadFileBytes(framPath_).size(), size);

  // Several ranges in one request land together; one past the chip refuses them all.
  const uint8_t head[4] = {1, 2, 3, 4}, tail[3] = {5, 6, 7};
  const FramRange both[2] = {{40, head, 4}, {size - 3, tail, 3}};
  EXPECT_EQ(WriteFramRanges(both, 2), 0);
  Bytes fram = tsupport::ReadFileBytes(framPath_);
  EXPECT_EQ(Bytes(fram.begin() + 40, fram.begin() + 44), Bytes(head, head + 4));
  EXPECT_EQ(Bytes(fram.end() - 3, fram.end()), Bytes(tail, tail + 3));
  const uint8_t other[4] = {9, 9, 9, 9};
  const FramRange past[2] = {{40, other, 4}, {size - 2, other, 4}};
  EXPECT_EQ(WriteFramRanges(past, 2), -1);
  EXPECT_EQ(tsupport::ReadFileBytes(framPath_), fram);
  const auto rangeBoxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(rangeBoxes.size(), 1u);
  EXPECT_EQ(rangeBoxes[0].text, u"Bad parameters!");
  EXPECT_EQ(rangeBoxes[0].caption, u"WriteFram");

  // The write-back at close reaches both sides and releases the image.
  kernel::WriteBackNvDataAtClose();
  EXPECT_EQ(kernel::NvImage(), nullptr);
  file = tsupport::ReadFileBytes(datPath_);
  EXPECT_EQ(file[52 + 1002], 0xEF);
  EXPECT_EQ(FramImage()[1002], 0xEF);
  EXPECT_EQ(knSaveNvData(0, kN), -1);  // nothing loaded any more
}

TEST_F(NvSaveTest, FramNamingAnotherSizeOrFileIsRebuiltFromTheFileAndNothingElseIsWritten) {
  OpenProject();
  const std::u16string dat16 = DatPath16();
  const Bytes image = MakeImage(0x21, dat16, head_);
  const std::string elsewhere = root_.path() + "/victim.dat";
  struct Variant {
    const char* what;
    std::u16string path;
    uint32_t size;
  } variants[] = {{"another size", dat16, kN + 4}, {"another file", U16(elsewhere), kN}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    ASSERT_EQ(knOpen(U16(kqPath_).c_str()), 0);
    kernel::NvProjectOpened();
    WriteBytes(datPath_, DatFile(image, head_));
    Bytes fram = MakeImage(0x55, v.path, head_);
    Put32(&fram[4], v.size);
    Put32(&fram[272], kernel::NvHeaderChecksum(fram.data()));  // the checksum itself is right
    PutFram(fram);
    int r = 0;
    const auto shown = AnswerAll({}, [&] { r = kernel::InitBramProc(kN); });
    EXPECT_EQ(r, 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Invalid FRAM header");
    EXPECT_EQ(shown[1], "Re-creating the FRAM data was successful.");
    EXPECT_EQ(FramImage(), image);
    EXPECT_EQ(tsupport::ReadFileBytes(datPath_), DatFile(image, head_));
    EXPECT_FALSE(fs::exists(elsewhere));
    kernel::WriteBackLoadedNvData();
    CloseFram();
  }
}

TEST_F(NvSaveTest, OtherBuildQuestionsProgramArgumentsAndTheRenewQuestion) {
  project_.recordWords[44] = 0x01000000;  // record byte 47: ask about the operation log
  OpenProject();
  const std::u16string dat16 = DatPath16();
  uint8_t otherHead[52];
  std::memcpy(otherHead, head_, 52);
  otherHead[4 + 30] ^= 0x01;
  const Bytes image = MakeImage(0x33, dat16, otherHead);
  const Bytes file = DatFile(image, otherHead);

  struct Case {
    std::vector<int> answers;  // 1224, then 1237
    int result;
    bool clearOpLog;
  } cases[] = {{{plat::IDNO, plat::IDCANCEL}, kernel::kNvCancelled, false},
               {{plat::IDNO, plat::IDYES}, 0, true},
               {{plat::IDNO, plat::IDNO}, 0, false}};
  ShellCallbackTable shell{};
  shell.word[SCB_LOAD_RES_STRING] = reinterpret_cast<uintptr_t>(&FakeLoadResString);
  kernel::KeepShellCallbacks(&shell);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    gLoaded.clear();
    ASSERT_EQ(knOpen(U16(kqPath_).c_str()), 0);
    kernel::NvProjectOpened();
    WriteBytes(datPath_, file);
    PutFram(image);
    fs::remove(root_.path() + "/app_log.txt");
    ASSERT_EQ(kernel::OpenRunLog(1), kernel::kRunLogOk);
    int r = 0;
    const auto shown = AnswerAll(c.answers, [&] { r = kernel::InitBramProc(kN); });
    kernel::CloseRunLog();
    EXPECT_EQ(r, c.result);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].rfind("The data image file\n", 0), 0u);
    EXPECT_EQ(shown[1].rfind("The existing data image file is used", 0), 0u);
    EXPECT_EQ(gLoaded, (std::vector<uint32_t>{1224, 1237}));
    // Filled in from the paths.
    EXPECT_NE(shown[0].find(datPath_ + "\ndoes not belong to the application\n" + kqPath_ + "."), std::string::npos);
    EXPECT_EQ(kernel::Flags().clearOpLog, c.clearOpLog);
    const Bytes log = tsupport::ReadFileBytes(root_.path() + "/app_log.txt");
    const std::u16string text(reinterpret_cast<const char16_t*>(log.data()), log.size() / 2);
    EXPECT_EQ(text.find(u"Cleared the operation log") != std::u16string::npos, c.clearOpLog);
    EXPECT_EQ(tsupport::ReadFileBytes(datPath_), file);  // the file changes only with the next save
    if (r == 0) {
      EXPECT_TRUE(kernel::SameProjectBuild(kernel::NvImage() + 276 + 4, head_ + 4));
    }
    kernel::WriteBackLoadedNvData();
    CloseFram();
  }

  kernel::KeepShellCallbacks(nullptr);

  // Both program-argument bytes: replaced without a question.
  ASSERT_EQ(knOpen(U16(kqPath_).c_str()), 0);
  kernel::NvProjectOpened();
  WriteBytes(datPath_, file);
  PutFram(image);
  knInitProgramArgs(0, 1, 1);
  int r = 0;
  auto shown = AnswerAll({}, [&] { r = kernel::InitBramProc(kN); });
  EXPECT_EQ(r, kernel::kNvNewFile);
  EXPECT_TRUE(shown.empty()) << ::testing::PrintToString(shown);
  EXPECT_EQ(tsupport::ReadFileBytes(oldPath_), file);
  knInitProgramArgs(0, 0, 0);
  kernel::WriteBackLoadedNvData();
  CloseFram();

  // A reset accepted whose new file cannot be made leaves the renew state: the next start
  // asks whether to set the file aside (1227).
  ASSERT_EQ(knOpen(U16(kqPath_).c_str()), 0);
  kernel::NvProjectOpened();
  Bytes corrupt = file;
  corrupt[52] = 9;
  WriteBytes(datPath_, corrupt);
  Bytes badFram = image;
  badFram[9] ^= 1;
  PutFram(badFram);
  fs::remove(oldPath_);
  fs::create_directory(oldPath_);  // ".old" cannot be made: nothing is overwritten
  shown = AnswerAll({plat::IDYES}, [&] { r = kernel::InitBramProc(kN); });
  EXPECT_EQ(r, -2);
  EXPECT_EQ(tsupport::ReadFileBytes(datPath_), corrupt);
  fs::remove(oldPath_);
  shown = AnswerAll({plat::IDYES}, [&] { r = kernel::InitBramProc(kN); });
  EXPECT_EQ(r, kernel::kNvNewFile);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("The non-volatile data of the application are to be reset.", 0), 0u);
  EXPECT_EQ(tsupport::ReadFileBytes(oldPath_), corrupt);
}


TEST_F(NvSaveTest, ASaveCutOffAtAnyPointLeavesTheOldOrTheNewImageWhole) {
  OpenProject();
  fs::remove(framPath_);
  int r = 0;
  AnswerAll({plat::IDYES}, [&] { r = kernel::InitBramProc(kN); });
  ASSERT_EQ(r, kernel::kNvNewFile);
  std::mt19937 rng(20261222);
  int64_t lastFile = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The engine saving for ever, one generation after another.
      uint8_t* img = kernel::NvImage();
      uint32_t g = static_cast<uint32_t>(GenerationOf(img)) + 1;
      for (int i = 0; i < 100000; ++i, ++g) {
        FillGeneration(img, g);
        knSaveNvData(1, kN);
      }
      _exit(0);
    }
    plat::Sleep(1 + rng() % 12);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    // The file is whole: one generation, never older than the last one seen.
    const Bytes file = tsupport::ReadFileBytes(datPath_);
    ASSERT_EQ(file.size(), 52 + kN);
    const int64_t g = GenerationOf(file.data() + 52);
    ASSERT_GE(g, lastFile);
    lastFile = g;

    // The next start finds a whole image: the file's, or FRAM's newer one.
    AnswerAll({}, [&] { r = kernel::InitBramProc(kN); });
    ASSERT_EQ(r, 0);
    const int64_t loaded = GenerationOf(kernel::NvImage());
    ASSERT_GE(loaded, g);
    ASSERT_EQ(GenerationOf(tsupport::ReadFileBytes(datPath_).data() + 52), loaded);
  }
  EXPECT_GT(lastFile, 0);
}

}  // namespace
}  // namespace nvt
