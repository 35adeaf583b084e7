#pragma once
// Object dispatch: every screen object is reached through ObjMethodTable, one row per
// operation and one column per object type. The run-time object entries of an open screen,
// the drawing origin and the current screen record, the redraw kinds, the broadcasts over the
// open screens, the delivery of cached link data at open and the object event ring.
#include <cstddef>
#include <cstdint>

#include "engine/core/rect_algebra.h"
#include "engine/core/scr_origin.h"
#include "engine/core/scr_records.h"

constexpr int OBJ_TYPE_COUNT = 88;

// Object type codes the engine uses by number.
enum ObjType : uint16_t {
  OBJ_TAB_CONTROL = 16, OBJ_STATION_TABLE = 18, OBJ_SCROLL_BAR = 20, OBJ_BIT_BUTTON = 21, OBJ_TOGGLE_SWITCH = 22,
  OBJ_WORD_BUTTON = 23, OBJ_OPTION_LIST = 24, OBJ_SCROLL_BUTTONS = 28, OBJ_NUMERIC_ENTRY = 32, OBJ_TEXT_ENTRY = 34,
  OBJ_PICTURE_VIEWER = 46, OBJ_ALARM_DISPLAY = 53, OBJ_DYNAMIC_PICTURE = 64, OBJ_RECIPE_SELECTOR = 65,
  OBJ_RECIPE_TABLE = 66, OBJ_MACRO_NUMERIC_ENTRY = 67, OBJ_RECTAB_DISPLAY = 73, OBJ_INDIRECT_WINDOW = 74,
  OBJ_DROP_DOWN_LIST = 86
};

enum ObjMethod : int {
  OBJM_DRAW,
  OBJM_INIT,
  OBJM_GET_RECT,
  OBJM_GET_PREV_RECT,
  OBJM_NOTIFY,
  OBJM_TICK,
  OBJM_GET_TOUCH_RECT,
  OBJM_TOUCH_DOWN,
  OBJM_TOUCH_UP,
  OBJM_TOUCH_MOVE,
  OBJM_TOUCH_REPEAT,
  OBJM_SCROLL,
  OBJM_ON_REPLY,
  OBJM_SYNC_SCROLLBAR,
  OBJM_BIND_SCROLLBAR,
  OBJM_RELEASE,
  OBJM_ROW_COUNT
};

