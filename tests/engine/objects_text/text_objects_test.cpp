// The text display and entry: device texts decoded in each byte order and character set against
// Python, the line layout and marquee through a recording graphics shim, and commits through the
// keypad session into the panel's own memory.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/objects/text_objects.h"
#include "engine/objects/text_show.h"
#include "engine/text/device_text.h"

#include "engine/core/dialog_task.h"
#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/local_device.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/sys_area.h"
#include "engine/objects/numeric_entry.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/dbcs.h"
#include "kernel_services.h"
#include "kq3_text_blocks.h"
#include "msg_id.h"
#include "platform/text.h"
#include "project_records.h"
#include "req_slot.h"
#include "support/python_lines.h"

// The operation log as a recorder: the last record's length and bytes.
struct Logged {
  int calls = 0;
  uint32_t length = 0;
  std::vector<uint8_t> bytes;
};
Logged gLogged;
void LogOperation(uint16_t, uint16_t, uint32_t length, const void* data, uint8_t) {
  ++gLogged.calls;
  gLogged.length = length;
  const auto* p = static_cast<const uint8_t*>(data);
  gLogged.bytes.assign(p, p ? p + length : p);
}

namespace {

struct Drawn {
  int32_t x, y;
  std::u16string text;
  int32_t colour;
};
std::vector<Drawn> gDrawn;
int32_t gColour = -1;
void RecColour(int32_t c) { gColour = c; }
void RecText(int32_t x, int32_t y, const uint16_t* s, int32_t) {
  Drawn d{x, y, {}, gColour};
  for (uint16_t i = 1; i <= s[0]; ++i) d.text += char16_t(s[i]);
  gDrawn.push_back(d);
}
struct Cleared {
  int32_t top, bottom, colour;
};
std::vector<Cleared> gCleared;
void RecClear(int32_t, int32_t t, int32_t, int32_t b, int32_t c) { gCleared.push_back({t, b, c}); }
std::vector<void*> gPosted;
int RecPost(MsgQueueBlk*, void* rec) {
  gPosted.push_back(rec);
  return KN_POST_STORED;
}
int NoGlyphPatterns() { return 0; }

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}
std::string Units(std::u16string_view v) {
  std::string s;
  char b[6];
  for (char16_t c : v) {
    std::snprintf(b, sizeof b, "%s%04X", s.empty() ? "" : " ", unsigned(c));
    s += b;
  }
  return s;
}

std::vector<std::string> Oracle(const std::vector<std::string>& in) {
  const std::string script = std::string(TEXT_DIR) + "/text_oracle.py";
  return tsupport::PythonLines(
      [&](const std::string& i, const std::string& o) { return std::vector<std::string>{script, i, o}; }, in,
      "text_oracle.py");
}

class TextObjects : public ::testing::Test {
 protected:
  static constexpr size_t kHeader = kq3::hdr::kSize, kBody = 16384, kCfg = 8192, kDescs = 12000;

