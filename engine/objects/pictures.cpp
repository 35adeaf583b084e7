/*
 * Shows library pictures: a single record, or a list of frame records stepped through by the tick.
 * Init sets the first visibility and animation state, Notify changes it when device values arrive,
 * Tick moves the frame on, and Draw only reads the result. What they share is the object's state
 * bytes, so Init must run before the others. Notify and Tick draw nothing themselves; their return
 * value says which kind of redraw is needed.
 */
#include "engine/objects/pictures.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/project_libraries.h"
#include "engine/text/shape_library.h"

namespace {

template <typename T>
T Get(const uint8_t* p, size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

// The frame list starts at +32, exactly where the fixed configuration ends, so its length differs
// per object and has to be checked against the record's real room.
constexpr size_t kPicRec = 20, kAnimCount = 20, kAnimVis = 22, kAnimSpeed = 24, kAnimOptions = 26,
                 kAnimBitKind = 27, kAnimBit = 28, kAnimFrames = 32;
// The PictureRec byte that lets the next frame draw over the previous one.
constexpr size_t kPicRecOverDraw = 9;

AnimState* Anim(uint8_t* state) { return reinterpret_cast<AnimState*>(state); }

void Call0(uintptr_t word) {
  if (auto f = EngineFn<void (*)()>(word)) f();
}

// The record number of a frame; 0 for a frame beyond the count or outside the record.
uint16_t FrameRecNo(const uint8_t* cfg, uint32_t frame) {
  if (frame >= Get<uint16_t>(cfg, kAnimCount)) return 0;
  // Frame 3 sits at 32 + 2 * 3 = 38, so the record must have at least 40 bytes.
  const size_t at = kAnimFrames + 2 * size_t(frame);
  return ObjConfigRoom(cfg) >= at + 2 ? Get<uint16_t>(cfg, at) : 0;
}

// A zero word at +2 shows the picture from the start; otherwise it stays hidden until a visibility
// event arrives.
void Init_Picture(const uint8_t* cfg, uint8_t* state) {
  reinterpret_cast<PictureState*>(state)->visible = Get<uint16_t>(cfg, 2) == 0 ? 1 : 0;
}

// Only the control value decides: a record with security keeps the picture hidden.
int32_t Notify_Picture(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  if (event != EV_VISIBILITY_DATA) return REDRAW_NONE;
  return VisibilityEvent(Get<uint16_t>(cfg, 2), event, data, len, &reinterpret_cast<PictureState*>(state)->visible);
}

void Init_AnimatedPicture(const uint8_t* cfg, uint8_t* state) {
  AnimState* a = Anim(state);
  const uint8_t options = cfg[kAnimOptions];
  a->frame = 0;
  a->running = (options & ANIM_BY_BIT) ? 0 : 1;
  // With the speed taken from a device, 5 ticks per frame apply until the first speed value
  // arrives.
  a->ticksPerFrame = (options & ANIM_SPEED_BY_DEVICE) ? 5 : Get<uint16_t>(cfg, kAnimSpeed);
  a->tickCount = 0;
  a->visible = InitVisibility(Get<uint16_t>(cfg, kAnimVis));
}

int32_t Notify_AnimatedPicture(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  AnimState* a = Anim(state);
  if (event == EV_ANIM_SPEED) {
    if (!data || len == 0) return REDRAW_NONE;
    uint8_t b[2] = {};
    std::memcpy(b, data, std::min<uint32_t>(len, 2));
    const uint16_t v = uint16_t(b[0] | b[1] << 8);
    // A higher value runs faster: 1 gives 10 ticks per frame, 3 gives 8, and 10 or more gives 1.
    // Zero stops the animation on its current frame.
    a->ticksPerFrame = v == 0 ? ANIM_STOPPED : uint16_t(11 - std::min<uint16_t>(v, 10));
    return REDRAW_NONE;
  }
  if (event == EV_DATA) {
    if (!data) return REDRAW_NONE;
    uint8_t v[4] = {};
    std::memcpy(v, data, std::min<uint32_t>(len, sizeof v));
    const bool bit = TestBitCond(cfg[kAnimBitKind], cfg[kAnimBit], v) != 0;
    if (bit && !a->running) {
      a->running = 1;
      return REDRAW_VALUE;
    }
    // When the bit falls the animation goes back to frame 0, and a redraw is asked for only if
    // another frame was showing.
    if (!bit && a->running) {
      a->running = 0;
      if (a->frame == 0) return REDRAW_NONE;
      a->frame = 0;
      return REDRAW_VALUE;
    }
    return REDRAW_NONE;
  }
  if (event == EV_VISIBILITY_DATA || event == EV_USER_LEVEL)
    return VisibilityEvent(Get<uint16_t>(cfg, kAnimVis), event, data, len, &a->visible);
  return REDRAW_NONE;
}

int32_t Tick_AnimatedPicture(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  AnimState* a = Anim(state);
  // While hidden or stopped, neither the tick count nor the frame moves, so the animation resumes
  // where it was.
  if (!(flags & TICK_100MS) || !a->visible || !a->running || a->ticksPerFrame == ANIM_STOPPED) return REDRAW_NONE;
  if (++a->tickCount < a->ticksPerFrame) return REDRAW_NONE;
  a->tickCount = 0;
  // A list of no frames stays on frame 0 (which then shows the missing-picture outline).
  const uint16_t n = Get<uint16_t>(cfg, kAnimCount);
  a->frame = uint16_t(a->frame + 1 >= n ? 0 : a->frame + 1);
  const uint16_t recNo = FrameRecNo(cfg, a->frame);
  const uint8_t* rec = recNo ? GetPictureRec(recNo) : nullptr;
  // The new frame may be drawn straight over the old one only if its record allows it. The wrap to
  // frame 0 always redraws the area.
  return rec && rec[kPicRecOverDraw] == 1 && a->frame > 0 ? REDRAW_VALUE : REDRAW_AREA;
}

const PanelRect* RectAt4(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 4); }

}  // namespace

