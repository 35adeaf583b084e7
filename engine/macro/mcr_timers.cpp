// Macro timers ticked by the multimedia timer's thread. A slot holds its record and the cells
// left behind it in one atomic word, so a start, a stop and the tick never see half a slot; the
// tick frees a slot only while it still holds the record it ticked, so a start racing an expiry
// keeps its new record; a stop waits for a tick of its slot that is under way.
#include "engine/macro/mcr_timers.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "engine/core/engine_state.h"
#include "engine/core/macro_timer.h"
#include "engine/core/msg_post.h"
#include "engine/macro/mcr.h"
#include "engine_tables.h"
#include "project_records.h"

namespace {

constexpr int kSlots = 12, kSlowSlots = 8;
constexpr size_t kRecordCells = 4, kRotateCells = 7;

// Record pointer (2-aligned) shifted left by 3, the cells left (capped at 7) in the low bits.
std::atomic<uint64_t> gSlot[kSlots];
std::atomic<bool> gTicking[kSlots];
std::atomic<uint8_t> gExpired[kSlots];
std::atomic<bool> gStarted{false};
std::atomic<int> gDivider{0};

uint64_t Pack(uint16_t* r, size_t cells) {
  return uint64_t(reinterpret_cast<uintptr_t>(r)) << 3 | uint64_t(cells > kRotateCells ? kRotateCells : cells);
}
uint16_t* RecordOf(uint64_t v) { return reinterpret_cast<uint16_t*>(uintptr_t(v >> 3)); }
size_t CellsOf(uint64_t v) { return size_t(v & 7); }

uint16_t Get(const uint16_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void Put(uint16_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

bool FastModel() {
  const auto* mi = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_MODEL_INFO]);
  if (!mi) return false;
  const uint8_t t = mi[kq3::mi::kModelType];
  return t == 4 || t == 5 || t == 255;
}
bool InRange(int n) { return n >= 0 && n < (FastModel() ? kSlots : kSlowSlots); }

void Free(int n, uint64_t held) { gSlot[n].compare_exchange_strong(held, 0); }

}  // namespace

void StartMacroTimer(int n, uint16_t* record, size_t cells) {
  if (!InRange(n) || !record || cells < kRecordCells) return;
  if (!gStarted.exchange(true)) {
    gDivider = 0;
    StartMmTimer(FastModel() ? 10 : 100);  // a running timer keeps its period
  }
  gExpired[n] = 0;
  gSlot[n] = Pack(record, cells);
}

void StopMacroTimer(int n) {
  if (!InRange(n)) return;
  gSlot[n] = 0;
  while (gTicking[n]) std::this_thread::yield();
  for (const auto& s : gSlot)
    if (s.load()) return;
  if (gStarted.exchange(false)) StopMmTimer();
}

void StopMacroTimersIn(const void* area, size_t bytes) {
  const auto lo = reinterpret_cast<uintptr_t>(area);
  for (int n = 0; n < kSlots; ++n) {
    const auto r = reinterpret_cast<uintptr_t>(RecordOf(gSlot[n].load()));
    if (r && r >= lo && r - lo < bytes) StopMacroTimer(n);
  }
}

void StopMacroTimersAtExit() {
  for (int n = 0; n < kSlots; ++n) {
    gSlot[n] = 0;
    while (gTicking[n]) std::this_thread::yield();
  }
  if (gStarted.exchange(false)) StopMmTimer();
}

int TestMacroTimerExpired(int n) {
  if (!InRange(n)) return 1;
  return gExpired[n].exchange(0) & 1 ? 1 : 0;
}

int MacroTimerActive(int n) { return n >= 0 && n < kSlots && gSlot[n].load() != 0 ? 1 : 0; }

void RotateBitsInField(uint16_t* field) {
  const uint16_t n = Get(field);
  if (n == 0 || n > 32) return;
  uint32_t v = n < 16 ? Get(field + 1) : uint32_t(Get(field + 1)) | uint32_t(Get(field + 2)) << 16;
  const uint32_t mask = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  const uint32_t low = v & mask;
  const uint32_t rotated = ((low << 1) | (low >> (n - 1))) & mask;
  v = (v & ~mask) | rotated;
  Put(field + 1, uint16_t(v));
  if (n >= 16) Put(field + 2, uint16_t(v >> 16));
}

void TickMacroTimer(int n) {
  if (n < 0 || n >= kSlots) return;
  gTicking[n] = true;
  const uint64_t held = gSlot[n].load();
  if (held) {
    uint16_t* r = RecordOf(held);
    const uint16_t count = uint16_t(Get(r + 1) + 1);
    Put(r + 1, count);
    if (count >= Get(r + 2)) {
      gExpired[n] |= 1;
      switch (Get(r)) {
        case 0:
          Put(r + 3, 1);
          Put(r + 1, 0);
          Free(n, held);
          break;
        case 1:
          Put(r + 1, 0);
          Put(r + 3, Get(r + 3) ^ 1);
          break;
        case 2:
          Put(r + 3, 1);
          if (count == 65535) Free(n, held);
          break;
        case 3:
          Put(r + 3, Get(r + 3) ^ 1);
          Put(r + 1, 0);
          if (CellsOf(held) >= kRotateCells) RotateBitsInField(r + 4);
          break;
        default:
          break;
      }
    }
  }
  gTicking[n] = false;
}

void TickMacroTimers() {
  for (int n = kSlowSlots; n < kSlots; ++n)
    if (MacroTimerActive(n)) TickMacroTimer(n);
  if (gDivider.fetch_add(1) + 1 >= 10) {
    gDivider = 0;
    TickMacroTimers0to7();
  }
}

void TickMacroTimersByFlags(uint32_t flags) {
  if (flags & 2)
    for (int n = kSlowSlots; n < kSlots; ++n)
      if (MacroTimerActive(n)) TickMacroTimer(n);
  if (flags & 16) TickMacroTimers0to7();
}

void TickMacroTimers0to7() {
  for (int n = 0; n < kSlowSlots; ++n)
    if (MacroTimerActive(n)) TickMacroTimer(n);
}

namespace {

// One-operand commands (12 bytes): kind at byte 2, modifier at 4, address at 8.
int SlotOperand1() { return GetMcrOperandW(CmdU8(2), CmdU32(4), CmdU32(8)) & 0xFF; }

const uint8_t* mStartTimer() {
  const int n = SlotOperand1();
  const McrSpan s = GetMcrOperandSpan(CmdU8(3), CmdU32(12), CmdU32(16));
  if (!s.cell) McrNoteBounds();
  // A record with no room for its four cells is not started.
  else if (s.left < kRecordCells) McrNoteBounds();
  StartMacroTimer(n, s.cell, s.left);
  return CmdNext(20);
}

const uint8_t* mStopTimer() {
  StopMacroTimer(SlotOperand1());
  return CmdNext(12);
}

const uint8_t* mWaitTimer() {
  if (TestMacroTimerExpired(SlotOperand1())) return CmdNext(12);
  CurMcrCtx()->state = MCR_STATE_SLICE_END;
  PostSleep(50);
  return CurMcrCmd();
}

}  // namespace

void InstallTimerCommands() {
  McrOpcodeTable[205] = mStartTimer;
  McrOpcodeTable[206] = mStopTimer;
  McrOpcodeTable[207] = mWaitTimer;
}
