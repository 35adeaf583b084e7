/*
 * Reads the values of the project's alarm groups tick by tick, compares them with what was
 * remembered and records the changes in state bytes, times and the log, with extra actions on
 * activation. A scan marks a group busy and sends its read; the finished read enters
 * ProcessBitAlarms or ProcessWordAlarms, which work from the group's buffer. When a changed alarm
 * wants data words, the pass stops, the data reads run one after the other, and the same function
 * is entered again with cont set. InitAlarmScan must run first, because later code indexes tables
 * and entries that were checked only there.
 */
#include "engine/logging/alarm_scan.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/msg_post.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/alarm_notify.h"
#include "engine/text/data_types.h"
#include "engine/text/panel_time.h"
#include "kernel_services.h"
#include "msg_id.h"

namespace {

using namespace alarmdef;

// Index 0 of the arrays is for bit alarms, index 1 for word alarms. A null blk means that there
// are no alarms, and the readers then return null or 0.
struct ScanState {
  bool on = false;
  const uint8_t* blk = nullptr;
  std::vector<AlarmGroupRt> groups[2];
  // One state byte per alarm, indexed by the alarm's number and not by its place in the definition
  // table.
  uint8_t* states[2] = {};
  uint8_t* actTimes[2] = {};
  uint16_t alarms[2] = {};
  bool fastTick = false;
};
ScanState gScan;

struct BuzzerMsg {
  uint32_t id;
  uint16_t on;
};
// It has static storage because the queue is handed its address, not a copy made here. Its
// contents stay the same, so each post can use the same record.
alignas(uintptr_t) BuzzerMsg gBuzzer{MSG_ALARM_BUZZER, 1};

uint16_t U16(const uint8_t* p, size_t off) { return dad::U16(p, off); }
uint32_t U32(const uint8_t* p, size_t off) { return dad::U32(p, off); }

const uint8_t* BodyBase() { return CurrentProjectMem().Body().data(); }

// A length of 0 gives null as well, so a caller has to check the length before it takes null for a
// fault.
uint8_t* DataAt(uint64_t off, uint64_t n) { return n ? CurrentProjectMem().Peek(false, off, n) : nullptr; }

// One run-log line per group.
void GroupFault(AlarmGroupRt& rt, const char16_t* what) {
  // Only the first fault of a group reaches the run log. Without this an alarm that is skipped on
  // each scan would fill the log.
  if (rt.faultLogged) return;
  rt.faultLogged = true;
  std::u16string line = rt.kind ? u"Word alarm group " : u"Bit alarm group ";
  for (char c : std::to_string(rt.index)) line += char16_t(c);
  line += u": ";
  line += what;
  WriteEngineRunLog(line.c_str());
}

// The text tables of the block hold at most 30 languages.
uint16_t Languages() { return std::min<uint16_t>(RecordU8(kq3::rec::kLanguages), blk::kMaxLanguages); }

size_t DefSize(uint8_t kind) { return kind ? word::kSize : bit::kSize; }

// The alarm at position k of a group (null, with one run-log line, when outside the table).
const uint8_t* GroupAlarm(AlarmGroupRt& rt, uint16_t k) {
  if (k >= rt.alarms) return nullptr;
  return AlarmDefPtr(rt.kind, static_cast<uint16_t>(rt.firstAlarm + k));
}

// Address descriptor idx of the address table.
const uint8_t* AddrDesc(uint32_t idx) {
  // The sum is formed in 64 bits, so a large index cannot wrap round to a low offset that
  // ProjectAt would accept.
  if (!gScan.blk) return nullptr;
  return ProjectAt(uint64_t(U32(gScan.blk, blk::kAddrTable)) + uint64_t(idx) * dad::kSize, dad::kSize);
}

// The descriptor counts 16-bit words while room is in bytes: a count of 2 needs 4 bytes. A null
// descriptor does not fit.
bool DescFits(const uint8_t* desc, size_t room) { return desc && 2 * size_t(dad::U16(desc, dad::kCount)) <= room; }

// Entry layout: seconds in bytes 0 to 3, BCD time in 4 to 6, tenths in 7, BCD date in 8 to 10. The
// BCD parts come from the system area at the moment of writing, not from the time argument.
void WriteActTime(uint8_t kind, uint16_t number, uint32_t time) {
  uint8_t* p = AlarmActTimePtr(kind, number);
  if (!p) return;
  dad::SetU32(p, 0, time);
  ReadSysBytes(2 * SW_BCD_TIME, p + 4, 3);
  p[7] = static_cast<uint8_t>(ReadSysWord(SW_TENTHS));
  ReadSysBytes(2 * SW_BCD_DATE, p + 8, 3);
}

// The source refers to the group's value area and takes the valid mask as it stands, so for an
// alarm with data words it must be built after their reads have settled.
AlarmEventSrc EventSrc(const AlarmGroupRt& rt, const uint8_t* def) {
  AlarmEventSrc s;
  s.group = static_cast<uint8_t>(rt.index);
  s.number = AlarmNumberOf(rt.kind, def);
  s.dataType = rt.kind ? def[word::kType] : 0;
  s.wantsData = U16(def, rt.kind ? word::kWantsData : bit::kWantsData) != 0;
  s.validMask = rt.validMask;
  s.dataWords = rt.dataValues;
  s.dataWordCount = rt.dataCount;
  return s;
}

// Accepts null, which the search in modes 2 and 4 can yield. A group whose data words were
// rejected has a count of 0, so its changes are never held up for them.
bool WantsData(const AlarmGroupRt& rt, const uint8_t* def) {
  return def && rt.dataCount && U16(def, rt.kind ? word::kWantsData : bit::kWantsData) != 0;
}

// One alarm's change: state byte, time, log, and on activation its actions.
struct Change {
  // Collects what Finish has to send: at most one notice and one buzzer message, however many
  // alarms a call changed.
  bool any = false, buzzer = false;
};
// The caller has already established that there is a change; nothing here compares old and new. An
// alarm whose number has no state byte is passed over entirely, without log or actions.
void Apply(AlarmGroupRt& rt, const uint8_t* def, bool active, uint32_t time, Change* c) {
  const uint16_t number = AlarmNumberOf(rt.kind, def);
  uint8_t* st = AlarmStatePtr(rt.kind, number);
  if (!st) return;
  c->any = true;
  if (active) {
    // Activation overwrites the whole byte, so bits left from the previous occurrence are dropped.
    // Deactivation below clears just the active bit and keeps the others.
    StoreAlarmState(st, ALARM_ST_ACTIVE);
    WriteActTime(rt.kind, number, time);
  } else {
    StoreAlarmState(st, static_cast<uint8_t>(LoadAlarmState(st) & ~ALARM_ST_ACTIVE));
  }
  const uint16_t flags = AlarmFlagsOf(rt.kind, def);
  if (flags & ALARM_F_LOG) {
    const AlarmEventSrc src = EventSrc(rt, def);
    if (rt.kind)
      LogWordAlarmEvent(src, time, active ? 1 : 0);
    else
      LogAlarmEvent(src, time, active ? 1 : 0);
  }
  // Equality holds right after an activation, which stored exactly this value. After a
  // deactivation the bit is gone, so the actions do not run.
  if (LoadAlarmState(st) == ALARM_ST_ACTIVE) {
    AlarmActions(rt.kind, def, time);
    if (flags & ALARM_F_BUZZER) c->buzzer = true;
  }
}

// A pass that does not stop for data words has to end here: as long as busy stays set, the scans
// send no further read for the group.
void Finish(AlarmGroupRt& rt, const Change& c) {
  if (c.any) PostAlarmNotice(ALARM_EV_STATES);
  if (c.buzzer) TryPostQueue(PANEL_TASK_ID, &gBuzzer);
  rt.dataDone = 0;
  rt.busy = 0;
}

// Busy stays set, so no scan overwrites the read buffer while the data words are fetched. If all
// of them settle at once, the evaluation is entered again and finished before this returns, so a
// caller must save its position first and return directly afterwards.
void Stop(AlarmGroupRt& rt, uint16_t at) {
  rt.stopAt = at;
  IssueAlarmDataRead(&rt);
}

// The group whose read this is; null for any other record.
AlarmGroupRt* GroupOfReq(void* req) {
  // Data word requests carry the same rt pointer. Comparing the address with the group's own read
  // tells them apart.
  auto* q = static_cast<AlarmReq*>(req);
  return q && q->rt && &q->rt->read == q ? q->rt : nullptr;
}

// The group read of a scan: the whole group, or the next alarm in the round-robin modes.
bool SendGroupRead(AlarmGroupRt& rt) {
  AlarmReq& q = rt.read;
  // The modes that read alarm by alarm: 1 for word groups, 3 for bit groups. The other modes read
  // the whole group at once.
  const bool perAlarm = rt.kind ? rt.mode == 1 : rt.mode == 3;
  q.r.st.status = 0;
  size_t room = 0;  // a block read's entries each carry their own room
  if (perAlarm && rt.blocks) {
    // One block a scan: its entries were checked against the table when they were built.
    if (rt.current >= rt.blocks) rt.current = 0;
    const uint8_t* d = AddrDesc(rt.firstBlock + rt.current);
    if (!d) return false;
    // In a multi-address descriptor the address field is the index of the first entry and the
    // count is a number of entries: address 4 and count 3 mean entries 4, 5 and 6.
    const uint32_t first = U32(d, dad::kAddress), n = dad::U16(d, dad::kCount);
    const MultiAddrEntry& last = rt.entries[first + n - 1];
    const uint8_t* lastDef = GroupAlarm(rt, last.alarm);
    // The alarm behind the block. A word entry stands for all alarms sharing its address: a last
    // entry at alarm 6 with 3 sharing gives 9, which wraps to 0 in a group of 9 alarms.
    const uint32_t after = uint32_t(last.alarm) + (rt.kind && lastDef ? std::max<uint8_t>(1, lastDef[word::kShared]) : 1);
    q.r.desc = d;
    // A block read gets the list of entries instead of a buffer; each entry names its own
    // destination in the read buffer.
    q.r.data = reinterpret_cast<uint8_t*>(&rt.entries[first]);
    q.first = rt.entries[first].alarm;
    // The position moves on before the request is routed, so a block that cannot be sent is passed
    // over until the next round and does not hold up the others.
    rt.next = static_cast<uint16_t>(after >= rt.alarms ? 0 : after);
    rt.current = rt.current + 1 >= rt.blocks ? 0 : rt.current + 1;
  } else if (perAlarm) {
    const uint16_t k = rt.next;
    const uint8_t* def = GroupAlarm(rt, k);
    if (!def) {
      rt.next = 0;
      return false;
    }
    const uint8_t* desc = AddrDesc(U16(def, rt.kind ? word::kReadAddr : bit::kReadAddr));
    // Byte position in the read buffer: word alarms give a word offset, hence the factor 2, while
    // a bit alarm at position k uses byte k.
    const size_t at = rt.kind ? 2 * size_t(U16(def, word::kOffset)) : k;
    if (!desc || at > rt.bufSize || !DescFits(desc, rt.bufSize - at)) {
      GroupFault(rt, u"an alarm's read address does not fit its buffer; the alarm is skipped.");
      // Moving on here lets the next scan try another alarm; otherwise the round would stay at
      // this one for good.
      rt.next = static_cast<uint16_t>(k + 1 >= rt.alarms ? 0 : k + 1);
      return false;
    }
    q.r.desc = desc;
    q.r.data = rt.buf + at;
    room = rt.bufSize - at;
    q.first = k;
    // Alarms sharing an address are read once, so the round steps over them together: from 4 with
    // 3 sharing to 7, or to 0 when the group has 7 alarms. A stored 0 counts as 1, or the round
    // would not advance.
    const uint16_t step = rt.kind ? std::max<uint16_t>(1, def[word::kShared]) : 1;
    rt.next = static_cast<uint16_t>(k + step >= rt.alarms ? 0 : k + step);
  } else {
    q.r.desc = rt.def + grp::kDesc;
    q.r.data = rt.buf;
    room = rt.bufSize;
    q.first = 0;
  }
  // Busy is set before routing, not after it, so that a completion clearing it cannot be undone by
  // a late assignment here. A failed send takes it back and the group stays free for the next
  // tick.
  rt.busy = 1;
  rt.dataDone = 0;
  if (RouteRequest(&q, room)) return true;
  rt.busy = 0;
  return false;
}

// The entries of a group read in blocks: bit groups one per alarm, to its byte of the read
// buffer; word groups one per alarm block (the alarms sharing an address), their words one
// after the other. Each block must name a run of them.
bool BuildEntries(AlarmGroupRt& rt, uint32_t blocks, uint32_t firstBlock) {
  size_t at = 0;
  for (uint32_t k = 0; k < rt.alarms;) {
    const uint8_t* def = GroupAlarm(rt, static_cast<uint16_t>(k));
    const uint8_t* desc = def ? AddrDesc(U16(def, rt.kind ? word::kReadAddr : bit::kReadAddr)) : nullptr;
    // Word entries are packed: addresses of 2 words, 1 word and 1 word land at bytes 0, 4 and 6.
    // This differs from the word offsets in the definitions, so the evaluation takes the place
    // from the entry.
    const size_t dest = rt.kind ? at : k;
    // An entry must be a plain address that fits the rest of the buffer; a multi-address
    // descriptor inside a block is refused.
    if (!desc || (desc[dad::kAccess] & dad::ACCESS_GROUP) || dest > rt.bufSize || !DescFits(desc, rt.bufSize - dest))
      return false;
    rt.entries.push_back({desc, rt.buf + dest, rt.index, static_cast<uint16_t>(k), 0});
    at += 2 * size_t(dad::U16(desc, dad::kCount));
    k += rt.kind ? std::max<uint8_t>(1, def[word::kShared]) : 1;
  }
  // Each block takes at least one entry, so a larger count cannot match. The test also limits the
  // loop below.
  if (blocks > rt.entries.size()) return false;
  for (uint32_t b = 0; b < blocks; ++b) {
    // An index past 32 bits becomes the highest one instead of wrapping round to a low descriptor
    // that might pass the checks.
    const uint8_t* d = AddrDesc(uint64_t(firstBlock) + b <= UINT32_MAX ? firstBlock + b : UINT32_MAX);
    if (!d || (d[dad::kAccess] & (dad::ACCESS_GROUP | dad::ACCESS_READ | dad::ACCESS_WRITE)) !=
                  (dad::ACCESS_GROUP | dad::ACCESS_READ))
      return false;
    const uint32_t first = U32(d, dad::kAddress), n = dad::U16(d, dad::kCount);
    // Compared by subtraction, so that first + n cannot overflow: with 10 entries, first 8 and
    // count 3 fail because only 2 are left. SendGroupRead and ProcessWordAlarms index the entries
    // without a further check.
    if (n == 0 || first > rt.entries.size() || n > rt.entries.size() - first) return false;
  }
  rt.blocks = blocks;
  rt.firstBlock = firstBlock;
  return true;
}

// The data words read by one multi-address request: its descriptors follow one another, each
// taking the next entries, and together they cover every data word.
bool BuildDataEntries(AlarmGroupRt& rt, const uint8_t* def) {
  for (uint8_t k = 0; k < rt.dataCount; ++k)
    rt.dataEntries.push_back({rt.dataReqs[k].r.desc, rt.dataReqs[k].r.data, rt.index, k, 0});
  size_t covered = 0;
  // Ends because each accepted descriptor covers at least one word. For 5 data words, counts of 3
  // and 2 match; 3 and 3 fail, since only 2 are left.
  for (uint32_t i = 0; covered < rt.dataCount; ++i) {
    const uint8_t* d = ProjectAt(uint64_t(U32(def, grp::kDataMultiDesc)) + uint64_t(i) * dad::kSize, dad::kSize);
    if (!d || (d[dad::kAccess] & (dad::ACCESS_GROUP | dad::ACCESS_READ | dad::ACCESS_WRITE)) !=
                  (dad::ACCESS_GROUP | dad::ACCESS_READ))
      return false;
    const uint16_t n = dad::U16(d, dad::kCount);
    if (n == 0 || n > rt.dataCount - covered) return false;
    // Only the first descriptor is kept; SendDataMulti reaches the others by stepping kSize from
    // it.
    if (i == 0) rt.dataMultiDesc = d;
    covered += n;
  }
  for (const MultiAddrEntry& e : rt.dataEntries)
    if (e.desc[dad::kAccess] & dad::ACCESS_GROUP) return false;
  rt.dataMulti.r.msgId = MSG_ALARM_DATA_READ;
  rt.dataMulti.rt = &rt;
  return true;
}

// Takes one group's settings from the project and checks its areas. A fault in the alarms or
// buffers sets alarms to 0, which the scans treat as nothing to read; a fault in the data words
// costs only those. The group must already be at its final address, because its requests store a
// pointer to it.
void InitGroup(AlarmGroupRt& rt, uint8_t kind, uint16_t index, const uint8_t* def) {
  rt.kind = kind;
  rt.index = index;
  rt.def = def;
  rt.mode = def[grp::kMode];
  rt.alarms = U16(def, grp::kAlarms);
  rt.firstAlarm = U16(def, grp::kFirstAlarm);
  if (rt.alarms == 0) return;
  // The alarms must lie in the alarm table.
  if (uint32_t(rt.firstAlarm) + rt.alarms > AlarmCount(kind)) {
    GroupFault(rt, u"its alarms lie outside the alarm table; the group is not scanned.");
    rt.alarms = 0;
    return;
  }
  const uint8_t* desc = def + grp::kDesc;
  // A group without a buffer offset of its own uses the one in its address descriptor.
  const uint32_t bufOff = U32(def, grp::kBuf) ? U32(def, grp::kBuf) : U32(def, grp::kDescBuf);
  rt.bufSize = 2 * size_t(dad::U16(desc, dad::kCount));
  const uint16_t count8 = U16(def, grp::kCount8);
  // Word alarms address their values by word offset, so the buffer has to span the whole value
  // area even if a single read is shorter.
  if (kind) rt.bufSize = std::max<size_t>(rt.bufSize, 2 * size_t(count8));
  // Mode 3 reads each alarm's word to its byte: the last one ends a byte behind the count.
  if (!kind && rt.mode == 3) rt.bufSize = std::max<size_t>(rt.bufSize, size_t(rt.alarms) + 1);
  rt.buf = DataAt(bufOff, rt.bufSize);
  // What the state area holds depends on the mode: the last values of a word group, the one number
  // last read in modes 2 (2 bytes) and 4 (4 bytes), otherwise one byte per bit.
  rt.stateSize = kind ? 2 * size_t(count8) : rt.mode == 2 ? 2 : rt.mode == 4 ? 4 : count8;
  rt.state = DataAt(U32(def, grp::kState), rt.stateSize);
  if (!rt.buf || !rt.state) {
    GroupFault(rt, u"its buffers lie outside the data area; the group is not scanned.");
    rt.alarms = 0;
    return;
  }
  rt.read.rt = &rt;
  rt.read.r.msgId = kind ? MSG_WORD_ALARM_READ : MSG_BIT_ALARM_READ;
  const bool perAlarm = kind ? rt.mode == 1 : rt.mode == 3;
  if (const uint32_t blocks = U32(def, grp::kBlocks); perAlarm && blocks && !BuildEntries(rt, blocks, U32(def, grp::kFirstBlock))) {
    GroupFault(rt, u"its multi-address blocks do not match its alarms; the group is not scanned.");
    rt.entries.clear();
    rt.alarms = 0;
    return;
  }
  if (!kind) {
    // All ones stand for no alarm. The bound checked in ProcessBitAlarms is a 16-bit count, so
    // this value always lies at or above it and the first read does not end an alarm that never
    // began.
    if (rt.mode == 2) dad::SetU16(rt.state, 0, 0xFFFF);
    else if (rt.mode == 4) dad::SetU32(rt.state, 0, 0xFFFFFFFFu);
    else {
      // Each remembered level starts as the inactive one, 0 for active-high and 1 for active-low
      // alarms. An alarm that is already active at the first read is thus seen as a change, and an
      // inactive one is not.
      std::memset(rt.state, 0, rt.stateSize);
      for (uint16_t k = 0; k < rt.alarms; ++k)
        if (const uint8_t* a = GroupAlarm(rt, k); a && !(U16(a, bit::kFlags) & ALARM_F_ACTIVE_HIGH) &&
                                                   U16(a, bit::kBit) < rt.stateSize)
          rt.state[U16(a, bit::kBit)] = 1;
    }
    if (U16(def, grp::kInterval) & grp::kIntervalFast) gScan.fastTick = true;
  }
  // Data words.
  const uint8_t n = def[grp::kDataWords];
  if (n) {
    const uint8_t* descs = ProjectAt(U32(def, grp::kDataDescs), uint64_t(n) * dad::kSize);
    uint8_t* values = DataAt(U32(def, grp::kDataValues), 4 * uint64_t(n));
    // Returning before dataCount is set leaves it at 0, so the group is still scanned but does not
    // wait for data words.
    if (n > ALARM_DATA_WORDS_MAX || !descs || !values) {
      GroupFault(rt, u"its data words do not fit; the group's changes are logged without them.");
      return;
    }
    rt.dataCount = n;
    rt.dataValues = reinterpret_cast<uint32_t*>(values);
    // Sized once, before any request is used: the address of an element identifies its reply in
    // OnAlarmDataRead.
    rt.dataReqs.resize(n);
    for (uint8_t k = 0; k < n; ++k) {
      AlarmReq& d = rt.dataReqs[k];
      d.r.msgId = MSG_ALARM_DATA_READ;
      d.r.desc = descs + size_t(k) * dad::kSize;
      // Each value has a slot of 4 bytes, also when the address supplies just one word.
      d.r.data = values + 4 * size_t(k);
      d.rt = &rt;
      d.first = k;
    }
    if (U32(def, grp::kDataMulti) && !BuildDataEntries(rt, def)) {
      GroupFault(rt, u"its data words' multi-address request does not match them; the group's changes are logged without them.");
      // With the count back at 0, WantsData is false for the group; clearing the descriptor
      // pointer also stops IssueAlarmDataRead from taking the multi-address path.
      rt.dataCount = 0;
      rt.dataReqs.clear();
      rt.dataEntries.clear();
      rt.dataMultiDesc = nullptr;
    }
  }
}

// Entering with cont set skips the read's completion and the byte swap, which are already done,
// and resumes at the saved position. It also prevents a second stop, so later alarms of this pass
// are logged with the same data words.
void Reevaluate(AlarmGroupRt* rt) {
  rt->dataDone = 1;
  if (rt->kind)
    ProcessWordAlarms(&rt->read, 1);
  else
    ProcessBitAlarms(&rt->read, 1);
}

// Sends the data words' multi-address requests from entry k (descriptor i) on; link-0 ones and
// ones that cannot be sent are settled at once.
void SendDataMulti(AlarmGroupRt* rt, size_t k, uint32_t i) {
  // One request record serves all descriptors, so the next is not sent until the reply to the last
  // has come. An entry whose read fails keeps its valid bit clear, and the sequence goes on.
  while (k < rt->dataEntries.size()) {
    const uint8_t* d = rt->dataMultiDesc + size_t(i) * dad::kSize;  // checked when built
    const uint16_t n = dad::U16(d, dad::kCount);
    AlarmReq& q = rt->dataMulti;
    q.r.desc = d;
    q.r.data = reinterpret_cast<uint8_t*>(&rt->dataEntries[k]);
    // Set to failed beforehand, so a reply counts as good only if the status was written on the
    // way.
    q.r.st.status = REQ_STATUS_FAILED;
    q.first = static_cast<uint16_t>(k);
    rt->dataMultiAt = i;
    const unsigned link = d[dad::kLink];
    if (link == 0) {
      if (ExecLocalDeviceRequest(&q))
        for (size_t j = k; j < k + n; ++j) rt->validMask = static_cast<uint8_t>(rt->validMask | (1u << j));
    } else if (TestSysBit(link) && TryPostQueue(LinkTaskOf(link), &q)) {
      // The reply continues in OnAlarmDataRead, which calls this function again with the next
      // descriptor. The group remains busy meanwhile.
      return;
    }
    k += n;
    ++i;
  }
  Reevaluate(rt);
}

// Sends data words from k on; link-0 words and words that cannot be sent are settled at once.
// Returns when a reply is awaited or when all are settled (then the group is evaluated again).
void SendDataWords(AlarmGroupRt* rt, size_t k) {
  // Stops at the first word handed to a link task and is called again from OnAlarmDataRead with
  // the following index. Words of link 0 are read within the loop.
  for (; k < rt->dataReqs.size(); ++k) {
    AlarmReq& d = rt->dataReqs[k];
    const unsigned link = d.r.desc[dad::kLink];
    if (!DescFits(d.r.desc, 4)) continue;  // more than its 32-bit value: failed
    if (link == 0) {
      if (ExecLocalDeviceRequestIn(&d, 4)) rt->validMask = static_cast<uint8_t>(rt->validMask | (1u << k));
      continue;
    }
    d.r.st.status = REQ_STATUS_FAILED;
    if (TestSysBit(link) && TryPostQueue(LinkTaskOf(link), &d)) return;
  }
  Reevaluate(rt);
}

intptr_t ValueOf(const uint8_t* p, uint8_t type, bool* isFloat, double* f) {
  *isFloat = false;
  // The type decides width and sign: the word 0xFFFF is 65535 for type 0 and -1 for type 2. Types
  // 6 and 24 deliver their value through f and return 0.
  switch (type) {
    case 0: case 4: return U16(p, 0);
    case 1: case 5: return intptr_t(U32(p, 0));
    case 2: return int16_t(U16(p, 0));
    case 3: return int32_t(U32(p, 0));
    case 6: {
      uint32_t raw = U32(p, 0);
      float v;
      // Copies the bits unchanged; a cast from the integer would convert its numeric value
      // instead.
      std::memcpy(&v, &raw, 4);
      *isFloat = true;
      *f = v;
      return 0;
    }
    case 24:
      *isFloat = true;
      *f = Packed16ToFloat(U16(p, 0));
      return 0;
    default: return 0;
  }
}

bool ValueFits(uint8_t type, size_t at, size_t size) {
  const size_t w = type == 1 || type == 5 || type == 3 || type == 6 ? 4 : 2;
  // The first test keeps the subtraction from wrapping. In a buffer of 10 bytes a 4-byte value
  // fits at 6 but not at 8.
  return at <= size && w <= size - at;
}

}  // namespace

