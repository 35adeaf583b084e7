// The recipe table over a recipe block in panel memory, on configurations the project writer
// builds: the scroll tables of the three layouts with their bars and redraws, change notices and
// current-record values, bar bindings, the counted number text against Python, the layouts drawn
// headless through the real graphics library, and a hostile configuration.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "../objects_demo/demo_screen_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/scr_origin.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/objects/recipe_table.h"
#include "engine/special/funckey/fk_actions.h"
#include "engine/objects/scroll_bar.h"
#include "graphics/gq_state.h"
#include "kq3_obj_rcptbl.h"
#include "kq3_obj_scroll.h"
#include "platform/display.h"
#include "platform/temp_root.h"
#include "platform/text.h"
#include "project_records.h"
#include "support/frame_hash.h"
#include "support/headless_glib.h"
#include "support/present_back.h"
#include "support/python_lines.h"

// The renderer as a recorder: each object redraw the table asks for.
struct Redraw {
  int index;
  uint32_t flags;
};
std::vector<Redraw> gRedraws;
int DrawObj(ScrRec*, int index, uint32_t flags) {
  gRedraws.push_back({index, flags});
  return 1;
}

namespace {

constexpr unsigned kBlock = 2;
constexpr uint16_t kWidth = 16, kRecipes = 10;
constexpr uint16_t kSelf = 7, kVBar = 8, kHBar = 9;  // object indexes
constexpr int32_t kW = 400, kH = 300;
constexpr uint16_t kColA = 0x001F, kColB = 0xF800, kColC = 0x07E0, kColD = 0x8010, kCellBg = 0xFFFF;

// Field words of a record: 0-1 scaled number, 2 BCD, 4-7 8-bit text (8 characters), 8-11 glyph text.
constexpr uint16_t kScaledWord = 0, kBcdWord = 2, kText8Word = 4, kText16Word = 8;

uint32_t FloatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

class RecipeTable : public ::testing::Test {
 protected:
  static constexpr size_t kHeader = kq3::hdr::kSize, kBody = 32768, kFields = 2048, kCfg = 4096;

  void SetUp() override {
    image_.assign(kHeader + kBody, 0);
    const uint32_t bodySize = kBody, model = 1024;
    std::memcpy(image_.data() + kq3::hdr::kNByte, &bodySize, 4);
    std::memcpy(Body() + kq3::body::kModelInfo, &model, 4);
    std::u16string why;
    ASSERT_TRUE(CurrentProjectMem().Open(Body(), nullptr, nullptr, &why)) << plat::Utf16ToUtf8(why);
    savedBase_ = PtrTable.slot[PPT_IMAGE_BASE];
    PtrTable.slot[PPT_IMAGE_BASE] = reinterpret_cast<uintptr_t>(Body());
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size() * 2);
    // Field 0 scaled (x 0.5 + 10), 1 BCD, 2 8-bit text, 3 16-bit text.
    auto field = [&](int i, uint16_t word, uint8_t type, uint8_t len) {
      uint8_t* f = Body() + kFields + 36 * i;
      std::memcpy(f + 4, &word, 2);
      f[6] = type, f[7] = len;
      return f;
    };
    uint8_t* scaled = field(0, kScaledWord, 0, 0);
    scaled[11] = 1;
    const uint32_t gain = FloatBits(0.5f), offset = FloatBits(10.0f);
    std::memcpy(scaled + 12, &gain, 4), std::memcpy(scaled + 16, &offset, 4);
    field(1, kBcdWord, 4, 0), field(2, kText8Word, 7, 8), field(3, kText16Word, 13, 4);
    blockCfg_.fill(0);
    blockCfg_[144] = 4;
    const uint32_t at = kFields;
    std::memcpy(blockCfg_.data() + 148, &at, 4);
    saved_ = RcpBlocks().block[kBlock];
    Block(kRecipes);
    area_.assign(8192, 0);
    objs_.assign(10, ObjEntry{});
    rec_ = ScrRec{};
    rec_.number = 31;
    rec_.area = reinterpret_cast<uint8_t*>(area_.data());
    rec_.areaBytes = area_.size() * 8;
    rec_.objs = objs_.data();
    rec_.objCount = uint16_t(objs_.size());
    SetCurScrRec(&rec_);
    gRedraws.clear();
  }
  void TearDown() override {
    SetCurScrRec(nullptr);
    RcpBlocks().block[kBlock] = saved_;
    PtrTable.slot[PPT_IMAGE_BASE] = savedBase_;
    BindSysArea(nullptr, 0);
  }
  uint8_t* Body() { return image_.data() + kHeader; }
  uint8_t* State() { return rec_.area; }
  RecipeTableState& St() { return *reinterpret_cast<RecipeTableState*>(State()); }

  void Block(uint32_t records) {
    mem_.assign(size_t(kWidth) * records, 0);
    RcpBlock& k = RcpBlocks().block[kBlock];
    k.buf = mem_.data(), k.width = kWidth, k.records = records;
    k.lastWord = kWidth * records - 1, k.lastRecord = records - 1, k.curRecord = 0;
    k.config = blockCfg_.data();
  }
  uint16_t* Rec(uint32_t r) { return mem_.data() + size_t(kWidth) * r; }
  // Record r: the raw scaled value 2r * 10, BCD 0x1200 + r, "R<r>" and u"W<r>".
  void Values() {
    for (uint32_t r = 0; r < kRecipes; ++r) {
      const uint32_t raw = 20 * r;
      std::memcpy(Rec(r) + kScaledWord, &raw, 4);
      Rec(r)[kBcdWord] = uint16_t(0x1200 + r);
      const char text[8] = {'R', char('0' + r), 'x', 0, 0, 0, 0, 0};
      std::memcpy(Rec(r) + kText8Word, text, 8);
      Rec(r)[kText16Word] = u'W', Rec(r)[kText16Word + 1] = uint16_t(u'0' + r);
    }
  }

