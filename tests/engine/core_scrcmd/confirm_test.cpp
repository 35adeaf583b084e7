// The confirmation window on a written project: each opener type accepted, refused and timed
// out, with the action it starts and the request it gives back to the pool; in-place Enter.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/confirm_window.h"
#include "engine/core/msg_post.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_manager.h"
#include "engine/core/sys_area.h"
#include "engine/objects/bit_button.h"
#include "msg_id.h"
#include "scrcmd_env.h"

namespace {

enum class End { kAccept, kRefuse, kTimeout };

class ConfirmTest : public ScrCmdTest {
 protected:
  // An opener: its configuration (type, option bits) and its state with the held request.
  void MakeOpener(uint16_t type, size_t reqWord, bool withReq, uint8_t fromInputWindow = 0) {
    cfg_.assign(128, 0);
    std::memcpy(cfg_.data(), &type, 2);
    cfg_[48] = fromInputWindow;
    const uint16_t focusMode = 0x2;
    std::memcpy(cfg_.data() + 80, &focusMode, 2);  // numeric entry
    std::memcpy(cfg_.data() + 62, &focusMode, 2);  // macro numeric entry
    std::memcpy(cfg_.data() + 96, &focusMode, 2);  // text entry
    state_.assign(64 * sizeof(uintptr_t), 0);
    state_[2] = state_[6] = 1;  // editing
    req_ = withReq ? AllocReqSlotAddr(4) : nullptr;
    if (withReq) std::memcpy(state_.data() + reqWord * sizeof(uintptr_t), &req_, sizeof req_);
  }
  void Tick() {
    tick_[0] = MSG_SECOND_TICK;
    Deliver(tick_);
  }
  std::vector<uint8_t> cfg_;
  std::vector<uint8_t> state_;
  ReqSlot* req_ = nullptr;
  uintptr_t tick_[2] = {};
};

TEST_F(ConfirmTest, EachOpenerIsAcceptedRefusedOrTimedOut) {
  // The bit buttons' request is found through their registered state.
  constexpr size_t kBitReqWord = offsetof(BitButtonState, reqInFlight) / sizeof(uintptr_t);
  struct Case {
    uint16_t type;
    size_t reqWord;
    bool withReq;
    uint8_t fromInputWindow;
    std::string accepted;  // the action of an accepted confirmation
  };
  const Case cases[] = {
      {21, kBitReqWord, true, 0, "accept 21 touch 1"}, {58, kBitReqWord, true, 0, "accept 58 touch 1"},
      {22, 4, true, 0, "accept 22 toggle"},  {23, 5, true, 0, "accept 23 value"},
      {23, 5, true, 1, "accept 23 value"},   {59, 5, true, 1, "accept 59 value"},
      {26, 0, false, 0, "accept 26 key 2"},  {62, 0, false, 0, "accept 62 key 2"},
      {32, 6, true, 0, "write 32 1"},        {34, 3, true, 0, "write 34 1"},
      {67, 6, true, 0, "write 67 1"},        {75, 7, true, 0, "accept 75 point"},
      {76, 60, true, 0, "accept 76 cursor"}, {85, 0, false, 0, "accept 85 queue"},
      {40, 0, false, 0, ""},
  };
  for (const Case& c : cases) {
    for (End end : {End::kAccept, End::kRefuse, End::kTimeout}) {
      SCOPED_TRACE(std::to_string(c.type) + " input window " + std::to_string(c.fromInputWindow) + " end " +
                   std::to_string(int(end)));
      Spy().lines.clear();
      const int freeBefore = FreeReqSlots();
      MakeOpener(c.type, c.reqWord, c.withReq, c.fromInputWindow);
      if (c.fromInputWindow) ASSERT_EQ(DoScrOperation(6, 8030, 0, nullptr, -1, -1, 0), 1);
      OpenConfirmWindow(GetScrRecBySlot(0), c.type, cfg_.data(), state_.data(), end == End::kTimeout ? 2 : 0, 40,
                        30);
      ASSERT_EQ(GetTopScrNumber(), SCR_CONFIRM);
      WriteSysWord(SW_CONFIRM_ACCEPT, end == End::kAccept ? 1 : 0);
      if (end == End::kTimeout) {
        for (int i = 0; i < 3; ++i) Tick();
      } else {
        CloseWindowScr(0, 0);  // as the window's keys close it
      }
      EXPECT_EQ(Windows(), "");  // the confirmation and the input window are gone
      EXPECT_EQ(Confirm().timeout, 0u);
      EXPECT_EQ(Spy().Count("accept") + Spy().Count("write"), end == End::kAccept && !c.accepted.empty() ? 1u : 0u);
      if (end == End::kAccept && !c.accepted.empty()) EXPECT_TRUE(Spy().Has(c.accepted));
      // Accepted, the request is the object's (sent and freed by the reply); otherwise it is back.
      if (end == End::kAccept && c.withReq) {
        EXPECT_EQ(FreeReqSlots(), freeBefore - 1);
        FreeReqSlot(req_);
      }
      EXPECT_EQ(FreeReqSlots(), freeBefore);
      if (end != End::kAccept && (c.type == 32 || c.type == 67)) EXPECT_EQ(state_[6], 0);
      if (end != End::kAccept && c.type == 34) EXPECT_EQ(state_[2], 0);
      // The entries end their input by their focus-mode option.
      if (c.type == 32 || c.type == 34 || c.type == 67) EXPECT_TRUE(Spy().Has("input ended"));
    }
  }
}

// The accept bit of an earlier confirmation does not accept the next one: a window closed
// other than by its keys (which set or clear the bit) is a refusal.
TEST_F(ConfirmTest, AnAcceptLeftFromTheLastConfirmationDoesNotAcceptTheNext) {
  MakeOpener(22, 4, true);
  const int freeHeld = FreeReqSlots();
  WriteSysWord(SW_CONFIRM_ACCEPT, 0x8001);
  OpenConfirmWindow(GetScrRecBySlot(0), 22, cfg_.data(), state_.data(), 0, 10, 10);
  ASSERT_EQ(GetTopScrNumber(), SCR_CONFIRM);
  EXPECT_EQ(ReadSysWord(SW_CONFIRM_ACCEPT), 0x8000);  // only the accept bit
  CloseWindowScr(0, 0);
  EXPECT_EQ(Spy().Count("accept"), 0u);
  EXPECT_EQ(FreeReqSlots(), freeHeld + 1);
}

TEST_F(ConfirmTest, AFiveSecondTimeOutCancelsOnTheSixthTick) {
  MakeOpener(22, 4, true);
  const int freeHeld = FreeReqSlots();
  OpenConfirmWindow(GetScrRecBySlot(0), 22, cfg_.data(), state_.data(), 5, 10, 10);
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(Windows(), "8007");
  EXPECT_EQ(FreeReqSlots(), freeHeld);
  Tick();
  EXPECT_EQ(Windows(), "");
  EXPECT_EQ(FreeReqSlots(), freeHeld + 1);
  EXPECT_EQ(Spy().Count("accept"), 0u);
  // Without a time-out it never times out.
  MakeOpener(22, 4, true);
  OpenConfirmWindow(GetScrRecBySlot(0), 22, cfg_.data(), state_.data(), 0, 10, 10);
  for (int i = 0; i < 20; ++i) Tick();
  EXPECT_EQ(Windows(), "8007");
  CancelConfirmWindow();
  EXPECT_EQ(Windows(), "");
}

TEST_F(ConfirmTest, ASecondConfirmationGivesTheFirstsRequestBack) {
  MakeOpener(22, 4, true);
  std::vector<uint8_t> firstState = state_, firstCfg = cfg_;
  ReqSlot* first = req_;
  const int freeAfterFirst = FreeReqSlots();
  OpenConfirmWindow(GetScrRecBySlot(0), 22, firstCfg.data(), firstState.data(), 0, 10, 10);
  MakeOpener(21, 6, true);
  OpenConfirmWindow(GetScrRecBySlot(0), 21, cfg_.data(), state_.data(), 0, 10, 10);
  EXPECT_EQ(Windows(), "8007");
  EXPECT_EQ(FreeReqSlots(), freeAfterFirst);  // the first back, the second held
  EXPECT_EQ(FreeReqSlot(first), -1);          // already free
  WriteSysWord(SW_CONFIRM_ACCEPT, 1);
  CloseWindowScr(0, 0);
  EXPECT_TRUE(Spy().Has("accept 21 touch 1"));
  EXPECT_EQ(Spy().Count("accept"), 1u);
  FreeReqSlot(req_);
}

TEST_F(ConfirmTest, EnterInPlaceWritesAndDropsTheFocusOnlyInFocusMode) {
  ScrRec* base = GetScrRecBySlot(0);
  for (uint16_t option : {uint16_t(0x2), uint16_t(0)}) {
    SCOPED_TRACE(option);
    Spy().lines.clear();
    MakeOpener(32, 6, true);
    std::memcpy(cfg_.data() + 80, &option, 2);
    base->focus = 0;
    SetInlineInputTarget(base, 32, cfg_.data(), state_.data(), 0);
    HandleKeypadKey();
    EXPECT_TRUE(Spy().Has("write 32 0"));
    EXPECT_EQ(base->focus, option ? NO_ENTRY : 0);
    // Cancel gives the request back and clears the editing flag.
    const int held = FreeReqSlots();
    state_[6] = 1;
    CancelKeypadInput();
    EXPECT_EQ(FreeReqSlots(), held + 1);
    EXPECT_EQ(state_[6], 0);
  }
  // Other types take no Enter.
  MakeOpener(21, 6, true);
  SetInlineInputTarget(base, 21, cfg_.data(), state_.data(), 0);
  Spy().lines.clear();
  HandleKeypadKey();
  CancelKeypadInput();
  EXPECT_TRUE(Spy().lines.empty());
  FreeReqSlot(req_);
}

}  // namespace
