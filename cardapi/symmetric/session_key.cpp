// The session-key family's PCI_ functions. No command of its own: random bytes come from
// pci_gen_random, wrapping and unwrapping from PCI_Encrypt and PCI_Decrypt.
#include "cardapi/symmetric/session_key.h"

#include <cstdint>

#include "cardapi/core/client_log.h"
#include "cardapi/core/info.h"
#include "cardapi/core/session_keys.h"
#include "cardapi/symmetric/cipher.h"

namespace cardapi {
namespace {

// Holds a generated or unwrapped key on the stack. The destructor wipes it on every return path,
// including the early error returns after the random draw or the decrypt.
struct KeyBytes {
  uint8_t bytes[kGeneratedKeyBytes] = {};
  ~KeyBytes() { secure_wipe(bytes, sizeof bytes); }
};

// Only these four identifiers are accepted. Any other alg_id makes both helpers return
// SDR_NOT_SUPPORTED before a random byte is drawn or a decrypt is sent.
bool wrap_identifier(uint32_t alg_id) {
  return alg_id == SGD_SM4_ECB || alg_id == SGD_SM1_ECB || alg_id == SGD_SM1_CBC ||
         alg_id == SGD_SM4_CBC;
}

// These are the log formats for the two failure points of generate_wrapped, each printed with the
// failing return code. They let the KEK and SK entry points share one body yet report under their
// own names.
struct GenerateTexts {
  const char* random_failed;
  const char* wrap_failed;
};

// The steps run in order: checks, then 16 random bytes, then a handle issued for them, then the
// bytes encrypted under wrap_handle with no IV. Because the handle exists before the wrap, a
// failed PCI_Encrypt returns its code with *key_handle already set.
uint32_t generate_wrapped(SESSION_CONTEXT* session, uint32_t key_bits, uint32_t alg_id,
                          const void* wrap_handle, uint8_t* wrapped, unsigned int* wrapped_length,
                          void** key_handle, const GenerateTexts& texts) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  // key_bits must equal kGeneratedKeyBits exactly: 128 passes, while 256 or 64 returns
  // SDR_INARGERR.
  if (key_bits != kGeneratedKeyBits || wrapped == nullptr || wrapped_length == nullptr ||
      key_handle == nullptr)
    return SDR_INARGERR;
  if (!wrap_identifier(alg_id)) return SDR_NOT_SUPPORTED;
  KeyBytes key;
  uint32_t rc = pci_gen_random(session, kGeneratedKeyBytes, key.bytes);
  if (rc != 0) {
    client_log(kLogError, texts.random_failed, rc);
    return rc;
  }
  if (rc = issue_session_key(*session, key.bytes, kGeneratedKeyBytes, key_handle); rc != 0)
    return rc;
  rc = PCI_Encrypt(session, wrap_handle, alg_id, nullptr, key.bytes, kGeneratedKeyBytes, wrapped,
                   wrapped_length);
  if (rc != 0) client_log(kLogError, texts.wrap_failed, rc);
  return rc;
}

struct ImportTexts {
  const char* unwrap_failed;
  const char* wrong_length;  // arguments: the wrapping key's label, the unwrapped length
};

// wrapped_length must be exactly 16 before anything is sent. wrap_label is used only to fill the
// wrong-length log line.
uint32_t import_wrapped(SESSION_CONTEXT* session, uint32_t alg_id, const void* wrap_handle,
                        uint32_t wrap_label, const uint8_t* wrapped, uint32_t wrapped_length,
                        void** key_handle, const ImportTexts& texts) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (wrapped == nullptr || wrapped_length != kGeneratedKeyBytes || key_handle == nullptr)
    return SDR_INARGERR;
  if (!wrap_identifier(alg_id)) return SDR_NOT_SUPPORTED;
  KeyBytes key;
  // length starts at the buffer's capacity of 16, and PCI_Decrypt gets its address as the output
  // length, so it holds the unwrapped size afterwards.
  unsigned int length = sizeof key.bytes;
  const uint32_t rc =
      PCI_Decrypt(session, wrap_handle, alg_id, nullptr, wrapped, wrapped_length, key.bytes, &length);
  if (rc != 0) {
    client_log(kLogError, texts.unwrap_failed, rc);
    return rc;
  }
  // A decrypt that succeeds but yields anything other than 16 bytes is refused with SDR_KEYLENERR,
  // and no handle is issued.
  if (length != kGeneratedKeyBytes) {
    client_log(kLogError, texts.wrong_length, wrap_label, int(length));
    return SDR_KEYLENERR;
  }
  return issue_session_key(*session, key.bytes, kGeneratedKeyBytes, key_handle);
}

}  // namespace

