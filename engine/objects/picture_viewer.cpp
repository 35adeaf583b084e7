// The picture viewer (type 46) and the hosted view (type 70).
#include "engine/objects/picture_viewer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_origin.h"
#include "engine/core/sys_windows.h"
#include "engine/logging/file_op.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/state_mapping.h"
#include "engine/text/frame_gq.h"
#include "engine/text/labels.h"
#include "engine/text/obj_frame.h"
#include "engine/text/project_libraries.h"
#include "engine/text/shape_library.h"
#include "include/kernel_services.h"
#include "include/msg_id.h"
#include "include/req_slot.h"
#include "platform/sync.h"
#include "platform/time.h"

// Indexed by zoomLevel - VIEWER_ZOOM_MIN. Level 0 has to land on the 100, since a delivered
// picture sets level 0 and 100 percent without looking here.
const int32_t ViewerZoomPercent[17] = {5, 12, 25, 35, 50, 60, 75, 90, 100, 125, 150, 175, 200, 300, 400, 600, 800};

namespace {

template <typename T>
T Get(const uint8_t* p, size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

// Configuration of the viewer.
constexpr size_t kRect = 4, kFrameRect = 20, kFrameWord = 36, kColourWord = 40, kSpareWord = 44, kViewW = 48,
                 kViewH = 52, kCount = 56, kFrameShown = 58, kKind = 59, kDataType = 60, kOptions = 61,
                 kTicksPerState = 62, kContent = 68, kLabel = 84, kVis = 86, kBitKind = 88, kBitNo = 89,
                 kOwnIndex = 90, kNameDesc = 96, kResetDesc = 98, kNameLen = 100, kShapes = 104;
// Configuration of the hosted view.
constexpr size_t kHvFrame = 20, kHvFrameWord = 36, kHvColour = 40, kHvSpare = 44, kHvEnable = 60,
                 kHvVis = 62;

constexpr uint32_t kDrawLabel = 0x1, kDrawFrameParts = 0x6, kDrawContent = 0x8, kDrawBar = 0x1100F;
constexpr uint16_t kNoIndex = 65535;
constexpr uint32_t kLoadOpCode = 70;
constexpr uint32_t kRetryUnits = 10;  // 10 x 5 ms

HostViewSeam gSeam;
// One record serves all viewers, so one load runs at a time; LoadJpg_PictureViewer refuses another
// while it is busy.
FileOpReq gLoadReq;
// The name goes with the shared record: the file task reads it after the screen may have closed
// and freed the viewer's own buffers.
char16_t gLoadPath[FILE_REQ_PATH_CHARS];
std::atomic<void (*)(uint32_t)> gPostSleep{nullptr};
std::atomic<bool> gLoaderBound{false};
const char16_t kJpgExt[] = u".jpg";

ViewerState* Vs(uint8_t* state) { return reinterpret_cast<ViewerState*>(state); }
const ViewerState* Vs(const uint8_t* state) { return reinterpret_cast<const ViewerState*>(state); }

HostDrawFn HostDraw() { return gSeam.draw ? gSeam.draw : EngineFn<HostDrawFn>(Engine.shellWord4); }
void* CurrentDc() {
  if (gSeam.currentDc) return gSeam.currentDc();
  auto f = EngineFn<void* (*)()>(Engine.gqGetCurrentDC);
  return f ? f() : nullptr;
}

using Clip4 = void (*)(int32_t, int32_t, int32_t, int32_t);
void SaveClip() { framegq::Call<void (*)()>(Engine.gqSaveClipRect); }
void RestoreClip() { framegq::Call<void (*)()>(Engine.gqRestoreClipRect); }
// The content rectangle (right and bottom exclusive) as the clip, on screen coordinates.
void ClipToContent(const uint8_t* cfg, size_t at) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  // The clip call takes the last pixel, not the one after it: an edge at 120 with an origin of 10
  // becomes 129.
  framegq::Call<Clip4>(Engine.gqIntersectClipRect, Get<int32_t>(cfg, at) + ox, Get<int32_t>(cfg, at + 4) + oy,
                       Get<int32_t>(cfg, at + 8) - 1 + ox, Get<int32_t>(cfg, at + 12) - 1 + oy);
}

// A copy of the first `bytes` of the configuration whose rectangle at +4 is on the screen.
void HostCopy(const uint8_t* cfg, size_t bytes, uint8_t* out) {
  // The host draws in screen coordinates, so the origin is added to a copy and the configuration
  // stays as it is. bytes must be at least 20, the end of the rectangle.
  std::memcpy(out, cfg, bytes);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  for (int i = 0; i < 4; ++i) {
    const int32_t v = Get<int32_t>(cfg, 4 + 4 * i) + ((i & 1) ? oy : ox);
    std::memcpy(out + 4 + 4 * i, &v, 4);
  }
}

// ---- Picture viewer ---------------------------------------------------------------------------

uint8_t Kind(const uint8_t* cfg) { return cfg[kKind]; }
// Without a frame nothing in this object's own draw covers the old picture, so the area is asked
// for instead.
int32_t ChangeRedraw(const uint8_t* cfg) { return cfg[kFrameShown] ? REDRAW_VALUE : REDRAW_AREA; }

// The shape number of state i; 0 when the list does not hold it.
uint32_t StateShape(const uint8_t* cfg, uint32_t i) {
  const size_t at = kShapes + 4 * size_t(i);
  // The entry must lie within both the count and the room of the configuration: state 3 sits at
  // byte 104 + 12 = 116 and needs 120 bytes.
  if (i >= Get<uint16_t>(cfg, kCount) || ObjConfigRoom(cfg) < at + 4) return 0;
  return Get<uint32_t>(cfg, at);
}

void DrawFrame(const uint8_t* cfg, uint32_t shape, uint32_t flags) {
  if (!cfg[kFrameShown]) return;
  uint32_t fill = 0, pattern = 0;
  // The shape's first two words give the frame's fill and pattern; a shape without a record leaves
  // both at 0.
  if (const uint8_t* s = GetShapeRec(shape)) fill = Get<uint32_t>(s, 0), pattern = Get<uint32_t>(s, 4);
  DrawObjFrame(Get<int32_t>(cfg, kFrameRect), Get<int32_t>(cfg, kFrameRect + 4), Get<int32_t>(cfg, kFrameRect + 8),
               Get<int32_t>(cfg, kFrameRect + 12), Get<uint32_t>(cfg, kFrameWord), Get<uint32_t>(cfg, kColourWord),
               Get<uint32_t>(cfg, kSpareWord), fill, pattern, flags);
}

// The picture goes back to the host through the seam. The pointer is cleared either way, so a
// second call does nothing.
void ReleasePicture(ViewerState* s) {
  if (s->picture && gSeam.release) gSeam.release(s->picture, s);
  s->picture = nullptr;
}

ScrRec* Screen(const ViewerState* s) { return s->screen ? s->screen : GetCurScrRec(); }
void RedrawView(const uint8_t* cfg) {
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, Get<uint16_t>(cfg, kOwnIndex), kDrawContent);
}
void RedrawBar(uint16_t index) {
  if (ScrRec* r = GetCurScrRec(); r && index != kNoIndex) DrawObj(r, index, kDrawBar);
}
int32_t BarRange(const uint8_t* barState) {
  return barState ? reinterpret_cast<const ScrollBarState*>(barState)->range : 0;
}
// Position p limited to 0 .. N - 1, then the thumb.
void PlaceBar(const uint8_t* bar, uint8_t* barState, int32_t p) {
  if (!bar || !barState) return;
  auto* b = reinterpret_cast<ScrollBarState*>(barState);
  // The lower limit is applied last, so an empty range gives 0 and not -1. A range of 50 turns 80
  // into 49.
  b->position = std::max(0, std::min(p, b->range - 1));
  CalcScrollThumb(bar, barState);
}
// The bar's range from a count, position 0 (N - 1 when N is below 1), the thumb.
void ResetBar(const uint8_t* bar, uint8_t* barState, int32_t count) {
  if (!bar || !barState) return;
  // This sets the range from which the position below is derived, and the thumb comes last, so the
  // three steps keep this order.
  CalcScrollFromThumb(bar, barState, count);
  auto* b = reinterpret_cast<ScrollBarState*>(barState);
  b->position = b->range < 1 ? b->range - 1 : 0;
  CalcScrollThumb(bar, barState);
}

