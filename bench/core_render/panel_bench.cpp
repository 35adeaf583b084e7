// The demo's busiest screens (written by the writer from demo/demo.json) on an 800 x 480 RGB565
// headless display: each redrawn whole (RedrawScrArea and one copy), beside the same pixels
// filled with gqFillRectangle and copied with one gqBitBlt; and one value change of an object
// (its notify and the redraw kind it answers), beside that object's full DrawObj and beside
// its rectangle filled and copied. The aims: a full redraw at most 1.5 times its fill and copy,
// a value change costing no more than the object it changes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/support/headless_glib.h"
#include "engine/core/engine_state.h"
#include "engine/core/main_task.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_records.h"
#include "engine/text/project_libraries.h"
#include "engine/text/string_table.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_state.h"
#include "graphics/gq_text.h"
#include "kernel/msg_queue.h"
#include "kernel/project_file.h"
#include "kernel/tasks.h"
#include "kq3_json.h"
#include "platform/dll.h"
#include "platform/text.h"
#include "tests/engine/objects_demo/demo_screen_env.h"

namespace {

constexpr int W = 800, H = 480;

// A screen and the object whose value changes on it (-1: none), with two values it swaps.
struct ScreenCase {
  uint16_t number;
  int changed;
  uint16_t values[2];
};
// 5: 22 shapes and pictures; 13: six bar graphs, an arc bar and a scale; 24: three meters and
// a light ring (each with the button bar).
constexpr ScreenCase kScreens[] = {{5, -1, {0, 0}}, {13, 0, {30, 70}}, {24, 0, {35, 70}}};

struct Panel {
  Panel() {
    if (!strres) return;
    demo_env::BindDemoGlib({{&EnginePointers::gqDrawArcAA, demo_env::Word(gqDrawArcAA)},
                            {&EnginePointers::gqDrawCircleAA, demo_env::Word(gqDrawCircleAA)},
                            {&EnginePointers::gqDrawLineAA, demo_env::Word(gqDrawLineAA)},
                            {&EnginePointers::gqDrawLineFloatAA, demo_env::Word(gqDrawLineFloatAA)}});
    InitMsgQueues();
    kernel::FillServiceBlock(MAIN_TASK_ID, kernel::ServiceSet::kAll);
    KernelServices = kernel::ServiceBlock(MAIN_TASK_ID);
    KernelServices.registerTimeCtrlBlk = nullptr;
    ResetObjMethodTable();
    ResetScrRecs();
    ok = Write() && Load();
    if (!ok) return;
    RegisterObjectTypes();
    InstallRendererSeams();
  }
  ~Panel() {
    Close();
    ResetProjectTextTables();
    ResetObjMethodTable();
    kernel::FreeProject();
    if (strres) plat::FreeLibrary(strres);
  }
  bool Write() {
    std::ifstream in(TAVREL_DEMO_JSON);
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded()) return false;
    const auto parts = kq3w::EnginePartsFromJson(j);
    path = (glib.root / "demo.kq3").string();
    return parts && kq3w::WriteEngineProject(kq3w::ProjectFromJson(j), *parts, path);
  }
  // As the start-up loads a project: the kernel's image, the engine's tables, the string
  // tables and the appearance libraries.
  bool Load() {
    if (knOpen(plat::Utf8ToUtf16(path).c_str()) != kernel::kOpenOk) return false;
    const kernel::Project& p = kernel::CurrentProject();
    image.assign(p.View().U32(p.modelInfo + kq3::mi::kWorkBufSize).value_or(0), 0);
    constexpr size_t kBodyNvSize = 3056;
    nv.assign(p.View().U32(kq3::hdr::kSize + kBodyNvSize).value_or(0), 0);
    MainTaskCfg.words.nvData = nv.empty() ? nullptr : nv.data();
    MainTaskCfg.words.appData = kernel::CurrentProject().Body();
    MainTaskCfg.words.appImage = image.data();
    static std::u16string error;
    if (!BuildProjectTables(&error)) return false;
    PtrTable.slot[PPT_WINDOW_WIDTH] = uint64_t(W);
    PtrTable.slot[PPT_WINDOW_HEIGHT] = uint64_t(H);
    auto& m = CurrentProjectMem();
    SetUpStringTable(m.Body(), PtrTable.slot[PPT_IMAGE_BASE] - PtrTable.slot[PPT_BODY], 2);
    return SetUpProjectLibraries(m.Body(), m.BodyU32(160));
  }
  // The screen as the base screen, drawn once whole.
  ScrRec* Show(uint16_t number) {
    if (shown == number) return rec;
    Close();
    rec = GetScrRecBySlot(0);
    rec->number = number;
    rec->config = FindScrConfig(number);
    if (!rec->config || InitScrSlot(0) != 1) return nullptr;
    rec->client = {0, 0, W - 1, H - 1};
    rec->outer = rec->client;
    rec->pressed = NO_ENTRY;
    SetCurScrRec(rec);
    shown = number;
    RedrawAll();
    return rec;
  }
  void RedrawAll() {
    SetBackBufferMode();
    RedrawScrArea(rec, 0, 0, W - 1, H - 1);
    CopyBackToDisplay({0, 0, W - 1, H - 1});
    ResetDrawing();
  }
  void Close() {
    if (!rec || !rec->number) return;
    ReleaseScrObjs(rec->objCount, rec->objs);
    if (rec->area) KernelServices.freeMem(rec->area);
    FreeScrConfigCopy(rec->config);
    const uint8_t slot = rec->slot;
    *rec = ScrRec{};
    rec->slot = slot;
    shown = 0;
  }

