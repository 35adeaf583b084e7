// Data-log tables written by FileOperationTask into real files, read by Python's csv module
// against the records they came from, and loaded back into data sets.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "../logging_datasrc/datasrc_env.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/plc_ctrl.h"
#include "engine/core/project_tables.h"
#include "engine/logging/alarm_text.h"
#include "engine/logging/data_sets.h"
#include "engine/logging/dl_export.h"
#include "engine/logging/file_action.h"
#include "engine/logging/file_action_rec.h"
#include "engine/logging/log_export_sched.h"
#include "engine/logging/file_op.h"
#include "engine/logging/text_fields.h"
#include "engine/text/panel_time.h"
#include "engine_tables.h"
#include "kernel/msg_queue.h"
#include "platform/thread.h"
#include "support/power_cut.h"

// The history data table as the exports see it: a spy that lists and holds what a test says.
namespace {
// Count and list are set apart from each other, because a test may give a count that does not
// match the list. An empty held makes the copy call below fail. The object is global, so a test
// that fills it puts an empty TableSpy back before it ends.
struct TableSpy {
  uint32_t count = 0;
  std::vector<uint32_t> list;
  std::vector<uint8_t> held;
} gTable;
}  // namespace
// The list pointer leads straight into gTable.list, so it holds until a test assigns a new
// TableSpy. An empty list is handed out as null, with whatever count was set.
int GetListedRecs_HistDataTable(const uint8_t*, const uint8_t*, uint32_t* count, const uint32_t** list) {
  *count = gTable.count;
  *list = gTable.list.empty() ? nullptr : gTable.list.data();
  return 1;
}
// The mail sender's door: what it was handed.
struct MailSpy {
  // The -1 start values keep a mail of kind 0 for logger 0 apart from no mail at all.
  int calls = 0, kind = -1, logger = -1;
  std::u16string path;
  std::string data;
} gMail;
int MailFile(int kind, int logger, const char16_t* path, void* data, uint32_t size) {
  ++gMail.calls;
  gMail.kind = kind;
  gMail.logger = logger;
  gMail.path = path;
  // The content is copied before the buffer is released. This call takes over the buffer, so it
  // must not be read after the release, and the release is skipped when the kernel services give
  // no freeMem.
  gMail.data.assign(static_cast<const char*>(data), size);
  if (KernelServices.freeMem) KernelServices.freeMem(data);
  return 0;
}
// A result of 0 means that no record is held, and the export turns that into FILE_ST_READ_CHUNK.
// No size comes with the buffer, so it must hold at least as many bytes as the test put into held.
int CopySelRecs_HistDataTable(const uint8_t*, uint8_t*, uint8_t* buffer) {
  if (gTable.held.empty()) return 0;
  std::memcpy(buffer, gTable.held.data(), gTable.held.size());
  return 1;
}

namespace dstest {
namespace {

constexpr uint8_t kDl = 4, kFastDl = 6;
// Both record sizes include a 10-byte stamp at the front. In the 26-byte record flow is at 10,
// temp at 12, name at 14 to 19 and tag at 20 to 23; the last two bytes stay zero. In the fast
// record the value is at 10 and the sub-second word at 20.
constexpr uint16_t kRecSize = 26, kFastRecSize = 22, kFastSubAt = 20;
constexpr uint32_t kCapacity = 40;

// Fills the 10-byte stamp with the same moment twice: seconds as a 32-bit number in bytes 0 to 3,
// then second, minute, hour and date as BCD in bytes 4 to 9. DateTime2Secs takes the second first,
// the reverse of this function's own parameters. Both forms must agree, since the round-trip test
// works from one to the other.
void Stamp(uint8_t* r, int h, int m, int s) {
  const uint32_t t = DateTime2Secs(uint32_t(s), uint32_t(m), uint32_t(h), 26, 12, 26);
  std::memcpy(r, &t, 4);
  const uint8_t bcd[6] = {BinToBcdByte(uint8_t(s)), BinToBcdByte(uint8_t(m)), BinToBcdByte(uint8_t(h)), 0x26, 0x12, 0x26};
  std::memcpy(r + 4, bcd, 6);
}
// A record of logger kDl at 26/12/26 h:m:s.
std::vector<uint8_t> DlExportTest_Rec(int h, int m, int s, uint16_t flow, int16_t temp, const char* name,
                                      const char16_t* tag) {
  // The zero fill ends short texts. A name is cut at 6 bytes and a tag at 2 units, and at full
  // length neither has a terminator: "Valve12" is stored as the six bytes "Valve1".
  std::vector<uint8_t> r(kRecSize, 0);
  Stamp(r.data(), h, m, s);
  std::memcpy(&r[10], &flow, 2);
  std::memcpy(&r[12], &temp, 2);
  std::memcpy(&r[14], name, std::min<size_t>(std::strlen(name), 6));
  for (size_t i = 0; tag[i] && i < 2; ++i) std::memcpy(&r[20 + 2 * i], &tag[i], 2);
  return r;
}

uint8_t* SysSettings() { return reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]); }

// Runs FileOperationTask on a real thread while the test itself plays PanelTask: it posts a
// request, answers the window commands that come back and waits for the request to return.
// Requests share path_ and the panel queue, so one must be finished before the next is started.
class DlExportTest : public DataSrcTest {
 protected:
  // The definitions have to be loaded before the settings are written and the task is started. The
  // loggers stand at positions 0 and 1 but have the numbers 4 and 6. File requests take the
  // number, while DataLogIdOfLogger and DlDefOf take the position.
  void SetUp() override {
    DataSrcTest::SetUp();
    kq3w::EngineParts e = Parts();
    kq3w::DataLoggerDef a;
    a.number = kDl;
    a.capacity = kCapacity;
    a.dataBytes = kRecSize - 10;
    a.records = 0x10000;
    a.readBuf = 0x0F000;
    a.exportPeriod = 0;  // hourly
    // The first value is the channel's word offset behind the stamp, so its byte is 10 + 2 * word:
    // tag at word 5 begins at byte 20, where DlExportTest_Rec puts it. The offsets here, in
    // DlExportTest_Rec and in Layout must be changed together.
    kq3w::DlChannel flow{0, 0, {u"Flow", u"Fluss"}, 0, 0, 5, 0, 0};
    // The exported value is raw * 0.5 - 10, shown with one decimal: raw 300 gives 140 and the text
    // 14.0, raw -42 gives -31 and the text -3.1.
    kq3w::DlChannel temp{1, 2, {u"Temp", u"Temperatur"}, 0, 2, 5, 1, 1, 0.5f, -10.0f};
    kq3w::DlChannel name{2, 7, {u"Name", u"Bezeichnung"}, 6, 7};
    kq3w::DlChannel tag{5, 13, {u"Tag", u"Marke"}, 2, 13};
    a.channels = {flow, temp, name, tag};
    kq3w::DataLoggerDef b;
    b.number = kFastDl;
    b.capacity = 10;
    b.dataBytes = kFastRecSize - 10;
    b.mode = 3;
    b.subAt = kFastSubAt;
    b.records = 0x18000;
    b.readBuf = 0x0F800;
    b.channels = {{0, 0, {u"V", u"W"}, 0, 0, 4, 0, 0}};
    e.loggers = {a, b};
    e.dataSrc->loggerNames = {u"Line", u"Fast"};
    e.dateFormat = 0;
    e.timeFormat = 0;
    ASSERT_TRUE(LoadSources(e));
    Separators(',', 2);
    StartFileTask();
  }
  // The task is stopped first, because it could still be using a data set's buffer. The base class
  // takes its environment down last.
  void TearDown() override {
    StopFileTask();
    for (uint32_t n = 0; n < DATA_SET_COUNT; ++n) FreeDataSet(n);
    DataSrcTest::TearDown();
  }

