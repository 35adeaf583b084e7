#pragma once
// A private X server for tests (Xvfb on the first free display number from 97) and running
// the X tools (xdotool, xwd) without a shell, and reading what xwd writes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/display.h"
#include "support/file_read.h"

extern char** environ;

namespace tavrel_test {

using namespace std::chrono_literals;

inline bool OnPath(const char* tool) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::string p = std::string(dir) + "/" + tool;
    if (::access(p.c_str(), X_OK) == 0) return true;
  }
  return false;
}

inline pid_t Spawn(const std::vector<std::string>& args, const char* outFile = nullptr) {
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

inline int RunTool(const std::vector<std::string>& args, const char* outFile = nullptr) {
  pid_t pid = Spawn(args, outFile);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A private X server on the first free display number from 97.
class Xvfb {
 public:
  bool Start(const std::string& screen = "1024x768x24") {
    for (int n = 97; n < 140; ++n) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      if (::access(lock.c_str(), F_OK) == 0 || ::access(sock.c_str(), F_OK) == 0) continue;
      display_ = ":" + std::to_string(n);
      pid_ = Spawn({"Xvfb", display_, "-screen", "0", screen, "-nolisten", "tcp"});
      if (pid_ < 0) return false;
      for (int i = 0; i < 100; ++i) {
        // Ours only when the lock names our server: tests running side by side may start
        // servers on the same number, and the loser lingers a moment before it exits.
        if (::access(sock.c_str(), F_OK) == 0) {
          if (LockOwner(lock) == pid_) return true;
          if (LockOwner(lock) > 0) break;
        }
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
  // The pid written in an X lock file (0 when it cannot be read yet).
  static pid_t LockOwner(const std::string& lock) {
    std::FILE* f = std::fopen(lock.c_str(), "r");
    if (!f) return 0;
    long pid = 0;
    if (std::fscanf(f, "%ld", &pid) != 1) pid = 0;
    std::fclose(f);
    return pid_t(pid);
  }

  pid_t pid_ = -1;
  std::string display_;
};

inline uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A window as xwd writes it (ZPixmap, 24 or 32 bits per pixel, 24-bit TrueColor).
inline bool ReadXwd(const std::string& path, plat::Frame* out) {
  const std::vector<uint8_t> b = tsupport::ReadFileBytes(path);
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

}  // namespace tavrel_test
