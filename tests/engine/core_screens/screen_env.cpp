/*
 * Writes a project to disk, loads it through the kernel and the engine's table builder, and opens
 * and closes screens in it while spy methods log the calls objects receive. Load writes the file
 * and hands it to LoadFile, which turns OpenProjectFile's result into test failures; Open looks
 * screens up in the loaded project, so loading comes first. The spies take their ids and answers
 * from the configuration bytes that SpyObject fills in. The log, screen records and method table
 * are shared by the whole process, so SetUp and TearDown both reset state.
 */
#include "screen_env.h"

#include <cstring>

#include "engine/core/sys_area.h"
#include "kernel/project_file.h"
#include "platform/text.h"

SpyLog& Spy() {
  static SpyLog log;
  return log;
}

namespace {

uint16_t Id(const uint8_t* cfg) {
  uint16_t v;
  std::memcpy(&v, cfg + 20, 2);
  return v;
}
uint16_t Type(const uint8_t* cfg) {
  uint16_t v;
  std::memcpy(&v, cfg, 2);
  return v;
}

void Init(const uint8_t* c, uint8_t*) { Spy().Add("init " + std::to_string(Id(c))); }
void Release(const uint8_t* c, uint8_t*) { Spy().Add("release " + std::to_string(Id(c))); }
int32_t Notify(const uint8_t* c, uint8_t*, uint32_t ev, const void* data, uint32_t len) {
  std::string line = "notify " + std::to_string(Id(c)) + " ev " + std::to_string(ev) + " len " + std::to_string(len);
  // At most four data bytes are logged, in memory order: the word 0x0304 on a little-endian
  // machine ends the line with "len 2 4 3". Tests match these lines exactly.
  if (data && len)
    for (uint32_t i = 0; i < len && i < 4; ++i) line += " " + std::to_string(static_cast<const uint8_t*>(data)[i]);
  Spy().Add(line);
  uint16_t answer;
  std::memcpy(&answer, c + 22, 2);
  // The cast keeps the sign, so a configured 0xFFFF is answered as -1.
  return static_cast<int16_t>(answer);
}
int32_t Tick(const uint8_t* c, uint8_t*, uint32_t flags) {
  Spy().Add("tick " + std::to_string(Id(c)) + " flags " + std::to_string(flags));
  uint16_t answer;
  std::memcpy(&answer, c + 22, 2);
  return static_cast<int16_t>(answer);
}
int32_t Sync(const uint8_t* c, uint8_t*) {
  int16_t sb;
  std::memcpy(&sb, c + 24, 2);
  Spy().Add("sync " + std::to_string(Id(c)));
  return sb;
}

}  // namespace

void RegisterSpyType(uint16_t type) {
  ObjColumn c;
  c.init = Init;
  c.release = Release;
  c.notify = Notify;
  c.syncScrollBar = Sync;
  c.tick = Tick;
  RegisterObjColumn(type, c);
  (void)Type;
}

// The offsets 20, 22 and 24 must stay in step with Id, Notify, Tick and Sync, which read them
// back.
kq3w::EngineObject SpyObject(uint16_t type, uint16_t id, uint32_t stateOffset, uint16_t answer, uint16_t flags) {
  kq3w::EngineObject o;
  o.type = type;
  o.flags = flags;
  o.stateOffset = stateOffset;
  o.config.assign(80, 0);
  std::memcpy(o.config.data() + 20, &id, 2);
  std::memcpy(o.config.data() + 22, &answer, 2);
  const int16_t noScrollBar = -1;
  std::memcpy(o.config.data() + 24, &noScrollBar, 2);
  return o;
}

uint32_t PoolFree() {
  MemStats s{};
  KernelServices.getMemStats(&s);
  return static_cast<uint32_t>(s.totalFree);
}

// A derived fixture registers its spy types after calling this, because the method table is reset
// here.
void ScreenTest::SetUp() {
  UseKernelQueues();
  ResetObjMethodTable();
  ResetScrRecs();
  Panel() = PanelTaskState{};
  Spy().lines.clear();
}

void ScreenTest::TearDown() {
  // Screens close first, while the method table and the project their release calls use are still
  // in place.
  for (int s = 0; s < SCR_REC_COUNT; ++s) Close(s);
  ResetScrRecs();
  ResetObjMethodTable();
  SetCurScrRec(nullptr);
  BindSysArea(nullptr, 0);
  PtrTable = ProjectPtrTable{};
  MainTaskCfg.words = MainTaskInit{};
  kernel::FreeProject();
}

