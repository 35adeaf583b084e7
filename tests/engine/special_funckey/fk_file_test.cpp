// The function keys' file codes: the request of every code, derived names against Python's
// strftime, the time-range export against Python's datetime, the file and folder dialogs, the
// results written back (the simulation driver's memory), hostile names from a device, and the
// screen capture on large displays.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/dialog_task.h"
#include "engine/core/rcp_memory.h"
#include "engine/special/funckey/fk_exec.h"
#include "engine/logging/file_access.h"
#include "engine/macro/mcr.h"
#include "engine/special/file_stamp.h"
#include "engine/text/panel_time_clock.h"
#include "fk_env.h"
#include "kq3_json.h"
#include "support/python_output.h"

// Window 8014's messages and the history table's held record, as their owners give them.
std::vector<uint16_t> gSysMessages;
// Keeps the message code and drops the second argument. Tests compare the whole list, so a message
// shown twice fails just like a wrong one.
void ShowSysScreen8014(uint16_t code, int) { gSysMessages.push_back(code); }
bool gTableHoldsRecord = false;
uint32_t gHeldStamp = 0;
// Answers the same for whichever table is asked about, and leaves the stamp untouched when no
// record is held. A refusal based on the kind of the linked object therefore has to come from the
// code under test, not from here.
int GetHeldRecStamp_HistDataTable(const uint8_t*, uint8_t*, uint32_t* stamp) {
  if (!gTableHoldsRecord) return 0;
  *stamp = gHeldStamp;
  return 1;
}

