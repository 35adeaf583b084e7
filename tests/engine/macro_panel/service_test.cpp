// The panel service and device commands against recording queues and callbacks: sounds, the
// application stop, operand addresses, the keypad text and veto, the log clears (also run on
// PanelTask's own thread), the print and logger-file refusals, folders, texts, object events,
// and a macro's own result for its requester.
#include <filesystem>
#include <vector>

#include "engine/core/keypad_input.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/plc_ctrl.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/scr_records.h"
#include "engine/logging/file_action_rec.h"
#include "engine/macro/mcr_sched.h"
#include "msg_id.h"
#include "panel_env.h"
#include <nlohmann/json.hpp>
#include "platform/sync.h"
#include "platform/temp_root.h"

// The sound request of the function keys, recorded.
std::vector<std::vector<uint16_t>> gSoundCalls;
void PostTableRequestById(uint16_t id, uint16_t first, uint16_t second) { gSoundCalls.push_back({id, first, second}); }

namespace mptest {
namespace {

int gStops = 0;
std::vector<std::u16string> gExecuted;
void RecordExecute(const char16_t* path) { gExecuted.push_back(path); }
intptr_t RecordStop() {
  ++gStops;
  return 1;
}

class McrServiceTest : public McrPanelTest {
 protected:
  void SetUp() override {
    McrPanelTest::SetUp();
    gSoundCalls.clear();
    gStops = 0;
    gExecuted.clear();
    Engine.shellExecuteFile = reinterpret_cast<uintptr_t>(&RecordExecute);
    Engine.postStopApplication = reinterpret_cast<uintptr_t>(&RecordStop);
    PanelActionDone();
  }
  void TearDown() override {
    PanelActionDone();
    McrPanelTest::TearDown();
  }
};

TEST_F(McrServiceTest, PlaySoundPassesItsOperandsAndStopSoundPostsTheStop) {
  areas.words0[5] = 3;
  Run({Op("PLAYSOUND", {"#7", "w0:5", "#0"}), Op("PLAYSOUND", {"#8", "#0", "#2"}), Op("STOPSOUND")});
  // The first parameter's 0 is the callee's to refuse: both calls pass, as given.
  ASSERT_EQ(gSoundCalls.size(), 2u);
  EXPECT_EQ(gSoundCalls[0], (std::vector<uint16_t>{7, 3, 0}));
  EXPECT_EQ(gSoundCalls[1], (std::vector<uint16_t>{8, 0, 2}));
  const auto sound = PostedTo(SOUND_TASK_ID);
  ASSERT_EQ(sound.size(), 1u);
  EXPECT_EQ(*static_cast<uintptr_t*>(sound[0]), uintptr_t(MSG_STOP_SOUND));
}

TEST_F(McrServiceTest, StopRunStopsTheApplicationOnlyForZero) {
  Build({Op("STOPRUN", {"#1"}), Op("KEYCANCEL", {"#9"})});
  EXPECT_EQ(Slice(), MCR_STATE_DONE);
  EXPECT_EQ(gStops, 0);
  EXPECT_EQ(sys[318], 0);  // the macro ended there
  Build({Op("STOPRUN", {"#0"}), Op("KEYCANCEL", {"#9"})});
  EXPECT_EQ(Slice(), MCR_STATE_DONE);
  EXPECT_EQ(gStops, 1);
  EXPECT_EQ(sys[318], 0);
  Run({Op("KEYCANCEL", {"#9"})});
  EXPECT_EQ(sys[318], 9);
}

TEST_F(McrServiceTest, GetAddrMarksABitReference) {
  std::memset(areas.words0 + 20, 0xEE, 12);
  Run({Op("GETADDRB", {"w0:20", "w0:4660.5"}), Op("GETADDRW", {"w0:22", "w0:4660"}),
       Op("GETADDRW", {"w0:255", "w0:77"})});
  EXPECT_EQ(W(20), 4660);
  EXPECT_EQ(W(21), 133u << 8);  // top byte 5 | 0x80
  EXPECT_EQ(W(22), 4660);
  EXPECT_EQ(W(23), 0);
  EXPECT_EQ(W(255), 0);  // one cell left: no address written
}

TEST_F(McrServiceTest, InputTextIsCutToTheKeypadBuffer) {
  const std::string longText(120, 'k');
  PutText(40, longText);
  Run({Op("INPUTTEXT", {"w0:40"})});
  char out[INPUT_TEXT_MAX + 1];
  InputBufferText(out);
  EXPECT_EQ(std::string(out), longText.substr(0, INPUT_TEXT_MAX));
  EXPECT_EQ(Keypad().length, int(INPUT_TEXT_MAX));
  EXPECT_EQ(ReadSysByte(2 + INPUT_TEXT_MAX), 0);
  PutText(40, "42");
  Run({Op("INPUTTEXT", {"w0:40"})});
  InputBufferText(out);
  EXPECT_EQ(std::string(out), "42");
  EXPECT_EQ(Keypad().length, 2);
  EXPECT_EQ(ReadSysByte(0), 0);
}

// Paths from panel words and from the record, Windows-1252 and cut at 259 characters; the
// records' lengths follow their texts. Without a launcher a waiting run is refused.
TEST_F(McrServiceTest, RunPathsFromWordsAndFromTheRecord) {
  PutText(20, "C:\\caf\xE9.exe");
  Run({Op("RUN", {"w0:20"}), Op("RUNS", {}, "C:\\x y.sh"), Op("RUNS", {}, "abc"), Op("RUNS", {}, std::string(300, 'p')),
       Op("RUNWS", {"w0:30"}, "C:\\w.sh"), Op("KEYCANCEL", {"#3"})});
  ASSERT_EQ(gExecuted.size(), 4u);
  EXPECT_EQ(gExecuted[0], u"C:\\caf\u00e9.exe");
  EXPECT_EQ(gExecuted[1], u"C:\\x y.sh");
  EXPECT_EQ(gExecuted[2], u"abc");
  EXPECT_EQ(gExecuted[3], std::u16string(259, u'p'));
  EXPECT_EQ(W(30), 65535);
  EXPECT_EQ(sys[318], 3);
  Build({Op("RUN", {"#1"}), Op("KEYCANCEL", {"#4"})});
  EXPECT_EQ(Slice(), MCR_STATE_ERROR);
  EXPECT_EQ(sys[318], 3);
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"mRun");
}

// The JSON form carries a run command's text; the record holds it after its operands.
TEST_F(McrServiceTest, WriterJsonRunTextLiesInTheRecord) {
  const auto lists = kq3w::McrListsFromJson(nlohmann::json::parse(
      R"({"m": [{"op": "RUNWS", "args": ["w0:9"], "text": "C:\\j.sh"}, {"op": "CLOSEWS"}, {"op": "END"}]})"));
  const kq3w::MacroBlock b = kq3w::BuildMacroBlock(lists, {});
  const uint8_t* r = b.bytes.data() + b.macros.at("m");
  uint16_t op, len;
  std::memcpy(&op, r, 2);
  std::memcpy(&len, r + 12, 2);
  EXPECT_EQ(op, 302);
  EXPECT_EQ(r[3], 255);  // the length is a constant
  EXPECT_EQ(len, 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 20)), "C:\\j.sh");
  std::memcpy(&op, r + 20 + 8, 2);  // 4 x (7 div 4 + 1) text bytes
  EXPECT_EQ(op, 222);
}

