// SM2 encryption and decryption: record conversions, PCI_ checks, pci_ device-level functions.
#include "cardapi/sm2/sm2_cipher.h"

#include <cstring>

#include "cardapi/core/client_log.h"
#include "cardapi/keys/keys.h"
#include "cardapi/sm2/sm2.h"

namespace cardapi {
namespace {

// 136 + 96 = 232 bytes, the longest cipher string one command produces or takes. pci_sm2_decrypt's
// L check keeps sdf_to_pci_cipher inside a buffer of this size.
constexpr uint32_t kSm2MaxCipherString = kSm2MaxPlain + kSm2CipherOverhead;

// Passes rc through unchanged and logs it with text as the format only when it is non-zero.
uint32_t logged(uint32_t rc, const char* text) {
  if (rc != 0) client_log(kLogError, text, rc);
  return rc;
}

// A cipher string of one command, wiped when it goes (it is as good as the plaintext to anyone
// holding the key, and a decrypted one is the plaintext).
struct CipherString {
  uint8_t bytes[kSm2MaxCipherString] = {};
  uint32_t length = 0;
  // The whole buffer is wiped whatever length holds, so every early return also clears it.
  ~CipherString() { secure_wipe(bytes, sizeof bytes); }
};

}  // namespace

uint32_t pci_to_sdf_cipher(const uint8_t* cipher, uint32_t cipher_length, uint32_t c2_length,
                           ECCCipher* out) {
  // Example: c2_length 20 demands cipher_length 116, and any other length returns before out is
  // touched.
  if (c2_length > kSm2CipherRecordMaxC2 || cipher_length != c2_length + kSm2CipherOverhead)
    return SDR_SM2_CIPHER_LEN;
  // x and y are wider than a coordinate: the leading kSm2FieldOffset bytes are zeroed and the
  // 32-byte value sits at the end.
  std::memset(out->x, 0, kSm2FieldOffset);
  std::memset(out->y, 0, kSm2FieldOffset);
  std::memcpy(out->x + kSm2FieldOffset, cipher, kSm2Coord);
  std::memcpy(out->y + kSm2FieldOffset, cipher + kSm2Coord, kSm2Coord);
  out->L = c2_length;
  // C is declared with one byte; the caller's record extends it to L bytes.
  std::memcpy(reinterpret_cast<uint8_t*>(out) + ECCCipher_HEADER_SIZE, cipher + 2 * kSm2Coord,
              c2_length);
  // M takes the bytes that follow C2 in the string.
  std::memcpy(out->M, cipher + 2 * kSm2Coord + c2_length, sizeof out->M);
  return 0;
}

// The reverse of pci_to_sdf_cipher. It checks nothing, so the caller must already have bounded
// in.L by the room in out.
void sdf_to_pci_cipher(const ECCCipher& in, uint8_t* out, uint32_t* out_length) {
  std::memcpy(out, in.x + kSm2FieldOffset, kSm2Coord);
  std::memcpy(out + kSm2Coord, in.y + kSm2FieldOffset, kSm2Coord);
  std::memcpy(out + 2 * kSm2Coord,
              reinterpret_cast<const uint8_t*>(&in) + ECCCipher_HEADER_SIZE, in.L);
  std::memcpy(out + 2 * kSm2Coord + in.L, in.M, sizeof in.M);
  *out_length = in.L + kSm2CipherOverhead;
}

// The algorithm ID is not read. The plaintext is capped at 136 bytes here, and key_index 0 is
// passed because the public key is given.
uint32_t PCI_ExternalEncrypt_ECC(SESSION_CONTEXT* session, uint32_t, const ECCrefPublicKey* pub,
                                 const uint8_t* data, uint32_t length, ECCCipher* out) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (pub == nullptr || data == nullptr || out == nullptr || length > kSm2MaxPlain)
    return SDR_INARGERR;
  return logged(pci_sm2_encrypt(session, 0, pub, data, length, out),
                "PCI_ExternalEncrypt_ECC [crypto_sm2_encrypt]. ret = 0x%08x.");
}

// With priv present, pci_sm2_decrypt builds the key into the payload, so key_type and index 0 are
// never used for a slot.
uint32_t PCI_ExternalDecrypt_ECC(SESSION_CONTEXT* session, uint32_t,
                                 const ECCrefPrivateKey* priv, const ECCCipher* cipher,
                                 uint8_t* out, unsigned int* out_length) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (priv == nullptr || cipher == nullptr || out == nullptr || out_length == nullptr)
    return SDR_INARGERR;
  return logged(pci_sm2_decrypt(session, 0, kKeyTypeSm2Exchange, priv, cipher, out, out_length),
                "PCI_ExternalDecrypt_ECC [crypto_sm2_decrypt]. ret = 0x%08x.");
}

