// The device's block ciphers on OpenSSL's EVP: SM4, DES and two-key 3DES are the real ciphers.
// SM1, SSF33 and SM7 are not public, so the virtual device stands in for them with a public cipher
// of the same block and key size under a key derived per algorithm (SM3 of a label and the key):
// SM1 and SSF33 use SM4, SM7 uses two-key 3DES. They round-trip and depend on the key, but their
// cipher texts do not match a real device.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace firmware {

enum class Cipher { kSm4, kDes, kDes3, kSm1, kSsf33, kSm7 };

// ECB and CBC work on whole blocks; OFB is the keystream mode and takes any length.
enum class CipherMode { kEcb, kCbc, kOfb };

// Every key the device holds or receives for these ciphers is a 16-byte field; DES takes its
// first 8 bytes, two-key 3DES all 16 as K1 ‖ K2 (K1, K2, K1).
inline constexpr size_t kCipherKeyField = 16;
using CipherKey = std::span<const uint8_t, kCipherKeyField>;

// 16 for SM4, SM1 and SSF33; 8 for DES, 3DES and SM7. The IV of CBC and OFB is one block.
size_t cipher_block_size(Cipher cipher);

// One keyed cipher in one mode and direction, run over one or more calls of run(): CBC and OFB
// chain across calls. The key schedule lives in OpenSSL's context and is wiped when it is freed.
class CipherRun {
 public:
  // iv: one block, ignored for ECB. ok() is false when the cipher is not available.
  CipherRun(Cipher cipher, CipherMode mode, bool encrypt, CipherKey key, const uint8_t* iv);
  ~CipherRun();
  CipherRun(const CipherRun&) = delete;
  CipherRun& operator=(const CipherRun&) = delete;

  bool ok() const { return ctx_ != nullptr; }
  // Transforms n bytes from in to out (they may be the same buffer). False when ECB or CBC is
  // given a length that is not a whole number of blocks, or the cipher fails.
  bool run(const uint8_t* in, size_t n, uint8_t* out);

 private:
  EVP_CIPHER_CTX* ctx_ = nullptr;
  size_t block_ = 0;
  bool whole_blocks_ = true;
};

// One-shot form of CipherRun.
bool cipher_once(Cipher cipher, CipherMode mode, bool encrypt, CipherKey key, const uint8_t* iv,
                 const uint8_t* in, size_t n, uint8_t* out);

// n bytes of OFB keystream from the IV (one block): what XORed with a text encrypts or decrypts it.
bool cipher_keystream(Cipher cipher, CipherKey key, const uint8_t* iv, size_t n, uint8_t* out);

}  // namespace firmware
