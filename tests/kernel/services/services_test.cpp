// The kernel's run log, password check, paint request, launched-program return, graphics mode
// set-up and small services, against real files, queues and threads.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "draw_msg.h"
#include "kernel/msg_queue.h"
#include "kernel/nv_data.h"
#include "kernel/project_file.h"
#include "kernel/run_log.h"
#include "kernel/services_misc.h"
#include "kq3_writer.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/msgbox.h"
#include "platform/temp_root.h"
#include "support/file_read.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/window.h"

namespace {

namespace fs = std::filesystem;


// Holds a project in memory that a test may still change, because nothing reaches the kernel until
// Open writes the file and loads it. The kernel's log, callbacks, clock and data image outlive a
// test, so SetUp and TearDown put them back.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetMessageBoxResponder(nullptr);
    plat::TakeRecordedMessageBoxes();
    kernel::KeepShellCallbacks(nullptr);
    project_.model.type = kq3::kModelWinSys;
    project_.model.nvBase = 0x1000;
    project_.nvSize = 2048;
    project_.nvPasswordArea = 0x1000 + 512;
    // The level is the slot number counted from 1, and the digit count is part of the match. Slots
    // 2 and 3 both hold 42, but with 3 and 2 digits, so "042" gives level 2 and "42" gives level
    // 3. Slots with 0 digits accept nothing.
    project_.passwords = {1234, 42, 42, 7, 0, 0, 0, 99999999};
    project_.passwordDigits = {4, 3, 2, 1, 0, 0, 0, 8};
    project_.setupCode = setup_code::MakeSetupCodeBlock("123456789", setup_code::kDefaultKey);
  }
  void TearDown() override {
    // The data image is written back while its project is still loaded; FreeProject comes later.
    kernel::WriteBackLoadedNvData();
    CloseFram();
    kernel::CloseRunLog();
    kernel::FreeProject();
    plat::SetFixedPanelTime(nullptr);
    unsetenv("TAVREL_HMI_SETUP_CODE_KEY");
  }
  // May be called again in one test after changing project_; the same file is then rewritten and
  // reopened. A failed ASSERT leaves this function only, not the test that called it.
  void Open() {
    path_ = root_.path() + "/line.kq3";
    ASSERT_TRUE(kq3w::WriteProject(project_, path_));
    ASSERT_EQ(knOpen(plat::Utf8ToUtf16(path_).c_str()), 0);
  }

  TempDataRoot root_;
  kq3w::Project project_;
  std::string path_;
};

// The argument of OpenRunLog picks the mode: 1 creates the file, 0 appends with an "Opened log
// file" line, and 5 appends with "Run AP" instead.
TEST_F(ServicesTest, RunLogLinesReadBackAsUtf16) {
  Open();
  const std::string log = root_.path() + "/line_log.txt";
  // With no log open a write returns 0 and leaves no trace, which the full comparison at the end
  // confirms.
  EXPECT_EQ(kernel::WriteRunLog(u"no log yet"), 0);
  EXPECT_EQ(kernel::OpenRunLog(0), kernel::kRunLogCannotOpen);  // appending needs an existing log

  plat::PanelTime t;
  // Single-digit values show the zero padding, and month 3 with day 4 shows that the month comes
  // first: 03/04/2027.
  t.year = 2027, t.month = 3, t.day = 4, t.hour = 5, t.minute = 6, t.second = 7;
  plat::SetFixedPanelTime(&t);
  ASSERT_EQ(kernel::OpenRunLog(1), kernel::kRunLogOk);
  EXPECT_EQ(kernel::WriteRunLog(u"Caf\u00e9 \u4e2d\u6587 %d %s"), 1);  // the text is data, not a format
  kernel::CloseRunLog();
  t.year = 2031, t.month = 12, t.day = 31, t.hour = 23, t.minute = 59, t.second = 58;
  plat::SetFixedPanelTime(&t);
  ASSERT_EQ(kernel::OpenRunLog(0), kernel::kRunLogOk);
  kernel::CloseRunLog();
  ASSERT_EQ(kernel::OpenRunLog(5), kernel::kRunLogOk);
  EXPECT_EQ(kernel::WriteRunLog(u"Exit"), 1);
  kernel::CloseRunLog();
  EXPECT_EQ(kernel::WriteRunLog(u"closed"), 0);

  const std::vector<uint8_t> bytes = tsupport::ReadFileBytes(log);
  ASSERT_GE(bytes.size(), 2u);
  // FF FE is the byte order mark of little-endian UTF-16. Comparing everything after it also
  // proves that the two later opens did not write a second mark.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  ASSERT_EQ(bytes.size() % 2, 0u);
  std::u16string text((bytes.size() - 2) / 2, u'\0');
  std::memcpy(text.data(), bytes.data() + 2, bytes.size() - 2);
  const std::u16string expected =
      u"05:06:07 03/04/2027 - Created log file\r\n"
      u"05:06:07 03/04/2027 - Caf\u00e9 \u4e2d\u6587 %d %s\r\n"
      u"23:59:58 12/31/2031 - Opened log file\r\n"
      u"23:59:58 12/31/2031 - Run AP\r\n"
      u"23:59:58 12/31/2031 - Exit\r\n";
  // Compared as UTF-8 so that a mismatch prints as readable text.
  EXPECT_EQ(plat::Utf16ToUtf8(text), plat::Utf16ToUtf8(expected));
}

