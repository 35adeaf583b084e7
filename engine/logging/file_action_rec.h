#pragma once
// The single pending panel-action record (MSG_PANEL_ACTION) that macros, the scheduled export
// and the PLC control block post to PanelTask. Native words at the system's word indexes, so
// the reply handlers' byte offsets (pending at 4, the tag at 12) hold.
#include <cstddef>
#include <cstdint>

struct PanelActionRec {
  uintptr_t id;  // 0: MSG_PANEL_ACTION
  alignas(uintptr_t) uint8_t pending;  // 1: 1 while outstanding
  uint8_t nameSource;  // 0 default name, 1 project text, 2 storage root + project text
  uint16_t kind;       // 0..92
  uintptr_t number;    // 2: recipe block, logger, screen or camera number
  alignas(uintptr_t) uint16_t requesterTag;  // 3
  uint16_t requester;  // 1 panel or scheduled export, 2 MacroTask
  alignas(uintptr_t) uint8_t sinceFlag;  // 4: export only what is newer than the marker
  uint8_t stampKind;   // 0 date+hms, 1 date+hm, 2 date+h, 3 date, 4 none
  uint8_t retry;       // a capture waited for window 8012
  const char* path;    // 5: 8-bit path or null for the default name
  uint8_t* exportState;  // 6: the scheduled export's state byte
  uint32_t* marker;      // 7: the log's export marker
  uintptr_t textOffset;  // 8: the project text in the text pool
  uintptr_t result;      // 9: 4 print failed, 5 capture failed (macro requesters)
  alignas(uintptr_t) uint8_t textFormat;  // 10: 0 ".csv", else ".txt"
  uint8_t options;       // bit 0 quiet; 0x22 a copy/delete path may omit the drive; bit 2 header lines; bit 4 mail
  uint8_t dataSetIndex;  // the data set a macro's load fills (29, 34)
  uintptr_t copyArg1;    // 11
  uintptr_t copyArg2;    // 12
  union {                // 13
    uint8_t* markerByte;  // the sub-second byte beside the marker
    uintptr_t textArg;    // the text form's 32-bit parameter
  };
  uint8_t text100[100];  // the text form's text
  char name[128];        // the engine's own copy of the path the record points at
};
static_assert(offsetof(PanelActionRec, pending) == 1 * sizeof(uintptr_t));
static_assert(offsetof(PanelActionRec, requesterTag) == 3 * sizeof(uintptr_t));
static_assert(offsetof(PanelActionRec, path) == 5 * sizeof(uintptr_t));
static_assert(offsetof(PanelActionRec, textFormat) == 10 * sizeof(uintptr_t));
static_assert(offsetof(PanelActionRec, text100) == 14 * sizeof(uintptr_t));
