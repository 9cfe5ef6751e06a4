// The device's command set as a pure function: frames in, frames out, no sockets.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "devsim/firmware/dispatch.h"
#include "devsim/firmware/keygen.h"
#include "devsim/firmware/provision.h"
#include "devsim/firmware/state_codec.h"
#include "frame/protocol.h"
#include "frame/frame.h"

namespace {

// Every reply must echo this tag, and logins are filed under the client slot that
// frame::client_slot_of_tag derives from it, so the login checks below look up that same slot.
constexpr uint32_t kTag = 0x01020304;

// A request as cardlink writes it: device marker, tag, code and length big-endian, padded.
std::vector<uint8_t> request(uint32_t code, const std::vector<uint8_t>& payload, size_t pad_to = 0) {
  // Header, then payload. When pad_to is larger, the frame is zero-filled up to it: an empty
  // 0xC001 request padded to 512 bytes still announces length 0, so the padding lies past the
  // announced payload.
  std::vector<uint8_t> f(frame::kHeaderSize + payload.size());
  frame::put_usb_header(f.data(), {frame::kDeviceMarker, kTag, code, uint32_t(payload.size())});
  std::copy(payload.begin(), payload.end(), f.begin() + frame::kHeaderSize);
  if (f.size() < pad_to) f.resize(pad_to, 0);
  return f;
}

// A 4-byte big-endian field, the form taken by the random command's count and by a login's key
// index.
std::vector<uint8_t> be32(uint32_t v) {
  std::vector<uint8_t> b(4);
  frame::put_be32(b.data(), v);
  return b;
}

struct Parsed {
  frame::FrameHeader header;
  std::vector<uint8_t> payload;
};

// Splits a reply at kHeaderSize. A refusal that is only a header gives an empty payload. The reply
// must hold at least a full header.
Parsed parse(const std::vector<uint8_t>& reply) {
  Parsed p{frame::get_usb_header(reply.data()), {}};
  p.payload.assign(reply.begin() + frame::kHeaderSize, reply.end());
  return p;
}

// Runs on the state through a non-const reference. The test below reaches the shared path only by
// binding the state as const.
Parsed run(firmware::DeviceState& state, const std::vector<uint8_t>& req) {
  return parse(firmware::dispatch_frame(state, req.data(), req.size()).frame);
}

TEST(FirmwareDispatch, DeviceInformationIsEightyBytesWithTheSerial) {
  firmware::DeviceState state;
  std::memcpy(state.serial.data(), "VS0123456789ABCD", 16);
  // 0xC001 with no payload, padded to 512 bytes. The asserts expect the serial at payload bytes
  // 16..31 and the buffer size at 56..59.
  Parsed r = run(state, request(0xC001, {}, 512));
  EXPECT_EQ(r.header.marker, frame::kDeviceMarker);
  EXPECT_EQ(r.header.tag, kTag);
  EXPECT_EQ(r.header.code, frame::kStatusOk);
  ASSERT_EQ(r.header.length, 80u);
  ASSERT_EQ(r.payload.size(), 80u);
  EXPECT_EQ(0, std::memcmp(r.payload.data() + 16, "VS0123456789ABCD", 16));
  EXPECT_NE(r.payload[0], 0);                                // a device name is there
  EXPECT_EQ(frame::get_be32(r.payload.data() + 56), 8192u);  // buffer size
}

TEST(FirmwareDispatch, RandomReturnsTheAskedNumberOfBytes) {
  firmware::DeviceState state;
  struct Case {
    uint32_t asked;
    uint32_t status;
    size_t length;
  } cases[] = {
      {0, frame::kStatusOk, 0},     {4, frame::kStatusOk, 4},
      {8, frame::kStatusOk, 8},     {1984, frame::kStatusOk, 1984},
      {2032, frame::kStatusOk, 2032}, {2033, frame::kStatusBadParameter, 0},
      {0xFFFFFFFF, frame::kStatusBadParameter, 0},
  };
  // From the table, 2032 is the largest count served; 2033 and 0xFFFFFFFF are refused. A refusal
  // carries length 0 and no payload bytes, while a count of 0 succeeds with an empty payload.
  for (const Case& c : cases) {
    Parsed r = run(state, request(0x4000, be32(c.asked), 512));
    EXPECT_EQ(r.header.code, c.status) << c.asked;
    EXPECT_EQ(r.header.length, c.length) << c.asked;
    EXPECT_EQ(r.payload.size(), c.length) << c.asked;
  }
  // Two large draws differ: the bytes are random, not a constant fill.
  Parsed a = run(state, request(0x4000, be32(64)));
  Parsed b = run(state, request(0x4000, be32(64)));
  EXPECT_NE(a.payload, b.payload);
}

TEST(FirmwareDispatch, RefusesUnknownCommandsAndMalformedFrames) {
  firmware::DeviceState state;
  std::vector<uint8_t> random_ok = request(0x4000, be32(8));
  std::vector<uint8_t> beyond_data = random_ok;  // announces 4 bytes, 2 follow
  beyond_data.resize(frame::kHeaderSize + 2);
  // Padded to 2048 so the bytes exist, then the length field is rewritten to 2033, one above the
  // limit, so only the limit can cause the refusal.
  std::vector<uint8_t> too_long = request(0x4000, be32(8), 2048);
  frame::put_be32(too_long.data() + frame::kLengthOffset, 2033);
  std::vector<uint8_t> huge = random_ok;
  // A length of 0xFFFFFFFF over a 4-byte payload: header size plus length would wrap in 32 bits,
  // so the bound must hold without overflow.
  frame::put_be32(huge.data() + frame::kLengthOffset, 0xFFFFFFFF);
  std::vector<uint8_t> short_header(random_ok.begin(), random_ok.begin() + 12);
  // The frame itself is well formed, so this refusal comes from the command's own payload parsing.
  // That is why it is bad parameter rather than bad frame.
  std::vector<uint8_t> short_payload = request(0x4000, {0, 0, 8});  // payload of 3 bytes

  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    uint32_t status;
  } cases[] = {
      {"unknown command", request(0x0123, {}, 512), frame::kStatusUnknownCommand},
      {"unknown with key index", request(0x00050123, {}, 512), frame::kStatusUnknownCommand},
      {"length beyond data", beyond_data, frame::kStatusBadFrame},
      {"length above 2032", too_long, frame::kStatusBadFrame},
      {"length near 2^32", huge, frame::kStatusBadFrame},
      {"shorter than a header", short_header, frame::kStatusBadFrame},
      {"payload too short", short_payload, frame::kStatusBadParameter},
  };
  // Every refusal is a bare header that echoes the tag, has length 0 and reports state_changed as
  // false.
  for (const Case& c : cases) {
    firmware::FrameReply reply = firmware::dispatch_frame(state, c.frame.data(), c.frame.size());
    ASSERT_EQ(reply.frame.size(), frame::kHeaderSize) << c.what;
    Parsed r = parse(reply.frame);
    EXPECT_EQ(r.header.code, c.status) << c.what;
    EXPECT_EQ(r.header.tag, kTag) << c.what;
    EXPECT_EQ(r.header.length, 0u) << c.what;
    EXPECT_FALSE(reply.state_changed) << c.what;
  }
}