namespace fktest {
namespace {

// Widens byte by byte without decoding, so it is right for ASCII text only; the stamps passed
// through it are digits and underscores.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Python's strftime of 2024-05-06 10:20:30 for the five stamp formats.
std::vector<std::string> PythonStamps() {
  const nlohmann::json j = tsupport::PythonJson(
      {"-c",
       "import datetime, json\n"
       "t = datetime.datetime(2024, 5, 6, 10, 20, 30)\n"
       "print(json.dumps([t.strftime(f) for f in ['_%y%m%d_%H%M%S', '_%y%m%d_%H%M', '_%y%m%d_%H', '_%y%m%d', '']]))\n"});
  // Output that is not an array becomes an empty list, which the caller catches by asserting five
  // entries before it indexes them.
  return j.is_array() ? j.get<std::vector<std::string>>() : std::vector<std::string>{};
}

// Seconds since 2000-01-01 of a date and time, by Python's datetime.
uint32_t PythonSecs(int y, int mo, int d, int h, int mi, int s) {
  const nlohmann::json j = tsupport::PythonJson(
      {"-c", "import datetime, json, sys\n"
             "a = [int(x) for x in sys.argv[1:]]\n"
             "print(json.dumps(int((datetime.datetime(*a) - datetime.datetime(2000, 1, 1)).total_seconds())))\n",
       std::to_string(y), std::to_string(mo), std::to_string(d), std::to_string(h), std::to_string(mi),
       std::to_string(s)});
  return j.is_number() ? j.get<uint32_t>() : 0;
}

// Loads the panel without the simulation driver and resets the two fakes and the calendar flag
// before each test, since all of them are globals that outlive a test.
class FkRequests : public FkFileTest {
 protected:
  void SetUp() override {
    FkFileTest::SetUp();
    gSysMessages.clear();
    gTableHoldsRecord = false;
    SetCalendarFlag(0);
    ASSERT_TRUE(LoadPanel());
  }
  void TearDown() override {
    // Repeated here because a failed assertion can leave a test in the middle of a Hijri case, and
    // the flag would then reach tests of other fixtures.
    SetCalendarFlag(0);
    FkFileTest::TearDown();
  }
  // One request of a code; the record posted (null: none).
  FileOpReq* Run(const std::vector<uint8_t>& cfg, int expect = 1) {
    // Starts the request and then empties the file task's queue, so each call sees only its own
    // post. The pointer returned is the one shared request, not a copy: a later request overwrites
    // it, and until Free() resets its status the next Run is refused.
    const int got = StartFileReqByCode_FuncKey(cfg.data(), cfg[fkcfg::kCode]);
    EXPECT_EQ(got, expect) << "code " << int(cfg[fkcfg::kCode]);
    const auto posted = Posted();
    EXPECT_LE(posted.size(), 1u);
    return posted.empty() ? nullptr : posted[0];
  }
  // Each end is given as second, minute, hour, day, month, year, the start first. So 30, 20, 10,
  // 6, 5, 2024 is 2024-05-06 10:20:30.
  void SetRange(const std::vector<uint16_t>& twelve) { SetLocalWords(kRangeWord, twelve); }
};

TEST_F(FkRequests, EveryCodeFillsItsRequest) {
  const std::string stamp = "_240506_102030";
  // The start equals the panel clock on purpose: code 125 stamps its file name with the start of
  // the range, so its row can expect the same derived name as the rows that use the clock.
  SetRange({30, 20, 10, 6, 5, 2024, 0, 0, 12, 7, 5, 2024});
  gTableHoldsRecord = true;
  // Differs from the panel clock, so the name expected for code 134 can only come from the held
  // record.
  gHeldStamp = PythonSecs(2023, 12, 31, 23, 59, 58);
  struct Want {
    uint8_t code;
    uint32_t kind;
    std::u16string path, ext;
  };
  const std::u16string csv = u".csv";
  const auto derived = [&](const std::u16string& ext) { return u"LOG" + U16(stamp) + ext; };
  // Each row gives the code, the request kind, the path and the extension. Codes with a derived
  // name get the stamp and the new extension in the path, while the others keep the configured
  // name: code 34 still has LOG.csv as its path although its extension field says .plf.
  const Want rows[] = {
      {30, 2, u"LOG.csv", csv},          {31, 4, derived(csv), csv},         {32, 5, derived(csv), csv},
      {33, 6, derived(csv), csv},        {34, 7, u"LOG.csv", u".plf"},       {35, 8, u"LOG.csv", u".prp"},
      {36, 3, u"LOG.csv", u".prd"},      {37, 11, derived(u".bmp"), u".bmp"}, {38, 12, derived(u".bmp"), u".bmp"},
      {40, 1, u"LOG.csv", csv},          {43, 0, u"LOG.csv", u".prd"},       {62, 14, derived(csv), csv},
      {63, 15, derived(u".ldf"), u".ldf"}, {64, 16, u"LOG.csv", u".ldf"},    {71, 19, derived(csv), csv},
      {72, 20, u"LOG.csv", csv},         {73, 21, derived(csv), csv},        {74, 22, u"LOG.csv", csv},
      {78, 29, u"LOG.csv", csv},         {82, 23, derived(csv), csv},        {86, 32, u"LOG.csv", u".jpg"},
      {87, 30, derived(u".jpg"), u".jpg"}, {88, 34, u"LOG.csv", csv},        {114, 47, u"LOG.csv", u".pdf"},
      {118, 43, u"LOG.csv", csv},        {119, 45, u"LOG.csv", csv},         {120, 46, u"LOG.csv", csv},
      {122, 48, u"LOG.csv", u".jpg"},    {123, 49, u"LOG.csv", csv},         {125, 4, derived(csv), csv},
      {134, 53, u"LOG_231231_235958.csv", csv}, {140, 54, u"LOG.csv", u".m4v"}, {144, 55, u"LOG.csv", csv},
  };
  ScrRec* r = GetCurrentScr();
  for (const Want& w : rows) {
    SCOPED_TRACE("code " + std::to_string(w.code));
    auto cfg = Key(w.code);
    // Marker values for the export codes: the kind 4 branch below expects the 3 in argNumber and
    // the 0x2b in the low byte of argWidth.
    cfg[fkcfg::kParam1] = 3;
    cfg[fkcfg::kByte2b] = 0x2b;
    // Code 125 reads its twelve range words through the descriptor field that other codes use for
    // a device name, so it has to point at the range area.
    Put16(cfg, fkcfg::kNameDesc, w.code == 125 ? kRangeDesc : kNameDesc);
    // Linked in every row because some codes cannot run without it; code 134, for one, is refused
    // when no object is linked.
    Put16(cfg, fkcfg::kLinked, kTableIndex);
    FileOpReq* q = Run(cfg);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q, &FuncKeyFileReq());
    EXPECT_EQ(q->msgId, MSG_FILE_REQUEST);
    EXPECT_EQ(q->status, -1);
    EXPECT_EQ(q->kind, w.kind);
    EXPECT_EQ(q->replyQueue, uintptr_t(PANEL_TASK_ID));
    // The expectation is read from the engine's own row for the code. This shows that the value
    // reaches the request, not that the value in the row is right.
    EXPECT_EQ(q->sysWindowCode, FkFileRowOf(w.code)->check);
    EXPECT_EQ(Path(q), w.path);
    EXPECT_EQ(Ext(q), w.ext);
    // Key() sets the completion descriptor to 65535, meaning no completion write, and the request
    // carries that index in the upper 16 bits.
    EXPECT_EQ(q->doneWriteArg >> 16, 65535u);
    switch (w.kind) {
      case 11: case 12: case 30:  // the screen's capture rectangle and the capture record
        // The screen's capture rectangle is 10, 20, 30, 40; its first and last values are checked
        // here, which is enough to notice a swapped order.
        EXPECT_EQ(q->argNumber, 10u);
        EXPECT_EQ(q->argHeight, 40u);
        EXPECT_EQ(q->argExtraA, reinterpret_cast<uintptr_t>(ScrCaptureRecord()));
        EXPECT_NE(ScrCaptureRecord()[3], 0u);
        break;
      case 20: case 22: case 53:
        EXPECT_EQ(q->argNumber, reinterpret_cast<uintptr_t>(r));
        EXPECT_EQ(q->argSource, kTableIndex);
        // Compares addresses, not contents: the request points into the live screen's object
        // configuration, so it is only good while that screen stays loaded.
        EXPECT_EQ(q->argWidth, reinterpret_cast<uintptr_t>(r->objs[kTableIndex].config));
        break;
      case 4:
        EXPECT_EQ(q->argNumber, 3u);
        EXPECT_EQ(q->argWidth & 0xFF, 0x2bu);
        // Codes 31 and 125 share kind 4. The time window option together with the two ends in
        // argHeight and argExtraA is what sets the range export apart.
        EXPECT_EQ(q->options, w.code == 125 ? FILE_OPT_TIME_WINDOW : 0);
        if (w.code == 125) {
          EXPECT_EQ(q->argHeight, PythonSecs(2024, 5, 6, 10, 20, 30));
          EXPECT_EQ(q->argExtraA, PythonSecs(2024, 5, 7, 12, 0, 0));
        }
        break;
      default: break;
    }
    // Without this the shared request would stay at status -1 and the next row would be refused.
    Free();
  }
}

TEST_F(FkRequests, DerivedNamesFollowTheClockAndPythonStamps) {
  // Room for 52 characters including the terminator. LOG plus the 14 character stamp plus .csv
  // needs 21 and fits; the 40 character name used further down would need 58.
  char16_t out[52];
  ASSERT_EQ(ChangeFileExtension(u"LOG.csv", out, 52, u".csv", 0), 1);
  EXPECT_EQ(std::u16string(out), u"LOG_240506_102030.csv");
  const auto stamps = PythonStamps();
  ASSERT_EQ(stamps.size(), 5u);
  const uint32_t secs = PythonSecs(2024, 5, 6, 10, 20, 30);
  // The formats drop one part at a time: 0 gives _240506_102030, 1 gives _240506_1020, and 4 gives
  // no stamp at all, so the result is LOG.txt. One function reads the panel clock and the other
  // takes the seconds passed in; both describe the same moment here and must agree.
  for (uint32_t f = 0; f < 5; ++f) {
    ASSERT_EQ(ChangeFileExtension(u"LOG.csv", out, 52, u".txt", f), 1);
    EXPECT_EQ(std::u16string(out), u"LOG" + U16(stamps[f]) + u".txt") << f;
    ASSERT_EQ(ChangeFileExtension2(secs, u"LOG.csv", out, 52, u".txt", f), 1);
    EXPECT_EQ(std::u16string(out), u"LOG" + U16(stamps[f]) + u".txt") << f;
  }
  // A name without extension keeps its letters; a text-format key gets ".txt".
  auto report = Key(31, kTailReport);
  report[fkcfg::kTextFormat] = 1;
  FileOpReq* q = Run(report);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(Path(q), u"REPORT_240506_102030.txt");
  Free();
  // 40 characters leave no room for the stamp in 52: refused, nothing posted.
  EXPECT_EQ(Run(Key(31, kTailLong), 0), nullptr);
  // Busy: the shared request is under way.
  SetFileReqStatus(FuncKeyFileReq(), -1);
  // One code that derives its name and one that keeps it, because both paths have to respect the
  // busy state. The fixture's TearDown sets the status back to 0.
  EXPECT_EQ(Run(Key(37), 0), nullptr);
  EXPECT_EQ(Run(Key(30), 0), nullptr);
}

TEST_F(FkRequests, RecordExportNeedsARecordInRecordView) {
  // Key() leaves the linked index at 65535, which means no object, so the first call has nothing
  // to ask for a record.
  auto cfg = Key(134);
  EXPECT_EQ(Run(cfg, 0), nullptr);  // no linked object
  Put16(cfg, fkcfg::kLinked, kTableIndex);
  EXPECT_EQ(Run(cfg, 0), nullptr);  // the table holds no record
  gTableHoldsRecord = true;
  gHeldStamp = PythonSecs(2024, 1, 2, 3, 4, 5);
  FileOpReq* q = Run(cfg);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(Path(q), u"LOG_240102_030405.csv");
  Free();
  // The fake still reports a held record at this point, so the refusal must come from checking the
  // linked object's type: the key has type 26, the history table type 50.
  Put16(cfg, fkcfg::kLinked, kKeyIndex);  // not a history data table
  EXPECT_EQ(Run(cfg, 0), nullptr);
}

TEST_F(FkRequests, TimeRangeExportChecksBothEnds) {
  struct Case {
    const char* name;
    bool hijri;
    std::vector<uint16_t> words;
    int message;  // 0: accepted
  };
  // Words run second, minute, hour, day, month, year for each end. The messages tell the faults
  // apart: 21 is the start's time, 22 its date, 23 the end's time, 24 its date, and 25 an end that
  // lies before the start. In that last row both days are equal and only the hours, 12 and 11,
  // differ.
  const Case cases[] = {
      {"start second 60", false, {60, 0, 0, 1, 1, 2024, 0, 0, 0, 2, 1, 2024}, 21},
      {"start month 13", false, {0, 0, 0, 1, 13, 2024, 0, 0, 0, 2, 1, 2024}, 22},
      {"end hour 24", false, {0, 0, 0, 1, 1, 2024, 0, 0, 24, 2, 1, 2024}, 23},
      {"end day 0", false, {0, 0, 0, 1, 1, 2024, 0, 0, 0, 0, 1, 2024}, 24},
      {"end before start", false, {0, 0, 12, 2, 1, 2024, 0, 0, 11, 2, 1, 2024}, 25},
      {"Hijri start month 0", true, {0, 0, 0, 1, 0, 1403, 0, 0, 0, 2, 1, 1403}, 22},
      {"Hijri end month 13", true, {0, 0, 0, 1, 1, 1403, 0, 0, 0, 2, 13, 1403}, 24},
      {"Hijri start day 0", true, {0, 0, 0, 0, 1, 1403, 0, 0, 0, 2, 1, 1403}, 22},
      {"leap day", false, {59, 59, 23, 29, 2, 2024, 0, 0, 0, 1, 3, 2024}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gSysMessages.clear();
    // Has to be set before the request starts, since it decides whether the date words are read as
    // Hijri dates.
    SetCalendarFlag(c.hijri ? 1 : 0);
    SetRange(c.words);
    auto cfg = Key(125);
    Put16(cfg, fkcfg::kNameDesc, kRangeDesc);
    FileOpReq* q = Run(cfg, c.message ? 0 : 1);
    if (c.message) {
      EXPECT_EQ(q, nullptr);
      // Exactly one message is expected, so the checks must stop at the first fault. No Free() is
      // needed before going on because a refused request leaves nothing under way.
      EXPECT_EQ(gSysMessages, std::vector<uint16_t>{uint16_t(c.message)});
      continue;
    }
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(gSysMessages.empty());
    EXPECT_EQ(q->kind, uintptr_t(FILE_REQ_EXPORT_DL));
    // These values are fixed because the leap day row is the only accepted one. Its two ends are
    // one second apart across the change from 29 February to 1 March, so a missed leap day would
    // shift the result by a whole day.
    EXPECT_EQ(q->argHeight, PythonSecs(2024, 2, 29, 23, 59, 59));
    EXPECT_EQ(q->argExtraA, PythonSecs(2024, 3, 1, 0, 0, 0));
    // The stamp comes from the start of the range; the panel clock would have given
    // _240506_102030.
    EXPECT_EQ(Path(q), u"LOG_240229_235959.csv");
    Free();
  }
}

TEST_F(FkRequests, HostileNamesFromADeviceAreRefusedOrCut) {
  struct Case {
    const char* name;
    std::string text;
    std::u16string want;  // empty: refused
  };
  const std::string longName(300, 'L');
  const Case cases[] = {
      {"climbs out", "..\\..\\x", u""},
      {"absolute", "/etc/passwd", u""},
      {"drive", "C:x", u""},
      {"climbs out inside", "a\\..\\..\\b", u""},
      {"empty", "", u""},
      {"300 characters without NUL", longName, std::u16string(60, u'L') + u".csv"},
      {"no extension", "report", u"report.csv"},
      {"own extension", "sub\\data.txt", u"sub\\data.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Padding to 320 bytes wipes what a longer name in an earlier row left behind. The descriptor
    // covers 64 words, or 128 bytes, so the 300 letter name fills all of it and leaves no NUL to
    // stop at.
    SetLocalBytes(kNameWord, c.text, 320);
    if (c.text.size() >= 300) SetLocalBytes(kNameWord, c.text);  // no NUL inside the device
    // The configured text is still LOG.csv, so a wrong fallback to it would show in the path. The
    // maximum from Key() is 60 characters: the long name is cut to 60 letters before .csv is
    // added. Names from the device get no time stamp.
    auto cfg = Key(31);
    cfg[fkcfg::kFileOptions] = fkcfg::kOptNameFromDevice;
    FileOpReq* q = Run(cfg, c.want.empty() ? 0 : 1);
    if (c.want.empty()) {
      EXPECT_EQ(q, nullptr);
      // A refused name must leave the shared request free, otherwise every later row would be
      // refused for being busy and the test would prove nothing about the names.
      EXPECT_FALSE(FileReqBusy(FuncKeyFileReq()));
      continue;
    }
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Path(q), c.want);
    Free();
  }
  // A maximum beyond the buffer's room reads no further than the room.
  SetLocalBytes(kNameWord, longName);
  auto cfg = Key(31);
  cfg[fkcfg::kFileOptions] = fkcfg::kOptNameFromDevice;
  Put16(cfg, fkcfg::kNameMax, 1000);
  FileOpReq* q = Run(cfg);
  ASSERT_NE(q, nullptr);
  // One character of the path buffer is kept for the terminator.
  EXPECT_EQ(Path(q).size(), FILE_REQ_PATH_CHARS - 1);
  Free();
}

TEST_F(FkRequests, WrittenKeyCarriesItsNameAndDevices) {
  ScrRec* r = GetCurrentScr();
  const uint8_t* cfg = r->objs[kBuiltIndex].config;
  // Copied out with memcpy because the configuration is a plain byte block with no promised
  // alignment for wider types.
  uint16_t nameDesc, own;
  std::memcpy(&nameDesc, cfg + fkcfg::kNameDesc, 2);
  std::memcpy(&own, cfg + fkcfg::kOwnIndex, 2);
  EXPECT_EQ(own, kBuiltIndex);
  uint32_t text;
  std::memcpy(&text, cfg + fkcfg::kText, 4);
  const auto* pool = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_TEXT_POOL]);
  // The name lies directly behind the fixed part of the configuration, and the loaded text field
  // is its distance from the start of the text pool. Moving the block or changing the size of the
  // fixed part has to keep the two in step.
  EXPECT_EQ(text, uint32_t(cfg + kq3w::kFuncKeyFileCfgSize - pool));
  const uint8_t* d = ScrDesc(r, nameDesc);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(dad::U32(d, dad::kAddress), kNameWord);
  EXPECT_EQ(d[dad::kAccess], dad::ACCESS_READ);
  // The dialog opens with the derived name; the write-back names the device.
  EXPECT_EQ(StartFileReqByCode_FuncKey(cfg, 31), 1);
  EXPECT_EQ(Dialogs().size(), 1u);
  const auto* buf = static_cast<const char16_t*>(SysHandleWord(SW_DIALOG_BUFFER, EngineHandleKind::kDialogTextBuffer));
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(std::u16string(buf), u"BUILT_240506_102030");
  // Bit 0 asks for the chosen name to be written back. The destination is the same descriptor the
  // name is read through, and its limit of 40 comes from the key's nameMax.
  EXPECT_EQ(FuncKeyFileReq().replyFlags & 1, 1);
  EXPECT_EQ(FuncKeyFileReq().pathDest, d);
  EXPECT_EQ(FuncKeyFileReq().pathDestMax, 40);
}

