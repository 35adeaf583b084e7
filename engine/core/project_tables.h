#pragma once
// Checked access to the three memories MainTask builds its tables over: the project body,
// the run-time image and the retentive data. Every offset taken from the project goes through
// here; the first one that points outside its memory stops the start with its reason.
#include <cstddef>
#include <cstdint>
#include <string>

#include "project_records.h"

class ProjectMem {
 public:
  // Sizes: the body from its block header (the kernel keeps the header right before it),
  // the image from ModelInfo, the retentive data from the body.
  bool Open(uint8_t* body, uint8_t* image, uint8_t* nv, std::u16string* error);

  kq3::LeView Body() const { return body_; }
  kq3::LeView Image() const { return image_; }
  bool retentive() const { return nvSize_ != 0; }
  uint32_t nvSize() const { return nvSize_; }

  // Address of n bytes at off, or null after recording why (what names the field).
  uint8_t* BodyAt(uint64_t off, uint64_t n, const char16_t* what);
  uint8_t* ImageAt(uint64_t off, uint64_t n, const char16_t* what);
  // A placed area: in the retentive data at (off - ModelInfo 236) when the project keeps
  // retentive data, else in the image at (off - ModelInfo 228).
  uint8_t* PlacedAt(uint64_t off, uint64_t n, const char16_t* what);
  // The same place, or null without recording a failure (areas a start may leave off).
  uint8_t* FindPlaced(uint64_t off, uint64_t n) const;
  // The retentive data as the kernel handed it (FRAM offset 0 on a panel with FRAM).
  uint8_t* nvData() const { return nvPtr_; }
  uint32_t BodyU32(size_t off) { return body_.U32(off).value_or(0); }
  // PlacedAt (placed) or ImageAt for an area set up after the start: null when it does not
  // fit, without recording a reason.
  uint8_t* Peek(bool placed, uint64_t off, uint64_t n) const;

  bool ok() const { return error_ == nullptr || error_->empty(); }
  void Fail(const std::u16string& why);
  std::u16string Why() const { return error_ ? *error_ : std::u16string(); }

 private:
  uint8_t* Check(uint8_t* base, size_t size, uint64_t off, uint64_t n, const char16_t* what, const char16_t* where);
  kq3::LeView body_, image_;
  uint8_t* bodyPtr_ = nullptr;
  uint8_t* imagePtr_ = nullptr;
  uint8_t* nvPtr_ = nullptr;
  size_t bodySize_ = 0, imageSize_ = 0;
  uint32_t nvSize_ = 0, nvBase_ = 0, imagePlaceBase_ = 0;
  std::u16string* error_ = nullptr;
};

// SysSettings: the bytes of the block the engine reads (through the memory-area words).
constexpr size_t SYS_SETTINGS_SIZE = 0x8B4;
// The engine's copy of the project record.
constexpr size_t PROJECT_RECORD_WORDS = 484;
extern uint32_t ProjectRecord[PROJECT_RECORD_WORDS];
// The retentive settings blocks MainTask keeps in RAM.
constexpr size_t USER_TABLE_BYTES = 1456, MAIL_SETTINGS_BYTES = 600;
extern uint8_t UserTableBlock[USER_TABLE_BYTES];
extern uint8_t MailSettingsBlock[MAIL_SETTINGS_BYTES];

ProjectMem& CurrentProjectMem();
// n bytes at `offset` from `base` (a table inside the project), null unless wholly inside it.
const uint8_t* ProjectBytesAt(const void* base, uint64_t offset, uint64_t n);
// The NUL-ended 16-bit text at `offset` from `base`, at most `maxChars` characters, cut where
// the project ends.
std::u16string ProjectTextAt(const void* base, uint64_t offset, size_t maxChars);
// A field of SysSettings (slot 6), 0 when there is none.
uint8_t Sys8(size_t off);
uint16_t Sys16(size_t off);
uint32_t Sys32(size_t off);
uint32_t RecordU32(size_t byteOff);
// The path views' loaded paths: one entry per path slot the project counts (project record
// 1856), allocated and zeroed at start; an entry holds a pool copy of a path block or 0.
uintptr_t* PathTable();
uint32_t PathSlotCount();
uint8_t RecordU8(size_t byteOff);
uint16_t RecordU16(size_t byteOff);
