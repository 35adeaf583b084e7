/*
 * Carries out the function key actions that need a request record, a block edit or a system
 * window, each called with the key's configuration bytes or values taken from them. Recipe row
 * keys edit a scratch copy of the block, write it back, then announce the change. Sound and media
 * keys fill one static record each and hand it on; the sound record must be idle before it is
 * refilled, while the media record is blanked for each request. Popup keys put their parameters in
 * system words first and open the screen last. The focus step goes through replaceable function
 * pointers.
 */
#include "engine/special/funckey/fk_actions.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/logging/alarm_notify.h"
#include "engine/logging/alarm_scan.h"
#include "engine/logging/file_action.h"
#include "engine/logging/file_op.h"
#include "engine/objects/choice_objects.h"
#include "engine/objects/numeric_entry.h"
#include "engine/special/alarm_ack.h"
#include "engine/special/file_stamp.h"
#include "engine/special/funckey/fk_file.h"
#include "kernel_services.h"
#include "msg_id.h"

namespace {

constexpr uint16_t kNoEntry = 0xFFFF;
// Several offsets overlap, since each key code reads the same bytes its own way. The popup's mode
// byte 0x28 and length byte 0x29, and the media option 0x29 and format 0x2a, all lie inside the
// 32-bit parameter 1 at 0x28.
constexpr size_t kParam1 = 0x28, kConfirm = 0x24, kPopupChars = 0x29, kPopupMode = 0x28, kMediaFormat = 0x2a,
                 kMediaOption = 0x29, kText = 0x2c, kParam2 = 0x50;
constexpr size_t kPopupCharWords[3] = {0x2e, 0x30, 0x32};
constexpr size_t kPopupCharRoom = 4;  // bytes 312-315
// Sound table: project record words 52 (count) and 53 (offset), 12-byte entries.
constexpr size_t kSoundCountWord = 52, kSoundTableWord = 53, kSoundEntry = 12;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// The inFlight field guards this record: PostSoundRequestById leaves a record in flight untouched
// and clears the mark itself only when its post fails.
PlaySoundMsg gSound{MSG_PLAY_SOUND, 0, nullptr, 0, 0, 0, 0};
alignas(uintptr_t) uintptr_t gStopSound[2] = {MSG_STOP_SOUND, 0};
alignas(uintptr_t) uintptr_t gIndexChanged[2] = {MSG_RCP_INDEX_CHANGED, 0};
MediaReqRec gMedia{};

// Copied byte by byte because a configuration offset need not be aligned for a direct 16-bit read.
uint16_t U16(const uint8_t* p, size_t at) {
  uint16_t v;
  std::memcpy(&v, p + at, 2);
  return v;
}
uint32_t U32(const uint8_t* p, size_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}

// Null covers no screen, no object list, the 0xFFFF index and an index past the list, so callers
// need only one test.
ObjEntry* CurrentObj(uint16_t index) {
  ScrRec* r = GetCurrentScr();
  if (!r || !r->objs || index == kNoEntry || index >= r->objCount) return nullptr;
  return &r->objs[index];
}

// ---- Recipe rows -------------------------------------------------------------------------------------
// Moves rows [from, to) of the work buffer down by one.
void MoveDown(uint16_t* w, size_t stride, size_t from, size_t to) {
  // With from 1 and to 4, rows 1-3 land on rows 2-4 and the old row 4 is lost. The ranges overlap,
  // so memmove is required. The stride counts 16-bit words, hence the factor 2 for bytes.
  if (to > from) std::memmove(w + (from + 1) * stride, w + from * stride, (to - from) * stride * 2);
}
void ZeroRow(uint16_t* w, size_t stride, size_t row) { std::memset(w + row * stride, 0, stride * 2); }
void SwapRows(uint16_t* w, size_t stride, size_t a, size_t b) {
  std::swap_ranges(w + a * stride, w + (a + 1) * stride, w + b * stride);
}

// The new selection, or s when it stays.
int32_t RowEdit(uint8_t code, uint16_t* w, size_t R, int32_t s, int32_t n) {
  // The caller guarantees 0 <= s < n; otherwise the unsigned row arithmetic below would wrap or
  // leave the buffer.
  const auto us = size_t(s), un = size_t(n);
  switch (code) {
    case FK_ROW_DELETE:
      // With n = 5 and s = 1, three rows (2-4) move up onto 1-3 and row 4 is cleared. On the last
      // row the count is 0 and only the clearing remains.
      std::memmove(w + us * R, w + (us + 1) * R, (un - us - 1) * R * 2);
      ZeroRow(w, R, un - 1);
      return s;
    case FK_ROW_INSERT:
      // The table has a fixed number of rows, so the last one drops out to make room. Inserting on
      // the last row just clears it.
      MoveDown(w, R, us, un - 1);
      ZeroRow(w, R, us);
      return s;
    case FK_ROW_INSERT_BELOW:
      // The last row has nothing below it, so the table and the selection stay as they are.
      if (s >= n - 1) return s;
      MoveDown(w, R, us + 1, un - 1);
      ZeroRow(w, R, us + 1);
      return s + 1;
    case FK_ROW_UP:
      if (s <= 0) return s;
      SwapRows(w, R, us - 1, us);
      return s - 1;
    case FK_ROW_DOWN:
      if (s >= n - 1) return s;
      SwapRows(w, R, us, us + 1);
      return s + 1;
    case FK_ROW_DUPLICATE:
      if (s >= n - 1) return s;
      // With n = 5 and s = 1, rows 2-3 move to 3-4, the old row 4 is lost, row 1 is copied into
      // row 2 and the selection becomes 2.
      MoveDown(w, R, us + 1, un - 1);
      std::memcpy(w + (us + 1) * R, w + us * R, R * 2);
      return s + 1;
    default:
      return s;
  }
}

// ---- Media -------------------------------------------------------------------------------------------
int CallMedia(const uint8_t* cfg, const char16_t* ext, uint32_t format, uint32_t option, uintptr_t mode) {
  // Blanked first so that no name or option of an earlier request remains in the shared record.
  gMedia = MediaReqRec{};
  gMedia.param = U32(cfg, kParam1);
  gMedia.format = format;
  gMedia.option = option;
  char16_t name[MEDIA_NAME_CHARS] = {};
  FkConfiguredName(U32(cfg, kText), name, std::size(name));
  // Format 0 puts the 14-character stamp between the configured name and the extension. If the
  // result does not fit, the request still goes out, with an empty name.
  if (!ChangeFileExtension(name, gMedia.name, std::size(gMedia.name), ext, 0)) gMedia.name[0] = 0;
  return CallShellMedia(MEDIA_REQ_CAPTURE, &gMedia, &gMedia.format, mode);
}

}  // namespace

