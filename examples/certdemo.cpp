// certkit from an application's side: import a root, the device's own and trusted certificates,
// list them, and sign data with the device key in the three forms, verifying each.
//
//   certdemo ROOT.cert SELF.cert [TRUSTED.cert ...]
#include <cstdio>
#include <cstring>
#include <string>

#include "certkit/include/certkit.h"
#include "examples/hex.h"

namespace {

// Prints the failed call with its code in hex and returns false for any nonzero code, so each step
// can end main with return 1.
bool check(const char* what, uint32_t rc) {
  if (rc == 0) return true;
  std::printf("%s failed: 0x%08x\n", what, rc);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: certdemo ROOT.cert SELF.cert [TRUSTED.cert ...]\n");
    return 2;
  }
  void* dev = nullptr;
  // dev is an opaque handle that every later call takes and CloseDevice releases.
  if (!check("OpenDevice", OpenDevice(&dev))) return 1;

  if (!check("ImportRootCert", ImportRootCert(dev, argv[1])) ||
      !check("ImportSelfCert", ImportSelfCert(dev, argv[2])))
    return 1;
  // The device lists its own certificate as trusted, so that its signatures verify here too.
  for (int i = 2; i < argc; ++i)
    if (!check("ImportTrustedCert", ImportTrustedCert(dev, argv[i]))) return 1;
  std::printf("imported the root, the device certificate and %d trusted certificate(s)\n", argc - 2);

  const unsigned char data[] = "transfer 100.00 to account 6222 0210 0112 3456";
  // sizeof counts the terminating zero: 47 minus 1 signs just the 46 text characters.
  const uint32_t length = sizeof data - 1;
  unsigned char ctr[CERTKIT_COUNTER_SIZE], serial[CERTKIT_SERIAL_SIZE], sig[CERTKIT_SIGNATURE_SIZE];
  if (!check("GenerateSignatureWithDevicePrivateKey",
             GenerateSignatureWithDevicePrivateKey(dev, 0, data, length, ctr, serial, sig)))
    return 1;
  // Prints 4 counter bytes, 6 serial bytes and the signature's two 32-byte halves as r and s.
  std::printf("signed \"%s\"\n  counter %s signer %s\n  r %s\n  s %s\n", data, hex(ctr, 4).c_str(),
              hex(serial, 6).c_str(), hex(sig, 32).c_str(), hex(sig + 32, 32).c_str());
  if (!check("VerifySignatureWithTrustedCert",
             VerifySignatureWithTrustedCert(dev, 0, data, length, ctr, serial, sig)))
    return 1;
  std::printf("  verified against the trusted certificate of the signer\n");
  unsigned char altered[sizeof data];
  std::memcpy(altered, data, sizeof data);
  // Index 9 is the first digit, so the text reads "transfer 900.00 ..." under the old signature;
  // the answer is printed, not checked, and a nonzero code shows the change was caught.
  altered[9] = '9';
  std::printf("  altered data: verification answers 0x%08x\n",
              VerifySignatureWithTrustedCert(dev, 0, altered, length, ctr, serial, sig));

  // Zeroed so the text stays terminated; the signing call writes the string form here and the
  // verify call reads it back as is.
  char text[2 * 64 + CERTKIT_SIGNATURE_TEXT_CHARS + 1] = {};
  const char hex_data[] = "48656c6c6f2c20776f726c6421";  // "Hello, world!"
  if (!check("GenerateSignatureWithDevicePrivateKey_String",
             GenerateSignatureWithDevicePrivateKey_String(dev, 1, hex_data, text)) ||
      !check("VerifySignatureWithTrustedCert_String", VerifySignatureWithTrustedCert_String(dev, 1, text)))
    return 1;
  // %.40s prints at most the first 40 characters.
  std::printf("text form, verified: %.40s...\n", text);

  char b64[CERTKIT_SIGNATURE_BASE64_CHARS + 1] = {};
  // Starts as the buffer's capacity, CERTKIT_SIGNATURE_BASE64_CHARS plus the terminating zero.
  uint32_t size = sizeof b64;
  if (!check("Platform_CalculateSignature", Platform_CalculateSignature(dev, 0, data, length, b64, &size)) ||
      !check("Platform_VerifySignature", Platform_VerifySignature(dev, 0, data, length, b64)))
    return 1;
  std::printf("Base64 form, verified: %s\n", b64);

  // static keeps this table of CERTKIT_MAX_TRUSTED entries off the stack.
  static unsigned char certs[CERTKIT_MAX_TRUSTED * CERTKIT_LISTED_CERT_SIZE];
  uint32_t count = 0, counter = 0;
  if (!check("GetAllCert", GetAllCert(dev, certs, &count, &counter))) return 1;
  // The counter's 4 bytes print in memory order, so the byte order shown is the host's.
  std::printf("listed: %u certificate(s), the device's own first; signature counter bytes %s\n", count,
              hex(reinterpret_cast<const unsigned char*>(&counter), 4).c_str());
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* c = certs + i * CERTKIT_LISTED_CERT_SIZE;
    // Prints bytes 7 to 12 of each entry as its serial and bytes 1 to 6 as its issuer.
    std::printf("  serial %s issued by %s\n", hex(c + 7, 6).c_str(), hex(c + 1, 6).c_str());
  }

  CloseDevice(dev);
  return 0;
}
