// The barcode object through its method row: what zbarimg reads of each kind once its text is
// notified, the notification results, the EAN-13 write-back into the panel's memory, the
// visibility by condition and user level, and the logo's frame.
#include <array>
#include <cstring>

#include "barcode_blob.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/special/barcode/barcode_object.h"
#include "engine/core/local_device.h"
#include "engine/special/barcode/barcode_tables.h"
#include "engine/special/barcode/linear_barcode.h"
#include "engine/special/barcode/qr_code.h"
#include "engine/special/barcode/qr_tables.h"
#include "kq3_barcode.h"
#include "kq3_qr.h"
#include "symbol_surface.h"

namespace {

using namespace symtest;

// Holds 63 characters and the terminating zero.
constexpr uint16_t kTextBuf = 64;
// At least 4000 bytes, or the full QR matrix if that is larger, so one size serves both the linear
// and the QR kinds. The configuration stores it in 16 bits.
constexpr uint16_t kModuleBuf = uint16_t(QR_MATRIX_BYTES > 4000 ? QR_MATRIX_BYTES : 4000);

// A type-87 configuration.
struct Cfg {
  std::array<uint8_t, BARCODE_CONFIG_SIZE> b{};
  Cfg(uint8_t kind, uint8_t symbology, std::array<int32_t, 4> symbol = {40, 20, 700, 300}) {
    Put16(0, OBJ_BARCODE);
    // Both rectangles of the configuration get the same symbol frame.
    for (int i = 0; i < 4; ++i) Put32(4 + 4 * i, symbol[i]), Put32(20 + 4 * i, symbol[i]);
    Put16(40, kTextBuf);
    Put16(42, kModuleBuf);
    b[44] = 120;
    b[46] = kind;
    b[47] = symbology;
  }
  void Put16(size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
  void Put32(size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
  const uint8_t* data() const { return b.data(); }
};

class BarcodeObject : public SymbolSurface {
 protected:
  void SetUp() override {
    SymbolSurface::SetUp();
    // Built once and kept static, so the bytes outlive each fixture while the tables split from
    // them are in use.
    static const std::vector<uint8_t> linear = kq3w::BuildBarcodeBlob();
    static const std::vector<uint8_t> qr = kq3w::BuildQrBlob();
    SplitBarcodeTables(kq3::LeView(linear.data(), linear.size()), 0);
    SplitQrTables(kq3::LeView(qr.data(), qr.size()), 0);
    ResetObjMethodTable();
    RegisterBarcodeObject();
    PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(words_.data());
    PtrTable.slot[PPT_LAST_WORD_AREA0] = words_.size() - 1;
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    rec_ = ScrRec{};
    rec_.devAddrDescs = descs_[0].data();
    rec_.condRecs = conds_[0].data();
    SetCurScrRec(&rec_);
    NewState();
  }
  void TearDown() override {
    SetCurScrRec(nullptr);
    PtrTable.slot[PPT_WORD_AREA0] = 0;
    BindSysArea(nullptr, 0);
    SetEanWriteBack(nullptr);
    ResetObjMethodTable();
    SplitBarcodeTables(kq3::LeView(), 0);
    SplitQrTables(kq3::LeView(), 0);
    SymbolSurface::TearDown();
  }
  uint8_t* NewState() {
    // Filled with 0xA5 instead of zeros, so a field that ObjInit forgets to set does not pass for
    // an empty one.
    state_.assign(BarcodeStateBytes(kTextBuf, kModuleBuf), 0xA5);
    return state_.data();
  }
  BarcodeState& St() { return *reinterpret_cast<BarcodeState*>(state_.data()); }
  ObjEntry Entry(const Cfg& c) { return ObjEntry{OBJ_BARCODE, 0, c.data(), state_.data(), 0, 0}; }
  // Event 1 delivers the text; the other events are passed explicitly. The call goes through the
  // method table, so the object must be registered.
  int32_t Notify(const Cfg& c, const std::string& text, uint32_t event = 1) {
    return ObjNotify(OBJ_BARCODE, c.data(), state_.data(), event, text.data(), uint32_t(text.size()));
  }
  Decoded DrawAndDecode(const Cfg& c) {
    BeginDraw();
    ObjDraw(Entry(c), 1);
    return Decode(Frame());
  }
  // The text device of descriptor 0: word area 0 from word 10, 7 words.
  void TextDevice(uint8_t access, uint16_t count = 7, uint8_t action = 0) {
    uint8_t* d = descs_[0].data();
    std::memset(d, 0, dad::kSize);
    d[dad::kAccess] = access;
    dad::SetU16(d, dad::kDevType, LDT_WORD0);
    dad::SetU32(d, dad::kAddress, 10);
    dad::SetU16(d, dad::kCount, count);
    d[dad::kAction] = action;
  }
  // 14 bytes are the 13 digits of an EAN-13 text and its terminating zero, in words 10 to 16.
  std::string DeviceText(size_t bytes = 14) const {
    return std::string(reinterpret_cast<const char*>(words_.data() + 10), bytes);
  }

  std::array<uint16_t, 64> words_{};
  std::array<uint16_t, 1600> sys_{};
  std::array<std::array<uint8_t, dad::kSize>, 2> descs_{};
  std::array<std::array<uint8_t, 8>, 3> conds_{};
  ScrRec rec_{};
  std::vector<uint8_t> state_;
};

TEST_F(BarcodeObject, EachKindDecodesToItsDeviceText) {
  struct Case {
    const char* name;
    uint8_t kind, symbology;
    std::string text, symbologyName, decoded;
  } cases[] = {
      {"Code 39", BARCODE_KIND_LINEAR, BARCODE_CODE39, "TAVREL-42", "CODE-39", "TAVREL-42"},
      {"EAN-13", BARCODE_KIND_LINEAR, BARCODE_EAN13, "4006381333931", "EAN-13", "4006381333931"},
      {"Code 128", BARCODE_KIND_LINEAR, BARCODE_CODE128, "Lot 4711/b", "CODE-128", "Lot 4711/b"},
      {"QR, 8-bit text", BARCODE_KIND_QR, 0, "https://example.com/panel?id=7", "QR-Code", "https://example.com/panel?id=7"},
      {"QR, 16-bit text", BARCODE_KIND_QR, 1, std::string("P\0u\0m\0p\0", 8), "QR-Code", "Pump"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // For a QR symbol the second number selects the text width: with 1, the eight bytes of the
    // last case are read as four 16-bit characters and decode to Pump.
    const Cfg c(k.kind, k.symbology);
    ObjInit(Entry(c));
    // The state buffer is reused between cases, so this also shows that ObjInit puts the object
    // back to waiting.
    ASSERT_EQ(St().awaitingText, 1);
    // Before its first text only the label would be drawn: the screen stays white.
    BeginDraw();
    ObjDraw(Entry(c), 1);
    EXPECT_TRUE(Calls().empty());
    (void)Frame();
    EXPECT_EQ(Notify(c, k.text), 2);
    const Decoded d = DrawAndDecode(c);
    EXPECT_EQ(d.symbology, k.symbologyName);
    EXPECT_EQ(d.raw, k.decoded);
  }
  // Another kind: the placeholder.
  const Cfg other(2, 0);
  ObjInit(Entry(other));
  EXPECT_EQ(Notify(other, "X"), 2);
  BeginDraw();
  ObjDraw(Entry(other), 1);
  (void)Frame();
  EXPECT_FALSE(Calls().empty()) << "the question mark";
  EXPECT_EQ(HasObjMethod(OBJM_TOUCH_DOWN, OBJ_BARCODE), 1);
}

TEST_F(BarcodeObject, NotificationsRedrawOnlyForANewText) {
  const Cfg c(BARCODE_KIND_LINEAR, BARCODE_CODE128);
  ObjInit(Entry(c));
  EXPECT_EQ(Notify(c, "12345"), 2);
  EXPECT_EQ(Notify(c, "12345"), 0) << "the same text";
  BeginDraw();
  ObjDraw(Entry(c), 0);
  (void)Frame();
  // Drawing is what encodes the text; the count stays until a new text sets it back to 0, which
  // forces a new encoding at the next draw.
  const uint32_t encoded = St().moduleCount;
  EXPECT_GT(encoded, 0u);
  EXPECT_EQ(Notify(c, "12345"), 0);
  EXPECT_EQ(St().moduleCount, encoded) << "kept: no second encoding";
  EXPECT_EQ(Notify(c, "54321"), 2) << "a different text of the same length";
  EXPECT_EQ(St().moduleCount, 0u);
  EXPECT_EQ(Notify(c, "123"), 2) << "a shorter text that begins the same";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(St().Text())), "123");
  EXPECT_EQ(DrawAndDecode(c).raw, "123");
  // A device longer than the buffer is cut and stays terminated.
  const std::string longer(200, '7');
  EXPECT_EQ(Notify(c, longer), 2);
  // Of 200 characters 63 remain, the last byte of the buffer being the terminator.
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(St().Text())), size_t(kTextBuf - 1));
  for (uint32_t event : {0u, 2u, 6u, 101u}) EXPECT_EQ(Notify(c, "9", event), 0) << event;
}

