// Glyph patterns rendered with FreeType, and the built-in fonts, as project areas.
#include "kq3_glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <stdexcept>

#include "engine/text/builtin_fonts.h"

namespace kq3w {

namespace {

void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void Add16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Add32(std::vector<uint8_t>& v, uint32_t x) {
  for (int k = 0; k < 4; ++k) v.push_back(uint8_t(x >> (8 * k)));
}

class Library {
 public:
  Library() {
    if (FT_Init_FreeType(&lib_)) throw std::runtime_error("kq3 writer: FreeType does not start");
  }
  ~Library() { FT_Done_FreeType(lib_); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  FT_Library get() const { return lib_; }

 private:
  FT_Library lib_ = nullptr;
};

class Face {
 public:
  Face(FT_Library lib, const GlyphFont& f) {
    if (FT_New_Face(lib, f.fontPath.c_str(), 0, &face_))
      throw std::runtime_error("kq3 writer: cannot read the font " + f.fontPath);
    if (FT_Set_Pixel_Sizes(face_, 0, f.pixelSize)) {
      FT_Done_Face(face_);
      throw std::runtime_error("kq3 writer: the font " + f.fontPath + " has no such size");
    }
  }
  ~Face() { FT_Done_Face(face_); }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  FT_Face get() const { return face_; }

 private:
  FT_Face face_ = nullptr;
};

// One character as a PicData_GQ: hinted monochrome rendering placed on the baseline.
std::vector<uint8_t> RenderPattern(FT_Face face, char32_t c, uint8_t overlap) {
  const int ascender = int((face->size->metrics.ascender + 63) >> 6);
  const int height = std::max(1, int((face->size->metrics.ascender - face->size->metrics.descender + 63) >> 6));
  if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
    throw std::runtime_error("kq3 writer: FreeType cannot render a character");
  const FT_GlyphSlot g = face->glyph;
  const int advance = int((g->advance.x + 32) >> 6);
  const int width = std::clamp(advance + overlap, 1, 0xFFFF);
  const size_t rowBytes = (size_t(width) + 15) / 16 * 2;
  std::vector<uint8_t> pic(8 + rowBytes * size_t(height), 0);
  pic[0] = 1;  // one bit per pixel: the engine draws other kinds as colour glyphs
  pic[1] = overlap;
  Put16(pic, 4, uint16_t(width));
  Put16(pic, 6, uint16_t(height));
  const FT_Bitmap& bm = g->bitmap;
  for (unsigned r = 0; r < bm.rows; ++r) {
    const int y = ascender - g->bitmap_top + int(r);
    if (y < 0 || y >= height) continue;
    const uint8_t* src = bm.buffer + ptrdiff_t(r) * bm.pitch;
    for (unsigned col = 0; col < bm.width; ++col) {
      const int x = g->bitmap_left + int(col);
      if (x < 0 || x >= width || !(src[col >> 3] & (0x80 >> (col & 7)))) continue;
      pic[8 + size_t(y) * rowBytes + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    }
  }
  return pic;
}

}  // namespace

GlyphTables RenderGlyphPatterns(const std::vector<GlyphFont>& fonts) {
  GlyphTables t;
  Library lib;
  uint16_t lastId = 0;
  for (const GlyphFont& f : fonts) lastId = std::max(lastId, f.id);
  std::map<uint16_t, uint16_t> firstEntry;  // font id -> its first index-table entry
  for (const GlyphFont& f : fonts) {
    if (firstEntry.count(f.id)) throw std::invalid_argument("kq3 writer: two glyph fonts with one id");
    Face face(lib.get(), f);
    const char16_t top = f.chars.empty() ? 0 : *std::max_element(f.chars.begin(), f.chars.end());
    const size_t first = t.indexCount();
    if (first + top + 1 > 0xFFFF) throw std::invalid_argument("kq3 writer: glyph index table too large");
    firstEntry[f.id] = uint16_t(first);
    t.index.resize(t.index.size() + 2 * (size_t(top) + 1), 0xFF);  // kNoPattern until drawn
    for (char16_t c : f.chars) {
      if (t.patternCount() >= kNoPattern) throw std::invalid_argument("kq3 writer: too many glyph patterns");
      const std::vector<uint8_t> pic = RenderPattern(face.get(), c, f.overlap);
      Put16(t.index, 2 * (first + c), uint16_t(t.patternCount()));
      Add32(t.patterns, uint32_t(t.pool.size()));
      t.pool.insert(t.pool.end(), pic.begin(), pic.end());
      while (t.pool.size() % 2) t.pool.push_back(0);
    }
  }
  // One record per font id up to the last. Ids without a font share an ASCII sub-table with no
  // pattern in it: the stored tables carry no sizes, so a page that started past the index table
  // would read whatever the project holds behind it.
  uint16_t empty = 0;
  if (!fonts.empty() && firstEntry.size() < size_t(lastId) + 1) {
    if (t.indexCount() + 128 > 0xFFFF) throw std::invalid_argument("kq3 writer: glyph index table too large");
    empty = uint16_t(t.indexCount());
    t.index.resize(t.index.size() + 2 * 128, 0xFF);
  }
  for (uint32_t id = 0; id <= lastId && !fonts.empty(); ++id) {
    const auto it = firstEntry.find(uint16_t(id));
    Add16(t.pages, 0);
    Add16(t.pages, it != firstEntry.end() ? it->second : empty);
  }
  return t;
}

std::vector<std::vector<uint8_t>> RenderCharacters(const GlyphFont& f) {
  Library lib;
  Face face(lib.get(), f);
  std::vector<std::vector<uint8_t>> out;
  for (char16_t c : f.chars) out.push_back(RenderPattern(face.get(), c, f.overlap));
  return out;
}

uint16_t PatternOf(const GlyphTables& t, uint16_t id, char16_t c) {
  if (size_t(id) * 4 + 4 > t.pages.size()) return kNoPattern;
  const size_t at = size_t(t.pages[4 * size_t(id) + 2] | t.pages[4 * size_t(id) + 3] << 8) + c;
  if (at >= t.indexCount()) return kNoPattern;
  return uint16_t(t.index[2 * at] | t.index[2 * at + 1] << 8);
}

void AddGlyphPatterns(Project& p, const GlyphTables& tables) {
  const std::vector<uint8_t>* parts[4] = {&tables.patterns, &tables.pool, &tables.pages, &tables.index};
  for (int k = 0; k < 4; ++k) {
    p.areas.push_back({kGlyphAreas[k], *parts[k]});
    p.bodyAreaWords[kBodyGlyphTables + 4 * uint32_t(k)] = kGlyphAreas[k];
  }
}

void AddBuiltinFonts(Project& p) {
  const uint8_t* tables[3] = {kBuiltinFont6x8, kBuiltinFont8x12, kBuiltinFont12x16};
  const size_t sizes[3] = {sizeof kBuiltinFont6x8, sizeof kBuiltinFont8x12, sizeof kBuiltinFont12x16};
  for (int k = 0; k < 3; ++k) {
    p.areas.push_back({kBuiltinFontAreas[k], std::vector<uint8_t>(tables[k], tables[k] + sizes[k])});
    p.bodyAreaWords[kBodyBuiltinFonts + 4 * uint32_t(k)] = kBuiltinFontAreas[k];
  }
}

}  // namespace kq3w
