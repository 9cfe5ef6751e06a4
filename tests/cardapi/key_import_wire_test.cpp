// Key pair and symmetric key import and export against a scripted device: the index and slot
// words (8 bits on the wire), the exact payloads, what is refused before anything is sent, and
// replies longer or shorter than their fields.
#include <cstring>

#include "cardapi/keys/key_import.h"
#include "frame/protocol.h"
#include "rsa_fake_device.h"

namespace {

using namespace rsawire;

// Returns n bytes that count up from start, wrapping through uint8_t, so pattern(16, 0xA0) is
// A0..AF and pattern(96, 0x01) is 01..60.
Bytes pattern(size_t n, uint8_t start) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(start + i);
  return b;
}

// Indexes 1..255 pass and 0 or anything from 256 up is refused by all three calls alike, without
// sending anything; an accepted index sends exactly one request per call, three in all.
TEST_F(RsaWire, SymmetricKeyIndexesAreRefusedOutsideWhatTheWordCarries) {
  // The key is A0..AF and the companion C0..DF, so a misplaced field in the payload shows up as
  // shifted or wrong bytes.
  Bytes key = pattern(16, 0xA0), companion = pattern(32, 0xC0);
  struct Case {
    uint32_t index;
    uint32_t rc;
  } cases[] = {{0, SDR_KEYINDEX_RANGE},
               {1, SDR_OK},
               {255, SDR_OK},
               {256, SDR_KEYINDEX_RANGE},
               {1024, SDR_KEYINDEX_RANGE},
               {1025, SDR_KEYINDEX_RANGE}};
  // All three calls of a case must return the same code, so import, export and info apply the same
  // index rule.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const size_t before = requests();
    unsigned int code = 0, length = 0;
    Bytes out(32), info_companion(32);
    // Only the low byte (0xA5) of the code 0x1A5 reaches the wire, as the payload check below
    // shows.
    EXPECT_EQ(SDF_ImportKey_Ex(session_, c.index, 0x1A5, key.data(), 16, companion.data()), c.rc);
    EXPECT_EQ(SDF_ExportSymmKey_Ex(session_, c.index, out.data(), &length), c.rc);
    EXPECT_EQ(
        SDF_GetSymmKeyInfo(session_, c.index, &code, out.data(), &length, info_companion.data()),
        c.rc);
    // A refused index must cost no request at all, not just a failed one.
    EXPECT_EQ(requests() - before, c.rc == SDR_OK ? 3u : 0u);
  }
  // The refusal at index 256 must be logged with the index it was given.
  EXPECT_NE(log().find("pci_get_symmkey_info The key index[256] Invalid. ret = 0x01000027."),
            std::string::npos);

  // A 16-byte key: bits 0x80, the code's low byte, key bytes 20..35 and zeros to 51, companion.
  ASSERT_EQ(SDF_ImportKey_Ex(session_, 7, 0x1A5, key.data(), 16, companion.data()), SDR_OK);
  // Key pair imports use this same command code (see the key pair test below).
  EXPECT_EQ(last_code(), 0xC01Bu);
  // The bits word 0x80 is 16 bytes × 8. The second word is 0 here, while key pair imports put 1
  // for RSA and 2 for SM2 in the same place.
  EXPECT_EQ(last_payload(), cat({be32(7), be32(0), be32(0x80), Bytes(7, 0), Bytes{0xA5}, key,
                                 Bytes(16, 0), companion}));
  // Refused arguments below must not send anything, which the count taken here checks.
  const size_t before = requests();
  // 33 bytes is one more than the 32-byte key field holds.
  Bytes long_key(33, 1);
  // A 33-byte key, a null key or a null companion is refused with SDR_INARGERR before a request is
  // built.
  EXPECT_EQ(SDF_ImportKey_Ex(session_, 7, 0, long_key.data(), 33, companion.data()), SDR_INARGERR);
  EXPECT_EQ(SDF_ImportKey_Ex(session_, 7, 0, nullptr, 16, companion.data()), SDR_INARGERR);
  EXPECT_EQ(SDF_ImportKey_Ex(session_, 7, 0, key.data(), 16, nullptr), SDR_INARGERR);
  EXPECT_EQ(requests(), before);
  // The same buffer with length 32 is accepted, because 32 bytes fill the key field exactly.
  ASSERT_EQ(SDF_ImportKey_Ex(session_, 7, 0, long_key.data(), 32, companion.data()), SDR_OK);
  // Bytes 8..11 are the bits word: 32 × 8 = 256.
  EXPECT_EQ(slice(last_payload(), 8, 4), be32(256));
}

