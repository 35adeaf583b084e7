// The data-source services over a written project: definition blocks checked field by field
// by an independent reader, the step machine, the chunks of loggers, the operation log and
// recipe blocks, hostile definitions, and the services as FileOperationTask's start mail
// hands them to its handlers.
#include "datasrc_env.h"

#include <thread>

#include "../core_tasks/core_env.h"
#include "engine/logging/file_op.h"
#include "engine/text/panel_time.h"
#include "kernel/msg_queue.h"
#include "platform/thread.h"

namespace dstest {
namespace {

// Drives the size, definition, select, read and write services through one shared state that
// remembers what was sized or selected last, so call order decides the answer: a size call comes
// before its definition, and a select before chunk 0, with the chunks then taken in sequence. The
// cases load the project from Parts(), fill loggers and logs with numbered records, and compare
// the raw bytes with values computed from those numbers. Codes for the current logger or recipe
// depend on an earlier FindDlIndxById or FindRcpIndxById. The text-chunk case plugs in line
// writers of a known length, and the last case passes the same functions to another thread by
// mail.
std::string Utf8(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

TEST_F(DataSrcTest, DefinitionBlocksReadBackFieldByField) {
  ASSERT_TRUE(LoadSources(Parts()));
  const kq3w::EngineParts e = Parts();
  // The find does more than look up an index: it makes this logger the current one, which the
  // DSC_CUR_DL codes below refer to. Without it the size call would have no logger to measure.
  ASSERT_GE(FindDlIndxById(kSmallDl), 0);
  // One logger with three channels: 16 + 72 + 3 x 68.
  const std::vector<uint8_t> one = Definition(DSC_CUR_DL_DEF_SIZE, DSC_CUR_DL_DEF);
  ASSERT_EQ(one.size(), 292u);
  nlohmann::json j = Decode("dl", one);
  EXPECT_EQ(j["consumed"], 292);
  EXPECT_EQ(j["size"], 292);
  EXPECT_EQ(j["version"], 1);
  EXPECT_EQ(j["count"], 1);
  const nlohmann::json& lg = j["loggers"][0];
  const kq3w::DataLoggerDef& a = e.loggers[0];
  EXPECT_EQ(lg["name"]["text"], "Boiler");
  EXPECT_TRUE(lg["name"]["zeroFilled"].get<bool>());
  EXPECT_EQ(lg["capacity"], a.capacity);
  EXPECT_EQ(lg["macroMax"], a.macroDataMax);
  EXPECT_EQ(lg["period"], a.period);
  EXPECT_EQ(lg["number"], a.number);
  EXPECT_EQ(lg["mode"], a.mode);
  EXPECT_EQ(lg["subAt"], a.subAt);
  EXPECT_EQ(lg["channels"], 3);
  // A record is a 10-byte head followed by the channel data. The 16-byte records used for this
  // logger elsewhere therefore carry 6 data bytes, and the first data byte sits at offset 10,
  // where the other tests read their record number.
  EXPECT_EQ(lg["recSize"], 10 + a.dataBytes);
  EXPECT_EQ(lg["marker"], 0xFFFFFFFFu);
  EXPECT_EQ(lg["endMarker"], 0xFFFFFFFFu);
  for (size_t c = 0; c < 3; ++c) {
    const nlohmann::json& ch = lg["chans"][c];
    // A channel name holds at most 22 characters in the block, so the expected text is cut the
    // same way. A channel without names must read back as empty.
    const std::u16string want = a.channels[c].names.empty() ? u"" : a.channels[c].names[0].substr(0, 22);
    EXPECT_EQ(ch["name"]["text"], Utf8(want)) << c;
    EXPECT_TRUE(ch["name"]["zeroFilled"].get<bool>()) << c;
    EXPECT_EQ(ch["word"], a.channels[c].word);
    EXPECT_EQ(ch["type"], a.channels[c].type);
    EXPECT_EQ(ch["zero"], 0);
  }
  // The second language names the channels in it; a channel without that name is empty.
  WriteSysWord(LanguageWord(), 1);
  j = Decode("dl", Definition(DSC_CUR_DL_DEF_SIZE, DSC_CUR_DL_DEF));
  EXPECT_EQ(j["loggers"][0]["chans"][0]["name"]["text"], "Durchfluss");
  EXPECT_EQ(j["loggers"][0]["chans"][1]["name"]["text"], "");
  WriteSysWord(LanguageWord(), 0);
  // All loggers: both records, in logger order.
  const std::vector<uint8_t> all = Definition(DSC_DL_DEF_SIZE, DSC_DL_DEF);
  // The second logger adds one 72-byte record and a single 68-byte channel to the 292 bytes
  // checked above, 432 in all. The 16-byte head is counted once for the block, not once per
  // logger.
  EXPECT_EQ(all.size(), 16u + 72 + 3 * 68 + 72 + 68);
  j = Decode("dl", all);
  EXPECT_EQ(j["count"], 2);
  EXPECT_EQ(j["loggers"][1]["name"]["text"], "Big");
  EXPECT_EQ(j["loggers"][1]["recSize"], kBigRecSize);
  EXPECT_EQ(j["consumed"], all.size());

  // The recipe block: 12 + 64 + 76 x 2, zero-filled.
  ASSERT_GE(FindRcpIndxById(kRcpId), 0);
  const std::vector<uint8_t> rb = Definition(DSC_CUR_RCP_DEF_SIZE, DSC_CUR_RCP_DEF);
  ASSERT_EQ(rb.size(), 12u + 64 + 2 * 76);
  j = Decode("rcp", rb);
  EXPECT_EQ(j["consumed"], rb.size());
  const nlohmann::json& blk = j["blocks"][0];
  EXPECT_EQ(blk["name"]["text"], "Dough recipes for the ") << "22 characters";
  EXPECT_TRUE(blk["name"]["zeroFilled"].get<bool>());
  EXPECT_EQ(blk["width"], kRcpWidth);
  EXPECT_EQ(blk["records"], kRcpRecords);
  EXPECT_EQ(blk["id"], kRcpId);
  EXPECT_EQ(blk["zero"], 0);
  EXPECT_EQ(blk["items"], 2);
  EXPECT_EQ(blk["marker"], 0xFFFFFFFFu);
  EXPECT_EQ(blk["endMarker"], 0xFFFFFFFFu);
  const nlohmann::json& f0 = blk["fields"][0];
  EXPECT_EQ(f0["name"]["text"], "Flour");
  EXPECT_EQ(f0["word"], 1);
  EXPECT_EQ(f0["type"], 3);
  EXPECT_EQ(f0["kind"], 2);
  EXPECT_EQ(f0["scaled"], 1);
  EXPECT_EQ(f0["digits"], 6);
  EXPECT_EQ(f0["decimals"], 2);
  EXPECT_EQ(f0["width"], 7) << "digits plus the point";
  // The integer digits are derived: 6 digits less 2 decimals leave 4. The display width goes the
  // other way and adds one character for the point, giving 7.
  EXPECT_EQ(f0["intDigits"], 4);
  EXPECT_FLOAT_EQ(f0["gain"].get<float>(), 2.5f);
  EXPECT_FLOAT_EQ(f0["offset"].get<float>(), -1.0f);
  EXPECT_EQ(f0["low"], -100);
  EXPECT_EQ(f0["high"], 900);
  const nlohmann::json& f1 = blk["fields"][1];
  EXPECT_EQ(f1["name"]["text"], "Code");
  EXPECT_EQ(f1["length"], 4);
  EXPECT_EQ(f1["type"], 13);
  EXPECT_EQ(f1["width"], 0);
  EXPECT_EQ(f1["zero"], 0);

  // The operation log: 24 + 4 x 2 + the texts with their zeros, padded to 4 bytes.
  const std::vector<uint8_t> op = Definition(DSC_OP_DEF_SIZE, DSC_OP_DEF);
  // Start takes 6 characters with its zero and Stop pump takes 10, so the text area is 16
  // characters or 32 bytes. That is already a multiple of 4 and needs no padding; the block is 64
  // bytes.
  ASSERT_EQ(op.size(), 24u + 8 + 2 * 16);
  j = Decode("op", op);
  EXPECT_EQ(j["consumed"], op.size());
  EXPECT_EQ(j["count"], 2);
  EXPECT_EQ(j["marker"], 0xFFFFFFFFu);
  EXPECT_EQ(j["endMarker"], 0xFFFFFFFFu);
  EXPECT_EQ(j["areaSize"].get<uint32_t>() % 4, 0u);
  EXPECT_EQ(j["texts"], nlohmann::json::array({"Start", "Stop pump"}));
  WriteSysWord(LanguageWord(), 1);
  const std::vector<uint8_t> op1 = Definition(DSC_OP_DEF_SIZE, DSC_OP_DEF);
  // Anfang takes 7 characters with its zero and Pumpe aus takes 10. The 34 bytes are not a
  // multiple of 4, so two bytes of padding bring the area to 36 and the block to 68.
  EXPECT_EQ(op1.size(), 24u + 8 + 2 * 18) << "17 characters round up to 18";
  EXPECT_EQ(Decode("op", op1)["texts"], nlohmann::json::array({"Anfang", "Pumpe aus"}));
  WriteSysWord(LanguageWord(), 0);

  // The alarm block: the size given, 2 and 262,144.
  SizeInfo s{};
  ASSERT_EQ(GetDataSrcDefSize(DSC_ALARM_DEF_SIZE, &s), 0);
  EXPECT_EQ(s.size, 12u);
  // The sevens are a sentinel. The buffer is one word longer than the 12-byte block, so a write
  // past the third word would show in w[3].
  uint32_t w[4] = {7, 7, 7, 7};
  ASSERT_EQ(GetDataSrcDef(DSC_ALARM_DEF, 0, 16, w), 0);
  // The first word repeats the buffer size the caller passed, 16, and not the 12 bytes reported by
  // the size call.
  EXPECT_EQ(w[0], 16u);
  EXPECT_EQ(w[1], 2u);
  EXPECT_EQ(w[2], 262144u);
  EXPECT_EQ(w[3], 7u) << "nothing past the block";
  // One byte above 262,144 is refused. The array is much smaller than the size claimed here, so
  // the call relies on the refusal coming before any large write.
  EXPECT_EQ(GetDataSrcDef(DSC_ALARM_DEF, 0, 262145, w), -1);
}

// One call of the table: which service, its code and arguments, the answer wanted.
enum Call { SIZE, DEF, SELECT, READ, WRITE, FIND_DL, FIND_RCP };
// One row of the step table. Only the fields a service takes are used: the find calls carry the id
// in code, arg is the index or id for select, read and write, and chunk matters for definitions,
// reads and writes.
struct Step {
  Call call;
  intptr_t code, arg, chunk;
  intptr_t want;
  const char* why;
};

// The rows form one continuous script and not independent cases: each runs on the state left by
// the rows above it, so inserting, removing or moving a row can change later answers. They also
// show which failures keep the state. A refused definition or read leaves it usable, as when
// logger 0's chunk 0 is served after two refused reads, while a failed size call or select
// discards it.
TEST_F(DataSrcTest, StepMachine) {
  ASSERT_TRUE(LoadSources(Parts()));
  FillLogger(kSmallDl, 10, 16, 1000);
  FillLogger(kBigDl, 3, kBigRecSize, 1000);
  // These are logger indexes, for the codes that address by position. kSmallDl and kBigDl are ids,
  // for the codes that address by id. A selection made by id can be read by index, as the rows for
  // chunk 0 show, because both name the same logger.
  const intptr_t small = 0, big = 1;
  const Step steps[] = {
      {DEF, DSC_DL_DEF, 0, 0, -1, "a definition without its size call"},
      {SIZE, DSC_DL_DEF_SIZE, 0, 0, 0, "sized"},
      {DEF, DSC_DL_DEF, 0, 0, 0, "then filled"},
      {DEF, DSC_DL_DEF, 0, 0, 0, "and filled again without a new size call"},
      {DEF, DSC_RCP_DEF, 0, 0, -1, "another source's definition"},
      {DEF, DSC_CUR_DL_DEF, 0, 0, -1, "the same source, another block (no current logger)"},
      {DEF, DSC_DL_DEF, 0, 1, -1, "a chunk other than 0"},
      {SIZE, DSC_DL_ID_DEF_SIZE | kBigDl << 8, 0, 0, 0, "code 127 takes the id from bits 8-15"},
      {DEF, DSC_DL_ID_DEF | kSmallDl << 8, 0, 0, -1, "code 128 with another id"},
      {DEF, DSC_DL_ID_DEF | kBigDl << 8, 0, 0, 0, "code 128 with the same id"},
      {SIZE, DSC_DL_ID_DEF_SIZE | 77 << 8, 0, 0, -1, "no logger 77"},
      {DEF, DSC_DL_ID_DEF | kBigDl << 8, 0, 0, -1, "the failed size call started over"},
      {SELECT, DSC_DL_ID_SELECT, kSmallDl, 0, 0, "code 129 takes the id from the argument"},
      {READ, DSC_DL_ID_READ, kSmallDl, 1, -1, "a chunk out of order"},
      {READ, DSC_DL_ID_READ, kBigDl, 0, -1, "another logger's chunk"},
      {READ, DSC_DL_READ, small, 0, 0, "chunk 0 of logger index 0"},
      {READ, DSC_DL_READ, small, 1, -1, "past the last chunk"},
      {SELECT, DSC_DL_SELECT, big, 0, 0, "a new select"},
      {READ, DSC_DL_READ, small, 1, -1, "the old selection is gone"},
      {READ, DSC_DL_READ, big, 0, 0, "the new one serves"},
      {SELECT, DSC_DL_SELECT, 2, 0, -1, "no logger index 2"},
      {READ, DSC_DL_READ, big, 1, -1, "a refused select discards the old one too"},
      {FIND_DL, kBigDl, 0, 0, 1, "the big logger becomes current"},
      {SIZE, DSC_CUR_DL_DEF_SIZE, 0, 0, 0, "the current logger"},
      {DEF, DSC_CUR_DL_DEF, 0, 0, 0, "its definition"},
      {FIND_RCP, 99, 0, 0, -1, "no recipe 99"},
      {SIZE, DSC_CUR_RCP_DEF_SIZE, 0, 0, -1, "no current recipe yet"},
      {FIND_RCP, kRcpId, 0, 0, 0, "the recipe becomes current"},
      {SELECT, DSC_CUR_RCP_SELECT, -1, 0, 0, "code 122 ignores the argument"},
      {WRITE, DSC_RCP_WRITE, 1, 0, -1, "no recipe index 1"},
      {WRITE, DSC_CUR_RCP_WRITE, -1, 0, 0, "chunk 0 written"},
      {WRITE, DSC_CUR_RCP_WRITE, -1, 1, -1, "the block has one chunk"},
      {SIZE, 19, 0, 0, -1, "code 19 is not served"},
      {SIZE, 200, 0, 0, -1, "nor 200"},
      {SELECT, DSC_DL_DEF_SIZE, 0, 0, -1, "a size code is no select"},
      {SIZE, -1, 0, 0, -1, "negative"},
      {SIZE, 0x10000, 0, 0, -1, "beyond 16 bits"},
      {READ, DSC_OP_READ, 0, 0, -1, "no operation-log selection"},
  };
  // The buffer has full chunk size, so no row is refused for lack of room and a -1 comes from the
  // step rules or the code itself.
  std::vector<uint8_t> buf(DATA_SRC_CHUNK_BYTES);
  for (const Step& s : steps) {
    SizeInfo size{};
    ChunkInfo sel{};
    // A value that no row wants, so a row whose call was never made would fail instead of matching
    // by chance.
    intptr_t got = -9;
    switch (s.call) {
      case SIZE: got = GetDataSrcDefSize(s.code, &size); break;
      case DEF: got = GetDataSrcDef(s.code, s.chunk, intptr_t(buf.size()), buf.data()); break;
      case SELECT: got = SelectDataSrcRecs(s.code, s.arg, nullptr, &sel); break;
      case READ: got = ReadDataSrcRecs(s.code, s.arg, s.chunk, &sel, buf.data()); break;
      case WRITE: got = WriteDataSrcRecs(s.code, s.arg, s.chunk, &sel, buf.data()); break;
      case FIND_DL: got = FindDlIndxById(s.code); break;
      case FIND_RCP: got = FindRcpIndxById(s.code); break;
    }
    EXPECT_EQ(got, s.want) << s.why;
  }
}

TEST_F(DataSrcTest, RefusesChunkCountsAndShortBuffers) {
  ASSERT_TRUE(LoadSources(Parts()));
  // A definition goes only into a buffer that holds it.
  ASSERT_GE(FindDlIndxById(kSmallDl), 0);
  SizeInfo s{};
  ASSERT_EQ(GetDataSrcDefSize(DSC_CUR_DL_DEF_SIZE, &s), 0);
  // The fill value shows whether a refused call wrote anything: with one byte too few, 291 for the
  // 292-byte block, the first byte must still be 0xEE.
  std::vector<uint8_t> b(s.size + 8, 0xEE);
  EXPECT_EQ(GetDataSrcDef(DSC_CUR_DL_DEF, 0, intptr_t(s.size) - 1, b.data()), -1);
  EXPECT_EQ(b[0], 0xEE);
  // 65,535-byte records go four to a chunk: 512 records are 128 chunks, 513 are refused.
  auto* def = const_cast<uint8_t*>(DlDefOf(1));
  ChunkInfo sel{};
  // The fill needs the true record size, so it is put back before each FillLogger and the 65,535
  // is set only for the select. Four such records make 262,140 bytes and a fifth would not fit.
  // 512 / 4 gives 128 chunks, the most a selection may have; 513 would need a 129th.
  for (uint32_t n : {512u, 513u}) {
    def[dlrec::def::kRecSize] = uint8_t(kBigRecSize), def[dlrec::def::kRecSize + 1] = uint8_t(kBigRecSize >> 8);
    FillLogger(kBigDl, n, kBigRecSize, 1);
    def[dlrec::def::kRecSize] = 0xFF, def[dlrec::def::kRecSize + 1] = 0xFF;
    EXPECT_EQ(SelectDataSrcRecs(DSC_DL_SELECT, 1, nullptr, &sel), n == 512 ? 0 : -1) << n;
  }
  // These values still come from the pass with 512 records: the refused select for 513 must leave
  // the caller's ChunkInfo as it was.
  EXPECT_EQ(sel.chunks, 128u);
  EXPECT_EQ(sel.chunkBytes[127], 4u * 65535);
  EXPECT_EQ(DataSrc().step, DSS_NONE) << "the refused select left nothing open";
  def[dlrec::def::kRecSize] = uint8_t(kBigRecSize), def[dlrec::def::kRecSize + 1] = uint8_t(kBigRecSize >> 8);
}

TEST_F(DataSrcTest, LoggerChunksNewestFirst) {
  ASSERT_TRUE(LoadSources(Parts()));
  constexpr uint32_t n = 1000;
  FillLogger(kBigDl, n, kBigRecSize, 5000);
  ASSERT_EQ(FindDlIndxById(kBigDl), 1);
  ChunkInfo sel{};
  ASSERT_EQ(SelectDataSrcRecs(DSC_DL_SELECT, 1, nullptr, &sel), 0);
  EXPECT_EQ(sel.total, n * kBigRecSize);
  ASSERT_EQ(sel.chunks, 2u);
  // A chunk holds whole records only. 873 records of 300 bytes fill 261,900 bytes, and one more
  // would end at 262,200, past the chunk. The remaining 127 records go into the second chunk.
  EXPECT_EQ(sel.chunkBytes[0], 873u * 300) << "261,900 bytes";
  EXPECT_EQ(sel.chunkBytes[1], (n - 873) * 300u);
  std::vector<uint8_t> chunk(DATA_SRC_CHUNK_BYTES);
  // Counts down across both chunks without being reset, so a record lost or repeated at the chunk
  // boundary fails at once: chunk 0 must run from 999 to 127 and chunk 1 from 126 to 0.
  uint32_t expect = n;
  for (uint32_t k = 0; k < sel.chunks; ++k) {
    ASSERT_EQ(ReadDataSrcRecs(DSC_DL_READ, 1, k, &sel, chunk.data()), 0);
    for (uint32_t i = 0; i < sel.chunkBytes[k] / kBigRecSize; ++i) {
      --expect;
      ASSERT_EQ(U32At(chunk.data() + i * kBigRecSize + 10), expect) << "newest first";
      ASSERT_EQ(U32At(chunk.data() + i * kBigRecSize), 5000 + expect);
    }
  }
  EXPECT_EQ(expect, 0u);
  // A time pair (code 118, the current logger): stamps 5100..5104.
  const uint32_t pair[2] = {5100, 5104};
  ASSERT_EQ(SelectDataSrcRecs(DSC_CUR_DL_SELECT, 0, pair, &sel), 0);
  EXPECT_EQ(sel.total, 5u * kBigRecSize);
  ASSERT_EQ(ReadDataSrcRecs(DSC_CUR_DL_READ, 0, 0, &sel, chunk.data()), 0);
  EXPECT_EQ(U32At(chunk.data() + 10), 104u);
  EXPECT_EQ(U32At(chunk.data() + 4 * kBigRecSize + 10), 100u);
  // An empty time selection: 0 bytes in 0 chunks.
  const uint32_t late[2] = {90000, 90010};
  // Selecting nothing is a success and not an error. A caller that loops over sel.chunks reads
  // nothing, and asking for chunk 0 anyway is refused.
  ASSERT_EQ(SelectDataSrcRecs(DSC_CUR_DL_SELECT, 0, late, &sel), 0);
  EXPECT_EQ(sel.total, 0u);
  EXPECT_EQ(sel.chunks, 0u);
  EXPECT_EQ(ReadDataSrcRecs(DSC_CUR_DL_READ, 0, 0, &sel, chunk.data()), -1);
  // A time-range query (code 129): 2026-12-26 from 10:00:00; records stamped then and later.
  const uint32_t t0 = DateTime2Secs(0, 0, 10, 26, 12, 26);
  // The three records are stamped one second before ten, at ten and one second after. The first
  // falls outside the range, and the lower bound itself counts, which leaves two.
  FillLogger(kBigDl, 3, kBigRecSize, t0 - 1);
  TimeRangeQuery q{};
  q.fromHour = 10, q.fromDay = 26, q.fromMonth = 12, q.fromYear = 26;
  q.toHour = 23, q.toDay = 26, q.toMonth = 12, q.toYear = 26;
  ASSERT_EQ(SelectDataSrcRecs(DSC_DL_ID_SELECT, kBigDl, &q, &sel), 0);
  EXPECT_EQ(sel.total, 2u * kBigRecSize);
}

TEST_F(DataSrcTest, OpLogSlotsCarryTypeAndTextNumber) {
  ASSERT_TRUE(LoadSources(Parts()));
  // Eight bytes are supplied but the calls below pass a length of 6, so only the first six belong
  // to the logged value. The later comparison covers those six and no more.
  uint8_t data[8] = {2, 0, 'O', 0, 'K', 0, 0, 0};
  LogOperation(0, 1, 6, data, 0);    // the start source: a pseudo configuration, type 68, text 7
  LogOperation(999, 4, 6, data, 0);  // no such screen
  DrainQueue(PANEL_TASK_ID);
  ChunkInfo sel{};
  ASSERT_EQ(SelectDataSrcRecs(DSC_OP_SELECT, 0, nullptr, &sel), 0);
  EXPECT_EQ(sel.total, 2u * 68);
  ASSERT_EQ(sel.chunks, 1u);
  std::vector<uint8_t> chunk(DATA_SRC_CHUNK_BYTES, 0xCC);
  ASSERT_EQ(ReadDataSrcRecs(DSC_OP_READ, 0, 0, &sel, chunk.data()), 0);
  // Newest first: the record without a source, then the start record.
  EXPECT_EQ(U16At(chunk.data() + 12), 65535);
  EXPECT_EQ(U16At(chunk.data() + 14), 4) << "the object field stays";
  EXPECT_EQ(U16At(chunk.data() + 68 + 12), 68);
  EXPECT_EQ(U16At(chunk.data() + 68 + 14), 7);
  // Offset 10 of the slot holds the value's length and offset 16 its first byte. A 6-byte value
  // therefore ends at offset 22, and offset 30, checked below, lies in the zeroed rest of the
  // 68-byte slot.
  EXPECT_EQ(chunk[68 + 10], 6);
  EXPECT_EQ(std::memcmp(chunk.data() + 68 + 16, data, 6), 0);
  EXPECT_EQ(chunk[68 + 30], 0) << "past the value the slot is zero";
  EXPECT_EQ(chunk[2 * 68], 0xCC) << "nothing past the chunk";
  // The chunk size of the operation log: 3,855 records.
  EXPECT_EQ(DataSrc().chunkSize, DATA_SRC_OP_CHUNK_BYTES);
}

TEST_F(DataSrcTest, RecipeChunksRoundTrip) {
  ASSERT_TRUE(LoadSources(Parts()));
  uint16_t* words = GetRcpBlockBuf(kRcpId);
  ASSERT_NE(words, nullptr);
  // Each word gets a different value, so a chunk with shifted or swapped words cannot pass the
  // comparison.
  for (uint16_t i = 0; i < kRcpWidth * kRcpRecords; ++i) words[i] = uint16_t(0x100 + i);
  ASSERT_EQ(FindRcpIndxById(kRcpId), 0);
  ChunkInfo sel{};
  ASSERT_EQ(SelectDataSrcRecs(DSC_CUR_RCP_SELECT, -1, nullptr, &sel), 0);
  ASSERT_EQ(sel.total, 2u * kRcpWidth * kRcpRecords);
  ASSERT_EQ(sel.chunks, 1u);
  std::vector<uint8_t> chunk(DATA_SRC_CHUNK_BYTES);
  ASSERT_EQ(ReadDataSrcRecs(DSC_CUR_RCP_READ, -1, 0, &sel, chunk.data()), 0);
  EXPECT_EQ(std::memcmp(chunk.data(), words, sel.total), 0);
  for (uint32_t i = 0; i < sel.total; ++i) chunk[i] = uint8_t(0xFF - i);
  const std::vector<uint8_t> wrote(chunk.begin(), chunk.begin() + sel.total);
  // The block is reached by current recipe, by id and by index in turn. Writing through one and
  // reading through another shows that the three lead to the same buffer, and comparing with words
  // shows that the write went directly into it.
  ASSERT_EQ(SelectDataSrcRecs(DSC_RCP_ID_SELECT, kRcpId, nullptr, &sel), 0);
  ASSERT_EQ(WriteDataSrcRecs(DSC_RCP_ID_WRITE, kRcpId, 0, &sel, chunk.data()), 0);
  EXPECT_EQ(std::memcmp(words, wrote.data(), wrote.size()), 0);
  ASSERT_EQ(SelectDataSrcRecs(DSC_RCP_SELECT, 0, nullptr, &sel), 0);
  std::vector<uint8_t> again(DATA_SRC_CHUNK_BYTES);
  ASSERT_EQ(ReadDataSrcRecs(DSC_RCP_READ, 0, 0, &sel, again.data()), 0);
  EXPECT_TRUE(std::equal(wrote.begin(), wrote.end(), again.begin()));
  // A configuration that claims more records than the block's buffer holds is refused.
  auto* cfg = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_RCP_CONFIGS]);
  // Raises the record count in the configuration by one while the buffer keeps its size. The
  // select must refuse, which leaves no selection open for the write after it, and the last word
  // of the block must still hold what was written earlier.
  cfg[6] = kRcpRecords + 1;
  EXPECT_EQ(SelectDataSrcRecs(DSC_RCP_SELECT, 0, nullptr, &sel), -1);
  EXPECT_EQ(WriteDataSrcRecs(DSC_RCP_WRITE, 0, 0, &sel, chunk.data()), -1);
  EXPECT_EQ(words[kRcpWidth * kRcpRecords - 1], U16At(wrote.data() + wrote.size() - 2));
}

// Hostile definitions: a table beyond the project gives no block and one run-log line.
TEST_F(DataSrcTest, HostileDefinitionsAreInert) {
  ASSERT_TRUE(LoadSources(Parts()));
  // The size of the project body serves as an offset that points just past its end, the smallest
  // table offset that is certainly outside.
  const size_t bodyBytes = CurrentProjectMem().Body().size();
  // One way to damage a loaded project. spoil overwrites a field in the image, and code is the
  // size call that has to notice it. The lambdas capture nothing, so they convert to plain
  // function pointers and get the body size as an argument.
  struct Case {
    const char* what;
    void (*spoil)(size_t bodyBytes);
    intptr_t code;
  } cases[] = {
      {"channel table", [](size_t n) { std::memcpy(const_cast<uint8_t*>(DlDefOf(0)) + 240, &n, 4); }, DSC_DL_DEF_SIZE},
      {"channel count", [](size_t) { const_cast<uint8_t*>(DlDefOf(0))[29] = 0x7F; }, DSC_DL_ID_DEF_SIZE | kSmallDl << 8},
      {"item table",
       [](size_t n) { std::memcpy(reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_RCP_CONFIGS]) + 148, &n, 4); },
       DSC_RCP_DEF_SIZE},
      {"item count", [](size_t) { reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_RCP_CONFIGS])[145] = 0xFF; },
       DSC_RCP_ID_DEF_SIZE | kRcpId << 8},
      {"operation-log texts",
       [](size_t) {
         const uint32_t n = 0x00FFFFFF;
         std::memcpy(reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_OP_LOG_SETTINGS]) + 16, &n, 4);
       },
       DSC_OP_DEF_SIZE},
  };
  for (const Case& c : cases) {
    // Loads the project again for each case, so that damage from one case cannot cause the refusal
    // seen in the next.
    ASSERT_TRUE(LoadSources(Parts())) << c.what;
    gRunLog.clear();
    c.spoil(bodyBytes);
    // The sevens show that a refused size call leaves the caller's structure alone.
    SizeInfo s{7, 7, 7};
    EXPECT_EQ(GetDataSrcDefSize(c.code, &s), -1) << c.what;
    EXPECT_EQ(s.size, 7u) << c.what;
    EXPECT_EQ(gRunLog.size(), 1u) << c.what;
    std::vector<uint8_t> b(4096);
    // A definition code is its size code plus one, as with 127 and 128, and an id in bits 8-15
    // survives the addition. The definition must be refused too, since no size call succeeded
    // before it.
    EXPECT_EQ(GetDataSrcDef(c.code + 1, 0, intptr_t(b.size()), b.data()), -1) << c.what;
    FreeDataLoggerBuffers();
    DeleteLocks();
  }
  // A name's text offset outside the image: an empty name, and the block still serves.
  ASSERT_TRUE(LoadSources(Parts()));
  // The first four bytes of a logger definition are its name's text offset. This value lies so
  // near the top of 32 bits that adding a small length to it would wrap round to a low number, so
  // it tests more than a plainly large offset would.
  const uint32_t far = 0xFFFFFFF0u;
  std::memcpy(const_cast<uint8_t*>(DlDefOf(0)), &far, 4);
  ASSERT_EQ(FindDlIndxById(kSmallDl), 0);
  const nlohmann::json j = Decode("dl", Definition(DSC_CUR_DL_DEF_SIZE, DSC_CUR_DL_DEF));
  EXPECT_EQ(j["loggers"][0]["name"]["text"], "");
  EXPECT_TRUE(j["loggers"][0]["name"]["zeroFilled"].get<bool>());
}

