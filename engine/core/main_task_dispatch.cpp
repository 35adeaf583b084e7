// MainTask's dispatcher and the reply handlers of its own requests.
#include <atomic>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/main_task.h"
#include "engine/core/main_task_tick.h"
#include "engine/core/msg_post.h"
#include "engine/core/os_layer.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/plc_ctrl.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/alarm_notify.h"
#include "engine/logging/alarm_scan.h"
#include "engine/logging/data_logger.h"
#include "engine/logging/mail_queue.h"
#include "engine/text/panel_time.h"
#include "engine/text/panel_time_clock.h"
#include "msg_id.h"

namespace {

// Takes records off MainTask's queue one at a time and hands each to the handler its id selects.
// Several handlers deal with replies to MainTask's own requests, which come back in the record
// that was sent, so progress and results are read from that record. A recipe transfer goes round
// this way, one reply leading to the next send, until its last chunk or a failure. The
// system-register reports keep their request records, values and pending counters here, and
// InitSysRegReports must fill them before a report is sent. Work owned by other subsystems is
// reached through CallMainSeam.
constexpr uint8_t ADDR_KIND_COND_TRIGGER = 52;
constexpr uint8_t ADDR_KIND_LINK_STATUS = 27;
constexpr uint32_t FILE_REQ_MAKE_DATED_DIR = 37;
constexpr uint32_t REPLY_RETRY_MS = 50;
constexpr uint32_t PANEL_MEM_RETRY_MS = 30;
constexpr size_t SW_CUR_RCP_BLOCK = 838, SW_CUR_RCP_RECORD = 839;
constexpr size_t SW_RCP_ENDED = 195, SW_RCP_PERCENT = 196, SW_RCP_RESULT = 197;


// Packs the four lowest decimal digits, one to a nibble: 1234 gives 0x1234, and 12345 loses its
// top digit and gives 0x2345.
uint16_t ToBcd16(uint32_t v) {
  uint16_t out = 0;
  for (int shift = 0; shift < 16; shift += 4, v /= 10) out = static_cast<uint16_t>(out | ((v % 10) << shift));
  return out;
}

bool ReplyOk(void* rec) { return CallMainSeam(MS_EXEC_OBJ_ACTION, rec) != 0; }

// A record without a descriptor gives 0, which matches neither kind the dispatcher tests for, so
// such a reply is dropped.
uint8_t AddrKind(void* rec) {
  auto* desc = reinterpret_cast<const uint8_t*>(MsgWord(rec, 1));
  return desc ? desc[18] : 0;
}

// The asker puts its own queue number in word 1 and gets the text's address in word 2, or 0 when
// there is no system area. The text is not copied; the address points into the system area.
void OnVersionText(void* rec) {
  MsgWord(rec, 2) = PtrTable.slot[PPT_SYS_AREA] ? PtrTable.slot[PPT_SYS_AREA] + 2 * SW_VERSION_TEXT : 0;
  PostMsgRetry(static_cast<int>(MsgWord(rec, 1)), rec, REPLY_RETRY_MS);
}

void OnStorageFolderAnswer(void* rec) {
  if (MsgWord(rec, 2) != FILE_REQ_MAKE_DATED_DIR) return;
  bool ok = MsgWord(rec, 1) == 0;
  if (MsgWord(rec, 9) == 0) {
    // RequestStorageFolder cleared this word when it sent the request, so it turns 1 only once the
    // folder has been made.
    WriteSysWord(SW_DEFAULT_FOLDER, ok ? 1 : 0);
    if (ok) CallMainSeam(MS_SET_DEFAULT_FOLDER, rec);
  } else {
    WriteSysWord(SW_SECOND_FOLDER, ok ? 1 : 0);
  }
  // Done last, because the next request overwrites the whole record. Word 1 still holds the error
  // after a failure, so this store frees a failed request as well.
  std::atomic_ref<uintptr_t>(MsgWord(rec, 1)).store(0, std::memory_order_release);  // free for the next request
}

// A recipe block transfer, one chunk per reply. Record: word 1 address, word 2 data, byte 12
// the record number (reads), byte 14 the completion-write flag, byte 18 the block, byte 19 the
// in-flight byte, 16-bit at 20 the chunks done.
void EndRcpTransfer(void* rec) { StoreMsgFlag(rec, 19, 0); }

void FailRcpTransfer(void* rec, const RcpChunkCfg& cfg, uint16_t code) {
  if (cfg.showWindow) {
    // The code goes in before the ended word, so it is already there when the end is announced.
    WriteSysWord(SW_RCP_RESULT, code);
    WriteSysWord(SW_RCP_ENDED, 1);
  }
  EndRcpTransfer(rec);
}

// Reuses the transfer's own record, overwriting its address and data words. Byte 14 lets
// OnRcpChunk tell this reply from a chunk's. True means the in-flight byte must stay set until
// that reply; false, with no bit configured or the send refused, leaves the caller to end the
// transfer.
bool SendCompletionBit(void* rec, const RcpChunkCfg& cfg) {
  // Static because the record still points at it after this function has returned.
  static uint16_t one = 1;
  if (!cfg.completionBit || !cfg.completionAddr) return false;
  MsgByte(rec, 14) = 1;
  MsgWord(rec, 1) = reinterpret_cast<uintptr_t>(cfg.completionAddr);
  MsgWord(rec, 2) = reinterpret_cast<uintptr_t>(&one);
  return CallMainSeam(MS_SEND_LINK_REQUEST, rec, sizeof one) != 0;
}

void OnRcpChunk(void* rec, bool read) {
  RcpChunkCfg cfg{};
  if (!CallMainSeam(MS_RCP_CHUNK_CFG, rec, read ? 1 : 0, reinterpret_cast<intptr_t>(&cfg))) {
    EndRcpTransfer(rec);
    return;
  }
  const uint16_t failed = read ? 4 : 1, done = read ? 5 : 2;
  // Tested before the completion flag, so a failed completion write is also reported with the
  // failed code.
  if (!ReplyOk(rec)) {
    FailRcpTransfer(rec, cfg, failed);
    return;
  }
  if (MsgByte(rec, 14) == 1) {  // the completion bit is written
    EndRcpTransfer(rec);
    return;
  }
  uint16_t count = static_cast<uint16_t>(MsgU16(rec, 20) + 1);
  SetMsgU16(rec, 20, count);
  // With 8 chunks, the third reply shows 3 * 100 / 8 = 37. The count test also prevents a division
  // by zero.
  if (cfg.showWindow && cfg.chunkCount) WriteSysWord(SW_RCP_PERCENT, static_cast<uint16_t>(count * 100u / cfg.chunkCount));
  if (count < cfg.chunkCount) {
    // Waiting for the request routing subsystem: the next chunk's address and word count are
    // set by SendLinkRequest's owner from the step and the chunk sizes it is given here.
    MsgWord(rec, 2) += cfg.wordsPerChunk * 2;
    // Of 3 chunks, the second reply makes count 2, and 2 + 1 == 3 selects lastChunkWords for the
    // final send. On success the in-flight byte stays set for the next reply.
    if (CallMainSeam(MS_SEND_RCP_CHUNK, rec, cfg.addressStep, count + 1 == cfg.chunkCount ? cfg.lastChunkWords : cfg.wordsPerChunk))
      return;
    FailRcpTransfer(rec, cfg, failed);
    return;
  }
  if (read) {
    // The data word moved on with each chunk, so it is set back to the start before the whole
    // record is stored.
    MsgWord(rec, 2) = reinterpret_cast<uintptr_t>(cfg.dataStart);
    CallMainSeam(MS_STORE_RCP_RECORD, rec, reinterpret_cast<intptr_t>(&cfg));
    // Word 4 names the sending object (none): the broadcast reads it.
    static uintptr_t changed[5];
    changed[0] = MSG_RCP_CHANGED;
    changed[1] = 0;
    changed[4] = 0;
    SetMsgU16(changed, 4, MsgByte(rec, 18));
    SetMsgU16(changed, 6, cfg.addressWords);
    changed[2] = MsgU16(rec, 12);
    changed[3] = static_cast<uintptr_t>(-1);  // the whole record
    PostMsg(PANEL_TASK_ID, changed);
  }
  if (cfg.showWindow) {
    WriteSysWord(SW_RCP_RESULT, done);
    // A stop request ends the wait; MainTask's loop acknowledges it.
    bool taken = true;
    // MainTask takes no other message while it waits here, so the stop request has to be tested
    // inside the loop.
    while (!CallMainSeam(MS_RCP_WINDOW_TAKEN)) {
      if (MainTaskStopRequested()) {
        taken = false;
        break;
      }
      PostSleep(50);
    }
    // On a stop the window is not closed and no completion bit is sent; only the in-flight byte is
    // cleared.
    if (!taken) {
      EndRcpTransfer(rec);
      return;
    }
    CallMainSeam(MS_CLOSE_RCP_WINDOW);
  }
  if (SendCompletionBit(rec, cfg)) return;
  EndRcpTransfer(rec);
}

}  // namespace

