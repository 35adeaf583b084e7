// The logged-alarms text file written from the alarm log into a real file, read by an
// independent Python reader, and loaded back into an alarm data set.
#include <fstream>
#include <thread>
#include <algorithm>
#include <iterator>

#include "datasrc_env.h"
#include "../core_tasks/core_env.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/logging/alarm_scan.h"
#include "engine/logging/alarm_text.h"
#include "engine/logging/data_sets.h"
#include "engine/logging/file_op.h"
#include "engine/logging/op_log_text.h"
#include "kernel/msg_queue.h"
#include "platform/thread.h"
#include "engine/logging/text_fields.h"
#include "engine/text/panel_time.h"

namespace dstest {
namespace {

const char* kReader = R"PY(
import csv, io, sys
raw = open(sys.argv[1], 'rb').read()
assert raw[:2] == b'\xff\xfe', 'byte-order mark'
text = raw[2:].decode('utf-16-le')
lines = text.split('\r\n')
print(lines[0]); print(lines[1]); print(lines[2]); print(repr(lines[3]))
for row in csv.reader(io.StringIO('\n'.join(lines[5:-1])), delimiter=','):
    code = row[-1]
    print(row[0], row[1], code[:2], int(code[2:4], 16), int(code[4:8], 16), code[8], int(code[9:11], 16), code[11:].count('\0'))
)PY";

// Runs the alarm and operation-log text handlers in two ways: Run() calls one directly on the
// test's thread, OnFileTask() sends a request through the real task and its queues. The latter is
// needed where the handler depends on the services of the start mail.
class AlarmTextTest : public DataSrcTest {
 protected:
  void SetUp() override {
    DataSrcTest::SetUp();
    kq3w::EngineParts e = Parts();
    // Set before LoadSources, which writes the description into the project file. The low half is
    // the type 68, the high half the text number.
    e.opLog->startSource = 68u | 1u << 16;  // the start source shows operation-log text 1
    ASSERT_TRUE(LoadSources(e));
    // The Python readers and the expected lines are written for commas.
    CsvSeparator = ',';
    InitAlarmScan();
    ASSERT_NE(AlarmBlockPtr(), nullptr);
    // One bit group, so loaded group numbers have a group to name.
    const_cast<uint8_t*>(AlarmBlockPtr())[alarmdef::blk::kBitGroups] = 1;
  }
  // Calls a handler directly and returns its status. The kind stays the alarm export whatever `fn`
  // is, so only the function chooses the work. Buffer and request are static because the handler
  // posts the request's address to the panel queue, which is drained here. `path` has to be
  // shorter than FILE_REQ_PATH_CHARS, as the terminator is written at its full length.
  static intptr_t Run(int (*fn)(FileOpReq*), const char16_t* path, uint8_t dataSet = 0) {
    static char16_t buf[FILE_REQ_PATH_CHARS];
    std::u16string(path).copy(buf, FILE_REQ_PATH_CHARS - 1);
    buf[std::char_traits<char16_t>::length(path)] = 0;
    static FileOpReq req;
    req = FileOpReq{};
    req.kind = FILE_REQ_EXPORT_ALARM_LOG;
    req.path = buf;
    // The load handlers take the data set's index from here.
    req.argWidth = dataSet;
    req.options = FILE_OPT_QUIET;
    fn(&req);
    DrainQueue(PANEL_TASK_ID);
    return req.status;
  }
  // One request served by FileOperationTask on its own thread with the start mail's services.
  static intptr_t OnFileTask(uint32_t kind, const char16_t* path, uint8_t dataSet = 0) {
    // The events, the mail, the path and the request all live on this stack while the other thread
    // uses them, so the function must not return before the thread has ended. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value, and the task has to
    // be stopped in any case.
    plat::Event stopReq, stopAck;
    Engine.fileOpExitReq = reinterpret_cast<uintptr_t>(&stopReq);
    Engine.fileOpExitAck = reinterpret_cast<uintptr_t>(&stopAck);
    // Short naps in place of the task's own sleep keep the waits for queue and mail brief.
    SetFileTaskSleep([](uint32_t) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
    plat::Thread* th = plat::CreateThread(FileOperationTask, nullptr, false);
    EXPECT_NE(th, nullptr);
    // The services are placed by position, so their order has to follow DataSrcServiceTable; the
    // zeros leave entries unset.
    DataSrcServiceTable mail{MSG_START,
                             0,
                             reinterpret_cast<uintptr_t>(&GetDataSrcDefSize),
                             reinterpret_cast<uintptr_t>(&GetDataSrcDef),
                             reinterpret_cast<uintptr_t>(&SelectDataSrcRecs),
                             reinterpret_cast<uintptr_t>(&ReadDataSrcRecs),
                             reinterpret_cast<uintptr_t>(&WriteDataSrcRecs),
                             0,
                             reinterpret_cast<uintptr_t>(&FindDlIndxById),
                             reinterpret_cast<uintptr_t>(&FindRcpIndxById)};
    EXPECT_TRUE(PostMailWhenFree(FILE_OPERATION_TASK_ID, &mail));
    char16_t buf[FILE_REQ_PATH_CHARS] = {};
    std::u16string(path).copy(buf, FILE_REQ_PATH_CHARS - 1);
    FileOpReq r{};
    r.msgId = MSG_FILE_REQUEST;
    r.kind = kind;
    r.path = buf;
    r.argWidth = dataSet;
    // Preset to a failure, so a request that nobody served does not read as success.
    r.status = -1;
    r.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
    EXPECT_EQ(knPostMsg(MsgQueueTable()[FILE_OPERATION_TASK_ID], &r), KN_POST_STORED);
    void* back = nullptr;
    // Polls for at least five seconds. The first message on the panel queue is taken as the answer
    // and compared with &r below, so a caller has to empty that queue beforehand.
    for (int i = 0; i < 5000 && !back; ++i) {
      back = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]);
      if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stopped only after the answer is in; then the acknowledgement and the end of the thread are
    // both awaited.
    stopReq.Set();
    EXPECT_EQ(stopAck.Wait(5000), plat::WAIT_OBJECT_0);
    EXPECT_EQ(plat::WaitForThread(th, 5000), plat::WAIT_OBJECT_0);
    plat::CloseThread(th);
    SetFileTaskSleep(nullptr);
    // Both words point at events on this stack and must not outlive them.
    Engine.fileOpExitReq = Engine.fileOpExitAck = 0;
    EXPECT_EQ(back, &r);
    return r.status;
  }
  std::string HostPath(const char* name) { return root_.path() + "/HardDisk/" + name; }
};

TEST_F(AlarmTextTest, ExportReadByPythonAndLoadedBack) {
  AlarmEventSrc a;
  a.number = 1;
  SetClock(10, 0, 5);
  // Kinds 1, 2 and 0 of the same alarm appear in the file as the letters A, K and C.
  LogAlarmEvent(a, 100, 1);
  SetClock(10, 1, 6);
  LogAlarmEvent(a, 200, 2);
  SetClock(10, 2, 7);
  LogAlarmEvent(a, 300, 0);
  ASSERT_EQ(Run(ExportAlarmLog_FileTsk, u"\\HardDisk\\alarms.txt"), 0);
  const auto r = tsupport::RunPythonOutput({"-c", kReader, HostPath("alarms.txt")});
  ASSERT_EQ(r.status, 0) << r.cmd << r.out;
  const uint32_t slots = AlarmLog().dataWords;
  // The tail has eight characters for each data word of a record, and these events filled none of
  // them, so all are NUL.
  const std::string nul = std::to_string(8 * slots);
  EXPECT_EQ(r.out, "LOGGED ALARMS FILE\nV1.0\nTYPE: " + std::string(1, char('0' + Sys8(11))) +
                       std::string(1, char('0' + Sys8(12))) + "0000\n''\n" +
                       "26/12/26 10:00 D0 0 1 A 0 " + nul + "\n26/12/26 10:01 D0 0 1 K 0 " + nul +
                       "\n26/12/26 10:02 D0 0 1 C 0 " + nul + "\n")
      << "date and time by the project's formats, the R-Code's fields";

  DataSet& ds = DataSetTable[0];
  // The set starts without a buffer; the load provides one for the records it finds, with the
  // record size of the alarm log.
  ds = DataSet{DS_KIND_ALARM_LOG, 0, uint16_t(AlarmLog().ring.recSize), 0, 0, nullptr, 0, 0};
  ASSERT_EQ(Run(LoadAlarmLog_FileTsk, u"\\HardDisk\\alarms.txt", 0), 0);
  ASSERT_EQ(ds.count, 3u);
  const uint8_t kinds[3] = {1, 2, 0};
  for (uint32_t i = 0; i < 3; ++i) {
    const uint8_t* rec = ds.buffer + size_t(i) * ds.recSize;
    uint32_t stamp;
    std::memcpy(&stamp, rec, 4);
    // The file holds minutes but no seconds, so the event logged at 10:00:05 comes back as
    // 10:00:00.
    EXPECT_EQ(stamp, DateTime2Secs(0, i, 10, 26, 12, 26)) << "stamp from the parsed date and time";
    // Byte 12 is the event kind, turned back from its letter; byte 18 is the alarm number and byte
    // 10 holds 26 in BCD.
    EXPECT_EQ(rec[12], kinds[i]);
    EXPECT_EQ(rec[18], 1);
    EXPECT_EQ(rec[10], 0x26);
  }
  FreeDataSet(0);
}

// Hostile lines fail the load with -13 and keep the records parsed before them.
// A failed alarm export shows its message in window 8012, which its requester opened: the
// report does not open the window itself.
TEST_F(AlarmTextTest, AFailedExportIsShownInTheWindowItsRequesterOpened) {
  WriteSysWord(556, 1);  // the acknowledgement is awaited one second at most
  // The window commands are shared objects, so flag 7 is put to 0 before the export and again
  // after it.
  for (int w = 0; w < 2; ++w) StoreMsgFlag(FileTaskWindowCmd(w), 7, 0);
  // The disk does not exist, so the export cannot create its file.
  static char16_t path[FILE_REQ_PATH_CHARS] = u"\\NoSuchDisk\\al.csv";
  static FileOpReq req;
  req = FileOpReq{};
  req.kind = FILE_REQ_EXPORT_ALARM_LOG;
  req.path = path;
  req.options = FILE_OPT_QUIET;
  // Called directly, since Run() would throw away the queue content that is counted below.
  ExportAlarmLog_FileTsk(&req);
  const std::vector<void*> q = DrainQueue(PANEL_TASK_ID);
  ASSERT_NE(req.status, 0);
  EXPECT_EQ(std::count(q.begin(), q.end(), FileTaskWindowCmd(0)), 0) << "no window opened by the report";
  EXPECT_EQ(std::count(q.begin(), q.end(), FileTaskWindowCmd(1)), 1);
  // The request still goes back to its requester exactly once, although it failed.
  EXPECT_EQ(std::count(q.begin(), q.end(), static_cast<void*>(&req)), 1);
  EXPECT_EQ(ReadSysWord(224), FileReqMessage(FILE_REQ_EXPORT_ALARM_LOG, req.status));
  for (int w = 0; w < 2; ++w) StoreMsgFlag(FileTaskWindowCmd(w), 7, 0);
}

TEST_F(AlarmTextTest, HostileLinesFailTheLoad) {
  const std::u16string head = u"\uFEFFLOGGED ALARMS FILE\r\nV1.0\r\nTYPE: 000000\r\n\r\nTitle,R-Code\r\n";
  // The tail has to have its full eight characters per data word even when they are all NUL.
  const std::u16string good = u"26/12/26,10:00,,msg,D0000000A00" + std::u16string(8 * AlarmLog().dataWords, u'\0') + u"\r\n";
  struct Case {
    const char* what;
    std::u16string text;
    intptr_t status;
    // Records kept when the load stops: one where a good line comes before the broken one, none
    // where the first line is broken.
    uint32_t count;
  } cases[] = {
      {"good", head + good + good, 0, 2},
      {"short form", std::u16string(u"\uFEFFTitle\r\n") + good, FILE_ST_READ, 0},
      {"lower-case hex g", head + good + u"26/12/26,10:00,,msg,D00000g0A00\r\n", FILE_ST_MISMATCH, 1},
      {"alarm number past the count", head + u"26/12/26,10:00,,msg,D0000099A00\r\n", FILE_ST_MISMATCH, 0},
      {"group past the count", head + u"26/12/26,10:00,,msg,D0050000A00\r\n", FILE_ST_MISMATCH, 0},
      {"separator in the message", head + u"26/12/26,10:00,,m,sg,D0000000A00\r\n", FILE_ST_MISMATCH, 0},
      {"bad event letter", head + u"26/12/26,10:00,,msg,D0000000Z00\r\n", FILE_ST_MISMATCH, 0},
  };
  for (const Case& c : cases) {
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded. The text goes out as raw char16_t and begins with its own byte-order mark.
    std::ofstream(HostPath("h.txt"), std::ios::binary)
        .write(reinterpret_cast<const char*>(c.text.data()), std::streamsize(2 * c.text.size()));
    DataSet& ds = DataSetTable[0];
    ds = DataSet{DS_KIND_ALARM_LOG, 0, uint16_t(AlarmLog().ring.recSize), 0, 2, nullptr, 0, 0};
    EXPECT_EQ(Run(LoadAlarmLog_FileTsk, u"\\HardDisk\\h.txt", 0), c.status) << c.what;
    EXPECT_EQ(ds.count, c.count) << c.what;
    FreeDataSet(0);
  }
  // The file from the last case is still there; the refusal comes from the data set's kind.
  DataSetTable[1].kind = DS_KIND_OP_LOG;
  EXPECT_EQ(Run(LoadAlarmLog_FileTsk, u"\\HardDisk\\h.txt", 1), FILE_ST_NO_LOGGER) << "not an alarm data set";
}

TEST_F(AlarmTextTest, TextChunksAndCountsFile) {
  // The second bit alarm is alarm number 1.
  uint8_t* second = const_cast<uint8_t*>(AlarmDefPtr(0, 1));
  ASSERT_NE(second, nullptr);
  // Patches the loaded project in memory, so the two bit alarms carry different numbers.
  second[alarmdef::bit::kNumber] = 1;
  AlarmEventSrc a;
  LogAlarmEvent(a, 100, 1);
  CountAlarmActivation(false, 0);
  ChunkInfo sel{};
  // The selection fills `sel`, and the read takes the same `sel` to know what to deliver, so the
  // order of the two calls matters.
  ASSERT_EQ(SelectDataSrcRecs(DSC_ALARM_SELECT, 0, nullptr, &sel), 0);
  std::vector<uint8_t> chunk(DATA_SRC_CHUNK_BYTES);
  ASSERT_EQ(ReadDataSrcRecs(DSC_ALARM_READ, 0, 0, &sel, chunk.data()), 0) << "the real writers serve the chunks";
  uint32_t head[4];
  std::memcpy(head, chunk.data(), 16);
  // The chunk starts with four words. Word 0 counts the bytes used including these 16, so the text
  // has (head[0] - 16) / 2 characters, the byte-order mark among them.
  EXPECT_EQ(head[1], 1u) << "one line";
  EXPECT_EQ(head[2], 1u) << "last chunk";
  const auto* t = reinterpret_cast<const char16_t*>(chunk.data() + 16);
  EXPECT_EQ(t[0], u'\uFEFF');
  const std::u16string text(t, (head[0] - 16) / 2);
  EXPECT_NE(text.find(u"26/12/26,10:00,"), std::u16string::npos);
  EXPECT_EQ(text.find(u"D0"), std::u16string::npos) << "the short form has no R-Code";

  // This export reads through the services that the task receives in its start mail, so calling it
  // directly has to fail at the selection.
  ASSERT_EQ(Run(ExportAlarmCounts_FileTsk, u"\\HardDisk\\counts.txt"), FILE_ST_SELECT)
      << "no file task services outside the task";
  ASSERT_EQ(OnFileTask(FILE_REQ_EXPORT_ALARM_COUNTS, u"\\HardDisk\\counts.txt"), 0);
  const auto r = tsupport::RunPythonOutput(
      {"-c",
       "import csv,io,sys\n"
       "t=open(sys.argv[1],'rb').read()\n"
       "assert t[:2]==b'\\xff\\xfe'\n"
       "rows=list(csv.reader(io.StringIO(t[2:].decode('utf-16-le').replace('\\r\\n','\\n')),delimiter=','))\n"
       "print(len(rows)); [print(len(x), x[3]) for x in rows[1:]]\n",
       HostPath("counts.txt")});
  ASSERT_EQ(r.status, 0) << r.cmd;
  // Three rows: the title and one for each of the two bit alarms. Only the first was counted,
  // hence 1 and 0 in the fourth column.
  EXPECT_EQ(r.out, "3\n5 1\n5 0\n") << "title, then five columns per alarm with its activation count";
}

// Skips the header, the blank line and the title as the alarm reader does, and joins the fields
// with a bar, so a comma inside a field would show up in the comparison.
const char* kOpReader = R"PY(
import csv, io, sys, datetime
raw = open(sys.argv[1], 'rb').read()
assert raw[:2] == b'\xff\xfe'
lines = raw[2:].decode('utf-16-le').split('\r\n')
print(lines[0], lines[1], lines[2])
for row in csv.reader(io.StringIO('\n'.join(lines[5:-1])), delimiter=','):
    print('|'.join(row))
)PY";