  // The character and the index are separate settings: index 0 goes with the tab, 1 with the
  // semicolon and 2 with the comma. They are not checked against each other here, so a test can
  // set a pair that disagrees.
  static void Separators(char sep, uint8_t index) {
    CsvSeparator = uint8_t(sep);
    SysSettings()[15] = uint8_t(sep);
    SysSettings()[280] = index;
  }
  // These are wanted places, not final ones. A value past the end of the row is allowed, and
  // GetDlDateTimeCols turns it into a real column.
  static void Columns(uint8_t d, uint8_t t) {
    SysSettings()[283] = d;
    SysSettings()[366] = t;
  }

  void StartFileTask() {
    // The two events must be in Engine before the thread starts, as they are how the task is told
    // to stop and how it answers. The short sleep keeps the task's idle waits from slowing each
    // request.
    Engine.fileOpExitReq = reinterpret_cast<uintptr_t>(&stopReq_);
    Engine.fileOpExitAck = reinterpret_cast<uintptr_t>(&stopAck_);
    SetFileTaskSleep([](uint32_t) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
    thread_ = plat::CreateThread(FileOperationTask, nullptr, false);
    ASSERT_NE(thread_, nullptr);
    // The message is posted by address and carries the addresses of the data source services, so
    // it is static and outlives this function. It is built on the first call, and later tests post
    // the same object again.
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
  // A second call does nothing, because thread_ is null by then; the power-cut test stops the task
  // itself and TearDown calls this once more. The event addresses and the sleep hook are cleared
  // after the thread has ended, since it uses them until then.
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

  // One request through the task's queue; its status once it came back.
  intptr_t Serve(FileOpReq& r) {
    r.msgId = MSG_FILE_REQUEST;
    // The -1 marks a request that was not served. The request lives on the caller's stack and is
    // posted by address, so the wait below must see it come back before the caller may let it go.
    r.status = -1;
    r.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
    if (quiet_) r.options |= FILE_OPT_QUIET;
    if (!r.path) r.path = path_;
    // Old messages are dropped before the post. Otherwise the loop could take one of them for the
    // answer.
    DrainQueue(PANEL_TASK_ID);
    reports_ = windowOpens_ = 0;
    EXPECT_EQ(knPostMsg(MsgQueueTable()[FILE_OPERATION_TASK_ID], &r), KN_POST_STORED);
    void* back = nullptr;
    // Gives up after 30000 empty polls of about 1 ms. Any message other than a window command ends
    // the wait, and the check behind the loop then fails unless it is this very request.
    for (int i = 0; i < 30000 && !back; ++i) {
      back = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]);
      // PanelTask's part of a failure report: window 8012 opened, its message acknowledged.
      if (back && back != &r && MsgIdOf(back) == MSG_SCR_CMD) {
        if (back == FileTaskWindowCmd(0)) ++windowOpens_;
        if (back == FileTaskWindowCmd(1)) {
          ++reports_;
          // Sets bit 2 of system word 228 and leaves its other bits alone. The task is waiting for
          // this acknowledgement, and it shows up in the request as bit 0 of ackFlags.
          StoreSysWordShared(228, LoadSysWordShared(228) | 4);
        }
        // Done for both window commands. With back set to null again, the loop goes on until the
        // request itself returns.
        StoreMsgFlag(back, 7, 0);
        back = nullptr;
      }
      if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(back, &r);
    return r.status;
  }
  // Layout 0 writes a row per record and layout 1 a row per column. An action record turns the
  // request into one from a file action, and its since flag, marker and options then take effect.
  intptr_t Export(const std::u16string& path, uint8_t logger = kDl, PanelActionRec* a = nullptr, uint8_t layout = 0) {
    SetPath(path);
    FileOpReq r{};
    r.kind = FILE_REQ_EXPORT_DL;
    r.argNumber = logger;
    r.cleared = layout;
    if (a) {
      r.requester = 1;
      r.actionRec = a;
    }
    return Serve(r);
  }
  // The number of the target data set travels in argWidth. The set must have been prepared for the
  // same logger, or the load returns FILE_ST_NO_LOGGER.
  intptr_t Load(const std::u16string& path, uint8_t logger, uint8_t set) {
    SetPath(path);
    FileOpReq r{};
    r.kind = FILE_REQ_LOAD_DL_CSV;
    r.argNumber = logger;
    r.argWidth = set;
    return Serve(r);
  }
  void SetPath(const std::u16string& path) {
    // The whole buffer is zeroed first, because copy writes no terminator and a shorter path would
    // keep the tail of the one before. At least the last character stays zero.
    std::fill(std::begin(path_), std::end(path_), u'\0');
    path.copy(path_, FILE_REQ_PATH_CHARS - 1);
  }
  // Empties set n and ties it to a logger, with no buffer of its own yet, so the load has to
  // provide one. Capacity 0 sets no limit, while a capacity of 2 stops a load of three lines after
  // two records and still reports success.
  static void DataSetFor(uint32_t n, uint8_t logger, uint16_t recSize, uint32_t capacity) {
    FreeDataSet(n);
    DataSetTable[n] = DataSet{DS_KIND_DL, logger, recSize, 0, capacity, nullptr, 0, 0};
  }

  static void Put(uint8_t number, const std::vector<std::vector<uint8_t>>& recs) {
    // The records go over as one block without gaps, so every one must have the logger's record
    // size. Messages that the load leaves for PanelTask are dropped, so that a later wait does not
    // meet them.
    std::vector<uint8_t> all;
    for (const auto& r : recs) all.insert(all.end(), r.begin(), r.end());
    DlLoadMsg m{};
    m.number = number;
    m.count = recs.size();
    m.records = all.data();
    LoadDlRecords(&m);
    DrainQueue(PANEL_TASK_ID);
  }
  std::string Host(const char* name) const { return root_.path() + "/HardDisk/" + name; }
  // The logger's records as they stand, oldest first, into a file for the reader.
  std::string DumpRecords(uint32_t position, uint16_t recSize) {
    // Takes the logger's position, not its number. The reader works out the expected rows from
    // these bytes on its own, so the export is not checked against the engine's own formatting.
    const std::string file = root_.path() + "/records.bin";
    std::ofstream out(file, std::ios::binary);
    for (uint32_t i = 0; i < GetDlRecCount(DataLogIdOfLogger(position)); ++i) {
      uint8_t* p = nullptr;
      EXPECT_EQ(GetDlRecPtr(DataLogIdOfLogger(position), i, &p), 1);
      out.write(reinterpret_cast<const char*>(p), recSize);
    }
    return file;
  }
  // Without a layout the result has the lines, the rows split at delim and the number of
  // byte-order marks. With one it also has the rows expected from the dumped records.
  nlohmann::json Read(const char* name, char delim, const std::string& layout = "") {
    std::vector<std::string> args{DL_TABLE_READER, Host(name), std::string(1, delim)};
    if (!layout.empty()) args.push_back(layout);
    return tsupport::PythonJson(args);
  }
  // Describes the logger at position 0 and dumps its records at the moment of the call, so it has
  // to be called after Put and before the records change again.
  std::string Layout(uint32_t d, uint32_t t) {
    nlohmann::json s;
    s["records"] = DumpRecords(0, kRecSize);
    s["recSize"] = kRecSize;
    s["d"] = d;
    s["t"] = t;
    s["channels"] = nlohmann::json::array(
        {{{"type", "u16"}, {"word", 0}, {"width", 5}},
         {{"type", "i16scaled"}, {"word", 1}, {"width", 7}, {"decimals", 1}, {"gain", 0.5}, {"offset", -10.0}},
         {{"type", "str8"}, {"word", 2}, {"most", 6}},
         {{"type", "str16"}, {"word", 5}, {"most", 2}}});
    return s.dump();
  }
  // Writes the UTF-16 units as they lie in memory and adds nothing. The byte-order mark and the CR
  // LF must already be in the text.
  void WriteText(const char* name, const std::u16string& text) {
    std::ofstream out(Host(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(text.data()), std::streamsize(2 * text.size()));
  }

  plat::Event stopReq_, stopAck_;
  plat::Thread* thread_ = nullptr;
  char16_t path_[FILE_REQ_PATH_CHARS] = {};
  int reports_ = 0, windowOpens_ = 0;
  // Serve adds the quiet option when this is true. When it is false, the options the caller put
  // into the request are left as they are.
  bool quiet_ = true;  // failure reports of the last request, windows they opened
};

TEST_F(DlExportTest, DateAndTimeColumnsFollowTheWantedPlaces) {
  struct Case {
    uint8_t wd, wt;
    uint32_t d, t;
  } const cases[] = {
      {0, 0, 0, 1},  // both at 0: date first, time next
      {1, 3, 1, 3},  // inside the channels
      {2, 9, 2, 5},  // time beyond: last column
      {9, 1, 5, 1},  // date beyond: last column
      {4, 7, 4, 5},  // both beyond, date wanted first
      {8, 5, 5, 4},  // both beyond, time wanted first
      {3, 4, 3, 4},  // time at C (not above it)
  };
  for (const Case& c : cases) {
    Columns(c.wd, c.wt);
    // The 99 is no possible column, so an output that was not written fails the check. Four
    // channels make six columns, 0 to 5, and the two places must differ: wanted 8 and 5 become 5
    // and 4, which keeps the time in front of the date.
    uint32_t d = 99, t = 99;
    GetDlDateTimeCols(4, &d, &t);
    EXPECT_EQ(d, c.d) << int(c.wd) << "," << int(c.wt);
    EXPECT_EQ(t, c.t) << int(c.wd) << "," << int(c.wt);
  }
}

std::vector<std::vector<uint8_t>> ThreeRecords() {
  // The values sit at edges: the largest 16-bit flow, a negative temperature, a name one byte too
  // long, and a record of zeros with empty texts, whose raw temperature 0 reads as -1.0. The
  // seconds are not zero, so markers can be told from the minute texts in the files.
  return {DlExportTest_Rec(10, 0, 5, 17, 300, "Pump", u"A1"), DlExportTest_Rec(10, 1, 6, 65535, -42, "Valve12", u"B"),
          DlExportTest_Rec(11, 59, 59, 0, 0, "", u"")};
}

// A failed export is shown to the operator in every form; the quiet form opened no window 8012
// before, so the report opens it. The acknowledgement comes back in the record.
TEST_F(DlExportTest, AFailedExportIsShownAndTheQuietFormOpensTheWindow) {
  Put(kDl, ThreeRecords());
  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet);
    quiet_ = quiet;
    SetPath(u"\\HardDisk\\none.csv");
    FileOpReq r{};
    r.kind = FILE_REQ_EXPORT_DL;
    r.argNumber = 33;  // no such logger
    // Serve returns here only because it plays the operator: a failed request comes back after its
    // report was acknowledged.
    EXPECT_NE(Serve(r), 0);
    EXPECT_EQ(reports_, 1);
    EXPECT_EQ(windowOpens_, quiet ? 1 : 0);
    EXPECT_EQ(r.ackFlags & 1, 1);
    // Follows the failure at once, so the counters also show that nothing of the earlier report
    // carries over into the next request.
    EXPECT_EQ(Export(u"\\HardDisk\\ok.csv"), 0);
    EXPECT_EQ(reports_, 0) << "a success is not shown";
  }
}

