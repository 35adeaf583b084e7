// SoundTask on the kernel's player (recorded by the WAV sink) and DialogTask with fake shell
// callbacks: request tables, the start mails and the stop requests of both threads.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core_env.h"
#include "engine/core/dialog_task.h"
#include "engine/core/sound_task.h"
#include "engine/core/sys_area.h"
#include "kernel/sound_player.h"
#include "msg_id.h"
#include "platform/temp_root.h"
#include "platform/thread.h"
#include "platform/time.h"

namespace {

template <typename Fn>
uintptr_t W(Fn fn) {
  return reinterpret_cast<uintptr_t>(fn);
}

bool WaitFor(bool (*pred)(), uint32_t ms) {
  const uint32_t start = plat::GetTickCount();
  while (!pred()) {
    if (plat::GetTickCount() - start > ms) return false;
    plat::Sleep(5);
  }
  return true;
}

// ---- SoundTask ------------------------------------------------------------------------------

std::string gPlayerCalls;
int FakePlay(intptr_t, const uint8_t*, uint32_t, int32_t plays, uint8_t* playing, int32_t) {
  gPlayerCalls += "play" + std::to_string(plays) + " ";
  std::atomic_ref<uint8_t>(*playing).store(1);
  return 0;
}
int FakeStop() {
  gPlayerCalls += "stop ";
  return 0;
}

TEST(SoundTaskTest, RequestTable) {
  struct Case {
    const char* requests;  // 'p' play, 's' stop
    const char* calls;
  } cases[] = {
      {"p", "play2 "},
      {"pp", "play2 stop play2 "},  // the first sound is stopped when the second is taken
      {"s", "stop "},               // nothing plays: the player is told all the same
      {"psp", "play2 stop play2 "},
  };
  Engine.knPlaySound = W(FakePlay);
  Engine.knStopSound = W(FakeStop);
  for (const Case& c : cases) {
    gPlayerCalls.clear();
    uintptr_t stop[1] = {MSG_STOP_SOUND};
    ServeSoundRecord(stop);  // a clear start
    gPlayerCalls.clear();
    for (const char* r = c.requests; *r; ++r) {
      PlaySoundMsg play{MSG_PLAY_SOUND, 0, nullptr, 0, 2, 1, 1};
      if (*r == 'p') {
        ServeSoundRecord(&play);
        EXPECT_EQ(play.inFlight, 0u);
        EXPECT_TRUE(IsSoundPlaying());
      } else {
        ServeSoundRecord(stop);
        EXPECT_FALSE(IsSoundPlaying());
      }
    }
    EXPECT_EQ(gPlayerCalls, c.calls) << c.requests;
  }
  uintptr_t other[1] = {MSG_DLG_FILE};
  gPlayerCalls.clear();
  ServeSoundRecord(other);  // dropped
  EXPECT_EQ(gPlayerCalls, "");
}

std::vector<uint8_t> SoundRecord(uint32_t pcmBytes) {
  std::vector<uint8_t> r(16 + pcmBytes);
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&r[at], &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&r[at], &v, 4); };
  put16(0, 1), put16(2, 1), put32(4, 8000), put32(8, 8000), put16(12, 1), put16(14, 8);
  for (uint32_t i = 0; i < pcmBytes; ++i) r[16 + i] = static_cast<uint8_t>(0x80 + (i % 40) - 20);
  return r;
}

PlaySoundMsg gPlay;

