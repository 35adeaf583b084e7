// Links, sub-links, languages, model queries and folders over the loaded project.
#include "kernel/links.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "kernel/project_file.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/window.h"

namespace kernel {

using kq3::LeSpan;
using kq3::LeView;

namespace {

// The "no such value" result. A 16-bit item reads as 0 to 65535 and cannot be mistaken for it, but
// a 32-bit item with all bits set also reads as -1.
constexpr int kNone = -1;

// LinkPara word of each item, by medium (-1: the medium has no such item). Ethernet item 0
// is the 32-bit address in words 0-1; its item 3 may live in the LinkRec instead.
constexpr int kItems = 11;
// Indexed by item number: item 1 is word 2, because item 0 fills words 0 and 1. Item 7 lands on
// word 8, the Ethernet enable word.
constexpr int kEthernetWord[kItems] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1};
// Items 0 to 9 are the words of the same number; item 10 jumps to word 13, the serial enable word.
constexpr int kSerialWord[kItems] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13};
// Lies outside 0..10 on purpose of the lookup: ParaItem must test for it before its range check.
constexpr int kPerLinkWordItem = 255;
constexpr int kEthernetEnableWord = 8, kSerialEnableWord = 13;
constexpr int kEthernetPortWord = 2, kSerialPortWord = 0;
constexpr int kEthernetItem3 = 3;

// Indexed by the LinkRec's type number, so the order is part of the file format: type 4 is the
// gateway text, and 13 or more gives "Unknown".
constexpr const char16_t* kLinkTypeNames[] = {
    u"Direct Link (Serial)",
    u"Direct Link (Ethernet)",
    u"Indirect Link via Multi-drop Master (Serial)",
    u"Indirect Link via Multi-drop Master (Ethernet)",
    u"Indirect Link via Gateway(Ethernet)",
    u"Communication Server (Serial)",
    u"Communication Server (Ethernet)",
    u"Indirect Link Via 2-to-1 Connection (Serial)",
    u"DataServiceCom",
    u"DataServiceEthernet",
    u"Indirect Link via N-to-1 Server (Ethernet)",
    u"Gateway Server (Serial)",
    u"Gateway Server (Ethernet)",
};

StationStatusFn g_stationStatus = nullptr;
// A view of memory owned elsewhere. While no image is set, the enable bits are skipped and the
// record bytes are used.
LeSpan g_nvImage;
std::u16string g_defaultFolder;
std::u16string g_driverFileName;  // the buffer knGetPlcDriverFileName hands out

const Project& P() { return CurrentProject(); }

// Returns the full length even when the text was cut, so a caller can detect truncation: "abcdef"
// with cap 4 stores "abc" plus the terminator and returns 6. With a null buf or a cap of 0 it just
// measures.
int CopyText(std::u16string_view text, char16_t* buf, int cap) {
  if (buf && cap > 0) {
    const size_t n = std::min(text.size(), static_cast<size_t>(cap - 1));
    std::copy_n(text.data(), n, buf);
    buf[n] = 0;
  }
  return static_cast<int>(text.size());
}

// Leaves an empty string in buf as well, so a caller that ignores the -1 still reads terminated
// text. A name that is merely empty returns 0 instead.
int BadText(char16_t* buf, int cap) {
  CopyText({}, buf, cap);
  return kNone;
}

bool IsEthernet(const LeView& lr) { return lr.U8(kq3::link::kMedium).value_or(0) == kq3::link::kMediumEthernet; }
// Some Ethernet links keep item 3 in the LinkRec and not in LinkPara. Readers, writers, the
// comparison and the reset all ask here, so that they agree on where the value lives.
bool Item3InLinkRec(const LeView& lr) {
  return IsEthernet(lr) && (lr.U16(kq3::link::kFlags56).value_or(0) & kq3::link::kItem3FromLinkRec);
}