TEST(FirmwareDispatch, OnlyCommandsThatReadTheStateRunOnASharedState) {
  // cardsim runs these side by side: a command that changes the state (or its login table) must
  // never be among them, and the shared path refuses one rather than running it.
  struct Case {
    const char* what;
    uint32_t code;
    bool reads;
  } cases[] = {
      {"random", frame::kCmdRandom, true},
      {"SM2 sign", frame::kCmdSm2Sign, true},
      {"hash update", frame::kCmdHashUpdate, true},
      {"login", frame::kCmdLogin, false},
      {"create file", frame::kCmdCreateFile, false},
      {"write file", frame::kCmdWriteFile, false},
      {"import key pair", frame::kCmdImportKeyPair, false},
      {"unknown", 0x0123, false},
  };
  for (const Case& c : cases) {
    // Every case gets the same 20-byte zero payload, so only the code separates them; an unknown
    // code counts as not read-only.
    const std::vector<uint8_t> f = request(c.code, std::vector<uint8_t>(20, 0), 512);
    EXPECT_EQ(firmware::frame_reads_only(f.data(), f.size()), c.reads) << c.what;
  }
  // Login payload: key index 1 big-endian, the 8-byte password set for index 1 below, then zeros
  // up to 20 bytes.
  std::vector<uint8_t> login(20, 0);
  frame::put_be32(login.data(), 1);
  std::memcpy(login.data() + 4, "k7305219", 8);
  firmware::DeviceState state;
  std::vector<uint8_t> pw(8);
  std::memcpy(pw.data(), "k7305219", 8);
  state.password(1)->assign(pw.begin(), pw.end());
  const std::vector<uint8_t> f = request(frame::kCmdLogin, login);
  // The const binding picks the shared overload of dispatch_frame. It answers the login with an
  // internal error and records nothing; the non-const call two lines later succeeds.
  const firmware::DeviceState& shared = state;
  firmware::FrameReply refused = firmware::dispatch_frame(shared, f.data(), f.size());
  EXPECT_EQ(parse(refused.frame).header.code, frame::kStatusInternalError);
  EXPECT_FALSE(state.is_logged_in(frame::client_slot_of_tag(kTag), 1));
  EXPECT_EQ(run(state, f).header.code, frame::kStatusOk);  // the exclusive path runs it
  EXPECT_TRUE(state.is_logged_in(frame::client_slot_of_tag(kTag), 1));
}

