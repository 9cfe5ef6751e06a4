// ZUC in the device: the keystream generator against the published test sets, the three commands
// against the published 128-EEA3 / 128-EIA3 sets (IV formed from COUNT, BEARER and DIRECTION as
// those algorithms form it), operations split over several commands, and refused states and
// payloads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devsim/firmware/command.h"
#include "devsim/firmware/zuc_engine.h"
#include "frame/bytes.h"
#include "tests/cardapi/sm2_openssl.h"

namespace {

using namespace firmware;
using sm2test::Bytes;
using sm2test::from_hex;

// Command codes for the keystream, confidentiality and integrity commands; frame::with_key adds a
// key index to a code.
constexpr uint32_t kKeystream = 0x8400;
constexpr uint32_t kConfidentiality = 0x8500;
constexpr uint32_t kIntegrity = 0x8600;

// Length unit of each command: keystream lengths are already 32-bit words, the other two count
// bits, rounded up to words; 193 bits gives (193 + 31) / 32 = 7 words.
uint32_t words_of(uint32_t code, uint32_t length) {
  return code == kKeystream ? length : (length + 31) / 32;
}

// A message of `bits` bits from its hex text, padded with zero bytes to whole words.
Bytes message(const std::string& hex, uint32_t bits) {
  // The checks are EXPECTs, so a bad table entry is reported and the message is still built.
  EXPECT_EQ(hex.size() % 2, 0u) << hex;
  Bytes m = from_hex(hex);
  EXPECT_GE(m.size() * 8, bits) << hex;
  // Pads, or cuts, to the whole words the length needs: EEA3 set 1 has 25 bytes of hex for 193
  // bits and becomes 28 bytes.
  m.resize(4 * ((bits + 31) / 32), 0);
  return m;
}

Bytes request(uint32_t step, const Bytes& state, const Bytes& key, const Bytes& iv,
              uint32_t length, const Bytes& data = {}) {
  // The 140-byte head: step little-endian at 0, the 100-byte state at 4..103, key at 104..119, IV
  // at 120..135, length little-endian at 136..139; data follows. Empty arguments leave their
  // fields zero, as a continue (step 1) sends no key or IV and a start (step 0) no state.
  Bytes p(140, 0);
  frame::put_le32(p.data(), step);
  std::copy(state.begin(), state.end(), p.begin() + 4);
  std::copy(key.begin(), key.end(), p.begin() + 104);
  std::copy(iv.begin(), iv.end(), p.begin() + 120);
  frame::put_le32(p.data() + 136, length);
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

struct Result {
  uint32_t status = 0;
  Bytes state;
  uint32_t length = 0;
  Bytes out;
};

Result run(DeviceState& device, uint32_t code, const Bytes& payload) {
  const Reply reply = execute(device, Command{code, payload.data(), payload.size()});
  // A refused command gives only its status; state, length and output stay empty.
  Result r{reply.status, {}, 0, {}};
  if (reply.status != frame::kStatusOk) return r;
  EXPECT_GE(reply.payload.size(), 140u);
  // The reply reuses the request head: state at 4..103, length at 136, output after byte 140.
  r.state.assign(reply.payload.begin() + 4, reply.payload.begin() + 104);
  r.length = frame::get_le32(reply.payload.data() + 136);
  r.out.assign(reply.payload.begin() + 140, reply.payload.end());
  return r;
}

// One whole operation split into pieces (lengths in the command's unit); the outputs of all steps
// in order.
std::vector<Result> run_pieces(DeviceState& device, uint32_t code, const Bytes& key, const Bytes& iv,
                               const Bytes& data, const std::vector<uint32_t>& pieces) {
  // The state starts zero-filled and is sent only from the second piece on; the first piece is a
  // start with key and IV.
  std::vector<Result> results;
  Bytes state(100, 0);
  size_t at = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Data is cut in whole words per piece, so every piece but the last must be a multiple of 32
    // bits; {320, 32, 640, 578} bits take 40, 4, 80 and 76 bytes, the 200 bytes of set 3's padded
    // message. Keystream pieces carry no data.
    const size_t bytes = code == kKeystream ? 0 : 4 * words_of(code, pieces[i]);
    const Bytes piece(data.begin() + at, data.begin() + at + bytes);
    at += bytes;
    results.push_back(run(device, code,
                          i == 0 ? request(0, {}, key, iv, pieces[i], piece)
                                 : request(1, state, {}, {}, pieces[i], piece)));
    EXPECT_EQ(results.back().status, frame::kStatusOk) << "piece " << i;
    // Each continue sends the state the previous reply returned; a refused piece makes the next
    // one send a zero state.
    state = results.back().state;
  }
  return results;
}

// IVs of 128-EEA3 and 128-EIA3 from COUNT, BEARER and DIRECTION.
Bytes eea3_iv(uint32_t count, uint8_t bearer, uint8_t direction) {
  // COUNT big-endian in bytes 0..3, BEARER and DIRECTION packed into byte 4, bytes 5..7 zero, and
  // the second half a copy of the first; set 1's bearer 0x0f and direction 0 give byte 4 = 0x78.
  Bytes iv(16, 0);
  frame::put_be32(iv.data(), count);
  iv[4] = uint8_t(bearer << 3 | direction << 2);
  std::copy(iv.begin(), iv.begin() + 8, iv.begin() + 8);
  return iv;
}
// Unlike eea3_iv, byte 4 holds only BEARER and DIRECTION goes into the top bit of bytes 8 and 14;
// set 3 (count 0xa94059da, bearer 0x0a, direction 1) gets byte 4 = 0x50, byte 8 = 0xa9 ^ 0x80 =
// 0x29 and byte 14 = 0x80.
Bytes eia3_iv(uint32_t count, uint8_t bearer, uint8_t direction) {
  Bytes iv(16, 0);
  frame::put_be32(iv.data(), count);
  iv[4] = uint8_t(bearer << 3);
  std::copy(iv.begin(), iv.begin() + 8, iv.begin() + 8);
  // Done after the copy, so the first half carries no DIRECTION bit.
  iv[8] ^= uint8_t(direction << 7);
  iv[14] ^= uint8_t(direction << 7);
  return iv;
}

struct Eea3Set {
  const char* key;
  uint32_t count;
  uint8_t bearer, direction;
  // Message length in bits; the hex texts may run past it to a byte boundary.
  uint32_t bits;
  std::string plain, cipher;
};
// 128-EEA3 test sets 1 to 3 of the implementor's test data.
const Eea3Set kEea3[] = {
    {"173d14ba5003731d7a60049470f00a29", 0x66035492, 0x0f, 0, 193,
     "6cf65340735552ab0c9752fa6f9025fe0bd675d9005875b200",
     "a6c85fc66afb8533aafc2518dfe784940ee1e4b030238cc800"},
    {"e5bd3ea0eb55ade866c6ac58bd54302a", 0x00056823, 0x18, 1, 800,
     "14a8ef693d678507bbe7270a7f67ff5006c3525b9807e467c4e56000ba338f5d429559036751822246c80d3b38f07f4b"
     "e2d8ff5805f5132229bde93bbbdcaf382bf1ee972fbf9977bada8945847a2a6c9ad34a667554e04d1f7fa2c33241bd8f"
     "01ba220d",
     "131d43e0dea1be5c5a1bfd971d852cbf712d7b4f57961fea3208afa8bca433f456ad09c7417e58bc69cf8866d1353f74"
     "865e80781d202dfb3ecff7fcbc3b190fe82a204ed0e350fc0f6f2613b2f2bca6df5a473a57a4a00d985ebad880d6f238"
     "64a07b01"},
    {"d4552a8fd6e61cc81a2009141a29c10b", 0x76452ec1, 0x02, 1, 1570,
     "38f07f4be2d8ff5805f5132229bde93bbbdcaf382bf1ee972fbf9977bada8945847a2a6c9ad34a667554e04d1f7fa2c3"
     "3241bd8f01ba220d3ca4ec41e074595f54ae2b454fd971432043601965cca85c2417ed6cbec3bada84fc8a579aea7837"
     "b0271177242a64dc0a9de71a8edee86ca3d47d033d6bf539804eca86c584a9052de46ad3fced65543bd90207372b27af"
     "b79234f5ff43ea870820e2c2b78a8aae61cce52a0515e348d196664a3456b182a07c406e4a20791271cfeda165d535ec"
     "5ea2d4df40",
     "8383b0229fcc0b9d2295ec41c977e9c2bb72e220378141f9c8318f3a270dfbcdee6411c2b3044f176dc6e00f8960f97a"
     "facd131ad6a3b49b16b7babcf2a509ebb16a75dcab14ff275dbeeea1a2b155f9d52c26452d0187c310a4ee55beaa78ab"
     "4024615ba9f5d5adc7728f73560671f013e5e550085d3291df7d5fecedded559641b6c2f585233bc71e9602bd2305855"
     "bbd25ffa7f17ecbc042daae38c1f57ad8e8ebd37346f71befdbb7432e0e0bb2cfc09bcd96570cb0c0c39df5e29294e82"
     "703a637f80"},
};

struct Eia3Set {
  const char* key;
  uint32_t count;
  uint8_t bearer, direction;
  uint32_t bits;
  std::string message;
  // Compared with the reply as four big-endian bytes.
  uint32_t mac;
};
// 128-EIA3 test sets 1 to 4 of the implementor's test data.
const Eia3Set kEia3[] = {
    {"00000000000000000000000000000000", 0, 0, 0, 1, "00000000", 0xc8a9595e},
    {"47054125561eb2dda94059da05097850", 0x561eb2dd, 0x14, 0, 90, "000000000000000000000000", 0x6719a088},
    {"c9e6cec4607c72db000aefa88385ab0a", 0xa94059da, 0x0a, 1, 577,
     "983b41d47d780c9e1ad11d7eb70391b1de0b35da2dc62f83e7b78d6306ca0ea07e941b7be91348f9fcb170e2217fecd9"
     "7f9f68adb16e5d7d21e569d280ed775cebde3f4093c5388100000000",
     0xfae8ff0b},
    {"c8a48262d0c2e2bac4b96ef77e80ca59", 0x05097850, 0x10, 1, 2079,
     "b546430bf87b4f1ee834704cd6951c36e26f108cf731788f48dc34f1678c05221c8fa7ff2f39f477e7e49ef60a4ec2c3"
     "de24312a96aa26e1cfba57563838b297f47e8510c779fd6654b143386fa639d31edbd6c06e47d159d94362f26aeeedee"
     "0e4f49d9bf8412995415bfad56ee82d1ca7463abf085b082b09904d6d990d43cf2e062f40839d93248b1eb92cdfed530"
     "0bc148280430b6d0caa094b6ec8911ab7dc36824b824dc0af6682b0935fde7b492a14dc2f43648038da2cf79170d2d50"
     "133fd49416cb6e33bea90b8bf4559b03732a01ea290e6d074f79bb83c10e580015cc1a85b36b5501046e9c4bdcae5135"
     "690b8666bd54b7a703ea7b6f220a5469a568027e",
     0x004ac4d6},
};

Bytes be32(uint32_t v) {
  Bytes b(4);
  frame::put_be32(b.data(), v);
  return b;
}

TEST(FwZuc, KeystreamMatchesThePublishedSets) {
  struct Case {
    const char *key, *iv;
    uint32_t z1, z2;
  } cases[] = {
      {"00000000000000000000000000000000", "00000000000000000000000000000000", 0x27bede74, 0x018082da},
      {"ffffffffffffffffffffffffffffffff", "ffffffffffffffffffffffffffffffff", 0x0657cfa0, 0x7096398b},
      {"3d4c4be96a82fdaeb58f641db17b455b", "84319aa8de6915ca1f6bda6bfbd8c766", 0x14f1c272, 0x3279c419},
  };
  for (const auto& c : cases) {
    const Bytes key = from_hex(c.key), iv = from_hex(c.iv);
    // Words from a generator built straight from key and IV, with no command in between.
    ZucGenerator g(key.data(), iv.data());
    EXPECT_EQ(g.next(), c.z1) << c.key;
    EXPECT_EQ(g.next(), c.z2) << c.key;
  }
}

TEST(FwZuc, KeystreamCommandAnswersBigEndianWordsAndContinues) {
  DeviceState device;
  // Zero key and IV, two words: the reply holds the first published set's two words, each
  // big-endian.
  const Result zero = run(device, kKeystream, request(0, {}, Bytes(16, 0), Bytes(16, 0), 2));
  ASSERT_EQ(zero.status, frame::kStatusOk);
  EXPECT_EQ(zero.length, 2u);
  EXPECT_EQ(zero.out, from_hex("27BEDE74018082DA"));

  // Test set 4 runs to 2000 words; five commands of at most 450 words carry them.
  const Bytes key = from_hex("4d320bfad4c285bfd6b8bd00f39d8b41");
  const Bytes iv = from_hex("52959daba0bf176ece2dc315049eb574");
  Bytes stream;
  // The pieces add to 450 + 450 + 1 + 449 + 450 + 200 = 2000 words, none above 450, and include a
  // one-word piece.
  for (const Result& r : run_pieces(device, kKeystream, key, iv, {}, {450, 450, 1, 449, 450, 200}))
    stream.insert(stream.end(), r.out.begin(), r.out.end());
  // 2000 words of 4 bytes.
  ASSERT_EQ(stream.size(), 8000u);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 8), from_hex("ed4400e70633e5c5"));
  EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), from_hex("7a574cdb"));
  // Beyond the published first and last words, the whole stream must match one generator run over
  // all 2000 words, so no word is lost or repeated at a piece boundary.
  ZucGenerator g(key.data(), iv.data());
  Bytes direct;
  for (int i = 0; i < 2000; ++i) {
    const Bytes w = be32(g.next());
    direct.insert(direct.end(), w.begin(), w.end());
  }
  EXPECT_EQ(stream, direct);
}