// The text chunks wait for their line writers: selections are answered, chunk reads refused.
TEST_F(DataSrcTest, AlarmSelectionsAnswerCounts) {
  ASSERT_TRUE(LoadSources(Parts()));
  // Starts with nines so that the zeros expected below must have been written by the select.
  ChunkInfo sel{9, 9, {}};
  ASSERT_EQ(SelectDataSrcRecs(DSC_ALARM_SELECT, 0, nullptr, &sel), 0);
  EXPECT_EQ(sel.total, 0u);
  EXPECT_EQ(sel.chunks, 0u) << "nothing selected";
  AlarmEventSrc a;
  a.number = 0;
  LogAlarmEvent(a, 100, 1);
  LogAlarmEvent(a, 200, 0);
  LogAlarmEvent(a, 300, 1);
  // Of the events at 100, 200 and 300 the pair takes the last two, with the upper end included.
  // The first selected record is then number 1, counted from 0, and the last stamp is 300.
  const uint32_t pair[2] = {150, 300};
  ASSERT_EQ(SelectDataSrcRecs(DSC_ALARM_SELECT_PAIR, 0, pair, &sel), 0);
  EXPECT_EQ(sel.total, 2u);
  // For text the chunk count is not worked out from the selection: two records report 128 just as
  // the two alarms do below. A reader has to stop at the last-chunk mark and not at this count.
  EXPECT_EQ(sel.chunks, 128u);
  EXPECT_EQ(DataSrc().first, 1);
  EXPECT_EQ(DataSrc().lastStamp, 300u);
  ASSERT_EQ(SelectDataSrcRecs(DSC_COUNTS_SELECT, 0, nullptr, &sel), 0);
  EXPECT_EQ(sel.total, 2u) << "the project's two bit alarms";
  EXPECT_EQ(sel.chunks, 128u);
  std::vector<uint8_t> chunk(DATA_SRC_CHUNK_BYTES);
  EXPECT_EQ(ReadDataSrcRecs(DSC_COUNTS_READ, 0, 1, &sel, chunk.data()), -1) << "chunk 1 before 0";
}

