// The block ciphers' PCI_ functions: Encrypt and Decrypt over key handles, and the MAC composed
// from a CBC encryption.
#include "cardapi/symmetric/cipher.h"

#include <array>
#include <cstring>

#include "cardapi/core/client_log.h"

namespace cardapi {
namespace {

// The device-level encrypt and decrypt functions of one cipher; run_cipher picks one by direction
// after the identifier has chosen the pair.
struct CipherPair {
  CipherFunction encrypt;
  CipherFunction decrypt;
};

// Every mode of a cipher maps to the same pair, so the pci_ function tells ECB, CBC and OFB apart
// by the alg_id it is passed. MAC identifiers are not listed here and fall to null, so PCI_Encrypt
// refuses them with SDR_ALGNOTSUPPORT.
const CipherPair* cipher_pair(uint32_t alg_id) {
  // Static so the returned pointers stay valid after the function returns.
  static constexpr CipherPair kSm4{pci_sm4_encrypt, pci_sm4_decrypt};
  static constexpr CipherPair kSsf33{pci_ssf33_encrypt, pci_ssf33_decrypt};
  static constexpr CipherPair kSm1{pci_sm1_encrypt, pci_sm1_decrypt};
  static constexpr CipherPair kDes{pci_des_encrypt, pci_des_decrypt};
  static constexpr CipherPair kSm7{pci_sm7_encrypt, pci_sm7_decrypt};
  switch (alg_id) {
    case SGD_SM4_ECB:
    case SGD_SM4_CBC: return &kSm4;
    case SGD_SSF33_ECB:
    case SGD_SSF33_CBC: return &kSsf33;
    case SGD_SM1_ECB:
    case SGD_SM1_CBC:
    case SGD_SM1_OFB:
    case SGD_SM1_OFB_XOR: return &kSm1;
    case SGD_DES_ECB:
    case SGD_DES_CBC:
    case SGD_3DES_ECB:
    case SGD_3DES_CBC: return &kDes;
    case SGD_SM7_ECB:
    case SGD_SM7_OFB: return &kSm7;
    default: return nullptr;
  }
}

// The CBC identifier whose last block is the MAC of a MAC identifier; 0 for none.
uint32_t mac_cbc_identifier(uint32_t alg_id) {
  switch (alg_id) {
    case SGD_SM4_MAC: return SGD_SM4_CBC;
    case SGD_SM1_MAC: return SGD_SM1_CBC;
    case SGD_SSF33_MAC: return SGD_SSF33_CBC;
    default: return 0;
  }
}

uint32_t run_cipher(SESSION_CONTEXT* session, bool encrypt, const void* key_handle,
                    uint32_t alg_id, uint8_t* iv, const uint8_t* data, uint32_t length,
                    uint8_t* out, unsigned int* out_length) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  // Only the keystream identifiers may encrypt without data; decryption always needs it.
  const bool data_optional = encrypt && (alg_id == SGD_SM1_OFB || alg_id == SGD_SM7_OFB);
  // For example, SGD_SM1_OFB with null data passes when encrypting but gives SDR_INARGERR when
  // decrypting. The IV is not checked here; that is left to the cipher function.
  if (out == nullptr || out_length == nullptr || (data == nullptr && !data_optional))
    return SDR_INARGERR;
  const CipherPair* pair = cipher_pair(alg_id);
  if (pair == nullptr) return SDR_ALGNOTSUPPORT;
  ResolvedKey key;
  // The identifier goes along so the handle's key length can be checked against that cipher's
  // rule; this check runs only after the identifier is known to be supported.
  if (const uint32_t rc = resolve_key_handle_for(*session, key_handle, alg_id, &key); rc != 0)
    return rc;
  const CipherFunction run = encrypt ? pair->encrypt : pair->decrypt;
  // out_length passes straight through: on entry it is the capacity for keystream identifiers, and
  // on success it holds the output's length.
  const uint32_t rc = run(session, alg_id, key, iv, data, length, out, out_length);
  if (rc != 0) {
    client_log(kLogError, encrypt ? "PCI_Encrypt [crypto_encrypt]. encrypt error. ret = 0x%08x."
                                  : "PCI_Decrypt [crypto_decrypt]. decrypt error. ret = 0x%08x.",
               rc);
  }
  return rc;
}

}  // namespace

uint32_t PCI_Encrypt(SESSION_CONTEXT* session, const void* key_handle, uint32_t alg_id, uint8_t* iv,
                     const uint8_t* data, uint32_t length, uint8_t* out, unsigned int* out_length) {
  return run_cipher(session, true, key_handle, alg_id, iv, data, length, out, out_length);
}

uint32_t PCI_Decrypt(SESSION_CONTEXT* session, const void* key_handle, uint32_t alg_id, uint8_t* iv,
                     const uint8_t* data, uint32_t length, uint8_t* out, unsigned int* out_length) {
  return run_cipher(session, false, key_handle, alg_id, iv, data, length, out, out_length);
}

uint32_t PCI_CalculateMAC(SESSION_CONTEXT* session, const void* key_handle, uint32_t alg_id,
                          uint8_t* iv, const uint8_t* data, uint32_t length, uint8_t* mac,
                          unsigned int* mac_length) {
  // Unlike run_cipher, this path logs the invalid session, then PCI_Encrypt checks the session
  // again.
  if (!session_usable(session)) {
    client_log(kLogError, "The Session Handle Invalid. ret = 0x%08x.", SDR_INVALID_SESSION);
    return SDR_INVALID_SESSION;
  }
  // The identifier is checked before the pointers, so an unknown identifier with null buffers
  // reports SDR_ALGNOTSUPPORT.
  const uint32_t cbc = mac_cbc_identifier(alg_id);
  if (cbc == 0) return SDR_ALGNOTSUPPORT;
  if (data == nullptr || iv == nullptr || mac == nullptr || mac_length == nullptr)
    return SDR_INARGERR;
  // The upper bound keeps the CBC result inside the 8192-byte buffer below; no padding is added.
  if (length < 1 || length > kMacMaxData) return SDR_INARGERR;
  std::array<uint8_t, kMacMaxData> result;
  unsigned int result_length = kMacMaxData;
  // iv goes through unchanged, so under SM1 it holds the next chaining value afterwards.
  const uint32_t rc =
      PCI_Encrypt(session, key_handle, cbc, iv, data, length, result.data(), &result_length);
  if (rc != 0) {
    client_log(kLogError, "PCI_CalculateMAC [PCI_Encrypt]. decrypt error. ret = 0x%08x.", rc);
    return rc;
  }
  // Less than one block has no last block to hand out.
  if (result_length < kMacSize || result_length > kMacMaxData) return SDR_LENGTH_MISMATCH;
  // For example, 48 bytes of data give 48 result bytes, and the MAC is bytes 32 to 47.
  std::memcpy(mac, result.data() + result_length - kMacSize, kMacSize);
  *mac_length = kMacSize;
  return 0;
}

}  // namespace cardapi
