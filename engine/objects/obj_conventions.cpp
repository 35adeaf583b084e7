/*
 * Holds the rules that object types share: bit conditions on raw data, visibility and enable
 * records, blink looks, slot actions and operation logging. Records are 8-byte entries in tables
 * of the current screen, and index 0 means none. The init functions give the starting state; the
 * event functions compare new data or a new user level with the state the caller keeps and report
 * only changes, so the caller knows what to redraw.
 */
#include "engine/objects/obj_conventions.h"

#include <algorithm>
#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "engine/logging/op_log.h"
#include "engine/text/project_libraries.h"
#include "engine/text/shape_library.h"
#include "req_slot.h"

uint32_t StartOptions = 0;

namespace {

constexpr uint32_t kBitMask[32] = {
    1u << 0,  1u << 1,  1u << 2,  1u << 3,  1u << 4,  1u << 5,  1u << 6,  1u << 7,  1u << 8,  1u << 9,  1u << 10,
    1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 15, 1u << 16, 1u << 17, 1u << 18, 1u << 19, 1u << 20, 1u << 21,
    1u << 22, 1u << 23, 1u << 24, 1u << 25, 1u << 26, 1u << 27, 1u << 28, 1u << 29, 1u << 30, 1u << 31};

// A bit number beyond the mask table tests nothing rather than reading past it.
uint32_t Mask(uint32_t bit) { return bit < 32 ? kBitMask[bit] : 0; }

// Built byte by byte, so the data needs no alignment: bytes 34 12 give 0x1234. At most four bytes
// fit the result.
uint32_t LittleEndian(const uint8_t* d, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint32_t(d[i]) << (8 * i);
  return v;
}

// VisibilityRec and EnableRec fields.
constexpr size_t kVisShow = 1, kVisSecurity = 2, kVisLevel = 3, kVisBitTest = 4, kVisBit = 5;
constexpr size_t kEnRequired = 0, kEnLevel = 2;
constexpr uint8_t kMetInterlock = 1, kMetLevel = 2;

uint8_t UserLevel() { return static_cast<uint8_t>(ReadSysWord(SW_USER_LEVEL)); }

// An 8-byte record of a screen table, only when it lies inside the project.
const uint8_t* RecordIn(const uint8_t* table, uint16_t index) {
  if (!index || !table) return nullptr;
  const kq3::LeView body = CurrentProjectMem().Body();
  // The end is computed in 64 bits so that it cannot wrap. Index 3 asks for the 8 bytes at offset
  // 24 of the table.
  if (!body.data() || table < body.data() || !body.Has(uint64_t(table - body.data()) + 8ull * index, 8))
    return nullptr;
  return table + 8 * size_t(index);
}

}  // namespace

// No length is passed, so the caller must supply as many bytes as the kind reads: four for kind 2.
int TestBitCond(uint32_t kind, uint32_t bit, const void* data) {
  if (!data) return 0;
  const auto* d = static_cast<const uint8_t*>(data);
  switch (kind) {
    case 0: return d[0] != 0;
    case 1: return (LittleEndian(d, 2) & Mask(bit)) != 0;
    case 2: return (LittleEndian(d, 4) & Mask(bit)) != 0;
    case 3: return (uint32_t(d[0]) & Mask(bit)) != 0;
    default: return 0;
  }
}

int TestDataBit(const uint8_t* data, uint32_t size, unsigned bit) {
  if (!data) return 0;
  switch (size) {
    case 1: case 2: case 4: return (LittleEndian(data, size) & Mask(bit)) != 0;
    // Bit 40 is bit 8 of the upper half. From 64 on, Mask yields 0 and the test fails.
    case 8: return bit < 32 ? (LittleEndian(data, 4) & Mask(bit)) != 0 : (LittleEndian(data + 4, 4) & Mask(bit - 32)) != 0;
    default: return 0;
  }
}

uint32_t PulseTimeMs(uint32_t code) { return code == 0 ? 50 : code == 6 ? 1000 : code * 100; }

const uint8_t* VisibilityRecOf(uint16_t index) {
  const ScrRec* r = GetCurScrRec();
  return r ? RecordIn(r->condRecs, index) : nullptr;
}

uint8_t InitVisibility(uint16_t index) {
  if (!index) return 1;
  const uint8_t* v = VisibilityRecOf(index);
  if (!v) return 1;
  return v[kVisSecurity] && UserLevel() >= v[kVisLevel] ? 1 : 0;
}

