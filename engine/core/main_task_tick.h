#pragma once
// MainTask's tick: the clock words, the one-second and half-second beats for PanelTask, the
// four periodic macros, the PLC polls, the clock synchronisation, the link-status poll, the
// dated storage folders and the minute save of the retentive data.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel_services.h"
#include "mcr_req.h"
#include "req_slot.h"

// Periodic-macro record k for MacroTask's queue: word 1 packs the index (byte 4) and the
// in-flight byte (byte 5) that MacroTask clears when the macro has run.
struct PeriodicMcrMsg {
  uintptr_t msgId;  // MSG_PERIODIC_MCR
  uint8_t index;
  uint8_t inFlight;
  uintptr_t word2;
  uintptr_t macro;  // word 3 (byte 12): the macro's address; 0 never runs
};
// MacroTask reads and writes this record as its own background request of code 41.
static_assert(offsetof(PeriodicMcrMsg, inFlight) == offsetof(McrBkgReq, busy));
static_assert(offsetof(PeriodicMcrMsg, macro) == offsetof(McrBkgReq, macro41));

// How a periodic entry is due.
enum PeriodicKind : uint8_t { PERIODIC_NONE, PERIODIC_BEAT, PERIODIC_SECOND, PERIODIC_COUNTED };

struct MainTickState {
  int32_t interval;  // 100, 250 or 500 ms
  uint8_t lastSecondBcd;
  bool haveSecond;
  uint16_t lastMinute, lastHour;
  uint32_t phase;   // 250 ms: the half-second phase counter
  uint32_t tenths;  // 100 ms: mirrored into system word 49
  PeriodicKind kind[4];
  uint32_t every[4];  // counted entries: every n seconds, minute changes or hour changes
  uint32_t count[4];
  PeriodicMcrMsg mcr[4];
  uint32_t clockWriteMinutes, clockReadMinutes;
  uint32_t linkPollSeconds;
  uint32_t linkPollCursor;
};
MainTickState& MainTick();

// The link-status poll: a static request record of the form the drivers serve (address kind
// byte 27), its in-flight flag set while it is out; the driver writes its status.
ReqSlot& LinkPollRecord();

void SetUpPeriodicMacros();
void ProcTickMsg_MainTsk(TimeCtrlBlk* timer);
// Time and date into the clock words, words 830-831 the clock in seconds, 832-833 zero.
void RereadPanelClock();
// PanelTask reports the base screen; MainTask's tick repeats a report that failed.
int ReportScreenNumber(uint16_t scr);
void SetScrReportRetry();
bool ScrReportRetry();

// The work of the tick that later subsystems own (PLC control block, request routing,
// condition triggers, alarms, loggers). Waiting for those subsystems: each is called
// through the seam; a null seam does nothing and reports 0.
enum MainSeam : int {
  MS_PERIODIC_LOG_WORK,
  MS_SEND_CLOCK_WRITE,
  MS_SEND_CLOCK_READ,       // -> 1 sent
  MS_PLC_POLL_EXISTS,
  MS_SEND_PLC_POLL,         // -> 1 sent
  MS_TICK_COND_TRIGGERS,
  MS_TICK_DATA_LOGGERS_MODE3,
  MS_SCAN_ALARMS_TIMED,
  MS_OP_TIME_ENABLED,       // -> 1: project byte 47 and the operation-log settings ask for it
  MS_REQUEST_STORAGE_FOLDER,
  MS_SET_SYS_REG,           // a = register, b = value -> 1 written, 0 failed
  MS_LINK_POLL_COUNT,       // -> entries of the link-status poll
  MS_LINK_POLL_OFFSET,      // a = entry -> its address offset
  // The dispatcher's replies and requests of later subsystems.
  MS_EXEC_OBJ_ACTION,       // mode 1 reply check -> 1 succeeded, 0 failed
  MS_COND_TRIGGER_READ,
  MS_PROC_PLC_CTRL_BLOCK,
  MS_WRITE_RCP_RECORD_TO_PLC,
  MS_READ_RCP_RECORD_FROM_PLC,
  MS_EXEC_MAIN_COMMAND,
  MS_SET_DEFAULT_FOLDER,    // hands the engine's folder buffer to the kernel
  MS_RCP_CHUNK_CFG,         // rec, a = 0 write / 1 read, b = RcpChunkCfg* to fill -> 1 found
  MS_SEND_LINK_REQUEST,     // rec, a = the bytes at its data -> 1 sent
  MS_SEND_RCP_CHUNK,        // rec, a = address step, b = the chunk's words -> 1 sent
  MS_RCP_WINDOW_TAKEN,      // -> 1 once PanelTask took the transfer window
  MS_CLOSE_RCP_WINDOW,
  MS_STORE_RCP_RECORD,      // rec, a = RcpChunkCfg*
  MS_LINK_OF_REQUEST,       // rec -> the engine link number (1-256) of the request's address
  MS_COUNT
};
using MainSeamFn = intptr_t (*)(MainSeam which, void* rec, intptr_t a, intptr_t b);
// The function that serves one value (null: none).
void SetMainSeam(MainSeam which, MainSeamFn fn);
// One function for every value (null clears them all).
void SetMainSeam(MainSeamFn fn);
intptr_t CallMainSeam(MainSeam which, void* rec = nullptr, intptr_t a = 0, intptr_t b = 0);

// One direction of a recipe block transfer, as the block's configuration gives it.
struct RcpChunkCfg {
  uint16_t blockNumber;
  uint16_t wordsPerChunk, chunkCount, lastChunkWords;
  uint16_t addressWords;  // the word count of the request's address
  uint32_t addressStep;
  bool showWindow;
  bool completionBit;
  uint8_t* completionAddr;  // its DevAddrDesc
  uint8_t* dataStart;       // the transfer buffer
};

// The nine PLC status registers: a 60-byte configuration each at SysSettings 572 + 60 n
// (enable byte at 0, DevAddrDesc at 8) and a prepared write request. The requests are the
// engine's own records: a native record does not fit the space the project keeps for it.
constexpr int SYS_REG_COUNT = 9;
struct SysRegReq {
  uintptr_t msgId;        // MSG_SYS_REG_WRITE
  const uint8_t* address; // the register's DevAddrDesc
  void* data;             // its value word (register 8: the user-name buffer)
  uintptr_t status;
  uint8_t byte16, byte17;
  uint8_t reg;            // byte 18
  uint8_t inFlight;       // byte 19
};
static_assert(offsetof(SysRegReq, reg) == 4 * sizeof(uintptr_t) + 2);
bool SysRegEnabled(int n);
void InitSysRegReports();
SysRegReq* SysRegRequest(int n);  // null when the register is not enabled
uint16_t* SysRegValueWord(int n);
// The newest value asked for while the register's request was still out (bit 16 set when
// there is one); the reply sends it.
std::atomic<uint32_t>* SysRegPending(int n);

// MainTask's dispatcher: one record of queue 0; false when the queue was empty or the stop
// request has come (MainTask's loop acknowledges it).
bool ProcMsg_MainTsk();
int OnClockRead(void* rec);
void OnLinkStatusReply(void* rec);
void AnswerPanelMemQuery(void* rec);
void ReportRcpBlock();
void ReportRcpIndex();
// Decodes a PLC clock buffer by the clock-read format into second, minute, hour, day, month,
// year (0-99) and weekday; false when the values are not a valid time and date.
bool DecodePlcClock(const uint8_t* buf, uint8_t format, uint16_t out[7]);
