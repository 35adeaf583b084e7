// A written project started by the kernel with the real engine, the DLL-task library and the
// offline simulation driver loaded from a temporary program folder: MainTask builds its
// tables from the project, every start mail reaches its task, and a project that points
// outside its image stops cleanly with its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "dlltask/mail_host.h"
#include "engine/core/engine_probe.h"
#include "kernel/kernel_init.h"
#include "kernel/links.h"
#include "kernel/nv_data.h"
#include "kernel/project_file.h"
#include "kq3_engine.h"
#include "msg_id.h"
#include "offsim/offsim.h"
#include "platform/dll.h"
#include "platform/msgbox.h"
#include "platform/temp_root.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

std::u16string U16(const std::string& s) { return plat::Utf8ToUtf16(s); }
std::string U8(std::u16string_view s) { return plat::Utf16ToUtf8(s); }

constexpr uint32_t kNvBase = 0x1000;

template <typename T>
T At(uintptr_t p, size_t off = 0) {
  T v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(p) + off, sizeof v);
  return v;
}

class EngineStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = std::getenv("TAVREL_BIN");
    program_ = root_.path() + "/bin/";
    project_ = root_.path() + "/proj/";
    fs::create_directories(program_);
    fs::create_directories(project_);
    for (const char* lib : {"panelrt.so", "mailhost.so", "offsim.so"}) fs::copy_file(bin_ + "/" + lib, program_ + lib);
    knSetQuodrunPath(U16(program_).c_str());
    ShellCallbackTable shell{};
    knInitKernel(&shell);
    plat::SetMessageBoxResponder(nullptr);
    plat::TakeRecordedMessageBoxes();
  }
  void TearDown() override {
    knDeleteAll();
    knExit();
  }

  kq3w::Project Project() {
    kq3w::Project p;
    p.model.id = 700;
    p.model.name = u"Engine test panel";
    p.model.type = kq3::kModelWinSys;
    p.model.engine = u"panelrt";
    p.model.dllTask = u"mailhost";
    p.model.nvBase = kNvBase;
    p.buildStamp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    p.designerVersion = "V3.01";
    p.languages = {u"English", u"Deutsch"};
    p.usesSound = 1;
    p.nvSize = 8192;
    p.trailer = kq3w::Trailer{{1, 0, 2, 0}, 0, {}};
    for (int i = 0; i < 2; ++i) {
      kq3w::Link l;
      l.name = u"L" + U16(std::to_string(i));
      l.brand = u"Generic";
      l.model = u"Model";
      l.driverFile = u"none.dll";
      l.simDriver = u"sim.dll";
      l.type = 100;       // protocol with a station table
      l.medium = 0;       // link kind 0: 256 stations
      l.flags37 = 0x11;
      l.subLinks.resize(3);  // the station count the engine copies
      p.links.push_back(l);
    }
    return p;
  }

  kq3w::EngineParts Parts() {
    kq3w::EngineParts e;
    e.startScreen = 12;
    e.startLanguage = 1;
    e.levelWithoutLogin = 3;
    // Placed areas go to the retentive data (the project keeps some), from its base, behind
    // the kernel's header.
    e.sysArea = kNvBase + 0x200;
    e.area1 = kNvBase + 0x1000;
    e.index16 = kNvBase + 0x1200;
    for (int i = 0; i < 2; ++i) {
      kq3w::EngineLink l;
      l.config33 = static_cast<uint8_t>(0x30 + i);
      l.config36 = static_cast<uint8_t>(0x60 + i);
      l.enabled = i == 0;
      l.stationConfigs.assign(256 * 4, 0x40);
      l.stationTable = kNvBase + 0x1400 + 0x100 * i;
      e.links.push_back(l);
    }
    kq3w::StartupPicture pic;
    pic.seconds = 1;
    pic.width = 4;
    pic.height = 2;
    pic.pixels.assign(8, 0x07E0);
    e.stayingPicture = pic;
    return e;
  }

  void Open(const kq3w::Project& p, const kq3w::EngineParts& e) {
    const std::string path = project_ + "app.kq3";
    ASSERT_TRUE(kq3w::WriteEngineProject(p, e, path, &layout_));
    ASSERT_EQ(knOpen(U16(path).c_str()), 0);
  }

  EngineProbe Probe(const std::function<bool(const EngineProbe&)>& until) {
    plat::HMODULE h = plat::LoadLibrary(U16(program_ + "panelrt.dll"));
    EXPECT_NE(h, nullptr);
    auto fn = h ? reinterpret_cast<PanelRtProbeFn>(plat::GetProcAddress(h, "PanelRt_Probe")) : nullptr;
    EngineProbe p;
    for (int i = 0; i < 600 && fn; ++i) {
      fn(&p);
      if (until(p)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (h) plat::FreeLibrary(h);
    return p;
  }

  OffSimState SimState(const std::string& file) {
    plat::HMODULE h = plat::LoadLibrary(U16(program_ + file));
    auto fn = h ? reinterpret_cast<OffSimStateFn>(plat::GetProcAddress(h, "OffSim_State")) : nullptr;
    OffSimState s;
    for (int i = 0; i < 400 && fn; ++i) {
      fn(&s);
      if (s.linkRuntime) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (h) plat::FreeLibrary(h);
    return s;
  }

  TempDataRoot root_;
  std::string bin_, program_, project_;
  kq3w::Layout layout_;
};

TEST_F(EngineStartTest, WrittenProjectStartsAndEveryStartMailArrives) {
  const kq3w::Project p = Project();
  kq3w::EngineParts e = Parts();
  e.separator = ';';  // not the engine's ','
  e.separatorIndex = 1;
  Open(p, e);
  ASSERT_EQ(knInit(nullptr, 1, 0), 1);
  plat::TakeRecordedMessageBoxes();  // the kernel's own, about the new data image
  knSetWindowReady(1);
  knRun();
  const EngineProbe probe = Probe([](const EngineProbe& s) {
    return s.stage == MainTaskStage::kLooping || s.stage == MainTaskStage::kFailed;
  });
  ASSERT_EQ(probe.stage, MainTaskStage::kLooping);
  for (const auto& box : plat::TakeRecordedMessageBoxes()) ADD_FAILURE() << U8(box.caption) << ": " << U8(box.text);

  // ProjectPtrTable against the written project.
  const ProjectPtrTable& t = *probe.projectPtrTable;
  auto* tw = const_cast<ProjectPtrTable*>(&t);
  const uintptr_t body = reinterpret_cast<uintptr_t>(kernel::CurrentProject().Body());
  const uintptr_t nv = reinterpret_cast<uintptr_t>(kernel::NvImage());
  const size_t b = kq3::hdr::kSize;
  EXPECT_EQ(t.slot[PPT_BODY], body);
  EXPECT_EQ(t.slot[PPT_BODY_AGAIN], body);
  EXPECT_EQ(t.slot[PPT_MODEL_INFO], body + layout_.modelInfo - b);
  EXPECT_EQ(t.slot[PPT_IMAGE_BASE], body + layout_.imageBase - b);
  EXPECT_EQ(t.slot[PPT_LINK_CONFIGS], body + layout_.linkRecs - b);
  EXPECT_EQ(t.slot[PPT_SYS_SETTINGS], body + layout_.imageBase - b + layout_.areas.at("SysSettings"));
  EXPECT_EQ(At<uint32_t>(t.slot[PPT_PROJECT_RECORD], kq3::rec::kLinks) & 0xFFFF, 2u);
  EXPECT_EQ(t.slot[PPT_SYS_AREA], nv + (e.sysArea - kNvBase));
  EXPECT_EQ(t.slot[PPT_WORD_AREA1], nv + (e.area1 - kNvBase));
  EXPECT_EQ(t.slot[PPT_INDEX_REGS16], nv + (e.index16 - kNvBase));
  EXPECT_NE(t.slot[PPT_WORD_AREA0], 0u);
  EXPECT_EQ(t.slot[PPT_LAST_WORD_AREA0], e.area0Words - 1);
  EXPECT_EQ(t.slot[PPT_LAST_WORD_AREA1], e.area1Words - 1);
  EXPECT_EQ(t.slot[PPT_LAST_SYS_WORD], e.sysWords - 1u);
  EXPECT_EQ(t.slot[PPT_LAST_INDEX_REG16], e.index16Count - 1u);
  EXPECT_EQ(t.slot[PPT_LAST_INDEX_REG32], e.index32Count - 1u);
  EXPECT_EQ(t.slot[PPT_WINDOW_WIDTH], 800u);
  EXPECT_EQ(t.slot[PPT_WINDOW_HEIGHT], 480u);
  ASSERT_EQ(probe.linkCount, 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const LinkRuntime& lr = *t.Link(i);
    EXPECT_EQ(lr.w0.linkIndex, i);
    EXPECT_EQ(lr.w0.linkKind, p.links[i].medium);
    EXPECT_EQ(lr.w1.config33, e.links[i].config33);
    EXPECT_EQ(lr.w9.config36, e.links[i].config36);
    EXPECT_EQ(lr.w1.flags & LINK_RT_ENABLED, i == 0 ? LINK_RT_ENABLED : 0);
    EXPECT_EQ(lr.w1.flags & 0x11, 0x11);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lr.linkPara), body + layout_.linkPara[i] - b);
    EXPECT_EQ(lr.w1.stationCount, 3);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(lr.protocolData), nv + (*e.links[i].stationTable - kNvBase));
    EXPECT_EQ(lr.protocolData[7], 0x48) << "takes requests, state not yet known";
    EXPECT_EQ(lr.word6, reinterpret_cast<uintptr_t>(&t));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lr.imageBase), t.slot[PPT_IMAGE_BASE]);
  }

  // The kernel's link status reads the station bytes through the engine.
  struct StationCase {
    uint8_t byte;
    int status;
  };
  for (const StationCase& c : {StationCase{0x48, 255}, {0x80, 16}, {0x8C, 16}, {0x44, 5}, {0x40, 0}, {0x4C, 255}}) {
    tw->Link(0)->protocolData[7] = c.byte;
    EXPECT_EQ(knGetLinkStatus(0, 0, 7), c.status) << int(c.byte);
  }
  EXPECT_EQ(knGetLinkStatus(1, 0, 300), 255) << "a station outside the table";

  // System words of the start.
  const uintptr_t sw = t.slot[PPT_SYS_AREA];
  auto word = [&](size_t n) { return At<uint16_t>(sw, 2 * n); };
  EXPECT_EQ(word(662), 0xFF);
  EXPECT_EQ(word(663), 0xFF);
  EXPECT_EQ(word(654) & 3, 1) << "link 1 enabled, link 2 not";
  EXPECT_EQ(word(319), 1) << "the DLL task answered";
  EXPECT_EQ(word(317), 1) << "start language";
  EXPECT_EQ(word(219), 3);
  EXPECT_EQ(word(252), 0);
  EXPECT_EQ(word(837), 1);
  char version[10];
  std::memcpy(version, reinterpret_cast<const void*>(sw + 2 * 309), 10);
  EXPECT_EQ(std::string(version), "VV3.01");
  EXPECT_EQ(probe.csvSeparator, ';') << "every text file separates its fields with the project's character";

  // Start mails where they belong, in the start's order, then the start screen.
  auto word0 = [](uintptr_t rec, size_t w) { return At<uintptr_t>(rec, w * sizeof(uintptr_t)); };
  const uintptr_t table = reinterpret_cast<uintptr_t>(&t);
  struct Want {
    int target;
    bool mail;
    uintptr_t w1;  // word 1 of the record
  };
  const Want want[] = {
      {DLL_TASK_ID, true, table},
      {PANEL_TASK_ID, true, 0},
      {LINK_TASK_ID_BASE, true, reinterpret_cast<uintptr_t>(t.Link(0))},
      {LINK_TASK_ID_BASE + 1, true, reinterpret_cast<uintptr_t>(t.Link(1))},
      {FILE_OPERATION_TASK_ID, true, 0},  // the data-source services: checked below
      {DIALOG_TASK_ID, true, table},
      {SOUND_TASK_ID, true, table},
      {PANEL_TASK_ID, false, 0},          // the start screen command
  };
  ASSERT_GE(probe.postCount, std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const auto& got = probe.posts[i];
    EXPECT_EQ(got.target, want[i].target);
    EXPECT_EQ(got.mail, want[i].mail);
    if (want[i].mail) {
      EXPECT_EQ(word0(got.value, 0), MSG_START);
      if (want[i].target != FILE_OPERATION_TASK_ID) {
        EXPECT_EQ(word0(got.value, 1), want[i].w1);
      }
    }
  }
  const auto* services = reinterpret_cast<const EngineServiceTable*>(word0(probe.posts[0].value, 2));
  EXPECT_EQ(services->projectPtrTable, &t);
  EXPECT_NE(services->postMsgRetry, nullptr);
  EXPECT_EQ(word0(probe.posts[7].value, 0), MSG_SCR_CMD);
  EXPECT_EQ(At<uint16_t>(probe.posts[7].value, sizeof(uintptr_t)), e.startScreen);
  const auto* ds = reinterpret_cast<const DataSrcServiceTable*>(probe.posts[4].value);
  reinterpret_cast<int (*)(int32_t, int32_t)>(ds->setFileOpStatus)(-7, 2);
  EXPECT_EQ(static_cast<int16_t>(word(223)), -7) << "the file task's status reaches the system words";

  // The outside receivers report what they took: the DLL task its start mail, each
  // simulation driver its LinkRuntime.
  MailHostState mh;
  plat::HMODULE h = plat::LoadLibrary(U16(program_ + "mailhost.dll"));
  reinterpret_cast<MailHostStateFn>(plat::GetProcAddress(h, "MailHost_State"))(&mh);
  plat::FreeLibrary(h);
  EXPECT_EQ(mh.startMails, 1);
  EXPECT_EQ(probe.dllAnswer, probe.posts[0].value) << "the DLL task answered with its mail";
  const std::string sims[] = {"offsim.dll", "offsim1.dll"};
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(SimState(sims[i]).linkRuntime, t.Link(i)) << i;

  // MainTask acknowledges the stop (a reference of ours keeps the engine mapped to ask).
  plat::HMODULE keep = plat::LoadLibrary(U16(program_ + "panelrt.dll"));
  knCloseThread(0);
  EXPECT_EQ(Probe([](const EngineProbe& s) { return s.stage == MainTaskStage::kStopped; }).stage,
            MainTaskStage::kStopped);
  plat::FreeLibrary(keep);
}

