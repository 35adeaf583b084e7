#pragma once
// Trigger data: what a read of a screen's trigger record does to the objects bound to it, the
// reads of the panel's own memory on every pass of PanelTask, the release of a screen's lists
// when it closes, the refresh of all objects, the file-reply notification and the enable
// conditions the object methods evaluate.
#include <cstdint>

#include "scr_triggers.h"

struct ScrRec;

void TriggerData(RtTrigger* entry);
void TriggerGroup(RtTrigger* group);
void ScanLocalTriggers(ScrRec* r);
// The release of a screen's lists: the number of link tasks that now hold a release record and
// will send it back (0: nothing is held, the close frees the area itself).
int OpenSysWindow(ScrRec* r);
int OpenSysWindow();  // the top screen's
int DetachScrTriggers(ScrRec* r);
void RefreshAllObjs();
void NotifyObjFileReply(ScrRec* r, uint16_t index, uintptr_t argument);
void ClearLoggerView(unsigned n);

// An object's enable condition: its 8-byte record in the screen's table, the conditions met
// now (bit 0 interlock, bit 1 user level) and whether the object is operable.
struct EnableState {
  const uint8_t* rec;
  uint8_t mask;
  uint8_t enabled;
};
void InitEnableCond(uint16_t index, EnableState* state);
int UpdateWordState(EnableState* state, const void* data, uint32_t size);
int UpdateBitState(EnableState* state);

// PanelTask's trigger operations, installed on its seam at its start.
void InstallTriggerSeams();