namespace {
SysRegReq gSysRegs[SYS_REG_COUNT];
uint16_t gSysRegValues[SYS_REG_COUNT];
std::atomic<uint32_t> gSysRegPending[SYS_REG_COUNT];
// Each register has 60 bytes of settings, the first being its enable byte. Register 5 starts at
// 572 + 60 * 5 = 872, with its device address at 880.
constexpr size_t SYS_REG_CONFIG = 572, SYS_REG_CONFIG_BYTES = 60, SYS_REG_ADDR = 8;
}  // namespace

bool SysRegEnabled(int n) {
  return n >= 0 && n < SYS_REG_COUNT && Sys8(SYS_REG_CONFIG + SYS_REG_CONFIG_BYTES * n) != 0;
}

// Null for a disabled register as well as for a number out of range; the two accessors below test
// the range only.
SysRegReq* SysRegRequest(int n) { return SysRegEnabled(n) ? &gSysRegs[n] : nullptr; }

uint16_t* SysRegValueWord(int n) { return n >= 0 && n < SYS_REG_COUNT ? &gSysRegValues[n] : nullptr; }
std::atomic<uint32_t>* SysRegPending(int n) { return n >= 0 && n < SYS_REG_COUNT ? &gSysRegPending[n] : nullptr; }

// Clears every register, enabled or not, so nothing is left from an earlier run. The requests
// point into the project settings instead of copying the address, so those settings must stay in
// place.
void InitSysRegReports() {
  auto* settings = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]);
  for (int n = 0; n < SYS_REG_COUNT; ++n) {
    gSysRegValues[n] = 0;
    gSysRegPending[n].store(0);
    gSysRegs[n] = SysRegReq{};
    if (!settings || !SysRegEnabled(n)) continue;
    gSysRegs[n].msgId = MSG_SYS_REG_WRITE;
    gSysRegs[n].address = settings + SYS_REG_CONFIG + SYS_REG_CONFIG_BYTES * n + SYS_REG_ADDR;
    // Register 8 carries the user-name buffer.
    gSysRegs[n].data = n == 8 ? const_cast<uint8_t*>(SysRegUserName()) : static_cast<void*>(&gSysRegValues[n]);
    gSysRegs[n].reg = static_cast<uint8_t>(n);
  }
  // Comes after the loop because register 1's request must be filled in before it is used.
  if (Sys8(385) == 1 && SysRegEnabled(1)) CallMainSeam(MS_SET_SYS_REG, nullptr, 1, 0);
}

