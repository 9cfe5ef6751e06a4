// SM2 encryption, session keys, envelopes and key agreement against a scripted bridge: exact bytes
// on the wire, what is never sent, cipher records that must not be read or written past their
// length, and agreement handles that are spent, foreign or unknown.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "cardapi/core/device.h"
#include "cardapi/core/session_keys.h"
#include "cardapi/sm2/sm2_cipher.h"
#include "frame/bytes.h"
#include "sdf.h"
#include "tests/support/client.h"

namespace {

using testsupport::FakeReply;
using testsupport::reply_frame;
using Bytes = std::vector<uint8_t>;

// Status the scripted device gives agreement commands when the test sets it; the library is
// expected to return it unchanged and to print it in lowercase hex in its log.
constexpr uint32_t kRejected = 0xFB000003;

// Encodes v with frame::put_be32, the same helper whose get_be32 counterpart the scripted device
// uses to read lengths and slots back out of payloads.
Bytes be32(uint32_t v) {
  Bytes b(4);
  frame::put_be32(b.data(), v);
  return b;
}
// Joins the parts in order, so a field's place in the list is its place in the expected wire
// payload.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Copies n bytes with every bit inverted; the scripted device applies this both to encrypt and to
// decrypt, so flipping twice gives back the input and tests can predict C2 and plaintexts exactly.
Bytes flipped(const uint8_t* p, size_t n) {
  Bytes out(p, p + n);
  for (auto& b : out) b ^= 0xFF;
  return out;
}
// Wire form of an identity in an agreement payload: its length as four bytes, then the ID
// zero-padded to 32 bytes; "BOB" gives be32(3), the three letters and 29 zeros, 36 bytes in all.
Bytes id_field(const std::string& id) {
  Bytes f(id.begin(), id.end());
  f.resize(32, 0);
  return cat({be32(uint32_t(id.size())), f});
}

// An ECCCipher with room for `l` bytes of C2 and a guard area after it.
struct CipherRecord {
  // Extra bytes past the record's own size; they start as 0xAB, so any write beyond
  // ECCCipher_SIZE(l) changes them.
  static constexpr size_t kGuard = 64;
  // Record and guard alike start as 0xAB, so untouched fields keep the filler and two records
  // built with the same l compare equal byte for byte.
  explicit CipherRecord(uint32_t l) : bytes(ECCCipher_SIZE(l) + kGuard, 0xAB), room(ECCCipher_SIZE(l)) {}
  ECCCipher* get() { return reinterpret_cast<ECCCipher*>(bytes.data()); }
  // C2 is addressed at the fixed ECCCipher_HEADER_SIZE offset, so tests fill and read exactly the
  // bytes the library treats as C.
  uint8_t* c() { return bytes.data() + ECCCipher_HEADER_SIZE; }
  // True while every byte from room to the end still holds 0xAB.
  bool guard_intact() const {
    return std::all_of(bytes.begin() + long(room), bytes.end(), [](uint8_t b) { return b == 0xAB; });
  }
  Bytes bytes;
  size_t room;
};

// A device whose SM2 answers are recognisable: encryption answers C1 = C1 C1.., C3 = C3 C3.. and
// C2 = plaintext XOR FF; decryption undoes that; key pairs are 31/32/33; public keys are 0x40+slot.
class ScriptedSm2Device {
 public:
  // When nonzero, both agreement commands answer with this status and an empty body instead of key
  // bytes.
  std::atomic<uint32_t> agreement_status{0};
  // When set, each non-empty answer loses its last byte, so the library gets a body one byte
  // shorter than its fields need.
  std::atomic<bool> short_replies{false};

