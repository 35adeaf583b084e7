/*
 * Wraps the kernel's service table so that engine tasks post and take queue records and mails by
 * slot number, with failures turned into message boxes and plain results. The retrying posters
 * loop over a single post and differ in what ends the loop: a stop event, the main task's stop, a
 * count, or success alone. The waiting reads pend on the main task's slot, while the polling reads
 * return 0 or null when nothing is there. Two pieces of state lie behind this: a stop event per
 * thread, and a list of panel mails the box would not take back, which GetMail empties before it
 * looks at the box.
 */
#include "engine/core/msg_post.h"

#include <algorithm>
#include <deque>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/main_task.h"
#include "engine/core/neighbours.h"
#include "engine/core/panel_task_loop.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/time.h"

namespace {

std::u16string Num(long v) { return plat::Utf8ToUtf16(std::to_string(v)); }

// Null stands for a number outside 0 to TASK_SLOT_COUNT - 1, a missing table or an empty slot, so
// callers need a single test for all three.
MsgQueueBlk* Queue(int q) {
  if (q < 0 || q >= TASK_SLOT_COUNT || !KernelServices.msgQueues) return nullptr;
  return KernelServices.msgQueues[q];
}
MsgQueueBlk* Box(int b) {
  if (b < 0 || b >= TASK_SLOT_COUNT || !KernelServices.mailBoxes) return nullptr;
  return KernelServices.mailBoxes[b];
}

int KnPostMsg(int queue, void* record) {
  MsgQueueBlk* q = Queue(queue);
  if (!q || !KernelServices.postMsg) return KN_POST_NULL;
  return KernelServices.postMsg(q, record);
}

// Tested and set in one exchange, so that of several tasks dropping answers at the same moment
// exactly one writes the log line.
std::atomic<bool> noReaderLogged{false};

// Only the pointer is kept: the event must outlive every retry its thread runs.
thread_local plat::Event* tTaskStop = nullptr;

}  // namespace

void PostSleep(uint32_t ms) { plat::Sleep(ms); }

int PostMsg(int queue, void* record) {
  const int r = KnPostMsg(queue, record);
  if (r == KN_POST_STORED) return 1;
  const std::u16string text = r == KN_POST_QUEUE_FULL ? u"The queue #" + Num(queue) + u" is full"
                                                       : std::u16string(u"Failed to post a message.");
  plat::MessageBox(nullptr, text, u"PostMsg", plat::MB_ICONSTOP);
  return 0;
}

void SetTaskStopEvent(uintptr_t event) { tTaskStop = reinterpret_cast<plat::Event*>(event); }

bool TaskStopRequested() { return tTaskStop && tTaskStop->IsSet(); }

// The stop is looked at only after a failed post, so a record the queue can take still goes in
// when the stop is already set.
int PostMsgRetry(int queue, void* record, uint32_t intervalMs) {
  while (!PostMsg(queue, record)) {
    if (TaskStopRequested()) return 0;
    PostSleep(intervalMs);
  }
  return 1;
}

// Ends on the main task's stop, not on the calling thread's own stop event as PostMsgRetry does.
int PostMsgRetryUntilStop(int queue, void* record, uint32_t intervalMs) {
  while (!PostMsg(queue, record)) {
    if (MainTaskStopRequested()) return 0;
    PostSleep(intervalMs);
  }
  return 1;
}

// Sleeps after each failure, the last one included: n = 3 at 100 ms gives up after about 300 ms.
// With n = 0 it returns 0 without trying to post.
int PostMsgRetryN(int queue, void* record, uint32_t intervalMs, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (PostMsg(queue, record)) return 1;
    PostSleep(intervalMs);
  }
  return 0;
}

// Has no stop test and returns only once the queue has taken the record. Mode 1 runs
// CollectPendingMsgs after each failed attempt.
void PostMsgMustSucceedV2(int mode, int queue, void* record, uint32_t intervalMs) {
  uint64_t attempts = 0;
  while (!PostMsg(queue, record)) {
    if (mode == 1) CollectPendingMsgs();
    ++attempts;
    // The product stands for the time slept so far. At 100 ms the 100th failure gives exactly
    // 10000 and stays quiet, the 101st gives 10100 and shows the box, and the count starts again.
    if (attempts * intervalMs > 10000) {
      plat::MessageBox(nullptr, u"Message queue #" + Num(queue) + u" is full", u"PostMsgMustSucceedV2",
                       plat::MB_ICONEXCLAMATION);
      attempts = 0;
    }
    PostSleep(intervalMs);
  }
}

// Takes a record out by emptying the queue and posting the others again in the order they came
// out. When the record was not among them it sleeps and starts over, so the call lasts until the
// record turns up.
void RemoveQueuedMsg(int queue, void* record, uint32_t intervalMs) {
  MsgQueueBlk* q = Queue(queue);
  if (!q || !KernelServices.acceptMsg) return;
  for (;;) {
    std::vector<void*> kept;
    bool seen = false;
    while (void* r = KernelServices.acceptMsg(q)) {
      // Only the first match is taken out; a second post of the same pointer goes back with the
      // others.
      if (r == record && !seen)
        seen = true;
      else
        kept.push_back(r);
    }
    // A kept record is never dropped: its re-post is retried until the queue takes it.
    for (void* r : kept) PostMsgRetry(queue, r, intervalMs ? intervalMs : 10);
    if (seen) return;
    PostSleep(intervalMs);
  }
}

