#include "engine/logging/alarm_notify.h"

#include <atomic>
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/alarm_scan.h"
#include "engine/text/aligned_text.h"
#include "engine/text/glib_calls.h"
#include "engine/text/panel_time.h"
#include "kernel_services.h"
#include "msg_id.h"
#include "platform/time.h"

namespace {

using namespace alarmdef;

struct NotifyState {
  AlarmPopupEntry ring[ALARM_POPUP_RING] = {};
  int read = 0, write = 0;
  AlarmNotifySlot slots[ALARM_NOTIFY_SLOTS] = {};
};
NotifyState gNotify;
AlarmSoundRec gSound{MSG_PLAY_SOUND, 0, nullptr, 0, 0, 0, 0};
alignas(uintptr_t) uint32_t gStopSound[2] = {MSG_STOP_SOUND, 0};

constexpr int kSoundWaits = 21, kSoundWaitMs = 50;
// Sound table entries (project record words 52 count, 53 offset).
constexpr size_t kSoundCountWord = 52, kSoundTableWord = 53, kSoundEntry = 12;
constexpr int32_t kMaxCountedRepeat = 10;

std::atomic_ref<uint8_t> SlotBusy(AlarmNotifySlot& s) { return std::atomic_ref<uint8_t>(s.busy); }
std::atomic_ref<uintptr_t> SoundBusy() { return std::atomic_ref<uintptr_t>(gSound.busy); }

uint16_t U16(const uint8_t* p, size_t off) { return dad::U16(p, off); }

void SetLevelColour(AlarmNotifySlot& s, uint8_t level) {
  const uint8_t* b = AlarmBlockPtr();
  s.colour = b && (U16(b, blk::kOptions) & blk::kOptColourByLevel) ? U16(b, blk::kLevelColours + 2 * size_t(level))
                                                                    : ALARM_DEFAULT_COLOUR;
}

// Up to six characters (low bytes) of the alarm's counted text, NUL after fewer.
void CopyAlarmText(uint8_t kind, const uint8_t* def, int s) {
  uint8_t out[6] = {};
  const uint32_t off = dad::U32(def, kind ? word::kText : bit::kText);
  if (const uint8_t* count = off ? ProjectAt(off, 2) : nullptr) {
    const uint16_t n = std::min<uint16_t>(U16(count, 0), 6);
    if (const uint8_t* t = ProjectAt(uint64_t(off) + 2, 2 * uint64_t(n)))
      for (uint16_t i = 0; i < n; ++i) out[i] = t[2 * i];
  }
  WriteSysBytes(ALARM_REG_TEXT + 6 * size_t(s), out, 6);
}

}  // namespace

bool TryPostQueue(int queue, void* rec) {
  if (queue < 0 || queue >= TASK_SLOT_COUNT || !KernelServices.postMsg || !KernelServices.msgQueues) return false;
  return KernelServices.postMsg(KernelServices.msgQueues[queue], rec) == KN_POST_STORED;
}

// ---- Ring and slots ----------------------------------------------------------------------------------
void InitAlarmNotify() {
  ClearAlarmPopups();
  for (int s = 0; s < ALARM_NOTIFY_SLOTS; ++s) {
    gNotify.slots[s] = AlarmNotifySlot{};
    gNotify.slots[s].msgId = MSG_OPEN_POPUP;
    gNotify.slots[s].slot = static_cast<uint8_t>(s);
  }
  gSound = AlarmSoundRec{MSG_PLAY_SOUND, 0, nullptr, 0, 0, 0, 0};
}

void ClearAlarmPopups() { gNotify.read = gNotify.write = 0; }

void PushAlarmPopup(uint8_t kind, const uint8_t* def) {
  gNotify.ring[gNotify.write] = AlarmPopupEntry{kind, def};
  gNotify.write = (gNotify.write + 1) % ALARM_POPUP_RING;
  if (gNotify.write == gNotify.read) gNotify.read = (gNotify.read + 1) % ALARM_POPUP_RING;  // the oldest goes
}

bool PopAlarmPopup(AlarmPopupEntry* out) {
  if (gNotify.read == gNotify.write) return false;
  *out = gNotify.ring[gNotify.read];
  gNotify.read = (gNotify.read + 1) % ALARM_POPUP_RING;
  return true;
}

int AlarmPopupsWaiting() { return (gNotify.write - gNotify.read + ALARM_POPUP_RING) % ALARM_POPUP_RING; }

int FirstFreeAlarmSlot() {
  for (int s = 0; s < ALARM_NOTIFY_SLOTS; ++s)
    if (!SlotBusy(gNotify.slots[s]).load(std::memory_order_acquire)) return s;
  return -1;
}

