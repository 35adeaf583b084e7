#pragma once
// What the DLL-task library shows its tests.
#include <cstdint>

struct MailHostState {
  int startMails = 0;   // MainTask's start mails answered
  int mailsServed = 0;  // MSG_MAIL records passed to the mail sender
  int lastSendResult = 0;
  int hookStarts = 0;   // calls of the extension hook's start word
  int fileReqsServed = 0;  // recipe file requests back from the file task
  int lastFileStatus = 0;
};
using MailHostStateFn = void (*)(MailHostState* out);
