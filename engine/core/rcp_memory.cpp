// Recipe memory over the blocks the project configures. Addresses and counts come from
// objects, PLCs and macros: each access is checked against its block (or record) first.
#include "engine/core/rcp_memory.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "engine/core/engine_locks.h"
#include "engine/core/engine_state.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/main_task_tick.h"
#include "engine/core/msg_post.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/logging/file_op.h"
#include "msg_id.h"
#include "platform/msgbox.h"

namespace {

// Until ClearRcpMemory fills it, each buf is null and curBlock is 16 (none), so the readers and
// writers below answer 0 instead of touching memory.
RcpBlockTable table{{}, RCP_BLOCKS};

// One byte per block number; 255 means the block has no configuration.
constexpr size_t kRecBlockMap = 156;  // project record: block number -> configuration index
// Byte offsets inside one configuration entry of RCP_CONFIG_SIZE bytes. The multi-byte fields are
// copied out with memcpy, so an entry needs no alignment.
constexpr size_t kCfgWidth = 4, kCfgRecords = 6, kCfgBlock = 8, kCfgXferWrite = 9, kCfgXferRead = 10, kCfgKind = 11,
                 kCfgData = 152, kCfgFile = 160;

// The gate nearly every access passes: null for a number out of range and for a block without a
// buffer. The parameter is unsigned, so a negative number from a caller turns into a large one and
// fails the range test too.
RcpBlock* Block(unsigned b) { return b < RCP_BLOCKS && table.block[b].buf ? &table.block[b] : nullptr; }

// 64-bit, so that adding a start address and a count to compare with it cannot wrap.
uint64_t Words(const RcpBlock& k) { return uint64_t(k.lastWord) + 1; }

// Word a .. a + n - 1 of block b (whole block, or the current record when cur), null outside.
uint16_t* Cells(unsigned b, uint32_t a, uint64_t n, bool cur) {
  RcpBlock* k = Block(b);
  if (!k) return nullptr;
  uint64_t first = a;
  // With cur, a counts from the start of the current record and the range must end inside that
  // record. With width 10 and current record 3, a = 8 and n = 2 gives block word 38, while n = 3
  // is refused although the block goes on.
  if (cur) {
    if (first + n > k->width) return nullptr;
    first += uint64_t(k->curRecord) * k->width;
  }
  // Without cur this is the only limit, so a range may run across record borders up to the end of
  // the block.
  if (first + n > Words(*k)) return nullptr;
  return k->buf + first;
}

// Rounds up: 5 bytes take 3 words. Widening first keeps the largest 32-bit count from wrapping to
// 0.
uint64_t WordsOfBytes(uint32_t bytes) { return (uint64_t(bytes) + 1) / 2; }

// Tells PanelTask which record and word changed. A whole-block address is split by the width: word
// 38 at width 10 is record 3, word 8. It indexes the table unchecked, so call it only after Cells
// has accepted the same block.
void Notice(unsigned b, uint32_t a, uint64_t n, bool cur) {
  const RcpBlock& k = table.block[b];
  if (cur)
    PostRcpChanged(uint16_t(b), k.curRecord, a, uint16_t(n));
  else if (k.width)
    PostRcpChanged(uint16_t(b), a / k.width, a % k.width, uint16_t(n));
}

// Unpacks n bits into one byte each (0 or 1), lowest bit first, running on into the following
// words.
int ReadBitsImpl(unsigned b, uint32_t a, unsigned bit, uint32_t n, uint8_t* out, bool cur) {
  if (bit > 15) return 0;
  // Words touched, counting the leading offset: bit 14 with n = 4 gives (14 + 4 + 15) / 16 = 2.
  const uint64_t words = (uint64_t(bit) + n + 15) / 16;
  // At least one word is checked, so an address outside the block fails even when n is 0.
  const uint16_t* w = Cells(b, a, std::max<uint64_t>(words, 1), cur);
  if (!w) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t at = uint64_t(bit) + i;
    out[i] = (w[at / 16] >> (at % 16)) & 1;
  }
  return 1;
}

// The counterpart of ReadBitsImpl: any nonzero input byte sets its bit, and bits outside the range
// keep their value. It posts no notice; callers that want one do so themselves.
int WriteBitsImpl(unsigned b, uint32_t a, unsigned bit, uint32_t n, const uint8_t* in, bool cur) {
  if (bit > 15) return 0;
  const uint64_t words = (uint64_t(bit) + n + 15) / 16;
  uint16_t* w = Cells(b, a, std::max<uint64_t>(words, 1), cur);
  if (!w) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t at = uint64_t(bit) + i;
    const uint16_t m = static_cast<uint16_t>(1u << (at % 16));
    w[at / 16] = in[i] ? (w[at / 16] | m) : static_cast<uint16_t>(w[at / 16] & ~m);
  }
  return 1;
}