// ---- Recipe rows -------------------------------------------------------------------------------------
void RecipeTableRowOp(uint8_t code, uint16_t objIndex) {
  ObjEntry* o = CurrentObj(objIndex);
  if (!o || o->type != OBJ_RECIPE_TABLE || !o->config || !o->state) return;
  RcpTableSel sel;
  if (!GetRowSelection_RecipeTable(o->config, o->state, &sel) || !sel.selected || !sel.editIndex || !sel.selFlag)
    return;
  // Rows must not move while a cell is being edited, and without a selected row there is nothing
  // to act on.
  if (*sel.editIndex != -1 || !*sel.selFlag) return;
  const uint8_t b = o->config[rcptblcfg::kBlock];
  RcpBlock* k = b < RCP_BLOCKS ? &RcpBlocks().block[b] : nullptr;
  if (!k || !k->buf || !k->width || !k->records || !KernelServices.getMem) return;
  // The configured row count stays inside the block.
  const auto n = int32_t(std::min<uint32_t>(U16(o->config, rcptblcfg::kRows), k->records));
  // The width counts 16-bit words: 10 rows of 8 words take 160 bytes.
  const size_t R = k->width, bytes = size_t(n) * R * 2;
  auto* work = n > 0 ? static_cast<uint16_t*>(KernelServices.getMem(bytes)) : nullptr;
  if (!work) return;
  const int32_t s = *sel.selected;
  int32_t next = s;
  // A selection outside the configured rows leaves the block alone, but the scratch memory is
  // still freed and the change notice still sent.
  if (s >= 0 && s < n) {
    // All shifting happens in the scratch copy, so the block receives only finished rows, not the
    // intermediate moves.
    std::memcpy(work, k->buf, bytes);
    next = RowEdit(code, work, R, s, n);
    std::memcpy(k->buf, work, bytes);
  }
  if (next != s) {
    *sel.selected = next;
    // The table's selection, the block's current record and the system word of this block must
    // name the same row, so all three are set before the index message is posted.
    k->curRecord = uint16_t(next);
    WriteSysWord(SW_RCP_CUR_REC + b, uint16_t(next));
    PostMsg(MAIN_TASK_ID, gIndexChanged);
  }
  if (KernelServices.freeMem) KernelServices.freeMem(work);
  static RcpChangeMsg notice{};
  // Static, so the record outlives this call; it is reset to its defaults before each use.
  notice = RcpChangeMsg{};
  notice.msgId = MSG_RCP_CHANGED;
  notice.block = o->config[rcptblcfg::kNoticeBlock];
  notice.count = 0xFFFF;
  notice.record = 65535;
  notice.firstWord = 0xFFFFFFFFu;
  BroadcastRcpChange(&notice);
}