// Puts the PLC's bytes in one order: seconds, minutes, hours, three date values with the year
// counted from 2000, and a seventh value that is not checked. Format 1 sends the seconds last, so
// out[0] comes from buf[6]. The default format has no seconds; they become 0 and its six bytes
// fill the rest.
bool DecodePlcClock(const uint8_t* buf, uint8_t format, uint16_t out[7]) {
  static constexpr uint8_t kFormat1[7] = {6, 0, 1, 2, 3, 4, 5};
  switch (format) {
    case 1:
      for (int i = 0; i < 7; ++i) out[i] = buf[kFormat1[i]];
      break;
    case 2:
    case 3:  // binary words, as the format-3 clock write sends them: decoded and checked as such
      for (int i = 0; i < 7; ++i) out[i] = buf[2 * i];
      break;
    case 4:
      for (int i = 0; i < 7; ++i) out[i] = buf[i];
      break;
    default:
      out[0] = 0;
      for (int i = 0; i < 6; ++i) out[i + 1] = buf[i];
      break;
  }
  // With the calendar flag set, the values are accepted without the range and date checks.
  if (GetCalendarFlag()) return true;
  return out[0] <= 59 && out[1] <= 59 && out[2] <= 23 && CheckDate(out[3], out[4], 2000u + out[5]) == 0;
}

