#include "engine/history/common/oplog_fields.h"

#include <cstring>

namespace {

uint16_t At(const uint8_t* c, size_t off) {
  uint16_t v;
  std::memcpy(&v, c + off, 2);
  return v;
}

// Where each described type keeps its text number.
constexpr struct {
  uint16_t type, offset;
} kFields[] = {{21, 102}, {22, 94}, {23, 88}, {24, 96}, {25, 82}, {26, 68}, {29, 48}, {30, 90},
               {32, 134}, {34, 100}, {57, 72}, {65, 70}, {67, 152}, {68, 2},  {85, 76}};

}  // namespace

uint16_t GetOpLogField_T21(const uint8_t* c) { return At(c, 102); }
uint16_t GetOpLogField_T22(const uint8_t* c) { return At(c, 94); }
uint16_t GetOpLogField_T23(const uint8_t* c) { return At(c, 88); }
uint16_t GetOpLogField_T24(const uint8_t* c) { return At(c, 96); }
uint16_t GetOpLogField_T25(const uint8_t* c) { return At(c, 82); }
uint16_t GetOpLogField_T26(const uint8_t* c) { return At(c, 68); }
uint16_t GetOpLogField_T29(const uint8_t* c) { return At(c, 48); }
uint16_t GetOpLogField_T30(const uint8_t* c) { return At(c, 90); }
uint16_t GetOpLogField_T32(const uint8_t* c) { return At(c, 134); }
uint16_t GetOpLogField_T34(const uint8_t* c) { return At(c, 100); }
uint16_t GetOpLogField_T57(const uint8_t* c) { return At(c, 72); }
uint16_t GetOpLogField_T65(const uint8_t* c) { return At(c, 70); }
uint16_t GetOpLogField_T67(const uint8_t* c) { return At(c, 152); }
uint16_t GetOpLogField_T68(const uint8_t* c) { return At(c, 2); }
uint16_t GetOpLogField_T85(const uint8_t* c) { return At(c, 76); }

const OpLogFieldFn OpLogFieldTable[OP_LOG_FIELD_TYPES] = {
    nullptr,           nullptr,           nullptr,           nullptr,           nullptr,  // 0-4
    nullptr,           nullptr,           nullptr,           nullptr,           nullptr,  // 5-9
    nullptr,           nullptr,           nullptr,           nullptr,           nullptr,  // 10-14
    nullptr,           nullptr,           nullptr,           nullptr,           nullptr,  // 15-19
    nullptr,           GetOpLogField_T21, GetOpLogField_T22, GetOpLogField_T23, GetOpLogField_T24,  // 20-24
    GetOpLogField_T25, GetOpLogField_T26, nullptr,           nullptr,           GetOpLogField_T29,  // 25-29
    GetOpLogField_T30, nullptr,           GetOpLogField_T32, nullptr,           GetOpLogField_T34,  // 30-34
    nullptr,           nullptr,           nullptr,           nullptr,           nullptr,  // 35-39
    nullptr,           nullptr,           nullptr,           nullptr,           nullptr,  // 40-44
    nullptr,           nullptr,           nullptr,           nullptr,           nullptr,  // 45-49
    nullptr,           nullptr,           nullptr,           nullptr,           nullptr,  // 50-54
    nullptr,           nullptr,           GetOpLogField_T57, nullptr,           nullptr,  // 55-59
    nullptr,           nullptr,           nullptr,           nullptr,           nullptr,  // 60-64
    GetOpLogField_T65, nullptr,           GetOpLogField_T67, GetOpLogField_T68, nullptr,  // 65-69
    nullptr,           nullptr,           nullptr,           nullptr,           nullptr,  // 70-74
    nullptr,           nullptr,           nullptr,           nullptr,           nullptr,  // 75-79
    nullptr,           nullptr,           nullptr,           nullptr,           nullptr,  // 80-84
    GetOpLogField_T85, nullptr,           nullptr};                                      // 85-87

size_t OpLogFieldEnd(uint32_t type) {
  for (const auto& f : kFields)
    if (f.type == type) return size_t(f.offset) + 2;
  return 0;
}

bool GetOpLogTextNumber(const uint8_t* cfg, size_t avail, uint16_t* type, uint16_t* number) {
  if (!cfg || avail < 2) return false;
  const uint16_t t = At(cfg, 0);
  const size_t end = OpLogFieldEnd(t);
  if (t >= OP_LOG_FIELD_TYPES || !OpLogFieldTable[t] || end == 0 || end > avail) return false;
  *type = t;
  *number = OpLogFieldTable[t](cfg);
  return true;
}
