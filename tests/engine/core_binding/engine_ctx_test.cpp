// The two binding calls over sentinel records: every EngineCtx word the engine reads lands
// in its own pointer, nothing else is taken, and the entry records are filled as the kernel
// expects.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/engine_exports.h"
#include "engine/core/engine_state.h"
#include "engine/objects/obj_conventions.h"

namespace {

std::vector<int32_t> patternOffsetCalls;
void RecordPatternOffset(int32_t v) { patternOffsetCalls.push_back(v); }

constexpr uintptr_t Sentinel(size_t w) { return 0x5E000000u + w; }

struct Expect {
  size_t word;
  uintptr_t EnginePointers::*field;
  const char* name;
};
#define E(w, f) {w, &EnginePointers::f, #f}
// Written from the table of the binding, independently of the engine's own copy list.
const Expect kExpected[] = {
    E(0, panelExitReq), E(2, fileOpExitReq), E(3, dialogExitReq), E(4, panelExitAck), E(6, fileOpExitAck),
    E(7, dialogExitAck), E(8, gqIntersectClipRect), E(15, gqBitBlt), E(16, gqGetCurrentDrawingMode),
    E(20, gqSavePic2File), E(23, gqGetRadian), E(25, gqSetColor), E(29, gqDrawText_H), E(32, gqSetPtrnIndxTblOffset),
    E(36, gqDrawText4RZ_H), E(37, textWidth), E(38, gqDrawUnicodeStr), E(40, gqClearRectangle),
    E(44, gqDrawColorPic), E(53, gqInitGlib), E(54, gqSetTtPtrn), E(55, gqGetCurrentDC), E(56, knResetTsInput),
    E(57, knGetTsInput), E(58, knResetKbdInput), E(59, knEnableKbdInput), E(60, knGetKbdInput), E(62, windowReady),
    E(63, knGetFrameWnd), E(64, fileDialog), E(65, showUnicodeEditor), E(68, shellWord5), E(69, soundExitReq),
    E(70, soundExitAck), E(71, knPlaySound), E(72, knStopSound), E(73, postStopApplication), E(74, word74),
    E(76, shellCoInitialize), E(78, shellCoUninitialize), E(79, gqIsUsingPtrn4AsciiStr), E(83, gqDrawTtTextInBox4Win),
    E(84, knGetRec6), E(87, knResizeFrameWnd), E(90, postOpenAndRunApplication), E(91, gqDrawLineAA),
    E(96, gqDrawLineFloatAA), E(97, patternDraw), E(98, gqStartDrawLineFast), E(100, gqEndDrawLineFast),
    E(133, word133), E(135, udHook), E(136, shellWord43), E(137, shellWord44), E(138, macroExitReq),
    E(139, macroExitAck), E(140, scriptExitReq), E(141, scriptExitAck), E(146, gqCopyScreenRect),
    E(150, browseFolder), E(151, word151), E(152, dialogValue),
};
#undef E
const size_t kNotRead[] = {1, 5, 24, 61, 75, 101, 116, 132, 134, 142, 143, 144, 145, 147, 148, 149};

TEST(EngineCtxTest, EveryWordLandsInItsPointer) {
  EngineCtx ctx;
  for (size_t w = 0; w < EC_WORD_COUNT; ++w) ctx.word[w] = Sentinel(w);
  ctx.word[32] = reinterpret_cast<uintptr_t>(RecordPatternOffset);
  ctx.word[79] = 0;  // the ASCII pattern query is installed only when there is one
  ctx.word[EC_RUN_LOG] = 0;  // a run-log writer is called: never a sentinel
  PanelTaskEntries entries;
  for (uintptr_t* w = reinterpret_cast<uintptr_t*>(&entries); w < reinterpret_cast<uintptr_t*>(&entries + 1); ++w)
    *w = 0xDDDD;
  patternOffsetCalls.clear();
  ASSERT_EQ(InitDll_PanelTask(&ctx, &entries), 0);
  for (const Expect& e : kExpected) {
    const uintptr_t want = e.word == 32 ? ctx.word[32] : (e.word == 79 ? 0 : Sentinel(e.word));
    EXPECT_EQ(Engine.*e.field, want) << e.name << " (word " << e.word << ")";
  }
  // Exactly 108 words are copied, each once, and none of the words not read.
  std::set<uintptr_t> copied;
  const auto* fields = reinterpret_cast<const uintptr_t*>(&Engine);
  for (size_t i = 0; i < sizeof(EnginePointers) / sizeof(uintptr_t); ++i) copied.insert(fields[i]);
  for (size_t w : kNotRead) EXPECT_EQ(copied.count(Sentinel(w)), 0u) << "word " << w;
  size_t sentinels = 0;
  for (uintptr_t v : copied) sentinels += (v & 0xFF000000u) == 0x5E000000u;
  EXPECT_EQ(sentinels, 106u);  // 108 less the two words replaced above
  EXPECT_EQ(patternOffsetCalls, std::vector<int32_t>{0});

  EXPECT_NE(entries.panelTask, nullptr);
  EXPECT_NE(entries.macroTask, nullptr);
  EXPECT_NE(entries.fileOpTask, nullptr);
  EXPECT_NE(entries.dialogTask, nullptr);
  EXPECT_NE(entries.soundTask, nullptr);
  EXPECT_NE(entries.scannerInput, nullptr);
  EXPECT_EQ(reinterpret_cast<intptr_t (*)(intptr_t)>(entries.identity)(1234), 1234);
  EXPECT_EQ(entries.unwritten2, 0xDDDDu);
  EXPECT_EQ(entries.unwritten8, 0xDDDDu);
  EXPECT_EQ(entries.unwritten12, 0xDDDDu);
  EXPECT_EQ(entries.zero10, 0u);
  for (uintptr_t z : entries.zero) EXPECT_EQ(z, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(entries.scriptTask), 0xDDDDu);

  EngineCtx none{};
  InitDll_PanelTask(&none, &entries);  // no sentinel may be called by a later test
}

int WriteFramRangesProbe(const FramRange*, uint32_t) { return 0; }

TEST(EngineCtxTest, MainTaskEntriesAndInit) {
  MainTaskInit init{};
  init.options = 0x4F;
  init.unwritten18 = 0x1818;
  init.unwritten19 = 0x1919;
  MainTaskEntries entries;
  for (uintptr_t* w = reinterpret_cast<uintptr_t*>(&entries); w < reinterpret_cast<uintptr_t*>(&entries + 1); ++w)
    *w = 0xEEEE;
  ASSERT_EQ(InitDll_MainTask(&init, &entries), 0);
  EXPECT_NE(entries.mainTask, nullptr);
  EXPECT_NE(entries.stationStatus, nullptr);
  EXPECT_EQ(entries.kept2, 0xEEEEu);
  for (uintptr_t z : entries.zero) EXPECT_EQ(z, 0u);
  EXPECT_TRUE(MainTaskCfg.newData && MainTaskCfg.clearOpLog && MainTaskCfg.noLinks && MainTaskCfg.option3 &&
              MainTaskCfg.option6);
  EXPECT_EQ(MainTaskCfg.words.unwritten19, 0x1919u);
  EXPECT_EQ(MainTaskCfg.words.unwritten18, 0u) << "word 18 is not read";
  EXPECT_TRUE(SkipCounterOff()) << "the objects see simulation without links";
  // The FRAM range writer handed over after the binding call is the next binding's to forget.
  PanelRt_SetFramRangeWriter(WriteFramRangesProbe);
  EXPECT_EQ(MainTaskCfg.writeFramRanges, WriteFramRangesProbe);
  MainTaskInit plain{};
  InitDll_MainTask(&plain, &entries);
  EXPECT_FALSE(MainTaskCfg.newData || MainTaskCfg.noLinks);
  EXPECT_FALSE(SkipCounterOff());
  EXPECT_EQ(MainTaskCfg.writeFramRanges, nullptr);
}

}  // namespace