// The project's passwords as the data image holds them, then after the image is gone.
TEST_F(ServicesTest, CheckPasswordCases) {
  Open();
  struct Case {
    const char16_t* text;
    int level;
  };
  const Case cases[] = {
      {u"1234", 1},     {u"042", 2},        {u"42", 3},        {u"7", 4},         {u"07", 0},
      {u"0", 0},        {u"99999999", 8},   {u"123456789", 9}, {u"123456788", 0}, {u"1234567890", 0},
      {u"", 0},         {u"12a4", 0},       {u" 1234", 0},     {u"\uff11", 0},    {u"0000001234", 0},
  };
  // The same table runs at three stages, since the passwords are read from a different place in
  // each; the trace text says which stage failed.
  auto runTable = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const Case& c : cases) EXPECT_EQ(knCheckPassword(c.text), c.level) << plat::Utf16ToUtf8(c.text);
    EXPECT_EQ(knCheckPassword(nullptr), 0);
  };
  // From knOpen: the project's defaults (no data image file yet).
  runTable("project defaults");

  // Loaded: the live values inside the image, where the project places them.
  plat::SetMessageBoxResponder([](const plat::MessageBoxRecord&) { return plat::IDYES; });
  // The data image file does not exist yet, so a new one is made; the responder above says yes to
  // a box shown meanwhile.
  ASSERT_EQ(kernel::InitBramProc(project_.nvSize), kernel::kNvNewFile);
  plat::SetMessageBoxResponder(nullptr);
  // 512 is nvPasswordArea less nvBase: 0x1000 + 512 - 0x1000.
  uint8_t* live = kernel::NvImage() + 512;
  const kernel::PasswordSettings& pw = kernel::Passwords();
  // Eight passwords of 4 bytes fill 856 to 887, so the digit counts start at 888. The 24-byte
  // setup code block runs from 910 to 933.
  ASSERT_EQ(pw.passwords, live + 856);
  ASSERT_EQ(pw.digits, live + 888);
  ASSERT_EQ(pw.setupCode, live + 910);
  EXPECT_EQ(knCheckPassword(u"1234"), 0);  // a fresh image holds no passwords
  // Written straight into the image. The settings point into it, so the next check sees the new
  // values without a reload.
  for (int j = 0; j < 8; ++j) {
    std::memcpy(live + 856 + 4 * j, &project_.passwords[j], 4);
    live[888 + j] = project_.passwordDigits[j];
  }
  std::memcpy(live + 910, project_.setupCode.data(), 24);
  runTable("live image");

  // The key is a setting: another key makes the same block another code.
  setup_code::Key other = setup_code::kDefaultKey;
  std::swap(other.perm[0], other.perm[1]);
  other.xorTable[3] ^= 0x10;
  std::string hex;
  char buf[3];
  // The setting is one hex string, two digits a byte, with the whole xorTable first and perm after
  // it.
  for (uint8_t b : other.xorTable) snprintf(buf, sizeof buf, "%02x", b), hex += buf;
  for (uint8_t b : other.perm) snprintf(buf, sizeof buf, "%02x", b), hex += buf;
  setenv("TAVREL_HMI_SETUP_CODE_KEY", hex.c_str(), 1);
  // The changed variable works at once, without reopening the project, so a check does not keep
  // using the key of an earlier one.
  EXPECT_EQ(knCheckPassword(u"123456789"), 0);
  const auto block = setup_code::MakeSetupCodeBlock("987654321", other);
  std::memcpy(live + 910, block.data(), 24);
  EXPECT_EQ(knCheckPassword(u"987654321"), 9);
  setenv("TAVREL_HMI_SETUP_CODE_KEY", "not a key", 1);  // ignored: the default applies
  // The block in the image was made with the other key, so under the default key the code no
  // longer matches.
  EXPECT_EQ(knCheckPassword(u"987654321"), 0);
  unsetenv("TAVREL_HMI_SETUP_CODE_KEY");
  // The original block must be back before the close, because the last table run expects level 9
  // for "123456789" again.
  std::memcpy(live + 910, project_.setupCode.data(), 24);

  // After the close the kernel's copies answer.
  kernel::WriteBackNvDataAtClose();
  // The image is gone now, so the last run passes only if the kernel took its copies from the
  // image before releasing it.
  ASSERT_EQ(kernel::NvImage(), nullptr);
  runTable("kernel copies after close");
}

