// The picture viewer (46) and the hosted view (70) on configurations the project writer builds,
// on a screen record of three entries (the viewer and its two scroll bars): the scroll and zoom
// table with the bars' numbers, the state pictures, the kind-5 load request as a fake file task
// on queue 265 receives it, and the host's drawing entry through a spy host and context.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_origin.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/core/sys_windows.h"
#include "engine/logging/file_op.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/picture_viewer.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/state_mapping.h"
#include "include/kernel_services.h"
#include "include/msg_id.h"
#include "include/req_slot.h"
#include "kq3_obj_scroll.h"
#include "kq3_obj_viewer.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "project_records.h"

using nlohmann::json;

namespace {

// ---- Spies ------------------------------------------------------------------------------------
struct Posted {
  // The queue the record went to, so a test can check it against the file task's slot in queues_.
  MsgQueueBlk* queue;
  FileOpReq rec;  // a copy as it was when posted
  // The text is copied at posting time, because the pointer inside rec leads to a buffer the next
  // request may fill again.
  std::u16string path;
};
std::vector<Posted> gPosted;
bool gQueueFull = false;
MsgQueueBlk* gFileQueue = nullptr;
std::vector<void*> gOther;  // records posted to the other queues
// Stands in for the kernel's post. A record for another queue is kept by pointer and accepted; one
// for the file queue is copied, unless gQueueFull is set, in which case the full code goes back
// and nothing is kept.
int RecPost(MsgQueueBlk* q, void* rec) {
  if (q != gFileQueue) return gOther.push_back(rec), KN_POST_STORED;
  if (gQueueFull) return KN_POST_QUEUE_FULL;
  Posted p{q, *static_cast<FileOpReq*>(rec), {}};
  // A request without a path leaves the copied text empty instead of building a string from null.
  if (p.rec.path) p.path = p.rec.path;
  gPosted.push_back(p);
  return KN_POST_STORED;
}

// One call of the host's drawing entry. The rectangle is copied out of the configuration copy
// during the call; state and dc are kept as plain addresses for comparison.
struct HostCall {
  uintptr_t type;
  std::array<int32_t, 4> rect;
  void* state;
  void* dc;
};
std::vector<HostCall> gHost;
intptr_t SpyHost(uintptr_t type, const uint8_t* copy, void* state, void* dc) {
  HostCall c{type, {}, state, dc};
  // The rectangle lies at byte 4 of the configuration copy as four 32-bit numbers, 16 bytes in the
  // order left, top, right, bottom.
  std::memcpy(c.rect.data(), copy + 4, 16);
  gHost.push_back(c);
  return -1;
}
// The address of this variable serves as the drawing context. The spies compare it and do not draw
// with it.
int gDcToken = 0;
bool gHaveDc = true;
// With gHaveDc off it returns null, which is how a test plays a panel without a drawing context.
void* SpyDc() { return gHaveDc ? &gDcToken : nullptr; }
std::vector<const uint8_t*> gReleased;
// Keeps the address without reading through it: the pictures are locals of the test bodies and are
// already gone when TearDown releases the last one.
void SpyRelease(const uint8_t* picture, void*) { gReleased.push_back(picture); }

// Graphics calls of the frames, counted.
int gFrameCalls = 0;
// The engine holds its graphics entries as plain integers, so no compiler check ties a counter to
// its slot. The parameter count must match the call: four for line and fill, five for rectangle
// and clear.
void Count4(int32_t, int32_t, int32_t, int32_t) { ++gFrameCalls; }
void Count5(int32_t, int32_t, int32_t, int32_t, int32_t) { ++gFrameCalls; }

// Draws through the method table, by type and flags.
struct Drawn {
  uint16_t type;
  uint32_t flags;
};
std::vector<Drawn> gDrawn;
// Notes the call, then runs the real drawing, so a redraw through the method table keeps its
// effects. Draws that a test calls directly do not pass here and are not counted.
void SpyDrawViewer(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  gDrawn.push_back({OBJ_PICTURE_VIEWER, flags});
  Draw_PictureViewer(cfg, state, flags);
}
void SpyDrawBar(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  gDrawn.push_back({OBJ_SCROLL_BAR, flags});
  Draw_ScrollBar(cfg, state, flags);
}

// Hands out zeroed memory from the C heap; PoolFree is its counterpart, and the two have to be
// exchanged together.
void* PoolGet(uintptr_t n) { return std::calloc(1, n); }
void PoolFree(void* p) { std::free(p); }

plat::Event* gStop = nullptr;
int gSleeps = 0;
// Replaces the wait between two posts to a full queue. The third call sets the stop event, so the
// retry gets a known number of rounds; with gStop null it just counts.
void SleepThenStop(uint32_t) {
  if (++gSleeps == 3 && gStop) gStop->Set();
}

// ---- Fixture ----------------------------------------------------------------------------------
class Viewer : public ::testing::Test {
 protected:
  // Byte offsets inside the project body, spaced so that the pieces do not overlap: descriptors,
  // 8-byte records, the screen's configuration, the viewer's and the two bars'. A larger
  // configuration must still fit before the next offset, for example 256 bytes for the vertical
  // bar.
  static constexpr size_t kHeader = kq3::hdr::kSize, kBody = 16384, kDescs = 1024, kRecs = 2048, kScreenCfg = 3072, kCfg = 4096, kBarV = 6144,
                          kBarH = 6400;
  // Object indexes of the bars. They must match the places in objs_ and the state offsets, since
  // Bar(i) looks at 512 * i.
  static constexpr uint16_t kVBar = 1, kHBar = 2;
  // The level lies at byte 438 of the system area, and sys_ is an array of 16-bit words, so the
  // index is 219.
  static constexpr size_t kUserLevelWord = 438 / 2;  // the current user's level

