#pragma once
// SDL key codes to the panel system's virtual-key codes.
#include <SDL.h>

#include <cstdint>

namespace plat::display {

struct KeyMapEntry {
  SDL_Keycode sdl;
  uint32_t vk;
};

inline constexpr KeyMapEntry kKeyMap[] = {
    {SDLK_BACKSPACE, 0x08}, {SDLK_TAB, 0x09},     {SDLK_RETURN, 0x0D},   {SDLK_KP_ENTER, 0x0D},
    {SDLK_LSHIFT, 0x10},    {SDLK_RSHIFT, 0x10},  {SDLK_LCTRL, 0x11},    {SDLK_RCTRL, 0x11},
    {SDLK_LALT, 0x12},      {SDLK_RALT, 0x12},    {SDLK_ESCAPE, 0x1B},   {SDLK_SPACE, 0x20},
    {SDLK_PAGEUP, 0x21},    {SDLK_PAGEDOWN, 0x22}, {SDLK_END, 0x23},     {SDLK_HOME, 0x24},
    {SDLK_LEFT, 0x25},      {SDLK_UP, 0x26},      {SDLK_RIGHT, 0x27},    {SDLK_DOWN, 0x28},
    {SDLK_INSERT, 0x2D},    {SDLK_DELETE, 0x2E},  {SDLK_F1, 0x70},       {SDLK_F2, 0x71},
    {SDLK_F3, 0x72},        {SDLK_F4, 0x73},      {SDLK_F5, 0x74},       {SDLK_F6, 0x75},
    {SDLK_F7, 0x76},        {SDLK_F8, 0x77},      {SDLK_F9, 0x78},       {SDLK_F10, 0x79},
    {SDLK_F11, 0x7A},       {SDLK_F12, 0x7B},
};

// 0 for a key the panel has no code for.
inline uint32_t VirtualKeyOf(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return uint32_t('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return uint32_t('0' + (k - SDLK_0));
  for (const KeyMapEntry& e : kKeyMap)
    if (e.sdl == k) return e.vk;
  return 0;
}

}  // namespace plat::display
