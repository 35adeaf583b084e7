// End to end under a private X server: the SDL presenter's window shows the presented frame
// (read back through SDL and through an X screenshot with xwd), X input events reach the
// input sink as window messages, and an SDL display that cannot start falls back to headless.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ddraw.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/msgbox.h"
#include "platform/temp_root.h"
#include "platform/text.h"
#include "platform_display/test_env.h"

extern char** environ;

// SDL's video start-up connects to D-Bus, whose library keeps a read buffer for the life of
// the process; only that library's own allocations are excused from leak checking.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace {

using namespace plat;
using tavrel_test::ScopedEnv;
using namespace std::chrono_literals;

bool OnPath(const char* tool) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::string p = std::string(dir) + "/" + tool;
    if (::access(p.c_str(), X_OK) == 0) return true;
  }
  return false;
}

pid_t Spawn(const std::vector<std::string>& args, const char* outFile = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outFile ? outFile : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int RunTool(const std::vector<std::string>& args, const char* outFile = nullptr) {
  pid_t pid = Spawn(args, outFile);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A private X server on the first free display number from 97.
class Xvfb {
 public:
  bool Start() {
    for (int n = 97; n < 140; ++n) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      if (::access(lock.c_str(), F_OK) == 0 || ::access(sock.c_str(), F_OK) == 0) continue;
      display_ = ":" + std::to_string(n);
      pid_ = Spawn({"Xvfb", display_, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
      if (pid_ < 0) return false;
      for (int i = 0; i < 100; ++i) {
        if (::access(sock.c_str(), F_OK) == 0) return true;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {  // lost a race for the number
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(30ms);
      }
      Stop();
    }
    return false;
  }
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  ~Xvfb() { Stop(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The root window as xwd writes it (ZPixmap, 24 or 32 bits per pixel, 24-bit TrueColor).
bool ReadXwd(const std::string& path, Frame* out) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 100) return false;
  const uint32_t headerSize = Be32(b, 0), format = Be32(b, 8), width = Be32(b, 16), height = Be32(b, 20);
  const uint32_t byteOrder = Be32(b, 28), bpp = Be32(b, 44), bytesPerLine = Be32(b, 48);
  const uint32_t redMask = Be32(b, 56), ncolors = Be32(b, 76);
  if (format != 2 || (bpp != 32 && bpp != 24) || redMask != 0xFF0000) {
    ADD_FAILURE() << "xwd format " << format << " bpp " << bpp << " red mask " << redMask;
    return false;
  }
  const size_t data = size_t(headerSize) + size_t(ncolors) * 12;
  if (b.size() < data + size_t(bytesPerLine) * height) {
    ADD_FAILURE() << "xwd file of " << b.size() << " bytes is short";
    return false;
  }
  out->width = width;
  out->height = height;
  out->pixels.resize(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &b[data + size_t(y) * bytesPerLine + size_t(x) * (bpp / 8)];
      if (byteOrder != 0 && bpp == 32) ++p;  // most significant byte first: skip the pad byte
      uint32_t v = byteOrder == 0 ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16)
                                  : (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
      out->pixels[size_t(y) * width + x] = v & 0x00FFFFFFu;
    }
  return true;
}

// Draws a picture into the back surface and blits it to the display.
void DrawAndPresent(uint32_t w, uint32_t h, uint32_t bpp) {
  DirectDraw* dd = nullptr;
  ASSERT_EQ(DirectDrawCreate(&dd), DD_OK);
  DDSurfaceDesc pd;
  pd.dwFlags = DDSD_CAPS;
  pd.ddsCaps = 0x140;
  DirectDrawSurface *primary = nullptr, *back = nullptr;
  ASSERT_EQ(dd->CreateSurface(&pd, &primary), DD_OK);
  DDSurfaceDesc bd;
  bd.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
  bd.dwWidth = w;
  bd.dwHeight = h;
  ASSERT_EQ(dd->CreateSurface(&bd, &back), DD_OK);
  DDSurfaceDesc d;
  ASSERT_EQ(back->Lock(nullptr, &d, 0), DD_OK);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = static_cast<uint8_t*>(d.lpSurface) + size_t(y) * d.lPitch + x * (bpp / 8);
      if (bpp == 32) {
        uint32_t v = (x * 255 / w) << 16 | (y * 255 / h) << 8 | ((x ^ y) & 0xFF);
        std::memcpy(p, &v, 4);
      } else {
        // Full and empty fields only: every conversion to 24 bits agrees on those.
        static const uint16_t kPure[] = {0x0000, 0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0xF81F, 0xFFFF};
        uint16_t v = kPure[((x / 8) + (y / 8)) % 8];
        std::memcpy(p, &v, 2);
      }
    }
  ASSERT_EQ(back->Unlock(nullptr), DD_OK);
  DDBltFx fx;
  fx.dwROP = SRCCOPY;
  ASSERT_EQ(primary->Blt(nullptr, back, nullptr, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
  back->Release();
  primary->Release();
  dd->Release();
}

struct SdlCase {
  const char* name;
  uint32_t bpp;
};

class SdlUnderXvfb : public ::testing::TestWithParam<SdlCase> {};

TEST_P(SdlUnderXvfb, WindowShowsThePresentedFrameAndInputReachesTheSink) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  Xvfb x;
  ASSERT_TRUE(x.Start());
  // The display closes before the server goes, whichever way the test ends.
  struct CloseFirst {
    ~CloseFirst() { CloseDisplay(); }
  } closeFirst;
  ScopedEnv disp("DISPLAY", x.display().c_str());
  ScopedEnv wl("WAYLAND_DISPLAY", nullptr);
  ScopedEnv choice("TAVREL_HMI_DISPLAY", "sdl");
  ScopedEnv snap("TAVREL_HMI_SNAPSHOT", nullptr);
  const uint32_t W = 200, H = 120, bpp = GetParam().bpp;
  CloseDisplay();
  ASSERT_TRUE(SetDisplayMode({W, H, bpp}));
  ASSERT_EQ(OpenDisplay(), PresenterKind::Sdl);
  DrawAndPresent(W, H, bpp);

  Frame presented, shown;
  ASSERT_TRUE(GetPresentedFrame(&presented));
  ASSERT_TRUE(ReadBackOutput(&shown));
  ASSERT_EQ(shown.width, W);
  ASSERT_EQ(shown.height, H);
  EXPECT_EQ(shown.pixels, presented.pixels);

  Rect win;
  ASSERT_TRUE(GetOutputWindowRect(&win));
  ASSERT_EQ(win.right - win.left, int32_t(W));
  if (OnPath("xwd")) {
    TempDataRoot tmp;
    const std::string shot = tmp.path() + "/root.xwd";
    bool same = false;
    // The X server may draw the window a moment after SDL presents it.
    for (int attempt = 0; attempt < 20 && !same; ++attempt) {
      ASSERT_EQ(RunTool({"xwd", "-root", "-silent", "-display", x.display()}, shot.c_str()), 0);
      Frame root;
      ASSERT_TRUE(ReadXwd(shot, &root));
      ASSERT_GE(root.width, uint32_t(win.right));
      ASSERT_GE(root.height, uint32_t(win.bottom));
      same = true;
      for (uint32_t y = 0; y < H && same; ++y)
        for (uint32_t xx = 0; xx < W && same; ++xx)
          same = root.At(uint32_t(win.left) + xx, uint32_t(win.top) + y) == presented.At(xx, y);
      if (!same) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(same) << "the X screenshot differs from the presented frame";
  }

  if (OnPath("xdotool")) {
    std::mutex m;
    std::vector<InputMessage> got;
    SetInputSink([&](const InputMessage& msg) {
      std::lock_guard<std::mutex> lock(m);
      if (msg.message != WM_MOUSEMOVE) got.push_back(msg);
    });
    const std::string px = std::to_string(win.left + 37), py = std::to_string(win.top + 21);
    ASSERT_EQ(RunTool({"xdotool", "mousemove", "--sync", px, py}), 0);
    ASSERT_EQ(RunTool({"xdotool", "click", "1"}), 0);
    ASSERT_EQ(RunTool({"xdotool", "key", "F3"}), 0);
    const auto until = std::chrono::steady_clock::now() + 3s;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(m);
        if (got.size() >= 4 || std::chrono::steady_clock::now() > until) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    SetInputSink(nullptr);
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(got[0].wParam, MK_LBUTTON);
    EXPECT_EQ(PenX(got[0].lParam), 37);
    EXPECT_EQ(PenY(got[0].lParam), 21);
    EXPECT_EQ(got[1].message, WM_LBUTTONUP);
    EXPECT_EQ(got[2].message, WM_KEYDOWN);
    EXPECT_EQ(got[2].wParam, 0x72u);
    EXPECT_EQ(got[3].message, WM_KEYUP);
    EXPECT_EQ(got[3].wParam, 0x72u);
  }
  CloseDisplay();
}

INSTANTIATE_TEST_SUITE_P(Modes, SdlUnderXvfb, ::testing::Values(SdlCase{"rgb32", 32}, SdlCase{"rgb565", 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SdlFallback, AnSdlDisplayThatCannotStartRunsHeadlessWithOneMessage) {
  ScopedEnv disp("DISPLAY", ":139");  // no server there
  ScopedEnv wl("WAYLAND_DISPLAY", nullptr);
  ScopedEnv choice("TAVREL_HMI_DISPLAY", "sdl");
  ScopedEnv driver("SDL_VIDEODRIVER", "x11");
  CloseDisplay();
  TakeEventLog();
  ASSERT_TRUE(SetDisplayMode({32, 16, 16}));
  EXPECT_EQ(OpenDisplay(), PresenterKind::Headless);
  int messages = 0;
  for (const std::u16string& line : TakeEventLog())
    if (Utf16ToUtf8(line).find("SDL could not start") != std::string::npos) ++messages;
  EXPECT_EQ(messages, 1);
  CloseDisplay();
}

}  // namespace
