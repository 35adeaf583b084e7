// The G-code editor object (type 83) through its method row: the column slots, visibility and
// the caret's blink, the binding of the command keys; the grid drawn headless (golden PNGs by
// hash, partial repaints against full ones); the program transfer through the simulation
// driver's link task, and a screen closed while a transfer is out.
#include <chrono>
#include <map>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>

#include "../core_requests/link_driver.h"
#include "../core_tasks/core_env.h"
#include "engine/core/msg_post.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/sys_area.h"
#include "engine/core/sys_windows.h"
#include "engine/objects/scroll_bar.h"
#include "engine/special/gcode/gcode_object.h"
#include "engine/special/gcode/gcode_text.h"
#include "engine/special/gcode/gcode_view.h"
#include "gcode_draw_env.h"
#include "gcode_env.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_text.h"
#include "graphics/gq_state.h"
#include "engine/text/builtin_fonts.h"
#include "msg_id.h"
#include "kq3_json.h"
#include "kq3_obj_needs.h"
#include "kq3_obj_scroll.h"
#include "offsim/offsim.h"
#include <nlohmann/json.hpp>
#include "platform/temp_root.h"
#include "support/frame_hash.h"
#include "support/headless_glib.h"

namespace {

constexpr size_t kSysUserLevel = 438;

// Line numbers, three data columns N, X, Y of 70 pixels (X fixed is not: one fixed column, N),
// header 20, rows 18, in a text area 10..309 x 10..
kq3w::GCodeEditorDesc GridEditor(uint16_t columns = 3, int visibleRows = 6) {
  kq3w::GCodeEditorDesc s;
  s.rect[0] = 4, s.rect[1] = 4, s.rect[2] = 316, s.rect[3] = 4 + 20 + 18 * visibleRows + 12;
  s.textArea[0] = 10, s.textArea[1] = 10, s.textArea[2] = 250;
  s.headerHeight = 20, s.rowHeight = 18, s.headerY = 13, s.caretMargin = 4, s.textInset = 3;
  s.textArea[3] = s.textArea[1] + s.headerHeight + s.rowHeight * visibleRows;
  s.flags = 0x400;
  s.fixedColumns = 1;
  s.startColumn = 2;
  s.gridColour = 0x8410, s.lineNoText = 0x001F, s.lineNoBack = 0xE71C, s.lineNoHeaderText = 0xFFFF,
  s.lineNoHeaderBack = 0x4208;
  s.noFrame = 1;
  const char* names[] = {"N", "X", "Y", "Z", "F"};
  const uint16_t backs[] = {0xFFE0, 0xFFFF, 0xDFFF, 0xFBEF, 0xEFFD};
  for (uint16_t f = 0; f < columns; ++f) {
    kq3w::GCodeFormatDef fm{names[f], f > 0, false, 4, uint8_t(f > 0 ? 2 : 0), 0, 0};
    fm.headerText = 0xFFFF, fm.headerBack = uint16_t(0x0010 + 0x0800 * f), fm.valueText = 0x0000,
    fm.cellBack = backs[f];
    s.formats.push_back(fm);
  }
  s.columns.push_back({0, 40, 0, 0});
  for (uint16_t f = 0; f < columns; ++f) s.columns.push_back({uint16_t(40 + 90 * f), 90, f, 0});
  return s;
}

class GCodeObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseKernelQueues();
    CountingPool::Install();
    ResetObjMethodTable();
    RegisterObjectTypes();
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    rec_ = ScrRec{};
    rec_.condRecs = conds_[0].data();
    SetCurScrRec(&rec_);
  }
  void TearDown() override {
    for (auto& s : states_) Release(s.get());
    states_.clear();
    SetCurScrRec(nullptr);
    BindSysArea(nullptr, 0);
    ResetObjMethodTable();
    EXPECT_TRUE(CountingPool::live.empty()) << CountingPool::live.size() << " blocks left";
    CountingPool::live.clear();
    KernelServices = TaskServiceBlock{};
  }
  const uint8_t* Configure(const kq3w::GCodeEditorDesc& d) {
    cfgs_.push_back(kq3w::BuildGCodeEditorConfig(d));
    return cfgs_.back().data();
  }
  // A fresh state opened through the row.
  GCodeEditorState* Open(const uint8_t* cfg) {
    states_.push_back(std::make_unique<GCodeEditorState>());
    GCodeEditorState* st = states_.back().get();
    ObjInit(Entry(cfg, st));
    cfgOf_[st] = cfg;
    return st;
  }
  void Release(GCodeEditorState* st) {
    if (cfgOf_.count(st)) ObjRelease(Entry(cfgOf_[st], st));
    cfgOf_.erase(st);
  }
  static ObjEntry Entry(const uint8_t* cfg, GCodeEditorState* st) {
    return ObjEntry{OBJ_GCODE_EDITOR, 0, cfg, reinterpret_cast<uint8_t*>(st), 0, 0};
  }
  int32_t Notify(const uint8_t* cfg, GCodeEditorState* st, uint32_t ev, const void* d = nullptr, uint32_t n = 0) {
    return ObjNotify(OBJ_GCODE_EDITOR, cfg, reinterpret_cast<uint8_t*>(st), ev, d, n);
  }
  // Types into the current field as the keys do.
  void Type(const uint8_t* cfg, GCodeEditorState& st, int row, int column, const std::string& text) {
    SetCurrentRow_GCodeEditor(cfg, st, row);
    SetCurrentColumn_GCodeEditor(cfg, st, column);
    for (char ch : text)
      if (InsertGCodeChar(cfg, st, char16_t(ch))) CaretRight_GCodeEditor(st, cfg);
  }
  static std::string Rows(const GCodeEditorState& st) {
    std::string out;
    for (const GCodeLine* r = st.rows; r; r = r->next) {
      for (const GCodeField* f = r->fields; f; f = f->next) {
        for (int i = 0; f->text && i < f->length; ++i) out.push_back(char(f->text[i]));
        out.push_back('|');
      }
      out.push_back('\n');
    }
    return out;
  }

  std::array<uint16_t, 1600> sys_{};
  std::array<std::array<uint8_t, 8>, 3> conds_{};
  ScrRec rec_{};
  std::vector<std::vector<uint8_t>> cfgs_;
  std::vector<std::unique_ptr<GCodeEditorState>> states_;
  std::map<GCodeEditorState*, const uint8_t*> cfgOf_;
};