  void SetUp() override {
    image_.assign(kHeader + kBody, 0);
    const uint32_t bodySize = kBody, model = 4096;
    std::memcpy(image_.data() + kq3::hdr::kNByte, &bodySize, 4);
    std::memcpy(Body() + kq3::body::kModelInfo, &model, 4);
    std::u16string why;
    ASSERT_TRUE(CurrentProjectMem().Open(Body(), nullptr, nullptr, &why)) << plat::Utf16ToUtf8(why);
    // The image base, the kernel services and the engine pointers are global, so their old values
    // are kept here and put back by TearDown.
    savedBase_ = PtrTable.slot[PPT_IMAGE_BASE];
    PtrTable.slot[PPT_IMAGE_BASE] = reinterpret_cast<uintptr_t>(Body());
    // The area's size is given in bytes, two for each word of sys_.
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size() * 2);
    savedKernel_ = KernelServices;
    savedEngine_ = Engine;
    queues_.fill(nullptr);
    queues_[FILE_OPERATION_TASK_ID] = reinterpret_cast<MsgQueueBlk*>(&fileQueue_);
    for (auto& q : queues_) q = reinterpret_cast<MsgQueueBlk*>(&otherQueue_);
    // Has to follow the loop, which points every slot at the other queue. RecPost tells the two
    // queues apart by address alone.
    queues_[FILE_OPERATION_TASK_ID] = reinterpret_cast<MsgQueueBlk*>(&fileQueue_);
    gFileQueue = queues_[FILE_OPERATION_TASK_ID];
    KernelServices.msgQueues = queues_.data();
    KernelServices.postMsg = RecPost;
    KernelServices.getMem = PoolGet;
    KernelServices.freeMem = PoolFree;
    Engine.gqDrawLine = reinterpret_cast<uintptr_t>(&Count4);
    Engine.gqFillRectangle = reinterpret_cast<uintptr_t>(&Count4);
    Engine.gqDrawRect = reinterpret_cast<uintptr_t>(&Count5);
    Engine.gqClearRectangle = reinterpret_cast<uintptr_t>(&Count5);
    // The spies' records are globals and outlive a test, so each test starts by emptying them.
    gPosted.clear(), gOther.clear(), gHost.clear(), gReleased.clear(), gDrawn.clear();
    gQueueFull = false, gHaveDc = true, gFrameCalls = 0, gSleeps = 0;
    // The load record is shared by all tests too. A test that ends with a request still out leaves
    // the status at -1, and the next load would then be dropped as busy.
    SetFileReqStatus(ViewerLoadReq(), 0);
    SetHostViewSeam({SpyHost, SpyRelease, SpyDc});
    // Descriptor 0: 50 panel words from word 10 (the file name); 1: panel word 80 (the reset).
    Desc(0, 10, 50);
    Desc(1, 80, 1);
    // 64 KB of zeroed state, held as 64-bit words so that the state structures laid over it are
    // aligned. The viewer's state is at 0, the bars' at 512 and 1024, the hosted view's at 2048.
    area_.assign(65536 / 8, 0);
    rec_ = ScrRec{};
    rec_.number = 33;
    rec_.area = reinterpret_cast<uint8_t*>(area_.data());
    rec_.areaBytes = area_.size() * 8;
    rec_.devAddrDescs = Body() + kDescs;
    rec_.config = Body() + kScreenCfg;
    rec_.client = {0, 0, 799, 479};
    // The place in this array is the object's index: 0 is the viewer, which the bars name as their
    // bound object, then kVBar and kHBar.
    objs_[0] = {OBJ_PICTURE_VIEWER, 0, Body() + kCfg, State(), 0, 0};
    objs_[1] = {OBJ_SCROLL_BAR, 0, Body() + kBarV, State() + 512, 0, 0};
    objs_[2] = {OBJ_SCROLL_BAR, 0, Body() + kBarH, State() + 1024, 0, 0};
    rec_.objs = objs_.data();
    rec_.objCount = 3;
    SetCurScrRec(&rec_);
    // A non-zero value counts as a busy panel and makes a load fail at its window, so it is
    // cleared for the tests that expect a request.
    Panel().pressedState = 0;
    ResetObjMethodTable();
    RegisterPictureViewerObjects();
    RegisterScrollBarObject();
    // The spies go in after the registration, so that they take the place of the draw methods
    // entered there.
    ObjMethodTable.draw[OBJ_PICTURE_VIEWER] = SpyDrawViewer;
    ObjMethodTable.draw[OBJ_SCROLL_BAR] = SpyDrawBar;
  }
  void TearDown() override {
    // Comes first, while the state area, the pool functions and the host's release entry are still
    // in place. cfg_ is null when a test made no viewer or has already released it.
    if (cfg_) Release_PictureViewer(cfg_, State());
    SetViewerPostSleep(nullptr);
    SetHostViewSeam({});
    SetCurScrRec(nullptr);
    Engine = savedEngine_;
    KernelServices = savedKernel_;
    PtrTable.slot[PPT_IMAGE_BASE] = savedBase_;
    BindSysArea(nullptr, 0);
    ResetObjMethodTable();
  }
  uint8_t* Body() { return image_.data() + kHeader; }
  uint8_t* State() { return rec_.area; }
  ViewerState* Vs() { return reinterpret_cast<ViewerState*>(State()); }
  ScrollBarState* Bar(int i) { return reinterpret_cast<ScrollBarState*>(State() + 512 * i); }

