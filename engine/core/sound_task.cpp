// SoundTask: one request per 100 ms; a new sound always interrupts the one that plays.
#include "engine/core/sound_task.h"

#include <atomic>

#include "engine/core/msg_post.h"
#include "engine/core/engine_state.h"
#include "engine/core/panel_task_loop_msg.h"
#include "msg_id.h"

namespace {

using PlaySoundFn = int (*)(intptr_t, const uint8_t*, uint32_t, int32_t, uint8_t*, int32_t);
using StopSoundFn = int (*)();

constexpr uint32_t START_MAIL_POLL_UNITS = 6;  // 30 ms in 5 ms units
constexpr uint32_t SOUND_PASS_UNITS = 20;      // 100 ms

// Written by SoundTask and by the player's callback thread: only atomic accesses.
alignas(4) uint8_t gPlaying = 0;

// Every access goes through this reference, while the player gets the plain address of the byte.
std::atomic_ref<uint8_t> Playing() { return std::atomic_ref<uint8_t>(gPlaying); }

void StopSound() {
  if (auto stop = EngineFn<StopSoundFn>(Engine.knStopSound)) stop();
}

}  // namespace

// A null request event means that no stop can be asked for. The acknowledge is set just before
// true is returned, so the caller should end without further work.
bool TaskExitRequested(uintptr_t exitReq, uintptr_t exitAck) {
  auto* req = reinterpret_cast<plat::Event*>(exitReq);
  if (!req || !req->IsSet()) return false;
  if (auto* ack = reinterpret_cast<plat::Event*>(exitAck)) ack->Set();
  return true;
}

bool WaitForStartMail(TaskId box, plat::Event* exitReq) {
  for (;;) {
    // A task whose start mail never comes must still end on its stop request.
    if (exitReq && exitReq->IsSet()) return false;
    uintptr_t mail = KernelServices.acceptMail(KernelServices.mailBoxes[box]);
    // The mail value is the address of a record whose first word is the message number.
    if (mail != 0 && *reinterpret_cast<const uintptr_t*>(mail) == MSG_START) return true;
    KernelServices.delay(START_MAIL_POLL_UNITS);
  }
}

bool IsSoundPlaying() { return Playing().load() != 0; }

void ServeSoundRecord(void* rec) {
  switch (MsgIdOf(rec)) {
    case MSG_PLAY_SOUND: {
      auto* m = static_cast<PlaySoundMsg*>(rec);
      // The flag is tested first, so the player is asked to stop only when a sound is still
      // running.
      if (IsSoundPlaying()) StopSound();
      if (auto play = EngineFn<PlaySoundFn>(Engine.knPlaySound))
        play(static_cast<intptr_t>(m->arg1), m->sound, static_cast<uint32_t>(m->size),
             static_cast<int32_t>(m->plays), &gPlaying, static_cast<int32_t>(m->pause));
      // Cleared even when there is no play function, or the sender would see its request as out
      // for good. The record is not touched after this, as the sender may fill it again.
      std::atomic_ref<uintptr_t>(m->inFlight).store(0, std::memory_order_release);
      break;
    }
    case MSG_STOP_SOUND:
      StopSound();
      Playing().store(0);
      break;
    default:
      break;
  }
}

uint32_t SoundTask(void*) {
  SetTaskStopEvent(Engine.soundExitReq);
  if (!WaitForStartMail(SOUND_TASK_ID, reinterpret_cast<plat::Event*>(Engine.soundExitReq))) {
    // The wait above only tests the request; this call gives the acknowledge for a stop that came
    // before the start.
    TaskExitRequested(Engine.soundExitReq, Engine.soundExitAck);
    return 0;
  }
  Playing().store(0);
  for (;;) {
    // The stop is tested before the queue, so requests still queued are then left unserved.
    // Otherwise each pass takes at most one: three queued at once are served about 100 ms apart.
    if (TaskExitRequested(Engine.soundExitReq, Engine.soundExitAck)) return 0;
    if (void* rec = KernelServices.acceptMsg(KernelServices.msgQueues[SOUND_TASK_ID])) ServeSoundRecord(rec);
    KernelServices.delay(SOUND_PASS_UNITS);
  }
}
