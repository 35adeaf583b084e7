#include "requests_env.h"

#include <cstring>

#include "engine/core/sys_area.h"
#include "kernel/project_file.h"
#include "kq3_engine.h"
#include "platform/text.h"

Desc MakeDesc(const DescSpec& s) {
  Desc d{};
  d[dad::kAccess] = s.access;
  d[dad::kLink] = s.link;
  d[dad::kReplyTask] = s.reply;
  dad::SetU16(d.data(), dad::kStation, s.station);
  dad::SetU16(d.data(), dad::kDevType, s.type);
  dad::SetU32(d.data(), dad::kAddress, s.address);
  d[dad::kBlock] = s.block;
  d[dad::kBit] = s.bit;
  dad::SetU16(d.data(), dad::kCount, s.count);
  d[dad::kAction] = s.action;
  return d;
}

void RequestTest::SetUp() {
  ScreenTest::SetUp();
  InitReqPool();
}

bool RequestTest::LoadRequests(size_t links, int clearAll, const std::vector<Desc>& screenDescs,
                               const kq3w::EngineParts* parts) {
  kq3w::Project p;
  p.model.type = kq3::kModelPanel1;
  p.model.name = u"Panel";
  p.designerVersion = "V1.00";
  for (uint8_t i = 0; i < kLanguages; ++i) p.languages.push_back(u"L" + std::u16string(1, char16_t(u'0' + i)));
  for (size_t i = 0; i < links; ++i) {
    kq3w::Link l;
    l.name = u"PLC";
    l.driverFile = u"sim.dll";
    p.links.push_back(l);
  }
  for (uint8_t on : link1Stations_) {
    kq3w::SubLink s;
    s.item2 = on;
    s.enableIndex = static_cast<uint16_t>(p.links.at(0).subLinks.size());
    p.links[0].subLinks.push_back(s);
  }
  kq3w::EngineParts e = parts ? *parts : kq3w::EngineParts{};
  // Two recipe blocks in the run-time image (storage kind 0).
  if (!parts)
    e.recipes = {{kRcpA, kRcpAWidth, kRcpARecords, 0, 0x5000, true},
                 {kRcpB, kRcpBWidth, kRcpBRecords, 0, 0x5100}};
  if (links >= 2) {
    p.links[1].subLinks.resize(2);
    e.links.resize(2);
    e.links[1].stationConfigs.assign(256 * 4, 0);
    e.links[1].stationConfigs[0] = STATION_TAKES_REQUESTS;
  }
  kq3w::EngineScreen scr;
  for (const Desc& d : screenDescs) scr.devAddrDescs.emplace_back(d.begin(), d.end());
  e.screens.push_back(scr);
  const std::string path = root_.path() + "/req.kq3";
  if (!kq3w::WriteEngineProject(p, e, path, &layout_)) {
    ADD_FAILURE() << "project not written";
    return false;
  }
  // Loaded as ScreenTest::LoadFile does, but the reason string outlives the load: the link
  // tables are built afterwards and report into it.
  if (knOpen(plat::Utf8ToUtf16(path).c_str()) != kernel::kOpenOk) {
    ADD_FAILURE() << "the kernel refused the project";
    return false;
  }
  const kernel::Project& loaded = kernel::CurrentProject();
  image_.assign(loaded.View().U32(loaded.modelInfo + kq3::mi::kWorkBufSize).value_or(0), 0);
  constexpr size_t kBodyNvSize = 3056;
  nv_.assign(loaded.View().U32(kq3::hdr::kSize + kBodyNvSize).value_or(0), 0);
  MainTaskCfg.words.nvData = nv_.empty() ? nullptr : nv_.data();
  MainTaskCfg.words.appData = kernel::CurrentProject().Body();
  MainTaskCfg.words.appImage = image_.data();
  MainTaskCfg.newData = true;
  if (!BuildProjectTables(&error_) || !BuildLinkRuntimes()) {
    ADD_FAILURE() << std::string(error_.begin(), error_.end());
    return false;
  }
  ClearRcpMemory(clearAll);
  for (uint16_t i = 0; i <= PtrTable.slot[PPT_LAST_WORD_AREA0]; ++i) Area(PPT_WORD_AREA0)[i] = uint16_t(0x1000 + i);
  for (uint16_t i = 0; i <= PtrTable.slot[PPT_LAST_WORD_AREA1]; ++i) Area(PPT_WORD_AREA1)[i] = uint16_t(0x2000 + i);
  Area(PPT_INDEX_REGS16)[3] = 100;
  reinterpret_cast<uint32_t*>(PtrTable.slot[PPT_INDEX_REGS32])[2] = 5;
  DrainQueue(MAIN_TASK_ID);
  DrainQueue(PANEL_TASK_ID);
  return true;
}

ReqSlot* RequestTest::Slot(const Desc& d, size_t size) {
  ReqSlot* s = AllocReqSlotAddr(size);
  EXPECT_NE(s, nullptr);
  if (!s) return nullptr;
  s->desc = d.data();
  std::memset(s->data, 0, size > REQ_INLINE_DATA ? REQ_SHARED_BUF_BYTES : REQ_INLINE_DATA);
  return s;
}
