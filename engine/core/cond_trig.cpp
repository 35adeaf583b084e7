// Condition triggers. The block, its tables and every definition come from the project: each
// offset, index and byte count is checked once at start, and whatever points outside is left
// off, so the tick and the replies only follow checked pointers.
#include "engine/core/cond_trig.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/main_task_tick.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/text/data_types.h"
#include "msg_id.h"

namespace {

// Project record: the trigger count (byte) and the block's offset from the image base.
constexpr size_t kRecCount = 1884, kRecBlock = 1888;
constexpr size_t kHeader = 20, kDefBytes = 120, kDescBytes = 48;
constexpr uint32_t kMcrAtAddress = 227;
constexpr uint8_t kKindBitTest = 8;

struct Tables {
  const uint8_t* defs = nullptr;
  std::vector<CondTrigState> state;
  std::vector<CondValueRead> reads;
  // Distribution entries of the plain reads, checked: trigger, bytes (1-4), source.
  struct Dist {
    uint16_t trigger;
    uint8_t bytes;
    const uint8_t* src;
  };
  std::vector<Dist> dist;
};
Tables gT;

uint8_t* Image() { return reinterpret_cast<uint8_t*>(MainTaskCfg.words.appImage); }
uint8_t* ImageSpan(uint64_t off, uint64_t n) {
  uint8_t* img = Image();
  const uint64_t size = CurrentProjectMem().Image().size();
  if (!img || off > size || n > size - off) return nullptr;
  return img + off;
}

uint16_t D16(const uint8_t* d, size_t off) { return dad::U16(d, off); }
uint32_t D32(const uint8_t* d, size_t off) { return dad::U32(d, off); }

float AsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

template <typename T>
int Cmp(T v, uint8_t c, T r) {
  switch (c) {
    case 0: return v < r;
    case 1: return v <= r;
    case 2: return v == r;
    case 3: return v >= r;
    case 4: return v > r;
    default: return v != r;
  }
}

// Modes 5-7: 1 differ, 2 greater, 3 smaller, by the trigger's kind.
int Order(uint8_t kind, uint32_t a, uint32_t b) {
  switch (kind) {
    case 0: return Cmp<uint16_t>(uint16_t(a), 4, uint16_t(b)) ? 1 : Cmp<uint16_t>(uint16_t(a), 0, uint16_t(b)) ? -1 : 0;
    case 1: return a > b ? 1 : a < b ? -1 : 0;
    case 2: return int16_t(a) > int16_t(b) ? 1 : int16_t(a) < int16_t(b) ? -1 : 0;
    case 3: return int32_t(a) > int32_t(b) ? 1 : int32_t(a) < int32_t(b) ? -1 : 0;
    default: {
      const float x = Packed16ToFloat(uint16_t(a)), y = Packed16ToFloat(uint16_t(b));
      return x > y ? 1 : x < y ? -1 : x == y ? 0 : 2;  // 2: unordered, only "differ"
    }
  }
}

uint32_t Reference(int n, int which) {
  CondTrigState& s = gT.state[n];
  const uint8_t* d = gT.defs + kDefBytes * size_t(n);
  if (!s.refFromDevice[which]) return D32(d, which ? 12 : 8);
  ReqSlot& r = s.ref[which];
  uint32_t fresh = 0;
  LocalReq q{r.desc, reinterpret_cast<uint8_t*>(&fresh), 4, &r.st.status, REQ_NO_SCREEN};
  // A failed read keeps the last reference value.
  if (ReadLocalDevice(q)) s.refData[which] = fresh;
  return s.refData[which];
}

void Fire(int n) {
  CondTrigState& s = gT.state[n];
  std::atomic_ref<uint8_t> busy(s.mcr.busy);
  if (busy.load(std::memory_order_acquire)) {
    s.firePending = 1;
    return;
  }
  busy.store(1, std::memory_order_release);
  if (PostToMacroQueue(&s.mcr)) {
    s.firePending = 0;
  } else {
    busy.store(0, std::memory_order_release);
    s.firePending = 1;
  }
}

CondValueRead* ReadOf(void* rec) {
  for (CondValueRead& r : gT.reads)
    if (static_cast<void*>(&r.req) == rec) return &r;
  return nullptr;
}

void Distribute(CondValueRead& r) {
  if (r.group) {
    // Each sub-read carries its own status: it is completed like a read of its own and its
    // data distributed only when it succeeded.
    for (uint32_t i = 0; i < r.count; ++i) {
      CondValueRead& sub = gT.reads[r.firstSub + i];
      if (!sub.group && ExecObjAction(&sub.req, 1)) Distribute(sub);
    }
    return;
  }
  for (uint32_t i = 0; i < r.count; ++i) {
    const Tables::Dist& e = gT.dist[size_t(r.first) + i];
    CondTrigState& s = gT.state[e.trigger];
    s.cur = 0;
    std::memcpy(&s.cur, e.src, e.bytes);
    EvalCondTrigger(e.trigger);
  }
}

void ReadNow(int n) {
  CondTrigState& s = gT.state[n];
  CondValueRead* r = s.ownRead;
  if (r->req.desc[dad::kLink] == 0) {
    const size_t room = r->group ? 0 : size_t(D16(r->req.desc, dad::kCount)) * 2;
    LocalReq q{r->req.desc, r->req.data, room, &r->req.st.status, REQ_NO_SCREEN};
    r->req.st.status = r->group || !ReadLocalDevice(q) ? REQ_STATUS_FAILED : REQ_STATUS_OK;
    s.tickCounter = 0;
    OnCondTriggerRead(&r->req);
    return;
  }
  std::atomic_ref<uint8_t> inFlight(s.inFlight);
  inFlight.store(1, std::memory_order_release);
  r->req.st.status = 0;
  if (SendLinkRequest(&r->req, 0))  // a link's read: panel memory is read above
    s.tickCounter = 0;
  else
    inFlight.store(0, std::memory_order_release);
}

}  // namespace

