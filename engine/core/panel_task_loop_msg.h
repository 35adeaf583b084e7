#pragma once
// Byte access to message records. A record is a row of native words at the system's word
// indexes; a field the system places at byte b lies in word b / 4 at byte b % 4 of that word,
// so packed 8- and 16-bit fields stay packed inside their word.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr size_t MsgByteOffset(size_t b) { return (b / 4) * sizeof(uintptr_t) + b % 4; }

inline uintptr_t& MsgWord(void* rec, size_t n) { return static_cast<uintptr_t*>(rec)[n]; }
inline uint8_t& MsgByte(void* rec, size_t b) { return static_cast<uint8_t*>(rec)[MsgByteOffset(b)]; }
inline uint16_t MsgU16(void* rec, size_t b) {
  uint16_t v;
  std::memcpy(&v, static_cast<uint8_t*>(rec) + MsgByteOffset(b), 2);
  return v;
}
inline void SetMsgU16(void* rec, size_t b, uint16_t v) {
  std::memcpy(static_cast<uint8_t*>(rec) + MsgByteOffset(b), &v, 2);
}
inline uint32_t MsgIdOf(void* rec) { return static_cast<uint32_t>(MsgWord(rec, 0)); }
// Done and in-flight bytes that the sender watches from another thread.
inline void StoreMsgFlag(void* rec, size_t b, uint8_t v) {
  std::atomic_ref<uint8_t>(MsgByte(rec, b)).store(v, std::memory_order_release);
}
inline uint8_t LoadMsgFlag(void* rec, size_t b) {
  return std::atomic_ref<uint8_t>(MsgByte(rec, b)).load(std::memory_order_acquire);
}