// Unpacks whole words from bit 0, so out must have room for n rounded up to a multiple of 16: n =
// 20 reads 2 words and writes 32 bytes.
int BitArrayImpl(unsigned b, uint32_t a, uint32_t n, uint8_t* out, bool cur) {
  const uint64_t words = (uint64_t(n) + 15) / 16;
  const uint16_t* w = Cells(b, a, words, cur);
  if (!w) return 0;
  for (uint64_t k = 0; k < words; ++k)
    for (unsigned i = 0; i < 16; ++i) out[16 * k + i] = (w[k] >> i) & 1;
  return 1;
}

// An odd byte count must have its whole last word inside the range, but only the requested bytes
// are copied.
int ReadWordsImpl(unsigned b, uint32_t a, uint32_t bytes, void* out, bool cur) {
  const uint16_t* w = Cells(b, a, WordsOfBytes(bytes), cur);
  if (!w) return 0;
  std::memcpy(out, w, bytes);
  return 1;
}

int WriteWordsImpl(unsigned b, uint32_t a, uint32_t bytes, const void* in, int notice, bool cur) {
  const uint64_t n = WordsOfBytes(bytes);
  uint16_t* w = Cells(b, a, n, cur);
  if (!w) return 0;
  // With an odd byte count the other byte of the last word keeps its value.
  std::memcpy(w, in, bytes);
  // Posted after the copy, so whoever handles the notice finds the new words in place.
  if (notice) Notice(b, a, n, cur);
  return 1;
}

// n counts words here, not bytes, and no notice is posted.
int FillImpl(unsigned b, uint32_t a, uint32_t n, uint16_t v, bool cur) {
  uint16_t* w = Cells(b, a, n, cur);
  if (!w) return 0;
  std::fill(w, w + n, v);
  return 1;
}

// ---- Change notices -----------------------------------------------------------------------------------
RcpChangeMsg ring[RCP_NOTICE_RING];
// The ring record to try next. It moves on only when a ring record is taken, so while that one is
// in flight notices go to the pool.
int ringNext = 0;
// Guards spilled, which the posting side fills and the notice handler empties.
std::mutex spillLock;
std::set<void*> spilled;  // kernel-pool notices the handler frees

// Tells by address how a handled notice is given back: ring records are marked free, pool records
// go back to the kernel.
bool InRing(const void* rec) {
  const auto* p = static_cast<const RcpChangeMsg*>(rec);
  return p >= ring && p < ring + RCP_NOTICE_RING;
}

}  // namespace

RcpBlockTable& RcpBlocks() { return table; }

// Takes the next ring record, or a pool record when that one is still in flight, fills it and
// posts it to PanelTask.
void PostRcpChanged(uint16_t block, uint32_t record, uint32_t word, uint16_t count) {
  RcpChangeMsg* m = &ring[ringNext];
  // A record PanelTask has not handled yet is not written again: a pool record carries this one.
  if (std::atomic_ref<uint8_t>(m->inFlight).load(std::memory_order_acquire)) {
    m = KernelServices.getMem ? static_cast<RcpChangeMsg*>(KernelServices.getMem(sizeof(RcpChangeMsg))) : nullptr;
    // Without pool memory the notice is dropped; the recipe words already written stay.
    if (!m) return;
    std::lock_guard<std::mutex> l(spillLock);
    // Registered before posting, because the handler frees only records it finds in this set.
    spilled.insert(m);
  } else {
    ringNext = (ringNext + 1) % RCP_NOTICE_RING;
  }
  m->msgId = MSG_RCP_CHANGED;
  m->block = block;
  m->count = count;
  m->record = record;
  m->firstWord = word;
  m->sender = nullptr;
  // Set before posting: the handler clears it, and setting it afterwards could mark a finished
  // record as busy for good.
  std::atomic_ref<uint8_t>(m->inFlight).store(1, std::memory_order_release);
  // When the queue refuses the record, the notice is handled right here, which also releases the
  // ring or pool record.
  if (!PostMsg(PANEL_TASK_ID, m)) OnRcpChanged(m);
}