// ---- Readers -----------------------------------------------------------------------------------------
const uint8_t* ProjectAt(uint64_t off, uint64_t n) {
  // A view of any other size than asked for counts as outside, so a caller gets the full range or
  // null, and null for a length of 0.
  const kq3::LeView v = CurrentProjectMem().Body().Sub(off, n);
  return v.size() == n && n ? v.data() : nullptr;
}

const uint8_t* AlarmBlockPtr() { return gScan.blk; }
// Also 0 for a kind whose state area was rejected at start, which makes its definitions
// unreachable through AlarmDefPtr.
uint16_t AlarmCount(uint8_t kind) { return gScan.alarms[kind ? 1 : 0]; }

const uint8_t* AlarmDefPtr(uint8_t kind, uint16_t index) {
  if (!gScan.blk || index >= AlarmCount(kind)) return nullptr;
  const uint32_t table = U32(gScan.blk, kind ? blk::kWordAlarmTable : blk::kBitAlarmTable);
  return ProjectAt(uint64_t(table) + uint64_t(index) * DefSize(kind), DefSize(kind));
}

// Searches the whole table because number and table index are separate things. If a number occurs
// twice, the first definition is returned.
const uint8_t* AlarmDefByNumber(uint8_t kind, uint16_t number) {
  for (uint16_t i = 0; i < AlarmCount(kind); ++i)
    if (const uint8_t* d = AlarmDefPtr(kind, i); d && AlarmNumberOf(kind, d) == number) return d;
  return nullptr;
}

