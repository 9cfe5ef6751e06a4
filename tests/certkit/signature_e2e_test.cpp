// Signatures with the device key, end to end, in their three forms.
#include <openssl/evp.h>

#include <cstring>

#include "certkit/digest.h"
#include "tests/certkit/certkit_system.h"

namespace certkit_test {
namespace {

// Receives one signature's output: a 4-byte counter, a 6-byte signer serial and a 64-byte
// signature.
struct Signed {
  uint8_t counter[4] = {};
  uint8_t serial[6] = {};
  uint8_t signature[64] = {};
};

// Big-endian: {0, 0, 1, 0} gives 256.
uint32_t counter_value(const uint8_t* counter) {
  return uint32_t(counter[0]) << 24 | uint32_t(counter[1]) << 16 | uint32_t(counter[2]) << 8 |
         counter[3];
}

class SignaturesE2E : public CertkitSystem {
 protected:
  void SetUp() override {
    CertkitSystem::SetUp();
    // Every test starts with root, device and trusted certificates stored.
    provision();
  }
  uint32_t sign(uint32_t order, const std::vector<uint8_t>& data, Signed* out) {
    return GenerateSignatureWithDevicePrivateKey(device_, order, data.data(), uint32_t(data.size()),
                                                 out->counter, out->serial, out->signature);
  }
  uint32_t verify(uint32_t order, const std::vector<uint8_t>& data, const Signed& s) {
    return VerifySignatureWithTrustedCert(device_, order, data.data(), uint32_t(data.size()),
                                          s.counter, s.serial, s.signature);
  }
};

TEST_F(SignaturesE2E, CountersAdvanceAndOrderIsBound) {
  const std::vector<uint8_t> data(1881, 0x5C);  // more than one hash piece
  Signed first, second;
  ASSERT_EQ(sign(0, data, &first), 0u);
  ASSERT_EQ(sign(0, data, &second), 0u);
  EXPECT_EQ(counter_value(first.counter), 1u) << "the first signature on a device carries 1";
  EXPECT_EQ(counter_value(second.counter), 2u);
  EXPECT_EQ(std::memcmp(first.serial, serial_from_hex(kDeviceSerial).data(), 6), 0);
  EXPECT_NE(std::memcmp(first.signature, second.signature, 64), 0);
  // Verification does not reject a counter that has been used before.
  EXPECT_EQ(verify(0, data, first), 0u) << "an older counter still verifies";
  EXPECT_EQ(verify(0, data, second), 0u);

  const uint32_t wrong_order = verify(1, data, first);
  // Bits 8..15 of the code name the stage that failed; the order is part of what is signed.
  EXPECT_EQ(wrong_order & 0xFF00u, CERTKIT_STAGE_VERIFY) << std::hex << wrong_order;
  Signed data_first;
  ASSERT_EQ(sign(1, data, &data_first), 0u);
  EXPECT_EQ(verify(1, data, data_first), 0u);
  EXPECT_EQ(verify(0, data, data_first) & 0xFF00u, CERTKIT_STAGE_VERIFY);

  Signed unknown = first;
  unknown.serial[5] ^= 0xFF;
  // A serial not on the trusted list gives exactly CERTKIT_NOT_LISTED.
  EXPECT_EQ(verify(0, data, unknown), CERTKIT_NOT_LISTED);

  // The listing reports the counter's bytes in file order.
  std::vector<uint8_t> certs;
  uint32_t count = 0;
  uint32_t counter = 0;
  ASSERT_EQ(list(&certs, &count, &counter), 0u);
  const uint8_t expected[4] = {0, 0, 0, 3};
  // Three signatures were made above, so the file holds 00 00 00 03. The uint32_t holds those
  // bytes unconverted, so its numeric value depends on host byte order.
  EXPECT_EQ(std::memcmp(&counter, expected, 4), 0);
}

// The counter is one 32-bit big-endian number: a carry runs through every byte.
TEST_F(SignaturesE2E, CounterCarriesAcrossItsBytes) {
  const std::vector<uint8_t> data = {1, 2, 3};
  const struct {
    std::vector<uint8_t> stored;
    uint32_t next;
  } cases[] = {{{0, 0, 0, 0xFF}, 0x100}, {{0, 0xFF, 0xFF, 0xFF}, 0x1000000}};
  Signed first;
  ASSERT_EQ(sign(0, data, &first), 0u);  // makes the counter file
  for (const auto& c : cases) {
    // Overwrites the counter file directly, behind certkit's back.
    ASSERT_EQ(write_device_file("count", c.stored), 0u);
    Signed s;
    ASSERT_EQ(sign(0, data, &s), 0u);
    EXPECT_EQ(counter_value(s.counter), c.next);
    EXPECT_EQ(verify(0, data, s), 0u);
  }
}

TEST_F(SignaturesE2E, FailedSignatureStillReportsItsSigner) {
  // A "count" file too small for the counter: its write fails after the device certificate was
  // read, so the serial output is already filled while the counter output stays as it was.
  ASSERT_EQ(create_device_file("count", 2), 0u);
  Signed out;
  // The 0xEE fill shows that the counter and signature outputs were left untouched.
  std::memset(out.counter, 0xEE, sizeof(out.counter));
  std::memset(out.signature, 0xEE, sizeof(out.signature));
  // The code combines cardapi's failure word with the write-file stage.
  EXPECT_EQ(sign(0, {1, 2, 3}, &out), 0xFB000003u | CERTKIT_STAGE_WRITE_FILE);
  EXPECT_EQ(std::memcmp(out.serial, serial_from_hex(kDeviceSerial).data(), 6), 0);
  EXPECT_EQ(hex(out.counter, 4), "EEEEEEEE");
  EXPECT_EQ(hex(out.signature, 4), "EEEEEEEE");
}

TEST_F(SignaturesE2E, DigestIsSm3OverTheDevicePreHashCounterAndData) {
  // An independent SM2 implementation accepts the device's signature over counter || data (order
  // 0) and data || counter (order 1) with the device certificate's key and the fixed ID.
  const std::vector<uint8_t> data = {0x00, 0x11, 0x22, 0x33};
  // The key is taken from self.cert's bytes copied into a zeroed record.
  const certkit::PublicKey key = certkit::public_key_of([&] {
    certkit::CertRecord r{};
    const std::vector<uint8_t> bytes = read_bytes(path("self.cert"));
    std::copy(bytes.begin(), bytes.end(), r.begin());
    return r;
  }());
  for (uint32_t order : {0u, 1u}) {
    Signed s;
    ASSERT_EQ(sign(order, data, &s), 0u);
    std::vector<uint8_t> message(s.counter, s.counter + 4);
    // Order 0 puts data after the counter (counter || data); order 1 puts it before (data ||
    // counter).
    message.insert(order == 0 ? message.end() : message.begin(), data.begin(), data.end());
    EXPECT_TRUE(certissue::verify(key, message.data(), message.size(), s.signature)) << order;
  }
}

TEST_F(SignaturesE2E, TextFormVerifiesInAnotherProcess) {
  // Signed here, verified by another process; then the other way round.
  std::vector<char> text(4 + CERTKIT_SIGNATURE_TEXT_CHARS + 1, '#');
  ASSERT_EQ(GenerateSignatureWithDevicePrivateKey_String(device_, 0, "0A1b", text.data()), 0u);
  ASSERT_EQ(std::strlen(text.data()), 4u + CERTKIT_SIGNATURE_TEXT_CHARS);
  // The text output starts with the input hex as given, case preserved.
  EXPECT_EQ(std::string(text.data(), 4), "0A1b");
  EXPECT_EQ(run({PROBE_BINARY, "verify", "0", text.data()}), 0);

  std::string other;
  ASSERT_EQ(run({PROBE_BINARY, "sign", "1", "CAFE"}, &other), 0);
  EXPECT_EQ(VerifySignatureWithTrustedCert_String(device_, 1, other.c_str()), 0u);
  EXPECT_EQ(VerifySignatureWithTrustedCert_String(device_, 0, other.c_str()) & 0xFF00u,
            CERTKIT_STAGE_VERIFY);
  // The two processes shared one counter on the device.
  EXPECT_EQ(other.substr(4, 8), "00000002");
}

TEST_F(SignaturesE2E, TextFormChecksItsText) {
  std::vector<char> out(CERTKIT_SIGNATURE_TEXT_CHARS + 8, '#');
  // Malformed input hex is refused with the same codes Ascii2Hex returns.
  EXPECT_EQ(GenerateSignatureWithDevicePrivateKey_String(device_, 0, "ABC", out.data()),
            CERTKIT_HEX_ODD);
  EXPECT_EQ(GenerateSignatureWithDevicePrivateKey_String(device_, 0, "ZZ", out.data()),
            CERTKIT_HEX_BAD);
  ASSERT_EQ(GenerateSignatureWithDevicePrivateKey_String(device_, 0, "", out.data()), 0u);
  const std::string signed_empty = out.data();
  // Empty data gives exactly the signature fields.
  EXPECT_EQ(signed_empty.size(), size_t(CERTKIT_SIGNATURE_TEXT_CHARS));
  EXPECT_EQ(VerifySignatureWithTrustedCert_String(device_, 0, signed_empty.c_str()), 0u);

  const struct {
    std::string text;
    uint32_t code;
  } cases[] = {
      {signed_empty.substr(1), CERTKIT_HEX_ODD},
      {signed_empty.substr(2), CERTKIT_TEXT_TOO_SHORT},  // the trailing fields do not exist
      {"", CERTKIT_TEXT_TOO_SHORT},
      {"ZZ" + signed_empty, CERTKIT_HEX_BAD},
  };
  for (const auto& c : cases) {
    // An exact-size heap copy, so any read past the terminator falls outside the block.
    std::vector<char> exact(c.text.begin(), c.text.end());
    exact.push_back('\0');
    EXPECT_EQ(VerifySignatureWithTrustedCert_String(device_, 0, exact.data()), c.code) << c.text;
  }
}

TEST_F(SignaturesE2E, Base64FormChecksItsSizes) {
  const uint8_t data[] = {9, 8, 7};
  std::vector<char> text(CERTKIT_SIGNATURE_BASE64_CHARS + 1, '#');
  uint32_t size = 99;
  // size is in and out: 99 is below the 100 characters needed and is refused; 100 is accepted and
  // set to the length written.
  EXPECT_EQ(Platform_CalculateSignature(device_, 0, data, 3, text.data(), &size),
            CERTKIT_BASE64_SIZE);
  size = 100;
  ASSERT_EQ(Platform_CalculateSignature(device_, 0, data, 3, text.data(), &size), 0u);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(text[100], '#') << "no terminator is written";
  text[100] = '\0';
  EXPECT_EQ(Platform_VerifySignature(device_, 0, data, 3, text.data()), 0u);

  // The refused call consumed no counter: this block carries 1.
  uint8_t block[80];
  int length = 0;
  ASSERT_EQ(base64_decode(text.data(), 100, block, &length), 0);
  EXPECT_EQ(counter_value(block), 1u);

  const std::string good(text.data());
  const struct {
    std::string text;
  } refused[] = {
      {good.substr(0, 96)},           // 72 bytes
      {good + "AAAA"},                // 77 bytes
      {good.substr(0, 50) + "*" + good.substr(51)},
      {""},
  };
  // Too few bytes, too many bytes, a character outside the alphabet and empty text all give
  // CERTKIT_BASE64_SIZE.
  for (const auto& r : refused) {
    EXPECT_EQ(Platform_VerifySignature(device_, 0, data, 3, r.text.c_str()), CERTKIT_BASE64_SIZE)
        << r.text;
  }
}

TEST_F(SignaturesE2E, CalcHashDigestsAnyLength) {
  uint8_t digest[32];
  uint32_t length = sizeof(digest);
  const uint8_t abc[] = {'a', 'b', 'c'};
  ASSERT_EQ(CalcHash(device_, 1, abc, 3, digest, &length), 0u);
  EXPECT_EQ(length, 32u);
  // The SM3 digest of "abc".
  EXPECT_EQ(hex(digest, 32), "66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0");

  // Longer than one device update.
  for (size_t size : {size_t(0), size_t(1880), size_t(1881), size_t(5000)}) {
    // One spare byte keeps data() non-null for size 0; it lies past size and is excluded from both
    // digests.
    std::vector<uint8_t> data(size + 1);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    uint8_t expected[32];
    unsigned int expected_length = 0;
    ASSERT_EQ(EVP_Digest(data.data(), size, expected, &expected_length, EVP_sm3(), nullptr), 1);
    // length is in and out, so it is reset to 32 before each call.
    length = 32;
    ASSERT_EQ(CalcHash(device_, 1, data.data(), uint32_t(size), digest, &length), 0u) << size;
    EXPECT_EQ(hex(digest, 32), hex(expected, 32)) << size;
  }
}

TEST_F(SignaturesE2E, SelfTestSignsAndVerifies) {
  std::string output;
  ASSERT_EQ(run({PROBE_BINARY, "selftest"}, &output), 0);
  EXPECT_NE(output.find("OpenDevice Success\n"), std::string::npos) << output;
  // The spelling matches the text that the self-test prints.
  EXPECT_NE(output.find("Singature"), std::string::npos) << output;
  EXPECT_NE(output.find("Verify Success\n"), std::string::npos) << output;
  EXPECT_NE(output.find("returned -1"), std::string::npos) << "reads the console at its end";
}

}  // namespace
}  // namespace certkit_test
