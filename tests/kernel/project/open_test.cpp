// knOpen against files made by the project writer: the writer, the kernel and an independent
// reader agree; bad files fail with the right result and leave nothing loaded; embedded
// files stay confined to the program folder.
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "kernel/clock_input.h"
#include "project_fixture.h"
#include "support/python_output.h"

namespace {

using nlohmann::json;

// Two lowercase digits per byte with no separator, the form the reader reports bytes in: {1, 0, 2,
// 0} becomes "01000200". buf holds the two digits and the terminator.
std::string Hex(const std::vector<uint8_t>& b) {
  std::string s;
  char buf[3];
  for (uint8_t v : b) {
    std::snprintf(buf, sizeof buf, "%02x", v);
    s += buf;
  }
  return s;
}

// The independent reader in tests/kernel/project/kq3_check.py.
json PythonReading(const std::string& file, uint32_t mask) {
  return tsupport::PythonJson({KQ3_CHECK_SCRIPT, file, std::to_string(mask)});
}

std::u16string LinkText(int (*fn)(int, char16_t*, int), int link) {
  char16_t buf[256];
  const int n = fn(link, buf, 256);
  EXPECT_EQ(n, static_cast<int>(std::u16string(buf).size()));
  return buf;
}

class OpenTest : public ProjectTest {};

// One description, p, feeds both halves. The writer's file is first read by the script and
// compared with p, then opened by the kernel and compared with p and with the offsets the writer
// noted in lay. A mistake shared by writer and kernel can still show up in the script's reading.
TEST_F(OpenTest, WriterKernelAndIndependentReaderAgree) {
  for (uint8_t type : {uint8_t(255), uint8_t(5), uint8_t(3), uint8_t(4), uint8_t(1)}) {
    SCOPED_TRACE("model type " + std::to_string(type));
    const kq3w::Project p = SampleProject(type);
    kq3w::Layout lay;
    const std::string file = Write(p, "app.kq3", &lay);

    // The independent reader sees what the description says.
    const json r = PythonReading(file, p.mask);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["version"], 0x0201);
    EXPECT_EQ(r["buildStamp"], "0102030405060708090a");
    EXPECT_EQ(r["model"]["id"], p.model.id);
    EXPECT_EQ(r["model"]["name"], U8(p.model.name));
    EXPECT_EQ(r["model"]["type"], type);
    EXPECT_EQ(r["model"]["engine"], "panelrt");
    EXPECT_EQ(r["model"]["dllTask"], "mailhost");
    // Type 5 carries 0 here while the other types carry BLOCK_ID_AP. kBadFiles has the reverse
    // case, type 5 with BLOCK_ID_AP, which fails with -3.
    EXPECT_EQ(r["checkWord"], type == 5 ? 0u : kq3::BLOCK_ID_AP);
    EXPECT_EQ(r["languageCount"], p.languages.size());
    EXPECT_EQ(r["designerVersion"], "V2.15");
    EXPECT_EQ(r["usesSound"], 1);
    ASSERT_EQ(r["links"].size(), p.links.size());
    for (size_t n = 0; n < p.links.size(); ++n) {
      const json& l = r["links"][n];
      EXPECT_EQ(l["name"], U8(p.links[n].name));
      EXPECT_EQ(l["model"], U8(p.links[n].model));
      EXPECT_EQ(l["driverFile"], U8(p.links[n].driverFile));
      EXPECT_EQ(l["para"], json(p.links[n].para));
      EXPECT_EQ(l["item3Alt"], p.links[n].item3Alt);
      EXPECT_EQ(l["subLinks"], p.links[n].subLinks.size());
    }
    if (kq3::IsWindowsSystemType(type)) {
      EXPECT_EQ(r["languages"][1], U8(p.languages[1]));
      EXPECT_EQ(r["perLinkWords"], json({0x1234, 0x5678}));
      ASSERT_EQ(r["subLinkRecords"].size(), 2u);
      // The last record of the list; -70000 checks that a value is read signed and wider than 16
      // bits.
      EXPECT_EQ(r["subLinkRecords"][1], json::parse(R"([0,1,8,1,0,1,10,5,-70000,5,6,7,8,"Station B"])"));
      EXPECT_EQ(r["trailer"], "01000200");
      EXPECT_EQ(r["embedded"].size(), p.embedded.size());
      if (type == 255) {
        EXPECT_EQ(r["embedded"][1]["data"], "0001020304");
      }
    }
    if (type == 3) {
      EXPECT_EQ(r["extension"], Hex(p.extension));
    }
    if (type == 4) {
      EXPECT_EQ(r["grow"], *p.growBytes);
    }

    // The kernel reads the same.
    ASSERT_EQ(Open(file), kernel::kOpenOk);
    const kernel::Project& k = kernel::CurrentProject();
    EXPECT_EQ(knGetModelId(), static_cast<int>(p.model.id));
    char16_t name[64];
    EXPECT_EQ(knGetModelName(name, 64), 1);
    EXPECT_EQ(std::u16string(name), p.model.name);
    EXPECT_EQ(knIsWindowsSystem(), kq3::IsWindowsSystemType(type) ? 1 : 0);
    EXPECT_EQ(knGetTotalLinks(), 2);
    EXPECT_EQ(knGetTotalLanguages(), 3);
    // The kernel's offsets must match those the writer laid down, not merely lead to equal values.
    EXPECT_EQ(k.modelInfo, lay.modelInfo);
    EXPECT_EQ(k.imageBase, lay.imageBase);
    EXPECT_EQ(knGetModelInfoPtr(), k.At(lay.modelInfo));
    for (int n = 0; n < 2; ++n) {
      EXPECT_EQ(LinkText(knGetLinkName, n), p.links[n].name);
      EXPECT_EQ(LinkText(knGetPlcBrandName, n), p.links[n].brand);
      EXPECT_EQ(LinkText(knGetPlcTypeName, n), p.links[n].model);
      EXPECT_EQ(std::u16string(knGetPlcDriverFileName(n)), p.links[n].driverFile);
      EXPECT_EQ(knGetTotalSubLinks(n), static_cast<int>(p.links[n].subLinks.size()));
    }
    char16_t version[16];
    EXPECT_EQ(knGetQDVersion(version, 16), 5);
    EXPECT_EQ(std::u16string(version), u"V2.15");
    EXPECT_EQ(k.origLinkPara.size(), 2 * kq3::para::kSize);
    EXPECT_TRUE(kernel::Flags().newData);
    EXPECT_EQ(kernel::Flags().fullKeyboard, !kq3::IsWindowsSystemType(type));
    if (kq3::IsWindowsSystemType(type)) {
      char16_t lang[32];
      EXPECT_EQ(knGetLanguageName(2, lang, 32), 2);
      EXPECT_EQ(std::u16string(lang), p.languages[2]);
      EXPECT_EQ(knGetLinkPara(0, 255), 0x1234);
      EXPECT_EQ(std::vector<uint8_t>(k.trailerFlags, k.trailerFlags + 4), p.trailer->data);
      EXPECT_EQ(k.trailerKept, 5);
      // Nothing has been set yet, so the kept copy and the live table must be the same.
      EXPECT_EQ(k.subLinkCopy, k.subLinkTable);
    }
    if (type == 255) {
      std::ifstream logo(programFolder_ + "logo.bin", std::ios::binary);
      EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(logo), {}), p.embedded[1].data);
    }
    if (type == 3) {
      // The extension's data begins one more header size past the end of the body: header, nByte
      // bytes of body, then another kSize bytes.
      const size_t ext = kq3::hdr::kSize + lay.nByte + kq3::hdr::kSize;
      EXPECT_EQ(std::vector<uint8_t>(k.At(ext), k.At(ext) + p.extension.size()), p.extension);
    }
    if (type == 4) {
      // The grow word sets the image size after the header, replacing the body size, and the added
      // room reads as zero at its last byte.
      EXPECT_EQ(k.imageSize, kq3::hdr::kSize + *p.growBytes);
      EXPECT_EQ(*k.At(k.imageSize - 1), 0);
    }
  }
}

