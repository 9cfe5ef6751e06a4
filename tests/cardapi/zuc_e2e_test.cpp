// ZUC end to end: cardapi, the real cardlink and the virtual device against the published 128-EEA3
// and 128-EIA3 test sets, whole and split over several SDF_ZucUpdate calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardapi/core/device.h"
#include "cardapi/core/session_keys.h"
#include "frame/bytes.h"
#include "sdf.h"
#include "sm2_openssl.h"
#include "tests/support/client.h"

namespace {

using sm2test::Bytes;
using sm2test::from_hex;

// IVs of 128-EEA3 and 128-EIA3 from COUNT, BEARER and DIRECTION, as those algorithms form them.
Bytes eea3_iv(uint32_t count, uint8_t bearer, uint8_t direction) {
  Bytes iv(16, 0);
  frame::put_be32(iv.data(), count);
  iv[4] = uint8_t(bearer << 3 | direction << 2);
  std::copy(iv.begin(), iv.begin() + 8, iv.begin() + 8);
  return iv;
}
Bytes eia3_iv(uint32_t count, uint8_t bearer, uint8_t direction) {
  Bytes iv(16, 0);
  frame::put_be32(iv.data(), count);
  iv[4] = uint8_t(bearer << 3);
  std::copy(iv.begin(), iv.begin() + 8, iv.begin() + 8);
  iv[8] ^= uint8_t(direction << 7);
  iv[14] ^= uint8_t(direction << 7);
  return iv;
}

// Whole words of a bit string given in hex.
Bytes words(const std::string& hex, uint32_t bits) {
  Bytes m = from_hex(hex);
  m.resize(4 * ((bits + 31) / 32), 0);
  return m;
}

class ZucE2E : public testsupport::SystemFixture {
 protected:
  void SetUp() override { start(); }
  // A session key holding the given bytes, as the library's key functions make them.
  void* session_key(const Bytes& key) {
    auto session = cardapi::lookup_session(*cardapi::current_device(), session_);
    void* handle = nullptr;
    EXPECT_EQ(cardapi::issue_session_key(*session, key.data(), uint32_t(key.size()), &handle), SDR_OK);
    return handle;
  }
  // One operation whose input is split into pieces (lengths in the mode's unit; every piece but
  // the last a whole number of words); the concatenated output (modes 1, 2) or the last MAC.
  Bytes run(uint32_t alg, void* key, const Bytes& iv, const Bytes& data, const std::vector<uint32_t>& pieces) {
    Bytes all;
    size_t at = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const uint32_t n = pieces[i];
      const size_t word_count = alg == SGD_ZUC_KEYSTREAM ? n : (n + 31) / 32;
      Bytes in = alg == SGD_ZUC_KEYSTREAM ? Bytes(4) : Bytes(data.begin() + long(at), data.begin() + long(at + 4 * word_count));
      at += alg == SGD_ZUC_KEYSTREAM ? 0 : 4 * word_count;
      Bytes out(alg == SGD_ZUC_EIA3 ? 4 : 4 * word_count);
      const uint32_t rc = i == 0 ? SDF_ZucInit(session_, alg, key, (unsigned char*)iv.data(), in.data(), n, out.data())
                                 : SDF_ZucUpdate(session_, in.data(), n, out.data());
      EXPECT_EQ(rc, SDR_OK) << "piece " << i;
      if (alg == SGD_ZUC_EIA3) all = out;
      else all.insert(all.end(), out.begin(), out.end());
    }
    EXPECT_EQ(SDF_ZucFinal(session_), SDR_OK);
    return all;
  }
};

TEST_F(ZucE2E, ConfidentialityMatchesThePublishedSetWholeAndSplit) {
  // 128-EEA3 test set 2 of the implementor's test data: 800 bits.
  const Bytes key = from_hex("e5bd3ea0eb55ade866c6ac58bd54302a");
  const Bytes iv = eea3_iv(0x00056823, 0x18, 1);
  const Bytes plain = words(
      "14a8ef693d678507bbe7270a7f67ff5006c3525b9807e467c4e56000ba338f5d429559036751822246c80d3b38f07f4b"
      "e2d8ff5805f5132229bde93bbbdcaf382bf1ee972fbf9977bada8945847a2a6c9ad34a667554e04d1f7fa2c33241bd8f"
      "01ba220d", 800);
  const Bytes cipher = words(
      "131d43e0dea1be5c5a1bfd971d852cbf712d7b4f57961fea3208afa8bca433f456ad09c7417e58bc69cf8866d1353f74"
      "865e80781d202dfb3ecff7fcbc3b190fe82a204ed0e350fc0f6f2613b2f2bca6df5a473a57a4a00d985ebad880d6f238"
      "64a07b01", 800);
  void* handle = session_key(key);
  EXPECT_EQ(run(SGD_ZUC_EEA3, handle, iv, plain, {800}), cipher);
  EXPECT_EQ(run(SGD_ZUC_EEA3, handle, iv, plain, {256, 32, 512}), cipher);
  EXPECT_EQ(run(SGD_ZUC_EEA3, handle, iv, cipher, {800}), plain);
}

TEST_F(ZucE2E, IntegrityMatchesThePublishedSetWholeAndSplit) {
  // 128-EIA3 test set 3: 577 bits, MAC fae8ff0b.
  const Bytes key = from_hex("c9e6cec4607c72db000aefa88385ab0a");
  const Bytes iv = eia3_iv(0xa94059da, 0x0a, 1);
  const Bytes message = words(
      "983b41d47d780c9e1ad11d7eb70391b1de0b35da2dc62f83e7b78d6306ca0ea07e941b7be91348f9fcb170e2217fecd9"
      "7f9f68adb16e5d7d21e569d280ed775cebde3f4093c5388100000000", 577);
  void* handle = session_key(key);
  EXPECT_EQ(run(SGD_ZUC_EIA3, handle, iv, message, {577}), from_hex("fae8ff0b"));
  EXPECT_EQ(run(SGD_ZUC_EIA3, handle, iv, message, {64, 256, 257}), from_hex("fae8ff0b"));
}

TEST_F(ZucE2E, KeystreamOfADeviceKeyIsTheSameInOneCallOrMany) {
  uint32_t index_word = 1;
  const Bytes iv(16, 0x5A);
  const Bytes whole = run(SGD_ZUC_KEYSTREAM, &index_word, iv, {}, {450});
  ASSERT_EQ(whole.size(), 1800u);
  EXPECT_EQ(run(SGD_ZUC_KEYSTREAM, &index_word, iv, {}, {1, 200, 249}), whole);
  // All-zero key and IV: the published first words 27BEDE74 018082DA.
  EXPECT_EQ(run(SGD_ZUC_KEYSTREAM, session_key(Bytes(16, 0)), Bytes(16, 0), {}, {2}), from_hex("27bede74018082da"));
}

}  // namespace