  // Only the low 16 bits select the answer; the upper 16 carry the key slot, so 0x00022210 and
  // 0x2210 take the same case. Unlisted codes get status 0 and an empty body.
  FakeReply operator()(uint32_t code, const Bytes& p) {
    Bytes out;
    switch (code & 0xFFFF) {
      case 0x4000:
        // The request's first word is the byte count; byte i is 0x70 + i, so a 16-byte request
        // yields 70 71 .. 7F.
        out.resize(frame::get_be32(p.data()));
        for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(0x70 + i);
        break;
      // A 96-byte key pair: 32 bytes each of 0x31, 0x32 and 0x33, which the agreement test reads
      // as temporary x, y and private value.
      case 0x2000: out = cat({Bytes(32, 0x31), Bytes(32, 0x32), Bytes(32, 0x33)}); break;
      // The first request word names a slot; the answer is 64 bytes of 0x40 + slot, e.g. slot 2
      // gives 0x42 and slot 4 gives 0x44.
      case 0xC013: out.assign(64, uint8_t(0x40 + frame::get_be32(p.data()))); break;
      // Encryption payload is x (32), y (32), length (4), then plaintext from offset 68; the
      // answer is 64 bytes of C1, 32 of C3, then the flipped plaintext.
      case 0x2200: out = cat({Bytes(64, 0xC1), Bytes(32, 0xC3), flipped(p.data() + 68, p.size() - 68)}); break;
      // Decryption payload is d (32), L (4), x (32), y (32), C3 (32), so L is read at offset 32
      // and C2 starts at 132.
      case 0x2210: out = flipped(p.data() + 132, frame::get_be32(p.data() + 32)); break;
      case 0x2300:
      case 0x2310:
        // An agreement failure returns before the short-reply step, so its empty body is never
        // shortened.
        if (agreement_status != 0) return {reply_frame(agreement_status, {})};
        // The key length in bytes is the word at offset 392, after 392 bytes of keys and IDs; 16
        // there gives 16 bytes of 0x5C.
        out.assign(frame::get_be32(p.data() + 392), 0x5C);
        break;
      default: break;
    }
    if (short_replies && !out.empty()) out.pop_back();
    return {reply_frame(0, out)};
  }
};

// Each test talks to a bridge whose answers come from device_script_; the bridge records every
// request code and payload for the checks.
class Sm2KeyexWire : public testsupport::WireFixture {
 protected:
  void SetUp() override {
    // The lambda captures this, not a copy of the script, so flags a test sets later reach the
    // answers of later requests.
    start([this](uint32_t code, const Bytes& p) { return device_script_(code, p); });
  }
  size_t requests() const { return bridge_->requests().size(); }
  // Both read the last recorded request, so a test calls them only after something has been sent.
  uint32_t last_code() const { return bridge_->requests().back(); }
  Bytes last_payload() const { return bridge_->payloads().back(); }
  // Gains the private-key access right of index for session s with a fixed eight-byte password
  // that the scripted setup accepts.
  uint32_t login(void* s, uint32_t index) {
    return SDF_GetPrivateKeyAccessRight(s, index, (unsigned char*)"k7305219", 8);
  }
  // The bytes of a session key handle, read the way the library's own operations read them.
  Bytes key_of(void* s, void* handle) {
    // Resolves through the current device's session table, as the library's own operations do; an
    // unresolvable handle yields an empty vector, which matches no expected key.
    auto session = cardapi::lookup_session(*cardapi::current_device(), s);
    cardapi::ResolvedKey key;
    if (cardapi::resolve_key_handle(*session, handle, &key) != 0) return {};
    return Bytes(key.key, key.key + key.key_length);
  }
  // Each coordinate holds its 32-byte value in the last half of 64 bytes; the 0xEE leading bytes
  // show whether the library ever sends that first half.
  static ECCrefPublicKey public_key(uint8_t x, uint8_t y) {
    ECCrefPublicKey k;
    std::memset(k.x, 0xEE, 32);  // leading bytes are not part of the coordinates
    std::memset(k.y, 0xEE, 32);
    std::memset(k.x + 32, x, 32);
    std::memset(k.y + 32, y, 32);
    k.bits = 256;
    return k;
  }