TEST_F(OpenTest, KeepsTheNamesDerivedFromThePath) {
  const std::string file = Write(SampleProject(255), "plant.kq3");
  ASSERT_EQ(Open(file), 0);
  const kernel::Project& k = kernel::CurrentProject();
  // The kept paths replace the .kq3 ending: plant.kq3 gives plant_log.txt, plant.dat and plant.bak
  // in the same folder.
  const std::string stem = PathOf("plant");
  EXPECT_EQ(U8(k.folder), root_.path() + "/");
  EXPECT_EQ(U8(k.runLogPath), stem + "_log.txt");
  EXPECT_EQ(U8(k.datPath), stem + ".dat");
  EXPECT_EQ(U8(k.bakPath), stem + ".bak");
  char16_t folder[512];
  // A rooted project folder keeps its own leading separator.
  EXPECT_EQ(knGetDefaultFolder(folder, 512), static_cast<int>(k.folder.size()));
  EXPECT_EQ(std::u16string(folder), k.folder);
}

// One case of a damaged file: a change to the written bytes and the result knOpen gives.
struct BadFile {
  const char* what;
  uint8_t modelType;
  // Gets the bytes, the offsets of the parts and the mask. Words in the record are stored XORed
  // with the mask, so a change there has to be written as value ^ mask to decode to the intended
  // value; words elsewhere are written plain.
  std::function<void(std::vector<uint8_t>&, const kq3w::Layout&, uint32_t mask)> damage;
  // -1 for a file whose structure does not hold, -3 when the check word does not decode to what
  // the model type expects.
  int result;
};