TEST_F(AlarmTextTest, OpLogExportReadByPythonAndLoadedBack) {
  // A length word of 2 followed by "OK" in 16-bit characters; the size of 6 given below covers the
  // word and the two characters but not the trailing zero.
  const uint8_t text[8] = {2, 0, 'O', 0, 'K', 0, 0, 0};
  const uint8_t bytes[3] = {'a', 'b', 'c'};
  SetClock(10, 20, 30);
  LogOperation(0, 1, 6, text, 0);
  LogOperation(999, 4, 6, text, 0);  // no such screen: no line
  SetClock(11, 21, 31);
  LogOperation(0, 1, 3, bytes, 1);
  // OnFileTask takes the first panel message as its answer, so whatever the logging posted has to
  // go first.
  DrainQueue(PANEL_TASK_ID);
  ASSERT_EQ(OnFileTask(FILE_REQ_EXPORT_OP_LOG, u"\\HardDisk\\op.txt"), 0);
  const auto r = tsupport::RunPythonOutput({"-c", kOpReader, HostPath("op.txt")});
  ASSERT_EQ(r.status, 0) << r.cmd << r.out;
  const std::string type = "TYPE: " + std::string(1, char('0' + Sys8(11))) + std::string(1, char('0' + Sys8(12))) + "0000";
  // The code ends in a kind digit and two lengths in hex: "Stop pump " has 10 characters, 0A, and
  // "OK" has 2. For kind 1 the value is shown as "(abc)", so the digit is 1 and the length 05
  // counts the parentheses.
  EXPECT_EQ(r.out, "OPERATION LOG FILE V1.0 " + type +
                       "\n26/12/26|10:20|Stop pump OK|r000100A02\n26/12/26|11:21|Stop pump (abc)|r000110A05\n")
      << "text 1 and its value, the R-Code with the text part and value lengths; no line without a source";
  EXPECT_NE(r.out.find("Stop pump (abc)|r0001"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0A05\n"), std::string::npos) << "text part 10 characters, value 5" << r.out;
  EXPECT_EQ(r.out.find("999"), std::string::npos);

  DataSet& ds = DataSetTable[2];
  ds = DataSet{DS_KIND_OP_LOG, 0, 68, 0, 0, nullptr, 0, 0};
  ASSERT_EQ(OnFileTask(FILE_REQ_LOAD_OP_LOG, u"\\HardDisk\\op.txt", 2), 0);
  ASSERT_EQ(ds.count, 2u);
  // Python computes the expected stamps as seconds since the start of 2000, independently of the
  // engine's own date functions. The seconds of 10:20:30 are lost in the file, so it uses
  // 10:20:00.
  const auto py = tsupport::RunPythonOutput(
      {"-c", "import datetime\nb=datetime.datetime(2000,1,1)\n"
             "for h,m in ((10,20),(11,21)): print(int((datetime.datetime(2026,12,26,h,m)-b).total_seconds()))"});
  uint32_t t0, t1;
  std::memcpy(&t0, ds.buffer, 4);
  std::memcpy(&t1, ds.buffer + 68, 4);
  EXPECT_EQ(py.out, std::to_string(t0) + "\n" + std::to_string(t1) + "\n") << "stamps from the parsed date and time";
  // The five characters of "(abc)" come back as length 3. The value starts at byte 18 with two
  // bytes per character, so 'c' is at 22.
  EXPECT_EQ(ds.buffer[68 + 10], 3) << "kind 1 value without its parentheses";
  EXPECT_EQ(ds.buffer[68 + 18], 'a');
  EXPECT_EQ(ds.buffer[68 + 22], 'c');
  FreeDataSet(2);

  // A separator in the text and the short form cannot be loaded.
  const std::u16string head = u"\uFEFFOPERATION LOG FILE\r\nV1.0\r\nTYPE: 000000\r\n\r\nT,R-Code\r\n";
  // The first text has a comma too many, the second lacks the header lines and the third has
  // letters that are not hex digits.
  struct Case {
    std::u16string text;
    intptr_t status;
  } cases[] = {{head + u"26/12/26,10:20,Stop, pump OK,r0001004020C\r\n", FILE_ST_MISMATCH},
               {u"\uFEFFT\r\n26/12/26,10:20,Stop pump OK,r00010040A02\r\n", FILE_ST_READ},
               {head + u"26/12/26,10:20,Stop pump OK,r0001004zz02\r\n", FILE_ST_MISMATCH}};
  for (const Case& c : cases) {
    std::ofstream(HostPath("oph.txt"), std::ios::binary)
        .write(reinterpret_cast<const char*>(c.text.data()), std::streamsize(2 * c.text.size()));
    ds = DataSet{DS_KIND_OP_LOG, 0, 68, 0, 2, nullptr, 0, 0};
    EXPECT_EQ(Run(LoadOpLog_FileTsk, u"\\HardDisk\\oph.txt", 2), c.status);
    FreeDataSet(2);
  }
}

}  // namespace
}  // namespace dstest

