// Macros of a project the writer made from the demo's description, run by the kernel with the
// engine loaded and the simulation driver on the links: each result is read back from panel
// memory or from the files the macros wrote. Also MainTask's link-status poll of that project.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/core/engine_probe.h"
#include "engine/core/sys_area.h"
#include "kernel/kernel_init.h"
#include "kernel/links.h"
#include "kernel/project_file.h"
#include "kq3_json.h"
#include "platform/dll.h"
#include "platform/msgbox.h"
#include "platform/temp_root.h"
#include "platform/text.h"
#include "support/python_output.h"
#include "support/smtp_peer.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A macro command of the description.
json Cmd(const std::string& op, std::vector<std::string> args = {}) { return json{{"op", op}, {"args", args}}; }
json Text(const std::string& to, const std::string& text) {
  return json{{"op", "MovS_WS"}, {"args", {to}}, {"text", text}};
}

class MacroLive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(DEMO_JSON);
    demo_ = json::parse(in);
  }
  void TearDown() override {
    if (running_) {
      knCloseThread(0);
      knDeleteAll();
    }
    if (engine_) plat::FreeLibrary(engine_);
    knExit();
  }
  json& Screen(int number) {
    for (json& s : demo_["engineParts"]["screens"])
      if (s["number"] == number) return s;
    ADD_FAILURE() << "no screen " << number;
    return demo_;
  }
  // The start window's cycle macro (every 500 ms; the start screen's open macro opens the
  // window) runs each stage's body once, on the stage's run; the done word is 1 from the first
  // run on and 2 after the last stage, the word before it counts the runs.
  void StartWindowStages(const std::vector<std::pair<int, json>>& stages, size_t doneWord) {
    const std::string done = "w0:" + std::to_string(doneWord), runs = "w0:" + std::to_string(doneWord - 1);
    json m = json::array();
    m.push_back(Cmd("JE16", {done, "#2"}));
    m.back()["to"] = "end";
    m.push_back(Cmd("MovW_WW", {done, "#1"}));
    m.push_back(Cmd("ADDU16", {runs, runs, "#1"}));
    for (size_t i = 0; i < stages.size(); ++i) {
      const std::string skip = "skip" + std::to_string(i);
      m.push_back(Cmd("JNE16", {runs, "#" + std::to_string(stages[i].first)}));
      m.back()["to"] = skip;
      for (const json& c : stages[i].second) m.push_back(c);
      if (i + 1 == stages.size()) m.push_back(Cmd("MovW_WW", {done, "#2"}));
      m.push_back(json{{"label", skip}});
    }
    m.push_back(json{{"label", "end"}});
    m.push_back(Cmd("END"));
    Screen(2)["macros"]["cycle"] = m;
    Screen(1)["macros"]["open"] = json::array({Cmd("OPEN", {"#2", "#240", "#140"}), Cmd("END")});
  }
  // Writes the project and starts it as the program does, without a window.
  void Start() {
    const std::string bin = std::getenv("TAVREL_BIN"), program = root_.path() + "/bin/", proj = root_.path() + "/proj/";
    fs::create_directories(program);
    fs::create_directories(proj);
    fs::create_directories(root_.path() + "/C");
    for (const char* lib : {"panelrt.so", "mailhost.so", "offsim.so"}) fs::copy_file(bin + "/" + lib, program + lib);
    const auto parts = kq3w::EnginePartsFromJson(demo_);
    ASSERT_TRUE(parts);
    ASSERT_TRUE(kq3w::WriteEngineProject(kq3w::ProjectFromJson(demo_), *parts, proj + "live.kq3"));
    knSetQuodrunPath(plat::Utf8ToUtf16(program).c_str());
    static ShellCallbackTable shell{};
    knInitKernel(&shell);
    plat::SetMessageBoxResponder([](const plat::MessageBoxRecord&) { return plat::IDYES; });
    ASSERT_EQ(knOpen(plat::Utf8ToUtf16(proj + "live.kq3").c_str()), 0);
    ASSERT_EQ(knInit(nullptr, 1, 0), 1);
    knSetWindowReady(1);
    knRun();
    running_ = true;
    engine_ = plat::LoadLibrary(plat::Utf8ToUtf16(program + "panelrt.dll"));
    probe_ = engine_ ? reinterpret_cast<PanelRtProbeFn>(plat::GetProcAddress(engine_, "PanelRt_Probe")) : nullptr;
    ASSERT_NE(probe_, nullptr);
    EngineProbe p;
    for (int i = 0; i < 2000; ++i) {
      probe_(&p);
      if (p.stage == MainTaskStage::kLooping || p.stage == MainTaskStage::kFailed) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(p.stage, MainTaskStage::kLooping);
    words_ = reinterpret_cast<uint16_t*>(p.projectPtrTable->slot[PPT_WORD_AREA0]);
    sys_ = reinterpret_cast<uint16_t*>(p.projectPtrTable->slot[PPT_SYS_AREA]);
    ASSERT_NE(words_, nullptr);
    ASSERT_NE(sys_, nullptr);
    plat::TakeRecordedMessageBoxes();  // the fresh panel's question about its retentive data
  }
  uint16_t W(size_t at) const { return std::atomic_ref<uint16_t>(words_[at]).load(); }
  uint16_t Sys(size_t at) const { return std::atomic_ref<uint16_t>(sys_[at]).load(); }
  void SetW(size_t at, uint16_t v) { std::atomic_ref<uint16_t>(words_[at]).store(v); }
  void SetSys(size_t at, uint16_t v) { std::atomic_ref<uint16_t>(sys_[at]).store(v); }
  // An 8-bit text, 0-ended, from byte `at` of the system area.
  void SetSysText(size_t at, const std::string& text) {
    for (size_t i = 0; i <= text.size(); i += 2) {
      const uint8_t lo = uint8_t(text[i]), hi = i + 1 < text.size() ? uint8_t(text[i + 1]) : 0;
      SetSys(at / 2 + i / 2, uint16_t(lo | hi << 8));
    }
  }
  // Waits (generously) until `done` holds.
  static bool Until(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(10)))
      if (done()) return true;
    return done();
  }

  TempDataRoot root_;
  json demo_;
  bool running_ = false;
  plat::HMODULE engine_ = nullptr;
  PanelRtProbeFn probe_ = nullptr;
  uint16_t* words_ = nullptr;
  uint16_t* sys_ = nullptr;
};

