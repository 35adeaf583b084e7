#pragma once
// E-mail requests: alarm, file and test mails built from the mail settings and posted to the
// DLL task, whose library hands them to the kernel's mail sender. MainTask keeps the alarm and
// file mails in a pending list and steps them once a second (delay, repeat, retry).
#include <cstddef>
#include <cstdint>

#include "mail_req.h"
#include "mail_settings.h"

// MailState (MailReq byte 2104).
enum MailState : uint8_t {
  MAIL_ST_DELAY = 0,
  MAIL_ST_SENT = 1,
  MAIL_ST_WAIT_REPEAT = 2,
  MAIL_ST_REPEAT_SENT = 3,
  MAIL_ST_FAILED = 4,
  MAIL_ST_REPEAT_FAILED = 5,
  MAIL_ST_TEST = 99,
};
enum MailKind : uint8_t { MAIL_KIND_BIT_ALARM = 0, MAIL_KIND_WORD_ALARM = 1, MAIL_KIND_FILE = 2, MAIL_KIND_TEST = 255 };

// 16-bit copies of the account texts with their lengths in bytes (no terminator).
struct MailTexts {
  char16_t host[mailset::kAccountTextBytes];
  char16_t user[mailset::kAccountTextBytes];
  char16_t password[mailset::kAccountTextBytes];
  char16_t sender[mailset::kAddrTextBytes];
  char16_t recipients[4 * mailset::kAddrTextBytes];
  char16_t subject[mailset::kSubjectBytes];
  uint32_t hostLen, userLen, passwordLen, senderLen, recipientsLen, subjectLen;
};

struct MailAccount {
  MailTexts texts;
  uint16_t delay;   // seconds
  uint16_t repeat;  // minutes
  MailReq* head;
  MailReq* tail;
};
MailAccount& MailAccountOf();

// The failed-send retry interval and the DLL task's post limits.
constexpr uint32_t MAIL_RETRY_SECONDS = 180;
constexpr uint32_t MAIL_POST_TRIES = 20, MAIL_POST_PACE_MS = 100;

void LoadMailSettings();
void ResetMailSettings();
MailReq* NewMailReq(int kind, const uint8_t* arg, uint32_t time);
void QueueAlarmMail(int kind, const uint8_t* def, uint32_t time);
int MailFile(int kind, int logger, const char16_t* path, void* data, uint32_t size);
void SendMailFromMacro();
void OnMailResult(void* req);
void ServiceMailQueue();
MailReq* RemoveMailReq(MailReq* req);
void BuildAlarmMailBody(MailReq* req);
// The settings mark (MailSettings word 0).
uint16_t MailSettingsMark();
// The Date header's zone: " " and the host's offset from UTC now, "+hhmm".
void CopyMailTimeZone(char* out);
// The number of requests in the pending list; every one of them freed.
size_t PendingMailCount();
void FreePendingMails();
