// Senders and routing of device requests: link 0 runs at once on the panel's own memory, a
// PLC link's requests go to the queue of the task that serves that link.
#include "engine/core/req_routing.h"

#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/main_task.h"
#include "engine/core/main_task_tick.h"
#include "engine/core/msg_post.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/logging/alarm_scan.h"
#include "msg_id.h"
#include "multi_addr.h"
#include "platform/time.h"

namespace {

constexpr uint16_t kListPopupScreen = 8013;
constexpr uint32_t kRetryMs = 50;
constexpr uint32_t kMomentaryHoldMs = 200;

ReqSlot* Rec(void* rec) { return static_cast<ReqSlot*>(rec); }
const uint8_t* DescOf(void* rec) { return Rec(rec)->desc; }

// One post without a box: a full queue is the caller's to retry.
bool TryPost(int queue, void* rec) {
  if (queue < 0 || queue >= TASK_SLOT_COUNT || !KernelServices.postMsg || !KernelServices.msgQueues) return false;
  return KernelServices.postMsg(KernelServices.msgQueues[queue], rec) == KN_POST_STORED;
}

bool PostTimes(int queue, void* rec, int times) {
  for (int i = 0; i < times; ++i) {
    if (TryPost(queue, rec)) return true;
    if (i + 1 < times) PostSleep(kRetryMs);
  }
  return false;
}

// Status 0 or 0x8000 after a local execution; room bounds a record that is not a pool slot.
int ExecLocalWithStatus(void* rec, size_t room = 0) {
  const int ok = ExecLocalDeviceRequestIn(rec, room);
  Rec(rec)->st.status = ok ? REQ_STATUS_OK : REQ_STATUS_FAILED;
  return ok;
}

int ReplyTask(void* rec) { return DescOf(rec)[dad::kReplyTask]; }

// Station check: a link with a station status table takes requests only for stations whose
// byte has bit 6.
bool StationTakesRequests(const uint8_t* desc) {
  if (!StationStatusByte(desc[dad::kLink], 0)) return true;  // no station table: no check
  const uint8_t* st = DescStationByte(desc);
  return st && (*st & STATION_TAKES_REQUESTS);
}

}  // namespace

const uint8_t* ScrDesc(const ScrRec* r, uint32_t n) {
  if (!r || !r->devAddrDescs || !r->config) return nullptr;
  const ProjectMem& m = CurrentProjectMem();
  const uint8_t* body = m.Body().data();
  const uint8_t* desc = r->devAddrDescs;
  if (!body || desc < body) return nullptr;
  const uint64_t at = uint64_t(desc - body) + dad::kSize * uint64_t(n);
  return at + dad::kSize <= m.Body().size() ? body + at : nullptr;
}

namespace {

uint16_t TriggerOfDesc(const ScrRec* r, uint32_t n) {
  if (!r->descTrigIndex) return NO_ENTRY;
  uint16_t t;
  std::memcpy(&t, r->descTrigIndex + 2 * size_t(n), 2);
  return t < r->triggerCount ? t : NO_ENTRY;
}

void ReportToObj(ScrRec* r, uint16_t objIndex, ReqSlot* slot) {
  if (r && objIndex < r->objCount && r->objs) ObjOnReply(r->objs[objIndex].config, slot);
}

void ReReadTrigger(ScrRec* r, uint32_t dataIndex, uint32_t flags, const uint8_t* desc) {
  if ((flags & REQ_FLAG_NO_REREAD) || (desc[dad::kOptions] & dad::OPTION_NO_REREAD) || r->number == kListPopupScreen)
    return;
  const uint16_t t = TriggerOfDesc(r, dataIndex);
  if (t != NO_ENTRY) ReReadScrTrigger(r, t);
}

bool IsWriteAction(uint8_t action) { return action == REQ_ACTION_WRITE || action == REQ_ACTION_WRITE_ALT; }

// The common part of SendDeviceRequest and SendDescRequest once the slot is filled.
int SendFilled(ScrRec* r, uint32_t dataIndex, uint32_t flags, ReqSlot* slot) {
  const uint8_t* desc = slot->desc;
  const bool report = flags & REQ_FLAG_REPORT;
  const bool local = desc[dad::kLink] == 0;
  if (IsWriteAction(desc[dad::kAction])) {
    slot->msgId = MSG_WRITE;
    slot->tick = plat::GetTickCount();
    // A plain write has no delay and starts in its first phase, whatever a reused slot held.
    slot->holdMs = 0;
    slot->fl.phase = 0;
    if (local) {
      if (report) ReportToObj(r, slot->obj.objIndex, slot);
      ExecLocalWithStatus(slot);
      PostMsgRetry(PANEL_TASK_ID, slot, kRetryMs);
      return 1;
    }
    if (!SendLinkRequest(slot, slot->fl.dataSize)) {
      FreeReqSlot(slot);
      return 0;
    }
    if (report) ReportToObj(r, slot->obj.objIndex, slot);
    return 1;
  }
  slot->msgId = MSG_READ;
  if (local) {
    if (report) ReportToObj(r, slot->obj.objIndex, slot);
    ExecLocalWithStatus(slot);
    FreeReqSlot(slot);
    return 1;
  }
  if (!SendLinkRequest(slot, slot->fl.dataSize)) {
    FreeReqSlot(slot);
    return 0;
  }
  if (report) ReportToObj(r, slot->obj.objIndex, slot);
  if (r) ReReadTrigger(r, dataIndex, flags, desc);
  return 1;
}

}  // namespace

