// The second editor's object row: opening fills the store and its line numbers, visibility by
// condition and user level, the input modes that hold back repaints, the bound command keys,
// and a screen close that gives the store back to the pool. The configuration and the
// condition records lie in a project image, as the object conventions read them only there.
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/special/gcode/gcode2_object.h"
#include "engine/special/gcode/gcode_object.h"
#include "gcode2_env.h"
#include "kq3_json.h"
#include "platform/text.h"
#include "project_records.h"

namespace {

constexpr size_t kSysUserLevel = 438;

class GCode2ObjectTest : public ::testing::Test {
 protected:
  static constexpr size_t kHeader = kq3::hdr::kSize, kBody = 8192, kConds = 64, kCfg = 1024;

  void SetUp() override {
    CountingPool::Install();
    image_.assign(kHeader + kBody, 0);
    const uint32_t bodySize = kBody, model = 4096;
    std::memcpy(image_.data() + kq3::hdr::kNByte, &bodySize, 4);
    std::memcpy(Body() + kq3::body::kModelInfo, &model, 4);
    std::u16string why;
    ASSERT_TRUE(CurrentProjectMem().Open(Body(), nullptr, nullptr, &why)) << plat::Utf16ToUtf8(why);
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    ResetObjMethodTable();
    RegisterObjectTypes();
    rec_ = ScrRec{};
    rec_.condRecs = Body() + kConds;
    SetCurScrRec(&rec_);
  }
  void TearDown() override {
    if (open_) ObjRelease(Entry());
    EXPECT_TRUE(CountingPool::live.empty()) << CountingPool::live.size() << " blocks left";
    CountingPool::live.clear();
    SetCurScrRec(nullptr);
    BindSysArea(nullptr, 0);
    ResetObjMethodTable();
    KernelServices = TaskServiceBlock{};
  }
  uint8_t* Body() { return image_.data() + kHeader; }
  // The configuration in the project, with condition record `cond` (0 none).
  const uint8_t* Configure(const kq3w::GCodeEditor2Desc& d, uint16_t cond = 0) {
    const std::vector<uint8_t> c = kq3w::GCodeEditor2Object(d).config;
    std::memcpy(Body() + kCfg, c.data(), c.size());
    std::memcpy(Body() + kCfg + 456, &cond, 2);
    return Body() + kCfg;
  }
  void Cond(uint16_t index, std::array<uint8_t, 8> rec) { std::memcpy(Body() + kConds + 8 * index, rec.data(), 8); }
  void Level(uint8_t level) { sys_[kSysUserLevel / 2] = uint16_t(level << 8 * (kSysUserLevel % 2)); }
  GCodeEditor2State& Open(const uint8_t* cfg) {
    if (open_) ObjRelease(Entry());
    cfg_ = cfg;
    state_ = std::make_unique<GCodeEditor2State>();
    std::memset(state_.get(), 0x5A, sizeof *state_);  // the screen zeroes it; the object must not rely on it
    ObjInit(Entry());
    open_ = true;
    return *state_;
  }
  ObjEntry Entry() { return ObjEntry{OBJ_GCODE_EDITOR2, 0, cfg_, reinterpret_cast<uint8_t*>(state_.get()), 0, 0}; }
  int32_t Notify(uint32_t ev, const void* d = nullptr, uint32_t n = 0) {
    return ObjNotify(OBJ_GCODE_EDITOR2, cfg_, reinterpret_cast<uint8_t*>(state_.get()), ev, d, n);
  }
  static std::array<uint8_t, 4> Visible(const GCodeEditor2State& st) {
    return {st.visible, st.frame.visible, st.textArea.visible, st.numbers.visible};
  }
  static std::string Text(const TextLineNode* l) {
    std::string s;
    for (const TextCharNode* c = l ? l->first : nullptr; c; c = c->next) s.push_back(char(c->code));
    return s;
  }

