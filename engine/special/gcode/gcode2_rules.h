#pragma once
// The word rules of the second G-code editor: a line is a run of words, each an address (a
// letter, '/', or ',' with C, R or A) and a number under the format of its word class, in
// rising class order. One reader serves the colouring of a line and the program check.
#include <cstddef>
#include <cstdint>

struct TextLineNode;
struct GCodeEditor2State;

// The class of a word by the characters it starts with; the classes also fix the word order.
enum GCodeWordClass : int {
  GCW_N, GCW_G, GCW_X, GCW_Y, GCW_Z, GCW_U, GCW_V, GCW_W, GCW_I, GCW_J,
  GCW_K, GCW_F, GCW_R, GCW_M, GCW_P, GCW_Q, GCW_L, GCW_A, GCW_B, GCW_C,
  GCW_D, GCW_E, GCW_H, GCW_S, GCW_T, GCW_SLASH, GCW_COMMA_C, GCW_COMMA_R, GCW_COMMA_A, GCW_O,
};

// Check results of a line.
enum : int {
  GCODE2_GOOD = 0,
  GCODE2_NO_WORD = -1,
  GCODE2_OUT_OF_ORDER = -2,
  GCODE2_MALFORMED = -3,
  GCODE2_OUT_OF_RANGE = -4,
  GCODE2_REPEATED = -5,
};

constexpr uint16_t GCODE2_ERROR_COLOUR = 0xF800, GCODE2_COMMENT_COLOUR = 0x0400;
// The most characters of a line the program check reads.
constexpr int GCODE2_CHECK_CHARS = 256;

// The class of the word at *pos (advanced past its address), or -1 with *errorPos set.
int ScanGCodeWord2(const char* text, int length, int* pos, int* errorPos);
// The colour of each of the first `length` characters (at most 128).
void ColourGCodeLine2(const uint8_t* cfg, uint16_t* colours, const char* text, int length);
// 0, or the first error of the line with its character index in *errorPos.
int CheckGCodeLine2(const uint8_t* formats, const char* text, int length, int* errorPos);
void RecolourLine2(const uint8_t* cfg, GCodeEditor2State& st, TextLineNode* line);
// The first faulty line's result with its index and error position; 0 for a clean program.
int CheckGCodeProgram2(const uint8_t* cfg, GCodeEditor2State& st, int32_t* lineIndex, int32_t* errorPos);