// A LinkRec name (checked to be terminated inside the image at knOpen).
std::u16string LinkName(int link, size_t field) {
  const LeView lr = P().LinkRec(link);
  std::u16string out;
  if (auto off = lr.U32(field)) P().View().Text(P().imageBase + *off + kq3::link::kNameTextSkip, 1024, &out);
  return out;
}

// A link number without a LinkRec gives -1, which LinkName alone could not tell from an empty
// name.
int LinkNameText(int link, size_t field, char16_t* buf, int cap) {
  if (!P().LinkRec(link).size()) return BadText(buf, cap);
  return CopyText(LinkName(link, field), buf, cap);
}

// Word numbers become byte offsets here: word 13 is bytes 26 and 27.
std::optional<uint16_t> ParaWord(const LeView& para, int word) { return para.U16(size_t(word) * 2); }

// One LinkPara item from a 44-byte block; item 3 of an Ethernet link comes from the LinkRec
// when useLinkRec says so.
int ParaItem(int link, const LeView& para, int item, bool useLinkRec) {
  const LeView lr = P().LinkRec(link);
  // The unchecked reads below rely on this test: a non-empty para is taken to be a whole 44-byte
  // block, and the highest word used is 13.
  if (!lr.size() || !para.size()) return kNone;
  if (item == kPerLinkWordItem) {
    // This item comes from a separate array with one word per link, so it is the same for the
    // current and the original block.
    auto v = LeView(P().perLinkWords.data(), P().perLinkWords.size()).U16(size_t(link) * 2);
    return v ? *v : kNone;
  }
  if (item < 0 || item >= kItems) return kNone;
  if (!IsEthernet(lr)) return *ParaWord(para, kSerialWord[item]);
  // The address is returned as a signed int, so one with its top bit set comes out negative.
  if (item == 0) return static_cast<int>(*para.U32(0));
  // The original block is read with useLinkRec false, since the LinkRec holds the current value
  // and not the saved one.
  if (item == kEthernetItem3 && useLinkRec && Item3InLinkRec(lr)) return *lr.U16(kq3::link::kItem3Alt);
  return kEthernetWord[item] < 0 ? kNone : *ParaWord(para, kEthernetWord[item]);
}

// The saved blocks lie one after another: link 2 starts at twice kSize.
LeView OrigPara(int link) {
  return LeView(P().origLinkPara.data(), P().origLinkPara.size()).Sub(size_t(link) * kq3::para::kSize,
                                                                       kq3::para::kSize);
}

// Finds the LinkPara word with the enable flag. Ethernet links ignore subLink; a serial link
// accepts only a negative one and shows a message otherwise. *word is set only when the result is
// true.
bool EnableWord(int link, int subLink, const char16_t* caption, int* word) {
  const LeView lr = P().LinkRec(link);
  if (!lr.size()) return false;
  if (IsEthernet(lr)) {
    *word = kEthernetEnableWord;
    return true;
  }
  if (subLink >= 0) {
    plat::MessageBox(nullptr, u"iSubLink >= 0", caption, plat::MB_ICONSTOP);
    return false;
  }
  *word = kSerialEnableWord;
  return true;
}

// Sub-link tables: one 32-bit list offset per link, in each list one 32-bit record offset
// per sub-link, all from the table start.
int SubLinkCount(int link) { return P().LinkRec(link).U8(kq3::link::kSubLinks).value_or(0); }

// Two lookups: the link's entry gives the list offset, and the list gives the record offset. For
// link 1, sub-link 2, with 0x40 stored at byte 4, the record offset is read from 0x40 + 8. The
// kMinSize check is what lets callers read the fixed fields without testing each one.
std::optional<size_t> RecordAt(LeView table, int link, int subLink) {
  if (subLink < 0 || subLink >= SubLinkCount(link)) return std::nullopt;
  auto list = table.U32(size_t(link) * 4);
  if (!list) return std::nullopt;
  auto rec = table.U32(size_t(*list) + size_t(subLink) * 4);
  if (!rec || !table.Has(*rec, kq3::sub::kMinSize)) return std::nullopt;
  return *rec;
}

