/*
 * Reads RSA and SM2 public keys out of the device and converts them into the GM/T 0018 records.
 * The four PCI_Export functions each pass a key type and one of the two wrappers to export_public.
 * export_public checks the session and the output pointer, runs crypto_get_public_key with that
 * wrapper, and logs any failure with the caller's own text. Each wrapper turns the key type and
 * index into a slot with key_slot and calls DEV_client_get_pubkey_press, which sends one export
 * command over the session's socket carrying the slot and an RSA or SM2 selector. The RSA wrapper
 * then right-aligns the modulus and exponent in the record, and the SM2 wrapper hands the 64-byte
 * x ‖ y block to public_from_wire_block.
 */
#include "cardapi/keys/public_key.h"

#include <cstring>

#include "cardapi/core/byte_order.h"
#include "cardapi/core/client_log.h"
#include "cardapi/core/command_frame.h"
#include "cardapi/core/dispatch.h"
#include "cardapi/keys/key_slot.h"
#include "cardapi/sm2/sm2_key_block.h"

namespace cardapi {
namespace {

// Record and Wrapper let one body serve both RSArefPublicKey with pci_get_rsa_pubkey and
// ECCrefPublicKey with pci_get_sm2_pubkey.
template <class Record, class Wrapper>
uint32_t export_public(SESSION_CONTEXT* session, Wrapper wrapper, uint32_t key_type,
                       uint32_t key_index, Record* out, const char* invalid_text,
                       const char* failure_text) {
  // An unusable session is logged with invalid_text and returned before the record pointer is
  // looked at.
  if (!session_usable(session)) {
    client_log(kLogError, invalid_text, SDR_INVALID_SESSION);
    return SDR_INVALID_SESSION;
  }
  // The record is written by the wrappers; a missing one is refused before anything is sent.
  const uint32_t rc = out == nullptr
                          ? SDR_INARGERR
                          : crypto_get_public_key(wrapper, session, key_type, key_index, out);
  // Only a non-zero code is logged. The SDR_INARGERR for a null record is logged too, under the
  // same failure_text.
  if (rc != 0) client_log(kLogError, failure_text, rc);
  return rc;
}

// Accepts the three SM2 key types. pci_get_sm2_pubkey refuses any other with SDR_KEYTYPEERR before
// the device is asked.
bool is_sm2_key_type(uint32_t key_type) {
  return key_type == kKeyTypeSm2Sign || key_type == kKeyTypeSm2Exchange ||
         key_type == kKeyTypeSm2Enc;
}

}  // namespace

uint32_t PCI_ExportSignPublicKey_RSA(SESSION_CONTEXT* session, uint32_t key_index,
                                     RSArefPublicKey* out) {
  return export_public(session, pci_get_rsa_pubkey, kKeyTypeRsaSign, key_index, out,
                       "PCI_ExportSignPublicKey_RSA The Session Handle Invalid. ret = 0x%08x.",
                       "PCI_ExportSignPublicKey_RSA [crypto_get_public_key]. ret = 0x%08x.");
}

uint32_t PCI_ExportEncPublicKey_RSA(SESSION_CONTEXT* session, uint32_t key_index,
                                    RSArefPublicKey* out) {
  return export_public(session, pci_get_rsa_pubkey, kKeyTypeRsaEnc, key_index, out,
                       "PCI_ExportEncPublicKey_RSA The Session Handle Invalid. ret = 0x%08x.",
                       "PCI_ExportEncPublicKey_RSA [crypto_get_public_key]. ret = 0x%08x.");
}

uint32_t PCI_ExportSignPublicKey_ECC(SESSION_CONTEXT* session, uint32_t key_index,
                                     ECCrefPublicKey* out) {
  return export_public(session, pci_get_sm2_pubkey, kKeyTypeSm2Sign, key_index, out,
                       "PCI_ExportSignPublicKey_ECC The Session Handle Invalid. ret = 0x%08x.",
                       "PCI_ExportSignPublicKey_ECC [crypto_get_public_key]. ret = 0x%08x.");
}

// The encryption export reads the key of type kKeyTypeSm2Exchange, not kKeyTypeSm2Enc, at the
// given index.
uint32_t PCI_ExportEncPublicKey_ECC(SESSION_CONTEXT* session, uint32_t key_index,
                                    ECCrefPublicKey* out) {
  return export_public(session, pci_get_sm2_pubkey, kKeyTypeSm2Exchange, key_index, out,
                       "PCI_ExportEncPublicKey_ECC The Session Handle Invalid. ret = 0x%08x.",
                       "PCI_ExportEncPublicKey_ECC [crypto_get_public_key]. ret = 0x%08x.");
}

uint32_t pci_get_rsa_pubkey(SESSION_CONTEXT* session, uint32_t key_type, uint32_t key_index,
                            RSArefPublicKey* out) {
  // key_type is not checked in this function; whatever key_slot makes of it goes to the device,
  // and a slot of 0 comes back from the builder as SDR_BUILDER_ARG.
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (out == nullptr) return SDR_INARGERR;
  DevicePublicKey key;
  const uint32_t rc =
      DEV_client_get_pubkey_press(session->sock, kSelectRsa, key_slot(key_type, key_index), &key);
  if (rc != 0) {
    client_log(kLogError, "pci_get_rsa_pubkey [DEV_client_get_pubkey_press] Get public key ERROR, rv is [%08x]", rc);
    return rc;
  }
  // Zeroing first leaves every byte ahead of the right-aligned modulus and exponent at zero.
  std::memset(out, 0, sizeof *out);
  out->bits = key.bits;
  // n is the modulus length in bytes, rounded up. For example, bits 2048 gives n = 256 and the
  // whole field is copied, while bits 1024 gives n = 128 and the last 128 bytes of the device
  // field land in the last 128 of m. The builder refuses more than RSAref_MAX_BITS, which keeps n
  // within the 256-byte field.
  const size_t n = (size_t(key.bits) + 7) / 8;
  std::memcpy(out->m + sizeof out->m - n, key.modulus + kRsaModulusField - n, n);
  // The exponent fills the last four bytes of e, with the same byte-order flag that bytes_to_u32
  // uses when reading the reply.
  u32_to_bytes(out->e + sizeof out->e - 4, 4, key.exponent, 1);
  return 0;
}

uint32_t pci_get_sm2_pubkey(SESSION_CONTEXT* session, uint32_t key_type, uint32_t key_index,
                            ECCrefPublicKey* out) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (!is_sm2_key_type(key_type)) {
    client_log(kLogError, "pci_get_sm2_pubkey The SM2 key type index[%d] Invalid. ret = 0x%08x.",
               int(key_type), SDR_KEYTYPEERR);
    return SDR_KEYTYPEERR;
  }
  if (out == nullptr) return SDR_INARGERR;
  DevicePublicKey key;
  const uint32_t rc =
      DEV_client_get_pubkey_press(session->sock, kSelectSm2, key_slot(key_type, key_index), &key);
  if (rc != 0) {
    client_log(kLogError, "pci_get_sm2_pubkey [DEV_client_get_pubkey_press] Get public key ERROR, rv is [%08x]", rc);
    return rc;
  }
  // The block was checked in the builder to be exactly 64 bytes.
  public_from_wire_block(key.xy, out);
  return 0;
}

