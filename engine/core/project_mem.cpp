/*
 * Turns offsets stored in a project into pointers, but only after checking them against the memory
 * they must lie in. Open comes first: it works out the extent of the body, the run-time image and
 * the retentive data. BodyAt, ImageAt and PlacedAt then resolve offsets through Check, which
 * records a failure, so a caller may resolve a whole series and test ok() once at the end. Peek
 * and FindPlaced resolve without recording anything. The field readers at the end work on the
 * system settings and on the record copy, and give 0 for a field out of range.
 */
#include "engine/core/project_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/engine_state.h"

// Filled by BuildProjectTables from the project's body. The RecordU readers take their values from
// this copy, so they mean nothing for a new project until that copy is made.
uint32_t ProjectRecord[PROJECT_RECORD_WORDS];
uint8_t UserTableBlock[USER_TABLE_BYTES];
uint8_t MailSettingsBlock[MAIL_SETTINGS_BYTES];

namespace {

ProjectMem mem;

std::u16string Hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  std::u16string s;
  for (const char* p = b; *p; ++p) s.push_back(static_cast<char16_t>(*p));
  return s;
}

}  // namespace

ProjectMem& CurrentProjectMem() { return mem; }

// base may be any pointer into the body, its end included. With a body of 1000 bytes, base at 200
// and offset 700, at is 900: n = 100 still fits, n = 101 gives null.
const uint8_t* ProjectBytesAt(const void* base, uint64_t offset, uint64_t n) {
  const kq3::LeView body = mem.Body();
  const auto* b = static_cast<const uint8_t*>(base);
  if (!b || !body.data() || b < body.data() || b > body.data() + body.size()) return nullptr;
  const uint64_t at = uint64_t(b - body.data()) + offset;
  // The first test catches a sum that wrapped round 64 bits. Testing at against the size before
  // subtracting keeps the last difference from wrapping too.
  if (at < offset || at > body.size() || n > body.size() - at) return nullptr;
  return body.data() + at;
}

// Reads little-endian 16-bit units byte by byte, so the text needs no alignment. It ends at a zero
// unit, at maxChars or at the body's end, whichever comes first; a text cut off by the end is
// returned short, not reported.
std::u16string ProjectTextAt(const void* base, uint64_t offset, size_t maxChars) {
  std::u16string t;
  for (size_t i = 0; i < maxChars; ++i) {
    const uint8_t* p = ProjectBytesAt(base, offset + 2 * uint64_t(i), 2);
    if (!p || !(p[0] | p[1])) break;
    t.push_back(char16_t(p[0] | p[1] << 8));
  }
  return t;
}

// The first reason stays, since later failures are often only its consequences.
void ProjectMem::Fail(const std::u16string& why) {
  if (error_ && error_->empty()) *error_ = why;
}

bool ProjectMem::Open(uint8_t* body, uint8_t* image, uint8_t* nv, std::u16string* error) {
  *this = ProjectMem{};
  // Must follow the reset above, which would clear it again.
  error_ = error;
  if (!body) {
    Fail(u"the project is not loaded.");
    return false;
  }
  // The block header lies before the body in the kernel's image, as in the file.
  const kq3::LeView header(body - kq3::hdr::kSize, kq3::hdr::kSize);
  size_t size = header.U32(kq3::hdr::kNByte).value_or(0);
  if (size < kq3::body::kMinSize) {
    Fail(u"the project body is shorter than its fixed words.");
    return false;
  }
  const kq3::LeView fixed(body, size);
  const uint32_t mi = fixed.U32(kq3::body::kModelInfo).value_or(0);
  // May be read before the range check below: an offset outside the body yields 0 here and is then
  // refused.
  const uint8_t type = fixed.U8(uint64_t(mi) + kq3::mi::kModelType).value_or(0);
  if (!fixed.Has(mi, kq3::mi::kSize)) {
    Fail(u"the model record (offset " + Hex(mi) + u") lies outside the project.");
    return false;
  }
  // Grown images and extension blocks lie behind the body in the same allocation.
  if (kq3::IsGrowType(type) && fixed.Has(kq3::body::kGrowWord, 4)) {
    const uint32_t at = *fixed.U32(kq3::body::kGrowWord);
    // The word at this offset holds the length of the grown part and must itself lie within the
    // header's size. With a size of 1000, an offset of 996 and a length of 300, the size becomes
    // 1296; max keeps it from shrinking.
    if (at != kq3::body::kNoGrow && fixed.Has(at, 4)) size = std::max<size_t>(size, size_t(at) + *fixed.U32(at));
  }
  if (type == kq3::kModelExtBlock && (header.U32(kq3::hdr::kFlags).value_or(0) & kq3::hdr::kFlagExtension))
    size += kq3::hdr::kSize + header.U32(kq3::hdr::kExtSize).value_or(0);
  bodyPtr_ = body;
  bodySize_ = size;
  body_ = kq3::LeView(body, size);
  imagePtr_ = image;
  imageSize_ = image ? body_.U32(uint64_t(mi) + kq3::mi::kWorkBufSize).value_or(0) : 0;
  image_ = kq3::LeView(image, imageSize_);
  nvPtr_ = nv;
  nvSize_ = body_.U32(kq3::body::kNvSize).value_or(0);
  nvBase_ = body_.U32(uint64_t(mi) + kq3::mi::kNvBase).value_or(0);
  imagePlaceBase_ = body_.U32(uint64_t(mi) + 228).value_or(0);
  return true;
}

