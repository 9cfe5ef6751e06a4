// The device's RSA commands through its command table: generated key pairs are consistent and sign
// for OpenSSL, raw public and private operations agree with OpenSSL's for carried and stored keys,
// numbers that are no key are refused rather than answered, and a stored key's private operation
// needs the login of its key index.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <string>

#include "devsim/firmware/command.h"
#include "frame/bytes.h"
#include "tests/devsim/rsa_openssl.h"

namespace {

using namespace firmware;
using rsatest::be32;
using rsatest::Bytes;
using rsatest::cat;
using rsatest::field;

// These eight bytes are set as the password of key indices 1 and 2 in SetUp, and login_payload
// sends them. Only the eight characters are used, never the terminating NUL.
constexpr char kPassword[] = "k7305219";

// The Command only points into payload, so payload has to stay alive until execute returns.
Reply run(DeviceState& state, uint32_t code, const Bytes& payload) {
  return execute(state, Command{code, payload.data(), payload.size()});
}

// Folds the big-endian bytes of k.e into one word, so {0x01, 0x00, 0x01} gives 65537. With more
// than four bytes, the high ones shift out of the uint32_t.
uint32_t exponent(const rsatest::Key& k) {
  uint32_t e = 0;
  for (uint8_t b : k.e) e = e << 8 | b;
  return e;
}

// Key prefix, input, and the carried key's fields (all zero for a stored key).
Bytes public_payload(const rsatest::Key* key, const Bytes& input) {
  // Each field is 256 bytes wide, so both branches make 8 + 256 + 256 = 520 bytes. That is one
  // more than the 519-byte "short payload" case.
  if (key == nullptr) return cat({Bytes(8, 0), field(input, 256), Bytes(256, 0)});
  return cat({be32(key->bits), be32(exponent(*key)), field(input, 256), field(key->n, 256)});
}

// The five CRT fields are 128 bytes each, so both branches make 8 + 256 + 640 = 904 bytes. That is
// one more than the 903-byte case in the last test.
Bytes private_payload(const rsatest::Key* key, const Bytes& input) {
  if (key == nullptr) return cat({Bytes(8, 0), field(input, 256), Bytes(640, 0)});
  return cat({be32(key->bits), be32(exponent(*key)), field(input, 256), field(key->p, 128),
              field(key->q, 128), field(key->dp, 128), field(key->dq, 128), field(key->qinv, 128)});
}

// The login names the signing slot of the key index, 2 * index - 1: index 1 gives slot 1 and index
// 2 gives slot 3. Four bytes of slot plus eight of password make 12, and resize zero-fills the
// rest up to 20.
Bytes login_payload(uint32_t key_index) {
  Bytes p = cat({be32(2 * key_index - 1), Bytes(kPassword, kPassword + 8)});
  p.resize(20, 0);
  return p;
}

// The function-local static generates the 1024-bit key once, and every test in this file shares
// it. This keeps key generation to a single run.
const rsatest::Key& test_key() {
  static const rsatest::Key key = rsatest::generate(1024);
  return key;
}

// A random number below the key's modulus, of the modulus length.
Bytes message_for(const rsatest::Key& k) {
  Bytes m(k.n.size());
  RAND_bytes(m.data(), int(m.size()));
  m[0] = k.n[0] >> 1;
  return m;
}

// Keeps the last n bytes, which drops the left zero padding of a 256-byte field. block must hold
// at least n bytes.
Bytes tail(const std::vector<uint8_t>& block, size_t n) {
  return Bytes(block.end() - long(n), block.end());
}

// Key index 1 holds the test key in its signing slot (slot 1); its encryption slot is empty; key
// index 2 holds only an SM2 pair in slot 3.
class FwRsaCommands : public ::testing::Test {
 protected:
  // Slot 2 is left empty and slot 3 gets a default SM2 pair. This gives the tests a key index with
  // no RSA key and a slot holding the wrong kind of key.
  void SetUp() override {
    const rsatest::Key& k = test_key();
    RsaKeyPair pair;
    pair.bits = k.bits;
    pair.n = k.n;
    pair.e = k.e;
    pair.d = secret_from(k.d.data(), k.d.size());
    pair.p = secret_from(k.p.data(), k.p.size());
    pair.q = secret_from(k.q.data(), k.q.size());
    pair.dp = secret_from(k.dp.data(), k.dp.size());
    pair.dq = secret_from(k.dq.data(), k.dq.size());
    pair.qinv = secret_from(k.qinv.data(), k.qinv.size());
    state.slot(1)->rsa = pair;
    state.slot(3)->sm2 = Sm2KeyPair{};
    // Both indices share one password, so the refusal after login(2) shows that the key index
    // matters, not the password.
    for (uint32_t i = 1; i <= 2; ++i)
      *state.password(i) = secret_from(reinterpret_cast<const uint8_t*>(kPassword), 8);
  }
  // A failing ASSERT here returns only from this helper, and the calling test goes on running.
  void login(uint32_t key_index) {
    ASSERT_EQ(run(state, frame::kCmdLogin, login_payload(key_index)).status, frame::kStatusOk);
  }

