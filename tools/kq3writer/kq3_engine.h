#pragma once
// What the panel engine's start-up reads of a project, added to a writer description: the
// system settings block (which is also the kernel's panel attribute area), the memory areas it
// points at, the kernel pool region, the link fields the engine copies into LinkRuntime, and
// the start-up picture that stays up.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kq3_alarms.h"
#include "kq3_datasrc.h"
#include "kq3_macro.h"
#include "kq3_obj_needs.h"
#include "kq3_rectab.h"
#include "kq3_writer.h"

namespace kq3w {

// The engine's fields of one link (LinkRec bytes the writer's Link does not carry).
// One station of a link: its configured station byte (bit 6: takes requests) and, on
// Ethernet links, the fields of its 20-byte record (address at 4, numbers at 8 and 10, the
// 16-bit value at 12).
struct EngineStation {
  uint16_t station = 0;
  uint8_t byte = 0;
  uint32_t ipv4 = 0;
  uint16_t number1 = 0, number2 = 0, value = 0;
};

struct EngineLink {
  uint8_t config33 = 0, config36 = 0;
  bool enabled = true;                 // its LinkPara says so (word 8 for kind 1, else word 13)
  // The station configurations (20 or 4 bytes each); empty: laid out from `stations`, and
  // without those from the sub-links (item 2 gives bit 6, item 3 bit 5 of the station byte).
  std::vector<uint8_t> stationConfigs;
  std::vector<EngineStation> stations;
  std::optional<uint32_t> stationTable;  // placed offset of the station status table (unset: laid out)
  std::vector<uint8_t> protocolTable;  // protocols 2, 3, 7000, 7003 ...: the table at word 40
  uint8_t extraFlags37 = 0;            // OR-ed into the link's byte 37
  uint8_t holdTime = 0;                // seconds the link-error window stays (byte 34)
};

struct StartupPicture {
  uint8_t seconds = 1;
  uint16_t width = 0, height = 0;
  std::vector<uint16_t> pixels;  // RGB565, width x height
};

// One object of a screen: its ObjEntry and its configuration (the type code at 0 is written
// from `type`; the rectangle at 4 is the caller's).
struct EngineObject {
  uint16_t type = 0, flags = 0;
  std::vector<uint8_t> config = std::vector<uint8_t>(20, 0);
  uint32_t stateOffset = 0;  // within the screen's run-time area
  uint16_t parent = 0, page = 0;
  ObjNeeds needs;  // objects built by name: laid out by ResolveObjectNeeds
  // Texts the configuration carries itself: {field, text}: the 32-bit field at `field` gets the
  // text-pool offset of the text at configuration offset `text` (the pool is the image base).
  std::vector<std::pair<size_t, size_t>> selfTexts;
  // Offsets from the screen's configuration: {field, at}: the 32-bit field at `field` gets the
  // offset of configuration byte `at` from the configuration of the screen that holds the object.
  std::vector<std::pair<size_t, size_t>> screenOffsets;
};

// A 48-byte trigger record of list A or B: a group, or a single record with its device address.
struct TriggerRec {
  bool group = false;
  uint8_t access = 0, link = 0, reply = 1;  // single: access byte (0x80 read), link, reply task
  uint16_t devType = 0;
  uint32_t address = 0;
  uint16_t count = 0;
  uint32_t firstMember = 0;  // group: index of its first member in the same list
  uint16_t memberCount = 0;
  uint32_t cacheOffset = 0;  // single: its data in the link data cache
  uint32_t valueIndex = 0;   // single: its entry in the trigger value table
  uint8_t bit = 0;           // single: the bit of a bit-in-word address
};

struct LinkTriggers {
  std::vector<TriggerRec> a, b;
  uint16_t readA = 0, readB = 0;  // the leading records read from the link
};

struct CacheBinding {
  uint16_t entry = 0, event = 0;
  uint32_t offset = 0;  // into the link data cache
  uint16_t length = 0;
};

struct EngineScreen {
  uint16_t number = 1;
  uint16_t kind = 4096;  // 4096 base, 4097 titled window, 4098 framed, 4099 outlined
  uint16_t width = 800, height = 480;
  int32_t x = 0, y = 0;
  uint8_t readMode = 0, cacheMode = 0, flags244 = 0;
  std::array<int32_t, 4> captureRect{};  // words 57-60: left, top, width, height of a capture
  uint8_t focusEnabled = 0;
  uint8_t nextEntry = 0;  // byte 247: after Enter the input moves on (bit 0 numeric, bit 1 text entries)
  uint16_t firstFocus = 65535;
  uint32_t title = 0;                 // string-table index of the title text
  uint32_t openMacro = 0, closeMacro = 0, cycleMacro = 0;  // offsets in the screen's macro block
  uint16_t cyclePeriod = 0;                                // ms between cycle macro runs
  std::vector<uint8_t> macroBlock;                         // the screen's macro code (empty: none)
  uint32_t macroData = 0;                                  // the sub-macro table's offset in it
  uint8_t backKind = 0, noCascade = 0, titleFlags = 0;  // titleFlags bit 0: close button
  std::array<uint8_t, 8> backRec{0, 0, 0xFF, 0xFF};      // pattern, -, colour, pattern colour
  uint32_t areaSize = 256;  // the run-time area
  uint32_t rtObjList = 0, rtTriggers = 0;
  uint32_t releaseCount = 0;                             // links to release (+256)
  std::vector<std::array<uint8_t, 8>> enableConds;       // the 8-byte records objects index (+116)
  std::vector<std::array<uint8_t, 8>> condRecs;          // ObjCondRec, index 0 = none (+120)
  std::vector<EngineObject> objects;
  std::vector<std::vector<uint8_t>> devAddrDescs;        // 48 bytes each
  std::vector<LinkTriggers> links;                       // by link number 0 (panel) to n
  std::vector<std::array<uint16_t, 2>> triggerValues;    // binding count, first binding
  std::vector<CacheBinding> cacheBindings;
  std::vector<std::array<uint16_t, 2>> eventBindings;    // key A | key B << 8, entry index
  std::vector<uint16_t> timerObjs, alarmObjs;
  std::vector<std::array<uint16_t, 2>> hotkeys;          // key code, entry index (count at 68, list at 184)
};

// Places a macro block in the screen: "open", "close" and "cycle" become its own macros.
inline void SetScreenMacros(EngineScreen& s, const MacroBlock& b) {
  s.macroBlock = b.bytes;
  s.macroData = b.subTable;
  auto at = [&](const char* n) { auto it = b.macros.find(n); return it == b.macros.end() ? 0u : it->second; };
  s.openMacro = at("open");
  s.closeMacro = at("close");
  s.cycleMacro = at("cycle");
}

// The alarm log's fields of the AlarmBlock (retentive places as the project stores them).
struct AlarmLogDef {
  uint32_t capacity = 0;
  uint16_t bitAlarms = 0, wordAlarms = 0;
  uint32_t dataWords = 0;  // per record
  uint32_t header = 0, records = 0, bitCounts = 0, wordCounts = 0;
  // The scheduled export (AlarmBlock 26, 6, 27, 28, 480); its option bits are the alarms' options word.
  uint8_t exportPeriod = 255, stampKind = 0, exportFormat = 0;
  uint32_t exportName = 0;  // project text of the file name
  std::vector<uint8_t> exportPath;  // 48-byte DevAddrDesc of the file name in panel memory (empty: none)
};

// The operation log: its OpLogBlock and the project's enable byte.
struct OpLogDef {
  uint16_t capacity = 0;
  uint8_t options = 0;  // 0x01 log the start, 0x02 the power-off moment
  uint32_t header = 0, records = 0;
  uint32_t startSource = 0, powerOffSource = 0, userSource = 0;  // the built-in sources' entries
  // The operation-log text table, texts[group][language][number] (an empty text: none); the
  // texts per language are the longest list's.
  std::vector<std::vector<std::vector<std::u16string>>> texts;
  // The scheduled export (OpLogBlock 28, 29, 31, 32, 48); its option bits are `options`.
  uint8_t exportPeriod = 255, exportFormat = 0, stampKind = 0;
  uint32_t exportName = 0;
  std::vector<uint8_t> exportPath;  // 48-byte DevAddrDesc (empty: none)
};

// One of the sixteen DataSetDef records (kind 0xFF: not defined).
struct DataSetDefRec {
  uint8_t kind = 0xFF, logger = 0;
  uint16_t recSize = 0;
  uint32_t capacity = 0;
};

// A recipe block: its 272-byte configuration (in the table at project word 60) and its entry
// in the block map (project record bytes 156-171).
struct RecipeBlock {
  uint8_t block = 0;  // 0-15
  uint16_t wordsPerRecord = 1, records = 1;
  uint8_t storageKind = 0;  // 0: data in the run-time image; otherwise a placed (retentive) area
  uint32_t dataOffset = 0;  // where its words lie (image offset, or a placed offset)
  bool writeTransfer = false, readTransfer = false;
  uint32_t file = 0;  // non-zero: a recipe file is configured
  // Transfers to and from the PLC: the addresses (48-byte DevAddrDesc, empty: none), their word
  // counts (used unless the address is taken as it is), the window options (byte 14: bit 2
  // writes, bit 3 reads), the words copied per write (0: the record width), the buffers in the
  // run-time image, the swap of 4-byte items on writes and the item list (word offset, type).
  std::vector<uint8_t> writeAddress = {}, readAddress = {};
  uint16_t writeCount = 0, readCount = 0;
  bool writeAsIs = false, readAsIs = false;
  uint8_t options = 0;
  uint16_t copyWords = 0;
  uint32_t writeBuffer = 0, readBuffer = 0;
  bool swapItems = false;
  std::vector<std::array<uint16_t, 2>> items = {};
  std::vector<std::array<uint8_t, 36>> fields;  // its field records (byte 7: a text field's length)
};

// A device address of a logger (the 48-byte DevAddrDesc: access, link, device type, address,
// word count).
struct DlAddress {
  uint8_t access = 0x80;  // 0x80 read, 0x40 write
  uint8_t link = 0;
  uint16_t devType = 0;
  uint32_t address = 0;
  uint16_t count = 1;
};

// One channel of a logger: its 36-byte record and its name in each project language.
struct DlChannel {
  uint16_t word = 0;  // position in the sampled words
  uint8_t type = 0;
  std::vector<std::u16string> names;
  // The number format and text length the exports write by (record bytes 7-19).
  uint8_t most = 0, kind = 0, digits = 0, decimals = 0, scaled = 0;
  float gain = 1.0f, offset = 0.0f;
};

// A data logger: its 252-byte DlDef, its channels and its place in the logger map.
struct DataLoggerDef {
  uint8_t number = 0;
  uint32_t capacity = 10;
  uint16_t dataBytes = 2;     // sampled bytes; the record is 10 more
  uint16_t macroDataMax = 0;  // largest macro sample (0: dataBytes)
  uint16_t period = 1, threshold = 0;
  uint8_t exportPeriod = 255, stampKind = 0, ctrlBit = 0, mode = 0, exportFormat = 0;
  uint16_t options = 0;
  uint16_t subAt = 0;  // modes 3 and 5: byte offset of the sub-second count in the record
  uint32_t macro = 0;
  DlAddress read, full{0x40}, copy{0x40};
  uint32_t records = 0;  // retentive placed offset with option 0x0010, else an image offset
  uint32_t readBuf = 0;  // image offset of the read buffer
  std::vector<DlChannel> channels;
  uint32_t exportName = 0;              // DlDef 44: project text of the scheduled export's file
  std::vector<uint8_t> exportPath;  // DlDef 192: 48-byte DevAddrDesc of the file name (empty: none)
};
// The PLC control block (SysSettings 384-541): a word of the block is configured by its index.
struct PlcCtrlDef {
  uint8_t layout = 0;  // 0 configurable words, 1 compact binary, 2 compact BCD
  uint16_t words = 16;
  uint8_t options = 0;  // bit 0: clear the screen-request word after use
  uint16_t mask = 0xFFFF;
  uint32_t copyOffset = 0;  // the panel's copy in the run-time image
  std::vector<uint8_t> address, clearAddress;  // 48-byte DevAddrDesc each (clear: the write-back)
  // SysSettings 508, 512 ... 540 in order: screen request, command data, command flags, event 1,
  // parameter, event 2, logger word, file-name index, third parameter. Compact layouts: the
  // command data entry enables the command word (word 1), event 2 the recipe-record word (5).
  std::array<std::optional<uint8_t>, 9> word{};
};
enum PlcWord { PLC_SCREEN, PLC_DATA, PLC_COMMAND, PLC_EVENT1, PLC_PARAM, PLC_EVENT2, PLC_LOGGER, PLC_FILE_NAME, PLC_PARAM3 };

// One PLC event action: mask, handler 1-9, parameter.
struct PlcEventAction {
  uint32_t mask = 0;
  uint16_t handler = 0, param = 0;
};

// Condition triggers: the definitions (120 bytes each), the value reads (plain reads with
// their distribution entries, or groups of sub-reads); the first `ownedReads` reads belong to
// the trigger each names.
struct CondTriggerDef {
  uint8_t kind = 0, bitKind = 0, bit = 0, mode = 0, cmp1 = 0, combine = 0, cmp2 = 0;
  uint32_t ref1 = 0, ref2 = 0, macro = 0;
  uint16_t flags = 0, period = 0;
  std::vector<uint8_t> ref1Address, ref2Address;  // 48 bytes each when set
};
struct CondTrigDist {
  uint16_t trigger = 0, bytes = 0;
  uint32_t offset = 0;  // in the run-time image
};
struct CondTrigRead {
  std::vector<uint8_t> address;  // 48 bytes; byte 18 is set to 52, bytes 20-25 are laid out
  uint8_t trigger = 0;
  uint32_t dataOffset = 0;       // plain read: its buffer in the run-time image
  std::vector<CondTrigDist> dist;
  bool group = false;            // group: access bit 5, first sub-read and count
  uint32_t firstSub = 0;
  uint16_t subs = 0;
};
struct CondTriggerBlock {
  std::vector<CondTriggerDef> triggers;
  std::vector<CondTrigRead> reads;
  uint32_t ownedReads = 0;
};
// The block as the engine reads it, offsets from the image base given the block's own place.
std::vector<uint8_t> BuildCondTriggerBlock(const CondTriggerBlock& b, uint32_t at);

struct EngineParts {
  // SysSettings fields by their system names.
  uint16_t startScreen = 1;
  // Text tables: date and time formats (11, 12), the field separator (15), the separator index
  // of the header words (280), the wanted date and time columns (283, 366).
  uint8_t dateFormat = 0, timeFormat = 0, separator = ',', separatorIndex = 2, dateColumn = 0, timeColumn = 1;
  uint8_t startDelay = 0, showCountdown = 0, startLanguage = 0, loginAtStart = 0, levelWithoutLogin = 0;
  uint32_t startMacro = 0;
  // The idle action: after idleMinutes (18) without a touch or key, the idle screen (16) and the
  // idle user level (19; above 8: none).
  uint8_t idleMinutes = 0, idleUserLevel = 9;
  uint16_t idleScreen = 0;
  uint16_t storageFolderMode = 0;
  // The project's storage folder (area "StorageFolder", a 0-terminated 16-bit text; its offset
  // from the image base in SysSettings word 95).
  std::u16string storageFolder;
  // The dated folder: the date format of its dated part (222, 0-7), the base folder (228) and
  // the folder-name prefix (232), 0-terminated 16-bit texts placed like the storage folder.
  uint16_t datedFolderFormat = 0;
  std::u16string baseFolder, folderPrefix;
  uint8_t userFlags = 0;  // the user options byte (SysSettings 1656)
  // The scheduled system file action: enable (SysSettings 226), ExportPeriod (227), text (336).
  uint8_t sysExportEnable = 0, sysExportPeriod = 255;
  uint32_t sysExportText = 0;
  // Users and keypads: the project's keypad option byte (1657), the keypad and login screens
  // (SysSettings 36, 38, 40, 42, 44, 364, 372, 374), the names of the 8 level entries (the
  // initial user table at 1724), the setup user's name (2044) and the offset of the retentive
  // user table (0x8A8; 0 leaves it at the start of the retentive data); the offset of the
  // retentive mail settings (0x8B0; 0: the project keeps none).
  uint8_t keyOptions = 0;
  std::array<uint16_t, 8> keypadScreens{};
  std::array<std::u16string, 8> levelNames;
  std::u16string setupUserName;
  uint32_t userTable = 0;
  uint32_t mailSettings = 0;
  // Memory areas: offsets as the project stores them (placed areas: the placement rule).
  uint32_t area0 = 0x1000, area0Words = 256;
  uint32_t area1 = 0x1800, area1Words = 256;
  uint32_t sysArea = 0x2000;
  uint16_t sysWords = 1600;
  uint32_t index16 = 0x3000;
  uint16_t index16Count = 16;
  uint32_t index32 = 0x3100;
  uint16_t index32Count = 16;
  // The kernel pool in the run-time image (which grows to hold it): room for every service at
  // once, a TLS handshake of the mail sender among them, past the areas placed above.
  uint32_t poolOffset = 0x100000, poolBytes = 0x60000;
  std::vector<EngineLink> links;                      // one per Project link (missing: defaults)
  std::optional<StartupPicture> stayingPicture;       // body word 1
  std::optional<StartupPicture> firstPicture;         // the body word at 3120: shown first, then removed
  // Screens (the table at body word 20) and system screens (body word 24); the link data
  // cache, filled with 0xE6 at start, in the run-time image.
  std::vector<EngineScreen> screens, sysScreens;
  uint32_t cacheOffset = 0x4000, cacheBytes = 0;
  // The interlock mark: pictures instead of the drawn mark, their transparency and key.
  uint8_t markPictures = 0, markTransparent = 0;
  uint16_t markKey = 0;
  std::array<uint16_t, 5> markPictureNos{};
  // The logs (areas "AlarmBlock", "OpLogBlock") and the data-set definitions.
  std::optional<AlarmLogDef> alarmLog;
  std::optional<AlarmScanDesc> alarms;  // the scan half of the AlarmBlock (needs alarmLog)
  // The project's sound table (area "Sounds") for a project whose alarms carry none.
  std::vector<AlarmSoundDesc> sounds;
  std::optional<OpLogDef> opLog;
  std::array<DataSetDefRec, 16> dataSets{};
  std::vector<RecipeBlock> recipes;
  // Data loggers (area "DlDefs"; channels "DlChannels<i>" with their names in "DlTexts<i>") and
  // the retentive place of their DlState table (112 bytes each).
  std::vector<DataLoggerDef> loggers;
  uint32_t dlStates = 0;
  // The PLC control block, the nine status registers (48-byte DevAddrDesc each; empty: not
  // enabled; register 7's enable byte is also the report-the-language byte), the event-action
  // list, the clock write and read, and the condition triggers.
  std::optional<PlcCtrlDef> plcCtrl;
  std::array<std::vector<uint8_t>, 9> sysRegs{};
  std::vector<PlcEventAction> eventActions;
  std::vector<uint8_t> clockWriteAddress, clockReadAddress;
  uint8_t clockWriteFormat = 0, clockReadFormat = 0, clockWritePeriodic = 0, clockReadWait = 0;
  std::optional<CondTriggerBlock> condTriggers;
  // The link-status poll: MainTask reads one of these addresses every ten seconds, in turn, and
  // keeps the link's status word from the reply (48-byte DevAddrDesc each; the writer makes
  // each MainTask's link-status request).
  std::vector<std::vector<uint8_t>> linkPolls;
  // The names and texts the data sources read (kq3_datasrc.h).
  std::optional<DataSrcTexts> dataSrc;
  // The record table's schedules (kq3_rectab.h).
  std::optional<RecTabDefs> recTab;
  // Slots of the engine's path table (project record 1856), where path views keep their paths.
  uint32_t pathSlots = 0;
};

// SysSettings byte offsets this writer fills.
namespace ss {
constexpr size_t kSize = 0x8B4;
constexpr size_t kStartScreen = 0, kStartDelay = 2, kCountdown = 3, kStartLanguage = 4, kLogin = 5, kLevel = 6;
constexpr size_t kMarkPictures = 46, kMarkTransparent = 47, kMarkKey = 48, kMarkPictureNos = 50;
constexpr size_t kStorageFolder = 380;
constexpr size_t kDatedFolderFormat = 222, kBaseFolder = 228, kFolderPrefix = 232;
constexpr size_t kDateFormat = 11, kTimeFormat = 12, kSeparator = 15, kSeparatorIndex = 280, kDateColumn = 283,
                 kTimeColumn = 366;
constexpr size_t kIdleScreen = 16, kIdleMinutes = 18, kIdleLevel = 19;
constexpr size_t kStartMacro = 64, kFolderMode = 220, kUserFlags = 1656, kKeyOptions = 1657;
constexpr size_t kKeypadScreens[8] = {36, 38, 40, 42, 44, 364, 372, 374};
constexpr size_t kLevelNames = 1724, kNameBytes = 40, kSetupUserName = 2044, kUserTable = 0x8A8,
                 kMailSettings = 0x8B0;
constexpr size_t kArea0Words = 0x884, kArea1Words = 0x888, kSysWords = 0x88C, kIndex16Count = 0x88E;
constexpr size_t kArea0 = 0x890, kArea1 = 0x894, kSysArea = 0x898, kIndex16 = 0x89C, kIndex32Count = 0x8A0,
                 kIndex32 = 0x8A4;
}  // namespace ss

// Builds the project with the engine's parts; the layout names the areas "SysSettings",
// "StartupPicture", "StationConfigs<i>", "ProtocolTable<i>", "Screens" and "SysScreens". A
// screen table is a 32-bit count, the 268-byte configurations, then their tables.
std::vector<uint8_t> BuildEngineProject(Project p, const EngineParts& e, Layout* layout = nullptr);
bool WriteEngineProject(const Project& p, const EngineParts& e, const std::string& hostPath, Layout* layout = nullptr);

}  // namespace kq3w
