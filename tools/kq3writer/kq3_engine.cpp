/*
 * Turns a description of an engine project into the bytes of its image and, on request, writes
 * them to a file. BuildEngineProject packs each part into a named area of a Project and records
 * beside it the words, references and retentive ranges that belong to it. Some blocks hold the
 * places of other areas, so the project is built twice: the first build yields a Layout, the
 * blocks are rewritten at unchanged size with real offsets, and the second build gives the result.
 * A last group of fields is patched straight into the finished bytes. Helpers share the Project
 * and find areas by name, so an area must be added before the step that looks it up.
 */
#include "kq3_engine.h"

#include "log_records.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <fstream>
#include <stdexcept>

namespace kq3w {

namespace {

// Stores v at a byte position in the host's byte order. The type sets the width, which is why most
// calls spell it out. A field that would run past the vector throws instead of growing it: four
// bytes at 46 of a 48-byte record end at 50 and are refused.
template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) {
  if (at + sizeof(T) > b.size()) throw std::logic_error("kq3 engine writer: field outside its record");
  std::memcpy(b.data() + at, &v, sizeof v);
}

// A scheduled export's 48-byte name descriptor (none: left zero).
void PutExportPath(std::vector<uint8_t>& b, size_t at, const std::vector<uint8_t>& desc) {
  if (desc.empty()) return;
  if (desc.size() != 48 || at + 48 > b.size()) throw std::invalid_argument("kq3 engine writer: an export path is a 48-byte descriptor");
  std::memcpy(b.data() + at, desc.data(), 48);
}

// Offsets within a link's record. They are patched into the finished image after the second build
// and don't pass through the Project.
constexpr size_t kLinkConfig33 = 33, kLinkHoldTime = 34, kLinkConfig36 = 36, kLinkStationConfigs = 44;
// Indexes into a link's para bytes: a link of medium 1 keeps its enable flag at 8, the others at
// 13.
constexpr size_t kParaEnabledKind1 = 8, kParaEnabled = 13;
constexpr size_t kBodyPoolOffset = 3048, kBodyPoolSize = 3052, kBodyStayingPicture = 4;
// The scheduled exports' settings: the alarm log's in the AlarmBlock, the system file action's.
constexpr size_t kAlarmExportStamp = 6, kAlarmExportFormat = 27, kAlarmExportName = 28, kAlarmExportPath = 480;
constexpr size_t kSsExportEnable = 226, kSsExportPeriod = 227, kSsExportText = 336;
constexpr size_t kAlarmExportPeriod = 26, kRecSoundCount = 208, kRecSoundTable = 212, kSoundEntryBytes = 12;
constexpr size_t kRecCondTriggerCount = 1884, kRecCondTriggers = 1888, kRecEventActions = 1892;
constexpr size_t kRecLinkPollCount = 216, kRecLinkPollTable = 220;
constexpr uint8_t kLinkPollReplyTask = 0, kLinkPollKind = 27;  // MainTask; its link-status reply
constexpr size_t kBodyScreens = 20, kBodySysScreens = 24, kRecCacheBytes = 184, kRecCacheOffset = 188;
constexpr size_t kRecPathSlots = 1856;

// Fills one zeroed block through two sets of offsets, attr for the kernel's fields and ss for the
// engine's, so neither may move into the other's bytes. The three folder text offsets stay 0 here;
// BuildEngineProject puts them in once the first build has placed the texts.
std::vector<uint8_t> SysSettings(const Project& p, const EngineParts& e) {
  std::vector<uint8_t> s(ss::kSize, 0);
  // The kernel reads the same block as its panel attribute area.
  Put<uint32_t>(s, kq3::attr::kWord, p.attrWord);
  for (size_t i = 0; i < 8; ++i) {
    Put<uint32_t>(s, kq3::attr::kPasswords + 4 * i, p.passwords[i]);
    Put<uint8_t>(s, kq3::attr::kDigits + i, p.passwordDigits[i]);
  }
  for (size_t i = 0; i < kq3::attr::kSetupCodeLen; ++i) Put<uint8_t>(s, kq3::attr::kSetupCode + i, p.setupCode[i]);
  Put<uint16_t>(s, ss::kStartScreen, e.startScreen);
  Put<uint8_t>(s, ss::kStartDelay, e.startDelay);
  Put<uint8_t>(s, ss::kDateFormat, e.dateFormat);
  Put<uint8_t>(s, ss::kTimeFormat, e.timeFormat);
  Put<uint8_t>(s, ss::kSeparator, e.separator);
  Put<uint8_t>(s, ss::kSeparatorIndex, e.separatorIndex);
  Put<uint8_t>(s, ss::kDateColumn, e.dateColumn);
  Put<uint8_t>(s, ss::kTimeColumn, e.timeColumn);
  Put<uint8_t>(s, ss::kCountdown, e.showCountdown);
  Put<uint8_t>(s, ss::kStartLanguage, e.startLanguage);
  Put<uint8_t>(s, ss::kLogin, e.loginAtStart);
  Put<uint8_t>(s, ss::kLevel, e.levelWithoutLogin);
  Put<uint32_t>(s, ss::kStartMacro, e.startMacro);
  Put<uint16_t>(s, ss::kIdleScreen, e.idleScreen);
  Put<uint8_t>(s, ss::kIdleMinutes, e.idleMinutes);
  Put<uint8_t>(s, ss::kIdleLevel, e.idleUserLevel);
  Put<uint16_t>(s, ss::kFolderMode, e.storageFolderMode);
  Put<uint16_t>(s, ss::kDatedFolderFormat, e.datedFolderFormat);
  Put<uint8_t>(s, ss::kUserFlags, e.userFlags);
  Put<uint8_t>(s, kSsExportEnable, e.sysExportEnable);
  Put<uint8_t>(s, kSsExportPeriod, e.sysExportPeriod);
  Put<uint32_t>(s, kSsExportText, e.sysExportText);
  Put<uint8_t>(s, ss::kKeyOptions, e.keyOptions);
  for (size_t i = 0; i < 8; ++i) Put<uint16_t>(s, ss::kKeypadScreens[i], e.keypadScreens[i]);
  // Names of 20 characters at most, 0-terminated when shorter.
  auto name = [&](size_t at, const std::u16string& n) {
    // A longer name is cut without an error, and a name that fills the field has no terminator.
    for (size_t c = 0; c < n.size() && c < ss::kNameBytes / 2; ++c) Put<uint16_t>(s, at + 2 * c, n[c]);
  };
  for (size_t i = 0; i < 8; ++i) name(ss::kLevelNames + i * ss::kNameBytes, e.levelNames[i]);
  name(ss::kSetupUserName, e.setupUserName);
  Put<uint32_t>(s, ss::kUserTable, e.userTable);
  Put<uint32_t>(s, ss::kMailSettings, e.mailSettings);
  Put<uint8_t>(s, ss::kMarkPictures, e.markPictures);
  Put<uint8_t>(s, ss::kMarkTransparent, e.markTransparent);
  Put<uint16_t>(s, ss::kMarkKey, e.markKey);
  for (size_t i = 0; i < e.markPictureNos.size(); ++i) Put<uint16_t>(s, ss::kMarkPictureNos + 2 * i, e.markPictureNos[i]);
  Put<uint32_t>(s, ss::kArea0Words, e.area0Words);
  Put<uint32_t>(s, ss::kArea1Words, e.area1Words);
  Put<uint16_t>(s, ss::kSysWords, e.sysWords);
  Put<uint16_t>(s, ss::kIndex16Count, e.index16Count);
  Put<uint32_t>(s, ss::kArea0, e.area0);
  Put<uint32_t>(s, ss::kArea1, e.area1);
  Put<uint32_t>(s, ss::kSysArea, e.sysArea);  // also the kernel's non-volatile password area
  Put<uint32_t>(s, ss::kIndex16, e.index16);
  Put<uint16_t>(s, ss::kIndex32Count, e.index32Count);
  Put<uint32_t>(s, ss::kIndex32, e.index32);
  auto putAddr = [&s](size_t at, const std::vector<uint8_t>& a) {
    // A shorter address leaves the rest of its field zero, and bytes past the 48th are dropped.
    for (size_t i = 0; i < a.size() && i < 48; ++i) s[at + i] = a[i];
  };
  if (e.plcCtrl) {
    const PlcCtrlDef& c = *e.plcCtrl;
    Put<uint8_t>(s, 384, 1);
    Put<uint8_t>(s, 385, c.layout);
    Put<uint16_t>(s, 388, c.words);
    Put<uint8_t>(s, 389, c.options);
    Put<uint16_t>(s, 390, c.mask);
    Put<uint32_t>(s, 396, c.copyOffset);
    // The engine keeps its own request records; the project only marks them present.
    Put<uint32_t>(s, 400, c.copyOffset + 2u * c.words);
    putAddr(404, c.address);
    putAddr(456, c.clearAddress);
    // The second record's place follows the first by 32 bytes. With copyOffset 1000 and 8 words,
    // the field at 400 gets 1016 and this one 1048. Without a clear address the field stays 0.
    if (!c.clearAddress.empty()) Put<uint32_t>(s, 504, c.copyOffset + 2u * c.words + 32);
    for (size_t w = 0; w < c.word.size(); ++w) {
      // An absent word differs from a word with value 0: the absent one leaves its presence byte
      // at 0, the other sets it to 1.
      if (!c.word[w]) continue;
      // Entries lie four bytes apart: word 0 at 508, word 1 at 512, word 2 at 516.
      const size_t at = w == 0 ? 508 : 512 + 4 * (w - 1);
      Put<uint8_t>(s, at, 1);
      Put<uint8_t>(s, at + 1, *c.word[w]);
    }
  }
  // Each register has a 60-byte record with a presence byte first and the address 8 bytes in, so
  // number 1 uses 632 and 640. An empty one is skipped but keeps its slot, and the later ones
  // don't shift.
  for (size_t n = 0; n < e.sysRegs.size(); ++n) {
    if (e.sysRegs[n].empty()) continue;
    Put<uint8_t>(s, 572 + 60 * n, 1);
    putAddr(572 + 60 * n + 8, e.sysRegs[n]);
  }
  // An empty address means the function is not used, and its whole record stays zero, format
  // included. The clock read below follows the same rule.
  if (!e.clockWriteAddress.empty()) {
    Put<uint8_t>(s, 1536, 1);
    Put<uint8_t>(s, 1537, e.clockWriteFormat);
    Put<uint8_t>(s, 1538, e.clockWritePeriodic);
    Put<uint8_t>(s, 1539, 1);
    putAddr(1548, e.clockWriteAddress);
  }
  if (!e.clockReadAddress.empty()) {
    Put<uint8_t>(s, 1596, 1);
    Put<uint8_t>(s, 1597, e.clockReadFormat);
    Put<uint8_t>(s, 1601, e.clockReadWait);
    putAddr(1608, e.clockReadAddress);
  }
  return s;
}

std::vector<uint8_t> PictureRecord(const StartupPicture& pic) {
  // The product is taken in size_t because two 16-bit sizes multiplied as int can overflow.
  // Together with this check it makes the copy below fill the record exactly: a 2 by 2 picture
  // gives 16 + 8 = 24 bytes.
  if (pic.pixels.size() != size_t(pic.width) * pic.height)
    throw std::invalid_argument("kq3 engine writer: picture size does not match its pixels");
  // Display time at 0; the picture data (a colour picture record) from 8 with its size at
  // 12 and 14 and its rows from 16.
  std::vector<uint8_t> r(16 + pic.pixels.size() * 2, 0);
  r[0] = pic.seconds;
  Put<uint16_t>(r, 12, pic.width);
  Put<uint16_t>(r, 14, pic.height);
  std::memcpy(r.data() + 16, pic.pixels.data(), pic.pixels.size() * 2);
  return r;
}

// Holds only the alarm log's own fields. When alarms are described too, BuildEngineProject makes
// this block afresh for each build and passes it to AddAlarmScan.
std::vector<uint8_t> AlarmBlock(const AlarmLogDef& a) {
  std::vector<uint8_t> b(logrec::alarmblk::kLogFieldsEnd, 0);
  Put<uint8_t>(b, kAlarmExportPeriod, 255);  // no scheduled export
  Put<uint32_t>(b, logrec::alarmblk::kCapacity, a.capacity);
  Put<uint16_t>(b, logrec::alarmblk::kWordAlarms, a.wordAlarms);
  Put<uint32_t>(b, logrec::alarmblk::kRecords, a.records);
  Put<uint32_t>(b, logrec::alarmblk::kHeader, a.header);
  Put<uint32_t>(b, logrec::alarmblk::kBitCounts, a.bitCounts);
  Put<uint32_t>(b, logrec::alarmblk::kWordCounts, a.wordCounts);
  Put<uint32_t>(b, logrec::alarmblk::kDataWords, a.dataWords);
  Put<uint16_t>(b, logrec::alarmblk::kBitAlarms, a.bitAlarms);
  Put<uint8_t>(b, kAlarmExportPeriod, a.exportPeriod);
  Put<uint8_t>(b, kAlarmExportStamp, a.stampKind);
  Put<uint8_t>(b, kAlarmExportFormat, a.exportFormat);
  Put<uint32_t>(b, kAlarmExportName, a.exportName);
  PutExportPath(b, kAlarmExportPath, a.exportPath);
  return b;
}

// The text count and text table fields stay zero here, and AddOpLogTexts supplies them when the
// log has texts of its own.
std::vector<uint8_t> OpLogBlock(const OpLogDef& o) {
  std::vector<uint8_t> b(logrec::opblock::kSize, 0);
  Put<uint32_t>(b, logrec::opblock::kRecords, o.records);
  Put<uint32_t>(b, logrec::opblock::kHeader, o.header);
  Put<uint16_t>(b, logrec::opblock::kCapacity, o.capacity);
  Put<uint8_t>(b, logrec::opblock::kExportPeriod, o.exportPeriod);
  Put<uint8_t>(b, logrec::opblock::kExportKind, o.exportFormat);
  Put<uint8_t>(b, logrec::opblock::kStampKind, o.stampKind);
  Put<uint32_t>(b, logrec::opblock::kFileName, o.exportName);
  PutExportPath(b, logrec::opblock::kPathSource, o.exportPath);
  Put<uint8_t>(b, logrec::opblock::kOptions, o.options);
  Put<uint32_t>(b, logrec::opblock::kSrcStart, o.startSource);
  Put<uint32_t>(b, logrec::opblock::kSrcPowerOff, o.powerOffSource);
  Put<uint32_t>(b, logrec::opblock::kSrcUserChange, o.userSource);
  return b;
}

// Declared ahead because AddLogs calls it before its definition.
void AddLoggers(Project& p, const EngineParts& e);

// The operation-log text table (entry (languages x group + language) x per language + number)
// and its texts, in area "OpLogTexts"; the block's words at 16 and 24 name it.
void AddOpLogTexts(Project& p, const OpLogDef& o) {
  // The table is rectangular, so the widest group and the longest list set its size for all. Two
  // groups of two languages with up to three texts make 12 entries, or 48 bytes, and gaps stay
  // zero.
  size_t languages = 0, per = 0;
  for (const auto& g : o.texts) {
    languages = std::max(languages, g.size());
    for (const auto& l : g) per = std::max(per, l.size());
  }
  std::vector<uint8_t> b(4 * o.texts.size() * languages * per, 0);
  for (size_t g = 0; g < o.texts.size(); ++g)
    for (size_t l = 0; l < o.texts[g].size(); ++l)
      for (size_t k = 0; k < o.texts[g][l].size(); ++k) {
        const std::u16string& t = o.texts[g][l][k];
        // An empty text gets no reference, so its table entry remains 0.
        if (t.empty()) continue;
        // With two languages and three texts each, text 2 of group 1 in language 0 is entry (2 x 1
        // + 0) x 3 + 2 = 8, at byte 32. The text's place is taken before the resize, so it is the
        // old end of the area.
        const size_t entry = (languages * g + l) * per + k, at = b.size();
        b.resize(at + 2 + 2 * t.size(), 0);
        // Each text is a 16-bit count of code units followed by the units, with no terminator.
        Put<uint16_t>(b, at, uint16_t(t.size()));
        for (size_t i = 0; i < t.size(); ++i) Put<uint16_t>(b, at + 2 + 2 * i, uint16_t(t[i]));
        // The table's word is left to a reference, since the area's own place is not known until
        // the project is built.
        p.areaRefs.push_back({"OpLogTexts", 4 * entry, "OpLogTexts", uint32_t(at)});
      }
  p.areas.push_back({"OpLogTexts", b});
  // Works only if the block has already been added, which is why AddLogs pushes it before calling
  // here.
  for (auto& a : p.areas)
    if (a.name == "OpLogBlock") Put<uint32_t>(a.bytes, logrec::opblock::kTextsPerLanguage, uint32_t(per));
  p.areaRefs.push_back({"OpLogBlock", logrec::opblock::kTextTable, "OpLogTexts", 0});
}

// The logs' blocks, their retentive places kept clear by the writer, and the data sets.
void AddLogs(Project& p, const EngineParts& e) {
  constexpr uint32_t kRecOpLog = 68, kRecAlarms = 72;
  // Alarms without a log are refused because their scan tables are appended to the log's block.
  if (e.alarms && !e.alarmLog) throw std::invalid_argument("kq3 engine writer: alarms need the alarm log's fields");
  if (const auto& a = e.alarmLog) {
    // The log's counts size the retentive counters below while the scan tables come from the alarm
    // lists, so a difference would leave counters short or unused.
    if (e.alarms && (e.alarms->bits.size() != a->bitAlarms || e.alarms->words.size() != a->wordAlarms))
      throw std::invalid_argument("kq3 engine writer: alarm counts differ from the alarm log's");
    p.areas.push_back({"AlarmBlock", AlarmBlock(*a)});
    p.recordAreaWords[kRecAlarms] = "AlarmBlock";
    // Each retentive range is a start and a length in bytes. Alarm counters take two bytes each,
    // so 100 bit alarms reserve 200 bytes.
    p.nvAreas.push_back({a->header, uint32_t{logrec::ring::kSize}});
    p.nvAreas.push_back({a->records, a->capacity * uint32_t(logrec::alarm::RecSize(a->dataWords))});
    p.nvAreas.push_back({a->bitCounts, 2u * a->bitAlarms});
    p.nvAreas.push_back({a->wordCounts, 2u * a->wordAlarms});
  }
  if (const auto& o = e.opLog) {
    p.areas.push_back({"OpLogBlock", OpLogBlock(*o)});
    p.recordAreaWords[kRecOpLog] = "OpLogBlock";
    p.recordBytes[logrec::kRecOpLogEnable] = 1;
    p.nvAreas.push_back({o->header, uint32_t{logrec::ring::kSize}});
    p.nvAreas.push_back({o->records, o->capacity * uint32_t{logrec::oplog::kSize}});
    if (!o->texts.empty()) AddOpLogTexts(p, *o);
  }
  // Runs whether or not the other logs exist, and returns at once when there are no loggers.
  AddLoggers(p, e);
  for (size_t i = 0; i < e.dataSets.size(); ++i) {
    const DataSetDefRec& d = e.dataSets[i];
    const auto at = static_cast<uint32_t>(logrec::dsdef::kFirst + logrec::dsdef::kSize * i);
    // Packs three fields into one word: kind in the low byte, logger in the next, record size in
    // the upper half. Kind 1, logger 2 and size 20 give 0x00140201.
    p.recordWords[at] = uint32_t{d.kind} | uint32_t{d.logger} << 8 | uint32_t{d.recSize} << 16;
    p.recordWords[at + 4] = d.capacity;
  }
}

// Sets five fields and leaves the other bytes as they were, so the caller must start from a zeroed
// record. The loggers' three addresses begin 48 bytes apart.
void PutAddress(std::vector<uint8_t>& b, size_t at, const DlAddress& a) {
  Put<uint8_t>(b, at + 0, a.access);
  Put<uint8_t>(b, at + 2, a.link);
  Put<uint16_t>(b, at + 6, a.devType);
  Put<uint32_t>(b, at + 8, a.address);
  Put<uint16_t>(b, at + 16, a.count);
}

// The loggers: their definitions, channel records and names, the DlState table, the map.
void AddLoggers(Project& p, const EngineParts& e) {
  constexpr uint32_t kRecDlDefs = 64, kRecDlStates = 180, kRecDlCount = 46, kRecDlMap = 92;
  constexpr size_t kDef = 252, kChannel = 36;
  if (e.loggers.empty()) return;
  // The number map has 64 one-byte entries, and the same limit keeps every position below the 255
  // that marks a free entry.
  if (e.loggers.size() > 64) throw std::invalid_argument("kq3 engine writer: at most 64 data loggers");
  std::vector<uint8_t> defs(kDef * e.loggers.size(), 0);
  for (uint32_t n = 0; n < 64; ++n) p.recordBytes[kRecDlMap + n] = 255;  // no such logger
  for (size_t i = 0; i < e.loggers.size(); ++i) {
    const DataLoggerDef& l = e.loggers[i];
    if (l.number >= 64) throw std::invalid_argument("kq3 engine writer: a logger number is 0-63");
    const size_t d = kDef * i;
    Put<uint32_t>(defs, d + 8, l.capacity);
    // A non-zero macroDataMax replaces the data size only in this field. The record length at 36
    // and the retentive range are still worked out from dataBytes.
    Put<uint16_t>(defs, d + 12, l.macroDataMax ? l.macroDataMax : l.dataBytes);
    Put<uint16_t>(defs, d + 14, l.period);
    Put<uint16_t>(defs, d + 16, l.threshold);
    Put<uint8_t>(defs, d + 18, l.exportPeriod);
    Put<uint8_t>(defs, d + 19, l.stampKind);
    Put<uint8_t>(defs, d + 20, l.number);
    Put<uint8_t>(defs, d + 22, l.ctrlBit);
    Put<uint8_t>(defs, d + 24, l.mode);
    Put<uint8_t>(defs, d + 25, l.exportFormat);
    Put<uint16_t>(defs, d + 26, l.options);
    Put<uint16_t>(defs, d + 28, static_cast<uint16_t>(l.channels.size()));
    Put<uint16_t>(defs, d + 30, l.subAt);
    Put<uint32_t>(defs, d + 32, l.macro);
    // A stored record is 10 bytes longer than its data. The range below uses the same sum, so the
    // two must change together: 1000 records of 20 data bytes take 30,000 bytes.
    Put<uint16_t>(defs, d + 36, static_cast<uint16_t>(10 + l.dataBytes));
    PutAddress(defs, d + 48, l.read);
    PutAddress(defs, d + 96, l.full);
    PutAddress(defs, d + 144, l.copy);
    Put<uint32_t>(defs, d + 244, l.records);
    Put<uint32_t>(defs, d + 248, l.readBuf);
    Put<uint32_t>(defs, d + 44, l.exportName);
    PutExportPath(defs, d + 192, l.exportPath);
    // Maps the logger's number to its position in the definitions, which may differ: number 5
    // listed second gives entry 5 the value 1. If two loggers share a number, the later one takes
    // the entry.
    p.recordBytes[kRecDlMap + l.number] = static_cast<uint8_t>(i);
    const uint32_t recBytes = l.capacity * uint32_t(10 + l.dataBytes);
    // Only a logger with option bit 0x0010 has its records entered as retentive, whereas the state
    // table is entered for all of them at the end.
    if (l.options & 0x0010) p.nvAreas.push_back({l.records, recBytes});
    // Must come after the retentive range and the map entry, which a logger without channels needs
    // too. Its channel offset at 240 stays 0.
    if (l.channels.empty()) continue;
    // Channel records, then per channel its table of name offsets and the names.
    const std::string chans = "DlChannels" + std::to_string(i), texts = "DlTexts" + std::to_string(i);
    std::vector<uint8_t> c(kChannel * l.channels.size(), 0), t;
    // At least one language is assumed, so each channel gets a name table even if the project
    // lists none.
    const size_t langs = std::max<size_t>(1, p.languages.size());
    for (size_t k = 0; k < l.channels.size(); ++k) {
      const DlChannel& ch = l.channels[k];
      Put<uint16_t>(c, kChannel * k + 4, ch.word);
      Put<uint8_t>(c, kChannel * k + 6, ch.type);
      Put<uint8_t>(c, kChannel * k + 7, ch.most);
      Put<uint8_t>(c, kChannel * k + 8, ch.kind);
      Put<uint8_t>(c, kChannel * k + 9, ch.digits);
      Put<uint8_t>(c, kChannel * k + 10, ch.decimals);
      Put<uint8_t>(c, kChannel * k + 11, ch.scaled);
      Put<float>(c, kChannel * k + 12, ch.gain);
      Put<float>(c, kChannel * k + 16, ch.offset);
      // The reference takes the size of t before the table is appended, so it points at the
      // table's first byte.
      p.areaRefs.push_back({chans, kChannel * k, texts, static_cast<uint32_t>(t.size())});
      const size_t table = t.size();
      t.resize(t.size() + 4 * langs, 0);
      for (size_t lang = 0; lang < langs; ++lang) {
        // A missing translation becomes an empty name with count 0, so unlike the operation log's
        // texts each table entry refers to something.
        const std::u16string name = lang < ch.names.size() ? ch.names[lang] : std::u16string();
        p.areaRefs.push_back({texts, table + 4 * lang, texts, static_cast<uint32_t>(t.size())});
        const uint16_t n = static_cast<uint16_t>(name.size());
        // Count and code units are split by hand, low byte first: a count of 3 becomes 03 00.
        t.push_back(static_cast<uint8_t>(n)), t.push_back(static_cast<uint8_t>(n >> 8));
        for (char16_t u : name) t.push_back(static_cast<uint8_t>(u)), t.push_back(static_cast<uint8_t>(u >> 8));
      }
    }
    p.areas.push_back({chans, c});
    p.areas.push_back({texts, t});
    // References go by area name, so this one may be recorded before "DlDefs" itself is added
    // after the loop.
    p.areaRefs.push_back({"DlDefs", d + 240, chans, 0});
  }
  p.areas.push_back({"DlDefs", defs});
  p.recordAreaWords[kRecDlDefs] = "DlDefs";
  p.recordWords[kRecDlStates] = e.dlStates;
  p.recordBytes[kRecDlCount] = static_cast<uint8_t>(e.loggers.size());
  p.nvAreas.push_back({e.dlStates, uint32_t(112 * e.loggers.size())});
}

// A screen table with its tables, for an area at image-base offset `base`.
class ScreenTableWriter {
 public:
  // The base is added to every offset that is counted from the image base. BuildEngineProject
  // passes 0 for the first build and the area's real place for the second.
  ScreenTableWriter(uint32_t base, size_t links) : base_(base), links_(links) {}

