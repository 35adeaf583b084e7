// E-mail requests: the account from the mail settings, the alarm, file and test mails, the
// pending list and its once-a-second state machine (delay, repeat, retry after 180 s).
#include "engine/logging/mail_queue.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/logging/alarm_scan.h"
#include "engine/logging/alarm_text.h"
#include "engine/logging/data_logger.h"
#include "engine/logging/data_src_blocks.h"
#include "engine/text/date_time_text.h"
#include "engine/text/panel_time.h"
#include "engine/text/panel_time_clock.h"
#include "alarm_records.h"
#include "msg_id.h"

namespace {

// Each request carries its own copy of the account texts: a reload of the settings never
// changes a mail that is being sent.
struct MailReqBlock {
  MailReq req;
  MailTexts texts;
  bool linked;  // in the pending list
  bool orphan;  // dropped by a reload while with the DLL task: freed when it comes back
};
static_assert(offsetof(MailReqBlock, req) == 0);

MailAccount gAccount{};
// The exports make file mails on FileOperationTask's thread; everything else runs in MainTask.
std::recursive_mutex gLock;

MailReqBlock* BlockOf(MailReq* r) { return reinterpret_cast<MailReqBlock*>(r); }

uint16_t G16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t G32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A text ended at the last byte of its field, widened byte by byte (zero-extended: bytes from
// 0x80 are Latin-1, not U+FF80 and above). Length in bytes, without terminator.
uint32_t Widen(const uint8_t* src, size_t field, char16_t* out) {
  size_t n = 0;
  while (n + 1 < field && src[n]) ++n;
  for (size_t i = 0; i < n; ++i) out[i] = char16_t(src[i]);
  out[n] = 0;
  return uint32_t(2 * n);
}

// Texts read from a byte source at the given offsets (the settings block or the system area).
struct TextSource {
  size_t host, user, password, sender, subject, recipients[4];
};
constexpr TextSource kSettingsTexts{mailset::kHost, mailset::kUser, mailset::kPassword, mailset::kSender,
                                    mailset::kSubject, {mailset::kRecipient1, mailset::kRecipient2,
                                                        mailset::kRecipient3, mailset::kRecipient4}};
// The mail settings window's system bytes.
constexpr TextSource kWindowTexts{2358, 2494, 2534, 184, 336, {236, 284, 2398, 2446}};

void FillTexts(const uint8_t* base, const TextSource& at, MailTexts* t) {
  *t = MailTexts{};
  t->hostLen = Widen(base + at.host, mailset::kAccountTextBytes, t->host);
  t->userLen = Widen(base + at.user, mailset::kAccountTextBytes, t->user);
  t->passwordLen = Widen(base + at.password, mailset::kAccountTextBytes, t->password);
  t->senderLen = Widen(base + at.sender, mailset::kAddrTextBytes, t->sender);
  t->subjectLen = Widen(base + at.subject, mailset::kSubjectBytes, t->subject);
  size_t n = 0;
  for (size_t r : at.recipients) {
    char16_t one[mailset::kAddrTextBytes];
    const uint32_t len = Widen(base + r, mailset::kAddrTextBytes, one);
    if (!len) continue;
    std::memcpy(t->recipients + n, one, len);
    n += len / 2;
    t->recipients[n++] = u';';
  }
  if (n) --n;  // no trailing ';'
  t->recipients[n] = 0;
  t->recipientsLen = uint32_t(2 * n);
}

void PointTexts(MailReqBlock* b) {
  MailReq& r = b->req;
  const MailTexts& t = b->texts;
  r.host = t.host, r.hostLen = t.hostLen;
  r.user = t.user, r.userLen = t.userLen;
  r.password = t.password, r.passwordLen = t.passwordLen;
  r.sender = t.sender, r.senderLen = t.senderLen;
  r.recipients = t.recipients, r.recipientsLen = t.recipientsLen;
  r.subject = t.subject, r.subjectLen = t.subjectLen;
}

MailReqBlock* AllocReq() {
  if (!KernelServices.getMem) return nullptr;
  auto* b = static_cast<MailReqBlock*>(KernelServices.getMem(sizeof(MailReqBlock)));
  if (!b) return nullptr;
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  return b;
}

void FreeBlock(void* p) {
  if (p && KernelServices.freeMem) KernelServices.freeMem(p);
}

void Unlink(MailReqBlock* b) {
  if (!b->linked) return;
  MailReq* r = &b->req;
  if (r->prev) r->prev->next = r->next;
  else gAccount.head = r->next;
  if (r->next) r->next->prev = r->prev;
  else gAccount.tail = r->prev;
  r->next = r->prev = nullptr;
  b->linked = false;
}

void FreeReq(MailReqBlock* b) {
  MailReq& r = b->req;
  if (r.attachments) {
    for (uintptr_t i = 0; i < r.attachCount; ++i) FreeBlock(const_cast<uint8_t*>(r.attachments[i].data));
    FreeBlock(const_cast<MailAttachment*>(r.attachments));
  }
  FreeBlock(b);
}

uint32_t Elapsed(uint32_t now, uintptr_t since) { return now >= since ? uint32_t(now - since) : 0; }

// To the DLL task: the state is set before the post (the answer may come at once). A queue
// that takes nothing for 20 tries at the 100 ms pace counts as a failed send, so a hung DLL
// task never holds MainTask's alarm work.
void Send(MailReq* r, uint8_t sentState, uint8_t failState) {
  r->st.state = sentState;
  if (PostMsgRetryN(DLL_TASK_ID, r, MAIL_POST_PACE_MS, MAIL_POST_TRIES)) return;
  r->st.state = failState;
  r->time = GetRtcSeconds();
}

bool AlarmStillActive(const MailReq* r) {
  const auto* def = static_cast<const uint8_t*>(r->alarmDef);
  if (!def) return false;
  const uint8_t kind = r->st.kind;
  const uint16_t number = G16(def + (kind == MAIL_KIND_BIT_ALARM ? alarmdef::bit::kNumber : alarmdef::word::kNumber));
  const uint8_t* st = AlarmStatePtr(kind, number);
  return st && (LoadAlarmState(st) & ALARM_ST_ACTIVE);
}

const uint8_t* SysSettings() { return reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]); }

