/*
 * Checks the one-value mail boxes and the ring-shaped message queues, first as a table of scripted
 * steps under virtual time, then in tests of their own for endless waits, slot lookup and threads.
 * Each test calls InitMsgQueues before it uses a block from MailBoxTable or MsgQueueTable, so
 * nothing queued by an earlier test is seen. Records are plain integers cast to pointers, with 0
 * kept to mean "nothing there". The thread test runs without the virtual clock and checks totals
 * and order, since its interleaving differs from run to run.
 */
#include "kernel/msg_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kernel_test_support.h"
#include "platform/msgbox.h"
#include "platform/time.h"

namespace {

// The order matters: EdgeCases sends every value up to AcceptMail to the mail box and the later
// ones to the queue.
enum class Op { PostMail, PendMail, AcceptMail, PostMsg, PostFront, PendMsg, AcceptMsg, SlotIs, Fill, Drain };
enum class On { Slot, Null };

// One step on slot 3's mail box or queue (or a null block). Fill posts `arg` records
// numbered on from 1000 and expects each stored; Drain takes `arg` and expects them back in
// order; SlotIs reads slot `arg` of the queue directly.
struct Step {
  Op op;
  On on;
  // Value to post, slot index or record count, depending on the operation; pends and accepts
  // ignore it.
  uintptr_t arg;
  // Read by pends only. 0 waits without limit, so a row using it needs a waiting record or a null
  // block, or the test would never end.
  uint32_t timeoutMs;
  uintptr_t expect;   // result code, value taken, or slot content
  int status;         // pend status, -1 when not a pend
  uint32_t sleptMs;   // virtual time the step took
};

// Steps share one box and one queue, so each starts from the state its predecessors left; a new
// case starts afresh.
struct QueueCase {
  const char* name;
  std::vector<Step> steps;
};

constexpr TaskId kSlot = 3;
constexpr On S = On::Slot;
constexpr On N = On::Null;

// In the wrap case, 1000 records go in and out, leaving both indexes at 1000. The next fill is
// numbered from 2000: slot 1000 gets 2000, slot 1023 gets 2023 and slot 0 gets 2024, the 1024 +
// 1000 expected there.
const QueueCase kCases[] = {
    {"second mail is refused and the first kept",
     {{Op::PostMail, S, 7, 0, 0, -1, 0},
      {Op::PostMail, S, 8, 0, 4, -1, 0},
      {Op::AcceptMail, S, 0, 0, 7, -1, 0},
      {Op::AcceptMail, S, 0, 0, 0, -1, 0}}},
    {"empty box accepts 0 and pend times out after one poll",
     {{Op::AcceptMail, S, 0, 0, 0, -1, 0}, {Op::PendMail, S, 0, 30, 0, 3, 30}}},
    {"pend takes a waiting mail without sleeping",
     {{Op::PostMail, S, 9, 0, 0, -1, 0}, {Op::PendMail, S, 0, 0, 9, 0, 0}}},
    {"pend time-outs count in 30 ms polls",
     {{Op::PendMsg, S, 0, 1, 0, 3, 30},
      {Op::PendMsg, S, 0, 30, 0, 3, 30},
      {Op::PendMsg, S, 0, 31, 0, 3, 60},
      {Op::PendMsg, S, 0, 60, 0, 3, 60},
      {Op::PendMsg, S, 0, 61, 0, 3, 90}}},
    {"front post at read index 0 lands in slot 1023 and is taken first",
     {{Op::PostMsg, S, 1, 0, 0, -1, 0},
      {Op::PostMsg, S, 2, 0, 0, -1, 0},
      {Op::PostFront, S, 3, 0, 0, -1, 0},
      {Op::SlotIs, S, 1023, 0, 3, -1, 0},
      {Op::AcceptMsg, S, 0, 0, 3, -1, 0},
      {Op::PendMsg, S, 0, 0, 1, 0, 0},
      {Op::AcceptMsg, S, 0, 0, 2, -1, 0},
      {Op::AcceptMsg, S, 0, 0, 0, -1, 0}}},
    {"the 1025th post and a front post to a full queue are refused",
     {{Op::Fill, S, 1024, 0, 0, -1, 0},
      {Op::PostMsg, S, 5, 0, 1, -1, 0},
      {Op::PostFront, S, 6, 0, 1, -1, 0},
      {Op::Drain, S, 1024, 0, 0, -1, 0},
      {Op::AcceptMsg, S, 0, 0, 0, -1, 0}}},
    {"indexes wrap at the capacity",
     {{Op::Fill, S, 1000, 0, 0, -1, 0},
      {Op::Drain, S, 1000, 0, 0, -1, 0},
      {Op::Fill, S, 1024, 0, 0, -1, 0},
      {Op::SlotIs, S, 0, 0, 1024 + 1000, -1, 0},
      {Op::Drain, S, 1024, 0, 0, -1, 0}}},
    {"null blocks are refused before any wait",
     {{Op::PostMail, N, 1, 0, 2, -1, 0},
      {Op::PendMail, N, 0, 0, 0, 2, 0},
      {Op::AcceptMail, N, 0, 0, 0, -1, 0},
      {Op::PostMsg, N, 1, 0, 2, -1, 0},
      {Op::PostFront, N, 1, 0, 2, -1, 0},
      {Op::PendMsg, N, 0, 0, 0, 2, 0},
      {Op::AcceptMsg, N, 0, 0, 0, -1, 0}}},
};

// The pointers are made from numbers and must never be dereferenced.
void* Rec(uintptr_t v) { return reinterpret_cast<void*>(v); }
uintptr_t Val(void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(MsgQueue, EdgeCases) {
  kt::VirtualClock clock;
  for (const QueueCase& c : kCases) {
    SCOPED_TRACE(c.name);
    InitMsgQueues();
    MsgQueueBlk* box = MailBoxTable()[kSlot];
    MsgQueueBlk* queue = MsgQueueTable()[kSlot];
    uintptr_t nextFill = 1000, nextDrain = 1000;
    int index = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(index++);
      MsgQueueBlk* b = s.on == On::Null ? nullptr : (s.op <= Op::AcceptMail ? box : queue);
      // No pend in the table expects 0xEE, so a pend that failed to write its status would show; 0
      // would pass for a record taken.
      uint8_t status = 0xEE;
      uint32_t before = plat::GetTickCount();
      uintptr_t got = 0;
      switch (s.op) {
        case Op::PostMail: got = static_cast<uintptr_t>(knPostMail(b, s.arg)); break;
        case Op::PendMail: got = knPendMail(b, s.timeoutMs, &status); break;
        case Op::AcceptMail: got = knAcceptMail(b); break;
        case Op::PostMsg: got = static_cast<uintptr_t>(knPostMsg(b, Rec(s.arg))); break;
        case Op::PostFront: got = static_cast<uintptr_t>(knPostMsgFront(b, Rec(s.arg))); break;
        case Op::PendMsg: got = Val(knPendMsg(b, s.timeoutMs, &status)); break;
        case Op::AcceptMsg: got = Val(knAcceptMsg(b)); break;
        case Op::SlotIs: got = b->slot[s.arg]; break;
        case Op::Fill:
          for (uintptr_t k = 0; k < s.arg; ++k) {
            // Numbering runs on across the Fill steps of a case. A failed assertion here leaves
            // the whole test, not just this case.
            ASSERT_EQ(knPostMsg(b, Rec(nextFill++)), KN_POST_STORED) << k;
          }
          break;
        case Op::Drain:
          for (uintptr_t k = 0; k < s.arg; ++k) {
            ASSERT_EQ(Val(knAcceptMsg(b)), nextDrain++) << k;
          }
          break;
      }
      EXPECT_EQ(got, s.expect);
      if (s.status >= 0) {
        EXPECT_EQ(status, s.status);
      }
      // Checked for posts and accepts too, which proves that they never sleep.
      EXPECT_EQ(plat::GetTickCount() - before, s.sleptMs);
    }
  }
}

TEST(MsgQueue, PendForEverWaitsForTheRecord) {
  // Starting at 0 keeps each poll on a multiple of 30, which the last check needs; the default
  // start of 1000 would leave a remainder of 10.
  kt::VirtualClock clock(0);
  InitMsgQueues();
  MsgQueueBlk* queue = MsgQueueTable()[PANEL_TASK_ID];
  // The poster waits until the reader's polls have moved the virtual clock past 300 ms.
  std::thread poster([&] {
    while (plat::GetTickCount() < 300) std::this_thread::yield();
    knPostMsg(queue, Rec(0x55));
  });
  uint8_t status = 0xEE;
  void* got = knPendMsg(queue, 0, &status);
  poster.join();
  EXPECT_EQ(Val(got), 0x55u);
  EXPECT_EQ(status, KN_PEND_TAKEN);
  // Only a lower bound, because the threads' scheduling decides how many more polls pass before
  // the record is seen.
  EXPECT_GE(plat::GetTickCount(), 300u);
  EXPECT_EQ(plat::GetTickCount() % KN_PEND_POLL_MS, 0u);  // woke at a poll, not in between
}

TEST(MsgQueue, SlotOfBlockFoldsMailBoxesAndRefusesOtherAddresses) {
  kt::BoxRecorder boxes;
  InitMsgQueues();
  MsgQueueBlk** queues = MsgQueueTable();
  MsgQueueBlk** mails = MailBoxTable();
  for (TaskId id : {0, 1, 7, 265, 270}) {
    EXPECT_EQ(GetMsgQueueIndx(queues[id]), id);
    EXPECT_EQ(GetMsgQueueIndx(mails[id]), id);
    EXPECT_EQ(mails[id]->capacity, MAIL_BOX_CAPACITY);
    EXPECT_EQ(queues[id]->capacity, MSG_QUEUE_CAPACITY);
  }
  EXPECT_TRUE(boxes.Take().empty());

  // A block of the task's own, one below the banks and one past them: slot 0, and the box.
  MsgQueueBlk own{};
  // InitMsgQueues does not know this block, so its capacity is set by hand for the post below.
  own.capacity = MSG_QUEUE_CAPACITY;
  MsgQueueBlk* outside[] = {&own, queues[0] - 1, mails[TASK_SLOT_COUNT - 1] + 1};
  for (MsgQueueBlk* b : outside) EXPECT_EQ(GetMsgQueueIndx(b), 0);
  auto shown = boxes.Take();
  ASSERT_EQ(shown.size(), std::size(outside));
  for (const auto& box : shown) {
    EXPECT_EQ(box.text, u"Wrong pEvent");
    EXPECT_EQ(box.caption, u"GetMsgQueueIndx");
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.flags & 0xF0, plat::MB_ICONSTOP);
  }
  // The operation still works on such a block, under slot 0's lock.
  EXPECT_EQ(knPostMsg(&own, Rec(4)), KN_POST_STORED);
  EXPECT_EQ(Val(knAcceptMsg(&own)), 4u);
  // One box for the post and one for the accept, as each looks up the slot again; Take above had
  // already removed the earlier three.
  EXPECT_EQ(boxes.Take().size(), 2u);
}

