// The numeric display and entry: value texts through a recording graphics shim, commits through
// the keypad session into the panel's own memory, stepping and the Cancel write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/confirm_window.h"
#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/local_device.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/sys_area.h"
#include "engine/objects/numeric_entry.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/data_types.h"
#include "entry_notice_rec.h"
#include "kernel_services.h"
#include "kq3_obj_numeric.h"
#include <nlohmann/json.hpp>
#include <stdexcept>
#include "platform/text.h"
#include "project_records.h"
#include "req_slot.h"
#include "support/python_lines.h"

// The operation log as a recorder: the last record's text.
std::u16string gLoggedText;
// The record is length-prefixed: unit 0 holds the character count and the text follows. The count
// is cut to what the byte length can hold, so a 12-byte record yields at most 5 characters, and a
// null or shorter than 2-byte record leaves the text empty.
void LogOperation(uint16_t, uint16_t, uint32_t length, const void* data, uint8_t) {
  const auto* w = static_cast<const char16_t*>(data);
  gLoggedText.assign(w && length >= 2 ? w + 1 : u"", w && length >= 2 ? std::min<size_t>(w[0], length / 2 - 1) : 0);
}

namespace {

// What the value text drew: the text and the colour set before it.
struct Drawn {
  std::string text;
  int32_t colour = -1;
};
std::vector<Drawn> gDrawn;
int32_t gColour = -1;
// Remembers the last colour set; RecText stamps it on each text, so the drawing code must set the
// colour before it draws.
void RecColour(int32_t c) { gColour = c; }
// The string comes with its length in s[0] and its characters from s[1]. Each unit is narrowed to
// a char, which suffices for the digits, signs and fill characters compared here.
void RecText(int32_t, int32_t, const uint16_t* s, int32_t) {
  Drawn d;
  for (uint16_t i = 1; i <= s[0]; ++i) d.text += char(s[i]);
  d.colour = gColour;
  gDrawn.push_back(d);
}

// The posted notification records.
std::vector<void*> gPosted;
// Keeps only the pointer and reports the record as stored, so the caller carries on as if a task
// would receive it. Nobody consumes it: a test that wants the record free again has to clear its
// busy mark itself.
int RecPost(MsgQueueBlk*, void* rec) {
  gPosted.push_back(rec);
  return KN_POST_STORED;
}
// Zeroed memory, so a freshly taken record starts with its busy mark at 0. PoolFree is its
// counterpart, and the two have to be installed together.
void* PoolGet(size_t n) { return std::calloc(1, n); }
void PoolFree(void* p) { std::free(p); }

// Strips spaces only. An all-blank text is handled first, since substr starting at npos would
// throw.
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// One screen with one object, built by hand: the configuration lies in a project image, the state
// in a raw buffer, and the device is the words_ array. A test writes the configuration with Entry
// or Display, adds options with Put or Scaled, then feeds values as data events and looks at the
// drawn texts, the state or the words.
class NumericObjects : public ::testing::Test {
 protected:
  // kCfg and kDescs count from the body, not from the start of the image. The configuration has
  // the 3808 bytes from 8192 up to the descriptors at 12000.
  static constexpr size_t kHeader = kq3::hdr::kSize, kBody = 16384, kCfg = 8192, kDescs = 12000;

