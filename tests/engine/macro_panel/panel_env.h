#pragma once
// Panel, clock, program and device macro tests: macros written by the project writer and run by
// the interpreter on word area 0 and a system area, with recording queues (any queue may be
// told to refuse) and a memory pool that counts what it gives and takes back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../core_macro/macro_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/sys_area.h"
#include "engine/macro/mcr.h"
#include "kernel_services.h"
#include "kq3_macro.h"
#include "platform/msgbox.h"

namespace mptest {

struct Posts {
  std::mutex lock;
  std::vector<std::pair<int, void*>> recs;  // (queue, record)
  int refuseQueue = -1;                      // this queue answers "full"
  int refused = 0;
};
inline Posts& P() {
  static Posts p;
  return p;
}
inline MsgQueueBlk* QueueTag(int q) { return reinterpret_cast<MsgQueueBlk*>(uintptr_t(q + 1) * 16); }
inline int RecPost(MsgQueueBlk* q, void* rec) {
  const int queue = int(reinterpret_cast<uintptr_t>(q) / 16) - 1;
  std::lock_guard<std::mutex> l(P().lock);
  if (queue == P().refuseQueue) {
    ++P().refused;
    return KN_POST_QUEUE_FULL;
  }
  P().recs.push_back({queue, rec});
  return KN_POST_STORED;
}
inline std::atomic<int>& PoolOut() {
  static std::atomic<int> n{0};
  return n;
}
inline void* PoolGet(size_t n) {
  ++PoolOut();
  return std::calloc(1, n);
}
inline void PoolFree(void* p) {
  --PoolOut();
  std::free(p);
}

using Cmd = kq3w::McrCommand;
inline Cmd Op(const std::string& op, const std::vector<std::string>& args = {}, const std::string& text = "") {
  std::vector<kq3w::McrOperand> o;
  for (const std::string& a : args) o.push_back(kq3w::ParseMcrOperand(a));
  Cmd c = kq3w::McrOp(op, o);
  c.raw.assign(text.begin(), text.end());
  return c;
}

class McrPanelTest : public ::testing::Test {
 protected:
  static constexpr size_t kSysWords = 2048;
  McrAreas areas;
  std::vector<uint16_t> sys = std::vector<uint16_t>(kSysWords);
  std::unique_ptr<McrContext> ctx = std::make_unique<McrContext>();
  kq3w::MacroBlock block;
  TaskServiceBlock savedKernel;
  EnginePointers savedEngine;
  MsgQueueBlk* queues[TASK_SLOT_COUNT] = {};

  void SetUp() override {
    plat::TakeRecordedMessageBoxes();
    BindSysArea(reinterpret_cast<uint8_t*>(sys.data()), kSysWords);
    PtrTable.slot[PPT_SYS_AREA] = reinterpret_cast<uintptr_t>(sys.data());
    PtrTable.slot[PPT_LAST_SYS_WORD] = kSysWords - 1;
    savedKernel = KernelServices;
    savedEngine = Engine;
    for (size_t q = 0; q < TASK_SLOT_COUNT; ++q) queues[q] = QueueTag(int(q));
    KernelServices.msgQueues = queues;
    KernelServices.postMsg = RecPost;
    KernelServices.getMem = PoolGet;
    KernelServices.freeMem = PoolFree;
    std::lock_guard<std::mutex> l(P().lock);
    P().recs.clear();
    P().refuseQueue = -1;
    P().refused = 0;
  }
  void TearDown() override {
    SetMcrCodeRegion(nullptr, nullptr);
    BindSysArea(nullptr, 0);
    PtrTable.slot[PPT_SYS_AREA] = PtrTable.slot[PPT_LAST_SYS_WORD] = 0;
    KernelServices = savedKernel;
    Engine = savedEngine;
  }

  // Builds the commands (then END) for a context in reply slot `slot` (0 a background macro,
  // MCR_SLOT_FIRST a first-priority one) started by `owner`.
  void Build(std::vector<Cmd> cmds, uint8_t slot = 0, void* owner = nullptr) {
    cmds.push_back(kq3w::McrOp("END"));
    block = kq3w::BuildMacroBlock({{"m", cmds}}, {});
    SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
    InitMcrContext(ctx.get(), block.bytes.data() + block.macros.at("m"), block.bytes.data(), nullptr, owner, slot,
                   MCR_STEPS_UNLIMITED);
  }
  uint8_t Slice() {
    RunMacroSlice_Locked(ctx.get());
    return ctx->state;
  }
  // Runs the macro to its end in one slice.
  void Run(std::vector<Cmd> cmds, uint8_t slot = 0, void* owner = nullptr) {
    Build(std::move(cmds), slot, owner);
    ASSERT_EQ(Slice(), MCR_STATE_DONE);
  }
  // Records posted to a queue, in order.
  std::vector<void*> PostedTo(int queue) {
    std::lock_guard<std::mutex> l(P().lock);
    std::vector<void*> v;
    for (auto& [q, r] : P().recs)
      if (q == queue) v.push_back(r);
    return v;
  }

  uint16_t W(size_t word) const { return areas.words0[word]; }
  uint8_t* Bytes(size_t word) { return reinterpret_cast<uint8_t*>(areas.words0 + word); }
  void PutText(size_t word, const std::string& t) { std::memcpy(Bytes(word), t.data(), t.size() + 1); }
  std::string Text(size_t word) { return reinterpret_cast<const char*>(Bytes(word)); }
};

}  // namespace mptest