// Unlike PostRcpChanged it does not handle a refused notice in place: the notice is then lost.
void PostRcpChangedBy(uint16_t block, uint32_t record, uint32_t word, uint16_t count, const uint8_t* sender) {
  auto* m = KernelServices.getMem ? static_cast<RcpChangeMsg*>(KernelServices.getMem(sizeof(RcpChangeMsg))) : nullptr;
  if (!m) return;
  *m = RcpChangeMsg{};
  m->msgId = MSG_RCP_CHANGED;
  m->block = block;
  m->count = count;
  m->record = record;
  m->firstWord = word;
  m->sender = sender;
  {
    std::lock_guard<std::mutex> l(spillLock);
    spilled.insert(m);
  }
  if (PostMsg(PANEL_TASK_ID, m)) return;
  {
    std::lock_guard<std::mutex> l(spillLock);
    // Taken out before the memory is freed, so the set never names a block the pool may hand out
    // again.
    spilled.erase(m);
  }
  if (KernelServices.freeMem) KernelServices.freeMem(m);
}

void OnRcpChanged(void* rec) {
  if (!rec) return;
  BroadcastRcpChange(rec);
  if (InRing(rec)) {
    // Only after the broadcast has finished reading the record; the release pairs with the acquire
    // in PostRcpChanged, which may then overwrite it.
    std::atomic_ref<uint8_t>(static_cast<RcpChangeMsg*>(rec)->inFlight).store(0, std::memory_order_release);
    return;
  }
  bool mine;
  {
    std::lock_guard<std::mutex> l(spillLock);
    // Erasing and testing in one step under the lock means a record is freed once at most, and one
    // that is not registered is left alone. The free itself happens outside the lock.
    mine = spilled.erase(rec) != 0;
  }
  if (mine && KernelServices.freeMem) KernelServices.freeMem(rec);
}

// ---- Readers and writers ------------------------------------------------------------------------------
int IsRcpBlockConfigured(unsigned b) { return Block(b) ? 1 : 0; }
uint16_t* GetRcpBlockBuf(unsigned b) { return Block(b) ? table.block[b].buf : nullptr; }
// Null when the record is past the last one. The pointer leads into the live block, so writes
// through it bypass the range checks and the notices.
uint16_t* GetRcpRecAddr(unsigned b, uint32_t record) {
  RcpBlock* k = Block(b);
  return k && record <= k->lastRecord ? k->buf + uint64_t(record) * k->width : nullptr;
}
uint16_t* GetRcpWordAddr(unsigned b, uint32_t record, uint32_t word) {
  RcpBlock* k = Block(b);
  return k && record <= k->lastRecord && word < k->width ? k->buf + uint64_t(record) * k->width + word : nullptr;
}

// In the plain forms a is a word of the whole block; in the Cur forms it is a word of the current
// record.
int ReadRcpBit(unsigned b, uint32_t a, unsigned bit, uint8_t* out) { return ReadBitsImpl(b, a, bit, 1, out, false); }
int ReadCurRcpBit(unsigned b, uint32_t a, unsigned bit, uint8_t* out) { return ReadBitsImpl(b, a, bit, 1, out, true); }
int ReadRcpBits(unsigned b, uint32_t a, unsigned bit, uint32_t n, uint8_t* out) {
  return ReadBitsImpl(b, a, bit, n, out, false);
}
int ReadCurRcpBits(unsigned b, uint32_t a, unsigned bit, uint32_t n, uint8_t* out) {
  return ReadBitsImpl(b, a, bit, n, out, true);
}
int ReadRcpBitArray(unsigned b, uint32_t a, uint32_t n, uint8_t* out) { return BitArrayImpl(b, a, n, out, false); }
int ReadCurRcpBitArray(unsigned b, uint32_t a, uint32_t n, uint8_t* out) { return BitArrayImpl(b, a, n, out, true); }
int ReadRcpWords(unsigned b, uint32_t a, uint32_t bytes, void* out) { return ReadWordsImpl(b, a, bytes, out, false); }
int ReadCurRcpWords(unsigned b, uint32_t a, uint32_t bytes, void* out) { return ReadWordsImpl(b, a, bytes, out, true); }

