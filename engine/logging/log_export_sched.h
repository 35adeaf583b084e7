#pragma once
// The scheduled log exports: once a minute MainTask marks the logs whose export period has
// ended, and every third second it hands one due export to PanelTask as the panel action.
#include <cstdint>

// 1 when the panel clock stands on a boundary of the ExportPeriod code.
int IsExportPeriodBoundary(uint32_t code, uint32_t stampKind, int dailyFile);
// MainTask: at second 00 of every minute and at 23:59:59.
void MarkDlExportsDue();
// MainTask: every third second.
void RunDueLogExport();
// Fills and posts the panel action; 0 posted, -1 pending or refused by the queue. pathSource is
// the DevAddrDesc of a name in panel memory (used with option bit 2).
int PostScheduledExport(uint16_t kind, uint32_t number, uint8_t* state, uint32_t* marker, uint32_t textOffset,
                        uint8_t stampKind, uint8_t textFormat, const uint8_t* pathSource, uint8_t options,
                        uint8_t* markerByte);

// The volatile export state of the system settings' scheduled file action (kind 51).
uint8_t& SysExportState();
// The engine core's flag that lets the system file action go out (null: never).
void SetSysExportFlag(const uint8_t* flag);
// The start: the volatile export states of the alarm log, the operation log and the system file
// action back to 0, the hand-over order from its beginning.
void ResetLogExportStates();
