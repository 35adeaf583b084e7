// The logged-alarms text file written from the alarm log into a real file, read by an
// independent Python reader, and loaded back into an alarm data set.
#include <fstream>
#include <iterator>

#include "datasrc_env.h"
#include "engine/logging/alarm_scan.h"
#include "engine/logging/alarm_text.h"
#include "engine/logging/data_sets.h"
#include "engine/logging/file_op.h"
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

class AlarmTextTest : public DataSrcTest {
 protected:
  void SetUp() override {
    DataSrcTest::SetUp();
    ASSERT_TRUE(LoadSources(Parts()));
    CsvSeparator = ',';
    InitAlarmScan();
    ASSERT_NE(AlarmBlockPtr(), nullptr);
    // One bit group, so loaded group numbers have a group to name.
    const_cast<uint8_t*>(AlarmBlockPtr())[alarmdef::blk::kBitGroups] = 1;
  }
  static intptr_t Run(int (*fn)(FileOpReq*), const char16_t* path, uint8_t dataSet = 0) {
    static char16_t buf[FILE_REQ_PATH_CHARS];
    std::u16string(path).copy(buf, FILE_REQ_PATH_CHARS - 1);
    buf[std::char_traits<char16_t>::length(path)] = 0;
    static FileOpReq req;
    req = FileOpReq{};
    req.kind = FILE_REQ_EXPORT_ALARM_LOG;
    req.path = buf;
    req.argWidth = dataSet;
    req.options = FILE_OPT_QUIET;
    fn(&req);
    DrainQueue(PANEL_TASK_ID);
    return req.status;
  }
  std::string HostPath(const char* name) { return root_.path() + "/HardDisk/" + name; }
};

TEST_F(AlarmTextTest, ExportReadByPythonAndLoadedBack) {
  AlarmEventSrc a;
  a.number = 1;
  SetClock(10, 0, 5);
  LogAlarmEvent(a, 100, 1);
  SetClock(10, 1, 6);
  LogAlarmEvent(a, 200, 2);
  SetClock(10, 2, 7);
  LogAlarmEvent(a, 300, 0);
  ASSERT_EQ(Run(ExportAlarmLog_FileTsk, u"\\HardDisk\\alarms.txt"), 0);
  const auto r = tsupport::RunPythonOutput({"-c", kReader, HostPath("alarms.txt")});
  ASSERT_EQ(r.status, 0) << r.cmd << r.out;
  const uint32_t slots = AlarmLog().dataWords;
  const std::string nul = std::to_string(8 * slots);
  EXPECT_EQ(r.out, "LOGGED ALARMS FILE\nV1.0\nTYPE: " + std::string(1, char('0' + Sys8(11))) +
                       std::string(1, char('0' + Sys8(12))) + "0000\n''\n" +
                       "26/12/26 10:00 D0 0 1 A 0 " + nul + "\n26/12/26 10:01 D0 0 1 K 0 " + nul +
                       "\n26/12/26 10:02 D0 0 1 C 0 " + nul + "\n")
      << "date and time by the project's formats, the R-Code's fields";

  DataSet& ds = DataSetTable[0];
  ds = DataSet{DS_KIND_ALARM_LOG, 0, uint16_t(AlarmLog().ring.recSize), 0, 0, nullptr, 0, 0};
  ASSERT_EQ(Run(LoadAlarmLog_FileTsk, u"\\HardDisk\\alarms.txt", 0), 0);
  ASSERT_EQ(ds.count, 3u);
  const uint8_t kinds[3] = {1, 2, 0};
  for (uint32_t i = 0; i < 3; ++i) {
    const uint8_t* rec = ds.buffer + size_t(i) * ds.recSize;
    uint32_t stamp;
    std::memcpy(&stamp, rec, 4);
    EXPECT_EQ(stamp, DateTime2Secs(0, i, 10, 26, 12, 26)) << "stamp from the parsed date and time";
    EXPECT_EQ(rec[12], kinds[i]);
    EXPECT_EQ(rec[18], 1);
    EXPECT_EQ(rec[10], 0x26);
  }
  FreeDataSet(0);
}

// Hostile lines fail the load with -13 and keep the records parsed before them.
TEST_F(AlarmTextTest, HostileLinesFailTheLoad) {
  const std::u16string head = u"\uFEFFLOGGED ALARMS FILE\r\nV1.0\r\nTYPE: 000000\r\n\r\nTitle,R-Code\r\n";
  const std::u16string good = u"26/12/26,10:00,,msg,D0000000A00" + std::u16string(8 * AlarmLog().dataWords, u'\0') + u"\r\n";
  struct Case {
    const char* what;
    std::u16string text;
    intptr_t status;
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
    std::ofstream(HostPath("h.txt"), std::ios::binary)
        .write(reinterpret_cast<const char*>(c.text.data()), std::streamsize(2 * c.text.size()));
    DataSet& ds = DataSetTable[0];
    ds = DataSet{DS_KIND_ALARM_LOG, 0, uint16_t(AlarmLog().ring.recSize), 0, 2, nullptr, 0, 0};
    EXPECT_EQ(Run(LoadAlarmLog_FileTsk, u"\\HardDisk\\h.txt", 0), c.status) << c.what;
    EXPECT_EQ(ds.count, c.count) << c.what;
    FreeDataSet(0);
  }
  DataSetTable[1].kind = DS_KIND_OP_LOG;
  EXPECT_EQ(Run(LoadAlarmLog_FileTsk, u"\\HardDisk\\h.txt", 1), FILE_ST_NO_LOGGER) << "not an alarm data set";
}

TEST_F(AlarmTextTest, TextChunksAndCountsFile) {
  AlarmEventSrc a;
  LogAlarmEvent(a, 100, 1);
  CountAlarmActivation(false, 0);
  ChunkInfo sel{};
  ASSERT_EQ(SelectDataSrcRecs(DSC_ALARM_SELECT, 0, nullptr, &sel), 0);
  std::vector<uint8_t> chunk(DATA_SRC_CHUNK_BYTES);
  ASSERT_EQ(ReadDataSrcRecs(DSC_ALARM_READ, 0, 0, &sel, chunk.data()), 0) << "the real writers serve the chunks";
  uint32_t head[4];
  std::memcpy(head, chunk.data(), 16);
  EXPECT_EQ(head[1], 1u) << "one line";
  EXPECT_EQ(head[2], 1u) << "last chunk";
  const auto* t = reinterpret_cast<const char16_t*>(chunk.data() + 16);
  EXPECT_EQ(t[0], u'\uFEFF');
  const std::u16string text(t, (head[0] - 16) / 2);
  EXPECT_NE(text.find(u"26/12/26,10:00,"), std::u16string::npos);
  EXPECT_EQ(text.find(u"D0"), std::u16string::npos) << "the short form has no R-Code";

  ASSERT_EQ(Run(ExportAlarmCounts_FileTsk, u"\\HardDisk\\counts.txt"), FILE_ST_SELECT)
      << "no file task services outside the task";
}

}  // namespace
}  // namespace dstest