// A stand-in PanelTask: takes paint requests from queue 1 and answers with the given done bytes.
TEST_F(ServicesTest, DrawGoesThroughPanelTaskAndNeverWaitsForOneThatIsNotRunning) {
  InitMsgQueues();
  MsgQueueBlk* q = MsgQueueTable()[PANEL_TASK_ID];
  kernel::SetPanelTaskRunning(false);
  // With PanelTask marked as not running, knDraw returns at once and posts nothing. Otherwise it
  // would wait for an answer that never comes.
  EXPECT_EQ(knDraw(1, 2, 3, 4), 0);
  EXPECT_EQ(q->count, 0u);

  kernel::SetPanelTaskRunning(true);
  // Something already waits in the queue: the paint goes ahead of it.
  static uintptr_t other = 77;
  ASSERT_EQ(knPostMsg(q, &other), KN_POST_STORED);
  std::vector<std::array<intptr_t, 4>> seen;
  std::vector<void*> taken;
  std::thread panel([&] {
    // Gives knDraw time to post, so that the first take really chooses between the paint and the
    // record already waiting.
    plat::Sleep(50);  // the paint is posted meanwhile
    // The first answer asks for the paint to be posted again and the second ends it, so one knDraw
    // call must produce two requests.
    const uint8_t answers[] = {DRAW_MSG_POST_AGAIN, 2};
    for (uint8_t a : answers) {
      DrawMsg* m = nullptr;
      // Records that are not paints are noted in taken and skipped. The first word of a record is
      // its message number, which is why the plain 77 can share the queue with a DrawMsg.
      while (!m) {
        uint8_t st;
        void* rec = knPendMsg(q, 2000, &st);
        ASSERT_EQ(st, KN_PEND_TAKEN);
        taken.push_back(rec);
        if (*static_cast<uintptr_t*>(rec) == MSG_REDRAW_AREA_INCL) m = static_cast<DrawMsg*>(rec);
      }
      seen.push_back({m->left, m->top, m->right, m->bottom});
      // The rectangle is copied out before this store, because the store lets knDraw go on and the
      // message may not be touched after it. Release order makes the earlier accesses complete
      // first.
      std::atomic_ref<uint8_t>(m->done).store(a, std::memory_order_release);
    }
  });
  EXPECT_EQ(knDraw(10, 20, 30, 40), 0);
  panel.join();
  ASSERT_EQ(seen.size(), 2u);  // posted again after the answer 1
  EXPECT_EQ(seen[0], (std::array<intptr_t, 4>{10, 20, 30, 40}));
  EXPECT_EQ(seen[1], seen[0]);
  ASSERT_GE(taken.size(), 2u);
  EXPECT_NE(taken[0], static_cast<void*>(&other));  // ahead of what waited
  // The waiting record must be neither lost nor doubled. It was either taken by the thread between
  // the two paints or is still in the queue, and the two counts together must make 1.
  EXPECT_EQ(std::count(taken.begin(), taken.end(), static_cast<void*>(&other)) + (q->count ? 1 : 0), 1);

  // PanelTask stops while a paint waits: the window thread is let go.
  std::thread stopper([] {
    plat::Sleep(60);
    kernel::SetPanelTaskRunning(false);
  });
  const uint32_t start = plat::GetTickCount();
  EXPECT_EQ(knDraw(0, 0, 9, 9), 0);
  // Shows that the call did wait for the stop and did not return early. The bound is 10 below the
  // sleep of 60 to allow for a coarse tick count.
  EXPECT_GE(plat::GetTickCount() - start, 50u);
  stopper.join();
  InitMsgQueues();
}

