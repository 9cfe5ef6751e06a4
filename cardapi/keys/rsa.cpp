// The RSA family's PCI_ checks and pci_ device-level functions.
#include "cardapi/keys/rsa.h"

#include "cardapi/core/client_log.h"
#include "cardapi/keys/keys.h"

namespace cardapi {
namespace {

// These are byte lengths: 128 and 256 are the block sizes of 1024-bit and 2048-bit keys.
constexpr uint32_t kMinInput = 128;
constexpr uint32_t kMaxInput = 256;

// Logs text only when rc is non-zero and passes rc through, so callers can return its result
// directly.
uint32_t logged(uint32_t rc, const char* text) {
  if (rc != 0) client_log(kLogError, text, rc);
  return rc;
}

// The input length rule of the five exports: 128..256 bytes in steps of 8.
bool input_length_ok(uint32_t length) {
  // For example, 200 passes (200 % 8 == 0), while 130 and 264 are refused.
  return length >= kMinInput && length <= kMaxInput && length % 8 == 0;
}

// The same rule (1024 to kRsaMaxBits, in steps of 8) serves both key generation and the external
// private key in pci_rsa_private_opr.
bool generation_bits_ok(uint32_t bits) {
  return bits >= kRsaMinBits && bits <= kRsaMaxBits && bits % 8 == 0;
}

// The checks the four key operations share, in their order: pointers, then the length rule
// (logged with the function's own text).
uint32_t operation_arguments(const char* input_text, const uint8_t* input, uint32_t length,
                             const uint8_t* output, const uint32_t* output_length) {
  // A null pointer is refused without a log line. Only a length failure is logged, with the length
  // passed as an int ahead of the code to match the texts' %d and then 0x%08x.
  if (input == nullptr || output == nullptr || output_length == nullptr) return SDR_INARGERR;
  if (!input_length_ok(length)) {
    client_log(kLogError, input_text, int(length), SDR_INARGERR);
    return SDR_INARGERR;
  }
  return 0;
}

}  // namespace

// The checks run in this order: session, then bit count (SDR_RSA_BITS), then pointers. A bad bit
// count is therefore reported even when a pointer is also null.
uint32_t PCI_GenerateKeyPair_RSA(SESSION_CONTEXT* session, uint32_t bits, RSArefPublicKey* pub,
                                 RSArefPrivateKey* priv) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (!generation_bits_ok(bits)) return SDR_RSA_BITS;
  if (pub == nullptr || priv == nullptr) return SDR_INARGERR;
  return logged(pci_gen_rsa_key(session, bits, pub, priv),
                "PCI_GenerateKeyPair_RSA [crypto_gen_rsa_key]. ret = 0x%08x.");
}

uint32_t PCI_ExternalPublicKeyOperation_RSA(SESSION_CONTEXT* session, const RSArefPublicKey* key,
                                            const uint8_t* input, uint32_t length, uint8_t* output,
                                            uint32_t* output_length) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (key == nullptr) return SDR_INARGERR;
  if (const uint32_t rc = operation_arguments(
          "PCI_ExternalPublicKeyOperation_RSA The input Length Invalid. inlen = %d, ret = 0x%08x.",
          input, length, output, output_length);
      rc != 0)
    return rc;
  // Unlike the private path, the public key's bits need no step of 8 here. An exponent of 2^24 or
  // more is caught later, by the conversion in pci_rsa_public_opr, as SDR_INARGERR, and the
  // builder also requires length to equal bits / 8.
  if (key->bits < kRsaMinBits || key->bits > kRsaMaxBits) {
    client_log(kLogError,
               "PCI_ExternalPublicKeyOperation_RSA The RSA Public key Invalid. bits = %d, ret = "
               "0x%08x.",
               int(key->bits), SDR_KEYLENERR);
    return SDR_KEYLENERR;
  }
  // pci_rsa_public_opr reads key_type and key_index only when no key is given. With key set, the
  // command carries this key and names no slot.
  return logged(
      pci_rsa_public_opr(session, kKeyTypeRsaSign, 0, key, input, length, output, output_length),
      "PCI_ExternalPublicKeyOperation_RSA [crypto_rsa_public_opr]. ret = 0x%08x.");
}

uint32_t PCI_ExternalPrivateKeyOperation_RSA(SESSION_CONTEXT* session, const RSArefPrivateKey* key,
                                             const uint8_t* input, uint32_t length, uint8_t* output,
                                             uint32_t* output_length) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (key == nullptr) return SDR_INARGERR;
  if (const uint32_t rc = operation_arguments(
          "PCI_ExternalPrivateKeyOperation_RSA The input Length Invalid. inlen = %d, ret = 0x%08x.",
          input, length, output, output_length);
      rc != 0)
    return rc;
  return logged(
      pci_rsa_private_opr(session, kKeyTypeRsaSign, 0, key, input, length, output, output_length),
      "PCI_ExternalPrivateKeyOperation_RSA [crypto_rsa_private_opr]. ret = 0x%08x.");
}

uint32_t PCI_InternalPublicKeyOperation_RSA(SESSION_CONTEXT* session, uint32_t key_index,
                                            const uint8_t* input, uint32_t length, uint8_t* output,
                                            uint32_t* output_length) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (const uint32_t rc = operation_arguments(
          "PCI_InternalPublicKeyOperation_RSA The input Length Invalid. inlen = %d, ret = 0x%08x.",
          input, length, output, output_length);
      rc != 0)
    return rc;
  // A typed null key makes pci_rsa_public_opr compute the slot from kKeyTypeRsaSign and key_index,
  // and the key's numbers travel as zeros.
  const RSArefPublicKey* no_key = nullptr;
  // No access right is asked for the public operation, unlike the private one below.
  return logged(pci_rsa_public_opr(session, kKeyTypeRsaSign, key_index, no_key, input, length,
                                   output, output_length),
                "PCI_InternalPublicKeyOperation_RSA [crypto_rsa_public_opr].ret = 0x%08x.");
}

