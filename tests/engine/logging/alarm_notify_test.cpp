// Alarm notifications, sounds and acknowledgement: what MainTask posts to PanelTask and
// SoundTask, the notification registers, and what acknowledging writes and logs.
#include "alarm_scan_env.h"

namespace logt {
namespace {

// Takes messages until knAcceptMsg returns null. The sound test needs it because Settle, which
// Scan calls, leaves the SoundTask queue alone.
std::vector<void*> TakeQueue(int q) {
  std::vector<void*> out;
  while (void* r = knAcceptMsg(MsgQueueTable()[q])) out.push_back(r);
  return out;
}

// Messages are matched to slots by address, in the order posted; a message that is no slot, such
// as the alarm notice, is passed over.
std::vector<int> PostedSlots(const std::vector<void*>& msgs) {
  std::vector<int> out;
  for (void* m : msgs)
    for (int s = 0; s < ALARM_NOTIFY_SLOTS; ++s)
      if (m == AlarmSlot(s)) out.push_back(s);
  return out;
}

class AlarmNotifyTest : public AlarmScanTest {
 protected:
  // n bit alarms on the packed bits of word 10, alarm i with level levels[i].
  void Alarms(size_t n, uint16_t flags, std::vector<uint8_t> levels = {}, uint16_t screen = 0) {
    std::vector<BitA> bits;
    // The flags given replace the defaults of BitA, so these alarms are logged only if the caller
    // passes ALARM_F_LOG.
    for (size_t i = 0; i < n; ++i)
      bits.push_back({.level = i < levels.size() ? levels[i] : uint8_t(0), .bit = uint16_t(i),
                      .flags = uint16_t(flags | ALARM_F_ACTIVE_HIGH), .number = uint16_t(i), .screen = screen});
    Layout({{.mode = 1, .alarms = uint16_t(n), .address = 10}}, bits);
  }
};

TEST_F(AlarmNotifyTest, NinthWaitsForAFreeSlotAndWindowsCarryTheRegisters) {
  Alarms(9, ALARM_F_OPEN_WINDOW, {0, 0, 0, 3});
  Put16(B() + ad::blk::kOptions, ad::blk::kOptColourByLevel);
  Put16(B() + ad::blk::kLevelColours, 0x0AAA);
  Put16(B() + ad::blk::kLevelColours + 6, 0x1234);
  // Alarm 0's text: counted, eight characters.
  const char16_t text[] = u"ABCDEFGH";
  Put16(Body(kTextsAt), 8);
  std::memcpy(Body(kTextsAt + 2), text, 16);
  Put32(Body(kBitAlarmsAt + ad::bit::kText), kTextsAt);
  Start();
  // Bits 0 to 8 turn on nine alarms at once, one more than there are slots. ScanAlarms is called
  // directly because Scan would throw the posted messages away.
  words[10] = 0x1FF;
  ScanAlarms();
  EXPECT_EQ(PostedSlots(Settle()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(AlarmPopupsWaiting(), 1);
  char got[7] = {};
  ReadSysBytes(ALARM_REG_TEXT, got, 6);
  EXPECT_STREQ(got, "ABCDEF");
  for (int s = 0; s < 8; ++s) {
    SCOPED_TRACE(s);
    const AlarmNotifySlot* slot = AlarmSlot(s);
    EXPECT_EQ(slot->screen, ALARM_WINDOW_FIRST + s);
    EXPECT_EQ(slot->screenKind, ALARM_SCREEN_KIND_WINDOW);
    // The register holds the level plus one: level 3 reads as 4 and level 0 as 1. The level
    // colours are two bytes each, so level 3 has its colour at offset 6.
    EXPECT_EQ(ReadSysWord(ALARM_REG_LEVEL + s), s == 3 ? 4 : 1);
    EXPECT_EQ(ReadSysWord(ALARM_REG_NUMBER + s), s);
    EXPECT_EQ(slot->colour, s == 3 ? 0x1234 : 0x0AAA);
  }
  // PanelTask closes slot 2: the ninth takes it.
  uintptr_t done[2] = {MSG_ALARM_NOTIFY_DONE, reinterpret_cast<uintptr_t>(AlarmSlot(2))};
  OnAlarmNotifyDone(done);
  EXPECT_EQ(PostedSlots(Settle()), std::vector<int>{2});
  EXPECT_EQ(ReadSysWord(ALARM_REG_NUMBER + 2), 8);
  EXPECT_EQ(AlarmPopupsWaiting(), 0);
  // Without the level option the window is red.
  Put16(B() + ad::blk::kOptions, 0);
  done[1] = reinterpret_cast<uintptr_t>(AlarmSlot(5));
  // All eight slots are taken at this point, so alarm 3 waits until the done message frees slot 5.
  // Its level of 3 would give 0x1234 if the option were still set.
  PushAlarmPopup(0, AlarmDefPtr(0, 3));
  OnAlarmNotifyDone(done);
  EXPECT_EQ(PostedSlots(Settle()), std::vector<int>{5});
  EXPECT_EQ(AlarmSlot(5)->colour, ALARM_DEFAULT_COLOUR);
}

TEST_F(AlarmNotifyTest, ASecondAlarmOnTheShownScreenIsDropped) {
  Alarms(2, ALARM_F_OPEN_SCREEN, {}, 7);
  Start();
  words[10] = 0x3;
  ScanAlarms();
  EXPECT_EQ(PostedSlots(Settle()), std::vector<int>{0});
  EXPECT_EQ(AlarmSlot(0)->screen, 7);
  EXPECT_EQ(AlarmSlot(0)->screenKind, ALARM_SCREEN_KIND_PROJECT);
  // Slot 1 still free and nothing waiting show that the second alarm was dropped rather than put
  // off.
  EXPECT_EQ(FirstFreeAlarmSlot(), 1);
  EXPECT_EQ(AlarmPopupsWaiting(), 0);
}

TEST_F(AlarmNotifyTest, SoundsRepeatEndlesslyAboveTenAndSizeZeroIsSilent) {
  // Sound table: id 1 with 64 bytes, id 2 with size 0.
  Put16(Body(kSoundsAt), 1), Put16(Body(kSoundsAt + 2), 0x55), Put32(Body(kSoundsAt + 4), 64),
      Put32(Body(kSoundsAt + 8), kTextsAt);
  // Entries are 12 bytes long: the id at 0, a value at 2, the size at 4 and a place in the body at
  // 8.
  Put16(Body(kSoundsAt + 12), 2), Put32(Body(kSoundsAt + 16), 0), Put32(Body(kSoundsAt + 20), kTextsAt);
  ProjectRecord[52] = 2;
  ProjectRecord[53] = kSoundsAt;
  Alarms(1, ALARM_F_SOUND);
  Put16(Body(kBitAlarmsAt + ad::bit::kSound), 1);
  Put16(Body(kBitAlarmsAt + ad::bit::kRepeat), 65535);
  Start();
  // An activation stops the sound playing, then plays its own, endlessly.
  words[10] = 1;
  Scan();
  std::vector<void*> got = TakeQueue(SOUND_TASK_ID);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(*static_cast<uint32_t*>(got[0]), MSG_STOP_SOUND);
  EXPECT_EQ(got[1], &AlarmSound());
  EXPECT_EQ(AlarmSound().repeat, -1);
  EXPECT_EQ(AlarmSound().value, 0x55u);
  EXPECT_EQ(AlarmSound().size, 64u);
  struct Case {
    uint16_t id;
    int32_t repeat;
    bool posted;
    int32_t want;
  };
  // The limit lies between 10, which is kept, and 11, which becomes -1 for endless. Id 2 has size
  // 0 and id 9 is not in the table, so neither posts anything.
  for (const Case& c : {Case{1, 11, true, -1}, Case{1, 10, true, 10}, Case{2, 3, false, 0}, Case{9, 3, false, 0}}) {
    SCOPED_TRACE(c.id * 100 + c.repeat);
    AlarmSound().busy = 0;
    PlayAlarmSound(c.id, c.repeat, 4);
    EXPECT_EQ(TakeQueue(SOUND_TASK_ID).size(), c.posted ? 1u : 0u);
    if (c.posted) {
      EXPECT_EQ(AlarmSound().repeat, c.want);
      EXPECT_EQ(AlarmSound().param, 4);
    }
  }
}

TEST_F(AlarmNotifyTest, AcknowledgementByLevelAndSingle) {
  nextAddr = 0;
  // The descriptor is added before Layout so that its index can go into the alarms; nextAddr
  // starts at 0, which makes that index 0.
  const uint16_t ackAddr = AddDesc(70, 1, dad::ACCESS_WRITE);
  const uint16_t f = ALARM_F_LOG_ACK | ALARM_F_ACTIVE_HIGH;
  Layout({{.mode = 1, .alarms = 5, .address = 10}},
         {{.level = 0, .bit = 0, .flags = uint16_t(f | ALARM_F_ACK_WRITE), .number = 0, .ackAddr = ackAddr},
          {.level = 1, .bit = 1, .flags = f, .number = 1},
          {.level = 2, .bit = 2, .flags = f, .number = 2},
          {.level = 3, .bit = 3, .flags = f, .number = 3},
          {.level = 0, .bit = 4, .flags = uint16_t(f | ALARM_F_ACK_WRITE), .number = 4, .ackAddr = ackAddr}});
  Start();
  // Alarms 0 to 3 turn on and alarm 4 stays inactive. The 0xABCD in word 70 makes the acknowledge
  // write visible, since that write puts 0 there.
  words[10] = 0x0F;
  words[70] = 0xABCD;
  Scan();
  *AlarmStatePtr(0, 1) = ALARM_ST_ACTIVE | ALARM_ST_ACKED;  // acknowledged before
  // The 3 is a level limit that is not itself included: levels 0 to 2 are acknowledged, and alarm
  // 3 at level 3 keeps state 1. Alarm 4 has level 0 but is inactive, so it is left alone.
  AlarmAckReq level{MSG_ACK_ALARMS, 0, 1, 3, nullptr};
  AckAlarms(&level);
  EXPECT_EQ(level.busy, 0);
  EXPECT_EQ(words[70], 0) << "the acknowledge write reaches the address";
  const std::vector<uint8_t> states = {State(0, 0), State(0, 1), State(0, 2), State(0, 3), State(0, 4)};
  EXPECT_EQ(states, (std::vector<uint8_t>{3, 3, 3, 1, 0}));
  // Alarm 1 was acknowledged already, so it is not logged again. The activations are missing
  // because the flags lack ALARM_F_LOG.
  EXPECT_EQ(Events(), (std::vector<std::array<int, 3>>{{0, 0, 2}, {0, 2, 2}}));
  // A single acknowledgement of the inactive alarm 4 with every request slot taken: the write
  // is skipped, the acknowledgement holds and is logged.
  words[70] = 0xABCD;
  std::vector<ReqSlot*> taken;
  while (ReqSlot* s = AllocReqSlotAddr(4)) taken.push_back(s);
  AlarmAckReq single{MSG_ACK_ALARMS, 0, 1, 0, AlarmDefPtr(0, 4)};
  AckAlarms(&single);
  EXPECT_EQ(State(0, 4), ALARM_ST_ACKED);
  EXPECT_EQ(words[70], 0xABCD);
  EXPECT_EQ(Events().back(), (std::array<int, 3>{0, 4, 2}));
  for (ReqSlot* s : taken) FreeReqSlot(s);
  // A definition pointer that is not one of the table's entries acknowledges nothing.
  AlarmAckReq stray{MSG_ACK_ALARMS, 0, 1, 0, AlarmDefPtr(0, 3) + 1};
  AckAlarms(&stray);
  EXPECT_EQ(State(0, 3), ALARM_ST_ACTIVE);
}

}  // namespace
}  // namespace logt