TEST_F(DlExportTest, RowPerRecordReadsAsTheRingHoldsIt) {
  std::vector<std::vector<uint8_t>> recs = ThreeRecords();
  recs.push_back(DlExportTest_Rec(12, 0, 0, 9, -41, "Gate", u"C"));  // -30.5 rounds away from zero
  Put(kDl, recs);
  struct Case {
    char sep;
    uint8_t index, wd, wt;
    const char* header;  // the first line as written
  } const cases[] = {
      {',', 2, 0, 1, "Date,Time,Flow,Temp,Name,Tag"},
      {';', 1, 2, 9, "Flow;Temp;Date;Name;Tag;Time"},
      {'\t', 0, 9, 0, "Time\tFlow\tTemp\tName\tTag\tDate"},
      // The header words follow the separator index, the fields the separator character.
      {',', 1, 0, 1, "Date;Time;Flow,Temp,Name,Tag"},
  };
  for (const Case& c : cases) {
    Separators(c.sep, c.index);
    Columns(c.wd, c.wt);
    ASSERT_EQ(Export(u"\\HardDisk\\dl.csv"), 0);
    uint32_t d = 0, t = 0;
    // Asks for the final columns, because the wanted ones can lie past the row. The header text in
    // the table is written out by hand and so checks the order independently.
    GetDlDateTimeCols(4, &d, &t);
    const nlohmann::json j = Read("dl.csv", c.sep, Layout(d, t));
    ASSERT_EQ(j["lines"].size(), 5u);
    EXPECT_EQ(j["lines"][0], c.header);
    EXPECT_EQ(j["marks"], 1);
    // The header row is cut off, since the expected rows hold records alone: five lines in the
    // file, four rows to compare.
    const nlohmann::json rows(std::vector<nlohmann::json>(j["rows"].begin() + 1, j["rows"].end()));
    EXPECT_EQ(rows, j["expect"]) << c.header << "\n" << j.dump();
  }
  // An 8-bit text ends at its 0 byte or its most characters; the scaled value is rounded.
  const nlohmann::json j = Read("dl.csv", ',');
  // Reads the file of the last case, with the date at 0 and the time at 1, so column 4 is the name
  // and column 3 the temperature. Row 0 is the header, which makes row 2 the second record. For
  // row 4 the raw -41 gives -30.5, hence -3.1.
  EXPECT_EQ(j["rows"][2][4], "Valve1");
  EXPECT_EQ(j["rows"][4][3], "-3.1");
}