  // Writes descriptor n, 48 bytes long, for count panel words from the given word on.
  void Desc(int n, uint32_t word, uint16_t count) {
    uint8_t* d = Body() + kDescs + 48 * n;
    d[dad::kAccess] = 0x80;
    std::memcpy(d + dad::kDevType, &kPanelWords, 2);
    std::memcpy(d + dad::kAddress, &word, 4);
    std::memcpy(d + dad::kCount, &count, 2);
  }
  // The viewer from its description (own index 0), initialised.
  void Make(json d) {
    const kq3w::EngineObject o = kq3w::PictureViewerFrom(d);
    std::vector<uint8_t> c = o.config;
    // Bytes 90 and 91 are the viewer's own index. Zero makes it agree with objs_[0].
    c[90] = 0, c[91] = 0;
    std::memcpy(Body() + kCfg, c.data(), c.size());
    // A second Make in the same test gives up what the first one holds before Init sets the state
    // up again. On the first call cfg_ is still null.
    if (cfg_) Release_PictureViewer(cfg_, State());
    cfg_ = Body() + kCfg;
    Init_PictureViewer(cfg_, State());
  }
  // Both bars bound to the viewer, as the screen's start initialises them.
  void Bars() {
    kq3w::ScrollBarDesc v;
    v.rect[0] = 210, v.rect[1] = 0, v.rect[2] = 225, v.rect[3] = 99;
    // boundIndex 0 names the viewer. ownIndex is what the viewer later reports through
    // PictureViewerBars, so it must be the bar's place in objs_.
    v.boundIndex = 0, v.ownIndex = kVBar, v.vertical = true;
    kq3w::ScrollBarDesc h;
    h.rect[0] = 0, h.rect[1] = 110, h.rect[2] = 199, h.rect[3] = 125;
    h.boundIndex = 0, h.ownIndex = kHBar, h.vertical = false;
    const auto bv = kq3w::BuildScrollBarConfig(v), bh = kq3w::BuildScrollBarConfig(h);
    std::memcpy(Body() + kBarV, bv.data(), bv.size());
    std::memcpy(Body() + kBarH, bh.data(), bh.size());
    // The viewer must exist by now: the tests call Make first, and the bars come out with its view
    // size as their page, 80 high and 100 wide for the host viewer.
    Init_ScrollBar(Body() + kBarV, State() + 512);
    Init_ScrollBar(Body() + kBarH, State() + 1024);
  }
  // Sends v as the bytes of a data event. The low bytes come first, so a length of 1 or 2 still
  // carries a small value whole.
  int32_t Data(uint32_t v, uint32_t len = 2) { return Notify_PictureViewer(cfg_, State(), EV_DATA, &v, len); }
  int ViewerDraws() {
    int n = 0;
    for (const Drawn& d : gDrawn) n += d.type == OBJ_PICTURE_VIEWER;
    return n;
  }

  static constexpr uint16_t kPanelWords = 0;  // device type 0 of link 0: the panel's words
  std::vector<uint8_t> image_;
  std::vector<uint64_t> area_;
  std::array<uint16_t, 1700> sys_{};
  std::array<MsgQueueBlk*, TASK_SLOT_COUNT> queues_{};
  std::array<ObjEntry, 3> objs_{};
  ScrRec rec_{};
  uintptr_t savedBase_ = 0;
  TaskServiceBlock savedKernel_{};
  EnginePointers savedEngine_{};
  int fileQueue_ = 0, otherQueue_ = 0;
  const uint8_t* cfg_ = nullptr;
};

json HostViewer() {
  // The rectangle is 200 by 100 with both ends included, but the scrolling works with the view
  // size of 100 by 80.
  return {{"rect", {0, 0, 199, 99}}, {"viewWidth", 100}, {"viewHeight", 80}, {"kind", 4}, {"frameShown", 1},
          {"frameWord", 1}, {"content", {2, 2, 198, 98}}};
}

// A 12-byte picture record: 16-bit width at +4, height at +6.
std::array<uint8_t, 12> Picture(uint16_t w, uint16_t h) {
  std::array<uint8_t, 12> p{};
  std::memcpy(p.data() + 4, &w, 2);
  std::memcpy(p.data() + 6, &h, 2);
  return p;
}

// ---- Scroll and zoom ------------------------------------------------------------------------
TEST_F(Viewer, ScrollAndZoomStepByStep) {
  Make(HostViewer());
  Bars();
  EXPECT_EQ(Bar(1)->page, 80);
  EXPECT_EQ(Bar(2)->page, 100);
  EXPECT_EQ(Bar(2)->range, 100);  // count 1: N = the page
  auto pic = Picture(250, 300);
  // The event's data pointer is the picture itself and the viewer keeps it, so pic must stay alive
  // for as long as the test uses the viewer.
  EXPECT_EQ(Notify_PictureViewer(cfg_, State(), EV_PICTURE_DELIVERED, pic.data(), 4), REDRAW_VALUE);
  EXPECT_EQ(Vs()->stateIndex, 0);
  EXPECT_EQ(Bar(2)->range, 250);
  EXPECT_EQ(Bar(1)->range, 300);

  struct Step {
    const char* what;
    int32_t command, arg;
    // 1 can mean keep because a real horizontal offset is zero or negative.
    int32_t presetX;  // 1: keep
    int32_t x, y, zoomLevel, zoomPercent;
    int viewDraws;  // redraws of the view by this step
    int32_t hRange, vRange;  // -1: not checked
  };
  // The steps build on each other, so their order matters. X runs from 0 down to 100 - 250 = -150,
  // Y from 0 up to 300 - 80 = 220. Page up from 220 gives 140. Each zoom change returns both
  // offsets to 0, and the ranges are cut to whole numbers: 250 at 125 % is 312.5 and becomes 312.
  const Step steps[] = {
      {"end right", 25, 0, 1, -150, 0, 0, 100, 1, -1, -1},
      {"right 8 from -148 stops at page - total", 23, 0, -148, -150, 0, 0, 100, 1, 250, 300},
      {"right at the end does nothing", 23, 0, 1, -150, 0, 0, 100, 0, -1, -1},
      {"column 40", 11, 40, 1, -40, 0, 0, 100, 1, -1, -1},
      {"column 40 again: no redraw", 11, 40, 1, -40, 0, 0, 100, 0, -1, -1},
      {"left 8", 22, 0, 1, -32, 0, 0, 100, 1, -1, -1},
      {"home left", 20, 0, 1, 0, 0, 0, 100, 1, -1, -1},
      {"home left at 0 does nothing", 20, 0, 1, 0, 0, 0, 100, 0, -1, -1},
      {"down 8", 3, 0, 1, 0, 8, 0, 100, 1, -1, -1},
      {"page down", 4, 0, 1, 0, 88, 0, 100, 1, -1, -1},
      {"end down", 5, 0, 1, 0, 220, 0, 100, 1, -1, -1},
      {"down 8 past the end does nothing", 3, 0, 1, 0, 220, 0, 100, 0, -1, -1},
      {"page up", 1, 0, 1, 0, 140, 0, 100, 1, -1, -1},
      {"zoom in 1", 28, 0, 1, 0, 0, 1, 125, 1, 312, 375},
      {"zoom in 2", 28, 0, 1, 0, 0, 2, 150, 1, 375, 450},
      {"zoom in 3", 28, 0, 1, 0, 0, 3, 175, 1, 437, 525},
      {"zoom in 4", 28, 0, 1, 0, 0, 4, 200, 1, 500, 600},
      {"zoom in 5", 28, 0, 1, 0, 0, 5, 300, 1, 750, 900},
      {"zoom in 6", 28, 0, 1, 0, 0, 6, 400, 1, 1000, 1200},
      {"zoom in 7", 28, 0, 1, 0, 0, 7, 600, 1, 1500, 1800},
      {"zoom in 8", 28, 0, 1, 0, 0, 8, 800, 1, 2000, 2400},
      {"a ninth zoom in does nothing", 28, 0, 1, 0, 0, 8, 800, 0, 2000, 2400},
      {"zoom reset", 30, 0, 1, 0, 0, 0, 100, 1, 250, 300},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.presetX != 1) Vs()->offsetX = s.presetX;
    const int before = ViewerDraws();
    Scroll_PictureViewer(s.command, cfg_, State(), s.arg);
    EXPECT_EQ(Vs()->offsetX, s.x);
    EXPECT_EQ(Vs()->offsetY, s.y);
    EXPECT_EQ(Vs()->zoomLevel, s.zoomLevel);
    EXPECT_EQ(Vs()->zoomPercent, s.zoomPercent);
    // Counts the redraws of this step alone. A command that changes nothing must cause none, which
    // is why the steps at a limit expect 0.
    EXPECT_EQ(ViewerDraws() - before, s.viewDraws);
    if (s.hRange >= 0) EXPECT_EQ(Bar(2)->range, s.hRange);
    if (s.vRange >= 0) EXPECT_EQ(Bar(1)->range, s.vRange);
  }
  // Out to -8, then nothing more; the smallest picture keeps the page as the range.
  for (int i = 0; i < 8; ++i) Scroll_PictureViewer(29, cfg_, State(), 0);
  EXPECT_EQ(Vs()->zoomLevel, -8);
  EXPECT_EQ(Vs()->zoomPercent, 5);
  // 5 % of 250 is 12, less than the page of 100, so the range stays at 100.
  EXPECT_EQ(Bar(2)->range, 100);
  const int before = ViewerDraws();
  Scroll_PictureViewer(29, cfg_, State(), 0);
  EXPECT_EQ(Vs()->zoomLevel, -8);
  EXPECT_EQ(ViewerDraws(), before);
}

