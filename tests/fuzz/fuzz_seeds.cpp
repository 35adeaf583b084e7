// Writes the seed corpora of the fuzz targets, one folder each below the given folder: projects
// and text blocks from the project writer, data images and FRAM images for its project, a
// registry file written by the store itself, texts for the parsers, recipe, logged-data and
// data-log files the panel's file task writes, and the G-code programs the editors' tests use.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_projects.h"
#include "fuzz_rcp_env.h"
#include "kernel/project_file.h"
#include "kq3_engine.h"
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

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The file task's own files: a recipe block file and a recipe CSV, a logged-data file of the
// small logger and its CSV export (its lines after the header, with the logger's channels).
void PanelFiles() {
  fuzz::RcpEnv& env = fuzz::RcpEnv::Get();
  fuzz::RcpEnv::FillBlock(dstest::kRcpId, 0x1234);
  const Bytes prd = env.Saved(FILE_REQ_SAVE_RCP_PRD, dstest::kRcpId, "seed.prd");
  Seed("rcp_file", Cat({0}, prd));
  fuzz::RcpEnv::FillBlock(dstest::kCsvRcp, 0x3141);
  const Bytes csv = env.Saved(FILE_REQ_SAVE_RCP_CSV, dstest::kCsvRcp, "seed.csv");
  Seed("rcp_file", Cat({1}, csv));
  // separator, data type, display kind, fraction digits, scaled, lines per read, buffer size
  Seed("text_fields", Cat({2, 1, 0, 0, 0, 4, 255}, csv));
  Seed("text_fields", Cat({2, 3, 2, 2, 1, 1, 20}, csv));
  Seed("text_fields", Cat({2, 24, 3, 1, 1, 7, 3}, csv));
  fuzz::RcpEnv::FillLogger(dstest::kSmallDl, 12, 16, 5000);
  Seed("ldf", env.Saved(FILE_REQ_SAVE_DL_LDF, dstest::kSmallDl, "seed.ldf"));
  // The export's header (its records carry no date, which no load takes), then lines of it.
  const Bytes exported = env.Saved(FILE_REQ_EXPORT_DL, dstest::kSmallDl, "seed-dl.csv");
  Seed("dl_csv_file", exported);
  const Bytes crlf = Wide(u"\r\n");
  const auto headEnd = std::search(exported.begin(), exported.end(), crlf.begin(), crlf.end());
  const Bytes header(exported.begin(), headEnd == exported.end() ? headEnd : headEnd + 4);
  for (const char16_t* lines : {u"26/12/28,10:00,0.5,17,Pump,3\r\n26/12/28,10:01,0.0,65535,,0\r\n",
                                u"26/12/28,23:59,0.9,-1,A1,\r\n", u"26/12/28,10:00,0.5,,,\r\n"})
    Seed("dl_csv_file", Cat(header, Wide(lines)));
  // The logged-alarms and operation-log exports, loaded back by the text target (0 alarms, 1
  // the operation log).
  AlarmEventSrc alarm;
  alarm.number = 1;
  for (uint8_t kind : {1, 2, 0}) LogAlarmEvent(alarm, 100u + 100u * kind, kind);
  const uint16_t words[] = {0x1234, 0x0042};
  LogOperation(3, 7, sizeof words, words, 1);
  LogOperation(4, 2, 0, nullptr, 2);
  for (const auto& [kind, flag, name] : {std::tuple{FILE_REQ_EXPORT_ALARM_LOG, 0, "alarms.txt"},
                                         std::tuple{FILE_REQ_EXPORT_OP_LOG, 1, "oplog.txt"}})
    Seed("log_text", Cat({uint8_t(flag)}, env.Saved(kind, 0, name)));
  // Lines as the data-log export writes them (date, time, the channels), over the small
  // logger's channel table.
  const intptr_t index = FindDlIndxById(dstest::kSmallDl);
  const uint8_t* chans = index >= 0 ? DlChannelTable(uint32_t(index), 3) : nullptr;
  if (!chans) std::abort();
  const Bytes table(chans, chans + 3 * 36);
  const char* texts[] = {"12/28/26,10:00:00,17,Pump,3\r\n12/28/26,10:00:01,65535,,0\r\n",
                         "26/12/26,11:59,0,-1.0,\r\n26/12/26,10:00,17,A1,14\r\n",
                         "2026/12/28,23:59:59,0.5,1,2\r\n"};
  for (const char* t : texts) {
    const Bytes w = Wide(plat::Utf8ToUtf16(t));
    // channels, date format, time format, separator, tenths, date column, time column
    Seed("dl_csv", Cat(Cat({3, 0, 1, 2, 0, 9, 9}, table), w));
    Seed("dl_csv", Cat(Cat({3, 1, 0, 2, 0, 9, 9}, table), w));
    Seed("dl_csv", Cat({0, 2, 1, 2, 1, 0, 1}, w));
    Seed("text_fields", Cat({2, 1, 0, 0, 0, 8, 255}, w));
  }
}

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The programs the editors' tests save and load; flags: bit 0 the second editor, bit 1 the
// file's reading (header line first).
void GCodePrograms() {
  for (const char* name : {"special_gcode/golden/program.cnc", "special_gcode2/golden/high_bytes.cnc",
                           "special_gcode2/golden/lf_only.cnc", "special_gcode2/golden/lf_only_saved.cnc"}) {
    const Bytes b = FileBytes(std::string(TAVREL_TEST_DIR "/engine/") + name);
    for (uint8_t flags = 0; flags < 4; ++flags) Seed("gcode_text", Cat({flags}, b));
  }
}