int WriteRcpBit(unsigned b, uint32_t a, unsigned bit, int value, int notice) {
  const uint8_t v = value ? 1 : 0;
  if (!WriteBitsImpl(b, a, bit, 1, &v, false)) return 0;
  // A bit change is reported as a change of its one word.
  if (notice) Notice(b, a, 1, false);
  return 1;
}
int WriteCurRcpBit(unsigned b, uint32_t a, unsigned bit, int value, int notice) {
  const uint8_t v = value ? 1 : 0;
  if (!WriteBitsImpl(b, a, bit, 1, &v, true)) return 0;
  if (notice) Notice(b, a, 1, true);
  return 1;
}
int WriteRcpBitsNoNotify(unsigned b, uint32_t a, unsigned bit, uint32_t n, const uint8_t* in) {
  return WriteBitsImpl(b, a, bit, n, in, false);
}
int WriteCurRcpBits(unsigned b, uint32_t a, unsigned bit, uint32_t n, const uint8_t* in) {
  return WriteBitsImpl(b, a, bit, n, in, true);
}
int WriteRcpWords(unsigned b, uint32_t a, uint32_t bytes, const void* in, int notice) {
  return WriteWordsImpl(b, a, bytes, in, notice, false);
}
int WriteCurRcpWords(unsigned b, uint32_t a, uint32_t bytes, const void* in, int notice) {
  return WriteWordsImpl(b, a, bytes, in, notice, true);
}
int FillRcpWords(unsigned b, uint32_t a, uint32_t n, uint16_t v) { return FillImpl(b, a, n, v, false); }
int FillCurRcpWords(unsigned b, uint32_t a, uint32_t n, uint16_t v) { return FillImpl(b, a, n, v, true); }

// Turns record and word into a block address, then writes with a notice: at width 10, record 2,
// word 3 is block word 23.
int WriteRcpRecordWords(unsigned b, uint32_t record, uint32_t word, uint32_t n, const uint16_t* in) {
  RcpBlock* k = Block(b);
  if (!k || record > k->lastRecord) return 0;
  const uint64_t a = uint64_t(record) * k->width + word;
  // The writer takes a 32-bit address; a larger sum would be cut and land on a wrong word.
  if (a > UINT32_MAX) return 0;
  return WriteWordsImpl(b, uint32_t(a), 2 * n, in, 1, false);
}

int ReadRcpRecord(unsigned b, uint32_t record, uint32_t bytes, void* out) {
  RcpBlock* k = Block(b);
  if (!k || record > k->lastRecord) return 0;
  const uint64_t a = uint64_t(record) * k->width;
  return a <= UINT32_MAX && ReadWordsImpl(b, uint32_t(a), bytes, out, false);
}

// Updates the table first, then the mirrored system word, then tells MainTask, so the message
// finds both in place. Returns 1 also when onlyWhenChanged finds nothing to do, 0 for a bad block
// or record.
int SetRcpCurRecord(unsigned b, uint16_t record, bool onlyWhenChanged) {
  RcpBlock* k = Block(b);
  if (!k || record > k->lastRecord) return 0;
  if (onlyWhenChanged && record == k->curRecord) return 1;
  k->curRecord = record;
  WriteSysWord(SW_RCP_CUR_REC + b, record);
  // Static because the queue gets its address and the record must outlive this call. Its contents
  // never change, so posting it again while it is queued does no harm.
  static uintptr_t indexChanged[2] = {MSG_RCP_INDEX_CHANGED, 0};
  // A record change in a block that is not the current one updates the system word but sends no
  // message.
  if (b == table.curBlock) PostMsg(MAIN_TASK_ID, indexChanged);
  return 1;
}

// Only a configured block can become current. The message goes out even when b already was the
// current block.
int SetRcpCurBlock(uint16_t b) {
  if (!Block(b)) return 0;
  table.curBlock = b;
  WriteSysWord(SW_RCP_CUR_BLOCK, b);
  static uintptr_t blockChanged[2] = {MSG_RCP_BLOCK_CHANGED, 0};
  PostMsg(MAIN_TASK_ID, blockChanged);
  return 1;
}

