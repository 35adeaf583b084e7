#include "scrcmd_env.h"

#include <cstring>

#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_manager.h"
#include "engine/core/start_screen.h"
#include "msg_id.h"
#include "platform/msgbox.h"

NeighbourAnswers& Answers() {
  static NeighbourAnswers a;
  return a;
}

namespace {

std::string Id(const uint8_t* cfg) {
  if (!cfg) return "-";
  uint16_t type;
  std::memcpy(&type, cfg, 2);
  return std::to_string(type);
}

}  // namespace

// The neighbours these commands call, as spies.
int OpenLoginWindow(int kind) {
  Spy().Add("login " + std::to_string(kind));
  return 1;
}
int SetCurrentUser(uint32_t identity, uint32_t level) {
  Spy().Add("user " + std::to_string(identity) + " " + std::to_string(level));
  return 1;
}
void SetLoginResult(int result) { Spy().Add("login result " + std::to_string(result)); }
void ClearLoggerView(uint32_t logger) { Spy().Add("clear logger " + std::to_string(logger)); }
int McrCtxWaiting(void*) { return Answers().mcrCtxWaiting; }
void EndMcrCtxWait(void*) { Spy().Add("wait ended"); }
int KillBkgMacro_PanelTask(int code, void*) {
  Spy().Add("kill " + std::to_string(code));
  return Answers().killBkgMacro;
}
int DetachScrTriggers(ScrRec*) {
  Spy().Add("detach");
  return 0;
}
int IsKeypadInputActive() { return Answers().keypadInput; }
int CancelInput(int) {
  Spy().Add("cancel input");
  return 0;
}
void EndInputState() { Spy().Add("input ended"); }
int StartTouchAction(ScrRec*, const uint8_t* c, uint8_t*, int phase, int) {
  Spy().Add("accept " + Id(c) + " touch " + std::to_string(phase));
  return 0;
}
void SendWrite_ToggleSwitch(ScrRec*, const uint8_t* c, uint8_t*, int) { Spy().Add("accept " + Id(c) + " toggle"); }
void SendInputValue_WordButton(ScrRec*, const uint8_t* c, uint8_t*) { Spy().Add("accept " + Id(c) + " value"); }
int32_t ExecuteFunctionKey(ScrRec*, const uint8_t* c, uint8_t*, int phase) {
  Spy().Add("accept " + Id(c) + " key " + std::to_string(phase));
  return 0;
}
void WriteObjValue(ScrRec*, const uint8_t* c, uint8_t*, int confirmed, int) {
  Spy().Add("write " + Id(c) + " " + std::to_string(confirmed));
}
void ExecuteObjectWrite(ScrRec*, const uint8_t* c, uint8_t*, int confirmed) {
  Spy().Add("write " + Id(c) + " " + std::to_string(confirmed));
}
void WriteValue_MacroNumericEntry(ScrRec*, const uint8_t* c, uint8_t*, int confirmed) {
  Spy().Add("write " + Id(c) + " " + std::to_string(confirmed));
}
void SendPoint_PathView(const uint8_t* c, uint8_t*) { Spy().Add("accept " + Id(c) + " point"); }
void ReqCursorDeviceIo_HistGraph(const uint8_t* c, uint8_t*) { Spy().Add("accept " + Id(c) + " cursor"); }
void QueueTouchAction(const uint8_t* c, uint8_t*) { Spy().Add("accept " + Id(c) + " queue"); }
int DoObjectScreenAction(const uint8_t* c, uint8_t*) {
  Spy().Add("screen action " + Id(c));
  return 1;
}

void ScrCmdTest::SetUp() {
  RenderTest::SetUp();
  Answers() = NeighbourAnswers{};
  kq3w::EngineScreen base = BackScreen(kBase, SCR_KIND_BASE, W, H, 0xDEFB);
  kq3w::EngineScreen cycle = BackScreen(kCycleWin, SCR_KIND_TITLED, 60, 40, 0xFFFF, 10, 10);
  cycle.cycleMacro = 4;
  ASSERT_TRUE(LoadScreens({base, BackScreen(kBase2, SCR_KIND_BASE, W, H, 0xDEFB),
                           BackScreen(kTitled, SCR_KIND_TITLED, 120, 70, 0xFFFF, 100, 80),
                           BackScreen(kOutline, SCR_KIND_OUTLINE, 60, 40, 0xFFFF, 10, 10),
                           BackScreen(kFramed, SCR_KIND_FRAMED, 80, 50, 0xFFFF, 20, 20), cycle,
                           BackScreen(8005, SCR_KIND_OUTLINE, 50, 30, 0xFFFF), BackScreen(8007, SCR_KIND_OUTLINE, 50, 30, 0xFFFF),
                           BackScreen(8014, SCR_KIND_OUTLINE, 50, 30, 0xFFFF),
                           BackScreen(8030, SCR_KIND_OUTLINE, 50, 30, 0xFFFF),
                           BackScreen(8040, SCR_KIND_OUTLINE, 50, 30, 0xFFFF),
                           BackScreen(8020, SCR_KIND_BASE, W, H, 0)}));
  InitReqPool();
  InitPanelTask();
  Panel().keypadScr[0] = 8030;  // an input keypad
  Panel().keypadScr[4] = 8040;  // the login keypad
  ASSERT_EQ(OpenStartScreen(kBase, 0), 1);
  Spy().lines.clear();
  plat::TakeRecordedMessageBoxes();
}

void ScrCmdTest::TearDown() {
  while (GetMsg(PANEL_TASK_ID)) {
  }
  while (GetMsg(MACRO_TASK_ID)) {
  }
  while (GetMail(MACRO_TASK_ID)) {
  }
  while (GetMail(PANEL_TASK_ID)) {
  }
  ResetScrManager();
  RenderTest::TearDown();
}

void ScrCmdTest::Deliver(void* rec) {
  ASSERT_TRUE(PostMsg(PANEL_TASK_ID, rec));
  ASSERT_EQ(ProcMsg_PanelTsk(), 1);
}

void* ScrCmdTest::Requeued() { return GetMsg(PANEL_TASK_ID); }
void* ScrCmdTest::MacroQueueHead() { return GetMsg(MACRO_TASK_ID); }

void* ScrCmdTest::PoolRec(size_t words) {
  void* p = KernelServices.getMem(words * sizeof(uintptr_t));
  std::memset(p, 0, words * sizeof(uintptr_t));
  return p;
}

int ScrCmdTest::FreeReqSlots() {
  int n = 0;
  for (int i = 0; i < REQ_POOL_SLOTS; ++i) n += ReqPoolSlotFree(i);
  return n;
}

std::string ScrCmdTest::Windows() {
  std::string s;
  const ScrOrderList& o = GetScrOrder();
  for (int z = 0; z < o.count; ++z) s += (z ? " " : "") + std::to_string(GetScrRecBySlot(o.slot[z])->number);
  return s;
}