// ---- Alarms ------------------------------------------------------------------------------------------
void AckAlarmsByKey(ScrRec* r, uint32_t param1) {
  if (param1 == 0) {
    uint8_t kind = 0;
    const uint8_t* def = nullptr;
    // Level 0 goes with one alarm, so both its kind and its definition are needed. The level form
    // below passes no definition.
    if (GetSelectedAlarm_AlarmDisplay(r, &kind, &def) && def) PostAckAlarmsReq(0, kind, def);
  } else if (param1 <= 8) {
    PostAckAlarmsReq(uint8_t(param1), ACK_KIND_BY_LEVEL, nullptr);
  }
}

// ---- Popups ------------------------------------------------------------------------------------------
int OpenSysPopupWithParams(const uint8_t* cfg) {
  const uint8_t code = cfg[fkcfg::kCode];
  // These system bytes and words are reset first, so nothing a previous popup left there applies
  // to this one.
  WriteSysByte(SB_POPUP_1714, 0);
  WriteSysByte(SB_POPUP_1796, 0);
  WriteSysWord(SW_POPUP_CONFIRM, 0);
  for (size_t i = 0; i < 3; ++i) WriteSysByte(SB_POPUP_CHARS + i, cfg[kPopupCharWords[i]]);
  // The configured length may be 0 or far past the three characters: the NUL stays in 312-315.
  const size_t nul = std::min<size_t>(cfg[kPopupChars] ? cfg[kPopupChars] - 1u : 0u, kPopupCharRoom - 1);
  // The length counts the NUL: 3 puts it at offset 2 and keeps two characters, 0 gives an empty
  // text, and 200 is held to offset 3, byte 315.
  WriteSysByte(SB_POPUP_CHARS + nul, 0);
  if (cfg[kConfirm]) WriteSysWord(SW_POPUP_CONFIRM, 1);
  uint16_t scr = SCR_SYS_POPUP_8006;
  // Both codes open screen 8006 in mode 9. Code 128 passes its configured byte as the parameter,
  // code 129 the fixed 30.
  if (code == 128 || code == 129) {
    WriteSysWord(SW_POPUP_MODE, 9);
    WriteSysWord(SW_POPUP_PARAM, code == 128 ? cfg[kPopupMode] : 30);
    WriteSysWord(SW_POPUP_FORMAT, code == 128 ? 0x0510 : 0x1510);
  } else {
    const uint8_t mode = cfg[kPopupMode];
    WriteSysWord(SW_POPUP_MODE, mode == 1 ? 1 : 0);
    // Code 77 with mode 1 gives 592, and code 91 with mode 2 gives 880. Mode 0 gives 64 for either
    // code.
    WriteSysWord(SW_POPUP_FORMAT, mode == 0 ? 64 : mode == 1 ? (code == 77 ? 592 : 848) : (code == 77 ? 624 : 880));
    if (code == 77) scr = SCR_SYS_POPUP_8019;
  }
  const ScrOpenRec zero{};
  // Opened last, when all its parameters are already in the system area.
  return DoScrOperation(6, scr, 0, &zero, -1, -1, 0);
}

// ---- Sound -------------------------------------------------------------------------------------------
PlaySoundMsg& FkSoundRecord() { return gSound; }

void PostSoundRequestById(uint16_t id, uint32_t repeat, uint32_t param) {
  std::atomic_ref<uintptr_t> busy(gSound.inFlight);
  // The acquire load keeps the refilling below from moving ahead of this check. A repeat of 0 asks
  // for no playing.
  if (repeat == 0 || busy.load(std::memory_order_acquire)) return;
  const uint32_t count = ProjectRecord[kSoundCountWord], table = ProjectRecord[kSoundTableWord];
  for (uint32_t i = 0; i < count; ++i) {
    // The offset is computed in 64 bits: a table at 0xFFFFFFF0 plus 24 would wrap to 8 in 32 bits
    // and pass for a valid place. An entry outside the project ends the search.
    const uint8_t* e = ProjectAt(uint64_t(table) + uint64_t(i) * kSoundEntry, kSoundEntry);
    if (!e) return;
    if (U16(e, 0) != id) continue;
    const auto size = static_cast<int32_t>(U32(e, 4));
    // Read as signed, so a size of 0x80000000 or more counts as negative and is refused along with
    // 0.
    if (size <= 0) return;
    // Data that leave the project image are never handed to the player.
    const uint8_t* data = ProjectAt(U32(e, 8), uint32_t(size));
    if (!data) return;
    gSound.msgId = MSG_PLAY_SOUND;
    gSound.arg1 = U16(e, 2);
    gSound.sound = data;
    gSound.size = uint32_t(size);
    gSound.plays = static_cast<int32_t>(repeat);
    gSound.pause = static_cast<int32_t>(param);
    // Marked before the post: set afterwards, it could overwrite a clear made by the receiving
    // side and leave the record busy. The release order makes the filled fields visible first.
    busy.store(1, std::memory_order_release);
    // A request that was not queued has no receiver to finish it, so the mark is taken back here.
    if (!TryPostQueue(SOUND_TASK_ID, &gSound)) busy.store(0, std::memory_order_release);
    return;
  }
}


