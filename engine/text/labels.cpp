#include "engine/text/labels.h"

#include <algorithm>

#include "engine/core/scr_origin.h"
#include "engine/text/aligned_text.h"
#include "engine/text/glib_calls.h"
#include "engine/text/glyph_tables.h"
#include "engine/text/project_libraries.h"
#include "engine/text/string_table.h"

namespace {

constexpr size_t kShapeLabel = 8, kShapePicture = 12;
constexpr uint16_t kTitleColour = 0xFFFF;

void Origin(int32_t* x, int32_t* y) { GetScrOrigin(x, y); }

// Draws one line of an entry: downward for a vertical entry, which takes no spacing.
void DrawEntryLine(const uint8_t* entry, const StrTblLine& line, int32_t x, int32_t y, int32_t spacing,
                   int32_t transparent) {
  if (StrEntryDirection(entry) == 0)
    glib::DrawTtText_H(x, y, line.text, spacing, transparent);
  else
    glib::DrawTtText_V(x, y, line.text, transparent);
}

// Every line at (ox + line.x, oy + line.y).
void DrawEntryLines(const uint8_t* entry, int32_t ox, int32_t oy, int32_t spacing, int32_t transparent) {
  StrTblLine line;
  for (size_t i = 0; i < StrEntryLines(entry); ++i) {
    if (!GetStrTblLine(entry, i, &line)) continue;
    // A line placed past the 32-bit range lies on no surface.
    const int64_t x = int64_t(ox) + line.x, y = int64_t(oy) + line.y;
    if (x != int32_t(x) || y != int32_t(y)) continue;
    DrawEntryLine(entry, line, int32_t(x), int32_t(y), spacing, transparent);
  }
}

// The first line of text id in the current language; false for id 0, a missing text or an
// empty first line.
bool FirstLine(uint32_t id, const uint8_t** entry, StrTblLine* line) {
  const uint16_t lang = GetCurrentLanguage();
  *entry = FindStrTblEntry(lang, id);
  return *entry && GetStrTblLine(*entry, 0, line) && StrCount(line->text) != 0;
}

// The label record a shape names (label number at +8, 0 = none).
const uint8_t* ShapeLabel(uint32_t shape) {
  const uint8_t* s = GetShapeRec(shape);
  const uint32_t n = s ? RecU32(s, kShapeLabel) : 0;
  return n ? GetLabelRec(n) : nullptr;
}

// The box rectangle of an object label, offset by the origin.
void BoxRect(const uint8_t* rec, int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
  int32_t ox, oy;
  Origin(&ox, &oy);
  *l = ox + RecI32(rec, OBJ_LABEL_RECT), *t = oy + RecI32(rec, OBJ_LABEL_RECT + 4);
  *r = ox + RecI32(rec, OBJ_LABEL_RECT + 8), *b = oy + RecI32(rec, OBJ_LABEL_RECT + 12);
}

}  // namespace

void DrawLabelBoxFilled(const uint8_t* rec) {
  int32_t l, t, r, b;
  BoxRect(rec, &l, &t, &r, &b);
  glib::ClearRectangle(l, t, r, b, RecU16(rec, OBJ_LABEL_FILL));
}

void DrawLabelBoxFramed(const uint8_t* rec) {
  int32_t l, t, r, b;
  BoxRect(rec, &l, &t, &r, &b);
  const uint16_t c = RecU16(rec, OBJ_LABEL_FRAME);
  glib::ClearRectangle(l, t, r - 1, t, c);
  glib::ClearRectangle(l, t + 1, l, b, c);
  glib::ClearRectangle(l + 1, b, r, b, c);
  glib::ClearRectangle(r, t, r, b - 1, c);
  glib::ClearRectangle(l + 1, t + 1, r - 1, b - 1, RecU16(rec, OBJ_LABEL_FILL));
}

void DrawLabelBoxShadowed(const uint8_t* rec) {
  int32_t l, t, r, b;
  BoxRect(rec, &l, &t, &r, &b);
  const uint16_t c = RecU16(rec, OBJ_LABEL_FRAME);
  glib::ClearRectangle(l, t, r, t, c);
  glib::ClearRectangle(l, t, l, b, c);
  glib::ClearRectangle(r, t, r, b, 0);
  glib::ClearRectangle(l, b, r, b, 0);
  glib::ClearRectangle(l + 1, t + 1, r - 1, b - 1, RecU16(rec, OBJ_LABEL_FILL));
}

const LabelBoxRoutine LabelBoxRoutineTable[4] = {nullptr, DrawLabelBoxFilled, DrawLabelBoxFramed,
                                                 DrawLabelBoxShadowed};

