// The demo's Texts screen (37) as the renderer draws it from the built demo project: an 8-bit
// text in swapped byte order, a UTF-8 text in the project glyph font, a wrapped text, a marquee
// at a fixed tick and three text entries (one Arabic), compared with its golden picture by hash.
// First: the object conventions hide the counted-text type behind a function of its name.
#include "engine/objects/text_objects.h"
#include "engine/text/device_text.h"

#include <cstring>
#include <string>

#include "../objects_demo/demo_screen_fixture.h"
#include "engine/objects/obj_conventions.h"
#include "support/frame_hash.h"

namespace {

constexpr uint16_t kTextsScreen = 37;
constexpr int kSwapped = 0, kUtf8 = 1, kWrapped = 2, kMarquee = 3, kKeypadEntry = 4, kDialogEntry = 5, kArabicEntry = 6;

// The words the screen's open macro writes (w0:12..19 and w0:22..29).
const uint16_t kWords12[8] = {0xBFE0, 0xD8D2, 0xD5E2, 0x9CD0, 0xB8D0, 0x80D1, 0x0414, 0x0430};
const uint16_t kWords22[8] = {0xE0BF, 0xD2D8, 0xE2D5, 0xD8BC, 0xB4E0, 0xDCDE, 0xD0C1, 0xCFD4};
// An Arabic text as the Arabic keypad writes it (w0:102..111): shaped, in display order.
const uint16_t kWords102[10] = {u'1', u'2', u' ', 0xFEE1, u' ', 0xFEFC, 0xFEB3, 0, 0, 0};

class DemoTexts : public DemoScreenTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(kTextsScreen)); }
  // The demo model draws no ASCII glyph patterns: its 8-bit texts go through the code-page tables.
  void BeforeOpen() override { SetAsciiGlyphPatternQuery(NoGlyphPatterns); }
  void TearDown() override {
    SetAsciiGlyphPatternQuery(nullptr);
    DemoScreenTest::TearDown();
  }
  static int NoGlyphPatterns() { return 0; }
  void Deliver(int index, const uint16_t* words, size_t n) { Notify(index, EV_DATA, words, uint32_t(2 * n)); }
  void ExpectGolden(const std::string& name) {
    tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, name, demo_env::DrawWholeDisplay(W, H));
  }
};

TEST_F(DemoTexts, OpenedWithItsTextsAndAMarqueeTick) {
  ASSERT_EQ(base_->objCount, 7u + demo_env::kBarButtons);
  EXPECT_EQ(base_->objs[kSwapped].type, OBJ_TEXT_DISPLAY);
  EXPECT_EQ(base_->objs[kKeypadEntry].type, OBJ_TEXT_ENTRY);
  Deliver(kSwapped, kWords12, 3);
  Deliver(kUtf8, kWords12 + 3, 3);
  Deliver(kWrapped, kWords22, 8);
  Deliver(kMarquee, kWords12, 3);
  Deliver(kKeypadEntry, kWords22, 8);
  Deliver(kDialogEntry, kWords12 + 6, 2);
  Deliver(kArabicEntry, kWords102, 10);
  CountedTextBuf<32> t;
  ASSERT_TRUE(DisplayText(base_->objs[kSwapped].config, reinterpret_cast<TextDisplayState*>(base_->objs[kSwapped].state), t));
  EXPECT_EQ(std::u16string(t.view()), u"\u041f\u0440\u0438\u0432\u0435\u0442");
  ASSERT_TRUE(DisplayText(base_->objs[kUtf8].config, reinterpret_cast<TextDisplayState*>(base_->objs[kUtf8].state), t));
  EXPECT_EQ(std::u16string(t.view()), u"\u041c\u0438\u0440");
  ASSERT_TRUE(EntryText(base_->objs[kDialogEntry].config, reinterpret_cast<TextEntryState*>(base_->objs[kDialogEntry].state), t));
  EXPECT_EQ(std::u16string(t.view()), u"\u0414\u0430");
  // Twenty 100-ms ticks: the marquee has moved 80 pixels in from the right edge.
  const ObjEntry& m = base_->objs[kMarquee];
  for (int i = 0; i < 20; ++i) Tick_TextDisplay(m.config, m.state, TICK_100MS);
  EXPECT_EQ(reinterpret_cast<TextDisplayState*>(m.state)->marqueePos, 755 - 80);
  ExpectGolden("texts_opened");
}

}  // namespace
