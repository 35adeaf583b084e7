#pragma once
// The project's appearance libraries (set at project start): label library (LabelRec),
// picture records (PictureRec), shape library (ShapeRec), object labels (ObjLabelRec), the
// picture index (PictureIndex) and the picture data. They come as six sized blocks in a
// chain (32-bit size, then the data); the sizes bound every record number and offset.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "project_records.h"

constexpr size_t LABEL_REC_BYTES = 16, PICTURE_REC_BYTES = 16, SHAPE_REC_BYTES = 16, OBJ_LABEL_REC_BYTES = 40;

struct ProjectLibraryTables {
  const uint8_t* labels;
  size_t labelCount;
  const uint8_t* pictureRecs;
  size_t pictureRecCount;
  const uint8_t* shapes;
  size_t shapeCount;
  const uint8_t* objLabels;
  size_t objLabelCount;
  const uint8_t* pictureIndex;
  size_t pictureCount;
  const uint8_t* pictureBase;
  size_t pictureBytes;
  // The colour-array table (a seventh block, optional: a 32-bit count, then the offsets of
  // arrays of RGB565 colours from the project data base, resolved and checked against
  // dataBytes at each use).
  const uint8_t* colourArrayTable;
  size_t colourArrayCount;
  const uint8_t* dataBase;
  size_t dataBytes;
};
extern ProjectLibraryTables ProjectLibs;

// The chain at `off` in the body; blocks that do not fit (and all after them) stay empty.
// False when the chain is not whole.
bool SetUpProjectLibraries(kq3::LeView body, uint32_t off);

// Forgets every project table of the text helpers (libraries, texts, fonts, glyph patterns),
// so that nothing of a former project is reached before the new one is set up.
void ResetProjectTextTables();

// Record n of each library, null when the library has no record n.
const uint8_t* GetLabelRec(uint32_t n);
const uint8_t* GetPictureRec(uint32_t n);
const uint8_t* GetShapeRec(uint32_t n);
const uint8_t* GetObjLabelRec(uint32_t n);
// Picture n's PicData_GQ (bit 31 of its index entry is not part of the offset), null when it
// or its rows lie outside the picture data.
const uint8_t* GetLibraryPicture(uint32_t n);

// Little-endian fields of the project's records.
inline uint16_t RecU16(const uint8_t* p, size_t off) {
  uint16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}
inline int16_t RecI16(const uint8_t* p, size_t off) { return int16_t(RecU16(p, off)); }
inline uint32_t RecU32(const uint8_t* p, size_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
inline int32_t RecI32(const uint8_t* p, size_t off) { return int32_t(RecU32(p, off)); }
