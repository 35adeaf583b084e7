#pragma once
// The wave player behind the engine's SoundTask: one sound at a time, played a given number
// of times with a pause (100 ms units) between plays, on the platform's wave output.
#include <cstdint>

namespace kernel {

// The first 16 bytes of a sound record: a wave format without its extension size.
constexpr uint16_t kNoSoundTag = 0x7FFE;
constexpr uint32_t kSoundHeaderBytes = 16;
constexpr uint32_t kPauseUnitMs = 100;

}  // namespace kernel

// EngineCtx words 71 and 72. `playing` is the caller's flag: set to 1 once the sound starts,
// cleared by the player when the last play has ended.
int knPlaySound(intptr_t unused, const uint8_t* record, uint32_t size, int32_t plays, uint8_t* playing,
                int32_t pause);
int knStopSound();
