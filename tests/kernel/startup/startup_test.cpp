// Start-up and shutdown of an application with real libraries: the fake engine, the DLL-task
// library, the test PLC driver and the offline simulation driver, loaded from a temporary
// program folder and project folder, with real threads.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dlltask/mail_host.h"
#include "fakeengine/fake_engine.h"
#include "mail_req.h"
#include "kernel/kernel_init.h"
#include "kernel/messaging/kernel_test_support.h"
#include "kernel/msg_queue.h"
#include "kernel/nv_data.h"
#include "kernel/project_file.h"
#include "kernel/run_log.h"
#include "kernel/links.h"
#include "kq3_writer.h"
#include "offsim/offsim.h"
#include "platform/dll.h"
#include "platform/mmtimer.h"
#include "platform/msgbox.h"
#include "platform/temp_root.h"
#include "platform/text.h"
#include "platform/time.h"

namespace fs = std::filesystem;

namespace {

std::u16string U16(const std::string& s) { return plat::Utf8ToUtf16(s); }
std::string U8(std::u16string_view s) { return plat::Utf16ToUtf8(s); }

int ThreadCount() {
  int n = 0;
  for (auto& e : fs::directory_iterator("/proc/self/task")) (void)e, ++n;
  return n;
}

// Detached threads leave a moment after they have ended.
int SettledThreadCount(int atMost) {
  for (int i = 0; i < 200 && ThreadCount() > atMost; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ThreadCount();
}

// Libraries mapped from below a folder.
std::vector<std::string> MappedBelow(const std::string& folder) {
  std::vector<std::string> out;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t at = line.find(folder);
    if (at != std::string::npos && line.find(".so", at) != std::string::npos) out.push_back(line.substr(at));
  }
  return out;
}

struct ShellCalls {
  std::vector<std::pair<intptr_t, intptr_t>> coInit, coUninit;  // (code, flag byte)
};
ShellCalls gShell;
intptr_t CoInit(intptr_t code, int32_t*, intptr_t, intptr_t flag) {
  gShell.coInit.push_back({code, flag});
  return -1;
}
intptr_t CoUninit(intptr_t code, int32_t*, intptr_t, intptr_t flag) {
  gShell.coUninit.push_back({code, flag});
  return -1;
}

kq3w::Link PlcLink(const std::u16string& name, const std::u16string& driver) {
  kq3w::Link l;
  l.name = name;
  l.brand = u"Generic";
  l.model = u"Model " + name;
  l.driverFile = driver;
  l.simDriver = name + u"_sim.dll";
  return l;
}

class StartupTest : public ::testing::Test {
 public:
  void SetUp() override {
    bin_ = std::getenv("TAVREL_BIN");
    program_ = root_.path() + "/bin/";
    project_ = root_.path() + "/proj/";
    fs::create_directories(program_);
    fs::create_directories(project_);
    for (const char* lib : {"fakeeng.so", "mailhost.so", "offsim.so", "testdriver.so"})
      fs::copy_file(bin_ + "/" + lib, program_ + lib);
    knSetQuodrunPath(U16(program_).c_str());
    ShellCallbackTable shell{};
    shell.word[SCB_CO_INITIALIZE] = reinterpret_cast<uintptr_t>(CoInit);
    shell.word[SCB_CO_UNINITIALIZE] = reinterpret_cast<uintptr_t>(CoUninit);
    knInitKernel(&shell);
    gShell = {};
    plat::SetMessageBoxResponder(nullptr);
    plat::TakeRecordedMessageBoxes();
    plat::TakeEventLog();
    // The platform's timer thread, once started, serves the process for good: count it in.
    plat::TimeKillEvent(plat::TimeSetEvent(1, 1, [](uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {}, 0,
                                           plat::TIME_ONESHOT));
    threadsBefore_ = SettledThreadCount(ThreadCount());
  }
  void TearDown() override {
    knDeleteAll();
    knExit();
  }

  // A PLC driver in the project folder: a copy of the test driver with its settings.
  void Driver(const std::string& name, const std::string& cfg = "", const char* from = "testdriver.so") {
    fs::copy_file(bin_ + "/" + from, project_ + name + ".so", fs::copy_options::overwrite_existing);
    std::ofstream(project_ + name + ".cfg") << cfg;
  }

  kq3w::Project Project(uint8_t type, std::vector<kq3w::Link> links) {
    kq3w::Project p;
    p.model.id = 700;
    p.model.name = u"Test panel";
    p.model.type = type;
    p.model.engine = u"fakeeng";
    p.model.dllTask = u"mailhost";
    p.model.nvBase = 0x1000;
    p.buildStamp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    p.designerVersion = "V2.15";
    p.languages = {u"English"};
    p.links = std::move(links);
    if (kq3::IsWindowsSystemType(type)) {
      p.nvSize = 4096;
      p.nvPasswordArea = 0x1000 + 1024;
      p.trailer = kq3w::Trailer{{1, 0, 2, 0}, 0, {}};
    }
    return p;
  }

  void Open(const kq3w::Project& p) {
    path_ = project_ + "app.kq3";
    ASSERT_TRUE(kq3w::WriteProject(p, path_));
    ASSERT_EQ(knOpen(U16(path_).c_str()), 0);
  }

  // A function of a library the kernel has loaded, through a reference of our own.
  template <typename Fn>
  Fn Peek(const std::string& file, const char* name, plat::HMODULE* h) {
    *h = plat::LoadLibrary(U16(file));
    EXPECT_NE(*h, nullptr) << file;
    return *h ? reinterpret_cast<Fn>(plat::GetProcAddress(*h, name)) : nullptr;
  }

  FakeEngineRecord EngineRecord(const std::function<bool(const FakeEngineRecord&)>& until) {
    plat::HMODULE h;
    auto snap = Peek<FakeEngineSnapshotFn>(program_ + "fakeeng.dll", "FakeEngine_Snapshot", &h);
    FakeEngineRecord r;
    for (int i = 0; i < 400; ++i) {
      snap(&r);
      if (until(r)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    plat::FreeLibrary(h);
    return r;
  }

  void ExpectNothingLeft() {
    EXPECT_EQ(MappedBelow(root_.path()), std::vector<std::string>{});
    EXPECT_LE(SettledThreadCount(threadsBefore_), threadsBefore_);
  }

  TempDataRoot root_;
  std::string bin_, program_, project_, path_;
  int threadsBefore_ = 0;
};

// Each cause of a failed start gets its own message, and the start leaves nothing behind:
// no library mapped, no thread, even when earlier links had their threads already.
TEST_F(StartupTest, FailuresShowTheirMessageAndLeaveNothingLoaded) {
  struct Case {
    const char* what;
    std::u16string engine, dllTask, badDriver;
    std::function<void(StartupTest&)> prepare;
    std::u16string message;  // with {P} for the project folder
  };
  const std::u16string P = u"{P}";
  const Case cases[] = {
      {"engine missing", u"noeng", u"mailhost", u"", nullptr, u"Failed to load {P}noeng.dll. (Error code = 126)"},
      {"engine name climbs out", u"..\\fake", u"mailhost", u"", nullptr,
       u"Failed to load {P}..\\fake.dll. (Error code = 123)"},
      {"DLL task without its export", u"fakeeng", u"testdriver", u"", nullptr,
       u"Failed to initialize testdriver.dll. (Error code = 127)"},
      {"driver missing", u"fakeeng", u"mailhost", u"plc_none.dll", nullptr,
       u"The PLC (Model bad) is not supported or the driver file (plc_none.dll) is missing."},
      {"driver name with a folder", u"fakeeng", u"mailhost", u"sub\\plc_ok.dll", nullptr,
       u"The PLC (Model bad) is not supported or the driver file (sub\\plc_ok.dll) is missing."},
      {"driver without InitDll", u"fakeeng", u"mailhost", u"plc_noexp.dll",
       [](StartupTest& t) { t.Driver("plc_noexp", "", "mailhost.so"); },
       u"Failed to initialize the PLC driver (plc_noexp.dll)."},
      {"InitDll fails", u"fakeeng", u"mailhost", u"plc_bad.dll", [](StartupTest& t) { t.Driver("plc_bad", "init=5\n"); },
       u"Failed to initialize the PLC driver (plc_bad.dll)."},
      {"no driver thread", u"fakeeng", u"mailhost", u"plc_nothr.dll",
       [](StartupTest& t) { t.Driver("plc_nothr", "thread=0\n"); }, u"Failed to create the PLC driver (plc_nothr.dll) thread."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Driver("plc_ok");
    if (c.prepare) c.prepare(*this);
    std::vector<kq3w::Link> links = {PlcLink(u"ok", u"plc_ok.dll")};
    if (!c.badDriver.empty()) links.push_back(PlcLink(u"bad", c.badDriver));
    kq3w::Project p = Project(kq3::kModelPanel1, links);
    p.model.engine = c.engine;
    p.model.dllTask = c.dllTask;
    Open(p);
    plat::TakeRecordedMessageBoxes();
    EXPECT_EQ(knInit(nullptr, 0, 0), 0);
    const auto boxes = plat::TakeRecordedMessageBoxes();
    std::u16string want = c.message;
    if (const size_t at = want.find(P); at != std::u16string::npos) want.replace(at, P.size(), U16(project_));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].text), U8(want));
    EXPECT_EQ(boxes[0].caption, kernel::kProgramTitle);
    EXPECT_EQ(boxes[0].flags, plat::MB_ICONSTOP);
    ExpectNothingLeft();
    knDeleteAll();
  }
}

// Three links in the offline simulation: links 1 and 2 run numbered copies of the
// simulation driver, and each link task serves its own instance.
TEST_F(StartupTest, OfflineSimulationRunsOneInstancePerLink) {
  std::vector<kq3w::Link> links = {PlcLink(u"L0", u"none.dll"), PlcLink(u"L1", u"none.dll"), PlcLink(u"L2", u"none.dll")};
  links[1].brand = u"Modicon Corp.";
  links[1].model = u"Modicon 984 Device/Slave (RTU)";
  links[2].flags37 = kq3::link::kNoSimulation;
  Open(Project(kq3::kModelPanel1, links));
  ASSERT_EQ(knInit(nullptr, 1, 0), 1);
  // Link 2 cannot be simulated: said once, then its driver runs in mode -1.
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(U8(boxes[0].text),
            "The offline simulation does not support the following link:\n\nLink 3: L2\nController Brand: Generic\n"
            "Controller Model: Model L2\n\nPlease try to use the online simulation if possible.");
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_TRUE(fs::exists(program_ + "offsim1.so"));
  EXPECT_TRUE(fs::exists(program_ + "offsim2.so"));
  EXPECT_FALSE(fs::exists(program_ + "offsim3.so"));
  knRun();

  const std::string files[] = {"offsim.dll", "offsim1.dll", "offsim2.dll"};
  LinkStartMail mails[3];
  int runtimes[3];
  const void* instances[3] = {};
  for (int i = 0; i < 3; ++i) {
    mails[i] = {MSG_START, &runtimes[i]};
    ASSERT_EQ(knPostMail(MailBoxTable()[LINK_TASK_ID_BASE + i], reinterpret_cast<uintptr_t>(&mails[i])), KN_POST_STORED);
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(files[i]);
    plat::HMODULE h;
    auto state = Peek<OffSimStateFn>(program_ + files[i], "OffSim_State", &h);
    ASSERT_NE(state, nullptr);
    OffSimState s;
    for (int k = 0; k < 400; ++k) {
      state(&s);
      if (s.linkRuntime) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(s.taskId, LINK_TASK_ID_BASE + i);
    EXPECT_TRUE(s.running);
    EXPECT_EQ(s.linkRuntime, &runtimes[i]);
    EXPECT_EQ(s.setupMode, i == 1 ? 1 : i == 2 ? -1 : 0);
    EXPECT_EQ(s.unitWords, i == 1 ? 16u : 1u);
    EXPECT_EQ(U8(s.setupPath), program_ + "Drivers\\L" + std::to_string(i) + "_sim.dll");
    EXPECT_EQ(s.deviceWords, 65536u);
    instances[i] = s.instance;
    plat::FreeLibrary(h);
  }
  EXPECT_NE(instances[0], instances[1]);
  EXPECT_NE(instances[1], instances[2]);
  EXPECT_NE(instances[0], instances[2]);

  knCloseThread(0);
  EXPECT_EQ(plat::TakeRecordedMessageBoxes().size(), 0u);
  ExpectNothingLeft();
}

// PanelTask is resumed only after MainTask has set its started byte; the DLL task answers
// MainTask's start mail and serves mail requests; the engine context holds no null call.
TEST_F(StartupTest, MainTaskStartsFirstAndTheEngineGetsItsRecords) {
  Open(Project(kq3::kModelPanel1, {}));
  ASSERT_EQ(knInit(nullptr, 0, 0), 1);
  knRun();
  knSetWindowReady(1);
  const FakeEngineRecord r =
      EngineRecord([](const FakeEngineRecord& r) { return r.panelFirstSeq && r.dllAnswer && r.windowReady; });
  EXPECT_EQ(r.initMainCalls, 1);
  EXPECT_EQ(r.initPanelCalls, 1);
  EXPECT_GT(r.mainStartedSeq, 0);
  EXPECT_GT(r.panelFirstSeq, r.mainStartedSeq);
  EXPECT_EQ(r.panelSawStarted, 1);
  EXPECT_NE(r.dllAnswer, 0u);
  EXPECT_EQ(r.windowReady, 1);
  EXPECT_EQ(r.mainInit.one, 1u);
  EXPECT_EQ(r.mainInit.appData, kernel::CurrentProject().Body());
  EXPECT_NE(r.mainInit.nvData, nullptr);
  EXPECT_NE(r.mainInit.exitReq, nullptr);
  EXPECT_EQ(r.mainInit.saveNvData, &knSaveNvData);
  // The words the engine calls although the system fills nothing there.
  auto w37 = reinterpret_cast<EcTextWidthFn>(r.ctx.word[EC_TEXT_WIDTH]);
  auto w97 = reinterpret_cast<EcPatternDrawFn>(r.ctx.word[EC_PATTERN_DRAW]);
  auto w152 = reinterpret_cast<EcDialogValueFn>(r.ctx.word[EC_DIALOG_VALUE]);
  ASSERT_TRUE(w37 && w97 && w152);
  uint8_t pattern[16] = {2};
  EXPECT_EQ(w37(pattern, 3), 0);
  EXPECT_EQ(w97(1, 2, pattern, 1, 0), 0);
  EXPECT_EQ(w152(7, pattern), 0);
  // Extension hooks from the DLL-task library: bound, started once.
  EXPECT_NE(r.ctx.word[EC_UD_HOOK_TABLE], 0u);
  EXPECT_NE(r.ctx.word[EC_UD_HOOK_DATA], 0u);
  plat::HMODULE h;
  auto mailState = Peek<MailHostStateFn>(program_ + "mailhost.dll", "MailHost_State", &h);
  MailHostState ms;
  mailState(&ms);
  EXPECT_EQ(ms.hookStarts, 1);
  EXPECT_EQ(ms.startMails, 1);

  // A mail request comes back to MainTask's queue with the sender's failure: the fake engine
  // sets up no kernel pool for the message text.
  MailReq mail{};
  mail.msgId = MSG_MAIL;
  mail.replyTask = MAIN_TASK_ID;
  ASSERT_EQ(knPostMsg(MsgQueueTable()[DLL_TASK_ID], &mail), KN_POST_STORED);
  uint8_t status = 0xFF;
  EXPECT_EQ(knPendMsg(MsgQueueTable()[MAIN_TASK_ID], 2000, &status), &mail);
  EXPECT_EQ(mail.result, -100);
  mailState(&ms);
  EXPECT_EQ(ms.mailsServed, 1);
  EXPECT_EQ(ms.lastSendResult, 100);
  plat::FreeLibrary(h);

  knCloseThread(0);
  ExpectNothingLeft();
}

// Links that never acknowledge the stop: the first gets 10 s, the later ones 500 ms each; the
// run still ends, the trailer flags are handed back and the data image reaches its file.
TEST_F(StartupTest, UnacknowledgedStopsAreBoundedAndTheDataImageIsWrittenBack) {
  plat::SetMessageBoxResponder([](const plat::MessageBoxRecord& b) { return plat::DefaultButtonOf(b.flags); });
  for (const char* d : {"plc_a", "plc_b", "plc_c"}) Driver(d, "ack=never\n");
  Open(Project(kq3::kModelWinSys,
               {PlcLink(u"a", u"plc_a.dll"), PlcLink(u"b", u"plc_b.dll"), PlcLink(u"c", u"plc_c.dll")}));
  // The run log is written only when it exists.
  ASSERT_EQ(kernel::OpenRunLog(1), kernel::kRunLogOk);
  kernel::CloseRunLog();
  ASSERT_EQ(knInit(nullptr, 0, 0), 1);
  knRun();
  EXPECT_EQ(gShell.coInit, (std::vector<std::pair<intptr_t, intptr_t>>{{70, 1}, {70, 2}}));
  EngineRecord([](const FakeEngineRecord& r) { return r.dllAnswer != 0; });

  kt::VirtualClock clock(5000);
  const uint32_t before = plat::GetTickCount();
  knCloseThread(0);
  const uint32_t spent = plat::GetTickCount() - before;
  EXPECT_GE(spent, 10000u + 500u + 500u);
  std::vector<std::string> waits;
  for (const auto& line : plat::TakeEventLog())
    if (U8(line).find("gave no acknowledgement") != std::string::npos) waits.push_back(U8(line));
  EXPECT_EQ(waits, (std::vector<std::string>{"knCloseThread: link task #7 gave no acknowledgement within 10000 ms",
                                             "knCloseThread: link task #8 gave no acknowledgement within 500 ms",
                                             "knCloseThread: link task #9 gave no acknowledgement within 500 ms"}));
  EXPECT_EQ(gShell.coUninit, (std::vector<std::pair<intptr_t, intptr_t>>{{70, 1}, {70, 2}}));

  std::ifstream dat(project_ + "app.dat", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(dat)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 52u + 4096u);
  EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - sizeof kFakeNvMarker, kFakeNvMarker, sizeof kFakeNvMarker), 0);
  std::ifstream log(project_ + "app_log.txt", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  std::u16string text(raw.size() / 2, u'\0');
  std::memcpy(text.data(), raw.data(), text.size() * 2);
  const size_t runAp = text.find(u" - Run AP\r\n"), exit = text.find(u" - Exit\r\n");
  EXPECT_NE(runAp, std::u16string::npos);
  EXPECT_NE(exit, std::u16string::npos);
  EXPECT_LT(runAp, exit);
  ExpectNothingLeft();
}

// A retentive change reaches FRAM soon after it is made, not only at the minute save: a word
// written 200 ms before the power goes (SIGKILL) is there at the next start, which rebuilds the
// data image file from the newer FRAM.
TEST_F(StartupTest, ARetentiveWordWrittenJustBeforeAPowerCutIsThereAfterTheRestart) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the cut child starts threads after a fork, which the thread sanitizer does not run";
#endif
  plat::SetMessageBoxResponder([](const plat::MessageBoxRecord& b) { return plat::DefaultButtonOf(b.flags); });
  Driver("plc_a");
  Open(Project(kq3::kModelWinSys, {PlcLink(u"a", u"plc_a.dll")}));
  constexpr size_t kAt = 2048;
  constexpr uint8_t kWord[2] = {0x5A, 0xC3};
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (knInit(nullptr, 0, 0) != 1) _exit(2);
    knRun();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the follower has taken FRAM's state
    std::memcpy(kernel::NvImage() + kAt, kWord, sizeof kWord);
    const char written = 1;
    if (write(fds[1], &written, 1) != 1) _exit(3);
    for (;;) pause();
  }
  ASSERT_GT(child, 0);
  close(fds[1]);
  char written = 0;
  const bool told = read(fds[0], &written, 1) == 1;
  close(fds[0]);
  if (told) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(told) << "the child did not start: " << status;
  ASSERT_TRUE(WIFSIGNALED(status));

