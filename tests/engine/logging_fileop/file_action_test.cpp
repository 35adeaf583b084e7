// File actions on PanelTask's side: the kind table's preconditions and default names under a
// fixed clock, the path checks, busy records and window, captures of the top and of an
// off-screen screen, camera pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../../support/python_output.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/logging/file_access.h"
#include "engine/logging/file_action.h"
#include "engine/special/file_stamp.h"
#include "fileop_env.h"
#include "graphics/gq_pic.h"

using namespace fotest;

namespace {

std::string N(const char16_t* s) {
  std::string o;
  for (; s && *s; ++s) o += static_cast<char>(*s);
  return o;
}

// The stamp Python's strftime gives for 2026-12-15 10:15:30.
std::string PyStamp(const char* fmt) {
  const tsupport::PythonRun r = tsupport::RunPythonOutput(
      {"-c", std::string("import datetime;print(datetime.datetime(2026,12,15,10,15,30).strftime('") + fmt + "'))"});
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::vector<std::pair<int, std::u16string>> gMedia;
int MediaSpy(int code, const void*, const void* b, uintptr_t) {
  gMedia.push_back({code, code == 70 ? std::u16string(static_cast<const char16_t*>(b)) : u""});
  return 0;
}

class FileActionTest : public FileTaskTest {
 protected:
  void SetUp() override {
    FileTaskTest::SetUp();
    gMedia.clear();
    SetShellMediaEntry(MediaSpy);
  }
  void TearDown() override {
    SetShellMediaEntry(nullptr);
    FileTaskTest::TearDown();
  }
  // Screen 1 (top) and screen 2, each with its capture rectangle; the storage folder text.
  bool LoadCapturePanel() {
    RegisterBoxType(OBJ_TREND_GRAPH);
    kq3w::EngineScreen one = Scr(1, SCR_KIND_BASE, W, H);
    one.objects = {Box(PLOT_ID, {10, 10, 40, 40}, 0x07E0, 64, 0, OBJ_TREND_GRAPH)};
    one.captureRect = {10, 20, 30, 40};
    kq3w::EngineScreen two = Scr(2, SCR_KIND_BASE, W, H);
    two.captureRect = {1, 2, 3, 4};
    std::vector<kq3w::EngineScreen> s = {one, two};
    for (uint16_t n : {uint16_t(8012)}) s.push_back(Scr(n, SCR_KIND_TITLED, 100, 60, 20, 20));
    kq3w::EngineParts e;
    for (auto& x : s) {
      x.links.resize(2);
      (x.number > 8000 ? e.sysScreens : e.screens).push_back(x);
    }
    e.poolBytes = 0x200000;  // room for the capture buffer
    e.storageFolder = u"\\USBHD\\Logs";
    // Recipe blocks 0, 3 and 15 (four words each, in the run-time image).
    for (const uint8_t b : {uint8_t(0), uint8_t(3), uint8_t(15)}) {
      kq3w::RecipeBlock k;
      k.block = b;
      k.wordsPerRecord = 4;
      k.dataOffset = 0x180000 + 0x100u * b;
      e.recipes.push_back(k);
    }
    if (!Load(e)) return false;
    ClearRcpMemory(1);
    PtrTable.slot[PPT_WINDOW_WIDTH] = W;
    PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
    Engine.gqCopyScreenRect = reinterpret_cast<uintptr_t>(gqCopyScreenRect);
    InstallScrManagerSeams();
    InstallSysWindowSeams();
    ResetSysWindows();
    Panel().started = 1;
    SetClock();
    return OpenBaseScr(1, 0, 0, 0) == 1;
  }
  // 2026-12-15 10:15:30 on the panel clock.
  static void SetClock() {
    const uint8_t bcd[8] = {0x30, 0x15, 0x10, 0, 0x15, 0x12, 0x26, 2};
    WriteSysBytes(84, bcd, sizeof bcd);
    WriteSysWord(46, 30), WriteSysWord(47, 15), WriteSysWord(48, 10);
    WriteSysWord(50, 14), WriteSysWord(51, 11), WriteSysWord(52, 26);
  }
  static PanelActionRec Action(uint16_t kind, uintptr_t number, uint16_t requester = 2) {
    PanelActionRec r{};
    r.id = MSG_PANEL_ACTION;
    r.pending = 1;
    r.kind = kind;
    r.number = number;
    r.requester = requester;
    r.requesterTag = 0x55;
    r.options = 1;  // quiet: the window records the message only
    r.stampKind = 4;
    return r;
  }
  // Runs one action; the request it posted to the file task (null: none).
  FileOpReq* Run(PanelActionRec& a, int expect = 0) {
    Panel().msgWndBusy = 0;
    FileActionReq.status = 0;
    ScrCaptureReq.status = 0;
    EXPECT_EQ(ExecFileAction(&a), expect);
    std::vector<void*> q = DrainQueue(FILE_OPERATION_TASK_ID);
    EXPECT_LE(q.size(), 1u);
    return q.empty() ? nullptr : static_cast<FileOpReq*>(q[0]);
  }
  // The refusal a macro receives.
  bool RefusedToMacro(const PanelActionRec& a) {
    for (void* m : DrainQueue(MACRO_TASK_ID))
      if (m == &ActionFailReply)
        return ActionFailReply.status == -2 && ActionFailReply.actionRec == &a && ActionFailReply.requesterTag == 0x55;
    return false;
  }
};

TEST_F(FileActionTest, DefaultNamesUnderAFixedClock) {
  ASSERT_TRUE(LoadCapturePanel());
  const std::string full = PyStamp("_%y%m%d_%H%M%S"), date = PyStamp("_%y%m%d"), hm = PyStamp("_%y%m%d_%H%M");
  ASSERT_EQ(full.size(), 14u);
  struct Case {
    uint16_t kind;
    uintptr_t number;
    uint8_t stamp, textFormat;
    bool folder;  // the project's storage folder (word 554) instead of "?:"
    std::string name;
    uint16_t reqKind;
  } cases[] = {
      {0, 15, 4, 0, false, "?:\\RB15.prd", 0},
      {0, 3, 4, 0, false, "?:\\RB3.prd", 0},
      {1, 3, 4, 1, false, "?:\\RB3.txt", 1},
      {5, 0, 0, 0, false, "?:\\AL" + full + ".csv", 5},
      {5, 0, 3, 0, false, "?:\\AL" + date + ".csv", 5},
      {5, 0, 4, 0, false, "?:\\AL.csv", 5},
      {5, 0, 1, 1, true, "\\USBHD\\Logs\\AL" + hm + ".txt", 5},
      {6, 0, 4, 0, false, "?:\\AC" + full + ".csv", 6},
      {14, 0, 4, 1, false, "?:\\OL.txt", 14},
      {47, 7, 4, 0, false, "?:\\DL07.pdf", 47},
      {47, 123, 3, 0, false, "?:\\DL123" + date + ".pdf", 47},
      {31, 0, 4, 0, false, "?:\\IMG.jpg", 33},
  };
  std::filesystem::create_directories(root_.path() + "/USBHD");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.name);
    WriteSysWord(554, c.folder ? 1 : 0);
    PanelActionRec a = Action(c.kind, c.number);
    a.stampKind = c.stamp;
    a.textFormat = c.textFormat;
    FileOpReq* r = Run(a);
    ASSERT_EQ(r, &FileActionReq);
    EXPECT_EQ(N(r->path), c.name);
    EXPECT_EQ(r->kind, c.reqKind);
    EXPECT_EQ(r->status, -1);
    EXPECT_EQ(r->replyQueue, PANEL_TASK_ID);
    EXPECT_EQ(r->actionRec, &a);
    EXPECT_EQ(r->requesterTag, 0x55);
    EXPECT_EQ(r->doneWriteArg >> 16, 65535u);
  }
  WriteSysWord(554, 0);
  // A missing recipe block refuses: the macro gets -2.
  PanelActionRec missing = Action(0, 4);
  EXPECT_EQ(Run(missing), nullptr);
  EXPECT_TRUE(RefusedToMacro(missing));
  // A name source 1 export that is not a since-export without stamp: empty name, the file
  // task names it (kind 47 takes the project text + stamp).
  PanelActionRec busy = Action(5, 0, 1);
  FileActionReq.status = -1;
  EXPECT_EQ(ExecFileAction(&busy), 0);  // a busy request record refuses, nothing queued
  EXPECT_TRUE(DrainQueue(FILE_OPERATION_TASK_ID).empty());
  EXPECT_EQ(busy.pending, 0);
  FileActionReq.status = 0;
}