// A plain file name: no separator, drive, ".." or empty name.
bool PlainFileName(const char16_t* name) {
  if (!name || !name[0]) return false;
  for (const char16_t* p = name; *p; ++p) {
    if (*p == u'\\' || *p == u'/' || *p == u':') return false;
    // Two dots in a row are refused anywhere in the name, a..b.jpg too, while single dots pass.
    // p[1] is at worst the terminator.
    if (p[0] == u'.' && p[1] == u'.') return false;
  }
  return true;
}

bool StopAsked() {
  auto* e = reinterpret_cast<plat::Event*>(Engine.panelExitReq);
  return e && e->IsSet();
}

void PostSleep() {
  // The hook and plat::Sleep take milliseconds, 10 * 5 = 50; the kernel's delay takes the units
  // themselves.
  if (auto f = gPostSleep.load(std::memory_order_acquire)) return f(kRetryUnits * 5);
  if (KernelServices.delay) return KernelServices.delay(kRetryUnits);
  plat::Sleep(kRetryUnits * 5);
}

// The kernel's post, quietly: a full queue is retried, not reported each time.
bool PostOnce(void* rec) {
  MsgQueueBlk* q = KernelServices.msgQueues ? KernelServices.msgQueues[FILE_OPERATION_TASK_ID] : nullptr;
  return q && KernelServices.postMsg && KernelServices.postMsg(q, rec) == KN_POST_STORED;
}

}  // namespace