bool AlarmSlotShows(uint16_t screen) {
  for (AlarmNotifySlot& s : gNotify.slots)
    if (SlotBusy(s).load(std::memory_order_acquire) && s.screen == screen) return true;
  return false;
}

AlarmNotifySlot* AlarmSlot(int s) { return s >= 0 && s < ALARM_NOTIFY_SLOTS ? &gNotify.slots[s] : nullptr; }

void FillAlarmPopupSlot() {
  const int s = FirstFreeAlarmSlot();
  AlarmPopupEntry e;
  if (s < 0 || !PopAlarmPopup(&e) || !e.def) return;
  AlarmNotifySlot& slot = gNotify.slots[s];
  const uint8_t kind = e.kind ? 1 : 0;
  const uint16_t flags = AlarmFlagsOf(kind, e.def);
  const AlarmGroupRt* rt = AlarmGroup(kind, AlarmGroupOf(kind, e.def));
  slot.groupNotify = rt && rt->def ? (rt->def[grp::kOptions] & grp::kOptNotify) : 0;
  if (flags & ALARM_F_OPEN_SCREEN) {
    const uint16_t screen = U16(e.def, kind ? word::kScreen : bit::kScreen);
    if (!(flags & ALARM_F_POPUP_ACK) && AlarmSlotShows(screen)) return;
    slot.screen = screen;
    slot.screenKind = ALARM_SCREEN_KIND_PROJECT;
  } else {
    const uint8_t level = AlarmLevelOf(kind, e.def);
    CopyAlarmText(kind, e.def, s);
    WriteSysWord(ALARM_REG_LEVEL + size_t(s), static_cast<uint16_t>(level + 1));
    const uint16_t number = AlarmNumberOf(kind, e.def);
    WriteSysWord(ALARM_REG_NUMBER + size_t(s), static_cast<uint16_t>(kind ? (number | ALARM_REG_WORD_ALARM) : number));
    slot.screen = static_cast<uint16_t>(ALARM_WINDOW_FIRST + s);
    slot.screenKind = ALARM_SCREEN_KIND_WINDOW;
    SetLevelColour(slot, level);
  }
  if (flags & ALARM_F_POPUP_ACK) {
    slot.flagsLow = static_cast<uint8_t>(flags);
    slot.kind = kind;
    slot.def = e.def;
  } else {
    slot.flagsLow = 0;
    slot.kind = 0;
    slot.def = nullptr;
  }
  SlotBusy(slot).store(1, std::memory_order_release);
  if (!TryPostQueue(PANEL_TASK_ID, &slot)) SlotBusy(slot).store(0, std::memory_order_release);
}

void OnAlarmNotifyDone(void* rec) {
  auto* slot = reinterpret_cast<AlarmNotifySlot*>(static_cast<uintptr_t*>(rec)[1]);
  for (AlarmNotifySlot& s : gNotify.slots)
    if (&s == slot) SlotBusy(s).store(0, std::memory_order_release);
  FillAlarmPopupSlot();
}

void DrawAlarmTextBySysReg(uint16_t lang, const int32_t rect[4], uint16_t colour, int s) {
  if (s < 0 || s >= ALARM_NOTIFY_SLOTS) return;
  glib::ClearRectangle(rect[0], rect[1], rect[2], rect[3], colour);
  const uint16_t reg = ReadSysWord(ALARM_REG_NUMBER + size_t(s));
  const uint8_t kind = (reg & ALARM_REG_WORD_ALARM) ? 1 : 0;
  const uint32_t off = AlarmTextOffset(kind, static_cast<uint16_t>(reg & 0x7FFF), lang);
  const auto* pool = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_TEXT_POOL]);
  const uint8_t* body = CurrentProjectMem().Body().data();
  if (!off || !pool || !body || pool < body) return;
  const uint64_t at = uint64_t(pool - body) + off;
  const uint8_t* count = ProjectAt(at, 2);
  if (!count || !ProjectAt(at, 2 + 2 * uint64_t(U16(count, 0)))) return;
  // The text stays in the project; the drawer takes the counted record as it lies.
  std::vector<uint16_t> text(size_t(U16(count, 0)) + 1);
  std::memcpy(text.data(), count, 2 * text.size());
  // No display stands behind these windows: the first built-in font.
  DrawTextOrGlyphs(text.data(), rect, 0, 0);
}

// ---- Sound -------------------------------------------------------------------------------------------
AlarmSoundRec& AlarmSound() { return gSound; }

