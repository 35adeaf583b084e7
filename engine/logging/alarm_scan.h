#pragma once
// Alarm scanning: the alarm groups' reads at their intervals, the evaluation of bit and word
// alarms when a read returns, their state bytes, activation times and counts, the group's data
// words and the queries other parts ask. Everything here runs in MainTask.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "alarm_records.h"
#include "multi_addr.h"
#include "req_slot.h"

struct AlarmGroupRt;

// A request of the scan: it begins as a ReqSlot does (id, address, data, ..., status) so the
// routing and the link tasks take it; behind that the way back to its group.
struct AlarmReq {
  ReqSlot r{};
  AlarmGroupRt* rt = nullptr;
  uint16_t first = 0;  // first alarm of a group read; index of a data word
};

// One group at run time (engine memory); its buffers are checked places of the data area.
struct AlarmGroupRt {
  uint32_t tick = 0;
  AlarmReq read;
  uint8_t busy = 0;
  uint8_t* buf = nullptr;
  size_t bufSize = 0;
  uint8_t* state = nullptr;  // last values (bit groups) or last words (word groups)
  size_t stateSize = 0;
  uint8_t dataDone = 0, validMask = 0, dataCount = 0;
  uint16_t next = 0;  // round robin
  std::vector<AlarmReq> dataReqs;
  uint32_t* dataValues = nullptr;  // unaligned-safe: read with memcpy
  uint8_t kind = 0;  // 0 bit group, 1 word group
  const uint8_t* def = nullptr;  // the AlarmGroupDef
  uint16_t index = 0;
  uint16_t alarms = 0, firstAlarm = 0;
  uint8_t mode = 0;
  uint16_t stopAt = 0;      // alarm (position) at which evaluation stopped for data words
  uint16_t stopEntry = 0;   // and the entry of a multi-address read
  bool faultLogged = false;
  // Multi-address reads: the blocks of the group read and their entries; the data words' own
  // entries when one multi-address request reads them all.
  uint32_t blocks = 0, firstBlock = 0, current = 0;
  std::vector<MultiAddrEntry> entries;
  AlarmReq dataMulti;
  const uint8_t* dataMultiDesc = nullptr;  // the first of its descriptors
  uint32_t dataMultiAt = 0;                // its next descriptor
  std::vector<MultiAddrEntry> dataEntries;
};

// The table half of the start (after the log's part).
void InitAlarmScan();
void ScanAlarms();
void ScanAlarmsTimed();
bool AlarmFastTick();
void ProcessBitAlarms(void* req, int cont);
void ProcessWordAlarms(void* req, int cont);
void OnAlarmDataRead(void* req);
void IssueAlarmDataRead(AlarmGroupRt* rt);
// 1 active, 0 inactive: the new state of a word alarm for a value (the words at value).
int EvalWordAlarm(const uint8_t* value, const uint8_t* def, int state);
// Activation actions of a bit (kind 0) or word (kind 1) alarm.
void AlarmActions(uint8_t kind, const uint8_t* def, uint32_t time);

// Checked readers of the project's alarm records (null outside the project).
const uint8_t* AlarmBlockPtr();
const uint8_t* AlarmDefPtr(uint8_t kind, uint16_t index);  // by index in the alarm table
const uint8_t* AlarmDefByNumber(uint8_t kind, uint16_t number);
// The definition a pointer names when it is one of the table's entries, else null.
const uint8_t* AlarmDefByPtr(uint8_t kind, const uint8_t* def);
const uint8_t* ProjectAt(uint64_t off, uint64_t n);
uint16_t AlarmCount(uint8_t kind);
uint16_t AlarmNumberOf(uint8_t kind, const uint8_t* def);
uint16_t AlarmFlagsOf(uint8_t kind, const uint8_t* def);
uint8_t AlarmLevelOf(uint8_t kind, const uint8_t* def);
uint8_t AlarmGroupOf(uint8_t kind, const uint8_t* def);
// The state byte of an alarm (null outside the data area).
uint8_t* AlarmStatePtr(uint8_t kind, uint16_t number);
// An alarm's state byte: MainTask's scan and acknowledgements write it while the panel's
// displays and banner read it on their own thread.
inline uint8_t LoadAlarmState(const uint8_t* st) {
  return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(st)).load(std::memory_order_relaxed);
}
inline void StoreAlarmState(uint8_t* st, uint8_t v) { std::atomic_ref<uint8_t>(*st).store(v, std::memory_order_relaxed); }
uint8_t* AlarmActTimePtr(uint8_t kind, uint16_t number);
AlarmGroupRt* AlarmGroup(uint8_t kind, uint16_t index);
// The alarm's text entry of a language: the project offset of its counted text, 0 none.
uint32_t AlarmTextOffset(uint8_t kind, uint16_t number, uint16_t lang);

// Queries.
bool AnyAlarmActive();
bool AlarmActive(uint8_t kind, uint16_t number);
bool AnyNotifyGroupAlarmActive();
// After an alarm-state broadcast (PanelTask): bit 0 of system word SW_ALARM_ACTIVE follows
// AnyAlarmActive when the project asks for the bit or the banner.
void UpdateAlarmActiveBit();
int AlarmCategory(uint8_t kind, uint16_t number);  // -1 none
const uint8_t* AlarmDataWordLabel(uint8_t kind, uint16_t group, uint8_t dataWord, uint16_t lang);
AlarmReq* AlarmDataWordRequest(uint8_t kind, uint16_t group, uint8_t dataWord);

// Mail requests (waiting): queues an alarm e-mail.
void QueueAlarmMail(int kind, const uint8_t* def, uint32_t time);
