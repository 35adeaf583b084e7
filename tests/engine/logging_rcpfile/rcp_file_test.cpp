// Recipe files written by FileOperationTask into real files and decoded by Python's struct
// module, files Python wrote loaded back, the refusals that leave the block as it was, and the
// macro and function-key saves and loads on a written project.
#include "engine/logging/rcp_file.h"

#include <random>

#include "rcpfile_env.h"
#include "engine/core/panel_task_loop.h"
#include "engine/logging/file_action_rec.h"
#include "engine/logging/file_action.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_windows.h"
#include "engine/special/funckey/fk_exec.h"
#include "engine/special/funckey/fk_file.h"
#include "kq3_obj_funckey.h"

namespace dstest {
namespace {

std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) s += {d[c >> 4], d[c & 15]};
  return s;
}

class RcpPrdTest : public RcpFileTest {
 protected:
  std::vector<uint8_t> Def(uint8_t block) {
    EXPECT_GE(FindRcpIndxById(block), 0);
    return Definition(DSC_CUR_RCP_DEF_SIZE, DSC_CUR_RCP_DEF);
  }
  // A file Python writes from the block's definition and the given words.
  void PythonPrd(const std::string& name, const std::vector<uint8_t>& def, const std::vector<uint16_t>& words,
                 int version = 1, int pad = 0) {
    const std::string d = root_.path() + "/def.bin", w = root_.path() + "/words.bin";
    std::ofstream(d, std::ios::binary).write(reinterpret_cast<const char*>(def.data()), std::streamsize(def.size()));
    std::ofstream(w, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), std::streamsize(2 * words.size()));
    ASSERT_TRUE(OracleRun({"prd-write", Host(name), d, w, std::to_string(version), std::to_string(pad)}));
  }
  // PanelTask's part while a request is out: window commands are done at once; true when the
  // file task's reply to `req` came back to its queue.
  static bool AwaitReply(const void* req) {
    for (int i = 0; i < 30000; ++i) {
      void* m = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]);
      if (m == req) return true;
      if (m && MsgIdOf(m) == MSG_SCR_CMD) StoreMsgFlag(m, 7, 0);
      else if (!m) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST(RcpPrdName, TheBlockNumberKeepsAllItsDigits) {
  char16_t name[32];
  for (auto [block, want] : {std::pair{0u, u"\\HardDisk\\$RB00.prd"}, {7u, u"\\HardDisk\\$RB07.prd"},
                             {15u, u"\\HardDisk\\$RB15.prd"}, {25u, u"\\HardDisk\\$RB25.prd"}}) {
    RcpPrdDefaultName(block, name);
    EXPECT_EQ(std::u16string(name), want) << block;
  }
}

TEST_F(RcpPrdTest, SavedFilesDecodeFieldByFieldUnderTheirDefaultNames) {
  for (uint8_t block : {kRcp12, kRcp7}) {
    FillBlock(block, uint16_t(block * 100));
    ASSERT_EQ(Run(FILE_REQ_SAVE_RCP_PRD, block, u"", FILE_OPT_QUIET | FILE_OPT_DEFAULT_RCP_NAME), 0);
    const std::string name = block == kRcp12 ? "$RB12.prd" : "$RB07.prd";
    EXPECT_EQ(std::u16string(path_), u"\\HardDisk\\" + std::u16string(name.begin(), name.end()));
    const nlohmann::json j = Oracle({"prd-read", Host(name)});
    const std::vector<uint8_t> def = Def(block);
    EXPECT_TRUE(j["magicOk"].get<bool>()) << name;
    EXPECT_EQ(j["zero"], 0);
    EXPECT_EQ(j["version"], 1);
    EXPECT_EQ(j["defSize"], def.size());
    EXPECT_EQ(j["defFirstWord"], def.size());
    EXPECT_EQ(j["def"], Hex(def));
    EXPECT_TRUE(j["whole"].get<bool>());
    const std::vector<uint16_t> words = Words(block);
    EXPECT_EQ(j["dataSize"], 2 * words.size());
    EXPECT_EQ(j["words"].get<std::vector<uint16_t>>(), words) << name;
  }
}