// A bit-alarm group with a timed interval (bit 15) runs MainTask on the 100 ms tick, whose
// fast scan reads it; with a once-a-second interval the tick stays off.
TEST_F(EngineStartTest, ATimedBitAlarmGroupTurnsOnTheFastTick) {
  for (const uint16_t interval : {uint16_t(0x8003), uint16_t(1)}) {
    SCOPED_TRACE(interval);
    kq3w::EngineParts e = Parts();
    e.alarmLog = kq3w::AlarmLogDef{.capacity = 8, .bitAlarms = 1, .header = kNvBase + 0x1800, .records = kNvBase + 0x1820};
    kq3w::AlarmScanDesc s;
    s.dataArea = 0x2000;
    s.bitGroups.resize(1);
    s.bitGroups[0].interval = interval;
    s.bitGroups[0].read = kq3w::AlarmAddr{.link = 1, .devType = 0, .address = 10};
    s.bits = {{.group = 0, .texts = {u"Pump", u"Pumpe"}}};
    e.alarms = s;
    Open(Project(), e);
    ASSERT_EQ(knInit(nullptr, 1, 0), 1);
    knSetWindowReady(1);
    knRun();
    const EngineProbe probe = Probe([](const EngineProbe& st) {
      return st.stage == MainTaskStage::kLooping || st.stage == MainTaskStage::kFailed;
    });
    ASSERT_EQ(probe.stage, MainTaskStage::kLooping);
    EXPECT_EQ(probe.projectPtrTable->slot[PPT_TICK100_FLAG] & 0xFF, interval & 0x8000 ? 1u : 0u);
    knCloseThread(0);
    knDeleteAll();
    plat::TakeRecordedMessageBoxes();
  }
}

