// InitBramProc over every kind of data image file x every kind of FRAM x the operator's
// answers: result code, the messages in order, and the bytes of the file, its ".old" and FRAM
// afterwards, with the headers read back by an independent reader.
#include <algorithm>
#include <map>

#include "nv_fixture.h"

namespace nvt {
namespace {

enum class FileKind { Valid, Corrupt, Missing, WrongSize, OtherBuild };
enum class FramKind { Valid, Corrupt, Absent };
enum class Answer { Yes, No };
// What a side holds afterwards: its bytes before the run, the file's image (A), FRAM's image
// (B), a fresh image, or nothing.
enum class After { Orig, A, B, Fresh, None };

// Messages by the start of their text.
const std::string OPEN1 = "Failed to create FRAM handlel.\r\n";
const std::string OPEN2 = "Failed to open FRAM.";
const std::string CKSUM = "Invalid FRAM header checksum";
const std::string CORRUPT = "The data image file was corrupted.";
const std::string RESET = "The non-volatile data of the application were destroyed";
const std::string DIFF = "The content of the data image file are different from the FRAM data.";
const std::string RECFILE = "Re-creating the data image file was successful.";
const std::string RECFRAM = "Re-creating the FRAM data was successful.";
const std::string Q1224 = "The data image file\n";

struct Case {
  FileKind file;
  FramKind fram;
  Answer answer;
  int result;
  std::vector<std::string> messages;
  After fileAfter, framAfter, oldAfter;
};

using F = FileKind;
using R = FramKind;
using A = Answer;
using X = After;

const Case kCases[] = {
    {F::Valid, R::Valid, A::Yes, 0, {DIFF}, X::B, X::B, X::None},
    {F::Valid, R::Valid, A::No, 0, {DIFF, RECFILE}, X::B, X::B, X::None},
    {F::Valid, R::Corrupt, A::Yes, 0, {CKSUM, RECFRAM}, X::A, X::A, X::None},
    {F::Valid, R::Corrupt, A::No, 0, {CKSUM, RECFRAM}, X::A, X::A, X::None},
    {F::Valid, R::Absent, A::Yes, 0, {OPEN1, OPEN2}, X::Orig, X::Orig, X::None},
    {F::Valid, R::Absent, A::No, 0, {OPEN1, OPEN2}, X::Orig, X::Orig, X::None},
    {F::Corrupt, R::Valid, A::Yes, 0, {CORRUPT, RECFILE}, X::B, X::B, X::None},
    {F::Corrupt, R::Valid, A::No, 0, {CORRUPT, RECFILE}, X::B, X::B, X::None},
    {F::Corrupt, R::Corrupt, A::Yes, 1, {CKSUM, CORRUPT, RESET}, X::Fresh, X::Fresh, X::Orig},
    {F::Corrupt, R::Corrupt, A::No, -6, {CKSUM, CORRUPT, RESET}, X::Orig, X::Orig, X::None},
    {F::Corrupt, R::Absent, A::Yes, 1, {OPEN1, OPEN2, CORRUPT, RESET}, X::Fresh, X::Orig, X::Orig},
    {F::Corrupt, R::Absent, A::No, -6, {OPEN1, OPEN2, CORRUPT, RESET}, X::Orig, X::Orig, X::None},
    {F::Missing, R::Valid, A::Yes, 0, {RECFILE}, X::B, X::B, X::None},
    {F::Missing, R::Valid, A::No, 0, {RECFILE}, X::B, X::B, X::None},
    {F::Missing, R::Corrupt, A::Yes, 1, {CKSUM, RESET}, X::Fresh, X::Fresh, X::None},
    {F::Missing, R::Corrupt, A::No, -6, {CKSUM, RESET}, X::None, X::Orig, X::None},
    {F::Missing, R::Absent, A::Yes, 1, {OPEN1, OPEN2, RESET}, X::Fresh, X::Orig, X::None},
    {F::Missing, R::Absent, A::No, -6, {OPEN1, OPEN2, RESET}, X::None, X::Orig, X::None},
    {F::WrongSize, R::Valid, A::Yes, -4, {Q1224}, X::Orig, X::Orig, X::None},
    {F::WrongSize, R::Valid, A::No, -4, {Q1224}, X::Orig, X::Orig, X::None},
    {F::WrongSize, R::Corrupt, A::Yes, -4, {Q1224}, X::Orig, X::Orig, X::None},
    {F::WrongSize, R::Corrupt, A::No, -4, {Q1224}, X::Orig, X::Orig, X::None},
    {F::WrongSize, R::Absent, A::Yes, -4, {OPEN1, OPEN2, Q1224}, X::Orig, X::Orig, X::None},
    {F::WrongSize, R::Absent, A::No, -4, {OPEN1, OPEN2, Q1224}, X::Orig, X::Orig, X::None},
    // The rebuilt file (FRAM's image with the other build's head) is what is set aside.
    {F::OtherBuild, R::Valid, A::Yes, 1, {DIFF, Q1224}, X::Fresh, X::Fresh, X::B},
    {F::OtherBuild, R::Valid, A::No, 0, {DIFF, RECFILE, Q1224}, X::B, X::B, X::None},
    {F::OtherBuild, R::Corrupt, A::Yes, 1, {CKSUM, RECFRAM, Q1224}, X::Fresh, X::Fresh, X::Orig},
    {F::OtherBuild, R::Corrupt, A::No, 0, {CKSUM, RECFRAM, Q1224}, X::Orig, X::A, X::None},
    {F::OtherBuild, R::Absent, A::Yes, 1, {OPEN1, OPEN2, Q1224}, X::Fresh, X::Orig, X::Orig},
    {F::OtherBuild, R::Absent, A::No, 0, {OPEN1, OPEN2, Q1224}, X::Orig, X::Orig, X::None},
};

const char* Name(FileKind k) {
  static const char* n[] = {"valid", "corrupt", "missing", "wrong size", "other build"};
  return n[int(k)];
}
const char* Name(FramKind k) {
  static const char* n[] = {"valid", "corrupt", "absent"};
  return n[int(k)];
}

// The message list the kernel showed, with the runtime program's dialog in its place.
std::vector<std::string>* gShown = nullptr;
uint8_t gTick = 0;
intptr_t FakeMsgBoxDlg(intptr_t selector, const char16_t* text, const char16_t*, uint8_t* answer) {
  if (selector != 0) return -1;
  gShown->push_back(plat::Utf16ToUtf8(text));
  *answer = gTick;
  return 1;
}

class NvMatrixTest : public NvTest {};

TEST_F(NvMatrixTest, FileTimesFramTimesAnswers) {
  OpenProject();
  ShellCallbackTable shell{};
  shell.word[SCB_SHOW_MSG_BOX_DLG] = reinterpret_cast<uintptr_t>(&FakeMsgBoxDlg);
  kernel::KeepShellCallbacks(&shell);
  const std::u16string dat16 = DatPath16();

  uint8_t otherHead[52];
  std::memcpy(otherHead, head_, 52);
  otherHead[4 + 22] ^= 0x5A;  // a build stamp byte
  const Bytes imageA = MakeImage(0x11, dat16, head_);
  const Bytes imageAOther = MakeImage(0x11, dat16, otherHead);
  const Bytes imageB = MakeImage(0x77, dat16, head_);
  const Bytes imageBOther = MakeImage(0x77, dat16, otherHead);
  Bytes fresh(kN, 0);
  fresh[0] = 1;
  Put32(&fresh[4], kN);
  std::memcpy(&fresh[16], dat16.data(), dat16.size() * 2);
  Put32(&fresh[272], kernel::NvHeaderChecksum(fresh.data()));
  std::memcpy(&fresh[276], head_, 52);

  std::vector<std::pair<std::string, std::string>> pyFiles;  // checked together at the end
  std::vector<std::string> pyWhat;
  int row = 0;
  for (const Case& c : kCases) {
    const std::string trace = std::string("file ") + Name(c.file) + ", FRAM " + Name(c.fram) + ", answer " +
                              (c.answer == A::Yes ? "yes" : "no");
    SCOPED_TRACE(trace);
    // Reopening the project starts every case from the normal state.
    ASSERT_EQ(knOpen(U16(kqPath_).c_str()), 0);
    kernel::NvProjectOpened();
    fs::remove(datPath_);
    fs::remove(oldPath_);
    fs::remove(root_.path() + "/app_log.txt");
    ASSERT_EQ(kernel::OpenRunLog(1), kernel::kRunLogOk);

    Bytes fileBytes;
    const bool other = c.file == F::OtherBuild;
    switch (c.file) {
      case F::Valid: fileBytes = DatFile(imageA, head_); break;
      case F::OtherBuild: fileBytes = DatFile(imageAOther, otherHead); break;
      case F::Corrupt:
        fileBytes = DatFile(imageA, head_);
        fileBytes[52 + 100] ^= 0xFF;  // inside the checksummed header
        break;
      case F::WrongSize: fileBytes = DatFile(imageA, head_), fileBytes.resize(fileBytes.size() - 10); break;
      case F::Missing: break;
    }
    if (c.file != F::Missing) WriteBytes(datPath_, fileBytes);
    Bytes framBytes = other ? imageBOther : imageB;
    if (c.fram == R::Corrupt) framBytes[8] ^= 0x01;
    PutFram(framBytes);  // when absent, the image file stands for a chip nobody may touch
    const Bytes framFileBefore = tsupport::ReadFileBytes(framPath_);
    plat::SetDevicePresent(u"FRM1:", c.fram != R::Absent);

    std::vector<std::string> shown;
    gShown = &shown;
    gTick = c.answer == A::Yes;
    plat::SetMessageBoxResponder([&](const plat::MessageBoxRecord& box) {
      shown.push_back(plat::Utf16ToUtf8(box.text));
      const unsigned kind = box.flags & 0xF;
      if (kind == plat::MB_YESNO || kind == plat::MB_YESNOCANCEL) return c.answer == A::Yes ? plat::IDYES : plat::IDNO;
      return plat::IDOK;
    });

    const int result = kernel::InitBramProc(kN);
    plat::SetMessageBoxResponder(nullptr);
    EXPECT_EQ(result, c.result);
    ASSERT_EQ(shown.size(), c.messages.size()) << ::testing::PrintToString(shown);
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].rfind(c.messages[i], 0), 0u) << shown[i];

