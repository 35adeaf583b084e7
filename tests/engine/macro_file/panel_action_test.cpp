// The file commands that go through the single panel action: the record PanelTask receives,
// the wait for its answer, the retry while another action is pending, the refusals.
#include "file_env.h"

#include "file_req.h"

namespace mftest {
namespace {

// Splits a panel action into its two halves: PostOne stops at the wait, and Answer plays PanelTask
// and lets the same context finish. The calls must alternate, as PostOne expects exactly one post
// and Answer empties the list for the next.
class McrPanelActionTest : public McrFileTest {
 protected:
  // Runs one command that must post: the record is sent, the macro waits in state 2 on the
  // command; the answer's status (as MacroTask sets it) becomes the result.
  const PanelActionRec& PostOne(const Cmds& cmds) {
    Build(cmds);
    EXPECT_EQ(Slice(), MCR_STATE_WAIT_PANEL);
    EXPECT_EQ(Posted().size(), 1u);
    EXPECT_EQ(PanelAction().pending, 1);
    EXPECT_EQ(PanelAction().requester, 2);
    EXPECT_EQ(PanelAction().requesterTag, 0);
    // The shared record itself, which the next request fills anew, so callers check it before they
    // answer.
    return PanelAction();
  }
  // Ends the action first, then puts the status where the waiting command looks for it. The
  // context stays in its wait state, so the next slice completes that command instead of posting
  // it again.
  void Answer(uint16_t status) {
    PanelActionDone();
    Posted().clear();
    ctx->request.status = status;
    ASSERT_EQ(Slice(), MCR_STATE_DONE);
  }
};

TEST_F(McrPanelActionTest, FileActionCodesGiveKindOptionAndFlag) {
  struct Case {
    uint16_t code;
    int kind;  // -1: refused without a request
    uint8_t textFormat, options;
  };
  // Adding 100 to a code sets options to 1: 105 is code 5, kind 3, with the option. It does not
  // rescue a refused code: 8 and 108 both fail, as do 24 and 124.
  const Case cases[] = {{105, 3, 0, 1}, {1, 4, 1, 0}, {19, 1, 0, 0}, {120, 1, 1, 1}, {23, 31, 0, 0},
                        {108, -1, 0, 0}, {0, -1, 0, 0}, {8, -1, 0, 0}, {24, -1, 0, 0}, {124, -1, 0, 0}};
  for (const Case& c : cases) {
    // A value that is neither a refusal nor one of the answers used here, so an early write to the
    // result would show.
    areas.words0[200] = 0x1234;
    const Cmds cmd = {{"FACTION", {"w0:200", "#" + std::to_string(c.code), "#7"}}};
    if (c.kind < 0) {
      Run(cmd);
      EXPECT_EQ(W(200), 65535) << c.code;
      EXPECT_TRUE(Posted().empty()) << c.code;
      continue;
    }
    const PanelActionRec& r = PostOne(cmd);
    EXPECT_EQ(r.kind, c.kind) << c.code;
    EXPECT_EQ(r.number, 7u) << c.code;
    EXPECT_EQ(r.textFormat, c.textFormat) << c.code;
    EXPECT_EQ(r.options, c.options) << c.code;
    EXPECT_EQ(W(200), 0x1234) << c.code;  // nothing written while waiting
    // One case answers with a nonzero status to show that it reaches the result word unchanged.
    Answer(c.code == 105 ? 65534 : 0);
    EXPECT_EQ(W(200), c.code == 105 ? 65534 : 0) << c.code;
  }
}

TEST_F(McrPanelActionTest, FileActionExCodeRanges) {
  PutText(100, "C:\\x.csv");
  // The second operand is a word here, and its content, 9, becomes the record's number.
  areas.words0[50] = 9;
  struct Case {
    uint16_t code;
    int kind;
    uint8_t options, sinceFlag, dataSet;
    bool hasPath;
  };
  // Below 1000 the hundreds are flags: 100 sets options, 200 sets sinceFlag, and 326 is code 26
  // with both. From 1000 and 2000 the rest is a data set index, again with 100 for options: 1115
  // gives index 15 and options 1.
  const Case cases[] = {
      {26, 1, 0, 0, 0, true},      {27, 0, 0, 0, 0, true},     {35, 3, 0, 0, 0, true},  {131, 4, 1, 0, 0, true},
      {226, 1, 0, 1, 0, true},     {326, 1, 1, 1, 0, true},    {1005, 29, 0, 0, 5, true}, {1115, 29, 1, 0, 15, true},
      {2100, 34, 1, 0, 0, true},   {2003, 34, 0, 0, 3, true},
  };
  for (const Case& c : cases) {
    const PanelActionRec& r = PostOne({{"FACTIONEX", {"w0:200", "#" + std::to_string(c.code), "w0:50", "w0:100"}}});
    EXPECT_EQ(r.kind, c.kind) << c.code;
    EXPECT_EQ(r.number, 9u) << c.code;
    EXPECT_EQ(r.options, c.options) << c.code;
    EXPECT_EQ(r.sinceFlag, c.sinceFlag) << c.code;
    EXPECT_EQ(r.dataSetIndex, c.dataSet) << c.code;
    ASSERT_NE(r.path, nullptr) << c.code;
    EXPECT_STREQ(r.path, "C:\\x.csv") << c.code;
    Answer(0);
    EXPECT_EQ(W(200), 0) << c.code;
  }
  // The text forms: the second operand's cells or its value, the path text as the action's text.
  struct TextCase {
    uint16_t code;
    int kind;
    bool cells;
    uintptr_t number;
    uint8_t options;
  };
  // With cells true the record's path is the address of word 50 itself, and number is 65535. Codes
  // 65 and 66 send the word's value 9 and no path; 62 sends neither. 166 is 66 with the option.
  const TextCase texts[] = {{60, 41, true, 65535, 0}, {61, 40, true, 65535, 0}, {62, 42, false, 65535, 0},
                            {63, 43, true, 65535, 0}, {64, 44, true, 65535, 0}, {65, 45, false, 9, 0},
                            {66, 46, false, 9, 0},    {166, 46, false, 9, 1}};
  for (const TextCase& c : texts) {
    const PanelActionRec& r = PostOne({{"FACTIONEX", {"w0:200", "#" + std::to_string(c.code), "w0:50", "w0:100"}}});
    EXPECT_EQ(r.kind, c.kind) << c.code;
    EXPECT_EQ(r.path, c.cells ? reinterpret_cast<const char*>(&areas.words0[50]) : nullptr) << c.code;
    EXPECT_EQ(r.number, c.number) << c.code;
    EXPECT_EQ(r.options, c.options) << c.code;
    EXPECT_STREQ(reinterpret_cast<const char*>(r.text100), "C:\\x.csv") << c.code;
    Answer(0);
  }
  // The sum is 460, a valid code 60 under a hundreds digit that is not taken. 1016 and 2016 lie
  // just past the last index, 15, and 167 shows that the option does not make 67 valid.
  for (uint16_t refused : {67, 99, 160 - 100 + 400, 28, 30, 54, 167, 1016, 2016, 3000, 1200}) {
    Run({{"FACTIONEX", {"w0:200", "#" + std::to_string(refused), "w0:50", "w0:100"}}});
    EXPECT_EQ(W(200), 65535) << refused;
    EXPECT_TRUE(Posted().empty()) << refused;
  }
}

TEST_F(McrPanelActionTest, StorageOptionsOfWord88) {
  PutText(100, "C:\\a.txt");
  PutText(150, "D:\\b.txt");
  sys[107] = 0x4321;
  // The low and high halves of one 32-bit value: 0x0001 and 0x5678 arrive as 0x15678.
  sys[156] = 0x5678;
  sys[157] = 0x0001;
  struct Case {
    bool copy;
    uint16_t bits;
    uint8_t options;
    uintptr_t value1;
  };
  // Bit 0 gives 0x02 and bit 2 gives 0x20. Bit 3 counts for a delete alone, adding 0x80 and the
  // value of word 107: 9 gives 0x80 + 0x02 = 0x82. Bit 1 adds 0x04 beside bit 0, but beside bit 2
  // only for a copy: 6 gives 0x24 there and 0x20 for a delete.
  const Case cases[] = {{false, 4, 0x20, 0},     {false, 1, 0x02, 0},  {false, 3, 0x06, 0}, {false, 6, 0x20, 0},
                        {false, 9, 0x82, 0x4321}, {false, 0xC, 0xA0, 0x4321}, {true, 4, 0x20, 0}, {true, 6, 0x24, 0},
                        {true, 1, 0x02, 0},       {true, 3, 0x06, 0},  {true, 8, 0x00, 0}};
  for (const Case& c : cases) {
    // The upper twelve bits are the marker and the low four the options, so bits 4 make the word
    // 0xEDC4.
    sys[88] = uint16_t(0xEDC0 | c.bits);
    const PanelActionRec& r = c.copy ? PostOne({{"FCOPY", {"w0:200", "w0:100", "w0:150"}}})
                                     : PostOne({{"FDELETE", {"w0:200", "w0:100"}}});
    EXPECT_EQ(r.kind, c.copy ? FILE_REQ_COPY_FILE : FILE_REQ_DELETE_FILE);
    EXPECT_EQ(r.options, c.options) << c.copy << " " << c.bits;
    EXPECT_EQ(r.copyArg1, c.value1) << c.bits;
    EXPECT_EQ(r.copyArg2, 0x15678u) << c.bits;
    // For both commands number carries the address of the first path, not a count; path is left
    // for a copy's target.
    EXPECT_STREQ(reinterpret_cast<const char*>(r.number), "C:\\a.txt");
    if (c.copy)
      EXPECT_STREQ(r.path, "D:\\b.txt");
    else
      EXPECT_EQ(r.path, nullptr);
    Answer(65534);
    EXPECT_EQ(W(200), 65534);
  }
  // Without the marker a copy sends options 0 and value 2 of 0.
  sys[88] = 0x000F;
  const PanelActionRec& r = PostOne({{"FCOPY", {"w0:200", "w0:100", "w0:150"}}});
  EXPECT_EQ(r.options, 0);
  EXPECT_EQ(r.copyArg2, 0u);
  Answer(0);
}

TEST_F(McrPanelActionTest, CopyToItselfAndOutsideBackgroundPostNothing) {
  PutText(100, "C:\\Data\\a.txt");
  // The same file in other letter case, which the comparison must treat as equal.
  PutText(150, "c:\\DATA\\A.TXT");
  Run({{"FCOPY", {"w0:200", "w0:100", "w0:150"}}});
  EXPECT_EQ(W(200), 0x8000);
  EXPECT_TRUE(Posted().empty());
  // A different target, so that the same-file rule cannot be what stops the copy in the next run.
  PutText(150, "C:\\b.txt");
  Run({{"FCOPY", {"w0:200", "w0:100", "w0:150"}}, {"FACTION", {"w0:201", "#1", "#0"}},
       {"FDELETES", {"w0:202", "#0", "w0:100", "#3"}}},
      MCR_SLOT_FIRST);
  EXPECT_EQ(W(200), 0x8000);
  EXPECT_EQ(W(201), 65535);
  EXPECT_EQ(W(202), 65535);
  EXPECT_TRUE(Posted().empty());
}

TEST_F(McrPanelActionTest, DeleteFilesTypes) {
  PutText(100, "C:\\Logs");
  struct Case {
    uint16_t type;
    const char* ext;  // null: refused
    uint8_t options;
    bool flag;
  };
  // The low digit picks the extension and the high digit adds options to 0x82: 0x13 is type 3,
  // jpg, with 0x04 added, and 0x2F is "*" with 0x21 added, 0xA3.
  const Case cases[] = {{0, "csv", 0x82, false}, {0x13, "jpg", 0x86, false}, {0x2F, "*", 0xA3, true},
                        {2, "ldf", 0x82, false}, {5, nullptr, 0, false},     {0x41, nullptr, 0, false}};
  for (const Case& c : cases) {
    const Cmds cmd = {{"FDELETES", {"w0:200", "#" + std::to_string(c.type), "w0:100", "#12"}}};
    if (!c.ext) {
      Run(cmd);
      EXPECT_EQ(W(200), 65535) << c.type;
      EXPECT_TRUE(Posted().empty());
      continue;
    }
    const PanelActionRec& r = PostOne(cmd);
    EXPECT_EQ(r.kind, FILE_REQ_DELETE_FILE);
    EXPECT_EQ(r.options, c.options) << c.type;
    EXPECT_EQ(r.copyArg1, 12u);
    // Here copyArg2 holds the address of the extension text, while the single-file delete sends a
    // number in it.
    EXPECT_STREQ(reinterpret_cast<const char*>(r.copyArg2), c.ext);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.number), "C:\\Logs");
    Answer(0);
  }
}

