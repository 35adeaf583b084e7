#pragma once
// The recording of played sound as a WAV file ($TAVREL_HMI_WAVE_FILE).
#include <cstddef>
#include <cstdint>

#include "platform/wave.h"

namespace plat::sound {

// A device opened with this format: starts the file afresh unless it holds this format.
void RecordOpen(const WaveFormat& format);
// Bytes that have just been played.
void RecordPlayed(const uint8_t* data, size_t n);

}  // namespace plat::sound