  void SetUp() override {
    image_.assign(kHeader + kBody, 0);
    const uint32_t bodySize = kBody, model = 4096;
    std::memcpy(image_.data() + kq3::hdr::kNByte, &bodySize, 4);
    std::memcpy(Body() + kq3::body::kModelInfo, &model, 4);
    std::u16string why;
    ASSERT_TRUE(CurrentProjectMem().Open(Body(), nullptr, nullptr, &why)) << plat::Utf16ToUtf8(why);
    PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(words_.data());
    PtrTable.slot[PPT_LAST_WORD_AREA0] = words_.size() - 1;
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    InitReqPool();
    InitKeypadInput();
    ResetObjMethodTable();
    RegisterTextObjects();
    NoValueDisplayOption = 0;
    SetAsciiGlyphPatternQuery(NoGlyphPatterns);
    savedEngine_ = Engine;
    savedKernel_ = KernelServices;
    Engine.gqSetColor = reinterpret_cast<uintptr_t>(&RecColour);
    Engine.gqDrawText_H = reinterpret_cast<uintptr_t>(&RecText);
    Engine.gqClearRectangle = reinterpret_cast<uintptr_t>(&RecClear);
    queues_.fill(nullptr);
    queues_[PANEL_TASK_ID] = reinterpret_cast<MsgQueueBlk*>(&queueTag_);
    queues_[DIALOG_TASK_ID] = reinterpret_cast<MsgQueueBlk*>(&queueTag_);
    KernelServices.msgQueues = queues_.data();
    KernelServices.postMsg = RecPost;
    gPosted.clear();
    gDrawn.clear();
    gCleared.clear();
    gLogged = Logged{};
    rec_ = ScrRec{};
    rec_.number = 1;
    rec_.config = Body();
    rec_.devAddrDescs = Body() + kDescs;
    rec_.focus = NO_ENTRY;
    cfg_ = Body() + kCfg;
    entry_ = ObjEntry{OBJ_TEXT_ENTRY, 0, cfg_, state_.data(), 0, 0};
    rec_.objs = &entry_;
    rec_.objCount = 1;
    SetCurScrRec(&rec_);
    SetCurrentScr(&rec_);
    // Descriptor 0: words 10-29 of panel memory; descriptor 1 a word of link 1.
    uint8_t* d = Body() + kDescs;
    d[dad::kAccess] = dad::ACCESS_WRITE;
    dad::SetU16(d, dad::kDevType, LDT_WORD0);
    dad::SetU32(d, dad::kAddress, 10);
    dad::SetU16(d, dad::kCount, 20);
    d += dad::kSize;
    d[dad::kAccess] = dad::ACCESS_WRITE;
    d[dad::kLink] = 1;  // a link whose task has no queue: the request cannot be sent
    dad::SetU16(d, dad::kCount, 4);
  }
  void TearDown() override {
    Engine = savedEngine_;
    KernelServices = savedKernel_;
    SetAsciiGlyphPatternQuery(nullptr);
    SetCurScrRec(nullptr);
    SetCurrentScr(nullptr);
    PtrTable.slot[PPT_WORD_AREA0] = 0;
    BindSysArea(nullptr, 0);
    ResetObjMethodTable();
    InitReqPool();
  }
  uint8_t* Body() { return image_.data() + kHeader; }
  template <typename T>
  void Put(size_t at, T v) { std::memcpy(cfg_ + at, &v, sizeof v); }

  // A display of `length` characters: text rectangle (10, 10)-(109, 110), font 0 (6 pixels).
  void Display(uint16_t flags, uint8_t charset, uint16_t length, uint16_t areaWidth = 100) {
    std::memset(cfg_, 0, TEXT_DISPLAY_CONFIG_SIZE);
    Put<uint16_t>(0, OBJ_TEXT_DISPLAY);
    Put<int32_t>(4, 0), Put<int32_t>(8, 0), Put<int32_t>(12, 119), Put<int32_t>(16, 119);
    Put<uint16_t>(48, areaWidth);
    Put<uint16_t>(50, 0x001F), Put<uint16_t>(52, 0xF800);
    Put<uint16_t>(54, length);
    Put<uint16_t>(58, uint16_t(flags | TD_NO_FRAME));
    Put<int32_t>(60, 10), Put<int32_t>(64, 10), Put<int32_t>(68, 109), Put<int32_t>(72, 110);
    cfg_[88] = charset;
    Init_TextDisplay(cfg_, state_.data());
  }
  TextDisplayState& Disp() { return *reinterpret_cast<TextDisplayState*>(state_.data()); }
  int32_t Feed(const std::vector<uint8_t>& bytes) {
    return Notify_TextDisplay(cfg_, state_.data(), EV_DATA, bytes.data(), uint32_t(bytes.size()));
  }
  std::u16string Shown() {
    CountedTextBuf<TEXT_RAW_MAX> t;
    if (!DisplayText(cfg_, &Disp(), t)) return u"<none>";
    return std::u16string(t.view());
  }
  std::vector<Drawn> DrawDisplay() {
    gDrawn.clear();
    Draw_TextDisplay(cfg_, state_.data(), 0x8);
    return gDrawn;
  }

  // An entry of `length` characters on descriptor 0 with the entry flags and input method.
  void Entry(uint32_t flags, uint8_t length, uint8_t method = 0, uint16_t desc = 0) {
    std::memset(cfg_, 0, TEXT_ENTRY_CONFIG_SIZE);
    Put<uint16_t>(0, OBJ_TEXT_ENTRY);
    Put<int32_t>(20, 0), Put<int32_t>(24, 0), Put<int32_t>(28, 100), Put<int32_t>(32, 30);
    Put<int32_t>(60, 2), Put<int32_t>(64, 2), Put<int32_t>(68, 98), Put<int32_t>(72, 28);
    cfg_[54] = length;
    Put<uint16_t>(84, desc);
    cfg_[95] = method;
    Put<uint32_t>(96, flags);
    Put<uint16_t>(110, 65535);
    Init_TextEntry(cfg_, state_.data());
    std::vector<uint8_t> zero(64, 0);
    Notify_TextEntry(cfg_, state_.data(), EV_DATA, zero.data(), uint32_t(zero.size()));
  }
  TextEntryState& Ent() { return *reinterpret_cast<TextEntryState*>(state_.data()); }
  void DescWords(uint16_t n) { dad::SetU16(Body() + kDescs, dad::kCount, n); }
  std::string Written(size_t n) { return Hex(reinterpret_cast<const uint8_t*>(&words_[10]), n); }

