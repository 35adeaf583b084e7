#pragma once
// Delays, the panel clock in BCD, and the touch and key rings through which the screen
// window hands input to PanelTask. Ring updates hold the kernel lock.
#include <cstdint>

#include "kernel_services.h"
#include "tavrel/export.h"

// Sleeps n x 5 ms.
TAVREL_EXPORT void knDelay(uint32_t fiveMsUnits);
// BCD second, minute, hour, 0.
TAVREL_EXPORT void knGetBcdTime(uint8_t* time4);
// BCD day, month, year mod 100, then the weekday as a plain number (0 = Sunday).
TAVREL_EXPORT void knGetBcdDate(uint8_t* date4);

// Touch ring of 16 entries; a move that follows a move still in the ring replaces it.
TAVREL_EXPORT void knAddTsInput(int32_t type, int32_t x, int32_t y);
TAVREL_EXPORT int knResetTsInput();                // empties and enables; 0
TAVREL_EXPORT int knGetTsInput(TsInput* out);      // 1 and the oldest entry, else 0

// Key ring of 16 entries; events are translated for the panel's model on the way in.
TAVREL_EXPORT void knAddKbdInput(int32_t type, int32_t key, int32_t ch);
TAVREL_EXPORT int knResetKbdInput();               // empties and enables; 0
TAVREL_EXPORT int knEnableKbdInput(int flag);      // returns flag
TAVREL_EXPORT int knGetKbdInput(KbdInput* out);    // 1 and the oldest entry, else 0

// What key translation depends on, taken from the opened project: the model type, the
// keypad type and the full-keyboard flag of the panel attributes (set by knOpen).
void SetKeyTranslationModel(uint8_t modelType, uint32_t keypadType, bool fullKeyboard);