TEST_F(Viewer, BarCommandsMoveTheBarAndRedrawIt) {
  Make(HostViewer());
  Bars();
  auto pic = Picture(250, 300);
  Notify_PictureViewer(cfg_, State(), EV_PICTURE_DELIVERED, pic.data(), 4);
  // Drops the draws that the delivery caused, so the order checked below belongs to the scroll
  // command alone.
  gDrawn.clear();
  // A line step from the horizontal bar: the bar follows and both are redrawn.
  Scroll_PictureViewer(SCROLL_SETS_HBAR | 23, cfg_, State(), 0);
  EXPECT_EQ(Vs()->offsetX, -8);
  // The bar counts upwards while the offset goes negative: offset -8 is position 8.
  EXPECT_EQ(Bar(2)->position, 8);
  ASSERT_EQ(gDrawn.size(), 2u);
  EXPECT_EQ(gDrawn[0].type, OBJ_SCROLL_BAR);
  // The bar is drawn first and in full, then the view with the flag of a value redraw.
  EXPECT_EQ(gDrawn[0].flags, 0x1100Fu);
  EXPECT_EQ(gDrawn[1].type, OBJ_PICTURE_VIEWER);
  EXPECT_EQ(gDrawn[1].flags, 8u);
  // Page down from the vertical bar.
  Scroll_PictureViewer(SCROLL_PAGE_DOWN, cfg_, State(), 0);
  EXPECT_EQ(Vs()->offsetY, 80);
  EXPECT_EQ(Bar(1)->position, 80);
  // The sync after a delivery sets both bars again.
  EXPECT_EQ(SyncScrollBar_PictureViewer(cfg_, State()), 4);
  // The page down had left this bar at 80, so the 0 shows that the sync really resets it.
  EXPECT_EQ(Bar(1)->position, 0);
  uint16_t v = 0, h = 0;
  PictureViewerBars(State(), &v, &h);
  EXPECT_EQ(v, kVBar);
  EXPECT_EQ(h, kHBar);
}

TEST_F(Viewer, ADifferentPictureReleasesTheHeldOne) {
  Make(HostViewer());
  auto a = Picture(10, 10), b = Picture(20, 20);
  Notify_PictureViewer(cfg_, State(), EV_PICTURE_DELIVERED, a.data(), 4);
  // Delivering the held picture again must not release it, or the viewer would go on showing a
  // picture it had given back.
  Notify_PictureViewer(cfg_, State(), EV_PICTURE_DELIVERED, a.data(), 4);
  EXPECT_TRUE(gReleased.empty());
  Notify_PictureViewer(cfg_, State(), EV_PICTURE_DELIVERED, b.data(), 4);
  ASSERT_EQ(gReleased.size(), 1u);
  EXPECT_EQ(gReleased[0], a.data());
  EXPECT_EQ(SyncScrollBar_PictureViewer(cfg_, State()), -1);  // no bars bound
  // Without a bar there is nothing to page through: the view stays at the top.
  Scroll_PictureViewer(4, cfg_, State(), 0);
  EXPECT_EQ(Vs()->offsetY, 0);
  Scroll_PictureViewer(24, cfg_, State(), 0);
  EXPECT_EQ(Vs()->offsetX, 0);
}