void SetHostViewSeam(const HostViewSeam& seam) { gSeam = seam; }
HostViewSeam GetHostViewSeam() { return gSeam; }
FileOpReq& ViewerLoadReq() { return gLoadReq; }
void SetViewerPostSleep(void (*fn)(uint32_t)) { gPostSleep.store(fn, std::memory_order_release); }
void SetViewerPictureLoader(bool bound) { gLoaderBound.store(bound, std::memory_order_release); }

void Init_PictureViewer(const uint8_t* cfg, uint8_t* state) {
  ViewerState* s = Vs(state);
  *s = ViewerState{};
  s->stateIndex = NO_STATE_INDEX;
  // Lets the first value through even when it equals the zeroed lastValue.
  s->firstPending = 1;
  s->visible = InitVisibility(Get<uint16_t>(cfg, kVis));
  s->zoomPercent = 100;
  s->vBarIndex = s->hBarIndex = kNoIndex;
  if (Kind(cfg) != VIEWER_KIND_JPEG) return;
  s->screen = GetCurScrRec();
  if (!(cfg[kOptions] & VIEWER_NAME_FROM_DEVICE) || !KernelServices.getMem) return;
  const uint32_t chars = Get<uint16_t>(cfg, kNameLen);
  if (chars == 0) return;
  // The read delivers the descriptor's whole count of words: the buffer holds at least that.
  const uint8_t* desc = ScrDesc(s->screen, Get<uint16_t>(cfg, kNameDesc));
  const uint32_t readBytes = desc ? 2u * Get<uint16_t>(desc, dad::kCount) : 0;
  // Both lengths must fit: a name length of 32 with a descriptor count of 20 words needs 40 bytes,
  // not 32. Either allocation below may fail, so the methods that use the buffers test for null.
  s->nameBytesRoom = std::max(chars, readBytes);
  s->nameBytes = static_cast<uint8_t*>(KernelServices.getMem(s->nameBytesRoom));
  s->nameWide = static_cast<char16_t*>(KernelServices.getMem(2 * chars));
  if (s->nameBytes) std::memset(s->nameBytes, 0, s->nameBytesRoom);
  if (s->nameWide) std::memset(s->nameWide, 0, 2 * chars);
}