int OnClockRead(void* rec) {
  if (!ReplyOk(rec)) return 0;
  auto* buf = reinterpret_cast<const uint8_t*>(MsgWord(rec, 2));
  uint16_t v[7];
  if (!buf || !DecodePlcClock(buf, Sys8(1597), v)) return 0;
  // No decoded value belongs in the fourth place, so it is 0 and the date values move up by one.
  const uint16_t record[8] = {v[0], v[1], v[2], 0, v[3], v[4], v[5], v[6]};
  if (!SetOsClock(record)) return 0;
  RereadPanelClock();
  return 1;
}

void OnLinkStatusReply(void* rec) {
  auto link = static_cast<unsigned>(CallMainSeam(MS_LINK_OF_REQUEST, rec));
  auto* r = static_cast<ReqSlot*>(rec);
  // Copied before the slot is released below, since the slot may be refilled after that.
  const uint32_t status = r->st.status;
  // Back: the next second polls the next entry.
  std::atomic_ref<uint8_t>(r->st.dataType).store(0, std::memory_order_release);
  if (link >= 1) {
    // A status under 0x8000 clears the link's word, 0x8005 stores 5, and 0x9000 leaves the word as
    // it was.
    if (status < 0x8000)
      StoreSysWordShared(LinkStatusWord(link), 0);
    else if (status != 0x9000)
      StoreSysWordShared(LinkStatusWord(link), static_cast<uint16_t>(status & 0xFF));
  }
  auto entries = static_cast<uint32_t>(CallMainSeam(MS_LINK_POLL_COUNT));
  MainTickState& t = MainTick();
  // Moves on even after a failed poll or an unknown link, so one bad entry cannot hold up the
  // others. With 3 entries, 2 wraps to 0; an empty table avoids the modulo by zero.
  t.linkPollCursor = entries ? (t.linkPollCursor + 1) % entries : 0;
}

// Kind 1 writes one word to the asker's area and kind 2 writes 3 + 19 + 16 = 38, so the area must
// have room for them. The answer is posted even for a null area or another kind, so the asker is
// not left waiting.
void AnswerPanelMemQuery(void* rec) {
  auto* area = reinterpret_cast<uintptr_t*>(MsgWord(rec, 3));
  if (area) {
    if (MsgWord(rec, 2) == 1) {
      area[0] = PtrTable.slot[PPT_IMAGE_BASE];
    } else if (MsgWord(rec, 2) == 2) {
      size_t n = 0;
      for (size_t s : {21, 22, 23}) area[n++] = PtrTable.slot[s];
      for (size_t s = 42; s <= 60; ++s) area[n++] = PtrTable.slot[s];
      for (size_t s = 79; s <= 94; ++s) area[n++] = PtrTable.slot[s];
    }
  }
  PostMsgRetry(static_cast<int>(MsgWord(rec, 1)), rec, PANEL_MEM_RETRY_MS);
}

// The current record is kept per block, so a change of block also changes the index to report.
void ReportRcpBlock() {
  if (Sys8(385) == 0 && SysRegEnabled(4))
    CallMainSeam(MS_SET_SYS_REG, nullptr, 4, ReadSysWord(SW_CUR_RCP_BLOCK));
  ReportRcpIndex();
}