// Offsets that point outside their memory stop the start with a message naming the field;
// no start mail goes out and the stop still ends every task.
TEST_F(EngineStartTest, ProjectPointingOutsideStopsCleanly) {
  struct Case {
    const char* what;
    std::function<void(kq3w::Project&, kq3w::EngineParts&)> spoil;
    const char* text;
    size_t posts;  // start mails out before the fault was found
  };
  const Case cases[] = {
      {"system area beyond the retentive data", [](kq3w::Project&, kq3w::EngineParts& e) { e.sysArea = kNvBase + 0x7F00; },
       "Error - the project's system area (offset 0x7F00, 0xC80 bytes) lies outside the retentive data.", 0},
      {"word area 0 beyond the image", [](kq3w::Project&, kq3w::EngineParts& e) { e.area0 = 0x1FFFF0; },
       "Error - the project's word area 0 (offset 0x1FFFF0, 0x200 bytes) lies outside the run-time image.", 0},
      // Found when the links are built, after the DLL task and PanelTask have their mails.
      {"station table beyond the retentive data",
       [](kq3w::Project&, kq3w::EngineParts& e) { e.links[1].stationTable = kNvBase + 0x1FF0; },
       "Error - the project's station table (offset 0x1FF0, 0x100 bytes) lies outside the retentive data.", 2},
      // The kernel's header leads the retentive data: no area may lie on it.
      {"system area on the header", [](kq3w::Project&, kq3w::EngineParts& e) { e.sysArea = kNvBase + 0x100; },
       "Error - the project's system area (offset 0x100, 0xC80 bytes) lies outside the retentive data.", 0},
      {"word area 1 at the start of the header", [](kq3w::Project&, kq3w::EngineParts& e) { e.area1 = kNvBase; },
       "Error - the project's word area 1 (offset 0x0, 0x200 bytes) lies outside the retentive data.", 0},
      {"station table on the header's last byte",
       [](kq3w::Project&, kq3w::EngineParts& e) { e.links[0].stationTable = kNvBase + 327; },
       "Error - the project's station table (offset 0x147, 0x100 bytes) lies outside the retentive data.", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kq3w::Project p = Project();
    kq3w::EngineParts e = Parts();
    c.spoil(p, e);
    Open(p, e);
    ASSERT_EQ(knInit(nullptr, 1, 0), 1);
    plat::TakeRecordedMessageBoxes();
    const std::vector<uint8_t> header(kernel::NvImage(), kernel::NvImage() + kq3::nvimg::kKernelBytes);
    knSetWindowReady(1);
    knRun();
    const EngineProbe probe = Probe([](const EngineProbe& s) { return s.stage == MainTaskStage::kFailed; });
    EXPECT_EQ(probe.stage, MainTaskStage::kFailed);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), kernel::NvImage())) << "the kernel's header is untouched";
    const auto boxes = plat::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].text).rfind(c.text, 0), 0u) << U8(boxes[0].text);
    EXPECT_EQ(U8(boxes[0].caption), "MainTask");
    EXPECT_EQ(probe.postCount, c.posts) << "no further start mail goes out";
    knCloseThread(0);
    knDeleteAll();
  }
}

}  // namespace

