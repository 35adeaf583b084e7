#pragma once
// The word button (type 23), its key-bound variant (type 59) and the word lamp (type 36).
#include <cstddef>
#include <cstdint>

#include "engine/core/scr_records.h"
#include "engine/core/triggers.h"
#include "engine/text/data_types.h"

struct ReqSlot;

constexpr uint16_t OBJ_WORD_BUTTON_HOTKEY = 59, OBJ_WORD_LAMP = 36;
// The fixed part; a text constant follows at 116 with its length at 98.
constexpr size_t WORD_BUTTON_CONFIG_SIZE = 116, WORD_LAMP_CONFIG_SIZE = 84;

// Option word of the word button.
constexpr uint32_t WB_ON_RELEASE = 0x00001, WB_INVISIBLE = 0x00002, WB_ACTION_VALUE = 0x00004, WB_LOG = 0x00008,
                   WB_INTERLOCK_MARK = 0x00020, WB_CMD_FIRST = 0x01000, WB_LOGIN = 0x04000,
                   WB_OWN_KEYPAD = 0x08000, WB_STEP_ENTRY = 0x10000, WB_DEVICE_LIMIT = 0x20000;
// Modes.
enum : uint8_t { WB_MODE_CONST = 0, WB_MODE_ENTRY = 1, WB_MODE_PASSWORD = 2, WB_MODE_UP = 3, WB_MODE_DOWN = 4 };
constexpr uint8_t WB_TEXT_TYPE = 7;

class WordButtonCfg : public FixedRec<WORD_BUTTON_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  uint16_t Type() const { return U16<0>(); }
  const uint8_t* FrameBlock() const { return data() + 20; }
  PanelRect Frame() const { return {I32<20>(), I32<24>(), I32<28>(), I32<32>()}; }
  uint8_t Mode() const { return U8<48>(); }
  uint8_t HoldTime() const { return U8<49>(); }
  uint8_t ConfirmKind() const { return U8<50>(); }
  uint32_t Options() const { return U32<52>(); }
  NumFormat Format() const { return NumFormat::FromBytes(data() + 56); }
  uint8_t DataType() const { return U8<56>(); }
  uint32_t Value() const { return U32<64>(); }  // the constant, the lowest value or the step
  uint32_t Limit() const { return U32<68>(); }  // the highest value or the step limit
  uint16_t Desc() const { return U16<72>(); }
  uint16_t RepeatInterval() const { return U16<74>(); }
  uint32_t Shape() const { return U32<76>(); }
  uint16_t Label() const { return U16<80>(); }
  uint16_t EnableIndex() const { return U16<82>(); }
  uint16_t VisibilityIndex() const { return U16<84>(); }
  uint8_t LoginLevel() const { return U8<86>(); }
  uint16_t Index() const { return U16<90>(); }
  uint32_t Macro() const { return U32<92>(); }
  uint16_t KeypadScreen() const { return U16<96>(); }
  uint8_t TextLength() const { return U8<98>(); }
  uint16_t EntryIndex() const { return U16<102>(); }
  uint8_t WriteActionWidth() const { return U8<104>(); }
  uint8_t WriteActionBit() const { return U8<105>(); }
  uint16_t WriteActionDesc() const { return U16<106>(); }
  uint16_t RepeatDelay() const { return U16<108>(); }
  const uint8_t* TextConstant() const { return data() + 116; }
};

class WordLampCfg : public FixedRec<WORD_LAMP_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  const uint8_t* FrameBlock() const { return data() + 20; }
  uint8_t Options() const { return U8<51>(); }
  uint8_t DataType() const { return U8<52>(); }
  uint8_t FormatKind() const { return U8<53>(); }
  uint16_t Index() const { return U16<54>(); }
  uint16_t Count() const { return U16<72>(); }
  uint16_t Label() const { return U16<74>(); }
  uint16_t VisibilityIndex() const { return U16<78>(); }
  uint16_t TableOffset() const { return U16<80>(); }
};

struct WordButtonState {
  uint8_t visible, repeating;
  uint32_t pressTime;  // the press, then the last repeated step
  EnableState enable;
  uint16_t flags;  // bit 0 pressed, bits 1 and 3 the blink looks
  uint8_t blinkMode;
  uint8_t spare[13];   // keeps the entry request at state word 5, where the engine looks
  uintptr_t entryReq;  // the slot the commit prepared, cleared by the pool when it frees the slot
  ScrRec* scr;
  uint32_t deviceLimit;
};
static_assert(sizeof(void*) != 8 || offsetof(WordButtonState, entryReq) == 5 * sizeof(uintptr_t));

struct WordLampState {
  uint8_t value[4];
  uint8_t waiting, visible;
  uint16_t stateIndex;
  uint8_t blinkMode, blinkPhase;
  const uint8_t* table;
};

// The write of modes 0, 3 and 4: 1 done or nothing to do, 0 failed.
int DoAction_WordButton(const uint8_t* cfg, uint8_t* state);
// Enter of the keypad entry: 0 sent, 1 confirmation opened, -1 refused, -5 send failed, -9 no
// slot, -12 an earlier entry still waits, or the parser's code.
int CommitInput_WordButton(ScrRec* r, const uint8_t* cfg, uint8_t* state);
void SendInputValue_WordButton(ScrRec* r, const uint8_t* cfg, uint8_t* state);

void Init_WordButton(const uint8_t* cfg, uint8_t* state);
void Draw_WordButton(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_WordButton(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_WordButton(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchDown_WordButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_WordButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_WordButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchRepeat_WordButton(const uint8_t* cfg, uint8_t* state);
void OnReply_WordButton(const uint8_t* cfg, void* slot);

void Init_WordLamp(const uint8_t* cfg, uint8_t* state);
void Draw_WordLamp(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_WordLamp(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_WordLamp(const uint8_t* cfg, uint8_t* state, uint32_t flags);

void RegisterWordObjects();