TEST(FkWriter, JsonKeyGivesTheConfigurationAndRefusesWhatCannotBe) {
  const auto parts = [](const std::string& key) {
    // Wraps the key in the smallest project that can hold it. No panel is loaded, so this covers
    // only the step from JSON to configuration bytes.
    return kq3w::EnginePartsFromJson(nlohmann::json::parse(
        R"({"engineParts": {"screens": [{"number": 1, "objects": [{"funcKeyFile": )" + key + "}]}]}}"));
  };
  const auto e = parts(R"({"code": 14, "param1": 7, "fileOptions": 4, "filter": ".CSV", "option": 2,
                           "resultAddress": {"address": 160, "count": 46}})");
  ASSERT_TRUE(e.has_value());
  const kq3w::EngineObject& o = e->screens.at(0).objects.at(0);
  EXPECT_EQ(o.type, 26);
  ASSERT_EQ(o.config.size(), kq3w::kFuncKeyFileCfgSize);
  EXPECT_EQ(o.config[fkcfg::kCode], 14);
  EXPECT_EQ(o.config[fkcfg::kParam1], 7);
  EXPECT_EQ(o.config[fkcfg::kFileOptions], 4);
  EXPECT_EQ(o.config[fkcfg::kOption], 2);
  // The filter is compared as four 16-bit characters, 8 bytes, with no terminator after them; the
  // count of 4 in fileOptions says how many are used.
  const char16_t want[4] = {u'.', u'C', u'S', u'V'};
  EXPECT_EQ(std::memcmp(o.config.data() + fkcfg::kFilterChars, want, 8), 0);
  // Only the result address was given, so only one descriptor is requested. The entry names the
  // configuration offset that is to receive the descriptor's index.
  ASSERT_EQ(o.needs.descs.size(), 1u);
  EXPECT_EQ(o.needs.descs[0].at, fkcfg::kResultDesc);
  EXPECT_EQ(o.needs.descs[0].address.address, 160u);
  EXPECT_TRUE(o.selfTexts.empty());
  // The rows carry a member the format does not list, a name together with a filter, a filter of
  // five characters where four fit, and a name with a letter outside ASCII.
  for (const char* bad : {R"({"code": 31, "color": 1})", R"({"name": "A.csv", "filter": ".CSV"})",
                          R"({"filter": ".CSVX"})", R"({"name": "Ma\u00dfe"})"})
    EXPECT_THROW(parts(bad), std::invalid_argument) << bad;
}

