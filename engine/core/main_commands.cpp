// MainTask's and PanelTask's command handlers: the replies their dispatchers do not list, the
// station-state notes, the object-event completion and MainTask's once-a-second logger work.
#include "engine/core/main_commands.h"

#include <atomic>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/main_task_tick.h"
#include "engine/core/msg_post.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/history/tables/hist_data_table.h"
#include "engine/history/trend/trend_graph.h"
#include "engine/logging/alarm_display.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/alarm_notify.h"
#include "engine/logging/alarm_scan.h"
#include "engine/logging/data_logger.h"
#include "engine/logging/op_log.h"
#include "engine/objects/picture_viewer.h"
#include "engine/objects/plots.h"
#include "engine/objects/rec_tab.h"
#include "msg_id.h"

// The log-export steps (their owner's; weak stand-ins in neighbours.cpp).
void MarkDlExportsDue();
void RunDueLogExport();

namespace {

PeriodicLogSteps gSteps{TickDataLoggers, ScanAlarms, StepRecTab, CheckRecTabSpecialDay, MarkDlExportsDue,
                        RunDueLogExport};

void ClearFlagAt(void* p, size_t b) {
  if (p) StoreMsgFlag(p, b, 0);
}

// The station-state texts, counted 16-bit strings with their length word.
constexpr const char16_t* kStationTexts[4] = {u"(Disabled)", u"(Enabled)", u"(OK)", u"(Failed)"};

bool IsRefreshType(uint16_t t) { return t == OBJ_HIST_DATA_TABLE || t == OBJ_TREND_GRAPH || t == OBJ_ALARM_DISPLAY; }

intptr_t MainServe(MainSeam which, void* rec, intptr_t, intptr_t) {
  if (which == MS_EXEC_MAIN_COMMAND)
    ExecMainCommand(rec);
  else if (which == MS_PERIODIC_LOG_WORK)
    PeriodicLogWork();
  return 0;
}

intptr_t PanelServe(PanelSeam which, void* rec, intptr_t, intptr_t, intptr_t) {
  if (!rec) return 0;
  if (which == PS_EXEC_PANEL_COMMAND)
    ExecPanelCommand(rec);
  else if (which == PS_EXEC_PANEL_COMMAND_9)
    LogStationState(rec);
  return 0;
}

}  // namespace

PeriodicLogSteps& LogSteps() { return gSteps; }

void ExecMainCommand(void* msg) {
  if (!msg) return;
  switch (MsgIdOf(msg)) {
    case MSG_READ:
      ExecObjAction(msg, 1);  // MainTask opens no window: a failure goes to PanelTask
      FreeReqSlot(static_cast<ReqSlot*>(msg));
      break;
    case MSG_LOGGER_READ: OnDlRead(msg); break;
    case MSG_LOGGER_FULL_NOTICE: OnDlFullNoticeDone(msg); break;
    case MSG_BIT_ALARM_READ: ProcessBitAlarms(msg, 0); break;
    case MSG_WORD_ALARM_READ: ProcessWordAlarms(msg, 0); break;
    case MSG_ALARM_NOTIFY_DONE: OnAlarmNotifyDone(msg); break;
    case MSG_RESET_ALARM_LOG: ResetAlarmLog(static_cast<uint32_t>(MsgWord(msg, 1))); break;
    case MSG_CLEAR_ALARM_COUNTS: ClearAlarmCounts(); break;
    case MSG_ACK_ALARMS: AckAlarms(msg); break;
    case MSG_LOGGER_LOAD: LoadDlRecords(msg); break;
    case MSG_ALARM_GROUP_READ: OnAlarmDataRead(msg); break;
    case MSG_RECTAB_CMD: ProcRecTabCmd(msg); break;
    case MSG_RECTAB_169: OnRecTabMacroDone(msg); break;
    case MSG_REQ_DONE_184: ClearFlagAt(reinterpret_cast<void*>(MsgWord(msg, 2)), 19); break;
    case MSG_DLL_FILE_REQUEST: OnDllFileRequestReply(msg); break;
    case MSG_REQ_DONE_227: StoreMsgFlag(msg, 5, 0); break;
    default: break;
  }
}

void OnDllFileRequestReply(void* rec) {
  auto* req = reinterpret_cast<void*>(MsgWord(rec, 1));
  if (!req || MsgIdOf(req) != MSG_FILE_REQUEST) return;
  switch (MsgWord(req, 2)) {
    case 3:
      if (KernelServices.freeMem) KernelServices.freeMem(req);
      break;
    case 36: OnRcpFileReqDone(rec); break;
    default: break;  // kind 35 and the others: the requester keeps its record
  }
}