int32_t Notify_PictureViewer(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  ViewerState* s = Vs(state);
  const uint32_t ev = event & 0x7FFF;
  if (ev == EV_DATA) {
    if (!data || len == 0) return REDRAW_NONE;
    uint8_t v[4] = {};
    std::memcpy(v, data, std::min<uint32_t>(len, 4));
    const uint8_t bitKind = cfg[kBitKind];
    if (Kind(cfg) == VIEWER_KIND_JPEG) {
      const uint8_t bit = bitKind ? uint8_t(TestBitCond(bitKind, cfg[kBitNo], v) != 0) : uint8_t(v[0] != 0);
      // Only the change from off to on starts a load. Nothing is redrawn yet, as the picture comes
      // later with EV_PICTURE_DELIVERED.
      if (bit && !s->triggerBit) {
        s->firstPending = 0;
        s->triggerBit = 1;
        StartLoad_PictureViewer(cfg, state);
      }
      s->triggerBit = bit;
      return REDRAW_NONE;
    }
    const bool cycling = (cfg[kOptions] & VIEWER_CYCLE) != 0;
    if (bitKind) {
      const uint8_t bit = uint8_t(TestBitCond(bitKind, cfg[kBitNo], v) != 0);
      if (s->firstPending) s->firstPending = 0;
      else if (bit == s->lastValue[0]) return REDRAW_NONE;
      std::memset(s->lastValue, 0, 4);
      s->lastValue[0] = bit;
      // For a cycling viewer the bit does not choose the state; Tick_PictureViewer steps it while
      // lastValue[0] is not 0.
      if (!cycling) s->stateIndex = bit;
    } else {
      if (s->firstPending) {
        s->firstPending = 0;
      } else {
        // The first value is taken whatever its length; after it, lengths other than 1, 2 and 4
        // are ignored, and so is a repeated value.
        if (len != 1 && len != 2 && len != 4) return REDRAW_NONE;
        if (std::memcmp(s->lastValue, v, 4) == 0) return REDRAW_NONE;
      }
      std::memcpy(s->lastValue, v, 4);
      if (!cycling)
        s->stateIndex = ReadValueByFormat(Kind(cfg), cfg[kDataType], Get<uint32_t>(v, 0), Get<uint16_t>(cfg, kCount),
                                          ValueTable{});
    }
    // Each accepted value starts the cycle again at the first state with a full period.
    if (cycling) s->stateIndex = 0, s->cycleTicks = 0;
    return ChangeRedraw(cfg);
  }
  if (ev == EV_VISIBILITY_DATA || event == EV_USER_LEVEL)
    return VisibilityEvent(Get<uint16_t>(cfg, kVis), event, data, len, &s->visible);
  if (event == EV_PICTURE_DELIVERED) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p) return REDRAW_NONE;
    // The same picture may be delivered again; releasing it then would hand back the one about to
    // be shown.
    if (s->picture != p) ReleasePicture(s);
    s->picture = p;
    // With a state set, Draw_PictureViewer goes on to call the host instead of drawing an empty
    // frame.
    s->stateIndex = 0;
    // Only the ranges change here, from the picture's height at byte 6 and width at byte 4;
    // SyncScrollBar_PictureViewer derives position and thumb from them.
    if (s->vBarState) reinterpret_cast<ScrollBarState*>(s->vBarState)->range = Get<uint16_t>(p, 6);
    if (s->hBarState) reinterpret_cast<ScrollBarState*>(s->hBarState)->range = Get<uint16_t>(p, 4);
    s->zoomLevel = 0, s->zoomPercent = 100, s->offsetX = s->offsetY = 0;
    return ChangeRedraw(cfg);
  }
  return REDRAW_NONE;
}

int32_t Tick_PictureViewer(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  ViewerState* s = Vs(state);
  if (!(flags & TICK_100MS) || s->lastValue[0] == 0) return REDRAW_NONE;
  const uint16_t n = Get<uint16_t>(cfg, kCount);
  // With 5 ticks per state the change comes on the fifth 100 ms tick, so every 500 ms; 0 and 1
  // both change it on each tick.
  if (++s->cycleTicks < cfg[kTicksPerState]) return REDRAW_NONE;
  s->cycleTicks = 0;
  // Wraps after the last state, 0, 1, 2, 0 for a count of 3; an unset state starts at 0.
  s->stateIndex = uint16_t(s->stateIndex == NO_STATE_INDEX || s->stateIndex + 1 >= n ? 0 : s->stateIndex + 1);
  return ChangeRedraw(cfg);
}

