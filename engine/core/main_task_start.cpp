// MainTask start-up steps 13-26: the start mails and the DLL-task handshake, the start-up
// picture, the start delay, and the start sequence.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_probe.h"
#include "engine/core/rect_algebra.h"
#include "engine/core/engine_state.h"
#include "engine/core/main_task_tick.h"
#include "engine/core/main_commands.h"
#include "engine/core/main_task.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/plc_ctrl.h"
#include "engine/core/cond_trig.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/logging/data_sets.h"
#include "engine/logging/data_src.h"
#include "engine/logging/file_op.h"
#include "engine/logging/mail_queue.h"
#include "engine/logging/text_fields.h"
#include "engine/special/barcode/barcode_tables.h"
#include "engine/special/barcode/qr_tables.h"
#include "engine/history/radar/radar_tables.h"
#include "engine/text/aligned_text.h"
#include "engine/text/code_page.h"
#include "req_slot.h"
#include "engine/text/dbcs.h"
#include "engine/text/glyph_tables.h"
#include "engine/text/pinyin.h"
#include "engine/text/project_libraries.h"
#include "engine/text/string_table.h"
#include "msg_id.h"
#include "platform/msgbox.h"
#include "platform/time.h"

namespace {

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
template <typename R, typename... A>
uintptr_t Addr(R (*fn)(A...)) {
  return reinterpret_cast<uintptr_t>(fn);
}

// Static start-mail records (never freed).
TaskStartMail panelStartMail{MSG_START, nullptr};
TaskStartMail dialogStartMail{MSG_START, nullptr};
TaskStartMail soundStartMail{MSG_START, nullptr};
DllStartMail dllStartMail{MSG_START, nullptr, nullptr};
EngineServiceTable engineServices{};
DataSrcServiceTable dataSrcServices{};
LinkStartMail linkStartMails[MAX_PLC_LINKS];

// MainTask's timer block, with the engine's tick state behind the kernel's part.
TimeCtrlBlk mainTimer{};
int mainTimerHandle = -1;

// Records MainTask posts in the start sequence.
struct ScrCmdRecord {
  uintptr_t msgId;
  uint16_t screen;
  uint8_t subCode;
};
ScrCmdRecord loginWindowCmd{}, startScreenCmd{};
uintptr_t startMacroReq[8] = {};
uintptr_t secondStartReq[4] = {};
uintptr_t pictureRemoval[6] = {};
char16_t defaultFolder[260] = {};
bool engineStarted = false;

// The start-up picture that stays up. MainTask writes it before it sets the shown flag;
// PanelTask's renderer reads it while the flag is set.
struct Picture {
  uint32_t since = 0, seconds = 0;
  int32_t left = 0, top = 0;
  const uint8_t* rec = nullptr;
} secondPicture;
std::atomic<bool> secondPictureShown{false};

bool StopNow() { return MainTaskStopRequested(); }

// The start's posts, noted for the probe once they are in.
void StartMail(int box, uintptr_t value, uint32_t retryMs) {
  if (retryMs ? PostMailRetry(box, value, retryMs) : PostMail(box, value)) NoteStartPost(box, true, value);
}
void StartPost(int queue, void* record, uint32_t retryMs) {
  PostMsgRetry(queue, record, retryMs);
  NoteStartPost(queue, false, Addr(record));
}

// Waits, polling every ms, until pred() holds; false when a stop request came first.
template <typename Pred>
bool WaitUntil(Pred pred, uint32_t ms) {
  while (!pred()) {
    if (StopNow()) return false;
    plat::Sleep(ms);
  }
  return true;
}

void SetDrawingMode0() {
  if (auto f = EngineFn<void (*)(int32_t)>(Engine.gqSetDrawingMode)) f(0);
}
void ResetDrawingMode() {
  if (auto f = EngineFn<int32_t (*)()>(Engine.gqResetDrawingMode)) f();
}
void ClearRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t colour) {
  if (auto f = EngineFn<void (*)(int32_t, int32_t, int32_t, int32_t, int32_t)>(Engine.gqClearRectangle))
    f(l, t, r, b, colour);
}
void ClearWindowWhite() {
  ClearRect(0, 0, static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_WIDTH]) - 1,
            static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_HEIGHT]) - 1, 0xFFFF);
}