uint32_t DEV_client_get_pubkey_press(platform::Socket sock, uint32_t selector, uint32_t slot,
                                     DevicePublicKey* out) {
  // Both checks run before a frame is built, so a refused argument sends nothing.
  if (slot == 0 || out == nullptr) return SDR_BUILDER_ARG;
  if (selector != kSelectRsa && selector != kSelectSm2) return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdExportPublicKey);
  // The request is the slot and then the selector, each as a 32-bit big-endian word.
  cmd.payload().put_be32(slot).put_be32(selector);
  if (const uint32_t rc = cmd.run(sock); rc != 0) return rc;
  frame::ByteReader reply = cmd.reply();
  if (selector == kSelectSm2) {
    // An SM2 reply must be exactly 64 bytes. Any other length gives SDR_SM2_PUBKEY_LEN and leaves
    // out untouched.
    if (cmd.reply_length() != kSm2PublicReply) return SDR_SM2_PUBKEY_LEN;
    reply.get_bytes(out->xy, kSm2PublicReply);
    return 0;
  }
  // The RSA reply is read as an 8-byte head (the bit count, then the exponent) followed by the
  // 256-byte modulus field.
  const uint8_t* head = reply.view(8);
  const uint8_t* modulus = reply.view(kRsaModulusField);
  // A reply too short for its fields, or a bit count whose modulus would not fit the record, is
  // refused rather than read past.
  if (head == nullptr || modulus == nullptr) return SDR_LENGTH_MISMATCH;
  const uint32_t bits = bytes_to_u32(head, 4, 1);
  if (bits > RSAref_MAX_BITS) return SDR_LENGTH_MISMATCH;
  out->bits = bits;
  out->exponent = bytes_to_u32(head + 4, 4, 1);
  std::memcpy(out->modulus, modulus, kRsaModulusField);
  return 0;
}

}  // namespace cardapi