// Checks a pointer that came from elsewhere: it must be the exact start of a definition within the
// table. One that points into the middle of a definition gives null.
const uint8_t* AlarmDefByPtr(uint8_t kind, const uint8_t* def) {
  const uint8_t* first = AlarmDefPtr(kind, 0);
  if (!first || def < first) return nullptr;
  const auto at = size_t(def - first);
  return at % DefSize(kind) == 0 && at / DefSize(kind) < AlarmCount(kind) ? AlarmDefPtr(kind, uint16_t(at / DefSize(kind)))
                                                                           : nullptr;
}

uint16_t AlarmNumberOf(uint8_t kind, const uint8_t* def) { return U16(def, kind ? word::kNumber : bit::kNumber); }
uint16_t AlarmFlagsOf(uint8_t kind, const uint8_t* def) { return U16(def, kind ? word::kFlags : bit::kFlags); }
// The level is the low three bits of the first byte in both kinds of definition, so it ranges from
// 0 to 7.
uint8_t AlarmLevelOf(uint8_t, const uint8_t* def) { return def[0] & 7; }
uint8_t AlarmGroupOf(uint8_t kind, const uint8_t* def) { return def[kind ? word::kGroup : bit::kGroup]; }

uint8_t* AlarmStatePtr(uint8_t kind, uint16_t number) {
  const unsigned k = kind ? 1 : 0;
  // The number is checked against the count of alarms, so an alarm numbered at or above it has no
  // state and Apply ignores it.
  return gScan.states[k] && number < gScan.alarms[k] ? gScan.states[k] + number : nullptr;
}

