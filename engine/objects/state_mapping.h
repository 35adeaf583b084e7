#pragma once
// Device value <-> state index of the objects that show or set one of n states (word lamps,
// switches, option lists, multi-action buttons, indirect windows, picture viewers). Stateless.
#include <cstdint>

#include "project_records.h"

// How a state is held in the device value.
enum ValueFormatKind : uint8_t {
  VALUE_FORMAT_BIT = 0,      // 0 or 1 in one byte
  VALUE_FORMAT_NUMBER = 1,   // the index as a number of the data type
  VALUE_FORMAT_BIT_POS = 2,  // a word with one set bit
  VALUE_FORMAT_TABLE = 3,    // one of the table's values
};
// The index of no state.
constexpr uint16_t NO_STATE_INDEX = 65535;

// The configuration's value table: its 32-bit little-endian entries, as many as the view holds
// whole (an empty view for the kinds without a table).
using ValueTable = kq3::LeView;

// The state index of a device value, or NO_STATE_INDEX.
uint16_t ReadValueByFormat(uint8_t kind, uint8_t dataType, uint32_t value, int32_t count, ValueTable table);
// Writes the device value of a state index (1, 2 or 4 bytes) at dest and returns dest; an index
// that has no value in the kind (bit position 32 or more, a table index outside the table) and
// a data type the kind does not write leave dest untouched.
uint8_t* WriteValueByFormat(uint8_t* dest, uint32_t index, uint8_t kind, uint8_t dataType, ValueTable table);
