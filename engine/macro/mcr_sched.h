#pragma once
// Where the scheduler finds the project's macros.
#include <cstddef>
#include <cstdint>

// A screen configuration's cycle period in ms (16-bit).
constexpr size_t kScrCyclePeriod = 12;
// System settings: the project background macro's offset from the image base, and the table of
// numbered project macros (16-byte entries, the macro's offset first).
constexpr size_t kSysBkgMacro = 80, kSysProjectMacros = 84, kSysProjectMacroCount = 88;

uint32_t ReadProjectBkgMacroOffset();
// Project macro n's first command, null when the project has none.
const uint8_t* ProjectMacroAddress(uint8_t n);