// ---- Dialogs ------------------------------------------------------------------------------------

using FkDialogs = FkRequests;

// Follows a request in two stages: starting the key only fills the shared request and opens the
// dialog, and PostFileTaskRequest later sends it to the file task with the name found in the
// dialog's buffer.
TEST_F(FkDialogs, FileDialogFirstThenTheRequest) {
  auto cfg = Key(31);
  cfg[fkcfg::kFileOptions] = fkcfg::kOptDialog;
  cfg[fkcfg::kOption] = 0x42;
  EXPECT_EQ(StartFileReqByCode_FuncKey(cfg.data(), 31), 1);
  EXPECT_TRUE(Posted().empty());
  EXPECT_FALSE(FileReqBusy(FuncKeyFileReq()));
  const auto dlg = Dialogs();
  ASSERT_EQ(dlg.size(), 1u);
  auto* m = static_cast<DlgFileMsg*>(dlg[0]);
  EXPECT_EQ(m->msgId, MSG_DLG_FILE);
  EXPECT_EQ(m->kind, 9);
  EXPECT_EQ(m->storage, 0x42);
  EXPECT_EQ(ReadSysWord(326), 9);
  char filter[4];
  ReadSysBytes(1118, filter, 4);
  // The system area gets the bare extension with its NUL, without the star and dot that the filter
  // string carries.
  EXPECT_EQ(std::string(filter, 4), std::string("CSV\0", 4));
  // The default name is the derived one, cut at its last '.'.
  const auto* buf = static_cast<const char16_t*>(SysHandleWord(SW_DIALOG_BUFFER, EngineHandleKind::kDialogTextBuffer));
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(std::u16string(buf), u"LOG_240506_102030");
  EXPECT_EQ(ReadSysWord32(262), 131072u);
  EXPECT_EQ(ReadSysWord32(552), 8000u);
  EXPECT_NE(SysHandleWord(SW_FILE_LIST, EngineHandleKind::kFileListTable), nullptr);
  // While the dialog is open nothing else opens.
  EXPECT_EQ(FileDialog_FuncKey(Key(14).data()), 0);
  EXPECT_TRUE(Dialogs().empty());
  // The operator cancels: the request stays free. Then picks a name.
  StoreMsgFlag(m, 11, 0);
  Panel().msgWndBusy = 0;
  EXPECT_FALSE(FileReqBusy(FuncKeyFileReq()));
  Choose(u"\\USBHD\\picked.csv");
  EXPECT_EQ(PostFileTaskRequest(), 1);
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  // The path is the picked name, not the derived default, while the kind is still the one set when
  // the key started the dialog.
  EXPECT_EQ(Path(posted[0]), u"\\USBHD\\picked.csv");
  EXPECT_EQ(posted[0]->kind, 4u);
  EXPECT_EQ(PostFileTaskRequest(), 0);  // under way
}