TEST(FirmwareDispatch, OnlyTagZeroIsIdle) {
  // 512 zero bytes, so the tag field is zero.
  std::vector<uint8_t> idle(512, 0);
  EXPECT_TRUE(firmware::is_idle_frame(idle.data(), idle.size()));
  std::vector<uint8_t> req = request(0x4000, be32(8), 512);
  EXPECT_FALSE(firmware::is_idle_frame(req.data(), req.size()));
}

// Provisioning is slow (RSA-2048), so one fresh device serves the tests that read it.
const firmware::DeviceState& provisioned() {
  // Built on first call and never freed, so one state serves the whole test binary. Readers take
  // it by const reference or copy it, and so leave it as provisioned.
  static firmware::DeviceState* state = [] {
    auto* s = new firmware::DeviceState;
    EXPECT_TRUE(firmware::provision(s));
    return s;
  }();
  return *state;
}

bool sm2_pair_matches(const firmware::Sm2KeyPair& pair) {
  // The public point rebuilt from d must equal the stored one: OpenSSL checks it on import.
  EVP_PKEY* key = firmware::sm2_to_pkey(pair, true);
  // A pair that cannot be imported counts as a mismatch.
  if (key == nullptr) return false;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  bool ok = ctx != nullptr && EVP_PKEY_pairwise_check(ctx) == 1;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

TEST(FirmwareState, ProvisioningHoldsTheFactoryKeys) {
  const firmware::DeviceState& s = provisioned();
  // Key indexes run from 1 to kKeyIndexes. Each has the factory password and no login; both of its
  // slots hold SM2 pairs for indexes 1..8 and RSA-2048 pairs only for indexes 1..2.
  for (uint32_t i = 1; i <= firmware::kKeyIndexes; ++i) {
    // password() is called through a non-const reference here; the returned pointer is only read.
    const firmware::SecretBytes* pw = const_cast<firmware::DeviceState&>(s).password(i);
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(std::string(pw->begin(), pw->end()), "k7305219") << i;
    EXPECT_FALSE(s.is_logged_in(0, i));
    for (uint32_t slot : {firmware::sign_slot(i), firmware::enc_slot(i)}) {
      EXPECT_EQ(s.slot(slot)->sm2.has_value(), i <= 8) << slot;
      EXPECT_EQ(s.slot(slot)->rsa.has_value(), i <= 2) << slot;
      if (s.slot(slot)->sm2) {
        EXPECT_TRUE(sm2_pair_matches(*s.slot(slot)->sm2)) << slot;
      }
      if (s.slot(slot)->rsa) {
        EXPECT_EQ(s.slot(slot)->rsa->bits, 2048u);
        EXPECT_EQ(s.slot(slot)->rsa->n.size(), 256u);
        EVP_PKEY* key = firmware::rsa_to_pkey(*s.slot(slot)->rsa, true);
        EXPECT_NE(key, nullptr);
        EVP_PKEY_free(key);
      }
    }
  }
  // Slots count from 1 to kAsymSlots; 0 and one past the end give null.
  EXPECT_EQ(s.slot(0), nullptr);
  EXPECT_EQ(s.slot(firmware::kAsymSlots + 1), nullptr);
  // Sixteen symmetric keys at indexes 1..16, each 16 bytes; index 17 gives null.
  EXPECT_EQ(s.symmetric_keys.size(), 16u);
  for (uint32_t i = 1; i <= 16; ++i) {
    ASSERT_NE(s.symmetric_key(i), nullptr);
    EXPECT_EQ(s.symmetric_key(i)->size(), 16u);
  }
  EXPECT_NE(*s.symmetric_key(1), *s.symmetric_key(2));
  EXPECT_EQ(s.symmetric_key(17), nullptr);
  EXPECT_TRUE(s.files.empty());
  // Key pairs are each their own.
  EXPECT_NE(s.slot(1)->sm2->x, s.slot(2)->sm2->x);
}

TEST(FirmwareState, SerialisationRoundTripsAndRefusesDamage) {
  // A copy, so the shared provisioned state is not changed for the other tests.
  firmware::DeviceState s = provisioned();
  s.files["SelfCert"] = firmware::StoredFile{144, std::vector<uint8_t>(144, 0x5A)};
  s.files["count"] = firmware::StoredFile{4, {}};
  // Index 1024 with a 32-byte key, a code byte and a filled companion covers a record beyond the
  // sixteen provisioned ones and of another key length.
  s.symmetric_keys[1024] = firmware::SymmetricKey{firmware::SecretBytes(32, 7), 0xA5, {}};
  s.symmetric_keys[1024].companion.fill(0x3C);
  // A login is recorded before encoding; the checks below show the encoding leaves it out.
  s.log_in(0, 3, 0);

  firmware::SecretBytes bytes = firmware::encode_state(s);
  firmware::DeviceState back;
  ASSERT_TRUE(firmware::decode_state(bytes.data(), bytes.size(), &back));
  // Decoding and re-encoding gives the identical bytes.
  EXPECT_EQ(firmware::encode_state(back), bytes);
  EXPECT_EQ(back.serial, s.serial);
  EXPECT_EQ(back.files.at("SelfCert").data, s.files.at("SelfCert").data);
  EXPECT_EQ(back.files.at("count").declared_size, 4u);
  EXPECT_EQ(*back.symmetric_key(1024), firmware::SecretBytes(32, 7));
  EXPECT_EQ(back.symmetric_record(1024)->code, 0xA5);
  EXPECT_EQ(back.symmetric_record(1024)->companion, s.symmetric_keys[1024].companion);
  EXPECT_EQ(back.slot(4)->rsa->d, s.slot(4)->rsa->d);
  EXPECT_EQ(back.slot(15)->sm2->d, s.slot(15)->sm2->d);
  EXPECT_FALSE(back.is_logged_in(0, 3));  // login state is runtime only

  // Truncated, extended, or flipped anywhere: refused, and the target left as it was.
  firmware::DeviceState untouched;
  // Cut by one byte, cut to 40 bytes and empty; then one byte longer, and single-bit flips at byte
  // 0, byte 5, the middle and the last byte.
  std::vector<firmware::SecretBytes> damaged = {
      firmware::SecretBytes(bytes.begin(), bytes.end() - 1),
      firmware::SecretBytes(bytes.begin(), bytes.begin() + 40),
      firmware::SecretBytes(),
  };
  firmware::SecretBytes longer = bytes;
  longer.push_back(0);
  damaged.push_back(longer);
  for (size_t at : {size_t(0), size_t(5), bytes.size() / 2, bytes.size() - 1}) {
    firmware::SecretBytes flipped = bytes;
    flipped[at] ^= 0x01;
    damaged.push_back(flipped);
  }
  for (const firmware::SecretBytes& d : damaged) {
    EXPECT_FALSE(firmware::decode_state(d.data(), d.size(), &untouched)) << d.size();
    EXPECT_FALSE(untouched.slot(1)->sm2.has_value());
  }
}

}  // namespace