// ---- State pictures ---------------------------------------------------------------------------
TEST_F(Viewer, BitPositionWithNoBitShowsTheLastState) {
  // One state for each bit of a 16-bit word, indexes 0 to 15, and a seventeenth at index 16 for a
  // word with no bit set. The value 1 << 3 selects state 3.
  std::vector<int> shapes(17, 0);
  Make({{"rect", {0, 0, 99, 99}}, {"kind", 2}, {"dataType", 0}, {"shapes", shapes}});
  EXPECT_EQ(Vs()->stateIndex, NO_STATE_INDEX);
  EXPECT_EQ(Vs()->firstPending, 1);
  EXPECT_EQ(Data(0), REDRAW_AREA);
  EXPECT_EQ(Vs()->stateIndex, 16);
  EXPECT_EQ(Data(0), REDRAW_NONE);  // the same value again
  EXPECT_EQ(Data(1u << 3), REDRAW_AREA);
  EXPECT_EQ(Vs()->stateIndex, 3);
  EXPECT_EQ(Data(5, 3), REDRAW_NONE);  // a length of 3 bytes is no value
}

// Kind 3 would need a value table, which the configuration has none of: no state is shown.
TEST_F(Viewer, TableKindShowsTheUnknownState) {
  Make({{"rect", {0, 0, 99, 99}}, {"kind", 3}, {"shapes", {0, 0}}});
  // The area is redrawn although no state was found, and the first value counts as received:
  // firstPending goes to 0.
  EXPECT_EQ(Data(1), REDRAW_AREA);
  EXPECT_EQ(Vs()->stateIndex, NO_STATE_INDEX);
  EXPECT_EQ(Vs()->firstPending, 0);
}

TEST_F(Viewer, CyclingWrapsAfterTheLastState) {
  Make({{"rect", {0, 0, 99, 99}}, {"kind", 1}, {"options", 1}, {"ticksPerState", 2}, {"frameShown", 1},
        {"shapes", {0, 0, 0}}});
  EXPECT_EQ(Tick_PictureViewer(cfg_, State(), TICK_100MS), REDRAW_NONE);  // not switched on
  EXPECT_EQ(Data(1), REDRAW_VALUE);
  EXPECT_EQ(Vs()->stateIndex, 0);
  // Two ticks for each state: after the switch-on state 0 stays for the first tick, the second
  // moves to 1, the fourth to 2 and the sixth back to 0.
  const uint16_t seen[] = {0, 1, 1, 2, 2, 0, 0, 1};
  for (uint16_t want : seen) {
    Tick_PictureViewer(cfg_, State(), TICK_100MS);
    EXPECT_EQ(Vs()->stateIndex, want);
  }
  // The cycle counts the 100 ms ticks; a one-second tick must not move it, even while it is
  // switched on.
  EXPECT_EQ(Tick_PictureViewer(cfg_, State(), TICK_1S), REDRAW_NONE);
  Data(0);
  EXPECT_EQ(Tick_PictureViewer(cfg_, State(), TICK_100MS), REDRAW_NONE);  // switched off
}

// ---- Kind 5: the load request -----------------------------------------------------------------
class JpegViewer : public Viewer {
 protected:
  // The load requests below go to a file task that has a picture loader.
  void SetUp() override {
    // The base must come first, as it builds the screen and the spies. The loader setting is
    // global, so TearDown switches it off again for the other tests.
    Viewer::SetUp();
    SetViewerPictureLoader(true);
  }
  void TearDown() override {
    SetViewerPictureLoader(false);
    Viewer::TearDown();
  }
  // Builds a kind-5 viewer. nameLength is the configured length of the name in bytes, and options
  // takes the VIEWER_ flags.
  void MakeJpeg(uint8_t options, uint16_t nameLength = 100) {
    Make({{"rect", {0, 0, 319, 239}}, {"kind", 5}, {"frameShown", 1}, {"options", options}, {"viewWidth", 300},
          {"viewHeight", 200}, {"nameLength", nameLength}, {"shapes", {0}}});
    // The name and reset descriptors (the writer leaves their indexes to the screen's layout).
    const uint16_t name = 0, reset = 1;
    // Bytes 96 and 98 are descriptor indexes: 0 is the name at panel word 10, 1 the reset word 80.
    std::memcpy(Body() + kCfg + 96, &name, 2);
    std::memcpy(Body() + kCfg + 98, &reset, 2);
    // Make has already run Init on a configuration without these indexes, so the viewer is
    // released and initialised again to take them up.
    Release_PictureViewer(cfg_, State());
    Init_PictureViewer(cfg_, State());
  }
  // The device name's bytes as the read delivered them, then the name step.
  void NameArrives(const std::vector<uint8_t>& bytes) {
    ASSERT_NE(Vs()->nameBytes, nullptr);
    ASSERT_LE(bytes.size(), Vs()->nameBytesRoom);
    std::memcpy(Vs()->nameBytes, bytes.data(), bytes.size());
    PictureViewerNameRead(cfg_, State(), 1);
  }
  static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
};