// A known state draws frame and content. An unknown one draws the frame with the shape colours of
// state 0 and, for library kinds, the unknown mark once a value has arrived.
void Draw_PictureViewer(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  ViewerState* s = Vs(state);
  if (!s->visible) return;
  if ((flags & kDrawLabel) && Get<uint16_t>(cfg, kLabel)) DrawObjectLabel(Get<uint16_t>(cfg, kLabel));
  const uint8_t kind = Kind(cfg);
  if (s->stateIndex != NO_STATE_INDEX) {
    // Saved here and restored below, so the content clip does not reach later objects. The frame
    // is drawn before the clip is narrowed, or it would be cut to the content.
    SaveClip();
    const uint32_t shape = StateShape(cfg, s->stateIndex);
    DrawFrame(cfg, shape, flags);
    if (flags & kDrawContent) {
      ClipToContent(cfg, kContent);
      if (kind <= VALUE_FORMAT_TABLE) {
        DrawPictureFromLibrary(shape, 0);
      } else if (void* dc = CurrentDc()) {
        uint8_t copy[VIEWER_HOST_COPY];
        HostCopy(cfg, sizeof copy, copy);
        if (HostDrawFn f = HostDraw()) f(OBJ_PICTURE_VIEWER, copy, s, dc);
      }
    }
    RestoreClip();
    return;
  }
  DrawFrame(cfg, StateShape(cfg, 0), flags & kDrawFrameParts);
  if (!s->firstPending && (flags & kDrawContent) && kind <= VALUE_FORMAT_TABLE)
    DrawUnknownStateMark(Get<int32_t>(cfg, kRect), Get<int32_t>(cfg, kRect + 4), Get<int32_t>(cfg, kRect + 8),
                         Get<int32_t>(cfg, kRect + 12));
}

// The low byte of the command is the step: up to 10 vertical, from 11 horizontal or zoom; higher
// bits name the bar to move along. offsetY grows from 0 downward, while offsetX runs from 0 to
// negative values: a view moved 40 pixels to the right has x = -40.
void Scroll_PictureViewer(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t arg) {
  ViewerState* s = Vs(state);
  const int op = command & 0xFF;
  const bool vertical = op <= 10;
  const int32_t page = vertical ? Get<int32_t>(cfg, kViewH) : Get<int32_t>(cfg, kViewW);
  const int32_t total = BarRange(vertical ? s->vBarState : s->hBarState);
  int32_t& y = s->offsetY;
  int32_t& x = s->offsetX;
  switch (op) {
    case 0: y = 0; break;
    case 1:
      if (y == 0) return;
      y = y < page ? 0 : y - page;
      break;
    case 2:
      if (y == 0) return;
      y = std::max(0, y - 8);
      break;
    case 3:
      if (int64_t(y) + page + 1 > total) return;
      y += 8;
      break;
    // With page 100 and total 250, y goes 0, 100, 150: the last step stops where the page ends at
    // the total.
    case 4:
      // Without a bar the total is 0: the view stays at the top rather than above it.
      y = int64_t(y) + 2 * int64_t(page) < total ? y + page : std::max(0, total - page);
      break;
    case 5:
      if (int64_t(y) + page >= total) return;
      y = total - page;
      break;
    // Steps 10 and 11 carry a position in arg; x takes its negative. Both return before the bar is
    // placed.
    case 10:
      if (y != arg) y = arg, RedrawView(cfg);
      return;
    case 11:
      if (x != -int64_t(arg)) x = -arg, RedrawView(cfg);
      return;
    case 20:
      if (x == 0) return;
      x = 0;
      break;
    case 21: x = std::min(0, x + page); break;
    case 22:
      if (x == 0) return;
      x = std::min(0, x + 8);
      break;
    case 23:
      if (-int64_t(x) >= int64_t(total) - page) return;
      // Held at the right end: with page 100 and total 250, x = -145 would go to -153 and becomes
      // -150.
      x = std::max(page - total, x - 8);
      break;
    // The outer limit is for a picture narrower than the page: page 100 and total 60 give +40,
    // which becomes 0.
    case 24: x = std::min(0, std::max(page - total, x - page)); break;
    case 25: x = total > page ? page - total : 0; break;
    case 28:
      if (s->zoomLevel >= VIEWER_ZOOM_MAX) return;
      // The offsets belong to the old scale, so a zoom step goes back to the top left corner.
      ++s->zoomLevel, x = y = 0;
      break;
    case 29:
      if (s->zoomLevel < VIEWER_ZOOM_MIN + 1) return;
      --s->zoomLevel, x = y = 0;
      break;
    case 30: s->zoomLevel = 0, x = y = 0; break;
    default: return;
  }
  const bool lineStep = op == 2 || op == 3 || op == 22 || op == 23;
  // The bar follows the view. A line step also redraws the bar here; the other steps redraw just
  // the view.
  if (command & SCROLL_SETS_VBAR) {
    PlaceBar(s->vBar, s->vBarState, y);
    if (lineStep) {
      RedrawBar(s->vBarIndex);
      RedrawView(cfg);
      return;
    }
  } else if (command & SCROLL_SETS_HBAR) {
    PlaceBar(s->hBar, s->hBarState, -x);
    if (lineStep) {
      RedrawBar(s->hBarIndex);
      RedrawView(cfg);
      return;
    }
  } else if (lineStep || op >= 28) {
    // Reached only without a bar flag, so a zoom command must carry none for the percentage to
    // follow the level.
    s->zoomPercent = ViewerZoomPercent[s->zoomLevel - VIEWER_ZOOM_MIN];
    if (s->picture) {
      const int64_t w = Get<uint16_t>(s->picture, 4), h = Get<uint16_t>(s->picture, 6);
      // The range counts zoomed pixels: a height of 480 at 150 percent gives 720.
      if (s->vBar) ResetBar(s->vBar, s->vBarState, int32_t(h * s->zoomPercent / 100)), RedrawBar(s->vBarIndex);
      if (s->hBar) ResetBar(s->hBar, s->hBarState, int32_t(w * s->zoomPercent / 100)), RedrawBar(s->hBarIndex);
    }
  }
  RedrawView(cfg);
}