void ExecPanelCommand(void* msg) {
  switch (MsgIdOf(msg)) {
    case MSG_OBJ_EVENT:
      RemovePanelState();
      ExecObjEventReply(msg);
      break;
    case MSG_LOG_OPERATION: LogStationState(msg); break;
    default: break;
  }
}

void ExecObjEventReply(void* rec) {
  auto* e = static_cast<ObjEventRec*>(rec);
  const int ok = ExecObjAction(rec, 0);
  // A reply after a screen change names a slot that shows another screen now: it acts on
  // nothing there.
  ScrRec* r = e->slot < SCR_REC_COUNT ? GetScrRecBySlot(e->slot) : nullptr;
  if (!r || r->number == 0 || r->number != e->scr || e->arg >= r->objCount || !r->objs) return;
  const ObjEntry& o = r->objs[e->arg];
  ScrRec* saved = GetCurScrRec();
  SetCurScrRec(r);
  // The filter blocks: the object's own part (trigger reset, rebuild, redraw; a failed read
  // is asked for again).
  const int redrewArea = o.type == OBJ_ALARM_DISPLAY ? AlarmDisplayFilterReply(r, o.config, o.state, ok)
                         : o.type == OBJ_TREND_GRAPH ? TrendGraphFilterReply(r, o.config, o.state, ok)
                         : o.type == OBJ_HIST_DATA_TABLE ? HistDataTableFilterReply(r, o.config, o.state, ok)
                         : o.type == OBJ_XY_PLOT || o.type == OBJ_LINE_CHART ? PlotBlockArrived(r, o.config, o.state, ok)
                         : o.type == OBJ_PICTURE_VIEWER ? PictureViewerNameRead(o.config, o.state, ok)
                                                     : ObjEventReplyAction(r, e->arg, ok);
  if (ok) {
    const bool plot = o.type == OBJ_XY_PLOT || o.type == OBJ_LINE_CHART;
    if ((plot && !redrewArea) || IsRefreshType(o.type)) ApplyRedrawKind(8, e->arg, &o, 0);
  }
  SetCurScrRec(saved);
}

void LogStationState(void* rec) {
  if (MsgByte(rec, 4) == 0) {
    const uint8_t index = MsgByte(rec, 6);
    if (index < 4) {
      const uint8_t link = MsgByte(rec, 8);
      const uint16_t station = MsgU16(rec, 10);
      const uint16_t identity =
          station < 65535 ? static_cast<uint16_t>(station | link << 8) : static_cast<uint16_t>(link << 8);
      const std::u16string_view text = kStationTexts[index];
      uint16_t data[16] = {static_cast<uint16_t>(text.size())};
      std::memcpy(data + 1, text.data(), text.size() * 2);
      LogOperation(0x8000, identity, static_cast<uint32_t>((text.size() + 1) * 2), data, 0);
    }
  }
  StoreMsgFlag(rec, 7, 0);
}

void ExecObjActionReply(void* rec) { ExecObjAction(rec, 0); }

// An object event executed on the panel's own memory completes as its reply would.
void CompleteLocalObjRequest(void* rec) {
  if (rec) ExecObjEventReply(rec);
}

void PeriodicLogWork() {
  const uint16_t s = ReadSysWord(SW_SECOND), m = ReadSysWord(SW_MINUTE), h = ReadSysWord(SW_HOUR);
  gSteps.tickDataLoggers(0);
  gSteps.scanAlarms();
  gSteps.stepRecTab();
  if (s == 0) {
    gSteps.tickDataLoggers(2);
    gSteps.markDlExportsDue();
    if (m == 0 && h == 0) gSteps.triggerRecTab();
  }
  if (h == 23 && m == 59 && s == 59) gSteps.markDlExportsDue();
  if (s % 3 == 0) gSteps.runDueLogExport();
}

void InstallMainCommandSeams() {
  SetMainSeam(MS_EXEC_MAIN_COMMAND, MainServe);
  SetMainSeam(MS_PERIODIC_LOG_WORK, MainServe);
}

void InstallPanelCommandSeams() {
  SetPanelSeam(PS_EXEC_PANEL_COMMAND, PanelServe);
  SetPanelSeam(PS_EXEC_PANEL_COMMAND_9, PanelServe);
}