TEST_F(GCodeObjectTest, ColumnSlotsFollowTheFirstScrolledColumn) {
  struct Case {
    const char* name;
    uint16_t columns;
    bool numbers;
    uint8_t fixed;
    int first;
    std::string slots;  // column@x ...
  } cases[] = {
      {"numbers, one fixed, from column 2", 3, true, 1, 2, "0@0 1@40 2@130 3@220 "},
      {"numbers, one fixed, scrolled to 3", 3, true, 1, 3, "0@0 1@40 3@130 "},
      {"no numbers, no fixed, from 1", 3, false, 0, 1, "1@40 2@130 3@220 "},
      {"no numbers, scrolled to 2", 3, false, 0, 2, "2@40 3@130 "},
      {"five columns stop after the first beyond the area", 5, true, 1, 2, "0@0 1@40 2@130 3@220 4@310 "},
      {"more fixed columns than data columns", 2, true, 9, 1, "0@0 1@40 2@130 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kq3w::GCodeEditorDesc d = GridEditor(c.columns);
    d.flags = c.numbers ? 0x400 : 0;
    d.fixedColumns = c.fixed;
    const uint8_t* cfg = Configure(d);
    GCodeEditorState* st = Open(cfg);
    st->firstScrolledColumn = c.first;
    LayoutGCodeColumns(cfg, *st);
    std::string got;
    for (int k = 0; k < st->slotCount; ++k)
      got += std::to_string(st->slots[k].column) + "@" + std::to_string(st->slots[k].x) + " ";
    EXPECT_EQ(got, c.slots);
    // Scrolled slots move their cells with their x.
    for (int k = 0; k < st->slotCount; ++k)
      EXPECT_EQ(st->slots[k].cell[0], d.textArea[0] + st->slots[k].x) << k;
  }
}

TEST_F(GCodeObjectTest, VisibleRowsAndHostileCounts) {
  struct Case {
    const char* name;
    uint16_t rowHeight, header;
    int32_t height;
    int32_t rows;
  } cases[] = {
      {"six rows", 18, 20, 20 + 18 * 6, 6},
      {"a partial row does not count", 18, 20, 20 + 18 * 6 + 17, 6},
      {"row height 0", 0, 20, 200, 0},
      {"header taller than the area", 18, 300, 200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kq3w::GCodeEditorDesc d = GridEditor();
    d.rowHeight = c.rowHeight, d.headerHeight = c.header, d.textArea[3] = d.textArea[1] + c.height;
    const uint8_t* cfg = Configure(d);
    GCodeEditorState* st = Open(cfg);
    EXPECT_EQ(st->visibleRows, c.rows);
    ObjDraw(Entry(cfg, st), 0x1100F);  // no division, nothing outside
  }
  // Links outside 1-16 and 65535 are no link: nothing is taken or posted.
  for (uint16_t link : {uint16_t(0), uint16_t(17), uint16_t(65535)}) {
    kq3w::GCodeEditorDesc d = GridEditor();
    d.link = link;
    const uint8_t* cfg = Configure(d);
    GCodeEditorState* st = Open(cfg);
    Type(cfg, *st, 0, 1, "5");
    const size_t before = CountingPool::live.size();
    ReadProgramFromLink_GCodeEditor(cfg, *st);
    WriteProgramToLink_GCodeEditor(cfg, *st);
    EXPECT_EQ(st->xfer, nullptr) << link;
    EXPECT_EQ(CountingPool::live.size(), before) << link;
  }
  // A column count past the slots stays at the records the configuration holds.
  std::vector<uint8_t> big = kq3w::BuildGCodeEditorConfig(GridEditor());
  const uint16_t many = 5000;
  std::memcpy(&big[98], &many, 2);
  big[97] = 200;
  cfgs_.push_back(big);
  GCodeEditorState* st = Open(cfgs_.back().data());
  EXPECT_LE(st->slotCount, GCODE_MAX_SLOTS);
}

// A vertical bar bound to the editor at screen open: page and range in pixels of rows, the
// bar kept in the editor's state.
TEST_F(GCodeObjectTest, AVerticalBarBindsToTheEditor) {
  const uint8_t* cfg = Configure(GridEditor());
  GCodeEditorState* st = Open(cfg);
  kq3w::ScrollBarDesc d;
  const int32_t r[4] = {320, 4, 335, 147};
  std::memcpy(d.rect, r, sizeof r);
  d.boundIndex = 0;
  d.ownIndex = 1;
  const std::vector<uint8_t> barCfg = kq3w::BuildScrollBarConfig(d);
  ScrollBarState bar{};
  ObjEntry objs[2] = {Entry(cfg, st), {OBJ_SCROLL_BAR, 0, barCfg.data(), reinterpret_cast<uint8_t*>(&bar), 0, 0}};
  rec_.objs = objs;
  rec_.objCount = 2;
  ObjInit(objs[1]);
  EXPECT_EQ(st->vBarState, reinterpret_cast<uint8_t*>(&bar));
  EXPECT_EQ(st->vBarIndex, 1);
  EXPECT_EQ(bar.page, 18 * 6);
  EXPECT_EQ(bar.range, std::max(18 * int32_t(st->rowCount), 18 * 6));
  EXPECT_EQ(bar.position, 0);
  EXPECT_EQ(bar.thumb.top, 4);
  rec_.objs = nullptr;
  rec_.objCount = 0;
}

TEST_F(GCodeObjectTest, VisibilityInputModesAndTheCaretBlink) {
  kq3w::GCodeEditorDesc d = GridEditor();
  d.condIndex = 1;
  const uint8_t* cfg = Configure(d);
  // Condition 1: bit 3 of the data, shown at 1; user level 5 needed.
  conds_[1] = {0, 1, 1, 5, 1, 3, 0, 0};
  GCodeEditorState* st = Open(cfg);
  st->repaint = 0;
  struct Step {
    const char* name;
    uint32_t event;
    uint8_t data, level;
    int32_t want;
  } steps[] = {
      {"bit 3 off hides", 5, 0x00, 0, 3},
      {"again off: no change", 5, 0x01, 0, 0},
      {"bit 3 on shows", 5, 0x08, 0, 4},
      {"a lower user hides", 100, 0, 4, 3},
      {"a sufficient user shows", 100, 0, 5, 4},
      {"the same level: no change", 100, 0, 9, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    sys_[kSysUserLevel / 2] = uint16_t(s.level << 8 * (kSysUserLevel % 2));
    EXPECT_EQ(Notify(cfg, st, s.event, &s.data, 1), s.want);
  }
  struct Mode {
    int32_t mode;
    uint8_t repaint;
    int32_t want;
  } modes[] = {{6, 1, 0}, {2, 1, 0}, {0, 1, 4}, {3, 8, 4}, {0, 0, 0}};
  for (const Mode& m : modes) {
    st->inputMode = m.mode, st->repaint = m.repaint;
    EXPECT_EQ(Notify(cfg, st, 1), m.want) << "mode " << m.mode;
  }
  // The caret: held back until the first tick, then colour 0 on 128 and colour 1 on 256.
  st->repaint = 0;
  EXPECT_EQ(st->caret.hidden, 1);
  EXPECT_EQ(ObjTick(Entry(cfg, st), 128), 0);
  EXPECT_EQ(st->caret.hidden, 0);
  EXPECT_EQ(st->repaint, 0);
  EXPECT_EQ(ObjTick(Entry(cfg, st), 256), 4);
  EXPECT_EQ(st->caret.colourIndex, 1);
  EXPECT_EQ(st->repaint, GCODE_REPAINT_CARET);
  EXPECT_EQ(ObjTick(Entry(cfg, st), 128), 4);
  EXPECT_EQ(st->caret.colourIndex, 0);
  EXPECT_EQ(ObjTick(Entry(cfg, st), 1), 0);
  // While a dialog is up the caret does not blink over it.
  Panel().msgWndBusy = 1;
  EXPECT_EQ(ObjTick(Entry(cfg, st), 256), 0);
  Panel().msgWndBusy = 0;
  st->inputMode = GCODE_MODE_FILE_DIALOG;
  EXPECT_EQ(ObjTick(Entry(cfg, st), 256), 0);
  st->inputMode = GCODE_MODE_EDIT;
  EXPECT_EQ(ObjTick(Entry(cfg, st), 256), 4);
}

TEST_F(GCodeObjectTest, CommandKeysBindToTheNearestEditorAfterThem) {
  const uint8_t* cfgA = Configure(GridEditor());
  const uint8_t* cfgB = Configure(GridEditor());
  std::vector<std::array<uint8_t, 64>> keyStates(2);
  std::vector<uint8_t> keyCfg(32, 0);
  auto keys = [&](int i) { return reinterpret_cast<EditorKeysHead*>(keyStates[i].data()); };
  states_.push_back(std::make_unique<GCodeEditorState>());
  states_.push_back(std::make_unique<GCodeEditorState>());
  GCodeEditorState* a = states_[0].get();
  GCodeEditorState* b = states_[1].get();
  // keys 0, A, B, keys 1
  std::vector<ObjEntry> list = {{OBJ_EDITOR_KEYS, 0, keyCfg.data(), keyStates[0].data(), 0, 0},
                                Entry(cfgA, a), Entry(cfgB, b),
                                {OBJ_EDITOR_KEYS, 0, keyCfg.data(), keyStates[1].data(), 0, 0}};
  rec_.objs = list.data();
  rec_.objCount = uint16_t(list.size());
  for (const ObjEntry& e : list)
    if (e.type == OBJ_GCODE_EDITOR) {
      ObjInit(e);
      cfgOf_[reinterpret_cast<GCodeEditorState*>(e.state)] = e.config;
    }
  EXPECT_EQ(keys(0)->editorCfg, cfgB);
  EXPECT_EQ(keys(0)->editorState, reinterpret_cast<uint8_t*>(b));
  EXPECT_EQ(keys(1)->editorCfg, nullptr);
  EXPECT_EQ(keys(1)->editorState, nullptr);
  rec_.objs = nullptr;
  rec_.objCount = 0;
}

TEST_F(GCodeObjectTest, TheWriterReadsAnEditorFromJson) {
  const auto j = nlohmann::json::parse(R"({"engineParts": {"screens": [{"number": 3, "areaSize": 8192, "objects": [
      {"type": 83, "gcodeEditor": {"textArea": [10, 10, 250, 138], "headerHeight": 20, "rowHeight": 18,
       "fixedColumns": 1, "startColumn": 2, "flags": 1024, "link": 1, "gridColour": 33808,
       "columns": [{"x": 0, "width": 40}, {"x": 40, "width": 90, "format": 0}, {"x": 130, "width": 90, "format": 1}],
       "formats": [{"address": "N", "integerDigits": 4}, {"address": "X", "signed": true, "integerDigits": 4,
                    "fractionDigits": 2, "headerBack": 2064}]}}]}]}})");
  const std::optional<kq3w::EngineParts> e = kq3w::EnginePartsFromJson(j);
  ASSERT_TRUE(e);
  const std::vector<uint8_t>& bytes = e->screens.at(0).objects.at(0).config;
  ASSERT_EQ(bytes.size(), GCODE_CONFIG_BYTES);
  kq3w::EngineParts laid = *e;
  kq3w::ResolveObjectNeeds(laid);
  EXPECT_EQ(laid.screens.at(0).timerObjs, std::vector<uint16_t>{0}) << "the caret blinks with the ticks";
  const GCodeEditorCfg c(bytes.data());
  EXPECT_EQ(c.ColumnCount(), 3);
  EXPECT_EQ(c.FixedColumns(), 1);
  EXPECT_EQ(c.Link(), 1);
  EXPECT_EQ(c.GridColour(), 33808);
  EXPECT_TRUE(c.ShowLineNumbers());
  EXPECT_EQ(GcU16(c.ColumnFormat(2), 6), 2064);
  EXPECT_EQ(GCodeVisibleRows(bytes.data()), 6);
  EXPECT_ANY_THROW(kq3w::EnginePartsFromJson(nlohmann::json::parse(
      R"({"engineParts": {"screens": [{"number": 3, "objects": [{"type": 83, "gcodeEditor": {"rows": 5}}]}]}})")));
}