// &kek_index points at this function's own parameter, so that handle is valid only for the
// duration of this call.
uint32_t PCI_GenerateKeyWithKEK(SESSION_CONTEXT* session, uint32_t key_bits, uint32_t alg_id,
                                uint32_t kek_index, uint8_t* wrapped, unsigned int* wrapped_length,
                                void** key_handle) {
  // The address of the index word is the key handle that names the device key.
  return generate_wrapped(
      session, key_bits, alg_id, &kek_index, wrapped, wrapped_length, key_handle,
      {"PCI_GenerateKeyWithKEK [crypto_gen_random]. Generate Session key error. ret = 0x%08x.",
       "PCI_GenerateKeyWithKEK [PCI_Encrypt]. encrypt error. ret = 0x%08x."});
}

uint32_t PCI_GenerateKeyWithSK(SESSION_CONTEXT* session, uint32_t key_bits, uint32_t alg_id,
                               const void* wrap_handle, uint8_t* wrapped,
                               unsigned int* wrapped_length, void** key_handle) {
  return generate_wrapped(
      session, key_bits, alg_id, wrap_handle, wrapped, wrapped_length, key_handle,
      {"PCI_GenerateKeyWithSK [crypto_gen_random]. Generate Session key error. ret = 0x%08x.",
       "PCI_GenerateKeyWithSK [PCI_Encrypt]. encrypt error. ret = 0x%08x."});
}

uint32_t PCI_ImportKeyWithKEK(SESSION_CONTEXT* session, uint32_t alg_id, uint32_t kek_index,
                              const uint8_t* wrapped, uint32_t wrapped_length, void** key_handle) {
  return import_wrapped(
      session, alg_id, &kek_index, kek_index, wrapped, wrapped_length, key_handle,
      {"PCI_ImportKeyWithKEK [PCI_Decrypt]. Decrypt Session Key error. ret = 0x%08x.",
       "PCI_ImportKeyWithKEK KEK[%d] decrypt session key length[%d] error. "});
}

// For example, a handle of 0x1234ABCD5678 is labelled abcd5678 in the wrong-length log line.
uint32_t PCI_ImportKeyWithSK(SESSION_CONTEXT* session, uint32_t alg_id, const void* wrap_handle,
                             const uint8_t* wrapped, uint32_t wrapped_length, void** key_handle) {
  // The wrapping key is named by the low 32 bits of its handle.
  return import_wrapped(
      session, alg_id, wrap_handle, uint32_t(reinterpret_cast<uintptr_t>(wrap_handle)), wrapped,
      wrapped_length, key_handle,
      {"PCI_ImportKeyWithSK [PCI_Decrypt]. Decrypt Session Key error. ret = 0x%08x.",
       "PCI_ImportKeyWithSK KEK[%08x] decrypt session key length[%d] error. "});
}

// Only 16-byte or 8-byte keys are accepted. No device command is sent and nothing is unwrapped:
// the bytes go straight to issue_session_key.
uint32_t PCI_ImportKey(SESSION_CONTEXT* session, const uint8_t* key, uint32_t length,
                       void** key_handle) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (key == nullptr || key_handle == nullptr ||
      (length != kGeneratedKeyBytes && length != kImportKeyShort))
    return SDR_INARGERR;
  return issue_session_key(*session, key, length, key_handle);
}

// For a usable session this always returns 0, whatever the handle, since destroy_session_key
// reports nothing back.
uint32_t PCI_DestroyKey(SESSION_CONTEXT* session, const void* key_handle) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  destroy_session_key(*session, key_handle);
  return 0;
}

}  // namespace cardapi
