/*
 * Draws a pipe piece, either a straight pipe, an elbow or a library picture, and moves a row of
 * pictures through the straight ones. RegisterFlowPicture hands the callbacks to the object
 * dispatcher, and they share the read-only config bytes and one FlowState. Init must come first,
 * because it sets the start position, the shading arrays and the pending flag. After that Notify
 * turns delivered words into state, blink and run flags, Tick advances position and blink, and
 * Draw paints whatever these left in the state. An object driven by a word is not painted before
 * its first word.
 */
#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/objects/dyn_objects.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/frame_gq.h"
#include "engine/text/project_libraries.h"
#include "engine/text/shape_library.h"

namespace {

using namespace framegq;

// Copies the bytes instead of casting the pointer, so off need not be aligned for T. The caller
// keeps off + sizeof(T) inside the block.
template <typename T>
T Get(const uint8_t* p, size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

// Byte offsets into the config. The state records follow each other from kStates, so record 2
// begins at 64 + 2 * 8 = 80.
constexpr size_t kOuter = 4, kInner = 20, kOptions = 36, kStyle = 37, kKind = 38, kCorner = 39, kEdgeWidth = 40,
                 kEdgeColour = 42, kVis = 44, kLegWidth = 46, kFlowCount = 48, kDirection = 50, kBwColour = 52,
                 kFlowPic = 54, kFlowSize = 58, kSpacing = 62, kStates = 64, kStateRecSize = 8;
constexpr size_t kStArray = 0, kStKey = 2, kStPicture = 4, kStBody = 6;

FlowState* St(uint8_t* s) { return reinterpret_cast<FlowState*>(s); }
// The index is cut to 2, so no state value reaches behind the third record.
const uint8_t* StateRec(const uint8_t* cfg, uint16_t s) { return cfg + kStates + kStateRecSize * std::min<uint16_t>(s, 2); }

// The array offset of colour-array table entry `index`, FLOW_NO_ARRAY outside the table.
uint32_t ColourArrayOffset(uint16_t index) {
  if (!ProjectLibs.colourArrayTable || index >= ProjectLibs.colourArrayCount) return FLOW_NO_ARRAY;
  return RecU32(ProjectLibs.colourArrayTable, 4 * size_t(index));
}

// The colours of array `off`, when all `count` lie inside the project data; else null.
const uint8_t* ColoursAt(uint32_t off, uint32_t count) {
  if (off == FLOW_NO_ARRAY || !ProjectLibs.dataBase) return nullptr;
  // The sum is 64-bit so that a large offset cannot wrap round and pass the check below. Each
  // colour takes two bytes.
  const uint64_t end = uint64_t(off) + 2 * uint64_t(count);
  return end <= ProjectLibs.dataBytes ? ProjectLibs.dataBase + off : nullptr;
}

// The state sits in the two low bits. Code 3 has no record and falls back to state 0.
uint16_t WordState(uint32_t word) {
  const uint16_t s = word & 3;
  return s == 3 ? 0 : s;
}

void Init_FlowPicture(const uint8_t* cfg, uint8_t* state) {
  FlowState* s = St(state);
  const uint8_t options = cfg[kOptions];
  std::memset(s->lastData, 0, sizeof s->lastData);
  s->flowState = 0;
  s->stateBlink = 0;
  s->x = s->y = 0;
  if (options & FLOW_SHOWN) {
    // With FLOW_RUN_BY_BIT the flow stands still until a word sets its bit 3.
    s->running = (options & FLOW_RUN_BY_BIT) ? 0 : 1;
    const int64_t l2 = Get<int32_t>(cfg, kInner), t2 = Get<int32_t>(cfg, kInner + 4),
                  r2 = Get<int32_t>(cfg, kInner + 8), b2 = Get<int32_t>(cfg, kInner + 12);
    const int64_t size = Get<uint16_t>(cfg, kFlowSize);
    // Centres the flow picture across the pipe: t2 = 100, b2 = 139 and a size of 20 give y = 100 +
    // 19 / 2 + 1 = 110, ten rows from either side.
    if (cfg[kKind] == 0) s->y = int32_t(t2 + (b2 - size - t2) / 2 + 1);
    if (cfg[kKind] == 1) s->x = int32_t(l2 + (r2 - size - l2) / 2 + 1);
    // The coordinate along the pipe is still 0 here. With a nonzero spacing, one step brings it to
    // within one spacing of the inner rectangle's edge.
    StepFlowPosition(cfg, s);
  } else {
    s->running = 0;
  }
  for (uint32_t& a : s->colourArrays) a = FLOW_NO_ARRAY;
  if (options & FLOW_SHADED) {
    // Without FLOW_STATE_FROM_WORD the state stays 0, so only record 0 is looked up and the other
    // slots keep FLOW_NO_ARRAY.
    const uint16_t last = (options & FLOW_STATE_FROM_WORD) ? 2 : 0;
    for (uint16_t i = 0; i <= last; ++i) s->colourArrays[i] = ColourArrayOffset(Get<uint16_t>(StateRec(cfg, i), kStArray));
  }
  s->firstPending = (options & (FLOW_STATE_FROM_WORD | FLOW_RUN_BY_BIT)) ? 1 : 0;
  s->visible = InitVisibility(Get<uint16_t>(cfg, kVis));
}

// Decodes a delivered word into the state and answers with the redraw it needs. A repeated word
// returns early, which also leaves the blink phase alone.
int32_t Notify_FlowPicture(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  FlowState* s = St(state);
  const uint32_t code = event & 0x7FFF;
  if (code == EV_VISIBILITY_DATA || code == EV_USER_LEVEL)
    return VisibilityEvent(Get<uint16_t>(cfg, kVis), event, data, len, &s->visible);
  if (code != EV_DATA) return REDRAW_VALUE;
  if (!data) return REDRAW_NONE;
  // The state keeps four bytes: a longer word cannot be compared and counts as changed.
  const bool fits = len <= sizeof s->lastData;
  // The first word is accepted even if it equals the zeroed lastData; otherwise a first word of 0
  // would leave the object unpainted.
  if (s->firstPending) {
    s->firstPending = 0;
  } else if (fits && std::memcmp(data, s->lastData, len) == 0) {
    return REDRAW_NONE;
  }
  std::memcpy(s->lastData, data, std::min<size_t>(len, sizeof s->lastData));
  // Missing bytes of a short word read as zero here, not as leftovers of the previous word.
  uint8_t w[4] = {};
  std::memcpy(w, data, std::min<size_t>(len, sizeof w));
  const uint32_t word = Get<uint32_t>(w, 0);
  const uint8_t options = cfg[kOptions];
  if (options & FLOW_STATE_FROM_WORD) {
    // Bits 0 and 1 carry the state, bit 2 the blinking and bit 3 the running. With all options on,
    // 0x0E selects state 2, blinks and runs.
    s->flowState = WordState(word);
    if (options & FLOW_BLINK_BY_BIT) s->stateBlink = (word >> 2) & 1;
  }
  if ((options & FLOW_SHOWN) && (options & FLOW_RUN_BY_BIT)) s->running = (word >> 3) & 1;
  return REDRAW_VALUE;
}

// A hidden object returns before anything moves, so its flow and blink resume where they stopped.
int32_t Tick_FlowPicture(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  FlowState* s = St(state);
  if (!(flags & TICK_100MS) || !s->visible) return REDRAW_NONE;
  if (s->running) StepFlowPosition(cfg, s);
  if (s->stateBlink) {
    // Blinking alternates between the last word's state and state 0, so a word with state 0 shows
    // no change.
    const uint16_t v = WordState(s->lastData[0]);
    s->flowState = s->flowState == v ? 0 : v;
  }
  return s->running || s->stateBlink ? REDRAW_FLAGS_100008 : REDRAW_NONE;
}

void Draw_FlowPicture(const uint8_t* cfg, uint8_t* state, uint32_t) {
  FlowState* s = St(state);
  if (!s->visible || s->firstPending) return;
  const int32_t l = Get<int32_t>(cfg, kOuter), t = Get<int32_t>(cfg, kOuter + 4), r = Get<int32_t>(cfg, kOuter + 8),
                b = Get<int32_t>(cfg, kOuter + 12);
  if (l == 0 && t == 0 && r == 0 && b == 0) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const uint16_t st = std::min<uint16_t>(s->flowState, 2);
  const uint8_t* rec = StateRec(cfg, st);
  const uint8_t kind = cfg[kKind], style = cfg[kStyle];
  const uint16_t body = Get<uint16_t>(rec, kStBody), edge = Get<uint16_t>(cfg, kEdgeColour);
  const int32_t e = cfg[kEdgeWidth];
  // Paired with gqRestoreDC at the end, so the clip set for the flow does not outlast this object.
  Call<void (*)()>(Engine.gqSaveDC);
  if (kind == 0 || kind == 1) {
    const int32_t L = l + ox, T = t + oy, R = r + ox, B = b + oy;
    // A shaded style whose array is missing or reaches outside the project draws the plain body.
    const uint8_t* colours =
        (style & FLOW_STYLE_GRADIENT) ? ColoursAt(s->colourArrays[st], PipeGradientCount(kind, L, T, R, B)) : nullptr;
    if (colours) DrawPipeGradient(kind, L, T, R, B, colours);
    else DrawPipeBody(L, T, R, B, body, edge, e, kind);
    if (s->running) {
      // The row can start up to one spacing outside the inner rectangle; the clip cuts off what
      // hangs over.
      Call<void (*)(int32_t, int32_t, int32_t, int32_t)>(
          Engine.gqIntersectClipRect, Get<int32_t>(cfg, kInner) + ox, Get<int32_t>(cfg, kInner + 4) + oy,
          Get<int32_t>(cfg, kInner + 8) + ox, Get<int32_t>(cfg, kInner + 12) + oy);
      const uint16_t n = Get<uint16_t>(cfg, kFlowCount), picture = Get<uint16_t>(cfg, kFlowPic),
                     colour = Get<uint16_t>(cfg, kBwColour);
      const int64_t sp = Get<int16_t>(cfg, kSpacing);
      for (int64_t i = 0; i < n; ++i) {
        const int32_t x = int32_t(kind == 0 ? s->x + i * sp : s->x), y = int32_t(kind == 1 ? s->y + i * sp : s->y);
        DrawLibraryPictureAt(picture, x, y, 0, 0xFFFF, colour);
      }
    }
  } else if (kind == 3 && (style & FLOW_STYLE_KIND_MASK) == FLOW_STYLE_ELBOW) {
    DrawPipeElbow(l + ox, t + oy, r + ox, b + oy, body, edge, e, cfg[kLegWidth], cfg[kCorner]);
  } else if (kind >= 2 && kind <= 4) {
    if (const uint16_t pic = Get<uint16_t>(rec, kStPicture)) DrawLibraryPictureAt(pic, l, t, 0, Get<uint16_t>(rec, kStKey), 0);
  }
  Call<void (*)()>(Engine.gqRestoreDC);
}

}  // namespace

// Moves the row by a third of the spacing and wraps it. Subtracting two thirds looks like a third
// the other way, because the pictures repeat every spacing. With sp = 30 the offset from the inner
// edge runs 0, -20, -10, 0 for kDirection 0 and 0, -10, -20, 0 otherwise.
void StepFlowPosition(const uint8_t* cfg, FlowState* s) {
  const int64_t sp = Get<int16_t>(cfg, kSpacing);
  // A zero spacing would make the remainders below divide by zero.
  if (sp == 0) return;
  const int64_t d = cfg[kDirection] ? sp / 3 : 2 * sp / 3;
  // C++'s remainder keeps the dividend's sign, as the flow's wrap needs.
  if (cfg[kKind] == 0) {
    const int64_t l2 = Get<int32_t>(cfg, kInner);
    s->x = int32_t(l2 + (s->x - d - l2) % sp);
  } else if (cfg[kKind] == 1) {
    const int64_t t2 = Get<int32_t>(cfg, kInner + 4);
    s->y = int32_t(t2 + (s->y - d - t2) % sp);
  }
}

// Both end coordinates belong to a rectangle, so an edge of 2 covers rows t and t + 1. The edges
// are painted over the body and must come second.
void DrawPipeBody(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t body, uint16_t edge, int32_t e, uint8_t kind) {
  ClearRect(l, t, r, b, body);
  if (e <= 0) return;
  if (kind == 0) {
    ClearRect(l, t, r, t + e - 1, edge);
    ClearRect(l, b - e + 1, r, b, edge);
  } else {
    ClearRect(l, t, l + e - 1, b, edge);
    ClearRect(r - e + 1, t, r, b, edge);
  }
}

// One colour for each row of a horizontal pipe or column of a vertical one: t = 100 and b = 119
// need 20. The bounds check in Draw_FlowPicture and the loop in DrawPipeGradient both rely on this
// count, so they must keep using the same one.
uint32_t PipeGradientCount(uint8_t kind, int32_t l, int32_t t, int32_t r, int32_t b) {
  if (kind == 0) return uint32_t(uint16_t(b - t)) + 1;
  if (kind == 1) return uint32_t(uint16_t(r - l)) + 1;
  return 0;
}

void DrawPipeGradient(uint8_t kind, int32_t l, int32_t t, int32_t r, int32_t b, const uint8_t* colours) {
  const uint32_t n = PipeGradientCount(kind, l, t, r, b);
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t c = Get<uint16_t>(colours, 2 * size_t(i));
    if (kind == 0) ClearRect(l, int32_t(t + int64_t(i)), r, int32_t(t + int64_t(i)), c);
    else ClearRect(int32_t(l + int64_t(i)), t, int32_t(l + int64_t(i)), b, c);
  }
}

