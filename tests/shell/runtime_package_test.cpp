// Runtime packages written by an independent Python writer and imported into a fresh data root:
// what counts as changed, what is extracted where, and what a hostile package gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/temp_root.h"
#include "platform_display/test_env.h"
#include "shell/prp/runtime_package.h"
#include "support/file_read.h"
#include "support/python_output.h"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Default for both the package and the panel, so an import passes the model check unless a test
// passes a different number on one side.
constexpr uint32_t kModel = 49382;
// Upper half of the 64-bit time; an entry's timeLow supplies the lower 32 bits.
constexpr uint32_t kHigh = 0x01DB4000;  // a file time of 2025
// Package() puts this at folder index 1, and entries that give no "folder" are extracted there.
constexpr char kProject[] = "\\Tavrel HMI Runtime\\HMI\\Line1\\";

// Each test gets a new fixture and so an empty data root, while table_ lives on between the
// imports of one test. Tests build a description with Package(), turn it into a file with Write()
// and hand the path to Import().
class RuntimePackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The responder and the recorded boxes live outside the fixture, so both are cleared here;
    // boxes left by an earlier test would otherwise spoil the counts.
    plat::SetMessageBoxResponder(nullptr);
    plat::TakeRecordedMessageBoxes();
    program_ = fs::path(root_.path()) / "program";
    fs::create_directories(program_);
    folders_.program = plat::Utf8ToUtf16(program_.string() + "/");
    folders_.storage = u"\\HardDisk";
    // The host's view of storage plus kProject, where the tests look for what was extracted.
    project_ = fs::path(plat::HostPath(u"\\HardDisk\\Tavrel HMI Runtime\\HMI\\Line1"));
  }

  // The package from a description; the path of the written file.
  std::string Write(const json& d) {
    // Both names are fixed, so a second call overwrites the first package; import one before
    // writing the next.
    const std::string desc = root_.path() + "/desc.json", out = root_.path() + "/p.prp";
    // The unnamed stream closes at the end of this statement, so the whole description is on disk
    // before Python reads it.
    std::ofstream(desc) << d.dump();
    const tsupport::PythonRun r =
        tsupport::RunPythonOutput({std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/shell/prp_writer.py", out, desc});
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a string.
    EXPECT_EQ(r.status, 0) << r.cmd << r.out;
    return out;
  }
  static json Package(json entries, uint32_t kindWord = 0x10000000, uint32_t model = kModel) {
    return {{"kindWord", kindWord}, {"model", model}, {"folders", {"\\Tavrel HMI Runtime\\", kProject}},
            {"entries", std::move(entries)}};
  }
  // The table goes in by address: a successful import fills it, a refused one leaves the previous
  // table in place.
  prp::ImportResult Import(const std::string& path, uint32_t model = kModel) {
    return prp::ImportRuntimePackage(plat::Utf8ToUtf16(path), &table_, folders_, model);
  }
  // A file installed with the given time.
  void Install(const fs::path& p, const std::string& bytes, plat::FileTime t) {
    // The bytes are written and the stream closed before the time is set, since a later write
    // would move the modification time again.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    plat::HFILE f = plat::CreateFile(plat::Utf8ToUtf16(p.string()), plat::GENERIC_WRITE, 0, plat::OPEN_EXISTING);
    ASSERT_NE(f, nullptr);
    plat::SetFileTime(f, &t, &t, &t);
    plat::CloseFile(f);
  }

  TempDataRoot root_;
  fs::path program_, project_;
  prp::PrpFolders folders_;
  std::unique_ptr<PrpEntryTable> table_;
};

TEST(RuntimePackage, ChecksumsKindBitsTextsAndTheModelNumber) {
  const uint8_t abc[] = {0x41, 0x42, 0x43}, ff[] = {0xFF};
  // 0x41 + 0x42 + 0x43 is 65 + 66 + 67 = 198. Bytes count as signed, so a single 0xFF gives -1 and
  // not 255.
  EXPECT_EQ(prp::PackageChecksum(abc, 3), 198);
  EXPECT_EQ(prp::PackageChecksum(ff, 1), -1);
  // Kinds 1 to 8 have a bit each, 1 << (kind - 1), so kind 8 gives 0x80. 1000 and 2999 share
  // 0x100, and the neighbours 0, 9, 999 and 3000 check that the ranges end there.
  const std::pair<uint16_t, uint32_t> bits[] = {{1, 0x01}, {2, 0x02}, {3, 0x04}, {4, 0x08}, {5, 0x10}, {6, 0x20},
                                                {7, 0x40}, {8, 0x80}, {1000, 0x100}, {2999, 0x100}, {0, 0},
                                                {9, 0},    {999, 0},  {3000, 0}};
  for (auto [kind, bit] : bits) EXPECT_EQ(prp::KindBit(kind), bit) << kind;
  EXPECT_EQ(prp::PackageErrorText(-1), u"File Open Error!");
  EXPECT_EQ(prp::PackageErrorText(-2), u"PRP Version is newer!");
  EXPECT_EQ(prp::PackageErrorText(-3), u"This file is not WinCE prp!");
  EXPECT_EQ(prp::PackageErrorText(-4), u"File Model code Error!");
  EXPECT_EQ(prp::PackageErrorText(-7), u"Unknown Error!");
  EXPECT_EQ(prp::MakePackageTempName(u"a.kq3"), u"KVR_A8_0_a.kq3");
  // A setting that is no known model, here "5", reads as 0, and an import with model 0 is refused
  // even when the package says 0 too.
  for (auto [setting, number] : {std::pair{"49383", 49383u}, {"49384", 49384u}, {"49382", 49382u}, {"5", 0u}}) {
    tavrel_test::ScopedEnv model("TAVREL_HMI_MODEL_NUMBER", setting);
    EXPECT_EQ(prp::GetPanelModelNumber(), number) << setting;
  }
}

TEST_F(RuntimePackageTest, AFileWithinFiveSecondsIsUnchangedAndOneUnitMoreIsExtracted) {
  // The cast comes before the shift because a 32-bit value cannot be shifted by 32. File times
  // count 100 ns units, so five seconds are 50,000,000: lows of 950,000,000 and 1,050,000,000 lie
  // exactly on the limit and still count as unchanged, 1,050,000,001 is one unit past it.
  const plat::FileTime installed = plat::FileTime(kHigh) << 32 | 1'000'000'000u;
  Install(project_ / "Line1.kq3", "ABC", installed);
  for (auto [low, changed] : {std::pair{1'050'000'000u, false}, {950'000'000u, false}, {1'050'000'001u, true}}) {
    // Keeps the rounds independent: a file left by a changed round would make a following
    // unchanged one fail the exists check.
    fs::remove(project_ / "KVR_A8_0_Line1.kq3");
    // 414243 is hex for the installed "ABC", so the contents agree and the time alone decides.
    const auto r = Import(Write(Package({{{"kind", 8}, {"name", "Line1.kq3"}, {"data", "414243"}, {"timeHigh", kHigh},
                                          {"timeLow", low}}})));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.mask, changed ? 0x80u : 0u) << low;
    ASSERT_TRUE(table_);
    ASSERT_EQ(table_->entries.size(), 1u);
    EXPECT_EQ(table_->entries[0].changed, changed ? 1 : 0);
    EXPECT_EQ(table_->entries[0].count, 1);
    EXPECT_EQ(std::u16string(table_->entries[0].name), u"Line1.kq3");
    EXPECT_EQ(fs::exists(project_ / "KVR_A8_0_Line1.kq3"), changed) << low;
  }
  EXPECT_EQ(table_->folderName[1], plat::Utf8ToUtf16(kProject));
}

