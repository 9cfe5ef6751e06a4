/*
 * Drives each cardapi DEV_client_ command builder against a scripted peer so that arbitrary reply
 * bytes reach it. run_reply splits the input into a selector byte, an eight-byte argument word and
 * the remaining bytes, which the ScriptedPeer plays back as what arrives on the socket. The chosen
 * builder draws its step, lengths, slots and flags from the word through Args and sizes each
 * ExactBuffer to those values. It makes one call, and when that call returns 0 it uses promise to
 * check the lengths reported against the room it gave.
 */
#include "tests/fuzz/cardapi_reply_entry.h"

#include <iterator>
#include <memory>

#include "cardapi/core/info.h"
#include "cardapi/files/files.h"
#include "cardapi/keys/key_import.h"
#include "cardapi/keys/keys.h"
#include "cardapi/keys/rsa.h"
#include "cardapi/sm2/sm2.h"
#include "cardapi/sm2/sm2_keyex.h"
#include "cardapi/symmetric/cipher.h"
#include "cardapi/symmetric/hash.h"
#include "cardapi/symmetric/zuc.h"
#include "frame/frame.h"
#include "sdf.h"
#include "tests/fuzz/exact_buffer.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/scripted_peer.h"

namespace cardapifuzz {
namespace {

using namespace cardapi;
using Buffer = fuzzsupport::ExactBuffer;
using fuzzsupport::promise;
using platform::Socket;

// The argument word, taken apart one field at a time (a mixed-radix number).
class Args {
 public:
  explicit Args(uint64_t word) : word_(word) {}
  // A value below n from the word's next digit.
  uint32_t below(uint64_t n) {
    // Each call peels off the lowest digit in base n and shifts the rest down. A word of 17 gives
    // below(5) = 2 and leaves 3, then below(2) = 1 and leaves 1. Once the word reaches 0 every
    // later call returns 0. The order of calls in a builder therefore fixes which digit feeds
    // which argument.
    const uint64_t v = word_ % n;
    word_ /= n;
    return uint32_t(v);
  }
  // One base-2 digit of the word.
  bool flag() { return below(2) == 1; }

