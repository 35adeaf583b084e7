// Where the access functions find the engine's logged records.
#include "engine/history/access/logged_data.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/data_sets.h"
#include "engine/logging/op_log.h"

namespace {
LoggedDataSrc gSrc;
}  // namespace

LoggedDataSrc& LoggedDataSources() { return gSrc; }

// The data loggers bind their definitions, states and run-time records at their start.
void BindEngineLoggedData() {
  gSrc.alarmRing = &AlarmLog().ring;
  gSrc.alarmAppendCount = &AlarmLog().count;
  gSrc.opRing = &OpLog().ring;
  gSrc.dataSets = DataSetTable;
}