TEST_F(FileActionTest, PathsAreCheckedAndHostileOnesRefused) {
  ASSERT_TRUE(LoadCapturePanel());
  std::filesystem::create_directories(root_.path() + "/C");
  std::filesystem::create_directories(root_.path() + "/USBHD");
  // 126 characters pass, 127 do not.
  std::string ok126 = "C:\\";
  while (ok126.size() < 118) ok126 += "abcdefg\\";
  ok126.resize(118);
  while (ok126.size() < 122) ok126 += 'x';
  ok126 += ".prd";
  ASSERT_EQ(ok126.size(), 126u);
  PanelActionRec a = Action(0, 0);
  a.path = ok126.c_str();
  FileOpReq* r = Run(a);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(N(r->path), ok126);
  const std::string long127 = ok126.substr(0, 121) + "xx.prd";
  ASSERT_EQ(long127.size(), 127u);
  char unterminated[128];
  std::memset(unterminated, 'a', sizeof unterminated);
  const std::string hostile[] = {"..\\x.prd", "\\USBHD\\..\\..\\etc\\x", "C:a\\..\\..\\b.prd", "C:\\\x80x.prd",
                                 "C:\\a\xffz.prd", long127};
  for (const std::string& h : hostile) {
    SCOPED_TRACE(h);
    PanelActionRec bad = Action(0, 0);
    bad.path = h.c_str();
    EXPECT_EQ(Run(bad), nullptr);
    EXPECT_TRUE(RefusedToMacro(bad));
  }
  PanelActionRec bad = Action(0, 0);
  bad.path = unterminated;
  EXPECT_EQ(Run(bad), nullptr);
  EXPECT_TRUE(RefusedToMacro(bad));
  // A copy path may omit the drive (options 0x22) but still not climb.
  PanelActionRec copy = Action(28, 0);
  copy.options = 0x21;
  copy.path = "Data\\a.csv";
  r = Run(copy);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(N(r->path), "Data\\a.csv");
  copy.path = "Data\\..\\..\\a.csv";
  EXPECT_EQ(Run(copy), nullptr);
  copy.path = "\\USBHD\\..\\..\\etc\\x";
  EXPECT_EQ(Run(copy), nullptr);
  // Other kinds need the drive.
  PanelActionRec load = Action(0, 0);
  load.path = "Data\\a.prd";
  EXPECT_EQ(Run(load), nullptr);
  DrainQueue(MACRO_TASK_ID);
}