  // The image has to be open and the word area bound before an object can resolve a descriptor.
  // The engine and kernel tables are process-wide, so they are saved before the recorders go in.
  void SetUp() override {
    image_.assign(kHeader + kBody, 0);
    const uint32_t bodySize = kBody, model = 4096;
    std::memcpy(image_.data() + kq3::hdr::kNByte, &bodySize, 4);
    std::memcpy(Body() + kq3::body::kModelInfo, &model, 4);
    std::u16string why;
    ASSERT_TRUE(CurrentProjectMem().Open(Body(), nullptr, nullptr, &why)) << plat::Utf16ToUtf8(why);
    PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(words_.data());
    // This slot holds the last valid index, 63 for the 64 words, not the count.
    PtrTable.slot[PPT_LAST_WORD_AREA0] = words_.size() - 1;
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    InitReqPool();
    InitKeypadInput();
    ResetObjMethodTable();
    RegisterNumericObjects();
    NoValueDisplayOption = 0;
    EnteredLengthSwitch = 0;
    savedEngine_ = Engine;
    savedKernel_ = KernelServices;
    Engine.gqSetColor = reinterpret_cast<uintptr_t>(&RecColour);
    Engine.gqDrawText_H = reinterpret_cast<uintptr_t>(&RecText);
    KernelServices.getMem = PoolGet;
    KernelServices.freeMem = PoolFree;
    queues_.fill(nullptr);
    // The tag's address merely makes the panel task's queue non-null; RecPost ignores the pointer,
    // so it is not read as a queue there.
    queues_[PANEL_TASK_ID] = reinterpret_cast<MsgQueueBlk*>(&queueTag_);
    KernelServices.msgQueues = queues_.data();
    KernelServices.postMsg = RecPost;
    gPosted.clear();
    gDrawn.clear();
    rec_ = ScrRec{};
    rec_.number = 1;
    rec_.config = Body();
    rec_.devAddrDescs = Body() + kDescs;
    rec_.focus = NO_ENTRY;
    entry_ = ObjEntry{OBJ_NUMERIC_ENTRY, 0, nullptr, state_.data(), 0, 0};
    rec_.objs = &entry_;
    rec_.objCount = 1;
    SetCurScrRec(&rec_);
    SetCurrentScr(&rec_);
    // Descriptor 0: word 10 (one word); descriptor 1: words 20-21.
    Desc(0, 10, 1);
    // Two consecutive words for the 32-bit formats; a value's low half lands in word 20 and its
    // high half in word 21.
    Desc(1, 20, 2);
    cfg_ = Body() + kCfg;
    entry_.config = cfg_;
  }
  // The object is released first, while its configuration, the request pool and the PoolFree hook
  // are still in place; restoring the kernel table earlier would pair PoolGet's memory with
  // another free routine.
  void TearDown() override {
    ReleaseEntry();
    Engine = savedEngine_;
    KernelServices = savedKernel_;
    SetCurScrRec(nullptr);
    SetCurrentScr(nullptr);
    PtrTable.slot[PPT_WORD_AREA0] = 0;
    BindSysArea(nullptr, 0);
    ResetObjMethodTable();
    InitReqPool();
  }
  uint8_t* Body() { return image_.data() + kHeader; }
  // Fills only access, device type, address and count; the other descriptor bytes stay zero from
  // the cleared image.
  void Desc(int n, uint32_t word, uint16_t count) {
    uint8_t* d = Body() + kDescs + dad::kSize * n;
    d[dad::kAccess] = dad::ACCESS_WRITE;
    dad::SetU16(d, dad::kDevType, LDT_WORD0);
    dad::SetU32(d, dad::kAddress, word);
    dad::SetU16(d, dad::kCount, count);
  }
  // T decides how many bytes are written, so callers name it explicitly: a plain literal would be
  // an int and overwrite the two bytes after a 16-bit field.
  template <typename T>
  void Put(size_t at, T v) { std::memcpy(cfg_ + at, &v, sizeof v); }
  // The format takes the 8 bytes 68 to 75 in both the entry and the display configuration.
  void Format(NumFormat f) { std::memcpy(cfg_ + 68, &f, 8); }

  // An entry on descriptor `desc` with the format, raw limits and no options.
  void Entry(NumFormat f, uint32_t low, uint32_t high, uint16_t desc = 0) {
    // Clearing first drops the options of an earlier call, so one test can set up several entries.
    // Flags and scaling therefore have to be put in after Entry, not before.
    std::memset(cfg_, 0, NUMERIC_ENTRY_CONFIG_SIZE);
    Put<uint16_t>(0, OBJ_NUMERIC_ENTRY);
    Put<uint16_t>(4, 0x001F);
    Put<uint16_t>(6, 0xF800);
    // Two rectangles, the second 2 pixels inside the first; the tests' touches at 5,5 lie in both.
    Put<int32_t>(40, 0), Put<int32_t>(44, 0), Put<int32_t>(48, 100), Put<int32_t>(52, 30);
    Put<int32_t>(100, 2), Put<int32_t>(104, 2), Put<int32_t>(108, 98), Put<int32_t>(112, 28);
    Format(f);
    Put<uint32_t>(92, low), Put<uint32_t>(96, high);
    Put<uint16_t>(124, desc);
    // These two words are not left at zero like the rest. The test that wants a notification
    // record puts its own words at 136 and 138.
    Put<uint16_t>(138, 65535);
    Put<uint16_t>(146, 65535);
  }
  // The limits stay in device units and the operator sees them multiplied by the gain: with gain
  // 2, raw 0 to 100 is offered as 0 to 200. The bytes 83 and 88 switch this on.
  void Scaled(double gain) {
    cfg_[83] = 1, cfg_[88] = 1;
    Put<double>(8, gain), Put<double>(16, 0.0);
  }
  // Releases a previous object in the same buffer, initialises the new one and delivers the value
  // as its first read. Four bytes go in whatever the data type, so a signed 16-bit value arrives
  // sign-extended.
  void InitEntry(uint32_t value) {
    ReleaseEntry();
    Init_NumericEntry(cfg_, state_.data());
    entryLive_ = true;
    Notify_NumericEntry(cfg_, state_.data(), EV_DATA, &value, 4);
  }
  // The flag pairs each release with one Init_NumericEntry, so InitEntry, Display and TearDown can
  // call this whether or not an entry is live.
  void ReleaseEntry() {
    if (entryLive_) Release_NumericEntry(cfg_, state_.data());
    entryLive_ = false;
  }
  // St and Disp view the same buffer as different types; use the one that matches the object
  // initialised last.
  NumericEntryState& St() { return *reinterpret_cast<NumericEntryState*>(state_.data()); }
  NumericDisplayState& Disp() { return *reinterpret_cast<NumericDisplayState*>(state_.data()); }
  // Types the text and presses Enter without a keypad. The tests see 0 for written, -1 for text
  // out of range or with too many digits, -9 without a free request slot, -12 while the
  // notification record is busy, -13 while a write is still out, and 3 when a login must confirm
  // first.
  int Commit(const char* text) {
    FillInputBufferText(text);
    return CommitInput_NumericEntry(&rec_, cfg_, state_.data(), 0);
  }
  std::string RangeText() {
    // One byte more than is read, so the text ends in a zero even when it fills its whole area.
    char t[RANGE_TEXT_BYTES + 1] = {};
    ReadSysBytes(SYS_RANGE_TEXT, t, RANGE_TEXT_BYTES);
    return t;
  }
  // Counts the free ones among 32 request slots. Tests compare it before and after a refused
  // commit to see that the refusal gave its slot back.
  int FreeSlots() {
    int n = 0;
    for (int i = 0; i < 32; ++i) n += ReqPoolSlotFree(i) ? 1 : 0;
    return n;
  }
  std::vector<Drawn> DrawEntry() {
    gDrawn.clear();
    // 0x8 asks for the value part alone, so the log holds value texts and no frame drawing.
    Draw_NumericEntry(cfg_, state_.data(), 0x8);
    return gDrawn;
  }
  std::vector<Drawn> DrawDisplay() {
    gDrawn.clear();
    Draw_NumericDisplay(cfg_, state_.data(), 0x8);
    return gDrawn;
  }
  void Display(NumFormat f, uint8_t flags, uint32_t low, uint32_t high) {
    // The display reuses the entry's configuration and state buffers, so a live entry has to go
    // before they are overwritten.
    ReleaseEntry();
    std::memset(cfg_, 0, NUMERIC_DISPLAY_CONFIG_SIZE);
    Put<uint16_t>(0, OBJ_NUMERIC_DISPLAY);
    Put<uint16_t>(4, 0x0000), Put<uint16_t>(6, 0x1111);
    // Distinct colours show which field was used: 0x2222 is the text colour at the high limit,
    // 0x4444 at the low limit with 0x5555 behind it, and 0x1111 from above is the normal text.
    Put<uint16_t>(76, 0x2222), Put<uint16_t>(78, 0x3333), Put<uint16_t>(80, 0x4444), Put<uint16_t>(82, 0x5555);
    Put<int32_t>(100, 0), Put<int32_t>(104, 0), Put<int32_t>(108, 99), Put<int32_t>(112, 20);
    Format(f);
    cfg_[86] = flags;
    Put<uint32_t>(92, low), Put<uint32_t>(96, high);
    Put<uint16_t>(128, '*'), Put<uint16_t>(130, '_');
    // No value is delivered here, so the display starts in its not-yet-read condition.
    Init_NumericDisplay(cfg_, state_.data());
  }
  // Sends four bytes; the dynamic format event carries eight and is therefore sent directly.
  int32_t NotifyDisplay(uint32_t event, uint32_t v) { return Notify_NumericDisplay(cfg_, state_.data(), event, &v, 4); }

