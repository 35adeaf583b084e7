#pragma once
// Fills a loopback listener's accept queue with connections that are never accepted, so the
// next connection's handshake gets no answer while they stay.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace tsupport {

class AcceptQueueFillers {
 public:
  explicit AcceptQueueFillers(uint16_t port, int count = 4) {
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fds_.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~AcceptQueueFillers() {
    for (int fd : fds_) ::close(fd);
  }
  AcceptQueueFillers(const AcceptQueueFillers&) = delete;
  AcceptQueueFillers& operator=(const AcceptQueueFillers&) = delete;

 private:
  std::vector<int> fds_;
};

}  // namespace tsupport
