/*
 * Lets a test switch alarms by changing a word in memory and then look at the states, the posted
 * messages and the log. A test calls Layout to write its groups and alarms into the project body,
 * then Start to open the project and start the logger and the scan. After that it sets words and
 * calls Scan, or ScanAlarms and Settle when it needs the messages, which Scan discards. A
 * background thread clears the notice's busy byte all the while, so that posting does not stall;
 * it must be stopped while the logger starts and before the fixture is torn down.
 */
#pragma once
// A project with alarm groups read from the panel's own word area: its tables laid out in the
// body by hand, the data area (image) and word area 0 as exactly sized buffers, and a PanelTask
// queue the tests read.
#include <array>
#include <atomic>
#include <random>
#include <thread>

#include "engine/core/local_device.h"
#include "engine/core/req_routing.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/alarm_notify.h"
#include "engine/logging/alarm_scan.h"
#include "kernel/msg_queue.h"
#include "link_text_rec.h"
#include "log_env.h"
#include "msg_id.h"
#include "support/python_output.h"

namespace logt {

namespace ad = alarmdef;

// Body places (the LogProject keeps 0-4600 for its blocks).
constexpr size_t kBitGroupsAt = 4700, kWordGroupsAt = 4960, kBitAlarmsAt = 5220, kWordAlarmsAt = 5800,
                 kAddrAt = 6200, kTextsAt = 7300, kTextTableAt = 7500, kSoundsAt = 7900;
// The last place used, kDataValues at 1536, leaves 512 bytes for the data values.
constexpr size_t kImageSize = 2048;
// Data-area places.
constexpr uint32_t kBitStates = 0, kWordStates = 32, kBitActs = 64, kWordActs = 320, kBufs = 512, kStates = 1024,
                   kDataValues = 1536;
constexpr size_t kWords = 256;  // word area 0

struct Grp {
  uint8_t mode = 0;
  uint16_t interval = 1, count8 = 16, alarms = 0, first = 0;
  uint16_t address = 0, words = 1;  // the group read in word area 0
  uint8_t firstByte = 0, dataWords = 0;
  uint16_t dataAddress = 0;  // first data word's address (consecutive, one word each)
  uint8_t options = 0;
  uint32_t blocks = 0, firstBlock = 0;  // multi-address blocks of the round-robin modes
  uint16_t dataMulti = 0;              // the data words' multi-address descriptors: count of each
  uint16_t dataMulti2 = 0;             // and of a second one
};
// Left at its defaults, an alarm is logged and is on while its bit is 1.
struct BitA {
  uint8_t level = 0, group = 0;
  uint16_t bit = 0, flags = ad_flags(), number = 0, readAddr = 0, ackAddr = 0, wantsData = 0;
  uint16_t screen = 0, sound = 0, repeat = 0;
  static constexpr uint16_t ad_flags() { return ALARM_F_LOG | ALARM_F_ACTIVE_HIGH; }
};
struct WordA {
  uint8_t level = 0, group = 0, type = 0, compare = 2, shared = 0;
  uint16_t offset = 0, number = 0, flags = ALARM_F_LOG, readAddr = 0, ackAddr = 0, wantsData = 0;
  uint32_t limit = 0, release = 0;
};

class AlarmScanTest : public LogTest {
 protected:
  Bytes image = Bytes(kImageSize, 0);
  std::array<uint16_t, kWords> words{};
  uint32_t capacity = 32, dataWordsPerRec = 2;
  // Index of the next free descriptor. Layout goes on from here rather than from 0, so descriptors
  // a test added earlier keep their indices.
  uint16_t nextAddr = 0;
  std::atomic<bool> stop_{false};
  std::thread panel_;

