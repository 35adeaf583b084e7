// The DLL task's library: answers MainTask's start mail in mail box 0, passes every e-mail
// request to the kernel's mail sender and returns it to the task that asked, and polls its
// exit event. It also offers the extension hooks, whose start word only counts its calls.
#include "mail_host.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "file_req.h"
#include "kernel_services.h"
#include "mail_req.h"
#include "msg_id.h"
#include "task_binding.h"
#include "tavrel/export.h"

namespace {

std::mutex gLock;
DllTaskInit gInit{};
MailHostState gState;

// MainTask's recipe file requests: the embedded request goes to the file task; when it comes
// back here its record returns to MainTask, which frees the block. A plain list: a map's
// node construction exports a unique symbol in instrumented builds, and a library holding
// one is never unloaded.
std::vector<std::pair<void*, void*>> gFileReqs;

bool ServeFileRecord(const TaskServiceBlock& k, void* rec) {
  const auto* w = static_cast<const uintptr_t*>(rec);
  if (w[0] == MSG_DLL_FILE_REQUEST) {
    auto* req = reinterpret_cast<void*>(w[1]);
    if (!req) return true;
    const auto known = std::find_if(gFileReqs.begin(), gFileReqs.end(), [&](const auto& e) { return e.first == req; });
    if (known != gFileReqs.end()) known->second = rec;
    else gFileReqs.emplace_back(req, rec);
    while (k.postMsg(k.msgQueues[FILE_OPERATION_TASK_ID], req) == KN_POST_QUEUE_FULL) k.delay(10);
    return true;
  }
  if (w[0] != MSG_FILE_REQUEST) return false;
  const auto it = std::find_if(gFileReqs.begin(), gFileReqs.end(), [&](const auto& e) { return e.first == rec; });
  if (it == gFileReqs.end()) return true;
  void* outer = it->second;
  gFileReqs.erase(it);
  {
    std::lock_guard<std::mutex> l(gLock);
    ++gState.fileReqsServed;
    gState.lastFileStatus = static_cast<int>(static_cast<FileOpReq*>(rec)->status);
  }
  while (k.postMsg(k.msgQueues[MAIN_TASK_ID], outer) == KN_POST_QUEUE_FULL) k.delay(10);
  return true;
}

void ServeRecord(const TaskServiceBlock& k, void* rec) {
  if (ServeFileRecord(k, rec)) return;
  MailReq* mail = static_cast<MailReq*>(rec);
  if (mail->msgId != MSG_MAIL) return;  // nothing else is served yet
  const int r = gInit.sendMail ? gInit.sendMail(rec) : -1;
  {
    std::lock_guard<std::mutex> l(gLock);
    ++gState.mailsServed;
    gState.lastSendResult = r;
  }
  const uintptr_t reply = mail->replyTask;
  if (reply < TASK_SLOT_COUNT)
    while (k.postMsg(k.msgQueues[reply], rec) == KN_POST_QUEUE_FULL) k.delay(10);
}

uint32_t DllTask(void* param) {
  const TaskServiceBlock k = *static_cast<TaskServiceBlock*>(param);
  const TaskId self = static_cast<TaskId>(k.taskId);
  while (gInit.exitReq->Wait(0) != plat::WAIT_OBJECT_0) {
    if (uintptr_t mail = k.acceptMail(k.mailBoxes[self]);
        mail && reinterpret_cast<const uintptr_t*>(mail)[0] == MSG_START) {
      // Any non-zero value ends MainTask's wait.
      while (k.postMail(k.mailBoxes[MAIN_TASK_ID], mail) == KN_POST_BOX_FULL) k.delay(10);
      std::lock_guard<std::mutex> l(gLock);
      ++gState.startMails;
    }
    if (void* rec = k.acceptMsg(k.msgQueues[self])) {
      ServeRecord(k, rec);
      continue;
    }
    k.delay(1);
  }
  gInit.exitAck->Set();
  return 0;
}

void HookStart(UdHookData*) {
  std::lock_guard<std::mutex> l(gLock);
  ++gState.hookStarts;
}

}  // namespace

TAVREL_EXPORT int InitDll_DllTask(DllTaskInit* init, DllTaskEntries* entries) {
  std::lock_guard<std::mutex> l(gLock);
  gInit = *init;
  entries->dllTask = DllTask;
  return 0;
}

TAVREL_EXPORT int InitDll_UD(UdHookTable* table) {
  table->start = HookStart;
  return 0;
}

TAVREL_EXPORT void MailHost_State(MailHostState* out) {
  std::lock_guard<std::mutex> l(gLock);
  *out = gState;
}