  std::vector<uint8_t> Build(const std::vector<EngineScreen>& screens) {
    // All configurations are reserved before any screen is written, because Add appends behind
    // them and they must stay contiguous. The third screen's configuration is at 4 + 2 x 268 =
    // 540.
    out_.assign(4 + kScrConfigSize * screens.size(), 0);
    Put<uint32_t>(out_, 0, static_cast<uint32_t>(screens.size()));
    for (size_t i = 0; i < screens.size(); ++i) Screen(screens[i], 4 + kScrConfigSize * i);
    return out_;
  }

 private:
  static constexpr size_t kScrConfigSize = 268, kTriggerRec = 48;

  // Appends bytes (4-aligned) and gives their offset from the image base.
  uint32_t Add(const std::vector<uint8_t>& bytes) {
    while (out_.size() % 4) out_.push_back(0);
    // The place is read after the padding: an area of 541 bytes grows to 544, and 544 plus the
    // base is returned. Empty input adds no data but still yields the aligned end.
    const size_t at = out_.size();
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return base_ + static_cast<uint32_t>(at);
  }
  template <typename T>
  static void Append(std::vector<uint8_t>& b, T v) {
    // Appends without any alignment, so the order and types of the calls are the packed record
    // layout.
    b.resize(b.size() + sizeof v);
    std::memcpy(b.data() + b.size() - sizeof v, &v, sizeof v);
  }

