#pragma once
// The file task tests' panel: the written panel with window 8012 of the built-in window tests,
// the file task's thread on the kernel's queues, a fake PanelTask that answers window 8012
// (acknowledging or silent) and virtual sleeps.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "../core_syswin/syswin_env.h"
#include "engine/logging/file_op.h"
#include "kernel/msg_queue.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace fotest {

inline std::atomic<uint64_t> gPolls{0}, gRetries{0}, gPauses{0};
// Virtual time: a sleep is counted and only yields.
inline void VirtualSleep(uint32_t ms) {
  if (ms == 30) ++gPolls;
  if (ms == 50) ++gRetries;
  if (ms == 250) ++gPauses;
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Queue 1 as PanelTask serves it: window commands (acknowledged when `ack`), file replies kept.
class FakePanel {
 public:
  explicit FakePanel(bool ack) : ack_(ack), t_([this] { Run(); }) {}
  ~FakePanel() { Stop(); }
  void Stop() {
    stop_ = true;
    if (t_.joinable()) t_.join();
  }
  std::vector<FileOpReq*> Replies() {
    std::lock_guard<std::mutex> l(m_);
    return replies_;
  }
  size_t WindowCmds() const { return cmds_.load(); }
  void SetAck(bool on) { ack_ = on; }

 private:
  void Run() {
    while (!stop_) {
      void* r = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]);
      if (!r) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      if (MsgIdOf(r) == MSG_SCR_CMD) {
        ++cmds_;
        if (ack_ && MsgByte(r, 6) == 8 && r == FileTaskWindowCmd(1))
          StoreSysWordShared(228, LoadSysWordShared(228) | 4);
        StoreMsgFlag(r, 7, 0);
      } else if (MsgIdOf(r) == MSG_FILE_REQUEST) {
        std::lock_guard<std::mutex> l(m_);
        replies_.push_back(static_cast<FileOpReq*>(r));
      }
    }
  }
  std::atomic<bool> ack_, stop_{false};
  std::atomic<size_t> cmds_{0};
  std::mutex m_;
  std::vector<FileOpReq*> replies_;
  std::thread t_;
};

class FileTaskTest : public SysWindowTest {
 protected:
  void SetUp() override {
    SysWindowTest::SetUp();
    gPolls = gRetries = gPauses = 0;
    SetFileTaskSleep(VirtualSleep);
    Engine.fileOpExitReq = reinterpret_cast<uintptr_t>(&stopReq_);
    Engine.fileOpExitAck = reinterpret_cast<uintptr_t>(&stopAck_);
    for (FileOpReq* r : {&FileActionReq, &ScrCaptureReq}) *r = FileOpReq{};
    for (int i = 0; i < 2; ++i) StoreMsgFlag(FileTaskWindowCmd(i), 7, 0);
  }
  void TearDown() override {
    StopTask();
    for (uint32_t k = 0; k < FILE_REQ_HANDLERS; ++k) SetFileReqHandler(k, nullptr);
    SetFileTaskSleep(nullptr);
    Engine.fileOpExitReq = Engine.fileOpExitAck = 0;
    SysWindowTest::TearDown();
  }
  // The thread, with its start mail.
  void StartTask() {
    thread_ = plat::CreateThread(FileOperationTask, nullptr, false);
    ASSERT_NE(thread_, nullptr);
    startMail_.msgId = MSG_START;
    startMail_.findDlIndxById = 0x1234;
    ASSERT_TRUE(PostMailWhenFree(FILE_OPERATION_TASK_ID, &startMail_));
  }
  void StopTask() {
    if (!thread_) return;
    stopReq_.Set();
    EXPECT_EQ(stopAck_.Wait(5000), plat::WAIT_OBJECT_0);
    EXPECT_EQ(plat::WaitForThread(thread_, 5000), plat::WAIT_OBJECT_0);
    plat::CloseThread(thread_);
    thread_ = nullptr;
  }
  static FileOpReq Request(uint32_t kind, uint8_t options = 0) {
    FileOpReq r{};
    r.msgId = MSG_FILE_REQUEST;
    r.kind = kind;
    r.replyQueue = PANEL_TASK_ID;
    r.options = options;
    r.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
    r.status = -1;
    return r;
  }
  template <typename Pred>
  static bool WaitFor(Pred p, int ms = 5000) {
    for (int i = 0; i < ms; ++i) {
      if (p()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return p();
  }

  plat::Event stopReq_, stopAck_;
  plat::Thread* thread_ = nullptr;
  DataSrcServiceTable startMail_{};
};

}  // namespace fotest
