#pragma once
// FileOperationTask: the thread that does the panel's slow file work, one FileOpReq at a time
// from queue 265, shows a failure in window 8012 and posts the record back to its requester.
#include <cstdint>

#include "engine_tables.h"
#include "file_req.h"

// A kind's handler runs the whole request, fills `status` and replies (FinishFileReq); 0.
using FileReqHandler = int (*)(FileOpReq* req);
constexpr uint32_t FILE_REQ_HANDLERS = FILE_REQ_KIND_COUNT;
// The handler table (kinds 0..92); an empty entry is a kind without a handler.
void SetFileReqHandler(uint32_t kind, FileReqHandler handler);
FileReqHandler GetFileReqHandler(uint32_t kind);

// The user message window 8012 shows for a failure of the kind: -1 none.
int FileReqMessage(uint32_t kind, intptr_t status);
// The queue a handler answers: the record's own for kinds 3 and 37, else PanelTask's.
int FileReqReplyQueue(const FileOpReq* req);

// The requesters' static records.
extern FileOpReq FileActionReq;   // file actions (reply queue 1)
extern FileOpReq ScrCaptureReq;   // captures, function keys and the other shared requests
extern FileOpReq DatedDirReq;     // MainTask's dated folder (kind 37, argNumber 0)
extern FileOpReq StorageDirReq;   // MainTask's second storage folder (kind 37, argNumber 1)
// A record is free while its status is 0.
bool FileReqBusy(const FileOpReq& req);
void SetFileReqStatus(FileOpReq& req, intptr_t status);

// The thread procedure.
uint32_t FileOperationTask(void* param);
// The copies the handlers call (valid once the start mail came).
const DataSrcServiceTable& FileTaskServices();
// The copy module's work buffer, cleared at start.
struct FileCopyWork {
  void* buffer;
  uintptr_t size;
};
FileCopyWork& CopyWork();

// 1 when the operator acknowledged in time, 0 otherwise (and when the kind has no message).
int ReportFileResult(uint32_t kind, intptr_t status, int openWindow);
// The two window-8012 commands (MSG_SCR_CMD, sub-code 8); PanelTask clears their busy byte.
void* FileTaskWindowCmd(int which);
// The handlers' last step: clears ackFlags, reports a failure (unless quiet), posts the record
// to `queue` until it is accepted or the task is asked to stop.
void FinishFileReq(FileOpReq* req, int queue, int openWindow, bool report = true);
// Posts until accepted; false when the stop request ended the retries.
bool PostFileReqReply(FileOpReq* req, int queue);
// The stop request of the task (also ends the endless waits).
bool FileTaskStopRequested();

// Tests: the task's sleeps (30 ms polls, 50 ms retries, the 250 ms pause) through `fn`.
void SetFileTaskSleep(void (*fn)(uint32_t ms));
// A handler's pause, as after a shown picture or document (through the tests' sleep when one is set).
void FileTaskSleep(uint32_t ms);
// One message as the loop serves it.
void ServeFileTaskMsg(void* msg);
