// SM2 session keys and envelopes: 16 device-random bytes sealed under an SM2 key, their import
// with a stored key pair, and the re-sealing of an envelope under another public key.
#include <cstring>

#include "cardapi/core/client_log.h"
#include "cardapi/core/info.h"
#include "cardapi/core/session_keys.h"
#include "cardapi/keys/keys.h"
#include "cardapi/sm2/sm2.h"
#include "cardapi/sm2/sm2_cipher.h"
#include "cardapi/sm2/sm2_keyex.h"

namespace cardapi {
namespace {

uint32_t logged(uint32_t rc, const char* text) {
  if (rc != 0) client_log(kLogError, text, rc);
  return rc;
}

// Key bytes or an opened envelope on their way through the library; wiped on every path.
struct Plain {
  uint8_t bytes[kSm2MaxPlain] = {};
  ~Plain() { secure_wipe(bytes, sizeof bytes); }
};

struct GenerateTexts {
  const char* random;
  const char* encrypt;
};

// A fresh session key sealed under pub, or without pub under the encryption key pair of
// key_index; the handle exists only once the cipher does.
uint32_t generate_sealed(SESSION_CONTEXT* session, uint32_t key_index, const ECCrefPublicKey* pub,
                         ECCCipher* out, void** key_handle, const GenerateTexts& texts) {
  Plain key;
  uint32_t rc = pci_gen_random(session, kSessionKeyBytes, key.bytes);
  if (rc != 0) return logged(rc, texts.random);
  rc = pci_sm2_encrypt(session, key_index, pub, key.bytes, kSessionKeyBytes, out);
  if (rc != 0) return logged(rc, texts.encrypt);
  return issue_session_key(*session, key.bytes, kSessionKeyBytes, key_handle);
}

}  // namespace

uint32_t PCI_GenerateKeyWithIPK_ECC(SESSION_CONTEXT* session, uint32_t key_index,
                                    uint32_t key_bits, ECCCipher* out, void** key_handle) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (key_bits != kSm2SessionKeyBits || out == nullptr || key_handle == nullptr)
    return SDR_INARGERR;
  static constexpr GenerateTexts kTexts = {
      "PCI_GenerateKeyWithIPK_ECC [crypto_gen_random]. Generate Session key error. ret = 0x%08x.",
      "PCI_GenerateKeyWithIPK_ECC [crypto_sm2_encrypt]. ret = 0x%08x."};
  const ECCrefPublicKey* stored_key = nullptr;
  return generate_sealed(session, key_index, stored_key, out, key_handle, kTexts);
}

uint32_t PCI_GenerateKeyWithEPK_ECC(SESSION_CONTEXT* session, uint32_t key_bits, uint32_t,
                                    const ECCrefPublicKey* pub, ECCCipher* out,
                                    void** key_handle) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (key_bits != kSm2SessionKeyBits || out == nullptr || key_handle == nullptr)
    return SDR_INARGERR;
  static constexpr GenerateTexts kTexts = {
      "PCI_GenerateKeyWithEPK_ECC [crypto_gen_random]. Generate Session key error. ret = 0x%08x.",
      "PCI_GenerateKeyWithEPK_ECC [crypto_sm2_encrypt]. ret = 0x%08x."};
  // A missing public key names neither a key nor a slot: the command builder refuses it.
  return generate_sealed(session, 0, pub, out, key_handle, kTexts);
}

uint32_t PCI_ImportKeyWithISK_ECC(SESSION_CONTEXT* session, uint32_t key_index,
                                  const ECCCipher* cipher, void** key_handle) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (cipher == nullptr || key_handle == nullptr) return SDR_INARGERR;
  if (!has_access_right(*session, key_index)) return SDR_NO_ACCESS_RIGHT;
  Plain key;
  unsigned int length = 0;
  const ECCrefPrivateKey* stored_key = nullptr;
  const uint32_t rc = pci_sm2_decrypt(session, key_index, kKeyTypeSm2Exchange, stored_key, cipher,
                                      key.bytes, &length);
  if (rc != 0)
    return logged(rc, "PCI_ImportKeyWithISK_ECC [crypto_sm2_decrypt]. sm2 decrypt Session Key "
                      "error. ret = 0x%08x.");
  if (length != kSessionKeyBytes) {
    client_log(kLogError, "PCI_ImportKeyWithISK_ECC sm2 decrypt sessoin key length[%d] error. ",
               int(length));
    return SDR_KEYLENERR;
  }
  return issue_session_key(*session, key.bytes, kSessionKeyBytes, key_handle);
}

uint32_t PCI_ExchangeDigitEnvelopeBaseOnECC(SESSION_CONTEXT* session, uint32_t key_index,
                                            uint32_t, const ECCrefPublicKey* pub,
                                            const ECCCipher* in, ECCCipher* out) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (pub == nullptr || in == nullptr || out == nullptr) return SDR_INARGERR;
  Plain content;
  unsigned int length = 0;
  const ECCrefPrivateKey* stored_key = nullptr;
  uint32_t rc = pci_sm2_decrypt(session, key_index, kKeyTypeSm2Exchange, stored_key, in,
                                content.bytes, &length);
  if (rc != 0) return logged(rc, "PCI_ExchangeDigitEnvelopeBaseOnECC [crypto_sm2_decrypt]. ret = 0x%08x.");
  rc = pci_sm2_encrypt(session, 0, pub, content.bytes, length, out);
  return logged(rc, "PCI_ExchangeDigitEnvelopeBaseOnECC [crypto_sm2_encrypt]. sm2 encrypt "
                    "Session Key error. ret = 0x%08x.");
}

}  // namespace cardapi
