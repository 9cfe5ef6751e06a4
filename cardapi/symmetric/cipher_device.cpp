// The block ciphers' pci_ device-level functions: an identifier becomes a device step, the sizes
// and pointers are checked, and the data goes to the cipher's builder (SM1 in chunks of 1984
// bytes, every other cipher in one command).
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "cardapi/core/client_log.h"
#include "cardapi/symmetric/cipher.h"

namespace cardapi {
namespace {

// What an identifier selects at a device-level function.
struct Mode {
  // Matched against the caller's identifier by check_call; the loop there does not stop at a
  // match, so if an identifier appeared twice in a table the later entry would win.
  uint32_t alg_id;
  // For the keystream modes this and decrypt_step hold the same step, so encrypt and decrypt send
  // the same command.
  uint32_t encrypt_step;
  uint32_t decrypt_step;
  // When set, a null IV is refused with SDR_INARGERR before anything is sent.
  bool needs_iv;
  bool keystream;  // output capacity checked, data may be absent
};

constexpr Mode kSm4Modes[] = {
    {SGD_SM4_ECB, kStepSm4EcbEnc, kStepSm4EcbDec, false, false},
    {SGD_SM4_CBC, kStepSm4CbcEnc, kStepSm4CbcDec, true, false},
};
constexpr Mode kSsf33Modes[] = {
    {SGD_SSF33_ECB, kStepSsf33EcbEnc, kStepSsf33EcbDec, false, false},
    {SGD_SSF33_CBC, kStepSsf33CbcEnc, kStepSsf33CbcDec, true, false},
};
// DES and 3DES share one table and one builder, which sends an 8-byte IV field for all four modes
// instead of the 16 bytes used by SM4 and SSF33.
constexpr Mode kDesModes[] = {
    {SGD_DES_ECB, kStepDesEcbEnc, kStepDesEcbDec, false, false},
    {SGD_DES_CBC, kStepDesCbcEnc, kStepDesCbcDec, true, false},
    {SGD_3DES_ECB, kStep3desEcbEnc, kStep3desEcbDec, false, false},
    {SGD_3DES_CBC, kStep3desCbcEnc, kStep3desCbcDec, true, false},
};
// OFB fetches keystream, and the SM1 builder sends a zero data area for that step; OFB_XOR sends
// the data, and sm1_chunks XORs the reply with the input.
constexpr Mode kSm1Modes[] = {
    {SGD_SM1_ECB, kStepSm1EcbEnc, kStepSm1EcbDec, false, false},
    {SGD_SM1_CBC, kStepSm1CbcEnc, kStepSm1CbcDec, true, false},
    {SGD_SM1_OFB, kStepSm1Keystream, kStepSm1Keystream, true, true},
    {SGD_SM1_OFB_XOR, kStepSm1OfbXor, kStepSm1OfbXor, true, true},
};
// Only the SM7 path reads this table, and its builder gets the session key's bytes but no device
// index.
constexpr Mode kSm7Modes[] = {
    {SGD_SM7_ECB, kStepSm7EcbEnc, kStepSm7EcbDec, false, false},
    {SGD_SM7_OFB, kStepSm7Keystream, kStepSm7Keystream, true, true},
};

using Builder = uint32_t (*)(platform::Socket, uint32_t, uint32_t, const uint8_t*, const uint8_t*,
                             const uint8_t*, uint32_t, uint8_t*);

// The checks every device-level function makes before it sends anything; *step receives the step.
uint32_t check_call(SESSION_CONTEXT* session, std::span<const Mode> modes, bool encrypt,
                    uint32_t alg_id, const uint8_t* iv, const uint8_t* data, uint32_t length,
                    const uint8_t* out, const unsigned int* out_length, uint32_t* step) {
  // The session is checked first, so an unusable session returns SDR_INVALID_SESSION even when the
  // identifier is also wrong.
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  const Mode* mode = nullptr;
  for (const Mode& m : modes)
    if (m.alg_id == alg_id) mode = &m;
  // An identifier from another family, such as SGD_SM1_ECB given to pci_sm4_encrypt, ends here
  // with SDR_ALGNOTSUPPORT.
  if (mode == nullptr) return SDR_ALGNOTSUPPORT;
  if (mode->needs_iv && iv == nullptr) return SDR_INARGERR;
  // Both output pointers are required even when length is 0.
  if (out == nullptr || out_length == nullptr) return SDR_INARGERR;
  // Only keystream modes compare length with the capacity in *out_length: 100 bytes against a
  // capacity of 64 is refused, while ECB and CBC check no capacity here.
  if (mode->keystream && length > *out_length) return SDR_INARGERR;
  // A null data pointer gets past this check only when length is a multiple of 16: 0 or 32 passes,
  // 20 is refused.
  if (data == nullptr && length % 16 != 0) return SDR_INARGERR;
  *step = encrypt ? mode->encrypt_step : mode->decrypt_step;
  // *step is written only on this path, so callers must not read it after a nonzero return.
  return 0;
}

// A session key travels as bytes in the frame; for any other key this yields null, and the builder
// then selects the key by device_index.
const uint8_t* key_bytes(const ResolvedKey& key) {
  return key.is_session_key() ? key.key : nullptr;
}

// SM4, SSF33 and DES/3DES: one command for the whole data; the IV is left as it was.
uint32_t one_command(SESSION_CONTEXT* session, std::span<const Mode> modes, bool encrypt,
                     Builder builder, const char* failure_text, uint32_t alg_id,
                     const ResolvedKey& key, const uint8_t* iv, const uint8_t* data,
                     uint32_t length, uint8_t* out, unsigned int* out_length) {
  uint32_t step = 0;
  if (uint32_t rc = check_call(session, modes, encrypt, alg_id, iv, data, length, out, out_length,
                               &step);
      rc != 0)
    return rc;
  // The whole data goes in one command, so a length beyond the frame's payload, after the key and
  // IV fields, comes back from the builder as a bridge error.
  const uint32_t rc =
      builder(session->sock, step, key.device_index, key_bytes(key), iv, data, length, out);
  // On failure *out_length is left as the caller set it.
  if (rc != 0) {
    // A null text means no log line here (pci_des_decrypt).
    if (failure_text != nullptr) client_log(kLogError, failure_text, rc);
    return rc;
  }
  *out_length = length;
  return 0;
}

// The IV after n more bytes of the stream: the last 16 bytes of (IV ‖ bytes), so that a chunk
// shorter than a block never reads outside its own bytes.
void advance_iv(uint8_t* iv, const uint8_t* bytes, uint32_t n) {
  // A chunk of at least one block gives the new IV alone: for n = 1984 it is bytes 1968 to 1983.
  if (n >= kCipherIvField) {
    std::memcpy(iv, bytes + n - kCipherIvField, kCipherIvField);
    return;
  }
  // For n = 5, IV bytes 5 to 15 move to 0 to 10 and the chunk's 5 bytes fill 11 to 15; memmove
  // because source and destination overlap.
  std::memmove(iv, iv + n, kCipherIvField - n);
  std::memcpy(iv + kCipherIvField - n, bytes, n);
}

// SM1: chunks of 1984 bytes, the IV carried from one chunk to the next. On a failed chunk the
// earlier chunks stay in the output and *out_length counts them.
uint32_t sm1_chunks(SESSION_CONTEXT* session, bool encrypt, const char* failure_text,
                    uint32_t alg_id, const ResolvedKey& key, uint8_t* iv, const uint8_t* data,
                    uint32_t length, uint8_t* out, unsigned int* out_length) {
  uint32_t step = 0;
  if (uint32_t rc = check_call(session, kSm1Modes, encrypt, alg_id, iv, data, length, out,
                               out_length, &step);
      rc != 0)
    return rc;
  *out_length = 0;
  // The destructor wipes the buffer on every return, the failed-chunk return included.
  struct Chunk {  // keystream passes through it
    std::array<uint8_t, kSm1Chunk> bytes{};
    ~Chunk() { secure_wipe(bytes.data(), bytes.size()); }
  } chunk;
  // With chunks of 1984, a length of 4000 runs as 1984, 1984 and then 32 bytes.
  for (uint32_t at = 0; at < length; at += kSm1Chunk) {
    const uint32_t n = std::min(kSm1Chunk, length - at);
    // A null data pointer stays null for each chunk; the builder accepts that for the keystream
    // step, which sends zeros in its place.
    const uint8_t* in = data != nullptr ? data + at : nullptr;
    // Each chunk gets the IV as advanced by the chunks before it; ECB may pass a null IV, which is
    // then never advanced.
    const uint32_t rc = DEV_client_sm1_process(session->sock, step, key.device_index,
                                               key_bytes(key), iv, in, n, chunk.bytes.data());
    // The caller's IV has by now been advanced only by the chunks that succeeded, in step with
    // *out_length.
    if (rc != 0) {
      client_log(kLogError, failure_text, rc);
      return rc;
    }
    // CBC decryption chains with the last cipher block it was given, not with the plain block it
    // got back; every other step chains with what the device returned.
    if (iv != nullptr) advance_iv(iv, step == kStepSm1CbcDec ? in : chunk.bytes.data(), n);
    // The IV has already been advanced with the raw reply, before this XOR with the input.
    if (step == kStepSm1OfbXor) {
      for (uint32_t i = 0; i < n; ++i) out[at + i] = chunk.bytes[i] ^ in[i];
    } else {
      std::memcpy(out + at, chunk.bytes.data(), n);
    }
    *out_length += n;
  }
  // Here *out_length equals length.
  return 0;
}

// SM7: one framed command with the session key's bytes.
uint32_t sm7_command(SESSION_CONTEXT* session, bool encrypt, const char* failure_text,
                     uint32_t alg_id, const ResolvedKey& key, const uint8_t* iv,
                     const uint8_t* data, uint32_t length, uint8_t* out,
                     unsigned int* out_length) {
  uint32_t step = 0;
  if (uint32_t rc = check_call(session, kSm7Modes, encrypt, alg_id, iv, data, length, out,
                               out_length, &step);
      rc != 0)
    return rc;
  *out_length = 0;
  // The SM7 builder fills *out_length itself; it was set to 0 beforehand so an early failure
  // leaves 0.
  const uint32_t rc =
      DEV_client_sm7_process(session->sock, step, key_bytes(key), iv, data, length, out, out_length);
  if (rc != 0) client_log(kLogError, failure_text, rc);
  return rc;
}

}  // namespace

// iv is writable in this signature, but SM4, SSF33 and DES pass it on as const and leave it
// unchanged; only SM1 advances it.
uint32_t pci_sm4_encrypt(SESSION_CONTEXT* s, uint32_t alg_id, const ResolvedKey& key, uint8_t* iv,
                         const uint8_t* data, uint32_t length, uint8_t* out,
                         unsigned int* out_length) {
  return one_command(s, kSm4Modes, true, DEV_client_sm4_process,
                     "pci_sm4_encrypt [DEV_client_sm4_process error]. SM4 Encrypt error. ret = "
                     "0x%08x.",
                     alg_id, key, iv, data, length, out, out_length);
}

uint32_t pci_sm4_decrypt(SESSION_CONTEXT* s, uint32_t alg_id, const ResolvedKey& key, uint8_t* iv,
                         const uint8_t* data, uint32_t length, uint8_t* out,
                         unsigned int* out_length) {
  return one_command(s, kSm4Modes, false, DEV_client_sm4_process,
                     "pci_sm4_decrypt [DEV_client_sm4_process] error. SM4 Decrypt error. ret = "
                     "0x%08x.",
                     alg_id, key, iv, data, length, out, out_length);
}

uint32_t pci_ssf33_encrypt(SESSION_CONTEXT* s, uint32_t alg_id, const ResolvedKey& key,
                           uint8_t* iv, const uint8_t* data, uint32_t length, uint8_t* out,
                           unsigned int* out_length) {
  return one_command(s, kSsf33Modes, true, DEV_client_ssf33_process,
                     "pci_ssf33_encrypt [DEV_client_ssf33_process error]. SSF33 Encrypt error. "
                     "ret = 0x%08x.",
                     alg_id, key, iv, data, length, out, out_length);
}

uint32_t pci_ssf33_decrypt(SESSION_CONTEXT* s, uint32_t alg_id, const ResolvedKey& key,
                           uint8_t* iv, const uint8_t* data, uint32_t length, uint8_t* out,
                           unsigned int* out_length) {
  return one_command(s, kSsf33Modes, false, DEV_client_ssf33_process,
                     "pci_ssf33_decrypt [DEV_client_ssf33_process] error. SSF33 Decrypt error. "
                     "ret = 0x%08x.",
                     alg_id, key, iv, data, length, out, out_length);
}

uint32_t pci_des_encrypt(SESSION_CONTEXT* s, uint32_t alg_id, const ResolvedKey& key, uint8_t* iv,
                         const uint8_t* data, uint32_t length, uint8_t* out,
                         unsigned int* out_length) {
  return one_command(s, kDesModes, true, DEV_client_des_process,
                     "pci_des_encrypt [DEV_client_des_process error]. DES/3DES Encrypt error. ret "
                     "= 0x%08x.",
                     alg_id, key, iv, data, length, out, out_length);
}

// Writes no log line of its own; PCI_Decrypt's line names the failure.
uint32_t pci_des_decrypt(SESSION_CONTEXT* s, uint32_t alg_id, const ResolvedKey& key, uint8_t* iv,
                         const uint8_t* data, uint32_t length, uint8_t* out,
                         unsigned int* out_length) {
  return one_command(s, kDesModes, false, DEV_client_des_process, nullptr, alg_id, key, iv, data,
                     length, out, out_length);
}

// Encrypt and decrypt differ only in the flag; for the OFB identifiers both pick the same step.
uint32_t pci_sm1_encrypt(SESSION_CONTEXT* s, uint32_t alg_id, const ResolvedKey& key, uint8_t* iv,
                         const uint8_t* data, uint32_t length, uint8_t* out,
                         unsigned int* out_length) {
  return sm1_chunks(s, true,
                    "pci_sm1_encrypt [DEV_client_sm1_process] error. SM1 Encrypt error. ret = "
                    "0x%08x.",
                    alg_id, key, iv, data, length, out, out_length);
}

uint32_t pci_sm1_decrypt(SESSION_CONTEXT* s, uint32_t alg_id, const ResolvedKey& key, uint8_t* iv,
                         const uint8_t* data, uint32_t length, uint8_t* out,
                         unsigned int* out_length) {
  return sm1_chunks(s, false,
                    "pci_sm1_decrypt [DEV_client_sm1_process] error. SM1 Decrypt error. ret = "
                    "0x%08x.",
                    alg_id, key, iv, data, length, out, out_length);
}

// The SM7 path passes the IV on as const, so the caller's IV is not advanced by this code.
uint32_t pci_sm7_encrypt(SESSION_CONTEXT* s, uint32_t alg_id, const ResolvedKey& key, uint8_t* iv,
                         const uint8_t* data, uint32_t length, uint8_t* out,
                         unsigned int* out_length) {
  return sm7_command(s, true,
                     "pci_sm7_encrypt [DEV_client_sm7_process] error. SM7 Encrypt error. ret = "
                     "0x%08x.",
                     alg_id, key, iv, data, length, out, out_length);
}

uint32_t pci_sm7_decrypt(SESSION_CONTEXT* s, uint32_t alg_id, const ResolvedKey& key, uint8_t* iv,
                         const uint8_t* data, uint32_t length, uint8_t* out,
                         unsigned int* out_length) {
  return sm7_command(s, false,
                     "pci_sm7_decrypt [DEV_client_sm7_process] error. SM7 Decrypt error. ret = "
                     "0x%08x.",
                     alg_id, key, iv, data, length, out, out_length);
}

}  // namespace cardapi