// ---- Link enable bits -------------------------------------------------------------------------------
int TestSysBit(unsigned link) { return GetLinkEnableBit(link) ? 1 : 0; }
void SetSysBit(unsigned link) { SetLinkEnableBit(link, true); }
void ClearSysBit(unsigned link) { SetLinkEnableBit(link, false); }

// ---- Senders ------------------------------------------------------------------------------------------
namespace {
// The sender's fields of a slot; false (the slot freed) when there is no address.
bool FillSlot(ReqSlot* slot, const uint8_t* desc, uint8_t screenSlot, uint32_t flags, uint16_t screen,
              uint16_t objIndex) {
  if (!slot) return false;
  if (!desc) {
    FreeReqSlot(slot);
    return false;
  }
  slot->desc = desc;
  slot->st.screenSlot = screenSlot;
  slot->fl.flags = static_cast<uint8_t>(flags);
  slot->obj.screen = screen;
  slot->obj.objIndex = objIndex;
  return true;
}
}  // namespace

int SendDeviceRequest(ScrRec* r, uint32_t dataIndex, uint32_t flags, ReqSlot* slot, uint16_t objIndex) {
  const bool report = flags & REQ_FLAG_REPORT;
  if (!r) return FreeReqSlot(slot), 0;
  if (!FillSlot(slot, ScrDesc(r, dataIndex), r->slot, flags, report ? r->number : REQ_NO_SCREEN,
                      report ? objIndex : REQ_NO_OBJECT))
    return 0;
  return SendFilled(r, dataIndex, flags, slot);
}

int SendDescRequest(const uint8_t* desc, uint32_t flags, ReqSlot* slot, uint16_t screen, uint16_t objIndex) {
  if (!FillSlot(slot, desc, 0, flags, screen, objIndex)) return 0;
  // No screen record here: the object report goes through the open screen of that number.
  ScrRec* r = nullptr;
  if (flags & REQ_FLAG_REPORT)
    for (int s = 0; s < SCR_REC_COUNT && !r; ++s)
      if (ScrRec* c = GetScrRecBySlot(s); c && c->number == screen) r = c;
  return SendFilled(r, 0, flags | REQ_FLAG_NO_REREAD, slot);
}

int ReadObjDeviceNow(ScrRec* r, uint32_t dataIndex, ReqSlot* slot) {
  if (!r) return FreeReqSlot(slot), 0;
  if (!FillSlot(slot, ScrDesc(r, dataIndex), r->slot, 0, REQ_NO_SCREEN, REQ_NO_OBJECT)) return 0;
  const uint8_t* desc = slot->desc;
  slot->msgId = MSG_READ;
  if (desc[dad::kLink] != 0) {
    if (!SendLinkRequest(slot, slot->fl.dataSize)) {
      FreeReqSlot(slot);
      return 0;
    }
    ReReadTrigger(r, dataIndex, 0, desc);
    return 1;
  }
  ExecLocalWithStatus(slot);
  FreeReqSlot(slot);
  if (r->number != kListPopupScreen)
    if (const uint16_t t = TriggerOfDesc(r, dataIndex); t != NO_ENTRY) ReadScrTriggerNow(r, t);
  return 1;
}

int IsDataLinkOk(ScrRec* r, uint32_t dataIndex) {
  const uint8_t* desc = ScrDesc(r, dataIndex);
  if (!desc) return 0;
  const unsigned link = desc[dad::kLink];
  if (link == 0) return 1;
  return LoadSysWordShared(LinkStatusWord(link)) == 0 ? 1 : 0;
}