  ASSERT_EQ(knInit(nullptr, 0, 0), 1);
  ASSERT_NE(kernel::NvImage(), nullptr);
  EXPECT_EQ(kernel::NvImage()[kAt], kWord[0]);
  EXPECT_EQ(kernel::NvImage()[kAt + 1], kWord[1]);
  knCloseThread(1);
  std::ifstream dat(project_ + "app.dat", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(dat)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 52u + 4096u);
  EXPECT_EQ(bytes[52 + kAt], kWord[0]) << "the file was rebuilt from FRAM";
}

// Stopped before it ran: the threads that never left their gates are not waited for.
TEST_F(StartupTest, StopBeforeRunEndsTheThreadsAtTheirGates) {
  Driver("plc_a");
  Open(Project(kq3::kModelPanel1, {PlcLink(u"a", u"plc_a.dll")}));
  ASSERT_EQ(knInit(nullptr, 0, 0), 1);
  kt::VirtualClock clock(1000);
  knCloseThread(0);
  EXPECT_LT(plat::GetTickCount() - 1000, 1000u);  // the 500 ms settle only, no acknowledgement waits
  ExpectNothingLeft();
}

// Two whole runs in one process, the second stopped at once: the same threads and no
// library are left after each.
TEST_F(StartupTest, TwoCyclesLeaveNoThreadAndNoLibrary) {
  plat::SetMessageBoxResponder([](const plat::MessageBoxRecord& b) { return plat::DefaultButtonOf(b.flags); });
  Driver("plc_a");
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    ShellCallbackTable shell{};
    knInitKernel(&shell);
    Open(Project(kq3::kModelWinSys, {PlcLink(u"a", u"plc_a.dll")}));
    ASSERT_EQ(knInit(nullptr, 0, 0), 1);
    knRun();
    EngineRecord([](const FakeEngineRecord& r) { return r.dllAnswer != 0; });
    knCloseThread(cycle);
    knDeleteAll();
    knExit();
    EXPECT_EQ(MappedBelow(root_.path()), std::vector<std::string>{});
    EXPECT_EQ(SettledThreadCount(threadsBefore_), threadsBefore_);
    // The first run makes the data image file and FRAM copy (with its questions); the
    // second finds both in order.
    const auto boxes = plat::TakeRecordedMessageBoxes();
    if (cycle == 1) {
      EXPECT_EQ(boxes.size(), 0u);
    }
  }
}

}  // namespace