  // Four columns (scaled, BCD, 8-bit, 16-bit glyph) and two more numbers, 60 pixels apart.
  static std::vector<kq3w::RecipeTableColumn> Columns(size_t n, int32_t x0) {
    const uint16_t colours[] = {kColA, kColB, kColC, kColD};
    std::vector<kq3w::RecipeTableColumn> out;
    for (size_t k = 0; k < n; ++k) {
      kq3w::RecipeTableColumn c;
      c.x = x0 + 60 * int32_t(k);
      c.width = 60;
      c.colour = colours[k % 4];
      c.field = uint16_t(k % 4);
      switch (k % 4) {
        case 0: c.word = kScaledWord, c.format = {0, 0, 1, 0, 5, 1, 6, 4}; break;  // fixed point x.y
        case 1: c.word = kBcdWord, c.format = {4, 0, 1, 0, 4, 0, 4, 4}; break;
        case 2: c.word = kText8Word, c.format = {7, 7, 0, 0, 0, 0, 8, 0}; break;
        default: c.word = kText16Word, c.format = {13, 0, 0, 0, 0, 0, 4, 0}; break;
      }
      out.push_back(c);
    }
    return out;
  }
  kq3w::RecipeTableObjDesc Desc(uint8_t mode) {
    kq3w::RecipeTableObjDesc d;
    d.rect = {10, 10, 309, 149};
    d.table = std::array<int32_t, 4>{12, 12, 307, 147};
    d.block = kBlock, d.mode = mode, d.recipes = kRecipes, d.rowsPerPage = 4;
    d.rowHeight = 24, d.headerHeight = 20, d.headerY = 16, d.textTop = 4;
    d.numberWidth = mode == 0 ? 40 : 56;
    d.visibleWidth = 200;
    d.nameWidth = 80;
    d.cellBg = kCellBg, d.bandBg = 0xC618, d.gridColour = 0x8410, d.numberColour = 0x0010;
    d.columns = Columns(mode == 2 ? 10 : 6, 60);
    if (mode == 1) d.firstRecipeX = 100, d.recipeColumnWidth = 60, d.recipeColumnsShown = 3, d.columnsPerPage = 3;
    if (mode == 2) d.recipeColumnWidth = 60, d.columnsPerPage = 2, d.pageColumnWidth = 150, d.rowsPerPage = 4;
    d.fontRecord = {0, 0, 0, 0};
    return d;
  }
  void Make(const kq3w::RecipeTableObjDesc& d, size_t at = kCfg) {
    const kq3w::EngineObject o = kq3w::RecipeTableObject(d);
    ASSERT_LE(at + o.config.size(), kBody);
    std::memcpy(Body() + at, o.config.data(), o.config.size());
    cfg_ = Body() + at;
    uint16_t self = kSelf;
    std::memcpy(Body() + at + 92, &self, 2);
    Init_RecipeTable(cfg_, State());
  }
  int32_t Value(uint16_t v) { return Notify_RecipeTable(cfg_, State(), 1, &v, 2); }
  int32_t Changed(uint16_t block, uint32_t record) {
    RcpChangeMsg m{};
    m.block = block, m.record = record;
    return Notify_RecipeTable(cfg_, State(), 13, &m, 0);
  }
  // A bar of the table, bound as the bar's Init binds it.
  struct Bar {
    std::vector<uint8_t> cfg;
    std::vector<uint8_t> state = std::vector<uint8_t>(sizeof(ScrollBarState) + 16, 0);
    ScrollBarState& St() { return *reinterpret_cast<ScrollBarState*>(state.data()); }
  };
  void BindBar(Bar& b, bool vertical) {
    kq3w::ScrollBarDesc bd;
    if (vertical) bd.rect[0] = 320, bd.rect[1] = 10, bd.rect[2] = 335, bd.rect[3] = 149;
    else bd.rect[0] = 10, bd.rect[1] = 160, bd.rect[2] = 309, bd.rect[3] = 175;
    bd.vertical = vertical;
    bd.ownIndex = vertical ? kVBar : kHBar;
    b.cfg = kq3w::BuildScrollBarConfig(bd);
    Init_ScrollBar(b.cfg.data(), b.state.data());
    b.St().boundCfg = cfg_, b.St().boundState = State();
    BindScrollBar_RecipeTable(b.cfg.data(), b.state.data());
  }
  size_t TableRedraws() const {
    size_t n = 0;
    for (const Redraw& r : gRedraws) n += r.index == kSelf && r.flags == 8;
    return n;
  }
  size_t BarRedraws(int index) const {
    size_t n = 0;
    for (const Redraw& r : gRedraws) n += r.index == index && r.flags == 0x1100F;
    return n;
  }

  std::vector<uint8_t> image_;
  std::vector<uint64_t> area_;
  std::vector<uint16_t> mem_;
  std::vector<ObjEntry> objs_;
  std::array<uint16_t, 1700> sys_{};
  std::array<uint8_t, 272> blockCfg_{};
  RcpBlock saved_{};
  uintptr_t savedBase_ = 0;
  ScrRec rec_{};
  const uint8_t* cfg_ = nullptr;
};

// ---- Scrolling -----------------------------------------------------------------------------------

struct ScrollCase {
  uint8_t mode;
  int32_t command, position;
  int32_t from, want;  // first row (modes 0, 1 vertical), first column, first recipe column or first field
  bool horizontal;
};