// Copied with memcpy, as the offsets need not be aligned. There is no range check: the caller must
// keep at + 4 within the vector.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// The tables of the Windows-system types start with the sub-link table's size.
size_t SubTableSize(const kq3w::Layout& l) { return l.tail; }

// Each entry damages a freshly built file. The link-count entry decodes the word at record + 48,
// sets its upper 16 bits and encodes it again, so the lower half keeps its value.
const BadFile kBadFiles[] = {
    {"shorter than the header", 255, [](auto& b, auto&, auto) { b.resize(47); }, -1},
    {"version 0x0200", 255, [](auto& b, auto&, auto) { Put16(b, kq3::hdr::kVersion, 0x0200); }, -1},
    {"block id", 255, [](auto& b, auto&, auto) { Put32(b, kq3::hdr::kId, 0x09130004); }, -1},
    {"header size", 255, [](auto& b, auto&, auto) { Put32(b, kq3::hdr::kHeaderSize, 44); }, -1},
    {"eob1", 255, [](auto& b, auto& l, auto) { Put32(b, kq3::hdr::kSize + l.nByte - 4, 0x09130005); }, -1},
    {"nByte below 4", 255, [](auto& b, auto&, auto) { Put32(b, kq3::hdr::kNByte, 3); }, -1},
    {"nByte beyond the file", 255, [](auto& b, auto&, auto) { Put32(b, kq3::hdr::kNByte, uint32_t(b.size())); }, -1},
    {"body shorter than its fixed words", 255,
     [](auto& b, auto&, auto) {
       // Shortening nByte moves the place of the end mark, so a valid one is put into the last
       // four bytes of the 1000. Otherwise the file would fail as in the eob1 case and the length
       // check would go untested.
       Put32(b, kq3::hdr::kNByte, 1000);
       Put32(b, kq3::hdr::kSize + 996, kq3::BLOCK_ID_AP);
     },
     -1},
    {"ModelInfo outside the body", 255,
     [](auto& b, auto& l, auto) { Put32(b, kq3::hdr::kSize + kq3::body::kModelInfo, uint32_t(l.nByte - 100)); }, -1},
    {"record outside the image", 255,
     [](auto& b, auto&, auto) { Put32(b, kq3::hdr::kSize + kq3::body::kRecord, 0xFFFFFFF0u); }, -1},
    {"image base outside the image", 255,
     [](auto& b, auto&, auto) { Put32(b, kq3::hdr::kSize + kq3::body::kImageBase, 0x7FFFFFFFu); }, -1},
    {"second area outside the image", 255,
     [](auto& b, auto&, auto) { Put32(b, kq3::hdr::kSize + kq3::body::kSecondArea, 0x7FFFFFFFu); }, -1},
    {"attribute area outside the image", 255,
     [](auto& b, auto& l, auto m) { Put32(b, l.record + kq3::rec::kAttrArea, uint32_t(l.nByte) ^ m); }, -1},
    {"LinkRec array outside the image", 255,
     [](auto& b, auto& l, auto m) { Put32(b, l.record + kq3::rec::kLinkRecs, 0xFFFFFF00u ^ m); }, -1},
    {"more links than the array holds", 255,
     [](auto& b, auto& l, auto m) { Put32(b, l.record + 48, ((Get32(b, l.record + 48) ^ m) | 0xFFFF0000u) ^ m); }, -1},
    {"link name outside the image", 255,
     [](auto& b, auto& l, auto) { Put32(b, l.linkRecs + kq3::link::kBrand, 0x10000000u); }, -1},
    {"link name without a terminator", 255,
     [](auto& b, auto& l, auto) {
       // The last link's driver name runs to the end of the image.
       const size_t at = l.linkNames[1][3] + 2;
       // Overwrites the terminator and what follows, up to but not including the last four bytes,
       // so the end mark stays valid and the missing terminator is the only damage.
       for (size_t i = at; i < kq3::hdr::kSize + l.nByte - 4; i += 2) Put16(b, i, 'x');
     },
     -1},
    {"LinkPara outside the image", 255,
     [](auto& b, auto& l, auto) { Put32(b, l.linkRecs + kq3::link::kSize + kq3::link::kPara, 0x00FFFFFFu); }, -1},
    {"model type 5 check word BLOCK_ID_AP", 5,
     [](auto& b, auto& l, auto m) { Put32(b, l.record + kq3::rec::kCheckWord, kq3::BLOCK_ID_AP ^ m); }, -3},
    {"check word of another mask", 255,
     [](auto& b, auto& l, auto m) { Put32(b, l.record + kq3::rec::kCheckWord, kq3::BLOCK_ID_AP ^ m ^ 1); }, -3},
    {"sub-link table beyond the file", 255,
     [](auto& b, auto& l, auto) { Put32(b, SubTableSize(l), uint32_t(b.size())); }, -1},
    {"per-link word table cut", 5, [](auto& b, auto& l, auto) { b.resize(l.tail + 4 + Get32(b, l.tail) + 3); }, -1},
    {"language table beyond the file", 5,
     [](auto& b, auto& l, auto) { Put32(b, l.tail + 4 + Get32(b, l.tail) + 2 + 2 * 2, 1u << 20); }, -1},
    {"trailer tag", 255, [](auto& b, auto& l, auto) { Put16(b, l.trailer, 0xFFFD); }, -1},
    {"trailer data beyond its room", 5, [](auto& b, auto& l, auto) { Put32(b, l.trailer + 2, 5); }, -1},
    {"trailer cut short", 255, [](auto& b, auto&, auto) { b.pop_back(); }, -1},
    {"trailer tag cut to one byte", 255, [](auto& b, auto& l, auto) { b.resize(l.trailer + 1); }, -1},
    {"embedded data beyond the file", 255,
     [](auto& b, auto& l, auto) {
       // Entry 0: sequence, name length, name with terminator, size.
       const size_t size = l.embedded + 2 + 4 + 2 * (Get32(b, l.embedded + 2) + 1);
       // For a three-character name the size lies 2 + 4 + 2 x 4 = 14 bytes into the entry. 1 << 20
       // claims a megabyte that the file does not hold.
       Put32(b, size, 1u << 20);
     },
     -1},
    {"grow word outside the body", 4,
     [](auto& b, auto&, auto) { Put32(b, kq3::hdr::kSize + kq3::body::kGrowWord, 0x00FFFFFFu); }, -1},
    {"grown image smaller than the body", 4,
     [](auto& b, auto&, auto) {
       // The fixed body word gives the position of the size, not the size itself, so this damage
       // follows it and changes the value found there, while the entry before damages the
       // position.
       const uint32_t at = Get32(b, kq3::hdr::kSize + kq3::body::kGrowWord);
       Put32(b, kq3::hdr::kSize + at, 2);
     },
     -1},
    {"grown image beyond the bound", 4,
     [](auto& b, auto&, auto) {
       const uint32_t at = Get32(b, kq3::hdr::kSize + kq3::body::kGrowWord);
       Put32(b, kq3::hdr::kSize + at, 0xF0000000u);
     },
     -1},
    {"extension beyond the file", 3, [](auto& b, auto&, auto) { Put32(b, kq3::hdr::kExtSize, 1u << 30); }, -1},
    {"eob2", 3, [](auto& b, auto&, auto) { Put32(b, b.size() - 4, kq3::BLOCK_ID_AP); }, -1},
};