// The bytes of records first..last of a link: up to the next record in the table, or the
// table's end after the last record of the last link with sub-links.
struct Range {
  // Half open: end is the first byte after the range.
  size_t begin = 0, end = 0;
};
// Records carry no total length here, so the end is taken from whatever record follows. This
// relies on records being stored in link and sub-link order.
std::optional<Range> RecordRange(LeView table, int link, int first, int last) {
  auto begin = RecordAt(table, link, first);
  if (!begin) return std::nullopt;
  std::optional<size_t> end;
  if (last + 1 < SubLinkCount(link)) {
    end = RecordAt(table, link, last + 1);
  } else {
    end = table.size();
    // Links without sub-links have no first record and are passed over: if link 1 has none, link
    // 0's last record ends where link 2's first one begins.
    for (int n = link + 1; n < P().links; ++n)
      if (SubLinkCount(n) > 0) {
        end = RecordAt(table, n, 0);
        break;
      }
  }
  // A table whose records are out of order gives no range instead of a reversed one.
  if (!end || *end < *begin || *end > table.size()) return std::nullopt;
  return Range{*begin, *end};
}

// Table is the working copy that the setters change, and Copy holds the original values. Offsets
// found in Table are also applied to Copy, so both must keep the same layout.
LeView Table() { return {P().subLinkTable.data(), P().subLinkTable.size()}; }
LeView Copy() { return {P().subLinkCopy.data(), P().subLinkCopy.size()}; }
bool HaveSubLinkTables() { return !P().subLinkTable.empty() && !P().subLinkCopy.empty(); }

// The sub-link's byte in the non-volatile enable-bit array, when that image is loaded.
std::optional<size_t> EnableByteAt(LeView table, int link, size_t rec) {
  // The array start is an address in the same numbering as kNvBase, so subtracting the base gives
  // the image offset: array 0x5000, index 3 and base 0x4000 give 0x1003.
  const uint32_t array = *P().LinkRec(link).U32(kq3::link::kNvEnableBits);
  const uint32_t index = *table.U16(rec + kq3::sub::kEnableIndex);
  const uint32_t base = *P().View().U32(P().modelInfo + kq3::mi::kNvBase);
  // Added in 64 bits, so a large array address plus the index cannot wrap round to a small one.
  const uint64_t at = uint64_t{array} + index;
  // The comparison with base has to come first, as the unsigned subtraction would wrap.
  if (at < base || !g_nvImage.Has(at - base, 1)) return std::nullopt;
  return at - base;
}

// Reads one item from either table. Items without a case, such as 1, give -1, as does a missing
// record.
int SubItem(LeView table, int link, int subLink, int item, bool enableBits) {
  auto rec = RecordAt(table, link, subLink);
  if (!rec) return kNone;
  const LeView r = table.From(*rec);
  switch (item) {
    case 0: return *r.U16(kq3::sub::kItem0);
    case 2:
    case 3: {
      // With a newly created data image the bits do not yet reflect the project, so items 2 and 3
      // come from the record bytes. Otherwise the non-volatile bit wins over the record byte.
      if (enableBits && !Flags().newData)
        if (auto at = EnableByteAt(table, link, *rec)) {
          const uint8_t bit = item == 2 ? kq3::sub::kEnableItem2Bit : kq3::sub::kEnableItem3Bit;
          return (*g_nvImage.U8(*at) & bit) ? 1 : 0;
        }
      // Reached also when the enable byte lies outside the image. This returns the byte as stored,
      // whereas the bit path returns 0 or 1.
      return *r.U8(item == 2 ? kq3::sub::kItem2 : kq3::sub::kItem3);
    }
    case 4: return *r.U8(kq3::sub::kItem4);
    case 5: return *r.I32(kq3::sub::kItem5);
    case 6: return *r.I32(kq3::sub::kItem6);
    case 7: return *r.U16(kq3::sub::kItem7);
    case 8: return *r.U16(kq3::sub::kItem8);
    case 9: return *r.U16(kq3::sub::kItem9);
    case 10: return *r.U16(kq3::sub::kItem10);
    default: return kNone;
  }
}