// ---- Start ----------------------------------------------------------------------------------------------
void ClearRcpMemory(int clearAll) {
  // Rebuilds the whole table from the project at start. A block whose configuration, size or data
  // area does not hold up is skipped and stays unconfigured; the others are still set up. With
  // clearAll the kept current block and records are dropped as well.
  ProjectMem& m = CurrentProjectMem();
  const auto* configs = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_RCP_CONFIGS]);
  const kq3::LeView body = m.Body();
  uint16_t lowest = RCP_BLOCKS;
  // A new start: no notice of the last run is still with PanelTask.
  for (RcpChangeMsg& n : ring) std::atomic_ref<uint8_t>(n.inFlight).store(0, std::memory_order_release);
  ringNext = 0;
  {
    std::lock_guard<std::mutex> l(spillLock);
    spilled.clear();  // the kernel pool is new as well
  }
  for (unsigned b = 0; b < RCP_BLOCKS; ++b) {
    RcpBlock& k = table.block[b];
    k = RcpBlock{};
    // Set before any of the skips below, so that a file lock on an unconfigured block does not
    // wait forever.
    k.ready = 1;
    const uint8_t index = RecordU8(kRecBlockMap + b);
    if (!configs || index == 255 || !body.data()) continue;
    const uint64_t at = uint64_t(configs - body.data()) + uint64_t(index) * RCP_CONFIG_SIZE;
    // The entry must lie wholly inside the body. A table pointer below the body makes the
    // difference above meaningless, so it is rejected here before the offset is used.
    if (configs < body.data() || at + RCP_CONFIG_SIZE > body.size()) continue;
    const uint8_t* cfg = body.data() + at;
    uint16_t w, r;
    uint32_t off;
    std::memcpy(&w, cfg + kCfgWidth, 2);
    std::memcpy(&r, cfg + kCfgRecords, 2);
    std::memcpy(&off, cfg + kCfgData, 4);
    // A zero size would make lastWord and lastRecord wrap to huge limits and defeat the range
    // checks.
    if (w == 0 || r == 0) continue;
    const uint8_t kind = cfg[kCfgKind];
    const uint64_t bytes = 2 * uint64_t(w) * r;
    // Kind 0 lives in the run-time image, other kinds in the placed area. Peek records no error,
    // so a block that does not fit is left out without stopping the start.
    auto* buf = reinterpret_cast<uint16_t*>(m.Peek(kind != 0, off, bytes));
    if (!buf || reinterpret_cast<uintptr_t>(buf) % alignof(uint16_t)) continue;
    k.config = cfg;
    k.buf = buf;
    k.width = w;
    k.records = r;
    // Last valid index, not a count: 10 words by 100 records gives 999, and lastRecord 99.
    k.lastWord = uint32_t(uint64_t(w) * r - 1);
    k.lastRecord = r - 1u;
    // Kind 0 is zeroed only with clearAll, kind 1 at each start; other kinds keep their contents.
    if ((kind == 0 && clearAll) || kind == 1) std::memset(buf, 0, bytes);
    const uint8_t flags[2] = {cfg[kCfgXferWrite], cfg[kCfgXferRead]};
    const uintptr_t ids[2] = {MSG_RCP_WRITE_CHUNK, MSG_RCP_READ_CHUNK};
    // Prepares a request for each direction the configuration enables, index 0 for write chunks
    // and 1 for read chunks. A disabled one stays all zero from the reset above.
    for (int x = 0; x < 2; ++x) {
      if (!flags[x]) continue;
      k.xfer[x][0] = ids[x];
      MsgByte(k.xfer[x], 18) = static_cast<uint8_t>(b);
      MsgByte(k.xfer[x], 19) = 0;
    }
    k.fileState = 3;
    k.byte145 = 3;
    k.saveDue = 0;
    k.ready = 1;
    const uint16_t kept = ReadSysWord(SW_RCP_CUR_REC + b);
    // The record number kept in the system word is used only if it still exists: a kept 30 in a
    // block that now has 20 records becomes 0.
    k.curRecord = (clearAll || kept > k.lastRecord) ? 0 : kept;
    WriteSysWord(SW_RCP_CUR_REC + b, k.curRecord);
    // Blocks are visited in rising order, so the first one configured is the lowest.
    if (lowest == RCP_BLOCKS) lowest = static_cast<uint16_t>(b);
  }
  const uint16_t kept = ReadSysWord(SW_RCP_CUR_BLOCK);
  // If no block was configured, lowest is still 16, the mark for none.
  table.curBlock = (!clearAll && kept < RCP_BLOCKS) ? kept : lowest;
  WriteSysWord(SW_RCP_CUR_BLOCK, table.curBlock);
  ReportRcpBlock();
}

// Answers for unconfigured blocks too, since the start sets ready for all of them; 0 for a number
// out of range.
uint8_t RcpBlockReadyByteOf(uint32_t block) { return block < RCP_BLOCKS ? table.block[block].ready : 0; }

// ---- Recipe file requests ------------------------------------------------------------------------------
namespace {
constexpr uintptr_t kKindLoadFile = 35, kKindSaveFile = 3;
}  // namespace

