#pragma once
// Recipe blocks 3, 7 and 12 and the data loggers of the data-source project, with
// FileOperationTask on its own thread; the test thread stands in for MainTask (it puts the
// loaded records into the logger) and for PanelTask (it takes the replies and acknowledges).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../logging_datasrc/datasrc_env.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/logging/data_src.h"
#include "engine/logging/file_op.h"
#include "engine/logging/ldf_file.h"
#include "engine/logging/rcp_file.h"
#include "engine/logging/text_fields.h"
#include "engine_tables.h"
#include "file_req.h"
#include "kernel/msg_queue.h"
#include "platform/thread.h"

namespace dstest {

constexpr uint8_t kRcp7 = 7, kRcp12 = 12, kCsvRcp = 9;
// Block 9: a count, a UTF-16 name of 3 characters and one 4-character 8-bit text per code page.
constexpr uint16_t kCsvWidth = 14, kCsvRecords = 4;
constexpr uint8_t kCodePages[] = {7, 23, 24, 29, 33};

class RcpFileTest : public DataSrcTest {
 protected:
  void SetUp() override {
    DataSrcTest::SetUp();
    kq3w::EngineParts e = Parts();
    kq3w::RecipeBlock r7 = e.recipes[0], r12 = e.recipes[0];
    r7.block = kRcp7;
    r7.dataOffset = 0x91000;
    r12.block = kRcp12;
    r12.dataOffset = 0x92000;
    r12.records = 3;
    e.recipes.push_back(r7);
    e.recipes.push_back(r12);
    kq3w::RecipeBlock c;
    c.block = kCsvRcp;
    c.wordsPerRecord = kCsvWidth;
    c.records = kCsvRecords;
    c.dataOffset = 0x93000;
    std::array<uint8_t, 36> count{}, name{};
    count[9] = 5;  // u16 at word 0, five digits
    name[4] = 1, name[6] = 13, name[7] = 3, name[8] = 13;
    c.fields = {count, name};
    kq3w::RecipeTexts texts{u"Csv", {{u"Count", u"Anzahl"}, {u"Name", u"Bezeichnung"}}};
    for (size_t k = 0; k < std::size(kCodePages); ++k) {
      std::array<uint8_t, 36> t{};
      t[4] = uint8_t(4 + 2 * k), t[6] = 7, t[7] = 4, t[8] = kCodePages[k];
      c.fields.push_back(t);
      const std::u16string n = u"T" + std::u16string(1, char16_t(u'0' + k));
      texts.itemNames.push_back({n, n + u"de"});
    }
    e.recipes.push_back(c);
    e.dataSrc->recipes.push_back({u"Seven", {{u"Flour", u"Mehl"}, {u"Code", u"Kennung"}}});
    e.dataSrc->recipes.push_back({u"Twelve", {{u"Flour", u"Mehl"}, {u"Code", u"Kennung"}}});
    e.dataSrc->recipes.push_back(texts);
    AddParts(e);
    ASSERT_TRUE(LoadSources(e));

    CsvSeparator = ',';
    WriteSysWord(556, 1);  // a failure message waits one second at most
    StartFileTask();
  }
  // What a suite adds to the project before it is written.
  virtual void AddParts(kq3w::EngineParts&) {}
  void TearDown() override {
    StopFileTask();
    DataSrcTest::TearDown();
  }