  void Screen(const EngineScreen& s, size_t c) {
    // The width stored is the type of the value passed, so changing a member's type in
    // EngineScreen changes the bytes written here. It goes through out_ on each call because Add
    // may move the buffer.
    auto cfg = [&](size_t off, auto v) { Put(out_, c + off, v); };
    cfg(0, s.kind);
    cfg(4, s.number);
    cfg(8, s.title);
    cfg(16, s.backKind);
    cfg(17, s.noCascade);
    cfg(18, s.titleFlags);
    cfg(40, s.openMacro);
    cfg(44, s.closeMacro);
    cfg(48, s.cycleMacro);
    for (size_t k = 0; k < s.backRec.size(); ++k) cfg(24 + k, s.backRec[k]);
    cfg(20, s.width);
    cfg(22, s.height);
    cfg(32, s.x);
    cfg(36, s.y);
    cfg(56, static_cast<uint16_t>(s.objects.size()));
    cfg(60, static_cast<uint16_t>(s.timerObjs.size()));
    cfg(62, static_cast<uint16_t>(s.eventBindings.size()));
    cfg(64, static_cast<uint16_t>(s.alarmObjs.size()));
    cfg(68, static_cast<uint16_t>(s.hotkeys.size()));
    cfg(70, s.readMode);
    cfg(71, s.cacheMode);
    cfg(150, s.firstFocus);
    cfg(204, s.rtObjList);
    cfg(208, s.rtTriggers);
    cfg(220, s.areaSize);
    cfg(244, s.flags244);
    for (size_t k = 0; k < 4; ++k) cfg(228 + 4 * k, s.captureRect[k]);
    cfg(256, s.releaseCount);
    cfg(246, s.focusEnabled);
    cfg(247, s.nextEntry);

    std::vector<uint8_t> list;
    std::vector<uint32_t> cfgOffsets;
    for (const EngineObject& o : s.objects) {
      std::vector<uint8_t> oc = o.config;
      // Twenty bytes is the least a configuration may have. The object's type then overwrites its
      // first two bytes, whatever the given configuration held there.
      if (oc.size() < 20) oc.resize(20, 0);
      Put<uint16_t>(oc, 0, o.type);
      const uint32_t at = Add(oc);
      // Subtracting the base turns the offset back into a position in out_, while the stored value
      // keeps it. With base 4096 and the object at 600, text 40 is stored as 4736.
      for (const auto& [field, text] : o.selfTexts) Put<uint32_t>(out_, at - base_ + field, at + uint32_t(text));
      // These fields are counted from the screen's own configuration, so the base cancels out. For
      // an object at 600 and a screen at 4, target 40 is stored as 636.
      for (const auto& [field, to] : o.screenOffsets)
        Put<uint32_t>(out_, at - base_ + field, at - base_ + uint32_t(to) - uint32_t(c));
      cfgOffsets.push_back(at);
    }
    // A second pass is needed because the list must be contiguous, and each entry holds the offset
    // that its configuration received in the first pass.
    for (size_t i = 0; i < s.objects.size(); ++i) {
      const EngineObject& o = s.objects[i];
      Append(list, o.type);
      Append(list, o.flags);
      Append(list, cfgOffsets[i]);
      Append(list, o.stateOffset);
      Append(list, o.parent);
      Append(list, o.page);
    }
    // Add runs before cfg stores anything, so the store sees the buffer after it has grown.
    cfg(104, Add(list));

    std::vector<uint8_t> values, bindings, events, timers, alarms, descs, hotkeys;
    for (const auto& v : s.triggerValues) Append(values, v[0]), Append(values, v[1]);
    for (const CacheBinding& b : s.cacheBindings)
      Append(bindings, b.entry), Append(bindings, b.event), Append(bindings, b.offset), Append(bindings, b.length),
          Append(bindings, uint16_t{0});
    for (const auto& e : s.eventBindings) Append(events, e[0]), Append(events, e[1]);
    for (uint16_t t : s.timerObjs) Append(timers, t);
    for (uint16_t a : s.alarmObjs) Append(alarms, a);
    for (const auto& k : s.hotkeys) Append(hotkeys, k[0]), Append(hotkeys, k[1]);
    for (const auto& d : s.devAddrDescs) {
      // The descriptors are packed with no length of their own, so one of another size would shift
      // all that follow.
      if (d.size() != kTriggerRec) throw std::invalid_argument("kq3 engine writer: a DevAddrDesc is 48 bytes");
      descs.insert(descs.end(), d.begin(), d.end());
    }
    cfg(108, Add(values));
    cfg(112, Add(bindings));
    cfg(172, Add(timers));
    cfg(176, Add(events));
    cfg(180, Add(alarms));
    cfg(184, Add(hotkeys));
    cfg(164, Add(descs));
    // An offset for tables without entries: it marks the aligned end at this moment, and data
    // added next may start there. It adds no records.
    const uint32_t none = Add({});
    for (size_t off : {160, 168, 216}) cfg(off, none);
    std::vector<uint8_t> condRecs;
    for (const auto& c : s.condRecs) condRecs.insert(condRecs.end(), c.begin(), c.end());
    cfg(120, condRecs.empty() ? none : Add(condRecs));
    // Must follow the loop above, which has already put the empty offset at 216.
    if (!s.macroBlock.empty()) cfg(216, Add(s.macroBlock));
    cfg(52, s.macroData);
    cfg(12, s.cyclePeriod);
    std::vector<uint8_t> conds;
    for (const auto& c : s.enableConds) conds.insert(conds.end(), c.begin(), c.end());
    cfg(116, conds.empty() ? none : Add(conds));

    // Per link number 0 to n: counts, read counts, then each list's records.
    std::vector<uint8_t> counts[2], reads[2], offsets[2];
    // The bound is inclusive, so there is one entry more than there are links: two links give
    // entries 0, 1 and 2. Links for which the screen has no triggers get zero counts, which keeps
    // the arrays the same length for each screen.
    for (size_t n = 0; n <= links_; ++n) {
      const LinkTriggers none{};
      const LinkTriggers& lt = n < s.links.size() ? s.links[n] : none;
      for (int l = 0; l < 2; ++l) {
        const std::vector<TriggerRec>& recs = l == 0 ? lt.a : lt.b;
        std::vector<uint8_t> bytes(kTriggerRec * recs.size(), 0);
        for (size_t k = 0; k < recs.size(); ++k) {
          const TriggerRec& t = recs[k];
          const size_t r = kTriggerRec * k;
          // A group record reuses the fields of a single one: 0x20 replaces the access byte, the
          // address becomes the first member and the count the number of members. The bit number
          // is written for single records only.
          bytes[r] = t.group ? 0x20 : t.access;
          bytes[r + 2] = t.link;
          bytes[r + 3] = t.reply;
          Put<uint16_t>(bytes, r + 6, t.devType);
          Put<uint32_t>(bytes, r + 8, t.group ? t.firstMember : t.address);
          Put<uint16_t>(bytes, r + 16, t.group ? t.memberCount : t.count);
          Put<uint32_t>(bytes, r + 20, t.cacheOffset);
          Put<uint32_t>(bytes, r + 24, t.valueIndex);
          if (!t.group) bytes[r + 15] = t.bit;
        }
        Append(counts[l], static_cast<uint16_t>(recs.size()));
        Append(reads[l], l == 0 ? lt.readA : lt.readB);
        // The records are added here and their offsets collected, because the offset tables can be
        // added only when all values are known. An empty list is marked by 0, not by the empty
        // offset used above.
        Append(offsets[l], recs.empty() ? uint32_t{0} : Add(bytes));
      }
    }
    cfg(128, Add(counts[0]));
    cfg(132, Add(counts[1]));
    cfg(136, Add(reads[0]));
    cfg(140, Add(reads[1]));
    cfg(152, Add(offsets[0]));
    cfg(156, Add(offsets[1]));
  }

