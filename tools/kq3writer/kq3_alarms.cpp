#include "kq3_alarms.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "alarm_records.h"
#include "req_slot.h"

namespace kq3w {

namespace {

namespace ad = alarmdef;

constexpr uint8_t kMainTaskQueue = 0;  // replies of the scan's reads go to MainTask
constexpr size_t kSoundEntry = 12;
// The alarm display's fields of the definitions and the block.
constexpr size_t kBitRelatedScreen = 20, kBitId = 22, kWordRelatedScreen = 32, kWordId = 34;
constexpr size_t kTextCount = 336, kTextList = 340, kBitCategories = 352, kWordCategories = 416, kCategoryRoom = 64;

[[noreturn]] void Fail(const std::string& what) { throw std::invalid_argument("kq3 alarm writer: " + what); }

template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) {
  if (at + sizeof(T) > b.size()) throw std::logic_error("kq3 alarm writer: field outside its record");
  std::memcpy(b.data() + at, &v, sizeof v);
}

std::array<uint8_t, dad::kSize> Desc(const AlarmAddr& a, uint8_t access) {
  std::array<uint8_t, dad::kSize> d{};
  d[dad::kAccess] = access;
  d[dad::kLink] = a.link;
  d[dad::kReplyTask] = kMainTaskQueue;
  dad::SetU16(d.data(), dad::kDevType, a.devType);
  dad::SetU32(d.data(), dad::kAddress, a.address);
  dad::SetU16(d.data(), dad::kCount, a.count);
  return d;
}

// Tables appended behind the block, 4-aligned; offsets within the block.
class Tail {
 public:
  explicit Tail(std::vector<uint8_t>& b) : b_(b) {}
  size_t Reserve(size_t n) {
    while (b_.size() % 4) b_.push_back(0);
    const size_t at = b_.size();
    b_.resize(at + n, 0);
    return at;
  }
  size_t Text(const std::u16string& t) {
    if (t.size() > 0xFFFF) Fail("alarm text too long");
    const size_t at = Reserve(2 + 2 * t.size());
    Put<uint16_t>(b_, at, static_cast<uint16_t>(t.size()));
    for (size_t i = 0; i < t.size(); ++i) Put<uint16_t>(b_, at + 2 + 2 * i, t[i]);
    return at;
  }

 private:
  std::vector<uint8_t>& b_;
};

// Run-time places in the run-time image, handed out in order.
class DataPlaces {
 public:
  DataPlaces(uint32_t first, uint32_t end) : next_(first), end_(end) {}
  uint32_t Take(size_t n) {
    next_ = (next_ + 3) & ~3u;
    if (n > end_ || next_ > end_ - n) Fail("the run-time tables do not fit the run-time image");
    const uint32_t at = next_;
    next_ += static_cast<uint32_t>(n);
    return at;
  }

 private:
  uint32_t next_, end_;
};

struct GroupSpan {
  uint16_t first = 0, count = 0;
};

// Each group's alarms must follow one another in the table.
std::vector<GroupSpan> Spans(const std::vector<AlarmGroupDesc>& groups, const std::vector<AlarmDesc>& alarms,
                             const char* kind) {
  std::vector<GroupSpan> spans(groups.size());
  for (size_t i = 0; i < alarms.size(); ++i) {
    const uint8_t g = alarms[i].group;
    if (g >= groups.size()) Fail(std::string(kind) + " alarm of a missing group");
    if (i && alarms[i - 1].group > g) Fail(std::string(kind) + " alarms not ordered by group");
    if (spans[g].count == 0) spans[g].first = static_cast<uint16_t>(i);
    ++spans[g].count;
  }
  return spans;
}

}  // namespace