TEST_F(FkDialogs, FiltersOfTheFileDialogCodes) {
  struct Case {
    const char* name;
    uint8_t option;
    std::u16string want;
  };
  // System bytes are addressed by byte, so word 700 starts at byte 1400, the same place the 0xFF
  // row names by its word number. The length of 4 includes the terminator.
  WriteSysBytes(2 * 700, "BMP", 4);
  SetLocalBytes(710, "jpg", 4);
  const Case cases[] = {
      {"no characters", 0, u"*"},      {"two", 2, u"*.C"},
      {"four", 4, u"*.CSV"},           {"system area", 0xFF, u"*.BMP"},
      {"local memory", 0xFE, u"*.jpg"}, {"empty system bytes", 0xFF, u"*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The options byte is either a count of filter characters or a source. With 2, the characters
    // .C give *.C; with 0xFF or 0xFE the first filter field is instead a word address in the
    // system area or in local memory.
    auto cfg = Key(14);
    cfg[fkcfg::kFileOptions] = c.option;
    const char16_t chars[4] = {u'.', u'C', u'S', u'V'};
    std::memcpy(cfg.data() + fkcfg::kFilterChars, chars, 8);
    if (c.option == 0xFF) Put16(cfg, fkcfg::kFilterChars, std::string(c.name) == "empty system bytes" ? 720 : 700);
    if (c.option == 0xFE) Put16(cfg, fkcfg::kFilterChars, 710);
    EXPECT_EQ(std::u16string(FkDialogFilter(cfg.data())), c.want);
  }
  // "*" alone: the dialog lists all files.
  auto cfg = Key(14);
  EXPECT_EQ(FileDialog_FuncKey(cfg.data()), 0);
  char filter[2];
  ReadSysBytes(1118, filter, 2);
  EXPECT_EQ(std::string(filter, 2), std::string("*\0", 2));
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(ReadSysWord(326), 2);
}

TEST_F(FkDialogs, SubCodesKindsAndTheCsvLock) {
  // Indexed by the sub-code in parameter 1. Code 124 uses the same kinds except at sub-code 5,
  // where it gives 40 instead of 25. Sub-code 9 lies past the end and must give -1 without opening
  // anything.
  const uint16_t kinds14[9] = {2, 3, 4, 5, 6, 25, 26, 28, 33};
  for (uint8_t code : {uint8_t(14), uint8_t(124)})
    for (uint8_t sub = 0; sub <= 9; ++sub) {
      SCOPED_TRACE(std::to_string(code) + "/" + std::to_string(sub));
      auto cfg = Key(code);
      cfg[fkcfg::kParam1] = sub;
      if (sub == 9) {
        EXPECT_EQ(FileDialog_FuncKey(cfg.data()), -1);
        EXPECT_TRUE(Dialogs().empty());
        continue;
      }
      EXPECT_EQ(FileDialog_FuncKey(cfg.data()), 0);
      const auto d = Dialogs();
      ASSERT_EQ(d.size(), 1u);
      EXPECT_EQ(static_cast<DlgFileMsg*>(d[0])->kind, code == 124 && sub == 5 ? 40 : kinds14[sub]);
      StoreMsgFlag(d[0], 11, 0);
      Panel().msgWndBusy = 0;
    }
  // A CSV file is open: the box, -1, no dialog.
  plat::TakeRecordedMessageBoxes();
  OpenCsv.open = true;
  auto cfg = Key(14);
  cfg[fkcfg::kParam1] = 7;
  EXPECT_EQ(FileDialog_FuncKey(cfg.data()), -1);
  // Reset before the checks, since the flag is global and would lock CSV files for later tests if
  // an assertion ended this one.
  OpenCsv.open = false;
  EXPECT_TRUE(Dialogs().empty());
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Open CSV File");
  EXPECT_EQ(boxes[0].text, u"The operation is cancelled!\nAnother CSV file is in use.\nOnly one CSV file can be opened at a time.");
  // The panel busy: nothing opens.
  Panel().pressedState = 1;
  // A busy panel gives 0, the same value as an opened dialog, so only the empty queue shows that
  // nothing happened.
  EXPECT_EQ(FileDialog_FuncKey(Key(14).data()), 0);
  EXPECT_TRUE(Dialogs().empty());
  Panel().pressedState = 0;
}

TEST_F(FkDialogs, FolderAndDateRequestsWaitForTheirAnswer) {
  RequestBrowseFolderIfFree();
  auto d = Dialogs();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(MsgIdOf(d[0]), uint32_t(MSG_DLG_FOLDER));
  EXPECT_EQ(MsgWord(d[0], 3), reinterpret_cast<uintptr_t>(GetCurrentScr()));
  EXPECT_EQ(ReadSysWord32(262), 4096u);
  RequestBrowseFolderIfFree();  // still pending
  EXPECT_TRUE(Dialogs().empty());
  // Its buffer is not replaced under it: no file dialog meanwhile, and none the other way round.
  OpenFileDlg(2, u"*", 0, nullptr);
  EXPECT_TRUE(Dialogs().empty());
  // Folder and date records keep their pending mark in flag 16, whereas the file dialog uses flag
  // 11. Clearing the wrong one would leave the request pending.
  StoreMsgFlag(d[0], 16, 0);
  RequestBrowseFolderIfFree();
  EXPECT_EQ(Dialogs().size(), 1u);

  // Day, month and year come first here, then hour, minute and second, which is not the order of
  // the export range words. The message must carry them in this order.
  WriteSysWord(89, 6), WriteSysWord(90, 5), WriteSysWord(91, 24);
  WriteSysWord(94, 10), WriteSysWord(95, 20), WriteSysWord(96, 30);
  PostDateTimeDlgRequest(93);
  d = Dialogs();
  ASSERT_EQ(d.size(), 1u);
  auto* m = static_cast<DlgDateMsg*>(d[0]);
  EXPECT_EQ(m->kind, 93u);
  EXPECT_EQ(std::vector<uint16_t>(m->values, m->values + 6), (std::vector<uint16_t>{6, 5, 24, 10, 20, 30}));
  PostDateTimeDlgRequest(93);
  EXPECT_TRUE(Dialogs().empty());

  // Only the folder request is released; the date request is still pending, and the file dialog
  // opens all the same. Folder and file dialogs exclude each other because they share the name
  // buffer.
  StoreMsgFlag(FkFolderRecord(), 16, 0);
  OpenFileDlg(2, u"*", 0, nullptr);
  ASSERT_EQ(Dialogs().size(), 1u);
  RequestBrowseFolder();
  EXPECT_TRUE(Dialogs().empty());
}

TEST_F(FkRequests, RecipeBlockFileNeedsAStoredBlockAndAFreeRequest) {
  EXPECT_EQ(RequestRcpBlockFileOp(0), 0);  // no block configured
  EXPECT_EQ(RequestRcpBlockFileOp(200), 0);
  EXPECT_TRUE(Posted().empty());
  // A minimal block configuration: the nonzero value at offset 160 is what marks the block as
  // stored in a file.
  uint8_t cfg[272] = {};
  const uint32_t stored = 1;
  std::memcpy(cfg + 160, &stored, 4);
  RcpBlocks().block[3].config = cfg;
  SetFileReqStatus(FuncKeyFileReq(), -1);
  EXPECT_EQ(RequestRcpBlockFileOp(3), 0);  // busy
  SetFileReqStatus(FuncKeyFileReq(), 0);
  EXPECT_EQ(RequestRcpBlockFileOp(3), 1);
  // The configuration is a local array, so the pointer must be taken back before the test returns,
  // or the global block table would point at dead stack memory.
  RcpBlocks().block[3].config = nullptr;
  const auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]->kind, uintptr_t(FILE_REQ_DL_FILE));
  EXPECT_EQ(posted[0]->argNumber, 3u);
  EXPECT_EQ(posted[0]->sysWindowCode, 39u);
  EXPECT_EQ(posted[0]->doneWriteArg >> 16, 65535u);
}