uint8_t* AlarmActTimePtr(uint8_t kind, uint16_t number) {
  const unsigned k = kind ? 1 : 0;
  return gScan.actTimes[k] && number < gScan.alarms[k] ? gScan.actTimes[k] + size_t(number) * kActTimeSize : nullptr;
}

AlarmGroupRt* AlarmGroup(uint8_t kind, uint16_t index) {
  auto& g = gScan.groups[kind ? 1 : 0];
  return index < g.size() ? &g[index] : nullptr;
}

uint32_t AlarmTextOffset(uint8_t kind, uint16_t number, uint16_t lang) {
  // An offset of 0 means that there is no text, whether the language, the number or the table is
  // missing.
  if (!gScan.blk || lang >= Languages() || number >= AlarmCount(kind)) return 0;
  const uint32_t table = U32(gScan.blk, (kind ? blk::kWordTexts : blk::kBitTexts) + 4 * size_t(lang));
  if (!table) return 0;
  const uint8_t* e = ProjectAt(uint64_t(table) + uint64_t(number) * kTextEntrySize, kTextEntrySize);
  return e ? U32(e, kTextEntryOffset) : 0;
}

// ---- Start -------------------------------------------------------------------------------------------
void InitAlarmScan() {
  // This frees the groups of an earlier start, so none of their requests may still be under way
  // when it is called.
  gScan = ScanState{};
  InitAlarmNotify();
  const auto* blkPtr = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_ALARM_DEFS]);
  const uint8_t* body = BodyBase();
  // The table slot holds an address; it is turned into an offset from the project body so that
  // ProjectAt can check that the whole block lies inside.
  if (!blkPtr || !body || blkPtr < body) return;
  const uint8_t* b = ProjectAt(uint64_t(blkPtr - body), blk::kSize);
  if (!b) return;
  gScan.blk = b;
  gScan.alarms[0] = U16(b, blk::kBitAlarms);
  gScan.alarms[1] = U16(b, blk::kWordAlarms);
  if (gScan.alarms[0] == 0 && gScan.alarms[1] == 0) {
    // With the pointer cleared, the readers behave as they do for a project without an alarm
    // block.
    gScan.blk = nullptr;
    return;
  }
  for (unsigned k = 0; k < 2; ++k) {
    const uint16_t n = gScan.alarms[k];
    gScan.states[k] = DataAt(U32(b, k ? blk::kWordStates : blk::kBitStates), n);
    gScan.actTimes[k] = DataAt(U32(b, k ? blk::kWordActTimes : blk::kBitActTimes), uint64_t(n) * kActTimeSize);
    // An empty table also yields null and is no fault. A missing area for activation times is
    // accepted too; WriteActTime then writes nothing.
    if (n && !gScan.states[k]) {
      WriteEngineRunLog(k ? u"The word alarms' states lie outside the data area; they are not scanned."
                          : u"The bit alarms' states lie outside the data area; they are not scanned.");
      gScan.alarms[k] = 0;
      continue;
    }
    // All alarms start inactive, in agreement with the inactive levels that InitGroup puts into
    // the groups' state areas.
    if (gScan.states[k]) std::memset(gScan.states[k], 0, n);
  }
  gScan.on = true;
  // A separate loop, because InitGroup compares each group with the alarm counts, which must be
  // final by then.
  for (uint8_t k = 0; k < 2; ++k) {
    const uint8_t count = b[k ? blk::kWordGroups : blk::kBitGroups];
    const uint32_t table = U32(b, k ? blk::kWordGroupTable : blk::kBitGroupTable);
    auto& groups = gScan.groups[k];
    groups.resize(count);  // never resized again: requests point into it
    for (uint16_t g = 0; g < count; ++g) {
      const uint8_t* def = ProjectAt(uint64_t(table) + uint64_t(g) * grp::kSize, grp::kSize);
      groups[g].kind = k;
      groups[g].index = g;
      // Such a group keeps a null definition and no alarms, so its index stays in place for the
      // groups after it; users of def have to test it.
      if (!def) {
        GroupFault(groups[g], u"its definition lies outside the project; the group is not scanned.");
        continue;
      }
      InitGroup(groups[g], k, g, def);
    }
  }
}

