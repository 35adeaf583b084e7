/*
 * Defines how the bit button and the bit lamp read their configuration and what they remember
 * while a screen runs. The configuration classes are views that decode fields at fixed byte
 * offsets, while the state structs hold what changes: the shown bit, visibility, blinking and, for
 * the button, the press in progress. The handlers take both as raw byte pointers and overlay these
 * types on them, so the offsets and the struct sizes have to agree with what RegisterBitObjects
 * registers.
 */
#pragma once
// The bit button (type 21), its key-bound variant (type 58) and the bit lamp (type 35).
#include <cstddef>
#include <cstdint>

#include "engine/core/scr_records.h"
#include "engine/core/triggers.h"

struct ReqSlot;

constexpr uint16_t OBJ_BIT_LAMP = 35, OBJ_BIT_BUTTON_HOTKEY = 58;
constexpr size_t BIT_BUTTON_CONFIG_SIZE = 109, BIT_LAMP_CONFIG_SIZE = 90;

// The offsets belong to the stored record and cannot be moved freely; the last field, BitKind at
// byte 108, ends the 109 bytes. The touch rectangle at 64 to 79 has no accessor and is read
// directly by the touch code.
class BitButtonCfg : public FixedRec<BIT_BUTTON_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  uint16_t Type() const { return U16<0>(); }
  const uint8_t* FrameBlock() const { return data() + 20; }
  uint16_t Options() const { return U16<48>(); }
  uint8_t Mode() const { return U8<50>(); }
  uint8_t HoldTime() const { return U8<51>(); }
  uint8_t ConfirmKind() const { return U8<52>(); }
  uint8_t TimeCode() const { return U8<54>(); }
  uint8_t ActionWidth() const { return U8<55>(); }
  // The bit used for writing; ShownBit is a separate field, so a button can write one bit and
  // display another.
  uint8_t ActionBit() const { return U8<56>(); }
  uint8_t ShownBit() const { return U8<58>(); }
  uint8_t LoginLevel() const { return U8<59>(); }
  uint16_t Desc() const { return U16<60>(); }
  uint16_t Index() const { return U16<62>(); }
  uint32_t Shape(unsigned s) const { return s ? U32<84>() : U32<80>(); }
  // Any nonzero value picks the second entry; the result 0 means that no macro runs for that
  // value.
  uint32_t Macro(unsigned value) const { return value ? U32<92>() : U32<88>(); }
  uint16_t Label() const { return U16<96>(); }
  uint16_t EnableIndex() const { return U16<98>(); }
  uint16_t VisibilityIndex() const { return U16<100>(); }
  uint8_t WriteActionWidth() const { return U8<104>(); }
  uint8_t WriteActionBit() const { return U8<105>(); }
  uint16_t WriteActionDesc() const { return U16<106>(); }
  uint8_t BitKind() const { return U8<108>(); }
};

// Shares only the frame block's offset with the button's record. The last field covers bytes 88
// and 89 and so ends the 90 bytes.
class BitLampCfg : public FixedRec<BIT_LAMP_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  const uint8_t* FrameBlock() const { return data() + 20; }
  uint8_t BitKind() const { return U8<67>(); }
  uint16_t Options() const { return U16<68>(); }
  uint16_t Index() const { return U16<70>(); }
  uint8_t Bit() const { return U8<72>(); }
  uint32_t Shape(unsigned s) const { return s ? U32<80>() : U32<76>(); }
  uint16_t Label() const { return U16<84>(); }
  uint16_t VisibilityIndex() const { return U16<88>(); }
};

struct BitButtonState {
  uint8_t waiting, visible, shown;
  EnableState enable;
  uint16_t flags;  // bit 0 pressed, bits 1 and 3 the blink looks
  // skip counts data deliveries still to be ignored, and writing is the value last prepared for
  // sending, which toggle presses do not update.
  uint8_t blinkMode, holdArmed, skip, writing;
  uint32_t pressTime;
  uintptr_t reqInFlight;  // the press slot, cleared by the pool when it frees the slot
  // Held from a momentary press until SendRelease_BitButton takes it and sets it to null.
  ReqSlot* releaseReq;
  uint32_t releaseTime;
};

struct BitLampState {
  // blinkPhase is 1 between an off tick and the next on tick, and it counts only while blinkMode
  // is not 0.
  uint8_t waiting, visible, shown, blinkMode, blinkPhase;
};

void Init_BitButton(const uint8_t* cfg, uint8_t* state);
void Draw_BitButton(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_BitButton(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_BitButton(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchDown_BitButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_BitButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_BitButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchRepeat_BitButton(const uint8_t* cfg, uint8_t* state);
void OnReply_BitButton(const uint8_t* cfg, void* slot);
// The write of a press whose slot holds the value: -1 failed, 0 done, 1 done as a pulse.
int StartTouchAction(ScrRec* r, const uint8_t* cfg, uint8_t* state, int keepDisplay, int noReread);
void SendRelease_BitButton(ScrRec* r, const uint8_t* cfg, uint8_t* state);

void Init_BitLamp(const uint8_t* cfg, uint8_t* state);
void Draw_BitLamp(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_BitLamp(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_BitLamp(const uint8_t* cfg, uint8_t* state, uint32_t flags);

void RegisterBitObjects();
