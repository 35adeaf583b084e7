#pragma once
// Screens: the configuration a screen has in the project (ScrConfig, 268 bytes, read through
// ScrCfg), the run-time record of an open screen (ScrRec) in one of 16 slots, the stacking
// order of the window screens (ScrOrder), the preparation of a slot when its screen opens and
// the small queries on open screens.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/rect_algebra.h"
#include "scr_triggers.h"

struct ObjEntry;

constexpr int SCR_REC_COUNT = 16;      // 0 base, 1-14 windows, 15 off screen
constexpr int SCR_WINDOW_SLOTS = 14;
constexpr int SCR_OFFSCREEN_SLOT = 15;
constexpr size_t SCR_CONFIG_SIZE = 268;
constexpr int SCR_LINK_LISTS = 257;    // per link number 0 to 256
constexpr uint16_t NO_ENTRY = 65535;

// ScrConfig fields (byte offsets).
namespace scfg {
constexpr size_t kKind = 0, kNumber = 4, kTitle = 8, kBackKind = 16, kNoCascade = 17, kTitleFlags = 18,
                 kWidth = 20, kHeight = 22, kBackRec = 24, kPosX = 32, kPosY = 36, kOpenMacro = 40,
                 kCloseMacro = 44, kCycleMacro = 48, kMacroData = 52, kObjCount = 56, kTimerCount = 60,
                 kBindingCount = 62, kAlarmCount = 64, kHotkeyCount = 68, kReadMode = 70, kCacheMode = 71,
                 kObjList = 104, kTrigValues = 108, kCacheBindings = 112, kRecs8 = 116, kCondRecs = 120,
                 kCountsA = 128, kCountsB = 132, kReadCountsA = 136, kReadCountsB = 140, kFocusEnabled = 246, kNextEntry = 247,
                 kFirstFocus = 150, kOffsetsA = 152, kOffsetsB = 156, kRecs12 = 160, kDevAddrDescs = 164,
                 kDescTrigIndex = 168, kTimerList = 172, kBindings = 176, kAlarmList = 180, kRtObjList = 204,
                 kRtTriggers = 208, kMacroBlock = 216, kHotkeyList = 184, kAreaSize = 220, kMacroOffset = 224, kFlags = 244;
constexpr uint8_t kFlagOtherOrientation = 0x04, kFlagHeapCopy = 0x08;
}  // namespace scfg

constexpr uint16_t SCR_KIND_BASE = 4096, SCR_KIND_TITLED = 4097, SCR_KIND_FRAMED = 4098, SCR_KIND_OUTLINE = 4099;

// A fixed-size project record read in place; every field's offset is checked against the
// record's size when the reader is compiled.
template <size_t Size>
class FixedRec {
 public:
  explicit FixedRec(const uint8_t* p) : p_(p) {}
  template <size_t Off> uint8_t U8() const { return Get<uint8_t, Off>(); }
  template <size_t Off> uint16_t U16() const { return Get<uint16_t, Off>(); }
  template <size_t Off> uint32_t U32() const { return Get<uint32_t, Off>(); }
  template <size_t Off> int32_t I32() const { return Get<int32_t, Off>(); }
  const uint8_t* data() const { return p_; }

 private:
  template <typename T, size_t Off>
  T Get() const {
    static_assert(Off + sizeof(T) <= Size, "field outside the record");
    T v;
    std::memcpy(&v, p_ + Off, sizeof v);
    return v;
  }
  const uint8_t* p_;
};

using ScrCfg = FixedRec<SCR_CONFIG_SIZE>;

// The project's 48-byte trigger record.
constexpr size_t TRIGGER_REC_SIZE = 48;
class TriggerRecCfg : public FixedRec<TRIGGER_REC_SIZE> {
 public:
  using FixedRec::FixedRec;
  bool IsGroup() const { return (U8<0>() & 0x20) != 0; }
  uint32_t FirstMember() const { return U32<8>(); }
  uint16_t MemberCount() const { return U16<16>(); }
  uint32_t CacheOffset() const { return U32<20>(); }
  uint32_t ValueIndex() const { return U32<24>(); }
};

// Open kinds (low 4 bits of ScrRec::openKind) and its has-children bit.
constexpr uint8_t OPEN_KIND_MASK = 0x0F, OPEN_KIND_CHILD = 7, OPEN_HAS_CHILDREN = 0x40;

// The embedded macro request that starts (23) and stops (24) the cycle macro.
struct ScrMcrReq {
  uintptr_t code;
  uintptr_t zero;
  struct ScrRec* rec;
  uint8_t status;
};