// A start-up picture record: display time byte at 0, width and height at 12 and 14, picture
// data from 8 (a PicData_GQ). Null when the record is absent (offset 0) or does not fit.
const uint8_t* PictureRecord(uint32_t off) {
  ProjectMem& m = CurrentProjectMem();
  // Offset 0 is no picture: the body's first bytes are its fixed words.
  if (off == 0 || !m.Body().Has(off, 16)) return nullptr;
  const uint8_t* rec = m.BodyAt(off, 16, u"start-up picture");
  if (!rec || rec[0] == 0) return nullptr;
  uint16_t w, h;
  std::memcpy(&w, rec + 12, 2);
  std::memcpy(&h, rec + 14, 2);
  // The picture rows must lie in the project too, at the panel's bytes a pixel.
  if (!m.Body().Has(uint64_t(off) + 16, uint64_t(w) * h * PictureBytesPerPixel())) return nullptr;
  return rec;
}

void DrawPicture(const uint8_t* rec, int32_t* left, int32_t* top, bool clearFirst) {
  uint16_t w, h;
  std::memcpy(&w, rec + 12, 2);
  std::memcpy(&h, rec + 14, 2);
  *left = (static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_WIDTH]) - w) / 2;
  *top = (static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_HEIGHT]) - h) / 2;
  SetDrawingMode0();
  if (clearFirst) ClearWindowWhite();
  if (auto f = EngineFn<void (*)(int32_t, int32_t, const uint8_t*, int32_t, int32_t)>(Engine.gqDrawColorPic))
    f(*left, *top, rec + 8, 0, 0);
  ResetDrawingMode();
}

}  // namespace

void ShowStartupPicture() {
  ProjectMem& m = CurrentProjectMem();
  secondPictureShown = false;
  secondPicture = Picture{};
  bool cleared = false;
  if (const uint8_t* first = PictureRecord(m.BodyU32(kq3::body::kFirstPicture))) {
    int32_t l, t;
    DrawPicture(first, &l, &t, true);
    cleared = true;
    if (KernelServices.delay) KernelServices.delay(uint32_t(first[0]) * 1000 / 5);
  }
  if (const uint8_t* second = PictureRecord(m.BodyU32(4))) {
    DrawPicture(second, &secondPicture.left, &secondPicture.top, !cleared);
    secondPicture = {plat::GetTickCount(), second[0], secondPicture.left, secondPicture.top, second};
    secondPictureShown = true;
  }
}

namespace {

bool PictureTimeOver() {
  return secondPictureShown && plat::GetTickCount() - secondPicture.since >= secondPicture.seconds * 1000;
}

}  // namespace

int GetStartupPictureRect(PanelRect* out) {
  if (!secondPictureShown) return 0;
  uint16_t w, h;
  std::memcpy(&w, secondPicture.rec + 12, 2);
  std::memcpy(&h, secondPicture.rec + 14, 2);
  *out = {secondPicture.left, secondPicture.top, secondPicture.left + w - 1, secondPicture.top + h - 1};
  return 1;
}

void RedrawStartupPicture() {
  if (!secondPictureShown) return;
  if (auto f = EngineFn<void (*)(int32_t, int32_t, const uint8_t*, int32_t, int32_t)>(Engine.gqDrawColorPic))
    f(secondPicture.left, secondPicture.top, secondPicture.rec + 8, 0, 0);
}

void RemoveStartupPicture() {
  PanelRect r;
  if (!GetStartupPictureRect(&r)) return;
  pictureRemoval[0] = MSG_REDRAW_AREA;
  pictureRemoval[1] = static_cast<uintptr_t>(r.left);
  pictureRemoval[2] = static_cast<uintptr_t>(r.top);
  pictureRemoval[3] = static_cast<uintptr_t>(r.right);
  pictureRemoval[4] = static_cast<uintptr_t>(r.bottom);
  pictureRemoval[5] = 0;
  secondPictureShown = false;
  PostMsgRetry(PANEL_TASK_ID, pictureRemoval, 50);
}

void TickStartupPicture() {
  if (PictureTimeOver()) RemoveStartupPicture();
}

constexpr uint32_t kCountdownFont = 1;