int SendWriteAction(const uint8_t* desc, uint32_t value, uint32_t packed) {
  if (!desc) return 0;
  ReqSlot* s = AllocReqSlotAddr(4);
  if (!s) return 0;
  s->desc = desc;
  s->data[0] = static_cast<uint8_t>(value);
  if (packed & 0xFF) {
    s->st.dataType = static_cast<uint8_t>(packed);
    s->limit = value;
    s->operand = (packed >> 8) & 0xFF;
  }
  const uint8_t action = desc[dad::kAction];
  if (action == REQ_ACTION_MOMENTARY || action == REQ_ACTION_WRITE_ALT) {
    s->msgId = MSG_TIMED_WRITE;
    s->fl.phase = 0;
    s->tick = plat::GetTickCount();
    s->holdMs = kMomentaryHoldMs;
    s->fl.flags = 0;
  } else {
    s->msgId = MSG_OBJ_ACTION;
  }
  if (desc[dad::kLink] == 0) {
    s->st.status = WriteLocalDevice(s) ? REQ_STATUS_OK : REQ_STATUS_FAILED;
    PostMsgRetry(PANEL_TASK_ID, s, kRetryMs);
    return 1;
  }
  if (!SendLinkRequest(s, s->fl.dataSize)) {
    FreeReqSlot(s);
    return 0;
  }
  return 1;
}

// ---- Routing -------------------------------------------------------------------------------------------
int SendLinkRequest(void* rec, size_t room, uint32_t step, uint16_t words) {
  if (!rec || !DescOf(rec)) return 0;
  if (words) {
    // The next recipe chunk: the owner's own address record moves on.
    auto* d = const_cast<uint8_t*>(DescOf(rec));
    dad::SetU32(d, dad::kAddress, dad::U32(d, dad::kAddress) + step);
    dad::SetU16(d, dad::kCount, words);
  }
  const uint8_t* desc = DescOf(rec);
  const unsigned link = desc[dad::kLink];
  if (link == 0) {
    ExecLocalWithStatus(rec, room);
    return TryPost(ReplyTask(rec), rec) ? 1 : 0;
  }
  const int task = LinkTaskOf(link);
  if (task < 0 || !TestSysBit(link) || !StationTakesRequests(desc)) return 0;
  return PostTimes(task, rec, 3) ? 1 : 0;
}

int RouteRequest(void* rec, size_t room) {
  if (!rec || !DescOf(rec)) return 0;
  const unsigned link = DescOf(rec)[dad::kLink];
  if (link != 0) {
    const int task = LinkTaskOf(link);
    if (task < 0 || !TestSysBit(link)) return 0;
    return PostTimes(task, rec, 10) ? 1 : 0;
  }
  ExecLocalWithStatus(rec, room);
  switch (Rec(rec)->msgId) {
    case MSG_READ:
      ExecObjAction(rec, 2);
      FreeReqSlot(Rec(rec));
      return 1;
    case MSG_LOGGER_READ: OnDlRead(rec); return 1;
    case MSG_LOGGER_FULL_NOTICE: OnDlFullNoticeDone(rec); return 1;
    case MSG_BIT_ALARM_READ: ProcessBitAlarms(rec, 0); return 1;
    case MSG_WORD_ALARM_READ: ProcessWordAlarms(rec, 0); return 1;
    case MSG_ALARM_DATA_READ: OnAlarmDataRead(rec); return 1;
    case MSG_RECTAB_CMD: ProcRecTabCmd(rec); return 1;
    default: return TryPost(ReplyTask(rec), rec) ? 1 : 0;
  }
}

int PostRequestToLinkTask(void* rec, size_t room) {
  if (!rec || !DescOf(rec)) return 0;
  const unsigned link = DescOf(rec)[dad::kLink];
  if (link == 0) {
    ExecLocalWithStatus(rec, room);
    return TryPost(ReplyTask(rec), rec) ? 1 : 0;
  }
  const int task = LinkTaskOf(link);
  if (task < 0 || !TestSysBit(link)) return 0;
  return TryPost(task, rec) ? 1 : 0;
}

// ---- Local execution --------------------------------------------------------------------------------
int ExecLocalDeviceRequestIn(void* rec, size_t capacity) {
  if (!rec) return 0;
  ReqSlot* r = Rec(rec);
  if (!r->desc || !r->data) return 0;
  const uint8_t access = r->desc[dad::kAccess];
  if (access & dad::ACCESS_GROUP) {
    // A multi-address read: each entry reads its own address into its own place, which the
    // owner sized from that address when it built the entries.
    if (!(access & dad::ACCESS_READ) || (access & dad::ACCESS_WRITE)) return 0;
    const auto* e = reinterpret_cast<const MultiAddrEntry*>(r->data);
    for (uint16_t i = 0, n = dad::U16(r->desc, dad::kCount); i < n; ++i) {
      if (!e[i].desc || !e[i].data) return 0;
      if (!ReadLocalDevice({e[i].desc, e[i].data, 2 * size_t(dad::U16(e[i].desc, dad::kCount)), nullptr, REQ_NO_SCREEN}))
        return 0;
    }
    return 1;
  }
  const LocalReq q = LocalReqOf(rec, capacity);
  if ((access & dad::ACCESS_READ) && !ReadLocalDevice(q)) return 0;
  if ((access & dad::ACCESS_READ) && (access & dad::ACCESS_WRITE)) {
    const uint8_t action = r->desc[dad::kAction];
    if (action == REQ_ACTION_TOGGLE) {
      if (q.capacity >= 1) r->data[0] ^= 1;
    } else if (IsReqPoolSlot(rec)) {
      // Only a pool slot is known to carry a value-action word; its data has room for any
      // cell the action touches (16 inline bytes or the shared buffer).
      if (r->valueAction) r->valueAction(action, r->st.dataType, r->data, r->operand, r->limit);
    }
  }
  if (access & dad::ACCESS_WRITE) return WriteLocalDevice(q);
  return 1;
}