// Text chunks with writers of known lines: "L<n>" padded to gLineChars characters.
size_t gLineChars = 0;
// Returns the new end of the text, or null without writing anything when the text does not fit; an
// exact fit is accepted. The null is how a writer reports that a line must wait for the next
// chunk.
char16_t* PutText(char16_t* out, char16_t* end, const std::u16string& t) {
  if (size_t(end - out) < t.size()) return nullptr;
  return std::copy(t.begin(), t.end(), out);
}
char16_t* TestHeader(char16_t* out, char16_t* end, int full) {
  EXPECT_EQ(full, 0) << "the short form";
  return PutText(out, end, u"\uFEFFTITLE\r\n");
}
// Builds a line of exactly gLineChars characters, the two of the line end included, so a test can
// work out how many lines fit. gLineChars must be set to at least 2 first, because the subtraction
// is unsigned and would wrap.
char16_t* TestLine(uint32_t n, const uint8_t*, char16_t* out, char16_t* end, int, const AlarmMergeEntry*) {
  std::u16string t = u"L";
  for (char c : std::to_string(n)) t += char16_t(c);
  t.resize(gLineChars - 2, u'x');
  return PutText(out, end, t + u"\r\n");
}
char16_t* TestCountsHeader(char16_t* out, char16_t* end) { return PutText(out, end, u"\uFEFFCOUNTS\r\n"); }
char16_t* TestCountLine(uint32_t i, char16_t* out, char16_t* end) { return TestLine(i + 1, nullptr, out, end, 0, nullptr); }