TEST_F(RuntimePackageTest, ChangedFilesAreExtractedBesideTheirDestinationWithTheirTimes) {
  // A missing installed file counts as changed; the program's files go to the program folder.
  const auto r = Import(Write(Package({{{"kind", 8}, {"name", "Line1.kq3"}, {"data", "0102"}, {"timeHigh", kHigh + 1},
                                        {"timeLow", 7}},
                                       {{"kind", 3}, {"name", "kernrt.dll"}, {"data", "ff"}, {"folder", 0}},
                                       {{"kind", 1500}, {"name", "pic.bmp"}, {"data", "424d"}},
                                       {{"kind", 77}, {"name", "other.bin"}, {"data", "00"}}})));
  EXPECT_EQ(r.error, 0);
  // Kinds 8, 3 and 1500 give 0x80, 0x04 and 0x100, together 0x184. Kind 77 has no bit and leaves
  // the mask alone although its file is extracted.
  EXPECT_EQ(r.mask, 0x80u | 0x04u | 0x100u);
  EXPECT_EQ(tsupport::ReadFileBytes((project_ / "KVR_A8_0_Line1.kq3").string()), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(tsupport::ReadFileBytes((program_ / "KVR_A8_0_kernrt.dll").string()), (std::vector<uint8_t>{0xFF}));
  EXPECT_TRUE(fs::exists(project_ / "KVR_A8_0_pic.bmp"));
  EXPECT_TRUE(fs::exists(project_ / "KVR_A8_0_other.bin"));  // extracted, never installed
  // Scanning the extracted file shows that it carries the entry's time, and its bytes 1 and 2 add
  // up to the checksum 3.
  const prp::InstalledFile f = prp::ScanInstalledPackageFile(plat::Utf8ToUtf16((project_ / "KVR_A8_0_Line1.kq3").string()));
  EXPECT_EQ(f.timeHigh, kHigh + 1);
  EXPECT_EQ(f.timeLow, 7u);
  EXPECT_EQ(f.checksum, 3);
  ASSERT_EQ(table_->entries.size(), 4u);
  // The number of entries is kept in the first entry; the second holds 0.
  EXPECT_EQ(table_->entries[0].count, 4);
  EXPECT_EQ(table_->entries[1].count, 0);
  EXPECT_TRUE(plat::TakeRecordedMessageBoxes().empty());
}

TEST_F(RuntimePackageTest, ForeignPackagesAreRefusedAndThePreviousTableStays) {
  // A good import comes first so that there is a table whose address the refused ones can be
  // compared with.
  ASSERT_EQ(Import(Write(Package({{{"kind", 8}, {"name", "Line1.kq3"}, {"data", "01"}}}))).error, 0);
  const PrpEntryTable* before = table_.get();
  const json one = {{{"kind", 8}, {"name", "Line1.kq3"}, {"data", "01"}}};
  struct Case {
    uint32_t kindWord, model, ours;
    int error;
  };
  // In order: another kind of package, a newer version, a model that is not ours, and model 0,
  // which is refused although both sides agree.
  for (const Case c : {Case{0x20000000, kModel, kModel, -3}, Case{0x11000000, kModel, kModel, -2},
                       Case{0x10000000, 49383, kModel, -4}, Case{0x10000000, 0, 0, -4}}) {
    const auto r = Import(Write(Package(one, c.kindWord, c.model)), c.ours);
    EXPECT_EQ(r.error, c.error) << std::hex << c.kindWord;
    EXPECT_EQ(r.mask, 0u);
    EXPECT_EQ(table_.get(), before);
  }
  EXPECT_EQ(Import(root_.path() + "/missing.prp").error, -1);
  EXPECT_EQ(table_.get(), before);
}

TEST_F(RuntimePackageTest, NamesAndFoldersThatWouldLeaveTheirPlaceAreNeverExtracted) {
  for (const char* name : {"..\\..\\x", "/etc/x", "C:\\x", "a\\b", ".."}) {
    // Drained each round so that the size checked below counts this name's box alone.
    plat::TakeRecordedMessageBoxes();
    const auto r = Import(Write(Package({{{"kind", 1500}, {"name", name}, {"data", "41"}}})));
    // A refused name is no import error: the import returns 0, the entry stays unchanged and one
    // message box reports it.
    EXPECT_EQ(r.error, 0) << name;
    EXPECT_EQ(r.mask, 0u) << name;
    EXPECT_EQ(table_->entries[0].changed, 0) << name;
    EXPECT_EQ(plat::TakeRecordedMessageBoxes().size(), 1u) << name;
  }
  // A zero inside the name is refused; one that ends it is only its terminator.
  EXPECT_EQ(Import(Write(Package({{{"kind", 1500}, {"name", std::string("ok\0x", 4)}, {"data", "41"}}}))).mask, 0u);
  for (const char* folder : {"\\..\\..\\etc\\", "", "\\HardDisk\\..\\..\\x\\"}) {
    json d = Package({{{"kind", 1500}, {"name", "f.bin"}, {"data", "41"}}});
    // Replaces the folder the entry uses by default, so a harmless name meets a bad folder.
    d["folders"][1] = folder;
    EXPECT_EQ(Import(Write(d)).mask, 0u) << folder;
  }
  // The package has folders 0 and 1, so index 2 points past the list.
  json sel = Package({{{"kind", 1500}, {"name", "f.bin"}, {"data", "41"}, {"folder", 2}}});
  EXPECT_EQ(Import(Write(sel)).mask, 0u);
  // Searches the whole data root, not just the expected folders. It has to run before the last
  // import, which does extract a file.
  for (auto& e : fs::recursive_directory_iterator(root_.path()))
    EXPECT_EQ(e.path().filename().string().find("KVR_A8_0_"), std::string::npos) << e.path();

  // The explicit length 3 keeps the zero in the string; built from the literal alone it would end
  // at "ok".
  EXPECT_EQ(Import(Write(Package({{{"kind", 1500}, {"name", std::string("ok\0", 3)}, {"data", "41"}}}))).mask, 0x100u);
  EXPECT_EQ(std::u16string(table_->entries[0].name), u"ok");
}

TEST_F(RuntimePackageTest, SizesThatDoNotFitTheFileAreAnOpenError) {
  const json base = {{"kind", 1500}, {"name", "f.bin"}, {"data", "414243"}};
  struct Case {
    const char* what;
    json entryPatch, packagePatch;
  };
  // Each case breaks one size and keeps the rest as the writer makes it. The data is three bytes
  // long, so a size of 4 is one too many; 0xFFFFFFFF would wrap to a small end position if added
  // to an offset in 32 bits.
  const Case cases[] = {
      {"entries beyond the file", json::object(), {{"entriesSize", 100000}}},
      {"more entries than bytes", json::object(), {{"count", 3}}},
      {"name count above its area", {{"nameBytes", 40}}, json::object()},
      {"name area beyond the entries", {{"area", 400}}, {{"entriesSize", 100}}},
      {"folder block beyond the file", json::object(), {{"folderSize", 9999}}},
      {"data beyond the file", {{"size", 4}}, json::object()},
      {"a huge file size", {{"size", 0xFFFFFFFFu}}, json::object()},
  };
  for (const Case& c : cases) {
    json e = base;
    e.update(c.entryPatch);
    json d = Package({e});
    d.update(c.packagePatch);
    const auto r = Import(Write(d));
    EXPECT_EQ(r.error, -1) << c.what;
    EXPECT_EQ(r.mask, 0u) << c.what;
  }
  EXPECT_FALSE(fs::exists(project_ / "KVR_A8_0_f.bin"));
  // Handed over as bytes, without the writer, to reach the check for input that is too short.
  std::vector<uint8_t> shortFile(40, 0);
  EXPECT_EQ(prp::ImportRuntimePackageBytes(shortFile, &table_, folders_, kModel).error, -1);
}

// Random damage to a good package: every result is an error code or an import, never a crash or
// a file outside its folders.
TEST_F(RuntimePackageTest, DamagedPackagesNeverCrash) {
  const std::string path = Write(Package({{{"kind", 8}, {"name", "Line1.kq3"}, {"data", "0102030405"}},
                                          {{"kind", 1200}, {"name", "x.bin"}, {"data", "ff00"}}}));
  const std::vector<uint8_t> good = tsupport::ReadFileBytes(path);
  // The fixed seed repeats the same damage on every run, so a failing round can be reproduced.
  std::mt19937 rng(7);
  // Damaged names or folders can raise a box in many rounds; each is answered with OK.
  plat::SetMessageBoxResponder([](const plat::MessageBoxRecord&) { return plat::IDOK; });
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> bad = good;
    // One to four bytes are overwritten, and about one package in five is also cut to between 0
    // and size - 1 bytes, so empty input can occur.
    const int edits = 1 + int(rng() % 4);
    for (int k = 0; k < edits; ++k) bad[rng() % bad.size()] = uint8_t(rng());
    if (rng() % 5 == 0) bad.resize(rng() % bad.size());
    const auto r = prp::ImportRuntimePackageBytes(bad, &table_, folders_, kModel);
    ASSERT_GE(r.error, -4);
    ASSERT_LE(r.error, 0);
  }
  plat::SetMessageBoxResponder(nullptr);
  // Joining an empty part adds a trailing separator, so the prefix test below cannot accept a
  // sibling folder whose name merely begins like the storage folder.
  const fs::path storage = fs::path(plat::HostPath(u"\\HardDisk")) / "";
  // An extracted file may lie anywhere below storage but only directly in the program folder.
  for (auto& e : fs::recursive_directory_iterator(root_.path()))
    if (e.is_regular_file() && e.path().filename().string().rfind("KVR_A8_0_", 0) == 0)
      EXPECT_TRUE(e.path().string().rfind(storage.string(), 0) == 0 || e.path().parent_path() == program_) << e.path();
}

}  // namespace