namespace {

// Login at start: MainTask asks PanelTask for the login window and waits for a user level;
// a stop request during that wait ends MainTask cleanly. A start language at or above the
// language count gives language 0.
TEST_F(EngineStartTest, LoginWaitEndsOnStop) {
  kq3w::EngineParts e = Parts();
  e.loginAtStart = 1;
  e.startLanguage = 5;
  Open(Project(), e);
  ASSERT_EQ(knInit(nullptr, 1, 0), 1);
  plat::TakeRecordedMessageBoxes();
  knSetWindowReady(1);
  knRun();
  const EngineProbe probe = Probe([](const EngineProbe& s) { return s.postCount >= 8; });
  ASSERT_GE(probe.postCount, 8u);
  const auto& login = probe.posts[7];
  EXPECT_EQ(login.target, PANEL_TASK_ID);
  EXPECT_EQ(At<uintptr_t>(login.value), MSG_SCR_CMD);
  EXPECT_EQ(At<uint16_t>(login.value, sizeof(uintptr_t)), 0);
  EXPECT_EQ(At<uint8_t>(login.value, sizeof(uintptr_t) + 2), 1) << "sub-code 1: the login window";
  EXPECT_EQ(probe.stage, MainTaskStage::kDllAnswered) << "still waiting for a user level";
  const uintptr_t sw = probe.projectPtrTable->slot[PPT_SYS_AREA];
  EXPECT_EQ(At<uint16_t>(sw, 2 * 317), 0);
  EXPECT_EQ(At<uint16_t>(sw, 2 * 219), 0);

  plat::HMODULE keep = plat::LoadLibrary(U16(program_ + "panelrt.dll"));
  knCloseThread(0);
  EXPECT_EQ(Probe([](const EngineProbe& s) { return s.stage == MainTaskStage::kStopped; }).stage,
            MainTaskStage::kStopped);
  plat::FreeLibrary(keep);
  for (const auto& box : plat::TakeRecordedMessageBoxes()) ADD_FAILURE() << U8(box.caption) << ": " << U8(box.text);
}

}  // namespace

