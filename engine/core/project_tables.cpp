// MainTask start-up steps 2-11: ProjectPtrTable, the local memory areas, the retentive
// settings, the initial system words and the graphics set-up.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/main_task.h"
#include "engine/core/neighbours.h"
#include "engine/core/engine_locks.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/text/builtin_fonts.h"
#include "engine/text/glyph_tables.h"
#include "engine/text/project_libraries.h"
#include "engine/text/string_table.h"
#include "engine/text/panel_time_clock.h"
#include "gq_records.h"

// Goes to 0 while a start drops the old tables and gets its new value, capped at MAX_PLC_LINKS,
// after the project record is copied.
std::atomic<size_t> EngineLinkCount{0};

namespace {

// Body words and bytes read at start (byte offsets).
constexpr size_t kBwSecondPicture = 4, kBwScreens = 20, kBwSysScreens = 24, kBwGlyphs = 32, kBwTextPatterns = 44,
                 kBwPoolOffset = 3048, kBwPoolSize = 3052;
// Project record fields (byte offsets).
constexpr size_t kRecArea127 = 40, kRecLockCounts = 45, kRecClearCount = 49, kRecSysSettings = 52,
                 kRecLinkConfigs = 56, kRecRcp = 60, kRecDlDefs = 64, kRecOpLog = 68, kRecAlarms = 72,
                 kRecSubMacros = 76, kRecArea20 = 80, kRecArea21 = 84, kRecClearArea = 88, kRecE6Size = 184,
                 kRecE6Offset = 188, kRecArea51 = 204, kRecRecTable = 1848, kRecPoolTableWords = 1856;
// SysSettings: the memory-area words.
constexpr size_t kSsArea0Words = 0x884, kSsArea1Words = 0x888, kSsSysWords = 0x88C, kSsIndex16 = 0x88E,
                 kSsArea0 = 0x890, kSsArea1 = 0x894, kSsSysArea = 0x898, kSsIndex16At = 0x89C,
                 kSsIndex32 = 0x8A0, kSsIndex32At = 0x8A4, kSsUserTable = 0x8A8, kSsMail = 0x8B0;
constexpr size_t kSsUserFlags = 1656, kSsSetupValues = 1660, kSsSetupText = 1700, kSsUsers = 1724;
// The user bytes go to offset 176 of UserTableBlock, so that block must hold at least 176 + 320 =
// 496 bytes.
constexpr size_t kSetupTextBytes = 24, kInitialUserBytes = 320;

// A null pointer becomes 0, the value that marks a slot as absent throughout the table.
uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

uintptr_t* pathTable = nullptr;
uint32_t pathSlots = 0;
// Both structures have static storage because their addresses are handed to the graphics library,
// and they stay valid after StepGraphics returns.
InitGlibData glibData{};
SetUp4DisplayingText textSetup{};

// A pointer slot from a body word (an offset from the body).
bool BodySlot(ProjectMem& m, size_t slot, size_t bodyWord, size_t n, const char16_t* what) {
  // With n = 0 just the start of the table is checked. On failure the slot becomes 0 and the
  // reason stays in m, which is why callers may ignore the result and test m.ok() after a group of
  // slots.
  uint8_t* p = m.BodyAt(m.BodyU32(bodyWord), n, what);
  PtrTable.slot[slot] = Addr(p);
  return p != nullptr;
}

// A pointer slot from a project-record word (an offset from the image base).
bool BaseSlot(ProjectMem& m, uint8_t* body, size_t slot, size_t recOff, size_t n, const char16_t* what) {
  // Needs PPT_IMAGE_BASE to be set already. If the image base lies 0x400 into the body and the
  // record word is 0x80, the area is checked at body offset 0x480.
  const uint64_t base = PtrTable.slot[PPT_IMAGE_BASE] - Addr(body);
  uint8_t* p = m.BodyAt(base + RecordU32(recOff), n, what);
  PtrTable.slot[slot] = Addr(p);
  return p != nullptr;
}

// Counted area: `count` cells of `cell` bytes; slot gets the address, lastSlot count - 1.
void CountedArea(ProjectMem& m, size_t slot, size_t lastSlot, uint32_t off, uint32_t count, size_t cell,
                 bool placed, const char16_t* what) {
  // A count of 0 is a valid way to have no area and records no failure. 100 cells of 2 bytes are
  // checked as 200 bytes and give a last index of 99.
  uint8_t* p = count == 0 ? nullptr
                          : (placed ? m.PlacedAt(off, uint64_t(count) * cell, what)
                                    : m.ImageAt(off, uint64_t(count) * cell, what));
  PtrTable.slot[slot] = Addr(p);
  // A last index of 0 stands for one cell as well as for none, so users must test the address slot
  // first.
  PtrTable.slot[lastSlot] = p ? count - 1 : 0;
}

// Runs after BindSysArea, because it reads and writes system words. With new data the project's
// defaults are written to the system words and to both blocks, then to their retentive copies;
// otherwise the blocks are loaded from those copies. A null copy pointer means that the project
// keeps none.
void StepRetentiveSettings(ProjectMem& m) {
  uint8_t* userNv = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_USER_TABLE_NV]);
  uint8_t* mailNv = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_MAIL_SETTINGS_NV]);
  const auto* ss = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]);
  if (MainTaskCfg.newData) {
    // System words are addressed by byte here, hence twice the word number: word 10 starts at byte
    // 20.
    WriteSysBytes(2 * SW_SETUP_VALUES, ss + kSsSetupValues, 40);
    WriteSysBytes(2 * SW_SETUP_TEXT, ss + kSsSetupText, kSetupTextBytes);
    const uint16_t opt = ReadSysWord(SW_USER_OPTION);
    // Bit 0 alone follows the project's flag and the other bits survive: 0x0006 becomes 0x0007
    // with the flag set, and 0x0007 becomes 0x0006 without it.
    WriteSysWord(SW_USER_OPTION, (Sys8(kSsUserFlags) & 0x02) ? uint16_t(opt | 1) : uint16_t(opt & ~1u));
    std::memset(UserTableBlock, 0, sizeof UserTableBlock);
    std::memset(UserTableBlock + 144, 1, 8);
    std::memcpy(UserTableBlock + 176, ss + kSsUsers, kInitialUserBytes);
    if (userNv) std::memcpy(userNv, UserTableBlock, sizeof UserTableBlock);
    std::memset(MailSettingsBlock, 0, sizeof MailSettingsBlock);
    if (mailNv) std::memcpy(mailNv, MailSettingsBlock, sizeof MailSettingsBlock);
    WriteSysWord(SW_CLEARED_251, 0);
    // Comes last in this branch so that the saved range already holds the defaults and the copies
    // of both blocks.
    if (auto save = MainTaskCfg.words.saveNvData) save(0, m.nvSize());
  } else {
    if (userNv && (Sys8(kSsUserFlags) & 0x20)) std::memcpy(UserTableBlock, userNv, sizeof UserTableBlock);
    if (mailNv) std::memcpy(MailSettingsBlock, mailNv, sizeof MailSettingsBlock);
  }
  uint8_t text[kSetupTextBytes];
  ReadSysBytes(2 * SW_SETUP_TEXT, text, sizeof text);
  // Applies to a start without new data as well: a retained text that differs from the project's
  // is replaced. The comparison avoids a write when they agree.
  if (std::memcmp(text, ss + kSsSetupText, sizeof text) != 0) WriteSysBytes(2 * SW_SETUP_TEXT, ss + kSsSetupText, sizeof text);
}