TEST_F(BarcodeObject, Ean13TextIsStoredBackIntoItsDevice) {
  const Cfg c(BARCODE_KIND_LINEAR, BARCODE_EAN13);
  struct Case {
    const char* name;
    uint8_t access;
    uint16_t count;
    uint8_t action;
    std::string before, after;
  } cases[] = {
      {"write only: the completed text", dad::ACCESS_WRITE, 7, 0, "", std::string("1230000000000\0", 14)},
      {"read first and action 8: the first byte's bit 0 inverted", dad::ACCESS_READ | dad::ACCESS_WRITE, 7, 8,
       std::string("5555555555555\0", 14), std::string("4555555555555\0", 14)},
      {"read first, another action: written as read", dad::ACCESS_READ | dad::ACCESS_WRITE, 7, 3,
       std::string("5555555555555\0", 14), std::string("5555555555555\0", 14)},
  };
  // In the first case 123 is filled with zeros to 12 digits; the weighted sum 1 + 2*3 + 3 = 10
  // gives check digit 0, hence 1230000000000. With action 8 the first byte read, 5 or 0x35,
  // becomes 0x34, which is 4. The other action writes back what it read.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    words_.fill(0);
    std::memcpy(words_.data() + 10, k.before.data(), k.before.size());
    TextDevice(k.access, k.count, k.action);
    NewState();
    ObjInit(Entry(c));
    EXPECT_EQ(Notify(c, "123"), 2);
    BeginDraw();
    ObjDraw(Entry(c), 0);
    (void)Frame();
    // Compared after the draw, since the stored text is the completed one and not the 123 that was
    // notified.
    EXPECT_EQ(DeviceText(), k.after);
  }
  // The device's text notified back draws the same symbol.
  words_.fill(0);
  TextDevice(dad::ACCESS_WRITE);
  ObjInit(Entry(c));
  Notify(c, "123");
  const std::string first = DrawAndDecode(c).raw;
  EXPECT_EQ(first, "1230000000000");
  // The stored text differs from 123, so it counts as new and asks for a redraw, yet it encodes to
  // the same symbol. The write-back therefore does not change what is shown.
  EXPECT_EQ(Notify(c, DeviceText(13)), 2);
  EXPECT_EQ(DrawAndDecode(c).raw, first);
  // A count above 14 bytes reads no further than the text: the words behind stay.
  words_.fill(0x3131);
  // Twenty words would reach from word 10 to word 29, but the 14 bytes of text end with word 16,
  // so word 17 is the first that must stay.
  TextDevice(dad::ACCESS_READ | dad::ACCESS_WRITE, 20, 8);
  ObjInit(Entry(c));
  Notify(c, "123");
  BeginDraw();
  ObjDraw(Entry(c), 0);
  (void)Frame();
  EXPECT_EQ(words_[17], 0x3131);
}