TEST_F(OpenTest, BadFilesFailAndLeaveNothingLoaded) {
  const std::string good = Write(SampleProject(255), "good.kq3");
  for (const BadFile& c : kBadFiles) {
    SCOPED_TRACE(c.what);
    const kq3w::Project p = SampleProject(c.modelType);
    kq3w::Layout lay;
    std::vector<uint8_t> bytes = kq3w::BuildProject(p, &lay);
    // The same project opens before it is damaged, so the result further down is due to the damage
    // alone.
    ASSERT_EQ(Open(WriteBytes(bytes, "bad.kq3")), 0) << "the undamaged file opens";
    c.damage(bytes, lay, p.mask);
    // A good project is loaded first, so the checks below prove that the failed open cleared it
    // and not merely that nothing was there.
    ASSERT_EQ(Open(good), 0);
    EXPECT_EQ(Open(WriteBytes(bytes, "bad.kq3")), c.result);
    EXPECT_TRUE(NothingLoaded());
    EXPECT_TRUE(kernel::CurrentProject().origLinkPara.empty());
    EXPECT_TRUE(kernel::CurrentProject().subLinkTable.empty());
    EXPECT_TRUE(kernel::CurrentProject().languageTable.empty());
  }
  EXPECT_EQ(Open(PathOf("missing.kq3")), -1);
  EXPECT_EQ(knOpen(nullptr), -1);
}