void PlayAlarmSound(uint16_t id, int32_t repeat, uint32_t param) {
  for (int n = 0; SoundBusy().load(std::memory_order_acquire); ++n) {
    if (n >= kSoundWaits) return;
    plat::Sleep(kSoundWaitMs);
  }
  const uint32_t count = ProjectRecord[kSoundCountWord], table = ProjectRecord[kSoundTableWord];
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = ProjectAt(uint64_t(table) + uint64_t(i) * kSoundEntry, kSoundEntry);
    if (!e) return;
    if (U16(e, 0) != id) continue;
    const auto size = static_cast<int32_t>(dad::U32(e, 4));
    if (size <= 0) return;
    const uint8_t* data = ProjectAt(dad::U32(e, 8), uint32_t(size));
    if (!data) return;
    gSound.value = U16(e, 2);
    gSound.data = data;
    gSound.size = uint32_t(size);
    gSound.repeat = repeat > kMaxCountedRepeat || repeat < 0 ? -1 : repeat;
    gSound.param = param;
    SoundBusy().store(1, std::memory_order_release);
    if (!TryPostQueue(SOUND_TASK_ID, &gSound)) SoundBusy().store(0, std::memory_order_release);
    return;
  }
}

int StopAlarmSound() { return TryPostQueue(SOUND_TASK_ID, gStopSound) ? 1 : 0; }

// ---- Acknowledgement ---------------------------------------------------------------------------------
int WriteAlarmAck(const uint8_t* desc) {
  if (!desc) return 0;
  ReqSlot* slot = AllocReqSlotAddr(REQ_INLINE_DATA);
  if (!slot) return 0;
  slot->msgId = MSG_READ;
  slot->desc = desc;
  slot->obj = ReqObjWord{REQ_NO_SCREEN, REQ_NO_OBJECT};
  // The slot's data is what a plain write of the address sends: nothing stale.
  std::memset(slot->data, 0, REQ_INLINE_DATA);
  if (desc[dad::kLink] == 0) {
    const int ok = ExecLocalDeviceRequest(slot);
    FreeReqSlot(slot);
    return ok;
  }
  if (RouteRequest(slot, REQ_INLINE_DATA)) return 1;
  FreeReqSlot(slot);
  return 0;
}

namespace {
// One alarm's acknowledgement: write, log, acknowledged bit; true when an event was logged.
bool AckOne(uint8_t kind, const uint8_t* def, bool stopSound) {
  const uint16_t number = AlarmNumberOf(kind, def);
  uint8_t* st = AlarmStatePtr(kind, number);
  if (!st) return false;
  const uint16_t flags = AlarmFlagsOf(kind, def);
  if (flags & ALARM_F_ACK_WRITE) {
    const uint8_t* b = AlarmBlockPtr();
    const uint16_t idx = U16(def, kind ? word::kAckAddr : bit::kAckAddr);
    WriteAlarmAck(b ? ProjectAt(uint64_t(dad::U32(b, blk::kAddrTable)) + uint64_t(idx) * dad::kSize, dad::kSize)
                    : nullptr);
  }
  bool logged = false;
  if (flags & ALARM_F_LOG_ACK) {
    AlarmEventSrc src;
    src.group = AlarmGroupOf(kind, def);
    src.number = number;
    src.dataType = kind ? def[word::kType] : 0;
    const uint32_t now = GetRtcSeconds();
    if (kind)
      LogWordAlarmEvent(src, now, 2);
    else
      LogAlarmEvent(src, now, 2);
    logged = true;
  }
  if (stopSound && (flags & ALARM_F_SOUND)) StopAlarmSound();
  StoreAlarmState(st, static_cast<uint8_t>(LoadAlarmState(st) | ALARM_ST_ACKED));
  return logged;
}
}  // namespace

void AckAlarms(void* req) {
  auto* q = static_cast<AlarmAckReq*>(req);
  if (!q) return;
  bool logged = false;
  if (q->level) {
    for (uint8_t kind = 0; kind < 2; ++kind)
      for (uint16_t i = 0; i < AlarmCount(kind); ++i) {
        const uint8_t* def = AlarmDefPtr(kind, i);
        const uint8_t* st = def ? AlarmStatePtr(kind, AlarmNumberOf(kind, def)) : nullptr;
        if (st && LoadAlarmState(st) == ALARM_ST_ACTIVE && AlarmLevelOf(kind, def) < q->level) logged |= AckOne(kind, def, false);
      }
  } else if (q->def) {
    const uint8_t kind = q->kind ? 1 : 0;
    // Only a definition of the project's tables is acknowledged.
    const uint8_t* def = AlarmDefByPtr(kind, q->def);
    if (def) logged = AckOne(kind, def, true);
  }
  if (logged) PostAlarmNotice(ALARM_EV_ACKED);
  std::atomic_ref<uint8_t>(q->busy).store(0, std::memory_order_release);
}