// Several posters and one reader on one queue, with real threads: every record arrives
// once, and each poster's records arrive in the order posted. Full-queue refusals are
// retried as the engine's posting functions do.
TEST(MsgQueue, ManyPostersOneReaderLoseNothing) {
  constexpr int kPosters = 4;
  // The 80000 records are far more than the 1024 slots, so the indexes wrap many times, and each
  // sequence number fits the low 24 bits.
  constexpr uintptr_t kPerPoster = 20000;
  InitMsgQueues();
  MsgQueueBlk* queue = MsgQueueTable()[MAIN_TASK_ID];
  std::atomic<bool> go{false};
  std::atomic<long> refusals{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    // The poster number is copied because the loop variable changes; the rest is shared by
    // reference and outlives the threads, which are joined below.
    posters.emplace_back([&, p] {
      while (!go.load()) std::this_thread::yield();
      for (uintptr_t seq = 0; seq < kPerPoster; ++seq) {
        // Poster 0 with sequence 5 gives 0x01000005. Without the + 1 its first record would be 0,
        // which the reader takes for an empty queue.
        void* rec = Rec((uintptr_t(p + 1) << 24) | seq);  // never 0
        while (knPostMsg(queue, rec) == KN_POST_QUEUE_FULL) {
          refusals.fetch_add(1, std::memory_order_relaxed);
          std::this_thread::yield();
        }
      }
    });
  }
  std::vector<uintptr_t> next(kPosters, 0);
  uintptr_t taken = 0, bad = 0;
  // A lost record would keep the total short for ever; the deadline ends the reader's loop so that
  // the checks can report it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  go.store(true);
  while (taken < kPosters * kPerPoster && std::chrono::steady_clock::now() < deadline) {
    void* rec = knAcceptMsg(queue);
    if (!rec) {
      std::this_thread::yield();
      continue;
    }
    uintptr_t v = Val(rec);
    uintptr_t p = (v >> 24) - 1, seq = v & 0xFFFFFF;
    // The range test comes first to guard the index; a tag of 0 wraps to a huge number and fails
    // it too. A bad record does not advance the expected number, so one gap makes that poster's
    // later records count as bad as well.
    if (p >= kPosters || seq != next[p]) {
      ++bad;
    } else {
      ++next[p];
    }
    ++taken;
  }
  for (auto& t : posters) t.join();
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(taken, kPosters * kPerPoster);
  for (int p = 0; p < kPosters; ++p) EXPECT_EQ(next[p], kPerPoster) << p;
  EXPECT_EQ(knAcceptMsg(queue), nullptr);
  EXPECT_EQ(queue->count, 0u);
  // Recorded, not checked, since how often the queue fills depends on scheduling.
  RecordProperty("full_queue_refusals", std::to_string(refusals.load()));
}

}  // namespace