bool AlarmFastTick() { return gScan.fastTick; }

// ---- Scans -------------------------------------------------------------------------------------------
void ScanAlarms() {
  if (!gScan.on) return;
  for (AlarmGroupRt& rt : gScan.groups[0]) {
    ++rt.tick;
    const uint16_t interval = rt.def ? U16(rt.def, grp::kInterval) : 0;
    // The tick count is reduced only when a read was sent, so a busy group is tried again on the
    // next tick. Subtracting keeps the delay: with interval 5, a read sent at tick 7 leaves 2 and
    // the next is due 3 ticks later.
    if (rt.alarms && !rt.busy && rt.tick >= interval && SendGroupRead(rt)) rt.tick -= interval;
  }
  for (AlarmGroupRt& rt : gScan.groups[1]) {
    ++rt.tick;
    const uint16_t interval = rt.def ? U16(rt.def, grp::kInterval) : 0;
    // Unlike bit groups, word groups count from 0 after each read, so a delayed read shifts the
    // following ones.
    if (rt.alarms && !rt.busy && rt.tick >= interval && SendGroupRead(rt)) rt.tick = 0;
  }
}

void ScanAlarmsTimed() {
  if (!gScan.on) return;
  for (AlarmGroupRt& rt : gScan.groups[0]) {
    const uint16_t interval = rt.def ? U16(rt.def, grp::kInterval) : 0;
    if (!(interval & grp::kIntervalFast)) continue;
    ++rt.tick;
    // For these groups the low four bits hold the interval; the flag is masked off before the
    // comparison.
    if (rt.alarms && !rt.busy && rt.tick >= (interval & 0x0Fu) && SendGroupRead(rt)) rt.tick = 0;
  }
}