// On PanelTask's own thread (a synchronous screen run) the notice is handled at once: nothing is
// posted and the macro goes on, for both clears.
TEST_F(McrServiceTest, LogClearsReturnInAPanelTaskSynchronousRun) {
  McrReq owner{};
  owner.code = MCR_REQ_SYNC_SCREEN;
  Run({Op("CLEARLOG", {"#3"}), Op("CLEAROPLOG"), Op("KEYCANCEL", {"#4"})}, MCR_SLOT_CMD, &owner);
  EXPECT_TRUE(PostedTo(PANEL_TASK_ID).empty());
  EXPECT_TRUE(plat::TakeRecordedMessageBoxes().empty());
  EXPECT_EQ(sys[318], 4);
}

// MacroTask's wait for PanelTask also ends on MacroTask's stop request; the record stays
// PanelTask's, so a later clear of that task posts nothing while it is queued.
TEST_F(McrServiceTest, LogClearWaitEndsOnTheStopRequest) {
  plat::Event stop{true, true};
  Engine.macroExitReq = reinterpret_cast<uintptr_t>(&stop);
  Run({Op("CLEARLOG", {"#3"}), Op("CLEARLOG", {"#5"}), Op("KEYCANCEL", {"#2"})});
  EXPECT_EQ(sys[318], 2);
  const auto posted = PostedTo(PANEL_TASK_ID);
  ASSERT_EQ(posted.size(), 1u);
  uintptr_t w[2];
  std::memcpy(w, posted[0], sizeof w);
  EXPECT_EQ(w[0], uintptr_t(MSG_LOG_CLEARED));
  EXPECT_EQ(uint16_t(w[1]), 3);
  EXPECT_EQ(uint8_t(w[1] >> 16), 1);  // still busy: PanelTask has not handled it
  StoreMsgFlag(posted[0], 6, 0);       // PanelTask's part
}