TEST_F(RcpPrdTest, LoadsWhatPythonWroteAndRefusesEveryOtherShape) {
  const std::vector<uint8_t> def = Def(kRcpId);
  std::vector<uint16_t> good(size_t(kRcpWidth) * kRcpRecords);
  for (size_t i = 0; i < good.size(); ++i) good[i] = uint16_t(0xA000 + i);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>& def, std::vector<uint16_t>& words, int& version, int& pad)> make;
    intptr_t want;
  };
  const std::vector<Case> cases = {
      {"as written", [](auto&, auto&, int&, int&) {}, 0},
      {"version 2 loads like 1", [](auto&, auto&, int& v, int&) { v = 2; }, 0},
      {"one definition byte differs", [](auto& d, auto&, int&, int&) { d[20] ^= 1; }, FILE_ST_MISMATCH},
      {"one byte too long", [](auto&, auto&, int&, int& pad) { pad = 1; }, FILE_ST_MISMATCH},
      {"a record short, sizes consistent", [](auto&, auto& w, int&, int&) { w.resize(w.size() - kRcpWidth); },
       FILE_ST_MISMATCH},
      {"a record more, sizes consistent", [](auto&, auto& w, int&, int&) { w.resize(w.size() + kRcpWidth, 1); },
       FILE_ST_MISMATCH},
      {"definition size differs", [](auto& d, auto&, int&, int&) { d.push_back(0); }, FILE_ST_MISMATCH},
  };
  for (const Case& c : cases) {
    FillBlock(kRcpId, 0x55);
    const std::vector<uint16_t> before = Words(kRcpId);
    std::vector<uint8_t> d = def;
    std::vector<uint16_t> w = good;
    int version = 1, pad = 0;
    c.make(d, w, version, pad);
    PythonPrd("load.prd", d, w, version, pad);
    EXPECT_EQ(Run(FILE_REQ_LOAD_RCP_PRD, kRcpId, u"\\HardDisk\\load.prd"), c.want) << c.what;
    EXPECT_EQ(Words(kRcpId), c.want == 0 ? good : before) << c.what;
  }
  // Short files, a wrong magic, no file, no recipe.
  FillBlock(kRcpId, 0x66);
  const std::vector<uint16_t> before = Words(kRcpId);
  PythonPrd("ok.prd", def, good);
  std::vector<uint8_t> bytes = Bytes("ok.prd");
  for (size_t n : {size_t(0), size_t(10), size_t(59), size_t(60), size_t(60) + def.size()}) {
    PutBytes("short.prd", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
    EXPECT_EQ(Run(FILE_REQ_LOAD_RCP_PRD, kRcpId, u"\\HardDisk\\short.prd"), FILE_ST_MISMATCH) << n;
  }
  bytes[3] ^= 0x20;
  PutBytes("magic.prd", bytes);
  EXPECT_EQ(Run(FILE_REQ_LOAD_RCP_PRD, kRcpId, u"\\HardDisk\\magic.prd"), FILE_ST_MISMATCH);
  EXPECT_EQ(Run(FILE_REQ_LOAD_RCP_PRD, kRcpId, u"\\HardDisk\\none.prd"), FILE_ST_OPEN);
  EXPECT_EQ(Run(FILE_REQ_LOAD_RCP_PRD, 15, u"\\HardDisk\\ok.prd"), FILE_ST_NO_RCP);
  EXPECT_EQ(Run(FILE_REQ_SAVE_RCP_PRD, 15, u"\\HardDisk\\x.prd"), FILE_ST_NO_RCP);
  EXPECT_FALSE(std::filesystem::exists(Host("x.prd")));
  EXPECT_EQ(Words(kRcpId), before);
}

