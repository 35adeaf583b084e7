#pragma once
// Tables that MainTask builds at start and hands out in its start mails: ProjectPtrTable (read
// by every engine task and the DLL task), one LinkRuntime per PLC link (read by its driver),
// EngineServiceTable (DLL task) and DataSrcServiceTable (FileOperationTask). They live only
// in memory, so each 32-bit word of the system is one native word at the same index; fields
// that the system packs into one word stay packed inside one native word.
#include <cstddef>
#include <cstdint>

// ---- ProjectPtrTable --------------------------------------------------------------------------
enum ProjectPtrSlot : size_t {
  PPT_BODY = 0,
  PPT_MODEL_INFO = 1,
  PPT_PROJECT_RECORD = 2,  // the engine's copy of the 484-word project record
  PPT_LINK_CONFIGS = 3,    // 136 bytes per link
  PPT_SCREEN_TABLE = 4,
  PPT_SYS_SCREEN_TABLE = 5,
  PPT_SYS_SETTINGS = 6,
  PPT_RCP_CONFIGS = 7,
  PPT_DL_DEFS = 8,
  PPT_OP_LOG_SETTINGS = 9,
  PPT_ALARM_DEFS = 10,
  PPT_RECORD_20 = 11,
  PPT_RECORD_21 = 12,
  PPT_SUB_MACROS = 13,     // image base + project word 19
  PPT_IMAGE_BASE = 14,
  PPT_TEXT_POOL = 15,
  PPT_REC_TABLE = 16,
  PPT_TEXT_PATTERNS = 17,  // 17-20
  PPT_WORD_AREA0 = 21,
  PPT_WORD_AREA1 = 22,
  PPT_SYS_AREA = 23,
  PPT_INDEX_REGS16 = 24,
  PPT_PLC_CTRL_WORDS = 25,
  PPT_STARTUP_FLAGS = 41,  // bits 16-31: the 16-bit start-up flags at byte 166
  PPT_RCP_BUFFERS = 42,    // 42-57
  PPT_LAST_WORD_AREA0 = 58,
  PPT_LAST_WORD_AREA1 = 59,
  PPT_LAST_SYS_WORD = 60,
  PPT_LAST_INDEX_REG16 = 61,
  PPT_LAST_PLC_CTRL_WORD = 62,
  PPT_TICK100_FLAG = 119,  // low byte
  PPT_DL_CTRL_WORD = 120,
  PPT_OP_LOG_AREA_20 = 122,
  PPT_OP_LOG_AREA_24 = 123,
  PPT_RECORD_51 = 124,
  PPT_BODY_AGAIN = 125,
  PPT_IMAGE = 126,
  PPT_RECORD_10 = 127,
  PPT_WINDOW_WIDTH = 128,
  PPT_WINDOW_HEIGHT = 129,
  PPT_INDEX_REGS32 = 130,
  PPT_LAST_INDEX_REG32 = 131,
  PPT_USER_TABLE_NV = 133,
  PPT_WORK_AREA_E6 = 134,
  PPT_MAIL_SETTINGS_NV = 138,
  PPT_LINK_RUNTIME = 140,  // 31 words per link
};

constexpr size_t LINK_RUNTIME_WORDS = 31;
constexpr size_t MAX_PLC_LINKS = 256;
constexpr size_t PROJECT_PTR_TABLE_SLOTS = PPT_LINK_RUNTIME + LINK_RUNTIME_WORDS * MAX_PLC_LINKS;

// Start-up flags (bits of the 16-bit at byte 166) as bits of slot 41.
constexpr uintptr_t PPT_STARTUP_FLAGS_SHIFT = 16;
constexpr uintptr_t STARTUP_KEEP_ALARM_LOG = uintptr_t{1} << (PPT_STARTUP_FLAGS_SHIFT + 3);
constexpr uintptr_t STARTUP_KEEP_RECIPES = uintptr_t{1} << (PPT_STARTUP_FLAGS_SHIFT + 4);
constexpr uintptr_t STARTUP_KEEP_DATA_LOGGERS = uintptr_t{1} << (PPT_STARTUP_FLAGS_SHIFT + 5);

// ---- LinkRuntime ------------------------------------------------------------------------------
struct alignas(uintptr_t) LinkRtWord0 {
  uint16_t linkIndex;  // 0-based
  uint16_t linkKind;   // configuration byte 32
};
struct alignas(uintptr_t) LinkRtWord1 {
  uint8_t config33;
  uint8_t flags;          // LINK_RT_*
  uint16_t stationCount;  // configuration byte 25
};
struct alignas(uintptr_t) LinkRtWord9 {
  uint8_t config36;
  uint8_t ext56;  // 1 when configuration 16-bit at 56 bit 1 is set
};
struct alignas(uintptr_t) LinkRtPair16 {
  uint16_t lo, hi;
};

constexpr uint8_t LINK_RT_ENABLED = 0x02;
constexpr uint8_t LINK_RT_PROTOCOL_7003 = 0x20;
constexpr uint8_t LINK_RT_CONFIG56_BIT0 = 0x80;