// ---- Evaluation ---------------------------------------------------------------------------------------
void ProcessBitAlarms(void* req, int cont) {
  AlarmGroupRt* p = GroupOfReq(req);
  if (!p || p->kind != 0) return;
  AlarmGroupRt& rt = *p;
  if (!cont) {
    // On failure the remembered levels stay as they were, so a change missed now is still seen by
    // the next successful read.
    if (!ExecObjAction(req, 2)) {
      rt.busy = 0;
      return;
    }
    // Done only on the first entry: swapping again when the pass resumes would restore the
    // original order.
    if (rt.mode == 1 && (rt.def[grp::kOptions] & grp::kOptSwap)) {
      const size_t words = std::min<size_t>(dad::U16(rt.read.r.desc, dad::kCount), rt.bufSize / 2);
      const bool pairs = rt.def[grp::kOptions] & grp::kOptSwap32;
      // Pairs reverse four bytes, 11 22 33 44 to 44 33 22 11; otherwise each word turns from 11 22
      // to 22 11. An odd last word is left alone when swapping pairs.
      for (size_t i = 0; i + (pairs ? 1 : 0) < words; i += pairs ? 2 : 1) {
        uint8_t* w = rt.buf + 2 * i;
        if (pairs)
          std::reverse(w, w + 4);
        else
          std::swap(w[0], w[1]);
      }
    }
  }
  Change c;
  uint32_t time = 0;
  bool timed = false;
  if (rt.mode == 0 || rt.mode == 1 || rt.mode == 3) {
    // Mode 3 covers the alarm its read named, or the alarms of its block's entries.
    const uint16_t from = rt.mode == 3 ? rt.read.first : 0;
    const uint32_t span = rt.mode == 3 && (rt.read.r.desc[dad::kAccess] & dad::ACCESS_GROUP)
                              ? dad::U16(rt.read.r.desc, dad::kCount)
                              : 1;
    // With a first alarm of 6, a block of 4 entries and 9 alarms in the group, positions 6 to 8
    // are evaluated.
    const uint16_t to = rt.mode == 3 ? static_cast<uint16_t>(std::min<uint32_t>(rt.alarms, from + span)) : rt.alarms;
    // Alarms before the stop already have their new level remembered, so they must not be visited
    // again.
    uint16_t k = cont ? rt.stopAt : from;
    for (; k < to; ++k) {
      const uint8_t* def = GroupAlarm(rt, k);
      const uint16_t b = def ? U16(def, bit::kBit) : 0;
      // In mode 1 the bits are packed into words: bit 35 is bit 3 of the word at byte 4. Mode 0
      // has one byte per bit after the group's first byte, and mode 3 has one at the alarm's
      // position.
      size_t at = rt.mode == 0 ? size_t(rt.def[grp::kFirstByte]) + b : rt.mode == 1 ? 2 * size_t(b / 16) : k;
      if (!def || b >= rt.stateSize || at >= rt.bufSize || (rt.mode == 1 && at + 1 >= rt.bufSize)) {
        GroupFault(rt, u"an alarm lies outside its group's areas; it is skipped.");
        continue;
      }
      const uint8_t raw = rt.mode == 1 ? uint8_t((U16(rt.buf, at) >> (b % 16)) & 1) : uint8_t(rt.buf[at] != 0);
      if (raw == rt.state[b]) continue;
      // The stop comes before the new level is stored. The resumed pass therefore finds the same
      // difference again and applies it, now with the data words.
      if (WantsData(rt, def) && !cont && !rt.dataDone) return Stop(rt, k);
      // Changes found in one call share a single time in modes 0 and 1; mode 3 takes the time anew
      // for each.
      if (!timed || rt.mode == 3) time = GetRtcSeconds(), timed = true;
      rt.state[b] = raw;
      const bool active = (U16(def, bit::kFlags) & ALARM_F_ACTIVE_HIGH) ? raw : !raw;
      Apply(rt, def, active, time, &c);
    }
  } else if (rt.mode == 2 || rt.mode == 4) {
    // Here the value read is itself the number of the one active alarm. A step from 3 to 5 ends
    // alarm 3 and starts alarm 5.
    const bool wide = rt.mode == 4;
    const uint32_t now = wide ? U32(rt.buf, 0) : U16(rt.buf, 0);
    const uint32_t old = wide ? U32(rt.state, 0) : U16(rt.state, 0);
    const uint16_t bound = U16(rt.def, grp::kCount8);
    // Returns null when the number belongs to no alarm, so a change to such a value only ends the
    // previous alarm.
    auto find = [&](uint32_t v) -> const uint8_t* {
      if (v >= bound) return nullptr;
      for (uint16_t k = 0; k < rt.alarms; ++k)
        if (const uint8_t* d = GroupAlarm(rt, k); d && U16(d, bit::kBit) == v) return d;
      return nullptr;
    };
    if (rt.bufSize >= (wide ? 4u : 2u) && now != old) {
      const uint8_t* was = find(old);
      const uint8_t* is = find(now);
      // The stop is decided before anything changes, so the resumed pass logs each event once.
      if ((WantsData(rt, was) || WantsData(rt, is)) && !cont && !rt.dataDone) return Stop(rt, 0);
      time = GetRtcSeconds();
      if (was) Apply(rt, was, false, time, &c);
      if (wide)
        dad::SetU32(rt.state, 0, now);
      else
        dad::SetU16(rt.state, 0, static_cast<uint16_t>(now));
      if (is) Apply(rt, is, true, time, &c);
    }
  }
  Finish(rt, c);
}

