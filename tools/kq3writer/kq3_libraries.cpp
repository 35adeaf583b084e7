// The string table, the appearance libraries and the project glyph fonts as project areas.
#include "kq3_libraries.h"

#include <algorithm>
#include <stdexcept>

namespace kq3w {

namespace {

void Add16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Add32(std::vector<uint8_t>& v, uint32_t x) {
  for (int k = 0; k < 4; ++k) v.push_back(uint8_t(x >> (8 * k)));
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int k = 0; k < 4; ++k) v[at + k] = uint8_t(x >> (8 * k));
}
void Block(std::vector<uint8_t>& chain, const std::vector<uint8_t>& data) {
  Add32(chain, uint32_t(data.size()));
  chain.insert(chain.end(), data.begin(), data.end());
}
std::string Name(const char* stem, size_t i) { return stem + std::to_string(i); }

void AddStringTable(Project& p, const GlyphTables& patterns, const StringTableDesc& st) {
  if (st.languages.empty()) return;
  std::vector<uint8_t> pool, langs, indexes;
  for (size_t l = 0; l < st.languages.size(); ++l) {
    const std::string recName = Name("strtbl_rec", l), idxName = Name("strtbl_index", l);
    // Offset 0 holds an empty text, so that no text's index entry is 0.
    std::vector<uint8_t> rec(4, 0), idx(4, 0);
    for (const TextDesc& t : st.languages[l]) {
      Add32(idx, uint32_t(rec.size()));
      rec.push_back(t.direction);
      rec.push_back(t.pitch);
      Add16(rec, uint16_t(t.lines.size()));
      for (const TextLine& line : t.lines) {
        Add32(rec, uint32_t(line.x));
        Add32(rec, uint32_t(line.y));
        p.areaRefs.push_back({recName, rec.size(), "text_pool", uint32_t(pool.size()), false});
        Add32(rec, 0);
        Add16(pool, uint16_t(line.chars.size()));
        for (char16_t c : line.chars) Add16(pool, PatternOf(patterns, st.fontId, c));
      }
    }
    p.areas.push_back({recName, rec});
    p.areas.push_back({idxName, idx});
    p.areaRefs.push_back({"strtbl_langs", 4 * l, recName, 0, false});
    p.areaRefs.push_back({"strtbl_indexes", 4 * l, idxName, 0, false});
  }
  langs.assign(4 * st.languages.size(), 0);
  indexes.assign(4 * st.languages.size(), 0);
  p.areas.push_back({"text_pool", pool});
  p.areas.push_back({"strtbl_langs", langs});
  p.areas.push_back({"strtbl_indexes", indexes});
  p.bodyAreaWords[kBodyStringRecords] = "strtbl_langs";
  p.bodyAreaWords[kBodyStringIndexes] = "strtbl_indexes";
  p.bodyBytes[68] = 0;  // both arrays lie at offsets from the body
  p.bodyBytes[69] = 0;
}

}  // namespace

std::vector<uint8_t> ColourPicture(uint16_t w, uint16_t h, const std::vector<uint16_t>& pixels) {
  if (pixels.size() != size_t(w) * h) throw std::invalid_argument("kq3 writer: picture pixels do not match its size");
  std::vector<uint8_t> pic{2, 0, 0, 0};
  Add16(pic, w);
  Add16(pic, h);
  for (uint16_t px : pixels) Add16(pic, px);
  return pic;
}

std::vector<uint8_t> BwPicture(uint16_t w, uint16_t h, const std::vector<uint8_t>& rows) {
  if (rows.size() != (size_t(w) + 15) / 16 * 2 * h) throw std::invalid_argument("kq3 writer: picture rows do not match its size");
  std::vector<uint8_t> pic{1, 0, 0, 0};
  Add16(pic, w);
  Add16(pic, h);
  pic.insert(pic.end(), rows.begin(), rows.end());
  return pic;
}