void StepGraphics(ProjectMem& m, uint8_t* body, const uint8_t* modelInfo) {
  uint32_t w, h;
  std::memcpy(&w, modelInfo + kq3::mi::kWidth, 4);
  std::memcpy(&h, modelInfo + kq3::mi::kHeight, 4);
  glibData = InitGlibData{};
  const uint8_t* glyphs[3];
  for (size_t i = 0; i < 3; ++i) glyphs[i] = m.BodyAt(m.BodyU32(kBwGlyphs + 4 * i), 0, u"built-in font");
  glibData.glyphs0 = glyphs[0];
  glibData.glyphs1 = glyphs[1];
  glibData.glyphs2 = glyphs[2];
  glibData.glyphWidths = kBuiltinFontWidths;
  glibData.glyphHeights = kBuiltinFontHeights;
  glibData.screenWidth = static_cast<int32_t>(w);
  // Orientation 2 gives a square as high as it is wide: 480 by 272 is passed on as 480 by 480.
  glibData.screenHeight = static_cast<int32_t>(modelInfo[kq3::mi::kOrientation] == 2 ? w : h);
  // A font offset outside the body has left a null pointer above, which must not reach the
  // library.
  if (!m.ok()) return;
  if (auto init = EngineFn<void (*)(const InitGlibData*)>(Engine.gqInitGlib)) init(&glibData);

  // The pattern tables come without sizes: each is bounded by the end of the body.
  textSetup = SetUp4DisplayingText{};
  // Bytes from a table's start to the end of the body, or 0 for an absent table. In a body of
  // 10000 bytes, a table at 9000 has 1000 bytes left, which makes 250 four-byte entries or 500
  // two-byte ones. These are upper bounds, not true counts, since other data may follow a table.
  auto rest = [&](uintptr_t p) { return p ? m.Body().size() - (p - Addr(body)) : 0; };
  textSetup.patternTable = reinterpret_cast<const int32_t*>(PtrTable.slot[PPT_TEXT_PATTERNS]);
  textSetup.patternPool = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_TEXT_PATTERNS + 1]);
  textSetup.codePageTable = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_TEXT_PATTERNS + 2]);
  textSetup.indexTable = reinterpret_cast<const uint16_t*>(PtrTable.slot[PPT_TEXT_PATTERNS + 3]);
  textSetup.usePatternsForAscii = modelInfo[kq3::mi::kModelType] == 255 ? 0 : 1;
  textSetup.kept = modelInfo[kq3::mi::kModelType] == 255 ? Addr(m.BodyAt(m.BodyU32(3092), 0, u"desktop table")) : 0;
  textSetup.patternCount = rest(PtrTable.slot[PPT_TEXT_PATTERNS]) / 4;
  textSetup.poolBytes = rest(PtrTable.slot[PPT_TEXT_PATTERNS + 1]);
  textSetup.codePageCount = rest(PtrTable.slot[PPT_TEXT_PATTERNS + 2]) / 4;
  textSetup.indexCount = rest(PtrTable.slot[PPT_TEXT_PATTERNS + 3]) / 2;
  // The lookup for model type 255 above can fail too, so this is tested again before the tables
  // are handed out.
  if (!m.ok()) return;
  if (auto set = EngineFn<void (*)(const SetUp4DisplayingText*)>(Engine.gqSetTtPtrn)) set(&textSetup);
  SetTextPatternTables(&textSetup);
  uint32_t depth;
  std::memcpy(&depth, modelInfo + kq3::mi::kColorDepth, 4);
  SetPictureDepth(depth);
}

}  // namespace