// Text offsets from the project that point past its end: a name text refuses the action, the
// storage folder text ends where the project does.
TEST_F(FileActionTest, ProjectTextsPastTheProjectEndAreCut) {
  ASSERT_TRUE(LoadCapturePanel());
  const kq3::LeView body = CurrentProjectMem().Body();
  auto* image = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  auto* ss = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]);
  const uint32_t end = uint32_t(body.data() + body.size() - image);
  // The last two characters of the project, with no NUL after them.
  auto* last = const_cast<uint8_t*>(body.data() + body.size() - 4);
  last[0] = 'A', last[1] = 0, last[2] = 'B', last[3] = 0;
  struct Case {
    uint32_t offset;
    std::string root;
  } cases[] = {{end - 4, "AB\\"}, {end, "?:\\"}, {0xFFFFFF00u, "?:\\"}};
  WriteSysWord(554, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::memcpy(ss + 380, &c.offset, 4);
    char16_t root[128];
    GetStorageRootPath(root, 128);
    EXPECT_EQ(N(root), c.root);
  }
  WriteSysWord(554, 0);
  for (uint32_t offset : {0xFFFFFFF0u, uint32_t(body.size())}) {
    SCOPED_TRACE(offset);
    PanelActionRec named = Action(5, 0);
    named.nameSource = 1;
    named.textOffset = offset;
    EXPECT_EQ(Run(named), nullptr);
    EXPECT_TRUE(RefusedToMacro(named));
  }
}

