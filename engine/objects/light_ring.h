#pragma once
// The light ring (type 78): up to 64 lamps on a circle that show a position, run, or blink on
// the 10 ms tick, after three device words (mode, speed, position). Only the lamps that change
// are repainted.
#include <cstddef>
#include <cstdint>

#include "engine/core/rect_algebra.h"

constexpr uint16_t OBJ_LIGHT_RING = 78;
constexpr size_t LIGHT_RING_CONFIG_SIZE = 0x54;
constexpr uint32_t EV_LIGHT_RING_WORDS = 50;
// The patterns hold 64 lamps.
constexpr int32_t LIGHT_RING_MAX_LAMPS = 64;

struct LightRingState {
  uint8_t waiting;  // 1 until the first device block
  uint8_t visible;
  int32_t mode;     // -1 until the first block
  uint32_t speed, position;
  uint64_t shown, next;  // bit i: lamp i on
  uint32_t period;       // 10 ms ticks per step; 0 = no stepping
  uint32_t counter;
  int32_t angle0;        // degrees of lamp 0
};

void Init_LightRing(const uint8_t* cfg, uint8_t* state);
void Draw_LightRing(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_LightRing(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_LightRing(const uint8_t* cfg, uint8_t* state, uint32_t flags);
const PanelRect* GetRect_LightRing(const uint8_t* cfg, uint8_t* state);

void DrawLightRingChanged(const uint8_t* cfg, uint8_t* state);
void DrawLightRingAll(const uint8_t* cfg, uint8_t* state);
// The redraw kind after the words that changed.
int32_t ApplyLightRingWords(const uint8_t* cfg, uint8_t* state, bool mode, bool speed, bool position);

// The ring's lamp count, at most 64 (0 when none is drawn).
int32_t LightRingLamps(const uint8_t* cfg);
// Lamp i's point on the ring, screen-relative.
void LightRingLampPoint(const uint8_t* cfg, const uint8_t* state, int32_t lamp, int32_t* x, int32_t* y);

void RegisterLightRingObject();