// Word 1 of the record names the task slot whose queue gets it. The queue hands back the same
// pointer, so the record must stay valid until it is taken.
TEST_F(ServicesTest, RunExeDonePostsToTheNamedSlotOnly) {
  InitMsgQueues();
  uintptr_t record[8] = {0x55, FILE_OPERATION_TASK_ID, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(knRunExeDone(record), 0);
  EXPECT_EQ(knAcceptMsg(MsgQueueTable()[FILE_OPERATION_TASK_ID]), record);
  // A full queue is retried until it takes the record.
  MsgQueueBlk* q = MsgQueueTable()[FILE_OPERATION_TASK_ID];
  static uintptr_t filler = 1;
  // Posts until the queue refuses, which leaves it exactly full.
  while (knPostMsg(q, &filler) == KN_POST_STORED) {
  }
  // Frees one place while knRunExeDone is already retrying on the main thread.
  std::thread drain([q] {
    plat::Sleep(120);
    knAcceptMsg(q);
  });
  EXPECT_EQ(knRunExeDone(record), 0);
  drain.join();
  // One record was taken out and one put in, so the queue is full again. This count is the proof
  // of the post, since the return value is 0 in every case here, even for a bad slot or null.
  EXPECT_EQ(q->count, MSG_QUEUE_CAPACITY);
  InitMsgQueues();
  record[1] = TASK_SLOT_COUNT;  // no such slot
  EXPECT_EQ(knRunExeDone(record), 0);
  EXPECT_EQ(knRunExeDone(nullptr), 0);
}

// knInitGlib through a GlibFuncTable: the window, then colour mode and portrait by model.
plat::HWND gSetWndWindow = nullptr;
// Global because FakeSetWnd is called through a bare address in the table and cannot carry state
// of its own.
int gSetWndCalls = 0;
void FakeSetWnd(plat::HWND w, int32_t) {
  gSetWndWindow = w;
  ++gSetWndCalls;
}

TEST_F(ServicesTest, InitGlibSetsColourModeAndPortraitByModel) {
  // These locals stand for the graphics library's variables. The table holds their addresses, so
  // the kernel writes straight into them.
  int32_t colorMode = -1;
  bool portrait = true;
  GlibFuncTable glib{};
  glib.word[GLIB_COLOR_MODE] = reinterpret_cast<uintptr_t>(&colorMode);
  glib.word[GLIB_PORTRAIT] = reinterpret_cast<uintptr_t>(&portrait);
  glib.word[GLIB_SET_WND] = reinterpret_cast<uintptr_t>(&FakeSetWnd);
  ShellCallbackTable shell{};
  shell.word[SCB_GLIB_FUNC_TABLE] = reinterpret_cast<uintptr_t>(&glib);
  shell.word[9] = 0xDEAD;  // not kept
  kernel::KeepShellCallbacks(&shell);
  EXPECT_EQ(kernel::ShellCallbacks().word[9], 0u);

  // Colour flag 0 gives mode 0 whatever the depth; otherwise depth 8 gives mode 1, 16 gives 2, and
  // 24 or 32 gives 3. The result equals the mode except at depth 8, where it is 0. Portrait is set
  // here only for orientation 1 with a result above 0, so the 8-bit model stays landscape.
  struct Case {
    uint32_t colorFlag, depth;
    uint8_t orientation;
    intptr_t result;
    int32_t mode;
    bool portrait;
  } cases[] = {{0, 16, 1, 0, 0, false}, {1, 8, 1, 0, 1, false},  {1, 16, 0, 2, 2, false},
               {1, 16, 1, 2, 2, true},  {1, 24, 1, 3, 3, true},  {1, 32, 2, 3, 3, false}};
  // Not a real window; the test compares the handle by value.
  auto* frame = reinterpret_cast<plat::HWND>(uintptr_t{0x1234});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    project_.model.colorFlag = c.colorFlag;
    project_.model.colorDepth = c.depth;
    project_.model.orientation = c.orientation;
    Open();
    colorMode = -1;
    // Both variables start at a value the case does not expect, so a store that never happens is
    // noticed.
    portrait = !c.portrait;
    gSetWndCalls = 0;
    EXPECT_EQ(knInitGlib(frame), c.result);
    EXPECT_EQ(colorMode, c.mode);
    EXPECT_EQ(portrait, c.portrait);
    EXPECT_EQ(gSetWndCalls, 1);
    EXPECT_EQ(gSetWndWindow, frame);
    EXPECT_EQ(knGetFrameWnd(), frame);
    // The portrait flag follows the argument here, even for the models that knInitGlib left in
    // landscape.
    knResizeFrameWnd(1);
    EXPECT_TRUE(portrait);
    knResizeFrameWnd(0);
    EXPECT_FALSE(portrait);
  }
  // The callback words hold addresses of locals of this test, so they are dropped before it ends;
  // the call after this clears the fake frame handle.
  kernel::KeepShellCallbacks(nullptr);
  knInitGlib(nullptr);
}