// The file mail's body: date, time, the log's name, CR LF and NUL; within the body's bytes.
uint32_t FileMailBody(int kind, int logger, const MailReq& r, char16_t* out, size_t cap) {
  std::u16string s;
  const uint8_t* ss = SysSettings();
  const uint32_t df = ss ? ss[11] : 0, tf = ss ? ss[12] : 0;
  char16_t b[DATE_TIME_TEXT_CAP + 4] = {};
  const uint32_t dn = FormatDateText(df, r.bcdDate.b, b);
  s.append(b, std::min<uint32_t>(dn, DATE_TIME_TEXT_CAP));
  s += u' ';
  if (tf <= 8) {
    char16_t t[DATE_TIME_TEXT_CAP + 4] = {};
    const uint32_t tn = DateTimeText_byFormat(r.bcdTime.b, t, tf);
    s.append(t, std::min<uint32_t>(tn, DATE_TIME_TEXT_CAP));
  }
  s += u' ';
  if (kind == 0) {
    const uint8_t* def = logger >= 0 ? DlDefOf(uint32_t(logger)) : nullptr;
    const auto* pool = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_TEXT_POOL]);
    const uint8_t* t = def && pool ? dsrc::CountedAt(pool, G32(def)) : nullptr;
    for (uint32_t i = 0, n = t ? G16(t) : 0; i < n; ++i) {
      const char16_t c = char16_t(G16(t + 2 + 2 * i));
      if (!c) break;
      s += c;
    }
  } else {
    s += u"Alarm History";
  }
  s += u"\r\n";
  if (s.size() + 1 > cap) s.resize(cap - 1);
  s += char16_t(0);
  std::copy(s.begin(), s.end(), out);
  return uint32_t(2 * s.size());
}

}  // namespace

MailAccount& MailAccountOf() { return gAccount; }

uint16_t MailSettingsMark() { return G16(MailSettingsBlock + mailset::kMark); }

void CopyMailTimeZone(char* out) {
  // The Date header carries local times: its zone is the host's offset at this moment.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char zone[8] = "+0000";
  if (localtime_r(&now, &local) && std::strftime(zone, sizeof zone, "%z", &local) != 5) std::strcpy(zone, "+0000");
  out[0] = ' ';
  std::memcpy(out + 1, zone, 6);
  out[7] = 0;
}

void ResetMailSettings() {
  std::memset(MailSettingsBlock, 0, MAIL_SETTINGS_BYTES);
  const uint16_t fresh[2] = {mailset::kMarkDefaults, mailset::kDefaultPort};
  std::memcpy(MailSettingsBlock, fresh, sizeof fresh);
}