// Items 2 and 3 share one byte, so the other bits must be kept. Without a loaded image nothing
// happens.
void SetEnableBit(int link, size_t rec, uint8_t bit, bool on) {
  auto at = EnableByteAt(Table(), link, rec);
  if (!at) return;
  const uint8_t v = *g_nvImage.U8(*at);
  g_nvImage.Put<uint8_t>(*at, on ? (v | bit) : (v & ~bit));
}

// After a reset the enable bits follow the restored record bytes.
void RewriteEnableBits(int link) {
  // Must run after the record bytes are restored, because it reads them from Table. Without it
  // SubItem would go on returning the bits from before the reset.
  if (Flags().newData) return;
  for (int s = 0; s < SubLinkCount(link); ++s)
    if (auto rec = RecordAt(Table(), link, s)) {
      SetEnableBit(link, *rec, kq3::sub::kEnableItem2Bit, *Table().U8(*rec + kq3::sub::kItem2) != 0);
      SetEnableBit(link, *rec, kq3::sub::kEnableItem3Bit, *Table().U8(*rec + kq3::sub::kItem3) != 0);
    }
}

// Compares the whole block byte by byte, and then item 3 separately when it is kept in the
// LinkRec, where a block comparison would miss it.
bool LinkDiffers(int link) {
  const LeView now = P().LinkPara(link), orig = OrigPara(link);
  if (!now.size() || !orig.size()) return false;
  if (!std::equal(now.data(), now.data() + now.size(), orig.data())) return true;
  const LeView lr = P().LinkRec(link);
  return Item3InLinkRec(lr) && *lr.U16(kq3::link::kItem3Alt) != P().origItem3[link];
}

// The counterpart of LinkDiffers: whatever that compares must be restored here, or a reset link
// would still count as modified.
void RestoreLink(int link) {
  const LeSpan now = P().LinkPara(link);
  const LeView orig = OrigPara(link);
  if (!now.size() || !orig.size()) return;
  now.Bytes(0, orig.data(), orig.size());
  if (Item3InLinkRec(P().LinkRec(link)))
    P().Span().Put<uint16_t>(P().linkRecs + size_t(link) * kq3::link::kSize + kq3::link::kItem3Alt,
                             P().origItem3[link]);
}

// r comes from Table; the same offsets are used in Copy.
bool RangeDiffers(Range r) {
  return !std::equal(Table().data() + r.begin, Table().data() + r.end, Copy().data() + r.begin);
}

// Offsets of the model record and the panel attribute area (checked at knOpen).
LeView Model() { return P().View().From(P().modelInfo); }

}  // namespace

// fn points into the engine's library, so null has to be set before that library is released, as
// knCloseThread does.
void SetStationStatusCallback(StationStatusFn fn) { g_stationStatus = fn; }
void SetNonVolatileImage(uint8_t* image, size_t size) { g_nvImage = LeSpan(image, size); }
// A project path that is already rooted keeps its own leading separator (no "\\HardDisk").
void SetDefaultFolderFromProject(const std::u16string& projectFolder) {
  // "HardDisk\App" becomes "\HardDisk\App", and an empty folder becomes a lone separator.
  const bool rooted = !projectFolder.empty() && (projectFolder[0] == u'\\' || projectFolder[0] == u'/');
  g_defaultFolder = rooted ? projectFolder : u"\\" + projectFolder;
}

}  // namespace kernel

using namespace kernel;

TAVREL_EXPORT int knGetTotalLinks() { return P().links; }

TAVREL_EXPORT int knIsEthernet(int link) { return IsEthernet(P().LinkRec(link)) ? 1 : 0; }