  std::vector<uint8_t> image_;
  uint8_t* cfg_ = nullptr;
  std::array<uint16_t, 128> words_{};
  std::array<uint16_t, 2400> sys_{};
  alignas(16) std::array<uint8_t, sizeof(TextDisplayState) + 16> state_{};
  ScrRec rec_{};
  ObjEntry entry_{};
  EnginePointers savedEngine_{};
  TaskServiceBlock savedKernel_{};
  std::array<MsgQueueBlk*, TASK_SLOT_COUNT> queues_{};
  int queueTag_ = 0;
};

std::vector<uint8_t> FromHex(const std::string& h) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
  return b;
}

TEST_F(TextObjects, DeviceTextDecodesAsPythonReadsIt) {
  struct Row {
    std::string oracle;  // the oracle's line
    uint16_t flags;
    uint8_t charset;
    std::string hex;
  };
  std::vector<Row> rows = {
      {"order 0x100", 0x100, 0, "42414443"}, {"order 0", 0, 0, "42414443"},
      {"order 0x800", 0x800, 0, "4344414267680000"}, {"order 0x900", 0x900, 0, "44434241"},
      {"order 0x800", 0x800, 0, "434441426768"},  // a partial group at the end reads 0
      {"order 0x900", 0x900, 0, "4443424165666768696A"},
      {"zero", TD_ENDS_AT_ZERO, 0, "41424344004546474849"},
      {"order 0", 0, 0, "41424344004546474849"},  // without the flag a zero shows as a space
      {"wide 0", TD_WIDE, 0, "41E9FF7A"}, {"wide 1", TD_WIDE | TD_HIGH_8BIT, 0, "41E9FF7A"},
  };
  // 8-bit text in the four code-page fonts, every byte from 0xA0.
  for (int font : {23, 24, 29, 33}) {
    std::string h;
    for (int b = 0xA0; b < 0x100; ++b) {
      char t[3];
      std::snprintf(t, sizeof t, "%02X", b);
      h += t;
    }
    // ISO 8859-9 and 8859-2 have no holes from 0xA0; 8859-5's 0xAD is the one changed.
    rows.push_back({"cp " + std::to_string(font), 0, uint8_t(font), h});
  }
  // Random valid UTF-8 of up to 12 characters from all planes.
  std::mt19937 rng(46);
  for (int i = 0; i < 24; ++i) {
    std::u32string s;
    const int n = 1 + int(rng() % 12);
    while (int(s.size()) < n) {
      uint32_t cp = rng() % 4 == 0 ? 0x10000 + rng() % 0xFFFFF : 0x20 + rng() % 0xFFD0;
      if ((cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) continue;
      s += char32_t(cp);
    }
    std::string u8;
    for (char32_t c : s) {
      uint32_t cp = c;
      if (cp < 0x80) u8 += char(cp);
      else if (cp < 0x800) u8 += char(0xC0 | cp >> 6), u8 += char(0x80 | (cp & 0x3F));
      else if (cp < 0x10000) u8 += char(0xE0 | cp >> 12), u8 += char(0x80 | (cp >> 6 & 0x3F)), u8 += char(0x80 | (cp & 0x3F));
      else
        u8 += char(0xF0 | cp >> 18), u8 += char(0x80 | (cp >> 12 & 0x3F)), u8 += char(0x80 | (cp >> 6 & 0x3F)),
            u8 += char(0x80 | (cp & 0x3F));
    }
    rows.push_back({"utf8", TD_WIDE | TD_SPECIAL, CS_UTF8, Hex(reinterpret_cast<const uint8_t*>(u8.data()), u8.size())});
  }
  // GBK text (Python's encoding of 中文 and a mixed text) paired into 16-bit codes.
  rows.push_back({"gbk", TD_WIDE | TD_GLYPH_FONT | TD_DOUBLE_BYTE, 0, "D6D0CEC4"});
  rows.push_back({"gbk", TD_WIDE | TD_GLYPH_FONT | TD_DOUBLE_BYTE, 0, "41D6D042CEC443"});

  std::vector<std::string> in, got;
  for (const Row& r : rows) {
    const auto bytes = FromHex(r.hex);
    // UTF-8 text: length in characters with room for every unit (a long form shows empty).
    const uint16_t length = r.charset == CS_UTF8 ? uint16_t(bytes.size()) : uint16_t(bytes.size());
    Display(r.flags, r.charset, length);
    Feed(bytes);
    in.push_back(r.oracle + " " + r.hex);
    got.push_back(Units(Shown()));
  }
  const auto want = Oracle(in);
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << in[i];
  EXPECT_EQ(got[0], "0041 0042 0043 0044") << "0x100 reads ABCD";
  EXPECT_EQ(got[1], "0042 0041 0044 0043") << "0 reads BADC";

  // The same data again answers no redraw; a change redraws.
  Display(0, 0, 4);
  EXPECT_EQ(Feed({1, 2, 3, 4}), REDRAW_AREA);
  EXPECT_EQ(Feed({1, 2, 3, 4}), REDRAW_NONE);
  EXPECT_EQ(Feed({1, 2, 3, 5}), REDRAW_AREA);
}

TEST_F(TextObjects, Utf8BlocksAreReadOnlyWithinTheirLength) {
  // Every byte of the block is text, none zero, and the block ends the allocation: the decoder
  // must stop at its end (ASan sees any read past it).
  const std::string text = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC";  // "été €", 9 bytes
  auto block = std::make_unique<uint8_t[]>(text.size());
  std::memcpy(block.get(), text.data(), text.size());
  Display(TD_WIDE | TD_SPECIAL, CS_UTF8, uint16_t(text.size()));
  Notify_TextDisplay(cfg_, state_.data(), EV_DATA, block.get(), uint32_t(text.size()));
  EXPECT_EQ(Shown(), u"\u00e9t\u00e9 \u20ac");
  // Bad UTF-8 shows an empty text.
  Display(TD_WIDE | TD_SPECIAL, CS_UTF8, 4);
  Feed({'a', 0xC3, 'b', 'c'});
  EXPECT_EQ(Shown(), u"");
}

TEST_F(TextObjects, LinesAreBrokenAtBlanksAndCentred) {
  // Three words of 4 characters (24 pixels) in a 40-pixel area: three lines of 20 + 4 in a
  // rectangle whose bottom is 100 below its top start 16, 40 and 64 below it.
  Display(TD_LINES, 0, 14, 40);
  cfg_[91] = 20, cfg_[92] = 4;
  Feed(FromHex("61616161206262626209636363630000"));
  auto d = DrawDisplay();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].text, u"aaaa");
  EXPECT_EQ(d[1].text, u"bbbb") << "broken after the tab";
  EXPECT_EQ(d[2].text, u"cccc");
  EXPECT_EQ(d[0].y - 10, 16);
  EXPECT_EQ(d[1].y - 10, 40);
  EXPECT_EQ(d[2].y - 10, 64);

  // Character sets 25 and 26 do not wrap at blanks: as many characters as fit.
  for (uint8_t cs : {CS_NO_WRAP_A, CS_NO_WRAP_B}) {
    Display(TD_LINES, cs, 9, 40);
    cfg_[91] = 20, cfg_[92] = 4;
    Feed(FromHex("616161612062626262"));
    d = DrawDisplay();
    ASSERT_EQ(d.size(), 2u) << int(cs);
    EXPECT_EQ(d[0].text, u"aaaa b");
    EXPECT_EQ(d[1].text, u"bbb");
  }

  // A text needing 20 lines shows 15; one needing 15 shows all.
  for (int words : {20, 15}) {
    std::string t;
    for (int i = 0; i < words; ++i) t += i ? " aaaa" : "aaaa";
    Display(TD_LINES, 0, uint16_t(t.size()), 40);
    cfg_[91] = 5, cfg_[92] = 1;
    Feed(std::vector<uint8_t>(t.begin(), t.end()));
    EXPECT_EQ(DrawDisplay().size(), 15u) << words;
  }
  // An empty text shows no line.
  Display(TD_LINES | TD_ENDS_AT_ZERO, 0, 8, 40);
  Feed(std::vector<uint8_t>(8, 0));
  EXPECT_TRUE(DrawDisplay().empty());
}