// The number is the block's place in the project record's block map (byte 156 + number).
int RequestRcpFileOp(int, uint32_t number) {
  // Finds the block's configuration with the same checks as the start and posts a load request to
  // the file task. Returns 1 once it is handed over, 0 when a check fails or the shared request is
  // busy; the first argument is ignored.
  const kq3::LeView body = CurrentProjectMem().Body();
  if (number >= RCP_BLOCKS || !body.data()) return 0;
  const uint8_t cfgIndex = RecordU8(kRecBlockMap + number);
  const auto* configs = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_RCP_CONFIGS]);
  if (cfgIndex == 255 || !configs || configs < body.data()) return 0;
  const uint64_t cfgAt = uint64_t(configs - body.data()) + uint64_t(cfgIndex) * RCP_CONFIG_SIZE;
  if (cfgAt + RCP_CONFIG_SIZE > body.size()) return 0;
  uint32_t file;
  std::memcpy(&file, body.data() + cfgAt + kCfgFile, 4);
  // The function keys' shared request: free while its status is 0.
  if (!file || FileReqBusy(ScrCaptureReq)) return 0;
  // Comes after the other checks, so a request refused by them does not begin the window.
  if (!BeginSysWindow8012(79)) return 0;
  FileOpReq& req = ScrCaptureReq;
  req = FileOpReq{};
  req.msgId = MSG_FILE_REQUEST;
  req.kind = kKindLoadFile;
  req.replyQueue = PANEL_TASK_ID;
  // Block number in the low 16 bits, configuration index above: block 3 with index 2 gives
  // 0x20003.
  req.argNumber = uintptr_t(uint16_t(number)) | uintptr_t(cfgIndex) << 16;
  req.argSource = uintptr_t(255) << 8;
  req.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
  // Marks the shared request as taken before it is posted; any status but 0 keeps others from
  // reusing it.
  SetFileReqStatus(req, -1);
  PostMsgRetry(FILE_OPERATION_TASK_ID, &req, 50);
  return 1;
}

void PostRcpFileReqsToDll() {
  for (unsigned b = 0; b < RCP_BLOCKS; ++b) {
    RcpBlock* k = Block(b);
    if (!k || !k->saveDue || !KernelServices.getMem) continue;
    // One pool block: the file request first (MainTask frees the block by its address), its
    // path, then the three-word record the DLL task gets {220, request, request}.
    struct DllFileBlock {
      FileOpReq req;
      char16_t path[FILE_REQ_PATH_CHARS];
      uintptr_t outer[3];
    };
    auto* blk = static_cast<DllFileBlock*>(KernelServices.getMem(sizeof(DllFileBlock)));
    // saveDue stays set, so a later call tries this block again.
    if (!blk) continue;
    std::memset(static_cast<void*>(blk), 0, sizeof *blk);
    FileOpReq& req = blk->req;
    req.msgId = MSG_FILE_REQUEST;
    req.status = -1;
    req.kind = kKindSaveFile;
    req.replyQueue = DLL_TASK_ID;
    // The path buffer is part of the same allocation, so it lives and is freed together with the
    // request.
    req.path = blk->path;
    // The number comes from the configuration entry, which need not equal the table index b.
    req.argNumber = k->config ? k->config[kCfgBlock] : b;
    req.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
    req.options = FILE_OPT_QUIET | FILE_OPT_DEFAULT_RCP_NAME;
    blk->outer[0] = MSG_DLL_FILE_REQUEST;
    blk->outer[1] = blk->outer[2] = reinterpret_cast<uintptr_t>(&req);
    while (!PostMsg(DLL_TASK_ID, blk->outer)) PostSleep(50);  // PostMsg shows its box after each failed try
    // Cleared only once the queue has taken the request.
    k->saveDue = 0;
  }
}

// Word 2 of the finished record points to the file request, whose byte 47 holds the block number.
// The record is freed even when it carries no request.
void OnRcpFileReqDone(void* rec) {
  if (!rec) return;
  auto* inner = reinterpret_cast<uintptr_t*>(MsgWord(rec, 2));
  if (inner) {
    const uint8_t b = MsgByte(inner, 47);
    const uintptr_t status = static_cast<uintptr_t>(reinterpret_cast<FileOpReq*>(inner)->status);
    // Looks at the range only, not at the buffer, so the file lock is also released for a block
    // that is not configured.
    if (RcpBlock* k = b < RCP_BLOCKS ? &table.block[b] : nullptr) {
      k->fileState = status == 0 ? 0 : 2;
      UnlockRcpBlockFile(b);
    }
  }
  if (KernelServices.freeMem) KernelServices.freeMem(rec);
}