TEST(FwZuc, ConfidentialityMatchesTheEea3Sets) {
  DeviceState device;
  for (const auto& s : kEea3) {
    const Bytes key = from_hex(s.key), iv = eea3_iv(s.count, s.bearer, s.direction);
    const Bytes plain = message(s.plain, s.bits), cipher = message(s.cipher, s.bits);
    // The length is in bits, and the reply echoes it.
    const Result enc = run(device, kConfidentiality, request(0, {}, key, iv, s.bits, plain));
    ASSERT_EQ(enc.status, frame::kStatusOk) << s.key;
    EXPECT_EQ(enc.length, s.bits);
    // message() zero-pads the published cipher, so the reply's bits past the length must come back
    // zero too.
    EXPECT_EQ(enc.out, cipher) << s.key;
    // Deciphering is the same operation.
    EXPECT_EQ(run(device, kConfidentiality, request(0, {}, key, iv, s.bits, cipher)).out,
              plain) << s.key;
  }
}

TEST(FwZuc, IntegrityMatchesTheEia3Sets) {
  DeviceState device;
  for (const auto& s : kEia3) {
    const Bytes key = from_hex(s.key), iv = eia3_iv(s.count, s.bearer, s.direction);
    // One start covers the whole message.
    const Result mac = run(device, kIntegrity,
                           request(0, {}, key, iv, s.bits, message(s.message, s.bits)));
    ASSERT_EQ(mac.status, frame::kStatusOk) << s.key;
    // An integrity reply's length is 32, the MAC's size in bits, and its output is the MAC
    // big-endian.
    EXPECT_EQ(mac.length, 32u);
    EXPECT_EQ(mac.out, be32(s.mac)) << s.key;
  }
}

