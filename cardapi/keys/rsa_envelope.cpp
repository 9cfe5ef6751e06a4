// RSA session keys and the RSA envelope exchange: PCI_ composites over random numbers, public key
// export and the raw RSA operations.
#include "cardapi/keys/rsa_envelope.h"

#include <cstring>

#include "cardapi/core/client_log.h"
#include "cardapi/core/info.h"
#include "cardapi/core/session_keys.h"
#include "cardapi/keys/keys.h"
#include "cardapi/keys/rsa.h"

namespace cardapi {
namespace {

// A buffer that may hold a session key or a decrypted block; wiped when it goes.
template <size_t N>
struct WipedBytes {
  uint8_t bytes[N] = {};
  WipedBytes() = default;
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  ~WipedBytes() { secure_wipe(bytes, N); }
};
using SessionKeyBytes = WipedBytes<kSessionKeyBytes>;
using RsaBlock = WipedBytes<kRsaBlock>;

uint32_t logged(uint32_t rc, const char* text) {
  if (rc != 0) client_log(kLogError, text, rc);
  return rc;
}

// Modulus length in bytes of an RSA key: the size of its blocks.
uint32_t block_size(const RSArefPublicKey& key) { return key.bits / 8; }

// The log texts of one generator.
struct GeneratorTexts {
  const char* random;
  const char* public_key;  // IPK only
  const char* padding;
  const char* public_operation;
};

// What the two generators share after their checks: a random session key, padded and encrypted
// under `external` or, when that is null, under the device's encryption key of key_index. The
// encrypted key goes to the caller and the session key into a new handle only when every step
// has succeeded.
uint32_t generate_session_key(SESSION_CONTEXT* session, uint32_t key_index,
                              const RSArefPublicKey* external, const GeneratorTexts& texts,
                              uint8_t* key, uint32_t* key_length, void** handle) {
  SessionKeyBytes session_key;
  if (const uint32_t rc = pci_gen_random(session, kSessionKeyBytes, session_key.bytes); rc != 0)
    return logged(rc, texts.random);
  RSArefPublicKey device_key;
  if (external == nullptr) {
    if (const uint32_t rc = pci_get_rsa_pubkey(session, kKeyTypeRsaEnc, key_index, &device_key);
        rc != 0)
      return logged(rc, texts.public_key);
  }
  const RSArefPublicKey& pub = external != nullptr ? *external : device_key;
  const uint32_t k = block_size(pub);
  RsaBlock block;
  if (k > kRsaBlock || PaddRSAEncData(kPaddingEncryptionBlock, session_key.bytes,
                                      int(kSessionKeyBytes), block.bytes, int(k)) != 0) {
    client_log(kLogError, texts.padding, SDR_RSA_PAD);
    return SDR_RSA_PAD;
  }
  uint8_t encrypted[kRsaBlock];
  uint32_t encrypted_length = 0;
  if (const uint32_t rc = pci_rsa_public_opr(session, kKeyTypeRsaEnc, key_index, external,
                                             block.bytes, k, encrypted, &encrypted_length);
      rc != 0)
    return logged(rc, texts.public_operation);
  if (const uint32_t rc = issue_session_key(*session, session_key.bytes, kSessionKeyBytes, handle);
      rc != 0)
    return rc;
  std::memcpy(key, encrypted, encrypted_length);
  *key_length = encrypted_length;
  return 0;
}

}  // namespace

uint32_t PCI_GenerateKeyWithIPK_RSA(SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_bits,
                                    uint8_t* key, uint32_t* key_length, void** handle) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (key_bits != kSessionKeyBits || key == nullptr || key_length == nullptr || handle == nullptr)
    return SDR_INARGERR;
  static constexpr GeneratorTexts kTexts = {
      "PCI_GenerateKeyWithIPK_RSA [crypto_gen_random]. ret = 0x%08x.",
      "PCI_GenerateKeyWithIPK_RSA [crypto_get_public_key]. ret = 0x%08x.",
      "PCI_GenerateKeyWithIPK_RSA [PaddRSAEncData]. padding Session key error. ret = 0x%08x.",
      "PCI_GenerateKeyWithIPK_RSA [crypto_rsa_public_opr]. ret = 0x%08x.",
  };
  return generate_session_key(session, key_index, nullptr, kTexts, key, key_length, handle);
}

