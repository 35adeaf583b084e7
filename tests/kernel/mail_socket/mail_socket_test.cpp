// The mail client's socket layer over real loopback connections (127.0.0.1 only).
#include "kernel/mail/mail_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/accept_queue.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/time.h"
#include "platform/winsock.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kLoopback = 0x7F000001;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A TCP socket of the test on 127.0.0.1, bound to a free port; listening when asked.
struct PeerSocket {
  int fd = -1;
  uint16_t port = 0;
  explicit PeerSocket(int backlog) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port = ntohs(a.sin_port);
    if (backlog >= 0) {
      EXPECT_EQ(::listen(fd, backlog), 0);
    }
  }
  ~PeerSocket() { ::close(fd); }
  int Accept() const { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

// Opens the mail socket and connects it to the peer; closes it at the end.
struct MailConnection {
  int32_t socket = 0;
  explicit MailConnection(uint16_t port) {
    EXPECT_GT(mail::SockOpen(), 0);
    socket = mail::ConnectWithTimeout(kLoopback, port);
  }
  ~MailConnection() { mail::SockCloseIfOpen(mail::MailSocket()); }
};

struct VirtualClock {
  VirtualClock() { plat::UseVirtualClock(true, 1000); }
  ~VirtualClock() { plat::UseVirtualClock(false); }
};

// Winsock is left as it was found: every start had its clean-up.
void ExpectWinsockEnded() {
  EXPECT_EQ(plat::WSACleanup(), plat::SOCKET_ERROR);
  EXPECT_EQ(plat::WSAGetLastError(), plat::WSANOTINITIALISED);
}

struct LookupLog {
  std::vector<std::string> names;
};

plat::HostLookup AnswerTestNames(const char* name, plat::HostAnswer* answer, void* context) {
  static_cast<LookupLog*>(context)->names.push_back(name);
  const std::string n = name;
  if (n == "v6only.test") {
    answer->family = plat::WS_AF_INET6;
    answer->addresses = {std::vector<uint8_t>(16, 0)};
    answer->addresses[0][15] = 1;
    return plat::HostLookup::Answered;
  }
  if (n == "two.test") {
    answer->addresses = {{10, 1, 2, 3}, {10, 9, 9, 9}};
    return plat::HostLookup::Answered;
  }
  if (n == "missing.test") return plat::HostLookup::NotFound;
  return plat::HostLookup::Host;
}

TEST(MailSocket, ResolvesAddressesAndNames) {
  LookupLog log;
  plat::SetHostLookupHook(AnswerTestNames, &log);
  plat::WSADATA data;
  ASSERT_EQ(plat::WSAStartup(0x0202, &data), 0);
  const std::u16string wide = u"192.168.10.25";
  const struct {
    std::string text;
    uint32_t length;  // bytes given; the text may go on
    uint32_t mode;
    uint32_t address;
    const char* lookedUp;  // the name the look-up got, or none
  } cases[] = {
      {"192.168.10.25", 13, mail::kTextMode8Bit, 0xC0A80A19, nullptr},
      {std::string(reinterpret_cast<const char*>(wide.data()), 26), 26, mail::kTextMode16Bit, 0xC0A80A19, nullptr},
      {"10.0.0.1xyz", 8, mail::kTextMode8Bit, 0x0A000001, nullptr},
      {"0.0.0.0", 7, mail::kTextMode8Bit, 0, nullptr},
      {"1.2.3", 5, mail::kTextMode8Bit, 0, nullptr},
      {"1.2.3.256", 9, mail::kTextMode8Bit, 0, nullptr},
      {"1.2.3.4294967297", 16, mail::kTextMode8Bit, 0, nullptr},
      {"1.2.3.", 6, mail::kTextMode8Bit, 0, nullptr},
      {"1.2.3.4.5", 9, mail::kTextMode8Bit, 0, nullptr},
      {"", 0, mail::kTextMode8Bit, 0, nullptr},
      {"localhost", 9, 2, 0, nullptr},  // unknown text mode: an empty text
      {"localhost", 9, mail::kTextMode8Bit, kLoopback, "localhost"},
      {"v6only.test", 11, mail::kTextMode8Bit, 0, "v6only.test"},
      {"two.test", 8, mail::kTextMode8Bit, 0x0A010203, "two.test"},
      {"missing.test", 12, mail::kTextMode8Bit, 0, "missing.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    log.names.clear();
    EXPECT_EQ(mail::ResolveHostAddr(c.text.data(), c.length, c.mode), c.address);
    if (c.lookedUp) {
      EXPECT_EQ(log.names, std::vector<std::string>{c.lookedUp});
    } else {
      EXPECT_TRUE(log.names.empty());
    }
  }
  EXPECT_EQ(mail::LookupHostAddr("two.test"), 0x0A010203u);
  plat::SetHostLookupHook(nullptr, nullptr);
  EXPECT_EQ(plat::WSACleanup(), 0);
  ExpectWinsockEnded();
}

TEST(MailSocket, ConnectsSendsAndReceivesUntilThePeerCloses) {
  PeerSocket listener(4);
  {
    MailConnection mailConn(listener.port);
    ASSERT_GT(mailConn.socket, 0);
    EXPECT_EQ(mailConn.socket, mail::MailSocket());
    const plat::SOCKADDR_IN& server = mail::ServerAddress();
    EXPECT_EQ(server.sin_family, plat::WS_AF_INET);
    EXPECT_EQ(server.sin_port, htons(listener.port));
    EXPECT_EQ(server.sin_addr, htonl(kLoopback));

    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    const std::string greeting = "220 ready\r\n";
    ASSERT_EQ(::send(peer, greeting.data(), greeting.size(), 0), static_cast<ssize_t>(greeting.size()));
    char buffer[512];
    const int32_t got = mail::SockRecv(mailConn.socket, buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(buffer, got), greeting);

    const std::string ehlo = "EHLO [127.0.0.1]\r\n";
    EXPECT_EQ(mail::SockSendAll(mailConn.socket, ehlo.data(), static_cast<int32_t>(ehlo.size())),
              static_cast<int32_t>(ehlo.size()));
    std::string arrived(ehlo.size(), '\0');
    EXPECT_EQ(::recv(peer, arrived.data(), arrived.size(), MSG_WAITALL), static_cast<ssize_t>(ehlo.size()));
    EXPECT_EQ(arrived, ehlo);

    // The peer closes while the receive polls: -1 as soon as the close arrives.
    std::thread closer([peer] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::close(peer);
    });
    const auto start = Clock::now();
    EXPECT_EQ(mail::SockRecv(mailConn.socket, buffer, sizeof buffer), -1);
    EXPECT_LT(MsSince(start), 3000);
    closer.join();

    EXPECT_EQ(mail::SockClose(mailConn.socket), 1);
    EXPECT_EQ(mail::MailSocket(), 0);  // the closed handle is not kept
  }
  ExpectWinsockEnded();
}

TEST(MailSocket, SilentPeerTimesOutAfter601Waits) {
  PeerSocket listener(4);
  {
    MailConnection mailConn(listener.port);
    ASSERT_GT(mailConn.socket, 0);
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    VirtualClock clock;
    char buffer[64];
    EXPECT_EQ(mail::SockRecv(mailConn.socket, buffer, sizeof buffer), 0);
    EXPECT_EQ(plat::GetTickCount(), 1000u + 601 * 20);
    ::close(peer);
  }
  ExpectWinsockEnded();
}

TEST(MailSocket, RefusedConnectFailsAtOnce) {
  PeerSocket bound(-1);  // bound, not listening: the connect is refused
  {
    const auto start = Clock::now();
    MailConnection mailConn(bound.port);
    EXPECT_EQ(mailConn.socket, 0);
    EXPECT_LT(MsSince(start), 3000);
  }
  ExpectWinsockEnded();
}

TEST(MailSocket, ServerThatNeverAcceptsTimesOutAfterSixSeconds) {
  PeerSocket listener(0);
  {
    // Fill the accept queue; later handshakes get no answer while it stays full.
    const tsupport::AcceptQueueFillers fillers(listener.port);
    const auto start = Clock::now();
    MailConnection mailConn(listener.port);
    EXPECT_EQ(mailConn.socket, 0);
    EXPECT_GE(MsSince(start), 5900);
  }
  ExpectWinsockEnded();
}

TEST(MailSocket, SendAllDeliversEightMiBToASlowReader) {
  PeerSocket listener(4);
  std::vector<char> data(8u << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 2654435761u >> 13);
  {
    MailConnection mailConn(listener.port);
    ASSERT_GT(mailConn.socket, 0);
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    std::vector<char> arrived;
    std::thread reader([peer, &arrived] {
      char chunk[32768];
      for (;;) {
        const ssize_t n = ::recv(peer, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        arrived.insert(arrived.end(), chunk, chunk + n);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
    EXPECT_EQ(mail::SockSendAll(mailConn.socket, data.data(), static_cast<int32_t>(data.size())),
              static_cast<int32_t>(data.size()));
    mail::SockClose(mailConn.socket);
    reader.join();
    ::close(peer);
    EXPECT_TRUE(arrived == data) << arrived.size() << " bytes arrived";
  }
  ExpectWinsockEnded();
}

TEST(MailSocket, SendToAClosedPeerFailsAndTheProcessLives) {
  PeerSocket listener(4);
  {
    MailConnection mailConn(listener.port);
    ASSERT_GT(mailConn.socket, 0);
    ::close(listener.Accept());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<char> data(8u << 20, 'x');
    EXPECT_EQ(mail::SockSendAll(mailConn.socket, data.data(), static_cast<int32_t>(data.size())), 0);
    // The receive side sees the end of the connection too.
    char buffer[16];
    EXPECT_EQ(mail::SockRecv(mailConn.socket, buffer, sizeof buffer), -1);
  }
  ExpectWinsockEnded();
}

}  // namespace