TEST_F(ServicesTest, FrameResizeSwapsTheExtentsByTheModelDifference) {
  int32_t w = 0, h = 0;
  // A model of 480 x 800 (width and height words): the landscape window is 800 wide and
  // 480 high, the portrait one 480 wide and 800 high.
  EXPECT_FALSE(kernel::FrameResizeTarget(false, 800, 480, 480, 800, &w, &h));
  // The model's sides differ by 320, so turning gives 800 - 320 = 480 wide and 480 + 320 = 800
  // high. A window that already has the wanted shape gives false, as the calls around this one
  // show.
  ASSERT_TRUE(kernel::FrameResizeTarget(true, 800, 480, 480, 800, &w, &h));
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 800);
  EXPECT_FALSE(kernel::FrameResizeTarget(true, 480, 800, 480, 800, &w, &h));
  ASSERT_TRUE(kernel::FrameResizeTarget(false, 480, 800, 480, 800, &w, &h));
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 480);
}

// A model whose frame window switches between the two heights: a real captioned window turns.
TEST_F(ServicesTest, ResizeFrameWindowTurnsARealWindow) {
  project_.model.width = 480;
  project_.model.height = 800;
  project_.model.orientation = 2;
  Open();
  plat::CreateParams cp;
  cp.style = plat::WS_CAPTION | plat::WS_BORDER;
  // This is the outer rectangle, so caption and border leave a client area smaller than 800 x 480.
  cp.rect = {10, 20, 10 + 800, 20 + 480};
  cp.text = u"frame";
  plat::HWND frame = plat::CreateWindowEx(cp);
  ASSERT_NE(frame, nullptr);
  plat::Rect c0, w0;
  ASSERT_TRUE(plat::GetClientRect(frame, &c0));
  // The outer size is then changed by what the client lacks. If the client were 790 wide, the
  // window would grow by 800 - 790 = 10. The client rectangle starts at 0, so its right and bottom
  // are its width and height.
  ASSERT_TRUE(plat::GetWindowRect(frame, &w0));
  // Make the client exactly landscape 800 x 480.
  plat::SetWindowPos(frame, nullptr, 0, 0, (w0.right - w0.left) + (800 - c0.right), (w0.bottom - w0.top) + (480 - c0.bottom),
                     plat::SWP_NOMOVE | plat::SWP_NOZORDER);
  knInitGlib(frame);
  // Asks the window anew on each call, so each check sees the real size and not the one requested.
  auto clientSize = [&] {
    plat::Rect c;
    EXPECT_TRUE(plat::GetClientRect(frame, &c));
    return std::array<int32_t, 2>{c.right - c.left, c.bottom - c.top};
  };
  ASSERT_EQ(clientSize(), (std::array<int32_t, 2>{800, 480}));
  plat::Rect before;
  plat::GetWindowRect(frame, &before);
  knResizeFrameWnd(1);
  EXPECT_EQ(clientSize(), (std::array<int32_t, 2>{480, 800}));
  plat::Rect after;
  plat::GetWindowRect(frame, &after);
  EXPECT_EQ(after.left, before.left);  // the position stays
  EXPECT_EQ(after.top, before.top);
  knResizeFrameWnd(1);  // already portrait
  EXPECT_EQ(clientSize(), (std::array<int32_t, 2>{480, 800}));
  knResizeFrameWnd(0);
  EXPECT_EQ(clientSize(), (std::array<int32_t, 2>{800, 480}));
  // Clears the kernel's frame handle before the window is destroyed, so it does not keep a handle
  // to a dead window.
  knInitGlib(nullptr);
  plat::DestroyWindow(frame);
}