uint32_t PCI_GenerateKeyWithEPK_RSA(SESSION_CONTEXT* session, uint32_t key_bits,
                                    const RSArefPublicKey* pub, uint8_t* key, uint32_t* key_length,
                                    void** handle) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (key_bits != kSessionKeyBits || pub == nullptr || key == nullptr || key_length == nullptr ||
      handle == nullptr)
    return SDR_INARGERR;
  // A key of more than 2048 bits or an exponent of 2^24 or more cannot travel whole.
  if (!rsa_public_key_fits(*pub)) return SDR_INARGERR;
  static constexpr GeneratorTexts kTexts = {
      "PCI_GenerateKeyWithEPK_RSA [crypto_gen_random]. Generate Session key error. ret = 0x%08x.",
      nullptr,
      "PCI_GenerateKeyWithEPK_RSA [PaddRSAEncData]. padding Session key error. ret = 0x%08x.",
      "PCI_GenerateKeyWithEPK_RSA [crypto_rsa_public_opr]. ret = 0x%08x.",
  };
  return generate_session_key(session, 0, pub, kTexts, key, key_length, handle);
}

uint32_t PCI_ImportKeyWithISK_RSA(SESSION_CONTEXT* session, uint32_t key_index, const uint8_t* key,
                                  uint32_t key_length, void** handle) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (key == nullptr || handle == nullptr) return SDR_INARGERR;
  RSArefPublicKey pub;
  if (const uint32_t rc = pci_get_rsa_pubkey(session, kKeyTypeRsaEnc, key_index, &pub); rc != 0)
    return logged(
        rc,
        "PCI_ImportKeyWithISK_RSA [crypto_get_public_key]. Get RSA public key error. ret = "
        "0x%08x.");
  const uint32_t k = block_size(pub);
  if (key_length != k) {
    client_log(kLogError, "PCI_ImportKeyWithISK_RSA cipher length[%d] error. ", int(key_length));
    return SDR_INARGERR;
  }
  if (!has_access_right(*session, key_index)) return SDR_NO_ACCESS_RIGHT;
  RsaBlock block;
  uint32_t block_length = 0;
  const RSArefPrivateKey* no_key = nullptr;
  if (const uint32_t rc = pci_rsa_private_opr(session, kKeyTypeRsaEnc, key_index, no_key, key, k,
                                              block.bytes, &block_length);
      rc != 0)
    return logged(rc,
                  "PCI_ImportKeyWithISK_RSA [crypto_rsa_private_opr]. Rsa decrypt Session Key "
                  "error. ret = 0x%08x.");
  RsaBlock data;
  int data_length = 0;
  if (UnpaddRSAEncData(kPaddingEncryptionBlock, block.bytes, int(block_length), data.bytes,
                       &data_length) != 0) {
    client_log(kLogError,
               "PCI_ImportKeyWithISK_RSA [UnpaddRSAEncData]. unpadding Session key error error. "
               "ret = 0x%08x.",
               SDR_RSA_UNPAD);
    return SDR_RSA_UNPAD;
  }
  if (data_length != int(kSessionKeyBytes)) {
    client_log(kLogError, "rsa decrypt sessoin key length[%d] error. ", data_length);
    return SDR_KEYLENERR;
  }
  return issue_session_key(*session, data.bytes, kSessionKeyBytes, handle);
}

uint32_t PCI_ExchangeDigitEnvelopeBaseOnRSA(SESSION_CONTEXT* session, uint32_t key_index,
                                            const RSArefPublicKey* pub, const uint8_t* input,
                                            uint32_t input_length, uint8_t* output,
                                            uint32_t* output_length) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (pub == nullptr || input == nullptr || output == nullptr || output_length == nullptr)
    return SDR_INARGERR;
  if (!rsa_public_key_fits(*pub)) return SDR_INARGERR;
  RSArefPublicKey own;
  if (const uint32_t rc = pci_get_rsa_pubkey(session, kKeyTypeRsaEnc, key_index, &own); rc != 0)
    return logged(rc, "PCI_ExchangeDigitEnvelopeBaseOnRSA [crypto_get_public_key]. ret = 0x%08x.");
  const uint32_t k = block_size(own);
  if (input_length != k) {
    client_log(kLogError, "cipher length[%d] error. ", int(input_length));
    return SDR_INARGERR;
  }
  // No access right is asked for here; the device applies its own rule to the decryption.
  RsaBlock block;
  uint32_t block_length = 0;
  const RSArefPrivateKey* no_key = nullptr;
  if (const uint32_t rc = pci_rsa_private_opr(session, kKeyTypeRsaEnc, key_index, no_key, input, k,
                                              block.bytes, &block_length);
      rc != 0)
    return logged(rc, "PCI_ExchangeDigitEnvelopeBaseOnRSA [crypto_rsa_private_opr]. ret = 0x%08x.");
  // The whole block, padding included, is encrypted again: the caller's key must have the same
  // modulus length (the command builder refuses any other).
  return logged(pci_rsa_public_opr(session, kKeyTypeRsaSign, 0, pub, block.bytes, block_length,
                                   output, output_length),
                "PCI_ExchangeDigitEnvelopeBaseOnRSA [crypto_rsa_public_opr]. ret = 0x%08x.");
}

}  // namespace cardapi
