#pragma once
// The multi-action button (type 85): per state a list of bit, word, function-key, wait and
// screen actions, each carried out by the code of its own object type on an inner record.
#include <cstddef>
#include <cstdint>

#include "engine/core/scr_records.h"
#include "engine/core/triggers.h"
#include "engine/objects/bit_button.h"
#include "engine/objects/screen_button.h"
#include "engine/objects/word_button.h"

constexpr uint16_t OBJ_MULTI_ACTION = 85;
// The fixed part; shapes, list lengths and the 24-byte action records follow at 96.
constexpr size_t MULTI_ACTION_CONFIG_SIZE = 96, MULTI_ACTION_RECORD = 24;
// Sizes of the inner configurations and of the function key's state.
constexpr size_t MA_BIT_CFG = 120, MA_WORD_CFG = 120, MA_SCREEN_CFG = 100, MA_KEY_CFG = 88, MA_KEY_STATE = 16;
// Action kinds.
enum : uint16_t { MA_BIT = 21, MA_WORD = 23, MA_SCREEN = 25, MA_FUNCTION = 26, MA_WAIT = 101 };

class MultiActionCfg : public FixedRec<MULTI_ACTION_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  const uint8_t* FrameBlock() const { return data() + 20; }
  PanelRect Appearance() const { return {I32<20>(), I32<24>(), I32<28>(), I32<32>()}; }
  uint8_t DataType() const { return U8<67>(); }
  uint16_t Options() const { return U16<68>(); }
  uint16_t Index() const { return U16<70>(); }
  uint8_t HoldTime() const { return U8<74>(); }
  uint8_t ConfirmKind() const { return U8<75>(); }
  uint8_t LoginLevel() const { return U8<78>(); }
  uint32_t WriteActionPacked() const { return U32<80>(); }
  uint16_t WriteActionDesc() const { return U16<82>(); }
  uint16_t Count() const { return U16<84>(); }
  uint16_t Label() const { return U16<86>(); }
  uint16_t EnableIndex() const { return U16<88>(); }
  uint16_t VisibilityIndex() const { return U16<90>(); }
  uint8_t BitKind() const { return U8<92>(); }
  uint8_t Bit() const { return U8<93>(); }
};

struct MultiActionState {
  uint8_t value[4];
  uint8_t waiting, visible, running, released, blinkMode;
  EnableState enable;
  alignas(8) uint8_t bitCfg[MA_BIT_CFG];
  BitButtonState bitState;
  alignas(8) uint8_t wordCfg[MA_WORD_CFG];
  WordButtonState wordState;
  alignas(8) uint8_t screenCfg[MA_SCREEN_CFG];
  ScreenButtonState screenState;
  alignas(8) uint8_t keyCfg[MA_KEY_CFG];
  alignas(8) uint8_t keyState[MA_KEY_STATE];
  const uint8_t** listStarts;  // n entries from the kernel pool; null for a list outside the image
  const uint8_t* lengths;      // null when the lengths lie outside the image
  uint16_t flags;              // bit 0 pressed, bits 1 and 3 the blink looks
  uint16_t stateIndex, waitCounter, cursor;
  uint16_t runList;  // the list a run started with, kept to its end
  ScrRec* scr;
};

// 0 list ended, 1 waiting, 2 ended with a screen action.
int RunActionList_MultiActionButton(const uint8_t* cfg, uint8_t* state);
// The closing steps: log, login as the object, the own write action (on the button's screen).
void FinishActionList_MultiActionButton(const uint8_t* cfg, ScrRec* r);
void QueueTouchAction(const uint8_t* cfg, uint8_t* state);

void Init_MultiActionButton(const uint8_t* cfg, uint8_t* state);
void Draw_MultiActionButton(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_MultiActionButton(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_MultiActionButton(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchDown_MultiActionButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_MultiActionButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void OnReply_MultiActionButton(const uint8_t* cfg, void* slot);
void Release_MultiActionButton(const uint8_t* cfg, uint8_t* state);

void RegisterMultiActionObject();