TEST_F(DlExportTest, FastLoggerAddsSubSeconds) {
  std::vector<uint8_t> r(kFastRecSize, 0);
  Stamp(r.data(), 9, 30, 15);
  r[10] = 42;
  // The sub-second word counts tenths: 7 is written as 0.7 in a column of its own behind the time.
  r[kFastSubAt] = 7;
  Put(kFastDl, {r});
  ASSERT_EQ(Export(u"\\HardDisk\\fast.csv", kFastDl), 0);
  nlohmann::json s;
  // The 1 is the fast logger's position; its number is 6.
  s["records"] = DumpRecords(1, kFastRecSize);
  s["recSize"] = kFastRecSize;
  s["d"] = 0;
  s["t"] = 1;
  s["sub"] = kFastSubAt;
  s["timeFormat"] = "%H:%M:%S";  // always with seconds before the sub-second field
  s["channels"] = nlohmann::json::array({{{"type", "u16"}, {"word", 0}}});
  const nlohmann::json j = Read("fast.csv", ',', s.dump());
  EXPECT_EQ(j["lines"][0], "Date,Time,SS,V");
  EXPECT_EQ(j["lines"][1], "26/12/26,09:30:15,0.7,42");
  EXPECT_EQ(nlohmann::json(std::vector<nlohmann::json>{j["rows"][1]}), j["expect"]);
}

TEST_F(DlExportTest, SinceExportsAppendAndKeepTheirMarkers) {
  uint32_t marker = 0;
  PanelActionRec a{};
  a.requester = 1;
  // With this flag the export takes the records newer than the marker and then moves the marker to
  // the newest one written. A marker of 0 therefore takes everything.
  a.sinceFlag = 1;
  a.marker = &marker;
  Put(kDl, {ThreeRecords()[0], ThreeRecords()[1]});
  ASSERT_EQ(Export(u"\\HardDisk\\since.csv", kDl, &a), 0);
  EXPECT_EQ(marker, DateTime2Secs(6, 1, 10, 26, 12, 26)) << "the newest exported record";
  // Nothing new: no file and success.
  std::filesystem::remove(Host("since.csv"));
  ASSERT_EQ(Export(u"\\HardDisk\\since.csv", kDl, &a), 0);
  EXPECT_FALSE(std::filesystem::exists(Host("since.csv")));
  // Has no action record, so it ignores the marker and leaves it alone. It rebuilds the file that
  // the next since-export appends to: a header and two records, then one more, makes four lines.
  ASSERT_EQ(Export(u"\\HardDisk\\since.csv"), 0);  // all records, a fresh file
  Put(kDl, {ThreeRecords()[2]});
  ASSERT_EQ(Export(u"\\HardDisk\\since.csv", kDl, &a), 0);
  const nlohmann::json j = Read("since.csv", ',');
  ASSERT_EQ(j["lines"].size(), 4u) << j.dump();
  EXPECT_EQ(j["lines"][0], "Date,Time,Flow,Temp,Name,Tag");
  EXPECT_EQ(j["lines"][2], "26/12/26,10:01,65535,-3.1,Valve1,B");
  EXPECT_EQ(j["lines"][3], "26/12/26,11:59,0,-1.0,,") << "appended without a second header";
  EXPECT_EQ(j["marks"], 1);
  // A failed export leaves the marker.
  Put(kDl, {DlExportTest_Rec(12, 0, 0, 1, 1, "x", u"y")});
  const uint32_t before = marker;
  // The folder does not exist, so the open fails. Were the marker moved all the same, the 12:00
  // record would be skipped by the next export.
  EXPECT_EQ(Export(u"\\HardDisk\\missing\\since.csv", kDl, &a), FILE_ST_OPEN);
  EXPECT_EQ(marker, before);
}

TEST_F(DlExportTest, RowPerColumnAppendsWithoutASecondMark) {
  uint32_t marker = 0;
  PanelActionRec a{};
  a.requester = 1;
  a.sinceFlag = 1;
  a.marker = &marker;
  Put(kDl, {ThreeRecords()[0], ThreeRecords()[1]});
  ASSERT_EQ(Export(u"\\HardDisk\\cols.csv", kDl, &a, 1), 0);
  Put(kDl, {ThreeRecords()[2]});
  // Every line starts with its column name, so there is no header to leave out. The second batch
  // is simply six more lines below the first six, with one value each.
  ASSERT_EQ(Export(u"\\HardDisk\\cols.csv", kDl, &a, 1), 0);
  const nlohmann::json j = Read("cols.csv", ',');
  EXPECT_EQ(j["marks"], 1);
  const std::vector<std::string> want = {"Date,26/12/26,26/12/26", "Time,10:00,10:01", "Flow,17,65535",
                                         "Temp,14.0,-3.1", "Name,Pump,Valve1", "Tag,A1,B",
                                         "Date,26/12/26", "Time,11:59", "Flow,0", "Temp,-1.0", "Name,", "Tag,"};
  EXPECT_EQ(j["lines"], nlohmann::json(want));
}

// Installed as the engine's lookup of the default folder by the scheduled-export tests, which set
// the hook back to null afterwards.
char16_t* DefaultFolder(char16_t* buf, int cap) {
  std::u16string(u"\\HardDisk").copy(buf, size_t(cap) - 1);
  return buf;
}