// ---- pictures --------------------------------------------------------------------------------

class GCodePictureTest : public GCodeObjectTest {
 protected:
  static constexpr int W = 320, H = 200;
  void SetUp() override {
    GCodeObjectTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 16));
    gcode_draw::BindRealDrawing(W, H);
  }
  void TearDown() override {
    Engine = EnginePointers{};
    glib_.Close();
    GCodeObjectTest::TearDown();
  }
  // A program of three rows in columns N, X, Y.
  GCodeEditorState* Program(const uint8_t* cfg) {
    GCodeEditorState* st = Open(cfg);
    st->fontId = 1;
    Type(cfg, *st, 0, 1, "10"), Type(cfg, *st, 0, 2, "1.5"), Type(cfg, *st, 0, 3, "-2");
    Type(cfg, *st, 1, 1, "20"), Type(cfg, *st, 1, 2, "12.25"), Type(cfg, *st, 1, 3, "7");
    Type(cfg, *st, 2, 1, "30"), Type(cfg, *st, 2, 3, "0.5");
    SetCurrentRow_GCodeEditor(cfg, *st, 1);
    SetCurrentColumn_GCodeEditor(cfg, *st, 2);
    return st;
  }
  plat::Frame Shown() {
    plat::Frame f;
    EXPECT_TRUE(plat::GetPresentedFrame(&f));
    return f;
  }
  void Draw(const uint8_t* cfg, GCodeEditorState* st, uint8_t repaint) {
    st->repaint = repaint;
    ObjDraw(Entry(cfg, st), 0x1100F);
    EXPECT_EQ(st->repaint, 0);
  }
  void ExpectGolden(const plat::Frame& f, const std::string& name) {
    const std::string hex = tsupport::FrameHashHex(f);
    const std::string dir = GCODE_GOLDEN_DIR;
    if (getenv("GCODE_UPDATE_GOLDEN")) {
      ASSERT_TRUE(plat::SavePng(f, dir + "/" + name + ".png"));
      printf("%s %s\n", name.c_str(), hex.c_str());
      return;
    }
    const std::string want = tsupport::GoldenHash(dir + "/pictures.txt", name);
    if (want != hex) plat::SavePng(f, root_.path() + "/" + name + ".png");
    EXPECT_EQ(hex, want) << "compare with " << dir << "/" << name << ".png";
  }
  static size_t Differing(const plat::Frame& a, const plat::Frame& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
    return n;
  }
  tsupport::HeadlessGlib glib_;
  TempDataRoot root_;
};