TEST_F(OpenTest, ShortEmbeddedDataIsReported) {
  kq3w::Project p = SampleProject(255);
  // With the trailer gone the three data bytes are the end of the file, so the entry that claims
  // 10 runs out of bytes. A trailer would have supplied some of the rest.
  p.trailer.reset();
  p.embedded = {{u"big.bin", {1, 2, 3}, {}, 10}};
  EXPECT_EQ(Open(Write(p)), -1);
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Failed to read the binary data:\n\nbig.bin (Expected size: 10; Actual size: 3)");
  EXPECT_EQ(boxes[0].caption, u"ReadDll");
  EXPECT_EQ(boxes[0].flags, plat::MB_ICONEXCLAMATION);
  EXPECT_FALSE(fs::exists(programFolder_ + "big.bin"));
}

TEST_F(OpenTest, EmbeddedSequenceGapEndsInTheTrailer) {
  kq3w::Project p = SampleProject(255);
  p.trailer.reset();
  // The third field is the sequence number. After 0 and 1 the reader expects 2; the 3 ends the
  // list and is taken for a trailer, whose tag does not match, so the open fails.
  p.embedded = {{u"f0.txt", {'a'}, 0, {}}, {u"f1.txt", {'b'}, 1, {}}, {u"f3.txt", {'c'}, 3, {}}};
  EXPECT_EQ(Open(Write(p)), -1);
  // Files are written as the list is read, so the two that came before the gap remain although the
  // open fails.
  EXPECT_TRUE(fs::exists(programFolder_ + "f0.txt"));
  EXPECT_TRUE(fs::exists(programFolder_ + "f1.txt"));
  EXPECT_FALSE(fs::exists(programFolder_ + "f3.txt"));
  EXPECT_TRUE(NothingLoaded());
}

TEST_F(OpenTest, ProjectEndingAfterTheLanguageTableOpens) {
  kq3w::Project p = SampleProject(255);
  p.trailer.reset();
  p.embedded.clear();
  EXPECT_EQ(Open(Write(p)), 0);
  p.links.clear();
  EXPECT_EQ(Open(Write(p)), 0);
  EXPECT_TRUE(kernel::CurrentProject().origLinkPara.empty());
  EXPECT_EQ(knGetLinkPara(0, 0), -1);
}