// The certificates and keys the crypto tests make with the openssl tool (make_certs.sh), the
// keys also in their traditional forms, and DH parameters.
void Certificates() {
  char tmpl[] = "/tmp/tavrel-certs-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string ossl = TAVREL_OPENSSL;
  const std::string cmd = "OPENSSL=" + ossl + " bash " TAVREL_TEST_DIR "/kernel/mail/crypto/make_certs.sh " + dir +
                          " >/dev/null 2>&1 && cd " + dir + " && " + ossl + " pkey -traditional -in root.key -out rsa.pem && " +
                          ossl + " pkey -traditional -in ecroot.key -out ec.pem && " + ossl +
                          " pkey -traditional -in dsaroot.key -out dsa.pem && " + ossl +
                          " genpkey -genparam -algorithm DH -pkeyopt dh_paramgen_prime_len:512 -pkeyopt dh_paramgen_type:0"
                          " -out dh.pem 2>/dev/null && " + ossl + " genpkey -genparam -algorithm EC -pkeyopt"
                          " ec_paramgen_curve:P-256 -out ecparam.pem";
  if (std::system(cmd.c_str()) != 0) std::abort();
  auto file = [&](const std::string& name) { return FileBytes(dir + "/" + name); };
  // mode 0: one certificate
  for (const char* c : {"root", "int", "leaf", "ecleaf", "dsaleaf", "wild", "ip", "md5leaf", "critunknown", "v1int",
                        "pl0leaf", "edleaf", "othersan"})
    Seed("x509", Cat({0}, file(std::string(c) + ".der")));
  // mode 1 (+2 a name, +4 MD5 allowed): the trusted text, then a Certificate message body
  auto message = [&](const std::vector<std::string>& names) {
    Bytes list;
    for (const std::string& n : names) {
      const Bytes der = file(n + ".der");
      for (int shift : {16, 8, 0}) list.push_back(uint8_t(der.size() >> shift));
      list.insert(list.end(), der.begin(), der.end());
    }
    Bytes body;
    for (int shift : {16, 8, 0}) body.push_back(uint8_t(list.size() >> shift));
    return Cat(body, list);
  };
  for (const auto& [root, chain] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"root", {"leaf", "int"}}, {"ecroot", {"ecleaf", "ecint"}}, {"dsaroot", {"dsaleaf"}},
           {"root", {"md5leaf", "int"}}, {"v1root", {"v1rootleaf", "v1rootint"}}, {"root", {"expired", "int"}}}) {
    const Bytes ca = file(root + ".pem");
    for (uint8_t mode : {3, 7}) Seed("x509", Cat(Cat({mode, uint8_t(ca.size()), uint8_t(ca.size() >> 8)}, ca), message(chain)));
  }
  // pem: 0 DH, 1 RSA, 2 DSA, 3 EC parameters, 4 EC key, 5 certificates
  Seed("pem", Cat({0}, file("dh.pem")));
  for (const char* k : {"rsa.pem", "root.key"}) Seed("pem", Cat({1}, file(k)));
  for (const char* k : {"dsa.pem", "dsaroot.key"}) Seed("pem", Cat({2}, file(k)));
  for (const char* k : {"ecparam.pem", "ecroot.key"}) Seed("pem", Cat({3}, file(k)));
  for (const char* k : {"ec.pem", "ecroot.key"}) Seed("pem", Cat({4}, file(k)));
  Seed("pem", Cat({5}, Cat(Cat(file("leaf.pem"), file("int.pem")), file("root.pem"))));
  // tls: the client tests' scripted ServerHellos, and a ServerHello, the test chain and
  // ServerHelloDone in one flight
  auto handshake = [](uint8_t type, const Bytes& body) {
    return Cat({type, uint8_t(body.size() >> 16), uint8_t(body.size() >> 8), uint8_t(body.size())}, body);
  };
  auto hello = [&](uint16_t version, uint32_t sidLen, uint16_t suite, uint8_t compression) {
    Bytes body = {uint8_t(version >> 8), uint8_t(version)};
    body.resize(2 + 32, 0x5A);
    body.push_back(uint8_t(sidLen));
    body.resize(body.size() + sidLen, 0x11);
    body.insert(body.end(), {uint8_t(suite >> 8), uint8_t(suite), compression});
    return handshake(2, body);
  };
  auto record = [](uint8_t type, const Bytes& payload) {
    return Cat({type, 3, 3, uint8_t(payload.size() >> 8), uint8_t(payload.size())}, payload);
  };
  const Bytes root = file("root.pem"), ecroot = file("ecroot.pem");
  auto tls = [&](uint8_t settings, const Bytes& ca, const Bytes& wire) {
    Seed("tls", Cat(Cat({settings, uint8_t(ca.size()), uint8_t(ca.size() >> 8)}, ca), wire));
  };
  const struct {
    uint16_t version;
    uint32_t sid;
    uint16_t suite;
    uint8_t compression;
  } hellos[] = {{0x0303, 0, 0xC013, 1}, {0x0303, 0, 0x0004, 0}, {0x0302, 0, 0x003C, 0}, {0x0303, 33, 0xC013, 0},
                {0x0200, 0, 0xC013, 0}, {0x0300, 0, 0x002F, 0},   {0x0303, 32, 0x002F, 0}, {0x0303, 0, 0xC02F, 0}};
  for (const auto& h : hellos) tls(0, {}, record(22, hello(h.version, h.sid, h.suite, h.compression)));
  tls(0, {}, record(22, Cat(Bytes(4, 0), hello(0x0303, 0, 0x0005, 0))));  // HelloRequest first
  for (uint16_t suite : {0x002F, 0xC013, 0xC02F, 0x0033})
    tls(1, root, record(22, Cat(Cat(hello(0x0303, 0, suite, 0), handshake(11, message({"leaf", "int"}))), handshake(14, {}))));
  tls(1, ecroot,
      Cat(record(22, Cat(hello(0x0303, 0, 0xC02B, 0), handshake(11, message({"ecleaf", "ecint"})))),
          Cat(record(22, handshake(14, {})), record(21, {2, 40}))));
  fs::remove_all(dir);
}