// The viewer keeps the bar's configuration and state pointers and writes through them later, so
// the bar must live as long as it is bound. The count of 1 stands until a picture is delivered.
void BindScrollBar_PictureViewer(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg;
  uint8_t* state;
  GetScrollBarBound(barState, &cfg, &state);
  if (!cfg || !state) return;
  ViewerState* s = Vs(state);
  const ScrollBarCfg bar(barCfg);
  const bool vertical = bar.Vertical();
  if (vertical) s->vBar = barCfg, s->vBarState = barState, s->vBarIndex = bar.OwnIndex();
  else s->hBar = barCfg, s->hBarState = barState, s->hBarIndex = bar.OwnIndex();
  SetScrollBarPage(barCfg, barState, vertical ? Get<int32_t>(cfg, kViewH) : Get<int32_t>(cfg, kViewW));
  ResetBar(barCfg, barState, 1);
}

int32_t SyncScrollBar_PictureViewer(const uint8_t*, uint8_t* state) {
  ViewerState* s = Vs(state);
  int32_t result = -1;
  // Each bar is reset from the range it already has, which puts its position back to the start.
  // The result is 4 when there is a bar, otherwise -1.
  if (s->hBar) ResetBar(s->hBar, s->hBarState, BarRange(s->hBarState)), result = 4;
  if (s->vBar) ResetBar(s->vBar, s->vBarState, BarRange(s->vBarState)), result = 4;
  return result;
}

void PictureViewerBars(const uint8_t* state, uint16_t* vBar, uint16_t* hBar) {
  const ViewerState* s = Vs(state);
  if (vBar) *vBar = s->vBar ? s->vBarIndex : kNoIndex;
  if (hBar) *hBar = s->hBar ? s->hBarIndex : kNoIndex;
}

void Release_PictureViewer(const uint8_t* cfg, uint8_t* state) {
  ViewerState* s = Vs(state);
  // A delivered picture (kind 5) goes back to the host as kind 4's does.
  if (Kind(cfg) == VIEWER_KIND_HOST || Kind(cfg) == VIEWER_KIND_JPEG) ReleasePicture(s);
  if (KernelServices.freeMem) {
    if (s->nameBytes) KernelServices.freeMem(s->nameBytes);
    if (s->nameWide) KernelServices.freeMem(s->nameWide);
  }
  // Cleared even when freeMem is missing, so a later load finds no buffer to read into or convert.
  s->nameBytes = nullptr, s->nameWide = nullptr, s->nameBytesRoom = 0;
}

