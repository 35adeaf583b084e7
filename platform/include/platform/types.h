#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace plat {

// Opaque handles of the platform layer. Each is defined by the service that owns it.
struct Window;       // windows and dialogs
struct Thread;       // threads
struct Module;       // loaded libraries
struct FileObj;      // open files
struct FindObj;      // directory searches
using HWND = Window*;
using HMODULE = Module*;
using HFILE = FileObj*;
using HFIND = FindObj*;

// A rectangle of the platform's drawing and window services: right and bottom exclusive.
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Wait results, as the callers of timed waits compare them.
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
constexpr uint32_t INFINITE = 0xFFFFFFFFu;

}  // namespace plat