  void SetUp() override {
    LogTest::SetUp();
    Put32(project.body() + kModelInfoAt + kq3::mi::kWorkBufSize, kImageSize);
    PtrTable.slot[PPT_LAST_SYS_WORD] = 2047;
    PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(words.data());
    PtrTable.slot[PPT_LAST_WORD_AREA0] = kWords - 1;
    InitReqPool();
    // Started last, when the base fixture and the tables are set up, since the thread writes to
    // the notice record from its first round.
    StartPanel();
  }
  // PanelTask's part in the notice: it frees the record while MainTask goes on.
  void StartPanel() {
    stop_ = false;
    panel_ = std::thread([this] {
      while (!stop_.load()) {
        // The busy byte is a plain field that two threads touch, so it is accessed through
        // atomic_ref. A round of about 1 ms is far shorter than the 50 ms rounds in which a poster
        // waits.
        std::atomic_ref<uint8_t>(AlarmNoticeRec().busy).store(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void StopPanel() {
    stop_ = true;
    // The joinable check lets this be called when the thread has already been stopped.
    if (panel_.joinable()) panel_.join();
  }
  void TearDown() override {
    // The thread has to end first: it writes to the notice record, and destroying a std::thread
    // that is still joinable would terminate the program.
    StopPanel();
    Settle();
    LogTest::TearDown();
  }
  uint8_t* B() { return project.alarmBlock(); }
  uint8_t* Body(size_t at) { return project.body() + at; }

  // A descriptor of word area 0 in the address table; its index.
  uint16_t AddDesc(uint16_t address, uint16_t count, uint8_t access = dad::ACCESS_READ) {
    // Descriptors lie one after another from kAddrAt and must end before kTextsAt, which leaves
    // them 1100 bytes.
    uint8_t* d = Body(kAddrAt + size_t(nextAddr) * dad::kSize);
    std::memset(d, 0, dad::kSize);
    d[dad::kAccess] = access;
    dad::SetU16(d, dad::kDevType, LDT_WORD0);
    dad::SetU32(d, dad::kAddress, address);
    dad::SetU16(d, dad::kCount, count);
    return nextAddr++;
  }
  // A multi-address descriptor naming `count` entries from entry `first`.
  uint16_t AddMulti(uint32_t first, uint16_t count, uint8_t link = 0) {
    const uint16_t i = AddDesc(0, count, dad::ACCESS_READ | dad::ACCESS_GROUP);
    uint8_t* d = Body(kAddrAt + size_t(i) * dad::kSize);
    // In a multi-address descriptor the address field holds the index of the first entry, not a
    // word address, so it replaces the 0 that AddDesc stored.
    dad::SetU32(d, dad::kAddress, first);
    d[dad::kLink] = link;
    return i;
  }
  void Layout(std::vector<Grp> bitGroups, std::vector<BitA> bits, std::vector<Grp> wordGroups = {},
              std::vector<WordA> wordAlarms = {}) {
    // Sets up the alarm block with its counts before the fields below are filled in. A test that
    // changes the block's options or colours does so after Layout.
    project.Alarms(capacity, uint16_t(bits.size()), uint16_t(wordAlarms.size()), dataWordsPerRec);
    uint8_t* b = B();
    b[ad::blk::kBitGroups] = uint8_t(bitGroups.size());
    b[ad::blk::kWordGroups] = uint8_t(wordGroups.size());
    Put32(b + ad::blk::kBitGroupTable, kBitGroupsAt);
    Put32(b + ad::blk::kWordGroupTable, kWordGroupsAt);
    Put32(b + ad::blk::kBitAlarmTable, kBitAlarmsAt);
    Put32(b + ad::blk::kWordAlarmTable, kWordAlarmsAt);
    Put32(b + ad::blk::kAddrTable, kAddrAt);
    // The table places above are offsets in the project body; these four are offsets in the data
    // area, which Start passes as image.
    Put32(b + ad::blk::kBitStates, kBitStates);
    Put32(b + ad::blk::kWordStates, kWordStates);
    Put32(b + ad::blk::kBitActTimes, kBitActs);
    Put32(b + ad::blk::kWordActTimes, kWordActs);
    // at is the group's byte offset inside the shared buffer and state areas, 64 bytes to a group.
    auto group = [&](uint8_t* g, const Grp& s, uint32_t at) {
      g[ad::grp::kMode] = s.mode;
      Put16(g + ad::grp::kInterval, s.interval);
      Put16(g + ad::grp::kCount8, s.count8);
      Put16(g + ad::grp::kAlarms, s.alarms);
      Put16(g + ad::grp::kFirstAlarm, s.first);
      uint8_t* d = g + ad::grp::kDesc;
      d[dad::kAccess] = dad::ACCESS_READ;
      dad::SetU16(d, dad::kDevType, LDT_WORD0);
      dad::SetU32(d, dad::kAddress, s.address);
      dad::SetU16(d, dad::kCount, s.words);
      Put32(g + ad::grp::kBuf, kBufs + at);
      Put32(g + ad::grp::kState, kStates + at);
      g[ad::grp::kFirstByte] = s.firstByte;
      g[ad::grp::kOptions] = s.options;
      g[ad::grp::kDataWords] = s.dataWords;
      if (s.dataWords) {
        // Taken before the loop, because AddDesc moves nextAddr on. The group stores the place of
        // its first data descriptor, and the others must follow it directly.
        const uint16_t first = nextAddr;
        for (uint8_t k = 0; k < s.dataWords; ++k) AddDesc(uint16_t(s.dataAddress + k), 1);
        Put32(g + ad::grp::kDataDescs, uint32_t(kAddrAt + size_t(first) * dad::kSize));
        // A group has 16 bytes for its data values, a quarter of its 64: the second bit group,
        // with at = 64, has them at 1536 + 16 = 1552.
        Put32(g + ad::grp::kDataValues, kDataValues + at / 4);
        if (s.dataMulti) {
          const uint16_t m = AddMulti(0, s.dataMulti);
          // The second multi-address descriptor is reached through the place of the first, so it
          // must be added right after it.
          if (s.dataMulti2) AddMulti(0, s.dataMulti2);
          Put32(g + ad::grp::kDataMulti, 1);
          Put32(g + ad::grp::kDataMultiDesc, uint32_t(kAddrAt + size_t(m) * dad::kSize));
        }
      }
      Put32(g + ad::grp::kBlocks, s.blocks);
      Put32(g + ad::grp::kFirstBlock, s.firstBlock);
    };
    for (size_t i = 0; i < bitGroups.size(); ++i)
      group(Body(kBitGroupsAt + i * ad::grp::kSize), bitGroups[i], uint32_t(64 * i));
    // Word groups start at the fifth share: the first has at = 256, so its buffer is at 512 + 256
    // = 768. That leaves room for four groups of each kind; a fifth bit group would share the
    // first word group's memory.
    for (size_t i = 0; i < wordGroups.size(); ++i)
      group(Body(kWordGroupsAt + i * ad::grp::kSize), wordGroups[i], uint32_t(64 * (i + 4)));
    for (size_t i = 0; i < bits.size(); ++i) {
      uint8_t* a = Body(kBitAlarmsAt + i * ad::bit::kSize);
      const BitA& s = bits[i];
      a[ad::bit::kLevel] = s.level;
      a[ad::bit::kGroup] = s.group;
      Put16(a + ad::bit::kBit, s.bit);
      Put16(a + ad::bit::kFlags, s.flags);
      Put16(a + ad::bit::kNumber, s.number);
      Put16(a + ad::bit::kReadAddr, s.readAddr);
      Put16(a + ad::bit::kAckAddr, s.ackAddr);
      Put16(a + ad::bit::kWantsData, s.wantsData);
      Put16(a + ad::bit::kScreen, s.screen);
      Put16(a + ad::bit::kSound, s.sound);
      Put16(a + ad::bit::kRepeat, s.repeat);
    }
    for (size_t i = 0; i < wordAlarms.size(); ++i) {
      uint8_t* a = Body(kWordAlarmsAt + i * ad::word::kSize);
      const WordA& s = wordAlarms[i];
      a[ad::word::kLevel] = s.level;
      a[ad::word::kGroup] = s.group;
      a[ad::word::kType] = s.type;
      a[ad::word::kCompare] = s.compare;
      a[ad::word::kShared] = s.shared;
      Put16(a + ad::word::kOffset, s.offset);
      Put16(a + ad::word::kNumber, s.number);
      Put16(a + ad::word::kFlags, s.flags);
      Put16(a + ad::word::kReadAddr, s.readAddr);
      Put16(a + ad::word::kAckAddr, s.ackAddr);
      Put16(a + ad::word::kWantsData, s.wantsData);
      Put32(a + ad::word::kLimit, s.limit);
      Put32(a + ad::word::kRelease, s.release);
    }
  }
  void Start() {
    // A failed ASSERT returns from Start alone, and the test that called it goes on with a project
    // that is not open.
    ASSERT_TRUE(CurrentProjectMem().Open(project.body(), image.data(), nv.data(), &error));
    PtrTable.slot[PPT_BODY] = reinterpret_cast<uintptr_t>(project.body());
    PtrTable.slot[PPT_ALARM_DEFS] = reinterpret_cast<uintptr_t>(project.alarmBlock());
    MainTaskCfg.words.nvData = nv.data();
    SetUpFramMirror();
    // The logger's start rewrites the notice record: PanelTask's part waits meanwhile.
    StopPanel();
    InitAlarmLogger(1);
    StartPanel();
    InitAlarmScan();
    // Takes whatever the start posted, so a test begins with an empty queue.
    Settle();
  }
  // PanelTask's part: take what was posted and free the notice; a failed read's link text is
  // freed as PanelTask frees it.
  std::vector<void*> Settle() {
    std::vector<void*> taken;
    for (void* r : DrainQueue()) {
      // The id is read through LinkTextRec whatever the record really is, so a posted record must
      // have its message id in the same place. Link texts are freed here; the other pointers are
      // handed back without being freed.
      if (static_cast<LinkTextRec*>(r)->msgId == MSG_LINK_TEXT) TestFreeMem(r);
      else taken.push_back(r);
    }
    return taken;
  }
  void Scan(int seconds = 1) {
    // One pass counts as one second, but nothing here sleeps or moves the clock.
    for (int i = 0; i < seconds; ++i) {
      ScanAlarms();
      Settle();
    }
  }
  uint8_t State(uint8_t kind, uint16_t n) {
    const uint8_t* p = AlarmStatePtr(kind, n);
    // 0xEE stands for an alarm with no state byte, and cannot be mistaken for the states 0 to 3
    // made of the active and acknowledged bits.
    return p ? *p : 0xEE;
  }
  // The log's records (number, kind) as the independent reader decodes them.
  nlohmann::json Records() {
    // capacity and dataWordsPerRec must still be what Layout gave the project, or the reader would
    // decode the ring with the wrong measures.
    const tsupport::ScratchFile file = DumpNv("alarm_scan_ring.bin");
    return tsupport::PythonJson({LOG_READER_SCRIPT, file.path, "alarm", std::to_string(kAlarmHdr),
                                 std::to_string(kAlarmRecs), std::to_string(capacity),
                                 std::to_string(logrec::alarm::RecSize(dataWordsPerRec))})["records"];
  }
  std::vector<std::array<int, 3>> Events() {
    std::vector<std::array<int, 3>> out;
    // Types from 0x80 up belong to word alarms, so type 0x84, number 2, kind 1 becomes {1, 2, 1},
    // while an acknowledgement of bit alarm 2 becomes {0, 2, 2}.
    for (const auto& r : Records()) out.push_back({r["type"].get<int>() >= 0x80 ? 1 : 0, r["number"].get<int>(), r["kind"].get<int>()});
    return out;
  }
};

}  // namespace logt