  uint32_t base_;
  size_t links_;
  std::vector<uint8_t> out_;
};

}  // namespace

// Builds header, triggers, read table, distribution table and descriptors in that order. The
// argument at affects only the header's offsets, so a call with 0 gives a block of the final size.
// Two triggers, three reads and four distributions put the tables at 260, 284 and 316, with 460
// bytes in all.
std::vector<uint8_t> BuildCondTriggerBlock(const CondTriggerBlock& b, uint32_t at) {
  constexpr size_t kHeader = 20, kDef = 120, kDesc = 48;
  const size_t nReads = b.reads.size();
  size_t nDist = 0;
  for (const CondTrigRead& r : b.reads) nDist += r.dist.size();
  const size_t defs = kHeader, readTable = defs + kDef * b.triggers.size(), distTable = readTable + 8 * nReads,
               descs = distTable + 8 * nDist;
  std::vector<uint8_t> out(descs + kDesc * nReads, 0);
  const uint32_t h[5] = {at + uint32_t(readTable), at + uint32_t(distTable), uint32_t(nReads), b.ownedReads,
                         at + uint32_t(descs)};
  std::memcpy(out.data(), h, sizeof h);
  for (size_t n = 0; n < b.triggers.size(); ++n) {
    const CondTriggerDef& t = b.triggers[n];
    uint8_t* d = out.data() + defs + kDef * n;
    d[1] = t.kind;
    d[2] = t.bitKind;
    d[3] = t.bit;
    d[4] = t.mode;
    d[5] = t.cmp1;
    d[6] = t.combine;
    d[7] = t.cmp2;
    std::memcpy(d + 8, &t.ref1, 4);
    std::memcpy(d + 12, &t.ref2, 4);
    std::memcpy(d + 16, &t.macro, 4);
    std::memcpy(d + 20, &t.flags, 2);
    std::memcpy(d + 22, &t.period, 2);
    // The two addresses fill the definition to its end: 24 to 71 for the first, 72 to 119 for the
    // second. The limit of 48 keeps each inside its part.
    for (size_t k = 0; k < t.ref1Address.size() && k < kDesc; ++k) d[24 + k] = t.ref1Address[k];
    for (size_t k = 0; k < t.ref2Address.size() && k < kDesc; ++k) d[72 + k] = t.ref2Address[k];
  }
  size_t dist = 0;
  for (size_t i = 0; i < nReads; ++i) {
    const CondTrigRead& r = b.reads[i];
    uint8_t* desc = out.data() + descs + kDesc * i;
    for (size_t k = 0; k < r.address.size() && k < kDesc; ++k) desc[k] = r.address[k];
    desc[18] = 52;
    if (r.group) {
      // The bit is OR-ed in after the address copy, which would otherwise overwrite it. A group
      // keeps its numbered place in the read table, but that entry stays zero, and its
      // distributions are not written.
      desc[0] |= 0x20;
      std::memcpy(desc + 8, &r.firstSub, 4);
      std::memcpy(desc + 16, &r.subs, 2);
      desc[19] = r.trigger;
      continue;
    }
    std::memcpy(desc + 20, &r.dataOffset, 4);
    const uint16_t entry = static_cast<uint16_t>(i);
    std::memcpy(desc + 24, &entry, 2);
    uint8_t* e = out.data() + readTable + 8 * i;
    // Each read stores how many distributions it has and the index of its first. The index runs on
    // across reads, so reads with 2, 3 and 1 distributions start at 0, 2 and 5.
    const uint16_t n = static_cast<uint16_t>(r.dist.size()), first = static_cast<uint16_t>(dist);
    std::memcpy(e, &n, 2);
    std::memcpy(e + 2, &first, 2);
    e[4] = r.trigger;
    for (const CondTrigDist& d : r.dist) {
      uint8_t* de = out.data() + distTable + 8 * dist++;
      std::memcpy(de, &d.trigger, 2);
      std::memcpy(de + 2, &d.bytes, 2);
      std::memcpy(de + 4, &d.offset, 4);
    }
  }
  return out;
}