TEST_F(JpegViewer, TheRequestCarriesItsFieldsInOrder) {
  MakeJpeg(VIEWER_NAME_FROM_DEVICE);
  // The length is given because the text holds a 0 byte. The name must end there, and X and Y must
  // not reach the path.
  NameArrives(Bytes(std::string("ABCD\0XY", 7)));
  ASSERT_EQ(gPosted.size(), 1u);
  const Posted& p = gPosted[0];
  EXPECT_EQ(p.queue, queues_[FILE_OPERATION_TASK_ID]);
  EXPECT_EQ(p.rec.msgId, MSG_FILE_REQUEST);
  // The number is checked besides the constant, so that a renumbering of the message shows up
  // here.
  EXPECT_EQ(p.rec.msgId, 86u);
  // -1 marks the record as out at the file task; it stays so until an answer sets another status.
  EXPECT_EQ(p.rec.status, -1);
  EXPECT_EQ(p.rec.kind, 32u);
  EXPECT_EQ(p.rec.sysWindowCode, 70u);
  EXPECT_EQ(p.rec.replyQueue, 1u);
  EXPECT_EQ(p.path, u"ABCD");
  EXPECT_NE(p.rec.path, Vs()->nameWide);  // a copy that outlives the screen's buffers
  EXPECT_EQ(std::u16string(p.rec.ext), u".jpg");
  EXPECT_EQ(p.rec.requester, 46);
  EXPECT_EQ(p.rec.argNumber, reinterpret_cast<uintptr_t>(&rec_));
  // One word carries two values: the object's index in the low 16 bits, the name form in the high
  // 16.
  EXPECT_EQ(p.rec.argSource & 0xFFFF, 0u);  // the object's index
  EXPECT_EQ(p.rec.argSource >> 16, 2u);     // name form 2
  EXPECT_EQ(p.rec.argHeight, 300u);         // view width
  EXPECT_EQ(p.rec.argExtraA, 200u);         // view height
  EXPECT_EQ(p.rec.argExtraB, 0u);
  EXPECT_EQ(p.rec.argWidth, 0u);            // where the loader leaves the picture
  EXPECT_EQ(p.rec.doneWriteArg >> 16, 65535u);
  // A second load while the record is out is dropped.
  NameArrives(Bytes("EFGH"));
  EXPECT_EQ(gPosted.size(), 1u);
}

TEST_F(JpegViewer, NamesAreCutOrRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    bool sent;
    std::u16string path;
  };
  // The \xE9 literal is split because C and D are hex digits and would otherwise be read as part
  // of the escape. With 100 bytes and no 0 the name keeps 99 characters, so one place of the
  // configured length goes to the terminator.
  const Case cases[] = {
      {"cut before 0xE9", "AB\xE9" "CD", true, u"AB"},
      {"100 bytes without 0: 99 characters", std::string(100, 'a'), true, std::u16string(99, u'a')},
      {"parent folder", "..\\x", false, u""},
      {"backslash", "a\\b", false, u""},
      {"slash", "a/b", false, u""},
      {"drive", "C:x", false, u""},
      {"empty", std::string(1, '\0'), false, u""},
  };
  MakeJpeg(VIEWER_NAME_FROM_DEVICE | VIEWER_DELETE_AFTER_LOAD);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gPosted.clear();
    // Nobody answers the requests here, so a case that was sent leaves the record busy. Without
    // this the next case would be dropped for that reason and not for its name.
    SetFileReqStatus(ViewerLoadReq(), 0);
    // NameArrives writes just the bytes of its case. Without the clearing, the 100 letters of an
    // earlier case would still follow a shorter name.
    std::memset(Vs()->nameBytes, 0, Vs()->nameBytesRoom);
    NameArrives(Bytes(c.bytes));
    ASSERT_EQ(gPosted.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(gPosted[0].path, c.path);
      EXPECT_EQ(gPosted[0].rec.argSource >> 16, 1u);  // form 1: the file is deleted after the load
    } else {
      // A refused name must not keep the record claimed, or every later load would be dropped.
      EXPECT_FALSE(FileReqBusy(ViewerLoadReq()));
    }
  }
  // A name longer than the file task's path buffer is not passed on.
  gPosted.clear();
  // A configured length of 200 lets the longer names into the buffer, so it is the path limit that
  // decides: 140 characters are refused, while 127 and a terminator go through.
  MakeJpeg(VIEWER_NAME_FROM_DEVICE, 200);
  NameArrives(Bytes(std::string(140, 'b')));
  EXPECT_TRUE(gPosted.empty());
  NameArrives(Bytes(std::string(127, 'b') + std::string(1, '\0')));
  ASSERT_EQ(gPosted.size(), 1u);
  EXPECT_EQ(gPosted[0].path.size(), 127u);
}

TEST_F(JpegViewer, WithoutAPictureLoaderNothingIsPassedOn) {
  SetViewerPictureLoader(false);
  MakeJpeg(VIEWER_NAME_FROM_DEVICE);
  // Set to a known value, so that the check below can tell whether the load opened a window.
  Panel().msgWndBusy = 0;
  NameArrives(Bytes("ABCD"));
  EXPECT_TRUE(gPosted.empty());
  EXPECT_FALSE(FileReqBusy(ViewerLoadReq()));
  EXPECT_EQ(Panel().msgWndBusy, 0) << "no storage check window either";
  SetViewerPictureLoader(true);
  // The same viewer now sends without a new Init, so the loader setting is looked up when a load
  // starts.
  NameArrives(Bytes("ABCD"));
  EXPECT_EQ(gPosted.size(), 1u);
}

TEST_F(JpegViewer, BusyRecordOrRefusedWindowSendsNothing) {
  MakeJpeg(VIEWER_NAME_FROM_DEVICE);
  // Makes the record look as if an earlier request were still out.
  SetFileReqStatus(ViewerLoadReq(), -1);
  NameArrives(Bytes("ABCD"));
  EXPECT_TRUE(gPosted.empty());
  // The record is freed first, so that the busy panel is the one reason left for sending nothing.
  SetFileReqStatus(ViewerLoadReq(), 0);
  Panel().pressedState = 1;  // the panel is busy: window 8012 is refused
  NameArrives(Bytes("ABCD"));
  EXPECT_TRUE(gPosted.empty());
  EXPECT_FALSE(FileReqBusy(ViewerLoadReq()));
  // A failed read loads nothing.
  Panel().pressedState = 0;
  // The last argument 0 reports a failed read. The buffer still holds ABCD from before, so the
  // result alone must stop the load.
  PictureViewerNameRead(cfg_, State(), 0);
  EXPECT_TRUE(gPosted.empty());
}