  std::vector<uint8_t> image_;
  std::array<uint16_t, 1600> sys_{};
  ScrRec rec_{};
  const uint8_t* cfg_ = nullptr;
  std::unique_ptr<GCodeEditor2State> state_;
  bool open_ = false;
};

int16_t I16(const uint8_t* p, size_t off) {
  int16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}

TEST_F(GCode2ObjectTest, OpeningFillsTheRowsShownWithNumberedEmptyLines) {
  kq3w::GCodeEditor2Desc d = Editor2(9);
  d.overflowWidth = 6;
  const uint8_t* cfg = Configure(d);
  GCodeEditor2State& st = Open(cfg);
  EXPECT_EQ(Visible(st), (std::array<uint8_t, 4>{1, 1, 1, 1}));
  EXPECT_EQ(st.program.lineCount, 9);
  ASSERT_EQ(st.numberList.lineCount, 10);
  int k = 1;
  for (const TextLineNode* l = st.numberList.firstLine; l; l = l->next, ++k) {
    char want[4];
    std::snprintf(want, sizeof want, "%03d", k);
    EXPECT_EQ(Text(l), want);
    for (const TextCharNode* c = l->first; c; c = c->next) EXPECT_EQ(c->colour, 0x001F) << "the configured colour";
  }
  EXPECT_EQ(k, 11);
  EXPECT_EQ(Text(st.numberList.lastLine), "010");
  // The lists as the text displays draw them, and the view at the top.
  EXPECT_EQ(st.textArea.textList, &st.program);
  EXPECT_EQ(st.numbers.textList, &st.numberList);
  EXPECT_EQ(st.textArea.chars, 128);
  EXPECT_EQ(st.numbers.chars, 3);
  EXPECT_EQ(st.program.curLine, st.program.firstLine);
  EXPECT_EQ(st.program.topLine, st.program.firstLine);
  EXPECT_EQ(st.numberList.topLine, st.numberList.firstLine);
  EXPECT_EQ(st.program.inputMode, -1);
  EXPECT_EQ(st.program.repaint, 1);
  EXPECT_EQ(st.program.colLimit, 128);
  EXPECT_EQ(st.program.rowHeight, 20);
  EXPECT_EQ(st.program.margin, 4);
  EXPECT_EQ(st.numberList.overflow, 6);
  EXPECT_EQ(st.numberList.numberList, 1);
  EXPECT_EQ(st.numberList.inputMode, -2);
  EXPECT_EQ(st.followUp, -1);
  // The caret: from the text area's left + 2, half the margin below row 0's top, a row less
  // the margin tall, in the text colour.
  EXPECT_EQ(I16(st.caret.config, 28), 42);
  EXPECT_EQ(I16(st.caret.config, 30), 6);
  EXPECT_EQ(I16(st.caret.config, 32), 42);
  EXPECT_EQ(I16(st.caret.config, 34), 22);
  EXPECT_EQ(I16(st.caret.config, 20), int16_t(0x7BEF));
  EXPECT_EQ(st.caret.hidden, 1);
  EXPECT_EQ(st.caret.visible, 1);
  // The file dialog it runs as a function key: code 14 for ".cnc" files.
  EXPECT_EQ(st.fileReq[0], 26);
  EXPECT_EQ(st.fileReq[32], 14);
  EXPECT_EQ(st.fileReq[41], 4);
  EXPECT_EQ(st.screenButton[0], 25);
}

TEST_F(GCode2ObjectTest, NumbersWiderThanTheDigitsKeepTheirLeadingDigits) {
  kq3w::GCodeEditor2Desc d = Editor2(11);
  d.numbers.length = 1;
  GCodeEditor2State& st = Open(Configure(d));
  EXPECT_EQ(Text(ListNth(st.numberList.firstLine, 8)), "9");
  EXPECT_EQ(Text(ListNth(st.numberList.firstLine, 9)), "1");
  EXPECT_EQ(Text(ListNth(st.numberList.firstLine, 11)), "1");
}

TEST_F(GCode2ObjectTest, VisibilityByConditionAndUserLevel) {
  // Condition 1: bit 3 of the data, shown at 1, security on with level 5; condition 2 the same
  // without security.
  Cond(1, {0, 1, 1, 5, 1, 3, 0, 0});
  Cond(2, {0, 1, 0, 5, 1, 3, 0, 0});
  struct Start {
    uint16_t cond;
    uint8_t level, visible;
  } starts[] = {{0, 0, 1}, {1, 5, 1}, {1, 4, 0}, {2, 9, 0}};
  for (const Start& s : starts) {
    SCOPED_TRACE(s.cond * 100 + s.level);
    Level(s.level);
    const GCodeEditor2State& st = Open(Configure(Editor2(), s.cond));
    EXPECT_EQ(Visible(st), (std::array<uint8_t, 4>{s.visible, s.visible, s.visible, s.visible}));
  }

  Level(9);
  GCodeEditor2State& st = Open(Configure(Editor2(), 1));
  st.program.repaint = 0;
  struct Step {
    const char* name;
    uint32_t event;
    uint8_t data, level;
    int32_t want;
    uint8_t visible;
  } steps[] = {
      {"bit 3 off hides", 5, 0x00, 9, 3, 0},
      {"again off: no change", 5, 0x01, 9, 0, 0},
      {"bit 3 on shows", 5, 0x08, 9, 4, 1},
      {"a lower user hides", 100, 0, 4, 3, 0},
      {"a sufficient user shows", 100, 0, 5, 4, 1},
      {"the same: no change", 100, 0, 9, 0, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    Level(s.level);
    EXPECT_EQ(Notify(s.event, &s.data, 1), s.want);
    EXPECT_EQ(Visible(st), (std::array<uint8_t, 4>{s.visible, s.visible, s.visible, s.visible}));
  }
  struct Mode {
    int32_t mode;
    uint8_t repaint;
    uint32_t event;
    int32_t want;
  } modes[] = {{6, 1, 1, 0}, {2, 1, 1, 0}, {2, 1, 100, 0}, {0, 1, 1, 4}, {3, 8, 1, 4}, {0, 0, 1, 0}, {-1, 2, 100, 4}};
  for (const Mode& m : modes) {
    st.program.inputMode = m.mode, st.program.repaint = m.repaint;
    EXPECT_EQ(Notify(m.event), m.want) << "mode " << m.mode << " event " << m.event;
  }
}

TEST_F(GCode2ObjectTest, TheNearestCommandKeysBeforeTheEditorDriveIt) {
  const uint8_t* cfg = Configure(Editor2());
  std::array<std::array<uint8_t, 64>, 2> keyStates{};
  std::vector<uint8_t> keyCfg(32, 0);
  state_ = std::make_unique<GCodeEditor2State>();
  ObjEntry objs[] = {{OBJ_EDITOR_KEYS, 0, keyCfg.data(), keyStates[0].data(), 0, 0},
                     {OBJ_EDITOR_KEYS, 0, keyCfg.data(), keyStates[1].data(), 0, 0},
                     {OBJ_GCODE_EDITOR2, 0, cfg, reinterpret_cast<uint8_t*>(state_.get()), 0, 0}};
  rec_.objs = objs;
  rec_.objCount = 3;
  cfg_ = cfg;
  ObjInit(objs[2]);
  open_ = true;
  const auto* nearest = reinterpret_cast<const EditorKeysHead*>(keyStates[1].data());
  EXPECT_EQ(nearest->editorCfg, cfg);
  EXPECT_EQ(nearest->editorState, reinterpret_cast<uint8_t*>(state_.get()));
  EXPECT_EQ(reinterpret_cast<const EditorKeysHead*>(keyStates[0].data())->editorCfg, nullptr);
  rec_.objs = nullptr;
  rec_.objCount = 0;
}

TEST_F(GCode2ObjectTest, RectanglesAndAScreenCloseThatReturnsThePool) {
  const uint8_t* cfg = Configure(Editor2());
  GCodeEditor2State& st = Open(cfg);
  ParseGCodeText2(cfg, st, "N10 G01 X5\r\nN20\r\n");
  EXPECT_FALSE(CountingPool::live.empty());
  const PanelRect* r = ObjGetRect(Entry());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->left, 4);
  EXPECT_EQ(r->bottom, 4 + 20 * 10 + 4);
  EXPECT_EQ(ObjTouch(OBJM_TOUCH_UP, 10, 10, Entry()), 0);
  ObjRelease(Entry());
  open_ = false;
  EXPECT_TRUE(CountingPool::live.empty()) << "the screen close gives every line and character back";
  EXPECT_EQ(st.program.firstLine, nullptr);
  EXPECT_EQ(st.numberList.firstLine, nullptr);
}

}  // namespace