TEST_F(BarcodeObject, ConditionAndUserLevelShowAndHide) {
  Cfg c(BARCODE_KIND_LINEAR, BARCODE_CODE39);
  // Selects condition record 1, which is filled in below before ObjInit evaluates it.
  c.Put16(50, 1);
  conds_[1] = {0, 1, 1, 3, 1, 2, 0, 0};  // shown by value 1, security on, level 3, bit 2
  // Byte 438 is the low byte of system word 219.
  auto userLevel = [&](uint8_t level) { reinterpret_cast<uint8_t*>(sys_.data())[438] = level; };
  userLevel(1);
  NewState();
  ObjInit(Entry(c));
  EXPECT_EQ(St().visible, 0);
  // The text arrives while the object is hidden and must be kept, because ABC is decoded later
  // without being sent again.
  Notify(c, "ABC");
  BeginDraw();
  ObjDraw(Entry(c), 1);
  (void)Frame();
  EXPECT_TRUE(Calls().empty()) << "hidden: nothing drawn";
  EXPECT_EQ(Notify(c, "", 100), 0) << "still below";
  userLevel(3);
  // The level now meets the required 3 and the object appears, which gives 4. Repeating the event
  // at the same level gives 0.
  EXPECT_EQ(Notify(c, "", 100), 4);
  EXPECT_EQ(DrawAndDecode(c).raw, "ABC");
  EXPECT_EQ(Notify(c, "", 100), 0);
  // The condition bit: bit 2 of the data against the value 1.
  EXPECT_EQ(Notify(c, std::string(1, '\x00'), 5), 3);
  // 0x04 has bit 2 set, so the tested bit is 1, matches the record's value and shows the object;
  // 0x00 hid it with result 3. Once the bit test is off, the whole byte is compared: 4 is not 1
  // and hides it, 1 shows it.
  EXPECT_EQ(Notify(c, std::string(1, '\x04'), 5), 4);
  conds_[1][4] = 0;  // no bit test: the first byte itself
  EXPECT_EQ(Notify(c, std::string(1, '\x04'), 5), 3);
  EXPECT_EQ(Notify(c, std::string(1, '\x01'), 5), 4);
}

TEST(BarcodeLogo, FrameRectangleAroundTheCentredPicture) {
  const struct {
    std::array<int32_t, 4> symbol;
    uint32_t w, h;
    std::array<int32_t, 4> frame;
  } cases[] = {{{40, 20, 240, 220}, 30, 30, {124, 104, 155, 135}},
               {{40, 20, 241, 221}, 31, 20, {124, 109, 156, 130}},
               {{0, 0, 100, 60}, 1, 1, {49, 29, 51, 31}}};
  // The frame lies one pixel outside the centred picture. In the first case the middle of 40 and
  // 240 is 140, a width of 30 starts at 125, so the frame runs from 124 to 124 + 30 + 1 = 155. In
  // the second case the middle, 140.5, is rounded down to 140.
  for (const auto& k : cases) {
    int32_t out[4];
    CalcBarcodeLogoRect(k.symbol.data(), k.w, k.h, out);
    EXPECT_EQ((std::array<int32_t, 4>{out[0], out[1], out[2], out[3]}), k.frame);
  }
}

}  // namespace