TEST_F(TextObjects, MarqueeStepsEveryNthTickAndWrapsAtItsPeriod) {
  // Leftwards, 5 pixels every 2 ticks, from the text rectangle's right edge (109).
  Display(TD_MARQUEE, 0, 2);
  cfg_[93] = 2, cfg_[94] = 0, cfg_[95] = 5;
  Init_TextDisplay(cfg_, state_.data());
  Feed({'a', 'b'});
  EXPECT_EQ(Disp().marqueePos, 109);
  EXPECT_EQ(Tick_TextDisplay(cfg_, state_.data(), TICK_100MS), REDRAW_NONE);
  EXPECT_EQ(Tick_TextDisplay(cfg_, state_.data(), TICK_500MS), REDRAW_NONE) << "only the 100-ms tick";
  EXPECT_EQ(Tick_TextDisplay(cfg_, state_.data(), TICK_100MS), REDRAW_AREA);
  EXPECT_EQ(Disp().marqueePos, 104);
  auto d = DrawDisplay();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d[0].x, 104 + 2) << "the copy starts at the position (left-aligned, 2-pixel margin)";
  // The period: text width 12 + bounding height 120.
  EXPECT_EQ(Disp().marqueeWidth, 132);
  // At the left edge the position stays and the offset runs, restarting at the period.
  for (int i = 0; i < 2 * 19; ++i) Tick_TextDisplay(cfg_, state_.data(), TICK_100MS);
  EXPECT_EQ(Disp().marqueePos, 10);
  EXPECT_EQ(Disp().marqueeOffset, 0);
  int32_t last = 0;
  bool wrapped = false;
  for (int i = 0; i < 2 * 30; ++i) {
    Tick_TextDisplay(cfg_, state_.data(), TICK_100MS);
    if (Disp().marqueeOffset < last) wrapped = true;
    last = Disp().marqueeOffset;
    ASSERT_LT(Disp().marqueeOffset, 132);
  }
  EXPECT_TRUE(wrapped);
}