// Station status bytes of the station table.
constexpr uint8_t STATION_TAKES_REQUESTS = 0x40;
constexpr uint8_t STATION_STATE_MASK = 0x0C;  // 0 normal, 4 failed, 8 not yet known
constexpr uint8_t STATION_FLAG_7 = 0x80;

struct LinkRuntime {
  LinkRtWord0 w0;              // 0
  LinkRtWord1 w1;              // 1
  uint8_t* protocolData;       // 2: station status table or the protocol tables
  uint8_t* linkPara;           // 3
  uint16_t* indexRegs16;       // 4
  uint8_t* stationConfigs;     // 5
  uintptr_t word6;             // 6: conversion function, ProjectPtrTable or request table
  uint8_t* imageBase;          // 7
  uintptr_t slot127;           // 8
  LinkRtWord9 w9;              // 9
  uint32_t* indexRegs32;       // 10
  LinkRtPair16 cfg60, cfg64;   // 11, 12: configuration 16-bit values at 60/62 and 64/66
  uintptr_t ext[8];            // 13-20
  uint8_t* stationConfigCopy;  // 21: link kind 1, the retentive copy
  uintptr_t cfgWords[9];       // 22-30: configuration words at 96-128
};
static_assert(sizeof(LinkRuntime) == LINK_RUNTIME_WORDS * sizeof(uintptr_t));
static_assert(offsetof(LinkRuntime, protocolData) == 2 * sizeof(uintptr_t));
static_assert(offsetof(LinkRuntime, word6) == 6 * sizeof(uintptr_t));
static_assert(offsetof(LinkRuntime, w9) == 9 * sizeof(uintptr_t));
static_assert(offsetof(LinkRuntime, ext) == 13 * sizeof(uintptr_t));
static_assert(offsetof(LinkRuntime, stationConfigCopy) == 21 * sizeof(uintptr_t));
static_assert(offsetof(LinkRuntime, cfgWords) == 22 * sizeof(uintptr_t));

// Protocol tables rebuilt for the drivers of protocols 2, 3, 7000 and 7002 (LinkRuntime word
// 2 points at the header, the items follow it): one item per 8-byte source item of the
// project's table, its address resolved into the run-time image.
struct LinkProtoItem {
  uint8_t code;
  uint8_t zero;
  uint16_t value;
  uint8_t* address;
};
static_assert(sizeof(LinkProtoItem) == 2 * sizeof(uintptr_t));
struct LinkProtoHeader7000 {  // protocols 7000 and 7002
  uintptr_t count;
  uintptr_t tableWord1;
  const uint8_t* tableWord2;  // the address of the project table's word 2
};
struct LinkProtoHeader2 {  // protocols 2 and 3
  uintptr_t count;
};

// The prepared requests of a link whose configuration byte 37 has bit 3 (LinkRuntime word 6).
struct LinkPreparedReq {
  uintptr_t msgId;            // MSG_OBJ_EVENT
  const uint8_t* devAddr;     // the item's DevAddrDesc
  uint8_t* data;
  uintptr_t status;
};
static_assert(sizeof(LinkPreparedReq) == 4 * sizeof(uintptr_t));
struct LinkPreparedReqTable {
  uintptr_t count;
  uint8_t* area;  // image + the project table's word 4 + 12
  // count LinkPreparedReq records follow
};

struct ProjectPtrTable {
  uintptr_t slot[PROJECT_PTR_TABLE_SLOTS];
  LinkRuntime* Link(size_t i) { return reinterpret_cast<LinkRuntime*>(&slot[PPT_LINK_RUNTIME + LINK_RUNTIME_WORDS * i]); }
  const LinkRuntime* Link(size_t i) const {
    return reinterpret_cast<const LinkRuntime*>(&slot[PPT_LINK_RUNTIME + LINK_RUNTIME_WORDS * i]);
  }
};
static_assert(sizeof(LinkRuntime) % alignof(uintptr_t) == 0);

// ---- Start-mail records -----------------------------------------------------------------------
using PostMsgRetryFn = int (*)(int queue, void* record, uint32_t intervalMs);

struct EngineServiceTable {
  ProjectPtrTable* projectPtrTable;  // 0
  uint32_t* runModeFlags;            // 1
  PostMsgRetryFn postMsgRetry;       // 2
};
static_assert(sizeof(EngineServiceTable) == 3 * sizeof(uintptr_t));

struct DataSrcServiceTable {
  uintptr_t msgId;  // 0: MSG_START
  uintptr_t ucs2ToCharPassThru;
  uintptr_t getDataSrcDefSize;
  uintptr_t getDataSrcDef;
  uintptr_t selectDataSrcRecs;
  uintptr_t readDataSrcRecs;
  uintptr_t writeDataSrcRecs;
  uintptr_t setFileOpStatus;  // 7: SetFileProgressWords
  uintptr_t findDlIndxById;
  uintptr_t findRcpIndxById;  // 9
};
static_assert(sizeof(DataSrcServiceTable) == 10 * sizeof(uintptr_t));
static_assert(offsetof(DataSrcServiceTable, setFileOpStatus) == 7 * sizeof(uintptr_t));

// The start mails of PanelTask ({1, 0}), DialogTask and SoundTask ({1, ProjectPtrTable}).
struct TaskStartMail {
  uintptr_t msgId;
  ProjectPtrTable* projectPtrTable;
};
