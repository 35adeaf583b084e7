// Link, sub-link, language and model queries over projects opened from real files.
#include "project_fixture.h"

namespace {

class LinksTest : public ProjectTest {
 protected:
  void OpenSample(uint8_t type = 255) {
    project_ = SampleProject(type);
    ASSERT_EQ(Open(Write(project_)), 0);
  }
  std::vector<plat::MessageBoxRecord> Boxes() { return plat::TakeRecordedMessageBoxes(); }
  kq3w::Project project_;
};

// Each LinkPara item by medium: the sample's serial link 0 holds 100 + n in word n, its
// Ethernet link 1 holds 200 + n, the address 192.168.0.100 in words 0-1, and item 3 in the
// LinkRec (4711).
struct ItemCase {
  // value is what knGetLinkPara gives and original what knGetOriginalLinkPara gives; they differ
  // only for item 3 of link 1, 4711 against 204. settable false means a set changes nothing and
  // does not count as a modification.
  int link, item, value, original;
  bool settable;
};
// On the Ethernet link the items from 1 up sit one word further on, because the address takes
// words 0 and 1: item 7 is word 8, hence 208. Serial item 10 is word 13, hence 113, and has no
// Ethernet counterpart.
const ItemCase kItems[] = {
    {0, 0, 100, 100, true},   {0, 1, 101, 101, true},   {0, 2, 102, 102, true},   {0, 3, 103, 103, true},
    {0, 4, 104, 104, true},   {0, 9, 109, 109, true},   {0, 10, 113, 113, true},  {0, 11, -1, -1, false},
    {0, 255, 0x1234, 0x1234, false},
    {1, 0, int(0xC0A80064u), int(0xC0A80064u), true}, {1, 1, 202, 202, true}, {1, 2, 203, 203, true},
    {1, 3, 4711, 204, true},  {1, 4, 205, 205, true},   {1, 7, 208, 208, true},   {1, 9, 210, 210, true},
    {1, 10, -1, -1, false},   {1, 255, 0x5678, 0x5678, false}, {1, -1, -1, -1, false},
};

TEST_F(LinksTest, ItemsByMediumSetModifiedAndReset) {
  OpenSample();
  for (const ItemCase& c : kItems) {
    SCOPED_TRACE("link " + std::to_string(c.link) + " item " + std::to_string(c.item));
    EXPECT_EQ(knGetLinkPara(c.link, c.item), c.value);
    EXPECT_EQ(knGetOriginalLinkPara(c.link, c.item), c.original);
    const int v = c.item == 0 && c.link == 1 ? 0x0A000001 : 0x2A5A;
    knSetLinkPara(c.link, c.item, v);
    EXPECT_EQ(knGetLinkPara(c.link, c.item), c.settable ? v : c.value);
    EXPECT_EQ(knGetOriginalLinkPara(c.link, c.item), c.original);
    EXPECT_EQ(knIsLinkParaModified(c.link, -1), c.settable ? 1 : 0);
    EXPECT_EQ(knIsLinkParaModified(-1, -1), c.settable ? 1 : 0);
    EXPECT_EQ(knIsLinkParaModified(1 - c.link, -1), 0);
    // Restoring after each case keeps the next one from seeing this change. Link 1 item 3 must
    // come back as 4711, the LinkRec value, not as the original 204.
    knResetLinkPara(c.link, -1);
    EXPECT_EQ(knGetLinkPara(c.link, c.item), c.value);
    EXPECT_EQ(knIsLinkParaModified(-1, -1), 0);
  }
  EXPECT_EQ(knGetLinkPara(2, 0), -1);
  EXPECT_EQ(knGetOriginalLinkPara(-1, 0), -1);
}

TEST_F(LinksTest, PortsAndEnableWords) {
  OpenSample();
  EXPECT_EQ(knGetLinkPort(0), 100);
  EXPECT_EQ(knGetLinkPort(1), 202);
  EXPECT_EQ(knSetLinkPort(0, 7), 0);
  EXPECT_EQ(knGetLinkPort(0), 7);
  EXPECT_EQ(knIsLinkParaModified(0, -1), 1);
  knResetLinkPara(0, -1);
  EXPECT_EQ(knIsLinkParaModified(0, -1), 0);
  // On the Ethernet link the call returns 1 and leaves the port as it was.
  EXPECT_EQ(knSetLinkPort(1, 9), 1);
  EXPECT_EQ(knGetLinkPort(1), 202);
  EXPECT_EQ(knIsUseDefaultPort(0), 0);
  EXPECT_EQ(knIsUseDefaultPort(1), 0);
  knSetLinkPara(1, 2, 204);  // word 3 now equals word 4
  EXPECT_EQ(knIsUseDefaultPort(1), 1);

  // Ethernet: word 8, any sub-link; serial: word 13, only for the whole link.
  knEnableLink(1, 3, 0);
  EXPECT_EQ(knGetLinkPara(1, 7), 0);
  EXPECT_EQ(knIsLinkEnabled(1, 3), 0);
  knEnableLink(0, -1, 3);
  EXPECT_EQ(knGetLinkPara(0, 10), 3);
  EXPECT_EQ(knIsLinkEnabled(0, -1), 1);
  // Checked here so that the two boxes below can only come from the calls with sub-link 0.
  EXPECT_TRUE(Boxes().empty());
  // A sub-link number on the serial link raises a box and the write is dropped: item 10 still
  // reads 3.
  knEnableLink(0, 0, 0);
  EXPECT_EQ(knIsLinkEnabled(0, 0), 0);
  EXPECT_EQ(knGetLinkPara(0, 10), 3);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"iSubLink >= 0");
  EXPECT_EQ(boxes[0].caption, u"knEnableLink");
  EXPECT_EQ(boxes[0].flags, plat::MB_ICONSTOP);
  EXPECT_EQ(boxes[1].caption, u"knIsLinkEnabled");
}