TEST_F(TextObjects, InputBufferShowsTypedTextMaskedAndInverted) {
  // The 8-bit buffer with its 2-byte head: typed text, "*" under the password bit.
  Display(TD_INPUT_BUFFER, 0, 8);
  std::vector<uint8_t> buf = {0, 0, 'H', 'i', 0, 0, 0, 0, 0, 0};
  Feed(buf);
  EXPECT_EQ(Shown(), u"Hi");
  EXPECT_EQ(DrawDisplay().at(0).colour, 0xF800) << "the text colour";
  // While the initial value shows (head bit 0) the text is drawn inverted.
  buf[0] = 0x1;
  Feed(buf);
  EXPECT_EQ(DrawDisplay().at(0).colour, 0x001F) << "the background colour";
  buf[0] = 0x2;
  Feed(buf);
  EXPECT_EQ(Shown(), u"**");
  buf[0] = 0x2 | 0x4;
  Feed(buf);
  EXPECT_EQ(Shown(), u"Hi") << "a message is never masked";

  // The keypad session's own buffer in the system area: its start text, shown inverted.
  FillInputBufferBytes2(8, 5, "Hello", INPUT_EDIT_VALUE);
  std::vector<uint8_t> sys(10);
  ReadSysBytes(SYS_INPUT_BUF, sys.data(), sys.size());
  Feed(sys);
  EXPECT_EQ(Shown(), u"Hello");
  EXPECT_EQ(DrawDisplay().at(0).colour, 0x001F);
}

TEST_F(TextObjects, CommitWritesTheSlotInEachOrder) {
  struct Row {
    uint32_t flags;
    uint8_t length;
    const char* text;
    const char* kind;
    uint32_t order;
  };
  const Row rows[] = {
      {0, 8, "AB", "b", 0},
      {TE_TERMINATOR, 8, "AB", "b", 0},
      {0x100, 8, "ABCDE", "b", 0x100},
      {0x20000, 8, "ABCDEF", "b", 0x800},
      {0x20100, 8, "ABCDEF", "b", 0x900},
      {TE_WIDE, 6, "Hello", "w", 0},
      {TE_WIDE | TE_TERMINATOR | 0x100, 6, "Hi", "w", 0x100},
      {0, 4, "ABCDEFGH", "b", 0},  // cut to the length
  };
  std::vector<std::string> in, got;
  for (const Row& r : rows) {
    words_.fill(0xFFFF);
    Entry(r.flags, r.length);
    const bool wide = std::string(r.kind) == "w";
    const size_t n = size_t(r.length) * (wide ? 2 : 1) + ((r.flags & TE_TERMINATOR) ? (wide ? 2 : 1) : 0);
    DescWords(uint16_t((n + 1) / 2));
    FillInputBufferText(r.text);
    ASSERT_EQ(CommitInput_TextEntry(&rec_, cfg_, state_.data(), 0), 0) << r.text;
    got.push_back(Written(n));
    in.push_back("write " + std::to_string(r.length) + " " + r.kind + " " + std::to_string(r.order) + " " +
                 ((r.flags & TE_TERMINATOR) ? "1 " : "0 ") + Hex(reinterpret_cast<const uint8_t*>(r.text), std::strlen(r.text)));
    EXPECT_EQ(Ent().req, 0u) << "the slot went back to the pool";
  }
  const auto want = Oracle(in);
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << in[i];
  EXPECT_EQ(got[0], "4142000000000000");
  EXPECT_EQ(got[1], "414200000000000000");
}