// Reads key information and exports a key from the scripted device, and checks how reply lengths
// are clamped or refused.
TEST_F(RsaWire, SymmetricKeyInformationAndExport) {
  unsigned int code = 0, length = 0;
  Bytes key(16), companion(32);
  ASSERT_EQ(SDF_GetSymmKeyInfo(session_, 5, &code, key.data(), &length, companion.data()), SDR_OK);
  EXPECT_EQ(last_code(), 0xC01Cu);
  // The request carries only the index and a zero word.
  EXPECT_EQ(last_payload(), cat({be32(5), be32(0)}));
  // The device answers 0x5A in byte 3 of its word; the call must not pick up the other bytes of
  // that word.
  EXPECT_EQ(code, 0x5Au);  // byte 3 alone
  // The scripted reply holds a 16-byte key of 0x10 and a 32-byte companion of 0xC0.
  EXPECT_EQ(key, Bytes(16, 0x10));
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(companion, Bytes(32, 0xC0));
  // A 51-byte info reply does not match the record the call expects, so the call refuses it with
  // SDR_LENGTH_MISMATCH.
  script([](Script& s) { s.info_length = 51; });
  EXPECT_EQ(SDF_GetSymmKeyInfo(session_, 5, &code, key.data(), &length, companion.data()),
            SDR_LENGTH_MISMATCH);
  // A null code pointer is refused as an argument error.
  EXPECT_EQ(SDF_GetSymmKeyInfo(session_, 5, nullptr, key.data(), &length, companion.data()),
            SDR_INARGERR);

  // The key length is what the device answers, up to the 32 bytes any stored key has; a longer
  // answer writes nothing, since the caller's room is not known.
  Bytes out(64, 0xEE);
  // The device answers a 24-byte key. The call must write exactly 24 bytes and leave byte 24 at
  // 0xEE.
  script([](Script& s) { s.export_length = 24; });
  ASSERT_EQ(SDF_ExportSymmKey_Ex(session_, 5, out.data(), &length), SDR_OK);
  EXPECT_EQ(last_payload(), cat({be32(5), be32(0)}));
  EXPECT_EQ(length, 24u);
  EXPECT_EQ(slice(out, 0, 25), cat({Bytes(24, 0x99), Bytes{0xEE}}));
  // Refill the buffer so the next check can show that nothing was written.
  out.assign(64, 0xEE);
  // 33 bytes exceeds the 32 any stored key has, so the reply is refused.
  script([](Script& s) { s.export_length = 33; });
  EXPECT_EQ(SDF_ExportSymmKey_Ex(session_, 5, out.data(), &length), SDR_LENGTH_MISMATCH);
  // The refused export leaves the whole buffer untouched.
  EXPECT_EQ(out, Bytes(64, 0xEE));
  // The length still holds 24 from the earlier call, so a refused export does not overwrite it.
  EXPECT_EQ(length, 24u);
  // A null length pointer is an argument error.
  EXPECT_EQ(SDF_ExportSymmKey_Ex(session_, 5, out.data(), nullptr), SDR_INARGERR);
}