TEST_F(GCodePictureTest, FullRepaintsAsTheGoldenPictures) {
  const uint8_t* cfg = Configure(GridEditor());
  GCodeEditorState* st = Program(cfg);
  Draw(cfg, st, GCODE_REPAINT_ALL);
  ExpectGolden(Shown(), "grid_full");

  // Scrolled to the last column: the strip right of it in that column's colours.
  st->firstScrolledColumn = 3;
  LayoutGCodeColumns(cfg, *st);
  SetCurrentColumn_GCodeEditor(cfg, *st, 3);
  Draw(cfg, st, GCODE_REPAINT_COLUMNS);
  const plat::Frame scrolled = Shown();
  ExpectGolden(scrolled, "grid_last_column");
  const int32_t stripY = 10 + 20 + 18 * 4 + 9, headerY = 10 + 2;
  EXPECT_EQ(scrolled.pixels[size_t(stripY) * W + 245], plat::Rgb565ToRgb888(0xDFFF));
  EXPECT_EQ(scrolled.pixels[size_t(headerY) * W + 245], plat::Rgb565ToRgb888(0x1010));

  // A found text selected while the search mode lasts.
  st->firstScrolledColumn = 2;
  LayoutGCodeColumns(cfg, *st);
  SetCurrentColumn_GCodeEditor(cfg, *st, 2);
  st->inputMode = GCODE_MODE_FOUND;
  st->selStart = 1, st->selEnd = 3;
  Draw(cfg, st, GCODE_REPAINT_ALL);
  ExpectGolden(Shown(), "grid_found");
}