struct TextChunk {
  uint32_t bytes, lines, last, stamp;
  std::u16string text;
};
// Splits a text chunk into its head and its text. The byte count in the first word includes the
// head, so the text has (bytes - head) / 2 characters. Alarm chunks have a 16-byte head ending in
// a time stamp; the counts have a 12-byte head without one, and stamp is then left at 0.
TextChunk Take(const std::vector<uint8_t>& c, size_t head) {
  TextChunk t{U32At(c.data()), U32At(c.data() + 4), U32At(c.data() + 8), head == 16 ? U32At(c.data() + 12) : 0, {}};
  t.text.assign(reinterpret_cast<const char16_t*>(c.data() + head), (t.bytes - head) / 2);
  return t;
}

TEST_F(DataSrcTest, TextChunksEndBeforeALineThatWouldNotFit) {
  ASSERT_TRUE(LoadSources(Parts()));
  const AlarmTextWriters w{TestHeader, TestLine, TestCountsHeader, TestCountLine};
  SetAlarmTextWriters(&w);
  std::vector<uint8_t> c(DATA_SRC_CHUNK_BYTES);
  ChunkInfo sel{};
  // An empty selection: the header alone, marked last.
  ASSERT_EQ(SelectDataSrcRecs(DSC_ALARM_SELECT, 0, nullptr, &sel), 0);
  ASSERT_EQ(ReadDataSrcRecs(DSC_ALARM_READ, 0, 0, &sel, c.data()), 0);
  TextChunk t = Take(c, 16);
  EXPECT_EQ(t.text, u"\uFEFFTITLE\r\n");
  EXPECT_EQ(t.lines, 0u);
  EXPECT_EQ(t.last, 1u);
  // Text goes out in the even chunks, and each is followed by an odd one that must be read before
  // the next even one is served. Here the step itself succeeds even after the last text.
  EXPECT_EQ(ReadDataSrcRecs(DSC_ALARM_READ, 0, 1, &sel, c.data()), 0) << "odd chunks only step";
  EXPECT_EQ(ReadDataSrcRecs(DSC_ALARM_READ, 0, 2, &sel, c.data()), -1) << "nothing after the last";
  // Five records, lines of 100,000 bytes: two fit a chunk, the third would pass its end.
  AlarmEventSrc a;
  for (uint32_t k = 0; k < 5; ++k) LogAlarmEvent(a, 100 + k, 1);
  // 50,000 characters are 100,000 bytes. With the 16-byte head and the 16 bytes of the title, two
  // lines end at 200,032, and a third would end at 300,032.
  gLineChars = 50000;
  ASSERT_EQ(SelectDataSrcRecs(DSC_ALARM_SELECT, 0, nullptr, &sel), 0);
  EXPECT_EQ(sel.total, 5u);
  std::vector<uint32_t> lines;
  std::u16string firsts;
  for (uint32_t k = 0; k < 6; k += 2) {
    ASSERT_EQ(ReadDataSrcRecs(DSC_ALARM_READ, 0, k, &sel, c.data()), 0) << k;
    t = Take(c, 16);
    EXPECT_LE(t.bytes, DATA_SRC_CHUNK_BYTES);
    EXPECT_EQ(t.stamp, 104u) << "the last selected record's time";
    EXPECT_EQ(t.last, k == 4 ? 1u : 0u) << k;
    lines.push_back(t.lines);
    // Only chunk 0 opens with the title, which is 8 characters: the byte order mark, five letters
    // and the line end. Later chunks start directly with a line.
    const size_t at = k == 0 ? 8 : 0;  // after the header
    firsts += t.text.substr(at, 2);
    if (k < 4) {
      ASSERT_EQ(ReadDataSrcRecs(DSC_ALARM_READ, 0, k + 1, &sel, c.data()), 0);
    }
  }
  EXPECT_EQ(lines, (std::vector<uint32_t>{2, 2, 1}));
  EXPECT_EQ(firsts, u"L1L3L5") << "each chunk starts with the line the one before left";
  // A line that fits no chunk at all is refused, not cut.
  gLineChars = 140000;
  ASSERT_EQ(SelectDataSrcRecs(DSC_ALARM_SELECT, 0, nullptr, &sel), 0);
  ASSERT_EQ(ReadDataSrcRecs(DSC_ALARM_READ, 0, 0, &sel, c.data()), 0) << "the header alone";
  EXPECT_EQ(Take(c, 16).lines, 0u);
  ASSERT_EQ(ReadDataSrcRecs(DSC_ALARM_READ, 0, 1, &sel, c.data()), 0);
  EXPECT_EQ(ReadDataSrcRecs(DSC_ALARM_READ, 0, 2, &sel, c.data()), -1);
  // The counts: one line per alarm, numbered from the alarm index; a 12-byte head.
  gLineChars = 10;
  ASSERT_EQ(SelectDataSrcRecs(DSC_COUNTS_SELECT, 0, nullptr, &sel), 0);
  ASSERT_EQ(ReadDataSrcRecs(DSC_COUNTS_READ, 0, 0, &sel, c.data()), 0);
  t = Take(c, 12);
  EXPECT_EQ(t.lines, 2u);
  EXPECT_EQ(t.last, 1u);
  EXPECT_EQ(t.text, u"\uFEFFCOUNTS\r\nL1xxxxxx\r\nL2xxxxxx\r\n");
  // The writers are shared by the whole process and w is local to this test, so they are taken out
  // before it ends.
  SetAlarmTextWriters(nullptr);
}

