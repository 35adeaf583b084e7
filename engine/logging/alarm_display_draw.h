#pragma once
// The alarm display's drawing, blink and moving-sign ticks, touches, scroll commands and bound
// scroll bars, and the two functions of the built-in acknowledge window 8048. PanelTask.
#include <cstdint>
#include <string>

// The alarm a row release offered for acknowledgement (one for the panel engine).
struct PendingAckCtx {
  uint8_t kind = 0;  // 0 bit alarm, 1 word alarm
  uint16_t number = 0;
  const uint8_t* def = nullptr;
  uint8_t* rec = nullptr;  // the alarm-log record touched; null from the active list
  const uint8_t* display = nullptr;  // the offering display's configuration (its fonts)
};
PendingAckCtx& PendingAck();

void Draw_AlarmDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Tick_AlarmDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchDown_AlarmDisplay(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_AlarmDisplay(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Scroll_AlarmDisplay(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t value);
void BindScrollBar_AlarmDisplay(const uint8_t* barCfg, uint8_t* barState);
int32_t SyncScrollBar_AlarmDisplay(const uint8_t* cfg, uint8_t* state);

// The list position drawn in row `row`, -1 when the row has no entry.
int32_t AlarmDisplayRowEntry(const uint8_t* cfg, uint8_t* state, int32_t row);
int HasBlinkingRow(const uint8_t* cfg, uint8_t* state);

// The acknowledge window: its alarm-text box and its button (system command 28725).
void DrawCurAlarmText(uint16_t lang, const int32_t rect[4], uint16_t colour);
void PostAlarmDisplayReq();

// The data values of an alarm-log record drawn from x: "(", label and value per shown data word,
// ")". levelColour -1 takes the record's event colour. Gives the x after the last piece.
int32_t DrawAlarmDataValues(const uint8_t* cfg, const uint8_t* state, const uint8_t* rec, int32_t x, int32_t y,
                            int32_t levelColour);
// The first acknowledgement and recovery of the trigger record `from` of the log, before the
// alarm's next trigger. Gives bit 0 for an acknowledgement found, bit 1 for a recovery.
int FindAlarmFollowUps(uint32_t logId, uint32_t from, const uint8_t* rec, uint8_t** ack, uint8_t** recovery);

// Tests: every text the display draws as a point text (the message as "#" + its string-table
// index), with its screen-relative place and colour. Null stops it.
using AlarmTextSpyFn = void (*)(int32_t x, int32_t y, const std::u16string& text, uint16_t colour);
void SetAlarmTextSpy(AlarmTextSpyFn fn);