TEST_F(DlExportTest, LateScheduledExportWritesOneFilePerPeriod) {
  Put(kDl, {DlExportTest_Rec(10, 10, 0, 1, 0, "a", u""), DlExportTest_Rec(10, 50, 0, 2, 0, "b", u""),
            DlExportTest_Rec(11, 10, 0, 3, 0, "c", u""), DlExportTest_Rec(12, 10, 0, 4, 0, "d", u""),
            DlExportTest_Rec(13, 10, 0, 5, 0, "e", u"")});
  // With hourly periods, 13:30 leaves three finished hours, 10 to 12, and a running one. The
  // record of 13:10 belongs to the running hour and must not be exported yet.
  SetClock(13, 30, 0);
  MainTaskCfg.words.copyDefaultFolder = DefaultFolder;
  std::vector<uint8_t> set(48, 0);
  set[dlrec::exportset::kStorage] = dlrec::exportset::kStorageDefaultFolder;
  set[dlrec::exportset::kDateFormat] = 0;
  // The first 32-bit word of the definition is where the logger's name is found, and the settings
  // take that same reference. That is how the files come to begin with Line.
  const uint32_t nameAt = U32At(DlDefOf(0));
  std::memcpy(&set[dlrec::exportset::kName], &nameAt, 4);
  uint32_t marker = 0;
  uint8_t state = 1;
  PanelActionRec a{};
  a.requester = 1;
  a.nameSource = 1;
  a.marker = &marker;
  a.exportState = &state;
  SetPath(u"");
  FileOpReq r{};
  r.kind = FILE_REQ_EXPORT_DL;
  r.argNumber = kDl;
  r.requester = 1;
  r.actionRec = &a;
  // The settings block is passed by address in argHeight, so set has to live until the request is
  // back. The path is left empty because the export builds one for each period from these
  // settings.
  r.argHeight = reinterpret_cast<uintptr_t>(set.data());
  ASSERT_EQ(Serve(r), 0);
  MainTaskCfg.words.copyDefaultFolder = nullptr;
  EXPECT_EQ(state, 0) << "stopped at the running period";
  // The last second of the last finished period, not the time of the 12:10 record. The next export
  // thus starts exactly at 13:00:00.
  EXPECT_EQ(marker, DateTime2Secs(59, 59, 12, 26, 12, 26));
  // The time in a name is the end of its period: records of 10:10 and 10:50 go into the 110000
  // file, which has three lines with the header.
  const char* names[] = {"Line_261226_110000.csv", "Line_261226_120000.csv", "Line_261226_130000.csv"};
  const size_t rows[] = {3, 2, 2};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(std::filesystem::exists(Host(names[i]))) << names[i];
    EXPECT_EQ(Read(names[i], ',')["lines"].size(), rows[i]) << names[i];
  }
  EXPECT_FALSE(std::filesystem::exists(Host("Line_261226_140000.csv")));
  // The same export failing: the state asks for another try.
  set[dlrec::exportset::kFileFormat] = 9;  // no such format: no file name
  marker = 0;
  SetPath(u"");
  // A fresh request, since the served one still carries its path and status. The first run left
  // the state at 0, so the 1 found below was set by the failed export.
  r = FileOpReq{};
  r.kind = FILE_REQ_EXPORT_DL;
  r.argNumber = kDl;
  r.requester = 1;
  r.actionRec = &a;
  r.argHeight = reinterpret_cast<uintptr_t>(set.data());
  EXPECT_EQ(Serve(r), FILE_ST_NO_PERIOD);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(marker, 0u);
}

TEST_F(DlExportTest, ExportLoadsBackIntoADataSet) {
  // The raw temperatures in these records are even, which the round trip needs: with a gain of 0.5
  // and whole tenths, an odd -41 is written as -3.1 and would load back as -42.
  Put(kDl, ThreeRecords());
  const std::pair<char, uint8_t> seps[] = {{',', 2}, {';', 1}, {'\t', 0}};
  for (auto [sep, index] : seps) {
    Separators(sep, index);
    Columns(2, 9);
    ASSERT_EQ(Export(u"\\HardDisk\\trip.csv"), 0);
    DataSetFor(3, kDl, kRecSize, 0);
    ASSERT_EQ(Load(u"\\HardDisk\\trip.csv", kDl, 3), 0) << sep;
    ASSERT_EQ(DataSetTable[3].count, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      uint8_t* live = nullptr;
      ASSERT_EQ(GetDlRecPtr(DataLogIdOfLogger(0), i, &live), 1);
      // Stamps recomputed from the texts (minutes: time format 0), then every channel byte.
      const uint8_t* got = DataSetTable[3].buffer + size_t(i) * kRecSize;
      // The file has no seconds, so the loaded time is the live one less its second. That second
      // is BCD in byte 4: 0x59 gives 9 + 10 * 5 = 59. The compare below starts at byte 5 for the
      // same reason.
      EXPECT_EQ(U32At(got), U32At(live) - live[4] % 16 - 10 * (live[4] / 16)) << i;
      EXPECT_EQ(0, std::memcmp(got + 5, live + 5, kRecSize - 5)) << sep << " record " << i;
    }
  }
  // The header in the second language.
  Separators(',', 2);
  Columns(0, 1);
  // The channel names are those of the second language while Date and Time stay as they are. The
  // load accepts this header although the exports above wrote the first language.
  WriteText("de.csv", u"\uFEFFDate,Time,Fluss,Temperatur,Bezeichnung,Marke\r\n26/12/26,10:00,17,14.0,Pump,A1\r\n");
  DataSetFor(3, kDl, kRecSize, 0);
  ASSERT_EQ(Load(u"\\HardDisk\\de.csv", kDl, 3), 0);
  EXPECT_EQ(DataSetTable[3].count, 1u);
}

TEST_F(DlExportTest, LoadRefusesWhatDoesNotParse) {
  const std::u16string head = u"\uFEFFDate,Time,Flow,Temp,Name,Tag\r\n";
  const std::u16string line = u"26/12/26,10:00,17,14.0,Pump,A1\r\n";
  struct Case {
    const char* what;
    std::u16string text;
    uint8_t logger, set, timeFormat;
    uint32_t capacity;
    intptr_t status;
    uint32_t count;
  } const cases[] = {
      {"plain", head + line + line, kDl, 3, 0, 0, 0, 2},
      {"separator changed", u"\uFEFFDate;Time;Flow;Temp;Name;Tag\r\n" + line, kDl, 3, 0, 0, FILE_ST_MISMATCH, 0},
      {"no byte-order mark", head.substr(1) + line, kDl, 3, 0, 0, FILE_ST_MISMATCH, 0},
      {"more than the capacity", head + line + line + line, kDl, 3, 0, 2, 0, 2},
      {"last line without CR LF", head + line + u"26/12/26,10:00,17,14.0,Pump,A1", kDl, 3, 0, 0, 0, 1},
      {"empty fields", head + u"26/12/26,10:00,,,,\r\n", kDl, 3, 0, 0, 0, 1},
      {"16-bit text too long", head + u"26/12/26,10:00,17,14.0,Pump,ABC\r\n", kDl, 3, 0, 0, FILE_ST_MISMATCH, 0},
      {"8-bit text too long", head + u"26/12/26,10:00,17,14.0,Pumping,A\r\n", kDl, 3, 0, 0, FILE_ST_MISMATCH, 0},
      {"5-character time with format 1", head + line, kDl, 3, 1, 0, FILE_ST_MISMATCH, 0},
      {"8-character time with format 1", head + u"26/12/26,10:00:00,17,14.0,Pump,A1\r\n", kDl, 3, 1, 0, 0, 1},
      {"time format past 8", head + line, kDl, 3, 9, 0, FILE_ST_MISMATCH, 0},
      {"bad number", head + u"26/12/26,10:00,x7,14.0,Pump,A1\r\n", kDl, 3, 0, 0, FILE_ST_MISMATCH, 0},
      {"no such logger", head + line, 33, 3, 0, 0, FILE_ST_NO_LOGGER, 0},
      {"data set of another logger", head + line, kFastDl, 3, 0, 0, FILE_ST_NO_LOGGER, 0},
  };
  for (const Case& c : cases) {
    WriteText("in.csv", c.text);
    // Byte 12 of the settings is the time format. Format 0 takes a time of 5 characters and format
    // 1 one of 8, so the same line can pass or fail with it.
    SysSettings()[12] = c.timeFormat;
    // The set is tied to kDl in every case, so a request for the fast logger must be refused even
    // though that logger exists. Preparing it anew keeps the count of one case out of the next.
    DataSetFor(3, kDl, kRecSize, c.capacity);
    EXPECT_EQ(Load(u"\\HardDisk\\in.csv", c.logger, 3), c.status) << c.what;
    EXPECT_EQ(DataSetTable[3].count, c.count) << c.what;
  }
  SysSettings()[12] = 0;
  // Empty fields: the value of "0" and zeroed texts.
  WriteText("in.csv", head + u"26/12/26,10:00,,,,\r\n");
  DataSetFor(3, kDl, kRecSize, 0);
  ASSERT_EQ(Load(u"\\HardDisk\\in.csv", kDl, 3), 0);
  const uint8_t* rec = DataSetTable[3].buffer;
  EXPECT_EQ(U16At(rec + 10), 0);
  EXPECT_EQ(U16At(rec + 12), 20) << "the unscaled 0.0: (0 + 10) / 0.5";
  for (int i = 14; i < 24; ++i) EXPECT_EQ(rec[i], 0) << i;
}