// A print while a file action's capture is with the file task keeps that capture's buffer:
// the print is refused; once the capture is back it prints.
TEST_F(FileActionTest, APrintWaitsForNoCaptureInFlight) {
  ASSERT_TRUE(LoadCapturePanel());
  const bool busy[] = {true, false};
  for (bool b : busy) {
    SCOPED_TRACE(b);
    SetFileReqStatus(ScrCaptureReq, b ? -1 : 0);
    const uintptr_t held = ScrCaptureRecord()[3];
    gMedia.clear();
    PanelActionRec print = Action(8, 0);
    EXPECT_EQ(ExecFileAction(&print), 0);
    EXPECT_EQ(gMedia.size(), b ? 0u : 1u);
    if (b) {
      EXPECT_EQ(ScrCaptureRecord()[3], held) << "the capture's buffer stays";
      EXPECT_EQ(print.result, 4);
    } else {
      EXPECT_EQ(gMedia[0].first, 26);
    }
    DrainQueue(MACRO_TASK_ID);
  }
  SetFileReqStatus(ScrCaptureReq, 0);
}

TEST_F(FileActionTest, ABusyWindowRetriesThePanelAction) {
  ASSERT_TRUE(LoadCapturePanel());
  PanelActionRec a = Action(5, 0, 1);
  a.options = 0;
  Panel().msgWndBusy = 1;
  EXPECT_EQ(ExecFileAction(&a), -1);
  EXPECT_TRUE(DrainQueue(FILE_OPERATION_TASK_ID).empty());
  EXPECT_EQ(a.pending, 1);
  // Through PanelTask's queue: put back while busy, run once the window is free.
  Post(&a);
  for (int i = 0; i < 5; ++i) ProcMsg_PanelTsk();
  EXPECT_TRUE(DrainQueue(FILE_OPERATION_TASK_ID).empty());
  EXPECT_EQ(a.pending, 1);
  Panel().msgWndBusy = 0;
  for (int i = 0; i < 20 && FileActionReq.status == 0; ++i) ProcMsg_PanelTsk();
  EXPECT_EQ(DrainQueue(FILE_OPERATION_TASK_ID).size(), 1u);
  EXPECT_EQ(FileActionReq.status, -1);
  EXPECT_EQ(Top(), 8012);  // the window shows the kind's message
  EXPECT_EQ(ReadSysWord(448 / 2), 21);
}

TEST_F(FileActionTest, CapturesReachTheFileTaskWithRectangleAndBuffer) {
  ASSERT_TRUE(LoadCapturePanel());
  std::filesystem::create_directories(root_.path() + "/C");
  // The file task's capture handler of this test: the buffer's rectangle into the named file.
  SetFileReqHandler(FILE_REQ_SAVE_SCR_BMP, [](FileOpReq* req) {
    const auto* rec = reinterpret_cast<const uintptr_t*>(req->argExtraA);
    const auto* px = reinterpret_cast<const uint16_t*>(rec[3]);
    const FileHandle h = FileOpen(req->path, FILE_MODE_CREATE, nullptr, FILE_OPERATION_TASK_ID);
    bool ok = h && px;
    for (uintptr_t y = 0; ok && y < req->argHeight; ++y)
      ok = FileWrite(h, static_cast<uint32_t>(2 * req->argWidth), px + (req->argSource + y) * 320 + req->argNumber, 0) == 0;
    req->status = ok && FileClose(h, 0) == 0 ? 0 : FILE_ST_WRITE;
    FinishFileReq(req, PANEL_TASK_ID, 0);
    return 0;
  });
  StartTask();
  // The top screen: its rectangle (10, 20, 30 x 40) and the capture record.
  PanelActionRec top = Action(12, 0);
  top.path = "C:\\cap.bin";
  Panel().msgWndBusy = 0;
  ScrCaptureReq.status = 0;
  ASSERT_EQ(ExecFileAction(&top), 0);
  void* reply = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    for (void* m : DrainQueue(PANEL_TASK_ID))
      if (m == &ScrCaptureReq) reply = m;
    return reply != nullptr;
  }));
  EXPECT_EQ(ScrCaptureReq.status, 0);
  EXPECT_EQ(ScrCaptureReq.argNumber, 10u);
  EXPECT_EQ(ScrCaptureReq.argSource, 20u);
  EXPECT_EQ(ScrCaptureReq.argWidth, 30u);
  EXPECT_EQ(ScrCaptureReq.argHeight, 40u);
  EXPECT_EQ(ScrCaptureReq.argExtraA, reinterpret_cast<uintptr_t>(ScrCaptureRecord()));
  EXPECT_EQ(ScrCaptureReq.requester, 2);
  std::ifstream f(root_.path() + "/C/cap.bin", std::ios::binary);
  std::vector<uint16_t> px(30 * 40);
  f.read(reinterpret_cast<char*>(px.data()), 2 * px.size());
  ASSERT_TRUE(f);
  EXPECT_EQ(px[(30 - 20) * 30 + 0], 0x07E0) << "the box at (10, 30) is in the file";
  EXPECT_EQ(px[0], 0x07E0);
  StopTask();

  // Screen 2 off-screen while window 8012 is busy: loaded, kept, retried through PanelTask's
  // queue, captured once the window is free, then closed.
  ScrCaptureReq.status = 0;
  PanelActionRec off = Action(11, 2);
  Panel().msgWndBusy = 1;
  EXPECT_EQ(ExecFileAction(&off), 0);
  EXPECT_EQ(off.retry, 1);
  EXPECT_EQ(GetScrRecBySlot(SCR_OFFSCREEN_SLOT)->number, 2);
  EXPECT_TRUE(DrainQueue(FILE_OPERATION_TASK_ID).empty());
  std::vector<void*> again = DrainQueue(PANEL_TASK_ID);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], &off);
  Panel().msgWndBusy = 0;
  EXPECT_EQ(ExecFileAction(&off), 0);
  std::vector<void*> q = DrainQueue(FILE_OPERATION_TASK_ID);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0], &ScrCaptureReq);
  EXPECT_EQ(ScrCaptureReq.kind, 11u);
  EXPECT_EQ(ScrCaptureReq.argNumber, 1u);
  EXPECT_EQ(ScrCaptureReq.argHeight, 4u);
  EXPECT_EQ(N(ScrCaptureReq.path), "?:\\S2" + PyStamp("_%y%m%d_%H%M%S") + ".bmp");
  EXPECT_EQ(GetScrRecBySlot(SCR_OFFSCREEN_SLOT)->number, 0);
  // A missing screen refuses.
  ScrCaptureReq.status = 0;
  PanelActionRec none = Action(12, 77);
  EXPECT_EQ(ExecFileAction(&none), 0);
  EXPECT_TRUE(RefusedToMacro(none));
}

