// Start-up step 19: the link enable bits, the link status words and one LinkRuntime per link.
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/main_task.h"
#include "engine/core/project_tables.h"
#include "engine/core/station_cmd.h"
#include "engine/core/sys_area.h"
#include "engine/text/scaling.h"

namespace {

// Link configuration record fields (byte offsets).
constexpr size_t kCfgStations = 25, kCfgProtocol = 26, kCfgPara = 28, kCfgKind = 32, kCfg33 = 33, kCfg36 = 36,
                 kCfg37 = 37, kCfgTable = 40, kCfgStationCfgs = 44, kCfgPrepared = 52, kCfgFlags56 = 56, kCfg60 = 60, kCfgExt = 68,
                 kCfgWords96 = 96;
// Size of one station record on a link of kind 1; other kinds use 4 bytes per station.
constexpr size_t kStationCfgBytes = 20;
constexpr uint8_t kStateUnknown = 0x08;

// Function pointers do not convert to const void*, so the template below handles them separately.
uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
template <typename R, typename... A>
uintptr_t Addr(R (*fn)(A...)) {
  return reinterpret_cast<uintptr_t>(fn);
}

template <typename T>
T Get(const uint8_t* p, size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

// count is the number of status bytes at bytes; both stay empty for a link without a station
// table, which StationStatusByte turns into null.
struct StationTable {
  uint8_t* bytes = nullptr;
  size_t count = 0;
};
// A fixed array: the kernel reads it from its own thread (no reallocation under it).
StationTable stationTables[MAX_PLC_LINKS];
// Blocks obtained from the kernel for protocol 13, kept so that the next BuildLinkRuntimes can
// give them back.
std::vector<uint8_t*> protocol13Blocks;

// T: the project's protocol table (a body offset). The rebuilt table goes into the image at
// T word 7 (7000, 7002) or T word 2 (2, 3); every source item and address is checked.
uint8_t* RebuildProtocolTable(ProjectMem& m, uint16_t protocol, uint64_t t) {
  const bool big = protocol == 7000 || protocol == 7002;
  const uint8_t* tw = m.BodyAt(t, big ? 36 : 16, u"protocol table");
  if (!tw) return nullptr;
  const uint32_t count = Get<uint32_t>(tw, 0);
  const uint64_t items = t + (big ? 32 : 12);
  // The count comes from the project, so the whole item range is checked in 64 bits: 3 items need
  // 24 bytes. The destination is checked for its header plus all rebuilt items, and neither is
  // touched until both checks pass.
  const uint8_t* src = m.BodyAt(items, uint64_t(count) * 8, u"protocol table items");
  const size_t head = big ? sizeof(LinkProtoHeader7000) : sizeof(LinkProtoHeader2);
  uint8_t* dst = m.ImageAt(Get<uint32_t>(tw, big ? 28 : 8), head + uint64_t(count) * sizeof(LinkProtoItem),
                           u"rebuilt protocol table");
  if (!src || !dst) return nullptr;
  // Item data offsets count from this base, so an item with offset 16 and a base of 0x1000 gets
  // the address of image offset 0x1010.
  const uint32_t dataBase = Get<uint32_t>(tw, big ? 24 : 4);
  if (big) {
    LinkProtoHeader7000 h{count, Get<uint32_t>(tw, 4), tw + 8};
    std::memcpy(dst, &h, sizeof h);
  } else {
    LinkProtoHeader2 h{count};
    std::memcpy(dst, &h, sizeof h);
  }
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* s = src + 8 * k;
    LinkProtoItem item{s[0], 0, Get<uint16_t>(s, 2),
                       m.ImageAt(uint64_t(dataBase) + Get<uint32_t>(s, 4), 0, u"protocol item data")};
    if (!item.address) return nullptr;
    std::memcpy(dst + head + k * sizeof item, &item, sizeof item);
  }
  return dst;
}

// U: the project table at configuration word 52 (a body offset); the records stay with the
// engine for the run.
std::vector<uint8_t> preparedTables[MAX_PLC_LINKS];

// Turns the project's 48-byte request descriptions into a table of message records with real
// addresses. The result points into preparedTables[link], so that vector must not be resized while
// the link uses it.
uintptr_t PrepareRequests(ProjectMem& m, size_t link, uint64_t u) {
  const uint8_t* uw = m.BodyAt(u, 20, u"prepared request table");
  if (!uw) return 0;
  const uint32_t count = Get<uint32_t>(uw, 0);
  // BodyAt counts from the body and ImageAt from the image base; this difference converts image
  // offsets for BodyAt.
  const uint64_t baseOff = PtrTable.slot[PPT_IMAGE_BASE] - PtrTable.slot[PPT_BODY];
  // Every address the count names must lie in the project before the table is made for it.
  if (!m.BodyAt(baseOff + Get<uint32_t>(uw, 4), 48ull * count, u"prepared request address")) return 0;
  std::vector<uint8_t>& out = preparedTables[link];
  out.assign(sizeof(LinkPreparedReqTable) + size_t(count) * sizeof(LinkPreparedReq), 0);
  LinkPreparedReqTable head{count, m.ImageAt(uint64_t(Get<uint32_t>(uw, 16)) + 12, 0, u"prepared request area")};
  std::memcpy(out.data(), &head, sizeof head);
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* desc = m.BodyAt(baseOff + Get<uint32_t>(uw, 4) + 48ull * k, 48, u"prepared request address");
    if (!desc) return 0;
    // The data address is the table's word 2 plus the offset at byte 20 of the description.
    LinkPreparedReq r{6 /* MSG_OBJ_EVENT */, desc,
                      m.ImageAt(uint64_t(Get<uint32_t>(uw, 8)) + Get<uint32_t>(desc, 20), 0, u"prepared request data"), 0};
    if (!r.data) return 0;
    std::memcpy(out.data() + sizeof head + k * sizeof r, &r, sizeof r);
  }
  // A failed check anywhere in the project memory discards the table, even if this one was filled
  // completely.
  return m.ok() ? Addr(out.data()) : 0;
}