TEST_F(DlExportTest, LoadChecksTheSubSecondField) {
  const std::u16string head = u"\uFEFFDate,Time,SS,V\r\n";
  const std::pair<std::u16string, intptr_t> cases[] = {
      {u"26/12/26,09:30:15,0.7,42\r\n", 0},
      {u"26/12/26,09:30:15,1.7,42\r\n", FILE_ST_MISMATCH},
      {u"26/12/26,09:30:15,0.x,42\r\n", FILE_ST_MISMATCH},
      {u"26/12/26,09:30:15,0.77,42\r\n", FILE_ST_MISMATCH},
  };
  // The times in these lines have seconds, so the format with 8 characters is set here and put
  // back to 0 at the end. The sub-second field must be a 0, a point and a single digit.
  SysSettings()[12] = 1;
  for (const auto& [line, status] : cases) {
    WriteText("fast.csv", head + line);
    DataSetFor(4, kFastDl, kFastRecSize, 0);
    EXPECT_EQ(Load(u"\\HardDisk\\fast.csv", kFastDl, 4), status);
    if (status == 0) {
      ASSERT_EQ(DataSetTable[4].count, 1u);
      EXPECT_EQ(U16At(DataSetTable[4].buffer + kFastSubAt), 7);
      EXPECT_EQ(U16At(DataSetTable[4].buffer + 10), 42);
    }
  }
  SysSettings()[12] = 0;
}

TEST_F(DlExportTest, HistoryTableExportsItsListedAndHeldRecords) {
  Put(kDl, ThreeRecords());
  ASSERT_EQ(Export(u"\\HardDisk\\all.csv"), 0);
  // Set 3 gets the same three records by way of a file, so its times have lost their seconds. The
  // texts of an export with minutes do not show the difference.
  DataSetFor(3, kDl, kRecSize, 0);
  ASSERT_EQ(Load(u"\\HardDisk\\all.csv", kDl, 3), 0);
  std::vector<uint8_t> cfg(128, 0);
  // The table's settings are a block of bytes: the id of the data log at 60 and the option bits at
  // 102. Calling this between runs points the same block at another source.
  auto table = [&](uint32_t id, uint16_t options) {
    std::memcpy(&cfg[60], &id, 4);
    std::memcpy(&cfg[102], &options, 2);
  };
  auto run = [&](uint32_t kind, const std::u16string& path) {
    SetPath(path);
    FileOpReq r{};
    r.kind = kind;
    // These requests carry the address of the table's settings in argWidth instead of a logger
    // number. Which records are written comes from the spy.
    r.argWidth = reinterpret_cast<uintptr_t>(cfg.data());
    return Serve(r);
  };
  // A data set through its index list; a record that is not there is left out.
  table(DataLogIdOfDataSet(3, 0), 0);
  // The rows follow the order of the list, newest first here. Index 9 is past the three records,
  // so a count of 3 gives two rows.
  gTable = TableSpy{3, {2, 0, 9}, {}};
  ASSERT_EQ(run(FILE_REQ_EXPORT_DL_CSV, u"\\HardDisk\\listed.csv"), 0);
  EXPECT_EQ(Read("listed.csv", ',')["lines"],
            nlohmann::json({"Date,Time,Flow,Temp,Name,Tag", "26/12/26,11:59,0,-1.0,,", "26/12/26,10:00,17,14.0,Pump,A1"}));
  // The source's count as the table holds it (a filter read): records 0 and 1.
  table(DataLogIdOfLogger(0), 0x0010);
  gTable = TableSpy{2, {2, 2}, {}};
  ASSERT_EQ(run(FILE_REQ_EXPORT_DL_CSV, u"\\HardDisk\\counted.csv"), 0);
  EXPECT_EQ(Read("counted.csv", ',')["lines"].size(), 3u);
  // A live logger's unfiltered table: the whole logger.
  table(DataLogIdOfLogger(0), 0);
  // The spy's count of 1 must have no effect here: the file holds a header and all three records
  // of the logger.
  gTable = TableSpy{1, {0}, {}};
  ASSERT_EQ(run(FILE_REQ_EXPORT_DL_CSV, u"\\HardDisk\\whole.csv"), 0);
  EXPECT_EQ(Read("whole.csv", ',')["lines"].size(), 4u);
  // Nothing listed: no file, success.
  table(DataLogIdOfDataSet(3, 0), 0);
  gTable = TableSpy{};
  ASSERT_EQ(run(FILE_REQ_EXPORT_DL_CSV, u"\\HardDisk\\none.csv"), 0);
  EXPECT_FALSE(std::filesystem::exists(Host("none.csv")));
  // The held record as a row per column; none held: -6.
  uint8_t* rec = nullptr;
  ASSERT_EQ(GetDlRecPtr(DataLogIdOfLogger(0), 1, &rec), 1);
  // The record is copied out of the ring, so the held one does not depend on what later happens to
  // the logger.
  gTable.held.assign(rec, rec + kRecSize);
  ASSERT_EQ(run(FILE_REQ_EXPORT_HIST_TABLE, u"\\HardDisk\\held.csv"), 0);
  EXPECT_EQ(Read("held.csv", ',')["lines"],
            nlohmann::json({"Date,26/12/26", "Time,10:01", "Flow,65535", "Temp,-3.1", "Name,Valve1", "Tag,B"}));
  gTable.held.clear();
  EXPECT_EQ(run(FILE_REQ_EXPORT_HIST_TABLE, u"\\HardDisk\\held.csv"), FILE_ST_READ_CHUNK);
  gTable = TableSpy{};
}

