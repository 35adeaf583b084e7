// The interpreter on hand-built code: slices, operands, jumps, loops, calls and the mends.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "engine/core/engine_locks.h"
#include "macro_env.h"
#include "platform/msgbox.h"

namespace {

class InterpTest : public ::testing::Test {
 protected:
  McrAreas areas;
  SpyOpcode spy;
  McrAsm a;
  std::unique_ptr<McrContext> ctx = std::make_unique<McrContext>();
  std::vector<uint8_t> subs;  // sub-macro entries: 12 bytes each, the offset from the code first

  void SetUp() override { plat::TakeRecordedMessageBoxes(); }
  void TearDown() override { SetMcrCodeRegion(nullptr, nullptr); }

  std::vector<uint8_t> image;  // the code, then the sub-macro entries

  // One slice over the code, with the given steps (unlimited by default).
  void Run(uint32_t steps = MCR_STEPS_UNLIMITED, bool fresh = true) {
    if (fresh) {
      image = a.b;
      image.insert(image.end(), subs.begin(), subs.end());
      SetMcrCodeRegion(image.data(), image.data() + image.size());
      InitMcrContext(ctx.get(), image.data(), image.data(), subs.empty() ? nullptr : image.data() + a.b.size(),
                     nullptr, MCR_SLOT_FIRST, steps);
    }
    RunMacroSlice_Locked(ctx.get());
  }
  const uint8_t* At(size_t off) { return image.data() + off; }
  size_t Spy() { return a.Cmd(0, 12); }
  std::vector<std::u16string> Boxes() {
    std::vector<std::u16string> t;
    for (const auto& r : plat::TakeRecordedMessageBoxes()) t.push_back(r.text + u" / " + r.caption);
    return t;
  }
};

TEST_F(InterpTest, SliceEndsAfterItsStepsAndResumes) {
  for (int i = 0; i < 31; ++i) Spy();
  a.End();
  Run(30);
  EXPECT_EQ(ctx->state, MCR_STATE_SLICE_END);
  EXPECT_EQ(SpySeen().size(), 30u);
  EXPECT_EQ(ctx->resume, At(30 * 12));
  ctx->state = MCR_STATE_RUN;
  Run(30, false);
  EXPECT_EQ(SpySeen().size(), 31u);
  EXPECT_EQ(ctx->state, MCR_STATE_DONE);
  // A context without a resume point runs nothing.
  ctx->resume = nullptr;
  ctx->state = MCR_STATE_RUN;
  Run(30, false);
  EXPECT_EQ(SpySeen().size(), 31u);
  EXPECT_EQ(ctx->state, MCR_STATE_RUN);
}

TEST_F(InterpTest, OperandKinds) {
  McrContext* c = ctx.get();
  (void)c;
  // Constants: 16 bits, 32 bits and bit 0 of the modifier.
  EXPECT_EQ(GetMcrOperandW(255, 0x12345u, 99), 0x2345);
  EXPECT_EQ(GetMcrOperandDW(255, 0x12345u, 99), 0x12345u);
  EXPECT_EQ(GetMcrOperandBit(255, 0x12345u, 99), 1);
  // Register 3 + 5 (16-bit index register) and the 32-bit register form.
  areas.reg16[3] = 10;
  areas.words0[15] = 0xBEEF;
  EXPECT_EQ(GetMcrOperandW(0, 1, (5u << 16) | 3), 0xBEEF);
  areas.reg32[2] = 12;
  areas.words0[17] = 0x1111;
  EXPECT_EQ(GetMcrOperandW(0, 2, (5u << 16) | 2), 0x1111);
  // 32-bit values low word first; bits by the modifier's bit number.
  SetMcrOperandDW(0, 0, 40, 0xAABBCCDDu);
  EXPECT_EQ(areas.words0[40], 0xCCDD);
  EXPECT_EQ(areas.words0[41], 0xAABB);
  SetMcrOperandBit(0, 3u << 16, 42, 1);
  EXPECT_EQ(areas.words0[42], 8);
  EXPECT_EQ(GetMcrOperandBit(0, 3u << 16, 42), 1);
  // Index registers as operands: 16-bit pairs and 32-bit registers.
  SetMcrOperandDW(12, 0, 4, 0x00020001u);
  EXPECT_EQ(areas.reg16[4], 1);
  EXPECT_EQ(areas.reg16[5], 2);
  SetMcrOperandW(17, 0, 1, 7);
  EXPECT_EQ(areas.reg32[1], 7u);
  // Kinds without cells read the constant rules and take no writes.
  EXPECT_EQ(GetMcrOperandW(20, 0x10005u, 0), 5);
  EXPECT_EQ(GetMcrOperandWordPtr(255, 0, 0), nullptr);
  EXPECT_EQ(GetMcrOperandWordPtr(0, 0, 7), &areas.words0[7]);
}

// Outside its area a read gives 0 and a write (or a block crossing the end) does nothing.
TEST_F(InterpTest, OperandsOutsideTheirAreas) {
  areas.words0[255] = 0x55;
  EXPECT_EQ(GetMcrOperandW(0, 0, 256), 0);
  EXPECT_EQ(GetMcrOperandDW(0, 0, 255), 0u);  // the high word would lie behind the area
  SetMcrOperandDW(0, 0, 255, 0xFFFFFFFFu);
  EXPECT_EQ(areas.words0[255], 0x55);
  const uint16_t block[4] = {1, 2, 3, 4};
  EXPECT_EQ(WriteMcrOperandBlock(0, 0, 253, block, sizeof block), 1);
  EXPECT_EQ(areas.words0[253], 0);
  FillMcrOperandWords(0, 0, 250, 9, 7);
  EXPECT_EQ(areas.words0[250], 0);
  FillMcrOperandWords(0, 0, 250, 9, 6);
  EXPECT_EQ(areas.words0[250], 9);
  EXPECT_EQ(GetMcrOperandW(0, 1, 99), 0);  // index register 99 does not exist
  const McrSpan s = GetMcrOperandSpan(0, 0, 250);
  EXPECT_EQ(s.cell, &areas.words0[250]);
  EXPECT_EQ(s.left, 6u);
  EXPECT_EQ(GetMcrOperandSpan(0, 0, 256).cell, nullptr);
}

TEST_F(InterpTest, CompareJumps) {
  struct Case {
    uint16_t op;
    uint32_t v1, v2;
    bool jumps;
  };
  auto f = [](float x) {
    uint32_t v;
    std::memcpy(&v, &x, 4);
    return v;
  };
  const Case cases[] = {
      {161, 0xFFFF, 1, true},  {160, 0xFFFF, 1, false}, {163, 0xFFFFFFFFu, 1, true}, {162, 0xFFFFFFFFu, 1, false},
      {144, 0x10005, 5, true}, {146, 0x10005, 5, false}, {148, f(-0.0f), f(0.0f), true},
      {148, f(NAN), f(NAN), false}, {156, f(NAN), f(NAN), true}, {164, f(NAN), f(1), false},
      {176, 0xFFFF, 0, true},  {185, 3, 3, true},        {192, 6, 3, true},          {194, 6, 1, true},
  };
  for (const Case& k : cases) {
    a.b.clear();
    const size_t j = a.Cmd(k.op, 32);
    a.Opnd(j, 3, 16, 255, k.v1, 0);
    a.Opnd(j, 4, 24, 255, k.v2, 0);
    a.End();  // not taken: END
    const size_t t = Spy();
    a.End();
    a.Jump(j, 8, t);
    SpySeen().clear();
    Run();
    EXPECT_EQ(SpySeen().size(), k.jumps ? 1u : 0u) << "opcode " << k.op;
  }
  // Bit jumps.
  a.b.clear();
  areas.words0[3] = 4;
  const size_t bj = a.Cmd(196, 20);
  a.Put8(bj + 3, 0);
  a.Put32(bj + 12, 2u << 16);
  a.Put32(bj + 16, 3);
  a.End();
  const size_t t = Spy();
  a.End();
  a.Jump(bj, 4, t);
  SpySeen().clear();
  Run();
  EXPECT_EQ(SpySeen().size(), 1u);
}

// FOR 3 runs its body three times with 3, 2, 1 in its count word; FOR 0 skips it.
TEST_F(InterpTest, ForNext) {
  for (uint16_t n : {3, 1, 0}) {
    a.b.clear();
    areas.words0[0] = n;
    const size_t f = a.Cmd(200, 20);
    a.Put8(f + 3, 0);
    a.Put32(f + 12, 0);
    a.Put32(f + 16, 0);
    const size_t body = Spy();
    const size_t nx = a.Cmd(201, 12);
    a.Jump(nx, 4, body);
    const size_t end = a.End();
    a.Jump(f, 4, end);
    SpySeen().clear();
    Run();
    std::vector<uint16_t> want;
    for (uint16_t k = n; k > 0; --k) want.push_back(k);
    EXPECT_EQ(SpySeen(), want) << n;
    EXPECT_EQ(ctx->state, MCR_STATE_DONE);
    EXPECT_EQ(ctx->stackIndex, -1);
  }
}

// Nested calls return to each caller; RET drops what FOR left inside the sub-macro.
TEST_F(InterpTest, CallRet) {
  subs.assign(24, 0);
  const size_t c0 = a.Cmd(198, 12);
  a.Put32(c0 + 4, 0);
  const size_t back = Spy();
  a.End();
  const size_t sub0 = a.b.size();
  areas.words0[0] = 2;
  const size_t f = a.Cmd(200, 20);
  a.Put32(f + 16, 0);
  const size_t c1 = a.Cmd(198, 12);
  a.Put32(c1 + 4, 1);
  a.Cmd(199, 12);  // RET inside the loop: the FOR entry goes with the frame
  const size_t sub1 = a.b.size();
  Spy();
  a.Cmd(199, 12);
  uint32_t o0 = uint32_t(sub0), o1 = uint32_t(sub1);
  std::memcpy(&subs[0], &o0, 4);
  std::memcpy(&subs[12], &o1, 4);
  (void)back;
  Run();
  EXPECT_EQ(ctx->state, MCR_STATE_DONE);
  EXPECT_EQ(SpySeen().size(), 2u);  // in sub-macro 1, then after the outer call
  EXPECT_EQ(ctx->stackIndex, -1);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(InterpTest, ReservedAndStackMends) {
  a.Cmd(93, 12);
  Run();
  EXPECT_EQ(ctx->state, MCR_STATE_ERROR);
  EXPECT_EQ(ctx->errorCode, 3);
  EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Error - unrecognized macro command / mDefault"});
  // RET with an empty stack: the underflow box once, and the macro ends.
  a.b.clear();
  a.Cmd(199, 12);
  Run();
  EXPECT_EQ(ctx->state, MCR_STATE_ERROR);
  EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Error - stack underflows / mPop"});
  // A reserved station-range opcode gives no next command: the macro ends.
  a.b.clear();
  a.Cmd(210, 12);
  Run();
  EXPECT_EQ(ctx->state, MCR_STATE_ERROR);
  // CALL on a full stack: the overflow box, no half frame, the macro ends.
  a.b.clear();
  subs.assign(12, 0);
  const size_t c = a.Cmd(198, 12);
  a.Put32(c + 4, 0);
  image = a.b;
  image.insert(image.end(), subs.begin(), subs.end());
  SetMcrCodeRegion(image.data(), image.data() + image.size());
  InitMcrContext(ctx.get(), image.data(), image.data(), image.data() + a.b.size(), nullptr, MCR_SLOT_FIRST,
                 MCR_STEPS_UNLIMITED);
  ctx->stackIndex = MCR_STACK_ENTRIES - 2;
  Run(MCR_STEPS_UNLIMITED, false);
  EXPECT_EQ(ctx->state, MCR_STATE_ERROR);
  EXPECT_EQ(ctx->stackIndex, MCR_STACK_ENTRIES - 2);
  EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Error - stack overflows / mPush"});
  // NEXT on an empty stack: the box, and the loop ends at once.
  a.b.clear();
  subs.clear();
  const size_t body = Spy();
  const size_t nx = a.Cmd(201, 12);
  a.Jump(nx, 4, body);
  a.End();
  SpySeen().clear();
  Run();
  EXPECT_EQ(SpySeen().size(), 1u);
  EXPECT_EQ(ctx->state, MCR_STATE_DONE);
  EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Error - stack underflows / mPop"});
  // A jump outside the code ends the macro with error 3.
  a.b.clear();
  const size_t j = a.Cmd(141, 12);
  a.Put32(j + 4, 0x7FFFFFF0u);
  Run();
  EXPECT_EQ(ctx->state, MCR_STATE_ERROR);
  EXPECT_EQ(ctx->errorCode, 3);
}

// Bounded random commands from the control families: nothing outside the image and areas is
// touched (the sanitizer build reports any stray access).
TEST_F(InterpTest, MutatedMacrosStayInside) {
  std::mt19937 rng(65);
  const uint16_t ops[] = {141, 144, 146, 148, 160, 164, 192, 196, 197, 198, 199, 200, 201, 202, 218, 298, 85, 86, 93};
  for (int round = 0; round < 300; ++round) {
    a.b.assign(64 + rng() % 200, 0);
    for (auto& x : a.b) x = uint8_t(rng());
    for (size_t at = 0; at + 2 <= a.b.size(); at += 4 + 4 * (rng() % 6)) a.Put16(at, ops[rng() % std::size(ops)]);
    subs.assign(36, 0);
    for (auto& x : subs) x = uint8_t(rng());
    Run(200);
    EXPECT_NE(ctx->state, MCR_STATE_RUN);
  }
  plat::TakeRecordedMessageBoxes();
}

}  // namespace
