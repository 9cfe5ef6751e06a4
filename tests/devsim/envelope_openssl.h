// An enveloped SM2 key pair as the virtual device opens it (0xC01E), sealed with OpenSSL alone: a
// 16-byte SM1 key SM2-encrypted under the signing public key of the key index, and x ‖ y ‖ d
// SM1-ECB-encrypted under that key. The device's SM1 is a stand-in: SM4 under the first 16 bytes
// of SM3("cardsim SM1 stand-in" ‖ key).
#pragma once

#include <string>

#include "tests/cardapi/sm2_openssl.h"
#include "tests/devsim/cipher_openssl.h"

namespace envelopetest {

using Bytes = std::vector<uint8_t>;

struct Envelope {
  Bytes c1, c3, c2;  // the SM2 cipher of the SM1 key: 64, 32 and 16 bytes
  Bytes sealed;      // x ‖ y ‖ d under the SM1 key, 96 bytes
};

// The device's SM1 stand-in in ECB mode.
inline Bytes sm1_ecb(const Bytes& key, const Bytes& data, bool encrypt) {
  const std::string label = "cardsim SM1 stand-in";
  Bytes labelled(label.begin(), label.end());
  labelled.insert(labelled.end(), key.begin(), key.end());
  Bytes working = sm2test::sm3(labelled);
  working.resize(16);
  return ciphertest::openssl_cipher("SM4-ECB", working, {}, data, encrypt);
}

// Seals the pair (x, y, d) for the holder of the signing public key (sign_x, sign_y) under key.
inline Envelope seal(const Bytes& sign_x, const Bytes& sign_y, const Bytes& key, const Bytes& x,
                     const Bytes& y, const Bytes& d) {
  Envelope out;
  Bytes cipher;
  if (!sm2test::openssl_encrypt(sign_x, sign_y, key, &cipher) || cipher.size() != 96 + key.size())
    return out;
  out.c1.assign(cipher.begin(), cipher.begin() + 64);
  out.c3.assign(cipher.begin() + 64, cipher.begin() + 96);
  out.c2.assign(cipher.begin() + 96, cipher.end());
  Bytes pair = x;
  pair.insert(pair.end(), y.begin(), y.end());
  pair.insert(pair.end(), d.begin(), d.end());
  out.sealed = sm1_ecb(key, pair, true);
  return out;
}

}  // namespace envelopetest
