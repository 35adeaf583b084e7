#pragma once
// Alarm notifications (the popup ring and the eight slots PanelTask opens), the notification
// registers and the text drawn from them, the one sound request and the acknowledgement.
// All of it runs in MainTask except DrawAlarmTextBySysReg, which runs in PanelTask.
#include <cstddef>
#include <cstdint>

#include "engine/core/sound_task.h"

constexpr int ALARM_POPUP_RING = 32, ALARM_NOTIFY_SLOTS = 8;
constexpr uint16_t ALARM_WINDOW_FIRST = 8021, ALARM_DEFAULT_COLOUR = 0xF800;
constexpr uint8_t ALARM_SCREEN_KIND_PROJECT = 4, ALARM_SCREEN_KIND_WINDOW = 3;
// Notification registers: text bytes from 1580 + 6 s, level + 1 in word 814 + s, the alarm
// number in word 822 + s (bit 15 for word alarms).
constexpr size_t ALARM_REG_TEXT = 1580, ALARM_REG_LEVEL = 814, ALARM_REG_NUMBER = 822;
constexpr uint16_t ALARM_REG_WORD_ALARM = 0x8000;

struct AlarmPopupEntry {
  uint32_t kind;  // 0 bit, 1 word
  const uint8_t* def;
};

struct AlarmNotifySlot {
  uintptr_t msgId;  // MSG_OPEN_POPUP
  uint16_t screen;
  uint8_t screenKind;
  uint8_t busy;  // PanelTask's MSG_ALARM_NOTIFY_DONE clears it through MainTask
  uint8_t flagsLow;
  uint8_t kind;
  const uint8_t* def;
  uint8_t slot;
  uint8_t groupNotify;
  uint16_t colour;
};

// SoundTask reads it as its PlaySoundMsg: native words in that order.
struct AlarmSoundRec {
  uintptr_t msgId;  // MSG_PLAY_SOUND
  uintptr_t value;
  const uint8_t* data;
  uintptr_t size;
  intptr_t repeat;  // -1 endless
  intptr_t param;
  uintptr_t busy;  // SoundTask clears it when it took the record
};
static_assert(sizeof(AlarmSoundRec) == sizeof(PlaySoundMsg) &&
              offsetof(AlarmSoundRec, data) == offsetof(PlaySoundMsg, sound) &&
              offsetof(AlarmSoundRec, size) == offsetof(PlaySoundMsg, size) &&
              offsetof(AlarmSoundRec, repeat) == offsetof(PlaySoundMsg, plays) &&
              offsetof(AlarmSoundRec, param) == offsetof(PlaySoundMsg, pause) &&
              offsetof(AlarmSoundRec, busy) == offsetof(PlaySoundMsg, inFlight));

// Body of MSG_ACK_ALARMS.
struct AlarmAckReq {
  uintptr_t msgId;
  uint8_t kind;  // 0 bit alarm, else word alarm
  uint8_t busy;
  uint8_t level;  // 0: the one alarm given
  const uint8_t* def;
};

// Set up by the scan's start: empties the ring, numbers the slots.
void InitAlarmNotify();
void ClearAlarmPopups();
void PushAlarmPopup(uint8_t kind, const uint8_t* def);
bool PopAlarmPopup(AlarmPopupEntry* out);
int AlarmPopupsWaiting();
int FirstFreeAlarmSlot();  // -1 none
bool AlarmSlotShows(uint16_t screen);
AlarmNotifySlot* AlarmSlot(int s);
void FillAlarmPopupSlot();
// MSG_ALARM_NOTIFY_DONE: body {id, slot pointer}.
void OnAlarmNotifyDone(void* rec);

// PanelTask: the text of the alarm in slot s's registers, in the rectangle.
void DrawAlarmTextBySysReg(uint16_t lang, const int32_t rect[4], uint16_t colour, int s);

AlarmSoundRec& AlarmSound();
void PlayAlarmSound(uint16_t id, int32_t repeat, uint32_t param);
int StopAlarmSound();

void AckAlarms(void* req);
int WriteAlarmAck(const uint8_t* desc);

// One post without a message box: true when the queue took it.
bool TryPostQueue(int queue, void* rec);