int32_t VisibilityEvent(uint16_t index, uint32_t event, const void* data, uint32_t len, uint8_t* visible) {
  const uint8_t* v = VisibilityRecOf(index);
  if (!v || !visible) return REDRAW_NONE;
  uint8_t now;
  // Masking off EV_CACHED treats cached and fresh data alike.
  if ((event & 0x7FFF) == EV_VISIBILITY_DATA) {
    if (!data || len == 0) return REDRAW_NONE;
    const auto* d = static_cast<const uint8_t*>(data);
    // Without the bit test the whole first byte must equal the record's value, so 2 does not match
    // 1.
    const int value = v[kVisBitTest] ? TestDataBit(d, len, v[kVisBit]) : d[0];
    now = value == v[kVisShow] ? 1 : 0;
  } else if (event == EV_USER_LEVEL) {
    if (!v[kVisSecurity]) return REDRAW_NONE;
    now = UserLevel() >= v[kVisLevel] ? 1 : 0;
  } else {
    return REDRAW_NONE;
  }
  if (now == *visible) return REDRAW_NONE;
  *visible = now;
  return now ? REDRAW_FULL : REDRAW_HIDDEN;
}

void InitEnable(uint16_t index, EnableState* s) {
  *s = EnableState{nullptr, 0, 1};
  const ScrRec* r = GetCurScrRec();
  // The state was set to enabled above, so an early return leaves the object usable.
  if (!index || !r || !RecordIn(r->recs8, index)) return;
  InitEnableCond(index, s);
}

int EnableEvent(EnableState* s, uint32_t event, const void* data, uint32_t len) {
  if (!s || !s->rec) return 0;
  if ((event & 0x7FFF) == EV_ENABLE_DATA) return UpdateWordState(s, data, len);
  if (event == EV_USER_LEVEL) return UpdateBitState(s);
  return 0;
}

int32_t EntryVisibilityEvent(uint16_t visibility, uint16_t enableIndex, EnableState* enable, uint32_t event,
                             const void* data, uint32_t len, uint8_t* visible, bool area) {
  // The enable state is updated here for user level events only.
  const int en = event == EV_USER_LEVEL && enableIndex ? EnableEvent(enable, event, nullptr, 0) : 0;
  int32_t k = VisibilityEvent(visibility, event, data, len, visible);
  // Hiding wins over a changed enable state and is never turned into an area redraw.
  if (k == REDRAW_HIDDEN) return k;
  if (k == REDRAW_NONE && en) k = REDRAW_FULL;
  return k == REDRAW_FULL && area ? REDRAW_AREA : k;
}

int32_t LoginAnswer(const EnableState* s) {
  if (!s || !s->rec) return -1;
  const uint8_t required = s->rec[kEnRequired];
  // When level and interlock are both required, a login helps only if the interlock is already met
  // in the mask. With required 3 and mask 0 the answer is -1.
  const bool levelOnly = required == kMetLevel || (required == (kMetLevel | kMetInterlock) && (s->mask & kMetInterlock));
  if (!levelOnly) return -1;
  WriteSysWord(SW_LOGIN_LEVEL, s->rec[kEnLevel]);
  return 5;
}

uint8_t BlinkModeOf(uint32_t shape) {
  const uint8_t* s = GetShapeRec(shape);
  if (!s) return 0;
  uint32_t label;
  std::memcpy(&label, s + SHAPE_LABEL, 4);
  const uint8_t* l = label ? GetLabelRec(label) : nullptr;
  return l ? l[4] : 0;
}

void SetValueAction(ReqSlot* slot, uint8_t type, uint32_t operand, uint32_t limit, uint32_t durationMs) {
  if (!slot) return;
  slot->st.dataType = type;
  slot->operand = operand;
  slot->limit = limit;
  slot->tick = 0;
  slot->holdMs = durationMs;
}

// Reports the state of the link; a 1 says nothing about write protection.
int IsAddressReadOnly(ScrRec* r, uint32_t descIndex) { return IsDataLinkOk(r, descIndex); }

int StepBlinkLook(uint8_t blinkMode, uint16_t* flags, uint32_t tickFlags) {
  if (!blinkMode) return 0;
  // The off tick sets the bit of one look, while the on tick clears both, and off wins if both
  // flags arrive together.
  if (tickFlags & TICK_BLINK_OFF)
    *flags |= blinkMode == 1 ? FLAG_BLINK1 : FLAG_BLINK2;
  else if (tickFlags & TICK_BLINK_ON)
    *flags &= uint16_t(~(FLAG_BLINK1 | FLAG_BLINK2));
  else
    return 0;
  return 1;
}

void LogObjOperation(const ReqSlot* slot, const void* data, uint32_t len) {
  if (!slot) return;
  // The log copies what it is given: never more than its record holds.
  LogOperation(slot->obj.screen, slot->obj.objIndex, std::min<uint32_t>(len, 52), data, 0);
}

// The zero is written but not counted: 25 characters return (25 + 1) * 2 = 52 bytes, just what
// LogObjOperation lets through. Room counts the cells for the count and the zero too, so room 10
// holds 8 characters.
uint32_t CountedText(const char16_t* text, uint16_t* out, size_t room) {
  size_t n = 0;
  while (text[n] && n < 25 && n + 2 < room) ++n;
  out[0] = uint16_t(n);
  for (size_t i = 0; i < n; ++i) out[1 + i] = text[i];
  out[1 + n] = 0;
  return uint32_t((n + 1) * 2);
}