int ExecLocalDeviceRequest(void* rec) { return ExecLocalDeviceRequestIn(rec, SIZE_MAX); }

uint16_t* ResolveDeviceAddress(const uint8_t* desc) {
  if (!desc) return nullptr;
  const uint16_t modifier = static_cast<uint16_t>(desc[dad::kBlock] << 8);
  return GetMcrOperandWordPtr(static_cast<uint8_t>(dad::U16(desc, dad::kDevType)), modifier,
                              dad::U32(desc, dad::kAddress) & 0xFFFF);
}

// ---- Login and logout notices -----------------------------------------------------------------------
namespace {
struct UserNotice {
  ReqSlot req;
  uint16_t value;
  bool prepared;
  uint8_t inFlight;
};
UserNotice notices[2];  // 0 logout, 1 login
constexpr size_t kSsUserFlags = 1656, kSsLoginAddr = 2084, kSsLogoutAddr = 2132;
}  // namespace

void PrepareUserNotices(const uint8_t* ss) {
  for (UserNotice& n : notices) n = UserNotice{};
  if (!ss) return;
  const uint8_t flags = ss[kSsUserFlags];
  const struct { int which; uint8_t bit; size_t at; } kinds[] = {{1, 0x08, kSsLoginAddr}, {0, 0x10, kSsLogoutAddr}};
  for (const auto& k : kinds) {
    if (!(flags & k.bit)) continue;
    UserNotice& n = notices[k.which];
    n.req.msgId = MSG_USER_NOTICE;
    n.req.desc = ss + k.at;
    n.value = 1;
    n.req.data = reinterpret_cast<uint8_t*>(&n.value);
    n.prepared = true;
  }
}

void SendUserNotice(bool login) {
  UserNotice& n = notices[login ? 1 : 0];
  if (!n.prepared) return;
  n.value = 1;
  n.req.st.status = 0;
  SendLinkRequest(&n.req, sizeof n.value);
}

// ---- Seams ---------------------------------------------------------------------------------------------
namespace {
intptr_t PanelServe(PanelSeam which, void* rec, intptr_t, intptr_t, intptr_t) {
  switch (which) {
    case PS_EXEC_LOCAL_DEVICE_REQUEST: return ExecLocalDeviceRequest(rec);
    case PS_RCP_CHANGED: OnRcpChanged(rec); return 0;
    default: return 0;
  }
}
intptr_t MainServe(MainSeam which, void* rec, intptr_t a, intptr_t b) {
  switch (which) {
    case MS_SEND_LINK_REQUEST: return SendLinkRequest(rec, static_cast<size_t>(a));
    // A chunk moves exactly the words it names, into the part of the buffer its owner set.
    case MS_SEND_RCP_CHUNK:
      return SendLinkRequest(rec, 2 * size_t(static_cast<uint16_t>(b)), static_cast<uint32_t>(a), static_cast<uint16_t>(b));
    case MS_LINK_OF_REQUEST: return rec && DescOf(rec) ? DescOf(rec)[dad::kLink] : 0;
    default: return 0;
  }
}
}  // namespace

void InstallRequestSeams() {
  SetPanelSeam(PS_EXEC_LOCAL_DEVICE_REQUEST, PanelServe);
  SetPanelSeam(PS_RCP_CHANGED, PanelServe);
  SetMainSeam(MS_SEND_LINK_REQUEST, MainServe);
  SetMainSeam(MS_SEND_RCP_CHUNK, MainServe);
  SetMainSeam(MS_LINK_OF_REQUEST, MainServe);
  InstallCompletionSeams();
}

// Links of kind 1 name the station by its index (byte 40), the others by the station word.
uint8_t* DescStationByte(const uint8_t* desc) {
  const unsigned link = desc[dad::kLink];
  if (!StationStatusByte(link, 0)) return nullptr;
  const LinkRuntime* lr = link <= EngineLinkCount ? PtrTable.Link(link - 1) : nullptr;
  return lr && lr->w0.linkKind == 1 ? StationStatusByte(link, desc[dad::kStationIndex]) : GetStationStatusAddr(desc);
}