// Packages the installer's tests write with their independent writer (prp_writer.py).
void Packages() {
  char tmpl[] = "/tmp/tavrel-prp-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string folders = R"("folders": ["\\Tavrel HMI Runtime\\", "\\Tavrel HMI Runtime\\HMI\\Line1\\"])";
  const char* entries[] = {
      R"([{"kind": 8, "name": "Line1.kq3", "data": "414243", "timeHigh": 31145984, "timeLow": 1050000001}])",
      R"([{"kind": 8, "name": "Line1.kq3", "data": "0102", "timeHigh": 31145985},
          {"kind": 3, "name": "kernrt.dll", "data": "ff", "folder": 0},
          {"kind": 1500, "name": "pic.bmp", "data": "424d"}, {"kind": 77, "name": "other.bin", "data": "00"}])",
      R"([{"kind": 1500, "name": "sub\\..\\x.bin", "data": "41"}])",
      R"([{"kind": 1, "name": "a.dll", "data": "00112233", "area": 12, "checksum": 7}])"};
  int k = 0;
  for (const char* e : entries) {
    for (const char* head : {R"("kindWord": 268435456, "model": 49382)", R"("kindWord": 0, "model": 1)"}) {
      const std::string desc = dir + "/d" + std::to_string(++k) + ".json", out = dir + "/p.prp";
      std::ofstream(desc) << "{" << head << ", " << folders << ", \"entries\": " << e << "}";
      const std::string cmd = "python3 " TAVREL_TEST_DIR "/shell/prp_writer.py " + out + " " + desc;
      if (std::system(cmd.c_str()) != 0) std::abort();
      const Bytes pkg = FileBytes(out);
      Seed("prp", pkg);
      // The same package as the designer tool sends it (the target stamps magic, key and model;
      // flag 4 cuts the stream).
      const std::string name = "Line1.prp";
      Bytes sent = {uint8_t(k & 1 ? 0 : 4), 0, 0, 0, 0};
      for (int shift : {0, 8, 16, 24}) sent.push_back(uint8_t(pkg.size() >> shift));
      sent.insert(sent.end(), {uint8_t(name.size()), 0});
      sent.insert(sent.end(), name.begin(), name.end());
      Seed("commrt", Cat(sent, pkg));
    }
  }
  fs::remove_all(dir);
}