 private:
  uint64_t word_;
};

void random_number(Socket s, Args a) {
  // below(kRandomChunk - 3) yields 0 to kRandomChunk - 4, so count runs from 4 to kRandomChunk
  // inclusive.
  const uint32_t count = 4 + a.below(kRandomChunk - 3);
  Buffer out(count);
  DEV_client_random_process(s, out.get(), count);
}

void device_info(Socket s, Args) {
  auto info = std::make_unique<DEVICEINFO>();
  DEV_client_get_devinfo(s, info.get());
}

void hash_step(Socket s, Args a) {
  HashContext context;
  // algorithm is 1 to 3, and the digest buffer below is 20 bytes only when it is 2.
  context.algorithm = 1 + a.below(3);
  const uint32_t step = a.below(3);
  const uint32_t length = 1 + a.below(kHashMaxUpdate);
  Buffer data(length);
  Buffer digest(context.algorithm == 2 ? 20 : 32);  // SHA-1's 20 bytes, SM3's and SHA-256's 32
  unsigned int digest_length = 0;
  const uint32_t rc = DEV_client_hash_process(s, step, &context, data.get(), length, digest.get(),
                                              &digest_length);
  // The digest length is checked only on a successful final step, where it must fill the digest
  // buffer exactly.
  if (rc == 0 && step == kHashFinal) promise(digest_length == digest.size());
}

void sm2_operation(Socket s, Args a) {
  const uint32_t op = a.below(5);
  const uint32_t slot = a.flag() ? 1 + a.below(kSlotField16) : 0;
  // With slot 0, or for generate, a key block is always passed. Because || stops early, the flag
  // digit is consumed only for a nonzero slot with another operation, so every later digit shifts
  // with that choice.
  const bool with_key = slot == 0 || op == kSm2Generate || a.flag();
  uint32_t in_length = 0;
  uint32_t out_room = 0;
  switch (op) {
    case kSm2Sign:
      in_length = kSm2DigestSize;
      out_room = 2 * kSm2Coord;
      break;
    case kSm2Verify:
      in_length = kSm2VerifyInput;
      break;
    case kSm2Encrypt:
      // Plain text of 0 to kSm2MaxPlain bytes; the output room adds the fixed cipher overhead.
      in_length = a.below(kSm2MaxPlain + 1);
      out_room = in_length + kSm2CipherOverhead;
      break;
    case kSm2Decrypt:
      // The input always holds at least the overhead, so out_room cannot wrap and equals the plain
      // text's size.
      in_length = kSm2CipherOverhead + a.below(kSm2MaxPlain + 1);
      out_room = in_length - kSm2CipherOverhead;
      break;
    default:  // generate: the key block receives the pair
      break;
  }
  auto key = std::make_unique<Sm2WireBlock>();
  // For generate and verify out_room is 0, and for generate in_length is 0 too, so those buffers
  // are zero bytes long.
  Buffer in(in_length), out(out_room);
  uint32_t out_length = 0;
  const uint32_t rc = DEV_client_sm2_process(s, op, slot, with_key ? key.get() : nullptr, in.get(),
                                             in_length, out.get(), &out_length);
  // On success the reported output must fit the room given, which is 0 for verify and generate.
  if (rc == 0) promise(out_length <= out_room);
}

void key_agreement(Socket s, Args a) {
  const uint32_t slot = a.flag() ? 1 + a.below(kSlotField16) : 0;
  const uint32_t key_length = 1 + a.below(32);
  const uint32_t role = a.below(2);
  const uint32_t own_id_length = a.below(kAgreementIdField + 1);
  const uint32_t peer_id_length = a.below(kAgreementIdField + 1);
  // Four zero-initialised wire blocks are passed in order. The status is not checked, so this
  // builder relies on the exact buffers alone.
  auto blocks = std::make_unique<Sm2WireBlock[]>(4);
  Buffer own_id(own_id_length), peer_id(peer_id_length), key(key_length);
  DEV_client_sm2_keyex(s, slot, &blocks[0], &blocks[1], &blocks[2], &blocks[3], own_id.get(),
                       own_id_length, peer_id.get(), peer_id_length, key.get(), key_length, role);
}

void public_key(Socket s, Args a) {
  const uint32_t selector = a.flag() ? kSelectRsa : kSelectSm2;
  auto out = std::make_unique<DevicePublicKey>();
  const uint32_t rc = DEV_client_get_pubkey_press(s, selector, 1 + a.below(kSlotField16), out.get());
  // Only RSA results have their bit count bounded; SM2 results are not checked here.
  if (rc == 0 && selector == kSelectRsa) promise(out->bits <= kRsaMaxBits);
}

void rsa_operation(Socket s, Args a) {
  const uint32_t op = a.below(3);
  // Generate always uses an external key block; the other operations choose by flag, which is read
  // only when not generating.
  const bool external = op == kRsaGenerate || a.flag();
  auto key = std::make_unique<RSA_DEVICE_KEY>();
  // bits runs from kRsaMinBits to kRsaMaxBits in steps of 8.
  key->bits = kRsaMinBits + 8 * a.below((kRsaMaxBits - kRsaMinBits) / 8 + 1);
  key->e = kRsaGeneratedExponent;
  // crt consumes a digit even when the key block is not passed.
  key->crt = a.below(2);
  const uint32_t slot = external ? 0 : 1 + a.below(kSlotField16);
  // An external key works on one block of bits / 8 bytes, while a device slot takes 1 to kRsaBlock
  // bytes.
  const uint32_t length = external ? key->bits / 8 : 1 + a.below(kRsaBlock);
  Buffer in(length), out(length);
  uint32_t out_length = 0;
  const uint32_t rc = DEV_client_rsa_process(s, op, slot, external ? key.get() : nullptr, in.get(),
                                             length, out.get(), &out_length);
  // Every successful operation other than generate must return exactly as many bytes as went in.
  if (rc == 0 && op != kRsaGenerate) promise(out_length == length);
}

void symmetric_key_info(Socket s, Args a) {
  auto info = std::make_unique<SymmKeyInfo>();
  DEV_client_getsymmkeyinfo_process(s, 1 + a.below(kSlotField8), info.get());
}

// The imports: a reply is only its status.
void key_import(Socket s, Args a) {
  // Every import draws its slot first, from 1 to kSlotField8, before the import kind is chosen.
  const uint32_t slot = 1 + a.below(kSlotField8);
  switch (a.below(4)) {
    case 0: {
      const uint32_t length = a.below(kMaxSymmetricKeyBytes + 1);
      Buffer key(length), companion(kKeyCompanionBytes);
      DEV_client_import_keypair(s, slot, a.below(256), key.get(), length, companion.get());
      break;
    }
    case 1: {
      auto key = std::make_unique<RSA_DEVICE_KEY>();
      // The RSA and SM2 imports pass value-initialised blocks; the RSA one is set to the largest
      // size in CRT form.
      key->bits = kRsaMaxBits;
      key->e = kRsaGeneratedExponent;
      key->crt = 1;
      DEV_client_import_keypair(s, slot, *key);
      break;
    }
    case 2: {
      auto key = std::make_unique<Sm2WireBlock>();
      DEV_client_import_keypair(s, slot, *key);
      break;
    }
    default: {
      const uint32_t c_length = a.below(kEnvelopeKeyField + 1);
      const uint32_t pair_length = a.below(kEnvelopedPairField + 1);
      // The record is allocated at ECCCipher_SIZE(c_length) and its L is set to match, so the
      // cipher bytes end exactly at the buffer's end.
      Buffer record(ECCCipher_SIZE(c_length)), pair(pair_length);
      auto* cipher = reinterpret_cast<ECCCipher*>(record.get());
      cipher->L = c_length;
      DEV_client_import_encrypted_keypair(s, frame::kKeyKindSm2, slot, *cipher, pair.get(),
                                          pair_length, a.below(256));
      break;
    }
  }
}

void key_export(Socket s, Args a) {
  Buffer key(kMaxSymmetricKeyBytes);
  uint32_t key_length = 0;
  // Export goes into a buffer of the largest symmetric key size, and on success the reported
  // length must fit in it.
  if (DEV_client_export_key(s, frame::kKeyKindSymmetric, 1 + a.below(kSlotField8), key.get(),
                            &key_length) == 0)
    promise(key_length <= key.size());
}

void file_command(Socket s, Args a) {
  static constexpr int kSelectors[] = {kFileCreate, kFileWrite, kFileRead, kFileDelete};
  const int selector = kSelectors[a.below(std::size(kSelectors))];
  const uint32_t name_length = a.below(kFileNameField + 1);
  // A read may ask for more than any reply carries.
  const uint32_t requested = a.below(selector == kFileWrite ? kMaxWriteData + 1 : kMaxReadReply + 64);
  Buffer name(name_length), buffer(requested);
  // length goes in as the size requested and comes back as the size produced.
  uint32_t length = requested;
  const uint32_t rc = DEV_client_file_process(s, selector, name.get(), name_length,
                                              a.below(kMaxWriteEnd), &length, buffer.get());
  // A successful read must return at least one byte and no more than was asked for.
  if (rc == 0 && selector == kFileRead) promise(length >= 1 && length <= requested);
}

void cert_export(Socket s, Args a) {
  // room ranges from 0 to 2 * kMinCertBuffer - 1, so it can be smaller than kMinCertBuffer or even
  // empty.
  const uint32_t room = a.below(2 * kMinCertBuffer);
  Buffer cert(room);
  uint32_t length = room;
  if (DEV_client_cert_process(s, kCertExport, a.below(4), a.below(4), a.below(4), cert.get(),
                              &length) == 0)
    promise(length <= room);
}

// SM4, SM1, DES/3DES and SSF33: one builder per family, its steps numbered in a run.
void block_cipher(Socket s, Args a) {
  // The families share one call signature. first_step and steps give each family's contiguous
  // range of step numbers, and iv_field the size of its IV buffer.
  struct Family {
    uint32_t (*run)(Socket, uint32_t, uint32_t, const uint8_t*, const uint8_t*, const uint8_t*,
                    uint32_t, uint8_t*);
    uint32_t first_step;
    uint32_t steps;
    uint32_t iv_field;
  };
  static constexpr Family kFamilies[] = {
      {DEV_client_sm4_process, kStepSm4EcbEnc, 4, kCipherIvField},
      {DEV_client_sm1_process, kStepSm1EcbEnc, 6, kCipherIvField},
      {DEV_client_des_process, kStepDesEcbEnc, 8, kDesIvField},
      {DEV_client_ssf33_process, kStepSsf33EcbEnc, 4, kCipherIvField},
  };
  const Family& family = kFamilies[a.below(std::size(kFamilies))];
  // For example, the DES family has 8 steps, so a digit of 5 gives kStepDesEcbEnc + 5.
  const uint32_t step = family.first_step + a.below(family.steps);
  // When the flag is set the key pointer is null, and only the device index names the key.
  const bool device_key = a.flag();
  // Data runs from 0 to frame::kMaxPayload bytes, and out has the same size.
  const uint32_t length = a.below(frame::kMaxPayload + 1);
  Buffer key(kCipherKeyField), iv(family.iv_field), data(length), out(length);
  family.run(s, step, 1 + a.below(kMaxDeviceKeyIndex), device_key ? nullptr : key.get(), iv.get(),
             data.get(), length, out.get());
}

void sm7(Socket s, Args a) {
  static constexpr uint32_t kSteps[] = {kStepSm7EcbEnc, kStepSm7EcbDec, kStepSm7Keystream};
  const uint32_t step = kSteps[a.below(std::size(kSteps))];
  // Keystream lengths advance in 8-byte units and the block modes in 16-byte units, so length
  // always sits a whole number of units above kSm7MinData.
  const uint32_t unit = step == kStepSm7Keystream ? 8 : 16;
  const uint32_t length = kSm7MinData + unit * a.below((kSm7MaxData - kSm7MinData) / unit + 1);
  Buffer key(kCipherKeyField), iv(kSm7IvSize), data(length), out(length);
  unsigned int out_length = 0;
  // A successful SM7 call must output exactly as many bytes as it was given.
  if (DEV_client_sm7_process(s, step, key.get(), iv.get(), data.get(), length, out.get(),
                             &out_length) == 0)
    promise(out_length == length);
}

void zuc(Socket s, Args a) {
  auto context = std::make_unique<ZucContext>();
  // mode is kZucKeystream or one of the two modes numbered after it.
  context->mode = kZucKeystream + a.below(3);
  const uint32_t step = a.below(2);
  const bool keystream = context->mode == kZucKeystream;
  // Keystream lengths count words, the others bits.
  const uint32_t length = 1 + a.below(keystream ? kZucMaxWords : kZucMaxWords * 32);
  // Bit lengths round up to whole 32-bit words: 33 bits give 2 words, so the data buffer is 8
  // bytes.
  const uint32_t words = keystream ? length : (length + 31) / 32;
  // The integrity mode outputs a single 4-byte word, and the other modes one word per word of
  // length. Keystream takes no input data at all.
  const size_t out_size = context->mode == kZucIntegrity ? 4 : 4 * size_t(words);
  Buffer key(kZucKeySize), iv(kZucIvSize), data(keystream ? 0 : 4 * size_t(words)), out(out_size);
  // key_index is either 0 or a device index from 1 to kMaxDeviceKeyIndex, chosen by flag.
  const uint32_t key_index = a.flag() ? 1 + a.below(kMaxDeviceKeyIndex) : 0;
  DEV_client_zuc_process(s, step, context.get(), key_index, key.get(), iv.get(), data.get(), length,
                         out.get());
}

// Its reply is only a status.
void login(Socket s, Args a) {
  const uint32_t length = a.below(kMaxPasswordLength + 1);
  Buffer password(length);
  // The slot fills the low 16 bits and a value of 0 to 3 sits from bit 16, so slot 3 with 2 gives
  // 0x20003.
  const uint32_t word = (1 + a.below(kSlotField16)) | a.below(4) << 16;
  DEV_client_priLogin_process(s, word, password.get(), length);
}

using Builder = void (*)(Socket, Args);
// The selector byte, taken modulo kReplyBuilders, indexes this table, so its order fixes which
// byte picks which builder.
constexpr Builder kBuilders[] = {
    random_number, device_info,  hash_step,    sm2_operation,      key_agreement, public_key,
    rsa_operation, key_import,   key_export,   symmetric_key_info, file_command,  cert_export,
    block_cipher,  sm7,          zuc,          login,
};
// Keeps the table the same size as the count the header publishes, so every selector lands on an
// entry.
static_assert(std::size(kBuilders) == kReplyBuilders);

// One selector byte followed by the eight bytes of the argument word.
constexpr size_t kSelectorAndArgs = 1 + 8;

}  // namespace

void run_reply(const uint8_t* data, size_t size) {
  // Inputs too short for selector and word are ignored. An input of exactly 9 bytes plays back an
  // empty reply stream.
  if (size < kSelectorAndArgs) return;
  // Bytes 1 to 4 form the word's high half and bytes 5 to 8 its low half, each read big-endian.
  const Args args(uint64_t(frame::get_be32(data + 1)) << 32 | frame::get_be32(data + 5));
  fuzzsupport::ScriptedPeer peer(data + kSelectorAndArgs, size - kSelectorAndArgs);
  // Aborts unless the scripted peer produced a usable socket, so a builder never runs on an
  // invalid one.
  promise(peer.sock() != platform::kInvalidSocket);
  kBuilders[data[0] % kReplyBuilders](peer.sock(), args);
}

}  // namespace cardapifuzz