bool ScreenTest::Load(const kq3w::EngineParts& e, size_t links) {
  kq3w::Project p;
  p.model.type = kq3::kModelPanel1;
  p.model.name = u"Panel";
  p.designerVersion = "V1.00";
  for (size_t i = 0; i < links; ++i) {
    kq3w::Link l;
    l.name = u"PLC";
    l.driverFile = u"sim.dll";
    p.links.push_back(l);
  }
  const std::string path = root_.path() + "/app.kq3";
  if (!kq3w::WriteEngineProject(p, e, path, &layout_)) {
    ADD_FAILURE() << "project not written";
    return false;
  }
  return LoadFile(path);
}

bool ScreenTest::LoadFile(const std::string& path) {
  // The project's memory keeps reporting its faults into this string after the build.
  static std::u16string error;
  const int r = OpenProjectFile(path, &error);
  if (r < 0) {
    ADD_FAILURE() << "the kernel refused the project";
    return false;
  }
  EXPECT_EQ(r, 1) << std::string(error.begin(), error.end());
  return r == 1;
}

int ScreenTest::OpenProjectFile(const std::string& path, std::u16string* error) {
  if (knOpen(plat::Utf8ToUtf16(path).c_str()) != kernel::kOpenOk) return -1;
  const kernel::Project& loaded = kernel::CurrentProject();
  // Both buffers get their final size before MainTaskCfg takes their addresses, since assign may
  // move the storage. A size that can't be read counts as 0.
  image_.assign(loaded.View().U32(loaded.modelInfo + kq3::mi::kWorkBufSize).value_or(0), 0);
  constexpr size_t kBodyNvSize = 3056;  // the retentive data's size, a body word
  nv_.assign(loaded.View().U32(kq3::hdr::kSize + kBodyNvSize).value_or(0), 0);
  MainTaskCfg.words.nvData = nv_.empty() ? nullptr : nv_.data();
  MainTaskCfg.words.appData = kernel::CurrentProject().Body();
  MainTaskCfg.words.appImage = image_.data();
  return BuildProjectTables(error) ? 1 : 0;
}

ScrRec* ScreenTest::Open(int slot, uint16_t scr, uint8_t openKind, ScrRec* owner) {
  ScrRec* r = GetScrRecBySlot(slot);
  r->number = scr;
  r->openKind = openKind;
  r->owner = owner;
  r->config = FindScrConfig(scr);
  EXPECT_NE(r->config, nullptr) << scr;
  if (!r->config || InitScrSlot(slot) != 1) {
    ADD_FAILURE() << "screen " << scr << " not prepared";
    return r;
  }
  // The base screen in slot 0 and the off-screen slot stay out of the window order.
  if (slot > 0 && slot < SCR_OFFSCREEN_SLOT) {
    ScrOrderList& o = GetScrOrder();
    o.slot[o.count++] = static_cast<uint8_t>(slot);
  }
  return r;
}

void ScreenTest::Close(int slot) {
  ScrRec* r = GetScrRecBySlot(slot);
  // Number 0 marks a free slot, which lets TearDown close every slot without tracking which were
  // opened.
  if (!r->number) return;
  ReleaseScrObjs(r->objCount, r->objs);
  if (r->area) KernelServices.freeMem(r->area);
  FreeScrConfigCopy(r->config);
  // Resetting the record would also wipe its slot index, so that is carried over.
  const uint8_t s = r->slot;
  *r = ScrRec{};
  r->slot = s;
  ScrOrderList& o = GetScrOrder();
  for (int p = 0; p < o.count; ++p)
    if (o.slot[p] == slot) {
      // Closes the gap and keeps the stacking order: removing 5 from {3, 5, 7} moves one byte and
      // leaves {3, 7}.
      std::memmove(o.slot + p, o.slot + p + 1, size_t(o.count - p - 1));
      --o.count;
      break;
    }
}

void ScreenTest::AckTriggerLists(int link) {
  for (void* rec : DrainQueue(LINK_TASK_ID_BASE - 1 + link)) {
    // The acknowledgement is delivered by a direct call instead of the panel's message loop, so
    // the outstanding count is lowered by hand.
    --Panel().outstandingReqs;
    OnTriggerListAck(rec);
  }
}
