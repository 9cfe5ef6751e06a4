/*
 * SM2 key generation, signing and verification, in two layers. PCI_ entry points check the session
 * with session_usable and the argument pointers, require exactly a 32-byte digest for signing and
 * verification, and log any non-zero result. Only internal signing also checks has_access_right.
 * The pci_ functions then build the request and send it through DEV_client_sm2_process on the
 * session's socket. A caller-supplied key travels in an Sm2WireBlock with slot 0, while a device
 * key is named by a slot from key_slot_in_field and no block is sent.
 */
#include "cardapi/sm2/sm2.h"

#include <cstring>

#include "cardapi/core/client_log.h"
#include "cardapi/keys/keys.h"

namespace cardapi {
namespace {

// Logs only when given text; the verify entry points pass null and stay silent. It always yields
// SDR_INVALID_SESSION.
uint32_t invalid_session(const char* text) {
  if (text != nullptr) client_log(kLogError, text, SDR_INVALID_SESSION);
  return SDR_INVALID_SESSION;
}

// Passes rc through unchanged and logs only non-zero codes, so success stays silent.
uint32_t logged(uint32_t rc, const char* text) {
  if (rc != 0) client_log(kLogError, text, rc);
  return rc;
}

}  // namespace

// The algorithm ID parameter is unnamed and ignored. key_bits is forwarded, but pci_gen_sm2_key
// also leaves its second parameter unnamed.
uint32_t PCI_GenerateKeyPair_ECC(SESSION_CONTEXT* session, uint32_t, uint32_t key_bits,
                                 ECCrefPublicKey* pub, ECCrefPrivateKey* priv) {
  if (!session_usable(session))
    return invalid_session("PCI_GenerateKeyPair_ECC The Session Handle Invalid. ret = 0x%08x.");
  if (pub == nullptr || priv == nullptr) return SDR_INARGERR;
  return logged(pci_gen_sm2_key(session, key_bits, pub, priv),
                "PCI_GenerateKeyPair_ECC [crypto_gen_sm2_key]. ret = 0x%08x.");
}

uint32_t PCI_InternalSign_ECC(SESSION_CONTEXT* session, uint32_t key_index, const uint8_t* data,
                              uint32_t length, ECCSignature* sig) {
  if (!session_usable(session))
    return invalid_session("PCI_InternalSign_ECC The Session Handle Invalid. ret = 0x%08x.");
  // Only an exact 32-byte digest passes here, even though pci_sm2_sign itself would accept a
  // shorter one and left-pad it.
  if (data == nullptr || sig == nullptr || length != kSm2DigestSize) return SDR_INARGERR;
  // The access check runs before any device traffic, so a refused index sends nothing.
  if (!has_access_right(*session, key_index)) return SDR_NO_ACCESS_RIGHT;
  // A null private key makes pci_sm2_sign use the signing slot of key_index instead of a key
  // block.
  const ECCrefPrivateKey* no_key = nullptr;
  return logged(pci_sm2_sign(session, key_index, no_key, data, length, sig),
                "PCI_InternalSign_ECC [crypto_sm2_sign]. ret = 0x%08x.");
}

uint32_t PCI_ExternalSign_ECC(SESSION_CONTEXT* session, uint32_t, const ECCrefPrivateKey* priv,
                              const uint8_t* data, uint32_t length, ECCSignature* sig) {
  if (!session_usable(session))
    return invalid_session("PCI_ExternalSign_ECC The Session Handle Invalid. ret = 0x%08x.");
  if (data == nullptr || priv == nullptr || sig == nullptr || length != kSm2DigestSize)
    return SDR_INARGERR;
  // Key index 0 is only a placeholder: a non-null priv makes pci_sm2_sign build the key block and
  // leave slot at 0.
  return logged(pci_sm2_sign(session, 0u, priv, data, length, sig),
                "PCI_ExternalSign_ECC [crypto_sm2_sign]. External sign ret = 0x%08x.");
}

uint32_t PCI_InternalVerify_ECC(SESSION_CONTEXT* session, uint32_t key_index, const uint8_t* data,
                                uint32_t length, const ECCSignature* sig) {
  if (!session_usable(session)) return invalid_session(nullptr);
  if (data == nullptr || sig == nullptr || length != kSm2DigestSize) return SDR_INARGERR;
  // No has_access_right check here, unlike internal signing, so any key_index reaches the device.
  const ECCrefPublicKey* no_key = nullptr;
  return logged(pci_sm2_verify(session, key_index, no_key, data, length, sig),
                "PCI_InternalVerify_ECC [crypto_sm2_verify]. ret = 0x%08x.");
}

uint32_t PCI_ExternalVerify_ECC(SESSION_CONTEXT* session, uint32_t, const ECCrefPublicKey* pub,
                                const uint8_t* data, uint32_t length, const ECCSignature* sig) {
  if (!session_usable(session)) return invalid_session(nullptr);
  if (data == nullptr || sig == nullptr || pub == nullptr || length != kSm2DigestSize)
    return SDR_INARGERR;
  return logged(pci_sm2_verify(session, 0u, pub, data, length, sig),
                "PCI_ExternalVerify_ECC [crypto_sm2_verify]. ret = 0x%08x.");
}

uint32_t pci_gen_sm2_key(SESSION_CONTEXT* session, uint32_t, ECCrefPublicKey* pub,
                         ECCrefPrivateKey* priv) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (pub == nullptr || priv == nullptr) return SDR_INARGERR;
  Sm2WireBlock block;
  // Slot 0 with no input: on success the single wire block holds the new pair, which is then split
  // into the public and private records.
  const uint32_t rc = DEV_client_sm2_process(session->sock, kSm2Generate, 0, &block, nullptr, 0,
                                             nullptr, nullptr);
  if (rc != 0) {
    client_log(kLogError, "pci_gen_sm2_key [DEV_client_sm2_process] ERROR, error code is %04x", rc);
    return rc;
  }
  public_from_wire_block(block.data(), pub);
  private_from_wire_block(block.data(), priv);
  return 0;
}