// A name from the device takes two steps: the read posted here fills nameBytes, and
// PictureViewerNameRead then goes on to the load. The reset write does not wait for the picture.
void StartLoad_PictureViewer(const uint8_t* cfg, uint8_t* state) {
  ViewerState* s = Vs(state);
  ScrRec* r = Screen(s);
  if (cfg[kOptions] & VIEWER_NAME_FROM_DEVICE) {
    const uint8_t* desc = ScrDesc(r, Get<uint16_t>(cfg, kNameDesc));
    // The read must land inside the buffer; a descriptor that reads more drops the load.
    if (s->nameBytes && desc && 2u * Get<uint16_t>(desc, dad::kCount) <= s->nameBytesRoom)
      PostObjEvent(r, Get<uint16_t>(cfg, kOwnIndex), Get<uint16_t>(cfg, kNameDesc), s->nameBytes, s->nameBytesRoom,
                   1);
  } else {
    LoadJpg_PictureViewer(cfg, state, s->nameWide);
  }
  if (cfg[kOptions] & VIEWER_RESET_ON_LOAD) SendWriteAction(ScrDesc(r, Get<uint16_t>(cfg, kResetDesc)), 0, 0);
}

void GetFileName_PictureViewer(const uint8_t* cfg, uint8_t* state) {
  ViewerState* s = Vs(state);
  const uint32_t chars = Get<uint16_t>(cfg, kNameLen);
  if (!s->nameBytes || !s->nameWide || chars == 0) return;
  // One place in nameWide is kept for the terminator, so a length of 32 takes up to 31 characters;
  // the second limit keeps the reads within nameBytes.
  const uint32_t max = std::min(chars - 1, s->nameBytesRoom);
  uint32_t n = 0;
  for (; n < max; ++n) {
    const uint8_t b = s->nameBytes[n];
    if (b == 0 || b >= 128) break;
    s->nameWide[n] = b;
  }
  s->nameWide[n] = 0;
  LoadJpg_PictureViewer(cfg, state, s->nameWide);
}

// Continues a load once the name has been read; a failed read ends it here without a message.
int PictureViewerNameRead(const uint8_t* cfg, uint8_t* state, int ok) {
  if (ok && cfg && state && Kind(cfg) == VIEWER_KIND_JPEG) GetFileName_PictureViewer(cfg, state);
  return 0;
}

int LoadJpg_PictureViewer(const uint8_t* cfg, uint8_t* state, const char16_t* name) {
  ViewerState* s = Vs(state);
  FileOpReq& req = gLoadReq;
  // The busy test comes before the record is written, as the file task may still be reading it. A
  // refused load is dropped, not queued.
  if (!gLoaderBound.load(std::memory_order_acquire) || FileReqBusy(req)) return 0;
  // Only a plain file name goes to the file task (it may delete the file after the load).
  if (!PlainFileName(name)) return 0;
  const size_t n = std::char_traits<char16_t>::length(name);
  if (n >= FILE_REQ_PATH_CHARS) return 0;  // longer than the file task's path buffer
  // Begun after the name tests, so a refused name opens no window.
  if (!BeginSysWindow8012(nullptr, kLoadOpCode, 0)) return 0;
  req = FileOpReq{};
  req.msgId = MSG_FILE_REQUEST;
  req.status = -1;
  req.kind = FILE_REQ_LOAD_JPG;
  req.sysWindowCode = kLoadOpCode;
  req.replyQueue = PANEL_TASK_ID;
  std::copy(name, name + n + 1, gLoadPath);
  req.path = gLoadPath;
  req.ext = kJpgExt;
  req.requester = OBJ_PICTURE_VIEWER;
  req.argNumber = reinterpret_cast<uintptr_t>(Screen(s));
  const uintptr_t form = (cfg[kOptions] & VIEWER_DELETE_AFTER_LOAD) ? 1 : 2;
  // The object index fills the low 16 bits and the form the bits above: index 7 gives 0x10007 with
  // delete, 0x20007 without.
  req.argSource = uintptr_t(Get<uint16_t>(cfg, kOwnIndex)) | form << 16;
  req.argHeight = uintptr_t(intptr_t(Get<int32_t>(cfg, kViewW)));
  req.argExtraA = uintptr_t(intptr_t(Get<int32_t>(cfg, kViewH)));
  req.argExtraB = 0;
  req.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
  // Set before the post, because from then on the file task works on the record.
  SetFileReqStatus(req, -1);
  while (!PostOnce(&req)) {
    // PanelTask must not hang on a full queue once the engine stops.
    if (StopAsked()) {
      // The request was not posted and will get no answer, so its status is taken back from -1
      // here.
      SetFileReqStatus(req, 0);
      return 0;
    }
    PostSleep();
  }
  return 1;
}