namespace {

// A state file with one run of bytes replaced and its digest made good again: a file that passes
// the integrity check but was not written by encode_state.
firmware::SecretBytes resealed(firmware::SecretBytes bytes, const std::vector<uint8_t>& from,
                               const std::vector<uint8_t>& to) {
  // The last 32 bytes are the SHA-256 of all bytes before them. The search stays in the body, and
  // after the edit the digest is recomputed over size - 32 bytes.
  const auto body_end = bytes.end() - 32;
  const auto at = std::search(bytes.begin(), body_end, from.begin(), from.end());
  // A pattern that is not found fails the test, and the bytes are returned unedited.
  EXPECT_NE(at, body_end);
  if (at == body_end) return bytes;
  // Only to.size() bytes are overwritten from the start of the match; to must not be longer than
  // what remains of the body.
  std::copy(to.begin(), to.end(), at);
  EVP_Digest(bytes.data(), bytes.size() - 32, bytes.data() + bytes.size() - 32, nullptr,
             EVP_sha256(), nullptr);
  return bytes;
}

// Found by fuzzing the decoder: a key index or a file named twice was taken silently, the later
// copy replacing the earlier. Entries in another order than the encoder's are still read.
TEST(FirmwareState, RepeatedEntriesAreRefused) {
  firmware::DeviceState s;
  s.symmetric_keys[1].key = firmware::SecretBytes(16, 0x11);
  s.symmetric_keys[2].key = firmware::SecretBytes(16, 0x22);
  s.files["ab"] = firmware::StoredFile{4, {1}};
  s.files["ac"] = firmware::StoredFile{4, {2}};
  const firmware::SecretBytes bytes = firmware::encode_state(s);
  // Key 2 as it stands: its index, then its 16 bytes as a field.
  std::vector<uint8_t> key2 = be32(2);
  const std::vector<uint8_t> field = be32(16);
  key2.insert(key2.end(), field.begin(), field.end());
  key2.insert(key2.end(), 16, 0x22);

  firmware::DeviceState out;
  // be32(1) overwrites only the first 4 of the 24 matched bytes. Index 2 becomes 1 while key 2's
  // bytes stay, so index 1 appears twice.
  const firmware::SecretBytes same_key = resealed(bytes, key2, be32(1));
  EXPECT_FALSE(firmware::decode_state(same_key.data(), same_key.size(), &out));
  // Renaming file "ac" to "ab" leaves two files with the same name.
  const firmware::SecretBytes same_file = resealed(bytes, {'a', 'c'}, {'a', 'b'});
  EXPECT_FALSE(firmware::decode_state(same_file.data(), same_file.size(), &out));
  // Both refusals left out unchanged, so it still has no files.
  EXPECT_TRUE(out.files.empty());

  // The two files swapped by name: unique, so read, and written back in the encoder's order.
  firmware::SecretBytes swapped = resealed(bytes, {'a', 'b'}, {'a', 'd'});
  swapped = resealed(swapped, {'a', 'c'}, {'a', 'b'});
  ASSERT_TRUE(firmware::decode_state(swapped.data(), swapped.size(), &out));
  EXPECT_EQ(out.files.at("ab").data, std::vector<uint8_t>{2});
  EXPECT_EQ(out.files.at("ad").data, std::vector<uint8_t>{1});
}

}  // namespace
