#pragma once
// The project's text and appearance libraries, as the panel engine's start-up finds them:
// the string table in several languages (body words 3, 15 and 16: the text pool, the arrays
// of per-language record bases and index tables), the chain of sized library blocks at
// body word 40 (byte 160: labels, picture records, shapes, object labels, picture index,
// picture data, the colour-array table) and the project's glyph fonts (the FontRec table at body byte 3088).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kq3_glyphs.h"
#include "kq3_writer.h"

namespace kq3w {

inline constexpr uint32_t kBodyStringRecords = 60, kBodyStringIndexes = 64, kBodyLibraries = 160,
                          kBodyFontTable = 3088;

// One line of a text: its position and its characters, turned into the pattern indexes of
// the string table's glyph font.
struct TextLine {
  int32_t x = 0, y = 0;
  std::u16string chars;
};
struct TextDesc {
  uint8_t direction = 0;  // 0 horizontal lines, else vertical
  uint8_t pitch = 0;
  std::vector<TextLine> lines;
};
// languages[l][i] is text id i + 1 of language l (id 0 is no text).
struct StringTableDesc {
  uint16_t fontId = 8;
  std::vector<std::vector<TextDesc>> languages;
};

struct LabelDesc {
  uint16_t colour = 0, bkColour = 0xFFFF;
  uint8_t transparent = 1, spacing = 0;
  uint32_t text = 0;
  uint16_t altColour = 0;
  uint8_t blink = 0;  // 0 none, 1 look 1, other look 2
};
struct ObjLabelDesc {
  uint16_t frameColour = 0, colour = 0;
  uint8_t boxKind = 0;
  uint32_t text = 0;
  uint8_t spacing = 0;
  std::array<int32_t, 4> rect{};
  uint16_t fill = 0xFFFF;
};
struct PictureRecDesc {
  uint16_t key = 0, fg = 0, bg = 0xFFFF;
  uint8_t mode = 0, overDraw = 0;
  uint16_t picture = 0;
  int16_t x = 0, y = 0;
};
struct ShapeDesc {
  uint16_t fill = 0, fillColour = 0, patternColour = 0, altColour = 0;
  uint32_t label = 0;
  uint16_t picture = 0;
};

struct TextLibraries {
  StringTableDesc strings;
  std::vector<LabelDesc> labels;
  std::vector<PictureRecDesc> pictureRecs;
  std::vector<ShapeDesc> shapes;
  std::vector<ObjLabelDesc> objLabels;
  std::vector<std::vector<uint8_t>> pictures;  // PicData_GQ records
  // The colour-array table (the chain's seventh block): arrays of RGB565 colours by index.
  std::vector<std::vector<uint16_t>> colourArrays;
};

// A colour picture (RGB565 rows) and a one-bit picture (rows of ceil(w / 16) x 2 bytes).
std::vector<uint8_t> ColourPicture(uint16_t w, uint16_t h, const std::vector<uint16_t>& pixels);
std::vector<uint8_t> BwPicture(uint16_t w, uint16_t h, const std::vector<uint8_t>& rows);

// Adds the string table (texts drawn through `patterns`) and the libraries.
void AddTextLibraries(Project& p, const GlyphTables& patterns, const TextLibraries& libs);

// A project glyph font: its characters from code 128 up rendered with FreeType; in equal
// blocks (16-bit glyph numbers, stride > 0) or at 32-bit offsets (stride 0).
struct ProjectFontDesc {
  std::string fontPath;
  uint32_t pixelSize = 16;
  std::u16string chars;
  bool equalBlocks = true;
};
void AddProjectFonts(Project& p, const std::vector<ProjectFontDesc>& fonts);

}  // namespace kq3w
