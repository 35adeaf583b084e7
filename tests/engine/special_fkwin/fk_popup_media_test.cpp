// The built-in popups' words and bytes, sound requests from the project's sound table and the
// media requests handed to the runtime program, as one table each; the numbered windows.
#include <array>
#include <string>
#include <vector>

#include "engine/core/engine_exports.h"
#include "engine/core/neighbours.h"
#include "engine/logging/alarm_notify.h"
#include "engine/logging/file_action.h"
#include "engine/logging/file_op.h"
#include "engine/special/file_stamp.h"
#include "engine/special/funckey/fk_file.h"
#include "engine/special/funckey/fk_actions.h"
#include "fkwin_env.h"

namespace fkwin {
namespace {

struct MediaCall {
  int code;
  std::u16string name;
  uint32_t param = 0, option = 0;
  bool hasFormat = false;
  uint32_t format = 0;
  const void* a = nullptr;
  const void* b = nullptr;
  uintptr_t mode = 0;
};
std::vector<MediaCall> gMedia;
// Copies the name, parameter, option and format during the call, so the checks do not depend on
// the caller's record afterwards; a and b are kept as bare addresses to compare. Only a capture
// request carries a MediaReqRec in a and an optional format in b, so other codes must not be read
// that way.
int MediaSpy(int code, const void* a, const void* b, uintptr_t c) {
  MediaCall m{code};
  m.a = a, m.b = b, m.mode = c;
  if (code == MEDIA_REQ_CAPTURE) {
    const auto* r = static_cast<const MediaReqRec*>(a);
    m.name = r->name, m.param = r->param, m.option = r->option;
    if (b) m.hasFormat = true, m.format = *static_cast<const uint32_t*>(b);
  }
  gMedia.push_back(m);
  return 0;
}

class FkPopupMedia : public FkWinTest {
 protected:
  void SetUp() override {
    FkWinTest::SetUp();
    ASSERT_TRUE(LoadPanel());
    gMedia.clear();
    // The runtime program's shell word 5, reached through the engine's own binding.
    Engine.shellWord5 = reinterpret_cast<uintptr_t>(&MediaSpy);
    InitDll_PanelTask(nullptr, nullptr);
    savedSounds_ = {ProjectRecord[52], ProjectRecord[53]};
  }
  void TearDown() override {
    SetShellMediaEntry(nullptr);
    Engine.shellWord5 = 0;
    ProjectRecord[52] = savedSounds_[0], ProjectRecord[53] = savedSounds_[1];
    FkSoundRecord().inFlight = 0;
    DrainQueue(SOUND_TASK_ID);
    FkWinTest::TearDown();
  }
  // The sound table in the holder's tail: id 1 (64 bytes), id 2 (size 0), id 3 (data past the
  // project image), then entries of ids 3 and 2 that the walk never reaches, and id 5.
  void SoundTable() {
    uint8_t* t = Cfg(kHolder) + kTailSounds;
    const uint32_t data = BodyOffset(Cfg(kHolder) + kTailSoundData);
    // An entry of 16 bytes that starts 8 bytes before the end of the image runs 8 bytes past it.
    const uint32_t past = uint32_t(CurrentProjectMem().Body().size()) - 8;
    const std::array<std::array<uint32_t, 4>, 6> rows = {{
        {1, 0x55, 64, data}, {2, 0x66, 0, data}, {3, 0x77, 16, past}, {3, 0x88, 16, data},
        {2, 0x99, 16, data}, {5, 0xAA, 16, data}}};
    for (size_t i = 0; i < rows.size(); ++i) {
      // An entry takes 12 bytes: a 16-bit id and a 16-bit value, then the 32-bit size and the
      // 32-bit offset of the data.
      const uint16_t id = uint16_t(rows[i][0]), value = uint16_t(rows[i][1]);
      std::memcpy(t + 12 * i, &id, 2);
      std::memcpy(t + 12 * i + 2, &value, 2);
      std::memcpy(t + 12 * i + 4, &rows[i][2], 4);
      std::memcpy(t + 12 * i + 8, &rows[i][3], 4);
    }
    ProjectRecord[52] = uint32_t(rows.size());
    ProjectRecord[53] = BodyOffset(t);
  }
  std::vector<PlaySoundMsg*> Sounds() {
    std::vector<PlaySoundMsg*> out;
    for (void* m : DrainQueue(SOUND_TASK_ID)) out.push_back(static_cast<PlaySoundMsg*>(m));
    return out;
  }
  // A key whose configured name is "SHOT".
  std::vector<uint8_t> NamedKey(uint8_t code) {
    auto c = Key(code);
    const auto* pool = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_TEXT_POOL]);
    // The key stores its name as an offset from the start of the text pool, so the name can lie in
    // the holder's tail and still be found.
    Put32(c, 0x2c, uint32_t(Cfg(kHolder) + kTailName - pool));
    return c;
  }
  std::array<uint32_t, 2> savedSounds_{};
};

