// An application built against an installed tree: the headers as <sdf.h> and <certkit.h>, both
// libraries linked. It asks the device for random bytes and hashes them through certkit.
#include <certkit.h>
#include <sdf.h>

#include <cstdio>

int main() {
  void* device = nullptr;
  void* session = nullptr;
  unsigned char random[16];
  if (SDF_OpenDevice(&device) != SDR_OK || SDF_OpenSession(device, &session) != SDR_OK ||
      SDF_GenerateRandom(session, sizeof random, random) != SDR_OK) {
    std::printf("consumer: the device cannot be used\n");
    return 1;
  }
  SDF_CloseSession(session);
  SDF_CloseDevice(device);

  void* store = nullptr;
  unsigned char digest[32];
  uint32_t length = sizeof digest;
  if (OpenDevice(&store) != 0 || CalcHash(store, SGD_SM3, random, sizeof random, digest, &length) != 0 ||
      length != 32) {
    std::printf("consumer: certkit cannot hash\n");
    return 1;
  }
  CloseDevice(store);
  std::printf("consumer OK\n");
  return 0;
}