// Fills the runtime record from the link's configuration in a fixed order: plain fields, optional
// groups chosen by flags56, the enable state, then the protocol data. Later steps rely on earlier
// ones, such as the enable test on linkPara and the station table on stationCount.
void BuildLink(ProjectMem& m, size_t i) {
  const auto* cfg = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_LINK_CONFIGS]) + kq3::link::kSize * i;
  uint8_t* base = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  const uint64_t baseOff = Addr(base) - PtrTable.slot[PPT_BODY];
  LinkRuntime& lr = *PtrTable.Link(i);
  // Starts from an empty record, so optional groups that are not selected stay zero and nothing
  // remains of an earlier project.
  lr = LinkRuntime{};
  const uint16_t flags56 = Get<uint16_t>(cfg, kCfgFlags56);
  const uint16_t protocol = Get<uint16_t>(cfg, kCfgProtocol);
  const uint8_t kind = cfg[kCfgKind];
  lr.w0 = {static_cast<uint16_t>(i), kind};
  lr.w1.config33 = cfg[kCfg33];
  // Bit 7 of the configuration byte is masked off and the remaining bits are taken over; the
  // enabled and protocol 7003 flags are added further down, so this assignment has to come first.
  lr.w1.flags = static_cast<uint8_t>((cfg[kCfg37] & 0x7F) | ((flags56 & 1) ? LINK_RT_CONFIG56_BIT0 : 0));
  lr.w1.stationCount = cfg[kCfgStations];
  lr.linkPara = m.BodyAt(baseOff + Get<uint32_t>(cfg, kCfgPara), kq3::para::kSize, u"link parameters");
  lr.indexRegs16 = reinterpret_cast<uint16_t*>(PtrTable.slot[PPT_INDEX_REGS16]);
  lr.imageBase = base;
  lr.slot127 = PtrTable.slot[PPT_RECORD_10];
  lr.w9 = {cfg[kCfg36], static_cast<uint8_t>((flags56 & 2) ? 1 : 0)};
  lr.indexRegs32 = reinterpret_cast<uint32_t*>(PtrTable.slot[PPT_INDEX_REGS32]);
  if (flags56 & 1) {
    lr.cfg60 = {Get<uint16_t>(cfg, kCfg60), Get<uint16_t>(cfg, kCfg60 + 2)};
    lr.cfg64 = {Get<uint16_t>(cfg, kCfg60 + 4), Get<uint16_t>(cfg, kCfg60 + 6)};
  }
  // Bit 1 brings the extension: two plain values, two project areas, the shared work area, then a
  // work area of n bytes in the image. That last one is cleared only if all n bytes lie inside.
  if (flags56 & 2) {
    lr.ext[0] = Get<uint32_t>(cfg, kCfgExt);
    lr.ext[1] = Get<uint32_t>(cfg, kCfgExt + 4);
    lr.ext[2] = Addr(m.BodyAt(baseOff + Get<uint32_t>(cfg, kCfgExt + 8), 0, u"link area"));
    lr.ext[3] = Addr(m.BodyAt(baseOff + Get<uint32_t>(cfg, kCfgExt + 12), 0, u"link area"));
    lr.ext[4] = PtrTable.slot[PPT_WORK_AREA_E6];
    const uint32_t n = Get<uint32_t>(cfg, kCfgExt + 20);
    uint8_t* area = m.ImageAt(Get<uint32_t>(cfg, kCfgExt + 16), n, u"link work area");
    if (area) std::memset(area, 0, n);
    lr.ext[5] = Addr(area);
    lr.ext[6] = n;
    lr.ext[7] = Get<uint32_t>(cfg, kCfgExt + 24);
  }
  if (flags56 & 4)
    for (size_t k = 0; k < 9; ++k) lr.cfgWords[k] = Get<uint32_t>(cfg, kCfgWords96 + 4 * k);

  // Enabled by its parameters.
  bool enabled = false;
  // The enable value sits at byte 16 of the parameters for kind 1 and at 26 otherwise. Without
  // valid parameters the link counts as disabled.
  if (lr.linkPara) enabled = Get<uint16_t>(lr.linkPara, kind == 1 ? 16 : 26) != 0;
  SetLinkEnableBit(static_cast<unsigned>(i + 1), enabled);
  if (enabled) lr.w1.flags |= LINK_RT_ENABLED;
  // Each link's status word starts at 0xFF, enabled or not.
  StoreSysWordShared(LinkStatusWord(static_cast<unsigned>(i + 1)), 0xFF);

  const uint32_t tableOff = Get<uint32_t>(cfg, kCfgTable);
  // The default for word6; protocols 7000 and 7002 replace it with the conversion function, and a
  // prepared request table, assigned last, replaces either.
  lr.word6 = Addr(&PtrTable);
  switch (protocol) {
    case 7003:
      lr.protocolData = m.BodyAt(baseOff + tableOff, 0, u"protocol table");
      lr.w1.flags |= LINK_RT_PROTOCOL_7003;
      break;
    case 13:
      if (KernelServices.getMem)
        if (auto* block = static_cast<uint8_t*>(KernelServices.getMem(sizeof(uintptr_t)))) {
          // protocolData gets a block that holds the table's address, not the table itself, so the
          // reader follows one more pointer. The address starts 2 bytes into the table.
          const uintptr_t t2 = Addr(m.BodyAt(baseOff + tableOff + 2, 0, u"protocol table"));
          std::memcpy(block, &t2, sizeof t2);
          lr.protocolData = block;
          protocol13Blocks.push_back(block);
        }
      break;
    case 2:
    case 3:
    case 7000:
    case 7002:
      lr.protocolData = RebuildProtocolTable(m, protocol, baseOff + tableOff);
      break;
    default:
      if (lr.w1.stationCount == 0) break;
      // Kind 1 has one byte per configured station. Other kinds index the table by station number,
      // so it always has room for 0 to 255.
      const size_t stations = kind == 1 ? lr.w1.stationCount : 256;
      uint8_t* table = m.PlacedAt(tableOff, stations, u"station table");
      if (!table) break;
      // With new project data the station bytes come from the configuration; otherwise the bytes
      // already in the table are kept apart from their state bits.
      const bool fresh = MainTaskCfg.newData;
      if (kind == 1) {
        const uint8_t* cfgs = m.BodyAt(baseOff + Get<uint32_t>(cfg, kCfgStationCfgs), stations * kStationCfgBytes,
                                       u"station configurations");
        // The copy follows the status bytes, rounded up to a multiple of 4: an offset of 101 with
        // 6 stations ends at 107, and the copy starts at 108.
        const uint64_t copyOff = (tableOff + stations + 3) & ~uint64_t{3};
        uint8_t* copy = m.PlacedAt(copyOff, stations * kStationCfgBytes, u"station configuration copy");
        if (!cfgs || !copy) break;
        if (fresh) std::memcpy(copy, cfgs, stations * kStationCfgBytes);
        // The state bits are replaced by kStateUnknown in both cases, so no station starts with a
        // state left from an earlier run, while its other bits survive.
        for (size_t s = 0; s < stations; ++s)
          table[s] = static_cast<uint8_t>(((fresh ? cfgs[s * kStationCfgBytes] : table[s]) & ~STATION_STATE_MASK) |
                                          kStateUnknown);
        lr.stationConfigs = copy;
        lr.stationConfigCopy = copy;
      } else {
        const uint8_t* cfgs = m.BodyAt(baseOff + Get<uint32_t>(cfg, kCfgStationCfgs), stations * 4,
                                       u"station configurations");
        if (!cfgs) break;
        for (size_t s = 0; s < stations; ++s)
          table[s] = static_cast<uint8_t>(((fresh ? cfgs[4 * s] : table[s]) & ~STATION_STATE_MASK) | kStateUnknown);
        // Here the configurations are used in place in the project; only kind 1 works on a copy.
        lr.stationConfigs = const_cast<uint8_t*>(cfgs);
      }
      lr.protocolData = table;
      // Recorded only after every check has passed, so a table that was refused is not reachable
      // through StationStatusByte.
      stationTables[i] = {table, stations};
      break;
  }
  if (protocol == 7000 || protocol == 7002) lr.word6 = Addr(&ConvertValue_byDataType);
  if (cfg[kCfg37] & 0x08) lr.word6 = PrepareRequests(m, i, baseOff + Get<uint32_t>(cfg, kCfgPrepared));
}

}  // namespace

