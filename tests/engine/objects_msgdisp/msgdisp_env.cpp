/*
 * Builds a small project with texts in two languages, writes it to a temporary file and loads it
 * back, so that message displays run on tables the engine read itself. SetUp binds the graphics
 * calls and registers the object types; Open then writes, loads, sets up the text tables and opens
 * screen 1, in that order. Polygon and text calls pass through recorders into two shared lists
 * that SetUp empties. A small list object stands beside the real ones as a target for scroll
 * commands, and the builders at the end make the screen's objects.
 */
#include "msgdisp_env.h"

#include <cstring>

#include "support/frame_hash.h"

// Screens in these tests run no macros; opening and closing both report 1.
int RunScrOpenMacro(const uint8_t*) { return 1; }
int RunScrCloseMacro(ScrRec*) { return 1; }

namespace msgtest {

// A local static is built on first use and then lives for the whole run, so entries would carry
// over from test to test without the clear in SetUp.
std::vector<PolyCall>& Polys() {
  static std::vector<PolyCall> v;
  return v;
}
std::vector<TextCall>& Texts() {
  static std::vector<TextCall> v;
  return v;
}

namespace {

// The engine's table holds function addresses as integers.
template <typename F>
uintptr_t Word(F f) {
  return reinterpret_cast<uintptr_t>(f);
}

// Copies the n points, two values each, because the caller's array may not outlive the call.
void RecordPoly(const int16_t* p, int32_t n, int32_t mode) {
  Polys().push_back({n, mode, std::vector<int16_t>(p, p + 2 * n)});
  gqDrawPoly(p, n, mode);
}
void RecordTt(int32_t x, int32_t y, const uint16_t* s, int32_t sp, int32_t t) {
  Texts().push_back({x, y});
  gqDrawTtText_H(x, y, s, sp, t);
}

ListState* List(uint8_t* s) { return reinterpret_cast<ListState*>(s); }
void ListInit(const uint8_t*, uint8_t* s) { *List(s) = ListState{}; }
// Fills the rectangle stored from byte 4 of the config with one fixed colour; the screen origin is
// added because the library draws in display coordinates.
void ListDraw(const uint8_t* c, uint8_t*, uint32_t) {
  PanelRect r;
  std::memcpy(&r, c + 4, sizeof r);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  gqClearRectangle(r.left + ox, r.top + oy, r.right + ox, r.bottom + oy, 0xFFE0);
}
// Logs the command and its argument, with a note if the current screen record is not the touched
// screen's. The first line then moves by one whatever the command was, so a call leaves a trace in
// the state too.
void ListScroll(int32_t command, const uint8_t*, uint8_t* s, int32_t arg) {
  Spy().Add("scroll " + std::to_string(command) + " " + std::to_string(arg) +
            (GetCurScrRec() == GetCurrentScr() ? "" : " (not on the touched screen)"));
  List(s)->first += 1;
}

kq3w::TextDesc Lines(std::initializer_list<std::u16string> lines, int32_t x, int32_t y, uint8_t pitch) {
  kq3w::TextDesc t;
  t.pitch = pitch;
  for (const std::u16string& s : lines) {
    t.lines.push_back({x, y, s});
    y += pitch;
  }
  return t;
}

// Line i stands at y + pitch * (i - 1): with y 30 and pitch 14, the third is at 58. The digits are
// widened one by one, which is enough for ASCII.
kq3w::TextDesc Numbered(const std::u16string& word, int n, int32_t x, int32_t y, uint8_t pitch) {
  kq3w::TextDesc t;
  t.pitch = pitch;
  for (int i = 1; i <= n; ++i) {
    const std::string num = std::to_string(i);
    t.lines.push_back({x, y + pitch * (i - 1), word + std::u16string(num.begin(), num.end())});
  }
  return t;
}

}  // namespace

void MsgTest::SetUp() {
  RenderTest::SetUp();
  if (!std::filesystem::exists(kFont)) {
    // TearDown runs even after a skip, so it needs this flag to leave alone what was never set up.
    skipped_ = true;
    GTEST_SKIP() << "fonts-dejavu-core is not installed";
  }
  Engine.gqDrawPixel = Word(gqDrawPixel);
  Engine.gqDrawPoly = Word(RecordPoly);
  Engine.gqDrawTtText_H = Word(RecordTt);
  Engine.gqCalTtStrLen = Word(gqCalTtStrLen);
  Engine.gqSetTextStyle = Word(gqSetTextStyle);
  Engine.gqDrawText_H = Word(gqDrawText_H);
  Engine.gqCode2PtrnIndx = Word(gqCode2PtrnIndx);
  Engine.gqIsUsingPtrn4AsciiStr = Word(gqIsUsingPtrn4AsciiStr);
  Engine.gqSaveDC = Word(gqSaveDC);
  Engine.gqRestoreDC = Word(gqRestoreDC);
  Engine.gqSetOp = Word(gqSetOp);
  plat::UseVirtualClock(true, 100000);
  RegisterScrollBarObject();
  RegisterMessageDisplay();
  RegisterScrollButtons();
  ObjColumn c;
  c.init = ListInit;
  c.draw = ListDraw;
  c.getRect = c.getPrevRect = ObjReturnCfgRect;
  c.scroll = ListScroll;
  c.stateSize = sizeof(ListState);
  RegisterObjColumn(LIST_TYPE, c);
  UseKernelInputRings();
  ResetScrManager();
  BacklightOn();
  Polys().clear();
  Texts().clear();
}

void MsgTest::TearDown() {
  if (!skipped_) {
    ResetScrManager();
    ResetProjectTextTables();
    // The library still points at setup_, a member of this fixture, and must let go of it before
    // the fixture is destroyed.
    gqSetTtPtrn(nullptr);
  }
  plat::UseVirtualClock(false);
  RenderTest::TearDown();
}

kq3w::TextLibraries MsgTest::Libraries() const {
  kq3w::TextLibraries l;
  // Both languages hold the same three texts in the same order with the same line counts, so
  // switching the language changes words but no index. The 25 numbered lines give a text long
  // enough to page.
  l.strings.languages = {
      {Numbered(u"Line ", 25, 20, 30, 14), Lines({u"ALARM"}, 0, 0, 14), Lines({u"Pump 1 off", u"Valve 2 open"}, 110, 0, 14)},
      {Numbered(u"Zeile ", 25, 20, 30, 14), Lines({u"ALARMMELDUNG"}, 0, 0, 14),
       Lines({u"Pumpe 1 aus", u"Ventil 2 offen"}, 110, 0, 14)}};
  l.labels = {{}, {0x0000, 0xFFFF, 1, 0, 1, 0}, {0xF800, 0xFFFF, 1, 0, 2, 0x001F, 1}, {0x001F, 0xFFFF, 1, 0, 3, 0}};
  l.shapes = {{}, {0, 0xFFFF, 0, 0x8410, 1, 0}, {0, 0xFFE0, 0, 0xC618, 2, 0}, {0, 0xC618, 0, 0xFFFF, 3, 0}};
  return l;
}

bool MsgTest::Open(std::vector<kq3w::EngineObject> objects, std::vector<std::array<uint8_t, 8>> condRecs) {
  std::u16string chars;
  // The printable ASCII characters, 0x20 to 0x7E; the texts above use no others.
  for (char16_t ch = 0x20; ch < 0x7F; ++ch) chars += ch;
  patterns_ = kq3w::RenderGlyphPatterns({{8, kFont, 13, chars, 0}});
  kq3w::EngineScreen base = BackScreen(1, SCR_KIND_BASE, W, H, 0xFFFF);
  base.objects = std::move(objects);
  base.condRecs = std::move(condRecs);
  base.links.resize(2);
  kq3w::EngineParts e;
  e.screens = {base};
  kq3w::Project p;
  p.model.type = kq3::kModelPanel1;
  p.model.name = u"Panel";
  p.designerVersion = "V1.00";
  kq3w::Link link;
  link.name = u"PLC";
  link.driverFile = u"sim.dll";
  p.links.push_back(link);
  p.languages = {u"English", u"Deutsch"};
  // The glyph patterns must be rendered by now, because they are written into the project together
  // with the texts.
  kq3w::AddTextLibraries(p, patterns_, Libraries());
  const std::string path = root_.path() + "/app.kq3";
  if (!kq3w::WriteEngineProject(p, e, path, &layout_)) {
    ADD_FAILURE() << "project not written";
    return false;
  }
  if (!LoadFile(path)) return false;
  PtrTable.slot[PPT_WINDOW_WIDTH] = W;
  PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
  // The start sequence's text steps.
  ProjectMem& m = CurrentProjectMem();
  // Has to agree with the two languages in Libraries and with the count passed to
  // SetUpStringTable.
  ProjectRecord[kq3::rec::kLanguages / 4] = 2;
  SetUpStringTable(m.Body(), PtrTable.slot[PPT_IMAGE_BASE] - PtrTable.slot[PPT_BODY], 2);
  if (!SetUpProjectLibraries(m.Body(), m.BodyU32(kq3w::kBodyLibraries))) {
    ADD_FAILURE() << "libraries not set up";
    return false;
  }
  // Holds pointers into patterns_, not copies, so patterns_ must stay unchanged for as long as
  // text is drawn.
  setup_ = SetUp4DisplayingText{reinterpret_cast<const int32_t*>(patterns_.patterns.data()),
                                patterns_.pool.data(),
                                patterns_.pages.data(),
                                reinterpret_cast<const uint16_t*>(patterns_.index.data()),
                                1,
                                0,
                                patterns_.patternCount(),
                                patterns_.pool.size(),
                                patterns_.pageCount(),
                                patterns_.indexCount()};
  gqSetTtPtrn(&setup_);
  SetTextPatternTables(&setup_);
  SetPictureDepth(16);
  SelectLanguageWord(true);
  // Language word 0 selects the first language, English.
  WriteSysWord(kLanguageWord, 0);
  InstallTouchSeams();
  InitTouchRouting();
  Panel().started = 1;
  return OpenBaseScr(1, 0, 0, 0) == 1;
}

kq3w::EngineObject MessageObj(kq3w::MessageDisplayDesc d) {
  kq3w::EngineObject o = kq3w::MessageDisplayObject(d);
  o.needs.reads.clear();  // the tests deliver the value themselves
  return o;
}

kq3w::EngineObject ListObj(PanelRect r, uint32_t stateOffset) {
  return Box(1, r, 0xFFE0, stateOffset, 0, LIST_TYPE);
}

kq3w::EngineObject BarObj(PanelRect r, uint16_t bound, uint16_t own, uint32_t stateOffset) {
  kq3w::ScrollBarDesc d;
  // Copies the whole rectangle as bytes, so both types must hold the four edges in the same order
  // and width.
  std::memcpy(d.rect, &r, sizeof r);
  d.boundIndex = bound;
  d.ownIndex = own;
  d.background = 0xFFFF;
  kq3w::EngineObject o;
  o.type = OBJ_SCROLL_BAR;
  o.flags = OBJ_TOUCHABLE;
  o.config = kq3w::BuildScrollBarConfig(d);
  o.stateOffset = stateOffset;
  return o;
}

kq3w::EngineObject ButtonsObj(const kq3w::ScrollButtonsDesc& d, uint32_t stateOffset) {
  kq3w::EngineObject o;
  o.type = OBJ_SCROLL_BUTTONS;
  o.flags = OBJ_TOUCHABLE;
  o.config = kq3w::BuildScrollButtonsConfig(d);
  o.stateOffset = stateOffset;
  return o;
}

}  // namespace msgtest
