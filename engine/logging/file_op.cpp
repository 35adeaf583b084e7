#include "engine/logging/file_op.h"

#include <atomic>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/sys_area.h"
#include "engine_tables.h"
#include "kernel_services.h"
#include "msg_id.h"
#include "platform/sync.h"
#include "platform/time.h"

FileOpReq FileActionReq{}, ScrCaptureReq{}, DatedDirReq{}, StorageDirReq{};

// The handler modules fill the table at start. Weak references, so a program that links the
// task without those modules (tests with their own file layer) does not pull them in.
__attribute__((weak)) void InstallAlarmTextHandlers();
__attribute__((weak)) void InstallOpLogTextHandlers();
__attribute__((weak)) void InstallChartCsvHandlers();
__attribute__((weak)) void InstallDlExportHandlers();
__attribute__((weak)) void InstallFileCopyHandlers();
__attribute__((weak)) void InstallScrCaptureFileHandlers();
__attribute__((weak)) void InstallRcpFileHandlers();
__attribute__((weak)) void InstallLdfFileHandlers();

namespace {

constexpr size_t SW_COPY_STATE = 89, SW_ACK = 228, SW_ACK_TIMEOUT = 556;
constexpr uint16_t SW_ACK_BIT = 1u << 2, SCR_MSG_WINDOW = 8012;
constexpr uint8_t SCR_CMD_SHOW = 8;
constexpr uint32_t POLL_MS = 30, RETRY_MS = 50, PAUSE_MS = 250, START_POLL_MS = 30;

// The user message of each kind's failure (-1: none).
constexpr int16_t kKindMsg[FILE_REQ_KIND_COUNT] = {
    34, 34, 26, 26, 25, 27, 28, 33, 30, 29,    // 0-9
    29, 38, 38, 41, 43, 45, 47, -1, -1, 52,    // 10-19
    53, 54, 55, 113, -1, -1, -1, -1, 59, 64,   // 20-29
    38, -1, 71, 73, 75, 80, -1, 82, 84, -1,    // 30-39
    88, 90, 92, 94, 96, 98, 100, 86, -1, 105,  // 40-49
    -1, 107, 109, 25, 111, 115, -1, -1, -1, -1,  // 50-59
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,    // 60-69
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,    // 70-79
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,    // 80-89
    -1, -1, 78};                               // 90-92

std::atomic<FileReqHandler> handlers[FILE_REQ_HANDLERS];
DataSrcServiceTable services{};
FileCopyWork copyWork{};
std::atomic<void (*)(uint32_t)> sleepFn{nullptr};

// The two window commands: {id, screen at byte 4, sub-code at 6, busy byte at 7}.
uintptr_t windowCmd[2][2];

void Sleep(uint32_t ms) {
  if (auto fn = sleepFn.load(std::memory_order_acquire))
    fn(ms);
  else
    plat::Sleep(ms);
}

bool StopSet(uintptr_t ev) {
  auto* e = reinterpret_cast<plat::Event*>(ev);
  return e && e->IsSet();  // never cleared: the task's loop and its waits all look at it
}

// Posts one window command unless it is still out; true when posted.
bool PostWindowCmd(int which) {
  void* cmd = windowCmd[which];
  MsgWord(cmd, 0) = MSG_SCR_CMD;
  SetMsgU16(cmd, 4, SCR_MSG_WINDOW);
  MsgByte(cmd, 6) = SCR_CMD_SHOW;
  if (LoadMsgFlag(cmd, 7)) return false;
  // Marked before the post: PanelTask may clear the mark before the post returns.
  StoreMsgFlag(cmd, 7, 1);
  if (PostMsg(PANEL_TASK_ID, cmd)) return true;
  StoreMsgFlag(cmd, 7, 0);
  return false;
}

// A kind without a handler (or whose handler is not built here): answered at once with -1,
// so the requester's record is free again.
void AnswerUnserved(FileOpReq* req) {
  req->status = -1;
  const uint32_t kind = static_cast<uint32_t>(req->kind);
  // The dated folder shows nothing; quiet requests opened no window.
  FinishFileReq(req, FileReqReplyQueue(req), 0, kind != FILE_REQ_MAKE_DATED_DIR && !(req->options & FILE_OPT_QUIET));
}

}  // namespace

void SetFileReqHandler(uint32_t kind, FileReqHandler handler) {
  if (kind < FILE_REQ_HANDLERS) handlers[kind].store(handler, std::memory_order_release);
}
FileReqHandler GetFileReqHandler(uint32_t kind) {
  return kind < FILE_REQ_HANDLERS ? handlers[kind].load(std::memory_order_acquire) : nullptr;
}

int FileReqMessage(uint32_t kind, intptr_t status) {
  if (kind >= FILE_REQ_KIND_COUNT) return -1;
  if ((kind == FILE_REQ_LOAD_RCP_PRD || kind == FILE_REQ_LOAD_RCP_CSV) && status == FILE_ST_MISMATCH) return 35;
  return kKindMsg[kind];
}

