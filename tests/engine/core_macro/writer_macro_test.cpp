// Macros written by the project writer (JSON command lists) run as written: labels, loops,
// compares, sub-macro calls and raw bytes.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "engine/core/engine_locks.h"
#include "kq3_macro.h"
#include "macro_env.h"
#include "platform/msgbox.h"

namespace {

TEST(WriterMacroTest, JsonMacrosRunAsWritten) {
  McrAreas areas;
  SpyOpcode spy;
  const auto j = nlohmann::json::parse(R"({
    "main": [
      {"op": "FOR", "args": ["w0:0"], "to": "done"},
      {"label": "body"},
      {"op": "CALL", "to": "probe"},
      {"op": "NEXT", "to": "body"},
      {"label": "done"},
      {"op": "JGTU16", "args": ["w0:[r3+5]", "#1"], "to": "big"},
      {"op": "STOP"},
      {"label": "big"},
      {"raw": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]},
      {"op": "END"}
    ]})");
  const auto subs = nlohmann::json::parse(R"({"probe": [{"raw": [0,0,0,0,0,0,0,0,0,0,0,0]}, {"op": "RET"}]})");
  const kq3w::MacroBlock b = kq3w::BuildMacroBlock(kq3w::McrListsFromJson(j), kq3w::McrListsFromJson(subs));
  areas.words0[0] = 3;
  areas.reg16[3] = 10;
  areas.words0[15] = 0xFFFF;
  SetMcrCodeRegion(b.bytes.data(), b.bytes.data() + b.bytes.size());
  auto ctx = std::make_unique<McrContext>();
  InitMcrContext(ctx.get(), b.bytes.data() + b.macros.at("main"), b.bytes.data(), b.bytes.data() + b.subTable, nullptr,
                 MCR_SLOT_FIRST, MCR_STEPS_UNLIMITED);
  RunMacroSlice_Locked(ctx.get());
  SetMcrCodeRegion(nullptr, nullptr);
  EXPECT_EQ(ctx->state, MCR_STATE_DONE);
  // Three passes through the sub-macro (3, 2, 1 in the count word), then the raw spy record.
  EXPECT_EQ(SpySeen(), (std::vector<uint16_t>{3, 2, 1, 1}));
  EXPECT_TRUE(plat::TakeRecordedMessageBoxes().empty());
  EXPECT_THROW(kq3w::ParseMcrOperand("nokind"), std::invalid_argument);
  EXPECT_THROW(kq3w::BuildMacroBlock({{"m", {kq3w::McrOp("JMP", {}, "nowhere")}}}, {}), std::invalid_argument);
}

}  // namespace
