// A second process for the signature tests: signs or verifies the text form, or runs the
// self-test, with the device of CARDAPI_CONFIG.
//   certkit_probe sign ORDER HEXDATA   prints the signature text; exit 0 or 1
//   certkit_probe verify ORDER TEXT    exit 0 when the signature verifies, else 1
//   certkit_probe selftest             runs Test() with standard input at its end
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "certkit/include/certkit.h"

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "selftest") {
    const int c = Test();
    std::printf("\nreturned %d\n", c);
    return 0;
  }
  if (argc != 4) return 2;
  void* device = nullptr;
  uint32_t code = OpenDevice(&device);
  if (code == 0) {
    const uint32_t order = uint32_t(std::strtoul(argv[2], nullptr, 10));
    if (command == "sign") {
      std::vector<char> text(std::strlen(argv[3]) + CERTKIT_SIGNATURE_TEXT_CHARS + 1);
      code = GenerateSignatureWithDevicePrivateKey_String(device, order, argv[3], text.data());
      if (code == 0) std::printf("%s", text.data());
    } else {
      code = VerifySignatureWithTrustedCert_String(device, order, argv[3]);
    }
    CloseDevice(device);
  }
  if (code != 0) std::printf("code %08X", code);
  return code == 0 ? 0 : 1;
}
