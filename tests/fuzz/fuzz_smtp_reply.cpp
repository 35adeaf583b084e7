// The SMTP reply reader (SmtpSendCmd with the EHLO line callback) over server bytes that
// arrive through a socket and then end.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "kernel/mail/smtp.h"
#include "platform/winsock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One socket buffer's worth: the reader takes 15 reads of 511 bytes at most anyway.
  if (size > 8192) return 0;
  static const bool started = [] {
    plat::WSADATA d;
    return plat::WSAStartup(0x0202, &d) == 0;
  }();
  if (!started) return 0;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  if (size && ::write(sv[1], data, size) != static_cast<ssize_t>(size)) __builtin_trap();
  ::close(sv[1]);  // the server has said all it will say: no read ever waits
  ::fcntl(sv[0], F_SETFL, O_NONBLOCK);
  mail::SmtpConn conn;
  std::memset(&conn, 0, sizeof conn);
  conn.socket = sv[0];
  int code = -1;
  const int rc = mail::SmtpSendCmd(&conn, nullptr, &code, mail::ParseEhloReply);
  if (rc == 0 && (code < 0 || code > 999)) __builtin_trap();  // a code is three digits
  ::close(sv[0]);
  return 0;
}
