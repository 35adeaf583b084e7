#pragma once
// The twelve macro timers, the CRC engine of the CRC commands and the time and date checks of
// the system commands.
#include <cstddef>
#include <cstdint>

// Timers: a record of four 16-bit cells (seven for kind 3) in macro-addressed memory; `cells`
// is the number of cells left in its area, which a tick never writes past.
void StartMacroTimer(int n, uint16_t* record, size_t cells);
void StopMacroTimer(int n);
int TestMacroTimerExpired(int n);
void TickMacroTimer(int n);
void TickMacroTimers();
void TickMacroTimersByFlags(uint32_t flags);
void TickMacroTimers0to7();
int MacroTimerActive(int n);
void RotateBitsInField(uint16_t* field);
// Stops every timer whose record lies in the area (a macro's local words before they are freed).
void StopMacroTimersIn(const void* area, size_t bytes);
// MacroTask's end: every slot free and the multimedia timer stopped when it was started.
void StopMacroTimersAtExit();
// Opcodes 205-207 into the table.
void InstallTimerCommands();

// CRC: the eight-word parameter block and the computations over the low bytes of words.
void SetupCrc(const uint16_t block[8]);
uint8_t CalcCrc8(const uint16_t* data, size_t n);
uint16_t CalcCrc16(const uint16_t* data, size_t n);
void BuildCrc8Table(uint8_t poly);
void BuildCrc8TableReflected(uint8_t poly);
void BuildCrc16Table(uint16_t poly);
void BuildCrc16TableReflected(uint16_t poly);

// Time and date checks on the system words, result in word 104.
int CompareTimePair();
void CheckTimePair();
void FindTimePairEntry();
void CheckDateReached();