void DrawPipeElbow(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t body, uint16_t edge, int32_t e, int32_t w,
                   uint8_t corner) {
  if (corner > 3) return;
  // Corner 0 (a top leg joined to a right leg); the others are its mirror images.
  struct Band {
    int32_t l, t, r, b;
  };
  // In a box from 0 to 49 with w = 10, the right leg takes columns 40 to 49 over the full height
  // and the top leg columns 0 to 39 of rows 0 to 9.
  const Band legs[2] = {{r - w + 1, t, r, b}, {l, t, r - w, t + w - 1}};
  // In order: the right leg's inner side, its outer side, the top leg's outer side and its inner
  // side. The two inner ones meet at the inside corner.
  const Band edges[4] = {{r - w + 1, t + w - e, r - w + e, b},
                         {r - e + 1, t, r, b},
                         {l, t, r, t + e - 1},
                         {l, t + w - e, r - w + 1, t + w - 1}};
  const bool mirrorX = corner == 1 || corner == 2, mirrorY = corner == 2 || corner == 3;
  auto paint = [&](const Band& k, uint16_t colour) {
    Band m = k;
    // Reflecting also swaps the two ends, so l stays on the left: in a box from 0 to 49, columns
    // 40 to 49 become 0 to 9.
    if (mirrorX) m.l = l + r - k.r, m.r = l + r - k.l;
    if (mirrorY) m.t = t + b - k.b, m.b = t + b - k.t;
    ClearRect(m.l, m.t, m.r, m.b, colour);
  };
  for (const Band& k : legs) paint(k, body);
  if (e > 0)
    for (const Band& k : edges) paint(k, edge);
}

void RegisterFlowPicture() {
  ObjColumn c;
  c.draw = Draw_FlowPicture;
  c.init = Init_FlowPicture;
  c.getRect = c.getPrevRect = ObjReturnCfgRect;
  c.notify = Notify_FlowPicture;
  c.tick = Tick_FlowPicture;
  c.configSize = FLOW_CONFIG_SIZE;
  c.stateSize = sizeof(FlowState);
  RegisterObjColumn(OBJ_FLOW_PICTURE, c);
}