int FileReqReplyQueue(const FileOpReq* req) {
  if (req->kind == FILE_REQ_SAVE_RCP_PRD || req->kind == FILE_REQ_MAKE_DATED_DIR)
    return static_cast<int>(req->replyQueue);
  return PANEL_TASK_ID;
}

bool FileReqBusy(const FileOpReq& req) {
  return std::atomic_ref<intptr_t>(const_cast<intptr_t&>(req.status)).load(std::memory_order_acquire) != 0;
}
void SetFileReqStatus(FileOpReq& req, intptr_t status) {
  std::atomic_ref<intptr_t>(req.status).store(status, std::memory_order_release);
}

const DataSrcServiceTable& FileTaskServices() { return services; }
FileCopyWork& CopyWork() { return copyWork; }
void* FileTaskWindowCmd(int which) { return windowCmd[which & 1]; }
void FileTaskSleep(uint32_t ms) { Sleep(ms); }
void SetFileTaskSleep(void (*fn)(uint32_t)) { sleepFn.store(fn, std::memory_order_release); }
bool FileTaskStopRequested() { return StopSet(Engine.fileOpExitReq); }

int ReportFileResult(uint32_t kind, intptr_t status, int openWindow) {
  if (openWindow) PostWindowCmd(0);
  StoreSysWordShared(SW_ACK, 1);
  int msg;
  if (status == FILE_ST_COPY_ABORTED) {
    WriteSysWord(SW_COPY_STATE, ReadSysWord(SW_COPY_STATE) & ~uint16_t(0x6));
    msg = 76;
  } else {
    msg = FileReqMessage(kind, status);
    if (msg < 0) return 0;
  }
  WriteSysWord(SW_FILE_OP_DETAIL, static_cast<uint16_t>(msg));
  if (!PostWindowCmd(1)) return 0;
  const uint32_t seconds = ReadSysWord(SW_ACK_TIMEOUT);
  const uint64_t polls = uint64_t(seconds) * 1000 / POLL_MS;
  if (seconds != 0 && polls == 0) return 0;
  for (uint64_t i = 0; seconds == 0 || i < polls; ++i) {
    if (LoadSysWordShared(SW_ACK) & SW_ACK_BIT) return 1;
    // Without a limit the wait still ends on the stop request, so a stop never hangs.
    if (FileTaskStopRequested()) return 0;
    Sleep(POLL_MS);
  }
  return 0;
}

bool PostFileReqReply(FileOpReq* req, int queue) {
  // PostMsg shows "The queue #%d is full" or "Failed to post a message." after each failure.
  while (!PostMsg(queue, req)) {
    if (FileTaskStopRequested()) return false;
    Sleep(RETRY_MS);
  }
  return true;
}

void FinishFileReq(FileOpReq* req, int queue, int openWindow, bool report) {
  req->ackFlags = 0;
  if (report && req->status != 0 &&
      ReportFileResult(static_cast<uint32_t>(req->kind), req->status, openWindow))
    req->ackFlags |= 1;
  PostFileReqReply(req, queue);
}

void ServeFileTaskMsg(void* msg) {
  if (!msg) return;
  switch (MsgIdOf(msg)) {
    case MSG_RUN_MODE: break;  // its sender owns the record
    case 92:
      if (KernelServices.freeMem) KernelServices.freeMem(msg);
      break;
    case MSG_FILE_REQUEST: {
      auto* req = static_cast<FileOpReq*>(msg);
      if (FileReqHandler h = GetFileReqHandler(static_cast<uint32_t>(req->kind)))
        h(req);
      else
        AnswerUnserved(req);
      break;
    }
    default: break;
  }
}

uint32_t FileOperationTask(void*) {
  const uintptr_t stop = Engine.fileOpExitReq;
  SetTaskStopEvent(stop);
  bool started = false;
  while (!started) {
    if (StopSet(stop)) break;
    const uintptr_t mail = GetMail(FILE_OPERATION_TASK_ID);
    if (mail && reinterpret_cast<const uintptr_t*>(mail)[0] == MSG_START) {
      std::memcpy(&services, reinterpret_cast<const void*>(mail), sizeof services);
      copyWork = FileCopyWork{};
      if (InstallAlarmTextHandlers) InstallAlarmTextHandlers();
      if (InstallOpLogTextHandlers) InstallOpLogTextHandlers();
      if (InstallChartCsvHandlers) InstallChartCsvHandlers();
      if (InstallDlExportHandlers) InstallDlExportHandlers();
      if (InstallFileCopyHandlers) InstallFileCopyHandlers();
      if (InstallScrCaptureFileHandlers) InstallScrCaptureFileHandlers();
      if (InstallRcpFileHandlers) InstallRcpFileHandlers();
      if (InstallLdfFileHandlers) InstallLdfFileHandlers();
      started = true;
      break;
    }
    Sleep(START_POLL_MS);
  }
  while (started && !StopSet(stop)) {
    ServeFileTaskMsg(GetMsg(FILE_OPERATION_TASK_ID));
    Sleep(PAUSE_MS);
  }
  if (auto* ack = reinterpret_cast<plat::Event*>(Engine.fileOpExitAck)) ack->Set();
  return 0;
}