void Draw_Picture(const uint8_t* cfg, uint8_t* state, uint32_t) {
  if (!reinterpret_cast<PictureState*>(state)->visible) return;
  if (Get<uint16_t>(cfg, kPicRec + PIC_REC_PICTURE) != 0) DrawPictureRec(cfg + kPicRec);
}

void Draw_AnimatedPicture(const uint8_t* cfg, uint8_t* state, uint32_t) {
  const AnimState* a = Anim(state);
  if (!a->visible) return;
  Call0(Engine.gqSaveDC);
  if (const uint16_t recNo = FrameRecNo(cfg, a->frame)) {
    DrawPictureRecNo(recNo);
  } else {
    // The configured corners are relative to the screen, so its origin is added.
    int32_t ox, oy;
    GetScrOrigin(&ox, &oy);
    DrawXorRect(Get<int32_t>(cfg, 4) + ox, Get<int32_t>(cfg, 8) + oy, Get<int32_t>(cfg, 12) + ox,
                Get<int32_t>(cfg, 16) + oy);
  }
  Call0(Engine.gqRestoreDC);
}

void RegisterPictureObjects() {
  ObjColumn p;
  p.draw = Draw_Picture;
  p.init = Init_Picture;
  p.getRect = p.getPrevRect = RectAt4;
  p.configSize = PICTURE_CONFIG_SIZE;
  p.stateSize = sizeof(PictureState);
  RegisterObjColumn(OBJ_STATIC_PICTURE, p);
  // The static picture is registered before this line and so gets no notify; the order matters
  // because both use the same column.
  p.notify = Notify_Picture;
  RegisterObjColumn(OBJ_PICTURE, p);
  ObjColumn a;
  a.draw = Draw_AnimatedPicture;
  a.init = Init_AnimatedPicture;
  a.getRect = a.getPrevRect = RectAt4;
  a.notify = Notify_AnimatedPicture;
  a.tick = Tick_AnimatedPicture;
  a.configSize = ANIMATED_PICTURE_CONFIG_SIZE;
  a.stateSize = sizeof(AnimState);
  RegisterObjColumn(OBJ_ANIMATED_PICTURE, a);
}