uint32_t PCI_InternalDecryptEx_ECC(SESSION_CONTEXT* session, uint32_t key_index,
                                   uint32_t key_type, const ECCCipher* cipher, uint8_t* out,
                                   unsigned int* out_length) {
  // Unlike the other entry points, this one logs an unusable session.
  if (!session_usable(session))
    return logged(SDR_INVALID_SESSION,
                  "PCI_InternalDecryptEx_ECC The Session Handle Invalid. ret = 0x%08x.");
  if (cipher == nullptr || out == nullptr) return SDR_INARGERR;
  // The access right is checked before any device contact; out_length is checked later in
  // pci_sm2_decrypt.
  if (!has_access_right(*session, key_index)) return SDR_NO_ACCESS_RIGHT;
  const ECCrefPrivateKey* no_key = nullptr;
  // A null private key makes pci_sm2_decrypt use the slot derived from key_type and key_index.
  return logged(pci_sm2_decrypt(session, key_index, key_type, no_key, cipher, out, out_length),
                "PCI_InternalDecryptEx_ECC [crypto_sm2_decrypt]. ret = 0x%08x.");
}

// Null data and the 136-byte limit are enforced by DEV_client_sm2_process, which answers
// SDR_BUILDER_ARG.
uint32_t pci_sm2_encrypt(SESSION_CONTEXT* session, uint32_t key_index, const ECCrefPublicKey* pub,
                         const uint8_t* data, uint32_t length, ECCCipher* out) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (out == nullptr) return SDR_INARGERR;
  Sm2WireBlock block;
  uint32_t slot = 0;
  if (pub != nullptr) wire_block_from_public(*pub, &block);
  else slot = key_slot_in_field(kKeyTypeSm2Exchange, key_index, kSlotField16);
  CipherString cipher;
  uint32_t rc = DEV_client_sm2_process(session->sock, kSm2Encrypt, slot,
                                       pub != nullptr ? &block : nullptr, data, length,
                                       cipher.bytes, &cipher.length);
  if (rc != 0) {
    client_log(kLogError,
               pub != nullptr ? "pci_sm2_encrypt [pci_sm2_encrypt] ERROR, error code is %04x"
                              : "pci_sm2_encrypt [DEV_client_sm2_process] ERROR, error code is %04x",
               rc);
    return rc;
  }
  // c2_length is the plaintext length, so the string must be exactly length + 96 bytes. out is
  // written only when that holds.
  rc = pci_to_sdf_cipher(cipher.bytes, cipher.length, length, out);
  if (rc != 0)
    client_log(kLogError, "pci_sm2_encrypt pci_to_sdf_cipherERROR, error code is %04x", rc);
  return rc;
}

uint32_t pci_sm2_decrypt(SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_type,
                         const ECCrefPrivateKey* priv, const ECCCipher* cipher, uint8_t* out,
                         unsigned int* out_length) {
  if (!session_usable(session))
    return logged(SDR_INVALID_SESSION, "The Session Handle Invalid. ret = 0x%08x.");
  if (out == nullptr || cipher == nullptr || out_length == nullptr) return SDR_INARGERR;
  // The device's limit, checked before any of the record's C2 is read.
  if (cipher->L > kSm2MaxPlain) return SDR_BUILDER_ARG;
  // L <= 136 means the string is at most 232 bytes, exactly the CipherString buffer.
  CipherString string;
  sdf_to_pci_cipher(*cipher, string.bytes, &string.length);
  Sm2WireBlock block;
  uint32_t slot = 0;
  if (priv != nullptr) wire_block_from_private(*priv, &block);
  else slot = key_slot_in_field(key_type, key_index, kSlotField16);
  uint32_t plain_length = 0;
  // The plaintext goes straight into out, and the builder writes L bytes there only on success.
  const uint32_t rc = DEV_client_sm2_process(session->sock, kSm2Decrypt, slot,
                                             priv != nullptr ? &block : nullptr, string.bytes,
                                             string.length, out, &plain_length);
  if (rc != 0) {
    client_log(kLogError, "pci_sm2_decrypt [DEV_client_sm2_process] ERROR, error code is %04x", rc);
    return rc;
  }
  *out_length = plain_length;
  return 0;
}

}  // namespace cardapi