// Decides whether the alarm is active, given whether it was. For a compare kind or data type it
// does not handle, it returns the old state, so such an alarm does not change.
int EvalWordAlarm(const uint8_t* value, const uint8_t* def, int state) {
  const uint8_t type = def[word::kType], kind = def[word::kCompare];
  const bool wide = type == 1 || type == 5 || type == 3 || type == 6;
  const bool low = kind <= 1, high = kind == 2 || kind == 3;
  if (!(low || high)) return state;
  if (!(type <= 6 || type == 24)) return state;
  bool isFloat;
  double f = 0;
  const intptr_t v = ValueOf(value, type, &isFloat, &f);
  // Limits are stored in the same format as the value, so they are decoded by the same type:
  // 0xFFF6 is -10 for type 2 and 65526 for type 0.
  auto limitOf = [&](size_t off) -> double {
    const uint32_t raw = wide ? U32(def, off) : U16(def, off);
    switch (type) {
      case 2: return int16_t(raw);
      case 3: return int32_t(raw);
      case 6: {
        float x;
        std::memcpy(&x, &raw, 4);
        return x;
      }
      case 24: return Packed16ToFloat(static_cast<uint16_t>(raw));
      default: return double(raw);
    }
  };
  // Comparing as double loses nothing, since it represents every 32-bit integer and float exactly.
  const double x = isFloat ? f : double(v);
  const double limit = limitOf(word::kLimit), release = limitOf(word::kRelease);
  // The limit applies while inactive, the release value while active. Low alarm with limit 10 and
  // release 12: 10 raises it, 12 still holds it, 13 clears it. High alarm with limit 80 and
  // release 75: 80 raises it, 75 holds it, 74 clears it.
  if (low) return state ? (x <= release ? 1 : 0) : (x <= limit ? 1 : 0);
  return state ? (x >= release ? 1 : 0) : (x >= limit ? 1 : 0);
}

void ProcessWordAlarms(void* req, int cont) {
  AlarmGroupRt* p = GroupOfReq(req);
  if (!p || p->kind != 1) return;
  AlarmGroupRt& rt = *p;
  if (!cont && !ExecObjAction(req, 2)) {
    rt.busy = 0;
    return;
  }
  Change c;
  const bool perAddr = rt.mode == 1;
  // The addresses this read covers: the entries of a multi-address block, one address, or the
  // whole group as one.
  const bool multi = perAddr && (rt.read.r.desc[dad::kAccess] & dad::ACCESS_GROUP);
  const uint32_t firstEntry = multi ? U32(rt.read.r.desc, dad::kAddress) : 0;
  const uint32_t addrs = multi ? dad::U16(rt.read.r.desc, dad::kCount) : 1;
  // A resumed pass starts at the saved entry; those before it are evaluated and their values
  // copied.
  for (uint32_t a = cont ? rt.stopEntry : 0; a < addrs; ++a) {
    uint16_t first = 0;
    size_t at = 0, words = 0;  // where the address's words lie in the read buffer
    if (multi) {
      const MultiAddrEntry& e = rt.entries[firstEntry + a];  // the block was checked when built
      first = e.alarm;
      // Turns the entry's destination pointer back into an offset, because the packed position is
      // not the alarm's word offset.
      at = size_t(e.data - rt.buf);
      words = dad::U16(e.desc, dad::kCount);
    } else if (perAddr) {
      first = rt.read.first;
      const uint8_t* d = GroupAlarm(rt, first);
      at = d ? 2 * size_t(U16(d, word::kOffset)) : 0;
      words = dad::U16(rt.read.r.desc, dad::kCount);
    }
    const uint8_t* firstDef = perAddr ? GroupAlarm(rt, first) : nullptr;
    // The run of alarms sharing the address: first 4 with 3 sharing covers 4 to 6, limited to the
    // size of the group.
    const uint16_t to = perAddr ? static_cast<uint16_t>(std::min<uint32_t>(
                                      rt.alarms, uint32_t(first) + std::max<uint8_t>(1, firstDef ? firstDef[word::kShared] : 1)))
                                : rt.alarms;
    // Shared addresses compare the value read for their first alarm.
    for (uint16_t k = cont && a == rt.stopEntry ? rt.stopAt : first; k < to; ++k) {
      const uint8_t* def = GroupAlarm(rt, k);
      // After a whole-group read each alarm has its own offset in the buffer; otherwise all alarms
      // of the run use the address's position.
      const size_t vat = perAddr ? at : def ? 2 * size_t(U16(def, word::kOffset)) : 0;
      uint8_t* st = def ? AlarmStatePtr(1, AlarmNumberOf(1, def)) : nullptr;
      if (!def || !st || !ValueFits(def[word::kType], vat, rt.bufSize)) {
        GroupFault(rt, u"an alarm lies outside its group's areas; it is skipped.");
        continue;
      }
      // Word alarms keep no raw level; the old state is the active bit itself. It stays unchanged
      // across a stop, so the resumed pass reaches the same result.
      const int was = LoadAlarmState(st) & ALARM_ST_ACTIVE;
      const int active = EvalWordAlarm(rt.buf + vat, def, was);
      // EvalWordAlarm answers 0 or 1 and the old state is the masked bit, so this comparison
      // relies on ALARM_ST_ACTIVE having the value 1.
      if (active == was) continue;
      if (WantsData(rt, def) && !cont && !rt.dataDone) {
        // Saved before Stop, which may run the resumed pass before it returns.
        rt.stopEntry = static_cast<uint16_t>(a);
        return Stop(rt, k);
      }
      Apply(rt, def, active != 0, GetRtcSeconds(), &c);
    }
    // The values read go to the last-values area for the alarm display: an address's words
    // to the word offset of its first alarm.
    if (perAddr && firstDef) {
      const size_t to8 = 2 * size_t(U16(firstDef, word::kOffset));
      // Both offsets are tested first, so neither subtraction in the length can wrap; the copy is
      // then cut to the shorter of source and destination.
      if (to8 <= rt.stateSize && at <= rt.bufSize)
        std::memcpy(rt.state + to8, rt.buf + at, std::min({2 * words, rt.stateSize - to8, rt.bufSize - at}));
    }
  }
  // Reached only by a pass that was not stopped, so the display values are replaced once per read.
  if (!perAddr) std::memcpy(rt.state, rt.buf, std::min(rt.stateSize, rt.bufSize));
  Finish(rt, c);
}