// A macro's file actions (requester 2) save recipe block 7 into a recipe file and load it back
// through PanelTask's file action and the file task: the file decodes to the block's words.
TEST_F(RcpPrdTest, AMacroSavesABlockAndLoadsItBack) {
  auto act = [&](uint16_t kind, const char* path) {
    static PanelActionRec a;
    a = PanelActionRec{};
    a.id = MSG_PANEL_ACTION;
    a.pending = 1;
    a.kind = kind;
    a.number = kRcp7;
    a.requester = 2;
    a.requesterTag = 0x55;
    a.options = 1;  // quiet: window 8012 only records the message
    a.path = path;
    Panel().msgWndBusy = 0;
    DrainQueue(PANEL_TASK_ID);
    EXPECT_EQ(ExecFileAction(&a), 0);
    EXPECT_TRUE(AwaitReply(&FileActionReq)) << "no reply";
    const intptr_t st = FileActionReq.status;
    SetFileReqStatus(FileActionReq, 0);
    return st;
  };
  FillBlock(kRcp7, 700);
  const std::vector<uint16_t> saved = Words(kRcp7);
  ASSERT_EQ(act(3, "\\HardDisk\\macro.prd"), 0);
  const nlohmann::json j = Oracle({"prd-read", Host("macro.prd")});
  EXPECT_TRUE(j["magicOk"].get<bool>());
  EXPECT_TRUE(j["whole"].get<bool>());
  EXPECT_EQ(j["def"], Hex(Def(kRcp7)));
  EXPECT_EQ(j["words"].get<std::vector<uint16_t>>(), saved);
  FillBlock(kRcp7, 1);
  ASSERT_NE(Words(kRcp7), saved);
  ASSERT_EQ(act(0, "\\HardDisk\\macro.prd"), 0);
  EXPECT_EQ(Words(kRcp7), saved);
}

// Base screen 1 of the project holds three function keys for block 7 as the writer builds
// them: code 36 saves the block into the configured file, code 43 loads it, code 16 asks for
// the block's recipe-group file (block 7 has a recipe file configured).
class RcpKeyTest : public RcpPrdTest {
 protected:
  static constexpr uint16_t kSaveKey = 0, kLoadKey = 1, kGroupKey = 2;
  void AddParts(kq3w::EngineParts& e) override {
    for (kq3w::RecipeBlock& b : e.recipes)
      if (b.block == kRcp7) b.file = 1;
    kq3w::EngineScreen s;
    s.number = 1;
    s.kind = SCR_KIND_BASE;
    s.links.resize(2);
    for (uint8_t code : {36, 43, 16}) {
      kq3w::FuncKeyFileDesc k;
      k.code = code;
      k.param1 = kRcp7;
      k.name = u"\\HardDisk\\key.prd";
      s.objects.push_back(kq3w::FuncKeyFileObject(k));
      s.objects.back().stateOffset = uint32_t(16 * s.objects.size());
    }
    e.screens.push_back(s);
  }
  // Releases the key and lets PanelTask handle the reply; the reply's status (-100: the key
  // refused, or no reply came).
  intptr_t Release(ScrRec* r, uint16_t key) {
    Panel().msgWndBusy = 0;
    DrainQueue(PANEL_TASK_ID);
    FileOpReq& req = FuncKeyFileReq();
    if (ExecuteFunctionKey(r, r->objs[key].config, r->objs[key].state, 1) != 0) return -100;
    if (!AwaitReply(&req)) return -100;
    const intptr_t st = req.status;
    OnFileRequestReply(&req);
    EXPECT_FALSE(FileReqBusy(req)) << "the function keys' request stays busy after key " << key;
    return st;
  }
};

TEST_F(RcpKeyTest, FunctionKeysSaveABlockAndLoadItBack) {
  ScrRec* r = Open(0, 1);
  ASSERT_EQ(r->objCount, 3);
  FillBlock(kRcp7, 900);
  const std::vector<uint16_t> saved = Words(kRcp7);
  ASSERT_EQ(Release(r, kSaveKey), 0);
  const nlohmann::json j = Oracle({"prd-read", Host("key.prd")});
  EXPECT_TRUE(j["magicOk"].get<bool>());
  EXPECT_TRUE(j["whole"].get<bool>());
  EXPECT_EQ(j["version"], 1);
  EXPECT_EQ(j["def"], Hex(Def(kRcp7)));
  EXPECT_EQ(j["words"].get<std::vector<uint16_t>>(), saved);
  const std::vector<uint8_t> file = Bytes("key.prd");

  FillBlock(kRcp7, 1);
  const std::vector<uint16_t> changed = Words(kRcp7);
  ASSERT_NE(changed, saved);
  // The recipe-group file has no handler: answered -1, and neither the file nor the block moves.
  EXPECT_EQ(Release(r, kGroupKey), -1);
  EXPECT_EQ(Bytes("key.prd"), file);
  EXPECT_EQ(Words(kRcp7), changed);

  ASSERT_EQ(Release(r, kLoadKey), 0);
  EXPECT_EQ(Words(kRcp7), saved);
  EXPECT_EQ(Bytes("key.prd"), file);
  Close(0);
}

