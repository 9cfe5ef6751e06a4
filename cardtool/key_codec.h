// Public keys and SM2 signatures in the encodings other tools read: SubjectPublicKeyInfo (SM2 as
// an EC key on the SM2 curve, RSA as rsaEncryption) in PEM, and an SM2 signature as the DER
// SEQUENCE of r and s. The library's records stand big-endian, right-aligned in their fields.
#pragma once

#include <string>

#include "cardapi/include/sdf.h"
#include "cardtool/der.h"

namespace cardtool {

inline constexpr size_t kSm2FieldBytes = 32;

Bytes sm2_public_key_der(const ECCrefPublicKey& key);
Bytes rsa_public_key_der(const RSArefPublicKey& key);
// An SM2 public key from SubjectPublicKeyInfo: EC key on the SM2 curve, uncompressed point.
bool parse_sm2_public_key(const Bytes& der, ECCrefPublicKey* key);

Bytes sm2_signature_der(const ECCSignature& signature);
// Exactly one SEQUENCE of two non-negative INTEGERs of at most 32 bytes, nothing after it.
bool parse_sm2_signature(const Bytes& der, ECCSignature* signature);

// PEM: the DER in Base64, 64 characters a line, between BEGIN and END lines of the label.
std::string pem_encode(const std::string& label, const Bytes& der);
// The first block of that label in the text; false when there is none or its Base64 is bad.
bool pem_decode(const std::string& text, const std::string& label, Bytes* der);

}  // namespace cardtool
