#pragma once
// The data loggers' records: the project's DlDef, the retentive DlState ring header, the
// stored sample layout and the in-memory DlRuntime, plus the DataLogId that names a source of
// logged records. Stored bytes are little-endian and named by byte offset only.
#include <cstddef>
#include <cstdint>

#include "req_slot.h"

namespace dlrec {

// DlDef: 252 bytes per logger in the project.
namespace def {
constexpr size_t kCapacity = 8;      // u32 records
constexpr size_t kDataWords = 12;    // u16
constexpr size_t kExportPeriod = 18; // u8 export period code
constexpr size_t kId = 20;           // u8 logger id
constexpr size_t kTrigger = 24;      // u8; kinds 3 and 5 keep a tenth count
constexpr size_t kOptions = 26;      // u16
constexpr size_t kChannels = 28;     // u16
constexpr size_t kTenthsAt = 30;     // u16 byte offset of the tenth count in a record
constexpr size_t kRecSize = 36;      // u16
constexpr size_t kChannelTable = 240;  // u32, from the project data area
constexpr size_t kSize = 252;
constexpr uint16_t kOptStopWhenFull = 0x20;  // DL_OPT_STOP_WHEN_FULL
// What the sampling reads of the definition. Offset 12 is also the largest data size in bytes
// that a macro may hand to SampleDlNow.
constexpr size_t kMacroDataMax = 12;  // u16
constexpr size_t kPeriod = 14;        // u16: mode 0 seconds, mode 2 minutes, mode 3 fast ticks
constexpr size_t kThreshold = 16;     // u16 records
constexpr size_t kStampKind = 19, kCtrlBit = 22, kExportFormat = 25;
constexpr size_t kMacro = 32;         // u32 project offset of the logger's macro
constexpr size_t kExportName = 44;    // u32
constexpr size_t kReadDesc = 48, kFullDesc = 96, kCopyDesc = 144, kExportPath = 192;
constexpr size_t kRecArea = 244;      // u32: retentive offset with kOptRetentive, else data offset
constexpr size_t kReadBuf = 248;      // u32 data offset, 0: the read descriptor's own
constexpr uint16_t kOptCtrlBit = 0x0001, kOptFullNotice = 0x0004, kOptDailyFile = 0x0008, kOptRetentive = 0x0010,
                   kOptMacro = 0x0100, kOptMacroStores = 0x0200, kOptMacroStamp = 0x0400, kOptKeepState = 0x4000;
// Sampling modes.
constexpr uint8_t kModePeriod = 0, kModeClock = 2, kModeFast = 3, kModeDemandSub = 5;
constexpr bool HasTenths(uint8_t trigger) { return trigger == 3 || trigger == 5; }
}  // namespace def

// DlChannelDef: 36 bytes per channel.
namespace channel {
constexpr size_t kWordOffset = 4;  // u16
constexpr size_t kType = 6;
constexpr size_t kScaled = 11;
constexpr size_t kGain = 12;    // f32
constexpr size_t kOffset = 16;  // f32
constexpr size_t kSize = 36;
}  // namespace channel

// DlState: 112 bytes per logger in retentive memory, the ring's header.
namespace state {
constexpr size_t kWritePos = 0;  // u32: record count until wrapped, then the next slot
constexpr size_t kWrapped = 86;  // u8
constexpr size_t kMacroExportSub = 85, kFullState = 87, kExportSub = 90, kExportState = 91;
constexpr size_t kExportTime = 92, kMacroExportTime = 96;  // u32
constexpr size_t kIndexCopy = 108;                          // u32, written last
constexpr size_t kSize = 112;
constexpr uint8_t kFullIdle = 0, kFullDue = 1, kFullWritten = 2;
}  // namespace state

// DlSampleRec.
namespace sample {
constexpr size_t kTime = 0;     // u32 panel seconds
constexpr size_t kBcdTime = 4;  // second, minute, hour
constexpr size_t kBcdDate = 7;  // day, month, year
constexpr size_t kData = 10;    // u16 data words
}  // namespace sample

// The export settings record of a data-log export (project).
namespace exportset {
constexpr size_t kStorage = 5;  // 2: the default folder
constexpr size_t kFlags = 16;
constexpr size_t kDateFormat = 17;
constexpr size_t kName = 32;    // u32 offset of the counted name, from the project data area
constexpr size_t kFileFormat = 40;  // 0 ".csv", 1 ".txt", 2 ".ldf"
constexpr uint8_t kStorageDefaultFolder = 2;
}  // namespace exportset

}  // namespace dlrec

struct DlRuntime;

// A request of a logger: a ReqSlot for the routing and the link tasks, then its logger.
struct DlReq {
  ReqSlot r{};
  DlRuntime* rt = nullptr;
};

// The new-sample notice to PanelTask: message id 14 with the logger number at byte 21 and the
// in-flight byte at byte 20 (in the word-per-word layout of message records), which PanelTask
// clears when it has broadcast the notice.
struct DlNoticeMsg {
  uintptr_t msgId = 0;
  uintptr_t unused[4] = {};
  uint8_t inFlight = 0;
  uint8_t number = 0;
};
static_assert(offsetof(DlNoticeMsg, inFlight) == 5 * sizeof(uintptr_t));
static_assert(offsetof(DlNoticeMsg, number) == 5 * sizeof(uintptr_t) + 1);

// What a running logger keeps in memory (engine side, rebuilt at every start).
struct DlRuntime {
  uint8_t* records = nullptr;  // capacity records of the definition's size
  uint8_t* workBuf = nullptr;  // a copy of the newest record (local device type 22)
  uint16_t workState = 0;      // the logger's status word (local device type 23)
  uint32_t tick = 0;
  DlReq read, full, copy;
  DlNoticeMsg notice;
  uint8_t* state = nullptr;    // its DlState
  uint8_t* readBuf = nullptr;  // what the sample read fills
  size_t readBufSize = 0;
  uint32_t samples = 0;        // stored since the start or the last clear
  uint8_t active = 0;
  uint8_t busy = 0;            // the read is out
  uint16_t fullValue = 1;      // what the full notice writes
  uint8_t index = 0, number = 0;
};

// DataLogId: byte 0 = 1 a data set, else a logger; byte 1 the logger position; byte 2 the
// data-set index.
constexpr uint8_t DATALOG_ID_DATA_SET = 1;
constexpr uint32_t DataLogIdOfLogger(uint32_t position) { return (position & 0xFF) << 8; }
constexpr uint32_t DataLogIdOfDataSet(uint32_t set, uint32_t loggerPosition) {
  return DATALOG_ID_DATA_SET | (loggerPosition & 0xFF) << 8 | (set & 0xFF) << 16;
}
constexpr bool IsDataSetId(uint32_t id) { return (id & 0xFF) == DATALOG_ID_DATA_SET; }
constexpr uint32_t LoggerPosOfId(uint32_t id) { return (id >> 8) & 0xFF; }
constexpr uint32_t DataSetOfId(uint32_t id) { return (id >> 16) & 0xFF; }