TEST_F(OpenTest, EmbeddedFilesStayPlainAndNeverReplaceTheRuntime) {
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // open. Reading the same text back at the end shows the file was not replaced.
  std::ofstream(programFolder_ + "kernrt.so") << "the kernel";
  kq3w::Project p = SampleProject(255);
  // Names that leave the folder, name a drive, are empty or match a runtime file, in either letter
  // case. The one with a null is built with its length, 9, because the plain literal would end
  // after "nul".
  const std::u16string hostile[] = {u"../escape.txt", u"sub/escape.txt", u"..\\escape.txt", u"C:escape.txt",
                                    u"/tmp/escape.txt", u"", u"..", u"kernrt.so", u"KERNRT.DLL",
                                    u"offsim3.dll", u"Tavrel HMI Runtime.exe", u"tavrel-platform.so",
                                    std::u16string(u"nul\0x.txt", 9), u"strres.dll"};
  p.embedded.clear();
  for (const auto& name : hostile) p.embedded.push_back({name, {'x'}, {}, {}});
  p.embedded.push_back({u"good.txt", {'o', 'k'}, {}, {}});
  const std::vector<std::string> before = FilesBelow(root_.path());
  const std::string file = Write(p);
  // A refused name is passed over and does not fail the open; good.txt, last in the list, is still
  // written.
  EXPECT_EQ(Open(file), 0);
  // The full listing under the root is compared, so a file landing anywhere there is noticed.
  // Sorting puts the two additions where the listing has them.
  std::vector<std::string> expected = before;
  expected.push_back("app.kq3");
  expected.push_back("bin/good.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesBelow(root_.path()), expected);
  std::ifstream kern(programFolder_ + "kernrt.so");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kern), {}), "the kernel");
}

TEST_F(OpenTest, MaskComesFromTheSetting) {
  kq3w::Project p = SampleProject(255);
  p.mask = 0x12345678;
  const std::string file = Write(p);
  // Without the setting the check word does not decode to the expected value, hence -3 and not -1.
  EXPECT_EQ(Open(file), -3);
  // The setting takes effect at the next open, within the same process. The variable is
  // process-wide and has to be unset, or later tests would decode their files with this mask.
  setenv("TAVREL_HMI_PROJECT_MASK", "0x12345678", 1);
  EXPECT_EQ(Open(file), 0);
  EXPECT_EQ(knGetTotalLinks(), 2);
  unsetenv("TAVREL_HMI_PROJECT_MASK");
}

// The live passwords come from the data image file where the data image keeps them: the
// file's 52-byte head, the password area at (attribute word 2200 - ModelInfo word 236).
TEST_F(OpenTest, PasswordsComeFromTheDataImageOrTheProjectDefaults) {
  kq3w::Project p = SampleProject(255);
  p.nvSize = 4096;
  p.setupCode = {9, 8, 7};
  const std::string file = Write(p);
  const size_t area = p.nvPasswordArea - p.model.nvBase;  // 64, not the 16 a fixed offset assumes
  // 52 + 64 + 896 = 1012 bytes, ending exactly with the password area.
  std::vector<uint8_t> dat(52 + area + 896, 0);
  // Eight passwords of four bytes at 856 reach to 888, where one digit count per password follows.
  // The values 1000 and 4 differ from the project's defaults of 11 and 2, so the source can be
  // told apart.
  for (int i = 0; i < 8; ++i) {
    Put32(dat, 52 + area + 856 + 4 * i, 1000 + i);
    dat[52 + area + 888 + i] = 4;
  }
  // One missing byte is enough to fall back on the project's defaults, for the first password as
  // well as for the last digit count.
  struct Case {
    const char* what;
    size_t datSize;
    uint32_t firstPassword;
    uint8_t firstDigits;
  } cases[] = {{"no data image file", 0, 11, 2}, {"a data image file", dat.size(), 1000, 4},
               {"a data image file cut short", dat.size() - 1, 11, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(PathOf("app.dat"));
    if (c.datSize) WriteBytes(std::vector<uint8_t>(dat.begin(), dat.begin() + c.datSize), "app.dat");
    ASSERT_EQ(Open(file), 0);
    const kernel::PasswordSettings& pw = kernel::Passwords();
    EXPECT_TRUE(pw.nvPresent);
    EXPECT_EQ(pw.passwords, pw.ownPasswords);
    uint32_t first;
    std::memcpy(&first, pw.passwords, 4);
    EXPECT_EQ(first, c.firstPassword);
    EXPECT_EQ(pw.digits[7], c.firstDigits);
    EXPECT_EQ(pw.setupCode[1], 8);
  }
  p.nvSize = 0;
  ASSERT_EQ(Open(Write(p)), 0);
  EXPECT_FALSE(kernel::Passwords().nvPresent);
}

}  // namespace