TAVREL_EXPORT int knGetLinkName(int link, char16_t* buf, int cap) {
  return LinkNameText(link, kq3::link::kName, buf, cap);
}
TAVREL_EXPORT int knGetPlcBrandName(int link, char16_t* buf, int cap) {
  return LinkNameText(link, kq3::link::kBrand, buf, cap);
}
TAVREL_EXPORT int knGetPlcTypeName(int link, char16_t* buf, int cap) {
  return LinkNameText(link, kq3::link::kModel, buf, cap);
}

// The text lives in one shared buffer: the next call, for whichever link, overwrites it, so
// callers must copy what they want to keep.
TAVREL_EXPORT const char16_t* knGetPlcDriverFileName(int link) {
  g_driverFileName = LinkName(link, kq3::link::kDriverFile);
  return g_driverFileName.c_str();
}

TAVREL_EXPORT int knGetLinkType(int link, char16_t* buf, int cap) {
  const LeView lr = P().LinkRec(link);
  if (!lr.size()) return BadText(buf, cap);
  const uint16_t type = *lr.U16(kq3::link::kType);
  return CopyText(type < std::size(kLinkTypeNames) ? kLinkTypeNames[type] : u"Unknown", buf, cap);
}

TAVREL_EXPORT int knGetLinkPort(int link) {
  const LeView lr = P().LinkRec(link), para = P().LinkPara(link);
  if (!para.size()) return kNone;
  return *ParaWord(para, IsEthernet(lr) ? kEthernetPortWord : kSerialPortWord);
}

// Changes serial links only; for an Ethernet link the call has no effect. The link number comes
// back in either case.
TAVREL_EXPORT int knSetLinkPort(int link, int port) {
  const LeSpan para = P().LinkPara(link);
  if (para.size() && !IsEthernet(P().LinkRec(link))) para.Put<uint16_t>(kSerialPortWord * 2, uint16_t(port));
  return link;
}

TAVREL_EXPORT int knIsUseDefaultPort(int link) {
  const LeView para = P().LinkPara(link);
  if (!para.size() || !IsEthernet(P().LinkRec(link))) return 0;
  // Words 4 and 3 are items 3 and 2 in the Ethernet table above.
  return *ParaWord(para, 4) == *ParaWord(para, 3) ? 1 : 0;
}

TAVREL_EXPORT int knGetLinkPara(int link, int item) { return ParaItem(link, P().LinkPara(link), item, true); }

// Must choose the same place as ParaItem for each item, or a value written would not be read back.
// Item 255 can be read but not set here.
TAVREL_EXPORT void knSetLinkPara(int link, int item, int value) {
  const LeView lr = P().LinkRec(link);
  const LeSpan para = P().LinkPara(link);
  if (!para.size() || item < 0 || item >= kItems) return;
  if (!IsEthernet(lr)) {
    // Values are cut to 16 bits: 65537 is stored as 1.
    para.Put<uint16_t>(size_t(kSerialWord[item]) * 2, uint16_t(value));
  } else if (item == 0) {
    para.Put<uint32_t>(0, uint32_t(value));
  } else if (item == kEthernetItem3 && Item3InLinkRec(lr)) {
    P().Span().Put<uint16_t>(P().linkRecs + size_t(link) * kq3::link::kSize + kq3::link::kItem3Alt, uint16_t(value));
  } else if (kEthernetWord[item] >= 0) {
    // Item 10 has no word on Ethernet and is ignored.
    para.Put<uint16_t>(size_t(kEthernetWord[item]) * 2, uint16_t(value));
  }
}

TAVREL_EXPORT int knGetOriginalLinkPara(int link, int item) {
  // Also refuses a negative link before it is turned into an unsigned offset.
  if (P().origLinkPara.empty() || link < 0 || link >= P().links) return kNone;
  return ParaItem(link, OrigPara(link), item, false);
}

