#pragma once
// The retentive log records (alarm log, operation log), their common ring header, the
// operation-log settings block and the data-set definitions of the project: stored bytes,
// little-endian, byte offsets only. The engine and the project writer both use these names.
#include <cstddef>
#include <cstdint>

namespace logrec {

// LogRingHdr (32 bytes) in front of every log ring.
namespace ring {
constexpr size_t kWriteIndex = 0;        // u32: slot of the next record
constexpr size_t kWrapped = 8;           // u8: 1 once filled
constexpr size_t kExportSubSecond = 10;  // u8 (alarm log)
constexpr size_t kExportTime = 12;       // u32: newest record of the last scheduled export
constexpr size_t kMacroExportTime = 16;  // u32: the same for macro exports
constexpr size_t kIndexCopy = 28;        // u32: written after every append
constexpr size_t kSize = 32;
}  // namespace ring

// AlarmLogRec: 20 bytes plus 4 per data word.
namespace alarm {
constexpr size_t kTime = 0;       // u32 seconds since 2000-01-01
constexpr size_t kBcdTime = 4;    // second, minute, hour
constexpr size_t kSubSecond = 7;  // low byte of system word 49
constexpr size_t kBcdDate = 8;    // day, month, year
constexpr size_t kType = 11;      // 0 bit alarm, 0x80 | data type word alarm
constexpr size_t kKind = 12;      // 0 normal again, 1 active, 2 acknowledged
constexpr size_t kAckAsked = 13;
constexpr size_t kMask = 16;      // valid mask of the data words
constexpr size_t kGroup = 17;
constexpr size_t kNumber = 18;    // u16
constexpr size_t kData = 20;      // u32 per data word
constexpr size_t kFixedSize = 20;
constexpr uint8_t kWordAlarmType = 0x80;
constexpr size_t RecSize(uint32_t dataWords) { return (size_t(dataWords) + 5) * 4; }
}  // namespace alarm

// AlarmBlock fields of the log.
namespace alarmblk {
constexpr size_t kCapacity = 0;     // u32 records
constexpr size_t kWordAlarms = 24;  // u16
constexpr size_t kRecords = 292;    // u32 retentive offsets
constexpr size_t kHeader = 296;
constexpr size_t kBitCounts = 300;
constexpr size_t kWordCounts = 304;
constexpr size_t kDataWords = 344;  // u32 data words per record
constexpr size_t kBitAlarms = 530;  // u16
constexpr size_t kLogFieldsEnd = 532;
}  // namespace alarmblk

// OpLogRec (68 bytes).
namespace oplog {
constexpr size_t kTime = 0;
constexpr size_t kBcdTime = 4;  // second, minute, hour
constexpr size_t kBcdDate = 7;  // day, month, year
constexpr size_t kLength = 10;
constexpr size_t kKind = 11;
constexpr size_t kScreen = 12;  // u16
constexpr size_t kObject = 14;  // u16
constexpr size_t kData = 16;
constexpr size_t kDataMax = 52;
constexpr size_t kSize = 68;
constexpr uint16_t kBuiltinScreen = 0, kTableScreen = 32768;
constexpr uint16_t kSrcPowerOff = 0, kSrcStart = 1, kSrcUserChange = 2;
constexpr uint8_t kKindCountedText = 0, kKindUserChange = 5;
}  // namespace oplog

// OpLogBlock (project data).
namespace opblock {
constexpr size_t kRecords = 4;   // u32 retentive offset
constexpr size_t kHeader = 8;    // u32 retentive offset
constexpr size_t kCapacity = 12; // u16
constexpr size_t kTextsPerLanguage = 16;  // u32: texts of the operation-log text table per language
constexpr size_t kTextTable = 24;         // u32 image-base offset of the text table
constexpr size_t kExportPeriod = 28;
constexpr size_t kExportKind = 29;
constexpr size_t kOptions = 30;
constexpr size_t kStampKind = 31;
constexpr size_t kFileName = 32;
constexpr size_t kSrcStart = 36;
constexpr size_t kSrcPowerOff = 40;
constexpr size_t kSrcUserChange = 44;
constexpr size_t kPathSource = 48;  // 48 bytes
constexpr size_t kSize = 96;
constexpr uint8_t kOptLogStart = 0x01, kOptLogPowerOff = 0x02;
}  // namespace opblock

// DataSetDef: sixteen 8-byte records in the project record from byte 868.
namespace dsdef {
constexpr size_t kFirst = 868;
constexpr size_t kSize = 8;
constexpr size_t kCount = 16;
constexpr size_t kKind = 0;      // DataSetKind; 0xFF not defined
constexpr size_t kLogger = 1;
constexpr size_t kRecSize = 2;   // u16
constexpr size_t kCapacity = 4;  // u32, 0 = default
}  // namespace dsdef

// Project record byte 47: the operation log is on.
constexpr size_t kRecOpLogEnable = 47;

}  // namespace logrec