// Comparing n with size - off, after off <= size, avoids an overflowing sum. A length of 0 checks
// the start alone and passes even at the very end. A null base fails like a bad offset.
uint8_t* ProjectMem::Check(uint8_t* base, size_t size, uint64_t off, uint64_t n, const char16_t* what,
                           const char16_t* where) {
  if (!ok()) return nullptr;
  if (base && off <= size && n <= size - off) return base + off;
  Fail(std::u16string(u"the project's ") + what + u" (offset " + Hex(off) + u", " + Hex(n) + u" bytes) lies outside " +
       where + u".");
  return nullptr;
}

uint8_t* ProjectMem::Peek(bool placed, uint64_t off, uint64_t n) const {
  auto fits = [](uint8_t* base, size_t size, uint64_t o, uint64_t len) {
    return base && o <= size && len <= size - o ? base + o : nullptr;
  };
  if (!placed) return fits(imagePtr_, imageSize_, off, n);
  if (retentive()) {
    // Offsets count from nvBase_, and the kernel's own bytes at the front are refused, as in
    // FindPlaced.
    if (off < nvBase_ || off - nvBase_ < kq3::nvimg::kKernelBytes) return nullptr;
    return fits(nvPtr_, nvSize_, off - nvBase_, n);
  }
  return off < imagePlaceBase_ ? nullptr : fits(imagePtr_, imageSize_, off - imagePlaceBase_, n);
}

uint8_t* ProjectMem::BodyAt(uint64_t off, uint64_t n, const char16_t* what) {
  return Check(bodyPtr_, bodySize_, off, n, what, u"the project");
}

uint8_t* ProjectMem::ImageAt(uint64_t off, uint64_t n, const char16_t* what) {
  return Check(imagePtr_, imageSize_, off, n, what, u"the run-time image");
}

uint8_t* ProjectMem::FindPlaced(uint64_t off, uint64_t n) const {
  uint8_t* base = imagePtr_;
  uint64_t size = imageSize_, from = imagePlaceBase_, skip = 0;
  if (retentive()) {
    // The kernel's header leads the retentive data: an area there would overwrite it, and the
    // next start would find the data image broken.
    base = nvPtr_, size = nvSize_, from = nvBase_, skip = kq3::nvimg::kKernelBytes;
  }
  if (!base || off < from + skip) return nullptr;
  // Only the base is taken off, not the skipped header, so the offset still counts from the start
  // of the retentive memory.
  off -= from;
  return off <= size && n <= size - off ? base + off : nullptr;
}

uint8_t* ProjectMem::PlacedAt(uint64_t off, uint64_t n, const char16_t* what) {
  if (!ok()) return nullptr;
  if (uint8_t* p = FindPlaced(off, n)) return p;
  const uint64_t from = retentive() ? nvBase_ : imagePlaceBase_;
  // Called with a null base just to record the failure. The offset is reported relative to its
  // area, or as it stands when it lies below the base, where the difference would wrap.
  return Check(nullptr, 0, off >= from ? off - from : off, n, what,
               retentive() ? u"the retentive data" : u"the run-time image");
}

namespace {
template <typename T>
T SysField(size_t off) {
  // The slot is 0 until BuildProjectTables has set it, and the field then reads as 0. A caller
  // can't tell a missing field from a stored zero. The memcpy allows unaligned offsets.
  const auto* s = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]);
  if (!s || off + sizeof(T) > SYS_SETTINGS_SIZE) return 0;
  T v;
  std::memcpy(&v, s + off, sizeof(T));
  return v;
}
template <typename T>
T RecordField(size_t off) {
  if (off + sizeof(T) > sizeof(ProjectRecord)) return 0;
  T v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(ProjectRecord) + off, sizeof(T));
  return v;
}
}  // namespace

uint8_t Sys8(size_t off) { return SysField<uint8_t>(off); }
uint16_t Sys16(size_t off) { return SysField<uint16_t>(off); }
uint32_t Sys32(size_t off) { return SysField<uint32_t>(off); }
uint32_t RecordU32(size_t off) { return RecordField<uint32_t>(off); }
uint8_t RecordU8(size_t off) { return RecordField<uint8_t>(off); }
uint16_t RecordU16(size_t off) { return RecordField<uint16_t>(off); }
