#pragma once
// The indirect window's window request (MSG_WS_RESULT, 190): from the kernel pool, posted to
// PanelTask's own queue; the handler frees it. The holder's opening serial lets the handler
// drop a request whose screen closed while it was queued.
#include <cstdint>

struct ScrRec;

enum WsOperation : uint16_t { WS_OPEN = 1, WS_CLOSE = 2, WS_REPLACE = 3 };

struct WsResultMsg {
  uintptr_t id;  // 190
  uint16_t operation;
  uint16_t screen;  // to open; not read for a close
  ScrRec* holder;
  const uint8_t* config;
  uint8_t* state;
  uint32_t holderSerial;
};
