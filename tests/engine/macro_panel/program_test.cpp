// Programs started by macros as real child processes: MacroTask on its thread waits in mRunW
// until the kernel hands the run-wait record back; the launcher starts the program and waits
// for it as the runtime shell's does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "../core_screens/screen_env.h"
#include "engine/core/engine_locks.h"
#include "engine/core/neighbours.h"
#include "engine/core/sys_area.h"
#include "engine/macro/mcr.h"
#include "kernel/mem_pool.h"
#include "kernel/msg_queue.h"
#include "kernel/services_misc.h"
#include "kq3_macro.h"
#include "../core_macro/macro_env.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "shell_callbacks.h"

namespace {

kq3w::McrCommand Op(const std::string& op, const std::vector<std::string>& args = {}) {
  std::vector<kq3w::McrOperand> o;
  for (const std::string& a : args) o.push_back(kq3w::ParseMcrOperand(a));
  return kq3w::McrOp(op, o);
}

// Guards gWaiters, which Launch appends to on the thread running the macro and TearDown empties on
// the test's thread.
std::mutex gWaitersLock;
std::vector<std::thread> gWaiters;
// Returns 0 and leaves rec untouched when the program cannot be started. Otherwise it returns 1 at
// once, while a waiter thread follows the process. rec is held by pointer, so it must outlive that
// thread's call to knRunExeDone.
intptr_t Launch(const char16_t* path, uintptr_t* rec) {
  plat::Process* p = plat::LaunchProcess(path, {});
  if (!p) return 0;
  rec[LR_PROCESS] = reinterpret_cast<uintptr_t>(p);
  std::lock_guard<std::mutex> l(gWaitersLock);
  gWaiters.emplace_back([rec, p] {
    // The result is stored and the process entry cleared before knRunExeDone, because that call
    // hands the record back and the waiting macro may go on at once. Nothing may touch rec after
    // it.
    rec[LR_WAIT_RESULT] = plat::WaitForProcess(p, plat::INFINITE);
    plat::CloseProcess(p);
    rec[LR_PROCESS] = 0;
    knRunExeDone(rec);
  });
  return 1;
}

class McrProgramTest : public ScreenTest {
 protected:
  plat::Event exitReq, exitAck;
  plat::Thread* thread = nullptr;
  kq3w::MacroBlock block;
  std::vector<uint16_t> sys = std::vector<uint16_t>(1024);
  std::unique_ptr<McrAreas> areas;

