#pragma once
// PanelTask's periodic work: object timers with the shared blink phase, touch hold and
// auto-repeat steps, and the buzzer patterns of alarms and of the buzzer-mode message.
#include <cstdint>

// Tick flags handed to OBJM_TICK.
constexpr uint32_t TICK_FLAGS_10MS = 2;
constexpr uint32_t TICK_FLAGS_100MS = 16;
constexpr uint32_t TICK_FLAG_BLINK_OFF = 128;  // the tick that sets the blink phase to 0
constexpr uint32_t TICK_FLAG_BLINK_ON = 256;   // the tick that sets it to 1
constexpr uint32_t TICK_FLAGS_500MS = 32;
constexpr uint32_t TICK_FLAGS_1000MS = 64;

constexpr uint32_t BUZZER_TONE = 2000;

void ProcTimerMsg_PanelTsk(int32_t periodMs);
void SetBuzzerMode(uint16_t mode);
void AlarmBuzzer(void* rec);  // MSG_ALARM_BUZZER: the pattern in the 16-bit word at byte 4
// kind 1: the 100 ms tick, 0: the one-second tick.
void BuzzerPatternStep(int kind);
void ClearBuzzerMode();
// TouchBeep's part: the alarm pattern stops at the next touch.
void ClearAlarmBuzzer();

// The buzzer: "BUZ1:", else "WAV1:"; 0, or -1 when neither opens. The tone is always 2000.
int Beep(uint32_t ignored, uint32_t ms);
