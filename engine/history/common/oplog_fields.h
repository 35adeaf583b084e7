#pragma once
// OpLogFieldTable: per object type, the function that reads an object's operation-log text
// number from its configuration (types whose actions are not described have none). The
// operation-log table, its export and its data source choose a record's description by it.
#include <cstddef>
#include <cstdint>

constexpr uint32_t OP_LOG_FIELD_TYPES = 88;
using OpLogFieldFn = uint16_t (*)(const uint8_t* config);
extern const OpLogFieldFn OpLogFieldTable[OP_LOG_FIELD_TYPES];

uint16_t GetOpLogField_T21(const uint8_t* config);
uint16_t GetOpLogField_T22(const uint8_t* config);
uint16_t GetOpLogField_T23(const uint8_t* config);
uint16_t GetOpLogField_T24(const uint8_t* config);
uint16_t GetOpLogField_T25(const uint8_t* config);
uint16_t GetOpLogField_T26(const uint8_t* config);
uint16_t GetOpLogField_T29(const uint8_t* config);
uint16_t GetOpLogField_T30(const uint8_t* config);
uint16_t GetOpLogField_T32(const uint8_t* config);
uint16_t GetOpLogField_T34(const uint8_t* config);
uint16_t GetOpLogField_T57(const uint8_t* config);
uint16_t GetOpLogField_T65(const uint8_t* config);
uint16_t GetOpLogField_T67(const uint8_t* config);
uint16_t GetOpLogField_T68(const uint8_t* config);
uint16_t GetOpLogField_T85(const uint8_t* config);

// The byte just past the field that the type's entry reads (0: no entry), so that a caller
// holding a configuration of known extent can check it first.
size_t OpLogFieldEnd(uint32_t type);
// The type (16-bit at 0) and text number of the configuration at cfg, of which `avail` bytes
// lie inside the project: false when the type has no entry or the field is not inside.
bool GetOpLogTextNumber(const uint8_t* cfg, size_t avail, uint16_t* type, uint16_t* number);
