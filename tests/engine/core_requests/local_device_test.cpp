// The local device types over a written project's areas: one table of reads and writes with
// their bounds, the language rule of system word 317, recipe start-up and the notices of the
// current block and record, and hostile addresses that must stay inside areas and data.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "kq3_engine.h"
#include "engine/core/sys_area.h"
#include "msg_id.h"
#include "requests_env.h"

namespace {

constexpr uint32_t kIdx16 = dad::ADDR_INDEX16, kIdx32 = dad::ADDR_INDEX32;
uint32_t Reg(uint32_t n) { return n << 16; }

struct LocalCase {
  const char* what;
  DescSpec d;
  size_t slotSize;
  std::vector<uint16_t> in;  // write data (bit types: the first byte)
  bool ok;
  std::function<bool(RequestTest&, const uint8_t* data)> check;  // null: nothing more
};

uint16_t W(const uint8_t* d, size_t i) {
  uint16_t v;
  std::memcpy(&v, d + 2 * i, 2);
  return v;
}

TEST_F(RequestTest, LocalDeviceTypes) {
  ASSERT_TRUE(LoadRequests());
  const uint8_t R = dad::ACCESS_READ, Wr = dad::ACCESS_WRITE;
  auto words = [](std::vector<uint16_t> want) {
    return [want](RequestTest&, const uint8_t* d) {
      for (size_t i = 0; i < want.size(); ++i)
        if (W(d, i) != want[i]) return false;
      return true;
    };
  };
  auto area = [](size_t slot, size_t i, uint16_t want) {
    return [=](RequestTest& t, const uint8_t*) { return t.Area(slot)[i] == want; };
  };
  const uint16_t last0 = static_cast<uint16_t>(PtrTable.slot[PPT_LAST_WORD_AREA0]);
  const LocalCase cases[] = {
      {"area 0 words", {R, 0, 1, 0, 5, 2}, 4, {}, true, words({0x1005, 0x1006})},
      {"area 0 last word", {R, 0, 1, 0, last0, 1}, 2, {}, true, words({uint16_t(0x1000 + last0)})},
      {"area 0 past its end", {R, 0, 1, 0, last0, 2}, 4, {}, false, nullptr},
      {"16-bit index register 3 (100) added", {R, 0, 1, 0, kIdx16 | Reg(3) | 3, 1}, 2, {}, true, words({0x1000 + 103})},
      {"32-bit index register 2 (5) added", {R, 0, 1, 1, kIdx32 | Reg(2) | 1, 1}, 2, {}, true, words({0x2006})},
      {"an index register beyond its area", {R, 0, 1, 0, kIdx16 | Reg(16), 1}, 2, {}, false, nullptr},
      {"more words than the slot holds", {R, 0, 1, 0, 0, 9}, 16, {}, false, nullptr},
      {"control-block words without a block", {R, 0, 1, 3, 0, 1}, 2, {}, false, nullptr},
      {"16-bit index register", {R, 0, 1, 12, 3, 1}, 2, {}, true, words({100})},
      {"32-bit registers in halves", {R, 0, 1, 17, 2, 2}, 4, {}, true, words({5, 0})},
      {"an odd half count needs the next register", {R, 0, 1, 17, 15, 3}, 6, {}, false, nullptr},
      {"a bit of area 0 (0x1005 bit 2)", {R, 0, 1, 256, 5, 1, 0, 2}, 1, {}, true,
       [](RequestTest&, const uint8_t* d) { return d[0] == 1; }},
      {"a bit 16-31 reads 0", {R, 0, 1, 256, 5, 1, 0, 20}, 1, {}, true,
       [](RequestTest&, const uint8_t* d) { return d[0] == 0; }},
      {"a bit above 31", {R, 0, 1, 256, 5, 1, 0, 32}, 1, {}, false, nullptr},
      {"20 bits fill two whole words", {R, 0, 1, 512, 5, 20}, 32, {}, true,
       [](RequestTest&, const uint8_t* d) {
         for (unsigned b = 0; b < 16; ++b)
           if (d[b] != ((0x1005 >> b) & 1) || d[16 + b] != ((0x1006 >> b) & 1)) return false;
         return true;
       }},
      {"20 bits with room for one word", {R, 0, 1, 512, 5, 20}, 16, {}, false, nullptr},
      {"a bit array past area 0", {R, 0, 1, 512, last0, 17}, 32, {}, false, nullptr},
      {"current block number", {R, 0, 1, 10, 0, 1}, 2, {}, true, words({kRcpA})},
      {"current block number, count 2", {R, 0, 1, 10, 0, 2}, 4, {}, false, nullptr},
      {"current record, count 2", {R, 0, 1, 11, 0, 2}, 4, {}, false, nullptr},
      {"record numbers 14 and 15", {R, 0, 1, 7, 14, 2}, 4, {}, true, words({0, 0})},
      {"record numbers past the 16 blocks", {R, 0, 1, 7, 15, 2}, 4, {}, false, nullptr},
      {"an unlisted type", {R, 0, 1, 13, 0, 1}, 2, {}, false, nullptr},
      {"bit type 263", {R, 0, 1, 263, 0, 1}, 1, {}, false, nullptr},
      {"a logger sample without loggers", {R, 0, 1, 22, 0, 1}, 2, {}, false, nullptr},
      {"alarm window words from another screen", {R, 0, 1, 33, 0, 1}, 2, {}, false, nullptr},
      // Writes.
      {"area 1 word", {Wr, 0, 1, 1, 7, 1}, 2, {0xBEEF}, true, area(PPT_WORD_AREA1, 7, 0xBEEF)},
      {"area 1 past its end", {Wr, 0, 1, 1, 256, 1}, 2, {1}, false, area(PPT_WORD_AREA1, 255, 0x20FF)},
      {"control-block words are read-only", {Wr, 0, 1, 3, 0, 1}, 2, {1}, false, nullptr},
      {"logger words are read-only", {Wr, 0, 1, 4, 0, 1}, 2, {1}, false, nullptr},
      {"bit arrays are read-only", {Wr, 0, 1, 512, 0, 1}, 16, {1}, false, area(PPT_WORD_AREA0, 0, 0x1000)},
      {"set bit 3 of area 1 word 8", {Wr, 0, 1, 257, 8, 1, 0, 3}, 1, {1}, true, area(PPT_WORD_AREA1, 8, 0x2008)},
      {"clear bit 3 of area 0 word 8", {Wr, 0, 1, 256, 8, 1, 0, 3}, 1, {0}, true, area(PPT_WORD_AREA0, 8, 0x1000)},
      {"a bit write above 15", {Wr, 0, 1, 256, 8, 1, 0, 16}, 1, {1}, false, nullptr},
      {"control-block bits are read-only", {Wr, 0, 1, 259, 0, 1}, 1, {1}, false, nullptr},
      {"recipe block words, record 1 word 1", {Wr, 0, 1, 5, kRcpAWidth + 1, 1, kRcpA}, 2, {77}, true,
       [](RequestTest&, const uint8_t*) { return GetRcpBlockBuf(kRcpA)[kRcpAWidth + 1] == 77; }},
      {"recipe words past the block", {Wr, 0, 1, 5, kRcpAWidth * kRcpARecords, 1, kRcpA}, 2, {1}, false, nullptr},
      {"current record past its width", {Wr, 0, 1, 6, kRcpAWidth - 1, 2, kRcpA}, 4, {1, 2}, false, nullptr},
      {"a block without buffer", {Wr, 0, 1, 5, 0, 1, 4}, 2, {1}, false, nullptr},
      {"record of block 3 := its last", {Wr, 0, 1, 7, kRcpA, 1}, 2, {kRcpARecords - 1}, true,
       [](RequestTest&, const uint8_t*) { return ReadSysWord(SW_RCP_CUR_REC + kRcpA) == kRcpARecords - 1; }},
      {"a record past the last", {Wr, 0, 1, 7, kRcpA, 1}, 2, {kRcpARecords}, false, nullptr},
      {"type 7 naming block 16", {Wr, 0, 1, 7, 16, 1}, 2, {0}, false, nullptr},
      {"current block := 5", {Wr, 0, 1, 10, 0, 1}, 2, {kRcpB}, true,
       [](RequestTest&, const uint8_t*) { return ReadSysWord(SW_RCP_CUR_BLOCK) == kRcpB; }},
      {"current block := 4 (no buffer)", {Wr, 0, 1, 10, 0, 1}, 2, {4}, false,
       [](RequestTest&, const uint8_t*) { return ReadSysWord(SW_RCP_CUR_BLOCK) == kRcpB; }},
      {"current block, count 2", {Wr, 0, 1, 10, 0, 2}, 4, {kRcpA, 0}, false, nullptr},
      {"a bit of the current block's current record", {Wr, 0, 1, 265, 1, 1, 0, 4}, 1, {1}, true,
       [](RequestTest&, const uint8_t*) { return GetRcpBlockBuf(kRcpB)[1] == 0x10; }},
  };
  for (const LocalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Desc d = MakeDesc(c.d);
    ReqSlot* s = Slot(d, c.slotSize);
    ASSERT_NE(s, nullptr);
    s->st.status = 0x1234;
    for (size_t i = 0; i < c.in.size(); ++i) {
      if (c.d.type >= 256) s->data[i] = static_cast<uint8_t>(c.in[i]);
      else std::memcpy(s->data + 2 * i, &c.in[i], 2);
    }
    const int got = (c.d.access & dad::ACCESS_WRITE) ? WriteLocalDevice(s) : ReadLocalDevice(s);
    EXPECT_EQ(got, c.ok ? 1 : 0);
    EXPECT_EQ(s->st.status, c.ok ? 0 : 0x1234) << "a refusal leaves the status";
    if (c.check) {
      EXPECT_TRUE(c.check(*this, s->data));
    }
    FreeReqSlot(s);
  }
}

// Word 317 only takes a language the project has; a taken one goes to PanelTask.
TEST_F(RequestTest, LanguageRule) {
  ASSERT_TRUE(LoadRequests());
  WriteSysWord(SW_LANGUAGE, 1);
  struct Case {
    const char* what;
    uint16_t type, value;
    int ok;
    uint16_t after;
    bool posted;
  } cases[] = {
      {"5 with 3 languages", 2, 5, 1, 1, false},
      {"2 is taken", 2, 2, 1, 2, true},
      {"bit 2 set makes 6: refused", 258, 1, 0, 2, false},
      {"bit 1 cleared makes 0", 258, 0, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Desc d = MakeDesc({dad::ACCESS_WRITE, 0, 1, c.type, SW_LANGUAGE, 1, 0,
                             uint8_t(c.type == 258 ? (c.value ? 2 : 1) : 0)});
    ReqSlot* s = Slot(d, 2);
    if (c.type == 258) s->data[0] = static_cast<uint8_t>(c.value);
    else std::memcpy(s->data, &c.value, 2);
    EXPECT_EQ(WriteLocalDevice(s), c.ok);
    EXPECT_EQ(ReadSysWord(SW_LANGUAGE), c.after);
    const std::vector<void*> got = DrainQueue(PANEL_TASK_ID);
    ASSERT_EQ(got.size(), c.posted ? 1u : 0u);
    if (c.posted) {
      EXPECT_EQ(static_cast<uintptr_t*>(got[0])[0], MSG_SET_LANGUAGE);
      EXPECT_EQ(static_cast<uintptr_t*>(got[0])[1], c.after);
    }
    FreeReqSlot(s);
  }
}

TEST_F(RequestTest, RecipeStartAndCurrentNotices) {
  // Records and block kept in the retentive words unless everything is cleared.
  ASSERT_TRUE(LoadRequests(0, 1));
  WriteSysWord(SW_RCP_CUR_REC + kRcpA, 2);
  WriteSysWord(SW_RCP_CUR_REC + kRcpB, 9);  // past its last record
  WriteSysWord(SW_RCP_CUR_BLOCK, kRcpB);
  ClearRcpMemory(0);
  EXPECT_EQ(RcpBlocks().block[kRcpA].curRecord, 2);
  EXPECT_EQ(RcpBlocks().block[kRcpB].curRecord, 0);
  EXPECT_EQ(RcpBlocks().curBlock, kRcpB);
  ClearRcpMemory(1);
  EXPECT_EQ(RcpBlocks().block[kRcpA].curRecord, 0);
  EXPECT_EQ(ReadSysWord(SW_RCP_CUR_REC + kRcpA), 0);
  EXPECT_EQ(RcpBlocks().curBlock, kRcpA) << "the lowest configured block";
  EXPECT_EQ(ReadSysWord(SW_RCP_CUR_BLOCK), kRcpA);
  EXPECT_FALSE(IsRcpBlockConfigured(4));
  EXPECT_EQ(RcpBlocks().block[kRcpA].xfer[0][0], MSG_RCP_WRITE_CHUNK);
  EXPECT_EQ(RcpBlocks().block[kRcpA].fileState, 3);
  EXPECT_EQ(RcpBlocks().block[kRcpA].ready, 1);
  DrainQueue(MAIN_TASK_ID);
  DrainQueue(PANEL_TASK_ID);

  struct Case {
    const char* what;
    uint16_t type;
    uint32_t address;
    uint16_t value;
    uintptr_t posted;  // 0 none
  } cases[] = {
      {"type 7 on the current block", 7, kRcpA, 1, MSG_RCP_INDEX_CHANGED},
      {"type 7 on another block", 7, kRcpB, 1, 0},
      {"type 11, a new record", 11, 0, 2, MSG_RCP_INDEX_CHANGED},
      {"type 11, the same record", 11, 0, 2, 0},
      {"type 10", 10, 0, kRcpB, MSG_RCP_BLOCK_CHANGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Desc d = MakeDesc({dad::ACCESS_WRITE, 0, 1, c.type, c.address, 1});
    ReqSlot* s = Slot(d, 2);
    std::memcpy(s->data, &c.value, 2);
    EXPECT_EQ(WriteLocalDevice(s), 1);
    const std::vector<void*> got = DrainQueue(MAIN_TASK_ID);
    ASSERT_EQ(got.size(), c.posted ? 1u : 0u);
    if (c.posted) {
      EXPECT_EQ(static_cast<uintptr_t*>(got[0])[0], c.posted);
    }
    FreeReqSlot(s);
  }
  // A recipe write notifies PanelTask with the record and word it touched.
  const Desc d = MakeDesc({dad::ACCESS_WRITE, 0, 1, 5, kRcpBWidth + 1, 1, kRcpB});
  ReqSlot* s = Slot(d, 2);
  EXPECT_EQ(WriteLocalDevice(s), 1);
  const std::vector<void*> got = DrainQueue(PANEL_TASK_ID);
  ASSERT_EQ(got.size(), 1u);
  auto* n = static_cast<RcpChangeMsg*>(got[0]);
  EXPECT_EQ(n->msgId, MSG_RCP_CHANGED);
  EXPECT_EQ(n->block, kRcpB);
  EXPECT_EQ(n->record, 1u);
  EXPECT_EQ(n->firstWord, 1u);
  EXPECT_EQ(n->count, 1);
  FreeReqSlot(s);
}

// The change-notice ring is not refilled over a record PanelTask still has: a pool record
// carries the notice, and the handler frees it.
TEST_F(RequestTest, RecipeNoticeRingNeverOverwritesAnUnhandledRecord) {
  ASSERT_TRUE(LoadRequests());
  const uint32_t freeBefore = PoolFree();
  for (uint32_t k = 0; k < RCP_NOTICE_RING + 3; ++k) PostRcpChanged(kRcpA, k, 0, 1);
  std::vector<void*> got = DrainQueue(PANEL_TASK_ID);
  ASSERT_EQ(got.size(), RCP_NOTICE_RING + 3u);
  for (uint32_t k = 0; k < got.size(); ++k) EXPECT_EQ(static_cast<RcpChangeMsg*>(got[k])->record, k);
  EXPECT_LT(PoolFree(), freeBefore);
  for (void* r : got) CallPanelSeam(PS_RCP_CHANGED, r);
  EXPECT_EQ(PoolFree(), freeBefore);
  PostRcpChanged(kRcpA, 99, 0, 1);
  got = DrainQueue(PANEL_TASK_ID);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(PoolFree(), freeBefore) << "a handled ring record is used again";
  CallPanelSeam(PS_RCP_CHANGED, got[0]);
}

// Random addresses through the local execution: every byte outside the areas and the slot's
// data stays as it was (ASan watches the memory around).
TEST_F(RequestTest, HostileAddressesStayInsideAreasAndData) {
  ASSERT_TRUE(LoadRequests());
  std::mt19937 rng(26);
  const std::vector<uint8_t> image = image_, nv = nv_;
  // The writable areas' byte ranges inside the image and the retentive data.
  struct Range { const uint8_t* from; size_t n; };
  std::vector<Range> writable = {
      {reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_WORD_AREA0]), 2 * (PtrTable.slot[PPT_LAST_WORD_AREA0] + 1)},
      {reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_WORD_AREA1]), 2 * (PtrTable.slot[PPT_LAST_WORD_AREA1] + 1)},
      {reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_SYS_AREA]), 2 * (PtrTable.slot[PPT_LAST_SYS_WORD] + 1)},
      {reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_INDEX_REGS16]), 2 * (PtrTable.slot[PPT_LAST_INDEX_REG16] + 1)},
      {reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_INDEX_REGS32]), 4 * (PtrTable.slot[PPT_LAST_INDEX_REG32] + 1)},
      {reinterpret_cast<uint8_t*>(GetRcpBlockBuf(kRcpA)), 2 * kRcpAWidth * kRcpARecords},
      {reinterpret_cast<uint8_t*>(GetRcpBlockBuf(kRcpB)), 2 * kRcpBWidth * kRcpBRecords},
  };
  auto isWritable = [&](const uint8_t* p) {
    for (const Range& r : writable)
      if (p >= r.from && p < r.from + r.n) return true;
    return false;
  };
  const uint16_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 22, 23, 32, 33,
                            256, 257, 258, 259, 260, 261, 262, 264, 265, 512, 513, 514, 517, 520, 521, 600};
  for (int n = 0; n < 20000; ++n) {
    Desc d{};
    for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
    d[dad::kLink] = 0;
    d[dad::kAccess] &= 0xC0;
    dad::SetU16(d.data(), dad::kDevType, types[rng() % std::size(types)]);
    // Index registers (keep them small so that some resolve), counts up to a few hundred.
    dad::SetU32(d.data(), dad::kAddress, (dad::U32(d.data(), dad::kAddress) & 0xC00F01FF));
    dad::SetU16(d.data(), dad::kCount, static_cast<uint16_t>(rng() % 300));
    d[dad::kBit] %= 40;
    d[dad::kBlock] %= 18;
    const size_t size = rng() % 161;
    ReqSlot* s = AllocReqSlotAddr(size);
    ASSERT_NE(s, nullptr);
    s->desc = d.data();
    uint8_t guard[REQ_SHARED_BUF_BYTES];
    std::memcpy(guard, s->data, size > REQ_INLINE_DATA ? REQ_SHARED_BUF_BYTES : REQ_INLINE_DATA);
    ExecLocalDeviceRequest(s);
    const size_t room = size > REQ_INLINE_DATA ? REQ_SHARED_BUF_BYTES : REQ_INLINE_DATA;
    for (size_t i = size; i < room; ++i)
      ASSERT_EQ(s->data[i], guard[i]) << "data byte " << i << " past the slot's " << size;
    FreeReqSlot(s);
  }
  // The kernel pool in the image carries the notices PanelTask did not take.
  const kq3w::EngineParts defaults;
  writable.push_back({image_.data() + defaults.poolOffset, defaults.poolBytes});
  for (size_t i = 0; i < image.size(); ++i)
    if (!isWritable(image_.data() + i)) {
      ASSERT_EQ(image_[i], image[i]) << "image byte " << i;
    }
  for (size_t i = 0; i < nv.size(); ++i)
    if (!isWritable(nv_.data() + i)) {
      ASSERT_EQ(nv_[i], nv[i]) << "retentive byte " << i;
    }
  DrainQueue(MAIN_TASK_ID);
  DrainQueue(PANEL_TASK_ID);
}

}  // namespace