namespace {

std::vector<uint8_t> Words(std::initializer_list<uint32_t> w) {
  std::vector<uint8_t> out(w.size() * 4);
  size_t i = 0;
  for (uint32_t v : w) std::memcpy(out.data() + 4 * i++, &v, 4);
  return out;
}

// The protocol tables that drivers of protocols 7000 and 2 get in LinkRuntime word 2: items
// rebuilt with their addresses resolved into the run-time image.
TEST_F(EngineStartTest, ProtocolTablesAreRebuiltForTheDrivers) {
  kq3w::Project p = Project();
  kq3w::EngineParts e = Parts();
  p.links[0].type = 7000;
  p.links[1].type = 2;
  // 7000: count 2, word 1 = 0x77, words 2-5 kept, word 6 data base 0x4000, word 7 target 0x5000,
  // then 8-byte items {code, -, value, offset}.
  const std::vector<uint8_t> t7000 = Words({2, 0x77, 0, 0, 0, 0, 0x4000, 0x5000, 0x00120005u, 0x10, 0x00340006u, 0x20});
  // 2: count 1, word 1 data base 0x4100, word 2 target 0x5100, items from word 3.
  const std::vector<uint8_t> t2 = Words({1, 0x4100, 0x5100, 0x00560007u, 0x8u});
  e.links[0].protocolTable = t7000;
  e.links[1].protocolTable = t2;
  Open(p, e);
  ASSERT_EQ(knInit(nullptr, 1, 0), 1);
  plat::TakeRecordedMessageBoxes();
  knSetWindowReady(1);
  knRun();
  const EngineProbe probe = Probe([](const EngineProbe& s) { return s.stage >= MainTaskStage::kLooping; });
  ASSERT_EQ(probe.stage, MainTaskStage::kLooping);
  const ProjectPtrTable& t = *probe.projectPtrTable;
  const uintptr_t image = t.slot[PPT_IMAGE];
  const uintptr_t body = t.slot[PPT_BODY];

  const LinkRuntime& a = *t.Link(0);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(a.protocolData), image + 0x5000);
  const auto* h = reinterpret_cast<const LinkProtoHeader7000*>(a.protocolData);
  EXPECT_EQ(h->count, 2u);
  EXPECT_EQ(h->tableWord1, 0x77u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h->tableWord2),
            body + layout_.imageBase - kq3::hdr::kSize + layout_.areas.at("ProtocolTable0") + 8);
  const auto* items = reinterpret_cast<const LinkProtoItem*>(a.protocolData + sizeof *h);
  EXPECT_EQ(items[0].code, 5);
  EXPECT_EQ(items[0].value, 0x12);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(items[0].address), image + 0x4010);
  EXPECT_EQ(items[1].code, 6);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(items[1].address), image + 0x4020);
  EXPECT_NE(a.word6, reinterpret_cast<uintptr_t>(&t)) << "7000: the value-conversion function";

  const LinkRuntime& b = *t.Link(1);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(b.protocolData), image + 0x5100);
  EXPECT_EQ(reinterpret_cast<const LinkProtoHeader2*>(b.protocolData)->count, 1u);
  const auto* item = reinterpret_cast<const LinkProtoItem*>(b.protocolData + sizeof(LinkProtoHeader2));
  EXPECT_EQ(item->code, 7);
  EXPECT_EQ(item->value, 0x56);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(item->address), image + 0x4108);
  EXPECT_EQ(b.word6, reinterpret_cast<uintptr_t>(&t));
  knCloseThread(0);
}

}  // namespace