TEST_F(McrPanelActionTest, PendingActionIsRetriedInTheNextSlice) {
  // Occupies the single action with kind 4, so that the macro's own request finds it taken.
  ASSERT_EQ(RequestPanelAction(4, 1, 0, 1, nullptr, 0, 0, 0, 0, 0), 0);
  Posted().clear();
  Build({{"FACTION", {"w0:200", "#5", "#2"}}});
  // The command's address; an unchanged resume pointer after the slice means the command will run
  // again rather than be skipped.
  const uint8_t* cmd = ctx->resume;
  EXPECT_EQ(Slice(), MCR_STATE_SLICE_END);
  EXPECT_EQ(ctx->resume, cmd);
  EXPECT_TRUE(Posted().empty());
  // The refused request must leave the pending record as it was.
  EXPECT_EQ(PanelAction().kind, 4);
  // MacroTask runs the macro again in its next round; the action is still pending.
  ctx->state = MCR_STATE_RUN;
  EXPECT_EQ(Slice(), MCR_STATE_SLICE_END);
  PanelActionDone();
  ctx->state = MCR_STATE_RUN;
  EXPECT_EQ(Slice(), MCR_STATE_WAIT_PANEL);
  // Code 5 gives kind 3, so the record is now the macro's own.
  EXPECT_EQ(PanelAction().kind, 3);
  EXPECT_EQ(PanelAction().number, 2u);
  Answer(1);
  EXPECT_EQ(W(200), 1);
}

}  // namespace
}  // namespace mftest
