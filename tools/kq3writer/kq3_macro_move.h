#pragma once
// The data move commands' layouts: panel operands, embedded PLC addresses and their bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "kq3_macro.h"

namespace kq3w {

// "@LINK/DEV:ADDR" with "*COUNT", "!rmw" (read-modify-write; "!r", "!w") and "=ACTION" after it.
McrDevAddr ParseMcrDevAddr(const std::string& text);
std::vector<uint8_t> McrDevAddrBytes(const McrDevAddr& d, uint8_t roleFlags);

// A data move command: panel operands (then the constants of its byte fields) in args, the PLC
// addresses in devs in record order, the text of MovS_WS in text.
McrCommand McrMove(const std::string& op, std::vector<McrOperand> args, std::vector<McrDevAddr> devs = {},
                   const std::string& text = "");

// The writer's own hooks: whether op is a move, its record size, its bytes.
bool IsMcrMoveOp(const std::string& op);
size_t McrMoveSize(const McrCommand& c);
void EmitMcrMove(const McrCommand& c, std::vector<uint8_t>& out);

}  // namespace kq3w