// A background macro exports the data logger twice, quietly as CSV (text format 1, UTF-16),
// after the logger's first samples: each export writes its own file and gives its own status
// (a third, whose name is taken, fails);
// Python's csv reads both back whole.
TEST_F(MacroLive, TwoQuietLoggerExportsInOneRunWriteTheirFiles) {
  StartWindowStages({{6, {Text("w0:70", "C:\\one.csv"), Text("w0:80", "C:\\two.csv"), Cmd("MovW_WW", {"w0:63", "#0"}),
                   Cmd("FACTIONEX", {"w0:61", "#131", "w0:63", "w0:70"}),
                   Cmd("FACTIONEX", {"w0:62", "#131", "w0:63", "w0:80"}), Text("w0:90", "C:\\three.csv"),
                   Cmd("FACTIONEX", {"w0:64", "#131", "w0:63", "w0:90"})}}},
                    60);
  // The third export's name is taken by a folder: it fails, and says so.
  fs::create_directories(root_.path() + "/C/three.csv");
  Start();
  ASSERT_TRUE(Until([&] { return W(60) == 2; })) << "the macro did not finish: " << W(60);
  EXPECT_EQ(W(61), 0);
  EXPECT_EQ(W(62), 0);
  EXPECT_NE(W(64), 0);
  for (const char* name : {"one.csv", "two.csv"}) {
    SCOPED_TRACE(name);
    const std::string path = root_.path() + "/C/" + name;
    ASSERT_TRUE(fs::exists(path));
    const json rows = tsupport::PythonJson(
        {"-c", "import csv, json, sys\nprint(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-16')))))", path},
        MACRO_LIVE_PYTHON3);
    ASSERT_TRUE(rows.is_array());
    ASSERT_GE(rows.size(), 2u) << rows.dump();
    EXPECT_EQ(rows[0], json::parse(R"(["Date", "Time", "Flow", "Pressure"])"));
    for (size_t i = 1; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].size(), 4u) << rows.dump();
      EXPECT_NE(rows[i][0], "") << rows.dump();
      EXPECT_NE(rows[i][1], "") << rows.dump();
    }
  }
  for (const auto& box : plat::TakeRecordedMessageBoxes())
    ADD_FAILURE() << plat::Utf16ToUtf8(box.caption) << ": " << plat::Utf16ToUtf8(box.text);
}