TEST_F(FileActionTest, CameraPicturesLeaveTheRequestFree) {
  ASSERT_TRUE(LoadCapturePanel());
  PanelActionRec cam = Action(17, 1);
  EXPECT_EQ(Run(cam), nullptr);  // never posted to the file task
  EXPECT_EQ(FileActionReq.status, 0);
  std::vector<void*> m = DrainQueue(MACRO_TASK_ID);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], &FileActionReq);
  EXPECT_EQ(FileActionReq.kind, FILE_REQ_CAMERA_JPG);
  ASSERT_EQ(gMedia.size(), 1u);
  EXPECT_EQ(gMedia[0].first, 70);
  EXPECT_EQ(N(gMedia[0].second.c_str()), "?:\\CAM1" + PyStamp("_%y%m%d_%H%M%S") + ".bmp");
  // The next action is served.
  PanelActionRec next = Action(5, 0);
  EXPECT_NE(Run(next), nullptr);
  // Cameras 0-3 only.
  PanelActionRec bad = Action(18, 4);
  EXPECT_EQ(Run(bad), nullptr);
  EXPECT_TRUE(RefusedToMacro(bad));
  // From the panel: the record is free again at once.
  PanelActionRec panel = Action(18, 0, 1);
  Run(panel);
  EXPECT_EQ(panel.pending, 0);
}

TEST(FileStampTest, ChangeFileExtensionKeepsRoomForStampAndNul) {
  char16_t out[20];
  // 20 - 14 - 1 = 5 characters at most with stamp 0; any length without stamp up to 19.
  EXPECT_EQ(ChangeFileExtension(u"A.txt", out, 20, u".csv", 0), 1);
  EXPECT_EQ(ChangeFileExtension(u"AB.txt", out, 20, u".csv", 0), 0);
  EXPECT_EQ(ChangeFileExtension(u"ABCDEFG.txt", out, 20, u".csv", 4), 1);
  EXPECT_EQ(std::u16string(out), u"ABCDEFG.csv");
  EXPECT_EQ(ChangeFileExtension(u".txt", out, 20, u".csv", 4), 1);
  EXPECT_EQ(std::u16string(out), u".csv");
}

}  // namespace
