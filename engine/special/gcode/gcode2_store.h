#pragma once
// The second G-code editor's run-time state and its character store: the program as a list of
// lines, each a list of coloured characters, and a list of zero-padded line numbers beside it
// (one line more than the program). Lines and characters come from the kernel pool.
#include <cstddef>
#include <cstdint>

#include "engine/objects/text_objects.h"
#include "engine/objects/text_table.h"
#include "engine/special/gcode/gcode_store.h"

struct ScrRec;
struct GCodeXferBlock;

// Input modes of the program list beyond the first form's.
constexpr int32_t GCODE2_NUMBERS_MODE = -2;  // the line-number list takes no input

struct GCodeEditor2State {
  uint8_t visible;
  TextState frame;
  TextDisplayState textArea;  // draws `program`
  TextDisplayState numbers;   // draws `numberList`
  GCodeCaretLine caret;
  TextListRec program;
  TextListRec numberList;
  int32_t followUp;  // pending follow-up code, -1 none
  // The transfer's pool block (request, context, name, buffer), out of the state so that a
  // screen closed meanwhile leaves the link task nothing of it; the status stays here.
  GCodeXferBlock* xfer;
  uint16_t xferStatus;
  // bound scroll bars (null while none), their object indexes
  const uint8_t* vBarCfg;
  uint8_t* vBarState;
  const uint8_t* hBarCfg;
  uint8_t* hBarState;
  uint16_t vBarIndex, hBarIndex;
  int32_t hPage, hTotal, hPos, vPage, vTotal, vPos;
  int32_t fitRows;  // rows that fit the object
  ScrRec* screen;   // the screen record at screen open
  alignas(8) uint8_t fileReq[GCODE_FILE_REQ_BYTES + GCODE_FILE_REQ_STATE_BYTES];
  alignas(8) uint8_t screenButton[GCODE_SCREEN_BUTTON_BYTES + GCODE_SCREEN_BUTTON_STATE_BYTES];
};

inline GCodeEditor2State* GCode2St(uint8_t* state) { return reinterpret_cast<GCodeEditor2State*>(state); }

// ---- reading and building the program text --------------------------------------------------
void ParseGCodeText2(const uint8_t* cfg, GCodeEditor2State& st, const char* text);
// Reads a file's text only when it starts with the header line; otherwise nothing changes.
void ParseGCodeTextWithHeader2(const uint8_t* cfg, GCodeEditor2State& st, const char* text);
// The program text in a pool buffer handed back in *out (the caller frees it; null and 0 when
// the pool is short). With the header the empty lines at the end are not written.
uint32_t GCodeTextFromLines2(const uint8_t* cfg, const GCodeEditor2State& st, uint8_t** out, int withHeader);
// The length without the empty lines at the end; the last line holding characters keeps its
// CR LF.
uint32_t DropEmptyLineEnds2(const uint8_t* text, uint32_t length);

// ---- lines ----------------------------------------------------------------------------------
// An empty line before the current one (mode 1) or at the end; it becomes current.
TextLineNode* NewLine2(const uint8_t* cfg, GCodeEditor2State& st, int mode);
void SyncLineNumbers2(const uint8_t* cfg, GCodeEditor2State& st);
void RemoveLastNumberLine2(const uint8_t* cfg, GCodeEditor2State& st);
void FreeGCodeEditor2Lines(const uint8_t* cfg, GCodeEditor2State& st);
void ResetGCodeEditor2Store(const uint8_t* cfg, GCodeEditor2State& st);
void ClearGCodeEditor2(const uint8_t* cfg, GCodeEditor2State& st);
void ResetGCodeEditor2View(const uint8_t* cfg, GCodeEditor2State& st);
void SetTopRow2(const uint8_t* cfg, GCodeEditor2State& st, int32_t index);
void SetCurrentRow2(const uint8_t* cfg, GCodeEditor2State& st, int32_t index);
// The caret at x on the row of the current line (as the view shows it from the top row).
void PlaceCaret2(const uint8_t* cfg, GCodeEditor2State& st, int32_t x);

// ---- what the view and the edit history provide ---------------------------------------------
void SetScrollRangeV2(const uint8_t* cfg, GCodeEditor2State& st);
void EmptyGCodeEditor2History();