TEST_F(LinksTest, SubLinkItemsFromTheTableOrTheEnableBits) {
  OpenSample();
  // Indexed by item number. Item 11 lies past the last item and gives -1; 70000 does not fit in 16
  // bits, so it shows that item 6 is read at full width.
  const int item0[] = {7, -1, 1, 0, 9, -5, 70000, 1, 2, 3, 4, -1};
  for (int item = 0; item < 12; ++item) {
    EXPECT_EQ(knGetSubLinkPara(0, 0, item), item0[item]) << item;
    EXPECT_EQ(knGetOriginalSubLinkPara(0, 0, item), item0[item]) << item;
  }
  EXPECT_EQ(knGetSubLinkPara(0, 2, 0), -1);
  EXPECT_EQ(knGetSubLinkPara(1, 0, 0), -1);
  EXPECT_EQ(knGetSubLinkPara(0, -1, 0), -1);

  // Sub-link records compare and reset per link, per record and as a whole.
  knSetSubLinkPara(0, 1, 7, 99);
  knSetSubLinkPara(0, 1, 5, 99);  // not settable
  EXPECT_EQ(knGetSubLinkPara(0, 1, 7), 99);
  EXPECT_EQ(knGetSubLinkPara(0, 1, 5), 5);
  EXPECT_EQ(knGetOriginalSubLinkPara(0, 1, 7), 5);
  EXPECT_EQ(knIsLinkParaModified(0, 0), 0);
  EXPECT_EQ(knIsLinkParaModified(0, 1), 1);
  EXPECT_EQ(knIsLinkParaModified(0, -1), 1);
  EXPECT_EQ(knIsLinkParaModified(1, -1), 0);
  EXPECT_EQ(knIsLinkParaModified(-1, -1), 1);
  // A single sub-link cannot be reset: the call shows a box and the 99 stays until the whole link
  // is reset.
  knResetLinkPara(0, 1);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"iSubLink != -1");
  EXPECT_EQ(boxes[0].caption, u"knResetLinkPara");
  EXPECT_EQ(knGetSubLinkPara(0, 1, 7), 99);
  knResetLinkPara(0, -1);
  EXPECT_EQ(knGetSubLinkPara(0, 1, 7), 5);
  EXPECT_EQ(knIsLinkParaModified(-1, -1), 0);
  knSetSubLinkPara(0, 0, 10, 1);
  knResetLinkPara(-1, -1);
  EXPECT_EQ(knGetSubLinkPara(0, 0, 10), 4);

  // Without the new-data flag, items 2 and 3 are bits 6 and 5 of the sub-link's byte in the
  // non-volatile enable array (LinkRec word 40 + the record's index - ModelInfo word 236).
  uint8_t nv[64] = {};
  // The kernel works on this local array, so it has to be detached again before the test ends.
  // 0x20 at index 16 is bit 5 for record 0, making item 3 read 1 and item 2 read 0.
  kernel::SetNonVolatileImage(nv, sizeof nv);
  kernel::Flags().newData = false;
  nv[16] = 0x20;
  EXPECT_EQ(knGetSubLinkPara(0, 0, 2), 0);
  EXPECT_EQ(knGetSubLinkPara(0, 0, 3), 1);
  EXPECT_EQ(knGetOriginalSubLinkPara(0, 0, 2), 1);
  knSetSubLinkPara(0, 1, 2, 1);
  EXPECT_EQ(nv[17], 0x40);
  EXPECT_EQ(knGetSubLinkPara(0, 1, 2), 1);
  knResetLinkPara(0, -1);  // the bits follow the restored record bytes
  // Record 0 holds item 2 = 1 and item 3 = 0, giving bit 6 or 0x40; record 1 holds the reverse,
  // giving bit 5 or 0x20.
  EXPECT_EQ(nv[16], 0x40);
  EXPECT_EQ(nv[17], 0x20);
  kernel::Flags().newData = true;
  EXPECT_EQ(knGetSubLinkPara(0, 0, 3), 0);
  kernel::SetNonVolatileImage(nullptr, 0);
}

