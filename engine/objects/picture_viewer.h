#pragma once
// The picture viewer (type 46): a framed view that shows the shape of a state chosen by a device
// value (or cycling), or a picture the host draws, panned and zoomed through scroll bars, keys
// and macros; kind 5 asks the file task to load a ".jpg" picture for it. The hosted view (type
// 70): a framed area whose content the host draws. Both reach the host's drawing entry and the
// graphics library's drawing context through HostViewSeam.
#include <cstddef>
#include <cstdint>

#include "engine/core/triggers.h"  // EnableState
#include "include/file_req.h"

struct ScrRec;

constexpr uint16_t OBJ_HOSTED_VIEW = 70;
constexpr size_t PICTURE_VIEWER_CONFIG_SIZE = 104, HOSTED_VIEW_CONFIG_SIZE = 76;
// The copy of the configuration the host's drawing entry receives.
constexpr size_t VIEWER_HOST_COPY = 56, HOSTED_VIEW_HOST_COPY = 76;
// Events of the viewer besides the shared ones: the file task delivered a picture.
constexpr uint32_t EV_PICTURE_DELIVERED = 111;
// Options (+61).
constexpr uint8_t VIEWER_CYCLE = 1, VIEWER_RESET_ON_LOAD = 2, VIEWER_DELETE_AFTER_LOAD = 4, VIEWER_NAME_FROM_DEVICE = 8;
// Kinds (+59): 0-3 state pictures by value format, 4 host view, 5 JPEG file viewer.
constexpr uint8_t VIEWER_KIND_HOST = 4, VIEWER_KIND_JPEG = 5;
constexpr int32_t VIEWER_ZOOM_MIN = -8, VIEWER_ZOOM_MAX = 8;
extern const int32_t ViewerZoomPercent[17];

struct ViewerState {
  uint8_t lastValue[4];  // the last control value; with cycling its low byte is the switch
  uint16_t stateIndex;   // 65535 none
  uint8_t cycleTicks;
  uint8_t firstPending;
  uint8_t visible;
  uint8_t triggerBit;  // kind 5: last state of the control bit
  int32_t zoomLevel, zoomPercent;
  int32_t offsetX;  // 0 or negative: the picture is shifted left by -offsetX
  int32_t offsetY;  // 0 or positive
  const uint8_t* vBar;
  uint8_t* vBarState;
  const uint8_t* hBar;
  uint8_t* hBarState;
  uint16_t vBarIndex, hBarIndex;
  const uint8_t* picture;  // PicData_GQ: 16-bit width at +4, height at +6; null before a delivery
  ScrRec* screen;          // kind 5
  uint8_t* nameBytes;      // option 8: the device name as read
  char16_t* nameWide;      // and as passed on
  uint32_t nameBytesRoom;  // bytes of nameBytes (at least what the descriptor reads)
};

struct HostedViewState {
  uint8_t visible;
  EnableState enable;
};

// The host's entries and the drawing context, filled by tests; by default the runtime
// program's drawing entry (shell callback word 4), no release entry and gqGetCurrentDC.
using HostDrawFn = intptr_t (*)(uintptr_t type, const uint8_t* copy, void* state, void* dc);
using HostReleaseFn = void (*)(const uint8_t* picture, void* state);
using CurrentDcFn = void* (*)();
struct HostViewSeam {
  HostDrawFn draw = nullptr;
  HostReleaseFn release = nullptr;
  CurrentDcFn currentDc = nullptr;
};
// Installs the seam (all null: back to the engine's words).
void SetHostViewSeam(const HostViewSeam& seam);
HostViewSeam GetHostViewSeam();

// The one load record all viewers share.
FileOpReq& ViewerLoadReq();
// The post of the load request gives up on the engine's stop request (tests: the sleep between
// tries; null the platform's).
void SetViewerPostSleep(void (*fn)(uint32_t ms));
// Whether the file task has a picture loader. None is bound in this system, so no load request
// is passed on (it would only come back as a read failure); a loader that lands sets it.
void SetViewerPictureLoader(bool bound);

void Draw_PictureViewer(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Init_PictureViewer(const uint8_t* cfg, uint8_t* state);
int32_t Notify_PictureViewer(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_PictureViewer(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Scroll_PictureViewer(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t arg);
void BindScrollBar_PictureViewer(const uint8_t* barCfg, uint8_t* barState);
int32_t SyncScrollBar_PictureViewer(const uint8_t* cfg, uint8_t* state);
void Release_PictureViewer(const uint8_t* cfg, uint8_t* state);
// Kind 5: a rising control bit starts a load; the name read (option 8) ends in GetFileName.
void StartLoad_PictureViewer(const uint8_t* cfg, uint8_t* state);
void GetFileName_PictureViewer(const uint8_t* cfg, uint8_t* state);
// 1 when the request was posted.
int LoadJpg_PictureViewer(const uint8_t* cfg, uint8_t* state, const char16_t* name);
// The object event reply of the name read (PanelTask): GetFileName when the read succeeded.
int PictureViewerNameRead(const uint8_t* cfg, uint8_t* state, int ok);
// The bound bars' own indexes (65535 none), for the redraw after a delivery.
void PictureViewerBars(const uint8_t* state, uint16_t* vBar, uint16_t* hBar);

void Draw_HostedView(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Init_HostedView(const uint8_t* cfg, uint8_t* state);
int32_t Notify_HostedView(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);

void RegisterPictureViewerObjects();
