#pragma once
// File names with a date stamp and the screen capture buffer of the function keys and the
// file actions.
#include <cstddef>
#include <cstdint>

// The name without its last four characters, the panel clock's date stamp of `format` (0-4:
// 14, 12, 10, 7 or 0 characters) and `ext`, into `out` of `outSize` characters with its NUL.
// 1 done, 0 when the name leaves no room for the stamp and the terminator.
int ChangeFileExtension(const char16_t* name, char16_t* out, size_t outSize, const char16_t* ext, uint32_t format);

// Copies the whole panel display into the capture buffer (taken from the kernel pool, the
// previous one freed); null when no buffer could be had.
constexpr size_t CAPTURE_BUFFER_BYTES = 1572864;
uint16_t* CaptureScreenToBuffer();
// The engine's screen-capture record: its fourth word points to the capture buffer.
uintptr_t* ScrCaptureRecord();
