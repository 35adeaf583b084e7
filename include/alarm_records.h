#pragma once
// The project's alarm records as they are stored: AlarmBlock, AlarmGroupDef, BitAlarmDef and
// WordAlarmDef byte offsets (little-endian, read byte for byte), the AlarmFlags and state bits.
#include <cstddef>
#include <cstdint>

// AlarmFlags.
constexpr uint16_t ALARM_F_ACK_WRITE = 0x0002, ALARM_F_LOG_ACK = 0x0004, ALARM_F_POPUP_ACK = 0x0008,
                   ALARM_F_LOG = 0x0010, ALARM_F_SOUND = 0x0020, ALARM_F_OPEN_SCREEN = 0x0040,
                   ALARM_F_OPEN_WINDOW = 0x0080, ALARM_F_BUZZER = 0x0100, ALARM_F_ACTIVE_HIGH = 0x0400,
                   ALARM_F_MAIL = 0x0800;
// Alarm state byte.
constexpr uint8_t ALARM_ST_ACTIVE = 0x01, ALARM_ST_ACKED = 0x02;
constexpr int ALARM_DATA_WORDS_MAX = 8;

// Byte offsets of the project's alarm records (all little-endian, read through LeView).
namespace alarmdef {
namespace blk {
constexpr size_t kBitGroups = 4, kWordGroups = 5, kLevelColours = 8, kWordAlarms = 24, kBitGroupTable = 32,
                 kBitAlarmTable = 36, kBitTexts = 40, kWordGroupTable = 160, kWordAlarmTable = 164, kWordTexts = 168,
                 kBitStates = 316, kWordStates = 320, kBitActTimes = 324, kWordActTimes = 328, kAddrTable = 332,
                 kOptions = 528, kBitAlarms = 530, kSize = 532;
constexpr uint16_t kOptColourByLevel = 0x0100, kOptNoPopups = 0x8000;
// The alarm banner and the alarm-active system bit (word 1030 bit 0) are each switched on here.
constexpr uint16_t kOptBanner = 0x0004, kOptActiveBit = 0x0008;
// The banner's alarm display configuration lies in the block from here (with kOptBanner).
constexpr size_t kBanner = 532;
constexpr size_t kMaxLanguages = 30;  // text table pointers from 40 and from 168
}  // namespace blk
namespace grp {
constexpr size_t kSize = 120, kCount8 = 8, kInterval = 10, kDesc = 12, kDescBuf = 32, kCategory = 60, kMode = 61,
                 kFirstByte = 62, kDataWords = 63, kAlarms = 64, kFirstAlarm = 66, kBuf = 68, kState = 72,
                 kDataValues = 80, kDataLabels = 84, kDataFormats = 88, kDataDescs = 92, kBlocks = 96,
                 kFirstBlock = 100, kDataMulti = 108, kDataMultiDesc = 112, kOptions = 116;
constexpr uint16_t kIntervalFast = 0x8000;
constexpr uint8_t kOptNotify = 0x01, kOptSwap32 = 0x02, kOptSwap = 0x04;
}  // namespace grp
namespace bit {
constexpr size_t kSize = 32, kLevel = 0, kGroup = 1, kBit = 2, kText = 4, kScreen = 8, kNumber = 10, kFlags = 12,
                 kAckAddr = 14, kReadAddr = 16, kSound = 24, kRepeat = 26, kParam = 28, kWantsData = 30;
}
namespace word {
constexpr size_t kSize = 44, kLevel = 0, kOffset = 2, kText = 4, kScreen = 8, kType = 10, kCompare = 11, kLimit = 12,
                 kRelease = 16, kNumber = 20, kGroup = 22, kShared = 23, kAckAddr = 24, kReadAddr = 26, kFlags = 30,
                 kSound = 36, kRepeat = 38, kParam = 40, kWantsData = 42;
}
constexpr size_t kActTimeSize = 12, kTextEntrySize = 16, kTextEntryOffset = 8;
}  // namespace alarmdef