  void StartFileTask() {
    Engine.fileOpExitReq = reinterpret_cast<uintptr_t>(&stopReq_);
    Engine.fileOpExitAck = reinterpret_cast<uintptr_t>(&stopAck_);
    SetFileTaskSleep([](uint32_t) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
    thread_ = plat::CreateThread(FileOperationTask, nullptr, false);
    ASSERT_NE(thread_, nullptr);
    static DataSrcServiceTable mail{MSG_START,
                                    0,
                                    reinterpret_cast<uintptr_t>(&GetDataSrcDefSize),
                                    reinterpret_cast<uintptr_t>(&GetDataSrcDef),
                                    reinterpret_cast<uintptr_t>(&SelectDataSrcRecs),
                                    reinterpret_cast<uintptr_t>(&ReadDataSrcRecs),
                                    reinterpret_cast<uintptr_t>(&WriteDataSrcRecs),
                                    0,
                                    reinterpret_cast<uintptr_t>(&FindDlIndxById),
                                    reinterpret_cast<uintptr_t>(&FindRcpIndxById)};
    ASSERT_TRUE(PostMailWhenFree(FILE_OPERATION_TASK_ID, &mail));
  }
  void StopFileTask() {
    if (!thread_) return;
    stopReq_.Set();
    EXPECT_EQ(stopAck_.Wait(30000), plat::WAIT_OBJECT_0);
    EXPECT_EQ(plat::WaitForThread(thread_, 30000), plat::WAIT_OBJECT_0);
    plat::CloseThread(thread_);
    thread_ = nullptr;
    SetFileTaskSleep(nullptr);
    Engine.fileOpExitReq = Engine.fileOpExitAck = 0;
  }

  // One request through the task's queue; its status once it came back. Window commands are
  // marked done, logger loads served as MainTask serves them.
  intptr_t Serve(FileOpReq& r, int* windows = nullptr) {
    r.msgId = MSG_FILE_REQUEST;
    r.status = -1;
    r.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
    r.replyQueue = PANEL_TASK_ID;
    if (!r.path) r.path = path_;
    DrainQueue(PANEL_TASK_ID);
    EXPECT_EQ(knPostMsg(MsgQueueTable()[FILE_OPERATION_TASK_ID], &r), KN_POST_STORED);
    bool back = false;
    for (int i = 0; i < 30000 && !back; ++i) {
      void* m = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]);
      if (m == &r) {
        back = true;
      } else if (m) {
        // The window commands are done at once; the logger's notices need nothing.
        if (MsgIdOf(m) == MSG_SCR_CMD) {
          if (windows) ++*windows;
          StoreMsgFlag(m, 7, 0);
        }
      } else if (void* main = knAcceptMsg(MsgQueueTable()[MAIN_TASK_ID])) {
        // Not drained after: the reply may already be behind the logger's notice.
        if (MsgIdOf(main) == MSG_LOGGER_LOAD) LoadDlRecords(main);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    EXPECT_TRUE(back) << "no reply";
    return r.status;
  }
  intptr_t Run(uint32_t kind, uint32_t number, const std::u16string& path, uint8_t options = FILE_OPT_QUIET,
               int* windows = nullptr) {
    SetPath(path);
    FileOpReq r{};
    r.kind = kind;
    r.argNumber = number;
    r.options = options;
    return Serve(r, windows);
  }
  void SetPath(const std::u16string& path) {
    std::fill(std::begin(path_), std::end(path_), u'\0');
    path.copy(path_, FILE_REQ_PATH_CHARS - 1);
  }
  std::string Host(const std::string& name) const { return root_.path() + "/HardDisk/" + name; }
  std::vector<uint8_t> Bytes(const std::string& name) const {
    std::ifstream in(Host(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void PutBytes(const std::string& name, const std::vector<uint8_t>& b) const {
    std::ofstream(Host(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  nlohmann::json Oracle(const std::vector<std::string>& args) {
    std::vector<std::string> a{RCP_LDF_ORACLE};
    a.insert(a.end(), args.begin(), args.end());
    return tsupport::PythonJson(a);
  }
  bool OracleRun(const std::vector<std::string>& args) {
    std::vector<std::string> a{RCP_LDF_ORACLE};
    a.insert(a.end(), args.begin(), args.end());
    return tsupport::RunPythonOutput(a).status == 0;
  }

  // The block's words as they stand.
  static std::vector<uint16_t> Words(uint8_t block) {
    const RcpBlock& k = RcpBlocks().block[block];
    return std::vector<uint16_t>(k.buf, k.buf + size_t(k.width) * k.records);
  }
  static void FillBlock(uint8_t block, uint16_t seed) {
    RcpBlock& k = RcpBlocks().block[block];
    for (size_t i = 0; i < size_t(k.width) * k.records; ++i) k.buf[i] = uint16_t(seed + 7 * i);
  }

  plat::Event stopReq_, stopAck_;
  plat::Thread* thread_ = nullptr;
  char16_t path_[FILE_REQ_PATH_CHARS] = {};
};

}  // namespace dstest