TEST_F(FkPopupMedia, PopupsWriteTheirWordsAndBytes) {
  struct Case {
    uint8_t code, mode, chars, confirm;
    uint16_t w88, w89, w107, w155, scr;
    std::array<uint8_t, 4> bytes;  // 312-315
  };
  const uint8_t E = 0xEE;
  // The three characters belong at 312 to 314, and the NUL replaces the byte at length - 1, held
  // within 312 to 315: length 2 puts it at 313 and keeps C at 314, length 4 puts it at 315, and
  // 200 ends there too. 0xEE marks a byte the popup left alone.
  const Case cases[] = {
      {77, 0, 4, 0, 0, 64, 0, 0, 8019, {'A', 'B', 'C', 0}},
      {77, 1, 2, 0, 1, 592, 0, 0, 8019, {'A', 0, 'C', E}},
      {77, 5, 0, 0, 0, 624, 0, 0, 8019, {0, 'B', 'C', E}},  // length 0: the NUL stays at 312
      {91, 1, 200, 1, 1, 848, 0, 1, 8006, {'A', 'B', 'C', 0}},  // a length far past: at 315
      {91, 2, 1, 0, 0, 880, 0, 0, 8006, {0, 'B', 'C', E}},
      {91, 0, 3, 0, 0, 64, 0, 0, 8006, {'A', 'B', 0, E}},
      {128, 7, 4, 0, 9, 1296, 7, 0, 8006, {'A', 'B', 'C', 0}},
      {129, 7, 4, 1, 9, 5392, 30, 1, 8006, {'A', 'B', 'C', 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " mode " + std::to_string(c.mode));
    CloseWindows();
    for (size_t b = 312; b <= 316; ++b) WriteSysByte(b, E);
    WriteSysByte(SB_POPUP_1714, 1), WriteSysByte(SB_POPUP_1796, 1);
    // The starting values are chosen to expose a missing write: 0xFFFF has to turn into 0 or 1,
    // and the two popup bytes set above go from 1 to 0.
    WriteSysWord(SW_POPUP_PARAM, 0), WriteSysWord(SW_POPUP_CONFIRM, 0xFFFF);
    auto cfg = Key(c.code);
    cfg[0x24] = c.confirm, cfg[0x28] = c.mode, cfg[0x29] = c.chars;
    // Only the low bytes of the three words are the characters.
    Put16(cfg, 0x2e, 0x7700 | 'A'), Put16(cfg, 0x30, 0x7700 | 'B'), Put16(cfg, 0x32, 0x7700 | 'C');
    EXPECT_EQ(OpenSysPopupWithParams(cfg.data()), 1);
    EXPECT_TRUE(IsScrOpen(c.scr));
    EXPECT_EQ(ReadSysWord(SW_POPUP_MODE), c.w88);
    EXPECT_EQ(ReadSysWord(SW_POPUP_FORMAT), c.w89);
    EXPECT_EQ(ReadSysWord(SW_POPUP_PARAM), c.w107);
    EXPECT_EQ(ReadSysWord(SW_POPUP_CONFIRM), c.w155);
    std::array<uint8_t, 4> got{};
    ReadSysBytes(SB_POPUP_CHARS, got.data(), 4);
    EXPECT_EQ(got, c.bytes);
    EXPECT_EQ(ReadSysByte(316), E);
    EXPECT_EQ(ReadSysByte(SB_POPUP_1714), 0);
    EXPECT_EQ(ReadSysByte(SB_POPUP_1796), 0);
  }
}

TEST_F(FkPopupMedia, SoundRequestsFromTheSoundTable) {
  SoundTable();
  const uint8_t* data = Cfg(kHolder) + kTailSoundData;
  struct Case {
    const char* what;
    uint16_t id;
    uint32_t repeat, param;
    bool busy, posted;
    uint16_t value;
    uint32_t size;
  };
  // Ids 2 and 3 each have a usable second entry that must not be found, because the first match
  // decides the result. Id 5 is found although it follows those bad entries, so size and data are
  // judged only for the id that was asked for.
  const Case cases[] = {
      {"found", 1, 3, 42, false, true, 0x55, 64},
      {"unknown id", 9, 3, 42, false, false, 0, 0},
      {"size 0 ends the walk", 2, 3, 42, false, false, 0, 0},
      {"data past the image end the walk", 3, 3, 42, false, false, 0, 0},
      {"found after an entry of another id", 5, 1, 0, false, true, 0xAA, 16},
      {"busy", 1, 3, 42, true, false, 0, 0},
      {"repeat 0", 1, 0, 42, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FkSoundRecord().inFlight = c.busy ? 1 : 0;
    PostSoundRequestById(c.id, c.repeat, c.param);
    const auto got = Sounds();
    ASSERT_EQ(got.size(), c.posted ? 1u : 0u);
    if (c.posted) {
      // The message is the shared record itself and not a copy, so it has to be released after
      // each case; while it is in flight another request is dropped, as the busy row shows.
      EXPECT_EQ(got[0], &FkSoundRecord());
      EXPECT_EQ(got[0]->msgId, MSG_PLAY_SOUND);
      EXPECT_EQ(got[0]->arg1, c.value);
      EXPECT_EQ(got[0]->sound, data);
      EXPECT_EQ(got[0]->size, c.size);
      EXPECT_EQ(got[0]->plays, intptr_t(c.repeat));
      EXPECT_EQ(got[0]->pause, intptr_t(c.param));
      EXPECT_EQ(got[0]->inFlight, 1u);
    }
    FkSoundRecord().inFlight = 0;
  }
  // Code 68: parameter 2 + 1 up to 9, else all ones; the word at 0x2c is the parameter.
  for (auto [p2, plays] : std::vector<std::pair<uint32_t, int32_t>>{{0, 1}, {2, 3}, {9, 10}, {10, -1}}) {
    SCOPED_TRACE(p2);
    auto cfg = Key(68);
    // Word 0x28 is the sound id and word 0x50 the repeat parameter: 0 plays once, 9 plays ten
    // times, and 10 gives -1.
    Put32(cfg, 0x28, 1), Put32(cfg, 0x50, p2), Put32(cfg, 0x2c, 77);
    PlaySoundByKey(cfg.data());
    const auto got = Sounds();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(int32_t(got[0]->plays), plays);
    EXPECT_EQ(got[0]->pause, 77);
    FkSoundRecord().inFlight = 0;
  }
  // File command 20 and the macros' play command go the same way; code 69 stops.
  PostTableRequestById(1, 2, 7);
  auto got = Sounds();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->plays, 2);
  EXPECT_EQ(got[0]->pause, 7);
  // The test has not released the play request above, yet the stop still goes out, so it does not
  // depend on the play record being free.
  EXPECT_EQ(StopSoundByKey(), 1);
  got = Sounds();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->msgId, MSG_STOP_SOUND);
}

