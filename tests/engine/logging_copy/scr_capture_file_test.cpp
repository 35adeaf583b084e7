// Capture BMP files (kinds 11, 12) opened with Python's Pillow and compared pixel by pixel with
// the RGB565 capture converted in Python; picture, document, video and package requests on the
// runtime program's own callback stubs.
#include <gtest/gtest.h>

#include "copy_env.h"
#include "engine/logging/scr_capture_file.h"
#include "engine/special/file_stamp.h"
#include "shell/callback_services.h"

using namespace copytest;

namespace {

// Pillow's view of a BMP against the capture in `raw` (RGB565, little-endian): checks size,
// depth and every pixel; prints "ok" or the first difference.
constexpr const char* kBmpCheck = R"(
import sys, struct
from PIL import Image
bmp, raw, W, H, x0, y0, w, h, portrait = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:10])
src = struct.unpack('<%dH' % (W * H), open(raw, 'rb').read())
im = Image.open(bmp)
if im.size != (w, h): print('size', im.size); sys.exit()
eight = im.mode == 'P'
pal = im.getpalette() if eight else None
px = im.load()
for y in range(h):
    for x in range(w):
        X, Y = x0 + x, y0 + y
        p = src[(W - 1 - X) * H + Y] if portrait else src[Y * W + X]
        r, g, b = p >> 11, (p >> 6) & 31, p & 31
        if eight:
            want = 36 * (r // 6) + 6 * (g // 6) + b // 6
            got = px[x, y]
            c = pal[3 * got: 3 * got + 3]
            if got != want or c != [51 * (got // 36), 51 * ((got // 6) % 6), 51 * (got % 6)]:
                print('pixel', x, y, got, want, c); sys.exit()
        else:
            got = tuple(round(v * 31 / 255) for v in px[x, y][:3])
            if got != (r, g, b): print('pixel', x, y, got, (r, g, b)); sys.exit()
print('ok')
)";

// Fixture for capture requests: Capture() plants the pixels, CaptureReq() builds the request and
// Check() compares the resulting file. The members hold memory that requests and the pointer table
// refer to only by address, so they have to last until the handler has returned.
class CaptureFileTest : public CopyTest {
 protected:
  // A filled model_ means that Portrait() has replaced the model pointer. The old one goes back
  // before the base clean-up, since the slot would otherwise point into a vector that dies with
  // the fixture.
  void TearDown() override {
    if (!model_.empty()) PtrTable.slot[PPT_MODEL_INFO] = savedModel_;
    CopyTest::TearDown();
  }
  // A capture of w x h pixels in the capture buffer (from the pool), also written for Python.
  uint16_t* Capture(int32_t w, int32_t h, uint32_t seed) {
    // These two slots carry the plain numbers, not addresses of them.
    PtrTable.slot[PPT_WINDOW_WIDTH] = uintptr_t(w);
    PtrTable.slot[PPT_WINDOW_HEIGHT] = uintptr_t(h);
    // Two bytes per pixel, so 800 x 480 takes 768000 bytes. The buffer has to come from the pool,
    // because the handler under test is the one that frees it.
    auto* buf = static_cast<uint16_t*>(KernelServices.getMem(size_t(w) * size_t(h) * 2));
    if (!buf) return nullptr;
    std::vector<uint8_t> bytes = Pattern(size_t(w) * size_t(h) * 2, seed);
    std::memcpy(buf, bytes.data(), bytes.size());
    // Pixels 0 and 1 are forced to white and red, then copied back into `bytes`, so the raw file
    // that Python reads stays identical to the buffer.
    buf[0] = 0xFFFF, buf[1] = 0xF800;
    std::memcpy(bytes.data(), buf, 4);
    WriteBytes(raw_, bytes);
    // Word 3 of the capture record holds the buffer's address; the tests read 0 there afterwards
    // as the sign that the handler has let go of it.
    ScrCaptureRecord()[3] = reinterpret_cast<uintptr_t>(buf);
    return buf;
  }
  // The rectangle travels in four general arguments: x in argNumber, y in argSource, then width
  // and height. A negative y such as -5 wraps in the cast to uintptr_t and has to be read back as
  // signed. The request only points at path_, so a second call makes an earlier request's path
  // invalid.
  FileOpReq CaptureReq(uint32_t kind, const std::string& path, intptr_t x, intptr_t y, intptr_t w, intptr_t h) {
    path_ = U(path);
    FileOpReq r = Request(kind);
    r.path = path_.data();
    r.argNumber = uintptr_t(x), r.argSource = uintptr_t(y), r.argWidth = uintptr_t(w), r.argHeight = uintptr_t(h);
    return r;
  }
  // Points the model slot at a zeroed record with byte 365 set. The old pointer is saved on the
  // first call only; a second call would otherwise save the address of model_ itself and lose the
  // real one.
  void Portrait() {
    if (model_.empty()) savedModel_ = PtrTable.slot[PPT_MODEL_INFO];
    model_.assign(512, 0);
    model_[365] = 1;
    PtrTable.slot[PPT_MODEL_INFO] = reinterpret_cast<uintptr_t>(model_.data());
  }
  // The argument order has to match the script's sys.argv unpacking. W and H are the size of the
  // whole capture, the rest is the rectangle after clipping. In portrait the script expects the
  // pixels stored column by column from the right edge: for W 40 and H 60, image point (5, 7) is
  // pixel (40 - 1 - 5) * 60 + 7 = 2047 of the buffer.
  std::string Check(const std::string& bmp, int32_t W, int32_t H, int x0, int y0, int w, int h, bool portrait) {
    return PyOut(kBmpCheck, {Host(bmp), raw_, std::to_string(W), std::to_string(H), std::to_string(x0),
                             std::to_string(y0), std::to_string(w), std::to_string(h), portrait ? "1" : "0"});
  }
  std::string raw_ = root_.path() + "/capture.raw";
  std::u16string path_;
  std::vector<uint8_t> model_;
  // Meaningful only while model_ is not empty.
  uintptr_t savedModel_ = 0;
};

TEST(CapturePixels, WhiteAndRedConvertAsTheFileFormatsWant) {
  // Each colour is cut to 5 bits and divided by 6, giving 0 to 5. White gives 36 * 5 + 6 * 5 + 5 =
  // 215, the last index of the 6 x 6 x 6 cube; red alone gives 36 * 5 = 180.
  EXPECT_EQ(Rgb565ToCubeIndex(0xFFFF), 215);
  // Green loses its lowest bit and red moves down by one, so 0xF800 becomes 0x7C00 and the top bit
  // stays clear.
  EXPECT_EQ(Rgb565ToRgb555(0xFFFF), 0x7FFF);
  EXPECT_EQ(Rgb565ToCubeIndex(0xF800), 180);
  EXPECT_EQ(Rgb565ToRgb555(0xF800), 0x7C00);
  // BMP rows are padded to a multiple of four bytes: 801 bytes become 804, and 801 * 2 = 1602
  // become 1604.
  EXPECT_EQ(BmpRowBytes(FILE_REQ_SAVE_SCR_BMP_PAL, 801), 804u);
  EXPECT_EQ(BmpRowBytes(FILE_REQ_SAVE_SCR_BMP, 801), 1604u);
}

// Each case overwrites the same file, so the size check also shows that nothing is left of a
// longer file from the case before: 768054 bytes are followed by 918 + 2412 = 3330.
TEST_F(CaptureFileTest, BmpFilesOpenInPillowWithEveryPixelConverted) {
  ASSERT_TRUE(LoadCopyPanel());
  std::filesystem::create_directories(Host("\\USBHD\\cap"));
  struct Case {
    const char* what;
    uint32_t kind;
    int32_t W, H;
    bool portrait;
    // The clipped case asks for 50 columns from 90 on a 100-pixel width, which leaves 10, and for
    // 20 rows from -5, which leaves rows 0 to 14.
    intptr_t x, y, w, h;  // the request's rectangle
    int x0, y0, cw, ch;   // the image it must give
    // Headers plus padded rows. The 16-bit files start with 54 header bytes; the 8-bit ones add
    // 216 palette entries of four bytes, 918 in all. The clipped image has 10-byte rows padded to
    // 12, hence 12 * 15.
    uintmax_t bytes;
  } cases[] = {
      {"8-bit 800 x 480", 11, 800, 480, false, 0, 0, 800, 480, 0, 0, 800, 480, 384918},
      {"16-bit 800 x 480", 12, 800, 480, false, 0, 0, 800, 480, 0, 0, 800, 480, 768054},
      {"8-bit 801 wide", 11, 801, 3, false, 0, 0, 801, 3, 0, 0, 801, 3, 918 + 804 * 3},
      {"16-bit 801 wide", 12, 801, 3, false, 0, 0, 801, 3, 0, 0, 801, 3, 54 + 1604 * 3},
      {"portrait", 12, 40, 60, true, 5, 7, 20, 30, 5, 7, 20, 30, 54 + 40 * 30},
      {"clipped", 11, 100, 50, false, 90, -5, 50, 20, 90, 0, 10, 15, 918 + 12 * 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.portrait) Portrait();
    ASSERT_NE(Capture(c.W, c.H, 77), nullptr);
    // Cleared so that the 100 read below has to come from this request.
    WriteSysWord(SW_PROGRESS, 0);
    FileOpReq r = CaptureReq(c.kind, "\\USBHD\\cap\\s.bmp", c.x, c.y, c.w, c.h);
    ASSERT_TRUE(Run(SaveScrBmp_FileTsk, &r));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadSysWord(SW_PROGRESS), 100);
    EXPECT_EQ(ScrCaptureRecord()[3], 0u);
    EXPECT_EQ(std::filesystem::file_size(Host("\\USBHD\\cap\\s.bmp")), c.bytes);
    EXPECT_EQ(Check("\\USBHD\\cap\\s.bmp", c.W, c.H, c.x0, c.y0, c.cw, c.ch, c.portrait), "ok");
    // The landscape case after the portrait one needs the old model pointer back; repeating this
    // in later rounds changes nothing.
    if (!model_.empty()) PtrTable.slot[PPT_MODEL_INFO] = savedModel_;
  }
}

// Whatever stage the request fails at, the handler has to free the capture, clear its record word
// and report message 38; only the status tells the causes apart.
TEST_F(CaptureFileTest, FailedCapturesReleaseTheBuffer) {
  ASSERT_TRUE(LoadCopyPanel());
  std::filesystem::create_directories(Host("\\USBHD\\cap"));
  struct Case {
    const char* what;
    std::string path;
    intptr_t x, y, w, h;
    // Capture width; the height is 2 in each case. A rectangle starting at x = 30 on a width of 20
    // clips to nothing, and a single row of 140000 pixels needs 280000 bytes, more than the work
    // buffer holds.
    int32_t W;
    intptr_t status;
  } cases[] = {
      {"uncreatable file", "\\USBHD\\nofolder\\s.bmp", 0, 0, 10, 10, 20, FILE_ST_OPEN},
      {"outside the root", "\\USBHD\\..\\s.bmp", 0, 0, 10, 10, 20, FILE_ST_OPEN},
      {"empty rectangle", "\\USBHD\\cap\\e.bmp", 30, 0, 10, 10, 20, FILE_ST_WRITE},
      {"zero width", "\\USBHD\\cap\\e.bmp", 0, 0, 0, 10, 20, FILE_ST_WRITE},
      {"row beyond the work buffer", "\\USBHD\\cap\\e.bmp", 0, 0, 140000, 1, 140000, FILE_ST_NO_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One spy per case keeps the frees apart, which matters because the pool may hand out the same
    // address again.
    PoolSpy spy;
    uint16_t* buf = Capture(c.W, 2, 5);
    ASSERT_NE(buf, nullptr);
    FileOpReq r = CaptureReq(FILE_REQ_SAVE_SCR_BMP, c.path, c.x, c.y, c.w, c.h);
    ASSERT_TRUE(Run(SaveScrBmp_FileTsk, &r));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(ReadSysWord(SW_MSG), 38);
    EXPECT_TRUE(spy.Freed(buf));
    EXPECT_EQ(ScrCaptureRecord()[3], 0u);
  }
  // A capture with nothing to write leaves no empty file behind, and the path with ".." has not
  // created one above the disk's folder.
  EXPECT_FALSE(std::filesystem::exists(Host("\\USBHD\\cap\\e.bmp")));
  EXPECT_FALSE(std::filesystem::exists(Host("\\s.bmp")));
}

TEST_F(CaptureFileTest, PiecesOfAtMost32KBWithProgressAfterEach) {
  ASSERT_TRUE(LoadCopyPanel());
  std::filesystem::create_directories(Host("\\USBHD\\cap"));
  // The disk fills just after the third piece: its progress shows the number of pieces.
  struct Case {
    uint32_t kind;
    uint32_t headers, pieceBytes;
    // A piece is as many whole rows as fit in 32768 bytes: 40 rows of 800 bytes, so 12 pieces for
    // 480 rows, or 20 rows of 1600 bytes, so 24 pieces. After three of them the progress is 300 /
    // 12 = 25, or 300 / 24 = 12 with the half cut off.
    uint16_t progress;
  } cases[] = {{11, 918, 40 * 800, 3 * 100 / 12}, {12, 54, 20 * 1600, 3 * 100 / 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_NE(Capture(800, 480, 3), nullptr);
    WriteSysWord(SW_PROGRESS, 0);
    // Room for the headers, three pieces and 10 bytes more, so the fourth write is the one that
    // falls short.
    plat::SimulateDiskFull(c.headers + 3 * uint64_t(c.pieceBytes) + 10);
    FileOpReq r = CaptureReq(c.kind, "\\USBHD\\cap\\full.bmp", 0, 0, 800, 480);
    // The result is kept and the disk limit lifted before the assertion, because a failing ASSERT
    // leaves the test at once and later tests would still find a full disk.
    const bool back = Run(SaveScrBmp_FileTsk, &r);
    plat::SimulateDiskFull(UINT64_MAX);
    ASSERT_TRUE(back);
    EXPECT_EQ(r.status, FILE_ST_WRITE);
    EXPECT_EQ(ReadSysWord(SW_PROGRESS), c.progress);
    EXPECT_EQ(ReadSysWord(SW_MSG), 38);
    // The pieces already written are removed together with the file.
    EXPECT_FALSE(std::filesystem::exists(Host("\\USBHD\\cap\\full.bmp")));
    EXPECT_EQ(ScrCaptureRecord()[3], 0u);
  }
}

TEST_F(CaptureFileTest, PackagesViewersAndReports) {
  ASSERT_TRUE(LoadCopyPanel());
  ShellCallbackTable t{};
  shell::FillShellCallbacks(t);
  // Three callback words are bound to the stubs. They live in the shared engine state and not in
  // the fixture, so the end of the test sets them back to 0.
  Engine.shellWord5 = t.word[SCB_RETURN_ZERO];
  Engine.shellWord43 = t.word[SCB_RETURN_MINUS_ONE_43];
  Engine.shellWord44 = t.word[SCB_RETURN_ZERO_44];
  const std::vector<uint8_t> pkg = Pattern(262144, 11);
  WriteBytes(Host("\\USBHD\\p.prp"), pkg);
  WriteBytes(Host("\\USBHD\\v.m4v"), Pattern(100000, 12));
  // The package: read whole and handed to queue 3, which no task reads: message and buffer freed.
  {
    PoolSpy spy;
    // The buffer is already freed when Run returns, so its content can only be compared through
    // the spy's copy; the threshold equals the package size.
    spy.keepFrom = 262144;
    std::u16string path = u"\\USBHD\\p.prp";
    FileOpReq r = Request(FILE_REQ_READ_PRP);
    r.path = path.data();
    ASSERT_TRUE(Run(ReadPrp_FileTsk, &r));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadSysWord(SW_PROGRESS), 100);
    // Points into the spy's list, which the next Run adds to, so it is used only up to the checks
    // before that.
    const std::vector<uintptr_t>* msg = nullptr;
    for (const auto& w : spy.freedWords)
      if (w[0] == MSG_PRP_READ) msg = &w;
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ((*msg)[1], FILE_OPERATION_TASK_ID);
    EXPECT_EQ((*msg)[3], 262144u);
    EXPECT_EQ((*msg)[4], 0u);
    EXPECT_EQ((*msg)[5] & 0xFFFF, 61u);
    void* buffer = reinterpret_cast<void*>((*msg)[2]);
    // Looked up first, since operator[] on a missing key would add an empty entry.
    ASSERT_TRUE(spy.freedBytes.count(buffer));
    EXPECT_EQ(spy.freedBytes[buffer], pkg);
    // Kind 10 names its message 98; a missing file -7 with message 29.
    r = Request(FILE_REQ_READ_PRP_2);
    r.path = path.data();
    ASSERT_TRUE(Run(ReadPrp_FileTsk, &r));
    EXPECT_EQ(spy.freedWords.back()[0], MSG_PRP_READ_2);
    std::u16string none = u"\\USBHD\\none.prp";
    r.path = none.data();
    ASSERT_TRUE(Run(ReadPrp_FileTsk, &r));
    EXPECT_EQ(r.status, FILE_ST_OPEN);
    EXPECT_EQ(ReadSysWord(SW_MSG), 29);
  }
  std::u16string doc = u"\\USBHD\\v.m4v", missing = u"\\USBHD\\none.m4v";
  struct Case {
    const char* what;
    int (*handler)(FileOpReq*);
    uint32_t kind;
    const char16_t* path;
    intptr_t status;
    int msg;
  } cases[] = {
      {"pdf viewer stub", OpenPdf_FileTsk, FILE_REQ_OPEN_PDF, doc.c_str(), FILE_ST_WRITE, 86},
      {"csv viewer stub", OpenCsvView_FileTsk, FILE_REQ_OPEN_CSV_VIEW, doc.c_str(), 0, 0},
      {"unbound picture loader", LoadJpg_FileTsk, FILE_REQ_LOAD_JPG, doc.c_str(), FILE_ST_READ, 71},
      {"video read", OpenM4v_FileTsk, FILE_REQ_OPEN_M4V, doc.c_str(), 0, 0},
      {"video missing", OpenM4v_FileTsk, FILE_REQ_OPEN_M4V, missing.c_str(), FILE_ST_OPEN, 111},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileOpReq r = Request(c.kind);
    r.path = const_cast<char16_t*>(c.path);
    WriteSysWord(SW_PROGRESS, 0);
    ASSERT_TRUE(Run(c.handler, &r));
    EXPECT_EQ(r.status, c.status);
    // The loop resets only the progress word. The 0 expected right after the viewer case that left
    // 86 therefore also checks that the old message is gone.
    EXPECT_EQ(ReadSysWord(SW_MSG), c.msg);
    EXPECT_EQ(ReadSysWord(SW_PROGRESS), c.status == 0 ? 100 : 0);
  }
  // Kind 48: the stub leaves width and height as given; they land in a new zeroed record.
  FileOpReq r = Request(FILE_REQ_LOAD_JPG_REC);
  r.path = doc.data();
  r.argHeight = 320, r.argExtraA = 200;
  ASSERT_TRUE(Run(LoadJpg2_FileTsk, &r));
  EXPECT_EQ(r.status, 0);
  // The handler returns the new record's address in argWidth. The record holds 320 as 0x40 0x01 at
  // byte 4 and 200 as 0xC8 at byte 6.
  auto* rec = reinterpret_cast<uint8_t*>(r.argWidth);
  ASSERT_NE(rec, nullptr);
  const uint8_t want[12] = {0, 0, 0, 0, 0x40, 0x01, 0xC8, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(rec, want, 12), 0);
  // The record belongs to the requester after success, so the test gives it back to the pool.
  KernelServices.freeMem(rec);
  {
    PoolSpy spy;
    // With each allocation refused, the record cannot be made.
    spy.failAll = true;
    r = Request(FILE_REQ_LOAD_JPG_REC);
    r.path = doc.data();
    ASSERT_TRUE(Run(LoadJpg2_FileTsk, &r));
    EXPECT_EQ(r.status, FILE_ST_NO_MEMORY);
    EXPECT_EQ(ReadSysWord(SW_MSG), 0);  // kind 48 has no message
  }
  // The reports of the requester's own result.
  r = Request(FILE_REQ_LOAD_PLF);
  r.status = FILE_ST_OPEN;
  ASSERT_TRUE(Run(ReportPlf_FileTsk, &r));
  EXPECT_EQ(ReadSysWord(SW_MSG), 33);
  r = Request(FILE_REQ_LOAD_PRP);
  r.status = FILE_ST_READ;
  ASSERT_TRUE(Run(ReportPrp_FileTsk, &r));
  EXPECT_EQ(ReadSysWord(SW_MSG), 30);
  r = Request(FILE_REQ_LOAD_PRP);
  r.status = 0;
  ASSERT_TRUE(Run(ReportPrp_FileTsk, &r));
  EXPECT_EQ(ReadSysWord(SW_MSG), 0);
  Engine.shellWord5 = Engine.shellWord43 = Engine.shellWord44 = 0;
}

}  // namespace