// Link -1 stands for all links. Link parameters are compared first; sub-link records are compared
// for the whole table when both numbers are -1, or for a single serial link.
TAVREL_EXPORT int knIsLinkParaModified(int link, int subLink) {
  if (P().origLinkPara.empty()) return 0;
  if (link < -1 || link >= P().links) return 0;
  const int first = link < 0 ? 0 : link, last = link < 0 ? P().links - 1 : link;
  for (int n = first; n <= last; ++n)
    if (LinkDiffers(n)) return 1;
  if (!HaveSubLinkTables()) return 0;
  if (link == -1 && subLink == -1) {
    // Limits the comparison to the bytes both tables have.
    const size_t n = std::min(Table().size(), Copy().size());
    return std::equal(Table().data(), Table().data() + n, Copy().data()) ? 0 : 1;
  }
  if (link >= 0 && !IsEthernet(P().LinkRec(link)) && SubLinkCount(link) > 0) {
    // A negative subLink selects all records of the link: with 3 sub-links that is 0 to 2.
    const int a = subLink < 0 ? 0 : subLink, b = subLink < 0 ? SubLinkCount(link) - 1 : subLink;
    if (auto r = RecordRange(Table(), link, a, b); r && RangeDiffers(*r)) return 1;
  }
  return 0;
}

// Puts the link parameters back first, then the sub-link records, and last the enable bits derived
// from those records.
TAVREL_EXPORT void knResetLinkPara(int link, int subLink) {
  if (P().origLinkPara.empty() || link < -1 || link >= P().links) return;
  const int first = link < 0 ? 0 : link, last = link < 0 ? P().links - 1 : link;
  for (int n = first; n <= last; ++n) RestoreLink(n);
  if (!HaveSubLinkTables()) return;
  uint8_t* table = CurrentProject().subLinkTable.data();
  if (link >= 0 && !IsEthernet(P().LinkRec(link))) {
    if (subLink != -1) {
      plat::MessageBox(nullptr, u"iSubLink != -1", u"knResetLinkPara", plat::MB_ICONSTOP);
      return;
    }
    // A link without sub-links asks for records 0 to -1; RecordAt finds no record 0, so nothing is
    // copied.
    if (auto r = RecordRange(Table(), link, 0, SubLinkCount(link) - 1)) {
      std::copy(Copy().data() + r->begin, Copy().data() + r->end, table + r->begin);
      RewriteEnableBits(link);
    }
  } else if (link == -1 && subLink == -1) {
    // Link -1 covers the records of Ethernet links too, which the single-link branch leaves alone.
    std::copy_n(Copy().data(), std::min(Table().size(), Copy().size()), table);
    for (int n = 0; n < P().links; ++n) RewriteEnableBits(n);
  }
}

// Replaces the whole enable word, while knIsLinkEnabled tests just bit 0: writing 1 or 3 enables
// the link, and 2 reads back as disabled.
TAVREL_EXPORT void knEnableLink(int link, int subLink, int value) {
  int word;
  if (EnableWord(link, subLink, u"knEnableLink", &word)) P().LinkPara(link).Put<uint16_t>(word * 2, uint16_t(value));
}

TAVREL_EXPORT int knIsLinkEnabled(int link, int subLink) {
  int word;
  if (!EnableWord(link, subLink, u"knIsLinkEnabled", &word)) return 0;
  return ParaWord(P().LinkPara(link), word).value_or(0) & 1;
}

// The engine's station-status callback is set at knInit; without one the status is 0.
TAVREL_EXPORT int knGetLinkStatus(int link, int, int value) {
  // The callback gets 0 as its second argument, whatever sub-link the caller named.
  return g_stationStatus ? g_stationStatus(link, 0, value) : 0;
}

TAVREL_EXPORT int knGetTotalSubLinks(int link) { return SubLinkCount(link); }

TAVREL_EXPORT int knGetSubLinkPara(int link, int subLink, int item) {
  return SubItem(Table(), link, subLink, item, true);
}