TEST(FwZuc, OperationsSplitOverSeveralCommandsGiveTheSameOutput) {
  DeviceState device;
  // Confidentiality: set 3 (1570 bits) as 10 + 1 + 20 words and the 546 bits left.
  const Eea3Set& c = kEea3[2];
  Bytes joined;
  for (const Result& r : run_pieces(device, kConfidentiality, from_hex(c.key),
                                    eea3_iv(c.count, c.bearer, c.direction), message(c.plain, c.bits),
                                    {320, 32, 640, 578}))
    joined.insert(joined.end(), r.out.begin(), r.out.end());
  EXPECT_EQ(joined, message(c.cipher, c.bits));

  // Integrity: set 4 (2079 bits) in pieces; after each the MAC is that of the message so far,
  // the same as one command over that prefix gives, and the last is the published MAC.
  const Eia3Set& m = kEia3[3];
  const Bytes key = from_hex(m.key), iv = eia3_iv(m.count, m.bearer, m.direction);
  const Bytes msg = message(m.message, m.bits);
  // 32 + 960 + 1056 + 31 = 2079 bits: pieces of 1, 30 and 33 whole words, then a last piece of 31
  // bits.
  const std::vector<uint32_t> pieces = {32, 960, 1056, 31};
  const std::vector<Result> steps = run_pieces(device, kIntegrity, key, iv, msg, pieces);
  uint32_t prefix = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    prefix += pieces[i];
    // Bytes of the prefix, rounded up to words: 4, 124, 256 and 260 after the four pieces.
    const Bytes head(msg.begin(), msg.begin() + 4 * ((prefix + 31) / 32));
    // A fresh start over the prefix on the same device; it sends no state, so it does not depend
    // on the split run's states.
    const Result whole = run(device, kIntegrity, request(0, {}, key, iv, prefix, head));
    EXPECT_EQ(steps[i].out, whole.out) << "after " << prefix << " bits";
  }
  EXPECT_EQ(steps.back().out, be32(m.mac));
}