// Releases what the last call set up, resets the enable words, then builds the links in order.
// Building stops at the first link that leaves the project memory in error, and the result tells
// whether all were built.
bool BuildLinkRuntimes() {
  ProjectMem& m = CurrentProjectMem();
  if (KernelServices.freeMem)
    for (uint8_t* b : protocol13Blocks) KernelServices.freeMem(b);
  protocol13Blocks.clear();
  for (StationTable& t : stationTables) t = {};
  ResetStationCmd();
  const uint16_t all = MainTaskCfg.noLinks ? 0xFFFF : 0;
  // Eight low and eight high words give 256 bits. They must be written before the loop over the
  // links, which would otherwise have its enable bits overwritten.
  for (size_t w = 0; w < 8; ++w) {
    WriteSysWord(SW_LINK_ENABLE_LOW + w, all);
    WriteSysWord(SW_LINK_ENABLE_HIGH + w, all);
  }
  for (size_t i = 0; i < EngineLinkCount && m.ok(); ++i) BuildLink(m, i);
  return m.ok();
}

// Links count from 1 and stations from 0. With 4 stations on a link of kind 1, stations 0 to 3
// have a byte and station 4 gives null.
uint8_t* StationStatusByte(unsigned link, unsigned station) {
  if (link < 1 || link > EngineLinkCount) return nullptr;
  const StationTable& t = stationTables[link - 1];
  return t.bytes && station < t.count ? t.bytes + station : nullptr;
}