namespace dstest {
namespace {

// Mutated record lines through both line readers: a status of the format, and nothing written
// past the records the reader was given.
TEST_F(AlarmTextTest, FuzzedLinesStayInsideTheirRecords) {
  int iterations = 3000;
  // A value that is not a number gives 0 iterations, and then the two checks for accepted lines at
  // the end fail.
  if (const char* n = std::getenv("TAVREL_FUZZ_ITERATIONS")) iterations = std::atoi(n);
  const uint32_t recSize = AlarmLog().ring.recSize;
  const std::u16string alarmLine = u"26/12/26,10:00,,msg,D0000001A03" + std::u16string(8 * AlarmLog().dataWords, u'-') + u"\r\n";
  const std::u16string opLine = u"26/12/26,10:20,Stop pump (abc),r000110A05\r\n";
  // The characters the formats themselves use, so that an edit often stays close to a valid line.
  // The \0 in the middle is part of the choice, while the array's own terminator is left out by
  // the size - 1 below.
  const char16_t alphabet[] = u"0123456789AaFfgG:/,.-rDKC\r\n\0 (";
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so each run makes the same edits. The low
  // bits of such a generator repeat quickly, hence the shift.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  int accepted[2] = {0, 0};
  for (int it = 0; it < iterations; ++it) {
    for (int which = 0; which < 2; ++which) {
      // Two copies of the line, matching the two records the reader is told to expect.
      std::u16string t = (which ? opLine : alarmLine) + (which ? opLine : alarmLine);
      const int edits = 1 + int(next() % 4);
      for (int e = 0; e < edits; ++e) {
        // One to four edits each remove at most one character, so the text cannot become empty and
        // the remainder is defined.
        const size_t at = next() % t.size();
        switch (next() % 3) {
          case 0: t[at] = alphabet[next() % (std::size(alphabet) - 1)]; break;
          case 1: t.erase(at, 1); break;
          default: t.insert(at, 1, alphabet[next() % (std::size(alphabet) - 1)]); break;
        }
      }
      const uint32_t size = which ? 68 : recSize;
      // Room for three records while the reader is told of two; the third stays at 0xA5 and shows
      // any write past the end.
      std::vector<uint8_t> recs(3 * size_t(size), 0xA5);
      // The size passed on includes this terminator.
      t.push_back(u'\0');
      const int r = which ? ParseOpLogLines(t.c_str(), uint32_t(t.size()), 2, recs.data(), 0, 0)
                          : ParseAlarmLines(t.c_str(), uint32_t(t.size()), 2, size, recs.data(), 0, 0, 0);
      ASSERT_TRUE(r == 0 || r == FILE_ST_MISMATCH) << r;
      // Counts the accepted texts, since a reader that refused everything would pass the other
      // checks.
      accepted[which] += r == 0;
      for (size_t k = 2 * size_t(size); k < recs.size(); ++k) ASSERT_EQ(recs[k], 0xA5) << "written past the records";
    }
  }
  EXPECT_GT(accepted[0], 0) << "some mutations keep a readable line";
  EXPECT_GT(accepted[1], 0);
}

}  // namespace
}  // namespace dstest