void AddTextLibraries(Project& p, const GlyphTables& patterns, const TextLibraries& libs) {
  AddStringTable(p, patterns, libs.strings);
  std::vector<uint8_t> labels, pictureRecs, shapes, objLabels, index, data;
  for (const LabelDesc& l : libs.labels) {
    Add16(labels, l.colour);
    Add16(labels, l.bkColour);
    labels.insert(labels.end(), {l.blink, l.transparent, 0, l.spacing});
    Add32(labels, l.text);
    Add16(labels, l.altColour);
    Add16(labels, 0);
  }
  for (const PictureRecDesc& r : libs.pictureRecs) {
    Add16(pictureRecs, r.key);
    Add16(pictureRecs, r.fg);
    Add16(pictureRecs, r.bg);
    pictureRecs.insert(pictureRecs.end(), {r.mode, 0, 0, r.overDraw});
    Add16(pictureRecs, r.picture);
    Add16(pictureRecs, uint16_t(r.x));
    Add16(pictureRecs, uint16_t(r.y));
  }
  for (const ShapeDesc& s : libs.shapes) {
    for (uint16_t v : {s.fill, s.fillColour, s.patternColour, s.altColour}) Add16(shapes, v);
    Add32(shapes, s.label);
    Add16(shapes, s.picture);
    Add16(shapes, 0);
  }
  for (const ObjLabelDesc& o : libs.objLabels) {
    Add16(objLabels, o.frameColour);
    Add16(objLabels, o.colour);
    objLabels.insert(objLabels.end(), {0, o.boxKind, 0, 0, 0, 0, 0, 0});
    Add32(objLabels, o.text);
    objLabels.insert(objLabels.end(), {0, 0, 0, o.spacing});
    for (int32_t v : o.rect) Add32(objLabels, uint32_t(v));
    Add16(objLabels, o.fill);
    Add16(objLabels, 0);
  }
  for (const std::vector<uint8_t>& pic : libs.pictures) {
    while (data.size() % 4) data.push_back(0);
    Add32(index, uint32_t(data.size()));
    data.insert(data.end(), pic.begin(), pic.end());
  }
  std::vector<uint8_t> chain;
  for (const std::vector<uint8_t>* b : {&labels, &pictureRecs, &shapes, &objLabels, &index, &data}) Block(chain, *b);
  // The colour-array table: the count, the body offsets of the arrays, then the arrays.
  if (!libs.colourArrays.empty()) {
    const size_t table = chain.size() + 4, n = libs.colourArrays.size();
    std::vector<uint8_t> block;
    Add32(block, uint32_t(n));
    block.resize(4 + 4 * n, 0);
    for (size_t i = 0; i < n; ++i) {
      p.areaRefs.push_back({"libraries", table + 4 + 4 * i, "libraries", uint32_t(table + block.size()), true});
      for (uint16_t c : libs.colourArrays[i]) Add16(block, c);
    }
    Block(chain, block);
  }
  p.areas.push_back({"libraries", chain});
  p.bodyAreaWords[kBodyLibraries] = "libraries";
}

void AddProjectFonts(Project& p, const std::vector<ProjectFontDesc>& fonts) {
  std::vector<uint8_t> table;
  Add32(table, uint32_t(fonts.size()));
  for (size_t i = 0; i < fonts.size(); ++i) {
    const ProjectFontDesc& f = fonts[i];
    std::u16string chars;
    for (char16_t c : f.chars)
      if (c >= 128 && chars.find(c) == std::u16string::npos) chars += c;
    if (chars.empty()) throw std::invalid_argument("kq3 writer: a project font needs characters from code 128");
    std::sort(chars.begin(), chars.end());
    std::vector<std::vector<uint8_t>> glyphs = RenderCharacters({0, f.fontPath, f.pixelSize, chars, 0});
    size_t block = 0;
    for (const auto& g : glyphs) block = std::max(block, (g.size() + 3) / 4 * 4);
    std::vector<uint8_t> index, data;
    std::vector<uint32_t> offsets;
    for (const auto& g : glyphs) {
      offsets.push_back(uint32_t(data.size()));
      data.insert(data.end(), g.begin(), g.end());
      data.resize(f.equalBlocks ? offsets.back() + block : (data.size() + 3) / 4 * 4, 0);
    }
    const char16_t first = chars.front(), last = chars.back();
    for (char32_t c = first; c <= last; ++c) {
      const size_t k = chars.find(char16_t(c));
      const size_t g = k == std::u16string::npos ? 0 : k;  // codes without a glyph take the first
      if (f.equalBlocks)
        Add16(index, uint16_t(g));
      else
        Add32(index, offsets[g]);
    }
    const std::string indexName = Name("pfont_index", i), glyphName = Name("pfont_glyphs", i);
    p.areas.push_back({indexName, index});
    p.areas.push_back({glyphName, data});
    const size_t rec = table.size();
    table.resize(rec + 16, 0);
    Put32(table, rec + 8, first);
    Put32(table, rec + 12, f.equalBlocks ? uint32_t(block) : 0);
    p.areaRefs.push_back({"font_table", rec, indexName, 0, true});
    p.areaRefs.push_back({"font_table", rec + 4, glyphName, 0, true});
  }
  p.areas.push_back({"font_table", table});
  p.bodyAreaWords[kBodyFontTable] = "font_table";
}

}  // namespace kq3w