TEST_F(RecipeTable, ScrollTablesOfTheThreeModes) {
  // Mode 0: 10 recipes, 4 rows a page, 6 columns at x 60, 120, ... 360, page 200 - 40 = 160.
  // Mode 1: 6 field rows, 10 recipe columns, 3 a page. Mode 2: 10 fields, page columns of 4
  // fields starting at 0, 4 and 8, two a screen, 60 pixels a page column.
  const ScrollCase cases[] = {
      {0, 0, 0, 5, 0, false},   {0, 1, 0, 5, 1, false},  {0, 1, 0, 3, 0, false},  {0, 2, 0, 5, 4, false},
      {0, 3, 0, 5, 6, false},   {0, 3, 0, 9, 9, false},  {0, 4, 0, 5, 6, false},  {0, 4, 0, 1, 5, false},
      {0, 4, 0, 6, 9, false},   {0, 5, 0, 0, 6, false},  {0, 10, 72, 0, 3, false}, {0, 1, 0, 0, 0, false},
      {0, 2, 0, 0, 0, false},
      {0, 20, 0, 3, 0, true},   {0, 20, 0, 0, 0, true},  {0, 21, 0, 4, 2, true},  {0, 21, 0, 2, 0, true},
      {0, 21, 0, 0, 0, true},   {0, 22, 0, 3, 2, true},  {0, 22, 0, 0, 0, true},  {0, 23, 0, 3, 4, true},
      {0, 23, 0, 5, 5, true},   {0, 24, 0, 1, 3, true},  {0, 24, 0, 5, 5, true},  {0, 25, 0, 2, 5, true},
      {0, 25, 0, 5, 5, true},   {0, 11, 130, 0, 2, true}, {0, 11, 0, 3, 0, true},
      {1, 0, 0, 2, 0, false},   {1, 1, 0, 2, 0, false},  {1, 2, 0, 2, 1, false},  {1, 3, 0, 1, 2, false},
      {1, 3, 0, 2, 2, false},   {1, 4, 0, 0, 2, false},  {1, 4, 0, 2, 2, false},  {1, 5, 0, 0, 2, false},
      {1, 10, 40, 0, 2, false},
      {1, 20, 0, 4, 0, true},   {1, 20, 0, 0, 0, true},  {1, 21, 0, 4, 1, true},  {1, 21, 0, 1, 0, true},
      {1, 22, 0, 4, 3, true},   {1, 23, 0, 8, 9, true},  {1, 23, 0, 9, 9, true},  {1, 24, 0, 8, 9, true},
      {1, 24, 0, 2, 5, true},   {1, 25, 0, 0, 9, true},  {1, 11, 130, 0, 2, true},
      {2, 0, 0, 4, 4, true},    {2, 3, 0, 4, 4, true},   {2, 5, 0, 4, 4, true},   {2, 22, 0, 8, 4, true},
      {2, 22, 0, 0, 0, true},   {2, 23, 0, 0, 4, true},  {2, 23, 0, 4, 8, true},  {2, 23, 0, 8, 8, true},
      {2, 24, 0, 0, 8, true},   {2, 24, 0, 4, 8, true},  {2, 24, 0, 8, 8, true},  {2, 25, 0, 0, 8, true},
      {2, 20, 0, 8, 0, true},   {2, 20, 0, 0, 0, true},  {2, 21, 0, 8, 0, true},  {2, 11, 130, 0, 8, true},
  };
  Values();
  for (uint8_t mode : {0, 1, 2}) {
    kq3w::RecipeTableObjDesc d = Desc(mode);
    Make(d);
    for (const ScrollCase& k : cases) {
      if (k.mode != mode) continue;
      SCOPED_TRACE("mode " + std::to_string(mode) + " command " + std::to_string(k.command) + " from " +
                   std::to_string(k.from));
      Init_RecipeTable(cfg_, State());
      int32_t* field = mode == 0 ? (k.horizontal ? &St().firstColumn : &St().firstRow)
                       : mode == 1 ? (k.horizontal ? &St().firstRecipeColumn : &St().firstRow)
                                   : &St().firstRow;
      *field = k.from;
      if (mode == 0) St().offset = 60 - (60 + 60 * St().firstColumn);
      gRedraws.clear();
      Scroll_RecipeTable(k.command, cfg_, State(), k.position);
      EXPECT_EQ(*field, k.want);
      if (mode == 0) EXPECT_EQ(St().offset, -60 * St().firstColumn);
      // A command that cannot move asks for no redraw; the others redraw the table once.
      EXPECT_EQ(TableRedraws(), k.from == k.want ? 0u : 1u);
    }
  }
  // Top and mode 2's command 10 go on without moving.
  Make(Desc(0));
  gRedraws.clear();
  Scroll_RecipeTable(0, cfg_, State(), 0);
  EXPECT_EQ(TableRedraws(), 1u);
  Make(Desc(2));
  gRedraws.clear();
  Scroll_RecipeTable(10, cfg_, State(), 0);
  EXPECT_EQ(TableRedraws(), 1u);
  // Page down from first row 5 leaves the last page full; from a page that already reaches the
  // end it goes to the last recipe (one row shown), as the panel does.
  Make(Desc(0));
  St().firstRow = 5;
  Scroll_RecipeTable(4, cfg_, State(), 0);
  EXPECT_EQ(St().firstRow, 6);
  Scroll_RecipeTable(4, cfg_, State(), 0);
  EXPECT_EQ(St().firstRow, 9);
  // Mode 0 without recipes does nothing at all.
  Block(1);
  RcpBlocks().block[kBlock].buf = nullptr;
  Make(Desc(0));
  gRedraws.clear();
  Scroll_RecipeTable(0, cfg_, State(), 0);
  EXPECT_TRUE(gRedraws.empty());
}