void DrawObjectLabel(uint32_t label) {
  const uint8_t* rec = GetObjLabelRec(label);
  if (!rec) return;
  const uint16_t lang = GetCurrentLanguage();
  const uint8_t kind = rec[OBJ_LABEL_BOX_KIND];
  if (kind < 4 && LabelBoxRoutineTable[kind]) LabelBoxRoutineTable[kind](rec);
  const uint8_t* entry = FindStrTblEntry(lang, RecU32(rec, OBJ_LABEL_TEXT));
  if (!entry) return;
  glib::SetColor(RecU16(rec, OBJ_LABEL_COLOUR));
  glib::SetBkColor(RecU16(rec, OBJ_LABEL_FILL));
  int32_t ox, oy;
  Origin(&ox, &oy);
  DrawEntryLines(entry, ox, oy, rec[OBJ_LABEL_SPACING], 1);
}

void DrawTextRec(uint32_t label, int32_t dx, int32_t dy) {
  int32_t x, y;
  Origin(&x, &y);
  int32_t moved[2] = {x + dx, y + dy};
  SwapScrOrigin(&moved[0], &moved[1]);
  DrawObjectLabel(label);
  SwapScrOrigin(&moved[0], &moved[1]);
}

void DrawLabelFromLibrary(uint32_t label, int32_t colour) { DrawLabelRec(GetLabelRec(label), colour); }

void DrawLabelRec(const uint8_t* rec, int32_t colour) {
  if (!rec) return;
  const uint8_t* entry = GetStrTblEntry(rec);
  if (!entry) return;
  glib::SetColor(colour == -1 ? RecU16(rec, LABEL_COLOUR) : colour);
  glib::SetBkColor(RecU16(rec, LABEL_BK_COLOUR));
  int32_t ox, oy;
  Origin(&ox, &oy);
  DrawEntryLines(entry, ox, oy, rec[LABEL_SPACING], rec[LABEL_TRANSPARENT]);
}

const uint8_t* GetStrTblEntry(const uint8_t* rec) {
  if (!rec) return nullptr;
  const uint16_t lang = GetCurrentLanguage();
  return FindStrTblEntry(lang, RecU32(rec, LABEL_TEXT));
}

const uint16_t* GetStrTblText(uint32_t id) {
  if (id == 0) return nullptr;
  const uint16_t lang = GetCurrentLanguage();
  StrTblLine line;
  return GetStrTblLine(FindStrTblEntry(lang, id), 0, &line) ? line.text : nullptr;
}

void DrawStringTableText(int32_t x, int32_t y, uint32_t id, uint16_t colour) { DrawStrTblTextW(x, y, id, colour); }

int32_t DrawStrTblTextW(int32_t x, int32_t y, uint32_t id, uint16_t colour) {
  const uint8_t* entry;
  StrTblLine line;
  if (!FirstLine(id, &entry, &line)) return 0;
  int32_t ox, oy;
  Origin(&ox, &oy);
  glib::SetColor(colour);
  DrawEntryLine(entry, line, ox + x, oy + y, 0, 1);
  return glib::CalTtStrLen(line.text);
}

int32_t DrawStrTblTextRight(int32_t x, int32_t y, uint32_t id, uint16_t colour) {
  const uint8_t* entry;
  StrTblLine line;
  if (!FirstLine(id, &entry, &line)) return 0;
  const int32_t w = glib::CalTtStrLen(line.text);
  int32_t ox, oy;
  Origin(&ox, &oy);
  glib::SetColor(colour);
  DrawEntryLine(entry, line, ox + x - w, oy + y, 0, 1);
  return w;
}

void DrawStrTblTextCentred(int32_t x0, int32_t x1, int32_t y, uint32_t id, uint16_t colour) {
  const uint8_t* entry;
  StrTblLine line;
  if (!FirstLine(id, &entry, &line)) return;
  const int32_t w = glib::CalTtStrLen(line.text);
  int32_t ox, oy;
  Origin(&ox, &oy);
  glib::SetColor(colour);
  DrawEntryLine(entry, line, ox + PlaceText(ALIGN_CENTRE, x0, x1, x1 - x0 + 1, w), oy + y, 0, 1);
}

void DrawStringTableTextAt(int32_t x, int32_t y, uint32_t id) {
  const uint16_t lang = GetCurrentLanguage();
  uint32_t index;
  if (!StrTblIndexEntry(lang, id, &index) || index == 0) return;
  const uint8_t* entry;
  StrTblLine line;
  if (!FirstLine(id, &entry, &line)) return;
  glib::SetColor(kTitleColour);
  DrawEntryLine(entry, line, x, y, 0, 1);
}