TEST(FwZuc, StoredKeyIsTheKeyOfItsIndex) {
  DeviceState device;
  const Bytes key = from_hex("173d14ba5003731d7a60049470f00a29");
  // Index 7 of the device's symmetric keys holds EEA3 set 1's key.
  device.symmetric_keys[7].key = secret_from(key.data(), key.size());
  const Bytes iv = eea3_iv(kEea3[0].count, kEea3[0].bearer, kEea3[0].direction);
  const Bytes plain = message(kEea3[0].plain, 193);
  // The key field of the payload is not used when an index is named.
  const Result r = run(device, frame::with_key(kConfidentiality, 7),
                       request(0, {}, Bytes(16, 0xEE), iv, 193, plain));
  ASSERT_EQ(r.status, frame::kStatusOk);
  EXPECT_EQ(r.out, message(kEea3[0].cipher, 193));
  // Index 8, left unset in this fresh device, answers NoSuchKey.
  EXPECT_EQ(run(device, frame::with_key(kConfidentiality, 8), request(0, {}, {}, iv, 193, plain)).status,
            frame::kStatusNoSuchKey);
  // The keystream command looks up a named index in the same way.
  EXPECT_EQ(run(device, frame::with_key(kKeystream, 0xFFFF), request(0, {}, {}, iv, 1)).status,
            frame::kStatusNoSuchKey);
}

