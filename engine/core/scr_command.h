#pragma once
// Screen commands and the window-screen messages: screen changes asked for by macros, objects,
// MainTask and the PLC reach the screen manager here, with what must close first.
#include <cstdint>

struct ScrRec;

constexpr uint8_t SCR_NO_OBJ_LOGIN = 9;

// What the screen commands remember between messages.
struct ScrCmdState {
  uint16_t requestedScr = 0;                  // the base screen a change works towards (0 none)
  uint8_t objLoginLevel = SCR_NO_OBJ_LOGIN;   // an object's login level for the next change; 9 and above none
  uint8_t loginByCommand = 0;                 // the login window was asked for by a command
  uint8_t loginArg = 0;                       // byte 10 of a sub-code 7 command
  uint8_t hold8014 = 0;                       // the start sequence keeps its message window 8014 over a change
};
ScrCmdState& ScrCommandState();

void CloseScrByNumber(uint16_t scr);
void CloseTopThenRegister(ScrRec* r);
int CloseAllWindows();
void ClosePopupsForScrChange();
// MSG_SCR_CMD: 0 when it must wait (PanelTask posts it again), 1 done.
int ScrCommand(void* rec);
// Messages 26, 27, 42, 155, 185, 188 and 189: 0 when it must wait, 1 handled.
int WindowScrCommand(void* rec);
void OpenWindowScreenByMacro(void* rec);
void CloseWindowScrByMcr(void* rec);
void OpenScrAt(void* rec);

// A new run; PanelTask's seams served here.
void InstallScrCommandSeams();