RSArefPrivateKey rsa_pair(uint32_t bits) {
  RSArefPrivateKey key;
  std::memset(&key, 0, sizeof key);
  key.bits = bits;
  // h rounds up: an odd n such as 129 gives h = 65.
  const size_t n = bits / 8, h = (n + 1) / 2;
  std::memset(key.m + 256 - n, 0xAB, n);
  std::memset(key.d + 256 - n, 0xDD, n);  // d travels nowhere
  // e[253] = 1 and e[255] = 1 make the last three bytes 01 00 01, that is 65537, the value the
  // payload prefix expects.
  key.e[253] = 0x01;
  key.e[255] = 0x01;
  uint8_t* halves[] = {key.prime[0], key.prime[1], key.pexp[0], key.pexp[1], key.coef};
  for (size_t i = 0; i < 5; ++i) std::memset(halves[i] + 128 - h, int(0x61 + i), h);
  return key;
}

// Key pair import for RSA and SM2: which combinations are refused without sending, the slot word
// each index and type gives, and the exact payloads.
TEST_F(RsaWire, KeyPairImportTypesSlotWordsAndPayloads) {
  RSArefPrivateKey rsa = rsa_pair(1024);
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  std::memset(&pub, 0xEE, sizeof pub);  // only the last 32 bytes of each field travel
  std::memset(pub.x + 32, 0x58, 32);
  std::memset(pub.y + 32, 0x59, 32);
  std::memset(&priv, 0xEE, sizeof priv);
  std::memset(priv.K + 32, 0x64, 32);

  // The calls in the table below run while the array is initialised, in order. All of them and the
  // two oversized keys must leave the request count unchanged.
  const size_t before = requests();
  struct Refused {
    const char* what;
    uint32_t rc;
    uint32_t expected;
  } refused[] = {
      {"RSA with an SM2 type",
       SDF_ImportKeyPair_Ex(session_, SGD_RSA, 1, SGD_SM2_1, &rsa, &pub, &priv), SDR_KEYTYPEERR},
      {"SM2 with an RSA type",
       SDF_ImportKeyPair_Ex(session_, SGD_SM2, 1, SGD_RSA_SIGN, &rsa, &pub, &priv), SDR_KEYTYPEERR},
      {"SM1 algorithm",
       SDF_ImportKeyPair_Ex(session_, SGD_SM1_ECB, 1, SGD_RSA_SIGN, &rsa, &pub, &priv),
       SDR_NOT_SUPPORTED},
      {"RSA without its key",
       SDF_ImportKeyPair_Ex(session_, SGD_RSA, 1, SGD_RSA_SIGN, nullptr, &pub, &priv),
       SDR_INARGERR},
      {"SM2 without its public key",
       SDF_ImportKeyPair_Ex(session_, SGD_SM2, 1, SGD_SM2_1, &rsa, nullptr, &priv), SDR_INARGERR},
      {"encryption slot 256 of index 128",
       SDF_ImportKeyPair_Ex(session_, SGD_RSA, 128, SGD_RSA_ENC, &rsa, &pub, &priv),
       SDR_BUILDER_ARG},
      {"SM2 slot 0 of index 0",
       SDF_ImportKeyPair_Ex(session_, SGD_SM2, 0, SGD_SM2_3, &rsa, &pub, &priv), SDR_BUILDER_ARG},
  };
  // Each case reports its description if its code differs.
  for (const Refused& c : refused) EXPECT_EQ(c.rc, c.expected) << c.what;
  // too_big claims 2056 bits (257 bytes), one more than the 256-byte modulus field. big_e makes
  // the last four bytes of e read 0x01010001. Both are refused without sending.
  RSArefPrivateKey too_big = rsa_pair(1024), big_e = rsa_pair(1024);
  too_big.bits = 2056;
  big_e.e[252] = 1;
  EXPECT_EQ(SDF_ImportKeyPair_Ex(session_, SGD_RSA, 1, SGD_RSA_SIGN, &too_big, &pub, &priv),
            SDR_INARGERR);
  EXPECT_EQ(SDF_ImportKeyPair_Ex(session_, SGD_RSA, 1, SGD_RSA_SIGN, &big_e, &pub, &priv),
            SDR_INARGERR);
  EXPECT_EQ(requests(), before);

  // The slot word: the key slot in its last byte.
  struct Slot {
    // word is the expected slot word. Signing types give 2 × index − 1 and the other types give 2
    // × index, so index 128 signing gives 255. In the refused table, index 128 encryption (256)
    // and SM2 index 0 (slot 0) do not fit this word.
    uint32_t alg, index, type, word;
  } slots[] = {{SGD_RSA, 1, SGD_RSA_SIGN, 1},     {SGD_RSA, 1, SGD_RSA_ENC, 2},
               {SGD_RSA, 128, SGD_RSA_SIGN, 255}, {SGD_SM2, 3, SGD_SM2_3, 6},
               {SGD_SM2, 3, SGD_SM2_1, 5},        {SGD_SM2, 127, SGD_SM2_2, 254}};
  for (const Slot& s : slots) {
    ASSERT_EQ(SDF_ImportKeyPair_Ex(session_, s.alg, s.index, s.type, &rsa, &pub, &priv), SDR_OK)
        << s.word;
    EXPECT_EQ(last_code(), 0xC01Bu);
    // The second word tells the key kind: 1 for RSA, 2 for SM2.
    EXPECT_EQ(slice(last_payload(), 0, 8), cat({be32(s.word), be32(s.alg == SGD_RSA ? 1 : 2)}));
  }
  // An RSA import needs only the RSA key; the SM2 pointers may be null.
  ASSERT_EQ(SDF_ImportKeyPair_Ex(session_, SGD_RSA, 1, SGD_RSA_SIGN, &rsa, nullptr, nullptr),
            SDR_OK);
  // bits and e come first, once for the public half and once for the private half. Then comes m,
  // right-aligned in 256 bytes, and the five 128-byte half-size fields. d never appears.
  const Bytes prefix = cat({be32(1024), be32(65537)});
  EXPECT_EQ(last_payload(),
            cat({be32(1), be32(1), prefix, prefix, Bytes(128, 0), Bytes(128, 0xAB), Bytes(64, 0),
                 Bytes(64, 0x61), Bytes(64, 0), Bytes(64, 0x62), Bytes(64, 0), Bytes(64, 0x63),
                 Bytes(64, 0), Bytes(64, 0x64), Bytes(64, 0), Bytes(64, 0x65)}));
  // SM2 index 2 with SGD_SM2_1 gives slot 3. Only the last 32 bytes of x, y and K follow the bits
  // word and a zero word; the leading 0xEE bytes are dropped.
  ASSERT_EQ(SDF_ImportKeyPair_Ex(session_, SGD_SM2, 2, SGD_SM2_1, nullptr, &pub, &priv), SDR_OK);
  EXPECT_EQ(last_payload(), cat({be32(3), be32(2), be32(256), be32(0), Bytes(32, 0x58),
                                 Bytes(32, 0x59), Bytes(32, 0x64)}));
}