TEST_F(McrServiceTest, RefusalsWrittenAtOnce) {
  PutText(60, std::string(80, 'a'));
  PutText(110, "C:\\bad\x81");
  PutText(120, "C:\\Qdir");
  Build({Op("DLFILE", {"w0:10", "#16"}), Op("RCPGRPFILE", {"w0:11", "#200"}), Op("PRINTSCR", {"w0:12", "#5"}),
         Op("MKDIR", {"w0:13", "w0:60"}), Op("MKDIR", {"w0:14", "w0:110"}), Op("CMD24", {"w0:15"}), Op("NOP319")},
        MCR_SLOT_FIRST);
  EXPECT_EQ(Slice(), MCR_STATE_DONE);
  EXPECT_EQ(W(10), 65535);
  EXPECT_EQ(W(11), 65535);
  EXPECT_EQ(W(12), 6);  // not a background macro
  EXPECT_EQ(W(13), 0x8000);
  EXPECT_EQ(W(14), 0x8000);
  EXPECT_EQ(W(15), 3);
  EXPECT_EQ(PanelAction().pending, 0);
  EXPECT_TRUE(PostedTo(PANEL_TASK_ID).empty());
  // A background macro: an unknown screen.
  Run({Op("PRINTSCR", {"w0:12", "#5"})});
  EXPECT_EQ(W(12), 2);
}

// A print of a known screen is posted to PanelTask and the macro goes on with 0: a finished
// print answers nothing, so the macro must not wait for it.
TEST_F(McrServiceTest, APostedPrintGoesOnAtOnce) {
  uint8_t cfg[64] = {1};
  ScrRec* base = GetScrRecBySlot(0);
  ASSERT_NE(base, nullptr);
  const ScrRec saved = *base;
  base->number = 9;
  base->config = cfg;
  Build({Op("PRINTSCR", {"w0:12", "#9"}), Op("MovW_WW", {"w0:13", "#7"})});
  EXPECT_EQ(Slice(), MCR_STATE_DONE);
  EXPECT_EQ(W(12), 0);
  EXPECT_EQ(W(13), 7) << "the next command ran";
  EXPECT_EQ(PanelAction().kind, 8u);
  EXPECT_EQ(PanelAction().number, 9u);
  EXPECT_EQ(PostedTo(PANEL_TASK_ID).size(), 1u);
  PanelActionDone();
  *base = saved;
}

// The logger and recipe-group file commands go through the panel action quiet where they must be:
// 236 unless it runs in the background, 237 always. The flag is the action's option bit 0.
TEST_F(McrServiceTest, LoggerAndRecipeGroupFilesAreQuietWhereTheyMustBe) {
  std::vector<uint8_t> project(1024, 0xFF), rcp(RCP_CONFIG_SIZE * 2, 0);
  project[156 + 2] = 1;  // selector 2: recipe block 1, whose file work is configured
  rcp[RCP_CONFIG_SIZE + 160] = 1;
  PtrTable.slot[PPT_PROJECT_RECORD] = reinterpret_cast<uintptr_t>(project.data());
  PtrTable.slot[PPT_RCP_CONFIGS] = reinterpret_cast<uintptr_t>(rcp.data());
  struct Case {
    const char* op;
    uint8_t slot;  // 0 background, else first priority
    uint8_t options;
  };
  for (const Case& c : {Case{"DLFILE", MCR_SLOT_FIRST, 1}, Case{"DLFILE", 0, 0}, Case{"RCPGRPFILE", MCR_SLOT_FIRST, 1},
                        Case{"RCPGRPFILE", 0, 1}}) {
    SCOPED_TRACE(std::string(c.op) + " slot " + std::to_string(c.slot));
    Build({Op(c.op, {"w0:10", "#2"})}, c.slot);
    ASSERT_EQ(Slice(), MCR_STATE_WAIT_PANEL);
    EXPECT_EQ(PanelAction().number, 2u);
    EXPECT_EQ(PanelAction().options, c.options);
    EXPECT_EQ(PanelAction().textFormat, 0);
    // The answer: the status becomes the result.
    PanelActionDone();
    ctx->request.status = 4;
    ASSERT_EQ(Slice(), MCR_STATE_DONE);
    EXPECT_EQ(W(10), 4);
  }
  PtrTable.slot[PPT_PROJECT_RECORD] = PtrTable.slot[PPT_RCP_CONFIGS] = 0;
}