void PlaySoundByKey(const uint8_t* cfg) {
  // A parameter of 0 plays once and 9 plays ten times; from 10 on the repeat is 0xFFFFFFFF, which
  // the record holds as -1. The value is never 0, so the request is not dropped for its repeat.
  const uint32_t p2 = U32(cfg, kParam2);
  PostSoundRequestById(uint16_t(U32(cfg, kParam1)), p2 <= 9 ? p2 + 1 : kAllOnes, U32(cfg, kText));
}

// Needs no busy mark, because the record's contents never change.
int StopSoundByKey() { return TryPostQueue(SOUND_TASK_ID, gStopSound) ? 1 : 0; }

// ---- Media -------------------------------------------------------------------------------------------
MediaReqRec& FkMediaRecord() { return gMedia; }

int SaveScreenImage(const uint8_t* cfg, uint8_t*) {
  // Any nonzero byte selects ".jpg", and the byte itself is passed on as the format.
  const uint8_t jpg = cfg[kMediaFormat];
  return CallMedia(cfg, jpg ? u".jpg" : u".bmp", jpg, cfg[kMediaOption] & 1u, MEDIA_MODE_IMAGE);
}

int RecordScreenVideo(const uint8_t* cfg, uint8_t*) { return CallMedia(cfg, u".avi", 2, 0, MEDIA_MODE_VIDEO); }

int MediaRequestParam(uint8_t param) {
  gMedia = MediaReqRec{};
  gMedia.param = param;
  return CallShellMedia(MEDIA_REQ_CAPTURE, &gMedia, nullptr, MEDIA_MODE_PARAM);
}

int CaptureAndSendScreen(ScrRec* r) {
  // Skipped while a file action is capturing the screen: the file task still reads the buffer.
  if (FileReqBusy(FuncKeyFileReq())) return 0;
  // The capture frees the previous buffer, which is why the busy test must come first. The result
  // is 1 whatever the shell answers, even when no buffer could be had.
  uint16_t* buf = CaptureScreenToBuffer();
  CallShellMedia(MEDIA_REQ_SEND_SCREEN, r ? r->config : nullptr, buf, MEDIA_MODE_SEND);
  return 1;
}

// ---- System windows ----------------------------------------------------------------------------------
int OpenSysScreen8042() { return DoScrOperation(2, 8042, 0, nullptr, -1, -1, 0); }
int OpenSysScreen8056() { return DoScrOperation(2, 8056, 0, nullptr, -1, -1, 0); }

// ---- Focus -------------------------------------------------------------------------------------------
namespace {
void StepList(const uint8_t* cfg, uint8_t* state, int direction) { WriteState_OptionList(cfg, state, direction); }
void StepEntry(const uint8_t* cfg, uint8_t* state, int direction) {
  StepDeviceValue(cfg, state, direction < 0 ? 1 : 0, 1, 1);
}
// Neither pointer is ever null, since SetFocusStep puts the default back for null.
// StepFocusedObject therefore calls them unchecked.
FocusStepFn gStepList = StepList, gStepEntry = StepEntry;
}  // namespace

void SetFocusStep(uint16_t type, FocusStepFn fn) {
  if (type == OBJ_OPTION_LIST) gStepList = fn ? fn : StepList;
  if (type == OBJ_NUMERIC_ENTRY) gStepEntry = fn ? fn : StepEntry;
}

void StepFocusedObject(int direction) {
  ScrRec* r = GetCurrentScr();
  if (!r) return;
  // A screen without a focused object gives index 0xFFFF or one past the list, which comes back as
  // null.
  ObjEntry* o = CurrentObj(r->focus);
  if (!o || !o->config || !o->state) return;
  if (o->type == OBJ_OPTION_LIST)
    gStepList(o->config, o->state, direction);
  else if (o->type == OBJ_NUMERIC_ENTRY)
    gStepEntry(o->config, o->state, direction);
}