// Runs once per activation, called from Apply. Popups need a screen or window flag and an alarm
// block that does not switch them off.
void AlarmActions(uint8_t kind, const uint8_t* def, uint32_t time) {
  CountAlarmActivation(kind != 0, AlarmNumberOf(kind, def));
  const uint16_t flags = AlarmFlagsOf(kind, def);
  if ((flags & (ALARM_F_OPEN_SCREEN | ALARM_F_OPEN_WINDOW)) && !(U16(gScan.blk, blk::kOptions) & blk::kOptNoPopups)) {
    PushAlarmPopup(kind, def);
    FillAlarmPopupSlot();
  }
  if (flags & ALARM_F_MAIL) QueueAlarmMail(kind, def, time);
  if (flags & ALARM_F_SOUND) {
    // The new sound is requested only if stopping the current one reports success. A stored repeat
    // of 65535 becomes -1, which plays endlessly; other values pass through unchanged.
    if (StopAlarmSound()) {
      const uint16_t repeat = U16(def, kind ? word::kRepeat : bit::kRepeat);
      PlayAlarmSound(U16(def, kind ? word::kSound : bit::kSound), repeat == 65535 ? -1 : repeat,
                     U16(def, kind ? word::kParam : bit::kParam));
    }
  }
}

// ---- Data words --------------------------------------------------------------------------------------
void IssueAlarmDataRead(AlarmGroupRt* rt) {
  // Bits left from an earlier change would mark old values as freshly read, so the mask starts
  // empty.
  rt->validMask = 0;
  if (rt->dataMultiDesc)
    SendDataMulti(rt, 0, 0);
  else
    SendDataWords(rt, 0);
}

void OnAlarmDataRead(void* req) {
  auto* q = static_cast<AlarmReq*>(req);
  // The reply is recognised by the address of its record, as the multi-address request and the
  // single ones share one message id.
  if (q && q->rt && &q->rt->dataMulti == q && q->rt->dataMultiDesc) {
    AlarmGroupRt* rt = q->rt;
    const size_t n = dad::U16(q->r.desc, dad::kCount);
    // A status below 0x8000 means success. One reply settles all words of its descriptor together,
    // from q->first on.
    if (q->r.st.status < 0x8000)
      for (size_t j = q->first; j < q->first + n && j < rt->dataEntries.size(); ++j)
        rt->validMask = static_cast<uint8_t>(rt->validMask | (1u << j));
    SendDataMulti(rt, q->first + n, rt->dataMultiAt + 1);
    return;
  }
  // A record that is not the group's own request at that index is ignored, so it can neither mark
  // a value valid nor advance the sequence.
  if (!q || !q->rt || q->first >= q->rt->dataReqs.size() || &q->rt->dataReqs[q->first] != q) return;
  AlarmGroupRt* rt = q->rt;
  if (q->r.st.status < 0x8000) rt->validMask = static_cast<uint8_t>(rt->validMask | (1u << q->first));
  SendDataWords(rt, q->first + 1u);
}

// ---- Queries -----------------------------------------------------------------------------------------
bool AlarmActive(uint8_t kind, uint16_t number) {
  const uint8_t* st = AlarmStatePtr(kind, number);
  return st && (LoadAlarmState(st) & ALARM_ST_ACTIVE);
}

bool AnyAlarmActive() {
  for (uint8_t k = 0; k < 2; ++k)
    for (uint16_t n = 0; n < AlarmCount(k); ++n)
      if (AlarmActive(k, n)) return true;
  return false;
}

void UpdateAlarmActiveBit() {
  const uint8_t* b = gScan.blk;
  if (!b || !(U16(b, blk::kOptions) & (blk::kOptBanner | blk::kOptActiveBit))) return;
  // Read, changed and written back, so that the other bits of the system word are kept.
  const uint16_t w = ReadSysWord(SW_ALARM_ACTIVE);
  WriteSysWord(SW_ALARM_ACTIVE, AnyAlarmActive() ? uint16_t(w | 1u) : uint16_t(w & ~1u));
}

bool AnyNotifyGroupAlarmActive() {
  for (uint8_t k = 0; k < 2; ++k)
    for (AlarmGroupRt& rt : gScan.groups[k]) {
      if (!rt.def || !(rt.def[grp::kOptions] & grp::kOptNotify)) continue;
      // Goes through positions in the group but asks for the state by alarm number, as the state
      // bytes are indexed that way.
      for (uint16_t i = 0; i < rt.alarms; ++i)
        if (const uint8_t* d = GroupAlarm(rt, i); d && AlarmActive(k, AlarmNumberOf(k, d))) return true;
    }
  return false;
}

// Returns -1 when the number, its group or the group's definition is not found.
int AlarmCategory(uint8_t kind, uint16_t number) {
  const uint8_t* d = AlarmDefByNumber(kind, number);
  const AlarmGroupRt* rt = d ? AlarmGroup(kind, AlarmGroupOf(kind, d)) : nullptr;
  return rt && rt->def ? rt->def[grp::kCategory] : -1;
}

const uint8_t* AlarmDataWordLabel(uint8_t kind, uint16_t group, uint8_t dataWord, uint16_t lang) {
  // Returns the place of a 4-byte text offset, not the text. With 5 languages, data word 2 in
  // language 1 is entry 11, at byte 44 of the label table.
  const AlarmGroupRt* rt = AlarmGroup(kind, group);
  if (!rt || !rt->def || dataWord >= rt->dataCount || lang >= Languages()) return nullptr;
  // One text offset per data word per language, data word major.
  return ProjectAt(uint64_t(U32(rt->def, grp::kDataLabels)) + 4 * (uint64_t(dataWord) * Languages() + lang), 4);
}

// The pointer refers to the group's own request record and becomes invalid with the next
// InitAlarmScan.
AlarmReq* AlarmDataWordRequest(uint8_t kind, uint16_t group, uint8_t dataWord) {
  AlarmGroupRt* rt = AlarmGroup(kind, group);
  return rt && dataWord < rt->dataReqs.size() ? &rt->dataReqs[dataWord] : nullptr;
}
