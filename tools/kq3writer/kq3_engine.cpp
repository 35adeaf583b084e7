#include "kq3_engine.h"

#include "log_records.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <fstream>
#include <stdexcept>

namespace kq3w {

namespace {

template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) {
  if (at + sizeof(T) > b.size()) throw std::logic_error("kq3 engine writer: field outside its record");
  std::memcpy(b.data() + at, &v, sizeof v);
}

constexpr size_t kLinkConfig33 = 33, kLinkConfig36 = 36, kLinkStationConfigs = 44;
constexpr size_t kParaEnabledKind1 = 8, kParaEnabled = 13;
constexpr size_t kBodyPoolOffset = 3048, kBodyPoolSize = 3052, kBodyStayingPicture = 4;
constexpr size_t kAlarmExportPeriod = 26, kRecSoundCount = 208, kRecSoundTable = 212;
constexpr size_t kBodyScreens = 20, kBodySysScreens = 24, kRecCacheBytes = 184, kRecCacheOffset = 188;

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
  Put<uint8_t>(s, ss::kCountdown, e.showCountdown);
  Put<uint8_t>(s, ss::kStartLanguage, e.startLanguage);
  Put<uint8_t>(s, ss::kLogin, e.loginAtStart);
  Put<uint8_t>(s, ss::kLevel, e.levelWithoutLogin);
  Put<uint32_t>(s, ss::kStartMacro, e.startMacro);
  Put<uint16_t>(s, ss::kFolderMode, e.storageFolderMode);
  Put<uint8_t>(s, ss::kUserFlags, e.userFlags);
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
  return s;
}

std::vector<uint8_t> PictureRecord(const StartupPicture& pic) {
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
  return b;
}

std::vector<uint8_t> OpLogBlock(const OpLogDef& o) {
  std::vector<uint8_t> b(logrec::opblock::kSize, 0);
  Put<uint32_t>(b, logrec::opblock::kRecords, o.records);
  Put<uint32_t>(b, logrec::opblock::kHeader, o.header);
  Put<uint16_t>(b, logrec::opblock::kCapacity, o.capacity);
  Put<uint8_t>(b, logrec::opblock::kExportPeriod, 255);
  Put<uint8_t>(b, logrec::opblock::kOptions, o.options);
  Put<uint32_t>(b, logrec::opblock::kSrcStart, o.startSource);
  Put<uint32_t>(b, logrec::opblock::kSrcPowerOff, o.powerOffSource);
  Put<uint32_t>(b, logrec::opblock::kSrcUserChange, o.userSource);
  return b;
}

// The logs' blocks, their retentive places kept clear by the writer, and the data sets.
void AddLogs(Project& p, const EngineParts& e) {
  constexpr uint32_t kRecOpLog = 68, kRecAlarms = 72;
  if (e.alarms && !e.alarmLog) throw std::invalid_argument("kq3 engine writer: alarms need the alarm log's fields");
  if (const auto& a = e.alarmLog) {
    if (e.alarms && (e.alarms->bits.size() != a->bitAlarms || e.alarms->words.size() != a->wordAlarms))
      throw std::invalid_argument("kq3 engine writer: alarm counts differ from the alarm log's");
    p.areas.push_back({"AlarmBlock", AlarmBlock(*a)});
    p.recordAreaWords[kRecAlarms] = "AlarmBlock";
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
  }
  for (size_t i = 0; i < e.dataSets.size(); ++i) {
    const DataSetDefRec& d = e.dataSets[i];
    const auto at = static_cast<uint32_t>(logrec::dsdef::kFirst + logrec::dsdef::kSize * i);
    p.recordWords[at] = uint32_t{d.kind} | uint32_t{d.logger} << 8 | uint32_t{d.recSize} << 16;
    p.recordWords[at + 4] = d.capacity;
  }
}

// A screen table with its tables, for an area at image-base offset `base`.
class ScreenTableWriter {
 public:
  ScreenTableWriter(uint32_t base, size_t links) : base_(base), links_(links) {}

  std::vector<uint8_t> Build(const std::vector<EngineScreen>& screens) {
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
    const size_t at = out_.size();
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return base_ + static_cast<uint32_t>(at);
  }
  template <typename T>
  static void Append(std::vector<uint8_t>& b, T v) {
    b.resize(b.size() + sizeof v);
    std::memcpy(b.data() + b.size() - sizeof v, &v, sizeof v);
  }