    // The image FRAM held, as the operator's tick left it.
    const bool ticked = gTick && std::any_of(shown.begin(), shown.end(),
                                             [](const std::string& m) { return m.rfind(DIFF, 0) == 0; });
    Bytes expectB = framBytes;
    if (ticked) {
      expectB[1] |= 1;
      Put32(&expectB[272], kernel::NvHeaderChecksum(expectB.data()));
    }
    const Bytes fileB = DatFile(expectB, &expectB[276]);
    const Bytes& imgA = other ? imageAOther : imageA;
    auto expectedFile = [&](After a) -> Bytes {
      switch (a) {
        case X::Orig: return fileBytes;
        case X::A: return DatFile(imgA, other ? otherHead : head_);
        case X::B: return fileB;
        case X::Fresh: return DatFile(fresh, head_);
        case X::None: return {};
      }
      return {};
    };
    if (c.fileAfter == X::None) {
      EXPECT_FALSE(fs::exists(datPath_));
    } else {
      EXPECT_EQ(tsupport::ReadFileBytes(datPath_), expectedFile(c.fileAfter));
    }
    if (c.oldAfter == X::None) {
      EXPECT_FALSE(fs::exists(oldPath_));
    } else {
      EXPECT_EQ(tsupport::ReadFileBytes(oldPath_), c.oldAfter == X::B ? fileB : fileBytes);
    }
    switch (c.framAfter) {
      case X::Orig: EXPECT_EQ(tsupport::ReadFileBytes(framPath_), framFileBefore); break;
      case X::A: EXPECT_EQ(FramImage(), imgA); break;
      case X::B: EXPECT_EQ(FramImage(), expectB); break;
      case X::Fresh: EXPECT_EQ(FramImage(), fresh); break;
      case X::None: break;
    }