// Items 2, 3 and 7 to 10 can be set; 0, 4, 5 and 6 are read-only and are ignored here.
TAVREL_EXPORT void knSetSubLinkPara(int link, int subLink, int item, int value) {
  auto rec = RecordAt(Table(), link, subLink);
  if (!rec) return;
  const LeSpan table(CurrentProject().subLinkTable.data(), P().subLinkTable.size());
  switch (item) {
    case 2:
    case 3:
      // The record byte and the non-volatile bit are both written, since SubItem prefers the bit
      // whenever the image is in use. The byte keeps the low 8 bits of value, and the bit is set
      // for any value but 0.
      table.Put<uint8_t>(*rec + (item == 2 ? kq3::sub::kItem2 : kq3::sub::kItem3), uint8_t(value));
      if (!Flags().newData)
        SetEnableBit(link, *rec, item == 2 ? kq3::sub::kEnableItem2Bit : kq3::sub::kEnableItem3Bit, value != 0);
      break;
    case 7: table.Put<uint16_t>(*rec + kq3::sub::kItem7, uint16_t(value)); break;
    case 8: table.Put<uint16_t>(*rec + kq3::sub::kItem8, uint16_t(value)); break;
    case 9: table.Put<uint16_t>(*rec + kq3::sub::kItem9, uint16_t(value)); break;
    case 10: table.Put<uint16_t>(*rec + kq3::sub::kItem10, uint16_t(value)); break;
    default: break;
  }
}

// Passes false for enableBits because the non-volatile bits hold the current state, not the
// original one.
TAVREL_EXPORT int knGetOriginalSubLinkPara(int link, int subLink, int item) {
  return SubItem(Copy(), link, subLink, item, false);
}

TAVREL_EXPORT int knGetSubLinkName(int link, int subLink, int nameIndex, char16_t* buf, int cap) {
  auto rec = RecordAt(Table(), link, subLink);
  if (!rec || nameIndex < 0) return BadText(buf, cap);
  // Name offsets count from the record's own name table, not from the start of the sub-link table.
  const size_t names = *rec + kq3::sub::kNameTable;
  auto entry = Table().U32(names + size_t(nameIndex) * 4);
  if (!entry) return BadText(buf, cap);
  auto len = Table().U8(names + *entry);
  std::u16string text;
  // The stored length is in bytes and the text is in 16-bit units, so a length of 10 reads 5
  // units.
  if (!len || !Table().Units(names + *entry + kq3::sub::kNameEntryText, *len / 2, &text)) return BadText(buf, cap);
  return CopyText(text, buf, cap);
}

TAVREL_EXPORT int knGetTotalLanguages() {
  return P().loaded() ? P().View().U8(P().record + kq3::rec::kLanguages).value_or(0) : 0;
}

TAVREL_EXPORT int knGetLanguageName(int language, char16_t* buf, int cap) {
  const LeView table(P().languageTable.data(), P().languageTable.size());
  if (language < 0 || language >= knGetTotalLanguages()) return BadText(buf, cap);
  // One 32-bit offset per language, counted from the table start, leads to an entry with its
  // length in bytes and then the text.
  auto at = table.U32(size_t(language) * 4);
  auto len = at ? table.U8(size_t(*at) + kq3::lang::kLength) : std::nullopt;
  std::u16string text;
  if (!len || !table.Units(size_t(*at) + kq3::lang::kText, *len / 2, &text)) return BadText(buf, cap);
  return CopyText(text, buf, cap);
}

TAVREL_EXPORT int knGetCurrentLanguage() {
  plat::MessageBox(nullptr, u"The language 0 is assumed.", u"knGetCurrentLanguage()", plat::MB_ICONEXCLAMATION);
  return 0;
}

TAVREL_EXPORT int knGetModelId() {
  return P().loaded() ? static_cast<int>(*Model().U32(kq3::mi::kModelId)) : 0;
}

// Points into the loaded project image, so it must not be used after knDeleteAll has freed the
// project.
TAVREL_EXPORT const void* knGetModelInfoPtr() { return P().loaded() ? P().At(P().modelInfo) : nullptr; }

