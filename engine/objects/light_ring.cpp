// The light ring: lamp patterns in 64 bits, stepped on the 10 ms tick.
#include "engine/objects/light_ring.h"

#include <algorithm>
#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_origin.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/glib_calls.h"
#include "engine/text/shape_library.h"
#include "engine/text/trig_tables.h"

namespace {

// Turns three device words into a 64-bit lamp pattern and paints it on a circle. Notify_LightRing
// stores the words and hands the changed ones to ApplyLightRingWords, which writes the wanted
// pattern to next and sets the step period. Tick_LightRing counts ticks and builds the following
// next out of shown; Draw_LightRing paints and then copies next to shown. A draw therefore has to
// come between two steps, or the second one repeats the first.
class RingCfg : public FixedRec<LIGHT_RING_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  int32_t Cx() const { return I32<0x14>(); }
  int32_t Cy() const { return I32<0x18>(); }
  int32_t RingRadius() const { return I32<0x1c>(); }
  int32_t Border1() const { return I32<0x20>(); }
  int32_t Border2() const { return I32<0x24>(); }
  int32_t RingWidth() const { return I32<0x28>(); }
  int32_t BorderWidth() const { return I32<0x2c>(); }
  int32_t Distance() const { return I32<0x30>(); }
  int32_t Count() const { return I32<0x34>(); }
  int32_t LampOffset() const { return I32<0x38>(); }
  bool Words32() const { return U8<0x3c>() == 1; }
  uint16_t RingColour() const { return U16<0x3e>(); }
  uint16_t BorderColour() const { return U16<0x40>(); }
  uint16_t Visibility() const { return U16<0x42>(); }
  uint16_t OwnIndex() const { return U16<0x44>(); }
  uint16_t Picture(int k) const { return k == 0 ? U16<0x46>() : k == 1 ? U16<0x48>() : U16<0x4a>(); }
  uint16_t Key(int k) const { return k == 0 ? U16<0x4c>() : k == 1 ? U16<0x4e>() : U16<0x50>(); }
  uint8_t Start() const { return U8<0x52>(); }
};

LightRingState* St(uint8_t* s) { return reinterpret_cast<LightRingState*>(s); }
const LightRingState* St(const uint8_t* s) { return reinterpret_cast<const LightRingState*>(s); }

constexpr uint64_t Bit(int32_t i) { return uint64_t(1) << i; }
// A shift by 64 is undefined in C++, so a full ring gets its mask without one. For 8 lamps this is
// 0x100 - 1 = 0xFF.
uint64_t LampMask(int32_t n) { return n >= 64 ? ~uint64_t(0) : Bit(n) - 1; }

// Steps of the running light; 0 taken as every tick, at most 10 s.
uint32_t RunPeriod(uint32_t speed) { return speed == 0 ? 1 : std::min<uint32_t>(speed, 1000); }
// Blinking in 50 ms units; 0 as the fastest, at most 5 s.
uint32_t BlinkPeriod(uint32_t speed) { return speed == 0 ? 5 : speed > 100 ? 500 : speed * 5; }

void DrawLamp(const RingCfg& c, const uint8_t* state, int32_t lamp, bool on) {
  int32_t x, y;
  LightRingLampPoint(c.data(), state, lamp, &x, &y);
  const int k = !on ? 0 : St(state)->mode == 7 ? 2 : 1;
  // A one-bit lamp picture is drawn in its key colour.
  DrawLibraryPictureAt(c.Picture(k), x - c.LampOffset(), y - c.LampOffset(), 0, c.Key(k), c.Key(k));
}

// The draw that turns off every lamp that is on before a new mode shows its own.
void InnerRedraw(const RingCfg& c, LightRingState* st) {
  // With next at 0 the draw sees each lit lamp as changed and leaves shown at 0. Without this, a
  // lamp lit both before and after a switch from mode 7 to 6 would not count as changed and would
  // keep its mode 7 picture.
  st->next = 0;
  DrawObj(GetCurScrRec(), c.OwnIndex(), 8);
}