int CompareByKind(uint8_t kind, uint32_t value, uint8_t comparison, uint32_t reference) {
  switch (kind) {
    case 0: return Cmp<uint16_t>(uint16_t(value), comparison, uint16_t(reference));
    case 1: return Cmp<uint32_t>(value, comparison, reference);
    case 2: return Cmp<int16_t>(int16_t(value), comparison, int16_t(reference));
    case 3: return Cmp<int32_t>(int32_t(value), comparison, int32_t(reference));
    default: return Cmp<float>(Packed16ToFloat(uint16_t(value)), comparison, AsFloat(reference));
  }
}

size_t CondTriggerCount() { return gT.state.size(); }
CondTrigState* CondTrigger(int n) { return n >= 0 && size_t(n) < gT.state.size() ? &gT.state[n] : nullptr; }
const uint8_t* CondTrigDefOf(int n) { return CondTrigger(n) ? gT.defs + kDefBytes * size_t(n) : nullptr; }

void InitCondTriggers() {
  gT = Tables{};
  const uint8_t count = RecordU8(kRecCount);
  if (!count) return;
  const kq3::LeView body = CurrentProjectMem().Body();
  const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  if (!base || !body.data() || base < body.data()) return;
  const uint64_t baseOff = uint64_t(base - body.data());
  const uint64_t block = baseOff + RecordU32(kRecBlock);
  auto bad = [] {
    WriteEngineRunLog(u"The condition-trigger block lies outside the project: no trigger runs.");
    gT = Tables{};
  };
  if (!body.Has(block, kHeader + kDefBytes * uint64_t(count))) return bad();
  uint32_t h[5];
  for (int i = 0; i < 5; ++i) h[i] = *body.U32(block + 4 * i);
  const uint64_t readTable = baseOff + h[0], distTable = baseOff + h[1], descs = baseOff + h[4];
  const uint32_t reads = h[2], owned = h[3];
  if (owned > reads || reads > 4096 || !body.Has(descs, uint64_t(reads) * kDescBytes)) return bad();
  gT.defs = body.data() + block + kHeader;
  gT.state.resize(count);
  const uintptr_t image = PtrTable.slot[PPT_IMAGE_BASE];
  for (int n = 0; n < count; ++n) {
    CondTrigState& s = gT.state[n];
    const uint8_t* d = gT.defs + kDefBytes * size_t(n);
    s.mcr.code = kMcrAtAddress;
    s.mcr.index = static_cast<uint8_t>(n);
    s.mcr.macro = D32(d, 16) ? image + D32(d, 16) : 0;
    const uint16_t flags = D16(d, 20);
    for (int w = 0; w < 2; ++w) {
      if (!(flags & (1u << w))) continue;
      s.refFromDevice[w] = true;
      s.ref[w].msgId = MSG_OBJ_EVENT;
      s.ref[w].desc = d + (w ? 72 : 24);
      s.ref[w].data = reinterpret_cast<uint8_t*>(&s.refData[w]);
    }
  }
  // Value reads: group reads name their sub-reads, plain reads their buffer and distribution
  // entries; anything that does not fit makes that read inert (no data, never sent).
  gT.reads.resize(reads);
  for (uint32_t i = 0; i < reads; ++i) {
    CondValueRead& r = gT.reads[i];
    const uint8_t* desc = body.data() + descs + uint64_t(kDescBytes) * i;
    r.req.msgId = MSG_OBJ_EVENT;
    r.req.desc = desc;
    uint8_t trigger = 0xFF;
    if (desc[dad::kAccess] & dad::ACCESS_GROUP) {
      const uint32_t first = D32(desc, 8);
      const uint16_t subs = D16(desc, 16);
      trigger = desc[19];
      if (uint64_t(first) + subs <= reads) {
        r.group = true;
        r.firstSub = first;
        r.count = subs;
        r.req.st.dataType = 1;
      }
    } else {
      const uint64_t entry = readTable + 8 * uint64_t(D16(desc, 24));
      const uint16_t words = D16(desc, dad::kCount);
      uint8_t* data = ImageSpan(D32(desc, 20), std::max<uint64_t>(uint64_t(words) * 2, 4));
      if (data && body.Has(entry, 8)) {
        const uint16_t nDist = *body.U16(entry), firstDist = *body.U16(entry + 2);
        trigger = *body.U8(entry + 4);
        bool ok = body.Has(distTable + 8 * uint64_t(firstDist), 8 * uint64_t(nDist));
        const size_t at = gT.dist.size();
        for (uint32_t k = 0; ok && k < nDist; ++k) {
          const uint64_t e = distTable + 8 * (uint64_t(firstDist) + k);
          const uint16_t t = *body.U16(e), bytes = *body.U16(e + 2);
          // At most the 4 bytes of the current value, from inside the data buffer.
          const uint8_t* src = ImageSpan(*body.U32(e + 4), bytes);
          if (t >= count || bytes == 0 || bytes > 4 || !src) {
            ok = false;
            break;
          }
          gT.dist.push_back({t, static_cast<uint8_t>(bytes), src});
        }
        if (ok) {
          r.req.data = data;
          r.first = static_cast<uint16_t>(at);
          r.count = nDist;
        } else {
          gT.dist.resize(at);
        }
      }
    }
    r.req.st.screenSlot = trigger;
    if (i < owned && trigger < count && (r.group || r.req.data)) gT.state[trigger].ownRead = &r;
  }
}

