#pragma once
// The keypad key (type 27) and its key-bound variant (type 63), and what a key does to the
// input session: typing, editing, stepping and cycling the buffer, and the commands.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/scr_records.h"

constexpr uint16_t OBJ_KEYPAD_KEY = 27, OBJ_KEYPAD_KEY_HOTKEY = 63;
constexpr size_t KEYPAD_KEY_CONFIG_SIZE = 60;

enum KeypadKeyCode : uint8_t {
  KEY_ENTER = 0, KEY_CLOSE = 1, KEY_CLEAR = 2, KEY_BACKSPACE = 3, KEY_PINYIN_PREV_PAGE = 11,
  KEY_PINYIN_NEXT_PAGE = 12, KEY_STEP_UP = 13, KEY_STEP_DOWN = 14, KEY_PINYIN_MODE = 16, KEY_SHIFT = 17,
  KEY_PINYIN_CLEAR = 18, KEY_PINYIN_BACKSPACE = 19, KEY_OPEN_8042 = 20, KEY_CANDIDATE_FIRST = 20,
  KEY_ENTER_NEXT = 60, KEY_CANCEL = 61, KEY_CAPS = 62, KEY_CHAR_DOWN = 64, KEY_CHAR_UP = 65, KEY_HEX_LETTER = 66,
  KEY_LETTER_BACK = 67, KEY_LETTER_FORWARD = 68, KEY_APPLY = 85, KEY_STEP_UP_10 = 86, KEY_STEP_DOWN_10 = 87
};

// Key flags (configuration offset 36).
constexpr uint16_t KEYF_EDITOR = 0x1, KEYF_SHIFT = 0x2, KEYF_CAPS = 0x4;
// System words of the keys: keyboard state (bit 1 Shift, bit 2 Caps) and the press veto.
constexpr size_t SW_KEYBOARD_STATE = 251, SW_KEY_VETO = 318;
constexpr uint16_t KBD_SHIFT = 0x2, KBD_CAPS = 0x4;

class KeypadKeyCfg : public FixedRec<KEYPAD_KEY_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  uint16_t Type() const { return U16<0>(); }
  const uint8_t* Rect() const { return data() + 4; }
  uint8_t Kind() const { return U8<32>(); }
  uint16_t Flags() const { return U16<36>(); }
  uint16_t Code() const { return U16<38>(); }
  uint16_t Index() const { return U16<42>(); }
  uint32_t Macro() const { return U32<44>(); }
  uint32_t Shape(bool alt) const { return alt ? U32<52>() : U32<48>(); }
  uint16_t VisibilityIndex() const { return U16<56>(); }
  uint16_t AltCode() const { return U16<58>(); }
};

struct KeypadKeyState {
  uint8_t visible;
  uint16_t flags;  // bit 0 pressed, bits 1 and 3 the blink looks
  uint8_t label;
  uint8_t enabled;
  uint16_t keyboard;
  uint8_t alternate;
};

void RegisterKeypadKeys();

// The session's edits (PanelTask).
void StepLastInputChar(int direction);
void CycleKeyLetter(int direction);
void CycleHexLetter();
void StepInputValue(int code);
// The direct step of codes 13, 14, 86 and 87 (with the commit of step-and-write).
void DirectStepKey(int code);
int IsNumberKeypadWindow();
int IsTextKeypadWindow();
void ClearPinyinSpelling();
void SetPinyinCandidateMask(int count);
// The Arabic keypad's text in logical (typed) order.
std::u16string ArabicLogicalText();
void ForwardEditorKey(int subKind, int function, uint16_t code);