bool QueueHasNoReader(int queue) { return queue == 3; }

// For a queue without a reader the result is 1 as if posted, but the record has been handed to
// freeMem, so the caller must not touch it afterwards.
int PostAnswer(int queue, void* record) {
  if (!QueueHasNoReader(queue)) return PostMsg(queue, record);
  if (KernelServices.freeMem) KernelServices.freeMem(record);
  if (!noReaderLogged.exchange(true))
    WriteEngineRunLog((u"Answers to queue #" + Num(queue) + u", which no task reads, are dropped.").c_str());
  return 1;
}

int PostMail(int box, uintptr_t value) {
  MsgQueueBlk* b = Box(box);
  const int r = b && KernelServices.postMail ? KernelServices.postMail(b, value) : KN_POST_NULL;
  if (r == KN_POST_STORED) return 1;
  plat::MessageBox(nullptr, r == KN_POST_BOX_FULL ? u"The mail box is full." : u"Failed to post a mail.",
                   u"PostMail", plat::MB_ICONSTOP);
  return 0;
}

int PostMailRetry(int box, uintptr_t value, uint32_t intervalMs) {
  while (!PostMail(box, value)) {
    if (TaskStopRequested()) return 0;
    PostSleep(intervalMs);
  }
  return 1;
}

namespace {
void PendErrorBox(uint8_t status, const char16_t* caption, const char16_t* other) {
  plat::MessageBox(nullptr, status == KN_PEND_TIMEOUT ? u"Timeout occurs." : other, caption, plat::MB_ICONSTOP);
}
}  // namespace

// Reads the main task's box whichever thread calls. The status starts as KN_PEND_NULL, so a
// missing box or service, where pendMail does not run, is reported like a failed wait.
uintptr_t GetMailW() {
  uint8_t status = KN_PEND_NULL;
  MsgQueueBlk* b = Box(MAIN_TASK_ID);
  const uintptr_t v = b && KernelServices.pendMail ? KernelServices.pendMail(b, 0, &status) : 0;
  if (status != KN_PEND_TAKEN) {
    PendErrorBox(status, u"GetMailW", u"Failed to get a mail.");
    return 0;
  }
  return v;
}

namespace {
std::deque<uintptr_t> heldPanelMail;  // PanelTask's thread only, oldest first
}  // namespace

// Held mails go first because they were taken from the box before anything that is in it now. A
// result of 0 means no mail.
uintptr_t GetMail(int box) {
  if (box == PANEL_TASK_ID && !heldPanelMail.empty()) {
    const uintptr_t v = heldPanelMail.front();
    heldPanelMail.pop_front();
    return v;
  }
  MsgQueueBlk* b = Box(box);
  return b && KernelServices.acceptMail ? KernelServices.acceptMail(b) : 0;
}

void ForgetHeldMail() { heldPanelMail.clear(); }

void PutBackMail(int box, uintptr_t value) {
  if (!value) return;
  // Behind mails already held, so the order stays; every one put back is kept.
  if (box == PANEL_TASK_ID && !heldPanelMail.empty()) return heldPanelMail.push_back(value);
  // Goes to the kernel directly instead of through PostMail, so a box that is full again shows no
  // message.
  MsgQueueBlk* b = Box(box);
  if (b && KernelServices.postMail && KernelServices.postMail(b, value) == KN_POST_STORED) return;
  if (box == PANEL_TASK_ID) heldPanelMail.push_back(value);
}

void* GetMsgW() {
  uint8_t status = KN_PEND_NULL;
  MsgQueueBlk* q = Queue(MAIN_TASK_ID);
  void* r = q && KernelServices.pendMsg ? KernelServices.pendMsg(q, 0, &status) : nullptr;
  if (status != KN_PEND_TAKEN) {
    PendErrorBox(status, u"GetMsgW", u"Failed to get a message.");
    return nullptr;
  }
  return r;
}

void* GetMsg(int queue) {
  MsgQueueBlk* q = Queue(queue);
  return q && KernelServices.acceptMsg ? KernelServices.acceptMsg(q) : nullptr;
}

namespace {
constexpr size_t kShowTextMax = 1023;
// The length shown is that of the whole text, while the text itself is cut: 2000 units show as
// len=2000 followed by the first 1023.
void ShowText(std::u16string_view text, size_t count, const char16_t* caption) {
  const std::u16string body = u"len=" + Num(static_cast<long>(count)) + u" str=" +
                              std::u16string(text.substr(0, std::min(text.size(), kShowTextMax)));
  plat::MessageBox(nullptr, body, caption, plat::MB_OK);
}
}  // namespace

// The first unit holds the number of units that follow, so no terminator is needed: 2, 'O', 'K'
// shows len=2 str=OK.
void ShowText_Len(const uint16_t* counted) {
  if (!counted) return;
  const size_t n = counted[0];
  std::u16string s(n, u'\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(counted[1 + i]);
  ShowText(s, n, u"ShowText_Len");
}

void ShowText_Null(const char16_t* text) {
  if (!text) return;
  const std::u16string_view s(text);
  ShowText(s, s.size(), u"ShowText_Null");
}