namespace dstest {
namespace {

// The merged listing: an activation carries its acknowledgement and return times, a lone
// acknowledgement "X" first; the merge entries pair records of one alarm only.
TEST_F(AlarmTextTest, MergedListingPairsEvents) {
  auto* opt = const_cast<uint8_t*>(AlarmBlockPtr()) + alarmdef::blk::kOptions;
  const uint16_t merged = ALARM_OPT_MERGED;
  // Overwrites all 16 option bits, leaving merging as the only one set. Copied by bytes because
  // the field's address need not be aligned.
  std::memcpy(opt, &merged, 2);
  AlarmEventSrc a, b;
  b.number = 1;
  // Kind 1 is an activation, 2 an acknowledgement and 0 a return. The first return and the last
  // acknowledgement of alarm 0 have no activation to belong to, and alarm 1 only becomes active.
  const int events[][3] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 0}, {4, 0, 2}, {5, 1, 1}};  // minute, alarm, kind
  for (const auto& e : events) {
    SetClock(9, e[0], 0);
    LogAlarmEvent(e[1] ? b : a, 100 + uint32_t(e[0]), uint8_t(e[2]));
  }
  const uint32_t size = AlarmLog().ring.recSize;
  // Sized for a full ring, since the copy itself finds out how many records there are.
  std::vector<uint8_t> recs(AlarmLog().ring.capacity * size);
  ASSERT_EQ(CopyAlarmRecsSince(recs.data(), 0, NO_TENTH_RULE), 6u);
  std::vector<AlarmMergeEntry> m(6);
  BuildAlarmMergeTable(6, recs.data(), m.data());
  // Record 1 is the activation: its acknowledgement is one record further on and its return two,
  // which gives {1, 2, 1}. The records it takes in are marked -2, the others keep their own kind,
  // and -1 stands for no partner.
  const AlarmMergeEntry want[] = {{0, -1, -1}, {1, 2, 1}, {-2, -1, -1}, {-2, -1, -1}, {2, -1, -1}, {1, -1, -1}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(m[i].kind, want[i].kind) << i;
    EXPECT_EQ(m[i].returnRel, want[i].returnRel) << i;
    EXPECT_EQ(m[i].ackRel, want[i].ackRel) << i;
  }
  ASSERT_EQ(Run(ExportAlarmLog_FileTsk, u"\\HardDisk\\merged.txt"), 0);
  std::ifstream in(HostPath("merged.txt"), std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text(raw.size() / 2, u'\0');
  std::memcpy(text.data(), raw.data(), raw.size());
  // After the time come the acknowledgement and the return column. The lone return has its X in
  // the second, the lone acknowledgement in the first, and the activation at 09:01 shows 09:02 and
  // 09:03.
  const std::u16string lines[] = {u"26/12/26,09:00,,X,", u"26/12/26,09:01,09:02,09:03,", u"26/12/26,09:04,X,,",
                                  u"26/12/26,09:05,,,"};
  size_t at = 0;
  for (const auto& l : lines) {
    const size_t f = text.find(u"\r\n" + l, at);
    EXPECT_NE(f, std::u16string::npos) << "in order: " << std::string(l.begin(), l.end());
    // The next search starts behind this line, which is what checks the order; after a miss the
    // position stays, so the other lines are still looked for.
    if (f != std::u16string::npos) at = f + 1;
  }
  // Six records give four lines, because the acknowledgement and the return taken in by the
  // activation write none of their own.
  EXPECT_EQ(std::count(text.begin(), text.end(), u'\n'), 5 + 4) << "header lines, title and four merged lines";
}

}  // namespace
}  // namespace dstest
