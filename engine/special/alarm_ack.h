#pragma once
// The single acknowledgement request to MainTask (MSG_ACK_ALARMS) that function keys and the
// alarm display's acknowledge window post. PanelTask.
#include <cstdint>

#include "engine/logging/alarm_notify.h"

// level 0: the one alarm (kind, definition); 1..8: the alarms below that level.
void PostAckAlarmsReq(uint8_t level, uint8_t kind, const uint8_t* def);
// The record itself (MainTask clears its busy byte when done).
AlarmAckReq& AckAlarmsReqRecord();
