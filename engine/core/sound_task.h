#pragma once
// SoundTask (slot 268): serialises the engine's play and stop requests on the kernel's sound
// player, so that no other task waits for a sound.
#include <cstdint>

#include "kernel_services.h"
#include "platform/sync.h"

// MSG_PLAY_SOUND: a static record of its sender.
struct PlaySoundMsg {
  uintptr_t msgId;        // 0: MSG_PLAY_SOUND
  uintptr_t arg1;         // 1: the player's first argument, passed on unchanged
  const uint8_t* sound;   // 2: the sound record
  uintptr_t size;         // 3: its size in bytes
  intptr_t plays;         // 4
  intptr_t pause;         // 5: in the player's units
  uintptr_t inFlight;     // 6: set by the sender, 0 once the sound has started
};
static_assert(sizeof(PlaySoundMsg) == 7 * sizeof(uintptr_t));

uint32_t SoundTask(void* unused);
// One request of queue 268 (others are dropped).
void ServeSoundRecord(void* rec);
// The playing flag the player clears when the last play has ended.
bool IsSoundPlaying();

// Takes mails from `box` without waiting, every 30 ms, until one whose record begins with
// MSG_START; other mails are dropped. false when the exit request was seen first.
bool WaitForStartMail(TaskId box, plat::Event* exitReq);
// The exit request tested without waiting; when set, the acknowledge is set and true returned.
bool TaskExitRequested(uintptr_t exitReq, uintptr_t exitAck);
