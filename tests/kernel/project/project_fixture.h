/*
 * Builds sample projects in memory, writes them to files in a temporary root and opens them
 * through the kernel. SampleProject fills a writer project for one model type. The fixture's Write
 * puts such a project on disk and returns its path, which Open hands to knOpen. The loaded project
 * is kernel state shared by the whole process, so the fixture frees it after each test, and it
 * sets the program folder before the test body runs.
 */
#pragma once
// Projects for the kernel's project tests: a temporary data root with a program folder, and
// sample projects of each model type written by the project writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/links.h"
#include "kernel/project_file.h"
#include "kq3_writer.h"
#include "platform/msgbox.h"
#include "platform/temp_root.h"
#include "platform/text.h"

namespace fs = std::filesystem;

inline std::u16string U16(const std::string& s) { return plat::Utf8ToUtf16(s); }
inline std::string U8(std::u16string_view s) { return plat::Utf16ToUtf8(s); }

// Every file below a folder, relative to it, sorted (folders the platform makes for its
// storage roots do not count).
inline std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> out;
  // Directory iteration has no defined order, so the sort below is what lets a test compare the
  // list with a fixed one.
  for (auto& e : fs::recursive_directory_iterator(folder))
    if (!e.is_directory()) out.push_back(e.path().lexically_relative(folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

// A serial link with two sub-links and an Ethernet link whose item 3 lives in its LinkRec.
inline kq3w::Project SampleProject(uint8_t modelType) {
  kq3w::Project p;
  p.model.id = 100 + modelType;
  p.model.name = u"Panel " + U16(std::to_string(modelType));
  p.model.type = modelType;
  p.model.width = 640;
  p.model.height = 480;
  p.model.keypadType = 4;
  p.model.nvBase = 0x1000;
  p.buildStamp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  p.designerVersion = "V2.15";
  p.languages = {u"English", u"Fran\u00e7ais", u"\u4e2d\u6587"};
  p.attrWord = 0x7;
  p.passwords = {11, 22, 33, 44, 55, 66, 77, 88};
  // Two digits each, to match the two-digit passwords 11 to 88 above.
  p.passwordDigits = {2, 2, 2, 2, 2, 2, 2, 2};
  p.nvPasswordArea = 0x1000 + 64;
  p.usesSound = 1;

  kq3w::Link serial;
  serial.name = u"Line PLC";
  serial.brand = u"Modicon Corp.";
  serial.model = u"Modicon 984 Device/Slave (RTU)";
  serial.driverFile = u"mbus.dll";
  serial.simDriver = u"mbus_sim.dll";
  serial.type = 2;
  serial.nvEnableBits = 0x1000 + 16;
  // The two links count from different bases, so a word read from the wrong link or index shows:
  // entry 3 is 103 here and 203 in the Ethernet link.
  for (size_t i = 0; i < serial.para.size(); ++i) serial.para[i] = uint16_t(100 + i);
  serial.perLinkWord = 0x1234;
  kq3w::Link eth;
  eth.name = u"Cell";
  eth.brand = u"Generic";
  eth.model = u"Modbus TCP";
  eth.driverFile = u"mtcp.dll";
  eth.simDriver = u"mtcp_sim.dll";
  eth.type = 1;
  eth.medium = 1;
  eth.flags56 = kq3::link::kItem3FromLinkRec;
  eth.item3Alt = 4711;
  for (size_t i = 0; i < eth.para.size(); ++i) eth.para[i] = uint16_t(200 + i);
  // The address sits low word first: 0xC0A8 is 192.168 and 0x0064 is 0.100. These lines must
  // follow the loop, which would otherwise overwrite them with 200 and 201.
  eth.para[0] = 0x0064;  // 192.168.0.100
  eth.para[1] = 0xC0A8;
  eth.perLinkWord = 0x5678;
  if (kq3::IsWindowsSystemType(modelType)) {
    // 70000 and -70000 do not fit in 16 bits, so a narrowed field would come back changed. One
    // sub-link has two names and the other one, which covers name lists of different lengths. They
    // must be added before serial is copied into p.links.
    serial.subLinks.push_back({7, 0, 1, 0, 9, -5, 70000, 1, 2, 3, 4, {u"Station A", u"Alias A"}});
    serial.subLinks.push_back({8, 1, 0, 1, 10, 5, -70000, 5, 6, 7, 8, {u"Station B"}});
  }
  p.links = {serial, eth};
  if (modelType == kq3::kModelWinSys) {
    // The second file starts with a zero byte, so its content survives only if it is carried by
    // length and not as a C string.
    p.embedded = {{u"mailhost.cfg", {'c', 'f', 'g'}, {}, {}}, {u"logo.bin", {0, 1, 2, 3, 4}, {}, {}}};
  }
  if (kq3::IsWindowsSystemType(modelType)) p.trailer = kq3w::Trailer{{1, 0, 2, 0}, 5, {}};
  if (modelType == kq3::kModelExtBlock) p.extension = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4};
  if (kq3::IsGrowType(modelType)) p.growBytes = 64 * 1024;
  return p;
}

// The test's data root, the program folder below it and project files in it.
class ProjectTest : public ::testing::Test {
 protected:
  // Message boxes recorded by an earlier test are taken and dropped here, so a test finds just its
  // own.
  void SetUp() override {
    programFolder_ = root_.path() + "/bin/";
    fs::create_directories(programFolder_);
    knSetQuodrunPath(U16(programFolder_).c_str());
    plat::SetMessageBoxResponder(nullptr);
    plat::TakeRecordedMessageBoxes();
  }
  void TearDown() override { kernel::FreeProject(); }

  std::string PathOf(const std::string& name) const { return root_.path() + "/" + name; }
  // A failed write is reported but does not stop the test, and the path is returned either way.
  // The layout is passed on to the writer when the caller gives one.
  std::string Write(const kq3w::Project& p, const std::string& name = "app.kq3", kq3w::Layout* lay = nullptr) {
    const std::string path = PathOf(name);
    EXPECT_TRUE(kq3w::WriteProject(p, path, lay));
    return path;
  }
  std::string WriteBytes(const std::vector<uint8_t>& bytes, const std::string& name = "app.kq3") {
    const std::string path = PathOf(name);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller can open the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  static int Open(const std::string& path) { return knOpen(U16(path).c_str()); }
  static bool NothingLoaded() { return knGetModelInfoPtr() == nullptr && knGetModelId() == 0 && knGetTotalLinks() == 0; }

  TempDataRoot root_;
  std::string programFolder_;
};