// Gives false with the first reason in *error, which must not be null. Slots set before the
// failure stay set, so the tables may be used only after true. The step order matters: the record
// is copied before its words are read, the system area is bound before system words are written,
// and the pool is initialised before memory is taken from it.
bool BuildProjectTables(std::u16string* error) {
  ProjectMem& m = CurrentProjectMem();
  error->clear();
  // The old slots and the system area binding go before Open, so that a refused project leaves no
  // pointers into the previous one.
  PtrTable = ProjectPtrTable{};
  ResetProjectTextTables();
  BindSysArea(nullptr, 0);
  ReleaseAllEngineHandles();
  EngineLinkCount = 0;
  uint8_t* body = MainTaskCfg.words.appData;
  if (!m.Open(body, MainTaskCfg.words.appImage, MainTaskCfg.words.nvData, error)) return false;

  // 2. Body, model record, window size; Gregorian calendar; request pool.
  const uint8_t* mi = m.BodyAt(m.BodyU32(kq3::body::kModelInfo), kq3::mi::kSize, u"model record");
  if (!mi) return false;
  PtrTable.slot[PPT_BODY] = PtrTable.slot[PPT_BODY_AGAIN] = Addr(body);
  PtrTable.slot[PPT_MODEL_INFO] = Addr(mi);
  // Copies four bytes into a pointer-wide slot. The remaining bytes of a wider slot are 0 because
  // PtrTable was cleared above.
  std::memcpy(&PtrTable.slot[PPT_WINDOW_WIDTH], mi + kq3::mi::kWidth, 4);
  std::memcpy(&PtrTable.slot[PPT_WINDOW_HEIGHT], mi + kq3::mi::kHeight, 4);
  SetCalendarFlag(0);
  SelectLanguageWord(true);
  InitReqPool();

  // 3. The project record and the pointer slots.
  const uint8_t* rec = m.BodyAt(m.BodyU32(kq3::body::kRecord), sizeof ProjectRecord, u"project record");
  if (!rec) return false;
  std::memcpy(ProjectRecord, rec, sizeof ProjectRecord);
  PtrTable.slot[PPT_PROJECT_RECORD] = Addr(ProjectRecord);
  uint8_t* base = m.BodyAt(m.BodyU32(kq3::body::kImageBase), 0, u"image base");
  if (!base) return false;
  // Has to precede the first BaseSlot call, which derives its offsets from this slot.
  PtrTable.slot[PPT_IMAGE_BASE] = Addr(base);
  // The cap also limits the size checked for the link records on the next line, so records beyond
  // MAX_PLC_LINKS are neither checked nor counted.
  EngineLinkCount = std::min<size_t>(RecordU16(kq3::rec::kLinks), MAX_PLC_LINKS);
  BaseSlot(m, body, PPT_LINK_CONFIGS, kRecLinkConfigs, kq3::link::kSize * EngineLinkCount, u"link records");
  // A size of 0, here and below, means that the table's length isn't known at this point. Only its
  // start is proven to lie in the body, so whoever follows its entries must check them, for
  // instance with ProjectBytesAt.
  BodySlot(m, PPT_SCREEN_TABLE, kBwScreens, 0, u"screen table");
  BodySlot(m, PPT_SYS_SCREEN_TABLE, kBwSysScreens, 0, u"built-in screen table");
  BaseSlot(m, body, PPT_SYS_SETTINGS, kRecSysSettings, SYS_SETTINGS_SIZE, u"system settings");
  BaseSlot(m, body, PPT_RCP_CONFIGS, kRecRcp, 0, u"recipe blocks");
  BaseSlot(m, body, PPT_DL_DEFS, kRecDlDefs, 0, u"data loggers");
  // A zero word means no operation log: the slot stays 0 and the block that reads two further
  // offsets from it is skipped.
  if (RecordU32(kRecOpLog)) BaseSlot(m, body, PPT_OP_LOG_SETTINGS, kRecOpLog, 32, u"operation-log settings");
  BaseSlot(m, body, PPT_ALARM_DEFS, kRecAlarms, 0, u"alarms");
  BaseSlot(m, body, PPT_RECORD_20, kRecArea20, 0, u"area of record word 20");
  BaseSlot(m, body, PPT_RECORD_21, kRecArea21, 0, u"area of record word 21");
  BaseSlot(m, body, PPT_SUB_MACROS, kRecSubMacros, 0, u"sub-macro table");
  BodySlot(m, PPT_TEXT_POOL, kq3::body::kSecondArea, 0, u"text pool");
  BaseSlot(m, body, PPT_REC_TABLE, kRecRecTable, 0, u"record table");
  for (size_t i = 0; i < 4; ++i) BodySlot(m, PPT_TEXT_PATTERNS + i, kBwTextPatterns + 4 * i, 0, u"text-pattern table");
  if (const auto* op = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_OP_LOG_SETTINGS])) {
    uint32_t a, b;
    std::memcpy(&a, op + 20, 4);
    std::memcpy(&b, op + 24, 4);
    // Both offsets count from the image base, and 0 means no area. The 32 bytes checked for the
    // settings cover the two words read here.
    if (a) PtrTable.slot[PPT_OP_LOG_AREA_20] = Addr(m.BodyAt(uint64_t(base - body) + a, 0, u"operation-log area"));
    if (b) PtrTable.slot[PPT_OP_LOG_AREA_24] = Addr(m.BodyAt(uint64_t(base - body) + b, 0, u"operation-log area"));
  }
  BaseSlot(m, body, PPT_RECORD_51, kRecArea51, 0, u"area of record word 51");
  // Unlike its neighbours, this offset counts from the body itself, not from the image base.
  PtrTable.slot[PPT_RECORD_10] = Addr(m.BodyAt(RecordU32(kRecArea127), 0, u"area of record word 10"));
  // One test covers all slots of this step, as each failed lookup has left its reason in m.
  if (!m.ok()) return false;

  // 4. Local areas and the kernel memory pool.
  CountedArea(m, PPT_WORD_AREA0, PPT_LAST_WORD_AREA0, Sys32(kSsArea0), Sys32(kSsArea0Words), 2, false, u"word area 0");
  // Areas passed with true go through PlacedAt and may lie in retentive memory, depending on the
  // project; those passed with false always lie in the run-time image.
  CountedArea(m, PPT_WORD_AREA1, PPT_LAST_WORD_AREA1, Sys32(kSsArea1), Sys32(kSsArea1Words), 2, true, u"word area 1");
  CountedArea(m, PPT_SYS_AREA, PPT_LAST_SYS_WORD, Sys32(kSsSysArea), Sys16(kSsSysWords), 2, true, u"system area");
  CountedArea(m, PPT_INDEX_REGS16, PPT_LAST_INDEX_REG16, Sys32(kSsIndex16At), Sys16(kSsIndex16), 2, true,
              u"16-bit index registers");
  CountedArea(m, PPT_INDEX_REGS32, PPT_LAST_INDEX_REG32, Sys32(kSsIndex32At), Sys16(kSsIndex32), 4, false,
              u"32-bit index registers");
  // The same flag governs the load in StepRetentiveSettings. Without it the slot stays 0 and the
  // user table has no retentive copy.
  if (Sys8(kSsUserFlags) & 0x20)
    PtrTable.slot[PPT_USER_TABLE_NV] = Addr(m.PlacedAt(Sys32(kSsUserTable), USER_TABLE_BYTES, u"user table"));
  if (Sys32(kSsMail))
    PtrTable.slot[PPT_MAIL_SETTINGS_NV] = Addr(m.PlacedAt(Sys32(kSsMail), MAIL_SETTINGS_BYTES, u"mail settings"));
  const uint32_t poolSize = m.BodyU32(kBwPoolSize);
  uint8_t* pool = poolSize ? m.ImageAt(m.BodyU32(kBwPoolOffset), poolSize, u"memory pool") : nullptr;
  if (pool) {
    // The pool keeps its block headers inside itself: an area written by the panel or a PLC
    // that lies over it would break the next allocation.
    const struct {
      size_t slot, lastSlot, cell;
    } areas[] = {{PPT_WORD_AREA0, PPT_LAST_WORD_AREA0, 2}, {PPT_WORD_AREA1, PPT_LAST_WORD_AREA1, 2},
                 {PPT_SYS_AREA, PPT_LAST_SYS_WORD, 2}, {PPT_INDEX_REGS16, PPT_LAST_INDEX_REG16, 2},
                 {PPT_INDEX_REGS32, PPT_LAST_INDEX_REG32, 4}};
    const uintptr_t from = Addr(pool), to = from + poolSize;
    // Both ranges exclude their end, so neighbours that touch don't overlap: an area of 200 bytes
    // at 800 ends at 1000 and may be followed by a pool at 1000. Absent areas are skipped by their
    // zero address; their last index of 0 would otherwise count as one cell.
    auto over = [&](uintptr_t at, uint64_t bytes) { return at && at < to && from < at + bytes; };
    for (const auto& a : areas)
      if (over(PtrTable.slot[a.slot], (uint64_t(PtrTable.slot[a.lastSlot]) + 1) * a.cell))
        m.Fail(u"the memory pool overlaps a memory area.");
    if (over(PtrTable.slot[PPT_USER_TABLE_NV], USER_TABLE_BYTES) ||
        over(PtrTable.slot[PPT_MAIL_SETTINGS_NV], MAIL_SETTINGS_BYTES))
      m.Fail(u"the memory pool overlaps a memory area.");
  }
  // The steps below write through these addresses, so an overlap or a misplaced area has to stop
  // the start here.
  if (!m.ok()) return false;
  BindSysArea(reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_SYS_AREA]),
              PtrTable.slot[PPT_SYS_AREA] ? PtrTable.slot[PPT_LAST_SYS_WORD] + 1 : 0);
  // A project without a pool has none: the previous application's pool lay in its own image.
  if (KernelServices.initMemPool) KernelServices.initMemPool(pool, pool ? poolSize : 0);

  // 5. Retentive settings.
  StepRetentiveSettings(m);

  // 6. The 100 ms tick flag and the 0xE6 work area.
  PtrTable.slot[PPT_TICK100_FLAG] &= ~uintptr_t{0xFF};
  // A size of 0 means no work area, and its slot then stays 0.
  if (const uint32_t n = RecordU32(kRecE6Size)) {
    uint8_t* e6 = m.ImageAt(RecordU32(kRecE6Offset), n, u"work area");
    if (!e6) return false;
    std::memset(e6, 0xE6, n);
    PtrTable.slot[PPT_WORK_AREA_E6] = Addr(e6);
  }

  // 7. Login and logout notices.
  PrepareUserNotices(reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]));

  // 8. Word area 0 and the initial system words.
  if (auto* a0 = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_WORD_AREA0]))
    std::memset(a0, 0, (PtrTable.slot[PPT_LAST_WORD_AREA0] + 1) * 2);
  // The system area may lie in retentive memory, where these words would keep values from the last
  // run, so they are set on each start.
  WriteSysWord32(SW_BEATS, 0);
  WriteSysWord32(SW_SECONDS, 0);
  WriteSysWord(SW_WAVE_INDEX, 0);
  // The test waves at index 0: 1000 sin 0, 1000 cos 0, triangle 0.
  WriteSysWord(SW_WAVES, 0);
  WriteSysWord(SW_WAVES + 1, 1000);
  WriteSysWord(SW_WAVES + 2, 0);
  WriteSysWord(SW_START_307, 2);
  WriteSysWord(SW_START_556, 5);
  WriteSysWord(SW_START_557, 0);
  WriteSysWord(SW_START_555, 0);
  // Also cleared with new data in StepRetentiveSettings, there before the save; this write covers
  // the other starts.
  WriteSysWord(SW_CLEARED_251, 0);

  // 9. Locks, the image slot and the path views' table (native entries: they hold copies).
  InitLocks(RecordU8(kRecLockCounts + 1), RecordU8(kRecLockCounts));
  PtrTable.slot[PPT_IMAGE] = Addr(MainTaskCfg.words.appImage);
  // Reset before the attempt below, so that with no slots, no getMem or a failed allocation
  // PathTable gives null and PathSlotCount gives 0.
  pathTable = nullptr;
  pathSlots = 0;
  if (const uint32_t n = RecordU32(kRecPoolTableWords); n && KernelServices.getMem) {
    pathTable = static_cast<uintptr_t*>(KernelServices.getMem(size_t(n) * sizeof(uintptr_t)));
    // The slot count is set only along with a zeroed table, so a reader never sees slots without
    // memory. Entries are pointer-wide: 16 slots take 128 bytes on a 64-bit build.
    if (pathTable) std::memset(pathTable, 0, size_t(n) * sizeof(uintptr_t)), pathSlots = n;
  }

  // 10. Graphics.
  StepGraphics(m, body, mi);
  // StepGraphics returns nothing; its failures show only in m.
  if (!m.ok()) return false;

  // 11. The clock words.
  ReadRtcTime();
  ReadRtcDate();
  (void)kBwSecondPicture;
  (void)kRecClearCount;
  (void)kRecClearArea;
  return true;
}

uintptr_t* PathTable() { return pathTable; }
uint32_t PathSlotCount() { return pathTable ? pathSlots : 0; }