namespace {

// The bundled demo, built by kq3-write from demo/demo.json at build time.
TEST_F(OpenTest, TheDemoProjectOpens) {
  const char* bin = std::getenv("TAVREL_BIN");
  ASSERT_NE(bin, nullptr);
  // The demo lies next to the binary folder, not in it.
  const std::string demo = std::string(bin) + "/../demo/demo.kq3";
  const json r = PythonReading(demo, kq3::kDefaultRecordMask);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["embedded"][0]["name"], "demo_readme.txt");
  ASSERT_EQ(Open(demo), 0);
  EXPECT_EQ(knGetModelId(), 101);
  EXPECT_EQ(knGetTotalLinks(), 2);
  EXPECT_EQ(knIsEthernet(1), 1);
  EXPECT_EQ(static_cast<uint32_t>(knGetLinkPara(1, 0)), 0xC0A80064u);  // 192.168.0.100
  EXPECT_EQ(knGetSubLinkPara(0, 0, 5), 1000);
  EXPECT_TRUE(fs::exists(programFolder_ + "demo_readme.txt"));
}

}  // namespace

namespace {

// The key translation follows the opened model: a keypad panel without the full keyboard
// turns F3 into key mask 4; with the attribute bit set, F3 becomes key 131.
TEST_F(OpenTest, KeyTranslationFollowsTheOpenedModel) {
  // 114 is the F3 key. On type 1 the bit 0x4 of attr decides between 4 and 114 + 17 = 131; type
  // 255 gives 131 without the bit.
  struct Case {
    uint8_t type;
    uint32_t attr;
    intptr_t key;
  } cases[] = {{1, 0x0, 4}, {1, 0x4, 114 + 17}, {255, 0x0, 114 + 17}};
  for (const Case& c : cases) {
    kq3w::Project p = SampleProject(c.type);
    p.attrWord = c.attr;
    ASSERT_EQ(Open(Write(p)), 0);
    knResetKbdInput();
    knAddKbdInput(1, int32_t(0x80000000u | 114), -1);
    KbdInput in{};
    ASSERT_EQ(knGetKbdInput(&in), 1) << int(c.type);
    EXPECT_EQ(in.key, c.key) << int(c.type);
  }
}

}  // namespace

namespace {

// Only model type 3 reads an extension block; on the others the flag changes nothing.
TEST_F(OpenTest, ExtensionFlagOnOtherModelTypesIsIgnored) {
  for (uint8_t type : {uint8_t(4), uint8_t(255)}) {
    kq3w::Project p = SampleProject(type);
    std::vector<uint8_t> bytes = kq3w::BuildProject(p);
    Put32(bytes, kq3::hdr::kFlags, kq3::hdr::kFlagExtension);
    Put32(bytes, kq3::hdr::kExtSize, 8);
    // Without this room a kernel that honoured the flag could fail on the file's size alone; with
    // it, the image size checked below tells the two apart for type 4.
    bytes.resize(bytes.size() + 64);  // room the flag would take, as the file could hold it
    ASSERT_EQ(Open(WriteBytes(bytes)), 0) << int(type);
    if (type == 4) {
      EXPECT_EQ(kernel::CurrentProject().imageSize, kq3::hdr::kSize + *p.growBytes);
    }
  }
}

}  // namespace
