// The posting API over the kernel's real queues, with the recording message-box layer and
// the virtual clock: attempt counts, boxes per attempt, the 10-second warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/main_task.h"
#include "engine/core/msg_post.h"
#include "kernel/msg_queue.h"
#include "kernel/tasks.h"
#include "messaging/kernel_test_support.h"
#include "msg_id.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/time.h"

namespace {

std::string U8(std::u16string_view s) { return plat::Utf16ToUtf8(s); }

int freed = 0;
// Counts a release without doing one. The test records are arrays on the stack, so a real free of
// them would be an error, and a record stays usable after PostAnswer has "freed" it.
void CountFree(void*) { ++freed; }

class PostingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The queues outlive a single test and hold bare pointers. They are reset here and again in
    // TearDown, so that no test meets a pointer into an earlier test's stack or fixture.
    InitMsgQueues();
    // MainTask's services as the kernel hands them out, with a counting FreeMem.
    kernel::FillServiceBlock(MAIN_TASK_ID, kernel::ServiceSet::kAll);
    KernelServices = kernel::ServiceBlock(MAIN_TASK_ID);
    // Must follow the assignment of the whole block, which would otherwise overwrite the counting
    // function.
    KernelServices.freeMem = CountFree;
    freed = 0;
    // Discards lines logged so far, so that a test counting log lines sees just its own.
    plat::TakeEventLog();
  }
  void TearDown() override {
    // The responders capture locals of the test body by reference. A failed ASSERT leaves the body
    // early, so the reset has to be here as well.
    plat::SetMessageBoxResponder(nullptr);
    InitMsgQueues();
  }
  // Expects an empty queue: it posts exactly the capacity, and one record already there would make
  // the last post fail. The same filler pointer goes in each time.
  void Fill(int queue) {
    for (size_t i = 0; i < MSG_QUEUE_CAPACITY; ++i) ASSERT_EQ(knPostMsg(MsgQueueTable()[queue], &filler_[0]), 0);
  }
  // Takes records until the queue gives null, so front() is the oldest and back() the one posted
  // last.
  std::vector<void*> Drain(int queue) {
    std::vector<void*> out;
    while (void* r = knAcceptMsg(MsgQueueTable()[queue])) out.push_back(r);
    return out;
  }
  uintptr_t filler_[2] = {MSG_ACK, 0};
  uintptr_t rec_[2] = {MSG_NOTIFY_OBJS, 0};
  kt::VirtualClock clock_;
  kt::BoxRecorder boxes_;
};