  void Screen(const EngineScreen& s, size_t c) {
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
    cfg(70, s.readMode);
    cfg(71, s.cacheMode);
    cfg(150, s.firstFocus);
    cfg(204, s.rtObjList);
    cfg(208, s.rtTriggers);
    cfg(220, s.areaSize);
    cfg(244, s.flags244);
    cfg(246, s.focusEnabled);

    std::vector<uint8_t> list;
    std::vector<uint32_t> cfgOffsets;
    for (const EngineObject& o : s.objects) {
      std::vector<uint8_t> oc = o.config;
      if (oc.size() < 20) oc.resize(20, 0);
      Put<uint16_t>(oc, 0, o.type);
      cfgOffsets.push_back(Add(oc));
    }
    for (size_t i = 0; i < s.objects.size(); ++i) {
      const EngineObject& o = s.objects[i];
      Append(list, o.type);
      Append(list, o.flags);
      Append(list, cfgOffsets[i]);
      Append(list, o.stateOffset);
      Append(list, o.parent);
      Append(list, o.page);
    }
    cfg(104, Add(list));

    std::vector<uint8_t> values, bindings, events, timers, alarms, descs;
    for (const auto& v : s.triggerValues) Append(values, v[0]), Append(values, v[1]);
    for (const CacheBinding& b : s.cacheBindings)
      Append(bindings, b.entry), Append(bindings, b.event), Append(bindings, b.offset), Append(bindings, b.length),
          Append(bindings, uint16_t{0});
    for (const auto& e : s.eventBindings) Append(events, e[0]), Append(events, e[1]);
    for (uint16_t t : s.timerObjs) Append(timers, t);
    for (uint16_t a : s.alarmObjs) Append(alarms, a);
    for (const auto& d : s.devAddrDescs) {
      if (d.size() != kTriggerRec) throw std::invalid_argument("kq3 engine writer: a DevAddrDesc is 48 bytes");
      descs.insert(descs.end(), d.begin(), d.end());
    }
    cfg(108, Add(values));
    cfg(112, Add(bindings));
    cfg(172, Add(timers));
    cfg(176, Add(events));
    cfg(180, Add(alarms));
    cfg(164, Add(descs));
    const uint32_t none = Add({});
    for (size_t off : {116, 120, 160, 168, 216}) cfg(off, none);

    // Per link number 0 to n: counts, read counts, then each list's records.
    std::vector<uint8_t> counts[2], reads[2], offsets[2];
    for (size_t n = 0; n <= links_; ++n) {
      const LinkTriggers none{};
      const LinkTriggers& lt = n < s.links.size() ? s.links[n] : none;
      for (int l = 0; l < 2; ++l) {
        const std::vector<TriggerRec>& recs = l == 0 ? lt.a : lt.b;
        std::vector<uint8_t> bytes(kTriggerRec * recs.size(), 0);
        for (size_t k = 0; k < recs.size(); ++k) {
          const TriggerRec& t = recs[k];
          const size_t r = kTriggerRec * k;
          bytes[r] = t.group ? 0x20 : 0;
          Put<uint32_t>(bytes, r + 8, t.firstMember);
          Put<uint16_t>(bytes, r + 16, t.memberCount);
          Put<uint32_t>(bytes, r + 20, t.cacheOffset);
          Put<uint32_t>(bytes, r + 24, t.valueIndex);
        }
        Append(counts[l], static_cast<uint16_t>(recs.size()));
        Append(reads[l], l == 0 ? lt.readA : lt.readB);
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

std::vector<uint8_t> BuildEngineProject(Project p, const EngineParts& e, Layout* layoutOut) {
  p.nvPasswordArea = e.sysArea;
  // The areas the engine places in the retentive data.
  p.nvAreas.push_back({e.area1, e.area1Words * 2});
  p.nvAreas.push_back({e.sysArea, uint32_t{e.sysWords} * 2});
  p.nvAreas.push_back({e.index16, uint32_t{e.index16Count} * 2});
  p.areas.push_back({"SysSettings", SysSettings(p, e)});
  p.recordAreaWords[kq3::rec::kAttrArea] = "SysSettings";
  for (size_t i = 0; i < 4; ++i) {
    p.bodyBytes[kBodyPoolOffset + i] = static_cast<uint8_t>(e.poolOffset >> (8 * i));
    p.bodyBytes[kBodyPoolSize + i] = static_cast<uint8_t>(e.poolBytes >> (8 * i));
  }
  for (size_t i = 0; i < p.links.size() && i < e.links.size(); ++i) {
    const EngineLink& el = e.links[i];
    Link& l = p.links[i];
    l.para[l.medium == 1 ? kParaEnabledKind1 : kParaEnabled] = el.enabled ? 1 : 0;
    if (el.stationTable) l.nvEnableBits = el.stationTable;
    l.flags37 |= el.extraFlags37;
    if (!el.stationConfigs.empty()) p.areas.push_back({"StationConfigs" + std::to_string(i), el.stationConfigs});
    if (!el.protocolTable.empty()) p.areas.push_back({"ProtocolTable" + std::to_string(i), el.protocolTable});
  }
  if (!e.recipes.empty()) {
    constexpr size_t kRecRecipes = 60, kRecBlockMap = 156, kCfgSize = 272;
    std::vector<uint8_t> cfgs(kCfgSize * e.recipes.size(), 0);
    uint8_t map[16];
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
      if (r.block < 16) map[r.block] = static_cast<uint8_t>(i);
      if (r.storageKind != 0) p.nvAreas.push_back({r.dataOffset, 2u * r.wordsPerRecord * r.records});
    }
    p.areas.push_back({"RecipeBlocks", cfgs});
    p.recordAreaWords[kRecRecipes] = "RecipeBlocks";
    for (size_t w = 0; w < 4; ++w) {
      uint32_t v;
      std::memcpy(&v, map + 4 * w, 4);
      p.recordWords[kRecBlockMap + 4 * w] = v;
    }
  }
  if (e.stayingPicture) p.areas.push_back({"StartupPicture", PictureRecord(*e.stayingPicture)});
  AddLogs(p, e);
  if (e.firstPicture) p.areas.push_back({"FirstStartupPicture", PictureRecord(*e.firstPicture)});
  if (e.cacheBytes) {
    p.recordWords[kRecCacheBytes] = e.cacheBytes;
    p.recordWords[kRecCacheOffset] = e.cacheOffset;
  }
  // The screen tables hold offsets from the image base: a first build places them, the
  // second writes them with their places (same sizes, same layout).
  const std::pair<const char*, const std::vector<EngineScreen>*> tables[] = {{"Screens", &e.screens},
                                                                              {"SysScreens", &e.sysScreens}};
  const size_t firstTable = p.areas.size();
  for (const auto& [name, list] : tables) p.areas.push_back({name, ScreenTableWriter(0, p.links.size()).Build(*list)});
  p.bodyAreaWords[kBodyScreens] = "Screens";
  p.bodyAreaWords[kBodySysScreens] = "SysScreens";
  // The alarm tables too: laid out at 0 first, then written at the block's place.
  const auto alarmBlock = [&](const Layout* at) {
    std::vector<uint8_t> b = AlarmBlock(*e.alarmLog);
    const uint32_t pool = at ? static_cast<uint32_t>(at->areas.at("AlarmBlock")) : 0;
    const uint32_t body = at ? static_cast<uint32_t>(at->imageBase - at->body) + pool : 0;
    const uint32_t sounds = AddAlarmScan(b, *e.alarms, body, pool, p.languages.size(), p.model.workBufSize);
    p.recordWords[kRecSoundCount] = sounds ? static_cast<uint32_t>(e.alarms->sounds.size()) : 0;
    p.recordWords[kRecSoundTable] = sounds;
    return b;
  };
  size_t alarmArea = p.areas.size();
  if (e.alarms)
    for (size_t i = 0; i < p.areas.size(); ++i)
      if (p.areas[i].name == "AlarmBlock") p.areas[alarmArea = i].bytes = alarmBlock(nullptr);
  Layout lay;
  BuildProject(p, &lay);
  if (alarmArea < p.areas.size()) p.areas[alarmArea].bytes = alarmBlock(&lay);
  for (size_t i = 0; i < 2; ++i)
    p.areas[firstTable + i].bytes = ScreenTableWriter(static_cast<uint32_t>(lay.areas.at(tables[i].first)),
                                                      p.links.size())
                                        .Build(*tables[i].second);
  std::vector<uint8_t> f = BuildProject(p, &lay);
  // Fields outside the writer's records are written into the built image.
  for (size_t i = 0; i < p.links.size() && i < e.links.size(); ++i) {
    const size_t rec = lay.linkRecs + i * kq3::link::kSize;
    Put<uint8_t>(f, rec + kLinkConfig33, e.links[i].config33);
    Put<uint8_t>(f, rec + kLinkConfig36, e.links[i].config36);
    if (auto it = lay.areas.find("StationConfigs" + std::to_string(i)); it != lay.areas.end())
      Put<uint32_t>(f, rec + kLinkStationConfigs, static_cast<uint32_t>(it->second));
    if (auto it = lay.areas.find("ProtocolTable" + std::to_string(i)); it != lay.areas.end())
      Put<uint32_t>(f, rec + kq3::link::kNvEnableBits, static_cast<uint32_t>(it->second));
  }
  if (auto it = lay.areas.find("StartupPicture"); it != lay.areas.end())
    Put<uint32_t>(f, lay.body + kBodyStayingPicture, static_cast<uint32_t>(lay.imageBase - lay.body + it->second));
  if (auto it = lay.areas.find("FirstStartupPicture"); it != lay.areas.end())
    Put<uint32_t>(f, lay.body + kq3::body::kFirstPicture,
                  static_cast<uint32_t>(lay.imageBase - lay.body + it->second));
  if (layoutOut) *layoutOut = lay;
  return f;
}

bool WriteEngineProject(const Project& p, const EngineParts& e, const std::string& hostPath, Layout* layout) {
  const std::vector<uint8_t> bytes = BuildEngineProject(p, e, layout);
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace kq3w