  void SetUp() override {
    ScreenTest::SetUp();
    // Static, so the 4 MiB buffer outlives each fixture; every SetUp lays the pool out afresh over
    // the same bytes.
    static std::vector<uint8_t> pool(4 << 20);
    ASSERT_EQ(knInitMemPool(pool.data(), pool.size()), 1);
    areas = std::make_unique<McrAreas>();
    BindSysArea(reinterpret_cast<uint8_t*>(sys.data()), sys.size());
    PtrTable.slot[PPT_SYS_AREA] = reinterpret_cast<uintptr_t>(sys.data());
    // An index, not a count: 1024 words give 1023.
    PtrTable.slot[PPT_LAST_SYS_WORD] = sys.size() - 1;
    Engine = EnginePointers{};
    Engine.macroExitReq = reinterpret_cast<uintptr_t>(&exitReq);
    Engine.macroExitAck = reinterpret_cast<uintptr_t>(&exitAck);
    Engine.launchAndWait = reinterpret_cast<uintptr_t>(&Launch);
    InitLocks(0, 0);
    std::filesystem::create_directories(root_.path() + "/C");
    // Started last, since MacroTask relies on the pool, the areas, the Engine pointers and the
    // locks set up above.
    thread = plat::CreateThread(MacroTask, nullptr, false);
    ASSERT_NE(thread, nullptr);
  }
  void TearDown() override {
    // MacroTask must end first: after that no macro on it can launch a program and add a waiter,
    // and the locks and areas it uses can go.
    exitReq.Set();
    EXPECT_EQ(plat::WaitForThread(thread, 30000), plat::WAIT_OBJECT_0);
    plat::CloseThread(thread);
    {
      std::lock_guard<std::mutex> l(gWaitersLock);
      // Joining under the lock cannot deadlock, as the waiter bodies never take it. The join has
      // no time limit, so a test must let its programs end.
      for (std::thread& t : gWaiters) t.join();
      gWaiters.clear();
    }
    SetMcrCodeRegion(nullptr, nullptr);
    DeleteLocks();
    areas.reset();
    ScreenTest::TearDown();
  }
  void Script(const std::string& name, const std::string& body) {
    const std::string p = root_.path() + "/C/" + name;
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable.
    std::ofstream(p) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }
  // Copies the closing zero too, two characters to a word: "C:\exit3.sh" is 11 characters plus the
  // zero, 12 bytes, and fills words 20 to 25.
  void PutText(size_t word, const std::string& t) { std::memcpy(areas->words0 + word, t.c_str(), t.size() + 1); }
  // Runs macro `name` as a first-priority macro on MacroTask and waits (30 s) for its return.
  bool RunFirst(const std::string& name, McrReq* req) {
    *req = McrReq{};
    req->code = MCR_REQ_SCR_OPEN;
    req->start = block.bytes.data() + block.macros.at(name);
    req->base = block.bytes.data();
    if (!PostMcrRequest(req)) return false;
    return WaitReturned(req);
  }
  bool WaitReturned(McrReq* req) {
    // 3000 polls 10 ms apart make the 30 seconds. Mail other than this request does not end the
    // wait.
    for (int i = 0; i < 3000; ++i) {
      if (knAcceptMail(MailBoxTable()[PANEL_TASK_ID]) == reinterpret_cast<uintptr_t>(req)) return true;
      plat::Sleep(10);
    }
    return false;
  }
  void Build(const std::map<std::string, kq3w::McrList>& m) {
    block = kq3w::BuildMacroBlock(m, {});
    // The region points into block.bytes, so block must not be rebuilt while a macro from it is
    // running.
    SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
  }
};

TEST_F(McrProgramTest, RunWWaitsForTheProgramAndGivesTheWaitResult) {
  Script("exit3.sh", "echo done > \"$0.ran\"\nexit 3\n");
  PutText(20, "C:\\exit3.sh");
  // A non-zero start value, so the 0 expected later proves that RUNW wrote the cell.
  areas->words0[10] = 0x1234;
  Build({{"m", {Op("RUNW", {"w0:10", "w0:20"}), Op("KEYCANCEL", {"#1"}), Op("END")}}});
  McrReq req;
  ASSERT_TRUE(RunFirst("m", &req));
  EXPECT_EQ(req.result, 0);
  EXPECT_EQ(areas->words0[10], 0);  // the wait's result, not the exit code
  // KEYCANCEL stands after RUNW, so this word shows that the macro went on once the program had
  // ended.
  EXPECT_EQ(ReadSysWord(318), 1);
  EXPECT_TRUE(std::filesystem::exists(root_.path() + "/C/exit3.sh.ran"));
}

TEST_F(McrProgramTest, MissingProgramAndASecondWaitGiveRefusedAtOnce) {
  // The script reports its start through one file and then loops until the test creates the other,
  // which keeps the first run waiting for as long as the test needs.
  Script("hold.sh", "touch \"$0.started\"\nwhile [ ! -e \"$0.go\" ]; do sleep 0.02; done\n");
  PutText(20, "C:\\hold.sh");
  PutText(40, "C:\\nothing-here.sh");
  Build({{"wait", {Op("RUNW", {"w0:10", "w0:20"}), Op("END")}},
         {"second", {Op("RUNW", {"w0:11", "w0:20"}), Op("RUNW", {"w0:12", "w0:40"}), Op("END")}},
         {"missing", {Op("RUNW", {"w0:13", "w0:40"}), Op("END")}}});
  // Posted by hand because RunFirst would block until the macro returns. The record must stay
  // alive until WaitReturned has seen it.
  McrReq first{};
  first.code = MCR_REQ_SCR_OPEN;
  first.start = block.bytes.data() + block.macros.at("wait");
  first.base = block.bytes.data();
  ASSERT_TRUE(PostMcrRequest(&first));
  // Once its program runs, the first run waits; a background macro meanwhile is refused at once.
  const std::string started = root_.path() + "/C/hold.sh.started";
  for (int i = 0; i < 3000 && !std::filesystem::exists(started); ++i) plat::Sleep(10);
  ASSERT_TRUE(std::filesystem::exists(started));
  // Neither 0 nor 65535, so the checks below show that both cells were written.
  areas->words0[11] = areas->words0[12] = 7;
  auto ctx = std::make_unique<McrContext>();
  InitMcrContext(ctx.get(), block.bytes.data() + block.macros.at("second"), block.bytes.data(), nullptr, nullptr, 0,
                 MCR_STEPS_UNLIMITED);
  RunMacroSlice_Locked(ctx.get());
  // Done after a single slice on the test's own thread, while hold.sh is still running: neither
  // RUNW waited.
  EXPECT_EQ(ctx->state, MCR_STATE_DONE);
  EXPECT_EQ(areas->words0[11], 65535);  // one waiting run for the panel
  EXPECT_EQ(areas->words0[12], 65535);
  std::ofstream(root_.path() + "/C/hold.sh.go") << "go";
  ASSERT_TRUE(WaitReturned(&first));
  EXPECT_EQ(areas->words0[10], 0);
  // Free again: a program that does not exist is refused without a wait.
  InitMcrContext(ctx.get(), block.bytes.data() + block.macros.at("missing"), block.bytes.data(), nullptr, nullptr, 0,
                 MCR_STEPS_UNLIMITED);
  RunMacroSlice_Locked(ctx.get());
  EXPECT_EQ(ctx->state, MCR_STATE_DONE);
  EXPECT_EQ(areas->words0[13], 65535);
}

}  // namespace
