// The device's key store commands through its command table: symmetric keys come back through
// information and export as they were imported, imported RSA and SM2 pairs are checked and then
// serve the RSA and SM2 commands, and imported keys persist in the state file, whose previous
// version still loads.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/sha.h>

#include <string>

#include "devsim/firmware/command.h"
#include "devsim/firmware/state_codec.h"
#include "frame/bytes.h"
#include "tests/cardapi/sm2_openssl.h"
#include "tests/devsim/envelope_openssl.h"
#include "tests/devsim/rsa_openssl.h"

namespace {

using namespace firmware;
using rsatest::be32;
using rsatest::Bytes;
using rsatest::cat;
using rsatest::field;

// Eight bytes without the terminator. SetUp stores them for key indexes 1 and 2, login_payload
// sends them, and version_one_state writes them into the old file.
constexpr char kPassword[] = "k7305219";

Reply run(DeviceState& state, uint32_t code, const Bytes& payload) {
  return execute(state, Command{code, payload.data(), payload.size()});
}

// Copies size bytes starting at offset; the caller keeps offset + size within the vector.
Bytes slice(const std::vector<uint8_t>& b, size_t offset, size_t size) {
  return Bytes(b.begin() + long(offset), b.begin() + long(offset + size));
}

// Index, kind 0, key length in bits, 7 zero bytes, key code, key field (32), companion (32).
Bytes symmetric_import(uint32_t index, uint8_t code, const Bytes& key, const Bytes& companion,
                       uint32_t bits) {
  // The key is zero-padded to the 32-byte field, and only the bits word tells its length; for
  // example, an 8-byte key travels with 64.
  Bytes key_field = key;
  key_field.resize(32, 0);
  return cat({be32(index), be32(0), be32(bits), Bytes(7, 0), Bytes{code}, key_field, companion});
}

// Index, then kind; kind 0 asks for a symmetric key, and export refuses kind 1.
Bytes index_request(uint32_t index, uint32_t kind) { return cat({be32(index), be32(kind)}); }

// Folds the big-endian exponent bytes into one word; for example, 01 00 01 gives 65537.
uint32_t exponent(const rsatest::Key& k) {
  uint32_t e = 0;
  for (uint8_t b : k.e) e = e << 8 | b;
  return e;
}

// Slot, kind 1, bits and exponent twice, n in 256 bytes, then p, q, dp, dq and qinv in 128 bytes
// each. The words sit at 8, 12, 16 and 20, with n at 24, p at 280, q at 408, dp at 536, dq at 664
// and qinv at 792, 920 bytes in all.
Bytes rsa_import(uint32_t slot, const rsatest::Key& k) {
  const Bytes prefix = cat({be32(k.bits), be32(exponent(k))});
  return cat({be32(slot), be32(1), prefix, prefix, field(k.n, 256), field(k.p, 128),
              field(k.q, 128), field(k.dp, 128), field(k.dq, 128), field(k.qinv, 128)});
}

// Slot, kind 2, bit count 256 at offset 8, a zero word, then x, y and d as given.
Bytes sm2_import(uint32_t slot, const Bytes& x, const Bytes& y, const Bytes& d) {
  return cat({be32(slot), be32(2), be32(256), be32(0), x, y, d});
}

// Slot, kind 2, 256, 4 zero bytes, C1, C3, the 16-byte C2, the sealed pair, 3 zero bytes, flag.
Bytes enveloped_import(uint32_t slot, const envelopetest::Envelope& e, uint8_t flag = 0) {
  // The flag is the last byte; tests send 0 and 1 and expect 2 to be refused.
  return cat({be32(slot), be32(2), be32(256), be32(0), e.c1, e.c3, e.c2, e.sealed, Bytes(3, 0),
              Bytes{flag}});
}

Bytes login_payload(uint32_t key_index) {
  // The first word is 2 * key_index - 1, so key index 1 sends 1 and key index 2 sends 3. The
  // password follows, with zero padding to 20 bytes.
  Bytes p = cat({be32(2 * key_index - 1), Bytes(kPassword, kPassword + 8)});
  p.resize(20, 0);
  return p;
}

const rsatest::Key& test_key() {
  // Generated once per process, so every test that imports it sees the same pair.
  static const rsatest::Key key = rsatest::generate(1024);
  return key;
}

class FwKeystore : public ::testing::Test {
 protected:
  // Both key indexes get the same password, so that login(1) and login(2) succeed.
  void SetUp() override {
    for (uint32_t i = 1; i <= 2; ++i)
      *state.password(i) = secret_from(reinterpret_cast<const uint8_t*>(kPassword), 8);
  }
  void login(uint32_t key_index) {
    // A fatal assertion inside a helper returns from the helper only, so the calling test goes on
    // running.
    ASSERT_EQ(run(state, frame::kCmdLogin, login_payload(key_index)).status, frame::kStatusOk);
  }
  void import(const Bytes& payload) {
    const Reply r = run(state, frame::kCmdImportKeyPair, payload);
    ASSERT_EQ(r.status, frame::kStatusOk);
    EXPECT_TRUE(r.state_changed);
  }
  // A refused import answers kStatusBadParameter and changes nothing.
  void expect_refused(const Bytes& payload, const std::string& what) {
    // Compares the whole encoded state before and after, which catches changes the state_changed
    // flag would not report.
    const SecretBytes before = encode_state(state);
    const Reply r = run(state, frame::kCmdImportKeyPair, payload);
    EXPECT_EQ(r.status, frame::kStatusBadParameter) << what;
    EXPECT_FALSE(r.state_changed) << what;
    EXPECT_EQ(encode_state(state), before) << what;
  }