uint32_t AddAlarmScan(std::vector<uint8_t>& block, const AlarmScanDesc& s, uint32_t bodyAt, uint32_t poolAt,
                      size_t languages, uint32_t workBufSize) {
  if (block.size() < ad::blk::kSize) Fail("block without its log fields");
  if (s.bitGroups.size() > 255 || s.wordGroups.size() > 255) Fail("too many groups");
  if (s.bits.size() > 0xFFFF || s.words.size() > 0xFFFF) Fail("too many alarms");
  if (languages > ad::blk::kMaxLanguages) Fail("too many languages");
  if (s.banner) {
    if (block.size() != ad::blk::kSize) Fail("a banner behind other fields of the block");
    const std::vector<uint8_t> c = AlarmDisplayConfig(*s.banner);
    block.insert(block.end(), c.begin(), c.end());
  }
  Tail tail(block);
  DataPlaces data(s.dataArea, workBufSize);
  auto body = [&](size_t inBlock) { return static_cast<uint32_t>(bodyAt + inBlock); };
  auto pool = [&](size_t inBlock) { return static_cast<uint32_t>(poolAt + inBlock); };
  if (s.banner) {
    // Its tables are named from the body (base byte 106 set): the banner has no screen.
    Put<uint8_t>(block, ad::blk::kBanner + 106, 1);
    for (size_t i = 0; i < 4; ++i) {
      const std::vector<uint32_t>& t = s.bannerTables[i];
      if (t.empty()) continue;
      const size_t at = tail.Reserve(4 * t.size());
      for (size_t k = 0; k < t.size(); ++k) Put<uint32_t>(block, at + 4 * k, t[k]);
      Put<uint32_t>(block, ad::blk::kBanner + 300 + 4 * i, body(at));
    }
  }

  const uint8_t kinds[2] = {0, 1};
  const std::vector<AlarmGroupDesc>* groups[2] = {&s.bitGroups, &s.wordGroups};
  const std::vector<AlarmDesc>* alarms[2] = {&s.bits, &s.words};
  const std::vector<GroupSpan> spans[2] = {Spans(s.bitGroups, s.bits, "bit"), Spans(s.wordGroups, s.words, "word")};

  // The address table: every alarm's own addresses, data words and multi-address descriptors.
  std::vector<std::array<uint8_t, dad::kSize>> addrs;
  auto addAddr = [&](const std::array<uint8_t, dad::kSize>& d) {
    addrs.push_back(d);
    return static_cast<uint32_t>(addrs.size() - 1);
  };
  struct AlarmAddrs {
    uint32_t ack = 0, read = 0;
  };
  std::vector<AlarmAddrs> own[2];
  for (uint8_t k : kinds) {
    for (const AlarmDesc& a : *alarms[k]) {
      AlarmAddrs x;
      if (a.ack) x.ack = addAddr(Desc(*a.ack, dad::ACCESS_WRITE));
      if (a.read) x.read = addAddr(Desc(*a.read, dad::ACCESS_READ));
      own[k].push_back(x);
    }
  }
  struct GroupAddrs {
    uint32_t firstData = 0, firstBlock = 0, dataMulti = 0;
  };
  std::vector<GroupAddrs> gaddr[2];
  for (uint8_t k : kinds) {
    for (size_t g = 0; g < groups[k]->size(); ++g) {
      const AlarmGroupDesc& gs = (*groups[k])[g];
      GroupAddrs x;
      if (gs.dataWords.size() > ALARM_DATA_WORDS_MAX) Fail("more than 8 data words");
      x.firstData = static_cast<uint32_t>(addrs.size());
      for (const AlarmAddr& d : gs.dataWords) addAddr(Desc(d, dad::ACCESS_READ));
      if (gs.dataMulti && !gs.dataWords.empty()) {
        AlarmAddr m = gs.dataWords[0];
        m.address = 0;
        m.count = static_cast<uint16_t>(gs.dataWords.size());
        x.dataMulti = addAddr(Desc(m, dad::ACCESS_READ | dad::ACCESS_GROUP));
      }
      x.firstBlock = static_cast<uint32_t>(addrs.size());
      uint32_t entry = 0;
      for (uint16_t n : gs.blocks) {
        AlarmAddr m = gs.read;
        m.address = entry;
        m.count = n;
        addAddr(Desc(m, dad::ACCESS_READ | dad::ACCESS_GROUP));
        entry += n;
      }
      gaddr[k].push_back(x);
    }
  }
  const size_t addrTable = tail.Reserve(addrs.size() * dad::kSize);
  for (size_t i = 0; i < addrs.size(); ++i) std::memcpy(block.data() + addrTable + i * dad::kSize, addrs[i].data(), dad::kSize);
  Put<uint32_t>(block, ad::blk::kAddrTable, body(addrTable));
  auto addrAt = [&](uint32_t index) { return body(addrTable + size_t(index) * dad::kSize); };

  // Texts: the table of each language, and the first language's text in each definition.
  std::vector<uint32_t> firstText[2];
  for (uint8_t k : kinds) {
    std::vector<std::vector<uint32_t>> perLang(languages);
    for (const AlarmDesc& a : *alarms[k]) {
      if (a.texts.size() > languages) Fail("alarm texts in more languages than the project has");
      for (size_t l = 0; l < languages; ++l)
        perLang[l].push_back(l < a.texts.size() ? static_cast<uint32_t>(tail.Text(a.texts[l])) : 0);
      firstText[k].push_back(perLang.empty() || !perLang[0].back() ? 0 : body(perLang[0].back()));
    }
    for (size_t l = 0; l < languages; ++l) {
      const size_t table = tail.Reserve(alarms[k]->size() * ad::kTextEntrySize);
      for (size_t n = 0; n < alarms[k]->size(); ++n)
        if (perLang[l][n]) Put<uint32_t>(block, table + n * ad::kTextEntrySize + ad::kTextEntryOffset, pool(perLang[l][n]));
      Put<uint32_t>(block, (k ? ad::blk::kWordTexts : ad::blk::kBitTexts) + 4 * l, body(table));
    }
  }

  // Run-time places: state bytes and activation times of every alarm.
  for (uint8_t k : kinds) {
    const size_t n = alarms[k]->size();
    Put<uint32_t>(block, k ? ad::blk::kWordStates : ad::blk::kBitStates, data.Take(std::max<size_t>(n, 1)));
    Put<uint32_t>(block, k ? ad::blk::kWordActTimes : ad::blk::kBitActTimes,
                  data.Take(std::max<size_t>(n, 1) * ad::kActTimeSize));
  }

  // Groups.
  for (uint8_t k : kinds) {
    const size_t table = tail.Reserve(groups[k]->size() * ad::grp::kSize);
    Put<uint32_t>(block, k ? ad::blk::kWordGroupTable : ad::blk::kBitGroupTable, body(table));
    for (size_t g = 0; g < groups[k]->size(); ++g) {
      const AlarmGroupDesc& gs = (*groups[k])[g];
      const GroupSpan span = spans[k][g];
      const size_t at = table + g * ad::grp::kSize;
      auto field = [&](size_t off, auto v) { Put(block, at + off, v); };
      // Size at offset 8: the highest bit index (bit groups) or the read's words (word groups).
      uint16_t highestBit = 0;
      size_t wordsRead = 0;  // of the per-address reads, laid one after the other
      for (uint16_t i = 0; i < span.count; ++i) {
        const AlarmDesc& a = (*alarms[k])[span.first + i];
        highestBit = std::max<uint16_t>(highestBit, static_cast<uint16_t>(a.bit + 1));
        if (a.read) wordsRead += a.read->count;
      }
      const uint16_t size = gs.size ? gs.size : k ? gs.read.count : std::max<uint16_t>(highestBit, 1);
      const size_t buf = std::max({2 * size_t(gs.read.count), k ? 2 * size_t(size) : 0, size_t(span.count) + 2,
                                   2 * wordsRead});
      const size_t state = k ? 2 * size_t(size) : gs.mode == 2 ? 2 : gs.mode == 4 ? 4 : size;
      field(ad::grp::kCount8, size);
      field(ad::grp::kInterval, gs.interval);
      const auto read = Desc(gs.read, dad::ACCESS_READ);
      std::memcpy(block.data() + at + ad::grp::kDesc, read.data(), read.size());
      field(ad::grp::kCategory, gs.category);
      field(ad::grp::kMode, gs.mode);
      field(ad::grp::kFirstByte, gs.firstByte);
      field(ad::grp::kDataWords, static_cast<uint8_t>(gs.dataWords.size()));
      field(ad::grp::kAlarms, span.count);
      field(ad::grp::kFirstAlarm, span.first);
      field(ad::grp::kBuf, data.Take(buf));
      field(ad::grp::kState, data.Take(state));
      field(ad::grp::kOptions, gs.options);
      if (!gs.dataWords.empty()) {
        field(ad::grp::kDataValues, data.Take(4 * gs.dataWords.size()));
        field(ad::grp::kDataDescs, addrAt(gaddr[k][g].firstData));
        // One text offset per data word per language, data word major.
        const size_t labels = tail.Reserve(4 * gs.dataWords.size() * std::max<size_t>(languages, 1));
        for (size_t w = 0; w < gs.dataLabels.size() && w < gs.dataWords.size(); ++w)
          for (size_t l = 0; l < gs.dataLabels[w].size() && l < languages; ++l)
            Put<uint32_t>(block, labels + 4 * (w * languages + l), pool(tail.Text(gs.dataLabels[w][l])));
        field(ad::grp::kDataLabels, body(labels));
        if (!gs.dataFormats.empty()) {
          const size_t formats = tail.Reserve(20 * gs.dataWords.size());
          for (size_t w = 0; w < gs.dataFormats.size() && w < gs.dataWords.size(); ++w) {
            const AlarmDataFormat& f = gs.dataFormats[w];
            Put<uint8_t>(block, formats + 20 * w, f.scale);
            Put<float>(block, formats + 20 * w + 4, f.gain);
            Put<float>(block, formats + 20 * w + 8, f.offset);
            for (size_t b = 0; b < 8; ++b) Put<uint8_t>(block, formats + 20 * w + 12 + b, f.format[b]);
          }
          field(ad::grp::kDataFormats, body(formats));
        }
        if (gs.dataMulti) {
          field(ad::grp::kDataMulti, uint32_t{1});
          field(ad::grp::kDataMultiDesc, addrAt(gaddr[k][g].dataMulti));
        }
      }
      if (!gs.blocks.empty()) {
        field(ad::grp::kBlocks, static_cast<uint32_t>(gs.blocks.size()));
        field(ad::grp::kFirstBlock, gaddr[k][g].firstBlock);
      }
    }
  }

  // Alarm definitions.
  const size_t bitTable = tail.Reserve(s.bits.size() * ad::bit::kSize);
  Put<uint32_t>(block, ad::blk::kBitAlarmTable, body(bitTable));
  for (size_t i = 0; i < s.bits.size(); ++i) {
    const AlarmDesc& a = s.bits[i];
    const size_t at = bitTable + i * ad::bit::kSize;
    auto field = [&](size_t off, auto v) { Put(block, at + off, v); };
    field(ad::bit::kLevel, a.level);
    field(ad::bit::kGroup, a.group);
    field(ad::bit::kBit, a.bit);
    field(ad::bit::kText, firstText[0][i]);
    field(ad::bit::kScreen, a.screen);
    field(ad::bit::kNumber, static_cast<uint16_t>(i));
    field(ad::bit::kFlags, a.flags);
    field(ad::bit::kAckAddr, static_cast<uint16_t>(own[0][i].ack));
    field(ad::bit::kReadAddr, static_cast<uint16_t>(own[0][i].read));
    field(ad::bit::kSound, a.sound);
    field(ad::bit::kRepeat, a.repeat);
    field(ad::bit::kParam, a.param);
    field(ad::bit::kWantsData, static_cast<uint16_t>(a.wantsData));
    field(kBitRelatedScreen, a.relatedScreen);
    field(kBitId, a.id);
  }
  const size_t wordTable = tail.Reserve(s.words.size() * ad::word::kSize);
  Put<uint32_t>(block, ad::blk::kWordAlarmTable, body(wordTable));
  for (size_t i = 0; i < s.words.size(); ++i) {
    const AlarmDesc& a = s.words[i];
    const size_t at = wordTable + i * ad::word::kSize;
    auto field = [&](size_t off, auto v) { Put(block, at + off, v); };
    field(ad::word::kLevel, a.level);
    field(ad::word::kOffset, a.offset);
    field(ad::word::kText, firstText[1][i]);
    field(ad::word::kScreen, a.screen);
    field(ad::word::kType, a.type);
    field(ad::word::kCompare, a.compare);
    field(ad::word::kLimit, a.limit);
    field(ad::word::kRelease, a.release);
    field(ad::word::kNumber, static_cast<uint16_t>(i));
    field(ad::word::kGroup, a.group);
    field(ad::word::kShared, a.shared);
    field(ad::word::kAckAddr, static_cast<uint16_t>(own[1][i].ack));
    field(ad::word::kReadAddr, static_cast<uint16_t>(own[1][i].read));
    field(ad::word::kFlags, a.flags);
    field(ad::word::kSound, a.sound);
    field(ad::word::kRepeat, a.repeat);
    field(ad::word::kParam, a.param);
    field(ad::word::kWantsData, static_cast<uint16_t>(a.wantsData));
    field(kWordRelatedScreen, a.relatedScreen);
    field(kWordId, a.id);
  }
  Put<uint8_t>(block, ad::blk::kBitGroups, static_cast<uint8_t>(s.bitGroups.size()));
  Put<uint8_t>(block, ad::blk::kWordGroups, static_cast<uint8_t>(s.wordGroups.size()));
  for (size_t l = 0; l < 8; ++l) Put<uint16_t>(block, ad::blk::kLevelColours + 2 * l, s.levelColours[l]);
  Put<uint16_t>(block, ad::blk::kOptions, s.banner ? uint16_t(s.options | ad::blk::kOptBanner) : s.options);

  // The alarm display's category lists (one byte per group) and its text list.
  for (uint8_t k : kinds) {
    const std::vector<uint8_t>& given = k ? s.wordCategories : s.bitCategories;
    const auto& gs = *groups[k];
    if (!given.empty() && given.size() != gs.size()) Fail("a category list of other than one entry per group");
    if (gs.size() > kCategoryRoom) Fail("more groups than the category list holds");
    for (size_t g = 0; g < gs.size(); ++g)
      Put<uint8_t>(block, (k ? kWordCategories : kBitCategories) + g, given.empty() ? gs[g].category : given[g]);
  }
  if (!s.textOrder.empty()) {
    const size_t list = tail.Reserve(s.textOrder.size() * 4);
    for (size_t i = 0; i < s.textOrder.size(); ++i) {
      const auto [k, n] = s.textOrder[i];
      if (k > 1 || n >= firstText[k].size()) Fail("a text list entry naming no alarm");
      Put<uint32_t>(block, list + 4 * i, firstText[k][n]);
    }
    Put<uint32_t>(block, kTextCount, static_cast<uint32_t>(s.textOrder.size()));
    Put<uint32_t>(block, kTextList, body(list));
  }

  // The sound table: id, value, size, data (from the body).
  if (s.sounds.empty()) return 0;
  const size_t sounds = tail.Reserve(s.sounds.size() * kSoundEntry);
  for (size_t i = 0; i < s.sounds.size(); ++i) {
    const size_t d = tail.Reserve(s.sounds[i].data.size());
    std::memcpy(block.data() + d, s.sounds[i].data.data(), s.sounds[i].data.size());
    Put<uint16_t>(block, sounds + i * kSoundEntry, s.sounds[i].id);
    Put<uint16_t>(block, sounds + i * kSoundEntry + 2, s.sounds[i].value);
    Put<uint32_t>(block, sounds + i * kSoundEntry + 4, static_cast<uint32_t>(s.sounds[i].data.size()));
    Put<uint32_t>(block, sounds + i * kSoundEntry + 8, body(d));
  }
  return body(sounds);
}