  // gtest builds a new fixture for each test, so slots, passwords and logins never carry over
  // between tests.
  DeviceState state;
};

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
// BN_bin2bn reads big-endian and ignores leading zero bytes. This lets right-aligned, zero-padded
// fields compare equal to their plain values.
Bn bn(const Bytes& b) { return Bn(BN_bin2bn(b.data(), int(b.size()), nullptr), BN_free); }

// a * b mod m == 1
bool inverse_pair(const BIGNUM* a, const BIGNUM* b, const BIGNUM* m) {
  BN_CTX* ctx = BN_CTX_new();
  Bn r(BN_new(), BN_free);
  bool ok = BN_mod_mul(r.get(), a, b, m, ctx) == 1 && BN_is_one(r.get());
  BN_CTX_free(ctx);
  return ok;
}

TEST_F(FwRsaCommands, GeneratedPairsAreConsistentAndSignForOpenSsl) {
  for (uint32_t bits : {1024u, 2048u}) {
    SCOPED_TRACE(bits);
    // The request is the bit size followed by the public exponent, each as a big-endian word.
    const Reply gen = run(state, frame::kCmdRsaKeyPair, cat({be32(bits), be32(65537)}));
    ASSERT_EQ(gen.status, frame::kStatusOk);
    // 896 = 256 for the modulus + 5 * 128 for p, q, dp, dq and qinv; no private exponent d is
    // returned.
    ASSERT_EQ(gen.payload.size(), 896u);
    EXPECT_FALSE(gen.state_changed);  // not stored
    auto at = [&](size_t offset, size_t size) {
      return Bytes(gen.payload.begin() + long(offset), gen.payload.begin() + long(offset + size));
    };
    // Right-aligned: the modulus has exactly `bits` bits, the halves stand in the field's end.
    const Bytes m = at(0, 256), p = at(256, 128), q = at(384, 128), dp = at(512, 128),
                dq = at(640, 128), qinv = at(768, 128);
    // For 1024 bits, the modulus field starts with 256 - 128 = 128 zero bytes. For 2048 bits, the
    // compared range is empty.
    EXPECT_EQ(at(0, 256 - bits / 8), Bytes(256 - bits / 8, 0));
    EXPECT_GE(m[256 - bits / 8], 0x80);
    // For 1024 bits, p's field starts with 128 - 64 = 64 zero bytes.
    EXPECT_EQ(at(256, 128 - bits / 16), Bytes(128 - bits / 16, 0));

    BN_CTX* ctx = BN_CTX_new();
    Bn n(BN_new(), BN_free), p1(BN_new(), BN_free), q1(BN_new(), BN_free), e = bn(be32(65537));
    BN_mul(n.get(), bn(p).get(), bn(q).get(), ctx);
    BN_CTX_free(ctx);
    EXPECT_EQ(BN_cmp(n.get(), bn(m).get()), 0);  // m = p * q
    BN_sub(p1.get(), bn(p).get(), BN_value_one());
    BN_sub(q1.get(), bn(q).get(), BN_value_one());
    // Checks dp * e ≡ 1 mod (p - 1), and on the next line dq * e ≡ 1 mod (q - 1).
    EXPECT_TRUE(inverse_pair(bn(dp).get(), e.get(), p1.get()));
    EXPECT_TRUE(inverse_pair(bn(dq).get(), e.get(), q1.get()));
    // Checks qinv * q ≡ 1 mod p, the coefficient the CRT recombination needs.
    EXPECT_TRUE(inverse_pair(bn(qinv).get(), bn(q).get(), bn(p).get()));

    // The raw private operation over a PKCS#1 v1.5 block is a signature that OpenSSL accepts.
    const std::string text = "signed by a generated key";
    Bytes digest(32);
    SHA256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest.data());
    const Bytes block = rsatest::pkcs1_sha256_block(digest, bits / 8);
    const Reply sig = run(state, frame::kCmdRsaPrivate,
                          cat({be32(bits), be32(65537), field(block, 256), p, q, dp, dq, qinv}));
    ASSERT_EQ(sig.status, frame::kStatusOk);
    ASSERT_EQ(sig.payload.size(), 256u);
    // The public key is built from the last bits / 8 bytes of the modulus field, leaving out its
    // zero padding.
    rsatest::Pkey pub = rsatest::public_key(Bytes(m.end() - bits / 8, m.end()), be32(65537));
    ASSERT_NE(pub, nullptr);
    EXPECT_TRUE(rsatest::verify_pkcs1_sha256(pub.get(), digest, tail(sig.payload, bits / 8)));
  }
}