TEST_F(RecipeTable, ScrollsSetTheirBarsByBits15And14) {
  struct Case {
    uint8_t mode;
    int32_t command, from;
    bool vertical;
    int32_t position;  // the bar's position afterwards
    size_t barRedraws;
  };
  const Case cases[] = {
      {0, 0x8003, 5, true, 6 * 24, 1},          // line down: the bar is redrawn too
      {0, 0x8004, 1, true, 5 * 24, 0},          // page down: only the table
      {0, 0x4017, 1, false, 120, 1},            // column right: x(2) - x(0)
      {0, 0x4018, 1, false, 180, 0},            // page right to column 3
      {1, 0x8003, 0, true, 20, 1},              // header height is the vertical unit
      {1, 0x4018, 2, false, 5 * 60, 0},         // recipe columns of 60
      {2, 0x4017, 0, false, 60, 1},             // (first field / 4) x 60
      {2, 0x4018, 0, false, 120, 0},
  };
  Values();
  for (const Case& k : cases) {
    SCOPED_TRACE("mode " + std::to_string(k.mode) + " command " + std::to_string(k.command));
    Make(Desc(k.mode));
    Bar v, h;
    BindBar(v, true);
    BindBar(h, false);
    Bar& bar = k.vertical ? v : h;
    Bar& other = k.vertical ? h : v;
    const int32_t otherBefore = other.St().position;
    if (k.vertical || k.mode == 2) St().firstRow = k.from;
    else if (k.mode == 0) St().firstColumn = k.from, St().offset = -60 * k.from;
    else St().firstRecipeColumn = k.from;
    gRedraws.clear();
    Scroll_RecipeTable(k.command, cfg_, State(), 0);
    EXPECT_EQ(bar.St().position, k.position);
    EXPECT_EQ(other.St().position, otherBefore);
    EXPECT_EQ(BarRedraws(k.vertical ? kVBar : kHBar), k.barRedraws);
    EXPECT_EQ(TableRedraws(), 1u);
  }
  // In mode 2 bit 15 sets no bar; without bound bars nothing is set.
  Make(Desc(2));
  Bar v;
  BindBar(v, true);
  St().firstRow = 4;
  Scroll_RecipeTable(0x8000 | 23, cfg_, State(), 0);
  EXPECT_EQ(St().firstRow, 8);
  EXPECT_EQ(v.St().position, 0);
  Make(Desc(0));
  St().firstRow = 2;
  Scroll_RecipeTable(0x8003, cfg_, State(), 0);
  EXPECT_EQ(St().firstRow, 3);
  EXPECT_EQ(BarRedraws(kVBar), 0u);
}

TEST_F(RecipeTable, BindRangesPerModeAndDirection) {
  struct Case {
    uint8_t mode;
    bool vertical;
    int32_t page, range;
  };
  // Rows 24, header 20, 4 rows a page, visible width 200; mode 0 columns from x 60 to 360.
  const Case cases[] = {
      {0, true, 96, 96 + 9 * 24},        {0, false, 160, 160 + 300},
      {1, true, 80, 120},                {1, false, 120, 120 + 9 * 60},
      {2, true, 1, 1},                   {2, false, 120, 120 + 2 * 60},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("mode " + std::to_string(k.mode) + (k.vertical ? " vertical" : " horizontal"));
    Make(Desc(k.mode));
    Bar b;
    BindBar(b, k.vertical);
    EXPECT_EQ(b.St().page, k.page);
    EXPECT_EQ(b.St().range, k.range);
    EXPECT_EQ(b.St().position, 0);
    EXPECT_EQ(k.vertical ? St().vBarCfg : St().hBarCfg, b.cfg.data());
    EXPECT_EQ(k.vertical ? St().hBarCfg : St().vBarCfg, nullptr);
  }
}

// ---- Notices ------------------------------------------------------------------------------------