// The services as FileOperationTask's start mail hands them on: a handler on the file task's
// thread asks for a definition and copies a selection into a real file.
std::string gOutFile;
// Runs on the file task's thread and reaches the services only through the table from the start
// mail, casting each stored address back to its function type. It makes the requested logger
// current, writes its definition to gOutFile and appends the selected chunks. The status tells how
// far it got: -18 no such logger, -2 no size, -3 no definition or selection, -6 a failed chunk, 0
// done.
int SaveDlHandler(FileOpReq* req) {
  const DataSrcServiceTable& t = FileTaskServices();
  auto find = reinterpret_cast<FindIndxByIdFn>(t.findDlIndxById);
  auto size = reinterpret_cast<GetDataSrcDefSizeFn>(t.getDataSrcDefSize);
  auto def = reinterpret_cast<GetDataSrcDefFn>(t.getDataSrcDef);
  auto select = reinterpret_cast<SelectDataSrcRecsFn>(t.selectDataSrcRecs);
  auto read = reinterpret_cast<ReadDataSrcRecsFn>(t.readDataSrcRecs);
  req->status = -18;
  if (find && find(req->argNumber) >= 0) {
    SizeInfo s{};
    ChunkInfo sel{};
    std::vector<uint8_t> d, chunk(DATA_SRC_CHUNK_BYTES);
    req->status = -2;
    if (size(DSC_CUR_DL_DEF_SIZE, &s) == 0) {
      d.resize(s.size);
      req->status = def(DSC_CUR_DL_DEF, 0, s.size, d.data()) == 0 && select(DSC_CUR_DL_SELECT, 0, nullptr, &sel) == 0
                        ? 0
                        : -3;
    }
    // The stream is local to this block, so the file is flushed and closed before the reply below
    // goes out. The waiting test can open it as soon as the request comes back.
    std::ofstream out(gOutFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
    for (uint32_t k = 0; req->status == 0 && k < sel.chunks; ++k) {
      if (read(DSC_CUR_DL_READ, 0, k, &sel, chunk.data()) != 0) req->status = -6;
      out.write(reinterpret_cast<const char*>(chunk.data()), sel.chunkBytes[k]);
    }
  }
  FinishFileReq(req, FileReqReplyQueue(req), 0, false);
  return 0;
}

TEST_F(DataSrcTest, ServedOnTheFileTaskThread) {
  ASSERT_TRUE(LoadSources(Parts()));
  FillLogger(kSmallDl, 30, 16, 700);
  gOutFile = root_.path() + "/saved.bin";
  // The engine holds these events as plain addresses, so they must outlive the thread. The test
  // waits for the thread to end before they go out of scope.
  plat::Event stopReq, stopAck;
  Engine.fileOpExitReq = reinterpret_cast<uintptr_t>(&stopReq);
  Engine.fileOpExitAck = reinterpret_cast<uintptr_t>(&stopAck);
  SetFileTaskSleep([](uint32_t) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
  SetFileReqHandler(FILE_REQ_SAVE_DL_LDF, SaveDlHandler);
  plat::Thread* th = plat::CreateThread(FileOperationTask, nullptr, false);
  ASSERT_NE(th, nullptr);
  // The start mail as MainTask fills it.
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
  // The start mail has to be queued before the request, because the handler takes its service
  // addresses from it.
  ASSERT_TRUE(PostMailWhenFree(FILE_OPERATION_TASK_ID, &mail));
  // The request is posted by address and the handler writes its status into this very object. It
  // must stay alive until it comes back on the panel queue, which is also why the test later
  // compares back with &r.
  FileOpReq r{};
  r.msgId = MSG_FILE_REQUEST;
  r.kind = FILE_REQ_SAVE_DL_LDF;
  r.argNumber = kSmallDl;
  r.status = -1;
  r.doneWriteArg = FILE_REQ_NO_DONE_WRITE;
  ASSERT_TRUE(knPostMsg(MsgQueueTable()[FILE_OPERATION_TASK_ID], &r) == KN_POST_STORED);
  void* back = nullptr;
  // Polls for up to 5,000 rounds of about a millisecond, so a request that is never answered ends
  // in a failed check and not in a hang.
  for (int i = 0; i < 5000 && !back; ++i) {
    back = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]);
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Stops and joins the thread before the reply is checked. A failing ASSERT returns from the test
  // at once, and the thread would otherwise go on using events that no longer exist.
  stopReq.Set();
  EXPECT_EQ(stopAck.Wait(5000), plat::WAIT_OBJECT_0);
  EXPECT_EQ(plat::WaitForThread(th, 5000), plat::WAIT_OBJECT_0);
  plat::CloseThread(th);
  SetFileReqHandler(FILE_REQ_SAVE_DL_LDF, nullptr);
  SetFileTaskSleep(nullptr);
  Engine.fileOpExitReq = Engine.fileOpExitAck = 0;
  ASSERT_EQ(back, &r);
  EXPECT_EQ(r.status, 0);
  std::ifstream in(gOutFile, std::ios::binary);
  const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The 292-byte definition is followed by 30 records of 16 bytes, 772 bytes in all. The first
  // record in the file must be number 29 and the last number 0.
  ASSERT_EQ(f.size(), 292u + 30 * 16);
  EXPECT_EQ(U32At(f.data()), 292u);
  EXPECT_EQ(U32At(f.data() + 292 + 10), 29u) << "newest first";
  EXPECT_EQ(U32At(f.data() + 292 + 29 * 16 + 10), 0u);
}

}  // namespace
}  // namespace dstest