  // Shared by the bridge callback and the tests, which switch its flags between calls.
  ScriptedSm2Device device_script_;
};

TEST_F(Sm2KeyexWire, EncryptionSendsTheKeyAndTheDataAndFillsTheRecord) {
  const ECCrefPublicKey pub = public_key(0x11, 0x22);
  Bytes data(137);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  // C2 room for 136 bytes, the largest length this test sees accepted; 137 is refused below.
  CipherRecord record(136);
  ASSERT_EQ(SDF_ExternalEncrypt_ECC(session_, SGD_SM2_3, (ECCrefPublicKey*)&pub, data.data(), 136, record.get()), SDR_OK);
  EXPECT_EQ(last_code(), 0x2200u);
  // Only the coordinate tails go on the wire, and only the 136 bytes asked for, so the data's last
  // byte is left out.
  EXPECT_EQ(last_payload(), cat({Bytes(32, 0x11), Bytes(32, 0x22), be32(136), Bytes(data.begin(), data.end() - 1)}));
  // The device answers C1 ‖ C3 ‖ C2; the record holds C3 in M and C2 in C.
  const ECCCipher* c = record.get();
  // In the record each coordinate gets 32 leading zero bytes ahead of its 32-byte value.
  EXPECT_EQ(Bytes(c->x, c->x + 64), cat({Bytes(32, 0), Bytes(32, 0xC1)}));
  EXPECT_EQ(Bytes(c->y, c->y + 64), cat({Bytes(32, 0), Bytes(32, 0xC1)}));
  EXPECT_EQ(Bytes(c->M, c->M + 32), Bytes(32, 0xC3));
  EXPECT_EQ(c->L, 136u);
  // C holds the flipped data, and the intact guard shows no byte was written past 136.
  EXPECT_EQ(Bytes(record.c(), record.c() + 136), flipped(data.data(), 136));
  EXPECT_TRUE(record.guard_intact());

  const size_t sent = requests();
  // 137 bytes is refused before sending, as the unchanged request count shows.
  EXPECT_EQ(SDF_ExternalEncrypt_ECC(session_, SGD_SM2_3, (ECCrefPublicKey*)&pub, data.data(), 137, record.get()), SDR_INARGERR);
  EXPECT_EQ(requests(), sent);

  // A reply shorter than its fields writes nothing.
  device_script_.short_replies = true;
  CipherRecord untouched(16);
  // The shortened answer is 64 + 32 + 16 - 1 = 111 bytes, so the call fails and the record still
  // equals a fresh CipherRecord(16): no field was partly filled.
  EXPECT_EQ(SDF_ExternalEncrypt_ECC(session_, 0, (ECCrefPublicKey*)&pub, data.data(), 16, untouched.get()), SDR_LENGTH_MISMATCH);
  EXPECT_EQ(untouched.bytes, CipherRecord(16).bytes);
}

TEST_F(Sm2KeyexWire, DecryptionReadsOnlyTheRecordsFieldsAndRefusesLongRecords) {
  CipherRecord record(5);
  ECCCipher* c = record.get();
  std::memset(c->x, 0x99, 32);  // leading bytes decrypt as if they were zero
  std::memset(c->x + 32, 0xA1, 32);
  std::memset(c->y + 32, 0xA2, 32);
  std::memset(c->M, 0xA3, 32);
  c->L = 5;
  std::memcpy(record.c(), "plain", 5);
  ECCrefPrivateKey priv;
  std::memset(priv.K, 0xEE, 32);
  std::memset(priv.K + 32, 0x0D, 32);
  Bytes out(16, 0xAB);
  unsigned int length = 0;
  // The private value's leading 0xEE bytes, like x's 0x99 ones, never reach the payload checked
  // below.
  ASSERT_EQ(SDF_ExternalDecrypt_ECC(session_, SGD_SM2_3, &priv, c, out.data(), &length), SDR_OK);
  EXPECT_EQ(last_code(), 0x2210u);
  // The payload carries exactly L = 5 bytes of C, then nothing more.
  EXPECT_EQ(last_payload(), cat({Bytes(32, 0x0D), be32(5), Bytes(32, 0xA1), Bytes(32, 0xA2),
                                 Bytes(32, 0xA3), Bytes{'p', 'l', 'a', 'i', 'n'}}));
  EXPECT_EQ(length, 5u);
  // Only L bytes of out are written; the other 11 keep their 0xAB.
  EXPECT_EQ(out, cat({flipped((const uint8_t*)"plain", 5), Bytes(11, 0xAB)}));

  // L beyond the device's limit is refused before any of C is read (the record has no such room).
  ASSERT_EQ(login(session_, 1), SDR_OK);
  const size_t sent = requests();
  // 137 is one past the accepted 136, and 0xFFFFFFFF would wrap any size computed from it; both
  // external and internal decryption fail with SDR_BUILDER_ARG without sending.
  for (uint32_t l : {137u, 0xFFFFFFFFu}) {
    c->L = l;
    EXPECT_EQ(SDF_ExternalDecrypt_ECC(session_, 0, &priv, c, out.data(), &length), SDR_BUILDER_ARG) << l;
    EXPECT_EQ(SDF_InternalDecryptEx_ECC(session_, 1, SGD_SM2_2, c, out.data(), &length), SDR_BUILDER_ARG) << l;
  }
  EXPECT_EQ(requests(), sent);

  c->L = 5;
  device_script_.short_replies = true;
  // Sentinel values show that a failed decryption writes neither the length nor the output.
  length = 77;
  out.assign(16, 0xAB);
  EXPECT_EQ(SDF_ExternalDecrypt_ECC(session_, 0, &priv, c, out.data(), &length), SDR_LENGTH_MISMATCH);
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(out, Bytes(16, 0xAB));
}

TEST_F(Sm2KeyexWire, InternalDecryptionNeedsTheRightOfItsIndexAndNamesTheSlotOfItsKeyType) {
  CipherRecord record(3);
  record.get()->L = 3;
  Bytes out(3);
  unsigned int length = 0;
  struct Case {
    uint32_t login_index;  // 0: none
    // code is the full expected command code; 0 means no request may be sent.
    uint32_t key_index, key_type, rc, code;
  } cases[] = {
      {0, 1, SGD_SM2_1, SDR_NO_ACCESS_RIGHT, 0},
      {0, 1, SGD_SM2_2, SDR_NO_ACCESS_RIGHT, 0},
      {1, 1, SGD_SM2_1, SDR_OK, 0x00012210},
      {1, 1, SGD_SM2_2, SDR_OK, 0x00022210},
      {1, 2, SGD_SM2_2, SDR_NO_ACCESS_RIGHT, 0},
      {3, 3, SGD_SM2_1, SDR_OK, 0x00052210},
  };
  // Index i names slot 2i-1 for SGD_SM2_1 and 2i for SGD_SM2_2: index 1 gives slots 1 and 2, index
  // 3 with SGD_SM2_1 gives 5. The right of index 1 does not cover index 2.
  for (const auto& k : cases) {
    void* s = nullptr;
    // A fresh session per case keeps an earlier case's login from carrying over.
    ASSERT_EQ(SDF_OpenSession(device(), &s), SDR_OK);
    if (k.login_index != 0) {
      ASSERT_EQ(login(s, k.login_index), SDR_OK);
    }
    const size_t sent = requests();
    EXPECT_EQ(SDF_InternalDecryptEx_ECC(s, k.key_index, k.key_type, record.get(), out.data(), &length), k.rc)
        << k.key_index << " " << k.key_type;
    if (k.code != 0) {
      EXPECT_EQ(last_code(), k.code);
    } else {
      EXPECT_EQ(requests(), sent);
    }
    SDF_CloseSession(s);
  }
}

TEST_F(Sm2KeyexWire, SessionKeysAreSealedAndOpenedWithTheEncryptionSlot) {
  CipherRecord record(16);
  void* handle = nullptr;
  size_t sent = requests();
  // 256 key bits and a null record are both refused with nothing sent, while 128 bits is accepted
  // below.
  EXPECT_EQ(SDF_GenerateKeyWithIPK_ECC(session_, 3, 256, record.get(), &handle), SDR_INARGERR);
  EXPECT_EQ(SDF_GenerateKeyWithIPK_ECC(session_, 3, 128, nullptr, &handle), SDR_INARGERR);
  EXPECT_EQ(requests(), sent);

  ASSERT_EQ(SDF_GenerateKeyWithIPK_ECC(session_, 3, 128, record.get(), &handle), SDR_OK);
  const auto codes = bridge_->requests();
  // Two requests: random bytes for the key, then encryption under a device slot.
  ASSERT_EQ(codes.size(), sent + 2);
  EXPECT_EQ(codes[sent], 0x4000u);
  EXPECT_EQ(codes[sent + 1], 0x00062200u);  // encryption slot 2i of index 3, no key carried
  Bytes random(16);
  for (size_t i = 0; i < 16; ++i) random[i] = uint8_t(0x70 + i);
  // The coordinates are 64 zero bytes because the device uses its own slot key; then length 16 and
  // the random bytes 70..7F.
  EXPECT_EQ(last_payload(), cat({Bytes(64, 0), be32(16), random}));
  // The session key holds the same 16 bytes that were sealed.
  EXPECT_EQ(key_of(session_, handle), random);
  EXPECT_EQ(record.get()->L, 16u);

  // Without a public key the builder has neither key nor slot.
  void* untouched = &record;
  // With a null public key the call fails and the handle output keeps its old value.
  EXPECT_EQ(SDF_GenerateKeyWithEPK_ECC(session_, 128, SGD_SM2_3, nullptr, record.get(), &untouched), SDR_BUILDER_ARG);
  EXPECT_EQ(untouched, (void*)&record);
  const ECCrefPublicKey pub = public_key(0x11, 0x22);
  ASSERT_EQ(SDF_GenerateKeyWithEPK_ECC(session_, 128, SGD_SM2_3, (ECCrefPublicKey*)&pub, record.get(), &handle), SDR_OK);
  EXPECT_EQ(last_code(), 0x2200u);
  // The scripted random source repeats, so the same 16 bytes are sealed, now under the given
  // public key's tails.
  EXPECT_EQ(last_payload(), cat({Bytes(32, 0x11), Bytes(32, 0x22), be32(16), random}));

  // Import: the right of the index first, then only a 16-byte plaintext makes a key.
  EXPECT_EQ(SDF_ImportKeyWithISK_ECC(session_, 1, record.get(), &handle), SDR_NO_ACCESS_RIGHT);
  ASSERT_EQ(login(session_, 1), SDR_OK);
  // A 24-byte C2 decrypts to 24 bytes, which is not a session key length, so no handle is issued.
  CipherRecord wrong(24);
  wrong.get()->L = 24;
  EXPECT_EQ(SDF_ImportKeyWithISK_ECC(session_, 1, wrong.get(), &untouched), SDR_KEYLENERR);
  EXPECT_EQ(untouched, (void*)&record);
  // The log line is matched verbatim, spelling included.
  EXPECT_NE(log().find("PCI_ImportKeyWithISK_ECC sm2 decrypt sessoin key length[24] error. "), std::string::npos);
  // The record now holds C2 from the EPK call; the device flips it back, so the new key equals
  // flipped C2, that is, the random bytes.
  ASSERT_EQ(SDF_ImportKeyWithISK_ECC(session_, 1, record.get(), &handle), SDR_OK);
  EXPECT_EQ(last_code(), 0x00022210u);
  EXPECT_EQ(key_of(session_, handle), flipped(record.c(), 16));
}

TEST_F(Sm2KeyexWire, EnvelopeIsOpenedWithTheIndexAndSealedUnderTheGivenKey) {
  CipherRecord in(7), out(7);
  in.get()->L = 7;
  std::memcpy(in.c(), "content", 7);
  const ECCrefPublicKey pub = public_key(0x11, 0x22);
  const size_t sent = requests();
  // A null public key is refused before the decrypt half is sent.
  EXPECT_EQ(SDF_ExchangeDigitEnvelopeBaseOnECC(session_, 2, SGD_SM2_3, nullptr, in.get(), out.get()), SDR_INARGERR);
  EXPECT_EQ(requests(), sent);
  // No access right is asked for by the library; the device applies its own rule.
  ASSERT_EQ(SDF_ExchangeDigitEnvelopeBaseOnECC(session_, 2, SGD_SM2_3, (ECCrefPublicKey*)&pub, in.get(), out.get()), SDR_OK);
  const auto codes = bridge_->requests();
  ASSERT_EQ(codes.size(), sent + 2);
  // First the decryption under slot 4 of index 2, then an encryption request that names no slot.
  EXPECT_EQ(codes[sent], 0x00042210u);
  EXPECT_EQ(codes[sent + 1], 0x2200u);
  // The plaintext from the first answer is re-encrypted as is, so the second payload carries
  // flipped "content".
  EXPECT_EQ(last_payload(), cat({Bytes(32, 0x11), Bytes(32, 0x22), be32(7), flipped((const uint8_t*)"content", 7)}));
  EXPECT_EQ(out.get()->L, 7u);
  EXPECT_TRUE(out.guard_intact());
}

// The sponsor's two calls and the responder's one, with the exact agreement payload.
TEST_F(Sm2KeyexWire, AgreementPayloadsAndKeys) {
  ECCrefPublicKey sponsor_pub, sponsor_tmp;
  void* agreement = nullptr;
  ASSERT_EQ(SDF_GenerateAgreementDataWithECC(session_, 1, 128, (unsigned char*)"ALICE", 5, &sponsor_pub,
                                             &sponsor_tmp, &agreement), SDR_OK);
  // The temporary key is the scripted pair, x of 0x31.
  EXPECT_EQ(Bytes(sponsor_tmp.x + 32, sponsor_tmp.x + 64), Bytes(32, 0x31));
  EXPECT_EQ(Bytes(sponsor_pub.x + 32, sponsor_pub.x + 64), Bytes(32, 0x42));  // slot 2
  const ECCrefPublicKey responder_pub = public_key(0x51, 0x52), responder_tmp = public_key(0x61, 0x62);
  void* key = nullptr;
  ASSERT_EQ(SDF_GenerateKeyWithECC(session_, (unsigned char*)"BOB", 3, (ECCrefPublicKey*)&responder_pub,
                                   (ECCrefPublicKey*)&responder_tmp, agreement, &key), SDR_OK);
  // Slot 2 of index 1 carries the 0x2300 command.
  EXPECT_EQ(last_code(), 0x00022300u);
  // The payload is 392 bytes then key length in bytes: 128 bits becomes be32(16). The sponsor's
  // own ID comes before the responder's.
  EXPECT_EQ(last_payload(), cat({Bytes(64, 0x42), Bytes(32, 0),                      // own static, d not sent
                                 Bytes(32, 0x31), Bytes(32, 0x32), Bytes(32, 0x33),  // own temporary pair
                                 Bytes(32, 0x51), Bytes(32, 0x52), Bytes(32, 0x61), Bytes(32, 0x62),
                                 id_field("ALICE"), id_field("BOB"), be32(16)}));
  EXPECT_EQ(key_of(session_, key), Bytes(16, 0x5C));

  ECCrefPublicKey my_pub, my_tmp;
  // Responder uses index 2 and 64 bits, so 8 bytes of key.
  ASSERT_EQ(SDF_GenerateAgreementDataAndKeyWithECC(session_, 2, 64, (unsigned char*)"BOB", 3,
                                                   (unsigned char*)"ALICE", 5, &sponsor_pub, &sponsor_tmp,
                                                   &my_pub, &my_tmp, &key), SDR_OK);
  // Slot 4 of index 2 carries the responder command 0x2310.
  EXPECT_EQ(last_code(), 0x00042310u);
  // Own public key 0x44 and temporary pair first, then the sponsor's public and temporary tails
  // from the first call, own ID before the sponsor's, then 8.
  EXPECT_EQ(last_payload(), cat({Bytes(64, 0x44), Bytes(32, 0), Bytes(32, 0x31), Bytes(32, 0x32),
                                 Bytes(32, 0x33), Bytes(64, 0x42), Bytes(32, 0x31), Bytes(32, 0x32),
                                 id_field("BOB"), id_field("ALICE"), be32(8)}));
  EXPECT_EQ(Bytes(my_pub.y + 32, my_pub.y + 64), Bytes(32, 0x44));
  EXPECT_EQ(key_of(session_, key), Bytes(8, 0x5C));
}

// What the command cannot carry is refused before anything is sent.
TEST_F(Sm2KeyexWire, AgreementArgumentsAreRefusedBeforeSending) {
  ECCrefPublicKey a, b, c, d;
  void* handle = nullptr;
  // 129 bytes so that every ID length tried below can be read.
  Bytes id(129, 'i');
  const size_t sent = requests();
  struct Case {
    const char* name;
    uint32_t rc;
  } cases[] = {
      {"sponsor, 136 key bits", SDF_GenerateAgreementDataWithECC(session_, 1, 136, id.data(), 4, &a, &b, &handle)},
      {"sponsor, 7 key bits", SDF_GenerateAgreementDataWithECC(session_, 1, 7, id.data(), 4, &a, &b, &handle)},
      {"sponsor, 33-byte ID", SDF_GenerateAgreementDataWithECC(session_, 1, 128, id.data(), 33, &a, &b, &handle)},
      {"sponsor, 129-byte ID", SDF_GenerateAgreementDataWithECC(session_, 1, 128, id.data(), 129, &a, &b, &handle)},
      {"sponsor, no ID bytes", SDF_GenerateAgreementDataWithECC(session_, 1, 128, nullptr, 4, &a, &b, &handle)},
      {"sponsor, no handle out", SDF_GenerateAgreementDataWithECC(session_, 1, 128, id.data(), 4, &a, &b, nullptr)},
      {"responder, 136 key bits", SDF_GenerateAgreementDataAndKeyWithECC(session_, 2, 136, id.data(), 4, id.data(), 4, &a, &b, &c, &d, &handle)},
      {"responder, own ID 33", SDF_GenerateAgreementDataAndKeyWithECC(session_, 2, 128, id.data(), 33, id.data(), 4, &a, &b, &c, &d, &handle)},
      {"responder, sponsor ID 33", SDF_GenerateAgreementDataAndKeyWithECC(session_, 2, 128, id.data(), 4, id.data(), 33, &a, &b, &c, &d, &handle)},
      {"responder, no sponsor key", SDF_GenerateAgreementDataAndKeyWithECC(session_, 2, 128, id.data(), 4, id.data(), 4, nullptr, &b, &c, &d, &handle)},
      {"second call, no handle", SDF_GenerateKeyWithECC(session_, id.data(), 4, &a, &b, nullptr, &handle)},
  };
  // Each call ran while the array was built, before this loop; every one must fail with
  // SDR_INARGERR, and the count check shows none sent a request.
  for (const auto& k : cases) EXPECT_EQ(k.rc, SDR_INARGERR) << k.name;
  EXPECT_EQ(requests(), sent);
}

TEST_F(Sm2KeyexWire, AgreementHandlesAreSpentOnceAndNeverReadWhenUnknown) {
  ECCrefPublicKey pub, tmp;
  void* agreement = nullptr;
  ASSERT_EQ(SDF_GenerateAgreementDataWithECC(session_, 1, 128, (unsigned char*)"A", 1, &pub, &tmp, &agreement), SDR_OK);
  void* key = nullptr;
  // Passes pub and tmp as the other side's keys; key is overwritten on success.
  auto second_call = [&](void* s, void* h) {
    return SDF_GenerateKeyWithECC(s, (unsigned char*)"B", 1, &pub, &tmp, h, &key);
  };
  // A failed agreement leaves the handle usable.
  device_script_.agreement_status = kRejected;
  // A rejected agreement returns the device's status and keeps the handle usable for the retry
  // below.
  EXPECT_EQ(second_call(session_, agreement), kRejected);
  EXPECT_NE(log().find("PCI_GenerateKeyWithECC [crypto_agreement_sm2] error. ret = 0xfb000003."), std::string::npos);
  device_script_.agreement_status = 0;
  // Success spends the handle, so the next use below is refused.
  ASSERT_EQ(second_call(session_, agreement), SDR_OK);

  // Spent, unknown (an application's own bytes, a session key) and swept handles: nothing sent.
  uint32_t index_word = 1;
  void* other = nullptr;
  ASSERT_EQ(SDF_OpenSession(device(), &other), SDR_OK);
  void* swept = nullptr;
  // An agreement begun in a session that is then closed gives the swept handle.
  ASSERT_EQ(SDF_GenerateAgreementDataWithECC(other, 1, 128, (unsigned char*)"A", 1, &pub, &tmp, &swept), SDR_OK);
  ASSERT_EQ(SDF_CloseSession(other), SDR_OK);
  const size_t sent = requests();
  // Spent, foreign, session-key and swept handles each fail with SDR_KEYHANDLE and send nothing.
  for (void* h : {agreement, (void*)&index_word, key, swept})
    EXPECT_EQ(second_call(session_, h), SDR_KEYHANDLE) << h;
  EXPECT_EQ(requests(), sent);

  // A session to the same host may finish what another started.
  ASSERT_EQ(SDF_OpenSession(device(), &other), SDR_OK);
  // The new agreement starts in session_ and is finished in other, opened on the same device.
  ASSERT_EQ(SDF_GenerateAgreementDataWithECC(session_, 1, 128, (unsigned char*)"A", 1, &pub, &tmp, &agreement), SDR_OK);
  EXPECT_EQ(second_call(other, agreement), SDR_OK);
}

}  // namespace
