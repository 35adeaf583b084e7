#include "engine/special/alarm_ack.h"

#include <atomic>

#include "engine/core/msg_post.h"
#include "msg_id.h"
#include "platform/time.h"

namespace {
constexpr int kBusyWaits = 199, kPostTries = 200;
constexpr uint32_t kWaitMs = 50;
AlarmAckReq gReq{MSG_ACK_ALARMS, 0, 0, 0, nullptr};
}  // namespace

AlarmAckReq& AckAlarmsReqRecord() { return gReq; }

void PostAckAlarmsReq(uint8_t level, uint8_t kind, const uint8_t* def) {
  std::atomic_ref<uint8_t> busy(gReq.busy);
  for (int n = 0; busy.load(std::memory_order_acquire); ++n) {
    if (n >= kBusyWaits) return;
    plat::Sleep(kWaitMs);
  }
  gReq.msgId = MSG_ACK_ALARMS;
  gReq.level = level;
  gReq.kind = kind;
  gReq.def = def;
  busy.store(1, std::memory_order_release);
  if (PostMsgRetryN(0, &gReq, kWaitMs, kPostTries) <= 0) busy.store(0, std::memory_order_release);
}
