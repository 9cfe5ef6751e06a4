// The device's block cipher commands through its command table: the real ciphers match OpenSSL on
// the same key, IV and data up to the largest single command, a stored key and the same key in the
// payload give the same reply, the SM1 keystream serves the library's two steps, and SM7's framed
// command is parsed, checked and answered in a frame the library accepts.
#include <gtest/gtest.h>

#include <optional>

#include "devsim/firmware/command.h"
#include "frame/bytes.h"
#include "frame/frame.h"
#include "tests/devsim/cipher_openssl.h"

namespace {

using namespace firmware;
using ciphertest::Bytes;
using ciphertest::from_hex;
using ciphertest::pattern;

Reply run(DeviceState& state, uint32_t code, const Bytes& payload) {
  return execute(state, Command{code, payload.data(), payload.size()});
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes slice(const Bytes& b, size_t at, size_t n) {
  return Bytes(b.begin() + at, b.begin() + at + n);
}

Bytes xored(const Bytes& a, const Bytes& b) {
  Bytes out(a);
  for (size_t i = 0; i < out.size(); ++i) out[i] ^= b[i];
  return out;
}

// Key field, IV field (one block), data; what the library's builders send.
Bytes block_payload(const Bytes& key, const Bytes& iv, const Bytes& data) {
  return concat({key, iv, data});
}

class FwCipherCommands : public ::testing::Test {
 protected:
  void SetUp() override { state.symmetric_keys[3].key = secret_from(key.data(), key.size()); }

  // Runs a command and returns the data area of its reply; fails the test on a status.
  Bytes data_of(uint32_t code, const Bytes& key_field, const Bytes& iv, const Bytes& data) {
    const Reply r = run(state, code, block_payload(key_field, iv, data));
    EXPECT_EQ(r.status, frame::kStatusOk) << std::hex << code;
    if (r.payload.size() != 16 + iv.size() + data.size()) return {};
    return slice(r.payload, 16 + iv.size(), data.size());
  }

  DeviceState state;
  const Bytes key = pattern(16, 1);
  const Bytes other_key = pattern(16, 2);
};

// Every real cipher step against OpenSSL, with the key in the payload and as stored key 3, at two
// blocks and at the largest data a frame carries (2000 bytes of SM4, 2008 of DES/3DES).
TEST_F(FwCipherCommands, RealCiphersMatchOpenSsl) {
  const Bytes des_key = slice(key, 0, 8);
  const Bytes ede3_key = concat({key, des_key});  // two-key 3DES is K1, K2, K1
  struct Case {
    uint32_t code;
    const char* openssl;
    const Bytes& judge_key;
    size_t block;
    bool cbc, encrypt;
  } cases[] = {
      {0x9000, "SM4-ECB", key, 16, false, true},
      {0x9100, "SM4-ECB", key, 16, false, false},
      {0x9010, "SM4-CBC", key, 16, true, true},
      {0x9110, "SM4-CBC", key, 16, true, false},
      {0x7000, "DES-ECB", des_key, 8, false, true},
      {0x7010, "DES-ECB", des_key, 8, false, false},
      {0x7001, "DES-CBC", des_key, 8, true, true},
      {0x7011, "DES-CBC", des_key, 8, true, false},
      {0x7100, "DES-EDE3-ECB", ede3_key, 8, false, true},
      {0x7110, "DES-EDE3-ECB", ede3_key, 8, false, false},
      {0x7101, "DES-EDE3-CBC", ede3_key, 8, true, true},
      {0x7111, "DES-EDE3-CBC", ede3_key, 8, true, false},
  };
  for (const auto& c : cases) {
    const Bytes iv = c.cbc ? pattern(c.block, 3) : Bytes(c.block, 0);
    for (size_t size : {2 * c.block, size_t(frame::kMaxPayload) - 16 - c.block}) {
      const Bytes data = pattern(size, uint8_t(size));
      const Bytes expect = ciphertest::openssl_cipher(c.openssl, c.judge_key, c.cbc ? iv : Bytes{},
                                                      data, c.encrypt);
      ASSERT_EQ(expect.size(), size) << c.openssl;
      EXPECT_EQ(data_of(c.code, key, iv, data), expect)
          << std::hex << c.code << " " << std::dec << size;
      EXPECT_EQ(data_of(frame::with_key(c.code, 3), Bytes(16, 0), iv, data), expect)
          << std::hex << c.code << " stored key";
    }
  }
}

TEST_F(FwCipherCommands, Sm4VectorAndReplyLayout) {
  const Bytes k = from_hex("0123456789abcdeffedcba9876543210");
  const Bytes iv = pattern(16, 4);
  const Reply r = run(state, 0x9000, block_payload(k, iv, k));
  ASSERT_EQ(r.status, frame::kStatusOk);
  // The key field comes back zero, the IV as sent, the result where the data stood.
  EXPECT_EQ(r.payload, concat({Bytes(16, 0), iv, from_hex("681edf34d206965e86b3e94f536e4246")}));
}

TEST_F(FwCipherCommands, KeyIndexWithoutAStoredKeyIsRefused) {
  state.symmetric_keys[5].key = secret_from(key.data(), 8);  // not a 16-byte key
  for (uint32_t code : {0x9000u, 0x9110u, 0xA000u, 0x1010u, 0x1111u, 0x7000u, 0x7111u}) {
    const Bytes payload(32 + 16, 0);
    for (uint32_t index : {4u, 5u, 1024u, 1025u, 0xFFFFu})
      EXPECT_EQ(run(state, frame::with_key(code, index), payload).status, frame::kStatusNoSuchKey)
          << std::hex << code << " " << index;
    EXPECT_EQ(run(state, frame::with_key(code, 3), payload).status, frame::kStatusOk)
        << std::hex << code;
  }
}

// No padding: ECB and CBC take whole blocks (16, or 8 for DES/3DES); the keystream any length.
TEST_F(FwCipherCommands, LengthsFollowTheBlockSize) {
  struct Case {
    uint32_t code;
    size_t length;
    uint32_t status;
  } cases[] = {
      {0x9000, 0, frame::kStatusBadParameter},   {0x9000, 31, frame::kStatusBadParameter},
      {0x9000, 32, frame::kStatusOk},            {0x9010, 32 + 8, frame::kStatusBadParameter},
      {0x9110, 32 + 17, frame::kStatusBadParameter}, {0xA000, 32 + 20, frame::kStatusBadParameter},
      {0xA110, 32 + 32, frame::kStatusOk},       {0x1000, 32 + 1, frame::kStatusBadParameter},
      {0x1110, 32 + 48, frame::kStatusOk},       {0x1111, 32 + 5, frame::kStatusOk},
      {0x1111, 31, frame::kStatusBadParameter},  {0x7000, 23, frame::kStatusBadParameter},
      {0x7000, 24 + 16, frame::kStatusOk},       {0x7001, 24 + 12, frame::kStatusBadParameter},
      {0x7100, 24 + 8, frame::kStatusOk},        {0x7111, 24 + 9, frame::kStatusBadParameter},
  };
  for (const auto& c : cases) {
    const Reply r = run(state, c.code, Bytes(c.length, 0x11));
    EXPECT_EQ(r.status, c.status) << std::hex << c.code << " " << std::dec << c.length;
    if (c.status == frame::kStatusOk) {
      EXPECT_EQ(r.payload.size(), c.length);
    }
  }
}

// SM1, SSF33: stand-ins through their commands round-trip, differ from SM4 under the same key and
// give other bytes under another key.
TEST_F(FwCipherCommands, StandInsRoundTripThroughTheirCommands) {
  struct Case {
    uint32_t enc, dec, sm4_enc;
  } cases[] = {{0x1000, 0x1100, 0x9000}, {0x1010, 0x1110, 0x9010},
               {0xA000, 0xA100, 0x9000}, {0xA010, 0xA110, 0x9010}};
  const Bytes iv = pattern(16, 5), data = pattern(160, 6);
  for (const auto& c : cases) {
    const Bytes enc = data_of(c.enc, key, iv, data);
    EXPECT_NE(enc, data);
    EXPECT_EQ(data_of(c.dec, key, iv, enc), data) << std::hex << c.enc;
    EXPECT_EQ(data_of(frame::with_key(c.dec, 3), Bytes(16, 0), iv, enc), data);
    EXPECT_NE(data_of(c.dec, other_key, iv, enc), data);
    EXPECT_NE(data_of(c.enc, other_key, iv, data), enc);
    EXPECT_NE(data_of(c.sm4_enc, key, iv, data), enc);
  }
}

// The library's SM1 keystream steps over the command 0x1111: chunks of 1984 bytes, the next IV the
// last 16 returned bytes; step 23 sends a zero data area and takes the reply as keystream, step 24
// sends the text and XORs the reply with it. The two must agree and step 24 must round-trip.
Bytes library_sm1_keystream(DeviceState& state, uint32_t code, const Bytes& key_field, Bytes iv,
                            const Bytes& text, bool xor_step) {
  Bytes out;
  for (size_t at = 0; at < text.size(); at += 1984) {
    const size_t n = std::min<size_t>(1984, text.size() - at);
    const Bytes sent = xor_step ? slice(text, at, n) : Bytes(n, 0);
    const Reply r = run(state, code, block_payload(key_field, iv, sent));
    EXPECT_EQ(r.status, frame::kStatusOk);
    if (r.payload.size() != 32 + n) return {};
    const Bytes returned = slice(r.payload, 32, n);
    iv = slice(returned, n - 16, 16);
    const Bytes result = xor_step ? xored(returned, sent) : returned;
    out.insert(out.end(), result.begin(), result.end());
  }
  return out;
}

TEST_F(FwCipherCommands, Sm1KeystreamServesBothLibrarySteps) {
  const Bytes iv = pattern(16, 7), plain = pattern(4000, 8);
  const Bytes cipher = library_sm1_keystream(state, 0x1111, key, iv, plain, true);
  ASSERT_EQ(cipher.size(), plain.size());
  EXPECT_NE(cipher, plain);
  EXPECT_EQ(library_sm1_keystream(state, 0x1111, key, iv, cipher, true), plain);
  EXPECT_EQ(
      library_sm1_keystream(state, frame::with_key(0x1111, 3), Bytes(16, 0), iv, cipher, true),
      plain);
  // Step 23: keystream for a zero data area, the same stream that step 24 applied.
  EXPECT_EQ(library_sm1_keystream(state, 0x1111, key, iv, Bytes(4000, 0), false),
            xored(cipher, plain));
  EXPECT_NE(library_sm1_keystream(state, 0x1111, other_key, iv, cipher, true), plain);
  EXPECT_NE(library_sm1_keystream(state, 0x1111, key, pattern(16, 9), cipher, true), plain);
}

// ---- SM7 ----

uint8_t check_byte(const Bytes& b, size_t from, size_t to) {
  uint8_t x = 0;
  for (size_t i = from; i < to; ++i) x ^= b[i];
  return uint8_t(~x);
}

Bytes sm7_crypt_frame(uint8_t step, const Bytes& key, const Bytes& data) {
  const size_t len = data.size() + 16;
  Bytes f = concat({{0x55, 0x80, 0xF8, step, 0, uint8_t(len >> 8), uint8_t(len)}, key, data});
  f.push_back(check_byte(f, 1, f.size()));
  return f;
}

Bytes sm7_keystream_frame(size_t size, const Bytes& iv, const Bytes& key) {
  Bytes f = concat({{0x55, 0x80, 0xF7, uint8_t(size / 8), 0, 0, 24}, iv, key});
  f.push_back(check_byte(f, 1, f.size()));
  return f;
}

// The library's checks of an SM7 reply, in its order; the result, or the library's error code.
struct Sm7Result {
  uint32_t code = 0;
  Bytes result;
};
Sm7Result library_sm7_reply(const Bytes& p) {
  if (p.size() < 7) return {0x100002C, {}};
  if (!(p[0] == 0xFF || p[1] == 0x55)) return {0x1000003, {}};
  if (!(p[2] == 0x90 || p[3] == 0)) return {0x1000004, {}};
  const size_t n = frame::get_be16(p.data() + 4);
  if (p.size() != n + 7) return {0x100002C, {}};
  if (p[6 + n] != check_byte(p, 2, n + 6)) return {0x100000A, {}};
  return {0, slice(p, 6, n)};
}

Bytes sm7(DeviceState& state, const Bytes& frame_bytes) {
  const Reply r = run(state, 0x1777, frame_bytes);
  EXPECT_EQ(r.status, frame::kStatusOk);
  const Sm7Result checked = library_sm7_reply(r.payload);
  EXPECT_EQ(checked.code, 0u);
  return checked.result;
}

TEST_F(FwCipherCommands, Sm7FramedEncryptDecryptAndKeystream) {
  for (size_t size : {16u, 1968u, 2008u}) {
    const Bytes data = pattern(size, 10);
    const Bytes enc = sm7(state, sm7_crypt_frame(0, key, data));
    ASSERT_EQ(enc.size(), size);
    EXPECT_NE(enc, data);
    EXPECT_EQ(sm7(state, sm7_crypt_frame(1, key, enc)), data);
    EXPECT_NE(sm7(state, sm7_crypt_frame(1, other_key, enc)), data);
  }
  // Keystream of length / 8 blocks: OFB of the 8-byte-block stand-in, which its own ECB shows:
  // encrypting IV ‖ K1 ‖ K2 ... block by block gives K1 ‖ K2 ‖ K3 ...
  const Bytes iv = pattern(8, 11);
  const Bytes stream = sm7(state, sm7_keystream_frame(1968, iv, key));
  ASSERT_EQ(stream.size(), 1968u);
  EXPECT_EQ(sm7(state, sm7_crypt_frame(0, key, concat({iv, slice(stream, 0, 1960)}))), stream);
  EXPECT_EQ(sm7(state, sm7_keystream_frame(16, iv, key)), slice(stream, 0, 16));
  EXPECT_NE(sm7(state, sm7_keystream_frame(16, pattern(8, 12), key)), slice(stream, 0, 16));
}

TEST_F(FwCipherCommands, Sm7RefusesBadCheckBytesAndMalformedFrames) {
  const Bytes crypt = sm7_crypt_frame(0, key, pattern(32, 13));
  const Bytes stream = sm7_keystream_frame(32, pattern(8, 14), key);
  for (Bytes f : {crypt, stream}) {
    f.back() ^= 1;
    EXPECT_EQ(run(state, 0x1777, f).status, frame::kStatusBadCheck);
    f.back() ^= 1;
    f[10] ^= 0x40;  // a key byte changed in transit
    EXPECT_EQ(run(state, 0x1777, f).status, frame::kStatusBadCheck);
  }

  // Frames whose check byte is right but whose shape is not; each edit re-seals the check byte.
  auto resealed = [](Bytes f, size_t at, uint8_t value) {
    f[at] = value;
    f.back() = check_byte(f, 1, f.size() - 1);
    return f;
  };
  const Bytes malformed[] = {
      resealed(crypt, 0, 0x54),    // start bytes
      resealed(crypt, 1, 0x81),
      resealed(crypt, 2, 0xF9),    // no such frame kind
      resealed(crypt, 3, 2),       // step neither encrypt nor decrypt
      resealed(crypt, 4, 1),
      resealed(crypt, 6, 47),      // length word not data length + 16
      resealed(stream, 6, 25),
      sm7_crypt_frame(0, key, pattern(12, 15)),   // not whole 8-byte blocks
      sm7_keystream_frame(254 * 8, pattern(8, 14), key),  // keystream longer than a reply carries
      concat({stream, {0}}),       // keystream frame of the wrong size
      Bytes{0x55, 0x80, 0xF8},     // shorter than the head
      Bytes{},
  };
  for (const Bytes& f : malformed)
    EXPECT_EQ(run(state, 0x1777, f).status, frame::kStatusBadParameter) << f.size();
  // A key index in the code: SM7 takes keys only from the frame.
  EXPECT_EQ(run(state, frame::with_key(0x1777, 3), crypt).status, frame::kStatusBadParameter);
}

}  // namespace