int32_t ApplyPosition(const RingCfg& c, LightRingState* st) {
  if (st->mode != 1 && st->mode != 2) return REDRAW_NONE;
  const uint32_t pos = st->position;
  const int32_t lamps = LightRingLamps(c.data());
  if (pos > 360 || lamps <= 0) return REDRAW_NONE;
  const uint32_t n = uint32_t(lamps), h = 360 / (2 * n);
  uint32_t lamp = 0;
  // Lamps are numbered counterclockwise, so mode 1 counts backwards for a clockwise position and
  // mode 2 forwards. h is half the gap between lamps, which rounds to the nearest one. With 8
  // lamps h is 22, and position 90 gives 291 * 8 / 360 = 6 in mode 1 and 68 * 8 / 360 + 1 = 2 in
  // mode 2.
  if (pos >= h) lamp = st->mode == 1 ? ((h - pos + 359) * n) / 360 : ((pos - h) * n) / 360 + 1;
  // Just short of a full turn mode 2 reaches n: with 8 lamps, position 350 gives 7 + 1 = 8, which
  // is lamp 0 again.
  if (lamp >= n) lamp = 0;
  st->next = Bit(int32_t(lamp));
  return REDRAW_VALUE;
}

uint32_t Word(const void* data, uint32_t len, bool words32, int i) {
  const size_t size = words32 ? 4 : 2, at = size * size_t(i);
  uint32_t v = 0;
  // A word past the end of the data reads as 0, and one cut short fills only its first bytes, so a
  // short block is not read beyond len.
  if (data && at < len) std::memcpy(&v, static_cast<const uint8_t*>(data) + at, std::min<size_t>(size, len - at));
  return v;
}

}  // namespace

int32_t LightRingLamps(const uint8_t* cfg) {
  return std::clamp(RingCfg(cfg).Count(), 0, LIGHT_RING_MAX_LAMPS);
}

void LightRingLampPoint(const uint8_t* cfg, const uint8_t* state, int32_t lamp, int32_t* x, int32_t* y) {
  const RingCfg c(cfg);
  const int32_t n = std::max(LightRingLamps(cfg), 1);
  // With 8 lamps and angle0 at 90, lamp 1 sits at 135 degrees. The sine is subtracted below
  // because screen y grows downward, so lamp numbers run counterclockwise.
  const int32_t a = int32_t((int64_t(St(state)->angle0) + int64_t(lamp) * 360 / n) % 360);
  *x = c.Cx() + CosTimes(c.Distance(), a);
  *y = c.Cy() - SinTimes(c.Distance(), a);
}

void Init_LightRing(const uint8_t* cfg, uint8_t* state) {
  const RingCfg c(cfg);
  LightRingState* st = St(state);
  *st = LightRingState{};
  st->waiting = 1;
  st->mode = -1;
  static constexpr int32_t kStart[4] = {90, 270, 180, 0};
  // Start values 0 to 3 put lamp 0 at the top, bottom, left and right; a larger one is taken as
  // the top.
  st->angle0 = c.Start() < 4 ? kStart[c.Start()] : 90;
  st->visible = InitVisibility(c.Visibility());
}

const PanelRect* GetRect_LightRing(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 4); }

void DrawLightRingChanged(const uint8_t* cfg, uint8_t* state) {
  const RingCfg c(cfg);
  const LightRingState* st = St(state);
  const uint64_t diff = st->shown ^ st->next;
  for (int32_t i = 0, n = LightRingLamps(cfg); i < n; ++i)
    if (diff & Bit(i)) DrawLamp(c, state, i, (st->next & Bit(i)) != 0);
}

void DrawLightRingAll(const uint8_t* cfg, uint8_t* state) {
  const RingCfg c(cfg);
  const LightRingState* st = St(state);
  for (int32_t i = 0, n = LightRingLamps(cfg); i < n; ++i) DrawLamp(c, state, i, (st->shown & Bit(i)) != 0);
}

void Draw_LightRing(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const RingCfg c(cfg);
  LightRingState* st = St(state);
  if (st->visible) {
    if (flags & 6) {
      int32_t ox, oy;
      GetScrOrigin(&ox, &oy);
      glib::SetColor(c.RingColour());
      glib::SetLineStyle(0xFFFF, uint32_t(c.RingWidth()));
      glib::DrawCircle(c.Cx() + ox, c.Cy() + oy, c.RingRadius(), 1);
      if (c.BorderWidth() != 0) {
        glib::SetColor(c.BorderColour());
        glib::SetLineStyle(0xFFFF, uint32_t(c.BorderWidth()));
        glib::DrawCircle(c.Cx() + ox, c.Cy() + oy, c.Border1(), 1);
        glib::DrawCircle(c.Cx() + ox, c.Cy() + oy, c.Border2(), 1);
      }
    }
    if (flags == 8)
      DrawLightRingChanged(cfg, state);
    else
      DrawLightRingAll(cfg, state);
  }
  // Done for a hidden ring too, because Tick_LightRing steps from shown and would stand still
  // otherwise.
  st->shown = st->next;
}