// Each failed attempt shows one box; the retrying posters sleep their interval after each.
TEST_F(PostingTest, FullQueueAttemptsBoxesAndSleeps) {
  struct Case {
    const char* what;
    uint32_t freeAfterBoxes;  // the responder takes one record out after this many boxes (0: never)
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    int (*post)(void* rec);
    int result;
    size_t boxes;
    uint32_t sleptMs;
  };
  // In "RetryN gets in" two attempts fail, giving 2 boxes and 2 x 20 = 40 ms of sleep, and the
  // third succeeds. "Retry until in" fails four times at 50 ms, hence 200.
  const Case cases[] = {
      {"PostMsg once", 0, [](void* r) { return PostMsg(5, r); }, 0, 1, 0},
      {"RetryN n=0", 0, [](void* r) { return PostMsgRetryN(5, r, 20, 0); }, 0, 0, 0},
      {"RetryN gives up after n", 0, [](void* r) { return PostMsgRetryN(5, r, 20, 3); }, 0, 3, 60},
      {"RetryN gets in", 2, [](void* r) { return PostMsgRetryN(5, r, 20, 5); }, 1, 2, 40},
      {"Retry until in", 4, [](void* r) { return PostMsgRetry(5, r, 50); }, 1, 4, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(5);
    size_t seen = 0;
    plat::SetMessageBoxResponder([&](const plat::MessageBoxRecord&) {
      // The count is raised before the comparison, so 0 never matches and the queue stays full.
      // The box belongs to an attempt that has already failed, so the place freed here helps the
      // next one.
      if (++seen == c.freeAfterBoxes) knAcceptMsg(MsgQueueTable()[5]);
      return plat::IDOK;
    });
    const uint32_t t0 = plat::GetTickCount();
    EXPECT_EQ(c.post(rec_), c.result);
    EXPECT_EQ(plat::GetTickCount() - t0, c.sleptMs);
    const auto shown = boxes_.Take();
    ASSERT_EQ(shown.size(), c.boxes);
    for (const auto& b : shown) {
      EXPECT_EQ(U8(b.text), "The queue #5 is full");
      EXPECT_EQ(U8(b.caption), "PostMsg");
      EXPECT_EQ(b.flags, plat::MB_ICONSTOP);
    }
    // Also empties the queue for the Fill of the next case.
    const auto left = Drain(5);
    // A record that got in is the newest, so it comes out last; after a refusal the last one is
    // still a filler.
    EXPECT_EQ(left.empty() ? nullptr : left.back(), c.result ? static_cast<void*>(rec_) : filler_);
    plat::SetMessageBoxResponder(nullptr);
  }
  EXPECT_EQ(PostMsg(TASK_SLOT_COUNT, rec_), 0);
  const auto other = boxes_.Take();
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(U8(other[0].text), "Failed to post a message.");
}

// Interval 50: the warning comes on the 201st failed attempt (201 x 50 > 10000), then after
// another 201; the post goes through once the queue has room.
TEST_F(PostingTest, MustSucceedWarnsEveryTenSeconds) {
  Fill(7);
  std::vector<std::string> order;
  size_t postBoxes = 0;
  plat::SetMessageBoxResponder([&](const plat::MessageBoxRecord& b) {
    order.push_back(U8(b.caption));
    // 450 failures lie between the second warning at 402 and a third at 603, so exactly two
    // warnings are due.
    if (U8(b.caption) == "PostMsg" && ++postBoxes == 450) knAcceptMsg(MsgQueueTable()[7]);
    return plat::IDOK;
  });
  PostMsgMustSucceedV2(0, 7, rec_, 50);
  std::vector<size_t> warnings;
  size_t fails = 0;
  // Replays the captions in order: each warning is noted with the number of failed attempts before
  // it, which checks its position as well as the count.
  for (const std::string& c : order) {
    if (c == "PostMsg") ++fails;
    if (c == "PostMsgMustSucceedV2") warnings.push_back(fails);
  }
  EXPECT_EQ(fails, 450u);
  EXPECT_EQ(warnings, (std::vector<size_t>{201, 402}));
  const auto shown = boxes_.Take();
  for (const auto& b : shown)
    if (U8(b.caption) == "PostMsgMustSucceedV2") {
      EXPECT_EQ(U8(b.text), "Message queue #7 is full");
      EXPECT_EQ(b.flags, plat::MB_ICONEXCLAMATION);
    }
  EXPECT_EQ(Drain(7).back(), static_cast<void*>(rec_));
}

TEST_F(PostingTest, RemoveQueuedMsgKeepsTheOthersInOrder) {
  // Just the addresses are compared. The middle record is the one removed, so a swap of its
  // neighbours would show.
  uintptr_t a[1] = {1}, b[1] = {2}, c[1] = {3};
  for (void* r : {static_cast<void*>(a), static_cast<void*>(b), static_cast<void*>(c)})
    ASSERT_EQ(knPostMsg(MsgQueueTable()[9], r), 0);
  RemoveQueuedMsg(9, b, 10);
  EXPECT_EQ(Drain(9), (std::vector<void*>{a, c}));
  EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(PostingTest, MailBoxesAndQueueThree) {
  uintptr_t first = 11, second = 12;
  // A box holds one mail: the second is refused while the first is unread, and GetMail below shows
  // that the refusal did not overwrite it.
  EXPECT_EQ(PostMail(4, first), 1);
  EXPECT_EQ(PostMail(4, second), 0);
  EXPECT_EQ(PostMail(-1, second), 0);
  const auto shown = boxes_.Take();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(U8(shown[0].text), "The mail box is full.");
  EXPECT_EQ(U8(shown[1].text), "Failed to post a mail.");
  EXPECT_EQ(U8(shown[0].caption), "PostMail");
  EXPECT_EQ(GetMail(4), first);

  // Answers to queue 3 are freed, never queued, and logged once.
  uintptr_t answer1[2] = {MSG_SYS_WINDOW_104, 0}, answer2[2] = {MSG_SYS_WINDOW_104, 0};
  // The result is 1 although nothing is queued, so a caller cannot tell a freed answer from a
  // delivered one.
  EXPECT_EQ(PostAnswer(3, answer1), 1);
  EXPECT_EQ(PostAnswer(3, answer2), 1);
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(knAcceptMsg(MsgQueueTable()[3]), nullptr);
  size_t lines = 0;
  for (const auto& l : plat::TakeEventLog()) lines += U8(l).find("queue #3") != std::string::npos;
  EXPECT_EQ(lines, 1u);
  // answer1 can be used again because CountFree left it intact. Queue 1 receives the very pointer
  // that was passed.
  EXPECT_EQ(PostAnswer(1, answer1), 1);
  EXPECT_EQ(knAcceptMsg(MsgQueueTable()[1]), static_cast<void*>(answer1));
}

TEST_F(PostingTest, ShowTextBoxes) {
  // ShowText_Len takes its length from word 0 and the text from word 1 on; no terminator is
  // needed.
  const uint16_t empty[1] = {0};
  ShowText_Len(empty);
  std::vector<uint16_t> longText(1 + 1500, u'x');
  longText[0] = 1500;
  ShowText_Len(longText.data());
  ShowText_Null(u"abc");
  const auto shown = boxes_.Take();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(U8(shown[0].text), "len=0 str=");
  EXPECT_EQ(U8(shown[0].caption), "ShowText_Len");
  EXPECT_EQ(shown[0].flags, plat::MB_OK);
  // The length shown is the full 1500, while the text itself is cut to 1023 characters.
  EXPECT_EQ(U8(shown[1].text), "len=1500 str=" + std::string(1023, 'x'));
  EXPECT_EQ(U8(shown[2].text), "len=3 str=abc");
  EXPECT_EQ(U8(shown[2].caption), "ShowText_Null");
}

}  // namespace

namespace {

// The start delay takes 2n + 1 timer records; the records of other ids that came meanwhile
// are handed on to MainTask's queue afterwards, in their order.
TEST_F(PostingTest, StartDelayKeepsOtherRecords) {
  // For n = 1 the delay takes 2 x 1 + 1 = 3 timer records, so all three are used up.
  TimeCtrlBlk timers[3]{};
  for (TimeCtrlBlk& t : timers) {
    t.msgId = MSG_TIMER;
    t.pending = 1;
  }
  uintptr_t a[1] = {MSG_LOGGER_READ}, b[1] = {MSG_SYNC_CLOCK}, after[1] = {MSG_ALARM_GROUP_READ};
  for (void* r : {static_cast<void*>(&timers[0]), static_cast<void*>(a), static_cast<void*>(&timers[1]),
                  static_cast<void*>(b), static_cast<void*>(&timers[2]), static_cast<void*>(after)})
    ASSERT_EQ(knPostMsg(MsgQueueTable()[MAIN_TASK_ID], r), 0);
  EXPECT_TRUE(StartDelayCountdown(1));
  for (const TimeCtrlBlk& t : timers) EXPECT_EQ(t.pending, 0) << "handed back to the kernel";
  // The third timer record ends the delay with "after" still queued. The set-aside a and b are
  // then posted behind it, which gives after, a, b.
  EXPECT_EQ(Drain(MAIN_TASK_ID), (std::vector<void*>{after, a, b}));
  EXPECT_TRUE(boxes_.Take().empty());
}

}  // namespace