// Code 16 on a written panel: block map entry 2 names a configuration with a recipe file, entry
// 5 one without; the key's parameter 1 (low byte) picks the entry.
class FkRecipeGroup : public FkFileTest {
 protected:
  // The recipe blocks have to be in place before LoadPanel, which hands them to the project
  // writer. That is why this fixture builds on FkFileTest and not on FkRequests, whose SetUp loads
  // the panel straight away.
  void SetUp() override {
    FkFileTest::SetUp();
    for (const uint8_t b : {uint8_t(2), uint8_t(5)}) {
      kq3w::RecipeBlock k;
      k.block = b;
      k.wordsPerRecord = 4;
      k.dataOffset = 0x300000 + 0x100u * b;
      k.file = b == 2 ? 1 : 0;
      recipes_.push_back(k);
    }
    ASSERT_TRUE(LoadPanel());
  }
};

TEST_F(FkRecipeGroup, CodeSixteenAsksForTheGroupFileOfTheBlockItNames) {
  std::vector<uint8_t> key = Key(16);
  for (const uint32_t p1 : {uint32_t(5), uint32_t(7), uint32_t(0x1002)}) {  // no file, no block, block 2
    SCOPED_TRACE(p1);
    // Writes all four bytes of the parameter. For 0x1002 the low byte is 2, so entry 2 is picked
    // and the higher bits must not disturb the lookup.
    std::memcpy(key.data() + fkcfg::kParam1, &p1, 4);
    const bool asks = (p1 & 0xFF) == 2;
    EXPECT_EQ(ExecuteFunctionKey(GetCurrentScr(), key.data(), nullptr, 1), asks ? 0 : -1);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), asks ? 1u : 0u);
    if (!asks) continue;
    EXPECT_EQ(posted[0]->kind, uintptr_t(FILE_REQ_RCP_GROUP_FILE));
    EXPECT_EQ(posted[0]->argNumber & 0xFFFF, 2u);
    EXPECT_EQ(posted[0]->replyQueue, uintptr_t(PANEL_TASK_ID));
    EXPECT_EQ(posted[0]->status, -1);
    // While it is out, the shared request refuses a second one.
    EXPECT_EQ(ExecuteFunctionKey(GetCurrentScr(), key.data(), nullptr, 1), -1);
    EXPECT_TRUE(Posted().empty());
    Free();
  }
}

