// FileOperationTask on its own thread: the start mail, the queue, the handler table, the
// failure report in window 8012 with its acknowledgement wait, and the reply protocol.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/logging/file_access.h"
#include "fileop_env.h"

using namespace fotest;

namespace {

constexpr size_t SW_ACK = 228, SW_TIMEOUT = 556, SW_MSG = 224, SW_COPY = 89;

// A handler of the test: writes the request's argument into its path through the file layer.
int WriteArgHandler(FileOpReq* req) {
  const FileHandle h = FileOpen(req->path, FILE_MODE_CREATE, nullptr, FILE_OPERATION_TASK_ID);
  const uint32_t v = static_cast<uint32_t>(req->argNumber);
  req->status = h && FileWrite(h, 4, &v, 0) == 0 && FileClose(h, 0) == 0 ? 0 : FILE_ST_OPEN;
  FinishFileReq(req, FileReqReplyQueue(req), 0);
  return 0;
}

TEST_F(FileTaskTest, ReportWaitsForTheAcknowledgementOrItsTimeOut) {
  ASSERT_TRUE(LoadPanel());
  // Silent window, 2 s: 66 polls of 30 ms, then 0.
  WriteSysWord(SW_TIMEOUT, 2);
  EXPECT_EQ(ReportFileResult(FILE_REQ_LOAD_PLF, -7, 0), 0);
  EXPECT_EQ(gPolls.load(), 66u);
  EXPECT_EQ(ReadSysWord(SW_MSG), 33);
  EXPECT_EQ(ReadSysWord(SW_ACK), 1);
  // The second command is still out (nobody served queue 1): no post, no wait.
  gPolls = 0;
  EXPECT_EQ(ReportFileResult(FILE_REQ_COPY_FILE, -7, 0), 0);
  EXPECT_EQ(gPolls.load(), 0u);
  EXPECT_EQ(ReadSysWord(SW_MSG), 59);
  // What each failure shows.
  struct Case {
    uint32_t kind;
    intptr_t status;
    int msg;
  } cases[] = {{7, -7, 33}, {28, -10, 59}, {0, -13, 35}, {1, -9, 34}, {92, 0x8000, 78}, {37, -16, 82}, {51, -1, 107}};
  for (const Case& c : cases) EXPECT_EQ(FileReqMessage(c.kind, c.status), c.msg) << c.kind;
  EXPECT_EQ(FileReqMessage(17, -1), -1);
  EXPECT_EQ(FileReqMessage(93, -1), -1);
  DrainQueue(PANEL_TASK_ID);
  for (int i = 0; i < 2; ++i) StoreMsgFlag(FileTaskWindowCmd(i), 7, 0);
  // Status -14 shows 76 whatever the kind and clears the copy bits of word 89.
  WriteSysWord(SW_COPY, 0x0007);
  WriteSysWord(SW_TIMEOUT, 1);
  EXPECT_EQ(ReportFileResult(FILE_REQ_LOAD_PLF, -14, 1), 0);
  EXPECT_EQ(ReadSysWord(SW_MSG), 76);
  EXPECT_EQ(ReadSysWord(SW_COPY), 0x0001);
  EXPECT_EQ(DrainQueue(PANEL_TASK_ID).size(), 2u);  // the window opened, then the message
  // A kind without message: nothing shown.
  for (int i = 0; i < 2; ++i) StoreMsgFlag(FileTaskWindowCmd(i), 7, 0);
  WriteSysWord(SW_MSG, 0);
  EXPECT_EQ(ReportFileResult(FILE_REQ_CAMERA_BMP, -1, 0), 0);
  EXPECT_EQ(ReadSysWord(SW_MSG), 0);
  EXPECT_TRUE(DrainQueue(PANEL_TASK_ID).empty());
}

TEST_F(FileTaskTest, NoTimeOutWaitsUntilAcknowledgedOrStopped) {
  ASSERT_TRUE(LoadPanel());
  WriteSysWord(SW_TIMEOUT, 0);
  {
    FakePanel panel(true);
    EXPECT_EQ(ReportFileResult(FILE_REQ_COPY_FILE, -7, 0), 1);
  }
  // Silent: only the stop request ends the wait.
  FakePanel panel(false);
  std::atomic<int> result{-1};
  std::thread t([&] { result = ReportFileResult(FILE_REQ_COPY_FILE, -7, 0); });
  ASSERT_TRUE(WaitFor([] { return gPolls.load() > 500; }));
  EXPECT_EQ(result.load(), -1);
  stopReq_.Set();
  t.join();
  EXPECT_EQ(result.load(), 0);
  stopReq_.Reset();
}

TEST_F(FileTaskTest, ThreadServesTheQueueAndAnswersEveryRequester) {
  ASSERT_TRUE(LoadPanel());
  WriteSysWord(SW_TIMEOUT, 1);
  FakePanel panel(true);
  // A mail that is not the start mail is passed over.
  uintptr_t notStart[2] = {MSG_ACK, 0};
  ASSERT_TRUE(PostMailWhenFree(FILE_OPERATION_TASK_ID, notStart));
  StartTask();
  ASSERT_TRUE(WaitFor([] { return FileTaskServices().findDlIndxById == 0x1234; }));

  // A handler of the table writes a real file; kinds without a handler come back with -1 and
  // their message, so their records are free again.
  std::filesystem::create_directories(root_.path() + "/C");
  SetFileReqHandler(FILE_REQ_EXPORT_ALARM_LOG, WriteArgHandler);
  char16_t path[FILE_REQ_PATH_CHARS] = u"C:\\out.bin";
  char16_t bad[FILE_REQ_PATH_CHARS] = u"C:\\..\\..\\out.bin";
  std::vector<FileOpReq> reqs;
  reqs.push_back(Request(FILE_REQ_EXPORT_ALARM_LOG));
  reqs.back().path = path;
  reqs.back().argNumber = 0xA1B2C3D4;
  reqs.push_back(Request(FILE_REQ_EXPORT_ALARM_LOG));
  reqs.back().path = bad;
  const uint32_t unserved[] = {13, 17, 24, 30, 31, 33, 35, 36, 39, 50, 56, 91, 93, 200};
  for (uint32_t k : unserved) reqs.push_back(Request(k));
  // 37 (MainTask's folder) answers to its own queue and shows nothing.
  FileOpReq dated = Request(FILE_REQ_MAKE_DATED_DIR);
  dated.replyQueue = MAIN_TASK_ID;
  // Message 92 goes back to the pool; 11 stays its sender's.
  const uint32_t poolBefore = PoolFree();
  auto* pooled = static_cast<uintptr_t*>(KernelServices.getMem(16));
  pooled[0] = 92;
  uintptr_t runMode[2] = {MSG_RUN_MODE, 77};
  ASSERT_TRUE(PostMsg(FILE_OPERATION_TASK_ID, pooled));
  ASSERT_TRUE(PostMsg(FILE_OPERATION_TASK_ID, runMode));
  for (FileOpReq& r : reqs) ASSERT_TRUE(PostMsg(FILE_OPERATION_TASK_ID, &r));
  WriteSysWord(SW_MSG, 0);
  ASSERT_TRUE(PostMsg(FILE_OPERATION_TASK_ID, &dated));
  ASSERT_TRUE(WaitFor([&] { return panel.Replies().size() == reqs.size(); }, 20000));
  std::vector<void*> main;
  ASSERT_TRUE(WaitFor([&] {
    for (void* r : DrainQueue(MAIN_TASK_ID)) main.push_back(r);
    return !main.empty();
  }));
  EXPECT_EQ(main[0], &dated);
  EXPECT_EQ(dated.status, -1);
  const std::vector<FileOpReq*> got = panel.Replies();
  for (size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(got[i], &reqs[i]) << "in queue order";
    // Acknowledged by the window where a failure had a message to show.
    const bool shown = reqs[i].status != 0 && FileReqMessage(static_cast<uint32_t>(reqs[i].kind), reqs[i].status) >= 0;
    EXPECT_EQ(reqs[i].ackFlags & 1, shown ? 1 : 0) << reqs[i].kind;
  }
  EXPECT_EQ(reqs[0].status, 0);
  std::ifstream f(root_.path() + "/C/out.bin", std::ios::binary);
  uint32_t v = 0;
  f.read(reinterpret_cast<char*>(&v), 4);
  EXPECT_EQ(v, 0xA1B2C3D4u);
  EXPECT_EQ(reqs[1].status, FILE_ST_OPEN);  // the file layer refuses the climb
  for (size_t i = 2; i < reqs.size(); ++i) EXPECT_EQ(reqs[i].status, -1) << reqs[i].kind;
  EXPECT_EQ(PoolFree(), poolBefore);
  EXPECT_EQ(runMode[1], 77u);
  EXPECT_GE(gPauses.load(), reqs.size() + 3);  // one pause after every message
}

TEST_F(FileTaskTest, AReplyToAFullQueueIsRetried) {
  ASSERT_TRUE(LoadPanel());
  StartTask();
  ASSERT_TRUE(WaitFor([] { return FileTaskServices().msgId == MSG_START; }));
  uintptr_t filler[2] = {MSG_ACK, 0};
  while (PostMsg(PANEL_TASK_ID, filler)) {
  }
  plat::TakeRecordedMessageBoxes();
  FileOpReq r = Request(13, FILE_OPT_QUIET);
  ASSERT_TRUE(PostMsg(FILE_OPERATION_TASK_ID, &r));
  ASSERT_TRUE(WaitFor([] { return gRetries.load() >= 3; }));
  // Emptying the queue lets the next try in (the reply may come with the fillers).
  ASSERT_TRUE(WaitFor([&] {
    for (void* m : DrainQueue(PANEL_TASK_ID))
      if (m == &r) return true;
    return false;
  }));
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_GE(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, u"The queue #1 is full");
  EXPECT_EQ(boxes[0].caption, u"PostMsg");
  EXPECT_EQ(r.status, -1);
}

}  // namespace