int32_t ApplyLightRingWords(const uint8_t* cfg, uint8_t* state, bool mode, bool speed, bool position) {
  const RingCfg c(cfg);
  LightRingState* st = St(state);
  if (mode) {
    // Each case returns, so a mode change also covers speed and position words that came with it.
    // Notify_LightRing has stored the new words by now, which is why the periods can be taken from
    // st->speed.
    switch (st->mode) {
      case 0: st->next = 0, st->period = 0; return REDRAW_VALUE;
      case 1: case 2: InnerRedraw(c, st), st->period = 0; return ApplyPosition(c, st);
      case 3: case 4:
        InnerRedraw(c, st);
        st->next = 1, st->period = RunPeriod(st->speed), st->counter = 0;
        return REDRAW_VALUE;
      case 5: InnerRedraw(c, st), st->next = 1, st->period = 0; return REDRAW_VALUE;
      case 6: InnerRedraw(c, st), st->next = ~uint64_t(0), st->period = 0; return REDRAW_VALUE;
      // Blinking starts with the dark half; next = 0 already turns the lamps off, so no inner draw
      // is needed.
      case 7: st->next = 0, st->period = BlinkPeriod(st->speed), st->counter = 0; return REDRAW_VALUE;
      default: st->period = 0; return REDRAW_NONE;
    }
  }
  if (speed) {
    if (st->mode == 3 || st->mode == 4) {
      st->period = RunPeriod(st->speed), st->counter = 0;
      return REDRAW_NONE;
    }
    if (st->mode == 7) {
      st->period = BlinkPeriod(st->speed), st->counter = 0;
      return REDRAW_NONE;
    }
  }
  return position ? ApplyPosition(c, st) : int32_t(REDRAW_NONE);
}

int32_t Notify_LightRing(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const RingCfg c(cfg);
  LightRingState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  if (code == EV_VISIBILITY_DATA || code == EV_USER_LEVEL)
    return VisibilityEvent(c.Visibility(), code, data, len, &st->visible);
  if (code != EV_LIGHT_RING_WORDS) return REDRAW_VALUE;
  const bool w32 = c.Words32();
  const uint32_t mode = Word(data, len, w32, 0), speed = Word(data, len, w32, 1), pos = Word(data, len, w32, 2);
  // The first block counts as changed in all three words, so that words equal to the initial zeros
  // still take effect.
  const bool first = st->waiting != 0;
  const bool m = first || uint32_t(st->mode) != mode, s = first || st->speed != speed, p = first || st->position != pos;
  st->waiting = 0;
  if (!m && !s && !p) return REDRAW_NONE;
  st->mode = int32_t(mode), st->speed = speed, st->position = pos;
  return ApplyLightRingWords(cfg, state, m, s, p);
}

int32_t Tick_LightRing(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  LightRingState* st = St(state);
  if (!(flags & TICK_10MS) || st->period == 0) return REDRAW_NONE;
  if (++st->counter < st->period) return REDRAW_NONE;
  st->counter = 0;
  const int32_t n = LightRingLamps(cfg);
  const uint64_t P = st->shown;
  switch (st->mode) {
    case 3:  // clockwise: lamp i takes lamp i + 1's state, the last lamp lamp 0's
      if (n <= 0) return REDRAW_NONE;
      // With 8 lamps, 0x01 becomes 0x80: lamp 0 hands over to lamp 7, its clockwise neighbour.
      st->next = ((P >> 1) | ((P & 1) << (n - 1))) & LampMask(n);
      return REDRAW_VALUE;
    case 4:
      if (n <= 0) return REDRAW_NONE;
      st->next = ((P << 1) | ((P >> (n - 1)) & 1)) & LampMask(n);
      return REDRAW_VALUE;
    // Bits beyond the lamp count flip too, but the draw loops stop at that count.
    case 7: st->next = ~P; return REDRAW_VALUE;
    default: return REDRAW_NONE;
  }
}

void RegisterLightRingObject() {
  ObjColumn r;
  r.draw = Draw_LightRing, r.init = Init_LightRing, r.notify = Notify_LightRing, r.tick = Tick_LightRing;
  r.getRect = r.getPrevRect = GetRect_LightRing;
  r.configSize = LIGHT_RING_CONFIG_SIZE, r.stateSize = sizeof(LightRingState);
  RegisterObjColumn(OBJ_LIGHT_RING, r);
}
