// Block ciphers and the MAC against a scripted bridge: the exact command words and payloads, what
// is refused before anything is sent, SM1's chunks and chaining, SM7's framed command and the
// checks of its framed reply, and replies a real device would not give.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "cardapi/symmetric/cipher.h"
#include "frame/bytes.h"
#include "sdf.h"
#include "tests/support/client.h"

namespace {

using testsupport::FakeReply;
using testsupport::reply_frame;
using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
  return b;
}
Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + long(at), b.begin() + long(at + n)); }
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The scripted device's "cipher": every data byte XOR (0x5A + its offset); its keystream depends on
// the IV only. Enough to tell every byte's place and origin apart.
uint8_t transform(uint8_t byte, size_t i) { return uint8_t(byte ^ (0x5A + i)); }
uint8_t keystream(const uint8_t* iv, size_t i, size_t iv_size = 16) {
  return uint8_t(iv[i % iv_size] ^ (i * 7 + 1));
}

// How the scripted device spoils its next replies.
enum Fault { kNone, kShort, kLong, kStatus, kSm7BadMarker, kSm7HalfMarker, kSm7BadStatus,
             kSm7LengthOff, kSm7BadCheck, kSm7FewerBytes };
constexpr uint32_t kDeviceStatus = 0xFB000005;

uint8_t check_byte(const Bytes& b, size_t from, size_t to) {
  uint8_t x = 0;
  for (size_t i = from; i < to; ++i) x ^= b[i];
  return uint8_t(~x);
}

class CipherWire : public testsupport::WireFixture {
 protected:
  void SetUp() override { start([this](uint32_t c, const Bytes& p) { return answer(c, p); }); }

  FakeReply answer(uint32_t code, const Bytes& payload) {
    const Fault f = answered_++ >= fault_from_ ? fault_.load() : kNone;
    if (f == kStatus) return {reply_frame(kDeviceStatus, {})};
    const uint32_t op = code & 0xFFFF;
    if (op == 0x4000) return {reply_frame(0, pattern(frame::get_be32(payload.data()), 0x31))};
    if (op == 0x1777) return sm7_answer(payload, f);
    const size_t offset = (op & 0xF000) == 0x7000 ? 24 : 32;
    Bytes reply(payload.size(), 0);
    std::copy(payload.begin() + 16, payload.begin() + long(offset), reply.begin() + 16);
    for (size_t i = 0; i + offset < payload.size(); ++i)
      reply[offset + i] = op == 0x1111 ? keystream(payload.data() + 16, i) : transform(payload[offset + i], i);
    if (f == kShort) reply.pop_back();
    if (f == kLong) reply.push_back(0);
    return {reply_frame(0, reply)};
  }
  // The framed reply to a framed request: the data transformed, or keystream of blocks × 8 bytes.
  static FakeReply sm7_answer(const Bytes& request, Fault f) {
    Bytes result;
    if (request[2] == 0xF7) {
      for (size_t i = 0; i < size_t(request[3]) * 8; ++i) result.push_back(keystream(request.data() + 7, i, 8));
    } else {
      for (size_t i = 23; i + 1 < request.size(); ++i) result.push_back(transform(request[i], i - 23));
    }
    if (f == kSm7FewerBytes) result.resize(result.size() - 8);
    Bytes reply = {0xFF, 0x55, 0x90, 0x00, uint8_t(result.size() >> 8), uint8_t(result.size())};
    reply = concat(reply, result);
    reply.push_back(check_byte(reply, 2, reply.size()));
    if (f == kSm7BadMarker) reply[0] = reply[1] = 0;
    if (f == kSm7HalfMarker) reply[0] = 0;  // one start byte of the two is enough
    if (f == kSm7BadStatus) reply[2] = 0x6A;
    if (f == kSm7BadCheck) reply.back() ^= 1;
    if (f == kSm7LengthOff) reply.push_back(0);
    return {reply_frame(0, reply)};
  }