TEST_F(GCodePictureTest, CursorMovesAndBlinksRepaintOnlyTheCellsAndTheCaret) {
  const uint8_t* cfg = Configure(GridEditor());
  GCodeEditorState* st = Program(cfg);
  ObjTick(Entry(cfg, st), 0);  // the caret may show from now on
  Draw(cfg, st, GCODE_REPAINT_ALL);
  const plat::Frame before = Shown();

  // A cursor move (row 1 column 2 to row 0 column 3): only the two cells change, and the frame
  // is that of a full repaint of the new state.
  SetCurrentRow_GCodeEditor(cfg, *st, 0);
  st->prevColumn = st->curColumn;
  SetCurrentColumn_GCodeEditor(cfg, *st, 3);
  st->caretPos = 2;  // after "-2"
  PlaceCaret_GCodeEditor(cfg, *st, 0);
  Draw(cfg, st, GCODE_REPAINT_CURSOR);
  const plat::Frame moved = Shown();
  EXPECT_GT(Differing(before, moved), 0u);
  for (size_t i = 0; i < moved.pixels.size(); ++i) {
    const int x = int(i % W), y = int(i / W);
    const bool inCells = (x >= 130 + 10 && x <= 220 + 10 && y >= 30 + 18 && y <= 30 + 36) ||
                         (x >= 220 + 10 && x <= 250 && y >= 30 && y <= 30 + 18);
    if (!inCells && moved.pixels[i] != before.pixels[i]) {
      ADD_FAILURE() << "pixel changed outside the two cells at " << x << "," << y;
      break;
    }
  }
  Draw(cfg, st, GCODE_REPAINT_ALL);
  EXPECT_EQ(Differing(moved, Shown()), 0u) << "a partial repaint differs from the full one";

  // A blink: the caret only, in the caret colour and then in colour 0.
  const plat::Frame full = Shown();
  ObjTick(Entry(cfg, st), 256);
  Draw(cfg, st, GCODE_REPAINT_CARET);
  const plat::Frame off = Shown();
  ObjTick(Entry(cfg, st), 128);
  Draw(cfg, st, GCODE_REPAINT_CARET);
  const plat::Frame on = Shown();
  EXPECT_GT(Differing(off, on), 0u) << "the caret did not change colour " << st->caretX << " " << st->caretTop << " "
                                    << st->caretBottom << " col " << st->curColumn << " hidden " << int(st->caret.hidden);
  for (const plat::Frame* f : {&off, &on})
    for (size_t i = 0; i < f->pixels.size(); ++i) {
      const int x = int(i % W), y = int(i / W);
      if (f->pixels[i] != full.pixels[i] && (x != st->caretX || y < st->caretTop || y > st->caretBottom)) {
        ADD_FAILURE() << "the blink drew outside the caret at " << x << "," << y;
        break;
      }
    }
}