  DeviceState state;
};

TEST_F(FwKeystore, SymmetricKeysComeBackThroughInformationAndExport) {
  // Indexes cover both ends of 1 to 1024 and the 255/256 byte edge. Key sizes range from 8 to 32,
  // and codes 0x00, 0x7F, 0x80 and 0xFF span the whole byte.
  struct Case {
    uint32_t index;
    size_t size;
    uint8_t code;
  } cases[] = {{1, 16, 0x00}, {255, 8, 0x7F}, {256, 24, 0x80}, {1024, 32, 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Bytes key(c.size), companion(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(0xA0 + i);
    // The companion is index + i truncated to a byte, so each index gets its own block; for
    // example, 255 starts 255, 0, 1.
    for (size_t i = 0; i < companion.size(); ++i) companion[i] = uint8_t(c.index + i);
    import(symmetric_import(c.index, c.code, key, companion, uint32_t(c.size * 8)));

    ASSERT_NE(state.symmetric_key(c.index), nullptr);  // what the cipher commands read
    EXPECT_EQ(Bytes(state.symmetric_key(c.index)->begin(), state.symmetric_key(c.index)->end()),
              key);
    const Reply exported = run(state, frame::kCmdExportKey, index_request(c.index, 0));
    ASSERT_EQ(exported.status, frame::kStatusOk);
    EXPECT_EQ(exported.payload, key);  // its real length

    // Code in byte 3, the first 16 key bytes (a shorter key zero-padded), the companion block.
    const Reply info = run(state, frame::kCmdSymmKeyInfo, index_request(c.index, 0));
    ASSERT_EQ(info.status, frame::kStatusOk);
    // 52 = 4 for the code word, 16 for the key bytes shown and 32 for the companion.
    ASSERT_EQ(info.payload.size(), 52u);
    Bytes shown = key;
    // A key shorter than 16 bytes is padded with zeros and a longer one cut to its first 16, so
    // the 24- and 32-byte keys show only 16 bytes here.
    shown.resize(16, 0);
    EXPECT_EQ(info.payload, cat({Bytes{0, 0, 0, c.code}, shown, companion}));
  }
  // A second import replaces the key.
  import(symmetric_import(1, 9, Bytes(8, 0x55), Bytes(32, 0), 64));
  // Export answers the new 8-byte key, so nothing of the earlier 16-byte key at index 1 remains.
  EXPECT_EQ(run(state, frame::kCmdExportKey, index_request(1, 0)).payload, Bytes(8, 0x55));
}

TEST_F(FwKeystore, SymmetricImportRefusesWhatDoesNotFitAndMissingKeysAreNamed) {
  const Bytes key(16, 1), companion(32, 2);
  const Bytes whole = symmetric_import(3, 0, key, companion, 128);
  struct Case {
    const char* what;
    Bytes payload;
  } refused[] = {
      {"index 0", symmetric_import(0, 0, key, companion, 128)},
      {"index 1025", symmetric_import(1025, 0, key, companion, 128)},
      {"7 bytes", symmetric_import(3, 0, key, companion, 56)},
      {"33 bytes", symmetric_import(3, 0, key, companion, 264)},
      {"bits not whole bytes", symmetric_import(3, 0, key, companion, 100)},
      {"short payload", Bytes(whole.begin(), whole.end() - 1)},
      {"unknown kind", cat({be32(3), be32(3), Bytes(76, 0)})},
  };
  // Each payload must be refused with the state left as it was: indexes outside 1 to 1024, sizes
  // of 7 and 33 bytes, a bit count not divisible by 8, a payload one byte short, and kind 3 padded
  // to the same 84-byte length.
  for (const Case& c : refused) expect_refused(c.payload, c.what);

  // Every import to index 3 was refused, so nothing is stored there.
  EXPECT_EQ(run(state, frame::kCmdExportKey, index_request(3, 0)).status, frame::kStatusNoSuchKey);
  EXPECT_EQ(run(state, frame::kCmdSymmKeyInfo, index_request(3, 0)).status,
            frame::kStatusNoSuchKey);
  // Index 0 answers no-such-key here, although an import to index 0 is a bad parameter.
  EXPECT_EQ(run(state, frame::kCmdSymmKeyInfo, index_request(0, 0)).status,
            frame::kStatusNoSuchKey);
  import(whole);
  // Key pairs never leave the device; requests of another size are refused.
  EXPECT_EQ(run(state, frame::kCmdExportKey, index_request(3, 1)).status,
            frame::kStatusBadParameter);
  // Four-byte requests lack the kind word and are refused before any lookup.
  EXPECT_EQ(run(state, frame::kCmdExportKey, be32(3)).status, frame::kStatusBadParameter);
  EXPECT_EQ(run(state, frame::kCmdSymmKeyInfo, be32(3)).status, frame::kStatusBadParameter);
}

TEST_F(FwKeystore, ImportedRsaPairServesThePrivateOperationAfterLogin) {
  const rsatest::Key& k = test_key();
  import(rsa_import(2, k));  // the encryption slot of key index 1
  // Importing to slot 2 fills that slot's RSA pair.
  ASSERT_TRUE(state.slot(2)->rsa.has_value());

  // The request is slot 2 and kind 1; the modulus follows an 8-byte header in the reply.
  const Reply pub = run(state, frame::kCmdExportPublicKey, cat({be32(2), be32(1)}));
  ASSERT_EQ(pub.status, frame::kStatusOk);
  EXPECT_EQ(slice(pub.payload, 8, 256), field(k.n, 256));

  Bytes input(128, 0x33);
  // Eight zero bytes, the 128-byte input in a 256-byte field, then 640 zero bytes.
  const Bytes op = cat({Bytes(8, 0), field(input, 256), Bytes(640, 0)});
  // with_key folds the slot number into the command code.
  const uint32_t code = frame::with_key(frame::kCmdRsaPrivate, 2);
  // The private operation needs a login first; the same request succeeds after login(1).
  EXPECT_EQ(run(state, code, op).status, frame::kStatusNotLoggedIn);
  login(1);
  const Reply r = run(state, code, op);
  ASSERT_EQ(r.status, frame::kStatusOk);
  // OpenSSL's raw private operation on the same pair gives the expected bytes.
  const Bytes expected = rsatest::raw(k.pkey.get(), true, input);
  EXPECT_EQ(r.payload, field(expected, 256));

  // The derived private exponent gives the same result without the CRT.
  const RsaKeyPair& stored = *state.slot(2)->rsa;
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* x = BN_bin2bn(input.data(), 128, nullptr);
  BIGNUM* d = BN_bin2bn(stored.d.data(), int(stored.d.size()), nullptr);
  BIGNUM* n = BN_bin2bn(stored.n.data(), int(stored.n.size()), nullptr);
  BIGNUM* y = BN_new();
  // Computes y = x^d mod n from the stored d and n alone, with no CRT values.
  ASSERT_EQ(BN_mod_exp(y, x, d, n, ctx), 1);
  EXPECT_EQ(field(rsatest::bn_bytes(y), 256), field(expected, 256));  // leading zero bytes aside
  // Clearing frees also wipe the copy of the private exponent.
  for (BIGNUM* b : {x, d, n, y}) BN_clear_free(b);
  BN_CTX_free(ctx);
}

TEST_F(FwKeystore, RsaImportRefusesPairsThatDoNotHoldTogether) {
  const Bytes good = rsa_import(2, test_key());
  // Flips the given bits of one byte in a copy of the good payload.
  auto changed = [&](size_t offset, uint8_t x) {
    Bytes p = good;
    p[offset] ^= x;
    return p;
  };
  // Writes the same big-endian word at each offset, so changing both copies keeps them equal to
  // each other but no longer true of the key.
  auto with_word = [&](std::initializer_list<size_t> offsets, uint32_t v) {
    Bytes p = good;
    for (size_t offset : offsets) frame::put_be32(p.data() + offset, v);
    return p;
  };
  // Offsets follow rsa_import's layout. Byte 663 is the last byte of dp, 919 of qinv and 535 of q,
  // and 278 lies inside n. Words 8 and 16 are the two bit counts, 12 and 20 the two exponents, and
  // 0 the slot.
  struct Case {
    const char* what;
    Bytes payload;
  } cases[] = {
      {"dp", changed(663, 0x02)},
      {"qinv", changed(919, 0x01)},
      {"q", changed(535, 0x02)},
      {"m", changed(278, 0x01)},
      {"bits repeated differently", with_word({16}, 1032)},
      {"bits of another size", with_word({8, 16}, 1032)},
      {"exponent repeated differently", with_word({20}, 3)},
      {"exponent not the pair's", with_word({12, 20}, 3)},
      {"even exponent", with_word({12, 20}, 65536)},
      {"slot 0", with_word({0}, 0)},
      {"slot 129", with_word({0}, 129)},
      {"short payload", Bytes(good.begin(), good.end() - 1)},
  };
  // Each variant, including slots 0 and 129, must be refused with the state unchanged.
  for (const Case& c : cases) expect_refused(c.payload, c.what);
}

TEST_F(FwKeystore, ImportedSm2PairSignsAndVerifies) {
  Bytes x, y, d;
  sm2test::generate_key(&x, &y, &d);
  import(sm2_import(4, x, y, d));  // the encryption slot of key index 2
  // The public key comes back as x followed by y.
  EXPECT_EQ(run(state, frame::kCmdExportPublicKey, cat({be32(4), be32(2)})).payload, cat({x, y}));

  const std::string text = "signed by an imported key";
  const Bytes msg(text.begin(), text.end());
  // The digest is computed from the public key and the message, as SM2 signing requires.
  const Bytes digest = sm2test::message_digest(x, y, msg);
  login(2);
  // The input is the 32-byte digest and 96 zero bytes; the reply holds r at offset 32 and s at 64.
  const Reply sig = run(state, frame::with_key(frame::kCmdSm2Sign, 4), cat({digest, Bytes(96, 0)}));
  ASSERT_EQ(sig.status, frame::kStatusOk);
  const Bytes r = slice(sig.payload, 32, 32), s = slice(sig.payload, 64, 32);
  // OpenSSL accepts the device's signature, and the device in turn accepts it for verification.
  EXPECT_TRUE(sm2test::openssl_verify(x, y, msg, r, s));
  EXPECT_EQ(run(state, frame::with_key(frame::kCmdSm2Verify, 4), cat({digest, r, s, Bytes(64, 0)}))
                .status,
            frame::kStatusOk);

  // Flipping the last bit of d or y, or stating 255 bits at offset 8, gives payloads that must be
  // refused.
  Bytes other_d = d;
  other_d.back() ^= 1;
  Bytes off_curve = y;
  off_curve.back() ^= 1;
  Bytes bits_255 = sm2_import(4, x, y, d);
  frame::put_be32(bits_255.data() + 8, 255);
  struct Case {
    const char* what;
    Bytes payload;
  } cases[] = {
      {"d of another point", sm2_import(4, x, y, other_d)},
      {"point off the curve", sm2_import(4, x, off_curve, d)},
      {"d zero", sm2_import(4, x, y, Bytes(32, 0))},
      {"bit count", bits_255},
      {"slot 0", sm2_import(0, x, y, d)},
      {"short payload", Bytes(bits_255.begin(), bits_255.end() - 1)},
  };
  for (const Case& c : cases) expect_refused(c.payload, c.what);
}

TEST_F(FwKeystore, EnvelopedSm2PairOpensWithTheSigningKeyAndNeedsNoLogin) {
  Bytes sx, sy, sd;  // the signing pair of key index 2 (slot 3) opens the envelope
  sm2test::generate_key(&sx, &sy, &sd);
  import(sm2_import(3, sx, sy, sd));
  Bytes x, y, d;
  sm2test::generate_key(&x, &y, &d);
  const Bytes key(16, 0x6C);
  // Seals the new pair to the signing public key of slot 3 with a 16-byte symmetric key.
  const envelopetest::Envelope env = envelopetest::seal(sx, sy, key, x, y, d);
  ASSERT_EQ(env.sealed.size(), 96u);

  // This test never logs in, and flag 1 is accepted.
  const Reply r = run(state, frame::kCmdImportEncryptedKeyPair, enveloped_import(4, env, 1));
  ASSERT_EQ(r.status, frame::kStatusOk);
  EXPECT_TRUE(r.state_changed);
  EXPECT_EQ(run(state, frame::kCmdExportPublicKey, cat({be32(4), be32(2)})).payload, cat({x, y}));
  // The stored private key is the one sealed in the envelope.
  EXPECT_EQ(Bytes(state.slot(4)->sm2->d.begin(), state.slot(4)->sm2->d.end()), d);
  EXPECT_EQ(Bytes(state.slot(3)->sm2->x.begin(), state.slot(3)->sm2->x.end()), sx);  // kept

  // Refusals change nothing.
  Bytes ox, oy, od;
  sm2test::generate_key(&ox, &oy, &od);
  const envelopetest::Envelope other = envelopetest::seal(sx, sy, key, ox, oy, od);
  // Variants of one envelope: a changed check value, one sealed to another signing key, and one
  // carrying the first pair's d with the second pair's point.
  envelopetest::Envelope bad_c3 = other, other_signer = other, wrong_pair = other;
  bad_c3.c3[0] ^= 1;
  Bytes tx, ty, td;
  sm2test::generate_key(&tx, &ty, &td);
  other_signer = envelopetest::seal(tx, ty, key, ox, oy, od);
  wrong_pair = envelopetest::seal(sx, sy, key, ox, oy, d);  // d of another point
  Bytes kind_rsa = enveloped_import(4, other), bits_255 = enveloped_import(4, other);
  // Kind word at offset 4 set to 1, and bit count at offset 8 set to 255.
  frame::put_be32(kind_rsa.data() + 4, 1);
  frame::put_be32(bits_255.data() + 8, 255);
  const Bytes whole = enveloped_import(4, other);
  struct Case {
    const char* what;
    Bytes payload;
    // Faults in the envelope answer bad cipher, and faults in layout or pair answer bad parameter.
    // Slot 6 answers no-such-key, matching its case label "no signing pair". None may change the
    // state.
    uint32_t status;
  } cases[] = {
      {"check value", enveloped_import(4, bad_c3), frame::kStatusBadCipher},
      {"sealed for another signing key", enveloped_import(4, other_signer),
       frame::kStatusBadCipher},
      {"pair that does not hold", enveloped_import(4, wrong_pair), frame::kStatusBadParameter},
      {"import flag 2", enveloped_import(4, other, 2), frame::kStatusBadParameter},
      {"signing slot", enveloped_import(3, other), frame::kStatusBadParameter},
      {"slot 0", enveloped_import(0, other), frame::kStatusBadParameter},
      {"slot 130", enveloped_import(130, other), frame::kStatusBadParameter},
      {"kind 1", kind_rsa, frame::kStatusBadParameter},
      {"bit count", bits_255, frame::kStatusBadParameter},
      {"short payload", Bytes(whole.begin(), whole.end() - 1), frame::kStatusBadParameter},
      {"no signing pair", enveloped_import(6, other), frame::kStatusNoSuchKey},
  };
  for (const Case& c : cases) {
    const SecretBytes before = encode_state(state);
    const Reply refused = run(state, frame::kCmdImportEncryptedKeyPair, c.payload);
    EXPECT_EQ(refused.status, c.status) << c.what;
    EXPECT_FALSE(refused.state_changed) << c.what;
    EXPECT_EQ(encode_state(state), before) << c.what;
  }
}

TEST_F(FwKeystore, ImportedKeysSurviveTheStateFile) {
  Bytes x, y, d;
  sm2test::generate_key(&x, &y, &d);
  import(sm2_import(1, x, y, d));
  import(rsa_import(1, test_key()));
  import(symmetric_import(700, 0x42, Bytes(24, 0x24), Bytes(32, 0x17), 192));

  // The state now holds slot 1 with both an SM2 and an RSA pair, and index 700 with a 24-byte key,
  // a code and a companion.
  const SecretBytes bytes = encode_state(state);
  DeviceState back;
  ASSERT_TRUE(decode_state(bytes.data(), bytes.size(), &back));
  // Re-encoding the decoded state gives the same bytes, so the round trip neither drops nor
  // reorders anything.
  EXPECT_EQ(encode_state(back), bytes);
  EXPECT_EQ(back.symmetric_record(700)->code, 0x42);
  EXPECT_EQ(back.symmetric_record(700)->companion, state.symmetric_record(700)->companion);
  EXPECT_EQ(back.slot(1)->rsa->d, state.slot(1)->rsa->d);
  EXPECT_EQ(back.slot(1)->sm2->d, state.slot(1)->sm2->d);
}

// A state file of format version 1, as that version's encoder wrote it: serial, 64 passwords
// (key index 1 set), 128 empty slots, one 16-byte symmetric key without code or companion, no
// files.
Bytes version_one_state(uint32_t version_word) {
  // Four-byte tag and version word, then a 16-byte serial made of A to P, the password table, the
  // slot table, one symmetric record and a zero word. A SHA-256 over all of it is appended last.
  Bytes b = cat({Bytes{'C', 'S', 'I', 'M'}, be32(version_word)});
  for (int i = 0; i < 16; ++i) b.push_back(uint8_t('A' + i));
  // 64 password entries, each a length word; only entry 1 has length 8 and its bytes.
  b = cat({b, be32(64), be32(8), Bytes(kPassword, kPassword + 8)});
  for (int i = 1; i < 64; ++i) b = cat({b, be32(0)});
  b = cat({b, be32(128), Bytes(128, 0)});
  // Count 1, index 7, length 16, sixteen 0xA7 bytes, then a zero word just before the digest.
  b = cat({b, be32(1), be32(7), be32(16), Bytes(16, 0xA7), be32(0)});
  Bytes digest(SHA256_DIGEST_LENGTH);
  // The digest is computed for whatever version word was given, so a refusal comes from the
  // version number, not the check sum.
  SHA256(b.data(), b.size(), digest.data());
  return cat({b, digest});
}

TEST(FwStateFormat, VersionOneFilesStillLoadAndAreRewrittenInTheCurrentVersion) {
  const Bytes old = version_one_state(1);
  DeviceState s;
  ASSERT_TRUE(decode_state(old.data(), old.size(), &s));
  EXPECT_EQ(std::string(s.serial.begin(), s.serial.end()), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(std::string(s.password(1)->begin(), s.password(1)->end()), kPassword);
  ASSERT_NE(s.symmetric_record(7), nullptr);
  EXPECT_EQ(s.symmetric_record(7)->key, SecretBytes(16, 0xA7));
  // Fields absent from version 1 load as code 0 and an all-zero companion.
  EXPECT_EQ(s.symmetric_record(7)->code, 0);
  EXPECT_EQ(s.symmetric_record(7)->companion, (std::array<uint8_t, 32>{}));

  const SecretBytes now = encode_state(s);
  // The version word at offset 4 is rewritten as the current format.
  EXPECT_EQ(frame::get_be32(now.data() + 4), kStateFormatVersion);
  DeviceState again;
  ASSERT_TRUE(decode_state(now.data(), now.size(), &again));
  EXPECT_EQ(again.symmetric_record(7)->key, SecretBytes(16, 0xA7));

  // Unknown versions are refused even with an intact check sum.
  for (uint32_t version : {0u, 3u}) {
    const Bytes other = version_one_state(version);
    EXPECT_FALSE(decode_state(other.data(), other.size(), &s)) << version;
  }
}

}  // namespace
