// Writes the seed corpora of the fuzz targets, one folder each below the given folder: projects
// and text blocks from the project writer, data images and FRAM images for its project, a
// registry file written by the store itself, and texts for the parsers.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_projects.h"
#include "kernel/project_file.h"
#include "kq3_text_blocks.h"
#include "kq3_writer.h"
#include "platform/registry.h"
#include "kernel/project/project_fixture.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

std::string gOut;
int gCount = 0;

void Seed(const std::string& target, const Bytes& b) {
  fs::create_directories(gOut + "/" + target);
  std::ofstream(gOut + "/" + target + "/seed-" + std::to_string(++gCount), std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), b.size());
}
void Seed(const std::string& target, uint8_t a, const std::string& text) {
  Bytes b = {a};
  b.insert(b.end(), text.begin(), text.end());
  Seed(target, b);
}
Bytes Wide(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) b.push_back(uint8_t(c)), b.push_back(uint8_t(c >> 8));
  return b;
}

void Projects() {
  for (uint8_t type : {uint8_t(255), uint8_t(5), uint8_t(3), uint8_t(1)}) {
    kq3w::Project p = SampleProject(type);
    Seed("project", kq3w::BuildProject(p));
  }
  kq3w::Project p = fuzz::NvProject();
  kq3w::AddDbcsBlocks(p);
  Seed("project", kq3w::BuildProject(p));
}

// Images for the data-image target's project: good pairs, a FRAM ahead of its file, each side
// alone and each side damaged. The target stamps the real file name (kFixHeaders).
void DataImages() {
  const Bytes project = kq3w::BuildProject(fuzz::NvProject());
  Bytes head(52, 0);
  const uint32_t fileSize = 52 + fuzz::kNvSize;
  std::memcpy(head.data(), &fileSize, 4);
  std::memcpy(head.data() + 4, project.data(), 48);
  auto image = [&](uint8_t seed) {
    Bytes img(fuzz::kNvSize, 0);
    for (size_t i = 328; i < img.size(); ++i) img[i] = uint8_t(seed + i * 7);
    img[0] = 1;
    const uint32_t n = fuzz::kNvSize;
    std::memcpy(img.data() + 4, &n, 4);
    std::memcpy(img.data() + 276, head.data(), 52);
    return img;
  };
  auto input = [&](uint8_t flags, const Bytes& dat, const Bytes& fram) {
    Bytes in = {flags, uint8_t(dat.size()), uint8_t(dat.size() >> 8)};
    in.insert(in.end(), dat.begin(), dat.end());
    in.insert(in.end(), fram.begin(), fram.end());
    Seed("nvdata", in);
  };
  Bytes dat = head;
  const Bytes a = image(1), b = image(2);
  dat.insert(dat.end(), a.begin(), a.end());
  using namespace fuzz::nvin;
  input(kFixHeaders, dat, a);                          // both whole and equal
  input(kFixHeaders | kSave, dat, b);                  // FRAM ahead of the file
  input(kFixHeaders | kSave | 0x80, dat, Bytes(64));   // FRAM damaged: rebuilt from the file
  input(kFixHeaders | kNoDat, {}, a);                  // no file: rebuilt from FRAM
  input(kFixHeaders | kNoFram, dat, {});               // no FRAM device
  input(kFixHeaders | 1, Bytes(dat.begin(), dat.end() - 9), a);  // a file of another size
  input(0, dat, a);                                    // FRAM naming no file
  Bytes other = dat;
  other[4 + 20] ^= 1;  // another build of the project
  input(kFixHeaders | kBothArgs, other, a);
  input(kFixHeaders | 2, other, a);
}

void Registry() {
  char tmpl[] = "/tmp/tavrel-seeds-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  setenv("TAVREL_HMI_ROOT", root.c_str(), 1);
  plat::RegSetDword(u"HKLM\\Software\\Tavrel", u"Count", 0x1234);
  plat::RegSetString(u"HKLM\\Software\\Tavrel", u"Name", u"a=b [c] %d \u00e9\u4e2d");
  const uint8_t bin[] = {0x14, 0x00, 0x1E, 0x00};
  plat::RegSetBinary(u"HKEY_CURRENT_USER\\Panel", u"Rect", bin, sizeof bin);
  std::ifstream in(root + "/registry.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Seed("registry", Bytes(text.begin(), text.end()));
  fs::remove_all(root);
}

void Texts() {
  // kind, fraction digits, parser
  const struct {
    uint8_t kind, frac, pick;
    const char* text;
  } numbers[] = {{0, 2, 0, "-123.45"}, {0, 0, 1, "4294967295"}, {0, 0, 2, "1F.FF"}, {0, 0, 3, "777"},
                 {0, 0, 4, "1010.0101"}, {0, 0, 5, "-1.5e-3"}, {0, 0, 6, "192.168.0.1"}, {4, 1, 7, "99.9"},
                 {6, 0, 7, "3.25"}, {1, 0, 9, "12/31/26"}, {3, 0, 9, "2026-12-31"}, {0x81, 0, 9, "23:59:58"}};
  for (const auto& n : numbers) {
    Bytes b = {n.kind, n.frac, n.pick};
    if (n.pick >= 8) {
      const Bytes w = Wide(plat::Utf8ToUtf16(n.text));
      b.insert(b.end(), w.begin(), w.end());
    } else {
      b.insert(b.end(), n.text, n.text + std::strlen(n.text));
    }
    Seed("numbers", b);
  }
  for (uint8_t page = 0; page < 5; ++page) {
    Bytes b = {page, 40};
    const std::string t = "Tavrel \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 \xB0\xA1\x81\x40";
    b.insert(b.end(), t.begin(), t.end());
    Seed("utf", b);
  }
  Bytes arabic = {0};
  const Bytes w = Wide(u"\u0644\u0627 \u0633\u0644\u0627\u0645 123.45 \u0628\u0650\u0633\u0652\u0645");
  arabic.insert(arabic.end(), w.begin(), w.end());
  Seed("text_blocks", arabic);
  Seed("text_blocks", Bytes{1, 0xA1, 0xB0, 0x40, 0x81, 0xFE, 0xFE, 0x41, 0x00, 0x2D, 0x4E});
  Seed("text_blocks", 2, "zhong");
  Seed("text_blocks", 6, "a");
}

void SmtpReplies() {
  for (const char* r : {"220 mail.test ESMTP\r\n", "250-mail.test\r\n250-AUTH PLAIN LOGIN\r\n250-STARTTLS\r\n250 HELP\r\n",
                        "250-a\r\n", "5x0 bad\r\n", "354 go ahead\r\n"}) {
    const std::string s = r;
    Seed("smtp_reply", Bytes(s.begin(), s.end()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  gOut = argv[1];
  fs::remove_all(gOut);
  Projects();
  DataImages();
  Registry();
  Texts();
  SmtpReplies();
  return 0;
}