uint32_t pci_sm2_sign(SESSION_CONTEXT* session, uint32_t key_index, const ECCrefPrivateKey* priv,
                      const uint8_t* digest, uint32_t length, ECCSignature* sig) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (digest == nullptr || sig == nullptr || length > kSm2DigestSize) return SDR_INARGERR;
  uint8_t e[kSm2DigestSize] = {};
  // Worked example: a 20-byte digest lands in e[12..31] with e[0..11] zero, so the device always
  // receives 32 bytes. A length of 0 sends all zeros.
  std::memcpy(e + kSm2DigestSize - length, digest, length);
  Sm2WireBlock block;
  uint32_t slot = 0;
  if (priv != nullptr) wire_block_from_private(*priv, &block);
  else slot = key_slot_in_field(kKeyTypeSm2Sign, key_index, kSlotField16);
  uint8_t rs[2 * kSm2Coord];
  uint32_t rs_length = 0;
  // The block pointer is sent only when priv was given, so the device receives either a key block
  // or a non-zero slot.
  const uint32_t rc = DEV_client_sm2_process(session->sock, kSm2Sign, slot,
                                             priv != nullptr ? &block : nullptr, e, kSm2DigestSize,
                                             rs, &rs_length);
  if (rc != 0) {
    client_log(kLogError, "pci_sm2_sign [DEV_client_sm2_process] ERROR, error code is %04x", rc);
    return rc;
  }
  signature_from_rs(rs, sig);
  return 0;
}

uint32_t pci_sm2_verify(SESSION_CONTEXT* session, uint32_t key_index, const ECCrefPublicKey* pub,
                        const uint8_t* digest, uint32_t, const ECCSignature* sig) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (digest == nullptr || sig == nullptr) return SDR_INARGERR;
  // The digest is always read as 32 bytes, whatever length is passed. r and s are copied from
  // offset kSm2FieldOffset of their fields, giving digest at byte 0, r at byte 32 and s at byte
  // 64.
  uint8_t input[kSm2VerifyInput];
  std::memcpy(input, digest, kSm2DigestSize);
  std::memcpy(input + kSm2DigestSize, sig->r + kSm2FieldOffset, kSm2Coord);
  std::memcpy(input + kSm2DigestSize + kSm2Coord, sig->s + kSm2FieldOffset, kSm2Coord);
  Sm2WireBlock block;
  uint32_t slot = 0;
  if (pub != nullptr) wire_block_from_public(*pub, &block);
  else slot = key_slot_in_field(kKeyTypeSm2Sign, key_index, kSlotField16);
  const uint32_t rc = DEV_client_sm2_process(session->sock, kSm2Verify, slot,
                                             pub != nullptr ? &block : nullptr, input,
                                             kSm2VerifyInput, nullptr, nullptr);
  // A failed verification is logged here and again by the PCI_ caller's logged wrapper.
  if (rc != 0)
    client_log(kLogError, "pci_sm2_verify [DEV_client_sm2_process] ERROR, error code is %04x", rc);
  return rc;
}

}  // namespace cardapi