    // In use: the image in memory belongs to the opened project; a new file is logged.
    if (result >= 0) {
      const uint8_t* img = kernel::NvImage();
      ASSERT_NE(img, nullptr);
      EXPECT_EQ(Bytes(img + 276, img + 328), Bytes(head_, head_ + 52));
      const Bytes disk = tsupport::ReadFileBytes(datPath_);
      EXPECT_TRUE(std::equal(img + 328, img + kN, disk.begin() + 52 + 328));
      pyFiles.push_back({datPath_ + "." + std::to_string(row), "dat"});
      fs::copy_file(datPath_, pyFiles.back().first);
      pyWhat.push_back(trace + " (file)");
      if (c.fram != R::Absent) {
        pyFiles.push_back({framPath_ + "." + std::to_string(row), "fram"});
        fs::copy_file(framPath_, pyFiles.back().first);
        pyWhat.push_back(trace + " (FRAM)");
      }
    } else {
      EXPECT_EQ(kernel::NvImage(), nullptr);
    }
    kernel::CloseRunLog();
    const Bytes log = tsupport::ReadFileBytes(root_.path() + "/app_log.txt");
    const std::u16string logText(reinterpret_cast<const char16_t*>(log.data()), log.size() / 2);
    EXPECT_EQ(logText.find(u"Created a new DAT file") != std::u16string::npos, result == 1);
    EXPECT_EQ(logText.find(u"Used the existing DAT file regardless of the unmatched KQ3 file") != std::u16string::npos,
              other && result == 0);
    kernel::WriteBackLoadedNvData();
    CloseFram();
    ++row;
  }

  // Every image in use, read by the independent reader: the checksum holds, the head copy is
  // the file's head, and the header names this project's file and size.
  const nlohmann::json checked = PyCheck(pyFiles);
  ASSERT_TRUE(checked.is_array());
  ASSERT_EQ(checked.size(), pyFiles.size());
  for (size_t i = 0; i < pyFiles.size(); ++i) {
    SCOPED_TRACE(pyWhat[i]);
    const nlohmann::json& j = checked[i];
    EXPECT_EQ(j["checksumOk"], true);
    EXPECT_EQ(j["version"], 1);
    EXPECT_EQ(j["nBramByte"], kN);
    EXPECT_EQ(j["bramPath"], plat::Utf16ToUtf8(dat16));
    if (pyFiles[i].second == "dat") {
      EXPECT_EQ(j["size"], 52 + kN);
      EXPECT_EQ(j["headCopyMatches"], true);
    }
  }
}

}  // namespace
}  // namespace nvt