TEST_F(DlExportTest, LoadOfMutatedTablesStaysInsideTheDataSet) {
  std::vector<std::vector<uint8_t>> recs;
  // Twelve records against a set for eight: even a barely changed text has more lines than the set
  // may take, so the limit is put to the test in almost every round.
  for (int i = 0; i < 12; ++i) recs.push_back(DlExportTest_Rec(10, i, 0, uint16_t(i * 7), int16_t(i * 4 - 20), "Pump", u"A"));
  Put(kDl, recs);
  ASSERT_EQ(Export(u"\\HardDisk\\seed.csv"), 0);
  std::ifstream in(Host("seed.csv"), std::ios::binary);
  const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int iterations = 150;
  if (const char* n = std::getenv("TAVREL_FUZZ_ITERATIONS")) iterations = std::atoi(n);
  // The set's buffer with guards around it: a load writes between them only.
  constexpr size_t kGuard = 64, kRecs = 8;
  // Two guards of 64 bytes around 8 * 26 = 208 bytes of records. The fill value 0xA5 makes a stray
  // write visible, zeros included.
  std::vector<uint8_t> area(2 * kGuard + kRecs * kRecSize, 0xA5);
  const intptr_t allowed[] = {0, FILE_ST_OPEN, FILE_ST_CLOSE, FILE_ST_READ, FILE_ST_NO_MEMORY, FILE_ST_MISMATCH};
  // The fixed seed gives the same edits in every run, so the round number in a message is enough
  // to repeat a failure.
  std::mt19937 rng(82);
  FreeDataSet(3);
  for (int it = 0; it < iterations; ++it) {
    std::string text = seed;
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      // The modulo needs a text that is not empty, which is why an emptied text is replaced by the
      // seed after each edit. An edit of odd length also shifts every UTF-16 unit behind it by a
      // byte.
      const size_t at = rng() % text.size();
      switch (rng() % 4) {
        case 0: text[at] = char(rng()); break;                        // a changed byte
        case 1: text.erase(at, 1 + rng() % 8); break;                // bytes cut out
        case 2: text.insert(at, std::string(1 + rng() % 6, char(rng()))); break;
        // The length is given because the second byte is 0 and a plain C string would end before
        // it.
        default: text.insert(at, std::string(",\0", 2)); break;     // a stray UTF-16 separator
      }
      if (text.empty()) text = seed;
    }
    // The stream is a temporary, so the file is closed at the end of this statement, before the
    // load opens it.
    std::ofstream(Host("fuzz.csv"), std::ios::binary).write(text.data(), std::streamsize(text.size()));
    // Lends the middle of area to the set, with its size in bytes as the last value. Set 3 was
    // freed before the loop, so no buffer of its own is lost by this overwrite.
    DataSetTable[3] = DataSet{DS_KIND_DL, kDl, kRecSize, 0, kRecs, area.data() + kGuard, 0, kRecs * kRecSize};
    const intptr_t st = Load(u"\\HardDisk\\fuzz.csv", kDl, 3);
    EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), st), std::end(allowed)) << it << ": " << st;
    EXPECT_LE(DataSetTable[3].count, kRecs) << it;
    for (size_t g = 0; g < kGuard; ++g) {
      ASSERT_EQ(area[g], 0xA5) << it;
      ASSERT_EQ(area[area.size() - 1 - g], 0xA5) << it;
    }
  }
  // The buffer belongs to area, so the entry is overwritten and not freed. Otherwise TearDown
  // would hand memory of a vector to FreeDataSet.
  DataSetTable[3] = DataSet{DS_KIND_FREE, 0, 0, 0, 0, nullptr, 0, 0};
}

TEST_F(DlExportTest, EstimatesAndRecipeLinesFollowTheDefinition) {
  ASSERT_GE(FindDlIndxById(kDl), 0);
  const std::vector<uint8_t> block = Definition(DSC_CUR_DL_DEF_SIZE, DSC_CUR_DL_DEF);
  DefView v;
  ASSERT_EQ(ParseDlDef(block.data(), uint32_t(block.size()), &v), 0);
  // Names 4 + 4 + 4 + 3; widths 5, 6 + 1 (signed), 6 and 2 characters of text.
  const DlLineLens l = EstimateDlLineLens(v.logger, v.channels);
  // This is the exact length of the header line, 30 characters: "Date,Time,Flow,Temp,Name,Tag" has
  // 28, and CR LF adds two.
  EXPECT_EQ(l.header, 8u + 15u + 4u + 3u);
  EXPECT_EQ(l.line, 18u + 20u + 4u + 3u);
  // The widest field is the temperature with its sign, 6 + 1.
  EXPECT_EQ(GetDlMaxFieldWidth(v.logger, v.channels), 7u);
  std::vector<uint8_t> broken = block;
  broken[broken.size() - 1] = 0;  // the closing marker
  EXPECT_EQ(ParseDlDef(broken.data(), uint32_t(broken.size()), &v), -1);
  EXPECT_EQ(ParseDlDef(block.data(), uint32_t(block.size() - 4), &v), -1) << "cut before its marker";

  // The recipe's id goes into the selector from bit 8 upwards, both when asking for the size and
  // when asking for the definition.
  const std::vector<uint8_t> rcp = Definition(DSC_RCP_ID_DEF_SIZE | kRcpId << 8, DSC_RCP_ID_DEF | kRcpId << 8);
  RcpDefView r;
  ASSERT_EQ(ParseRcpDef(rcp.data(), uint32_t(rcp.size()), &r), 0);
  ASSERT_EQ(r.channelCount, 2u);
  EXPECT_EQ(r.channelBytes, 76u);
  EXPECT_EQ(EstimateRcpLineLens(r).header, 5u + 4u + 3u);
  // A record of four words: the scaled 32-bit value at word 1 (100 x 2.5 - 1 = 249, two
  // decimals), the 16-bit text at word 2 (its first unit falls in the value: empty).
  uint8_t rec[8] = {0, 0, 100, 0, 0, 0, 0, 0};
  char16_t out[64];
  char16_t* end = FormatRcpRecLine(r, rec, sizeof rec, out, out + 64);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(std::u16string(out, end), u"2.49,\r\n");
  // The line needs seven characters, four for 2.49, the separator and CR LF, but the room given is
  // four. The null result says so, and the caller must not use the buffer as a line.
  EXPECT_EQ(FormatRcpRecLine(r, rec, sizeof rec, out, out + 4), nullptr) << "a line that does not fit";
}

