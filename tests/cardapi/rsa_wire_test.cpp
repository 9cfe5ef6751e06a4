// RSA key generation, the raw key operations and the RSA session keys against a scripted device:
// the exact command words and payloads, what is never sent, and replies a real device would not
// give.
#include <cstring>

#include "cardapi/keys/rsa.h"
#include "rsa_fake_device.h"

namespace {

using namespace rsawire;

// Record of a caller public key: n = ceil(bits/8) bytes of `fill` right-aligned in the 256-byte
// modulus field, with e = 65537. For example, 1500 bits gives n = 188.
RSArefPublicKey public_key(uint32_t bits, uint8_t fill = 0xAB) {
  RSArefPublicKey key;
  std::memset(&key, 0, sizeof key);
  key.bits = bits;
  const size_t n = (bits + 7) / 8;
  std::memset(key.m + 256 - n, fill, n);
  key.e[253] = 0x01;
  key.e[255] = 0x01;
  return key;
}

// Here n is bits/8 rounded down, so 1028 bits fills 128 bytes with h = 64. d stays zero, and the
// halves hold 0x61..0x65.
RSArefPrivateKey private_key(uint32_t bits) {
  RSArefPrivateKey key;
  std::memset(&key, 0, sizeof key);
  key.bits = bits;
  const size_t n = bits / 8, h = (n + 1) / 2;
  std::memset(key.m + 256 - n, 0xAB, n);
  key.e[253] = 0x01;
  key.e[255] = 0x01;
  uint8_t* halves[] = {key.prime[0], key.prime[1], key.pexp[0], key.pexp[1], key.coef};
  for (size_t i = 0; i < 5; ++i) std::memset(halves[i] + 128 - h, int(0x61 + i), h);
  return key;
}

// A field of `width` bytes holding `n` bytes of `fill` right-aligned.
Bytes right(size_t width, size_t n, uint8_t fill) {
  // For example, right(256, 128, 0xAB) is 128 zero bytes followed by 128 bytes of 0xAB.
  Bytes b(width - n, 0);
  b.resize(width, fill);
  return b;
}

TEST_F(RsaWire, GenerationBitCountsAndTheRecordsItFills) {
  struct Case {
    uint32_t bits;
    uint32_t rc;
  } cases[] = {{1016, SDR_RSA_BITS}, {1024, SDR_OK}, {1025, SDR_RSA_BITS},
               {1032, SDR_OK},       {2048, SDR_OK}, {2056, SDR_RSA_BITS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const size_t before = requests();
    RSArefPublicKey pub;
    RSArefPrivateKey priv;
    if (c.rc != SDR_OK) {
      // The size is checked before the records: missing records do not change the answer.
      EXPECT_EQ(SDF_GenerateKeyPair_RSA(session_, c.bits, nullptr, nullptr), c.rc);
      EXPECT_EQ(SDF_GenerateKeyPair_RSA(session_, c.bits, &pub, &priv), c.rc);
      EXPECT_EQ(requests(), before);
      continue;
    }
    ASSERT_EQ(SDF_GenerateKeyPair_RSA(session_, c.bits, &pub, &priv), SDR_OK);
    EXPECT_EQ(last_code(), 0x3010u);
    // The request carries the bit count and the public exponent, each as a big-endian 32-bit word.
    EXPECT_EQ(last_payload(), cat({be32(c.bits), be32(65537)}));
    const size_t n = c.bits / 8, h = (n + 1) / 2;
    EXPECT_EQ(priv.bits, c.bits);
    // The record is filled from the scripted 0x3010 reply: m of 0x11 and halves of 0x21..0x25. d
    // is left zero, and e is the 65537 that was asked for.
    EXPECT_EQ(Bytes(priv.d, priv.d + 256), Bytes(256, 0));
    EXPECT_EQ(Bytes(priv.e + 253, priv.e + 256), Bytes({0x01, 0x00, 0x01}));
    EXPECT_EQ(Bytes(priv.e, priv.e + 253), Bytes(253, 0));
    EXPECT_EQ(Bytes(priv.m, priv.m + 256), right(256, n, 0x11));
    EXPECT_EQ(Bytes(priv.prime[0], priv.prime[0] + 128), right(128, h, 0x21));
    EXPECT_EQ(Bytes(priv.coef, priv.coef + 128), right(128, h, 0x25));
    EXPECT_EQ(pub.bits, c.bits);
    EXPECT_EQ(std::memcmp(pub.m, priv.m, 256), 0);
    EXPECT_EQ(std::memcmp(pub.e, priv.e, 256), 0);
  }
  // A missing private record alone is also refused locally.
  const size_t before = requests();
  RSArefPublicKey pub;
  EXPECT_EQ(SDF_GenerateKeyPair_RSA(session_, 1024, &pub, nullptr), SDR_INARGERR);
  EXPECT_EQ(requests(), before);
}

// The length rule of the four key operations: 128..256 bytes in steps of 8.
TEST_F(RsaWire, InputLengthsAreCheckedBeforeAnythingIsSent) {
  ASSERT_EQ(login(1), SDR_OK);
  const RSArefPublicKey pub = public_key(1024);
  RSArefPrivateKey priv = private_key(1024);
  Bytes in(264, 0x01), out(264);
  unsigned int out_length = 0;
  // op selects the operation: 0 external public, 1 external private, 2 internal public, 3 internal
  // private. Each length tried breaks the rule: 120 is too short, 130 is not a multiple of 8, 264
  // is too long, and 0 is empty.
  auto run = [&](int op, uint32_t length) {
    switch (op) {
      case 0:
        return SDF_ExternalPublicKeyOperation_RSA(session_, const_cast<RSArefPublicKey*>(&pub),
                                                  in.data(), length, out.data(), &out_length);
      case 1:
        return SDF_ExternalPrivateKeyOperation_RSA(session_, &priv, in.data(), length, out.data(),
                                                   &out_length);
      case 2:
        return SDF_InternalPublicKeyOperation_RSA(session_, 1, in.data(), length, out.data(),
                                                  &out_length);
      default:
        return SDF_InternalPrivateKeyOperation_RSA(session_, 1, in.data(), length, out.data(),
                                                   &out_length);
    }
  };
  const size_t before = requests();
  for (int op = 0; op < 4; ++op)
    for (uint32_t length : {120u, 130u, 264u, 0u})
      EXPECT_EQ(run(op, length), SDR_INARGERR) << op << " " << length;
  EXPECT_EQ(requests(), before);
  EXPECT_NE(log().find("PCI_InternalPrivateKeyOperation_RSA The input Length Invalid. inlen = 130, "
                       "ret = 0x01000026."),
            std::string::npos);
  for (uint32_t length : {128u, 256u}) {
    // Internal operations accept any valid length, because the key length is known only to the
    // device. The fake echoes the input, so the output length equals the input length.
    ASSERT_EQ(run(2, length), SDR_OK)
        << length;  // the device's key length is the device's business
    EXPECT_EQ(out_length, length);
  }
  // A missing input, output length or key record is refused like a bad length.
  EXPECT_EQ(SDF_InternalPublicKeyOperation_RSA(session_, 1, nullptr, 128, out.data(), &out_length),
            SDR_INARGERR);
  EXPECT_EQ(SDF_InternalPrivateKeyOperation_RSA(session_, 1, in.data(), 128, out.data(), nullptr),
            SDR_INARGERR);
  EXPECT_EQ(SDF_ExternalPublicKeyOperation_RSA(session_, nullptr, in.data(), 128, out.data(),
                                               &out_length),
            SDR_INARGERR);
  EXPECT_EQ(SDF_ExternalPrivateKeyOperation_RSA(session_, nullptr, in.data(), 128, out.data(),
                                                &out_length),
            SDR_INARGERR);
}

TEST_F(RsaWire, ExternalKeysTravelWithTheCommand) {
  Bytes in(256), out(256, 0xEE);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i + 1);
  unsigned int out_length = 0;
  RSArefPublicKey pub = public_key(1024, 0xAB);
  ASSERT_EQ(
      SDF_ExternalPublicKeyOperation_RSA(session_, &pub, in.data(), 128, out.data(), &out_length),
      SDR_OK);
  EXPECT_EQ(last_code(), 0x3100u);
  // Payload of the external public operation: bits and e, a 256-byte input field with the 128
  // bytes right-aligned, then the 256-byte modulus. The fake returns the input field, and the
  // result comes from its last 128 bytes.
  EXPECT_EQ(last_payload(), cat({be32(1024), be32(65537), Bytes(128, 0), slice(in, 0, 128),
                                 right(256, 128, 0xAB)}));
  EXPECT_EQ(out_length, 128u);
  EXPECT_EQ(slice(out, 0, 128), slice(in, 0, 128));

  RSArefPrivateKey priv = private_key(1024);
  ASSERT_EQ(
      SDF_ExternalPrivateKeyOperation_RSA(session_, &priv, in.data(), 128, out.data(), &out_length),
      SDR_OK);
  EXPECT_EQ(last_code(), 0x3210u);
  // The private form carries no modulus and no d. After bits, e and the input field come five
  // 128-byte halves, each with h = 64 bytes.
  EXPECT_EQ(last_payload(), cat({be32(1024), be32(65537), Bytes(128, 0), slice(in, 0, 128),
                                 right(128, 64, 0x61), right(128, 64, 0x62), right(128, 64, 0x63),
                                 right(128, 64, 0x64), right(128, 64, 0x65)}));

  // Refused before anything is sent.
  const size_t before = requests();
  // The input must match the key length, so 2048 bits with 128 bytes is refused. 1500 bits takes
  // 188 bytes, so a 192-byte input is refused too. 1000 bits is below 1024 and gives SDR_KEYLENERR
  // rather than an argument error.
  RSArefPublicKey pub_2048 = public_key(2048), pub_1500 = public_key(1500),
                  pub_1000 = public_key(1000);
  RSArefPublicKey big_e = public_key(1024);
  // Setting e[252] adds 2^24 to 65537, beyond the 24 bits of the prefix.
  big_e.e[252] = 0x01;  // 2^24 + 65537
  RSArefPrivateKey priv_1028 = private_key(1028), priv_big_e = private_key(1024);
  priv_big_e.e[100] = 0x01;
  struct Case {
    const char* what;
    uint32_t rc;
    uint32_t expected;
  } cases[] = {
      {"2048-bit key, 128-byte input",
       SDF_ExternalPublicKeyOperation_RSA(session_, &pub_2048, in.data(), 128, out.data(),
                                          &out_length),
       SDR_BUILDER_ARG},
      {"1500-bit key, 192-byte input",
       SDF_ExternalPublicKeyOperation_RSA(session_, &pub_1500, in.data(), 192, out.data(),
                                          &out_length),
       SDR_BUILDER_ARG},
      {"1000-bit key",
       SDF_ExternalPublicKeyOperation_RSA(session_, &pub_1000, in.data(), 128, out.data(),
                                          &out_length),
       SDR_KEYLENERR},
      {"public exponent 2^24 + 65537",
       SDF_ExternalPublicKeyOperation_RSA(session_, &big_e, in.data(), 128, out.data(),
                                          &out_length),
       SDR_INARGERR},
      {"1024-bit private key, 256-byte input",
       SDF_ExternalPrivateKeyOperation_RSA(session_, &priv, in.data(), 256, out.data(),
                                           &out_length),
       SDR_INARGERR},
      {"1028-bit private key",
       SDF_ExternalPrivateKeyOperation_RSA(session_, &priv_1028, in.data(), 128, out.data(),
                                           &out_length),
       SDR_KEYLENERR},
      {"private key with a long exponent",
       SDF_ExternalPrivateKeyOperation_RSA(session_, &priv_big_e, in.data(), 128, out.data(),
                                           &out_length),
       SDR_INARGERR},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rc, c.expected) << c.what;
  EXPECT_EQ(requests(), before);
  EXPECT_NE(log().find("PCI_ExternalPublicKeyOperation_RSA The RSA Public key Invalid. bits = "
                       "1000, ret = 0x0100001f."),
            std::string::npos);
  EXPECT_NE(log().find("pci_rsa_private_opr The RSA private key Invalid. ret = 0x0100001f."),
            std::string::npos);
}

TEST_F(RsaWire, InternalOperationsNameTheSigningSlotAndNeedTheRight) {
  Bytes in(256, 0x42), out(256, 0xEE);
  unsigned int out_length = 0;
  ASSERT_EQ(
      SDF_InternalPublicKeyOperation_RSA(session_, 1, in.data(), 256, out.data(), &out_length),
      SDR_OK);
  // The slot sits in the upper 16 bits of the command: slot 1 is the signing key of index 1.
  EXPECT_EQ(last_code(), 0x00013100u);
  // For an internal key, the bits and e prefix becomes 8 zero bytes, and the modulus field is 256
  // zero bytes.
  EXPECT_EQ(last_payload(), cat({Bytes(8, 0), in, Bytes(256, 0)}));

  const size_t before = requests();
  // Without a login the private operation is refused locally, before any request.
  EXPECT_EQ(
      SDF_InternalPrivateKeyOperation_RSA(session_, 1, in.data(), 256, out.data(), &out_length),
      SDR_NO_ACCESS_RIGHT);
  EXPECT_EQ(requests(), before);
  ASSERT_EQ(login(3), SDR_OK);
  ASSERT_EQ(
      SDF_InternalPrivateKeyOperation_RSA(session_, 3, in.data(), 256, out.data(), &out_length),
      SDR_OK);
  // Index 3 maps to slot 2*3 - 1 = 5. The 640 zero bytes stand in for the five 128-byte halves.
  EXPECT_EQ(last_code(), 0x00053210u);
  EXPECT_EQ(last_payload(), cat({Bytes(8, 0), in, Bytes(640, 0)}));
  // The right granted for index 3 does not cover index 1.
  EXPECT_EQ(
      SDF_InternalPrivateKeyOperation_RSA(session_, 1, in.data(), 256, out.data(), &out_length),
      SDR_NO_ACCESS_RIGHT);

  // A slot beyond the code's 16 bits would name another key.
  const size_t before_wide = requests();
  // Index 0x8001 gives slot 2*0x8001 - 1 = 0x10001, which does not fit 16 bits. Index 0 is refused
  // as well.
  EXPECT_EQ(
      SDF_InternalPublicKeyOperation_RSA(session_, 0x8001, in.data(), 256, out.data(), &out_length),
      SDR_BUILDER_ARG);
  EXPECT_EQ(
      SDF_InternalPublicKeyOperation_RSA(session_, 0, in.data(), 256, out.data(), &out_length),
      SDR_BUILDER_ARG);
  EXPECT_EQ(requests(), before_wide);
}

// A stored key longer than the input leaves a result that does not fit the caller's length: it is
// refused, not handed out cut short. A short reply is refused too; the output stays untouched.
TEST_F(RsaWire, ResultsThatDoNotFitAreRefused) {
  ASSERT_EQ(login(1), SDR_OK);
  Bytes in(128, 0x42), out(256, 0xEE);
  unsigned int out_length = 7;
  // A 256-byte result with non-zero leading bytes cannot fit the 128 bytes asked for.
  script([](Script& s) { s.private_result = Bytes(256, 0x5B); });
  EXPECT_EQ(
      SDF_InternalPrivateKeyOperation_RSA(session_, 1, in.data(), 128, out.data(), &out_length),
      SDR_LENGTH_MISMATCH);
  // A 200-byte reply is shorter than the 256-byte result field.
  script([](Script& s) { s.private_result = Bytes(200, 0); });
  EXPECT_EQ(
      SDF_InternalPrivateKeyOperation_RSA(session_, 1, in.data(), 128, out.data(), &out_length),
      SDR_LENGTH_MISMATCH);
  // After either refusal, `out` still holds 0xEE and out_length still holds 7.
  EXPECT_EQ(out, Bytes(256, 0xEE));
  EXPECT_EQ(out_length, 7u);
  // The first 128 bytes are zero, so the result fits. The last 128 bytes are copied, which puts
  // fits[200] at out[72].
  Bytes fits(256, 0);
  fits[200] = 0x77;
  script([&](Script& s) { s.private_result = fits; });
  ASSERT_EQ(
      SDF_InternalPrivateKeyOperation_RSA(session_, 1, in.data(), 128, out.data(), &out_length),
      SDR_OK);
  EXPECT_EQ(slice(out, 0, 128), slice(fits, 128, 128));
}

// No record the library builds takes the plain form (m and d), but the builder still speaks it.
TEST_F(RsaWire, PlainFormRecordsUseTheirOwnCommands) {
  cardapi::RSA_DEVICE_KEY key;
  key.bits = 1024;
  key.e = 65537;
  // Only the last 128 bytes of m and d are set. The payload still shows zeros ahead of them,
  // because only the key's length is carried.
  std::memset(key.m + 128, 0x4D, 128);
  std::memset(key.d + 128, 0x44, 128);
  Bytes in(128, 0x42), out(128);
  uint32_t out_length = 0;
  ASSERT_EQ(cardapi::DEV_client_rsa_process(socket(), cardapi::kRsaPrivateOperation, 0, &key,
                                            in.data(), 128, out.data(), &out_length),
            SDR_OK);
  EXPECT_EQ(last_code(), 0x3200u);
  // The plain private form sends bits, e, the input field, then m and d in 256-byte fields.
  EXPECT_EQ(last_payload(), cat({be32(1024), be32(65537), Bytes(128, 0), in, right(256, 128, 0x4D),
                                 right(256, 128, 0x44)}));
  // Generation in the plain form sends 0x3000, and d is filled from the reply.
  ASSERT_EQ(cardapi::DEV_client_rsa_process(socket(), cardapi::kRsaGenerate, 0, &key, nullptr, 0,
                                            nullptr, nullptr),
            SDR_OK);
  EXPECT_EQ(last_code(), 0x3000u);
  EXPECT_EQ(Bytes(key.d, key.d + 256), Bytes(256, 0xDD));
}

// The padded block of a session key, as it reaches the device: 00 02, 109 non-zero filler bytes,
// 00 and the 16 random bytes the device gave, under the encryption key of the index.
TEST_F(RsaWire, SessionKeysArePaddedUnderTheRightKey) {
  Bytes key(256, 0xEE);
  unsigned int key_length = 0;
  void* handle = nullptr;
  const size_t before = requests();
  // Only 128 bits is accepted as the session key size here. 64 and 256 are refused, as are a
  // missing handle or output buffer, and none of these send anything.
  EXPECT_EQ(SDF_GenerateKeyWithIPK_RSA(session_, 1, 64, key.data(), &key_length, &handle),
            SDR_INARGERR);
  EXPECT_EQ(SDF_GenerateKeyWithIPK_RSA(session_, 1, 256, key.data(), &key_length, &handle),
            SDR_INARGERR);
  EXPECT_EQ(SDF_GenerateKeyWithIPK_RSA(session_, 1, 128, key.data(), &key_length, nullptr),
            SDR_INARGERR);
  EXPECT_EQ(SDF_GenerateKeyWithIPK_RSA(session_, 1, 128, nullptr, &key_length, &handle),
            SDR_INARGERR);
  EXPECT_EQ(requests(), before);

  ASSERT_EQ(SDF_GenerateKeyWithIPK_RSA(session_, 1, 128, key.data(), &key_length, &handle), SDR_OK);
  EXPECT_NE(handle, nullptr);
  // The order of requests is: random bytes, the public key of index 1 (the fake answers 1024
  // bits), then the public operation on slot 2, the encryption key of index 1.
  EXPECT_EQ(codes_since(before), (std::vector<uint32_t>{0x4000, 0xC013, 0x00023100}));
  const Bytes sent = last_payload();
  // 8 zero bytes of prefix plus 128 zero bytes ahead of the block in its 256-byte field give the
  // 136.
  EXPECT_EQ(slice(sent, 0, 136), Bytes(136, 0));  // no key prefix, the block of 128 right-aligned
  const Bytes block = slice(sent, 136, 128);
  EXPECT_EQ(slice(block, 0, 2), Bytes({0x00, 0x02}));
  for (size_t i = 2; i < 111; ++i) EXPECT_NE(block[i], 0) << i;
  EXPECT_EQ(block[111], 0x00);
  // The data is the 16 random bytes the device returned from 0x4000.
  EXPECT_EQ(slice(block, 112, 16), random_pattern(16));
  EXPECT_EQ(key_length, 128u);
  EXPECT_EQ(slice(key, 0, 128), block);  // the scripted device hands its input back

  RSArefPublicKey pub = public_key(1024, 0x3C);
  const size_t before_epk = requests();
  ASSERT_EQ(SDF_GenerateKeyWithEPK_RSA(session_, 128, &pub, key.data(), &key_length, &handle),
            SDR_OK);
  // A caller key is given, so no public key request is needed: random bytes, then the external
  // public operation.
  EXPECT_EQ(codes_since(before_epk), (std::vector<uint32_t>{0x4000, 0x3100}));
  EXPECT_EQ(slice(last_payload(), 0, 8), cat({be32(1024), be32(65537)}));
  // The modulus field follows the 8-byte prefix and the 256-byte input field, so it starts at 264.
  EXPECT_EQ(slice(last_payload(), 264, 256), right(256, 128, 0x3C));

  // Caller keys the commands cannot carry, and a missing one, are refused before anything is sent;
  // a modulus too short for the block fails the padding after the random bytes.
  RSArefPublicKey big = public_key(2056), big_e = public_key(1024), tiny = public_key(200);
  big_e.e[0] = 1;
  const size_t before_refused = requests();
  void* untouched = &key;
  EXPECT_EQ(SDF_GenerateKeyWithEPK_RSA(session_, 128, &big, key.data(), &key_length, &untouched),
            SDR_INARGERR);
  EXPECT_EQ(SDF_GenerateKeyWithEPK_RSA(session_, 128, &big_e, key.data(), &key_length, &untouched),
            SDR_INARGERR);
  EXPECT_EQ(SDF_GenerateKeyWithEPK_RSA(session_, 128, nullptr, key.data(), &key_length, &untouched),
            SDR_INARGERR);
  EXPECT_EQ(requests(), before_refused);
  // The padding fails only after the random bytes were fetched, so 0x4000 is sent, and the handle
  // keeps its old value.
  EXPECT_EQ(SDF_GenerateKeyWithEPK_RSA(session_, 128, &tiny, key.data(), &key_length, &untouched),
            SDR_RSA_PAD);
  EXPECT_EQ(codes_since(before_refused), (std::vector<uint32_t>{0x4000}));
  EXPECT_EQ(untouched, &key);
  EXPECT_NE(log().find("PCI_GenerateKeyWithEPK_RSA [PaddRSAEncData]. padding Session key error. "
                       "ret = 0x01000033."),
            std::string::npos);
}

TEST_F(RsaWire, ImportWithTheEncryptionKeyChecksLengthRightAndPadding) {
  Bytes cipher(128, 0x42);
  void* handle = nullptr;
  // The length check needs the device key's length, so it follows the 0xC013 request. 127 bytes
  // does not match the 128 bytes of a 1024-bit key.
  EXPECT_EQ(SDF_ImportKeyWithISK_RSA(session_, 1, cipher.data(), 127, &handle), SDR_INARGERR);
  EXPECT_EQ(last_code(),
            0xC013u);  // one byte short is found with the key's length, before the right
  EXPECT_NE(log().find("PCI_ImportKeyWithISK_RSA cipher length[127] error. "), std::string::npos);
  // With a valid length, the missing login is the next refusal.
  EXPECT_EQ(SDF_ImportKeyWithISK_RSA(session_, 1, cipher.data(), 128, &handle),
            SDR_NO_ACCESS_RIGHT);
  EXPECT_EQ(SDF_ImportKeyWithISK_RSA(session_, 1, cipher.data(), 128, nullptr), SDR_INARGERR);
  ASSERT_EQ(login(1), SDR_OK);

  // Builds 00, type, 0x5C filler, a zero and `data_length` bytes of 0x77 in 128 bytes. For 24
  // bytes of data, the filler is 128 - 24 - 1 - 2 = 101 bytes.
  auto padded = [](size_t data_length, uint8_t type) {
    Bytes b = {0x00, type};
    b.resize(128 - data_length - 1, 0x5C);
    b.push_back(0x00);
    b.resize(128, 0x77);
    return cat({Bytes(128, 0), b});  // right-aligned in the 256-byte result field
  };
  struct Case {
    const char* what;
    Bytes block;
    uint32_t rc;
  } cases[] = {
      {"24 bytes of data", padded(24, 0x02), SDR_KEYLENERR},
      {"block type 1", padded(16, 0x01), SDR_RSA_UNPAD},
      {"16 bytes of data", padded(16, 0x02), SDR_OK},
  };
  for (const Case& c : cases) {
    script([&](Script& s) { s.private_result = c.block; });
    handle = nullptr;
    EXPECT_EQ(SDF_ImportKeyWithISK_RSA(session_, 1, cipher.data(), 128, &handle), c.rc) << c.what;
    // A handle is handed out only on success.
    EXPECT_EQ(handle != nullptr, c.rc == SDR_OK) << c.what;
    EXPECT_EQ(last_code(), 0x00023210u) << c.what;  // the encryption slot of index 1
  }
  EXPECT_NE(log().find("rsa decrypt sessoin key length[24] error. "), std::string::npos);
}

// The library asks for no right here (the device applies its own rule); the block is passed on
// whole, so the caller's key must have the device key's length.
TEST_F(RsaWire, EnvelopeExchangeDecryptsThenEncryptsTheWholeBlock) {
  Bytes in(128, 0x42), out(256, 0xEE);
  unsigned int out_length = 0;
  RSArefPublicKey pub = public_key(1024, 0x3C), other = public_key(2048);
  const size_t before = requests();
  ASSERT_EQ(SDF_ExchangeDigitEnvelopeBaseOnRSA(session_, 1, &pub, in.data(), 128, out.data(),
                                               &out_length),
            SDR_OK);
  // The sequence is: the device key's length, a decrypt with slot 2, then an encrypt under the
  // caller key. Decrypting with slot 2 succeeds without a login.
  EXPECT_EQ(codes_since(before), (std::vector<uint32_t>{0xC013, 0x00023210, 0x3100}));
  // The fake echoes its input, so the decrypted block equals `in`. The whole 128-byte block,
  // padding included, is re-encrypted.
  EXPECT_EQ(slice(last_payload(), 136, 128), in);
  EXPECT_EQ(out_length, 128u);
  // A 2048-bit caller key cannot take the 128-byte block.
  EXPECT_EQ(SDF_ExchangeDigitEnvelopeBaseOnRSA(session_, 1, &other, in.data(), 128, out.data(),
                                               &out_length),
            SDR_BUILDER_ARG);
  // A 127-byte envelope fails the length check against the device key, as in the import.
  EXPECT_EQ(SDF_ExchangeDigitEnvelopeBaseOnRSA(session_, 1, &pub, in.data(), 127, out.data(),
                                               &out_length),
            SDR_INARGERR);
  EXPECT_NE(log().find("cipher length[127] error. "), std::string::npos);
  EXPECT_EQ(SDF_ExchangeDigitEnvelopeBaseOnRSA(session_, 1, nullptr, in.data(), 128, out.data(),
                                               &out_length),
            SDR_INARGERR);
}

}  // namespace
