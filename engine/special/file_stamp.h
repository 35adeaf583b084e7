#pragma once
// File names with a date stamp and the screen capture buffer of the function keys and the
// file actions.
#include <cstddef>
#include <cstdint>

// The name without its last four characters, the panel clock's date stamp of `format` (0-4:
// 14, 12, 10, 7 or 0 characters) and `ext`, into `out` of `outSize` characters with its NUL.
// 1 done, 0 when the name leaves no room for the stamp and the terminator. The last four
// characters are dropped only when they are an extension (begin with '.'), so a name without
// one keeps all its letters.
int ChangeFileExtension(const char16_t* name, char16_t* out, size_t outSize, const char16_t* ext, uint32_t format);
// The same with the stamp of `secs` (panel seconds) instead of the panel clock.
int ChangeFileExtension2(uint32_t secs, const char16_t* name, char16_t* out, size_t outSize, const char16_t* ext,
                         uint32_t format);

// Copies the whole panel display into the capture buffer (taken from the kernel pool, the
// previous one freed); null when no buffer could be had. The buffer holds the fixed size or,
// for a larger display, the whole display.
constexpr size_t CAPTURE_BUFFER_BYTES = 1572864;
size_t CaptureBufferBytesFor(int32_t w, int32_t h);
uint16_t* CaptureScreenToBuffer();
// The engine's screen-capture record: its fourth word points to the capture buffer.
uintptr_t* ScrCaptureRecord();