TEST_F(DlExportTest, FinishedFileActionExportIsMailed) {
  Put(kDl, ThreeRecords());
  uint32_t marker = 0;
  PanelActionRec a{};
  a.requester = 1;
  a.marker = &marker;
  // This option asks for the mail. On its own it is not enough, as the first export shows: the
  // settings block must also begin with the mark written below.
  a.options = 0x10;
  gMail = MailSpy{};
  ASSERT_EQ(Export(u"\\HardDisk\\mail.csv", kDl, &a), 0);
  EXPECT_EQ(gMail.calls, 0) << "no mail settings";
  const uint16_t mark = 33333;
  std::memcpy(MailSettingsBlock, &mark, 2);
  ASSERT_EQ(Export(u"\\HardDisk\\mail.csv", kDl, &a), 0);
  // Cleared directly after the export and before the checks, so that a failing check does not
  // leave the mark behind for other tests.
  std::memset(MailSettingsBlock, 0, 2);
  ASSERT_EQ(gMail.calls, 1);
  EXPECT_EQ(gMail.kind, 0);
  // The logger is reported by its position 0, not by its number 4.
  EXPECT_EQ(gMail.logger, 0);
  EXPECT_EQ(gMail.path, u"\\HardDisk\\mail.csv");
  std::ifstream in(Host("mail.csv"), std::ios::binary);
  EXPECT_EQ(gMail.data, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// Since-exports appending to one daily file, killed at random points: the file is always whole
// lines and holds every record up to the marker that the last finished export left (a cut
// between the file and its marker repeats one batch).
TEST_F(DlExportTest, CutSinceExportsLoseNoRecord) {
  std::vector<std::vector<uint8_t>> recs;
  for (int i = 0; i < 30; ++i) recs.push_back(DlExportTest_Rec(8, i, 0, uint16_t(i), 0, "P", u"Q"));
  ASSERT_EQ(Export(u"\\HardDisk\\warm.csv"), 0);  // the task has its services
  StopFileTask();  // the child runs the handler on its own thread
  uint32_t marker = 0;
  auto work = [&](int fd) {
    // The child works on its own copy of the marker, and that copy is lost when it is killed. The
    // parent learns of progress through the steps reported to fd.
    uint32_t m = marker;
    PanelActionRec a{};
    a.requester = 1;
    a.sinceFlag = 1;
    a.marker = &m;
    for (size_t b = 0; b < recs.size(); ++b) {
      // Each step offers the records up to b, and the since marker picks the new ones. After a
      // restart the first steps find nothing new and succeed without touching the file.
      Put(kDl, std::vector<std::vector<uint8_t>>(recs.begin(), recs.begin() + long(b) + 1));
      SetPath(u"\\HardDisk\\day.csv");
      FileOpReq r{};
      r.kind = FILE_REQ_EXPORT_DL;
      r.argNumber = kDl;
      r.requester = 1;
      r.actionRec = &a;
      r.path = path_;
      r.options = FILE_OPT_QUIET;
      r.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
      // The handler is called directly, as no file task is running to take a request from the
      // queue. The fields that Serve would fill are therefore set by hand above.
      ExportDl_FileTsk(&r);
      DrainQueue(PANEL_TASK_ID);
      // Leaves the child at once, without destructors or the test framework's own shutdown, which
      // belong to the parent.
      if (r.status != 0) ::_exit(3);
      // Reported after the export has finished. A cut just before this line leaves the parent with
      // the older marker, and the next round writes that batch once more.
      tsupport::ReportStep(fd, m);
    }
  };
  std::mt19937 rng(8282);
  int rounds = 0;
  for (; rounds < 40 && marker < U32At(recs.back().data()); ++rounds) {
    const tsupport::CutResult c = tsupport::RunAndCut(work, 2 + rng() % 40);
    // A child killed before its first report gives no steps, and the marker then stays where it
    // was.
    if (!c.steps.empty()) marker = c.steps.back();
  }
  ASSERT_GT(marker, 0u) << "no export finished in " << rounds << " rounds";
  const nlohmann::json j = Read("day.csv", ',');
  ASSERT_GE(j["rows"].size(), 2u);
  EXPECT_EQ(j["lines"][0], "Date,Time,Flow,Temp,Name,Tag");
  EXPECT_EQ(j["marks"], 1);
  int expectNext = 0;
  for (size_t k = 1; k < j["rows"].size(); ++k) {
    const auto& row = j["rows"][k];
    ASSERT_EQ(row.size(), 6u) << k;
    // Flow was set to the record's own index, so column 2 tells which record a row holds.
    const int i = std::stoi(row[2].get<std::string>());
    EXPECT_EQ(row[1], (i < 10 ? "08:0" : "08:") + std::to_string(i)) << "a whole line";
    // New records come in order; a repeated batch starts again at an earlier record.
    EXPECT_LE(i, expectNext) << k;
    // Counts on when a record is seen for the first time. Rows 0, 1, 2, 2, 3 pass, because the
    // second 2 lies below the expected 3; a 4 straight after a 2 would fail as a gap.
    if (i == expectNext) ++expectNext;
  }
  // The records are one minute apart, so the marker's distance from the first one in minutes is an
  // index. A marker at 08:07 gives 7, and expectNext must then be at least 8.
  const int upTo = int((marker - U32At(recs[0].data())) / 60);
  EXPECT_GT(expectNext, upTo) << "every record up to the marker is in the file";
}


// The whole road of a scheduled export: due at the boundary, handed to PanelTask, turned into
// the file request by the file action, written by the file task period by period.
TEST_F(DlExportTest, ScheduledExportFromTheSchedulerWritesItsPeriodFiles) {
  Put(kDl, {DlExportTest_Rec(10, 10, 0, 1, 0, "a", u""), DlExportTest_Rec(10, 50, 0, 2, 0, "b", u""),
            DlExportTest_Rec(11, 10, 0, 3, 0, "c", u"")});
  // A text export (0x0040), quiet (0x0800), into the default folder (0x2000).
  auto* def = const_cast<uint8_t*>(DlDefOf(0));
  uint16_t options;
  std::memcpy(&options, def + dlrec::def::kOptions, 2);
  options = uint16_t(options | 0x0040 | 0x0800 | 0x2000);
  std::memcpy(def + dlrec::def::kOptions, &options, 2);
  MainTaskCfg.words.copyDefaultFolder = DefaultFolder;
  ResetLogExportStates();
  SetClock(12, 0, 0);
  MarkDlExportsDue();
  uint8_t* state = DlRuntimeOf(0)->state;
  EXPECT_EQ(state[dlrec::state::kExportState], 1);
  // Empties the queue so that the action found below can only come from RunDueLogExport.
  DrainQueue(PANEL_TASK_ID);
  RunDueLogExport();
  PanelActionRec* a = nullptr;
  // A message begins with its id, which is read before the pointer is taken as an action record.
  // The queue holds messages of several types, and a cast without this check could read the wrong
  // one.
  for (void* m : DrainQueue(PANEL_TASK_ID))
    if (*static_cast<uintptr_t*>(m) == MSG_PANEL_ACTION) a = static_cast<PanelActionRec*>(m);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, FILE_REQ_EXPORT_DL);
  ASSERT_EQ(ExecFileAction(a), 0);
  // Serve cannot be used, because the file action builds and posts the request itself. The export
  // is quiet and succeeds, so no window command is expected and the first message is taken as the
  // request.
  void* back = nullptr;
  for (int i = 0; i < 30000 && !back; ++i) {
    back = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]);
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(static_cast<FileOpReq*>(back)->status, 0);
  MainTaskCfg.words.copyDefaultFolder = nullptr;
  // Ends the action as PanelTask would and clears the busy mark, so that the panel state is free
  // for what runs next.
  PanelActionDone();
  Panel().msgWndBusy = 0;
  EXPECT_EQ(state[dlrec::state::kExportState], 0) << "both periods written";
  // The clock stands exactly at 12:00:00, so the hour from 11 counts as finished and the export
  // time is its last second.
  EXPECT_EQ(U32At(state + dlrec::state::kExportTime), DateTime2Secs(59, 59, 11, 26, 12, 26));
  // The header line and the period's records.
  EXPECT_EQ(Read("Line_261226_110000.csv", ',')["lines"].size(), 3u);
  EXPECT_EQ(Read("Line_261226_120000.csv", ',')["lines"].size(), 2u);
}
}  // namespace
}  // namespace dstest
