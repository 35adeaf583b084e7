// The PEM readers over any text, picked by the first byte: DH parameters, RSA, DSA and EC
// private keys, EC parameters, and the certificates of a text that may hold several. Each
// either reads or gives its code; nothing stays taken from the kernel pool.
#include <vector>

#include "kernel/mail/crypto/pem.h"
#include "kernel/mail/crypto/x509.h"
#include "fuzz_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  fuzz::KernelPool(1 << 22);
  const uint8_t mode = data[0];
  const std::vector<char> text(data + 1, data + size);
  const auto n = uint32_t(text.size());
  const uintptr_t before = fuzz::PoolFree();
  switch (mode % 6) {
    case 0: {
      Mpi p, g;
      MpiInit(&p), MpiInit(&g);
      PemReadDhParams(text.data(), n, &p, &g);
      MpiFree(&p), MpiFree(&g);
      break;
    }
    case 1: {
      RsaKey k;
      RsaKeyInit(&k);
      PemReadRsaKey(text.data(), n, &k);
      RsaKeyFree(&k);
      break;
    }
    case 2: {
      DsaKey k;
      DsaKeyInit(&k);
      PemReadDsaKey(text.data(), n, &k);
      DsaKeyFree(&k);
      break;
    }
    case 3: {
      EcGroup g;
      EcGroupInit(&g);
      PemReadEcParams(text.data(), n, &g);
      EcGroupFree(&g);
      break;
    }
    case 4: {
      Mpi d;
      MpiInit(&d);
      PemReadEcKey(text.data(), n, &d);
      MpiFree(&d);
      break;
    }
    default: {
      const char* at = text.data();
      uint32_t left = n, bufSize = 0, der = 0;
      uint8_t* buf = nullptr;
      for (int i = 0; i < 64 && PemReadCert(&at, &left, &buf, &bufSize, &der) == 0; ++i) {
        if (at < text.data() || at > text.data() + n || left > n || der > bufSize) __builtin_trap();
        X509Cert c;
        X509Parse(buf, der, &c);
      }
      FreeMem(buf);
      break;
    }
  }
  if (fuzz::PoolFree() != before) __builtin_trap();  // every pool block went back
  return 0;
}