TEST_F(FwRsaCommands, GenerationRefusesSizesAndExponentsItDoesNotMake) {
  // The sizes sit just beside the accepted 1024 and 2048. The list also has exponent 3, all zeros,
  // a 7-byte payload and a payload with one extra word.
  const Bytes cases[] = {
      cat({be32(1016), be32(65537)}),
      cat({be32(1025), be32(65537)}),
      cat({be32(2056), be32(65537)}),
      cat({be32(1024), be32(3)}),
      cat({be32(0), be32(0)}),
      Bytes(7, 0),
      cat({be32(1024), be32(65537), be32(0)}),
  };
  // The message prints the size and first word of the failing case. For the 7-byte case, the word
  // is read from its first four bytes.
  for (const Bytes& payload : cases)
    EXPECT_EQ(run(state, frame::kCmdRsaKeyPair, payload).status, frame::kStatusBadParameter)
        << payload.size() << " " << frame::get_be32(payload.data());
}

TEST_F(FwRsaCommands, PublicOperationMatchesOpenSslForCarriedAndStoredKeys) {
  const rsatest::Key& k = test_key();
  // The second input is 100 bytes, shorter than the modulus, so it also tests left padding of a
  // short number.
  for (const Bytes& input : {message_for(k), Bytes(100, 0x42)}) {
    const Bytes expected = rsatest::raw(k.pkey.get(), false, field(input, k.n.size()));
    // A 1024-bit key gives a 128-byte result, which the device returns right-aligned in a 256-byte
    // field.
    ASSERT_EQ(expected.size(), 128u);
    const Reply carried = run(state, frame::kCmdRsaPublic, public_payload(&k, input));
    ASSERT_EQ(carried.status, frame::kStatusOk);
    EXPECT_EQ(carried.payload, field(expected, 256));
    // The stored key needs no login for its public half.
    const Reply stored =
        run(state, frame::with_key(frame::kCmdRsaPublic, 1), public_payload(nullptr, input));
    ASSERT_EQ(stored.status, frame::kStatusOk);
    EXPECT_EQ(stored.payload, carried.payload);
  }

  rsatest::Key odd_bits = k;
  odd_bits.bits = 1032;
  rsatest::Key even_e = k;
  even_e.e = {0x01, 0x00, 0x00};
  struct Case {
    const char* what;
    uint32_t code;
    Bytes payload;
    uint32_t status;
  } cases[] = {
      {"input equal to n", frame::kCmdRsaPublic, public_payload(&k, k.n),
       frame::kStatusBadParameter},
      {"input above n", frame::kCmdRsaPublic, public_payload(&k, Bytes(128, 0xFF)),
       frame::kStatusBadParameter},
      {"stored, input above n", frame::with_key(frame::kCmdRsaPublic, 1),
       public_payload(nullptr, Bytes(128, 0xFF)), frame::kStatusBadParameter},
      {"bits not those of n", frame::kCmdRsaPublic, public_payload(&odd_bits, Bytes(8, 1)),
       frame::kStatusBadParameter},
      {"even exponent", frame::kCmdRsaPublic, public_payload(&even_e, Bytes(8, 1)),
       frame::kStatusBadParameter},
      {"no key at all", frame::kCmdRsaPublic, public_payload(nullptr, Bytes(8, 1)),
       frame::kStatusBadParameter},
      {"short payload", frame::kCmdRsaPublic, Bytes(519, 0), frame::kStatusBadParameter},
      {"empty slot", frame::with_key(frame::kCmdRsaPublic, 2), public_payload(nullptr, Bytes(8, 1)),
       frame::kStatusNoSuchKey},
      {"SM2 only", frame::with_key(frame::kCmdRsaPublic, 3), public_payload(nullptr, Bytes(8, 1)),
       frame::kStatusNoSuchKey},
      {"slot out of range", frame::with_key(frame::kCmdRsaPublic, 0xFFFF),
       public_payload(nullptr, Bytes(8, 1)), frame::kStatusNoSuchKey},
  };
  // Slot 2 is the empty encryption slot of index 1, slot 3 holds only SM2, and 0xFFFF is out of
  // range; all three give kStatusNoSuchKey instead of kStatusBadParameter.
  for (const Case& c : cases) EXPECT_EQ(run(state, c.code, c.payload).status, c.status) << c.what;
}

