#pragma once
// The start screen, which ends PanelTask's start-up, and the report of the current screen to
// the PLC.
#include <cstdint>

// Before the start: opens the start screen (over the placeholder base screen 8020 when it is a
// window), then enables drawing. Afterwards, with flag 0, only replaces the placeholder base.
// 1 when the command is done.
int OpenStartScreen(uint16_t scr, int flag);
// The screen the PLC sees: the topmost open project screen (a child counts as its parent),
// else the base screen; written when it changed since the last report.
void ReportCurrentScreen();
struct ScrRec;
// Sends a scroll command to entry index of the current screen; 65535 (no object) does nothing.
void ScrollObjTo(int32_t command, uint16_t index);
// The configuration, or the state, of entry n of an open screen; null when n is 65535, past the
// screen's entries, or the screen has none.
const uint8_t* ScrEntryConfig(const ScrRec* r, uint16_t n);
uint8_t* ScrEntryState(const ScrRec* r, uint16_t n);
// 0 landscape, 1 portrait: moves the shell's frame window and swaps the display size (and, on
// model types 3 and 9, the keypad screens). A portrait-only panel goes to portrait once.
void SetOrientation(int mode);
int IsPortrait();
// A new run starts in landscape. PanelTask's seams served here (the screen report, the language).
void InstallStartScreenSeams();
// Makes index the current language and redraws the display (the PLC hears of it when the
// project asks); 0 when the project has no such language.
int SetLanguage(uint16_t index);
// The same without redraw or report (the start sequence's).
int SetLanguageIndex(uint16_t index);
// The current language index; one at or above the project's count is reset to 0 first.
uint16_t ClampLanguageIndex();