TEST_F(LinksTest, TextsTakeTheCallersCapacity) {
  OpenSample();
  char16_t buf[16];
  std::fill(std::begin(buf), std::end(buf), u'#');
  // The return value is the full length, 8, even when the capacity of 4 leaves room for only three
  // characters and the terminator.
  EXPECT_EQ(knGetLinkName(0, buf, 4), 8);
  EXPECT_EQ(std::u16string(buf), u"Lin");
  EXPECT_EQ(knGetLinkName(0, nullptr, 0), 8);
  // With capacity 0 not even a terminator is written, which the mark shows.
  buf[0] = u'#';
  EXPECT_EQ(knGetLinkName(0, buf, 0), 8);
  EXPECT_EQ(buf[0], u'#');
  // A bad link number gives -1 and leaves an empty string in the buffer.
  EXPECT_EQ(knGetLinkName(5, buf, 16), -1);
  EXPECT_EQ(buf[0], 0);

  EXPECT_EQ(knGetLinkType(0, buf, 16), 44);
  EXPECT_EQ(std::u16string(buf), u"Indirect Link v");
  EXPECT_EQ(knGetLinkType(1, buf, 16), 22);
  EXPECT_EQ(std::u16string(buf), u"Direct Link (Et");
  EXPECT_EQ(knGetSubLinkName(0, 0, 1, buf, 16), 7);
  EXPECT_EQ(std::u16string(buf), u"Alias A");
  EXPECT_EQ(knGetSubLinkName(0, 1, 0, buf, 4), 9);
  EXPECT_EQ(std::u16string(buf), u"Sta");
  EXPECT_EQ(knGetSubLinkName(0, 0, -1, buf, 16), -1);
  EXPECT_EQ(knGetLanguageName(1, buf, 16), 8);
  EXPECT_EQ(std::u16string(buf), u"Fran\u00e7ais");
  EXPECT_EQ(knGetLanguageName(3, buf, 16), -1);
  // Here the result is 1 for success, not a length, even when the name is cut.
  EXPECT_EQ(knGetModelName(buf, 4), 1);
  EXPECT_EQ(std::u16string(buf), u"Pan");

  kq3w::Project p = SampleProject(1);
  p.links[0].type = 13;
  ASSERT_EQ(Open(Write(p)), 0);
  EXPECT_EQ(knGetLinkType(0, buf, 16), 7);
  EXPECT_EQ(std::u16string(buf), u"Unknown");
  EXPECT_EQ(knGetLanguageName(0, buf, 16), -1);  // the panel types keep no language table
  EXPECT_EQ(knGetLinkPara(0, 255), -1);
}

