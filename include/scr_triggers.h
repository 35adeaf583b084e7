#pragma once
// What a screen hands the link tasks when it opens: its run-time trigger records, built from
// the project's 48-byte trigger records of lists A and B, and one trigger-list request per
// link. Both live only in memory, so each 32-bit word of the system is one native word at the
// same index; packed 8- and 16-bit fields stay packed inside their word.
#include <cstddef>
#include <cstdint>

constexpr uint32_t RT_TRIGGER_GROUP = 164;
constexpr uint32_t RT_TRIGGER_SINGLE = 5;
constexpr uint8_t RT_TRIGGER_DETACHED = 0xFF;  // slot byte once the screen has let its lists go

struct RtTrigger {
  uintptr_t kind;           // RT_TRIGGER_GROUP or RT_TRIGGER_SINGLE
  const uint8_t* projRec;   // the project's 48-byte trigger record
  union {
    RtTrigger* firstMember;  // group: its members follow each other
    uint8_t* cacheData;      // single: its data in the link data cache
  };
  union {
    struct {
      uint16_t memberCount;  // group
      uint16_t singleIndex;  // group: the member a single-member reply concerns
    };
    uint8_t* valueEntry;     // single: its 4-byte entry in the trigger value table
  };
  // Word 4 as in a request record, so that the link tasks complete both alike.
  uint16_t status;          // single: the read's status; group: not 0 for a single-member reply
  uint8_t slot;             // screen slot, RT_TRIGGER_DETACHED once detached
  uint8_t live;             // pending: 1 once built, cleared when an off-screen read came back
};
static_assert(offsetof(RtTrigger, status) == 4 * sizeof(uintptr_t));
static_assert(offsetof(RtTrigger, status) < offsetof(RtTrigger, slot) &&
              offsetof(RtTrigger, slot) < offsetof(RtTrigger, live));

// The record a screen hands each link task that holds its trigger lists when it closes
// (MSG_RELEASE_SHARED). The link task lets the lists go and posts the record back to PanelTask,
// which counts the shared counter down and frees the screen's area at 0.
struct TriggerReleaseRec {
  uintptr_t msgId;     // word 0: MSG_RELEASE_SHARED
  uint32_t* counter;   // word 1: the shared counter
  uint8_t* area;       // word 2: the screen's state area
  uint8_t* buffer;     // word 3: what is freed at 0 (the same area)
  uint8_t slot;        // word 4: the screen's slot and number
  uint16_t scr;
};
static_assert(offsetof(TriggerReleaseRec, counter) == 1 * sizeof(uintptr_t));
static_assert(offsetof(TriggerReleaseRec, buffer) == 3 * sizeof(uintptr_t));
static_assert(offsetof(TriggerReleaseRec, slot) == 4 * sizeof(uintptr_t));

// The request a screen posts to each link task that has something to read. The link task
// sends the record back (id MSG_ACK) once it has taken the lists; until then the in-flight
// byte stays set and the record is not filled again.
struct TriggerListReq {
  uintptr_t msgId;  // MSG_ACK
  RtTrigger* listA;
  RtTrigger* listB;
  uint16_t readCountA, readCountB;
  alignas(uintptr_t) uint8_t slot;  // byte 16
  uint8_t readMode;  // byte 17: the screen's read mode
  uint8_t inFlight;  // byte 18
};
static_assert(offsetof(TriggerListReq, readCountA) == 3 * sizeof(uintptr_t));
static_assert(offsetof(TriggerListReq, slot) == 4 * sizeof(uintptr_t));