void DrawCountdownDigits(int32_t w, int32_t h, uint32_t seconds) {
  const int32_t box[4] = {w / 2 - 18, h / 2 - 8, w / 2 + 17, h / 2 + 7};
  ClearRect(box[0], box[1], box[2], box[3], 0xFFFF);
  // "%.3u" of the seconds left, in black 8 x 12 digits centred in the box.
  const unsigned left = seconds % 1000;
  uint16_t digits[4] = {3, uint16_t(u'0' + left / 100), uint16_t(u'0' + left / 10 % 10), uint16_t(u'0' + left % 10)};
  DrawTextInRect(digits, box, kCountdownFont, 0x0000, ALIGN_CENTRE, box[2] - box[0] + 1, 1, 0xFFFF);
}

// The countdown's records of other ids are kept in order and handed on to MainTask's queue
// when the countdown ends, so no reply is lost.
bool StartDelayCountdown(uint32_t seconds) {
  if (!secondPictureShown) {
    SetDrawingMode0();
    ClearWindowWhite();
    ResetDrawingMode();
  }
  std::vector<void*> held;
  bool stopped = false;
  const int32_t w = static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_WIDTH]);
  const int32_t h = static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_HEIGHT]);
  for (int64_t counter = 2 * int64_t(seconds); counter >= 0;) {
    if (Sys8(3) && counter % 2 == 0) DrawCountdownDigits(w, h, static_cast<uint32_t>(counter / 2));
    void* r = GetMsgW();
    if (!r) continue;
    if (*static_cast<uintptr_t*>(r) == MSG_TIMER) {
      std::atomic_ref<uint8_t>(static_cast<TimeCtrlBlk*>(r)->pending).store(0, std::memory_order_release);
      --counter;
    } else {
      held.push_back(r);
    }
    if (StopNow()) {
      stopped = true;
      break;
    }
  }
  for (void* r : held) PostMsgRetry(MAIN_TASK_ID, r, 10);
  return !stopped;
}

namespace {

bool RegisterMainTimer(intptr_t periodMs) {
  mainTimer = TimeCtrlBlk{};
  mainTimer.msgId = MSG_TIMER;
  mainTimer.queue = KernelServices.msgQueues ? KernelServices.msgQueues[MAIN_TASK_ID] : nullptr;
  mainTimer.period = periodMs;
  mainTimerHandle = KernelServices.registerTimeCtrlBlk ? KernelServices.registerTimeCtrlBlk(&mainTimer) : -1;
  return mainTimerHandle >= 0;
}

}  // namespace

void RequestStorageFolder(int which) {
  if (which != 0 && which != 1) return;
  FileOpReq& r = which == 0 ? DatedDirReq : StorageDirReq;
  if (FileReqBusy(r)) return;  // still out
  WriteSysWord(which == 0 ? SW_DEFAULT_FOLDER : SW_SECOND_FOLDER, 0);
  r = FileOpReq{};
  r.msgId = MSG_FILE_REQUEST;
  r.kind = FILE_REQ_MAKE_DATED_DIR;
  r.sysWindowCode = 81;
  r.replyQueue = MAIN_TASK_ID;
  r.argNumber = static_cast<uintptr_t>(which);
  r.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
  SetFileReqStatus(r, -1);
  StartPost(FILE_OPERATION_TASK_ID, &r, 50);
}

const char16_t* DefaultFolderText() { return defaultFolder; }
void SetDefaultFolderText(const char16_t* text) {
  size_t n = 0;
  while (text && text[n] && n + 1 < std::size(defaultFolder)) {
    defaultFolder[n] = text[n];
    ++n;
  }
  defaultFolder[n] = 0;
}