// The text commands on a logger source read the logger's newest sample: a macro writes the
// simulated PLC words the logger samples, and a later run turns each kind of channel into text.
TEST_F(MacroLive, LoggerSourceTextsShowTheNewestSample) {
  json& chans = demo_["engineParts"]["dataLoggers"][0]["channels"];
  chans = json::parse(R"([
    {"word": 0, "type": 0, "digits": 5, "names": ["Flow", "Durchfluss"]},
    {"word": 2, "type": 7, "most": 4, "names": ["Tag", "Tag"]},
    {"word": 4, "type": 13, "most": 2, "names": ["Wide", "Breit"]},
    {"word": 6, "type": 6, "kind": 6, "digits": 6, "decimals": 2, "scaled": 1, "gain": 2.0, "offset": 1.0,
     "names": ["Level", "Stand"]}])");
  StartWindowStages({{2, {Cmd("MovW_WW", {"w0:160", "#4321"}), Cmd("MovW_WW", {"w0:161", "#0"}), Text("w0:162", "ABCD"),
                          Cmd("MovW_WW", {"w0:164", "#0x51"}), Cmd("MovW_WW", {"w0:165", "#0x52"}),
                          Cmd("MovW_WW32", {"w0:166", "#0x3FA00000"}), Cmd("Mov_CW", {"w0:160", "#8", "@1/0:0"})}},
                     // Past the logger's next samples (one a second).
                     {8, {Cmd("SRCTXT16", {"w0:20", "#0", "#0", "#0"}), Cmd("SRCTXT16", {"w0:30", "#0", "#1", "#0"}),
                          Cmd("SRCTXT16", {"w0:40", "#0", "#2", "#0"}), Cmd("SRCTXT32", {"w0:50", "#0", "#3", "#0"}),
                          Cmd("SRCTXT16", {"w0:170", "#0", "#65535", "#0"}), Cmd("SRCTIME", {"w0:180", "#0", "#1000"})}}},
                    60);
  Start();
  ASSERT_TRUE(Until([&] { return W(60) == 2; })) << "the macro did not finish: " << W(60);
  auto text = [&](size_t at) {
    std::string t;
    for (size_t i = 0; i < 16; ++i)
      for (uint16_t w = W(at + i), k = 0; k < 2; ++k, w >>= 8) {
        if ((w & 0xFF) == 0) return t;
        t += char(w & 0xFF);
      }
    return t;
  };
  EXPECT_EQ(std::stoi(text(20)), 4321) << text(20);
  EXPECT_EQ(text(30), "ABCD");
  EXPECT_EQ(W(40), u'Q');
  EXPECT_EQ(W(41), u'R');
  EXPECT_EQ(W(42), 0);
  EXPECT_EQ(text(50), "3.50");
  EXPECT_NE(text(170), "");  // the logger's status word in decimal
  EXPECT_EQ(text(180).size(), 6u) << text(180);  // hhmmss of the newest sample
}

// The start screen, a base screen, runs its cycle macro every period while it is shown.
TEST_F(MacroLive, TheBaseScreensCycleMacroRuns) {
  Screen(1)["cyclePeriod"] = 100;
  Screen(1)["macros"]["cycle"] = json::array({Cmd("ADDU16", {"w0:50", "w0:50", "#1"}), Cmd("END")});
  Start();
  EXPECT_TRUE(Until([&] { return W(50) >= 5; })) << W(50);
}

// The demo polls its links' status. Here a third link, which nothing else talks to (its
// status word starts at 0xFF), is polled first at a word past the simulated PLC's image: the
// status word takes the error the simulation driver answers with.
TEST_F(MacroLive, TheLinkStatusPollReachesTheSimulatedPlc) {
  json& polls = demo_["engineParts"]["linkPolls"];
  ASSERT_FALSE(polls.empty()) << "the demo polls its links";
  json quiet = demo_["links"].at(1);
  quiet["name"] = "Quiet";
  demo_["links"].push_back(quiet);
  polls.insert(polls.begin(), json{{"link", 3}, {"address", 70000}});
  Start();
  constexpr uint16_t kOutsideTheImage = 0x02;  // the simulation driver's error code
  EXPECT_TRUE(Until([&] { return Sys(SW_LINK_STATUS_LOW + 3) == kOutsideTheImage; })) << Sys(SW_LINK_STATUS_LOW + 3);
}