  void* import_key(const Bytes& key) {
    void* handle = nullptr;
    EXPECT_EQ(SDF_ImportKey(session_, (unsigned char*)key.data(), uint32_t(key.size()), &handle), SDR_OK);
    return handle;
  }
  uint32_t encrypt(void* key, uint32_t alg, uint8_t* iv, const Bytes& in, Bytes* out) {
    out->assign(in.size() + 16, 0xEE);
    unsigned int n = uint32_t(out->size());
    const uint32_t rc = SDF_Encrypt(session_, key, alg, iv, (unsigned char*)in.data(), uint32_t(in.size()), out->data(), &n);
    if (rc == 0) out->resize(n);
    return rc;
  }
  uint32_t decrypt(void* key, uint32_t alg, uint8_t* iv, const Bytes& in, Bytes* out) {
    out->assign(in.size() + 16, 0xEE);
    unsigned int n = uint32_t(out->size());
    const uint32_t rc = SDF_Decrypt(session_, key, alg, iv, (unsigned char*)in.data(), uint32_t(in.size()), out->data(), &n);
    if (rc == 0) out->resize(n);
    return rc;
  }
  size_t sent() const { return bridge_->requests().size(); }
  Bytes payload(size_t i) const { return bridge_->payloads().at(i); }
  uint32_t code(size_t i) const { return bridge_->requests().at(i); }

  std::atomic<Fault> fault_{kNone};
  std::atomic<int> answered_{0};
  std::atomic<int> fault_from_{0};  // the fault spoils the replies from this request on
  const Bytes key16_ = pattern(16, 0x10);
  const Bytes key8_ = pattern(8, 0x80);
};

Bytes transformed(const Bytes& in) {
  Bytes out(in.size());
  for (size_t i = 0; i < in.size(); ++i) out[i] = transform(in[i], i);
  return out;
}

TEST_F(CipherWire, DeviceKeyIndexTravelsInTheCodeWithAZeroKeyField) {
  uint32_t index = 3;
  const Bytes data = pattern(16, 1);
  Bytes out;
  ASSERT_EQ(encrypt(&index, SGD_SM4_ECB, nullptr, data, &out), SDR_OK);
  EXPECT_EQ(code(0), 0x00039000u);
  EXPECT_EQ(payload(0), concat(Bytes(32, 0), data));
  EXPECT_EQ(out, transformed(data));
  EXPECT_EQ(index, 3u);
}

// Every identifier in both directions with a session key: the command word, the key field, the IV
// field (the caller's IV for CBC and keystream, zeros for ECB), the data and the result.
TEST_F(CipherWire, EachIdentifierSendsItsCommandAndPayload) {
  struct Case {
    uint32_t alg, enc_code, dec_code;
    size_t iv_field;
    bool iv_sent, keystream;
  } cases[] = {
      {SGD_SM4_ECB, 0x9000, 0x9100, 16, false, false},  {SGD_SM4_CBC, 0x9010, 0x9110, 16, true, false},
      {SGD_SSF33_ECB, 0xA000, 0xA100, 16, false, false}, {SGD_SSF33_CBC, 0xA010, 0xA110, 16, true, false},
      {SGD_SM1_ECB, 0x1000, 0x1100, 16, false, false},  {SGD_SM1_CBC, 0x1010, 0x1110, 16, true, false},
      {SGD_SM1_OFB, 0x1111, 0x1111, 16, true, true},    {SGD_SM1_OFB_XOR, 0x1111, 0x1111, 16, true, true},
      {SGD_DES_ECB, 0x7000, 0x7010, 8, false, false},   {SGD_DES_CBC, 0x7001, 0x7011, 8, true, false},
      {SGD_3DES_ECB, 0x7100, 0x7110, 8, false, false},  {SGD_3DES_CBC, 0x7101, 0x7111, 8, true, false},
  };
  const Bytes data = pattern(48, 7);
  for (const Case& c : cases) {
    for (bool enc : {true, false}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.alg << (enc ? " encrypt" : " decrypt"));
      const bool des = c.alg == SGD_DES_ECB || c.alg == SGD_DES_CBC;
      void* key = import_key(des ? key8_ : key16_);
      Bytes iv = pattern(16, 0xC0);
      const Bytes iv_before = iv;
      const size_t before = sent();
      Bytes out;
      ASSERT_EQ(enc ? encrypt(key, c.alg, iv.data(), data, &out) : decrypt(key, c.alg, iv.data(), data, &out), SDR_OK);
      ASSERT_EQ(sent(), before + 1);
      EXPECT_EQ(code(before), enc ? c.enc_code : c.dec_code);
      Bytes key_field = des ? concat(key8_, Bytes(8, 0)) : key16_;
      Bytes iv_field = c.iv_sent ? slice(iv_before, 0, c.iv_field) : Bytes(c.iv_field, 0);
      // The plain keystream step sends a zero data area; every other step sends the data.
      const bool zero_area = c.alg == SGD_SM1_OFB;
      EXPECT_EQ(payload(before), concat(concat(key_field, iv_field), zero_area ? Bytes(48, 0) : data));
      Bytes expected = transformed(data);
      if (c.keystream) {
        for (size_t i = 0; i < data.size(); ++i)
          expected[i] = uint8_t(keystream(iv_before.data(), i) ^ (zero_area ? 0 : data[i]));
      }
      EXPECT_EQ(out, expected);
      // SM1 carries its chaining value in the IV; the others leave it alone.
      const bool sm1 = (c.alg & 0xFF00) == 0x0100;
      if (!sm1) {
        EXPECT_EQ(iv, iv_before);
      }
      SDF_DestroyKey(session_, key);
    }
  }
}