TEST_F(TextObjects, DoubleByteCommitWritesGbk) {
  // The project's tables as the writer builds them; the typed 16-bit text goes out as GBK.
  std::vector<uint8_t> blocks = kq3w::BuildDbcsToWideBlock();
  const std::vector<uint8_t> toDbcs = kq3w::BuildWideToDbcsBlock();
  const uint32_t at = uint32_t(blocks.size());
  blocks.insert(blocks.end(), toDbcs.begin(), toDbcs.end());
  InitDbcsTables(kq3::LeView(blocks.data(), blocks.size()), 0, at);
  // Typed on the pinyin keypad (16-bit buffer): zero-filled to twice the length.
  Entry(TE_DOUBLE_BYTE, 4, TIM_PINYIN);
  DescWords(4);
  words_.fill(0xFFFF);
  FillInputBuffer16(4, 3, u"\u4e2d\u6587A");
  ASSERT_EQ(CommitInput_TextEntry(&rec_, cfg_, state_.data(), 0), 0);
  const auto want = Oracle({"gbkwrite 8 " + Hex(reinterpret_cast<const uint8_t*>(u8"\u4e2d\u6587A"), 7)});
  ASSERT_EQ(want.size(), 1u);
  EXPECT_EQ(Written(8), want[0]);
  // And it reads back paired into its 16-bit codes.
  Notify_TextEntry(cfg_, state_.data(), EV_DATA, &words_[10], 8);
  CountedTextBuf<16> t;
  ASSERT_TRUE(EntryText(cfg_, &Ent(), t));
  EXPECT_EQ(Units(t.view().substr(0, 3)), "D6D0 CEC4 0041");
  InitDbcsTables(kq3::LeView(nullptr, 0), 0, 0);
}

TEST_F(TextObjects, DialogReplyWritesUtf16AndFailuresAreReported) {
  // The system dialog: the request goes to DialogTask; its reply (message 125) is written.
  Entry(TE_TERMINATOR, 4, TIM_DIALOG);
  DescWords(5);
  words_.fill(0xFFFF);
  ASSERT_EQ(TouchDown_TextEntry(5, 5, cfg_, state_.data()), 0);
  ASSERT_EQ(TouchUp_TextEntry(5, 5, cfg_, state_.data()), 0);
  ASSERT_EQ(gPosted.size(), 1u);
  auto* m = static_cast<DlgInputMsg*>(gPosted[0]);
  EXPECT_EQ(m->msgId, uintptr_t(MSG_DLG_INPUT));
  m->result = 0;
  std::u16string reply = u"\u4e2d\u6587ok";
  std::copy(reply.begin(), reply.end(), m->text);
  m->text[reply.size()] = 0;
  OnDialogInputReply(m);
  const std::vector<std::string> want = Oracle({"write 4 w 0 1 " + Hex(reinterpret_cast<const uint8_t*>(u8"\u4e2d\u6587ok"), 8)});
  ASSERT_EQ(want.size(), 1u);
  EXPECT_EQ(Written(10), want[0]);
  EXPECT_EQ(Ent().pending, 0);

  // No slot: -9; a request that cannot be sent: -5.
  Entry(0, 8);
  std::vector<ReqSlot*> held;
  while (ReqSlot* s = AllocReqSlotAddr(4)) held.push_back(s);
  FillInputBufferText("AB");
  EXPECT_EQ(CommitInput_TextEntry(&rec_, cfg_, state_.data(), 0), -9);
  for (ReqSlot* s : held) FreeReqSlot(s);
  // A wide text of more than 80 characters needs more than the pool's 160-byte buffer.
  Entry(TE_WIDE, 81);
  FillInputBufferText("AB");
  EXPECT_EQ(CommitInput_TextEntry(&rec_, cfg_, state_.data(), 0), -9);
  Entry(TE_WIDE, 80);
  DescWords(80);
  EXPECT_EQ(CommitInput_TextEntry(&rec_, cfg_, state_.data(), 0), 0);
  Entry(0, 8, 0, 1);
  EXPECT_EQ(CommitInput_TextEntry(&rec_, cfg_, state_.data(), 0), -5);
}