// The mail settings window's test mail (system command 0xF106), from a macro through the DLL
// task to an SMTP server on 127.0.0.1: the server gets the mail the settings name, and the
// window's words say it was sent (227: 19) and done (254: 1). The account has no user name, so
// the mail goes without AUTH although the server offers it. The kernel pool has as many free
// blocks and bytes after the mail as before it.
TEST_F(MacroLive, TheTestMailReachesAnSmtpServer) {
  tsupport::Peer peer(json{{"mode", "plain"}});
  ASSERT_NE(peer.port(), 0);
  Screen(1)["cyclePeriod"] = 100;
  json m = json::array();
  m.push_back(Cmd("JNE16", {"w0:59", "#1"}));
  m.back()["to"] = "sent";
  m.push_back(Cmd("SYS.MEMSTATS", {"w0:20"}));
  m.push_back(Cmd("SYS.MAILSEND"));
  m.push_back(Cmd("MovW_WW", {"w0:59", "#2"}));
  m.push_back(json{{"label", "sent"}});
  m.push_back(Cmd("JNE16", {"w0:59", "#3"}));
  m.back()["to"] = "end";
  m.push_back(Cmd("SYS.MEMSTATS", {"w0:30"}));
  m.push_back(Cmd("MovW_WW", {"w0:59", "#4"}));
  m.push_back(json{{"label", "end"}});
  m.push_back(Cmd("END"));
  Screen(1)["macros"]["cycle"] = m;
  Start();
  // The settings window's words: host, sender, subject, two recipients, port, no TLS.
  SetSysText(2358, "127.0.0.1");
  SetSysText(184, "panel@plant.test");
  SetSysText(336, "Mail check");
  SetSysText(236, "ops@plant.test");
  SetSysText(2446, "shift@plant.test");
  SetSys(195, peer.port());
  SetSys(196, 0), SetSys(197, 0);  // no address: the host name is resolved
  SetSys(1287, 0);
  SetSys(227, 0), SetSys(254, 0);
  // The demo's start-up alarm raises the banner at the first alarm scan: the pool is counted
  // once that has happened, so that only the mail's blocks are compared.
  ASSERT_TRUE(Until([&] { return (Sys(SW_ALARM_ACTIVE) & 1) != 0; }));
  SetW(59, 1);
  ASSERT_TRUE(Until([&] { return Sys(254) == 1; })) << "the test mail never came back";
  EXPECT_EQ(Sys(227), 19) << "sent";
  SetW(59, 3);
  ASSERT_TRUE(Until([&] { return W(59) == 4; }));
  for (size_t k : {0u, 6u}) EXPECT_EQ(W(20 + k) | W(21 + k) << 16, W(30 + k) | W(31 + k) << 16) << k;

  const json rep = peer.Report();
  ASSERT_EQ(rep["messages"].size(), 1u) << rep.dump();
  const json& msg = rep["messages"][0];
  EXPECT_EQ(msg["mail_from"], "panel@plant.test");
  EXPECT_EQ(msg["rcpt_tos"], json({"ops@plant.test", "shift@plant.test"}));
  EXPECT_TRUE(rep["auth"].empty()) << rep["auth"].dump();
  std::map<std::string, std::string> headers;
  for (const json& h : msg["headers"]) headers[h[0].get<std::string>()] = h[1].get<std::string>();
  EXPECT_EQ(headers["Subject"], "Mail check");
  ASSERT_FALSE(msg["text"].is_null()) << msg.dump();
  EXPECT_EQ(msg["text"].get<std::string>().substr(0, 5), "Test!");
}

// The start screen's open macro opens windows: OPEN the demo's start window, OPENWS another
// (whose own open macro marks it open). OPENWS waits until its window closes again, here by
// the window's own cycle macro; then the open macro goes on and the start screen is shown.
TEST_F(MacroLive, TheStartScreensOpenMacroOpensItsWindows) {
  Screen(1)["macros"]["open"] = json::array({Cmd("OPEN", {"#2", "#240", "#140"}), Cmd("OPENWS", {"#4"}),
                                             Cmd("MovW_WW", {"w0:55", "#1"}), Cmd("END")});
  Screen(4)["macros"]["open"] = json::array({Cmd("MovW_WW", {"w0:56", "#1"}), Cmd("END")});
  Screen(4)["cyclePeriod"] = 300;
  Screen(4)["macros"]["cycle"] = json::array({Cmd("CLOSEWS"), Cmd("END")});
  Screen(2)["macros"]["open"] = json::array({Cmd("MovW_WW", {"w0:57", "#1"}), Cmd("END")});
  Start();
  EXPECT_TRUE(Until([&] { return W(57) == 1; })) << "window 2 did not open";
  EXPECT_TRUE(Until([&] { return W(56) == 1; })) << "window 4 did not open";
  EXPECT_TRUE(Until([&] { return W(55) == 1; })) << "the open macro did not go on after its window closed";
}

}  // namespace