// The writer's sound table: the request hands the player the written bytes.
TEST_F(FkWinTest, WrittenSoundTableIsPlayed) {
  // Each entry is id, value and bytes. The list must be filled before LoadPanel, which puts it
  // into the project.
  sounds_ = {{4, 0x11, {1, 2, 3}}, {6, 0x22, {9, 8, 7, 6, 5}}};
  ASSERT_TRUE(LoadPanel());
  FkSoundRecord().inFlight = 0;
  PostSoundRequestById(6, 2, 0);
  const auto got = DrainQueue(SOUND_TASK_ID);
  ASSERT_EQ(got.size(), 1u);
  const auto* m = static_cast<const PlaySoundMsg*>(got[0]);
  EXPECT_EQ(m->arg1, 0x22u);
  ASSERT_EQ(m->size, 5u);
  EXPECT_EQ(std::vector<uint8_t>(m->sound, m->sound + 5), (std::vector<uint8_t>{9, 8, 7, 6, 5}));
  FkSoundRecord().inFlight = 0;
}

TEST_F(FkPopupMedia, MediaRequestsReachTheRuntimeProgram) {
  auto jpg = NamedKey(70);
  Put32(jpg, 0x28, 0x0103);  // parameter 1; its byte 0x29 holds the option bit, 0x2a the format
  jpg[0x2a] = 1;
  auto bmp = NamedKey(70);
  bmp[0x2a] = 0;
  auto video = NamedKey(100);
  // Byte 0x29 is 1 here as well, but the expected option is 0: a video request does not pass the
  // option bit on.
  Put32(video, 0x28, 0x0105);
  EXPECT_EQ(SaveScreenImage(jpg.data(), nullptr), 0);
  EXPECT_EQ(SaveScreenImage(bmp.data(), nullptr), 0);
  EXPECT_EQ(RecordScreenVideo(video.data(), nullptr), 0);
  EXPECT_EQ(MediaRequestParam(0x37), 0);
  EXPECT_EQ(CaptureAndSendScreen(Base()), 1);
  ASSERT_EQ(gMedia.size(), 5u);
  struct Want {
    int code;
    std::u16string name;
    uint32_t param, option;
    bool hasFormat;
    uint32_t format;
    uintptr_t mode;
  };
  // The parameter is the whole word at 0x28: 0x0103 with byte 0x2a set to 1 reads 0x010103. Format
  // 1 gives a jpg name, 0 a bmp name and 2 the avi name of a video; a plain parameter request has
  // neither name nor format.
  const Want want[] = {
      {70, u"SHOT_240506_102030.jpg", 0x010103, 1, true, 1, MEDIA_MODE_IMAGE},
      {70, u"SHOT_240506_102030.bmp", 0, 0, true, 0, MEDIA_MODE_IMAGE},
      {70, u"SHOT_240506_102030.avi", 0x0105, 0, true, 2, MEDIA_MODE_VIDEO},
      {70, u"", 0x37, 0, false, 0, MEDIA_MODE_PARAM},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gMedia[i].code, want[i].code);
    EXPECT_EQ(gMedia[i].name, want[i].name);
    EXPECT_EQ(gMedia[i].param, want[i].param);
    EXPECT_EQ(gMedia[i].option, want[i].option);
    EXPECT_EQ(gMedia[i].hasFormat, want[i].hasFormat);
    EXPECT_EQ(gMedia[i].format, want[i].format);
    EXPECT_EQ(gMedia[i].mode, want[i].mode);
  }
  // The send request is checked apart from the table, since a points to the panel's configuration
  // and b to the captured display instead of a request record and a format.
  EXPECT_EQ(gMedia[4].code, MEDIA_REQ_SEND_SCREEN);
  EXPECT_EQ(gMedia[4].a, Base()->config);
  EXPECT_NE(gMedia[4].b, nullptr);  // the captured display
  EXPECT_EQ(gMedia[4].mode, MEDIA_MODE_SEND);
  // Skipped while a file action is capturing the screen: its buffer stays for the file task.
  SetFileReqStatus(FuncKeyFileReq(), -1);
  const uintptr_t held = ScrCaptureRecord()[3];
  EXPECT_EQ(CaptureAndSendScreen(Base()), 0);
  EXPECT_EQ(gMedia.size(), 5u);
  EXPECT_EQ(ScrCaptureRecord()[3], held);
  SetFileReqStatus(FuncKeyFileReq(), 0);
}

TEST_F(FkPopupMedia, NumberedWindows) {
  ShowSysScreen8014(12, 34);
  EXPECT_EQ(ReadSysWord(SW_SYS_MSG_NUMBER), 12);
  EXPECT_EQ(ReadSysWord(SW_SYS_MSG_VALUE), 34);
  EXPECT_TRUE(IsScrOpen(8014));
  CloseWindows();
  EXPECT_EQ(OpenSysScreen8042(), 1);
  EXPECT_TRUE(IsScrOpen(8042));
  CloseWindows();
  EXPECT_EQ(OpenSysScreen8056(), 1);
  EXPECT_TRUE(IsScrOpen(8056));
}

}  // namespace
}  // namespace fkwin