namespace {

void StepLanguage() {
  const uint16_t count = RecordU8(44);
  const uint8_t start = Sys8(4);
  const uint16_t setting = ReadSysWord(SW_LANGUAGE_SETTING);
  const bool keepStored = CurrentProjectMem().retentive() && !MainTaskCfg.newData;
  auto storeStart = [&] {
    if (start < count) WriteSysWord(SW_LANGUAGE, start);
  };
  if (setting == 0) {
    if (!keepStored || ReadSysWord(SW_LANGUAGE) >= count) storeStart();
  } else if (setting <= count) {
    WriteSysWord(SW_LANGUAGE, setting - 1);
  } else {
    storeStart();
  }
}

void StepPanelSettings() {
  if (!CurrentProjectMem().retentive() || MainTaskCfg.newData) {
    WriteSysByte(2 * SW_TOUCH_SOUND, 1);
    WriteSysWord(SW_PANEL_835, 100);
    WriteSysWord(SW_PANEL_834, 20);
  } else {
    const uint16_t a = ReadSysWord(SW_PANEL_834), b = ReadSysWord(SW_PANEL_835), c = ReadSysWord(SW_PANEL_836);
    if (a > 99 || b > 100 || b <= a || c > 15) {
      WriteSysWord(SW_PANEL_835, 100);
      WriteSysWord(SW_PANEL_834, 20);
    }
  }
  // PanelTask copies the switch into its flag when it opens the start screen.
}

// The start sequence; false when a stop request ended it.
bool StartSequence() {
  ProjectMem& m = CurrentProjectMem();
  const bool retentiveArea = m.retentive();
  const bool freshArea = !retentiveArea || MainTaskCfg.newData;
  // 1. Storage folders.
  if (Sys16(220) == 0) {
    if (auto copy = MainTaskCfg.words.copyDefaultFolder) copy(defaultFolder, static_cast<int>(std::size(defaultFolder)));
    WriteSysWord(SW_DEFAULT_FOLDER, 1);
  } else {
    RequestStorageFolder(0);
    WriteSysWord(SW_SECOND_FOLDER, 0);
    if (Sys32(276) & (1u << 11)) RequestStorageFolder(1);
  }
  // 2. Handle words, run-mode flags, version text.
  ClearSysHandleWord(SW_DIALOG_BUFFER);
  ClearSysHandleWord(SW_FILE_LIST);
  RunModeFlags = 0;
  char version[10] = {'V'};
  if (const uint8_t* v = m.BodyAt(kq3::body::kDesignerVersion, 8, u"version text")) std::memcpy(version + 1, v, 8);
  WriteSysBytes(2 * SW_VERSION_TEXT, version, sizeof version);
  // 3, 4. Language and panel settings.
  StepLanguage();
  StepPanelSettings();
  // 5. String-table languages; the appearance libraries (body word at byte 160).
  const size_t imageBaseOff = PtrTable.slot[PPT_IMAGE_BASE] - PtrTable.slot[PPT_BODY];
  SetUpStringTable(m.Body(), imageBaseOff, RecordU8(44));
  SetUpProjectLibraries(m.Body(), m.BodyU32(160));
  // 6. The project glyph fonts (body word at byte 3088); the pinyin index.
  SetUpFontTable(m.Body(), m.BodyU32(3088));
  if (m.Body().U8(3105).value_or(0)) InitPinyinIndex(m.Body(), m.BodyU32(3108));
  // 7. Loggers, PLC control block, status reports, clock read.
  InitLogsForRun(freshArea ? 1 : 0, MainTaskCfg.clearOpLog ? 1 : 0);
  InitPlcCtrlRequests();
  InitSysRegReports();
  InitClockSync();
  if (StopNow()) return false;  // the wait for the PLC clock ended on the stop request
  // 8. Recipe memory.
  const bool keepRecipes = (PtrTable.slot[PPT_STARTUP_FLAGS] & STARTUP_KEEP_RECIPES) != 0;
  ClearRcpMemory((!retentiveArea || (MainTaskCfg.newData && !keepRecipes)) ? 1 : 0);
  PtrTable.slot[PPT_STARTUP_FLAGS] &= ~STARTUP_KEEP_RECIPES;
  // 9. User level or login.
  if (Sys8(5) == 0) {
    WriteSysWord(SW_USER_LEVEL, Sys8(6));
    SetUserLevel(USER_INIT, Sys8(6));
  } else {
    WriteSysWord(SW_USER_LEVEL, 0);
    loginWindowCmd = {MSG_SCR_CMD, 0, 1};
    StartPost(PANEL_TASK_ID, &loginWindowCmd, 50);
    const bool levelSet = WaitUntil(
        [] {
          TickStartupPicture();
          return ReadSysWord(SW_USER_LEVEL) != 0;
        },
        50);
    if (!levelSet) return false;
    SetUserLevel(ReadSysWord(SW_CURRENT_USER) - 1u, ReadSysWord(SW_USER_LEVEL));
  }
  // 10. Language check.
  if (ReadSysWord(SW_LANGUAGE) >= RecordU8(44)) WriteSysWord(SW_LANGUAGE, 0);
  if (Sys8(992)) ReportLanguageToPlc(ReadSysWord(SW_LANGUAGE));
  // 11, 12. The field separator of every text file; the back-light word and the started mark
  // (from here on the back-light keeps it). The header words' separator (byte 280) is read
  // where the headers are written.
  CsvSeparator = Sys8(15);
  UpdateProbeWith([](EngineProbe& p, uintptr_t c) { p.csvSeparator = static_cast<uint8_t>(c); }, CsvSeparator);
  EnableBacklightMirror();
  engineStarted = true;
  if (!MainTaskCfg.noLinks) {
    // 13. Start macro.
    if (const uint32_t off = Sys32(64)) {
      const uintptr_t base = PtrTable.slot[PPT_IMAGE_BASE];
      startMacroReq[0] = MSG_START_MACRO;
      startMacroReq[1] = base + off;
      startMacroReq[2] = 0;
      startMacroReq[3] = MAIN_TASK_ID;
      startMacroReq[4] = PtrTable.slot[PPT_SUB_MACROS];
      startMacroReq[5] = base;
      if (PostMcrRequest(startMacroReq)) {
        NoteStartPost(MACRO_TASK_ID, true, Addr(startMacroReq));
        for (;;) {
          if (StopNow()) return false;
          void* r = GetMsg(MAIN_TASK_ID);
          if (!r) {
            plat::Sleep(5);
            continue;
          }
          if (*static_cast<uintptr_t*>(r) == MSG_START_MACRO) break;
          PostMsg(MAIN_TASK_ID, r);
          plat::Sleep(5);
        }
      }
    }
    // 14-16. Clock write, condition triggers, record table.
    if (Sys8(1536)) PrepareClockWrite();
    InitCondTriggers();
    LoadRecTab(freshArea ? 1 : 0);
  }
  // 17. The cleared words of the image area at project word 22.
  if (const uint32_t n = RecordU8(49)) {
    uint8_t* area = m.ImageAt(RecordU32(88), uint64_t(n) * 4, u"cleared start-up words");
    if (!area) return false;
    std::memset(area, 0, size_t(n) * 4);
  }
  // 18. MainTask's timer.
  const bool tick100 = (PtrTable.slot[PPT_TICK100_FLAG] & 0xFF) || RecordU8(1884);
  RegisterMainTimer(tick100 ? 100 : (Sys8(386) == 2 ? 250 : 500));
  // 19. Clock words; periodic macros.
  ReadRtcTime();
  ReadRtcDate();
  if (!MainTaskCfg.noLinks) SetUpPeriodicMacros();
  // 20. The start screen.
  startScreenCmd = {MSG_SCR_CMD, Sys16(0), 0};
  StartPost(PANEL_TASK_ID, &startScreenCmd, 5);
  // 21. The second start request.
  if (!MainTaskCfg.noLinks && Sys32(80)) {
    secondStartReq[0] = MSG_SECOND_START_REQ;
    secondStartReq[1] = 0;
    secondStartReq[2] = uintptr_t{Sys16(274)};
    if (PostMsgToMacroTsk(secondStartReq)) NoteStartPost(MACRO_TASK_ID, false, Addr(secondStartReq));
  }
  return true;
}


// The link-status poll entries: offsets of 48-byte device addresses from the image base, all
// checked once at start (a table that points outside, or an address whose reply would not fit
// the poll record's data, polls nothing).
uint32_t linkPollCount = 0;
const uint8_t* linkPollTable = nullptr;

void CheckLinkPollTable() {
  ProjectMem& m = CurrentProjectMem();
  linkPollCount = 0;
  linkPollTable = nullptr;
  const uint32_t n = RecordU32(216);
  if (n == 0) return;
  const uint64_t baseOff = PtrTable.slot[PPT_IMAGE_BASE] - PtrTable.slot[PPT_BODY];
  const uint64_t tableOff = baseOff + RecordU32(220);
  bool ok = m.Body().Has(tableOff, uint64_t(n) * 4);
  for (uint32_t i = 0; ok && i < n; ++i) {
    const uint64_t at = baseOff + *m.Body().U32(tableOff + 4 * i);
    ok = m.Body().Has(at, 48) && 2 * size_t(*m.Body().U16(at + dad::kCount)) <= REQ_INLINE_DATA;
  }
  if (!ok) {
    WriteEngineRunLog(u"The link-status poll table lies outside the project or names more than a poll holds: no link is polled.");
    return;
  }
  linkPollTable = m.Body().data() + tableOff;
  linkPollCount = n;
}

// What MainTask's tick and dispatcher ask of the start-up's own state, installed for those
// values only; the others wait for the subsystems that own them.
intptr_t CoreMainSeam(MainSeam which, void* rec, intptr_t a, intptr_t) {
  switch (which) {
    case MS_REQUEST_STORAGE_FOLDER:
      RequestStorageFolder(0);
      if (Sys32(276) & (1u << 11)) RequestStorageFolder(1);
      return 0;
    case MS_SET_DEFAULT_FOLDER:
      if (auto set = MainTaskCfg.words.setDefaultFolder) set(defaultFolder);
      return 0;
    case MS_OP_TIME_ENABLED: {
      const auto* op = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_OP_LOG_SETTINGS]);
      return RecordU8(47) && op && (op[30] & 0x02) ? 1 : 0;
    }
    case MS_LINK_POLL_COUNT:
      return linkPollCount;
    case MS_LINK_POLL_OFFSET: {
      if (!linkPollTable || a < 0 || uint64_t(a) >= linkPollCount) return 0;
      uint32_t off;
      std::memcpy(&off, linkPollTable + 4 * a, 4);
      return off;
    }
    case MS_LINK_OF_REQUEST: {
      const auto* m = static_cast<const uintptr_t*>(rec);
      const auto* desc = m ? reinterpret_cast<const uint8_t*>(m[1]) : nullptr;
      return desc ? desc[2] : 0;
    }
    default:
      return 0;
  }
}

}  // namespace