void TickCondTriggers() {
  for (size_t n = 0; n < gT.state.size(); ++n) {
    CondTrigState& s = gT.state[n];
    if (s.firePending && !std::atomic_ref<uint8_t>(s.mcr.busy).load(std::memory_order_acquire)) Fire(int(n));
    const uint8_t* d = gT.defs + kDefBytes * n;
    if (!(D16(d, 20) & 0x04) || !s.ownRead) continue;
    const uint16_t period = D16(d, 22);
    if (s.tickCounter < 0xFFFF) ++s.tickCounter;
    if (s.tickCounter >= period && !std::atomic_ref<uint8_t>(s.inFlight).load(std::memory_order_acquire))
      ReadNow(int(n));
  }
}

void OnCondTriggerRead(void* rec) {
  CondValueRead* r = ReadOf(rec);
  if (!r) return;
  const uint8_t t = r->req.st.screenSlot;
  if (t < gT.state.size()) std::atomic_ref<uint8_t>(gT.state[t].inFlight).store(0, std::memory_order_release);
  if (!ExecObjAction(rec, 1)) return;
  Distribute(*r);
}

void EvalCondTrigger(int n) {
  CondTrigState* sp = CondTrigger(n);
  if (!sp) return;
  CondTrigState& s = *sp;
  const uint8_t* d = gT.defs + kDefBytes * size_t(n);
  const uint8_t kind = d[1], mode = d[4];
  int result;
  if (kind == kKindBitTest) {
    const uint8_t bit = d[3];
    switch (d[2]) {
      case 0: result = (s.cur & 0xFF) != 0; break;
      case 1: result = (s.cur >> (bit & 15)) & 1; break;
      case 2: result = (s.cur >> (bit & 31)) & 1; break;
      default: result = (s.cur >> (bit & 7)) & 1; break;
    }
  } else if (mode >= 5 && mode <= 7) {
    if (s.lastResult == 2) {
      s.prev = s.cur;
      s.lastResult = 0;
      return;
    }
    const int o = Order(kind, s.cur, s.prev);
    const bool fire = mode == 5 ? o != 0 : mode == 6 ? o == 1 : o == -1;
    s.prev = s.cur;
    s.lastResult = fire ? 1 : 0;
    if (fire) Fire(n);
    return;
  } else {
    result = CompareByKind(kind, s.cur, d[5], Reference(n, 0));
    const uint8_t combine = d[6];
    if ((combine == 1 && result) || (combine != 0 && combine != 1 && !result))
      result = CompareByKind(kind, s.cur, d[7], Reference(n, 1));
  }
  bool fire;
  switch (mode) {
    case 0: fire = result == 0; break;
    case 1: fire = result == 1; break;
    case 2: fire = result == 1 && s.lastResult == 0; break;
    case 3: fire = result == 0 && s.lastResult == 1; break;
    default: fire = s.lastResult <= 1 && result != s.lastResult; break;
  }
  s.lastResult = static_cast<uint8_t>(result);
  if (fire) Fire(n);
}

int PostToMacroQueue(void* rec) {
  if (!KernelServices.postMsg || !KernelServices.msgQueues) return 0;
  return KernelServices.postMsg(KernelServices.msgQueues[MACRO_TASK_ID], rec) == KN_POST_STORED ? 1 : 0;
}

void ClearMcrReqBusy(void* rec) {
  if (rec) std::atomic_ref<uint8_t>(static_cast<CondMcrReq*>(rec)->busy).store(0, std::memory_order_release);
}

namespace {
intptr_t MainServe(MainSeam which, void* rec, intptr_t, intptr_t) {
  switch (which) {
    case MS_TICK_COND_TRIGGERS: TickCondTriggers(); return 0;
    case MS_COND_TRIGGER_READ: OnCondTriggerRead(rec); return 0;
    default: return 0;
  }
}
}  // namespace

void InstallCondTriggerSeams() {
  SetMainSeam(MS_TICK_COND_TRIGGERS, MainServe);
  SetMainSeam(MS_COND_TRIGGER_READ, MainServe);
}
