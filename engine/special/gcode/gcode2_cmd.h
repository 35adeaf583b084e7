#pragma once
// The second G-code editor's commands, file dialog result, search and program transfer.
#include <cstdint>

#include "engine/special/gcode/gcode2_store.h"
#include "engine/special/gcode/gcode2_view.h"
#include "gcode_xfer.h"

struct ScrRec;

void GCodeEditor2_RunCommand(const uint8_t* cfg, uint8_t* state, int32_t code);
// 1 when nothing was to be saved or the file was written; 2 when the save dialog was started.
int32_t SaveIfModified_GCodeEditor2(const uint8_t* cfg, uint8_t* state);
void CloseGCodeEditor2(const uint8_t* cfg, uint8_t* state);
void GCodeEditor2_TakeFileName(const uint8_t* cfg, uint8_t* state, int ok);
int GCodeEditor2_SetSearchText(ScrRec* r, const uint8_t* cfg, uint8_t* state);

// ---- search (one record for all type-82 editors) --------------------------------------------
constexpr uint32_t GCODE2_SEARCH_MAX = 128;
struct GCodeSearch2 {
  TextLineNode* line;  // line of the last match, null before the first search
  TextCharNode* last;  // last character of the last match
  uint32_t length;
  char text[GCODE2_SEARCH_MAX + 1];
};
extern GCodeSearch2 GCodeSearch2Rec;
// Takes an entered text (up to its zero, at most 256 read) as the search text, cut to 128
// characters; the last match is forgotten. An empty text changes nothing.
void SetGCodeSearchText2(GCodeSearch2& search, const char* text);
// The match's start index, or -1.
int32_t FindFirst_GCodeEditor2(TextListRec& program, GCodeSearch2& search);
int32_t FindNext_GCodeEditor2(TextListRec& program, GCodeSearch2& search);

// ---- transfer -------------------------------------------------------------------------------
constexpr uint32_t GCODE2_XFER_ROOM = 102400;
void ReadProgramFromLink_GCodeEditor2(const uint8_t* cfg, GCodeEditor2State& st);
void WriteProgramToLink_GCodeEditor2(const uint8_t* cfg, GCodeEditor2State& st);
void OnGCodeXferDone2(GCodeXferCtx* ctx);
// A transfer still out at screen close: its late completion frees only its own block.
void ReleaseXfer_GCodeEditor2(GCodeEditor2State& st);
inline int GCodeXfer2UnderWay(const GCodeEditor2State& st) {
  return st.xfer && st.xferStatus == GCODE_XFER_UNDER_WAY;
}

