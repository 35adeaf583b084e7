#pragma once
// An aiosmtpd server on 127.0.0.1 for one client session (tests/kernel/mail/smtp/smtp_peer.py,
// scripted by a JSON scenario) and its report once the session has ended. The including target
// defines DEBIAN_PYTHON, SMTP_PEER, OPENSSL_TOOL and TAVREL_TEST_SOURCE_ROOT.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/file_read.h"

extern char** environ;

namespace tsupport {

// The server's certificates, made once per test program.
inline const std::string& CertDir() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "tavrel-smtp-XXXXXX").string();
    EXPECT_NE(mkdtemp(t.data()), nullptr);
    const std::string cmd = std::string("OPENSSL=") + OPENSSL_TOOL + " bash " + TAVREL_TEST_SOURCE_ROOT +
                            "/tests/kernel/mail/smtp/make_smtp_certs.sh " + t + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return t;
  }();
  return dir;
}

// One aiosmtpd server for one session; its report once it has ended.
class Peer {
 public:
  explicit Peer(nlohmann::json scenario) {
    static int counter = 0;
    const std::string& d = CertDir();
    const std::string stem = d + "/peer-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    portFile_ = stem + ".port";
    reportFile_ = stem + ".json";
    if (!scenario.contains("cert")) scenario["cert"] = d + "/leaf.pem";
    scenario["key"] = d + "/leaf.key";
    scenario["chain"] = d + "/int.pem";
    scenario["chain_file"] = stem + ".chain.pem";
    if (!scenario.contains("timeout")) scenario["timeout"] = 30;
    std::ofstream(stem + ".scenario") << scenario.dump();
    std::vector<std::string> args = {DEBIAN_PYTHON, SMTP_PEER, stem + ".scenario", portFile_, reportFile_};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The server's own log goes to a file beside its report.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, (stem + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    for (int i = 0; i < 1000 && port_ == 0; ++i) {
      const std::string text = ReadFileText(portFile_);
      if (text.rfind("PORT ", 0) == 0)
        port_ = uint16_t(std::stoi(text.substr(5)));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(port_, 0) << "smtp_peer.py did not start";
  }
  ~Peer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  uint16_t port() const { return port_; }
  // The report after the session (the server ends when its client has gone).
  nlohmann::json Report() {
    if (pid_ > 0) {
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    const std::string text = ReadFileText(reportFile_);
    EXPECT_FALSE(text.empty()) << "no report";
    return text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text);
  }

 private:
  std::string portFile_, reportFile_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace tsupport