// An ECCCipher that carries `c_length` bytes of C (allocated with the room it needs).
struct Cipher {
  // Zero-filled storage of ECCCipher_SIZE(c_length) bytes gives C room for c_length bytes. Each
  // part gets its own fill (x1 0x31, y1 0x32, M 0x33, C counting from 0xC0), so misplaced fields
  // are visible in the payload.
  explicit Cipher(uint32_t c_length) : bytes(ECCCipher_SIZE(c_length), 0) {
    record()->L = c_length;
    std::memset(record()->x, 0xEE, 32);  // not part of x1
    std::memset(record()->x + 32, 0x31, 32);
    std::memset(record()->y + 32, 0x32, 32);
    std::memset(record()->M, 0x33, 32);
    for (uint32_t i = 0; i < c_length; ++i) record()->C[i] = uint8_t(0xC0 + i);
  }
  // The pointer is valid only while bytes is not resized and the Cipher is alive.
  ECCCipher* record() { return reinterpret_cast<ECCCipher*>(bytes.data()); }
  Bytes bytes;
};

// Imports an SM2 pair wrapped under an ECC cipher. The layout is 16 bytes of words, then x1, y1
// and M (32 bytes each, at 16..111), a 16-byte C field at 112, a 96-byte pair field at 128, and
// the import flag as a word at 224.
TEST_F(RsaWire, EnvelopedSm2PairImport) {
  Cipher cipher(16);
  Bytes pair = pattern(96, 0x01);
  ASSERT_EQ(S_ImportEncKeyPair_ECC(session_, 3, SGD_SM1_ECB, cipher.record(), pair.data(), 96, 1),
            SDR_OK);
  // The enveloped import has its own command code.
  EXPECT_EQ(last_code(), 0xC01Eu);
  EXPECT_EQ(last_payload(),
            cat({be32(6), be32(2), be32(256), be32(0), Bytes(32, 0x31), Bytes(32, 0x32),
                 Bytes(32, 0x33), pattern(16, 0xC0), pair, Bytes(3, 0), Bytes{1}}));
  // Shorter strings stand at the start of their fields.
  Cipher short_c(8);
  // Uses an 8-byte C, a 64-byte pair and flag 0.
  ASSERT_EQ(S_ImportEncKeyPair_ECC(session_, 3, SGD_SM1_ECB, short_c.record(), pair.data(), 64, 0),
            SDR_OK);
  // C is left-aligned in its 16-byte field and zero-padded.
  EXPECT_EQ(slice(last_payload(), 112, 16), cat({pattern(8, 0xC0), Bytes(8, 0)}));
  // The 100 bytes cover the 96-byte pair field and the flag word, which is 0 here, so everything
  // after the 64 pair bytes is zero.
  EXPECT_EQ(slice(last_payload(), 128, 100), cat({slice(pair, 0, 64), Bytes(36, 0)}));

  // As above, the table's calls run during initialisation. Every refusal must happen before a
  // request is sent.
  const size_t before = requests();
  Cipher long_c(17);
  Bytes long_pair(97, 1);
  struct Case {
    const char* what;
    uint32_t rc;
    uint32_t expected;
  } cases[] = {
      {"import flag 2",
       S_ImportEncKeyPair_ECC(session_, 3, SGD_SM1_ECB, cipher.record(), pair.data(), 96, 2),
       SDR_BUILDER_ARG},
      {"SM4 key",
       S_ImportEncKeyPair_ECC(session_, 3, SGD_SM4_ECB, cipher.record(), pair.data(), 96, 0),
       SDR_KEYTYPEERR},
      {"C of 17 bytes",
       S_ImportEncKeyPair_ECC(session_, 3, SGD_SM1_ECB, long_c.record(), pair.data(), 96, 0),
       SDR_INARGERR},
      {"pair of 97 bytes",
       S_ImportEncKeyPair_ECC(session_, 3, SGD_SM1_ECB, cipher.record(), long_pair.data(), 97, 0),
       SDR_INARGERR},
      {"no cipher", S_ImportEncKeyPair_ECC(session_, 3, SGD_SM1_ECB, nullptr, pair.data(), 96, 0),
       SDR_INARGERR},
      {"no pair", S_ImportEncKeyPair_ECC(session_, 3, SGD_SM1_ECB, cipher.record(), nullptr, 96, 0),
       SDR_INARGERR},
      {"slot 256 of index 128",
       S_ImportEncKeyPair_ECC(session_, 128, SGD_SM1_ECB, cipher.record(), pair.data(), 96, 0),
       SDR_BUILDER_ARG},
  };
  // Among these, flag values other than 0 and 1, an SM4 key, C over 16 bytes, a pair over 96
  // bytes, null pointers and slot 256 are all refused.
  for (const Case& c : cases) EXPECT_EQ(c.rc, c.expected) << c.what;
  // The builder takes SM2 pairs only.
  EXPECT_EQ(cardapi::DEV_client_import_encrypted_keypair(socket(), frame::kKeyKindRsa, 6,
                                                         *cipher.record(), pair.data(), 96, 0),
            SDR_NOT_SUPPORTED);
  EXPECT_EQ(requests(), before);
  // The refused key type is logged with the value it was given.
  EXPECT_NE(
      log().find(
          "pci_import_encryped_sm2_keypair The SM1 key type [1025] Invalid. ret = 0x0100001e."),
      std::string::npos);
}

}  // namespace