// ---- Results --------------------------------------------------------------------------------------

class FkResults : public FkFileTest {
 protected:
  // Runs the panel task's messages on the test's own thread until the condition holds. It empties
  // the queue, checks, then sleeps 1 ms, for up to 5000 rounds, so a result that does not arrive
  // fails after roughly five seconds instead of hanging.
  template <typename F>
  bool PumpUntil(F done) {
    for (int i = 0; i < 5000; ++i) {
      while (ProcMsg_PanelTsk() == 1) {
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // An answered dialog: its name buffer holds `name`, its file record the bytes 1..92.
  void Answer(const std::u16string& name) {
    // The dialog has to be opened first, because Choose() writes into the name buffer that opening
    // it provides. Taking the message off the queue keeps it from being mistaken for a later one.
    OpenFileDlg(2, u"*", 0, nullptr);
    Dialogs();
    Choose(name);
    uint8_t rec[92];
    for (int i = 0; i < 92; ++i) rec[i] = uint8_t(i + 1);
    WriteSysBytes(176, rec, sizeof rec);
  }
  std::vector<uint16_t> LocalWords(uint32_t at, size_t n) {
    std::vector<uint16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = GetMcrOperandW(0, 0, uint32_t(at + i));
    return v;
  }
};

TEST_F(FkResults, ChosenFolderReachesThePlcAsAsciiText) {
  ASSERT_TRUE(LoadPanel(true));
  Driver sim;
  ASSERT_TRUE(sim.Start(dir_, "offsim1", "", 1, true));
  auto words = sim.Entry<OffSimWordsFn>("OffSim_Words");
  ASSERT_NE(words, nullptr);
  // The filler marks words not yet written. The wait below ends once the first word has changed,
  // which it must, since the name starts with ASCII characters.
  std::vector<uint16_t> fill(46, 0xFFFF);
  ASSERT_TRUE(words(kSimWord, fill.data(), 46, true));
  // 90 characters, three of them outside ASCII.
  std::u16string name = u"\\USBHD\\Ma\u00dfe\u00e4\u4e2d";
  // Brings the name to 90 characters, more than the 80 that are written, so the cut is tested
  // along with the replacement.
  name += std::u16string(90 - name.size(), u'x');
  Answer(name);
  auto cfg = Key(89);
  EXPECT_EQ(WriteFileDlgResult_FuncKey(cfg.data(), nullptr), 0);
  std::vector<uint16_t> got(46);
  ASSERT_TRUE(PumpUntil([&] { return words(kSimWord, got.data(), 46, false) && got[0] != 0xFFFF; }));
  std::string text(reinterpret_cast<const char*>(got.data()), 92);
  std::string want = "\\USBHD\\Ma?e??";
  // Each character outside ASCII becomes a single question mark, and the text stops at 80
  // characters with a NUL as the 81st byte, although the 46 words have room for 92 bytes.
  want += std::string(80 - want.size(), 'x');
  EXPECT_EQ(text.substr(0, 81), want + std::string(1, '\0'));
}

TEST_F(FkResults, SubCodesWriteRecordNameOrNothingThenTheCompletion) {
  ASSERT_TRUE(LoadPanel());
  struct Case {
    uint8_t sub;
    int written;  // 0 nothing, 1 the record, 2 the name
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{7, 1}, Case{5, 2}, Case{6, 2}, Case{8, 2},
                       Case{3, 0}, Case{4, 0}}) {
    SCOPED_TRACE(int(c.sub));
    // The filler shows whether anything was written at all: sub-codes 3 and 4 must leave all 46
    // words as they are.
    SetLocalWords(kLocalResultWord, std::vector<uint16_t>(46, 0xEEEE));
    SetLocalWords(kDoneWord, {0});
    Answer(u"\\USBHD\\r.csv");
    auto cfg = Key(14);
    cfg[fkcfg::kParam1] = c.sub;
    // Sends the result to local memory instead of the simulated link, so it can be read right
    // after the call without pumping messages.
    Put16(cfg, fkcfg::kResultDesc, kLocalResultDesc);
    Put16(cfg, fkcfg::kDoneDesc, kDoneDesc);
    Put16(cfg, fkcfg::kFlags, fkcfg::kFlagWriteValue);
    EXPECT_EQ(WriteFileDlgResult_FuncKey(cfg.data(), nullptr), 0);
    const auto w = LocalWords(kLocalResultWord, 46);
    if (c.written == 0) {
      EXPECT_EQ(w, std::vector<uint16_t>(46, 0xEEEE));
    } else if (c.written == 1) {
      // The record holds the bytes 1 to 92, low byte first in each word: bytes 1 and 2 give
      // 0x0201, bytes 91 and 92 give 0x5C5B. Checking both ends proves the whole record arrived.
      EXPECT_EQ(w[0], 0x0201);
      EXPECT_EQ(w[45], 0x5C5B);
    } else {
      const std::string t(reinterpret_cast<const char*>(w.data()), 13);
      EXPECT_EQ(t, std::string("\\USBHD\\r.csv\0", 13));
    }
    EXPECT_EQ(LocalWords(kDoneWord, 1)[0], 1);  // the completion write follows every result
    if (c.sub == 7) {
      EXPECT_TRUE(OpenCsv.open);
      // Sub-code 7 leaves the CSV file marked as open; the global is cleared so that the lock does
      // not carry over into later cases or tests.
      OpenCsv = OpenCsvFile{};
    }
    Panel().msgWndBusy = 0;
    StoreMsgFlag(FkFileDlgRecord(), 11, 0);
    DrainQueue(PANEL_TASK_ID);
  }
  EXPECT_EQ(WriteFileDlgResult_FuncKey(Key(31).data(), nullptr), -1);  // not a dialog code
}

// ---- Capture ------------------------------------------------------------------------------------

// Exact-size blocks, so that a write past the buffer is caught by the address sanitizer.
std::vector<std::pair<void*, size_t>> gBlocks;
// Remembers each block with its size, so the test can check both what was asked for and that it
// was given back.
void* ExactGet(size_t n) {
  void* p = std::malloc(n);
  gBlocks.push_back({p, n});
  return p;
}
// A pointer not in the list fails the test and is not passed to free, which would be undefined for
// a foreign or already freed block.
void ExactFree(void* p) {
  for (auto it = gBlocks.begin(); it != gBlocks.end(); ++it)
    if (it->first == p) {
      gBlocks.erase(it);
      std::free(p);
      return;
    }
  ADD_FAILURE() << "freed a block the pool never gave";
}

TEST(FkCapture, LargeDisplaysAreCopiedWhole) {
  // The two sizes lie on either side of the minimum buffer of 1572864 bytes: 800x480 needs 768000
  // and gets the minimum, while 1280x800 needs 2048000 and gets exactly that.
  for (const auto& [w, h] : {std::pair<int32_t, int32_t>{800, 480}, {1280, 800}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    ScrCaptureRecord()[3] = 0;  // a buffer of an earlier pool is not this pool's to free
    tsupport::HeadlessGlib glib;
    ASSERT_NO_FATAL_FAILURE(glib.Open(w, h, 16));
    gqSetDrawingMode(1);
    // Marks the first, middle and last pixel in three different colours. The last one exposes a
    // copy that stops early, the middle one a wrong row length.
    gqDrawPixel(0, 0, 0xF800);
    gqDrawPixel(w / 2, h / 2, 0x001F);
    gqDrawPixel(w - 1, h - 1, 0x07E0);
    gqResetDrawingMode();
    const auto oldGet = KernelServices.getMem;
    const auto oldFree = KernelServices.freeMem;
    const auto oldStats = KernelServices.getMemStats;
    KernelServices.getMem = ExactGet;
    KernelServices.freeMem = ExactFree;
    KernelServices.getMemStats = nullptr;  // the exact allocator has no kernel pool to measure
    PtrTable.slot[PPT_WINDOW_WIDTH] = uintptr_t(w);
    PtrTable.slot[PPT_WINDOW_HEIGHT] = uintptr_t(h);
    // The engine calls the drawing functions through these address slots, so they must be filled
    // before the capture; they are set back to 0 at the end of each round.
    Engine.gqCopyScreenRect = reinterpret_cast<uintptr_t>(gqCopyScreenRect);
    Engine.gqSetDrawingMode = reinterpret_cast<uintptr_t>(gqSetDrawingMode);
    Engine.gqResetDrawingMode = reinterpret_cast<uintptr_t>(gqResetDrawingMode);
    uint16_t* buf = CaptureScreenToBuffer();
    ASSERT_NE(buf, nullptr);
    ASSERT_EQ(gBlocks.size(), 1u);
    EXPECT_EQ(gBlocks[0].second, std::max<size_t>(1572864, 2 * size_t(w) * size_t(h)));
    std::vector<uint16_t> want(size_t(w) * size_t(h));
    gqSetDrawingMode(1);
    // An independent copy straight from the screen to compare with. The corner coordinates are
    // inclusive, hence the minus one, and the row length is in bytes, two for each pixel.
    gqCopyScreenRect(0, 0, w - 1, h - 1, 2 * w, want.data());
    gqResetDrawingMode();
    EXPECT_EQ(std::memcmp(buf, want.data(), 2 * want.size()), 0);
    EXPECT_EQ(buf[0], 0xF800);
    EXPECT_EQ(buf[size_t(h / 2) * size_t(w) + size_t(w / 2)], 0x001F);
    EXPECT_EQ(buf[size_t(w) * size_t(h) - 1], 0x07E0);
    // A pool that cannot give the buffer: no capture, and the old one is gone.
    KernelServices.getMem = [](size_t) -> void* { return nullptr; };
    EXPECT_EQ(CaptureScreenToBuffer(), nullptr);
    // An empty list proves the previous buffer was freed even though no new one could be had.
    EXPECT_TRUE(gBlocks.empty());
    // A pool whose largest block is too small: refused before the pool is asked (its refusal
    // would be a modal box on PanelTask's thread).
    static bool asked;
    // Static because a lambda that captures nothing is needed to convert to a plain function
    // pointer; it is therefore reset by hand in each round.
    asked = false;
    KernelServices.getMem = [](size_t) -> void* {
      asked = true;
      return nullptr;
    };
    // The largest block is 1 MiB, below the 1572864 byte minimum, so both display sizes must be
    // refused from the statistics alone.
    KernelServices.getMemStats = [](MemStats* s) { *s = MemStats{1, 1048576, 1048576, 1048576}; };
    EXPECT_EQ(CaptureScreenToBuffer(), nullptr);
    EXPECT_FALSE(asked);
    // With 8 MiB free the size check passes and the pool is asked. The capture still fails,
    // because getMem keeps returning null.
    KernelServices.getMemStats = [](MemStats* s) { *s = MemStats{1, 8u << 20, 8u << 20, 8u << 20}; };
    EXPECT_EQ(CaptureScreenToBuffer(), nullptr);
    EXPECT_TRUE(asked) << "a pool with room is asked";
    // The service table is global, so the real allocator has to be back before the next round
    // saves it again or another test runs.
    KernelServices.getMem = oldGet;
    KernelServices.freeMem = oldFree;
    KernelServices.getMemStats = oldStats;
    Engine.gqCopyScreenRect = Engine.gqSetDrawingMode = Engine.gqResetDrawingMode = 0;
    glib.Close();
  }
}

}  // namespace
}  // namespace fktest
