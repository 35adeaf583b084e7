// The logging subsystem's part of MainTask's start: the logs in their order, the operation
// log's start events, and the seconds run that the minute tick keeps for the power-off event.
#include "engine/core/main_task_tick.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/neighbours.h"
#include "engine/core/engine_state.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/alarm_scan.h"
#include "engine/logging/data_logger.h"
#include "engine/core/sys_area.h"
#include "engine/logging/log_export_sched.h"
#include "engine/logging/log_ring.h"
#include "engine/logging/op_log.h"
#include "log_records.h"

namespace {

intptr_t OpTimeEnabled(MainSeam, void*, intptr_t, intptr_t) {
  const OpLogState& op = OpLog();
  return op.ring.on() && op.block && (op.block[logrec::opblock::kOptions] & logrec::opblock::kOptLogPowerOff) ? 1 : 0;
}

// Every fast tick (the once-a-second work is MainTask's PeriodicLogWork).
intptr_t LogWorkSeam(MainSeam which, void*, intptr_t, intptr_t) {
  if (which == MS_SCAN_ALARMS_TIMED) ScanAlarmsTimed();
  if (which == MS_TICK_DATA_LOGGERS_MODE3) TickDataLoggersMode3();
  return 0;
}

}  // namespace

void InitLogsForRun(int clear, int clearOpLog) {
  SetUpFramMirror();
  const int opClear = clear || clearOpLog ? 1 : 0;
  InitOpLogger(opClear);
  InitDataLogger(clear);
  BuildLoggerIndexMap();  // DlIdMap from the loggers just read
  InitAlarmLogger(clear);
  ResetLogExportStates();
  BindEngineLoggedData();
  InitAlarmScan();
  // A timed bit-alarm group needs MainTask's 100 ms tick, as a fast data logger does.
  if (AlarmFastTick()) PtrTable.slot[PPT_TICK100_FLAG] |= 1;
  LogOpStartEvents(opClear);
  SetMainSeam(MS_OP_TIME_ENABLED, OpTimeEnabled);
  SetMainSeam(MS_SCAN_ALARMS_TIMED, LogWorkSeam);
  SetMainSeam(MS_TICK_DATA_LOGGERS_MODE3, LogWorkSeam);
}