TEST_F(TextObjects, ReplyLogsTheTextButNeverAPassword) {
  ReqSlot* slot = AllocReqSlotAddr(8);
  ASSERT_NE(slot, nullptr);
  std::memcpy(slot->data, "secret\0\0", 8);
  Entry(TE_REPLY, 8);
  OnReply_TextEntry(cfg_, slot);
  EXPECT_EQ(gLogged.calls, 1);
  EXPECT_EQ(std::string(gLogged.bytes.begin(), gLogged.bytes.end()), "secret");
  Entry(TE_REPLY | TE_MASKED, 8);
  OnReply_TextEntry(cfg_, slot);
  EXPECT_EQ(gLogged.calls, 2) << "the operation is still logged";
  EXPECT_EQ(gLogged.length, 0u) << "a masked entry's record carries no text";
  Entry(0, 8);
  OnReply_TextEntry(cfg_, slot);
  EXPECT_EQ(gLogged.calls, 2) << "without flag bit 3 nothing is logged";
  FreeReqSlot(slot);
}

TEST_F(TextObjects, EntryShowsMaskedAndStartsTheKeypad) {
  Entry(TE_MASKED, 6);
  Notify_TextEntry(cfg_, state_.data(), EV_DATA, "abcdef", 6);
  CountedTextBuf<32> t;
  ASSERT_TRUE(EntryText(cfg_, &Ent(), t));
  EXPECT_EQ(std::u16string(t.view()), u"******");
  Entry(TE_ENDS_AT_ZERO, 6);
  Notify_TextEntry(cfg_, state_.data(), EV_DATA, "abc\0ef", 6);
  ASSERT_TRUE(EntryText(cfg_, &Ent(), t));
  EXPECT_EQ(std::u16string(t.view()), u"abc");
  // Touched: the text keypad input starts with the shown text.
  ASSERT_EQ(TouchDown_TextEntry(5, 5, cfg_, state_.data()), 0);
  EXPECT_EQ(Ent().pending, 1);
  ASSERT_EQ(TouchUp_TextEntry(5, 5, cfg_, state_.data()), 0);
  char typed[INPUT_TEXT_MAX + 1];
  InputBufferText(typed);
  EXPECT_STREQ(typed, "abc");
  // A touch that ends outside the frame ends the pending input.
  EXPECT_EQ(TouchMove_TextEntry(500, 5, cfg_, state_.data()), REDRAW_FULL);
  EXPECT_EQ(Ent().pending, 0);
}

// A small G-code editor line list: lines of coloured characters, linked both ways.
class FakeTextList {
 public:
  explicit FakeTextList(const std::vector<std::u16string>& lines) {
    chars_.reserve(256);
    lines_.resize(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      TextLineNode& l = lines_[i];
      l = TextLineNode{i ? &lines_[i - 1] : nullptr, i + 1 < lines.size() ? &lines_[i + 1] : nullptr, nullptr, nullptr};
      TextCharNode* prev = nullptr;
      for (size_t k = 0; k < lines[i].size(); ++k) {
        chars_.push_back(TextCharNode{prev, nullptr, uint16_t(0x100 * (i + 1) + k), uint16_t(lines[i][k])});
        TextCharNode* c = &chars_.back();
        (prev ? prev->next : l.first) = c;
        prev = c;
      }
    }
    rec = TextListRec{};
    rec.firstLine = rec.topLine = lines_.empty() ? nullptr : &lines_[0];
    rec.lineCount = int32_t(lines.size());
    rec.rowHeight = 20;
  }
  TextLineNode* Line(size_t i) { return &lines_[i]; }
  TextListRec rec{};

 private:
  std::vector<TextLineNode> lines_;
  std::vector<TextCharNode> chars_;
};