TAVREL_EXPORT int knGetModelName(char16_t* buf, int cap) {
  std::u16string name;
  if (P().loaded()) {
    Model().Units(kq3::mi::kName, kq3::mi::kNameUnits, &name);
    // The name field has a fixed width. find returns npos when there is no terminator, and min
    // then keeps the full width.
    name.resize(std::min(name.find(u'\0'), name.size()));
  }
  CopyText(name, buf, cap);
  // Returns 1 even when no project is loaded and the name is empty, unlike the other text queries,
  // which return a length.
  return 1;
}

TAVREL_EXPORT int knIsWindowsSystem() { return P().windowsSystem() ? 1 : 0; }

TAVREL_EXPORT int knDisplayOrientationSwitchable() {
  return P().loaded() && (P().attrWord() & kq3::attr::kOrientationSwitchable) ? 1 : 0;
}

TAVREL_EXPORT int knQlNeedsSoftKeypad() {
  if (!P().loaded()) return 0;
  return *Model().U32(kq3::mi::kKeypadType) == kq3::mi::kKeypadTranslated &&
                 (P().attrWord() & kq3::attr::kSoftKeypad)
             ? 1
             : 0;
}

TAVREL_EXPORT int knQlNeedsSoftKeypad4QL043WKP() {
  const int id = knGetModelId();
  return id == 175 || id == 216 ? 1 : 0;
}

// Gives the project's panel size. A negative mode on a panel type adds the window frame and
// caption: 640 wide with a 3-pixel frame gives 646. Without a project, *width and *height stay
// untouched.
TAVREL_EXPORT int knGetWndSize(int mode, int* width, int* height) {
  if (!P().loaded()) return mode;
  int w = *Model().I32(kq3::mi::kWidth), h = *Model().I32(kq3::mi::kHeight);
  if (mode < 0 && !P().windowsSystem()) {
    w += 2 * plat::GetSystemMetrics(plat::SM_CXDLGFRAME);
    h += 2 * plat::GetSystemMetrics(plat::SM_CYDLGFRAME) + plat::GetSystemMetrics(plat::SM_CYCAPTION);
  }
  if (width) *width = w;
  if (height) *height = h;
  return mode;
}

TAVREL_EXPORT int knGetQDVersion(char16_t* buf, int cap) {
  std::string version;
  if (P().loaded()) {
    const LeView v = P().View().Sub(kq3::hdr::kSize + kq3::body::kDesignerVersion, kq3::body::kDesignerVersionLen);
    version.assign(reinterpret_cast<const char*>(v.data()), v.size());
    // Cuts the fixed-length version field at its first zero byte before it is converted.
    version.resize(std::min(version.find('\0'), version.size()));
  }
  return CopyText(plat::AnsiToUtf16(version), buf, cap);
}

TAVREL_EXPORT void knSetQuodrunPath(const char16_t* folder) {
  if (folder) ProgramFolderSetting() = folder;
}

TAVREL_EXPORT int knGetUserPath(char16_t* buf, int cap) { return CopyText(ProgramFolderSetting(), buf, cap); }

TAVREL_EXPORT int knGetDefaultFolder(char16_t* buf, int cap) { return CopyText(g_defaultFolder, buf, cap); }

int knSetDefaultFolder(const char16_t* folder) {
  if (!folder) return 0;
  g_defaultFolder = folder;
  return 1;
}

// Returns the position just after the terminator, where a caller can append more text.
char16_t* knCopyDefaultFolder(char16_t* buf, int cap) {
  if (!buf || cap <= 0) return buf;
  // CopyText returns the uncut length, so it is limited to what fits: "\App" with cap 10 gives buf
  // + 5, and with cap 3 gives buf + 3, the end of the buffer.
  const int n = std::min(CopyText(g_defaultFolder, buf, cap), cap - 1);
  return buf + n + 1;
}