TEST(SoundTaskTest, ThreadPlaysThroughTheKernelPlayer) {
  TempDataRoot root;
  const std::string wav = root.path() + "/sound.wav";
  setenv("TAVREL_HMI_WAVE_FILE", wav.c_str(), 1);
  UseKernelQueues();
  Engine.knPlaySound = W(knPlaySound);
  Engine.knStopSound = W(knStopSound);
  plat::Event req, ack;
  Engine.soundExitReq = reinterpret_cast<uintptr_t>(&req);
  Engine.soundExitAck = reinterpret_cast<uintptr_t>(&ack);
  plat::Thread* t = plat::CreateThread(SoundTask, nullptr, false);
  ASSERT_NE(t, nullptr);

  uintptr_t notStart[1] = {MSG_ACK};
  uintptr_t start[2] = {MSG_START, 0};
  ASSERT_EQ(knPostMail(MailBoxTable()[SOUND_TASK_ID], reinterpret_cast<uintptr_t>(notStart)), KN_POST_STORED);
  // The box holds one mail: the start mail goes in once the other was taken (and dropped).
  ASSERT_TRUE(PostMailWhenFree(SOUND_TASK_ID, start));

  const std::vector<uint8_t> rec = SoundRecord(400);  // 50 ms
  gPlay = PlaySoundMsg{MSG_PLAY_SOUND, 0, rec.data(), rec.size(), 2, 1, 1};
  ASSERT_EQ(knPostMsg(MsgQueueTable()[SOUND_TASK_ID], &gPlay), KN_POST_STORED);
  ASSERT_TRUE(WaitFor([] { return std::atomic_ref<uintptr_t>(gPlay.inFlight).load() == 0; }, 3000));
  ASSERT_TRUE(WaitFor([] { return !IsSoundPlaying(); }, 5000)) << "the player clears the flag at the end";

  req.Set();
  EXPECT_EQ(ack.Wait(3000), plat::WAIT_OBJECT_0);
  EXPECT_EQ(plat::WaitForThread(t, 3000), plat::WAIT_OBJECT_0);
  plat::CloseThread(t);
  knStopSound();
  unsetenv("TAVREL_HMI_WAVE_FILE");

  std::ifstream f(wav, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GE(file.size(), 44u);
  uint32_t dataBytes;
  std::memcpy(&dataBytes, &file[40], 4);
  EXPECT_EQ(dataBytes, 2 * 400u);  // both plays
  Engine = EnginePointers{};
}

// ---- DialogTask -----------------------------------------------------------------------------

class DialogTaskTest : public ::testing::Test {
 protected:
  uint16_t sys[2048] = {};
  char16_t buf[260] = {};

  void SetUp() override {
    UseKernelQueues();
    BindSysArea(reinterpret_cast<uint8_t*>(sys), 2048);
    ASSERT_TRUE(SetSysHandleWord(SW_DIALOG_BUFFER, EngineHandleKind::kDialogTextBuffer, buf, sizeof buf));
    WriteSysWord32(262, sizeof buf);
    WriteSysBytes(1118, "csv", 3);
    Engine = EnginePointers{};
    Engine.fileDialog = W(FakeFileDialog);
    Engine.browseFolder = W(FakeBrowse);
    Engine.showUnicodeEditor = W(FakeEditor);
    Engine.dialogValue = W(FakeDateDialog);
    SetDialogFileOpen(FakeOpen);
    gOpened.clear();
    plat::TakeRecordedMessageBoxes();
  }
  void TearDown() override {
    ClearSysHandleWord(SW_DIALOG_BUFFER);
    ClearSysHandleWord(SW_DIALOG_FILE);
    BindSysArea(nullptr, 0);
    SetDialogFileOpen(nullptr);
    Engine = EnginePointers{};
  }

  static inline std::u16string gChosen;
  static inline intptr_t gResult = 1;
  static inline std::u16string gExt;
  static inline std::vector<int> gOpened;
  static inline bool gOpenFails = false;
  static constexpr uintptr_t kFakeHandle = 77;

  static intptr_t FakeFileDialog(intptr_t, const char16_t*, const char16_t* ext, char16_t* result, intptr_t) {
    gExt = ext;
    std::memcpy(result, gChosen.c_str(), (gChosen.size() + 1) * 2);
    return gResult;
  }
  static intptr_t FakeBrowse(intptr_t, char16_t* result) {
    std::memcpy(result, u"\\USBHD\\logs", 24);
    return 1;
  }
  static intptr_t FakeEditor(intptr_t a, intptr_t b, intptr_t text, intptr_t d, intptr_t e, intptr_t f, intptr_t g,
                             intptr_t h) {
    auto* t = reinterpret_cast<const char16_t*>(text);
    return a == 4 && b == 12 && t[0] == u'x' && d == 14 && e == 9 && f == 5 && g == 6 && h == 7 ? 0 : -1;
  }
  static intptr_t FakeDateDialog(intptr_t kind, void* values) {
    auto* v = static_cast<uint16_t*>(values);
    for (int i = 0; i < 6; ++i) v[i] = static_cast<uint16_t>(kind + i);
    return 1;
  }
  static uintptr_t FakeOpen(const char16_t*, int mode, uint32_t* size) {
    gOpened.push_back(mode);
    *size = 1234;
    return gOpenFails ? 0 : kFakeHandle;
  }
  std::string Text8(size_t at) {
    std::string s;
    for (size_t b = at; uint8_t c = ReadSysByte(b); ++b) s += static_cast<char>(c);
    return s;
  }
  std::string Path8() { return Text8(184); }
};

TEST_F(DialogTaskTest, FileDialogTable) {
  const std::u16string longPath = u"\\SDMemory\\" + std::u16string(90, u'a');
  const std::u16string longFolder = u"/" + std::u16string(81, u'f') + u"/p.cnc";
  struct Case {
    uint16_t kind;
    intptr_t result;
    std::u16string path;
    bool openFails;
    int openMode;  // -1: no file opened
    std::string path8, folder8, name8;
  } cases[] = {
      {2, 1, u"\\SDMemory\\a.csv", false, 0, "\\SDMemory\\a.csv", "\\SDMemory", "a"},
      {3, 1, u"\\SDMemory\\b.csv", false, 1, "\\SDMemory\\b.csv", "\\SDMemory", "b"},
      {4, 1, u"\\SDMemory\\c.csv", false, 2, "\\SDMemory\\c.csv", "\\SDMemory", "c"},
      {28, 1, u"d.csv", true, 0, "d.csv", "", "d"},
      {5, 1, u"e.csv", false, -1, "e.csv", "", "e"},
      {2, 2, u"", false, -1, "", "", ""},
      {2, 1, longPath, false, 0, std::string("\\SDMemory\\") + std::string(71, 'a'), "\\SDMemory", ""},
      {2, 1, u"\\SD\u00e9f.csv", false, 0, "\\SD?f.csv", "", "SD?f"},
      {3, 1, u"/media/usb.1/prog.v2.cnc", false, 1, "/media/usb.1/prog.v2.cnc", "/media/usb.1", "prog.v2"},
      {3, 1, longFolder, false, 1, std::string("/") + std::string(80, 'f'), "", "p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path8);
    gChosen = c.path, gResult = c.result, gOpenFails = c.openFails;
    gOpened.clear();
    for (size_t at : {184, 528, 1878}) WriteSysBytes(at, "x", 2);
    ClearSysHandleWord(SW_DIALOG_FILE);
    DlgFileMsg m{MSG_DLG_FILE, PANEL_TASK_ID, c.kind, 1, 1, 0};
    ASSERT_TRUE(ServeDialogRecord(&m));
    EXPECT_EQ(m.result, c.result);
    EXPECT_EQ(gExt, u"csv");
    if (c.openMode < 0) {
      EXPECT_TRUE(gOpened.empty());
    } else {
      EXPECT_EQ(gOpened, std::vector<int>{c.openMode});
      EXPECT_EQ(ReadSysWord32(SW_DIALOG_FILE), c.openFails ? 0u : kFakeHandle);
      if (c.openFails) {
        EXPECT_EQ(ReadSysWord32(SW_DIALOG_FILE), 0u);
      } else {
        EXPECT_EQ(ReadSysWord32(SW_DIALOG_FILE + 2), 1234u);
      }
    }
    if (c.result == 1) {
      EXPECT_EQ(Path8(), c.path8);
      EXPECT_EQ(Text8(1878), c.folder8);
      EXPECT_EQ(Text8(528), c.name8);
    } else {
      EXPECT_EQ(Text8(528), "x") << "a cancelled dialog leaves the last choice";
    }
  }
}

TEST_F(DialogTaskTest, OtherRequestsTable) {
  plat::SetMessageBoxResponder([](const plat::MessageBoxRecord&) { return plat::IDNO; });
  DlgMsgBoxMsg box{MSG_DLG_MSGBOX, PANEL_TASK_ID, u"Overwrite?", u"Save", plat::MB_YESNO, 0, 0};
  ASSERT_TRUE(ServeDialogRecord(&box));
  EXPECT_EQ(box.answer, plat::IDNO);
  auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Save");
  plat::SetMessageBoxResponder(nullptr);

  DlgInputMsg input{};
  input.msgId = MSG_DLG_INPUT;
  input.byte9 = 9, input.arg12 = 12, input.arg14 = 14;
  input.arg4 = 4, input.arg5 = 5, input.arg6 = 6, input.arg7 = 7;
  input.text[0] = u'x';
  input.result = 99;
  ASSERT_TRUE(ServeDialogRecord(&input));
  EXPECT_EQ(input.result, 0);  // the editor saw its eight arguments in order

  DlgFolderMsg folder{MSG_DLG_FOLDER, PANEL_TASK_ID, 0, 0, 0, 0};
  ASSERT_TRUE(ServeDialogRecord(&folder));
  EXPECT_EQ(folder.result, 1);
  EXPECT_EQ(std::u16string(buf), u"\\USBHD\\logs");

  DlgDateMsg date{};
  date.msgId = MSG_DLG_CALLBACK_277;
  date.kind = 93;
  ASSERT_TRUE(ServeDialogRecord(&date));
  EXPECT_EQ(date.result, 1);
  EXPECT_EQ(date.values[0], 93);
  EXPECT_EQ(date.values[5], 98);

  uintptr_t other[2] = {MSG_PLAY_SOUND, 0};
  EXPECT_FALSE(ServeDialogRecord(other));
}

// Words 262-263 are the PLC's to write: the buffer's end is marked where the smaller of its
// real size and the words say, never past it.
TEST_F(DialogTaskTest, APlcWrittenSizeNeverOverrunsTheTextBuffer) {
  struct {
    char16_t text[16];
    char16_t guard[4];
  } small{};
  ASSERT_TRUE(SetSysHandleWord(SW_DIALOG_BUFFER, EngineHandleKind::kDialogTextBuffer, small.text, sizeof small.text));
  struct Case {
    uint32_t sizeWord;
    int endAt;  // the text's last character cleared; -1 none (no room)
  } cases[] = {{sizeof small.text + 8, 15}, {0xFFFFFFFFu, 15}, {8, 3}, {1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizeWord);
    std::fill(std::begin(small.text), std::end(small.text), u'x');
    std::fill(std::begin(small.guard), std::end(small.guard), u'g');
    WriteSysWord32(262, c.sizeWord);
    DlgFolderMsg folder{MSG_DLG_FOLDER, PANEL_TASK_ID, 0, 0, 0, 0};
    ASSERT_TRUE(ServeDialogRecord(&folder));
    EXPECT_EQ(folder.result, c.endAt < 0 ? 2 : 1);
    for (char16_t g : small.guard) EXPECT_EQ(g, u'g');
    if (c.endAt >= 0) EXPECT_EQ(small.text[c.endAt], 0);
  }
}

DlgFolderMsg gFolderReq;

TEST_F(DialogTaskTest, ThreadAnswersToTheReplyTask) {
  plat::Event req, ack;
  Engine.dialogExitReq = reinterpret_cast<uintptr_t>(&req);
  Engine.dialogExitAck = reinterpret_cast<uintptr_t>(&ack);
  plat::Thread* t = plat::CreateThread(DialogTask, nullptr, false);
  ASSERT_NE(t, nullptr);
  uintptr_t start[2] = {MSG_START, 0};
  ASSERT_EQ(knPostMail(MailBoxTable()[DIALOG_TASK_ID], reinterpret_cast<uintptr_t>(start)), KN_POST_STORED);
  gFolderReq = DlgFolderMsg{MSG_DLG_FOLDER, PANEL_TASK_ID, 0, 0, 0, 0};
  ASSERT_EQ(knPostMsg(MsgQueueTable()[DIALOG_TASK_ID], &gFolderReq), KN_POST_STORED);
  void* answer = nullptr;
  for (int i = 0; i < 600 && !answer; ++i) {
    answer = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]);
    if (!answer) plat::Sleep(5);
  }
  EXPECT_EQ(answer, &gFolderReq);  // posted back to the reply task
  EXPECT_EQ(gFolderReq.result, 1);
  req.Set();
  EXPECT_EQ(ack.Wait(3000), plat::WAIT_OBJECT_0);
  EXPECT_EQ(plat::WaitForThread(t, 3000), plat::WAIT_OBJECT_0);
  plat::CloseThread(t);
}

}  // namespace
