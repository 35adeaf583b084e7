// The TLS client's handshake against a server whose every byte the input gives: records and
// handshake messages (ServerHello, Certificate, ServerKeyExchange, CertificateRequest,
// ServerHelloDone, ChangeCipherSpec, Finished, alerts) wait in the socket, and the server's end
// then sends nothing more. The input first gives the trusted PEM text (a 2-byte length) and a
// settings byte (bit 0 a name to expect, bit 1 MD5 allowed, bit 2 TLS 1.0 at most).
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "kernel/mail/crypto/yarrow.h"
#include "kernel/mail/tls/tls_client.h"
#include "kernel/mail/tls/tls_context.h"
#include "fuzz_pool.h"
#include "platform/winsock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 65536) return 0;
  fuzz::KernelPool(1 << 23);
  static YarrowState rng;
  static const bool ready = [] {
    plat::WSADATA d;
    if (plat::WSAStartup(0x0202, &d) != 0 || YarrowInit(&rng) != 0) return false;
    const uint8_t seed[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    return YarrowAddSeed(&rng, seed, sizeof seed) == 0;
  }();
  if (!ready) __builtin_trap();
  const uint8_t settings = data[0];
  const size_t caLen = std::min<size_t>(size_t(data[1]) | size_t(data[2]) << 8, size - 3);
  const std::vector<char> ca(data + 3, data + 3 + caLen);
  data += 3 + caLen, size -= 3 + caLen;

  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  int room = 1 << 20;
  ::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  ::setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  if (size && ::write(sv[1], data, size) != static_cast<ssize_t>(size)) __builtin_trap();
  ::shutdown(sv[1], SHUT_WR);  // the server has said all it will say: no read ever waits
  ::fcntl(sv[0], F_SETFL, O_NONBLOCK);
  const uintptr_t before = fuzz::PoolFree();
  TlsContext* c = TlsInit();
  if (!c) __builtin_trap();
  c->socket = sv[0];
  c->prng = &PRNG_DESC_YARROW;
  c->prngState = &rng;
  if (!ca.empty()) TlsSetCaCerts(c, ca.data(), uint32_t(ca.size()));
  if (settings & 1) TlsSetExpectedName(c, "mail.test");
  if (settings & 2) TlsSetAllowMd5(c, 1);
  if (settings & 4) TlsSetVersion(c, TLS_TLS10);
  TlsSetHostName(c, "mail.test");
  if (TlsConnect(c) == 0) {
    uint8_t buf[512];
    uint32_t got = sizeof buf;
    TlsRead(c, buf, &got);
  }
  TlsFree(c);
  if (fuzz::PoolFree() != before) __builtin_trap();  // the context gave the pool back
  ::close(sv[0]);
  ::close(sv[1]);
  return 0;
}
