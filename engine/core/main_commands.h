#pragma once
// The command handlers behind MainTask's and PanelTask's dispatchers (the ids they do not list
// themselves), MainTask's periodic logger work, and the object-event completion.
#include <cstdint>

// MainTask: replies of alarm, logger, record-table and DLL-task requests; unknown ids are
// dropped without freeing (their senders own static records).
void ExecMainCommand(void* msg);
void OnDllFileRequestReply(void* rec);
// PanelTask: id 6 (object-event reply) and id 9 (station-state note); others ignored.
void ExecPanelCommand(void* msg);
void ExecObjEventReply(void* rec);
void LogStationState(void* rec);
void ExecObjActionReply(void* rec);
// MainTask's one-second logger work, by the clock words.
void PeriodicLogWork();

// Object types whose object-event reply the core completes.
constexpr uint16_t OBJ_XY_PLOT = 44, OBJ_LINE_CHART = 45, OBJ_HIST_DATA_TABLE = 50, OBJ_TREND_GRAPH = 52,
                   OBJ_HIST_RADAR = 79;

// The core's part installed on the seams: MainTask's command handler and logger work, and
// PanelTask's command handler.
void InstallMainCommandSeams();
void InstallPanelCommandSeams();

// What the objects do with their reply (the object subsystems; weak until they land): 1 when
// the object redrew its area itself.
struct ScrRec;
int ObjEventReplyAction(ScrRec* r, uint16_t index, int ok);

// The logger steps PeriodicLogWork takes (the logging subsystem's; replaceable for a test).
struct PeriodicLogSteps {
  void (*tickDataLoggers)(int mode);
  void (*scanAlarms)();
  void (*stepRecTab)();
  void (*triggerRecTab)();
  void (*markDlExportsDue)();
  void (*runDueLogExport)();
};
PeriodicLogSteps& LogSteps();