struct ScrRec {
  uint16_t number;  // 0: slot free
  uint8_t slot;
  uint8_t kind1Byte;  // cleared by windows of open kind 1
  const uint8_t* config;
  PanelRect outer;   // frame and title bar included
  PanelRect client;  // origin x, origin y, right, bottom
  uint16_t pressed;  // NO_ENTRY none; 0x8000 title bar dragged, 0x8001 close button
  uint16_t focus;    // NO_ENTRY none
  ObjEntry* objs;
  uint8_t* trigValues;
  uint8_t* cacheBindings;
  RtTrigger* listA[SCR_LINK_LISTS];
  RtTrigger* listB[SCR_LINK_LISTS];
  uint8_t* recs12;
  uint8_t* devAddrDescs;
  uint8_t* descTrigIndex;
  uint8_t* recs8;
  uint8_t* condRecs;
  uint8_t* timerObjs;
  uint8_t* eventBindings;
  uint8_t* alarmObjs;
  uint8_t* area;  // the run-time area from the kernel pool, null when none
  size_t areaBytes;  // the object states' part of the area
  uint8_t* macroBlock;
  ScrRec* owner;
  ScrMcrReq cycleMcr;
  void* macroReturnReq;
  uint8_t* macroAddr;  // macro block + the configuration's offset at +224
  uint8_t hotkeyLock, closePending, openKind, clearedAtOpen;
  const void* titleRec8059;
  uint8_t openedByte, modal;
  uint16_t titleColour;
  void* kind1Req;
  uint8_t sysWindowReqPending;
  uint16_t childCount;
  uintptr_t deferredClose[5];
  const uint8_t* countsA;
  const uint8_t* countsB;
  const uint8_t* readCountsA;
  const uint8_t* readCountsB;
  const uint8_t* offsetsA;
  const uint8_t* offsetsB;
  // Sizes the engine checked at preparation: the run-time object list and trigger records.
  uint16_t objCount;
  uint32_t triggerCount;
  // The hotkey table: (16-bit key code, 16-bit entry index) pairs, the configuration's count.
  const uint8_t* hotkeys;
  uint8_t objMacroRunning;  // 1 while an object macro of this screen runs
  uint32_t openSerial;      // bumped by every open of a slot: tells a reopened screen apart
  RtTrigger* triggers;  // all run-time trigger records, in the order the lists give
  // The trigger release: the shared counter and one release record per link with entries, in
  // the area behind the triggers; set once the lists were let go.
  uint32_t* releaseCounter;
  TriggerReleaseRec* releaseRecs;
  uint16_t releaseRoom;
  uint8_t triggersReleased;
  // 0 none; 4-6 an entry holds the panel keys (in place), 6 the direct step-and-write.
  uint8_t inputState;
};

// The stacking order of the window screens: slot indices, index 0 the bottom window.
struct ScrOrderList {
  uint8_t slot[SCR_WINDOW_SLOTS];
  int count;
};
ScrOrderList& GetScrOrder();
ScrRec* GetScrRecBySlot(int slot);
// Frees every slot's heap copy and pool request, then clears the records and the order.
void ResetScrRecs();
// Forgets the records, the order and the requests of an earlier run without freeing (its pool
// is gone): PanelTask's start.
void ForgetScrRecs();

// The list pop-up's opener, stored by the screen manager when it opens the pop-up.
struct ObjPopupOpener {
  uint16_t type;
  const uint8_t* config;
  uint8_t* state;
  int32_t originX, originY;
  ScrRec* screen = nullptr;  // the opener's screen: the pop-up's list writes through its tables
};
ObjPopupOpener& PopupOpener();
// Where the list pop-up's scroll controls lie in the list part of the opener's configuration
// (offsets from the list part's start): up and down buttons (type 28), then the bar (type 20).
constexpr size_t POPUP_UP_BUTTONS_AT = 512, POPUP_DOWN_BUTTONS_AT = 608, POPUP_SCROLL_BAR_AT = 704,
                 POPUP_SCROLL_PARTS_END = 748;

const uint8_t* FindScrConfig(uint16_t scr);
// The configuration for a query: the shared record itself for the alarm pop-ups, so that a
// query keeps no copy.
const uint8_t* FindScrConfigForQuery(uint16_t scr);
// Frees a heap copy made by FindScrConfig (bit 3 of +244); other records are left alone.
void FreeScrConfigCopy(const uint8_t* cfg);
int InitScrSlot(int slot);
int PostScrTriggerLists(ScrRec* r);
// The MSG_ACK handler's part: the request is no longer out (a pool record is freed).
void OnTriggerListAck(void* rec);
TriggerListReq* TriggerListRequest(int link);  // the module-level request of link 1-256

int IsScrOpen(uint16_t scr);
int IsScrOpenOrBase(uint16_t scr);
ScrRec* FindOpenScr(uint16_t scr);
ScrRec* FindChildScr(uint16_t scr, const ScrRec* owner);
ScrRec* GetTopScr();
uint16_t GetTopScrNumber();
int IsTopSlot(int slot);
int IsOwnerOfTopChild(const ScrRec* r);
int IsTopScrKind4099();
int IsTopScrSystem();
int IsWindowScr(uint16_t scr);
uint16_t GetScrKind(uint16_t scr);
void GetScrSize(uint8_t out[4], uint16_t scr);
int GetAlarmPopupIndex(uint16_t scr);
int IsScrOrderFull();
int FindFreeSlot();
int FindScrOrderIndex(int slot);
