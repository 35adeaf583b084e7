#pragma once
// Pictures of the picture library: the picture (7) hidden by a control value, the static
// picture (8) and the animated picture (47) cycling through its frames.
#include <cstddef>
#include <cstdint>

constexpr uint16_t OBJ_PICTURE = 7, OBJ_STATIC_PICTURE = 8, OBJ_ANIMATED_PICTURE = 47;
constexpr size_t PICTURE_CONFIG_SIZE = 36, ANIMATED_PICTURE_CONFIG_SIZE = 32;
// Options of the animated picture: runs only while its bit is on; speed from a device value.
constexpr uint8_t ANIM_BY_BIT = 1, ANIM_SPEED_BY_DEVICE = 2;
constexpr uint32_t EV_ANIM_SPEED = 26;
constexpr uint16_t ANIM_STOPPED = 9999;

struct PictureState {
  uint8_t visible;
};
struct AnimState {
  uint16_t frame;
  uint8_t visible;
  uint8_t running;
  uint16_t ticksPerFrame;
  uint16_t tickCount;
};

void Draw_Picture(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Draw_AnimatedPicture(const uint8_t* cfg, uint8_t* state, uint32_t flags);

void RegisterPictureObjects();
