#pragma once
// Double-byte text of code page 936 (GBK) and UTF-16, through the two mapping blocks the
// project carries. InitDbcsTables fills two tables of row pointers into the loaded project
// once at start; the conversions only read them afterwards. The pointers are the engine's
// own: they never go into panel memory.
//
// In memory a double-byte character is a 16-bit value: the trail byte first (low byte), then
// the lead byte.
#include <array>
#include <cstddef>
#include <cstdint>

#include "project_records.h"
#include "text_blocks.h"

// Row pointers by lead byte and by high byte; null where there is no row.
using DbcsRows = std::array<const uint8_t*, 256>;
const DbcsRows& DbcsRowTable();
const DbcsRows& WideRowTable();

// Builds both tables from the blocks (layout in text_blocks.h) at the two offsets (project
// record bytes 1876 and 1880) of the project image that starts at its image base. Either
// block outside the image leaves both tables empty and writes one run-log line.
// Waiting for the engine core: MainTask's start-up calls it when project option bit 0 is set.
void InitDbcsTables(kq3::LeView imageBase, uint32_t dbcsToWideOffset, uint32_t wideToDbcsOffset);

// bytes[0] is the trail byte, bytes[1] the lead byte. Returns 2 with out = the mapped
// character, 0 for a pair without a mapping, 1 with out = bytes[0] when count is 1, the lead
// byte has no row or the trail byte is 0. count below 1 reads nothing and returns 0.
int DbcsToWide(const uint8_t* bytes, int count, uint16_t* out);
int DbcsToWide(const uint8_t* bytes, uint16_t* out);  // as with count 2

// Returns 2 with out = {trail, lead}, 1 with out[0] = c for a character below 0x100 without
// a row, or 0 (no mapping, or c = 0).
int WideToDbcs(char16_t c, uint8_t out[2]);