// The demo project with every screen of it picked (its base screens, windows, keypads and the
// system screens it has), three touches each; the test projects too. The words target gets
// the same screens with a few words for each area.
void EngineProjects() {
  const Bytes demo = FileBytes(TAVREL_FUZZ_DEMO);
  if (demo.empty()) std::abort();
  std::vector<uint16_t> screens;
  for (uint16_t s = 1; s <= 50; ++s) screens.push_back(s);
  for (uint16_t s : {8001, 8002, 8003, 8004, 8007, 8008, 8009, 8020, 8030, 8036, 8048, 8058}) screens.push_back(s);
  for (uint16_t s : screens) {
    const uint8_t t = uint8_t(s * 37);
    const Bytes head = {uint8_t(s), uint8_t(s >> 8), 128, 128, t, uint8_t(t + 90), 20, 240};
    Seed("engine", Cat(head, demo));
    // system words 0-7, word area 0 from cell 0, the control-block copy, index registers
    Bytes words = head;
    for (uint8_t area = 0; area < 5; ++area) {
      words.insert(words.end(), {area, uint8_t(s % 8), 0, 4});
      for (uint16_t v : {uint16_t(s), uint16_t(0xFFFF), uint16_t(0x8000), uint16_t(1)})
        words.insert(words.end(), {uint8_t(v), uint8_t(v >> 8)});
    }
    Seed("panel_words", words);
  }
  // What the words target found: a screen change that waited for ever on the kill of a
  // background macro.
  Seed("panel_words", {0x2b, 0, 0x9f, 1, 0x49, 0x3b, 1, 0, 0, 0, 0, 0, 0, 9, 0xff});
  for (uint8_t type : {uint8_t(255), uint8_t(5), uint8_t(3), uint8_t(1)})
    Seed("engine", Cat({1, 0, 100, 100, 200, 50, 30, 30}, kq3w::BuildProject(SampleProject(type))));
  // What the target found: a kernel pool laid over word area 0.
  kq3w::EngineParts e;
  e.poolOffset = 0x1000;
  e.poolBytes = 0x1000;
  kq3w::Project p;
  p.model.type = kq3::kModelPanel1;
  p.model.name = u"Panel";
  p.model.workBufSize = 0x200000;
  char tmpl[] = "/tmp/tavrel-engine-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  kq3w::Layout layout;
  if (!kq3w::WriteEngineProject(p, e, dir + "/pool.kq3", &layout)) std::abort();
  Seed("engine", Cat({1, 0, 100, 100, 200, 50, 30, 30}, FileBytes(dir + "/pool.kq3")));
  fs::remove_all(dir);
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
  GCodePrograms();
  Certificates();
  Packages();
  PanelFiles();
  EngineProjects();
  return 0;
}