TEST_F(RcpPrdTest, FailedSaveShowsItsMessageAndKeepsTheOldFile) {
  FillBlock(kRcpId, 1);
  ASSERT_EQ(Run(FILE_REQ_SAVE_RCP_PRD, kRcpId, u"\\HardDisk\\keep.prd"), 0);
  const std::vector<uint8_t> old = Bytes("keep.prd");
  int windows = 0;
  EXPECT_EQ(Run(FILE_REQ_SAVE_RCP_PRD, kRcpId, u"\\HardDisk\\no\\such\\dir.prd", 0, &windows), FILE_ST_OPEN);
  EXPECT_EQ(ReadSysWord(SW_FILE_OP_DETAIL), 26);
  EXPECT_GE(windows, 1);
  EXPECT_EQ(Run(FILE_REQ_SAVE_RCP_PRD, kRcpId, u"\\..\\escape.prd"), FILE_ST_OPEN);
  EXPECT_EQ(Bytes("keep.prd"), old);
}

TEST_F(RcpPrdTest, MutatedFilesGiveAStatusAndTouchNothingOutsideTheBlock) {
  const std::vector<uint8_t> def = Def(kRcpId);
  std::vector<uint16_t> good(size_t(kRcpWidth) * kRcpRecords, 0x1234);
  PythonPrd("seed.prd", def, good);
  const std::vector<uint8_t> seed = Bytes("seed.prd");
  // The blocks around it stay as they were whatever the file says.
  FillBlock(kRcp7, 7);
  FillBlock(kRcp12, 12);
  const std::vector<uint16_t> w7 = Words(kRcp7), w12 = Words(kRcp12);
  int iterations = 60;
  if (const char* n = std::getenv("TAVREL_FUZZ_ITERATIONS")) iterations = std::atoi(n);
  std::mt19937 rng(831);
  for (int it = 0; it < iterations; ++it) {
    std::vector<uint8_t> b = seed;
    switch (rng() % 4) {
      case 0: b.resize(rng() % (b.size() + 8), 0x77); break;
      case 1:
        for (int k = 0; k < 3; ++k) b[rng() % b.size()] = uint8_t(rng());
        break;
      case 2: {  // header sizes
        const uint32_t v = rng() % 3 == 0 ? 0xFFFFFFFFu : uint32_t(rng() % 400);
        std::memcpy(&b[52 + 4 * (rng() % 2)], &v, 4);
        break;
      }
      default: b.insert(b.begin() + long(rng() % b.size()), uint8_t(rng())); break;
    }
    PutBytes("fuzz.prd", b);
    FillBlock(kRcpId, 0x99);
    const std::vector<uint16_t> before = Words(kRcpId);
    const intptr_t st = Run(FILE_REQ_LOAD_RCP_PRD, kRcpId, u"\\HardDisk\\fuzz.prd");
    EXPECT_TRUE(st == 0 || st == FILE_ST_MISMATCH || st == FILE_ST_READ) << it << " " << st;
    if (st == 0) {
      EXPECT_EQ(b.size(), seed.size()) << it;
    } else {
      EXPECT_EQ(Words(kRcpId), before) << it;
    }
    EXPECT_EQ(Words(kRcp7), w7);
    EXPECT_EQ(Words(kRcp12), w12);
  }
}

TEST_F(RcpPrdTest, TransferKindsPrepareAndEndWithMinusOne) {
  FillBlock(kRcpId, 3);
  ASSERT_EQ(Run(FILE_REQ_SAVE_RCP_PRD, kRcpId, u"\\HardDisk\\src.prd"), 0);
  uint8_t action[160];
  std::memset(action, 'x', sizeof action);
  struct Case {
    uint32_t kind, number;
    const char16_t* path;
    intptr_t want;
  } cases[] = {
      {FILE_REQ_XFER_BUF_A, kRcpId, u"", -1},
      {FILE_REQ_XFER_BUF_B, kRcpId, u"", -1},
      {FILE_REQ_XFER_42, kRcpId, u"", -1},
      {FILE_REQ_XFER_FILE_OUT, kRcpId, u"\\HardDisk\\src.prd", -1},
      {FILE_REQ_XFER_FILE_OUT, kRcpId, u"\\HardDisk\\missing.prd", FILE_ST_OPEN},
      {FILE_REQ_XFER_FILE_IN, kRcpId, u"\\HardDisk\\no\\dir.bin", FILE_ST_OPEN},
      {FILE_REQ_XFER_RCP_CSV_OUT, kRcpId, u"", -1},
      {FILE_REQ_XFER_RCP_CSV_OUT, 15, u"", -1},
      {FILE_REQ_XFER_RCP_CSV_IN, kRcpId, u"", -1},
  };
  for (const Case& c : cases) {
    SetPath(c.path);
    FileOpReq r{};
    r.kind = c.kind;
    r.argNumber = c.number;
    EXPECT_EQ(Serve(r), c.want) << c.kind;
    // Requester 0 clears the three texts of an action record only when one is set.
    r = FileOpReq{};
    r.kind = c.kind;
    r.argNumber = c.number;
    r.actionRec = action;
    EXPECT_EQ(Serve(r), c.want) << c.kind;
    EXPECT_EQ(action[79] | action[99] | action[151], 0);
    std::memset(action, 'x', sizeof action);
  }
  EXPECT_EQ(Bytes("src.prd").size() > 60, true) << "a transfer read leaves its source";
}

}  // namespace
}  // namespace dstest