int32_t DrawStrTblTextAligned(int32_t x0, int32_t y, int32_t x1, int32_t align, uint32_t id, uint16_t colour) {
  const uint8_t* entry;
  StrTblLine line;
  if (!FirstLine(id, &entry, &line)) return 0;
  const int32_t w = glib::CalTtStrLen(line.text);
  const int32_t x = align == -1 ? x0 : PlaceText(uint8_t(align < 0 || align > 3 ? 0 : align), x0, x1, x1 - x0 + 1, w);
  glib::SetColor(colour);
  DrawEntryLine(entry, line, x, y, 0, 1);
  return w;
}

namespace {

// The first line of a shape's label, its colour set; false when the shape has none.
bool ShapeLabelLine(uint32_t shape, const uint8_t** label, const uint8_t** entry, StrTblLine* line) {
  *label = ShapeLabel(shape);
  if (!*label || !FirstLine(RecU32(*label, LABEL_TEXT), entry, line)) return false;
  glib::SetColor(RecU16(*label, LABEL_COLOUR));
  return true;
}

}  // namespace

void DrawShapeLabelAt(int32_t x, int32_t y, int32_t, uint32_t shape) {
  const uint8_t *label, *entry;
  StrTblLine line;
  if (!ShapeLabelLine(shape, &label, &entry, &line)) return;
  int32_t ox, oy;
  Origin(&ox, &oy);
  glib::SetBkColor(RecU16(label, LABEL_BK_COLOUR));
  DrawEntryLine(entry, line, ox + x, oy + y, label[LABEL_SPACING], label[LABEL_TRANSPARENT]);
}

void DrawShapeLabelAt2(int32_t x, int32_t y, int32_t, uint32_t shape) {
  const uint8_t *label, *entry;
  StrTblLine line;
  if (!ShapeLabelLine(shape, &label, &entry, &line)) return;
  int32_t ox, oy;
  Origin(&ox, &oy);
  DrawGlyphTextRightAt(ox + x, oy + y, line.text, label[LABEL_SPACING], label[LABEL_TRANSPARENT],
                       RecU16(label, LABEL_BK_COLOUR));
}

const uint8_t* GetShapeLabel(uint32_t shape) { return ShapeLabel(shape); }

int32_t GetShapeLabelWidth(uint32_t shape) {
  const uint8_t* label = ShapeLabel(shape);
  const uint8_t* entry;
  StrTblLine line;
  if (!label || !FirstLine(RecU32(label, LABEL_TEXT), &entry, &line)) return 0;
  return glib::CalTtStrLen(line.text) + StrCount(line.text) * label[LABEL_SPACING];
}

int32_t ShapeHasPicture(uint32_t shape) {
  const uint8_t* s = GetShapeRec(shape);
  return s && RecU16(s, kShapePicture) != 0 ? 1 : 0;
}

void DrawTextRunItems(int32_t x, int32_t y, const uint8_t* labelRec, const uint8_t* entry, size_t first, size_t n) {
  if (!entry || !labelRec) return;
  glib::SetColor(RecU16(labelRec, LABEL_COLOUR));
  glib::SetBkColor(RecU16(labelRec, LABEL_BK_COLOUR));
  const size_t end = std::min<size_t>(first + n, StrEntryLines(entry));
  StrTblLine line;
  for (size_t i = first; i < end; ++i)
    if (GetStrTblLine(entry, i, &line))
      DrawEntryLine(entry, line, x + line.x, y + line.y, labelRec[LABEL_SPACING], labelRec[LABEL_TRANSPARENT]);
}

void DrawTextLinesAt(int32_t yStart, int32_t yTop, int32_t yBottom, const uint8_t* labelRec, const uint8_t* entry,
                     int32_t gap) {
  if (!entry || !labelRec) return;
  glib::SetColor(RecU16(labelRec, LABEL_COLOUR));
  glib::SetBkColor(RecU16(labelRec, LABEL_BK_COLOUR));
  int32_t ox, oy;
  Origin(&ox, &oy);
  const int32_t pitch = StrEntryPitch(entry);
  int64_t y = yStart;
  StrTblLine line;
  for (size_t i = 0; i < StrEntryLines(entry) && y <= yBottom; ++i, y += pitch + gap)
    if (y + pitch >= yTop && GetStrTblLine(entry, i, &line))
      DrawEntryLine(entry, line, ox + line.x, oy + int32_t(y), labelRec[LABEL_SPACING], labelRec[LABEL_TRANSPARENT]);
}

int32_t DrawTextGetWidth(int32_t x, int32_t y, const uint16_t* text, uint16_t colour) {
  if (!text || StrCount(text) == 0 || StrCount(text) == STR_GQ_WIDE) return x;
  int32_t ox, oy;
  Origin(&ox, &oy);
  glib::SetColor(colour);
  glib::DrawTtText_H(ox + x, oy + y, text, 0, 1);
  return x + glib::CalTtStrLen(text);
}
