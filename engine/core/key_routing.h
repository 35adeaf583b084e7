#pragma once
// Keys and scanner text: the key ring's events to the objects a screen binds to keys and to the
// on-screen keypad, scanner text to the keypad input or the scanner buffer and scanner macro,
// and the text typed into the keypad by MSG_TEXT_OUT_260. Used on PanelTask's thread only.
#include <cstddef>
#include <cstdint>

struct ScrRec;

constexpr size_t SCANNER_BUF_BYTES = 2048;
constexpr uint32_t SCANNER_MAX_CHARS = 1024;  // what the scanner record holds
constexpr size_t SCANNER_BUSY_OFFSET = 16 + 2 * SCANNER_MAX_CHARS;  // its busy flag, after the text
constexpr int32_t KEY_ESC = 64;               // the key whose release pairs with the next event

struct KeyState {
  uint16_t boundKey;  // the key whose press went to a bound object; 0 none
  uint16_t boundObj;  // entry index of the last bound press
  uint8_t scannerReady;
  uint32_t scannerLen;
  uint8_t scannerBuf[SCANNER_BUF_BYTES + 2];
};
KeyState& Keys();

// The keypad command codes sent as command keys.
constexpr int32_t KEYPAD_ENTER = 0, KEYPAD_CANCEL = 1, KEYPAD_CLEAR = 2, KEYPAD_BACKSPACE = 3;

void InitKeyRouting();
// Starts project macro n (255 none) as an event macro unless the project has no such macro or
// its start record is still busy.
void StartEventMacro(uint8_t macro);
void DrainKeyInput();
void KeyDown(int32_t key, int32_t ch);
void KeyUp(int32_t key, int32_t ch);
// An OBJM_TOUCH_DOWN code of a bound object (or of a long press answering 5 or 8) applied to the
// current screen's entry: 1 pressed, 2 pressed and holding, 0 otherwise.
int HotkeyResult(int32_t code, int index);
// The entry index bound to a key on a screen, or -1 (key not above 0, locked, no table, unbound).
int FindHotkey(const ScrRec* r, int32_t key);
// MSG_SCANNER_INPUT: the scanner record to the keypad input or to the scanner buffer; its busy
// flag is cleared at the end.
void OnScannerInput(void* rec);
// Copies the scanner text (cut to `capacity` bytes, terminated) and clears the ready flag; with
// no text ready it writes a 16-bit 0. The number of bytes written.
size_t GetScannerText(uint8_t* dst, size_t capacity);
// The terminal code of a typed character: 13, 27 and 24 become the commands 0, 1 and 2; 32-127
// stay; anything else becomes '?'.
int32_t KeyTerminalCode(int32_t ch, int* isCommand);
// MSG_TEXT_OUT_260: types its characters into the keypad, then frees the record.
void TextOut260(void* rec);
void InstallKeySeams();

// The scanner record (engine/core/panel_task_bind.cpp): the shell's scanner text posted to
// PanelTask (0 when the record is still busy or the post failed), and its busy flag.
intptr_t PostScannerInput(intptr_t count, intptr_t text, intptr_t);
uint32_t* ScannerBusyFlag();