namespace {

// A link's station configurations: as given, else from its stations, else from its sub-links
// (the designer keeps the station byte in step with sub-link items 2 and 3). Ethernet links
// have a 20-byte record per sub-link, the others a 4-byte entry for each of 256 stations.
std::vector<uint8_t> StationConfigs(const Link& l, const EngineLink& el) {
  // Ready-made bytes win over everything else. Without them a link that has no sub-links yields an
  // empty result, and the caller then adds no area for it.
  if (!el.stationConfigs.empty() || l.subLinks.empty()) return el.stationConfigs;
  const bool ethernet = l.medium == kq3::link::kMediumEthernet;
  // The table's size depends on the medium: three Ethernet sub-links take 60 bytes, while another
  // link always takes 256 x 4 = 1024.
  const size_t count = ethernet ? l.subLinks.size() : 256, size = ethernet ? 20 : 4;
  std::vector<EngineStation> stations = el.stations;
  if (stations.empty())
    for (size_t s = 0; s < l.subLinks.size(); ++s) {
      const SubLink& sl = l.subLinks[s];
      // Ethernet records are numbered by sub-link position, the others by the sub-link's
      // enableIndex.
      const uint16_t at = ethernet ? static_cast<uint16_t>(s) : sl.enableIndex;
      // Item 2 sets 0x40 and item 3 sets 0x20, so a sub-link with both gives 0x60.
      stations.push_back({at, static_cast<uint8_t>((sl.item2 ? 0x40 : 0) | (sl.item3 ? 0x20 : 0))});
    }
  std::vector<uint8_t> out(count * size, 0);
  for (const EngineStation& st : stations) {
    if (st.station >= count) throw std::invalid_argument("kq3 writer: station outside the link's stations");
    uint8_t* rec = out.data() + size_t{st.station} * size;
    rec[0] = st.byte;
    // A four-byte entry has only its first byte filled. The fields below lie beyond it and would
    // run into the next stations.
    if (!ethernet) continue;
    std::memcpy(rec + 4, &st.ipv4, 4);
    std::memcpy(rec + 8, &st.number2, 2);
    std::memcpy(rec + 10, &st.number1, 2);
    std::memcpy(rec + 12, &st.value, 2);
  }
  return out;
}

}  // namespace