// ---- transfer --------------------------------------------------------------------------------

class GCodeXferTest : public GCodeObjectTest {
 protected:
  void SetUp() override {
    GCodeObjectTest::SetUp();
    dir_ = root_.path() + "/drivers";
    std::filesystem::create_directories(dir_);
    ASSERT_TRUE(sim_.Start(dir_, "offsim", "", 1, true));
    program_ = sim_.Entry<OffSimProgramFn>("OffSim_Program");
    setProgram_ = sim_.Entry<OffSimSetProgramFn>("OffSim_SetProgram");
    ASSERT_NE(program_, nullptr);
    ASSERT_NE(setProgram_, nullptr);
  }
  // PanelTask's part: the returned record through the built-in windows' 214 handler.
  bool Complete() {
    for (int i = 0; i < 400; ++i) {
      if (void* rec = GetMsg(PANEL_TASK_ID)) {
        EXPECT_EQ(static_cast<uintptr_t*>(rec)[0], uintptr_t(MSG_FILE_DONE_214));
        OnFileDone214(rec);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::string Wire() {
    std::string s(program_(nullptr, 0), '\0');
    program_(reinterpret_cast<uint8_t*>(s.data()), s.size());
    return s;
  }
  const uint8_t* LinkedCfg() {
    kq3w::GCodeEditorDesc d = GridEditor();
    d.link = 1;
    return Configure(d);
  }

  TempDataRoot root_;
  std::string dir_;
  Driver sim_;
  OffSimProgramFn program_ = nullptr;
  OffSimSetProgramFn setProgram_ = nullptr;
};

TEST_F(GCodeXferTest, AWriteThenAReadGivesTheSameRows) {
  const uint8_t* cfg = LinkedCfg();
  GCodeEditorState* st = Open(cfg);
  Type(cfg, *st, 0, 1, "10"), Type(cfg, *st, 0, 2, "1.5"), Type(cfg, *st, 1, 3, "-2.25");
  const std::string rows = Rows(*st);
  uint8_t* text = nullptr;
  const uint32_t n = GCodeTextFromLines(&text, cfg, *st, 0);
  const std::string want(reinterpret_cast<char*>(text), n);
  GCodeFree(text);

  WriteProgramToLink_GCodeEditor(cfg, *st);
  ASSERT_NE(st->xfer, nullptr);
  EXPECT_TRUE(GCodeXferUnderWay(*st));
  WriteProgramToLink_GCodeEditor(cfg, *st);  // while under way: nothing
  ASSERT_TRUE(Complete());
  EXPECT_EQ(st->xfer, nullptr);
  EXPECT_EQ(st->xferStatus, 0);
  EXPECT_EQ(Wire(), want);
  EXPECT_FALSE(Wire().empty());

  RemoveAllGCodeLines(*st);
  ClearGCodeEditor(cfg, *st);
  st->modified = 0;
  ReadProgramFromLink_GCodeEditor(cfg, *st);
  ASSERT_TRUE(Complete());
  EXPECT_EQ(Rows(*st), rows);
  EXPECT_EQ(st->modified, 1);
  EXPECT_EQ(st->xfer, nullptr);
}

TEST_F(GCodeXferTest, EmptyProgramsShortReadsAndFailures) {
  const uint8_t* cfg = LinkedCfg();
  GCodeEditorState* st = Open(cfg);
  const size_t blocks = CountingPool::live.size();
  WriteProgramToLink_GCodeEditor(cfg, *st);
  EXPECT_EQ(st->xfer, nullptr) << "an empty program is sent";
  EXPECT_EQ(CountingPool::live.size(), blocks);
  EXPECT_EQ(program_(nullptr, 0), 0u) << "the link was sent a text";

  // A 0-byte read: one empty row padded to the visible rows, modified.
  Type(cfg, *st, 0, 1, "5");
  setProgram_(nullptr, 0, 0);
  ReadProgramFromLink_GCodeEditor(cfg, *st);
  ASSERT_TRUE(Complete());
  EXPECT_EQ(st->rowCount, st->visibleRows);
  EXPECT_EQ(Rows(*st).find('5'), std::string::npos);
  EXPECT_EQ(st->modified, 1);

  // A failed read keeps the rows and the modified flag.
  Type(cfg, *st, 0, 1, "7");
  st->modified = 0;
  const std::string rows = Rows(*st);
  const std::string other = "N99\r\n";
  setProgram_(reinterpret_cast<const uint8_t*>(other.data()), other.size(), 0x8002);
  ReadProgramFromLink_GCodeEditor(cfg, *st);
  ASSERT_TRUE(Complete());
  EXPECT_EQ(st->xferStatus, 0x8002);
  EXPECT_EQ(Rows(*st), rows);
  EXPECT_EQ(st->modified, 0);
  EXPECT_EQ(st->xfer, nullptr);
}

TEST_F(GCodeXferTest, AScreenClosedDuringATransferLeavesTheLateReplyOnlyItsBlock) {
  const uint8_t* cfg = LinkedCfg();
  const size_t start = CountingPool::live.size();
  GCodeEditorState* st = Open(cfg);
  Type(cfg, *st, 0, 1, "42");
  ReadProgramFromLink_GCodeEditor(cfg, *st);
  ASSERT_NE(st->xfer, nullptr);
  Release(st);  // the screen closes; the link task answers later
  // The state's memory is given something to be checked against after the reply.
  std::vector<uint8_t> image(sizeof(GCodeEditorState));
  std::memset(static_cast<void*>(st), 0x5A, sizeof *st);
  std::memcpy(image.data(), st, sizeof *st);
  ASSERT_TRUE(Complete());
  EXPECT_EQ(std::memcmp(image.data(), st, sizeof *st), 0) << "the late reply wrote into the closed state";
  EXPECT_EQ(CountingPool::live.size(), start);

  // Reopened, used and closed again: the pool is back to its count.
  GCodeEditorState* again = Open(cfg);
  Type(cfg, *again, 0, 1, "1");
  WriteProgramToLink_GCodeEditor(cfg, *again);
  ASSERT_TRUE(Complete());
  Release(again);
  EXPECT_EQ(CountingPool::live.size(), start);
}

}  // namespace