  std::vector<uint8_t> image_;
  uint8_t* cfg_ = nullptr;
  std::array<uint16_t, 64> words_{};
  std::array<uint16_t, 2400> sys_{};
  // Raw storage for either state type; the alignment makes the casts in St and Disp valid for
  // their members.
  alignas(16) std::array<uint8_t, 512> state_{};
  ScrRec rec_{};
  ObjEntry entry_{};
  EnginePointers savedEngine_{};
  TaskServiceBlock savedKernel_{};
  std::array<MsgQueueBlk*, TASK_SLOT_COUNT> queues_{};
  int queueTag_ = 0;
  bool entryLive_ = false;
};

// The last four fields are total digits, fraction digits, width and integer digits. The signed
// format is one wider, 6 for 5 digits, to make room for the minus sign.
constexpr NumFormat kU16{DT_UINT16, 0, 1, 0, 5, 0, 5, 5};
constexpr NumFormat kS16{DT_INT16, 2, 1, 0, 5, 0, 6, 5};

TEST_F(NumericObjects, DisplayValueTexts) {
  // No value: the option decides between nothing, "?" and "#" masks of sign, digits and fraction.
  const NumFormat s42{DT_INT32, 3, 1, 0, 6, 2, 7, 4};
  struct NoValue { uint8_t option; const char* want; };
  // The format has 6 digits, 2 of them fraction, and a sign. The mask is thus a minus, four marks,
  // the point and two marks.
  for (const NoValue& r : {NoValue{2, "-????.??"}, NoValue{3, "-####.##"}, NoValue{1, nullptr}}) {
    NoValueDisplayOption = r.option;
    Display(s42, 0, 0, 0);
    EXPECT_EQ(NotifyDisplay(105, 0), REDRAW_VALUE);
    const auto d = DrawDisplay();
    if (!r.want) {
      EXPECT_TRUE(d.empty()) << "option 1 draws no text";
    } else {
      ASSERT_EQ(d.size(), 1u) << int(r.option);
      EXPECT_EQ(d[0].text, r.want);
    }
  }
  NoValueDisplayOption = 0;
  Display(s42, 0, 0, 0);
  EXPECT_EQ(NotifyDisplay(105, 0), REDRAW_NONE);
  EXPECT_TRUE(DrawDisplay().empty()) << "not read yet: no number";

  // Limit colours and the fill character of the high limit, as wide as the format.
  Display(kU16, 0x03, 10, 100);
  struct Limit { uint32_t value; const char* want; int32_t colour; uint8_t state; };
  // Both limits are inclusive: 100 already counts as high and 10 as low. Flags 0x03 replace high
  // values with the fill character, while low ones keep their digits and only change colour.
  const Limit rows[] = {{150, "*****", 0x2222, 1}, {100, "*****", 0x2222, 1}, {50, "50", 0x1111, 0},
                        {10, "10", 0x4444, 2},     {3, "3", 0x4444, 2}};
  for (const Limit& r : rows) {
    NotifyDisplay(EV_DATA, r.value);
    const auto d = DrawDisplay();
    ASSERT_EQ(d.size(), 1u) << r.value;
    EXPECT_EQ(Trim(d[0].text), r.want) << r.value;
    EXPECT_EQ(d[0].colour, r.colour) << r.value;
    EXPECT_EQ(Disp().limitState, r.state) << r.value;
  }
  // This and the next check rely on the last row, which left the value 3 in the low state.
  EXPECT_EQ(Disp().bgColour, 0x5555);
  EXPECT_EQ(NotifyDisplay(EV_DATA, 3), REDRAW_NONE) << "the same value again";
  // Scaled by 0.1 with one fraction digit.
  const NumFormat tenth{DT_UINT16, 0, 1, 0, 4, 1, 5, 3};
  Display(tenth, 0, 0, 0);
  // Scaling goes in after Display, which clears the configuration. 1234 x 0.1 gives 123.4, rounded
  // to 123, and the one fraction digit makes it 12.3.
  cfg_[85] = 1;
  Put<double>(8, 0.1), Put<double>(16, 0.0);
  NotifyDisplay(EV_DATA, 1234);
  EXPECT_EQ(Trim(DrawDisplay().at(0).text), "12.3");

  // Dynamic format 12/5 under configured maxima 8/2.
  Display(NumFormat{DT_UINT32, 1, 1, 0, 8, 2, 9, 6}, 0x08, 0, 0);
  const uint16_t dyn[4] = {12, 5, 0, 0};
  EXPECT_EQ(Notify_NumericDisplay(cfg_, state_.data(), 26, dyn, 8), REDRAW_FLAGS_100008);
  // The requested 12 and 5 are cut to the configured 8 and 2. That leaves 8 - 2 = 6 integer digits
  // and a width of 9, the eight digits plus the point.
  EXPECT_EQ(Disp().format.totalDigits, 8);
  EXPECT_EQ(Disp().format.fractionDigits, 2);
  EXPECT_EQ(Disp().format.integerDigits, 6);
  EXPECT_EQ(Disp().format.width, 9);
  // The same format again changes nothing, so no redraw is asked for.
  EXPECT_EQ(Notify_NumericDisplay(cfg_, state_.data(), 26, dyn, 8), REDRAW_NONE);
}

TEST_F(NumericObjects, EntryValueTextsMaskedAddressAndEnteredLength) {
  // Kind 12: a row of "*" as long as the digits, one more with fraction digits.
  Entry(NumFormat{DT_UINT16, 12, 1, 0, 4, 0, 4, 4}, 0, 9999);
  InitEntry(1234);
  EXPECT_EQ(DrawEntry().at(0).text, "****");
  Entry(NumFormat{DT_UINT16, 12, 1, 0, 4, 1, 5, 3}, 0, 9999);
  InitEntry(1234);
  EXPECT_EQ(DrawEntry().at(0).text, "*****");
  EXPECT_EQ(DrawEntry().at(0).colour, 0xF800) << "colour B while idle";

  // Kind 27: the address as Python's ipaddress writes it.
  std::mt19937 rng(27);
  // The edges 0 and all ones come before the random values, and the seed is fixed so each run
  // compares the same list. 0xC0A80114 has to stay first because got[0] is checked against its
  // written form.
  std::vector<uint32_t> values = {0xC0A80114u, 0, 0xFFFFFFFFu, 0x0A000001u};
  for (int i = 0; i < 12; ++i) values.push_back(rng());
  std::vector<std::string> in, got;
  // Descriptor 1, as an address needs two words.
  Entry(NumFormat{DT_UINT32, 27, 1, 0, 10, 0, 10, 10}, 0, 0xFFFFFFFFu, 1);
  for (uint32_t v : values) {
    InitEntry(v);
    in.push_back("IP " + std::to_string(v));
    got.push_back(DrawEntry().at(0).text);
  }
  const std::string script = std::string(NUMERIC_DIR) + "/numeric_oracle.py";
  const auto want = tsupport::PythonLines(
      [&](const std::string& i, const std::string& o) { return std::vector<std::string>{script, i, o}; }, in,
      "numeric_oracle.py");
  // The script answers line by line in input order; the sizes must match before the answers are
  // indexed.
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << in[i];
  EXPECT_EQ(got[0], "192.168.1.20");

  // Entered length: an 8-digit entry shows as many digits as were typed last.
  EnteredLengthSwitch = 1;
  RestartEnteredLengthCounter();
  Entry(NumFormat{DT_UINT32, 1, 1, 1, 8, 0, 8, 8}, 0, 99999999u, 1);
  InitEntry(7);
  ASSERT_EQ(St().enteredMode, 1);
  TouchDown_NumericEntry(5, 5, cfg_, state_.data());
  TouchUp_NumericEntry(5, 5, cfg_, state_.data());
  // Three characters typed, so three are shown: the leading zero survives, although the value is
  // just 42.
  ASSERT_EQ(Commit("042"), 0);
  EXPECT_EQ(EnteredLength(St().enteredIndex), 3);
  EXPECT_EQ(DrawEntry().at(0).text, "042");
  EXPECT_EQ(Commit("123456789"), -1) << "more than 8 typed";
  EnteredLengthSwitch = 0;
}

TEST_F(NumericObjects, WithTheReadBackOptionAWrittenValueWaitsForItsRead) {
  Entry(kU16, 0, 100);
  InitEntry(10);
  // Switched on only around the commit and put back at once, because SetUp does not reset this
  // global and later tests would inherit it.
  ReadBackOption = 1;
  TouchDown_NumericEntry(5, 5, cfg_, state_.data());
  TouchUp_NumericEntry(5, 5, cfg_, state_.data());
  EXPECT_EQ(Commit("75"), 0);
  ReadBackOption = 0;
  EXPECT_EQ(words_[10], 75);
  EXPECT_EQ(St().value, 10u) << "not shown before it is read back";
  // With nothing to skip, the very next read is taken, unlike the default path where two reads are
  // ignored after a write.
  EXPECT_EQ(St().skip, 0);
  uint32_t back = 75;
  EXPECT_EQ(Notify_NumericEntry(cfg_, state_.data(), EV_DATA, &back, 4), REDRAW_VALUE);
  EXPECT_EQ(St().value, 75u);
}

TEST_F(NumericObjects, CommitParsesChecksUnscalesAndWrites) {
  // Raw limits 0..100 with gain 2: range 0 ~ 200, 201 refused, 150 written as 75.
  Entry(kU16, 0, 100);
  Scaled(2.0);
  InitEntry(10);
  // Taken after InitEntry, so the later comparisons concern only what the commits take and return.
  const int free0 = FreeSlots();
  EXPECT_EQ(TouchDown_NumericEntry(5, 5, cfg_, state_.data()), 0);
  EXPECT_EQ(St().pending, 1);
  EXPECT_EQ(TouchUp_NumericEntry(5, 5, cfg_, state_.data()), 0);
  EXPECT_EQ(RangeText(), "0 ~ 200");
  // 201 is past the scaled limit of 200. The refusal leaves the input pending, so 150 can be
  // entered below without another touch.
  EXPECT_EQ(Commit("201"), -1);
  EXPECT_EQ(FreeSlots(), free0);
  EXPECT_EQ(Commit("150"), 0);
  EXPECT_EQ(words_[10], 75);
  EXPECT_EQ(St().req, 0u) << "the local write freed its slot";
  EXPECT_EQ(St().pending, 0);
  // The written value shows at once; the next two reads are skipped.
  EXPECT_EQ(St().value, 75u);
  // Without the skip, a read requested before the write could put the old 10 back on the screen.
  // Two reads of 10 are ignored below and the third is believed.
  EXPECT_EQ(St().skip, 2);
  uint32_t old = 10;
  EXPECT_EQ(Notify_NumericEntry(cfg_, state_.data(), EV_DATA, &old, 4), REDRAW_NONE);
  EXPECT_EQ(Notify_NumericEntry(cfg_, state_.data(), EV_DATA, &old, 4), REDRAW_NONE);
  EXPECT_EQ(Notify_NumericEntry(cfg_, state_.data(), EV_DATA, &old, 4), REDRAW_VALUE);
  EXPECT_EQ(St().value, 10u);

  // Signed with gain -2: the scaled limits exchange; -150 is written as 75.
  Entry(kS16, 0, 100);
  Scaled(-2.0);
  InitEntry(0);
  // The word still holds 75 from the first half, which is also the value expected next; without
  // clearing it, a missing write would pass.
  words_[10] = 0;
  TouchDown_NumericEntry(5, 5, cfg_, state_.data());
  TouchUp_NumericEntry(5, 5, cfg_, state_.data());
  EXPECT_EQ(RangeText(), "-200 ~ 0");
  // With limits -200 to 0, 10 is too high, while -150 / -2 = 75 lies within the raw 0 to 100.
  EXPECT_EQ(Commit("10"), -1);
  EXPECT_EQ(Commit("-150"), 0);
  EXPECT_EQ(words_[10], 75);

  // BCD16: five digits refused, four written as BCD.
  Entry(NumFormat{DT_BCD16, 0, 1, 0, 4, 0, 4, 4}, 0, 0x9999);
  InitEntry(0);
  EXPECT_EQ(Commit("12345"), -1);
  EXPECT_EQ(FreeSlots(), free0);
  EXPECT_EQ(Commit("1234"), 0);
  EXPECT_EQ(words_[10], 0x1234);

  // IPv4: three parts refused, four written as one 32-bit value.
  Entry(NumFormat{DT_UINT32, 27, 1, 0, 10, 0, 10, 10}, 0, 0xFFFFFFFFu, 1);
  InitEntry(0);
  EXPECT_NE(Commit("192.168.1"), 0);
  EXPECT_EQ(FreeSlots(), free0);
  EXPECT_EQ(Commit("192.168.1.20"), 0);
  EXPECT_EQ(words_[20], 0x0114);
  EXPECT_EQ(words_[21], 0xC0A8);
}

TEST_F(NumericObjects, CommitRefusalsPendingBusyLoginAndNotice) {
  Entry(kU16, 0, 1000);
  Put<uint16_t>(136, 7), Put<uint16_t>(138, 8);
  cfg_[91] = 9;
  InitEntry(5);
  ASSERT_NE(St().notice, nullptr);
  const int free0 = FreeSlots();
  // A write still out: the second Enter is refused.
  ReqSlot* held = AllocReqBuf(4, &St().req);
  St().req = reinterpret_cast<uintptr_t>(held);
  EXPECT_EQ(Commit("7"), -13);
  FreeReqSlot(held);
  EXPECT_EQ(St().req, 0u);
  // The notification record still busy: refused, the slot back in the pool.
  St().notice->busy = 1;
  EXPECT_EQ(Commit("7"), -12);
  EXPECT_EQ(FreeSlots(), free0);
  EXPECT_EQ(words_[10], 0);
  St().notice->busy = 0;
  // Posted with the value and the configured words, then written.
  EXPECT_EQ(Commit("7"), 0);
  ASSERT_EQ(gPosted.size(), 1u);
  // The posted pointer is the entry's own record, so its busy mark stays 1 until the test, in
  // place of the receiving task, clears it. A further commit before that would give -12.
  auto* n = static_cast<EntryNoticeRec*>(gPosted[0]);
  EXPECT_EQ(n->msgId, 198u);
  EXPECT_EQ(n->kind, 5);
  EXPECT_EQ(n->value, 7u);
  EXPECT_EQ(n->word136, 7);
  EXPECT_EQ(n->word138, 8);
  EXPECT_EQ(n->byte91, 9);
  EXPECT_EQ(n->busy, 1u);
  EXPECT_EQ(words_[10], 7);
  // No free slot: -9.
  n->busy = 0;
  std::vector<ReqSlot*> all;
  while (ReqSlot* s = AllocReqSlotAddr(4)) all.push_back(s);
  EXPECT_EQ(Commit("8"), -9);
  for (ReqSlot* s : all) FreeReqSlot(s);
  EXPECT_EQ(FreeSlots(), free0);
  // Confirmation by login: the slot is held for the login's write.
  Put<uint16_t>(80, 0x2000);
  EXPECT_EQ(Commit("9"), 3);
  EXPECT_NE(St().req, 0u);
  EXPECT_EQ(InlineTarget().config, cfg_);
  EXPECT_EQ(words_[10], 7);
  HandleKeypadKey();
  EXPECT_EQ(words_[10], 9);
  EXPECT_EQ(St().req, 0u);
}

TEST_F(NumericObjects, DeviceFormsPerDataTypeAgainstPython) {
  // lo and hi bound the typed numbers, not the device's raw form; desc picks one word (0) or two
  // (1).
  struct Kind { uint8_t type, kind; uint16_t desc; int64_t lo, hi; };
  const Kind kinds[] = {{0, 0, 0, 0, 65535},         {1, 1, 1, 0, 4294967295LL}, {2, 2, 0, -32768, 32767},
                        {3, 3, 1, -2147483647LL, 2147483647LL}, {4, 0, 0, 0, 9999}, {5, 1, 1, 0, 99999999},
                        {20, 2, 0, -999, 999},       {21, 3, 1, -9999999, 9999999}, {22, 2, 0, -999, 999},
                        {23, 3, 1, -9999999, 9999999}, {6, 6, 1, -100000, 100000}, {24, 30, 0, -600, 600}};
  std::mt19937 rng(44);
  std::vector<std::string> lines;
  for (const Kind& k : kinds) {
    const bool isFloat = k.type == 6 || k.type == 24;
    const NumFormat f{k.type, k.kind, 1, 0, uint8_t(isFloat ? 8 : 10), uint8_t(isFloat ? 2 : 0),
                      uint8_t(isFloat ? 9 : 11), uint8_t(isFloat ? 6 : 10)};
    uint32_t low, high;
    // Limits are given in the device's form: BCD types take their digits as hex nibbles, float
    // types the bit pattern of a float.
    switch (k.type) {
      case 4: low = 0, high = 0x9999; break;
      case 5: low = 0, high = 0x99999999u; break;
      case 6: case 24: low = FloatToBits(-1e7f), high = FloatToBits(1e7f); break;
      default: low = uint32_t(int32_t(k.lo)), high = uint32_t(k.hi); break;
    }
    Entry(f, low, high, k.desc);
    InitEntry(0);
    // For types 20 to 23 the limits are set straight in the state as signed integers, after
    // InitEntry so that it cannot overwrite them.
    if (k.type >= 20 && k.type <= 23) St().low = uint32_t(int32_t(k.lo)), St().high = uint32_t(int32_t(k.hi));
    std::uniform_int_distribution<int64_t> pick(k.lo, k.hi);
    for (int i = 0; i < 8; ++i) {
      std::string text;
      if (isFloat) {
        const int64_t hundredths = pick(rng) * 100 + int64_t(rng() % 100);
        // Sign and digits are built separately because integer division drops the sign of small
        // values: -50 hundredths divides to 0 but must read -0.50. -275 becomes -2.75.
        text = (hundredths < 0 ? "-" : "") + std::to_string(std::llabs(hundredths) / 100) + "." +
               std::to_string(std::llabs(hundredths) % 100 / 10) + std::to_string(std::llabs(hundredths) % 10);
      } else {
        text = std::to_string(pick(rng));
      }
      // Cleared for each value, so the words read afterwards come from this commit alone.
      words_.fill(0);
      ASSERT_EQ(Commit(text.c_str()), 0) << int(k.type) << " " << text;
      const uint16_t* w = &words_[k.desc ? 20 : 10];
      char hex[16];
      // Bytes are listed low byte first within each word, low word first: 0x1234 shows as 3412.
      // For one-word types the text is cut to its first four digits.
      std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", w[0] & 0xFF, w[0] >> 8, w[1] & 0xFF, w[1] >> 8);
      lines.push_back("W " + std::to_string(k.type) + " " + text + " " + (k.desc ? std::string(hex) : std::string(hex, 4)));
    }
  }
  const std::string script = std::string(NUMERIC_DIR) + "/numeric_oracle.py";
  const auto want = tsupport::PythonLines(
      [&](const std::string& i, const std::string& o) { return std::vector<std::string>{script, i, o}; }, lines,
      "numeric_oracle.py");
  ASSERT_EQ(want.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(want[i], "ok") << lines[i];
}

TEST_F(NumericObjects, StepDeviceValueByType) {
  // value, step and want use the device's form except for step, which is a plain number even for
  // BCD and float. down and wrap are flags, and desc tells how many words to read back.
  struct Row { NumFormat f; uint32_t value, step, low, high; int down, wrap; uint32_t want; uint16_t desc; };
  const NumFormat s16 = kS16, b16{DT_BCD16, 0, 1, 0, 4, 0, 4, 4}, u8{DT_UINT8, 16, 1, 0, 3, 0, 3, 3},
                  fl{DT_FLOAT, 6, 1, 0, 6, 2, 7, 4};
  // A step past a limit stops there, or goes to the opposite limit with wrap. 65530 + 10 gives
  // 65535, not the 4 that 16 bits would leave; -32760 - 10 stops at -32768, which is 0x8000; BCD
  // 0x0012 + 5 counts in decimal and gives 0x0017.
  const Row rows[] = {
      {kU16, 65530, 10, 0, 65535, 0, 0, 65535, 0},
      {kU16, 65530, 10, 100, 65535, 0, 1, 100, 0},   // wraps to the low limit
      {kU16, 5, 10, 2, 65535, 1, 0, 2, 0},
      {kU16, 5, 10, 2, 900, 1, 1, 900, 0},
      {kU16, 50, 10, 0, 65535, 0, 0, 60, 0},
      {s16, uint32_t(-32760), 10, uint32_t(-32768), 32767, 1, 0, 0x8000, 0},
      {s16, uint32_t(-5), 10, uint32_t(-100), 100, 0, 0, 5, 0},
      {b16, 0x9995, 10, 0, 0x9999, 0, 0, 0x9999, 0},
      {b16, 0x0012, 5, 0, 0x9999, 0, 0, 0x0017, 0},
      {b16, 0x0003, 5, 0x0001, 0x9999, 1, 1, 0x9999, 0},
      {u8, 250, 10, 0, 255, 0, 0, 255, 0},
      {fl, FloatToBits(1.5f), 1, FloatToBits(0.0f), FloatToBits(10.0f), 0, 0, FloatToBits(2.5f), 1},
      {fl, FloatToBits(9.5f), 1, FloatToBits(0.0f), FloatToBits(10.0f), 0, 0, FloatToBits(10.0f), 1},
  };
  for (const Row& r : rows) {
    Entry(r.f, r.low, r.high, r.desc);
    InitEntry(r.value);
    // The words are zeroed after the value was delivered, so the result shows that stepping starts
    // from the object's own value and not from the device word.
    words_.fill(0);
    StepDeviceValue(cfg_, state_.data(), r.down, r.step, r.wrap);
    const uint32_t got = r.desc ? uint32_t(words_[20]) | uint32_t(words_[21]) << 16 : words_[10];
    EXPECT_EQ(got, r.want) << int(r.f.dataType) << " " << r.value << (r.down ? " down " : " up ") << r.step
                           << (r.wrap ? " wrap" : "");
  }
  // StepNumericEntryValue refuses while a write is pending, hidden or disabled.
  Entry(kU16, 0, 1000);
  InitEntry(10);
  words_.fill(0);
  EXPECT_EQ(StepNumericEntryValue(0, 0, 5), 1);
  EXPECT_EQ(words_[10], 15);
  // Any non-zero req counts as a write still out. Each condition is put back before the next is
  // tried, so every refusal has a single cause.
  St().req = 1;
  EXPECT_EQ(StepNumericEntryValue(0, 0, 5), 0);
  St().req = 0;
  St().visible = 0;
  EXPECT_EQ(StepNumericEntryValue(0, 0, 5), 0);
  St().visible = 1;
  St().enable.enabled = 0;
  EXPECT_EQ(StepNumericEntryValue(0, 0, 5), 0);
  St().enable.enabled = 1;
  St().status = 2;
  EXPECT_EQ(StepNumericEntryValue(0, 0, 5), 0);
}

TEST_F(NumericObjects, ReplyLogsTheWrittenValueInItsFormat) {
  Entry(kS16, uint32_t(-500), 500);
  Put<uint16_t>(80, 0x0008);
  InitEntry(0);
  ReqSlot* slot = AllocReqSlotAddr(4);
  ASSERT_NE(slot, nullptr);
  // Only the low 16 bits are set, 0x0000FFD6. The reply has to extend the sign by the data type,
  // or the log would read 65494.
  const uint32_t v = uint16_t(-42);
  std::memcpy(slot->data, &v, 4);
  gLoggedText.clear();
  OnReply_NumericEntry(cfg_, slot);
  EXPECT_EQ(gLoggedText, u"(-42)");
  // Without flag bit 3 nothing is logged.
  Put<uint16_t>(80, 0);
  // A marker text tells an absent call from one that logs an empty text. The reply left the slot
  // allocated, so it serves twice and the test frees it.
  gLoggedText = u"none";
  OnReply_NumericEntry(cfg_, slot);
  EXPECT_EQ(gLoggedText, u"none");
  FreeReqSlot(slot);
}

TEST_F(NumericObjects, CancelWriteSendsTheValueAtInputStartOnBothPaths) {
  for (uint16_t inPlace : {uint16_t(0), uint16_t(0x0002)}) {
    Entry(kU16, 0, 1000);
    // 0x1000 turns on the write at Cancel; 0x0002 selects input in place, for which
    // StartInput_NumericEntry returns 2 instead of 0.
    Put<uint16_t>(80, uint16_t(0x1000 | inPlace));
    InitEntry(40);
    TouchDown_NumericEntry(5, 5, cfg_, state_.data());
    EXPECT_EQ(StartInput_NumericEntry(5, 5, cfg_, state_.data(), 0), inPlace ? 2 : 0);
    // Three different numbers separate the cases: 99 would mean no write, 41 the current value,
    // and 40 the one held when input started.
    words_[10] = 99;
    // The value changes on the device while the input is open: Cancel still writes 40.
    uint32_t now = 41;
    Notify_NumericEntry(cfg_, state_.data(), EV_DATA, &now, 4);
    EXPECT_EQ(WriteObjValue_Req(&rec_, cfg_, state_.data()), 0) << inPlace;
    EXPECT_EQ(words_[10], 40) << (inPlace ? "in place" : "keypad");
  }
  // Without flag bit 12 Cancel writes nothing and ends the pending input.
  Entry(kU16, 0, 1000);
  InitEntry(40);
  TouchDown_NumericEntry(5, 5, cfg_, state_.data());
  // The word must keep 99, which a stray write of 40 would replace.
  words_[10] = 99;
  EXPECT_EQ(WriteObjValue_Req(&rec_, cfg_, state_.data()), 0);
  EXPECT_EQ(words_[10], 99);
  EXPECT_EQ(St().pending, 0);
}

}  // namespace

namespace {

// The writer's records read back by the objects: every field the JSON names lands where the
// object reads it.
TEST_F(NumericObjects, WriterRecordsDriveTheObjects) {
  // The values are easy to tell apart: 4660 is the normal colour, 1 the high one, and 35 is the
  // code of '#'. 950 is past the high limit of 900, so the width of 5 is filled with '#'.
  const auto display = kq3w::NumericDisplayConfigFrom(nlohmann::json::parse(R"({
      "textColour": 4660, "highText": 1, "highBack": 2, "lowText": 3, "lowBack": 4,
      "format": [0, 0, 1, 0, 4, 1, 5, 3], "scaling": 1, "gain": 0.1, "flags": 3,
      "low": 100, "high": 900, "fillHigh": 35, "textRect": [0, 0, 99, 20]})"));
  ASSERT_EQ(display.size(), NUMERIC_DISPLAY_CONFIG_SIZE);
  ReleaseEntry();
  // The written bytes are copied in whole rather than built with Display, which would put its own
  // fields there and hide a misplaced one.
  std::memcpy(cfg_, display.data(), display.size());
  Init_NumericDisplay(cfg_, state_.data());
  NotifyDisplay(EV_DATA, 555);
  auto d = DrawDisplay();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(Trim(d[0].text), "5.6") << "555 x 0.1 rounds to 56, shown with one fraction digit";
  EXPECT_EQ(d[0].colour, 4660);
  NotifyDisplay(EV_DATA, 950);
  EXPECT_EQ(DrawDisplay().at(0).text, "#####");
  EXPECT_EQ(DrawDisplay().at(0).colour, 1);
  // An unknown field name is refused instead of ignored, so a misspelt key cannot leave a default
  // unnoticed.
  EXPECT_THROW(kq3w::NumericDisplayConfigFrom(nlohmann::json::parse(R"({"colour": 1})")), std::invalid_argument);

  const auto entry = kq3w::NumericEntryConfigFrom(nlohmann::json::parse(R"({
      "format": [0, 0, 1, 0, 5, 0, 5, 5], "scaling": 1, "rawLimits": 1, "gain": 2, "low": 0, "high": 100,
      "frame": [0, 0, 100, 30], "desc": 0})"));
  ASSERT_EQ(entry.size(), NUMERIC_ENTRY_CONFIG_SIZE);
  ReleaseEntry();
  std::memcpy(cfg_, entry.data(), entry.size());
  InitEntry(3);
  EXPECT_EQ(St().notice, nullptr) << "no notification record by default";
  TouchDown_NumericEntry(5, 5, cfg_, state_.data());
  TouchUp_NumericEntry(5, 5, cfg_, state_.data());
  EXPECT_EQ(RangeText(), "0 ~ 200");
  // Within the offered 0 to 200; divided by the gain of 2 it reaches the device as 44.
  EXPECT_EQ(Commit("88"), 0);
  EXPECT_EQ(words_[10], 44);
}

}  // namespace