namespace {

// The bundled demo started three times on one data root, as an operator restarts a panel:
// only the first start, which makes the data image, may ask anything; the station table
// the writer laid out stays off the kernel's header and keeps what run 1 wrote into it
// (through the simulation driver's LinkRuntime) until run 3.
TEST_F(EngineStartTest, TheDemoRestartsWithoutAQuestionAndKeepsItsRetentiveData) {
  const std::string path = project_ + "demo.kq3";
  fs::copy_file(fs::path(bin_).parent_path() / "demo" / "demo.kq3", path);
  constexpr size_t kStation = 100;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(knOpen(U16(path).c_str()), 0);
    ASSERT_EQ(knInit(nullptr, 1, 0), 1);
    knSetWindowReady(1);
    knRun();
    ASSERT_EQ(Probe([](const EngineProbe& s) {
                return s.stage == MainTaskStage::kLooping || s.stage == MainTaskStage::kFailed;
              }).stage,
              MainTaskStage::kLooping);
    const auto* lr = static_cast<const LinkRuntime*>(SimState("offsim.dll").linkRuntime);
    ASSERT_NE(lr, nullptr);
    const uint8_t* nv = kernel::NvImage();
    ASSERT_GE(lr->protocolData, nv + kq3::nvimg::kKernelBytes) << "the station table lies behind the header";
    ASSERT_LE(lr->protocolData + 256, nv + kernel::NvImageSize());
    // A run counter in the station byte's high nibble; the start only resets the state bits.
    uint8_t& station = lr->protocolData[kStation];
    EXPECT_EQ(station & STATION_STATE_MASK, 0x08) << "state not yet known";
    if (run > 1) {
      EXPECT_EQ(station >> 4, run - 1) << "what the last run wrote";
    }
    station = static_cast<uint8_t>(run << 4 | (station & 0x0F));
    knCloseThread(0);
    knDeleteAll();
    const auto boxes = plat::TakeRecordedMessageBoxes();
    if (run > 1) {
      for (const auto& box : boxes) ADD_FAILURE() << U8(box.caption) << ": " << U8(box.text);
    }
  }
}

}  // namespace
