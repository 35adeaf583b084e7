#pragma once
// The numeric entry's notification record (message 198): posted to PanelTask's own queue before
// each write; PanelTask clears `busy` when it takes the message, and a write is refused while
// it is set. Taken from the kernel pool when the entry starts, given back when it is released.
#include <cstdint>

struct ScrRec;

struct EntryNoticeRec {
  uintptr_t msgId;   // 198
  ScrRec* scr;       // the entry's screen record
  uint16_t kind;     // 4 direct step-and-write, 5 keypad entry, 6 Cancel write
  uint16_t word136;  // the entry's configuration words 136 and 138 and byte 91
  uint16_t word138;
  uint16_t byte91;
  uint32_t value;    // the device form written
  uint32_t busy;     // 1 while queued; ENTRY_NOTICE_RELEASED: the entry is gone, the taker frees it
};

// An entry released while its record waits in PanelTask's queue leaves the record to the
// message's handler, which frees it when it takes it.
constexpr uint32_t ENTRY_NOTICE_RELEASED = 2;
