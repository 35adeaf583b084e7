#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fkfake {
std::vector<std::string>& Calls();
void Reset();
extern int postFailures;     // PostMsg refuses this many posts first
extern int fileReqResult;    // what the file requests answer
extern uint16_t language;    // the current language
extern uint8_t beepByte;     // system byte 1116
extern uint8_t descTable[4][16];
constexpr uint32_t kTextOffset = 0x1234;
// The file-request codes of the function keys.
constexpr uint8_t kFileCodes[] = {30, 31, 32, 33, 34, 35, 36, 37, 38, 40, 43, 62, 63, 64, 71, 72, 73, 74, 78, 82,
                                  86, 87, 88, 114, 118, 119, 120, 122, 123, 125, 134, 140, 144};
}  // namespace fkfake
