#pragma once
// Recipe memory: up to 16 blocks of records of words with a current block and a current record
// per block (mirrored in system words 838 and 839 + b), the readers and writers that the local
// device types and the macros use, the change notices for PanelTask and the recipe file
// requests.
#include <cstddef>
#include <cstdint>

constexpr int RCP_BLOCKS = 16;
constexpr size_t RCP_CONFIG_SIZE = 272;
constexpr size_t SW_RCP_CUR_BLOCK = 838, SW_RCP_CUR_REC = 839;

struct RcpBlock {
  uint16_t* buf;  // null: not configured
  uint32_t width, records;
  uint32_t lastWord, lastRecord;
  uint16_t curRecord;
  const uint8_t* config;
  // Run-time record: the two transfer requests (write chunks, read chunks) and the file bytes.
  uintptr_t xfer[2][18];
  uint8_t fileState;  // 3 at start; 2 after a failed, 0 after a successful recipe file request
  uint8_t byte145;
  uint8_t saveDue;    // a recipe file save by the DLL task is due
  uint8_t ready;      // taking the block's file lock waits until it is nonzero
};
struct RcpBlockTable {
  RcpBlock block[RCP_BLOCKS];
  uint16_t curBlock;  // 16: none configured
};
RcpBlockTable& RcpBlocks();

// Change notice for PanelTask ({56, block, count, record, first word}).
struct RcpChangeMsg {
  uintptr_t msgId;  // MSG_RCP_CHANGED
  uint16_t block;
  uint16_t count;
  alignas(uintptr_t) uint32_t record;
  alignas(uintptr_t) uint32_t firstWord;
  const uint8_t* sender;  // word 4: the configuration of the object that wrote (null: none)
  alignas(uintptr_t) uint8_t inFlight;  // set while PanelTask has it
};
static_assert(offsetof(RcpChangeMsg, sender) == 4 * sizeof(uintptr_t));
constexpr int RCP_NOTICE_RING = 16;
void PostRcpChanged(uint16_t block, uint32_t record, uint32_t word, uint16_t count);
// The same notice naming the object that wrote (so that it is skipped) in a pool record the
// handler frees; posted once, freed at once when the queue refuses it.
void PostRcpChangedBy(uint16_t block, uint32_t record, uint32_t word, uint16_t count, const uint8_t* sender);
// PanelTask's handler of a notice: the broadcast, then the record is done.
void OnRcpChanged(void* rec);

int IsRcpBlockConfigured(unsigned b);
uint16_t* GetRcpBlockBuf(unsigned b);
uint16_t* GetRcpRecAddr(unsigned b, uint32_t record);
uint16_t* GetRcpWordAddr(unsigned b, uint32_t record, uint32_t word);

// Word counts in bytes (rounded up to words), bit counts in bits; 1 done, 0 outside.
int ReadRcpBit(unsigned b, uint32_t a, unsigned bit, uint8_t* out);
int ReadCurRcpBit(unsigned b, uint32_t a, unsigned bit, uint8_t* out);
int ReadRcpBits(unsigned b, uint32_t a, unsigned bit, uint32_t n, uint8_t* out);
int ReadCurRcpBits(unsigned b, uint32_t a, unsigned bit, uint32_t n, uint8_t* out);
int ReadRcpBitArray(unsigned b, uint32_t a, uint32_t n, uint8_t* out);
int ReadCurRcpBitArray(unsigned b, uint32_t a, uint32_t n, uint8_t* out);
int ReadRcpWords(unsigned b, uint32_t a, uint32_t bytes, void* out);
int ReadCurRcpWords(unsigned b, uint32_t a, uint32_t bytes, void* out);
int WriteRcpBit(unsigned b, uint32_t a, unsigned bit, int value, int notice);
int WriteCurRcpBit(unsigned b, uint32_t a, unsigned bit, int value, int notice);
int WriteRcpBitsNoNotify(unsigned b, uint32_t a, unsigned bit, uint32_t n, const uint8_t* in);
int WriteCurRcpBits(unsigned b, uint32_t a, unsigned bit, uint32_t n, const uint8_t* in);
int WriteRcpWords(unsigned b, uint32_t a, uint32_t bytes, const void* in, int notice);
int WriteCurRcpWords(unsigned b, uint32_t a, uint32_t bytes, const void* in, int notice);
int FillRcpWords(unsigned b, uint32_t a, uint32_t n, uint16_t v);
int FillCurRcpWords(unsigned b, uint32_t a, uint32_t n, uint16_t v);
int WriteRcpRecordWords(unsigned b, uint32_t record, uint32_t word, uint32_t n, const uint16_t* in);
int ReadRcpRecord(unsigned b, uint32_t record, uint32_t bytes, void* out);

// Current block and record (the writes of types 7, 10 and 11).
int SetRcpCurRecord(unsigned b, uint16_t record, bool onlyWhenChanged);
int SetRcpCurBlock(uint16_t b);

void ClearRcpMemory(int clearAll);

// Recipe file requests.
int RequestRcpFileOp(int ignored, uint32_t number);
void PostRcpFileReqsToDll();
void OnRcpFileReqDone(void* rec);