// The order matters because a login stays in state for the commands that follow it: first none,
// then index 2, then index 1.
TEST_F(FwRsaCommands, StoredPrivateOperationNeedsTheLoginOfItsKeyIndex) {
  const rsatest::Key& k = test_key();
  const Bytes input = message_for(k);
  const uint32_t slot1 = frame::with_key(frame::kCmdRsaPrivate, 1);
  EXPECT_EQ(run(state, slot1, private_payload(nullptr, input)).status, frame::kStatusNotLoggedIn);
  login(2);  // another key index opens nothing here
  EXPECT_EQ(run(state, slot1, private_payload(nullptr, input)).status, frame::kStatusNotLoggedIn);
  login(1);
  const Reply r = run(state, slot1, private_payload(nullptr, input));
  ASSERT_EQ(r.status, frame::kStatusOk);
  EXPECT_EQ(r.payload, field(rsatest::raw(k.pkey.get(), true, input), 256));

  EXPECT_EQ(
      run(state, frame::with_key(frame::kCmdRsaPrivate, 2), private_payload(nullptr, input)).status,
      frame::kStatusNoSuchKey);  // logged in, but the slot is empty
  EXPECT_EQ(
      run(state, frame::with_key(frame::kCmdRsaPrivate, 3), private_payload(nullptr, input)).status,
      frame::kStatusNoSuchKey);  // an SM2 pair is no RSA key
  // An input equal to n is refused even after the right login.
  EXPECT_EQ(run(state, slot1, private_payload(nullptr, k.n)).status, frame::kStatusBadParameter);
}

TEST_F(FwRsaCommands, CarriedPrivateKeyMatchesOpenSslAndNumbersThatAreNoKeyAreRefused) {
  const rsatest::Key& k = test_key();
  const Bytes input = message_for(k);
  // A carried key is used without any login.
  const Reply r = run(state, frame::kCmdRsaPrivate, private_payload(&k, input));  // no login needed
  ASSERT_EQ(r.status, frame::kStatusOk);
  EXPECT_EQ(r.payload, field(rsatest::raw(k.pkey.get(), true, input), 256));

  // Each damaged key would give a wrong result; the device refuses it instead.
  auto damaged = [&](auto change) {
    rsatest::Key d = k;
    change(d);
    return d;
  };
  // The changes are a flipped bit in dp and one in qinv, e = 3 against dp and dq made for 65537, a
  // bit count that is not n's, p = 0, and p swapped with dq.
  const rsatest::Key keys[] = {
      damaged([](rsatest::Key& d) { d.dp.back() ^= 0x02; }),
      damaged([](rsatest::Key& d) { d.qinv.back() ^= 0x01; }),
      damaged([](rsatest::Key& d) { d.e = {0x03}; }),
      damaged([](rsatest::Key& d) { d.bits = 1032; }),
      damaged([](rsatest::Key& d) { d.p = {0x00}; }),
      damaged([](rsatest::Key& d) { std::swap(d.p, d.dq); }),
  };
  for (size_t i = 0; i < std::size(keys); ++i)
    EXPECT_EQ(run(state, frame::kCmdRsaPrivate, private_payload(&keys[i], input)).status,
              frame::kStatusBadParameter)
        << i;
  EXPECT_EQ(run(state, frame::kCmdRsaPrivate, private_payload(&k, k.n)).status,
            frame::kStatusBadParameter);
  // Without a slot in the code, zero key fields carry no key.
  EXPECT_EQ(run(state, frame::kCmdRsaPrivate, private_payload(nullptr, input)).status,
            frame::kStatusBadParameter);
  EXPECT_EQ(run(state, frame::kCmdRsaPrivate, Bytes(903, 0)).status, frame::kStatusBadParameter);
}

}  // namespace