// A string loader whose texts are formats of every kind.
void HostileLoader(uint32_t id, char16_t* buffer) {
  const std::u16string texts[] = {u"%s and %s, 100%%", u"%s %d", u"%s %s %s", u"%n%p", u"plain"};
  const std::u16string& t = texts[id % 5];
  // The loader gets no buffer size, so the caller must have room for the longest text, 16
  // characters and the terminator.
  std::copy(t.begin(), t.end(), buffer);
  buffer[t.size()] = 0;
}

TEST_F(ServicesTest, ResourceFormatsFillOnlyTheTextsGiven) {
  ShellCallbackTable shell{};
  shell.word[SCB_LOAD_RES_STRING] = reinterpret_cast<uintptr_t>(&HostileLoader);
  kernel::KeepShellCallbacks(&shell);
  // Text is filled in only when the format's %s fields match the texts given, and then %% becomes
  // a single percent sign. A %d, a third %s or a %n leaves the whole format as it is.
  EXPECT_EQ(kernel::NvResText(0, u"A", u"B"), u"A and B, 100%");
  EXPECT_EQ(kernel::NvResText(1, u"A", u"B"), u"%s %d");
  EXPECT_EQ(kernel::NvResText(2, u"A", u"B"), u"%s %s %s");
  EXPECT_EQ(kernel::NvResText(3, u"A"), u"%n%p");
  EXPECT_EQ(kernel::NvResText(4), u"plain");
  // The same format as in the first check, but with no texts to fill in: it comes back unchanged,
  // even with its doubled percent sign.
  EXPECT_EQ(kernel::NvResText(0), u"%s and %s, 100%%");
  kernel::KeepShellCallbacks(nullptr);
}

intptr_t gScanner[3];
// Keeps its arguments and returns 17, a value that the path without a callback, which returns 0,
// cannot produce.
intptr_t FakeScanner(intptr_t a, intptr_t b, intptr_t c) {
  gScanner[0] = a, gScanner[1] = b, gScanner[2] = c;
  return 17;
}