TEST_F(JpegViewer, AFullQueueEndsOnTheStopRequest) {
  MakeJpeg(VIEWER_NAME_FROM_DEVICE);
  plat::Event stop(true, false), ack(true, false);
  // The engine keeps the events as addresses, so both must live until the load has returned.
  Engine.panelExitReq = reinterpret_cast<uintptr_t>(&stop);
  Engine.panelExitAck = reinterpret_cast<uintptr_t>(&ack);
  gStop = &stop;
  // The queue stays full for the whole call. The stop event set in the third sleep is what ends
  // the retry, and the load then returns 0.
  gQueueFull = true;
  SetViewerPostSleep(SleepThenStop);
  std::memcpy(Vs()->nameBytes, "ABCD", 4);
  EXPECT_EQ(LoadJpg_PictureViewer(cfg_, State(), u"ABCD"), 0);
  EXPECT_EQ(gSleeps, 3);
  EXPECT_TRUE(gPosted.empty());
  EXPECT_FALSE(FileReqBusy(ViewerLoadReq()));  // the record is free again
  // The event is a local of this test; the global pointer must not outlast it.
  gStop = nullptr;
}

TEST_F(JpegViewer, RisingBitReadsTheNameIntoItsBuffer) {
  Body()[kDescs + dad::kLink] = 2;  // the name lies in a PLC: the read goes to the link's task
  MakeJpeg(VIEWER_NAME_FROM_DEVICE);
  EXPECT_EQ(Vs()->nameBytesRoom, 100u);  // 50 words: the descriptor's read fits
  // The event ring is global, so entries of earlier tests are wiped before the reads are counted.
  for (int i = 0; i < OBJ_EVENT_RING_SIZE; ++i) ObjEventRing()[i] = ObjEventRec{};
  EXPECT_EQ(Data(1, 1), REDRAW_NONE);
  int reads = 0;
  for (int i = 0; i < OBJ_EVENT_RING_SIZE; ++i) {
    const ObjEventRec& e = ObjEventRing()[i];
    if (e.msgId != MSG_OBJ_EVENT) continue;
    ++reads;
    EXPECT_EQ(e.desc, Body() + kDescs);
    // The read is told to write straight into the viewer's name buffer, the one NameArrives fills
    // in the other tests.
    EXPECT_EQ(e.data, Vs()->nameBytes);
    EXPECT_EQ(e.arg, 0);
  }
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(Data(1, 1), REDRAW_NONE);  // still on: no second read
  // The bit has to fall before it can rise again. Nothing empties the ring here, so the count
  // afterwards holds both reads.
  Data(0, 1);
  Data(1, 1);
  reads = 0;
  for (int i = 0; i < OBJ_EVENT_RING_SIZE; ++i) reads += ObjEventRing()[i].msgId == MSG_OBJ_EVENT;
  EXPECT_EQ(reads, 2);
}

TEST_F(JpegViewer, OptionTwoWritesZeroWhenALoadStarts) {
  // The written value travels in a slot of the request pool, so the pool must be set up before the
  // load starts.
  InitReqPool();
  MakeJpeg(VIEWER_RESET_ON_LOAD);
  Data(1, 1);
  const ReqSlot* reset = nullptr;
  // gOther can hold records of other kinds, so a pointer is checked to be a pool slot before it is
  // read as one. Descriptor 1, 48 bytes after the first, is the reset word.
  for (void* r : gOther)
    if (IsReqPoolSlot(r) && static_cast<ReqSlot*>(r)->desc == Body() + kDescs + 48) reset = static_cast<ReqSlot*>(r);
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->msgId, MSG_OBJ_ACTION);
  EXPECT_EQ(reset->data[0], 0);
  // The spy queue has no task behind it that would use up the slot, so the test gives it back to
  // the pool.
  FreeReqSlot(const_cast<ReqSlot*>(reset));
}

TEST_F(JpegViewer, RisingBitStartsTheLoadOnce) {
  MakeJpeg(0);
  // Without a name from the device there is no name to pass on: nothing is sent.
  EXPECT_EQ(Data(1, 1), REDRAW_NONE);
  EXPECT_EQ(Vs()->triggerBit, 1);
  EXPECT_EQ(Vs()->firstPending, 0);
  EXPECT_TRUE(gPosted.empty());
  // A delivered picture is handed back to the host on release.
  auto pic = Picture(8, 8);
  // The address of this picture is what the host's release must receive below.
  Notify_PictureViewer(cfg_, State(), EV_PICTURE_DELIVERED, pic.data(), 4);
  Release_PictureViewer(cfg_, State());
  ASSERT_EQ(gReleased.size(), 1u);
  EXPECT_EQ(gReleased[0], pic.data());
}

// ---- Host drawing -----------------------------------------------------------------------------
TEST_F(Viewer, HostViewerCallsTheHostWithTheMovedRectangle) {
  Make(HostViewer());
  auto pic = Picture(50, 50);
  Notify_PictureViewer(cfg_, State(), EV_PICTURE_DELIVERED, pic.data(), 4);
  int32_t ox = 40, oy = 30;
  // The call exchanges values: the screen's origin becomes 40, 30 and the variables take the old
  // one. The same call at the end therefore restores it.
  SwapScrOrigin(&ox, &oy);
  Draw_PictureViewer(cfg_, State(), 0x1100F);
  ASSERT_EQ(gHost.size(), 1u);
  EXPECT_EQ(gHost[0].type, 46u);
  // The configured 0, 0, 199, 99 moved by 40 and 30.
  EXPECT_EQ(gHost[0].rect, (std::array<int32_t, 4>{40, 30, 239, 129}));
  EXPECT_EQ(gHost[0].state, State());
  gHaveDc = false;
  Draw_PictureViewer(cfg_, State(), 0x1100F);
  // The count is still 1: without a drawing context the host is not called.
  EXPECT_EQ(gHost.size(), 1u);
  SwapScrOrigin(&ox, &oy);
}