void ReportRcpIndex() {
  if (!SysRegEnabled(5)) return;
  uint8_t layout = Sys8(385);
  uint16_t block = layout == 0 ? ReadSysWord(SW_CUR_RCP_BLOCK) : 0;
  // Block 3 reads word 839 + 3 = 842; a block of 16 or more has no such word and reports 0.
  uint16_t record = block < 16 ? ReadSysWord(SW_CUR_RCP_RECORD + block) : 0;
  CallMainSeam(MS_SET_SYS_REG, nullptr, 5, layout >= 2 ? ToBcd16(record) : record);
}

// Handles at most one record. False means the queue was empty or a stop was requested, which sends
// MainTask's loop back to its sleep and its own stop test.
bool ProcMsg_MainTsk() {
  // MainTask's loop tests the stop request itself and acknowledges it; this only stops taking.
  if (auto* stop = MainTaskCfg.words.exitReq; stop && stop->IsSet()) return false;
  void* rec = GetMsg(MAIN_TASK_ID);
  if (!rec) return false;
  switch (MsgIdOf(rec)) {
    case MSG_OBJ_EVENT:
      if (AddrKind(rec) == ADDR_KIND_COND_TRIGGER)
        CallMainSeam(MS_COND_TRIGGER_READ, rec);
      else if (AddrKind(rec) == ADDR_KIND_LINK_STATUS)
        OnLinkStatusReply(rec);
      break;
    case MSG_TIMER: ProcTickMsg_MainTsk(static_cast<TimeCtrlBlk*>(rec)); break;
    case MSG_RUN_MODE: break;
    case MSG_PLC_CTRL_POLL: CallMainSeam(MS_PROC_PLC_CTRL_BLOCK, rec); break;
    case MSG_SYS_REG_WRITE:
      // ReplyOk stands first so that it runs for every register's reply, not just those with 3 in
      // byte 18.
      if (!ReplyOk(rec) && MsgByte(rec, 18) == 3) SetScrReportRetry();
      OnSysRegReply(rec);
      break;
    case MSG_CLOCK_TO_PLC: ReplyOk(rec); break;
    case MSG_SYNC_CLOCK: OnClockRead(rec); break;
    case MSG_RCP_READ_CHUNK: OnRcpChunk(rec, true); break;
    case MSG_RCP_WRITE_CHUNK: OnRcpChunk(rec, false); break;
    case MSG_RCP_BLOCK_CHANGED: ReportRcpBlock(); break;
    case MSG_RCP_INDEX_CHANGED: ReportRcpIndex(); break;
    case MSG_RCP_WRITE_BLOCK: CallMainSeam(MS_WRITE_RCP_RECORD_TO_PLC, rec); break;
    case MSG_RCP_READ_BLOCK: CallMainSeam(MS_READ_RCP_RECORD_FROM_PLC, rec); break;
    case MSG_GET_VERSION_TEXT: OnVersionText(rec); break;
    case MSG_FILE_REQUEST: OnStorageFolderAnswer(rec); break;
    case MSG_GET_PANEL_MEM: AnswerPanelMemQuery(rec); break;
    case MSG_MAIL: OnMailResult(rec); break;
    case MSG_RESET_ALARM_LOG: ResetAlarmLog(static_cast<uint32_t>(MsgWord(rec, 1))); break;
    case MSG_CLEAR_ALARM_COUNTS: ClearAlarmCounts(); break;
    case MSG_BIT_ALARM_READ: ProcessBitAlarms(rec, 0); break;
    case MSG_WORD_ALARM_READ: ProcessWordAlarms(rec, 0); break;
    case MSG_ALARM_DATA_READ: OnAlarmDataRead(rec); break;
    case MSG_ALARM_NOTIFY_DONE: OnAlarmNotifyDone(rec); break;
    case MSG_ACK_ALARMS: AckAlarms(rec); break;
    case MSG_LOGGER_READ: OnDlRead(rec); break;
    case MSG_LOGGER_FULL_NOTICE: OnDlFullNoticeDone(rec); break;
    case MSG_LOGGER_LOAD: LoadDlRecords(rec); break;
    default: CallMainSeam(MS_EXEC_MAIN_COMMAND, rec); break;
  }
  return true;
}
