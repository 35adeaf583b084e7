#pragma once
// Driving windows from a test: find controls by id, click them and type into them through the
// real input path (the display's input injection), wait until their thread has handled it,
// and read texts back.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace plat::ui {

// Waits until a visible top-level window titled `title` exists; nullptr after the time-out.
PLAT_API HWND WaitForWindow(std::u16string_view title, uint32_t timeoutMs = 2000);
// Waits until the thread that owns w has handled everything queued for it (input included)
// and has nothing left to paint; false after the time-out or when w is gone.
PLAT_API bool WaitIdle(HWND w, uint32_t timeoutMs = 2000);
// A descendant of `dialog` with control id `id`.
PLAT_API HWND FindControl(HWND dialog, int id);
// A pen tap at the centre of the window (or at client x, y), then WaitIdle.
PLAT_API bool Click(HWND w);
PLAT_API bool ClickAt(HWND w, int x, int y);
// A tap that gives the control the focus, then the text as typed characters, then WaitIdle.
PLAT_API bool Type(HWND control, std::u16string_view text);
// A key press and release on the focused window, then WaitIdle.
PLAT_API bool PressKey(HWND anyWindowOfThread, uint32_t vk);
PLAT_API std::u16string Text(HWND w);

}  // namespace plat::ui