TEST(FwZuc, RefusesStatesAndPayloadsItDidNotWrite) {
  DeviceState device;
  const Bytes key(16, 0x11), iv(16, 0x22), words(8, 0x33);
  // One start of each kind gives states the device wrote; 64 bits are two whole words, while the
  // 63-bit confidentiality start ends in a part word.
  const Result mac_start = run(device, kIntegrity, request(0, {}, key, iv, 64, words));
  const Result enc_start = run(device, kConfidentiality, request(0, {}, key, iv, 64, words));
  const Result ks_start = run(device, kKeystream, request(0, {}, key, iv, 2));
  const Result ended = run(device, kConfidentiality, request(0, {}, key, iv, 63, words));
  ASSERT_EQ(mac_start.status, frame::kStatusOk);
  ASSERT_EQ(enc_start.status, frame::kStatusOk);
  ASSERT_EQ(ks_start.status, frame::kStatusOk);
  ASSERT_EQ(ended.status, frame::kStatusOk);
  // A good continue works, so that each refusal below is about the one thing changed.
  ASSERT_EQ(run(device, kIntegrity, request(1, mac_start.state, {}, {}, 64, words)).status,
            frame::kStatusOk);

  // Flips the lowest bit of one byte of the integrity state; the cases flip bytes 0, 10, 70, 83,
  // 91 and 99 of the 100, and each change is refused.
  auto flipped = [&](size_t at) {
    Bytes s = mac_start.state;
    s[at] ^= 0x01;
    return s;
  };
  // Rewrites only the length field, leaving the data as built: 14401 bits need (14401 + 31) / 32 =
  // 451 words, one more than the 1800 bytes sent.
  auto with_length = [](Bytes p, uint32_t length) {
    frame::put_le32(p.data() + 136, length);
    return p;
  };
  // One byte short of the two words that 64 bits need.
  Bytes short_data = request(1, mac_start.state, {}, {}, 64, words);
  short_data.pop_back();
  // A keystream continue must be the 140-byte head alone; one extra byte is refused.
  Bytes long_keystream = request(1, ks_start.state, {}, {}, 1);
  long_keystream.push_back(0);

  struct Case {
    const char* what;
    uint32_t code;
    Bytes payload;
  } cases[] = {
      {"all-zero state", kIntegrity, request(1, Bytes(100, 0), {}, {}, 64, words)},
      {"magic changed", kIntegrity, request(1, flipped(0), {}, {}, 64, words)},
      {"LFSR cell changed", kIntegrity, request(1, flipped(10), {}, {}, 64, words)},
      {"R1 changed", kIntegrity, request(1, flipped(70), {}, {}, 64, words)},
      {"MAC accumulator changed", kIntegrity, request(1, flipped(83), {}, {}, 64, words)},
      {"count changed", kIntegrity, request(1, flipped(91), {}, {}, 64, words)},
      {"check changed", kIntegrity, request(1, flipped(99), {}, {}, 64, words)},
      {"state of another mode", kIntegrity, request(1, enc_start.state, {}, {}, 64, words)},
      {"keystream state in mode 2", kConfidentiality, request(1, ks_start.state, {}, {}, 64, words)},
      {"continue after a part word", kConfidentiality, request(1, ended.state, {}, {}, 64, words)},
      {"unknown step", kIntegrity, request(2, {}, key, iv, 64, words)},
      {"length 0", kKeystream, request(0, {}, key, iv, 0)},
      {"451 keystream words", kKeystream, request(0, {}, key, iv, 451)},
      {"451 data words", kConfidentiality, with_length(request(0, {}, key, iv, 14400, Bytes(1800, 0)), 14401)},
      {"data shorter than its length", kIntegrity, short_data},
      {"keystream payload with data", kKeystream, long_keystream},
      {"payload shorter than its head", kKeystream, Bytes(139, 0)},
  };
  // All cases answer BadParameter: altered states or states of another mode, a continue after a
  // part-word operation, step 2, length 0, more than 450 words, and payload sizes that disagree
  // with the length or the head.
  for (const auto& c : cases) {
    EXPECT_EQ(run(device, c.code, c.payload).status, frame::kStatusBadParameter) << c.what;
  }
  // The largest command of each unit is accepted and its reply fits one frame.
  EXPECT_EQ(run(device, kKeystream, request(0, {}, key, iv, 450)).out.size(), 1800u);
  EXPECT_EQ(run(device, kConfidentiality, request(0, {}, key, iv, 14400, Bytes(1800, 0))).out.size(),
            1800u);
}

}  // namespace