using ObjDrawFn = void (*)(const uint8_t* cfg, uint8_t* state, uint32_t flags);
using ObjCfgStateFn = void (*)(const uint8_t* cfg, uint8_t* state);  // init, bind, release
using ObjRectFn = const PanelRect* (*)(const uint8_t* cfg, uint8_t* state);
using ObjNotifyFn = int32_t (*)(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
using ObjTickFn = int32_t (*)(const uint8_t* cfg, uint8_t* state, uint32_t flags);
using ObjTouchFn = int32_t (*)(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
using ObjStepFn = int32_t (*)(const uint8_t* cfg, uint8_t* state);  // touch repeat, sync scroll bar
using ObjScrollFn = void (*)(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t arg);
using ObjReplyFn = void (*)(const uint8_t* cfg, void* reply);
// The part of its rectangle a draw with these flags can touch, in the object's own frame;
// false when it may touch any of it.
using ObjDrawAreaFn = bool (*)(const uint8_t* cfg, const uint8_t* state, uint32_t flags, PanelRect* area);

// One column: the methods of one object type. A null member leaves the cell as it is.
struct ObjColumn {
  ObjDrawFn draw = nullptr;
  ObjCfgStateFn init = nullptr;
  ObjRectFn getRect = nullptr, getPrevRect = nullptr;
  ObjNotifyFn notify = nullptr;
  ObjTickFn tick = nullptr;
  ObjRectFn getTouchRect = nullptr;
  ObjTouchFn touchDown = nullptr, touchUp = nullptr, touchMove = nullptr;
  ObjStepFn touchRepeat = nullptr;
  ObjScrollFn scroll = nullptr;
  ObjReplyFn onReply = nullptr;
  ObjStepFn syncScrollBar = nullptr;
  ObjCfgStateFn bindScrollBar = nullptr;
  ObjCfgStateFn release = nullptr;
  // The bytes of configuration the type reads and of run-time state it keeps: a shorter
  // configuration leaves the object inert, and the state area grows to hold the state.
  size_t configSize = 0, stateSize = 0;
  // The request the object holds in its state (read by the confirmation), null when none.
  uintptr_t* (*pendingReq)(uint8_t* state) = nullptr;
  // What a partial draw touches, so that DrawObj moves only that part between the display
  // and the back buffer; null when every draw may touch the whole rectangle.
  ObjDrawAreaFn drawArea = nullptr;
};

// Sixteen rows of 88 cells; a null cell is absent.
struct ObjMethodTableRows {
  ObjDrawFn draw[OBJ_TYPE_COUNT];
  ObjCfgStateFn init[OBJ_TYPE_COUNT];
  ObjRectFn getRect[OBJ_TYPE_COUNT];
  ObjRectFn getPrevRect[OBJ_TYPE_COUNT];
  ObjNotifyFn notify[OBJ_TYPE_COUNT];
  ObjTickFn tick[OBJ_TYPE_COUNT];
  ObjRectFn getTouchRect[OBJ_TYPE_COUNT];
  ObjTouchFn touchDown[OBJ_TYPE_COUNT];
  ObjTouchFn touchUp[OBJ_TYPE_COUNT];
  ObjTouchFn touchMove[OBJ_TYPE_COUNT];
  ObjStepFn touchRepeat[OBJ_TYPE_COUNT];
  ObjScrollFn scroll[OBJ_TYPE_COUNT];
  ObjReplyFn onReply[OBJ_TYPE_COUNT];
  ObjStepFn syncScrollBar[OBJ_TYPE_COUNT];
  ObjCfgStateFn bindScrollBar[OBJ_TYPE_COUNT];
  ObjCfgStateFn release[OBJ_TYPE_COUNT];
};
extern ObjMethodTableRows ObjMethodTable;

// Puts the table back to its defaults and absent cells (start and tests).
void ResetObjMethodTable();
// Registers the methods of one type (the object subsystem's columns).
void RegisterObjColumn(uint16_t type, const ObjColumn& column);
// Every built object type's column (PanelTask's start).
void RegisterObjectTypes();
// 1 when the cell holds a method (its own or the row's default), 0 when it is absent.
int HasObjMethod(ObjMethod row, uint16_t type);
// What a type registered: its configuration and state sizes (0 when it gave none) and the
// word of its state that holds its pending request (null when it gave none).
size_t ObjConfigSize(uint16_t type);
size_t ObjStateSize(uint16_t type);
uintptr_t* ObjPendingReqWord(uint16_t type, uint8_t* state);
// Bytes of the project image from a configuration to the image's end (0 outside it): the most
// a record of no known size can hold.
size_t ObjConfigRoom(const uint8_t* cfg);
// The type an entry takes when its configuration is too short: every row is the default.
constexpr uint16_t OBJ_INERT = 0xFFFF;

// The shared default methods.
void ObjDoNothing(const uint8_t* cfg, uint8_t* state);
void ObjDrawNothing(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void ObjReplyNothing(const uint8_t* cfg, void* reply);
const PanelRect* ObjReturnEmptyRect(const uint8_t* cfg, uint8_t* state);
const PanelRect* ObjReturnNoTouchRect(const uint8_t* cfg, uint8_t* state);
const PanelRect* ObjReturnCfgRect(const uint8_t* cfg, uint8_t* state);
const PanelRect* ObjReturnCfgRect8(const uint8_t* cfg, uint8_t* state);
int32_t ObjReturnZero(const uint8_t* cfg, uint8_t* state);
int32_t ObjNotifyZero(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t ObjTickZero(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t ObjTouchZero(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t ObjReturnMinusOne(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);

// The run-time object entry of an open screen (the project's 16-byte entry with its two
// offsets turned into addresses).
struct ObjEntry {
  uint16_t type;
  uint16_t flags;
  const uint8_t* config;
  uint8_t* state;
  uint16_t parent;  // with OBJ_IN_PARENT
  uint16_t page;
};
constexpr size_t PROJECT_OBJ_ENTRY_SIZE = 16;
constexpr uint16_t OBJ_OVERLAPS = 0x8000, OBJ_TOUCHABLE = 0x4000, OBJ_IN_PARENT = 0x0800;

// Calls through the table; an absent cell (reachable by malformed data only) acts as its
// row's default and is logged once per row and type.
void ObjDraw(const ObjEntry& e, uint32_t flags);
// The part of its rectangle the entry's draw with these flags touches; false when all of it.
bool ObjDrawArea(const ObjEntry& e, uint32_t flags, PanelRect* area);
void ObjInit(const ObjEntry& e);
const PanelRect* ObjGetRect(const ObjEntry& e);
const PanelRect* ObjGetPrevRect(const ObjEntry& e);
int32_t ObjNotify(uint16_t type, const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t ObjTick(const ObjEntry& e, uint32_t flags);
const PanelRect* ObjGetTouchRect(const ObjEntry& e);
int32_t ObjTouch(ObjMethod row, int32_t x, int32_t y, const ObjEntry& e);  // down, up or move
int32_t ObjTouchRepeat(const ObjEntry& e);
void ObjScroll(int32_t command, const ObjEntry& e);
void ObjOnReply(const uint8_t* cfg, void* reply);  // the type is the configuration's first field
int32_t ObjSyncScrollBar(const ObjEntry& e);
void ObjBindScrollBar(uint16_t type, const uint8_t* sbCfg, uint8_t* sbState);
void ObjRelease(const ObjEntry& e);

// The screen record whose objects are being processed.
ScrRec* GetCurScrRec();
void SetCurScrRec(ScrRec* r);

int InitScrObjs();
void ReleaseScrObjs(int count, ObjEntry* list);
// 1 when the entry is shown in its parent now, with the parent's offset; 0 when hidden.
int GetParentOffset(const ObjEntry* e, const ObjEntry* parent, int32_t offset[2], const ScrRec* r);
void ApplyRedrawKind(int32_t kind, int index, const ObjEntry* entry, int layer);
void BroadcastObjUpdate(uint16_t key, uint32_t event);

// Broadcasts by type, over the base screen and then the windows from the bottom.
void RedrawAllRecTabs();
void RedrawAllRecTabsIfReady();
void RefreshDropDownLists();
void BroadcastAlarmEvent(uint32_t event, uint32_t arg);
void BroadcastRcpChange(void* msg);
void RedrawObjsOfType(void* msg);
void ToggleSysOptionList();
// The option list of screens 8016 and 8029 tied to system words (-1 when none).
int FindSysOptionList(const ScrRec* r);
// Ties that list of a screen being prepared: its configuration and state are kept, its state
// marked tied and its value address pointed at the system word the toggle writes.
void TieSysOptionList(ScrRec* r);
// PanelTask's operations served here, installed on its seam at its start.
void InstallObjDispatchSeams();
// A new run: the origin, the current screen record, the option-list tie and the event ring.
void ResetObjDispatch();

void NotifyFromLinkCache(ScrRec* r);
void NotifyBindingsFromCache(const uint8_t* bindings, uint16_t count, ObjEntry* list, uint8_t mode);

// The object event ring: 8 records used in turn. A record stays in flight until its reply
// comes back or its local execution ends; while the next one is out nothing is posted.
struct ObjEventRec {
  uintptr_t msgId;  // MSG_OBJ_EVENT
  const uint8_t* desc;
  void* data;
  uint8_t slot;   // byte 12
  uint8_t pad;
  uint16_t arg;   // byte 14
  uintptr_t status;
  uint8_t inFlight;  // byte 20
  uint8_t pad2;
  uint16_t scr;      // byte 22: the number of the screen that posted it
};
constexpr int OBJ_EVENT_RING_SIZE = 8;
ObjEventRec* ObjEventRing();
// 1 posted or executed, 0 refused (queue full, the next record still out, or a descriptor
// whose words do not fit the `room` bytes at data).
int PostObjEvent(ScrRec* r, uint16_t arg, uint32_t descIndex, void* data, size_t room, int runLocal);
int ExecObjEvent(ObjEventRec* rec);
intptr_t ExecObjEventNow(ScrRec* r, uint32_t descIndex, void* data);
// The reply handler's part: the ring record is free again (other records are left alone).
void ReleaseObjEventRec(void* rec);
