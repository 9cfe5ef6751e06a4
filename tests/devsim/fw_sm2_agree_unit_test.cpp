// SM2 key agreement in the device: the published key exchange example through the engine and
// through the 0x2300 / 0x2310 commands (keys in the payload and the static key from a slot, which
// needs its login), and the refusals of points, lengths and a shared point at infinity.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>
#include <string>

#include "devsim/firmware/command.h"
#include "devsim/firmware/sm2_exchange_engine.h"
#include "frame/bytes.h"
#include "tests/cardapi/sm2_openssl.h"

namespace {

using namespace firmware;
using sm2test::Bytes;
using sm2test::from_hex;

Sm2Scalar scalar(const std::string& hex) {
  Sm2Scalar s{};
  const Bytes b = from_hex(hex);
  std::memcpy(s.data(), b.data(), s.size());
  return s;
}
Sm2Point point(const std::string& x, const std::string& y) { return {scalar(x), scalar(y)}; }
Bytes bytes(const Sm2Scalar& s) { return Bytes(s.begin(), s.end()); }

// The published example: both IDs "1234567812345678", 16-byte key.
struct Party {
  Sm2Scalar d;
  Sm2Point pub;
  Sm2Scalar r;
  Sm2Point temporary;
};
const Party kSponsor = {
    scalar("81EB26E941BB5AF16DF116495F90695272AE2CD63D6C4AE1678418BE48230029"),
    point("160E12897DF4EDB61DD812FEB96748FBD3CCF4FFE26AA6F6DB9540AF49C94232",
          "4A7DAD08BB9A459531694BEB20AA489D6649975E1BFCF8C4741B78B4B223007F"),
    scalar("D4DE15474DB74D06491C440D305E012400990F3E390C7E87153C12DB2EA60BB3"),
    point("64CED1BDBC99D590049B434D0FD73428CF608A5DB8FE5CE07F15026940BAE40E",
          "376629C7AB21E7DB260922499DDB118F07CE8EAAE3E7720AFEF6A5CC062070C0")};
const Party kResponder = {
    scalar("785129917D45A9EA5437A59356B82338EAADDA6CEB199088F14AE10DEFA229B5"),
    point("6AE848C57C53C7B1B5FA99EB2286AF078BA64C64591B8B566F7357D576F16DFB",
          "EE489D771621A27B36C5C7992062E9CD09A9264386F3FBEA54DFF69305621C4D"),
    scalar("7E07124814B309489125EAED101113164EBF0F3458C5BD88335C1F9D596243D6"),
    point("ACC27688A6F7B706098BC91FF3AD1BFF7DC2802CDB14CCCCDB0A90471F9BD707",
          "2FEDAC0494B2FFC4D6853876C79B8F301C6573AD0AA50F39FC87181E1A1B46FE")};
const std::string kId = "1234567812345678";
const Bytes kAgreedKey = from_hex("6C89347354DE2484C60B4AB1FDE4C6E5");

// The 396-byte request of one side; a zero own d stands for "from the slot".
Bytes request(const Party& own, const Party& peer, size_t key_length, bool own_d = true,
              const std::string& own_id = kId, const std::string& peer_id = kId) {
  Bytes p(396, 0);
  frame::ByteWriter w(p.data(), p.size());
  w.put_bytes(own.pub.x.data(), 32).put_bytes(own.pub.y.data(), 32);
  if (own_d) w.put_bytes(own.d.data(), 32);
  else w.put_zeros(32);
  w.put_bytes(own.temporary.x.data(), 32).put_bytes(own.temporary.y.data(), 32).put_bytes(own.r.data(), 32);
  w.put_bytes(peer.pub.x.data(), 32).put_bytes(peer.pub.y.data(), 32);
  w.put_bytes(peer.temporary.x.data(), 32).put_bytes(peer.temporary.y.data(), 32);
  w.put_be32(uint32_t(own_id.size())).put_bytes(own_id.data(), std::min<size_t>(own_id.size(), 32));
  w.put_zeros(32 - std::min<size_t>(own_id.size(), 32));
  w.put_be32(uint32_t(peer_id.size())).put_bytes(peer_id.data(), std::min<size_t>(peer_id.size(), 32));
  w.put_zeros(32 - std::min<size_t>(peer_id.size(), 32));
  w.put_be32(uint32_t(key_length));
  EXPECT_TRUE(w.ok() && w.size() == 396);
  return p;
}

Reply run(DeviceState& state, uint32_t code, const Bytes& payload) {
  return execute(state, Command{code, payload.data(), payload.size()});
}

Bytes engine_key(const Party& own, const Party& peer, Sm2Role role, size_t n) {
  Sm2ExchangeInput in;
  in.role = role;
  in.own_d = own.d;
  in.own_public = own.pub;
  in.own_r = own.r;
  in.own_temporary = own.temporary;
  in.peer_public = peer.pub;
  in.peer_temporary = peer.temporary;
  in.own_id = {reinterpret_cast<const uint8_t*>(kId.data()), kId.size()};
  in.peer_id = in.own_id;
  Bytes key(n);
  EXPECT_EQ(sm2_exchange_key(in, key.data(), n), Sm2ExchangeResult::kOk);
  return key;
}

TEST(FwSm2Agree, PublishedExampleThroughTheEngine) {
  EXPECT_EQ(engine_key(kSponsor, kResponder, Sm2Role::kSponsor, 16), kAgreedKey);
  EXPECT_EQ(engine_key(kResponder, kSponsor, Sm2Role::kResponder, 16), kAgreedKey);
  // The identity value agrees with one written out independently.
  Sm2Scalar z;
  ASSERT_TRUE(sm2_identity_digest(reinterpret_cast<const uint8_t*>(kId.data()), kId.size(),
                                  kSponsor.pub, &z));
  EXPECT_EQ(bytes(z), sm2test::identity_hash(bytes(kSponsor.pub.x), bytes(kSponsor.pub.y), kId));
}

TEST(FwSm2Agree, CommandsWithKeysInThePayload) {
  DeviceState state;
  const Reply a = run(state, 0x2300, request(kSponsor, kResponder, 16));
  const Reply b = run(state, 0x2310, request(kResponder, kSponsor, 16));
  ASSERT_EQ(a.status, frame::kStatusOk);
  ASSERT_EQ(b.status, frame::kStatusOk);
  EXPECT_EQ(a.payload, kAgreedKey);
  EXPECT_EQ(b.payload, kAgreedKey);
  EXPECT_FALSE(a.state_changed);

  // The roles matter: each side put its own values first, so swapping the code gives another key.
  EXPECT_NE(run(state, 0x2310, request(kSponsor, kResponder, 16)).payload, kAgreedKey);

  // Fresh pairs and a 32-byte key; the first 16 bytes are the 16-byte key.
  Party p, q;
  for (Party* x : {&p, &q}) {
    ASSERT_TRUE(sm2_generate(&x->d, &x->pub));
    ASSERT_TRUE(sm2_generate(&x->r, &x->temporary));
  }
  const Reply long_a = run(state, 0x2300, request(p, q, 32, true, "alice", "bob@example"));
  const Reply long_b = run(state, 0x2310, request(q, p, 32, true, "bob@example", "alice"));
  ASSERT_EQ(long_a.status, frame::kStatusOk);
  ASSERT_EQ(long_a.payload.size(), 32u);
  EXPECT_EQ(long_a.payload, long_b.payload);
  const Reply short_a = run(state, 0x2300, request(p, q, 16, true, "alice", "bob@example"));
  EXPECT_EQ(short_a.payload, Bytes(long_a.payload.begin(), long_a.payload.begin() + 16));
}

TEST(FwSm2Agree, StaticKeyFromASlotNeedsTheLoginOfItsIndex) {
  DeviceState state;
  Sm2KeyPair pair;
  pair.d = secret_from(kResponder.d.data(), 32);
  pair.x = kResponder.pub.x;
  pair.y = kResponder.pub.y;
  state.slot(4)->sm2 = pair;  // encryption slot of key index 2
  const std::string password = "k7305219";
  *state.password(2) = secret_from(reinterpret_cast<const uint8_t*>(password.data()), password.size());

  // With a slot, the payload's own static key is not used: a zero block stands in for it.
  Party carried_nothing = kResponder;
  carried_nothing.pub = Sm2Point{};
  const Bytes from_slot = request(carried_nothing, kSponsor, 16, false);
  EXPECT_EQ(run(state, frame::with_key(0x2310, 4), from_slot).status, frame::kStatusNotLoggedIn);
  EXPECT_EQ(run(state, frame::with_key(0x2310, 6), from_slot).status, frame::kStatusNoSuchKey);

  Bytes login(20, 0);
  frame::put_be32(login.data(), 3);  // signing slot of key index 2
  std::memcpy(login.data() + 4, password.data(), password.size());
  ASSERT_EQ(run(state, 0xC019, login).status, frame::kStatusOk);
  const Reply b = run(state, frame::with_key(0x2310, 4), from_slot);
  ASSERT_EQ(b.status, frame::kStatusOk);
  EXPECT_EQ(b.payload, kAgreedKey);
  // Index 2's login does not open index 1.
  EXPECT_EQ(run(state, frame::with_key(0x2310, 2), from_slot).status, frame::kStatusNoSuchKey);
  state.slot(2)->sm2 = pair;
  EXPECT_EQ(run(state, frame::with_key(0x2310, 2), from_slot).status, frame::kStatusNotLoggedIn);
}

// A peer whose static point is -[x̄]R: then P + [x̄]R is the point at infinity, and so is U.
Party peer_cancelling_out(const Party& honest) {
  Party peer = honest;
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* n = BN_new();
  BIGNUM* r = BN_bin2bn(honest.r.data(), 32, nullptr);
  uint8_t low[16];
  std::memcpy(low, honest.temporary.x.data() + 16, 16);
  low[0] |= 0x80;
  BIGNUM* x_bar = BN_bin2bn(low, 16, nullptr);
  BIGNUM* k = BN_new();
  BN_hex2bn(&n, "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123");
  BN_mod_mul(k, x_bar, r, n, ctx);
  BN_sub(k, n, k);  // -x̄·r mod n
  Sm2Scalar ks;
  BN_bn2binpad(k, ks.data(), 32);
  EXPECT_TRUE(sm2_public_of(ks, &peer.pub));
  for (BIGNUM* b : {n, r, x_bar, k}) BN_free(b);
  BN_CTX_free(ctx);
  return peer;
}

TEST(FwSm2Agree, RefusesBadPointsLengthsAndAPointAtInfinity) {
  DeviceState state;
  Party off_curve = kResponder;
  off_curve.pub.y[31] ^= 1;
  Party off_curve_temporary = kResponder;
  off_curve_temporary.temporary.x[31] ^= 1;
  Party wrong_temporary = kSponsor;  // the temporary point of another private value
  wrong_temporary.temporary = kResponder.temporary;
  Party wrong_static = kSponsor;
  wrong_static.pub = kResponder.pub;
  Party beyond_field = kResponder;  // x + p: the same point if reduced, so refused unreduced
  beyond_field.pub.x = scalar("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF");
  const Party cancelling = peer_cancelling_out(kResponder);
  Bytes short_payload = request(kSponsor, kResponder, 16);
  short_payload.pop_back();

  struct Case {
    const char* what;
    Bytes payload;
  } cases[] = {
      {"peer static off the curve", request(kSponsor, off_curve, 16)},
      {"peer temporary off the curve", request(kSponsor, off_curve_temporary, 16)},
      {"peer coordinate not below p", request(kSponsor, beyond_field, 16)},
      {"own temporary pair mismatched", request(wrong_temporary, kResponder, 16)},
      {"own static pair mismatched", request(wrong_static, kResponder, 16)},
      {"own ID of 33 bytes", request(kSponsor, kResponder, 16, true, std::string(33, 'a'))},
      {"peer ID of 33 bytes", request(kSponsor, kResponder, 16, true, kId, std::string(33, 'b'))},
      {"key length 0", request(kSponsor, kResponder, 0)},
      {"key length 33", request(kSponsor, kResponder, 33)},
      {"short payload", short_payload},
      {"shared point at infinity", request(kSponsor, cancelling, 16)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(state, 0x2300, c.payload).status, frame::kStatusBadParameter) << c.what;
  }
  // Limits themselves are accepted: 32-byte IDs and a 32-byte key.
  const std::string id32(32, 'z');
  EXPECT_EQ(run(state, 0x2300, request(kSponsor, kResponder, 32, true, id32, id32)).status,
            frame::kStatusOk);
}

}  // namespace