// Takes the project by value and copies the description, so the caller's objects stay as they
// were. Invalid input is reported by exceptions, and layoutOut is filled only on success.
std::vector<uint8_t> BuildEngineProject(Project p, const EngineParts& described, Layout* layoutOut) {
  // Objects built by name get their screens' tables first.
  EngineParts e = described;
  // Must run before anything else uses the description, since it may change the copy. The steps
  // below therefore read e and not described.
  ResolveObjectNeeds(e);
  p.nvPasswordArea = e.sysArea;
  // The sum is taken in 64 bits because it could wrap in 32: 0xFFFFFFF0 + 0x20 would look like
  // 0x10. Once it has passed, the 32-bit sum below is exact.
  if (uint64_t{e.poolOffset} + e.poolBytes > 0xFFFFFFFFu)
    throw std::invalid_argument("kq3 writer: the kernel pool lies outside the run-time image");
  p.model.workBufSize = std::max(p.model.workBufSize, e.poolOffset + e.poolBytes);
  // The areas the engine places in the retentive data.
  p.nvAreas.push_back({e.area1, e.area1Words * 2});
  // Counts are in words and ranges in bytes, hence the doubling. The cast widens the 16-bit count
  // first.
  p.nvAreas.push_back({e.sysArea, uint32_t{e.sysWords} * 2});
  p.nvAreas.push_back({e.index16, uint32_t{e.index16Count} * 2});
  p.areas.push_back({"SysSettings", SysSettings(p, e)});
  p.recordAreaWords[kq3::rec::kAttrArea] = "SysSettings";
  for (size_t i = 0; i < 4; ++i) {
    // The body bytes are set one at a time, low byte first: 0x00012340 becomes 40 23 01 00.
    p.bodyBytes[kBodyPoolOffset + i] = static_cast<uint8_t>(e.poolOffset >> (8 * i));
    p.bodyBytes[kBodyPoolSize + i] = static_cast<uint8_t>(e.poolBytes >> (8 * i));
  }
  for (size_t i = 0; i < p.links.size(); ++i) {
    const EngineLink none;
    const EngineLink& el = i < e.links.size() ? e.links[i] : none;
    Link& l = p.links[i];
    // A link with no engine entry keeps its own enable byte. Below, the empty default adds nothing
    // to such a link either, though its station table may still come from its sub-links.
    if (i < e.links.size()) l.para[l.medium == 1 ? kParaEnabledKind1 : kParaEnabled] = el.enabled ? 1 : 0;
    if (el.stationTable) l.nvEnableBits = el.stationTable;
    // OR-ed in, so flags already on the link are kept.
    l.flags37 |= el.extraFlags37;
    const std::vector<uint8_t> stations = StationConfigs(l, el);
    // The link's index in the name lets the last step find the area again. If there is none, the
    // link's field is not patched.
    if (!stations.empty()) p.areas.push_back({"StationConfigs" + std::to_string(i), stations});
    if (!el.protocolTable.empty()) p.areas.push_back({"ProtocolTable" + std::to_string(i), el.protocolTable});
  }
  if (!e.recipes.empty()) {
    constexpr size_t kRecRecipes = 60, kRecBlockMap = 156, kCfgSize = 272, kRecRcpCount = 45;
    std::vector<uint8_t> cfgs(kCfgSize * e.recipes.size(), 0);
    uint8_t map[16];
    // The map leads from a block number to a position in the configurations, and 255 marks a
    // number without one.
    std::fill(std::begin(map), std::end(map), uint8_t{255});
    for (size_t i = 0; i < e.recipes.size(); ++i) {
      const RecipeBlock& r = e.recipes[i];
      uint8_t* c = cfgs.data() + kCfgSize * i;
      std::memcpy(c + 4, &r.wordsPerRecord, 2);
      std::memcpy(c + 6, &r.records, 2);
      c[8] = r.block;
      c[9] = r.writeTransfer ? 1 : 0;
      c[10] = r.readTransfer ? 1 : 0;
      c[11] = r.storageKind;
      std::memcpy(c + 152, &r.dataOffset, 4);
      std::memcpy(c + 160, &r.file, 4);
      c[14] = r.options;
      for (size_t k = 0; k < r.writeAddress.size() && k < 48; ++k) c[16 + k] = r.writeAddress[k];
      for (size_t k = 0; k < r.readAddress.size() && k < 48; ++k) c[80 + k] = r.readAddress[k];
      std::memcpy(c + 64, &r.writeCount, 2);
      std::memcpy(c + 128, &r.readCount, 2);
      c[68] = r.writeAsIs ? 1 : 0;
      c[132] = r.readAsIs ? 1 : 0;
      c[144] = static_cast<uint8_t>(r.items.size());
      std::memcpy(c + 146, &r.copyWords, 2);
      c[167] = r.swapItems ? 1 : 0;
      std::memcpy(c + 264, &r.readBuffer, 4);
      std::memcpy(c + 268, &r.writeBuffer, 4);
      if (!r.items.empty()) {
        std::vector<uint8_t> list(36 * r.items.size(), 0);
        for (size_t k = 0; k < r.items.size(); ++k) {
          std::memcpy(&list[36 * k + 4], &r.items[k][0], 2);
          std::memcpy(&list[36 * k + 6], &r.items[k][1], 2);
        }
        p.areas.push_back({"RecipeItems" + std::to_string(i), list});
      }
      // Block 3 listed first sets entry 3 to 0. A block number of 16 or more still gets a
      // configuration but no map entry.
      if (r.block < 16) map[r.block] = static_cast<uint8_t>(i);
      if (!r.fields.empty()) {
        // Field records take precedence over plain items: their number replaces the item count
        // here, and their offset replaces the items' offset at 148 after the second build.
        c[144] = static_cast<uint8_t>(r.fields.size());
        std::vector<uint8_t> fields;
        for (const auto& f : r.fields) fields.insert(fields.end(), f.begin(), f.end());
        p.areas.push_back({"RecipeFields" + std::to_string(i), fields});
      }
      // Only a block with a non-zero storageKind is entered as retentive. Ten words per record and
      // 50 records make 1000 bytes.
      if (r.storageKind != 0) p.nvAreas.push_back({r.dataOffset, 2u * r.wordsPerRecord * r.records});
    }
    p.areas.push_back({"RecipeBlocks", cfgs});
    p.recordAreaWords[kRecRecipes] = "RecipeBlocks";
    p.recordBytes[kRecRcpCount] = static_cast<uint8_t>(e.recipes.size());
    for (size_t w = 0; w < 4; ++w) {
      uint32_t v;
      // The 16 map bytes go out as four record words, copied without reordering so that each block
      // number keeps its byte position.
      std::memcpy(&v, map + 4 * w, 4);
      p.recordWords[kRecBlockMap + 4 * w] = v;
    }
  }
  if (!e.eventActions.empty()) {
    // A count comes first, then eight bytes per action: mask, handler and parameter. The second
    // action therefore has them at 12, 16 and 18.
    std::vector<uint8_t> list(4 + 8 * e.eventActions.size(), 0);
    const uint32_t n = static_cast<uint32_t>(e.eventActions.size());
    std::memcpy(list.data(), &n, 4);
    for (size_t i = 0; i < e.eventActions.size(); ++i) {
      std::memcpy(&list[4 + 8 * i], &e.eventActions[i].mask, 4);
      std::memcpy(&list[8 + 8 * i], &e.eventActions[i].handler, 2);
      std::memcpy(&list[10 + 8 * i], &e.eventActions[i].param, 2);
    }
    p.areas.push_back({"PlcEventActions", list});
    p.recordAreaWords[kRecEventActions] = "PlcEventActions";
  }
  if (e.recTab) AddRecTab(p, *e.recTab);
  if (!e.linkPolls.empty()) {
    // The table holds each address's offset from the image base; the addresses follow it.
    std::vector<uint8_t> addrs;
    for (size_t i = 0; i < e.linkPolls.size(); ++i) {
      std::vector<uint8_t> a = e.linkPolls[i];
      // Brings each address to exactly 48 bytes, padded or cut, because the table counts on that
      // spacing. Bytes 3 and 18 are then set here whatever the caller supplied.
      a.resize(48, 0);
      a[3] = kLinkPollReplyTask;
      a[18] = kLinkPollKind;
      addrs.insert(addrs.end(), a.begin(), a.end());
      // The table's own bytes stay zero and these references stand for its entries: the third
      // poll's entry at byte 8 refers to address byte 96.
      p.areaRefs.push_back({"LinkPollTable", 4 * i, "LinkPollAddrs", static_cast<uint32_t>(48 * i)});
    }
    p.areas.push_back({"LinkPollTable", std::vector<uint8_t>(4 * e.linkPolls.size(), 0)});
    p.areas.push_back({"LinkPollAddrs", addrs});
    p.recordWords[kRecLinkPollCount] = static_cast<uint32_t>(e.linkPolls.size());
    p.recordAreaWords[kRecLinkPollTable] = "LinkPollTable";
  }
  // An index and not a pointer, because the area list still grows and may move. SIZE_MAX means
  // there are no conditional triggers.
  size_t condArea = SIZE_MAX;
  if (e.condTriggers) {
    condArea = p.areas.size();
    p.areas.push_back({"CondTriggers", BuildCondTriggerBlock(*e.condTriggers, 0)});
    p.recordAreaWords[kRecCondTriggers] = "CondTriggers";
    p.recordBytes[kRecCondTriggerCount] = static_cast<uint8_t>(e.condTriggers->triggers.size());
  }
  if (!e.storageFolder.empty()) {
    // One zero unit is added as terminator, so a two-character folder takes six bytes.
    std::vector<uint8_t> t(2 * (e.storageFolder.size() + 1), 0);
    std::memcpy(t.data(), e.storageFolder.data(), 2 * e.storageFolder.size());
    p.areas.push_back({"StorageFolder", t});
  }
  for (const auto& [name, text] : {std::pair{"BaseFolder", &e.baseFolder}, std::pair{"FolderPrefix", &e.folderPrefix}})
    if (!text->empty()) {
      std::vector<uint8_t> t(2 * (text->size() + 1), 0);
      std::memcpy(t.data(), text->data(), 2 * text->size());
      p.areas.push_back({name, t});
    }
  if (e.stayingPicture) p.areas.push_back({"StartupPicture", PictureRecord(*e.stayingPicture)});
  AddLogs(p, e);
  // Must come after the recipes and AddLogs, since the texts refer to the areas those steps add.
  if (e.dataSrc) AddDataSrcTexts(p, *e.dataSrc);
  if (e.firstPicture) p.areas.push_back({"FirstStartupPicture", PictureRecord(*e.firstPicture)});
  if (e.pathSlots) p.recordWords[kRecPathSlots] = e.pathSlots;
  if (e.cacheBytes) {
    p.recordWords[kRecCacheBytes] = e.cacheBytes;
    p.recordWords[kRecCacheOffset] = e.cacheOffset;
  }
  // The screen tables hold offsets from the image base: a first build places them, the
  // second writes them with their places (same sizes, same layout).
  const std::pair<const char*, const std::vector<EngineScreen>*> tables[] = {{"Screens", &e.screens},
                                                                              {"SysScreens", &e.sysScreens}};
  // The two screen areas must stay next to each other, because the rewrite below reaches them as
  // firstTable and firstTable + 1.
  const size_t firstTable = p.areas.size();
  for (const auto& [name, list] : tables) p.areas.push_back({name, ScreenTableWriter(0, p.links.size()).Build(*list)});
  p.bodyAreaWords[kBodyScreens] = "Screens";
  p.bodyAreaWords[kBodySysScreens] = "SysScreens";
  // The alarm tables too: laid out at 0 first, then written at the block's place.
  const auto alarmBlock = [&](const Layout* at) {
    std::vector<uint8_t> b = AlarmBlock(*e.alarmLog);
    const uint32_t pool = at ? static_cast<uint32_t>(at->areas.at("AlarmBlock")) : 0;
    // Area places count from the image base, but this offset counts from the body. With the body
    // at 0x100, the base at 0x1000 and the area at 0x200, it is 0x1100.
    const uint32_t body = at ? static_cast<uint32_t>(at->imageBase - at->body) + pool : 0;
    const uint32_t sounds = AddAlarmScan(b, *e.alarms, body, pool, p.languages.size(), p.model.workBufSize);
    p.recordWords[kRecSoundCount] = sounds ? static_cast<uint32_t>(e.alarms->sounds.size()) : 0;
    p.recordWords[kRecSoundTable] = sounds;
    return b;
  };
  // The sound table without alarms: 12-byte entries, then the data, offsets from the body.
  const auto soundTable = [&](uint32_t at) {
    std::vector<uint8_t> b(e.sounds.size() * kSoundEntryBytes);
    for (size_t i = 0; i < e.sounds.size(); ++i) {
      // The data's place is read before the insert. Two sounds of 10 and 6 bytes have entries in
      // bytes 0 to 23 and data at 24 and 34.
      const size_t d = b.size();
      b.insert(b.end(), e.sounds[i].data.begin(), e.sounds[i].data.end());
      Put<uint16_t>(b, i * kSoundEntryBytes, e.sounds[i].id);
      Put<uint16_t>(b, i * kSoundEntryBytes + 2, e.sounds[i].value);
      Put<uint32_t>(b, i * kSoundEntryBytes + 4, static_cast<uint32_t>(e.sounds[i].data.size()));
      Put<uint32_t>(b, i * kSoundEntryBytes + 8, at + static_cast<uint32_t>(d));
    }
    return b;
  };
  size_t soundArea = SIZE_MAX;
  // The alarms' own sounds go first, because both tables are named by the same two record words.
  if (!e.sounds.empty() && !(e.alarms && !e.alarms->sounds.empty())) {
    soundArea = p.areas.size();
    p.areas.push_back({"Sounds", soundTable(0)});
  }
  // The list size stands for "no alarm block", so no area may be added between here and the test
  // after the first build.
  size_t alarmArea = p.areas.size();
  if (e.alarms)
    for (size_t i = 0; i < p.areas.size(); ++i)
      if (p.areas[i].name == "AlarmBlock") p.areas[alarmArea = i].bytes = alarmBlock(nullptr);
  Layout lay;
  // This build's image is dropped and only its layout is used. Every rewrite below must keep its
  // area's size, or the offsets taken from this layout would be wrong.
  BuildProject(p, &lay);
  if (alarmArea < p.areas.size()) p.areas[alarmArea].bytes = alarmBlock(&lay);
  if (soundArea != SIZE_MAX) {
    // The record word and the entries count from the body, so the distance from body to image base
    // is added.
    const auto at = static_cast<uint32_t>(lay.imageBase - lay.body + lay.areas.at("Sounds"));
    p.areas[soundArea].bytes = soundTable(at);
    p.recordWords[kRecSoundCount] = static_cast<uint32_t>(e.sounds.size());
    p.recordWords[kRecSoundTable] = at;
  }
  // The same screens are written again, now with the real base, into the areas reserved before the
  // first build.
  for (size_t i = 0; i < 2; ++i)
    p.areas[firstTable + i].bytes = ScreenTableWriter(static_cast<uint32_t>(lay.areas.at(tables[i].first)),
                                                      p.links.size())
                                        .Build(*tables[i].second);
  // Offsets that name other areas, now that the first build has placed them.
  if (condArea != SIZE_MAX)
    p.areas[condArea].bytes =
        BuildCondTriggerBlock(*e.condTriggers, static_cast<uint32_t>(lay.areas.at("CondTriggers")));
  for (Area& a : p.areas)
    if (a.name == "RecipeBlocks")
      for (size_t i = 0; i < e.recipes.size(); ++i)
        if (auto it = lay.areas.find("RecipeItems" + std::to_string(i)); it != lay.areas.end()) {
          // Item list offsets go to byte 148 of each 272-byte configuration, counted from the
          // image base. Blocks without items have no such area and keep 0.
          const uint32_t off = static_cast<uint32_t>(it->second);
          std::memcpy(a.bytes.data() + 272 * i + 148, &off, 4);
        }
  // The settings block is changed in its area, so this has to happen before the second build
  // copies it into the image.
  if (auto it = lay.areas.find("StorageFolder"); it != lay.areas.end())
    for (Area& a : p.areas)
      if (a.name == "SysSettings") Put<uint32_t>(a.bytes, ss::kStorageFolder, static_cast<uint32_t>(it->second));
  for (const auto& [name, field] : {std::pair{"BaseFolder", ss::kBaseFolder}, std::pair{"FolderPrefix", ss::kFolderPrefix}})
    if (auto it = lay.areas.find(name); it != lay.areas.end())
      for (Area& a : p.areas)
        if (a.name == "SysSettings") Put<uint32_t>(a.bytes, field, static_cast<uint32_t>(it->second));
  // The final build also renews the layout, and the patches below use this newer one.
  std::vector<uint8_t> f = BuildProject(p, &lay);
  // A recipe block's field records: their offset from the image base at 148 of its configuration.
  for (size_t i = 0; i < e.recipes.size(); ++i)
    if (auto it = lay.areas.find("RecipeFields" + std::to_string(i)); it != lay.areas.end())
      Put<uint32_t>(f, lay.imageBase + lay.areas.at("RecipeBlocks") + 272 * i + 148, static_cast<uint32_t>(it->second));
  // Fields outside the writer's records are written into the built image.
  for (size_t i = 0; i < p.links.size(); ++i) {
    // Positions from here on are file positions in f, so Put's bounds check covers the whole
    // image.
    const size_t rec = lay.linkRecs + i * kq3::link::kSize;
    if (i < e.links.size()) {
      Put<uint8_t>(f, rec + kLinkConfig33, e.links[i].config33);
      Put<uint8_t>(f, rec + kLinkConfig36, e.links[i].config36);
      Put<uint8_t>(f, rec + kLinkHoldTime, e.links[i].holdTime);
    }
    if (auto it = lay.areas.find("StationConfigs" + std::to_string(i)); it != lay.areas.end())
      Put<uint32_t>(f, rec + kLinkStationConfigs, static_cast<uint32_t>(it->second));
    // The table's offset goes into the field for the enable bits, so it replaces a stationTable
    // value set earlier for the same link.
    if (auto it = lay.areas.find("ProtocolTable" + std::to_string(i)); it != lay.areas.end())
      Put<uint32_t>(f, rec + kq3::link::kNvEnableBits, static_cast<uint32_t>(it->second));
  }
  // Both picture offsets count from the body and not from the image base, hence the added
  // difference.
  if (auto it = lay.areas.find("StartupPicture"); it != lay.areas.end())
    Put<uint32_t>(f, lay.body + kBodyStayingPicture, static_cast<uint32_t>(lay.imageBase - lay.body + it->second));
  if (auto it = lay.areas.find("FirstStartupPicture"); it != lay.areas.end())
    Put<uint32_t>(f, lay.body + kq3::body::kFirstPicture,
                  static_cast<uint32_t>(lay.imageBase - lay.body + it->second));
  if (layoutOut) *layoutOut = lay;
  return f;
}

// The image is built before the file is opened, so an exception during the build leaves an
// existing file untouched.
bool WriteEngineProject(const Project& p, const EngineParts& e, const std::string& hostPath, Layout* layout) {
  const std::vector<uint8_t> bytes = BuildEngineProject(p, e, layout);
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the test brings out errors still held in the buffer. A file that could not be
  // opened also ends here as false, because the failed stream ignores the write.
  return static_cast<bool>(out.flush());
}

}  // namespace kq3w