TEST_F(McrServiceTest, CreateFolderMakesItInTheStorage) {
  TempDataRoot root;
  std::filesystem::create_directories(root.path() + "/C");
  PutText(120, "C:\\made");
  Run({Op("MKDIR", {"w0:13", "w0:120"})});
  EXPECT_EQ(W(13), 0);
  EXPECT_TRUE(std::filesystem::is_directory(root.path() + "/C/made"));
}

TEST_F(McrServiceTest, IdentityAndScannerTexts) {
  std::memset(areas.words0 + 30, 0xEE, 40);
  Run({Op("IDENTITY", {"w0:30", "#0"}), Op("SCANTEXT", {"w0:50", "#0"}), Op("IDENTITY", {"w0:255", "#9"})});
  EXPECT_EQ(Text(30), "00000000000000");
  EXPECT_EQ(W(37), 0xEE00);  // the NUL, then the area as it was
  EXPECT_EQ(Text(50), "");
  EXPECT_EQ(Bytes(255)[0], '0');  // cut to the last cell and ended there
  EXPECT_EQ(Bytes(255)[1], 0);
}

TEST_F(McrServiceTest, NotifyEventPostsOrFreesItsRecord) {
  const int before = PoolOut();
  Run({Op("NOTIFYEVT", {"#12", "#2"}), Op("NOTIFYEVT", {"#12", "#3"})});
  const auto posted = PostedTo(PANEL_TASK_ID);
  ASSERT_EQ(posted.size(), 1u);
  uintptr_t w[2];
  std::memcpy(w, posted[0], sizeof w);
  EXPECT_EQ(w[0], uintptr_t(MSG_NOTIFY_EVENT));
  EXPECT_EQ(uint16_t(w[1]), 12);
  EXPECT_EQ(uint16_t(w[1] >> 16), 104);
  PoolFree(posted[0]);
  EXPECT_EQ(PoolOut(), before);
  P().refuseQueue = PANEL_TASK_ID;
  Run({Op("NOTIFYEVT", {"#12", "#0"})});
  plat::TakeRecordedMessageBoxes();  // PostMsg's own box for a full queue
  EXPECT_EQ(P().refused, 1);
  EXPECT_EQ(PoolOut(), before);
}

// A result-bearing request keeps the result through the end step; a cycle macro's request is
// not written.
TEST_F(McrServiceTest, EndResultWritesOnlyResultBearingRequests) {
  McrReq sync{};
  sync.code = MCR_REQ_SYNC_ADDR;
  Run({Op("ENDRESULT", {"#77"}), Op("KEYCANCEL", {"#1"})}, MCR_SLOT_SYNC, &sync);
  EXPECT_EQ(sync.result, 77);
  EXPECT_EQ(ctx->resultSet, 1);
  EXPECT_EQ(sys[318], 0);
  McrCycleReq cycle{};
  cycle.code = MCR_REQ_SCR_CYCLE;
  cycle.status = 0x5A;
  Run({Op("ENDRESULT", {"#77"})}, 3, &cycle);
  EXPECT_EQ(cycle.status, 0x5A);
  EXPECT_EQ(ctx->resultSet, 0);
  McrBkgReq rectab{};
  rectab.code = MCR_REQ_RECTAB;
  Run({Op("ENDRESULT", {"#9"})}, 4, &rectab);
  EXPECT_EQ(rectab.result, 9);
}

}  // namespace
}  // namespace mptest