std::vector<uint8_t> AlarmDisplayConfig(const AlarmDisplayDesc& s) {
  std::vector<uint8_t> c(kAlarmDisplayCfgSize, 0);
  Put<uint16_t>(c, 0, 53);
  for (size_t i = 0; i < 4; ++i) {
    Put<int32_t>(c, 4 + 4 * i, s.rect[i]);
    Put<int32_t>(c, 32 + 4 * i, s.listRect[i]);
    Put<int32_t>(c, 48 + 4 * i, s.headerRect[i]);
    Put<uint32_t>(c, 300 + 4 * i, s.tables[i]);
  }
  Put<uint16_t>(c, 92, s.filterDesc);
  Put<uint16_t>(c, 94, s.optionsA);
  Put<uint16_t>(c, 96, s.optionsB);
  Put<uint32_t>(c, 100, s.fontTable);
  Put<uint8_t>(c, 104, s.mode);
  Put<uint8_t>(c, 105, s.dateFormat);
  Put<uint8_t>(c, 106, s.tableBase);
  Put<uint8_t>(c, 109, s.timeFormat);
  Put<uint8_t>(c, 111, s.category);
  Put<uint16_t>(c, 114, s.reportDesc);
  Put<uint32_t>(c, 116, s.dataLogId);
  Put<uint8_t>(c, 121, s.rowsPerPage);
  Put<uint16_t>(c, 122, s.objIndex);
  Put<uint32_t>(c, 124, s.filterMacro);
  Put<uint16_t>(c, 128, s.filterMask);
  Put<uint16_t>(c, 130, s.triggerDesc);
  Put<uint16_t>(c, 132, s.condition);
  Put<uint16_t>(c, 138, s.headerHeight);
  Put<uint16_t>(c, 140, s.rowHeight);
  Put<uint8_t>(c, 143, s.order);
  Put<uint32_t>(c, 20, s.frame);
  Put<uint32_t>(c, 24, s.frameColours);
  Put<uint32_t>(c, 28, s.frameColours2);
  Put<uint16_t>(c, 64, s.background);
  Put<uint16_t>(c, 66, s.grid);
  for (size_t i = 0; i < 8; ++i) Put<uint16_t>(c, 68 + 2 * i, s.levelColours[i]);
  Put<uint16_t>(c, 84, s.triggeredColour);
  Put<uint16_t>(c, 86, s.recoveryColour);
  Put<uint16_t>(c, 88, s.ackedColour);
  Put<uint16_t>(c, 90, s.blinkColour);
  Put<uint16_t>(c, 98, s.headerBackground);
  Put<uint8_t>(c, 107, s.transparent);
  Put<uint8_t>(c, 108, s.marqueeStep);
  Put<uint8_t>(c, 110, s.textOffset);
  Put<uint8_t>(c, 112, s.dataFontSize);
  Put<uint8_t>(c, 120, s.marqueeSpeed);
  Put<uint16_t>(c, 134, s.headerText);
  Put<uint16_t>(c, 136, s.headerTextY);
  Put<uint8_t>(c, 142, s.marqueeRight);
  Put<int32_t>(c, 144, s.visibleWidth);
  Put<int32_t>(c, 148, s.totalWidth);
  Put<uint16_t>(c, 152, s.rowNumberX);
  for (size_t i = 0; i < s.columns.size(); ++i) {
    Put<uint16_t>(c, 156 + 12 * i, s.columns[i].x);
    Put<uint16_t>(c, 158 + 12 * i, s.columns[i].width);
    Put<uint32_t>(c, 164 + 12 * i, s.columns[i].header);
  }
  return c;
}

}  // namespace kq3w