// The file task's answer reaches the viewer as the engine hands it on: the picture the loader
// left in the record, the bars set to its size and redrawn.
TEST_F(JpegViewer, TheAnswerDeliversTheLoadedPicture) {
  // The screen runs from the engine's slot 0 in this test, because the request carries the address
  // of the current screen record. The copy points to the same area and objects as rec_, so Vs()
  // and Bar() still see the right state.
  ScrRec* slot0 = GetScrRecBySlot(0);
  const ScrRec saved = *slot0;
  *slot0 = rec_;
  SetCurScrRec(slot0);
  MakeJpeg(VIEWER_NAME_FROM_DEVICE);
  Bars();
  NameArrives(Bytes("ABCD"));
  ASSERT_EQ(gPosted.size(), 1u);
  auto pic = Picture(640, 480);
  FileOpReq& req = ViewerLoadReq();
  // The field was 0 in the request and now brings back the picture's address. The next two, which
  // carried the view's size on the way out, now hold the picture's.
  req.argWidth = reinterpret_cast<uintptr_t>(pic.data());  // as the loader leaves it
  req.argHeight = 640, req.argExtraA = 480;
  // The status must leave -1 before the reply is handed on, as it does when the file task has
  // finished.
  SetFileReqStatus(req, 0);
  gDrawn.clear();
  OnFileRequestReply(&req);
  EXPECT_EQ(Vs()->picture, pic.data());
  EXPECT_EQ(Vs()->stateIndex, 0);
  // At 100 % the ranges are the picture's own 640 and 480, both larger than the view of 300 by
  // 200.
  EXPECT_EQ(Bar(2)->range, 640);
  EXPECT_EQ(Bar(1)->range, 480);
  int bars = 0;
  for (const Drawn& d : gDrawn) bars += d.type == OBJ_SCROLL_BAR && d.flags == 0x1100Fu;
  EXPECT_EQ(bars, 2);
  EXPECT_FALSE(FileReqBusy(req));  // the record is free for the next load
  // Released while slot 0 is still the current screen. Clearing cfg_ keeps TearDown from releasing
  // it again, and the current record goes back to rec_ before the slot gets its old contents.
  Release_PictureViewer(cfg_, State());
  cfg_ = nullptr;
  SetCurScrRec(&rec_);
  *slot0 = saved;
}

// The hosted view has its own configuration pointer and its state at 2048, behind the bars'. cfg_
// stays null in these tests, so TearDown releases no viewer.
class Hosted : public Viewer {
 protected:
  void MakeHosted(uint16_t enable = 0) {
    kq3w::EngineObject o = kq3w::HostedViewFrom(
        {{"rect", {10, 10, 89, 59}}, {"frameRect", {0, 0, 99, 69}}, {"frameWord", 1}, {"spareWord", 0x1234}});
    // Byte 60 holds the number of the enable record as a 16-bit word. Record 1 lies at recs8 + 8,
    // since each record takes 8 bytes; the default 0 leaves the view without one.
    std::memcpy(o.config.data() + 60, &enable, 2);
    std::memcpy(Body() + kCfg, o.config.data(), o.config.size());
    hv_ = Body() + kCfg;
    Init_HostedView(hv_, State() + 2048);
  }
  const uint8_t* hv_ = nullptr;
};

TEST_F(Hosted, UserLevelWithAnEnableRecord) {
  // Record 1: enabled from user level 3.
  const uint8_t enable[8] = {2, 1, 3, 0, 0, 0, 0, 0};
  std::memcpy(Body() + kRecs + 8, enable, 8);
  // Must be set before the view is made, because Init already looks up the record and works out
  // the enabled state.
  rec_.recs8 = Body() + kRecs;
  MakeHosted(1);
  auto* s = reinterpret_cast<HostedViewState*>(State() + 2048);
  ASSERT_EQ(s->enable.rec, Body() + kRecs + 8);
  EXPECT_EQ(s->enable.enabled, 0);
  // Writing the system word alone changes nothing in the view; the event makes it compare the
  // level again. A full redraw is asked for when the result changes, so the second event at level
  // 3 gives none.
  sys_[kUserLevelWord] = 3;
  EXPECT_EQ(Notify_HostedView(hv_, State() + 2048, EV_USER_LEVEL, nullptr, 0), REDRAW_FULL);
  EXPECT_EQ(s->enable.enabled, 1);
  EXPECT_EQ(Notify_HostedView(hv_, State() + 2048, EV_USER_LEVEL, nullptr, 0), REDRAW_NONE);
  sys_[kUserLevelWord] = 0;
  EXPECT_EQ(Notify_HostedView(hv_, State() + 2048, EV_USER_LEVEL, nullptr, 0), REDRAW_FULL);
  EXPECT_EQ(s->enable.enabled, 0);
}

TEST_F(Hosted, OneHostCallPerRedrawWithTheMovedRectangle) {
  MakeHosted();
  int32_t ox = 100, oy = 50;
  SwapScrOrigin(&ox, &oy);
  struct Case {
    const char* what;
    bool dc;
    uint32_t flags;
    bool frame, host;
  };
  const Case cases[] = {
      {"full draw", true, 0x1100F, true, true},
      {"value redraw: no frame, still a call", true, 8, false, true},
      {"no drawing context: only the frame", false, 0x1100F, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gHost.clear();
    gFrameCalls = 0;
    gHaveDc = c.dc;
    Draw_HostedView(hv_, State() + 2048, c.flags);
    EXPECT_EQ(gFrameCalls > 0, c.frame);
    // An ASSERT, because the lines below read the first entry.
    ASSERT_EQ(gHost.size(), c.host ? 1u : 0u);
    if (c.host) {
      EXPECT_EQ(gHost[0].type, 70u);
      // The host gets the view's rectangle 10, 10, 89, 59 moved by 100 and 50, not the larger
      // frame rectangle.
      EXPECT_EQ(gHost[0].rect, (std::array<int32_t, 4>{110, 60, 189, 109}));
      EXPECT_EQ(gHost[0].state, State() + 2048);
      EXPECT_EQ(gHost[0].dc, &gDcToken);
    }
  }
  SwapScrOrigin(&ox, &oy);
  // Every data event asks for the value redraw.
  uint8_t one = 1;
  EXPECT_EQ(Notify_HostedView(hv_, State() + 2048, EV_DATA, &one, 1), REDRAW_VALUE);
  EXPECT_EQ(Notify_HostedView(hv_, State() + 2048, 7, &one, 1), REDRAW_VALUE);
  // This view has no enable record, so a user level event gives it nothing to redraw.
  EXPECT_EQ(Notify_HostedView(hv_, State() + 2048, EV_USER_LEVEL, nullptr, 0), REDRAW_NONE);
}

}  // namespace