// Refusals that never reach the device: each call sends nothing.
TEST_F(CipherWire, RefusedBeforeAnyCommand) {
  void* key = import_key(key16_);
  uint32_t index0 = 0, index1025 = 1025, index2 = 2;
  Bytes iv(16, 1), data = pattern(32, 2), out(4096);
  const Bytes big = pattern(2001, 3);
  unsigned int n = 4096, small = 16;
  struct Case {
    const char* what;
    bool decrypt;
    const void* key;
    uint32_t alg;
    uint8_t* iv;
    const uint8_t* data;
    uint32_t length;
    uint8_t* out;
    unsigned int* out_length;
    uint32_t rc;
  } cases[] = {
      {"SM4 CBC without IV", false, key, SGD_SM4_CBC, nullptr, data.data(), 32, out.data(), &n, SDR_INARGERR},
      {"SM1 CBC without IV", false, key, SGD_SM1_CBC, nullptr, data.data(), 32, out.data(), &n, SDR_INARGERR},
      {"SM1 keystream without IV", false, key, SGD_SM1_OFB, nullptr, nullptr, 32, out.data(), &n, SDR_INARGERR},
      {"no data", false, key, SGD_SM4_ECB, nullptr, nullptr, 32, out.data(), &n, SDR_INARGERR},
      {"no output", false, key, SGD_SM4_ECB, nullptr, data.data(), 32, nullptr, &n, SDR_INARGERR},
      {"no output length", false, key, SGD_SM4_ECB, nullptr, data.data(), 32, out.data(), nullptr, SDR_INARGERR},
      {"decryption always needs its data", true, key, SGD_SM1_OFB, iv.data(), nullptr, 32, out.data(), &n, SDR_INARGERR},
      {"unknown identifier", false, key, SGD_SM4_OFB, iv.data(), data.data(), 32, out.data(), &n, SDR_ALGNOTSUPPORT},
      {"MAC identifier", false, key, SGD_SM4_MAC, iv.data(), data.data(), 32, out.data(), &n, SDR_ALGNOTSUPPORT},
      {"pointers are checked before the identifier", false, key, 0x999, iv.data(), nullptr, 32, out.data(), &n, SDR_INARGERR},
      {"keystream longer than the output room", false, key, SGD_SM1_OFB, iv.data(), nullptr, 32, out.data(), &small, SDR_INARGERR},
      {"null data of a part block", false, key, SGD_SM1_OFB, iv.data(), nullptr, 20, out.data(), &n, SDR_INARGERR},
      {"index word 0", false, &index0, SGD_SM4_ECB, nullptr, data.data(), 32, out.data(), &n, SDR_KEYHANDLE},
      {"index word 1025", false, &index1025, SGD_SM4_ECB, nullptr, data.data(), 32, out.data(), &n, SDR_KEYHANDLE},
      {"null key handle", false, nullptr, SGD_SM4_ECB, nullptr, data.data(), 32, out.data(), &n, SDR_KEYHANDLE},
      {"SM7 with a device key", false, &index2, SGD_SM7_ECB, nullptr, data.data(), 32, out.data(), &n, SDR_BUILDER_ARG},
      {"SM7 below 16 bytes", false, key, SGD_SM7_ECB, nullptr, data.data(), 8, out.data(), &n, SDR_BUILDER_ARG},
      {"SM7 part block", false, key, SGD_SM7_ECB, nullptr, data.data(), 24, out.data(), &n, SDR_BUILDER_ARG},
      {"SM7 above 1968 bytes", false, key, SGD_SM7_OFB, iv.data(), nullptr, 1984, out.data(), &n, SDR_BUILDER_ARG},
      {"SM4 data no frame carries", false, key, SGD_SM4_ECB, nullptr, big.data(), 2001, out.data(), &n, BRIDGE_ERR_BAD_FRAME},
      {"DES data no frame carries", false, &index2, SGD_3DES_ECB, nullptr, big.data(), 2009, out.data(), &n, BRIDGE_ERR_BAD_FRAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    n = 4096;
    auto run = c.decrypt ? SDF_Decrypt : SDF_Encrypt;
    EXPECT_EQ(run(session_, const_cast<void*>(c.key), c.alg, c.iv, const_cast<uint8_t*>(c.data), c.length, c.out, c.out_length), c.rc);
    EXPECT_EQ(sent(), 0u);
  }
  // The session is still in step with its connection.
  Bytes result;
  ASSERT_EQ(encrypt(key, SGD_SM4_ECB, nullptr, data, &result), SDR_OK);
  EXPECT_EQ(result, transformed(data));
}

// A session key's length must suit the identifier: 8 bytes only single DES, 16 bytes all but it.
TEST_F(CipherWire, KeyLengthRule) {
  void* k8 = import_key(key8_);
  void* k16 = import_key(key16_);
  Bytes iv(16, 1), out;
  const Bytes data = pattern(32, 9);
  for (uint32_t alg : {SGD_SM4_ECB, SGD_SM4_CBC, SGD_SSF33_ECB, SGD_SM1_ECB, SGD_SM1_OFB, SGD_DES_ECB,
                       SGD_DES_CBC, SGD_3DES_ECB, SGD_3DES_CBC, SGD_SM7_ECB, SGD_SM7_OFB}) {
    const bool single_des = alg == SGD_DES_ECB || alg == SGD_DES_CBC;
    SCOPED_TRACE(testing::Message() << std::hex << alg);
    EXPECT_EQ(encrypt(k8, alg, iv.data(), data, &out), single_des ? SDR_OK : SDR_KEYHANDLE);
    EXPECT_EQ(encrypt(k16, alg, iv.data(), data, &out), single_des ? SDR_KEYHANDLE : SDR_OK);
  }
}

// 4000 bytes of SM1 CBC are three commands of 1984, 1984 and 32 bytes. Encryption chains with the
// last block it got back, decryption with the last cipher block it sent.
TEST_F(CipherWire, Sm1ChunksChainTheirIv) {
  void* key = import_key(key16_);
  const Bytes data = pattern(4000, 5);
  const size_t sizes[] = {1984, 1984, 32};
  for (bool enc : {true, false}) {
    SCOPED_TRACE(enc ? "encrypt" : "decrypt");
    const size_t first = sent();
    Bytes iv = pattern(16, 0x70), out;
    const Bytes iv0 = iv;
    ASSERT_EQ(enc ? encrypt(key, SGD_SM1_CBC, iv.data(), data, &out) : decrypt(key, SGD_SM1_CBC, iv.data(), data, &out), SDR_OK);
    ASSERT_EQ(sent(), first + 3);
    Bytes chain = iv0;
    size_t at = 0;
    for (size_t k = 0; k < 3; ++k) {
      const Bytes p = payload(first + k);
      ASSERT_EQ(p.size(), 32 + sizes[k]);
      EXPECT_EQ(slice(p, 16, 16), chain) << "IV of command " << k;
      const Bytes piece = slice(data, at, sizes[k]);
      EXPECT_EQ(slice(p, 32, sizes[k]), piece);
      const Bytes result = transformed(piece);
      EXPECT_EQ(slice(out, at, sizes[k]), result);
      chain = slice(enc ? result : piece, sizes[k] - 16, 16);
      at += sizes[k];
    }
    EXPECT_EQ(out.size(), 4000u);
    EXPECT_EQ(iv, chain);
  }
}

TEST_F(CipherWire, Sm1KeystreamWithoutDataAndAFailedChunk) {
  void* key = import_key(key16_);
  Bytes iv = pattern(16, 0x44);
  const Bytes iv0 = iv;
  Bytes out(48, 0xEE);
  unsigned int n = 48;
  ASSERT_EQ(SDF_Encrypt(session_, key, SGD_SM1_OFB, iv.data(), nullptr, 48, out.data(), &n), SDR_OK);
  Bytes expected(48);
  for (size_t i = 0; i < 48; ++i) expected[i] = keystream(iv0.data(), i);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(n, 48u);
  EXPECT_EQ(iv, slice(expected, 32, 16));  // the IV continues the stream

  // A chunk that fails ends the call; the chunk before it stays in the output and is counted.
  const Bytes data = pattern(3000, 1);
  out.assign(3000, 0xEE);
  n = 0;
  fault_from_ = answered_ + 1;
  fault_ = kStatus;
  EXPECT_EQ(SDF_Encrypt(session_, key, SGD_SM1_ECB, nullptr, (unsigned char*)data.data(), 3000, out.data(), &n), kDeviceStatus);
  EXPECT_EQ(n, 1984u);
  EXPECT_EQ(slice(out, 0, 1984), transformed(slice(data, 0, 1984)));
  EXPECT_EQ(slice(out, 1984, 1016), Bytes(1016, 0xEE));
}

// Replies too short (or, for SM1, not exactly as long) as the data they answer write nothing.
TEST_F(CipherWire, ShortOrOddRepliesWriteNothing) {
  void* key = import_key(key16_);
  uint32_t index = 4;
  Bytes iv(16, 3);
  const Bytes data = pattern(32, 4);
  struct Case {
    Fault fault;
    const void* key;
    uint32_t alg;
    uint32_t rc;
  } cases[] = {
      {kShort, key, SGD_SM4_ECB, SDR_LENGTH_MISMATCH},   {kShort, &index, SGD_3DES_CBC, SDR_LENGTH_MISMATCH},
      {kShort, key, SGD_SSF33_CBC, SDR_LENGTH_MISMATCH}, {kShort, key, SGD_SM1_ECB, SDR_LENGTH_MISMATCH},
      {kLong, key, SGD_SM1_CBC, SDR_LENGTH_MISMATCH},    {kLong, key, SGD_SM4_ECB, SDR_OK},
      {kStatus, key, SGD_SM4_ECB, kDeviceStatus},        {kStatus, key, SGD_SM7_ECB, kDeviceStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.alg << " fault " << c.fault);
    fault_ = c.fault;
    Bytes out(32, 0xEE);
    unsigned int n = 32;
    EXPECT_EQ(SDF_Encrypt(session_, const_cast<void*>(c.key), c.alg, iv.data(), (unsigned char*)data.data(), 32, out.data(), &n), c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(out, Bytes(32, 0xEE));
    }
  }
}

// SM7's framed command, byte for byte, and the framed reply's checks in their order.
TEST_F(CipherWire, Sm7FramesAndReplyChecks) {
  void* key = import_key(key16_);
  const Bytes data = pattern(32, 6);
  Bytes iv = pattern(8, 0x90), out;
  ASSERT_EQ(encrypt(key, SGD_SM7_ECB, nullptr, data, &out), SDR_OK);
  Bytes frame = concat(concat({0x55, 0x80, 0xF8, 0x00, 0x00, 0x00, 48}, key16_), data);
  frame.push_back(check_byte(frame, 1, frame.size()));
  EXPECT_EQ(code(0), 0x1777u);
  EXPECT_EQ(payload(0), frame);
  EXPECT_EQ(out, transformed(data));

  ASSERT_EQ(decrypt(key, SGD_SM7_ECB, nullptr, data, &out), SDR_OK);
  EXPECT_EQ(payload(1)[3], 0x01);

  Bytes stream(48, 0xEE);
  unsigned int n = 48;
  ASSERT_EQ(SDF_Encrypt(session_, key, SGD_SM7_OFB, iv.data(), nullptr, 48, stream.data(), &n), SDR_OK);
  Bytes ks = concat(concat({0x55, 0x80, 0xF7, 6, 0x00, 0x00, 24}, iv), key16_);
  ks.push_back(check_byte(ks, 1, ks.size()));
  EXPECT_EQ(payload(2), ks);
  EXPECT_EQ(payload(2).size(), 32u);
  for (size_t i = 0; i < 48; ++i) EXPECT_EQ(stream[i], keystream(iv.data(), i, 8)) << i;
  EXPECT_EQ(n, 48u);

  struct Case {
    Fault fault;
    uint32_t rc;
  } cases[] = {
      {kSm7BadMarker, SDR_SM7_BAD_MARKER}, {kSm7HalfMarker, SDR_OK},
      {kSm7BadStatus, SDR_SM7_CARD_STATUS}, {kSm7LengthOff, SDR_LENGTH_MISMATCH},
      {kSm7BadCheck, SDR_SM7_BAD_CHECK},    {kSm7FewerBytes, SDR_LENGTH_MISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fault_ = c.fault;
    Bytes result(32, 0xEE);
    unsigned int length = 32;
    EXPECT_EQ(SDF_Encrypt(session_, key, SGD_SM7_ECB, nullptr, (unsigned char*)data.data(), 32, result.data(), &length), c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(result, Bytes(32, 0xEE));
      EXPECT_EQ(length, 0u);
    }
  }
}

// The MAC is the last CBC block; SM1 leaves it in the IV, SM4 and SSF33 leave the IV alone.
TEST_F(CipherWire, MacIsTheLastCbcBlock) {
  void* key = import_key(key16_);
  const Bytes data = pattern(32, 8);
  struct Case {
    uint32_t alg, code;
  } cases[] = {{SGD_SM4_MAC, 0x9010}, {SGD_SM1_MAC, 0x1010}, {SGD_SSF33_MAC, 0xA010}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.alg);
    Bytes iv = pattern(16, 0x22);
    const Bytes iv0 = iv;
    Bytes mac(16, 0);
    unsigned int n = 0;
    const size_t before = sent();
    ASSERT_EQ(SDF_CalculateMAC(session_, key, c.alg, iv.data(), (unsigned char*)data.data(), 32, mac.data(), &n), SDR_OK);
    EXPECT_EQ(code(before), c.code);
    EXPECT_EQ(slice(payload(before), 16, 16), iv0);
    EXPECT_EQ(mac, slice(transformed(data), 16, 16));
    EXPECT_EQ(n, 16u);
    EXPECT_EQ(iv, c.alg == SGD_SM1_MAC ? mac : iv0);
  }
  Bytes iv(16, 0), mac(16);
  unsigned int n = 0;
  uint8_t* d = const_cast<uint8_t*>(data.data());
  const size_t before = sent();
  EXPECT_EQ(SDF_CalculateMAC(session_, key, SGD_SM4_CBC, iv.data(), d, 32, mac.data(), &n), SDR_ALGNOTSUPPORT);
  EXPECT_EQ(SDF_CalculateMAC(session_, key, SGD_SM4_MAC, nullptr, d, 32, mac.data(), &n), SDR_INARGERR);
  EXPECT_EQ(SDF_CalculateMAC(session_, key, SGD_SM4_MAC, iv.data(), d, 32, mac.data(), nullptr), SDR_INARGERR);
  EXPECT_EQ(SDF_CalculateMAC(session_, key, SGD_SM4_MAC, iv.data(), d, 0, mac.data(), &n), SDR_INARGERR);
  EXPECT_EQ(SDF_CalculateMAC(session_, key, SGD_SM4_MAC, iv.data(), d, 8193, mac.data(), &n), SDR_INARGERR);
  EXPECT_EQ(sent(), before);
  // Less than one block has no last block: nothing is read before the result.
  EXPECT_EQ(SDF_CalculateMAC(session_, key, SGD_SM4_MAC, iv.data(), d, 8, mac.data(), &n), SDR_LENGTH_MISMATCH);
}

// ---- session keys ----------------------------------------------------------------------------

// A generated key is 16 random bytes of the device, wrapped by the KEK's command; unwrapping the
// wrapped bytes under the same KEK gives a handle of the same key (the scripted cipher is its own
// inverse), and either handle puts those bytes in the key field.
TEST_F(CipherWire, KeysGeneratedAndImportedUnderAKek) {
  Bytes wrapped(16, 0);
  unsigned int n = 0;
  void* generated = nullptr;
  EXPECT_EQ(SDF_GenerateKeyWithKEK(session_, 256, SGD_SM4_ECB, 1, wrapped.data(), &n, &generated), SDR_INARGERR);
  EXPECT_EQ(SDF_GenerateKeyWithKEK(session_, 128, SGD_SSF33_ECB, 1, wrapped.data(), &n, &generated), SDR_NOT_SUPPORTED);
  EXPECT_EQ(SDF_GenerateKeyWithKEK(session_, 128, SGD_SM4_ECB, 1, nullptr, &n, &generated), SDR_INARGERR);
  EXPECT_EQ(SDF_GenerateKeyWithKEK(session_, 128, SGD_SM4_ECB, 1, wrapped.data(), &n, nullptr), SDR_INARGERR);
  EXPECT_EQ(sent(), 0u);

  ASSERT_EQ(SDF_GenerateKeyWithKEK(session_, 128, SGD_SM4_ECB, 1, wrapped.data(), &n, &generated), SDR_OK);
  const Bytes random = pattern(16, 0x31);
  ASSERT_EQ(sent(), 2u);
  EXPECT_EQ(code(0), 0x4000u);
  EXPECT_EQ(payload(0), Bytes({0, 0, 0, 16}));
  EXPECT_EQ(code(1), 0x00019000u);
  EXPECT_EQ(payload(1), concat(Bytes(32, 0), random));
  EXPECT_EQ(wrapped, transformed(random));
  EXPECT_EQ(n, 16u);

  void* imported = nullptr;
  EXPECT_EQ(SDF_ImportKeyWithKEK(session_, SGD_SM4_ECB, 1, wrapped.data(), 32, &imported), SDR_INARGERR);
  EXPECT_EQ(SDF_ImportKeyWithKEK(session_, SGD_SM4_OFB, 1, wrapped.data(), 16, &imported), SDR_NOT_SUPPORTED);
  EXPECT_EQ(sent(), 2u);
  ASSERT_EQ(SDF_ImportKeyWithKEK(session_, SGD_SM4_ECB, 1, wrapped.data(), 16, &imported), SDR_OK);
  EXPECT_EQ(code(2), 0x00019100u);
  EXPECT_EQ(slice(payload(2), 32, 16), wrapped);

  const Bytes data = pattern(16, 0x55);
  Bytes out;
  for (void* key : {generated, imported}) {
    ASSERT_EQ(encrypt(key, SGD_SM4_ECB, nullptr, data, &out), SDR_OK);
    EXPECT_EQ(code(sent() - 1), 0x9000u);
    EXPECT_EQ(slice(payload(sent() - 1), 0, 16), random);
  }
  EXPECT_NE(generated, imported);
}

// Under a session key (SK) the wrapping key's bytes travel in the key field; SM1 ECB wraps too.
TEST_F(CipherWire, KeysGeneratedAndImportedUnderASessionKey) {
  void* wrap = import_key(key16_);
  Bytes wrapped(16, 0);
  unsigned int n = 0;
  void* generated = nullptr;
  ASSERT_EQ(SDF_GenerateKeyWithSK(session_, 128, SGD_SM1_ECB, wrap, wrapped.data(), &n, &generated), SDR_OK);
  EXPECT_EQ(code(1), 0x1000u);
  EXPECT_EQ(slice(payload(1), 0, 16), key16_);
  void* imported = nullptr;
  ASSERT_EQ(SDF_ImportKeyWithSK(session_, SGD_SM1_ECB, wrap, wrapped.data(), 16, &imported), SDR_OK);
  EXPECT_EQ(code(2), 0x1100u);
  Bytes out;
  ASSERT_EQ(encrypt(imported, SGD_SM4_ECB, nullptr, pattern(16, 1), &out), SDR_OK);
  EXPECT_EQ(slice(payload(3), 0, 16), pattern(16, 0x31));
  // An 8-byte wrapping key suits no wrapping identifier.
  void* short_key = import_key(key8_);
  EXPECT_EQ(SDF_ImportKeyWithSK(session_, SGD_SM4_ECB, short_key, wrapped.data(), 16, &imported), SDR_KEYHANDLE);
}

// Where a wrap fails, the new key has already been handed out; the CBC identifiers pass no IV and
// are refused by the cipher (kept as designed).
TEST_F(CipherWire, FailedWrapsHandTheKeyOutAndLogTheirStep) {
  Bytes wrapped(16, 0);
  unsigned int n = 0;
  struct Case {
    uint32_t alg, kek, rc;
    size_t commands;
  } cases[] = {{SGD_SM4_ECB, 0, SDR_KEYHANDLE, 1}, {SGD_SM4_ECB, 1025, SDR_KEYHANDLE, 1},
               {SGD_SM4_CBC, 1, SDR_INARGERR, 1}, {SGD_SM1_CBC, 1, SDR_INARGERR, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.alg << " KEK " << std::dec << c.kek);
    void* handle = nullptr;
    const size_t before = sent();
    EXPECT_EQ(SDF_GenerateKeyWithKEK(session_, 128, c.alg, c.kek, wrapped.data(), &n, &handle), c.rc);
    EXPECT_EQ(sent() - before, c.commands);
    ASSERT_NE(handle, nullptr);
    Bytes out;
    EXPECT_EQ(encrypt(handle, SGD_SM4_ECB, nullptr, pattern(16, 1), &out), SDR_OK);
    EXPECT_EQ(SDF_DestroyKey(session_, handle), SDR_OK);
  }
  void* handle = nullptr;
  EXPECT_EQ(SDF_ImportKeyWithKEK(session_, SGD_SM4_CBC, 1, wrapped.data(), 16, &handle), SDR_INARGERR);
  EXPECT_EQ(handle, nullptr);
  fault_ = kStatus;
  EXPECT_EQ(SDF_GenerateKeyWithKEK(session_, 128, SGD_SM4_ECB, 1, wrapped.data(), &n, &handle), kDeviceStatus);
  EXPECT_EQ(handle, nullptr);
  const std::string text = log();
  for (const char* line : {
           "PCI_GenerateKeyWithKEK [PCI_Encrypt]. encrypt error. ret = 0x01000026.",
           "PCI_ImportKeyWithKEK [PCI_Decrypt]. Decrypt Session Key error. ret = 0x01000026.",
           "PCI_GenerateKeyWithKEK [crypto_gen_random]. Generate Session key error. ret = 0xfb000005."})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// A handle is read only while it is a live key of this host: a destroyed one, one whose session
// closed, or an index word are never freed or read as a record.
TEST_F(CipherWire, DestroyedAndOrphanedHandlesAreRefused) {
  const Bytes data = pattern(16, 2);
  Bytes out;
  void* key = nullptr;
  EXPECT_EQ(SDF_ImportKey(session_, (unsigned char*)key16_.data(), 12, &key), SDR_INARGERR);
  EXPECT_EQ(SDF_ImportKey(session_, nullptr, 16, &key), SDR_INARGERR);
  EXPECT_EQ(SDF_ImportKey(session_, (unsigned char*)key16_.data(), 16, nullptr), SDR_INARGERR);
  key = import_key(key16_);
  ASSERT_EQ(SDF_DestroyKey(session_, key), SDR_OK);
  EXPECT_EQ(encrypt(key, SGD_SM4_ECB, nullptr, data, &out), SDR_KEYHANDLE);
  EXPECT_EQ(SDF_DestroyKey(session_, key), SDR_OK);  // spent: nothing happens
  EXPECT_EQ(SDF_DestroyKey(session_, nullptr), SDR_OK);

  uint32_t index = 5;
  EXPECT_EQ(SDF_DestroyKey(session_, &index), SDR_OK);
  EXPECT_EQ(index, 5u);
  ASSERT_EQ(encrypt(&index, SGD_SM4_ECB, nullptr, data, &out), SDR_OK);
  EXPECT_EQ(code(sent() - 1), 0x00059000u);

  // Another session to the same host may use a key while the session that made it is open.
  void* other = nullptr;
  ASSERT_EQ(SDF_OpenSession(device(), &other), SDR_OK);
  void* theirs = nullptr;
  ASSERT_EQ(SDF_ImportKey(other, (unsigned char*)key16_.data(), 16, &theirs), SDR_OK);
  ASSERT_EQ(encrypt(theirs, SGD_SM4_ECB, nullptr, data, &out), SDR_OK);
  const size_t before = sent();
  ASSERT_EQ(SDF_CloseSession(other), SDR_OK);
  EXPECT_EQ(encrypt(theirs, SGD_SM4_ECB, nullptr, data, &out), SDR_KEYHANDLE);
  EXPECT_EQ(SDF_DestroyKey(session_, theirs), SDR_OK);
  EXPECT_EQ(sent(), before);
}

}  // namespace
