#pragma once
// The link change message a macro sends to a link task after it changed a station's
// parameters (one static record). The sender sets busy to 1 before it posts and changes
// nothing while it is 1; the link task clears it when it has taken the record.
#include <cstddef>
#include <cstdint>

constexpr uintptr_t MSG_LINK_CHANGE = 214;  // link tasks' queues
constexpr uintptr_t LINK_CHANGE_STATION_PARAMS = 13;

struct LinkChangeRec {
  uintptr_t msgId;            // MSG_LINK_CHANGE
  uintptr_t replyQueue;       // 2
  uintptr_t kind;             // LINK_CHANGE_STATION_PARAMS
  const uint16_t* station;    // the station index
  intptr_t minusOne;          // -1
  uintptr_t oldCount;         // the single station record's count before the change
  uintptr_t one;              // 1
  uint8_t busy;
};

// Tells the record from the other users of id 214 on a link's queue.
inline bool IsLinkChangeRec(const void* rec) {
  const auto* r = static_cast<const LinkChangeRec*>(rec);
  return r->msgId == MSG_LINK_CHANGE && r->replyQueue == 2 && r->kind == LINK_CHANGE_STATION_PARAMS;
}