namespace {

TEST(GCode2Writer, TheJsonDescriptionGivesTheSameRecord) {
  const nlohmann::json j = nlohmann::json::parse(R"({"engineParts": {"screens": [{"number": 1, "objects": [
    {"gcodeEditor2": {"rect": [4, 4, 316, 208], "rowsShown": 10, "columnsShown": 40, "caretMargin": 4, "rowHeight": 20,
      "numbers": {"rect": [4, 4, 38, 208], "textRect": [6, 6, 36, 206], "textColour": 31, "length": 3},
      "textArea": {"rect": [40, 4, 316, 208], "textRect": [42, 6, 314, 206], "background": 31727, "length": 128},
      "visibility": {"value": 1, "security": 1, "level": 5},
      "formats": {"N": {"integerDigits": 4}, "X": {"signed": true, "ranged": true, "integerDigits": 3,
                  "fractionDigits": 3, "largest": 100, "smallest": -100, "addressColour": 768, "valueColour": 769}}}}]}]}})");
  const std::optional<kq3w::EngineParts> parts = kq3w::EnginePartsFromJson(j);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->screens.at(0).objects.size(), 1u);
  const kq3w::EngineObject& o = parts->screens[0].objects[0];
  EXPECT_EQ(o.type, OBJ_GCODE_EDITOR2);
  EXPECT_EQ(o.flags, OBJ_TOUCHABLE);
  EXPECT_TRUE(o.needs.visibility.has_value());
  EXPECT_EQ(o.needs.visibility->at, 456u);
  EXPECT_EQ(o.needs.ownIndexAt, std::optional<size_t>(458));
  EXPECT_GE(o.needs.stateBytes, sizeof(GCodeEditor2State)) << "the room the writer leaves holds the state";

  kq3w::GCodeEditor2Desc d = Editor2(10);
  for (kq3w::GCode2FormatDef& f : d.formats) f = kq3w::GCode2FormatDef{};
  d.formats[GCW_N].integerDigits = 4;
  d.formats[GCW_X] = {true, true, 3, 3, 100, -100, 768, 769};
  ASSERT_EQ(o.config.size(), GCODE2_CONFIG_BYTES);
  EXPECT_EQ(o.config, kq3w::GCodeEditor2Object(d).config);
  const GCodeEditor2Cfg c(o.config.data());
  EXPECT_EQ(c.TextColour(), 31727);
  EXPECT_EQ(c.NumberColour(), 31);
  EXPECT_EQ(c.NumberDigits(), 3);
  EXPECT_EQ(c.TextLeft(), 40);
  EXPECT_EQ(c.InnerRight(), 314);
  EXPECT_EQ(c.NumbersInnerRight(), 36);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.Formats() + 32 * GCW_COMMA_A), 2), ",A");

  const char* bad[] = {R"({"formats": {"x": {}}})", R"({"formats": {"X": {"colour": 1}}})", R"({"rows": 3})",
                       R"({"textArea": {"address": 1}})"};
  for (const char* b : bad) {
    nlohmann::json p = j;
    p["engineParts"]["screens"][0]["objects"][0]["gcodeEditor2"] = nlohmann::json::parse(b);
    EXPECT_THROW(kq3w::EnginePartsFromJson(p), std::invalid_argument) << b;
  }
}

}  // namespace