void LoadMailSettings() {
  std::lock_guard<std::recursive_mutex> l(gLock);
  // Waiting requests go; those with the DLL task leave the list and are freed on their return.
  for (MailReq* r = gAccount.head; r;) {
    MailReq* next = r->next;
    MailReqBlock* b = BlockOf(r);
    Unlink(b);
    if (r->st.state == MAIL_ST_SENT || r->st.state == MAIL_ST_REPEAT_SENT)
      b->orphan = true;
    else
      FreeReq(b);
    r = next;
  }
  FillTexts(MailSettingsBlock, kSettingsTexts, &gAccount.texts);
  gAccount.delay = G16(MailSettingsBlock + mailset::kDelaySeconds);
  gAccount.repeat = G16(MailSettingsBlock + mailset::kRepeatMinutes);
  gAccount.head = gAccount.tail = nullptr;
}

MailReq* NewMailReq(int kind, const uint8_t* arg, uint32_t time) {
  MailReqBlock* b = AllocReq();
  if (!b) return nullptr;
  MailReq& r = b->req;
  const PanelClock c = ReadPanelClock();
  std::memcpy(r.bcdDate.b, c.bcdDate, 4);
  std::memcpy(r.bcdTime.b, c.bcdTime, 3);
  r.bcdTime.b[3] = 0;
  r.msgId = MSG_MAIL;
  r.replyTask = MAIN_TASK_ID;
  r.textMode = 1;
  r.serverAddr = G32(MailSettingsBlock + mailset::kServerAddr);
  r.port = G16(MailSettingsBlock + mailset::kPort);
  r.useTls = G16(MailSettingsBlock + mailset::kTls);
  std::lock_guard<std::recursive_mutex> l(gLock);
  b->texts = gAccount.texts;
  PointTexts(b);
  r.st.kind = uint8_t(kind);
  r.alarmDef = arg;
  r.time = time;
  CopyMailTimeZone(r.timeZone);
  r.prev = gAccount.tail;
  if (gAccount.tail) gAccount.tail->next = &r;
  else gAccount.head = &r;
  gAccount.tail = &r;
  b->linked = true;
  return &r;
}

void BuildAlarmMailBody(MailReq* req) {
  char16_t text[MAIL_BODY_BYTES / 2];
  const auto* def = static_cast<const uint8_t*>(req->alarmDef);
  const uint32_t n = req->st.kind == MAIL_KIND_WORD_ALARM
                         ? FormatWordAlarmMailText(def, req->bcdDate.b, req->bcdTime.b, text, MAIL_BODY_BYTES / 2)
                         : FormatAlarmMailText(def, req->bcdDate.b, req->bcdTime.b, text, MAIL_BODY_BYTES / 2);
  std::memcpy(req->body, text, n);
  req->bodyLen = n;
  req->result = 0;
}

void QueueAlarmMail(int kind, const uint8_t* def, uint32_t time) {
  // Without configured mail nothing serves the list: no alarm mail is made.
  if (MailSettingsMark() != mailset::kMarkConfigured) return;
  std::lock_guard<std::recursive_mutex> l(gLock);
  MailReq* r = NewMailReq(kind, def, time);
  if (!r) return;
  if (gAccount.delay) {
    r->st.state = MAIL_ST_DELAY;
    return;
  }
  BuildAlarmMailBody(r);
  Send(r, MAIL_ST_SENT, MAIL_ST_FAILED);
}

int MailFile(int kind, int logger, const char16_t* path, void* data, uint32_t size) {
  std::lock_guard<std::recursive_mutex> l(gLock);
  MailReq* r = NewMailReq(MAIL_KIND_FILE, nullptr, GetRtcSeconds());
  if (!r) {
    FreeBlock(data);
    return 0;
  }
  const char16_t* name = path ? path : u"";
  for (const char16_t* p = name; *p; ++p)
    if (*p == u'\\') name = p + 1;
  size_t len = 0;
  while (name[len]) ++len;
  auto* a = static_cast<MailAttachment*>(
      KernelServices.getMem ? KernelServices.getMem(sizeof(MailAttachment) + 2 * (len + 1)) : nullptr);
  if (!a) {
    FreeBlock(data);
    RemoveMailReq(r);
    return 0;
  }
  auto* nameCopy = reinterpret_cast<char16_t*>(a + 1);
  std::memcpy(nameCopy, name, 2 * (len + 1));
  *a = MailAttachment{nameCopy, 2 * len, size, static_cast<const uint8_t*>(data)};
  r->attachments = a;
  r->attachCount = 1;
  char16_t text[MAIL_BODY_BYTES / 2];
  r->bodyLen = FileMailBody(kind, logger, *r, text, MAIL_BODY_BYTES / 2);
  std::memcpy(r->body, text, r->bodyLen);
  Send(r, MAIL_ST_SENT, MAIL_ST_FAILED);
  return 0;
}