TEST_F(ServicesTest, SmallServices) {
  char16_t buf[64];
  EXPECT_EQ(knGetProgName_KN(buf, 64), 28);
  EXPECT_EQ(std::u16string(buf), u"Tavrel/HMI Runtime for WinCE");
  // The return value is the full length, 28, even when the buffer is too small. Room for 7 holds 6
  // characters and the terminator.
  EXPECT_EQ(knGetProgName_KN(buf, 7), 28);
  EXPECT_EQ(std::u16string(buf), u"Tavrel");
  EXPECT_EQ(knGetProgName_KN(nullptr, 64), 0);
  EXPECT_GT(knGetCompanyName(buf, 64), 0);
  EXPECT_EQ(std::u16string(knGetZr3FileFilter()), u"*.KQ3 (Tavrel/HMI Runtime for WinCE files)|*.KQ3|");

  // Points at the kernel's live flags, so the checks see each change without fetching it again. A
  // nonzero argument is stored as 1, not as the 5 passed in.
  uint8_t* pair = kernel::KernelFlagPair();
  EXPECT_EQ(pair[0], 1);
  knPopUpCommErrMsg(0);
  EXPECT_EQ(pair[0], 0);
  knPopUpCommErrMsg(5);
  EXPECT_EQ(pair[0], 1);

  // The first argument comes back as the result. One set flag is not enough to change the registry
  // path; the later call (3, 1, 1) switches it, and the last call resets the arguments for other
  // tests.
  EXPECT_EQ(knInitProgramArgs(0, 1, 0), 0);
  EXPECT_FALSE(kernel::ProgramArguments().BothSet());
  EXPECT_EQ(kernel::KernelRegistryPath(), u"Software\\Tavrel Systems\\HMI Designer");
  EXPECT_EQ(knInitProgramArgs(3, 1, 1), 3);
  EXPECT_TRUE(kernel::ProgramArguments().BothSet());
  EXPECT_EQ(kernel::KernelRegistryPath(), u"Software\\VOR Adizura Zederav\\V2.0");
  knInitProgramArgs(0, 0, 0);

  // Starts with nonzero bytes so that the clearing can be seen.
  uint8_t rec6[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(knGetRec6(2, rec6), 0);
  EXPECT_EQ(std::vector<uint8_t>(rec6, rec6 + 6), std::vector<uint8_t>(6, 0));

  // Restore before any save gives the defaults; a save is given back whole.
  uint32_t value = 99;
  char16_t text[21];
  uint8_t bytes[10];
  // Filled without a terminator, so the string comparisons below hold only if the restore writes
  // one itself.
  std::fill(std::begin(text), std::end(text), u'x');
  std::fill(std::begin(bytes), std::end(bytes), 'x');
  // First argument 1 restores and 0 saves. The defaults appear only while nothing has been saved
  // in this process, so this check must come before the save below.
  EXPECT_EQ(knSaveRestoreAddrSettings(1, &value, text, bytes), 0);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(std::u16string(text), u"1");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes)), "1");
  uint32_t saved = 0x12345;
  char16_t savedText[21] = u"D100";
  // The 9 after the zero byte would be lost in a string copy, so the comparison of all ten bytes
  // proves that the array is saved whole.
  uint8_t savedBytes[10] = {'A', 'B', 0, 9};
  knSaveRestoreAddrSettings(0, &saved, savedText, savedBytes);
  knSaveRestoreAddrSettings(1, &value, text, bytes);
  EXPECT_EQ(value, 0x12345u);
  EXPECT_EQ(std::u16string(text), u"D100");
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 10), std::vector<uint8_t>(savedBytes, savedBytes + 10));

  EXPECT_EQ(knAddUsbScannerInput(1, 2, 3), 0);  // no engine yet
  kernel::SetScannerTextCallback(&FakeScanner);
  EXPECT_EQ(knAddUsbScannerInput(4, 5, 6), 17);
  // 4 + 5 + 6 = 15 shows that the arguments reached the callback.
  EXPECT_EQ(gScanner[0] + gScanner[1] + gScanner[2], 15);
  kernel::SetScannerTextCallback(nullptr);

  // Empties the record first, so that the count of 1 below belongs to knMessageBox alone.
  plat::TakeRecordedMessageBoxes();
  knMessageBox(u"Hello", u"Macro", plat::MB_ICONEXCLAMATION);
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].caption, u"Macro");
}

}  // namespace