bool RunStartSteps() {
  // 13, 14. The DLL task's start mail and its answer.
  engineServices = {&PtrTable, &RunModeFlags, PostMsgRetry};
  dllStartMail = {MSG_START, &PtrTable, &engineServices};
  StartMail(DLL_TASK_ID, Addr(&dllStartMail), 50);
  uintptr_t answer = 0;
  while (answer == 0) {
    if (StopNow()) return false;
    uint8_t status = KN_PEND_NULL;
    MsgQueueBlk* box = KernelServices.mailBoxes ? KernelServices.mailBoxes[MAIN_TASK_ID] : nullptr;
    // Waited in short slices so that a stop request still ends MainTask.
    answer = box && KernelServices.pendMail ? KernelServices.pendMail(box, 100, &status) : 0;
    if (status == KN_PEND_TIMEOUT) continue;
    if (status != KN_PEND_TAKEN) {
      plat::MessageBox(nullptr, u"Failed to get a mail.", u"GetMailW", plat::MB_ICONSTOP);
      plat::Sleep(50);
    } else if (answer == 0) {
      plat::Sleep(50);
    }
  }
  UpdateProbeWith([](EngineProbe& p, uintptr_t v) {
    p.dllAnswer = v;
    p.stage = MainTaskStage::kDllAnswered;
  }, answer);
  // 15. The DLL task has answered; the data sets.
  WriteSysWord(SW_DLL_ANSWERED, 1);
  InitDataSetTable();
  // 16. Mail settings.
  if (MailSettingsMark() == mailset::kMarkConfigured)
    LoadMailSettings();
  else if (MailSettingsMark() != mailset::kMarkDefaults)
    ResetMailSettings();
  // 17. Start-up flags, system word 315, input rings.
  PtrTable.slot[PPT_STARTUP_FLAGS] &= (uintptr_t{1} << PPT_STARTUP_FLAGS_SHIFT) - 1;
  WriteSysWord(SW_START_315, ReadSysWord(SW_START_315) | 1);
  SetEngineRunning(true);
  if (auto f = EngineFn<int (*)()>(Engine.knResetKbdInput)) f();
  if (auto f = EngineFn<int (*)(int)>(Engine.knEnableKbdInput)) f(1);
  if (auto f = EngineFn<int (*)()>(Engine.knResetTsInput)) f();
  // 18. PanelTask's start mail, once.
  panelStartMail = {MSG_START, nullptr};
  StartMail(PANEL_TASK_ID, Addr(&panelStartMail), 0);
  // 19, 20. The links.
  if (!BuildLinkRuntimes()) {
    const std::u16string text = u"Error - " + CurrentProjectMem().Why();
    WriteEngineRunLog(text.c_str());
    plat::MessageBox(nullptr, text, u"MainTask", plat::MB_ICONSTOP);
    UpdateProbeWith([](EngineProbe& p, uintptr_t) { p.stage = MainTaskStage::kFailed; }, 0);
    return false;
  }
  UpdateProbeWith([](EngineProbe& p, uintptr_t n) {
    p.projectPtrTable = &PtrTable;
    p.linkCount = n;
  }, EngineLinkCount);
  if (!MainTaskCfg.noLinks)
    for (size_t i = 0; i < EngineLinkCount; ++i) {
      linkStartMails[i] = {MSG_START, PtrTable.Link(i)};
      StartMail(LINK_TASK_ID_BASE + static_cast<int>(i), Addr(&linkStartMails[i]), 30);
    }
  // 21. FileOperationTask, DialogTask, SoundTask.
  ResetDataSrc();
  dataSrcServices = {MSG_START,
                     Addr(&Ucs2ToCharPassThru),
                     Addr(&GetDataSrcDefSize),
                     Addr(&GetDataSrcDef),
                     Addr(&SelectDataSrcRecs),
                     Addr(&ReadDataSrcRecs),
                     Addr(&WriteDataSrcRecs),
                     Addr(&SetFileOpStatus),
                     Addr(&FindDlIndxById),
                     Addr(&FindRcpIndxById)};
  StartMail(FILE_OPERATION_TASK_ID, Addr(&dataSrcServices), 50);
  dialogStartMail = {MSG_START, &PtrTable};
  StartMail(DIALOG_TASK_ID, Addr(&dialogStartMail), 50);
  if (RecordU32(208)) {
    soundStartMail = {MSG_START, &PtrTable};
    StartMail(SOUND_TASK_ID, Addr(&soundStartMail), 50);
  }
  // 22. The screen window.
  auto* ready = reinterpret_cast<uint8_t*>(Engine.windowReady);
  if (ready && !WaitUntil([ready] { return std::atomic_ref<uint8_t>(*ready).load(std::memory_order_acquire) != 0; }, 10))
    return false;
  // 23, 24. Start-up picture and start delay.
  ShowStartupPicture();
  if (const uint8_t n = Sys8(2)) {
    if (RegisterMainTimer(500)) {
      const bool done = StartDelayCountdown(n);
      if (KernelServices.unregisterTimeCtrlBlk) KernelServices.unregisterTimeCtrlBlk(mainTimerHandle);
      if (!done) return false;
    }
  }
  // 25. Double-byte tables; the barcode and QR tables.
  {
    const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
    const kq3::LeView all = CurrentProjectMem().Body();
    const kq3::LeView image = all.From(static_cast<size_t>(base - all.data()));
    if (RecordU32(192) & 1) InitDbcsTables(image, RecordU32(1876), RecordU32(1880));
    SetUpBarcodeTables(image, RecordU32(192), RecordU32(1908));
    SetUpQrTables(image, RecordU32(192), RecordU32(1912));
    SetUpRadarTables(all);
  }
  // 26. The start sequence; the tick asks the start-up's state through the main seam.
  CheckLinkPollTable();
  for (MainSeam v : {MS_REQUEST_STORAGE_FOLDER, MS_SET_DEFAULT_FOLDER,
                     MS_OP_TIME_ENABLED, MS_LINK_POLL_COUNT, MS_LINK_POLL_OFFSET, MS_LINK_OF_REQUEST})
    SetMainSeam(v, CoreMainSeam);
  InstallPlcCtrlSeams();
  InstallCondTriggerSeams();
  InstallMainCommandSeams();
  return StartSequence();
}
