#pragma once
// The program transfer request that a G-code editor hands to the task of a PLC link and gets
// back through PanelTask (message 214, completion kind 15). The records live only in memory,
// so every word is pointer-width and keeps its index.
#include <cstddef>
#include <cstdint>

struct GCodeXferCtx;
using GCodeXferDoneFn = void (*)(GCodeXferCtx* ctx);

struct GCodeXferMsg {
  uintptr_t msgId;        // word 0: 214
  uintptr_t replyTask;    // word 1: the task the record goes back to (PanelTask)
  uintptr_t kind;         // word 2: 15, call the completion routine
  GCodeXferCtx* ctx;      // word 3
  uintptr_t zero;         // word 4
  GCodeXferDoneFn done;   // word 5
};
static_assert(sizeof(GCodeXferMsg) == 6 * sizeof(uintptr_t));
static_assert(offsetof(GCodeXferMsg, ctx) == 3 * sizeof(uintptr_t));
static_assert(offsetof(GCodeXferMsg, done) == 5 * sizeof(uintptr_t));

constexpr uint16_t GCODE_XFER_READ = 0, GCODE_XFER_WRITE = 1;
constexpr uint16_t GCODE_XFER_UNDER_WAY = 65535;
constexpr uintptr_t GCODE_XFER_KIND = 15;

struct GCodeXferCtx {
  const uint8_t* config;  // word 0: the editor's configuration
  void* state;            // word 1: the editor's state
  const char* name;       // word 2: file name, 8-bit, zero-terminated (66 bytes)
  const char* ext;        // word 3: extension, 8-bit, zero-terminated (4 bytes)
  uintptr_t size;         // word 4: room when reading, text length when writing; bytes received
  uint8_t* buffer;        // word 5
  uint16_t direction;     // word 6, low half: 0 read from the link, 1 write to it
  uint16_t status;        // 65535 under way; the link task sets 0 or a failure
};
static_assert(sizeof(GCodeXferCtx) == 7 * sizeof(uintptr_t));
static_assert(offsetof(GCodeXferCtx, size) == 4 * sizeof(uintptr_t));
static_assert(offsetof(GCodeXferCtx, buffer) == 5 * sizeof(uintptr_t));
static_assert(offsetof(GCodeXferCtx, direction) == 6 * sizeof(uintptr_t));
static_assert(offsetof(GCodeXferCtx, status) == 6 * sizeof(uintptr_t) + 2);
