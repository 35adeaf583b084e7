#pragma once
// A multi-address read: its DevAddrDesc carries ACCESS_GROUP, its data word points at `count`
// entries, each naming one address and where its words go. Only our own deliverables and the
// driver stand-ins exchange it, so it is native.
#include <cstddef>
#include <cstdint>

struct MultiAddrEntry {
  const uint8_t* desc;  // the address read for this entry (a plain DevAddrDesc)
  uint8_t* data;        // its words' destination
  uint16_t group;
  uint16_t alarm;       // first alarm (or data word) the entry serves
  uint32_t reserved;
};
static_assert(sizeof(void*) != 8 || sizeof(MultiAddrEntry) == 24);