void SendMailFromMacro() {
  MailReqBlock* b = AllocReq();
  if (!b) return;
  MailReq& r = b->req;
  const size_t words = SysAreaWords();
  std::vector<uint8_t> sys(2 * words);
  if (!words || !ReadSysBytes(0, sys.data(), sys.size()) || sys.size() < 2576) {
    FreeBlock(b);
    return;
  }
  FillTexts(sys.data(), kWindowTexts, &b->texts);
  PointTexts(b);
  r.port = G16(sys.data() + 390);
  r.serverAddr = G32(sys.data() + 392);
  r.useTls = G16(sys.data() + 2574);
  r.msgId = MSG_MAIL;
  r.replyTask = MACRO_TASK_ID;
  r.textMode = 1;
  r.st.state = MAIL_ST_TEST;
  r.st.kind = MAIL_KIND_TEST;
  const char16_t body[] = u"Test!";
  std::memcpy(r.body, body, sizeof body);
  r.bodyLen = sizeof body;
  CopyMailTimeZone(r.timeZone);
  // The alarm mails' delay and repeat stay as the settings give them.
  PostMsgRetry(DLL_TASK_ID, &r, MAIL_POST_PACE_MS);
}

void OnMailResult(void* rec) {
  auto* r = static_cast<MailReq*>(rec);
  if (!r) return;
  std::lock_guard<std::recursive_mutex> l(gLock);
  MailReqBlock* b = BlockOf(r);
  if (b->orphan) {
    FreeReq(b);
    return;
  }
  if (r->result == 0) {
    if (r->st.state == MAIL_ST_SENT && gAccount.repeat) {
      r->st.state = MAIL_ST_WAIT_REPEAT;
      r->time = GetRtcSeconds();
    } else {
      RemoveMailReq(r);
    }
    return;
  }
  if (r->st.state == MAIL_ST_SENT) r->st.state = MAIL_ST_FAILED;
  else if (r->st.state == MAIL_ST_REPEAT_SENT) r->st.state = MAIL_ST_REPEAT_FAILED;
  r->time = GetRtcSeconds();
}

void ServiceMailQueue() {
  std::lock_guard<std::recursive_mutex> l(gLock);
  const uint32_t now = GetRtcSeconds();
  for (MailReq* r = gAccount.head; r;) {
    const uint32_t waited = Elapsed(now, r->time);
    switch (r->st.state) {
      case MAIL_ST_DELAY:
        if (r->st.kind > MAIL_KIND_WORD_ALARM || waited < gAccount.delay) break;
        if (!AlarmStillActive(r)) {
          r = RemoveMailReq(r);
          continue;
        }
        BuildAlarmMailBody(r);
        Send(r, MAIL_ST_SENT, MAIL_ST_FAILED);
        break;
      case MAIL_ST_WAIT_REPEAT:
        if (gAccount.repeat && waited >= uint32_t(gAccount.repeat) * 60) Send(r, MAIL_ST_REPEAT_SENT, MAIL_ST_REPEAT_FAILED);
        break;
      case MAIL_ST_FAILED:
        if (waited >= MAIL_RETRY_SECONDS) Send(r, MAIL_ST_SENT, MAIL_ST_FAILED);
        break;
      case MAIL_ST_REPEAT_FAILED:
        if (waited >= MAIL_RETRY_SECONDS) Send(r, MAIL_ST_REPEAT_SENT, MAIL_ST_REPEAT_FAILED);
        break;
      default:
        break;  // with the DLL task: not touched
    }
    r = r->next;
  }
}

MailReq* RemoveMailReq(MailReq* req) {
  if (!req) return nullptr;
  std::lock_guard<std::recursive_mutex> l(gLock);
  MailReq* next = req->next;
  MailReqBlock* b = BlockOf(req);
  Unlink(b);
  FreeReq(b);
  return next;
}

size_t PendingMailCount() {
  std::lock_guard<std::recursive_mutex> l(gLock);
  size_t n = 0;
  for (MailReq* r = gAccount.head; r; r = r->next) ++n;
  return n;
}

void FreePendingMails() {
  std::lock_guard<std::recursive_mutex> l(gLock);
  while (gAccount.head) RemoveMailReq(gAccount.head);
}
