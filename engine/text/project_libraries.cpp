/*
 * Locates the project's library blocks inside the project body and hands out pointers to single
 * records. Setup walks the chain of sized blocks once and stores pointers and counts in
 * ProjectLibs; the getters check each number against those. Nothing is copied, so the body must
 * outlive the tables.
 */
#include "engine/text/project_libraries.h"

#include <algorithm>

#include "engine/text/glyph_tables.h"
#include "engine/text/string_table.h"

ProjectLibraryTables ProjectLibs{};

namespace {

// The null test covers a block that was never set up, the count test a number past its end.
const uint8_t* Record(const uint8_t* table, size_t count, size_t bytes, uint32_t n) {
  return table && n < count ? table + size_t(n) * bytes : nullptr;
}

}  // namespace

void ResetProjectTextTables() {
  ProjectLibs = ProjectLibraryTables{};
  ProjectStringTable = StringTable{};
  SetFontTable(nullptr, 0);
  SetTextPatternTables(nullptr);
}

// The old tables are cleared before the offset is tested, so a failed call leaves none of the
// former project's libraries.
bool SetUpProjectLibraries(kq3::LeView body, uint32_t off) {
  ProjectLibs = ProjectLibraryTables{};
  struct Block {
    const uint8_t** data;
    size_t* count;
    size_t unit;
  } blocks[6] = {{&ProjectLibs.labels, &ProjectLibs.labelCount, LABEL_REC_BYTES},
                 {&ProjectLibs.pictureRecs, &ProjectLibs.pictureRecCount, PICTURE_REC_BYTES},
                 {&ProjectLibs.shapes, &ProjectLibs.shapeCount, SHAPE_REC_BYTES},
                 {&ProjectLibs.objLabels, &ProjectLibs.objLabelCount, OBJ_LABEL_REC_BYTES},
                 {&ProjectLibs.pictureIndex, &ProjectLibs.pictureCount, 4},
                 {&ProjectLibs.pictureBase, &ProjectLibs.pictureBytes, 1}};
  if (off == 0) return false;
  // 64 bits keep the sum of 32-bit sizes from wrapping back into the body.
  uint64_t at = off;
  for (const Block& b : blocks) {
    const auto size = body.U32(at);
    if (!size || !body.Has(at + 4, *size)) return false;
    *b.data = body.data() + at + 4;
    *b.count = *size / b.unit;
    at += 4 + uint64_t(*size);
  }
  ProjectLibs.dataBase = body.data();
  ProjectLibs.dataBytes = body.size();
  // The seventh block, the colour-array table (a count, then the offsets), may be absent.
  const auto size = body.U32(at);
  const auto count = body.U32(at + 4);
  // A size of at least 4 keeps the subtraction below from wrapping. The smaller count wins: size
  // 12 holds 2 offsets even if the count word says 5.
  if (size && count && *size >= 4 && body.Has(at + 4, *size)) {
    ProjectLibs.colourArrayTable = body.data() + at + 8;
    ProjectLibs.colourArrayCount = std::min<size_t>(*count, (*size - 4) / 4);
  }
  return true;
}

const uint8_t* GetLabelRec(uint32_t n) { return Record(ProjectLibs.labels, ProjectLibs.labelCount, LABEL_REC_BYTES, n); }
const uint8_t* GetPictureRec(uint32_t n) {
  return Record(ProjectLibs.pictureRecs, ProjectLibs.pictureRecCount, PICTURE_REC_BYTES, n);
}
const uint8_t* GetShapeRec(uint32_t n) { return Record(ProjectLibs.shapes, ProjectLibs.shapeCount, SHAPE_REC_BYTES, n); }
const uint8_t* GetObjLabelRec(uint32_t n) {
  return Record(ProjectLibs.objLabels, ProjectLibs.objLabelCount, OBJ_LABEL_REC_BYTES, n);
}

const uint8_t* GetLibraryPicture(uint32_t n) {
  if (!ProjectLibs.pictureIndex || n >= ProjectLibs.pictureCount || !ProjectLibs.pictureBase) return nullptr;
  // An entry of 0x80000010 gives offset 16.
  const uint32_t off = RecU32(ProjectLibs.pictureIndex, 4 * size_t(n)) & 0x7FFFFFFFu;
  if (off >= ProjectLibs.pictureBytes) return nullptr;
  const uint8_t* p = ProjectLibs.pictureBase + off;
  // The offset test alone admits a picture that starts inside the data but runs past its end, so
  // the remaining bytes are passed on.
  return PictureFits(p, ProjectLibs.pictureBytes - off) ? p : nullptr;
}