TEST_F(RecipeTable, ChangeNoticesRedrawOnlyWhatIsShown) {
  struct Case {
    uint8_t mode;
    uint16_t block;
    uint32_t record;
    int32_t want;
  };
  const Case cases[] = {
      {0, kBlock + 1, 1, 0},           {0, kBlock + 1, 0xFFFFFFFF, 0}, {0, kBlock, 2, 1}, {0, kBlock, 5, 1},
      {0, kBlock, 6, 0},               {0, kBlock, 1, 0},              {0, kBlock, 0xFFFFFFFF, 4},
      {1, kBlock, 4, 1},               {1, kBlock, 7, 0},              {1, kBlock, 1, 0},
      {2, kBlock, 3, 1},               {2, kBlock, 2, 0},              {2, kBlock, 0xFFFFFFFF, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("mode " + std::to_string(k.mode) + " block " + std::to_string(k.block) + " record " +
                 std::to_string(k.record));
    Make(Desc(k.mode));
    St().firstRow = 2, St().firstRecipeColumn = 2, St().selRecipe = 3;
    EXPECT_EQ(Changed(k.block, k.record), k.want);
  }
  // Hidden, a whole-block change redraws nothing.
  Make(Desc(0));
  St().visible = 0;
  EXPECT_EQ(Changed(kBlock, 0xFFFFFFFF), 0);
}

TEST_F(RecipeTable, CurrentRecordValues) {
  Make(Desc(0));
  Bar v;
  BindBar(v, true);
  // A value not below the recipe count is ignored, even as the first one.
  EXPECT_EQ(Value(10), 0);
  EXPECT_EQ(St().waiting, 1);
  EXPECT_EQ(Value(3), 1);
  EXPECT_EQ(St().waiting, 0);
  EXPECT_EQ(St().firstRow, 3);
  EXPECT_EQ(v.St().position, 3 * 24);
  EXPECT_EQ(BarRedraws(kVBar), 1u);
  EXPECT_EQ(Value(3), 0);  // unchanged
  EXPECT_EQ(Value(12), 0);
  EXPECT_EQ(St().firstRow, 3);
  // The first value after Init counts even when it equals the start.
  Init_RecipeTable(cfg_, State());
  EXPECT_EQ(Value(0), 1);

  // Row selection: the current recipe's row is selected whole.
  kq3w::RecipeTableObjDesc d = Desc(0);
  d.flags = 0x4;
  Make(d);
  EXPECT_EQ(Value(2), 1);
  EXPECT_EQ(St().selRecipe, 2);
  EXPECT_EQ(St().selColumn, -1);
  EXPECT_EQ(St().cellSelected, 1);
  EXPECT_EQ(St().firstRow, 0);
  // Editable with a cell of that recipe selected: the selection stays.
  d.flags = 0x6;
  Make(d);
  EXPECT_EQ(Value(2), 1);
  St().selColumn = 1;
  St().last = 0;
  EXPECT_EQ(Value(2), 0);
  EXPECT_EQ(St().selColumn, 1);

  // Mode 1 moves its first recipe column and the horizontal bar; mode 2 takes the recipe.
  Make(Desc(1));
  Bar h;
  BindBar(h, false);
  EXPECT_EQ(Value(4), 1);
  EXPECT_EQ(St().firstRecipeColumn, 4);
  EXPECT_EQ(h.St().position, 240);
  Make(Desc(2));
  EXPECT_EQ(Value(5), 1);
  EXPECT_EQ(St().selRecipe, 5);
  EXPECT_EQ(TouchDown_RecipeTable(20, 20, cfg_, State()), -1);
  EXPECT_EQ(TouchMove_RecipeTable(20, 20, cfg_, State()), 0);
}

// ---- Counted text -------------------------------------------------------------------------------

TEST(RecipeTableText, IntToCountedTextMatchesPythonStr) {
  const int32_t values[] = {0, -5, 2147483647, -2147483647 - 1, 42};
  std::vector<std::string> lines;
  for (int32_t v : values) lines.push_back(std::to_string(v));
  const std::vector<std::string> want = tsupport::PythonLines(
      [](const std::string& in, const std::string& out) { return std::vector<std::string>{COUNTED_ORACLE, in, out}; },
      lines, "counted text oracle", DEBIAN_PYTHON3);
  ASSERT_EQ(want.size(), std::size(values));
  for (size_t i = 0; i < want.size(); ++i) {
    char16_t cells[16] = {};
    IntToCountedText(values[i], CountedText{cells, 14});
    std::string hex;
    char b[3];
    for (size_t k = 0; k <= cells[0]; ++k)
      for (int s : {0, 8}) std::snprintf(b, sizeof b, "%02x", unsigned(cells[k] >> s) & 0xFF), hex += b;
    EXPECT_EQ(hex, want[i]) << values[i];
    EXPECT_EQ(cells[cells[0] + 1], 0) << "terminated";
  }
}

// ---- Drawing ------------------------------------------------------------------------------------

class RecipeTableDrawn : public RecipeTable {
 protected:
  void SetUp() override {
    RecipeTable::SetUp();
    ASSERT_NO_FATAL_FAILURE(glib_.Open(kW, kH, 16));
    ASSERT_TRUE(gq.ddReady);
    demo_env::BindDemoGlib();
    demo_env::UseBuiltinFonts();
    gqSetDrawingMode(1);
    gqClearRectangle(0, 0, kW - 1, kH - 1, 0x39E7);
  }
  void TearDown() override {
    Engine = EnginePointers{};
    glib_.Close();
    RecipeTable::TearDown();
  }
  plat::Frame Shown() {
    gqResetDrawingMode();
    plat::Frame f;
    EXPECT_TRUE(tsupport::PresentBackSurface(kW, kH, &f));
    gqSetDrawingMode(1);
    return f;
  }
  uint32_t Pixel(const plat::Frame& f, int32_t x, int32_t y) { return f.pixels[size_t(y) * f.width + size_t(x)] & 0xFFFFFF; }
  void Golden(const std::string& name) { tsupport::CheckGoldenFrame(OBJECTS_RCPTBL_GOLDEN_DIR, name, Shown()); }
  void Draw(uint32_t flags = 0x1100F) { Draw_RecipeTable(cfg_, State(), flags); }

  TempDataRoot root_;
  tsupport::HeadlessGlib glib_;
};

uint32_t Rgb(uint16_t c) {
  const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

TEST_F(RecipeTableDrawn, LayoutsScrolledAndPaged) {
  Values();
  Make(Desc(0));
  Value(0);
  Draw();
  Golden("rows");
  Scroll_RecipeTable(0x4017, cfg_, State(), 0);  // one column right
  Draw();
  Golden("rows_scrolled_right");
  Scroll_RecipeTable(0x8004, cfg_, State(), 0);  // page down
  Draw();
  Golden("rows_paged_down");
  gqClearRectangle(0, 0, kW - 1, kH - 1, 0x39E7);
  Make(Desc(1));
  Value(0);
  Draw();
  Golden("columns");
  gqClearRectangle(0, 0, kW - 1, kH - 1, 0x39E7);
  Make(Desc(2));
  Draw();
  Golden("form_waiting");  // only the frame until the first current record
  Value(1);
  Draw();
  Golden("form");
}

TEST_F(RecipeTableDrawn, RowSelectionHighlightsTheCurrentRecipe) {
  Values();
  kq3w::RecipeTableObjDesc d = Desc(0);
  d.flags = 0x4;
  Make(d);
  Value(2);
  Draw();
  // Row 2's band (rows of 24 and a grid line from y 12 + 20) is filled with each column's
  // colour; row 1 is not.
  const int32_t y2 = 12 + 20 + 2 * 25 + 12, y1 = y2 - 25;
  plat::Frame f = Shown();
  EXPECT_EQ(Pixel(f, 60 + 55, y2), Rgb(kColA));
  EXPECT_EQ(Pixel(f, 120 + 55, y2), Rgb(kColB));
  EXPECT_EQ(Pixel(f, 60 + 55, y1), Rgb(kCellBg));
  // The partial redraw after the current recipe moves to 3: row 3 highlighted, row 2 kept (the
  // old row is the caller's to redraw), nothing outside the data area touched.
  Value(3);
  gqClearRectangle(12, 12, 307, 147, 0);
  Draw(0x80);
  f = Shown();
  EXPECT_EQ(Pixel(f, 60 + 55, y2 + 25), Rgb(kColA));
  EXPECT_EQ(Pixel(f, 180 + 55, y2 + 25), Rgb(kColC));
  EXPECT_EQ(Pixel(f, 60 + 55, y2), 0u);
  EXPECT_EQ(Pixel(f, 14, y2 + 25), 0u);  // the row-number column
}

TEST_F(RecipeTableDrawn, HostileConfigurationReadsInsideTheBlockAndTheProject) {
  Values();
  kq3w::RecipeTableObjDesc d = Desc(0);
  d.recipes = 1000;
  d.columns = Columns(4, 60);
  for (auto& c : d.columns) c.field = 99;
  d.columns[1].word = 300;   // outside the record: a blank cell
  d.columns[2].format[6] = 255;  // a text longer than the block's last record
  // 255 columns declared, placed at the project's end: only those inside it count.
  kq3w::EngineObject o = kq3w::RecipeTableObject(d);
  const uint16_t many = 255;
  std::memcpy(o.config.data() + 110, &many, 2);
  const size_t at = kBody - o.config.size() + 4;  // the font record lies past the end
  std::memcpy(Body() + at, o.config.data(), o.config.size() - 4);
  cfg_ = Body() + at;
  uint16_t self = kSelf;
  std::memcpy(Body() + at + 92, &self, 2);
  Init_RecipeTable(cfg_, State());
  EXPECT_EQ(RecipeTableRecipes(cfg_), kRecipes);
  EXPECT_EQ(St().columns, 4);  // the four that lie inside the project
  EXPECT_EQ(St().fontRec, nullptr);
  EXPECT_EQ(St().fieldCount, 4);
  Value(9);
  for (uint8_t mode : {0, 1, 2}) {
    Body()[at + 97] = mode;
    Init_RecipeTable(cfg_, State());
    Value(9);
    St().firstRow = 0, St().firstRecipeColumn = 7;
    Draw();
    Draw(0x80);
    for (int32_t cmd : {0, 1, 3, 4, 5, 10, 11, 20, 21, 22, 23, 24, 25}) Scroll_RecipeTable(cmd | 0xC000, cfg_, State(), 5000);
    Draw();
  }
  // Field descriptors past the project's end are not counted.
  const uint32_t late = kBody - 36;
  std::memcpy(blockCfg_.data() + 148, &late, 4);
  Init_RecipeTable(cfg_, State());
  EXPECT_EQ(St().fieldCount, 1);
}

}  // namespace

// ---- Cell selection and editing ------------------------------------------------------------------

#include "engine/core/keypad_input.h"
#include "include/kernel_services.h"
#include "include/msg_id.h"

namespace {

std::vector<void*> gPosted;
int RecPost(MsgQueueBlk*, void* rec) {
  gPosted.push_back(rec);
  return KN_POST_STORED;
}

class RecipeTableEdit : public RecipeTable {
 protected:
  void SetUp() override {
    RecipeTable::SetUp();
    savedKernel_ = KernelServices;
    queues_.fill(nullptr);
    queues_[MAIN_TASK_ID] = reinterpret_cast<MsgQueueBlk*>(&token_);
    queues_[PANEL_TASK_ID] = reinterpret_cast<MsgQueueBlk*>(&token_);
    KernelServices.msgQueues = queues_.data();
    KernelServices.postMsg = RecPost;
    gPosted.clear();
  }
  void TearDown() override {
    KernelServices = savedKernel_;
    RecipeTable::TearDown();
  }
  uint8_t* Field(int i) { return Body() + kFields + 36 * i; }
  // Field 1 (column 1, word 2) as the case wants it, shown in display kind `kind`.
  void Number(uint8_t type, uint8_t kind, int32_t lo, int32_t hi, bool scaled = false, float gain = 1, float off = 0) {
    uint8_t* f = Field(1);
    f[6] = type, f[11] = scaled ? 1 : 0;
    std::memcpy(f + 12, &gain, 4), std::memcpy(f + 16, &off, 4);
    std::memcpy(f + 20, &lo, 4), std::memcpy(f + 24, &hi, 4);
    uint8_t* fmt = Body() + kCfg + RECIPE_TABLE_CONFIG_SIZE + RECIPE_TABLE_COLUMN_SIZE + 12;
    fmt[0] = type, fmt[1] = kind, fmt[5] = 0;
  }
  int Commit(int32_t recipe, int32_t column, const char* text) {
    St().selRecipe = recipe, St().selColumn = column, St().cellSelected = 1;
    ResetInputBuffer(-1);
    FillInputBufferText(text);
    return CommitInput_RecipeTable(&rec_, cfg_, State());
  }
  size_t Posted(uintptr_t id) const {
    size_t n = 0;
    for (void* p : gPosted) n += *static_cast<uintptr_t*>(p) == id;
    return n;
  }

  std::array<MsgQueueBlk*, TASK_SLOT_COUNT> queues_{};
  uint64_t token_ = 0;
  TaskServiceBlock savedKernel_{};
};

struct StoreCase {
  const char* name;
  uint8_t type, kind;
  int32_t lo, hi;
  const char* text;
  int result;
  std::vector<uint16_t> words;  // from word 2 of recipe 3; empty: untouched
  bool scaled = false;
  float gain = 1, offset = 0;
};

TEST_F(RecipeTableEdit, CommitStoresTheWordsOfEachDataType) {
  const StoreCase cases[] = {
      {"u16", 0, 0, 0, 65535, "1234", 0, {1234, 0xAAAA}},
      {"s16", 2, 2, -100, 100, "-5", 0, {0xFFFB, 0xAAAA}},
      {"u32", 1, 1, 0, 100000, "70000", 0, {0x1170, 0x0001}},
      {"s32", 3, 3, -100000, 0, "-70000", 0, {0xEE90, 0xFFFE}},
      {"bcd16 over", 4, 0, 0, 0x9999, "10000", -1, {}},
      {"bcd16", 4, 0, 0, 0x9999, "9999", 0, {0x9999, 0xAAAA}},
      {"bcd32", 5, 1, 0, int32_t(0x99999999u), "99999999", 0, {0x9999, 0x9999}},
      {"bcd32 over", 5, 1, 0, int32_t(0x99999999u), "100000000", -1, {}},
      {"sbcd16 bit", 20, 2, -9999, 9999, "-12", 0, {0x8012, 0xAAAA}},
      {"sbcd16 bit +", 20, 2, -9999, 9999, "34", 0, {0x0034, 0xAAAA}},
      {"sbcd32 bit", 21, 3, -9999999, 9999999, "-12", 0, {0x0012, 0x8000}},
      {"sbcd16 digit", 22, 2, -999, 999, "-12", 0, {0xF012, 0xAAAA}},
      {"sbcd32 digit", 23, 3, -9999999, 9999999, "-12", 0, {0x0012, 0xF000}},
      {"above limit", 0, 0, 0, 100, "101", -1, {}},
      {"not a number", 0, 0, 0, 100, "1x", -1, {}},
      {"kind 31", 0, 31, 0, 100, "1", -1, {}},
      {"uint8 refused", 12, 0, 0, 100, "1", -1, {}},
      // Limits in engineering units; the raw value (y - 10) / 0.5 is stored.
      {"scaled", 0, 0, 0, 1000, "30", 0, {40, 0xAAAA}, true, 0.5f, 10.0f},
  };
  Values();
  Make(Desc(0));
  for (const StoreCase& k : cases) {
    SCOPED_TRACE(k.name);
    Number(k.type, k.kind, k.lo, k.hi, k.scaled, k.gain, k.offset);
    Rec(3)[2] = 0xAAAA, Rec(3)[3] = 0xAAAA;
    gPosted.clear();
    const int rc = Commit(3, 1, k.text);
    if (k.result == 0) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(Rec(3)[2], k.words[0]);
      EXPECT_EQ(Rec(3)[3], k.words[1]);
      EXPECT_EQ(St().cellSelected, 0);
      EXPECT_EQ(Posted(MSG_RCP_CHANGED), 1u);  // the ring's notice (no pool in this test)
    } else {
      EXPECT_NE(rc, 0);
      EXPECT_EQ(Rec(3)[2], 0xAAAA);
      EXPECT_EQ(Rec(3)[3], 0xAAAA);
      EXPECT_EQ(St().cellSelected, 1);
    }
    EXPECT_EQ(Rec(2)[2], 0x1202);  // the neighbour record is never touched
  }
}

TEST_F(RecipeTableEdit, PackedFloatAndTexts) {
  Values();
  Make(Desc(0));
  Number(24, 30, 0, 0, false);
  const float lo = -50, hi = 150;  // float limits as their bits
  std::memcpy(Field(1) + 20, &lo, 4), std::memcpy(Field(1) + 24, &hi, 4);
  // The 2-octet float 0.01 x M x 2^E, its bytes in memory order, as the word '<H' reads them.
  const char* oracle =
      "import struct,sys\n"
      "def enc(v):\n"
      "  m=round(v*100); e=0\n"
      "  while m<-2048 or m>2047: m=round(m/2); e+=1\n"
      "  raw=(0x8000 if m<0 else 0)|(e<<11)|(m&0x7ff)\n"
      "  return struct.unpack('<H',struct.pack('>H',raw))[0]\n"
      "out=open(sys.argv[2],'w')\n"
      "for l in open(sys.argv[1]): out.write('%d\\n'%enc(float(l)))\n";
  const std::vector<std::string> texts = {"12.5", "-1.5", "100", "0"};
  const std::vector<std::string> want = tsupport::PythonLines(
      [&](const std::string& in, const std::string& out) { return std::vector<std::string>{"-c", oracle, in, out}; },
      texts, "packed float oracle", DEBIAN_PYTHON3);
  ASSERT_EQ(want.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    Rec(3)[3] = 0xAAAA;
    ASSERT_EQ(Commit(3, 1, texts[i].c_str()), 0);
    EXPECT_EQ(Rec(3)[2], std::stoul(want[i]));
    EXPECT_EQ(Rec(3)[3], 0xAAAA);
  }
  EXPECT_EQ(Commit(3, 1, "151"), -1);

  // 8-bit text of length 5: "ABC" as A, B, C, 0, 0 in three words.
  Field(2)[7] = 5;
  Rec(4)[kText8Word + 3] = 0x5555;
  ASSERT_EQ(Commit(4, 2, "ABC"), 0);
  EXPECT_EQ(Rec(4)[kText8Word], 0x4241);
  EXPECT_EQ(Rec(4)[kText8Word + 1], 0x0043);
  EXPECT_EQ(Rec(4)[kText8Word + 2], 0x0000);
  EXPECT_EQ(Rec(4)[kText8Word + 3], 0x5555);

  // 16-bit text from the alternate keypad buffer (status word first).
  Field(3)[8] = 25;
  uint16_t wide[WIDE_BUF_UNITS] = {0, u'Z', 0x4E2D, 0};
  ASSERT_TRUE(WriteSysBytes(SYS_WIDE_BUF, wide, sizeof wide));
  ASSERT_EQ(Commit(5, 3, "ignored"), 0);
  EXPECT_EQ(Rec(5)[kText16Word], u'Z');
  EXPECT_EQ(Rec(5)[kText16Word + 1], 0x4E2D);
  EXPECT_EQ(Rec(5)[kText16Word + 2], 0);
  EXPECT_EQ(Rec(5)[kText16Word + 3], 0);

  // The dialog's reply for a 16-bit cell.
  Field(3)[8] = 13;
  St().selRecipe = 6, St().selColumn = 3, St().cellSelected = 1;
  EXPECT_EQ(ApplyDialogText_RecipeTable(&rec_, cfg_, State(), u"Hi"), 0);
  EXPECT_EQ(Rec(6)[kText16Word], u'H');
  EXPECT_EQ(Rec(6)[kText16Word + 1], u'i');
  EXPECT_EQ(Rec(6)[kText16Word + 2], 0);
}

TEST_F(RecipeTableEdit, StoresThatCannotHappenAreRefused) {
  Values();
  Make(Desc(0));
  Number(1, 1, 0, 100000, false);
  // The block's bound ends inside the two-word field of the last recipe.
  RcpBlock& k = RcpBlocks().block[kBlock];
  k.lastWord = kWidth * (kRecipes - 1) + 2;
  const uint16_t before = Rec(kRecipes - 1)[2];
  gPosted.clear();
  EXPECT_EQ(Commit(kRecipes - 1, 1, "70000"), -1);
  EXPECT_EQ(Rec(kRecipes - 1)[2], before);
  EXPECT_EQ(Posted(MSG_RCP_CHANGED), 0u);  // only the pool notice, and there is no pool here
  k.lastWord = kWidth * kRecipes - 1;
  // A selected recipe past the records, a column whose field lies past the descriptors.
  EXPECT_EQ(Commit(kRecipes, 1, "5"), -1);
  blockCfg_[144] = 1;
  Make(Desc(0));
  Number(1, 1, 0, 100000, false);
  EXPECT_EQ(Commit(3, 1, "5"), -1);
  EXPECT_EQ(Rec(3)[2], 0x1203);
}

TEST_F(RecipeTableEdit, RowSelectionMakesTheTouchedRecipeCurrent) {
  Values();
  kq3w::RecipeTableObjDesc d = Desc(0);
  d.flags = 0x4;
  Make(d);
  Value(0);
  gPosted.clear();
  // Table top 12, header 20, step 25: recipe 2 lies at y 82..106.
  EXPECT_EQ(TouchDown_RecipeTable(130, 90, cfg_, State()), 0);
  EXPECT_EQ(RcpBlocks().block[kBlock].curRecord, 2);
  EXPECT_EQ(ReadSysWord(SW_RCP_CUR_REC + kBlock), 2);
  EXPECT_EQ(Posted(MSG_RCP_INDEX_CHANGED), 1u);
  EXPECT_EQ(TouchUp_RecipeTable(130, 90, cfg_, State()), 0);
  EXPECT_FALSE(Keypad().open);
  EXPECT_EQ(TouchDown_RecipeTable(130, 14, cfg_, State()), -1);  // header band
  EXPECT_EQ(Posted(MSG_RCP_INDEX_CHANGED), 1u);
}

// The function keys' row operations read and move the table's own selection: a whole row
// selected reads as no cell in edit; a touched cell of an editable table reads as its column.
TEST_F(RecipeTableEdit, TheRowSelectionIsTheFunctionKeysOwn) {
  Values();
  kq3w::RecipeTableObjDesc d = Desc(0);
  d.flags = 0x6;
  Make(d);
  RcpTableSel sel;
  ASSERT_EQ(GetRowSelection_RecipeTable(cfg_, State(), &sel), 1);
  EXPECT_EQ(TouchDown_RecipeTable(30, 90, cfg_, State()), 0);  // recipe 2's number
  EXPECT_EQ(*sel.selected, 2);
  EXPECT_EQ(*sel.editIndex, -1);
  EXPECT_NE(*sel.selFlag, 0);
  *sel.selected = 4;
  EXPECT_EQ(St().selRecipe, 4);
  EXPECT_EQ(TouchDown_RecipeTable(130, 115, cfg_, State()), 0);  // recipe 3, column 1
  EXPECT_EQ(*sel.editIndex, 1);
  EXPECT_EQ(GetRowSelection_RecipeTable(cfg_, nullptr, &sel), 0);
}

TEST_F(RecipeTableEdit, BothFlagsSelectRowsAndOpenTheCellKeypad) {
  Values();
  kq3w::RecipeTableObjDesc d = Desc(0);
  d.flags = 0x6;
  Make(d);
  // A scaled field with a negative first coefficient: its limit texts are exchanged.
  Number(0, 0, 0, 100, true, -2.0f, 0.0f);
  gPosted.clear();
  // The row-number column (x below 12 + 40) selects the whole row and opens nothing.
  EXPECT_EQ(TouchDown_RecipeTable(30, 90, cfg_, State()), 0);
  EXPECT_EQ(St().selColumn, -1);
  EXPECT_EQ(St().selRecipe, 2);
  EXPECT_EQ(TouchUp_RecipeTable(30, 90, cfg_, State()), 0);
  EXPECT_FALSE(Keypad().open);
  // Column 1 spans x 120..179.
  EXPECT_EQ(TouchDown_RecipeTable(130, 115, cfg_, State()), 0);
  EXPECT_EQ(St().selColumn, 1);
  EXPECT_EQ(St().selRecipe, 3);
  EXPECT_EQ(Posted(MSG_RCP_INDEX_CHANGED), 2u);
  EXPECT_EQ(TouchUp_RecipeTable(130, 115, cfg_, State()), 0);
  char range[RANGE_TEXT_BYTES] = {};
  ASSERT_TRUE(ReadSysBytes(SYS_RANGE_TEXT, range, sizeof range));
  EXPECT_STREQ(range, "100 ~ 0");
  Number(0, 0, 0, 100, false);
  EXPECT_EQ(TouchUp_RecipeTable(130, 115, cfg_, State()), 0);
  ASSERT_TRUE(ReadSysBytes(SYS_RANGE_TEXT, range, sizeof range));
  EXPECT_STREQ(range, "0 ~ 100");
}

struct TouchCase {
  uint8_t mode;
  int32_t x, y, result, field, recipe;
};

TEST_F(RecipeTableEdit, TouchPositionsOfModesOneAndTwo) {
  // Mode 1: field rows from y 32 (step 25), recipe columns from x 100, 60 wide; 6 fields.
  // Mode 2: rows of 25 from y 12; page columns of 150 from x 12, label band 80; 10 fields.
  const TouchCase cases[] = {
      {1, 130, 20, -1, -1, -1},  {1, 130, 40, 0, 0, 0},    {1, 170, 40, 0, 0, 1},  {1, 219, 160, 0, 5, 1},
      {1, 130, 182, -1, -1, -1}, {1, 60, 40, 0, 0, 0},     {1, 30, 40, -1, -1, -1},
      {2, 50, 20, -1, -1, -1},   {2, 93, 20, 0, 0, 4},     {2, 92, 20, -1, -1, -1}, {2, 243, 40, 0, 5, 4},
      {2, 162, 40, -1, -1, -1},  {2, 163, 120, -1, -1, -1}, {2, 100, 110, 0, 3, 4},
  };
  Values();
  for (const TouchCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << " at " << k.x << "," << k.y);
    Make(Desc(k.mode));
    RcpBlocks().block[kBlock].curRecord = 4;
    St().selColumn = -1, St().selRecipe = -1;
    EXPECT_EQ(TouchDown_RecipeTable(k.x, k.y, cfg_, State()), k.result);
    EXPECT_EQ(St().cellSelected, k.result == 0 ? 1 : 0);
    if (k.result == 0) {
      EXPECT_EQ(St().selColumn, k.field);
      EXPECT_EQ(St().selRecipe, k.recipe);
    }
  }
}

}  // namespace