#include "engine/core/main_commands.h"
#include "kernel/tasks.h"
#include "outside/dlltask/mail_host.h"
#include "platform/dll.h"
#include "platform/text.h"

namespace dstest {
namespace {

// MainTask's recipe save through the DLL-task library: the library passes the embedded
// request to the file task and, when it comes back, returns the block to MainTask.
TEST_F(RcpPrdTest, DllTaskSaveComesBackToMainTaskWhichFreesIt) {
  const char* bin = std::getenv("TAVREL_BIN");
  ASSERT_NE(bin, nullptr) << "TAVREL_BIN names the program folder";
  plat::HMODULE lib = plat::LoadLibrary(plat::Utf8ToUtf16(std::string(bin) + "/mailhost.dll"));
  ASSERT_NE(lib, nullptr);
  auto init = reinterpret_cast<int (*)(DllTaskInit*, DllTaskEntries*)>(plat::GetProcAddress(lib, "InitDll_DllTask"));
  auto state = reinterpret_cast<MailHostStateFn>(plat::GetProcAddress(lib, "MailHost_State"));
  ASSERT_TRUE(init && state);
  plat::Event exitReq, exitAck;
  DllTaskInit di{&exitReq, &exitAck, nullptr, nullptr};
  DllTaskEntries de{};
  ASSERT_EQ(init(&di, &de), 0);
  kernel::FillServiceBlock(DLL_TASK_ID, kernel::ServiceSet::kDllTask);
  TaskServiceBlock& k = kernel::ServiceBlock(DLL_TASK_ID);
  plat::Thread* t = plat::CreateThread(de.dllTask, &k, false);
  ASSERT_NE(t, nullptr);
  MailHostState before{};
  state(&before);
  FillBlock(kRcpId, 40);
  const uint32_t pool = PoolFree();
  RcpBlocks().block[kRcpId].saveDue = 1;
  PostRcpFileReqsToDll();
  EXPECT_EQ(RcpBlocks().block[kRcpId].saveDue, 0);
  void* back = nullptr;
  for (int i = 0; i < 30000 && !back; ++i) {
    back = knAcceptMsg(MsgQueueTable()[MAIN_TASK_ID]);
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(back, nullptr) << "no reply reached MainTask";
  EXPECT_EQ(MsgIdOf(back), MSG_DLL_FILE_REQUEST);
  MailHostState after{};
  state(&after);
  EXPECT_EQ(after.fileReqsServed, before.fileReqsServed + 1);
  EXPECT_EQ(after.lastFileStatus, 0);
  EXPECT_LT(PoolFree(), pool);
  OnDllFileRequestReply(back);
  EXPECT_EQ(PoolFree(), pool) << "MainTask freed the block";
  const nlohmann::json j = Oracle({"prd-read", Host("$RB03.prd")});
  EXPECT_TRUE(j["whole"].get<bool>());
  EXPECT_EQ(j["words"].get<std::vector<uint16_t>>(), Words(kRcpId));
  exitReq.Set();
  EXPECT_EQ(exitAck.Wait(30000), plat::WAIT_OBJECT_0);
  EXPECT_EQ(plat::WaitForThread(t, 30000), plat::WAIT_OBJECT_0);
  plat::CloseThread(t);
  plat::FreeLibrary(lib);
}

}  // namespace
}  // namespace dstest