TEST_F(LinksTest, ModelQueriesAndFolders) {
  EXPECT_EQ(knGetModelId(), 0);
  EXPECT_EQ(knGetModelInfoPtr(), nullptr);
  EXPECT_EQ(knIsWindowsSystem(), 0);
  EXPECT_EQ(knGetTotalLanguages(), 0);

  // The third row's size works out as 640 + 2 x 1 = 642 and 480 + 2 x 1 + 24 = 506. In these rows
  // switchable follows bit 1 of attr.
  struct Case {
    uint8_t type;
    uint32_t attr, keypad, id;
    int wndMode, w, h, windows, switchable, softKeypad, ql043;
  } cases[] = {
      {255, 0x3, 4, 175, -1, 640, 480, 1, 1, 1, 1},
      {5, 0x0, 4, 12, -1, 640, 480, 1, 0, 0, 0},
      {1, 0x1, 3, 216, -1, 642, 506, 0, 0, 0, 1},  // the window layer: 1-pixel frames, 24-pixel caption
      {1, 0x2, 4, 1, 0, 640, 480, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    kq3w::Project p = SampleProject(c.type);
    p.attrWord = c.attr;
    p.model.keypadType = c.keypad;
    p.model.id = c.id;
    ASSERT_EQ(Open(Write(p)), 0);
    int w = 0, h = 0;
    EXPECT_EQ(knGetWndSize(c.wndMode, &w, &h), c.wndMode);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(knIsWindowsSystem(), c.windows);
    EXPECT_EQ(knDisplayOrientationSwitchable(), c.switchable);
    EXPECT_EQ(knQlNeedsSoftKeypad(), c.softKeypad);
    EXPECT_EQ(knQlNeedsSoftKeypad4QL043WKP(), c.ql043);
  }

  EXPECT_EQ(knGetCurrentLanguage(), 0);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The language 0 is assumed.");
  EXPECT_EQ(boxes[0].caption, u"knGetCurrentLanguage()");

  char16_t buf[512];
  // The project's folder, its leading separator not doubled.
  ASSERT_GT(knGetDefaultFolder(buf, 512), 0);
  EXPECT_EQ(U8(buf), PathOf(""));
  EXPECT_EQ(knGetUserPath(buf, 512), static_cast<int>(programFolder_.size()));
  EXPECT_EQ(U8(buf), programFolder_);
  EXPECT_EQ(knSetDefaultFolder(nullptr), 0);
  EXPECT_EQ(knSetDefaultFolder(u"\\SDMemory\\Data\\"), 1);
  EXPECT_EQ(knGetDefaultFolder(buf, 512), 15);
  // Returns the position after the terminator: 15 characters and one null make 16.
  EXPECT_EQ(knCopyDefaultFolder(buf, 512), buf + 16);
  EXPECT_EQ(std::u16string(buf), u"\\SDMemory\\Data\\");
}

}  // namespace