#include "kernel/msg_queue.h"
#include "kernel/tasks.h"
#include "msg_id.h"

namespace {

// The scanner callback fills the one static record and posts it to PanelTask; a text that
// comes while the record is busy is refused and leaves the record as it was.
TEST(EngineCtxTest, ScannerInputFillsTheOneRecord) {
  InitMsgQueues();
  kernel::FillServiceBlock(MAIN_TASK_ID, kernel::ServiceSet::kAll);
  KernelServices = kernel::ServiceBlock(MAIN_TASK_ID);
  EngineCtx ctx{};
  PanelTaskEntries entries{};
  InitDll_PanelTask(&ctx, &entries);
  const std::u16string text = u"4006381333931";
  ASSERT_EQ(entries.scannerInput(static_cast<intptr_t>(text.size()), reinterpret_cast<intptr_t>(text.data()), 0), 1);
  EXPECT_EQ(entries.scannerInput(3, reinterpret_cast<intptr_t>(u"xyz"), 0), 0) << "busy";
  auto* rec = static_cast<const uint8_t*>(knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]), nullptr);
  uint32_t head[4];
  std::memcpy(head, rec, sizeof head);
  EXPECT_EQ(head[0], MSG_SCANNER_INPUT);
  EXPECT_EQ(head[1], 2u);
  EXPECT_EQ(head[2], 1u);
  EXPECT_EQ(head[3], text.size());
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(rec + 16), text.size()), text);
  uint32_t busy;
  std::memcpy(&busy, rec + 16 + 2048, 4);
  EXPECT_EQ(busy, 1u);
  // PanelTask hands the record back by clearing the flag.
  std::memset(const_cast<uint8_t*>(rec) + 16 + 2048, 0, 4);
  EXPECT_EQ(entries.scannerInput(3, reinterpret_cast<intptr_t>(u"xyz"), 0), 1);
  EXPECT_EQ(knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]), rec);
  std::memset(const_cast<uint8_t*>(rec) + 16 + 2048, 0, 4);
  InitMsgQueues();
}

}  // namespace