uint32_t PCI_InternalPrivateKeyOperation_RSA(SESSION_CONTEXT* session, uint32_t key_index,
                                             const uint8_t* input, uint32_t length, uint8_t* output,
                                             uint32_t* output_length) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (const uint32_t rc = operation_arguments(
          "PCI_InternalPrivateKeyOperation_RSA The input Length Invalid. inlen = %d, ret = 0x%08x.",
          input, length, output, output_length);
      rc != 0)
    return rc;
  // The right is checked after the argument checks, so a bad length is reported as SDR_INARGERR
  // even for a key this session may not use.
  if (!has_access_right(*session, key_index)) return SDR_NO_ACCESS_RIGHT;
  const RSArefPrivateKey* no_key = nullptr;
  return logged(pci_rsa_private_opr(session, kKeyTypeRsaSign, key_index, no_key, input, length,
                                    output, output_length),
                "PCI_InternalPrivateKeyOperation_RSA [crypto_rsa_private_opr]. ret = 0x%08x.");
}

uint32_t pci_gen_rsa_key(SESSION_CONTEXT* session, uint32_t bits, RSArefPublicKey* pub,
                         RSArefPrivateKey* priv) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (pub == nullptr || priv == nullptr) return SDR_INARGERR;
  // RSA_DEVICE_KEY wipes its bytes when it goes, so the generated private values do not outlive
  // this call in this record.
  RSA_DEVICE_KEY key;
  key.bits = bits;
  key.e = kRsaGeneratedExponent;
  // crt = 1 makes the builder pick the CRT form of the key pair command and read m plus p, q, dp,
  // dq and qinv from the reply; d stays zero.
  key.crt = 1;
  // Slot 0 with no input means generation stores nothing in the device. The builder refuses bits
  // above kRsaMaxBits before sending.
  const uint32_t rc =
      DEV_client_rsa_process(session->sock, kRsaGenerate, 0, &key, nullptr, 0, nullptr, nullptr);
  if (rc != 0) {
    client_log(
        kLogError,
        "pci_gen_rsa_key [DEV_client_rsa_process] error. Generate RSA Key pair ret = 0x%08x.", rc);
    return rc;
  }
  // Both records are written only after a zero result, so on failure the caller's records keep
  // their old contents.
  rsa_private_from_device_key(key, priv);
  rsa_public_from_device_key(key, pub);
  return 0;
}

uint32_t pci_rsa_public_opr(SESSION_CONTEXT* session, uint32_t key_type, uint32_t key_index,
                            const RSArefPublicKey* key, const uint8_t* input, uint32_t length,
                            uint8_t* output, uint32_t* output_length) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  RSA_DEVICE_KEY carried;
  // slot stays 0 when a key is carried, so the command names no stored key.
  uint32_t slot = 0;
  if (key != nullptr) {
    // The conversion fails for a key of more than 2048 bits or an exponent of 2^24 or more, and
    // this is reported as SDR_INARGERR.
    if (!rsa_device_key_from_public(*key, &carried)) return SDR_INARGERR;
  } else {
    // The slot is computed for the 16-bit field of the command code. The builder refuses a slot of
    // 0, or one above kSlotField16, when no key is carried.
    slot = key_slot_in_field(key_type, key_index, kSlotField16);
  }
  const uint32_t rc = DEV_client_rsa_process(session->sock, kRsaPublicOperation, slot,
                                             key != nullptr ? &carried : nullptr, input, length,
                                             output, output_length);
  if (rc != 0)
    client_log(kLogError,
               "pci_rsa_public_opr [DEV_client_rsa_process] error. RSA public Key operation ret = "
               "0x%08x.",
               rc);
  return rc;
}

uint32_t pci_rsa_private_opr(SESSION_CONTEXT* session, uint32_t key_type, uint32_t key_index,
                             const RSArefPrivateKey* key, const uint8_t* input, uint32_t length,
                             uint8_t* output, uint32_t* output_length) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  RSA_DEVICE_KEY carried;
  uint32_t slot = 0;
  if (key != nullptr) {
    if (!generation_bits_ok(key->bits)) {
      client_log(kLogError, "pci_rsa_private_opr The RSA private key Invalid. ret = 0x%08x.",
                 SDR_KEYLENERR);
      return SDR_KEYLENERR;
    }
    // The input must be exactly the key's block size: a 2048-bit key needs 256 bytes, and a
    // 1032-bit key needs 129. A failed conversion also gives SDR_INARGERR.
    if (length != key->bits / 8 || !rsa_device_key_from_private(*key, &carried))
      return SDR_INARGERR;
  } else {
    slot = key_slot_in_field(key_type, key_index, kSlotField16);
  }
  // carried goes with the command only for an external key. For a slot key, nullptr makes the
  // builder send zeros for the five CRT fields.
  const uint32_t rc = DEV_client_rsa_process(session->sock, kRsaPrivateOperation, slot,
                                             key != nullptr ? &carried : nullptr, input, length,
                                             output, output_length);
  if (rc != 0)
    client_log(kLogError,
               "pci_rsa_private_opr [DEV_client_rsa_process] error. RSA private Key operation ret "
               "= 0x%08x.",
               rc);
  return rc;
}

}  // namespace cardapi