  // The fill patterns come from the resource library, as in the program.
  plat::HMODULE strres = plat::LoadLibrary(u"strres.dll");
  HeadlessGlib glib{"core_panel_bench", W, H, strres};
  std::string path;
  std::vector<uint8_t> image, nv;
  ScrRec* rec = nullptr;
  uint16_t shown = 0;
  bool ok = false;
};

Panel& ThePanel() {
  static Panel p;
  return p;
}

ScrRec* Screen(benchmark::State& state, const ScreenCase& c) {
  Panel& p = ThePanel();
  ScrRec* r = p.ok ? p.Show(c.number) : nullptr;
  if (!r) state.SkipWithError("the demo's screen did not open");
  return r;
}

// The same pixels as a full redraw: one fill of the display and one copy.
void FillAndCopy(const PanelRect& a) {
  gqSetDrawingMode(1);
  gqSetColor(0x1234);
  gqFillRectangle(a.left, a.top, a.right, a.bottom);
  gqBitBlt(0, a.left, a.top, a.right - a.left + 1, a.bottom - a.top + 1, 1, a.left, a.top, 0);
  gqResetDrawingMode();
}

void BM_FullRedraw(benchmark::State& state, ScreenCase c) {
  if (!Screen(state, c)) return;
  for (auto _ : state) ThePanel().RedrawAll();
}
void BM_FullFillAndCopy(benchmark::State& state, ScreenCase c) {
  if (!Screen(state, c)) return;
  for (auto _ : state) FillAndCopy({0, 0, W - 1, H - 1});
}

// One value change as PanelTask applies it: the object's notify, then the redraw kind it gives.
void BM_ValueChange(benchmark::State& state, ScreenCase c) {
  ScrRec* r = Screen(state, c);
  if (!r) return;
  ObjEntry& e = r->objs[c.changed];
  int k = 0;
  for (auto _ : state) {
    const uint16_t v = c.values[k ^= 1];
    const int32_t kind = ObjNotify(e.type, e.config, e.state, 1, &v, 2);
    ApplyRedrawKind(kind, c.changed, &e, 0);
  }
}
void BM_ObjectFullDraw(benchmark::State& state, ScreenCase c) {
  ScrRec* r = Screen(state, c);
  if (!r) return;
  for (auto _ : state) DrawObj(r, c.changed, 0x1100F);
}
void BM_ObjectFillAndCopy(benchmark::State& state, ScreenCase c) {
  ScrRec* r = Screen(state, c);
  if (!r) return;
  const PanelRect* rect = ObjGetRect(r->objs[c.changed]);
  for (auto _ : state) FillAndCopy(*rect);
}

void Register() {
  for (const ScreenCase& c : kScreens) {
    const std::string s = "/screen_" + std::to_string(c.number);
    benchmark::RegisterBenchmark(("BM_FullRedraw" + s).c_str(), BM_FullRedraw, c)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_FullFillAndCopy" + s).c_str(), BM_FullFillAndCopy, c)
        ->Unit(benchmark::kMicrosecond);
    if (c.changed < 0) continue;
    benchmark::RegisterBenchmark(("BM_ValueChange" + s).c_str(), BM_ValueChange, c)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_ObjectFullDraw" + s).c_str(), BM_ObjectFullDraw, c)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_ObjectFillAndCopy" + s).c_str(), BM_ObjectFillAndCopy, c)
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