TEST_F(TextObjects, TextListRowsAreDrawnFromTheTopLine) {
  FakeTextList list({u"ab", u"", u"cd", u"", u""});
  EXPECT_EQ(CountTextListLines(&Disp(), list.Line(0)), 3) << "the empty lines at the end do not count";
  EXPECT_EQ(CountTextListLines(&Disp(), list.Line(1)), 2);
  EXPECT_EQ(CountTextListLines(&Disp(), list.Line(3)), 0);
  EXPECT_EQ(CountTextListLines(&Disp(), nullptr), 0);

  // Rows of 20 in a text rectangle 100 high from y 10: six rows fit (the last at 110).
  Display(0, 0, 8);
  list.rec.curLine = list.Line(2);
  Disp().textList = &list.rec;
  auto draw = [&](uint32_t flags) {
    gDrawn.clear();
    gCleared.clear();
    Draw_TextDisplay(cfg_, state_.data(), 0x8 | flags);
    return gDrawn;
  };
  auto d = draw(TD_DRAW_TEXT_LIST | TD_DRAW_CURRENT_ROW);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].text + d[1].text + d[2].text + d[3].text, u"abcd");
  EXPECT_EQ(d[0].y, 10);
  EXPECT_EQ(d[2].y, 50) << "the third line in the third row";
  EXPECT_EQ(d[1].x - d[0].x, 6) << "one 6-pixel character further";
  EXPECT_EQ(d[0].colour, 0x0100) << "own colours";
  EXPECT_EQ(d[1].colour, 0x0101);
  EXPECT_EQ(d[2].colour, 0x001F) << "the current line in the background colour";
  ASSERT_EQ(gCleared.size(), 4u);
  EXPECT_EQ(gCleared[0].top, 50);
  EXPECT_EQ(gCleared[0].bottom, 69);
  EXPECT_EQ(gCleared[0].colour, TEXT_LIST_CURRENT);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(gCleared[i].top, int32_t(50 + 20 * i)) << i;
    EXPECT_EQ(gCleared[i].colour, TEXT_LIST_PAST_END) << "past the last line holding characters";
  }

  // Without bit 23 the current row is not lit; during a search (modes 2, 3) its characters keep
  // their colours; without bit 22 the display's own text is drawn instead.
  draw(TD_DRAW_TEXT_LIST);
  EXPECT_EQ(gCleared.size(), 3u);
  for (uint8_t mode : {2, 3}) {
    list.rec.inputMode = mode;
    EXPECT_EQ(draw(TD_DRAW_TEXT_LIST | TD_DRAW_CURRENT_ROW).at(2).colour, 0x0300) << int(mode);
  }
  list.rec.inputMode = 0;
  EXPECT_TRUE(draw(0).empty()) << "the display's own text is not read yet";

  // The view from the second line: two rows hold lines, four are past the end.
  list.rec.topIndex = 1, list.rec.topLine = list.Line(1);
  d = draw(TD_DRAW_TEXT_LIST | TD_DRAW_CURRENT_ROW);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].y, 30);
  EXPECT_EQ(gCleared.size(), 5u);
  // The first shown column and the selection on the current line (drawn inverted).
  list.rec.topIndex = 0, list.rec.topLine = list.Line(0);
  list.rec.firstCol = 1, list.rec.selStart = 0, list.rec.selEnd = 1;
  d = draw(TD_DRAW_TEXT_LIST | TD_DRAW_CURRENT_ROW);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].text, u"b");
  EXPECT_EQ(d[1].text, u"d");
  list.rec.firstCol = 0;
  d = draw(TD_DRAW_TEXT_LIST | TD_DRAW_CURRENT_ROW);
  EXPECT_EQ(d.at(2).colour, TEXT_LIST_CURRENT) << "a selected character in the row's colour";
  EXPECT_EQ(d.at(3).colour, 0x001F);
  EXPECT_EQ(d.at(0).colour, 0x0100) << "the selection holds on the current line only";
}

TEST_F(TextObjects, TextListLinesStopPastTheRightEdge) {
  // 30 characters of 6 pixels from x 10: those starting up to the right edge (109) are drawn,
  // the edge moved by the list's overflow width; the margin shifts them all.
  FakeTextList list({std::u16string(30, u'x')});
  Display(0, 0, 8);
  Disp().textList = &list.rec;
  struct Row {
    uint8_t overflow, margin;
    size_t drawn;
  } rows[] = {{0, 0, 17}, {12, 0, 19}, {0, 4, 16}, {0, 10, 15}};
  int32_t firstX = 0;
  for (const Row& r : rows) {
    list.rec.overflow = r.overflow, list.rec.margin = r.margin;
    gDrawn.clear();
    const int32_t box[4] = {10, 10, 109, 29};
    DrawTextListLines(cfg_, &Disp(), list.Line(0), 0, 0, 0xFFFF, 1, box, TD_DRAW_TEXT_LIST);
    ASSERT_EQ(gDrawn.size(), r.drawn) << int(r.overflow) << " " << int(r.margin);
    EXPECT_EQ(gDrawn[0].colour, 0xFFFF) << "the given text colour";
    if (r.margin == 0) firstX = gDrawn[0].x;
    else EXPECT_EQ(gDrawn[0].x - firstX, r.margin);
  }
  EXPECT_TRUE(gCleared.empty()) << "no clearing without the clear flag";
  gDrawn.clear();
  DrawTextListLines(cfg_, &Disp(), nullptr, 0x1234, 1, 0, 0, std::array<int32_t, 4>{10, 30, 109, 49}.data(), 0);
  ASSERT_EQ(gCleared.size(), 1u);
  EXPECT_EQ(gCleared[0].colour, 0x1234);
  EXPECT_TRUE(gDrawn.empty());
}

}  // namespace