// ---- Hosted view ------------------------------------------------------------------------------

namespace {
HostedViewState* Hv(uint8_t* state) { return reinterpret_cast<HostedViewState*>(state); }
const PanelRect* HvRect(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + kHvFrame); }
const PanelRect* PvRect(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + kRect); }
}  // namespace

void Init_HostedView(const uint8_t* cfg, uint8_t* state) {
  HostedViewState* s = Hv(state);
  s->visible = InitVisibility(Get<uint16_t>(cfg, kHvVis));
  InitEnable(Get<uint16_t>(cfg, kHvEnable), &s->enable);
}

// The frame depends on the flags, but the host is called whatever they are, provided there is a
// DC.
void Draw_HostedView(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  HostedViewState* s = Hv(state);
  if (s->visible != 1) return;
  if (flags & kDrawFrameParts) {
    const uint32_t spare = Get<uint32_t>(cfg, kHvSpare);
    // The low half of the spare word also gives the fill, moved to the upper half: 0x1234 becomes
    // 0x12340000.
    DrawObjFrame(Get<int32_t>(cfg, kHvFrame), Get<int32_t>(cfg, kHvFrame + 4), Get<int32_t>(cfg, kHvFrame + 8),
                 Get<int32_t>(cfg, kHvFrame + 12), Get<uint32_t>(cfg, kHvFrameWord), Get<uint32_t>(cfg, kHvColour),
                 spare, (spare & 0xFFFF) << 16, 0, flags);
  }
  void* dc = CurrentDc();
  if (!dc) return;
  uint8_t copy[HOSTED_VIEW_HOST_COPY];
  HostCopy(cfg, sizeof copy, copy);
  if (HostDrawFn f = HostDraw()) f(OBJ_HOSTED_VIEW, copy, s, dc);
}

int32_t Notify_HostedView(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  HostedViewState* s = Hv(state);
  if ((event & 0x7FFF) == EV_VISIBILITY_DATA) return VisibilityEvent(Get<uint16_t>(cfg, kHvVis), event, data, len, &s->visible);
  if (event == EV_USER_LEVEL) {
    // Enable and visibility both take the event before the result is chosen; returning after one
    // would leave the other out of date. Hidden wins over an enable change.
    const bool enableChanged = s->enable.rec && EnableEvent(&s->enable, event, data, len);
    const int32_t vis = VisibilityEvent(Get<uint16_t>(cfg, kHvVis), event, data, len, &s->visible);
    if (vis == REDRAW_HIDDEN) return REDRAW_HIDDEN;
    return vis == REDRAW_FULL || enableChanged ? REDRAW_FULL : REDRAW_NONE;
  }
  return REDRAW_VALUE;
}

void RegisterPictureViewerObjects() {
  ObjColumn v;
  v.draw = Draw_PictureViewer;
  v.init = Init_PictureViewer;
  v.getRect = v.getPrevRect = PvRect;
  v.notify = Notify_PictureViewer;
  v.tick = Tick_PictureViewer;
  v.scroll = Scroll_PictureViewer;
  v.syncScrollBar = SyncScrollBar_PictureViewer;
  v.bindScrollBar = BindScrollBar_PictureViewer;
  v.release = Release_PictureViewer;
  v.configSize = PICTURE_VIEWER_CONFIG_SIZE;
  v.stateSize = sizeof(ViewerState);
  RegisterObjColumn(OBJ_PICTURE_VIEWER, v);
  ObjColumn h;
  h.draw = Draw_HostedView;
  h.init = Init_HostedView;
  h.getRect = h.getPrevRect = HvRect;
  h.notify = Notify_HostedView;
  h.release = ObjDoNothing;
  h.configSize = HOSTED_VIEW_CONFIG_SIZE;
  h.stateSize = sizeof(HostedViewState);
  RegisterObjColumn(OBJ_HOSTED_VIEW, h);
}
